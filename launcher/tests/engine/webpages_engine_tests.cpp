// The launcher's pages through the real web engine, headless: page commands
// called from page script answering into the page, a page shown in the
// frame by the frame's painter (its presented frames read back), clicked and
// typed into through the window layer's input, its pointer, page commands of
// pages from the web only from trusted origins, and the downloads a page
// asks the engine for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "enginelsan.h"
#include "engineview.h"
#include "httpserve.h"
#include "launchertest.h"
#include "pagecmd.h"
#include "qfxtrust.h"
#include "tracerecorder.h"
#include "webctrl.h"
#include "webpaint.h"
#include "wincursor.h"
#include "windebug.h"
#include "winheadless.h"

ixprobe* ixprobe::getInstance() { return &launchertest::traceRecorder(); }

std::vector<std::string> launchertest::TraceLines()
{
    return launchertest::traceRecorder().copy();
}

namespace
{
using namespace gatehouse;
using launchertest::writeFile;

// A presented frame of a painter: 0x00RRGGBB, top row first.
struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};

bool near(uint32_t a, uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

std::mutex g_lock;
std::map<HWND, Shot> g_shots;

// Boxes, a box that turns yellow when clicked, a field whose box turns
// green once "ok" is typed, and a link.
constexpr const char* kInputPage = R"(<!doctype html><html><body style="margin:0;background:#ffffff">
<div style="position:absolute;left:0;top:0;width:100px;height:60px;background:#ff0000"></div>
<div style="position:absolute;left:100px;top:0;width:100px;height:60px;background:#0000ff"></div>
<div id="b" style="position:absolute;left:20px;top:100px;width:100px;height:60px;background:#808080"
 onclick="this.style.background='#ffff00'"></div>
<input id="t" style="position:absolute;left:20px;top:200px;width:200px;height:30px"
 oninput="document.getElementById('g').style.background = this.value == 'ok' ? '#00ff00' : '#ff00ff'">
<div id="g" style="position:absolute;left:300px;top:200px;width:60px;height:30px;background:#808080"></div>
<a href="#x" style="position:absolute;left:20px;top:300px;font:32px sans-serif">a link</a>
</body></html>)";

class LauncherPages : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        if (!web::LoadEngine())
            GTEST_SKIP() << "the web engine cannot start here";
        ProgramFolder::SetUp();
        ResetPageCommands();
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        platform_d3d9::SetPresentProbe(
            [](IDirect3DDevice9* device, UINT width, UINT height, const std::vector<uint8_t>& pixels)
            {
                HWND host = PainterHostOf(device);
                if (!host)
                    return;
                std::lock_guard<std::mutex> hold(g_lock);
                Shot& s = g_shots[host];
                s.width = int(width);
                s.height = int(height);
                s.pixels.resize(size_t(width) * height);
                std::memcpy(s.pixels.data(), pixels.data(), s.pixels.size() * 4);
            });
        UseWebEngine();
        ASSERT_TRUE(WebEngineReady());
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        InstallPageCommands();
    }
    void TearDown() override
    {
        if (!frame)
            return;
        ResetWebControls();
        ForgetPainters();
        ResetPageCommands();
        platform_d3d9::SetPresentProbe({});
        D3D9SetBackend(m_oldBackend);
        {
            std::lock_guard<std::mutex> hold(g_lock);
            g_shots.clear();
        }
        web::LoadEngine()->Pump();
        ProgramFolder::TearDown();
    }

    // Runs the window messages and the engine until done holds; false at
    // the deadline.
    static bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            web::LoadEngine()->Pump(5);
        }
        return true;
    }
    static Shot ShotOf(HWND host)
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_shots.find(host);
        return it == g_shots.end() ? Shot{} : it->second;
    }
    // Waits until the frame's painter has presented the colour at (x, y)
    // of the frame's client area.
    bool WaitForPixel(int x, int y, uint32_t colour)
    {
        return RunUntil(
            [&]
            {
                const Shot s = ShotOf(frame);
                return x < s.width && y < s.height && near(s.At(x, y), colour);
            });
    }
    POINT OnScreen(int x, int y) const
    {
        POINT p{x, y};
        ClientToScreen(frame, &p);
        return p;
    }
    LM2WebCtrl* Show(const std::string& name, const std::string& html)
    {
        writeFile(dir / name, html);
        return ShowMainPage(("./" + name).c_str());
    }
    // Lets the page and the window layer run for a while.
    static void Settle(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    }
    static std::string AllTraces()
    {
        std::string all;
        for (const std::string& l : launchertest::TraceLines())
            all += l;
        return all;
    }
    static bool Traced(const std::string& part)
    {
        const auto lines = launchertest::TraceLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }

    HWND frame = nullptr;
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
};

TEST_F(LauncherPages, CommandsCalledFromPageScriptAnswerIntoThePage)
{
    SetCommandLine("c:\\game \"a b\"");
    writeFile(dir / "game.ini", "[main]\r\nversion=1.2.3\r\n");
    LM2WebCtrl* main = Show("default.html", R"(<!doctype html><html><head><script>
function mfcsetvalue(v) { document.title = 'answer:' + v; }
</script></head><body>start</body></html>)");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !main->documentAddress.empty(); }));
    web::PageBackend* page = web::BackendOf(main->site->browser());
    ASSERT_NE(page, nullptr);
    struct Case
    {
        std::string command;
        std::string answer; // the title the reply sets
    };
    const Case cases[] = {
        {"getcmdline", "answer:c:/game \"a b\""},
        {"readini#game.ini#main#version", "answer:1.2.3"},
        {"readini#game.ini#main#missing", "answer:0"},
    };
    int serial = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        const std::string call = "window.external.jtoc('" + std::to_string(++serial) + "#SCRIPT#" + c.command + "')";
        page->ExecScript(std::u16string(call.begin(), call.end()), u"javascript");
        // The page's title reaches the control (and the frame's caption).
        EXPECT_TRUE(RunUntil([&] { return main->title == c.answer; })) << main->title;
    }
}

