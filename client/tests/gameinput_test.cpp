// The game input through the real runtime: a page-made "GameInput" in a
// window bound to a headless native window, keys, mouse and joystick
// injected through the window layer, users and shortcut users made in gml.
// Covers the window in the background, a second instance, exclusive users,
// the mouse keys, key names, shortcut users removing themselves, simulated
// keys, the mouse distance, destroyed users, custom keys and the static
// functions without an instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "dinputtest.h"
#include "gameinputstate.h"
#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/gameinput.h"
#include "gameuidb.h"
#include "inputdevices.h"
#include "inputtables.h"
#include "inputuser.h"
#include "item/itemtest.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "wintime.h"
#include "support/testwindow.h"

namespace
{
using testwin::pump;
using testwin::windowClass;

using Log = std::vector<std::string>;

class GameInputTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        static const lumo2::PluginClass user[] = {lumo2::pluginClass<InputTestUser>("InputTestUser")};
        lumo2::registerPluginClasses(user);
    }

    void SetUp() override
    {
        inputtables::define();
        static const bool keySet = []
        {
            gameuidb::world();
            TBDATA::GetDBSetInterface()->SetRowKey(gameuidb::kDb, "KEYSET", 0, DBUSETYPE_BUF);
            return true;
        }();
        (void)keySet;
        platform_win::UseFakeClock(200000);
        TreeTest::SetUp();
        game = CreateWindowExA(0, windowClass(), "game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        other = CreateWindowExA(0, windowClass(), "other", WS_POPUP | WS_VISIBLE, 700, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
        windowA->init(game, "", 0, 0);
        platform_win::InjectActivate(game);
        pump();
        windowA->lml("gi = new GameInput;");
        gi = dynamic_cast<GameInput*>(windowA->getObjectOfValue("gi"));
        ASSERT_NE(gi, nullptr);
        ASSERT_EQ(GameInput::s_GetInstance(), gi);
        // Reads made by the set-up or earlier programs' input are taken.
        frame();
    }

    void TearDown() override
    {
        for (BYTE vk : std::set<BYTE>(m_down))
            key(vk, false);
        if (m_mouseDown)
            platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
        pump();
        if (gi)
            gi->del();
        gi = nullptr;
        platform_dinput::ResetJoysticks();
        // The window's script variables hold the users and the game input.
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        Window::MAINHWND = nullptr;
        DestroyWindow(game);
        DestroyWindow(other);
        pump();
        platform_win::UseRealClock();
    }

    // One frame of the game input, 20 ms after the last, as the item tree
    // runs it.
    void frame()
    {
        platform_win::AdvanceClock(20);
        pump();
        gi->update();
    }
    void key(BYTE vk, bool down)
    {
        platform_win::InjectKey(vk, down);
        if (down)
            m_down.insert(vk);
        else
            m_down.erase(vk);
    }
    InputTestUser* user(const char* name, const char* body = "")
    {
        windowA->lml((std::string(name) + " = new InputTestUser {" + body + "};").c_str());
        return dynamic_cast<InputTestUser*>(windowA->getObjectOfValue(name));
    }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return gi->script_callfunc(script::idOf(method), args, nullptr);
    }

    HWND game = nullptr;
    HWND other = nullptr;
    script::VREFT<GameInput> gi;
    std::set<BYTE> m_down;
    bool m_mouseDown = false;
};

