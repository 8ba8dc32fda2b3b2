#pragma once
// The change listener of one DbManage registration and the registration
// record itself.
//
// The database calls a listener from inside the operation that changed the
// data, and the item it calls may remove registrations (its own or, by
// deleting a DbManage, all of them) before it returns. A registration
// removed while any change call runs is detached from the database at once,
// so no further report reaches it, but its listener, row, table and item
// live on until the outermost call has returned.
#include <cstdint>

#include "dbmanage.h"
#include "tbdata.h"
#include "xobject.h"

class DbChangeEvent : public TBDATA::CDBEvent
{
public:
    DbChangeEvent() = default;
    ~DbChangeEvent() override = default;

    void OnFieldDataChang(TBDATA::CDBRow* row, int value) override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value) override;
    // The base dispatch, inside a change-call scope.
    void DispatchCallback() override;
};

struct EventData
{
    DbChangeEvent* pEvent = nullptr;
    script::VREFT<Item> pItem;
    xref<TBDATA::CDBRow> pRow;
    xref<TBDATA::CDBTable> pTable;
    // The table's script handle given with "RegDbTableOK"; valid while the
    // registration lives.
    int64_t tableHandle = 0;
    // Whether this registration gave the table its registered name; only
    // that one takes the name back.
    bool ownsName = false;

    EventData() = default;
    EventData(const EventData&) = delete;
    EventData& operator=(const EventData&) = delete;
    ~EventData();

    // Takes the listener off its row or table and drops the table's
    // registered name; the destructor does it when nobody did before.
    void detach();

private:
    bool m_detached = false;
};

// While one exists, destroyed registrations wait (detached) for the
// outermost scope to end.
class DbChangeCallScope
{
public:
    DbChangeCallScope();
    ~DbChangeCallScope();
    DbChangeCallScope(const DbChangeCallScope&) = delete;
    DbChangeCallScope& operator=(const DbChangeCallScope&) = delete;
};

// Ends a registration: at once outside change calls, else when the
// outermost change call returns (detached now).
void DbDestroyEventData(EventData* data);

// Calls the item's change function with integer arguments; the result is
// dropped.
void DbCallItem(Item* item, int id, std::initializer_list<long> values);
