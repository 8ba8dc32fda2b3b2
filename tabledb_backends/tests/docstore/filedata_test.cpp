// DocStore's loader end to end: Access-format files (stored as SQLite) made
// here, loaded into TableCache (loaded beside the program) directly and
// through their ".pelt" cache files, with damaged caches rebuilt.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "adodatabase.h"
#include "db_test_hooks.h"
#include "dbrowinterface.h"
#include "docstore_fixture.h"

namespace
{
namespace fs = std::filesystem;
using namespace docstoretest;

// SQLite takes its SQL text as UTF-8, hence the u8 literals, whose char8_t type does not append to
// a std::string without this cast. The name "宝剑" is 6 bytes there but 4 in the cache.
const char* u8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

void writeAll(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // load right after it sees all the bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t u32At(const std::string& bytes, size_t at)
{
    uint32_t v;
    // Copied rather than read through a cast pointer, as the offset need not be aligned. The
    // caller must make sure that 4 bytes follow it.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void putU32(std::string& bytes, size_t at, uint32_t v)
{
    // Overwrites 4 bytes in place and never grows the string, so the sizes recorded in a cache
    // image still fit its length unless the patched field is one of them.
    std::memcpy(bytes.data() + at, &v, 4);
}

// Trailer fields counted from the end of the file.
uint32_t trailer(const std::string& bytes, int fromEnd)
{
    // The trailer is the last 36 bytes. Counted from the end, 36 is the version, 35 the
    // definition-only mark, 32 an 8-byte value that follows the database file's time, 20 the size
    // A of the definition, 16 the start of the rows, 12 their size B, 8 the start of the variable
    // data and 4 its size C.
    return u32At(bytes, bytes.size() - size_t(fromEnd));
}

xref<CDBRowInterface> rowOf(const std::string& db, const char* table, int32_t key)
{
    xref<CDBRowInterface> row = factory()->CreateDBRow();
    // Opened in mode 0, for reading. The row comes back even when the record or its table could
    // not be loaded, so callers test IsValid where that can happen.
    row->Open(db.c_str(), table, 0, &key, 0);
    return row;
}

void setMtime(const std::string& path, time_t seconds)
{
    // The first entry is the access time, the second the modification time.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class FileDataTest : public DataFolderTest
{
protected:
    FileDataTest() : DataFolderTest("docload") {}

    // A database file of its own (table numbers live for the process).
    std::string makeItems(const std::string& stem, int rows = 2)
    {
        // rows chooses the content: 0 leaves the table empty, 1 adds the first record, 2 adds
        // both. The second record has an empty memo and null date and cost, to cover fields
        // without data.
        std::string db = unique(stem.c_str()) + ".mdb";
        std::string text = std::string("CREATE TABLE ItemDef(id INTEGER, name TEXT(20), memo TEXT, n SMALLINT, "
                                       "price DOUBLE, ok BIT, at DATETIME, cost CURRENCY);");
        if (rows >= 1)
            text += u8(u8"INSERT INTO ItemDef VALUES(1, '宝剑', 'a long memo', 5, 2.5, 1, "
                       u8"'2010-02-25 11:20:31', 12);");
        if (rows >= 2)
            text += "INSERT INTO ItemDef VALUES(2, 'abc', '', -3, -1.25, 0, NULL, NULL);";
        sql(folder + db, text.c_str());
        return db;
    }

    std::string cacheOf(const std::string& db, const char* table = "ItemDef")
    {
        return CFileData::CachePath(folder.c_str(), db.c_str(), table);
    }

    bool load(const std::string& db, bool definitionOnly = false, const char* table = "ItemDef")
    {
        // Calls the loader directly, where rowOf goes through TableCache. The tests define the
        // table with define() before they load it.
        return CFileData::instance().GetDbTableData(folder.c_str(), db.c_str(), table, 0, definitionOnly);
    }
};
} // namespace

TEST(FileDataNames, CachePathLowersTheFileNameOnly)
{
    // The last backslash becomes a slash and the extension goes; table and file name are lowered
    // while the folder keeps its capital D.
    EXPECT_EQ(CFileData::CachePath("Data\\", "Game.MDB", "Item"), "Data/item_game.pelt");
    EXPECT_EQ(CFileData::CachePath("Data/", "game.mdb", "ItemDef"), "Data/itemdef_game.pelt");
    // A double-byte character whose trail byte is an upper-case letter.
    EXPECT_EQ(CFileData::CachePath("", "A.mdb", "\x81\x41X"), "\x81\x41x_a.pelt");
    // A folder whose double-byte character ends in the byte of '\\'.
    EXPECT_EQ(CFileData::CachePath("\x95\x5C\\", "a.mdb", "T"), "\x95\x5C/t_a.pelt");
}

TEST_F(FileDataTest, FirstLoadReadsTheDatabaseAndLaterLoadsTheCache)
{
    // A fixed name instead of a unique one, since the cache path is compared with
    // itemdef_game.pelt below.
    const std::string db = "game.mdb";
    sql(folder + db, u8(u8"CREATE TABLE ItemDef(id INTEGER, name TEXT(20), memo TEXT, n SMALLINT, price DOUBLE, "
                        u8"ok BIT, at DATETIME, cost CURRENCY);"
                        u8"INSERT INTO ItemDef VALUES(1, '宝剑', 'a long memo', 5, 2.5, 1, '2010-02-25 11:20:31', 12);"
                        u8"INSERT INTO ItemDef VALUES(2, 'abc', '', -3, -1.25, 0, NULL, NULL);"));
    define(db);
    ProbeCapture probe;
    // The first row lookup loads the table through DocStore.
    expectItemRows(db);
    // A failed ASSERT inside the helper leaves only the helper, so the test has to stop itself
    // here.
    if (HasFatalFailure())
        return;
    EXPECT_NE(probe.text().find("从数据库中读数据 并且把数据写到新数据文件中:[" + folder + db + "][ItemDef]"),
              std::string::npos);

    const std::string cache = folder + "itemdef_game.pelt";
    ASSERT_EQ(cacheOf(db), cache);
    const std::string first = readAll(cache);
    // Must hold before the trailer is read, because the offsets from the end would wrap round in a
    // shorter file.
    ASSERT_GT(first.size(), 36u);
    EXPECT_EQ(first[first.size() - 36], 2);
    const uint32_t a = trailer(first, 20), b = trailer(first, 12), c = trailer(first, 4);
    // The three blocks and the trailer fill the file with no gap. The sum is made in 64 bits so
    // that it cannot overflow.
    EXPECT_EQ(uint64_t(a) + b + c + 36, first.size());
    // The rows start where the definition ends, and the variable data starts where the rows end.
    EXPECT_EQ(trailer(first, 16), a);
    EXPECT_EQ(trailer(first, 8), a + b);
    // Two records of equal size, so B divides by 2.
    EXPECT_EQ(b % 2, 0u);
    // Variable entries: name "宝剑" (4 bytes + NUL), memo, the unread
    // currency, then "abc" (length 4), the empty memo (0) and currency (0).
    const std::string var = first.substr(a + b, c);
    // Each entry is a 2-byte length followed by its bytes, and an empty or null value keeps its
    // length of 0: 7 + 14 + 2 + 6 + 2 + 2 = 33.
    EXPECT_EQ(var.size(), (2 + 5) + (2 + 12) + 2 + (2 + 4) + 2 + 2u);
    // Three entries of 7, 14 and 2 bytes come first, so the fourth starts at 23. The mask keeps
    // its 2-byte length: "abc" and its zero.
    EXPECT_EQ(u32At(var, 2 + 5 + 2 + 12 + 2) & 0xFFFF, 4u);

    // The database file gone: the cache is used unchanged.
    fs::rename(folder + db, folder + "moved.mdb");
    probe = ProbeCapture();
    ASSERT_TRUE(load(db));
    EXPECT_NE(probe.text().find("新数据文件存在且数据是最新的 那么直接使用新数据文件:[" + cache + "]"),
              std::string::npos);
    EXPECT_EQ(readAll(cache), first);
    EXPECT_STREQ(rowOf(db, "ItemDef", 1)->GetString(1), "宝剑");

    // Back, and touched: read again and the cache rewritten.
    fs::rename(folder + "moved.mdb", folder + db);
    // This time lies before the file's real one, so a time that merely differs from the recorded
    // one makes the cache stale; it need not be later.
    setMtime(folder + db, 1300000000);
    ProbeCapture again;
    ASSERT_TRUE(load(db));
    EXPECT_NE(again.text().find("新数据不是最新的重读mdb:[" + folder + db + "]"), std::string::npos);
    const std::string rewritten = readAll(cache);
    // The 8 bytes that follow the database's time have changed, while everything before the
    // trailer is the same, as the records were not touched.
    EXPECT_NE(rewritten.substr(rewritten.size() - 32, 8), first.substr(first.size() - 32, 8));
    EXPECT_EQ(rewritten.substr(0, rewritten.size() - 36), first.substr(0, first.size() - 36));
}

TEST_F(FileDataTest, DamagedCachesAreRebuilt)
{
    const std::string db = makeItems("damaged");
    define(db);
    ASSERT_TRUE(load(db));
    // Every case below starts from this copy and spoils one thing, so a failing case points at one
    // check of the loader.
    const std::string good = readAll(cacheOf(db));
    const uint32_t a = trailer(good, 20), b = trailer(good, 12);
    // Start of the trailer. Offsets from here are 36 less the distance from the end: t + 16 is A,
    // t + 24 is B.
    const size_t t = good.size() - 36;
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* trace;
    };
    std::vector<Case> cases;
    // The trailer alone, with no definition before it; this size is turned down before the version
    // is looked at, hence its own trace.
    cases.push_back({"36 bytes", good.substr(good.size() - 36), "新数据文件数据太小,重新从数据库中读数据:[36]"});
    std::string v1 = good;
    v1[t] = 1;
    cases.push_back({"version 1", v1, "新数据版本不对 重读mdb:"});
    std::string past = good;
    // B now reaches 4096 bytes further than the rows do, past the end of the file.
    putU32(past, t + 24, b + 4096);
    cases.push_back({"rows past the end", past, "新数据版本不对 重读mdb:"});
    std::string wrongA = good;
    putU32(wrongA, t + 16, a - 1);
    cases.push_back({"A not its image", wrongA, "新数据版本不对 重读mdb:"});
    std::string ragged = good;
    // B held two whole rows; one byte less is no multiple of the row size.
    putU32(ragged, t + 24, b - 1);
    cases.push_back({"B not whole rows", ragged, "新数据版本不对 重读mdb:"});
    std::string wild = good;
    // The name slot of the first row (offset 4 after the 4-byte id).
    putU32(wild, a + 4, 0x7FFFFFF0u);
    cases.push_back({"variable offset past C", wild, "新数据版本不对 重读mdb:"});
    std::string defOnly = good;
    // A full cache marked as definition-only must not satisfy a full load, although its rows are
    // there.
    defOnly[t + 1] = 1;
    cases.push_back({"definition-only mark", defOnly, "新数据版本不对 重读mdb:"});
    for (const Case& c : cases)
    {
        writeAll(cacheOf(db), c.bytes);
        ProbeCapture probe;
        // A damaged cache is no failure for the caller: the load falls back on the database and
        // succeeds.
        ASSERT_TRUE(load(db)) << c.what;
        EXPECT_NE(probe.text().find(c.trace), std::string::npos) << c.what << ": " << probe.text();
        EXPECT_NE(probe.text().find("从数据库中读数据"), std::string::npos) << c.what;
        // The rebuilt file matches the good one byte for byte, trailer included, because the
        // database and its time are unchanged.
        EXPECT_EQ(readAll(cacheOf(db)), good) << c.what;
        EXPECT_STREQ(rowOf(db, "ItemDef", 2)->GetString(1), "abc") << c.what;
    }
}

TEST_F(FileDataTest, DefinitionOnlyLoadsAndTheFullLoadAfterThem)
{
    const std::string db = makeItems("defonly");
    define(db);
    ASSERT_TRUE(load(db, true));
    std::string cache = readAll(cacheOf(db));
    const uint32_t a = trailer(cache, 20);
    // The definition and the trailer are all there is; the sizes of rows and variable data are
    // zero.
    EXPECT_EQ(cache.size(), a + 36u);
    EXPECT_EQ(trailer(cache, 12), 0u);
    EXPECT_EQ(trailer(cache, 4), 0u);
    // 35 from the end is the byte after the version, the definition-only mark.
    EXPECT_EQ(cache[cache.size() - 35], 1);
    // A full load does not take the definition-only file as current.
    ProbeCapture probe;
    ASSERT_TRUE(load(db));
    EXPECT_NE(probe.text().find("从数据库中读数据"), std::string::npos);
    EXPECT_GT(readAll(cacheOf(db)).size(), a + 36u);
    EXPECT_STREQ(rowOf(db, "ItemDef", 1)->GetString(2), "a long memo");
    // A definition-only load accepts the full cache.
    ProbeCapture second;
    // The reverse direction: the full cache also holds the definition, so the database is not read
    // again.
    ASSERT_TRUE(load(db, true));
    EXPECT_NE(second.text().find("新数据文件存在且数据是最新的"), std::string::npos);
    EXPECT_EQ(second.text().find("从数据库中读数据"), std::string::npos);
}

TEST_F(FileDataTest, TablesWithoutVariableDataOrRows)
{
    const struct
    {
        const char* what;
        const char* create;
        // Whether a block of variable data and a block of rows are expected. A text column alone
        // makes no variable data; it takes a record, as the empty table shows.
        bool varBlock;
        bool rowBlock;
    } cases[] = {
        {"numbers only", "CREATE TABLE T(id INTEGER, n SMALLINT); INSERT INTO T VALUES(1, 2);", false, true},
        {"empty", "CREATE TABLE T(id INTEGER, name TEXT(10));", false, false},
    };
    for (const auto& c : cases)
    {
        // A new file name per case, as both cases use table T with different columns.
        std::string db = unique("shape") + ".mdb";
        sql(folder + db, c.create);
        define(db, "T");
        ASSERT_TRUE(load(db, false, "T")) << c.what;
        std::string cache = readAll(cacheOf(db, "T"));
        EXPECT_EQ(trailer(cache, 12) != 0, c.rowBlock) << c.what;
        EXPECT_EQ(trailer(cache, 4) != 0, c.varBlock) << c.what;
        EXPECT_EQ(rowOf(db, "T", 1)->IsValid(), c.rowBlock) << c.what;
    }
}

TEST_F(FileDataTest, FailuresLoadNothingAndWriteNoCache)
{
    // A value that cannot be read: a date column holding no date (the
    // provider refuses the selection that holds it).
    std::string db = unique("bad") + ".mdb";
    // SQLite stores the text 'never' in a DATETIME column without complaint, so the failure
    // appears when the table is read.
    sql(folder + db, "CREATE TABLE T(id INTEGER, at DATETIME); INSERT INTO T VALUES(1, 'never');");
    define(db, "T");
    {
        BoxCapture boxes;
        EXPECT_FALSE(load(db, false, "T"));
        ASSERT_FALSE(boxes.boxes.empty());
        EXPECT_NE(boxes.boxes.back().text.find("打开数据库 表 错误[SELECT * FROM T]"), std::string::npos)
            << boxes.boxes.back().text;
    }
    // A cache left by a failed load could be taken as current next time, so none may exist.
    EXPECT_FALSE(fs::exists(cacheOf(db, "T")));
    EXPECT_FALSE(rowOf(db, "T", 1)->IsValid());

    // No database and no cache.
    std::string missing = unique("missing") + ".mdb";
    define(missing, "T");
    BoxCapture boxes;
    EXPECT_FALSE(load(missing, false, "T"));
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_NE(boxes.boxes[0].text.find("数据库文件不存在[" + folder + missing + "]"), std::string::npos);
    // SQLite creates a missing file when it opens one by default; the loader must not leave such
    // an empty database behind.
    EXPECT_FALSE(fs::exists(folder + missing));
}

TEST_F(FileDataTest, SetDbFieldDataAnswersWhetherTheFileChanged)
{
    const std::string db = makeItems("setfield");
    CFileData& data = CFileData::instance();
    const char name[] = "mace";
    {
        // Holds the boxes of the two failures that are expected here: a missing file, and a
        // selection that finds no record.
        BoxCapture boxes;
        EXPECT_FALSE(data.SetDbFieldData(folder.c_str(), "absent.mdb", 0, nullptr, 0,
                                         "SELECT * FROM ItemDef WHERE id=1", 1, name, sizeof name));
        EXPECT_FALSE(fs::exists(folder + "absent.mdb"));
        EXPECT_FALSE(data.SetDbFieldData(folder.c_str(), db.c_str(), 0, nullptr, 0,
                                         "SELECT * FROM ItemDef WHERE id=9", 1, name, sizeof name));
    }
    // The size counts the closing zero, 5 bytes for "mace"; field 1 of the selection is the name.
    ASSERT_TRUE(data.SetDbFieldData(folder.c_str(), db.c_str(), 0, nullptr, 0, "SELECT * FROM ItemDef WHERE id=1",
                                    1, name, sizeof name));
    AdoDataBase check;
    // The value is read back through a connection of its own, so it must have reached the file.
    ASSERT_TRUE(check.OpenAccess((folder + db).c_str()));
    ASSERT_TRUE(check.GetRecord("SELECT name FROM ItemDef WHERE id=1"));
    char back[32] = {};
    int length = sizeof back;
    ASSERT_TRUE(check.GetFieldData(0, back, sizeof back, &length));
    EXPECT_STREQ(back, "mace");
}

TEST_F(FileDataTest, AdoDataBaseObjectsReachTheFileAndRowsSaveThroughThem)
{
    const std::string db = makeItems("ado");
    xref<iAdoDataBase> ado;
    CFileData::instance().CreateAdoDataBase(ado);
    ASSERT_TRUE(ado);
    // The caller's xref is the one holder of the new object.
    EXPECT_EQ(ado->getref(), 1);
    ASSERT_TRUE(ado->OpenAccess((folder + db).c_str()));
    ASSERT_TRUE(ado->GetRecord("SELECT * FROM ItemDef"));
    EXPECT_EQ(ado->GetRecordCount(), 2);
    // Two double-byte characters and the closing zero, not the 6 + 1 bytes of the UTF-8 in the
    // file.
    EXPECT_EQ(ado->GetFieldSize(1), 5);
    // AddNew comes before the fields and Update after them, so that the values go to a new record
    // and are then stored.
    ado->AddNew();
    int32_t id = 3;
    ASSERT_TRUE(ado->SetFieldData(0, &id, 4));
    ASSERT_TRUE(ado->SetFieldData(1, "new", 4));
    ASSERT_TRUE(ado->Update());
    ASSERT_TRUE(ado->GetRecord("SELECT name FROM ItemDef WHERE id=3"));
    char back[16] = {};
    int length = sizeof back;
    ASSERT_TRUE(ado->GetFieldData(0, back, sizeof back, length));
    EXPECT_STREQ(back, "new");

    // A row's write-back through TableCache: a missing record is added with
    // its key and fields, an existing one overwritten. Rows of a table of
    // use type 0 are written in memory; its load takes the definition only.
    define(db, "ItemDef", 0);
    auto* rows = static_cast<iTableCacheFactory*>(
        xservice::lookup("iTableCacheFactory", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
    xref<CDBRowInterface> one = rows->CreateDBRow();
    int32_t existing = 1;
    one->Open(db.c_str(), "ItemDef", 0, &existing, 1);
    ASSERT_TRUE(one->IsValid());
    ASSERT_TRUE(one->SetString(1, "axe"));
    one->SaveToDb();
    auto* factory = static_cast<iTableCacheFactory*>(
        xservice::lookup("iTableCacheFactory", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
    xref<CDBRowInterface> fresh = factory->CreateDBRow();
    int32_t key = 7;
    fresh->Open(db.c_str(), "ItemDef", 0, &key, 1);
    // Mode 1 gives a valid row even though no record has key 7; SaveToDb then adds the record.
    ASSERT_TRUE(fresh->IsValid());
    ASSERT_TRUE(fresh->SetString(1, "bow"));
    ASSERT_TRUE(fresh->SetSmallInt(3, 9));
    fresh->SaveToDb();

    // Reads the file itself, since a row from TableCache could show values that exist only in
    // memory.
    AdoDataBase check;
    ASSERT_TRUE(check.OpenAccess((folder + db).c_str()));
    const struct
    {
        const char* select;
        const char* name;
    } saved[] = {{"SELECT name, n FROM ItemDef WHERE id=1", "axe"}, {"SELECT name, n FROM ItemDef WHERE id=7", "bow"}};
    for (const auto& r : saved)
    {
        ASSERT_TRUE(check.GetRecord(r.select)) << r.select;
        // One record for id 1 shows that it was overwritten and not added a second time.
        EXPECT_EQ(check.GetRecordCount(), 1) << r.select;
        char text[16] = {};
        int n = sizeof text;
        ASSERT_TRUE(check.GetFieldData(0, text, sizeof text, &n)) << r.select;
        EXPECT_STREQ(text, r.name);
    }
    ASSERT_TRUE(check.GetRecord("SELECT n FROM ItemDef WHERE id=7"));
    int16_t n = 0;
    // The length is passed by address, so the room of 2 bytes needs a variable.
    int two = 2;
    ASSERT_TRUE(check.GetFieldData(0, &n, 2, &two));
    EXPECT_EQ(n, 9);
}

TEST_F(FileDataTest, ALongValueIsCutTo65535BytesKeepingItsZero)
{
    std::string db = unique("long") + ".mdb";
    sql(folder + db, ("CREATE TABLE T(id INTEGER, memo TEXT); INSERT INTO T VALUES(1, '" + std::string(70000, 'x') +
                      "');")
                         .c_str());
    define(db, "T");
    DebugCapture debug;
    ProbeCapture probe;
    BoxCapture boxes;
    ASSERT_TRUE(load(db, false, "T"));
    // The length reported counts the closing zero: 70000 + 1.
    EXPECT_NE(probe.text().find("值太长,截断到65535:[T][memo][70001]"), std::string::npos) << probe.text();
    const std::string cache = readAll(cacheOf(db, "T"));
    const uint32_t a = trailer(cache, 20), b = trailer(cache, 12), c = trailer(cache, 4);
    // 65535 is the largest value a 2-byte length can hold. The memo is the table's one variable
    // entry, so C is its length field plus the cut value.
    ASSERT_EQ(c, 2 + 65535u);
    EXPECT_EQ(u32At(cache, a + b) & 0xFFFF, 65535u);
    // The cut value's last byte is index 65534 after the length field. It must be zero, which
    // leaves 65534 characters for strlen below.
    EXPECT_EQ(cache[a + b + 2 + 65534], 0);
    EXPECT_EQ(cache[a + b + 2 + 65533], 'x');
    const char* text = rowOf(db, "T", 1)->GetString(1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), 65534u);
}
