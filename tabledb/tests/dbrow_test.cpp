// Row handles: opening by key, the typed getters and setters over every
// field type, listeners and live views, index upkeep, texts of values, the
// structure queries and the single-thread guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbhash.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "ixcallback.h"
#include "tablecache_main.h"
#include "windebug.h"
#include "xvar.h"

using namespace dbtest;

namespace
{
// One field of every type code the database handles; the key is field 0.
enum AllField
{
    // The tests pass these values as field indexes, so their order must match the column list in
    // allTypesImage. aCount is 19, which makes it both the number of fields and the first index
    // out of range.
    aId,
    aSmall,
    aInt,
    aSingle,
    aDouble,
    aDate,
    aBool,
    aTiny,
    aBig,
    aBinary,
    aChar,
    aWChar,
    aNumeric,
    aStamp,
    aVarchar,
    aVarWChar,
    aLongVarWChar,
    aVarBinary,
    aLongVarBinary,
    aCount
};

// A column's width gives the offset of the next one: id takes 4 bytes and small 2, so int starts
// at 6. StructureOfTheBoundTable checks these offsets, so a column that is moved or resized here
// changes the numbers there.
xref<DbMemMgr> allTypesImage()
{
    // The flag is true for the inline types and false for texts and binaries, whose data is kept
    // apart from the record. The last argument asks for one composite index over int and tiny,
    // which IndexesFollowEveryWrite fetches as index 0.
    return imageOf({{"id", DBTYPE_INTEGER, 4, true},
                    {"small", DBTYPE_SMALLINT, 2, true},
                    {"int", DBTYPE_INTEGER, 4, true},
                    {"single", DBTYPE_SINGLE, 4, true},
                    {"double", DBTYPE_DOUBLE, 8, true},
                    {"date", DBTYPE_DATE, 16, true},
                    {"bool", DBTYPE_BOOLEAN, 2, true},
                    {"tiny", DBTYPE_UNSIGNEDTINYINT, 1, true},
                    {"big", DBTYPE_BIGINT, 8, true},
                    {"binary", DBTYPE_BINARY, 16, false},
                    {"char", DBTYPE_CHAR, 32, false},
                    {"wchar", DBTYPE_WCHAR, 32, false},
                    {"numeric", DBTYPE_NUMERIC, 8, true},
                    {"stamp", DBTYPE_DBTIMESTAMP, 16, true},
                    {"varchar", DBTYPE_VARCHAR, 32, false},
                    {"varwchar", DBTYPE_VARWCHAR, 32, false},
                    {"longvarwchar", DBTYPE_LONGVARWCHAR, 32, false},
                    {"varbinary", DBTYPE_VARBINARY, 16, false},
                    {"longvarbinary", DBTYPE_LONGVARBINARY, 16, false}},
                   {{aInt, aTiny}});
}

// A table defined in the set under a name of its own and created there.
struct SetTable
{
    std::string db;
    // Filled in once the table exists. It is the table's position in DbTableDriverList and the
    // number the tests give to the Open overload that takes no names.
    uint32_t no = 0;
    // Borrowed from the driver list and not freed here.
    DbTableDriver* driver = nullptr;

    // The image comes as a raw pointer. Where a test passes allTypesImage() directly, the
    // temporary xref lives until the constructor has returned, so the image is still held while
    // the table is created.
    explicit SetTable(DbMemMgr* image, uint8_t useType = DBUSETYPE_NORMAL, DbMemMgr* rows = nullptr,
                      DbMemMgr* var = nullptr)
        : db(unique("rows.mdb"))
    {
        // The key, field 0, and the use type are set before CreateTable, and the number is looked
        // up only after it.
        testSet().SetRowKey(db.c_str(), "t", 0, useType);
        EXPECT_TRUE(testSet().CreateTable(db.c_str(), "t", image, rows, var));
        no = DbSet::GetTableNo(db.c_str(), "t");
        driver = DbTableDriverList()[no];
    }

    // The handle is returned even when no record was found, so a caller that passes create as
    // false has to ask IsValid.
    xref<DbRow> open(int32_t id, bool create = true) const
    {
        xref<DbRow> row(new DbRow);
        row->Open(db.c_str(), "t", 0, &id, create);
        return row;
    }
    // Asks the driver instead of opening a handle, because an open handle would itself keep the
    // row in the table and spoil the checks that a row has left.
    bool has(int32_t id) const { return driver->GetDataFromMap(0, &id, false) != nullptr; }
};

// A listener that writes what it was given into a shared log.
class Listener : public ListenerBase
{
public:
    // The listeners are locals of the test, so they take a reference for that owner. The
    // references the row takes and gives back then do not bring the count down to nothing.
    Listener(std::vector<std::string>& log, const char* name) : m_log(log), m_name(name) { AddRef(); }

    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    void run() override
    {
        // m_value belongs to ListenerBase and carries the index of the written field, so a write
        // to aInt is logged as field=2.
        m_log.push_back(m_name + " id=" + std::to_string(m_id) + " field=" + std::to_string(m_value.getInt64()));
        objects.push_back(m_object);
    }
    void setObject(int key, ixobject* object) override
    {
        // Key 0 is the only slot kept. The row passes itself there, which the test checks through
        // objects.
        if (key == 0)
            m_object = object;
    }
    ixobject* getObject(int key) override { return key == 0 ? m_object : nullptr; }

