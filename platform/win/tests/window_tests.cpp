// Windows: classes, creation and destruction, subclassing, show states,
// positions, frames, the tree, window words and stale handles.
#include <cstring>
#include <functional>

#include "wintest.h"

using namespace wintest;

namespace
{
class Windows : public LayerTest
{
};

// Reduces records to their message numbers in arrival order, so a whole sequence can be compared
// at once. A null hwnd takes the messages of all windows.
std::vector<UINT> messagesOf(const std::vector<Record>& records, HWND hwnd = nullptr)
{
    std::vector<UINT> out;
    for (const Record& r : records)
        if (!hwnd || r.hwnd == hwnd)
            out.push_back(r.msg);
    return out;
}

// Answers FALSE to WM_NCCREATE or -1 to WM_CREATE, as a window refusing creation.
LRESULT refuseNcCreate(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The message is logged before it is answered, so the refused one shows up in the log as well.
    log().add(Record{hwnd, msg, wParam, lParam, 0});
    return msg == WM_NCCREATE ? FALSE : DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Refuses one step later than refuseNcCreate: WM_NCCREATE goes to DefWindowProcA, whose TRUE lets
// creation reach WM_CREATE.
LRESULT refuseCreate(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    log().add(Record{hwnd, msg, wParam, lParam, 0});
    return msg == WM_CREATE ? -1 : DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

TEST_F(Windows, ClassRegistrationRefusesASecondClassOfTheSameName)
{
    std::string name = uniqueName("Reg");
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = name.c_str();
    EXPECT_NE(RegisterClassA(&wc), 0);

    // Class names compare without regard to case, so the capitals must collide with the name just
    // registered.
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case
    {
        const char* what;
        const char* name;
        WNDPROC proc;
        DWORD error;
    };
    const Case cases[] = {
        {"same name", name.c_str(), recordingProc, ERROR_CLASS_ALREADY_EXISTS},
        {"same name in capitals", upper.c_str(), recordingProc, ERROR_CLASS_ALREADY_EXISTS},
        {"no name", nullptr, recordingProc, ERROR_INVALID_PARAMETER},
        {"no procedure", "NoProcClass", nullptr, ERROR_INVALID_PARAMETER},
        {"a built-in class", "button", recordingProc, ERROR_CLASS_ALREADY_EXISTS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WNDCLASSA again{};
        again.lpfnWndProc = c.proc;
        again.lpszClassName = c.name;
        // A stale error code from the case before would let a call pass that sets none.
        SetLastError(0);
        EXPECT_EQ(RegisterClassA(&again), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }

    // Unregistered, the name is free again; a window of a missing class is refused.
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(CreateWindowA(name.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_NE(RegisterClassA(&wc), 0);
    // A live window now pins the class, so unregistering it below fails until the window is gone.
    HWND w = create(name, WS_POPUP, 0, 0, 10, 10);
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    char buffer[64];
    // The answer is the length without the terminator, and the name comes back in the spelling it
    // was registered with.
    EXPECT_EQ(GetClassNameA(w, buffer, sizeof(buffer)), static_cast<int>(name.size()));
    EXPECT_EQ(name, buffer);

    // A child window needs its parent.
    EXPECT_EQ(CreateWindowA(name.c_str(), "", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

namespace
{
// What WM_NCCREATE and WM_CREATE carried, copied while the structure lives.
struct Creation
{
    UINT msg;
    void* param;
    int x;
    int cx;
    std::string name;
    HWND parent;
};
// A window procedure has no place for captured state, so creationProc records here. A test has to
// clear it before each creation it wants to examine.
std::vector<Creation> g_creations;

LRESULT creationProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE || msg == WM_CREATE)
    {
        // For both messages lParam points to the same kind of structure. Its pointers are read
        // only here, during the message, and the name is copied into a string.
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        g_creations.push_back(Creation{msg, cs->lpCreateParams, cs->x, cs->cx,
                                       cs->lpszName ? cs->lpszName : "", cs->hwndParent});
    }
    // Passing the message on keeps these windows in the shared log too, so the order of messages
    // and the creation data can be checked from one run.
    return recordingProc(hwnd, msg, wParam, lParam);
}
} // namespace

TEST_F(Windows, CreationSendsNcCreateCreateSizeAndMoveWithTheCreationData)
{
    std::string cls = registerClass(0, creationProc);
    // Only the address matters: it travels through the last creation argument and must come back
    // unchanged in both messages.
    int data = 7;
    g_creations.clear();
    HWND top = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 40, 400, 300, nullptr, 0, "Title", &data);

    std::vector<UINT> expected = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW};
    // The log is narrowed to these five messages first, so others sent during creation do not
    // disturb the comparison.
    std::vector<UINT> got = messagesOf(log().only({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
    EXPECT_EQ(got, expected);
    ASSERT_EQ(g_creations.size(), 2u);
    for (const Creation& c : g_creations)
    {
        EXPECT_EQ(c.param, &data);
        EXPECT_EQ(c.x, 30);
        EXPECT_EQ(c.cx, 400);
        EXPECT_EQ(c.name, "Title");
        EXPECT_EQ(c.parent, nullptr);
    }
    for (const Record& r : log().all())
    {
        if (r.msg == WM_SIZE)
        {
            EXPECT_EQ(r.wParam, static_cast<WPARAM>(SIZE_RESTORED));
            // WM_SIZE carries the client size, not the window size. The sizing frame takes 4 on
            // each side and the caption 23, so 400 x 300 leaves 392 x 269.
            EXPECT_EQ(LOWORD(r.lParam), 400 - 8);
            EXPECT_EQ(HIWORD(r.lParam), 300 - 31);
        }
        if (r.msg == WM_MOVE)
        {
            // WM_MOVE gives the client origin on the screen: 30 + 4 across, and 40 + 4 + 23 = 67
            // down.
            EXPECT_EQ(GET_X_LPARAM(r.lParam), 30 + 4);
            EXPECT_EQ(GET_Y_LPARAM(r.lParam), 40 + 27);
        }
    }
    char title[16];
    EXPECT_EQ(GetWindowTextA(top, title, sizeof(title)), 5);
    EXPECT_STREQ(title, "Title");
    // A visible top-level window is shown active, with the focus.
    EXPECT_EQ(GetForegroundWindow(), top);
    EXPECT_EQ(GetFocus(), top);

    // A child at CW_USEDEFAULT sits at the parent's origin.
    g_creations.clear();
    HWND child = create(cls, WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, 0, 50, 60, top);
    ASSERT_EQ(g_creations.size(), 2u);
    EXPECT_EQ(g_creations[0].parent, top);
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect answers in screen coordinates even for a child, so the parent's client origin
    // is mapped to the screen before the two are compared.
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    EXPECT_EQ(r.left, origin.x);
    EXPECT_EQ(r.top, origin.y);
    EXPECT_EQ(GetParent(child), top);
}

TEST_F(Windows, RefusedCreationAnswersNull)
{
    struct Case
    {
        const char* what;
        WNDPROC proc;
        std::vector<UINT> messages;
    };
    // A window refused at WM_NCCREATE hears nothing more. One refused at WM_CREATE has already
    // been set up, so it is taken down with WM_DESTROY and WM_NCDESTROY before the call answers
    // null.
    const Case cases[] = {
        {"WM_NCCREATE answers FALSE", refuseNcCreate, {WM_NCCREATE}},
        {"WM_CREATE answers -1", refuseCreate, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log().clear();
        std::string cls = registerClass(0, c.proc);
        HWND w = CreateWindowA(cls.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(messagesOf(log().only({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY})), c.messages);
        // Nothing of it is left: its class can go.
        EXPECT_TRUE(UnregisterClassA(cls.c_str(), nullptr));
    }
}

TEST_F(Windows, DestructionSendsDestroyParentFirstAndFreesChildrenFirst)
{
    std::string cls = registerClass();
    HWND p = create(cls, WS_POPUP, 0, 0, 100, 100);
    HWND a = create(cls, WS_CHILD, 0, 0, 10, 10, p);
    HWND a1 = create(cls, WS_CHILD, 0, 0, 5, 5, a);
    HWND b = create(cls, WS_CHILD, 20, 0, 10, 10, p);
    // The creation messages are dropped, so the log holds only what the destruction sends.
    log().clear();

    EXPECT_TRUE(DestroyWindow(p));

    std::vector<Record> destroy = log().only({WM_DESTROY});
    std::vector<Record> ncdestroy = log().only({WM_NCDESTROY});
    std::vector<HWND> destroyOrder;
    std::vector<HWND> ncOrder;
    for (const Record& r : destroy)
        destroyOrder.push_back(r.hwnd);
    for (const Record& r : ncdestroy)
        ncOrder.push_back(r.hwnd);
    // For the tree p(a(a1), b), WM_DESTROY walks from the parent down while the children still
    // exist. WM_NCDESTROY runs from the leaves up, so a parent gets it after all its descendants
    // have had theirs.
    EXPECT_EQ(destroyOrder, (std::vector<HWND>{p, a, a1, b}));
    EXPECT_EQ(ncOrder, (std::vector<HWND>{a1, a, b, p}));
    for (HWND h : {p, a, a1, b})
        EXPECT_FALSE(IsWindow(h));
}

namespace
{
// Three subclass procedures, each reaching the one it replaced.
WNDPROC g_prev[3];
std::string g_trace;

// The end of the chain. The fixed 100 lets the caller work out from the result which procedures
// have added to it.
LRESULT baseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
    {
        g_trace += "base;";
        return 100;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A procedure gets no data of its own, so each level is a separate instance that finds its
// predecessor in g_prev[N]. That slot must be filled before a message arrives.
template <int N> LRESULT subProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
        g_trace += "sub" + std::to_string(N) + ";";
    // The trace entry is written before this call and the result is changed after it, so names
    // appear from the outermost level in while the numbers add up on the way back.
    LRESULT r = CallWindowProcA(g_prev[N], hwnd, msg, wParam, lParam);
    return msg == WM_USER ? r + N + 1 : r;
}
} // namespace

TEST_F(Windows, ASubclassChainReachesEveryPreviousProcedure)
{
    std::string cls = registerClass(0, baseProc);
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    const WNDPROC procs[3] = {subProc<0>, subProc<1>, subProc<2>};
    WNDPROC expectedPrevious = baseProc;
    for (int i = 0; i < 3; ++i)
    {
        // Setting the procedure hands back the one it replaces, which is the link the new one
        // needs for its calls. Each round checks that the link is the procedure set in the round
        // before.
        g_prev[i] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procs[i])));
        EXPECT_EQ(g_prev[i], expectedPrevious);
        expectedPrevious = procs[i];
    }
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(w, GWLP_WNDPROC)), subProc<2>);
    g_trace.clear();
    // The result grows level by level: 100 from the base, 101 after sub0, 103 after sub1 and 106
    // after sub2. A skipped level would change the sum.
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 100 + 1 + 2 + 3);
    EXPECT_EQ(g_trace, "sub2;sub1;sub0;base;");

    // Putting the base procedure back ends the chain.
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(baseProc));
    g_trace.clear();
    EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 100);
    EXPECT_EQ(g_trace, "base;");
}

TEST_F(Windows, ShowStatesSetIconicVisibleAndTheSizeCode)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_OVERLAPPEDWINDOW, 50, 50, 400, 300);
    HWND child = create(cls, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w);
    // The real size codes start at 0, so -1 can stand for a command that must send no WM_SIZE.
    const int sizeNone = -1;
    struct Case
    {
        int command;
        bool visible;
        bool iconic;
        bool zoomed;
        int sizeCode;
        SIZE client;
    };
    // 400 x 300 less the frame of an overlapped window, 8 across and 31 down.
    const SIZE normal{392, 269};
    // When maximised, the width loses nothing to a frame and the height loses the 23 of the
    // caption: 768 - 40 - 23 = 705.
    const SIZE maximized{1024, 768 - 40 - 23};
    // The commands run in order on one window, and each starts from the state the last one left.
    // That is why the two SW_RESTORE rows differ: the first follows a minimised normal window, the
    // second a minimised window that had been maximised.
    const Case cases[] = {
        {SW_SHOW, true, false, false, sizeNone, normal},
        {SW_MINIMIZE, true, true, false, SIZE_MINIMIZED, {0, 0}},
        {SW_RESTORE, true, false, false, SIZE_RESTORED, normal},
        {SW_MAXIMIZE, true, false, true, SIZE_MAXIMIZED, maximized},
        {SW_SHOWMINIMIZED, true, true, false, SIZE_MINIMIZED, {0, 0}},
        {SW_RESTORE, true, false, true, SIZE_MAXIMIZED, maximized}, // back to maximised
        {SW_SHOWNORMAL, true, false, false, SIZE_RESTORED, normal},
        {SW_HIDE, false, false, false, sizeNone, normal},
        {SW_SHOWNA, true, false, false, sizeNone, normal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "command " << c.command);
        // Each command is judged only by the WM_SIZE it sends itself.
        log().clear();
        ShowWindow(w, c.command);
        EXPECT_EQ(IsWindowVisible(w) != FALSE, c.visible);
        EXPECT_EQ(IsWindowVisible(child) != FALSE, c.visible); // follows the parent
        EXPECT_EQ(IsIconic(w) != FALSE, c.iconic);
        EXPECT_EQ(IsZoomed(w) != FALSE, c.zoomed);
        std::vector<Record> sizes = log().only({WM_SIZE});
        if (c.sizeCode == sizeNone)
        {
            EXPECT_TRUE(sizes.empty());
        }
        else
        {
            // ASSERT rather than EXPECT, since the next line reads the first element.
            ASSERT_EQ(sizes.size(), 1u);
            EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(c.sizeCode));
        }
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, c.client.cx);
        EXPECT_EQ(client.bottom, c.client.cy);
    }
    // A shown child under a hidden parent is not visible.
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    // Hiding the parent leaves the child's own style bit set, so visibility has to be worked out
    // along the chain of parents and not read from the child alone.
    EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
}

