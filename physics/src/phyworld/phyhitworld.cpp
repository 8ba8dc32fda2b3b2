// CPhyHitWorld (phyhitworld.h): the step with its sub-steps, the group
// rules, the shape tests, the hit reports and the debug drawing.
#include "phyworld/phyhitworld.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "body/hitbody.h"
#include "ixprobe.h"
#include "phyworld/inspectdraw.h"
#include "primitives.h"
#include "sbox.h"

namespace
{
// Finds hits between the attack boxes and hurt boxes of the registered bodies and reports them to
// the listeners of both sides. OnUpdate() samples the clock and, while detection is on, runs
// Step(), which gathers the attack boxes and splits the elapsed time into sub-steps; each
// SubStep() moves the boxes and HitTests() compares them, calling Report() for a match. Listeners
// run in the middle of these loops and may remove bodies or boxes, so bodies are held by
// reference, boxes are named by index, and both are checked again after callbacks. Each update
// also leaves a frame for the recorder.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;

bool Overlap(const D3DXVECTOR3& aMin, const D3DXVECTOR3& aMax, const D3DXVECTOR3& bMin,
             const D3DXVECTOR3& bMax)
{
    // Boxes that merely touch count as overlapping: a maximum x of 1 against a minimum x of 1
    // passes.
    return !(aMin.x > bMax.x || bMin.x > aMax.x || aMin.y > bMax.y || bMin.y > aMax.y || aMin.z > bMax.z ||
             bMin.z > aMax.z);
}

D3DXVECTOR3 Row(const D3DXMATRIX& m, int r)
{
    const float* p = &m._11 + r * 4;
    return D3DXVECTOR3(p[0], p[1], p[2]);
}

SBox BoxOf(const HitBox& b)
{
    D3DXMATRIX m = b.world;
    const D3DXVECTOR3 c = b.Center();
    // The translation is replaced by the centre because SBox measures half extents from its
    // origin.
    m._41 = c.x;
    m._42 = c.y;
    m._43 = c.z;
    SBox s(m, b.size * 0.5f);
    s.normalize();
    return s;
}

struct Capsule
{
    D3DXVECTOR3 start;
    D3DXVECTOR3 dir;
    float radius;
};

Capsule CapsuleOf(const HitBox& b)
{
    const D3DXVECTOR3 x = Row(b.world, 0);
    // The axis is the whole segment, not a unit vector. With a world matrix scaled by 2 and a size
    // of x 0.5 and y 3, the radius is 1 and the axis is 6 long.
    return Capsule{Row(b.world, 3), Row(b.world, 1) * b.size.y, D3DXVec3Length(&x) * b.size.x};
}

// The capsule against the box: points on the capsule and the box, the
// normal from the box toward the capsule.
bool CapsuleBox(const Capsule& c, const SBox& box, D3DXVECTOR3& onCapsule, D3DXVECTOR3& onBox,
                D3DXVECTOR3& normal)
{
    const D3DXMATRIX& t = box.getTransform();
    const D3DXVECTOR3 axes[3] = {Row(t, 0), Row(t, 1), Row(t, 2)};
    const D3DXVECTOR3 centre = Row(t, 3);
    const float d2 = Seg_OBB_Dist(c.start, c.dir, centre, axes, box.halfSize, &onCapsule, &onBox);
    // The distance is squared, hence the squared radius; touching counts as contact.
    if (d2 > c.radius * c.radius)
        return false;
    Capsule_Box_Contact(onBox, onCapsule, centre, c.radius, normal);
    return true;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Low byte first, whatever the machine's order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutF(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    // The bit pattern is copied, so the value comes back exactly.
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}

uint32_t Get32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a promoted signed int could overflow at 24
    // bits.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float GetF(const uint8_t* p)
{
    const uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// bodyId, id, name[16], shape, hurtType, armed (1 byte), size, world.
constexpr size_t kRecordSize = 4 + 4 + 16 + 4 + 4 + 1 + 12 + 64;
} // namespace

// ---- recorder ----

HitWorldRecorder::HitWorldRecorder(CPhyHitWorld& w) : ObjRecorder("HitBoxMgr"), m_world(w) {}

void HitWorldRecorder::RecordFrame(std::vector<uint8_t>& out)
{
    Encode(m_world.LastFrame(), out);
}

void HitWorldRecorder::PlayFrame(const uint8_t* data, size_t size)
{
    std::vector<RecordedHitBox> boxes;
    if (Decode(data, size, boxes))
        m_world.DrawRecorded(boxes);
}

void HitWorldRecorder::Encode(const std::vector<RecordedHitBox>& boxes, std::vector<uint8_t>& out)
{
    Put32(out, uint32_t(boxes.size()));
    for (const RecordedHitBox& b : boxes)
    {
        Put32(out, uint32_t(b.bodyId));
        Put32(out, uint32_t(b.id));
        // A fixed 16 bytes, without the terminator that Decode() puts back.
        out.insert(out.end(), b.name, b.name + 16);
        Put32(out, uint32_t(b.shape));
        Put32(out, uint32_t(b.hurtType));
        out.push_back(b.armed ? 1 : 0);
        PutF(out, b.size.x);
        PutF(out, b.size.y);
        PutF(out, b.size.z);
        for (int i = 0; i < 16; ++i)
            PutF(out, (&b.world._11)[i]);
    }
}

bool HitWorldRecorder::Decode(const uint8_t* data, size_t size, std::vector<RecordedHitBox>& out)
{
    out.clear();
    if (!data || size < 4)
        return false;
    const uint32_t n = Get32(data);
    // The division comes first so that a huge count cannot overflow the product. The size must
    // then match exactly: two records of 109 bytes need 4 + 218 = 222. Four bytes holding a zero
    // count are a valid empty frame.
    if ((size - 4) / kRecordSize < n || size - 4 != size_t(n) * kRecordSize)
        return false;
    const uint8_t* p = data + 4;
    for (uint32_t k = 0; k < n; ++k, p += kRecordSize)
    {
        RecordedHitBox b;
        b.bodyId = int32_t(Get32(p));
        b.id = int32_t(Get32(p + 4));
        std::memcpy(b.name, p + 8, 16);
        b.name[16] = 0;
        b.shape = int32_t(Get32(p + 24));
        b.hurtType = int32_t(Get32(p + 28));
        b.armed = p[32] != 0;
        // Offsets follow from the packed layout: the armed byte at 32 puts the size at 33 and the
        // matrix at 45, and 45 + 64 ends the record at 109.
        b.size = D3DXVECTOR3(GetF(p + 33), GetF(p + 37), GetF(p + 41));
        for (int i = 0; i < 16; ++i)
            (&b.world._11)[i] = GetF(p + 45 + 4 * i);
        // Outside input: a size that is not a number draws nothing useful
        // and is dropped with the frame.
        if (!std::isfinite(b.size.x) || !std::isfinite(b.size.y) || !std::isfinite(b.size.z))
            return false;
        out.push_back(b);
    }
    return true;
}

// ---- world ----

CPhyHitWorld::CPhyHitWorld() = default;

CPhyHitWorld::~CPhyHitWorld() = default;

uint32_t& CPhyHitWorld::HitCounter()
{
    // One counter shared by all worlds, so hit numbers in the trace run on across them.
    static uint32_t counter = 0;
    return counter;
}

void CPhyHitWorld::update()
{
    ixprobe* probe = ixprobe::getInstance();
    // The two marks bracket the base update and have to stay paired.
    probe->markBegin("PhyWorld\\PhyWorld", 88, "CPhyHitWorld::update");
    Item::update();
    probe->markEnd("PhyWorld\\PhyWorld", 90, "CPhyHitWorld::update");
}

void CPhyHitWorld::OnSetParent()
{
    Item::OnSetParent();
    // Made once, when the world first has a parent; moving it to another parent keeps the
    // recorder.
    if (!recorder && getParent())
        recorder = std::make_unique<HitWorldRecorder>(*this);
}

void CPhyHitWorld::OnCreated()
{
    Item::OnCreated();
    DebugDrawService();
    if (Item* line = __NEW("PhyWorld\\PhyWorld", 130, "linemodel", this, true))
        line->del();
}

bool CPhyHitWorld::OnDelete()
{
    // Let go of what the world holds, so no cycle outlives the tree.
    m_clock = nullptr;
    testSubject = nullptr;
    // A deleted world records nothing more, and playback goes to a live
    // world (or makes one) rather than to this one.
    recorder.reset();
    return Item::OnDelete();
}

int64_t CPhyHitWorld::currentTimeMillis()
{
    // A destroyed clock item is passed over, and time then comes from the world's own item clock.
    // The two may differ, which shifts any running detection window.
    if (m_clock && !m_clock->isDestroyed())
        return m_clock->currentTimeMillis();
    return Item::currentTimeMillis();
}

void CPhyHitWorld::SetClock(Item* clockItem)
{
    m_clock = clockItem;
}

void CPhyHitWorld::AddBody(HitBody* b)
{
    if (!b)
        return;
    // A second entry would survive RemoveBody(), which takes out one, and the body would be tested
    // twice.
    if (HasBody(b))
    {
        ixprobe::getInstance()->trace("CPhyHitWorld::AddBody vector中已经存在这个对象");
        return;
    }
    bodies.push_back(b);
}

void CPhyHitWorld::RemoveBody(HitBody* b)
{
    auto it = std::find(bodies.begin(), bodies.end(), b);
    if (it == bodies.end())
        return;
    *it = bodies.back();
    // The last body fills the gap, so removal does not keep the order. Step() walks its own copy
    // of the list, so a listener may remove bodies during a step.
    bodies.pop_back();
}

bool CPhyHitWorld::HasBody(const HitBody* b) const
{
    return std::find(bodies.begin(), bodies.end(), b) != bodies.end();
}

void CPhyHitWorld::SetFps(long n)
{
    ixprobe* probe = ixprobe::getInstance();
    if (n == 0)
    {
        const char* msg = "CPhyHitWorld fps设置=0,超出范围,修正为1\n";
        probe->trace(msg);
        probe->traceLevel(72, msg);
        n = 1;
    }
    // Integer milliseconds: 60 gives 16, and 1500 gives 0, which is replaced below by 5 ms, the
    // 200 fps named in the message.
    stepInterval = int32_t(1000 / n);
    if (stepInterval == 0)
    {
        const char* fmt = "CPhyHitWorld fps设置=%d,超出范围,修正为%d\n";
        probe->trace(fmt, int(n), 200);
        probe->traceLevel(72, fmt, int(n), 200);
        stepInterval = 5;
    }
}

void CPhyHitWorld::SetCDDuration(long ms)
{
    // A later end wins: 500 ms asked at 1000 ends at 1500, and 200 ms asked at 1100 leaves that as
    // it is. If detection was on without end (0), this gives it an end.
    detectUntil = std::max<int64_t>(detectUntil, currentTimeMillis() + ms);
}

void CPhyHitWorld::SwitchCD(long on)
{
    // 0 means detection without end; 1 is a time already past, so OnUpdate() stops stepping.
    detectUntil = on != 0 ? 0 : 1;
}

void CPhyHitWorld::SetRecId(int32_t id)
{
    // The id can be set before the world has a parent, so the recorder may have to be made here.
    if (!recorder)
        recorder = std::make_unique<HitWorldRecorder>(*this);
    recorder->m_recId = id;
}

void CPhyHitWorld::OnUpdate(unsigned long)
{
    // Keeps the world alive should a listener release it during the step.
    script::VREFT<CPhyHitWorld> hold(this);
    // Read once, so that all sub-steps and stored positions of this update share one time.
    now = currentTimeMillis();
    if (detectUntil == 0 || (detectUntil > 0 && now < detectUntil))
        Step();
    else
    {
        m_lastFrame.clear();
        // With detection off the boxes are still recorded, as they stand.
        CollectRecorded(m_lastFrame);
    }
    if (debugFlags != 0)
        DrawBoxes();
}

std::vector<int32_t> CPhyHitWorld::SubStepOffsets(uint32_t dt)
{
    // One sub-step per started 20 ms, from 1 to 4. For 50 ms, n is 3 and s about 16.67, giving
    // -33, -16, 0; for 200 ms the cap gives -150, -100, -50, 0. The list runs from oldest to
    // newest and ends at 0, the present, which SubStep() relies on to store positions.
    uint32_t n = (dt + 19) / 20;
    if (n == 0)
        n = 1;
    if (n > 4)
        n = 4;
    const float s = float(dt) / float(n);
    std::vector<int32_t> out;
    for (int k = int(n) - 1; k >= 0; --k)
        out.push_back(-int32_t(std::trunc(float(k) * s)));
    return out;
}

float CPhyHitWorld::HitAngle(const D3DXVECTOR3& pa, const D3DXVECTOR3& pt, float yaw)
{
    // The bearing of the attacker seen from the target, in the xz plane, less the target's yaw. At
    // yaw 0 an attacker toward -z gives 0 degrees, one toward +x gives -90. One toward -x gives
    // -270 here, which the wrap below turns into 90. Height plays no part.
    float angle = -kPi / 2 - std::atan2(pa.z - pt.z, pa.x - pt.x) - yaw;
    // Takes off whole turns, leaving less than one turn either way, so a single correction below
    // is enough.
    angle -= kTwoPi * std::trunc(angle / kTwoPi);
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle * 57.295776f;
}

bool CPhyHitWorld::GroupsMayHit(int32_t attacker, int32_t target)
{
    if (attacker == target)
        return false;
    // One-way rule: group 2 cannot hit 150 but can hit 10001, while 150 can hit 2.
    if (attacker == 2 && target >= 100 && target != 10001)
        return false;
    return true;
}

bool CPhyHitWorld::ShapeTest(const HitBox& a, const HitBox& v, HitReport& r)
{
    // Shape 0 is tested as a box and 1 as a capsule; any other value falls through to no hit.
    if (a.shape == 0 && v.shape == 0)
    {
        const SBox sa = BoxOf(a), sv = BoxOf(v);
        if (!OBB_OBB_Contact(sa, sv, &r.contactA, &r.normalB))
            return false;
        // The box test yields one point, which serves both sides.
        r.contactB = r.contactA;
        r.normalA = -r.normalB;
        return true;
    }
    if (a.shape == 1 && v.shape == 1)
    {
        const Capsule ca = CapsuleOf(a), cv = CapsuleOf(v);
        const float d2 = Seg_Seg_Dist(ca.start, ca.dir, cv.start, cv.dir, &r.contactA, &r.contactB);
        // Two radii of 0.3 and 0.5 reach 0.8, so the squared distance may be at most 0.64.
        const float reach = ca.radius + cv.radius;
        if (d2 > reach * reach)
            return false;
        D3DXVECTOR3 normal;
        Capsule_Contact(r.contactA, r.contactB, ca.radius, cv.radius, ca.dir, cv.dir, normal);
        r.normalB = normal;
        r.normalA = -normal;
        return true;
    }
    if (a.shape == 1 && v.shape == 0)
    {
        D3DXVECTOR3 normal;
        if (!CapsuleBox(CapsuleOf(a), BoxOf(v), r.contactA, r.contactB, normal))
            return false;
        r.normalB = normal;
        r.normalA = -normal;
        return true;
    }
    if (a.shape == 0 && v.shape == 1)
    {
        D3DXVECTOR3 normal;
        // The attacker is the box here, so the output points swap places. CapsuleBox() gives a
        // normal from box to capsule, which is normalA in this case and normalB in the one above;
        // either way normalB points from target to attacker.
        if (!CapsuleBox(CapsuleOf(v), BoxOf(a), r.contactB, r.contactA, normal))
            return false;
        r.normalA = normal;
        r.normalB = -normal;
        return true;
    }
    return false;
}

bool CPhyHitWorld::Live(const script::VREFT<HitBody>& b) const
{
    // Membership is checked as well as the body's own state, since a listener can take a body out
    // of the world without destroying it.
    return b && !b->isDestroyed() && b->World() == this && HasBody(b.get());
}

void CPhyHitWorld::Step()
{
    // The bodies as they stand now, each held for the step.
    std::vector<script::VREFT<HitBody>> list(bodies.begin(), bodies.end());
    std::vector<ActiveBox> attacks;
    std::vector<const HitBody*> quiet;
    for (const auto& b : list)
    {
        if (!b->Active() || !b->attackEnabled)
            continue;
        const size_t before = attacks.size();
        for (size_t i = 0; i < b->boxes.size(); ++i)
        {
            const HitBox& box = b->boxes[i];
            if (box.hurtType != 0 && (box.enabled || box.armed))
                attacks.push_back(ActiveBox{b, i});
        }
        if (attacks.size() == before)
            quiet.push_back(b.get());
    }
    // The first step of an attack has no earlier step to sweep from. Setting the positions and the
    // time to now makes dt 0, hence a single sub-step at the present instead of a sweep over the
    // idle time.
    if (!attacks.empty() && !attacking)
    {
        for (const auto& b : list)
            if (IObjPoseMgr* p = b->Pose())
            {
                p->GetPos(&b->prevPosition);
                b->prevPositionTime = now;
            }
        lastStepTime = now;
    }
    if (!attacks.empty())
    {
        // Unsigned 32-bit subtraction stays right across a wrap: from 4294967290 to 4294967300 it
        // gives 10.
        const uint32_t dt = uint32_t(uint64_t(now)) - uint32_t(uint64_t(lastStepTime));
        const std::vector<int32_t> offsets = SubStepOffsets(dt);
        for (size_t k = 0; k < offsets.size(); ++k)
            SubStep(list, attacks, quiet, offsets[k], k == 0);
        lastStepTime = now;
    }
    // The recorded frame keeps the boxes armed in this step.
    m_lastFrame.clear();
    CollectRecorded(m_lastFrame);
    // Arming lasts for one step, so it is cleared after the sub-steps and the recording that read
    // it.
    for (const auto& b : list)
        if (Live(b))
            for (HitBox& box : b->boxes)
                box.armed = false;
    attacking = !attacks.empty();
}

void CPhyHitWorld::SubStep(const std::vector<script::VREFT<HitBody>>& list,
                           const std::vector<ActiveBox>& attacks, const std::vector<const HitBody*>& quiet,
                           int32_t offset, bool first)
{
    for (const auto& b : list)
    {
        // Listeners called in an earlier sub-step may have removed this body.
        if (!Live(b))
            continue;
        IObjPoseMgr* p = b->Pose();
        if (!p)
            continue;
        const bool isQuiet = std::find(quiet.begin(), quiet.end(), b.get()) != quiet.end();
        // A quiet body is placed once, at the present, and keeps those boxes for the remaining
        // sub-steps.
        if (isQuiet && !first)
            continue;
        const int32_t o = isQuiet ? 0 : offset;
        b->UpdateBoxes(now, o);
        // For a body that follows the offsets this is the last sub-step, so the earlier ones still
        // have the previous step's position to work from.
        if (o == 0)
        {
            p->GetPos(&b->prevPosition);
            b->prevPositionTime = now;
        }
    }
    HitTests(list, attacks);
}

void CPhyHitWorld::HitTests(const std::vector<script::VREFT<HitBody>>& list,
                            const std::vector<ActiveBox>& attacks)
{
    for (const ActiveBox& entry : attacks)
    {
        HitBody* attacker = entry.body.get();
        for (const auto& target : list)
        {
            // A listener may have ended or emptied the attacker.
            if (!Live(entry.body) || entry.index >= attacker->boxes.size() || !attacker->Pose())
                break;
            // Fetched again for each target, because Report() may have let a listener alter the
            // vector.
            const HitBox& a = attacker->boxes[entry.index];
            // A body cannot hit itself, since its group equals its own.
            if (!Live(target) || !target->Pose() || !GroupsMayHit(attacker->group, target->group))
                continue;
            if (!target->hurtEnabled || !target->Active() ||
                !Overlap(a.boundsMin, a.boundsMax, target->boundsMin, target->boundsMax))
                continue;
            for (size_t vi = 0; vi < target->boxes.size(); ++vi)
            {
                const HitBox& v = target->boxes[vi];
                // Targets are boxes of hurtType 0, enabled or armed, and not owned by the
                // attacker.
                if (v.hurtType != 0 || !(v.enabled || v.armed) || v.owner == attacker)
                    continue;
                HitReport r;
                if (!Overlap(a.boundsMin, a.boundsMax, v.boundsMin, v.boundsMax) || !ShapeTest(a, v, r))
                    continue;
                Report(*attacker, entry.index, *target, vi, r);
                // One report per attack box and target in a sub-step: the first matching box wins.
                // Leaving the loop also drops the references to boxes that listeners may have
                // changed. A later sub-step can report the same pair again.
                break;
            }
        }
    }
}

bool CPhyHitWorld::Report(HitBody& attacker, size_t attackIndex, HitBody& target, size_t targetIndex,
                          HitReport& r)
{
    HitBox& a = attacker.boxes[attackIndex];
    HitBox& v = target.boxes[targetIndex];
    const uint32_t n = ++HitCounter();
    ixprobe::getInstance()->trace("【Phys】HitWorld: %u - [%d][%s]击中[%d][%s]\n", n, attacker.bodyId, a.name,
                                  target.bodyId, v.name);
    r.attackerBodyId = attacker.bodyId;
    // The hit body sits under the body's "PhyBody" or right under the item.
    Item* owner = attacker.getParent();
    if (owner && owner->getName() && std::strcmp(owner->getName(), "PhyBody") == 0)
        owner = owner->getParent();
    r.attackerItem = owner;
    r.hitWord5 = a.hitData.word5;
    r.hitWord6 = a.hitData.word6;
    r.hitWord0 = a.hitData.word0;
    r.targetBodyId = target.bodyId;
    r.attackGroupId = a.groupId;
    r.attackBox = &a;
    r.attackCenter = a.Center();
    r.targetGroupId = v.groupId;
    r.targetBox = &v;
    r.targetCenter = v.Center();
    r.hitList = a.hitData.list;
    r.hitData = &a.hitData;
    D3DXVECTOR3 pa(0, 0, 0), pt(0, 0, 0), ypr(0, 0, 0);
    // Both poses must exist; HitTests() checks them just before the call.
    attacker.Pose()->GetPos(&pa);
    target.Pose()->GetPos(&pt);
    target.Pose()->GetYPR(&ypr);
    r.hitAngle = HitAngle(pa, pt, ypr.y);

    script::VREFT<HitBody> holdA(&attacker), holdT(&target);
    // The report points into both bodies' boxes: it goes out only while
    // both bodies are in the world and those boxes are where they were.
    auto intact = [&]
    {
        return Live(holdA) && Live(holdT) && attackIndex < attacker.boxes.size() &&
               &attacker.boxes[attackIndex] == r.attackBox && targetIndex < target.boxes.size() &&
               &target.boxes[targetIndex] == r.targetBox;
    };
    // The target's listeners hear first, with the flag set, then the attacker's with it cleared.
    // If a callback breaks what the report points to, the remaining listeners are not called.
    r.receiverWasHit = true;
    for (IPhysicsEventListener* l : target.LiveListeners())
    {
        if (!intact())
            return false;
        l->IPhyEvt_OnHit(&r);
    }
    r.receiverWasHit = false;
    for (IPhysicsEventListener* l : attacker.LiveListeners())
    {
        if (!intact())
            return false;
        l->IPhyEvt_OnHit(&r);
    }
    return intact();
}

void CPhyHitWorld::DrawOutline(HitBox& b, uint32_t colour)
{
    InspectKit* svc = DebugDrawService();
    if (!svc)
        return;
    const int32_t n = b.GetOutlineEdgeCount();
    for (int32_t i = 0; i < n; ++i)
    {
        D3DXVECTOR3 p, q;
        b.GetOutlineEdge(i, &p, &q);
        svc->DrawLine(p, q, colour);
    }
}

void CPhyHitWorld::DrawBoxes()
{
    if (!DebugDrawService())
        return;
    for (HitBody* body : bodies)
        for (HitBox& b : body->boxes)
        {
            const bool chosen =
                ((debugFlags & 1) && b.hurtType == 1) || ((debugFlags & 2) && b.hurtType == 0);
            if (!chosen || ((debugFlags & 4) && !(b.enabled || b.armed)))
                continue;
            DrawOutline(b, b.hurtType != 0 ? kAttackColour : kHurtColour);
        }
}

void CPhyHitWorld::CollectRecorded(std::vector<RecordedHitBox>& out) const
{
    for (const HitBody* body : bodies)
        for (const HitBox& b : body->boxes)
        {
            if (!b.enabled && !b.armed)
                continue;
            RecordedHitBox r;
            r.bodyId = body->bodyId;
            r.id = b.id;
            std::memcpy(r.name, b.name, sizeof r.name);
            r.shape = b.shape;
            r.hurtType = b.hurtType;
            r.armed = b.armed;
            r.size = b.size;
            r.world = b.world;
            // Appends without clearing, so callers empty the vector first.
            out.push_back(r);
        }
}

void CPhyHitWorld::DrawRecorded(const std::vector<RecordedHitBox>& boxes)
{
    for (const RecordedHitBox& r : boxes)
    {
        HitBox b;
        b.shape = r.shape;
        b.hurtType = r.hurtType;
        b.size = r.size;
        b.world = r.world;
        // The outline is built from the shape, size and matrix, so these are set first. No body is
        // needed, which lets a frame be drawn after its bodies are gone.
        b.BuildOutline();
        DrawOutline(b, b.hurtType != 0 ? kAttackColour : kHurtColour);
    }
}
