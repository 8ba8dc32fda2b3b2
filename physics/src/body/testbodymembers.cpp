// The script methods of "PhyBody" (testbody.h), in the order the class
// dispatches them. Where a method needs the movement record and the body no
// longer has one, it does nothing and answers CFUN_OK unless it says
// otherwise. Interfaces go to scripts as handles of the native-object
// table, results through an argument into a value written in place, never
// through addresses.
#include <chrono>
#include <cmath>
#include <limits>

#include "body/boxtable.h"
#include "body/testbody.h"
#include "inplacevalues.h"
#include "ixprobe.h"
#include "lm3dconvert.h"
#include "movcontrol/boneframe.h"
#include "movestate.h"
#include "physbody.h"
#include "phyworld/worldlock.h"
#include "posemath.h"
#include "scriptquery.h"
#include "scriptvalue.h"
#include "system.h"

namespace
{
using M = script::Members<CTestBody>;
using script::MemberArgs;
using script::Ret;

constexpr unsigned kWarn = 70000;
// Links heading and model yaw: model yaw = -kHalfPi - heading. The formula is its own inverse, so
// "angle" uses it to go from heading to model yaw and "rotate" to go back.
constexpr float kHalfPi = 1.5707964f;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

float f(const MemberArgs& a, int i)
{
    return static_cast<float>(a.toDouble(i));
}

// Reads three separate number arguments starting at i and checks none of them. Methods that take
// one vector value use vectorArg instead.
D3DXVECTOR3 vec3(const MemberArgs& a, int i)
{
    return D3DXVECTOR3(f(a, i), f(a, i + 1), f(a, i + 2));
}

// A vector argument (a vector value or text); false for anything else.
bool vectorArg(const MemberArgs& a, int i, D3DXVECTOR3& out)
{
    VREF v = a.value(i);
    // Starting from NaN exposes a conversion that reports success but fills only some components:
    // if z was never written it is still NaN and the argument is refused. Infinite numbers are
    // refused the same way, and out changes only on success.
    const float unset = std::numeric_limits<float>::quiet_NaN();
    D3DXVECTOR3 r(unset, unset, unset);
    if (!v || !_FromScriptObject(v.get(), r) || !std::isfinite(r.x) || !std::isfinite(r.y) ||
        !std::isfinite(r.z))
        return false;
    out = r;
    return true;
}

// Null for a missing argument, for one that is no object and for an object without an item view.
// The result is a plain pointer that carries no hold, meant for use within the call.
Item* itemArg(const MemberArgs& a, int i)
{
    script::ScriptObject* o = i < a.count() ? a.object(i) : nullptr;
    VREF as = o ? o->QueryInterface("Item") : VREF();
    return dynamic_cast<Item*>(as.get());
}

// The call's own arguments, to be passed on.
script::ARGS sameArgs(const MemberArgs& a)
{
    script::ARGS args;
    // An argument without a value is left out, so those after it move up: a first, an empty second
    // and a third argument arrive as two.
    for (int i = 0; i < a.count(); ++i)
        if (VREF v = a.value(i))
            args.add(v.get());
    return args;
}

// The named direct child's method with the same arguments: its result, or
// CFUN_ERR without the child.
Ret passToChild(CTestBody& b, const char* child, const char* method, const MemberArgs& a, bool countOnly)
{
    // Only a direct child is found, not one further down.
    Item* c = b.find(child, 0);
    if (!c)
        return Ret::err();
    const script::CFUNRESULT r = c->fun(method, sameArgs(a));
    // The script gets just the status, not the child's value. With countOnly a call that returned
    // nothing counts as failed; without it only an error does. So GetHurtType fails on an empty
    // answer while SetAbvFlag accepts one.
    if (countOnly)
        return r.hasValue() && !r.isError() ? Ret::ok() : Ret::err();
    return r.isError() ? Ret::err() : Ret::ok();
}

void setHeadingVelocity(MoveState& s, float speed, float angle)
{
    // The heading is measured from the x axis towards z, and the vertical part becomes 0. Speed 2
    // at angle 0 gives (2, 0, 0), at 1.5708 it gives (0, 0, 2). Whatever controlVelocity held
    // before is replaced.
    s.controlVelocity = D3DXVECTOR3(speed * std::cos(angle), 0, speed * std::sin(angle));
}

// Runs fn only when the body still has its movement record. fn has no say in the result: once it
// has run the answer is CFUN_OK, even if it chose to change nothing. errWithout decides what a
// script sees when the record is gone.
template <class Fn> Ret withRecord(CTestBody& b, Fn fn, bool errWithout = false)
{
    MoveState* s = b.GetMoveState();
    if (!s)
        return errWithout ? Ret::err() : Ret::ok();
    fn(*s);
    return Ret::ok();
}
} // namespace

