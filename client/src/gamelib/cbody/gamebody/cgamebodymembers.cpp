// The script vocabulary of CGameBody. A method called with fewer arguments
// than it reads answers CFUN_ERR and does nothing.
#include <cstring>
#include <string>

#include "aicontrolinterface.h"
#include "cgamebody.h"
#include "fsminterface.h"
#include "gamestatic/gamestatic.h"
#include "iobjposemgr.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "sharedt.h"
#include "window.h"

namespace
{
using script::MemberArgs;
using script::Ret;

// The call data's shared rows (the character's ShareDt), null when none.
ShareDt* shareDtOf(MemberArgs& a)
{
    // The cast is not checked at run time: whoever calls SETBODYID or SetInitDt with call data
    // must have put a ShareDt there, as CGameBody does when it forwards them to its children.
    script::CLALLFUNEXDATA* extra = a.extra();
    return extra ? static_cast<ShareDt*>(extra->data) : nullptr;
}

// The interface an item answers for the id, null when it does not.
template <class T> T* partOf(Item* item, uint64_t id)
{
    void* out = nullptr;
    // A result of 0 or below counts as no interface, matching the 1 and 0 that
    // CGameBody::QueryInterface2 returns. The cast below is right only if the item stored a
    // pointer of exactly type T for this id, so id and T must always be passed as a matching pair.
    if (!item || item->QueryInterface2(id, &out) <= 0)
        return nullptr;
    return static_cast<T*>(out);
}

// "setiai" and its kin: the item's interface bound when it answers one.
template <class T, void (BodyRTInterface::*Set)(T*)> Ret bindPart(CGameBody& b, MemberArgs& a, uint64_t id)
{
    if (a.count() < 1)
        return Ret::err();
    // An item that is null or lacks the interface leaves the existing binding in place, and the
    // call still answers ok. These methods can therefore replace a binding but not remove one.
    if (T* part = partOf<T>(ksc::ItemArgument(a, 0), id))
        (b.*Set)(part);
    return Ret::ok();
}

// The three colour floats of "OnCollisionEnd": a handle of the native
// table or a vector value; false for anything else.
bool colourOf(MemberArgs& a, float (&rgb)[3])
{
    // The vector form is tried first. If the argument is no such object the cast gives null, and
    // the argument is then read as a number and taken for a handle.
    if (auto* v = dynamic_cast<script::Vector2Object*>(a.object(0)))
    {
        for (int i = 0; i < 3; ++i)
            rgb[i] = v->get(i);
        return true;
    }
    // The lookup names the colour type along with the handle, and the cast to floats rests on
    // that: anything registered under this type has to be three consecutive floats.
    const auto* f = static_cast<const float*>(
        qfx::NativeObjectTable::instance().find(a.toLong(0), gamebody::kColor3HandleType));
    if (!f)
        return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = f[i];
    return true;
}

// The effect id of a "ShwMEff" replay handle: the record the message kept,
// or the replay saver's call record while its call runs.
bool effectIdOf(long handle, int32_t& id)
{
    // The body's own record is tried first. It holds the id of the latest message, because netFun
    // overwrites the same field each time, so an older handle value doesn't bring back an older
    // effect.
    if (const auto* kept = static_cast<const int32_t*>(
            qfx::NativeObjectTable::instance().find(handle, gamebody::kEffectIdHandleType)))
    {
        id = *kept;
        return true;
    }
    // The length test guards the four-byte copy below, and netFun saves exactly four bytes for
    // this message. When neither source fits, id is left as it was and the caller answers an
    // error.
    if (const SaveFunRecord* rec = ItemSaveRecord::getFunRecord(handle))
        if (rec->data && rec->length >= 4)
        {
            std::memcpy(&id, rec->data, 4);
            return true;
        }
    return false;
}

Ret fightInfo(CGameBody& b, MemberArgs& a, bool selfOnly, bool localised)
{
    if (a.count() < 1)
        return Ret::err();
    // Owned copies supply the zero-terminated text WriteFightInfo expects, and they stay valid
    // while it runs further scripts.
    const std::string text(a.text(0));
    // A missing prefix differs from an empty one: WFIAll("x") puts the body's name in front, while
    // WFIAll("x", "") writes just "x".
    const bool hasPrefix = a.count() > 1;
    const std::string prefix = hasPrefix ? std::string(a.text(1)) : std::string();
    // The result is dropped, so a self-only form called on another body writes nothing and still
    // answers ok.
    b.WriteFightInfo(selfOnly, localised, text.c_str(), prefix.c_str(), hasPrefix);
    return Ret::ok();
}

Ret askAi(CGameBody& b, MemberArgs& a)
{
    // Without a bound AI the request is silently skipped and the answer is still ok. The first
    // value is the one SetInitDt stored, and a missing number is sent as 0.
    if (IAIControl* ai = b.GetIAi())
        ai->SetQuestTarget(b.GetInitDt(), a.count() > 0 ? int(a.toLong(0)) : 0);
    return Ret::ok();
}

Ret sendAskQuest(CGameBody& b, MemberArgs& a)
{
    // Two bodies take part here: the player's own, whose child sends the request, and b, the one
    // being asked. Nothing is sent, and b's AI isn't asked either, when there is no own body.
    CGameBody* self = CGameBody::SelfBody();
    ixprobe::getInstance()->trace("pro SendAskQuest s_pSelfPtr:%d\n", self ? 1 : 0);
    if (!self)
        return Ret::err();
    ixprobe::getInstance()->trace("pro SendAskQuest s_iSelfRId:%d\n", CGameBody::SelfRoleId());
    // The own body's child gets b's role id, not the player's, so it knows whom the request
    // concerns.
    self->funtosub(40, script::idOf("SendAskQuest"), script::ARGS(long(b.GetRoleId())), nullptr);
    return askAi(b, a);
}

Ret onTrigger(CGameBody& b, MemberArgs& a)
{
    script::ARGS args;
    for (int i = 0; i < a.count(); ++i)
    {
        // The local reference keeps the value alive while it is added to the new argument list.
        VREF v = a.value(i);
        args.add(v.get());
    }
    // The caller's call data is passed along unchanged, so the child sees the same arguments and
    // data as this body did, and its answer goes back to the script.
    return Ret(b.funtosub(25, script::idOf("OnTrigger"), args, a.extra()));
}

Ret onFadeOver(CGameBody& b, MemberArgs&)
{
    Item* target = b.find("npccharacter", 100);
    // The window is searched only if the body itself has no such item, so one below the body takes
    // precedence. When neither has it, the call does nothing and answers ok.
    if (!target)
        if (Window* window = b.getWindow())
            target = window->find("npccharacter", 100);
    if (target)
        target->fun(script::idOf("OnFadeOver"), script::ARGS(), nullptr);
    return Ret::ok();
}
} // namespace

