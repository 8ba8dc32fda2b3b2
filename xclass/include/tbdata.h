#pragma once
// The database client wrappers every user of TableCache compiles in: counted
// row, table and relation wrappers over TableCache's interfaces, the change
// listener base CDBEvent and the row-buffer helpers.
//
// A module that includes this header places TBDATA_DEFINE_GETTERS() in one of
// its source files (beside its other service getters): they define the
// getters of the factory, the database set and the debugging interface, which
// load "TableCache.dll" from the program's folder when the process has not
// loaded it yet.
//
// Everything here belongs to the main thread, as the database does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbdebuginterface.h"
#include "dbfieldtype.h"
#include "dbrelateinterface.h"
#include "dbrowinterface.h"
#include "dbsetinterface.h"
#include "dbtableinterface.h"
#include "itablecachefactory.h"
#include "xcallback.h"
#include "xobject.h"
#include "xservice.h"
#include "xsharedatamap.h"
#include "xvar.h"

class xmem;

#define TBDATA_PROVIDER "TableCache.dll"
#define TBDATA_DATE "2010-2-25"

// The getters of this module.
#define TBDATA_DEFINE_GETTERS()                                                                              \
    XSERVICE_DEFINE_GETTER(iTableCacheFactory, TBDATA_PROVIDER, TBDATA_DATE)                                 \
    XSERVICE_DEFINE_GETTER(CDBSetInterface, TBDATA_PROVIDER, TBDATA_DATE)                                    \
    XSERVICE_DEFINE_GETTER(CDBDebugInterface, TBDATA_PROVIDER, TBDATA_DATE)

