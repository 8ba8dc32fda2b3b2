// The scene and text statics over the fixture databases: distances between
// characters of the current map, display names, table texts with their
// error box, the award check, the loading-screen row and its listeners, the
// task panel and achievement rows, the chat-bubble limiter, the peace flag
// and the plane geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "gamelib/config/myconfig.h"
#include "gamestatic/gamestatic3d.h"
#include "screen.h"
#include "staticsworld.h"

namespace
{
using staticsworld::kGameDb;
using staticsworld::kUiDb;

// The translator set up here knows three keys. Other texts get no answer from it and appear
// untranslated, such as "go to home" in the table test.
class Statics : public staticsworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        screen->lml("void TranslateLanguage(t) { if (t == \"npc_smith\") return \"Smith\"; "
                    "if (t == \"award_five\") return \"Five done\"; if (t == \"cmd %1\") return \"said %1\"; }");
    }
};

TEST_F(Statics, RoleDistancesAreTheModelsDistancesAndLookUpNothingForOneRole)
{
    user(10, 0, 0, 0);
    user(11, 3, 12, 4);
    user(12, 0, 0, 0, false); // no "bodyact"
    // Users 10 and 11 are (3, 12, 4) apart: sqrt(9 + 16) = 5 without the height and sqrt(9 + 144 +
    // 16) = 13 with it. 100000 is the answer when either character is missing or, like 12, has no
    // model to measure from.
    struct Case
    {
        int a, b;
        bool full3d;
        float distance;
    } cases[] = {
        {10, 11, false, 5.0f}, {10, 11, true, 13.0f}, {11, 10, false, 5.0f},
        {99, 99, true, 0.0f}, // the same id: no lookup, even for a role nowhere
        {10, 99, false, 100000.0f}, {99, 10, false, 100000.0f}, {10, 12, true, 100000.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(CGameStatic_3d::GetRoleDistance(c.a, c.b, c.full3d), c.distance) << c.a << " " << c.b;
    // A character taken out of the map is no longer found.
    logic->DelUser(11);
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetRoleDistance(10, 11, false), 100000.0f);
}

TEST(StaticsGeometry, PositionDistancesWithAndWithoutTheHeight)
{
    // The offsets are 3, 98 and 4. Leaving out the height gives 5; with it the root is taken of 9
    // + 9604 + 16.
    const D3DXVECTOR3 a(1, 2, 3), b(4, 100, 7);
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetPosDistance(&a, &b, false), 5.0f);
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetPosDistance(&a, &b, true), std::sqrt(9.0f + 98 * 98 + 16));
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetPosDistance(&a, &a, true), 0.0f);
}

TEST(StaticsGeometry, RotatedRectanglesIncludeTheirEdgesAndTurnWithTheAngle)
{
    const D3DXVECTOR3 centre(10, 0, 20);
    // Offsets are from the centre, and each half is an integer division: 5 gives 2, 10 gives 5, 2
    // gives 1. The point (4.5, 0.5) fits within 5 by 1 and (0.5, 4.5) does not, until a turn of 90
    // degrees either way swaps the two.
    struct Case
    {
        float dx, dz;
        int width, depth, angle;
        bool inside;
    } cases[] = {
        // Width 5 is 2 to each side (integer halves).
        {-2, 0, 5, 5, 0, true},   {2, 0, 5, 5, 0, true},     {2.5f, 0, 5, 5, 0, false},
        {-2.5f, 0, 5, 5, 0, false}, {0, 2, 5, 5, 0, true},   {0, 2.01f, 5, 5, 0, false},
        // A long rectangle along x: 10 by 2.
        {4.5f, 0.5f, 10, 2, 0, true}, {0.5f, 4.5f, 10, 2, 0, false},
        // Turned by 90 degrees it lies along z.
        {0.5f, 4.5f, 10, 2, 90, true}, {4.5f, 0.5f, 10, 2, 90, false},
        {0.5f, -4.5f, 10, 2, -90, true},
        // Width 1 has half 0: only the centre line.
        {0, 0, 1, 1, 0, true}, {0.1f, 0, 1, 1, 0, false},
    };
    for (const Case& c : cases)
    {
        // The point is at height 7 and the centre at 0, so the cases also show that height plays
        // no part.
        const D3DXVECTOR3 p(centre.x + c.dx, 7, centre.z + c.dz);
        EXPECT_EQ(CGameStatic_3d::IsInRotatedRect(&p, &centre, c.width, c.depth, c.angle), c.inside)
            << c.dx << "," << c.dz << " " << c.width << "x" << c.depth << " @" << c.angle;
    }
}

