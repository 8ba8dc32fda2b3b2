// Row buffers (dbrowbuf.h) and the database set's three readers of them.
#include "dbrowbuf.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "dataset.h"
#include "dbfieldtype.h"
#include "dbnamedic.h"
#include "dbrow.h"
#include "dbselect.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "imeterhub.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "winmsgbox.h"

size_t DbRowBufPutLength(uint8_t out[3], uint16_t length)
{
    if (length <= 253)
    {
        out[0] = uint8_t(length);
        return 1;
    }
    if (length <= 500)
    {
        out[0] = 0xFE;
        out[1] = uint8_t(length - 254);
        return 2;
    }
    out[0] = 0xFF;
    out[1] = uint8_t(length & 0xFF);
    out[2] = uint8_t(length >> 8);
    return 3;
}

size_t DbRowBufGetLength(const uint8_t* p, size_t avail, uint16_t& length)
{
    if (!p || avail < 1)
        return 0;
    if (p[0] < 0xFE)
    {
        length = p[0];
        return 1;
    }
    if (p[0] == 0xFE)
    {
        if (avail < 2)
            return 0;
        length = uint16_t(254 + p[1]);
        return 2;
    }
    if (avail < 3)
        return 0;
    length = uint16_t(p[1] | (p[2] << 8));
    return 3;
}

bool DbRowBufParseEntries(const char* p, size_t length, uint16_t count, std::vector<DbRowBufEntry>& out)
{
    out.clear();
    out.reserve(std::min<size_t>(count, length / 2));
    const uint8_t* at = reinterpret_cast<const uint8_t*>(p);
    size_t left = p ? length : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (left < 1)
            break;
        DbRowBufEntry entry{at[0], 0, nullptr};
        size_t code = DbRowBufGetLength(at + 1, left - 1, entry.length);
        if (code == 0 || left - 1 - code < entry.length)
            break;
        entry.bytes = reinterpret_cast<const char*>(at + 1 + code);
        out.push_back(entry);
        at += 1 + code + entry.length;
        left -= 1 + code + entry.length;
    }
    if (out.size() == count)
        return true;
    out.clear();
    return false;
}

bool DbRowBufNames(uint32_t code, std::string& dbName, std::string& tableName, bool quiet)
{
    dbName.clear();
    tableName.clear();
    const DbNameDic& dic = DbNameDic::Instance();
    uint32_t db = code >> 16;
    uint32_t table = code & 0xFFFF;
    if (db > dic.GetMaxNumber() || table > dic.GetMaxNumber())
    {
        if (!quiet)
            SystemMessageBox("数据压缩字典编号错误,字典:%d 数据:%d\r\n", int(dic.GetMaxNumber()),
                             int(std::max(db, table)));
        return false;
    }
    dbName = dic.GetName(db);
    tableName = dic.GetName(table);
    return true;
}

namespace
{
std::atomic<iMeterHub*> g_meter{nullptr};
std::once_flag g_meterOpened;
// The counter made at first use, kept for the life of the process on or off.
iMeterHub* g_meterKept = nullptr;

void openMeter()
{
    iMeterHubFactory* factory = MeterHubFactory::getInstance();
    g_meterKept = factory ? factory->createMeterHub() : nullptr;
    if (!g_meterKept)
        return;
    g_meterKept->AddRef();
    if (g_meterKept->open("db_GetDataBuf.cvs", 1000))
        g_meter.store(g_meterKept);
}
} // namespace

iMeterHub* DbRowBufMeter()
{
    std::call_once(g_meterOpened, openMeter);
    return g_meter.load();
}

void DbSetRowBufMeter(iMeterHub* meter)
{
    std::call_once(g_meterOpened, [] {});
    g_meter.store(meter);
}

