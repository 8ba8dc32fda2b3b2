#pragma once
// XIo: the runtime's network connection item. One XIo is a client, a
// listening server, a connection a listening XIo accepted, or an in-process
// end ("self:://"). It owns one connection (or listening) object of the
// outside transport xlumo, turns the transport's callbacks into item events
// and frames the named calls the items of its group send.
//
// Wire format, little-endian: a 32-bit word whose bits 4-29 give the body
// length, then the body: one message, or "s" followed by records of one
// length byte (1-249) and that many message bytes. A message's first byte
// is its type; "r" (and "e", "w") is a named call: the target name up to
// ",", the 4-byte function id (the FNV-1a name id), the argument bytes.
//
// Everything here runs on the runtime's main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "item.h"
#include "lumo2_api.h"

class ixlumoplug;
class ixlumoslot;
class xlumoctr;
class EncryptPlugin;
class XIo;
class iMeterHub;
struct Ctx_ARC4_t;
struct XLUMOIPADDRESS;

// The per-connection record.
struct LUMO2_API IODATA
{
    IODATA();
    ~IODATA();
    IODATA(const IODATA&) = delete;
    IODATA& operator=(const IODATA&) = delete;

    uint32_t pingInterval = 5000; // ms between the client's pings
    uint32_t lastPing = 0;        // round trip of the last ping reply
    uint32_t bestPing = 1234567;  // smallest round trip seen since the connect
    std::string roomName;         // the group remote calls address
    std::string acceptClass;      // script class of accepted connections ("xio" when empty)
    int64_t unused1 = 0;
    int64_t lastRecvTime = 0; // time of the last received message
    int64_t unused2 = 0;
    int64_t serverClockOffset = 0; // own clock minus the peer's
    uint32_t unused3 = 0;
    uint32_t reconnectDelay = 10000;
    uint32_t printIoMsg = 0;
    uint32_t autoOpen = 0;
    uint32_t noAcceptDelay = 60000; // receive time-out handed to the transport
    uint32_t unused4 = 0;
    Item* defaultGroup = nullptr;
    script::VREFT<Item> firstObject; // first item a remote creation made
    uint8_t isAccepted = 0;
    uint8_t unused5 = 0;
    XIo* serverIo = nullptr; // the listening connection of an accepted one
    std::unordered_map<std::string, std::string> values; // for derived connections
    uint16_t recvCount = 0;
    uint32_t udpCheckLostDelay = 150;
    uint32_t helloDelay = 900;
    // Received messages held while the main loop is stalled: each copy is
    // the 8-byte sender address (zero: none), then the message.
    std::vector<std::unique_ptr<std::string>> recvQueue;
    uint32_t checkWndDelay = 10000; // stall after which received messages wait
    uint64_t lastDrainFrame = 0;
    uint64_t ioId = 0;
    uint32_t closeServerPlugAutoDelIo = 1;
    std::string sendBatch; // the records collected while batching
    uint32_t batching = 0;
    uint32_t deleting = 0;
    uint32_t delIoWndUpdateCanMaxDelay = 0;
    std::vector<XIo*> pendingDeletes; // accepted connections waiting to be deleted (counted)
    size_t recvQueueBytes = 0;        // bytes held in recvQueue
    int64_t lastBoxTime = 0;          // when this peer's last message box was shown (0: never)
    uint32_t boxesNotShown = 0;       // boxes asked for and not shown since the last report
    // The tables ("database table") this peer's row buffers named, for the
    // bound of XIo::maxNewTableNames.
    std::unordered_set<std::string> tableNames;
};

class LUMO2_API XIo : public Item
{
    LUMO_SCRIPT_CLASS(XIo, "XIo", Item, Item)
    SCRIVO_MEMBER_TABLE(XIo, Item)

public:
    XIo();
    ~XIo() override;

    // Operations XIo adds, in table order.
    // Opens by URL: "tcp://", "socket://" (clients), "tcps://", "sockets://"
    // (listening servers; each also with ":://"), "self:://server" and
    // "self:://client".
    virtual void open(const char* url);
    // One received body; its result is the dispatch's (-1: the connection
    // was ended).
    virtual int accept(char* msg, int len, IPADDRESS* from);
    virtual int accept_2(char* msg, int len, IPADDRESS* from);
    virtual void send_2(const char* msg, int len, IPADDRESS* to);
    virtual void OnConnected() {}
    virtual void OnConnectErr() {}
    virtual void OnDisConnected() {}
    // The connection was lost, ended by the peer or closed.
    virtual void disConnected();
    virtual IODATA* __getIoData() { return m_data; }
    // Listens on "host:port[;...]" or "key=value;..." (port=, class=); 0
    // when the text names no port or listening failed.
    virtual int __openserver(const char* setting);
    // Connects to the URL's address; 0 when the address is refused.
    virtual int __open(const char* url);
    virtual void __setEncrypt(EncryptPlugin* plugin) { (void)plugin; }
    virtual EncryptPlugin* __getEncrypt() { return nullptr; }
    virtual void __setConnectDriver(void* driver) { (void)driver; }
    // Consumes at most one whole frame of the buffer: its size, or 0 while
    // the frame is not complete.
    virtual unsigned long __OnRead(char* buf, unsigned long avail);

