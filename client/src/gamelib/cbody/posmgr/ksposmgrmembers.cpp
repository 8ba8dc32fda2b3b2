// The script vocabulary of KsPosmgr. A method called with fewer arguments
// than it reads answers CFUN_ERR and changes nothing.
#include <string>

#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "ksposmgr.h"
#include "msgsendinterface.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// Degrees in one radian, about 57.2958. Multiplying by it turns a body or mouse angle into the
// degrees the manager stores, and dividing goes back: 90 / 57.2958 gives 1.5708.
constexpr float kDegPerRad = 180.0f / 3.14159265358979323846f;

// Narrows the double that the argument list delivers to the float the manager's methods take. It
// makes no count check of its own, so it relies on the handler running under Needs with a large
// enough N.
float f(MemberArgs& a, int i)
{
    return float(a.toDouble(i));
}

// The handler runs only with at least N arguments.
template <int N, class Fn> struct Needs
{
    // Wraps a handler that returns nothing into one that answers a Ret. The count is tested before
    // the handler reads or changes anything, so a short call leaves the manager as it was. Surplus
    // arguments are accepted and ignored.
    Ret operator()(KsPosmgr& p, MemberArgs& a) const
    {
        if (a.count() < N)
            return Ret::err();
        // A new handler object is made for each call, which only works for a type that can be
        // built from nothing. A lambda with a capture would not compile here.
        Fn{}(p, a);
        return Ret::ok();
    }
};
// The parameter has no name because only its type matters: N is written out at the call and Fn is
// deduced from the lambda passed in.
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    return {};
}

// Shared by the method and the setter of the same name, so it answers a Ret itself and does its
// own count check. The setter turns that answer into a bool, where only an error counts as
// failure.
Ret nameItem(KsPosmgr& p, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The temporary string gives setName a terminated text and lives until that call returns.
    p.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&p, 5);
    return Ret::ok();
}

// Faces a yaw in one step, with no timed turn and no pose message of its own. Without a body it
// returns before the target yaw is touched, so target and body change together or not at all.
void npcNetRote(KsPosmgr& p, MemberArgs& a)
{
    IPhysics4Game* body = p.Physics();
    if (!body)
        return;
    const float yaw = f(a, 0);
    // Read before IPhy_SetDir below, since both traces report the yaw the body had until now. The
    // body answers in radians, so it is converted to be comparable with the received degrees.
    const float old = body->IPhy_GetYawTotal() * kDegPerRad;
    ixprobe::getInstance()->trace("【Rtest】Recv: %f, %f\n", old, yaw);
    p.SetTargetYaw(yaw);
    // The target yaw keeps the degrees while the body takes radians: a received 180 reaches it as
    // about 3.1416.
    body->IPhy_SetDir(yaw / kDegPerRad);
    ixprobe::getInstance()->trace("【Sync】NpcRote: %f, %f\n", old, yaw);
}
} // namespace

