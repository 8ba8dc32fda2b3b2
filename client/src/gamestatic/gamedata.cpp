// A role's live numbers in its shared rows: row selection by table name,
// change requests within limits, the packed 8-byte field records of the
// server, fields by column name, one field sent to other clients, and the
// key/digit arrays of byte-array columns.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamestatic.h"
#include "itemio.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "xmem.h"

namespace
{
// One record: byte 0 is the table name's first letter, byte 1 its sixth letter or '_', byte 2 the
// column, byte 3 stays 0, and bytes 4 to 7 hold the value as it lies in memory.
constexpr int kRecordSize = 8;

// The current value of a change request's field, read when not read yet.
TBDATA::CDBRow* currentRow(DataChg& c, ShareDt& dt)
{
    TBDATA::CDBRow* row = CGameStatic::GetDbRow(&dt, c.table.c_str());
    if (!row || !row->IsValid())
        return nullptr;
    // 0 stands for "not read yet", so a field that really holds 0 is merely read again. Any other
    // value is kept without a look at the row; a request used again after the row changed
    // elsewhere must have current set to 0 first.
    if (c.current == 0)
        c.current = row->GetInt(c.column);
    return row;
}

void traceChange(const char* what, const DataChg& c)
{
    ixprobe::getInstance()->traceLevel(356, "CGameStatic::%s 数据成功改变[字段:%s][改变:%d][当前:%d][最大:%d]\n", what,
                                       c.table.c_str(), c.change, c.current, c.max);
}

// Here applied becomes the change that really took place, not the one asked for: from 90 with +20
// and a limit of 100 it is 10. It must be worked out before current is overwritten.
void applyChange(const char* what, DataChg& c, TBDATA::CDBRow& row, int32_t next)
{
    c.applied = next - c.current;
    c.current = next;
    row.SetInt(c.column, next);
    traceChange(what, c);
}
} // namespace

// Splits "rolescp.CuLife" into table and field; a name without a dot, or with one in its first two
// places, is taken whole as a field of rolessvp. The limit stays 0, meaning none, until EvalMax
// runs.
void DataChangeItem::Init(const char* fieldName, const char* changeText_, const char* maxText_, int param_)
{
    const std::string name = fieldName ? fieldName : "";
    const size_t dot = name.find('.');
    if (dot == std::string::npos || dot < 2)
    {
        table = "rolessvp";
        field = name;
    }
    else
    {
        table = name.substr(0, dot);
        field = name.substr(dot + 1);
    }
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    const int index = set ? set->GetFieldIndex(CGameStatic::kServerDb, table.c_str(), field.c_str()) : -1;
    column = uint8_t(index);
    maxText = maxText_ ? maxText_ : "";
    changeText = changeText_ ? changeText_ : "";
    // atoi stops at the first character that is no digit, so "30%" gives 30. The percent sign is
    // looked for later, in GetAddChg, which is why the text is kept.
    change = applied = std::atoi(changeText.c_str());
    max = 0;
    current = 0;
    param = param_;
}

// The limit text is either a number, such as "500", or a table.field name whose present value is
// read from the role's rows. A missing row leaves the limit at 0.
int32_t DataChangeItem::EvalMax(ShareDt& dt)
{
    max = 0;
    if (maxText.empty())
        return 0;
    const size_t dot = maxText.find('.');
    if (dot != std::string::npos)
    {
        TBDATA::CDBRow* row = CGameStatic::GetDbRow(&dt, maxText.substr(0, dot).c_str());
        if (row && row->IsValid())
        {
            TBDATA::CDBRow& r = *row;
            max = r.GetInt(r.GetFieldIndex(maxText.substr(dot + 1).c_str()));
        }
    }
    else
        max = std::atoi(maxText.c_str());
    // An upper limit has no meaning for a decrease. Dropping it also makes GetAddChg take a
    // negative percentage from the current value instead of the maximum.
    if (max > 0 && change < 0)
        max = 0;
    return max;
}

