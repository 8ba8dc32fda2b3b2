// The resource-restore worker: queueing, batches, start and stop, and a
// stress run of pushes from the render thread while the worker drains.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "k3drestoreworker.h"
#include "k3dtest.h"

namespace
{
using namespace std::chrono_literals;

// Restores are counted and written into a shared log; a gated resource
// holds the worker inside its restore until the gate opens.
struct Log
{
    std::mutex lock;
    std::vector<std::string> order;
};

class Res : public k3d::SharedRes
{
public:
    Res(k3d::_Device* device, std::string name, Log* log = nullptr) : SharedRes(device), name(std::move(name)), log(log)
    {
    }
    int RestoreObjects() override { return 1; }
    int InvalidateObjects() override { return 1; }
    int DeleteObjects() override { return 1; }
    int RestoreResource() override { return 1; }
    int InvalidateResource() override { return 1; }
    int DeleteResource() override { return 1; }
    int RestoreResourceThread() override
    {
        entered.set_value_once();
        if (gated)
            gate.get_future().wait();
        if (log)
        {
            std::lock_guard<std::mutex> guard(log->lock);
            log->order.push_back(name);
        }
        restores.fetch_add(1);
        return 1;
    }

    struct OncePromise
    {
        std::promise<void> promise;
        std::once_flag once;
        void set_value_once()
        {
            std::call_once(once, [this] { promise.set_value(); });
        }
    };

