// The stand-alone application frame: its window, the device objects made
// for it, and the fixed-step main loop that sleeps between steps.
#include "k3dapplication.h"

#include <vector>

#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3dfont.h"
#include "k3dfontrender.h"
#include "winheadless.h"
#include "winmessage.h"
#include "wingdi.h"

namespace k3d
{
namespace
{
constexpr const char* kSource = "src/application";
// TrueType faces only (the value GDI gives OUT_TT_ONLY_PRECIS).
constexpr BYTE kTrueTypeOnly = 7;

// The window layer's high-resolution counter, so that the frame timer
// follows the layer's clock (also a test's fake one).
uint64_t LayerCounter()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return uint64_t(now.QuadPart);
}

// A counter frequency of 0 or less becomes 1000000, because _FrameRateCounter would replace a 0
// with its own kFrequency, which belongs to another clock.
uint64_t LayerFrequency()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart > 0 ? uint64_t(frequency.QuadPart) : 1000000;
}

// Throws a pointer, so a handler has to catch Exception*. The line is whatever number the caller
// passes and does not follow the source.
[[noreturn]] void ThrowAfterWindow(const char* message, int line, const char* function)
{
    throw K3_NEW Exception(message, K3D_E_APPLICATION, kSource, line, function);
}

// The window size for a client size, with the window's styles.
RECT WindowRectFor(LONG width, LONG height, DWORD style, bool menu, DWORD exStyle)
{
    // The rectangle starts at 0,0 and grows outward, so left and top usually turn negative and
    // callers must take right - left and bottom - top. With a frame of 8 pixels and 31 at the top,
    // an 800 x 600 client gives -8, -31, 808, 608, a window of 816 x 639.
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, style, menu ? TRUE : FALSE, exStyle);
    return rect;
}
} // namespace

// Prepares the icons, the cursor, an initialized device and the timers, but no window. Until
// BuildDevice makes one, the property setters only fill members, which BuildDevice then reads.
Application::Application(HINSTANCE instance, VIUnknown* outer)
    : ResInterface(outer),
      m_hInstance(instance ? instance : reinterpret_cast<HINSTANCE>(uintptr_t(0x400000))),
      m_strClassName("k3d_Application"), m_strTitle("Orvane3D"), m_FrameTimer(&LayerCounter, LayerFrequency())
{
    // The icon ships with this library, as its icon resource.
    HINSTANCE library = static_cast<HINSTANCE>(_K3DCoreInstance());
    // Registered under the module and id that LoadIconA asks for next, so this comes first.
    platform_win::RegisterModuleIcon(library, kApplicationIcon, "k3d_Application");
    m_hIcon = LoadIconA(library, MAKEINTRESOURCEA(kApplicationIcon));
    m_hSmallIcon = m_hIcon;
    m_hCursor = LoadCursorA(nullptr, IDC_ARROW);
    m_pDevice = REF<_Device>(K3_NEW _Device(nullptr));
    m_pDevice->Initialize();
    m_FrameTimer.Reset();
    // Auto-reset and not signalled: a wait that the event ends also clears it, so MainLoop can use
    // it again for its next sleep without a reset.
    m_hWaitEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Asks for timers of 1 ms resolution, which the short sleeps of MainLoop depend on. The
    // destructor's timeEndPeriod must name the same value.
    timeBeginPeriod(1);
}

