// Row storage and secondary indexes of one table (dbtabledriver.h).
#include "dbtabledriver.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dbconvert.h"
#include "dberrorbox.h"
#include "dbhash.h"
#include "ixcallback.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "qfxtrace.h"
#include "xassert.h"
#include "xvar.h"

namespace
{
// h = h * 5 + c over the n bytes, c signed, 32-bit wrapping; four bytes a
// step as h * 5^4 + c0 * 5^3 + c1 * 5^2 + c2 * 5 + c3, so the steps do not
// wait on each other byte by byte.
uint32_t hashRun(const char* text, size_t n)
{
    // Bytes are folded from the left. For "abcd" the four-byte step gives 97 * 125 + 98 * 25 + 99
    // * 5 + 100 = 15170, and byte by byte the value runs 97, 583, 3014, 15170. Both loops must
    // keep giving the same number, because the second one finishes what the first leaves over.
    uint32_t h = 0;
    size_t i = 0;
    // The cast through int8_t fixes the sign whatever the platform's char is: byte 0xFF enters as
    // 0xFFFFFFFF, which takes one away instead of adding 255.
    auto c = [&](size_t at) { return uint32_t(int32_t(int8_t(text[at]))); };
    for (; i + 4 <= n; i += 4)
        h = h * 625u + c(i) * 125u + c(i + 1) * 25u + c(i + 2) * 5u + c(i + 3);
    for (; i < n; ++i)
        h = h * 5u + c(i);
    return h;
}
} // namespace

// A null text hashes to 0 just as an empty one does, so FindData with a null text value searches
// under the key of empty texts.
uint32_t HashText(const char* text)
{
    return text ? hashRun(text, std::strlen(text)) : 0;
}

