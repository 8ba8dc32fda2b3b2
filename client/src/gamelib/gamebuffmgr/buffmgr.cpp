// BuffMgr: the record list in its row's binary column, its script methods
// and properties.
//
// Every change builds the new list apart and stores it with one SetBinary,
// so a refused write (no row, a list past the column's 64 KiB) leaves the
// stored list as it was and fires no event.
#include "buffmgr.h"

#include <cstring>
#include <vector>

#include "ixprobe.h"
#include "lmlscript.h"
#include "tbdata.h"

// Packs fixed-size records end to end in one binary column and edits that byte string as a whole.
// SetUseDb resolves the column, then SetUserId opens the row, clears it and asks getBuffSz for the
// record size; until both have run, lookups find nothing and add fails. Lookups fetch the bytes
// from the row each time, and add and removeRecord write through SetBuffBuf and report through
// SetEvent, which a derived class overrides. The script members at the end wrap the two binding
// calls.
BuffMgr::BuffMgr()
{
    setVisible(false);
}

uint32_t BuffMgr::RecordId(const uint8_t* record)
{
    // Built byte by byte, low byte first, because packed records need not start on a 4-byte
    // boundary: 2A 01 00 00 reads as 0x12A, 298.
    return uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
           uint32_t(record[3]) << 24;
}

uint8_t BuffMgr::RecordType(const uint8_t* record)
{
    return record[4];
}

int BuffMgr::notOnClient(int, int)
{
    alert("客户端不提供!");
    return 0;
}

void BuffMgr::SetEvent(const uint8_t*, int) {}

int BuffMgr::getFixedCode(int, int, int, int)
{
    return -1;
}

int BuffMgr::getBuffSz()
{
    alert("getBuffSz 需要重载!");
    // Five bytes is the bare head, id and type. SetUserId asks for this value through the virtual
    // call, so an override decides the stride of the whole list.
    return 5;
}

const uint8_t* BuffMgr::GetBuffBuf(uint16_t& length)
{
    length = 0;
    // Column 0 is the key: no list column is defined yet.
    if (!m_row || m_column == 0)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(m_row->GetBinary(m_column, &length));
}

const uint8_t* BuffMgr::GetBuffList(uint16_t& count)
{
    count = 0;
    uint16_t length = 0;
    const uint8_t* list = GetBuffBuf(length);
    if (!list || m_recordSize <= 0)
        return nullptr;
    // The division drops an unfinished tail: 47 bytes of 20-byte records give a count of 2.
    count = uint16_t(length / m_recordSize);
    return count ? list : nullptr;
}

int BuffMgr::SetBuffBuf(const void* bytes, int length)
{
    return m_row && m_column != 0 && m_row->SetBinary(m_column, bytes, length) ? 1 : 0;
}

int BuffMgr::indexOf(uint32_t id)
{
    uint16_t count = 0;
    const uint8_t* list = GetBuffList(count);
    for (int i = 0; i < count; ++i)
        if (RecordId(list + size_t(i) * size_t(m_recordSize)) == id)
            return i;
    return -1;
}

const uint8_t* BuffMgr::FindRecord(uint32_t id)
{
    const int index = indexOf(id);
    if (index < 0)
        return nullptr;
    uint16_t count = 0;
    // A found index proves that the list exists and holds more than index records, and nothing is
    // written in between, so this second fetch needs no null check.
    return GetBuffList(count) + size_t(index) * size_t(m_recordSize);
}

int BuffMgr::add(const uint8_t* record)
{
    if (!record)
        return -1;
    // The record size is still 0 before SetUserId, so an unbound manager stops here with -2.
    if (!m_row || !m_row->IsValid() || m_recordSize <= 0)
        return -2;
    uint16_t count = 0;
    const uint8_t* list = GetBuffList(count);
    // Only whole records are kept: stray bytes after the last one would put
    // the new record off the record boundaries.
    const size_t kept = size_t(count) * size_t(m_recordSize);
    std::vector<uint8_t> value(kept + size_t(m_recordSize));
    if (kept)
        std::memcpy(value.data(), list, kept);
    std::memcpy(value.data() + kept, record, size_t(m_recordSize));
    // Lengths are read back as 16 bits. With 20-byte records 3276 of them fit (65520 bytes); one
    // more would make 65540 and is refused.
    if (value.size() > 0xFFFF || !SetBuffBuf(value.data(), int(value.size())))
        return -3;
    uint16_t length = 0;
    // The event gets the bytes as the row now holds them, fetched after the write. The new record
    // starts at kept, offset 40 when two 20-byte records were there before.
    const uint8_t* stored = GetBuffBuf(length);
    if (stored && length >= value.size())
        SetEvent(stored + kept, 1);
    return 0;
}

