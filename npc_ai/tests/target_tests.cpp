// The brain's targets from its AI script: target rules (comparisons and
// script judges, with their orders), the once-a-second cache of "target",
// the fan-shaped reach, the field of vision, players and attackers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "brainscript.h"
#include "groundposinterface.h"
#include "npcmindstart.h"
#include "npcrand.h"

namespace
{
constexpr float kPi = 3.14159265f;

struct Ground : GroundPosInterface
{
    int32_t flag = 0;
    void OnGroundPos(float, float, float) override {}
    int32_t GetGroundFlag() override { return flag; }
};

// Each test builds its brain with Ready, registers rules through script calls and then reads both
// the script's answer and the brain's own data. Tests that need candidates add them with Crowd.
class Targets : public BrainScript
{
protected:
    // Judge counts its own calls in judged, which lets a test tell a rule that really ran from one
    // answered out of the cache. It accepts objects above 5 hit points; Nobody rejects everything
    // it is given.
    static constexpr const char* kScript =
        "var judged = 0;"
        "function Judge(o) { judged = judged + 1; return o.getaivar(\"hp\") > 5; }"
        "function Nobody(o) { return 0; }";

    // Returns null if no brain could be made, so callers assert on the result before using it. The
    // script name is set because some expected messages quote it.
    NewAI4* Ready()
    {
        NewAI4* ai = MakeBrain(kScript);
        if (!ai)
            return nullptr;
        ai->scriptName = "guard.gml";
        // With 1 hit point the NPC itself is the weakest object in the world: "hp>0" lets it in
        // and it wins any "hp = min", while "hp>1" keeps it out.
        proxy->gameData.SetHp(1);
        // Reset last, so that messages recorded during the setup do not count in the test.
        hooks.Reset();
        return ai;
    }
    // Four NPCs: hit points 6, 9, 9 and 3, nearest last.
    void Crowd()
    {
        // The two 9s are a deliberate tie for "hp = max". Ids run from 50 to 53 at x = 40, 30, 20
        // and 10, so 53 is both the weakest and the nearest of the four.
        const int hp[] = {6, 9, 9, 3};
        for (int i = 0; i < 4; ++i)
            if (CAIProxy* p = AddNpc(50 + i, 2, 40.0f - 10.0f * float(i), 0, 0))
                p->gameData.SetHp(hp[i]);
    }
    long Judged() { return brain->getOwnVar("judged")->to_long(); }
};

TEST_F(Targets, RulesChooseByTheirConditionAndOrder)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Crowd();
    // Every row registers its rule under id 1 and so replaces the rule of the row before. The
    // expected target is an object id, 42 being the NPC itself and -1 no target.
    struct Row
    {
        const char* rule;
        long result;
        int target;
    } rows[] = {
        {"ai.settarget2(1, 0, \"hp>5\", \"hp = max\")", 1, 51},          // the first of the ties
        {"ai.settarget2(1, 0, \"hp>0\", \"hp = min\")", 1, 42},          // this NPC itself counts
        {"ai.settarget2(1, 0, \"hp>1\", \"hp=min\")", 1, 53},            // blanks are optional
        {"ai.settarget2(1, 0, \"hp>2\", \"distance = min\")", 1, 53},    // measured from this NPC
        {"ai.settarget2(1, 0, \"hp>2\", \"\tdistance >= max\")", 1, 50}, // any operator
        {"ai.settarget2(1, 0, \"hp>20\", \"hp = max\")", 0, -1},         // nobody
        {"ai.settarget2(1, 0, \"Judge\", \"hp = min\")", 1, 50},         // the script judges
        {"ai.settarget2(1, 0, \"Nobody\", \"hp = min\")", 0, -1},
    };
    for (const Row& r : rows)
    {
        Run(r.rule);
        // All rows share one rule id, so a full second has to pass; otherwise target(1) would
        // answer from the cache and the new rule would not run.
        Tick(1000);
        EXPECT_EQ(EvalLong("ai.target(1)"), r.result) << r.rule;
        EXPECT_EQ(ai->data.targetId, r.target) << r.rule;
    }
    // The last row left a script judge under id 1. An id lives in one of the two maps at a time,
    // and registering the other kind moves it.
    EXPECT_EQ(ai->targetRules.count(1), 0u) << "the judge replaced the comparison of its id";
    EXPECT_EQ(ai->textRules.count(1), 1u);
    Run("ai.settarget2(1, 0, \"hp>5\", \"hp = max\");");
    EXPECT_EQ(ai->textRules.count(1), 0u) << "and the other way round";
    Tick(1000);
    EXPECT_EQ(EvalLong("ai.target(1)"), 1);
    EXPECT_EQ(ai->data.targetId, 51);

