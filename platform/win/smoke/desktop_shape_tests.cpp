// Window shapes on a real X display: the shape SetWindowRgn gives a window,
// read back from the X server. Needs DISPLAY (tools/with-xvfb.sh).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The test framework first: X11's macros (None, Bool) clash with its names.
#include "desktop_smoke.h"
#include "wingdi.h"

#include <SDL_syswm.h>
#include <X11/extensions/shape.h>

using desktoptest::pumpUntil;
using desktoptest::sdlWindow;

namespace
{
// The form in which GDI's and X's rectangles are compared. Right and bottom lie just outside the
// box, as in a RECT, so a width is right - left.
struct Box
{
    int left, top, right, bottom;
    bool operator==(const Box&) const = default;
};

// Lets the test framework print the boxes when a comparison fails; it is found through Box's
// namespace.
std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.left << "," << b.top << " " << b.right << "," << b.bottom << ")";
}

// Written out of rectangles as CreateRectRgn takes them, united.
HRGN regionOf(const std::vector<Box>& boxes)
{
    // CombineRgn needs a destination that already exists. Starting from an empty region also makes
    // an empty list give an empty region, which hides the window, and not a null one, which would
    // remove the shape.
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (const Box& b : boxes)
    {
        HRGN one = CreateRectRgn(b.left, b.top, b.right, b.bottom);
        CombineRgn(all, all, one, RGN_OR);
        DeleteObject(one);
    }
    // The caller owns the result until SetWindowRgn succeeds; from then on the system owns it,
    // which is why the tests do not delete what they pass.
    return all;
}

