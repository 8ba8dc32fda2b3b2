#pragma once
// The direction and path worker: one background thread that answers the
// two costly questions of an NPC's movement (which way it can turn without
// an obstacle close ahead; along which points it reaches a goal) so that
// the thread updating the brains never waits for them.
//
// The brain's thread hands in a request (Push) and polls it once per tick
// (Fetch) through 16 fixed slots. Each slot has a lock word taken by one
// atomic exchange and never waited for: a held slot is skipped by the
// submitter and the worker, and reported as pending by a fetch. Only the
// brain's thread writes a slot's reference (under its lock); the worker
// reads it under the lock.
//
// The worker never runs script and never counts a script object's
// references: the path query's "FindPath" is handed to the main thread
// through the runtime's callback queue and the worker waits for its answer;
// the last reference of a request that goes on the worker hands the
// request to the callback queue, which destroys it on the main thread. Ray
// casts run on the worker through the physics manager's scene query, which
// holds the world's reader lock.
//
// At unload the worker is stopped: stop flag, wake, join. Requests still
// queued are dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "d3dx9math.h"
#include "xobject.h"

struct BTreeRunData;
using AIContext = BTreeRunData;
class IPhysSceneQuery;
class Item;

class ComputeThread
{
public:
    static constexpr int kSlots = 16;
    // Ids run 1, 2, ... 268435454, 0, 1, ...
    static constexpr int32_t kIdModulus = 268435455;
    // A finished request nobody fetched may be replaced after this long.
    static constexpr int32_t kStaleMs = 2000;
    // Passes over the slots a submission makes while some slot is held.
    static constexpr int kPushPasses = 4;

    // A request. Counted by atomic operations; the release that takes the
    // count to 0 destroys it, on the main thread.
    class Cmd
    {
    public:
        Cmd() = default;
        Cmd(const Cmd&) = delete;
        Cmd& operator=(const Cmd&) = delete;
        virtual ~Cmd() = default;
        // The request's work, on the worker thread.
        virtual void Run(ComputeThread& worker) = 0;

        void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
        void release(const char* file, int line, const char* text);
        bool IsDone() const { return m_done.load(std::memory_order_acquire) != 0; }

        int32_t id = 0;
        // The runtime clock's low 32 bits when the worker finished it.
        uint32_t finishTime = 0;

    private:
        friend class ComputeThread;
        std::atomic<uint8_t> m_done{0};
        std::atomic<int32_t> m_refs{0};
        // The thread of the worker it was queued for; none while not queued.
        std::atomic<std::thread::id> m_worker{};
    };

    ComputeThread();
    ~ComputeThread();
    ComputeThread(const ComputeThread&) = delete;
    ComputeThread& operator=(const ComputeThread&) = delete;

    // The brain's thread. The request's id, -1 when every slot is busy (the
    // request is then destroyed unless the caller holds it), 0 for null.
    int32_t Push(Cmd* request);
    // The brain's thread. The request of that id; empty with pending false
    // when it is gone, empty with pending true while the worker runs it. The
    // first fetch of a finished request takes it out of its slot.
    xref<Cmd> Fetch(int32_t id, uint8_t& pending);

    // The brain's thread. True when no slot holds a request still being
    // worked on; a headless run waits for it after each tick, so that every
    // run sees its answers on the same tick.
    bool Settled() const;

    // The process's worker, made when the plug-in is loaded.
    static ComputeThread& Instance();

    // True once the worker is asked to end.
    bool Stopping() const { return m_stop.load(std::memory_order_acquire); }
    // On the worker: waits on cv (with mutex, which guards what done()
    // reads) until done() or the stop request; whether done() came true.
    // The stop request wakes the wait.
    template <class Done> bool WaitForMain(std::mutex& mutex, std::condition_variable& cv, Done done)
    {
        {
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_waitMutex = &mutex;
            m_waitCv = &cv;
        }
        bool ok = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return done() || Stopping(); });
            ok = done();
        }
        std::lock_guard<std::mutex> lock(m_waitLock);
        m_waitMutex = nullptr;
        m_waitCv = nullptr;
        return ok;
    }
    bool OnWorker() const { return std::this_thread::get_id() == m_workerId; }

    // The last id handed out (tests start it near the wrap).
    void SetCounter(int32_t value) { m_counter = value; }

