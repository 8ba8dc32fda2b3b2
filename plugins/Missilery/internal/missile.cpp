// The projectile (missile.h).
#include "missile.h"

#include <cstring>

#include "effectmanagerinterface.h"
#include "emitter.h"
#include "ixprobe.h"
#include "mscommon.h"
#include "mstables.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "scrivoobject.h"
#include "system.h"
#include "xmem.h"

namespace VMissile
{
namespace
{
int64_t now()
{
    return System::currentTimeMillis();
}

// Writes the bytes lowest first whatever the CPU's own order: 0x01020304 becomes 04 03 02 01.
void putLE32(unsigned char* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Copies the bit pattern instead of converting the number, so 1.0f (0x3F800000) is written as 00
// 00 80 3F.
void putLE32f(unsigned char* p, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    putLE32(p, v);
}

// The activation frame of a direction at a position.
D3DXMATRIX frameOf(const D3DXVECTOR3& direction, const D3DXVECTOR3& position)
{
    // Axis 0 puts the direction in row 0 and the position in row 3; activate reads both back from
    // those rows.
    return makeFrame(0, position, direction, perpendicularOf(direction));
}

// The part of the target that was hit: the id of its hurt box.
int32_t targetPartOf(const HitReport& report)
{
    return report.targetBox ? report.targetBox->id : 0;
}

} // namespace

CMissilery::CMissilery() = default;

CMissilery::~CMissilery()
{
    m_retriggerTimes.clear();
}

// The cast matters: the listener is a second base at its own address, so a plain this stored
// through a void pointer would be misread by the caller. A null out still gets the answer 1.
int CMissilery::QueryInterface2(uint64_t id, void** out)
{
    if (id == IID_IPhysicsEventListener)
    {
        if (out)
            *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

// Looks the body up until a physics interface turns up, then keeps both raw pointers for good. The
// hit body is taken in the same lookup and is not asked for again, so it stays null if it was
// missing at that moment.
bool CMissilery::fetchInterfaces()
{
    if (m_physics)
        return true;
    const BodyInterfaces b = getBodyInterfaces(this);
    m_physics = b.physics;
    m_hitBody = b.hitBody;
    return m_physics != nullptr;
}

IPhysics4Game* CMissilery::physics()
{
    fetchInterfaces();
    return m_physics;
}

IHitBody* CMissilery::hitBody()
{
    fetchInterfaces();
    return m_hitBody;
}

void CMissilery::OnCreated()
{
    // Fuse, lifetime and the age sent to the server all count from here, not from "Init".
    m_createdAt = now();
    fetchInterfaces();
}

void CMissilery::OnUpdate(unsigned long)
{
    script::VREFT<CMissilery> self(this);
    const int64_t t = now();
    // A fuse of 0 means none. Without a physics interface the fuse is neither fired nor cleared,
    // so it stays pending.
    if (m_fuseMs != 0 && m_physics && t - m_createdAt >= m_fuseMs)
    {
        // The fuse fires once, whatever the decision.
        m_fuseMs = 0;
        D3DXMATRIX frame;
        D3DXMatrixIdentity(&frame);
        if (const D3DXMATRIX* pose = m_physics->IPhy_GetCtrPose())
            frame = *pose;
        // Target id -1 marks the fuse; notifySvr still reports it because it is not above 0.
        decide(frame, msConfig().setting1, MsTarget{-1, 0, 0}, 0);
        if (isDestroyed())
            return;
    }
    // The fuse may already have scheduled the deletion in this same frame, and that delay must not
    // be replaced. The test is strict: a lifetime of 3000 ends at age 3001, and 0 does not mean
    // unlimited.
    if (t - m_createdAt > m_lifetimeMs && !scheduledForDeletion())
        vanish();
}

void CMissilery::vanish()
{
    // The hit boxes go off before the deletion is scheduled, because the item still exists during
    // the delay.
    if (IHitBody* h = hitBody())
        h->EnableBody(false, 0);
    m_retriggerTimes.clear();
    setVisible(false);
    delayDel(1);
}

void CMissilery::IPhyEvt_OnCollision(int kind, int)
{
    script::VREFT<CMissilery> self(this);
    // The script hears every kind of contact, including those the switch below drops. It may
    // delete the projectile, so the state is tested after the event, not before.
    scriptprc("OnCollision", script::ARGS(long(kind)));
    if (isDestroyed() || scheduledForDeletion() || !m_physics)
        return;
    // Straight up is the direction for the ground, and also the fallback for a wall contact
    // without speed.
    D3DXVECTOR3 direction(0, 1, 0);
    switch (kind)
    {
    case 1:
        break;
    case 3:
    {
        // A wall contact faces back along the flight: velocity (3, 0, 4) normalizes to (0.6, 0,
        // 0.8) and gives the direction (-0.6, 0, -0.8).
        D3DXVECTOR3 v(0, 0, 0);
        m_physics->IPhy_GetVel(&v);
        if (D3DXVec3LengthSq(&v) > 1e-8f)
        {
            D3DXVec3Normalize(&direction, &v);
            direction = -direction;
        }
        break;
    }
    case 5:
        direction = D3DXVECTOR3(0, -1, 0);
        break;
    default:
        return;
    }
    D3DXVECTOR3 position(0, 0, 0);
    m_physics->IPhy_GetCtrPos(&position);
    // Scene contacts go straight to the decision with target 0 and key 0; the re-trigger interval
    // applies to onHit alone.
    decide(frameOf(direction, position), msConfig().setting2, MsTarget{0, 0, 0}, 0);
}

bool CMissilery::onHit(const HitReport& report)
{
    script::VREFT<CMissilery> self(this);
    if (!fetchInterfaces())
        return false;
    const int32_t targetId = report.targetBodyId;
    const int32_t targetPart = targetPartOf(report);
    // The order counts: retriggerAllows records the hit when it accepts it, so it must come last.
    // The interval is used up even if the decision below then refuses to activate.
    if (scheduledForDeletion() || !retriggerAllows(targetId, targetPart))
        return false;
    ixprobe::getInstance()->trace("【Ms】产生激活判定：类型=%u，目标=%i，目标部件=%i，当前时间=%I64i。\n",
                                  unsigned(m_propsType), int(targetId), int(targetPart), (long long)now());
    // The frame sits at the body's control position, and only its direction comes from the report.
    D3DXVECTOR3 position(0, 0, 0);
    m_physics->IPhy_GetCtrPos(&position);
    return decide(frameOf(report.normalA, position), msConfig().setting3,
                  MsTarget{targetId, targetPart, report.hitWord5}, targetId);
}

// Tests and updates in one call. With an interval of 500, a hit at 1000 is accepted, those up to
// 1499 are refused without extending the wait, and one at 1500 is accepted and moves the limit to
// 2000. The part is stored but not compared, so a hit on another part of the same target is
// refused as well.
bool CMissilery::retriggerAllows(int32_t targetId, int32_t targetPart)
{
    const int64_t t = now();
    auto it = m_retriggerTimes.find(targetId);
    if (it == m_retriggerTimes.end())
    {
        m_retriggerTimes.emplace(targetId, std::make_pair(targetPart, t + m_retriggerMs));
        return true;
    }
    if (t < it->second.second)
        return false;
    it->second = std::make_pair(targetPart, t + m_retriggerMs);
    return true;
}

// Shared by fuse, contact and hit. "GetTgtType" turns the query code and key into a target type,
// the type selects the MsHitEffect row, and "CanActivate" may veto. Every return before the veto
// leaves the projectile flying unchanged, since finish is not reached.
bool CMissilery::decide(const D3DXMATRIX& frame, int32_t queryCode, const MsTarget& target, int32_t key)
{
    script::VREFT<CMissilery> self(this);
    if (scheduledForDeletion())
        return false;
    const script::CFUNRESULT answer = scriptprc("GetTgtType", script::ARGS(long(queryCode), long(key)));
    if (isDestroyed() || answer.isError() || !answer.hasValue())
        return false;
    VREF result = answer.value();
    VREF typeValue = result->getvalue(script::CHashString("__Type"));
    if (!typeValue)
        return false;
    // A negative type is the script's way to say that this target causes no reaction.
    const long targetType = typeValue->to_long();
    if (targetType < 0)
        return false;
    VREF objValue = result->getvalue(script::CHashString("__Obj"));
    MsHitEffectRow effect;
    // The row is looked up by projectile type and target type together; a pair without a row is
    // ignored.
    if (!readMsHitEffect(m_propsType, int32_t(targetType), effect))
        return false;
    script::ARGS canArgs{targetType};
    canArgs.add(objValue.get());
    const script::CFUNRESULT can = scriptprc("CanActivate", canArgs);
    if (isDestroyed())
        return false;
    // Only an answer whose number is 0 refuses; no procedure allows.
    const bool refused = !can.isError() && can.hasValue() && can.value()->to_long() == 0;
    bool activated = false;
    if (!refused)
    {
        // The flag is set even if a script deletes the projectile inside activate: the caller
        // learns that it ran, but finish must not touch a destroyed item.
        activate(frame, effect.effect, target);
        activated = true;
        if (isDestroyed())
            return activated;
    }
    // Runs after a refusal too, so a vetoed projectile is still removed when its row has a delay
    // of 0 or more.
    finish(effect.removeDelayMs);
    return activated;
}

// Turns the row's delay into a removal. A negative delay keeps the projectile alive with its hit
// boxes on, unless the activation limit is reached: with a limit of 3 and a delay of -1, two
// activations change nothing and the third gives 0, raised to 1 ms below. A limit of 0 means no
// limit.
void CMissilery::finish(int32_t removeDelayMs)
{
    int32_t d = removeDelayMs;
    if (m_maxActivations != 0 && m_activationCount >= m_maxActivations)
    {
        if (d < 0)
            d = 0;
    }
    else if (d < 0)
        return;
    // Clears the body's motion, as the item may linger for the whole delay.
    if (m_physics)
    {
        m_physics->IPhy_SetFallSpeed(0);
        m_physics->IPhy_SetVel(D3DXVECTOR3(0, 0, 0));
    }
    if (IHitBody* h = hitBody())
        h->EnableBody(false, 0);
    m_retriggerTimes.clear();
    if (d <= 0)
        d = 1;
    // Short delays hide the projectile at once; from 10 ms on it stays visible until it is
    // deleted.
    if (d < 10)
        setVisible(false);
    delayDel(d);
}

// Works in a fixed order: server, script, effect, sub-projectiles, count. The count comes last, so
// "OnActivate" still sees the number of earlier activations, while finish, called afterwards by
// decide, sees this one included. The early returns happen only once the projectile is destroyed.
void CMissilery::activate(const D3DXMATRIX& frame, int32_t effect, const MsTarget& target)
{
    script::VREFT<CMissilery> self(this);
    ixprobe::getInstance()->trace("【Ms】激活：道具类型=%u，特效=%i，目标ID=%i，目标部件=%i，当前时间=%I64i。\n",
                                  unsigned(m_propsType), int(effect), int(target.id), int(target.part),
                                  (long long)now());
    const D3DXVECTOR3 position(frame._41, frame._42, frame._43);
    notifySvr(position, target);
    if (isDestroyed())
        return;
    script::ARGS args{long(target.id)};
    args.add(double(position.x));
    args.add(double(position.y));
    args.add(double(position.z));
    scriptprc("OnActivate", args);
    if (isDestroyed())
        return;
    // A negative effect plays nothing, 0 plays the fly-end effect of the projectile type, and a
    // positive number is an effect id.
    if (effect >= 0)
    {
        const script::CFUNRESULT r = scriptprc("GetEffectRenderer");
        if (isDestroyed())
            return;
        if (!r.isError() && r.hasValue())
        {
            // This reference stays in scope while the raw interface pointer taken from the object
            // is used.
            VREF renderer = r.value();
            void* itf = nullptr;
            if (renderer->QueryInterface2(kEffectManagerInterfaceId, &itf) && itf)
            {
                auto* effects = static_cast<EffectManagerInterface*>(itf);
                // The frame's first row, its direction, goes as the target
                // point.
                const D3DXVECTOR3 direction(frame._11, frame._12, frame._13);
                if (effect == 0)
                    effects->CreateFlyEndEff(m_propsType, &position, &direction);
                else
                    effects->CreateEffById(effect, &position, &direction);
            }
        }
    }
    tryGeneratingOfSub(frame);
    ++m_activationCount;
}

// Sends one message for fuse and scene activations; character hits, with ids above 0, return at
// once. It goes out only where the owner is a local character, so other clients that simulate the
// same projectile stay silent. A negative notifyServer in the type's row turns it off.
void CMissilery::notifySvr(const D3DXVECTOR3& position, const MsTarget& target)
{
    if (target.id > 0)
        return;
    Item* group = getGroup();
    if (!group)
        return;
    script::VREFT<Item> owner = findUserItem(m_ownerId, group);
    if (!owner || owner->isDestroyed() || !isLocalCharacter(owner.get()))
        return;
    MsPropsRow row;
    if (!readMsDefProps(m_propsType, row) || row.notifyServer < 0)
        return;
    // Nine 4-byte fields at offsets 0 to 32 make the 36 bytes. The layout is a contract with the
    // receiver, so offsets, order and size must change together. A target id of -1 is written as
    // FF FF FF FF.
    unsigned char body[36];
    putLE32(body + 0, uint32_t(m_propsType));
    putLE32(body + 4, uint32_t(m_areaId));
    putLE32f(body + 8, position.x);
    putLE32f(body + 12, position.y);
    putLE32f(body + 16, position.z);
    putLE32(body + 20, uint32_t(target.id));
    putLE32(body + 24, uint32_t(target.part));
    putLE32(body + 28, uint32_t(target.extra));
    // The age, cut to 32 bits, is sent instead of the local clock value.
    putLE32(body + 32, uint32_t(int32_t(now() - m_createdAt)));
    xmem buffer(__FILE__, __LINE__, "notifySvr", sizeof body, 64);
    if (!buffer.append(body, sizeof body))
        return;
    owner->tos("tosPropsTrigger", buffer.getBuf(), int(sizeof body), 0);
    ixprobe::getInstance()->trace("【Ms】HitMsg: TgtId(%i), PartId(%i)\n", int(target.id), int(target.part));
}

// Bursts new projectiles from the impact frame, passing on this one's owner, area, physics group
// and attack data. Without a sub type, a group item or a body it does nothing.
void CMissilery::tryGeneratingOfSub(const D3DXMATRIX& frame)
{
    if (m_subPropsType == 0)
        return;
    script::VREFT<Item> group(getGroup());
    if (!group || !fetchInterfaces())
        return;
    const int32_t groupId = m_physics->IPhy_GetGroupId();
    // The hit data is copied so that the burst reads a local record, not the hit body's storage.
    // Without any, attack stays null and is passed on as such.
    HitData record;
    const HitData* attack = nullptr;
    if (IHitBody* h = m_hitBody)
    {
        if (const HitData* d = h->GetHitData(0))
        {
            record = *d;
            attack = &record;
        }
    }
    // The emitter is a local that ends with this call; its launch poses are loaded before it is
    // started.
    CEmitter burst(frame, m_ownerId, group.get(), m_areaId, m_subPropsType, 1, 0);
    burst.loadLaunchPoses(m_subPoseId);
    burst.start(attack, groupId, 0, 0, nullptr);
}

// The table is built on the first call and shared by all instances afterwards.
const script::MemberTable& CMissilery::scriptMemberTable()
{
    using M = script::Members<CMissilery>;
    using A = script::MemberArgs;
    using script::Ret;
    // Methods that read an argument answer an error without one; "Init"
    // needs all ten and changes nothing with fewer.
    static const script::MemberTable t = script::MemberTable::make<CMissilery, Item>({
        M::method("Init",
                  [](CMissilery& m, A& a)
                  {
                      if (a.count() < 10)
                          return Ret::err();
                      // "OnInit" may delete the projectile, hence the reference held across the
                      // call.
                      script::VREFT<CMissilery> self(&m);
                      m.m_propsType = int32_t(a.toLong(0));
                      m.m_lifetimeMs = int32_t(a.toLong(1));
                      m.m_fuseMs = int32_t(a.toLong(2));
                      m.m_subPropsType = int32_t(a.toLong(3));
                      m.m_subPoseId = int32_t(a.toLong(4));
                      m.m_ownerId = int32_t(a.toLong(5));
                      m.m_areaId = int32_t(a.toLong(6));
                      m.m_maxActivations = int32_t(a.toLong(7));
                      // Argument 9 is stored here while argument 8 goes to the script below, so
                      // the reading order differs from the field order.
                      m.m_retriggerMs = int32_t(a.toLong(9));
                      m.m_subNextAt = now() + m.m_subPeriodMs;
                      // Runs after the fields are set, so the script can already query type, owner
                      // and area.
                      m.scriptprc("OnInit", script::ARGS(a.toLong(8)));
                      return Ret::ok();
                  })
            .doc("(type, lifetime ms, fuse ms, sub type, sub pose id, owner, area, max activations, OnInit "
                 "argument, re-trigger ms) starts the projectile and runs OnInit"),
        M::method("GetType", [](CMissilery& m, A&) { return Ret::integer(m.m_propsType); })
            .doc("() the projectile type"),
        M::method("GetOwner", [](CMissilery& m, A&) { return Ret::integer(m.m_ownerId); })
            .doc("() the id of the character that shot it"),
        M::method("GetAge", [](CMissilery& m, A&) { return Ret::integer(int32_t(now() - m.m_createdAt)); })
            .doc("() milliseconds since it was created"),
        M::method("GetIfPhys",
                  [](CMissilery& m, A&)
                  {
                      // The handle the body registered its interface under,
                      // never an address.
                      if (!m.fetchInterfaces())
                          return Ret::integer(0);
                      Item* body = m.find("PhyBody", 0);
                      if (!body)
                          return Ret::integer(0);
                      script::ARGS args{long(IID_IPhysics4Game)};
                      const script::CFUNRESULT r = body->fun("QueryInterface", args);
                      if (r.isError() || !r.hasValue())
                          return Ret::integer(0);
                      const long handle = r.value()->to_long();
                      // The handle is returned only if the table resolves it to the very interface
                      // cached here; a stale or foreign one gives 0.
                      return Ret::integer(
                          qfx::NativeObjectTable::instance().find(handle, IID_IPhysics4Game) == m.m_physics ? handle
                                                                                                            : 0);
                  })
            .doc("() the handle of the body's physics interface, 0 without a body"),
        M::method("GetArea", [](CMissilery& m, A&) { return Ret::integer(m.m_areaId); })
            .doc("() the area id"),
        M::method("MapSceneDel",
                  [](CMissilery& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // A projectile already due for deletion keeps its own delay.
                      if (int32_t(a.toLong(0)) == m.m_areaId && !m.scheduledForDeletion())
                          m.vanish();
                      return Ret::ok();
                  })
            .doc("(area id) the projectile vanishes when the scene of its own area goes"),
        M::method("OnHit",
                  [](CMissilery& m, A& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The lookup checks the handle's type as well as its number, so scripts
                      // cannot pass another kind of object as a report; a failed lookup answers 0,
                      // not an error.
                      const auto* report = static_cast<const HitReport*>(
                          qfx::NativeObjectTable::instance().find(a.toLong(0), kHitReportHandleType));
                      if (!report)
                          return Ret::integer(0);
                      return Ret::integer(m.onHit(*report) ? 1 : 0);
                  })
            .doc("(hit report handle) the hit rule's hit; 1 when the projectile activated"),
        M::method("SetUpdateSpFeq",
                  [](CMissilery& m, A& a)
                  {
                      // A period below 1 is an error and leaves the old value in place.
                      if (a.count() < 1 || a.toLong(0) < 1)
                          return Ret::err();
                      m.m_subPeriodMs = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(period ms) the sub-projectile period, at least 1"),
    });
    return t;
}
} // namespace VMissile
