// Static game rules: skill codes, bit fields, map ids, "table.field" names
// over k_g_server.mdb built in memory, role values by name, roles'
// positions and distances, and areas.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "d3dx9math.h"
#include "gameservertables.h"

namespace
{
// The code is first * 100000 + second * 100 + third: 3, 12 and 5 give 300000 + 1200 + 5 = 301205.
// Unpacking returns the parts in the order second, third, first.
TEST(GameRulesTest, SkillCodesAndMapIds)
{
    EXPECT_EQ(CGameStatic::PackSkillCode(3, 12, 5), 301205u);
    uint16_t second = 0, third = 0, first = 0;
    CGameStatic::UnpackSkillCode(301205, second, third, first);
    EXPECT_EQ(second, 12);
    EXPECT_EQ(third, 5);
    EXPECT_EQ(first, 3);
    // The largest code splits into 42949 and a rest of 67295, which gives 672 and 95. The second
    // part can thus exceed two digits, and a signed division would give other values.
    CGameStatic::UnpackSkillCode(4294967295u, second, third, first);
    EXPECT_EQ(first, uint16_t(42949)); // unsigned division
    EXPECT_EQ(second, 672);
    EXPECT_EQ(third, 95);

    // The high ids begin at 100000, but 700010 and 800010 are exceptions, while their neighbour
    // 700011 counts as high.
    for (auto [id, high] : std::vector<std::pair<int, bool>>{{99999, false}, {100000, true}, {700010, false},
                                                            {800010, false}, {700011, true}, {-5, false}})
        EXPECT_EQ(CGameStatic::IsHighMapId(id), high) << id;
    EXPECT_TRUE(CGameStatic::Is10727(10727));
    EXPECT_FALSE(CGameStatic::Is10727(10728));
}

TEST(GameRulesTest, BitFields)
{
    // Both ends of the range belong to the field and bits count from 0: bits 8 to 15 of 0xABCD are
    // 0xAB. A range that starts below 0 or ends above 63 gives -1.
    struct Get
    {
        uint64_t value;
        int low, high, field;
    } gets[] = {{0xF0, 4, 7, 15}, {0xF0, 0, 3, 0}, {0x8000000000000000ull, 63, 63, 1},
                {1, -1, 3, -1},   {1, 0, 64, -1},  {0xABCD, 8, 15, 0xAB}};
    for (const Get& g : gets)
        EXPECT_EQ(CGameStatic::GetBitField(g.value, g.low, g.high), g.field) << g.low << ".." << g.high;

    // The old bits are cleared before the new ones go in: writing 5 into bits 4 to 7 of 0xFFFF
    // gives 0xFF5F, where merely adding bits would leave 0xFFFF. The value 16 needs five bits and
    // does not fit into four.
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
        // SetBitField changes its argument in place, so it works on a copy and the table row stays
        // as written.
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
        // For a refused text just the result is checked, not what the call left in the two
        // outputs.
        if (c.ok)
        {
            EXPECT_EQ(table, c.table) << c.text;
            EXPECT_EQ(column, c.column) << c.text;
        }
    }
    std::string table;
    int column = 0;
    EXPECT_FALSE(CGameStatic::ParseMdbStr(nullptr, table, column));

    // Only the rolessvp row is opened. The reads below can therefore tell an unknown column, which
    // gives 1, from a table whose row is not there, which gives 0.
    ShareDt dt;
    const int32_t roleId = 1001;
    dt.rolessvp.Open(CGameStatic::kServerDb, "rolessvp", 0, &roleId, 1);
    dt.rolessvp.SetInt(7, 70);
    // A bare column name is found without its table and gives the same value as the full name.
    EXPECT_EQ(GetRoleValueByName("c7", &dt), 70);
    EXPECT_EQ(GetRoleValueByName("rolessvp.c7", &dt), 70);
    EXPECT_EQ(GetRoleValueByName("rolessvp.missing", &dt), 1);
    EXPECT_EQ(GetRoleValueByName("rolessvp.c0", &dt), 1); // the key is no value
    EXPECT_EQ(GetRoleValueByName("rolescp.c7", &dt), 0);  // no row
    EXPECT_EQ(GetRoleValueByName("c7", nullptr), 0);
}

