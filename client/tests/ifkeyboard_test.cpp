// The keyboard interface of a character against the live game input, a
// recording state machine and the real position manager: the role's
// database and the input type in either order, fired sequences and the key
// direction with control on and off, one-shot key hooks, the release check,
// forbidden keys, naming, and siblings that go away under it.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "gamecolumns.h"
#include "gamelib/cbody/ifkeyboard/ifkeyboard.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamelib/keyinput/gameinput.h"
#include "gameservertables.h"
#include "support/ifkeyfsm.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "winheadless.h"
#include "wintime.h"

namespace
{
using gamecolumns::columns;
using gamecolumns::kText;
using tbdatafixture::TableBuilder;

const char kRoleDb[] = "ifkeyrole.mdb";
const char kOtherDb[] = "ifkeyother.mdb";
constexpr int32_t kRole = 4711;

void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // keydef: key text, timing text, priority, block time, number, -, -,
                       // long-press time.
                       auto keydef = [](std::initializer_list<std::pair<const char*, int>> rows)
                       {
                           TableBuilder t(columns(8, {{0, kText}, {1, kText}}));
                           for (const auto& r : rows)
                               t.row()
                                   .text(0, r.first)
                                   .text(1, "")
                                   .set(2, int32_t(0))
                                   .set(3, int32_t(0))
                                   .set(4, int32_t(r.second))
                                   .set(7, int32_t(0));
                           return t;
                       };
                       tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
                       ASSERT_NE(store, nullptr);
                       store->tables.emplace(std::make_pair(std::string(kRoleDb), std::string("keydef")),
                                             keydef({{"4a", 41}, {"5a", 51}}));
                       store->tables.emplace(std::make_pair(std::string(kOtherDb), std::string("keydef")),
                                             keydef({{"7a", 71}}));
                       CDBSetInterface* set = TBDATA::GetDBSetInterface();
                       for (const char* db : {kRoleDb, kOtherDb})
                       {
                           tbdatafixture::defineDatabase(db);
                           set->SetRowKey(db, "keydef", 4, DBUSETYPE_BUF);
                       }
                   });
}

using ifkeytest::IfkTestFsm;

class IfKeyboardTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        defineTables();
        platform_win::UseFakeClock(200000);
        ifkeytest::registerFsm();
        // The character: position manager, a pad, the state machine at
        // child 2 (where the release check finds it), the keyboard
        // interface.
        run("gi = new GameInput;\n"
            "var entered = 0;\n"
            "void onEnter() { entered = entered + 1; }\n"
            "hero = new Item { pm = new KsPosmgr; pad = new Item; fsm = new IfkTestFsm; key = new IfKeyboard; };\n"
            "key = hero.key;\n"
            "key.SetFsm(hero.fsm);\n"
            "key.SETPOSMGR(hero.pm);\n");
        input = GameInput::s_GetInstance();
        ASSERT_NE(input, nullptr);
        // Headless there is no device window; the keys are fed to the
        // states directly.
        input->m_bKeyboard = true;
        key = native<IfKeyboard>("hero.key");
        fsm = native<IfkTestFsm>("hero.fsm");
        pm = native<KsPosmgr>("hero.pm");
        ASSERT_TRUE(key && fsm && pm);
    }
    void TearDown() override
    {
        input = nullptr;
        platform_win::UseRealClock();
        ScriptTreeTest::TearDown();
    }
    template <class T> T* native(const std::string& expr)
    {
        VREF v = run("return " + expr + ";");
        return dynamic_cast<T*>(v.get());
    }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return key->fun(method, args);
    }
    // Holds exactly the function keys given in state 0.
    void hold(std::initializer_list<int> keys, int type = 0)
    {
        bool v[kFunctionKeyCount] = {};
        for (int k : keys)
            v[k] = true;
        ASSERT_NE(input->state(type), nullptr);
        input->state(type)->ApplyFunctionKeys(v);
    }
    const InputUser* record() const
    {
        for (const InputUser& u : input->users())
            if (u.user.get() == key)
                return &u;
        return nullptr;
    }

    GameInput* input = nullptr;
    IfKeyboard* key = nullptr;
    IfkTestFsm* fsm = nullptr;
    KsPosmgr* pm = nullptr;
};

