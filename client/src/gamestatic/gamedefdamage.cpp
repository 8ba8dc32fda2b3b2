// The defence half of the damage rule: what the physical and attribute
// damage the attack half stored on the attacker does to one defender, after
// its defence, resistances, states and buffs, guard energy, lethal-hit
// protection and the body-part counters. A player defender (branch A) and a
// monster defender (branch B) follow rules of their own; any other role
// type takes 1.
#include <cmath>

#include "gamestatic.h"
#include "ixprobe.h"
#include "rolecalls.h"

namespace
{
constexpr unsigned kTraceLevel = 333;

using roleplug::isMonster;
using roleplug::kPlayer;
using roleplug::kStaveStates;

// The elements (attribute kinds 11 to 15): the defender's resistance column
// and its hit-part value.
struct Element
{
    const char* resistance;
    const char* hitPart;
};
// The order must follow the kinds, since elementOf uses kind - 11 as the index: kind 13 finds the
// third entry.
constexpr Element kElements[5] = {{"rolessvp.Res_fire", "res_fire"},
                                  {"rolessvp.Res_water", "res_water"},
                                  {"rolessvp.Res_ice", "res_ice"},
                                  {"rolessvp.Res_thunder", "res_thunder"},
                                  {"rolessvp.Res_dragon", "res_dragon"}};
const Element* elementOf(int32_t kind)
{
    // Kinds 16 to 19 pass the callers' test for elements but have no entry, so they meet no
    // resistance.
    return kind >= 11 && kind <= 15 ? &kElements[kind - 11] : nullptr;
}

// The resistance to an element as a fraction; 0 for the other kinds.
double resistanceOf(RoleCalls& defender, int32_t kind)
{
    const Element* element = elementOf(kind);
    // 25 gives 0.25, and the callers multiply by 1 minus that. A negative resistance therefore
    // raises the damage.
    return element ? defender.Get(element->resistance) / 100.0 : 0.0;
}

// Part-breaking attacks of the classes 6 and 56 grow with the attacker's
// buffs 26081 to 26085 (the last one held wins).
double partMultiplier(RoleCalls& attacker)
{
    double multiplier = 1.0;
    const int32_t id = attacker.Get("rolescp.roledefid");
    if (id != 6 && id != 56)
        return multiplier;
    static constexpr double kSteps[5] = {1.1, 1.2, 1.3, 1.4, 1.5};
    for (int i = 0; i < 5; ++i)
        if (attacker.HasBuff(26081 + i))
            multiplier = kSteps[i];
    return multiplier;
}

// Every division by df + 80 is guarded: near zero the hit does nothing.
bool divisorZero(double df)
{
    // Callers must ask this before reduction() and end the hit when it is true, since reduction()
    // divides by the same sum.
    const double divisor = df + 80;
    if (divisor > -1e-6 && divisor < 1e-6)
    {
        ixprobe::getInstance()->traceLevel(kTraceLevel, "CGameStatic::Script_Account_Def_Damage df + 80 =%f",
                                           divisor);
        return true;
    }
    return false;
}
double reduction(double df)
{
    // Equals 80 / (df + 80): a defence of 0 lets everything through, 80 half and 240 a quarter.
    return 1 - df / (df + 80);
}

// A hit taken on guard drains guard energy (less by the guard buffs, scaled
// by the drain buffs' factors) and, for guard kind 1, is absorbed in part.
void guardEnergy(RoleCalls& defender, double& result, int32_t guard, const double (&factors)[4])
{
    // The last guard buff held sets g; they do not add up. With a result of 500 and buff 2036, g
    // is 100 and the drain 400. Guard kind 1 then leaves 500 - 300 = 200 of the damage, while kind
    // 2 drains energy but leaves the damage as it is.
    int g = 0;
    static constexpr int kGuardBuffs[3] = {2036, 2037, 2038};
    static constexpr int kGuardValues[3] = {100, 50, -50};
    for (int i = 0; i < 3; ++i)
        if (defender.HasBuff(kGuardBuffs[i]))
            g = kGuardValues[i];
    // Taken from the damage before guard kind 1 absorbs its part. The drain buffs multiply with
    // each other when several are held.
    double drain = result - g;
    for (int i = 0; i < 4; ++i)
        if (defender.HasBuff(2003 + i))
            drain *= factors[i];
    // A hit smaller than g would otherwise turn the drain into a gain of energy.
    if (drain < 0)
        drain = 0;
    defender.AddAmbit("rolescp.CuEnergy", -drain);
    if (guard == 1)
    {
        result -= g + 200;
        if (result < 0)
            result = 0;
        defender.SetFInfoSkill(5);
    }
    else if (guard == 2)
        defender.SetFInfoSkill(6);
}

// The hit's inputs, read from both roles at the start.
struct HitInputs
{
    // Branch A scales df in place for stave states and low life, so the struct is passed by
    // reference and belongs to one hit only.
    int32_t defenderClass;
    double df;
    int32_t actTy;
    int32_t attTy;
    int32_t actDamage;
    double attDamage;
};

// Branch A (a player defender). True with `result` to go on to the common
// end; false when a guard ended the hit with 0.
bool playerDefends(RoleCalls& att, RoleCalls& def, HitInputs& in, int32_t guard, double& result,
                   int32_t& elementKind, double& elementShare)
{
    elementShare = 0;
    if (in.defenderClass == 10 && def.IsStateOr(kStaveStates))
        in.df *= 5;
    // Holding both buffs still gives 1.15 once. 3080 is tested on its own and multiplies with it.
    if ((def.HasBuff(3078) || def.HasBuff(3079)) && def.Get("rolescp.CuLife") < 401)
        in.df *= 1.15;
    if (def.HasBuff(3080) && def.Get("rolescp.CuLife") < 401)
        in.df *= 0.85;
    elementKind = 0;

    if (att.RoleType() != kPlayer)
    {
        // A monster hits a player.
        if (in.actTy <= 10)
        {
            if (divisorZero(in.df))
                return false;
            result = in.actDamage * reduction(in.df);
            double m = 0;
            // The factor is used only when the call reports success; m starts at 0 and would
            // otherwise wipe out the damage.
            if (in.defenderClass == 5 && def.ProcReal("DSB_ReturnMul", m, 500600))
                result *= m;
        }
        else if (in.actTy > 20)
        {
            if (divisorZero(in.df))
                return false;
            result = in.actDamage * reduction(in.df);
            def.AddUp(100, in.actTy, in.attDamage);
        }
        else if (in.actTy < 20)
        {
            const double resistance = resistanceOf(def, in.actTy);
            if (divisorZero(in.df))
                return false;
            // With a damage of 300, a defence of 80 and a resistance of 20, this is 300 * 0.5 *
            // 0.8 = 120.
            result = in.actDamage * reduction(in.df) * (1 - resistance);
            elementKind = in.actTy;
        }
        def.AddGend("been_attack", 1);
        double m = 0;
        def.ProcReal("dm_item_attack", m);
        // Because of the 10, an m of 0.1 leaves the result as it is.
        result = result * m * 10;
        // One roll serves both buffs, so a role with 3050 and 3049 gets both factors on the same
        // hit, 0.7 * 1.3 = 0.91, in one case out of four.
        const int32_t r = def.RandMinMax(1, 4);
        if (def.HasBuff(3050) && r == 1)
        {
            result *= 0.7;
            def.SetFInfoSkill(2);
        }
        if (def.HasBuff(3049) && r == 1)
        {
            result *= 1.3;
            def.SetFInfoSkill(3);
        }
        // Comes after the factors above, so energy is drained by the damage as changed by them.
        if (guard == 1 || guard == 2)
            guardEnergy(def, result, guard, {0.05, 0.075, 0.15, 0.2});
        return true;
    }

    // A player hits a player.
    double h = -double(att.Get("rolescp.HitRef"));
    if (h < 0)
        h = 0;
    // HitRef is negative when the defender's tenacity outweighs the hit rate, and h is the size of
    // that gap. No gap gives 240 / 600 = 0.4, a gap of 240 gives 480 / 2400 = 0.2. As h is never
    // negative here, the divisor is at least 600.
    const double hitFactor = (h + 240) / (h * 7.5 + 600);
    const double e = att.Get("rolescp.EleRef");
    // A reference of 240 gives 1, and the value stays below 2. Negative references count as 0,
    // which also keeps the divisor from reaching zero.
    const double elementFactor = e < 0 ? 0.0 : 2 * e / (e + 240);
    double actDamage = roleplug::truncWhole(in.actDamage * hitFactor);
    double m = 0;
    if (in.defenderClass == 5 && def.ProcReal("DSB_ReturnMul", m, 500600))
        actDamage = roleplug::truncWhole(m * actDamage);
    double attDamage = in.attDamage;
    if (in.attTy > 10 && in.attTy < 20)
    {
        const double resistance = resistanceOf(def, in.attTy);
        // With 400 damage, a hit factor of 0.4, a resistance of 0.2 and an element factor of 1,
        // this is 400 * 0.4 * 1.8 / 4 = 72.
        attDamage = attDamage * hitFactor * (1 - resistance + elementFactor) / 4;
        elementKind = in.attTy;
    }
    else if (in.attTy > 20)
    {
        const double multiplier = partMultiplier(att);
        if (divisorZero(in.df))
            return false;
        // This damage goes to the build-up of its kind and not to life. It is reduced by the
        // defence here because it is set to 0 before the common reduction below.
        attDamage = attDamage * hitFactor * (elementFactor + 1) / 4 * reduction(in.df);
        def.AddUp(100, in.attTy, multiplier * attDamage);
        attDamage = 0;
    }
    if (divisorZero(in.df))
        return false;
    result = (actDamage + attDamage) * reduction(in.df);
    // Raised to 1 when nothing is left, so the share below never divides by zero.
    double total = actDamage + attDamage;
    if (total <= 0)
        total = 1;
    // The element's part of the hit, 0.25 for 120 physical and 40 element damage. Keeping a share
    // instead of an amount lets the caller apply it to the final result after further factors.
    elementShare = in.attTy > 20 ? 0.0 : attDamage / total;
    m = 0;
    def.ProcReal("dm_item_attack", m);
    result = result * m * 10;
    if (guard == 1 || guard == 2)
        guardEnergy(def, result, guard, {0.5, 0.75, 1.5, 2});
    double anger = 0;
    def.ProcReal("DefDmg_battleprops", anger);
    // Without a positive divisor the hit ends at 0, though guard energy and build-up have already
    // been changed by then.
    if (anger <= 0)
    {
        ixprobe::getInstance()->traceLevel(kTraceLevel, "CGameStatic::Script_Account_Def_Damage angerdmg =%f",
                                           anger);
        return false;
    }
    result /= anger;
    return true;
}

// Branch B (a monster defender): the damage, already bounded by the
// defender's life.
double monsterDefends(RoleCalls& att, RoleCalls& def, HitInputs& in)
{
    // Physical kinds outside 1 to 3 ask for no hit-part value and count in full.
    int32_t p = 100;
    if (in.actTy >= 1 && in.actTy <= 3)
    {
        static constexpr const char* kPhysicalParts[3] = {"res_1", "res_2", "res_3"};
        p = def.Call(GamePlugSet::kOwn, roleplug::id::GetBeHitParstDt, kPhysicalParts[in.actTy - 1]);
    }
    const double physicalFactor = p / 100.0;

    double elementFactor = 1.0;
    int32_t elementKind = 0;
    if (in.attTy > 10 && in.attTy < 20)
        if (const Element* element = elementOf(in.attTy))
        {
            const int32_t rate = def.Call(GamePlugSet::kOwn, roleplug::id::GetBeHitParstDt, element->hitPart);
            elementFactor = rate / 100.0;
            elementKind = in.attTy;
        }

    double partDamage = 0;
    double partMul = 1.0;
    double attDamage = in.attDamage;
    if (in.attTy > 20)
    {
        double life = def.Get("Life");
        // Keeps the division below from meeting zero; such a monster gets almost no part damage.
        if (life < 1)
            life = 1000000;
        // Part damage is measured against the monster's life: 300 with a life of 5000 gives 300 *
        // 1000 / 3 / 5000 = 20. The attribute damage is then set to 0 so that it does not cost
        // life as well.
        partDamage = attDamage * 1000 / 3 / life;
        partMul = partMultiplier(att);
        attDamage = 0;
    }

    // A blunt weapon against a hard hide glances off.
    double tartness = 1.0;
    if ((in.actTy == 1 || in.actTy == 2) && !att.HasBuff(25100))
    {
        const int32_t reference = def.Get("rolessvp.Att_Ref");
        const int32_t level = att.Get("TartnessLv");
        double t = 0;
        def.ProcReal("dm_act_tartmod", t, level);
        int32_t amend = att.Get("rolescp.wpamend");
        if (att.HasBuff(8002))
            amend = 112;
        // With t at 1, a part value of 60 and an amendment of 110 the sharpness is 66; against a
        // reference of 70 the physical damage is halved. Buff 8002 puts 112 in place of the
        // weapon's own amendment.
        const int32_t sharpness = roleplug::truncWhole(t * p * amend / 100);
        if (sharpness < reference)
        {
            tartness = 0.5;
            def.AddAmbit("Tartness", -1);
        }
    }

    // For a monster df is the percentage of damage let through: 50 halves the hit, and a higher
    // value means more damage, the reverse of branch A.
    double physical = in.actDamage * physicalFactor * tartness * in.df / 100;
    double element = attDamage * elementFactor * in.df / 100;
    if (def.IsStateOr("453;454;457"))
    {
        physical *= 3;
        element *= 3;
    }
    double result = physical + element;
    if (isMonster(att.RoleType()))
        result *= 0.01;
    if (result < 1)
        result = 1;
    // Reported before the cut to the remaining life, so the number shown can be larger than the
    // damage returned: a hit of 800 on a life of 300 returns 300.
    att.SetFInfoDmg(result, elementKind, element);
    const int32_t life = def.Get("rolescp.CuLife");
    if (result > life)
        result = life;
    def.CleanBuffs("=1.2");
    def.AddUp(100, in.attTy, partDamage * partMul);
    return result;
}
} // namespace

