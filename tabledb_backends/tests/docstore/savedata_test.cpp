// Single values saved from text into rows and Access-format files (stored
// as SQLite, made here) through TableCache (loaded beside the program) and
// this DocStore, and the debugging interface's reload from those files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "adodatabase.h"
#include "db_test_hooks.h"
#include "dbdebuginterface.h"
#include "dbrowinterface.h"
#include "docstore_fixture.h"

namespace
{
namespace fs = std::filesystem;

using namespace docstoretest;

// The key is an untyped pointer because the tables differ: ItemDef passes the address of an
// int32_t, Named passes its text directly. The result of Open is not checked here, so a caller
// that needs the row to exist asks IsValid.
xref<CDBRowInterface> rowOf(const std::string& db, const char* table, const void* key)
{
    xref<CDBRowInterface> row = factory()->CreateDBRow();
    row->Open(db.c_str(), table, 0, key, 0);
    return row;
}

xref<CDBRowInterface> itemOf(const std::string& db, int32_t id)
{
    return rowOf(db, "ItemDef", &id);
}

// ItemDef: id (key), name, n (16-bit), ok (boolean), at (date), bin
// (binary), memo; rows 1 and 2.
constexpr int kName = 1, kN = 2, kOk = 3, kAt = 4, kBin = 5, kMemo = 6;

class SaveDataTest : public DataFolderTest
{
protected:
    SaveDataTest() : DataFolderTest("docsave") {}

    // A database file of its own (table numbers live for the process),
    // ItemDef defined with the use type.
    std::string makeItems(uint8_t useType = 1)
    {
        std::string db = unique("save") + ".mdb";
        sql(folder + db, "CREATE TABLE ItemDef(id INTEGER, name TEXT(20), n SMALLINT, ok BIT, at DATETIME, "
                         "bin BLOB, memo TEXT);"
                         "INSERT INTO ItemDef VALUES(1, 'abc', 5, 0, '2010-02-25 11:20:31', x'0102', 'm1');"
                         "INSERT INTO ItemDef VALUES(2, 'xyz', -3, 1, NULL, NULL, 'm2');");
        // The definition comes after the file is filled, and the rows are read later, on first
        // use. Tests that need them in memory beforehand open one with itemOf.
        define(db, "ItemDef", useType);
        return db;
    }

    // A field of the record read back through the connection object.
    std::string fileValue(const std::string& db, const char* select)
    {
        // Each call opens its own connection, so the value comes from the file as it is now and
        // not from the rows held in memory.
        AdoDataBase check;
        EXPECT_TRUE(check.OpenAccess((folder + db).c_str()));
        EXPECT_TRUE(check.GetRecord(select)) << select;
        char bytes[64] = {};
        int length = sizeof bytes;
        if (!check.GetFieldData(0, bytes, sizeof bytes, &length))
            return "<none>";
        // The bytes are returned raw with the length GetFieldData reported: a text keeps its NUL
        // (mace gives 5 bytes), a 16-bit number gives 2 and a date gives the bytes of its
        // structure.
        return std::string(bytes, size_t(length));
    }
    int16_t fileWord(const std::string& db, const char* select)
    {
        std::string bytes = fileValue(db, select);
        int16_t word = 0;
        // At most two bytes are copied, so an empty value gives 0 and is not read past its end.
        // From a 4-byte integer this takes the low half, which is enough for the small values used
        // here.
        std::memcpy(&word, bytes.data(), std::min<size_t>(bytes.size(), 2));
        return word;
    }
};
} // namespace