// A number and a text.
script::ARGS numText(long n, const char* t)
{
    script::ARGS a(n);
    a.add(t);
    return a;
}

std::vector<int> numbers(const DisposeList* list)
{
    std::vector<int> out;
    if (list)
        for (const KeySequence& s : list->sequences())
            out.push_back(s.number);
    return out;
}
} // namespace

TEST_F(IfKeyboardTest, TheRolesDatabaseWaitsForTheInputType)
{
    // A role without a row is refused and changes nothing.
    EXPECT_TRUE(call("SETBODYID", script::ARGS(long(kRole + 1))).isError());
    EXPECT_EQ(key->DbName(), "");

    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &kRole, 1);
    ASSERT_TRUE(role.SetString(6, kRoleDb));
    EXPECT_FALSE(call("SETBODYID", script::ARGS(long(kRole))).isError());
    EXPECT_EQ(key->DbName(), kRoleDb);
    // No input type yet: the game input has neither the user nor the list.
    EXPECT_EQ(record(), nullptr);
    EXPECT_EQ(input->list(0), nullptr);

    EXPECT_FALSE(call("SETKeyboardtype", script::ARGS(long(0))).isError());
    EXPECT_EQ(key->KeyboardType(), 0);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->type, 0);
    EXPECT_EQ(numbers(input->list(0)), (std::vector<int>{41, 51}));
    EXPECT_EQ(num("return key.GetKeyType();"), 0);

    // With the type known, a new role's database goes to the game input at once.
    const int32_t other = kRole + 2;
    TBDATA::CDBRow second(CGameStatic::kServerDb, "rolescp", 0, &other, 1);
    ASSERT_TRUE(second.SetString(6, kOtherDb));
    EXPECT_FALSE(call("SETBODYID", script::ARGS(long(other))).isError());
    EXPECT_EQ(numbers(input->list(0)), (std::vector<int>{71}));
    // ResetDbName gives type 0 the role's database again.
    input->SetDbname(0, kRoleDb);
    EXPECT_EQ(numbers(input->list(0)), (std::vector<int>{41, 51}));
    EXPECT_FALSE(call("ResetDbName").isError());
    EXPECT_EQ(numbers(input->list(0)), (std::vector<int>{71}));
}

TEST_F(IfKeyboardTest, SetDbnameRegistersAndLoadsTheType)
{
    run("key.SETDBNAME(1, \"" + std::string(kOtherDb) + "\");");
    EXPECT_EQ(key->KeyboardType(), 1);
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->type, 1);
    EXPECT_EQ(numbers(input->list(1)), (std::vector<int>{71}));
    // Registering again keeps the one record.
    run("key.SETKeyboardtype(1);");
    int records = 0;
    for (const InputUser& u : input->users())
        records += u.user.get() == key;
    EXPECT_EQ(records, 1);
}