TEST_F(GameInputTest, KeysAndSequencesReachTheUsersOfTheirType)
{
    InputTestUser* u0 = user("u0");
    InputTestUser* u1 = user("u1");
    windowA->lml("gi.addUser(u0, 0); gi.addUser(u1, 1);"
                 "gi.SetDbname(0, \"gitest.mdb\"); gi.SetDbname(1, \"gitest.mdb\");");
    EXPECT_FALSE(gi->addUser(u0, 0)); // already there
    EXPECT_FALSE(gi->addUser(u0, 3));
    key('W', true);
    frame();
    // Sequences first, then the key events.
    EXPECT_EQ(u0->log, (Log{"s100", "d17:0"}));
    EXPECT_EQ(u1->log, (Log{"s100", "d17:0"}));
    EXPECT_FLOAT_EQ(GameInput::s_GetDirectionAngle(0), 0.0f);
    EXPECT_EQ(GameInput::GetGameInputSlotState(0), 0);
    key('W', false);
    frame();
    EXPECT_EQ(u0->log, (Log{"s100", "d17:0", "s101", "u17:0"}));
    // Type 2 reads the second keyboard column: the up arrow is its key 0.
    windowA->lml("gi.SetDbname(2, \"gitest.mdb\"); u2 = new InputTestUser; gi.addUser(u2, 2);");
    auto* u2 = dynamic_cast<InputTestUser*>(windowA->getObjectOfValue("u2"));
    platform_win::InjectKey(VK_UP, true, true);
    frame();
    EXPECT_EQ(u2->log, (Log{"s100", "d200:0"}));
    EXPECT_EQ(u0->log.size(), 5u); // the key event only: 200 is none of type 0's keys
    EXPECT_EQ(u0->log.back(), "d200:0");
    platform_win::InjectKey(VK_UP, false, true);
    windowA->lml("gi.DeleteUser(u1);");
    frame();
    const size_t before = u1->log.size();
    key('W', true);
    frame();
    EXPECT_EQ(u1->log.size(), before);
}