    // Item operations.
    void update() override;
    bool del() override;
    Item* getGroup() override;
    bool isConnected() override { return m_connected != 0; }
    // Queues or sends one message (len > 0).
    void send(const void* data, int length, IPADDRESS* address) override;
    Item* getIo() override { return this; }
    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;
    bool canRelease() override { return Item::canRelease(); }

    // Native operations.
    void close();
    int getPing();
    int64_t getCurrentTimeMillisOfServer();
    // Pings per second; values not above 0 are ignored.
    void setPingSpeed(float perSecond);
    void setNoAcceptDelayTime(int ms);
    int getReConnectDelay() const { return static_cast<int>(m_data->reconnectDelay); }
    void setReConnectDelay(int ms) { m_data->reconnectDelay = static_cast<uint32_t>(ms); }
    // The peer as "a.b.c.d:port"; empty without a connection or port.
    std::string getIPaddress();
    static std::string getIPaddress(const IPADDRESS& address);
    // Parses "a.b.c.d:port"; false when the text is not of that form.
    static bool getIPaddress(const char* text, IPADDRESS& out);
    bool isclient() const { return m_isclient != 0; }
    void setServerIo(Item* io);
    void startSend();
    void flushSend();
    // Made connected by the transport.
    void Connected();
    // The handshake finished: OnConnected and the script's "OnConnected".
    void NotifyConnect();
    // Deletes an accepted connection, at once or after the stall.
    void __mydel();
    bool __myIsDestroy();
    // Asked by an accepted connection about to go: true to delete it now;
    // false when it was queued for a later frame.
    bool __myChildIoCanDdel(XIo* child);
    void __CheckDelChildIo();
    void __DelAllChildIoInList();
    void __setNetPlug(ixlumoplug* plug);
    ixlumoplug* __setServerIo(XIo* server, ixlumoslot* slot, uintptr_t socket, unsigned char flag,
                              uint8_t routing);
    ixlumoplug* __onAccept(ixlumoslot* slot, uintptr_t socket, unsigned char flag);
    // What a body that came in outside any connection (a peer's datagram)
    // may call: the switches of the item it came in on, which its calls
    // carry as their connection. Nothing is allowed unless switched on, as
    // for a connection accepted from a peer.
    struct DatagramRights
    {
        Item* source = nullptr;
        bool builtins = false;
        bool script = false;
        bool diagnostics = false;
    };
    // A body that came in outside any connection, dispatched to target as a
    // client-side connection would, within rights.
    static void OnAcceptNetData(Item* target, const DatagramRights& rights, const char* msg, unsigned long len,
                                IPADDRESS* from);
    static void OnAcceptNetData(Item* target, const DatagramRights& rights, const char* msg, unsigned long len,
                                XLUMOIPADDRESS* from);
    IODATA* getIoData() { return m_data; }
    // Routing mode (script "setForTbSocket"): accepted connections are made
    // as "io".
    void setRoutingMode(uint8_t mode) { m_routingMode = mode; }
    uint8_t getRoutingMode() const { return m_routingMode; }
    // The stream cipher's switch (script "SwitchCrypt").
    void setCryptSwitch(uint8_t on) { m_cryptSwitch = on; }
    uint8_t getCryptSwitch() const { return m_cryptSwitch; }

    // Stream encryption. Key bytes (40 to 256) from the secure generator.
    static unsigned long GenCryptKey(unsigned char* buf, unsigned long capacity);
    // The send state (true) or the receive state; null without states.
    Ctx_ARC4_t* GetCrypt(bool send);
    void CreateKey();
    void ClearKey();
    // Server, on HI: makes a key when the switch is on and sends it.
    bool SetCryptSvr();
    // Client, on __SetCrypt: answers whether it took the key.
    void SetCryptClt(const unsigned char* key, unsigned long length);
    // Server, on __OnSetCrypt.
    void OnSetCryptSvr(bool enabled);
    int32_t getKeyLength() const { return m_keyLength; }

