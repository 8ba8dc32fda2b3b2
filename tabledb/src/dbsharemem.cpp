// Tables of storage type 4: every row and every value of a row is a shared
// block of the allocator, and the named row handle table lists the share ids
// of the rows, so a process under the same process name takes them back.
//
// Row handle table: 8-byte entries, little-endian. Entry 0 holds the capacity
// (entries the block holds, entry 0 included) in its low half and the count
// (entries in use, entry 0 included) in its high half; entries 1 .. count-1
// hold the rows' share ids in the order the rows were made, except that a
// removed id takes the last one into its place.
//
// Other processes of the same process name may change the table at the same
// time: every change is made under the allocator's lock between them, and
// the table is looked up by name again under it, so a block another process
// grew is seen at its new size. Nothing read from it is trusted further than
// the block reaches.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dbset.h"
#include "dbtabledriver.h"
#include "ixmalloc.h"
#include "ixprobe.h"

namespace
{
constexpr uint32_t kInitialEntries = 64;
constexpr uint32_t kGrowEntries = 64;

uint64_t loadLe(const char* at)
{
    auto* b = reinterpret_cast<const unsigned char*>(at);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

void storeLe(char* at, uint64_t v)
{
    auto* b = reinterpret_cast<unsigned char*>(at);
    for (int i = 0; i < 8; ++i, v >>= 8)
        b[i] = static_cast<unsigned char>(v);
}

struct HandleTable
{
    char* bytes;
    uint64_t entry(uint32_t i) const { return loadLe(bytes + size_t(i) * 8); }
    void setEntry(uint32_t i, uint64_t v) { storeLe(bytes + size_t(i) * 8, v); }
    uint32_t capacity() const { return uint32_t(entry(0)); }
    uint32_t count() const { return uint32_t(entry(0) >> 32); }
    void setHead(uint32_t capacity, uint32_t count) { setEntry(0, uint64_t(count) << 32 | capacity); }
};

// Holds the lock between the processes of the process name.
class CrossProcessHold
{
public:
    CrossProcessHold() { ixmalloc::getInstance()->shareLock(); }
    ~CrossProcessHold() { ixmalloc::getInstance()->shareUnlock(); }
    CrossProcessHold(const CrossProcessHold&) = delete;
    CrossProcessHold& operator=(const CrossProcessHold&) = delete;
};

// The driver's row handle table as it stands now (another process may have
// grown it), with the entries the block really holds; null bytes when the
// driver has none. Called under CrossProcessHold.
HandleTable currentTable(DbTableDriver* driver, uint32_t& held)
{
    held = 0;
    if (!driver->m_pShareRowTable)
        return HandleTable{nullptr};
    ixmalloc* heap = ixmalloc::getInstance();
    if (void* now = heap->namedBlock(size_t(kInitialEntries) * 8, driver->m_ShareRowName.c_str(), 2, __FILE__,
                                     __LINE__, "DbTableDriver::RecoveryDbRow"))
        driver->m_pShareRowTable = now;
    held = uint32_t(std::min<size_t>(heap->blockSize(driver->m_pShareRowTable) / 8, UINT32_MAX));
    return HandleTable{static_cast<char*>(driver->m_pShareRowTable)};
}

// Share ids of the shared rows that live in this process. A second driver
// of the same table (a table loaded again while the old driver is still
// held) must not take them back: they are the first one's, and go with it.
std::unordered_set<uint64_t>& liveRowIds()
{
    static auto* const ids = new std::unordered_set<uint64_t>;
    return *ids;
}

void trace(const char* format, const DbTableDriver* driver, unsigned long long a, unsigned long long b)
{
    ixprobe::getInstance()->LevelPrintf(56, format, driver->m_DbName.c_str(), driver->m_TableName.c_str(), a,
                                        b);
}

// Why a listed row cannot be taken back; null when it can. Every value id
// that resolves is put in values, so the caller can free them.
const char* checkRow(DbTableDriver* driver, char* row, std::vector<void*>& values)
{
    ixmalloc* heap = ixmalloc::getInstance();
    const char* fault = nullptr;
    for (FieldDef* field : driver->m_DataDef.fields)
    {
        if (!field || field->isInline)
            continue;
        uint64_t id = loadLe(row + field->offset);
        if (id == 0)
            continue;
        auto* value = static_cast<char*>(heap->blockOf(id));
        if (!value)
        {
            fault = "value id resolves to no block";
            continue;
        }
        values.push_back(value);
        size_t bytes = heap->blockSize(value);
        uint16_t length = 0;
        if (bytes >= 2)
            std::memcpy(&length, value, 2);
        if (bytes < 2 || bytes < size_t(2) + length)
            fault = "value block shorter than its length";
    }
    return fault;
}
} // namespace

DbMemMgr* DbTableDriver::CreateDbRowData_ShareMem(xref<DbMemMgr>& out, DbTableDriver* driver, const void* key)
{
    auto* row = new DbMemMgr;
    out = row;
    row->releaseHook = DbRowDataDelete_ShareMem;
    row->hookContext = driver;
    FieldDef* keyDef = driver->keyField();
    uint64_t id = 0;
    if (!keyDef || !row->CreateShareBuf(driver->m_DataDef.rowSize, id))
    {
        out = nullptr;
        return nullptr;
    }
    liveRowIds().insert(id);
    SetDbRowShareMemHand(driver, id);
    if (!AddDataToMap(keyDef->offset, keyDef->adoType, driver, row, key))
    {
        out = nullptr;
        return nullptr;
    }
    return row;
}

void DbTableDriver::SetDbRowShareMemHand(DbTableDriver* driver, uint64_t id)
{
    if (!driver || !driver->m_pShareRowTable)
        return;
    CrossProcessHold hold;
    uint32_t held = 0;
    HandleTable table = currentTable(driver, held);
    // A head that claims more than the block holds is held to the block.
    uint32_t capacity = std::min(table.capacity(), held);
    uint32_t count = std::min(table.count(), capacity);
    if (count >= capacity)
    {
        uint32_t grown = capacity + kGrowEntries;
        void* moved = ixmalloc::getInstance()->resizeNamed(driver->m_pShareRowTable, size_t(grown) * 8,
                                                           driver->m_ShareRowName.c_str(), 2, __FILE__, __LINE__,
                                                           "DbTableDriver::SetDbRowShareMemHand");
        if (!moved)
        {
            // The row lives in this process; only a later one will not see it.
            trace("DbTableDriver::SetDbRowShareMemHand: 行句柄表无法扩大 表[%s][%s] 容量[%llu] id[%llx]\r\n",
                  driver, capacity, id);
            return;
        }
        driver->m_pShareRowTable = moved;
        table.bytes = static_cast<char*>(moved);
        capacity = grown;
        table.setHead(capacity, count);
    }
    table.setEntry(count, id);
    table.setHead(capacity, count + 1);
    driver->m_ShareRowPlace[id] = count;
}

void DbTableDriver::DbRowDataDelete_ShareMem(void* context, DbMemMgr* row)
{
    auto* driver = static_cast<DbTableDriver*>(context);
    if (!driver || !row)
        return;
    liveRowIds().erase(row->shareId);
    CrossProcessHold hold;
    DatasetDataOper::FreeRowValues(driver->m_DataDef, row->GetBuf(), DBUSETYPE_SHAREMEM);
    uint32_t held = 0;
    HandleTable table = currentTable(driver, held);
    if (!table.bytes)
        return;
    const uint64_t id = row->shareId;
    const uint32_t count = std::min({table.count(), table.capacity(), held});
    uint32_t at = 0;
    auto known = driver->m_ShareRowPlace.find(id);
    if (known != driver->m_ShareRowPlace.end())
    {
        if (known->second < count && table.entry(known->second) == id)
            at = known->second;
        driver->m_ShareRowPlace.erase(known);
    }
    for (uint32_t i = 1; at == 0 && i < count; ++i)
        if (table.entry(i) == id)
            at = i;
    if (at == 0)
        return;
    uint64_t moved = table.entry(count - 1);
    table.setEntry(at, moved);
    table.setEntry(count - 1, 0);
    table.setHead(table.capacity(), count - 1);
    if (at != count - 1)
        driver->m_ShareRowPlace[moved] = at;
}

bool DbTableDriver::RecoveryDbRow(DbTableDriver* driver)
{
    ixmalloc* heap = ixmalloc::getInstance();
    CrossProcessHold hold;
    std::string name = DbSet::GetShareMemName(driver->m_TableNo);
    driver->m_ShareRowName = name;
    void* block = heap->namedBlock(size_t(kInitialEntries) * 8, name.c_str(), 2, __FILE__, __LINE__,
                                   "DbTableDriver::RecoveryDbRow");
    if (!block)
    {
        trace("DbTableDriver::RecoveryDbRow: 行句柄表无法打开 表[%s][%s] [%llu][%llu]\r\n", driver, 0, 0);
        return false;
    }
    driver->m_pShareRowTable = block;
    HandleTable table{static_cast<char*>(block)};
    // Nothing found is trusted: the head must describe the block it is in.
    const uint64_t held = heap->blockSize(block) / 8;
    uint32_t capacity = table.capacity();
    uint32_t count = table.count();
    if (capacity == 0 && count == 0)
    {
        table.setHead(kInitialEntries, 1);
        return true;
    }
    if (capacity == 0 || capacity > held)
    {
        trace("DbTableDriver::RecoveryDbRow: 行句柄表容量无效 表[%s][%s] 容量[%llu] 块[%llu]\r\n", driver,
              capacity, held);
        capacity = uint32_t(held);
    }
    if (count == 0 || count > capacity)
    {
        trace("DbTableDriver::RecoveryDbRow: 行句柄表数目无效 表[%s][%s] 数目[%llu] 容量[%llu]\r\n", driver,
              count, capacity);
        count = count == 0 ? 1 : capacity;
    }
    table.setHead(capacity, count);

    FieldDef* key = driver->keyField();
    const uint32_t rowSize = driver->m_DataDef.rowSize;
    std::unordered_set<uint64_t> taken;
    uint32_t i = 1;
    while (i < table.count())
    {
        const uint64_t id = table.entry(i);
        if (!taken.count(id) && liveRowIds().count(id))
        {
            ixprobe::getInstance()->LevelPrintf(
                56, "DbTableDriver::RecoveryDbRow: 行属于本进程中的另一个表 表[%s][%s] 行[%u] id[%llx]\r\n",
                driver->m_DbName.c_str(), driver->m_TableName.c_str(), i,
                static_cast<unsigned long long>(id));
            ++i;
            continue;
        }
        auto* bytes = static_cast<char*>(heap->blockOf(id));
        const char* fault = nullptr;
        std::vector<void*> values;
        if (taken.count(id))
            fault = "row listed twice";
        else if (!bytes)
            fault = "row id resolves to no block";
        else if (heap->blockSize(bytes) < rowSize)
            fault = "row block shorter than a row";
        else
            fault = checkRow(driver, bytes, values);
        if (fault)
        {
            ixprobe::getInstance()->LevelPrintf(
                56, "DbTableDriver::RecoveryDbRow: 行被丢弃 表[%s][%s] 行[%u] id[%llx] %s\r\n",
                driver->m_DbName.c_str(), driver->m_TableName.c_str(), i, static_cast<unsigned long long>(id),
                fault);
            // A row listed twice is the first one's; the blocks of any other
            // bad row are nobody's.
            if (!taken.count(id))
            {
                for (void* value : values)
                    heap->free(value, __FILE__, __LINE__, "DbTableDriver::RecoveryDbRow");
                if (bytes)
                    heap->free(bytes, __FILE__, __LINE__, "DbTableDriver::RecoveryDbRow");
            }
            uint32_t last = table.count() - 1;
            table.setEntry(i, table.entry(last));
            table.setEntry(last, 0);
            table.setHead(table.capacity(), last);
            continue;
        }
        auto* row = new DbMemMgr;
        row->releaseHook = DbRowDataDelete_ShareMem;
        row->hookContext = driver;
        row->buf = bytes;
        row->size = uint32_t(heap->blockSize(bytes));
        row->shareId = id;
        row->isShare = true;
        taken.insert(id);
        liveRowIds().insert(id);
        driver->m_ShareRowPlace[id] = i;
        // A row whose key is present goes at once: its hook moves the last
        // entry into this place, which is taken next.
        if (AddDataToMap(key->offset, driver, row, key->adoType))
            ++i;
    }
    return true;
}
