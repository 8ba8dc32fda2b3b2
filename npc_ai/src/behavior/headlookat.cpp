/*
 * Turns an NPC's head bone toward its target by overriding the animated pose. OnActEnter only
 * switches the wish on or off through Enable; the bone itself changes hands in Update, which
 * measures the yaws, then calls Start or Stop. The active flag pairs each takeover with one
 * give-back, and LookAtBone relies on it to release the old bone before switching.
 */
#include "behavior/headlookat.h"

#include <cmath>

#include "aimath.h"
#include "aiproxy/aiproxy.h"
#include "iobjposemgr.h"

namespace
{
constexpr float kPi = 3.14159265f; // single precision, as the limit is kept
constexpr float kMinForward = 0.3f;
constexpr int32_t kLeaveBlend = 1000;
constexpr const char* kDefaultNeck = "Bip01 Neck";

bool Forward(const D3DXMATRIX& m)
{
    // For a unit-length row, 0.3 means the bone points within about 17 degrees of vertical, where
    // a yaw taken from it would be unsteady.
    return std::sqrt(m._11 * m._11 + m._13 * m._13) >= kMinForward;
}
} // namespace

IObjPoseMgr* HeadLookAt::Pose() const
{
    return body ? body->poseMgr : nullptr;
}

void HeadLookAt::LookAtBone(const char* head, const char* neck, float maxAngleDegrees)
{
    headName = head ? head : "";
    neckName = neck ? neck : "";
    maxAngle = maxAngleDegrees * kPi / 180.0f;
    if (IObjPoseMgr* pose = Pose())
    {
        // The bone held now is given back before the indices change, or
        // it would stay taken over with nothing turning it.
        Stop();
        headBone = pose->FindBone(headName.c_str());
        neckBone = pose->FindBone(neckName.c_str());
    }
}

void HeadLookAt::LookTarActs(std::vector<std::pair<int32_t, int32_t>> pairs)
{
    lookActs = std::move(pairs);
}

void HeadLookAt::OnActEnter(int32_t actionId)
{
    // The first matching pair wins when an action is listed twice.
    for (const auto& [id, time] : lookActs)
        if (id == actionId)
        {
            Enable(1, time);
            return;
        }
    Enable(0, kLeaveBlend);
}

void HeadLookAt::Enable(uint8_t on, int32_t time)
{
    // Going from one listed action to another returns here, so the blend time of the first stays
    // in use.
    if (enabled == on)
        return;
    blendTime = time;
    enabled = on;
    IObjPoseMgr* pose = Pose();
    if (!on || !pose)
        return;
    if (headBone < 0)
        headBone = pose->FindBone(headName.c_str());
    if (neckBone < 0)
        neckBone = pose->FindBone(neckName.c_str());
    if (neckBone < 0)
        neckBone = pose->FindBone(kDefaultNeck);
}

bool HeadLookAt::Measure()
{
    IObjPoseMgr* pose = Pose();
    if (!pose)
        return false;
    D3DXMATRIX neck, head;
    pose->GetBoneWorldMatrix(&neck, neckBone, -1);
    pose->GetBoneWorldMatrix(&head, headBone, -1);
    if (!Forward(neck) || !Forward(head))
        return false;
    CAIProxy* target = body->aiData ? body->aiData->target.Get() : nullptr;
    if (!target)
        return false;
    // A target without a pose stands at the origin, as its variables say.
    D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    if (const BTreeRunData* other = target->GetContext(); other && other->poseMgr)
        other->poseMgr->GetPos(&at);
    // Yaw is measured from +x toward +z: a target straight along +z gives pi/2.
    targetYaw = NormalizeAngle(std::atan2(at.z - head._43, at.x - head._41));
    neckYaw = NormalizeAngle(std::atan2(neck._13, neck._11));
    headYaw = NormalizeAngle(std::atan2(head._13, head._11));
    return true;
}

void HeadLookAt::Start()
{
    if (active)
        return;
    active = 1;
    if (IObjPoseMgr* pose = Pose())
        pose->SetBoneCtrl(headBone, kTakeOver, blendTime);
    // Begins from the offset the animation left: head 0.5 and neck 0.2 give 0.3.
    headTurn = NormalizeAngle(headYaw - neckYaw);
}

void HeadLookAt::Stop()
{
    if (!active)
        return;
    if (IObjPoseMgr* pose = Pose())
        pose->SetBoneCtrl(headBone, kGiveBack, blendTime);
    active = 0;
}

void HeadLookAt::Update(int32_t elapsedMs)
{
    if (!Pose() || headBone < 0 || neckBone < 0)
        return;
    if (!enabled)
    {
        Stop();
        return;
    }
    const bool measured = Measure();
    const float neckDiff = NormalizeAngle(neckYaw - targetYaw);
    const float headDiff = NormalizeAngle(headYaw - targetYaw);
    // After a failed measurement the yaws may be stale, so the differences count only when
    // measured is true.
    if (!measured || neckDiff > maxAngle || neckDiff < -maxAngle)
    {
        Stop();
        return;
    }
    Start();
    float step = static_cast<float>(elapsedMs) * rate / 1000.0f;
    // Caps the step at the remaining angle to prevent overshoot: 16 ms at rate 1 allows 0.016, but
    // a difference of 0.01 moves only 0.01.
    if (std::fabs(headDiff) <= step)
        step = std::fabs(headDiff);
    if (headDiff <= 0.0f)
        headTurn -= step;
    else
        headTurn += step;
    Pose()->SetBoneRot(headBone, 0.0f, 0.0f, -headTurn);
}
