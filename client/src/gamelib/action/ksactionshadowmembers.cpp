// ksAction's script methods of shadows and the ground position; all of
// them come after the deferral point (deferrable, ksactionmembers.h).
#include "gamelib/texturecolor/mapctexture.h"
#include "ixprobe.h"
#include "ksactionmembers.h"
#include "scriptvalue.h"

namespace
{
using M = script::Members<ksAction>;
using script::idOf;
using script::MemberArgs;
using script::Ret;
using ksaction::deferrable;

// Reads a script number as a double and narrows it to float, the precision the model works in. The
// index is not checked here, so a handler must test a.count() before it calls this.
float f(MemberArgs& a, int i)
{
    return float(a.toDouble(i));
}

// Changes the group of one attachment if that is possible and otherwise does nothing. The cast
// gives null both for an empty entry and for an item that is not movable, so SetShadowType can
// pass its whole list without sorting it first.
void setGroup(Item* item, uint32_t group)
{
    // The destroyed test comes on top of the null test because the list can still hold an item
    // that has already been deleted.
    if (auto* movable = dynamic_cast<LM3D_Movable*>(item); movable && !movable->isDestroyed())
        movable->set_GroupType(group);
}

// The translation of the model's own matrix.
K3Vector3 ownPosition(ksAction& o)
{
    // The matrix keeps its translation in the fourth row, so the position is _41, _42, _43 and not
    // the fourth column.
    const K3Matrix4& m = o.get_Matrix();
    return K3Vector3(m._41, m._42, m._43);
}
} // namespace