    // Without an order one of the accepted at random.
    Run("ai.settarget2(2, 0, \"hp>5\");");
    // "hp>5" accepts 50, 51 and 52 with 6, 9 and 9 hit points, hence the modulus of 3. The test
    // draws once to predict the index, then seeds again so that the brain draws the same number.
    // This holds as long as neither Tick nor the rule takes another random number first.
    for (uint32_t seed = 1; seed <= 12; ++seed)
    {
        npcmind::SeedRandom(seed);
        const int index = npcmind::Random() % 3;
        npcmind::SeedRandom(seed);
        Tick(1000);
        EXPECT_EQ(EvalLong("ai.target(2)"), 1);
        EXPECT_EQ(ai->data.targetId, 50 + index);
    }
}

TEST_F(Targets, TheRuleOrderIsReadAsThreePieces)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // A bare function name as the condition makes a text rule, so the entry appears in textRules
    // and not in targetRules.
    Run("ai.settarget2(3, 99, \"Judge\", \"hp = max\");");
    ASSERT_EQ(ai->textRules.count(3), 1u);
    const BrainTextRule& text = ai->textRules.at(3);
    EXPECT_EQ(text.texts, std::vector<std::string>{"Judge"});
    EXPECT_EQ(text.key, "hp");
    EXPECT_EQ(text.order, kTargetOrderMax);
    EXPECT_EQ(ai->targetRules.count(3), 0u);

    // The first piece is the key, the second must be present but its spelling does not matter, and
    // the third selects min or max. With fewer than three pieces the order is reported and stays
    // none; an unknown third piece such as "mid" also gives none, but silently.
    struct Row
    {
        const char* order;
        const char* key;
        int32_t want;
        bool alerted;
    } rows[] = {
        {"hp", "hp", kTargetOrderNone, true},
        {"hp =", "hp", kTargetOrderNone, true},
        {"= max", "", kTargetOrderNone, true},
        {"hp = mid", "hp", kTargetOrderNone, false},
        {"team_2 != min", "team_2", kTargetOrderMin, false},
        {"hp => max", "hp", kTargetOrderMax, false},
    };
    for (const Row& r : rows)
    {
        hooks.Reset();
        Run(std::string("ai.settarget2(4, 0, \"hp>1\", \"") + r.order + "\");");
        // A faulty order does not stop the registration: the rule is stored even in the rows that
        // raise a message.
        ASSERT_EQ(ai->targetRules.count(4), 1u) << r.order;
        const BrainTargetRule& rule = ai->targetRules.at(4);
        EXPECT_EQ(rule.key, r.key) << r.order;
        EXPECT_EQ(rule.order, r.want) << r.order;
        EXPECT_FALSE(rule.visible);
        EXPECT_EQ(hooks.boxes, r.alerted
                                   ? std::vector<std::string>{std::string("ai settarget2 Err:") + r.order}
                                   : std::vector<std::string>{})
            << r.order;
    }

    // Short of the expression: text 15 in the note box, nothing stored.
    hooks.Reset();
    EXPECT_EQ(Eval("ai.settarget2(5, 0)"), "<none>");
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{NpcMindText(15)});
    // The sum covers both maps, since a refused call must leave neither kind of rule behind.
    EXPECT_EQ(ai->targetRules.count(5) + ai->textRules.count(5), 0u);
}

