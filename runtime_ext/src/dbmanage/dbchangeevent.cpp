// Database change events: the listener of each DbManage registration turns
// the database's reports into item function calls.
#include "dbchangeevent.h"

#include <algorithm>
#include <vector>

#include "dbsetinterface.h"
#include "scriptvalue.h"

namespace
{
int g_callDepth = 0;
// Registrations ended during change calls, freed when the outermost ends.
std::vector<EventData*>& pendingDestruction()
{
    static std::vector<EventData*>* pending = new std::vector<EventData*>;
    return *pending;
}

bool registered(const std::vector<EventData*>& registry, EventData* data)
{
    return std::find(registry.begin(), registry.end(), data) != registry.end();
}

// The entries of the registry that hold the listener, in registry order.
std::vector<EventData*> entriesOf(const std::vector<EventData*>& registry, const DbChangeEvent* listener)
{
    std::vector<EventData*> found;
    for (EventData* data : registry)
        if (data && data->pEvent == listener)
            found.push_back(data);
    return found;
}
} // namespace

DbChangeCallScope::DbChangeCallScope()
{
    ++g_callDepth;
}

DbChangeCallScope::~DbChangeCallScope()
{
    if (--g_callDepth > 0)
        return;
    // Freeing may release the last reference to an item, whose destruction
    // may end further registrations: take the list over until it stays empty.
    std::vector<EventData*>& pending = pendingDestruction();
    while (!pending.empty())
    {
        std::vector<EventData*> batch;
        batch.swap(pending);
        for (EventData* data : batch)
            delete data;
    }
}

void DbDestroyEventData(EventData* data)
{
    if (!data)
        return;
    if (g_callDepth > 0)
    {
        data->detach();
        pendingDestruction().push_back(data);
        return;
    }
    delete data;
}

void DbCallItem(Item* item, int id, std::initializer_list<long> values)
{
    if (!item)
        return;
    // The item may drop its last registration, and with it the registry's
    // reference to the item, while it runs.
    script::VREFT<Item> hold(item);
    script::ARGS args;
    for (long value : values)
        args.add(value);
    item->fun(id, args, nullptr);
}

void EventData::detach()
{
    if (m_detached)
        return;
    m_detached = true;
    if (pRow && pEvent)
        pRow->DelEvent(pEvent);
    if (pTable && pEvent)
    {
        pTable->DelEvent(pEvent);
        const char* name = pTable->GetTableText();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        if (ownsName && name && set->GetRegDbTable(name) == pTable->GetTableInterface())
            set->RemoveRegDbTable(name);
    }
    if (tableHandle)
    {
        TBDATA::ReleaseHandle(tableHandle);
        tableHandle = 0;
    }
}

EventData::~EventData()
{
    pItem = nullptr;
    detach();
    delete pEvent;
    pEvent = nullptr;
    pRow = nullptr;
    pTable = nullptr;
}

void DbChangeEvent::DispatchCallback()
{
    DbChangeCallScope scope;
    TBDATA::CDBEvent::DispatchCallback();
}

void DbChangeEvent::OnFieldDataChang(TBDATA::CDBRow* row, int value)
{
    DbChangeCallScope scope;
    // The row goes to scripts as a handle valid for the length of the calls.
    const int64_t rowHandle = TBDATA::HandleOf(row);
    for (EventData* data : entriesOf(DbManage::m_vDBRowChg, this))
    {
        // An entry removed by an earlier call of this report is not called.
        if (!registered(DbManage::m_vDBRowChg, data))
            continue;
        DbCallItem(data->pItem.get(), DbManage::FUN_DBROWCHANG, {long(rowHandle), long(value)});
    }
    TBDATA::ReleaseHandle(rowHandle);
}

void DbChangeEvent::OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int value)
{
    DbChangeCallScope scope;
    const int64_t tableHandle = TBDATA::HandleOf(table);
    const int64_t rowHandle = TBDATA::HandleOf(row);
    for (EventData* data : entriesOf(DbManage::m_vDBTableChg, this))
    {
        if (!registered(DbManage::m_vDBTableChg, data))
            continue;
        if (value == -2)
            DbCallItem(data->pItem.get(), DbManage::FUN_SELECTEND, {long(tableHandle)});
        else
            DbCallItem(data->pItem.get(), DbManage::FUN_DBTABLECHANG,
                       {long(tableHandle), long(rowHandle), long(value)});
    }
    TBDATA::ReleaseHandle(tableHandle);
    TBDATA::ReleaseHandle(rowHandle);
}