TEST(StaticsGeometry, RotateYTurnsAboutTheVerticalAxisInDegrees)
{
    const D3DXVECTOR3 v(1, 5, 0);
    D3DXVECTOR3 out;
    // A positive angle turns +x towards +z, and the height of 5 passes through unchanged.
    CGameStatic_3d::RotateY(&out, &v, 90);
    EXPECT_NEAR(out.x, 0, 1e-6);
    EXPECT_FLOAT_EQ(out.y, 5);
    EXPECT_NEAR(out.z, 1, 1e-6);
    // In place.
    D3DXVECTOR3 w(0, 0, 1);
    // Source and result are the same vector here, so both old coordinates must be read before
    // either is written. Computing z from the new x of -1 would give -1 instead of 0.
    CGameStatic_3d::RotateY(&w, &w, 90);
    EXPECT_NEAR(w.x, -1, 1e-6);
    EXPECT_NEAR(w.z, 0, 1e-6);
}

TEST(StaticsGeometry, ScatteredPointsGoAlongTheAngleAndARangeBelowAThousandthAddsNothing)
{
    const D3DXVECTOR3 source(1, 2, 3);
    D3DXVECTOR3 out;
    std::srand(7);
    // A range of 0.0009 holds no whole thousandth, so there is no number to take a remainder by
    // and the offset is left out. What remains is four units along -z: 3 - 4 = -1.
    CGameStatic_3d::GetScatterPos(&source, 0, 4, 0.0009f, &out);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.y, 2);
    EXPECT_FLOAT_EQ(out.z, -1); // along (-sin 0, -cos 0)
    const float half = 3.14159265f / 2;
    // At a quarter turn the direction is (-1, 0), so two units take x from 1 to -1 and leave z at
    // 3.
    CGameStatic_3d::GetScatterPos(&source, half, 2, 0, &out);
    EXPECT_NEAR(out.x, -1, 1e-5);
    EXPECT_NEAR(out.z, 3, 1e-5);
    // A range adds offsets of [0, range) from the C generator, x first.
    std::srand(11);
    // A range of 0.5 is 500 thousandths, hence the remainder by 500 and the later division by
    // 1000.
    const int rx = std::rand() % 500, rz = std::rand() % 500;
    // Seeding again makes the function draw the same two numbers. An extra draw, or z drawn before
    // x, would change the result. The distance is 0, so only the offsets move the point.
    std::srand(11);
    CGameStatic_3d::GetScatterPos(&source, 0, 0, 0.5f, &out);
    EXPECT_FLOAT_EQ(out.x, 1 + rx / 1000.0f);
    EXPECT_FLOAT_EQ(out.z, 3 + rz / 1000.0f);
}

TEST(StaticsGeometry, TheCameraIsTheIdentityWithYawZero)
{
    D3DXMATRIX m;
    // The matrix is filled with a pattern first, so that an element left unwritten shows up in the
    // byte comparison.
    std::memset(&m, 0x55, sizeof m);
    ASSERT_EQ(CGameStatic_3d::getCameraTM(&m, 3), &m);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(&m, &identity, sizeof m), 0);
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetCameraYaw(0), 0.0f);
    EXPECT_FLOAT_EQ(CGameStatic_3d::GetCameraYaw(1), 0.0f);
    EXPECT_TRUE(CGameStatic_3d::IsPositive(1));
    EXPECT_FALSE(CGameStatic_3d::IsPositive(0));
    EXPECT_FALSE(CGameStatic_3d::IsPositive(-3));
}