TBDATA::CDBRow* CGameStatic::GetDbRow(ShareDt* dt, const char* table)
{
    // The choice below reads the sixth character, so shorter names must be turned away first. Only
    // the first and sixth characters count, which lets PackToRows pass made-up names. The pointer
    // returned points into dt and lives no longer than it.
    if (!dt || !table || std::strlen(table) < 7)
    {
        ixprobe::getInstance()->traceLevel(356, "CGameStatic::GetDbRow 得到表错误[%s]\n", table ? table : "");
        return nullptr;
    }
    const char sixth = table[5];
    if (table[0] == 'u')
        return sixth == 's' ? &dt->userssvp : sixth == 'c' ? &dt->userscp : &dt->usersvp;
    switch (sixth)
    {
    case 's':
        return &dt->rolessvp;
    case 'c':
        return &dt->rolescp;
    // PackToRows puts '_' in this place for a role_show record.
    case '_':
        return &dt->role_show;
    default:
        return &dt->rolesvp;
    }
}

// The sign of max picks the rule: positive is a ceiling, negative a floor, 0 no limit. Returns 1
// when written, -4 for a zero change, -5 without a row or when nothing would change, and -6 or -7
// when the old value already lies beyond the ceiling or floor.
int CGameStatic::AddData(DataChg& c, ShareDt& dt)
{
    TBDATA::CDBRow* row = currentRow(c, dt);
    if (!row)
        return -5;
    ixprobe::getInstance()->traceLevel(356, "CGameStatic::AddData [改前当前:%d]\n", c.current);
    if (c.change == 0)
        return -4;
    const int32_t old = c.current;
    // Added in 64 bits, so the sum cannot overflow before it is cut to the limits.
    int64_t next = int64_t(old) + c.change;
    if (c.max > 0)
    {
        if (old > c.max)
            return -6;
        if (next > c.max)
            next = c.max;
    }
    else if (c.max < 0)
    {
        if (old < c.max)
            return -7;
        if (next < c.max)
            next = c.max;
    }
    // A sum past the 32-bit range stops at its end.
    next = next > INT32_MAX ? INT32_MAX : next < INT32_MIN ? INT32_MIN : next;
    if (next == old)
        return -5;
    applyChange("AddData", c, *row, int32_t(next));
    return 1;
}

// Unlike AddData it keeps the result at 0 or above, ignores a negative max, and pulls an old value
// beyond the ceiling back instead of refusing: 120 with +5 and a limit of 100 writes 100.
int CGameStatic::AddDataAmbit(DataChg& c, ShareDt& dt)
{
    TBDATA::CDBRow* row = currentRow(c, dt);
    if (!row)
        return -3;
    ixprobe::getInstance()->traceLevel(356, "CGameStatic::AddDataAmbit [改前当前:%d]\n", c.current);
    if (c.change == 0)
        return -4;
    const int32_t old = c.current;
    int64_t next = int64_t(old) + c.change;
    if (next < 0)
        next = 0;
    if (c.max > 0 && next > c.max)
        next = c.max;
    if (next > INT32_MAX)
        next = INT32_MAX;
    if (next == old)
        return -5;
    applyChange("AddDataAmbit", c, *row, int32_t(next));
    return 1;
}

// Here change is the new value itself, not a difference, and max is not applied.
int CGameStatic::SetData(DataChg& c, ShareDt& dt)
{
    TBDATA::CDBRow* row = currentRow(c, dt);
    if (!row)
        return -3;
    if (c.change == c.current)
        return -5;
    applyChange("SetData", c, *row, c.change);
    return 1;
}

// Call it once after Init and before AddData: it fills in max and turns a percentage into an
// amount. "10%" gives 50 for a maximum of 500, or 30 for a current value of 300 when max is 1 or
// less. The text keeps its percent sign, so a second call would take 10 percent of something with
// the amount 50 as the percentage.
int32_t CGameStatic::GetAddChg(DataChg& c, ShareDt& dt)
{
    c.EvalMax(dt);
    if (!c.changeText.empty() && c.changeText.back() == '%')
    {
        int64_t amount;
        if (c.max > 1)
            amount = int64_t(c.max) * c.change / 100;
        else
        {
            TBDATA::CDBRow* row = GetDbRow(&dt, c.table.c_str());
            if (!row || !row->IsValid())
                return 0;
            c.current = row->GetInt(c.column);
            amount = int64_t(c.current) * c.change / 100;
        }
        c.change = c.applied = int32_t(amount); // |amount| stays below 2^31 for percentages up to 100
        ixprobe::getInstance()->traceLevel(283, "CGameStatic::GetAddChg 百分比值[sChg:%s][iMax:%d][iCuDt:%d]\n",
                                           c.changeText.c_str(), c.max, c.current);
    }
    ixprobe::getInstance()->traceLevel(283, "CGameStatic::GetAddChg [iMax:%d][iChg:%d]\n", c.max, c.change);
    return c.change;
}

