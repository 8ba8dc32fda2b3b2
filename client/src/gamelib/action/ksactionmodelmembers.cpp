// ksAction's script methods that choose and show the model: the role and
// show type, parts, acts and display, the file roots, effects, attachments
// and the stall; and the properties "StallModel", "setIsPlayer" and "name".
//
// A method called with fewer arguments than it needs answers CFUN_ERR and
// changes nothing. The methods from "SetRoleInfo" on are deferrable
// (ksactionmembers.h).
#include <cmath>
#include <cstdlib>

#include "effectmanagerinterface.h"
#include "game/map/mapscene.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksactionmembers.h"
#include "sceneinterface.h"
#include "scriptvalue.h"
#include "window.h"
#include "xassert.h"

namespace
{
using M = script::Members<ksAction>;
using ksaction::deferrable;
using script::MemberArgs;
using script::Ret;

// Script numbers arrive as long. Ids, slots, flags and counts in these handlers are narrowed to
// int here.
int n(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The handler runs only with at least N arguments; CFUN_ERR otherwise.
template <int N, class Fn> struct Needs
{
    // When this sits inside deferrable, as KSA_LATE nests it, the deferral test comes first. A
    // call with too few arguments that has to wait is therefore queued and answered with CFUN_OK,
    // and the count is only tested when the queued call runs.
    Ret operator()(ksAction& k, MemberArgs& a) const
    {
        // Tested before the handler is entered, so a body wrapped in needs<N> may read arguments 0
        // to N-1 without a check of its own.
        if (a.count() < N)
            return Ret::err();
        return Fn{}(k, a);
    }
};
// The lambda is passed only so that its type can be deduced. The object itself is dropped and
// operator() makes a fresh Fn{} for the call.
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    // Captured values would be lost with the dropped object, so a lambda that has any must not
    // compile.
    static_assert(std::is_empty_v<Fn>, "a lambda without captures");
    return {};
}

// A deferrable method that needs N arguments when it runs.
#define KSA_LATE(name, N, body) M::method(name, deferrable<script::idOf(name)>(needs<N>(body)))

// The text is passed as the value of "%s" and not as the format, so a percent sign in it is
// printed as it stands.
void logArgs(const char* text)
{
    ixprobe::getInstance()->traceLevel(301, "%s", text);
}

// Whether the tens digit of a display value is 1 (the value ÷ 10 is 1).
int32_t showTypeOf(unsigned value)
{
    // Integer division, so exactly the values 10 to 19 give 2: 13 / 10 is 1 and gives 2, while 9,
    // 20 and 110 (quotients 0, 2 and 11) give 1.
    return value / 10 == 1 ? 2 : 1;
}

// The interface an item argument answers for the id, null for none.
template <class T> T* interfaceOf(MemberArgs& a, int i, uint64_t id)
{
    // The cast gives null both for a null object and for one that is no Item, so callers that must
    // tell a wrong argument from an item without the interface test the argument themselves first.
    auto* item = dynamic_cast<Item*>(a.object(i));
    void* out = nullptr;
    // The pointer comes back as void*, and the static_cast does not adjust it. T must be exactly
    // the type that the item hands out for this id.
    if (item && item->QueryInterface2(id, &out) && out)
        return static_cast<T*>(out);
    return nullptr;
}

// The high half is widened to 64 bits before the shift, because shifting a 32-bit value by 32 is
// undefined.
constexpr uint64_t kFootPrintId = (uint64_t(0x9851a7fbu) << 32) | 0xc3381d55u;

// Starts a build for a role id. The call data of the caller, if there is any, decides the show
// type; the weapon effect and the window are told before GetShowFile, and shadow, physics and role
// type are brought up to date after it. The order matters: the id must be stored before the steps
// that read it back, and the chat window can still stop the call before m_bReadyToShow is set.
Ret setBodyId(ksAction& k, MemberArgs& a)
{
    if (a.count() < 1)
    {
        logArgs("ActionManager设置BODYID 参数错误\n");
        return Ret::err();
    }
    k.m_nRoleId = n(a, 0);
    // The role record is the character's ShareDt, which outlives the call.
    script::CLALLFUNEXDATA* extra = a.count() == 1 ? a.extra() : nullptr;
    // Call data counts only when the role id is the single argument. In the other cases the
    // pointer is reset to null, so a record from an earlier call is not kept. The cast is
    // unchecked, so whoever passes call data here must pass a ShareDt.
    k.m_pCallData = extra ? static_cast<ShareDt*>(extra->data) : nullptr;
    ShareDt* record = k.m_pCallData;
    if (record && record->Slot(1).IsReady())
        k.scriptprc("ActionSetBodyID", script::ARGS(long(record->Slot(1).GetInt(5))));
    // Type 1 holds when there is no record or its slot 0 is not ready. Otherwise byte 33 of that
    // slot decides, so a value of 12 there gives type 2.
    int32_t type = 1;
    if (record && record->Slot(0).IsReady())
        type = showTypeOf(record->Slot(0).GetByte(33));
    Item* owner = k.getParent();
    // The chat window is asked only while m_bReadyToShow is still 0. Once a call has got past this
    // point, or ShowRoleByStruct has run, later role changes skip the question. Without a parent
    // there is no chat window and the call goes on.
    if (Item* chat = owner ? owner->find("bodychatsimple", 5) : nullptr; chat && !k.m_bReadyToShow)
    {
        const script::CFUNRESULT r =
            chat->script_callfunc(script::idOf("GetChatMapType"), script::Argument(), nullptr);
        // Map type 2 ends the call before the weapon effect, the window or the build is touched.
        // The role id and the record stored above stay as they are.
        if (r.IsCall() && r.hasValue() && r.value()->to_long() == 2)
            return Ret::err();
    }
    if (k.m_pWeaponEff)
        k.m_pWeaponEff->PrepareChangeWeapon(k.m_nRoleId);
    k.m_bReadyToShow = 1;
    // Cleared before GetShowFile, because other handlers read 0 as "not built yet":
    // IfShowBodyParts queues itself and SETBODYIDEX refuses to run.
    k.m_nShown = 0;
    if (Window* window = k.getWindow())
        window->scriptprc("SetActionType", script::ARGS(long(type)));
    k.GetShowFile(k.m_nRoleId, type);
    k.m_bPlayDefaultAct = 1;
    // Applies the current shadow type again for the new role. It goes through the script call and
    // not straight to a function, so it takes the same path as a "SetShadowType" from a script,
    // deferral included.
    k.script_callfunc(script::idOf("SetShadowType"), script::ARGS(long(k.m_nShadowType)), nullptr);
    // Only the number of arguments matters here; the value of the second is not read. With two,
    // the physics manager comes from the group's "MapScene", and m_pPhyMgr keeps its value if none
    // is found. With any other count SetPhysScene(0) is called instead.
    if (a.count() == 2)
    {
        Item* group = k.getGroup();
        auto* scene = group ? dynamic_cast<MapScene*>(group->find("MapScene", 1)) : nullptr;
        if (scene)
            k.m_pPhyMgr = scene->GetPhyMgr();
    }
    else
        k.SetPhysScene(0);
    if (owner)
    {
        // The role type changes only when the parent answers with a value and no error; otherwise
        // the previous one stays.
        const script::CFUNRESULT r = owner->fun("GetDefId", script::Argument());
        if (r.IsCall() && !r.isError() && r.hasValue())
            k.m_nRoleType = int32_t(r.value()->to_long());
    }
    return Ret::ok();
}

// The counterpart of setBodyId for a model put together from single part ids. It leaves the role
// id, window, weapon effect and physics alone.
Ret showRoleByStruct(ksAction& k, MemberArgs& a)
{
    // Both limits are tested before the first slot is written, so a refused call leaves the
    // pending parts and the flags untouched.
    if (a.count() < 1 || a.count() > ksAction::kPartSlots)
        return Ret::err();
    for (int i = 0; i < a.count(); ++i)
        k.m_pendingParts[i] = n(a, i);
    // The three flags are set before GetShowFile starts the build. From then on the deferrable
    // methods wait for it: a "SetAlpha" sent right after this call, while the model is still
    // unbuilt, is queued, answers CFUN_OK and takes effect after the build.
    k.m_nShown = 0;
    k.m_bReadyToShow = 1;
    k.m_nShowByParts = 1;
    k.GetShowFile(k.m_pendingParts);
    return Ret::ok();
}

Ret setDisCfg(ksAction& k, MemberArgs& a)
{
    // The value is cut to its low byte before the type is derived, so 267 becomes 11 and gives
    // type 2.
    const int32_t type = showTypeOf(uint8_t(a.toLong(0)));
    if (Window* window = k.getWindow())
    {
        // "SetActionType" gets three arguments here (type, 0, role id) but only the type from
        // setBodyId, so the window's handler meets both forms.
        script::ARGS args(long(type), 0L);
        args.add(long(k.m_nRoleId));
        window->scriptprc("SetActionType", args);
    }
    k.SetShowType(type);
    return Ret::ok();
}

// Has its own queue and is not wrapped in deferrable, because it waits whenever m_nShown is 0,
// whichever way the model is being built. It also answers CFUN_ERR while waiting, so the caller
// can tell that nothing has changed yet.
Ret ifShowBodyParts(ksAction& k, MemberArgs& a)
{
    if (!k.m_nShown)
    {
        // The arguments are copied into the queued call before their number is tested. A call with
        // fewer than two is queued as well and fails at the test below when it runs.
        script::ARGS list;
        for (int i = 0; i < a.count(); ++i)
            list.add(a.value(i).get());
        k.DeferCall(script::idOf("IfShowBodyParts"), &k, list);
        return Ret::err();
    }
    if (a.count() < 2)
        return Ret::err();
    // The script says "show" but HidePartSkin expects "hide", so the flag is turned round:
    // arguments (3, 0) become HidePartSkin(3, 1, 0). The third argument counts as 0 when left out.
    static_cast<ActionInterface&>(k).HidePartSkin(n(a, 0), a.toLong(1) == 0 ? 1 : 0,
                                                  uint8_t(a.count() > 2 ? a.toLong(2) : 0));
    return Ret::ok();
}

Ret setStallVisible(ksAction& k, MemberArgs& a)
{
    // This method runs at once, while "AddStallModel" may still be waiting for the build. Until
    // that queued call has run there is no stall and the answer is CFUN_ERR.
    LM3D_FModel* stall = k.m_pStallModel.get();
    if (!stall)
        return Ret::err();
    const long show = a.toLong(0);
    // The stall is placed only at the moment it is shown. This method does not make it follow the
    // model, so after a move it has to be called again with a non-zero value.
    if (show)
    {
        const D3DXQUATERNION q = k.get_Rotate();
        const K3Vector3 pos = k.get_Pos();
        // For a turn about the vertical axis, y and w are the sine and cosine of half the angle,
        // so twice their atan2 is the yaw. The fixed 0.8 radians are added both to the stall's
        // direction and to its own turn. An unturned model (y 0, w 1) gives yaw 0.8; at distance
        // 10 the stall is then about 6.97 lower in x and 7.17 lower in z, at the model's height.
        const float yaw = 2.0f * std::atan2(q.y, q.w) + 0.8f;
        const float dx = -std::cos(yaw) * k.m_fStallDistance;
        const float dz = -std::sin(yaw) * k.m_fStallDistance;
        stall->set_Pos(K3Vector3(pos.x + dx, pos.y, pos.z + dz));
        stall->set_YPR(K3Vector3(yaw, 0, 0));
    }
    stall->setVisible(show != 0);
    return Ret::ok();
}
} // namespace

