// The application frame, headless on the null device and the window
// layer's fake clock: the fixed logic step with its catch-up, no rendering
// while minimised, WM_CLOSE, the properties with and without a window, the
// exceptions, WM_SIZE, the clear of BeginDraw and the frames per second.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "k3dapplication.h"
#include "k3ddevice.h"
#include "k3dfontrender.h"
#include "k3dtest.h"
#include "winheadless.h"
#include "winmessage.h"

namespace
{
// The null device and the fake clock for the test's life.
struct Headless
{
    // Selects the null device before an application exists, so each test declares its Headless
    // first. Being declared first it is also destroyed last, after the application has cleaned up
    // its device.
    Headless()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        // The starting value itself does not matter: the tests measure differences from a reading
        // of ClockMs.
        platform_win::UseFakeClock(100000);
    }
    // Puts the real clock back and resets the null device, so that the next test finds no state of
    // this one.
    ~Headless()
    {
        platform_win::UseRealClock();
        D3D9NullReset();
    }
};

// Counts its steps; a script of what to do at each.
class Counting : public k3d::Application
{
public:
    // The size is set before any window exists, so it becomes the client area that BuildDevice
    // makes and the size of the back buffer.
    Counting() { set_Size(SIZE{320, 240}); }
    // Counts before calling the script, so the script sees the number of the current step,
    // starting at 1.
    void OnLogic() override
    {
        ++logic;
        if (onLogic)
            onLogic(*this);
    }
    // Notes how many logic steps had run by this frame, which shows how many of them the main loop
    // put between two renders.
    void OnRender() override
    {
        ++render;
        logicAtRender.push_back(logic);
        if (onRender)
            onRender(*this);
    }
    // With holdSizes set, WM_SIZE is answered here and goes no further. The window's client area
    // can then change while the view keeps its old size.
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SIZE && holdSizes)
            return 0;
        return Application::WndProc(message, wParam, lParam);
    }
    // Passes the call on after counting it, because the base class's part of the cleanup still has
    // to run.
    void OnFinalCleanup() override
    {
        ++cleanups;
        Application::OnFinalCleanup();
    }
    int logic = 0;
    int render = 0;
    int cleanups = 0;
    bool holdSizes = false; // WM_SIZE does not reach the application
    std::vector<int> logicAtRender;
    // Optional scripts for each step and frame; an empty one is skipped. They receive the
    // application, so they can read its counters and post to its window.
    std::function<void(Counting&)> onLogic, onRender;
};