TEST_F(SaveDataTest, ValuesOfEachTypeGoIntoMemoryAndTheFile)
{
    const struct
    {
        const char* what;
        int field;
        const char* value;
        bool saved;
        const char* select; // the file's value, as a 16-bit word
        // A stored true reads back as -1, all sixteen bits set. The text 2 counts as false and
        // gives 0. The two refused cases look at n instead, which must still be the 5 it was
        // created with.
        int16_t fileWordAfter;
    } cases[] = {
        {"16-bit", kN, "12", true, "SELECT n FROM ItemDef WHERE id=1", 12},
        {"boolean 1", kOk, "1", true, "SELECT ok FROM ItemDef WHERE id=1", -1},
        {"boolean 2", kOk, "2", true, "SELECT ok FROM ItemDef WHERE id=1", 0},
        {"date without time", kAt, "2009-6-18", false, "SELECT n FROM ItemDef WHERE id=1", 5},
        {"binary", kBin, "0102", false, "SELECT n FROM ItemDef WHERE id=1", 5},
    };
    for (const auto& c : cases)
    {
        std::string db = makeItems();
        // The record starts with ok at 0, which is also the result expected here. Setting it to 1
        // first makes sure that the 0 found afterwards was written by the save.
        if (std::string(c.what) == "boolean 2")
            sql(folder + db, "UPDATE ItemDef SET ok=1 WHERE id=1;");
        // Opening a row loads the table before the save, so the save has rows in memory to update
        // as well as the file.
        ASSERT_TRUE(itemOf(db, 1)->IsValid()) << c.what;
        ProbeCapture probe;
        EXPECT_EQ(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "1", c.field, c.value), c.saved) << c.what;
        EXPECT_EQ(fileWord(db, c.select), c.fileWordAfter) << c.what;
        xref<CDBRowInterface> row = itemOf(db, 1);
        if (c.field == kN)
        {
            EXPECT_EQ(row->GetSmallInt(kN), 12);
        }
        if (c.field == kOk)
        {
            EXPECT_EQ(row->GetBOOL(kOk), c.fileWordAfter != 0) << c.what;
        }
        // A date without a time is refused with a message that shows the right form. Memory and
        // file must both still hold the first date, 2010-02-25 11:20:31.
        if (c.field == kAt)
        {
            EXPECT_NE(probe.text().find("数据格式错误，正确的格式形如:2009-6-18 15:33:25"),
                      std::string::npos);
            DbDateTime at;
            std::memcpy(&at, row->GetDateTime(kAt), sizeof at);
            EXPECT_EQ(at.wYear, 2010);
            EXPECT_EQ(at.wSecond, 31);
            // The stored date begins with its year as a 16-bit word, low byte first: 2010 is
            // 0x07DA, so the bytes are DA 07.
            EXPECT_EQ(fileValue(db, "SELECT at FROM ItemDef WHERE id=1").substr(0, 2),
                      std::string("\xDA\x07", 2));
        }
    }
}

TEST_F(SaveDataTest, AFullDateIsSavedAndOtherRowsAreLeftAlone)
{
    std::string db = makeItems();
    // Row 2 starts with a NULL date, so this also covers filling a field that had no value.
    ASSERT_TRUE(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "2", kAt, "2009-6-18 15:33:25"));
    DbDateTime at;
    // The row is a temporary that lives until the end of this statement, so the date is copied out
    // here and the pointer is not kept.
    std::memcpy(&at, itemOf(db, 2)->GetDateTime(kAt), sizeof at);
    EXPECT_EQ(at.wYear, 2009);
    EXPECT_EQ(at.wMonth, 6);
    EXPECT_EQ(at.wDay, 18);
    EXPECT_EQ(at.wHour, 15);
    EXPECT_EQ(at.wSecond, 25);
    std::string file = fileValue(db, "SELECT at FROM ItemDef WHERE id=2");
    // The seconds are the seventh 16-bit word of the structure and end at byte 14, so a shorter
    // value could not hold the whole time.
    ASSERT_GE(file.size(), 14u);
    DbDateTime stored;
    std::memcpy(&stored, file.data(), std::min(file.size(), sizeof stored));
    EXPECT_EQ(stored.wYear, 2009);
    EXPECT_EQ(stored.wMinute, 33);
    // Row 1 must still begin with the year 2010, which shows that the update was limited to the
    // key it was given.
    EXPECT_EQ(fileValue(db, "SELECT at FROM ItemDef WHERE id=1").substr(0, 2), std::string("\xDA\x07", 2));
}