// Adds one record at the end of out, so repeated calls build one message. The buffer must hold
// nothing but such records, since the trace below walks it from the start in steps of 8 bytes.
int CGameStatic::RowsToPack(xmem& out, const char* table, int column, int32_t value)
{
    if (!table || std::strlen(table) < 6)
        return -1;
    uint8_t record[kRecordSize] = {};
    record[0] = uint8_t(table[0]);
    // In role_show the sixth letter is 's', the same as in rolessvp; '_' keeps the two apart.
    record[1] = uint8_t(table[0] == 'r' && table[4] == '_' ? '_' : table[5]);
    record[2] = uint8_t(column);
    std::memcpy(record + 4, &value, 4);
    out.append(record, sizeof record);

    std::string text;
    const size_t count = out.size() / kRecordSize;
    for (size_t i = 0; i < count; ++i)
    {
        const char* r = out.getBuf() + i * kRecordSize;
        int32_t v;
        std::memcpy(&v, r + 4, 4);
        text += r[0];
        text += r[1];
        text += "[" + std::to_string(uint8_t(r[2])) + "]=" + std::to_string(v) + ";";
    }
    ixprobe::getInstance()->traceLevel(355, "CGameStatic RowsToPack %s, %d\n", text.c_str(), int(count));
    return 0;
}

// Returns the number of records in the data, counting those skipped for want of a row or column,
// and -1 when the size is no multiple of 8. Earlier records stay written when a later one is
// skipped.
int CGameStatic::PackToRows(const char* data, size_t size, ShareDt* dt)
{
    ixprobe::getInstance()->traceLevel(355, "CGameStatic PackToRows[dtsz:%d][note:%d]\n", int(size), kRecordSize);
    if (size % kRecordSize != 0 || !dt || (size && !data))
        return -1;
    const size_t count = size / kRecordSize;
    for (size_t i = 0; i < count; ++i)
    {
        const char* r = data + i * kRecordSize;
        char name[9];
        // Builds an eight-letter name with the record's letter in sixth place, so 'r' and 'c' give
        // "rolescxx". The last copy takes three bytes to bring the terminating zero along.
        std::memcpy(name, r[0] == 'u' ? "userx" : "roles", 5);
        name[5] = r[1];
        std::memcpy(name + 6, "xx", 3);
        const int column = uint8_t(r[2]);
        int32_t value;
        std::memcpy(&value, r + 4, 4);
        TBDATA::CDBRow* row = GetDbRow(dt, name);
        if (!row || !row->IsValid())
            continue;
        // The row refuses a column it does not have: no write, no notice.
        if (!row->SetInt(column, value))
            continue;
        row->Update();
        ixprobe::getInstance()->traceLevel(358, "CGameStatic PackToRows[dbn:%c%c][fid:%d][cudt:%d]\n", r[0], r[1],
                                           column, value);
    }
    ixprobe::getInstance()->traceLevel(355, "CGameStatic PackToRows[sz:%d]\n", int(count));
    return int(count);
}

int32_t CGameStatic::AddDataByName(TBDATA::CDBRow* row, const char* name, int32_t delta)
{
    if (!row || !row->IsValid())
        return 0;
    const int index = row->GetFieldIndex(name);
    // Added as unsigned numbers, so a sum past the 32-bit range wraps around instead of being
    // undefined. No limit is applied here, unlike in AddData.
    const int32_t sum = int32_t(uint32_t(row->GetInt(index)) + uint32_t(delta));
    row->SetInt(index, sum);
    return sum;
}

