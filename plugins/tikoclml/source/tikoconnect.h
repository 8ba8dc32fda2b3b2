#pragma once
// The chat connection and the notice that manages it: finding the server's
// address, connecting, reconnecting at once on every close, and logging in
// as soon as the server's stream key has been installed.
#include "tikoclml_api.h"
#include <cstdint>
#include <functional>
#include <string>

#include "tikoconnectpart.h"
#include "xmpp/xlumoplugcallback_tiko.h"
#include "xobject.h"

class TIKOCLML_API TikoConnect : public xlumoplugcallback_tiko
{
public:
    TikoConnect();
    ~TikoConnect() override;

    // The transport's calls.
    unsigned long onRead(char* buf, unsigned long avail) override { return OnRecv(buf, avail); }
    void onDisconnect() override { OnClose(); }

    // Accepts a block only when it ends exactly at the end of a whole
    // top-level element; anything else is dropped whole (answered handled).
    virtual uint32_t OnRecv(const char* data, uint32_t length);
    virtual void OnClose();
    void OnKeyReady() override;
    // Opens "udp://host:port" with this object as the callback. A plug this
    // object opened before is let go first.
    virtual void Connect(const char* host, int32_t port);
    virtual void Close();

    void SetNotice(TikoConnectCommunicateInterface* notice) { m_notice = notice; }
    // Closes and lets go of the plug this object opened, if any.
    void DropPlug(const char* func);

    // Blocks above this size never come from the chat server; they are
    // dropped unread so that one block cannot grow an unbounded tree.
    static constexpr uint32_t kMaxBlock = 0xFFFF;

private:
    std::string m_recv; // the last accepted block (c_str() puts the NUL after it)
    TikoConnectCommunicateInterface* m_notice = nullptr;
    ixlumoplug* m_open = nullptr; // the plug Connect opened, with its two references
};

class TIKOCLML_API TikoConnectNotice : public TikoConnectCommunicateInterface, public FriendSysConnectPartInterface
{
public:
    TikoConnectNotice() = default;
    TikoConnectNotice(const TikoConnectNotice&) = delete;
    TikoConnectNotice& operator=(const TikoConnectNotice&) = delete;
    ~TikoConnectNotice() override;

    // TikoConnectCommunicateInterface
    void OnClose() override;
    void OnConnected() override;
    uint32_t OnRecv(const char* data, uint32_t length) override;

    // FriendSysConnectPartInterface
    void SetJidAndNkName(const char* jid, const char* nkname) override;
    void SetXmppUser(CXmppUser* user) override { m_user = user; }
    void SetOwner(script::ScrivoObject* owner) override { m_owner = owner; }
    void Login(std::string& address) override;
    void LoginU(const char* address, int32_t uid) override;
    void SetKey(const unsigned char* key, uint32_t length) override;
    int32_t SendToSelf(const char* text, int32_t length) override;
    void EnableLogin(bool on) override { m_loginEnabled = on; }
    void EnableLoginU(bool on) override { m_uidLoginEnabled = on; }
    bool IsConnect() override { return m_connected; }

    TikoConnect* GetConnect() const { return m_connect; }
    const std::string& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }

    // Where "DB.ini" is: unset, the shared library's INI path (beside the
    // program); tests set a resolver that answers the full path for a name.
    using IniPathResolver = std::function<std::string(const char* name)>;
    static void SetIniPathResolver(IniPathResolver resolver);

private:
    void CreateConnectAndConnect(const std::string& address);
    void ConnectServer();
    void SendLogin();
    void DelConnect();

    TikoConnect* m_connect = nullptr; // one counted reference of ours
    CXmppUser* m_user = nullptr;
    script::ScrivoObject* m_owner = nullptr;
    std::string m_jid;
    std::string m_nkname;
    int32_t m_uid = -1;
    bool m_loginEnabled = false;
    bool m_uidLoginEnabled = false;
    bool m_connected = false;
    std::string m_host;
    int32_t m_port = 0;
};