    // Plain pointers kept for comparing identity. They hold no reference and must not be followed
    // once the row is gone.
    std::vector<ixobject*> objects;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    // Differs from the expected id=0, so a run without a preceding setId would show in the log.
    int16_t m_id = -1;
    ixobject* m_object = nullptr;
};

// A live view that writes the changes it is told of into the same log.
class RecordingView : public DbAttachedTable
{
public:
    explicit RecordingView(std::vector<std::string>& log) : m_log(log) {}
    bool IsLive() override { return true; }
    void OnRowChanged(CDBRowInterface* row, int kind) override
    {
        // The kind tells the source of the change: the typed setters report 1 and UpdateRow
        // reports -1.
        m_log.push_back("view kind=" + std::to_string(kind));
        rows.push_back(row);
    }
    std::vector<CDBRowInterface*> rows;

private:
    std::vector<std::string>& m_log;
};

class DbRowTest : public testing::Test
{
protected:
    // The thread running the test is recorded as the main one before any row is touched. The
    // thread guard compares callers with it, and the last test relies on that to have its worker
    // reported.
    void SetUp() override
    {
        publishFakeBackEnds();
        DbRecordMainThread();
    }
};

// As text this is 2024-02-29 23:59:58, a leap day. The third member, 4, and the closing 999 do not
// appear in the text, but the DateTime pair compares the whole struct and so covers them.
const DbDateTime kDate = {2024, 2, 4, 29, 23, 59, 58, 999};
// Zero bytes at both ends show that lengths are counted and not found by a terminator: read as a C
// string, these five bytes would be empty.
const unsigned char kBytes[] = {0x00, 0x01, 0xFE, 0xFF, 0x00};

// One typed pair: a setter writing its sample, and the getter's checks.
struct TypedPair
{
    // Compared with the access that DbGetFieldType gives for a field's code, which decides whether
    // this pair should work on that field.
    DbAccess access;
    const char* name;
    std::function<bool(CDBRowInterface&, int)> set;
    std::function<bool(CDBRowInterface&, int)> readsSample;
    // True when the getter gives its failure value: false, zero or a null pointer, and for Binary
    // a length of 0 as well.
    std::function<bool(CDBRowInterface&, int)> readsFailure;
};

// The samples would show a wrong width or sign: 200 does not fit a signed byte, and the BigInt
// sample, -1099511627779, does not fit 32 bits. 1.5 and -2.25 are exact in binary, so comparing
// them with == is sound.
const std::vector<TypedPair>& typedPairs()
{
    static const std::vector<TypedPair> pairs = {
        {DbAccess::BOOL, "BOOL", [](CDBRowInterface& r, int i) { return r.SetBOOL(i, true); },
         [](CDBRowInterface& r, int i) { return r.GetBOOL(i); },
         [](CDBRowInterface& r, int i) { return !r.GetBOOL(i); }},
        {DbAccess::Byte, "Byte", [](CDBRowInterface& r, int i) { return r.SetByte(i, 200); },
         [](CDBRowInterface& r, int i) { return r.GetByte(i) == 200; },
         [](CDBRowInterface& r, int i) { return r.GetByte(i) == 0; }},
        {DbAccess::SmallInt, "SmallInt", [](CDBRowInterface& r, int i) { return r.SetSmallInt(i, -1234); },
         [](CDBRowInterface& r, int i) { return r.GetSmallInt(i) == -1234; },
         [](CDBRowInterface& r, int i) { return r.GetSmallInt(i) == 0; }},
        {DbAccess::Int, "Int", [](CDBRowInterface& r, int i) { return r.SetInt(i, -123456789); },
         [](CDBRowInterface& r, int i) { return r.GetInt(i) == -123456789; },
         [](CDBRowInterface& r, int i) { return r.GetInt(i) == 0; }},
        {DbAccess::Float, "Float", [](CDBRowInterface& r, int i) { return r.SetFloat(i, 1.5f); },
         [](CDBRowInterface& r, int i) { return r.GetFloat(i) == 1.5f; },
         [](CDBRowInterface& r, int i) { return r.GetFloat(i) == 0.0f; }},
        {DbAccess::Double, "Double", [](CDBRowInterface& r, int i) { return r.SetDouble(i, -2.25); },
         [](CDBRowInterface& r, int i) { return r.GetDouble(i) == -2.25; },
         [](CDBRowInterface& r, int i) { return r.GetDouble(i) == 0.0; }},
        {DbAccess::DateTime, "DateTime", [](CDBRowInterface& r, int i) { return r.SetDateTime(i, &kDate); },
         [](CDBRowInterface& r, int i)
         {
             const DbDateTime* at = r.GetDateTime(i);
             return at && std::memcmp(at, &kDate, sizeof kDate) == 0;
         },
         [](CDBRowInterface& r, int i) { return r.GetDateTime(i) == nullptr; }},
        {DbAccess::BigInt, "BigInt", [](CDBRowInterface& r, int i) { return r.SetBigInt(i, -(int64_t(1) << 40) - 3); },
         [](CDBRowInterface& r, int i) { return r.GetBigInt(i) == -(int64_t(1) << 40) - 3; },
         [](CDBRowInterface& r, int i) { return r.GetBigInt(i) == 0; }},
        {DbAccess::String, "String", [](CDBRowInterface& r, int i) { return r.SetString(i, "\xB1\xA6\xBD\xA3 sword"); },
         [](CDBRowInterface& r, int i)
         {
             // The pointer is tested first because building a std::string from null is undefined.
             const char* text = r.GetString(i);
             return text && std::string(text) == "\xB1\xA6\xBD\xA3 sword";
         },
         [](CDBRowInterface& r, int i) { return r.GetString(i) == nullptr; }},
        {DbAccess::Binary, "Binary", [](CDBRowInterface& r, int i) { return r.SetBinary(i, kBytes, sizeof kBytes); },
         [](CDBRowInterface& r, int i)
         {
             // Starts at a value no answer has, so the check fails if the getter leaves the length
             // alone.
             uint16_t length = 77;
             const char* bytes = r.GetBinary(i, &length);
             return bytes && length == sizeof kBytes && std::memcmp(bytes, kBytes, sizeof kBytes) == 0;
         },
         [](CDBRowInterface& r, int i)
         {
             uint16_t length = 77;
             return r.GetBinary(i, &length) == nullptr && length == 0;
         }},
    };
    return pairs;
}
} // namespace

