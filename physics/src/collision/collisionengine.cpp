// The body collision engine (collisionengine.h).
#include "collisionengine.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "body/testbody.h"
#include "ixprobe.h"
#include "movcontrol/bodyregistry.h"
#include "movcontrol/movcontrol.h"
#include "movestate.h"
#include "phyworld/inspectdraw.h"
#include "phyworld/worldlock.h"
#include "physbody.h"
#include "posemath.h"
#include "system.h"
#include "wintime.h"

namespace
{
// Moves the bodies of one frame and separates those whose boxes overlap. step() collects and
// advances the movers, then hands the live ones to runCollisionPass(), which keeps the collidable
// ones in active and alternates detection and resolution. The two halves talk only through buffer:
// a detection clears and refills it, and resolution changes the depths in it while moving the
// poses. Each detection therefore resets the box cache, since the frames it was made from may have
// moved. Callbacks to the listener come last, after the world lock is released, from a separate
// list of pairs.
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A box of the body frame placed in the world.
SBox worldBox(const SBox& local, const D3DXMATRIX& frame)
{
    SBox out;
    // Row-vector order: the box's own transform applies first, then the body's frame.
    D3DXMatrixMultiply(&out.transform, &local.transform, &frame);
    out.halfSize = local.halfSize;
    // testBoxPair() takes its projections straight from the axes, so they must be unit length
    // before the box is handed on.
    out.normalize();
    return out;
}

SBox coarseWorldBox(MovControl* body, const D3DXMATRIX& frame)
{
    SBox local;
    local.transform = body->coarseBox;
    local.halfSize = body->coarseHalfSize;
    return worldBox(local, frame);
}

void drawBox(InspectKit* draw, const SBox& box, uint32_t argb,
             std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& sides)
{
    box.getSides(sides);
    for (const auto& side : sides)
        draw->DrawLine(side.first, side.second, argb);
}
} // namespace

// ---- Box cache -------------------------------------------------------------

void BodyBoxCache::reset(MovControl* const* bodies, uint32_t count)
{
    m_bodies = bodies;
    m_coarse.resize(count);
    m_frames.resize(count);
    m_first.assign(count, 0);
    m_count.assign(count, 0);
    m_built.assign(count, 0);
    // Only the frames, coarse boxes and box counts are made here for every body; the fine boxes
    // wait for build(), so bodies rejected by the coarse test never pay for them.
    m_local.resize(count);
    m_fine.clear();
    m_reach.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        m_local[i] = static_cast<uint32_t>(bodies[i]->cbvInUse.size());
        bodies[i]->GetBodyFrame(&m_frames[i]);
        m_coarse[i] = coarseWorldBox(bodies[i], m_frames[i]);
    }
}

void BodyBoxCache::build(uint32_t i)
{
    if (m_built[i])
        return;
    m_built[i] = 1;
    MovControl* body = m_bodies[i];
    // An offset rather than a pointer, because m_fine may reallocate when a later body is
    // appended. m_reach grows in step with m_fine, so the same offset serves both.
    m_first[i] = static_cast<uint32_t>(m_fine.size());
    m_count[i] = static_cast<uint32_t>(body->cbvInUse.size());
    for (const SBox* local : body->cbvInUse)
    {
        m_fine.push_back(worldBox(*local, m_frames[i]));
        const D3DXVECTOR3& h = m_fine.back().halfSize;
        m_reach.push_back(std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z));
    }
}

// ---- Engine ----------------------------------------------------------------

CCollisionEngine::CCollisionEngine()
{
    // All bits set: every pair of groups collides until setCollisionFlag() switches it off.
    std::fill(std::begin(collisionFlags), std::end(collisionFlags), ~uint64_t(0));
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    // With no usable frequency the factor is 0, so every step gets a dt of 0 instead of a division
    // by zero.
    reciprocalFrequency = frequency.QuadPart ? 1.0 / static_cast<double>(frequency.QuadPart) : 0.0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    lastCount = now.QuadPart;
}

CCollisionEngine::~CCollisionEngine() = default;

// Looks the body up by pointer among the registered ones, so the answer can change after any call
// that may delete bodies. Callers ask again before each use instead of keeping an earlier result,
// and must hold a reference to the controller, as its members are read here.
bool CCollisionEngine::IsLive(MovControl* body)
{
    if (!body || !body->moveState || !body->body || body->isDestroyed())
        return false;
    const auto& registered = TheBodyRegistry().Bodies();
    return std::find(registered.begin(), registered.end(), body->body) != registered.end();
}