TEST_F(Statics, DisplayNamesByRoleKind)
{
    struct Case
    {
        int role;
        const char* name;
    } cases[] = {
        {1, "Hero"},  // kind 100: as it stands
        {2, "Smith"}, // kind 101: a language key
        {3, ""},      // no rolescp row
        {4, ""},      // no rolesvp row
        {5, ""},
    };
    for (const Case& c : cases)
    {
        // Starting from old text shows that the output is cleared even when no name is found.
        std::string out = "stale";
        CGameStatic_3d::GetNkNameFromRoleId(c.role, out);
        EXPECT_EQ(out, c.name) << c.role;
    }
}

TEST_F(Statics, TableTextsAreLocalisedAndAMissingRowShowsItsBox)
{
    std::string text;
    int number = 0;
    // The arguments after the table name are the find index, the row id and the column of the
    // text; the 4 further on is the column of the number. "north" is the first argument and "Ann"
    // the second, and the text names them in reverse.
    CGameStatic_3d::GetStringAndIntFromMdb(kGameDb, "ScriptCommand", 0, 1, 2, "north,Ann", ',', nullptr, 4, number,
                                           text);
    EXPECT_EQ(text, "Ann meets north");
    EXPECT_EQ(number, 7);
    // A row without its text still gives its number.
    CGameStatic_3d::GetStringAndIntFromMdb(kGameDb, "ScriptCommand", 0, 2, 1, nullptr, ',', nullptr, 4, number,
                                           text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(number, 9);
    EXPECT_TRUE(boxes.empty());

    // Both outputs start with other values, to show that a missing row overwrites them with an
    // empty text and -1 instead of leaving them.
    text = "stale";
    number = 5;
    CGameStatic_3d::GetStringAndIntFromMdb(kGameDb, "ScriptCommand", 0, 404, 1, "", ',', nullptr, 3, number, text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(number, -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "错误");
    EXPECT_EQ(boxes[0].text, "CGameStatic_3d::GetStringAndIntFromMdb 从mdb game.mdb list ScriptCommand findindex 0 "
                             "id 404中找记录失败 ");
    // Without a database or table name nothing is looked up or shown.
    CGameStatic_3d::GetStringAndIntFromMdb(nullptr, "ScriptCommand", 0, 404, 1, "", ',', nullptr, 3, number, text);
    CGameStatic_3d::GetStringFromMdb(text, kGameDb, nullptr, 0, 1, 1, "", ',', nullptr);
    // Still the one box from the missing row: a null database or table name returns without an
    // alert.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(text, "");
    CGameStatic_3d::GetStringFromMdb(text, kGameDb, "ScriptCommand", 0, 1, 1, "home", ',', nullptr);
    EXPECT_EQ(text, "go to home");
}

TEST_F(Statics, TheAwardCheckAnswersOnlyTheTaskCommandOfAnExistingTask)
{
    // The word must be lower case and followed by a dot, so "TASK.5" and "task5" both give 0 and
    // no message. The text for task 5 is the language key "award_five", which the fixture
    // translates to "Five done".
    struct Case
    {
        const char* operation;
        int result;
        const char* message;
    } cases[] = {
        {"task.5", -40009, "Five done"}, {"TASK.5", 0, ""}, {"task.6", 0, ""},
        {"task5", 0, ""},                {"item.5", 0, ""}, {"", 0, ""},
    };
    for (const Case& c : cases)
    {
        std::string message;
        EXPECT_EQ(CGameStatic_3d::OpCheckAwardRes(c.operation, message), c.result) << c.operation;
        EXPECT_EQ(message, c.message) << c.operation;
    }
}

// Counts what a row's listeners are told.
class RowListener : public TBDATA::CDBEvent
{
public:
    void OnFieldDataChang(TBDATA::CDBRow*, int) override { ++told; }
    void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow*, int) override { ++told; }
    // Both callbacks add to the same count. The test only checks that it grows, so it does not
    // depend on how many calls one change causes.
    int told = 0;
};

TEST_F(Statics, TheLoadingScreenRowIsMadeOnceAndSwitchedWithItsListenersTold)
{
    // Before the first start the row does not exist: the end fails.
    EXPECT_FALSE(CGameStatic_3d::EndLoadMap());
    // The arguments land in columns 1, 2 and 4, while column 3 is the flag that the start sets and
    // the end clears.
    ASSERT_TRUE(CGameStatic_3d::StartLoadMap(12, "Harbour", 3));
    TBDATA::CDBRow loaded = staticsworld::row(kUiDb, "LoadMap", 0);
    ASSERT_TRUE(loaded.IsValid());
    EXPECT_EQ(loaded.GetInt(1), 12);
    EXPECT_STREQ(loaded.GetString(2), "Harbour");
    EXPECT_TRUE(loaded.GetBOOL(3));
    EXPECT_EQ(loaded.GetInt(4), 3);

    RowListener listener;
    loaded.AddEvent(&listener);
    // Ending only switches the flag off; the map number stays in the row until the next start
    // replaces it.
    ASSERT_TRUE(CGameStatic_3d::EndLoadMap());
    EXPECT_FALSE(loaded.GetBOOL(3));
    EXPECT_EQ(loaded.GetInt(1), 12);
    const int afterEnd = listener.told;
    EXPECT_GT(afterEnd, 0);
    // The handle taken after the first start sees the new values, so the second start reuses the
    // row. A null name is accepted.
    ASSERT_TRUE(CGameStatic_3d::StartLoadMap(13, nullptr, 0));
    EXPECT_TRUE(loaded.GetBOOL(3));
    EXPECT_EQ(loaded.GetInt(1), 13);
    EXPECT_GT(listener.told, afterEnd);
    // The listener lives on this function's stack and must be detached before it goes out of
    // scope.
    loaded.DelEvent(&listener);
}

TEST_F(Statics, TaskListsFillTheTaskPanelRows)
{
    // Task 5: id and one value; task 6: all four parts; task 7: the id only;
    // task 8 has no row. Runs of ';' count as one.
    SetTaskFaceInfo("5:11;;6:21:22:23;7;8:1:2:3;");
    struct Want
    {
        // a is the first value after the id (column 9) and c the third (column 4). Task 5 gives
        // only one value, so its third reads 0, while an entry with nothing but the id leaves the
        // flag off and both columns at -1.
        int task;
        bool filled;
        int a, c;
    } wants[] = {{5, true, 11, 0}, {6, true, 21, 23}, {7, false, -1, -1}};
    for (const Want& w : wants)
    {
        TBDATA::CDBRow r = staticsworld::row(kGameDb, "TaskUI", w.task);
        ASSERT_TRUE(r.IsValid()) << w.task;
        EXPECT_EQ(r.GetBOOL(2), w.filled) << w.task;
        EXPECT_EQ(r.GetInt(9), w.a) << w.task;
        EXPECT_EQ(r.GetInt(4), w.c) << w.task;
    }
    // Task 8 came with a full set of values, but the list only fills rows that exist and adds
    // none.
    EXPECT_FALSE(staticsworld::row(kGameDb, "TaskUI", 8).IsValid());
    // A null or empty list is ignored and does not clear the panel: task 5 keeps its 11.
    SetTaskFaceInfo(nullptr);
    SetTaskFaceInfo("");
    EXPECT_EQ(staticsworld::row(kGameDb, "TaskUI", 5).GetInt(9), 11);
}

std::vector<uint8_t> achieveMessage(int32_t owner, std::vector<std::pair<uint16_t, uint32_t>> entries)
{
    // The message is a 4-byte owner followed by 8-byte entries: a 2-byte id, two unused bytes and
    // a 4-byte word. The second entry thus has its id at byte 12 and its word at byte 16. The
    // unused bytes keep the 0xEE filler, so a reader taking four bytes for the id would get a
    // wrong number.
    std::vector<uint8_t> out(4 + 8 * entries.size(), 0xEE);
    std::memcpy(out.data(), &owner, 4);
    for (size_t k = 0; k < entries.size(); ++k)
    {
        std::memcpy(out.data() + 4 + 8 * k, &entries[k].first, 2);
        std::memcpy(out.data() + 8 + 8 * k, &entries[k].second, 4);
    }
    return out;
}

TBDATA::CDBRow achieveRow(int32_t owner, int32_t id)
{
    // The key is the owner followed by the achievement id, 4 bytes each, although the id takes
    // only 2 bytes in the message.
    uint8_t key[8];
    std::memcpy(key, &owner, 4);
    std::memcpy(key + 4, &id, 4);
    return TBDATA::CDBRow(kUiDb, "AchieveData", 0, key, 0);
}

TEST_F(Statics, AchievementMessagesWriteOneKeptRowPerOwnerAndAchievement)
{
    // Counts are compared with this starting value, because rows kept from earlier messages would
    // be included.
    const size_t keptBefore = KeptAchieveRowCount();
    // No entry: nothing written.
    const std::vector<uint8_t> bare = achieveMessage(77, {});
    EXPECT_EQ(ApplyAchieveData(bare.data(), bare.size()), 0);
    // Three bytes are too few even for the owner, so the length has to be checked before anything
    // is read.
    EXPECT_EQ(ApplyAchieveData(bare.data(), 3), 0);
    EXPECT_EQ(ApplyAchieveData(nullptr, 12), 0);
    EXPECT_EQ(KeptAchieveRowCount(), keptBefore);

    // Word 11: value 5, done. A trailing part of an entry is not read.
    std::vector<uint8_t> two = achieveMessage(77, {{40001, 11}, {3, 0xFFFFFFFEu}});
    // Two stray bytes make the message 22 long: 4 for the owner, 16 for two whole entries and 2
    // left over.
    two.push_back(1);
    two.push_back(2);
    // The result is the id of the first entry here, not of the last. 40001 does not fit a signed
    // 16-bit number, so it must be read as unsigned.
    EXPECT_EQ(ApplyAchieveData(two.data(), two.size()), 40001);
    EXPECT_EQ(KeptAchieveRowCount(), keptBefore + 2);
    TBDATA::CDBRow first = achieveRow(77, 40001);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.GetInt(1), 40001);
    EXPECT_EQ(first.GetInt(2), 77);
    EXPECT_EQ(first.GetInt(3), 5);
    EXPECT_TRUE(first.GetBOOL(4));
    TBDATA::CDBRow second = achieveRow(77, 3);
    ASSERT_TRUE(second.IsValid());
    // The lowest bit of the word is the done flag and the rest is the value. 11 is 5 * 2 + 1, so 5
    // and done; 0xFFFFFFFE shifts down to 0x7FFFFFFF with the flag clear. A signed shift would
    // give -1 instead.
    EXPECT_EQ(second.GetInt(3), 0x7FFFFFFF);
    EXPECT_FALSE(second.GetBOOL(4));

    // The same achievement again updates its row; another owner gets its own.
    const std::vector<uint8_t> again = achieveMessage(77, {{40001, 20}});
    EXPECT_EQ(ApplyAchieveData(again.data(), again.size()), 40001);
    EXPECT_EQ(KeptAchieveRowCount(), keptBefore + 2);
    // 20 is 10 * 2 + 0, so the value rises to 10 and the done flag is cleared again; the later
    // message replaces both.
    EXPECT_EQ(achieveRow(77, 40001).GetInt(3), 10);
    EXPECT_FALSE(achieveRow(77, 40001).GetBOOL(4));
    const std::vector<uint8_t> other = achieveMessage(78, {{40001, 1}});
    EXPECT_EQ(ApplyAchieveData(other.data(), other.size()), 40001);
    EXPECT_EQ(KeptAchieveRowCount(), keptBefore + 3);
    EXPECT_TRUE(achieveRow(78, 40001).GetBOOL(4));
    EXPECT_EQ(achieveRow(77, 40001).GetInt(3), 10);
}

