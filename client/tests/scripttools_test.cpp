// ScriptTools through the real runtime: a gml-made object in a window bound
// to a headless native window. The general methods by table, the argument
// rules of every row, the attack-position relay to the game UI root, the
// cursor lock on the headless back-end with injected mouse input and window
// activation, and the folder deletion on a real tree with links.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "dsoutput.h"
#include "item/itemtest.h"
#include "lumofile.h"
#include "pluginclasses.h"
#include "qfxdiskname.h"
#include "scriptvalue.h"
#include "scripttools/scripttools.h"
#include "soundmgr.h"
#include "start/kscclasses.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winscreen.h"
#include "support/testwindow.h"

namespace
{
using testwin::pump;
using testwin::windowClass;

// "free" stands for no clip at all, which the lock tests tell apart from a clip as large as the
// screen, the state after a release.
std::string rectText(const std::optional<RECT>& r)
{
    if (!r)
        return "free";
    return std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
           std::to_string(r->bottom);
}

// Holds the script object t and two native windows: game, to which the script window is bound, and
// other, which exists to be brought in front of it.
class ScriptToolsTest : public itemtest::TreeTest
{
protected:
    // Runs once for the suite, before any script says "new ScriptTools", so that the script side
    // knows the class.
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }

    void SetUp() override
    {
        // Screen settings and pointer clip are global to the process, so both are put back to
        // their defaults here and again in TearDown.
        platform_win::SetHeadlessScreen(platform_win::HeadlessScreen{});
        ClipCursor(nullptr);
        TreeTest::SetUp();
        // The window covers (100, 50) to (740, 530). The cursor lock tests derive their rectangles
        // from these numbers, so a change here changes their expected values.
        game = CreateWindowExA(0, windowClass(), "game", WS_POPUP | WS_VISIBLE, 100, 50, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        other = CreateWindowExA(0, windowClass(), "other", WS_POPUP | WS_VISIBLE, 800, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
        windowA->init(game, "", 0, 0);
        // The lock applies only while the game window is in front, so the window is activated and
        // the messages are pumped before any test starts.
        platform_win::InjectActivate(game);
        pump();
        windowA->lml("t = new ScriptTools;");
        tools = dynamic_cast<ScriptTools*>(windowA->getObjectOfValue("t"));
        ASSERT_NE(tools, nullptr);
    }

    void TearDown() override
    {
        // A button left down by a failed test would still count as held in the next one and keep
        // its lock waiting.
        if (buttonDown)
            platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
        pump();
        // Must run while t still exists: it drops a game UI root that a test registered, before
        // the items it belongs to are torn down.
        windowA->lml("t.CancelGameUI();");
        // The fixture's own reference is let go before the garbage collection, since a held object
        // could not be collected.
        tools = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        Window::MAINHWND = nullptr;
        DestroyWindow(game);
        DestroyWindow(other);
        pump();
        ClipCursor(nullptr);
        platform_win::SetHeadlessScreen(platform_win::HeadlessScreen{});
    }

    std::string text(const std::string& code)
    {
        VREF v = windowA->lml(code.c_str());
        return v ? std::string(v->to_string()) : "<none>";
    }
    // Goes straight to the object and hands back the raw result, so a test can tell an error from
    // an ordinary answer, which text() does not show.
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return tools->script_callfunc(script::idOf(method), args, nullptr);
    }
    // The state is noted before the pump so that TearDown knows of a button still held.
    void leftButton(bool down)
    {
        platform_win::InjectMouseButton(platform_win::MouseButton::Left, down);
        buttonDown = down;
        pump();
    }

    HWND game = nullptr;
    HWND other = nullptr;
    bool buttonDown = false;
    script::VREFT<ScriptTools> tools;
};

TEST_F(ScriptToolsTest, GeneralMethodsFromGmlGiveTheirResultsByTable)
{
    windowA->lml("box = new Item { name = \"box\"; new Item; new Item; new Item; };");
    struct Case
    {
        const char* code;
        const char* result;
    };
    // Percentages are cut, not rounded: 2 of 3 is 66.66. twoi_int64 takes the low half first and
    // unsigned, so (5, 1) is 4294967296 + 5 and (-1, 0) is 4294967295; any count but two gives 0.
    // GetPow cuts to an integer, 6.25 to 6, and stops at 2147483647. StrReplace does not search
    // what it has just inserted, so "aba" becomes "aabaa". An address keeps its scheme and port
    // even when the host has no IP.
    const Case cases[] = {
        {"t.GetExpSrc(1, 20)", "5.00"},
        {"t.GetExpSrc(2, 3)", "66.66"},
        {"t.GetExpSrc(1, 3)", "33.33"},
        {"t.GetExpSrc(3, 3)", "100.00"},
        {"t.GetExpSrc(1, 0)", ""},
        {"t.GetExpSrc(1, -1)", ""},
        {"t.twoi_int64(-1, 0)", "4294967295"},
        {"t.twoi_int64(5, 1)", "4294967301"},
        {"t.twoi_int64(0, -1)", "-4294967296"},
        {"t.twoi_int64(-1, 0, 7)", "0"},
        {"t.twoi_int64(-1)", "0"},
        {"t.GetPow(2, 10)", "1024"},
        {"t.GetPow(2.5, 2)", "6"},
        {"t.GetPow(-2, 3)", "-8"},
        {"t.GetPow(4, 0.5)", "2"},
        {"t.GetPow(10, 30)", "2147483647"},
        {"t.StrReplace(\"aba\", \"a\", \"aa\")", "aabaa"},
        {"t.StrReplace(\"aba\", \"\", \"x\")", "aba"},
        {"t.DomainNameToIP(\"tcp://localhost:5000\")", "tcp://127.0.0.1:5000"},
        {"t.DomainNameToIP(\"tcp://127.0.0.1:80:extra\")", "tcp://127.0.0.1:80"},
        {"t.DomainNameToIP(\"localhost:5000\")", ""},
        {"t.DomainNameToIP(\"tcp://no-such-host.invalid:77\")", "tcp://:77"},
        {"t.DomainNameToIP(\"tcp:x:77\")", ""},
        {"t.GetChildNum(\"box\")", "3"},
        {"t.GetChildNum(\"nobody\")", "0"},
        {"t.IsFileExist(\"no/such/file\")", "0"},
        {"t.GetScreen()", "1024 , 768 , 1024 , 705 , "},
        {"t.GetTaskBarLR()", "1024"},
        {"t.GetTaskBarTB()", "728"},
        {"t.GetBorderSize()", "0"},
        {"t.IsScrollEnd()", "0"},
        {"t.IsScrollEnd(5)", "0"},
        {"t.GetScrollY()", "0"},
        {"t.getChildCount()", "0"},
    };
    // The script text is printed on a failure, because every row is reported from this one line.
    for (const Case& c : cases)
        EXPECT_EQ(text(c.code), c.result) << c.code;
}

TEST_F(ScriptToolsTest, APageTagMakesAScriptToolsObject)
{
    windowA->lml("<ScriptTools name=\"pagetools\"></ScriptTools>");
    Item* made = windowA->find("pagetools", 1);
    ASSERT_NE(dynamic_cast<ScriptTools*>(made), nullptr);
    // The object made by the tag is reached by its name and answers like one made with new: 1 of 8
    // is 12.50.
    EXPECT_EQ(text("find(\"pagetools\", 1).GetExpSrc(1, 8)"), "12.50");
}

TEST_F(ScriptToolsTest, ActiveChildrenAreCountedAndTheRestLeftOut)
{
    windowA->lml("box = new Item { name = \"box\"; a = new Item; b = new Item; c = new Item; };");
    EXPECT_EQ(text("t.GetChildNum(\"box\")"), "3");
    // A deleted child no longer counts, even though the script variable b was declared in the same
    // box.
    windowA->lml("box.b.del();");
    EXPECT_EQ(text("t.GetChildNum(\"box\")"), "2");
    EXPECT_EQ(ScriptTools::GetItemActiveChildCount(nullptr), 0);
}

TEST_F(ScriptToolsTest, WorkAreaAndScreenFollowTheHeadlessScreen)
{
    platform_win::HeadlessScreen s;
    s.width = 1280;
    s.height = 1024;
    s.taskbarEdge = platform_win::TaskbarEdge::Left;
    s.taskbarSize = 50;
    platform_win::SetHeadlessScreen(s);
    // Left and right edge share one number, left x 10000 + right: 50 x 10000 + 1280 = 501280. With
    // the task bar at the bottom left is 0, which is why the table above expects plain 1024.
    EXPECT_EQ(text("t.GetTaskBarLR()"), "501280");
    // Top and bottom are packed the same way. The bar at the left takes no height, so this is 0 x
    // 10000 + 1024.
    EXPECT_EQ(text("t.GetTaskBarTB()"), "1024");
    // Screen size first, then the work area: 1280 - 50 = 1230 wide, and a height 23 less than the
    // area's 1024, thus 1001. The default screen gives 705 from 728 in the same way.
    EXPECT_EQ(text("t.GetScreen()"), "1280 , 1024 , 1230 , 1001 , ");
}

TEST_F(ScriptToolsTest, BorderSizeIsTheFrameOfTheTopLevelWindow)
{
    HWND frame = CreateWindowExA(0, windowClass(), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 800,
                                 600, nullptr, nullptr, nullptr, nullptr);
    HWND inner = CreateWindowExA(0, windowClass(), "inner", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, frame,
                                 nullptr, nullptr, nullptr);
    // The script window is bound to a child without a frame of its own, so a right answer needs
    // the climb to the top-level window.
    windowA->init(inner, "", 0, 0);
    RECT outer{}, client{};
    GetWindowRect(frame, &outer);
    GetClientRect(frame, &client);
    // A client rectangle starts at (0, 0), so its right and bottom are already the width and
    // height.
    const long dw = (outer.right - outer.left) - client.right;
    const long dh = (outer.bottom - outer.top) - client.bottom;
    ASSERT_GT(dw, 0);
    ASSERT_GT(dh, dw); // the caption
    // Width and height of the frame are packed into one number as dw x 10000 + dh; this holds as
    // long as dh stays below 10000.
    EXPECT_EQ(text("t.GetBorderSize()"), std::to_string(dw * 10000 + dh));
    // Bound back to the game window before the two are destroyed, so that the script window does
    // not keep a dead handle for TearDown.
    windowA->init(game, "", 0, 0);
    DestroyWindow(inner);
    DestroyWindow(frame);
}

TEST_F(ScriptToolsTest, TooFewArgumentsGiveTheErrorOrTheMethodsOwnAnswer)
{
    // Methods whose row names another answer for too few arguments.
    struct Short
    {
        const char* name;
        const char* answer;
    };
    // Each answer is the one for no arguments at all. A row belongs here when the method must not
    // fail in that case, and in the needs table below when it must.
    const Short shorts[] = {
        {"IsScrollEnd", "0"},    {"GetScrollY", "0"},        {"MakeDesignation", "0"},  {"GetWarteamLv", "1"},
        {"GetWarteamType", ""},  {"TransChatCommand", ""},   {"GetAreaAvailable", "0"}, {"GetAreaNew", "0"},
        {"IsWenJuanExist", "0"}, {"GetPvpSinglePing", "-1"}, {"twoi_int64", "0"},
    };
    for (const Short& s : shorts)
    {
        script::CFUNRESULT r = call(s.name);
        // Both halves matter: the name has to be known to the object, and the result has to be an
        // ordinary value and not the error.
        EXPECT_TRUE(r.IsCall() && !r.isError()) << s.name;
        EXPECT_EQ(std::string(r.to_scriptobject()->to_string()), s.answer) << s.name;
    }
    // Every other method with arguments: the error result, nothing run.
    struct Needs
    {
        const char* name;
        int count;
    };
    // count is the smallest number of arguments the method accepts. A method that gains or loses a
    // required argument needs its number changed here.
    const Needs needs[] = {
        {"StrReplace", 3},
        {"FillParamStringSplitByStr", 3},
        {"TestHanCode", 2},
        {"GetPow", 2},
        {"GetExpSrc", 2},
        {"RunScript", 1},
        {"SetClipBoardData", 1},
        {"DomainNameToIP", 1},
        {"IsFileExist", 1},
        {"GetChildNum", 1},
        {"GetUser", 1},
        {"GetDisBetweenUser", 2},
        {"SetInTrain", 1},
        {"SetSelfId", 1},
        {"GetAimPos", 1},
        {"SetGameUI", 1},
        {"LockCursorPos", 1},
        {"ScrollEnd", 1},
        {"Test", 1},
        {"SetLpkRead", 1},
        {"SetSaveDB", 1},
        {"SetJSFF", 3},
        {"BindParticleTest", 4},
        {"NewComposeEff", 6},
        {"SetComposeEffPos", 4},
        {"ComposeEffShow", 2},
        {"DelComposeEff", 1},
        {"SetEffTools_Edit", 1},
        {"GetEffPreLoadId", 1},
        {"InitCompose", 1},
        {"SaveShadow", 1},
        {"SaveResolution", 1},
        {"SaveTestValue", 1},
        {"SaveColor_LeftEyeColor", 1},
        {"GetCamValue", 1},
        {"SaveCamValue", 4},
        {"SetViewMaxNum", 1},
        {"ResetConfig", 1},
        {"SetMusicVol", 1},
        {"SetSndVol", 1},
        {"TestPlayLoopsSnd", 1},
        {"SetJoySimMSpeedToGameInput", 1},
        {"GetDesignationId", 2},
        {"GetDesignation", 2},
        {"GetAllDesignation", 2},
        {"WriteHintMdb", 2},
        {"AccountNextSk", 2},
        {"AddGmMsg", 2},
        {"GetGmMsg", 1},
        {"CreateWenJuanFile", 1},
        {"GetPvpPing", 1},
        {"GetKeyNameByShortcutIndex", 1},
    };
    for (const Needs& n : needs)
    {
        // One argument too few is passed: StrReplace gets two, and a method that needs one gets
        // none. The value 1 would be stored by a setter that ran all the same, which the checks
        // after the loop would then show.
        script::ARGS args;
        for (int i = 1; i < n.count; ++i)
            args.add(1L);
        EXPECT_TRUE(call(n.name, args).isError()) << n.name << " with " << n.count - 1;
    }
    // Nothing was stored by the refused calls.
    EXPECT_EQ(tools->inTrain(), 0);
    EXPECT_EQ(tools->lockCursor(), 0);
    // LockCursorPos was among the refused calls, so the pointer must not be confined.
    EXPECT_FALSE(platform_win::PointerClip());
}

TEST_F(ScriptToolsTest, TheTableHoldsEveryMethodAndPassesOtherNamesToItem)
{
    const char* methods[] = {
        "GetBorderSize", "GetTaskBarLR", "GetTaskBarTB", "GetScreen", "StrReplace",
        "FillParamStringSplitByStr", "TestHanCode", "GetPow", "twoi_int64", "GetExpSrc", "GetPastOur",
        "RunScript", "SetClipBoardData", "DomainNameToIP", "IsFileExist", "IsUserSetConfig", "GetChildNum",
        "GetUser", "GetDisBetweenUser", "SetInTrain", "SetSelfId", "GetAimPos", "SetGameUI", "CancelGameUI",
        "LockCursorPos", "ScrollEnd", "IsScrollEnd", "GetScrollY", "Test", "SetLpkRead", "SetSaveDB",
        "SetJSFF", "FreeAllSnd",
        // client settings
        "GetResolution", "SaveResolution", "GetFullScreen", "SaveFullScreen", "GetAntialiasingLevel",
        "SaveAntialiasingLevel", "GetAnisotropicLevel", "SaveAnisotropicLevel", "GetShadow", "SaveShadow",
        "GetDepthBlur", "SaveDepthBlur", "GetEffect", "SaveEffect", "GetSndNum", "SaveSndNum", "GetMusicNum",
        "SaveMusicNum", "GetSndOn", "SaveSndOn", "GetMusicOn", "SaveMusicOn", "GetEnvironSndOn",
        "SaveEnvironSndOn", "GetViewMaxNum", "SaveViewMaxNum", "GetViewDistance", "SaveViewDistance",
        "GetShowHelp", "SaveShowHelp", "GetShowSelfName", "SaveShowSelfName", "GetShowMonsterName",
        "SaveShowMonsterName", "GetShowOtherPlayer", "SaveShowOtherPlayer", "GetSceneEffect",
        "SaveSceneEffect", "GetSimpleSet", "SaveSimpleSet", "GetPKOpen", "SavePKOpen", "GetFightNumShow",
        "SaveFightNumShow", "GetAutoPick", "SaveAutoPick", "Get3DType", "Save3DType", "GetPz_EyeDistance",
        "SavePz_EyeDistance", "GetPz_FocusDistance", "SavePz_FocusDistance", "GetPz_UiEyeDistance",
        "SavePz_UiEyeDistance", "GetColor_EyeDistance", "SaveColor_EyeDistance", "GetColor_FocusDistance",
        "SaveColor_FocusDistance", "GetColor_UiEyeDistance", "SaveColor_UiEyeDistance",
        "GetColor_LeftEyeColor", "SaveColor_LeftEyeColor", "GetJoySimMSpeed", "SaveJoySimMSpeed",
        "GetTestValue", "SaveTestValue", "GetCamValue", "SaveCamValue", "SetViewMaxNum", "ResetConfig",
        "IsConfigFileExist", "GetCurResolution", "GetAllResolution", "GetAllAnisotropicLevel", "SetMusicVol",
        "SetSndVol", "TestPlayLoopsSnd", "SetJoySimMSpeedToGameInput",
        // game data queries
        "GetDesignationId", "GetDesignation", "GetAllDesignation", "MakeDesignation", "GetWarteamLv",
        "GetWarteamType", "TransChatCommand", "GetAreaAvailable", "GetAreaNew", "SetNormalTaskLv",
        "WriteHintMdb", "GetKeyNameByShortcutIndex", "AccountNextSk", "Chat_FightInfo_test", "AddGmMsg",
        "GetGmMsg", "CreateWenJuanFile", "IsWenJuanExist", "GetPvpSinglePing", "GetPvpPing",
        // effect composition
        "BindParticleTest", "SetEffTools_Edit", "NewComposeEff", "DelComposeEff", "ComposeEffShow",
        "SetComposeEffPos", "GetEffPreLoadId", "InitCompose"};
    // Pins the list itself, so that dropping a name by accident is noticed. A new method needs its
    // name in the list and this number raised.
    ASSERT_EQ(std::size(methods), 139u);
    const script::MemberTable& table = ScriptTools::scriptMemberTable();
    for (const char* m : methods)
        EXPECT_NE(table.find(script::idOf(m), script::MemberKind::Method), nullptr) << m;
    // Together with the lookups above, equal sizes mean that the table holds no method that the
    // list lacks.
    EXPECT_EQ(table.entries().size(), std::size(methods));
    // Item's own members answer through the same object.
    (new Item())->setParent(tools.get(), nullptr);
    (new Item())->setParent(tools.get(), nullptr);
    // getChildCount is not in the list, so the call has to reach Item, which counts the two
    // children just added.
    EXPECT_EQ(text("t.getChildCount()"), "2");
}

TEST_F(ScriptToolsTest, AimPositionGoesToTheGameUiRootUntilItIsCancelled)
{
    // A stand-alone item plays the game UI root: it counts the calls and keeps the last three
    // arguments for the checks below.
    windowA->lml(
        "ui = new Item { calls = 0; void SetAttackPos(x, y, z) { calls = calls + 1; px = x; py = y; pz = z; "
        "} };");
    // What the last SetAttackPos received: "i" for an integer, "r" for a
    // real, per argument.
    auto kinds = [&]
    {
        // The type letter is what makes the results distinguishable. An unknown key sends integer
        // zeros and a stored position sends reals, and without a display map both have the value
        // 0.
        std::string out;
        for (const char* v : {"ui.px", "ui.py", "ui.pz"})
        {
            VREF value = windowA->lml(v);
            script::ScriptObject* o = value.get();
            out += dynamic_cast<script::DoubleObject*>(o) ? "r"
                   : dynamic_cast<script::LongObject*>(o) ? "i"
                                                          : "?";
            out += o ? std::string(o->to_string()) : "";
        }
        return out;
    };
    // No root yet: nothing is sent.
    windowA->lml("t.GetAimPos(7);");
    EXPECT_EQ(text("ui.calls"), "0");
    windowA->lml("t.SetGameUI(ui); t.GetAimPos(7);");
    EXPECT_EQ(text("ui.calls"), "1");
    // Nothing was stored under 7, so the root is still called, with three integer zeros.
    EXPECT_EQ(kinds(), "i0i0i0");

    // Only the player's own hits are stored, under their key; without a
    // display map the screen position is (0, 0, 0), sent as three reals.
    windowA->lml("t.SetSelfId(42);");
    const D3DXVECTOR3 world(1, 2, 3);
    // Neither call may store anything under key 8: the first names role 43 while the player is 42,
    // the second has no position. The integers received for key 8 confirm it.
    ScriptTools::ScreenPosOfWorldPos(43, &world, 8);
    ScriptTools::ScreenPosOfWorldPos(42, nullptr, 8);
    windowA->lml("t.GetAimPos(8);");
    EXPECT_EQ(kinds(), "i0i0i0");
    ScriptTools::ScreenPosOfWorldPos(42, &world, 9);
    EXPECT_EQ(ScriptTools::SelfRoleId(), 42);
    windowA->lml("t.GetAimPos(9);");
    EXPECT_EQ(kinds(), "r0r0r0");
    // Asking for 7 first puts integers back into the root, so the reals seen afterwards come from
    // a new send for 9 and are not left over from the one before.
    windowA->lml("t.GetAimPos(7); t.GetAimPos(9);");
    EXPECT_EQ(kinds(), "r0r0r0") << "the entry stays";
    // One call each for 7, 8, 9, 7 and 9. The request made before SetGameUI did not count.
    EXPECT_EQ(text("ui.calls"), "5");

    windowA->lml("t.CancelGameUI(); t.GetAimPos(9);");
    EXPECT_EQ(text("ui.calls"), "5");
    // A value that is no item registers no root.
    windowA->lml("t.SetGameUI(5); t.GetAimPos(9);");
    // The root was already cancelled, and the number 5 did not register a new one, so the count
    // stands still.
    EXPECT_EQ(text("ui.calls"), "5");
}

TEST_F(ScriptToolsTest, ScrollingAnItemToTheEndOfItsDocument)
{
    // The child of long ends at 400 + 50 = 450 in a box 100 high, so there are 350 units to
    // scroll. short has nothing beyond its box and counts as being at the end from the start.
    windowA->lml("short = new Item { width = 100; height = 100; };"
                 "long = new Item { width = 100; height = 100;"
                 "  new Item { top = 400; width = 10; height = 50; }; };");
    EXPECT_EQ(text("t.IsScrollEnd(short)"), "1");
    EXPECT_EQ(text("t.IsScrollEnd(long)"), "0");
    // This is the height of the content and not the current scroll position: it gives 450 before
    // anything has been scrolled.
    EXPECT_EQ(text("t.GetScrollY(long)"), "450");
    windowA->lml("t.ScrollEnd(long);");
    EXPECT_EQ(text("t.IsScrollEnd(long)"), "1");
    // The view offset runs negative: 100 - 450 = -350 brings the end of the child to the lower
    // edge of the box.
    EXPECT_EQ(text("long.getViewY()"), "-350");
    // Not an item: nothing, and no error.
    EXPECT_FALSE(call("ScrollEnd", script::ARGS(3L)).isError());
    EXPECT_FALSE(call("Test", script::ARGS(3L)).isError());
}

TEST_F(ScriptToolsTest, TheTestHookScrollsOnlyAnItemInAFlowContainer)
{
    windowA->lml(
        "flow = new DIV { width = 200; height = 100;"
        "  inner = new Item { width = 100; height = 100; new Item { top = 400; width = 10; height = 50; }; "
        "}; };"
        "loose = new Item { width = 100; height = 100; new Item { top = 400; width = 10; height = 50; }; };");
    // Both items have the same size and content. They differ in their parent alone, a DIV for
    // inner and none in the script for loose, so the parent decides which one scrolls.
    windowA->lml("t.Test(flow.inner); t.Test(loose);");
    EXPECT_EQ(text("flow.inner.getViewY()"), "-350");
    EXPECT_EQ(text("loose.getViewY()"), "0");
}

TEST_F(ScriptToolsTest, RunScriptRunsTheTextOnTheScreen)
{
    windowA->lml("t.RunScript(\"ranOnScreen = 6 * 7;\");");
    // The variable is looked up through the screen and not through windowA, where the call was
    // made, which shows where the text ran.
    VREF v = screen->lml("ranOnScreen");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->to_long(), 42);
}