void CCollisionEngine::step()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const float dt = static_cast<float>(static_cast<double>(now.QuadPart - lastCount) * reciprocalFrequency);
    // Updated before the early return below, so frames without bodies do not pile up into one
    // large dt later.
    lastCount = now.QuadPart;

    std::vector<MovControl*> bodies;
    TheBodyRegistry().CollectMovers(bodies);
    if (bodies.empty())
        return;
    // Held for the step: a body deleted meanwhile is recognised, not freed.
    std::vector<script::VREFT<MovControl>> held(bodies.begin(), bodies.end());
    // Taken before anything advances and indexed like bodies, not like live, whose indices shift
    // when a body drops out. OnMove() later gets the values of the same index.
    std::vector<D3DXVECTOR3> startPositions(bodies.size());
    std::vector<ContactFlags> startFlags(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        if (MoveState* s = bodies[i]->moveState)
            startPositions[i] = TranslationOf(s->pose);
        startFlags[i] = bodies[i]->contactFlags;
    }
    std::vector<MovControl*> live;
    {
        // Scene queries on a worker see the world before or after this.
        WorldLock::Exclusive lock;
        for (MovControl* body : bodies)
            if (IsLive(body))
                body->AdvSim(dt);
    }
    // Only live ones enter the pass.
    live.reserve(bodies.size());
    // Asked again after all have advanced, because one body's AdvSim() may have ended another that
    // had already passed the check.
    for (MovControl* body : bodies)
        if (IsLive(body))
            live.push_back(body);
    runCollisionPass(live.data(), static_cast<uint32_t>(live.size()), dt);
    for (size_t i = 0; i < bodies.size(); ++i)
        if (IsLive(bodies[i]))
            bodies[i]->OnMove(startPositions[i], startFlags[i]);
    if (debugRendering)
    {
        // Rebuilt, since OnMove() may have ended bodies that took part in the pass.
        live.clear();
        for (MovControl* body : bodies)
            if (IsLive(body))
                live.push_back(body);
        drawDebug(live.data(), static_cast<uint32_t>(live.size()));
    }
}

void CCollisionEngine::runCollisionPass(MovControl* const* bodies, uint32_t count, float dt)
{
    active.clear();
    bool anySensor = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        MovControl* b = bodies[i];
        if (b->sensorOnly)
            anySensor = true;
        // Sensors enter the list too: detectContacts() skips them and detectSensorContacts() needs
        // them. Bodies without fine boxes stay out.
        if (b->collisionOn && !b->cbvInUse.empty())
            active.push_back(b);
    }
    if (active.empty())
        return;
    // A local list: the listener may start another pass.
    std::vector<std::pair<MovControl*, MovControl*>> reported;
    const bool listening = getContactListener() != nullptr;
    uint32_t detections = 0;
    // Kept behind a pointer so that it can be released before the listener is called, while the
    // detection rounds all run under one lock.
    std::unique_ptr<WorldLock::Exclusive> lock = std::make_unique<WorldLock::Exclusive>();
    // Pushing one pair apart may press a body into another, so detection repeats until a round
    // finds nothing or kMaxDetections is reached. Two overlapping bodies that separate at once
    // take two rounds: one that finds the contact and one that finds none. Overlap left after the
    // last round waits for the next step.
    while (detections < kMaxDetections)
    {
        detectContacts(active.data(), static_cast<uint32_t>(active.size()));
        ++detections;
        const uint32_t found = buffer.size();
        // Copied before resolution and the next round's clear, so pairs that are pushed apart in
        // this pass are still reported.
        if (listening)
            for (uint32_t k = 0; k < found; ++k)
                reported.emplace_back(buffer[k].bodyA, buffer[k].bodyB);
        resolveContacts(dt);
        if (found == 0)
            break;
        // The frame's time counts once: later rounds pass 0, so timers kept by an override of
        // resolveContacts() do not age again.
        dt = 0;
    }
    lock.reset();
    if (detections > 1)
        System::Print("【Phys】CD(%u)\n", detections);
    if (!listening)
        return;
    if (anySensor)
    {
        // Runs once, on the resolved positions, and overwrites buffer; sensor contacts are never
        // resolved.
        detectSensorContacts(active.data(), static_cast<uint32_t>(active.size()));
        for (uint32_t k = 0; k < buffer.size(); ++k)
            reported.emplace_back(buffer[k].bodyA, buffer[k].bodyB);
    }
    report(reported);
}