class DesktopShape : public desktoptest::DesktopTest
{
protected:
    // Returns once SDL's window exists, since the X server has no shape to ask about before that.
    // The expectation does not stop the test, because an ASSERT cannot be used in a function that
    // returns a value.
    HWND shown(DWORD style, int width, int height)
    {
        std::string cls = wintest::registerClass();
        HWND hwnd = create(cls, style | WS_VISIBLE, 40, 30, width, height);
        EXPECT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));
        return hwnd;
    }

    // The window's X connection (SDL's own, so the requests SDL made are
    // answered first) and X window.
    static bool xOf(HWND hwnd, Display** display, Window* window)
    {
        SDL_SysWMinfo info;
        // SDL reads the version to learn which layout of the structure the caller was built with,
        // so it must be filled in before the call.
        SDL_VERSION(&info.version);
        SDL_Window* win = sdlWindow(hwnd);
        // On failure both outputs keep the caller's values; serverShape relies on this by starting
        // from a null display.
        if (!win || !SDL_GetWindowWMInfo(win, &info) || info.subsystem != SDL_SYSWM_X11)
            return false;
        *display = info.info.x11.display;
        *window = info.info.x11.window;
        return true;
    }

    // The bounding shape as the X server holds it, and whether it is set.
    static std::vector<Box> serverShape(HWND hwnd, bool* shaped)
    {
        Display* display = nullptr;
        Window window = 0;
        EXPECT_TRUE(xOf(hwnd, &display, &window));
        std::vector<Box> out;
        if (!display)
            return out;
        Bool bounding = False, clip = False;
        int bx, by, cx, cy;
        unsigned bw, bh, cw, ch;
        // Xlib writes through every one of these pointers, so the clip values need variables
        // though just the bounding flag is used.
        XShapeQueryExtents(display, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
        *shaped = bounding == True;
        int count = 0, ordering = 0;
        // A window with no shape set is answered with one rectangle covering it, so the list alone
        // cannot tell "unshaped" from "shaped to its full size"; the flag above does. X gives
        // position and size, turned into edges below.
        XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
        for (int i = 0; i < count; ++i)
            out.push_back(Box{rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
        if (rects)
            XFree(rects);
        return out;
    }

    // The window's own region, as rectangles.
    static std::vector<Box> layerShape(HWND hwnd)
    {
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        std::vector<Box> out;
        // GetWindowRgn copies into an existing region and returns RGN_ERROR when the window has
        // none, which ends as an empty list here, the same as an empty region.
        if (GetWindowRgn(hwnd, r) != RGN_ERROR)
        {
            // The first call, without a buffer, returns the bytes needed; the second fills them
            // with a header followed by nCount RECTs.
            std::vector<char> data(GetRegionData(r, 0, nullptr));
            auto* rd = reinterpret_cast<RGNDATA*>(data.data());
            GetRegionData(r, DWORD(data.size()), rd);
            const RECT* rects = reinterpret_cast<const RECT*>(rd->Buffer);
            for (DWORD i = 0; i < rd->rdh.nCount; ++i)
                out.push_back(Box{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom});
        }
        DeleteObject(r);
        return out;
    }
};

TEST_F(DesktopShape, TheServerHoldsTheRegionsRectanglesAndANullRegionGivesTheWholeWindowBack)
{
    // Each case gives the rectangles put in and those the server answers. Regions are kept as
    // horizontal bands, and neighbouring bands with equal runs merge: {0,0,3,1} and {0,1,3,2} come
    // back as {0,0,3,2}. What lies outside the 200 x 100 window is cut, so {150,60,400,300}
    // becomes {150,60,200,100}.
    struct Case
    {
        const char* what;
        std::vector<Box> boxes;
        std::vector<Box> want; // as the server answers: bands top to bottom
    } cases[] = {
        {"one rectangle", {{10, 10, 190, 90}}, {{10, 10, 190, 90}}},
        {"a frame with a hole",
         {{0, 0, 200, 20}, {0, 20, 40, 80}, {160, 20, 200, 80}, {0, 80, 200, 100}},
         {{0, 0, 200, 20}, {0, 20, 40, 80}, {160, 20, 200, 80}, {0, 80, 200, 100}}},
        {"rows of runs as a bitmap gives them",
         {{0, 0, 3, 1}, {5, 0, 9, 1}, {0, 1, 3, 2}, {5, 1, 9, 2}, {2, 2, 7, 3}},
         {{0, 0, 3, 2}, {5, 0, 9, 2}, {2, 2, 7, 3}}},
        {"cut to the window", {{-20, -20, 50, 50}, {150, 60, 400, 300}}, {{0, 0, 50, 50}, {150, 60, 200, 100}}},
        {"empty: nothing shows", {}, {}},
    };
    // A popup without a frame, so region coordinates and SDL window coordinates are the same. One
    // window serves all cases, as each ends by taking its shape off.
    HWND hwnd = shown(WS_POPUP, 200, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SetWindowRgn(hwnd, regionOf(c.boxes), TRUE), 1);
        bool shaped = false;
        EXPECT_EQ(serverShape(hwnd, &shaped), c.want);
        // Holds for the empty region too: a shape of no rectangles is still a shape, unlike no
        // shape at all.
        EXPECT_TRUE(shaped);

        ASSERT_EQ(SetWindowRgn(hwnd, nullptr, TRUE), 1);
        EXPECT_EQ(serverShape(hwnd, &shaped), (std::vector<Box>{{0, 0, 200, 100}}));
        EXPECT_FALSE(shaped);
    }
}

TEST_F(DesktopShape, AShapeSetBeforeTheWindowShowsIsThereWhenItShowsAndFollowsAResize)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_POPUP, 40, 30, 200, 100);
    // The ring is 300 wide and the window 200, so the server should cut it at x = 200 while the
    // layer keeps the full region for a later resize.
    const std::vector<Box> ring{{0, 0, 300, 20}, {0, 20, 20, 80}, {180, 20, 300, 80}, {0, 80, 300, 100}};
    ASSERT_EQ(SetWindowRgn(hwnd, regionOf(ring), FALSE), 1);
    ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));
    bool shaped = false;
    EXPECT_EQ(serverShape(hwnd, &shaped),
              (std::vector<Box>{{0, 0, 200, 20}, {0, 20, 20, 80}, {180, 20, 200, 80}, {0, 80, 200, 100}}));
    EXPECT_TRUE(shaped);
    EXPECT_EQ(layerShape(hwnd), ring);

    // Wider, the part of the region the window did not cover shows too.
    SetWindowPos(hwnd, nullptr, 0, 0, 300, 100, SWP_NOMOVE | SWP_NOZORDER);
    // No messages are pumped between the resize and this query, so SetWindowPos itself must have
    // the wider shape applied.
    EXPECT_EQ(serverShape(hwnd, &shaped), ring);
}