TEST_F(ScriptToolsTest, FlagsAndTheSelfIdAreStored)
{
    windowA->lml("t.SetInTrain(3); t.SetSelfId(77); t.SetSaveDB(1);");
    EXPECT_EQ(tools->inTrain(), 3);
    // The id is read through the class and not the object, as it is shared by all ScriptTools
    // objects. A test that depends on it should set it first.
    EXPECT_EQ(ScriptTools::SelfRoleId(), 77);
    windowA->lml("t.SetClipBoardData(\"copied\");");
    EXPECT_EQ(platform_win::ClipboardText().value_or(""), "copied");
}

TEST_F(ScriptToolsTest, TheHanCodeTraceShowsTheFirstTwoBytes)
{
    // Hands over the collected trace lines and clears them under the lock, so each check sees just
    // the lines written since the one before.
    auto traced = []
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        std::vector<std::string> t = keepingprobe::g_traced;
        keepingprobe::g_traced.clear();
        return t;
    };
    // Throws away what set-up may have traced, as the next comparison expects exactly one line.
    traced();
    // The escape \xA1 ends at the x because that is no hex digit. A following letter from a to f
    // or a digit would be read as part of the byte.
    windowA->lml("t.TestHanCode(\"\xB0\xA1x\", 0);");
    EXPECT_EQ(traced(), std::vector<std::string>{"TestHanCode 0xb0 0xa1  xx 0xb0a1 \xB0\xA1x \n"});
    windowA->lml("t.TestHanCode(\"A\", 0);");
    // With a single letter the second byte is the terminating zero, so the pair reads 0x4100.
    EXPECT_EQ(traced(), std::vector<std::string>{"TestHanCode 0x41 0x0  xx 0x4100 A \n"});
    // An empty text writes nothing.
    windowA->lml("t.TestHanCode(\"\", 0);");
    EXPECT_TRUE(traced().empty());
}

