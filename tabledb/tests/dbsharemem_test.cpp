// Tables of storage type 4: rows in shared blocks listed in the row handle
// table, taken back by a later process under the same process name, and
// damaged leftovers dropped row by row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "ixmalloc.h"
#include "xkeel_ini_scope.h"

namespace
{
#define HERE __FILE__, __LINE__, __func__

// Every test process keeps its shared objects under a name of its own and
// removes them at its end, so parallel test processes never meet and
// nothing stays behind.
class ShareEnvironment : public testing::Environment
{
public:
    void SetUp() override { ixmalloc::getInstance()->shareUseName(name().c_str()); }
    void TearDown() override { ixmalloc::getInstance()->shareRemoveAll(); }
    static std::string name() { return "tabledb_tests_" + std::to_string(getpid()); }
};
testing::Environment* const g_shareEnvironment = testing::AddGlobalTestEnvironment(new ShareEnvironment);

constexpr char kChildMode[] = "ORVANE_SHARE_CHILD";
constexpr char kChildSpace[] = "ORVANE_SHARE_SPACE";
constexpr char kChildBase[] = "ORVANE_SHARE_BASE";   // first key of a concurrent child
constexpr char kChildStart[] = "ORVANE_SHARE_START"; // when it starts, ms of the real-time clock
constexpr int32_t kConcurrentRows = 1500;
constexpr char kDb[] = "share.mdb";
constexpr char kTable[] = "rows";

enum Field
{
    kKey = 0,
    kText = 1,
    kScore = 2
};

xref<DbMemMgr> rowsImage()
{
    return dbtest::imageOf({{"id", DBTYPE_INTEGER, 4, true},
                            {"text", DBTYPE_VARCHAR, 32, false},
                            {"score", DBTYPE_INTEGER, 4, true}});
}

// A type 4 driver held by the test; drop() is the normal teardown.
class ShareDriver
{
public:
    ShareDriver()
        : d(new DbTableDriver(kDb, DbSet::GetTableNo(kDb, kTable), kKey, DBUSETYPE_SHAREMEM, kTable))
    {
        d->AddRef();
        ok = d->InitTable(rowsImage(), nullptr, nullptr);
    }
    ~ShareDriver() { drop(); }
    ShareDriver(const ShareDriver&) = delete;
    ShareDriver& operator=(const ShareDriver&) = delete;
    void drop()
    {
        if (d)
            d->release(__FILE__, __LINE__, "ShareDriver");
        d = nullptr;
    }
    DbTableDriver* operator->() const { return d; }

    xref<DbMemMgr> make(int32_t key, const char* text, int32_t score)
    {
        xref<DbMemMgr> row = d->GetDataFromMap(kKey, &key, true);
        EXPECT_TRUE(row);
        if (!row)
            return row;
        DatasetDataOper oper;
        oper.Init(&d->m_DataDef, row, nullptr, DBUSETYPE_SHAREMEM);
        if (text)
        {
            EXPECT_TRUE(oper.SetData(kText, text, uint16_t(std::strlen(text) + 1)));
        }
        EXPECT_TRUE(oper.SetData(kScore, &score, 4));
        return row;
    }
    // Takes a row out of the table the way a row object's end does.
    void remove(int32_t key)
    {
        DatasetDataOper* oper = d->GetRowDataOper(kKey, &key, false);
        ASSERT_NE(oper, nullptr);
        d->m_pReleaseFun(d, oper);
    }

    struct Seen
    {
        int32_t key;
        std::string text;
        int32_t score;
        bool operator==(const Seen&) const = default;
    };
    // The rows in slot order.
    std::vector<Seen> rows()
    {
        std::vector<Seen> out;
        DatasetDataOper oper;
        for (size_t i = 0; i < d->m_DbRowVector.size(); ++i)
        {
            DbMemMgr* row = d->m_DbRowVector[i];
            if (!row)
                continue;
            oper.Init(&d->m_DataDef, row, nullptr, DBUSETYPE_SHAREMEM);
            Seen s{};
            uint16_t length = 0;
            std::memcpy(&s.key, oper.GetData(kKey, length), 4);
            char* text = oper.GetData(kText, length);
            s.text = text ? std::string(text, length ? length - 1 : 0) : "";
            std::memcpy(&s.score, oper.GetData(kScore, length), 4);
            out.push_back(s);
        }
        return out;
    }

