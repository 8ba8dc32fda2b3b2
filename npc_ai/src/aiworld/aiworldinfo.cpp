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

// The vision test in its two halves, so the query can read the hit points
// between them: the distance (inclusive, in three dimensions) and the
// heading strictly within half the field of view of the facing.
[[gnu::always_inline]] inline bool InRange(const D3DXVECTOR3& p, float rangeSq, const D3DXVECTOR3& q)
{
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    return !(dx * dx + dy * dy + dz * dz > rangeSq);
}

// The heading's offset from the facing, from the arc tangent a of the
// direction: brought into [-pi, pi].
[[gnu::always_inline]] inline float HeadingOffset(float a, float facing)
{
    const float h = -a - kPi / 2.0f;
    return Wrap(h - facing);
}

// atan2(y, x) within 2e-6 rad of the exact value (a minimax polynomial on
// the octant), for finite arguments not both zero; a fraction of the
// library's cost.
[[gnu::always_inline]] inline float QuickAtan2(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const float t = steep ? ax / ay : ay / ax;
    const float s = t * t;
    float r =
        t *
        (0.99997726f +
         s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f + s * (0.05265332f + s * -0.01172120f)))));
    if (steep)
        r = kPi / 2.0f - r;
    if (x < 0.0f)
        r = kPi - r;
    return y < 0.0f ? -r : r;
}

// How far the quick heading must lie from an edge of the field (and from
// the wrap at +-pi) to decide without the library's arc tangent: hundreds
// of times the quick one's error and the rounding after it.
constexpr float kQuickMargin = 1e-3f;
// Facings beyond this many radians round too coarsely for the margin.
constexpr float kQuickFacing = 8.0f * kPi;

// One query's field of view: the facing, half the field, and the facing
// brought into [-pi, pi] once for the quick headings (quick: whether they
// may be used at all).
struct Field
{
    Field(float facing, float fieldOfView)
        : facing(facing), half(std::fabs(fieldOfView) / 2.0f), wrapped(Wrap(facing)),
          quick(std::fabs(facing) <= kQuickFacing)
    {
    }
    float facing, half, wrapped;
    bool quick;
};

// The heading strictly within half the field of view of the facing. The
// answer is the library arc tangent's: the quick one decides only where
// both must agree (well inside or well outside, away from the wrap).
[[gnu::always_inline]] inline bool InField(const D3DXVECTOR3& p, const Field& f, const D3DXVECTOR3& q)
{
    const float dx = q.x - p.x, dz = q.z - p.z;
    if (f.quick && std::isfinite(dx) && std::isfinite(dz) && (dx != 0.0f || dz != 0.0f))
    {
        // Within [-5pi/2, 3pi/2]: one turn at most brings it into [-pi, pi].
        float d = -QuickAtan2(dz, dx) - kPi / 2.0f - f.wrapped;
        if (d > kPi)
            d -= kTwoPi;
        else if (d < -kPi)
            d += kTwoPi;
        const float m = std::fabs(d);
        if (std::fabs(m - f.half) > kQuickMargin && kPi - m > kQuickMargin)
            return m < f.half;
    }
    float a = std::atan2(dz, dx);
    if (std::isnan(a))
        a = 0.0f;
    const float delta = HeadingOffset(a, f.facing);
    return -f.half < delta && delta < f.half;
}

[[gnu::always_inline]] inline bool Sees(const D3DXVECTOR3& p, float facing, float range, float fieldOfView,
                                        const D3DXVECTOR3& q)
{
    return InRange(p, range * range, q) && InField(p, Field(facing, fieldOfView), q);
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
    const float rangeSq = range * range;
    const Field field(facing, fieldOfView);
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
            // Every test only reads, so the cheap ones go first: the
            // distance, then the hit points, and the heading (an arc
            // tangent) only for the living in range.
            D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
            if (context->poseMgr)
                context->poseMgr->GetPos(&at);
            if (InRange(position, rangeSq, at) && context->gameData->GetHp() > 0 &&
                InField(position, field, at))
                out.push_back(held);
        }
    }
}