TEST_F(Windows, SetWindowPosFollowsItsFlags)
{
    std::string cls = registerClass();
    struct Case
    {
        const char* what;
        int x, y, cx, cy;
        UINT flags;
        RECT rect;
        bool move;
        bool size;
        bool visible;
    };
    // Each window starts at (10,20) with 200 x 100. Moving only to (50,60) ignores the given 1 x 1
    // and ends at 50 + 200 = 250 and 60 + 100 = 160. Negative sizes become 0, which gives the
    // empty rectangle 10,20,10,20 and still counts as a size change.
    const Case cases[] = {
        {"move only", 50, 60, 1, 1, SWP_NOSIZE | SWP_NOZORDER, {50, 60, 250, 160}, true, false, true},
        {"size only", 50, 60, 300, 200, SWP_NOMOVE | SWP_NOZORDER, {10, 20, 310, 220}, false, true, true},
        {"both", 0, 0, 100, 50, SWP_NOZORDER, {0, 0, 100, 50}, true, true, true},
        {"neither",
         5,
         5,
         5,
         5,
         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER,
         {10, 20, 210, 120},
         false,
         false,
         true},
        {"hide",
         0,
         0,
         0,
         0,
         SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW,
         {10, 20, 210, 120},
         false,
         false,
         false},
        {"no size below zero", 10, 20, -5, -5, SWP_NOMOVE, {10, 20, 10, 20}, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new window for each case, so no case depends on the position left by another.
        HWND w = create(cls, WS_POPUP | WS_VISIBLE, 10, 20, 200, 100);
        log().clear();
        EXPECT_TRUE(SetWindowPos(w, nullptr, c.x, c.y, c.cx, c.cy, c.flags));
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.top, c.rect.top);
        EXPECT_EQ(r.right, c.rect.right);
        EXPECT_EQ(r.bottom, c.rect.bottom);
        EXPECT_EQ(!log().only({WM_MOVE}).empty(), c.move);
        EXPECT_EQ(!log().only({WM_SIZE}).empty(), c.size);
        EXPECT_EQ(IsWindowVisible(w) != FALSE, c.visible);
        DestroyWindow(w);
    }

    // A style change reaches the client area only with SWP_FRAMECHANGED.
    HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | WS_CAPTION);
    RECT client;
    GetClientRect(w, &client);
    // The new style is stored, but the client area is still that of the frameless window.
    EXPECT_EQ(client.bottom, 100);
    log().clear();
    SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    GetClientRect(w, &client);
    // A caption without a sizing frame has borders of 3: 100 - 3 - 23 - 3 = 71.
    EXPECT_EQ(client.bottom, 100 - 3 - 23 - 3);
    // The outer size has not changed, yet WM_SIZE is sent because the client area has.
    EXPECT_EQ(log().only({WM_SIZE}).size(), 1u);

    // Z-order among siblings decides which child is under the pointer.
    HWND parent = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND first = create(cls, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent);
    HWND second = create(cls, WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, parent);
    // The window w from the check above is still alive, visible and covers the same point. The
    // parent is lifted over it so that the pointer meets the parent's children.
    SetWindowPos(parent, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    log().clear();
    // Both children cover the point (10,10) completely, so only their order can decide which one
    // gets the message.
    platform_win::InjectMouseMove(10, 10);
    pump();
    auto moves = log().only({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, first); // new children go below the older ones
    SetWindowPos(first, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    log().clear();
    // One pixel further than before, so this is a move to a new position and not a repeat.
    platform_win::InjectMouseMove(11, 10);
    pump();
    moves = log().only({WM_MOUSEMOVE});
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].hwnd, second);
}

