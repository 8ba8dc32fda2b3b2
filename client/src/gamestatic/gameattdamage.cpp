// The attack half of the damage rule: the attacker's physical and attribute
// (element) damage with critical and weak hits, weapon amendments,
// sharpness, hit and element references against a player and its buffs,
// stored in the attacker's rolescp fields that the defence half reads.
// Reals are doubles throughout; whole numbers come from the plugs.
#include "gamestatic.h"
#include "rolecalls.h"

namespace
{

using roleplug::isMonster;
using roleplug::kPlayer;
using roleplug::kStaveStates;

// The skills a class uses when it attacks with an element, by class.
int elementSkill(int32_t roleClass)
{
    // A class without an entry gives 0, which the caller takes as "no skill" and then skips the
    // DSB_UseSkill call.
    switch (roleClass)
    {
    case 6:
        return 601623;
    case 7:
        return 701418;
    case 10:
        return 1001522;
    case 9:
        return 902327;
    default:
        return 0;
    }
}
} // namespace

// Runs before the defence half, which reads the rolescp fields written here. A monster attacker
// takes a short path and returns early, a player goes through the full rule, and another role type
// leaves after only the target's buffs were removed, with no damage field written.
void CGameStatic::Script_Account_Att_Damage(script::ScrivoObject* target, script::ScrivoObject* attacker)
{
    if (!target || !attacker)
        return;
    RoleCalls tgt(target);
    RoleCalls att(attacker);

    // The target's defence buffs go with any hit.
    for (int buff = 4001; buff <= 4013; ++buff)
        tgt.DelBuff(buff);
    const int32_t targetType = tgt.RoleType();
    if (targetType == kPlayer)
        tgt.CleanBuffs("=1.2 || =1.3");

    const int32_t roleClass = att.Class();
    const int32_t weaponAmend = att.Call(GamePlugSet::kOwn, roleplug::id::GetAttDef, "wpamend");
    const int32_t attackMin = att.Get("AttackMin");
    // The second number works as a percentage of the first: 200 with 50 gives 100. Dividing by
    // 100.0 keeps the fraction that whole-number division would drop.
    double base = attackMin * (att.Get("AttackMax") / 100.0);
    int32_t attackSum = att.Call(GamePlugSet::kOwn, roleplug::id::GetAttDef, "parts_att");
    attackSum += att.Call(GamePlugSet::kOwn, roleplug::id::GetAttPlus);
    const int32_t actionMode = att.Call(GamePlugSet::kOwn, roleplug::id::GetAttDef, "actmode");

    if (roleClass == 3 && att.HasBuff(8002))
        attackSum += att.Proc(GamePlugSet::kOwn, "dbfun_MaxSkill_Level", 302100);
    else if (roleClass == 7 && att.HasBuff(8001))
        attackSum += 2 * att.Proc(GamePlugSet::kOwn, "dbfun_MaxSkill_Level", 702200);

    const int32_t attackerType = att.RoleType();
    if (isMonster(attackerType))
    {
        // The attack sum is a percentage too: a base of 100 with a sum of 120 stores 120.
        base = attackSum * base / 100.0;
        att.Give("rolescp.act_damage", base);
        att.Give("rolescp.act_ty", actionMode);
        // For kinds 11 to 19 the defence half works from act_damage alone; above 20 it adds
        // att_damage to the player's build-up of that kind.
        if ((actionMode > 9 && actionMode < 20) || actionMode < 4)
            att.Give("rolescp.att_damage", 0);
        else if (actionMode > 20)
            att.Give("rolescp.att_damage",
                     att.Call(GamePlugSet::kOwn, roleplug::id::GetAttDef, "att_wpamend"));
        return;
    }
    if (attackerType != kPlayer)
        return;

    const int32_t tartnessLevel = att.Get("TartnessLv");
    double sharpness = 0.001;
    att.ProcReal("dm_act_tartmod", sharpness, tartnessLevel);
    // Stored because the defence half needs it again when it tests the weapon against a monster's
    // hide.
    att.Give("rolescp.wpamend", weaponAmend);

    if (att.HasBuff(3078) && att.Get("rolescp.CuLife") < 401)
        base *= 1.3;
    if (att.HasBuff(3080) && att.Get("rolescp.CuLife") < 401)
        base *= 0.7;

    // Luck is a percentage whose sign picks the outcome: 30 makes rolls 1 to 30 critical, -20
    // makes rolls 1 to 20 weak, and 0 gives neither. The values 1.25, 0.75 and 1.0 are exact in
    // binary, so the equality tests below hold.
    const int32_t r = att.RandMinMax(1, 100);
    double hit = 1.0;
    const int32_t luck = att.Get("Fateful");
    if (att.Get("rolescp.drawsword") == 1 && att.HasBuff(3064))
        hit = 1.25;
    else
    {
        if (luck > 0 && r <= luck)
            hit = 1.25;
        if (luck < 0 && r <= -luck)
            hit = 0.75;
    }
    if (hit == 1.25)
        att.SetFInfoSkill(0);
    else if (hit == 0.75)
        att.SetFInfoSkill(1);

    double itemFactor = 1.0;
    att.ProcReal("act_item_def", itemFactor);
    const double attackFactor = attackSum / 100.0;
    double attributeSharpness = 1.0;
    att.ProcReal("dm_att_tartmod", attributeSharpness, tartnessLevel);

    const int32_t attribute = att.Get("Attribute");
    int32_t kind = att.Get("AttributeType");
    if (kind > 10)
        if (const int skill = elementSkill(roleClass))
            att.Proc(GamePlugSet::kOwn, "DSB_UseSkill", skill, kind);

    // AttRev is a percentage on top of the full value, so 20 gives 1.2. It is set back to 0 at the
    // end and so counts for one hit.
    const double revision = att.Get("rolescp.AttRev") / 100.0 + 1;
    const double attributeAmend = att.Call(GamePlugSet::kOwn, roleplug::id::GetAttDef, "att_wpamend") / 100.0;
    double physical = 1.0;
    double attributeDamage = 1.0;
    const bool element = kind > 10 && kind < 20;

    if (targetType == kPlayer)
    {
        // Between players critical and weak hits spread wider. This must follow the SetFInfoSkill
        // tests above, which know only 1.25 and 0.75.
        if (hit == 1.25)
            hit = 1.5;
        else if (hit == 0.75)
            hit = 0.5;
        const double tenacity = tgt.Get("rolessvp.Tenacity") * 0.8;
        const double hitRef = att.Get("rolessvp.HitRate") - tenacity;
        const double elementRef = att.Get("rolessvp.Element") - tenacity;
        att.Give("rolescp.HitRef", hitRef);
        att.Give("rolescp.EleRef", elementRef);
        // With a hit rate of 200 and a tenacity of 100, hitRef is 200 - 80 = 120 and the factor
        // 240 / 360 + 1 = 1.67; it stays below 3. A negative reference changes nothing here, as
        // the defence half reads HitRef and lowers the damage itself.
        const double hitFactor = hitRef <= 0 ? 1.0 : 2 * hitRef / (hitRef + 240) + 1;
        physical = base * hit * attackFactor * sharpness * weaponAmend / 100 * itemFactor * hitFactor;
        attributeDamage = attribute * attributeSharpness * attributeAmend * revision;
        // Between players the battle properties scale both parts; without
        // them the hit is all but nothing.
        double p = 1e-6;
        att.ProcReal("ActDmg_battleprops", p);
        physical *= p;
        if (element)
        {
            att.ProcReal("AttDmg_battleprops", p);
            attributeDamage *= p;
        }
    }
    else
    {
        physical = base * hit * attackFactor * sharpness * weaponAmend / 100 * itemFactor;
        if (att.HasBuff(21061))
            physical *= 0.7;
        if (att.HasBuff(21071))
            physical *= 1.3;
        attributeDamage = attribute * attributeSharpness * attributeAmend * revision;
    }

    if (element)
    {
        // The buffs replace each other's factor instead of multiplying: 3073 with 8909 is still
        // 1.2, and 2063 counts only beside 8909.
        double multiplier = 1.0;
        if (att.HasBuff(3073))
            multiplier = 1.2;
        if (att.HasBuff(8909))
        {
            multiplier = 1.2;
            if (att.HasBuff(2063))
                multiplier = 1.3;
        }
        attributeDamage *= multiplier;
    }
    if (kind > 20 && kind < 30 && att.HasBuff(3072))
        attributeDamage *= 1.125;

    att.AddGend("actnum", 1);

    if (roleClass == 10 && att.IsStateOr(kStaveStates))
    {
        const int32_t area = att.Proc(GamePlugSet::kOwn, "_StaveMagicArea", 2);
        const int32_t level = att.Proc(GamePlugSet::kOwn, "_StaveMagicArea", 1);
        const double bonus = level * 0.1;
        // Must be worked out before kind is replaced by area below. At level 3 an attribute damage
        // of 100 becomes 80, or 80 + 60 = 140 when the kinds match; without attribute damage, 0.8
        // of the physical damage takes its place.
        const double extra = area == kind ? level * attributeDamage * 0.2 : 0.0;
        if (attributeDamage > 0)
            attributeDamage = attributeDamage * (bonus + 0.5) + extra;
        else
            attributeDamage = (bonus + 0.5) * physical;
        // From here on the area's kind decides which resistance the defence half applies.
        kind = area;
    }

    att.Give("rolescp.act_ty", actionMode);
    att.Give("rolescp.act_damage", physical);
    att.Give("rolescp.att_damage", attributeDamage);
    att.Give("rolescp.att_ty", kind);
    att.CleanBuffs("=1.4");
    att.Give("rolescp.ActRev", 0);
    att.Give("rolescp.AttRev", 0);
}