TEST_F(ScriptToolsTest, FreeingTheSoundsTellsTheItemTreeThroughTheSoundManager)
{
    windowA->lml("watch = new Item { n = 0; void NoticeFreeSnd() { n = n + 1; } };");
    // The global pointer is saved because the test points it at null and then at its own manager;
    // later tests must find the old value.
    C3DSoundMgr* const oldMgr = g_SoundMgr;
    // Without the runtime's sound manager nothing happens.
    g_SoundMgr = nullptr;
    windowA->lml("t.FreeAllSnd();");
    EXPECT_EQ(text("watch.n"), "0");

    // The null output lets the manager start without a sound device. It is chosen before
    // InitializeSound, which needs the output and the window handle in place.
    const DSOUND_OUTPUT oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
    LM3D_SoundMgr& mgr = LM3D_SoundMgr::instance();
    // The manager is a single shared instance, so it is shut down and its parameters are reset
    // before use, and the same is done again at the end.
    mgr.FinalCleanup();
    *mgr.GetSndParam() = LM3D_SndParam{};
    mgr.GetSndParam()->hWnd = game;
    mgr.InitializeSound();
    g_SoundMgr = &mgr;
    windowA->lml("t.FreeAllSnd();");
    EXPECT_EQ(text("watch.n"), "1");
    // The static form takes the same way to the item tree as the script method, so the watcher's
    // count goes up once more.
    ScriptTools::FreeAllSnd();
    EXPECT_EQ(text("watch.n"), "2");
    mgr.FinalCleanup();
    *mgr.GetSndParam() = LM3D_SndParam{};
    g_SoundMgr = oldMgr;
    DSoundSetOutput(oldOutput);
}