namespace TBDATA
{
class CDBRow;
class CDBTable;
class CRelateTable;

// The database set (the module's getter).
inline CDBSetInterface* GetDBSetInterface()
{
    return CDBSetInterface::getInstance();
}

namespace detail
{
// Row ids: one process-wide table from a row's identity (database, table,
// key) to a small number handed out in order. Every module that compiles the
// wrappers in finds the same table through the service registry, so two
// handles on one row, made in two libraries, answer the same id; a number
// never names an address, and a row made again with its key keeps its id.
struct RowIdTable
{
    std::map<std::string, int32_t> ids;
    int32_t next = 1;
};

inline RowIdTable& rowIdTable()
{
    static RowIdTable* table = nullptr;
    if (!table)
    {
        xsharedatamap* map = xsharedatamap::instance();
        table = reinterpret_cast<RowIdTable*>(uintptr_t(map->get("TBDATA::RowIdTable")));
        if (!table)
        {
            // Lives until the process ends: other modules keep its address.
            table = new RowIdTable;
            map->set("TBDATA::RowIdTable", uint64_t(uintptr_t(table)));
        }
    }
    return *table;
}

// Script handles of row and table wrappers. Where the database hands a row or
// a table to scripts and items as an integer, the integer is a handle from
// this one process-wide table (found through the service registry, like the
// row ids), never the wrapper's address; native code turns it back into the
// wrapper with RowFromHandle/TableFromHandle, which answer null for a handle
// that was never given out, has been released, or names the other kind.
// Handles count up from 1 and are never reused.
struct WrapperHandleTable
{
    struct Entry
    {
        bool isTable;
        void* wrapper;
    };
    std::map<int64_t, Entry> entries;
    int64_t next = 1;
};

inline WrapperHandleTable& wrapperHandleTable()
{
    static WrapperHandleTable* table = nullptr;
    if (!table)
    {
        xsharedatamap* map = xsharedatamap::instance();
        table = reinterpret_cast<WrapperHandleTable*>(uintptr_t(map->get("TBDATA::WrapperHandleTable")));
        if (!table)
        {
            // Lives until the process ends: other modules keep its address.
            table = new WrapperHandleTable;
            map->set("TBDATA::WrapperHandleTable", int64_t(uintptr_t(table)));
        }
    }
    return *table;
}

inline int64_t addWrapperHandle(bool isTable, void* wrapper)
{
    if (!wrapper)
        return 0;
    WrapperHandleTable& table = wrapperHandleTable();
    int64_t handle = table.next++;
    table.entries[handle] = {isTable, wrapper};
    return handle;
}

inline void* findWrapperHandle(bool isTable, int64_t handle)
{
    WrapperHandleTable& table = wrapperHandleTable();
    auto it = table.entries.find(handle);
    if (it == table.entries.end() || it->second.isTable != isTable)
        return nullptr;
    return it->second.wrapper;
}
} // namespace detail

// A handle for a row or table wrapper, valid until ReleaseHandle. The table
// does not hold the wrapper: whoever hands the handle out keeps the wrapper
// alive (for example for the length of a call) and releases the handle
// before the wrapper goes. A null wrapper gets 0.
inline int64_t HandleOf(CDBRow* row)
{
    return detail::addWrapperHandle(false, row);
}
inline int64_t HandleOf(CDBTable* table)
{
    return detail::addWrapperHandle(true, table);
}
inline CDBRow* RowFromHandle(int64_t handle)
{
    return static_cast<CDBRow*>(detail::findWrapperHandle(false, handle));
}
inline CDBTable* TableFromHandle(int64_t handle)
{
    return static_cast<CDBTable*>(detail::findWrapperHandle(true, handle));
}
inline void ReleaseHandle(int64_t handle)
{
    detail::wrapperHandleTable().entries.erase(handle);
}

// The listener interface, in its slot order.
class iCDBEvent
{
public:
    virtual ixcallback* GetCallback() = 0;
    virtual ~iCDBEvent() = default;
    virtual void OnFieldDataChang(CDBRow* row, int field) = 0;
    virtual void OnTableDataChang(CDBTable* table, CDBRow* row, int value) = 0;
    virtual void DispatchCallback() = 0;
};

// The base of a change listener. Its callback object is what row and table
// views register; the database fills its kind, value and objects and runs it,
// which lands in DispatchCallback. The views do not count listeners: remove
// a registration (DelEvent) before the listener goes.
class CDBEvent : public iCDBEvent
{
public:
    class _xcallback : public xcallback
    {
    public:
        explicit _xcallback(CDBEvent* event) : xcallback(nullptr, nullptr), m_pEvent(event) {}
        void run() override
        {
            if (m_pEvent)
                m_pEvent->DispatchCallback();
        }
        CDBEvent* m_pEvent;
    };

    CDBEvent() : m_pCallback(new _xcallback(this)) { m_pCallback->AddRef(); }
    CDBEvent(const CDBEvent&) : CDBEvent() {}
    CDBEvent& operator=(const CDBEvent&) { return *this; }
    ~CDBEvent() override
    {
        m_pCallback->m_pEvent = nullptr;
        m_pCallback->release(__FILE__, __LINE__, "TBDATA::CDBEvent::~CDBEvent");
    }

    ixcallback* GetCallback() override { return m_pCallback; }
    void OnFieldDataChang(CDBRow*, int) override {}
    void OnTableDataChang(CDBTable*, CDBRow*, int) override {}
    inline void DispatchCallback() override;

private:
    _xcallback* m_pCallback;
};

// A counted wrapper over one row interface.
class CDBRow : public xobject
{
public:
    // An unbound row, to be opened later.
    CDBRow() : m_row(iTableCacheFactory::getInstance()->CreateDBRow()) {}
    // Opens the row at once; the row is simply not valid when nothing matches.
    CDBRow(const char* dbName, const char* tableName, int keyField, const void* key, uint8_t create, int = -1,
           int = -1)
        : CDBRow()
    {
        Open(dbName, tableName, keyField, key, create);
    }
    explicit CDBRow(CDBRowInterface* row) : m_row(row) {}

