// Row storage: loading, key maps, row slots, deletion, listeners, attached
// tables, idle unload, checksums and the debug rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbhash.h"
#include "ixcallback.h"
#include "ixmalloc.h"
#include "xvar.h"

using namespace dbtest;

namespace
{
// Raised by checkIndexes and read through dbtest::indexChecks, so other test code can tell that
// the hook really ran.
int g_indexChecks = 0;

// Runs after every change of every driver: each built index holds one entry
// per row.
void checkIndexes(DbTableDriver* driver)
{
    // Counted before the check, so a failing check is counted as well.
    ++g_indexChecks;
    if (!driver->IndexesMatchRows())
        ADD_FAILURE() << "an index does not hold one entry per row of " << driver->m_TableName << " ("
                      << driver->GetRowCount() << " rows)";
}

// s_AfterChange is static and so shared by all drivers. Setting it in a global environment puts
// the check under every test of the program, before the first one starts, with no test having to
// ask for it.
struct IndexCheckEnvironment : testing::Environment
{
    void SetUp() override { DbTableDriver::s_AfterChange = checkIndexes; }
    void TearDown() override { DbTableDriver::s_AfterChange = nullptr; }
};
// The initializer registers the environment before main runs. gtest owns the object from then on
// and deletes it, so nothing here may delete it.
testing::Environment* const indexCheck = testing::AddGlobalTestEnvironment(new IndexCheckEnvironment);

// A listener that records what each run was given and may act while it runs.
class Listener : public ListenerBase
{
public:
    // The object is kept as a bare pointer with no reference of its own. Compare its address, but
    // don't use it after the test has let the object go.
    struct Run
    {
        int16_t id;
        int64_t value;
        ixobject* object;
    };

    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    // The run is recorded before onRun is called, so a callback that removes this listener or
    // deletes the row still leaves its run in the list.
    void run() override
    {
        runs.push_back({m_id, m_value.getInt64(), m_object});
        if (onRun)
            onRun();
    }
    // Key 0 is the one place kept. An object under another key is dropped, and getObject answers
    // nullptr for it.
    void setObject(int key, ixobject* object) override
    {
        if (key == 0)
            m_object = object;
    }
    ixobject* getObject(int key) override { return key == 0 ? m_object : nullptr; }

    std::vector<Run> runs;
    std::function<void()> onRun;

private:
    // Stays -1 until setId is called, so an id of 0 in a recorded run shows that the dispatch set
    // it.
    int16_t m_id = -1;
    ixobject* m_object = nullptr;
};

// An attached table that records each change it hears. Whether it is live is fixed by the test,
// and onChange lets it alter the driver's list in the middle of a notification.
class Table : public DbAttachedTable
{
public:
    explicit Table(bool live) : live(live) {}
    bool IsLive() override { return live; }
    void OnRowChanged(CDBRowInterface* row, int kind) override
    {
        // Recorded before onChange, so a table that detaches itself in the callback still shows
        // the call that made it do so.
        seen.push_back({row, kind});
        if (onChange)
            onChange();
    }
    bool live;
    // The row pointers are stored and compared but not followed, which is why a test may pass an
    // address that is no row at all.
    std::vector<std::pair<CDBRowInterface*, int>> seen;
    std::function<void()> onChange;
};

// A loaded items table of ids 1..n (kind = id % 3, price = 10 * id), named
// "item<id>", flag set on even ids.
RowsBuilder itemsRows(DbMemMgr* image, int n)
{
    // Id 4, for example, gets kind 1, name "item4", price 40 and flag -1. The tests work out their
    // expected values from this pattern, so a change here has to be carried into them.
    RowsBuilder b(image);
    for (int id = 1; id <= n; ++id)
        b.row()
            .set(kId, id)
            .set(kKind, id % 3)
            .text(kName, "item" + std::to_string(id))
            .set(kPrice, 10 * id)
            .set(kFlag, id % 2 == 0 ? -1 : 0);
    return b;
}
} // namespace

// Defined outside the unnamed namespace so that other source files can call it. The counter itself
// stays private to this one.
int dbtest::indexChecks()
{
    return g_indexChecks;
}

