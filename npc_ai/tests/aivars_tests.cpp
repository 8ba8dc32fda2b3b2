// The NPC's named data: the game data's stored and row values, the brain's
// AI data and the built-in AI variables, against the role rows of a
// generated "k_g_server.mdb" and the run row of "AIPack.mdb".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "actioninterface.h"
#include "aiproxy/aiproxy.h"
#include "aivars/aidata2.h"
#include "aivars/aiv4var.h"
#include "aivars/gamedata.h"
#include "aiworld/aiworldinfo.h"
#include "fsminterface.h"
#include "npcdb.h"
#include "npcscript.h"
#include "testpose.h"

namespace
{
// A failed ASSERT returns from this helper only; the calling test carries on with its next line.
void UseServerRows()
{
    ASSERT_TRUE(npcdb::UseServerRows());
}

// A key without a row still yields a row object. The test with role 4242 depends on that to reach
// the fallbacks of GameData.
xref<TBDATA::CDBRow> Row(const char* table, int32_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow("k_g_server.mdb", table, 0, &key, 0));
}

// The game data of an NPC whose role rows are those of role.
void OpenRows(GameData& data, int32_t role)
{
    // The uid and both rows take the same role, so "uid" answers 500 beside the row values of role
    // 500.
    data.SetUid(role);
    data.SetGameDB(Row("rolescp", role), Row("rolessvp", role));
}

// An empty reference becomes -99999, which no case expects, so a name without an answer shows up
// as a failed comparison instead of a null dereference.
long Int(const script::VREF& v)
{
    return v ? v->to_long() : -99999;
}

// "life" and "fulllife" are second names for "hp" and "fullhp". "isdead" is 1 although hp is 88,
// because without a role row the NPC counts as dead whatever its stored hp.
TEST(GameData, AFreshObjectAnswersItsStoredValuesAndTheFallbacks)
{
    GameData data;
    struct Case
    {
        const char* name;
        long value;
    } cases[] = {
        {"hp", 88},      {"life", 88},  {"fullhp", 100}, {"fulllife", 100}, {"tili", 100},
        {"team", 0},     {"type", 2},   {"uid", 0},      {"zhiye", 0},      {"area", 0},
        {"roletype", 0}, {"isdead", 1}, {"dataid", 0},   {"curspace", 0},   {"teamnum", 0},
    };
    for (const Case& c : cases)
    {
        script::VREF v = data.GetDt(c.name);
        ASSERT_TRUE(v) << c.name;
        EXPECT_EQ(v->to_long(), c.value) << c.name;
    }
    // Names must match exactly, in case and in length. "target.rid" is answered by the AI
    // variables, not by the game data.
    for (const char* unknown : {"HP", "hp ", "", "target.rid"})
        EXPECT_FALSE(data.GetDt(unknown)) << unknown;
    EXPECT_FALSE(data.GetDt(nullptr));
    EXPECT_EQ(data.GetRunInfoBinary(nullptr), nullptr);
    EXPECT_EQ(data.GetRunStateWord(), 0u);
}

// The third column is the name read back, which shows that the aliases share one value: writing
// "life" changes "hp". Text that is not a number stores 0, and "area", "curspace" and the misspelt
// "Team" change nothing.
TEST(GameData, SetDtWritesTheStoredValuesByName)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* read;
        long value;
    } cases[] = {
        {"life", "5", "hp", 5},           {"hp", "6", "life", 6},   {"fulllife", "7", "fullhp", 7},
        {"fullhp", "8", "fulllife", 8},   {"tili", "9", "tili", 9}, {"team", "3", "team", 3},
        {"type", "1", "type", 1},         {"uid", "12", "uid", 12}, {"zhiye", "5", "zhiye", 0},
        {"area", "9", "area", 0},         {"hp", "x", "hp", 0},     {"Team", "4", "team", 0},
        {"curspace", "4", "curspace", 0},
    };
    for (const Case& c : cases)
    {
        // A new object per case keeps one write from showing up in the next case's answer.
        GameData data;
        data.SetDt(c.name, c.text);
        EXPECT_EQ(Int(data.GetDt(c.read)), c.value) << c.name << "=" << c.text;
    }
    GameData data;
    data.SetDt("zhiye", "5");
    EXPECT_EQ(data.GetProfession(), 5) << "stored, but never answered";
    // A null name or null text is ignored, so hp is still at its default of 88.
    data.SetDt(nullptr, "1");
    data.SetDt("hp", nullptr);
    EXPECT_EQ(data.GetHp(), 88);
    data.SetCurSpace(3);
    EXPECT_EQ(data.GetCurSpace(), 3);
    EXPECT_EQ(Int(data.GetDt("curspace")), 3);

    // The definitions list seven names in a fixed order. The aliases "life" and "fulllife" are
    // left out, and so are names such as "area" that SetDt does not accept. The last byte of the
    // 64-byte name has to be zero so that it can be read as a C string.
    std::vector<DataDefEntry> defs;
    data.GetDataDefs(defs);
    std::vector<std::string> names;
    for (const DataDefEntry& d : defs)
    {
        names.emplace_back(d.name);
        EXPECT_EQ(d.type, 1);
        EXPECT_EQ(d.size, 4);
        EXPECT_EQ(d.name[63], '\0');
    }
    EXPECT_EQ(names, (std::vector<std::string>{"uid", "hp", "fullhp", "tili", "team", "type", "zhiye"}));
}

