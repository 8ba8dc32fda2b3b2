// The launcher: its command line, the start choice with a stand-in runtime,
// finding libraries, the frame window and the exit watchdog.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "launchertest.h"
#include "stopsignals.h"
#include "tracerecorder.h"
#include "webctrl.h"
#include "xmswndui.h"

// Takes the launcher from its command line to the end of the process, with small fake libraries in
// place of the real ones. Launcher tests run GatehouseMain in a program folder and judge it by
// what was left behind: libraries loaded, arguments the fake runtime wrote to startdll.txt,
// message boxes, recorded exits and a quit still in the queue. Frame tests send messages straight
// to the frame window. The watchdog tests use a made-up clock, and the last test reads thread
// signal masks from /proc. Much of the launcher's state is global to the process, so tests that
// start it repeatedly reset it between rounds.
ixprobe* ixprobe::getInstance() { return &launchertest::traceRecorder(); }

std::vector<std::string> launchertest::TraceLines()
{
    return launchertest::traceRecorder().copy();
}

namespace
{
using launchertest::Box;
using launchertest::ProgramFolder;
using launchertest::readFile;
using launchertest::writeFile;
namespace fs = std::filesystem;

const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x4000);
const HINSTANCE kPrevious = reinterpret_cast<HINSTANCE>(0x5000);

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of a non-ASCII path can be.
std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(CommandLine, ArgumentsJoinAsTheSystemExpects)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* joined;
        const char* stripped;
    } cases[] = {
        {{}, "", ""},
        {{"a.gml"}, "a.gml", "a.gml"},
        {{"/games/my game/a.gml"}, "\"/games/my game/a.gml\"", "/games/my game/a.gml"},
        {{"-x", "two words"}, "-x \"two words\"", "-x \"two words\""},
        {{"say \"hi\""}, "\"say \\\"hi\\\"\"", "say \\\"hi\\\""},
        {{"dir\\ x\\"}, "\"dir\\ x\\\\\"", "dir\\ x\\\\"},
        {{""}, "\"\"", ""},
        {{"\""}, "\"\\\"\"", "\\\""},
    };
    for (const Case& c : cases)
    {
        std::vector<const char*> argv{"gatehouse"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string joined = gatehouse::JoinArguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(joined, c.joined);
        EXPECT_EQ(gatehouse::StripQuotes(joined), c.stripped) << c.joined;
    }
    // A single quote is both first and last character and becomes empty, while an opening quote
    // without a closing one stays.
    EXPECT_EQ(gatehouse::StripQuotes("\""), "");
    EXPECT_EQ(gatehouse::StripQuotes("\"a.gml"), "\"a.gml");
}

class Launcher : public ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        // The recorder is shared by the whole process, so lines traced by earlier tests would
        // otherwise be counted in this one.
        std::lock_guard<std::mutex> guard(launchertest::traceRecorder().lock);
        launchertest::traceRecorder().lines.clear();
    }
    // The show value 1 given here does not reach the runtime: the tests expect 5 among its
    // arguments.
    int run(const std::string& line) { return gatehouse::GatehouseMain(kInstance, kPrevious, line.c_str(), 1); }
    void putRuntime(const std::string& rel = "liblumo2.so") { put(GATEHOUSE_FAKE_RUNTIME, rel); }
    // Both are the fake without a start entry, since the tests ask only whether and in which order
    // they are loaded.
    void putBaseLibraries()
    {
        put(GATEHOUSE_FAKE_EMPTY, "libxkeel.so");
        put(GATEHOUSE_FAKE_EMPTY, "libxprobe.so");
    }
    std::vector<std::string> traces()
    {
        std::lock_guard<std::mutex> guard(launchertest::traceRecorder().lock);
        return launchertest::traceRecorder().lines;
    }
};

