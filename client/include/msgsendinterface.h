#pragma once
// How a character's components send network messages for it. The
// character item implements it (the local player's character always sends
// to the server, an NPC only from its agent client); a component asks the
// item with QueryInterface2 and kId and keeps the part, sending nothing
// while it has none. The payload is the whole of the buffer, which stays the
// caller's. Operations in slot order, with the defaults of the interface.
#include <cstdint>

class xmem;

class MsgSendInterface
{
public:
    // Low word 0x49F6C6ED, high word 0x815A2B7B.
    static constexpr uint64_t kId = (uint64_t(0x815a2b7bu) << 32) | 0x49f6c6edu;

    virtual void SendToServer(const char* name, xmem* buffer)
    {
        (void)name;
        (void)buffer;
    }
    // True when the message went to the peers; false without a peer path.
    virtual bool SendToPeers(const char* name, xmem* buffer)
    {
        (void)name;
        (void)buffer;
        return false;
    }
    // Keeps its slot; no implementation sends through it.
    virtual void SendReserved(const char* name, xmem* buffer)
    {
        (void)name;
        (void)buffer;
    }
    virtual bool SendToAll(const char* name, xmem* buffer)
    {
        (void)name;
        (void)buffer;
        return false;
    }
    virtual bool CanSend() { return true; }
    // The character's message serial, which then counts on (wrapping).
    virtual uint16_t NextSerial() { return 0; }
    // A hit report for the server, routed by the target's role.
    virtual void SendBeHitMsg(const char* name, xmem* buffer, int targetRoleId, int secondId)
    {
        (void)name;
        (void)buffer;
        (void)targetRoleId;
        (void)secondId;
    }

protected:
    ~MsgSendInterface() = default;
};