TEST(GameData, TheRoleRowsOverrideTheStoredValuesAndAreReadAfresh)
{
    UseServerRows();
    GameData data;
    OpenRows(data, 500);
    // These writes reach only the stored values. The rows win while they are present, so "hp"
    // answers 640 below and not 5.
    data.SetDt("hp", "5");
    data.SetDt("fullhp", "6");
    data.SetDt("type", "7");
    struct Case
    {
        const char* name;
        long value;
    } cases[] = {
        {"hp", 640},     {"life", 640}, {"fullhp", 900},   {"fulllife", 900}, {"type", 1001}, {"area", 32},
        {"roletype", 3}, {"isdead", 0}, {"dataid", 10001}, {"teamnum", 1},    {"uid", 500},   {"zhiye", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Int(data.GetDt(c.name)), c.value) << c.name;
    EXPECT_EQ(data.GetArea(), 32);

    // A value the server writes shows at the next read.
    ASSERT_TRUE(data.RoleRow()->SetInt(2, 320));
    // GetHp goes to column 2 of the role row at the moment of the call. If it kept a copy from the
    // earlier reads, this would still give 640.
    EXPECT_EQ(data.GetHp(), 320);
    data.RoleRow()->SetInt(2, 640);

    GameData fallen;
    OpenRows(fallen, 501);
    EXPECT_EQ(fallen.IsDead(), 1);
    EXPECT_EQ(fallen.GetDataId(), 0) << "no instance row for 501: the stored data id";

    // The row objects exist here but have no row behind them, so hp, type and the dead flag answer
    // as they do for a fresh object.
    GameData missing;
    OpenRows(missing, 4242);
    EXPECT_EQ(missing.GetHp(), 88) << "rows that are not there fall back";
    EXPECT_EQ(missing.IsDead(), 1);
    EXPECT_EQ(missing.GetType(), 2);
    EXPECT_EQ(missing.GetTeamNum(), 1) << "the run row is the same for every NPC";
}

// The state word takes the first eight bytes with the lowest byte first, so 1, 2, ... 8 becomes
// 0x0807060504030201. A ninth byte changes nothing, and with fewer than eight the answer is 0
// instead of a partial word.
TEST(GameData, TheRunStateWordIsReadOnlyFromEightBytes)
{
    UseServerRows();
    GameData data;
    OpenRows(data, 500);
    uint16_t n = 0;
    // n receives the length of the stored column. Its 5 bytes are too few for a state word, which
    // is why GetRunStateWord answers 0 although the pointer is valid.
    const char* bytes = data.GetRunInfoBinary(&n);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(n, 5) << "the fixture's column is cut short";
    EXPECT_EQ(data.GetRunStateWord(), 0u) << "never read past the stored bytes";

    const char eight[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(GameData::StateWord(eight, 8), 0x0807060504030201ull);
    EXPECT_EQ(GameData::StateWord(eight, 9), 0x0807060504030201ull);
    EXPECT_EQ(GameData::StateWord(eight, 7), 0u);
    EXPECT_EQ(GameData::StateWord(nullptr, 8), 0u);
}

// Setting a list gives its ids a weight of 100. Id 7 is put in both lists on purpose: SetActWeight
// looks through the walk list first and stops at a match, so the turn entry for 7 keeps its 100.
TEST(GameData, ActWeights)
{
    GameData data;
    data.SetWalkActs({5, 7});
    data.SetTurnActs({7, 9});
    using W = GameData::ActWeights;
    EXPECT_EQ(data.WalkActs(), (W{{5, 100.0f}, {7, 100.0f}}));
    data.SetActWeight(7, 1000.0f);
    EXPECT_EQ(data.WalkActs(), (W{{5, 100.0f}, {7, 1000.0f}}));
    EXPECT_EQ(data.TurnActs(), (W{{7, 100.0f}, {9, 100.0f}})) << "an id in both lists: the walk pair only";
    data.SetActWeight(9, 0.0f);
    EXPECT_EQ(data.TurnActs(), (W{{7, 100.0f}, {9, 0.0f}}));
    // Id 11 is in neither list, and the call adds no entry for it.
    data.SetActWeight(11, 1.0f);
    EXPECT_EQ(data.WalkActs(), (W{{5, 100.0f}, {7, 1000.0f}}));
    EXPECT_EQ(data.TurnActs(), (W{{7, 100.0f}, {9, 0.0f}}));

    // The 42 shows that the caller's list is replaced, not extended. Of the turn acts only 7
    // remains, since 9 has just been given weight 0.
    std::vector<int32_t> ids{42};
    data.GetTurnActs(ids);
    EXPECT_EQ(ids, std::vector<int32_t>{7}) << "cleared first; weight 0 left out";
    data.GetMoveActs(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 7}));
    data.SetAllActWeights(0.0f);
    data.GetMoveActs(ids);
    EXPECT_TRUE(ids.empty());
    // SetAllActProb and SetActProb change the same weights as the two ActWeight calls, and the
    // first reaches the turn list too: 7 goes to 1 there, then 9 alone to 1000.
    data.SetAllActProb(1.0f);
    data.SetActProb(9, 1000.0f);
    EXPECT_EQ(data.TurnActs(), (W{{7, 1.0f}, {9, 1000.0f}}));
    data.SetWalkActs({});
    EXPECT_TRUE(data.WalkActs().empty());
}

