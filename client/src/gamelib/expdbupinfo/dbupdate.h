#pragma once
// DbUpDate ("DbUpDate"): one end of the row update exchange. Under a
// server's connection for one client it answers from the update record list
// (ExpDbUpInfo); under the client's connection to the server it compares the
// server's list with its own rows and asks for the rows that differ, which
// arrive as "SetNetDBRow" and are applied by the runtime extension.
//
//   server  OutShareOk      -> CompareVec (version)
//   client  script: SetVec  -> NeedUpdate
//   server                  -> CompareDb (memory form)
//   client                  -> UpdateData (text form), or its own script
//                              function ClientUpdateEnd when nothing differs
//   server                  -> SetNetDBRow per row, ClientUpdateEnd
//   client  saves the version; after the last pending update
//                           -> ServerUpdateEnd, and both ends delete themselves
//
// Ours: the runtime hands named calls to no script, so "CompareVec" runs
// the item's script procedure CompareVec (version). The server answers only
// rows it offers: records whose head is in its list, keys listed under it;
// the rest is skipped with a level-432 trace. Each message is taken only on
// its own end: on a connection a peer opened to us the server's (NeedUpdate,
// UpdateData, ServerUpdateEnd), on our connection to a server the client's
// (CompareVec, CompareDb, ClientUpdateEnd); so a client cannot replace the
// list the server offers, nor a server read rows of its client. Messages to
// the client go through the connection the item is a child of.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dbupdata.h"
#include "item.h"
#include "scrivomembers.h"

class ExpDbUpInfo;

class DbUpDate : public Item
{
    LUMO_SCRIPT_CLASS(DbUpDate, "DbUpDate", Item, Item)
    SCRIVO_MEMBER_TABLE(DbUpDate, Item)

public:
    DbUpDate() = default;
    ~DbUpDate() override = default;

    void update() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;

    // Server: starts the exchange; false when there is no update record
    // list item.
    bool OutShareOk();
    // Client: asks for an update to version.
    void SetVec(int32_t version);

    int32_t Version() const { return m_version; }
    int32_t Pending() const { return m_pending; }
    static std::span<const int> netFunIds();

private:
    // The window's "ExpDbUpInfo", found once and kept.
    ExpDbUpInfo* expDbUpInfo();
    void toClient(const char* name, const void* data, int length);
    void toServer(const char* name, const void* data, int length);
    long NeedUpdate();
    long CompareDb(const char* data, int length);
    long UpdateData(const char* data, int length);
    long ClientUpdateEnd();
    long ServerUpdateEnd();

    script::VREFT<ExpDbUpInfo> m_info;
    int32_t m_version = -1;
    int32_t m_pending = 0;
};