// The order in this list is free, since scriptMemberTable() sorts the joined entries by kOrder. A
// new method must be entered in kOrder too, or it sorts behind the known methods along with the
// properties. From "SetRoleInfo" on, its handler must also be deferrable.
std::vector<script::MemberEntry> actionModelMembers()
{
    return {
        M::method("ChgPerson",
                  [](ksAction& k, MemberArgs&)
                  {
                      // Only sets the flag. No build starts here, so the effect shows with the
                      // next call that builds.
                      k.m_bForceRebuild = 1;
                      return Ret::ok();
                  })
            .doc("() the next build reloads the skeleton and every part"),
        M::method("_SetShowType1", needs<1>(
                                       [](ksAction& k, MemberArgs& a)
                                       {
                                           k.m_nShowType = n(a, 0);
                                           return Ret::ok();
                                       }))
            .doc("(type) the show type of the next \"SETBODYIDEX\", without a build"),
        M::method("CreatePartsDB",
                  [](ksAction&, MemberArgs&)
                  {
                      ksAction::CreatePartsDB();
                      return Ret::ok();
                  })
            .doc("() fills the shared part and model-definition tables once"),
        M::method("_SetDisCfg", needs<1>([](ksAction& k, MemberArgs& a) { return setDisCfg(k, a); }))
            .doc("(display value) show type 2 when its tens digit is 1, else 1; runs \"SetActionType\" and "
                 "builds "
                 "again"),
        M::method("SetShowType", needs<1>(
                                     [](ksAction& k, MemberArgs& a)
                                     {
                                         k.SetShowType(n(a, 0));
                                         return Ret::ok();
                                     }))
            .doc("(type) 1 equipment view, 2 fashion view; preloads and builds again"),
        M::method("setIsPlayer", needs<1>(
                                     [](ksAction& k, MemberArgs& a)
                                     {
                                         if (a.toLong(0))
                                             k.MarkPlayer();
                                         // The answer is 1 for a zero flag too, so it does not
                                         // tell whether the model was marked. This method cannot
                                         // take the mark away again.
                                         return Ret::integer(1);
                                     }))
            .doc("(flag) non-zero marks the model and its attachments as the player's"),
        KSA_LATE("SetAppendType", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     k.m_nAppendVariant = n(a, 0);
                     return Ret::ok();
                 })
            .doc("(variant) which act of a state's appendix row plays: 0 the first, 1 the second"),
        KSA_LATE("SetLoadDefaultAct", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // "SETBODYID" sets this flag to 1 and "SETBODYIDEX" sets it to 0, so a value
                     // meant to last must be set after them.
                     k.m_bPlayDefaultAct = a.toLong(0) != 0;
                     return Ret::ok();
                 })
            .doc("(flag) whether showing a part starts the model's default act"),
        M::method("SETBODYIDEX", deferrable<script::idOf("SETBODYIDEX")>(
                                     [](ksAction& k, MemberArgs& a)
                                     {
                                         // Tests the count itself, not through needs<1>, so that a
                                         // missing argument is also logged.
                                         if (a.count() < 1)
                                         {
                                             logArgs("ActionManager设置BODYIDEX 参数错误\n");
                                             return Ret::err();
                                         }
                                         // Refused before anything is stored. A second role change
                                         // that runs before the build has set m_nShown again
                                         // therefore leaves the first one undisturbed.
                                         if (!k.m_nShown)
                                             return Ret::err();
                                         k.m_nRoleId = n(a, 0);
                                         k.m_bPlayDefaultAct = 0;
                                         if (k.m_pWeaponEff)
                                             k.m_pWeaponEff->PrepareChangeWeapon(k.m_nRoleId);
                                         // From here the order is that of setBodyId: the weapon
                                         // effect has the new id, the model counts as not built,
                                         // and then the files are fetched, here with the stored
                                         // show type.
                                         k.m_nShown = 0;
                                         k.GetShowFile(k.m_nRoleId, k.m_nShowType);
                                         return Ret::ok();
                                     }))
            .doc("(role id) a built model changes its role in the current show type"),
        M::method("SETBODYID", deferrable<script::idOf("SETBODYID")>([](ksAction& k, MemberArgs& a)
                                                                     { return setBodyId(k, a); }))
            .doc("(role id [, any]) the role to show; with two arguments the physics of the group's "
                 "\"MapScene\""),
        KSA_LATE("SetSimpleAction", 3,
                 [](ksAction& k, MemberArgs& a)
                 {
                     for (int i = 0; i < 3; ++i)
                         k.m_simpleModel[i] = a.cstr(i);
                     return Ret::ok();
                 })
            .doc("(skeleton, act, skin) the files of the one-skin model"),
        M::method("ShowRoleByStruct", deferrable<script::idOf("ShowRoleByStruct")>(
                                          [](ksAction& k, MemberArgs& a) { return showRoleByStruct(k, a); }))
            .doc("(part id, ...) 1 to 15 part ids to build from"),
        M::method("SetEquipToFashion", needs<2>(
                                           [](ksAction& k, MemberArgs& a)
                                           {
                                               // Appends a pair without looking for an earlier one
                                               // for the same column, and starts no build. It is
                                               // not deferred, so the pairs can be given while a
                                               // build is pending.
                                               k.m_equipColumns.emplace_back(n(a, 0), n(a, 1));
                                               return Ret::ok();
                                           }))
            .doc("(equipment column, fashion column) the fashion view reads the second for the first"),
        KSA_LATE("MapDefaultEquipToFashion", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     k.m_equipParts.emplace_back(n(a, 0), n(a, 1));
                     return Ret::ok();
                 })
            .doc("(equipment part, fashion part) the fashion view shows the second for the first"),
        KSA_LATE("name", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     k.setName(a.cstr(0));
                     // Must follow setName, so that the model is published in its parent under the
                     // new name and not the old one.
                     CGameStatic::SetParentVar(&k, 18);
                     return Ret::ok();
                 })
            .doc("(name) renames the model and publishes it in its parent under the name"),
        M::getter("StallModel",
                  [](ksAction& k) -> Ret
                  { return k.m_pStallModel ? Ret::object(k.m_pStallModel.get()) : Ret::ok(); })
            .doc("the market stall model, once AddStallModel made it"),
        M::setter("setIsPlayer",
                  [](ksAction& k, MemberArgs& a)
                  {
                      if (a.toLong(0))
                          k.MarkPlayer();
                      return true;
                  })
            .doc("non-zero marks the model and its attachments as the player's; 0 changes nothing"),
        M::setter("name",
                  [](ksAction& k, MemberArgs& a)
                  {
                      script::ARGS args;
                      args.add(a.value(0).get());
                      // Goes through the method "name", so the assignment also publishes the model
                      // and waits for a pending build. The result is dropped: the setter reports
                      // success even when the renaming is only queued.
                      k.script_callfunc(script::idOf("name"), args, nullptr);
                      return true;
                  })
            .doc("renames the model as the method \"name\" does"),
    };
}

