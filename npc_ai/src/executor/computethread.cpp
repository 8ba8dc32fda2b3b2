// The direction and path worker (computethread.h).
#include "executor/computethread.h"

#include <cmath>
#include <deque>

#include <pthread.h>

#include "aicontext.h"
#include "aimath.h"
#include "aivars/gamedata.h"
#include "iobjposemgr.h"
#include "item.h"
#include "k3vector.h"
#include "mapscenehandles.h"
#include "physscenequery.h"
#include "qfxnativeobjects.h"
#include "system.h"
#include "tbdata.h"
#include "xcallback.h"

namespace
{
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kTwoPi = 6.2831854820251465f;
constexpr float kOneDegree = 0.01745329238474369f;
constexpr int kPhysGroup = 2;

uint32_t Now()
{
    return static_cast<uint32_t>(xcurrentTimeMillis());
}

// Destroys a request on the main thread: its destructor lets go of script
// objects.
class DropRequest : public xcallback
{
public:
    explicit DropRequest(ComputeThread::Cmd* request) : m_request(request) {}
    ~DropRequest() override { delete m_request; }
    void run() override {}

private:
    ComputeThread::Cmd* m_request;
};

void ReleaseScriptObject(Item*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

IPhysSceneQuery* SceneOf(Item* phyMgr)
{
    void* query = nullptr;
    if (phyMgr && phyMgr->QueryInterface2(IID_IPhysSceneQuery, &query) && query)
        return static_cast<IPhysSceneQuery*>(query);
    return nullptr;
}

// Both ends of a horizontal ray, the distance and whether it met something.
bool Blocked(IPhysSceneQuery* scene, const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float& distance)
{
    const PhyRay ray{from, dir};
    return scene->castRay(ray, distance, nullptr, kPhysGroup);
}
} // namespace

// The path query's "FindPath", run on the main thread by the callback
// queue. The request is referenced until the callback goes.
class FindPathCall : public xcallback
{
public:
    explicit FindPathCall(FindPathCmd* request) : m_request(request) {}
    void run() override
    {
        FindPathCmd* r = static_cast<FindPathCmd*>(m_request.get());
        {
            std::lock_guard<std::mutex> lock(r->m_answerLock);
            if (r->m_abandoned)
                return;
        }
        std::vector<D3DXVECTOR3> points;
        const bool found = r->CallFindPath(points);
        {
            std::lock_guard<std::mutex> lock(r->m_answerLock);
            if (r->m_abandoned)
                return;
            r->m_found = found;
            r->m_answer = std::move(points);
            r->m_answered = true;
        }
        r->m_answerCv.notify_all();
    }

private:
    // Keeps the request (and what the worker waits on) alive; never the
    // worker, which may be gone by the time a late callback runs.
    xref<ComputeThread::Cmd> m_request;
};

void ComputeThread::Cmd::release(const char*, int, const char*)
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) > 1)
        return;
    // The worker may be gone by now: only its thread's id is compared.
    const std::thread::id worker = m_worker.load(std::memory_order_acquire);
    if (worker != std::thread::id() && worker == std::this_thread::get_id())
        if (ixcallbackmgr::getInstance())
        {
            (new DropRequest(this))->post();
            return;
        }
    delete this;
}

ComputeThread::ComputeThread()
{
    m_thread = std::thread([this] { WorkerLoop(); });
    m_workerId = m_thread.get_id();
}

ComputeThread::~ComputeThread()
{
    m_stop.store(true, std::memory_order_release);
    {
        // A wait on the main thread's answer ends with "no path".
        std::lock_guard<std::mutex> lock(m_waitLock);
        if (m_waitCv)
        {
            {
                std::lock_guard<std::mutex> order(*m_waitMutex);
            }
            m_waitCv->notify_all();
        }
    }
    Wake();
    if (m_thread.joinable())
        m_thread.join();
    for (Slot& slot : m_slots)
        slot.request = nullptr;
}

ComputeThread& ComputeThread::Instance()
{
    static ComputeThread worker;
    return worker;
}

void ComputeThread::Wake()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_signalled = true;
    }
    m_wakeCv.notify_one();
}

int32_t ComputeThread::Push(Cmd* request)
{
    if (!request)
        return 0;
    // Whoever built the request without holding it leaves it to the queue.
    xref<Cmd> hold(request);
    m_counter = (m_counter + 1) % kIdModulus;
    request->id = m_counter;
    request->m_worker.store(m_workerId, std::memory_order_release);
    // The worker's pass holds each occupied slot for a moment, and a
    // finished request in one may be stale: a pass that skipped a held slot
    // and found no room is made again, a few times, so such a slot is not
    // refused for that moment.
    bool accepted = false;
    for (int pass = 0; pass < kPushPasses && !accepted; ++pass)
    {
        bool skipped = false;
        for (Slot& slot : m_slots)
        {
            if (!slot.tryLock())
            {
                skipped = true;
                continue;
            }
            Cmd* old = slot.request.get();
            if (!old || (old->IsDone() && static_cast<int32_t>(Now() - old->finishTime) > kStaleMs))
            {
                slot.request = request;
                slot.occupied.store(true, std::memory_order_release);
                accepted = true;
            }
            slot.unlock();
            if (accepted)
                break;
        }
        if (!skipped)
            break;
        std::this_thread::yield();
    }
    Wake();
    if (!accepted)
    {
        request->id = -1;
        request->m_worker.store(std::thread::id(), std::memory_order_release);
        return -1;
    }
    return request->id;
}