void DbRowBufTrace(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    _qfxVFormatA(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = 0;
    ixprobe::getInstance()->print(text);
}

void SystemMessageBox(const char* format, ...)
{
    char text[2000];
    va_list args;
    va_start(args, format);
    _qfxVFormatA(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = 0;
    MessageBoxA(nullptr, text, "system message", MB_OK);
}

// The set's readers.

namespace
{
// A little-endian u32 at p (alignment free).
uint32_t u32At(const char* p)
{
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Whether the driver can search its rows by field with a value of keyLength
// bytes: the key field or a field a secondary search serves, an inline field
// at exactly its width.
bool searchable(DbTableDriver* driver, uint32_t field, uint32_t keyLength)
{
    const std::vector<FieldDef*>& fields = driver->m_DataDef.fields;
    if (field >= fields.size() || !fields[field])
        return false;
    const FieldDef& def = *fields[field];
    if (def.isInline && keyLength != def.width)
        return false;
    if (field == driver->m_KeyColumn)
        return true;
    switch (def.adoType)
    {
    case DBTYPE_SMALLINT:
    case DBTYPE_INTEGER:
    case DBTYPE_BOOLEAN:
    case DBTYPE_UNSIGNEDTINYINT:
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return true;
    default:
        return DbIsTextType(def.adoType);
    }
}
} // namespace

namespace
{
// The table identity that opens a row buffer: byte 1 and the u32 dictionary
// code, or the database and table names each ending in a zero. Answers the
// offset after it, 0 when it cannot be read; cut names the part cut short
// (null for a bad dictionary number, boxed unless quiet).
size_t readTableIdentity(const char* buf, size_t end, std::string& dbName, std::string& tableName, bool quiet,
                         const char*& cut)
{
    cut = nullptr;
    if (uint8_t(buf[0]) == 1)
    {
        if (end < 5)
        {
            cut = "code";
            return 0;
        }
        return DbRowBufNames(u32At(buf + 1), dbName, tableName, quiet) ? 5 : 0;
    }
    const char* nul = static_cast<const char*>(std::memchr(buf, 0, end));
    if (!nul)
    {
        cut = "db";
        return 0;
    }
    dbName.assign(buf, size_t(nul - buf));
    size_t at = size_t(nul - buf) + 1;
    nul = static_cast<const char*>(std::memchr(buf + at, 0, end - at));
    if (!nul)
    {
        cut = "table";
        return 0;
    }
    tableName.assign(buf + at, size_t(nul - (buf + at)));
    return size_t(nul - buf) + 1;
}
} // namespace

namespace
{
// 1 when the pair has a number and its table is loaded or defined; never
// numbers the pair.
int tableThere(const char* database, const char* table)
{
    const uint32_t tableNo = DbSet::FindTableNo(database, table);
    if (tableNo == 0)
        return 0;
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    return (tableNo < list.size() && list[tableNo]) || DbSet::GetTableInfo(tableNo) ? 1 : 0;
}
} // namespace

int DbSet::PeekRowBufTable(const char* buf, int32_t length, std::string& database, std::string& table)
{
    database.clear();
    table.clear();
    const char* cut = nullptr;
    if (!buf || length <= 0 || readTableIdentity(buf, size_t(length), database, table, true, cut) == 0 ||
        database.empty() || table.empty())
        return -1;
    return tableThere(database.c_str(), table.c_str());
}

int DbSet::PeekSelectTable(const char* database, const char* sql, std::string& table)
{
    DbSelectWords words;
    SplitSelectWords(sql, words);
    table = words.table;
    if (!database || !*database || table.empty())
        return -1;
    return tableThere(database, table.c_str());
}

namespace
{
// What the row buffers of one block share while they are applied: the
// table their identity bytes named last, and a row handle that nobody kept.
struct RowBufRun
{
    std::string identity; // the identity bytes as they stood
    std::string dbName, tableName;
    uint32_t tableNo = 0;
    std::vector<DbRowBufEntry> entries;
    xref<DbRow> spare;
};

// Applies one row buffer; run, when given, carries what the buffers of one
// block share.
void applyRowBuf(const char* buf, int32_t length, const uint8_t* fieldMap, uint8_t mapCount, RowBufRun* run)
{
    if (!buf || length <= 0)
    {
        DbRowBufTrace("DbSet::SetRowByDataBuf:空数据 len=%d\r\n", int(length));
        return;
    }
    const size_t end = size_t(length);
    auto truncated = [&](const char* what)
    { DbRowBufTrace("DbSet::SetRowByDataBuf:数据不完整[%s] len=%d\r\n", what, int(length)); };

    // Table identity: the same bytes as the buffer before name the same
    // table.
    RowBufRun single;
    RowBufRun& names = run ? *run : single;
    size_t at = 0;
    bool known = false;
    if (run && !run->identity.empty() && end >= run->identity.size() &&
        std::memcmp(buf, run->identity.data(), run->identity.size()) == 0)
    {
        at = run->identity.size();
        known = true;
    }
    else
    {
        const char* cut = nullptr;
        at = readTableIdentity(buf, end, names.dbName, names.tableName, false, cut);
        if (run)
            run->identity.clear();
        if (at == 0)
            return cut ? truncated(cut) : void();
    }

    // Key, entry count, entries.
    if (end - at < 8)
        return truncated("key");
    uint32_t keyField = u32At(buf + at);
    uint32_t keyLength = u32At(buf + at + 4);
    if (keyLength > 0xFFFF)
    {
        DbRowBufTrace("DbSet::SetRowByDataBuf:键长度错误 %u\r\n", keyLength);
        return;
    }
    if (end - at - 8 < keyLength)
        return truncated("key");
    const char* keyBytes = buf + at + 8;
    size_t after = at + 8 + keyLength;
    if (end - after < 2)
        return truncated("count");
    uint16_t count;
    std::memcpy(&count, buf + after, sizeof count);
    after += 2;
    std::vector<DbRowBufEntry>& entries = names.entries;
    if (!DbRowBufParseEntries(buf + after, end - after, count, entries))
        return truncated("entries");

    // The table: nothing is bound to a table that is not there.
    if (names.dbName.empty() || names.tableName.empty())
    {
        DbRowBufTrace("DbSet::SetRowByDataBuf:数据表名为空\r\n");
        return;
    }
    if (!known)
    {
        names.tableNo = DbSet::GetTableNo(names.dbName.c_str(), names.tableName.c_str());
        if (run)
            run->identity.assign(buf, at);
    }
    const uint32_t tableNo = names.tableNo;
    DbTableDriver* driver = tableNo ? DbSet::GetTableDriver(tableNo) : nullptr;
    if (!driver || !driver->m_pReleaseFun)
    {
        DbRowBufTrace("DbSet::SetRowByDataBuf:数据表不可用[%s %s]\r\n", names.dbName.c_str(),
                      names.tableName.c_str());
        return;
    }
    if (!searchable(driver, keyField, keyLength))
    {
        DbRowBufTrace("DbSet::SetRowByDataBuf:键字段错误[%s %s] field=%u len=%u\r\n", names.dbName.c_str(),
                      names.tableName.c_str(), keyField, keyLength);
        return;
    }

    // The key is searched as its field's type reads it (up to 8 bytes, or a
    // text up to its NUL): the copy is padded with zeros past its bytes.
    size_t room = std::max<size_t>(keyLength, 8) + 1;
    char small[64];
    char* key = room <= sizeof small ? small
                                     : static_cast<char*>(ixmalloc::getInstance()->allocate(
                                           room, 0, __FILE__, __LINE__, "DbSet::SetRowByDataBuf"));
    if (!key)
        return;
    std::memset(key, 0, room);
    std::memcpy(key, keyBytes, keyLength);
    {
        // A handle nobody kept after the row before serves this row.
        xref<DbRow> row = run && run->spare ? run->spare : xref<DbRow>(new DbRow);
        if (run)
            run->spare = nullptr;
        row->Attach(driver, int(keyField), key, 1);
        if (row->IsValid())
            row->SetRowByDataBuf(entries.data(), entries.size(), fieldMap, mapCount);
        else
            DbRowBufTrace("DbSet::SetRowByDataBuf:找不到数据行[%s %s]\r\n", names.dbName.c_str(),
                          names.tableName.c_str());
        if (run && row->getref() == 1)
            run->spare = row;
    }
    if (key != small)
        ixmalloc::getInstance()->free(key, __FILE__, __LINE__, "DbSet::SetRowByDataBuf");
}
// The rows a block's buffers are about to reach, asked of the caches a few
// buffers ahead (the key's place in its map, the row's slot, its buffer
// object, its record, its values, each a step later than the one before):
// the rows of a block lie anywhere in memory.
// Only buffers that open with the identity of the run and name the key
// column of a loaded table count; nothing is read outside the block.
class RowBufLookAhead
{
public:
    RowBufLookAhead(const char* block, size_t end, int32_t count)
        : m_Block(block), m_End(end), m_Count(size_t(count)), m_Next(4 + 4 * size_t(count))
    {
    }

    // Before the buffer at the cursor is applied: the steps for the buffers
    // kDistance[step] ahead of it.
    void Prefetch(const RowBufRun& run)
    {
        while (m_Seen <= m_Applied + kDistance[0] && m_Seen < m_Count)
            see();
        DbTableDriver* driver = driverOf(run);
        for (int step = -1; driver && step < 4; ++step)
        {
            const size_t at = m_Applied + kDistance[step + 1];
            if (at < m_Starts.size())
                prefetch(*driver, run, m_Starts[at], step);
        }
        ++m_Applied;
    }

private:
    static constexpr size_t kDistance[5] = {10, 8, 6, 4, 2}; // for the steps -1 to 3

    // The start and size of the next buffer, while the sizes stay inside.
    void see()
    {
        const uint32_t size = u32At(m_Block + 4 + 4 * m_Seen);
        ++m_Seen;
        if (m_Next > m_End || size > m_End - m_Next)
        {
            m_Seen = m_Count; // what follows is not read ahead
            return;
        }
        m_Starts.push_back({m_Next, size});
        m_Next += size;
    }
    static DbTableDriver* driverOf(const RowBufRun& run)
    {
        std::vector<DbTableDriver*>& list = DbTableDriverList();
        return !run.identity.empty() && run.tableNo < list.size() ? list[run.tableNo] : nullptr;
    }
    struct Span
    {
        size_t start, size;
    };
    void prefetch(const DbTableDriver& driver, const RowBufRun& run, const Span& span, int step) const
    {
        const char* buf = m_Block + span.start;
        const size_t id = run.identity.size();
        if (span.size < id + 8 || std::memcmp(buf, run.identity.data(), id) != 0)
            return;
        const uint32_t keyField = u32At(buf + id), keyLength = u32At(buf + id + 4);
        if (keyField != driver.m_KeyColumn || (keyLength != 4 && keyLength != 8) ||
            keyLength > span.size - id - 8)
            return;
        char key[8] = {};
        std::memcpy(key, buf + id + 8, keyLength);
        driver.PrefetchRow(key, step);
    }

    const char* m_Block;
    size_t m_End;
    size_t m_Count;
    size_t m_Next;
    size_t m_Seen = 0;
    size_t m_Applied = 0;
    std::vector<Span> m_Starts;
};
} // namespace

void DbSet::SetRowByDataBuf(const char* buf, int32_t length, const uint8_t* fieldMap, uint8_t mapCount)
{
    applyRowBuf(buf, length, fieldMap, mapCount, nullptr);
}

void DbSet::SetRowByDataBufEx(const char* buf, int32_t length)
{
    if (!buf || length <= 0)
        return;
    uint8_t n = uint8_t(buf[0]);
    if (n == 0)
    {
        SetRowByDataBuf(buf + 1, length - 1, nullptr, 0);
        return;
    }
    if (int32_t(n) > length - 1)
    {
        DbRowBufTrace("DbSet::SetRowByDataBufEx:数据不完整 n=%d len=%d\r\n", int(n), int(length));
        return;
    }
    uint8_t* map = static_cast<uint8_t*>(
        ixmalloc::getInstance()->allocate(n, 0, __FILE__, __LINE__, "DbSet::SetRowByDataBufEx"));
    if (!map)
        return;
    std::memcpy(map, buf + 1, n);
    SetRowByDataBuf(buf + 1 + n, length - 1 - n, map, n);
    ixmalloc::getInstance()->free(map, __FILE__, __LINE__, "DbSet::SetRowByDataBufEx");
}

void DbSet::SetRowsByDataBuf(const char* block, int32_t length)
{
    if (!block || length < 4)
        return;
    int32_t count = int32_t(u32At(block));
    if (count <= 0)
        return;
    const size_t end = size_t(length);
    if ((end - 4) / 4 < size_t(count))
    {
        DbRowBufTrace("DbSet::SetRowsByDataBuf:数据不完整 count=%d len=%d\r\n", int(count), int(length));
        return;
    }
    size_t offset = 4 + 4 * size_t(count);
    RowBufRun run;
    RowBufLookAhead ahead(block, end, count);
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t size = u32At(block + 4 + 4 * size_t(i));
        // Buffers are applied while they lie wholly inside the block.
        if (size > end - offset || size > uint32_t(INT32_MAX))
        {
            DbRowBufTrace("DbSet::SetRowsByDataBuf:数据不完整 %d/%d size=%u\r\n", int(i), int(count), size);
            return;
        }
        ahead.Prefetch(run);
        applyRowBuf(block + offset, int32_t(size), nullptr, 0, &run);
        offset += size;
    }
}
