// The SQL worker: its rate window, passes over the request queue, put-backs
// of failed saves, the main-thread pump, the set's slots, and saving rows
// through the command service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "db_test_hooks.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "ixsystemTimer.h"
#include "sqlthread.h"
#include "sqlthread_fakes.h"

using namespace sqltest;

namespace
{
std::atomic<int64_t> g_now{1000};
int64_t fakeClock()
{
    return g_now.load();
}

struct DoneLog
{
    std::vector<std::pair<void*, int>> calls;
    std::vector<std::thread::id> threads;
};
void recordDone(void* user, uint8_t success)
{
    auto* log = static_cast<DoneLog*>(user);
    log->calls.push_back({user, success});
    log->threads.push_back(std::this_thread::get_id());
}

xref<SQLOper_struct> request(int code, intptr_t tag = 0)
{
    xref<SQLOper_struct> oper(new SQLOper_struct);
    oper->code = code;
    oper->argument = tag;
    return oper;
}

std::vector<intptr_t> queuedTags()
{
    std::lock_guard<xlock> hold(SQLQueueLock());
    std::vector<intptr_t> tags;
    for (auto& oper : SQLRequestQueue())
        tags.push_back(oper->argument);
    return tags;
}

size_t sizeOf(SQLOperQueue& queue)
{
    std::lock_guard<xlock> hold(SQLQueueLock());
    return queue.size();
}

void pump()
{
    UpdateCallback::getInstance()->run();
}

// Waits for the worker to retire n requests, pumping meanwhile; gives up
// after a generous bound so a fault fails the test instead of hanging it.
bool waitRetiredAndPump(DoneLog& log, size_t calls)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (log.calls.size() < calls)
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        pump();
        std::this_thread::yield();
    }
    return true;
}

class CountingHub : public xobjectT<iMeterHub>
{
public:
    bool open(const char* file, int size) override
    {
        opened = std::string(file) + ":" + std::to_string(size);
        return true;
    }
    void record(uint32_t key, uint32_t amount) override { counts[key] += amount; }
    void reserved() override {}
    std::string opened;
    std::map<uint32_t, uint32_t> counts;
};

class SQLThreadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SQLThreadShutdown();
        ixsystemTimer::getInstance()->setClock(&fakeClock);
        publishCommand(&command);
        DbForgetBackEnds();
        dbtest::publishFakeBackEnds();
        publishCommand(&command);
    }
    void TearDown() override
    {
        dbtest::testSet().SetSQLThread(false, 0, 0);
        SQLThreadShutdown();
        SQLThreadSetMeterHub(nullptr);
        ixsystemTimer::getInstance()->setClock(nullptr);
        DbForgetBackEnds();
    }
    void queue(std::initializer_list<intptr_t> tags, int code = 0)
    {
        for (intptr_t tag : tags)
            SQLAppendRequest(request(code, tag).get());
    }

    ScriptedCommand command;
};

xref<FakeRow> itemRow(const std::string& database, int32_t id, const std::string& name, int32_t price)
{
    return xref<FakeRow>(new FakeRow(database, "items", 0,
                                     {{"id", DBTYPE_INTEGER, intBytes(id)},
                                      {"name", DBTYPE_VARCHAR, name + std::string(1, '\0')},
                                      {"price", DBTYPE_INTEGER, intBytes(price)}}));
}
} // namespace

TEST(SQLThreadRate, WindowsFromRateAndStep)
{
    struct Case
    {
        uint32_t perSecond, step;
        bool taken;
        uint32_t length, max;
    } cases[] = {
        {0, 25, false, 25, 2},          {100, 1001, false, 25, 2}, {100, 0, false, 25, 2},
        {100, 25, true, 25, 2},         {10, 25, true, 100, 1},    {1, 700, true, 700, 1},
        {1000, 1000, true, 1000, 1000},
    };
    for (const Case& c : cases)
    {
        SQLThread worker;
        ASSERT_TRUE(worker.SetRate(100, 25)); // a window to keep
        EXPECT_EQ(worker.SetRate(c.perSecond, c.step), c.taken) << c.perSecond << "/" << c.step;
        EXPECT_EQ(worker.windowLength(), c.length) << c.perSecond << "/" << c.step;
        EXPECT_EQ(worker.windowMax(), c.max) << c.perSecond << "/" << c.step;
    }
}