    uint64_t entry(uint32_t i) const
    {
        uint64_t v;
        std::memcpy(&v, static_cast<char*>(d->m_pShareRowTable) + size_t(i) * 8, 8);
        return v;
    }
    uint32_t capacity() const { return uint32_t(entry(0)); }
    uint32_t count() const { return uint32_t(entry(0) >> 32); }

    DbTableDriver* d;
    bool ok = false;
};

// A shared space and a process name of the test's own, the objects removed
// at the end.
class ShareSpace
{
public:
    ShareSpace()
    {
        static int counter = 0;
        name = ShareEnvironment::name() + "_" + std::to_string(++counter);
        ixmalloc::getInstance()->shareUseName(name.c_str());
        EXPECT_TRUE(ini.set("processname", "tabledb_share"));
    }
    ~ShareSpace()
    {
        ixmalloc::getInstance()->shareRemoveAll();
        ixmalloc::getInstance()->shareUseName(ShareEnvironment::name().c_str());
    }
    // Runs the child mode in a copy of this program and answers its exit code.
    int child(const char* mode) { return finish(start(mode)); }
    // Starts one without waiting; extra environment as name, value pairs.
    pid_t start(const char* mode, const std::vector<std::pair<const char*, std::string>>& extra = {})
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            setenv(kChildMode, mode, 1);
            setenv(kChildSpace, name.c_str(), 1);
            for (const auto& [key, value] : extra)
                setenv(key, value.c_str(), 1);
            execl("/proc/self/exe", "tabledb_tests", "--gtest_filter=DbShareChild.Run", nullptr);
            _exit(127);
        }
        return pid;
    }
    static int finish(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    XkeelIniScope ini;
    std::string name;
};

// Rows and handle tables written straight into shared memory, as a process
// would have left them, damaged where a test wants it.
struct Leftover
{
    Leftover()
    {
        DatasetDataDef def;
        EXPECT_TRUE(DatasetDataDefOper::LoadImage(def, rowsImage()));
        rowSize = def.rowSize;
        textOffset = def.fields[kText]->offset;
        scoreOffset = def.fields[kScore]->offset;
        DatasetDataDefOper::Clear(def);
    }
    // A row block (of rowBytes, a whole row by default) with a text value
    // block of valueBytes (its length prefix claims the text's length).
    uint64_t row(int32_t key, const char* text, int32_t score, size_t rowBytes = 0, size_t valueBytes = 0)
    {
        ixmalloc* m = ixmalloc::getInstance();
        auto* bytes = static_cast<char*>(m->allocate(rowBytes ? rowBytes : rowSize, 2, HERE));
        std::memcpy(bytes, &key, 4);
        if (rowBytes && rowBytes < rowSize)
            return m->handleOf(bytes);
        if (text)
        {
            uint16_t length = uint16_t(std::strlen(text) + 1);
            auto* value = static_cast<char*>(m->allocate(valueBytes ? valueBytes : length + 2u, 2, HERE));
            std::memcpy(value, &length, 2);
            if (!valueBytes)
                std::memcpy(value + 2, text, length);
            uint64_t id = m->handleOf(value);
            std::memcpy(bytes + textOffset, &id, 8);
            values.push_back(id);
        }
        std::memcpy(bytes + scoreOffset, &score, 4);
        return m->handleOf(bytes);
    }
    // The handle table with these ids and head.
    void table(const std::vector<uint64_t>& ids, uint32_t capacity, uint32_t count)
    {
        std::string name = DbSet::GetShareMemName(DbSet::GetTableNo(kDb, kTable));
        auto* t = static_cast<char*>(ixmalloc::getInstance()->namedBlock(512, name.c_str(), 2, HERE));
        ASSERT_NE(t, nullptr);
        uint64_t head = uint64_t(count) << 32 | capacity;
        std::memcpy(t, &head, 8);
        for (size_t i = 0; i < ids.size() && i < 63; ++i)
            std::memcpy(t + 8 * (i + 1), &ids[i], 8);
    }
    uint32_t rowSize;
    uint16_t textOffset;
    uint16_t scoreOffset;
    std::vector<uint64_t> values;
};