xref<ComputeThread::Cmd> ComputeThread::Fetch(int32_t id, uint8_t& pending)
{
    for (Slot& slot : m_slots)
    {
        // Only this thread writes a slot's reference, so it is read without
        // the lock; counting every request looked at would contend with the
        // worker for its cache line.
        const Cmd* seen = slot.request.get();
        if (!seen || seen->id != id)
            continue;
        xref<Cmd> found = slot.request;
        if (!slot.tryLock())
        {
            // The worker holds a finished request's slot only to look at it,
            // on a pass another request woke: that moment is waited out, so
            // an answer is taken on the tick it is ready whatever the pass's
            // timing.
            if (!found->IsDone())
            {
                pending = 1;
                return {};
            }
            while (!slot.tryLock())
                std::this_thread::yield();
        }
        if (found->IsDone())
        {
            slot.request = nullptr;
            slot.occupied.store(false, std::memory_order_release);
        }
        slot.unlock();
        return found;
    }
    pending = 0;
    return {};
}

bool ComputeThread::Settled() const
{
    // As in Fetch: only this thread writes a slot's reference.
    for (const Slot& slot : m_slots)
        if (const Cmd* c = slot.request.get(); c && !c->IsDone())
            return false;
    return true;
}

int ComputeThread::WorkerLoop()
{
    // Named for debuggers, thread lists and sanitizer reports.
    pthread_setname_np(pthread_self(), "npcmind-worker");
    while (!Stopping())
    {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wakeCv.wait(lock, [this] { return m_signalled; });
            m_signalled = false;
        }
        // A slot held by the brain's thread (a fetch looking at it) is
        // skipped; nothing would wake the worker for it again, so the pass
        // is repeated.
        bool skipped = false;
        for (Slot& slot : m_slots)
        {
            if (Stopping())
                break;
            if (!slot.occupied.load(std::memory_order_acquire))
                continue;
            if (!slot.tryLock())
            {
                skipped = true;
                continue;
            }
            xref<Cmd> request = slot.request;
            if (!request || request->IsDone())
            {
                slot.unlock();
                continue;
            }
            request->Run(*this);
            request->finishTime = Now();
            request->m_done.store(1, std::memory_order_release);
            slot.unlock();
        }
        if (skipped)
        {
            std::this_thread::yield();
            Wake();
        }
    }
    return 0;
}

float GetAValidDirCmd::Search(IPhysSceneQuery* scene, const D3DXVECTOR3& origin, float yaw, float probeLength,
                              float& angleStep)
{
    const D3DXVECTOR3 o(origin.x, origin.y + 0.5f, origin.z);
    const float base = -yaw - kHalfPi;
    if (angleStep < kOneDegree)
        angleStep = 0.017453292f;
    int n = static_cast<int>(kTwoPi / angleStep);
    if (n < 8)
        n = 8;
    const float delta = kTwoPi / static_cast<float>(n);
    // Without a scene nothing is in the way: the first probe.
    if (!scene)
        return NormalizeAngle(base);
    float bestDistance = 0.0f;
    float best = base;
    for (int i = 0; i < n; ++i)
    {
        int k = (i + 1) / 2;
        if (i % 2 == 0)
            k = -k;
        const float a = base + static_cast<float>(k) * delta;
        float d = probeLength;
        if (!Blocked(scene, o, D3DXVECTOR3(std::cos(a), 0.0f, std::sin(a)), d) || d > probeLength)
            return NormalizeAngle(a);
        if (d > bestDistance)
        {
            bestDistance = d;
            best = a;
        }
    }
    return NormalizeAngle(best);
}

GetAValidDirCmd::~GetAValidDirCmd()
{
    ReleaseScriptObject(phyMgr);
}

void GetAValidDirCmd::Run(ComputeThread&)
{
    result = Search(scene, origin, yaw, probeLength, angleStep);
}

FindPathCmd::~FindPathCmd()
{
    ReleaseScriptObject(finder);
    ReleaseScriptObject(phyMgr);
}

