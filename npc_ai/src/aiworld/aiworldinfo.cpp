// The world registry: registration, the lookups and the vision test.
#include "aiworld/aiworldinfo.h"

#include <cmath>

#include "aiproxy/aiproxy.h"
#include "d3dx9math.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "winprocess.h"

namespace
{
AIWorldInfo* g_current = nullptr;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

int32_t UidOf(CAIProxy* proxy)
{
    BTreeRunData* context = proxy->GetContext();
    return context && context->gameData ? context->gameData->GetUid() : 0;
}

int32_t TypeOf(CAIProxy* proxy)
{
    BTreeRunData* context = proxy->GetContext();
    return context && context->gameData ? context->gameData->GetType() : 0;
}

// The angle brought into [-pi, pi]: whole turns off, then one more at most.
float Wrap(float a)
{
    float r = a - kTwoPi * std::trunc(a / kTwoPi);
    if (r > kPi)
        r -= kTwoPi;
    else if (r < -kPi)
        r += kTwoPi;
    return r;
}

// The vision test, inlined into the query's loop.
[[gnu::always_inline]] inline bool Sees(const D3DXVECTOR3& p, float facing, float range, float fieldOfView,
                                        const D3DXVECTOR3& q)
{
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    if (dx * dx + dy * dy + dz * dz > range * range)
        return false;
    float a = std::atan2(dz, dx);
    if (std::isnan(a))
        a = 0.0f;
    const float h = -a - kPi / 2.0f;
    const float delta = Wrap(h - facing);
    const float half = std::fabs(fieldOfView) / 2.0f;
    return -half < delta && delta < half;
}
} // namespace

AIWorldInfo::AIWorldInfo()
{
    g_current = this;
}

AIWorldInfo::~AIWorldInfo()
{
    if (g_current == this)
        g_current = nullptr;
}

AIWorldInfo* AIWorldInfo::GetInstance()
{
    return g_current;
}

void AIWorldInfo::AddObj(CAIProxy* proxy)
{
    if (!proxy)
        return;
    IObjPtrT<CAIProxy> ref(proxy);
    ref = static_cast<IBeRefObject*>(proxy);
    const int32_t id = UidOf(proxy);
    bool replaced = false;
    for (IObjPtrT<CAIProxy>& held : objs)
        if (CAIProxy* other = held.Get(); other && UidOf(other) == id)
        {
            held = ref;
            replaced = true;
            break;
        }
    if (!replaced)
        objs.push_back(ref);

    std::vector<IObjPtrT<CAIProxy>> kept;
    kept.reserve(objs.size());
    m_contexts.clear();
    typeIndex.clear();
    for (const IObjPtrT<CAIProxy>& held : objs)
        if (CAIProxy* live = held.Get())
        {
            typeIndex[TypeOf(live)].push_back(static_cast<int32_t>(kept.size()));
            kept.push_back(held);
            m_contexts.push_back(live->GetContext());
        }
    objs = std::move(kept);
}

int32_t AIWorldInfo::GetObjs(std::vector<CAIProxy*>& out, int32_t type, int32_t area, bool clearFirst)
{
    if (clearFirst)
        out.clear();
    for (const IObjPtrT<CAIProxy>& held : objs)
    {
        CAIProxy* proxy = held.Get();
        if (!proxy)
            continue;
        BTreeRunData* context = proxy->GetContext();
        GameData* data = context ? context->gameData : nullptr;
        if (!data)
            continue;
        if (type != kAnyType && data->GetType() != type)
            continue;
        if (area >= 0 && data->GetArea() != area)
            continue;
        out.push_back(proxy);
    }
    return static_cast<int32_t>(objs.size());
}

CAIProxy* AIWorldInfo::FindObjById(int32_t id)
{
    for (const IObjPtrT<CAIProxy>& held : objs)
        if (CAIProxy* proxy = held.Get(); proxy && proxy->GetNpcUid() == id)
            return proxy;
    return nullptr;
}

bool AIWorldInfo::InVision(const D3DXVECTOR3& p, float facing, float range, float fieldOfView,
                           const D3DXVECTOR3& q)
{
    return Sees(p, facing, range, fieldOfView, q);
}

void AIWorldInfo::GetInvisionObj(const D3DXVECTOR3& position, float facing, float range, float fieldOfView,
                                 std::vector<IObjPtrT<CAIProxy>>& out, const std::vector<int32_t>& types)
{
    out.clear();
    for (int32_t type : types)
    {
        const auto found = typeIndex.find(type);
        if (found == typeIndex.end())
            continue;
        for (int32_t k : found->second)
        {
            if (k < 0 || static_cast<size_t>(k) >= objs.size())
            {
                // The index is rebuilt with the list: a stray position means
                // the registry itself is broken, and nothing it answers holds.
                Log("程序错误 AIWorldInfo::GetInvisionObj");
                ExitProcess(platform_win::kFatalExitCode);
                return;
            }
            const IObjPtrT<CAIProxy>& held = objs[static_cast<size_t>(k)];
            // The registry's own references: linked means alive.
            CAIProxy* proxy = held.GetObj() ? held.GetPointer() : nullptr;
            if (!proxy)
                continue;
            BTreeRunData* context =
                static_cast<size_t>(k) < m_contexts.size() ? m_contexts[size_t(k)] : proxy->GetContext();
            if (!context || !context->gameData)
                continue;
            // Every test only reads: the sight before the hit points spares
            // reading the game data of the many that are out of range.
            D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
            if (context->poseMgr)
                context->poseMgr->GetPos(&at);
            if (Sees(position, facing, range, fieldOfView, at) && context->gameData->GetHp() > 0)
                out.push_back(held);
        }
    }
}
