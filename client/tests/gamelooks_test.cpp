// A role's look from its base-info code (BaseRoleInfo built in memory), the
// user's role summary list, and the copies between the server role rows and
// an account database's role rows, texts and byte arrays included.
#include <gtest/gtest.h>

#include <string>

#include "gameservertables.h"
#include "keeping_probe.h"

namespace
{
using gameservertables::columns;
using gameservertables::kBytes;
using gameservertables::kByte;
using gameservertables::kText;
using tbdatafixture::TableBuilder;

// Builds the tables these tests read, once per process since the document store is shared: look
// rows in BaseRoleInfo and an empty account role table. A look code picks row ids, the rows give
// model parts, and the parts end in role_show, whose columns the summary list prints. The round
// trip copies a rolesvp row into an account row and back under another role id. The fixture calls
// this before it opens any row.
void defineLookTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        gameservertables::defineTables();
        // Column 3 tells the kind of look, 8 for a face, 1 for hair and 3 for an outfit. It agrees
        // with the tens digit of the id except in row 281, which is there to be refused.
        TableBuilder looks(columns(12));
        looks.row().set(0, int32_t(181)).set(3, int32_t(8)).set(6, int32_t(5551));  // face 1
        looks.row().set(0, int32_t(211)).set(3, int32_t(1)).set(5, int32_t(7779));  // hair 2
        looks.row().set(0, int32_t(281)).set(3, int32_t(3)).set(6, int32_t(1));     // "face 2": an outfit row
        looks.row().set(0, int32_t(431)).set(3, int32_t(3)).set(6, int32_t(601)).set(7, int32_t(602))
            .set(8, int32_t(603)).set(9, int32_t(604)).set(10, int32_t(605)).set(11, int32_t(606));
        TableBuilder roles(columns(40, {{2, kText},   {3, kText},   {7, kText},   {13, kBytes}, {14, kBytes},
                                        {15, kBytes}, {17, kBytes}, {27, kBytes}, {28, kBytes}, {31, kBytes},
                                        {32, kBytes}, {33, kBytes}, {36, kBytes}, {38, kByte}}));
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string("game.mdb"), std::string("BaseRoleInfo")), looks);
        store->tables.emplace(std::make_pair(std::string("account.mdb"), std::string("roles")), roles);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("game.mdb");
        tbdatafixture::defineDatabase("account.mdb");
        set->SetRowKey("game.mdb", "BaseRoleInfo", 0, DBUSETYPE_BUF);
        set->SetRowKey("account.mdb", "roles", 0, DBUSETYPE_NORMAL);
    });
}

void open(TBDATA::CDBRow& row, const char* db, const char* table, int32_t key)
{
    row.Open(db, table, 0, &key, 1);
}

class GameLooksTest : public testing::Test
{
protected:
    void SetUp() override
    {
        defineLookTables();
        open(dt.usersvp, CGameStatic::kServerDb, "usersvp", 901);
        open(dt.rolesvp, CGameStatic::kServerDb, "rolesvp", 911);
        open(dt.rolescp, CGameStatic::kServerDb, "rolescp", 911);
        open(dt.role_show, CGameStatic::kServerDb, "role_show", 911);
    }
    ShareDt dt;
};

TEST_F(GameLooksTest, ACodeGivesTheModelPartsOfItsLook)
{
    // The code reads in pairs from the right: 1020304 is face 1, hair 02, hair colour 03 and
    // outfit 04. Each number becomes the hundreds of an id with the kind as its tens: 181, 211,
    // 321 and 431.
    ASSERT_EQ(CGameStatic::ResetBaseInfo(1020304, 1, dt.role_show), 0);
    EXPECT_TRUE(keepingprobe::traced("ResetBaseInfo [脸型ID:181]"));
    EXPECT_TRUE(keepingprobe::traced("ResetBaseInfo [头发ID:211]"));
    EXPECT_TRUE(keepingprobe::traced("ResetBaseInfo [发色ID:321]"));
    EXPECT_TRUE(keepingprobe::traced("ResetBaseInfo [着装ID:431]"));
    EXPECT_EQ(dt.role_show.GetInt(29), 321);
    // Row 211 holds 7779; its last digit gives way to colour 3, hence 7773.
    EXPECT_EQ(dt.role_show.GetInt(1), 7773); // the hair part's units digit is the colour
    EXPECT_EQ(dt.role_show.GetInt(16), 7773);
    EXPECT_EQ(dt.role_show.GetInt(2), 5551);
    EXPECT_EQ(dt.role_show.GetInt(17), 5551);
    // Columns 1 to 7 and 16 to 22 are two sets of the same parts, and both are filled. The
    // outfit's sixth part, 606, shows only through slot 8 below.
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(dt.role_show.GetInt(3 + i), 601 + i);
        EXPECT_EQ(dt.role_show.GetInt(18 + i), 601 + i);
    }

    struct Case
    {
        int slot, part;
    } slots[] = {{1, 7773}, {2, 5551}, {3, 601}, {8, 606}, {9, -1}, {0, -1}};
    for (const Case& c : slots)
        EXPECT_EQ(CGameStatic::GetBInfoParts(1020304, 1, c.slot), c.part) << c.slot;
    // A missing row gives -2, apart from the -1 of a slot outside 1 to 8.
    EXPECT_EQ(CGameStatic::GetBInfoParts(1030304, 1, 1), -2); // no hair row 311
}