TEST(AIData2, DefaultsAndItsTwoVariables)
{
    AIData2 data;
    EXPECT_EQ(data.targetId, -1);
    EXPECT_FLOAT_EQ(data.turnRate, 0.08726647f);
    EXPECT_FLOAT_EQ(data.visionAngle, 6.2831855f);
    EXPECT_FLOAT_EQ(data.visionDistance, 1.0f);
    EXPECT_EQ(data.visionTypes, std::vector<int32_t>{1});
    EXPECT_FLOAT_EQ(data.rushTurnAngle, 1.5707964f);
    EXPECT_EQ(data.autoSwitchAct, 1);
    EXPECT_EQ(data.spareId, -1);
    EXPECT_EQ(Int(data.GetDt("behavid")), 0);
    EXPECT_EQ(Int(data.GetDt("targetid")), -1);
    EXPECT_FALSE(data.GetDt("hp"));
    // Only "behavid" and "targetid" can be written by name. The write to "hp" is dropped, since
    // that name belongs to the game data.
    data.SetDt("behavid", "12");
    data.SetDt("targetid", "34");
    data.SetDt("hp", "1");
    EXPECT_EQ(data.behavId, 12);
    EXPECT_EQ(data.targetId, 34);
    EXPECT_FALSE(data.target.IsValid()) << "the id alone; the reference is not touched";
    std::vector<DataDefEntry> defs;
    data.GetDataDefs(defs);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_STREQ(defs[0].name, "behavid");
    EXPECT_STREQ(defs[1].name, "targetid");
}

// SetTargetID stores the id first and then looks it up in the current registry. An id that cannot
// be found is therefore kept while the reference is emptied.
TEST(AIData2, SetTargetIdBindsTheRegisteredProxyOrClears)
{
    AIData2 data;
    data.SetTargetID(7);
    EXPECT_EQ(data.targetId, 7) << "no registry: the id stays";
    EXPECT_FALSE(data.target.IsValid());

    // Creating the registry makes it the current one, which is how AIData2 finds it without being
    // handed a pointer.
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    script::VREFT<CAIProxy> seven(new CAIProxy());
    // The uid has to be set before AddObj, because the registry files the proxy under it.
    seven->gameData.SetUid(7);
    world->AddObj(seven.get());
    data.SetTargetID(7);
    EXPECT_EQ(data.target.Get(), seven.get());
    data.SetTargetID(8);
    EXPECT_EQ(data.targetId, 8);
    EXPECT_EQ(data.target.GetPointer(), nullptr);
    // The target is bound again first, so that -1 has a live reference to clear.
    data.SetTargetID(7);
    data.SetTargetID(-1);
    EXPECT_EQ(data.targetId, -1);
    EXPECT_FALSE(data.target.IsValid());
    EXPECT_EQ(data.target.GetPointer(), nullptr);
}

