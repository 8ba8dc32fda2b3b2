/*
 * Homes a projectile on a character. SetTgt stores the character's id and looks up the parent's
 * body, OnUpdate paces Step on the millisecond clock, and Step lets turnToward bend the flight
 * velocity and writes the result back to the parent's body. Target id 0 means idle, and a target
 * that cannot be found, has no body or leaves the view cone leads back there through dropTarget.
 * Init has to come first: with the default angles the cone has no width, so a target off the line
 * of flight is dropped at once.
 */
#include "msptrack.h"

#include <cmath>

#include "ixprobe.h"
#include "mscommon.h"
#include "msturn.h"
#include "physbody.h"

namespace VMissile
{
namespace
{
constexpr float kDegToRad = 3.1415927f / 180.0f;

// The body interface of an item's "PhyBody", with the body item that
// answers it; none when the item has no body.
IPhysics4Game* bodyOf(Item* item, script::VREFT<Item>& holder)
{
    // Cleared first, so a failed lookup cannot leave the item of an earlier body in the holder.
    holder = nullptr;
    if (!item || item->isDestroyed())
        return nullptr;
    const BodyInterfaces b = getBodyInterfaces(item);
    if (!b.body || !b.physics)
        return nullptr;
    holder = b.body;
    return b.physics;
}

bool alive(const script::VREFT<Item>& item)
{
    return item && !item->isDestroyed();
}
} // namespace

CMspTrack::~CMspTrack() = default;

bool CMspTrack::OnDelete()
{
    // With the id and both body pointers cleared, a Step that still arrives returns at its first
    // check.
    dropTarget();
    m_ownItem = nullptr;
    m_ownBody = nullptr;
    return Item::OnDelete();
}

void CMspTrack::dropTarget()
{
    m_targetId = 0;
    m_targetItem = nullptr;
    m_targetBody = nullptr;
}

void CMspTrack::Init(double viewAngle, double maxTurnDeg)
{
    // Kept as a cosine because turnToward compares it with a dot product: 60 degrees gives 0.5,
    // and 180 gives -1, which accepts every direction. A turn of 3 degrees per 20 ms step allows
    // up to 150 degrees a second.
    m_viewCos = std::cos(float(viewAngle) * kDegToRad);
    m_maxTurn = float(maxTurnDeg) * kDegToRad;
}

void CMspTrack::SetTgt(long id)
{
    if (id == long(m_targetId))
        return;
    if (id < 0)
    {
        // The script may delete this tracker; the extra reference keeps the object readable for
        // the check after the call.
        script::VREFT<CMspTrack> keep(this);
        const script::CFUNRESULT r = scriptprc("OnSelectTgt");
        if (isDestroyed())
            return;
        // A handler without a result counts as 0, which clears the target.
        id = r.hasValue() ? r.to_scriptobject()->to_long() : 0;
    }
    m_targetId = uint32_t(id);
    m_targetItem = nullptr;
    m_targetBody = nullptr;
    if (id != 0)
        m_ownBody = bodyOf(getParent(), m_ownItem);
    // Restarting the clock here discards the backlog of idle time, so the first step comes a full
    // interval after the target is set.
    m_nextStepAt = currentTimeMillis() + kStepMs;
}

void CMspTrack::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    const int64_t now = currentTimeMillis();
    if (now < m_nextStepAt)
        return;
    // From the previous step time: frames slower than the step catch up
    // one step a frame.
    m_nextStepAt += kStepMs;
    Step();
}

void CMspTrack::Step()
{
    if (m_targetId == 0 || !m_ownBody)
        return;
    // Once the own body is gone the tracker stays idle until SetTgt receives a different id and
    // looks the body up again.
    if (!alive(m_ownItem))
    {
        m_ownItem = nullptr;
        m_ownBody = nullptr;
        return;
    }
    Item* group = getGroup();
    if (!group)
        return;

    // The lookup can run a script function, which may delete this tracker.
    script::VREFT<CMspTrack> keep(this);
    script::VREFT<Item> target = findUserItem(int32_t(m_targetId), group);
    if (isDestroyed())
        return;
    if (!target)
    {
        ixprobe::getInstance()->trace("【Ms】Track: 目标已失效，Tgt=%u\n", m_targetId);
        dropTarget();
        return;
    }
    // The character is looked up at every step, but its body only when none is cached or the
    // cached one was deleted.
    if (!m_targetBody || !alive(m_targetItem))
    {
        m_targetBody = bodyOf(target.get(), m_targetItem);
        if (!m_targetBody)
        {
            dropTarget();
            return;
        }
    }

    D3DXVECTOR3 v, own, at;
    m_ownBody->IPhy_GetVel(&v);
    m_ownBody->IPhy_GetPos(&own);
    m_targetBody->IPhy_GetPos(&at);
    D3DXVECTOR3 turned;
    switch (turnToward(v, at - own, m_viewCos, m_maxTurn, &turned))
    {
    case TurnResult::OutOfView:
        ixprobe::getInstance()->trace("【Ms】Track: 目标超出视野，Tgt=%u\n", m_targetId);
        dropTarget();
        return;
    case TurnResult::Turned:
        break;
    // No speed, at the target or already on course: the velocity stays as it is and the target is
    // kept for the next step.
    default:
        return;
    }
    // Own velocity plus the gravity velocity is the new flight.
    const D3DXVECTOR3* fall = m_ownBody->IPhy_GetFallVel();
    // A turned velocity of (10, 0, 0) with a fall velocity of (0, -2, 0) is set as (10, 2, 0), so
    // gravity is not counted twice.
    m_ownBody->IPhy_SetVel(fall ? turned - *fall : turned);
    ixprobe::getInstance()->trace("【Ms】Track: 姿态修正，Tgt=%u\n", m_targetId);
}

const script::MemberTable& CMspTrack::scriptMemberTable()
{
    using M = script::Members<CMspTrack>;
    using A = script::MemberArgs;
    static const script::MemberTable t = script::MemberTable::make<CMspTrack, Item>({
        M::method("Init",
                  [](CMspTrack& s, A& a) -> script::Ret
                  {
                      s.Init(a.count() > 0 ? a.toDouble(0) : 0.0, a.count() > 1 ? a.toDouble(1) : 0.0);
                      return script::Ret::ok();
                  })
            .doc("(view half angle, largest turn per step) both in degrees"),
        M::method("SetTgt",
                  [](CMspTrack& s, A& a) -> script::Ret
                  {
                      s.SetTgt(a.count() > 0 ? a.toLong(0) : 0);
                      return script::Ret::ok();
                  })
            .doc("(character id) the target; negative asks OnSelectTgt, 0 none"),
        M::method("Sqrt",
                  [](CMspTrack&, A& a) -> script::Ret
                  { return script::Ret::real(std::sqrt(a.count() > 0 ? a.toDouble(0) : 0.0)); })
            .doc("(number) its square root"),
    });
    return t;
}
} // namespace VMissile
