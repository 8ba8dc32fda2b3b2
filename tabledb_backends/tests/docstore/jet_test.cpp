// DocStore on genuine Access (Jet) files written by our fixture writer:
// loaded end to end into TableCache through the ".pelt" cache, writes that
// fail and leave the file as it was, and the file converted to SQLite.
#include <gtest/gtest.h>

#include <string>

#include "adodatabase.h"
#include "db_test_hooks.h"
#include "dbrowinterface.h"
#include "docstore_fixture.h"
#include "jet2sqlite.h"
#include "jetfixture.h"

namespace
{
using namespace docstoretest;

// 2010-02-25 11:20:31 as an OLE date.
constexpr double kAt = 40234.0 + 40831.0 / 86400.0;

// ItemDef as the game keeps it, with a composite index (n, name).
std::vector<jetfixture::Table> itemTables()
{
    using jetfixture::Null;
    using jetfixture::Type;
    jetfixture::Table t;
    t.name = "ItemDef";
    t.columns = {{"id", Type::Long},     {"name", Type::Text, 20}, {"memo", Type::Memo},
                 {"n", Type::Integer},   {"price", Type::Double},  {"ok", Type::Boolean},
                 {"at", Type::DateTime}, {"tiny", Type::Byte}};
    // Each row gives its values in column order. The second row holds Null in memo, at and tiny,
    // and negative n and price, so nulls and signs are loaded as well as plain values.
    t.rows = {
        {int64_t{1}, std::string("宝剑"), std::string("a long memo"), int64_t{5}, 2.5, true, kAt, int64_t{9}},
        {int64_t{2}, std::string("abc"), Null{}, int64_t{-3}, -1.25, false, Null{}, Null{}}};
    t.indexes = {{"ix_pair", {"n", "name"}, false, false}, {"PrimaryKey", {"id"}, true, true}};
    return {t};
}

class DocStoreJet : public DataFolderTest
{
protected:
    DocStoreJet() : DataFolderTest("docjet") {}

    // A Jet file of its own (table numbers live for the process).
    std::string makeJet(const char* stem)
    {
        std::string db = unique(stem) + ".mdb";
        std::string error;
        // This is EXPECT and not ASSERT because ASSERT returns without a value, which a function
        // returning a string cannot do. A failed write is recorded and the name is still handed
        // back.
        EXPECT_TRUE(jetfixture::WriteFile(folder + db, itemTables(), error)) << error;
        return db;
    }
};
} // namespace

TEST_F(DocStoreJet, ATableLoadsIntoTableCacheAndTheNextLoadUsesItsCache)
{
    const std::string db = makeJet("jetload");
    define(db);
    ProbeCapture probe;
    // Reading the rows is what triggers the load, so the probe has to be in place before this call
    // to catch the load's message.
    expectItemRows(db);
    EXPECT_NE(probe.text().find("从数据库中读数据 并且把数据写到新数据文件中:[" + folder + db + "][ItemDef]"),
              std::string::npos)
        << probe.text();
    const std::string cache = CFileData::CachePath(folder.c_str(), db.c_str(), "ItemDef");
    const std::string written = readAll(cache);
    // The file must be longer than its trailer alone, or the byte comparison at the end would
    // prove little about the cached rows.
    ASSERT_GT(written.size(), kCacheTrailerBytes);

    ProbeCapture again;
    // The loader is called directly for the same table. Its message now has to name the cache
    // file, not the database, as the source.
    ASSERT_TRUE(CFileData::instance().GetDbTableData(folder.c_str(), db.c_str(), "ItemDef", 0, false));
    EXPECT_NE(again.text().find("新数据文件存在且数据是最新的 那么直接使用新数据文件:[" + cache + "]"),
              std::string::npos)
        << again.text();
    EXPECT_EQ(readAll(cache), written);
}

TEST_F(DocStoreJet, WritesFailAndLeaveTheFileByteIdentical)
{
    const std::string db = makeJet("jetwrite");
    // The whole file is kept in memory, so both later comparisons catch a change anywhere in it,
    // not just in the row being written.
    const std::string before = readAll(folder + db);
    {
        BoxCapture boxes;
        const char name[] = "mace";
        // Field 1 is name, and sizeof name is 5: the four letters of mace and the closing NUL. The
        // refusal has to come both as false and as a box that says read-only.
        EXPECT_FALSE(CFileData::instance().SetDbFieldData(folder.c_str(), db.c_str(), 0, nullptr, 0,
                                                          "SELECT * FROM ItemDef WHERE id=1", 1, name,
                                                          sizeof name));
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_NE(boxes.boxes[0].text.find("read-only"), std::string::npos) << boxes.boxes[0].text;
    }
    EXPECT_EQ(readAll(folder + db), before);

    // The second half takes the other way to the file, through a row object. Use type 0 lets
    // SetString change the row in memory, so what fails is the save and not the edit.
    define(db, "ItemDef", 0);
    xref<CDBRowInterface> one = itemRow(db, 1, 1);
    ASSERT_TRUE(one->IsValid());
    ASSERT_TRUE(one->SetString(1, "axe"));
    {
        BoxCapture boxes;
        // The result of SaveToDb is not looked at. The failure is judged by the box, which must
        // name the file, and by the unchanged bytes.
        one->SaveToDb();
        ASSERT_FALSE(boxes.boxes.empty()); // the failure is shown, not passed over
        EXPECT_NE(boxes.boxes[0].text.find(db), std::string::npos) << boxes.boxes[0].text;
        EXPECT_NE(boxes.boxes[0].text.find("read-only"), std::string::npos) << boxes.boxes[0].text;
    }
    EXPECT_EQ(readAll(folder + db), before);
}

TEST_F(DocStoreJet, TheConvertedFileLoadsTheSameValuesAndTakesWrites)
{
    const std::string jet = makeJet("jetsource");
    const std::string converted = unique("converted") + ".mdb";
    std::string error;
    ASSERT_TRUE(jet2sqlite::Convert(folder + jet, folder + converted, error)) << error;
    define(jet);
    expectItemRows(jet);
    define(converted);
    // Both files go through the same expectations, so the converted file is held to exactly the
    // values read from the Jet file.
    expectItemRows(converted);

    // A second conversion, kept as a table whose rows are written back.
    const std::string edited = unique("edited") + ".mdb";
    // The file converted above is already defined with the default use type, and a table is
    // defined once in a process, so a writable one needs a file name of its own.
    ASSERT_TRUE(jet2sqlite::Convert(folder + jet, folder + edited, error)) << error;
    define(edited, "ItemDef", 0);
    xref<CDBRowInterface> one = itemRow(edited, 1, 1);
    ASSERT_TRUE(one->IsValid());
    ASSERT_TRUE(one->SetString(1, "axe"));
    {
        BoxCapture boxes;
        one->SaveToDb();
        // The streamed text is evaluated only when the expectation fails, so boxes[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
    }
    // A separate connection reads the record back from the file, so a change that had reached only
    // TableCache's memory would not pass.
    AdoDataBase check;
    ASSERT_TRUE(check.OpenAccess((folder + edited).c_str()));
    ASSERT_TRUE(check.GetRecord("SELECT * FROM ItemDef WHERE id=1"));
    char back[32] = {};
    int length = sizeof back;
    ASSERT_TRUE(check.GetFieldData(1, back, sizeof back, &length));
    EXPECT_STREQ(back, "axe");
}
