// The script members of EffectManager.
#include <string>

#include "effect/effectmanager.h"
#include "effect/effectid.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "ixprobe.h"
#include "lm3drenderable.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<EffectManager>;

// Fetched anew for each trace, so neither this table nor the managers keep a pointer to the trace
// instance.
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// Reads argument i, counted from 0. It checks no bounds itself: every caller tests count() first,
// because scripts may pass fewer arguments than an entry can take.
int Int(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The bound model: the item's render-able.
Ret BindObjMethod(EffectManager& m, MemberArgs& a)
{
    // Only a call with no argument at all is refused. An argument that is not an object, or an
    // object without the interface, goes on as null and the script still gets ok.
    if (a.count() < 1)
        return Ret::err();
    script::ScriptObject* o = a.object(0);
    // The lookup goes by interface name and the dynamic_cast below then checks the C++ type, so a
    // miss at either step ends in a null pointer. This local reference ends with the function;
    // whatever is to stay bound after the call needs a reference of its own, which the manager has
    // in m_pBindItem.
    VREF renderable = o ? o->QueryInterface("LM3D_RenderAble") : VREF();
    m.SetBindObj(dynamic_cast<LM3D_RenderAble*>(renderable.get()));
    return Ret::ok();
}

// Serves both the method and the setter "name". The setter turns the result into a bool:
// everything but Ret::Err counts as success, so a missing argument is its one failure.
Ret NameMethod(EffectManager& m, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // The temporary string lives until the end of this statement, long enough for the call but no
    // longer. The name is set before the manager is registered on the next line, and each later
    // renaming runs that registration again.
    m.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&m, 11);
    return Ret::ok();
}

// A position or point from three arguments starting at first.
D3DXVECTOR3 Vector(MemberArgs& a, int first)
{
    // Reads three neighbouring arguments: first = 3 takes 3, 4 and 5, first = 6 takes 6, 7 and 8.
    // The caller must have made sure that first + 2 is below count(). Script doubles are narrowed
    // to float here.
    return D3DXVECTOR3(float(a.toDouble(first)), float(a.toDouble(first + 1)), float(a.toDouble(first + 2)));
}
} // namespace