// The device is cleaned up and released first, while the window it draws into still exists.
Application::~Application()
{
    if (m_pDevice)
        m_pDevice->FinalCleanup();
    m_pDevice = nullptr;
    // After a WM_CLOSE the handle is already null, so the window is not destroyed twice.
    if (m_hWnd)
    {
        // The window no longer reaches this object while it goes.
        SetWindowLongPtrA(m_hWnd, GWL_USERDATA, 0);
        DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    if (m_hWaitEvent)
        CloseHandle(m_hWaitEvent);
    timeEndPeriod(1);
    m_pCamera = nullptr;
    m_pDeviceView = nullptr;
}

// Only the null id and the application's own id are answered. For others the result is 0 and out,
// when given, is set to null.
int Application::QueryInterface(uint64_t iid, void** out)
{
    if (iid == 0 || iid == IID_Application)
        return AnswerSelf(out);
    if (out)
        *out = nullptr;
    return 0;
}

void Application::ResetLogicTimes()
{
    // With all three times equal, the first step falls due one whole interval from now. MainLoop
    // calls this again on entry, so time spent between BuildDevice and the loop is not caught up
    // in steps.
    m_nStartTime = m_nLastLogic = m_nNextLogic = timeGetTime();
}

// ---- the window ----

int Application::BuildDevice(int show)
{
    // Registers the class, creates and shows the window, then builds the device for it. Gives 1 or
    // throws; the result of OnBuildDevice is not looked at.
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &Application::StaticWndProc;
    wc.cbWndExtra = 4;
    wc.hInstance = m_hInstance;
    wc.hIcon = m_hIcon;
    wc.hCursor = m_hCursor;
    // A class background may be a system colour index plus one in place of a brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
    wc.lpszMenuName = m_pszMenu;
    wc.lpszClassName = m_strClassName;
    wc.hIconSm = m_hSmallIcon;
    RegisterClassExA(&wc); // registered before by another application: fine

    // m_Size is the client size, so the frame and menu are added around it for CreateWindowExA.
    const RECT rect = WindowRectFor(m_Size.cx, m_Size.cy, m_dwStyle, m_pszMenu != nullptr, m_dwExStyle);
    // The last argument carries this object to StaticWndProc, which receives it in WM_NCCREATE,
    // before this call returns.
    HWND window =
        CreateWindowExA(m_dwExStyle, m_strClassName, m_strTitle, m_dwStyle, m_Location.x, m_Location.y,
                        rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, m_hInstance, this);
    if (!window)
        throw K3_NEW Exception("创建窗口失败", K3D_E_APPLICATION, kSource, 355,
                               "k3d::Application::BuildDevice");
    m_hWnd = window;
    // Shown before the device is built: on a desktop the native window
    // exists only once shown, and the device draws into the native window
    // it finds at its creation.
    ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
    OnBuildDevice();
    UpdateWindow(m_hWnd);
    // Both clocks start again here, so the time taken to build the device counts neither as frame
    // time nor as missed logic steps.
    m_FrameTimer.Reset();
    ResetLogicTimes();
    return 1;
}

// Finds the object through the window's user data. Messages that arrive before WM_NCCREATE has
// stored it, or after the destructor has cleared it, get the default handling.
LRESULT Application::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
    {
        auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (auto* app = create ? static_cast<Application*>(create->lpCreateParams) : nullptr)
        {
            // Set here and not only in BuildDevice, because WndProc passes m_hWnd on while
            // CreateWindowExA is still running.
            app->m_hWnd = window;
            SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(app));
        }
    }
    if (auto* app = reinterpret_cast<Application*>(GetWindowLongPtrA(window, GWL_USERDATA)))
        return app->WndProc(message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT Application::WndProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case WM_DESTROY:
        // Puts WM_QUIT in the queue, which ends MainLoop and makes Loop give 0.
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        // The view is null for the size messages sent while the window is being created. A
        // minimized window has an empty client area, so the view keeps its former size.
        if (m_pDeviceView && wParam != SIZE_MINIMIZED && wParam != SIZE_MAXHIDE)
        {
            RECT client{};
            GetClientRect(m_hWnd, &client);
            m_pDeviceView->Resize(DWORD(client.right - client.left), DWORD(client.bottom - client.top), 0);
        }
        return 0;
    case WM_PAINT:
    {
        // Nothing is drawn here, as frames come from the loop, but the BeginPaint and EndPaint
        // pair must stay: it validates the window, and without it Windows would keep sending
        // WM_PAINT.
        PAINTSTRUCT paint{};
        BeginPaint(m_hWnd, &paint);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_CLOSE:
    {
        // The device is cleaned up while its window still exists. DestroyWindow then sends
        // WM_DESTROY before it returns, and that handler posts the quit message.
        OnFinalCleanup();
        DestroyWindow(m_hWnd);
        // Cleared only after DestroyWindow, since the messages sent during that call still use
        // m_hWnd. From here on BeginDraw and EndDraw give 0.
        m_hWnd = nullptr;
        return 0;
    }
    default:
        return DefWindowProcA(m_hWnd, message, wParam, lParam);
    }
}

int Application::OnBuildDevice()
{
    _Device* device = m_pDevice.get();
    // A reference into the device's own options: the window and back buffer size have to be in
    // place before BuildDevice is called.
    D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
    pp.hDeviceWindow = m_hWnd;
    pp.BackBufferWidth = UINT(m_Size.cx);
    pp.BackBufferHeight = UINT(m_Size.cy);
    device->BuildDevice(); // a device that cannot be built leaves frames undrawn

    m_pDeviceView = _HlpCreateDeviceView(device);
    if (m_pDeviceView)
        m_pDeviceView->Create(K3D_VIEW_NOPIPE, true);
    m_pCamera = _HlpCreateCamera(device);
    // The camera starts at the origin, looking along +z with +y up.
    if (m_pCamera)
        m_pCamera->SetPosFrontUp(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 1.0f, 1);
    device->set_Camera(m_pCamera.get());
    device->set_EyeProject(m_pDeviceView ? m_pDeviceView->get_EyeProject() : nullptr);

    LOGFONTA font{};
    // A negative height asks for a character height of 32 pixels, not a cell height that includes
    // internal leading.
    font.lfHeight = -32;
    font.lfWeight = 200;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = kTrueTypeOnly;
    font.lfQuality = PROOF_QUALITY;
    const char face[] = "华文行楷";
    // The size includes the closing zero, which the copy below needs too. Four characters take 8
    // bytes in GBK or 12 in UTF-8, so 9 or 13 of the 32 bytes are used.
    static_assert(sizeof face <= sizeof font.lfFaceName);
    std::copy(face, face + sizeof face, font.lfFaceName);
    if (REF<_FontA> defaultFont = _HlpCreateFontA(device))
    {
        defaultFont->InitObjects(&font, 6, 256);
        defaultFont->RestoreObjects();
        if (_FontRenderA* render = device->GetFontRenderA())
            render->set_Font(defaultFont.get());
    }
    return 1;
}