TEST(Application, ConstructedWithTheDefaultsAndAnInitialisedDeviceWithoutWindow)
{
    Headless h;
    k3d::Application app;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(app.m_hInstance), 0x400000u);
    EXPECT_EQ(app.GetWindow(), nullptr);
    ASSERT_NE(app.GetDevice(), nullptr);
    EXPECT_NE(app.GetDevice()->GetD3D(), nullptr) << "initialised";
    EXPECT_EQ(app.GetDevice()->GetD3DDevice(), nullptr) << "not built";
    EXPECT_STREQ(app.m_strClassName, "k3d_Application");
    EXPECT_STREQ(app.get_Title(), "Orvane3D");
    EXPECT_EQ(app.get_Style(), 0x80CA0000u);
    EXPECT_EQ(app.get_ExStyle(), 0u);
    EXPECT_EQ(app.get_Size().cx, 1024);
    EXPECT_EQ(app.get_Size().cy, 768);
    EXPECT_EQ(app.get_Location().x, 0);
    EXPECT_EQ(platform_win::CursorName(app.get_Cursor()), "arrow");
    EXPECT_EQ(platform_win::CursorName(app.m_hIcon), "k3d_Application") << "the library's icon 101";
    EXPECT_EQ(app.m_hSmallIcon, app.m_hIcon);
    EXPECT_EQ(app.m_dwClearColor, 0xFF123456u);
    EXPECT_EQ(app.m_dwLogicInterval, 33u);
    EXPECT_EQ(app.GetFPS(), 0.0f);
    // Drawing without a window is refused with 0 instead of failing, in both halves of the frame.
    EXPECT_EQ(app.BeginDraw(1, 1), 0) << "no window";
    EXPECT_EQ(app.EndDraw(1, 1), 0);

    // Each query that answers 1 is paired with a Release that gives its reference back. The
    // refused one has nothing to release, and it must overwrite the pointer left by the query
    // before it with null.
    void* out = nullptr;
    EXPECT_EQ(app.QueryInterface(k3d::IID_Application, &out), 1);
    EXPECT_EQ(out, &app);
    app.Release();
    EXPECT_EQ(app.QueryInterface(0, &out), 1);
    app.Release();
    EXPECT_EQ(app.QueryInterface(k3d::IID_ResInterface, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(Application, AStallOfAHundredMillisecondsRunsThreeLogicStepsAndOneRender)
{
    Headless h;
    Counting app;
    // The first frame plays the stall by moving the clock 100 ms, and the second asks the window
    // to close, which ends MainLoop.
    app.onRender = [](Counting& a)
    {
        if (a.render == 1)
            platform_win::AdvanceClock(100);
        else
            PostMessageA(a.GetWindow(), WM_CLOSE, 0, 0);
    };
    ASSERT_EQ(app.BuildDevice(1), 1);
    // Read after BuildDevice, so that only the time spent in MainLoop is measured.
    const uint64_t start = platform_win::ClockMs();
    app.MainLoop();
    // The first step comes at 33 ms, then the frame moves the clock to 133. The steps due at 66,
    // 99 and 132 are made up without a render between them, so the second frame sees 4 steps.
    EXPECT_EQ(app.logicAtRender, (std::vector<int>{1, 4}));
    EXPECT_EQ(platform_win::ClockMs() - start, 133u) << "the first step waited one interval";
    EXPECT_EQ(app.GetWindow(), nullptr) << "WM_CLOSE destroyed the window";
    EXPECT_EQ(app.cleanups, 1);
    EXPECT_EQ(app.GetDevice()->GetD3DDevice(), nullptr) << "and cleaned the device up";
    EXPECT_EQ(app.BeginDraw(1, 1), 0);
    // The destructor cleans the device up once more: that must be harmless.
    EXPECT_EQ(app.GetDevice()->FinalCleanup(), 1);
}

TEST(Application, WhileMinimisedTheLogicRunsAtTheIntervalAndNothingRenders)
{
    Headless h;
    Counting app;
    // The close is posted from the logic step, because a minimised window gets no frame that could
    // post it.
    app.onLogic = [](Counting& a)
    {
        if (a.logic == 5)
            PostMessageA(a.GetWindow(), WM_CLOSE, 0, 0);
    };
    ASSERT_EQ(app.BuildDevice(1), 1);
    // Minimised before the clock is read, so the loop starts in that state and not even a first
    // frame is drawn.
    ShowWindow(app.GetWindow(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(app.GetWindow()));
    const uint64_t start = platform_win::ClockMs();
    app.MainLoop();
    EXPECT_EQ(app.logic, 5);
    EXPECT_EQ(app.render, 0);
    // Each step waits out its own interval, 5 x 33 = 165 ms. Without rendering the loop neither
    // runs ahead of the clock nor falls behind it.
    EXPECT_EQ(platform_win::ClockMs() - start, 5u * 33u);
}

TEST(Application, LoopTakesOneMessageAndAnswersZeroForQuit)
{
    Headless h;
    Counting app;
    ASSERT_EQ(app.BuildDevice(0), 1);
    // Takes the messages left from making the window, one with each call of Loop. PM_NOREMOVE only
    // looks, so the removal is left to Loop itself.
    while (app.Loop() && PeekMessageA(nullptr, nullptr, 0, 0, PM_NOREMOVE))
    {
    }
    EXPECT_EQ(app.Loop(), 1) << "no message";
    // An empty queue still answers 1 above, so the 0 below comes from the quit message alone.
    PostQuitMessage(0);
    EXPECT_EQ(app.Loop(), 0);
}

TEST(Application, PropertiesAreMembersBeforeTheWindowAndTheWindowsAfter)
{
    Headless h;
    Counting app;
    EXPECT_STREQ(app.set_Title("Before"), "Before");
    app.set_Location(POINT{30, 40});
    ASSERT_EQ(app.BuildDevice(1), 1);
    HWND w = app.GetWindow();
    char text[32] = {};
    GetWindowTextA(w, text, sizeof text);
    EXPECT_STREQ(text, "Before") << "the window is made with the title set before";
    // The size of 320 x 240 is that of the client area; the frame and the title bar come on top of
    // it.
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 240);
    EXPECT_EQ(app.get_Location().x, 30);
    EXPECT_EQ(app.get_Location().y, 40);

    // From here the setters act on the window and the getters read it, while the members keep what
    // they held when the window was made. Each property is therefore checked twice, through its
    // getter and in its member.
    app.set_Title("After");
    EXPECT_STREQ(app.get_Title(), "After") << "read from the window";
    EXPECT_STREQ(app.m_strTitle, "Before") << "the member keeps its value";
    app.set_Size(SIZE{400, 300});
    EXPECT_EQ(app.get_Size().cx, 400);
    EXPECT_EQ(app.get_Size().cy, 300);
    EXPECT_EQ(app.m_Size.cx, 320);
    app.set_Location(POINT{5, 6});
    EXPECT_EQ(app.get_Location().x, 5);
    EXPECT_EQ(app.m_Location.x, 30);
    // Adds one bit to the style the window has now, so the getter must show the bit while the
    // member still holds the default.
    app.set_Style(app.get_Style() | WS_THICKFRAME);
    EXPECT_TRUE(app.get_Style() & WS_THICKFRAME);
    EXPECT_EQ(app.m_dwStyle, 0x80CA0000u);
    HCURSOR hand = LoadCursorA(nullptr, IDC_HAND);
    app.set_Cursor(hand);
    EXPECT_EQ(app.get_Cursor(), hand);
    EXPECT_NE(app.m_hCursor, hand);
}

TEST(Application, IconMenuAndClassCannotChangeOnceTheWindowExists)
{
    Headless h;
    Counting app;
    // Until the window exists the setters accept a value and return it; the same calls are refused
    // further down.
    HICON icon = LoadIconA(nullptr, IDI_WARNING);
    EXPECT_EQ(app.set_Icon(icon), icon) << "before the window: kept";
    EXPECT_EQ(app.set_SmallIcon(icon), icon);
    EXPECT_EQ(app.set_ClassName("k3d_Application"), std::string("k3d_Application"));
    ASSERT_EQ(app.BuildDevice(1), 1);
    // One refused call and what its exception must report: the message, the line and the function.
    struct Case
    {
        std::function<void()> act;
        const char* message;
        int line;
        const char* function;
    };
    const Case cases[] = {
        {[&] { app.set_Icon(icon); }, "窗口创建以后不能再设置图标", 143, "k3d::Application::set_Icon"},
        {[&] { app.set_SmallIcon(icon); }, "窗口创建以后不能再设置图标", 154,
         "k3d::Application::set_SmallIcon"},
        {[&] { app.set_Menu("menu"); }, "窗口创建以后不能再设置菜单", 165, "k3d::Application::set_Menu"},
        {[&] { app.set_ClassName("other"); }, "窗口创建以后不能再设置窗口类", 175,
         "k3d::Application::set_ClassName"},
    };
    // All four refusals share one code and one file name, so only the differing parts stand in the
    // table. The trace names the setter if a check fails.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        // Catch runs the call and returns what was thrown as plain values, so the loop goes on to
        // the next setter.
        const k3dtest::Thrown t = k3dtest::Catch(c.act);
        EXPECT_EQ(t.code, 0x8000000Au);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.line, c.line);
        EXPECT_EQ(t.function, c.function);
        EXPECT_EQ(t.file, "src/application");
    }
}