// The cursor lock: the window-centre rectangle of at most 10 x 10 while the
// game window is in front and no button is held.
class CursorLockTest : public ScriptToolsTest
{
};

TEST_F(CursorLockTest, ALockWaitsForTheButtonsAndTheThirtiethUpdate)
{
    // The point lies in the game window but outside the later lock rectangle, so finding the
    // pointer inside it afterwards means that the lock moved it.
    platform_win::InjectMouseMove(300, 200);
    leftButton(true);
    windowA->lml("t.LockCursorPos(1);");
    // The wish to lock is stored at once although it cannot take effect yet; cursorLockApplied
    // tells whether it has.
    EXPECT_EQ(tools->lockCursor(), 1);
    EXPECT_EQ(rectText(platform_win::PointerClip()), "free");
    tools->OnUpdate(60); // still held
    EXPECT_EQ(rectText(platform_win::PointerClip()), "free");
    leftButton(false);
    // The button is free now, but 61 is no multiple of 30, so the waiting lock is not looked at
    // until 90.
    tools->OnUpdate(61); // not a multiple of 30
    EXPECT_EQ(rectText(platform_win::PointerClip()), "free");
    EXPECT_EQ(tools->cursorLockApplied(), 0);
    tools->OnUpdate(90);
    // The window (100, 50)-(740, 530): its centre and 10 x 10 from there.
    EXPECT_EQ(rectText(platform_win::PointerClip()), "420,290,430,300");
    EXPECT_EQ(tools->cursorLockApplied(), 1);
    const POINT inside = platform_win::PointerPos();
    EXPECT_TRUE(inside.x >= 420 && inside.x < 430 && inside.y >= 290 && inside.y < 300);

    // The release goes at once, button held or not, and nudges the pointer.
    leftButton(true);
    windowA->lml("t.LockCursorPos(0);");
    // A release sets the clip to the whole screen and does not remove it, hence not "free".
    EXPECT_EQ(rectText(platform_win::PointerClip()), "0,0,1024,768");
    const POINT after = platform_win::PointerPos();
    EXPECT_EQ(after.x, inside.x + 1);
    EXPECT_EQ(after.y, inside.y + 1);
    EXPECT_EQ(tools->cursorLockApplied(), 0);
}

