// ksAction's bone tools and camera binding methods. The camera methods
// steer the binding point (made by the first "SetFixOffset" or
// "SetFocusOffset") and its two path simulations, the role's and the
// camera's; without a binding point they fail. "LinkBone",
// "ResetBoneControl", "SetBoneRotate" and "GetBonePos" come after the
// deferral point; all others always run at once.
#include <cmath>
#include <string>

#include "bindingpoint.h"
#include "ixprobe.h"
#include "ksactionmembers.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3dmodellink_bone.h"
#include "matrixobject.h"
#include "stringmethod.h"

namespace
{
using M = script::Members<ksAction>;
using script::idOf;
using script::MemberArgs;
using script::Ret;
using ksaction::deferrable;

// Narrows a script number to the float the bone and camera calls take. The index counts from zero
// and isn't checked here, so callers test a.count() first.
float f(MemberArgs& a, int i)
{
    return float(a.toDouble(i));
}

// Looks the binding point up afresh at each call. A null result covers three cases at once: none
// was made, the item isn't a BindingPoint, or it has been destroyed. Callers therefore need one
// null test.
BindingPoint* pointOf(ksAction& o)
{
    // dynamic_cast passes a null pointer through as null, so an action without a point needs no
    // test of its own before the cast.
    auto* bp = dynamic_cast<BindingPoint*>(o.m_pBindingPoint.get());
    return bp && !bp->isDestroyed() ? bp : nullptr;
}

// The binding point, made as a child the first time and bound to the model.
BindingPoint* makePoint(ksAction& o)
{
    // A live point is reused, so registered paths and the other offset survive a second
    // "SetFixOffset" or "SetFocusOffset". A destroyed point counts as none and is replaced below.
    if (BindingPoint* bp = pointOf(o))
        return bp;
    // The item is asked for by class name, so the result can be null or of some other type. The
    // cast below sorts that out, and both cases end in the hand-made point.
    Item* made = o.__NEW(__FILE__, __LINE__, "BindingPoint", &o, true);
    auto* bp = dynamic_cast<BindingPoint*>(made);
    if (!bp)
    {
        // An item of the wrong type is deleted before the fallback is built, so that it isn't left
        // behind beside the real point.
        if (made)
            made->del();
        // Fallback without the item factory: the parent is set before OnCreat runs, so the
        // creation code already finds the action above it.
        bp = new BindingPoint();
        bp->setParent(&o, nullptr);
        bp->OnCreat();
    }
    // From here on pointOf finds the point, whichever way it was made. Binding isn't done here:
    // both callers call Bind themselves once their offset is set.
    o.m_pBindingPoint = bp;
    return bp;
}

// A matrix argument (a matrix value or 16 numbers as text); identity when
// it reads nothing.
K3Matrix4 matrixArg(MemberArgs& a, int i)
{
    // Identity has to be in place before the read, because the outcome of the read isn't looked
    // at: whatever it leaves untouched stays identity.
    D3DMATRIX m = K3Matrix4::IDENTITY;
    _FromScriptObject(a.value(i).get(), m);
    return K3Matrix4(m);
}

// A path key from a script number: its low 16 bits.
uint16_t keyOf(long value)
{
    // Going through an unsigned 64-bit value gives negative numbers a defined result: -1 becomes
    // 65535. Numbers 65536 apart name the same path, so 65537 is key 1.
    return uint16_t(uint64_t(value) & 0xFFFFu);
}

// A path index from a number: truncated toward zero, its low 16 bits.
uint16_t indexOf(double value)
{
    // NaN and infinity have no whole part to keep, so they give 0xFFFF, the same index that -1
    // gives.
    if (!std::isfinite(value))
        return 0xFFFF;
    const double t = std::trunc(value);
    // Converting a double outside the int64_t range is undefined, and that range ends near
    // 9.22e18. The bounds stop a little short of it, and larger values also give 0xFFFF.
    if (t >= 9.2e18 || t <= -9.2e18)
        return 0xFFFF;
    // Worked through: 2.9 gives 2, -0.5 gives 0, -1.5 is cut to -1 and gives 65535, and 65538.7
    // gives 2.
    return uint16_t(uint64_t(int64_t(t)) & 0xFFFFu);
}

// Prints a call as script text, with the matrix as one quoted argument of 16 numbers. That is a
// form matrixArg reads, so the printed line can be run as a script.
void traceBoneLine(const char* method, int bone, const D3DXMATRIX& m)
{
    // The 16 floats of the matrix lie one after the other from _11, row by row, so v[12] to v[14]
    // are the translation _41, _42 and _43.
    const float* v = &m._11;
    ixprobe::getInstance()->trace(
        "parent.a.b.bodyact.%s(%d,\"%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f\");\n", method, bone, double(v[0]),
        double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]), double(v[6]), double(v[7]),
        double(v[8]), double(v[9]), double(v[10]), double(v[11]), double(v[12]), double(v[13]), double(v[14]),
        double(v[15]));
}

