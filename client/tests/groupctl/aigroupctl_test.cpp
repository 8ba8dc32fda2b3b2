// The AI group control under a character made in gml: binding a role,
// group starts by table (a running plan, no key-sequence database, no group
// row, a refusing condition), the missing AI object, the server's group
// message and its length, and control handed to and taken from the game
// input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamelib/groupctl/aigroupctlc.h"
#include "gamelib/keyinput/gameinput.h"
#include "gamestatic/gamestatic.h"
#include "groupctltables.h"
#include "iomsg.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "testai.h"

namespace
{
using groupctltables::kUserDb;

class AIGroupTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        groupctltables::define();
        roleRow = groupctltables::roleRow(kRole);
        run("gi = new GameInput;\nhero = new Item;\n");
        hero = object<Item>("hero");
        ASSERT_NE(hero, nullptr);
        fresh();
        hero->lml("var allow = 1; var after = 0; var changed = -1; var changes = 0;\n"
                  "void OnAiGroupChg(p) { changed = p; changes = changes + 1; }\n");
        ai = new TestAi();
        hero->setVar("_ai", ai.get());
    }
    void TearDown() override
    {
        ai = nullptr;
        ctl = nullptr;
        roleRow.reset();
        ScriptTreeTest::TearDown();
    }
    long heroVar(const char* name)
    {
        VREF v = hero->getVar(name);
        return v ? long(v->to_long()) : -999;
    }
    // A new control under the character, the window's variable "ctl".
    void fresh()
    {
        if (ctl)
            ctl->del();
        ctl = new AIGroupCtlC();
        ctl->setParent(hero, nullptr);
        windowA->setVar("ctl", ctl.get());
    }
    void bind(int32_t role = kRole) { call("SETBODYID", script::ARGS(long(role))); }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return ctl->fun(method, args);
    }
    long answer(const script::CFUNRESULT& r)
    {
        return r.IsCall() && r.hasValue() ? long(r.to_scriptobject()->to_long()) : -999;
    }
    long setAiGid(long n) { return answer(call("SetAiGID", script::ARGS(n))); }
    uint64_t sent() const { return CGameStatic::FlowStatCount(0); }
    bool inputUser() const
    {
        if (GameInput* gi = GameInput::s_GetInstance())
            for (const InputUser& u : gi->users())
                if (u.user.get() == ctl.get() && u.type == 0)
                    return true;
        return false;
    }

    static constexpr int32_t kRole = 3301;
    Item* hero = nullptr;
    script::VREFT<AIGroupCtlC> ctl;
    script::VREFT<TestAi> ai;
    std::unique_ptr<TBDATA::CDBRow> roleRow;
};