TEST_F(Launcher, AQuotedGameFileStartsTheRuntimeAfterTheBaseLibrariesAndThenRunsTheLoop)
{
    putRuntime();
    putBaseLibraries();
    // The folder name has a space, so JoinArguments must quote the path. The trace and the runtime
    // are both expected to get it without the quotes. The file itself is never created.
    const std::string game = (dir / "my game" / "start.gml").string();
    const char* argv[] = {"gatehouse", game.c_str()};
    const std::string line = gatehouse::JoinArguments(2, argv);
    ASSERT_EQ(line.front(), '"');

    EXPECT_EQ(run(line), 0);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(fs::path(loads[0]).filename(), "libxkeel.so");
    EXPECT_EQ(fs::path(loads[1]).filename(), "libxprobe.so");
    EXPECT_EQ(fs::path(loads[2]).filename(), "liblumo2.so");
    ASSERT_EQ(traces().size(), 1u);
    EXPECT_EQ(traces()[0], "start load dll...【lumo2.dll】 【" + game + "】\r\n");

    auto calls = startCalls();
    ASSERT_EQ(calls.size(), 1u);
    const HWND frame = gatehouse::FrameWindow();
    // The fake runtime writes its fields in the order parent, instance, previous, line, show, so
    // index 3 is the line and index 4 the show value.
    EXPECT_EQ(calls[0], (std::vector<std::string>{pointer(frame), pointer(kInstance), pointer(kPrevious), game,
                                                   "5"}));
    EXPECT_TRUE(gatehouse::RuntimeStarted());
    // The runtime closed the frame; the loop took the quit that followed.
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_FALSE(drain());
    EXPECT_NE(gatehouse::ExitStamp().load(), 0u);
    EXPECT_TRUE(exits.empty());

    // A second start loads the base libraries no more.
    HWND other = CreateWindowExA(0, "webframewindow2", "x", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(other, nullptr);
    // The frame's window procedure frees the request, so it is not deleted here and must not be
    // touched after the send.
    auto* request = new OpenDllRequest{"lumo2.dll", "again.gml", other, 7};
    EXPECT_EQ(SendMessageA(other, WM_OPENDLL, reinterpret_cast<WPARAM>(request), 0), 0);
    EXPECT_EQ(loadsOf("libxkeel.so"), 1u);
    EXPECT_EQ(loadsOf("libxprobe.so"), 1u);
    calls = startCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1][0], pointer(other));
    EXPECT_EQ(calls[1][3], "again.gml");
    EXPECT_EQ(calls[1][4], "7");
    EXPECT_FALSE(IsWindow(other)); // the stand-in closed its parent
}

// Nothing here names a game file or a page that can be shown, not even ".gml", which is an
// extension with no name before it. The base libraries are present in each case, so the zero load
// counts show that this path leaves them alone.
TEST_F(Launcher, WithoutAShowablePageTheRuntimeStartsDirectlyWithoutALoop)
{
    struct Case
    {
        const char* name;
        const char* page; // null: no default.html
        const char* line;
    } cases[] = {
        {"no page", nullptr, ""},
        {"empty page", "", ""},
        {"a page but no page view", "<html></html>", ""},
        {"a game file name alone", nullptr, ".gml"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp once, so each case takes that down and starts afresh. The
        // fake runtime appends to startdll.txt, and a record kept from the case before would break
        // the count of one.
        TearDown();
        SetUp();
        putRuntime();
        putBaseLibraries();
        if (c.page)
            writeFile(dir / "default.html", c.page);
        EXPECT_EQ(run(c.line), 0);
        auto calls = startCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].size() > 4 ? calls[0][4] : "", "5");
        EXPECT_EQ(calls[0][3], c.line[0] ? c.line : "");
        EXPECT_EQ(loadsOf("libxkeel.so"), 0u);
        EXPECT_EQ(loadsOf("libxprobe.so"), 0u);
        EXPECT_TRUE(traces().empty());
        // The quit the close posted is still queued: no loop ran.
        EXPECT_TRUE(drain());
        EXPECT_TRUE(exits.empty());
    }
}

TEST_F(Launcher, OnlyANonEmptyPrintfFileAsksForAConsole)
{
    fs::current_path(dir);
    putRuntime();
    struct Case
    {
        const char* content; // null: no file
        int calls;
    } cases[] = {{nullptr, 0}, {"", 0}, {"1", 1}};
    for (const Case& c : cases)
    {
        fs::remove(dir / "printf.txt");
        if (c.content)
            writeFile(dir / "printf.txt", c.content);
        // The counter runs on over the whole process, so only the difference across this run
        // counts.
        const int before = platform_win::AllocConsoleCalls();
        EXPECT_EQ(run(""), 0);
        EXPECT_EQ(platform_win::AllocConsoleCalls() - before, c.calls) << (c.content ? c.content : "(none)");
        // The fake runtime closes the frame, which leaves a quit in the queue; it is taken out
        // here so that the next case starts with none.
        drain();
        // The program folder has to be set again after a reset, before the next case runs.
        gatehouse::ResetForTests();
        gatehouse::SetProgramFolder(dir.string());
    }
}

