#pragma once
// The storage of one in-memory table: its definition, its rows, the maps that
// find a row by its key column, the secondary indexes, the listeners of single
// rows and the table objects bound to it.
//
// Invariants the driver keeps after every operation:
// - every non-empty row slot holds a row whose key stands in exactly one key
//   map (the one of the key column's type), mapped to that slot; no key twice;
// - the number of rows is m_DbRowVector.size() - m_EmptyDbRowVector.size(),
//   and every built index set (one holding entries) has that many entries;
// - a slot number listed in m_EmptyDbRowVector names an empty slot; slots are
//   never removed, only emptied and reused, so a row keeps its slot for life;
// - the definition is loaded before any row exists and never changes.
//
// A row is a DbMemMgr of the definition's row size. Rows of a loaded rows
// block are views onto that block; the view of such a row is made the first
// time the row is handed out and kept in its slot from then on, so one row
// always has one buffer object (row identity, reference counts and the
// relation slot depend on it) while a loaded table that nobody reads costs no
// view object per row. The secondary indexes name rows by slot, so building
// one makes no view either.
//
// Everything runs on the database thread; nothing here locks.
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataset.h"
#include "dbindexset.h"
#include "memmanage.h"
#include "xobject.h"

class ixcallback;
class CDBRowInterface;
class DbTableDriver;

// What the driver needs of a table object bound to it: whether it follows
// row changes, and the call that tells it of one (kind 1 after a field write,
// -1 after a whole-row update).
class DbAttachedTable
{
public:
    virtual bool IsLive() = 0;
    virtual void OnRowChanged(CDBRowInterface* row, int kind) = 0;

protected:
    ~DbAttachedTable() = default;
};

// The text key of the selects and text indexes: h = h * 5 + c over the bytes
// up to the NUL, c signed, 32-bit wrapping. Null or empty gives 0.
uint32_t HashText(const char* text);

// A hash map from an integer key to a row slot: open addressing with linear
// probing, 8 or 16 bytes an entry. A loaded table keeps one entry per row,
// so the map is kept compact rather than node-based.
template <class K> class DbKeyMap
{
public:
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

    bool empty() const { return m_Count == 0; }
    size_t size() const { return m_Count; }
    // The slot of key, kNoSlot when absent.
    uint32_t find(K key) const;
    // False, with the map unchanged, when key is present.
    bool insert(K key, uint32_t slot);
    bool erase(K key);
    // Asks the caches for the place where a search for key starts.
    void prefetch(K key) const
    {
        if (!m_Entries.empty())
            __builtin_prefetch(&m_Entries[home(key)]);
    }
    // Room for count keys without growing.
    void reserve(size_t count);
    void clear();
    // Bytes the map holds (for the memory report).
    size_t bytes() const { return m_Entries.capacity() * sizeof(Entry); }

private:
    struct Entry
    {
        K key;
        uint32_t slot; // kNoSlot: vacant
    };
    size_t home(K key) const;
    void grow(size_t capacity);

    std::vector<Entry> m_Entries; // size a power of two, or 0
    size_t m_Count = 0;
};

// The row slots. A slot is empty, holds a row buffer (one counted reference),
// or names a row of the rows block whose view has not been made yet. Reading
// a slot with [] makes that view and keeps it in the slot.
class DbRowSlots
{
public:
    DbRowSlots() = default;
    ~DbRowSlots() { clear(); }
    DbRowSlots(const DbRowSlots&) = delete;
    DbRowSlots& operator=(const DbRowSlots&) = delete;

    size_t size() const { return m_Slots.size(); }
    // The row of slot i, null for an empty slot or one past the end. Adds
    // no reference.
    DbMemMgr* operator[](size_t i);
    bool IsEmpty(size_t i) const { return m_Slots[i] == 0; }
    // The row's first byte without making its view; null for an empty slot.
    char* RowBytes(size_t i) const;
    // Whether slot i holds exactly this buffer (a slot whose view was not
    // made yet holds no buffer that anybody else could have).
    bool Holds(size_t i, const DbMemMgr* row) const { return m_Slots[i] == reinterpret_cast<uintptr_t>(row); }

    // Calls visit(slot, bytes) for every slot holding a row, in slot order,
    // without making views (bytes is null for a row without bytes).
    template <class Visit> void ForEachRow(Visit visit) const;
    // Asks the caches for what reading the row of slot i needs, a step at a
    // time: 0 the slot, 1 the row's buffer object, 2 its record, 3 the value
    // blocks its record refers to (of a table keeping value addresses). Each
    // step reads only what the one before brought in; nothing changes.
    void Prefetch(size_t i, int step, const DatasetDataDef& def, uint8_t useType) const;