int BuffMgr::removeRecord(uint32_t id, bool event)
{
    const int index = indexOf(id);
    if (index < 0)
        return -1;
    uint16_t length = 0;
    const uint8_t* list = GetBuffBuf(length);
    const size_t at = size_t(index) * size_t(m_recordSize);
    if (!list || length < at + size_t(m_recordSize))
        return -2;
    size_t from = at;
    if (event)
    {
        SetEvent(list + at, 2);
        // The removal script may have changed the list: the record goes
        // from where it is now, if it is still there.
        const int now = indexOf(id);
        // The script already removed the record itself. That counts as done, with the index it had
        // before the event.
        if (now < 0)
            return index;
        from = size_t(now) * size_t(m_recordSize);
        // Fetched again with its new length, since a write made during the event leaves the
        // earlier pointer and length out of date.
        list = GetBuffBuf(length);
    }
    std::vector<uint8_t> value(list, list + length);
    // With 20-byte records, index 1 erases bytes 20 to 39 and the later records move down, keeping
    // their order.
    value.erase(value.begin() + std::ptrdiff_t(from),
                value.begin() + std::ptrdiff_t(from + size_t(m_recordSize)));
    SetBuffBuf(value.empty() ? nullptr : value.data(), int(value.size()));
    return index;
}

int BuffMgr::del(uint32_t id)
{
    return removeRecord(id, true);
}

int BuffMgr::del_noevent(uint32_t id)
{
    return removeRecord(id, false);
}

int BuffMgr::DebugInfo_ShowAllBuff(std::string& text)
{
    uint16_t count = 0;
    const uint8_t* list = GetBuffList(count);
    for (int i = 0; i < count; ++i)
        text += "[" + std::to_string(RecordId(list + size_t(i) * size_t(m_recordSize))) + "]";
    // The trace prints the whole string, including whatever the caller had in it before the call.
    ixprobe::getInstance()->trace("BuffMgr::DebugInfo_ShowAllBuff %s\n", text.c_str());
    return count;
}

bool BuffMgr::SetUseDb(const char* database, const char* table, const char* field)
{
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    // A null argument or a missing interface ends as -1 and is refused below like an unknown
    // field. The members are set only after that check, so an earlier definition survives a
    // failure. The open row is not touched: a new table takes effect with the next SetUserId.
    const int index = set && database && table && field ? set->GetFieldIndex(database, table, field) : -1;
    // Column 0 is the key: never a list.
    if (index < 1 || index > 0xFFFF)
    {
        ixprobe::getInstance()->trace("BuffMgr DB define err!!\n");
        return false;
    }
    m_database = database;
    m_table = table;
    m_column = uint16_t(index);
    return true;
}

void BuffMgr::SetUserId(int keyColumn, int32_t key)
{
    m_row = xref<TBDATA::CDBRow>(new TBDATA::CDBRow());
    m_row->Open(m_database.c_str(), m_table.c_str(), keyColumn, &key, 1);
    if (!m_row->IsValid())
        ixprobe::getInstance()->trace("数据库没有读取成功!\n");
    // Clearing needs the column from SetUseDb. The old records go without a SetEvent call.
    SetBuffBuf(nullptr, 0);
    m_recordSize = getBuffSz();
}

bool BuffMgr::OnDelete()
{
    // Without a row the lookups return null and add answers -2, so the column and record size can
    // stay as they are.
    m_row = nullptr;
    m_database.clear();
    m_table.clear();
    return Item::OnDelete();
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

Ret setUseDb(BuffMgr& m, MemberArgs& a)
{
    if (a.count() != 3)
    {
        ixprobe::getInstance()->trace("BuffMgr DB define err!!\n");
        return Ret::err();
    }
    const std::string database(a.text(0)), table(a.text(1)), field(a.text(2));
    return m.SetUseDb(database.c_str(), table.c_str(), field.c_str()) ? Ret::ok() : Ret::err();
}

Ret setUserId(BuffMgr& m, MemberArgs& a)
{
    if (a.count() != 2)
        return Ret::err();
    m.SetUserId(int(a.toLong(0)), int32_t(a.toLong(1)));
    // The item's own dispatcher answers the call as well.
    return Ret::norun();
}

// A property write runs the method of the same name with the assigned text
// read as its arguments.
bool assign(BuffMgr& m, MemberArgs& a, const char* types, int method)
{
    VREF value = a.value(0);
    script::ARGS* args = LmlScript::GetArgument(types, value.get());
    if (args)
    {
        // Going through the method keeps its argument count check in force. Its result is dropped,
        // and text that gives no argument list runs nothing; the assignment answers true either
        // way.
        m.script_callfunc(method, *args, nullptr);
        LmlScript::DelArgs(args);
    }
    return true;
}
} // namespace

const script::MemberTable& BuffMgr::scriptMemberTable()
{
    using M = script::Members<BuffMgr>;
    static const script::MemberTable t = script::MemberTable::make<BuffMgr, Item>({
        M::method("setusedb", setUseDb)
            .doc("(database, table, field) where the list is kept: the binary field of that table"),
        M::method("setUserId", setUserId)
            .doc("(key column, key) binds the row whose key column holds the key (made when missing) and "
                 "empties "
                 "its list"),
        M::method("CanUpdate",
                  [](BuffMgr& m, MemberArgs&)
                  {
                      m.alert("CanUpdate 作废!");
                      return Ret::ok();
                  })
            .doc("() retired: shows a notice and does nothing"),
        M::setter("setusedb",
                  [](BuffMgr& m, MemberArgs& a) { return assign(m, a, "sss", script::idOf("setusedb")); })
            .doc("(\"database,table,field\") as the method setusedb"),
        M::setter("setUserId",
                  [](BuffMgr& m, MemberArgs& a) { return assign(m, a, "ii", script::idOf("setUserId")); })
            .doc("(\"key column,key\") as the method setUserId"),
    });
    return t;
}
