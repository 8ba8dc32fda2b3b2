// The launcher: start-up, the frame window, starting libraries and the exit
// watchdog.
#include "gatehouse.h"
#include "pagecmd.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

#include "download.h"
#include "ixprobe.h"
#include "stopsignals.h"
#include "qfxdiskname.h"
#include "webctrl.h"
#include "webpaint.h"
#include "webview.h"
#include "qfxhelper.h"
#include "qfxmodule.h"
#include "qfxtrace.h"
#include "winconsole.h"
#include "wincursor.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "winwindow.h"
#include "xmswndui.h"
#include "xudp.h"

namespace gatehouse
{
namespace
{
using StartEntry = int (*)(HWND, HINSTANCE, HINSTANCE, const char*, int);

// Chooses between showing a page and starting the game runtime, then ends the process in order.
// GatehouseMain creates the frame, looks at the command line and either calls StartLibrary, whose
// start entry blocks while the game runs, or shows a page and pumps messages; a later WM_OPENDLL
// starts the runtime from inside that loop. A close stores a time in g_exitStamp, which
// ExitWatchdog reads on its own thread to end a close that hangs. This struct holds the launcher's
// other state and has no lock, so it belongs to the main thread.
struct State
{
    HINSTANCE instance = nullptr;
    HINSTANCE previous = nullptr;
    std::string commandLine;
    HWND frame = nullptr;
    bool runtimeStarted = false;
    bool runtimeEnded = false; // a start entry has returned
    int runtimeStatus = 0;     // what it returned: non-zero when the game could not start
    std::map<std::string, void*> started;
    bool baseLoaded = false;
    bool probeLoaded = false;
    std::string programFolder;
    Loader loader;
    PageView* view = nullptr;
};

State& state()
{
    static State s;
    return s;
}

std::mutex g_clockLock;
std::function<uint64_t()> g_clock;
// 0 means that no close has begun; anything else is the clock's milliseconds at the last
// StampExit().
std::atomic<uint64_t> g_exitStamp{0};

uint64_t realClock()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool isFile(const std::string& path)
{
    struct stat st{};
    return qfx::disk::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// -1 for what is no regular file, so a test for more than 0 covers missing and empty files at
// once.
off_t fileSize(const std::string& path)
{
    struct stat st{};
    return qfx::disk::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

void trace(const std::string& line)
{
    _qfxTraceStdout(line.data(), line.size());
}

// The library under the subfolder of the program folder, or null. A file
// that is there but does not load ends the process.
void* loadInFolder(const char* name, const char* subfolder)
{
    std::string path = qfxResolveModule(ProgramFolder(), (std::string(subfolder) + name).c_str());
    if (path.empty() || !isFile(path))
        return nullptr;
    if (qfx::disk::ChangeDir(folderOf(path).c_str()) != 0)
    {
        MessageBoxA(nullptr, "err", "err", MB_OK);
        return nullptr;
    }
    // Cleared so that the number shown below comes from this load and not from an earlier call; it
    // is read before dlerror and the trace can change it.
    errno = 0;
    void* module = LoadFile(path);
    if (module)
        return module;
    const int err = errno;
    const char* why = ::dlerror();
    trace("load " + path + ": " + (why ? why : "cannot load") + "\r\n");
    char text[1400];
    std::snprintf(text, sizeof text, "can not load dll [%s]\nerr=%d", path.c_str(), err);
    MessageBoxA(nullptr, text, "system error", MB_OK | MB_ICONERROR);
    ExitProcess(platform_win::kFatalExitCode);
    return nullptr;
}

// The program folder's library loaded once per process; failures ignored.
void loadOnce(bool& done, const char* name)
{
    if (done)
        return;
    // Set before the attempt, so a library that is lacking or does not load is not tried again.
    done = true;
    std::string path = qfxResolveModule(ProgramFolder(), name);
    if (!path.empty())
        LoadFile(path);
}

// The key is the normalized full path under the program folder, also when the library was found in
// bin/ or system/, so one name gives one entry.
std::string tableKey(const char* name)
{
    std::string joined = ProgramFolder() + name;
    char full[1024];
    _qfxFullPath(full, joined.c_str());
    return _qfxNormalizePath(full);
}

// Adds the border, measured as outer size less client size: an outer width of 656 around a client
// width of 640 gives 16, so a client width of 800 asks for 816.
void setClientSize(HWND hwnd, int width, int height)
{
    RECT outer{}, client{};
    GetWindowRect(hwnd, &outer);
    GetClientRect(hwnd, &client);
    const int w = width + (outer.right - outer.left) - (client.right - client.left);
    const int h = height + (outer.bottom - outer.top) - (client.bottom - client.top);
    SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL closeChild(HWND child, LPARAM msg)
{
    const MSG* m = reinterpret_cast<const MSG*>(msg);
    SendMessageA(child, WM_CLOSE, m->wParam, m->lParam);
    return TRUE;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
} // namespace

// ---- command line ----

std::string JoinArguments(int argc, const char* const* argv)
{
    // Builds one line that splits back into the same arguments by the usual Windows quoting rules;
    // argv[0] is left out, and an empty argument becomes a pair of quotes.
    std::string out;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i] ? argv[i] : "";
        if (i > 1)
            out += ' ';
        if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos)
        {
            out += a;
            continue;
        }
        // Backslashes double only before a quote or the closing quote.
        out += '"';
        size_t slashes = 0;
        for (char c : a)
        {
            if (c == '\\')
            {
                ++slashes;
                continue;
            }
            // The backslashes counted so far stand before this quote: n of them become 2n, plus
            // one that escapes the quote. One backslash and a quote thus come out as three
            // backslashes and a quote.
            if (c == '"')
                out.append(slashes * 2 + 1, '\\');
            else
                out.append(slashes, '\\');
            slashes = 0;
            out += c;
        }
        // The closing quote follows, so trailing backslashes double here; otherwise the last would
        // escape it.
        out.append(slashes * 2, '\\');
        out += '"';
    }
    return out;
}

std::string StripQuotes(std::string line)
{
    if (!line.empty() && line.front() == '"' && line.back() == '"')
    {
        line.erase(0, 1);
        if (!line.empty())
            line.pop_back();
    }
    return line;
}

void SetPageView(PageView* view) { state().view = view; }

// ---- clock, stamp, watchdog ----

uint64_t LauncherClock()
{
    std::function<uint64_t()> clock;
    {
        std::lock_guard<std::mutex> guard(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : realClock();
}

void SetLauncherClock(std::function<uint64_t()> clock)
{
    std::lock_guard<std::mutex> guard(g_clockLock);
    g_clock = std::move(clock);
}

std::atomic<uint64_t>& ExitStamp() { return g_exitStamp; }

void StampExit()
{
    const uint64_t now = LauncherClock();
    // A reading of 0 is stored as 1, since 0 stands for no close.
    g_exitStamp.store(now ? now : 1);
}

ExitWatchdog::ExitWatchdog(Clock clock, Sleeper sleep) : m_clock(std::move(clock)), m_sleep(std::move(sleep))
{
    if (!m_clock)
        m_clock = LauncherClock;
    // The default sleep waits on m_wake, so the destructor ends it at once. A sleeper passed in is
    // not woken; the destructor then waits until it returns.
    if (!m_sleep)
        m_sleep = [this](unsigned ms)
        {
            std::unique_lock<std::mutex> held(m_lock);
            m_wake.wait_for(held, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
        };
    m_thread = std::thread([this] { run(); });
}

ExitWatchdog::~ExitWatchdog()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock: between the default sleeper's test of m_stop and its wait, the
        // notification would otherwise be lost and the join could take the rest of the second.
        m_stop.store(true);
    }
    m_wake.notify_all();
    m_thread.join();
}

// The stamp can be newer than the clock reading, and the unsigned difference would then wrap:
// stamp 5000 and now 4999 would look like a huge delay. A delay of exactly kGraceMs is not yet
// due.
bool ExitWatchdog::Due(uint64_t stamp, uint64_t now) { return stamp != 0 && now > stamp && now - stamp > kGraceMs; }

void ExitWatchdog::run()
{
    while (!m_stop.load())
    {
        if (Due(g_exitStamp.load(), m_clock()))
        {
            // A close that something kept from finishing is not a failure.
            ExitProcess(0);
            return; // only a test hook gets here
        }
        m_sleep(1000);
    }
}

// ---- libraries ----

void SetProgramFolder(const std::string& folder)
{
    std::string f = folder;
    if (!f.empty() && f.back() != '/')
        f += '/';
    state().programFolder = f;
}

std::string ProgramFolder()
{
    return state().programFolder.empty() ? qfxGetProgramFolder() : state().programFolder;
}

void SetLoader(Loader loader) { state().loader = std::move(loader); }

void* LoadFile(const std::string& path)
{
    if (state().loader)
        return state().loader(path);
    return qfx::disk::DlOpen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Tries the program folder, then bin/, then system/; the first hit wins. On success the current
// folder is left at the library's, and the caller has to restore it; when nothing is found it is
// put back here.
void* FindLibrary(const char* name)
{
    if (!name || !*name)
        return nullptr;
    const std::string saved = qfx::disk::CurrentDir();
    void* module = loadInFolder(name, "");
    if (!module)
        module = loadInFolder(name, "bin/");
    if (!module)
    {
        module = loadInFolder(name, "system/");
        if (!module)
            qfx::disk::ChangeDir(saved.c_str());
    }
    return module;
}

// Returns when the game is over, since the entry runs it. Null means that no entry was called: the
// library or its startdll symbol was not found, and runtimeEnded is left as it was.
void* StartLibrary(HWND parent, const char* name, const char* commandLine, int show)
{
    State& s = state();
    const std::string saved = qfx::disk::CurrentDir();
    void* module = FindLibrary(name);
    if (!module)
        return nullptr;
    auto entry = reinterpret_cast<StartEntry>(qfxGetProcAddress(module, "startdll"));
    if (!entry)
    {
        qfx::disk::ChangeDir(saved.c_str());
        return nullptr;
    }
    s.started[tableKey(name)] = module;
    // The entry starts in the folder the launcher was in, not in the library's.
    qfx::disk::ChangeDir(saved.c_str());
    s.runtimeStatus = entry(parent, s.instance, s.previous, commandLine ? commandLine : "", show);
    // The runtime runs its game inside the entry: once it returns, the game
    // has ended, whatever ended it.
    s.runtimeEnded = true;
    return module;
}

void OpenDll(const char* name, const char* commandLine, HWND parent, int show)
{
    State& s = state();
    s.runtimeStarted = true;
    loadOnce(s.baseLoaded, "xkeel.dll");
    loadOnce(s.probeLoaded, "xprobe.dll");
    ixprobe::getInstance()->trace("start load dll...【%s】 【%s】\r\n", name ? name : "",
                                  commandLine ? commandLine : "");
    StartLibrary(parent, name, commandLine, show);
}

const std::map<std::string, void*>& StartedLibraries() { return state().started; }

bool RuntimeStarted() { return state().runtimeStarted; }

// ---- the frame ----

namespace
{
// The runtime has ended (its start entry returned): the launcher ends too.
// Its loop takes what is still queued, then the quit.
void quitAfterRuntime()
{
    State& s = state();
    if (s.frame && IsWindow(s.frame))
    {
        StampExit();
        DestroyWindow(s.frame);
    }
    PostQuitMessage(s.runtimeStatus);
}
} // namespace

LRESULT FrameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    switch (msg)
    {
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
        if (hwnd == s.frame)
        {
            StampExit();
            ShowWindow(hwnd, SW_HIDE);
        }
        ForgetPainter(hwnd);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED && !IsIconic(hwnd) && !s.runtimeStarted)
            applyAutoSize(hwnd, false);
        break;
    case WM_CLOSE:
    {
        if (hwnd == s.frame)
        {
            // Stamped before the children are asked, because the sends below wait for them and the
            // watchdog has to count the time a hanging child takes.
            StampExit();
            ShowWindow(hwnd, SW_HIDE);
        }
        // The rules go first: a child may destroy itself on the close.
        applyAutoSize(hwnd, true);
        MSG m{};
        m.wParam = wParam;
        m.lParam = lParam;
        EnumChildWindows(hwnd, closeChild, reinterpret_cast<LPARAM>(&m));
        break;
    }
    case WM_ERASEBKGND:
        // Says the background is done, so DefWindowProcA does not fill it with the class brush.
        return 1;
    case WM_LBUTTONDOWN:
        // Passed on as a press on the title bar, so the window can be dragged by its client area.
        PostMessageA(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return 1;
    case WM_OPENDLL:
    {
        // The handler owns the request: the sender allocates it with new and must not touch it
        // again. It is deleted after OpenDll returns, because its strings are in use for as long
        // as the runtime runs.
        auto* request = reinterpret_cast<OpenDllRequest*>(wParam);
        if (request)
        {
            OpenDll(request->library.c_str(), request->commandLine.c_str(), request->parent, request->show);
            delete request;
            if (s.runtimeEnded)
                quitAfterRuntime();
        }
        return 0;
    }
    case WM_CREATEWEB:
    {
        // Here the request stays the sender's. The answer goes back in its result field, so the
        // message has to be sent, not posted.
        auto* request = reinterpret_cast<WebWindowRequest*>(lParam);
        if (request)
            request->result = s.view ? s.view->CreateWebWindow(hwnd, *request) : CreateWebWindow(*request);
        return 1;
    }
    case WM_ISLAUNCHER:
        return 1;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND CreateFrameWindow(HINSTANCE instance)
{
    static const char kClass[] = "webframewindow2";
    WNDCLASSA existing{};
    if (!GetClassInfoA(instance, kClass, &existing))
    {
        WNDCLASSA wc{};
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = FrameWndProc;
        wc.hInstance = instance;
        wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(107));
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        wc.lpszClassName = kClass;
        if (!RegisterClassA(&wc))
            return nullptr;
    }
    HWND frame = CreateWindowExA(0, kClass, "lumostart", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                                 CW_USEDEFAULT, 0, 640, 480, nullptr, nullptr, instance, nullptr);
    state().frame = frame;
    SetWebInstance(instance);
    if (frame)
    {
        UpdateWindow(frame);
        // The 640 by 480 given above is the outer size; this enlarges the window until its client
        // area has that size.
        setClientSize(frame, 640, 480);
    }
    return frame;
}

HWND FrameWindow() { return state().frame; }

const std::string& CommandLine() { return state().commandLine; }
void SetCommandLine(const std::string& line) { state().commandLine = line; }

namespace
{
// An installed page view, else the browser controls, which show pages when
// their back-end can.
bool canShowPages()
{
    return state().view || WebEngineReady() || web::CanShowPages();
}

void showMainPage(const char* address)
{
    if (state().view)
        state().view->ShowMainPage(address);
    else
        ShowMainPage(address);
}
} // namespace

// ---- start-up ----

namespace
{
// The launcher's last steps, whatever ended it: running downloads are
// abandoned, the ping thread joined and the stop signals let go. A stop
// signal gives the status a shell expects of it (130 for Ctrl+C, 143 for
// SIGTERM).
int endLauncher(int status)
{
    StopDownloads();
    ForgetPainters();
    ResetPing();
    StopWatchingSignals();
    return StopSignalStatus(status);
}
} // namespace

int GatehouseMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int /*show*/)
{
    State& s = state();
    HookCrashReporter();
    if (fileSize("printf.txt") > 0)
        AllocConsole(); // standard output stays where it is
    s.instance = instance;
    s.previous = previous;
    s.commandLine = StripQuotes(commandLine ? commandLine : "");
    const std::string& line = s.commandLine;
    InstallPageCommands();
    HWND frame = CreateFrameWindow(instance);
    if (!frame)
    {
        trace("gatehouse: cannot create the frame window\r\n");
        return static_cast<int>(platform_win::kFatalExitCode);
    }
    WatchStopSignals(frame);

    size_t first = std::string::npos;
    // npos is the largest size_t, so min() passes over extensions that do not occur. "demo.gml"
    // gives 4 and starts the runtime; a line that begins with the extension gives 0 and goes on to
    // the page tests.
    for (const char* ext : {".gml", ".lpk", ".lrg"})
        first = std::min(first, line.find(ext));
    if (first != std::string::npos && first > 0)
    {
        OpenDll("lumo2.dll", line.c_str(), frame, 5);
        if (s.runtimeEnded)
            quitAfterRuntime();
    }
    else if (!contains(line, "http://") && !contains(line, ".htm"))
    {
        const std::string page = ProgramFolder() + "default.html";
        bool showPage = fileSize(page) > 0;
        if (showPage && !canShowPages())
        {
            trace("default.html: no page view can show it here; starting the runtime\r\n");
            showPage = false;
        }
        if (!showPage)
        {
            // Set here because this way does not go through OpenDll. The call below lasts as long
            // as the game, so no message loop follows it.
            s.runtimeStarted = true;
            StartLibrary(frame, "lumo2.dll", line.c_str(), 5);
            return endLauncher(s.runtimeStatus);
        }
        else
            showMainPage("./default.html");
    }
    else if (canShowPages())
    {
        showMainPage(line.c_str());
    }
    else
    {
        const std::string text = "No page view can show this page here:\n" + line;
        MessageBoxA(nullptr, text.c_str(), "gatehouse", MB_OK | MB_ICONERROR);
        ExitProcess(platform_win::kFatalExitCode);
        return static_cast<int>(platform_win::kFatalExitCode);
    }

    MSG m;
    // 0 is the quit message and -1 an error; the test for more than 0 ends the loop on both.
    while (GetMessageA(&m, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        // Nothing of the trace waits while the launcher waits for messages.
        _qfxFlushTrace();
    }
    // The status comes from the state and not from the quit message, for WM_DESTROY posts 0 even
    // when the runtime returned something else.
    return endLauncher(s.runtimeEnded ? s.runtimeStatus : 0);
}

void ResetForTests()
{
    ResetWebControls();
    State& s = state();
    // Destroying the frame runs FrameWndProc, which reads the state and stamps the exit, so the
    // state is cleared after it and the stamp last.
    if (s.frame && IsWindow(s.frame))
        DestroyWindow(s.frame);
    s = State{};
    g_exitStamp.store(0);
}
} // namespace gatehouse