    // The block that loaded rows view, with its row size.
    void SetBlock(DbMemMgr* block, uint32_t rowSize);
    // Stores row (taking a reference) into slot i, or a new slot at the end
    // when i == size().
    void Put(size_t i, DbMemMgr* row);
    // Appends a slot naming row n of the block.
    void PushLoaded(uint32_t n);
    // Empties slot i, releasing its row.
    void Empty(size_t i);
    void reserve(size_t count) { m_Slots.reserve(count); }
    void clear();
    size_t bytes() const { return m_Slots.capacity() * sizeof(uintptr_t); }

private:
    // 0: empty; low bit 1: (row number << 1) | 1 of an unmade view;
    // otherwise the address of a row buffer holding one reference.
    std::vector<uintptr_t> m_Slots;
    xref<DbMemMgr> m_Block;
    uint32_t m_RowSize = 0;
};

template <class Visit> void DbRowSlots::ForEachRow(Visit visit) const
{
    char* base = m_Block ? m_Block->GetBuf() : nullptr;
    for (size_t i = 0; i < m_Slots.size(); ++i)
    {
        uintptr_t v = m_Slots[i];
        if (v == 0)
            continue;
        if (v & 1)
            visit(uint32_t(i), base ? base + size_t(v >> 1) * m_RowSize : nullptr);
        else
            visit(uint32_t(i), reinterpret_cast<DbMemMgr*>(v)->GetBuf());
    }
}

// The database set's table list: a driver pointer per table number, null
// for a table that is not loaded. Process-wide, made on first use; a driver
// empties its own place when it is destroyed.
std::vector<DbTableDriver*>& DbTableDriverList();

class DbTableDriver : public xobject
{
public:
    // Makes a new row for a key value (create function of a storage type).
    using CreateFun = DbMemMgr* (*)(xref<DbMemMgr>& out, DbTableDriver* driver, const void* key);
    // Ends a row accessor that the driver handed out.
    using ReleaseFun = void (*)(DbTableDriver* driver, DatasetDataOper* oper);
    // A test build's check, run after every change of the rows or indexes.
    using ChangeHook = void (*)(DbTableDriver* driver);
    static ChangeHook s_AfterChange;

    DbTableDriver(const char* dbName, uint32_t tableNo, uint16_t keyColumn, uint8_t useType,
                  const char* tableName);
    ~DbTableDriver() override;
    DbTableDriver(const DbTableDriver&) = delete;
    DbTableDriver& operator=(const DbTableDriver&) = delete;

    // Loads the definition and the rows (views onto rows, at row size each;
    // a later row with a key already present is dropped). Refused, reported,
    // with the driver left empty: no definition, an image that does not
    // load, a storage type other than 0, 1, 4 and 5, a key column that is
    // not a field (or an integer key narrower than its type), a rows block
    // with a row size of 0, a type 4 row handle table that cannot be had. The arguments are
    // held for the call, so unreferenced buffers are freed when dropped.
    bool InitTable(DbMemMgr* defImage, DbMemMgr* rows, DbMemMgr* varData);

    // The row whose column holds the value: a 32-bit integer for type 3, a
    // 64-bit one for 20 and 131, a NUL-terminated text for the texts; other
    // columns as FindData takes them. With create on the key column a
    // missing row is made (null when the table has no create function).
    xref<DbMemMgr> GetDataFromMap(int column, const void* key, bool create);
    // GetDataFromMap, then a new accessor bound to the row; the caller ends
    // it with m_pReleaseFun.
    DatasetDataOper* GetRowDataOper(int column, const void* key, bool create);
    // Maps a row under its key, gives it a slot and indexes it. The loaded
    // form reads the key from the row at keyOffset (a text key through the
    // key column) and drops a row whose key is present or whose bytes are
    // fewer than a row's (false). The new-row form first writes key into the
    // row; false when the key column cannot hold it. The row is held for the
    // call, so a dropped row nobody references goes at once.
    static bool AddDataToMap(uint16_t keyOffset, DbTableDriver* driver, DbMemMgr* row, uint8_t keyType);
    static bool AddDataToMap(uint16_t keyOffset, uint8_t keyType, DbTableDriver* driver, DbMemMgr* row,
                             const void* key);
    // Adds a row built elsewhere; a row whose key is present is dropped.
    void AddDbRowData(DbMemMgr* row, uint8_t keyType, uint16_t keyOffset);
    // Removes row from the table when exactly expectedRefs references hold
    // it and the key maps to this very row.
    static void DeleteRowDataOper_Normal(const void* key, DbMemMgr* row, DbTableDriver* driver,
                                         int expectedRefs);
    static void ReleaseRowDataOper_Normal(DbTableDriver* driver, DatasetDataOper* oper);
    // What ReleaseRowDataOper_Normal does before it frees the accessor: the
    // accessor's row leaves the table when nothing but its slot and the
    // accessor holds it.
    static void LeaveIfUnheld(DbTableDriver* driver, DatasetDataOper* oper);
    static void ReleaseRowDataOper_Buf(DbTableDriver* driver, DatasetDataOper* oper);
    static DbMemMgr* CreateDbRowData_Mem(xref<DbMemMgr>& out, DbTableDriver* driver, const void* key);
    // Release hook of rows in plain memory: frees their value blocks.
    static void DbRowDataDelete_Mem(void* context, DbMemMgr* row);
    xref<DbMemMgr> GetVarDataBuf() { return m_VarDataBuf; }

