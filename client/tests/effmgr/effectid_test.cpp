// The effect id: its parts, the rules by which each type keeps them, the
// description and the codes of the names.
#include <gtest/gtest.h>

#include <string>

#include "effect/effectid.h"

namespace
{
// Checks effect ids as plain integers: Make composes one under the rules of its type, Split takes
// it apart and Explain puts it into words. The parts are added with fixed weights: type 1,
// environment 32, action 512, weapon or monster type 262144. So 1050177 is 1 + 2 * 32 + 3 * 512 +
// 4 * 262144. Pack takes type, environment, action and weapon in that order, unlike Make, which
// begins with the action.
struct MakeCase
{
    const char* what;
    int action, type, filter, environment, weapon, monsterType;
    // The composed id, or -1 when the action is outside 0 to 511 or the type outside the accepted
    // range.
    int expected;
};

TEST(EffectId, EachTypeKeepsItsOwnParts)
{
    // Weapon 4 at its place in the id; a case without this term expects the weapon to be dropped.
    constexpr int w = 4 * 262144;
    const MakeCase cases[] = {
        {"type 1 keeps weapon and environment", 3, 1, 0, 2, 4, 5000, 1050177},
        {"filter 1 drops the weapon", 3, 1, 1, 2, 4, 5000, 1 + 2 * 32 + 3 * 512},
        {"filter 2 drops the environment", 3, 1, 2, 2, 4, 5000, 1 + 3 * 512 + w},
        {"filter 3 drops both", 3, 1, 3, 2, 4, 5000, 1 + 3 * 512},
        {"an unknown filter changes nothing", 3, 1, 9, 2, 4, 5000, 1050177},
        {"type 2 has no environment", 3, 2, 0, 2, 4, 5000, 2 + 3 * 512 + w},
        {"type 3 only action", 7, 3, 0, 2, 4, 5000, 3 + 7 * 512},
        {"type 4 is always 4", 9, 4, 0, 2, 4, 5000, 4},
        {"type 6 keeps the environment only", 11, 6, 0, 6, 4, 5000, 6 + 6 * 32 + 11 * 512},
        {"type 10 takes the monster type", 1, 10, 0, 2, 4, 999, 10 + 2 * 32 + 512 + 999 * 262144},
        {"type 10 ignores the filter", 1, 10, 3, 2, 4, 999, 10 + 2 * 32 + 512 + 999 * 262144},
        {"type 11 ignores the filter, no environment", 2, 11, 1, 2, 4, 5000, 11 + 2 * 512 + 5000 * 262144},
        {"type 12 only action", 5, 12, 0, 3, 4, 5000, 12 + 5 * 512},
        {"type 14 only action", 3, 14, 0, 3, 2, 5000, 14 + 3 * 512},
        {"action 512 is out of range", 512, 1, 0, 0, 0, 5000, -1},
        {"a negative action is out of range", -1, 1, 0, 0, 0, 5000, -1},
        {"type 15 is out of range", 1, 15, 0, 0, 0, 5000, -1},
        {"type 0 is out of range", 1, 0, 0, 0, 0, 5000, -1},
    };
    for (const MakeCase& c : cases)
        EXPECT_EQ(effid::Make(c.action, c.type, c.filter, c.environment, c.weapon, c.monsterType), c.expected)
            << c.what;
}

TEST(EffectId, PartsAreAddedSoALargeWeaponReachesBit31)
{
    // 8192 * 262144 is 2^31: the weapon runs into the sign bit and is read
    // back as 0 by the 13-bit split.
    const int id = effid::Make(0, 1, 0, 0, 8192, 0);
    // Compared as unsigned because the id is negative as an int: type 1 plus 2^31.
    EXPECT_EQ(uint32_t(id), 0x80000001u);
    // The weapon starts at bit 18 and has 13 bits, so 8191 is the largest that can be read back.
    EXPECT_EQ(effid::Split(uint32_t(id)).weapon, 0);
}

TEST(EffectId, SplitGivesThePartsBack)
{
    const effid::Parts p = effid::Split(1050177);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.environment, 2);
    EXPECT_EQ(p.action, 3);
    EXPECT_EQ(p.weapon, 4);
    // For type 11 the monster type takes the weapon's place, so Split returns 5000 as weapon.
    const effid::Parts m = effid::Split(uint32_t(effid::Make(2, 11, 0, 0, 0, 5000)));
    EXPECT_EQ(m.type, 11);
    EXPECT_EQ(m.action, 2);
    EXPECT_EQ(m.weapon, 5000);
}

std::string Explained(int id)
{
    std::string out;
    effid::Explain(id, out);
    return out;
}

TEST(EffectId, DescriptionsNameThePartsInGbk)
{
    // "类型为" in GBK.
    const std::string gbkType = "\xC0\xE0\xD0\xCD\xCE\xAA";
    const std::string type1 = Explained(effid::Make(3, 1, 0, 2, 4, 0));
    EXPECT_EQ(type1, "类型为1  武器为大剑   环境为雪   动作为3");
    // The comparison of literals above would hold in any character set the compiler uses; the
    // spelled-out bytes pin it to GBK.
    EXPECT_EQ(type1.compare(0, gbkType.size(), gbkType), 0);
    // "大剑   " follows "武器为" as GBK bytes.
    EXPECT_NE(type1.find("\xCE\xE4\xC6\xF7\xCE\xAA\xB4\xF3\xBD\xA3   "), std::string::npos);

    // Pack applies none of the type rules, so it can build ids that Make would not, such as type 3
    // with weapon 2. Those are needed to reach the error texts.
    const struct
    {
        int id;
        const char* text;
    } cases[] = {
        {int(effid::Pack(3, 0, 6, 2)), "类型为3  错误！ 自身因素不该有值 2   被击中部位为6"},
        {int(effid::Pack(12, 3, 5, 0)), "类型为12  环境为水   环境特效编号为5"},
        {int(effid::Pack(10, 7, 1, 999)), "类型为10  怪物类型为999   环境为7解析错误   动作为1"},
        {int(effid::Pack(2, 1, 4, 12)), "类型为2  武器为12解析错误   错误！ 环境因素不该有值 1    动作为4"},
        {int(effid::Pack(4, 0, 3, 0)), "类型为4  错误！ 变因不该有值 3    "},
        {4, "类型为4  "},
        {int(effid::Pack(1, 0, 0, 0)), "类型为1  武器为默认  环境为默认   动作为0"},
        {int(effid::Pack(14, 0, 3, 0)), "类型为14  boss的特效的编号3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Explained(c.id), c.text) << c.id;
}

TEST(EffectId, NamesGiveTheirCodes)
{
    EXPECT_EQ(effid::WeaponOfName("片刀"), 1);
    EXPECT_EQ(effid::WeaponOfName("双刀"), 2);
    EXPECT_EQ(effid::WeaponOfName("杖"), 11);
    // The description's own name of class 1 is not a setter text.
    EXPECT_EQ(effid::WeaponOfName("片手"), 0);
    EXPECT_EQ(effid::WeaponOfName(""), 0);
    EXPECT_EQ(effid::WeaponOfName(nullptr), 0);
    EXPECT_EQ(effid::EnvironmentOfName("水"), 3);
    EXPECT_EQ(effid::EnvironmentOfName("石头"), 6);
    // The whole name must match: the first character of the name for 6 is not enough. Unknown,
    // empty and null names all give 0.
    EXPECT_EQ(effid::EnvironmentOfName("石"), 0);
    EXPECT_EQ(effid::EnvironmentOfName(nullptr), 0);
}
} // namespace