TEST_F(Targets, TheSameRuleRunsAtMostOnceASecond)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Crowd();
    Run("ai.settarget2(7, 0, \"Judge\", \"hp = max\");");
    EXPECT_EQ(EvalLong("ai.target(7)"), 1);
    const long once = Judged();
    // Five calls are the four NPCs of the crowd plus the NPC itself. Judge passes 6, 9 and 9, and
    // the first 9 belongs to 51.
    EXPECT_EQ(once, 5) << "every object of the world judged once";
    EXPECT_EQ(ai->data.targetId, 51);
    // 999 ms and then 1 ms pin the limit exactly: the cache still answers at 999 and the rule runs
    // again at 1000.
    Tick(999);
    EXPECT_EQ(EvalLong("ai.target(7)"), 1);
    EXPECT_EQ(Judged(), once) << "within the second: the current target";
    Tick(1);
    EXPECT_EQ(EvalLong("ai.target(7)"), 1);
    EXPECT_EQ(Judged(), 2 * once);

    // Another rule runs at once, and clearing keeps the cache.
    Run("ai.settarget2(8, 0, \"hp>0\", \"hp = min\");");
    // No time has passed since rule 7 ran. The cache belongs to the last rule id, so a different
    // id is evaluated straight away.
    EXPECT_EQ(EvalLong("ai.target(8)"), 1);
    EXPECT_EQ(ai->data.targetId, 42);
    // The id -1 drops the target but leaves targetRuleId at 8. That is why the next call of rule 8
    // within the same second finds its cache valid and reports no target.
    EXPECT_EQ(EvalLong("ai.target(-1)"), 0);
    EXPECT_EQ(ai->data.targetId, -1);
    EXPECT_EQ(ai->targetRuleId, 8);
    EXPECT_EQ(EvalLong("ai.target(8)"), 0) << "cached: the current target, none now";

    // An unknown rule is told and changes nothing.
    Tick(1000);
    // With the second over, rule 8 runs again and finds 42, which gives the unknown id below a
    // target that it must leave alone.
    EXPECT_EQ(EvalLong("ai.target(8)"), 1);
    hooks.Reset();
    EXPECT_EQ(EvalLong("ai.target(99)"), 0);
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{"ai Target(99) Error! No this method!"});
    EXPECT_EQ(ai->data.targetId, 42);
    EXPECT_EQ(Eval("ai.target()"), "<none>");
}

TEST_F(Targets, SeeingRulesChooseAmongTheVisibleOnly)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Crowd();
    CAIProxy* seen = Var<CAIProxy>("npc0");
    ASSERT_NE(seen, nullptr);
    IObjPtrT<CAIProxy> ref;
    ref = seen;
    ref = static_cast<IBeRefObject*>(seen);
    // The list of seen objects is filled by hand, so the test does not depend on a vision pass.
    // Just the first NPC of the crowd, id 50, is visible.
    ai->vision.seen = {ref};
    Run("ai.settarget2_cansee(1, 0, \"hp>0\", \"hp = max\"); ai.settarget2(2, 0, \"hp>0\", \"hp = max\");");
    ASSERT_TRUE(ai->targetRules.at(1).visible);
    // Both rules have the same condition and order. The seeing rule must settle for 50 with 6 hit
    // points, while the plain one finds 51 with 9. Their ids differ, so no tick is needed between
    // the calls.
    EXPECT_EQ(EvalLong("ai.target(1)"), 1);
    EXPECT_EQ(ai->data.targetId, 50);
    EXPECT_EQ(EvalLong("ai.target(2)"), 1);
    EXPECT_EQ(ai->data.targetId, 51);
}