// Each case spoils one input and expects one message box with its reason. After that the driver
// must look as if nothing had been given to it, and the reference counts show that the image and
// the rows were let go.
TEST(DbTableDriverInit, RefusedTablesAreReportedAndLeaveTheDriverEmpty)
{
    struct Case
    {
        const char* what;
        uint8_t useType;
        uint16_t keyColumn;
        int image; // 0 none, 1 items, 2 unloadable, 3 a narrow integer key, 4 row size 0
        // Whether the row block is handed to the driver. The block is built in either case, so the
        // count check at the end holds for all cases.
        bool rows;
        const char* message;
    };
    // The items table has five columns, 0 to 4, so key column 5 is the first one out of range. The
    // two-byte key does exist as a column and is refused for its width.
    const Case cases[] = {
        {"no definition", DBUSETYPE_NORMAL, kId, 0, true, "表定义数据是NULL"},
        {"storage type 2", 2, kId, 1, true, "不支持的存储类型:[2]"},
        {"storage type 3", 3, kId, 1, true, "不支持的存储类型:[3]"},
        {"storage type 9", 9, kId, 1, false, "不支持的存储类型:[9]"},
        {"key column past the fields", DBUSETYPE_BUF, 5, 1, true, "主键字段无效:[5] 字段数[5]"},
        {"a two-byte integer key", DBUSETYPE_NORMAL, 0, 3, false, "主键字段无效:[0]"},
        {"rows of size 0", DBUSETYPE_BUF, 0, 4, true, "行大小为0"},
        {"an image that does not load", DBUSETYPE_NORMAL, 0, 2, false, "表定义数据损坏"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        xref<DbMemMgr> image;
        if (c.image == 1)
            image = itemsImage();
        else if (c.image == 2)
            image = RowsBuilder::bufferOf(std::string("\x05\0\0\0\0\0\0\0", 8));
        else if (c.image == 3)
            image = imageOf({{"id", DBTYPE_INTEGER, 2, true}, {"v", DBTYPE_INTEGER, 4, true}});
        else if (c.image == 4)
            image = imageOf({{"name", DBTYPE_VARCHAR, 0, true}});
        xref<DbMemMgr> rows = RowsBuilder::bufferOf(std::string(64, '\1'));
        rows->length = 64;
        // Must exist before the driver is made, since the driver loads its table while being
        // constructed and the box appears then.
        BoxCapture boxes;
        Driver driver(c.useType, c.keyColumn, image, c.rows ? rows.get() : nullptr);
        EXPECT_FALSE(driver.ok);
        // An ASSERT, because the next check reads boxes[0] and would go out of bounds if no box
        // had come.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        // The expected text is converted to the encoding of the box. It is searched for rather
        // than compared whole, so the box may hold more than the reason.
        EXPECT_NE(boxes.boxes[0].text.find(gbk(c.message)), std::string::npos) << boxes.boxes[0].text;
        // Nothing kept: no definition, rows, functions or own reference.
        EXPECT_TRUE(driver->m_DataDef.fields.empty());
        EXPECT_EQ(driver->m_DataDef.rowSize, 0u);
        EXPECT_EQ(driver->m_DbRowVector.size(), 0u);
        EXPECT_EQ(driver->m_pCreateFun, nullptr);
        EXPECT_EQ(driver->m_pReleaseFun, nullptr);
        // One reference is the test's. A driver that loaded would show 2, having taken one on
        // itself.
        EXPECT_EQ(driver->getref(), 1);
        EXPECT_EQ(rows->getref(), 1);
        // The case without a definition has no image to count.
        if (image)
        {
            EXPECT_EQ(image->getref(), 1);
        }
    }
}

// A driver takes its table once. A second InitTable must report, return false and leave rows,
// values and references as they were.
TEST(DbTableDriverInit, ASecondLoadIsRefusedAndChangesNothing)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 3);
    Driver driver(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(driver.ok);
    // Six rows against the three already loaded: any row taken from the second block would change
    // the count.
    RowsBuilder more = itemsRows(image, 6);
    BoxCapture boxes;
    EXPECT_FALSE(driver->InitTable(image, more.rows(), more.var()));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(driver->GetRowCount(), 3u);
    // Still the test's reference and the driver's own. Taking the own reference again would make
    // 3, and the driver would then never count as idle.
    EXPECT_EQ(driver->getref(), 2);
    EXPECT_EQ(driver.read(driver.find(2), kPrice), 20);
}

// The storage type decides which functions make and release rows. The other tests call them
// through these two pointers, so the pairing is fixed here.
TEST(DbTableDriverInit, StorageTypesGetTheirFunctionsAndOneOwnReference)
{
    struct Case
    {
        uint8_t useType;
        DbTableDriver::CreateFun create;
        DbTableDriver::ReleaseFun release;
    };
    // A loaded table has no create function: its rows come with the block and none are added
    // later.
    const Case cases[] = {
        {DBUSETYPE_NORMAL, DbTableDriver::CreateDbRowData_Mem, DbTableDriver::ReleaseRowDataOper_Normal},
        {DBUSETYPE_BUF, nullptr, DbTableDriver::ReleaseRowDataOper_Buf},
        {DBUSETYPE_SPECIAL, DbTableDriver::CreateDbRowData_Mem, DbTableDriver::ReleaseRowDataOper_Normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.useType));
        Driver driver(c.useType, kId, itemsImage());
        ASSERT_TRUE(driver.ok);
        EXPECT_EQ(driver->m_pCreateFun, c.create);
        EXPECT_EQ(driver->m_pReleaseFun, c.release);
        EXPECT_EQ(driver->getref(), 2); // the test's and its own
        // -1 means that no idle time is running. Update replaces it with a time once the driver's
        // own reference is the last.
        EXPECT_EQ(driver->m_IdleSince, -1);
        EXPECT_EQ(driver->m_DataDef.fields.size(), 5u);
    }
}

// The first row with a key wins. The later one gets neither a slot nor a message, and the rows
// before it keep their slots.
TEST(DbTableDriverLoad, ALaterDuplicateKeyIsDroppedSilently)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 9);
    // A tenth row repeating id 4 with other values.
    b.row().set(kId, 4).set(kPrice, 999).text(kName, "copy");
    BoxCapture boxes;
    Driver driver(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(driver.ok);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(driver->GetRowCount(), 9u);
    EXPECT_EQ(driver->m_DbRowVector.size(), 9u);
    xref<DbMemMgr> four = driver.find(4);
    ASSERT_TRUE(four);
    EXPECT_EQ(driver.read(four, kPrice), 40);
    // Rows are views onto the one block, each row one buffer object.
    EXPECT_EQ(four->parent.get(), driver->m_RowsBuf.get());
    // Id 4 is the fourth row, so its view starts three row sizes into the block.
    EXPECT_EQ(four->offset, 3 * b.rowSize());
    // Finding a row twice must give the same object, because listeners are kept by row address and
    // deletes count the references on that object.
    EXPECT_EQ(driver.find(4).get(), four.get());
    EXPECT_EQ(driver->m_DbRowVector[3], four.get());
}

