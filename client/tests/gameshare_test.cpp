// A role's shared rows and its share records, over k_g_server.mdb and the
// entrance tables of k_g_clinet.mdb built in memory: defaults, writers and
// readers round trip, refusals of short and unterminated records, and the
// tool functions the records use (map types, class table names, halves).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "gameservertables.h"
#include "toolset.h"
#include "xmem.h"

namespace
{
using gameservertables::defineTables;

// Returns a copy made under the lock, so a caller can search it without holding the lock.
// tracedPart relies on this and must not take the lock itself, since the mutex cannot be locked
// twice by one thread.
std::vector<std::string> traced()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced;
}
// Without this a line traced by an earlier call would satisfy tracedPart for a later one.
void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
bool tracedPart(const std::string& part)
{
    for (const std::string& line : traced())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The columns of role_show that a share carries, in the order used here to fill and check them; 13
// to 15 and 23 are left out. The values are 1000 plus the index, not the column, so a look stored
// one place off is noticed.
constexpr int kLooks[25] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29};

// The key is passed by address, and the row is created when it is not there yet.
void open(TBDATA::CDBRow& row, const char* table, int32_t key)
{
    row.Open(CGameStatic::kServerDb, table, 0, &key, 1);
}

// A role's rows opened (created) by user and role id.
void openRole(ShareDt& dt, int32_t userId, int32_t roleId)
{
    open(dt.usersvp, "usersvp", userId);
    open(dt.userssvp, "userssvp", userId);
    open(dt.userscp, "userscp", userId);
    open(dt.rolesvp, "rolesvp", roleId);
    open(dt.rolessvp, "rolessvp", roleId);
    open(dt.rolescp, "rolescp", roleId);
    open(dt.role_show, "role_show", roleId);
}

// A sender's role with a value in every shared column.
struct Sender
{
    ShareDt dt;
    // Kept beside the shared rows because ShareDt has no position row. The writers are given dt
    // alone and yet put the position into the record, so this view must keep the row in place
    // while they run.
    TBDATA::CDBRow pos;

    // A null shared text leaves column 38 of rolescp unset, for the test of the placeholder the
    // writer then sends.
    Sender(int32_t userId, int32_t roleId, int mapType, const char* shared)
    {
        openRole(dt, userId, roleId);
        dt.rolesvp.SetString(3, "Hero");
        if (shared)
            dt.rolescp.SetString(38, shared);
        dt.rolescp.SetString(41, "second");
        // Pairs of column and value, matched by index with the row pointers on the next line: the
        // first sets column 5 of rolescp to 3, the third column 3 of userscp to 44. The two lists
        // must be changed together.
        const int seven[7][2] = {{5, 3}, {2, 0}, {3, 44}, {20, 2001}, {9, 9}, {5, 60}, {2, 777}};
        TBDATA::CDBRow* rows[7] = {&dt.rolescp, &dt.rolesvp, &dt.userscp, &dt.rolesvp, &dt.rolescp, &dt.rolesvp, &dt.rolescp};
        for (int i = 0; i < 7; ++i)
            rows[i]->SetInt(seven[i][0], seven[i][1]);
        dt.rolescp.SetInt(21, mapType);
        // The two battle values are set whatever the map type, so their absence from a town record
        // is the writer's choice and not a missing value.
        dt.rolescp.SetInt(3, 4321);
        dt.rolessvp.SetInt(13, 8765);
        dt.rolesvp.SetByte(33, 0x5A);
        for (int i = 0; i < 25; ++i)
            dt.role_show.SetInt(kLooks[i], 1000 + i);
        // Columns 1 to 3 are the place and 5 is the facing. These are the four reals of the full
        // share.
        open(pos, "role_pos_rote", roleId);
        pos.SetFloat(1, 1.5f);
        pos.SetFloat(2, -2.25f);
        pos.SetFloat(3, 100.0f);
        pos.SetFloat(5, 0.5f);
    }
};

// The length is passed on because a record holds zero bytes, at which a plain C string would end.
std::string bytesOf(xmem& buffer)
{
    return std::string(buffer.getBuf(), buffer.size());
}