TEST_F(Targets, TheDebugSwitchDumpsTheRules)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // The switch must be on before the rule is registered, because the dump is written by
    // settarget2 itself.
    AISwitches().DebugPlan = true;
    Run("ai.settarget2(3, 0, \"hp>5\", \"hp = max\");");
    EXPECT_TRUE(hooks.Logged("settarget2 \n"));
    EXPECT_TRUE(hooks.Logged("42 当前的所有的选择目标的方法："));
    // The condition is printed in its parsed text form, so the expected line is built from the
    // stored tree and not from the script's spelling.
    const std::string line = "        id=3, id1=3 " + ai->targetRules.at(3).condition->ToString() + "\n";
    EXPECT_TRUE(hooks.Logged(line)) << line;
}

// The target placed at a bearing (degrees, relative to the NPC's facing)
// and distance from the NPC, which stands at (10, 0, 20) turned by yaw.
struct FanRow
{
    float bearing;
    float distance;
    // In radians, unlike bearing, which is in degrees.
    float yaw;
    long inside;
};

// The arguments are pairs of angle and reach, and the reach between two neighbouring angles is
// interpolated. Halfway between (0, 10) and (30, 5), at 15 degrees, it is 7.5: a target 7 away is
// inside and one 7.6 away is not. Beyond the outer angles nothing is reached, however near.
TEST_F(Targets, TheFanReachesAlongItsPairs)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    CAIProxy* target = AddNpc(60, 2, 0, 0, 0);
    ASSERT_NE(target, nullptr);
    ai->SetTarget(60);
    ASSERT_EQ(ai->data.target.Get(), target);
    pose.pos = D3DXVECTOR3(10, 0, 20);
    const FanRow rows[] = {
        {0, 9, 0, 1},     {0, 11, 0, 0},     {15, 7, 0, 1},       {-15, 7, 0, 1},
        {15, 7.6f, 0, 0}, {-29.9f, 5, 0, 1}, {29.9f, 5, 0, 1},    {31, 1, 0, 0},
        {45, 1, 0, 0},    {0, 9, 0.7f, 1},   {15, 7.6f, 0.7f, 0}, {-15, 7, -2.0f, 1},
    };
    for (const FanRow& r : rows)
    {
        pose.ypr = D3DXVECTOR3(0, r.yaw, 0);
        const float heading = r.bearing * kPi / 180.0f + r.yaw;
        // A heading of 0 looks along -z and a positive one turns toward -x. Bearing 0 at distance
        // 9 without yaw therefore puts the target at (10, 0, 11).
        const float t = -kPi / 2 - heading;
        PoseOf(0).pos = D3DXVECTOR3(10 + r.distance * std::cos(t), 0, 20 + r.distance * std::sin(t));
        EXPECT_EQ(EvalLong("ai.TargetInFan(-30, 5, 0, 10, 30, 5)"), r.inside)
            << r.bearing << " degrees, " << r.distance << " away, yaw " << r.yaw;
    }
    // The table keeps the pairs of the last call, here (0, 10) in slot 1 and (30, 5) in slot 2.
    EXPECT_FLOAT_EQ(ai->fanTable[1].first, 0.0f);
    EXPECT_FLOAT_EQ(ai->fanTable[2].second, 5.0f);
    EXPECT_TRUE(hooks.boxes.empty());

    // Straight ahead is exactly 0: a range is closed below, open above.
    pose.ypr = D3DXVECTOR3(0, 0, 0);
    PoseOf(0).pos = D3DXVECTOR3(10, 0, 19);
    EXPECT_EQ(EvalLong("ai.TargetInFan(-30, 5, 0, 10)"), 0) << "at the upper bound";
    EXPECT_EQ(EvalLong("ai.TargetInFan(0, 10, 30, 5)"), 1) << "at the lower bound";

    // Fifty pairs fit the table, fifty-one do not.
    std::string fifty, more;
    // The angles run from -49 to 0 in steps of one degree, each with reach 100, so the last pair
    // lands in slot 49.
    for (int i = 0; i < 50; ++i)
        fifty += std::string(i ? ", " : "") + std::to_string(i - 49) + ", 100";
    pose.ypr = D3DXVECTOR3(0, 0, 0);
    // This is 0.2 radians to the negative side, about -11.5 degrees, at distance 50: between two
    // of the fifty angles and well within their reach.
    PoseOf(0).pos = D3DXVECTOR3(10 + 50 * std::cos(-kPi / 2 + 0.2f), 0, 20 + 50 * std::sin(-kPi / 2 + 0.2f));
    EXPECT_EQ(EvalLong("ai.TargetInFan(" + fifty + ")"), 1);
    EXPECT_FLOAT_EQ(ai->fanTable[49].first, 0.0f);
    // The extra pair continues the rising angles, so its number is the one reason for the refusal.
    EXPECT_EQ(Eval("ai.TargetInFan(" + fifty + ", 1, 100)"), "<none>");
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{"ai TargetInFan invalid param. script:guard.gml"});
}