int32_t CGameStatic::GetDataByName(TBDATA::CDBRow* row, const char* name)
{
    if (!row || !row->IsValid())
        return 0;
    const int index = row->GetFieldIndex(name);
    // An unknown name and column 0 both read as 0.
    return index >= 1 ? row->GetInt(index) : 0;
}

int32_t CGameStatic::SetDataByName(TBDATA::CDBRow* row, const char* name, int32_t value)
{
    if (!row || !row->IsValid())
        return 0;
    row->SetInt(row->GetFieldIndex(name), value);
    return value;
}

// Elements count from 0: in "5;12;7" element 1 is 12. A missing column or an element outside the
// list gives 0, the same as a stored 0.
int32_t CGameStatic::GetListDataByName(TBDATA::CDBRow* row, const char* name, int element)
{
    if (!row || !row->IsValid())
        return 0;
    const int index = row->GetFieldIndex(name);
    if (index < 0)
        return 0;
    std::vector<ksc::XString> pieces;
    SplitQuoted(row->GetString(index), ';', pieces);
    if (element < 0 || size_t(element) >= pieces.size())
        return 0;
    return std::atoi(static_cast<const char*>(pieces[size_t(element)]));
}

// Mode 1 sends through toc and mode 2 through toG. Only a missing connection or row gives -1; 0
// also covers an unknown mode or column, where nothing is sent.
int CGameStatic::SendTbData(ItemIo* connection, TBDATA::CDBRow* row, const char* name, int mode)
{
    if (!connection || !row || !row->IsValid())
        return -1;
    if (mode != 1 && mode != 2)
        return 0;
    const int index = row->GetFieldIndex(name);
    if (index < 0 || index > 255)
        return 0; // no such column: nothing to send
    const uint8_t fields[1] = {uint8_t(index)};
    xmem out("public\\GameStatic\\CGStatic_Dt", __LINE__, "SendTbData", 256, 256);
    row->GetRowDataBuf(&out, fields, 1);
    if (mode == 1)
        connection->toc("SetNetDBRow", out.getBuf(), int(out.size()), nullptr, 0);
    else
        connection->toG("SetNetDBRow", out.getBuf(), int(out.size()), nullptr, false);
    return 0;
}

// Each 4-byte entry packs a key and one digit as key * 10 + digit: 1234 is key 123 with digit 4.
// The search runs from the end, so the last of several equal keys counts. 0 means either no entry
// or a stored digit of 0.
int32_t CGameStatic::GetMDiff(TBDATA::CDBRow& row, int column, int key)
{
    if (!row.IsValid())
        return 0;
    int length = 0;
    const char* bytes = row.GetBinary(column, &length);
    if (!bytes)
        return 0;
    for (int i = length / 4 - 1; i >= 0; --i)
    {
        int32_t value;
        std::memcpy(&value, bytes + i * 4, 4);
        if (value / 10 == key)
            return value % 10;
    }
    return 0;
}

// The value is the whole packed entry, key * 10 + digit, and not just the digit; key only finds
// the entry to replace.
int CGameStatic::SetMDiff(TBDATA::CDBRow& row, int column, int key, int32_t value)
{
    if (!row.IsValid())
        return 0;
    int length = 0;
    const char* bytes = row.GetBinary(column, &length);
    const int count = bytes ? length / 4 : 0;
    for (int i = count - 1; i >= 0; --i)
    {
        int32_t stored;
        std::memcpy(&stored, bytes + i * 4, 4);
        if (stored / 10 == key)
        {
            // The entry keeps its size, so it is overwritten where it lies, with no SetBinary
            // call.
            std::memcpy(const_cast<char*>(bytes) + i * 4, &value, 4);
            return 1;
        }
    }
    // No entry has the key: the list is copied with room for one more, so 12 bytes become 16 and
    // an empty column gets 4.
    std::vector<char> grown(size_t(count + 1) * 4);
    if (count)
        std::memcpy(grown.data(), bytes, size_t(count) * 4);
    std::memcpy(grown.data() + size_t(count) * 4, &value, 4);
    row.SetBinary(column, grown.data(), int32_t(grown.size()));
    return 1;
}