// Ten pairs are tried on all 19 fields of one row. The passes share that row, so a field often
// still holds an earlier pair's sample when a foreign getter reads it: aInt holds -123456789 when
// the Float pair must read 0.0 from it.
TEST_F(DbRowTest, EveryTypedPairServesExactlyItsCodesAndNeverTheKey)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(41);
    ASSERT_TRUE(row->IsValid());
    ASSERT_EQ(row->GetFieldCount(), int(aCount));

    for (const TypedPair& pair : typedPairs())
    {
        for (int f = 0; f < aCount; ++f)
        {
            SCOPED_TRACE(std::string(pair.name) + " on field " + row->GetFieldName(f));
            int code = row->GetFieldType(f);
            // The expectation comes from the type table and not from a list here, so codes that
            // share an access, such as BIGINT and NUMERIC, are covered without a case of their
            // own.
            bool served = DbGetFieldType(code)->access == pair.access;
            if (f == aId)
            {
                // The key is refused even by the Int pair, which matches its type, and it must
                // still read 41 afterwards.
                EXPECT_FALSE(pair.set(*row, f));
                EXPECT_EQ(row->GetInt(aId), 41);
                continue;
            }
            EXPECT_EQ(pair.set(*row, f), served);
            if (served)
            {
                EXPECT_TRUE(pair.readsSample(*row, f));
            }
            else
            {
                EXPECT_TRUE(pair.readsFailure(*row, f));
            }
        }
        // One below the range, the first index past it and one far beyond. Setters refuse these
        // and getters give the same failure values as for a wrong type.
        for (int bad : {-1, int(aCount), 1000})
        {
            SCOPED_TRACE(std::string(pair.name) + " at index " + std::to_string(bad));
            EXPECT_FALSE(pair.set(*row, bad));
            EXPECT_TRUE(pair.readsFailure(*row, bad));
        }
    }
    // The codes that share a pair: no widening between integer widths.
    EXPECT_TRUE(row->SetSmallInt(aSmall, 5));
    // The field holds 5, but GetInt does not serve SMALLINT and answers 0 instead of widening it.
    EXPECT_EQ(row->GetInt(aSmall), 0);
    EXPECT_TRUE(row->SetBigInt(aNumeric, 1234567890123));
    EXPECT_EQ(row->GetBigInt(aNumeric), 1234567890123);
    // Still holds the sample from the DateTime pass, since nothing later could write to it.
    EXPECT_NE(row->GetDateTime(aStamp), nullptr);
    // The field holds the BigInt sample at this point, so the 0 does not come from an empty field.
    EXPECT_EQ(row->GetReserved64(aBig), 0);
}