    CDBRowInterface* GetRowInterface() const { return m_row.get(); }
    // Binds the wrapper to another row interface, letting the old one go.
    // For a wrapper nobody else holds (see CRelateTable::RefillRows).
    void Rebind(CDBRowInterface* row) { m_row = row; }

    void Open(const char* dbName, const char* tableName, int keyField, const void* key, uint8_t create)
    {
        if (m_row)
            m_row->Open(dbName, tableName, keyField, key, create);
    }
    bool IsValid() const { return m_row && m_row->IsValid(); }
    bool IsReady() const { return IsValid(); }

    // Getters: 0 (null for texts and bytes) for an invalid row, a bad index
    // or a field of another type.
    bool GetBOOL(int index) const { return IsValid() && m_row->GetBOOL(index); }
    uint8_t GetByte(int index) const { return IsValid() ? m_row->GetByte(index) : 0; }
    int16_t GetSmallInt(int index) const { return IsValid() ? m_row->GetSmallInt(index) : 0; }
    int16_t GetShort(int index) const { return GetSmallInt(index); }
    int32_t GetInt(int index) const { return IsValid() ? m_row->GetInt(index) : 0; }
    int64_t GetBigInt(int index) const { return IsValid() ? m_row->GetBigInt(index) : 0; }
    int64_t GetInt64(int index) const { return GetBigInt(index); }
    float GetFloat(int index) const { return IsValid() ? m_row->GetFloat(index) : 0.0f; }
    double GetDouble(int index) const { return IsValid() ? m_row->GetDouble(index) : 0.0; }
    const char* GetString(int index) const { return IsValid() ? m_row->GetString(index) : nullptr; }
    const DbDateTime* GetDateTime(int index) const { return IsValid() ? m_row->GetDateTime(index) : nullptr; }
    // The stored bytes and their count; null and 0 when there are none.
    const char* GetBinary(int index, uint16_t* length) const
    {
        uint16_t n = 0;
        const char* bytes = IsValid() ? m_row->GetBinary(index, &n) : nullptr;
        if (!bytes)
            n = 0;
        if (length)
            *length = n;
        return bytes;
    }
    const char* GetBinary(int index, int* length) const
    {
        uint16_t n = 0;
        const char* bytes = GetBinary(index, &n);
        if (length)
            *length = n;
        return bytes;
    }

    // Setters: false, with nothing written and nobody told, for an invalid
    // row, the key field, a bad index or a field of another type.
    bool SetBOOL(int index, bool value) { return IsValid() && m_row->SetBOOL(index, value); }
    bool SetByte(int index, uint8_t value) { return IsValid() && m_row->SetByte(index, value); }
    bool SetSmallInt(int index, int16_t value) { return IsValid() && m_row->SetSmallInt(index, value); }
    bool SetShort(int index, int16_t value) { return SetSmallInt(index, value); }
    bool SetInt(int index, int32_t value) { return IsValid() && m_row->SetInt(index, value); }
    bool SetFloat(int index, float value) { return IsValid() && m_row->SetFloat(index, value); }
    bool SetDouble(int index, double value) { return IsValid() && m_row->SetDouble(index, value); }
    bool SetBigInt(int index, int64_t value) { return IsValid() && m_row->SetBigInt(index, value); }
    bool SetBigInt(int index, uint32_t low, uint32_t high)
    {
        return SetBigInt(index, int64_t((uint64_t(high) << 32) | low));
    }
    bool SetInt64(int index, int64_t value) { return SetBigInt(index, value); }
    bool SetInt64(int index, uint32_t low, uint32_t high) { return SetBigInt(index, low, high); }
    bool SetString(int index, const char* text) { return text && IsValid() && m_row->SetString(index, text); }
    bool SetDateTime(int index, const DbDateTime* value)
    {
        return value && IsValid() && m_row->SetDateTime(index, value);
    }
    bool SetBinary(int index, const void* bytes, int32_t count)
    {
        return IsValid() && m_row->SetBinary(index, bytes, count);
    }