TEST_F(Targets, AFanThatTurnsBackOrRepeatsAnAngleIsRefused)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(AddNpc(60, 2, 0, 0, 0), nullptr);
    // The pairs are valid here; a missing target gives no value and, unlike bad pairs, no message.
    EXPECT_EQ(Eval("ai.TargetInFan(-30, 5, 0, 10)"), "<none>") << "no target";
    EXPECT_TRUE(hooks.boxes.empty());
    ai->SetTarget(60);

    char close[256];
    std::snprintf(close, sizeof close, NpcMindText(23), 1, "guard.gml");
    char back[256];
    std::snprintf(back, sizeof back, NpcMindText(22), "guard.gml");
    // The angles must keep one direction: 0, 30, 10 and 30, 0, 10 both turn back. Angles a
    // millionth of a degree apart count as equal. An odd number of values or a single pair is
    // refused as invalid parameters.
    struct Row
    {
        const char* args;
        std::string box;
    } rows[] = {
        {"0, 5, 30, 5, 10, 5", back},
        {"30, 5, 0, 5, 10, 5", back},
        {"0, 5, 0.000001, 5", close},
        {"0, 5, 30", "ai TargetInFan invalid param. script:guard.gml"},
        {"0, 5", "ai TargetInFan invalid param. script:guard.gml"},
    };
    for (const Row& r : rows)
    {
        hooks.Reset();
        EXPECT_EQ(Eval(std::string("ai.TargetInFan(") + r.args + ")"), "<none>") << r.args;
        EXPECT_EQ(hooks.boxes, std::vector<std::string>{r.box}) << r.args;
    }
    hooks.Reset();
    // The target was added at the origin, so from here it lies 5 units along -z, inside the middle
    // pair's reach of 10.
    pose.pos = D3DXVECTOR3(0, 0, 5);
    EXPECT_EQ(EvalLong("ai.TargetInFan(30, 5, 0, 10, -30, 5)"), 1)
        << "turning the other way throughout is fine";
    EXPECT_TRUE(hooks.boxes.empty());
}