TEST_F(SaveDataTest, MissingAndReadOnlyFilesAreRefusedWithTheirPath)
{
    std::string missing = makeItems();
    // The file goes after the table is defined, so the save finds a known table whose database is
    // no longer there.
    fs::remove(folder + missing);
    {
        ProbeCapture probe;
        EXPECT_FALSE(theSet()->SaveDataToDb(missing.c_str(), "ItemDef", 0, "1", kN, "12"));
        EXPECT_NE(probe.text().find("数据库不存在[" + folder + missing + "]"), std::string::npos)
            << probe.text();
        // Opening a missing path could create an empty database, so the refusal must also leave
        // the path empty.
        EXPECT_FALSE(fs::exists(folder + missing));
    }
    std::string locked = makeItems();
    ASSERT_TRUE(itemOf(locked, 1)->IsValid());
    std::string before = readAll(folder + locked);
    // The row was loaded and the bytes were read before the write permission is taken away, so
    // both have a state from before the refusal to be compared with.
    fs::permissions(folder + locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ProbeCapture probe;
    EXPECT_FALSE(theSet()->SaveDataToDb(locked.c_str(), "ItemDef", 0, "1", kN, "12"));
    EXPECT_NE(probe.text().find("请用SVN锁定这个数据库[" + folder + locked + "]"), std::string::npos)
        << probe.text();
    // The refusal has to come before memory is touched. Otherwise the row would show 12 while the
    // file still held 5.
    EXPECT_EQ(itemOf(locked, 1)->GetSmallInt(kN), 5);
    EXPECT_EQ(readAll(folder + locked), before);
}

TEST_F(SaveDataTest, AKeyNoRowHasChangesNothing)
{
    std::string db = makeItems();
    ASSERT_TRUE(itemOf(db, 1)->IsValid());
    std::string before = readAll(folder + db);
    // Key 99 is in neither row. The save must not add a record for it, and the byte comparison
    // would also show a write that changed no values.
    EXPECT_FALSE(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "99", kN, "12"));
    EXPECT_EQ(readAll(folder + db), before);
    EXPECT_EQ(itemOf(db, 1)->GetSmallInt(kN), 5);
}

TEST_F(SaveDataTest, TextOfAPackedTableGoesToTheFileOnly)
{
    std::string db = makeItems(1);
    ASSERT_TRUE(itemOf(db, 1)->IsValid());
    ProbeCapture probe;
    EXPECT_TRUE(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "1", kName, "mace"));
    EXPECT_NE(probe.text().find("字符串类型的字段可以保存到数据库中，但是不能立刻修改内存中的值!!!"),
              std::string::npos);
    // The row in memory keeps its old text although the save answered true, so memory and file
    // differ from here on, as the message announces.
    EXPECT_STREQ(itemOf(db, 1)->GetString(kName), "abc");
    // The length 5 takes in the closing NUL, since fileValue returns the text with it.
    EXPECT_EQ(fileValue(db, "SELECT name FROM ItemDef WHERE id=1"), std::string("mace", 5));
    EXPECT_EQ(fileValue(db, "SELECT name FROM ItemDef WHERE id=2"), std::string("xyz", 4));
}

TEST_F(SaveDataTest, AKeyTextWithAQuoteUpdatesItsOwnRecordOnly)
{
    std::string db = unique("quote") + ".mdb";
    // The records a and b are there to catch a key broken at its quote: a condition cut short
    // could hit one of them instead of a'b. All three values are checked at the end.
    sql(folder + db, "CREATE TABLE Named(code TEXT(20), v INTEGER);"
                     "INSERT INTO Named VALUES('a''b', 1);"
                     "INSERT INTO Named VALUES('a', 2);"
                     "INSERT INTO Named VALUES('b', 3);");
    define(db, "Named");
    EXPECT_TRUE(theSet()->SaveDataToDb(db.c_str(), "Named", 0, "a'b", 1, "77"));
    EXPECT_EQ(rowOf(db, "Named", "a'b")->GetInt(1), 77);
    const struct
    {
        const char* select;
        int16_t v;
    } file[] = {{"SELECT v FROM Named WHERE code='a''b'", 77},
                {"SELECT v FROM Named WHERE code='a'", 2},
                {"SELECT v FROM Named WHERE code='b'", 3}};
    for (const auto& f : file)
        EXPECT_EQ(fileWord(db, f.select), f.v) << f.select;
}

TEST_F(SaveDataTest, ATableDefinedButNotLoadedIsLoadedAndSaved)
{
    std::string db = makeItems();
    // Nothing has used the table yet.
    EXPECT_TRUE(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "2", kN, "7"));
    EXPECT_EQ(itemOf(db, 2)->GetSmallInt(kN), 7);
    EXPECT_EQ(fileWord(db, "SELECT n FROM ItemDef WHERE id=2"), 7);
}