// These methods work on a model that is already there, so they are deferrable, except
// "IfShowBodyParts", which keeps its own queue.
std::vector<script::MemberEntry> actionPartMembers()
{
    return {
        KSA_LATE("ShowParts", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     k.ShowPartEx(n(a, 0), 0);
                     return Ret::ok();
                 })
            .doc("(part id) shows one part, keeping an attachment in its slot"),
        KSA_LATE("IfShowParts", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // The flag comes first and applies to each index after it: (0, 2, 7) hides
                     // skin slot 2 and then attachment slot 1, which has index 7.
                     for (int i = 1; i < a.count(); ++i)
                         k.ShowPartByIndex(n(a, i), n(a, 0));
                     return Ret::ok();
                 })
            .doc("(flag, index, ...) body skin slots 0..6, attachment slots 1..4 as 7..10"),
        KSA_LATE("IfShowAppendix", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     for (int i = 1; i < a.count(); ++i)
                         k.SetAppendixVisible(n(a, i), n(a, 0));
                     return Ret::ok();
                 })
            .doc("(flag, slot, ...) the attachments' own visibility"),
        M::method("IfShowBodyParts", ifShowBodyParts)
            .doc("(part, show [, raw]) hides or shows a skin slot; waits for the build (answering CFUN_ERR)"),
        M::method("Act", deferrable<script::idOf("Act")>(
                             [](ksAction& k, MemberArgs& a)
                             {
                                 if (a.count() < 1)
                                 {
                                     logArgs("ActionManager设置动作 参数错误\n");
                                     return Ret::err();
                                 }
                                 static_cast<ActionInterface&>(k).PlatAct(n(a, 0), 0);
                                 return Ret::ok();
                             }))
            .doc("(state id) plays the state's act of the model folder's own state table"),
        M::method("PlayAllAct", deferrable<script::idOf("PlayAllAct")>(
                                    [](ksAction& k, MemberArgs&)
                                    {
                                        k.PlayAllAct();
                                        return Ret::ok();
                                    }))
            .doc("() plays every act of \"a003user.mdb\" once, 100 ms each (blocks)"),
        KSA_LATE("ActionShow", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     static_cast<ActionInterface&>(k).SetVisible(a.toLong(0) != 0);
                     return Ret::ok();
                 })
            .doc("(flag) shows or hides the model with its shadows and attachments"),
        M::method("Fade", deferrable<script::idOf("Fade")>(
                              [](ksAction& k, MemberArgs& a)
                              {
                                  // With fewer than two arguments nothing fades, yet the answer is
                                  // CFUN_OK, unlike the methods wrapped in needs.
                                  if (a.count() >= 2)
                                      static_cast<ActionInterface&>(k).FadeTo(float(a.toDouble(0)), n(a, 1));
                                  return Ret::ok();
                              }))
            .doc("(alpha, ms) fades to the alpha; 0 ms sets it at once"),
        KSA_LATE("SetAlpha", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // Only the low byte is kept: 255 stays 255, but 256 becomes 0.
                     k.m_nAlphaByte = uint8_t(a.toLong(0));
                     return Ret::ok();
                 })
            .doc("(alpha 0..255) the alpha of the ground colours; nothing is refreshed"),
        KSA_LATE("SetScale", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     auto* v = dynamic_cast<script::Vector3Object*>(a.object(0));
                     // An argument that is no vector object is refused and the scale stays as it
                     // was.
                     if (!v)
                         return Ret::err();
                     k.set_Scale(K3Vector3(v->get(0), v->get(1), v->get(2)));
                     return Ret::ok();
                 })
            .doc("(vector) the model's scale"),
        KSA_LATE("SetActBlendDu", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     const float d = float(a.toDouble(0));
                     k.set_BlendDuration(d);
                     k.set_Flags(0x00000800u, a.toLong(1) != 0);
                     // Reaches the attachments present at this moment. Empty slots and attachments
                     // that are not skinned models are passed over, and flag 0x800 is switched on
                     // the main model only.
                     for (auto& sub : k.m_aSubModels)
                         if (sub && sub->QueryInterface("LM3D_SkinModel"))
                             if (auto* skin = dynamic_cast<LM3D_SkinModel*>(sub.get()))
                                 skin->set_BlendDuration(d);
                     return Ret::ok();
                 })
            .doc("(duration, in world) the act blend of the model and its skinned attachments"),
        M::method("GetActBlendDu",
                  deferrable<script::idOf("GetActBlendDu")>([](ksAction& k, MemberArgs&)
                                                            { return Ret::real(k.get_BlendDuration()); }))
            .doc("() the model's act blend duration"),
        KSA_LATE("ChgPartColor", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // Read as hexadecimal up to the first character that does not fit: "FF804020"
                     // gives alpha FF, red 80, green 40, blue 20. Text that does not start with a
                     // hexadecimal number gives 0.
                     const uint32_t colour = uint32_t(std::strtoul(a.cstr(1), nullptr, 16));
                     return k.SetSkinColour(n(a, 0), colour) ? Ret::ok() : Ret::err();
                 })
            .doc("(skin slot, \"AARRGGBB\") colours every material of the slot"),
        KSA_LATE("SetPartsTex", 3,
                 [](ksAction& k, MemberArgs& a)
                 {
                     k.SetPartTextures(&k, n(a, 0), a.cstr(1), a.cstr(2));
                     return Ret::ok();
                 })
            .doc("(skin slot, basic, highlight) textures of a slot, below the model root"),
        M::method("SetSubShader", deferrable<script::idOf("SetSubShader")>(
                                      [](ksAction& k, MemberArgs& a)
                                      {
                                          if (a.count() < 2)
                                          {
                                              logArgs("设置武器shader信息 参数错误\n");
                                              return Ret::err();
                                          }
                                          // Stored before the loop, so that attachments added
                                          // later can be given the same shader.
                                          k.m_sSubShader = a.cstr(0);
                                          k.m_nSubShaderParam = n(a, 1);
                                          // The cast gives null for an empty slot as well as for a
                                          // sub-model that cannot be rendered, so both are
                                          // skipped.
                                          for (auto& sub : k.m_aSubModels)
                                              if (auto* r = dynamic_cast<LM3D_RenderAble*>(sub.get()))
                                                  r->SetShader(
                                                      qfx_singlebyte::XString(k.m_sSubShader.c_str()),
                                                      k.m_nSubShaderParam);
                                          return Ret::ok();
                                      }))
            .doc("(shader, parameter) the shader of the attachments, now and later"),
    };
}