TEST(Application, AWindowThatCannotBeCreatedThrows)
{
    Headless h;
    Counting app;
    app.set_ClassName("k3d_NoSuchClass\x01");
    app.set_Style(WS_CHILD); // a child without a parent is refused
    // The failure arrives as an exception and not as a result of 0, and the window handle must
    // still be null afterwards.
    const k3dtest::Thrown t = k3dtest::Catch([&] { app.BuildDevice(1); });
    EXPECT_EQ(t.code, 0x8000000Au);
    EXPECT_EQ(t.message, "创建窗口失败");
    EXPECT_EQ(t.line, 355);
    EXPECT_EQ(t.function, "k3d::Application::BuildDevice");
    EXPECT_EQ(app.GetWindow(), nullptr);
}

TEST(Application, BuildDeviceMakesTheViewTheCameraAndTheDefaultFont)
{
    Headless h;
    Counting app;
    ASSERT_EQ(app.BuildDevice(1), 1);
    k3d::_Device* device = app.GetDevice();
    ASSERT_NE(device->GetD3DDevice(), nullptr);
    // The device presents into the application's own window, and its back buffer has the size of
    // the client area, 320 x 240.
    EXPECT_EQ(device->GetOptions().m_d3dpp.hDeviceWindow, app.GetWindow());
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(app.GetWindow(), GCL_HICON)), app.m_hIcon);
    EXPECT_TRUE(IsWindowVisible(app.GetWindow()));
    EXPECT_EQ(device->GetOptions().m_d3dpp.BackBufferWidth, 320u);
    EXPECT_EQ(device->GetOptions().m_d3dpp.BackBufferHeight, 240u);
    ASSERT_NE(app.GetDeviceView(), nullptr);
    EXPECT_EQ(app.GetDeviceView()->get_Pipe(), nullptr) << "made without a pipe";
    // The view must also be in effect, not only created: the state machine has to hold the view's
    // projection.
    EXPECT_EQ(device->GetStateMachine()->get_EyeProject(), app.GetDeviceView()->get_EyeProject());
    ASSERT_NE(app.GetCamera(), nullptr);
    // The font has to be ready for drawing without another call, so its texture must already exist
    // on the device.
    k3d::_FontRenderA::Font* font = device->GetFontRenderA()->get_Font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->get_Flags(), 6u);
    EXPECT_GT(font->get_CellHeight(), 0) << "the face resolved to a font of 32 pixels";
    EXPECT_NE(font->GetTexture()->GetD3DTexture(), nullptr) << "restored";
}