// A method that needs the binding point: fails without it.
template <class F> Ret withPoint(ksAction& o, F body)
{
    // The point is looked up but not made here. The body runs before this function returns, so the
    // handlers' lambdas may capture their locals by reference. What the body does has no effect on
    // the result, which is ok once a point exists.
    BindingPoint* bp = pointOf(o);
    if (!bp)
        return Ret::err();
    body(*bp);
    return Ret::ok();
}

// The handlers the role path's and the camera path's methods share, for
// the path they reach.
using PathOf = CActionSimulate& (BindingPoint::*)();

// The path getter is a template argument, so one handler body serves "RegPositionParam" and
// "RegCamPositionParam", and a change here reaches both.
template <PathOf path>
struct RegPosition
{
    Ret operator()(ksAction& o, MemberArgs& a) const
    {
        if (a.count() < 5)
            return Ret::err();
        const K3Vector3 p(f(a, 1), f(a, 2), f(a, 3));
        const uint16_t key = keyOf(a.toLong(0));
        // The time is cut to 32 signed bits and then widened with its sign, so -1 stays -1 in the
        // 64-bit value.
        const int64_t ms = int64_t(int32_t(a.toLong(4)));
        return withPoint(o, [&](BindingPoint& bp) { (bp.*path)().RegPositionParam(key, p, ms); });
    }
};

template <PathOf path>
struct SetPathLoop
{
    Ret operator()(ksAction& o, MemberArgs& a) const
    {
        if (a.count() < 2)
            return Ret::err();
        const uint16_t key = keyOf(a.toLong(0));
        // Any non-zero number means looping, negative ones included.
        const bool loop = a.toLong(1) != 0;
        return withPoint(o, [&](BindingPoint& bp) { (bp.*path)().SetLoop(key, loop); });
    }
};
} // namespace