namespace
{
// HashText of at most length bytes: a stored value need not end in a NUL.
uint32_t hashBytes(const char* text, uint16_t length)
{
    // The cut at the NUL or the length makes a stored text hash like the terminated text a caller
    // searches with. FindData relies on this: it hashes its value with HashText and looks among
    // keys made here.
    return text ? hashRun(text, strnlen(text, length)) : 0;
}

// A stored text as a string, cut at its NUL or its length.
std::string storedText(const char* data, uint16_t length)
{
    if (!data)
        return std::string();
    return std::string(data, strnlen(data, length));
}

// An integer of a stored field, read from at most length bytes.
template <class T> T loadValue(const char* data, uint16_t length)
{
    // Starts as zero, so null data reads as 0 and a value shorter than the type gets zeros in its
    // remaining bytes. Nothing is sign-extended: two bytes FF FF read as int32_t give 65535 on a
    // little-endian machine, not -1.
    T value{};
    if (data)
    {
        if (length >= sizeof value)
            std::memcpy(&value, data, sizeof value);
        else
            std::memcpy(&value, data, length);
    }
    return value;
}

// Reads a whole T from memory that need not be aligned. There is no length and no null check here:
// the caller must pass at least sizeof(T) readable bytes.
template <class T> T loadGiven(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The column key of a stored value (dbtabledriver.h); false for a type
// without keys.
bool keyOfStored(int type, const char* data, uint16_t length, int64_t& key)
{
    // The keys made here must agree with the ones FindData makes from a search value. A BOOLEAN is
    // 1 for the stored pattern 0xFFFF alone and 0 for everything else. A text is its 32-bit hash
    // widened without sign, so different texts can share a key and the order of keys is not the
    // order of texts. For a type without keys, key is left untouched.
    switch (type)
    {
    case DBTYPE_SMALLINT:
        key = loadValue<int16_t>(data, length);
        return true;
    case DBTYPE_INTEGER:
        key = loadValue<int32_t>(data, length);
        return true;
    case DBTYPE_BOOLEAN:
        key = loadValue<uint16_t>(data, length) == 0xFFFF ? 1 : 0;
        return true;
    case DBTYPE_UNSIGNEDTINYINT:
        key = loadValue<uint8_t>(data, length);
        return true;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        key = loadValue<int64_t>(data, length);
        return true;
    default:
        if (DbIsTextType(type))
        {
            key = int64_t(hashBytes(data, length));
            return true;
        }
        return false;
    }
}

// The set is constructed in memory from ixmalloc, so plain delete must not be used on it;
// deleteIndexSets is the counterpart. A failed allocation throws instead of returning null, so
// callers use the result unchecked.
DbIndexSet* newIndexSet(const char* func)
{
    void* mem = ixmalloc::getInstance()->allocate(sizeof(DbIndexSet), 0, __FILE__, __LINE__, func);
    if (!mem)
        throw std::bad_alloc();
    return new (mem) DbIndexSet;
}

// Undoes newIndexSet: the destructor runs by hand first, then the memory goes back to ixmalloc.
// Clearing the list afterwards keeps a second call from meeting the same pointers.
void deleteIndexSets(std::vector<DbIndexSet*>& sets)
{
    for (DbIndexSet* set : sets)
    {
        set->~DbIndexSet();
        ixmalloc::getInstance()->free(set, __FILE__, __LINE__, "DbTableDriver::~DbTableDriver");
    }
    sets.clear();
}

// The counterpart of the placement new in GetRowDataOper. The destructor must run before the
// memory is returned, since that is where the accessor lets go of its row.
void destroyOper(DatasetDataOper* oper, const char* func)
{
    oper->~DatasetDataOper();
    ixmalloc::getInstance()->free(oper, __FILE__, __LINE__, func);
}

// Console lines of the driver, formatted with the runtime's printf forms.
void consoleLine(const std::string& text)
{
    _qfxTraceStdout(text.data(), text.size());
}

} // namespace

// Key maps.

template <class K> size_t DbKeyMap<K>::home(K key) const
{
    // Fibonacci hashing: the high bits of the product, as many as the
    // capacity needs.
    uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull;
    // The capacity is a power of two, so its trailing zero count is the number of index bits: 16
    // entries give 4 bits, and h >> 60 falls in 0 to 15. The test for zero bits avoids a shift by
    // 64, which is undefined.
    int bits = std::countr_zero(m_Entries.size());
    return bits ? size_t(h >> (64 - bits)) : 0;
}

// Linear probing from the home place, wrapping with the mask. A vacancy is marked by the slot and
// not by the key, so 0 is an ordinary key. The loop has no other end than a match or a vacancy,
// hence the fill limit kept by insert.
template <class K> uint32_t DbKeyMap<K>::find(K key) const
{
    if (m_Entries.empty())
        return kNoSlot;
    size_t mask = m_Entries.size() - 1;
    for (size_t i = home(key);; i = (i + 1) & mask)
    {
        const Entry& e = m_Entries[i];
        if (e.slot == kNoSlot)
            return kNoSlot;
        if (e.key == key)
            return e.slot;
    }
}

// The first slot entered under a key wins; a second insert of the key returns false and changes no
// entry. With 16 entries the 12th key still fits (48 is not above 48), and the 13th (52 above 48)
// doubles the map first. An empty map starts at 16. Growth is decided before the duplicate is
// noticed, so a refused insert may still enlarge the map.
template <class K> bool DbKeyMap<K>::insert(K key, uint32_t slot)
{
    // At most three quarters full, so every probe ends at a vacancy.
    if ((m_Count + 1) * 4 > m_Entries.size() * 3)
        grow(std::max<size_t>(16, m_Entries.size() * 2));
    size_t mask = m_Entries.size() - 1;
    for (size_t i = home(key);; i = (i + 1) & mask)
    {
        Entry& e = m_Entries[i];
        if (e.slot == kNoSlot)
        {
            e.key = key;
            e.slot = slot;
            ++m_Count;
            return true;
        }
        if (e.key == key)
            return false;
    }
}

// No tombstones are left: after the key is found, its place becomes a hole, and the hole is moved
// along the probe run until a vacancy ends it. Only the final position of the hole is marked
// vacant.
template <class K> bool DbKeyMap<K>::erase(K key)
{
    if (m_Entries.empty())
        return false;
    size_t mask = m_Entries.size() - 1;
    size_t i = home(key);
    for (;; i = (i + 1) & mask)
    {
        if (m_Entries[i].slot == kNoSlot)
            return false;
        if (m_Entries[i].key == key)
            break;
    }
    // Backward shift: entries after the hole that may move into it do, so a
    // probe never stops early at a vacancy.
    for (size_t j = (i + 1) & mask;; j = (j + 1) & mask)
    {
        if (m_Entries[j].slot == kNoSlot)
            break;
        size_t k = home(m_Entries[j].key);
        // True when the home k lies after the hole i and up to j, going round the end; such an
        // entry is still reachable and stays. With 16 places, hole 14 and j = 1, an entry with
        // home 15 stays, while one with home 14 moves into the hole.
        bool between = i <= j ? (i < k && k <= j) : (i < k || k <= j);
        if (!between)
        {
            m_Entries[i] = m_Entries[j];
            i = j;
        }
    }
    m_Entries[i].slot = kNoSlot;
    --m_Count;
    return true;
}

// Picks the smallest power of two, from 16 up, that holds count keys within the three-quarter
// limit: for 100 keys 128 is too small (400 is above 384), so 256 is taken. A map that is already
// large enough is left alone, so this never shrinks one.
template <class K> void DbKeyMap<K>::reserve(size_t count)
{
    size_t capacity = 16;
    while (count * 4 > capacity * 3)
        capacity *= 2;
    if (capacity > m_Entries.size())
        grow(capacity);
}

// The capacity must be a power of two, as home and the masks assume. Entries are entered afresh
// because their home places depend on the capacity, and m_Count restarts at 0 because insert
// counts each one again. The new capacity must hold the old entries within the fill limit, or
// insert would call back into here.
template <class K> void DbKeyMap<K>::grow(size_t capacity)
{
    std::vector<Entry> old;
    old.swap(m_Entries);
    m_Entries.assign(capacity, Entry{K{}, kNoSlot});
    m_Entries.shrink_to_fit();
    m_Count = 0;
    for (const Entry& e : old)
        if (e.slot != kNoSlot)
            insert(e.key, e.slot);
}

template <class K> void DbKeyMap<K>::clear()
{
    // Swapping with an empty vector gives the memory back, which a plain clear of the vector would
    // not do.
    std::vector<Entry>().swap(m_Entries);
    m_Count = 0;
}

// The member templates are defined in this source file, so other sources can link only against the
// key types instantiated here. A further key type needs its own line.
template class DbKeyMap<int32_t>;
template class DbKeyMap<int64_t>;

// Row slots.

DbMemMgr* DbRowSlots::operator[](size_t i)
{
    // A slot word has three forms: 0 is empty, an odd word is a loaded row's number shifted left
    // with the low bit set, and an even word is a pointer to a row's buffer object. Row 5 of the
    // block is stored as 11. The returned pointer is borrowed from the slot; a caller that keeps
    // it must take its own reference.
    if (i >= m_Slots.size())
        return nullptr;
    uintptr_t v = m_Slots[i];
    if (v == 0)
        return nullptr;
    if (v & 1)
    {
        // The row's view, made once and kept: the row has one buffer object.
        uint32_t n = uint32_t(v >> 1);
        auto* view = new DbMemMgr(m_Block);
        view->offset = n * m_RowSize;
        view->length = m_RowSize;
        // This reference belongs to the slot and is what Empty releases later. The word changes
        // from row number to pointer below, so the next call returns the same object.
        view->AddRef();
        m_Slots[i] = reinterpret_cast<uintptr_t>(view);
        return view;
    }
    return reinterpret_cast<DbMemMgr*>(v);
}

// Reads a row without making its view, which keeps a walk over the whole table from creating an
// object per row. Unlike operator[] it does not check the range: i must be below the number of
// slots. An empty slot gives null.
char* DbRowSlots::RowBytes(size_t i) const
{
    uintptr_t v = m_Slots[i];
    if (v == 0)
        return nullptr;
    if (v & 1)
    {
        char* base = m_Block ? m_Block->GetBuf() : nullptr;
        return base ? base + size_t(v >> 1) * m_RowSize : nullptr;
    }
    return reinterpret_cast<DbMemMgr*>(v)->GetBuf();
}

// Each step touches what the step before it asked for: 0 the slot word, 1 the row object, 2 the
// record, and higher steps the values kept outside the record. A caller runs the steps at growing
// distances ahead of its reads. Nothing is changed, and no view is made for a loaded row.
void DbRowSlots::Prefetch(size_t i, int step, const DatasetDataDef& def, uint8_t useType) const
{
    if (i >= m_Slots.size())
        return;
    if (step == 0)
    {
        __builtin_prefetch(&m_Slots[i]);
        return;
    }
    const uintptr_t v = m_Slots[i];
    if (v == 0)
        return;
    const char* record = nullptr;
    if (v & 1)
    {
        // Rows of the block have no buffer object; their records lie at
        // their place in the block.
        if (step == 1)
            return;
        char* base = m_Block ? m_Block->GetBuf() : nullptr;
        record = base ? base + size_t(v >> 1) * m_RowSize : nullptr;
    }
    else
    {
        auto* row = reinterpret_cast<DbMemMgr*>(v);
        if (step == 1)
        {
            __builtin_prefetch(row);
            return;
        }
        record = row->GetBuf();
    }
    if (!record)
        return;
    if (step == 2)
    {
        __builtin_prefetch(record);
        return;
    }
    // Only these two storage types are taken to keep an address in the 8-byte place of a field
    // that is not inline. For the others the walk stops at the record.
    if (def.allInline || (useType != DBUSETYPE_NORMAL && useType != DBUSETYPE_SPECIAL))
        return;
    for (const FieldDef* field : def.fields)
        if (field && !field->isInline)
        {
            uint64_t slot;
            std::memcpy(&slot, record + field->offset, sizeof slot);
            if (slot)
                __builtin_prefetch(reinterpret_cast<const void*>(uintptr_t(slot)));
        }
}

// Must be set before slots filled by PushLoaded are read, since their words hold just a row
// number; the address comes from this block and this row size.
void DbRowSlots::SetBlock(DbMemMgr* block, uint32_t rowSize)
{
    m_Block = block;
    m_RowSize = rowSize;
}

// The new reference is taken before the slot is emptied, so putting a row back into the slot that
// already holds it cannot drop its last reference in between. The index must be an existing slot
// or exactly one past the last.
void DbRowSlots::Put(size_t i, DbMemMgr* row)
{
    row->AddRef();
    if (i == m_Slots.size())
    {
        m_Slots.push_back(reinterpret_cast<uintptr_t>(row));
        return;
    }
    Empty(i);
    m_Slots[i] = reinterpret_cast<uintptr_t>(row);
}

// Stores the row number with the low bit as its mark: row 5 becomes 11. No object is made and no
// reference is counted until operator[] is asked for the row.
void DbRowSlots::PushLoaded(uint32_t n)
{
    m_Slots.push_back(uintptr_t(n) << 1 | 1);
}

// The word is zeroed before the release, because the release can run the row's hook and the slot
// must already read as empty by then. A word with the low bit set owns no reference and is simply
// dropped.
void DbRowSlots::Empty(size_t i)
{
    uintptr_t v = m_Slots[i];
    m_Slots[i] = 0;
    if (v && !(v & 1))
        reinterpret_cast<DbMemMgr*>(v)->release(__FILE__, __LINE__,
                                                "DbTableDriver::DeleteRowDataOper_Normal");
}

// Rows are released one by one before the block is let go. Swapping the vector returns its memory
// too.
void DbRowSlots::clear()
{
    for (size_t i = 0; i < m_Slots.size(); ++i)
        Empty(i);
    std::vector<uintptr_t>().swap(m_Slots);
    m_Block = nullptr;
}

// The table list.

std::vector<DbTableDriver*>& DbTableDriverList()
{
    // Never destroyed: drivers may go while the process ends.
    static auto* const list = new std::vector<DbTableDriver*>;
    return *list;
}

// The driver.

DbTableDriver::ChangeHook DbTableDriver::s_AfterChange = nullptr;

// Only the table's identity is stored here, with null names becoming empty ones. The definition,
// the storage functions and the rows come with InitTable.
DbTableDriver::DbTableDriver(const char* dbName, uint32_t tableNo, uint16_t keyColumn, uint8_t useType,
                             const char* tableName)
    : m_TableNo(tableNo), m_KeyColumn(keyColumn), m_DbUseType(useType), m_DbName(dbName ? dbName : ""),
      m_TableName(tableName ? tableName : "")
{
}

DbTableDriver::~DbTableDriver()
{
    // Only this driver's own place: a driver loaded again for the same
    // table may stand there while an old one is still let go.
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    if (m_TableNo < list.size() && list[m_TableNo] == this)
        list[m_TableNo] = nullptr;
    m_RowsBuf = nullptr;
    deleteIndexSets(m_IndexDbRowArray);
    deleteIndexSets(m_IndexesArray);
    m_DbTables.clear();
    m_RowEventMap.clear();
    // Rows whose last reference goes here run their release hooks, which
    // read the definition: it goes last.
    m_DbRowVector.clear();
}

// The types a primary key may have. SMALLINT, BOOLEAN and UNSIGNEDTINYINT columns can carry a
// secondary index through keyOfStored but give None here. NUMERIC is treated as a 64-bit integer
// and shares the map of BIGINT.
DbTableDriver::KeyKind DbTableDriver::keyKindOf(int adoType)
{
    if (adoType == DBTYPE_INTEGER)
        return KeyKind::Int32;
    if (adoType == DBTYPE_BIGINT || adoType == DBTYPE_NUMERIC)
        return KeyKind::Int64;
    if (DbIsTextType(adoType))
        return KeyKind::Text;
    return KeyKind::None;
}

FieldDef* DbTableDriver::keyField() const
{
    return m_KeyColumn < m_DataDef.fields.size() ? m_DataDef.fields[m_KeyColumn] : nullptr;
}

DbTableDriver::KeyKind DbTableDriver::keyKind() const
{
    FieldDef* field = keyField();
    return field ? keyKindOf(field->adoType) : KeyKind::None;
}

// Reads a field straight from record bytes through the one reader that InitTable binds to the
// definition and the variable data, so no accessor and no row reference are needed. The length is
// zeroed first, so it is defined even if the reader does not set it.
char* DbTableDriver::FieldOfBytes(char* rowBytes, int field, uint16_t& length)
{
    length = 0;
    return m_KeyReader.GetDataOf(rowBytes, field, length);
}

// Everything that can be refused is checked before the rows are touched, and the checks on key and
// row size clear the definition again. That matters because a definition image left in place makes
// the next call fail as already loaded. Null rows are allowed and give a table without loaded
// rows.
bool DbTableDriver::InitTable(DbMemMgr* defImage, DbMemMgr* rows, DbMemMgr* varData)
{
    // The arguments are held for the call: buffers nobody else references
    // go when it ends.
    xref<DbMemMgr> defHold(defImage), rowsHold(rows), varHold(varData);
    if (!defImage)
    {
        DbErrorBox("DbTableDriver::InitTable:表定义数据是NULL");
        return false;
    }
    // Rows and indexes rely on the definition they were made with.
    if (m_DataDef.image)
    {
        DbErrorBox("DbTableDriver::InitTable:表已载入 表[%s][%s]", m_DbName.c_str(), m_TableName.c_str());
        return false;
    }
    if (m_DbUseType != DBUSETYPE_NORMAL && m_DbUseType != DBUSETYPE_BUF && m_DbUseType != DBUSETYPE_SPECIAL &&
        m_DbUseType != DBUSETYPE_SHAREMEM)
    {
        DbErrorBox("DbTableDriver::InitTable:不支持的存储类型:[%d] 表[%s][%s]", int(m_DbUseType),
                   m_DbName.c_str(), m_TableName.c_str());
        return false;
    }
    if (!DatasetDataDefOper::LoadImage(m_DataDef, defImage))
        return false;
    FieldDef* key = keyField();
    KeyKind kind = key ? keyKindOf(key->adoType) : KeyKind::None;
    // An integer key is read at its offset: the field must hold the whole
    // integer inside the row.
    bool narrow = key && ((kind == KeyKind::Int32 && (!key->isInline || key->width < 4)) ||
                          (kind == KeyKind::Int64 && (!key->isInline || key->width < 8)));
    if (!key || narrow)
    {
        DbErrorBox("DbTableDriver::InitTable:主键字段无效:[%d] 字段数[%d] 表[%s][%s]", int(m_KeyColumn),
                   int(m_DataDef.fields.size()), m_DbName.c_str(), m_TableName.c_str());
        DatasetDataDefOper::Clear(m_DataDef);
        return false;
    }
    const uint32_t rowSize = m_DataDef.rowSize;
    if (rows && rowSize == 0)
    {
        DbErrorBox("DbTableDriver::InitTable:行大小为0 表[%s][%s]", m_DbName.c_str(), m_TableName.c_str());
        DatasetDataDefOper::Clear(m_DataDef);
        return false;
    }

    m_RowsBuf = rows;
    m_VarDataBuf = varData;
    // The reader is bound without a row, since FieldOfBytes hands it the record bytes on each
    // call.
    m_KeyReader.Init(&m_DataDef, nullptr, m_VarDataBuf, m_DbUseType);
    // The storage type decides how rows are made and released. The reference taken on itself in
    // the first two groups keeps the driver alive without users, and Update gives it back for
    // DBUSETYPE_BUF. That type gets no create function here.
    switch (m_DbUseType)
    {
    case DBUSETYPE_NORMAL:
    case DBUSETYPE_SPECIAL:
        m_pCreateFun = CreateDbRowData_Mem;
        m_pReleaseFun = ReleaseRowDataOper_Normal;
        AddRef();
        m_IdleSince = -1;
        break;
    case DBUSETYPE_BUF:
        m_pReleaseFun = ReleaseRowDataOper_Buf;
        AddRef();
        m_IdleSince = -1;
        break;
    case DBUSETYPE_SHAREMEM:
        // No reference on itself: the rows go with the last user.
        m_pCreateFun = CreateDbRowData_ShareMem;
        m_pReleaseFun = ReleaseRowDataOper_Normal;
        // A failed recovery undoes the functions, both buffers and the definition set above, so
        // the driver does not count as loaded and InitTable can be called again.
        if (!RecoveryDbRow(this))
        {
            m_pCreateFun = nullptr;
            m_pReleaseFun = nullptr;
            m_RowsBuf = nullptr;
            m_VarDataBuf = nullptr;
            DatasetDataDefOper::Clear(m_DataDef);
            return false;
        }
        break;
    }
    if (!rows)
        return true;

    // The rows block's length names its rows; it is never trusted beyond
    // the bytes the block has.
    uint32_t avail = rows->GetAvailSize();
    // A length of 0 means the whole block. With length 1000, 700 bytes available and rows of 64
    // bytes, 700 / 64 gives 10 rows, and the last 60 bytes are ignored as an incomplete row.
    uint32_t bytes = rows->length ? std::min(rows->length, avail) : avail;
    uint32_t count = bytes / rowSize;
    char* base = rows->GetBuf();
    if (!base)
        count = 0;
    m_DbRowVector.SetBlock(rows, rowSize);
    m_DbRowVector.reserve(m_DbRowVector.size() + count);
    if (kind == KeyKind::Int32)
        m_int_DWORD_map.reserve(m_int_DWORD_map.size() + count);
    else if (kind == KeyKind::Int64)
        m_int64_DWORD_map.reserve(m_int64_DWORD_map.size() + count);
    // Taken before the loop, because the loop itself adds slots. Rows of a table that already has
    // slots go through AddDataToMap, which reuses vacated slots and keeps built indexes up to
    // date. The fresh path needs neither: there are no free slots, and the indexes are filled on
    // first use.
    const bool fresh = m_DbRowVector.size() == 0 && m_EmptyDbRowVector.empty();
    for (uint32_t i = 0; i < count; ++i)
    {
        char* row = base + size_t(rowSize) * i;
        if (!fresh)
        {
            auto* view = new DbMemMgr(rows);
            view->offset = rowSize * i;
            view->length = rowSize;
            AddDataToMap(key->offset, this, view, key->adoType);
            continue;
        }
        // A fresh table: slots name the rows and their views are made when
        // a row is first handed out. A later duplicate never gets a view.
        uint32_t slot = uint32_t(m_DbRowVector.size());
        // The slot number is only used up when the key was new. With keys 7, 7, 9 row 0 takes slot
        // 0, row 1 is dropped and row 2 takes slot 1. After a duplicate, slot and row numbers
        // therefore differ, and code must not treat one as the other.
        bool added = false;
        switch (kind)
        {
        case KeyKind::Int32:
            added = m_int_DWORD_map.insert(loadGiven<int32_t>(row + key->offset), slot);
            break;
        case KeyKind::Int64:
            added = m_int64_DWORD_map.insert(loadGiven<int64_t>(row + key->offset), slot);
            break;
        case KeyKind::Text:
        {
            uint16_t length = 0;
            char* text = FieldOfBytes(row, int(m_KeyColumn), length);
            added = m_string_DWORD_map.emplace(storedText(text, length), slot).second;
            break;
        }
        case KeyKind::None:
            DbErrorBox("0DbTableDriver::AddDataToMap:内部错误：未处理的数据类型:[%d]", int(key->adoType));
            break;
        }
        if (added)
            m_DbRowVector.PushLoaded(i);
    }
    return true;
}

// Vacated slots are reused in the order they were freed, and only then does the slot list grow.
// addLoaded works out the same number in advance, so a change to this choice must be made there as
// well.
uint32_t DbTableDriver::takeSlot(DbMemMgr* row)
{
    if (m_EmptyDbRowVector.empty())
    {
        uint32_t slot = uint32_t(m_DbRowVector.size());
        m_DbRowVector.Put(slot, row);
        return slot;
    }
    uint32_t slot = m_EmptyDbRowVector.front();
    m_EmptyDbRowVector.pop_front();
    m_DbRowVector.Put(slot, row);
    return slot;
}

// The hold keeps a row that arrives without references alive during the call. If the row is
// refused, it goes when the hold ends; if it is taken, the slot has its own reference by then.
bool DbTableDriver::AddDataToMap(uint16_t keyOffset, DbTableDriver* driver, DbMemMgr* row, uint8_t keyType)
{
    xref<DbMemMgr> hold(row);
    return driver && row && driver->addLoaded(row, keyOffset, keyType);
}

// Enters a row whose key already stands in its bytes. A key that is already present refuses the
// row before a slot is taken, so the first row under a key stays and nothing has to be undone.
bool DbTableDriver::addLoaded(DbMemMgr* row, uint16_t keyOffset, uint8_t keyType)
{
    char* bytes = row->GetBuf();
    KeyKind kind = keyKindOf(keyType);
    if (kind == KeyKind::None)
    {
        DbErrorBox("0DbTableDriver::AddDataToMap:内部错误：未处理的数据类型:[%d]", int(keyType));
        return false;
    }
    // An integer key must lie wholly inside the record: with a row size of 20 an 8-byte key may
    // start at 12 but not at 13. Text keys have no fixed width here and are read through the key
    // reader.
    size_t width = kind == KeyKind::Int32 ? 4 : kind == KeyKind::Int64 ? 8 : 0;
    if (!bytes || row->GetAvailSize() < m_DataDef.rowSize || size_t(keyOffset) + width > m_DataDef.rowSize)
        return false;
    // The number takeSlot will return further down. The map entry is made first, so nothing
    // between here and that call may add or free a slot.
    uint32_t slot = uint32_t(m_EmptyDbRowVector.empty() ? m_DbRowVector.size() : m_EmptyDbRowVector.front());
    switch (kind)
    {
    case KeyKind::Int32:
    {
        int32_t key = loadGiven<int32_t>(bytes + keyOffset);
        if (m_int_DWORD_map.find(key) != DbKeyMap<int32_t>::kNoSlot)
            return false;
        m_int_DWORD_map.insert(key, slot);
        break;
    }
    case KeyKind::Int64:
    {
        int64_t key = loadGiven<int64_t>(bytes + keyOffset);
        if (m_int64_DWORD_map.find(key) != DbKeyMap<int64_t>::kNoSlot)
            return false;
        m_int64_DWORD_map.insert(key, slot);
        break;
    }
    default:
    {
        uint16_t length = 0;
        char* text = FieldOfBytes(bytes, int(m_KeyColumn), length);
        if (!m_string_DWORD_map.emplace(storedText(text, length), slot).second)
            return false;
        break;
    }
    }
    // The row takes its slot before the indexes hear of it, because their entries refer to rows by
    // slot number.
    indexNewRow(row, takeSlot(row));
    return true;
}

bool DbTableDriver::AddDataToMap(uint16_t keyOffset, uint8_t keyType, DbTableDriver* driver, DbMemMgr* row,
                                 const void* key)
{
    xref<DbMemMgr> hold(row);
    return driver && row && key && driver->addNew(row, keyOffset, keyType, key);
}

// Enters a new row under a key that is given and not yet in its bytes, unlike addLoaded. Each case
// writes the key into the record first: the index keys made at the end are computed from those
// bytes, and a later deletion looks the row up by them. The caller must supply a row with its
// buffer already created.
bool DbTableDriver::addNew(DbMemMgr* row, uint16_t keyOffset, uint8_t keyType, const void* key)
{
    char* bytes = row->GetBuf();
    KeyKind kind = keyKindOf(keyType);
    if (kind == KeyKind::None)
    {
        DbErrorBox("1DbTableDriver::AddDataToMap:内部错误：未处理的数据类型:[%d]", int(keyType));
        return true;
    }
    uint32_t slot = 0;
    switch (kind)
    {
    case KeyKind::Int32:
    {
        int32_t value = loadGiven<int32_t>(key);
        std::memcpy(bytes + keyOffset, &value, sizeof value);
        uint32_t found = m_int_DWORD_map.find(value);
        xassert(found == DbKeyMap<int32_t>::kNoSlot, "it==m_int_DWORD_map.end()", __FILE__, __LINE__);
        slot = takeSlot(row);
        m_int_DWORD_map.insert(value, slot);
        break;
    }
    case KeyKind::Int64:
    {
        int64_t value = loadGiven<int64_t>(key);
        std::memcpy(bytes + keyOffset, &value, sizeof value);
        uint32_t found = m_int64_DWORD_map.find(value);
        xassert(found == DbKeyMap<int64_t>::kNoSlot, "it==m_int64_DWORD_map.end()", __FILE__, __LINE__);
        slot = takeSlot(row);
        m_int64_DWORD_map.insert(value, slot);
        break;
    }
    default:
    {
        // A key the field cannot hold makes no row: a row mapped under a
        // key it does not carry could never be found or deleted again.
        const char* text = static_cast<const char*>(key);
        // The length includes the NUL and must fit 16 bits, so a key of 65534 characters is the
        // longest that gets through to SetData.
        size_t length = std::strlen(text) + 1;
        DatasetDataOper oper;
        oper.Init(&m_DataDef, row, m_VarDataBuf, m_DbUseType);
        if (length > 0xFFFF || !oper.SetData(int(m_KeyColumn), text, uint16_t(length)))
            return false;
        auto found = m_string_DWORD_map.find(text);
        xassert(found == m_string_DWORD_map.end(), "it==m_string_DWORD_map.end()", __FILE__, __LINE__);
        slot = takeSlot(row);
        m_string_DWORD_map.emplace(text, slot);
        break;
    }
    }
    indexNewRow(row, slot);
    return true;
}

// The key must point to an integer of the key column's full width or to a NUL-terminated text.
// Null and an unknown key both give the no-slot value, which is shared by the lookups of all three
// maps.
uint32_t DbTableDriver::findSlot(const void* key) const
{
    if (!key)
        return DbKeyMap<int32_t>::kNoSlot;
    switch (keyKind())
    {
    case KeyKind::Int32:
        return m_int_DWORD_map.find(loadGiven<int32_t>(key));
    case KeyKind::Int64:
        return m_int64_DWORD_map.find(loadGiven<int64_t>(key));
    case KeyKind::Text:
    {
        auto it = m_string_DWORD_map.find(static_cast<const char*>(key));
        return it == m_string_DWORD_map.end() ? DbKeyMap<int32_t>::kNoSlot : it->second;
    }
    default:
        return DbKeyMap<int32_t>::kNoSlot;
    }
}

// A negative step asks for the map entry of the key; from 0 on the map is searched and the step is
// passed on to the slots. The negative step must therefore run well before the others to be of
// use. Text keys get no hints. The key must not be null when the step is negative.
void DbTableDriver::PrefetchRow(const void* key, int step) const
{
    const KeyKind kind = keyKind();
    if (kind != KeyKind::Int32 && kind != KeyKind::Int64)
        return;
    if (step < 0)
    {
        if (kind == KeyKind::Int32)
            m_int_DWORD_map.prefetch(loadGiven<int32_t>(key));
        else
            m_int64_DWORD_map.prefetch(loadGiven<int64_t>(key));
        return;
    }
    const uint32_t slot = findSlot(key);
    if (slot != DbKeyMap<int32_t>::kNoSlot)
        m_DbRowVector.Prefetch(slot, step, m_DataDef, m_DbUseType);
}

xref<DbMemMgr> DbTableDriver::GetDataFromMap(int column, const void* key, bool create)
{
    FieldDef* keyDef = keyField();
    KeyKind kind = keyKind();
    if (kind == KeyKind::None)
    {
        DbErrorBox("DbTableDriver::GetDataFromMap:内部错误：未处理的数据类型:[%d]",
                   keyDef ? int(keyDef->adoType) : 0);
        return nullptr;
    }
    const bool onKey = column == int(m_KeyColumn);
    auto made = [&]() -> xref<DbMemMgr>
    {
        // Storage type 1 has no create function: its rows are read-only.
        xref<DbMemMgr> row;
        if (create && onKey && key && m_pCreateFun)
            m_pCreateFun(row, this, key);
        return row;
    };
    // An empty table is answered here, so a search on another column builds no index for it.
    // Creation is still possible, but made only creates for the key column.
    bool mapEmpty = kind == KeyKind::Int32   ? m_int_DWORD_map.empty()
                    : kind == KeyKind::Int64 ? m_int64_DWORD_map.empty()
                                             : m_string_DWORD_map.empty();
    if (mapEmpty)
        return made();
    if (onKey)
    {
        uint32_t slot = findSlot(key);
        if (slot == DbKeyMap<int32_t>::kNoSlot)
            return made();
        return xref<DbMemMgr>(m_DbRowVector[slot]);
    }

    if (column < 0 || size_t(column) >= m_DataDef.fields.size())
        return nullptr;
    DbIndexSet* set = _GetIndexDbRowArray(column);
    if (!set)
        return nullptr;
    // Starts as an empty range because FindData leaves it untouched when the value is null or the
    // type has no keys; the loop below then finds nothing.
    DbIndexRange range(set->end(), set->end());
    FieldDef* field = m_DataDef.fields[size_t(column)];
    FindData(field->adoType, key, set, range);
    // Rows under one index key need not hold the value, since two texts can hash alike, so each is
    // compared before it is returned. When several rows match, the first in the index's order is
    // given.
    for (auto it = range.first; it != range.second; ++it)
    {
        // Compared on the row bytes, as a row accessor reads them: only the
        // row found gets its view made.
        uint16_t length = 0;
        char* data = FieldOfBytes(m_DbRowVector.RowBytes(it.slot()), column, length);
        if (DataEqual(field->adoType, data, key, length))
            return xref<DbMemMgr>(m_DbRowVector[it.slot()]);
    }
    return nullptr;
}

// Returns an accessor built in ixmalloc memory, which must go back through the driver's release
// functions and not through delete. Null means that no row was found or made, or that the memory
// ran out.
DatasetDataOper* DbTableDriver::GetRowDataOper(int column, const void* key, bool create)
{
    xref<DbMemMgr> row = GetDataFromMap(column, key, create);
    if (!row)
        return nullptr;
    void* mem = ixmalloc::getInstance()->allocate(sizeof(DatasetDataOper), 0, __FILE__, __LINE__,
                                                  "DbTableDriver::GetRowDataOper");
    if (!mem)
        return nullptr;
    auto* oper = new (mem) DatasetDataOper;
    oper->Init(&m_DataDef, row, m_VarDataBuf, m_DbUseType);
    return oper;
}

void DbTableDriver::AddDbRowData(DbMemMgr* row, uint8_t keyType, uint16_t keyOffset)
{
    xref<DbMemMgr> hold(row);
    if (!row)
        return;
    // The hook that frees the row's separately kept values is set only once the table has taken
    // the row. A refused row leaves with its fields as they came.
    if (AddDataToMap(keyOffset, this, row, keyType))
    {
        row->releaseHook = DbRowDataDelete_Mem;
        row->hookContext = this;
    }
}

// expectedRefs is the number of references the caller can account for, the slot's included:
// LeaveIfUnheld passes 2 for slot and accessor, and DbTable passes 3 because its selection holds
// the row too. A different count means that someone else uses the row, or that it has already left
// its slot, and then nothing happens.
void DbTableDriver::DeleteRowDataOper_Normal(const void* key, DbMemMgr* row, DbTableDriver* driver,
                                             int expectedRefs)
{
    if (!driver || !row || row->getref() != expectedRefs)
        return;
    KeyKind kind = driver->keyKind();
    if (kind == KeyKind::None)
    {
        FieldDef* keyDef = driver->keyField();
        DbErrorBox("DbTableDriver::DeleteRowDataOper_Normal:内部错误：未处理的数据类型:[%d]",
                   keyDef ? int(keyDef->adoType) : 0);
        return;
    }
    // Only the row the key maps to leaves: a stale holder of a row that left
    // earlier must not take out the row that now has its key.
    uint32_t slot = driver->findSlot(key);
    if (slot == DbKeyMap<int32_t>::kNoSlot || !driver->m_DbRowVector.Holds(slot, row))
        return;
    // The key may point into the row's own bytes and is read again for the map after the slot has
    // dropped its reference, so the row must outlive that step.
    xref<DbMemMgr> hold(row);
    // The index keys are recomputed from the row and its slot number, so they go before the slot
    // is offered for reuse.
    if (driver->anyIndexBuilt())
        driver->delIndexEntries(row, slot);
    // Listeners are filed under the row's address. Left behind, they would be called for a later
    // row that happens to get the same address.
    driver->m_RowEventMap.erase(row);
    driver->m_DbRowVector.Empty(slot);
    driver->m_EmptyDbRowVector.push_back(slot);
    switch (kind)
    {
    case KeyKind::Int32:
        driver->m_int_DWORD_map.erase(loadGiven<int32_t>(key));
        break;
    case KeyKind::Int64:
        driver->m_int64_DWORD_map.erase(loadGiven<int64_t>(key));
        break;
    default:
        driver->m_string_DWORD_map.erase(static_cast<const char*>(key));
        break;
    }
    driver->afterChange();
}

void DbTableDriver::ReleaseRowDataOper_Normal(DbTableDriver* driver, DatasetDataOper* oper)
{
    if (!oper)
        return;
    // Must come before the accessor is destroyed: the test counts the accessor's own reference as
    // one of the two.
    LeaveIfUnheld(driver, oper);
    destroyOper(oper, "DbTableDriver::ReleaseRowDataOper_Normal");
}

// Removes the row from the table when the slot and this accessor are its only holders, which is
// the count of 2. A text key is copied first, because the map is searched with a terminated text,
// while an integer key is passed as it lies in the record.
void DbTableDriver::LeaveIfUnheld(DbTableDriver* driver, DatasetDataOper* oper)
{
    // A row someone else holds besides the slot and the accessor stays, so
    // its key is not even read.
    DbMemMgr* row = oper->GetRowBuf();
    if (driver && row && row->getref() == 2)
    {
        uint16_t length = 0;
        char* data = oper->GetData(int(driver->m_KeyColumn), length);
        if (driver->keyKind() == KeyKind::Text)
        {
            std::string text = storedText(data, length);
            DeleteRowDataOper_Normal(text.c_str(), row, driver, 2);
        }
        else if (data)
            DeleteRowDataOper_Normal(data, row, driver, 2);
    }
}

// Rows of this storage type stay in the table whoever lets go of them, so only the accessor itself
// is destroyed.
void DbTableDriver::ReleaseRowDataOper_Buf(DbTableDriver*, DatasetDataOper* oper)
{
    if (oper)
        destroyOper(oper, "DbTableDriver::ReleaseRowDataOper_Buf");
}

DbMemMgr* DbTableDriver::CreateDbRowData_Mem(xref<DbMemMgr>& out, DbTableDriver* driver, const void* key)
{
    auto* row = new DbMemMgr;
    // The first reference is the caller's, which keeps the row alive through AddDataToMap. On
    // failure clearing out drops it, and a row that never got a slot goes with it; the hook is set
    // beforehand so that values already written to the row are freed too.
    out = row;
    row->releaseHook = DbRowDataDelete_Mem;
    row->hookContext = driver;
    FieldDef* keyDef = driver->keyField();
    if (!keyDef || !row->CreateBuf(driver->m_DataDef.rowSize) ||
        !AddDataToMap(keyDef->offset, keyDef->adoType, driver, row, key))
    {
        out = nullptr;
        return nullptr;
    }
    return row;
}

// Runs when a row's last reference goes. The context is a plain pointer and does not keep the
// driver alive, yet the driver's definition is read here to find the values kept outside the
// record.
void DbTableDriver::DbRowDataDelete_Mem(void* context, DbMemMgr* row)
{
    auto* driver = static_cast<DbTableDriver*>(context);
    if (driver && row)
        DatasetDataOper::FreeRowValues(driver->m_DataDef, row->GetBuf(), DBUSETYPE_NORMAL);
}

// Secondary indexes.

bool DbTableDriver::columnKey(DbMemMgr* row, int field, int64_t& key)
{
    uint16_t length = 0;
    char* data = FieldOfBytes(row->GetBuf(), field, length);
    return keyOfStored(m_DataDef.fields[size_t(field)]->adoType, data, length, key);
}

// Mixes the index's columns into one 32-bit key, returned without sign, so different column values
// can share a key. Each type feeds a fixed number of bytes, and a null value feeds zeros, the same
// as a stored 0. The func argument is a message format with one %d for the type, not just a name.
int64_t DbTableDriver::compositeKey(char* bytes, const IndexDef& index, const char* func)
{
    // Counts the places in use, and the loop below then reads that many from the front. Unused
    // places (-1) must therefore stand at the end: columns 3 and 7 followed by -1 give 2.
    int used = 0;
    for (int16_t number : index.fields)
        if (number != -1)
            ++used;
    uint32_t k = 0;
    for (int p = 0; p < used; ++p)
    {
        int number = index.fields[p];
        FieldDef* field = number >= 0 && size_t(number) < m_DataDef.fields.size()
                              ? m_DataDef.fields[size_t(number)]
                              : nullptr;
        int type = field ? field->adoType : 0;
        uint16_t length = 0;
        char* data = field ? FieldOfBytes(bytes, number, length) : nullptr;
        unsigned char fed[8] = {};
        uint32_t count = 0;
        switch (type)
        {
        case DBTYPE_UNSIGNEDTINYINT:
            count = 1;
            break;
        case DBTYPE_BOOLEAN:
            count = 2;
            // Anything other than 0xFFFF leaves zeros, so every other stored pattern gives the
            // same key as false.
            if (loadValue<uint16_t>(data, length) == 0xFFFF)
                fed[0] = fed[1] = 0xFF;
            break;
        case DBTYPE_SMALLINT:
            count = 2;
            break;
        case DBTYPE_INTEGER:
            count = 4;
            break;
        case DBTYPE_BIGINT:
        case DBTYPE_NUMERIC:
            count = 8;
            break;
        default:
            if (DbIsTextType(type))
            {
                uint64_t h = hashBytes(data, length);
                // The hash is laid out lowest byte first. "ab" hashes to 583, or 0x247, and feeds
                // 47 02 and six zeros; the upper four bytes are zero for every text.
                for (int b = 0; b < 8; ++b)
                    fed[b] = uint8_t(h >> (8 * b));
                count = 8;
                break;
            }
            DbErrorBox(func, type);
            continue;
        }
        // At most the bytes the value has are copied; the rest of fed stays zero.
        if (type != DBTYPE_BOOLEAN && !DbIsTextType(type) && data)
            std::memcpy(fed, data, std::min<size_t>(count, length));
        MixKeyBytes(k, fed, count);
    }
    return int64_t(uint64_t(k));
}

// Sets for all places are made together, so that a set's position equals its column or index
// number. They start empty, and an empty set means not built yet: the callers fill the one they
// asked for.
DbIndexSet* DbTableDriver::indexSetOf(std::vector<DbIndexSet*>& sets, size_t places, size_t slot,
                                      const char* func, const char* name)
{
    if (sets.empty())
        for (size_t i = 0; i < places; ++i)
            sets.push_back(newIndexSet(func));
    DbIndexSet* set = sets[slot];
    size_t rows = GetRowCount();
    // A built set has exactly one entry per row. On a mismatch every set of the list is emptied,
    // not just this one, and the caller then fills the returned set again from the rows.
    if (!set->empty() && set->size() != rows)
    {
        ixprobe::getInstance()->LevelPrintf(
            56,
            "%s：意外错误，m_DbName=[%s] m_TableName=[%s] index=[%d] MultiMapSz=[%d] "
            "m_DbRowVector.size()=[%d] m_EmptyDbRowVector.size()=[%d]\r\n",
            name, m_DbName.c_str(), m_TableName.c_str(), int(slot), int(set->size()),
            int(m_DbRowVector.size()), int(m_EmptyDbRowVector.size()));
        for (DbIndexSet* each : sets)
            each->clear();
    }
    return set;
}

template <class KeyOf>
void DbTableDriver::fillIndexSet(DbIndexSet& set, KeyOf keyOf, const int64_t* narrowBase)
{
    // Keys read from the row bytes in slot order, then sorted into the set
    // at once: the entries, and their order among equal keys, of inserting
    // the rows one by one in slot order. No row view is made.
    const size_t rows = GetRowCount();
    size_t n = 0;
    if (narrowBase)
    {
        // Keys within 2^32 of the base are packed with their slots.
        const uint64_t base = uint64_t(*narrowBase);
        // Every place below n is written before it is read.
        std::unique_ptr<uint64_t[]> packed(new uint64_t[rows]);
        uint32_t lowest = 0xFFFFFFFFu, highest = 0;
        m_DbRowVector.ForEachRow(
            [&](uint32_t slot, char* bytes)
            {
                // The arrays are sized by GetRowCount, so a walk that yields more rows than that
                // must not write past their end.
                if (n == rows)
                    return;
                // The subtraction is unsigned and wraps, so negative bases work without overflow.
                const uint32_t offset = uint32_t(uint64_t(keyOf(bytes)) - base);
                lowest = std::min(lowest, offset);
                highest = std::max(highest, offset);
                packed[n++] = uint64_t(offset) << 32 | slot;
            });
        // Tells the set how many low bits of the offsets can differ. Lowest 100 and highest 103
        // differ in the last two bits (100 ^ 103 is 3), and every offset between them shares the
        // bits above.
        set.buildPacked(packed.get(), n, *narrowBase, std::bit_width(lowest ^ highest));
        return;
    }
    // A full 64-bit key leaves no room for the slot in the same word, so keys and slots travel in
    // two arrays matched by position.
    std::vector<int64_t> keys(rows);
    std::vector<uint32_t> slots(rows);
    m_DbRowVector.ForEachRow(
        [&](uint32_t slot, char* bytes)
        {
            if (n == rows)
                return;
            keys[n] = keyOf(bytes);
            slots[n] = slot;
            ++n;
        });
    keys.resize(n);
    slots.resize(n);
    set.build(keys, slots);
}

namespace
{
// The key of an inline integer column read at its place in the row bytes,
// from at most its width.
template <class T> struct InlineKey
{
    // Must give the same key as keyOfStored for the same record: later additions and removals go
    // through columnKey, and an entry filed under a different key would not be found again.
    uint16_t offset;
    uint16_t width;
    int64_t operator()(const char* bytes) const
    {
        return bytes ? int64_t(loadValue<T>(bytes + offset, width)) : 0;
    }
};

// Booleans need their own reader: the general one would give 65535 for a stored true, while
// searches look for 1.
struct InlineBoolKey
{
    uint16_t offset;
    uint16_t width;
    int64_t operator()(const char* bytes) const
    {
        return bytes && loadValue<uint16_t>(bytes + offset, width) == 0xFFFF ? 1 : 0;
    }
};
} // namespace

// Returns the set that orders the rows by one column, filling it on first use. Null means a column
// out of range; an empty set comes back for a type without keys and for a table without rows. The
// keys only narrow a search, so a caller still has to compare the values of text columns.
DbIndexSet* DbTableDriver::_GetIndexDbRowArray(int field)
{
    if (field < 0 || size_t(field) >= m_DataDef.fields.size())
        return nullptr;
    DbIndexSet* set = indexSetOf(m_IndexDbRowArray, m_DataDef.fields.size(), size_t(field),
                                 "DbTableDriver::_GetIndexDbRowArray", "_GetIndexDbRowArray");
    if (!set->empty())
        return set;
    const FieldDef& def = *m_DataDef.fields[size_t(field)];
    const int type = def.adoType;
    // Called with null data just to learn whether the type has keys; the value itself is not used.
    int64_t probe;
    if (!keyOfStored(type, nullptr, 0, probe))
    {
        DbErrorBox("DbTableDriver::GetIndexDbRowArray:未支持的数据类型:%d\n", type);
        return set;
    }
    // The lowest key of the types whose keys span at most 2^32.
    const int64_t int16Base = INT16_MIN, int32Base = INT32_MIN, zeroBase = 0;
    if (def.isInline)
    {
        switch (type)
        {
        case DBTYPE_SMALLINT:
            fillIndexSet(*set, InlineKey<int16_t>{def.offset, def.width}, &int16Base);
            return set;
        case DBTYPE_INTEGER:
            fillIndexSet(*set, InlineKey<int32_t>{def.offset, def.width}, &int32Base);
            return set;
        case DBTYPE_BOOLEAN:
            fillIndexSet(*set, InlineBoolKey{def.offset, def.width}, &zeroBase);
            return set;
        case DBTYPE_UNSIGNEDTINYINT:
            fillIndexSet(*set, InlineKey<uint8_t>{def.offset, def.width}, &zeroBase);
            return set;
        case DBTYPE_BIGINT:
        case DBTYPE_NUMERIC:
            fillIndexSet(*set, InlineKey<int64_t>{def.offset, def.width}, nullptr);
            return set;
        default:
            break;
        }
    }
    // Every type but the two 64-bit ones fits the packed form. Texts do as well, since their key
    // is a 32-bit hash counted from 0.
    const bool narrow = type != DBTYPE_BIGINT && type != DBTYPE_NUMERIC;
    fillIndexSet(
        *set,
        [&](char* bytes)
        {
            uint16_t length = 0;
            char* data = FieldOfBytes(bytes, field, length);
            int64_t key = 0;
            keyOfStored(type, data, length, key);
            return key;
        },
        narrow ? (type == DBTYPE_SMALLINT  ? &int16Base
                  : type == DBTYPE_INTEGER ? &int32Base
                                           : &zeroBase)
               : nullptr);
    return set;
}

// The same scheme for the indexes named in the definition, with compositeKey in place of a
// column's value. Null is returned for a number outside the definition's list.
DbIndexSet* DbTableDriver::_GetIndexesArray(int index)
{
    if (index < 0 || size_t(index) >= m_DataDef.indexes.size())
        return nullptr;
    DbIndexSet* set = indexSetOf(m_IndexesArray, m_DataDef.indexes.size(), size_t(index),
                                 "DbTableDriver::_GetIndexesArray", "_GetIndexesArray");
    if (set->empty())
    {
        // Composite keys are 32-bit.
        const IndexDef& def = *m_DataDef.indexes[size_t(index)];
        const int64_t zeroBase = 0;
        fillIndexSet(
            *set,
            [&](char* bytes)
            { return compositeKey(bytes, def, "DbTableDriver::_GetIndexesArray:未支持的数据类型:%d\n"); },
            &zeroBase);
    }
    return set;
}

// False means the index cannot answer (bad column, null value, type without keys), while true with
// no rows means that nothing matches. Matching is by exact bytes and length. The pointers given
// out are borrowed from the slots.
bool DbTableDriver::RowsHolding(int column, const char* value, uint16_t length, std::vector<DbMemMgr*>& rows)
{
    rows.clear();
    if (column < 0 || size_t(column) >= m_DataDef.fields.size() || !value)
        return false;
    int type = m_DataDef.fields[size_t(column)]->adoType;
    int64_t key;
    // Equal bytes give equal keys, so the rows under the value's key hold
    // every row that matches.
    if (!keyOfStored(type, value, length, key))
        return false;
    DbIndexSet* set = _GetIndexDbRowArray(column);
    if (!set)
        return false;
    std::vector<uint32_t> found;
    auto [first, end] = set->equal_range(key);
    for (auto it = first; it != end; ++it)
    {
        // The value as a row accessor reads it, without binding one.
        const uint32_t slot = it.slot();
        uint16_t size = 0;
        const char* data = FieldOfBytes(m_DbRowVector.RowBytes(slot), column, size);
        if (!data || size != length || std::memcmp(data, value, length) != 0)
            continue;
        found.push_back(slot);
    }
    // The index keeps rows in the order they entered it, not in slot order.
    std::sort(found.begin(), found.end());
    rows.reserve(found.size());
    // Only here are views made, for the rows that matched.
    for (uint32_t slot : found)
        if (DbMemMgr* row = m_DbRowVector[slot])
            rows.push_back(row);
    return true;
}

// Tries the cheap ways first: the row number, then the key map, then a walk over all slots. Each
// guess is confirmed by asking whether the slot holds this very row. The no-slot value means that
// the row is not in the table.
uint32_t DbTableDriver::slotOfRow(DbMemMgr* row)
{
    // A row of the loaded block mostly stands in the slot of its row number;
    // a row is held by one slot only, so holding it there settles it.
    if (m_RowsBuf && row->parent.get() == m_RowsBuf.get() && m_DataDef.rowSize)
    {
        // With rows of 64 bytes an offset of 640 names row 10. After a dropped duplicate or a
        // reused slot, slot 10 can hold something else.
        size_t guess = row->offset / m_DataDef.rowSize;
        if (guess < m_DbRowVector.size() && m_DbRowVector.Holds(guess, row))
            return uint32_t(guess);
    }
    FieldDef* key = keyField();
    uint16_t length = 0;
    char* data = key ? FieldOfBytes(row->GetBuf(), int(m_KeyColumn), length) : nullptr;
    uint32_t slot = DbKeyMap<int32_t>::kNoSlot;
    if (data && keyKind() == KeyKind::Text)
        slot = findSlot(storedText(data, length).c_str());
    else if (data)
        slot = findSlot(data); // an integer key is inline and at least as wide as its type
    if (slot != DbKeyMap<int32_t>::kNoSlot && m_DbRowVector.Holds(slot, row))
        return slot;
    // A row whose key bytes changed since it entered maps elsewhere: its
    // slot is looked for.
    for (size_t i = 0; i < m_DbRowVector.size(); ++i)
        if (m_DbRowVector.Holds(i, row))
            return uint32_t(i);
    return DbKeyMap<int32_t>::kNoSlot;
}

// The value's width differs from the stored one for some types: SMALLINT is read here as four
// bytes, and BOOLEAN and UNSIGNEDTINYINT as one. For a BOOLEAN the byte must be 1 to find true,
// since that is the key made from a stored 0xFFFF. The range is written only on success, so the
// caller must set it to empty beforehand.
void DbTableDriver::FindData(uint8_t type, const void* value, DbIndexSet* set, DbIndexRange& range)
{
    if (!set)
        return;
    int64_t key;
    switch (type)
    {
    case DBTYPE_SMALLINT:
    case DBTYPE_INTEGER:
        if (!value)
            return;
        key = loadGiven<int32_t>(value);
        break;
    case DBTYPE_BOOLEAN:
    case DBTYPE_UNSIGNEDTINYINT:
        if (!value)
            return;
        key = *static_cast<const uint8_t*>(value);
        break;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        if (!value)
            return;
        key = loadGiven<int64_t>(value);
        break;
    default:
        if (!DbIsTextType(type))
        {
            DbErrorBox("DbTableDriver::FindData:未支持的数据类型:%d\n", int(type));
            return;
        }
        key = int64_t(HashText(static_cast<const char*>(value)));
        break;
    }
    range = set->equal_range(key);
}

// Called once the row stands in its slot with its key in place. afterChange runs last, when slots,
// map and indexes agree again.
void DbTableDriver::indexNewRow(DbMemMgr* row, uint32_t slot)
{
    if (anyIndexBuilt())
        addIndexEntries(row, slot);
    afterChange();
}

bool DbTableDriver::anyIndexBuilt() const
{
    for (const auto* sets : {&m_IndexDbRowArray, &m_IndexesArray})
        for (DbIndexSet* set : *sets)
            if (!set->empty())
                return true;
    return false;
}

void DbTableDriver::addIndexEntries(DbMemMgr* row, uint32_t slot)
{
    char* bytes = row->GetBuf();
    addCompositeEntries(bytes, slot, "DbTableDriver::AddIndexesArray:未支持的数据类型:%d\n");
    for (size_t f = 0; f < m_IndexDbRowArray.size(); ++f)
    {
        DbIndexSet* set = m_IndexDbRowArray[f];
        // A set that is not built must stay empty: one entry would make it look built, and the
        // count check in indexSetOf would then empty all sets. It picks up this row when it is
        // first filled.
        if (set->empty())
            continue;
        int64_t key;
        if (columnKey(row, int(f), key))
            set->insert(key, slot);
        else
            DbErrorBox("DbTableDriver::AddIndexDbRow:未支持的数据类型:%d\n",
                       int(m_DataDef.fields[f]->adoType));
    }
}

// The keys are computed from the bytes as they are now, so this must run while the row still has
// the values it was indexed with. After a change the entries would be looked for under the wrong
// key.
void DbTableDriver::delIndexEntries(DbMemMgr* row, uint32_t slot)
{
    char* bytes = row->GetBuf();
    delCompositeEntries(bytes, slot, "DbTableDriver::DelIndexesArray:未支持的数据类型:%d\n");
    for (size_t f = 0; f < m_IndexDbRowArray.size(); ++f)
    {
        DbIndexSet* set = m_IndexDbRowArray[f];
        if (set->empty())
            continue;
        int64_t key;
        if (columnKey(row, int(f), key))
            set->erase(key, slot);
        else
            DbErrorBox("DbTableDriver::DelIndexDbRow:未支持的数据类型:%d\n",
                       int(m_DataDef.fields[f]->adoType));
    }
}

void DbTableDriver::addCompositeEntries(char* bytes, uint32_t slot, const char* func)
{
    // The sets stand in the order of the definition's indexes, so j serves both lists.
    for (size_t j = 0; j < m_IndexesArray.size(); ++j)
    {
        DbIndexSet* set = m_IndexesArray[j];
        if (!set->empty())
            set->insert(compositeKey(bytes, *m_DataDef.indexes[j], func), slot);
    }
}

void DbTableDriver::delCompositeEntries(char* bytes, uint32_t slot, const char* func)
{
    for (size_t j = 0; j < m_IndexesArray.size(); ++j)
    {
        DbIndexSet* set = m_IndexesArray[j];
        if (!set->empty())
            set->erase(compositeKey(bytes, *m_DataDef.indexes[j], func), slot);
    }
}

// The index entries name rows by slot: a row that is not in a slot of the
// table (one that left it) has no entries and gets none.

void DbTableDriver::AddIndexDbRow(DbTableDriver* driver, DbMemMgr* row)
{
    // The second half of a value change, called after the new bytes are written. afterChange runs
    // even when no index is built, while DelIndexDbRow does not call it, so one pair reports one
    // change.
    if (!driver || !row)
        return;
    if (driver->anyIndexBuilt())
    {
        uint32_t slot = driver->slotOfRow(row);
        if (slot != DbKeyMap<int32_t>::kNoSlot)
            driver->addIndexEntries(row, slot);
    }
    driver->afterChange();
}

// The first half of a value change, to be called before the bytes are altered. Until AddIndexDbRow
// follows, the built sets are one entry short of the row count, so an index asked for in between
// would be taken for damaged and emptied with the others.
void DbTableDriver::DelIndexDbRow(DbTableDriver* driver, DbMemMgr* row)
{
    if (!driver || !row || !driver->anyIndexBuilt())
        return;
    uint32_t slot = driver->slotOfRow(row);
    if (slot != DbKeyMap<int32_t>::kNoSlot)
        driver->delIndexEntries(row, slot);
}

// Covers the composite indexes alone: the single-column sets are left as they are, and afterChange
// is not called.
void DbTableDriver::AddIndexesArray(DbTableDriver* driver, DbMemMgr* row)
{
    if (!driver || !row || !driver->anyIndexBuilt())
        return;
    uint32_t slot = driver->slotOfRow(row);
    if (slot != DbKeyMap<int32_t>::kNoSlot)
        driver->addCompositeEntries(row->GetBuf(), slot,
                                    "DbTableDriver::AddIndexesArray:未支持的数据类型:%d\n");
}

void DbTableDriver::DelIndexesArray(DbTableDriver* driver, DbMemMgr* row)
{
    if (!driver || !row || !driver->anyIndexBuilt())
        return;
    uint32_t slot = driver->slotOfRow(row);
    if (slot != DbKeyMap<int32_t>::kNoSlot)
        driver->delCompositeEntries(row->GetBuf(), slot,
                                    "DbTableDriver::DelIndexesArray:未支持的数据类型:%d\n");
}

// Compares counts only, so it does not notice an entry filed under a wrong key. A set not built
// yet counts as matching.
bool DbTableDriver::IndexesMatchRows() const
{
    size_t rows = GetRowCount();
    for (const auto* sets : {&m_IndexDbRowArray, &m_IndexesArray})
        for (DbIndexSet* set : *sets)
            if (!set->empty() && set->size() != rows)
                return false;
    return true;
}

// Listeners and attached tables.

void DbTableDriver::AddDbRowEvent(ixcallback* callback, DbMemMgr* row)
{
    // The list for the row is made on first use. Filling a vacated place first means that a
    // listener added during CallDbRowEvent may land before the current position and miss that
    // round, while an appended one is still reached. Nothing stops a callback from being entered
    // twice.
    std::vector<ixcallback*>& list = m_RowEventMap[row];
    auto place = std::find(list.begin(), list.end(), nullptr);
    if (place != list.end())
        *place = callback;
    else
        list.push_back(callback);
}

void DbTableDriver::DelDbRowEvent(ixcallback* callback, DbMemMgr* row)
{
    auto it = m_RowEventMap.find(row);
    if (it == m_RowEventMap.end())
        return;
    // Takes out one registration per call. The place is set to null and not erased, so the
    // positions of a walk in progress stay valid.
    auto place = std::find(it->second.begin(), it->second.end(), callback);
    if (place != it->second.end())
        *place = nullptr;
}

void DbTableDriver::CallDbRowEvent(DbMemMgr* row, ixobject* rowObject, int field)
{
    // By index over the live list: a listener may add or remove listeners
    // (of this row or another) while it runs, and a removed one leaves null.
    for (size_t i = 0;; ++i)
    {
        // Looked up again on every step: a listener can cause the row to leave the table, which
        // erases its list, or add listeners for another row, which may rearrange the map.
        auto it = m_RowEventMap.find(row);
        if (it == m_RowEventMap.end() || i >= it->second.size())
            return;
        ixcallback* callback = it->second[i];
        if (!callback)
            continue;
        // Id 0 with the field number as value marks a change of one row's field;
        // DbTable::SendEvent uses id 1, so one callback can serve both and tell them apart.
        callback->setId(0);
        callback->setValue(xvar(field));
        callback->setObject(0, rowObject);
        callback->run();
    }
}

// Stores a plain pointer that the driver does not own. DbTable takes its place out again when it
// unbinds or is destroyed.
void DbTableDriver::AddDbTable(DbAttachedTable* table)
{
    auto place = std::find(m_DbTables.begin(), m_DbTables.end(), nullptr);
    if (place != m_DbTables.end())
        *place = table;
    else
        m_DbTables.push_back(table);
}

void DbTableDriver::DelDbTable(DbAttachedTable* table)
{
    auto place = std::find(m_DbTables.begin(), m_DbTables.end(), table);
    if (place != m_DbTables.end())
        *place = nullptr;
}

void DbTableDriver::NotifyDbTable(CDBRowInterface* row, int kind)
{
    // Walked by index with the size read anew each time, because a table's listeners may attach or
    // detach tables meanwhile; detached ones leave null places.
    for (size_t i = 0; i < m_DbTables.size(); ++i)
    {
        DbAttachedTable* table = m_DbTables[i];
        if (table && table->IsLive())
            table->OnRowChanged(row, kind);
    }
}

// Other.

void DbTableDriver::Update(int64_t now)
{
    if (m_DbUseType == DBUSETYPE_SHAREMEM)
    {
        // A shared-memory table lives while its users hold it: once only the
        // set's reference is left, the table goes and its rows with it; its
        // next use loads it again.
        if (m_HeldBySet && getref() == 1)
        {
            consoleLine(_qfxFormatStringA("DbTableDriver::Update:release:[%I64d][%s][%s]\n", now,
                                          m_DbName.c_str(), m_TableName.c_str()));
            // Cleared before the release, which may destroy this object; no member may be touched
            // after that.
            m_HeldBySet = false;
            release(__FILE__, __LINE__, "DbTableDriver::Update");
        }
        return;
    }
    if (m_DbUseType != DBUSETYPE_BUF)
        return;
    consoleLine(_qfxFormatStringA("DbTableDriver::Update:[%I64d][%s][%s][%d]\n", now, m_DbName.c_str(),
                                  m_TableName.c_str(), getref()));
    // A count of 1 is the reference InitTable took on behalf of the driver itself, so nobody else
    // is using the table.
    if (getref() != 1)
        return;
    // InitTable leaves -1 here, so the first call that finds the table unused only starts the
    // clock.
    if (m_IdleSince <= 0)
    {
        m_IdleSince = now;
        return;
    }
    // The limit must be exceeded: idle since 100000, the table stays at 160000 and goes at 160001.
    // The subtraction is unsigned so that it cannot overflow.
    if (int64_t(uint64_t(now) - uint64_t(m_IdleSince)) > 60000)
    {
        consoleLine(_qfxFormatStringA("DbTableDriver::Update:release:[%I64d][%s][%s]\n", now,
                                      m_DbName.c_str(), m_TableName.c_str()));
        release(__FILE__, __LINE__, "DbTableDriver::Update");
    }
}

// With acc given, the sum continues from the value already there, so several tables can be added
// into one code; with null it starts at 0. Rows are taken through operator[], so every loaded row
// gets its view made.
uint32_t DbTableDriver::GetTableHascode(uint32_t* acc)
{
    uint32_t local = 0;
    uint32_t& sum = acc ? *acc : local;
    DatasetDataOper oper;
    for (size_t i = 0; i < m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = m_DbRowVector[i];
        if (!row)
            continue;
        oper.Init(&m_DataDef, row, m_VarDataBuf, m_DbUseType);
        for (size_t f = 0; f < m_DataDef.fields.size(); ++f)
        {
            uint16_t length = 0;
            char* data = oper.GetData(int(f), length);
            AddHashBytes(sum, data, length);
        }
    }
    return sum;
}

// Appends one line per row to out without clearing it: the reference count, a running number, then
// each field as text. Null or zero-length values show as N/A.
bool DbTableDriver::ShowDbRows(std::vector<std::vector<std::string>>& out)
{
    DatasetDataOper oper;
    int number = 0;
    std::vector<char> text(kDbErrorBoxBytes);
    // Every row's view first, so that all rows of one block show one count.
    std::vector<DbMemMgr*> rows;
    for (size_t i = 0; i < m_DbRowVector.size(); ++i)
        if (DbMemMgr* row = m_DbRowVector[i])
            rows.push_back(row);
    for (DbMemMgr* row : rows)
    {
        // A view shows the count of the block it views; counted before the
        // accessor takes its own reference.
        int refs = row->parent ? row->parent->getref() : row->getref();
        oper.Init(&m_DataDef, row, m_VarDataBuf, m_DbUseType);
        std::vector<std::string> line;
        line.push_back(_qfxFormatStringA("%d", refs));
        line.push_back(_qfxFormatStringA("%d", number++));
        for (size_t f = 0; f < m_DataDef.fields.size(); ++f)
        {
            uint16_t length = 0;
            char* data = oper.GetData(int(f), length);
            if (!data || length == 0)
            {
                line.emplace_back("N/A");
                continue;
            }
            // A stored value need not end in a NUL; the conversion reads
            // texts up to one.
            std::string value(data, length);
            // Pads with zeros to at least 24 bytes, so the conversion finds defined bytes beyond a
            // short value: a 2-byte integer becomes 24 bytes, a 30-byte text 31.
            value.resize(std::max<size_t>(size_t(length) + 1, 24), '\0');
            // The buffer is reused for every cell, so it is emptied first; a conversion that
            // writes nothing then gives an empty cell and not the previous one.
            text[0] = 0;
            GetStrByDataType(text.data(), int(text.size()), m_DataDef.fields[f]->adoType, value.data());
            line.emplace_back(text.data());
        }
        out.push_back(std::move(line));
    }
    return true;
}