TEST_F(Statics, ThePeaceFlagIsReadFromThePatchSettingsAboveTheRuntimeFolder)
{
    const std::string patch = staticsworld::world().root + "patch.ini";
    const std::string other = staticsworld::world().runtime + "patch.ini";
    // With this file gone the flag must read 0, even though one with peace=7 lies in the runtime
    // folder itself.
    std::filesystem::remove(patch);
    // One beside the runtime library is not the one.
    staticsworld::writeFile(other, "[Info]\npeace=7\n");
    EXPECT_EQ(ReadPeaceFlag(), 0);
    // The same key stands in another section first, so the 3 shows that only [Info] is consulted.
    // It also shows that the file missing a moment ago was not remembered as missing.
    staticsworld::writeFile(patch, "[Other]\npeace=9\n[Info]\nLoginServerIP0=127.0.0.1\npeace=3\n");
    EXPECT_EQ(ReadPeaceFlag(), 3);
    std::filesystem::remove(other);
}

TEST_F(Statics, ThePatchSettingsAreFoundWhateverTheCaseOfTheirName)
{
    // A folder of its own: the runtime reads a file once.
    const std::string root = staticsworld::world().root + "cased/";
    std::filesystem::create_directories(root + "runtime");
    staticsworld::writeFile(root + "Patch.INI", "[Info]\npeace=5\n");
    // A copy of the path, since the next call changes the one held by File; it is set back at the
    // end for the tests that follow.
    const std::string saved = File::GetLumoDllPath();
    File::SetLumoDllPathForTest((root + "runtime/").c_str());
    EXPECT_EQ(ReadPeaceFlag(), 5);
    File::SetLumoDllPathForTest(saved.c_str());
}