const script::MemberTable& CTestBody::scriptMemberTable()
{
    // Built once, on the first call, and shared by all bodies. The method functions therefore
    // capture nothing and get the body and the arguments anew with each call.
    static const script::MemberTable t = script::MemberTable::make<CTestBody, Item>({
        M::method("GetHideState", [](CTestBody& b, MemberArgs&) { return Ret::integer(b.hidden ? 1 : 0); })
            .doc("() 1 while the body is hidden from the collision system"),
        M::method("SetHideState",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Any number but 0 hides the body, negative ones included. Switches such as
                      // savepos, AlignCam and SelfMov read their argument differently: they need a
                      // number above 0, so -1 turns them off.
                      b.hidden = a.toLong(0) != 0;
                      return Ret::ok();
                  })
            .doc("(on) hides the body: the collision system neither moves nor tests it"),
        M::method("GetContactState", [](CTestBody& b, MemberArgs&) { return Ret::integer(b.Data().contactBits); })
            .doc("() the contact bits: ground 1, wall 2, ceiling 4; -1 before the first change"),
        M::method("name",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // The name is copied into a string of its own, since it is used three times
                      // while item calls run in between.
                      const std::string s(a.cstr(0));
                      b.setName(s.c_str());
                      b.moveIndexOfParent(8);
                      // A body without a parent is still renamed; only the variable is skipped.
                      if (Item* parent = b.getParent())
                          parent->setVar(s.c_str(), &b);
                      return Ret::ok();
                  })
            .doc("(name) names the body, moves it to index 8 of its siblings and sets the parent's variable "
                 "of that name to it"),
        M::method("SetUserId", [](CTestBody&, MemberArgs&) { return Ret::ok(); }).doc("(any) kept for old scripts"),
        M::method("savepos",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.savePos = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(on) whether the body's position is saved"),
        M::method("SETBODYID",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Times the whole broadcast to the children. The steady clock is used so
                      // that a change of the system time cannot distort the figure.
                      const auto start = std::chrono::steady_clock::now();
                      // Stored before the children are told, so a child that asks the body for its
                      // id during the broadcast already sees the new one.
                      b.Data().bodyId = static_cast<int32_t>(a.toLong(0));
                      probe()->traceLevel(70, "物理 接收到 SETBODYID id:%d \n", b.Data().bodyId);
                      static const int self = System::hascord("SETBODYID", -1);
                      const int n = b.funtoallsub(self, sameArgs(a), nullptr, 0);
                      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count();
                      probe()->traceLevel(305, "CTestBody SETBODYID 消耗时间[%d][调用次数:%d]\n",
                                          static_cast<int>(ms), n);
                      return Ret::ok();
                  })
            .doc("(id, ...) the body's identifier, passed on to every child"),
        M::method("ReloadBodyPhy",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // The child's status is dropped on purpose of the interface: the script gets
                      // CFUN_OK even when there is no HitBody.
                      passToChild(b, "HitBody", "ReloadBodyPhy", a, false);
                      return Ret::ok();
                  })
            .doc("(any) passed to the child HitBody"),
        M::method("LoadFromArrowTB",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // The result is not looked at: the children receive the call even when the
                      // body has no record or the table has no such row.
                      b.LoadFromArrowTB(static_cast<int>(a.toLong(0)));
                      static const int self = System::hascord("LoadFromArrowTB", -1);
                      b.funtoallsub(self, sameArgs(a), nullptr, 0);
                      return Ret::ok();
                  })
            .doc("(arrow id, ...) the projectile's facing mode and gravity from its ArrowDefine row; passed on "
                 "to every child"),
        M::method("QueryInterface",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Without an argument the answer is 0, the same as for an id the body does
                      // not have. ReleaseParts empties the set of exposed parts, so a released
                      // body offers none.
                      if (a.count() < 1)
                          return Ret::integer(0);
                      return Ret::integer(
                          static_cast<long>(b.Interfaces().handleOf(static_cast<uint64_t>(a.toLong(0)))));
                  })
            .doc("(interface id) a handle of the body's part of that id, 0 when it has none"),
        M::method("AlignCam",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.alignCam = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(on) whether the camera follows the body's heading"),
        M::method("Radius",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Physics()->IPhy_SetRad(f(a, 0));
                      return Ret::ok();
                  })
            .doc("(r) the radius in world units"),
        M::method("GetRad", [](CTestBody& b, MemberArgs&) { return Ret::real(b.Physics()->IPhy_GetRad()); })
            .doc("() the radius in world units"),
        M::method("jump",
                  [](CTestBody& b, MemberArgs&)
                  { return withRecord(b, [](MoveState& s) { s.fallVelocity.y = 11.0f; }); })
            .doc("() the vertical fall velocity becomes 11"),
        M::method("angle",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      return withRecord(b,
                                        [&](MoveState& s)
                                        {
                                            // Degrees become radians: 90 gives 1.5708. yawTotal is
                                            // set along with yaw, so the accumulated turning
                                            // restarts from this heading. The model yaw for 90
                                            // degrees is then -1.5708 - 1.5708 = -3.1416.
                                            s.yaw = s.yawTotal = f(a, 0) * 0.017453292f;
                                            if (IObjPoseMgr* m = b.ModelPose())
                                                m->SetYPR(D3DXVECTOR3(0, -kHalfPi - s.yaw, 0));
                                            // The size comes from moveSpeed and not from the
                                            // present velocity, so a velocity set by other means
                                            // is replaced here.
                                            setHeadingVelocity(s, b.moveSpeed, s.yaw);
                                        });
                  })
            .doc("(degrees) the heading; the walking velocity turns with it"),
        M::method("rotate",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      return withRecord(b,
                                        [&](MoveState& s)
                                        {
                                            // Turns the model yaw back into a heading: rotate(0)
                                            // stores -1.5708, and the line below hands the model
                                            // -1.5708 + 1.5708 = 0 again. Unlike "angle" this
                                            // leaves yawTotal and the walking velocity as they
                                            // were.
                                            s.yaw = -kHalfPi - f(a, 0);
                                            if (IObjPoseMgr* m = b.ModelPose())
                                                m->SetYPR(D3DXVECTOR3(0, -kHalfPi - s.yaw, 0));
                                        });
                  })
            .doc("(radians) turns the model to that yaw"),
        M::method("GetDir",
                  [](CTestBody& b, MemberArgs&)
                  { return Ret::real(b.GetMoveState() ? b.GetMoveState()->yaw : 0.0f); })
            .doc("() the heading in radians"),
        M::method("movspeed",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      return withRecord(b,
                                        [&](MoveState& s)
                                        {
                                            // Remembered in the body as well as applied, because
                                            // "angle" needs the speed again when it turns the
                                            // velocity.
                                            b.moveSpeed = f(a, 0);
                                            setHeadingVelocity(s, b.moveSpeed, s.yaw);
                                            probe()->traceLevel(70, "物理 接收到 movspeed %f \n",
                                                                static_cast<double>(b.moveSpeed));
                                        });
                  })
            .doc("(speed) walks along the heading at that speed"),
        M::method("offanglespeed",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      return withRecord(b,
                                        [&](MoveState& s)
                                        {
                                            b.moveSpeed = f(a, 1);
                                            // The stored heading stays as it is, so the model does
                                            // not turn. With yaw 0, offset 1.5708 and speed 2 the
                                            // body walks along z while facing as before. A later
                                            // "angle" or "movspeed" drops the offset.
                                            setHeadingVelocity(s, b.moveSpeed, s.yaw + f(a, 0));
                                        });
                  })
            .doc("(offset radians, speed) walks at that angle from the heading"),
        M::method("step",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      // The argument is checked before the record, so a bad vector is an error
                      // even for a body that has no record left.
                      if (!vectorArg(a, 0, v))
                          return Ret::err();
                      // Adds instead of replacing: two calls with (1, 0, 0) before the offset is
                      // used up leave (2, 0, 0) pending.
                      return withRecord(b, [&](MoveState& s) { s.pendingOffset += v; });
                  })
            .doc("(vector) added to the next step's motion"),
        M::method("setg",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // The script gets CFUN_OK whether or not the gravity was taken; getg tells
                      // what is in force.
                      b.Physics()->IPhy_SetG(f(a, 0));
                      return Ret::ok();
                  })
            .doc("(g) the gravity (obeyed while gravity control is on)"),
        M::method("getg", [](CTestBody& b, MemberArgs&) { return Ret::real(b.Physics()->IPhy_GetG()); })
            .doc("() the gravity"),
        M::method("setgvel",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      if (!vectorArg(a, 0, v))
                          return Ret::err();
                      // Replaces all three components, so an upward speed given by "jump" is lost
                      // unless the new vector contains it.
                      return withRecord(b, [&](MoveState& s) { s.fallVelocity = v; });
                  })
            .doc("(vector) the fall velocity"),
        M::method("vel",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Takes three numbers, unlike setgvel and AddExtVel, which take one vector
                      // value.
                      b.Physics()->IPhy_SetVel(vec3(a, 0));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the walking velocity"),
        M::method("DirCtlType",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.facingMode = static_cast<int32_t>(a.toLong(0)); }); })
            .doc("(mode) 2: the body turns to face its motion"),
        M::method("controlmod",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      Item* item = itemArg(a, 0);
                      // Both pointers start as null, so a missing item, or one that answers
                      // neither query, ends as an unbinding of the present model.
                      void* pose = nullptr;
                      void* owner = nullptr;
                      if (item)
                      {
                          // Two queries to the same item: one for the pose to drive, one for the
                          // object that shows whether the item still exists. SetModelPose binds
                          // only when it gets both.
                          item->QueryInterface2(IID_IObjPoseMgr, &pose);
                          item->QueryInterface2(IID_IBeRefObject, &owner);
                      }
                      b.SetModelPose(static_cast<IObjPoseMgr*>(pose), static_cast<IBeRefObject*>(owner));
                      // The alert comes after the old model has been unbound, and an empty
                      // argument triggers it too.
                      if (!pose)
                          b.alert("controlmod传进来的对象查不到 IObjPoseMgr接口");
                      return Ret::ok();
                  })
            .doc("(item) the model pose the body places"),
        M::method("bonemod",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      // The object is asked for its "ObjectPose" view, not for itself as an item.
                      // The reference in as must stay in scope while item is used, since item is
                      // only a plain pointer into that view.
                      VREF as = o ? o->QueryInterface("ObjectPose") : VREF();
                      auto* item = dynamic_cast<Item*>(as.get());
                      void* pose = nullptr;
                      void* owner = nullptr;
                      if (item)
                      {
                          item->QueryInterface2(IID_IObjPoseMgr, &pose);
                          item->QueryInterface2(IID_IBeRefObject, &owner);
                      }
                      // As with controlmod, an answer that lacks the pose or the owner unbinds the
                      // present one, here without an alert.
                      b.SetBonePose(static_cast<IObjPoseMgr*>(pose), static_cast<IBeRefObject*>(owner));
                      return Ret::ok();
                  })
            .doc("(object) the pose whose bones the body's boxes follow"),
        M::method("CanAttach",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.canAttach = a.toLong(0) > 0; }); })
            .doc("(on) stored for the attachment"),
        M::method("CanBeAttach",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.canBeAttached = a.toLong(0) > 0; }); })
            .doc("(on) stored for the attachment"),
        M::method("IsAttachable", [](CTestBody&, MemberArgs&) { return Ret::integer(1); })
            .doc("() 1: the attachment is not completed, nothing is ever attached"),
        M::method("FixedAttach",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.attached = a.toLong(0) > 0; }); })
            .doc("(on) stored for the attachment"),
        M::method("attachtoobj",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.attachTarget = a.cstr(0);
                      return Ret::ok();
                  })
            .doc("(name) stored for the attachment"),
        M::method("attachbone",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.attachBone = a.cstr(0); }); })
            .doc("(bone) stored for the attachment"),
        M::method("attachmybone",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.attachName2 = a.cstr(0); }); })
            .doc("(bone) stored for the attachment"),
        M::method("attachmatrix",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      return withRecord(
                          b,
                          [&](MoveState& s)
                          {
                              // Leaves before anything is written, so a short list cannot mix old
                              // and new elements. The script still gets CFUN_OK; CFUN_ERR comes
                              // only from a missing movement record.
                              if (a.count() < 16)
                                  return;
                              // The matrix is filled as sixteen floats in a row starting at _11:
                              // argument 4 goes to _21 and argument 12 to _41, the first number of
                              // the translation row.
                              for (int i = 0; i < 16; ++i)
                                  (&s.attachOffset._11)[i] = f(a, i);
                          },
                          true);
                  })
            .doc("(sixteen numbers) stored for the attachment, row by row; fewer change nothing"),
        M::method("surfacemov",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.surfaceMove = vec3(a, 0); }, true); })
            .doc("(x, y, z) the surface's motion"),
        M::method("surfacerot",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.surfaceRotate = vec3(a, 0); }, true); })
            .doc("(x, y, z) the surface's rotation"),
        M::method("SetPhyProxy",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // The script's number is turned into a record through the handle lookup, and
                      // one that names no record is an error.
                      PhyProxy* proxy = PhyProxy::fromHandle(static_cast<int64_t>(a.toLong(0)));
                      if (!proxy)
                          return Ret::err();
                      // Another body's record is not for the taking.
                      if (proxy->owner && proxy->owner != b.ProxyOwner())
                          return Ret::err();
                      // The exchange runs under the same lock as ReleaseParts, so a scene query
                      // does not meet a box that is being replaced.
                      WorldLock::Exclusive lock;
                      // Setting the box the body already has must skip the release, or the record
                      // being kept would be let go. For a new one no reference is added: the body
                      // takes over the caller's, and ReleaseParts gives it back.
                      if (proxy != b.Data().physBox)
                      {
                          // The body takes the record over: it goes, and its
                          // actor with it, when the body lets go of it.
                          if (PhyProxy* old = b.Data().physBox)
                              old->Release();
                          b.Data().physBox = proxy;
                      }
                      // Marks the record as this body's, which is what makes another body's
                      // SetPhyProxy refuse it.
                      proxy->owner = b.ProxyOwner();
                      return Ret::ok();
                  })
            .doc("(proxy handle) the body's physics box, taken over (a record of the scene physics file's "
                 "loader); another body's record is refused"),
        M::method("GetPhyProxy",
                  [](CTestBody& b, MemberArgs&)
                  {
                      // A body without a box answers with an error and not with handle 0.
                      PhyProxy* p = b.Data().physBox;
                      return p ? Ret::integer(static_cast<long>(p->handle())) : Ret::err();
                  })
            .doc("() the handle of the body's physics box"),
        M::method("MovControlType",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.movControlType = static_cast<int32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) stored"),
        M::method("PoseUpdateFlag",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Replaces the whole value, it does not add bits. The body starts with 3; 2
                      // or 3 lets the boxes follow, 0 or 1 leaves them where they are.
                      b.poseUpdateFlags = static_cast<int32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(flags) bit 1: the follow and trigger boxes follow the body"),
        M::method("laucharrow",
                  [](CTestBody& b, MemberArgs&)
                  {
                      // No projectile class in this plug-in: creating one fails quietly.
                      if (b.group)
                          b.__NEW(__FILE__, __LINE__, "ArrowObj", nullptr, false);
                      return Ret::ok();
                  })
            .doc("() launches a projectile (an ArrowObj child)"),
        M::method("StopFabiao",
                  [](CTestBody& b, MemberArgs&)
                  {
                      // Reaches the emitters made by FaBiao, which are children of this body.
                      b.funtoallsub("StopFabiao", script::Argument(), nullptr, 0);
                      return Ret::ok();
                  })
            .doc("() stops every emitter below the body"),
        M::method("FaBiao",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Checked first because the arguments up to index 5 are read below. Further
                      // arguments are allowed and reach the emitter through Param.
                      if (a.count() < 6)
                          return Ret::err();
                      probe()->trace("11111111111111111\n");
                      probe()->traceLevel(70, "物理 接收到 FaBiao 参数个数:%d \n", a.count());
                      probe()->traceLevel(70, "     ArrowID:%d \n", static_cast<int>(a.toLong(1)));
                      probe()->traceLevel(70, "     轨迹类型:%d \n", static_cast<int>(a.toLong(2)));
                      probe()->traceLevel(70, "     发射个数:%d \n", static_cast<int>(a.toLong(3)));
                      probe()->traceLevel(70, "     间隔角度:%f \n", a.toDouble(4));
                      probe()->traceLevel(70, "     间隔时间:%d \n", static_cast<int>(a.toLong(5)));
                      // A new emitter is made for each call and set up in three steps: the
                      // ammunition from argument 0, the full argument list, then the arrow's table
                      // row from argument 1.
                      Item* emitter = b.__NEW(__FILE__, __LINE__, "ArrowEmitter", nullptr, false);
                      // Without an emitter there is nothing to set up, and the script still gets
                      // CFUN_OK.
                      if (!emitter)
                          return Ret::ok();
                      script::ARGS ammo;
                      ammo.add(a.value(0).get());
                      emitter->fun("AmmoNum", ammo);
                      emitter->fun("Param", sameArgs(a));
                      script::ARGS arrow;
                      // LoadFromArrowTB on the emitter takes the arrow id as its first argument,
                      // while here it is the second, so a list of its own is built.
                      arrow.add(a.value(1).get());
                      emitter->fun("LoadFromArrowTB", arrow);
                      return Ret::ok();
                  })
            .doc("(ammo, arrow id, trajectory, count, angle, interval, ...) starts an emitter (an ArrowEmitter "
                 "child); fewer than six arguments are refused"),
        M::method("Attach",
                  [](CTestBody&, MemberArgs& a)
                  {
                      Item* target = itemArg(a, 0);
                      // The attachment itself is not completed: only the owner is asked for.
                      return ScriptQueryInterface(target, IID_IPhyProxyOwner) ? Ret::ok() : Ret::err();
                  })
            .doc("(item, target bone, own bone) CFUN_ERR when the target has no proxy owner"),
        M::method("Detach", [](CTestBody&, MemberArgs&) { return Ret::ok(); })
            .doc("() nothing is ever attached"),
        M::method("hasentity",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.hasEntity = a.toLong(0) != 0; }, true); })
            .doc("(on) whether the body stands for an entity"),
        M::method("loadphybox",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      const std::string file(a.cstr(0));
                      // The outcome of the loading is not reported; the script gets CFUN_OK in
                      // either case.
                      LoadBoxTable(file.c_str(), &b);
                      return Ret::ok();
                  })
            .doc("(file) loads the body's physics and trigger boxes from a box table"),
        M::method("setpos",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      const D3DXVECTOR3 p = vec3(a, 0);
                      // Written as a negated "within range" so that NaN is refused too: every
                      // comparison with NaN is false. Exactly 1000 or -1000 is still accepted,
                      // 1000.5 is not.
                      if (!(std::fabs(p.x) <= 1000 && std::fabs(p.y) <= 1000 && std::fabs(p.z) <= 1000))
                      {
                          probe()->traceLevel(kWarn, "【Phys】setpos(%f,%f,%f) out of range(%i)\n",
                                              static_cast<double>(p.x), static_cast<double>(p.y),
                                              static_cast<double>(p.z), b.Data().bodyId);
                          return Ret::err();
                      }
                      // Comes after the range check, so an out-of-range position is an error even
                      // without a record, while a valid one is quietly ignored.
                      if (!b.GetMoveState())
                          return Ret::ok();
                      b.Physics()->IPhy_SetPos(p);
                      // Brings the model and the boxes along at once and publishes the new point,
                      // without waiting for the next movement step. It is not AfterMove, so the
                      // parent gets no OnCollisionEnd for it.
                      b.SyncPose();
                      return Ret::ok();
                  })
            .doc("(x, y, z) puts the reference point there; beyond 1000 on any axis refused"),
        M::method("GetPos",
                  [](CTestBody& b, MemberArgs&)
                  {
                      const MoveState* s = b.GetMoveState();
                      // This is the centre, while setpos places the reference point, so the two
                      // differ by the model offset. With offset (0, -1, 0) and no rotation,
                      // setpos(10, 4, 2) is read back as (10, 5, 2). Without a record the answer
                      // is the origin.
                      const D3DXVECTOR3 p = s ? TranslationOf(s->pose) : D3DXVECTOR3(0, 0, 0);
                      VREF v = _ToScriptObject(p);
                      return Ret::object(v.get());
                  })
            .doc("() the centre as a vector"),
        M::method("setposxz",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      MoveState* s = b.GetMoveState();
                      if (!s)
                          return Ret::err();
                      const float x = f(a, 0), z = f(a, 1);
                      // Writes straight into the translation row of the centre frame; _42, the
                      // height, is not touched. The reference point moves by the same amount,
                      // since it is derived from this frame.
                      s->pose._41 = x;
                      s->pose._43 = z;
                      probe()->traceLevel(kWarn, "【Phys】SetXZ(%f,%f)(%i)\n", static_cast<double>(x),
                                          static_cast<double>(z), b.Data().bodyId);
                      // Needed because the frame was changed directly: this publishes the moved
                      // point and places the model and the boxes.
                      b.SyncPose();
                      return Ret::ok();
                  })
            .doc("(x, z) moves the centre there, its height kept"),
        M::method("AddExtVel",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      if (!vectorArg(a, 0, v))
                          return Ret::err();
                      // Adds up over calls: (1, 0, 0) and then (0, 2, 0) give (1, 2, 0). ClrExtVel
                      // sets it back to 0; the stop event of the hub does not touch it.
                      return withRecord(b, [&](MoveState& s) { s.extraVelocity += v; }, true);
                  })
            .doc("(vector) added to the extra velocity"),
        M::method("ClrExtVel",
                  [](CTestBody& b, MemberArgs&)
                  { return withRecord(b, [](MoveState& s) { s.extraVelocity = D3DXVECTOR3(0, 0, 0); }, true); })
            .doc("() the extra velocity becomes 0"),
        M::method("GetHurtType",
                  [](CTestBody& b, MemberArgs& a) { return passToChild(b, "HitBody", "GetHurtType", a, true); })
            .doc("(any) asked of the child HitBody"),
        M::method("SetHurtType",
                  [](CTestBody& b, MemberArgs& a) { return passToChild(b, "HitBody", "SetHurtType", a, true); })
            .doc("(any) passed to the child HitBody"),
        M::method("GetGroupId",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      VREF v = a.value(0);
                      // The id goes into the value the script passed in, so the method's own
                      // result is only a status: CFUN_ERR when there is no argument or it cannot
                      // take an integer. GetGroupIdSp returns the id directly.
                      return v && InPlace::writeInteger(v.get(), b.Data().groupId) ? Ret::ok() : Ret::err();
                  })
            .doc("(array) receives the group id in place"),
        M::method("GetGroupIdSp", [](CTestBody& b, MemberArgs&) { return Ret::integer(b.Data().groupId); })
            .doc("() the group id"),
        M::method("SetGroupId",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Data().groupId = static_cast<int32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(n) the group id"),
        M::method("EnableTrigger",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // A body without a trigger box, or with one that has no actor, accepts the
                      // call and does nothing.
                      if (PhyProxy* t = b.Data().triggerBox; t && t->actor)
                          t->actor->setEnabled(a.toLong(0) > 0);
                      return Ret::ok();
                  })
            .doc("(on) switches the trigger box"),
        M::method("SetIgnoreLimFace",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Looks among the direct children on each call, whereas GetMovControl also
                      // searches deeper and keeps what it finds.
                      Item* c = b.find("MovControl", 0);
                      if (!c)
                          return Ret::err();
                      const script::CFUNRESULT r = c->fun("SetIgnoreLimFace", sameArgs(a));
                      return r.isError() ? Ret::err() : Ret::ok();
                  })
            .doc("(on) passed to the child MovControl"),
        M::method("SelfMov",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Read by SyncPose together with the facing mode: in mode 0 the model is
                      // turned by the stored yaw, in mode 2 by the pose. When off, SyncPose places
                      // the model only while the body is attached.
                      b.selfMove = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(on) the body places its model itself"),
        M::method("SetSubscriberPosChg",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Cleared before the argument is examined, so a call without a suitable
                      // object ends the subscription.
                      b.posSubscriber = nullptr;
                      if (Item* item = itemArg(a, 0))
                      {
                          void* sub = nullptr;
                          if (item->QueryInterface2(qfxMakeId(0xbf9a10b3, 0xcc70084a), &sub) && sub)
                          {
                              // Kept as a plain pointer with no hold taken here. The subscriber
                              // must outlive its entry, or be taken out first by a call with an
                              // empty argument.
                              b.posSubscriber = sub;
                              b.print("物理：设置位置改变订购者成功！\n");
                          }
                      }
                      return Ret::ok();
                  })
            .doc("(object) told when the body's position changes"),
        M::method("SetImass",
                  [](CTestBody& b, MemberArgs& a)
                  { return withRecord(b, [&](MoveState& s) { s.inverseMass = f(a, 0); }, true); })
            .doc("(inverse mass) how far the body gives way when pushed apart; 0 never"),
        M::method("SetCollisionFlag",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Physics()->IPhy_SetCollisionFlag(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) whether the body takes part in body-against-body collision"),
        M::method("SetAbvFlag",
                  [](CTestBody& b, MemberArgs& a) { return passToChild(b, "HitBody", "enablehit", a, false); })
            .doc("(any) passed to the child HitBody as enablehit"),
        M::method("SetAbvById",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // Unlike the methods that use passToChild, this one also finds a HitBody
                      // below the direct children and reuses it until it is destroyed. What the
                      // call returns is ignored; only a missing hit body is an error.
                      Item* hit = b.GetHitBody();
                      if (!hit)
                          return Ret::err();
                      hit->fun("enableid", sameArgs(a));
                      return Ret::ok();
                  })
            .doc("(any) passed to the hit body as enableid"),
        M::method("Scale",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Physics()->IPhy_Scale(vec3(a, 0));
                      return Ret::ok();
                  })
            .doc("(x, y, z) scales the body; its reference point stays"),
        M::method("SetOffsetOfModel",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Physics()->IPhy_SetOffset(vec3(a, 0));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the model's offset from the centre"),
        M::method("SetNearGndH",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      b.Physics()->IPhy_SetNearGndH(f(a, 0));
                      return Ret::ok();
                  })
            .doc("(h) the height of the centre above the feet"),
        M::method("GetVel",
                  [](CTestBody& b, MemberArgs&)
                  {
                      // Starts at zero, so the script gets a zero vector if the physics part
                      // writes nothing.
                      D3DXVECTOR3 v(0, 0, 0);
                      b.Physics()->IPhy_GetVel(&v);
                      VREF value = _ToScriptObject(v);
                      return Ret::object(value.get());
                  })
            .doc("() the sum of the three velocities as a vector"),
        M::method("SwitchGrCtrl",
                  [](CTestBody& b, MemberArgs& a)
                  {
                      // While this is off, setg has no effect, so switch it on before setting a
                      // new gravity.
                      b.Physics()->IPhy_SwitchGrCtrl(a.toLong(0) != 0);
                      return Ret::ok();
                  })
            .doc("(on) whether setg is obeyed"),
    });
    return t;
}