    // What a peer may do on this side (ours). Classes a peer may create,
    // as "A,B" (none by default); accepted connections start with their
    // listening connection's list.
    void setRemoteClasses(const char* list);
    const std::string& getRemoteClasses() const { return m_remoteClasses; }
    bool remoteClassAllowed(const char* cls) const;
    // Whether a peer's "scriptlml" runs on this item (off by default).
    void enableRemoteScript(bool on) { m_remoteScript = on ? 1 : 0; }
    bool remoteScriptEnabled() const { return m_remoteScript != 0; }
    // Whether a peer's diagnostics requests are answered (off by default).
    void enableRemoteDiagnostics(bool on) { m_remoteDiagnostics = on ? 1 : 0; }
    bool remoteDiagnosticsEnabled() const { return m_remoteDiagnostics != 0; }
    // Whether a named call this connection's peer sent for the group ("*",
    // the whole message) may go on to the members. Their connections are our
    // outgoing ones and take every call, so the sender's rights here go with
    // the call: a call it may not make here is refused, with a trace.
    bool mayRelayCall(const char* msg, int len);
    // Whether a peer with these rights may make the call of id: the
    // built-in, database and link calls need builtins, "scriptprc" and
    // "scriptlml" script, the diagnostics requests diagnostics.
    static bool peerMayCall(int id, bool builtins, bool script, bool diagnostics);
    // A message box a peer asks for (types E, R, P, the built-in "alert"),
    // shown on item. A peer denied the built-in calls gets it traced only.
    // Of the others at most one box is open at a time, and one within a
    // second of the connection's last box is counted, not shown.
    void peerAlert(Item* item, const char* text);
    // Traces and clears the count of boxes not shown.
    void reportBoxesNotShown();

    // Limits on what one peer may cost, from [net] of the runtime's INI
    // file (see README.md): connections a listening connection takes from
    // one address, bytes of received messages held per connection while
    // the main loop stalls, and the different table names one connection's
    // row buffers may use.
    static constexpr uint32_t kDefaultMaxPerAddress = 16;
    static constexpr size_t kDefaultMaxHeldBytes = size_t(64) << 20;
    static constexpr uint32_t kDefaultMaxNewTableNames = 256;
    static void setMaxPerAddress(uint32_t n);
    static uint32_t maxPerAddress();
    static void setMaxHeldBytes(size_t bytes);
    static size_t maxHeldBytes();
    static void setMaxNewTableNames(uint32_t n);
    static uint32_t maxNewTableNames();
    // Reads the limits from the INI file (missing keys keep the defaults).
    static void applyNetSettings(const char* iniPath);

    // The connection's own calls; 1 handled, -1 not one of them.
    int HandleControlWord(int id, const char* data, IOMSG* msg);
    void CreateObjectByTosNew(const char* data, int length, IOMSG* msg);
    // A "c" message: the bytes after its type byte.
    void CreateObjectInGroup(const char* text, int length, IOMSG* msg);
    // The group "c" and TOSNEW address; null when there is none.
    Item* FindRemoteGroup(const char* group);

    // Statistics tables of sent and received calls (null when off). Tests
    // may put tables of their own in place.
    static iMeterHub* SendStats();
    static iMeterHub* AcceptStats();
    static void setStatsTables(iMeterHub* send, iMeterHub* accept);
    // The network log line for each received call ("RD").
    static int NETLOG;
    // Counts one outgoing message in the send table.
    static void RecordSent(const char* msg, int length);

    // Ours: the largest frame body accepted from a peer; a longer one ends
    // the connection. 16 MiB unless set.
    void setMaxFrameSize(uint32_t bytes) { m_maxFrame = bytes; }
    uint32_t getMaxFrameSize() const { return m_maxFrame; }
    static constexpr uint32_t kDefaultMaxFrame = 16u << 20;
    // Ours: the port a listening connection is bound to (0 when none).
    int getListenPort();
    const std::string& getUrl() const { return m_url; }
    ixlumoplug* getNetPlug() const { return m_plug; }
    // Ours: the transport controller the connections use; null restores the
    // published one (tests give a controller of their own).
    static void setController(xlumoctr* controller);
    static xlumoctr* controller();
    // Whether the main loop has not finished a frame for longer than ms.
    static bool mainLoopStalled(uint32_t ms);

    // Process-wide counters.
    static uint32_t READLENGTH;
    static uint32_t SENDLENGTH;
    static uint32_t SOCKETCOUNT;
    static uint32_t average_READLENGTH;
    static uint32_t average_SENDLENGTH;
    static uint32_t getNetSpeed_rd() { return average_READLENGTH; }
    static uint32_t getNetSpeed_wt() { return average_SENDLENGTH; }

protected:
    // Held received messages: dispatched in order (fromUpdate: only once a
    // frame and not while the loop is stalled).
    void DrainDelayedMessages(bool fromUpdate);
    // Empties the hash map, the held messages and the batch.
    void ResetIoData();

    IODATA* m_data;
    std::string m_url;
    uint8_t m_isclient = 0;
    uint8_t m_connected = 0;
    uint8_t m_routingMode = 0;
    void* m_cryptStates = nullptr;
    uint8_t m_keyBuffer[256] = {};
    int32_t m_keyLength = 0;
    uint8_t m_cryptSwitch = 0;
    ixlumoplug* m_plug = nullptr;
    ixlumoslot* m_slot = nullptr;
    uint32_t m_maxFrame = kDefaultMaxFrame;
    std::string m_remoteClasses;
    uint8_t m_remoteScript = 0;
    uint8_t m_remoteDiagnostics = 0;
    // Items a remote creation on this connection made (for "c" replacing).
    std::vector<script::VREFT<Item>> m_remoteMade;

    friend class xlumoplugcallback2;
    friend class xsocketscallback2;
};