TEST_F(GameLooksTest, AMissingOrWrongLookRowChangesNothing)
{
    // Marks that must survive. For 1030304 the face row 181 exists, so the 6 left in column 2
    // proves that the face is not written before the hair is found.
    dt.role_show.SetInt(29, 5);
    dt.role_show.SetInt(2, 6);
    for (int code : {1030304 /* hair 311 missing */, 2020304 /* 281 is no face */, 1020305 /* outfit 531 */, 0})
    {
        EXPECT_EQ(CGameStatic::ResetBaseInfo(code, 1, dt.role_show), -1) << code;
        EXPECT_EQ(dt.role_show.GetInt(29), 5) << code;
        EXPECT_EQ(dt.role_show.GetInt(2), 6) << code;
    }
    ShareDt empty;
    EXPECT_EQ(CGameStatic::ResetBaseInfo(1020304, 1, empty.role_show), -1);
}

TEST_F(GameLooksTest, TheRolesSummaryMovesToTheEnd)
{
    dt.usersvp.SetInt(1, 911);
    dt.rolesvp.SetInt(5, 12);  // level
    dt.rolescp.SetInt(5, 3);   // class; variant 0 adds 50
    dt.rolesvp.SetInt(24, 77);
    for (int c = 1; c <= 29; ++c)
        dt.role_show.SetInt(c, c * 10);
    const std::string list = "911:Old:1:2:;5:Other:3:;";
    // The old name stays, the old 1 and 2 give way to level 12 and class 53, and the look columns
    // follow, each holding ten times its number.
    std::string expected = "5:Other:3:;911:Old:12:53:77:";
    for (int c = 1; c <= 15; ++c)
        expected += std::to_string(c * 10) + ":";
    for (int c = 24; c <= 29; ++c)
        expected += std::to_string(c * 10) + ":";
    expected += "1:;";
    EXPECT_EQ(CGameStatic::UpdateRoleSummary(&dt, list.c_str()), expected);

    // The tens digit of the appearance flags picks the second look columns.
    dt.rolesvp.SetByte(33, 10);
    dt.rolesvp.SetInt(2, 1);
    std::string second = "911:Old:12:3:77:";
    // Columns 16 to 22 take the place of 1 to 7; the rest is common to both looks. With column 2
    // at 1 the class stays 3.
    for (int c : {16, 17, 18, 19, 20, 21, 22, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29})
        second += std::to_string(c * 10) + ":";
    second += "2:;";
    EXPECT_EQ(CGameStatic::UpdateRoleSummary(&dt, "911:Old:;"), second);

    // A list without role 911 comes back as it was; no entry is added.
    EXPECT_EQ(CGameStatic::UpdateRoleSummary(&dt, "5:Other:3:;6:More:;"), "5:Other:3:;6:More:;");
    EXPECT_EQ(CGameStatic::UpdateRoleSummary(nullptr, "911:a:;"), "");
    EXPECT_EQ(CGameStatic::UpdateRoleSummary(&dt, nullptr), "");
}

TEST_F(GameLooksTest, ARoleRoundTripsThroughTheAccountDatabase)
{
    TBDATA::CDBRow& r = dt.rolesvp;
    r.SetString(3, "Hero");
    r.SetString(11, "motto");
    r.SetByte(33, 21);
    const int ints[] = {4, 5, 12, 13, 14, 20, 22, 23, 27, 28, 29, 30, 31, 36, 38, 42, 43, 45, 46};
    for (int c : ints)
        r.SetInt(c, 1000 + c);
    const int bytes[] = {17, 18, 19, 21, 35, 39, 40, 41, 44};
    for (int c : bytes)
    {
        // The zero byte inside, as in the seven bytes of "bin17", 0 and 1, would cut the array
        // short if a copy went by text length. The explicit 2 keeps that zero in the string built
        // here.
        const std::string b = "bin" + std::to_string(c) + std::string("\0\x01", 2);
        r.SetBinary(c, b.data(), int32_t(b.size()));
    }

    TBDATA::CDBRow sql;
    open(sql, "account.mdb", "roles", 911);
    ASSERT_TRUE(sql.IsValid());
    ASSERT_EQ(CGameStatic::CopyRoleToSql(dt, sql), 1);
    EXPECT_STREQ(sql.GetString(2), "Hero");
    EXPECT_EQ(sql.GetInt(9), 1005);
    sql.SetString(7, "1");  // the variant flag's digit
    sql.SetInt(11, 55);

    ShareDt back;
    // A different role id, so the values can't come from the row of 911 that was filled above.
    open(back.rolesvp, CGameStatic::kServerDb, "rolesvp", 912);
    ASSERT_TRUE(CGameStatic::CopyRoleSqlToDt(sql, &back));
    TBDATA::CDBRow& b = back.rolesvp;
    EXPECT_STREQ(b.GetString(3), "Hero");
    EXPECT_STREQ(b.GetString(11), "motto");
    EXPECT_EQ(b.GetByte(33), 21);
    for (int c : ints)
        EXPECT_EQ(b.GetInt(c), 1000 + c) << c;
    for (int c : bytes)
    {
        int length = 0;
        const char* got = b.GetBinary(c, &length);
        ASSERT_NE(got, nullptr) << c;
        EXPECT_EQ(std::string(got, size_t(length)), "bin" + std::to_string(c) + std::string("\0\x01", 2)) << c;
    }
    EXPECT_EQ(b.GetInt(2), 1);
    EXPECT_EQ(b.GetInt(16), 55);
    // Column 11 is moved, not copied: 55 goes to column 16 of the server row and the account row
    // drops to 0, so copying again does not hand it over twice.
    EXPECT_EQ(sql.GetInt(11), 0);

    // Refusals.
    TBDATA::CDBRow none;
    EXPECT_EQ(CGameStatic::CopyRoleToSql(dt, none), 0);
    EXPECT_FALSE(CGameStatic::CopyRoleSqlToDt(sql, nullptr));
    sql.SetString(2, "");
    EXPECT_TRUE(CGameStatic::CopyRoleSqlToDt(sql, &back)); // an empty name is still a name
}
} // namespace
