// Static game rules: skill codes, bit fields, map ids, "table.field" names
// over k_g_server.mdb built in memory, role values by name and distances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gameservertables.h"

namespace
{
TEST(GameRulesTest, SkillCodesAndMapIds)
{
    EXPECT_EQ(CGameStatic::PackSkillCode(3, 12, 5), 301205u);
    uint16_t second = 0, third = 0, first = 0;
    CGameStatic::UnpackSkillCode(301205, second, third, first);
    EXPECT_EQ(second, 12);
    EXPECT_EQ(third, 5);
    EXPECT_EQ(first, 3);
    CGameStatic::UnpackSkillCode(4294967295u, second, third, first);
    EXPECT_EQ(first, uint16_t(42949)); // unsigned division
    EXPECT_EQ(second, 672);
    EXPECT_EQ(third, 95);

    for (auto [id, high] : std::vector<std::pair<int, bool>>{{99999, false}, {100000, true}, {700010, false},
                                                            {800010, false}, {700011, true}, {-5, false}})
        EXPECT_EQ(CGameStatic::IsHighMapId(id), high) << id;
    EXPECT_TRUE(CGameStatic::Is10727(10727));
    EXPECT_FALSE(CGameStatic::Is10727(10728));
}

TEST(GameRulesTest, BitFields)
{
    struct Get
    {
        uint64_t value;
        int low, high, field;
    } gets[] = {{0xF0, 4, 7, 15}, {0xF0, 0, 3, 0}, {0x8000000000000000ull, 63, 63, 1},
                {1, -1, 3, -1},   {1, 0, 64, -1},  {0xABCD, 8, 15, 0xAB}};
    for (const Get& g : gets)
        EXPECT_EQ(CGameStatic::GetBitField(g.value, g.low, g.high), g.field) << g.low << ".." << g.high;

    struct Set
    {
        uint64_t value;
        int low, high, field;
        uint64_t out;
    } sets[] = {
        {0xFFFF, 4, 7, 0x5, 0xFF5F},
        {0xFFFF, 4, 7, 16, 0xFFFF},   // too wide: unchanged
        {0xFFFF, 4, 7, -1, 0xFFFF},   // negative: unchanged
        {0, 60, 63, 15, 0xF000000000000000ull},
        {0x1234, -1, 3, 1, 0x1234},
    };
    for (const Set& s : sets)
    {
        uint64_t v = s.value;
        CGameStatic::SetBitField(v, s.low, s.high, s.field);
        EXPECT_EQ(v, s.out) << s.low << ".." << s.high << "=" << s.field;
    }
}

TEST(GameRulesTest, NamesOfRoleValues)
{
    gameservertables::defineTables();
    struct Case
    {
        const char* text;
        bool ok;
        const char* table;
        int column;
    } cases[] = {
        {"rolessvp.c7", true, "rolessvp", 7},
        {"rolescp..c40", true, "rolescp", 40}, // a run of dots is one separator
        {"rolessvp", false, "", -1},
        {"a.b.c", false, "", -1},
        {"rolessvp.nope", false, "rolessvp", -1},
        {"nosuchtable.c1", false, "nosuchtable", -1},
        {"rolessvp x.c1", false, "rolessvp x", -1},       // not a plain identifier: never selected
        {"rolessvp;--.c1", false, "rolessvp;--", -1},
    };
    for (const Case& c : cases)
    {
        std::string table;
        int column = -1;
        EXPECT_EQ(CGameStatic::ParseMdbStr(c.text, table, column), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(table, c.table) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
    std::string table;
    int column = 0;
    EXPECT_FALSE(CGameStatic::ParseMdbStr(nullptr, table, column));

    ShareDt dt;
    const int32_t roleId = 1001;
    dt.rolessvp.Open(CGameStatic::kServerDb, "rolessvp", 0, &roleId, 1);
    dt.rolessvp.SetInt(7, 70);
    EXPECT_EQ(GetRoleValueByName("c7", &dt), 70);
    EXPECT_EQ(GetRoleValueByName("rolessvp.c7", &dt), 70);
    EXPECT_EQ(GetRoleValueByName("rolessvp.missing", &dt), 1);
    EXPECT_EQ(GetRoleValueByName("rolessvp.c0", &dt), 1); // the key is no value
    EXPECT_EQ(GetRoleValueByName("rolescp.c7", &dt), 0);  // no row
    EXPECT_EQ(GetRoleValueByName("c7", nullptr), 0);
}

TEST(GameRulesTest, DistancesBetweenRoles)
{
    gameservertables::defineTables();
    const int32_t a = 1101, b = 1102;
    TBDATA::CDBRow ra(CGameStatic::kServerDb, "role_pos_rote", 0, &a, 1);
    TBDATA::CDBRow rb(CGameStatic::kServerDb, "role_pos_rote", 0, &b, 1);
    ra.SetFloat(1, 1.0f);
    ra.SetFloat(2, 2.0f);
    ra.SetFloat(3, 3.0f);
    rb.SetFloat(1, 4.0f);
    rb.SetFloat(2, 6.0f);
    rb.SetFloat(3, 3.0f);
    EXPECT_FLOAT_EQ(CGameStatic::GetDistance(a, b), 5.0f);
    EXPECT_FLOAT_EQ(CGameStatic::GetDistance(b, a), 5.0f);
    EXPECT_EQ(CGameStatic::GetDistance(a, 1199), -1.0f);
}
} // namespace