// Half a row of extra bytes follows the ten whole ones. The row count rounds down, so the rest is
// ignored rather than read as an eleventh row.
TEST(DbTableDriverLoad, ABlockOfTenAndAHalfRowsGivesTen)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 10);
    Driver driver(DBUSETYPE_BUF, kId, image, b.rows(b.rowSize() / 2), b.var());
    ASSERT_TRUE(driver.ok);
    EXPECT_EQ(driver->GetRowCount(), 10u);
    ASSERT_TRUE(driver.find(10));
    EXPECT_FALSE(driver.find(11));
}

TEST(DbTableDriverLoad, TheBlocksBytesBoundItsRowsWhateverItsLengthSays)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 4);
    xref<DbMemMgr> rows = b.rows();
    // A count taken from this length would be 40, with 36 rows lying beyond the end of the block.
    rows->length = 40 * b.rowSize(); // claims rows it does not have
    Driver driver(DBUSETYPE_BUF, kId, image, rows, b.var());
    ASSERT_TRUE(driver.ok);
    EXPECT_EQ(driver->GetRowCount(), 4u);
}

// Runs the same life cycle for 32-bit, 64-bit and text keys: not found, created, found again, then
// deleted once the reference count matches. Column 0 is the key and column 1 carries a number that
// tells the rows apart.
TEST(DbTableDriverKeys, EachKeyKindFindsMakesAndDeletesRows)
{
    struct Case
    {
        int type;
        uint16_t width;
        bool isInline;
    };
    const Case cases[] = {{DBTYPE_INTEGER, 4, true}, {DBTYPE_BIGINT, 8, true}, {DBTYPE_VARCHAR, 16, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        xref<DbMemMgr> image = imageOf({{"k", c.type, c.width, c.isInline}, {"v", DBTYPE_INTEGER, 4, true}});
        Driver driver(DBUSETYPE_NORMAL, 0, image);
        ASSERT_TRUE(driver.ok);
        // The key in the column's own form.
        std::vector<int32_t> k32 = {7, -3, 1 << 30};
        // 1 << 40 has no bits in its lower half, so a key cut to 32 bits would turn into 0 and
        // show up here.
        std::vector<int64_t> k64 = {7, -3, int64_t(1) << 40};
        std::vector<std::string> kText = {"seven", "", "甲乙"};
        // Gives the address of the key in its own type, or the text itself. The addresses stay
        // valid because the three vectors are not resized after this.
        auto key = [&](int i) -> const void*
        {
            if (c.type == DBTYPE_INTEGER)
                return &k32[size_t(i)];
            if (c.type == DBTYPE_BIGINT)
                return &k64[size_t(i)];
            return kText[size_t(i)].c_str();
        };
        std::vector<xref<DbMemMgr>> rows;
        for (int i = 0; i < 3; ++i)
        {
            // A lookup with create off must not leave a row behind. Otherwise the next line would
            // find that row instead of making one.
            EXPECT_FALSE(driver->GetDataFromMap(0, key(i), false));
            rows.push_back(driver->GetDataFromMap(0, key(i), true));
            ASSERT_TRUE(rows.back());
            ASSERT_TRUE(driver.write(rows.back(), 1, 100 + i));
        }
        EXPECT_EQ(driver->GetRowCount(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            xref<DbMemMgr> found = driver->GetDataFromMap(0, key(i), false);
            EXPECT_EQ(found.get(), rows[size_t(i)].get());
            EXPECT_EQ(driver.read(found, 1), 100 + i);
            // A second create finds the row it made.
            EXPECT_EQ(driver->GetDataFromMap(0, key(i), true).get(), rows[size_t(i)].get());
        }
        // The row holds its key.
        DatasetDataOper oper;
        // No shared value block is passed, since a row of this storage type owns its values.
        oper.Init(&driver->m_DataDef, rows[2], nullptr, DBUSETYPE_NORMAL);
        uint16_t length = 0;
        char* stored = oper.GetData(0, length);
        ASSERT_TRUE(stored);
        if (c.type == DBTYPE_VARCHAR)
            EXPECT_STREQ(stored, kText[2].c_str());
        else
            EXPECT_EQ(std::memcmp(stored, key(2), c.width), 0);

        // Held by the slot and the test: a delete expecting 3 waits for a
        // third holder.
        DbTableDriver::DeleteRowDataOper_Normal(key(1), rows[1], driver.d, 3);
        // The row has two holders, its slot and rows[1]. That is not the expected 3, so the call
        // changed nothing.
        EXPECT_EQ(driver->GetRowCount(), 3u);
        // The third holder. With it the count is 3 and the same call goes through.
        xref<DbMemMgr> extra = rows[1];
        DbTableDriver::DeleteRowDataOper_Normal(key(1), rows[1], driver.d, 3);
        EXPECT_EQ(driver->GetRowCount(), 2u);
        EXPECT_FALSE(driver->GetDataFromMap(0, key(1), false));
        // rows[1] and extra remain. The row object outlives its place in the table as long as
        // someone holds it.
        EXPECT_EQ(rows[1]->getref(), 2); // the slot let go
        EXPECT_EQ(driver->GetDataFromMap(0, key(2), false).get(), rows[2].get());
    }
}

// Looks rows up by columns that are not the key. Matching hashes are not enough: the values
// themselves have to be equal.
TEST(DbTableDriverKeys, ANonKeyColumnIsFoundThroughItsIndexByValueEquality)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    // Prices 5, 3, 5; names "ab" and "b]" share one text hash.
    xref<DbMemMgr> a = driver.make(1), b = driver.make(2), c = driver.make(3);
    driver.write(a, kPrice, 5);
    driver.write(b, kPrice, 3);
    driver.write(c, kPrice, 5);
    // Guards the premise of the test. If the hash changed and these two no longer collided, the
    // name lookups below would pass without proving anything.
    ASSERT_EQ(HashText("ab"), HashText("b]"));
    driver.writeText(a, kName, "ab");
    driver.writeText(b, kName, "b]");

    int32_t five = 5, three = 3, four = 4;
    // Rows a and c both have price 5, and the lookup gives a, the one made first.
    EXPECT_EQ(driver->GetDataFromMap(kPrice, &five, false).get(), a.get());
    EXPECT_EQ(driver->GetDataFromMap(kPrice, &three, false).get(), b.get());
    EXPECT_FALSE(driver->GetDataFromMap(kPrice, &four, true)); // create plays no part
    EXPECT_EQ(driver->GetRowCount(), 3u);
    EXPECT_EQ(driver->GetDataFromMap(kName, "b]", false).get(), b.get());
    EXPECT_EQ(driver->GetDataFromMap(kName, "ab", false).get(), a.get());
    EXPECT_FALSE(driver->GetDataFromMap(kName, "abc", false));
    // One place per column. The name index counts three rows although c was never given a name,
    // since an index holds an entry for rows with an empty value too.
    ASSERT_EQ(driver->m_IndexDbRowArray.size(), 5u);
    EXPECT_EQ(driver->m_IndexDbRowArray[kName]->size(), 3u);
}

// A created row is ready to use: zero everywhere except for the key, and held by its slot and the
// caller.
TEST(DbTableDriverKeys, CreateOnAnEmptyTableGivesAZeroedRowHoldingTheKey)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    EXPECT_FALSE(driver.find(42));
    xref<DbMemMgr> row = driver.make(42);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->getref(), 2);
    EXPECT_EQ(row->hookContext, driver.d);
    const char* bytes = row->GetBuf();
    int32_t id;
    std::memcpy(&id, bytes, 4);
    EXPECT_EQ(id, 42);
    // The id takes the first four bytes, so the zeros are checked from byte 4 on.
    for (uint32_t i = 4; i < driver->m_DataDef.rowSize; ++i)
        EXPECT_EQ(bytes[i], 0) << "byte " << i;
    DatasetDataOper oper;
    oper.Init(&driver->m_DataDef, row, nullptr, DBUSETYPE_NORMAL);
    // Starts at 7 so that the 0 below proves GetData set the length for an empty value and did not
    // just leave it alone.
    uint16_t length = 7;
    EXPECT_EQ(oper.GetData(kName, length), nullptr);
    EXPECT_EQ(length, 0);
}

