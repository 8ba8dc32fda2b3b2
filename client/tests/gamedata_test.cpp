// A role's live numbers in its shared rows (k_g_server.mdb built in memory):
// row selection by name, change requests within limits, percentages, packed
// field records both ways, fields by name, lists and key/digit arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gameservertables.h"
#include "keeping_probe.h"
#include "xmem.h"

namespace
{
using gameservertables::defineTables;

void open(TBDATA::CDBRow& row, const char* table, int32_t key)
{
    row.Open(CGameStatic::kServerDb, table, 0, &key, 1);
}

// Gives each test six opened rows, the user tables under key 501 and the role tables under 601.
// The tests write to these rows, so a test that depends on a field's value sets that field first.
class GameDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        defineTables();
        open(dt.usersvp, "usersvp", 501);
        open(dt.userscp, "userscp", 501);
        open(dt.rolesvp, "rolesvp", 601);
        open(dt.rolessvp, "rolessvp", 601);
        open(dt.rolescp, "rolescp", 601);
        open(dt.role_show, "role_show", 601);
    }
    DataChg change(const char* field, const char* chg, const char* max, int32_t current)
    {
        DataChg c;
        c.Init(field, chg, max, 0);
        c.EvalMax(dt);
        c.current = current;
        return c;
    }
    // Builds the 8-byte records that PackToRows reads: kind, table letter, column in one byte, a
    // zero byte, then the value in the machine's own byte order. On a little-endian machine {'r',
    // 's', 7, 5} becomes 72 73 07 00 05 00 00 00 in hex.
    std::string pack(std::initializer_list<std::tuple<char, char, int, int32_t>> records)
    {
        std::string out;
        for (auto [kind, letter, column, value] : records)
        {
            char r[8] = {kind, letter, char(column), 0};
            std::memcpy(r + 4, &value, 4);
            out.append(r, 8);
        }
        return out;
    }

    ShareDt dt; // userssvp not opened: a row that is not loaded
};