    // The field's value as text; the empty text for a row without data.
    void GetDataToString(int index, char* buf, int32_t length) const
    {
        if (!buf || length <= 0)
            return;
        buf[0] = '\0';
        if (IsValid())
            m_row->GetDataToString(index, buf, length);
    }

    uint8_t GetFieldType(int index) const { return m_row ? m_row->GetFieldType(index) : 0; }
    // The type grouped as the controls show it.
    int GetFieldKind(int index) const
    {
        switch (GetFieldType(index))
        {
        case DBTYPE_INTEGER:
            return 1;
        case DBTYPE_SINGLE:
            return 2;
        case DBTYPE_CHAR:
        case DBTYPE_WCHAR:
        case DBTYPE_VARCHAR:
        case DBTYPE_VARWCHAR:
            return 3;
        case DBTYPE_BOOLEAN:
        case DBTYPE_UNSIGNEDTINYINT:
            return 4;
        case DBTYPE_BIGINT:
        case DBTYPE_NUMERIC:
            return 5;
        case DBTYPE_SMALLINT:
            return 6;
        case DBTYPE_DOUBLE:
            return 7;
        default:
            return 0;
        }
    }
    int GetFieldCount() const { return m_row ? m_row->GetFieldCount() : 0; }
    const char* GetFieldName(int index) const { return m_row ? m_row->GetFieldName(index) : nullptr; }
    int GetFieldIndex(const char* name) const { return m_row && name ? m_row->GetFieldIndex(name) : -1; }
    const char* GetDbName() const { return m_row ? m_row->GetDbName() : nullptr; }
    const char* GetTableName() const { return m_row ? m_row->GetTableName() : nullptr; }

    // The same number for every handle on one row, another for another row;
    // 0 for a row that is not valid.
    int32_t GetRowId() const
    {
        if (!IsValid())
            return 0;
        const char* db = m_row->GetDbName();
        const char* table = m_row->GetTableName();
        // As large as the callers' field buffers: a longer key would be cut
        // and reported.
        char key[10240];
        key[0] = '\0';
        m_row->GetKeyToString(key, int32_t(sizeof key));
        std::string identity = std::string(db ? db : "") + '\0' + (table ? table : "") + '\0' + key;
        detail::RowIdTable& ids = detail::rowIdTable();
        auto found = ids.ids.find(identity);
        if (found != ids.ids.end())
            return found->second;
        int32_t id = ids.next++;
        ids.ids.emplace(std::move(identity), id);
        return id;
    }
    bool IsRowId(int32_t id) const { return id != 0 && id == GetRowId(); }
    bool IsSameRow(const CDBRow* other) const
    {
        return m_row && other && other->m_row && m_row->IsSameRow(other->m_row);
    }

    // Tells the table's live views that the whole row changed (-1 where it
    // still passes a view's selection, 2 where it does not).
    void Update()
    {
        if (IsValid())
            m_row->UpdateRow();
    }

    // Registers the listener for notices of this row (twice when called
    // twice); nothing for a row that is not valid.
    void AddEvent(iCDBEvent* event, const char* file = nullptr, int line = 0)
    {
        if (event && IsValid())
            m_row->AddEvent(event->GetCallback(), file, line);
    }
    // Removes one registration of the listener.
    void DelEvent(iCDBEvent* event)
    {
        if (event && IsValid())
            m_row->DelEvent(event->GetCallback());
    }