TEST(DbTableDriverKeys, ALoadedTableMakesNoRowsAndATooLongTextKeyMakesNone)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 2);
    Driver loaded(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(loaded.ok);
    EXPECT_FALSE(loaded.make(5));
    int32_t five = 5;
    // The accessor path has to refuse as well. It would otherwise be a second way to add a row to
    // a loaded table.
    EXPECT_EQ(loaded->GetRowDataOper(kId, &five, true), nullptr);
    EXPECT_EQ(loaded->GetRowCount(), 2u);

    // The key field holds 4 bytes: a longer key is refused by the write.
    Driver texts(DBUSETYPE_NORMAL, 0, imageOf({{"k", DBTYPE_VARCHAR, 4, false}}));
    ASSERT_TRUE(texts.ok);
    EXPECT_FALSE(texts->GetDataFromMap(0, "too long", true));
    // The refused row must not keep a slot, or the table would count a row that has no key.
    EXPECT_EQ(texts->GetRowCount(), 0u);
    EXPECT_TRUE(texts->GetDataFromMap(0, "abc", true));
    EXPECT_EQ(texts->GetRowCount(), 1u);
}

// Ids 1 to 4 fill slots 0 to 3. Deleting 2 and then 4 frees slots 1 and 3, which go to the next
// two new rows in that order. The third new row goes to the end.
TEST(DbTableDriverSlots, FreedSlotsAreReusedFirstFreedFirst)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    for (int id = 1; id <= 4; ++id)
        driver.make(id);
    for (int id : {2, 4})
    {
        // This reference and the slot's make the 2 that the delete expects.
        xref<DbMemMgr> row = driver.find(id);
        DbTableDriver::DeleteRowDataOper_Normal(&id, row, driver.d, 2);
    }
    EXPECT_EQ(driver->m_EmptyDbRowVector, (std::deque<uint32_t>{1, 3}));
    EXPECT_EQ(driver->GetRowCount(), 2u);
    // The place is emptied and not removed, so the rows behind it keep their slot numbers.
    EXPECT_EQ(driver->m_DbRowVector[1], nullptr);
    for (auto [id, slot] : {std::pair{10, 1}, std::pair{11, 3}, std::pair{12, 4}})
    {
        DbMemMgr* row = driver.make(id);
        EXPECT_EQ(row, driver->m_DbRowVector[size_t(slot)]) << id;
    }
    EXPECT_TRUE(driver->m_EmptyDbRowVector.empty());
    // Five places for five rows: 1, 10, 3, 11 and 12.
    EXPECT_EQ(driver->m_DbRowVector.size(), 5u);
}