// The first character tells user from role tables and the sixth picks the table among them, so
// roles_xx reaches role_show by its underscore. Length counts too: roless has a valid sixth letter
// but is refused, while the seven characters of userscp are enough.
TEST_F(GameDataTest, TablesSelectRowsByTheirFirstAndSixthCharacters)
{
    struct Case
    {
        const char* name;
        TBDATA::CDBRow* row;
    } cases[] = {
        {"usersvp", &dt.usersvp},   {"userssvp", &dt.userssvp},  {"userscp", &dt.userscp},
        {"rolesvp", &dt.rolesvp},   {"rolessvp", &dt.rolessvp},  {"rolescp", &dt.rolescp},
        {"role_show", &dt.rolessvp}, // its sixth character is 's'
        {"roles_xx", &dt.role_show}, {"rolesvpx", &dt.rolesvp},  {"rolesvp", &dt.rolesvp},
        {"userq", nullptr}, {"roless", nullptr}, {nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::GetDbRow(&dt, c.name), c.row) << (c.name ? c.name : "null");
    EXPECT_EQ(CGameStatic::GetDbRow(nullptr, "rolesvp"), nullptr);
    // A name too short to pick a row is traced with the name.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    // The trace list is not cleared in this fixture, so the test looks for the line anywhere in it
    // instead of expecting it last.
    EXPECT_NE(std::find(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(),
                        "CGameStatic::GetDbRow 得到表错误[roless]\n"),
              keepingprobe::g_traced.end());
}

// A return of 1 means the row was written; the negative codes leave it alone. AddData clips at the
// bound: 50 + 30 with bound 60 writes 60 and reports 10 as applied, while 70 is already past the
// bound and gives -6. AddDataAmbit also stops at zero, so 5 - 8 writes 0 and applies -5. A bound
// of 0 sets no limit.
TEST_F(GameDataTest, ChangesStayWithinTheirLimits)
{
    struct Case
    {
        const char* what;
        int32_t current, chg, max;
        int rc;
        int32_t written, applied;
    } cases[] = {
        {"AddData", 50, 30, 60, 1, 60, 10},     {"AddData", 70, 30, 60, -6, 12, 30},
        {"AddData", -5, -20, -10, 1, -10, -5},  {"AddData", -15, -20, -10, -7, 12, -20},
        {"AddData", 40, 0, 0, -4, 12, 0},       {"AddData", 60, 5, 60, -5, 12, 5},
        {"AddData", 0, 5, 0, 1, 17, 5}, // 0: read from the row (12)
        {"AddDataAmbit", 5, -8, 0, 1, 0, -5},   {"AddDataAmbit", 5, 8, 10, 1, 10, 5},
        {"AddDataAmbit", 0, -8, 0, 1, 4, -8},   {"AddDataAmbit", 5, 0, 0, -4, 12, 0},
        {"SetData", 12, 12, 0, -5, 12, 12},     {"SetData", 12, 33, 0, 1, 33, 21},
    };
    for (const Case& c : cases)
    {
        // The row goes back to 12 before each case, so a written value of 12 shows a refused
        // request. It also differs from most of the given current values, which proves that the
        // sum starts from d.current unless that is 0.
        dt.rolessvp.SetInt(7, 12);
        DataChg d;
        d.Init("c7", std::to_string(c.chg).c_str(), "", 0);
        // The bound is set directly, after Init with an empty bound text, so these cases do not
        // depend on EvalMax.
        d.max = c.max;
        d.current = c.current;
        const std::string what = std::string(c.what) + " " + std::to_string(c.current) + "/" + std::to_string(c.chg);
        // The function is picked by letters of its name. Index 7 is 'A' in AddDataAmbit and the
        // terminating zero in the two seven-letter names, so the read stays inside each string.
        const int rc = c.what[3] == 'D' && c.what[7] == 'A' ? CGameStatic::AddDataAmbit(d, dt)
                       : c.what[0] == 'A'                   ? CGameStatic::AddData(d, dt)
                                                            : CGameStatic::SetData(d, dt);
        EXPECT_EQ(rc, c.rc) << what;
        EXPECT_EQ(dt.rolessvp.GetInt(7), c.written) << what;
        EXPECT_EQ(d.applied, c.applied) << what;
    }

    // The same request again: its current value (0 now) is read from the row.
    dt.rolessvp.SetInt(7, 5);
    DataChg twice;
    twice.Init("rolessvp.c7", "-8", "", 0);
    // The first call takes the row from 5 to 0 and stops there; the second finds 0, has nothing
    // left to take and returns -5.
    EXPECT_EQ(CGameStatic::AddDataAmbit(twice, dt), 1);
    EXPECT_EQ(CGameStatic::AddDataAmbit(twice, dt), -5);

    // A row that is not loaded.
    ShareDt empty;
    DataChg d;
    d.Init("rolessvp.c7", "5", "", 0);
    // AddData answers -5 for a row that is not loaded, the same code as for a value already at its
    // bound, while the other two answer -3.
    EXPECT_EQ(CGameStatic::AddData(d, empty), -5);
    EXPECT_EQ(CGameStatic::AddDataAmbit(d, empty), -3);
    EXPECT_EQ(CGameStatic::SetData(d, empty), -3);
}

// Init splits the text at the dot into table and field and reads the leading digits of the change,
// so 12abc gives 12. The applied amount starts equal to the change, which is why a refused request
// still reports the full change.
TEST_F(GameDataTest, RequestsReadTheirFieldAndBound)
{
    DataChg d;
    d.Init("rolescp.c9", "12abc", "rolessvp.c8", 77);
    EXPECT_EQ(d.table, "rolescp");
    EXPECT_EQ(d.field, "c9");
    EXPECT_EQ(d.column, 9);
    EXPECT_EQ(d.change, 12);
    EXPECT_EQ(d.applied, 12);
    EXPECT_EQ(d.param, 77);
    dt.rolessvp.SetInt(8, 450);
    // The bound was given as a field name and is looked up now, so it sees the 450 written after
    // Init.
    EXPECT_EQ(d.EvalMax(dt), 450);
    // The short table part is not split off: the whole text stays the field and the table falls
    // back to rolessvp.
    d.Init("x.c5", "-3", "450", 0); // a table part shorter than two characters
    EXPECT_EQ(d.table, "rolessvp");
    EXPECT_EQ(d.field, "x.c5");
    EXPECT_EQ(d.EvalMax(dt), 0); // a negative change drops a positive bound
}

// A positive percentage is taken of the bound, 10% of 250 = 25, but a bound of 1 or none leaves
// the current value as the base, 10% of 300 = 30. A negative percentage uses the current value
// even when a bound is given. A change without a percent sign passes through as it is.
TEST_F(GameDataTest, PercentagesOfTheBoundOrOfTheCurrentValue)
{
    dt.rolessvp.SetInt(7, 300);
    struct Case
    {
        const char* chg;
        const char* max;
        int32_t amount;
    } cases[] = {
        {"10%", "250", 25}, {"10%", "1", 30}, {"10%", "", 30}, {"7", "250", 7},
        {"-10%", "250", -30}, {"33%", "100", 33}, {"-7%", "", -21},
    };
    for (const Case& c : cases)
    {
        DataChg d;
        d.Init("c7", c.chg, c.max, 0);
        EXPECT_EQ(CGameStatic::GetAddChg(d, dt), c.amount) << c.chg << " of " << c.max;
        // The amount also replaces the change in the request, so a later step works with the
        // number and not the percentage.
        EXPECT_EQ(d.change, c.amount);
    }
    // 64-bit arithmetic: a large bound does not overflow.
    DataChg big;
    big.Init("c7", "90%", "2000000000", 0);
    // 2000000000 x 90 needs more than 32 bits, while the result after the division by 100 fits
    // again.
    EXPECT_EQ(CGameStatic::GetAddChg(big, dt), 1800000000);
    ShareDt empty;
    DataChg none;
    none.Init("c7", "10%", "", 0);
    // With no bound and no loaded row there is no base to take a percentage of, so the amount is
    // 0.
    EXPECT_EQ(CGameStatic::GetAddChg(none, empty), 0);
}

TEST_F(GameDataTest, PackedRecordsApplyOneByOne)
{
    dt.rolessvp.SetInt(7, 1);
    // Twelve bytes are one whole record and half of another. The length is checked before anything
    // is applied, so even the good first record leaves column 7 at 1.
    std::string twelve = pack({{'r', 's', 7, 5}}) + "abcd";
    EXPECT_EQ(CGameStatic::PackToRows(twelve.data(), twelve.size(), &dt), -1);
    EXPECT_EQ(dt.rolessvp.GetInt(7), 1);
    EXPECT_EQ(CGameStatic::PackToRows("", 0, &dt), 0);
    const std::string one = pack({{'r', 's', 7, 5}});
    EXPECT_EQ(CGameStatic::PackToRows(one.data(), one.size(), nullptr), -1);

    const std::string records = pack({
        {'r', '_', 3, 9},     // role_show
        {'r', 's', 7, 5},     //
        {'r', 's', 7, 6},     // the later record wins
        {'u', 's', 2, 44},    // userssvp is not loaded: skipped
        {'u', 'c', 3, 45},    // userscp
        {'r', 'c', 200, 46},  // no such column: refused
        {'u', 'v', 16, -2},   // usersvp
        {'r', 'v', 20, 1234}, // rolesvp
    });
    // Each applied record tells its table's listeners once that the whole
    // row changed (-1), beside the notice of the field written.
    struct Ear : TBDATA::CDBEvent
    {
        // Holds the key of the row for each whole-row notice, in order of arrival; notices for
        // single fields carry another value and are passed over.
        std::vector<int> keys;
        void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int value) override
        {
            if (value == -1)
                keys.push_back(row ? row->GetInt(0) : -1);
        }
    };
    const char* const watched[] = {"rolessvp", "rolescp", "role_show", "userscp", "usersvp", "rolesvp"};
    Ear ears[6];
    std::vector<xref<TBDATA::CDBTable>> views;
    for (int i = 0; i < 6; ++i)
    {
        // These are separate views of the same tables, so a notice reaching them shows that a
        // write through dt's rows is seen by other holders of the table.
        views.emplace_back(new TBDATA::CDBTable(CGameStatic::kServerDb, watched[i], false));
        views.back()->AddEvent(&ears[i]);
    }
    // The result counts the records read, including the one skipped and the one refused, so 8 does
    // not mean that 8 fields were written.
    EXPECT_EQ(CGameStatic::PackToRows(records.data(), records.size(), &dt), 8);
    for (int i = 0; i < 6; ++i)
        views[size_t(i)]->DelEvent(&ears[i]);
    EXPECT_EQ(ears[0].keys, (std::vector<int>{601, 601})); // two records for one column: two notices
    EXPECT_TRUE(ears[1].keys.empty());                     // the refused column: none
    EXPECT_EQ(ears[2].keys, std::vector<int>{601});
    EXPECT_EQ(ears[3].keys, std::vector<int>{501});
    EXPECT_EQ(ears[4].keys, std::vector<int>{501});
    EXPECT_EQ(ears[5].keys, std::vector<int>{601});
    EXPECT_EQ(dt.role_show.GetInt(3), 9);
    EXPECT_EQ(dt.rolessvp.GetInt(7), 6);
    EXPECT_EQ(dt.userscp.GetInt(3), 45);
    EXPECT_EQ(dt.usersvp.GetInt(16), -2);
    EXPECT_EQ(dt.rolesvp.GetInt(20), 1234);
    EXPECT_FALSE(dt.userssvp.IsValid());
}