TEST_F(CursorLockTest, TheLockIsReleasedWhileTheGameWindowIsBehindAnother)
{
    windowA->lml("t.LockCursorPos(1);");
    // With no button held the lock takes effect within the call itself, without waiting for an
    // update.
    EXPECT_EQ(rectText(platform_win::PointerClip()), "420,290,430,300");
    platform_win::InjectActivate(other);
    pump();
    // The loss of the front is not noticed by the activation but by the check on every thirtieth
    // update, so 119 changes nothing and 120 releases.
    tools->OnUpdate(119);
    EXPECT_EQ(rectText(platform_win::PointerClip()), "420,290,430,300");
    tools->OnUpdate(120);
    EXPECT_EQ(rectText(platform_win::PointerClip()), "0,0,1024,768");
    EXPECT_EQ(tools->gameWindowInFront(), 0);
    // Only the clip was released. The stored wish stays, and that is what lets update 150 lock
    // again without a new call from the script.
    EXPECT_EQ(tools->lockCursor(), 1);
    platform_win::InjectActivate(game);
    pump();
    tools->OnUpdate(150);
    EXPECT_EQ(rectText(platform_win::PointerClip()), "420,290,430,300");
    EXPECT_EQ(tools->gameWindowInFront(), 1);
}

TEST_F(CursorLockTest, TheLockRectangleIsTheClampedWindowsCentre)
{
    struct Case
    {
        int x, y, width, height;
        const char* clip;
    };
    // The window is cut to the screen before its centre is taken. In the first row (-50, 700) to
    // (590, 1180) becomes (0, 700) to (590, 768), with its centre at (295, 734). The second window
    // is 6 x 4, so the clip is 6 x 4 as well and, starting at the centre, reaches past the
    // window's edge.
    const Case cases[] = {
        {-50, 700, 640, 480, "295,734,305,744"}, // cut by the screen's left and bottom
        {200, 100, 6, 4, "203,102,209,106"},     // smaller than 10 x 10
        {1000, 0, 200, 100, "1012,50,1022,60"},  // cut on the right
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.clip);
        MoveWindow(game, c.x, c.y, c.width, c.height, TRUE);
        pump();
        windowA->lml("t.LockCursorPos(1);");
        EXPECT_EQ(rectText(platform_win::PointerClip()), c.clip);
        // Released after each row, so that the next lock is computed anew from the moved window.
        windowA->lml("t.LockCursorPos(0);");
    }
}

