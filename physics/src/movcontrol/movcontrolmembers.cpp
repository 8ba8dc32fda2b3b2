// The script methods of "MovControl" (movcontrol.h). Matrices and vectors
// come as matrix values, vector values or comma-separated text; one that
// does not give every component as a finite number (a plain number above
// all: never an address) is refused with CFUN_ERR and nothing changes.
// Results that come back through an argument are written into a vector
// value in place.
#include <algorithm>
#include <cmath>
#include <limits>

#include "body/testbody.h"
#include "collision/collisionengine.h"
#include "inplacevalues.h"
#include "lm3dconvert.h"
#include "movcontrol.h"
#include "movestate.h"
#include "physbody.h"
#include "posemath.h"

namespace
{
using M = script::Members<MovControl>;
using script::MemberArgs;
using script::Ret;

// Readers fill their target with NaN before converting, so a component the conversion leaves
// unwritten is still caught by allFinite. If only x and y of a vector arrive, z stays NaN and the
// whole value is refused.
constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

bool allFinite(const float* f, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

// Converts into a local matrix and copies it to out only after every check has passed, so out
// keeps its old content on failure. The order of the tests matters: v is dereferenced only once it
// is known to hold something.
bool readMatrix(const MemberArgs& a, int i, D3DXMATRIX& out)
{
    VREF v = a.value(i);
    D3DXMATRIX m;
    // The sixteen elements are treated as one run of floats starting at _11, here and in the
    // finite check below.
    std::fill(&m._11, &m._11 + 16, kUnset);
    if (!v || !_FromScriptObject(v.get(), m) || !allFinite(&m._11, 16))
        return false;
    out = m;
    return true;
}

// Works like readMatrix for three components: out is untouched unless x, y and z all came through
// as finite numbers.
bool readVector(const MemberArgs& a, int i, D3DXVECTOR3& out)
{
    VREF v = a.value(i);
    D3DXVECTOR3 r(kUnset, kUnset, kUnset);
    if (!v || !_FromScriptObject(v.get(), r) || !allFinite(&r.x, 3))
        return false;
    out = r;
    return true;
}

// The cast wraps negative numbers to very large ones: -1 becomes 4294967295. A single comparison
// with the slot count therefore turns away negative indices as well as those past the end.
uint32_t indexArg(const MemberArgs& a, int i)
{
    return static_cast<uint32_t>(a.toLong(i));
}
} // namespace

const script::MemberTable& MovControl::scriptMemberTable()
{
    // Built once, on the first call, and shared by every controller. The lambdas capture nothing
    // and reach their object only through c, so no entry may keep state of its own.
    static const script::MemberTable t = script::MemberTable::make<MovControl, Item>({
        M::method("kongzhongtm",
                  [](MovControl& c, MemberArgs& a)
                  {
                      c.airborneDelay = static_cast<float>(a.toDouble(0));
                      return Ret::norun();
                  })
            .doc("(seconds) how long the body may be off the ground before the airborne event"),
        M::method("SetIgnoreLimFace",
                  [](MovControl& c, MemberArgs& a)
                  {
                      const bool on = a.toLong(0) != 0;
                      // Both ends change together and the range is inclusive. Switching off writes
                      // -1 to both, the same values a new controller starts with.
                      c.ignoreFaceFirst = on ? 100 : -1;
                      c.ignoreFaceLast = on ? 199 : -1;
                      return Ret::norun();
                  })
            .doc("(on) ignores the limit faces 100 to 199, or none"),
        M::method("moveventto",
                  [](MovControl& c, MemberArgs& a)
                  {
                      // Each call replaces the whole list rather than adding to it; a call without
                      // arguments leaves no listeners.
                      c.ClearListeners();
                      for (int i = 0; i < a.count(); ++i)
                      {
                          script::ScriptObject* o = a.object(i);
                          VREF as = o ? o->QueryInterface("Item") : VREF();
                          // The cast yields null when the argument was no object or no Item, so
                          // the test below skips it and goes on with the next one. The reference
                          // in as lasts to the end of this pass, beyond the use of the raw item
                          // pointer.
                          auto* item = dynamic_cast<Item*>(as.get());
                          void* listener = nullptr;
                          if (item && item->QueryInterface2(IID_IPhysicsEventListener, &listener) && listener)
                              c.AddListener(item, static_cast<IPhysicsEventListener*>(listener));
                      }
                      return Ret::ok();
                  })
            .doc("(items ...) the receivers of movement events, in order; items that receive none are "
                 "left out"),
        M::method("rotateAroundAxY",
                  [](MovControl& c, MemberArgs& a)
                  {
                      // Without a movement record, as before binding or after the body has let go,
                      // the turn is dropped and the call still answers ok.
                      if (MoveState* s = c.moveState)
                      {
                          // The factor is pi / 180, so 90 degrees add about 1.5708. The sum is
                          // kept unwrapped and yaw is derived from it each time: two turns of 270
                          // degrees leave yawTotal at about 9.4248, and yaw is the wrapped form of
                          // that. Code that changes one of the two must keep the other in step.
                          s->yawTotal += static_cast<float>(a.toDouble(0)) * 0.017453292f;
                          s->yaw = WrapYaw(s->yawTotal);
                      }
                      return Ret::ok();
                  })
            .doc("(degrees) turns the body about the vertical axis"),
        M::method("setCollisionGr",
                  [](MovControl& c, MemberArgs& a)
                  {
                      c.collisionGroup = static_cast<uint32_t>(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(group) the body's collision group"),
        M::method("clearCbv",
                  [](MovControl& c, MemberArgs&)
                  {
                      c.ClearCbv();
                      return Ret::ok();
                  })
            .doc("removes every bounding volume; indices start again at 0"),
        M::method("addCbv",
                  [](MovControl& c, MemberArgs& a)
                  {
                      D3DXMATRIX pose;
                      D3DXVECTOR3 half;
                      // Both arguments are read before anything is added, so a bad half size
                      // cannot leave a volume behind that has only a pose.
                      if (!readMatrix(a, 0, pose) || !readVector(a, 1, half))
                          return Ret::err();
                      return Ret::integer(c.AddCbv(pose, half));
                  })
            .doc("(matrix, half size) adds a bounding volume in the body frame; answers its index"),
        M::method("updateCbvPose",
                  [](MovControl& c, MemberArgs& a)
                  {
                      D3DXMATRIX pose;
                      // The matrix is judged before the index is looked at, so an unreadable
                      // matrix answers an error whatever the index.
                      if (!readMatrix(a, 1, pose))
                          return Ret::err();
                      c.UpdateCbvPose(indexArg(a, 0), pose);
                      return Ret::ok();
                  })
            .doc("(index, matrix) places a bounding volume anew"),
        M::method("SetCbvCoarse",
                  [](MovControl& c, MemberArgs& a)
                  {
                      D3DXMATRIX pose;
                      D3DXVECTOR3 half;
                      if (!readMatrix(a, 0, pose) || !readVector(a, 1, half))
                          return Ret::err();
                      // Pose and half size are replaced as a pair, after both were read.
                      // SetCbvSize and TranslateCbv do not adjust this box, so a script that grows
                      // or moves a volume beyond it has to set it again.
                      c.coarseBox = pose;
                      c.coarseHalfSize = half;
                      return Ret::ok();
                  })
            .doc("(matrix, half size) the box round every bounding volume"),
        M::method("GetCbvSize",
                  [](MovControl& c, MemberArgs& a)
                  {
                      const uint32_t index = indexArg(a, 0);
                      // The bound is the number of slots, not whether the slot is in use. With
                      // three slots 0 to 2 pass, while 3 and -1 answer ok and leave the caller's
                      // vector as it was.
                      if (index >= c.CbvSlotCount())
                          return Ret::ok();
                      return InPlace::writeVector(a.object(1), c.CbvSlot(index).halfSize) ? Ret::ok()
                                                                                           : Ret::err();
                  })
            .doc("(index, vector) writes the volume's half size into the vector"),
        M::method("SetCbvSize",
                  [](MovControl& c, MemberArgs& a)
                  {
                      D3DXVECTOR3 size;
                      // An unreadable size is an error even for an index out of range; an index
                      // out of range with a good size changes nothing and answers ok.
                      if (!readVector(a, 1, size))
                          return Ret::err();
                      const uint32_t index = indexArg(a, 0);
                      if (index < c.CbvSlotCount())
                          c.CbvSlot(index).halfSize = size;
                      return Ret::ok();
                  })
            .doc("(index, half size) resizes a bounding volume"),
        M::method("TranslateCbv",
                  [](MovControl& c, MemberArgs& a)
                  {
                      D3DXVECTOR3 delta;
                      if (!readVector(a, 1, delta))
                          return Ret::err();
                      const uint32_t index = indexArg(a, 0);
                      if (index < c.CbvSlotCount())
                      {
                          // CbvSlot hands out a reference, so this changes the transform of the
                          // stored volume itself.
                          MoveTranslation(c.CbvSlot(index).transform, delta);
                      }
                      return Ret::ok();
                  })
            .doc("(index, vector) moves a bounding volume's centre"),
        M::method("SetCollisionFlag",
                  [](MovControl& c, MemberArgs& a)
                  {
                      // Reduced to 0 or 1 before it is stored, because the field has only eight
                      // bits: 256 cast directly would become 0 and switch collision off.
                      c.collisionOn = a.toLong(0) != 0 ? 1 : 0;
                      return Ret::ok();
                  })
            .doc("(on) whether the body takes part in body-against-body collision"),
        // The overlap test of the bodies' boxes comes with the collision
        // engine; until then no two bodies overlap.
        M::method("IsInt",
                  [](MovControl& c, MemberArgs& a)
                  {
                      // The count is checked before argument 0 is fetched. A missing argument, or
                      // an object that is no movement control, ends as a null other, and the
                      // answer is 0 without boxesOverlap being called.
                      script::ScriptObject* o = a.count() > 0 ? a.object(0) : nullptr;
                      VREF as = o ? o->QueryInterface("MovControl") : VREF();
                      auto* other = dynamic_cast<MovControl*>(as.get());
                      return Ret::integer(other && CCollisionEngine::boxesOverlap(&c, other) ? 1 : 0);
                  })
            .doc("(movement control) 1 when the two bodies' boxes overlap, else 0"),
    });
    return t;
}