// Maps script names to manager calls. Nearly every entry has the same shape: too few arguments
// give ERR before anything is changed, then the arguments are converted and one manager method or
// field is used. The result is ok even when that method returns false; only SETBODYID passes its
// bool on to the script. Surplus arguments are ignored. A new entry should keep the count test
// first, since the conversions rely on it.
const script::MemberTable& EffectManager::scriptMemberTable()
{
    // Built once, on the first call, and shared by all managers. That is why the entries capture
    // nothing and get their manager as a parameter: a captured manager would tie the shared table
    // to one object.
    static const script::MemberTable t = script::MemberTable::make<EffectManager, Item>({
        M::method("SETBODYID",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      // Both conditions are tested before SETBODYID runs, so a refused call leaves
                      // the binding to the old role as it was.
                      if (a.count() < 1 || !a.extra())
                          return Ret::err();
                      return m.SETBODYID(Int(a, 0)) ? Ret::ok() : Ret::err();
                  })
            .doc("(role id) binds the manager to the role; ERR without its rolescp row or for a negative class"),
        M::method("ShouldCreate", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      // Stored as given, so 2 stays 2 and counts as on just as 1 does. Only the
                      // switch changes here; effects that already run are not touched by this
                      // call.
                      m.m_bCreate = v;
                      return Ret::ok();
                  })
            .doc("(on) the create switch: while 0 only pick and boss effects are made"),
        M::method("SetPrint", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.m_bPrint = v;
                      return Ret::ok();
                  })
            .doc("(on) traces of deleting and stopping effects"),
        M::method("SetScale",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Only the numerator is stored. GetBindScale divides at each reading, so a
                      // scale of 3 with a divisor of 2 gives 1.5, and a divisor changed later
                      // counts without setting the scale again.
                      m.m_fScale = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(scale) effects are bound with scale / the monster's scale divisor"),
        M::method("SetEffPath",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Taken literally: no separator is added here, so the form of the folder
                      // text is up to the script.
                      m.m_sResPath = a.text(0);
                      return Ret::ok();
                  })
            .doc("(folder) the root folder of the effect files"),
        M::method("SetSndMgr",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An argument that yields no item is skipped and the present sound manager
                      // stays, yet the script gets ok. SetFsm and SetPosmgr differ: they pass the
                      // result on even when it is null.
                      if (Item* item = ksc::ItemArgument(a, 0))
                          m.SetSndMgr(item);
                      return Ret::ok();
                  })
            .doc("(sound manager item) the listener of every effect"),
        M::method("SetFsm",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Not tested for null, unlike the sound manager above, so a script argument
                      // without an item still reaches SetFsm.
                      m.SetFsm(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(state machine item) new weapon and monster actions take its blend as time scale"),
        M::method("SetPosmgr",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetPosmgr(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(position manager item) the ground follows the body's position"),
        M::method("SetBindObj", BindObjMethod).doc("(model item) the model every effect is bound to"),
        M::method("SetAction", BindObjMethod).doc("(model item) as SetBindObj"),
        M::method("SetWeapon", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      // The bool is dropped: a class of 12 is refused by the manager with false,
                      // but the script sees ok. A script that has to know must read the class
                      // back.
                      m.SetWeapon(v);
                      return Ret::ok();
                  })
            .doc("(weapon class 0-11) deletes the long-sword stage effect first"),
        M::method("SetWeaponByString",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetWeaponByString(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(weapon name) the weapon class of its name, 0 for others"),
        M::method("SetEnvironment", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.SetEnvironment(v);
                      return Ret::ok();
                  })
            .doc("(ground 0-7) also told to the sound manager"),
        M::method("SetEnvironmentByString",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetEnvironmentByString(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(ground name) the ground of its name, 0 for others"),
        M::method("SetMen", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.SetMen(v);
                      return Ret::ok();
                  })
            .doc("(monster) whether the body is a monster"),
        M::method("SetMonsterType", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.SetMonsterType(v);
                      return Ret::ok();
                  })
            .doc("(type) the monster type and its effect scale"),
        M::method("SetUpdateEnvByPos", [](EffectManager&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      // A static member, so the manager the script calls on plays no part and its
                      // parameter has no name. The value also holds for managers made later in the
                      // run.
                      EffectManager::sm_nUpdateEnvByPos = v;
                      return Ret::ok();
                  })
            .doc("(on) for every manager: whether the ground follows the body's position"),
        M::method("SetShaderEdit", [](EffectManager&, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      (void)a;
                      return Ret::ok();
                  }).doc("(on) accepted; no effect"),
        M::method("CreateEff",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // The filter is optional and 0 when left out, but a position can only follow
                      // it: a script that wants to give a position has to write the filter too.
                      const int filter = a.count() >= 3 ? Int(a, 2) : 0;
                      D3DXVECTOR3 pos, point;
                      // Coordinates count only as full triples. Three leading arguments plus three
                      // make 6, and three more make 9. With 5 arguments there is no position; with
                      // 8 there is a position but no target, and the two extra values are dropped.
                      // Since 9 includes 6, a target never comes without a position.
                      const bool hasPos = a.count() >= 6;
                      const bool hasPoint = a.count() >= 9;
                      if (hasPos)
                          pos = Vector(a, 3);
                      if (hasPoint)
                          point = Vector(a, 6);
                      // Null stands for a point the script did not give, which keeps it apart from
                      // a real point at 0, 0, 0. The vectors are locals of this entry, so the
                      // pointers hold only during the call. Scripts cannot scale an effect here:
                      // the three factors are fixed at 1.
                      m.CreateEff(Int(a, 0), Int(a, 1), filter, hasPos ? &pos : nullptr, hasPoint ? &point : nullptr,
                                  1.0f, 1.0f, 1.0f);
                      return Ret::ok();
                  })
            .doc("(action, type[, filter[, x, y, z[, tx, ty, tz]]]) the effect of the request"),
        M::method("CreateEffById", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      // This entry takes the id alone, so the effect starts without a position or
                      // target. A script that has to give a point uses CreateEff with action and
                      // type.
                      m.CreateEffById(v, nullptr, nullptr);
                      return Ret::ok();
                  })
            .doc("(effect id) the effect of a composed id"),
        M::method("CreateSingleEff",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 4)
                          return Ret::err();
                      m.CreateSingleEff(Int(a, 0), Int(a, 1), Int(a, 2), Int(a, 3));
                      return Ret::ok();
                  })
            .doc("(main id, transform id, bind id, ground flag) one sub-effect"),
        M::method("DelEff",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.DelEff(Int(a, 0), Int(a, 1));
                      return Ret::ok();
                  })
            .doc("(action, type) deletes the effects of that request"),
        M::method("DelSubEff", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.DelSubEff(v);
                      return Ret::ok();
                  })
            .doc("(main id) deletes the single sub-effects of that main id"),
        M::method("StopCreateEff",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.StopCreateEff(Int(a, 0), Int(a, 1));
                      return Ret::ok();
                  })
            .doc("(action, type) those effects make no new parts; they stay"),
        M::method("CreatePickEff",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      probe()->traceLevel(kEffectTraceLevel, "特效 CreatePickEff \n");
                      // 5000 is the value a new manager starts with and here means that no type
                      // has been set. The argument counts only in that state; once the type is
                      // something else, for instance after SETBODYID found a monster, it is
                      // ignored. The type has to be set before CreateEff below, because the effect
                      // id is composed from it.
                      if (a.count() >= 1 && m.GetMonsterType() == 5000)
                          m.SetMonsterType(Int(a, 0));
                      // DelPickEff names the same pair of action 2 and this type. Change both
                      // together, or the delete will no longer find the effect made here.
                      m.CreateEff(2, effid::kMonsterActNoEnv, 0, nullptr, nullptr, 1.0f, 1.0f, 1.0f);
                      return Ret::ok();
                  })
            .doc("([monster type]) the pick effect; the type is taken only while none is set"),
        M::method("DelPickEff",
                  [](EffectManager& m, MemberArgs&)
                  {
                      probe()->traceLevel(kEffectTraceLevel, "特效 DelPickEff \n");
                      m.DelEff(2, effid::kMonsterActNoEnv);
                      return Ret::ok();
                  })
            .doc("() deletes the pick effect"),
        M::method("SetTDAnger",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Traced before the call, so this line stands in the log ahead of anything
                      // SetTDAnger writes itself.
                      probe()->traceLevel(kEffectTraceLevel, "特效 settdanger fun_ %d \n", Int(a, 0));
                      m.SetTDAnger(Int(a, 0));
                      return Ret::ok();
                  })
            .doc("(stage 1-3) the long-sword stage"),
        M::method("SetMonsterAnger", [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const int v = Int(a, 0);
                      m.SetMonsterAnger(v);
                      return Ret::ok();
                  })
            .doc("(on) the boss's eye effects"),
        M::method("SetMonsterEye",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      m.SetMonsterEye(Int(a, 0), Int(a, 1));
                      return Ret::ok();
                  })
            .doc("(eye 0 or 1, on) one eye effect on or off"),
        M::method("TestStone",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The bound model may be absent. The dynamic_cast turns null into null, so
                      // the single test below covers both no model and a model that is not an
                      // Item; inside the block bound is therefore not null.
                      LM3D_RenderAble* bound = m.GetBindObj();
                      if (auto* item = dynamic_cast<Item*>(bound))
                      {
                          item->fun("SetDeadPick", script::ARGS(1L));
                          // The conversion to unsigned keeps the low 32 bits, so a colour that
                          // arrives as a negative number keeps its bit pattern: -1 becomes
                          // 0xFFFFFFFF.
                          bound->set_CustomColor(uint32_t(a.toLong(0)));
                      }
                      return Ret::ok();
                  })
            .doc("(colour) the bound model turns to stone of that colour"),
        M::method("ExplainId",
                  [](EffectManager&, MemberArgs& a)
                  {
                      std::string text;
                      // A call without an id is no error here, unlike in most entries: the script
                      // gets an empty text. The id is explained by a static function, so the
                      // manager's own state has no influence on the answer.
                      if (a.count() >= 1)
                          EffectManager::ExplainEffId(Int(a, 0), text);
                      return Ret::text(text);
                  })
            .doc("(effect id) the id's description"),
        M::method("ComposeId",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      // The script expects a number from this entry, so too few arguments give 0
                      // in place of ERR.
                      if (a.count() < 6)
                          return Ret::integer(0);
                      const std::string weapon(a.text(0));
                      const std::string ground(a.text(1));
                      const std::string monster(a.text(4));
                      // More than a calculation: ComposeEffId first sets the manager's weapon
                      // class, ground, monster flag and monster type from these values. Effects
                      // requested afterwards on the same manager are composed from them too, so
                      // calling this on a live body changes its later effects.
                      const int id = m.ComposeEffId(weapon.c_str(), ground.c_str(), Int(a, 2), Int(a, 3),
                                                    monster.c_str(), Int(a, 5));
                      probe()->traceLevel(kEffectTraceLevel, "特效id 0x%x\n", id);
                      return Ret::integer(id);
                  })
            .doc("(weapon, ground, action, type, monster text, monster type) the composed id"),
        M::method("CreateEff_Test2",
                  [](EffectManager& m, MemberArgs& a)
                  {
                      if (a.count() < 6)
                          return Ret::err();
                      // No class "SubEffect" is registered: normally nothing is made.
                      Item* made = m.__NEW(__FILE__, __LINE__, "SubEffect", &m, true);
                      // Null is an accepted outcome and the script still gets ok, so the result
                      // does not tell whether a test item was made.
                      if (made)
                      {
                          script::ARGS args;
                          // Exactly six values are forwarded, unconverted, however many the script
                          // passed.
                          for (int i = 0; i < 6; ++i)
                              args.add(a.value(i).get());
                          // The model is added as a seventh argument only when there is one and it
                          // is a script object, so the called method may get six or seven
                          // arguments.
                          if (auto* bound = dynamic_cast<script::ScriptObject*>(m.GetBindObj()))
                              args.add(bound);
                          made->fun("CreateEff_Test2", args);
                      }
                      return Ret::ok();
                  })
            .doc("(six values) a test sub-effect item, when its class exists"),
        M::method("name", NameMethod).doc("(text) names the manager and makes it the body's variable, child 11"),
        M::setter("name", [](EffectManager& m, MemberArgs& a) { return NameMethod(m, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
    });
    // The table is static, so the returned reference stays valid after the call and callers need
    // no copy.
    return t;
}
