// KsFsm's wiring script methods (the bound items and interfaces, the role
// and its database) and its plain setters, queries and runners.
//
// An object argument gives its interfaces through its underlying item
// (exuviate, then QueryInterface("Item"), then QueryInterface2 with the
// interface's id); an object that is no item binds nothing. A method that
// reads more arguments than it is given answers CFUN_ERR and changes
// nothing; a missing optional partner makes a method do nothing.
#include <cmath>
#include <string>

#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "ihitbody.h"
#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3vector.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "ksfsm.h"
#include "ksfsmmembers.h"
#include "ksstatebase.h"
#include "lm3ddev.h"
#include "msgsendinterface.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "speelcheckinterface.h"
#include "userdtmgrinterface.h"
#include "window.h"

namespace
{
using M = script::Members<KsFsm>;
using script::MemberArgs;
using script::Ret;

// Turns the position manager's degrees into the radians the climb check takes.
constexpr float kPi = 3.14159265358979323846f;
constexpr int kUseSkill = script::idOf("UseSkill");
constexpr int kSetg = script::idOf("setg");

// The item an object argument stands for, or null.
Item* itemArg(MemberArgs& a, int i)
{
    // An argument that is missing or no object ends here, so callers see the same null as for an
    // object that is no item.
    script::ScriptObject* o = a.object(i);
    if (!o)
        return nullptr;
    // The wrapper is peeled off first, because the Item query should reach the object inside. When
    // there is nothing inside, the argument itself is asked.
    VREF inner = o->exuviate();
    script::ScriptObject* base = inner ? inner.get() : o;
    VREF asItem = base->QueryInterface("Item");
    return dynamic_cast<Item*>(asItem.get());
}

template <class T> T* partOf(Item* item, uint64_t id)
{
    // The pointer comes back untyped and is cast without a check, so the id passed in must belong
    // to T. A null item and a refused query both give null, which lets callers nest this around
    // itemArg.
    void* out = nullptr;
    if (!item || !item->QueryInterface2(id, &out))
        return nullptr;
    return static_cast<T*>(out);
}

// The handler runs only with at least N arguments, and answers CFUN_OK.
template <int N, class Fn> struct Needs
{
    // Tests the count before the handler runs, so the handler may read arguments 0 to N-1 freely.
    // The handler object is created afresh here, which works only for lambdas without captures.
    // What it returns is dropped, so a method with an answer of its own has to be registered
    // without this wrapper.
    Ret operator()(KsFsm& f, MemberArgs& a) const
    {
        if (a.count() < N)
            return Ret::err();
        Fn{}(f, a);
        return Ret::ok();
    }
};
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    // Only the type of the argument is used; it lets the table write needs<1>(lambda) without
    // naming the lambda's type.
    return {};
}

Ret setBodyId(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int32_t roleId = int32_t(a.toLong(0));
    // The role id and the owner are stored ahead of the row lookup, so they stay set even when the
    // lookup fails and the method answers CFUN_ERR.
    f.SetRoleId(roleId);
    // The character classes pass their role record along; a script passes
    // none, and a call with more arguments leaves the owner unset.
    script::CLALLFUNEXDATA* extra = a.extra();
    // The extra data is untyped; a caller that passes it with a single argument must pass a
    // ShareDt.
    f.SetUserOwner(a.count() == 1 && extra ? static_cast<ShareDt*>(extra->data) : nullptr);
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
    if (!role.IsReady())
    {
        ixprobe::getInstance()->traceLevel(302, "ActionManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n",
                                           roleId);
        return Ret::err();
    }
    // A null column becomes an empty name, since a string must not be built from a null pointer.
    const char* db = role.GetString(6);
    f.SetDatabase(db ? db : "");
    role.SetInt(16, 2);
    // The items are looked up by name under the body, so both must already hang there when the
    // role is bound. A missing one is stored as null.
    if (Item* parent = f.getParent())
    {
        f.SetActionItem(parent->find("Action", 0));
        f.SetHitItem(parent->find("BodyMs", 0));
    }
    if (Item* window = f.getWindow())
        if (Item* pack = window->find("PACK_ROLE", 100))
            pack->scriptprc("SetDbName", script::ARGS(f.Database().c_str()));
    // Without a user row the user value keeps what it had. The weapon's gap timer depends on its
    // last digit.
    if (TBDATA::CDBRow* user = f.UserRow())
        f.SetUserValue(user->GetInt(5));
    // Comes last, when the role, database, items and user value are all in place for the state it
    // sets.
    f.SetBodyIdSetState();
    return Ret::ok();
}