private:
    // One cache line each: the worker and the brain's thread touch
    // neighbouring slots at once.
    struct alignas(64) Slot
    {
        std::atomic<uint32_t> lock{0};
        xref<Cmd> request;
        // Whether request is set, for the worker's pass to pass by empty
        // slots without holding them (a submitter would skip them then).
        std::atomic<bool> occupied{false};
        bool tryLock() { return lock.exchange(1, std::memory_order_acquire) == 0; }
        void unlock() { lock.store(0, std::memory_order_release); }
    };

    int WorkerLoop();
    void Wake();

    Slot m_slots[kSlots];
    int32_t m_counter = 0;
    std::atomic<bool> m_stop{false};
    // The automatically resetting wake-up event.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_signalled = false;
    // The wait of WaitForMain, for the stop request to wake.
    std::mutex m_waitLock;
    std::mutex* m_waitMutex = nullptr;
    std::condition_variable* m_waitCv = nullptr;
    std::thread::id m_workerId;
    std::thread m_thread;
};

// The direction search: the ground angle in [-pi, pi] of the first of ten
// probes (ahead, +36 degrees, -36, ... behind) that meets nothing within
// the probe length, else of the one whose obstacle lies farthest.
class GetAValidDirCmd : public ComputeThread::Cmd
{
public:
    GetAValidDirCmd() = default;
    ~GetAValidDirCmd() override;
    void Run(ComputeThread& worker) override;
    // The search itself, on any thread (the benchmark's inline peer).
    static float Search(IPhysSceneQuery* scene, const D3DXVECTOR3& origin, float yaw, float probeLength,
                        float& angleStep);

    float result = 0.0f;
    float angleStep = 0.62831855f;
    float probeLength = 0.0f;
    D3DXVECTOR3 origin{0, 0, 0};
    float yaw = 0.0f;
    // The "Physics" object, referenced; its scene query for the rays.
    Item* phyMgr = nullptr;
    IPhysSceneQuery* scene = nullptr;
};

// The path query: the group item's "FindPath" (run on the main thread),
// then the points thinned by line of sight.
class FindPathCmd : public ComputeThread::Cmd
{
public:
    FindPathCmd() = default;
    ~FindPathCmd() override;
    void Run(ComputeThread& worker) override;
    // Keeps the first point and then, again and again, the farthest later
    // point the last kept one sees, on rays half a unit above the NPC.
    void SmoothPath(const std::vector<D3DXVECTOR3>& points);
    // The group item's "FindPath" into points, on the main thread; whether
    // it found a path.
    bool CallFindPath(std::vector<D3DXVECTOR3>& points);

    D3DXVECTOR3 start{0, 0, 0};
    D3DXVECTOR3 end{0, 0, 0};
    float extra = 1.0f;
    std::vector<D3DXVECTOR3> path;
    std::string areaName;
    uint8_t success = 0;
    Item* finder = nullptr; // the group item answering "FindPath", referenced
    Item* phyMgr = nullptr; // referenced
    IPhysSceneQuery* scene = nullptr;
    int32_t areaId = 0;
    D3DXVECTOR3 npcPos{0, 0, 0};

private:
    friend class FindPathCall;
    // The main thread's answer, or the worker's giving up at unload, under
    // m_answerLock.
    std::mutex m_answerLock;
    std::condition_variable m_answerCv;
    bool m_answered = false;
    bool m_abandoned = false;
    bool m_found = false;
    std::vector<D3DXVECTOR3> m_answer;
};

namespace ComputeServer
{
// Column 2 of the "mapareadef" row of k_g_clinet.mdb whose column 3 is the
// area; empty without one.
std::string AreaName(int32_t area);
// The requests as the operations below build them (with the script
// objects referenced), not yet submitted.
GetAValidDirCmd* MakeValidDir(AIContext& context, float probeLength);
FindPathCmd* MakeFindPath(AIContext& context, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float extra);

// Submit to the process's worker: the request id, -1 when refused.
int32_t GetAValidDir(AIContext& context, float probeLength);
int32_t FindPath(AIContext& context, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float extra);
// The request of that id (ComputeThread::Fetch); callers clear pending
// before every call.
xref<ComputeThread::Cmd> GetResult(int32_t id, uint8_t& pending);
} // namespace ComputeServer