// Releasing an accessor also drops its row from the table when nobody but the slot and that
// accessor holds it. Any further holder keeps the row in.
TEST(DbTableDriverSlots, TheLastAccessorOfAWritableRowTakesItOutOfTheTable)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    int32_t id = 9;
    DatasetDataOper* oper = driver->GetRowDataOper(kId, &id, true);
    ASSERT_NE(oper, nullptr);
    // The slot and the accessor. This is the count at which the release below takes the row out.
    EXPECT_EQ(oper->GetRowBuf()->getref(), 2);
    driver->m_pReleaseFun(driver.d, oper);
    EXPECT_EQ(driver->GetRowCount(), 0u);
    EXPECT_FALSE(driver.find(9));

    // A row that a table object's selection also holds stays.
    DatasetDataOper* second = driver->GetRowDataOper(kId, &id, true);
    // Brings the count to three, so the release finds another holder and leaves the row in its
    // slot.
    xref<DbMemMgr> selection = second->GetRowBuf();
    driver->m_pReleaseFun(driver.d, second);
    EXPECT_EQ(driver->GetRowCount(), 1u);
}

// The slot, the selection, its accessor and the row object make four holders, so the first delete
// does nothing. Once the row object lets go there are three, and the same call succeeds.
TEST(DbTableDriverSlots, ADeleteExpectingThreeWaitsForTheOtherHolder)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    int32_t id = 5;
    xref<DbMemMgr> selection = driver.make(id);                          // the table object's selection
    DatasetDataOper* accessor = driver->GetRowDataOper(kId, &id, false); // its accessor
    xref<DbMemMgr> rowObject = selection;                                // a row object elsewhere
    DbTableDriver::DeleteRowDataOper_Normal(&id, selection, driver.d, 3);
    EXPECT_EQ(driver->GetRowCount(), 1u);
    rowObject = nullptr;
    DbTableDriver::DeleteRowDataOper_Normal(&id, selection, driver.d, 3);
    EXPECT_EQ(driver->GetRowCount(), 0u);
    // The accessor is released after its row has left the table. That must not remove anything a
    // second time, only give up the accessor's reference, leaving the selection's.
    driver->m_pReleaseFun(driver.d, accessor);
    EXPECT_EQ(selection->getref(), 1);
}

TEST(DbTableDriverSlots, AStaleRowDoesNotTakeOutTheRowThatNowHasItsKey)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    int32_t id = 3;
    xref<DbMemMgr> old = driver.make(id);
    DbTableDriver::DeleteRowDataOper_Normal(&id, old, driver.d, 2);
    xref<DbMemMgr> now = driver.make(id);
    // The addresses must differ because old is still held and its memory cannot be reused.
    ASSERT_NE(now.get(), old.get());
    // old is held by the test and this count alone.
    DbTableDriver::DeleteRowDataOper_Normal(&id, old, driver.d, 1);
    // The count did match, so what kept the new row is the check that the key still leads to the
    // row being deleted.
    EXPECT_EQ(driver.find(id).get(), now.get());
}

// Follows heap blocks through a row's life: created and deleted, taken from outside, refused as a
// duplicate and refused as too short. The inner scope ends before the last check, so all must be
// back to the starting count.
TEST(DbTableDriverSlots, RowsOfTheirOwnFreeTheirValuesWithTheRow)
{
    ixmalloc* heap = ixmalloc::getInstance();
    size_t before = heap->liveBlocks();
    {
        Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
        ASSERT_TRUE(driver.ok);
        int32_t id = 1;
        xref<DbMemMgr> row = driver.make(id);
        ASSERT_TRUE(driver.writeText(row, kName, "a value block"));
        // Measured while the row and its name both exist, so that dropping the row must lower it
        // by exactly those two blocks.
        size_t withValue = heap->liveBlocks();
        DbTableDriver::DeleteRowDataOper_Normal(&id, row, driver.d, 2);
        row = nullptr;
        // The row block and its value block are gone.
        EXPECT_EQ(heap->liveBlocks(), withValue - 2);

        // A row built elsewhere gets the hook when it is taken, a duplicate
        // does not and goes at once.
        xref<DbMemMgr> image = itemsImage();
        auto* built = new DbMemMgr;
        built->CreateBuf(driver->m_DataDef.rowSize);
        int32_t seven = 7;
        std::memcpy(built->buf, &seven, 4);
        // Keeps the row alive through the call whatever the driver decides, so that its fields can
        // be read afterwards.
        xref<DbMemMgr> keep(built);
        driver->AddDbRowData(built, DBTYPE_INTEGER, 0);
        EXPECT_EQ(built->releaseHook, DbTableDriver::DbRowDataDelete_Mem);
        EXPECT_EQ(driver.find(7).get(), built);
        auto* duplicate = new DbMemMgr;
        duplicate->CreateBuf(driver->m_DataDef.rowSize);
        std::memcpy(duplicate->buf, &seven, 4);
        xref<DbMemMgr> keepDuplicate(duplicate);
        driver->AddDbRowData(duplicate, DBTYPE_INTEGER, 0);
        EXPECT_EQ(duplicate->releaseHook, nullptr);
        // Only keepDuplicate is left: the driver gave up the row it did not take.
        EXPECT_EQ(duplicate->getref(), 1);
        EXPECT_EQ(driver->GetRowCount(), 1u);
        // A row shorter than the table's rows is refused.
        auto* shortRow = new DbMemMgr;
        shortRow->CreateBuf(4);
        std::memcpy(shortRow->buf, &id, 4);
        driver->AddDbRowData(shortRow, DBTYPE_INTEGER, 0);
        EXPECT_EQ(driver->GetRowCount(), 1u);
    }
    EXPECT_EQ(heap->liveBlocks(), before);
}