TEST_F(GameDataTest, RowsToPackWritesWhatPackToRowsReads)
{
    xmem out(__FILE__, __LINE__, "pack", 64, 64);
    EXPECT_EQ(CGameStatic::RowsToPack(out, "role_show", 5, 77), 0);
    EXPECT_EQ(CGameStatic::RowsToPack(out, "rolescp", 11, -9), 0);
    EXPECT_EQ(CGameStatic::RowsToPack(out, "userscp", 4, 123456), 0);
    EXPECT_EQ(CGameStatic::RowsToPack(out, "roles", 4, 1), -1); // five characters
    EXPECT_EQ(CGameStatic::RowsToPack(out, nullptr, 4, 1), -1);
    // Three records of 8 bytes: the two refused calls added nothing to the buffer.
    ASSERT_EQ(out.size(), 24u);
    // The length 8 is given because the record holds zero bytes, at which a plain C string would
    // end. 77 is 4D in hex, lowest byte first.
    EXPECT_EQ(std::string(out.getBuf(), 8), std::string("r_\x05\x00\x4D\x00\x00\x00", 8));
    EXPECT_EQ(CGameStatic::PackToRows(out.getBuf(), out.size(), &dt), 3);
    EXPECT_EQ(dt.role_show.GetInt(5), 77);
    EXPECT_EQ(dt.rolescp.GetInt(11), -9);
    EXPECT_EQ(dt.userscp.GetInt(4), 123456);
}