bool resolves(uint64_t id)
{
    return ixmalloc::getInstance()->blockOf(id) != nullptr;
}

long long realTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
} // namespace

// The body of the child processes the cross-process tests start; it does
// nothing in an ordinary run.
TEST(DbShareChild, Run)
{
    const char* mode = std::getenv(kChildMode);
    const char* space = std::getenv(kChildSpace);
    if (!mode || !space)
        GTEST_SKIP() << "runs only as the child of a shared-table test";
    ixmalloc::getInstance()->shareUseName(space);
    auto* driver = new ShareDriver;
    if (!driver->ok)
        _exit(2);
    if (std::strcmp(mode, "concurrent") == 0)
    {
        // Both children have their drivers before either makes a row, then
        // make theirs at the same moment.
        const int32_t base = std::atoi(std::getenv(kChildBase));
        const long long startAt = std::atoll(std::getenv(kChildStart));
        while (realTimeMs() < startAt)
        {
        }
        for (int32_t key = base; key < base + kConcurrentRows; ++key)
            driver->make(key, ("row " + std::to_string(key)).c_str(), key * 3);
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    for (int32_t key : {30, 10, 50, 20, 40})
        driver->make(key, ("row " + std::to_string(key)).c_str(), key * 3);
    if (std::strcmp(mode, "teardown") == 0)
        delete driver;
    // No teardown of anything else: the rows stay as a crash leaves them.
    _exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST(DbShareTable, AFirstStartFindsANewHandleTableAndNoRows)
{
    ShareSpace space;
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(table.capacity(), 64u);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(ixmalloc::getInstance()->blockSize(table->m_pShareRowTable), 512u);
    EXPECT_EQ(table->GetRowCount(), 0u);
    EXPECT_EQ(table->getref(), 1); // no reference on itself
}

TEST(DbShareTable, RowsLeftByAnEndedProcessAreLoadedInIdOrder)
{
    ShareSpace space;
    ASSERT_EQ(space.child("crash"), 0);
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(table.count(), 6u);
    using Seen = ShareDriver::Seen;
    std::vector<Seen> expected = {
        {30, "row 30", 90}, {10, "row 10", 30}, {50, "row 50", 150}, {20, "row 20", 60}, {40, "row 40", 120}};
    EXPECT_EQ(table.rows(), expected);
    // The slots follow the ids of the handle table.
    for (uint32_t i = 1; i < table.count(); ++i)
        EXPECT_EQ(table->m_DbRowVector[i - 1]->shareId, table.entry(i));
    // A row found by key reads the same.
    int32_t key = 50;
    EXPECT_TRUE(table->GetDataFromMap(kKey, &key, false));
}

TEST(DbShareTable, ATableTornDownNormallyLeavesAnEmptyTable)
{
    ShareSpace space;
    ASSERT_EQ(space.child("teardown"), 0);
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    EXPECT_EQ(table.capacity(), 64u);
    EXPECT_EQ(table.count(), 1u);
    EXPECT_EQ(table->GetRowCount(), 0u);
}

TEST(DbShareTable, TheSixtyFourthRowGrowsTheHandleTableFirst)
{
    ShareSpace space;
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    std::vector<xref<DbMemMgr>> rows;
    for (int32_t key = 1; key <= 63; ++key)
        rows.push_back(table.make(key, nullptr, key));
    EXPECT_EQ(table.capacity(), 64u);
    EXPECT_EQ(table.count(), 64u);
    std::vector<uint64_t> before;
    for (uint32_t i = 1; i < 64; ++i)
        before.push_back(table.entry(i));
    rows.push_back(table.make(64, "sixty-four", 64));
    EXPECT_EQ(table.capacity(), 128u);
    EXPECT_EQ(table.count(), 65u);
    EXPECT_EQ(ixmalloc::getInstance()->blockSize(table->m_pShareRowTable), 1024u);
    for (uint32_t i = 1; i < 64; ++i)
        EXPECT_EQ(table.entry(i), before[i - 1]) << i;
    EXPECT_EQ(table.entry(64), rows.back()->shareId);
}

TEST(DbShareTable, DeletingARowMovesTheLastIdIntoItsPlace)
{
    ShareSpace space;
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    uint64_t ids[3];
    for (int32_t key = 1; key <= 3; ++key)
        ids[key - 1] = table.make(key, "value", key)->shareId;
    uint64_t value2;
    {
        int32_t key = 2;
        xref<DbMemMgr> row = table->GetDataFromMap(kKey, &key, false);
        std::memcpy(&value2, row->GetBuf() + table->m_DataDef.fields[kText]->offset, 8);
    }
    ASSERT_TRUE(resolves(value2));
    table.remove(2);
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(table.entry(1), ids[0]);
    EXPECT_EQ(table.entry(2), ids[2]);
    EXPECT_FALSE(resolves(ids[1]));
    EXPECT_FALSE(resolves(value2));
    EXPECT_EQ(table->GetRowCount(), 2u);
}

TEST(DbShareTable, AFieldWithoutValueHoldsZeroAndItsRowFreesOnlyItsBlock)
{
    ShareSpace space;
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    uint64_t other = table.make(1, "kept", 1)->shareId;
    uint64_t id;
    {
        xref<DbMemMgr> row = table.make(2, nullptr, 2);
        id = row->shareId;
        uint64_t slot;
        std::memcpy(&slot, row->GetBuf() + table->m_DataDef.fields[kText]->offset, 8);
        EXPECT_EQ(slot, 0u);
    }
    table.remove(2);
    EXPECT_FALSE(resolves(id));
    EXPECT_TRUE(resolves(other));
    EXPECT_EQ(table.count(), 2u);
    EXPECT_EQ(table.entry(1), other);
    using Seen = ShareDriver::Seen;
    EXPECT_EQ(table.rows(), (std::vector<Seen>{{1, "kept", 1}}));
}

TEST(DbShareTable, OfTwoListedRowsWithOneKeyTheFirstStays)
{
    ShareSpace space;
    Leftover left;
    uint64_t a = left.row(1, "first", 10);
    uint64_t dup = left.row(1, "second", 11);
    uint64_t dupValue = left.values.back();
    uint64_t b = left.row(2, "two", 20);
    uint64_t c = left.row(3, "three", 30);
    left.table({a, dup, b, c}, 64, 5);
    ProbeCapture probe;
    ShareDriver table;
    ASSERT_TRUE(table.ok);
    using Seen = ShareDriver::Seen;
    // c took the dropped row's place and was taken as well.
    EXPECT_EQ(table.rows(), (std::vector<Seen>{{1, "first", 10}, {3, "three", 30}, {2, "two", 20}}));
    EXPECT_EQ(table.count(), 4u);
    EXPECT_EQ(table.entry(1), a);
    EXPECT_EQ(table.entry(2), c);
    EXPECT_EQ(table.entry(3), b);
    EXPECT_FALSE(resolves(dup));
    EXPECT_FALSE(resolves(dupValue));
    EXPECT_TRUE(resolves(a));
}

TEST(DbShareTable, DamagedLeftoversDropTheBadRowsAndLoadTheRest)
{
    struct Case
    {
        const char* what;
        uint32_t capacity;   // 0: 64
        uint32_t count;      // 0: one more than the ids
        int bad;             // 0 none, 1 a short row block, 2 a short value block, 3 an id of nothing
        size_t expectCount;  // entries after loading
        const char* message; // in the trace
    };
    const Case cases[] = {
        {"a count above the capacity", 3, 9, 0, 3, "数目无效"},
        {"a capacity larger than the block", 1000, 0, 0, 4, "容量无效"},
        {"a row id whose block is shorter than a row", 0, 0, 1, 4, "row block shorter than a row"},
        {"a value id whose block is too short", 0, 0, 2, 4, "value block shorter than its length"},
        {"an id of no block", 0, 0, 3, 4, "row id resolves to no block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShareSpace space;
        Leftover left;
        std::vector<uint64_t> ids = {left.row(1, "one", 1), left.row(2, "two", 2)};
        uint64_t badId = 0;
        if (c.bad == 1)
            badId = left.row(5, nullptr, 5, 8);
        else if (c.bad == 2)
            badId = left.row(5, "a text longer than its block", 5, 0, 6);
        else if (c.bad == 3)
            badId = ids[0] + 0x100000;
        if (badId)
            ids.insert(ids.begin() + 1, badId);
        ids.push_back(left.row(3, "three", 3));
        uint64_t badValue = c.bad == 2 ? left.values[2] : 0;
        left.table(ids, c.capacity ? c.capacity : 64, c.count ? c.count : uint32_t(ids.size() + 1));
        ProbeCapture probe;
        ShareDriver table;
        ASSERT_TRUE(table.ok);
        std::vector<int32_t> keys;
        for (const ShareDriver::Seen& s : table.rows())
            keys.push_back(s.key);
        std::sort(keys.begin(), keys.end());
        if (c.capacity == 3)
        {
            // Only the two entries the capacity covers are listed.
            EXPECT_EQ(keys, (std::vector<int32_t>{1, 2}));
        }
        else
        {
            EXPECT_EQ(keys, (std::vector<int32_t>{1, 2, 3}));
        }
        EXPECT_EQ(table.count(), c.expectCount);
        EXPECT_LE(table.count(), table.capacity());
        EXPECT_LE(size_t(table.capacity()) * 8, ixmalloc::getInstance()->blockSize(table->m_pShareRowTable));
        EXPECT_NE(probe.text().find(gbk(c.message)), std::string::npos) << probe.text();
        if (c.bad == 1 || c.bad == 2)
        {
            EXPECT_FALSE(resolves(badId));
        }
        if (badValue)
        {
            EXPECT_FALSE(resolves(badValue));
        }
    }
}

TEST(DbShareTable, APlantedRowHandleTableIsRefused)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        bool otherUser;
    };
    const Case cases[] = {{"mode 0644", 0644, false}, {"another user's", 0600, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.otherUser && geteuid() != 0)
        {
            std::printf("skipped: handing an object to another user needs root\n");
            continue;
        }
        ShareSpace space;
        std::string name = DbSet::GetShareMemName(DbSet::GetTableNo(kDb, kTable));
        char object[256];
        ASSERT_TRUE(ixmalloc::getInstance()->shareObjectName(name.c_str(), object, sizeof object));
        int fd = shm_open(object, O_RDWR | O_CREAT | O_EXCL, c.mode);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        // What a planted table would make this process load.
        ASSERT_EQ(ftruncate(fd, 4096), 0);
        if (c.otherUser)
        {
            ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        }
        close(fd);
        ProbeCapture probe;
        ShareDriver table;
        EXPECT_FALSE(table.ok);
        EXPECT_EQ(table->m_pShareRowTable, nullptr);
        EXPECT_EQ(table->m_pCreateFun, nullptr);
        EXPECT_TRUE(table->m_DataDef.fields.empty());
        EXPECT_NE(probe.text().find(gbk("行句柄表无法打开")), std::string::npos) << probe.text();
    }
}

TEST(DbShareTable, ASecondDriverOfTheTableLeavesTheFirstOnesRowsAlone)
{
    ShareSpace space;
    auto* first = new ShareDriver;
    ASSERT_TRUE(first->ok);
    first->make(1, "one", 1);
    first->make(2, "two", 2);
    ProbeCapture probe;
    ShareDriver second;
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second->GetRowCount(), 0u);
    EXPECT_NE(probe.text().find(gbk("行属于本进程中的另一个表")), std::string::npos) << probe.text();
    // The rows go with the driver that holds them; the second one's rows
    // stay.
    second.make(3, "three", 3);
    delete first;
    EXPECT_EQ(second.count(), 2u);
    using Seen = ShareDriver::Seen;
    EXPECT_EQ(second.rows(), (std::vector<Seen>{{3, "three", 3}}));
    EXPECT_EQ(second.entry(1), second->m_DbRowVector[0]->shareId);
}