TEST_F(AIGroupTest, TheRoleNamesItsKeySequenceDatabase)
{
    EXPECT_EQ(call("SETBODYID", script::ARGS(long(kRole))).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(ctl->RoleId(), kRole);
    EXPECT_EQ(ctl->UserDb(), kUserDb);
    // Two arguments keep the role id, and the name is built from it again.
    roleRow->SetInt(5, 13);
    run("ctl.SETBODYID(" + std::to_string(kRole + 1) + ", 1);");
    EXPECT_EQ(ctl->RoleId(), kRole);
    EXPECT_EQ(ctl->UserDb(), "a13user.mdb");
    // A role without a row keeps the name it had.
    run("ctl.SETBODYID(" + std::to_string(kRole + 50) + ");");
    EXPECT_EQ(ctl->RoleId(), kRole + 50);
    EXPECT_EQ(ctl->UserDb(), "a13user.mdb");
}

TEST_F(AIGroupTest, GroupStartsByTable)
{
    struct Case
    {
        const char* what;
        bool bound;    // SETBODYID ran for the role
        long group;    // -1: SetAiGID without argument
        long allow;    // the condition's answer for group 7
        long expected; // SetAiGID's answer
        long plan;     // the current plan afterwards
        std::vector<long> runs;
        long after;   // the after-scripts' count
        long changed; // OnAiGroupChg's plan, -1 for none
        bool told;    // the server was sent the group
    } cases[] = {
        {"no argument", true, -1, 1, -1, -1, {}, 0, -1, false},
        {"no key-sequence database", false, 7, 1, -2, -1, {}, 0, -1, false},
        {"no row", true, 55, 1, -4, -1, {}, 0, -1, false},
        {"a group with both scripts", true, 7, 1, 0, 70, {70}, 1, 70, true},
        {"a refusing condition still runs the plan", true, 7, 0, 0, 70, {70}, 0, -1, true},
        {"no scripts", true, 8, 1, 0, 80, {80}, 0, 80, true},
        {"an after-script only", true, 9, 0, 0, 90, {90}, 10, 90, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fresh();
        hero->lml(("allow = " + std::to_string(c.allow) + "; after = 0; changed = -1;").c_str());
        if (c.bound)
            bind();
        ai->runs.clear();
        ai->reads = 0;
        const uint64_t before = sent();
        const long got = c.group < 0 ? answer(call("SetAiGID")) : setAiGid(c.group);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(ctl->CurrentPlan(), c.plan);
        EXPECT_EQ(ai->runs, c.runs);
        EXPECT_EQ(heroVar("after"), c.after);
        EXPECT_EQ(heroVar("changed"), c.changed);
        // "_SetAiGID" and four bytes.
        EXPECT_EQ(sent() - before, c.told ? 13u : 0u);
        // Before a first start the AI is not asked for its plan.
        EXPECT_EQ(ai->reads, 0);
    }
}

TEST_F(AIGroupTest, ARunningPlanHoldsTheNextStartBack)
{
    bind();
    ASSERT_EQ(setAiGid(8), 0);
    ASSERT_EQ(ai->runs, std::vector<long>{80});
    const long changes = heroVar("changes");

    // The AI runs plan 0: the start answers it and does nothing else.
    ai->curPlan = 0;
    const uint64_t before = sent();
    EXPECT_EQ(setAiGid(7), 0);
    EXPECT_EQ(ai->reads, 1);
    EXPECT_EQ(ai->runs, std::vector<long>{80});
    EXPECT_EQ(heroVar("changes"), changes);
    EXPECT_EQ(ctl->CurrentPlan(), 80);
    EXPECT_EQ(sent(), before);
    ai->curPlan = 80;
    EXPECT_EQ(setAiGid(7), 80);
    EXPECT_EQ(ai->runs, std::vector<long>{80});

    // Done (-1), or no answer at all: the next start goes ahead.
    ai->curPlan = -1;
    EXPECT_EQ(setAiGid(7), 0);
    ai->curPlan.reset();
    EXPECT_EQ(setAiGid(9), 0);
    EXPECT_EQ(ai->runs, (std::vector<long>{80, 70, 90}));
    EXPECT_EQ(sent() - before, 26u);
}

TEST_F(AIGroupTest, WithoutAnAIObjectEachStartIsReportedAndStillGoesOn)
{
    hero->setVar("_ai", static_cast<script::ScriptObject*>(nullptr));
    bind();
    boxes.clear();
    const uint64_t before = sent();
    EXPECT_EQ(setAiGid(8), 0);
    EXPECT_EQ(setAiGid(9), 0);
    int reports = 0;
    for (const auto& b : boxes)
        reports += b.text.find("找不到ai!!!!!") != std::string::npos;
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(ctl->CurrentPlan(), 90);
    EXPECT_EQ(sent() - before, 26u);
    // Found once it is there, and kept.
    hero->setVar("_ai", ai.get());
    EXPECT_EQ(setAiGid(8), 0);
    hero->setVar("_ai", static_cast<script::ScriptObject*>(nullptr));
    EXPECT_EQ(setAiGid(9), 0);
    EXPECT_EQ(ai->runs, (std::vector<long>{80, 90}));
}

TEST_F(AIGroupTest, TheServersGroupRunsItsScriptsOnly)
{
    auto message = [&](const std::string& payload)
    {
        IOMSG msg{};
        msg.length = int(payload.size());
        return ctl->netFun(script::idOf("_SetAiGID"), payload.data(), &msg);
    };
    const std::string seven("\x07\x00\x00\x00", 4);
    // No key-sequence database: ignored.
    EXPECT_EQ(message(seven), 1);
    EXPECT_EQ(heroVar("after"), 0);
    bind();
    // Short payloads are ignored with a trace.
    for (size_t n : {1u, 3u})
        EXPECT_EQ(message(seven.substr(0, n)), 1) << n;
    EXPECT_EQ(heroVar("after"), 0);
    EXPECT_TRUE(keepingprobe::traced("_SetAiGID: 3 bytes, 4 needed"));
    const uint64_t before = sent();
    EXPECT_EQ(message(seven + "xyz"), 1);
    EXPECT_EQ(heroVar("after"), 1);
    EXPECT_EQ(heroVar("changed"), 70);
    // Neither the plan nor the server.
    EXPECT_TRUE(ai->runs.empty());
    EXPECT_EQ(ctl->CurrentPlan(), -1);
    EXPECT_EQ(sent(), before);
}

TEST_F(AIGroupTest, ControlMakesItAnInputUserWithTheRolesSequences)
{
    bind();
    EXPECT_FALSE(inputUser());
    run("ctl.SetControl(hero);");
    EXPECT_TRUE(inputUser());
    GameInput* gi = GameInput::s_GetInstance();
    ASSERT_NE(gi, nullptr);
    ASSERT_NE(gi->list(0), nullptr);
    std::vector<int> numbers;
    for (const KeySequence& s : gi->list(0)->sequences())
        numbers.push_back(s.number);
    EXPECT_EQ(numbers, (std::vector<int>{7, 8}));
    // A sequence the game input fires starts its group.
    GameInput::s_SimulateKeyDownOrUp(4, true);
    EXPECT_EQ(ai->runs, std::vector<long>{80});
    // A value that is not an item gives control up.
    run("ctl.SetControl(5);");
    EXPECT_FALSE(inputUser());
    run("ctl.SetControl(hero); ctl.SetControl();");
    EXPECT_FALSE(inputUser());
    // Deleting the control gives it up too.
    run("ctl.SetControl(hero);");
    EXPECT_TRUE(inputUser());
    run("ctl.del();");
    EXPECT_FALSE(inputUser());
}

// A page may delete its game input before the controls it lists: no longer
// the instance, the input cannot hear them go, and a control it kept would
// keep the character and the tree above it alive as long as the input.
TEST_F(AIGroupTest, AGameInputDeletedFirstLetsGoOfItsUsers)
{
    bind();
    run("ctl.SetControl(hero);");
    script::VREFT<GameInput> gi(GameInput::s_GetInstance());
    ASSERT_NE(gi, nullptr);
    GameInput::s_SetExclusiveUser(ctl.get(), true, 0);
    GameInput::s_AddShortcutUser(hero);
    GameInput::s_AddExclusiveShortcutUser(hero);
    ASSERT_TRUE(inputUser());
    ASSERT_EQ(gi->exclusiveUser().user.get(), ctl.get());

    run("gi.del();");
    EXPECT_EQ(GameInput::s_GetInstance(), nullptr);
    EXPECT_TRUE(gi->users().empty());
    EXPECT_EQ(gi->exclusiveUser().user.get(), nullptr);
    EXPECT_TRUE(gi->shortcutUsers().empty());
    EXPECT_TRUE(gi->exclusiveShortcutUsers().empty());
    // The control goes later, with nothing left to tell.
    run("ctl.del();");
    EXPECT_TRUE(ctl->isDestroyed());
}
} // namespace