TEST_F(GameDataTest, FieldsByNameListsAndDigitArrays)
{
    TBDATA::CDBRow* row = &dt.rolescp;
    row->SetInt(7, 10);
    EXPECT_EQ(CGameStatic::GetDataByName(row, "c0"), 0); // the key is never read by name
    EXPECT_EQ(CGameStatic::GetDataByName(row, "c7"), 10);
    EXPECT_EQ(CGameStatic::AddDataByName(row, "c7", 5), 15);
    EXPECT_EQ(CGameStatic::SetDataByName(row, "c7", 3), 3);
    EXPECT_EQ(row->GetInt(7), 3);
    EXPECT_EQ(CGameStatic::GetDataByName(row, "nope"), 0);
    // A field that does not exist counts as 0, so adding 5 returns 5.
    EXPECT_EQ(CGameStatic::AddDataByName(row, "nope", 5), 5);
    EXPECT_EQ(CGameStatic::GetDataByName(nullptr, "c7"), 0);
    ShareDt empty;
    EXPECT_EQ(CGameStatic::SetDataByName(&empty.rolescp, "c7", 3), 0);

    row->SetString(40, "4;9;16");
    // Positions in the list count from 0, and a position outside it, on either side, reads as 0.
    EXPECT_EQ(CGameStatic::GetListDataByName(row, "c40", 2), 16);
    EXPECT_EQ(CGameStatic::GetListDataByName(row, "c40", 3), 0);
    EXPECT_EQ(CGameStatic::GetListDataByName(row, "c40", -1), 0);
    EXPECT_EQ(CGameStatic::GetListDataByName(row, "nope", 0), 0);

    TBDATA::CDBRow& role = dt.rolesvp;
    EXPECT_EQ(CGameStatic::GetMDiff(role, 44, 7), 0);
    // Each key takes four bytes in the binary column. Of the stored number the last decimal digit
    // is read back: 73 gives 3, 75 gives 5 and 121 gives 1. A missing key reads as 0, the same as
    // a stored digit of 0.
    EXPECT_EQ(CGameStatic::SetMDiff(role, 44, 7, 73), 1);
    int length = 0;
    ASSERT_NE(role.GetBinary(44, &length), nullptr);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(CGameStatic::GetMDiff(role, 44, 7), 3);
    EXPECT_EQ(CGameStatic::SetMDiff(role, 44, 12, 121), 1);
    EXPECT_EQ(CGameStatic::SetMDiff(role, 44, 7, 75), 1); // in place
    role.GetBinary(44, &length);
    // Two keys make eight bytes; writing key 7 again replaced its entry and added none.
    EXPECT_EQ(length, 8);
    EXPECT_EQ(CGameStatic::GetMDiff(role, 44, 7), 5);
    EXPECT_EQ(CGameStatic::GetMDiff(role, 44, 12), 1);
    EXPECT_EQ(CGameStatic::GetMDiff(role, 44, 8), 0);
    EXPECT_EQ(CGameStatic::SetMDiff(empty.rolesvp, 44, 7, 73), 0);
}
} // namespace
