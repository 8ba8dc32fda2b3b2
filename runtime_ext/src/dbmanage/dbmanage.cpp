// DbManage: registrations of rows and tables on behalf of script items, the
// item's own hooks (first update, deletion, the reload hotkey).
#include "dbmanage.h"

#include <cstdlib>
#include <cstring>

#include "dbchangeevent.h"
#include "dbedit/dbedit.h"
#include "dbnethooks.h"
#include "ixprobe.h"
#include "lumo2ex.h"
#include "window.h"

namespace
{
bool g_netHooksInstalled = false;
bool g_editorRegistered = false;

// Takes every entry of the item out of the registry (the last entry takes
// the freed place) and ends it.
void removeEntriesOf(std::vector<EventData*>& registry, Item* item)
{
    if (!item)
        return;
    std::vector<EventData*> removed;
    for (size_t i = 0; i < registry.size();)
    {
        if (registry[i]->pItem.get() == item)
        {
            removed.push_back(registry[i]);
            registry[i] = registry.back();
            registry.pop_back();
        }
        else
            ++i;
    }
    for (EventData* data : removed)
        DbDestroyEventData(data);
}

void removeAll(std::vector<EventData*>& registry)
{
    std::vector<EventData*> all;
    all.swap(registry);
    for (EventData* data : all)
        DbDestroyEventData(data);
}

// Appends a table watch and tells the item at once, with the table's handle.
void addTableWatch(Item* item, const xref<TBDATA::CDBTable>& table, bool namedByThis)
{
    auto* data = new EventData;
    data->pEvent = new DbChangeEvent;
    table->AddEvent(data->pEvent, __FILE__, __LINE__);
    data->pItem = item;
    data->pTable = table;
    data->ownsName = namedByThis;
    data->tableHandle = TBDATA::HandleOf(table.get());
    DbManage::m_vDBTableChg.push_back(data);
    // The item may end the registration from inside the call.
    DbChangeCallScope scope;
    DbCallItem(item, DbManage::FUN_REGDBTABLEOK, {long(data->tableHandle)});
}
} // namespace

DbManage::DbManage()
{
    if (!g_netHooksInstalled)
    {
        g_netHooksInstalled = true;
        DbManageInstallNetHooks();
    }
}

DbManage::~DbManage()
{
    m_bDBUpdate = false;
}

int DbManage::DBRowEqual(TBDATA::CDBRow* a, TBDATA::CDBRow* b)
{
    return a && b && a->IsSameRow(b) ? 1 : 0;
}

void DbManage::RegDbRow(Item* item, const char* db, const char* table, int keyField, const char* key)
{
    if (!item || !db || !table || keyField < 0 || !key)
        return;
    // An integer key field takes the key as a number, any other the text.
    xref<TBDATA::CDBTable> fields(new TBDATA::CDBTable(db, table, true));
    int32_t number = 0;
    const void* keyValue = key;
    if (fields->GetFieldType(keyField) == DBTYPE_INTEGER)
    {
        number = int32_t(std::atoi(key));
        keyValue = &number;
    }
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(db, table, keyField, keyValue, 0));
    auto* data = new EventData;
    data->pEvent = new DbChangeEvent;
    row->AddEvent(data->pEvent, __FILE__, __LINE__);
    data->pItem = item;
    data->pRow = row;
    m_vDBRowChg.push_back(data);
}

void DbManage::RegDbTable(Item* item, const char* db, const char* table, const char* regName)
{
    if (!item || !db || !table)
        return;
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable());
    bool named = false;
    if (regName)
    {
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // A name already in use keeps its table: the new watch stays unnamed,
        // so ending it cannot take the name from the other table.
        if (set->GetRegDbTable(regName))
            ixprobe::getInstance()->Printf("DbManage::fun:RegDbTable name already registered [%s]\n",
                                           regName);
        else
        {
            view->GetTableInterface()->SetRegName(regName);
            named = set->RegDbTable(regName, view->GetTableInterface());
        }
    }
    addTableWatch(item, view, named);
}

void DbManage::GetRegDbTable(Item* item, const char* regName)
{
    if (!item || !regName)
        return;
    CDBTableInterface* found = TBDATA::GetDBSetInterface()->GetRegDbTable(regName);
    if (!found)
        return;
    addTableWatch(item, xref<TBDATA::CDBTable>(new TBDATA::CDBTable(found)), false);
}

void DbManage::ReMoveRegDbRow(Item* item)
{
    removeEntriesOf(m_vDBRowChg, item);
}

void DbManage::ReMoveRegDbTable(Item* item)
{
    removeEntriesOf(m_vDBTableChg, item);
}

void DbManage::update()
{
    Item::update();
    if (g_editorRegistered)
        return;
    g_editorRegistered = true;
    ixprobe::getInstance()->AddDebugDialog(reinterpret_cast<void*>(g_hLumo2exInstance), "数据库", kDbEditDialogId,
                                           reinterpret_cast<void*>(&DbEditProc));
}

bool DbManage::OnDelete()
{
    if (!Item::OnDelete())
        return false;
    removeAll(m_vDBTableChg);
    removeAll(m_vDBRowChg);
    return true;
}

bool DbManage::OnKeyDown(int key)
{
    constexpr int kCtrl = 17;
    constexpr int kQ = 81;
    if (m_nLastKey == kCtrl && key == kQ)
    {
        if (m_vReLoadMdbName.empty())
            return Item::OnKeyDown(key);
        if (Window* window = getWindow())
            window->scriptprc("ReLoadMdbEnd");
    }
    m_nLastKey = key;
    return Item::OnKeyDown(key);
}
