// The window's input of each frame through the headless back-end: the
// pointer held inside the UI-scaled screen and put back every frame in the
// foreground, move events only for a moved pointer, drags moved and ended,
// the focus following the foreground, a destroyed key item dropped, the
// cursor-name table and the frame cursor, the connect-cursor item, and
// WM_MOVE after the program moved the window.
#include <string>
#include <vector>

#include "flatbind.h"
#include "padtest.h"
#include "staticmethod.h"
#include "system.h"
#include "wincursor.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

using namespace itemtest;

namespace
{
// An item that notes every request to draw the window's cursor.
class CursorDrawer : public Item
{
    LUMO_SCRIPT_CLASS(CursorDrawer, "CursorDrawer", Item, Item)

public:
    // Notes the arguments and reports the cursor as drawn. Nothing is painted, so a null Graphics
    // is fine here.
    bool paintMyCursor(Item* item, Graphics* g) override
    {
        calls.push_back({item, g});
        return true;
    }
    // Raw pointers kept for comparison; they own nothing and are not followed, so they may outlive
    // what they point to.
    std::vector<std::pair<Item*, Graphics*>> calls;
};

std::string cursorName(HCURSOR c) { return platform_win::CursorName(c); }

// Builds two separate top-level windows, so a test can move the window under test to the
// background by bringing the other one forward. The window item sits on a child of the first, as
// it does inside a host.
class WindowInputTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        const std::string cls = itemtest::registerTestWindowClass();
        frame = CreateWindowA(cls.c_str(), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
        child = CreateWindowA(cls.c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame, nullptr, nullptr,
                              nullptr);
        // Placed clear of the 640 x 480 frame, so the two windows do not overlap.
        other = CreateWindowA(cls.c_str(), "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 500, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        w = new Window();
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
        tree = new Pad("tree", &log);
        tree->setParent(w.get(), nullptr);
        tree->box(0, 0, 400, 300);
        // Writes a line for move events alone. Pad puts its name in front, giving lines such as
        // "tree:move 130,120", the form that moves() looks for.
        tree->onEvent = [](Pad& p, uint32_t message, Event* e)
        {
            if (message == Event::EVENT_MOUSE && static_cast<MouseEvent*>(e)->action == MouseEvent::MOVE)
                p.write("move " + std::to_string(e->x) + "," + std::to_string(e->y));
            return false;
        };
        SetForegroundWindow(frame);
        // Bringing the frame forward and creating the windows leave messages behind. They are
        // dispatched before the log is cleared, so a test starts with an empty queue and an empty
        // log.
        pump();
        log.clear();
    }
    void TearDown() override
    {
        // A test may end with the button still down, and button state and drag item are shared by
        // all windows. Both are reset here so the next test does not begin in the middle of a
        // drag.
        platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
        pump();
        ItemEvent::__popDragItem();
        // SetUp can stop at its assertion before w is made, so w may still be null.
        if (w.get())
        {
            w->setKeyItem(nullptr);
            w->setConnectCursorItem(nullptr);
            if (!w->isDestroyed())
                w->del();
        }
        w = nullptr;
        DestroyWindow(other);
        // Destroying the frame destroys its child window too, so child needs no call of its own.
        DestroyWindow(frame);
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Dispatches until the queue is empty. PeekMessage returns at once when nothing is left, so
    // this does not block.
    static void pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    // Returns the move lines and empties the whole log, other lines included. Each call thus
    // reports what happened since the one before, and a test that needs another kind of line must
    // read log directly.
    Log moves()
    {
        Log out;
        for (const std::string& line : log)
            if (line.rfind("tree:move", 0) == 0)
                out.push_back(line);
        log.clear();
        return out;
    }
    // Where a screen point lies in the window's client area.
    POINT client(int x, int y)
    {
        POINT p{x, y};
        ScreenToClient(child, &p);
        return p;
    }
    // The line expected for a pointer at a screen point: its client position shifted by the window
    // item's own position. A client point of 130,120 with the item at 50,60 gives "tree:move
    // 180,180".
    std::string moveAt(int x, int y)
    {
        const POINT c = client(x, y);
        return "tree:move " + std::to_string(w->getX() + c.x) + "," + std::to_string(w->getY() + c.y);
    }

    HWND frame = nullptr;
    HWND child = nullptr;
    HWND other = nullptr;
    Ref<Window> w;
    Pad* tree = nullptr;
    Log log;
};

TEST_F(WindowInputTest, AMovedPointerMakesOneMoveEventAndIsStored)
{
    SetCursorPos(100, 100);
    // A first step takes in the starting position, so the next step has exactly one movement to
    // report.
    w->inputStep();
    log.clear();
    SetCursorPos(130, 120);
    // Cleared by hand so that the check below proves the step itself set the flag.
    ItemEvent::__setMouseMoved(false);
    w->inputStep();
    EXPECT_EQ(moves(), Log{moveAt(130, 120)});
    EXPECT_TRUE(ItemEvent::__getMouseMoved());
    // The stored pointer is in screen coordinates, while getMouseX and getMouseY answer in the
    // window's client coordinates.
    EXPECT_EQ(w->getStoredMouse().x, 130);
    EXPECT_EQ(w->getStoredMouse().y, 120);
    EXPECT_EQ(w->getMouseX(), client(130, 120).x);
    EXPECT_EQ(w->getMouseY(), client(130, 120).y);

    // A pointer that stays makes no event, and nothing counts as moved.
    ItemEvent::__setMouseMoved(false);
    w->inputStep();
    EXPECT_TRUE(moves().empty());
    EXPECT_FALSE(ItemEvent::__getMouseMoved());
}

TEST_F(WindowInputTest, InTheBackgroundThePointerIsStoredButMakesNoEventAndIsNotHeld)
{
    // In the foreground this scale would hold the pointer at 522,394. The point 900,700 lies well
    // outside, so an untouched pointer shows that no holding took place.
    w->setUiScale(0.5f, 0.5f);
    SetForegroundWindow(other);
    SetCursorPos(900, 700);
    w->inputStep();
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(platform_win::PointerPos().x, 900);
    EXPECT_EQ(platform_win::PointerPos().y, 700);
    EXPECT_EQ(w->getStoredMouse().x, 900);
    EXPECT_EQ(w->getMouseX(), client(900, 700).x);
}

TEST_F(WindowInputTest, TheUiScaleHoldsThePointerAndItIsPutBackEveryFrame)
{
    // A 1024 x 768 screen at half scale: x at most 522, y at most 394.
    ASSERT_EQ(platform_win::GetHeadlessScreen().width, 1024);
    ASSERT_EQ(platform_win::GetHeadlessScreen().height, 768);
    w->setUiScale(0.5f, 0.5f);
    SetCursorPos(100, 100);
    w->inputStep();
    log.clear();

    SetCursorPos(900, 700);
    w->inputStep();
    EXPECT_EQ(platform_win::PointerPos().x, 522);
    EXPECT_EQ(platform_win::PointerPos().y, 394);
    // The event carries the held position, not the 900,700 the pointer was pushed to, so the
    // holding comes before the event is made.
    EXPECT_EQ(moves(), Log{moveAt(522, 394)});

    // Pushed out again: put back to the same place, which is no movement.
    SetCursorPos(1000, 760);
    w->inputStep();
    EXPECT_EQ(platform_win::PointerPos().x, 522);
    EXPECT_EQ(platform_win::PointerPos().y, 394);
    // The comparison with the last position uses the held point, 522,394 both times. Comparing the
    // raw pointer would send a move event every frame while the user pushes against the bound.
    EXPECT_TRUE(moves().empty());

    // Inside the bound the pointer goes where it is.
    SetCursorPos(300, 200);
    w->inputStep();
    EXPECT_EQ(platform_win::PointerPos().x, 300);
    EXPECT_EQ(platform_win::PointerPos().y, 200);
    EXPECT_EQ(moves(), Log{moveAt(300, 200)});

    // Each bound is truncated toward zero: 1024 x 0.3 + 10 = 317.2.
    w->setUiScale(0.3f, 1.0f);
    // Here x alone is held. The bound for y is 768 x 1 + 10 = 778, so 760 stays as it is.
    SetCursorPos(1000, 760);
    w->inputStep();
    EXPECT_EQ(platform_win::PointerPos().x, 317);
    EXPECT_EQ(platform_win::PointerPos().y, 760);
}

TEST_F(WindowInputTest, ADragMovesWithThePointerAndEndsWhenTheButtonIsUp)
{
    // The item starts at 10,10 so that its later position shows the distance moved and not merely
    // the pointer's place.
    tree->box(10, 10, 300, 200);
    tree->setDrag("self");
    SetCursorPos(100, 100);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    pump(); // the press reaches the item, which starts the drag
    ASSERT_EQ(ItemEvent::__getDragItem(), tree);
    ASSERT_TRUE(MouseEvent::LBISDOWN());
    log.clear();

    SetCursorPos(115, 105);
    w->inputStep();
    // The pointer went from 100,100 to 115,105, so the item moves by 15 and 5: from 10,10 to
    // 25,15.
    EXPECT_EQ(tree->getX(), 25);
    EXPECT_EQ(tree->getY(), 15);

    // The button goes up without the item hearing of it: the next frame
    // ends the drag.
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
    std::vector<MSG> taken;
    MSG m;
    // Draining without DispatchMessage keeps the button-up from the window procedure. The drag
    // item is therefore still set although the button is up, which is the state the next step has
    // to clear.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        taken.push_back(m); // taken, not dispatched
    ASSERT_FALSE(MouseEvent::LBISDOWN());
    ASSERT_EQ(ItemEvent::__getDragItem(), tree);
    log.clear();
    SetCursorPos(140, 140);
    w->inputStep();
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
    // Had the step moved the item before ending the drag, the 25 pixels from 115 to 140 would have
    // brought x to 50.
    EXPECT_EQ(tree->getX(), 25); // not moved after the end
    EXPECT_NE(std::find(log.begin(), log.end(), "tree:OnDraged"), log.end());
}

TEST_F(WindowInputTest, ADragOfAnotherWindowsItemIsNotMoved)
{
    Pad* elsewhere = new Pad("elsewhere", &log);
    elsewhere->setParent(windowB.get(), nullptr);
    elsewhere->box(0, 0, 50, 50);
    elsewhere->setDrag("self");
    SetCursorPos(100, 100);
    // Takes in 100,100 as the last position, so the step below sees a real movement of 20,30 that
    // it could apply to the item.
    w->inputStep();
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    MSG m;
    // The press is taken from the queue but not dispatched, so no item reacts to it; the drag is
    // set by hand below.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
    }
    ASSERT_TRUE(MouseEvent::LBISDOWN());
    ItemEvent::__setDragItem(elsewhere);
    SetCursorPos(120, 130);
    w->inputStep();
    EXPECT_EQ(elsewhere->getX(), 0);
    EXPECT_EQ(elsewhere->getY(), 0);
    // The drag is left alone altogether: this window neither moves the foreign item nor ends its
    // drag.
    EXPECT_EQ(ItemEvent::__getDragItem(), elsewhere);
}

// Focus is worked out anew at the start of each frame from the foreground window, so no message
// has to be pumped between the switches.
TEST_F(WindowInputTest, TheFocusFollowsTheForegroundAndADestroyedKeyItemIsDropped)
{
    w->frameInputStart();
    EXPECT_TRUE(w->isFocus());
    SetForegroundWindow(other);
    w->frameInputStart();
    EXPECT_FALSE(w->isFocus());
    SetForegroundWindow(frame);
    w->frameInputStart();
    EXPECT_TRUE(w->isFocus());

    Pad* key = new Pad("key", &log);
    // The key item lives in another window on purpose: being elsewhere is no reason to drop it,
    // being destroyed is.
    key->setParent(windowB.get(), nullptr);
    w->setKeyItem(key);
    w->frameInputStart();
    EXPECT_EQ(w->getState()->keyItem.get(), key); // alive: kept
    key->del();
    w->frameInputStart();
    EXPECT_EQ(w->getState()->keyItem.get(), nullptr);
}

TEST_F(WindowInputTest, TheFrameCursorStartsFromTheWindowsOwnCursorAndTheMovedFlagIsCleared)
{
    ItemEvent::__setMouseMoved(true);
    // __setCurCursor sets the cursor of the current frame, which the next frame start overwrites.
    // setCursor below changes the window's own cursor, the one each frame starts from.
    w->__setCurCursor("hand");
    w->frameInputStart();
    EXPECT_STREQ(w->__getCurCursor(), "arrow");
    EXPECT_FALSE(ItemEvent::__getMouseMoved());
    w->setCursor("edit");
    w->frameInputStart();
    EXPECT_STREQ(w->__getCurCursor(), "edit");
}

TEST(WindowCursorTable, NamesMapToTheLayersCursors)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "lumo2cursortabletest";
    // A cross is the result of none of the cases, so a class cursor that was left unchanged would
    // show up as a failure.
    wc.hCursor = LoadCursorA(nullptr, IDC_CROSS);
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowA("lumo2cursortabletest", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    HCURSOR standardHand = LoadCursorA(nullptr, IDC_HAND);
    struct Case
    {
        const char* name;
        const char* shape;
    };
    // Names match by exact spelling: "edit" and "EDIT" are both in the table, but "Edit" and
    // "HAND" are not. Unknown names, the empty text and null all fall back to the arrow.
    const Case cases[] = {{"arrow", "arrow"}, {"hand", "hand"},   {"edit", "ibeam"}, {"EDIT", "ibeam"},
                          {"hide", "hide"},   {"Edit", "arrow"},  {"HAND", "arrow"}, {"wait", "arrow"},
                          {"", "arrow"},      {nullptr, "arrow"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        SetCursor(LoadCursorA(nullptr, IDC_CROSS));
        // The last argument is the set-now switch: with 1 both the window class and the cursor on
        // screen change.
        setWindowCursor(window, c.name, 1);
        HCURSOR classCursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR));
        EXPECT_EQ(cursorName(classCursor), c.shape);
        EXPECT_EQ(platform_win::CurrentCursor(), classCursor);
        // The hand is the runtime's own cursor, not the system's.
        if (std::string_view(c.shape) == "hand")
        {
            EXPECT_NE(classCursor, standardHand);
        }
        // Without set-now only the class takes it.
        SetClassLongPtrA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_CROSS)));
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        setWindowCursor(window, c.name, 0);
        EXPECT_EQ(cursorName(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR))), c.shape);
        EXPECT_EQ(cursorName(platform_win::CurrentCursor()), "wait");
    }
    // The same name gives the same cursor every time.
    setWindowCursor(window, "hide", 0);
    // Handles are compared here rather than names: a new cursor made on each call would pass a
    // name check but fail this one.
    HCURSOR first = reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR));
    setWindowCursor(window, "hide", 0);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR)), first);
    DestroyWindow(window);
}

