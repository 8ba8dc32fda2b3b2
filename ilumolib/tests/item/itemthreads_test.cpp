// Item threads: slots that grow, work run once on another thread, a busy
// slot refused, the release check that waits for the work, and an item
// deleted from the tree that stays alive until its thread is done.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "item/method/oneitemthread.h"
#include "itemtest.h"
#include "system.h"

using namespace itemtest;

namespace
{
// Work that waits until the test opens the gate (or the process is ending).
class Gate
{
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Wakes waiters to look at the exit flag again; the lock makes sure no
    // waiter is between its look and its sleep.
    void nudge()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
        }
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_open || System::ISEXIT(); });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

std::atomic<int> g_workersFreed{0};

class Worker : public Item
{
    LUMO_SCRIPT_CLASS(Worker, "Worker", Item, Item)

public:
    ~Worker() override { ++g_workersFreed; }

    void run() override { work(0); }
    void run(int slot) override
    {
        if (slot == 0)
            ItemThreads::run(slot); // reaches run()
        else
            work(slot);
    }

    size_t slotCount() const { return m_threads.size(); }
    ItemOneThread* slot(int i) const { return m_threads[static_cast<size_t>(i)]; }
    // Waits for the slot's thread to end.
    void join(int i) { slot(i)->stop(this); }

    struct Ran
    {
        int slot;
        std::thread::id thread;
    };
    std::vector<Ran> ran() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_ran;
    }

    Gate gate;

private:
    void work(int slot)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ran.push_back(Ran{slot, std::this_thread::get_id()});
        }
        gate.pass();
    }

    mutable std::mutex m_lock;
    std::vector<Ran> m_ran;
};

size_t tracedCount(const std::string& line)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    size_t n = 0;
    for (const std::string& l : keepingprobe::g_traced)
        n += l == line ? 1 : 0;
    return n;
}
} // namespace

TEST(ItemThreads, ASlotGrowsTheArrayAndRunsItsWorkOnceOnAnotherThread)
{
    struct Case
    {
        int slot;
        size_t slots;
    };
    for (const Case c : {Case{3, 4}, Case{0, 1}})
    {
        SCOPED_TRACE(c.slot);
        Ref<Worker> w = new Worker();
        w->gate.open();
        w->startThread(c.slot, "work");
        ASSERT_EQ(w->slotCount(), c.slots);
        w->join(c.slot);
        const std::vector<Worker::Ran> ran = w->ran();
        ASSERT_EQ(ran.size(), 1u);
        EXPECT_EQ(ran[0].slot, c.slot); // slot 0 arrives through run()
        EXPECT_NE(ran[0].thread, std::this_thread::get_id());
        EXPECT_FALSE(w->slot(c.slot)->islock());
        EXPECT_FALSE(w->slot(c.slot)->IsRuning());
        EXPECT_TRUE(w->canRelease());
        EXPECT_EQ(w->slot(c.slot), nullptr); // the finished slot was emptied
    }
}

TEST(ItemThreads, ABusySlotIsRefusedAndStartsAgainOnceItsWorkEnded)
{
    Ref<Worker> w = new Worker();
    const std::string refused = "startThread index=2 err this index thread is islock\n";
    const size_t before = tracedCount(refused);
    w->startThread(2, "busy");
    EXPECT_FALSE(w->canRelease());
    w->startThread(2, "again");
    EXPECT_EQ(tracedCount(refused), before + 1);
    EXPECT_STREQ(w->slot(2)->getName(), "busy");

    w->gate.open();
    w->join(2);
    EXPECT_TRUE(w->canRelease());
    w->startThread(2, "again");
    w->join(2);
    EXPECT_EQ(w->ran().size(), 2u);
    EXPECT_TRUE(w->canRelease());
    EXPECT_EQ(tracedCount(refused), before + 1);
}

TEST(ItemThreads, TheRefusalTraceComesEveryHundredthRefusalOfTheWrappingCounter)
{
    Ref<Worker> w = new Worker();
    w->startThread(1, "held");
    const std::string line = "del item thread is lock,index=1";
    const size_t before = tracedCount(line);
    std::vector<int> tracedAt;
    for (int i = 1; i <= 400; ++i)
    {
        const size_t n = tracedCount(line);
        EXPECT_FALSE(w->canRelease());
        if (tracedCount(line) != n)
            tracedAt.push_back(i);
    }
    EXPECT_EQ(tracedAt, (std::vector<int>{100, 200, 256, 356}));
    EXPECT_EQ(tracedCount(line), before + 4);
    w->gate.open();
    w->join(1);
    EXPECT_TRUE(w->canRelease());
}

TEST(ItemThreads, NamesKeepAtMost27Characters)
{
    const std::string name27(27, 'n');
    struct Case
    {
        const char* given;
        std::string kept;
    };
    const std::string longer = name27 + "xyz";
    for (const Case& c : {Case{name27.c_str(), name27}, Case{longer.c_str(), name27}, Case{nullptr, ""}})
    {
        ItemOneThread t(nullptr, 1, c.given);
        EXPECT_EQ(std::string(t.getName()), c.kept);
        EXPECT_TRUE(t.islock()); // set up: its work is pending
        t.unlock();
        EXPECT_FALSE(t.islock());
    }
}

TEST(ItemThreads, ANegativeSlotStartsNothing)
{
    Ref<Worker> w = new Worker();
    w->startThread(-1, "bad");
    EXPECT_EQ(w->slotCount(), 0u);
    EXPECT_TRUE(keepingprobe::traced("ItemThreads::startThread err index=-1"));
    EXPECT_TRUE(w->canRelease());
}

TEST(ItemThreads, AtProcessEndTheReleaseCheckWaitsForTheWork)
{
    Ref<Worker> w = new Worker();
    w->startThread(1, "long");
    EXPECT_FALSE(w->canRelease());
    System::WILLEXIT();
    w->gate.nudge(); // the work sees the exit flag and ends by itself
    EXPECT_TRUE(w->canRelease());
    EXPECT_TRUE(w->Item::canRelease());
    std::atomic_ref<int>(System::SYSTEMWILLEXIT).store(0); // the other tests run on
    EXPECT_EQ(w->slot(1), nullptr);
    EXPECT_EQ(w->ran().size(), 1u);
}

class ItemThreadsTree : public TreeTest
{
};

TEST_F(ItemThreadsTree, AnItemDeletedWhileItsThreadRunsLivesUntilTheWorkEnds)
{
    const int freed = g_workersFreed.load();
    Worker* w = new Worker();
    w->setParent(windowA.get(), nullptr);
    w->startThread(4, "calls");
    w->del();
    windowA->__tidy();
    EXPECT_EQ(g_workersFreed.load(), freed);
    EXPECT_TRUE(w->isDestroyed()); // still readable: not freed
    EXPECT_TRUE(w->slot(4)->islock());

    w->gate.open();
    w->join(4);
    EXPECT_EQ(w->ran().size(), 1u);
    windowA->__tidy();
    EXPECT_EQ(g_workersFreed.load(), freed + 1);
}