TEST_F(SQLThreadTest, PassesTakeAWindowsShareAndNoMore)
{
    SQLThread worker;
    ASSERT_TRUE(worker.SetRate(100, 25)); // 25 ms admitting 2
    queue({1, 2, 3, 4, 5});
    g_now = 100000;
    worker.ProcessQueue();
    EXPECT_EQ(queuedTags(), (std::vector<intptr_t>{3, 4, 5}));
    for (int64_t t : {100001, 100010, 100024})
    {
        g_now = t;
        worker.ProcessQueue();
        EXPECT_EQ(queuedTags().size(), 3u) << t;
    }
    g_now = 100025;
    worker.ProcessQueue();
    EXPECT_EQ(queuedTags(), (std::vector<intptr_t>{5}));
    EXPECT_EQ(sizeOf(SQLRetiredQueue()), 4u);
    pump();
    EXPECT_EQ(sizeOf(SQLRetiredQueue()), 0u);
}

TEST_F(SQLThreadTest, BrokenConnectionPutsTheRestOfTheBatchBackAtTheHead)
{
    SQLThread worker;
    ASSERT_TRUE(worker.SetRate(1000, 1000)); // admits 1000
    xref<FakeRow> row = itemRow("game", 1, "a", 5);
    CDBRowInterface* rows[] = {row.get()};
    DoneLog log;
    queue({1});
    SQLScript::SaveData(rows, 1, nullptr, 0, recordDone, &log);
    queue({3});
    // The save's open fails and takes the connection with it; a request is
    // appended while the pass runs.
    command.failAt[0] = true;
    command.onCall = [this](size_t n)
    {
        if (n == 0)
            queue({9});
    };
    g_now = 5000;
    worker.ProcessQueue();
    command.onCall = nullptr;
    // 1 retired; the save (tag 0) and 3 went back ahead of 9.
    EXPECT_EQ(queuedTags(), (std::vector<intptr_t>{0, 3, 9}));
    EXPECT_EQ(worker.taken(), 3u);
    EXPECT_EQ(sizeOf(SQLRetiredQueue()), 1u);
    {
        std::lock_guard<xlock> hold(SQLQueueLock());
        EXPECT_EQ(SQLRequestQueue().front()->rows.size(), 1u); // the rows came back
    }
    pump();
    EXPECT_TRUE(log.calls.empty());
    // While still down, attempts go on failing and stay at the head.
    g_now = 7000;
    worker.ProcessQueue();
    EXPECT_EQ(queuedTags(), (std::vector<intptr_t>{0, 3, 9}));
    // Back up: the next window saves it and the pump reports success.
    command.down = false;
    g_now = 9000;
    worker.ProcessQueue();
    EXPECT_TRUE(queuedTags().empty());
    EXPECT_TRUE(log.calls.empty()); // only the pump reports
    pump();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].second, 1);
    EXPECT_EQ(row->getref(), 1); // the request's reference went with the pump
}

TEST_F(SQLThreadTest, OverfullQueueStillDrainsAndIsTracedWhenItBeginsAndEnds)
{
    ProbeCapture probe;
    SQLThread worker;
    ASSERT_TRUE(worker.SetRate(100, 25));
    {
        std::lock_guard<xlock> hold(SQLQueueLock());
        for (int i = 0; i < 100001; ++i)
            SQLRequestQueue().push_back(request(0, i));
    }
    g_now = 10000;
    worker.ProcessQueue();
    EXPECT_EQ(sizeOf(SQLRequestQueue()), 99999u);
    EXPECT_TRUE(worker.overfull());
    g_now = 10025;
    worker.ProcessQueue();
    EXPECT_FALSE(worker.overfull());
    EXPECT_EQ(sizeOf(SQLRequestQueue()), 99997u);
    std::string text = probe.text();
    auto count = [&](const char* what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("请求队列过满"), 1u);
    EXPECT_EQ(count("请求队列恢复"), 1u);
}

TEST_F(SQLThreadTest, RoomAnswersBelowEightyThousand)
{
    {
        std::lock_guard<xlock> hold(SQLQueueLock());
        for (int i = 0; i < 79999; ++i)
            SQLRequestQueue().push_back(request(0, i));
    }
    EXPECT_TRUE(SQLQueueHasRoom());
    EXPECT_EQ(dbtest::testSet().CanAddSqlOper(), 1);
    queue({1});
    EXPECT_FALSE(SQLQueueHasRoom());
    EXPECT_EQ(dbtest::testSet().CanAddSqlOper(), 0);
}