// Builds the table that ties script names to handlers. Each entry spells its name twice, once as
// text and once in idOf as a template argument, so a rename has to change both. The handlers share
// a pattern: check the argument count, return Ret::err() before touching the model if it is too
// small, fill in defaults for optional arguments, then act on the ksAction.
std::vector<script::MemberEntry> actionShadowMembers()
{
    return {
        M::method("SetShadowType", deferrable<idOf("SetShadowType")>(
                                       [](ksAction& o, MemberArgs& a)
                                       {
                                           // A call without a type is traced and refused before
                                           // any group changes, so the earlier shadow setting
                                           // stays.
                                           if (a.count() < 1)
                                           {
                                               ixprobe::getInstance()->traceLevel(301, "设置人物投影信息 参数错误\n");
                                               return Ret::err();
                                           }
                                           const int32_t type = int32_t(a.toLong(0));
                                           // Type 1 takes the body into the shadow group and leaves the
                                           // attachments as they are.
                                           const uint32_t group = type == 1 || type == 2 ? 17u : 1u;
                                           // The body's group is set for every type. Type 2 gives
                                           // 17 to body and attachments, type 0 gives 1 to both,
                                           // and type 1 gives 17 to the body alone. A change from
                                           // 2 to 1 therefore leaves the attachments at 17.
                                           o.set_GroupType(group);
                                           if (type != 1)
                                               for (const script::VREFT<Item>& sub : o.m_aSubModels)
                                                   setGroup(sub.get(), group);
                                           // The type is stored as it was given: 7 is handled like
                                           // 0 above but is kept as 7.
                                           o.m_nShadowType = type;
                                           return Ret::ok();
                                       }))
            .doc("(type) 1: the body casts shadows, 2: the body and its attachments, other: neither"),
        M::method("AddShadow", deferrable<idOf("AddShadow")>(
                                   [](ksAction& o, MemberArgs& a)
                                   {
                                       // All three arguments are required; the kind has no default
                                       // here, unlike in the scale and switch methods.
                                       if (a.count() < 3)
                                           return Ret::err();
                                       // The local string owns the file name, so the pointer given
                                       // to AddShadow is valid only until this handler returns.
                                       const std::string file(a.text(1));
                                       o.AddShadow(int32_t(a.toLong(0)), file.c_str(), int32_t(a.toLong(2)));
                                       return Ret::ok();
                                   }))
            .doc("(bone, model file, kind) a shadow model under the bone (negative: the model); kind 1 is the "
                 "circle shadow"),
        M::method("UpdateShadow", deferrable<idOf("UpdateShadow")>(
                                      [](ksAction& o, MemberArgs& a)
                                      {
                                          // A missing kind becomes 0, which stands for all kinds,
                                          // so a call without arguments is valid.
                                          const int32_t kind = a.count() >= 1 ? int32_t(a.toLong(0)) : 0;
                                          K3Vector3 at;
                                          // The count is tested first, so ReadVector3 runs only
                                          // when there is something at index 1. A position that
                                          // cannot be read is treated like a missing one: the null
                                          // pointer goes on and no error is returned.
                                          if (a.count() >= 2 && LM3D_Movable::ReadVector3(a, 1, at))
                                              o.UpdateShadows(kind, &at);
                                          else
                                              o.UpdateShadows(kind, nullptr);
                                          return Ret::ok();
                                      }))
            .doc("([kind [, position]]) lays the shadows of the kind (0 all) on the ground"),
        M::method("ScaleShadow", deferrable<idOf("ScaleShadow")>(
                                     [](ksAction& o, MemberArgs& a)
                                     {
                                         if (a.count() < 3)
                                             return Ret::err();
                                         // The default is kind 1, the circle shadow, whereas
                                         // UpdateShadow and ClearShadow fall back to 0.
                                         const int32_t kind = a.count() >= 4 ? int32_t(a.toLong(3)) : 1;
                                         o.ScaleShadows(f(a, 0), f(a, 1), f(a, 2), kind);
                                         return Ret::ok();
                                     }))
            .doc("(x, y, z [, kind = 1]) multiplies the shadows' scales"),
        M::method("SwitchShadow", deferrable<idOf("SwitchShadow")>(
                                      [](ksAction& o, MemberArgs& a)
                                      {
                                          if (a.count() < 1)
                                              return Ret::err();
                                          const int32_t kind = a.count() >= 2 ? int32_t(a.toLong(1)) : 1;
                                          // Any non-zero number is reduced to 1, so 5 and -1 both
                                          // switch on. The script gives the switch first and the
                                          // kind second, and SwitchShadows takes them in the same
                                          // order.
                                          o.SwitchShadows(a.toLong(0) != 0 ? 1 : 0, kind);
                                          return Ret::ok();
                                      }))
            .doc("(on [, kind = 1]) shows or hides the shadows; the circle shadow only while the window's "
                 "\"_circleshadow\" is missing or not 0"),
        M::method("ClearShadow", deferrable<idOf("ClearShadow")>(
                                     [](ksAction& o, MemberArgs& a)
                                     {
                                         // Calling without an argument is no error here but the
                                         // widest case, kind 0.
                                         o.ClearShadows(a.count() >= 1 ? int32_t(a.toLong(0)) : 0);
                                         return Ret::ok();
                                     }))
            .doc("([kind]) deletes the shadows of the kind, all without one"),
        M::method("setGroundTexture", deferrable<idOf("setGroundTexture")>(
                                          [](ksAction& o, MemberArgs& a)
                                          {
                                              // Without any argument the current ground texture
                                              // stays, because this return comes before the field
                                              // is cleared.
                                              if (a.count() < 1)
                                              {
                                                  ixprobe::getInstance()->traceLevel(
                                                      301, "MapCTexture设置地图阴影信息 参数错误\n");
                                                  return Ret::err();
                                              }
                                              // The old texture is dropped before the new one is
                                              // examined. Passing null or an object of another
                                              // kind thus leaves the model without a ground
                                              // texture, and the call still returns an error.
                                              o.m_pGroundTexture = nullptr;
                                              script::ScriptObject* item = a.object(0);
                                              // The reference is kept in a local so that it is
                                              // still in scope when the raw pointer taken from it
                                              // is stored below.
                                              VREF as = item ? item->QueryInterface("MapCTexture") : VREF();
                                              auto* texture = dynamic_cast<MapCTexture*>(as.get());
                                              // One test covers three cases: no object was passed,
                                              // the object does not offer the interface, or what
                                              // it offers is not a MapCTexture.
                                              if (!texture)
                                                  return Ret::err();
                                              o.m_pGroundTexture = script::VREFT<Item>(texture);
                                              return Ret::ok();
                                          }))
            .doc("(map colour texture) the ground whose colours the model takes as it walks"),
        M::method("SetCustomColor", deferrable<idOf("SetCustomColor")>(
                                        [](ksAction& o, MemberArgs& a)
                                        {
                                            if (a.count() < 3)
                                                return Ret::err();
                                            // The cast makes the lookup of OnGroundPos start in
                                            // GroundPosInterface, whatever ksAction itself
                                            // declares under that name.
                                            static_cast<GroundPosInterface&>(o).OnGroundPos(f(a, 0), f(a, 1), f(a, 2));
                                            return Ret::ok();
                                        }))
            .doc("(x, y, z) takes the ground colour of that position"),
        M::method("SetCustomColorEx", deferrable<idOf("SetCustomColorEx")>(
                                          [](ksAction& o, MemberArgs& a)
                                          {
                                              if (a.count() < 1)
                                                  return Ret::err();
                                              // Going through uint32_t keeps the low 32 bits,
                                              // alpha included: 4278190335 (0xFF0000FF) is stored
                                              // as -16776961. Code that takes the channels apart
                                              // should convert back to unsigned first.
                                              o.m_nFixedColour = int32_t(uint32_t(a.toLong(0)));
                                              const K3Vector3 at = ownPosition(o);
                                              // The colour is stored before this call so that
                                              // GroundPosAt already finds the new value. The
                                              // position is the model's present one, not
                                              // m_lastGround.
                                              o.GroundPosAt(at.x, at.y, at.z, true);
                                              return Ret::ok();
                                          }))
            .doc("(ARGB, 0 for none) a fixed colour in place of the ground's, shown at once"),
        M::method("SetDeadPick", deferrable<idOf("SetDeadPick")>(
                                     [](ksAction& o, MemberArgs& a)
                                     {
                                         if (a.count() < 1)
                                             return Ret::err();
                                         // The flag is written before the refresh below, so
                                         // GroundPosAt already sees the lock released when it is
                                         // 0.
                                         o.m_nColourLocked = int32_t(a.toLong(0));
                                         // Only releasing the lock asks for a new colour. It uses
                                         // the last recorded ground position, which is (0, 0, 0)
                                         // if ResetData was the last to write it.
                                         if (o.m_nColourLocked == 0)
                                             o.GroundPosAt(o.m_lastGround[0], o.m_lastGround[1],
                                                           o.m_lastGround[2], true);
                                         return Ret::ok();
                                     }))
            .doc("(flag) non-zero keeps the colour as it is; 0 takes the ground's again at once"),
        M::method("ResetData", deferrable<idOf("ResetData")>(
                                   [](ksAction& o, MemberArgs&)
                                   {
                                       // Only the position and the scene effect are reset. The
                                       // ground texture, the fixed colour and the colour lock keep
                                       // their values.
                                       o.m_lastGround[0] = o.m_lastGround[1] = o.m_lastGround[2] = 0;
                                       o.m_nSceneEffect = 0;
                                       return Ret::ok();
                                   }))
            .doc("() forgets the last ground position and scene effect"),
        M::method("OnEnterArea", deferrable<idOf("OnEnterArea")>(
                                     [](ksAction& o, MemberArgs& a)
                                     {
                                         if (a.count() < 1)
                                             return Ret::err();
                                         // Zero and negative areas are passed on as they are;
                                         // choosing another scene for them is left to
                                         // SetPhysScene.
                                         o.SetPhysScene(int32_t(a.toLong(0)));
                                         return Ret::ok();
                                     }))
            .doc("(area) the area's physics scene for the ground rays (below 1: the player's area)"),
        M::method("MapSceneDel", deferrable<idOf("MapSceneDel")>(
                                     [](ksAction& o, MemberArgs&)
                                     {
                                         // Clears this model's own pointer and nothing else, so
                                         // the ground texture and the last position remain.
                                         o.m_pPhyMgr = nullptr;
                                         return Ret::ok();
                                     }))
            .doc("() lets go of the area's physics scene"),
    };
}