TEST_F(Windows, FrameSizesAreFixedPerStyle)
{
    std::string cls = registerClass();
    struct Case
    {
        const char* what;
        DWORD style;
        DWORD exStyle;
        int dx, dy;
    };
    // The differences add up from parts: 4 for a sizing frame, 3 for a caption border, 1 for a
    // thin border and 2 for a client edge on each side, plus 23 for the caption. The last row is 6
    // + 4 = 10 across and 6 + 23 + 4 = 33 down.
    const Case cases[] = {
        {"overlapped window", WS_OVERLAPPEDWINDOW, 0, 8, 31},
        {"caption without sizing frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 6, 29},
        {"sizing frame without caption", WS_POPUP | WS_THICKFRAME, 0, 8, 8},
        {"thin border", WS_POPUP | WS_BORDER, 0, 2, 2},
        {"plain popup", WS_POPUP, 0, 0, 0},
        {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, 4, 4},
        {"caption and client edge", WS_POPUP | WS_CAPTION, WS_EX_CLIENTEDGE, 10, 33},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HWND w = create(cls, c.style, 10, 10, 300, 200, nullptr, c.exStyle);
        RECT window;
        RECT client;
        GetWindowRect(w, &window);
        GetClientRect(w, &client);
        EXPECT_EQ((window.right - window.left) - client.right, c.dx);
        EXPECT_EQ((window.bottom - window.top) - client.bottom, c.dy);
        // The same frame worked out the other way round: a wanted client area of 100 x 100 is
        // grown to the window around it, and the growth has to agree with the window really
        // created.
        RECT adjusted{0, 0, 100, 100};
        AdjustWindowRectEx(&adjusted, c.style, FALSE, c.exStyle);
        EXPECT_EQ(adjusted.right - adjusted.left - 100, c.dx);
        EXPECT_EQ(adjusted.bottom - adjusted.top - 100, c.dy);
        // The client origin on the screen lies inside the frame.
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        POINT back = origin;
        ScreenToClient(w, &back);
        EXPECT_EQ(back.x, 0);
        EXPECT_EQ(back.y, 0);
        // The first part is the border left of the client area, the second what remains right of
        // it. Together they must give the full difference, so the origin agrees with both
        // rectangles.
        EXPECT_EQ(origin.x - window.left + (window.right - origin.x - client.right), c.dx);
        DestroyWindow(w);
    }
}

namespace
{
// lParam carries the vector to fill. Stopping at 100 ends a walk that goes round in circles, so a
// broken tree fails the comparison and does not hang the test.
BOOL collect(HWND hwnd, LPARAM lParam)
{
    auto* out = reinterpret_cast<std::vector<HWND>*>(lParam);
    out->push_back(hwnd);
    return out->size() < 100 ? TRUE : FALSE;
}

// The window is stored before the answer is worked out, so the one at which the walk stops is in
// the list too.
BOOL collectTwo(HWND hwnd, LPARAM lParam)
{
    auto* out = reinterpret_cast<std::vector<HWND>*>(lParam);
    out->push_back(hwnd);
    return out->size() < 2 ? TRUE : FALSE;
}
} // namespace

TEST_F(Windows, EnumChildWindowsVisitsEveryDescendantParentFirst)
{
    std::string cls = registerClass();
    HWND root = create(cls, WS_POPUP, 0, 0, 100, 100);
    HWND a = create(cls, WS_CHILD, 0, 0, 10, 10, root);
    HWND a1 = create(cls, WS_CHILD, 0, 0, 5, 5, a);
    HWND a2 = create(cls, WS_CHILD, 0, 0, 5, 5, a);
    HWND a2a = create(cls, WS_CHILD, 0, 0, 2, 2, a2);
    HWND b = create(cls, WS_CHILD, 0, 0, 10, 10, root);
    HWND b1 = create(cls, WS_CHILD, 0, 0, 5, 5, b);

    std::vector<HWND> seen;
    EXPECT_TRUE(EnumChildWindows(root, collect, reinterpret_cast<LPARAM>(&seen)));
    // A branch is finished before its next sibling starts, and siblings come in the order of their
    // creation.
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, a2, a2a, b, b1}));

    seen.clear();
    EnumChildWindows(a, collect, reinterpret_cast<LPARAM>(&seen));
    // The window the walk starts from is not part of its own list.
    EXPECT_EQ(seen, (std::vector<HWND>{a1, a2, a2a}));

    // The callback answering FALSE ends the walk.
    seen.clear();
    EnumChildWindows(root, collectTwo, reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1}));

    // A window that is moved under another parent is found there.
    EXPECT_EQ(SetParent(b, a2a), root);
    seen.clear();
    EnumChildWindows(root, collect, reinterpret_cast<LPARAM>(&seen));
    // The list is the same as before the move, because b now follows a2a as its child where it
    // used to follow it as a later branch. The two checks below are what prove the new place.
    EXPECT_EQ(seen, (std::vector<HWND>{a, a1, a2, a2a, b, b1}));
    EXPECT_EQ(GetParent(b), a2a);
    EXPECT_TRUE(IsChild(root, b1));
    EXPECT_FALSE(IsChild(b, a));
    // Accepting this would make a loop out of the tree, and a walk through it would not end.
    EXPECT_EQ(SetParent(a, a1), nullptr); // not under its own descendant
}