TEST_F(SQLThreadTest, UnknownCodesAndNullDoneAreReleasedWithoutEffect)
{
    SQLThread worker;
    ASSERT_TRUE(worker.SetRate(1000, 1000));
    queue({1}, 0);
    queue({2}, 34);
    g_now = 20000;
    worker.ProcessQueue();
    EXPECT_TRUE(queuedTags().empty());
    EXPECT_EQ(sizeOf(SQLRetiredQueue()), 2u);
    EXPECT_TRUE(command.calls.empty());
    // Replies of codes 0 and 34, and a save reply without a done function.
    for (int code : {0, 34, 3})
    {
        xref<SQLOper_struct> reply = request(code);
        reply->success = true;
        SQLPostReply(reply.get());
    }
    pump();
    EXPECT_EQ(sizeOf(SQLReplyQueue()), 0u);
    EXPECT_EQ(sizeOf(SQLRetiredQueue()), 0u);
}

TEST_F(SQLThreadTest, StatisticsCountEachRequestUnderItsCode)
{
    SQLThread worker;
    ASSERT_TRUE(worker.SetRate(1000, 1000));
    // Without the service (the test program has none) nothing is counted and
    // requests run the same.
    queue({1}, 0);
    g_now = 30000;
    worker.ProcessQueue();
    EXPECT_TRUE(queuedTags().empty());

    xref<CountingHub> hub(new CountingHub);
    SQLThreadSetMeterHub(hub.get());
    EXPECT_EQ(hub->opened, "SQLThread.cvs:1000");
    queue({1}, 5);
    queue({2}, 5);
    queue({3}, 34);
    g_now = 32000;
    worker.ProcessQueue();
    EXPECT_EQ(hub->counts, (std::map<uint32_t, uint32_t>{{5, 2}, {34, 1}}));
}

TEST_F(SQLThreadTest, PumpRunsOnTheSystemTimersSecondList)
{
    DoneLog log;
    xref<SQLOper_struct> reply = request(3);
    reply->done = recordDone;
    reply->user = &log;
    reply->success = true;
    UpdateCallback::getInstance(); // scheduled on first use
    SQLPostReply(reply.get());
    reply = nullptr;
    // Well after the pump's due time, whenever earlier tests made or ran it.
    g_now = laterOnTheTimerLists();
    ixsystemTimer::getInstance()->timerList(2)->update(g_now);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(static_cast<void*>(&log), 1));
}

TEST_F(SQLThreadTest, SetSlotsStartOnceStopAndRestartInOrder)
{
    DbSet& set = dbtest::testSet();
    EXPECT_FALSE(set.SetSQLThread(false, 0, 0)); // off while off: answers the state, does nothing
    EXPECT_EQ(SQLThread::getInstance()->getHandle(), 0u);

    ASSERT_TRUE(set.SetSQLThread(true, 1000, 1000));
    uintptr_t first = SQLThread::getInstance()->getHandle();
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(set.SetSQLThread(true, 1000, 1000)); // already on
    EXPECT_EQ(SQLThread::getInstance()->getHandle(), first);

    // Stopped (flag, wake, join): waiting requests stay queued.
    SQLThread::getInstance()->stop();
    EXPECT_EQ(SQLThread::getInstance()->getHandle(), 0u);
    xref<FakeRow> a = itemRow("game", 1, "a", 10), b = itemRow("game", 2, "b", 20);
    CDBRowInterface* first_rows[] = {a.get()};
    CDBRowInterface* second_rows[] = {b.get()};
    DoneLog log;
    set.SaveData(first_rows, 1, nullptr, 0, recordDone, &log);
    set.SaveData(second_rows, 1, nullptr, 0, recordDone, &log);
    EXPECT_EQ(sizeOf(SQLRequestQueue()), 2u);

    // The switch is still on, so turn it off and on: a fresh thread takes them
    // in order, and the done functions run on this thread.
    EXPECT_TRUE(set.SetSQLThread(false, 0, 0));
    ASSERT_TRUE(set.SetSQLThread(true, 1000, 1000));
    g_now += 5000;
    ASSERT_TRUE(waitRetiredAndPump(log, 2));
    EXPECT_EQ(log.threads[0], std::this_thread::get_id());
    EXPECT_EQ(log.threads[1], std::this_thread::get_id());
    set.SetSQLThread(false, 0, 0);
    SQLThread::getInstance()->join();
    ASSERT_GE(command.calls.size(), 2u);
    EXPECT_EQ(command.calls[0], "get SELECT * FROM items WHERE id=1");
    auto second = std::find(command.calls.begin(), command.calls.end(), "get SELECT * FROM items WHERE id=2");
    EXPECT_NE(second, command.calls.end());
}