void CCollisionEngine::report(std::vector<std::pair<MovControl*, MovControl*>>& list)
{
    // testBoxPair() may store a pair in either order and several rounds may find it again.
    // Ordering each pair by address makes (B, A) and (A, B) equal, and sorting brings equals
    // together, which std::unique needs, so the listener hears of a pair once per pass.
    for (auto& p : list)
        if (p.second < p.first)
            std::swap(p.first, p.second);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    // Keeps every listed controller valid for IsLive() even when an earlier callback deletes its
    // body.
    std::vector<script::VREFT<MovControl>> held;
    held.reserve(list.size() * 2);
    for (const auto& p : list)
    {
        held.emplace_back(p.first);
        held.emplace_back(p.second);
    }
    for (const auto& p : list)
    {
        // Fetched for each pair, because the callback may clear or replace the listener or delete
        // its item.
        IPhysNotifyContact* listener = getContactListener();
        if (!listener)
            return;
        // An earlier call may have deleted either body.
        if (!IsLive(p.first) || !IsLive(p.second))
            continue;
        Item* a = p.first->getParent();
        Item* b = p.second->getParent();
        // The references keep both items and the listener's own item alive until the call returns,
        // whatever it deletes.
        script::VREFT<Item> keepA(a), keepB(b);
        script::VREFT<Item> keepListener(contactItem);
        listener->onContactObjAndObj(a, b);
    }
}

void CCollisionEngine::detectContacts(MovControl* const* bodies, uint32_t count)
{
    detect(bodies, count, false);
}

void CCollisionEngine::detectSensorContacts(MovControl* const* bodies, uint32_t count)
{
    detect(bodies, count, true);
}

void CCollisionEngine::detect(MovControl* const* bodies, uint32_t count, bool sensorPairs)
{
    buffer.clear();
    if (count < 2)
        return;
    cache.reset(bodies, count);
    for (uint32_t i = 0; i + 1 < count; ++i)
    {
        MovControl* a = bodies[i];
        if (!sensorPairs && a->sensorOnly)
            continue;
        for (uint32_t j = i + 1; j < count; ++j)
        {
            // A full buffer ends the whole scan, since next() has no record left to give; the
            // remaining pairs go untested in this round.
            if (buffer.freeCount() == 0)
                return;
            MovControl* b = bodies[j];
            // Sensor pairs need exactly one sensor, ordinary pairs need none, so two sensors never
            // meet.
            if (sensorPairs ? (a->sensorOnly == b->sensorOnly) : (b->sensorOnly != 0))
                continue;
            if (!collides(a->collisionGroup, b->collisionGroup))
                continue;
            // The coarse test only pays when it can save several fine tests; with one fine box on
            // each side the fine test is run directly. The null buffer makes it a plain yes or no
            // without a contact.
            if (!(cache.localCount(i) == 1 && cache.localCount(j) == 1) &&
                !testBoxPair(cache.coarse(i), cache.coarse(j), nullptr, a, b))
                continue;
            testPair(bodies, i, j, cache);
        }
    }
}

void CCollisionEngine::testPair(MovControl* const* bodies, uint32_t i, uint32_t j, BodyBoxCache& boxes)
{
    MovControl* a = bodies[i];
    MovControl* b = bodies[j];
    if (a->cbvInUse.empty() || b->cbvInUse.empty())
        return;
    // Both built before either is looked at: building moves the storage.
    boxes.build(i);
    boxes.build(j);
    const SBox* fa = boxes.fine(i);
    const SBox* fb = boxes.fine(j);
    const uint32_t na = boxes.fineCount(i);
    const uint32_t nb = boxes.fineCount(j);
    const float* reachA = boxes.fineReach(i);
    const float* reachB = boxes.fineReach(j);
    // Marks where this pair's contact will sit. At most one is kept from here on, so the size is
    // start, start + 1 or, just after a second hit, start + 2.
    const uint32_t start = buffer.size();
    for (uint32_t x = 0; x < na; ++x)
        for (uint32_t y = 0; y < nb; ++y)
        {
            // Boxes whose bounding spheres are apart cannot meet.
            const float dx = fa[x].transform._41 - fb[y].transform._41;
            const float dy = fa[x].transform._42 - fb[y].transform._42;
            const float dz = fa[x].transform._43 - fb[y].transform._43;
            const float reach = reachA[x] + reachB[y];
            if (dx * dx + dy * dy + dz * dz > reach * reach)
                continue;
            if (!testBoxPair(fa[x], fb[y], &buffer, a, b))
                continue;
            // The pair keeps one contact: the newer only when deeper by
            // more than the tolerance.
            if (buffer.size() - start == 2)
            {
                // With depths 0.05 and then 0.08 the second is copied over the first; either way
                // drop() brings the pair back to one record. Near-equal depths keep the earlier
                // contact.
                SBodyContact& older = buffer[start];
                const SBodyContact& newer = buffer[start + 1];
                if (newer.depth > older.depth + 1e-5f)
                    older = newer;
                buffer.drop();
            }
            if (buffer.freeCount() == 0)
                return;
        }
}