    // Appends the row buffer of the row (the listed fields, or all of them).
    void GetRowDataBuf(xmem* out, const uint8_t* fieldList = nullptr, int fieldCount = 0,
                       const char* dbName = nullptr, const char* tableName = nullptr) const
    {
        if (out && IsValid())
            m_row->GetDataBuf(out, fieldList, fieldCount, dbName, tableName);
    }
    void GetRowBuf(xmem* out, const uint8_t* fieldList = nullptr, int fieldCount = 0,
                   const char* dbName = nullptr, const char* tableName = nullptr) const
    {
        GetRowDataBuf(out, fieldList, fieldCount, dbName, tableName);
    }
    // Asks the caches for a row that a pass over many rows reaches shortly
    // (they lie anywhere in memory): step 0 its buffer object (and the line
    // after, as the object need not start one), step 1 its record, once the
    // object was asked for a little before.
    void PrefetchRow(int step) const
    {
        if (!m_row)
            return;
        if (step == 0)
        {
            const char* mem = reinterpret_cast<const char*>(m_row->GetRowMem());
            if (!mem)
                return;
            __builtin_prefetch(mem);
            __builtin_prefetch(mem + 63);
            return;
        }
        uint16_t length = 0;
        const int key = m_row->GetKeyIndex();
        const char* record = key >= 0 && m_row->IsValid() ? m_row->GetData(key, &length) : nullptr;
        if (record)
            __builtin_prefetch(record);
    }
    // The checksum of the row's data; 0 for a row that is not valid.
    int32_t GetHascode() const
    {
        uint32_t code = 0;
        if (IsValid())
            m_row->GetMyhascode(&code);
        return int32_t(code);
    }

    bool ReSetRelate(const char* relation) { return relation && IsValid() && m_row->ReSetRelate(relation); }
    // The row's relation table, or an empty reference when it has none.
    inline xref<CRelateTable> GetRelateTable() const;
    // The relation table with that relation selected, or an empty reference
    // when the row has no relation table or its database no such relation.
    inline xref<CRelateTable> GetRelateTable(const char* relation) const;

    // Writes the row back into its table in the database file.
    void SaveToDb()
    {
        if (IsValid())
            m_row->SaveToDb();
    }
    // Queues a save of the whole row to its SQL data source for the
    // database's SQL worker, with no completion callback; nothing for a row
    // that is not valid.
    void SaveDataToDB()
    {
        if (!IsValid())
            return;
        CDBRowInterface* rows[1] = {m_row.get()};
        GetDBSetInterface()->SaveData(rows, 1, nullptr, 0, nullptr, nullptr);
    }

private:
    xref<CDBRowInterface> m_row;
};

// A counted wrapper over one table view of its own.
class CDBTable : public xobject
{
public:
    // A new, empty view, bound later by Select.
    CDBTable() : m_table(iTableCacheFactory::getInstance()->CreateDBTable()) {}
    // The whole table when copy is set; else a live view without rows
    // ("WHERE NOCOPY") that hears the table's changes.
    CDBTable(const char* dbName, const char* tableName, bool copy) : CDBTable()
    {
        std::string sql = std::string("SELECT * FROM ") + (tableName ? tableName : "");
        if (!copy)
            sql += " WHERE NOCOPY";
        Select(dbName, sql.c_str(), nullptr, true);
    }
    explicit CDBTable(CDBTableInterface* table) : m_table(table) {}

    CDBTableInterface* GetTableInterface() const { return m_table.get(); }

    void Select(const char* dbName, const char* sql, CDBTable* source = nullptr, bool sort = true)
    {
        if (m_table && sql)
            m_table->Select(dbName, sql, source ? source->m_table.get() : nullptr, sort);
    }
    void SelectAll(const char* dbName, const char* tableName)
    {
        std::string sql = std::string("SELECT * FROM ") + (tableName ? tableName : "");
        Select(dbName, sql.c_str(), nullptr, true);
    }
    bool IsReady() const { return m_table && m_table->IsReady(); }
    bool IsValid() const { return IsReady(); }

    // Sends the select end notice (-2, no row) to every listener.
    void NotifySelectEnd()
    {
        if (m_table)
            m_table->UpdateTable();
    }

