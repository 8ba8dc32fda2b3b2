// The smaller script rules on a role's events: the accounting after a hit
// lands on a monster, the three timed steps (red-bar recovery, the
// draw-sword step, the energy drop) that DispatchStepEvent sends here,
// energy refill, and a role coming into the game, changing map or leaving
// one. Like the damage rules they act only through the role's plugs and
// procedures.
#include <cstdint>

#include "child.h"
#include "gamestatic.h"
#include "item.h"
#include "rolecalls.h"
#include "scrivoobject.h"

namespace
{
using roleplug::isMonster;
using roleplug::kPlayer;
namespace id = roleplug::id;

// The rules fill the dispatcher's table of step handlers when the library
// loads.
const bool g_stepHandlersSet = []
{
    // Each handler lands in the slot DispatchStepEvent looks up for its name. A slot left empty
    // makes the dispatcher drop that event without trying a script procedure, so a new step needs
    // its line here.
    CGameStatic::SetStepHandler(CGameStatic::kInyLifeStep, &CGameStatic::Script_OnInyLifeStep);
    CGameStatic::SetStepHandler(CGameStatic::kDrawswordStep, &CGameStatic::Script_OndrawswordStep);
    CGameStatic::SetStepHandler(CGameStatic::kEnergyDropIny, &CGameStatic::Script_OnEnergyDropIny);
    return true;
}();
} // namespace

// Turns one hit into running totals on the defender through AddUp. The blocks below are separate,
// so one hit can pass through several of them, and the state clean-up and the skill reaction also
// run for defenders that are not monsters.
void CGameStatic::Script_Account_Hit_Result(int32_t damage, int32_t part, script::ScrivoObject* attacker,
                                            script::ScrivoObject*, script::ScrivoObject* defender)
{
    if (!attacker || !defender)
        return;
    RoleCalls att(attacker);
    RoleCalls def(defender);
    const int32_t defenderId = def.Get("rolescp.roledefid");
    const int32_t attackerId = att.Get("rolescp.roledefid");
    // Role ids come in pairs 50 apart, so 4 and 54 both give class 4 here. The later tests spell
    // out both ids of a pair instead.
    const int32_t attackerClass = attackerId % 50;
    const int32_t defenderType = def.RoleType();

    if (isMonster(defenderType))
    {
        // A life below 1 counts as 1, which keeps the two divisions below away from zero.
        double life = def.Get("rolessvp.Life");
        if (life < 1)
            life = 1;
        double lifeScale = def.Get("rolessvp.Life_Tmod");
        if (lifeScale < 1)
            lifeScale = 1000000;
        // With damage 50, life 1000 and a scale of 100, the divisor is 1000 * 40 / 100 = 400 and
        // share is 500000 / 400 = 1250, while rate is 50 * 1000 / 1000 = 50, the damage in
        // thousandths of life.
        const double share = damage * 10000.0 / (life * 40 / lifeScale);
        const double rate = damage * 1000.0 / life;
        def.AddUp(100, 17, rate);
        if ((defenderId == 10510 && (part == 1 || part == 2)) ||
            (defenderId == 14510 && (part == 3 || part == 2)))
            def.AddUp(part, 17, rate);
        double bonus = 1;
        // Each step the returned code lies above 402100 adds two percent: 402105 gives 5 * 0.02 +
        // 1 = 1.10. Class 5 does the same from 502200, and other classes keep a bonus of 1.
        if (attackerClass == 4)
            bonus = (att.Call(GamePlugSet::kSkillpoint, id::GetSkillOriMaxLev, 402100) - 402100) * 0.02 + 1;
        else if (attackerClass == 5)
            bonus = (att.Call(GamePlugSet::kSkillpoint, id::GetSkillOriMaxLev, 502200) - 502200) * 0.02 + 1;
        def.AddUp(part, 2, share * bonus);
        def.AddUp(part, 1, rate * bonus);
        // This total takes the plain rate, without the class bonus.
        if (att.Get("rolescp.act_ty") == 1)
            def.AddUp(part, 3, rate);
    }
    if (defenderType == 4)
    {
        // The 64-bit product matters: damage 300000 times 10000 is 3000000000, past the 32-bit
        // limit. The division drops the fraction, so damage 300 on life 70000 records 42. A life
        // below 1 becomes 1000000 here, not 1 as in the monster block.
        int64_t life = def.Get("Life");
        if (life < 1)
            life = 1000000;
        att.AddGend("boss_damage", double(int64_t(damage) * 10000 / life));
    }
    // The defender must be in state 231 or 232 and the attacker a player; then set 106 goes from
    // the attacker and set 234 from the defender.
    if ((defenderId == 6 || defenderId == 56) && def.IsStateOr("231;232") && att.RoleType() == kPlayer)
    {
        att.ClearSet(106);
        def.ClearSet(234);
    }
    if (defenderId == 4 || defenderId == 54)
    {
        // The procedure gets both the damage and the attacker, so the defender's answer can depend
        // on who struck and how hard.
        def.Proc(GamePlugSet::kOwn, "DSB_UseSkill", 402200, damage,
                 static_cast<script::ScriptObject*>(attacker));
        def.SetFInfoSkill(7);
    }
    if ((defenderId == 7 || defenderId == 57) && def.HasBuff(8001))
        def.DelBuff(8001);
    def.Proc(GamePlugSet::kOwn, "CheckFirstEvent", 14, 21108);
    if (isMonster(defenderType) && (attackerId == 5 || attackerId == 55) && part == 1)
    {
        // The attacker's present body state picks the cut value, so it is read at the moment of
        // the hit. Only part 1 of a monster struck by role 5 or 55 gets this total.
        const int32_t state = att.Call(GamePlugSet::kBodyfsm, id::GetCurStateId);
        const int32_t cut = def.Proc(GamePlugSet::kOwn, "CutValue", state);
        def.AddUp(1, 40, cut);
    }
}