TEST(Application, SizeMessagesResizeTheViewUnlessMinimised)
{
    Headless h;
    Counting app;
    ASSERT_EQ(app.BuildDevice(1), 1);
    HWND w = app.GetWindow();
    k3d::_DeviceView& view = *app.GetDeviceView();
    ASSERT_EQ(view.m_Viewport.Width, 320u);
    RECT outer{0, 0, 400, 300};
    // Grows the wanted client area of 400 x 300 by the frame of the window's style, because
    // SetWindowPos takes the outer size.
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongA(w, GWL_STYLE)), FALSE, 0);
    // The client is 400 x 300 before the application hears of it.
    app.holdSizes = true;
    // The WM_SIZE that this call sends is swallowed by holdSizes, so the window is 400 wide while
    // the view still has 320.
    SetWindowPos(w, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    app.holdSizes = false;
    // The client area is already larger, so a view that followed either of these messages would
    // show 400 instead of 320.
    for (WPARAM kind : {WPARAM(SIZE_MINIMIZED), WPARAM(SIZE_MAXHIDE)})
    {
        SendMessageA(w, WM_SIZE, kind, MAKELPARAM(400, 300));
        EXPECT_EQ(view.m_Viewport.Width, 320u) << kind;
    }
    // The same size sent as a restore is followed, which shows that the kind of message made the
    // difference above.
    SendMessageA(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 300));
    EXPECT_EQ(view.m_Viewport.Width, 400u);
    EXPECT_EQ(view.m_Viewport.Height, 300u);
}

