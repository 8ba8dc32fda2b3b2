// The script methods and property writes of "modelpose" (objectpose.h).
// Vectors come as three numbers; a property write takes them as one text
// ("1,2,3") or a vector value.
#include <cmath>
#include <cstdio>
#include <string>

#include "body/objectpose.h"
#include "lm3dconvert.h"

namespace
{
using M = script::Members<ObjectPose>;
using script::MemberArgs;
using script::Ret;

// Pi / 180, so 90 degrees becomes about 1.5708; scripts give degrees and the pose keeps radians.
constexpr float kDegToRad = 0.017453292f;

// Null covers a missing argument, a value that is not an object and an object that is not an Item.
// The callers pass it on: SetModel then keeps the old binding, AttachTo detaches and SetSink
// clears the sink.
Item* itemArg(const MemberArgs& a, int i)
{
    script::ScriptObject* o = i < a.count() ? a.object(i) : nullptr;
    VREF as = o ? o->QueryInterface("Item") : VREF();
    return dynamic_cast<Item*>(as.get());
}

D3DXVECTOR3 threeFloats(const MemberArgs& a)
{
    return D3DXVECTOR3(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2)));
}

// A property value: a vector value, or a text of up to three numbers
// separated by commas or blanks (missing ones 0); false for anything else.
bool valueVector(const MemberArgs& a, D3DXVECTOR3& out)
{
    if (a.count() < 1)
        return false;
    VREF v = a.value(0);
    D3DVECTOR r{0, 0, 0};
    if (v && _FromScriptObject(v.get(), r) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z))
    {
        out = D3DXVECTOR3(r.x, r.y, r.z);
        return true;
    }
    std::string t(a.text(0));
    // %f skips blanks but stops at a comma, so commas become blanks first. A run of blanks counts
    // as one gap, so "1,,3" reads as 1, 3, 0 and not as 1, 0, 3.
    for (char& c : t)
        if (c == ',')
            c = ' ';
    // The zeros stand for numbers the text lacks: "5" gives (5, 0, 0). Text that does not start
    // with a number converts nothing, and the call then fails with out unwritten.
    float f[3] = {0, 0, 0};
    if (std::sscanf(t.c_str(), "%f %f %f", &f[0], &f[1], &f[2]) < 1)
        return false;
    // %f also accepts words such as nan and inf, which would spread through the matrices built
    // from this vector.
    for (float x : f)
        if (!std::isfinite(x))
            return false;
    out = D3DXVECTOR3(f[0], f[1], f[2]);
    return true;
}
} // namespace

const script::MemberTable& ObjectPose::scriptMemberTable()
{
    // Built on the first call and then shared by all poses; the lambdas capture nothing and get
    // the pose to work on as an argument.
    static const script::MemberTable t = script::MemberTable::make<ObjectPose, Item>({
        M::method("setmodel",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetModel(itemArg(a, 0), a.count() > 1 ? a.cstr(1) : "");
                      return Ret::ok();
                  })
            .doc("(model, kind) binds the model; kind \"s\" binds it as a skinned model, whose bones the pose "
                 "then answers"),
        M::method("attachto",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.AttachTo(itemArg(a, 0), a.count() > 1 ? a.cstr(1) : nullptr);
                      return Ret::ok();
                  })
            .doc("(pose, bone) sits exactly on the other pose, or on its bone; anything but a pose detaches"),
        M::method("scale",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      // SetScale only stores the value and marks the local matrix stale; a bound
                      // model shows it after a later push, whereas SetPos and SetYPR push at once.
                      p.SetScale(threeFloats(a));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the scale per axis"),
        M::method("pos",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetPos(threeFloats(a));
                      return Ret::ok();
                  })
            .doc("(x, y, z) the position"),
        M::method("GetPos",
                  [](ObjectPose& p, MemberArgs&)
                  {
                      D3DXVECTOR3 v;
                      p.GetPos(&v);
                      // The vector object is built from the local copy v, so a script that changes
                      // it does not move the pose. o holds the object until the return value has
                      // been made.
                      VREF o = _ToScriptObject(static_cast<const D3DVECTOR&>(v));
                      return Ret::object(o.get());
                  })
            .doc("() the position as a new vector"),
        M::method("rotate",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetYPR(threeFloats(a) * kDegToRad);
                      return Ret::ok();
                  })
            .doc("(pitch, yaw, roll) the angles in degrees"),
        M::method("name",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetName(a.count() > 0 ? a.cstr(0) : "");
                      return Ret::ok();
                  })
            .doc("(text) names the pose; a named pose becomes its parent's third child and a member of the "
                 "parent under that name"),
        M::method("setdbrw",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetSink(itemArg(a, 0));
                      return Ret::ok();
                  })
            .doc("(user data) the character's user data, told of every change of position and angles; anything "
                 "else clears it"),
        M::setter("name",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      p.SetName(a.count() > 0 ? a.cstr(0) : "");
                      return true;
                  })
            .doc("the same as name(text)"),
        M::setter("scale",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      // A value that cannot be read leaves the scale as it was, and the setter
                      // still returns true; pos and rotate below do the same.
                      if (valueVector(a, v))
                          p.SetScale(v);
                      return true;
                  })
            .doc("\"x,y,z\" the same as scale(x, y, z)"),
        M::setter("pos",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      // The whole position is replaced: "1,2" sets z to 0 rather than keeping the
                      // old z.
                      if (valueVector(a, v))
                          p.SetPos(v);
                      return true;
                  })
            .doc("\"x,y,z\" the same as pos(x, y, z)"),
        M::setter("rotate",
                  [](ObjectPose& p, MemberArgs& a)
                  {
                      D3DXVECTOR3 v;
                      // The conversion follows the parse, so "0,180" becomes (0, 3.14159, 0), a
                      // half turn of yaw.
                      if (valueVector(a, v))
                          p.SetYPR(v * kDegToRad);
                      return true;
                  })
            .doc("\"pitch,yaw,roll\" the same as rotate(pitch, yaw, roll)"),
    });
    return t;
}