Ret setMyDbname(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The text is copied into a string of its own before it is stored. Unlike SETBODYID, this
    // method reads no role row and leaves the role id and the owner alone.
    f.SetDatabase(std::string(a.text(0)));
    if (Item* parent = f.getParent())
    {
        f.SetActionItem(parent->find("Action", 0));
        f.SetHitItem(parent->find("BodyMs", 0));
    }
    // The initial state is entered at once with all three factors at 1, and then queued as well,
    // so the queue names the same state and not one left from before.
    f.EnterState(f.InitState(), 1.0f, 1.0f, 1.0f);
    f.QueueState(f.InitState());
    return Ret::ok();
}

Ret setg(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The own player's group against the owner's: only the own group's body
    // takes it.
    const int32_t own = ownbody::RoleId();
    TBDATA::CDBRow ownRole(CGameStatic::kServerDb, "rolescp", 0, &own, 0);
    // Tested before the groups are compared, so a missing owner row is an error while a different
    // group is not: that case answers CFUN_OK and leaves the physics body alone. The same holds
    // when the own player's row is not ready.
    TBDATA::CDBRow* user = f.UserRow();
    if (!user)
        return Ret::err();
    // Column 9 of both rows holds the group. Two roles with 3 there match and the body gets the
    // value; 3 against 4 does not.
    if (ownRole.IsReady() && ownRole.GetInt(9) == user->GetInt(9))
        if (Item* body = f.PhyBody())
            body->fun(kSetg, script::ARGS(a.toLong(0)));
    return Ret::ok();
}

Ret checkSpeel(KsFsm& f, MemberArgs&)
{
    // Without a position manager the check still runs, from the origin with yaw 0.
    float x = 0, y = 0, z = 0, yaw = 0;
    if (PosmgrInterface* pm = f.Posmgr())
    {
        pm->GetPos(&x, &y, &z);
        // The manager keeps degrees: 90 becomes about 1.5708.
        yaw = pm->GetRote() * kPi / 180.0f;
    }
    // Stays the answer when no climb checker is bound, so a script cannot tell that case from
    // finding nothing to climb.
    int r = 0;
    if (SpeelCheckInterface* speel = f.ClimbChecker())
        r = speel->CheckSpeel(K3Vector3(x, y, z), yaw);
    return Ret::integer(r);
}

Ret checkSkill(KsFsm& f, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    if (Item* parent = f.getParent())
        if (Item* skills = parent->find("skillpoint", 10))
        {
            // UseSkill takes the id as a number and the text as a string, in this order. A body
            // without a skillpoint item is passed over silently.
            script::ARGS args(a.toLong(0));
            args.add(std::string(a.text(1)).c_str());
            skills->fun(kUseSkill, args);
        }
    // The skill's own answer is not the machine's.
    return Ret::err();
}

// Drops what the caches hold: textures, video-memory and RAM objects of
// the 3D device.
void releaseCaches()
{
    // Without a device, for instance before it is created, there is nothing to drop and the call
    // ends quietly.
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return;
    // Each manager is tested on its own, so a missing one does not keep the others from being
    // emptied.
    if (k3d::_MgrTexture* textures = device->GetMgrTexture())
        textures->EvictResources();
    if (k3d::_MgrVMObj* vm = device->GetMgrVMObj())
        vm->EvictResources();
    if (k3d::_MgrRAMObj* ram = device->GetMgrRAMObj())
        ram->EvictResources();
}
} // namespace

