// The row handle (dbrow.h).
#include "dbrow.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbconvert.h"
#include "dberrorbox.h"
#include "dbhash.h"
#include "dbrelate.h"
#include "dbnamedic.h"
#include "dbrowbuf.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "filedatainterface.h"
#include "imeterhub.h"
#include "tablecache_main.h"
#include "xassert.h"
#include "xmem.h"

// The single-thread guard, reporting the operation by its class.
#define DBROW_GUARD(name) DbCheckMainThread(__FILE__, __LINE__, "DbRow::" name)

namespace
{
// Whether a code is served by the typed pair access.
bool serves(int code, DbAccess access)
{
    // Two column types can share one access: both date codes go through DateTime, and NUMERIC
    // columns are handled as 64-bit integers with BIGINT. None, or an access without a case,
    // serves no column.
    switch (access)
    {
    case DbAccess::SmallInt:
        return code == DBTYPE_SMALLINT;
    case DbAccess::Int:
        return code == DBTYPE_INTEGER;
    case DbAccess::Float:
        return code == DBTYPE_SINGLE;
    case DbAccess::Double:
        return code == DBTYPE_DOUBLE;
    case DbAccess::DateTime:
        return code == DBTYPE_DATE || code == DBTYPE_DBTIMESTAMP;
    case DbAccess::BOOL:
        return code == DBTYPE_BOOLEAN;
    case DbAccess::Byte:
        return code == DBTYPE_UNSIGNEDTINYINT;
    case DbAccess::BigInt:
        return code == DBTYPE_BIGINT || code == DBTYPE_NUMERIC;
    case DbAccess::Binary:
        return DbIsBinaryType(code);
    case DbAccess::String:
        return DbIsTextType(code);
    case DbAccess::None:
        break;
    }
    return false;
}

// Whether n bytes at a and b are equal. The values of a row are mostly a
// few bytes: they are compared with plain loads that stay within the n
// bytes, the rest with memcmp.
bool sameBytes(const char* a, const char* b, size_t n)
{
    // Loads go through memcpy because a value inside a row or a received buffer need not sit at an
    // address aligned for the wider type.
    auto load64 = [](const char* p)
    {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    auto load32 = [](const char* p)
    {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    // Two loads that may overlap cover the whole range: for n = 11 the first takes bytes 0 to 7
    // and the second bytes 3 to 10. At n = 8 both read the same bytes, and nothing past n is
    // touched.
    if (n >= 8 && n <= 16)
        return load64(a) == load64(b) && load64(a + n - 8) == load64(b + n - 8);
    // The same overlap with 4-byte loads: n = 6 compares bytes 0 to 3 and 2 to 5.
    if (n >= 4 && n < 8)
        return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    // Zero bytes compare equal without either pointer being read.
    if (n < 4)
    {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

// Only the first byte is written, which is enough for an empty C string; a null buffer or a length
// of 0 or less is left alone.
void clearText(char* buf, int32_t length)
{
    if (buf && length > 0)
        buf[0] = '\0';
}
} // namespace

DbRow::DbRow()
{
    DBROW_GUARD("DbRow");
}

// Ending a handle can change its table: releaseOper may take the row out when nothing else holds
// it.
DbRow::~DbRow()
{
    DBROW_GUARD("~DbRow");
    releaseOper();
}

void DbRow::releaseOper()
{
    // The member is emptied before the driver is called, so the handle no longer shows an accessor
    // while the row may be leaving its table. A second call finds null and returns.
    DatasetDataOper* oper = m_pDataOper;
    m_pDataOper = nullptr;
    if (!oper)
        return;
    // What the driver's release function does with an accessor it handed
    // out, but for the free: a row of a table whose rows can leave does
    // when nothing else holds it. A driver without a release function (its
    // table never loaded) cannot remove anything.
    if (m_pDriver && m_pDriver->m_pReleaseFun == DbTableDriver::ReleaseRowDataOper_Normal)
        DbTableDriver::LeaveIfUnheld(m_pDriver, oper);
    // Cleared last, since LeaveIfUnheld is still handed the accessor with its row.
    oper->Clear();
}

void DbRow::Open(const char* dbName, const char* tableName, int field, const void* value, uint8_t create)
{
    Open(DbSet::GetTableNo(dbName, tableName), field, value, create);
}

void DbRow::Open(uint32_t tableNo, int field, const void* value, uint8_t create)
{
    DBROW_GUARD("Open");
    releaseOper();
    // Table number 0 stands for no table: the handle is then left without driver and field list,
    // and IsValid answers false.
    bind(tableNo ? DbSet::GetTableDriver(tableNo) : nullptr, field, value, create);
}

// Same steps as Open for a caller that already has the driver. The release has to come first
// because it reads m_pDriver, which bind overwrites.
void DbRow::Attach(DbTableDriver* driver, int field, const void* value, uint8_t create)
{
    releaseOper();
    bind(driver, field, value, create);
}

void DbRow::bind(DbTableDriver* driver, int field, const void* value, uint8_t create)
{
    // The old accessor is back with its driver before the driver changes.
    // The row the driver's GetRowDataOper would bind its accessor to is
    // bound to the handle's own.
    m_pDriver = driver;
    // Reset before the driver is tested, so a null driver does not leave the previous table's
    // field list behind.
    m_pFieldList = nullptr;
    if (!driver)
        return;
    xref<DbMemMgr> row = driver->GetDataFromMap(field, value, create != 0);
    if (row)
    {
        m_OwnOper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf, driver->m_DbUseType);
        m_pDataOper = &m_OwnOper;
    }
    // Set even when no row was found: field count, names and types can then be asked, while
    // IsValid stays false for want of an accessor.
    m_pFieldList = &driver->m_DataDef;
}

// Binds to a row the caller already has, without a key lookup. It does not release what the handle
// was bound to before; Rebind does that first. With a null driver an accessor already set stays as
// it is.
void DbRow::Init(DbTableDriver* driver, DbMemMgr* row)
{
    m_pDriver = driver;
    m_pFieldList = driver ? &driver->m_DataDef : nullptr;
    if (!driver)
        return;
    // After releaseOper the pointer is null and the handle's own accessor is taken; otherwise the
    // current accessor is bound anew.
    if (!m_pDataOper)
        m_pDataOper = &m_OwnOper;
    m_pDataOper->Init(&driver->m_DataDef, row, driver->m_VarDataBuf, driver->m_DbUseType);
}

void DbRow::Rebind(DbTableDriver* driver, DbMemMgr* row)
{
    DBROW_GUARD("Rebind");
    releaseOper();
    Init(driver, row);
}

// Tells that table, field list and accessor are there, not that the accessor has a record. Code
// that touches record bytes therefore also tests GetRowData for null.
bool DbRow::IsValid()
{
    return m_pDriver && m_pFieldList && m_pDataOper;
}

FieldDef* DbRow::fieldAt(int index) const
{
    // The negative test must precede the cast, which would turn -1 into a huge position. The entry
    // returned can itself be null, so callers test the result in either case.
    if (!m_pFieldList || index < 0 || size_t(index) >= m_pFieldList->fields.size())
        return nullptr;
    return m_pFieldList->fields[size_t(index)];
}

// The gate of the typed getters. The column type has to match the access, so GetInt on a BIGINT
// column answers 0 instead of half of the value.
FieldDef* DbRow::readable(int index, DbAccess access) const
{
    if (!m_pDriver || !m_pDataOper)
        return nullptr;
    FieldDef* field = fieldAt(index);
    return field && serves(field->adoType, access) ? field : nullptr;
}

FieldDef* DbRow::writable(int index, DbAccess access) const
{
    // The key column is refused for every typed setter: rows are looked up by their key, and a
    // changed key would no longer agree with that lookup.
    if (!m_pDriver || !m_pDataOper || uint32_t(index) == m_pDriver->m_KeyColumn)
        return nullptr;
    FieldDef* field = fieldAt(index);
    return field && serves(field->adoType, access) ? field : nullptr;
}

// Any failure (no accessor, wrong type, a field not stored inline, no record) gives the zero
// value, which a caller cannot tell from a stored zero.
template <class T> T DbRow::readInline(int index, DbAccess access) const
{
    T value{};
    FieldDef* field = readable(index, access);
    if (!field || !field->isInline)
        return value;
    char* row = m_pDataOper->GetRowData();
    // At most the field's width is copied, so a narrow field never pulls in bytes of its
    // neighbour: a 4-byte field read as 8 bytes fills the first four and leaves the rest zero.
    if (row)
        std::memcpy(&value, row + field->offset, std::min<size_t>(sizeof value, field->width));
    return value;
}

// Getters.

bool DbRow::GetBOOL(int index)
{
    // True is stored as the word 0xFFFF and nothing else counts, so a stored 1 would read as
    // false. SetBOOL writes that word, and SetData and SetRowByDataBuf turn a 1 into it.
    return readInline<uint16_t>(index, DbAccess::BOOL) == 0xFFFF;
}

uint8_t DbRow::GetByte(int index)
{
    return readInline<uint8_t>(index, DbAccess::Byte);
}

int16_t DbRow::GetSmallInt(int index)
{
    return readInline<int16_t>(index, DbAccess::SmallInt);
}

int32_t DbRow::GetInt(int index)
{
    DBROW_GUARD("GetInt");
    return readInline<int32_t>(index, DbAccess::Int);
}

float DbRow::GetFloat(int index)
{
    return readInline<float>(index, DbAccess::Float);
}

double DbRow::GetDouble(int index)
{
    return readInline<double>(index, DbAccess::Double);
}

const DbDateTime* DbRow::GetDateTime(int index)
{
    FieldDef* field = readable(index, DbAccess::DateTime);
    // The caller gets a pointer into the record, not a copy, so a field narrower than the
    // structure is refused: reading through the pointer would run into the next field.
    if (!field || !field->isInline || field->width < sizeof(DbDateTime))
        return nullptr;
    char* row = m_pDataOper->GetRowData();
    return row ? reinterpret_cast<const DbDateTime*>(row + field->offset) : nullptr;
}

int64_t DbRow::GetBigInt(int index)
{
    return readInline<int64_t>(index, DbAccess::BigInt);
}

const char* DbRow::GetString(int index)
{
    if (!readable(index, DbAccess::String))
        return nullptr;
    uint16_t length = 0;
    char* text = m_pDataOper->GetData(index, length);
    // A value of length 0 gives null, just as a wrong column does. An empty text written by
    // SetString has length 1, its NUL, and so is not a missing value.
    return length ? text : nullptr;
}

const char* DbRow::GetBinary(int index, uint16_t* length)
{
    // An invalid handle returns before length is touched; past this point length is always
    // written, with 0 when the column is not binary or has no bytes.
    if (!IsValid())
        return nullptr;
    uint16_t count = 0;
    char* bytes = readable(index, DbAccess::Binary) ? m_pDataOper->GetData(index, count) : nullptr;
    if (!bytes)
        count = 0;
    if (length)
        *length = count;
    return bytes;
}

int64_t DbRow::GetReserved64(int)
{
    return 0;
}

char* DbRow::GetData(int index, uint16_t* length)
{
    if (!IsValid())
        return nullptr;
    // Untyped access: no column type is checked, and the incoming length is passed on to the
    // accessor as its starting value.
    uint16_t count = length ? *length : 0;
    char* data = m_pDataOper->GetData(index, count);
    if (length)
        *length = count;
    return data;
}

// Setters.

bool DbRow::storeValue(const FieldDef& field, int index, const void* bytes, uint16_t length)
{
    // Values outside the record belong to the accessor, which knows where the table keeps them.
    if (!field.isInline)
        return m_pDataOper->SetData(index, bytes, length);
    // Inline values go straight into the record, whatever the table keeps
    // its variable values in.
    char* row = m_pDataOper->GetRowData();
    // A value longer than the field is refused whole, never cut.
    if (!row || length > field.width)
        return false;
    std::memcpy(row + field.offset, bytes, length);
    // The rest of the field is zeroed so that nothing of a longer old value remains: 3 bytes
    // written to a field of width 8 clear bytes 3 to 7.
    std::memset(row + field.offset + length, 0, size_t(field.width) - length);
    return true;
}

// Common path of the typed setters: check, take the row out of the indexes, store, tell the
// listeners, put the row back.
bool DbRow::write(int index, DbAccess access, const void* bytes, uint16_t length)
{
    FieldDef* field = writable(index, access);
    // Refused before the indexes are touched, so a wrong column or an oversized inline value costs
    // no reindexing and has no effect.
    if (!field || (field->isInline && length > field->width))
        return false;
    // Held for the write: a listener may rebind or drop this handle.
    xref<DbTableDriver> driver(m_pDriver);
    xref<DbMemMgr> row(m_pDataOper->GetRowBuf());
    // Must run while the record still holds the old value, since the index entries were made from
    // it.
    DbTableDriver::DelIndexDbRow(driver, row);
    bool written = storeValue(*field, index, bytes, length);
    if (written)
    {
        // Listeners run only after a successful store, and before the row is back in the indexes.
        driver->CallDbRowEvent(row, this, index);
        driver->NotifyDbTable(this, 1);
    }
    // Runs after a failed store too: the row was taken out above and would otherwise be missing
    // from the indexes. It uses the held driver and row, not the members, which a listener may
    // have changed.
    DbTableDriver::AddIndexDbRow(driver, row);
    return written;
}

bool DbRow::SetBOOL(int index, bool value)
{
    uint16_t word = value ? 0xFFFF : 0;
    return write(index, DbAccess::BOOL, &word, sizeof word);
}

bool DbRow::SetByte(int index, uint8_t value)
{
    return write(index, DbAccess::Byte, &value, sizeof value);
}

bool DbRow::SetSmallInt(int index, int16_t value)
{
    return write(index, DbAccess::SmallInt, &value, sizeof value);
}

bool DbRow::SetInt(int index, int32_t value)
{
    DBROW_GUARD("SetInt");
    return write(index, DbAccess::Int, &value, sizeof value);
}

bool DbRow::SetFloat(int index, float value)
{
    return write(index, DbAccess::Float, &value, sizeof value);
}

bool DbRow::SetDouble(int index, double value)
{
    return write(index, DbAccess::Double, &value, sizeof value);
}

bool DbRow::SetDateTime(int index, const DbDateTime* value)
{
    // Tested here because write copies a full structure from the pointer.
    if (!value)
        return false;
    return write(index, DbAccess::DateTime, value, sizeof *value);
}

bool DbRow::SetBigInt(int index, int64_t value)
{
    return write(index, DbAccess::BigInt, &value, sizeof value);
}

bool DbRow::SetString(int index, const char* text)
{
    if (!text)
        return false;
    // Stored with its NUL; a text whose count does not fit the 16-bit
    // length would be stored cut.
    size_t length = std::strlen(text) + 1;
    // The count includes the NUL, so the longest text accepted has 65534 bytes.
    if (length > 0xFFFF)
        return false;
    return write(index, DbAccess::String, text, uint16_t(length));
}

bool DbRow::SetBinary(int index, const void* bytes, int32_t count)
{
    // Checked before the narrowing to 16 bits, where a count of 65536 would become 0.
    if (count < 0 || count > 0xFFFF)
        return false;
    return write(index, DbAccess::Binary, bytes, uint16_t(count));
}

bool DbRow::SetData(int index, const void* bytes, int32_t count)
{
    // Raw write for a column of any type but the key. It keeps the indexes right as write does,
    // yet calls neither row listeners nor table notification; a caller that wants the table told
    // uses UpdateRow.
    FieldDef* field = IsValid() ? fieldAt(index) : nullptr;
    if (!field)
        return false;
    bool notKey = uint32_t(index) != m_pDriver->m_KeyColumn;
    xassert(notKey, "index!=KeIndex", __FILE__, __LINE__);
    uint16_t length = uint16_t(uint32_t(count) & 0xFFFF);
    if (!notKey || !bytes || length == 0)
        return false;
    // Declared outside the block because bytes may point at it until storeValue has copied it.
    uint16_t word = 0;
    if (field->isInline)
    {
        // The value is the first bytes at the field's width: fewer bytes
        // than that are not a value of the field.
        if (length < field->width)
            return false;
        // Bytes beyond the width are ignored: 8 bytes given for a 4-byte field store the first 4.
        length = field->width;
        if (field->adoType == DBTYPE_BOOLEAN && length == sizeof word)
        {
            std::memcpy(&word, bytes, sizeof word);
            // A true given as 1 becomes the 0xFFFF that GetBOOL looks for; other words are stored
            // as they came.
            if (word == 1)
                word = 0xFFFF;
            bytes = &word;
        }
    }
    xref<DbTableDriver> driver(m_pDriver);
    xref<DbMemMgr> row(m_pDataOper->GetRowBuf());
    DbTableDriver::DelIndexDbRow(driver, row);
    bool written = storeValue(*field, index, bytes, length);
    DbTableDriver::AddIndexDbRow(driver, row);
    return written;
}

// Listeners and views.

void DbRow::AddEvent(ixcallback* listener, const char*, int)
{
    // The listener is registered for the row buffer, not for this handle, so DelEvent has to be
    // called on a handle bound to the same row.
    if (IsValid() && listener)
        m_pDriver->AddDbRowEvent(listener, m_pDataOper->GetRowBuf());
}

void DbRow::DelEvent(ixcallback* listener)
{
    if (m_pDriver && m_pDataOper && listener)
        m_pDriver->DelDbRowEvent(listener, m_pDataOper->GetRowBuf());
}

void DbRow::UpdateRow()
{
    // Notifies the table only; the row's own listeners are not called here.
    if (IsValid())
        m_pDriver->NotifyDbTable(this, -1);
}

// Texts.

void DbRow::GetDataToString(int index, char* buf, int32_t length)
{
    if (!buf || length <= 0)
        return;
    FieldDef* field = fieldAt(index);
    int type = field ? field->adoType : 0;
    uint16_t count = 0;
    char* data = field && m_pDataOper ? m_pDataOper->GetData(index, count) : nullptr;
    // A bad index, an unbound handle and an empty value all end in an empty text.
    if (!data || count == 0)
    {
        clearText(buf, length);
        return;
    }
    // The conversion reads texts up to a NUL and numbers at their size: it
    // is given a copy that has both, whatever the stored bytes lack.
    std::string value(data, count);
    // Only a report: the conversion still runs, with the buffer's length as its limit.
    if (count > length)
        DbErrorBox("DbRow::GetDataToString:sz=[%d] BufLen=[%d] [%s]", int(count), int(length), value.c_str());
    value.resize(std::max<size_t>(size_t(count) + 1, sizeof(DbDateTime) + 8), '\0');
    // Leaves an empty text in the buffer should the conversion write nothing.
    clearText(buf, length);
    GetStrByDataType(buf, int(length), type, value.data());
}

void DbRow::GetKeyToString(char* buf, int32_t length)
{
    if (!m_pDriver)
    {
        clearText(buf, length);
        return;
    }
    GetDataToString(int(m_pDriver->m_KeyColumn), buf, length);
}

// Structure.

int DbRow::GetFieldCount()
{
    return m_pFieldList ? int(m_pFieldList->fields.size()) : 0;
}

bool DbRow::IsRowMem(DbMemMgr* block)
{
    return block && m_pDataOper && m_pDataOper->GetRowBuf() == block;
}

bool DbRow::IsSameRow(CDBRowInterface* other)
{
    DbMemMgr* mine = GetRowMem();
    // Rows are the same when they share one buffer, whatever their values; two handles without a
    // row are not the same, as the buffer must be non-null.
    return mine && other && other->GetRowMem() == mine;
}

const char* DbRow::GetDbName()
{
    return m_pDriver ? m_pDriver->m_DbName.c_str() : nullptr;
}

const char* DbRow::GetTableName()
{
    return m_pDriver ? m_pDriver->m_TableName.c_str() : nullptr;
}

uint8_t DbRow::GetFieldType(int index)
{
    FieldDef* field = fieldAt(index);
    return field ? field->adoType : 0;
}

DbMemMgr* DbRow::GetRowMem()
{
    return m_pDataOper ? m_pDataOper->GetRowBuf() : nullptr;
}

const char* DbRow::GetFieldName(int index)
{
    FieldDef* field = fieldAt(index);
    return field ? field->name : nullptr;
}

int32_t DbRow::GetFieldIndex(const char* name)
{
    return m_pFieldList && name ? DatasetDataDefOper::GetFieldIndex(name, *m_pFieldList) : -1;
}

int DbRow::GetKeyIndex()
{
    return m_pDriver ? int(m_pDriver->m_KeyColumn) : -1;
}

int32_t DbRow::GetFieldOffset(int index)
{
    FieldDef* field = fieldAt(index);
    return field ? int32_t(field->offset) : -1;
}

int32_t DbRow::GetFieldIndexByOffset(int offset)
{
    if (!m_pFieldList || offset < 0)
        return -1;
    // Offsets rise with the field index (the layout rule).
    const std::vector<FieldDef*>& fields = m_pFieldList->fields;
    // Binary search over the half-open range [low, high). With offsets 0, 4, 8, 12 and a wanted 4,
    // mid 2 holds 8 and high becomes 2; then mid 1 holds 4 and is returned. Only the exact start
    // of a field matches.
    size_t low = 0, high = fields.size();
    while (low < high)
    {
        size_t mid = low + (high - low) / 2;
        // A null entry counts as -1 and sends the search to the right; it can never match, since
        // negative offsets were refused above.
        int at = fields[mid] ? int(fields[mid]->offset) : -1;
        if (at == offset)
            return int32_t(mid);
        if (at < offset)
            low = mid + 1;
        else
            high = mid;
    }
    return -1;
}

uint32_t DbRow::GetMyhascode(uint32_t* code)
{
    uint32_t local = 0;
    // The caller's value is both start and result, so one code can be carried over several rows.
    // Fields are added in index order, the key among them, and an unbound handle leaves the value
    // unchanged.
    uint32_t& sum = code ? *code : local;
    if (!m_pFieldList || !m_pDataOper)
        return sum;
    for (size_t f = 0; f < m_pFieldList->fields.size(); ++f)
    {
        uint16_t length = 0;
        char* data = m_pDataOper->GetData(int(f), length);
        AddHashBytes(sum, data, length);
    }
    return sum;
}

void DbRow::ClearIntFields()
{
    if (!IsValid())
        return;
    char* bytes = m_pDataOper->GetRowData();
    if (!bytes)
        return;
    // Nobody is told, but the indexes follow: a record indexed under a
    // value it no longer holds could not be taken out again.
    xref<DbMemMgr> row(m_pDataOper->GetRowBuf());
    DbTableDriver::DelIndexDbRow(m_pDriver, row);
    for (size_t f = 0; f < m_pFieldList->fields.size(); ++f)
    {
        FieldDef* field = m_pFieldList->fields[f];
        // Only inline INTEGER columns are zeroed; other integer widths keep their values, and the
        // key is spared because the row is found by it.
        if (field && field->adoType == DBTYPE_INTEGER && field->isInline && f != m_pDriver->m_KeyColumn)
            std::memset(bytes + field->offset, 0, field->width);
    }
    DbTableDriver::AddIndexDbRow(m_pDriver, row);
}

// Row buffers (dbrowbuf.h) and the write-back into the Access file.

void DbRow::GetDataBuf(xmem* out, const uint8_t* fieldList, int fieldCount, const char* dbName,
                       const char* tableName)
{
    if (!out || !IsValid())
        return;
    // If either name is missing both come from the driver, so a given name is never paired with
    // one of another origin.
    if (!dbName || !tableName)
    {
        dbName = GetDbName();
        tableName = GetTableName();
    }
    // The entries are gathered first: a row the format cannot carry leaves
    // out as it was, and a row it can is written in one piece.
    struct Entry
    {
        const char* data;
        uint16_t length;
        uint8_t field;
        uint8_t codeBytes;
        uint8_t code[3];
    };
    Entry local[64];
    std::vector<Entry> spilled; // all of them once local is full
    uint32_t count = 0;
    size_t entryBytes = 0;
    // With a field list its order decides the order of the entries; without one every field is
    // visited by index. A negative count with a list means no fields.
    int positions = fieldList ? std::max(fieldCount, 0) : GetFieldCount();
    for (int i = 0; i < positions; ++i)
    {
        int field = fieldList ? fieldList[i] : i;
        uint16_t length = 0;
        char* data = m_pDataOper->GetData(field, length);
        // Fields without a value get no entry, and SetRowByDataBuf leaves a field without an entry
        // as it is.
        if (!data || length == 0)
            continue;
        // The record has one byte for a field number and two for the number of entries, so
        // anything beyond those ends the call before out is changed.
        if (field > 0xFF || count == 0xFFFF)
        {
            DbRowBufTrace("DbRow::GetDataBuf:无法写入[%s %s] field=%d count=%u\r\n", dbName, tableName, field,
                          count);
            return;
        }
        Entry entry{data, length, uint8_t(field), 0, {}};
        entry.codeBytes = uint8_t(DbRowBufPutLength(entry.code, length));
        // One byte for the field number, then the length code, then the value: a 4-byte value with
        // a 1-byte code takes 6.
        entryBytes += 1 + entry.codeBytes + length;
        if (count < std::size(local))
            local[count] = entry;
        else
        {
            // The 65th entry moves the first 64 into the vector; from then on all entries are
            // there in order, and local is no longer read.
            if (spilled.empty())
                spilled.assign(local, local + count);
            spilled.push_back(entry);
        }
        ++count;
    }
    const Entry* entries = spilled.empty() ? local : spilled.data();

    int32_t nameCode = DbNameDic::Instance().GetCode(dbName, tableName);
    const size_t dbBytes = std::strlen(dbName) + 1, tableBytes = std::strlen(tableName) + 1;
    uint32_t keyField = m_pDriver->m_KeyColumn;
    uint16_t keyLength = 0;
    char* key = m_pDataOper->GetData(int(keyField), keyLength);
    // A missing key is written with length 0, and the size computed below has to agree with that.
    if (!key)
        keyLength = 0;
    const size_t identityBytes = nameCode != -1 ? 5 : dbBytes + tableBytes;
    // Must equal the bytes written below, since put checks no bounds. The 8 are key field and key
    // length, the 2 the entry count. With a name code, a 4-byte key and one 6-byte entry: 5 + 8 +
    // 4 + 2 + 6 = 25.
    const size_t total = identityBytes + 8 + keyLength + 2 + entryBytes;
    // Composed aside, then appended at once.
    char small[512];
    std::string large;
    if (total > sizeof small)
        large.resize(total);
    char* const record = total > sizeof small ? large.data() : small;
    char* at = record;
    auto put = [&](const void* bytes, size_t n)
    {
        std::memcpy(at, bytes, n);
        at += n;
    };
    auto put32 = [&](uint32_t value)
    {
        std::memcpy(at, &value, sizeof value);
        at += sizeof value;
    };
    // The leading byte 1 sets the short form, a 4-byte name code, apart from the long form, which
    // starts with the two names and their NULs.
    if (nameCode != -1)
    {
        *at++ = 1;
        put32(uint32_t(nameCode));
    }
    else
    {
        put(dbName, dbBytes);
        put(tableName, tableBytes);
    }
    put32(keyField);
    put32(keyLength);
    if (keyLength)
        put(key, keyLength);
    const uint16_t count16 = uint16_t(count);
    std::memcpy(at, &count16, sizeof count16);
    at += sizeof count16;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Entry& e = entries[i];
        *at++ = char(e.field);
        for (uint8_t c = 0; c < e.codeBytes; ++c)
            *at++ = char(e.code[c]);
        put(e.data, e.length);
    }
    const size_t start = out->size();
    // A failed append ends here, so the meter counts only bytes that reached out. Rows without a
    // name code are not metered, as the code is what they are recorded under.
    if (!out->append(record, total))
        return;
    iMeterHub* meter = nameCode != -1 ? DbRowBufMeter() : nullptr;
    if (meter)
        meter->record(uint32_t(nameCode), uint32_t(out->size() - start));
}

void DbRow::SetRowByDataBuf(const DbRowBufEntry* entries, size_t count, const uint8_t* fieldMap,
                            uint8_t mapCount)
{
    DBROW_GUARD("SetRowByDataBuf");
    if (!IsValid())
        return;
    xref<DbTableDriver> driver(m_pDriver);
    xref<DbMemMgr> row(m_pDataOper->GetRowBuf());
    // With a map, entry i goes to field fieldMap[i] and the entry's own field number is not used;
    // entries past the end of the map are skipped.
    if (fieldMap)
        xassert(count == mapCount, "nFieldCount==Count", __FILE__, __LINE__);
    // The row leaves the indexes once for the whole batch and returns after the loop, instead of
    // once for each field.
    DbTableDriver::DelIndexDbRow(driver, row);
    for (size_t i = 0; i < count && entries; ++i)
    {
        // A listener may have rebound the handle: its entries are not for
        // another row.
        if (m_pDriver != driver || !m_pDataOper || m_pDataOper->GetRowBuf() != row)
            break;
        const DbRowBufEntry& entry = entries[i];
        int index = entry.field;
        if (fieldMap)
        {
            bool mapped = i < mapCount;
            xassert(mapped, "i<Count", __FILE__, __LINE__);
            if (!mapped)
                continue;
            index = fieldMap[i];
        }
        FieldDef* field = fieldAt(index);
        // Inline values must have exactly the field's width, unlike in write, where shorter ones
        // are padded. Variable values must not be empty and are not taken for a DBUSETYPE_BUF
        // table. A refused entry is traced and the others still apply.
        if (!field || (field->isInline && entry.length != field->width) ||
            (!field->isInline && (entry.length == 0 || driver->m_DbUseType == DBUSETYPE_BUF)))
        {
            DbRowBufTrace("DbRow::SetRowByDataBuf:跳过字段[%s %s] field=%d len=%d\r\n", GetDbName(),
                          GetTableName(), index, int(entry.length));
            continue;
        }
        uint16_t length = 0;
        char* current = m_pDataOper->GetData(index, length);
        // An unchanged value causes no store and no event. It also lets an entry repeating the
        // row's own key pass quietly; only a different key reaches the assertion below.
        if (current && length == entry.length && sameBytes(current, entry.bytes, length))
            continue;
        if (uint32_t(index) == driver->m_KeyColumn)
        {
            xassert(false, "index!=KeIndex", __FILE__, __LINE__);
            continue;
        }
        const void* bytes = entry.bytes;
        uint16_t word = 0;
        if (field->adoType == DBTYPE_BOOLEAN && entry.length == sizeof word)
        {
            std::memcpy(&word, bytes, sizeof word);
            if (word == 1)
                word = 0xFFFF;
            bytes = &word;
        }
        if (storeValue(*field, index, bytes, entry.length))
        {
            driver->CallDbRowEvent(row, this, index);
            driver->NotifyDbTable(this, 1);
        }
    }
    // Also reached when the loop ended early: the row put back is the held one that was taken out,
    // not whatever the handle is bound to now.
    DbTableDriver::AddIndexDbRow(driver, row);
    UpdateRow();
}

void DbRow::SaveToDb()
{
    if (!IsValid())
        return;
    FieldDef* keyDef = fieldAt(int(m_pDriver->m_KeyColumn));
    if (!keyDef)
        return;
    xref<iAdoDataBase> db;
    DbGetFileDataInterface()->CreateAdoDataBase(db);
    if (!db)
        return;
    const char* folder = DbSet::GetAdoDbPath(m_pDriver->m_TableNo);
    // The two parts are joined as they are; no separator is put between folder and database name.
    std::string path = std::string(folder ? folder : "") + m_pDriver->m_DbName;
    if (!db->OpenAccess(path.c_str()))
        return;

    // The key as the condition builder reads it: texts up to a NUL, numbers
    // at their size, whatever the stored bytes lack.
    int keyIndex = int(m_pDriver->m_KeyColumn);
    uint16_t keyLength = 0;
    char* key = m_pDataOper->GetData(keyIndex, keyLength);
    std::string keyValue(key ? key : "", key ? keyLength : 0);
    keyValue.resize(std::max<size_t>(size_t(keyValue.size()) + 1, sizeof(DbDateTime) + 8), '\0');
    char condition[256];
    if (!GetSelect(condition, sizeof condition, keyDef->name, keyValue.data(), keyDef->adoType))
        return;
    std::string sql = "SELECT * FROM " + m_pDriver->m_TableName + " WHERE " + condition;
    if (!db->GetRecord(sql.c_str()))
        return;
    int records = db->GetRecordCount();
    if (records < 0)
        return;
    // No record with this key yet: a new one is added and given its key here, because the loop
    // below skips the key column. A record that was found keeps the key it has.
    if (records == 0)
    {
        db->AddNew();
        db->SetFieldData(keyIndex, key, key ? keyLength : 0);
    }
    // Fields are written by position, so the columns of the Access table must stand in the order
    // of the field list. Fields without a value are not written, and an existing record keeps what
    // it has there.
    for (size_t f = 0; f < m_pFieldList->fields.size(); ++f)
    {
        if (int(f) == keyIndex)
            continue;
        uint16_t length = 0;
        char* data = m_pDataOper->GetData(int(f), length);
        if (data && length)
            db->SetFieldData(int(f), data, length);
    }
    db->Update();
}

// Relations are built with their own part of the library; until then these
// answer null or false.

bool DbRow::ReSetRelate(const char* relation)
{
    DBROW_GUARD("ReSetRelate");
    // Held for the call: a relation table nobody else holds goes with its
    // rebuilt set, as nobody could see it.
    xref<iRelateTable> relate(static_cast<iRelateTable*>(GetRelateTable()));
    // False for a handle without a row as well as for a relation the row's database does not
    // define.
    return relate && relate->ReSetRelate(relation);
}

// The pointer comes without a reference, and a table made by this call starts with count 0; a
// caller that keeps it has to take its own, as ReSetRelate does.
CDBRelateTableInterface* DbRow::GetRelateTable()
{
    if (!IsValid())
        return nullptr;
    return iRelateTable::OfRow(m_pDataOper->GetRowBuf(), m_pDriver);
}