    // Storage type 4 (dbsharemem.cpp): rows and their values in shared
    // blocks, their share ids listed in the named row handle table.
    static DbMemMgr* CreateDbRowData_ShareMem(xref<DbMemMgr>& out, DbTableDriver* driver, const void* key);
    // Appends a share id to the row handle table, growing it by 64 entries.
    static void SetDbRowShareMemHand(DbTableDriver* driver, uint64_t id);
    // Release hook of a shared row: frees its value blocks and takes its id
    // out of the row handle table.
    static void DbRowDataDelete_ShareMem(void* context, DbMemMgr* row);
    // Opens the row handle table and takes back the rows it lists; rows
    // whose blocks do not hold what a row needs are dropped and reported.
    // False when the table cannot be had.
    static bool RecoveryDbRow(DbTableDriver* driver);

    // Secondary indexes. The set of a field or composite index, built from
    // all rows when empty; null for a number out of range.
    DbIndexSet* _GetIndexDbRowArray(int field);
    DbIndexSet* GetIndexDbRowArray(int field) { return _GetIndexDbRowArray(field); }
    DbIndexSet* _GetIndexesArray(int index);
    // The rows whose column holds exactly length bytes equal to value, in
    // slot order, through the column's index (built when it is not). False,
    // with rows empty, when the column has no index keys or a candidate's
    // slot cannot be had; the caller then walks the rows itself.
    bool RowsHolding(int column, const char* value, uint16_t length, std::vector<DbMemMgr*>& rows);
    // The entries under the key of value (forms: a 32-bit integer for types
    // 2 and 3, one byte for 11 and 17, a 64-bit integer for 20 and 131, a
    // text for the texts). range is left as the caller set it for a type
    // without keys.
    static void FindData(uint8_t type, const void* value, DbIndexSet* set, DbIndexRange& range);
    // Around a row's entry, exit or field change: Del before, Add after.
    static void AddIndexDbRow(DbTableDriver* driver, DbMemMgr* row);
    static void DelIndexDbRow(DbTableDriver* driver, DbMemMgr* row);
    static void AddIndexesArray(DbTableDriver* driver, DbMemMgr* row);
    static void DelIndexesArray(DbTableDriver* driver, DbMemMgr* row);

    // Listeners of single rows, not counted.
    void AddDbRowEvent(ixcallback* callback, DbMemMgr* row);
    void DelDbRowEvent(ixcallback* callback, DbMemMgr* row);
    // Runs each listener of row with code 0, the field number as value and
    // rowObject as object 0. Listeners may add or remove listeners meanwhile.
    void CallDbRowEvent(DbMemMgr* row, ixobject* rowObject, int field);

    // Table objects bound to the driver, not counted.
    void AddDbTable(DbAttachedTable* table);
    void DelDbTable(DbAttachedTable* table);
    void NotifyDbTable(CDBRowInterface* row, int kind);

    // The idle unload of a storage type 1 table; now in milliseconds.
    void Update(int64_t now);
    // Folds every field of every row, in slot order, into *acc.
    uint32_t GetTableHascode(uint32_t* acc);
    // One text row per row: reference count, running number, field texts.
    bool ShowDbRows(std::vector<std::vector<std::string>>& out);

    // Prefetch (DbRowSlots) for the row whose key column holds key (an
    // integer key; other keys are passed over), after a step -1 that asks
    // for the place of the key in its map.
    void PrefetchRow(const void* key, int step) const;

