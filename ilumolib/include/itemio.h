#pragma once
// ItemIo: an item's network calls: sends through the connection it is bound
// to, named calls to its group's peers, shared state. Classes that are
// connections override the operations.
#include <cstdint>

#include "item2d.h"

class String;
class xmem;
struct IOMSG;
struct IPADDRESS;

class LUMO2_API ItemIo : public Item2D
{
public:
    ItemIo() = default;
    ~ItemIo() override = default;

    // Operations this level adds, in table order. An item that is not a
    // connection sends nothing and shares nothing.
    virtual bool isConnected() { return false; }
    virtual void send(const void* data, int length, IPADDRESS* address) { (void)data, (void)length, (void)address; }
    virtual void tog(const char* name, const void* data, int length, bool flag)
    {
        (void)name, (void)data, (void)length, (void)flag;
    }
    virtual void toG(const char* name, const void* data, int length, Item* to, bool flag)
    {
        (void)name, (void)data, (void)length, (void)to, (void)flag;
    }
    virtual bool getShare(xmem* buffer) { (void)buffer; return false; }
    virtual bool getSelfShare(xmem* buffer) { (void)buffer; return false; }
    virtual void delshare() {}
    virtual bool willDelInClient() { return false; }
    virtual void getDelMsg(String& out) { (void)out; }
    virtual Item* getIo() { return nullptr; }
    virtual void sendToGNew(Item* to, const char* name, Item* item, int number)
    {
        (void)to, (void)name, (void)item, (void)number;
    }
    // A received named call; -1 when the item does not take it.
    virtual long netFun(int message, const char* name, IOMSG* msg) { (void)message, (void)name, (void)msg; return -1; }

    // The per-frame network work (connection state, the first-update share
    // probe).
    void updateIo(unsigned long updateCount) { (void)updateCount; }
    // Whether the item takes part in sharing (state not 0).
    bool __isShare() const { return m_share != 0; }
    // Appends the item's share record for the other members of its group
    // ("c.," name "," payload); false when nothing was appended.
    bool getNewShare(xmem& out);

protected:
    int32_t m_ioValue = 0;
    uint8_t m_share = 0;
    uint8_t m_ioFlag = 0;
};