std::vector<script::MemberEntry> actionPathMembers()
{
    return {
        M::method("SetUserPath", deferrable<script::idOf("SetUserPath")>(
                                     [](ksAction& k, MemberArgs& a)
                                     {
                                         // Exactly one argument is accepted; two are refused just
                                         // like none. Success answers the number 1 and not a bare
                                         // CFUN_OK.
                                         if (a.count() != 1)
                                         {
                                             logArgs("ActionManager设置路径 参数错误\n");
                                             return Ret::err();
                                         }
                                         static_cast<ActionInterface&>(k).SetUserPath(a.cstr(0));
                                         return Ret::integer(1);
                                     }))
            .doc("(folder) the model root, at least 3 characters"),
        KSA_LATE("SetActRootPath", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     static_cast<ActionInterface&>(k).SetActRootPath(a.cstr(0));
                     return Ret::ok();
                 })
            .doc("(folder) the act root, at least 3 characters"),
        M::method("SetActFilePath", deferrable<script::idOf("SetActFilePath")>(
                                        [](ksAction& k, MemberArgs& a)
                                        {
                                            // Without an argument the folder stays as it is and
                                            // the answer is still CFUN_OK.
                                            if (a.count() < 1)
                                                return Ret::ok();
                                            k.m_sModelFolder = a.cstr(0);
                                            // Callers should not set the folder by hand: reported, and it
                                            // goes on.
                                            xassert(false, "SetActFilePath", __FILE__, __LINE__);
                                            // No separator is put between root and folder, so the
                                            // root must already end in one: "role\" and "f1" give
                                            // "role\f1\". The root is read as it stands now, so it
                                            // should be set before the folder.
                                            k.m_sModelDir = k.m_sUserRootPath + k.m_sModelFolder + "\\";
                                            ixprobe::getInstance()->traceLevel(
                                                300, "ActionManager初始化,函数[SetActFilePath],参数[%s]\n",
                                                k.m_sModelFolder.c_str());
                                            return Ret::ok();
                                        }))
            .doc("(folder) the model folder below both roots"),
        M::method("GetFilePath",
                  deferrable<script::idOf("GetFilePath")>(
                      [](ksAction& k, MemberArgs& a)
                      {
                          // While the call is deferred the script gets a bare CFUN_OK and no path,
                          // so it should ask once the model is built.
                          const char* name = a.cstr(0);
                          if (!*name)
                          {
                              ixprobe::getInstance()->trace("ksAction::GetFilePath 没有找到动作文件！\n");
                              return Ret::err();
                          }
                          // Only puts the path together and does not look whether the file exists.
                          // Root and folder are joined directly, as in SetActFilePath, and
                          // TrimActName is applied to the file name alone.
                          const std::string path =
                              k.m_sUserRootPath + k.m_sModelFolder + "/" + ksAction::TrimActName(name);
                          return Ret::text(path.c_str());
                      }))
            .doc("(file) the file's path in the model folder"),
    };
}