std::vector<script::MemberEntry> actionBoneCameraMembers()
{
    // Handlers that take arguments check the count before reading them and fail on a short call.
    // An entry wrapped in deferrable names its method twice, once for the table and once for idOf,
    // and the two must be changed together.
    return {
        // ---- bone tools ----
        M::method("TestActAngle",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      const int bone = int(a.toLong(0)), parent = int(a.toLong(1));
                      // Without an animation controller nothing is moved, and the pose is measured
                      // as it currently stands.
                      if (LM3D_AniCtrl* ani = o.get_AniCtrl())
                      {
                          ani->Pause(-1);
                          // The position is frame times speed, cut to a whole number: frame 3 at
                          // speed 2.5 is 7.5 and gives 7.
                          ani->set_Position(int(a.toLong(2) * a.toDouble(3)));
                      }
                      // The matrices are fetched after the animation has been moved, since the
                      // pose wanted is the one at the requested frame.
                      const K3Matrix4* boneMatrix = o.get_CurBoneMatrix(bone);
                      const K3Matrix4* parentMatrix = o.get_CurBoneMatrix(parent);
                      // A missing matrix is found out at this point, when the animation has
                      // already been paused and moved. A failed call therefore still changes what
                      // the model shows.
                      if (!boneMatrix || !parentMatrix)
                          return Ret::err();
                      D3DXMATRIX inverse, local;
                      D3DXMatrixInverse(&inverse, nullptr, parentMatrix);
                      // D3DX matrices apply from left to right, so the bone's matrix times the
                      // parent's inverse leaves the bone's pose in the parent's space. With plain
                      // translations, a bone at x = 5 under a parent at x = 2 gives x = 3.
                      D3DXMatrixMultiply(&local, boneMatrix, &inverse);
                      // The first base recorded for the bone is used, and later ones for the same
                      // bone are passed over.
                      for (const ksaction::BoneMatrix& ref : o.m_refBoneMatrices)
                          if (ref.bone == bone)
                          {
                              D3DXMATRIX refInverse, rotate;
                              D3DXMatrixInverse(&refInverse, nullptr, &ref.matrix);
                              // This is the turn that leads from the base to the current pose:
                              // base times rotate gives local again. If the bone stands exactly in
                              // its base pose, the result is the identity, up to rounding.
                              D3DXMatrixMultiply(&rotate, &refInverse, &local);
                              traceBoneLine("AddRotateBone", bone, rotate);
                              return Ret::ok();
                          }
                      // No base is known for the bone, so its pose is printed as one. Printing
                      // doesn't record it: "AddOriBoneMatrix" has to run before the next call
                      // prints an "AddRotateBone" line.
                      traceBoneLine("AddOriBoneMatrix", bone, local);
                      return Ret::ok();
                  })
            .doc("(bone, parent bone, frame, speed) traces the script line that records the bone's pose at that "
                 "frame, relative to its parent (AddOriBoneMatrix) or to its recorded base (AddRotateBone)"),
        M::method("AddOriBoneMatrix",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Bases are appended without looking for an earlier one of the same bone. As
                      // "TestActAngle" takes the first match, a second base for a bone doesn't
                      // replace the first there.
                      o.m_refBoneMatrices.push_back({int32_t(a.toLong(0)), matrixArg(a, 1)});
                      return Ret::ok();
                  })
            .doc("(bone, matrix) a base pose of the bone"),
        M::method("AddRotateBone",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The turn is collected outside m_rotateFrames and joins it when
                      // "AddRotateFrame" is called, so a script gives all bones of a frame first
                      // and closes the frame afterwards.
                      o.m_rotateFrameInProgress.push_back({int32_t(a.toLong(0)), matrixArg(a, 1)});
                      return Ret::ok();
                  })
            .doc("(bone, matrix) a bone's turn in the rotate frame being recorded"),
        M::method("AddRotateFrame",
                  [](ksAction& o, MemberArgs&)
                  {
                      // A frame without turns is appended too and takes up an index.
                      // m_nRotateCount isn't touched here: "ResetBone" takes the new size, while
                      // "SetCamPathV" takes it just when the count is still 0.
                      o.m_rotateFrames.push_back(std::move(o.m_rotateFrameInProgress));
                      // A moved-from container holds unspecified contents, so it is cleared
                      // explicitly to let the next frame start empty.
                      o.m_rotateFrameInProgress.clear();
                      return Ret::ok();
                  })
            .doc("() closes the rotate frame being recorded"),
        M::method("ResetBone",
                  [](ksAction& o, MemberArgs&)
                  {
                      // This 35 must match the 35.0f that "SetCamPathV" adds to m_fRotateAccum.
                      // With the accumulator at 0, both then point at the same frame.
                      o.m_nRotateIndex = 35;
                      o.m_nRotateCount = int32_t(o.m_rotateFrames.size());
                      o.m_fRotateAccum = 0;
                      // These bones get control mode 0, where "SetBoneRotate" sets mode 2. Entries
                      // in m_boneRotations are left alone here; "ResetBoneControl" is the method
                      // that removes them.
                      for (int bone : {7, 16, 17, 34, 37, 55, 98})
                          o.set_BoneCtrl(bone, 0, 1000);
                      return Ret::ok();
                  })
            .doc("() back to the neutral rotate frame 35; the body's bones go back to their act"),
        M::method("SetRotateFrame",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (a.count() >= 2)
                      {
                          const float pitch = f(a, 1);
                          // A pitch of 0 counts as not given. Without a binding point the pitch is
                          // dropped silently, and the frame is still shown.
                          if (BindingPoint* bp = pointOf(o); bp && pitch != 0)
                          {
                              bp->RolePath().SetPitch(pitch);
                              bp->CameraPath().SetPitch(pitch);
                          }
                      }
                      o.SetRotateFrame(int32_t(a.toLong(0)), -1.0f);
                      return Ret::ok();
                  })
            .doc("(frame [, pitch]) shows a rotate frame; a non-zero pitch goes to both camera paths first"),
        M::method("PlayBoneFrame",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      o.StepRotateFrame(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(direction) steps the rotate frames"),
        M::method("SetBoneFSpeed",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // "SetCamPathV" multiplies its value by this, so 0 turns the camera without
                      // bending the body any further.
                      o.m_fBoneFSpeed = f(a, 0);
                      return Ret::ok();
                  })
            .doc("(speed) rotate frames per unit of \"SetCamPathV\""),
        M::method("SetCamPathV",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const float v = f(a, 0);
                      BindingPoint* bp = pointOf(o);
                      // Values smaller than 1 in size fail before anything changes, so small
                      // movements aren't saved up for a later call.
                      if (std::fabs(v) < 1.0f || !bp)
                          return Ret::err();
                      // Both paths get the same step, against the sign of the value and three
                      // times its size: a value of 4 steps each pitch by -12.
                      bp->StepRolePitch(-3.0f * v);
                      bp->StepCameraPitch(-3.0f * v);
                      const float u = v * o.m_fBoneFSpeed;
                      // The fractional frame position is kept between calls, so steps of less than
                      // a frame add up. With m_fBoneFSpeed at 0.5, a value of 4 takes 2 off, and
                      // from 0 the index becomes 35 - 2 = 33.
                      o.m_fRotateAccum -= u;
                      // Covers scripts that add frames and never call "ResetBone". Once the count
                      // is non-zero, frames added later aren't counted here.
                      if (o.m_nRotateCount == 0)
                          o.m_nRotateCount = int32_t(o.m_rotateFrames.size());
                      int32_t index = int32_t(o.m_fRotateAccum + 35.0f);
                      if (index >= o.m_nRotateCount)
                      {
                          index = o.m_nRotateCount - 1;
                          // The step is taken back at the end of the range, so the accumulator
                          // doesn't run on and turning back responds at once. With 40 frames, an
                          // accumulator of 4 and u = -2, the index would be 41: it is held at 39
                          // and the accumulator returns to 4.
                          o.m_fRotateAccum += u;
                      }
                      else if (index < 0)
                      {
                          // The same hold at the lower end. The conversion cuts toward zero, so a
                          // sum between -1 and 0 already gives 0 and doesn't come here.
                          index = 0;
                          o.m_fRotateAccum += u;
                      }
                      o.m_nRotateIndex = index;
                      o.SetRotateFrame(index, -3.0f * v);
                      return Ret::ok();
                  })
            .doc("(value, at least 1 in size) turns the camera focus and bends the body with it"),
        M::method("SetBoneRotate", deferrable<idOf("SetBoneRotate")>(
                                       [](ksAction& o, MemberArgs& a)
                                       {
                                           // Seven arguments are required, though the last three
                                           // aren't read.
                                           if (a.count() < 7)
                                               return Ret::err();
                                           const int bone = int(a.toLong(0));
                                           // The bone is switched to mode 2 before its rotation is
                                           // set.
                                           o.set_BoneCtrl(bone, 2, 0);
                                           o.SetBoneRot(bone, f(a, 1), f(a, 2), f(a, 3));
                                           return Ret::ok();
                                       }))
            .doc("(bone, x, y, z, and three more) the bone's rotation under script control"),
        M::method("ResetBoneControl", deferrable<idOf("ResetBoneControl")>(
                                          [](ksAction& o, MemberArgs& a)
                                          {
                                              if (a.count() < 3)
                                                  return Ret::err();
                                              const int32_t bone = int32_t(a.toLong(0));
                                              auto it = o.m_boneRotations.find(bone);
                                              // A bone without an entry in m_boneRotations can't
                                              // be handed back, so a second call for the same bone
                                              // fails until it has an entry again.
                                              if (it == o.m_boneRotations.end())
                                                  return Ret::err();
                                              // The entry is removed before the control mode
                                              // changes, so the stored rotation is gone when the
                                              // bone gets its new mode and time.
                                              o.m_boneRotations.erase(it);
                                              o.set_BoneCtrl(bone, int(a.toLong(1)), unsigned(a.toLong(2)));
                                              return Ret::ok();
                                          }))
            .doc("(bone, mode, time) hands a script-turned bone back"),
        M::method("LinkBone", deferrable<idOf("LinkBone")>(
                                  [](ksAction& o, MemberArgs& a)
                                  {
                                      if (a.count() < 2)
                                          return Ret::err();
                                      script::ScriptObject* target = a.object(0);
                                      // No object, no such interface and an interface of another
                                      // type all end in a null renderable and one failure. The
                                      // reference stays in a named local because renderable points
                                      // at what it holds.
                                      VREF as = target ? target->QueryInterface("LM3D_RenderAble") : VREF();
                                      auto* renderable = dynamic_cast<LM3D_RenderAble*>(as.get());
                                      if (!renderable)
                                          return Ret::err();
                                      // The copy gives c_str a terminated buffer that lasts
                                      // through the call.
                                      const std::string bone(a.text(1));
                                      renderable->set_Link(new LM3D_ModelLink_Bone(&o, bone.c_str()));
                                      return Ret::ok();
                                  }))
            .doc("(model, bone name) the model follows the bone"),
        M::method("GetBonePos", deferrable<idOf("GetBonePos")>(
                                    [](ksAction& o, MemberArgs& a)
                                    {
                                        if (a.count() < 1)
                                            return Ret::err();
                                        // The test is for a live "selfcharacter" under the
                                        // action's parent. An action without a parent, or one
                                        // whose parent has no such item, fails before the bone is
                                        // looked up.
                                        Item* owner = o.getParent();
                                        Item* self = owner ? owner->find("selfcharacter", 0) : nullptr;
                                        if (!self || self->isDestroyed())
                                            return Ret::err();
                                        const std::string name(a.text(0));
                                        const int bone = o.FindBoneByName(name.c_str());
                                        if (bone == -1)
                                            return Ret::err();
                                        const K3Matrix4* m = o.get_CurBoneMatrix(bone);
                                        // A known bone that has no matrix yet succeeds with the
                                        // origin, whereas an unknown bone name fails.
                                        if (!m)
                                            return Ret::text("0,0,0");
                                        String text;
                                        // The translation is in the fourth row of the matrix, the
                                        // same cells ksAction::GetFixPos reads from a camera
                                        // matrix.
                                        text += m->_41;
                                        text += ",";
                                        text += m->_42;
                                        text += ",";
                                        text += m->_43;
                                        return Ret::text(text.c_str());
                                    }))
            .doc("(bone name) the bone's position as \"x,y,z\"; the player's model only"),

        // ---- camera binding ----
        M::method("SetFixOffset",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The count was checked first, so a short call doesn't make a binding point.
                      BindingPoint* bp = makePoint(o);
                      bp->SetFixOffset(f(a, 0), f(a, 1), f(a, 2));
                      // Binding follows the offset and is repeated on each successful call, not
                      // just when the point is made.
                      bp->Bind(&o);
                      return Ret::ok();
                  })
            .doc("(x, y, z) the camera's fix point on the model (makes the binding point)"),
        M::method("SetFocusOffset",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Either offset method may come first; the later one finds the same point
                      // and leaves the other offset as it was.
                      BindingPoint* bp = makePoint(o);
                      bp->SetFocusOffset(f(a, 0), f(a, 1), f(a, 2));
                      bp->Bind(&o);
                      return Ret::ok();
                  })
            .doc("(x, y, z) the camera's focus direction from the fix point (makes the binding point)"),
        M::method("GetFixMatrix",
                  [](ksAction& o, MemberArgs&)
                  {
                      BindingPoint* bp = pointOf(o);
                      // Without a point the script gets a failure here, while ksAction::GetFixPos
                      // answers with the origin. "GetFocusMatrix" and GetFocusPos differ in the
                      // same way.
                      return bp ? Ret::object(bp->GetFixMatrix()) : Ret::err();
                  })
            .doc("() the fix point's camera matrix"),
        M::method("GetFocusMatrix",
                  [](ksAction& o, MemberArgs&)
                  {
                      BindingPoint* bp = pointOf(o);
                      return bp ? Ret::object(bp->GetFocusMatrix()) : Ret::err();
                  })
            .doc("() the camera focus matrix, with the camera path and the shot kick"),
        M::method("ResetBindingP", [](ksAction& o, MemberArgs&)
                  { return withPoint(o, [](BindingPoint& bp) { bp.ResetPaths(); }); })
            .doc("() stops both camera paths"),
        M::method("SetBindCamerMode",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const bool on = a.toLong(0) != 0;
                      return withPoint(o,
                                       [on](BindingPoint& bp)
                                       {
                                           bp.RolePath().SetActive(on);
                                           bp.CameraPath().SetActive(on);
                                       });
                  })
            .doc("(on) switches both camera paths"),
        M::method("SetBindCamerModeCAM",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const bool on = a.toLong(0) != 0;
                      return withPoint(o, [on](BindingPoint& bp) { bp.CameraPath().SetActive(on); });
                  })
            .doc("(on) switches the camera path"),
        M::method("RegPositionParam", RegPosition<&BindingPoint::RolePath>{})
            .doc("(key, x, y, z, ms) a point of the role path of that key"),
        M::method("RegCamPositionParam", RegPosition<&BindingPoint::CameraPath>{})
            .doc("(key, x, y, z, ms) a point of the camera path of that key"),
        M::method("SetLoop", SetPathLoop<&BindingPoint::RolePath>{})
            .doc("(key, loop) follows the role path of that key, looping or once"),
        M::method("SetCamLoop", SetPathLoop<&BindingPoint::CameraPath>{})
            .doc("(key, loop) follows the camera path of that key, looping or once"),
        M::method("Resize", [](ksAction& o, MemberArgs&)
                  { return withPoint(o, [](BindingPoint& bp) { bp.RolePath().Reset(); }); })
            .doc("() stops the role path"),
        M::method("CamResize", [](ksAction& o, MemberArgs&)
                  { return withPoint(o, [](BindingPoint& bp) { bp.CameraPath().Reset(); }); })
            .doc("() stops the camera path"),
        M::method("SetPathIndex",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The number is read as a double so that indexOf can handle fractions and
                      // huge values itself. Keys go through keyOf from a whole number instead, but
                      // both end as 16 bits, so index 2 and key 2 are the same value.
                      const uint16_t index = indexOf(a.toDouble(0));
                      return withPoint(o, [index](BindingPoint& bp) { bp.RolePath().SetPathIndex(index); });
                  })
            .doc("(index) the role path to follow (the number's whole part, low 16 bits)"),
        M::method("SetCamPathIndex",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const uint16_t index = indexOf(a.toDouble(0));
                      return withPoint(o,
                                       [index](BindingPoint& bp)
                                       {
                                           bp.CameraPath().SetPathIndex(index);
                                           // Sampling must follow the index change, or the sample
                                           // would come from the path followed before.
                                           // "SetPathIndex" for the role path has no such step.
                                           bp.SampleCameraPath();
                                       });
                  })
            .doc("(index) the camera path to follow, sampled at once"),
        M::method("SetCameraPitch",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const float u = f(a, 0), l = f(a, 1), s = f(a, 2);
                      return withPoint(o,
                                       [&](BindingPoint& bp)
                                       {
                                           // Both paths get the same bounds and speed, but each
                                           // keeps a pitch of its own, which "SetCameraPitchCAM"
                                           // can move apart.
                                           bp.RolePath().UpdatePitch(u, l, s);
                                           bp.CameraPath().UpdatePitch(u, l, s);
                                       });
                  })
            .doc("(upper, lower, speed) turns both pitches within the bounds"),
        M::method("SetCameraPitchCAM",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const float u = f(a, 0), l = f(a, 1), s = f(a, 2);
                      return withPoint(o, [&](BindingPoint& bp) { bp.CameraPath().UpdatePitch(u, l, s); });
                  })
            .doc("(upper, lower, speed) turns the camera path's pitch within the bounds"),
        M::method("SetShootGap",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const float x = f(a, 0), y = f(a, 1), z = f(a, 2);
                      return withPoint(o, [&](BindingPoint& bp) { bp.AddShootGap(x, y, z); });
                  })
            .doc("(x, y, z) a shot's kick of the camera focus"),
        M::method("SetCamInter",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      const float x = f(a, 0), y = f(a, 1), z = f(a, 2);
                      return withPoint(o, [&](BindingPoint& bp) { bp.SetShootRecover(x, y, z); });
                  })
            .doc("(x, y, z) how fast the kick springs back, per second"),
        M::method("SetShootCritical",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // The order matters: v[0] to v[2] are the upper bounds for x, y and z, and
                      // v[3] to v[5] the lower ones.
                      float v[6];
                      for (int i = 0; i < 6; ++i)
                          v[i] = f(a, i);
                      return withPoint(o, [&](BindingPoint& bp) { bp.SetShootLimits(v[0], v[1], v[2], v[3], v[4], v[5]); });
                  })
            .doc("(upper x, y, z, lower x, y, z) the kick's bounds"),
        M::method("LoadCameraCA",
                  [](ksAction& o, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The second argument carries all three: its number is
                      // the key and the duration, its text the file.
                      const long number = a.toLong(1);
                      // The key keeps the low 16 bits of the number while the duration keeps all
                      // of it: 70000 gives key 4464 and a duration of 70000. The first argument is
                      // required but not read.
                      const std::string path(a.text(1));
                      return withPoint(o,
                                       [&](BindingPoint& bp)
                                       { bp.RolePath().LoadCameraCA(keyOf(number), path.c_str(), int64_t(number)); });
                  })
            .doc("(unused, file) the camera path file's positions as a role path"),
        M::method("GetRoleAngleGap",
                  [](ksAction&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Uses neither the action nor its binding point, so it also works before a
                      // point is made.
                      return Ret::real(a.toDouble(0) + 1.0);
                  })
            .doc("(value) the value plus 1"),
    };
}