TEST_F(Targets, TheFieldOfVisionAndItsEvents)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // This id appears as ObjID in the expected log lines, beside the NPC's own 42.
    ai->data.dataId = 8;
    ai->data.debugSeeEnemy = 1;
    // The angle is given in degrees and stored in radians, the distance is stored as given, and
    // the remaining arguments become the list of visible kinds.
    Run("ai.VisionField(90, 30, 1, 2);");
    EXPECT_NEAR(ai->data.visionAngle, kPi / 2, 1e-6);
    EXPECT_FLOAT_EQ(ai->data.visionDistance, 30.0f);
    EXPECT_EQ(ai->data.visionTypes, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(
        hooks.Logged("[DebugSeeEnemy]     UID:42 ObjID:8 修改当前视野参数,角度：90.000000 距离：30.000000"));
    Run("ai.VisionField(60, 10);");
    EXPECT_EQ(ai->data.visionTypes, (std::vector<int32_t>{1, 2})) << "the kinds stay";
    EXPECT_EQ(Eval("ai.VisionField(60)"), "<none>");
    // The call with one argument changed nothing: the distance is still that of the call before
    // it.
    EXPECT_FLOAT_EQ(ai->data.visionDistance, 10.0f);

    // Values above zero switch the events on and are stored as 1, so 7 gives 1; zero and negative
    // values give 0.
    const struct
    {
        const char* arg;
        int on;
    } switches[] = {{"1", 1}, {"0", 0}, {"7", 1}, {"-3", 0}};
    for (const auto& s : switches)
    {
        Run(std::string("ai.EnableVisionEvt(") + s.arg + ");");
        EXPECT_EQ(ai->data.visionEvents, s.on) << s.arg;
    }
    EXPECT_TRUE(hooks.Logged("[DebugSeeEnemy]     UID:42 ObjID:8 通过脚本改变当前视野开关：1"));
    EXPECT_TRUE(hooks.Logged("通过脚本改变当前视野开关：0"));
}

TEST_F(Targets, PlayersAndAttackers)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // The second argument of AddNpc decides who is a player: 1 for ids 70 and 72, 2 for 71. The
    // NPC stands nearest, at distance 1, so a count that took in other kinds would show at once.
    CAIProxy* player = AddNpc(70, 1, 3, 0, 0);
    CAIProxy* npc = AddNpc(71, 2, 1, 0, 0);
    ASSERT_NE(AddNpc(72, 1, 30, 0, 0), nullptr);
    ASSERT_TRUE(player && npc);

    Run("o = ai.GetByUID(70); none = ai.GetByUID(99);");
    EXPECT_EQ(Var<CAIProxy>("o"), player);
    EXPECT_EQ(Text("none"), "<none>");
    EXPECT_EQ(EvalLong("ai.IsPlayer(70)"), 1);
    EXPECT_EQ(EvalLong("ai.IsPlayer(71)"), 0);
    EXPECT_EQ(EvalLong("ai.IsPlayer(99)"), 0);
    EXPECT_EQ(EvalLong("ai.getplayernum(10)"), 1);
    EXPECT_EQ(EvalLong("ai.getplayernum(31)"), 2);
    EXPECT_EQ(EvalLong("ai.getplayernum(3)"), 0) << "below the radius only";

    EXPECT_EQ(Eval("ai.WhoHitMe()"), "<none>") << "nobody hit it yet";
    EXPECT_EQ(EvalLong("ai.IsPlayerHitMe()"), 0);
    // The latest hit counts: the NPC's makes WhoHitMe return 71 without a player hit, and the
    // player's hit below replaces it.
    ai->OnBeHit(71);
    Run("w = ai.WhoHitMe();");
    EXPECT_EQ(Var<CAIProxy>("w"), npc);
    EXPECT_EQ(EvalLong("ai.IsPlayerHitMe()"), 0);
    ai->OnBeHit(70);
    EXPECT_EQ(EvalLong("ai.IsPlayerHitMe()"), 1);
    Run("w = ai.WhoHitMe();");
    EXPECT_EQ(Var<CAIProxy>("w"), player);
    // Clears the script's variables so that they no longer refer to the proxies when the test
    // ends.
    Run("o = null; w = null;");
}

TEST_F(Targets, OutOfTheMapByTheModelsGroundFlag)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(EvalLong("ai.IsOutMap()"), 0) << "no ground interface";
    Ground ground;
    proxy->GetContext()->groundPos = &ground;
    // Just a flag above zero means outside the map, so -2 reads as inside, like 0.
    for (int flag : {0, 1, 5, -2})
    {
        ground.flag = flag;
        EXPECT_EQ(EvalLong("ai.IsOutMap()"), flag > 0 ? 1 : 0) << flag;
    }
    // The context holds a bare pointer to a local object, so it is cleared before that object goes
    // out of scope.
    proxy->GetContext()->groundPos = nullptr;
}
} // namespace
