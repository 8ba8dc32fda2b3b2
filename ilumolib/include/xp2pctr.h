#pragma once
// Peer-to-peer datagrams for items: xp2plumo hands received data packets to
// an item as named calls; xp2pctr is the script class "xp2pctr".
#include <cstdint>

#include "item.h"
#include "lumo2_api.h"
#include "xio.h"
#include "xp2p.h"

class LUMO2_API xp2plumo : public xp2p
{
public:
    explicit xp2plumo(xlumoctr* controller) : xp2p(controller) {}
    // A data packet's payload is one named call for the sender's item.
    void OnData(uint64_t from, const char* data, int length, const XLUMOIPADDRESS& address) override;
    // The item the calls of a sender go to.
    virtual Item* getItem(uint64_t userId) = 0;
    // What the calls of a data packet may do here (by default nothing more
    // than a connection accepted from a peer).
    virtual XIo::DatagramRights datagramRights() { return XIo::DatagramRights(); }

protected:
    void trace(const char* line) override;
};

class LUMO2_API xp2pctr : public Item, public xp2plumo
{
    LUMO_SCRIPT_CLASS(xp2pctr, "xp2pctr", Item, Item)
    SCRIVO_MEMBER_TABLE(xp2pctr, Item)

public:
    // The UDP object comes from the runtime's transport controller.
    xp2pctr();
    ~xp2pctr() override;

    void update() override;
    void OnConnectedOfServer() override;
    // The set item, by default the xp2pctr itself, whatever the id.
    Item* getItem(uint64_t userId) override;
    void setItem(Item* item);

    // What peers' datagrams may call, as for a connection accepted from a
    // peer: no built-in or database calls (ItemIo::setAllowBuiltinNetCalls,
    // off from the start), no script calls and no diagnostics requests
    // unless switched on. The xp2pctr stands as the calls' connection.
    XIo::DatagramRights datagramRights() override;
    void enableRemoteScript(bool on) { m_remoteScript = on; }
    void enableRemoteDiagnostics(bool on) { m_remoteDiagnostics = on; }

    // Broadcasts the named call of item's function with the bytes as a data
    // packet; false when nothing was sent.
    bool sendCall(Item* item, const char* function, const char* data, int length);

protected:
    int64_t currentTime() override;

private:
    script::VREFT<Item> m_item;
    bool m_remoteScript = false;
    bool m_remoteDiagnostics = false;
};