// Cleans up the device but keeps it held. On WM_CLOSE this runs first, and the destructor later
// calls the device's FinalCleanup again.
void Application::OnFinalCleanup()
{
    if (m_pDevice)
        m_pDevice->FinalCleanup();
}

// ---- the loop ----

void Application::MainLoop()
{
    // Each pass empties the message queue, then either sleeps until the next step is due or runs
    // the due steps and draws one frame. It returns only on WM_QUIT.
    ResetLogicTimes();
    for (;;)
    {
        MSG msg{};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                return;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        const uint64_t now = timeGetTime();
        // With a 20 ms interval and the last step at 1000, a pass at 1012 sleeps for 8 ms.
        if (m_nLastLogic + m_dwLogicInterval > now)
        {
            const MMRESULT timer = timeSetEvent(UINT(m_nLastLogic + m_dwLogicInterval - now), 1,
                                                reinterpret_cast<LPTIMECALLBACK>(m_hWaitEvent), 0,
                                                TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
            // Wakes for the timer or for new input, so messages do not wait for the next step.
            // Input already seen by PeekMessageA would not end this wait, which is why the queue
            // is emptied first.
            MsgWaitForMultipleObjectsEx(1, &m_hWaitEvent, INFINITE, QS_ALLINPUT, 0);
            // When input came first, the pending timer is cancelled so that it does not signal the
            // event during a later sleep.
            if (timer)
                timeKillEvent(timer);
            // The clock is read again after each wake, so waking early never brings a step
            // forward.
            continue;
        }
        // Every whole interval that has passed gets its step, so that the
        // logic catches up after a stall.
        m_nNextLogic = m_nLastLogic + m_dwLogicInterval;
        // With a 20 ms interval, a last step at 1000 and now at 1065, steps run for 1020, 1040 and
        // 1060. The last step is then 1060, not 1065, so the spare 5 ms count towards the next
        // one. The interval must be above 0, or this loop would not end.
        do
        {
            OnLogic();
            m_nLastLogic = m_nNextLogic;
            m_nNextLogic = m_nLastLogic + m_dwLogicInterval;
        } while (m_nNextLogic <= now);
        // One frame follows however many steps ran; with the window closed or minimized the logic
        // goes on without drawing.
        if (m_hWnd && !IsIconic(m_hWnd))
            OnRender();
    }
}

// Handles at most one message and runs neither logic nor drawing, which stay with the caller. An
// empty queue also gives 1; only WM_QUIT gives 0.
int Application::Loop()
{
    MSG msg{};
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return 1;
    if (msg.message == WM_QUIT)
        return 0;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return 1;
}

int Application::BeginDraw(int beginDevice, int beginView)
{
    if (!m_hWnd)
        return 0;
    if (beginDevice)
    {
        if (!m_pDevice->AutoResetDevice() || FAILED(m_pDevice->BeginDraw()))
            return 0;
        m_FrameTimer.Tick();
        // The rate is averaged over a little more than a second and then measured afresh, so
        // m_fFPS changes about once a second.
        if (m_FrameTimer.GetMeasuredMilliseconds() > 1000)
        {
            m_fFPS = float(m_FrameTimer.GetRate());
            m_FrameTimer.Reset();
        }
    }
    if (beginView)
    {
        if (!m_pDeviceView || !m_pDeviceView->BeginDraw())
            return 0;
        // A clear colour without alpha keeps what the target holds.
        const DWORD flags = (m_dwClearColor >> 24) == 0
                                ? DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)
                                : DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
        m_pDeviceView->Clear(flags, m_dwClearColor, 1.0f, 0);
    }
    return 1;
}

// Closes in the reverse order of BeginDraw, the view before the device. UpdateScene comes last,
// once the device has finished the frame, and only when the device part is asked for.
int Application::EndDraw(int endDevice, int endView)
{
    if (!m_hWnd)
        return 0;
    if (endView && m_pDeviceView)
        m_pDeviceView->EndDraw();
    if (endDevice)
    {
        m_pDevice->EndDraw();
        if (m_pDeviceView)
            m_pDeviceView->UpdateScene(m_hWnd, nullptr, nullptr, nullptr, 0);
    }
    return 1;
}