TEST(DbShareTable, TwoProcessesMakingRowsAtOnceLoseNone)
{
    // Two processes of one process name fill the table at the same moment:
    // the allocator's blocks and the row handle table (grown by both, past
    // what either mapped first) are changed under the lock between them.
    ShareSpace space;
    const std::string startAt = std::to_string(realTimeMs() + 400);
    const pid_t a = space.start("concurrent", {{kChildBase, "1"}, {kChildStart, startAt}});
    const pid_t b = space.start("concurrent", {{kChildBase, "100001"}, {kChildStart, startAt}});
    ASSERT_EQ(ShareSpace::finish(a), 0);
    ASSERT_EQ(ShareSpace::finish(b), 0);

    ShareDriver table;
    ASSERT_TRUE(table.ok);
    ASSERT_EQ(table.count(), uint32_t(2 * kConcurrentRows + 1));
    ASSERT_EQ(table->GetRowCount(), size_t(2 * kConcurrentRows));
    std::vector<uint64_t> ids;
    size_t wrong = 0;
    for (const ShareDriver::Seen& row : table.rows())
        if (row.text != "row " + std::to_string(row.key) || row.score != row.key * 3)
            ++wrong;
    for (uint32_t i = 1; i < table.count(); ++i)
        ids.push_back(table.entry(i));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(wrong, 0u);
}

