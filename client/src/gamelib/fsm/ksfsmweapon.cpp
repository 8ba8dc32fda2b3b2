// KsFsm's long-range weapon: the second table of script methods (aiming
// along the model's binding point, the missile emitter's track preview and
// shots, the bone and camera pitch of the aim, the shot gap) and the gap
// timer every frame runs first.
//
// The shot gap: "remaining" is the gap the next shot must wait; every
// accepted shot after the first adds "step" to it until it reaches "limit"
// (from above for a shrinking gap, a step below 1; from below for a growing
// one) and stays there. A remaining of -1 stands for the interval.
//
// The records a shot hands the emitter (the attack record and the scale
// record) are locals registered in the native-object table for that call
// only; the emitter copies what it needs before it returns.
#include <cmath>
#include <string>

#include "attackboxdata.h"
#include "emitterscale.h"
#include "gamelib/action/ksaction.h"
#include "gamestatic/gamestatic3d.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksfsmmembers.h"
#include "lm3dconvert.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"

namespace
{
using M = script::Members<KsFsm>;
using script::MemberArgs;
using script::Ret;

// The ids are computed from the method names when this unit compiles, and the calls below go by
// id, not by string. The spelling therefore has to match the target's own, odd forms such as
// SetBindCamerMode included, since another spelling gives another id.
constexpr int kResize = script::idOf("Resize");
constexpr int kCamResize = script::idOf("CamResize");
constexpr int kSetBindCamerMode = script::idOf("SetBindCamerMode");
constexpr int kDisableTrack = script::idOf("DisableTrack");
constexpr int kEnableTrack = script::idOf("EnableTrack");
constexpr int kSetTrackEmit = script::idOf("SetTrackEmit");
constexpr int kPulseEmitter = script::idOf("PulseEmitter");

// The turn "ChgRoleRotate" spreads over (the position manager's time).
constexpr float kRoleTurnTime = 10.0f;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// The body's missile emitter.
Item* bodyMs(KsFsm& f)
{
    // Looked up again on each call and not cached, so every shot or preview uses the emitter the
    // body has at that moment. The result is null without a parent as well as without the item,
    // and callers test it before use.
    Item* parent = f.getParent();
    return parent ? parent->find("BodyMs", 5) : nullptr;
}

// Both vectors start at zero, which is the answer aimLine gives when there is no line to compute.
// A zero direction therefore means "no direction"; any other one has unit length.
struct AimLine
{
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 direction{0, 0, 0};
};

// From the binding point's fix point through the camera focus point; the
// focus is where the shot starts. A model without a binding point (or an
// action item that is no model) aims from the origin with no direction.
AimLine aimLine(Item* action)
{
    AimLine line;
    // The action item arrives as a plain Item, and the cast decides whether it has the two points
    // at all. A null item also gives a null model, so callers need no test of their own for this.
    auto* model = dynamic_cast<ksAction*>(action);
    if (!model)
        return line;
    const K3Vector3 fix = model->GetFixPos();
    const K3Vector3 focus = model->GetFocusPos();
    line.position = D3DXVECTOR3(focus.x, focus.y, focus.z);
    D3DXVECTOR3 d(focus.x - fix.x, focus.y - fix.y, focus.z - fix.z);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // With both points in the same place the division would be by zero, so the direction stays
    // zero while the position is still set. For example fix (0, 0, 0) and focus (0, 3, 4) give
    // length 5, position (0, 3, 4) and direction (0, 0.6, 0.8).
    if (length > 0.0f)
        line.direction = D3DXVECTOR3(d.x / length, d.y / length, d.z / length);
    return line;
}

void forward(Item* target, int id, const script::Argument& args)
{
    if (target)
        target->fun(id, args);
}

// The arguments of a member call as a list of their own.
script::ARGS argsOf(MemberArgs& a)
{
    // Rebuilds the list in the same order and with the same count, so a forwarding method stays
    // neutral to what its target accepts. Nothing is checked or converted here.
    script::ARGS args;
    for (int i = 0; i < a.count(); ++i)
        args.add(a.value(i).get());
    return args;
}

// One handler serves several script methods: the id is a template argument, so each instance is a
// plain function the member table can hold. Unlike ResetBinding, it answers CFUN_OK without a
// model, and the target's own result is dropped.
template <int Id> Ret toAction(KsFsm& f, MemberArgs& a)
{
    if (Item* action = f.ActionItem())
    {
        // Holds a reference while the model's method runs, as a script reached from it could drop
        // the item.
        script::VREFT<Item> keep(action);
        action->fun(Id, argsOf(a));
    }
    return Ret::ok();
}

bool gapReached(const KsFsm::TriggerRecord& t)
{
    // The sign of the step picks the side the limit is approached from. Step -50 with limit 300 is
    // reached at 300 or less; step 50 with limit 800 is reached at 800 or more. A step of 0 counts
    // with the shrinking side.
    return t.step < 1 ? t.limit >= t.remaining : t.remaining >= t.limit;
}

void advanceGap(KsFsm::TriggerRecord& t)
{
    // The clamp after the addition keeps an uneven step from passing the limit. From 340 with step
    // -80 and limit 300 the sum is 260, which counts as reached and is set back to 300.
    t.remaining += t.step;
    if (gapReached(t))
        t.remaining = t.limit;
}

// The integer a script result gives; 0 without a value.
long valueOf(const script::CFUNRESULT& r)
{
    return r.hasValue() ? r.value()->to_long() : 0;
}

Ret resetBinding(KsFsm& f, MemberArgs&)
{
    Item* action = f.ActionItem();
    if (!action)
        return Ret::err();
    script::VREFT<Item> keep(action);
    action->fun(kResize, script::Argument());
    action->fun(kCamResize, script::Argument());
    action->fun(kSetBindCamerMode, script::ARGS(1L));
    return Ret::ok();
}

Ret disableTrack(KsFsm& f, MemberArgs& a)
{
    Item* ms = bodyMs(f);
    if (!ms)
        return Ret::err();
    forward(ms, kDisableTrack, argsOf(a));
    return Ret::ok();
}

Ret enableTrack(KsFsm& f, MemberArgs& a)
{
    Item* ms = bodyMs(f);
    // All tests come before the first call on the emitter, so a refused call leaves the track as
    // it was.
    if (a.count() > 2 || !ms || !f.ActionItem())
        return Ret::err();
    // The value goes through float first, so the emitter sees single precision although the
    // argument list carries a double. The default of -1 is passed on as it is; its handling is up
    // to the emitter.
    const double speed = a.count() >= 1 ? double(float(a.toDouble(0))) : -1.0;
    const long n = a.count() >= 2 ? a.toLong(1) : 0;
    const AimLine line = aimLine(f.ActionItem());
    // The order is fixed by what the emitter's EnableTrack reads: position, direction, speed, n.
    script::ARGS args(_ToScriptObject(line.position).get());
    args.add(_ToScriptObject(line.direction).get());
    args.add(speed);
    args.add(n);
    forward(ms, kEnableTrack, args);
    return Ret::ok();
}

Ret setTrackEmit(KsFsm& f, MemberArgs& a)
{
    Item* ms = bodyMs(f);
    if (a.count() != 2 || !ms || !f.ActionItem())
        return Ret::err();
    // Two calls follow on the same emitter, so the reference has to last beyond the first one.
    script::VREFT<Item> keep(ms);
    forward(ms, kSetTrackEmit, script::ARGS(a.toLong(0), a.toLong(1)));
    script::ARGS track;
    track.add(-1.0);
    track.add(0L);
    forward(ms, kEnableTrack, track);
    return Ret::ok();
}

Ret ksStartEmitter(KsFsm& f, MemberArgs& a)
{
    Item* ms = bodyMs(f);
    if (a.count() < 2 || !ms || !f.ActionItem())
        return Ret::err();
    const AimLine line = aimLine(f.ActionItem());

    // Must stay alive until PulseEmitter returns, because the handle made further down refers to
    // this local and not to a copy. An omitted scale is 1, which leaves the value it multiplies
    // unchanged.
    EmitterScale scale;
    scale.speed = a.count() >= 3 ? float(a.toDouble(2)) : 1.0f;
    scale.lifetime = a.count() >= 4 ? float(a.toDouble(3)) : 1.0f;

    AttackBoxData record;
    record.duration = 1;
    record.act = f.CurIndex();
    record.partId = -1;
    record.start = 0;
    record.end = 0;
    // Keeps the low 32 bits of the 64-bit state time. Values up to 2147483647 come through
    // unchanged; the step through unsigned types makes the cut explicit.
    record.elapsed = int32_t(uint32_t(uint64_t(f.GetStateTime64())));
    record.kind = -1;
    record.mode = AttackBoxData::kModeProjectile;
    // Collects the conditions of every ready attack row related to the running state into one flat
    // list, in row order and with duplicates kept. Without a relation or a stateattackdef link the
    // list stays empty and the shot is still fired.
    if (TBDATA::CRelateTable* relation = f.CurRelation().get())
        if (relation->SelectRelate("stateattackdef"))
        {
            std::vector<xref<TBDATA::CDBRow>> attacks;
            relation->GetRelatedRows(attacks);
            for (const xref<TBDATA::CDBRow>& attack : attacks)
            {
                if (!attack || !attack->IsReady())
                    continue;
                std::vector<xref<TBDATA::CDBRow>> conditions;
                if (xref<TBDATA::CRelateTable> cond = attack->GetRelateTable("attcond"))
                    cond->GetRelatedRows(conditions);
                for (const xref<TBDATA::CDBRow>& c : conditions)
                    if (c)
                        record.conditions.push_back(c->GetInt(1));
            }
        }

    // Registered only after the record is complete. The handles are declared after the records
    // they point to, so on return they are destroyed first and no handle outlives its record.
    qfx::NativeCallHandle recordHandle(AttackBoxData::kHandleType, &record);
    qfx::NativeCallHandle scaleHandle(EmitterScale::kHandleType, &scale);
    script::VREFT<Item> keep(ms);
    // PulseEmitter reads its arguments by position: aim position, direction, the script's two
    // values, the record handle, two zeros, the scale handle. The first two script values are
    // passed on unconverted.
    script::ARGS args(_ToScriptObject(line.position).get());
    args.add(_ToScriptObject(line.direction).get());
    args.add(a.value(0).get());
    args.add(a.value(1).get());
    args.add(long(recordHandle.handle()));
    args.add(0L);
    args.add(0L);
    args.add(long(scaleHandle.handle()));
    ms->fun(kPulseEmitter, args);
    return Ret::ok();
}

Ret chgAimShape(KsFsm& f, MemberArgs& a)
{
    // A negative shape counts as none given, and the stored one is used.
    if (a.count() == 1 && a.toLong(0) >= 0)
        f.SetAimShape(int32_t(a.toLong(0)));
    if (Item* parent = f.getParent())
        parent->scriptprc("ChgAimShape", script::ARGS(long(f.AimShape())));
    // What is stored is the shape for the next call, not the one just sent. ChgAimShape(1) sends 1
    // and stores 0; a following call without argument sends 0 and stores 1. Any shape other than 0
    // toggles to 0.
    f.SetAimShape(f.AimShape() == 0 ? 1 : 0);
    return Ret::ok();
}

Ret setActTm(KsFsm& f, MemberArgs& a)
{
    Item* parent = f.getParent();
    TBDATA::CDBRow* row = f.CurRow();
    if (!parent || parent->getObjectType() != 1 || !row || !row->IsReady())
        return Ret::err();
    KsFsm::TriggerRecord& t = f.Trigger();
    const int32_t gap = a.count() == 1 ? int32_t(a.toLong(0)) : t.remaining;
    // Column 3 is the state's duration, of which 100 ms are left out of the stretch. A duration of
    // 400 gives 300, and with a gap of 450 the factor is 1.5.
    const int32_t normal = row->GetInt(3) - 100;
    if (normal == 0)
    {
        // A state of 100 ms has no time left to stretch.
        probe()->trace("远程武器设置动作间隔倍比: 当前间隔时间:[%d], 动作正常时间:[%d] 倍比不变\n", gap,
                       normal);
        return Ret::ok();
    }
    const float factor = float(gap) / float(normal);
    probe()->trace("远程武器设置动作间隔倍比: 当前间隔时间:[%d], 动作正常时间:[%d] 倍比:[%f]\n", gap, normal,
                   double(factor));
    f.SetActBlend(factor, 0);
    return Ret::ok();
}

Ret shootKS(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const long shotA = a.toLong(0);
    const long shotB = a.toLong(1);
    KsFsm::TriggerRecord& t = f.Trigger();
    const int64_t now = f.currentTimeMillis();
    // Resolved before the traces and the comparison, so the rest of the method works with a real
    // gap and never with the marker.
    if (t.remaining == -1)
        t.remaining = t.interval;
    probe()->trace("LongRangeWeapon 上次射击时间:[%d] \n", int32_t(t.start));
    // A start of 0 means no shot or series has begun, so the first shot neither waits nor moves
    // the gap on.
    if (t.start != 0)
    {
        // The difference is taken in 64 bits and narrowed afterwards, so the size of the clock
        // value itself does not matter.
        const int32_t elapsed = int32_t(now - t.start);
        probe()->trace("LongRangeWeapon 本次射击间隔时间:[%d] 实际间隔时间:[%d]\n", t.remaining, elapsed);
        if (elapsed < t.remaining)
            return Ret::err();
        // The wait was tested against the old gap; the value advanced here is the one the next
        // shot waits for, and the one the UI is told below. With gap 500, step -50 and limit 300
        // the waits run 500, 450, 400, 350, 300 and then stay.
        if (!gapReached(t))
            advanceGap(t);
    }
    script::VREFT<Item> keep(&f);
    // CanShoot acts as the gate: a value of 0 refuses, another value leads on to ShootKSScp, whose
    // result replaces it. Without a value ShootKSScp is skipped and the answer becomes 0.
    script::CFUNRESULT r = f.scriptprc("CanShoot", script::ARGS(shotA, shotB));
    if (r.hasValue())
    {
        if (r.value()->to_long() == 0)
            return Ret::err();
        r = f.scriptprc("ShootKSScp", script::ARGS(shotA, shotB));
    }
    const long v = valueOf(r);
    // Set only past the CanShoot test, so a refusal does not restart the wait. It takes the time
    // read on entry, which keeps the scripts' own running time out of the gap.
    t.start = now;
    // The UI item is kept after the first lookup; while none is found, each shot that gets here
    // looks again.
    if (!f.GameUiItem().get())
        f.GameUiItem() = CGameStatic_3d::GetGameUI();
    if (Item* ui = f.GameUiItem().get(); ui && v == shotA)
        ui->scriptprc("SetShootGap", script::ARGS(long(t.remaining)));
    return Ret::integer(v);
}

Ret setTriggerTMParam(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    // The interval is set along with the remaining gap, as it is what a remaining of -1 falls back
    // to. Setting start to now makes the first shot of the series wait too.
    KsFsm::TriggerRecord& t = f.Trigger();
    t.remaining = int32_t(a.toLong(0));
    t.interval = t.remaining;
    t.step = int32_t(a.toLong(1));
    t.limit = int32_t(a.toLong(2));
    t.start = f.currentTimeMillis();
    return Ret::ok();
}

Ret chgRoleRotate(KsFsm& f, MemberArgs& a)
{
    PosmgrInterface* pm = f.Posmgr();
    if (a.count() < 1 || !pm)
        return Ret::err();
    // The turn is relative to the current heading: at 30 degrees an argument of 45 turns to 75,
    // and a negative one turns the other way.
    pm->RoteTo(kRoleTurnTime, pm->GetRote() + float(a.toDouble(0)));
    return Ret::ok();
}
} // namespace