    // A field of raw row bytes, as a row accessor of the table reads it:
    // null, length 0, for null bytes, a field out of range or a value that
    // cannot be read.
    char* FieldOfBytes(char* rowBytes, int field, uint16_t& length);

    // Rows in the table.
    size_t GetRowCount() const { return m_DbRowVector.size() - m_EmptyDbRowVector.size(); }
    // Whether every built index set holds one entry per row (test checks).
    bool IndexesMatchRows() const;

    DatasetDataDef m_DataDef;
    xref<DbMemMgr> m_RowsBuf;
    xref<DbMemMgr> m_VarDataBuf;
    std::deque<uint32_t> m_EmptyDbRowVector; // in the order slots were freed
    DbKeyMap<int32_t> m_int_DWORD_map;
    DbKeyMap<int64_t> m_int64_DWORD_map;
    std::unordered_map<std::string, uint32_t> m_string_DWORD_map;
    DbRowSlots m_DbRowVector;
    std::vector<DbIndexSet*> m_IndexDbRowArray; // per field, made on first use
    std::vector<DbIndexSet*> m_IndexesArray;    // per composite index, made on first use
    uint32_t m_TableNo;
    uint32_t m_KeyColumn;
    uint8_t m_DbUseType;
    std::unordered_map<DbMemMgr*, std::vector<ixcallback*>> m_RowEventMap;
    void* m_pShareRowTable = nullptr; // shared row handles of a type 4 table
    std::string m_ShareRowName;       // its name, as it was opened
    // Where each id of this process's rows stands in the row handle table, so
    // removing a row does not search the table.
    std::unordered_map<uint64_t, uint32_t> m_ShareRowPlace;
    CreateFun m_pCreateFun = nullptr;
    ReleaseFun m_pReleaseFun = nullptr;
    std::string m_DbName;
    std::string m_TableName;
    std::vector<DbAttachedTable*> m_DbTables;
    int64_t m_IdleSince = -1;
    // A type 4 table the set loaded: the set holds one reference until the
    // update pass finds nobody else holding it.
    bool m_HeldBySet = false;

private:
    enum class KeyKind
    {
        None,
        Int32,
        Int64,
        Text
    };
    static KeyKind keyKindOf(int adoType);
    KeyKind keyKind() const;
    FieldDef* keyField() const;
    // A slot for a row entering the table: the first freed, else a new one.
    uint32_t takeSlot(DbMemMgr* row);
    bool addLoaded(DbMemMgr* row, uint16_t keyOffset, uint8_t keyType);
    bool addNew(DbMemMgr* row, uint16_t keyOffset, uint8_t keyType, const void* key);
    // The slot that key maps to, kNoSlot when absent.
    uint32_t findSlot(const void* key) const;
    // Slot of sets, one per place (made on first use, each set allocated
    // under func). Every set is emptied, with a trace under name, when the
    // asked one holds other than one entry per row, so the caller rebuilds it.
    DbIndexSet* indexSetOf(std::vector<DbIndexSet*>& sets, size_t places, size_t slot, const char* func,
                           const char* name);
    // Fills an empty index set with every row under keyOf(row bytes), in
    // slot order; narrowBase, when given, is a key no key is below and
    // none is 2^32 or more above.
    template <class KeyOf> void fillIndexSet(DbIndexSet& set, KeyOf keyOf, const int64_t* narrowBase);
    // The column and composite entries of a row in its slot, entered or
    // taken out of every built set.
    void addIndexEntries(DbMemMgr* row, uint32_t slot);
    void delIndexEntries(DbMemMgr* row, uint32_t slot);
    void addCompositeEntries(char* bytes, uint32_t slot, const char* func);
    void delCompositeEntries(char* bytes, uint32_t slot, const char* func);
    bool anyIndexBuilt() const;
    // A row that just took slot: into every built set, then the change check.
    void indexNewRow(DbMemMgr* row, uint32_t slot);
    // The slot of a row of the table: found through its place in the rows
    // block or its key, else by a search of the slots; kNoSlot for a row
    // that is not in the table.
    uint32_t slotOfRow(DbMemMgr* row);
    // The column key of a row; false for a type without keys.
    bool columnKey(DbMemMgr* row, int field, int64_t& key);
    // The composite key of a row; each place of a type without bytes is
    // reported with func's message.
    int64_t compositeKey(char* bytes, const IndexDef& index, const char* func);
    void afterChange()
    {
        if (s_AfterChange)
            s_AfterChange(this);
    }

    // Reads keys of rows whose views are not made (storage type's read
    // function over the variable-data buffer).
    DatasetDataOper m_KeyReader;
};