    int GetRowCount() const { return m_table ? m_table->GetRowCount() : 0; }
    int GetSize() const { return GetRowCount(); }
    // A new row wrapper for the selection's row at index; an empty reference
    // outside the selection.
    xref<CDBRow> GetRow(int index) const
    {
        if (!m_table || index < 0 || index >= m_table->GetRowCount())
            return xref<CDBRow>();
        xref<CDBRowInterface> row = m_table->GetDbRow(index);
        return row ? xref<CDBRow>(new CDBRow(row.get())) : xref<CDBRow>();
    }
    // The row of the whole table whose field holds the key, selected or not;
    // an empty reference when there is none.
    xref<CDBRow> GetDbRow(int keyField, const void* key) const
    {
        if (!m_table || !key)
            return xref<CDBRow>();
        xref<CDBRowInterface> row = m_table->GetDbRow(keyField, key);
        return row ? xref<CDBRow>(new CDBRow(row.get())) : xref<CDBRow>();
    }
    bool KeepRange(int start, int count) { return m_table && m_table->KeepRange(start, count); }
    bool SetRange(int start, int count) { return KeepRange(start, count); }

    int GetFieldCount() const { return m_table ? m_table->GetFieldCount() : 0; }
    uint8_t GetFieldType(int index) const { return m_table ? m_table->GetFieldType(index) : 0; }
    int GetFieldIndex(const char* name) const { return m_table && name ? m_table->GetFieldIndex(name) : -1; }
    const char* GetDbName() const { return m_table ? m_table->GetDbName() : nullptr; }
    const char* GetTableName() const { return m_table ? m_table->GetTableName() : nullptr; }
    // The name the view is registered under; null when it has none.
    const char* GetTableText() const
    {
        const char* name = m_table ? m_table->GetRegName() : nullptr;
        return name && *name ? name : nullptr;
    }
    uint32_t GetMyhascode() const { return m_table ? m_table->GetMyhascode() : 0; }

    // The view does not test or count listeners: a listener added twice
    // hears every notice twice; DelEvent removes one registration.
    void AddEvent(iCDBEvent* event, const char* = nullptr, int = 0)
    {
        if (event && m_table)
            m_table->AddEvent(event->GetCallback());
    }
    void DelEvent(iCDBEvent* event)
    {
        if (event && m_table)
            m_table->DelEvent(event->GetCallback());
    }

private:
    xref<CDBTableInterface> m_table;
};

// A counted wrapper over a row's relation table. All handles on one row
// share one relation table, and so its current selection.
class CRelateTable : public xobject
{
public:
    explicit CRelateTable(CDBRelateTableInterface* relate) : m_relate(relate) {}

    CDBRelateTableInterface* GetRelateInterface() const { return m_relate.get(); }