// Moves life back from the red bar: the step amount is limited to the red that is left, scaled by
// buffs, then added to CuLife and taken from InyLife. The buffs listed first stop the step
// completely.
void CGameStatic::Script_OnInyLifeStep(script::ScrivoObject* role)
{
    if (!role)
        return;
    RoleCalls r(role);
    if (r.HasAnyBuff("4014;4015;4016;4017;4023"))
        return;
    int32_t amount = r.Get("ResumeLife");
    const int32_t red = r.Get("rolescp.InyLife");
    if (red < 1)
        return;
    // With buff 3053 the step goes on only when the draw from 1 to 3 gives 1. Buff 3054 has its
    // own draw, so a role holding both must pass both.
    if (r.HasBuff(3053) && r.RandMinMax(1, 3) != 1)
        return;
    if (r.HasBuff(3054) && r.RandMinMax(1, 4) != 1)
        return;
    if (red < amount)
        amount = red;
    double multiplier = 1.0;
    // The two multipliers do not combine. Buff 3052 is tested last, so a role with both gets 3,
    // not 4.
    if (r.HasBuff(3051))
        multiplier = 4.0;
    if (r.HasBuff(3052))
        multiplier = 3.0;
    amount = roleplug::truncWhole(amount * multiplier);
    r.AddAmbit("rolescp.CuLife", amount, "rolessvp.Life");
    r.Call(GamePlugSet::kUser, id::SetSynMsg);
    r.AddAmbit("rolescp.InyLife", -amount);
    r.Call(GamePlugSet::kUser, id::SendMemPack);
}

void CGameStatic::Script_OndrawswordStep(script::ScrivoObject* role)
{
    if (!role)
        return;
    RoleCalls r(role);
    r.AddUp(100, 35, -100);
}

// Lowers the Energy value by 25 per step with a floor of 25: 100 becomes 75, and 40 becomes 25
// rather than 15. Three buffs and the map types 4 and 5 suspend the drop.
void CGameStatic::Script_OnEnergyDropIny(script::ScrivoObject* role)
{
    if (!role)
        return;
    RoleCalls r(role);
    if (r.HasAnyBuff("9022;9023;9024"))
        return;
    const int32_t mapType = r.Call(GamePlugSet::kMap, id::GetType);
    if (mapType == 4 || mapType == 5)
        return;
    int32_t energy = r.Get("Energy") - 25;
    r.Get("rolescp.CuEnergy");
    if (energy < 25)
        energy = 25;
    // The new value is written between these two calls, just as the red-bar step writes InyLife
    // between them; a further value for the same message belongs in that gap.
    r.Call(GamePlugSet::kUser, id::SetSynMsg);
    r.Give("Energy", energy);
    r.Call(GamePlugSet::kUser, id::SendMemPack);
}

// Refills only while CuEnergy is below Energy, so a role that is already full causes no write.
void CGameStatic::Script_ResumeEnergy(script::ScrivoObject* role)
{
    if (!role)
        return;
    RoleCalls r(role);
    if (r.Get("rolescp.CuEnergy") < r.Get("Energy"))
        r.AddAmbit("rolescp.CuEnergy", r.Get("ResumeEnergy"), "rolessvp.Energy");
}