// The sender's rows go when this returns, before the record is read. What a test later finds in
// rows with the same ids must therefore have come from the bytes.
std::string fullShare(int32_t userId, int32_t roleId, int mapType, const char* shared = "Tag")
{
    Sender sender(userId, roleId, mapType, shared);
    xmem out(__FILE__, __LINE__, "share", 256, 256);
    EXPECT_EQ(CGameStatic::GetOtherShare(sender.dt, out), 1);
    return bytesOf(out);
}

class GameShareTest : public testing::Test
{
protected:
    void SetUp() override
    {
        defineTables();
        clearTraces();
    }
};

TEST_F(GameShareTest, MapTypesAndClassTableNames)
{
    for (auto [type, battle] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {6, 0}, {7, 0}, {-1, 1}, {200, 1}})
        EXPECT_EQ(CGameStatic::IsBattleMap(type), battle) << type;
    for (auto [area, special] : std::vector<std::pair<int, bool>>{{99999, false},
                                                                  {100000, true},
                                                                  {700010, false},
                                                                  {700011, true},
                                                                  {800010, false},
                                                                  {53, false},
                                                                  {-100000, false}})
        EXPECT_EQ(CGameStatic::IsSpecialArea(area), special) << area;

    // Three digits padded with zeros follow the "a". With variant 0 a small index is raised by 50,
    // so 3 gives a053 and 5 gives a055, while 60 stays a060; with variant 1 the index 3 stays
    // a003. A null suffix adds nothing.
    struct Case
    {
        int index, variant;
        const char* suffix;
        const char* name;
    } cases[] = {{5, 0, "user.mdb", "a055user.mdb"}, {120, 1, nullptr, "a120"}, {3, 0, "user.mdb", "a053user.mdb"},
                 {3, 1, "user.mdb", "a003user.mdb"}, {60, 0, nullptr, "a060"}, {9, 1, nullptr, "a009"}};
    for (const Case& c : cases)
    {
        std::string out = "old";
        // The name is both returned and stored in out, replacing its old text.
        EXPECT_STREQ(CGameStatic::MakeAttrFieldName(c.index, c.variant, out, c.suffix), c.name) << c.index;
        EXPECT_EQ(out, c.name);
    }
    std::string out = "old";
    // A negative index gives an empty name and leaves a trace.
    EXPECT_STREQ(CGameStatic::MakeAttrFieldName(-1, 0, out, "user.mdb"), "");
    EXPECT_TRUE(tracedPart("MakeAttrFieldName"));
}

TEST_F(GameShareTest, HalvesRoundToNearestEvenAndWidenExactly)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The values sit at the edges of the format. 65504 is the largest finite half, and 65520,
    // halfway to the next step, becomes infinity while 65519 still rounds down. The smallest half
    // is 2^-24, so 2^-25 is a tie between 0 and 1 and goes to the even 0, and 3 * 2^-25 is a tie
    // between 1 and 2 and goes to 2.
    struct Case
    {
        float value;
        uint16_t half;
    } cases[] = {
        {0.0f, 0x0000},         {-0.0f, 0x8000},        {1.0f, 0x3C00},         {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},     {65519.0f, 0x7BFF},     {65520.0f, 0x7C00},     {1e6f, 0x7C00},
        {-inf, 0xFC00},         {std::ldexp(1.0f, -24), 0x0001},                {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(1.5f, -25), 0x0001},                {std::ldexp(3.0f, -25), 0x0002}, // tie to even
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},         {1.0f + std::ldexp(3.0f, -11), 0x3C02},
        {std::ldexp(1.0f, -14), 0x0400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::FloatToHalf(c.value), c.half) << c.value;
    // Checked apart from the table because a NaN does not equal itself.
    EXPECT_TRUE(std::isnan(CGameStatic::HalfToFloat(CGameStatic::FloatToHalf(std::nanf("")))));

    // The counter is wider than the half on purpose: a 16-bit one would wrap to 0 after 0xFFFF and
    // the loop would not end.
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        const float wide = CGameStatic::HalfToFloat(uint16_t(h));
        // Many bit patterns are NaN, and conversion need not bring back the same one.
        if (std::isnan(wide))
            continue;
        ASSERT_EQ(CGameStatic::FloatToHalf(wide), h) << std::hex << h;
    }
    EXPECT_EQ(CGameStatic::HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    // A value worked out by hand: the exponent bits are 13, which means 2^-2, and the fraction is
    // 341, so the result is (1 + 341 / 1024) / 4 = 1365 / 4096.
    EXPECT_EQ(CGameStatic::HalfToFloat(0x3555), 0.333251953125f);
}