TEST_F(SQLThreadTest, SaveDataWithoutRowsCompletesAtOnce)
{
    DbSet& set = dbtest::testSet();
    xref<FakeRow> a = itemRow("game", 1, "a", 10);
    CDBRowInterface* rows[] = {a.get()};
    DoneLog log;
    set.SaveData(nullptr, 1, nullptr, 0, recordDone, &log);
    set.SaveData(rows, 0, nullptr, 0, recordDone, &log);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[0], std::make_pair(static_cast<void*>(&log), 1));
    EXPECT_EQ(log.calls[1], std::make_pair(static_cast<void*>(&log), 1));
    set.SaveData(nullptr, 0, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(sizeOf(SQLRequestQueue()), 0u);
}

// Writes through the scripted service: what is asked, in order.
TEST_F(SQLThreadTest, SaveWritesKeyFirstForNewRecordsAndSkipsTheKeyOtherwise)
{
    struct Case
    {
        const char* name;
        int recordCount;
        std::vector<int32_t> fields;
        int key;
        std::vector<std::string> calls;
    } cases[] = {
        {"new record",
         0,
         {},
         0,
         {"get SELECT * FROM items WHERE id=7", "add", "set 0=" + intBytes(7),
          "set 1=it's" + std::string(1, '\0'), "set 2=" + intBytes(40), "update"}},
        {"existing record",
         1,
         {},
         0,
         {"get SELECT * FROM items WHERE id=7", "set 1=it's" + std::string(1, '\0'), "set 2=" + intBytes(40),
          "update"}},
        {"field list with the key",
         1,
         {1, 2},
         1,
         {"get SELECT * FROM items WHERE name='it''s'", "set 2=" + intBytes(40), "update"}},
    };
    for (const Case& c : cases)
    {
        command.calls.clear();
        command.recordCount = c.recordCount;
        xref<FakeRow> row = itemRow("game", 7, "it's", 40);
        row->key = c.key;
        CDBRowInterface* rows[] = {row.get()};
        DoneLog log;
        SQLScript::SaveData(rows, 1, c.fields.data(), int32_t(c.fields.size()), recordDone, &log);
        SQLThread worker;
        worker.SetRate(1000, 1000);
        worker.ProcessQueue();
        pump();
        EXPECT_EQ(command.calls, c.calls) << c.name;
        ASSERT_EQ(log.calls.size(), 1u) << c.name;
        EXPECT_EQ(log.calls[0].second, 1) << c.name;
    }
}