class ChatLimit : public testing::Test
{
protected:
    void SetUp() override
    {
        // The limiter loads its limits on first use, so it is reset here for each test to pick up
        // the 5 and 30 set below.
        CGameStatic_3d::ResetDEConfig();
        Myconfig* config = Myconfig::GetInstance();
        ASSERT_NE(config, nullptr);
        saved[0] = config->m_iViewMaxNum;
        saved[1] = config->m_iViewDistance;
        config->m_iViewMaxNum = 5;
        config->m_iViewDistance = 30;
    }
    void TearDown() override
    {
        Myconfig::GetInstance()->m_iViewMaxNum = saved[0];
        Myconfig::GetInstance()->m_iViewDistance = saved[1];
        // Reset once more after the configuration is restored, so that later users load the real
        // limits and not this test's.
        CGameStatic_3d::ResetDEConfig();
    }
    int32_t saved[2] = {};
};

TEST_F(ChatLimit, FiveBubblesThenNoneUntilTheResetWithTheDistanceLimitStillShown)
{
    // The first bubble is exactly at the distance limit of 30, which still counts as near enough.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(i == 0 ? 30 : 1)) << i;
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(1));
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(0));
    // Clears the number shown but keeps the limits, so 31 is still refused.
    CGameStatic_3d::ClearDENum();
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(31));
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(30));
    // Only the bubble at 30 was counted; the refused one at 31 took none of the allowance.
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().shown, 1);
}

