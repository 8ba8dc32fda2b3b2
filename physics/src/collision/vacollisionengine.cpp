// The group rules of the collision system's engine (vacollisionengine.h).
#include "vacollisionengine.h"

#include <cmath>

#include "ixprobe.h"
#include "movcontrol/movcontrol.h"
#include "movestate.h"
#include "posemath.h"

// Adds rules for two groups to the base engine. Pairs within kProximityGroup are tested by the
// distance of their centres instead of their boxes, and their contacts must last for a delay
// before they push. testPair() records such contacts; resolveContacts() then runs traceResolve(),
// which zeroes the depth of those still waiting so that the base resolver passes over them.
// trcList carries the timers from one resolution to the next. Pairs within kMovementGroup share a
// push by how far each has moved instead of by mass.
float CVaCollisionEngine::trcResolveRate = 1.0f;
float CVaCollisionEngine::trcResolveDelay = 3.0f;

namespace
{
float yAxisLength(const MoveState* s)
{
    return std::sqrt(s->pose._21 * s->pose._21 + s->pose._22 * s->pose._22 + s->pose._23 * s->pose._23);
}

float lengthSq(const D3DXVECTOR3& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
} // namespace

float CVaCollisionEngine::proximityReach(const MovControl* a, const MovControl* b)
{
    return 0.8f * a->moveState->radius * (yAxisLength(a->moveState) + yAxisLength(b->moveState));
}

void CVaCollisionEngine::testPair(MovControl* const* bodies, uint32_t i, uint32_t j, BodyBoxCache& cache)
{
    if (buffer.freeCount() == 0)
        return;
    MovControl* a = bodies[i];
    MovControl* b = bodies[j];
    if (a->collisionGroup == kProximityGroup && b->collisionGroup == kProximityGroup)
    {
        if (!a->moveState || !b->moveState)
            return;
        // The record is filled in place but counted only when the depth is worth keeping;
        // otherwise the next test overwrites it.
        SBodyContact& c = buffer.next();
        c.bodyA = a;
        c.bodyB = b;
        proximityTest(c);
        if (c.depth >= 1e-5f)
            buffer.commit();
        return;
    }
    CCollisionEngine::testPair(bodies, i, j, cache);
}

void CVaCollisionEngine::proximityTest(SBodyContact& c) const
{
    // Points from bodyB to bodyA, the direction the resolver expects of a normal. Without vertical
    // resolution the height difference is ignored altogether.
    D3DXVECTOR3 n = TranslationOf(c.bodyA->moveState->pose) - TranslationOf(c.bodyB->moveState->pose);
    if (!vertResolve)
        n.y = 0;
    const float dist2 = lengthSq(n);
    const float reach = proximityReach(c.bodyA, c.bodyB);
    if (reach * reach > dist2)
    {
        const float dist = std::sqrt(dist2);
        // With a reach of 0.8 and centres 0.5 apart the depth is 0.3 at a rate of 1. Lower rates
        // push out only part of it.
        c.depth = (reach - dist) * trcResolveRate;
        // Centres that coincide give no direction, so x is used instead of dividing by zero.
        c.normal = dist > 1e-5f ? n / dist : D3DXVECTOR3(1, 0, 0);
    }
    else
    {
        c.depth = 0;
        c.normal = D3DXVECTOR3(1, 0, 0);
    }
}

void CVaCollisionEngine::resolveContacts(float dt)
{
    // Without any contact pending pairs neither age nor go.
    if (buffer.size() == 0)
        return;
    // Must precede the base resolver, which picks its contacts by the depths changed here.
    traceResolve(dt);
    CCollisionEngine::resolveContacts(dt);
}

CVaCollisionEngine::STrcEntry CVaCollisionEngine::makeEntry(MovControl* a, MovControl* b, float timer)
{
    STrcEntry e;
    e.bodyA = a;
    e.bodyA = a ? &a->weakTarget : nullptr;
    e.bodyB = b;
    e.bodyB = b ? &b->weakTarget : nullptr;
    e.timer = timer;
    return e;
}

void CVaCollisionEngine::traceResolve(float dt)
{
    // Built afresh from the current contacts, so a pair that no longer touches is left out and
    // starts a full delay when it meets again.
    std::vector<STrcEntry> next;
    for (uint32_t k = 0; k < buffer.size(); ++k)
    {
        SBodyContact& c = buffer[k];
        if (c.bodyA->collisionGroup != kProximityGroup || c.bodyB->collisionGroup != kProximityGroup)
            continue;
        const STrcEntry* e = nullptr;
        for (const STrcEntry& t : trcList)
        {
            // An entry whose body is gone matches nothing (and is dropped).
            MovControl* ta = t.bodyA.Get();
            MovControl* tb = t.bodyB.Get();
            if (!ta || !tb)
                continue;
            if ((ta == c.bodyA && tb == c.bodyB) || (ta == c.bodyB && tb == c.bodyA))
            {
                e = &t;
                break;
            }
        }
        // The wait is over: the depth stays and the base resolver pushes the pair. The entry is
        // not carried over, so if the pair is found again it begins a new wait.
        if (e && e->timer <= dt)
        {
            ixprobe::getInstance()->trace("【Phys】TRC(%p, %p, %f)\n", static_cast<void*>(e->bodyA.Get()),
                                          static_cast<void*>(e->bodyB.Get()), static_cast<double>(c.depth));
            continue;
        }
        if (e)
            next.push_back(makeEntry(e->bodyA.Get(), e->bodyB.Get(), e->timer - dt));
        else
            next.push_back(makeEntry(c.bodyA, c.bodyB, trcResolveDelay));
        // A depth of 0 keeps the resolver from choosing this contact, but it stays in buffer.
        c.depth = 0;
    }
    // Swapped only now because e points into trcList during the loop.
    trcList.swap(next);
}

float CVaCollisionEngine::pendingTimer(const MovControl* a, const MovControl* b) const
{
    for (const STrcEntry& t : trcList)
    {
        const MovControl* ta = t.bodyA.Get();
        const MovControl* tb = t.bodyB.Get();
        if (ta && tb && ((ta == a && tb == b) || (ta == b && tb == a)))
            return t.timer;
    }
    // Timers carried over stay above 0, since traceResolve() drops those that run out.
    return -1.0f;
}

bool CVaCollisionEngine::splitCorrection(const SBodyContact& c, D3DXVECTOR3& dA, D3DXVECTOR3& dB)
{
    if (c.bodyA->collisionGroup != kMovementGroup || c.bodyB->collisionGroup != kMovementGroup ||
        !c.bodyA->moveState || !c.bodyB->moveState)
        return CCollisionEngine::splitCorrection(c, dA, dB);
    // The current position: a push earlier in the pass counts as movement.
    const float mA = lengthSq(TranslationOf(c.bodyA->moveState->pose) - c.bodyA->stepStart);
    const float mB = lengthSq(TranslationOf(c.bodyB->moveState->pose) - c.bodyB->stepStart);
    // Shares follow the squared distances since stepStart: moves of 0.3 and 0.1 give 0.09 and
    // 0.01, so A takes 90% of the push. When neither has really moved, dividing by 1 keeps both
    // shares near zero.
    float t = mA + mB;
    if (t < 1e-5f)
        t = 1;
    dA = c.normal * (c.depth * mA / t);
    dB = -c.normal * (c.depth * mB / t);
    return true;
}