// The role info, effect, weapon and footprint methods keep an interface pointer taken from a
// script item. An item that does not offer the interface clears the link, while an argument that
// is no Item leaves the old link in place.
std::vector<script::MemberEntry> actionEffectMembers()
{
    return {
        M::method("SetStallVisible",
                  needs<1>([](ksAction& k, MemberArgs& a) { return setStallVisible(k, a); }))
            .doc("(show) the stall model beside the model, turned with it; CFUN_ERR without one"),
        KSA_LATE("SetRoleInfo", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // Here a wrong argument answers CFUN_ERR; the three methods below ignore it
                     // and answer CFUN_OK.
                     if (!dynamic_cast<Item*>(a.object(0)))
                         return Ret::err();
                     k.m_pRoleInfo = interfaceOf<RoleInfoInterface>(a, 0, RoleInfoInterface::kId);
                     // The item is kept only together with its interface, so the two members are
                     // either both set or both null.
                     k.m_roleInfoItem = k.m_pRoleInfo ? dynamic_cast<Item*>(a.object(0)) : nullptr;
                     return Ret::ok();
                 })
            .doc("(role info item) told every alpha change"),
        KSA_LATE("setEff", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     if (dynamic_cast<Item*>(a.object(0)))
                         k.m_pEffMgr = interfaceOf<EffectManagerInterface>(a, 0, EffectManagerInterface::kId);
                     return Ret::ok();
                 })
            .doc("(effect manager item) told every alpha change"),
        KSA_LATE("setWeaponEff", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     if (dynamic_cast<Item*>(a.object(0)))
                         k.m_pWeaponEff =
                             interfaceOf<Weapon_P_EffectInterface>(a, 0, Weapon_P_EffectInterface::kId);
                     return Ret::ok();
                 })
            .doc("(weapon effect item) told the attachments' visibility"),
        KSA_LATE("SetFootPrint", 1,
                 [](ksAction& k, MemberArgs& a)
                 {
                     if (auto* item = dynamic_cast<Item*>(a.object(0)))
                     {
                         // Asked for by kFootPrintId and used as a SceneInterface. The item is
                         // stored beside it under the same condition, so the pointer is not left
                         // without the item it came from.
                         k.m_pFootPrintMgr = interfaceOf<SceneInterface>(a, 0, kFootPrintId);
                         k.m_pFootPrintItem = k.m_pFootPrintMgr ? item : nullptr;
                     }
                     return Ret::ok();
                 })
            .doc("(footprint manager item) places the footprints (none once that item is deleted)"),
        KSA_LATE("AddStallModel", 2,
                 [](ksAction& k, MemberArgs& a)
                 {
                     // SetStallVisible reads this distance each time it shows the stall, so a new
                     // value moves a visible stall only at the next such call.
                     k.m_fStallDistance = float(a.toDouble(1));
                     k.AddStallModel(a.cstr(0));
                     return Ret::ok();
                 })
            .doc("(model file, distance) the market stall model beside the player"),
    };
}