TEST_F(GameInputTest, InTheBackgroundNothingHappensAndNoDirectionReads)
{
    InputTestUser* u0 = user("u0");
    gi->addUser(u0, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    key('W', true);
    frame();
    ASSERT_EQ(GameInput::GetGameInputSlotState(0), 0);
    const size_t seen = u0->log.size();
    platform_win::InjectActivate(other);
    key('S', true);
    frame();
    frame();
    EXPECT_EQ(u0->log.size(), seen);
    EXPECT_FLOAT_EQ(GameInput::s_GetDirectionAngle(0), 361.0f);
    EXPECT_EQ(GameInput::GetGameInputSlotState(0), 8);
    EXPECT_EQ(gi->state(0)->directionAngle(), 361.0);
    // Input off works the same in front.
    platform_win::InjectActivate(game);
    windowA->lml("gi.SetOnUse(0);");
    key('D', true);
    frame();
    EXPECT_EQ(u0->log.size(), seen);
    EXPECT_EQ(GameInput::GetGameInputSlotState(0), 8);
    EXPECT_TRUE(call("SetOnUse").isError());
}

TEST_F(GameInputTest, ASecondGameInputDeletesItself)
{
    windowA->lml("gi2 = new GameInput;");
    auto* second = dynamic_cast<GameInput*>(windowA->getObjectOfValue("gi2"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_EQ(GameInput::s_GetInstance(), gi.get());
    InputTestUser* u0 = user("u0");
    EXPECT_TRUE(GameInput::s_addUser(u0, 0));
    key('J', true);
    frame();
    EXPECT_EQ(u0->log, (Log{"d36:0"}));
}

TEST_F(GameInputTest, AnExclusiveUserGetsItsTypeAndNobodyElseGetsAnything)
{
    InputTestUser* u0 = user("u0");
    InputTestUser* u1 = user("u1");
    InputTestUser* ex = user("ex");
    windowA->lml("gi.addUser(u0, 0); gi.addUser(u1, 1); gi.SetDbname(0, \"gitest.mdb\");"
                 "gi.SetDbname(1, \"gitest.mdb\"); gi.SetExclusiveUser(ex);");
    EXPECT_EQ(gi->exclusiveUser().user.get(), ex);
    EXPECT_EQ(gi->users().size(), 3u); // enabling adds the user
    key('W', true);
    frame();
    EXPECT_EQ(ex->log, (Log{"s100", "d17:0"}));
    EXPECT_TRUE(u0->log.empty());
    EXPECT_TRUE(u1->log.empty());
    // An exclusive user of type 1 takes the type-1 events only.
    GameInput::s_SetExclusiveUser(ex, true, 1);
    key('W', false);
    frame();
    EXPECT_EQ(ex->log, (Log{"s100", "d17:0", "s101", "u17:0"}));
    EXPECT_TRUE(u0->log.empty());
    windowA->lml("gi.SetExclusiveUser(ex, 0);");
    EXPECT_EQ(gi->exclusiveUser().user.get(), nullptr);
    key('W', true);
    frame();
    EXPECT_EQ(u0->log, (Log{"s100", "d17:0"}));
    // ex stays a user of type 0 (its first record is kept).
    EXPECT_EQ(ex->log.size(), 6u);
    // Disabling the exclusive user's use clears it too.
    gi->SetExclusiveUser(ex, true, 0);
    GameInput::s_SetUserOnUse(ex, false);
    EXPECT_EQ(gi->exclusiveUser().user.get(), nullptr);
}

TEST_F(GameInputTest, AMouseButtonPressesItsFunctionKeyUntilForbidden)
{
    InputTestUser* u0 = user("u0");
    gi->addUser(u0, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    windowA->lml("gi.SetMouseKeyIndex(0, 4);");
    platform_win::InjectMouseMove(100, 100);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    m_mouseDown = true;
    frame();
    EXPECT_TRUE(gi->state(0)->heldMask() & (1u << 4));
    EXPECT_EQ(u0->of('s'), (Log{"s104"}));
    EXPECT_TRUE(GameInput::s_IsMouseButtonDown(0));
    EXPECT_TRUE(gameinput::LeftButtonHeld());
    frame();
    EXPECT_TRUE(gi->state(0)->heldMask() & (1u << 4));
    windowA->lml("gi.ForbidMouseKey(0, 1);");
    frame();
    EXPECT_FALSE(gi->state(0)->heldMask() & (1u << 4));
    EXPECT_TRUE(gi->state(0)->releasedMask() & (1u << 4));
    // The button itself still reads down.
    EXPECT_TRUE(GameInput::s_IsMouseButtonDown(0));
    windowA->lml("gi.ForbidMouseKey(0, 0); gi.SetMouseOnUse(0);");
    frame();
    EXPECT_FALSE(gi->state(0)->heldMask() & (1u << 4));
    EXPECT_TRUE(call("SetMouseKeyIndex", script::ARGS(long(0))).isError());
}

TEST_F(GameInputTest, KeyNamesOfTheKeySet)
{
    EXPECT_EQ(gi->GetDefineKeyByStr("Attack"), "J");
    EXPECT_EQ(gi->GetDefineKeyByStr("Back"), "S");
    EXPECT_EQ(gi->GetDefineKeyByStr("Nope"), "");
    EXPECT_EQ(gi->GetDefineKeyByStr("Special"), ""); // function key 15
    windowA->lml(
        "var a = gi.GetDefineKeyByStr(\"Forward\"); var b = \"[\" + gi.GetDefineKeyByStr(\"Nope\") + \"]\";");
    EXPECT_STREQ(windowA->getVar("a")->to_string(), "W");
    EXPECT_STREQ(windowA->getVar("b")->to_string(), "[]");
    struct Case
    {
        int code;
        const char* name;
    };
    for (const Case& c : {Case{1, "Escape"}, Case{30, "A"}, Case{29, "左Ctrl"}, Case{157, "右Ctrl"},
                          Case{156, "Numpad Enter"}, Case{203, "Left Arrow"}, Case{211, "Delete"},
                          Case{219, "左WinKey"}, Case{84, ""}, Case{255, ""}, Case{-1, ""}, Case{256, ""}})
        EXPECT_STREQ(GameInput::KeyName(c.code), c.name) << c.code;
}

TEST_F(GameInputTest, AShortcutUserThatRemovesItselfStopsTheFramesMethodCalls)
{
    windowA->lml("var trail = \"-\"; void note(t) { trail = trail + t; }");
    InputTestUser* a =
        user("a", "void DI_ShortcutKey(id) { note(\"A\" + id + \";\"); gi.DelShortcutUser(this); }");
    InputTestUser* b = user("b", "void DI_ShortcutKey(id) { note(\"B\" + id + \";\"); }");
    windowA->lml("gi.AddShortcutUser(a); gi.AddShortcutUser(b); gi.AddShortcutUser(b);");
    ASSERT_EQ(gi->shortcutUsers().size(), 2u);
    key('5', true); // scan code 6: shortcut 1
    frame();
    EXPECT_STREQ(windowA->getVar("trail")->to_string(), "-A1;B1;");
    EXPECT_TRUE(a->log.empty());
    EXPECT_TRUE(b->log.empty());
    key('5', false);
    frame();
    key('5', true);
    frame();
    EXPECT_STREQ(windowA->getVar("trail")->to_string(), "-A1;B1;B1;");
    EXPECT_EQ(b->log, (Log{"k1"}));
    // Ctrl+5 is shortcut 2; a forbidden id never arrives.
    key(VK_CONTROL, true);
    key('5', false);
    frame();
    windowA->lml("gi.SetForbidShortcutKey(2, 0);");
    key('5', true);
    frame();
    EXPECT_EQ(b->log, (Log{"k1", "k1"})); // 6 alone takes over
    EXPECT_EQ(GameInput::s_IsModifierDown(2), true);
    EXPECT_EQ(call("GetPressingKey", script::ARGS(long(2))).to_scriptobject()->to_long(), 1);
}

// A user whose class has no native DI_ShortcutKey: its script function is the
// whole delivery and runs once a shortcut, exclusive or not.
TEST_F(GameInputTest, AScriptOnlyShortcutUserHearsEachShortcutOnce)
{
    windowA->lml("var trail = \"-\"; void note(t) { trail = trail + t; }"
                 "class ScriptShortcuts Item { void DI_ShortcutKey(id) { note(\"S\" + id + \";\"); } }"
                 "s = new ScriptShortcuts; gi.AddShortcutUser(s);");
    key('5', true); // scan code 6: shortcut 1
    frame();
    EXPECT_STREQ(windowA->getVar("trail")->to_string(), "-S1;");
    windowA->lml("gi.AddExclusiveShortcutUser(s);");
    key('5', false);
    frame();
    key('5', true);
    frame();
    EXPECT_STREQ(windowA->getVar("trail")->to_string(), "-S1;S1;");
}

TEST_F(GameInputTest, TheLastExclusiveShortcutUserTakesEveryShortcut)
{
    InputTestUser* a = user("a");
    InputTestUser* b = user("b");
    InputTestUser* c = user("c");
    gi->AddShortcutUser(a);
    gi->AddExclusiveShortcutUser(b);
    gi->AddExclusiveShortcutUser(c);
    gi->AddExclusiveShortcutUser(b); // moves to the end
    EXPECT_EQ(gi->shortcutUsers().size(), 3u);
    key('5', true);
    frame();
    EXPECT_EQ(b->log, (Log{"k1"}));
    EXPECT_TRUE(a->log.empty());
    EXPECT_TRUE(c->log.empty());
    gi->DelExclusiveShortcutUser(b);
    key('5', false);
    frame();
    key('5', true);
    frame();
    EXPECT_EQ(c->log, (Log{"k1"}));
    gi->DelShortcutUser(c);
    key('5', false);
    frame();
    key('5', true);
    frame();
    EXPECT_EQ(a->log, (Log{"k1"}));
    EXPECT_EQ(b->log, (Log{"k1", "k1"}));
}

TEST_F(GameInputTest, ForbiddenShortcutModes)
{
    struct Step
    {
        int id, mode;
        std::vector<int> after;
    };
    const Step steps[] = {{4, 0, {4}},
                          {4, 0, {4}},
                          {5, 0, {4, 5}},
                          {4, 1, {5}},
                          {0, 2, {}},
                          {0, 3, {1, 2, 7, 9, 12}},
                          {0, 9, {1, 2, 7, 9, 12}}};
    for (const Step& s : steps)
    {
        GameInput::s_SetForbidShortcutKey(s.id, s.mode);
        EXPECT_EQ(gi->forbiddenShortcuts(), s.after) << s.id << " " << s.mode;
    }
}

TEST_F(GameInputTest, TheHoldDelayTakesExactlyOneArgument)
{
    gi->SetDbname(0, inputtables::kSequenceDb);
    gi->SetDbname(1, inputtables::kSequenceDb);
    EXPECT_TRUE(call("setNotUpdateDirTime", script::ARGS(long(10), long(20))).isError());
    EXPECT_EQ(gi->m_holdDelay, 50);
    EXPECT_EQ(gi->state(0)->holdDelay(), 50u);
    EXPECT_FALSE(call("setNotUpdateDirTime", script::ARGS(long(120))).isError());
    EXPECT_EQ(gi->state(0)->holdDelay(), 120u);
    EXPECT_EQ(gi->state(1)->holdDelay(), 120u);
    windowA->lml("gi.setNotUpdateDirTime = 80;");
    EXPECT_EQ(gi->state(1)->holdDelay(), 80u);
    // States made later take it as well.
    gi->SetDbname(2, inputtables::kSequenceDb);
    EXPECT_EQ(gi->state(2)->holdDelay(), 80u);
}

TEST_F(GameInputTest, ASimulatedDownCountsAsPressAndRelease)
{
    InputTestUser* u0 = user("u0");
    InputTestUser* u1 = user("u1");
    gi->addUser(u0, 0);
    gi->addUser(u1, 1);
    gi->SetDbname(0, inputtables::kSequenceDb);
    windowA->lml("gi.SimulateKeyDownOrUp(0, 1);");
    EXPECT_EQ(u0->log, (Log{"s100", "s101"}));
    EXPECT_TRUE(u1->log.empty()); // type 1 has no list
    GameInput::s_SimulateKeyDownOrUp(0, false);
    EXPECT_EQ(u0->log, (Log{"s100", "s101", "s101"}));
    GameInput::s_SimulateKeyDownOrUp(21, true);
    GameInput::s_SimulateKeyDownOrUp(-1, true);
    EXPECT_EQ(u0->log.size(), 3u);
    GameInput::s_SimulateAllKeysUp();
    EXPECT_EQ(u0->log, (Log{"s100", "s101", "s101", "s101"}));
    EXPECT_TRUE(call("SimulateKeyDownOrUp", script::ARGS(long(0))).isError());
}

TEST_F(GameInputTest, TheMouseDistanceGoesToTheScreensVariables)
{
    platform_win::InjectMouseMove(100, 100);
    GameInput::s_GetMouseMove(); // takes what moved so far
    platform_win::InjectMouseMove(150, 98);
    windowA->lml("gi.StartCheckMouseDis(); gi.CheckMouseDis();");
    // From rest the move is clamped to 20 before it is scaled.
    EXPECT_DOUBLE_EQ(screen->getVar("g_Mouse_MoveX")->to_double(), 400.0);
    EXPECT_DOUBLE_EQ(screen->getVar("g_Mouse_MoveY")->to_double(), -40.0);
    platform_win::InjectMouseMove(180, 98);
    gi->CheckMouseDis();
    EXPECT_DOUBLE_EQ(screen->getVar("g_Mouse_MoveX")->to_double(), 600.0);
    EXPECT_DOUBLE_EQ(screen->getVar("g_Mouse_MoveY")->to_double(), 0.0);
    // The read made for the check is the one the frame then uses.
    platform_win::InjectMouseMove(185, 98);
    const D3DXVECTOR3 v = GameInput::s_GetMouseMove();
    EXPECT_FLOAT_EQ(v.x, 5.0f);
    frame();
    EXPECT_EQ(gi->mouseState().lX, 5);
    windowA->lml("var moved = gi.CheckMouseMove();");
    EXPECT_EQ(windowA->getVar("moved")->to_long(), 1);
    frame();
    EXPECT_EQ(gi->mouseState().lX, 0);
    // Input off: no move.
    GameInput::s_SetOnUse(false);
    platform_win::InjectMouseMove(190, 98);
    EXPECT_FLOAT_EQ(GameInput::s_GetMouseMove().x, 0.0f);
}

TEST_F(GameInputTest, AUserDestroyedWithoutDeleteUserReceivesNothing)
{
    script::VREFT<InputTestUser> u0(user("u0"));
    script::VREFT<InputTestUser> ex(user("ex"));
    script::VREFT<InputTestUser> sc(user("sc"));
    gi->addUser(u0.get(), 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    gi->AddShortcutUser(sc.get());
    gi->AddExclusiveShortcutUser(ex.get());
    u0->del();
    ex->del();
    sc->del();
    key('W', true);
    key('5', true);
    frame();
    EXPECT_TRUE(u0->log.empty());
    EXPECT_TRUE(ex->log.empty());
    EXPECT_TRUE(sc->log.empty());
    EXPECT_TRUE(gi->users().empty());
    EXPECT_TRUE(gi->shortcutUsers().empty());
    EXPECT_TRUE(gi->exclusiveShortcutUsers().empty());
    // A user destroyed by another user's call in the same frame is skipped.
    InputTestUser* first = user("first");
    script::VREFT<InputTestUser> second(user("second"));
    gi->addUser(first, 0);
    gi->addUser(second.get(), 0);
    first->onCall = [&](const std::string&) { second->del(); };
    key('J', true);
    frame();
    EXPECT_EQ(first->log, (Log{"s104", "d36:0"}));
    EXPECT_TRUE(second->log.empty());
}

TEST_F(GameInputTest, AUserMayDeleteTheGameInputOrReloadItsListsInsideItsCall)
{
    InputTestUser* u0 = user("u0");
    InputTestUser* u1 = user("u1");
    gi->addUser(u0, 0);
    gi->addUser(u1, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    // The list that is calling and the state behind it are replaced.
    u0->onCall = [&](const std::string& got)
    {
        if (got == "s100")
        {
            gi->SetDbname(0, inputtables::kSequenceDb);
            GameInput::ReloadCustomKeys();
        }
    };
    key('W', true);
    key('J', true);
    frame();
    EXPECT_EQ(u0->log.front(), "s100");
    EXPECT_EQ(u1->of('s').front(), "s100");
    // The new state of type 0 reads the held keys as pressed at its first
    // frame.
    u0->onCall = nullptr;
    u0->log.clear();
    frame();
    EXPECT_EQ(u0->of('d'), (Log{"d17:0", "d36:0"}));
    // Deleting the game input ends the frame's key events; the sequence being
    // handed out still reaches the users of that list.
    u0->log.clear();
    u1->log.clear();
    u0->onCall = [&](const std::string&) { gi->del(); };
    key('W', false);
    key('J', false);
    frame();
    EXPECT_EQ(u0->log, (Log{"s101"}));
    EXPECT_EQ(u1->log, (Log{"s101"}));
    EXPECT_EQ(GameInput::s_GetInstance(), nullptr);
}

TEST_F(GameInputTest, AnExclusiveUserDestroyedIsDroppedAndTheOthersHearAgain)
{
    InputTestUser* u0 = user("u0");
    script::VREFT<InputTestUser> ex(user("ex"));
    gi->addUser(u0, 0);
    gi->SetExclusiveUser(ex.get(), true, 0);
    ex->del();
    key('J', true);
    frame();
    EXPECT_EQ(gi->exclusiveUser().user.get(), nullptr);
    key('J', false);
    frame();
    // Dropped at the frame's start: the others hear that frame already.
    EXPECT_EQ(u0->log, (Log{"d36:0", "u36:0"}));
}

TEST_F(GameInputTest, KeyDownTimesAndForbiddenKeys)
{
    InputTestUser* u0 = user("u0");
    gi->addUser(u0, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    key('W', true);
    frame();
    platform_win::AdvanceClock(100);
    EXPECT_EQ(GameInput::GetKeyDownTime(0, 0), 100);
    EXPECT_EQ(GameInput::GetKeyDownTime(1, 0), -1); // up
    EXPECT_EQ(GameInput::GetKeyDownTime(21, 0), -1);
    EXPECT_EQ(GameInput::GetKeyDownTime(0, 3), -1);
    EXPECT_EQ(GameInput::GetKeyDownTime(0, 1), -1); // type 1 has no state
    key('W', false);
    frame();
    // Forbidden function key 0 keeps its sequences from the user, not its
    // key events; mode 2 lets everything through again.
    gameinput::ForbidUserKey(u0, 0, 0);
    EXPECT_EQ(gi->users()[0].forbiddenKeys, 1u);
    u0->log.clear();
    key('W', true);
    frame();
    EXPECT_EQ(u0->log, (Log{"d17:0"}));
    GameInput::ForbidUserKey(u0, 16, 0); // out of range: refused
    EXPECT_EQ(gi->users()[0].forbiddenKeys, 1u);
    GameInput::ForbidUserKey(u0, 0, 7);
    EXPECT_EQ(gi->users()[0].forbiddenKeys, 0x1FFFFFu);
    GameInput::ForbidUserKey(u0, 3, 1);
    EXPECT_EQ(gi->users()[0].forbiddenKeys, 0x1FFFF7u);
    GameInput::ForbidUserKey(u0, 99, 2);
    EXPECT_EQ(gi->users()[0].forbiddenKeys, 0u);
    key('W', false);
    frame();
    EXPECT_EQ(u0->log, (Log{"d17:0", "s101", "u17:0"}));
}

TEST_F(GameInputTest, CustomKeysRebuildTypeZero)
{
    Myconfig* config = Myconfig::GetInstance();
    const auto saved = std::make_pair(config->m_InputKeys[0][0], config->m_JoySimM[0]);
    config->m_InputKeys[0][0] = 200; // the up arrow for function key 0
    config->m_JoySimM[0] = 5;
    InputTestUser* u0 = user("u0");
    gi->addUser(u0, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    GameInput::ReloadCustomKeys();
    EXPECT_EQ(GameInput::s_GetOwnKeyTable()[0], 200);
    EXPECT_EQ(GameInput::s_GetOwnKeyTable()[1], -1); // every other binding unset
    EXPECT_EQ(gi->joySimMouse().key(JoySimMouse::Up), 5);
    platform_win::InjectKey(VK_UP, true, true);
    frame();
    EXPECT_EQ(u0->of('s'), (Log{"s100"}));
    platform_win::InjectKey(VK_UP, false, true);
    config->m_InputKeys[0][0] = saved.first;
    config->m_JoySimM[0] = saved.second;
    GameInput::ReloadCustomKeys();
    EXPECT_EQ(GameInput::s_GetOwnKeyTable()[0], 17);
    // Without custom keys the joystick mouse keeps its table keys.
    EXPECT_EQ(gi->joySimMouse().key(JoySimMouse::Up), 128);
    EXPECT_EQ(gi->joySimMouse().key(JoySimMouse::LeftButton), 0);
}

TEST_F(GameInputTest, JoystickButtonsAndTheHatGiveDeviceOneEvents)
{
    platform_dinput::JoystickSpec spec;
    spec.hat = true;
    const int id = platform_dinput::AttachJoystick(spec);
    ASSERT_TRUE(GetJoystickDevice()->Init(game));
    gi->m_bJoystick = true;
    InputTestUser* u0 = user("u0");
    gi->addUser(u0, 0);
    gi->SetDbname(0, inputtables::kSequenceDb);
    // The first poll acquires the joystick and reads nothing.
    frame();
    platform_dinput::JoystickInput in;
    in.buttons[0] = true; // function key 4
    in.hat = 4500;        // up and right: function keys 0 and 3
    platform_dinput::SetJoystickInput(id, in);
    frame();
    EXPECT_EQ(u0->of('d'), (Log{"d0:1", "d128:1", "d131:1"}));
    EXPECT_EQ(u0->of('s'), (Log{"s100", "s104"}));
    EXPECT_NEAR(GameInput::s_GetDirectionAngle(0), 45.0228, 1e-4);
    platform_dinput::SetJoystickInput(id, platform_dinput::JoystickInput());
    frame();
    EXPECT_EQ(u0->of('u'), (Log{"u0:1", "u128:1", "u131:1"}));
}

TEST_F(GameInputTest, TheJoystickMouseFollowsStateZeroAndStandsInForAStillMouse)
{
    const int id = platform_dinput::AttachJoystick(platform_dinput::JoystickSpec{"pad", 3, 12, true, 0});
    ASSERT_TRUE(GetJoystickDevice()->Init(game));
    gi->m_bJoystick = true;
    frame(); // acquires
    platform_win::InjectMouseMove(300, 300);
    GameInput::s_GetMouseMove();
    frame();
    // The hat up is the joystick mouse's up key (JoySimM slot 0).
    platform_dinput::JoystickInput in;
    in.hat = 0;
    platform_dinput::SetJoystickInput(id, in);
    frame();
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.y, 300); // the first update only starts the hold
    frame();
    GetCursorPos(&p);
    EXPECT_EQ(p.y, 298); // 20 ms at 0.1 pixels per ms
    EXPECT_FLOAT_EQ(gi->joySimMouse().movementY(), -6.0f);
    const D3DXVECTOR3 still = GameInput::s_GetMouseMove();
    EXPECT_FLOAT_EQ(still.x, 0.0f);
    EXPECT_FLOAT_EQ(still.y, -6.0f);
    GameInput::s_SetJoyMouseSpeed(0.2f);
    frame();
    GetCursorPos(&p);
    EXPECT_EQ(p.y, 294);
    // A real move wins over the joystick's.
    platform_win::InjectMouseMove(310, 294);
    const D3DXVECTOR3 real = GameInput::s_GetMouseMove();
    EXPECT_FLOAT_EQ(real.x, 10.0f);
    EXPECT_FLOAT_EQ(real.y, 0.0f);
}

TEST_F(GameInputTest, WithoutAnInstanceTheStaticFunctionsAnswerTheirDefaults)
{
    InputTestUser* u0 = user("u0");
    gi->del();
    EXPECT_EQ(GameInput::s_GetInstance(), nullptr);
    EXPECT_FALSE(GameInput::s_addUser(u0, 0));
    EXPECT_FALSE(GameInput::s_DeleteUser(u0));
    EXPECT_EQ(GameInput::GetGameInputSlotState(0), 8);
    EXPECT_FLOAT_EQ(GameInput::s_GetDirectionAngle(0), 361.0f);
    EXPECT_EQ(GameInput::GetKeyDownTime(0, 0), -1);
    EXPECT_FALSE(GameInput::s_IsMouseButtonDown(0));
    EXPECT_FALSE(GameInput::s_IsModifierDown(0));
    EXPECT_EQ(GameInput::s_GetOwnKeyTable(), nullptr);
    EXPECT_EQ(GameInput::s_GetOwnJoyTable(), nullptr);
    const D3DXVECTOR3 v = GameInput::s_GetMouseMove();
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    EXPECT_FALSE(gameinput::LeftButtonHeld());
    GameInput::s_SimulateAllKeysUp();
    GameInput::ReloadCustomKeys();
    GameInput::s_SetDbname(0, "x.mdb");
    gameinput::ForbidUserKey(u0, 0, 0);
    // A new one becomes the instance again.
    windowA->lml("gi3 = new GameInput;");
    auto* again = dynamic_cast<GameInput*>(windowA->getObjectOfValue("gi3"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GameInput::s_GetInstance(), again);
    again->del();
    EXPECT_EQ(GameInput::s_GetInstance(), nullptr);
    // A page's tag makes one the same way.
    windowA->lml("<GameInput></GameInput>");
    GameInput* tagged = GameInput::s_GetInstance();
    ASSERT_NE(tagged, nullptr);
    EXPECT_EQ(tagged->getParent(), windowA.get());
    tagged->del();
}
} // namespace