// A state machine that reports one state; nothing else of it is used.
class StateFsm final : public FsmInterface
{
public:
    // "actstate" is read through this call, so a test chooses the answer by setting state.
    int GetStateValueA() override { return state; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return 0; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
    int state = 0;
};

class FadedModel final : public ActionInterface
{
public:
    // 0.25 is exact in binary, so the value survives the step from float to double and can be
    // compared with EXPECT_DOUBLE_EQ.
    float GetAlpha() override { return 0.25f; }
};

// An NPC and its target, both registered; the NPC's brain data bound.
class AIVariables : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        world = new AIWorldInfo();
        npc = new CAIProxy();
        target = new CAIProxy();
        // Both uids are set before the AddObj calls below; with the default of 0 the second proxy
        // would replace the first.
        npc->gameData.SetUid(1);
        target->gameData.SetUid(2);
        npc->GetContext()->poseMgr = &npcPose;
        // Only the NPC gets brain data, so the target variables are read through npc and not
        // through target.
        npc->GetContext()->aiData = &brain;
        target->GetContext()->poseMgr = &targetPose;
        world->AddObj(npc.get());
        world->AddObj(target.get());
    }
    void TearDown() override
    {
        // The proxies' contexts point at the poses and the brain data of this fixture. Those
        // members are declared after the proxies and would be destroyed before them, so the
        // proxies are released here while what they point at still exists.
        npc = nullptr;
        target = nullptr;
        world = nullptr;
        NpcScript::TearDown();
    }
    double Number(const char* name)
    {
        // As in Int, a name without an answer becomes a number that no test expects.
        script::VREF v = npc->vars.GetAIVar(name);
        return v ? v->to_double() : -99999.0;
    }

    script::VREFT<AIWorldInfo> world;
    script::VREFT<CAIProxy> npc, target;
    // The two poses differ by 3 in x and 4 in z at the same height, which gives the distance of 5
    // expected below.
    TestPose npcPose{1.0f, 2.0f, 3.0f}, targetPose{4.0f, 2.0f, 7.0f};
    AIData2 brain;
};

TEST_F(AIVariables, TheGameDataAnswersFirstThenTheBuiltInNames)
{
    npc->gameData.SetTeam(2);
    EXPECT_EQ(Int(npc->vars.GetAIVar("team")), 2);
    EXPECT_EQ(Int(npc->vars.GetAIVar("isdead")), 1) << "no role row";
    script::VREF pos = npc->vars.GetAIVar("pos");
    ASSERT_TRUE(pos);
    EXPECT_STREQ(pos->to_string(), "1.0,2.0,3.0");
    EXPECT_DOUBLE_EQ(Number("posx"), 1.0);
    EXPECT_DOUBLE_EQ(Number("posy"), 2.0);
    EXPECT_DOUBLE_EQ(Number("posz"), 3.0);
    EXPECT_DOUBLE_EQ(Number("alpha"), 1.0) << "no model";
    FadedModel model;
    npc->GetContext()->action = &model;
    EXPECT_DOUBLE_EQ(Number("alpha"), 0.25);
    StateFsm fsm;
    fsm.state = 31;
    npc->GetContext()->fsm = &fsm;
    EXPECT_EQ(Int(npc->vars.GetAIVar("actstate")), 31);
    // The built-in names are matched exactly too: a capital letter or a missing "target." prefix
    // gives an empty reference.
    for (const char* unknown : {"Target.distance", "posw", "", "distance"})
        EXPECT_FALSE(npc->vars.GetAIVar(unknown)) << unknown;
    EXPECT_FALSE(npc->vars.GetAIVar(nullptr));
    // Without a context there is no game data to ask, so "hp" has no answer, while "pos" still has
    // one.
    AIV4Var unbound;
    EXPECT_FALSE(unbound.GetAIVar("hp"));
    EXPECT_TRUE(unbound.GetAIVar("pos")) << "an NPC without parts stands at the origin";
}

TEST_F(AIVariables, TheTargetsDistanceAngleAndIdFollowItsLife)
{
    EXPECT_DOUBLE_EQ(Number("target.distance"), 0.0) << "no target";
    EXPECT_DOUBLE_EQ(Number("targetangle"), 0.0);
    EXPECT_EQ(Int(npc->vars.GetAIVar("target.rid")), -1);
    brain.SetTargetID(2);
    EXPECT_NEAR(Number("target.distance"), 5.0, 1e-6);
    // The height difference becomes 12, and 9 + 144 + 16 = 169 gives 13. A distance on the ground
    // alone would stay at 5.
    targetPose.pos.y = 14.0f;
    EXPECT_NEAR(Number("target.distance"), 13.0, 1e-6) << "in three dimensions";
    EXPECT_EQ(Int(npc->vars.GetAIVar("target.rid")), 2);
    // This is the last owning reference, since the registry and the brain hold only links that
    // empty with the proxy. Distance and angle then fall back to 0, as they do without a target.
    target = nullptr;
    EXPECT_DOUBLE_EQ(Number("target.distance"), 0.0) << "the target died";
    EXPECT_DOUBLE_EQ(Number("targetangle"), 0.0);
    EXPECT_EQ(Int(npc->vars.GetAIVar("target.rid")), 2) << "the stored id stays";
}