TEST_F(DesktopShape, ARegionInWindowCoordinatesShapesTheClientAreaInsideTheFrame)
{
    HWND hwnd = shown(WS_OVERLAPPEDWINDOW, 300, 200);
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The frame's thickness on the left and top. A point (x, y) of the client area is (x + dx, y +
    // dy) in the region's window coordinates.
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    // The whole window, less a square at the client area's corner: the part
    // over the frame is not the SDL window's.
    HRGN all = CreateRectRgn(0, 0, window.right - window.left, window.bottom - window.top);
    HRGN square = CreateRectRgn(dx, dy, dx + 10, dy + 10);
    CombineRgn(all, all, square, RGN_DIFF);
    DeleteObject(square);
    ASSERT_EQ(SetWindowRgn(hwnd, all, TRUE), 1);
    bool shaped = false;
    // The square cut at (dx, dy) lands on the client area's (0, 0) to (10, 10), so the first ten
    // rows start at x = 10 and the rest run the full width.
    EXPECT_EQ(serverShape(hwnd, &shaped), (std::vector<Box>{{10, 0, int(client.right), 10},
                                                            {0, 10, int(client.right), int(client.bottom)}}));
    EXPECT_TRUE(shaped);
}

TEST_F(DesktopShape, AShapeSetOnAnotherThreadIsAppliedByTheOwnerThread)
{
    HWND hwnd = shown(WS_POPUP, 200, 100);
    // Atomic because this thread polls it while the other one sets it. The plain result is read
    // after join, so it needs no such care.
    std::atomic<bool> done{false};
    int result = 0;
    std::thread other(
        [&]
        {
            result = SetWindowRgn(hwnd, CreateRectRgn(20, 10, 120, 60), TRUE);
            done = true;
        });
    // This thread drives the desktop: the shape is applied while it pumps.
    const std::vector<Box> want{{20, 10, 120, 60}};
    bool shaped = false;
    // The server is asked only after the call has returned, because done is tested first.
    EXPECT_TRUE(pumpUntil([&] { return done && serverShape(hwnd, &shaped) == want; }));
    // Joined after the pumping: a join placed before it would keep this thread from applying the
    // shape.
    other.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(shaped);
}

TEST_F(DesktopShape, AChildWindowKeepsItsShapeAndSaysOnceThatTheDesktopDoesNotShowIt)
{
    HWND top = shown(WS_POPUP, 200, 100);
    std::string cls = wintest::registerClass();
    HWND child = create(cls, WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top);
    std::vector<std::string> lines;
    auto old = platform_win::SetDebugOutputSink([&](std::string_view t) { lines.emplace_back(t); });
    EXPECT_EQ(SetWindowRgn(child, CreateRectRgn(0, 0, 20, 20), FALSE), 1);
    EXPECT_EQ(SetWindowRgn(child, CreateRectRgn(0, 0, 30, 30), FALSE), 1);
    // Puts the earlier sink back before the checks, as the one installed above refers to a local
    // vector.
    platform_win::SetDebugOutputSink(old);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "SetWindowRgn: shapes of child windows are kept but not shown on the desktop\r\n"}));
    // The second region replaced the first, even though the desktop shows neither.
    EXPECT_EQ(layerShape(child), (std::vector<Box>{{0, 0, 30, 30}}));
    // The top-level window stays unshaped.
    bool shaped = true;
    // shaped starts as true, so the false expected below must come from the server's answer.
    EXPECT_EQ(serverShape(top, &shaped), (std::vector<Box>{{0, 0, 200, 100}}));
    EXPECT_FALSE(shaped);
}
} // namespace
