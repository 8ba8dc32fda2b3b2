// The window's message handling through the headless back-end: keys and
// characters to the key item or the tree, Alt+F4 and Alt, double-byte
// characters, the screen's vetoes of button events, the wheel, focus, moves
// and the messages that are answered without being passed on.
#include <string>
#include <vector>

#include "flatbind.h"
#include "padtest.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"
#include "xmswnduserdata.h"

using namespace itemtest;

namespace
{
// Counts what reaches the procedure subclassing replaced.
std::vector<UINT> g_passed;
LRESULT recordingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m >= WM_KEYDOWN && m <= WM_SYSKEYUP)
        g_passed.push_back(m);
    if (m == WM_SYSCOMMAND)
        g_passed.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

// What a pad writes of the key, character and mouse events reaching it.
bool recordInput(Pad& p, uint32_t message, Event* e)
{
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR)
        p.write("ev " + std::to_string(message) + " " + std::to_string(e->wParam));
    else if (message == Event::EVENT_MOUSE)
        p.write("ev mouse " + std::to_string(static_cast<MouseEvent*>(e)->action));
    else if (message == 522)
        p.write("ev wheel");
    return false;
}

class WindowProcTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        g_passed.clear();
        frame = CreateWindowA(itemtest::registerTestWindowClass(recordingProc).c_str(), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
        child = CreateWindowA(itemtest::registerTestWindowClass(recordingProc).c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                              frame, nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        w = new Window();
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
        tree = pad(w.get(), "tree");
        // The key item lives outside the window's tree, so what reaches it
        // alone shows apart from what travels through the tree.
        key = pad(windowB.get(), "key");
        SetForegroundWindow(frame);
        SetFocus(child);
        g_passed.clear();
    }
    void TearDown() override
    {
        pump();
        if (w.get())
            w->setKeyItem(nullptr);
        if (w.get() && !w->isDestroyed())
            w->del();
        w = nullptr;
        if (IsWindow(frame))
            DestroyWindow(frame);
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    Pad* pad(Item* parent, const std::string& tag)
    {
        Pad* p = new Pad(tag, &log);
        p->setParent(parent, nullptr);
        p->setPos(0, 0);
        p->setSize(400, 300);
        p->onEvent = recordInput;
        return p;
    }
    LRESULT send(UINT message, WPARAM wParam, LPARAM lParam = 0) { return SendMessageA(child, message, wParam, lParam); }
    static void pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    Log take()
    {
        Log out;
        for (const std::string& line : log)
            if (line.find(":ev ") != std::string::npos)
                out.push_back(line);
        log.clear();
        return out;
    }

    HWND frame = nullptr;
    HWND child = nullptr;
    Ref<Window> w;
    Pad* tree = nullptr;
    Pad* key = nullptr;
    Log log;
};

TEST_F(WindowProcTest, KeysAndCharactersGoToTheKeyItemOrTheTree)
{
    struct Case
    {
        UINT message;
        WPARAM code;
        bool withKeyItem;
        const char* reaches; // "tree" or "key"
        UINT travelsAs;
    };
    const Case cases[] = {
        {WM_KEYDOWN, 13, true, "tree", WM_KEYDOWN},   {WM_KEYDOWN, 27, true, "tree", WM_KEYDOWN},
        {WM_KEYDOWN, 32, true, "tree", WM_KEYDOWN},   {WM_KEYDOWN, 112, true, "tree", WM_KEYDOWN},
        {WM_KEYDOWN, 121, true, "tree", WM_KEYDOWN},  {WM_KEYDOWN, 122, true, "key", WM_KEYDOWN},
        {WM_KEYDOWN, 'A', true, "key", WM_KEYDOWN},   {WM_CHAR, 13, true, "tree", WM_CHAR},
        {WM_CHAR, 'a', true, "key", WM_CHAR},         {WM_KEYUP, 13, true, "key", WM_KEYUP},
        {WM_KEYUP, 'A', true, "key", WM_KEYUP},       {WM_SYSKEYDOWN, 13, true, "key", WM_KEYDOWN},
        {WM_SYSKEYDOWN, 'A', false, "tree", WM_KEYDOWN}, {WM_KEYDOWN, 'A', false, "tree", WM_KEYDOWN},
        {WM_CHAR, 'a', false, "tree", WM_CHAR},       {WM_KEYUP, 'A', false, "tree", WM_KEYUP},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.code) + (c.withKeyItem ? " key item" : ""));
        w->setKeyItem(c.withKeyItem ? key : nullptr);
        send(c.message, c.code);
        const std::string expected = std::string(c.reaches) + ":ev " + std::to_string(c.travelsAs) + " " +
                                     std::to_string(c.code);
        EXPECT_EQ(take(), Log{expected});
    }
    // The messages still reach the procedure subclassing replaced.
    EXPECT_EQ(g_passed.size(), std::size(cases));
}