TEST_F(AIVariables, TargetAngleIsZeroStraightAheadAndAlwaysWithinHalfATurn)
{
    brain.SetTargetID(2);
    // Yaw psi faces the ground angle -psi - pi/2: yaw 0 looks along -z.
    npcPose.pos = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    targetPose.pos = D3DXVECTOR3(0.0f, 0.0f, -10.0f);
    EXPECT_NEAR(Number("targetangle"), 0.0, 1e-4);
    targetPose.pos = D3DXVECTOR3(10.0f, 0.0f, 0.0f);
    // Yaw -pi/2 faces the ground angle pi/2 - pi/2 = 0, which is +x, where the target now stands.
    npcPose.ypr.y = -1.5707964f;
    EXPECT_NEAR(Number("targetangle"), 0.0, 1e-4) << "turned to +x";
    // The target at (0, 10) is straight behind yaw 0. Rounding can turn the result to either +180
    // or -180, so only its size is compared.
    EXPECT_NEAR(std::fabs(AIV4Var::TargetAngle(0, 0, 0, 10, 0)), 180.0, 1e-3) << "behind";
    EXPECT_NEAR(std::fabs(AIV4Var::TargetAngle(0, 0, 10, 0, 0)), 90.0, 1e-3);
    // The yaw runs over more than three whole turns each way, against 16 bearings 22.5 degrees
    // apart. An angle reduced by only one turn would leave the range of -180 to 180.
    for (float yaw = -20.0f; yaw <= 20.0f; yaw += 0.37f)
        for (int k = 0; k < 16; ++k)
        {
            const float a = float(k) * 0.3927f;
            const float v = AIV4Var::TargetAngle(1.0f, -2.0f, 1.0f + std::cos(a), -2.0f + std::sin(a), yaw);
            EXPECT_GE(v, -180.0f) << yaw << " " << a;
            EXPECT_LE(v, 180.0f) << yaw << " " << a;
        }
}

// "life" is the only name passed on. "hp" is refused here although GameData::SetDt accepts it for
// the same value, and a null text leaves the 10 in place.
TEST_F(AIVariables, OnlyLifeIsWritable)
{
    npc->vars.SetAIVar("hp", "10");
    EXPECT_EQ(npc->gameData.GetHp(), 88);
    npc->vars.SetAIVar("life", "10");
    EXPECT_EQ(npc->gameData.GetHp(), 10);
    npc->vars.SetAIVar("team", "3");
    EXPECT_EQ(npc->gameData.GetTeam(), 0);
    npc->vars.SetAIVar("life", nullptr);
    EXPECT_EQ(npc->gameData.GetHp(), 10);
}

TEST_F(AIVariables, TheMapInstanceComesFromTheWindowsFunction)
{
    // A function-local static registers the class once per process, even when the test is run
    // repeatedly.
    static const bool added = []
    {
        script::ScrivoObject::addClass("TestAIProxy", new CAIProxy());
        return true;
    }();
    (void)added;
    // The proxy is made by the page's own script so that it belongs to a window, where
    // GetCurMapAimId is looked up. The fixture's npc is made in C++ and has no window, so it
    // answers -1 to the end.
    Run("p = new TestAIProxy;");
    auto* p = Var<CAIProxy>("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Int(p->vars.GetAIVar("mapinstid")), -1) << "no function";
    // Each new definition replaces the one before, and the next read picks it up, so the function
    // is looked up by name at read time.
    Run("void GetCurMapAimId() { return 42; }");
    EXPECT_EQ(Int(p->vars.GetAIVar("mapinstid")), 42);
    Run("void GetCurMapAimId() { return; }");
    EXPECT_EQ(Int(p->vars.GetAIVar("mapinstid")), -1) << "no value";
    // A returned string is converted to a number, so "17" serves as well as 17.
    Run("void GetCurMapAimId() { return \"17\"; }");
    EXPECT_EQ(Int(p->vars.GetAIVar("mapinstid")), 17);
    EXPECT_EQ(Int(npc->vars.GetAIVar("mapinstid")), -1) << "a proxy in no window";
    // The proxy is deleted while the script engine is still running, before TearDown takes it
    // down.
    Run("p.del(); p = 0;");
}
} // namespace