std::vector<script::MemberEntry> fsmWiringMembers()
{
    // Handlers inside needs<N> answer CFUN_ERR for too few arguments and CFUN_OK otherwise, even
    // when the partner they would call is not bound. Those with a result or a further error case
    // are registered bare and check their count themselves. The names are what scripts call, so
    // their mixed spelling is part of the interface.
    return {
        // ---- wiring ----
        M::method("SetUserDtMgr", needs<1>(
                                      [](KsFsm& f, MemberArgs& a)
                                      {
                                          // Null for an object that is no item or lacks the
                                          // interface, and that null is handed on to the setters
                                          // below.
                                          auto* ud = partOf<userdtmgrinterface>(itemArg(a, 0),
                                                                                userdtmgrinterface::kId);
                                          f.SetUserDt(ud);
                                          // The running state holds the pointer itself in two of
                                          // its arguments, so setting it on the machine alone
                                          // would leave that state with the former manager. Both
                                          // get the same pointer.
                                          if (KsStateBase* s = f.GetCurState())
                                          {
                                              s->SetInitArg5(ud);
                                              s->SetInitArg6(ud);
                                          }
                                      }))
            .doc("(user data manager) binds its user data interface, the running state's too"),
        M::method("SetHitJudge", needs<1>([](KsFsm& f, MemberArgs& a)
                                          { f.SetHitBoxes(partOf<IHitBody>(itemArg(a, 0), IID_IHitBody)); }))
            .doc("(hit body) binds its hit boxes, the running state's too"),
        M::method("SETBODYID", setBodyId)
            .doc("(role id) binds the role: its database, the body's Action and BodyMs, the first state; "
                 "CFUN_ERR without the role's rolescp row"),
        M::method("SetMyDbname", setMyDbname)
            .doc("(database) the role database; enters and queues the initial state"),
        M::method("name",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      // Checks its count by itself and does nothing before that, so a call without
                      // a name leaves the machine where it is.
                      if (a.count() < 1)
                          return Ret::err();
                      f.setName(std::string(a.text(0)).c_str());
                      // Follows setName, so the machine already carries its new name when it is
                      // moved and published.
                      CGameStatic::SetParentVar(&f, 2);
                      return Ret::ok();
                  })
            .doc("(name) names the machine, moves it to child 2 of its parent and publishes it there"),
        M::method("SETPOSMGR", needs<1>(
                                   [](KsFsm& f, MemberArgs& a)
                                   {
                                       // The item goes along with its interface. An item without
                                       // the interface still gets through, with a null interface;
                                       // only an argument that is no item leaves the old binding
                                       // in place.
                                       if (Item* item = itemArg(a, 0))
                                           f.SetPosmgr(partOf<PosmgrInterface>(item, PosmgrInterface::kId), item);
                                   }))
            .doc("(position manager) binds its interface; nothing for an object that is no item"),
        M::method("setiai", needs<1>(
                                [](KsFsm& f, MemberArgs& a)
                                {
                                    // The two interfaces are asked for separately, so an AI object
                                    // may offer just one of them. The other is then null, and
                                    // AutoPlay and AISwitch do nothing while the control is.
                                    if (Item* item = itemArg(a, 0))
                                        f.SetAI(partOf<IFSMEvent>(item, IFSMEvent::kId),
                                                partOf<IAIControl>(item, IAIControl::kId));
                                }))
            .doc("(AI object) binds its state-machine listener and its control"),
        M::method("AIEvent",
                  needs<1>([](KsFsm& f, MemberArgs& a) { f.SendAIEvent(std::string(a.text(0)).c_str()); }))
            .doc("(name) hands the named event to the AI"),
        M::method("SetMsgSender", needs<1>(
                                      [](KsFsm& f, MemberArgs& a) {
                                          // An object without the sender interface puts null in
                                          // place of the former sender.
                                          f.SetMsgSender(
                                              partOf<MsgSendInterface>(itemArg(a, 0), MsgSendInterface::kId));
                                      }))
            .doc("(character) binds its message sender"),
        M::method("SetPhyBody", needs<1>([](KsFsm& f, MemberArgs& a) { f.SetPhyBody(itemArg(a, 0)); }))
            .doc("(physics body) binds the body item"),
        M::method("setSpeel", needs<1>([](KsFsm& f, MemberArgs& a) { f.SetClimbChecker(itemArg(a, 0)); }))
            .doc("(climb checker) binds its SpeelCheck part"),

        // ---- setters, queries, runners ----
        M::method("SetStakeout", needs<1>([](KsFsm& f, MemberArgs& a) { f.SetStakeout(a.toLong(0) != 0); }))
            .doc("(on) the stake-out flag"),
        M::method("GetCurState", [](KsFsm& f, MemberArgs&) { return Ret::integer(f.CurIndex()); })
            .doc("() the running state's index"),
        M::method("GetCurStateTm",
                  [](KsFsm& f, MemberArgs&)
                  {
                      KsStateBase* s = f.GetCurState();
                      // A running state of length 0 answers 0, so -1 is left to mean that no state
                      // runs.
                      return Ret::integer(s ? s->GetDuration() : -1);
                  })
            .doc("() the running state's duration in ms; -1 without a state"),
        M::method("windowCall",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      // The role comparison keeps other characters' machines, which run the same
                      // scripts, from driving the player's window. A missing window is no error:
                      // the call then answers CFUN_OK.
                      if (a.count() < 1 || f.RoleId() != ownbody::RoleId())
                          return Ret::err();
                      if (Item* window = f.getWindow())
                          window->scriptprc(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(function) the window's function, for the player's own character only; else CFUN_ERR"),
        M::method("AutoPlay", needs<1>(
                                  [](KsFsm& f, MemberArgs& a)
                                  {
                                      // The machine's role id is passed with the mode, so the
                                      // control knows which role it is to play.
                                      if (IAIControl* ai = f.AiControl())
                                          ai->AutoPlay(f.RoleId(), int(a.toLong(0)));
                                  }))
            .doc("(mode) the AI plays the role in the mode"),
        M::method("AISwitch", needs<1>(
                                  [](KsFsm& f, MemberArgs& a)
                                  {
                                      if (IAIControl* ai = f.AiControl())
                                          ai->EnableAI(a.toLong(0) != 0);
                                  }))
            .doc("(on) turns the AI on or off"),
        M::method("ExitAct",
                  [](KsFsm& f, MemberArgs&)
                  {
                      // Hands over the index of the state running at the time of the call; the
                      // machine's state is not changed here.
                      if (Item* window = f.getWindow())
                          window->scriptprc("ExitAct", script::ARGS(long(f.CurIndex())));
                      return Ret::ok();
                  })
            .doc("() the window's ExitAct with the running state's index"),
        M::method("StateBreakPrc", needs<1>(
                                       [](KsFsm& f, MemberArgs& a)
                                       {
                                           // The script supplies only the second value; the user
                                           // value in front comes from the machine and tells the
                                           // character which user it concerns.
                                           if (Item* parent = f.getParent())
                                               parent->scriptprc("PrcStateBreak",
                                                                 script::ARGS(long(f.UserValue()), a.toLong(0)));
                                       }))
            .doc("(value) the character's PrcStateBreak with the user value and the value"),
        M::method("setg", setg)
            .doc("(value) the physics body's setg when the owner is in the own player's group; CFUN_ERR without "
                 "the owner's row"),
        M::method("CheckSpeelHei", needs<1>(
                                       [](KsFsm& f, MemberArgs& a)
                                       {
                                           // Any value but 0 turns the tracking on. Without a
                                           // bound checker the setting is lost, not kept for a
                                           // later one.
                                           if (SpeelCheckInterface* speel = f.ClimbChecker())
                                               speel->SetClimbTracking(a.toLong(0) != 0);
                                       }))
            .doc("(on) whether the climb checker follows the climb height"),
        M::method("SetStatePrint", needs<1>([](KsFsm& f, MemberArgs& a) { f.SetStatePrint(int32_t(a.toLong(0))); }))
            .doc("(value) the trace switch every new state gets"),
        M::method("SetPrcPrint", needs<1>([](KsFsm& f, MemberArgs& a) { f.SetPrcPrint(int32_t(a.toLong(0))); }))
            .doc("(value) the process trace switch every new state gets"),
        M::method("SetSlowdownMulti",
                  needs<1>([](KsFsm& f, MemberArgs& a) { f.SetSlowDownBias(float(a.toDouble(0))); }))
            .doc("(bias) added to the factor of an interface slow-down"),
        M::method("CheckSpeel", checkSpeel).doc("() the climb check where the body stands; 0 for nothing to climb"),
        M::method("JudgeAimState",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      // Both arguments are required although only one is returned, so a missing
                      // one shows up in either state.
                      if (a.count() < 2)
                          return Ret::err();
                      // JudgeAimState(4, 7) answers 7 while the stand-by state is 93 and 4 in any
                      // other. It looks at the stand-by state, not at the running one.
                      return Ret::integer(f.AwaitState() == 93 ? a.toLong(1) : a.toLong(0));
                  })
            .doc("(a, b) b while the stand-by is the gathering state 93, else a"),
        M::method("CheckSkill", checkSkill)
            .doc("(skill id, text) the character's skillpoint UseSkill; always CFUN_ERR"),
        M::method("RunScp", needs<1>([](KsFsm& f, MemberArgs& a) { f.lml(std::string(a.text(0)).c_str()); }))
            .doc("(script) runs the text on the machine"),
        M::method("PlayAllAct",
                  [](KsFsm& f, MemberArgs& a)
                  {
                      // Only a call with exactly one argument chooses the kind; none, or two and
                      // more, plays the states as kind 0.
                      f.PlayAllAct(a.count() == 1 ? int(a.toLong(0)) : 0);
                      return Ret::ok();
                  })
            .doc("([kind]) plays every state (0) or the effect sounds (1, 2), blocking; a designer's tool"),
        M::method("PlayAllAct1", [](KsFsm&, MemberArgs&) { return releaseCaches(), Ret::ok(); })
            .doc("() drops the 3D device's cached textures and objects"),
        M::method("ShowProgressBar",
                  [](KsFsm& f, MemberArgs&)
                  {
                      // Tested before the row is read, as there may be no running state or its row
                      // may not be loaded.
                      TBDATA::CDBRow* row = f.CurRow();
                      if (!row || !row->IsReady())
                          return Ret::err();
                      const int v = row->GetInt(3);
                      // A state with a duration of 0 or less gets no bar but still answers
                      // CFUN_OK; CFUN_ERR is kept for the missing row.
                      if (v > 0)
                          if (Item* parent = f.getParent())
                              parent->scriptprc("ShowProgressBar", script::ARGS(long(v)));
                      return Ret::ok();
                  })
            .doc("() the character's ShowProgressBar with the running state's duration; CFUN_ERR without a row"),
    };
}
