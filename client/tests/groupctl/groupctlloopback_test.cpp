// AI groups on the wire: a key pressed in the game's window reaches the
// game input, whose key sequence starts the character's AI group; the
// loopback test game server receives "_SetAiGID" for the character, and the
// group it names in return runs its scripts on the character.
#include <gtest/gtest.h>

#include "gamelib/groupctl/aigroupctlc.h"
#include "gamelib/keyinput/gameinput.h"
#include "groupctltables.h"
#include "loopbacktree.h"
#include "testai.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "support/testwindow.h"

namespace
{
using testwin::pump;
using testwin::windowClass;

std::string i32(int32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char(uint8_t(uint32_t(v) >> (8 * i))));
    return out;
}

class GroupCtlLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        groupctltables::define();
        LoopbackTree::SetUp();
        game = CreateWindowExA(0, windowClass(), "game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        windowA->init(game, "", 0, 0);
        platform_win::InjectActivate(game);
        pump();
    }
    void TearDown() override
    {
        if (keyDown)
            platform_win::InjectKey('W', false);
        pump();
        // The game input goes first; a control it still lists would keep the
        // character.
        if (ctl)
            ctl->del();
        ctl = nullptr;
        ai = nullptr;
        if (hero)
            hero->_tidyVar();
        hero = nullptr;
        if (GameInput* gi = GameInput::s_GetInstance())
            gi->del();
        room->_tidyVar();
        LoopbackTree::TearDown();
        Window::MAINHWND = nullptr;
        DestroyWindow(game);
        pump();
    }
    long heroVar(const char* name)
    {
        VREF v = hero->getVar(name);
        return v ? long(v->to_long()) : -999;
    }

    HWND game = nullptr;
    bool keyDown = false;
    script::VREFT<Item> hero;
    script::VREFT<AIGroupCtlC> ctl;
    script::VREFT<TestAi> ai;
};

TEST_F(GroupCtlLoopback, AKeySequenceStartsTheGroupAndTheServerHearsIt)
{
    constexpr int32_t role = 3390;
    const auto roleRow = groupctltables::roleRow(role);
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(untilConnected());
    windowA->lml("gi = new GameInput;");
    ASSERT_NE(GameInput::s_GetInstance(), nullptr);

    // The character hands the calls addressed to it to its components.
    hero = new Item();
    hero->setName("hero");
    hero->setParent(room.get(), nullptr);
    hero->setAutoNetFunToAllSub(true);
    hero->lml("var allow = 1; var after = 0; var changed = -1;\nvoid OnAiGroupChg(p) { changed = p; }\n");
    ai = new TestAi();
    hero->setVar("_ai", ai.get());
    ctl = new AIGroupCtlC();
    ctl->setParent(hero.get(), nullptr);
    ctl->fun("SETBODYID", script::ARGS(long(role)));
    script::ARGS control;
    control.add(hero.get());
    ctl->fun("SetControl", control);
    frames(3);

    // W is function key 0, whose sequence is group 7.
    platform_win::InjectKey('W', true);
    keyDown = true;
    ASSERT_TRUE(until([&] { return server->CountOf("_SetAiGID") >= 1; }));
    EXPECT_EQ(ai->runs, std::vector<long>{70});
    EXPECT_EQ(heroVar("after"), 1);
    EXPECT_EQ(heroVar("changed"), 70);
    const auto told = last("_SetAiGID");
    ASSERT_TRUE(told);
    EXPECT_EQ(told->target, "hero");
    EXPECT_EQ(told->data, i32(7));
    platform_win::InjectKey('W', false);
    keyDown = false;
    frames(3);
    EXPECT_EQ(server->CountOf("_SetAiGID"), 1u);

    // The server names group 9: its after-script runs; no plan, nothing sent.
    server->Send(0, "hero", "_SetAiGID", i32(9));
    ASSERT_TRUE(until([&] { return heroVar("after") == 11; }));
    EXPECT_EQ(heroVar("changed"), 90);
    EXPECT_EQ(ai->runs, std::vector<long>{70});
    // A payload too short for a group number is ignored.
    server->Send(0, "hero", "_SetAiGID", std::string("\x09\x00", 2));
    frames(20);
    EXPECT_EQ(heroVar("after"), 11);
    EXPECT_EQ(server->CountOf("_SetAiGID"), 1u);
}
} // namespace