// ---- properties ----

qfx_singlebyte::XString Application::get_Title() const
{
    // The properties live in the members until there is a window and in the window afterwards. The
    // setters write one or the other, so after WM_CLOSE the getters give the values stored before
    // the window was made.
    if (!m_hWnd)
        return m_strTitle;
    // One more than the length, for the closing zero that GetWindowTextA counts in its limit.
    std::vector<char> text(size_t(GetWindowTextLengthA(m_hWnd)) + 1, '\0');
    GetWindowTextA(m_hWnd, text.data(), int(text.size()));
    return qfx_singlebyte::XString(text.data());
}

const char* Application::set_Title(const char* title)
{
    if (m_hWnd)
        SetWindowTextA(m_hWnd, title);
    else
        m_strTitle = title ? title : "";
    return title;
}

DWORD Application::StyleWord(int index, DWORD member) const
{
    return m_hWnd ? DWORD(GetWindowLongA(m_hWnd, index)) : member;
}

DWORD Application::SetStyleWord(int index, DWORD& member, DWORD style)
{
    if (m_hWnd)
        SetWindowLongA(m_hWnd, index, LONG(style));
    else
        member = style;
    return style;
}

DWORD Application::get_Style() const
{
    return StyleWord(GWL_STYLE, m_dwStyle);
}

DWORD Application::set_Style(DWORD style)
{
    return SetStyleWord(GWL_STYLE, m_dwStyle, style);
}

DWORD Application::get_ExStyle() const
{
    return StyleWord(GWL_EXSTYLE, m_dwExStyle);
}

DWORD Application::set_ExStyle(DWORD style)
{
    return SetStyleWord(GWL_EXSTYLE, m_dwExStyle, style);
}

HCURSOR Application::get_Cursor() const
{
    return m_hWnd ? reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCL_HCURSOR)) : m_hCursor;
}

HCURSOR Application::set_Cursor(HCURSOR cursor)
{
    // The cursor belongs to the window class, so this changes it for every window of that class.
    if (m_hWnd)
        SetClassLongPtrA(m_hWnd, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    else
        m_hCursor = cursor;
    return cursor;
}

// The top left corner of the whole window, frame included, whereas get_Size measures the client
// area alone.
POINT Application::get_Location() const
{
    if (!m_hWnd)
        return m_Location;
    RECT rect{};
    GetWindowRect(m_hWnd, &rect);
    return POINT{rect.left, rect.top};
}

POINT Application::set_Location(POINT location)
{
    if (m_hWnd)
        SetWindowPos(m_hWnd, nullptr, location.x, location.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    else
        m_Location = location;
    return location;
}

SIZE Application::get_Size() const
{
    if (!m_hWnd)
        return m_Size;
    RECT rect{};
    GetClientRect(m_hWnd, &rect);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

SIZE Application::set_Size(SIZE size)
{
    if (!m_hWnd)
    {
        m_Size = size;
        return size;
    }
    // Uses the window's present styles, since m_dwStyle and m_dwExStyle are not updated once it
    // exists. The new size comes back as WM_SIZE, where WndProc resizes the view.
    const RECT rect = WindowRectFor(size.cx, size.cy, DWORD(GetWindowLongA(m_hWnd, GWL_STYLE)),
                                    m_pszMenu != nullptr, DWORD(GetWindowLongA(m_hWnd, GWL_EXSTYLE)));
    SetWindowPos(m_hWnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    return size;
}

HICON Application::set_Icon(HICON icon)
{
    // The icons go into the window class that BuildDevice registers, so a later change would not
    // reach the window.
    if (m_hWnd)
        ThrowAfterWindow("窗口创建以后不能再设置图标", 143, "k3d::Application::set_Icon");
    return m_hIcon = icon;
}

HICON Application::set_SmallIcon(HICON icon)
{
    if (m_hWnd)
        ThrowAfterWindow("窗口创建以后不能再设置图标", 154, "k3d::Application::set_SmallIcon");
    return m_hSmallIcon = icon;
}

const char* Application::set_Menu(const char* menu)
{
    if (m_hWnd)
        ThrowAfterWindow("窗口创建以后不能再设置菜单", 165, "k3d::Application::set_Menu");
    // Holds the caller's pointer, so the menu name must stay valid until BuildDevice has used it.
    return m_pszMenu = menu;
}

const char* Application::set_ClassName(const char* name)
{
    if (m_hWnd)
        ThrowAfterWindow("窗口创建以后不能再设置窗口类", 175, "k3d::Application::set_ClassName");
    m_strClassName = name ? name : "";
    return name;
}
} // namespace k3d
