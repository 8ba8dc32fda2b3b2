/*
 * Packs the parts of an effect request into an id, describes an id as text, and turns weapon and
 * ground names into codes. Make decides for each type which parts count and hands zero to Pack for
 * the others, so requests that differ only in an ignored part share one id. Explain goes the other
 * way through Split and reports a part that is set although the type should not carry it. No state
 * is kept between calls.
 */
#include "effect/effectid.h"

#include <cstring>

namespace effid
{
namespace
{
// Names as the description shows them, trailing blanks included.
const char* const kWeaponNames[kWeaponClasses] = {"默认  ",  "片手   ", "双刀   ", "太刀   ",
                                                  "大剑   ", "长枪   ", "铳枪   ", "锤子   ",
                                                  "轻弩   ", "重弩   ", "弓箭   ", "杖   "};
const char* const kEnvironmentNames[7] = {"默认   ", "火   ", "雪   ", "水   ", "沙   ", "草   ", "石头   "};

// What the setters by name accept, for codes 1 upwards.
const char* const kWeaponTexts[] = {"片刀", "双刀", "太刀", "大剑", "长枪", "铳枪",
                                    "锤子", "轻弩", "重弩", "弓箭", "杖"};
const char* const kEnvironmentTexts[] = {"火", "雪", "水", "沙", "草", "石头"};

// The code is the index plus one, because these arrays leave out the default entry that the
// display names hold at 0: the third weapon text gives 3, its place in kWeaponNames. The match is
// exact, so a display name with its trailing blanks is not accepted.
template <size_t N> int CodeOfName(const char* const (&texts)[N], const char* name)
{
    if (!name)
        return 0;
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(texts[i], name) == 0)
            return int(i) + 1;
    return 0;
}

// The text before the action of each type; null where the type has none.
const char* ActionLabel(int type)
{
    switch (type)
    {
    case kWeaponAct:
    case kWeaponActNoEnv:
    case kMonsterAct:
    case kMonsterActNoEnv:
        return "动作为";
    case kHitPart:
        return "被击中部位为";
    case kAttribute:
        return "属性为";
    case kProjectile:
        return "飞镖为";
    case kCritical:
        return "暴击为";
    case kState:
        return "状态为";
    case kBladeLight:
        return "刀光为";
    case kEnvironment:
        return "环境特效编号为";
    case kAi:
        return "ai特效的编号";
    case kBoss:
        return "boss的特效的编号";
    default:
        return nullptr;
    }
}
} // namespace

int Make(int action, int type, int filter, int environment, int weaponClass, int monsterType)
{
    // Only action and type are checked here. The environment must fit its four bits: 16 would add
    // 16*32 = 512 and give the id of the next action.
    if (action < 0 || action > 511 || type < 1 || type > 14)
        return -1;
    int weapon = weaponClass;
    if (filter == 1 || filter == 3)
        weapon = 0;
    // Types 10 and 11 take the monster type and keep their ground whatever
    // the filter.
    if ((filter == 2 || filter == 3) && type != kMonsterAct && type != kMonsterActNoEnv)
        environment = 0;
    const auto a = uint32_t(action);
    const auto t = uint32_t(type);
    const auto e = uint32_t(environment);
    uint32_t id = 0;
    switch (type)
    {
    // Action 3 on ground 2 with weapon 4 gives 1 + 64 + 1536 + 1048576 = 1050177. With filter 3
    // both ground and weapon become 0 and the id is 1537.
    case kWeaponAct:
        id = Pack(t, e, a, uint32_t(weapon));
        break;
    case kWeaponActNoEnv:
        id = Pack(t, 0, a, uint32_t(weapon));
        break;
    case kBare:
        id = Pack(4, 0, 0, 0);
        break;
    case kProjectile:
        id = Pack(t, e, a, 0);
        break;
    case kMonsterAct:
        id = Pack(t, e, a, uint32_t(monsterType));
        break;
    case kMonsterActNoEnv:
        id = Pack(t, 0, a, uint32_t(monsterType));
        break;
    default: // 3, 5, 7, 8, 9, 12, 13, 14
        id = Pack(t, 0, a, 0);
        break;
    }
    return int(id);
}

void Explain(int id, std::string& out)
{
    const Parts p = Split(uint32_t(id));
    out += "类型为";
    out += std::to_string(p.type);
    out += "  ";

    if (p.type == kWeaponAct || p.type == kWeaponActNoEnv)
    {
        out += "武器为";
        if (p.weapon < kWeaponClasses)
            out += kWeaponNames[p.weapon];
        else
            out += std::to_string(p.weapon) + "解析错误   ";
    }
    else if (p.type == kMonsterAct || p.type == kMonsterActNoEnv)
        out += "怪物类型为" + std::to_string(p.weapon) + "   ";
    else if (p.weapon != 0)
        out += "错误！ 自身因素不该有值 " + std::to_string(p.weapon) + "   ";

    if (p.type == kWeaponAct || p.type == kProjectile || p.type == kMonsterAct || p.type == kEnvironment)
    {
        out += "环境为";
        // Split yields 0-15 here but names exist for 0-6 only, so 7-15 are printed as a number
        // with an error mark.
        if (p.environment <= 6)
            out += kEnvironmentNames[p.environment];
        else
            out += std::to_string(p.environment) + "解析错误   ";
    }
    else if (p.environment != 0)
        out += "错误！ 环境因素不该有值 " + std::to_string(p.environment) + "    ";

    // Type 4 and the types outside 1-14 that five bits can still hold have no label; for them a
    // nonzero action is reported as an error.
    if (const char* label = ActionLabel(p.type))
        out += label + std::to_string(p.action);
    else if (p.action != 0)
        out += "错误！ 变因不该有值 " + std::to_string(p.action) + "    ";
}

int WeaponOfName(const char* name)
{
    return CodeOfName(kWeaponTexts, name);
}

int EnvironmentOfName(const char* name)
{
    return CodeOfName(kEnvironmentTexts, name);
}
} // namespace effid