TEST(DbShareTable, ATableTheSetLoadedIsUnloadedOnceNobodyElseHoldsIt)
{
    ShareSpace space;
    dbtest::publishFakeBackEnds();
    const std::string db = "unload_" + std::to_string(getpid()) + ".mdb";
    dbtest::docStore().tables[{db, kTable}] = dbtest::StoredTable{rowsImage(), nullptr, nullptr};
    dbtest::testSet().SetRowKey(db.c_str(), kTable, kKey, DBUSETYPE_SHAREMEM);
    const uint32_t no = DbSet::GetTableNo(db.c_str(), kTable);
    const std::string name = DbSet::GetShareMemName(no);
    auto countOf = [&]
    {
        uint64_t head = 0;
        std::memcpy(&head, ixmalloc::getInstance()->namedBlock(512, name.c_str(), 2, HERE), 8);
        return uint32_t(head >> 32);
    };

    DbTableDriver* loaded = DbSet::GetTableDriver(no);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getref(), 1); // the set's own
    {
        xref<DbTableDriver> user(loaded);
        for (int32_t key : {4, 5})
            EXPECT_TRUE(loaded->GetDataFromMap(kKey, &key, true));
        EXPECT_EQ(countOf(), 3u);
        // Held by a user: the update pass leaves it.
        loaded->Update(1000);
        EXPECT_EQ(DbTableDriverList()[no], loaded);
        EXPECT_EQ(loaded->getref(), 2);
    }
    testing::internal::CaptureStdout();
    loaded->Update(20000);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "DbTableDriver::Update:release:[20000][" + db + "][rows]\n");
    // Gone, and its rows with it: the handle table is empty.
    EXPECT_EQ(DbTableDriverList()[no], nullptr);
    EXPECT_EQ(countOf(), 1u);

    // The next use loads it again, empty.
    DbTableDriver* again = DbSet::GetTableDriver(no);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRowCount(), 0u);
    EXPECT_EQ(dbtest::docStore().callsFor(db, kTable).size(), 2u);
    testing::internal::CaptureStdout();
    again->Update(40000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(DbTableDriverList()[no], nullptr);
}