const script::MemberTable& CGameBody::scriptMemberTable()
{
    using M = script::Members<CGameBody>;
    // Built on the first call and shared by all bodies from then on. The entries must therefore
    // not keep anything of a particular body, which is why each function receives the body as an
    // argument.
    static const script::MemberTable t = script::MemberTable::make<CGameBody, LM3D_FModel>({
        M::method("SETBODYID", [](CGameBody& b, MemberArgs& a) { return b.SetBodyId(shareDtOf(a)), Ret::ok(); })
            .doc("() with the role's shared rows as call data: with loaded rows writes the role's user database "
                 "name into rolescp column 6, takes the object type (rolessvp 14) and the role id (rolesvp 0); "
                 "then, for a role id above 0, every child gets SETBODYID(role id) with the same rows and the "
                 "body's OnSetBodyId() runs"),
        M::method("SetInitDt",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      // Without an argument nothing is stored or forwarded, but the answer is 1
                      // all the same, so a script can't tell from it whether the value arrived.
                      if (a.count() >= 1)
                          b.SetInitDt(int32_t(a.toLong(0)), shareDtOf(a));
                      return Ret::integer(1);
                  })
            .doc("(value) with shared rows as call data: keeps both and hands SetInitDt(value) to every child; "
                 "answers 1"),
        M::method("MyIsSelf", [](CGameBody& b, MemberArgs&) { return b.MyIsSelf(), Ret::ok(); })
            .doc("() makes this the player's own body (self, selfid) and tells every child SelfSet()"),
        M::method("SetMyRid",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Changes only the stored number. Neither the children nor the own-body
                      // record hear of it; SetBodyId and MyIsSelf do that work.
                      b.SetMyRid(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(role id) sets the role id"),
        M::method("GetMyRid", [](CGameBody& b, MemberArgs&) { return Ret::integer(b.GetRoleId()); })
            .doc("() the role id"),
        M::method("GetRoleId", [](CGameBody& b, MemberArgs&) { return Ret::integer(b.GetRoleId()); })
            .doc("() the role id"),
        M::method("GetRoleType", [](CGameBody& b, MemberArgs&) { return Ret::integer(b.GetRoleType()); })
            .doc("() rolessvp column 14 when loaded, else the object type"),
        M::method("GetDefId", [](CGameBody& b, MemberArgs&) { return Ret::integer(b.GetDefId()); })
            .doc("() rolescp column 5 when loaded, else 0"),
        M::method("GetAreaID",
                  [](CGameBody& b, MemberArgs&)
                  {
                      ShareDt* dt = b.GetShareDt();
                      // Tested here because GetAreaId answers 0 for a row that isn't loaded, and a
                      // script couldn't tell that from an area stored as 0.
                      if (!dt || !dt->rolescp.IsReady())
                          return Ret::err();
                      return Ret::integer(b.GetAreaId());
                  })
            .doc("() rolescp column 9; error while the row is not loaded"),
        M::method("GetBodyData", [](CGameBody& b, MemberArgs&) { return Ret::integer(long(b.BodyDataHandle())); })
            .doc("() the handle of the body data record (kind, id, name, position, yaw) for the components"),
        M::method("GetSelfDistance", [](CGameBody& b, MemberArgs&) { return Ret::real(b.GetSelfDistance()); })
            .doc("() the distance to the player's own body; 0.0 on the own body"),
        M::method("UpdateDir",
                  [](CGameBody& b, MemberArgs&)
                  {
                      // Goes through the cached lookup, so a manager created after this body, or
                      // recreated since the last call, is still reached.
                      Item* posmgr = b.GetPosMgr();
                      if (!posmgr)
                          return Ret::err();
                      posmgr->fun(script::idOf("ChgDirByKey"), script::ARGS(), nullptr);
                      return Ret::ok();
                  })
            .doc("() the position manager's ChgDirByKey(); error without a child POSMGR"),
        M::method("OnCollisionEnd",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      float rgb[3];
                      // The array starts uninitialised and may be read only after colourOf returns
                      // true, since it then has filled all three values. The count is tested first
                      // so that no missing argument is read.
                      if (a.count() < 1 || !colourOf(a, rgb))
                          return Ret::err();
                      b.CollisionEnd(rgb[0], rgb[1], rgb[2]);
                      return Ret::ok();
                  })
            .doc("(colour: a vector or a colour handle) the Action child's UpdateShadow() and "
                 "SetCustomColor(red, green, blue); error for anything else"),
        M::method("OnFadeOver", onFadeOver).doc("() the item named npccharacter gets OnFadeOver()"),
        M::method("OnTrigger", onTrigger)
            .doc("(...) handed with its arguments to child 25's OnTrigger, whose answer it gives"),
        M::method("imchat",
                  [](CGameBody& b, MemberArgs&)
                  {
                      b.funtosub(16, script::idOf("imchatsir"), script::ARGS(), nullptr);
                      return Ret::ok();
                  })
            .doc("() child 16 gets imchatsir()"),
        M::method("AskAI", askAi).doc("([number]) the bound AI's player request with the init data and the number"),
        M::method("SendAskQuest", sendAskQuest)
            .doc("([number]) the own body's child 40 gets SendAskQuest(this role id), then as AskAI; error without "
                 "an own body"),
        M::method("ShowEff",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      float x = 0, y = 0, z = 0;
                      // The coordinates count only as a full set of three. With four or five
                      // arguments the given ones are ignored: ShowEff(0, 7, 2, 1.5) shows the
                      // effect at 0, 0, 0.
                      if (a.count() > 5)
                      {
                          x = float(a.toDouble(3));
                          y = float(a.toDouble(4));
                          z = float(a.toDouble(5));
                      }
                      // An error here means just one thing, a missing effectdef row for an
                      // instance of 0 or more. A missing group or an instance that already exists
                      // answers ok.
                      return b.ShowEff(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2)), x, y, z) ? Ret::ok()
                                                                                                    : Ret::err();
                  })
            .doc("(owner, effect id, instance[, x, y, z]) shows the effect under the body (owner 0) or its group; "
                 "a numbered instance only while none of its name lives; error for an instance of an effect "
                 "effectdef lacks"),
        M::method("ShwMEff",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      int32_t id = 0;
                      // The handle is resolved to the effect id before anything is shown, so an
                      // unknown one changes nothing. ShowMsgEff then uses the body's position at
                      // replay time, not the one it had when the message came.
                      if (a.count() < 1 || !effectIdOf(a.toLong(0), id))
                          return Ret::err();
                      b.ShowMsgEff(id);
                      return Ret::ok();
                  })
            .doc("(record handle) the replay of the ShwMEff message: the effect in the group at the body's place"),
        M::method("WFIAll", [](CGameBody& b, MemberArgs& a) { return fightInfo(b, a, false, false); })
            .doc("(text[, prefix]) a fight-information line: the speaker (the prefix, or the body's name) and "
                 "the text"),
        M::method("WFISelf", [](CGameBody& b, MemberArgs& a) { return fightInfo(b, a, true, false); })
            .doc("(text) a fight-information line of the own body; nothing on another"),
        M::method("WFIAll2", [](CGameBody& b, MemberArgs& a) { return fightInfo(b, a, false, true); })
            .doc("(text[, prefix]) the text localised, its %1..%n from the speaker's comma-separated parts"),
        M::method("WFISelf2", [](CGameBody& b, MemberArgs& a) { return fightInfo(b, a, true, true); })
            .doc("(text) as WFIAll2, on the own body only"),
        M::method("setiai",
                  [](CGameBody& b, MemberArgs& a)
                  { return bindPart<IAIControl, &BodyRTInterface::SetIAi>(b, a, IAIControl::kId); })
            .doc("(item) binds the item's AI control; an item without one changes nothing"),
        M::method("setifsm",
                  [](CGameBody& b, MemberArgs& a)
                  { return bindPart<FsmInterface, &BodyRTInterface::SetIFsm>(b, a, FsmInterface::kId); })
            .doc("(item) binds the item's state machine interface"),
        M::method("setiphy",
                  [](CGameBody& b, MemberArgs& a)
                  { return bindPart<IPhysics4Game, &BodyRTInterface::SetIPhy>(b, a, IID_IPhysics4Game); })
            .doc("(item) binds the item's physics interface"),
        M::method("setipose",
                  [](CGameBody& b, MemberArgs& a)
                  { return bindPart<IObjPoseMgr, &BodyRTInterface::SetIPose>(b, a, IID_IObjPoseMgr); })
            .doc("(item) binds the item's pose interface"),
        M::method("OnDeadStart", [](CGameBody&, MemberArgs&) { return Ret::ok(); }).doc("() nothing"),
        M::method("SetUserType",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Any number is accepted. PlayMedia plays for 1 and 3, so a value such as 2
                      // mutes it, while a body whose type was never set has 1 and plays.
                      b.SetUserType(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(type) the user type; PlayMedia plays for types 1 and 3"),
        M::method("SetMediaPath",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The temporary string lasts until the call ends, which is enough because
                      // SetMediaPath copies the text into its member.
                      b.SetMediaPath(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(folder) the folder PlayMedia's names are joined to"),
        M::method("PlayMedia",
                  [](CGameBody& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The error covers both a refused user type and a failed start, so a script
                      // can't tell which one occurred.
                      return b.PlayMedia(std::string(a.text(0)).c_str()) ? Ret::ok() : Ret::err();
                  })
            .doc("(name) plays the media path and the name once as a 2D sound (user types 1 and 3); error for "
                 "another type, no sound manager or a file that does not open"),
        M::method("tos",
                  [](CGameBody&, MemberArgs& a)
                  {
                      // Adds the lengths of the texts alone, without terminators or any message
                      // header: tos("Hit", "12") adds 3 and then 2.
                      if (a.count() >= 1)
                          CGameStatic::FlowStatAdd(uint32_t(a.text(0).size()), 0);
                      if (a.count() >= 2)
                          CGameStatic::FlowStatAdd(uint32_t(a.text(1).size()), 0);
                      // This method only does the counting. Answering norun instead of ok leaves
                      // the sending itself to the tos that every item has, so it must not be
                      // turned into ok.
                      return Ret::norun();
                  })
            .doc("(function[, data]) counts the bytes in network flow counter 0 and sends as every item does"),
        M::getter("skill", [](CGameBody& b) { return Ret(script::CFUNRESULT(b.getVar("buff"))); }).doc(
            "the body's variable buff"),
        M::getter("self",
                  [](CGameBody& b)
                  {
                      CGameBody* self = CGameBody::SelfBody();
                      // Falling back to this body means a script always gets an object from self.
                      // SendAskQuest calls SelfBody directly and has no such fallback, so it
                      // answers an error in that state.
                      return Ret::object(self ? self : &b);
                  })
            .doc("the player's own body, this body while none is marked"),
        M::getter("selfid", [](CGameBody&) { return Ret::integer(CGameBody::SelfRoleId()); })
            .doc("the own role id"),
        M::getter("skillpoint", [](CGameBody& b) { return Ret::object(b.find("skillpoint", 0)); })
            .doc("the child skillpoint"),
    });
    return t;
}