// Several drivers may carry the same number while the list holds one of them. A driver going away
// clears the place only if it is the one listed there.
TEST(DbTableDriverList, ADriverEmptiesOnlyItsOwnPlace)
{
    // The list is shared by the whole program, so the test takes a number beyond its present end
    // to keep away from other drivers.
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    const uint32_t no = uint32_t(list.size()) + 3;
    list.resize(no + 1, nullptr);
    {
        // Declared before fresh and therefore destroyed after it, which the last check relies on.
        Driver old(DBUSETYPE_NORMAL, kId, itemsImage(), nullptr, nullptr, no);
        Driver fresh(DBUSETYPE_NORMAL, kId, itemsImage(), nullptr, nullptr, no);
        list[no] = old.d;
        {
            // Has the same number but was never listed, so its end must leave old in place.
            Driver other(DBUSETYPE_NORMAL, kId, itemsImage(), nullptr, nullptr, no);
        }
        EXPECT_EQ(list[no], old.d);
        list[no] = fresh.d;
    }
    // fresh went first and emptied its place; old then found it not its own.
    EXPECT_EQ(list[no], nullptr);
}

// Idle time starts with the first Update that finds nobody but the driver itself holding it. The
// limit is passed only beyond 60000 ms: 61000 - 1000 is exactly the limit and keeps the table,
// 61001 releases it.
TEST(DbTableDriverUpdate, AnIdleLoadedTableIsReleasedAfterMoreThanAMinute)
{
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    const uint32_t no = uint32_t(list.size());
    list.resize(no + 1, nullptr);
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 3);
    // Made without the Driver helper, whose reference would count as a use. What remains is the
    // driver's own reference, which Update gives up at the end.
    auto* driver = new DbTableDriver("game.mdb", no, kId, DBUSETYPE_BUF, "items");
    ASSERT_TRUE(driver->InitTable(image, b.rows(), b.var()));
    list[no] = driver;
    ASSERT_EQ(driver->getref(), 1);

    testing::internal::CaptureStdout();
    driver->Update(1000);
    EXPECT_EQ(driver->m_IdleSince, 1000);
    driver->Update(61000);
    EXPECT_EQ(list[no], driver);
    EXPECT_EQ(driver->getref(), 1);
    // The driver is gone after this call, so the checks below use the list and the captured text
    // and no longer the pointer.
    driver->Update(61001);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(list[no], nullptr);
    EXPECT_EQ(console, "DbTableDriver::Update:[1000][game.mdb][items][1]\n"
                       "DbTableDriver::Update:[61000][game.mdb][items][1]\n"
                       "DbTableDriver::Update:[61001][game.mdb][items][1]\n"
                       "DbTableDriver::Update:release:[61001][game.mdb][items]\n");
    // The rows went with the driver.
    EXPECT_EQ(image->getref(), 1);
}

// Two ways to be kept: someone holds a loaded table, or the storage type is not one that Update
// unloads.
TEST(DbTableDriverUpdate, AUsedLoadedTableIsKeptAndOtherTypesAreLeftAlone)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 3);
    {
        Driver used(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
        testing::internal::CaptureStdout();
        used->Update(1000);
        // 99 seconds after the first call, well past the limit, yet the test's reference keeps the
        // idle time from ever starting.
        used->Update(100000);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(used->m_IdleSince, -1);
        EXPECT_EQ(used->getref(), 2);
        EXPECT_EQ(console, "DbTableDriver::Update:[1000][game.mdb][items][2]\n"
                           "DbTableDriver::Update:[100000][game.mdb][items][2]\n");
    }
    for (uint8_t type : {DBUSETYPE_NORMAL, DBUSETYPE_SPECIAL})
    {
        SCOPED_TRACE(int(type));
        auto* driver = new DbTableDriver("game.mdb", 0, kId, type, "items");
        ASSERT_TRUE(driver->InitTable(image, nullptr, nullptr));
        testing::internal::CaptureStdout();
        // These drivers have no user either and the calls span 199 seconds, so it is the storage
        // type alone that keeps them.
        for (int64_t now : {1000, 70000, 200000})
            driver->Update(now);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(driver->m_IdleSince, -1);
        EXPECT_EQ(driver->getref(), 1);
        // Nobody else holds this driver and Update does not release it, so the test has to give up
        // the last reference itself.
        driver->release(__FILE__, __LINE__, "test");
    }
}

TEST(DbTableDriverEvents, ListenersRunInOrderAndARemovedOneLeavesAPlaceToReuse)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    xref<DbMemMgr> row = driver.make(1), other = driver.make(2);
    xref<Listener> a(new Listener), b(new Listener), c(new Listener);
    xref<xobject> rowObject(new xobject);

    driver->CallDbRowEvent(row, rowObject, 3); // nobody listens
    driver->AddDbRowEvent(a, row);
    driver->AddDbRowEvent(b, row);
    // Listens to the other row, so a call for the first row must not reach it.
    driver->AddDbRowEvent(c, other);
    driver->CallDbRowEvent(row, rowObject, 3);
    ASSERT_EQ(a->runs.size(), 1u);
    EXPECT_EQ(a->runs[0].id, 0);
    EXPECT_EQ(a->runs[0].value, 3);
    EXPECT_EQ(a->runs[0].object, rowObject.get());
    EXPECT_EQ(b->runs.size(), 1u);
    EXPECT_TRUE(c->runs.empty());

    driver->DelDbRowEvent(a, row);
    // A removed listener leaves a null in its place. The later ones do not move, which lets a
    // dispatch in progress carry on by position.
    EXPECT_EQ(driver->m_RowEventMap[row], (std::vector<ixcallback*>{nullptr, b.get()}));
    driver->DelDbRowEvent(c, row); // not in this row's list
    driver->AddDbRowEvent(c, row);
    // c took the first empty place and so now runs before b, although it was added later. Order
    // follows the places and not the time of adding.
    EXPECT_EQ(driver->m_RowEventMap[row], (std::vector<ixcallback*>{c.get(), b.get()}));
    driver->CallDbRowEvent(row, rowObject, 4);
    EXPECT_EQ(a->runs.size(), 1u);
    EXPECT_EQ(c->runs.size(), 1u);
    EXPECT_EQ(b->runs.size(), 2u);
}