void CCollisionEngine::resolveContacts(float)
{
    const uint32_t n = buffer.size();
    if (!vertResolve)
        for (uint32_t k = 0; k < n; ++k)
        {
            SBodyContact& c = buffer[k];
            // Without vertical resolution only the horizontal part of the push is kept. A normal
            // of (0.6, 0.8, 0) with depth 0.1 has h = 0.6 and becomes (1, 0, 0) with depth 0.06.
            // The threshold avoids dividing by a vanishing h.
            const float h2 = c.normal.x * c.normal.x + c.normal.z * c.normal.z;
            if (h2 >= 1e-8f)
            {
                const float h = std::sqrt(h2);
                c.normal.y = 0;
                c.depth *= h;
                c.normal.x /= h;
                c.normal.z /= h;
            }
        }
    uint32_t done = 0;
    // Deepest contact first, with at most four pushes per contact on average. The limit ends the
    // loop when pushes keep undoing each other or a wall stops them.
    while (done < 4 * n)
    {
        int chosen = -1;
        for (uint32_t k = 0; k < n; ++k)
            if (buffer[k].depth > 0.01f && (chosen < 0 || buffer[k].depth > buffer[chosen].depth))
                chosen = static_cast<int>(k);
        if (chosen < 0)
            return;
        SBodyContact& c = buffer[static_cast<uint32_t>(chosen)];
        D3DXVECTOR3 dA, dB;
        if (!resolveContact(c, dA, dB))
            return;
        for (uint32_t k = 0; k < n; ++k)
        {
            if (static_cast<int>(k) == chosen)
                continue;
            // The push also changed the overlap of other contacts that share a body, and this
            // corrects them without a new detection. Normals point toward bodyA, so with normal
            // (1, 0, 0) a move of 0.02 along x takes a depth of 0.05 to 0.03 when the moved body
            // is that contact's bodyA, and to 0.07 when it is its bodyB.
            SBodyContact& o = buffer[k];
            if (o.bodyA == c.bodyA)
                o.depth -= dot(o.normal, dA);
            else if (o.bodyA == c.bodyB)
                o.depth -= dot(o.normal, dB);
            if (o.bodyB == c.bodyA)
                o.depth += dot(o.normal, dA);
            else if (o.bodyB == c.bodyB)
                o.depth += dot(o.normal, dB);
        }
        ++done;
    }
}

bool CCollisionEngine::splitCorrection(const SBodyContact& c, D3DXVECTOR3& dA, D3DXVECTOR3& dB)
{
    // A body without a move state counts as immovable. Shares follow inverse mass: with 1 and 3
    // and a depth of 0.08, A moves 0.02 along the normal and B 0.06 against it.
    const float wA = c.bodyA->moveState ? c.bodyA->moveState->inverseMass : 0.0f;
    const float wB = c.bodyB->moveState ? c.bodyB->moveState->inverseMass : 0.0f;
    const float w = wA + wB;
    if (w <= 1e-5f)
        return false;
    dA = c.normal * (c.depth * wA / w);
    dB = -c.normal * (c.depth * wB / w);
    return true;
}

bool CCollisionEngine::resolveContact(SBodyContact& c, D3DXVECTOR3& dA, D3DXVECTOR3& dB)
{
    if (c.depth <= 0.01f)
        return false;
    if (!splitCorrection(c, dA, dB))
        return false;
    for (auto [body, d] : {std::pair<MovControl*, D3DXVECTOR3*>{c.bodyA, &dA}, {c.bodyB, &dB}})
    {
        MoveState* s = body->moveState;
        if (!s)
        {
            *d = D3DXVECTOR3(0, 0, 0);
            continue;
        }
        const D3DXVECTOR3 from = TranslationOf(s->pose);
        const D3DXVECTOR3 target = from + *d;
        // The radius is scaled by the length of the pose's y row. A body with practically no
        // radius is placed at the target without a sweep.
        const float r = D3DXVec3Length(reinterpret_cast<const D3DXVECTOR3*>(&s->pose._21)) * s->radius;
        const D3DXVECTOR3 reached = r <= 1e-5f ? target : body->Sweep(from, target, r, nullptr);
        *d = reached - from;
        SetTranslation(s->pose, reached);
    }
    // Full pushes add up to the depth and bring it to 0. Where a sweep stopped short, the
    // remainder stays, and the contact can be chosen again while it exceeds 0.01.
    c.depth += dot(c.normal, dB - dA);
    return true;
}