// The script result tells the caller where the role went: 0 when it was sent to the teaching map,
// 1 otherwise. A null role gives the plain CFUN_OK instead of a number.
script::CFUNRESULT CGameStatic::Script_OnComeIn(Item* role)
{
    if (!role)
        return script::CFUN_OK;
    RoleCalls r(role);
    r.Call(GamePlugSet::kPack, id::clear);

    // A timed present for the first help flag (1 to 5) not yet set.
    int present = 0;
    // The present is five times the first unset flag: flag 1 gives 5, flag 3 gives 15. With flags
    // 1 to 5 all set it stays 0, and TimeingPresent is still called with that 0.
    if (!r.Call(GamePlugSet::kRuser, id::GetHelpFlag, 1))
        present = 5;
    else
        for (int flag = 2; flag <= 5; ++flag)
            if (!r.Call(GamePlugSet::kRuser, id::GetHelpFlag, flag))
            {
                present = flag * 5;
                break;
            }
    r.Call(GamePlugSet::kRuser, id::TimeingPresent, present);

    // A game master's role gets its command item, once; no game library
    // registers the class, so without the scripts' class none is made.
    if (r.Get("usersvp.Popedom") > 0 && script::ScrivoObject::hasClass("IGMCommand"))
    {
        // The search by name is what keeps a second entry from making another command, so the
        // setName below must use the same text. A role without a child list counts as having none.
        Child* children = role->getChild();
        if (!children || !children->find("IGMCommand", 0))
            if (Item* command = role->__NEW(__FILE__, __LINE__, "IGMCommand", role, true))
                command->setName("IGMCommand");
    }

    const int32_t roleId = r.Call(GamePlugSet::kOwn, id::GetRoleId);
    r.Call(GamePlugSet::kWteam, id::UpdateInfo, roleId, r.Get("rolesvp.Level"));

    // Flag 0 stands apart from the present flags above: while it is unset the role goes to
    // teaching and the village step is skipped.
    if (!r.Call(GamePlugSet::kRuser, id::GetHelpFlag, 0))
    {
        r.Call(GamePlugSet::kOwn, id::ToTeach);
        return script::CFUNRESULT(script::VREF(new script::LongObject(0L)));
    }
    if (r.Call(GamePlugSet::kMap, id::GetType) != 5)
        r.Call(GamePlugSet::kOwn, id::ToVillage);
    return script::CFUNRESULT(script::VREF(new script::LongObject(1L)));
}

// Runs the common steps of a map change first, then those of the given kind. A kind not listed
// gets the common steps only.
void CGameStatic::Script_OnChgMap(script::ScrivoObject* role, int32_t kind)
{
    if (!role)
        return;
    RoleCalls r(role);
    r.Call(GamePlugSet::kOwn, id::OnChgMap);
    // Script_OnLeaveMap runs DelGamePlug under the same IsFightMap test, so the two conditions
    // have to stay alike for each creation to have its removal.
    if (r.Call(GamePlugSet::kMap, id::IsFightMap) == 1)
        r.Plugs().RunProc("CreateGamePlug", GamePlugSet::kOwn);
    switch (kind)
    {
    case 2:
    {
        r.Plugs().RunProc("dbfuns_ClearBuff", GamePlugSet::kOwn);
        // A mid below 1 leaves the stored usersvp.mid as it was.
        const int32_t mid = r.Call(GamePlugSet::kRuser, id::GetTeamMid);
        if (mid >= 1)
            r.Give("usersvp.mid", mid);
        break;
    }
    case 3:
        r.Plugs().RunProc("OnPveIn", GamePlugSet::kOwn);
        break;
    case 4:
        r.Proc(GamePlugSet::kMap, "CreatedNpc", r.Call(GamePlugSet::kOwn, id::GetDefID));
        break;
    case 5:
    {
        // The saved id is translated by the map into the team value for userscp, and that value is
        // in place before CantClearTeam runs.
        const int32_t saved = r.Get("rolesvp.SaveTId");
        r.Give("userscp.team", r.Call(GamePlugSet::kMap, id::GetTeamID, saved));
        r.Call(GamePlugSet::kUser, id::CantClearTeam);
        break;
    }
    default:
        break;
    }
}

// What is returned depends on the path: kinds 4 and 1 give the result of their own last call,
// other kinds give the save's result on a fight map and the IsFightMap answer elsewhere.
int32_t CGameStatic::Script_OnLeaveMap(script::ScrivoObject* role, int32_t kind)
{
    if (!role)
        return 0;
    RoleCalls r(role);
    int32_t result = r.Call(GamePlugSet::kMap, id::IsFightMap);
    if (result == 1)
    {
        // The fight plug is removed before the save, and both happen before the kind is looked at,
        // so kinds 1 and 4 leaving a fight map go through them too.
        r.Plugs().RunProc("DelGamePlug", GamePlugSet::kOwn);
        result = r.Call(GamePlugSet::kDtload, id::GameSaveDt);
    }
    if (kind == 4)
        return r.Plugs().RunProc("OnTeachOut", GamePlugSet::kOwn);
    if (kind == 1)
        return r.Call(GamePlugSet::kMap, id::DelMap);
    return result;
}