// A tree on disk of files, folders and links.
class FolderTree : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable string. Each test gets a
        // folder of its own, which TearDown removes with everything in it.
        std::string tmpl = testing::TempDir() + "stoolsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        base = tmpl + "/";
    }
    void TearDown() override { std::filesystem::remove_all(base); }
    void file(const std::string& name, const char* body = "x")
    {
        FILE* f = qfx::disk::FOpen((base + name).c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fputs(body, f);
        std::fclose(f);
    }
    void folder(const std::string& name) { ASSERT_EQ(qfx::disk::MakeDir((base + name).c_str()), 0) << name; }
    bool exists(const std::string& name)
    {
        struct stat st
        {
        };
        return qfx::disk::LStat((base + name).c_str(), &st) == 0;
    }
    std::string base;
};

TEST_F(FolderTree, ATreeIsDeletedAndTheTargetsOfItsLinksStay)
{
    folder("outside");
    file("outside/keep.txt");
    folder("outside/inner");
    file("outside/inner/deep.txt");
    folder("tree");
    file("tree/a.txt");
    file("tree/文件.txt");
    folder("tree/sub");
    file("tree/sub/b.txt");
    folder("tree/sub/deeper");
    file("tree/sub/deeper/c.txt");
    // A deletion that walked into this link would empty the outside folder, so the link has to be
    // removed as an entry of its own.
    ASSERT_EQ(symlink((base + "outside").c_str(), (base + "tree/dirlink").c_str()), 0);
    ASSERT_EQ(symlink((base + "outside/keep.txt").c_str(), (base + "tree/sub/filelink").c_str()), 0);
    // The link's target does not exist. The entry must go all the same, as a folder that still
    // holds it could not be removed.
    ASSERT_EQ(symlink((base + "nowhere").c_str(), (base + "tree/dangling").c_str()), 0);

    EXPECT_EQ(ScriptTools::DeleteFolderTree((base + "tree/*").c_str()), 1);
    EXPECT_FALSE(exists("tree"));
    EXPECT_TRUE(exists("outside/keep.txt"));
    EXPECT_TRUE(exists("outside/inner/deep.txt"));
}

