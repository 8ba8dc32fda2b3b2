#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "xlock.h"
#include "xthread.h"

namespace
{
// <chrono> itself cannot be included under the GBK execution character set.
const auto kTick = std::chrono::milliseconds(1);

// A count that one thread raises and another waits on. The wait is bounded
// only so that a broken thread fails the test instead of hanging it; no
// result depends on how long anything takes.
class Counter
{
public:
    void raise()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_value;
        m_cv.notify_all();
    }
    int value()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    bool waitFor(int atLeast)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::minutes(2), [&] { return m_value >= atLeast; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_value = 0;
};

// Records what the thread reports and holds run until released (or until
// its owner is asked to stop).
struct Listener : xthreadlistener
{
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    std::atomic<int> ends{0};
    std::atomic<void*> runArg{nullptr};
    std::atomic<void*> endArg{nullptr};
    std::thread::id runThread;
    xthread* owner = nullptr;
    std::atomic<uintptr_t> handleInRun{0};
    Counter started;

    void onThreadRun(void* arg) override
    {
        runThread = std::this_thread::get_id();
        runArg = arg;
        if (owner)
            handleInRun = owner->getHandle();
        started.raise();
        // A plain xthread has no wake of its own: the body watches the flags.
        while (!release && !(owner && owner->isStopping()))
            std::this_thread::sleep_for(kTick);
        ++runs;
    }
    void onThreadEnd(void* arg) override
    {
        endArg = arg;
        ++ends;
    }
};

TEST(XThread, RunsListenerOnNewThreadThenEnd)
{
    xthread t;
    Listener l;
    l.owner = &t;
    int arg = 0;
    EXPECT_EQ(t.getHandle(), 0u);
    ASSERT_TRUE(t.start(&arg, &l));
    l.release = true;
    t.join();
    EXPECT_EQ(l.runs, 1);
    EXPECT_EQ(l.ends, 1);
    EXPECT_EQ(l.runArg, &arg);
    EXPECT_EQ(l.endArg, &arg);
    EXPECT_NE(l.runThread, std::this_thread::get_id());
    // The handle was already stored when run read it, and is cleared after.
    EXPECT_NE(l.handleInRun, 0u);
    EXPECT_EQ(t.getHandle(), 0u);
}

TEST(XThread, SecondStartWhileRunningFailsThenRestartsAfterEnd)
{
    xthread t;
    Listener l;
    ASSERT_TRUE(t.start(nullptr, &l));
    EXPECT_NE(t.getHandle(), 0u);
    EXPECT_FALSE(t.start(nullptr, &l));
    l.release = true;
    t.join();
    EXPECT_EQ(l.runs, 1);
    EXPECT_EQ(l.ends, 1);

    EXPECT_TRUE(t.start(nullptr, &l));
    t.join();
    EXPECT_EQ(l.runs, 2);
    EXPECT_EQ(l.ends, 2);
}

// A derived thread whose body loops until asked to stop and sleeps on a
// condition of its own that wake() must interrupt.
class Worker : public xthread
{
public:
    ~Worker() override { stop(); }
    Counter loops;
    std::atomic<bool> ended{false};

    void run(void*) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!isStopping())
        {
            loops.raise();
            m_cv.wait(lock);
        }
    }
    void runEnd(void*) override { ended = true; }

protected:
    void wake() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

TEST(XThread, StopRaisesFlagWakesAndJoins)
{
    Worker w;
    ASSERT_TRUE(w.start(nullptr));
    ASSERT_TRUE(w.loops.waitFor(1));
    w.stop();
    EXPECT_TRUE(w.ended);
    EXPECT_EQ(w.getHandle(), 0u);
    // A new start clears the flag: the body loops again instead of ending at
    // once. (A spurious wake-up may have added loops before; count from here.)
    w.ended = false;
    int before = w.loops.value();
    ASSERT_TRUE(w.start(nullptr));
    ASSERT_TRUE(w.loops.waitFor(before + 1));
    EXPECT_FALSE(w.ended);
}

TEST(XThread, DestroyingARunningThreadStopsAndJoinsIt)
{
    Listener l;
    {
        xthread t;
        l.owner = &t;
        ASSERT_TRUE(t.start(nullptr, &l));
        ASSERT_TRUE(l.started.waitFor(1)); // run is under way when t goes
    }
    EXPECT_EQ(l.runs, 1);
    EXPECT_EQ(l.ends, 1);
}

TEST(XLock, ReentrantOnOwnerExcludesOthers)
{
    xlock lock;
    lock.lock();
    lock.lock(); // nested guarded step on the same thread
    bool otherGot = true;
    std::thread([&] { otherGot = lock.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    lock.unlock();
    std::thread([&] { otherGot = lock.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    lock.unlock();
    std::thread(
        [&]
        {
            otherGot = lock.try_lock();
            if (otherGot)
                lock.unlock();
        })
        .join();
    EXPECT_TRUE(otherGot);
}

TEST(XLock, SerialisesCounterAcrossThreads)
{
    xlock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    std::lock_guard<xlock> guard(lock);
                    ++counter;
                }
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
}
} // namespace