bool CCollisionEngine::pairIndex(uint32_t a, uint32_t b, uint32_t& index)
{
    const uint32_t lo = std::min(a, b);
    const uint32_t hi = std::max(a, b);
    if (hi > 31)
        return false;
    // Row lo holds the pairs (lo, lo) to (lo, 31), and the rows before it take lo * (65 - lo) / 2
    // entries. Pair (1, 3) gives 2 + 32 = 34, and the last pair, (31, 31), gives 527.
    index = (hi - lo) + (lo * (65 - lo)) / 2;
    return true;
}

void CCollisionEngine::setCollisionFlag(uint32_t a, uint32_t b, bool on)
{
    uint32_t index = 0;
    if (!pairIndex(a, b, index))
    {
        ixprobe::getInstance()->trace(
            "【Phys】setCollisionFlag(%u, %u): only groups 0 to 31 can be switched\n", a, b);
        return;
    }
    // The shift is done in 64 bits because positions reach 63; index 34 is bit 34 of the first
    // word.
    const uint64_t bit = uint64_t(1) << (index % 64);
    if (on)
        collisionFlags[index / 64] |= bit;
    else
        collisionFlags[index / 64] &= ~bit;
}

bool CCollisionEngine::collides(uint32_t a, uint32_t b) const
{
    uint32_t index = 0;
    if (!pairIndex(a, b, index))
        return true;
    return (collisionFlags[index / 64] >> (index % 64)) & 1;
}

// Works from the bodies' current frames and not from the cache, so it needs no detection before
// it. A null body or one without fine boxes overlaps nothing.
bool CCollisionEngine::boxesOverlap(MovControl* a, MovControl* b)
{
    if (!a || !b || a->cbvInUse.empty() || b->cbvInUse.empty())
        return false;
    D3DXMATRIX wa, wb;
    a->GetBodyFrame(&wa);
    b->GetBodyFrame(&wb);
    if ((a->cbvInUse.size() > 1 || b->cbvInUse.size() > 1) &&
        !testBoxPair(coarseWorldBox(a, wa), coarseWorldBox(b, wb), nullptr, a, b))
        return false;
    // Body b's boxes are placed once and reused for each box of a.
    std::vector<SBox> fb;
    fb.reserve(b->cbvInUse.size());
    for (const SBox* local : b->cbvInUse)
        fb.push_back(worldBox(*local, wb));
    for (const SBox* local : a->cbvInUse)
    {
        const SBox boxA = worldBox(*local, wa);
        for (const SBox& boxB : fb)
            if (testBoxPair(boxA, boxB, nullptr, a, b))
                return true;
    }
    return false;
}

void CCollisionEngine::drawDebug(MovControl* const* bodies, uint32_t count)
{
    InspectKit* draw = DebugDrawService();
    if (!draw)
        return;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> sides;
    for (uint32_t i = 0; i < count; ++i)
    {
        MovControl* body = bodies[i];
        // The radius cube is white and is drawn even when collision is off; the coarse box is blue
        // and the fine boxes yellow.
        if (MoveState* s = body->moveState; s && s->radius > 1e-5f)
        {
            SBox cube;
            cube.transform = s->pose;
            cube.halfSize = D3DXVECTOR3(s->radius, s->radius, s->radius);
            drawBox(draw, cube, 0xFFFFFFFFu, sides);
        }
        if (!body->collisionOn)
            continue;
        D3DXMATRIX frame;
        body->GetBodyFrame(&frame);
        drawBox(draw, coarseWorldBox(body, frame), 0xFF0000FFu, sides);
        for (const SBox* local : body->cbvInUse)
            drawBox(draw, worldBox(*local, frame), 0xFFFFFF00u, sides);
    }
}

void CCollisionEngine::setContactListener(Item* item, IPhysNotifyContact* listener)
{
    // Cleared together with the listener, so no item is held without one. A listener given without
    // an item is dropped at the next getContactListener().
    contactItem = listener ? item : nullptr;
    contactListener = listener;
}

IPhysNotifyContact* CCollisionEngine::getContactListener()
{
    if (contactListener && (!contactItem || contactItem->isDestroyed()))
    {
        // Its item was deleted: as if the listener had been cleared.
        contactListener = nullptr;
        contactItem = nullptr;
    }
    return contactListener;
}