// There are two ways of not being ready: a handle never opened, and one opened on a table for a
// key that has no record. Value calls must fail alike on both, while the structure queries at the
// end tell them apart.
TEST_F(DbRowTest, AHandleThatIsNotReadyGivesFailureValuesEverywhere)
{
    SetTable t(allTypesImage());
    xref<DbRow> fresh(new DbRow);
    xref<DbRow> missing = t.open(5, false); // bound to the table, no record
    EXPECT_FALSE(t.has(5));
    for (DbRow* row : {fresh.get(), missing.get()})
    {
        SCOPED_TRACE(row == fresh ? "fresh" : "no record");
        EXPECT_FALSE(row->IsValid());
        for (const TypedPair& pair : typedPairs())
            for (int f = 0; f < aCount; ++f)
            {
                EXPECT_FALSE(pair.set(*row, f));
                // Binary is left out because its failure check wants the length set to 0, and a
                // handle that is not ready leaves the length as it was. The lines after the loop
                // check that instead.
                if (pair.access != DbAccess::Binary)
                {
                    EXPECT_TRUE(pair.readsFailure(*row, f));
                }
            }
        uint16_t length = 77;
        EXPECT_EQ(row->GetBinary(aBinary, &length), nullptr);
        EXPECT_EQ(length, 77); // untouched when not ready
        EXPECT_EQ(row->GetData(aInt, &length), nullptr);
        int32_t v = 1;
        EXPECT_FALSE(row->SetData(aInt, &v, 4));
        EXPECT_EQ(row->GetRowMem(), nullptr);
        // The handle's own record pointer is null here too, yet two nulls do not count as a match.
        // In the same way the handle is not the same row as itself.
        EXPECT_FALSE(row->IsRowMem(nullptr));
        EXPECT_FALSE(row->IsSameRow(row));
        // Filled beforehand so that the empty result proves the call wrote a terminator.
        char text[8] = "x";
        row->GetDataToString(aInt, text, sizeof text);
        EXPECT_STREQ(text, "");
        std::strcpy(text, "x");
        row->GetKeyToString(text, sizeof text);
        EXPECT_STREQ(text, "");
        uint32_t code = 99;
        // The running code comes back unchanged, so a handle without a record adds nothing to a
        // checksum.
        EXPECT_EQ(row->GetMyhascode(&code), 99u);
        // These two return nothing to check. They only have to come back without touching a
        // record.
        row->ClearIntFields();
        row->UpdateRow();
    }
    // Without a table at all: no structure either.
    EXPECT_EQ(fresh->GetFieldCount(), 0);
    EXPECT_EQ(fresh->GetFieldName(0), nullptr);
    EXPECT_EQ(fresh->GetFieldType(0), 0);
    EXPECT_EQ(fresh->GetFieldIndex("int"), -1);
    EXPECT_EQ(fresh->GetKeyIndex(), -1);
    EXPECT_EQ(fresh->GetFieldOffset(0), -1);
    EXPECT_EQ(fresh->GetFieldIndexByOffset(0), -1);
    EXPECT_EQ(fresh->GetDbName(), nullptr);
    EXPECT_EQ(fresh->GetTableName(), nullptr);
    // Bound to the table without a record: the structure is the table's.
    EXPECT_EQ(missing->GetFieldCount(), int(aCount));
    EXPECT_EQ(missing->GetFieldIndex("varchar"), int(aVarchar));
    EXPECT_EQ(missing->GetDbName(), t.db);
}

TEST_F(DbRowTest, BooleansAreTheWord0xFFFF)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(1);
    ASSERT_TRUE(row->SetBOOL(aBool, true));
    EXPECT_TRUE(row->GetBOOL(aBool));
    uint16_t length = 0;
    // The pointer leads to the stored value itself, so the memcpy below changes the row without
    // passing through a setter.
    char* word = row->GetData(aBool, &length);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(length, 2);
    uint16_t stored = 1;
    std::memcpy(word, &stored, 2);
    EXPECT_FALSE(row->GetBOOL(aBool)); // a stored 1 is not true
    // SetData turns the non-zero word into the stored form: 1 goes in and 0xFFFF is read back.
    ASSERT_TRUE(row->SetData(aBool, &stored, 2));
    std::memcpy(&stored, row->GetData(aBool, &length), 2);
    EXPECT_EQ(stored, 0xFFFF);
    EXPECT_TRUE(row->GetBOOL(aBool));
    ASSERT_TRUE(row->SetBOOL(aBool, false));
    EXPECT_FALSE(row->GetBOOL(aBool));
}