TEST_F(WindowProcTest, ADestroyedKeyItemLeavesKeysToTheTree)
{
    w->setKeyItem(key);
    key->del();
    send(WM_KEYDOWN, 'A');
    EXPECT_EQ(take(), Log{"tree:ev 256 65"});
}

TEST_F(WindowProcTest, DoubleByteCharactersAreAssembledLeadByteLow)
{
    w->setKeyItem(nullptr);
    EXPECT_EQ(send(WM_CHAR, 0xD6), 1);
    EXPECT_TRUE(take().empty());
    EXPECT_TRUE(g_passed.empty()); // a held lead byte is not passed on
    send(WM_CHAR, 0xD0);
    EXPECT_EQ(take(), Log{"tree:ev 258 " + std::to_string(0xD0D6)});
    // Two lead bytes in a row make one character.
    EXPECT_EQ(send(WM_CHAR, 0x81), 1);
    send(WM_CHAR, 0xFE);
    EXPECT_EQ(take(), Log{"tree:ev 258 " + std::to_string(0xFE81)});
    // A single-byte character goes unchanged.
    send(WM_CHAR, 'x');
    EXPECT_EQ(take(), Log{"tree:ev 258 120"});
}

TEST_F(WindowProcTest, AltF4ClosesOnlyInTheForeground)
{
    platform_win::InjectKey(VK_MENU, true);
    pump();
    ASSERT_TRUE(GetKeyState(VK_MENU) & 0x8000);
    take();
    g_passed.clear();

    // In the background it is a key release like any other.
    HWND other = CreateWindowA(itemtest::registerTestWindowClass(recordingProc).c_str(), "other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    EXPECT_EQ(send(WM_SYSKEYUP, VK_F4), 0);
    EXPECT_EQ(take(), Log{"tree:ev 257 115"});
    pump();
    EXPECT_FALSE(w->isDestroyed());
    DestroyWindow(other);

    SetForegroundWindow(frame);
    EXPECT_EQ(send(WM_SYSKEYUP, VK_F4), 1);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(g_passed, std::vector<UINT>{WM_SYSKEYUP}); // only the background one went on
    EXPECT_FALSE(w->isDestroyed());
    pump(); // the posted close deletes the window
    EXPECT_TRUE(w->isDestroyed());
    platform_win::InjectKey(VK_MENU, false);
    pump();
}

TEST_F(WindowProcTest, AltReleasedAloneIsAnsweredAndNotPassedOn)
{
    EXPECT_EQ(send(WM_SYSKEYUP, VK_MENU), 1);
    EXPECT_EQ(take(), Log{"tree:ev 257 18"});
    EXPECT_TRUE(g_passed.empty());
    // The system menu never opens.
    EXPECT_EQ(send(WM_SYSCOMMAND, 0xF100), 0);
    EXPECT_TRUE(g_passed.empty());
}

TEST_F(WindowProcTest, ScreenVetoesKeepButtonsFromTheItems)
{
    SetForegroundWindow(nullptr);
    SetCursorPos(30, 40);
    screen->lml("void CanMouseDownL() { return 0; }\nvoid CanMouseUpR() { return 1; }\n");
    send(WM_LBUTTONDOWN, 0);
    EXPECT_TRUE(take().empty());
    // The window was still activated and the mouse position stored.
    EXPECT_EQ(GetForegroundWindow(), frame);
    EXPECT_EQ(w->getStoredMouse().x, 30);
    EXPECT_EQ(w->getStoredMouse().y, 40);
    POINT client{30, 40};
    ScreenToClient(child, &client);
    send(WM_LBUTTONUP, 0);
    EXPECT_EQ(w->getMouseX(), client.x);
    EXPECT_EQ(w->getMouseY(), client.y);
    send(WM_RBUTTONDOWN, 0);
    send(WM_RBUTTONUP, 0);
    EXPECT_EQ(take(), (Log{"tree:ev mouse 3", "tree:ev mouse 16", "tree:ev mouse 17"}));
}

// The second press of a quick double click comes as the double-click
// message: it is a press and a click all the same, with the notice after it.
TEST_F(WindowProcTest, ADoubleClickIsTwoPressesTwoClicksAndTheNotice)
{
    tree->scripts({"OnMouseDownL", "OnClick", "OnLBDClick", "OnMouseDownR", "OnRBDClick"});
    // The runtime finds the item under the pointer where it is now.
    SetCursorPos(30, 40);
    take();
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        send(m, 0);
    Log notes;
    for (const std::string& line : log)
        if (line.find(":On") != std::string::npos)
            notes.push_back(line);
    EXPECT_EQ(notes, (Log{"tree:OnMouseDownL", "tree:OnClick", "tree:OnMouseDownL", "tree:OnLBDClick",
                          "tree:OnClick"}));
    EXPECT_EQ(take(), (Log{"tree:ev mouse 2", "tree:ev mouse 3", "tree:ev mouse 2", "tree:ev mouse 5",
                           "tree:ev mouse 3"}));
    // The right button alike; a veto of the press holds for the second too.
    for (UINT m : {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP})
        send(m, 0);
    notes.clear();
    for (const std::string& line : log)
        if (line.find(":On") != std::string::npos)
            notes.push_back(line);
    EXPECT_EQ(notes, (Log{"tree:OnMouseDownR", "tree:OnClick", "tree:OnMouseDownR", "tree:OnRBDClick",
                          "tree:OnClick"}));
    take();
    screen->lml("void CanMouseDownL() { return 0; }\n");
    send(WM_LBUTTONDBLCLK, 0);
    EXPECT_EQ(take(), Log{"tree:ev mouse 5"});
}

TEST_F(WindowProcTest, AVetoThatFailsToRunLetsTheEventThrough)
{
    screen->lml("void CanMouseDownL() { return nosuchthing(); }\n");
    send(WM_LBUTTONDOWN, 0);
    EXPECT_EQ(take(), Log{"tree:ev mouse 2"});
}

TEST_F(WindowProcTest, TheWheelReachesTheChildren)
{
    send(WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16);
    const Log got = take();
    EXPECT_NE(std::find(got.begin(), got.end(), "tree:ev wheel"), got.end());
}

TEST_F(WindowProcTest, ALeftPressClearsTheConnectCursorItem)
{
    w->setConnectCursorItem(tree);
    send(WM_LBUTTONDOWN, 0);
    EXPECT_EQ(w->getConnectCursorItem(), nullptr);
}

TEST_F(WindowProcTest, FocusMessagesFocusTheWindowItem)
{
    send(WM_KILLFOCUS, 0);
    EXPECT_FALSE(w->isFocus());
    send(WM_SETFOCUS, 0);
    EXPECT_TRUE(w->isFocus());
    send(WM_KILLFOCUS, 0);
    EXPECT_FALSE(w->isFocus());
}

TEST_F(WindowProcTest, EraseBackgroundIsAnsweredForTheOwnHandle)
{
    EXPECT_EQ(w->WndProc(child, WM_ERASEBKGND, 0, 0), 1);
    EXPECT_EQ(w->WndProc(frame, WM_ERASEBKGND, 0, 0), 0);
}
} // namespace