void KsFsm::GapTmOver()
{
    // Only user values ending in 9 take part, such as 9, 19 or 109. The others leave before any
    // state is touched, which keeps the per-frame cost low.
    if (m_userValue % 10 != 9)
        return;
    TriggerRecord& t = m_trigger;
    if (t.remaining == -1)
        t.remaining = t.interval;
    // All three must hold: a series or shot has begun, the flag is armed and the gap has passed.
    // An armed flag simply waits through the frames before that.
    if (t.start == 0 || !m_gapOver || int32_t(currentTimeMillis() - t.start) < t.remaining)
        return;
    // Disarmed after the call: a re-arm from inside the script would fire
    // again at once, the gap being over still.
    script::VREFT<Item> keep(this);
    scriptprc("GapTmOver");
    m_gapOver = false;
}

std::vector<script::MemberEntry> fsmWeaponMembers()
{
    // Each entry ties the name scripts use to a handler in this unit, so renaming one changes the
    // script interface. The doc texts state the argument and error rules and need to follow the
    // handlers.
    return {
        M::method("ResetBinding", resetBinding)
            .doc("() the model's Resize, CamResize and SetBindCamerMode(1); CFUN_ERR without the model"),
        M::method("DisableTrack", disableTrack)
            .doc("(...) BodyMs's DisableTrack with the same arguments; CFUN_ERR without BodyMs"),
        M::method("EnableTrack", enableTrack)
            .doc(
                "([speed [, n]]) BodyMs's EnableTrack along the aim line (from the binding point's fix point "
                "through the camera focus); speed -1 and n 0 by default; CFUN_ERR with more than two "
                "arguments, "
                "without BodyMs or the model"),
        M::method("SetTrackEmit", setTrackEmit)
            .doc(
                "(a, b) BodyMs's SetTrackEmit(a, b), then EnableTrack(-1, 0); CFUN_ERR without BodyMs or the "
                "model"),
        M::method("SetBoneRotate", toAction<script::idOf("SetBoneRotate")>)
            .doc("(...) the model's SetBoneRotate with the same arguments"),
        M::method("SetCameraPitch", toAction<script::idOf("SetCameraPitch")>)
            .doc("(...) the model's SetCameraPitch with the same arguments"),
        M::method("PlayBoneFrame", toAction<script::idOf("PlayBoneFrame")>)
            .doc("(...) the model's PlayBoneFrame with the same arguments"),
        M::method("ResetBone", toAction<script::idOf("ResetBone")>)
            .doc("(...) the model's ResetBone with the same arguments"),
        M::method("KSStartEmitter", ksStartEmitter)
            .doc("(a, b [, speed scale [, lifetime scale]]) one shot: BodyMs's PulseEmitter along the aim "
                 "line "
                 "with the running state's attack record and conditions; CFUN_ERR without BodyMs or the "
                 "model"),
        M::method("ChgAimShape", chgAimShape)
            .doc("([shape]) the body's ChgAimShape with the aim shape (set first when given), then toggles "
                 "it"),
        M::method("SetActTm", setActTm)
            .doc("([gap]) the running state plays at gap / (duration - 100), the shot gap by default; "
                 "player bodies only, CFUN_ERR otherwise or without a state row"),
        M::method("ShootKS", shootKS)
            .doc(
                "(a, b) a shot once the gap has passed: CanShoot(a, b), then ShootKSScp(a, b); their answer, "
                "0 without one; the game UI's SetShootGap when it is a; CFUN_ERR too early or refused"),
        M::method("SetGapOverFlag",
                  [](KsFsm& f, MemberArgs&)
                  {
                      // Only arms the flag; the call itself comes from the frame's GapTmOver.
                      // Arming again before it fires still gives a single call.
                      f.GapOver() = true;
                      return Ret::ok();
                  })
            .doc("() the machine's GapTmOver() is called once when the gap has passed"),
        M::method("SetTriggerTMParam", setTriggerTMParam)
            .doc("(gap, step, limit) a new shot series: the next shot waits gap, each further one step more, "
                 "until limit"),
        M::method("ChgRoleRotate", chgRoleRotate)
            .doc("(degrees) the body turns by that much; CFUN_ERR without the position manager"),
    };
}