TEST_F(DbRowTest, SetDataWritesByTheFieldsTypeAndRefusesWhatIsNotAValue)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(3);
    int64_t big = 0x1122334455667788;
    EXPECT_TRUE(row->SetData(aBig, &big, 8));
    EXPECT_EQ(row->GetBigInt(aBig), big);
    // More bytes than the width: the first ones at the width are taken.
    EXPECT_TRUE(row->SetData(aInt, &big, 8));
    // The low half of big, because the first four bytes in little-endian memory are 88 77 66 55.
    EXPECT_EQ(row->GetInt(aInt), 0x55667788);
    // The count of 4 includes the NUL, which is stored with the text.
    EXPECT_TRUE(row->SetData(aVarchar, "abc", 4));
    EXPECT_STREQ(row->GetString(aVarchar), "abc");
    // Only the low 16 bits of the count are used.
    EXPECT_TRUE(row->SetData(aBinary, kBytes, 0x10000 + 3));
    uint16_t length = 0;
    EXPECT_NE(row->GetBinary(aBinary, &length), nullptr);
    // 0x10003 cut to 16 bits is 3, so only three of the five bytes in kBytes are read.
    EXPECT_EQ(length, 3);

    // Fewer bytes than an inline field's width are not its value.
    int16_t two = 7;
    EXPECT_FALSE(row->SetData(aInt, &two, 2));
    // A date is 16 bytes wide, so 15 is one short.
    EXPECT_FALSE(row->SetData(aDate, &kDate, 15));
    // The refused two-byte write left the earlier value whole.
    EXPECT_EQ(row->GetInt(aInt), 0x55667788);
    EXPECT_FALSE(row->SetData(aInt, nullptr, 4));
    EXPECT_FALSE(row->SetData(aInt, &big, 0));
    EXPECT_FALSE(row->SetData(aInt, &big, 0x10000)); // low bits 0
    EXPECT_FALSE(row->SetData(aVarchar, std::string(40, 'x').c_str(), 41)); // wider than the field
    EXPECT_STREQ(row->GetString(aVarchar), "abc");
    EXPECT_FALSE(row->SetData(-1, &big, 8));
    EXPECT_FALSE(row->SetData(aCount, &big, 8));

    // The key: an assertion, nothing written.
    DebugCapture debug;
    int32_t other = 99;
    EXPECT_FALSE(row->SetData(aId, &other, 4));
    // Matched letter for letter against the assertion text, so the spelling must stay as it is
    // printed.
    EXPECT_NE(debug.text().find("index!=KeIndex"), std::string::npos) << debug.text();
    EXPECT_EQ(row->GetInt(aId), 3);
}

TEST_F(DbRowTest, TextsAndBinariesOfAFreshRowAreEmpty)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(8);
    EXPECT_EQ(row->GetString(aVarchar), nullptr);
    char text[16] = "junk";
    row->GetDataToString(aVarchar, text, sizeof text);
    EXPECT_STREQ(text, "");
    // On a ready handle an empty binary sets the length to 0, unlike on a handle that is not
    // ready, where 77 would remain.
    uint16_t length = 77;
    EXPECT_EQ(row->GetBinary(aVarBinary, &length), nullptr);
    EXPECT_EQ(length, 0);
    // An empty text written is a text again: its NUL is stored.
    EXPECT_TRUE(row->SetString(aVarchar, ""));
    ASSERT_NE(row->GetString(aVarchar), nullptr);
    EXPECT_STREQ(row->GetString(aVarchar), "");
    EXPECT_FALSE(row->SetString(aVarchar, nullptr));
    EXPECT_FALSE(row->SetString(aVarchar, std::string(32, 'x').c_str())); // 33 bytes with the NUL
    // 31 characters and the NUL fill the 32 bytes exactly.
    EXPECT_TRUE(row->SetString(aVarchar, std::string(31, 'x').c_str()));
    EXPECT_FALSE(row->SetBinary(aBinary, kBytes, -1));
    EXPECT_FALSE(row->SetBinary(aBinary, kBytes, 0x10000));
}

TEST_F(DbRowTest, ListenersRunInPlaceOrderThenTheViewsAreTold)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(11);
    std::vector<std::string> log;
    // The listeners and the view are declared after the row and the table, so they are destroyed
    // first. They must be taken off again before the test ends, or the row and the driver would be
    // left with dangling pointers.
    Listener first(log, "first"), second(log, "second");
    RecordingView view(log);
    t.driver->AddDbTable(&view);

    row->AddEvent(&first, __FILE__, __LINE__);
    row->AddEvent(&second, __FILE__, __LINE__);
    // Removal keeps the place: first comes back ahead of second, though it was added after it.
    row->DelEvent(&first);
    row->AddEvent(&first, __FILE__, __LINE__); // back into its old place

    ASSERT_TRUE(row->SetInt(aInt, 5));
    std::vector<std::string> one = {"first id=0 field=2", "second id=0 field=2", "view kind=1"};
    EXPECT_EQ(log, one);
    ASSERT_EQ(first.objects.size(), 1u);
    // The cast gives the address of the ixobject part, which is what the listener was handed.
    EXPECT_EQ(first.objects[0], static_cast<ixobject*>(row.get()));
    EXPECT_EQ(view.rows, std::vector<CDBRowInterface*>{row.get()});

    // The same value again still tells everybody.
    log.clear();
    ASSERT_TRUE(row->SetInt(aInt, 5));
    EXPECT_EQ(log, one);

    // Another handle on the record reaches the same listeners.
    log.clear();
    xref<DbRow> other = t.open(11, false);
    ASSERT_TRUE(other->SetString(aVarchar, "x"));
    // Field 14 is aVarchar. The listeners were added through row but the write went through other,
    // so they belong to the record and not to the handle.
    EXPECT_EQ(log, (std::vector<std::string>{"first id=0 field=14", "second id=0 field=14", "view kind=1"}));

    // Refused writes, SetData and ClearIntFields tell nobody.
    log.clear();
    int32_t v = 6;
    EXPECT_FALSE(row->SetInt(aId, 9));
    // aInt would be accepted; aSmall is refused because SetInt does not serve its type.
    EXPECT_FALSE(row->SetInt(aSmall, 9));
    EXPECT_TRUE(row->SetData(aInt, &v, 4));
    row->ClearIntFields();
    EXPECT_EQ(row->GetInt(aInt), 0);
    // The streamed front() is evaluated only when the check fails, and then the log is not empty.
    EXPECT_TRUE(log.empty()) << log.front();

    // UpdateRow reaches the views alone; no listener runs.
    row->UpdateRow();
    EXPECT_EQ(log, std::vector<std::string>{"view kind=-1"});

    // A removed listener runs no more.
    log.clear();
    row->DelEvent(&second);
    ASSERT_TRUE(row->SetByte(aTiny, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"first id=0 field=7", "view kind=1"}));
    t.driver->DelDbTable(&view);
    row->DelEvent(&first);
}