TEST_F(GameShareTest, OpeningARoleGivesItsRowsTheDefaults)
{
    ShareDt dt;
    // With no row open there is no user or role id to start from, so the call fails and traces.
    EXPECT_EQ(CGameStatic::InitRoleBaseAtt(dt), -1);
    EXPECT_TRUE(tracedPart("InitRoleBaseAtt"));

    // These two rows are enough: the call opens the remaining ones itself, taking the user id 11
    // and the role id 21 from them as keys.
    open(dt.usersvp, "usersvp", 11);
    open(dt.rolesvp, "rolesvp", 21);
    dt.usersvp.SetInt(16, 4);
    // A value that is already set survives: the table below expects 5 here, not a default.
    dt.rolesvp.SetInt(30, 5);
    ASSERT_EQ(CGameStatic::InitRoleBaseAtt(dt), 1);
    for (int slot = 0; slot < ShareDt::kSlots; ++slot)
        EXPECT_TRUE(dt.Slot(slot).IsReady()) << slot;
    EXPECT_EQ(dt.userssvp.GetInt(0), 11);
    EXPECT_EQ(dt.rolescp.GetInt(0), 21);
    EXPECT_EQ(dt.role_show.GetInt(0), 21);
    // The old state is not kept as it is but passed through SetDtInitSta, and the test takes its
    // expected value from the same function.
    EXPECT_EQ(dt.usersvp.GetInt(16), Toolset::SetDtInitSta(4, 0));

    // The values a role starts with when its rows held nothing. SetShareDt applies them too, so a
    // changed default also affects what the receiver of a share sees.
    struct Case
    {
        TBDATA::CDBRow* row;
        int column, value;
    } cases[] = {
        {&dt.rolescp, 1, 100},   {&dt.rolescp, 2, 1000},  {&dt.rolescp, 16, 2},    {&dt.rolescp, 17, 200},
        {&dt.rolescp, 18, 2},    {&dt.rolescp, 30, 1},    {&dt.rolescp, 31, 1},    {&dt.rolescp, 35, -1},
        {&dt.rolescp, 36, -1},   {&dt.rolescp, 37, -1},   {&dt.rolessvp, 1, 1},    {&dt.rolessvp, 2, 100},
        {&dt.rolessvp, 6, 1000}, {&dt.rolessvp, 8, 20},   {&dt.rolessvp, 11, 100}, {&dt.rolessvp, 13, 1},
        {&dt.rolessvp, 32, 1},   {&dt.rolessvp, 40, 2},   {&dt.rolessvp, 42, 350}, {&dt.rolesvp, 20, 1002},
        {&dt.rolesvp, 29, 1},    {&dt.rolesvp, 30, 5},    {&dt.rolesvp, 31, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.row->GetInt(c.column), c.value) << c.column;
    EXPECT_FALSE(dt.rolescp.GetBOOL(14));
}

TEST_F(GameShareTest, AFullShareRoundTripsAndCarriesBattleValuesOnlyOnBattleMaps)
{
    const std::string town = fullShare(101, 201, 2);
    const std::string battle = fullShare(101, 201, 3);
    // A battle map adds two 4-byte values, 4321 and 8765 in this test.
    EXPECT_EQ(battle.size(), town.size() + 8);
    // user id, "Hero", "Tag", role id, 7 values, flags, 4 reals, 25 looks.
    EXPECT_EQ(town.size(), 4u + 5 + 4 + 4 + 28 + 1 + 16 + 100);

    // The reader is told the map type and must be given the one the record was written with, as it
    // decides whether the eight battle bytes are expected.
    for (uint8_t mapType : {uint8_t(2), uint8_t(3)})
    {
        const std::string& record = mapType == 3 ? battle : town;
        ShareDt dt;
        TBDATA::CDBRow pos;
        ASSERT_EQ(CGameStatic::SetShareDt(record.data(), record.size(), dt, pos, mapType), 1);
        EXPECT_EQ(dt.usersvp.GetInt(0), 101);
        // The role id is sent once but stored in the rows of both usersvp and userscp.
        EXPECT_EQ(dt.usersvp.GetInt(1), 201);
        EXPECT_EQ(dt.userscp.GetInt(1), 201);
        EXPECT_STREQ(dt.rolesvp.GetString(3), "Hero");
        EXPECT_STREQ(dt.rolescp.GetString(38), "Tag");
        EXPECT_EQ(dt.rolescp.GetInt(5), 3);
        EXPECT_EQ(dt.rolesvp.GetInt(2), 0);
        // Not sent as text: it is the name MakeAttrFieldName gives for index 3 and variant 0, the
        // values just checked in column 5 of rolescp and column 2 of rolesvp.
        EXPECT_STREQ(dt.rolescp.GetString(6), "a053user.mdb");
        EXPECT_EQ(dt.rolescp.GetInt(21), mapType);
        EXPECT_EQ(dt.userscp.GetInt(3), 44);
        EXPECT_EQ(dt.rolesvp.GetInt(20), 2001);
        EXPECT_EQ(dt.rolescp.GetInt(9), 9);
        EXPECT_EQ(dt.rolesvp.GetInt(5), 60);
        EXPECT_EQ(dt.rolescp.GetInt(2), 777);
        // The one value sent, 777, fills column 2 of rolescp and this column too. Both have the
        // default 1000, so the defaults must go in before the values of the record.
        EXPECT_EQ(dt.rolessvp.GetInt(6), 777);
        EXPECT_EQ(dt.rolesvp.GetByte(33), 0x5A);
        EXPECT_EQ(dt.rolescp.GetInt(3), mapType == 3 ? 4321 : 0);
        EXPECT_EQ(dt.rolessvp.GetInt(13), mapType == 3 ? 8765 : 1); // 1: the default
        EXPECT_EQ(pos.GetFloat(1), 1.5f);
        EXPECT_EQ(pos.GetFloat(2), -2.25f);
        EXPECT_EQ(pos.GetFloat(3), 100.0f);
        EXPECT_EQ(pos.GetFloat(5), 0.5f);
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(dt.role_show.GetInt(kLooks[i]), 1000 + i) << kLooks[i];
    }
}

TEST_F(GameShareTest, TheSharedTextNIsNeverStored)
{
    const std::string record = fullShare(102, 202, 2, nullptr);
    // The length is given because the text holds zeros: five bytes for "Hero" with its zero and
    // two for "N" with its own. The writer sends "N" when the role has no shared text.
    EXPECT_NE(record.find(std::string("Hero\0N\0", 7)), std::string::npos);
    ShareDt dt;
    // Opened beforehand with a text of its own, so that keeping the old text can be told from
    // storing nothing in an empty column.
    open(dt.rolescp, "rolescp", 202);
    dt.rolescp.SetString(38, "mine");
    TBDATA::CDBRow pos;
    ASSERT_EQ(CGameStatic::SetShareDt(record.data(), record.size(), dt, pos, 2), 1);
    EXPECT_STREQ(dt.rolescp.GetString(38), "mine");
}

TEST_F(GameShareTest, VillageShareAndItsExtensionRoundTrip)
{
    // Declared outside the block so the bytes outlive the sender, whose rows go at its closing
    // brace.
    std::string village, extension;
    {
        Sender sender(103, 203, 2, "Tag");
        sender.pos.SetFloat(1, 1234.567f);
        sender.pos.SetFloat(5, 2.0f);
        xmem out(__FILE__, __LINE__, "vlg", 64, 64);
        ASSERT_EQ(CGameStatic::GetVlgShare(sender.dt, out), 1);
        village = bytesOf(out);
        xmem ext(__FILE__, __LINE__, "ext", 256, 256);
        ASSERT_EQ(CGameStatic::GetVlgShareExt(sender.dt, ext), 1);
        extension = bytesOf(ext);
    }
    ASSERT_EQ(village.size(), 14u);

    ShareDt dt;
    TBDATA::CDBRow pos;
    ASSERT_TRUE(CGameStatic::SetShareVlg(village.data(), village.size(), dt, pos));
    EXPECT_EQ(dt.usersvp.GetInt(1), 203);
    EXPECT_EQ(dt.rolescp.GetInt(21), 2);
    EXPECT_TRUE(dt.role_show.IsReady());
    EXPECT_NEAR(pos.GetFloat(1), 1234.567f, 0.5f); // half precision: steps of 1 above 1024
    // Compared exactly, since -2.25 and 100 fit into a half without rounding, unlike the first
    // coordinate.
    EXPECT_EQ(pos.GetFloat(2), -2.25f);
    EXPECT_EQ(pos.GetFloat(3), 100.0f);

    // The extension follows in the same message: the reader says where it ends.
    std::string message = extension + "next";
    // The result is the number of bytes used, not the length of the message, so a caller can go on
    // reading at "next". The rows are the ones the village share has just opened for role 203.
    ASSERT_EQ(CGameStatic::SetVlgShareExt(message.data(), message.size(), dt, pos), int(extension.size()));
    EXPECT_STREQ(dt.rolesvp.GetString(3), "Hero");
    EXPECT_STREQ(dt.rolescp.GetString(38), "Tag");
    EXPECT_STREQ(dt.rolescp.GetString(41), "second");
    EXPECT_STREQ(dt.rolescp.GetString(6), "a053user.mdb");
    EXPECT_EQ(dt.rolescp.GetInt(21), 2); // untouched
    EXPECT_EQ(dt.rolesvp.GetInt(20), 2001);
    // The facing comes with the extension, while the three coordinates came with the village
    // share.
    EXPECT_EQ(pos.GetFloat(5), 2.0f);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(dt.role_show.GetInt(kLooks[i]), 1000 + i) << kLooks[i];
}

TEST_F(GameShareTest, WritersRefuseARecordThatIsNotReady)
{
    ShareDt dt;
    xmem out(__FILE__, __LINE__, "none", 16, 16);
    EXPECT_EQ(CGameStatic::GetOtherShare(dt, out), 0);
    EXPECT_EQ(CGameStatic::GetVlgShare(dt, out), 0);
    EXPECT_EQ(CGameStatic::GetVlgShareExt(dt, out), 0);
    // The three writers get the same buffer, so a record begun by one of them before its refusal
    // would show here.
    EXPECT_EQ(out.size(), 0u);
    EXPECT_TRUE(tracedPart("CGameStatic GetOtherShare read table err:"));
    EXPECT_TRUE(tracedPart("CGameStatic GetVlgShareExt read table err:"));
}

// Every shorter piece of a well-formed record, and the record with its
// texts' zeros taken out, is refused and leaves the receiver's rows as
// they were.
TEST_F(GameShareTest, ShortAndUnterminatedRecordsAreRefusedWithNoRowChanged)
{
    // Written for a battle map, so the record is the longest form and the cut lengths also fall
    // inside the battle values.
    const std::string full = fullShare(104, 204, 3);
    std::string village, extension;
    {
        Sender sender(104, 204, 3, "Tag");
        xmem a(__FILE__, __LINE__, "vlg", 64, 64), b(__FILE__, __LINE__, "ext", 256, 256);
        CGameStatic::GetVlgShare(sender.dt, a);
        CGameStatic::GetVlgShareExt(sender.dt, b);
        village = bytesOf(a);
        extension = bytesOf(b);
    }
    ShareDt dt;
    // The receiver's ids differ from the sender's 104 and 204, so a reader that opened the sent
    // ids before it had checked the whole record would be noticed by the key checks.
    openRole(dt, 900, 901);
    TBDATA::CDBRow pos;
    open(pos, "role_pos_rote", 901);
    dt.rolesvp.SetString(3, "Keep");
    dt.rolescp.SetInt(5, 17);
    pos.SetFloat(5, 0.25f);
    // Run after each group of refused records. A reader must check the whole record before it
    // touches a row, because a role that is half updated could not be put back.
    auto unchanged = [&](const std::string& what)
    {
        EXPECT_EQ(dt.usersvp.GetInt(0), 900) << what;
        EXPECT_EQ(dt.rolesvp.GetInt(0), 901) << what;
        EXPECT_STREQ(dt.rolesvp.GetString(3), "Keep") << what;
        EXPECT_EQ(dt.rolescp.GetInt(5), 17) << what;
        // InitRoleBaseAtt would have put 100 here.
        EXPECT_EQ(dt.rolescp.GetInt(1), 0) << what; // no defaults applied
        EXPECT_EQ(pos.GetFloat(5), 0.25f) << what;
        EXPECT_EQ(pos.GetInt(0), 901) << what;
    };

    // The battle values are part of the record only on a battle map.
    for (size_t n = 0; n < full.size(); ++n)
    {
        // Cleared in each round, otherwise the trace of the previous length would pass for this
        // one.
        clearTraces();
        EXPECT_EQ(CGameStatic::SetShareDt(full.data(), n, dt, pos, 3), 0) << n;
        EXPECT_TRUE(tracedPart("SetShareDt")) << n;
    }
    unchanged("full");
    for (size_t n = 0; n < village.size(); ++n)
        EXPECT_FALSE(CGameStatic::SetShareVlg(village.data(), n, dt, pos)) << n;
    unchanged("village");
    for (size_t n = 0; n < extension.size(); ++n)
        EXPECT_EQ(CGameStatic::SetVlgShareExt(extension.data(), n, dt, pos), 0) << n;
    unchanged("extension");

    // Texts without their zero inside the record.
    std::string unterminated = full;
    // This also changes the zero bytes inside the numbers, so no zero is left anywhere for the
    // search for a text's end to stop at.
    for (char& c : unterminated)
        if (c == '\0')
            c = 'x';
    EXPECT_EQ(CGameStatic::SetShareDt(unterminated.data(), unterminated.size(), dt, pos, 3), 0);
    // The length stays the same and just the last byte changes, which takes the closing zero from
    // the last text. The reader must stop at the end of the record and not look beyond it for a
    // zero.
    std::string noSecondZero = extension.substr(0, extension.size() - 1) + "x";
    EXPECT_EQ(CGameStatic::SetVlgShareExt(noSecondZero.data(), noSecondZero.size(), dt, pos), 0);
    // A null pointer is refused even when the length given with it looks sufficient.
    EXPECT_EQ(CGameStatic::SetShareDt(nullptr, 100, dt, pos, 3), 0);
    EXPECT_FALSE(CGameStatic::SetShareVlg(nullptr, 14, dt, pos));
    EXPECT_EQ(CGameStatic::SetVlgShareExt(nullptr, 0, dt, pos), 0); // no bytes at all: no text to find
    unchanged("unterminated");
}

TEST_F(GameShareTest, PlacingARoleAtAnEntrance)
{
    TBDATA::CDBRow pos; // keeps the row while the test reads it
    open(pos, "role_pos_rote", 301);
    // The entrance key is map * 10 + index, so 12 and 5 give 125. The first case adds the origin
    // of area 7 to the entrance's own place: 1 + 10, 2 + 20 and 3 + 30. The table holds the facing
    // in degrees, and it is stored in radians.
    struct Case
    {
        int mapId, index;
        float x, y, z, facing;
    } cases[] = {
        {10000, 3, 11.0f, 22.0f, 33.0f, 90.0f * 3.1415927f / 180.0f}, // key 100000 whatever the index, area 7 added
        {12, 5, 4.0f, 5.0f, 6.0f, 3.1415927f},                       // key 125, area 0 has no row
        {12, 6, 0.0f, 0.0f, 0.0f, 0.0f},                             // no entrance
    };
    for (const Case& c : cases)
    {
        // A value none of the cases expects, so the zeros of the last case must have been written
        // by the call and not left from before.
        pos.SetFloat(1, -9.0f);
        // The result is 0 even without an entrance: the role is then placed at zero, which is not
        // a failure.
        ASSERT_EQ(CGameStatic::SetSvPosRote(c.mapId, c.index, 301), 0);
        EXPECT_FLOAT_EQ(pos.GetFloat(1), c.x) << c.mapId << "/" << c.index;
        EXPECT_FLOAT_EQ(pos.GetFloat(2), c.y);
        EXPECT_FLOAT_EQ(pos.GetFloat(3), c.z);
        EXPECT_FLOAT_EQ(pos.GetFloat(5), c.facing);
    }
    // A negative index or role id is refused with -1.
    EXPECT_EQ(CGameStatic::SetSvPosRote(12, -1, 301), -1);
    EXPECT_EQ(CGameStatic::SetSvPosRote(12, 1, -1), -1);
}
} // namespace