TEST_F(Windows, WindowWordsRoundTrip)
{
    WNDCLASSA wc{};
    std::string cls = uniqueName("Words");
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = cls.c_str();
    // Room for the two 32-bit words at 4 and 12 and one pointer-wide word at 16, which fills bytes
    // 16 to 23, the last ones.
    wc.cbWndExtra = 24;
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND w = create(cls, WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 10, 10, nullptr, WS_EX_TOOLWINDOW);

    struct Case
    {
        const char* what;
        int index;
        LONG value;
    };
    // The new style drops WS_CAPTION but keeps WS_VISIBLE, so the window must still be visible
    // after the loop.
    const Case cases[] = {
        {"style", GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE | WS_SYSMENU)},
        {"extended style", GWL_EXSTYLE, WS_EX_TOPMOST | WS_EX_CLIENTEDGE},
        {"extra bytes at 4", 4, -123456},
        {"extra bytes at 12", 12, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LONG before = GetWindowLongA(w, c.index);
        EXPECT_EQ(SetWindowLongA(w, c.index, c.value), before);
        EXPECT_EQ(GetWindowLongA(w, c.index), c.value);
    }
    EXPECT_TRUE(IsWindowVisible(w));
    SetWindowLongA(w, GWL_STYLE, WS_POPUP);
    EXPECT_FALSE(IsWindowVisible(w)); // the visible bit is the visibility

    // Pointer-wide words keep all 64 bits.
    const LONG_PTR wide = static_cast<LONG_PTR>(0x123456789ABCDEF0ll);
    EXPECT_EQ(SetWindowLongPtrA(w, GWLP_USERDATA, wide), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), wide);
    // The previous value is 0: the extra bytes start cleared, and the word written at 12 ends just
    // before this one.
    EXPECT_EQ(SetWindowLongPtrA(w, 16, wide), 0);
    EXPECT_EQ(GetWindowLongPtrA(w, 16), wide);
    // ... and the 32-bit calls refuse them rather than cut them.
    SetLastError(0);
    // The value stored above is not zero, so the 0 here is the failure answer and not the stored
    // data.
    EXPECT_EQ(GetWindowLongA(w, GWL_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(SetWindowLongA(w, GWL_WNDPROC, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // A 64-bit word at 20 would reach byte 28, beyond the 24 the class asked for, although its
    // start lies inside them.
    EXPECT_EQ(GetWindowLongPtrA(w, 20), 0); // past the extra bytes
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

    // The class cursor.
    HCURSOR beam = LoadCursorA(nullptr, IDC_IBEAM);
    // The class was registered without a cursor, so the value handed back is 0.
    EXPECT_EQ(SetClassLongPtrA(w, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(beam)), 0u);
    EXPECT_EQ(GetClassLongPtrA(w, GCLP_HCURSOR), reinterpret_cast<ULONG_PTR>(beam));
    // Each settable class word hands back what it held and keeps what it is given.
    struct ClassWord
    {
        int index;
        ULONG_PTR value;
    };
    const ClassWord words[] = {
        {GCLP_HICON, 0x1230},
        {GCLP_HICONSM, 0x4560},
        {GCLP_HBRBACKGROUND, 0x7890},
        {GCL_STYLE, CS_DBLCLKS | CS_HREDRAW},
        {GCLP_WNDPROC, reinterpret_cast<ULONG_PTR>(&DefWindowProcA)},
    };
    for (const ClassWord& c : words)
    {
        SCOPED_TRACE(c.index);
        const ULONG_PTR before = GetClassLongPtrA(w, c.index);
        // If the word already held the new value, the two checks after this one would prove
        // nothing.
        EXPECT_NE(before, c.value);
        EXPECT_EQ(SetClassLongPtrA(w, c.index, static_cast<LONG_PTR>(c.value)), before);
        EXPECT_EQ(GetClassLongPtrA(w, c.index), c.value);
        // The old value goes back, because the window lives on and must not be left with made-up
        // icon and brush handles.
        EXPECT_EQ(SetClassLongPtrA(w, c.index, static_cast<LONG_PTR>(before)), c.value);
    }

    // Window texts are GBK bytes; a small buffer gets a cut, terminated copy.
    const char gbk[] = "\xB4\xB0\xBF\xDA\x5C"; // "窗口" and a backslash
    EXPECT_TRUE(SetWindowTextA(w, gbk));
    EXPECT_EQ(GetWindowTextLengthA(w), 5);
    char buffer[4];
    // The buffer holds 3 bytes and the terminator. The cut is counted in bytes, so it goes through
    // the second character and leaves only its lead byte 0xBF.
    EXPECT_EQ(GetWindowTextA(w, buffer, sizeof(buffer)), 3);
    EXPECT_EQ(std::string(buffer), std::string(gbk, 3));
}

TEST_F(Windows, FocusAndActivationFollowTheCalls)
{
    std::string cls = registerClass();
    HWND a = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = create(cls, WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    HWND bChild = create(cls, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
    // b was created last, so a has to be brought back to the front to give the focus change below
    // a known start.
    EXPECT_TRUE(SetForegroundWindow(a));
    EXPECT_EQ(GetForegroundWindow(), a);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);
    log().clear();

    // Focusing a window of another top-level window activates that one first.
    EXPECT_EQ(SetFocus(bChild), a);
    std::vector<Record> r = log().only({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS});
    // Other focus messages may come between, so only the first two and the last are pinned: a
    // loses activation, b gains it, and the focus ends at bChild.
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(r[0].hwnd, a);
    EXPECT_EQ(r[0].msg, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(r[0].wParam), WA_INACTIVE);
    EXPECT_EQ(r[1].hwnd, b);
    EXPECT_EQ(LOWORD(r[1].wParam), WA_ACTIVE);
    EXPECT_EQ(r.back().hwnd, bChild);
    EXPECT_EQ(r.back().msg, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_EQ(GetFocus(), bChild);

    // Destroying the active window hands activation on.
    DestroyWindow(b);
    // The focus was inside b and went with it; the one top-level window left takes over both
    // activation and focus.
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);

    // Switching to a minimised window restores it.
    ShowWindow(a, SW_MINIMIZE);
    SwitchToThisWindow(a, TRUE);
    EXPECT_FALSE(IsIconic(a));
    EXPECT_EQ(GetForegroundWindow(), a);
}

TEST_F(Windows, EveryCallOnAStaleHandleAnswersItsFailureValue)
{
    std::string cls = registerClass();
    HWND stale = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    ASSERT_TRUE(DestroyWindow(stale));
    // The freed slot is taken again by a new window: the old handle stays stale.
    HWND fresh = create(cls, WS_POPUP, 0, 0, 10, 10);
    // If both handles had the same value, the old one would name a live window and the cases below
    // would test nothing.
    ASSERT_NE(fresh, stale);
    // A value made from a number, which stands for a handle that did not come from a creation
    // call.
    const HWND forged = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF1234));

    char text[8] = "x";
    // Rectangle and point start with known values, so a refused call that wrote to them can be
    // noticed at the end.
    RECT rect{1, 2, 3, 4};
    POINT point{5, 6};
    PAINTSTRUCT ps{};
    MSG msg{};
    struct Case
    {
        const char* what;
        // All results are brought to one pointer-wide type, so calls answering flags, counts or
        // handles fit a single table.
        std::function<LONG_PTR(HWND)> call;
        LONG_PTR failure;
        // False means the error code is not looked at for that call; it does not require the code
        // to stay 0.
        bool setsError;
    };
    // GetMessageA fails with -1 because 0 already means WM_QUIT. GetWindowTextA adds the first
    // byte of the buffer to its length, so 0 needs both no length and an emptied text.
    // EnumChildWindows passes a null lParam, which collect would write through, so the call has to
    // be refused before the callback runs.
    const Case cases[] = {
        {"IsWindow", [](HWND h) { return IsWindow(h); }, FALSE, false},
        {"DestroyWindow", [](HWND h) { return DestroyWindow(h); }, FALSE, true},
        {"SendMessageA", [](HWND h) { return SendMessageA(h, WM_USER, 1, 2); }, 0, true},
        {"PostMessageA", [](HWND h) { return PostMessageA(h, WM_USER, 1, 2); }, FALSE, true},
        {"SendNotifyMessageA", [](HWND h) { return SendNotifyMessageA(h, WM_USER, 1, 2); }, FALSE, true},
        {"PeekMessageA", [&](HWND h) { return PeekMessageA(&msg, h, 0, 0, PM_REMOVE); }, FALSE, true},
        {"GetMessageA", [&](HWND h) { return GetMessageA(&msg, h, 0, 0); }, -1, true},
        {"DispatchMessageA",
         [&](HWND h)
         {
             // This call takes no handle of its own; the bad one reaches it inside the message.
             MSG m{h, WM_USER, 0, 0, 0, {}};
             return DispatchMessageA(&m);
         },
         0, true},
        {"GetParent", [](HWND h) { return reinterpret_cast<LONG_PTR>(GetParent(h)); }, 0, true},
        {"SetParent", [](HWND h) { return reinterpret_cast<LONG_PTR>(SetParent(h, nullptr)); }, 0, true},
        {"SetWindowTextA", [](HWND h) { return SetWindowTextA(h, "t"); }, FALSE, true},
        {"GetWindowTextA", [&](HWND h) { return GetWindowTextA(h, text, sizeof(text)) + text[0]; }, 0, true},
        {"GetWindowTextLengthA", [](HWND h) { return GetWindowTextLengthA(h); }, 0, true},
        {"GetClientRect", [&](HWND h) { return GetClientRect(h, &rect); }, FALSE, true},
        {"GetWindowRect", [&](HWND h) { return GetWindowRect(h, &rect); }, FALSE, true},
        {"ScreenToClient", [&](HWND h) { return ScreenToClient(h, &point); }, FALSE, true},
        {"ClientToScreen", [&](HWND h) { return ClientToScreen(h, &point); }, FALSE, true},
        {"SetWindowPos", [](HWND h) { return SetWindowPos(h, nullptr, 0, 0, 1, 1, 0); }, FALSE, true},
        {"ShowWindow", [](HWND h) { return ShowWindow(h, SW_SHOW); }, FALSE, true},
        {"IsWindowVisible", [](HWND h) { return IsWindowVisible(h); }, FALSE, false},
        {"IsIconic", [](HWND h) { return IsIconic(h); }, FALSE, false},
        {"UpdateWindow", [](HWND h) { return UpdateWindow(h); }, FALSE, true},
        {"InvalidateRect", [](HWND h) { return InvalidateRect(h, nullptr, TRUE); }, FALSE, true},
        {"BeginPaint", [&](HWND h) { return reinterpret_cast<LONG_PTR>(BeginPaint(h, &ps)); }, 0, true},
        {"EndPaint", [&](HWND h) { return EndPaint(h, &ps); }, FALSE, false},
        {"GetWindowLongA", [](HWND h) { return GetWindowLongA(h, GWL_STYLE); }, 0, true},
        {"SetWindowLongA", [](HWND h) { return SetWindowLongA(h, GWL_STYLE, 0); }, 0, true},
        {"GetWindowLongPtrA", [](HWND h) { return GetWindowLongPtrA(h, GWLP_WNDPROC); }, 0, true},
        {"SetWindowLongPtrA", [](HWND h) { return SetWindowLongPtrA(h, GWLP_USERDATA, 5); }, 0, true},
        {"GetClassLongPtrA", [](HWND h) { return static_cast<LONG_PTR>(GetClassLongPtrA(h, GCLP_HCURSOR)); },
         0, true},
        {"SetClassLongPtrA",
         [](HWND h) { return static_cast<LONG_PTR>(SetClassLongPtrA(h, GCLP_HCURSOR, 0)); }, 0, true},
        {"SetForegroundWindow", [](HWND h) { return SetForegroundWindow(h); }, FALSE, true},
        {"SetActiveWindow", [](HWND h) { return reinterpret_cast<LONG_PTR>(SetActiveWindow(h)); }, 0, true},
        {"SetFocus", [](HWND h) { return reinterpret_cast<LONG_PTR>(SetFocus(h)); }, 0, true},
        {"SetCapture", [](HWND h) { return reinterpret_cast<LONG_PTR>(SetCapture(h)); }, 0, true},
        {"SetTimer", [](HWND h) { return static_cast<LONG_PTR>(SetTimer(h, 1, 100, nullptr)); }, 0, true},
        {"EnumChildWindows", [](HWND h) { return EnumChildWindows(h, collect, 0); }, FALSE, true},
        {"GetDlgCtrlID", [](HWND h) { return GetDlgCtrlID(h); }, 0, true},
        {"GetWindowThreadProcessId",
         [](HWND h) { return static_cast<LONG_PTR>(GetWindowThreadProcessId(h, nullptr)); }, 0, true},
        {"CreateWindowExA with it as parent",
         [&](HWND h)
         {
             // The class is valid and registered, so the parent handle is the only reason left for
             // the refusal.
             return reinterpret_cast<LONG_PTR>(
                 CreateWindowA(cls.c_str(), "", WS_CHILD, 0, 0, 1, 1, h, nullptr, nullptr, nullptr));
         },
         0, true},
    };
    for (HWND bad : {stale, forged})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.what << (bad == stale ? " (destroyed)" : " (forged)"));
            // Needed before each call, since the case before has left the same error code behind.
            SetLastError(0);
            EXPECT_EQ(c.call(bad), c.failure);
            if (c.setsError)
            {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
            }
        }
    }
    // The output of a refused call is left alone, and the live window is untouched.
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(point.x, 5);
    // The new window may sit in the slot the old handle named, so DestroyWindow through the stale
    // handle must not have reached it.
    EXPECT_TRUE(IsWindow(fresh));
}