// The list starts as a, b. While a runs, place 0 passes from a to c. While b runs, d is added at
// place 2. The dispatch goes on by position and looks at the current length each time, so it
// misses c and reaches d.
TEST(DbTableDriverEvents, ListenersMayChangeTheListWhileTheyRun)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    int32_t id = 1;
    xref<DbMemMgr> row = driver.make(id);
    xref<Listener> a(new Listener), b(new Listener), c(new Listener), d(new Listener);
    // a leaves and brings c into its place; b adds d at the end.
    a->onRun = [&]
    {
        driver->DelDbRowEvent(a, row);
        driver->AddDbRowEvent(c, row);
    };
    b->onRun = [&] { driver->AddDbRowEvent(d, row); };
    driver->AddDbRowEvent(a, row);
    driver->AddDbRowEvent(b, row);
    driver->CallDbRowEvent(row, nullptr, 1);
    EXPECT_EQ(a->runs.size(), 1u);
    EXPECT_EQ(b->runs.size(), 1u);
    EXPECT_TRUE(c->runs.empty()); // took a place already passed
    // The end of the list was not fixed when the dispatch began, so a listener added behind the
    // current place still runs in the same call.
    EXPECT_EQ(d->runs.size(), 1u);

    // A listener whose run deletes the row ends the dispatch: the row's
    // listeners are forgotten.
    b->onRun = [&] { DbTableDriver::DeleteRowDataOper_Normal(&id, row, driver.d, 2); };
    // The list is now c, b, d. c runs, b deletes the row and its list with it, and d is not
    // reached. The dispatch must look the list up again after each run and not hold on to it.
    driver->CallDbRowEvent(row, nullptr, 2);
    EXPECT_EQ(c->runs.size(), 1u);
    EXPECT_EQ(b->runs.size(), 2u);
    EXPECT_EQ(d->runs.size(), 1u);
    // The test still holds the row, so its address is valid as a key and cannot belong to a newer
    // row.
    EXPECT_EQ(driver->m_RowEventMap.count(row), 0u);
}

// The same place rules as for row listeners, with tables that are not live passed over. late takes
// place 0 while place 0 is being told, so it first hears the next change.
TEST(DbTableDriverTables, LiveTablesHearOfChangesInListOrder)
{
    Driver driver(DBUSETYPE_NORMAL, kId, itemsImage());
    ASSERT_TRUE(driver.ok);
    Table first(true), idle(false), last(true), late(true);
    auto* row = reinterpret_cast<CDBRowInterface*>(&first); // only passed on
    driver->AddDbTable(&first);
    driver->AddDbTable(&idle);
    driver->AddDbTable(&last);
    // first leaves while it hears, and late takes its place.
    first.onChange = [&]
    {
        driver->DelDbTable(&first);
        driver->AddDbTable(&late);
    };
    driver->NotifyDbTable(row, 1);
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(idle.seen.empty());
    ASSERT_EQ(last.seen.size(), 1u);
    EXPECT_EQ(last.seen[0], std::make_pair(row, 1));
    EXPECT_TRUE(late.seen.empty());
    // idle keeps its place in the list even though it is skipped, so it would be told again once
    // it is live.
    EXPECT_EQ(driver->m_DbTables, (std::vector<DbAttachedTable*>{&late, &idle, &last}));
    driver->NotifyDbTable(row, -1);
    EXPECT_EQ(late.seen, (std::vector<std::pair<CDBRowInterface*, int>>{{row, -1}}));
    EXPECT_EQ(first.seen.size(), 1u);
}