// The three ways of changing aInt are taken in turn: the typed setter, SetData and ClearIntFields.
// After each one the row must be found under its new value and no longer under the old.
TEST_F(DbRowTest, IndexesFollowEveryWrite)
{
    SetTable t(allTypesImage());
    std::vector<xref<DbRow>> rows;
    for (int32_t id = 1; id <= 4; ++id)
    {
        rows.push_back(t.open(id));
        ASSERT_TRUE(rows.back()->SetInt(aInt, 10 * id));
    }
    DbIndexSet* byInt = t.driver->GetIndexDbRowArray(aInt);
    DbIndexSet* composite = t.driver->_GetIndexesArray(0);
    ASSERT_NE(byInt, nullptr);
    ASSERT_NE(composite, nullptr);
    ASSERT_EQ(byInt->size(), 4u);
    ASSERT_EQ(composite->size(), 4u);
    // Starts from an empty range at the end of the index, so a value that is not there yields an
    // empty list of rows.
    auto found = [&](int32_t value)
    {
        DbIndexRange range(byInt->end(), byInt->end());
        DbTableDriver::FindData(DBTYPE_INTEGER, &value, byInt, range);
        return rowsOf(t.driver, range);
    };

    DbRow& third = *rows[2];
    // Row 3 held 30, so its entry has to move from 30 to 77. An entry left behind would still be
    // found under 30.
    ASSERT_TRUE(third.SetInt(aInt, 77));
    EXPECT_EQ(found(77), std::vector<DbMemMgr*>{third.GetRowMem()});
    EXPECT_TRUE(found(30).empty());

    // SetData tells no listener and no view, but it must keep the index right all the same.
    int32_t v = 88;
    ASSERT_TRUE(third.SetData(aInt, &v, 4));
    EXPECT_EQ(found(88), std::vector<DbMemMgr*>{third.GetRowMem()});
    EXPECT_TRUE(found(77).empty());

    third.ClearIntFields();
    EXPECT_EQ(found(0), std::vector<DbMemMgr*>{third.GetRowMem()});
    EXPECT_TRUE(found(88).empty());
    EXPECT_TRUE(t.driver->IndexesMatchRows());

    // Another column is found through its index too.
    ASSERT_TRUE(rows[0]->SetString(aVarchar, "axe"));
    xref<DbRow> byName(new DbRow);
    // Opens by a field other than the key, so the record is reached through the value of that
    // column.
    byName->Open(t.no, aVarchar, "axe", 0);
    EXPECT_TRUE(byName->IsSameRow(rows[0]));
}