// Must follow the attack half for the same attacker, as it works from the fields stored there.
// Returns the damage in whole points, 0 when a role is missing or the hit was ended or averted.
int32_t CGameStatic::Script_Account_Def_Damage(script::ScrivoObject* attacker, script::ScrivoObject* defender,
                                               int32_t guard)
{
    if (!attacker || !defender)
        return 0;
    RoleCalls att(attacker);
    RoleCalls def(defender);
    HitInputs in;
    in.defenderClass = def.Class();
    in.df = def.Get("rolessvp.Recovery");
    in.actTy = att.Get("rolescp.act_ty");
    in.attTy = att.Get("rolescp.att_ty");
    in.actDamage = att.Get("rolescp.act_damage");
    in.attDamage = att.Get("rolescp.att_damage");

    const int32_t defenderType = def.RoleType();
    if (isMonster(defenderType))
        return roleplug::truncWhole(monsterDefends(att, def, in));
    if (defenderType != kPlayer)
        return 1;

    double result = 1.0;
    int32_t elementKind = 0;
    double elementShare = 0;
    // The hit ends before any damage record or InyLife is written.
    if (!playerDefends(att, def, in, guard, result, elementKind, elementShare))
        return 0;

    // A lethal hit on a healthy role leaves it a sliver of life.
    if (def.HasBuff(3086))
    {
        const int32_t life = def.Get("rolescp.CuLife");
        // A life of 700 against a hit of 900 drops to 3 and the method returns 0; at 650 or less
        // there is no protection. The test uses the damage before the class factors below.
        if (life >= 651 && life <= result)
        {
            def.Give("rolescp.InyLife", 0);
            def.Give("rolescp.CuLife", 3);
            def.SetFInfoSkill(4);
            return 0;
        }
    }
    def.AddUp(100, 35, result);

    double m = 0;
    switch (in.defenderClass)
    {
    case 4:
        if (def.ProcReal("DSB_ReturnMul", m, 401800))
            result *= m;
        break;
    case 3:
        if (def.ProcReal("DSB_ReturnMul", m, 300800))
            result *= m;
        // Both factors can apply to one hit and then multiply; each successful call puts its own
        // value in m.
        if (def.ProcReal("DSB_ReturnMul", m, 302200))
            result *= m;
        break;
    case 7:
        if (def.HasBuff(27070))
            result *= 1.1;
        break;
    case 10:
        if (def.ProcReal("DSB_ReturnMul", m, 1002300))
            result *= m;
        // The energy needed equals the price paid two steps below, so the 50 points are taken off
        // only when the role can pay in full.
        if (def.HasBuff(21080) && def.Get("rolescp.CuEnergy") >= 10)
        {
            result -= 50;
            def.AddAmbit("rolescp.CuEnergy", -10);
            def.SetFInfoSkill(8);
        }
        break;
    default:
        break;
    }

    // Both roles get the same record: a result of 200 with a share of 0.25 reports 50 as element
    // damage.
    def.SetFInfoDmg(result, elementKind, result * elementShare);
    att.SetFInfoDmg(result, elementKind, result * elementShare);
    // Half of the damage, cut to a whole number, goes to InyLife: 201 gives 100.
    const int32_t red = roleplug::truncWhole(result / 2);
    def.Give("rolescp.InyLife", red);
    ixprobe::getInstance()->traceLevel(kTraceLevel, "人挨打 [红色血条:%d]\n", red);
    return roleplug::truncWhole(result);
}

// Takes the defender first, while the method it calls takes the attacker first; mind the order
// when replacing one call by the other.
double CGameStatic::AccountDefDamage(script::ScrivoObject* defender, script::ScrivoObject* attacker,
                                     int32_t guard)
{
    return double(Script_Account_Def_Damage(attacker, defender, guard));
}
