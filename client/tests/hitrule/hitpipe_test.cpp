// The hit rule driven from gml through the real runtime: a page builds the
// characters, each with "ksCIfRule" named "bodyrule", a real KsPosmgr, the
// real state machine on the fixture state table and the stand-ins of
// hitdoubles.h; hit reports go to the listeners of both sides, the victim's
// first, as the hit-box world hands them out.
#include <cstring>

#include "gamebodyshare.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamelib/fsm/ksfsm.h"
#include "gamestatic/gamestatic.h"
#include "hitdoubles.h"
#include "hitfixture.h"
#include "kscdebug.h"

using namespace hitfixture;
using namespace hitdoubles;

namespace
{
std::string le32(int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
std::string words(std::initializer_list<int32_t> vs)
{
    std::string s;
    for (int32_t v : vs)
        s += le32(v);
    return s;
}
std::string f32(float v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// One character of the page.
struct Char
{
    HitTestChar* item = nullptr;
    KsHitRule* rule = nullptr;
    KsFsm* fsm = nullptr;
    KsPosmgr* posmgr = nullptr;
    HitTestEff* eff = nullptr;
    HitTestSnd* snd = nullptr;
    HitTestAI* ai = nullptr;
};

// A hit of the attacker's attack definition on a hit part, with its
// condition ids; the attack data is a box's, or a projectile's.
struct Hit
{
    HitBox attack;
    HitBox target;
    HitReport r;
    Hit(int attacker, int targetRole, int attackDef, int part, std::vector<int32_t> conditions, int32_t start = 1000)
    {
        r.attackerBodyId = attacker;
        r.targetBodyId = targetRole;
        r.hitWord5 = attackDef;
        r.hitWord6 = start;
        r.hitWord0 = 77;
        target.id = part;
        r.targetBox = &target;
        r.attackBox = &attack;
        r.hitData = &attack.hitData;
        attack.hitData.boxId = 2;
        attack.hitData.list = conditions;
        r.hitList = conditions;
        D3DXMatrixIdentity(&attack.world);
        r.attackCenter = D3DXVECTOR3(0, 0, -1);
        r.contactA = D3DXVECTOR3(0, 1, 0);
    }
};
} // namespace

class HitPage : public HitTree
{
protected:
    static void SetUpTestSuite()
    {
        HitTree::SetUpTestSuite();
        registerClasses();
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        ksc::DebugSwitches() = ksc::DebugSwitchRecord();
        HitTree::TearDown();
    }
    // The page's character of a role: its components, wired by script.
    Char character(int roleId, int objectType, int state)
    {
        const std::string name = "role" + std::to_string(roleId);
        display->lml(("new HitTestChar {\n"
                      "  name = \"" + name + "\";\n"
                      "  var taken = 0; var dealt = 0; var bounced = 0; var order = 0; var guard = 0;\n"
                      "  new HitTestAction { name = \"Action\"; };\n"
                      "  new KSFSM { name(\"fsm\"); };\n"
                      "  new KsPosmgr { name(\"POSMGR\"); };\n"
                      "  var eff = new HitTestEff;\n"
                      "  var snd = new HitTestSnd;\n"
                      "  var ai = new HitTestAI;\n"
                      "  new ksCIfRule { name(\"bodyrule\"); };\n"
                      "  bodyrule.SetFsm(fsm); bodyrule.SetPosMgr(POSMGR); bodyrule.SetMsgSender(this);\n"
                      "  bodyrule.SetEff(eff); bodyrule.SetSnd(snd); bodyrule.SetAI(ai);\n"
                      "  fsm.SETBODYID(" + std::to_string(roleId) + ");\n"
                      "}\n").c_str());
        Char c;
        c.item = dynamic_cast<HitTestChar*>(display->find(name.c_str(), 0));
        EXPECT_NE(c.item, nullptr) << name;
        if (!c.item)
            return c;
        c.item->setObjectType(objectType);
        c.rule = dynamic_cast<KsHitRule*>(c.item->find("bodyrule", 0));
        c.fsm = dynamic_cast<KsFsm*>(c.item->find("fsm", 0));
        c.posmgr = dynamic_cast<KsPosmgr*>(c.item->find("POSMGR", 0));
        c.eff = dynamic_cast<HitTestEff*>(c.item->getVar("eff").get());
        c.snd = dynamic_cast<HitTestSnd*>(c.item->getVar("snd").get());
        c.ai = dynamic_cast<HitTestAI*>(c.item->getVar("ai").get());
        EXPECT_TRUE(c.rule && c.fsm && c.posmgr && c.eff && c.snd && c.ai) << name;
        // The role's shared rows come with the body's call.
        shares.push_back(std::make_unique<ShareDt>());
        int32_t key = roleId;
        shares.back()->rolescp.Open(kServerDb, "rolescp", 0, &key, 0);
        script::CLALLFUNEXDATA extra;
        extra.data = shares.back().get();
        EXPECT_FALSE(c.rule->fun("SETBODYID", script::ARGS(long(roleId)), &extra).isError()) << name;
        logic->AddUser(roleId, c.item);
        static_cast<FsmInterface*>(c.fsm)->SwitchState(state);
        EXPECT_EQ(static_cast<FsmInterface*>(c.fsm)->GetStateValueA(), state) << name;
        return c;
    }
    // Both listeners, the victim's first.
    void deliver(Char& attacker, Char& victim, Hit& hit)
    {
        for (auto [c, wasHit] : {std::pair{&victim, true}, std::pair{&attacker, false}})
        {
            void* out = nullptr;
            ASSERT_TRUE(c->rule->QueryInterface2(IID_IPhysicsEventListener, &out));
            hit.r.receiverWasHit = wasHit;
            static_cast<IPhysicsEventListener*>(out)->IPhyEvt_OnHit(&hit.r);
        }
    }
    static std::string var(Char& c, const char* name) { return HitTree::var(c.item, name); }
    std::vector<std::unique_ptr<ShareDt>> shares;
};

TEST_F(HitPage, ACloseCombatHitIsJudgedOnBothSidesOnce)
{
    Char hero = character(1, 1, 2);
    Char npc = character(2, 2, 1);
    const int32_t before = ksc::DebugSwitches().CallHitRuleNum;
    // Part 4 is too hard for the blade to bounce.
    Hit hit(1, 2, 500, 4, {7});
    deliver(hero, npc, hit);
    EXPECT_EQ(ksc::DebugSwitches().CallHitRuleNum, before + 2);
    // The victim: both reaction rows in priority order, the message, the
    // hit effect and sound, the attack's column 19; its AI is told.
    ASSERT_EQ(npc.item->sent.size(), 1u);
    EXPECT_EQ(npc.item->sent[0].name, "_tosBehitMsg");
    EXPECT_EQ(npc.item->sent[0].bytes, words({1, 500, 4, 0}));
    EXPECT_EQ(npc.item->sent[0].target, 1);
    EXPECT_EQ(npc.item->sent[0].second, 2);
    EXPECT_EQ(var(npc, "order"), "21");
    EXPECT_EQ(npc.eff->calls, (std::vector<std::string>{"attacked 1 0 0 0 0 77"}));
    EXPECT_EQ(npc.snd->calls, (std::vector<std::string>{"sound 3 5 - -1 1"}));
    EXPECT_EQ(var(npc, "taken"), "1");
    EXPECT_EQ(npc.ai->calls, (std::vector<std::string>{"BeHit 1"}));
    EXPECT_EQ(npc.rule->LastAttacker(), 1);
    // The attacker: hit stop, column 18, its effect and sound.
    EXPECT_TRUE(hero.item->sent.empty());
    EXPECT_EQ(var(hero, "dealt"), "1");
    EXPECT_EQ(hero.eff->calls, (std::vector<std::string>{"eff 2 2 0"}));
    EXPECT_EQ(hero.snd->calls, (std::vector<std::string>{"sound 5 0 - -1 1"}));
    EXPECT_EQ(hero.rule->DealtHits().EntriesOf(1).size(), 1u);

    // The same report again: dropped on both sides.
    deliver(hero, npc, hit);
    EXPECT_EQ(npc.item->sent.size(), 1u);
    EXPECT_EQ(npc.eff->calls.size(), 1u);
    EXPECT_EQ(var(npc, "taken"), "1");
    EXPECT_EQ(hero.eff->calls.size(), 1u);
    EXPECT_EQ(var(hero, "dealt"), "1");
    // A new execution of the attack is judged again.
    Hit again(1, 2, 500, 4, {7}, 2000);
    deliver(hero, npc, again);
    EXPECT_EQ(npc.item->sent.size(), 2u);
    EXPECT_EQ(var(hero, "dealt"), "2");
}

TEST_F(HitPage, APlayersBlowOnAGuardNpcAndDisabledJudgingDoNothing)
{
    Char hero = character(1, 1, 2);
    Char guard = character(2, 6, 1);
    const int32_t before = ksc::DebugSwitches().CallHitRuleNum;
    clearTraces();
    Hit hit(1, 2, 500, 4, {7});
    deliver(hero, guard, hit);
    EXPECT_EQ(tracesWith("守护NPC,不执行攻击判定").size(), 2u);
    EXPECT_EQ(ksc::DebugSwitches().CallHitRuleNum, before);
    // An NPC of another type is judged; with the switch on nothing is.
    guard.item->setObjectType(2);
    ksc::DebugSwitches().DisableHitRule = true;
    deliver(hero, guard, hit);
    EXPECT_EQ(tracesWith("配置文件禁止攻击判定").size(), 2u);
    EXPECT_EQ(ksc::DebugSwitches().CallHitRuleNum, before);
    for (Char* c : {&hero, &guard})
    {
        EXPECT_TRUE(c->item->sent.empty());
        EXPECT_TRUE(c->eff->calls.empty());
        EXPECT_TRUE(c->snd->calls.empty());
    }
    EXPECT_EQ(var(guard, "taken"), "0");
}

TEST_F(HitPage, ADefenceSendsItsLevelAndTheDefendedEffect)
{
    struct Case
    {
        int role;
        int32_t level;
    };
    // rolescp column 3: 30 defends at level 1, 20 at level 2.
    for (const Case& c : {Case{5, 1}, Case{2, 2}})
    {
        Char hero = character(1, 1, 2);
        Char victim = character(c.role, 2, 110);
        Hit hit(1, c.role, 500, 4, {7});
        deliver(hero, victim, hit);
        ASSERT_EQ(victim.item->sent.size(), 1u) << c.role;
        EXPECT_EQ(victim.item->sent[0].name, "_tosBehitMsg");
        EXPECT_EQ(victim.item->sent[0].bytes, words({1, 500, 4, c.level})) << c.role;
        EXPECT_EQ(victim.eff->calls, (std::vector<std::string>{"attacked 1 0 0 1 0 77"})) << c.role;
        EXPECT_TRUE(victim.snd->calls.empty()) << c.role;
        EXPECT_EQ(var(victim, "taken"), "0") << c.role;
        EXPECT_EQ(var(victim, "guard"), "1") << c.role;
        hero.item->del();
        victim.item->del();
        logic->DelUser(1);
        logic->DelUser(c.role);
    }
}

TEST_F(HitPage, PartSixteenIsIgnoredByTheVictimOnly)
{
    Char hero = character(1, 1, 2);
    Char npc = character(2, 2, 1);
    Hit hit(1, 2, 500, 16, {7});
    deliver(hero, npc, hit);
    EXPECT_TRUE(npc.item->sent.empty());
    EXPECT_TRUE(npc.eff->calls.empty());
    EXPECT_EQ(var(npc, "taken"), "0");
    EXPECT_EQ(hero.eff->calls, (std::vector<std::string>{"eff 2 2 0"}));
}

TEST_F(HitPage, TheLocalPlayersBouncedBladeSwitchesAndTellsTheTargetsAI)
{
    Char hero = character(1, 1, 2);
    Char npc = character(2, 2, 1);
    npc.item->setVar("_ai", npc.ai);
    ownbody::Set(1, hero.item);
    // Part 3 is soft: the blade of state 2 (attack definition 2) bounces.
    Hit hit(1, 2, 500, 3, {7});
    deliver(hero, npc, hit);
    EXPECT_EQ(static_cast<FsmInterface*>(hero.fsm)->GetStateValueA(), 106);
    EXPECT_EQ(hero.eff->calls, (std::vector<std::string>{"eff 26 14 0"}));
    EXPECT_TRUE(hero.snd->calls.empty());
    EXPECT_EQ(var(hero, "bounced"), "1");
    EXPECT_EQ(var(hero, "dealt"), "0");
    ASSERT_FALSE(npc.ai->calls.empty());
    EXPECT_EQ(npc.ai->calls.back(), "event TanDaoAI 0 -1 role1");
    // A buff whose type is marked 17 keeps the blade from bouncing: the
    // bounce effect, then the ordinary hit.
    static_cast<FsmInterface*>(hero.fsm)->SwitchState(2);
    item(hero.item, "buff", "function GetBuffTypeNum(t) { if (t == \"=4.17\") return 1; return 0; }");
    Hit buffed(1, 2, 500, 3, {7}, 2000);
    deliver(hero, npc, buffed);
    EXPECT_EQ(static_cast<FsmInterface*>(hero.fsm)->GetStateValueA(), 2);
    EXPECT_EQ(hero.eff->calls, (std::vector<std::string>{"eff 26 14 0", "eff 26 14 0", "eff 2 2 0"}));
    EXPECT_EQ(var(hero, "dealt"), "1");
    EXPECT_EQ(var(hero, "bounced"), "1");
    hero.item->find("buff", 0)->del();
    // Not the local player's body: the ordinary hit.
    ownbody::Set(7, nullptr);
    static_cast<FsmInterface*>(hero.fsm)->SwitchState(2);
    Hit other(1, 2, 500, 3, {7}, 3000);
    deliver(hero, npc, other);
    EXPECT_EQ(var(hero, "dealt"), "2");
    EXPECT_EQ(hero.eff->calls.back(), "eff 2 2 0");
}

TEST_F(HitPage, AProjectileIsAskedThroughAHandleValidDuringTheCall)
{
    Char hero = character(1, 1, 2);
    Char npc = character(2, 2, 1);
    auto* arrow = new HitTestProjectile();
    arrow->setParent(display, nullptr);
    arrow->hitAnswer = 0;
    Hit hit(9, 2, -5, 4, {7});
    hit.attack.hitData.word8 = 2;
    hit.r.attackerItem = arrow;
    clearTraces();
    deliver(hero, npc, hit);
    EXPECT_EQ(tracesWith("飞行道具没有打中!").size(), 2u);
    ASSERT_EQ(arrow->reports.size(), 2u);
    EXPECT_EQ(arrow->reports[0], &hit.r);
    // Once the call is over the handle names nothing.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(arrow->handles[0], kHitReportHandleType), nullptr);
    EXPECT_TRUE(npc.item->sent.empty());
    EXPECT_TRUE(npc.eff->calls.empty());
    EXPECT_TRUE(hero.eff->calls.empty());

    // A hit: its owner is the attacker, one "tosPropsTrigger" from the
    // victim's first step, none again after judging. A foreign handle for
    // the physics gives no position.
    arrow->hitAnswer = 1;
    arrow->owner = 1;
    arrow->type = 12;
    arrow->area = 3;
    arrow->age = 250;
    arrow->phys = arrow->handles[0];
    deliver(hero, npc, hit);
    ASSERT_FALSE(npc.item->sent.empty());
    EXPECT_EQ(npc.item->sent.size(), 1u);
    EXPECT_EQ(npc.item->sent[0].name, "tosPropsTrigger");
    EXPECT_EQ(npc.item->sent[0].bytes, words({12, 3}) + f32(0) + f32(0) + f32(0) + words({1, 4, 77, 250, 0}));
    EXPECT_EQ(npc.item->sent[0].target, 1);
    EXPECT_EQ(var(npc, "order"), "21");
}

TEST_F(HitPage, APlayerWithoutAnAnsweringRowTakesNoHit)
{
    Char npc = character(2, 2, 1);
    // State 2 answers condition 8 only.
    Char hero = character(1, 1, 2);
    Hit hit(2, 1, 500, 4, {7});
    deliver(npc, hero, hit);
    EXPECT_TRUE(hero.item->sent.empty());
    EXPECT_TRUE(hero.eff->calls.empty());
    EXPECT_TRUE(hero.snd->calls.empty());
    EXPECT_EQ(hero.rule->LastAttacker(), 0);
}

TEST_F(HitPage, AProcessProjectileOnADefenceSendsOnlyTheDefendedMessage)
{
    Char hero = character(1, 1, 2);
    Char guard = character(5, 2, 110);
    auto* arrow = new HitTestProjectile();
    arrow->setParent(display, nullptr);
    arrow->owner = 1;
    arrow->type = 12;
    Hit hit(9, 5, -5, 4, {7});
    hit.attack.hitData.word8 = 2;
    hit.r.attackerItem = arrow;
    deliver(hero, guard, hit);
    ASSERT_EQ(guard.item->sent.size(), 1u);
    EXPECT_EQ(guard.item->sent[0].name, "tosPropsTrigger");
    EXPECT_EQ(guard.item->sent[0].bytes.substr(36), le32(1));
    EXPECT_EQ(guard.eff->calls, (std::vector<std::string>{"attacked 1 1 0 1 0 77"}));
    EXPECT_TRUE(guard.snd->calls.empty());
}

TEST_F(HitPage, AReactionTurnsThePageBodyAwayFromTheSwing)
{
    Char hero = character(1, 1, 2);
    // State 2 answers condition 8 with "bodyrule.HitBackBoss(); after = 1;".
    Char npc = character(2, 2, 2);
    npc.item->lml("var after = 0;");
    static_cast<PosmgrInterface*>(npc.posmgr)->SetRoteImm(0);
    // Attack definition 503 judges by the box, which swung along +z.
    Hit hit(1, 2, 503, 4, {8});
    hit.attack.hitData.matrix[0] = hit.attack.hitData.matrix[5] = hit.attack.hitData.matrix[10] = 1;
    hit.attack.hitData.matrix[15] = 1;
    hit.attack.hitData.matrix[14] = -2;
    deliver(hero, npc, hit);
    EXPECT_NEAR(static_cast<PosmgrInterface*>(npc.posmgr)->GetRote(), 180.0f, 1.0f);
    EXPECT_EQ(var(npc, "after"), "1");
    ASSERT_EQ(npc.item->sent.size(), 1u);
    EXPECT_EQ(npc.item->sent[0].bytes, words({1, 503, 4, 0}));
}