TEST_F(IfKeyboardTest, WrongArgumentCountsAreRefused)
{
    const struct
    {
        const char* method;
        script::ARGS args;
    } cases[] = {
        {"SETKeyboardtype", script::ARGS()},
        {"SETKeyboardtype", script::ARGS(long(0), long(1))},
        {"SETDBNAME", script::ARGS(long(0))},
        {"SETDBNAME", [] { script::ARGS a = numText(0, kRoleDb); a.add(long(1)); return a; }()},
        {"SETBODYID", script::ARGS()},
        {"CallGameKey", script::ARGS()},
        {"CallGameKey", script::ARGS(long(1), long(2))},
        {"IsControl", script::ARGS()},
        {"SetInputPrint", script::ARGS()},
        {"SetFsm", script::ARGS()},
        {"SETPOSMGR", script::ARGS()},
        {"AddKeyEvent", script::ARGS(long(28))},
        {"DI_ONKEYDOWN", script::ARGS(long(28))},
        {"DI_ShortcutKey", script::ARGS()},
        {"name", script::ARGS()},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(call(c.method, c.args).isError()) << c.method << " with " << c.args.size();
    EXPECT_EQ(key->KeyboardType(), -1);
    EXPECT_EQ(record(), nullptr);
    EXPECT_TRUE(fsm->inputs.empty());
}

TEST_F(IfKeyboardTest, SequencesAndTheDirectionFollowTheControlSwitch)
{
    run("key.SETKeyboardtype(0);");
    // Function key 3 alone: 90.0456 to the state machine, turned to 270.0456
    // for the position manager.
    hold({3});
    key->OnUpdate(1);
    ASSERT_EQ(fsm->dirs.size(), 1u);
    EXPECT_NEAR(fsm->dirs[0], 90.0456, 1e-3);
    EXPECT_NEAR(pm->KeyDir(), 270.0456, 1e-3);
    run("key.CallGameKey(41);");
    EXPECT_EQ(fsm->inputs, (std::vector<int>{41}));

    // Control off: sequences are traced only, the direction goes nowhere.
    run("key.IsControl = 0;");
    EXPECT_FALSE(key->Control());
    hold({1});
    key->OnUpdate(2);
    platform_win::AdvanceClock(60); // past the hold delay of the released key 3
    hold({1});
    key->OnUpdate(3);
    run("key.CallGameKey(42);");
    EXPECT_EQ(fsm->dirs.size(), 1u);
    EXPECT_NEAR(pm->KeyDir(), 270.0456, 1e-3);
    EXPECT_EQ(fsm->inputs, (std::vector<int>{41}));
    EXPECT_TRUE(keepingprobe::traced("IfKeyboard callgamekey 序列42通过"));

    // Back on: key 1 (180.0913) reaches the manager as 0.0913; no direction as 361.
    run("key.IsControl(1);");
    key->OnUpdate(4);
    EXPECT_NEAR(pm->KeyDir(), 0.0913, 1e-3);
    hold({});
    platform_win::AdvanceClock(60); // past the hold delay
    hold({});
    key->OnUpdate(4);
    EXPECT_EQ(fsm->dirs.back(), 361.0f);
    EXPECT_EQ(pm->KeyDir(), 361.0f);

    // A state machine that does not take the direction now: -1, unturned.
    fsm->takesDir = false;
    hold({3});
    key->OnUpdate(5);
    EXPECT_EQ(pm->KeyDir(), -1.0f);
}

TEST_F(IfKeyboardTest, FiredSequencesFromTheGameInputReachTheStateMachine)
{
    run("key.SETDBNAME(0, \"" + std::string(kRoleDb) + "\");");
    FunctionKeyState* s = input->state(0);
    DisposeList* list = input->list(0);
    ASSERT_TRUE(s && list);
    platform_win::AdvanceClock(20);
    hold({5});
    InputUpdate u;
    u.released = s->releasedMask();
    u.pressed = s->pressedMask();
    u.held = s->heldMask();
    u.direction = 8;
    u.pressTimes = s->pressTimes();
    u.users = &input->users();
    list->DisposeKeyList(u);
    EXPECT_EQ(fsm->inputs, (std::vector<int>{51}));
}

TEST_F(IfKeyboardTest, OneShotKeyHooksRunOnceOnTheKeyboardOnly)
{
    EXPECT_FALSE(call("AddKeyEvent", numText(28, "onEnter")).isError());
    EXPECT_TRUE(call("AddKeyEvent", numText(28, "onEnter")).isError());
    EXPECT_FALSE(call("AddKeyEvent", numText(57, "onEnter")).isError());
    // A joystick key of the same code runs nothing.
    EXPECT_TRUE(call("DI_ONKEYDOWN", script::ARGS(long(28), long(1))).isError());
    EXPECT_EQ(num("return entered;"), 0);
    EXPECT_TRUE(key->HasKeyEvent(28));
    // Another key runs nothing but its own hook.
    EXPECT_FALSE(call("DI_ONKEYDOWN", script::ARGS(long(30), long(0))).isError());
    EXPECT_EQ(num("return entered;"), 0);
    EXPECT_FALSE(call("DI_ONKEYDOWN", script::ARGS(long(28), long(0))).isError());
    EXPECT_EQ(num("return entered;"), 1);
    EXPECT_FALSE(call("DI_ONKEYDOWN", script::ARGS(long(28), long(0))).isError());
    EXPECT_EQ(num("return entered;"), 1);
    // Hooked again after it ran.
    EXPECT_FALSE(call("AddKeyEvent", numText(28, "onEnter")).isError());
    EXPECT_FALSE(call("DI_ONKEYDOWN", script::ARGS(long(28), long(0))).isError());
    EXPECT_EQ(num("return entered;"), 2);
    EXPECT_TRUE(key->HasKeyEvent(57));
}

TEST_F(IfKeyboardTest, ReleaseCheckLetsTheStateMachineTakeInputForKeysThatAreUp)
{
    run("key.SETKeyboardtype(0);");
    const struct
    {
        std::vector<int> held;
        std::vector<long> accepts;
    } cases[] = {
        {{}, {20, 25}},
        {{5}, {25}},
        {{6}, {20}},
        {{5, 6}, {}},
    };
    for (const auto& c : cases)
    {
        bool v[kFunctionKeyCount] = {};
        for (int k : c.held)
            v[k] = true;
        input->state(0)->ApplyFunctionKeys(v);
        // A key pressed at this very tick counts as not held yet.
        platform_win::AdvanceClock(10);
        fsm->accepts.clear();
        run("key.ReleasePause();");
        EXPECT_EQ(fsm->accepts, c.accepts) << c.held.size();
    }
}

TEST_F(IfKeyboardTest, DisableKeyForbidsOneOfTheAttackKeysAndAllowsAllAgain)
{
    run("key.SETKeyboardtype(0);");
    ASSERT_NE(record(), nullptr);
    for (int round = 0; round < 12; ++round)
    {
        run("key.DisableKey(0);");
        const uint32_t forbidden = record()->forbiddenKeys;
        EXPECT_NE(forbidden, 0u);
        EXPECT_EQ(forbidden & ~uint32_t(0x70), 0u) << std::hex << forbidden; // keys 4, 5, 6 only
        run("key.DisableKey(1);");
        EXPECT_EQ(record()->forbiddenKeys, 0u);
    }
}

TEST_F(IfKeyboardTest, NameMovesItToChild27AndPublishesIt)
{
    Item* hero = native<Item>("hero");
    ASSERT_NE(hero, nullptr);
    for (int i = 0; i < 30; ++i)
    {
        Item* pad = new Item();
        pad->setParent(hero, nullptr);
    }
    run("key.name = \"IFKEY\";");
    EXPECT_STREQ(key->getName(), "IFKEY");
    EXPECT_EQ(native<IfKeyboard>("hero.IFKEY"), key);
    EXPECT_EQ(hero->find("IFKEY", 0), key);
    Item* at27 = dynamic_cast<Item*>(hero->node_getChild(27));
    EXPECT_EQ(at27, key);
}

TEST_F(IfKeyboardTest, SelfControlAndDeletionLeaveTheGameInput)
{
    run("key.SETKeyboardtype(2);");
    ASSERT_NE(record(), nullptr);
    run("key.CloseSelfKeyCtrl();");
    EXPECT_EQ(record(), nullptr);
    run("key.OpenSelfKeyCtrl();");
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(record()->type, 2);
    // Deleted with its character: the game input no longer holds it.
    key->del();
    key = nullptr;
    for (const InputUser& u : input->users())
        EXPECT_FALSE(dynamic_cast<IfKeyboard*>(u.user.get())) << "a record of the deleted interface";
}

TEST_F(IfKeyboardTest, SiblingsThatGoAwayCountAsUnset)
{
    run("key.SETKeyboardtype(0);");
    EXPECT_EQ(key->Fsm(), static_cast<FsmInterface*>(fsm));
    EXPECT_EQ(key->Posmgr(), static_cast<PosmgrInterface*>(pm));
    // An item without the interface unsets it; an argument that is no item
    // keeps it.
    run("key.SETPOSMGR(3);");
    EXPECT_EQ(key->Posmgr(), static_cast<PosmgrInterface*>(pm));
    run("key.SETPOSMGR(hero.pad);");
    EXPECT_EQ(key->Posmgr(), nullptr);
    run("key.SETPOSMGR(hero.pm);");

    // The test keeps the state machine's memory to read it afterwards.
    script::VREFT<IfkTestFsm> keepFsm(fsm);
    const size_t dirsBefore = fsm->dirs.size();
    fsm->del();
    pm->del();
    EXPECT_EQ(key->Fsm(), nullptr);
    EXPECT_EQ(key->Posmgr(), nullptr);
    hold({3});
    key->OnUpdate(1);
    run("key.CallGameKey(41);");
    EXPECT_EQ(fsm->dirs.size(), dirsBefore);
    EXPECT_TRUE(fsm->inputs.empty());
}
