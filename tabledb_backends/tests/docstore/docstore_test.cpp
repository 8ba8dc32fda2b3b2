// DocStore's AdoDataBase on an Access-format file (stored as SQLite): its
// single recordset, binary writes, the error box with its indexes, and the
// library's entry.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "adodatabase.h"
#include "db_test_hooks.h"
#include "qfxmodule.h"

namespace
{
bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test must come first: with a tail longer than the text the subtraction would wrap
    // round and compare() would throw.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class DocStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        // The process id keeps parallel runs apart and the counter keeps the tests of one run
        // apart, giving names such as "docstore-1234-0.mdb".
        path = (std::filesystem::temp_directory_path() /
                ("docstore-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".mdb"))
                   .string();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        int rc = sqlite3_exec(db,
                              "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT(20), icon BLOB, n SMALLINT);"
                              "INSERT INTO items VALUES(1, 'sword', x'0102', 5);"
                              "INSERT INTO items VALUES(2, 'shield', NULL, 6);",
                              nullptr, nullptr, &error);
        // Both are released before the assertion, which leaves SetUp at once on failure. The error
        // is null after success, and sqlite3_free accepts that.
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
    }
    void TearDown() override { std::filesystem::remove(path); }

    std::string path;
};
} // namespace

TEST_F(DocStoreTest, ReadsAndWritesThroughItsOneRecordset)
{
    AdoDataBase db;
    ASSERT_TRUE(db.OpenAccess(path.c_str()));
    EXPECT_EQ(db.DbNameContext(), path);
    ASSERT_TRUE(db.GetRecord("SELECT * FROM items ORDER BY id"));
    EXPECT_EQ(db.GetRecordCount(), 2);
    EXPECT_FALSE(db.IsEOF());
    // The size of a text field counts its closing zero: "sword" is 5 bytes + 1.
    EXPECT_EQ(db.GetFieldSize(1), 6);
    char name[16];
    int length = 0;
    ASSERT_TRUE(db.GetFieldData(1, name, sizeof name, &length));
    EXPECT_STREQ(name, "sword");
    // With two records the first step reaches record 2 and the second steps past the end, which
    // still succeeds. Only a further step from there fails.
    ASSERT_TRUE(db.MoveNext());
    ASSERT_TRUE(db.MoveNext());
    EXPECT_TRUE(db.IsEOF());
    EXPECT_FALSE(db.MoveNext());

    // Binary fields take the bytes as they are, with no box.
    BoxCapture boxes;
    ASSERT_TRUE(db.GetRecord("SELECT * FROM items WHERE id=2"));
    // The zero in second place matters: a write that took the bytes for text would stop after the
    // 9.
    const unsigned char icon[] = {9, 0, 8, 7};
    EXPECT_TRUE(db.SetFieldData(2, icon, sizeof icon));
    // The 7 leaves out the closing zero, yet the field reads back below as a terminated string.
    EXPECT_TRUE(db.SetFieldData(1, "buckler", 7));
    ASSERT_TRUE(db.Update());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;

    // A new selection replaces the recordset, so the values come from the file. The columns are
    // swapped here: icon is field 0 and name is field 1.
    ASSERT_TRUE(db.GetRecord("SELECT icon, name FROM items WHERE id=2"));
    unsigned char back[8] = {};
    length = db.GetFieldSize(0);
    EXPECT_EQ(length, 4);
    ASSERT_TRUE(db.GetFieldData(0, back, sizeof back, &length));
    EXPECT_EQ(std::memcmp(back, icon, 4), 0);
    ASSERT_TRUE(db.GetFieldData(1, name, sizeof name, &length));
    EXPECT_STREQ(name, "buckler");
}

TEST_F(DocStoreTest, EachOperationShowsItsIndexInTheBox)
{
    const struct
    {
        const char* what;
        int index;
        std::function<int64_t(AdoDataBase&)> run;
        // What the call returns when it fails. IsEOF is the odd one with 1, so a loop that runs
        // until the end also stops on a closed recordset.
        int64_t failure;
        // Whether the file is opened before the run; for "OpenAccess twice" this makes the run the
        // second opening.
        bool opened;
    } cases[] = {
        {"OpenAccess of a missing file", -1000000,
         [](AdoDataBase& db) { return int64_t(db.OpenAccess("/nonexistent/folder/x.mdb")); }, 0, false},
        {"OpenAccess twice", -1000000,
         [this](AdoDataBase& db) { return int64_t(db.OpenAccess(path.c_str())); }, 0, true},
        {"GetRecord", -1000001, [](AdoDataBase& db) { return int64_t(db.GetRecord("SELECT * FROM nothing")); },
         0, true},
        {"GetRecordCount", -1000002, [](AdoDataBase& db) { return int64_t(db.GetRecordCount()); }, 0, true},
        {"MoveNext", -1000003, [](AdoDataBase& db) { return int64_t(db.MoveNext()); }, 0, true},
        {"IsEOF of a closed recordset", -1000004, [](AdoDataBase& db) { return int64_t(db.IsEOF()); }, 1, true},
        {"Update", -1000008, [](AdoDataBase& db) { return int64_t(db.Update()); }, 0, true},
        {"GetFieldSize of a bad index", 42,
         [](AdoDataBase& db)
         {
             // A recordset must be open first, so that the failure comes from the field index. The
             // table has fields 0 to 3, and the box then shows the bad index itself instead of an
             // operation's number.
             db.GetRecord("SELECT * FROM items");
             return int64_t(db.GetFieldSize(42));
         },
         0, true},
        {"SetFieldData of a bad index", 43,
         [](AdoDataBase& db)
         {
             db.GetRecord("SELECT * FROM items WHERE id=1");
             return int64_t(db.SetFieldData(43, "x", 1));
         },
         0, true},
    };
    for (const auto& c : cases)
    {
        // A fresh object for each case, so no recordset or connection is left from the case
        // before.
        AdoDataBase db;
        if (c.opened)
        {
            ASSERT_TRUE(db.OpenAccess(path.c_str())) << c.what;
        }
        // Capturing starts after the opening above, so the boxes belong to the run alone.
        BoxCapture boxes;
        EXPECT_EQ(c.run(db), c.failure) << c.what;
        ASSERT_FALSE(boxes.boxes.empty()) << c.what;
        // An operation may show more than one box; the last one is checked.
        const std::string& text = boxes.boxes.back().text;
        EXPECT_TRUE(endsWith(text, ",index=" + std::to_string(c.index) + "\n")) << c.what << ": " << text;
        EXPECT_NE(text.find("ErrMsg="), std::string::npos);
    }
}

TEST(DocStoreEntry, LoadingPrintsTheAttachLine)
{
    testing::internal::CaptureStdout();
    void* library = LoadLibraryBesideProgram("DocStore.dll");
    // The capture is ended before the assertion, which could otherwise leave the test with stdout
    // still redirected.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(library, nullptr);
    // rfind from position 0 can match only at the very start, so this tests a prefix and leaves
    // the text after the bracket open.
    EXPECT_EQ(out.rfind("DLL_PROCESS_ATTACH DocStore.dll[", 0), 0u) << out;
}
