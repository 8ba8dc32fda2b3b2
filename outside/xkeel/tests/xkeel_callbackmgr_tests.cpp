// ixcallbackmgr: work posted from any thread runs where the queue is pumped.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_callback.h"
#include "xkeel.h"

namespace
{
struct CallbackMgr : testing::Test
{
    ixcallbackmgr* mgr = ixcallbackmgr::getInstance();
    // The tests share one manager, so work left queued by an earlier test is cleared first; it
    // would upset the exact counts checked below.
    void SetUp() override { mgr->pump(); }
};
} // namespace

TEST_F(CallbackMgr, WorkPostedFromWorkersRunsOnThePumpingThread)
{
    // 4 workers with 50 posts each make 200 callbacks. Worker w uses probes w * 50 to w * 50 + 49,
    // so no two workers share one: worker 2 at i = 3 takes probe 103.
    constexpr int kWorkers = 4, kEach = 50;
    std::vector<std::shared_ptr<CallbackProbe>> probes;
    for (int i = 0; i < kWorkers * kEach; ++i)
        probes.push_back(std::make_shared<CallbackProbe>());

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kEach; ++i)
            {
                TestCallback* cb = newCallback(probes[w * kEach + i]);
                if (i % 2)
                    mgr->post(cb);
                else
                    mgr->postWith(cb, w, i);
                cb->release(__FILE__, __LINE__, "worker"); // the queue holds it now
            }
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(mgr->pending(), static_cast<size_t>(kWorkers * kEach));
    // Nothing ran on the workers.
    for (auto& p : probes)
        ASSERT_EQ(p->runs, 0);

    EXPECT_EQ(mgr->pump(), static_cast<size_t>(kWorkers * kEach));
    EXPECT_EQ(mgr->pending(), 0u);
    for (auto& p : probes)
    {
        ASSERT_EQ(p->runs, 1);
        // Stops the test before threads[0] is read, which an empty vector does not have.
        ASSERT_EQ(p->threads.size(), 1u);
        EXPECT_EQ(p->threads[0], std::this_thread::get_id());
        EXPECT_TRUE(p->destroyed); // run once, then let go
    }
    EXPECT_EQ(mgr->pump(), 0u);
}

TEST_F(CallbackMgr, AReleasedCallbackNeverRuns)
{
    auto probe = std::make_shared<CallbackProbe>();
    TestCallback* cb = newCallback(probe);
    mgr->post(cb);
    // The join makes sure the flag is set before the pump starts, and set from a thread other than
    // the pumping one.
    std::thread([cb] { cb->setReleaseFlag(); }).join();
    EXPECT_EQ(mgr->pump(), 0u);
    EXPECT_EQ(probe->runs, 0);
    // The queue let its reference go.
    EXPECT_EQ(cb->getref(), 1);
    // The reference from newCallback is the last one, so this release deletes the callback.
    cb->release(__FILE__, __LINE__, "test");
    EXPECT_TRUE(probe->destroyed);
}

TEST_F(CallbackMgr, WorkPostedDuringAPumpWaitsForTheNext)
{
    auto later = std::make_shared<CallbackProbe>();
    auto first = std::make_shared<CallbackProbe>();
    // The hook captures later by reference, which holds because both pumps happen before the test
    // returns.
    TestCallback* cb = newCallback(first, [&](TestCallback&) {
        TestCallback* next = newCallback(later);
        mgr->post(next);
        next->release(__FILE__, __LINE__, "test");
    });
    mgr->post(cb);
    // A null post queues nothing: pending is 1 below, for cb alone.
    mgr->post(nullptr);
    cb->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(mgr->pending(), 1u);
    EXPECT_EQ(mgr->pump(), 1u);
    EXPECT_EQ(later->runs, 0);
    EXPECT_EQ(mgr->pump(), 1u);
    EXPECT_EQ(later->runs, 1);
    EXPECT_TRUE(first->destroyed);
    EXPECT_TRUE(later->destroyed);
}