TEST_F(LauncherPages, TheFramesPageTakesClicksTypingAndShowsItsPointer)
{
    ASSERT_NE(Show("input.html", kInputPage), nullptr);
    // The frame shows once the page has loaded, and its painter the page.
    ASSERT_TRUE(WaitForPixel(50, 30, 0xFF0000)) << "the page did not reach the frame";
    EXPECT_TRUE(IsWindowVisible(frame));
    const Shot first = ShotOf(frame);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);
    EXPECT_TRUE(near(first.At(150, 30), 0x0000FF));
    EXPECT_TRUE(near(first.At(600, 450), 0xFFFFFF));

    // A click on the grey box runs its handler.
    const POINT box = OnScreen(70, 130);
    platform_win::InjectClick(box.x, box.y);
    EXPECT_TRUE(WaitForPixel(70, 130, 0xFFFF00)) << "the click did not reach the page";

    // The field takes the focus from a click; typed characters reach it.
    const POINT field = OnScreen(100, 215);
    platform_win::InjectClick(field.x, field.y);
    Settle(200);
    platform_win::InjectChars("ok");
    EXPECT_TRUE(WaitForPixel(330, 215, 0x00FF00)) << "the typed text did not reach the field";

    // Over the link the pointer is a hand, over the field a text cursor.
    struct Case
    {
        int x, y;
        LPCSTR cursor;
    };
    for (const Case& c : {Case{60, 320, IDC_HAND}, Case{100, 215, IDC_IBEAM}, Case{500, 400, IDC_ARROW}})
    {
        const POINT at = OnScreen(c.x, c.y);
        const HCURSOR want = LoadCursorA(nullptr, c.cursor);
        // The page answers what lies under the pointer after the move.
        EXPECT_TRUE(RunUntil(
            [&]
            {
                platform_win::InjectMouseMove(at.x, at.y + 1);
                platform_win::InjectMouseMove(at.x, at.y);
                return GetCursor() == want;
            }))
            << c.x << "," << c.y;
    }
}

// A page from the web answers page commands only when its origin is one
// the installation trusts; it shows either way.
TEST_F(LauncherPages, PageCommandsOfWebPagesOnlyFromTrustedOrigins)
{
    constexpr const char* kPage = R"(<!doctype html><html><head><script>
function mfcsetvalue(v) { document.body.style.background = '#00ff00'; }
window.addEventListener('load', function () { window.external.jtoc('1#SCRIPT#getcmdline'); });
</script></head><body style="margin:0;background:#0000ff">web page</body></html>)";
    httpserve::Server server([&](const std::string&) { return httpserve::Reply(200, kPage); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<std::string> traced;
    auto oldSink = platform_win::SetDebugOutputSink([&](std::string_view text) { traced.emplace_back(text); });
    for (const bool listed : {false, true})
    {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        qfx::trust::SetOrigins(listed ? origin.c_str() : "");
        ResetPageCommands();
        traced.clear();
        LM2WebCtrl* main = ShowMainPage(server.Url(listed ? "/listed.html" : "/page.html").c_str());
        ASSERT_NE(main, nullptr);
        if (listed)
            EXPECT_TRUE(WaitForPixel(300, 300, 0x00FF00)) << "no answer to a page of a listed origin";
        else
        {
            EXPECT_TRUE(WaitForPixel(300, 300, 0x0000FF));
            EXPECT_TRUE(RunUntil(
                [&]
                {
                    return std::any_of(traced.begin(), traced.end(), [&](const std::string& t)
                                       { return t.find("refused") != t.npos && t.find(origin) != t.npos; });
                }));
            // Shown a while longer: still no answer.
            Settle(300);
            EXPECT_TRUE(near(ShotOf(frame).At(300, 300), 0x0000FF));
        }
    }
    qfx::trust::SetOrigins(nullptr);
    platform_win::SetDebugOutputSink(oldSink);
}

// What a page asks the engine to download is fetched by the launcher's
// download service into the program's download folder, under a safe name;
// a page that may not call the launcher may not download either.
TEST_F(LauncherPages, DownloadsOfTrustedPagesGoThroughTheLaunchersService)
{
    httpserve::Server server(
        [](const std::string& head)
        {
            if (head.find("GET /file") == std::string::npos)
                return httpserve::Reply(404, "no");
            httpserve::Answer a = httpserve::Reply(200, "downloaded bytes");
            a.head = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename=\"../../report.txt\"\r\n"
                     "Content-Length: 16\r\n\r\n";
            return a;
        });
    const std::string link = server.Url("/file");
    const std::string page = "<!doctype html><html><body><a id=d href=\"" + link +
                             "\">file</a><script>window.addEventListener('load', function () { "
                             "document.getElementById('d').click(); });</script></body></html>";
    ASSERT_NE(Show("downloads.html", page), nullptr);
    // The name the page gave, without its folders, in the download folder.
    const auto file = dir / "download" / "report.txt";
    EXPECT_TRUE(RunUntil([&] { return launchertest::readFile(file) == "downloaded bytes"; }))
        << AllTraces();
    EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "report.txt"));

    // A page from an origin nobody listed asks in vain.
    httpserve::Server web([&](const std::string&) { return httpserve::Reply(200, page); });
    std::filesystem::remove(file);
    ShowMainPage(web.Url("/untrusted.html").c_str());
    EXPECT_TRUE(RunUntil([] { return Traced("a download from the untrusted page"); }));
    EXPECT_FALSE(std::filesystem::exists(file));
}
} // namespace
