// The script members of Weapon_P_Effect.
#include <string>

#include "effect/weaponpeffect.h"
#include "gamestatic/gamestatic.h"
#include "interface/itemarg.h"
#include "lm3drenderable.h"
#include "tbdata.h"

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<Weapon_P_Effect>;

// Narrows a script long to int. The integer arguments of the members below go through here, so the
// ids used in arithmetic and in the SQL text are plain ints.
int Int(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// A method of one integer argument.
template <class Fn> Ret OneInt(MemberArgs& a, Fn fn)
{
    // The count is tested before argument 0 is read, so a call without arguments returns an error
    // and fn does not run. Arguments after the first are ignored.
    if (a.count() < 1)
        return Ret::err();
    fn(Int(a, 0));
    return Ret::ok();
}
} // namespace

const script::MemberTable& Weapon_P_Effect::scriptMemberTable()
{
    // Built once, on the first call, and then returned by reference for the rest of the run. The
    // lambdas capture nothing from outside: each gets its item as m, so one table serves all the
    // items of the class.
    static const script::MemberTable t = script::MemberTable::make<Weapon_P_Effect, Item>({
        M::method("SetAction",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An argument that is no object, or whose interface is not an
                      // LM3D_RenderAble, ends as a null pointer in SetAction, and the script still
                      // gets ok. The reference stays in a local until SetAction has returned.
                      script::ScriptObject* o = a.object(0);
                      VREF renderable = o ? o->QueryInterface("LM3D_RenderAble") : VREF();
                      m.SetAction(dynamic_cast<LM3D_RenderAble*>(renderable.get()));
                      return Ret::ok();
                  })
            .doc("(ksAction) the character's model manager, whose weapon models carry the effects"),
        M::method("SetPath",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The folder is stored as given, and no separator is added here. The text
                      // has to end the way the file names need it.
                      m.m_sResPath = a.text(0);
                      return Ret::ok();
                  })
            .doc("(folder) the prefix of every effect file name"),
        M::method("SetSndMgr",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetSndMgr(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(sound manager item) told of every weapon change"),
        M::method("SetEffMgr",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      m.SetEffMgr(ksc::ItemArgument(a, 0));
                      return Ret::ok();
                  })
            .doc("(effect manager item) told of every weapon change and whether to make its own trails"),
        M::method("ResetWeaponInfoByRDefId",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  { return OneInt(a, [&](int v) { m.ResetWeaponInfoByRDefId(v); }); })
            .doc("(role definition id) clears the effects and reads the weapon's scales and trail switches"),
        M::method("CreateParticleFromInfoById",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  { return OneInt(a, [&](int v) { m.CreateParticleFromInfo(v); }); })
            .doc("(particle id) the effects of that id"),
        M::method("CreateWEffFromInfo",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // The last term is an integer division, so four neighbouring values of c
                      // share an id: (12, 3, 7) gives 12000 + 30 + 1 = 12031, and c = 4 gives the
                      // same. The digits stay apart only while b is below 100 and c below 40; b =
                      // 100 would add a whole thousand.
                      m.CreateParticleFromInfo(Int(a, 0) * 1000 + Int(a, 1) * 10 + Int(a, 2) / 4);
                      return Ret::ok();
                  })
            .doc("(a, b, c) the effects of particle id a × 1000 + b × 10 + c / 4"),
        M::method("CreateParticleFromInfo",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // Both arguments have passed through Int, so the statement is joined from
                      // numbers only and needs no quoting.
                      const std::string select = "SELECT * FROM ItemQuality WHERE EntryId=" +
                                                 std::to_string(Int(a, 0)) +
                                                 " AND Quality=" + std::to_string(Int(a, 1));
                      TBDATA::CDBTable table;
                      table.Select(CGameStatic::kGoodsDb, select.c_str());
                      if (table.GetRowCount() < 1)
                          return Ret::err();
                      // Only the first row counts if the query finds several. The row is tested as
                      // well as the row count before a column is read.
                      xref<TBDATA::CDBRow> row = table.GetRow(0);
                      if (!row || !row->IsValid())
                          return Ret::err();
                      // The particle id is read by position, so the column order of ItemQuality
                      // matters: a column inserted before index 5 would silently give another
                      // value.
                      m.CreateParticleFromInfo(row->GetInt(5));
                      return Ret::ok();
                  })
            .doc("(entry id, quality) the effects of the goods quality's particle id; ERR without its row"),
        M::method("ChangeWeaponOk",
                  [](Weapon_P_Effect& m, MemberArgs&)
                  {
                      static_cast<Weapon_P_EffectInterface&>(m).ChangeWeaponOk(-1);
                      return Ret::ok();
                  })
            .doc("() the weapon change is over: the effects of the role's particle id"),
        M::method("SetAllShow",
                  [](Weapon_P_Effect& m, MemberArgs& a) { return OneInt(a, [&](int v) { m.SetAllShow(v); }); })
            .doc("(flag) 0 hides every position; 1 shows those the model shows"),
        M::method("SetDebug",
                  [](Weapon_P_Effect& m, MemberArgs& a) { return OneInt(a, [&](int v) { m.m_bDebug = v; }); })
            .doc("(flag) the debug names of SetDebugIni replace the table's"),
        M::method("SetDebugIni",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      // All eight arguments are required before the first write, so a short call
                      // leaves the earlier debug names whole instead of replacing some of them.
                      if (a.count() < 8)
                          return Ret::err();
                      for (int k = 0; k < 4; ++k)
                      {
                          // The arguments come in pairs: k = 0 takes arguments 0 and 1, k = 3
                          // takes 6 and 7. The even one is the offset name, the odd one the
                          // composed name.
                          m.m_sDebugIni[size_t(k)] = a.text(2 * k);
                          m.m_sDebugCom[size_t(k)] = a.text(2 * k + 1);
                      }
                      return Ret::ok();
                  })
            .doc("(offset, composed × 4) the debug names of effects 0 to 3"),
        M::method("SetDebugWeapon",
                  [](Weapon_P_Effect& m, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Starts at -1 so that the parent is left alone unless SetAwtorInfo puts a
                      // positive key here.
                      int key = -1;
                      const std::string text = Weapon_P_Effect_Tool::SetAwtorInfo(Int(a, 0), key);
                      // The parent's procedure runs only with a positive key and an existing
                      // parent. The text goes back to the script in either case, so a returned
                      // description does not prove that the weapon was changed.
                      if (key > 0)
                          if (Item* parent = m.getParent())
                              parent->scriptprc("SetWeapon2", script::ARGS(long(key)));
                      return Ret::text(text);
                  })
            .doc("(goods entry id) dresses its role show row with the goods' weapon models; the description"),
    });
    return t;
}
