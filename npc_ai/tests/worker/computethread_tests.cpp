// The direction and path worker: ids, the 16 slots and their replacement
// rule on the fake clock, fetching while the worker runs, the direction
// fan over a scene of walls, smoothing by line of sight, the path query's
// "FindPath" run on the main thread through the callback queue, and the
// worker's end with requests still queued.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aicontext.h"
#include "aivars/gamedata.h"
#include "executor/computethread.h"
#include "executor/findway.h"
#include "ixcallbackmgr.h"
#include "mapscenehandles.h"
#include "npcdb.h"
#include "physscenequery.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"
#include "system.h"
#include "testpose.h"
#include "winheadless.h"
#include "item.h"
#include "itemclass.h"

namespace
{
using V = D3DXVECTOR3;
constexpr float kHalfPi = 1.5707963705062866f;
// A tenth of a full turn, 0.628 rad or 36 degrees, so the ten probes k = -4 to 5 cover the circle
// once without overlap.
constexpr float kStep = 6.2831854820251465f / 10;

// The fake clock for the runtime's clock, for the whole test.
struct FakeClock
{
    // The platform's clock is made fake before the runtime is pointed at it, so the runtime's
    // first reading already comes from the fake time.
    explicit FakeClock(uint64_t start = 500000)
    {
        platform_win::UseFakeClock(start);
        xsetClockSource(platform_win::ClockSource);
    }
    // Undone in the reverse order. A test declares this object before its worker, so the worker is
    // destroyed first and its thread does not see the clock change under it.
    ~FakeClock()
    {
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    static void Advance(uint64_t ms) { platform_win::AdvanceClock(ms); }
};

// A request whose run waits at a gate the test opens; counts its runs and
// its destruction.
struct Gate
{
    // Atomic because it is raised on whichever thread drops the last reference and read without
    // the mutex.
    std::atomic<int> destroyed{0};
    std::mutex mutex;
    std::condition_variable cv;
    // Open by default: a run passes straight through unless the test closes the gate before it
    // pushes.
    bool open = true;
    // Runs now waiting inside the gate; read and written only under the mutex.
    int running = 0;
    void Close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = false;
    }
    void Open()
    {
        {
            // The flag changes under the mutex, so a run that has just found the gate closed
            // cannot miss the wake-up. The lock is released before notifying, so the woken run can
            // take it at once.
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
    // Until a run is inside the gate.
    bool WaitRunning()
    {
        // Polls for at least five seconds before giving up. This only works with the gate closed:
        // through an open gate a run raises and lowers the count under one hold of the lock, so
        // nobody sees it above 0.
        for (int i = 0; i < 5000; ++i)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (running > 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// The last reference may go on the worker, which leaves the destruction
// to the callback queue: the gate outlives the test's scope.
class GateCmd : public ComputeThread::Cmd
{
public:
    explicit GateCmd(std::shared_ptr<Gate> gate) : m_gate(std::move(gate)) {}
    ~GateCmd() override { ++m_gate->destroyed; }
    // Runs on the worker thread. The wait gives up the mutex while the gate is closed, which lets
    // WaitRunning read the count and Open change the flag; a closed gate therefore holds the
    // worker inside this request.
    void Run(ComputeThread&) override
    {
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        ++m_gate->running;
        m_gate->cv.wait(lock, [this] { return m_gate->open; });
        --m_gate->running;
        ++runs;
    }
    // Atomic because tests read it without the gate's mutex.
    std::atomic<int> runs{0};

private:
    std::shared_ptr<Gate> m_gate;
};

// Pumps the callback queue until n requests of the gate are destroyed.
bool WaitDestroyed(Gate& gate, int n)
{
    for (int i = 0; i < 5000; ++i)
    {
        // Pumped before each look, since a request whose last reference went on the worker is
        // destroyed only here.
        ixcallbackmgr::getInstance()->pump();
        // The count has to stop at exactly n: with n = 1 and two already destroyed this fails at
        // once instead of waiting the time out.
        if (gate.destroyed.load() >= n)
            return gate.destroyed.load() == n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Fetches until the request is done, pumping the callback queue as the
// main loop would; the finished request, or empty after a long while.
xref<ComputeThread::Cmd> WaitDone(ComputeThread& worker, int32_t id)
{
    for (int i = 0; i < 5000; ++i)
    {
        // A path query waits for its callback to run on this thread, so without the pump it would
        // never finish. With no callback manager the pump is skipped.
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
        // Reset on each turn, so a 1 after the call can only come from this Fetch.
        uint8_t pending = 0;
        xref<ComputeThread::Cmd> r = worker.Fetch(id, pending);
        // Fetch also returns a request that has not run yet; that one is let go here and asked for
        // again on the next turn.
        if (r && r->IsDone())
        {
            // As the brain's GetResult does: a request that finished after
            // the fetch looked is taken out of its slot by a second one.
            for (uint8_t again = 1; again;)
            {
                // Goes on until Fetch gives neither a request nor pending. If the first fetch saw
                // the request unfinished and it finished just after, the second fetch takes it out
                // and sets again to 1, and the third finds nothing and ends the loop.
                again = 0;
                if (worker.Fetch(id, again))
                    again = 1;
            }
            return r;
        }
        // Neither a request nor pending means that no slot holds the id, so more waiting cannot
        // help.
        if (!r && !pending)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// Counts the entries of /proc/self/task, where Linux keeps one directory per thread of the
// process.
int Threads()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// How many of the process's threads carry that name.
int ThreadsNamed(const std::string& name)
{
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    {
        // The file "comm" holds the thread's name and a newline, which getline strips. A thread
        // that ended since the listing leaves the line empty, so it does not match. Linux cuts
        // names to 15 characters; "npcmind-worker" has 14 and fits whole.
        std::ifstream comm(e.path() / "comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    return n;
}

TEST(ComputeThread, IdsStartAtOneAndWrapToZeroAfter268435454)
{
    auto gate = std::make_shared<Gate>();
    ComputeThread worker;
    // A null request gets 0 and uses up no id, as the next push still gets 1.
    EXPECT_EQ(worker.Push(nullptr), 0);
    xref<ComputeThread::Cmd> a(new GateCmd(gate)), b(new GateCmd(gate)), c(new GateCmd(gate));
    EXPECT_EQ(worker.Push(a), 1);
    EXPECT_EQ(a->id, 1);
    // The counter holds the last id given. Set to 268435453, the next push gets 268435454, which
    // is 2^28 - 2, and the one after gets 0 instead of 268435455.
    worker.SetCounter(268435453);
    EXPECT_EQ(worker.Push(b), 268435454);
    EXPECT_EQ(worker.Push(c), 0);
    // 0 is a working id after the wrap: Fetch has to find the request under it, although a null
    // push answers 0 as well.
    for (int32_t id : {1, 268435454, 0})
        EXPECT_TRUE(WaitDone(worker, id)) << id;
}

TEST(ComputeThread, SixteenUnfinishedRequestsRefuseTheSeventeenthAndDestroyIt)
{
    auto gate = std::make_shared<Gate>();
    // Closed before the first push, so no request can finish and free its slot while the others
    // are added.
    gate->Close();
    std::vector<xref<ComputeThread::Cmd>> held;
    ComputeThread worker;
    for (int i = 0; i < ComputeThread::kSlots; ++i)
    {
        // The vector keeps a reference to each accepted request, so the destroyed count below can
        // only come from a refused one.
        held.emplace_back(new GateCmd(gate));
        ASSERT_EQ(worker.Push(held.back()), i + 1);
    }
    // From here the state is fixed: one request is running and fifteen are queued.
    ASSERT_TRUE(gate->WaitRunning());
    EXPECT_EQ(worker.Push(new GateCmd(gate)), -1);
    // Read without pumping the callback queue, so the refused request has to be destroyed on the
    // calling thread, by the time the push is over.
    EXPECT_EQ(gate->destroyed.load(), 1) << "the refused request has no holder";
    xref<ComputeThread::Cmd> kept(new GateCmd(gate));
    EXPECT_EQ(worker.Push(kept), -1);
    EXPECT_EQ(kept->id, -1) << "a held refused request keeps its -1";
    gate->Open();
    for (const auto& r : held)
        EXPECT_TRUE(WaitDone(worker, r->id));
    // Still 1: the sixteen accepted requests and the kept one all have holders here.
    EXPECT_EQ(gate->destroyed.load(), 1);
}

TEST(ComputeThread, SixteenRequestsAlwaysFitWhileTheWorkerPassesOverTheSlots)
{
    // The worker's passes run while the slots fill: none may make a free
    // slot look taken.
    auto gate = std::make_shared<Gate>();
    ComputeThread worker;
    for (int round = 0; round < 1000; ++round)
    {
        std::vector<int32_t> ids;
        for (int i = 0; i < ComputeThread::kSlots; ++i)
        {
            // The gate is open, so early requests of a round may already be finished while later
            // ones are pushed. They keep their slots until fetched, so all sixteen slots are
            // needed.
            ids.push_back(worker.Push(new GateCmd(gate)));
            ASSERT_GT(ids.back(), 0) << "round " << round << ", request " << i;
        }
        // Empties every slot before the next round. A finished request left behind would keep its
        // slot for 2000 ms, and the sixteenth push would then be refused.
        for (int32_t id : ids)
            ASSERT_TRUE(WaitDone(worker, id));
    }
}

TEST(ComputeThread, AnUnfetchedFinishedRequestIsReplacedOnlyAfter2000ms)
{
    // Declared before the worker, so the worker is joined before the real clock comes back.
    FakeClock clock;
    auto gate = std::make_shared<Gate>();
    std::vector<xref<ComputeThread::Cmd>> held;
    ComputeThread worker;
    for (int i = 0; i < ComputeThread::kSlots; ++i)
    {
        held.emplace_back(new GateCmd(gate));
        ASSERT_GT(worker.Push(held.back()), 0);
    }
    // Only the last pushed is waited for; the check that follows then requires the fifteen before
    // it to be finished as well. IsDone is used rather than Fetch, because fetching would empty
    // the slots.
    for (int i = 0; i < 5000 && !held.back()->IsDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& r : held)
        ASSERT_TRUE(r->IsDone());

    // The clock goes from 500000 to 502000 here and to 502001 after the next step. The first push
    // is refused and the second accepted, which pins the rule to strictly more than 2000.
    FakeClock::Advance(2000);
    EXPECT_EQ(worker.Push(new GateCmd(gate)), -1) << "2000 ms is not more than 2000";
    FakeClock::Advance(1);
    xref<ComputeThread::Cmd> fresh(new GateCmd(gate));
    const int32_t id = worker.Push(fresh);
    EXPECT_GT(id, 0);
    // One of them lost its slot (the first whose lock the worker's pass did
    // not hold just then): its id finds nothing; the others stay until
    // fetched.
    int gone = 0;
    for (const auto& r : held)
    {
        uint8_t pending = 0;
        xref<ComputeThread::Cmd> again;
        // A slot the worker is just looking at may answer pending, so that answer is tried again.
        // Only an empty answer without pending counts as a lost slot.
        for (int i = 0; i < 1000; ++i)
        {
            pending = 0;
            again = worker.Fetch(r->id, pending);
            if (again || !pending)
                break;
            std::this_thread::yield();
        }
        if (!again)
        {
            ++gone;
            EXPECT_EQ(pending, 0);
        }
        else
            EXPECT_EQ(again.get(), r.get());
    }
    // Exactly one, since one new request needs one slot, although all sixteen were old enough to
    // be replaced.
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(WaitDone(worker, id));
    // The request that lost its slot is still in the held vector, so its replacement does not add
    // to the count.
    EXPECT_EQ(gate->destroyed.load(), 1) << "only the refused one had no holder";
}

TEST(ComputeThread, FetchWhileRunningIsPendingAndAFinishedRequestIsFetchedOnce)
{
    auto gate = std::make_shared<Gate>();
    gate->Close();
    ComputeThread worker;
    const int32_t running = worker.Push(new GateCmd(gate));
    // Without this wait the first request might still be queued, and Fetch would return it instead
    // of answering pending.
    ASSERT_TRUE(gate->WaitRunning());
    const int32_t waiting = worker.Push(new GateCmd(gate));

    uint8_t pending = 0;
    EXPECT_FALSE(worker.Fetch(running, pending));
    EXPECT_EQ(pending, 1) << "its slot is held by the worker";
    pending = 0;
    xref<ComputeThread::Cmd> notYet = worker.Fetch(waiting, pending);
    ASSERT_TRUE(notYet) << "a request not yet run comes back";
    EXPECT_FALSE(notYet->IsDone());
    EXPECT_EQ(pending, 0);
    // Gives back only this reference. Fetching an unfinished request leaves it in its slot, which
    // is why the last line can still wait for it.
    notYet = nullptr;

    gate->Open();
    xref<ComputeThread::Cmd> done = WaitDone(worker, running);
    ASSERT_TRUE(done);
    EXPECT_EQ(static_cast<GateCmd*>(done.get())->runs.load(), 1);
    // Set to 1 beforehand, so the 0 checked below has to be written by Fetch itself.
    pending = 1;
    EXPECT_FALSE(worker.Fetch(running, pending)) << "the first fetch took it out";
    EXPECT_EQ(pending, 0);
    // The first fetch emptied the slot, so the variable done is now the only thing keeping the
    // request alive.
    EXPECT_EQ(gate->destroyed.load(), 0) << "the caller's reference keeps it";
    done = nullptr;
    // The second request is still in its slot, finished or not, so the count stops at exactly 1.
    EXPECT_TRUE(WaitDestroyed(*gate, 1)) << "gone with the last reference";
    EXPECT_TRUE(WaitDone(worker, waiting));
}

TEST(ComputeThread, SettledOnlyWhenEveryHeldRequestIsDone)
{
    auto gate = std::make_shared<Gate>();
    gate->Close();
    ComputeThread worker;
    EXPECT_TRUE(worker.Settled()) << "nothing asked";
    const int32_t running = worker.Push(new GateCmd(gate));
    ASSERT_TRUE(gate->WaitRunning());
    const int32_t waiting = worker.Push(new GateCmd(gate));
    // The queued request alone would be enough to make this false; fetching plays no part in it.
    EXPECT_FALSE(worker.Settled()) << "one running, one queued";
    gate->Open();
    bool settled = false;
    for (int i = 0; i < 5000 && !settled; ++i)
    {
        // Polled without fetching anything, so the true that ends the loop shows that finished
        // requests may stay in their slots and still count as settled.
        settled = worker.Settled();
        if (!settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(settled) << "both answered, neither fetched yet";
    EXPECT_TRUE(WaitDone(worker, running));
    EXPECT_TRUE(WaitDone(worker, waiting));
    EXPECT_TRUE(worker.Settled());
}

// A finished request is taken on the first fetch even while the worker's
// passes, woken by the requests pushed after it, look at its slot: a run
// that waits for the worker after each tick then sees every answer on the
// same tick.
TEST(ComputeThread, AFinishedRequestIsNeverPendingWhileTheWorkerPassesBy)
{
    auto gate = std::make_shared<Gate>();
    ComputeThread worker;
    int pendings = 0;
    for (int round = 0; round < 300; ++round)
    {
        // Held here so that IsDone can be watched without a fetch, which would take the request
        // out before the moment under test.
        xref<ComputeThread::Cmd> first(new GateCmd(gate));
        const int32_t id = worker.Push(first);
        ASSERT_GT(id, 0);
        // Bounded in real time: on a loaded machine the worker may not be
        // scheduled for a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!first->IsDone() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(first->IsDone());
        std::vector<int32_t> others;
        // Each push wakes the worker for another pass over the slots. With the first request that
        // makes nine at most, so all of them fit into the sixteen slots.
        for (int k = 0; k < 8; ++k)
            others.push_back(worker.Push(new GateCmd(gate)));
        uint8_t pending = 0;
        // Asked exactly once and with no retry: a single pending answer in any of the 300 rounds
        // fails the test.
        xref<ComputeThread::Cmd> got = worker.Fetch(id, pending);
        pendings += pending;
        EXPECT_EQ(got.get(), first.get()) << "round " << round;
        // Clears the slots, so that each round starts with an empty worker.
        for (int32_t other : others)
        {
            if (other > 0)
            {
                EXPECT_TRUE(WaitDone(worker, other));
            }
        }
    }
    EXPECT_EQ(pendings, 0);
}

// A scene of walls for the rays: the distance each ground direction meets
// (by its angle, within a thousandth), or nothing; every ray listed.
class WallScene : public Item, public IPhysSceneQuery
{
    LUMO_SCRIPT_CLASS(WallScene, "WallScene", Item, Item)

public:
    // The cast matters: the class has two bases, and the caller reads the void pointer as an
    // IPhysSceneQuery, whose part of the object need not start where the object does. No reference
    // is added, so the tests keep the scene alive themselves.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != IID_IPhysSceneQuery)
            return 0;
        *out = static_cast<IPhysSceneQuery*>(this);
        return 1;
    }
    bool overlapsBox(const D3DXVECTOR3&, const D3DXVECTOR3&) override { return false; }
    void getBounds(D3DXVECTOR3&, D3DXVECTOR3&) override {}
    // The distance goes both ways: on entry the length of the ray, on a hit the distance of the
    // wall. Without a hit it is left as it was.
    bool castRay(const PhyRay& ray, float& distance, D3DXVECTOR3*, int group) const override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        rays.push_back(ray);
        groups.push_back(group);
        // When set, this function alone decides and the walls are not looked at. The ray has been
        // listed by then, so the tests can still check it.
        if (segmentBlocked)
            return segmentBlocked(ray, distance);
        // atan2 gives an angle between -pi and pi, while the stored angles are not folded. For yaw
        // 0.3 and k = -4 the wall is stored at -4.384 and the ray comes back as 1.899; remainder
        // folds the difference of a full turn to about 0.
        const float a = std::atan2(ray.dir.z, ray.dir.x);
        // The first wall listed in that direction wins, not the nearest. A wall exactly at the
        // ray's length still counts as a hit.
        for (const auto& [angle, d] : walls)
            if (std::fabs(std::remainder(a - angle, 6.2831853f)) < 1e-3f && d <= distance)
            {
                distance = d;
                return true;
            }
        return false;
    }
    // Angle and distance of each wall, the angle as Probe gives it, without folding.
    std::vector<std::pair<float, float>> walls;
    std::function<bool(const PhyRay&, float&)> segmentBlocked;
    // Mutable because castRay is const but has to record. Tests that reuse a scene clear this list
    // between cases.
    mutable std::vector<PhyRay> rays;
    mutable std::vector<int> groups;

private:
    mutable std::mutex m_lock;
};

// base + k * 36 degrees
float Probe(float yaw, int k)
{
    // The result is not folded into one turn. For yaw 0.3, k = 0 gives -1.871, k = 1 gives -1.243
    // and k = -4 gives -4.384, so comparisons go through remainder.
    return -yaw - kHalfPi + static_cast<float>(k) * kStep;
}

TEST(ComputeThread, DirectionSearchByTable)
{
    ComputeThread worker;
    const float yaw = 0.3f;
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> walls; // probe k, distance
        int expectK;
    };
    std::vector<std::pair<int, float>> everywhere;
    for (int k = -4; k <= 5; ++k)
        everywhere.push_back({k, 2.0f});
    // The edge case in which every probe hits but no hit lies farther than zero.
    std::vector<std::pair<int, float>> zeros;
    for (int k = -4; k <= 5; ++k)
        zeros.push_back({k, 0.0f});
    // Takes the list by value and changes the copy, so the calls can be nested and the shared list
    // stays as it is for the next case.
    auto with = [](std::vector<std::pair<int, float>> w, int k, float d)
    {
        for (auto& e : w)
            if (e.first == k)
                e.second = d;
        return w;
    };
    // The probes are 10 long, so the wall at 99 is out of reach and leaves its direction free. In
    // the tie, +36 and -36 both hit at 3 and the rest at 2; +36 is cast first and has to win.
    const Case cases[] = {
        {"nothing ahead: the facing direction", {}, 0},
        {"ahead blocked: +36", {{0, 1.0f}}, 1},
        {"ahead and +36 blocked: -36", {{0, 1.0f}, {1, 1.0f}}, -1},
        {"all blocked: the farthest (-72)", with(everywhere, -2, 3.5f), -2},
        {"all blocked, +36 and -36 tie: the earlier (+36)", with(with(everywhere, 1, 3.0f), -1, 3.0f), 1},
        {"only behind free", with(everywhere, 5, 99.0f), 5},
        {"every hit at 0: the facing direction", zeros, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new scene for each case, so that the first ray listed below belongs to this case.
        script::VREFT<WallScene> scene(new WallScene());
        for (const auto& [k, d] : c.walls)
            scene->walls.push_back({Probe(yaw, k), d});
        TestPose pose(3, 7, -2, yaw);
        AIContext context;
        context.poseMgr = &pose;
        context.phyMgr = scene.get();
        xref<ComputeThread::Cmd> request(ComputeServer::MakeValidDir(context, 10.0f));
        const int32_t id = worker.Push(request);
        ASSERT_TRUE(WaitDone(worker, id));
        const auto* dir = static_cast<GetAValidDirCmd*>(request.get());
        // The expected angle is folded by remainder into -pi to pi, the range the next two lines
        // demand of the worker's answer.
        EXPECT_NEAR(dir->result, std::remainder(Probe(yaw, c.expectK), 6.2831853f), 1e-5f);
        EXPECT_GE(dir->result, -3.1415927f);
        EXPECT_LE(dir->result, 3.1415927f);
        ASSERT_FALSE(scene->rays.empty());
        EXPECT_FLOAT_EQ(scene->rays[0].orig.y, 7.5f) << "half a unit above the body";
        EXPECT_EQ(scene->groups[0], 2);
    }

    // The fan's order when every probe is blocked.
    script::VREFT<WallScene> scene(new WallScene());
    // Every wall stands at 2, within the probe length, so no probe ends the search early and all
    // ten have to be cast.
    for (const auto& [k, d] : everywhere)
        scene->walls.push_back({Probe(yaw, k), d});
    TestPose pose(0, 0, 0, yaw);
    AIContext context;
    context.poseMgr = &pose;
    context.phyMgr = scene.get();
    const int32_t id = worker.Push(ComputeServer::MakeValidDir(context, 10.0f));
    ASSERT_TRUE(WaitDone(worker, id));
    // Ahead first, then each step to the plus side before the same step to the minus side, and
    // behind last.
    const int order[] = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5};
    // Exactly ten: no direction is left out and none is cast twice.
    ASSERT_EQ(scene->rays.size(), 10u);
    for (int i = 0; i < 10; ++i)
    {
        const float a = Probe(yaw, order[i]);
        EXPECT_NEAR(scene->rays[i].dir.x, std::cos(a), 1e-5f) << i;
        EXPECT_NEAR(scene->rays[i].dir.z, std::sin(a), 1e-5f) << i;
    }

    // Without a physics manager: the facing direction.
    AIContext bare;
    bare.poseMgr = &pose;
    xref<ComputeThread::Cmd> alone(ComputeServer::MakeValidDir(bare, 10.0f));
    ASSERT_TRUE(WaitDone(worker, worker.Push(alone)));
    EXPECT_NEAR(static_cast<GetAValidDirCmd*>(alone.get())->result, std::remainder(Probe(yaw, 0), 6.2831853f),
                1e-5f);
}

TEST(ComputeThread, SmoothingByLineOfSight)
{
    script::VREFT<WallScene> scene(new WallScene());
    // The heights differ on purpose: the points have to come through with their own y, while the
    // rays run level at the NPC's height.
    const std::vector<V> three = {V(0, 5, 0), V(1, 9, 1), V(2, -3, 0)};
    const std::vector<V> five = {V(0, 0, 0), V(1, 0, 0), V(2, 0, 1), V(3, 0, 1), V(4, 0, 0)};
    struct Case
    {
        const char* what;
        bool withScene;
        std::vector<V> points;
        std::function<bool(const PhyRay&, float&)> blocked;
        std::vector<V> expect;
    };
    auto none = [](const PhyRay&, float&) { return false; };
    auto all = [](const PhyRay&, float&) { return true; };
    // Blocks any ray from the first point longer than 2.5.
    auto far = [](const PhyRay& r, float& d) { return r.orig.x < 0.5f && d > 2.5f; };
    // In the last case the segments from the first point measure 4 to the last, 3.16 to the fourth
    // and 2.24 to the third. Only the third is within 2.5, so the path goes there; from x = 2
    // nothing is blocked, and the last point follows.
    const Case cases[] = {
        {"the first sees the last", true, three, none, {three[0], three[2]}},
        {"nothing visible: the input", true, five, all, five},
        {"no physics manager: the input", false, five, none, five},
        {"two points: unchanged", true, {three[0], three[2]}, all, {three[0], three[2]}},
        {"the farthest visible, then on", true, five, far, {five[0], five[2], five[4]}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        scene->rays.clear();
        scene->segmentBlocked = c.blocked;
        // SmoothPath is called directly on this thread; neither the worker nor the callback queue
        // takes part.
        FindPathCmd cmd;
        cmd.scene = c.withScene ? scene.get() : nullptr;
        cmd.npcPos = V(9, 1.25f, 9);
        cmd.SmoothPath(c.points);
        ASSERT_EQ(cmd.path.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i)
        {
            // Compared exactly: smoothing selects among the input points and may not recompute
            // them.
            EXPECT_EQ(cmd.path[i].x, c.expect[i].x) << i;
            EXPECT_EQ(cmd.path[i].y, c.expect[i].y) << i;
            EXPECT_EQ(cmd.path[i].z, c.expect[i].z) << i;
        }
        for (const PhyRay& r : scene->rays)
        {
            // The NPC's height is 1.25, so 1.75 shows that the ray's height comes from npcPos and
            // not from the path points.
            EXPECT_FLOAT_EQ(r.orig.y, 1.75f) << "rays half a unit above the NPC";
            EXPECT_FLOAT_EQ(r.dir.y, 0.0f);
        }
    }
}

// The group item's "FindPath": resolves the handles, records its call and
// the thread it ran on, appends its points and answers its answer.
class TestFinder : public Item
{
    LUMO_SCRIPT_CLASS(TestFinder, "TestFinder", Item, Item)
    SCRIVO_MEMBER_TABLE(TestFinder, Item)

public:
    // What FindPath returns. It does not affect the points, which are appended even when the
    // answer is 0.
    long answer = 1;
    std::vector<V> points;
    int calls = 0;
    std::thread::id ranOn;
    // Starts at -1, as extra does, so that a 0 found later must have come from a call.
    long area = -1;
    std::string areaName;
    V start{0, 0, 0}, end{0, 0, 0};
    float extra = -1;
};

const script::MemberTable& TestFinder::scriptMemberTable()
{
    using M = script::Members<TestFinder>;
    // Built once, on the first use, and shared by all finders; the method gets the finder it is
    // called on as a parameter.
    static const script::MemberTable t = script::MemberTable::make<TestFinder, Item>({
        M::method("FindPath",
                  [](TestFinder& f, script::MemberArgs& a)
                  {
                      // Counted before the arguments are checked, so a call that ends in an error
                      // is seen as well.
                      ++f.calls;
                      f.ranOn = std::this_thread::get_id();
                      // The path worker adds the area name; the strategies do not.
                      if (a.count() < 5)
                          return script::Ret::err();
                      // Arguments 1 to 4 are handles, not values: numbers looked up in the table
                      // together with their type. Argument 0 is the area as a plain number.
                      auto& table = qfx::NativeObjectTable::instance();
                      auto* s = static_cast<K3Vector3*>(table.find(a.toLong(1), mapscene::kPointHandleType));
                      auto* e = static_cast<K3Vector3*>(table.find(a.toLong(2), mapscene::kPointHandleType));
                      auto* x = static_cast<float*>(table.find(a.toLong(3), mapscene::kFloatHandleType));
                      auto* list = static_cast<mapscene::PointList*>(
                          table.find(a.toLong(4), mapscene::kPointListHandleType));
                      // A handle that does not resolve ends the call with an error before anything
                      // is recorded or appended.
                      if (!s || !e || !x || !list)
                          return script::Ret::err();
                      f.area = a.toLong(0);
                      // The marker tells a call with no name argument apart from one that passes
                      // an empty name.
                      f.areaName = a.count() > 5 ? std::string(a.text(5)) : std::string("<none>");
                      // Copied by value, because the handles are gone once the call is over and
                      // the tests read these fields later.
                      f.start = V(s->x, s->y, s->z);
                      f.end = V(e->x, e->y, e->z);
                      f.extra = *x;
                      for (const V& p : f.points)
                          list->push_back(K3Vector3(p.x, p.y, p.z));
                      return script::Ret::integer(f.answer);
                  }),
    });
    return t;
}

TEST(ComputeThread, PathQueryRunsFindPathOnTheMainThreadWithHandles)
{
    npcdb::DataFolder();
    ComputeThread worker;
    script::VREFT<WallScene> scene(new WallScene());
    // Nothing blocks the view, so smoothing cuts the three answered points down to the first and
    // the last.
    scene->segmentBlocked = [](const PhyRay&, float&) { return false; };
    script::VREFT<TestFinder> finder(new TestFinder());
    finder->points = {V(1, 0, 1), V(2, 0, 1), V(3, 0, 2)};
    TestPose pose(1, 4, 1);
    AIContext context;
    context.poseMgr = &pose;
    context.phyMgr = scene.get();
    context.group = finder.get();
    // Taken before any query and compared after both, so a handle left behind by a successful or a
    // failed call would show.
    const size_t handles = qfx::NativeObjectTable::instance().size();

    struct Case
    {
        long answer;
        uint8_t success;
        size_t pathSize;
    };
    // With answer 0 the finder still appends its three points, so the empty path shows that they
    // are dropped when the query fails.
    for (const Case& c : {Case{1, 1, 2}, Case{0, 0, 0}})
    {
        SCOPED_TRACE(c.answer);
        finder->answer = c.answer;
        xref<ComputeThread::Cmd> request(ComputeServer::MakeFindPath(context, V(1, 0, 1), V(3, 0, 2), 0.0f));
        // WaitDone pumps the callback queue on this thread, and that is where FindPath runs while
        // the worker waits for it.
        ASSERT_TRUE(WaitDone(worker, worker.Push(request)));
        auto* r = static_cast<FindPathCmd*>(request.get());
        EXPECT_EQ(r->success, c.success);
        EXPECT_EQ(r->path.size(), c.pathSize) << "three points, the first sees the last";
        EXPECT_EQ(finder->ranOn, std::this_thread::get_id()) << "on the main thread, at the pump";
        EXPECT_EQ(finder->area, 0);
        EXPECT_EQ(finder->areaName, "") << "no area row: empty, and the query still runs";
        EXPECT_EQ(finder->end.z, 2.0f);
        EXPECT_EQ(finder->extra, 0.0f);
    }
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), handles) << "the handles lived for the call";

    // Without the physics manager nothing is asked.
    const int callsBefore = finder->calls;
    context.phyMgr = nullptr;
    xref<ComputeThread::Cmd> bare(ComputeServer::MakeFindPath(context, V(1, 0, 1), V(3, 0, 2), 0.0f));
    ASSERT_TRUE(WaitDone(worker, worker.Push(bare)));
    EXPECT_EQ(static_cast<FindPathCmd*>(bare.get())->success, 0);
    EXPECT_EQ(finder->calls, callsBefore);
}

TEST(AutoFindingToPos, AsksFindPathOnTheCallersThreadAndThinsTheWay)
{
    script::VREFT<TestFinder> finder(new TestFinder());
    // The first point comes twice, so that thinning has something to remove.
    finder->points = {V(0, 0, 0), V(0, 0, 0), V(1, 0, 0), V(2, 0, 0)};
    TestPose pose(3, 0, 3);
    GameData data;
    AIContext context;
    context.poseMgr = &pose;
    context.group = finder.get();
    AutoFindingToPos auto_;
    // Holds a point already, so the size of 3 checked later also shows that a successful query
    // replaces the old path instead of adding to it.
    std::vector<V> path = {V(9, 9, 9)};
    auto_.FindWay(V(0, 0, 0), V(2, 0, 0), 0.5f, path);
    EXPECT_EQ(finder->calls, 0) << "no context yet";
    auto_.context = &context;
    auto_.FindWay(V(0, 0, 0), V(2, 0, 0), 0.5f, path);
    EXPECT_EQ(finder->calls, 0) << "no game data";
    context.gameData = &data;
    auto_.FindWay(V(0, 0, 0), V(2, 0, 0), 0.5f, path);
    ASSERT_EQ(finder->calls, 1);
    EXPECT_EQ(finder->ranOn, std::this_thread::get_id());
    EXPECT_EQ(finder->extra, 0.5f);
    ASSERT_EQ(path.size(), 3u) << "without a body radius only the repeated point goes";
    EXPECT_EQ(path[1].x, 1.0f);

    // The finder now fails but still appends a point, which must not reach the path.
    finder->answer = 0;
    finder->points = {V(5, 5, 5)};
    // No positions are passed: the start has to come from the pose at (3, 0, 3) and the end from
    // the last FindWay, which asked for (2, 0, 0).
    auto_.OnBlocked(0, path);
    EXPECT_EQ(finder->start.x, 3.0f) << "again from the body";
    EXPECT_EQ(finder->end.x, 2.0f) << "to the stored end";
    EXPECT_EQ(path.size(), 3u) << "a failed query keeps the path";
}

// The map scene answers its mesh path from the goal back to the start; the
// worker and the walking strategy both hand on a path that starts at the
// start, whichever way round the group item answered.
TEST(ComputeThread, APathAnsweredFromTheGoalIsWalkedFromTheStart)
{
    npcdb::DataFolder();
    ComputeThread worker;
    script::VREFT<WallScene> scene(new WallScene());
    // Every line of sight is blocked: the smoothing keeps every point.
    scene->segmentBlocked = [](const PhyRay&, float&) { return true; };
    script::VREFT<TestFinder> finder(new TestFinder());
    TestPose pose(1, 4, 1);
    GameData data;
    AIContext context;
    context.poseMgr = &pose;
    context.phyMgr = scene.get();
    context.group = finder.get();
    context.gameData = &data;
    // The z values 1, 4 and 5 are all different, so comparing z alone shows the order of the
    // points.
    const std::vector<V> forward = {V(1, 0, 1), V(2, 0, 4), V(6, 0, 5)};
    for (bool fromGoal : {false, true})
    {
        SCOPED_TRACE(fromGoal);
        finder->points = forward;
        // Only the answer is turned round; the start and the end asked for stay the same, so both
        // turns of the loop must give the same path.
        if (fromGoal)
            std::reverse(finder->points.begin(), finder->points.end());
        xref<ComputeThread::Cmd> request(ComputeServer::MakeFindPath(context, V(1, 0, 1), V(6, 0, 5), 0.0f));
        ASSERT_TRUE(WaitDone(worker, worker.Push(request)));
        auto* r = static_cast<FindPathCmd*>(request.get());
        ASSERT_EQ(r->success, 1);
        ASSERT_EQ(r->path.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(r->path[i].z, forward[i].z) << i;

        AutoFindingToPos strategy;
        strategy.context = &context;
        std::vector<V> path;
        // Runs on this thread and asks the finder directly, so nothing is pushed or pumped here.
        strategy.FindWay(V(1, 0, 1), V(6, 0, 5), 0.5f, path);
        ASSERT_EQ(path.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(path[i].z, forward[i].z) << i;
    }
}

TEST(ComputeThread, TheAreaNameComesFromTheMapAreaTable)
{
    npcdb::DataFolder();
    EXPECT_EQ(ComputeServer::AreaName(10), "scene10");
    EXPECT_EQ(ComputeServer::AreaName(11), "scene11");
    // An area without a row gives an empty name rather than an error.
    EXPECT_EQ(ComputeServer::AreaName(99), "");
}

TEST(ComputeThread, TheWorkerEndsWithRequestsQueuedAndAPathQueryWaiting)
{
    npcdb::DataFolder();
    // A sanitizer may start a thread of its own with the process's first
    // one: it is running before the count is taken.
    std::thread([] {}).join();
    const int threads = Threads();
    script::VREFT<WallScene> scene(new WallScene());
    script::VREFT<TestFinder> finder(new TestFinder());
    finder->points = {V(0, 0, 0), V(5, 0, 5)};
    AIContext context;
    context.phyMgr = scene.get();
    context.group = finder.get();
    auto gate = std::make_shared<Gate>();
    // Created outside the inner block, so that its result can be read after the worker is gone.
    xref<ComputeThread::Cmd> waiting(ComputeServer::MakeFindPath(context, V(0, 0, 0), V(5, 0, 5), 0.0f));
    // Counted beforehand, so the checks rest on the difference and not on this being the only
    // worker in the process.
    const int named = ThreadsNamed("npcmind-worker");
    {
        // The inner block ends the worker's life at a known point, and the checks after it see the
        // state right after its destructor.
        auto worker = std::make_unique<ComputeThread>();
        EXPECT_EQ(Threads(), threads + 1);
        // The worker names itself as it starts.
        for (int i = 0; i < 5000 && ThreadsNamed("npcmind-worker") == named; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(ThreadsNamed("npcmind-worker"), named + 1);
        ASSERT_GT(worker->Push(waiting), 0);
        // The gate is open, but these stay queued: the worker is held up by the path query pushed
        // before them, which needs a pump that does not come.
        for (int i = 0; i < 5; ++i)
            worker->Push(new GateCmd(gate));
        // The worker waits for the main thread, which does not pump.
        for (int i = 0; i < 5000; ++i)
        {
            uint8_t pending = 0;
            // No request together with pending means that the worker holds the slot, so the query
            // has been started. Leaving the block before that would only test queued requests.
            if (!worker->Fetch(waiting->id, pending) && pending)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_EQ(Threads(), threads) << "the worker was joined";
    EXPECT_EQ(ThreadsNamed("npcmind-worker"), named);
    // Read before the pump below, so the worker's end has to destroy the queued requests without
    // help from the callback queue.
    EXPECT_EQ(gate->destroyed.load(), 5) << "the queued requests were dropped";
    EXPECT_EQ(static_cast<FindPathCmd*>(waiting.get())->success, 0) << "no path";
    // The late callback finds the query given up and asks nothing.
    ixcallbackmgr::getInstance()->pump();
    // The callback was still in the queue when the worker ended and runs only at the pump above,
    // so it must not rely on the worker being alive.
    EXPECT_EQ(finder->calls, 0);
}
} // namespace