TEST_F(Launcher, AnAddressOrPageWithoutAPageViewIsAFatalEnd)
{
    // The fixture only records the process exit, so run comes back here and can be checked for a
    // non-zero result.
    for (const char* line : {"http://example.test/start", "pages/start.htm"})
    {
        boxes.clear();
        exits.clear();
        putRuntime();
        EXPECT_NE(run(line), 0) << line;
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(line), std::string::npos);
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_NE(exits[0], 0u);
        // A runtime was there to be found, so the missing record shows that the launcher did not
        // fall back to starting it.
        EXPECT_FALSE(fs::exists(dir / "startdll.txt"));
        gatehouse::ResetForTests();
        gatehouse::SetProgramFolder(dir.string());
    }
}

// Notes the addresses it is given and shows nothing. The handle it returns belongs to no window;
// it is just a value the tests can recognise when it comes back in a request's result.
class ScriptedView : public gatehouse::PageView
{
public:
    void ShowMainPage(const char* address) override { shown.emplace_back(address); }
    HWND CreateWebWindow(HWND, const WebWindowRequest& request) override
    {
        asked.emplace_back(request.address);
        return reinterpret_cast<HWND>(0x1234);
    }
    std::vector<std::string> shown;
    std::vector<std::string> asked;
};

TEST_F(Launcher, APageViewShowsTheStartPageAndTheLoopRunsUntilClose)
{
    struct Case
    {
        const char* line;
        bool page;
        const char* shown;
    } cases[] = {
        {"", true, "./default.html"},
        {"http://example.test/a", false, "http://example.test/a"},
        {"\"start.htm\"", false, "start.htm"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        ScriptedView view;
        gatehouse::SetPageView(&view);
        putRuntime();
        if (c.page)
            writeFile(dir / "default.html", "<html></html>");
        // No runtime starts in these cases, so nothing else would close the frame. Without this
        // posted close the message loop would not end and run would not return.
        platform_win::SetRunHook([] { PostMessageA(gatehouse::FrameWindow(), WM_CLOSE, 0, 0); });
        EXPECT_EQ(run(c.line), 0);
        EXPECT_EQ(view.shown, std::vector<std::string>{c.shown});
        EXPECT_FALSE(fs::exists(dir / "startdll.txt"));
        EXPECT_TRUE(boxes.empty());
        // The view is a local of this round, so the launcher must let go of the pointer before it
        // is destroyed.
        gatehouse::SetPageView(nullptr);
    }
}

TEST_F(Launcher, TheRuntimeIsFoundInBinAndSystemAndKeyedByItsFullPath)
{
    for (const char* sub : {"bin", "system"})
    {
        SCOPED_TRACE(sub);
        TearDown();
        SetUp();
        putRuntime(std::string(sub) + "/liblumo2.so");
        EXPECT_EQ(run(""), 0);
        EXPECT_EQ(startCalls(sub).size(), 1u);
        const auto& table = gatehouse::StartedLibraries();
        ASSERT_EQ(table.size(), 1u);
        // The key is made from the program folder and the name asked for, in lower case. A library
        // found as bin/liblumo2.so is therefore still listed under lumo2.dll directly in the
        // program folder.
        EXPECT_EQ(table.begin()->first, lower(dir.string() + "/lumo2.dll"));
        EXPECT_NE(table.begin()->second, nullptr);
        // The working folder is back where it was.
        EXPECT_EQ(fs::current_path(), cwd);
    }
}

TEST_F(Launcher, AMissingRuntimeLeavesTheHiddenFrameInItsLoopUntilClosed)
{
    putBaseLibraries();
    bool sawHidden = false;
    // The hook runs while the launcher is in its loop, which is the only time the frame can be
    // seen. It notes that the frame exists but is hidden, then posts the close that lets run
    // return.
    platform_win::SetRunHook(
        [&]
        {
            HWND frame = gatehouse::FrameWindow();
            sawHidden = IsWindow(frame) && !IsWindowVisible(frame);
            PostMessageA(frame, WM_CLOSE, 0, 0);
        });
    EXPECT_EQ(run("\"game/a.lpk\""), 0);
    EXPECT_TRUE(sawHidden);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
    // The line names a game file, so the base libraries load even though the runtime that should
    // follow them is missing.
    EXPECT_EQ(loadsOf("libxkeel.so"), 1u);
    EXPECT_TRUE(gatehouse::StartedLibraries().empty());
}

TEST_F(Launcher, ACorruptLibraryIsAFatalEnd)
{
    writeFile(dir / "liblumo2.so", "this is not a library");
    EXPECT_EQ(gatehouse::StartLibrary(nullptr, "lumo2.dll", "", 5), nullptr);
    // At least one box and one exit are asked for, not exactly one, because the recorded exit does
    // not stop the code after it.
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "system error");
    // Only the text up to "err=" is compared, since what follows is the reason for the failure and
    // may differ between systems.
    const std::string head = "can not load dll [" + (dir / "liblumo2.so").string() + "]\nerr=";
    EXPECT_EQ(boxes[0].text.substr(0, head.size()), head);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
    ASSERT_GE(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
}

TEST_F(Launcher, ALibraryWithoutAStartEntryStartsNothingAndStaysLoaded)
{
    put(GATEHOUSE_FAKE_EMPTY, "liblumo2.so");
    EXPECT_EQ(gatehouse::StartLibrary(nullptr, "lumo2.dll", "", 5), nullptr);
    ASSERT_EQ(loads.size(), 1u);
    // With RTLD_NOLOAD dlopen gives a handle only for a library that is already loaded, so a
    // non-null result shows that it was not unloaded.
    EXPECT_NE(dlopen(loads[0].c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_TRUE(gatehouse::StartedLibraries().empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(Launcher, NamesThatLeaveTheProgramFolderAreRefused)
{
    // Real libraries where each name would lead.
    putRuntime("inner/liblumo2.so");
    putRuntime("../gatehouse_outside_liblumo2.so");
    const std::string outside = (dir / ".." / "gatehouse_outside_liblumo2.so").string();
    // The names are two absolute paths, one inside the folder and one outside, a path with a drive
    // letter, a step up to the parent, and a path that goes up and comes back. The last one ends
    // inside the folder and is refused all the same.
    for (const std::string& name : {(dir / "inner" / "liblumo2.so").string(), outside,
                                    std::string("C:\\inner\\lumo2.dll"), std::string("../") + "gatehouse_outside_liblumo2.so",
                                    std::string("inner/../inner/liblumo2.so")})
    {
        EXPECT_EQ(gatehouse::FindLibrary(name.c_str()), nullptr) << name;
    }
    // An empty load list shows that the names were turned down before any library was loaded.
    EXPECT_TRUE(loads.empty());
    EXPECT_TRUE(boxes.empty());
    // This copy lies beside the program folder, not in it, so the test removes it itself.
    fs::remove(outside);
    // The same library by a name inside the folder is found.
    EXPECT_NE(gatehouse::FindLibrary("inner/lumo2.dll"), nullptr);
}

// ---- the frame window ----

class Frame : public ProgramFolder
{
protected:
    void SetUp() override
    {
        ProgramFolder::SetUp();
        frame = gatehouse::CreateFrameWindow(kInstance);
        ASSERT_NE(frame, nullptr);
        WNDCLASSA wc{};
        wc.lpfnWndProc = childProc;
        wc.lpszClassName = "gatehouse_test_child";
        WNDCLASSA known{};
        // A window class stays registered for the process, so only the first test of this fixture
        // registers it.
        if (!GetClassInfoA(nullptr, wc.lpszClassName, &known))
            RegisterClassA(&wc);
        closes().clear();
    }
    // The window procedure is a plain function with no access to the fixture, so the list is
    // static. SetUp empties it for each test.
    static std::vector<HWND>& closes()
    {
        static std::vector<HWND> c;
        return c;
    }
    // A child that notes WM_CLOSE and stays.
    static LRESULT childProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l)
    {
        if (msg == WM_CLOSE)
        {
            closes().push_back(hwnd);
            // DefWindowProcA would destroy the window on WM_CLOSE. Returning here keeps the child
            // alive, so a test can tell being asked to close from being gone.
            return 0;
        }
        return DefWindowProcA(hwnd, msg, w, l);
    }
    HWND child(HWND parent)
    {
        return CreateWindowExA(0, "gatehouse_test_child", "", WS_CHILD, 3, 3, 5, 5, parent, nullptr, nullptr,
                               nullptr);
    }
    // Gives a child's place in its parent's client coordinates. GetWindowRect answers in screen
    // coordinates, so the corner is converted and the size carried over: a child at
    // (110,120)-(160,160) in a parent whose client area starts at (100,100) gives (10,20)-(60,60).
    static RECT placeIn(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(w), &p);
        return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    }
    HWND frame = nullptr;
};

TEST_F(Frame, IsAHiddenLumostartWindowWithA640By480ClientArea)
{
    char text[64];
    GetClassNameA(frame, text, sizeof text);
    EXPECT_STREQ(text, "webframewindow2");
    GetWindowTextA(frame, text, sizeof text);
    EXPECT_STREQ(text, "lumostart");
    RECT client{};
    GetClientRect(frame, &client);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    EXPECT_FALSE(IsWindowVisible(frame));
    const DWORD style = static_cast<DWORD>(GetWindowLongA(frame, GWL_STYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
}

TEST_F(Frame, AnswersItsOwnMessages)
{
    struct Case
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
    } cases[] = {
        {WM_ISLAUNCHER, 0, 0, 1},
        {WM_ISLAUNCHER, 0, reinterpret_cast<LPARAM>("who are you"), 1},
        {WM_ERASEBKGND, 0, 0, 1},
        {WM_CREATE, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gatehouse::FrameWndProc(frame, c.msg, c.wParam, c.lParam), c.answer) << c.msg;

    // Without an installed page view the browser controls answer the web
    // window request (an unsized one is the main control); with one the
    // result is the view's window.
    WebWindowRequest request{};
    std::snprintf(request.address, sizeof request.address, "http://example.test/");
    // The send is synchronous, so the result field is filled in when it returns. The same request
    // is sent again below, and its result must then be replaced by the view's handle.
    EXPECT_EQ(SendMessageA(frame, WM_CREATEWEB, 0, reinterpret_cast<LPARAM>(&request)), 1);
    ASSERT_NE(gatehouse::MainControl(), nullptr);
    EXPECT_EQ(request.result, gatehouse::MainControl()->own);
    ScriptedView view;
    gatehouse::SetPageView(&view);
    EXPECT_EQ(SendMessageA(frame, WM_CREATEWEB, 0, reinterpret_cast<LPARAM>(&request)), 1);
    EXPECT_EQ(request.result, reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(view.asked, std::vector<std::string>{"http://example.test/"});
    gatehouse::SetPageView(nullptr);
}

TEST_F(Frame, AClickInTheClientAreaDragsTheWindow)
{
    const LPARAM at = MAKELPARAM(17, 23);
    // The frame answers the click by posting a press on its caption, which makes the window system
    // move the window. The message is posted, not sent, so it can be taken from the queue here.
    // The position is passed on unchanged.
    EXPECT_EQ(SendMessageA(frame, WM_LBUTTONDOWN, MK_LBUTTON, at), 1);
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, frame, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(m.lParam, at);
}

TEST_F(Frame, OpenDllRunsTheRuntimeWithTheRequestAndFreesIt)
{
    put(GATEHOUSE_FAKE_RUNTIME, "liblumo2.so");
    HWND parent = child(frame);
    auto* request = new OpenDllRequest{"lumo2.dll", "x.gml", parent, 3};
    EXPECT_EQ(SendMessageA(frame, WM_OPENDLL, reinterpret_cast<WPARAM>(request), 0), 0);
    auto calls = startCalls();
    ASSERT_EQ(calls.size(), 1u);
    // The runtime gets the parent named in the request, not the frame that received the message.
    // GatehouseMain did not run, so both instance handles are null, which the fake's %p prints as
    // (nil).
    EXPECT_EQ(calls[0], (std::vector<std::string>{pointer(parent), "(nil)", "(nil)", "x.gml", "3"}));
    EXPECT_TRUE(gatehouse::RuntimeStarted());
    // (The request's memory is checked by the address sanitizer.)
}

TEST_F(Frame, SizeLaysOutTheChildrenUnlessMinimisedOrTheRuntimeRuns)
{
    HWND a = child(frame);
    // The four rules are left, top, width and height, with percentages taken from the parent's
    // client area. In a client area of 480 by 260 the child would lie at (10, 210) and be 240 wide
    // and 40 high.
    xmswndui::SetWndAutoRect(a, "10", "100%-50", "50%", "40");
    SetWindowPos(frame, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(frame, &client);
    RECT r = placeIn(a);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, client.bottom - 50);
    EXPECT_EQ(r.right - r.left, client.right / 2);

    // Position 1 serves as a marker that no layout produces: a left edge still at 1 means the
    // message laid out nothing, and 10 means that the rules were applied.
    SetWindowPos(a, nullptr, 1, 1, 5, 5, SWP_NOZORDER);
    gatehouse::FrameWndProc(frame, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    EXPECT_EQ(placeIn(a).left, 1);

    gatehouse::FrameWndProc(frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(placeIn(a).left, 10);

    SetWindowPos(a, nullptr, 1, 1, 5, 5, SWP_NOZORDER);
    gatehouse::OpenDll("lumo2.dll", "", frame, 5); // no runtime there: only the flag
    gatehouse::FrameWndProc(frame, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(placeIn(a).left, 1);
    applyAutoSize(frame, true);
}

TEST_F(Frame, CloseClosesTheChildrenDropsTheirRulesStampsAndQuits)
{
    HWND a = child(frame);
    HWND b = child(frame);
    xmswndui::SetWndAutoRect(a, "0", "0", "10", "10");
    xmswndui::SetWndAutoRect(b, "0", "0", "10", "10");
    ShowWindow(frame, SW_SHOW);
    uint64_t now = 777000;
    // A fixed clock makes the exit stamp an exact value that can be compared below.
    gatehouse::SetLauncherClock([&] { return now; });

    SendMessageA(frame, WM_CLOSE, 5, 6);
    // The children are asked to close in the order they were created, and both stay, since
    // childProc only notes the message.
    EXPECT_EQ(closes(), (std::vector<HWND>{a, b}));
    std::string e[4];
    EXPECT_FALSE(xmswndui::GetWndAutoRect(a, e));
    EXPECT_FALSE(xmswndui::GetWndAutoRect(b, e));
    EXPECT_EQ(gatehouse::ExitStamp().load(), 777000u);
    EXPECT_FALSE(IsWindow(frame)); // closed, then destroyed
    MSG m{};
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0u);
}

TEST_F(Frame, DestroyOfAnotherWindowQuitsWithoutAStamp)
{
    HWND other = CreateWindowExA(0, "webframewindow2", "x", 0, 0, 0, 10, 10, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(other, nullptr);
    // DestroyWindow sends no WM_CLOSE, and the stamp is set on close, so it stays zero. The
    // destruction alone is enough to post the quit, even though the real frame is still open.
    DestroyWindow(other);
    EXPECT_EQ(gatehouse::ExitStamp().load(), 0u);
    EXPECT_TRUE(drain());
    EXPECT_TRUE(IsWindow(frame));
}

// ---- the exit watchdog ----

TEST(ExitWatchdog, IsDueOnlyMoreThan120SecondsAfterTheStamp)
{
    // Times are in milliseconds, and a stamp of zero means that no close has happened. From 1000
    // to 121000 is exactly 120 seconds and not yet due; one millisecond more is. A clock that
    // reads earlier than the stamp must not count as due, which a bare unsigned subtraction would
    // get wrong.
    struct Case
    {
        uint64_t stamp, now;
        bool due;
    } cases[] = {
        {0, 500000, false},      {1000, 1000, false},   {1000, 121000, false},
        {1000, 121001, true},    {1000, 500, false},    {5, 120006, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gatehouse::ExitWatchdog::Due(c.stamp, c.now), c.due) << c.stamp << " " << c.now;
}

TEST(ExitWatchdog, EndsTheProcessWithZeroOnceTheGraceHasPassed)
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<UINT> exits;
    // The watchdog calls this from its own thread, hence the lock and the condition variable.
    platform_win::SetExitProcessHook(
        [&](UINT code)
        {
            std::lock_guard<std::mutex> guard(lock);
            exits.push_back(code);
            wake.notify_all();
            return true;
        });
    gatehouse::ExitStamp().store(0);
    // Time moves only when the watchdog pauses, by 1000 for each pause, so minutes of grace pass
    // without real waiting.
    std::atomic<uint64_t> now{50000};
    std::atomic<int> sleeps{0};
    {
        // The functions given to the watchdog refer to locals declared above it. The inner block
        // destroys it before the stamp and the exit hook are put back.
        gatehouse::ExitWatchdog dog([&] { return now.load(); },
                                    [&](unsigned ms)
                                    {
                                        EXPECT_EQ(ms, 1000u);
                                        // Long without a stamp: nothing ends. Then a close.
                                        if (sleeps.fetch_add(1) == 300)
                                        {
                                            std::lock_guard<std::mutex> guard(lock);
                                            EXPECT_TRUE(exits.empty());
                                            gatehouse::ExitStamp().store(now.load());
                                        }
                                        now += 1000;
                                    });
        std::unique_lock<std::mutex> held(lock);
        // With the clock starting at 50000, the 301st pause sets the stamp to 350000. After the
        // 420th pause the clock is at 470000, exactly 120 seconds later and not due; after the
        // 421st it is at 471000 and the exit comes. The count below also relies on the watchdog
        // not pausing again after that.
        wake.wait(held, [&] { return !exits.empty(); });
        EXPECT_EQ(exits, std::vector<UINT>{0});
        // The stamp came with the 301st pause; the end with the first check
        // more than 120 s after it, 121 pauses of a second later.
        EXPECT_EQ(sleeps.load(), 300 + 121);
    }
    gatehouse::ExitStamp().store(0);
    platform_win::SetExitProcessHook({});
}

} // namespace

namespace
{
// The signal-blocked mask of each thread of this process by thread id,
// from /proc.
std::map<std::string, unsigned long long> blockedMasks()
{
    std::map<std::string, unsigned long long> masks;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        // A thread that ended after the listing leaves a file that cannot be read; the loop then
        // finds no line and the thread gets no entry.
        std::ifstream status(task.path() / "status");
        std::string line;
        // The mask follows the seven characters of "SigBlk:" as a hexadecimal number, and stoull
        // skips the white space before it.
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0)
                masks[task.path().filename().string()] = std::stoull(line.substr(7), nullptr, 16);
    }
    return masks;
}
} // namespace

// A stop signal must reach a thread that can run its handler: the watcher,
// which waits for the handler's byte, never takes it.
TEST(StopSignals, TheWatcherThreadBlocksTheStopSignalsAndTheCallerKeepsItsMask)
{
    // Signal n is bit n - 1 of the mask: SIGINT, 2, gives 0x2 and SIGTERM, 15, gives 0x4000,
    // together 0x4002.
    const unsigned long long stops = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    // Threads that appear only in the second snapshot are taken as those WatchStopSignals started,
    // so threads already running are not judged.
    const auto before = blockedMasks();
    ASSERT_TRUE(gatehouse::WatchStopSignals(nullptr));
    const auto during = blockedMasks();
    int added = 0;
    for (const auto& [tid, mask] : during)
        if (!before.count(tid))
        {
            ++added;
            EXPECT_EQ(mask & stops, stops) << "thread " << tid;
        }
    // Without a new thread the loop would have checked nothing and the test would pass emptily.
    EXPECT_GE(added, 1);
    sigset_t after;
    // With a null set pthread_sigmask changes nothing and only reports the calling thread's mask.
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    EXPECT_FALSE(sigismember(&after, SIGINT));
    EXPECT_FALSE(sigismember(&after, SIGTERM));
    gatehouse::StopWatchingSignals();
}