TEST(Application, BeginDrawClearsTheColourOnlyWhenItsAlphaIsNotZero)
{
    Headless h;
    Counting app;
    ASSERT_EQ(app.BuildDevice(1), 1);
    IDirect3DDevice9* d3d = app.GetDevice()->GetD3DDevice();
    struct Case
    {
        D3DCOLOR colour;
        DWORD flags;
    };
    // An opaque colour clears target, depth and stencil, 1 + 2 + 4 = 7. With an alpha of 0 the
    // target bit is left out, which gives 6.
    for (const Case& c : {Case{0xFF123456, 7}, Case{0x00FFFFFF, 6}})
    {
        app.m_dwClearColor = c.colour;
        // Empties the log, so that the calls counted below belong to this one frame.
        D3D9NullClearLog(d3d);
        ASSERT_EQ(app.BeginDraw(1, 1), 1);
        ASSERT_EQ(app.EndDraw(1, 1), 1);
        std::vector<DWORD> flags;
        size_t presents = 0;
        for (const D3D9NullCall& call : *D3D9NullLog(d3d))
        {
            if (call.kind == D3D9_CALL_CLEAR)
            {
                flags.push_back(call.flags);
                EXPECT_EQ(call.colour, c.colour);
            }
            // The comparison counts as 1 or 0, so this adds up the presents; one frame must make
            // exactly one.
            presents += call.kind == D3D9_CALL_PRESENT;
        }
        // The view's mask takes the stencil bit off a depth format without one.
        ASSERT_EQ(flags, std::vector<DWORD>{c.flags & app.GetDeviceView()->m_dwClearMask})
            << std::hex << c.colour;
        // Checks the target bit without the view's mask. The comparison above masks its expected
        // value, so it would also hold if the mask itself dropped that bit.
        EXPECT_EQ(flags[0] & D3DCLEAR_TARGET, c.flags & D3DCLEAR_TARGET);
        EXPECT_EQ(presents, 1u);
    }
}

TEST(Application, FramesPerSecondAreTheFramesOfTheLastSecondToTwoDecimals)
{
    Headless h;
    Counting app;
    ASSERT_EQ(app.BuildDevice(1), 1);
    // 16 ms a frame: the 63rd frame ends 1008 ms, the first time past a
    // second; 63 x 100000 / 1008 = 6250, so 62.50.
    for (int frame = 1; frame <= 63; ++frame)
    {
        // Asked before the frame, so the last pass still sees 0 after 62 frames, or 992 ms: no
        // rate is given before a whole second has passed.
        EXPECT_EQ(app.GetFPS(), 0.0f) << frame;
        platform_win::AdvanceClock(16);
        ASSERT_EQ(app.BeginDraw(1, 0), 1);
        app.EndDraw(1, 0);
    }
    EXPECT_FLOAT_EQ(app.GetFPS(), 62.5f);
    EXPECT_EQ(app.m_FrameTimer.m_nTicks, 0u) << "the timer starts again";
    // 7 ms a frame: 143 frames make 1001 ms, 142857 -> 14285 -> 142.85.
    for (int frame = 1; frame <= 143; ++frame)
    {
        platform_win::AdvanceClock(7);
        app.BeginDraw(1, 0);
        app.EndDraw(1, 0);
    }
    // The third decimal is cut and not rounded, since rounding 142.857 would give 142.86. The
    // count begins again after the first result, so the 16 ms frames have no part in it.
    EXPECT_FLOAT_EQ(app.GetFPS(), 142.85f);
}
} // namespace