    // Makes the named relation current; false for a name the row's database
    // does not define.
    bool SelectRelate(const char* name) { return m_relate && name && m_relate->SelectRelate(name); }
    int GetRowCount() const { return m_relate ? m_relate->GetRowCount() : 0; }
    xref<CDBRow> GetDbRow(int index) const
    {
        if (!m_relate)
            return xref<CDBRow>();
        xref<CDBRowInterface> row = m_relate->GetDbRow(index);
        return row ? xref<CDBRow>(new CDBRow(row.get())) : xref<CDBRow>();
    }
    // Empties rows, then appends the current set's rows; answers the count.
    int GetRelatedRows(std::vector<xref<CDBRow>>& rows) const
    {
        rows.clear();
        int count = GetRowCount();
        for (int i = 0; i < count; ++i)
            rows.push_back(GetDbRow(i));
        return int(rows.size());
    }
    int CollectRows(std::vector<xref<CDBRow>>& rows) const { return GetRelatedRows(rows); }
    // As GetRelatedRows, for a list filled again and again (a state's input
    // rows on every entry): a wrapper of the list that nobody else holds is
    // bound to the new row in place instead of being freed and made anew.
    // Rows the caller shares (a copy of the list being walked) stay as they
    // were: their places get new wrappers.
    int RefillRows(std::vector<xref<CDBRow>>& rows) const
    {
        const int count = GetRowCount();
        if (rows.size() > size_t(count))
            rows.resize(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            CDBRow* kept = size_t(i) < rows.size() ? rows[size_t(i)].get() : nullptr;
            if (kept && kept->getref() == 1)
            {
                // The handle too, when the wrapper is its only holder.
                CDBRowInterface* handle = kept->GetRowInterface();
                if (handle && handle->getref() == 1 && m_relate->BindDbRow(i, handle))
                    continue;
            }
            xref<CDBRowInterface> row = m_relate->GetDbRow(i);
            if (size_t(i) == rows.size())
                rows.push_back(row ? xref<CDBRow>(new CDBRow(row.get())) : xref<CDBRow>());
            else if (!row)
                rows[size_t(i)] = xref<CDBRow>();
            else if (kept && kept->getref() == 1)
                kept->Rebind(row.get());
            else
                rows[size_t(i)] = xref<CDBRow>(new CDBRow(row.get()));
        }
        return count;
    }
    // The row the relation table belongs to.
    xref<CDBRow> GetOriDBRow() const
    {
        if (!m_relate)
            return xref<CDBRow>();
        xref<CDBRowInterface> row = m_relate->GetOriDBRow();
        return row ? xref<CDBRow>(new CDBRow(row.get())) : xref<CDBRow>();
    }
    xref<CDBRow> GetOriRow() const { return GetOriDBRow(); }
    const char* GetDbName() const { return m_relate ? m_relate->GetDbName() : nullptr; }
    const char* GetTableName() const { return m_relate ? m_relate->GetTableName() : nullptr; }

private:
    xref<CDBRelateTableInterface> m_relate;
};

inline xref<CRelateTable> CDBRow::GetRelateTable() const
{
    CDBRelateTableInterface* relate = IsValid() ? m_row->GetRelateTable() : nullptr;
    return relate ? xref<CRelateTable>(new CRelateTable(relate)) : xref<CRelateTable>();
}

inline xref<CRelateTable> CDBRow::GetRelateTable(const char* relation) const
{
    xref<CRelateTable> relate = GetRelateTable();
    if (relate && !relate->SelectRelate(relation))
        return xref<CRelateTable>();
    return relate;
}

inline void CDBEvent::DispatchCallback()
{
    ixcallback* callback = GetCallback();
    int16_t kind = callback->getId();
    const xvar* value = callback->getValue();
    int64_t wide = 0;
    if (value->isString())
        wide = std::strtoll(value->getString(), nullptr, 10);
    else if (value->isDouble())
        wide = int64_t(value->getDouble());
    else if (value->isInt())
        wide = value->getInt64();
    int32_t number = int32_t(uint32_t(uint64_t(wide)));
    ixobject* first = callback->getObject(0);
    ixobject* second = callback->getObject(1);
    // The wrappers hold their own references; the callback lets go of its
    // objects now, so that a later notice without a row does not find this
    // one's row, and a listener does not keep its view alive.
    xref<CDBTable> table;
    xref<CDBRow> row;
    if (kind == 1 && first)
    {
        table = new CDBTable(static_cast<CDBTableInterface*>(first));
        if (second)
            row = new CDBRow(static_cast<CDBRowInterface*>(second));
    }
    else if (kind == 0 && first)
        row = new CDBRow(static_cast<CDBRowInterface*>(first));
    callback->setObject(0, nullptr);
    callback->setObject(1, nullptr);
    if (kind == 1 && table)
        OnTableDataChang(table, row, number);
    else if (kind == 0 && row)
        OnFieldDataChang(row, number);
}

// Hands one row buffer to the database set.
inline void SetRowByDataBuf(const char* buf, int32_t length)
{
    if (buf && length > 0)
        GetDBSetInterface()->SetRowByDataBuf(buf, length, nullptr, 0);
}

// Hands a block of row buffers (count, sizes, buffers) to the database set.
inline void SetRowsByDataBuf(const char* block, int32_t length)
{
    if (block && length > 0)
        GetDBSetInterface()->SetRowsByDataBuf(block, length);
}
} // namespace TBDATA