// In a normal table a row lives as long as some handle holds it. The steps follow row 5 from two
// holders to one to none, and the order matters because each check depends on who has already let
// go.
TEST_F(DbRowTest, OpenFindsOrMakesTheRowAndRebindsGivingTheOldOneBack)
{
    SetTable t(allTypesImage());
    xref<DbRow> a = t.open(5);
    ASSERT_TRUE(a->IsValid());
    EXPECT_EQ(a->GetInt(aId), 5);
    EXPECT_TRUE(t.has(5));
    EXPECT_EQ(a->GetDbName(), t.db);
    EXPECT_STREQ(a->GetTableName(), "t");
    EXPECT_EQ(a->GetKeyIndex(), 0);

    xref<DbRow> b(new DbRow);
    int32_t five = 5;
    b->Open(t.no, aId, &five, 0); // by number
    ASSERT_TRUE(b->IsValid());
    EXPECT_TRUE(a->IsSameRow(b));
    EXPECT_TRUE(b->IsRowMem(a->GetRowMem()));

    // b leaves for a key that is missing: a still holds 5.
    int32_t seven = 7;
    // The create flag is 0 and no row 7 exists yet, so b gives up row 5 and ends up with no
    // record.
    b->Open(t.no, aId, &seven, 0);
    EXPECT_FALSE(b->IsValid());
    EXPECT_FALSE(a->IsSameRow(b));
    EXPECT_TRUE(t.has(5));

    // a leaves 5, which nothing else holds: the row leaves the table.
    a->SetInt(aInt, 1);
    // With the create flag at 1 the missing row 7 is made. The same call gives back the last hold
    // on row 5, so the count stays at one row.
    a->Open(t.db.c_str(), "t", aId, &seven, 1);
    EXPECT_TRUE(a->IsValid());
    EXPECT_FALSE(t.has(5));
    EXPECT_TRUE(t.has(7));
    EXPECT_EQ(t.driver->GetRowCount(), 1u);

    // Init binds to a known record.
    xref<DbRow> c(new DbRow);
    // No key is looked up: the handle is given the driver and the record directly.
    c->Init(t.driver, a->GetRowMem());
    EXPECT_TRUE(c->IsSameRow(a));
    EXPECT_EQ(c->GetInt(aId), 7);

    // An undefined table is reported and binds nothing.
    BoxCapture boxes;
    xref<DbRow> d(new DbRow);
    d->Open(t.db.c_str(), "nosuchtable", aId, &seven, 1);
    EXPECT_FALSE(d->IsValid());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Compared as bytes, so the encoding of this source file must match that of the message.
    EXPECT_NE(boxes.boxes[0].text.find("没有定义的数据表"), std::string::npos);
}

TEST_F(DbRowTest, RowsOfALoadedReadOnlyTable)
{
    xref<DbMemMgr> image = allTypesImage();
    RowsBuilder rows(image);
    // The row must exist before CreateTable, since the table is filled from the builder's two
    // images: the records and the variable data.
    rows.row().set(aId, 4).set(aInt, 40).text(aVarchar, "bow");
    SetTable t(image, DBUSETYPE_BUF, rows.rows(), rows.var());
    ASSERT_EQ(t.driver->GetRowCount(), 1u);
    {
        // The inner scope ends the handle's life before the last check, which needs row 4 to have
        // no handle left.
        xref<DbRow> row = t.open(4, false);
        ASSERT_TRUE(row->IsValid());
        EXPECT_STREQ(row->GetString(aVarchar), "bow");
        // Inline fields are written in the record; variable ones have no
        // write function in such a table.
        EXPECT_TRUE(row->SetInt(aInt, 41));
        EXPECT_EQ(row->GetInt(aInt), 41);
        EXPECT_FALSE(row->SetString(aVarchar, "axe"));
        EXPECT_FALSE(row->SetBinary(aBinary, kBytes, 2));
        EXPECT_FALSE(row->SetData(aVarchar, "axe", 4));
        EXPECT_STREQ(row->GetString(aVarchar), "bow");
        // No rows are made in it.
        xref<DbRow> made = t.open(5, true);
        // The create flag is given but has no effect in a table of this use type, and the handle
        // stays without a record.
        EXPECT_FALSE(made->IsValid());
    }
    // A row of a loaded table stays when its last handle goes.
    EXPECT_TRUE(t.has(4));
}

// Each type has its own text form. A binary is shown as a fixed label and not as its bytes.
TEST_F(DbRowTest, ValuesAsText)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(-12);
    row->SetInt(aInt, 123);
    row->SetString(aVarchar, "sword-of-fire");
    row->SetBinary(aBinary, kBytes, 3);
    row->SetDateTime(aDate, &kDate);
    char text[64];
    struct Case
    {
        int field;
        const char* text;
    } cases[] = {{aInt, "123"},
                 {aVarchar, "sword-of-fire"},
                 {aDate, "2024-02-29 23:59:58"},
                 {aBinary, "二进制数据"}};
    // Catches message boxes from here on. Values that fit must raise none, which is checked before
    // the overlong case.
    BoxCapture boxes;
    for (const Case& c : cases)
    {
        row->GetDataToString(c.field, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.field;
    }
    row->GetKeyToString(text, sizeof text);
    EXPECT_STREQ(text, "-12");
    EXPECT_TRUE(boxes.boxes.empty());

    // A value longer than the buffer: the box, then a cut text that fits.
    std::memset(text, 'Z', sizeof text);
    // sword-of-fire needs 14 bytes with its NUL and gets 6, so five characters and the terminator
    // are written. The Z at position 6 shows that nothing went past the given length.
    row->GetDataToString(aVarchar, text, 6);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("DbRow::GetDataToString:sz=[14] BufLen=[6] [sword-of-fire]"),
              std::string::npos)
        << boxes.boxes[0].text;
    EXPECT_STREQ(text, "sword");
    EXPECT_EQ(text[6], 'Z');
}