TEST_F(ChatLimit, ACountLimitSetBeforeTheFirstUseKeepsItAndStillLoadsTheDistance)
{
    // Setting the count first must not pass for having loaded everything: the first use still has
    // to fetch the distance of 30, and must not replace the 2 with the configured 5.
    CGameStatic_3d::SetViewMaxNum(2);
    const CGameStatic_3d::DEConfig& de = CGameStatic_3d::GetDEConfit();
    EXPECT_EQ(de.countLimit, 2);
    EXPECT_EQ(de.distanceLimit, 30);
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(25));
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(25));
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(25));
    // Set later, the limit holds from the next bubble on; the distance stays.
    Myconfig::GetInstance()->m_iViewDistance = 1;
    CGameStatic_3d::SetViewMaxNum(3);
    // Two bubbles are already shown, so the raised limit leaves room for one more. It also passes
    // at distance 25 although the configuration now says 1, because the loaded distance is not
    // read again.
    EXPECT_TRUE(CGameStatic_3d::TryShowChatBubble(25));
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().distanceLimit, 30);
}

TEST_F(Statics, TheGameUiItemIsHeldUntilCancelledOrGone)
{
    EXPECT_EQ(CGameStatic_3d::GetGameUI(), nullptr);
    Item* ui = MakeUnder<Item>();
    CGameStatic_3d::SetGameUI(ui);
    EXPECT_EQ(CGameStatic_3d::GetGameUI(), ui);
    // Passing null is how the held item is given up; it also leaves nothing held for whatever runs
    // next.
    CGameStatic_3d::SetGameUI(nullptr);
    EXPECT_EQ(CGameStatic_3d::GetGameUI(), nullptr);
}
} // namespace