bool FindPathCmd::CallFindPath(std::vector<D3DXVECTOR3>& points)
{
    // The callee sees handles of the process's native-object table, never
    // addresses; they live for this call.
    K3Vector3 from(start.x, start.y, start.z), to(end.x, end.y, end.z);
    float cell = extra;
    mapscene::PointList list;
    qfx::NativeCallHandle hFrom(mapscene::kPointHandleType, &from);
    qfx::NativeCallHandle hTo(mapscene::kPointHandleType, &to);
    qfx::NativeCallHandle hCell(mapscene::kFloatHandleType, &cell);
    qfx::NativeCallHandle hList(mapscene::kPointListHandleType, &list);
    script::ARGS args(static_cast<long>(areaId));
    args.add(static_cast<long>(hFrom.handle()));
    args.add(static_cast<long>(hTo.handle()));
    args.add(static_cast<long>(hCell.handle()));
    args.add(static_cast<long>(hList.handle()));
    args.add(areaName.c_str());
    const script::CFUNRESULT r = finder->fun("FindPath", args);
    if (!r.hasValue() || !r.value() || r.value()->to_long() == 0)
        return false;
    OrientPathFromStart(list, from);
    points.clear();
    for (const K3Vector3& p : list)
        points.emplace_back(p.x, p.y, p.z);
    return true;
}

void FindPathCmd::Run(ComputeThread& worker)
{
    if (!finder || !phyMgr)
        return;
    ixcallbackmgr* callbacks = ixcallbackmgr::getInstance();
    if (!callbacks)
        return;
    {
        std::lock_guard<std::mutex> lock(m_answerLock);
        m_answered = m_abandoned = m_found = false;
        m_answer.clear();
    }
    (new FindPathCall(this))->post();
    if (!worker.WaitForMain(m_answerLock, m_answerCv, [this] { return m_answered; }))
    {
        // Unloading: no path.
        std::lock_guard<std::mutex> lock(m_answerLock);
        m_abandoned = true;
        return;
    }
    if (!m_found)
    {
        success = 0;
        return;
    }
    success = 1;
    SmoothPath(m_answer);
}

void FindPathCmd::SmoothPath(const std::vector<D3DXVECTOR3>& points)
{
    const size_t n = points.size();
    if (!scene || n <= 2)
    {
        path = points;
        return;
    }
    path.assign(1, points[0]);
    size_t i = 0, j = n - 1;
    const float height = npcPos.y + 0.5f;
    while (i != n - 1)
    {
        bool visible = j <= i + 1;
        if (!visible)
        {
            const D3DXVECTOR3 a(points[i].x, height, points[i].z);
            const D3DXVECTOR3 b(points[j].x, height, points[j].z);
            const D3DXVECTOR3 v = b - a;
            const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            float d = length;
            visible = length < 0.001f || !Blocked(scene, a, v / length, d);
        }
        if (visible)
        {
            path.push_back(points[j]);
            i = j;
            j = n - 1;
        }
        else
            --j;
    }
}

namespace ComputeServer
{
GetAValidDirCmd* MakeValidDir(AIContext& context, float probeLength)
{
    auto* request = new GetAValidDirCmd();
    request->probeLength = probeLength;
    if ((request->phyMgr = context.phyMgr))
    {
        request->phyMgr->AddRef();
        request->scene = SceneOf(request->phyMgr);
    }
    if (context.poseMgr)
    {
        context.poseMgr->GetPos(&request->origin);
        D3DXVECTOR3 ypr(0, 0, 0);
        request->yaw = context.poseMgr->GetYPR(&ypr)->y;
    }
    return request;
}

FindPathCmd* MakeFindPath(AIContext& context, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float extra)
{
    auto* request = new FindPathCmd();
    if ((request->phyMgr = context.phyMgr))
    {
        request->phyMgr->AddRef();
        request->scene = SceneOf(request->phyMgr);
    }
    if ((request->finder = context.group))
        request->finder->AddRef();
    request->start = start;
    request->end = end;
    request->extra = extra;
    request->areaId = context.gameData ? context.gameData->GetArea() : 0;
    if (context.poseMgr)
        context.poseMgr->GetPos(&request->npcPos);
    request->areaName = AreaName(request->areaId);
    return request;
}

std::string AreaName(int32_t area)
{
    TBDATA::CDBRow row("k_g_clinet.mdb", "mapareadef", 3, &area, 0, -1, -1);
    const char* name = row.IsValid() ? row.GetString(2) : nullptr;
    return name ? name : "";
}

int32_t GetAValidDir(AIContext& context, float probeLength)
{
    return ComputeThread::Instance().Push(MakeValidDir(context, probeLength));
}

int32_t FindPath(AIContext& context, const D3DXVECTOR3& start, const D3DXVECTOR3& end, float extra)
{
    return ComputeThread::Instance().Push(MakeFindPath(context, start, end, extra));
}

xref<ComputeThread::Cmd> GetResult(int32_t id, uint8_t& pending)
{
    ComputeThread& worker = ComputeThread::Instance();
    xref<ComputeThread::Cmd> request = worker.Fetch(id, pending);
    // Finished just after the fetch looked: take it out of its slot now, or
    // the caller, seeing it done, never asks again and the slot stays taken
    // until the request is stale.
    if (request && request->IsDone())
    {
        uint8_t again = 0;
        worker.Fetch(id, again);
    }
    return request;
}
} // namespace ComputeServer
