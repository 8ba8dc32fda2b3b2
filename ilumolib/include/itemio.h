#pragma once
// ItemIo: an item's network calls: sends through the connection it is bound
// to, named calls to its group's peers, shared state. Classes that are
// connections override the operations.
#include <cstdint>

#include "iomsg.h"
#include "item2d.h"

class String;
class xmem;
template <class T> class xref;
namespace TBDATA
{
class CDBRow;
}

class LUMO2_API ItemIo : public Item2D
{
public:
    ItemIo();
    ~ItemIo() override;

    // Operations this level adds, in table order.
    // False for a plain item; a connection answers for its link.
    virtual bool isConnected() { return false; }
    // Hands the bytes to the io (to address when given); nothing without
    // data or io. The io transmits or copies them before it returns.
    virtual void send(const void* data, int length, IPADDRESS* address);
    // toG with the item itself left out.
    virtual void tog(const char* name, const void* data, int length, bool flag);
    // The named call to every member of the item's group but except, each
    // through its own io; through the item's own io when it has no group.
    virtual void toG(const char* name, const void* data, int length, Item* except, bool flag);
    // Share payloads produced natively: none here, the script procedures of
    // the same names stand in.
    virtual bool getShare(xmem* buffer) { (void)buffer; return false; }
    virtual bool getSelfShare(xmem* buffer) { (void)buffer; return false; }
    // Sends "del" to the group, so that every peer copy goes.
    virtual void delshare();
    // Whether the item was announced to a group (state 2).
    virtual bool willDelInClient() { return m_share == 2; }
    // "r", the name and ",del".
    virtual void getDelMsg(String& out);
    virtual Item* getIo() { return m_pIo.get(); }
    // One member's step of toG_new: the record through the member's own io,
    // unless the member is except.
    virtual void sendToGNew(Item* from, const char* data, Item* except, int length);
    // A received call: 1 handled, -1 not, or a child's answer.
    virtual long netFun(int id, const char* data, IOMSG* msg);

    // The connection; a reference is held while it is bound.
    void setIo(Item* io);
    // The same call by function name, which the message then carries.
    long netFun(const char* function, IOMSG& msg);
    // Offers the call to the active children in order; the first answer of
    // 0 or more, else -1 (also without children).
    long netFunToAllSub(int id, const char* data, IOMSG* msg);
    void setAutoNetFunToAllSub(bool on);
    bool getAutoNetFunToAllSub() const { return m_bAutoNetFunToAllSub != 0; }
    // Whether calls that come in on this item, as a connection, may run the
    // built-in calls (alert, print, pos, src, del) on their targets. Plain
    // items and outgoing connections allow them; a connection accepted from
    // a peer denies them unless configured.
    void setAllowBuiltinNetCalls(bool on) { m_denyBuiltinCalls = on ? 0 : 1; }
    bool allowsBuiltinNetCalls() const { return m_denyBuiltinCalls == 0; }

    // Call messages: "r", the target name (or "."), ",", the 4-byte id of
    // the function, the argument bytes. length -1 with a text sends the text
    // and its zero. The pointer is the module's buffer, valid until the next
    // getTocBuf or getTooBuf; length becomes the message size.
    char* getTocBuf(const char* name, const char* function, const void* data, int& length, uint8_t flag);
    char* getTooBuf(const char* function, const void* data, int& length, uint8_t flag);
    // The refused form has no buffer of its own.
    char* getToPBuf(const char* name, const char* function, const void* data, int& length, uint8_t flag);

    // The named calls. The flag is carried and read by none.
    void toc(const char* function, const void* data, int length, IPADDRESS* address, uint8_t flag);
    void tos(const char* function, const void* data, int length, uint8_t flag);
    void too(const char* function, const void* data, int length, IPADDRESS* address, uint8_t flag);
    void top(const char* name, const char* function, const void* data, int length, IPADDRESS* address,
             uint8_t flag);
    // toG for the members whose left-top point lies in rect, moved first by
    // the item's left and top (in place).
    void toGByClip(const char* function, const void* data, int length, Item* except, RECT& rect);
    // Asks the peer's connection to make an item of className in room (null:
    // the connection's own group) and to call function on it with data.
    void tos_new(const char* room, const char* className, const char* function, const void* data, int length);
    // Routes a ready message as toG does, and as tos does.
    void __sendGroup(const void* message, Item* except, int length);
    void sendlnToS(const void* message, int length);

    // Sharing.
    // The announcement of the item to its group: its own record to its own
    // connection, the other shared members' records to it, its record to
    // the others.
    void outAllShar();
    // A share record with the payload to every member of the group but
    // except; state 2 once a group had it.
    void toG_new(const char* data, Item* except, int length);
    void tog_new(const char* data, int length);

    // The per-frame network work: a lost connection drops the io (a group)
    // or deletes the item; the first update probes whether it can share.
    void updateIo(unsigned long updateCount);
    // Whether the item takes part in sharing (state not 0).
    bool __isShare() const { return m_share != 0; }
    uint8_t getShareState() const { return m_share; }
    // Appends the item's share record for the other members of its group
    // ("c.," name "," payload); false when nothing was appended.
    bool getNewShare(xmem& out);

    // Database row hooks, filled by a database plug-in. Until one registers,
    // the defaults report that none is there and answer failure.
    using PRC_GetDbRowBuf = int (*)(xmem& out, const char* dbName, const char* tableName, int selectIndex,
                                    const void* key, const uint8_t* fields, int fieldCount, const char* recDbName,
                                    const char* recTableName);
    using PRC_GetSomeDbRowBuf = int (*)(xmem& out, xref<TBDATA::CDBRow>* rows, int rowCount, const uint8_t* fields,
                                        int fieldCount, const char* recDbName, const char* recTableName);
    using PRC_SetDbRowByBuf = int (*)(const void* data, uint32_t size);
    using PRC_DbNetFun = long (*)(Item* item, int id, const char* data, IOMSG& msg);
    static PRC_GetDbRowBuf _PRC_GetDbRowBuf;
    static PRC_GetSomeDbRowBuf _PRC_GetSomeDbRowBuf;
    static PRC_SetDbRowByBuf _PRC_SetDbRowByBuf;
    static PRC_DbNetFun _PRC_DbNetFun;
    // Appends the record of the row that select index finds for key.
    static int GetDbRowBuf(xmem& out, const char* dbName, const char* tableName, int selectIndex, const void* key,
                           const uint8_t* fields, int fieldCount, const char* recDbName, const char* recTableName);
    // Appends a row buffer: the 32-bit count, one 32-bit length per row, the
    // row records back to back (little-endian).
    static int GetSomeDbRowBuf(xmem& out, xref<TBDATA::CDBRow>* rows, int rowCount, const uint8_t* fields,
                               int fieldCount, const char* recDbName, const char* recTableName);
    static int SetDbRowByBuf(const void* data, uint32_t size);

protected:
    script::VREFT<Item> m_pIo;
    uint8_t m_share = 0;
    uint8_t m_bAutoNetFunToAllSub = 0;
    uint8_t m_denyBuiltinCalls = 0;
};