TEST_F(SaveDataTest, ReloadBringsRowsUpToTheFileAndKeepsThemReferenced)
{
    std::string db = makeItems(0); // a writable table: its load reads the definition only
    // Asking for a field index makes the table read its definition, but no rows yet, which the
    // first count confirms.
    ASSERT_GE(theSet()->GetFieldIndex(db.c_str(), "ItemDef", "n"), 0);
    auto* debug = published<CDBDebugInterface>("CDBDebugInterface");
    // The first column of each debug row is its reference count as text, and counts() returns
    // these in row order. The size is asserted before the entries are compared by position.
    auto counts = [&]
    {
        CDBDebugInterface::TextList titles;
        CDBDebugInterface::TextRows rows;
        EXPECT_TRUE(debug->GetTableData(db.c_str(), "ItemDef", titles, rows));
        std::vector<int> refs;
        for (const auto& row : rows)
            refs.push_back(std::stoi(row.at(0)));
        return refs;
    };
    EXPECT_TRUE(counts().empty());

    // The reload brings the file's rows into a table that would otherwise start without them, and
    // the references it adds keep them there when no row object holds them.
    debug->_InitTableData(db.c_str(), "ItemDef");
    std::vector<int> first = counts();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_STREQ(itemOf(db, 1)->GetString(kName), "abc");
    EXPECT_EQ(itemOf(db, 2)->GetSmallInt(kN), -3);
    EXPECT_TRUE(itemOf(db, 2)->GetBOOL(kOk));
    EXPECT_STREQ(itemOf(db, 2)->GetString(kMemo), "m2");

    sql(folder + db, "UPDATE ItemDef SET name='renamed', n=50 WHERE id=1;");
    debug->_InitTableData(db.c_str(), "ItemDef");
    // Reloading twice shows that rows are refreshed in place: there are still two of them, and
    // each reload adds one reference, so a row that stood at r now stands at r + 2.
    debug->_InitTableData(db.c_str(), "ItemDef");
    EXPECT_STREQ(itemOf(db, 1)->GetString(kName), "renamed");
    EXPECT_EQ(itemOf(db, 1)->GetSmallInt(kN), 50);
    std::vector<int> third = counts();
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[0], first[0] + 2);
    EXPECT_EQ(third[1], first[1] + 2);
}

TEST_F(SaveDataTest, ReloadCutsAValueTooLongForTheBuffer)
{
    std::string db = makeItems(0);
    // The memo becomes 70000 times the letter q, more than the load buffer takes. The assertion
    // text is captured, the load goes on, and 65534 characters of the value remain.
    sql(folder + db, "UPDATE ItemDef SET memo=printf('%.*c', 70000, 'q') WHERE id=1;");
    ASSERT_GE(theSet()->GetFieldIndex(db.c_str(), "ItemDef", "n"), 0);
    DebugCapture assertion;
    published<CDBDebugInterface>("CDBDebugInterface")->_InitTableData(db.c_str(), "ItemDef");
    EXPECT_NE(assertion.text().find("65537>bufsz"), std::string::npos);
    const char* memo = itemOf(db, 1)->GetString(kMemo);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(std::strlen(memo), 65534u);
    EXPECT_EQ(itemOf(db, 1)->GetSmallInt(kN), 5); // the other fields still read
}

TEST_F(SaveDataTest, UndefinedTablesAndFieldsOutsideTheTableAreRefused)
{
    std::string db = makeItems();
    std::string before = readAll(folder + db);
    {
        DebugCapture assertion;
        EXPECT_FALSE(theSet()->SaveDataToDb(db.c_str(), "NoSuchTable", 0, "1", kN, "12"));
        EXPECT_NE(assertion.text().find("pTableInfo!=NULL"), std::string::npos);
    }
    BoxCapture boxes;
    // Field 99 is past the last column, so its type is reported as 0 and the save ends in the box
    // for unhandled types, before anything is written.
    EXPECT_FALSE(theSet()->SaveDataToDb(db.c_str(), "ItemDef", 0, "1", 99, "12"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("DbSet::SaveDataToDb:内部错误：未处理的数据类型:[0]"),
              std::string::npos);
    EXPECT_EQ(readAll(folder + db), before);
}