// The table is built on the first call and shared by every manager, so the handlers capture
// nothing and get their manager as an argument. An entry that reads arguments either goes through
// needs with the count it reads or, like nameItem, checks the count itself.
const script::MemberTable& KsPosmgr::scriptMemberTable()
{
    using M = script::Members<KsPosmgr>;
    static const script::MemberTable t = script::MemberTable::make<KsPosmgr, Item>({
        M::method("ChgDirByKey", [](KsPosmgr& p, MemberArgs&) { return p.KeyRote(p.KeyDir()), Ret::ok(); })
            .doc("() turns toward the key direction last set, relative to the camera"),
        M::method("SetMouseGap", needs<1>(
                                     [](KsPosmgr& p, MemberArgs& a)
                                     {
                                         // With rote mode 0 the gap is ignored. Otherwise it is
                                         // subtracted, so a positive gap lowers the yaw: from 90
                                         // degrees a gap of 0.1 asks for 90 - 5.73 = 84.27. RoteTo
                                         // takes the time first and the yaw second, the reverse of
                                         // SetRote.
                                         if (p.RoteMode() != 0)
                                             p.RoteTo(5, p.GetRote() - f(a, 0) * kDegPerRad);
                                     }))
            .doc("(gap in radians) with the rote mode on, turns by the gap over 5 ms"),
        M::method("npcnetrot", needs<1>([](KsPosmgr& p, MemberArgs& a) { npcNetRote(p, a); }))
            .doc("(yaw in degrees) faces the yaw at once"),
        M::method("NetRote", needs<2>([](KsPosmgr& p, MemberArgs& a) { p.SetRote(f(a, 0), f(a, 1)); }))
            .doc("(yaw in degrees, time in ms) turns to the yaw over the time, at once below 0.00001"),
        M::method("setplanoff", needs<4>([](KsPosmgr& p, MemberArgs& a)
                                         { p.SetPlanOff(f(a, 0), f(a, 1), f(a, 2), f(a, 3)); }))
            .doc("(start, end, length, angle in degrees) moves the body by the length between the times"),
        M::method("setupoff", needs<4>([](KsPosmgr& p, MemberArgs& a)
                                       { p.SetUpOff(f(a, 0), f(a, 1), f(a, 2), a.toLong(3) > 0); }))
            .doc(
                "(start, end, height, flag) lifts the body by the height between the times, without gravity"),
        M::method("setangoff", needs<2>([](KsPosmgr& p, MemberArgs& a) { p.SetAngOff(f(a, 0), f(a, 1)); }))
            .doc("(time, angle in radians) the turn reaches the angle at the time"),
        M::method("setpause", needs<2>([](KsPosmgr& p, MemberArgs& a)
                                       { p.AddPause(int(a.toLong(0)), int(a.toLong(1))); }))
            .doc("(start, end) holds the plan, up, angle and root-motion offsets between the times"),
        M::method("offrestart",
                  needs<1>([](KsPosmgr& p, MemberArgs& a) { p.RestartOffset(int(a.toLong(0))); }))
            .doc("(kind) replays an offset timeline from 0: 0 plan, 1 up, 2 angle, 3 root motion, 4 pause, 5 "
                 "interpolation"),
        M::method("offclear", needs<1>([](KsPosmgr& p, MemberArgs& a) { p.ClearOffset(int(a.toLong(0))); }))
            .doc("(kind) clears an offset timeline, kinds as offrestart"),
        M::method("setphysics", needs<1>(
                                    [](KsPosmgr& p, MemberArgs& a)
                                    {
                                        // An argument that is no item leaves the present body
                                        // bound. This differs from SetMsgSender, where such an
                                        // argument removes the sender.
                                        if (Item* body = ksc::ItemArgument(a, 0))
                                            p.SetPhysics(body);
                                    }))
            .doc("(physics body) the body the offsets move"),
        M::method("name", nameItem)
            .doc("(text) names the item and makes it its parent's child 5 and variable"),
        M::method("SetRoteGap", needs<1>(
                                    [](KsPosmgr& p, MemberArgs& a)
                                    {
                                        p.SetRoteGap(f(a, 0));
                                        ixprobe::getInstance()->trace("【PosMgr】RoteGap(%f)\n", p.RoteGap());
                                    }))
            .doc("(degrees per 20 ms) the speed of key turns"),
        M::method("SetMsgSender", needs<1>(
                                      [](KsPosmgr& p, MemberArgs& a)
                                      {
                                          Item* item = ksc::ItemArgument(a, 0);
                                          // Starts as null so that a missing item, or one that
                                          // hands out no such interface, ends in a null sender
                                          // instead of keeping the former one.
                                          void* sender = nullptr;
                                          if (item)
                                              item->QueryInterface2(MsgSendInterface::kId, &sender);
                                          // The cast adjusts nothing, so the pointer must be
                                          // exactly the MsgSendInterface part that QueryInterface2
                                          // wrote. The manager stores it as a plain pointer and
                                          // does not own it.
                                          p.SetMsgSender(static_cast<MsgSendInterface*>(sender));
                                      }))
            .doc("(character) the message sender of the pose messages; none for an object without one"),
        M::method("NoKeyInput", [](KsPosmgr& p, MemberArgs&) { return p.SetKeyInput(false), Ret::ok(); })
            .doc("() GetRote answers the body's yaw from now on"),
        M::method("SetPosImm", needs<3>(
                                   [](KsPosmgr& p, MemberArgs& a)
                                   {
                                       // The vector is local to this handler, so the pointer
                                       // passed on is valid only during the SetPosImm call.
                                       const D3DXVECTOR3 v(f(a, 0), f(a, 1), f(a, 2));
                                       p.SetPosImm(&v);
                                   }))
            .doc("(x, y, z) places the body at once, without a message"),
        M::method("loadmovoff", needs<1>([](KsPosmgr& p, MemberArgs& a) { p.LoadMovDescFile(a.cstr(0)); }))
            .doc("(file) plays the movement description's root motion from now"),
        M::method("SelfUpdate",
                  needs<1>([](KsPosmgr& p, MemberArgs& a) { p.SetSelfUpdate(a.toLong(0) > 0); }))
            .doc("(1 or 0) 1: the item moves its body every frame itself"),
        M::method("SetModScale", needs<1>([](KsPosmgr& p, MemberArgs& a) { p.SetSpeed(f(a, 0)); }))
            .doc("(scale) multiplies every planar, vertical and root-motion step"),
        M::method("SetCamMode", needs<1>([](KsPosmgr& p, MemberArgs& a) { p.SetCamMode(int(a.toLong(0))); }))
            .doc("(mode) kept for the camera"),
        M::method("SetSyncDirTh", needs<1>([](KsPosmgr& p, MemberArgs& a) { p.SetSyncThreshold(f(a, 0)); }))
            .doc("(degrees) the smallest change of yaw that sends another pose message"),
        M::method("ChgDirIp", needs<2>([](KsPosmgr& p, MemberArgs& a) { p.RoteTo(f(a, 0), f(a, 1)); }))
            .doc("(time in ms, yaw in degrees) turns to the yaw over the time and sends the pose"),
        // Compared by the class's dispatcher and left to the item's own:
        // nothing of the position manager answers it.
        M::method("Infix_Regist", [](KsPosmgr&, MemberArgs&) { return Ret::norun(); })
            .doc("passed on to the item's own members"),
        M::setter("name", [](KsPosmgr& p, MemberArgs& a) { return nameItem(p, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    return t;
}