TEST(DbTableDriverHash, TheTableChecksumFoldsEveryFieldOfEveryRow)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder one = itemsRows(image, 1);
    Driver driver(DBUSETYPE_BUF, kId, image, one.rows(), one.var());
    ASSERT_TRUE(driver.ok);
    // The row's own checksum, field by field.
    xref<DbMemMgr> row = driver.find(1);
    DatasetDataOper oper;
    // The name's bytes lie in the shared value block of a loaded table, so the accessor needs that
    // block to reach them.
    oper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf, DBUSETYPE_BUF);
    uint32_t expected = 0;
    for (int f = 0; f < 5; ++f)
    {
        uint16_t length = 0;
        char* data = oper.GetData(f, length);
        AddHashBytes(expected, data, length);
    }
    // A zero here would let a checksum that folds nothing pass the comparison below.
    ASSERT_NE(expected, 0u);
    uint32_t acc = 0;
    // The result is both returned and left in the accumulator, so one call can carry on from
    // another table's sum.
    EXPECT_EQ(driver->GetTableHascode(&acc), expected);
    EXPECT_EQ(acc, expected);

    // An empty table leaves the accumulator as it was.
    Driver empty(DBUSETYPE_NORMAL, kId, image);
    uint32_t untouched = 1234;
    EXPECT_EQ(empty->GetTableHascode(&untouched), 1234u);

    // Two rows fold one after the other, and an empty value adds nothing.
    RowsBuilder two = itemsRows(image, 2);
    Driver both(DBUSETYPE_BUF, kId, image, two.rows(), two.var());
    uint32_t sum = 0;
    // Ids 1 and 2 are also the order of the rows in the block, so this sum is built in the order
    // the table uses.
    for (int id : {1, 2})
    {
        DatasetDataOper each;
        each.Init(&both->m_DataDef, both.find(id), both->m_VarDataBuf, DBUSETYPE_BUF);
        for (int f = 0; f < 5; ++f)
        {
            uint16_t length = 0;
            char* data = each.GetData(f, length);
            AddHashBytes(sum, data, length);
        }
    }
    uint32_t all = 0;
    EXPECT_EQ(both->GetTableHascode(&all), sum);
}

// Each line holds a reference count, the slot number and then the five values as text. For a
// loaded row the count is that of the shared block, for a row of its own that of the row itself.
TEST(DbTableDriverShow, RowsShowTheirCountsNumbersAndValues)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b(image);
    b.row().set(kId, 1).set(kKind, 2).text(kName, "Sword").set(kPrice, 300).set(kFlag, -1);
    b.row().set(kId, 2); // name: the empty value at offset 0
    Driver loaded(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(loaded.ok);
    std::vector<std::vector<std::string>> out;
    ASSERT_TRUE(loaded->ShowDbRows(out));
    // The driver, the slots and the two rows' views hold the block.
    std::string block = std::to_string(loaded->m_RowsBuf->getref());
    EXPECT_EQ(block, "4");
    ASSERT_EQ(out.size(), 2u);
    // The stored flag -1 is shown as 1, while the empty name of the next row is shown as N/A.
    EXPECT_EQ(out[0], (std::vector<std::string>{block, "0", "1", "2", "Sword", "300", "1"}));
    EXPECT_EQ(out[1], (std::vector<std::string>{block, "1", "2", "0", "N/A", "0", "0"}));

    Driver own(DBUSETYPE_NORMAL, kId, image);
    xref<DbMemMgr> row = own.make(8);
    xref<DbMemMgr> held = row;
    out.clear();
    ASSERT_TRUE(own->ShowDbRows(out));
    ASSERT_EQ(out.size(), 1u);
    // Three holders: the slot, row and held.
    EXPECT_EQ(out[0], (std::vector<std::string>{"3", "0", "8", "0", "N/A", "0", "0"}));
}

// Views of a loaded block are made when a row is asked for. Fifty rows cost one view here because
// one row was looked up, and asking again reuses it.
TEST(DbTableDriverShow, AnUnusedLoadedTableMakesNoRowObjects)
{
    xref<DbMemMgr> image = itemsImage();
    RowsBuilder b = itemsRows(image, 50);
    Driver driver(DBUSETYPE_BUF, kId, image, b.rows(), b.var());
    ASSERT_TRUE(driver.ok);
    const int blockRefs = driver->m_RowsBuf->getref();
    xref<DbMemMgr> row = driver.find(20);
    EXPECT_EQ(driver->m_RowsBuf->getref(), blockRefs + 1); // one view, for the row asked for
    EXPECT_EQ(driver.find(20).get(), row.get());
    EXPECT_EQ(driver->m_RowsBuf->getref(), blockRefs + 1);
}

// Applies the same 40000 random steps to DbKeyMap and std::unordered_map and compares each answer.
// The map is passed by value and the second argument serves only to name the key type.
TEST(DbKeyMap, AgreesWithAStandardMapThroughGrowthCollisionsAndErasure)
{
    auto exercise = [](auto map, auto wide)
    {
        using K = decltype(wide);
        std::unordered_map<K, uint32_t> reference;
        // A fixed start makes each run take the same steps, so a failure can be repeated.
        uint64_t state = 12345;
        for (uint32_t step = 0; step < 40000; ++step)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // A narrow range of keys, spread over the high bits too, so that
            // probes run into each other and erasures shift entries back.
            K key = K(int64_t(state >> 52) * (sizeof(K) == 8 ? (int64_t(1) << 40) + 1 : 65537));
            switch ((state >> 33) % 3)
            {
            case 0:
                // The step number serves as the slot, so each insert carries a different one. A
                // present key must be refused and keep its old slot, as emplace does.
                EXPECT_EQ(map.insert(key, step), reference.emplace(key, step).second);
                break;
            case 1:
                EXPECT_EQ(map.erase(key), reference.erase(key) == 1);
                break;
            default:
            {
                auto it = reference.find(key);
                EXPECT_EQ(map.find(key), it == reference.end() ? DbKeyMap<K>::kNoSlot : it->second);
            }
            }
            // Checked after each step, so a lost or doubled entry is caught where it arises and
            // not thousands of steps later.
            ASSERT_EQ(map.size(), reference.size());
        }
        // Every key left must still be reachable, which fails if an erasure broke a probe chain.
        // As the sizes agree, the map cannot hold extra keys either.
        for (const auto& [key, slot] : reference)
            EXPECT_EQ(map.find(key), slot);
    };
    exercise(DbKeyMap<int32_t>(), int32_t());
    exercise(DbKeyMap<int64_t>(), int64_t());
}