TEST_F(DbRowTest, StructureOfTheBoundTable)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(2);
    EXPECT_STREQ(row->GetFieldName(aDouble), "double");
    EXPECT_EQ(row->GetFieldName(aCount), nullptr);
    EXPECT_EQ(row->GetFieldIndex("longvarbinary"), int(aLongVarBinary));
    EXPECT_EQ(row->GetFieldIndex("LongVarBinary"), -1); // exact
    EXPECT_EQ(row->GetFieldIndex(nullptr), -1);
    EXPECT_EQ(row->GetFieldType(aNumeric), DBTYPE_NUMERIC);
    EXPECT_EQ(row->GetFieldType(-1), 0);
    // Offsets: id 0, small 4, int 6, single 10, double 14, date 22 ...
    EXPECT_EQ(row->GetFieldOffset(aSmall), 4);
    EXPECT_EQ(row->GetFieldOffset(aDate), 22);
    EXPECT_EQ(row->GetFieldOffset(aCount), -1);
    // Every field, the variable ones included, has an offset that leads back to it alone.
    for (int f = 0; f < aCount; ++f)
        EXPECT_EQ(row->GetFieldIndexByOffset(row->GetFieldOffset(f)), f);
    // The date covers bytes 22 to 37. Only the first byte of a field names it.
    EXPECT_EQ(row->GetFieldIndexByOffset(23), -1); // inside the date
    EXPECT_EQ(row->GetFieldIndexByOffset(-4), -1);
    EXPECT_EQ(row->GetFieldIndexByOffset(60000), -1);
}

// Both functions fold into a running code, so they must start from the same seed, 17, to be
// comparable. Texts, doubles and binaries are written first so that inline and variable data both
// count.
TEST_F(DbRowTest, TheRowChecksumIsTheTablesForItsOnlyRow)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(6);
    row->SetString(aVarchar, "bow");
    row->SetDouble(aDouble, 0.5);
    row->SetBinary(aVarBinary, kBytes, 4);
    uint32_t table = 17;
    t.driver->GetTableHascode(&table);
    uint32_t mine = 17;
    EXPECT_EQ(row->GetMyhascode(&mine), table);
    EXPECT_EQ(mine, table);
    // Rules out that both results agree merely because neither call changed the seed.
    EXPECT_NE(table, 17u);
}

// Only the INTEGER fields are cleared. SMALLINT and BIGINT keep 6 and 7, and the key stays
// although it is an INTEGER too.
TEST_F(DbRowTest, ClearIntFieldsZeroesIntegersButTheKey)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(9);
    row->SetInt(aInt, 5);
    row->SetSmallInt(aSmall, 6);
    row->SetBigInt(aBig, 7);
    row->ClearIntFields();
    EXPECT_EQ(row->GetInt(aId), 9);
    EXPECT_EQ(row->GetInt(aInt), 0);
    EXPECT_EQ(row->GetSmallInt(aSmall), 6);
    EXPECT_EQ(row->GetBigInt(aBig), 7);
}

// The guard reports a call from a foreign thread but does not stop it: the write and the read must
// both succeed.
TEST_F(DbRowTest, AGetterAndASetterFromAnotherThreadAreReportedAndWork)
{
    SetTable t(allTypesImage());
    xref<DbRow> row = t.open(13);
    uint32_t main = DbGetMainThreadId();
    std::mutex lock;
    // Appended to by the sink under the lock, because the reports come from the worker thread.
    std::string debugText;
    platform_win::SetDebugOutputSink(
        [&](std::string_view text)
        {
            std::lock_guard<std::mutex> hold(lock);
            debugText.append(text);
        });
    // Collects what is written to stderr during the calls; the text is dropped after the join.
    testing::internal::CaptureStderr();
    uint32_t other = 0;
    bool set = false;
    int32_t got = 0;
    std::thread worker(
        [&]
        {
            other = DbCurrentThreadId();
            set = row->SetInt(aInt, 31);
            got = row->GetInt(aInt);
        });
    // The join comes before any use of other, set and got, which the worker writes without a lock.
    worker.join();
    testing::internal::GetCapturedStderr();
    // The sink refers to locals of this test, so it has to be removed before they go out of scope.
    platform_win::SetDebugOutputSink({});

    EXPECT_TRUE(set);
    EXPECT_EQ(got, 31);
    // Without two different ids the report searched for below would mean nothing.
    ASSERT_NE(other, main);
    std::string report = "数据库操作非单线程:" + std::to_string(main) + " " + std::to_string(other);
    size_t first = debugText.find(report);
    ASSERT_NE(first, std::string::npos) << debugText;
    // The search goes on from just past the first hit, so the setter and the getter must each have
    // made a report.
    EXPECT_NE(debugText.find(report, first + 1), std::string::npos) << debugText; // both calls
    EXPECT_NE(debugText.find("DbRow::SetInt"), std::string::npos) << debugText;
    EXPECT_NE(debugText.find("DbRow::GetInt"), std::string::npos);
}