TEST(WindowCursorTable, ARegisteredCursorComesFirst)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "lumo2cursorregisteredtest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND window = CreateWindowA("lumo2cursorregisteredtest", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
    HCURSOR cross = LoadCursorA(nullptr, IDC_CROSS);
    // The name is unlike any in the table, because the registration stays for the rest of the
    // process and would otherwise change the results of other tests.
    System::RegisterCursor("lumo2 registered cross", cross);
    setWindowCursor(window, "lumo2 registered cross", 1);
    EXPECT_EQ(platform_win::CurrentCursor(), cross);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window, GCL_HCURSOR)), cross);
    DestroyWindow(window);

    // Even over a name of the table; in a run of its own, as the registry
    // keeps a name for the whole process.
    EXPECT_EXIT(
        {
            HCURSOR sizeAll = LoadCursorA(nullptr, IDC_SIZEALL);
            System::RegisterCursor("hand", sizeAll);
            setWindowCursor(nullptr, "hand", 1);
            std::exit(platform_win::CurrentCursor() == sizeAll ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(WindowInputTest, TheFrameCursorShowsAtOnceOnlyWhenItChanged)
{
    // The cursor of the child's window class, which is set apart from the one on screen and has to
    // be checked on its own.
    auto classCursor = [this] { return cursorName(reinterpret_cast<HCURSOR>(GetClassLongPtrA(child, GCL_HCURSOR))); };
    w->frameInputStart();
    w->__setCurCursor("edit"); // as a hovered item does during the tree update
    w->cursorStep();
    // lastCursor holds the name applied last; cursorStep compares with it to decide whether the
    // screen cursor has to change.
    EXPECT_EQ(w->getState()->lastCursor, "edit");
    EXPECT_EQ(cursorName(platform_win::CurrentCursor()), "ibeam");
    EXPECT_EQ(classCursor(), "ibeam");

    // The same name next frame: the class only.
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // The frame start puts the window's own cursor back, so the name has to be set again for this
    // frame to count as unchanged.
    w->frameInputStart();
    w->__setCurCursor("edit");
    w->cursorStep();
    EXPECT_EQ(cursorName(platform_win::CurrentCursor()), "wait");
    EXPECT_EQ(classCursor(), "ibeam");

    // A new name shows at once.
    w->frameInputStart();
    w->__setCurCursor("hide");
    w->cursorStep();
    EXPECT_EQ(w->getState()->lastCursor, "hide");
    EXPECT_EQ(cursorName(platform_win::CurrentCursor()), "hide");

    // In the background nothing is applied.
    SetForegroundWindow(other);
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    // The frame cursor is now "arrow", which differs from "hide". In the foreground that would be
    // applied, so it is the background alone that holds it back, and lastCursor stays as it was.
    w->frameInputStart();
    w->cursorStep();
    EXPECT_EQ(w->getState()->lastCursor, "hide");
    EXPECT_EQ(cursorName(platform_win::CurrentCursor()), "wait");
    EXPECT_EQ(classCursor(), "hide");
}

TEST_F(WindowInputTest, TheConnectCursorItemDrawsEachFrameUntilDestroyed)
{
    CursorDrawer* drawer = new CursorDrawer();
    drawer->setParent(w.get(), nullptr);
    w->setConnectCursorItem(drawer);
    w->cursorStep();
    w->cursorStep();
    // Two steps give two requests: unlike the named cursor, this one is drawn every frame and not
    // just on a change.
    ASSERT_EQ(drawer->calls.size(), 2u);
    EXPECT_EQ(drawer->calls[0].first, drawer);
    // The request comes without a Graphics, so an item that draws the cursor must cope with null.
    EXPECT_EQ(drawer->calls[0].second, nullptr);
    // Drawn in the background too.
    SetForegroundWindow(other);
    w->cursorStep();
    EXPECT_EQ(drawer->calls.size(), 3u);

    // Keeps the object alive past del(), so its list of calls can still be read below.
    Ref<CursorDrawer> keep(drawer);
    drawer->del();
    // The step notices that the item is destroyed, drops it from the window and does not ask it to
    // draw: the count stays at 3.
    w->cursorStep();
    EXPECT_EQ(w->getConnectCursorItem(), nullptr);
    EXPECT_EQ(drawer->calls.size(), 3u);
}

TEST_F(WindowInputTest, MovesAfterTheTenthFrameLeaveAProgramPlacedWindowAlone)
{
    // Setting the position through the window does three things checked below: the item moves, the
    // top-level window moves with it, and the window is marked as placed by the program.
    w->setPos(50, 60);
    EXPECT_EQ(w->getX(), 50);
    EXPECT_EQ(w->getY(), 60);
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 50); // the top-level window moved with it
    EXPECT_EQ(r.top, 60);
    ASSERT_TRUE(w->getState()->movedByProgram);

    // Up to the tenth frame a move still sets the item position.
    while (w->getUpdateCount() < 10)
        w->update();
    int x = 0, y = 0;
    StaticMethod::GetWndPos(child, x, y);
    // The message carries zeros, and the expected position is asked of the native window itself.
    // SendMessage runs the window procedure before it returns, so the result can be checked at
    // once.
    SendMessageA(child, WM_MOVE, 0, 0);
    EXPECT_EQ(w->getX(), x);
    EXPECT_EQ(w->getY(), y);

    w->setPos(70, 80);
    // One more update takes the count from 10 to 11, past the limit up to which a move still
    // overrides the program's position.
    w->update();
    ASSERT_GT(w->getUpdateCount(), 10u);
    SendMessageA(child, WM_MOVE, 0, 0);
    EXPECT_EQ(w->getX(), 70);
    EXPECT_EQ(w->getY(), 80);
}

TEST_F(WindowInputTest, MovesAfterTheTenthFrameStillFollowAWindowTheProgramNeverPlaced)
{
    ASSERT_FALSE(w->getState()->movedByProgram);
    // Runs until the count is 11, so the late rule applies and the missing mark is the one
    // difference from the test above.
    while (w->getUpdateCount() <= 10)
        w->update();
    // The qualified call runs the base class's setPos, which changes the item's position without
    // marking the window as placed by the program. The values 1,2 are there to be overwritten by
    // the move.
    w->Item2D::setPos(1, 2);
    int x = 0, y = 0;
    StaticMethod::GetWndPos(child, x, y);
    SendMessageA(child, WM_MOVE, 0, 0);
    EXPECT_EQ(w->getX(), x);
    EXPECT_EQ(w->getY(), y);
}
} // namespace