    std::string name;
    Log* log;
    std::atomic<int> restores{0};
    bool gated = false;
    std::promise<void> gate;
    OncePromise entered;
};

int Count(VIUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Polls until pred holds; false after a generous bound, so a lost resource
// fails the test instead of hanging it.
template <class P> bool WaitFor(P pred)
{
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}
} // namespace

TEST(RestoreWorker, NullIsRefusedAndAThreadWithoutWorkerEndsAtOnce)
{
    k3d::_RestoreWorker worker;
    EXPECT_FALSE(worker.Push(nullptr));
    EXPECT_TRUE(worker.IsIdle());
    EXPECT_EQ(k3d::_RestoreWorker::ThreadProc(nullptr), 0u);
    EXPECT_EQ(k3d::_RestoreWorker::Instance(), k3d::_RestoreWorker::Instance());
    EXPECT_NE(k3d::_RestoreWorker::Instance(), nullptr);
}

TEST(RestoreWorker, AResourcePushedTwiceIsRestoredAndReleasedTwice)
{
    k3d::_Device device;
    REF<Res> res(new Res(&device, "r"));
    k3d::_RestoreWorker worker;
    ASSERT_TRUE(worker.Push(res));
    ASSERT_TRUE(worker.Push(res));
    EXPECT_EQ(Count(res), 3);
    EXPECT_FALSE(worker.IsIdle());

    // Nothing happens while no thread runs.
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(res->restores.load(), 0);

    ASSERT_TRUE(worker.StartThread());
    EXPECT_FALSE(worker.StartThread());
    ASSERT_TRUE(WaitFor([&] { return res->restores.load() == 2 && worker.IsIdle(); }));
    worker.StopThread();
    EXPECT_FALSE(worker.IsThreadRunning());
    EXPECT_EQ(res->restores.load(), 2);
    EXPECT_EQ(Count(res), 1);
}

TEST(RestoreWorker, ResourcesPushedDuringABatchFormTheNextBatchInPushOrder)
{
    k3d::_Device device;
    Log log;
    REF<Res> first(new Res(&device, "first", &log));
    first->gated = true;
    REF<Res> a(new Res(&device, "a", &log)), b(new Res(&device, "b", &log)), c(new Res(&device, "c", &log));
    k3d::_RestoreWorker worker;
    worker.StartThread();
    worker.Push(first);
    first->entered.promise.get_future().wait();

    // The worker is inside the first batch.
    worker.Push(b);
    worker.Push(a);
    worker.Push(c);
    worker.Push(a);
    EXPECT_FALSE(worker.IsIdle());
    EXPECT_EQ(a->restores.load(), 0);
    first->gate.set_value();

    ASSERT_TRUE(WaitFor([&] { return c->restores.load() == 1 && a->restores.load() == 2; }));
    worker.StopThread();
    EXPECT_EQ(log.order, (std::vector<std::string>{"first", "b", "a", "c", "a"}));
    EXPECT_EQ(Count(a), 1);
}

TEST(RestoreWorker, StopsWhileIdleAndWhileBusyWithoutLosingWork)
{
    k3d::_Device device;
    k3d::_RestoreWorker worker;

    // Idle: the stop wakes the waiting thread.
    worker.StartThread();
    ASSERT_TRUE(WaitFor([&] { return worker.IsIdle(); }));
    worker.StopThread();
    EXPECT_FALSE(worker.IsThreadRunning());
    worker.StopThread(); // no thread: nothing

    // Busy: the resource in hand is finished, the rest of the batch waits
    // for the next thread.
    REF<Res> busy(new Res(&device, "busy"));
    busy->gated = true;
    REF<Res> rest(new Res(&device, "rest"));
    REF<Res> held(new Res(&device, "held"));
    worker.Push(busy);
    worker.Push(rest);
    worker.StartThread();
    busy->entered.promise.get_future().wait();
    auto stopped = std::async(std::launch::async, [&] { worker.StopThread(); });
    // The gate opens only once the stop is asked for: opened before, on a
    // busy machine, the thread went on to the rest of the batch.
    EXPECT_TRUE(WaitFor([&] { return worker.IsStopping(); }));
    EXPECT_EQ(stopped.wait_for(20ms), std::future_status::timeout); // joins only once the restore ends
    busy->gate.set_value();
    stopped.wait();
    EXPECT_EQ(busy->restores.load(), 1);
    EXPECT_EQ(rest->restores.load(), 0);
    EXPECT_EQ(Count(busy), 1);

    // Pushed while no thread runs; the next thread takes both.
    worker.Push(held);
    worker.StartThread();
    ASSERT_TRUE(WaitFor([&] { return rest->restores.load() == 1 && held->restores.load() == 1; }));
    worker.StopThread();
    EXPECT_EQ(Count(rest), 1);
    EXPECT_EQ(Count(held), 1);
}

// Run under ThreadSanitizer as well (the tsan build of these tests).
TEST(RestoreWorker, PushesFromTheRenderThreadWhileTheWorkerDrainsLoseNothing)
{
    k3d::_Device device;
    constexpr int kResources = 32;
    constexpr int kPushes = 20000;
    std::vector<REF<Res>> resources;
    for (int i = 0; i < kResources; ++i)
        resources.emplace_back(new Res(&device, std::to_string(i)));
    std::vector<int> pushed(kResources, 0);

    k3d::_RestoreWorker worker;
    worker.StartThread();
    uint32_t mix = 12345;
    for (int i = 0; i < kPushes; ++i)
    {
        mix = mix * 1103515245u + 12345u;
        const int which = int((mix >> 16) % kResources);
        ASSERT_TRUE(worker.Push(resources[which]));
        ++pushed[which];
        // Now and then let the worker run dry, so pushes meet it both
        // waiting and in the middle of a batch.
        if ((mix >> 8) % 512 == 0)
            WaitFor([&] { return worker.IsIdle(); });
    }
    auto restored = [&] {
        int total = 0;
        for (const auto& r : resources)
            total += r->restores.load();
        return total;
    };
    ASSERT_TRUE(WaitFor([&] { return restored() == kPushes; })) << restored() << " of " << kPushes;
    worker.StopThread();
    for (int i = 0; i < kResources; ++i)
    {
        EXPECT_EQ(resources[i]->restores.load(), pushed[i]) << i;
        EXPECT_EQ(Count(resources[i]), 1) << i;
    }
}