TEST_F(SQLThreadTest, SavesThatCanNeverSucceedEndWithFalse)
{
    BoxCapture boxes;
    ProbeCapture probe;
    SQLThread worker;
    worker.SetRate(1000, 1000);

    // Two data sources: the first row is written, the second refused.
    xref<FakeRow> a = itemRow("game", 1, "a", 10), b = itemRow("other", 2, "b", 20);
    CDBRowInterface* mixed[] = {a.get(), b.get()};
    DoneLog log;
    SQLScript::SaveData(mixed, 2, nullptr, 0, recordDone, &log);
    // A key type without a condition form (a date).
    xref<FakeRow> dated(new FakeRow("game", "items", 0, {{"when", DBTYPE_DATE, std::string(16, '\1')}}));
    CDBRowInterface* datedRows[] = {dated.get()};
    SQLScript::SaveData(datedRows, 1, nullptr, 0, recordDone, &log);
    // A refused update while the connection stays up.
    xref<FakeRow> c = itemRow("game", 3, "c", 30);
    CDBRowInterface* plain[] = {c.get()};
    SQLScript::SaveData(plain, 1, nullptr, 0, recordDone, &log);
    // A key condition longer than the condition buffer.
    xref<FakeRow> longKey = itemRow("game", 4, std::string(1100, 'x'), 40);
    longKey->key = 1;
    CDBRowInterface* longRows[] = {longKey.get()};
    SQLScript::SaveData(longRows, 1, nullptr, 0, recordDone, &log);
    // And one that succeeds afterwards.
    xref<FakeRow> d = itemRow("game", 5, "d", 50);
    CDBRowInterface* last[] = {d.get()};
    SQLScript::SaveData(last, 1, nullptr, 0, recordDone, &log);

    // Calls: row a (get, set, set, update = 0..3), then row c's get (4),
    // set, set, update (7) fails.
    command.recordCount = 1;
    command.failAt[7] = false;
    worker.ProcessQueue();
    EXPECT_TRUE(queuedTags().empty());
    pump();
    ASSERT_EQ(log.calls.size(), 5u);
    std::vector<int> outcomes;
    for (auto& call : log.calls)
        outcomes.push_back(call.second);
    EXPECT_EQ(outcomes, (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_NE(probe.text().find("SQLScript::_SaveData:[game][other][SELECT * FROM items WHERE id=2]"),
              std::string::npos);
    EXPECT_EQ(std::count(command.calls.begin(), command.calls.end(), "get SELECT * FROM items WHERE id=2"),
              0);
    EXPECT_EQ(boxes.boxes.size(), 1u); // the date key's internal error
    EXPECT_EQ(command.calls.back(), "update");
    EXPECT_EQ(command.calls[command.calls.size() - 4], "get SELECT * FROM items WHERE id=5");
}

TEST_F(SQLThreadTest, SavedValuesAreThoseAtSaveDataTime)
{
    xref<FakeRow> row = itemRow("game", 1, "before", 10);
    CDBRowInterface* rows[] = {row.get()};
    DoneLog log;
    SQLScript::SaveData(rows, 1, nullptr, 0, recordDone, &log);
    row->fields[1].bytes = std::string("after") + '\0';
    row->fields[2].bytes = intBytes(99);
    command.recordCount = 1;
    SQLThread worker;
    worker.SetRate(1000, 1000);
    worker.ProcessQueue();
    pump();
    EXPECT_EQ(command.calls, (std::vector<std::string>{"get SELECT * FROM items WHERE id=1",
                                                       "set 1=before" + std::string(1, '\0'),
                                                       "set 2=" + intBytes(10), "update"}));
}

namespace
{
// The process's threads by id. Threads earlier tests started may still be
// ending, so the worker is told by its own id, not by a count.
std::set<std::string> threadIds()
{
    // ThreadSanitizer's runtime starts a thread of its own with the first
    // thread the program makes: one made and joined here has it listed
    // from the start.
    static const bool warmed = []
    {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::set<std::string> ids;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

std::set<std::string> madeSince(const std::set<std::string>& before)
{
    std::set<std::string> made;
    for (const std::string& id : threadIds())
        if (!before.count(id))
            made.insert(id);
    return made;
}

// Whether the threads are all gone: a joined thread's task can stay listed
// a moment after the join returns (the kernel reaps it just after), longer
// on a loaded machine. The limit only bounds a failing wait.
bool goneSoon(const std::set<std::string>& ids)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;)
    {
        const std::set<std::string> now = threadIds();
        const bool gone =
            std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return now.count(id); });
        if (gone || std::chrono::steady_clock::now() >= end)
            return gone;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
} // namespace

// What the library's unload runs: a running worker is stopped and joined,
// never left running.
TEST_F(SQLThreadTest, RateChangesWhileTheWorkerRunsAreTakenWhole)
{
    // The worker reads the window on every pass while the set changes it:
    // both sides go through the queue lock (ThreadSanitizer checks it).
    SQLThread* worker = SQLThread::getInstance();
    for (intptr_t tag = 0; tag < 400; ++tag)
        queue({tag});
    ASSERT_TRUE(dbtest::testSet().SetSQLThread(true, 10, 25));
    // Long enough for several of the worker's passes (one each 25 ms).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (int round = 0; std::chrono::steady_clock::now() < end; ++round)
    {
        g_now += 7;
        ASSERT_TRUE(worker->SetRate(round % 2 ? 10 : 40, 25));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(worker->SetRate(10, 25));
    EXPECT_EQ(worker->windowLength(), 100u);
    EXPECT_EQ(worker->windowMax(), 1u);
    SQLThreadShutdown();
}

TEST_F(SQLThreadTest, ShutdownStopsAndJoinsARunningWorker)
{
    const std::set<std::string> before = threadIds();
    ASSERT_TRUE(dbtest::testSet().SetSQLThread(true, 100, 25));
    ASSERT_NE(SQLThread::getInstance()->getHandle(), 0u);
    const std::set<std::string> worker = madeSince(before);
    EXPECT_EQ(worker.size(), 1u);
    SQLThreadShutdown();
    EXPECT_TRUE(goneSoon(worker));
    // A later start makes a new worker.
    dbtest::testSet().SetSQLThread(false, 0, 0);
    ASSERT_TRUE(dbtest::testSet().SetSQLThread(true, 100, 25));
    EXPECT_NE(SQLThread::getInstance()->getHandle(), 0u);
}