TEST(GameRulesTest, PositionsAndDistancesOfRoles)
{
    gameservertables::defineTables();
    const int32_t a = 1101, b = 1102;
    // The calls below are given role ids alone, so these views must stay open to keep the rows in
    // place.
    TBDATA::CDBRow ra(CGameStatic::kServerDb, "role_pos_rote", 0, &a, 1);
    TBDATA::CDBRow rb(CGameStatic::kServerDb, "role_pos_rote", 0, &b, 1);
    // Columns 1 to 3 take the place and 4 to 6 the rotation. The places differ by 3, 4 and 0, so
    // the distance is 5.
    const float placeA[] = {1.0f, 2.0f, 3.0f, 0.25f, 1.5f, -0.5f}, placeB[] = {4.0f, 6.0f, 3.0f, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        ra.SetFloat(i + 1, placeA[i]);
        rb.SetFloat(i + 1, placeB[i]);
    }
    D3DXVECTOR3 pos(9, 9, 9), rot(9, 9, 9);
    ASSERT_TRUE(CGameStatic::getRole_Pos_rote(a, &pos, &rot));
    EXPECT_EQ(pos, D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(rot, D3DXVECTOR3(0.25f, 1.5f, -0.5f));
    // Set to a value no row holds, so the checks below show that neither the call without a
    // rotation nor the failed one wrote to it.
    rot = D3DXVECTOR3(9, 9, 9);
    EXPECT_TRUE(CGameStatic::getRole_Pos_rote(b, &pos, nullptr)); // each only when asked for
    EXPECT_EQ(pos, D3DXVECTOR3(4.0f, 6.0f, 3.0f));
    EXPECT_TRUE(CGameStatic::getRole_Pos_rote(b, nullptr, nullptr));
    EXPECT_FALSE(CGameStatic::getRole_Pos_rote(1199, &pos, &rot));
    EXPECT_EQ(pos, D3DXVECTOR3(4.0f, 6.0f, 3.0f));
    EXPECT_EQ(rot, D3DXVECTOR3(9, 9, 9));

    EXPECT_FLOAT_EQ(CGameStatic::GetDistance(a, b), 5.0f);
    EXPECT_FLOAT_EQ(CGameStatic::GetDistance(b, a), 5.0f);
    // A real distance cannot be negative, so -1 marks a role without a position, whichever side it
    // is on.
    EXPECT_EQ(CGameStatic::GetDistance(a, 1199), -1.0f);
    EXPECT_EQ(CGameStatic::GetDistance(1199, a), -1.0f);
}

// Area 1203 is "Castle" with the origin (100, 0.5, -50); area 1204 has no row.
TEST(GameRulesTest, AreasGiveTheirMapSubAreaAndOrigin)
{
    gameservertables::defineTables();
    int map = -1, sub = -1;
    D3DXVECTOR3 origin(9, 9, 9);
    // The last digit of the area is the sub-area and the rest is the map: 1203 gives 120 and 3.
    // The origin comes from the area's row.
    ASSERT_TRUE(CGameStatic::GetAreaInfo(1203, &map, &sub, &origin));
    EXPECT_EQ(map, 120);
    EXPECT_EQ(sub, 3);
    EXPECT_EQ(origin, D3DXVECTOR3(100.0f, 0.5f, -50.0f));
    map = sub = -1;
    // Each output may be null by itself, and the others are still filled.
    EXPECT_TRUE(CGameStatic::GetAreaInfo(1203, nullptr, &sub, nullptr));
    EXPECT_EQ(sub, 3);
    EXPECT_EQ(map, -1);
    origin = D3DXVECTOR3(9, 9, 9);
    sub = -1;
    EXPECT_FALSE(CGameStatic::GetAreaInfo(1204, &map, &sub, &origin)); // nothing written
    EXPECT_EQ(map, -1);
    EXPECT_EQ(sub, -1);
    EXPECT_EQ(origin, D3DXVECTOR3(9, 9, 9));

    // The local place is the world place minus the area's origin: 101 - 100 = 1, 2.5 - 0.5 = 2 and
    // -40 + 50 = 10. An area without a row leaves the output untouched instead of taking the
    // origin as zero.
    const D3DXVECTOR3 world(101.0f, 2.5f, -40.0f);
    D3DXVECTOR3 local(9, 9, 9);
    CGameStatic::GetRelatPos(&world, 1203, &local);
    EXPECT_EQ(local, D3DXVECTOR3(1.0f, 2.0f, 10.0f));
    local = D3DXVECTOR3(9, 9, 9);
    CGameStatic::GetRelatPos(&world, 1204, &local);
    EXPECT_EQ(local, D3DXVECTOR3(9, 9, 9));
    // A null on either side makes the call return with nothing written.
    CGameStatic::GetRelatPos(nullptr, 1203, &local);
    CGameStatic::GetRelatPos(&world, 1203, nullptr);
    EXPECT_EQ(local, D3DXVECTOR3(9, 9, 9));
}
} // namespace