TEST_F(FolderTree, PatternsThatNameNoTreeDeleteNothing)
{
    folder("tree");
    file("tree/a.txt");
    EXPECT_EQ(ScriptTools::DeleteFolderTree(nullptr), 0);
    EXPECT_EQ(ScriptTools::DeleteFolderTree((base + "tree").c_str()), 1);
    EXPECT_EQ(ScriptTools::DeleteFolderTree((base + "tree*").c_str()), 1);
    EXPECT_EQ(ScriptTools::DeleteFolderTree((base + "missing/*").c_str()), 1);
    EXPECT_EQ(ScriptTools::DeleteFolderTree("/*"), 1);
    EXPECT_TRUE(exists("tree/a.txt"));
    // The backslash form names the same tree.
    EXPECT_EQ(ScriptTools::DeleteFolderTree((base + "tree\\*").c_str()), 1);
    EXPECT_FALSE(exists("tree"));
}

TEST_F(FolderTree, AUserConfigIsTheConfigIniAboveTheRuntimesFolder)
{
    folder("runtime");
    // The runtime folder is set to base/runtime/, so the file is expected one level up, directly
    // in base.
    File::SetLumoDllPathForTest((base + "runtime/").c_str());
    script::VREFT<ScriptTools> tools(new ScriptTools());
    auto ask = [&]
    { return tools->script_callfunc(script::idOf("IsUserSetConfig"), script::ARGS(), nullptr); };
    EXPECT_EQ(ask().to_scriptobject()->to_long(), 0);
    file("config.ini");
    // The same object now answers 1, so the disk is asked on each call and an earlier answer is
    // not kept.
    EXPECT_EQ(ask().to_scriptobject()->to_long(), 1);
    // A folder of that name is no settings file.
    std::filesystem::remove(base + "config.ini");
    folder("config.ini");
    EXPECT_EQ(ask().to_scriptobject()->to_long(), 0);
    // The path is global to the process and the folder is about to be removed, so the override is
    // taken back.
    File::SetLumoDllPathForTest(nullptr);
}

TEST(ScriptToolsText, PercentagesAndAddresses)
{
    EXPECT_EQ(ksc::FormatPercent(1, 3), "33.33");
    EXPECT_EQ(ksc::FormatPercent(1, 20), "5.00");
    // A share of zero still gets its two decimals, while a whole of zero gives an empty text
    // instead of a division.
    EXPECT_EQ(ksc::FormatPercent(0, 5), "0.00");
    EXPECT_EQ(ksc::FormatPercent(-1, 3), "-33.-33");
    EXPECT_EQ(ksc::FormatPercent(5, 0), "");
    // The scheme is passed through as written, so it need not be tcp.
    EXPECT_EQ(ksc::DomainNameToIP("udp://localhost:9"), "udp://127.0.0.1:9");
    // Runs of ':' count as one: the host part then loses two of its letters.
    EXPECT_EQ(ksc::DomainNameToIP("tcp::::localhost:9"), "tcp://:9");
}
} // namespace
