// The engine view, headless: a local page painted off-screen, uploaded into a
// texture of the OpenGL device and drawn; probe pixels of the presented
// frame; mouse clicks and typed text reaching the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "d3d9layer.h"
#include "enginelsan.h"
#include "engineview.h"
#include "frameshot.h"
#include "httpserve.h"
#include "qfxtrust.h"
#include "windebug.h"


namespace
{
// Null when the engine cannot start, which the tests turn into a skip. They count on repeated
// calls giving the same engine: a setting made through one call is put back through another.
web::Engine* engine()
{
    return web::LoadEngine();
}

// The child of the process-lifetime test: when this variable names a pipe's
// write end, the program shows a page, reports its engine's process ids on
// the pipe and waits to be ended, before any test runs.
constexpr const char* kChildVariable = "ORVANE_ENGINE_CHILD_FD";

// The ids of the processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> found;
    DIR* dir = opendir("/proc");
    if (!dir)
        return found;
    while (dirent* e = readdir(dir))
    {
        // Entries that are not numbers, such as "self", turn into 0 and are skipped.
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The program's name stands in parentheses and may itself hold blanks or parentheses, so
        // fields are counted from the last one. In "12 (a) b) S 7" this finds state S and parent
        // 7.
        const size_t close = line.rfind(')');
        // A process can end between the directory read and the open; its line is then empty and it
        // is passed over.
        if (close == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(pid);
    }
    closedir(dir);
    return found;
}

// Alive: present and not a zombie.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No line to read means the process is gone and has been reaped.
    if (!std::getline(stat, line))
        return false;
    const size_t close = line.rfind(')');
    // The state letter follows the closing parenthesis and one blank, hence the offset of 2.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Runs while the program's globals are initialised, ahead of main. In a normal run the variable is
// unset and this is just false; in the child the initialiser does not return, so the test
// framework never gets its turn.
[[maybe_unused]] const bool g_child = []
{
    const char* fd = std::getenv(kChildVariable);
    if (!fd)
        return false;
    const int out = std::atoi(fd);
    auto view = engine() ? engine()->CreateView() : nullptr;
    // Leaves without a report. The parent then reads the end of the pipe instead of a list, and
    // its count of process ids fails.
    if (!view)
        _exit(3);
    view->Attach(nullptr, reinterpret_cast<HWND>(1), RECT{0, 0, 64, 64});
    view->LoadHtml("<html><body style='background:#123456'></body></html>", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A first frame shows that the engine's helper processes are up. If none comes in time, the
    // report goes out with whatever children exist, and the parent judges it.
    while (view->frame().serial == 0 && std::chrono::steady_clock::now() < deadline)
        engine()->Pump(50);
    std::string report;
    for (pid_t pid : childrenOf(getpid()))
        report += std::to_string(pid) + " ";
    // The newline marks the end of the report. The parent cannot wait for the pipe to close, as
    // this process keeps it open.
    report += "\n";
    [[maybe_unused]] ssize_t n = write(out, report.data(), report.size());
    // Keeps the engine served until the parent's signal ends the process, so that no orderly
    // shutdown takes place.
    for (;;)
        engine()->Pump(1000);
}();

constexpr UINT kWidth = 320;
constexpr UINT kHeight = 240;
// Generous: the engine starts its web and network processes on the first
// view, and the sanitizers slow our side.
constexpr auto kPatience = std::chrono::seconds(90);

// The fields must match the vertex format set in DrawPage, in order: transformed position, diffuse
// colour, one texture coordinate pair. The size, 28 bytes, is also the stride of the draw call.
struct Vertex
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Drops the alpha byte so that frame pixels compare with plain colours: 0xFF00FF00 becomes
// 0x00FF00.
uint32_t rgb(uint32_t argb)
{
    return argb & 0x00FFFFFFu;
}

// The host of a page: window.external is an object whose jtoc records the
// text and lets the test answer the page at once, as the launcher does.
class Host final : public web::PageHost, public IDispatch
{
public:
    std::vector<std::string> texts; // UTF-8
    // Called in the middle of the page's jtoc call, before its result is written.
    std::function<void(const std::string&)> onText;

    // Only the id is noted; the arguments are not looked at, and belong to the caller.
    void RaiseEvent(DISPID id, DISPPARAMS&) override { events.push_back(id); }
    IDispatch* External() override
    {
        // Follows the COM rule that a returned interface carries a reference for the caller to
        // release.
        AddRef();
        return this;
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!(riid == IID_IUnknown || riid == IID_IDispatch))
            return E_NOINTERFACE;
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    // Lives on the test's stack.
    ULONG AddRef() override { return 2; }
    // Both counts are fixed, so no number of releases destroys the object; the fixture owns it as
    // a member.
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(unsigned* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(unsigned, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, char16_t** names, unsigned count, LCID, DISPID* ids) override
    {
        // The one name the page's script can look up. Its id, 1, is what Invoke accepts.
        if (count != 1 || std::u16string(names[0]) != u"jtoc")
            return DISP_E_UNKNOWNNAME;
        ids[0] = 1;
        return S_OK;
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   unsigned*) override
    {
        // A call must carry exactly one string; other shapes are turned down before the argument
        // is read.
        if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR)
            return DISP_E_BADPARAMCOUNT;
        const BSTR text = params->rgvarg[0].bstrVal;
        std::string utf8;
        for (unsigned i = 0; i < SysStringLen(text); ++i)
            utf8 += char(text[i]); // the tests' texts are ASCII
        // Recorded before onText runs, so a callback that looks at the list finds the current text
        // in it.
        texts.push_back(utf8);
        if (onText)
            onText(utf8);
        if (result)
        {
            // Must be a real boolean: the bridge page tests the answer with === true, which a
            // number would fail.
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_TRUE;
        }
        return S_OK;
    }
    std::vector<DISPID> events;
};

// Where the page calls the bridge from: its own script at load, with a
// forged message (without the bridge's token) first, and an answer function
// the host calls back.
constexpr const char* kBridgePage = R"(<!doctype html><html><head><script>
function mfcsetvalue(v) { document.title = 'answer:' + v; }
window.addEventListener('load', function () {
  window.webkit.messageHandlers.orvanebridge.postMessage('forged#SCRIPT#getversion');
  var r = window.external.jtoc('7#SCRIPT#getversion');
  document.body.style.background = r === true ? '#00ff00' : '#ff0000';
});
</script></head><body style="margin:0">bridge</body></html>)";

// The tests share one temporary directory, while each gets its own view and host. The Direct3D
// objects are made at the first DrawPage, so tests that only read the view's frame do without
// them.
class EngineViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A writable array, as mkdtemp replaces the X characters in place. On failure the
        // directory name stays empty, which SetUp checks before a page is written.
        char pattern[] = "/tmp/orvane-engine-XXXXXX";
        const char* made = mkdtemp(pattern);
        s_dir = made ? made : "";
    }
    static void TearDownTestSuite()
    {
        // With no directory made there is nothing to remove, and the command is not run with an
        // empty path.
        if (!s_dir.empty())
        {
            std::string command = "rm -rf '" + s_dir + "'";
            [[maybe_unused]] int rc = std::system(command.c_str());
        }
    }

    void SetUp() override
    {
        if (!engine())
            GTEST_SKIP() << "the web engine cannot start here";
        ASSERT_FALSE(s_dir.empty());
        m_view = engine()->CreateView();
        ASSERT_NE(m_view, nullptr);
        ASSERT_TRUE(m_view->Attach(&m_host, reinterpret_cast<HWND>(1), RECT{0, 0, LONG(kWidth), LONG(kHeight)}));
        // The host's answer to any jtoc text: a script that calls the page's mfcsetvalue, which
        // sets the title to "answer:1.2". Tests watch the title to see that the round trip is
        // complete.
        m_host.onText = [this](const std::string&) { m_view->ExecScript(u"javascript:mfcsetvalue(\"1.2\")", u"javascript"); };
    }
    void TearDown() override
    {
        // The texture goes before the device, so that the device's own release can be checked to
        // bring its count to 0. A remaining count means that drawing or uploading kept a
        // reference.
        if (m_texture)
            m_texture->Release();
        if (m_device)
        {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d)
            m_d3d->Release();
        if (m_d3d || m_device)
            D3D9SetBackend(m_old);
        if (m_view)
            m_view->Detach();
        m_view.reset();
        engine()->Pump();
    }

    // Writes the page as a local file and shows it.
    void Show(const std::string& name, const std::string& html)
    {
        const std::string path = s_dir + "/" + name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the view is told to open it.
        std::ofstream(path) << html;
        m_view->Navigate(codepage_free_u16("file://" + path));
    }
    // Widens byte by byte, which is right for ASCII only; a multi-byte character would come out as
    // several wrong ones.
    static std::u16string codepage_free_u16(const std::string& ascii)
    {
        return std::u16string(ascii.begin(), ascii.end());
    }

    // Pumps the engine until the condition holds; false at the deadline.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // The condition is tested first, so one that already holds returns without pumping. The
        // steady clock keeps the limit unaffected by changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            engine()->Pump(50);
        }
        return true;
    }
    // Waits for a frame painted after the page loaded whose pixel at (x, y)
    // is the colour.
    bool WaitForPixel(uint32_t x, uint32_t y, uint32_t colour)
    {
        // The frame is fetched anew on each round, since pumping may replace it, and the position
        // is checked against its size before the pixel is read. The colour is given without alpha.
        return PumpUntil(
            [&]
            {
                const web::PageFrame& f = m_view->frame();
                return m_view->loaded() && f.serial > 0 && x < f.width && y < f.height && rgb(f.At(x, y)) == colour;
            });
    }

    // Draws the view's texture over the whole back buffer of an OpenGL
    // device and captures the presented frame.
    Frame DrawPage(const std::string& suffix)
    {
        Frame frame;
        // The device is made once per test and reused by later calls. If it cannot be made, the
        // empty frame goes back and the caller's checks on its pixels fail.
        if (!m_device)
        {
            // Remembers the backend in use so that TearDown can return to it for tests that
            // follow.
            m_old = D3D9SetBackend(D3D9_BACKEND_OPENGL);
            m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
            EXPECT_NE(m_d3d, nullptr);
            if (!m_d3d)
                return frame;
            D3DPRESENT_PARAMETERS pp{};
            pp.BackBufferWidth = kWidth;
            pp.BackBufferHeight = kHeight;
            pp.Windowed = TRUE;
            pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
            EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                          &m_device),
                      D3D_OK);
            if (!m_device)
                return frame;
        }
        EXPECT_TRUE(m_view->UpdateTexture(m_device, &m_texture));
        // Cleared to black, so parts the quad misses cannot pass for the pages' white background.
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_device->BeginScene();
        m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        m_device->SetTexture(0, m_texture);
        // Direct3D 9 puts pixel centres at whole coordinates. Spanning -0.5 to 319.5 covers
        // exactly 320 pixels and sets each on the centre of its texel, so probes read unblended
        // colours.
        const float r = float(kWidth) - 0.5f, b = float(kHeight) - 0.5f;
        const Vertex quad[6] = {{-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},  {-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},  {r, b, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
        EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
        m_device->SetTexture(0, nullptr);
        m_device->EndScene();
        EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(m_device, suffix, &frame), D3D_OK);
        return frame;
    }

    // Shared by the suite's tests; made before the first and removed after the last.
    static std::string s_dir;
    Host m_host;
    std::unique_ptr<web::EngineView> m_view;
    D3D9_BACKEND m_old = D3D9_BACKEND_AUTO;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    // Null until DrawPage has the view fill it; kept between draws and released in TearDown.
    IDirect3DTexture9* m_texture = nullptr;
};
std::string EngineViewTest::s_dir;

TEST_F(EngineViewTest, LocalPageWithBoxesAndTextReachesTheRenderer)
{
    Show("boxes.html", R"(<!doctype html><html><body style="margin:0;background:#ffffff">
<div style="position:absolute;left:0;top:0;width:100px;height:80px;background:#ff0000"></div>
<div style="position:absolute;left:100px;top:0;width:100px;height:80px;background:#00ff00"></div>
<div style="position:absolute;left:200px;top:0;width:120px;height:80px;background:#0000ff"></div>
<div style="position:absolute;left:10px;top:120px;font:bold 48px sans-serif;color:#000000">Orvane</div>
</body></html>)");
    // The point lies in the blue box, which spans x from 200 to 320, so a match means that the
    // page itself, not an empty frame, was painted.
    ASSERT_TRUE(WaitForPixel(250, 40, 0x0000FF)) << "no painted frame of the page";
    // rfind limited to position 0 is a test for the prefix.
    EXPECT_TRUE(m_view->address().rfind("file://", 0) == 0) << m_view->address();
    const web::PageFrame& page = m_view->frame();
    EXPECT_EQ(page.width, kWidth);
    EXPECT_EQ(page.height, kHeight);

    Frame frame = DrawPage("");
    // Must hold before the probes below index the pixels; 320 by 240 gives 76800.
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);
    struct Probe
    {
        UINT x, y;
        uint32_t colour;
    };
    // Probes sit 5 pixels either side of the box borders at x 100 and 200, so a shifted or scaled
    // picture shows. The white ones near the bottom catch one drawn upside down.
    const Probe probes[] = {{5, 5, 0xFF0000},     {95, 75, 0xFF0000},   {105, 5, 0x00FF00}, {195, 75, 0x00FF00},
                            {205, 5, 0x0000FF},   {315, 75, 0x0000FF},  {50, 90, 0xFFFFFF}, {300, 230, 0xFFFFFF},
                            {5, 230, 0xFFFFFF}};
    for (const Probe& p : probes)
        EXPECT_EQ(frame.Rgb(p.x, p.y), p.colour) << p.x << ", " << p.y;

    // The text: dark glyph pixels in its line, none below it.
    int inText = 0, belowText = 0;
    // Looks at the blue channel alone: black glyphs fall below 0x40 and the white background does
    // not. Counting over an area avoids depending on a font's exact shapes.
    for (UINT y = 120; y < 180; ++y)
        for (UINT x = 10; x < 250; ++x)
            inText += (frame.Rgb(x, y) & 0xFF) < 0x40;
    for (UINT y = 190; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            belowText += frame.Rgb(x, y) != 0xFFFFFF;
    EXPECT_GT(inText, 500);
    EXPECT_EQ(belowText, 0);
}

TEST_F(EngineViewTest, ClickRunsThePageHandlerAndTypedTextReachesTheField)
{
    Show("input.html", R"(<!doctype html><html><body style="margin:0;background:#ffffff">
<div id="b" style="position:absolute;left:20px;top:20px;width:100px;height:60px;background:#808080"
 onclick="document.body.style.background='#ffff00'"></div>
<input id="t" style="position:absolute;left:20px;top:150px;width:200px;height:30px"
 onfocus="document.title='focused'"
 oninput="document.title='typed:'+this.value">
</body></html>)");
    // Both colours are awaited before clicking, so the box is known to be on screen where the
    // click will land.
    ASSERT_TRUE(WaitForPixel(300, 10, 0xFFFFFF));
    ASSERT_TRUE(WaitForPixel(70, 50, 0x808080));

    // Press and release at the same point, inside the box at 20 to 120 by 20 to 80, make up the
    // click that runs onclick.
    m_view->MouseButtonEvent(70, 50, web::MouseButton::Left, true);
    m_view->MouseButtonEvent(70, 50, web::MouseButton::Left, false);
    ASSERT_TRUE(WaitForPixel(300, 10, 0xFFFF00)) << "the click handler did not run";
    Frame frame = DrawPage("clicked");
    EXPECT_EQ(frame.Rgb(300, 10), 0xFFFF00u);
    // The handler recolours the body only, so the box must still be grey.
    EXPECT_EQ(frame.Rgb(70, 50), 0x808080u);

    // Focus the field by clicking it, then type.
    m_view->MouseButtonEvent(100, 165, web::MouseButton::Left, true);
    m_view->MouseButtonEvent(100, 165, web::MouseButton::Left, false);
    // The field's onfocus sets this title. Typing sooner could send the text to a page with
    // nothing focused.
    ASSERT_TRUE(PumpUntil([&] { return m_view->title() == "focused"; })) << m_view->title();
    // UTF-8 bytes spelled out: narrow literals here are GBK.
    m_view->Text("Hi \xC3\xA9");
    // oninput rewrites the title as the field changes, so the wait is for the complete text, not
    // for the first change.
    ASSERT_TRUE(PumpUntil([&] { return m_view->title() == "typed:Hi \xC3\xA9"; })) << m_view->title();
}
} // namespace

// The wheel scrolls the page: towards the user, down; the pointer's shape
// follows what lies under it.
TEST_F(EngineViewTest, TheWheelScrollsThePageAndThePointerFollowsWhatIsUnderIt)
{
    // At 3000 pixels the page is far taller than the 240 pixel view, so there is room to scroll.
    Show("tall.html", R"(<!doctype html><html><body style="margin:0;height:3000px;background:#ffffff">
<div style="position:absolute;left:0;top:0;width:320px;height:100px;background:#ff0000"></div>
<a href="#x" style="position:absolute;left:10px;top:110px;font:32px sans-serif">a link</a>
<input style="position:absolute;left:10px;top:170px;width:200px;height:30px">
</body></html>)");
    ASSERT_TRUE(WaitForPixel(10, 50, 0xFF0000));

    struct Case
    {
        int x, y;
        web::PageCursor cursor;
    };
    // The points lie on the link, inside the input field and on blank page, in that order; the
    // last also shows that the pointer goes back to the arrow.
    for (const Case& c : {Case{40, 130, web::PageCursor::Hand}, Case{100, 185, web::PageCursor::IBeam},
                          Case{300, 230, web::PageCursor::Arrow}})
    {
        m_view->MouseMove(c.x, c.y);
        EXPECT_TRUE(PumpUntil([&] { return m_view->cursor() == c.cursor; })) << c.x << "," << c.y;
    }

    // Three notches towards the user: 120 pixels down, the red box out of
    // view at the top.
    m_view->Wheel(100, 100, -360);
    EXPECT_TRUE(WaitForPixel(10, 50, 0xFFFFFF)) << "the wheel did not scroll the page";
    // And back up.
    m_view->Wheel(100, 100, 360);
    EXPECT_TRUE(WaitForPixel(10, 50, 0xFF0000)) << "the wheel did not scroll the page back";
}

TEST_F(EngineViewTest, BridgeCallsOfALocalPageReachTheHostAndItsAnswerReachesThePage)
{
    Show("bridge.html", kBridgePage);
    // This title appears only after the whole round: the page calls jtoc, the host's Invoke runs
    // onText, and the script it sends calls mfcsetvalue.
    ASSERT_TRUE(PumpUntil([&] { return m_view->title() == "answer:1.2"; })) << m_view->title();
    // The list must hold exactly this one text. The page posts the forged message first, so had it
    // been let through, it would be listed too.
    EXPECT_EQ(m_host.texts, std::vector<std::string>{"7#SCRIPT#getversion"}) << "the forged message got through";
    EXPECT_TRUE(WaitForPixel(300, 200, 0x00FF00)) << "jtoc did not answer true";
    EXPECT_NE(std::find(m_host.events.begin(), m_host.events.end(), DISPID_DOCUMENTCOMPLETE), m_host.events.end());
    EXPECT_TRUE(m_view->HasDocument());
}

TEST_F(EngineViewTest, WebPagesCallTheBridgeOnlyFromTrustedOrigins)
{
    // Whatever path is asked for gets the bridge page, so the cases differ in trust settings
    // alone.
    httpserve::Server server([](const std::string&) { return httpserve::Reply(200, kBridgePage); });
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<std::string> traced;
    // The sink writes to traced by reference, so it must be replaced before that list goes out of
    // scope.
    auto oldSink = platform_win::SetDebugOutputSink([&](std::string_view text) { traced.emplace_back(text); });

    struct Case
    {
        const char* name;
        std::string listed; // the runtime's setting
        web::BridgeTrust trust;
        bool answered;
    };
    // Covers both ways to trust an origin, the settings list and the host's own check, and two
    // refusals. The check compares with a slash added, so an origin ending in port 8080 does not
    // match an address at port 80801.
    const Case cases[] = {
        {"nothing listed", "", {}, false},
        {"another origin listed", "http://127.0.0.2:" + std::to_string(server.Port()), {}, false},
        {"its origin listed in the runtime's settings", origin, {}, true},
        {"a check of the host's own that lets it", "", [&](const std::string& a) { return a.rfind(origin + "/", 0) == 0; },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        qfx::trust::SetOrigins(c.listed.c_str());
        auto oldTrust = engine()->SetBridgeTrust(c.trust);
        // View and host serve all the cases, so what the last one left must go before the page
        // loads again.
        m_host.texts.clear();
        traced.clear();
        m_view->Navigate(codepage_free_u16(server.Url("/page.html")));
        // The page shows either way; jtoc answers true either way.
        EXPECT_TRUE(WaitForPixel(300, 200, 0x00FF00));
        if (c.answered)
        {
            EXPECT_TRUE(PumpUntil([&] { return m_view->title() == "answer:1.2"; })) << m_view->title();
            EXPECT_EQ(m_host.texts, std::vector<std::string>{"7#SCRIPT#getversion"});
        }
        else
        {
            // The page cannot tell that it was refused, so the trace line is the sign to wait for.
            // Looking at the host's texts any sooner would prove nothing, as the call might still
            // be on its way.
            EXPECT_TRUE(PumpUntil([&] { return !traced.empty(); }));
            EXPECT_TRUE(m_host.texts.empty());
            EXPECT_NE(m_view->title(), "answer:1.2");
            ASSERT_FALSE(traced.empty());
            EXPECT_NE(traced[0].find("refused"), std::string::npos) << traced[0];
            EXPECT_NE(traced[0].find(origin), std::string::npos) << traced[0];
        }
        engine()->SetBridgeTrust(oldTrust);
        // Replaces the green page, which could otherwise satisfy the next case's wait for a green
        // pixel before its own page has loaded.
        m_view->LoadHtml("<html></html>", "");
        PumpUntil([&] { return m_view->loaded(); });
    }
    qfx::trust::SetOrigins(nullptr);
    platform_win::SetDebugOutputSink(oldSink);
}

// The engine's processes end with the program, however it ends.
TEST(EngineProcesses, EndWithTheProgram)
{
    if (!engine())
        GTEST_SKIP() << "the web engine cannot start here";
    // Neither signal lets the child run its destructors: SIGTERM's default action ends it outright
    // and SIGKILL cannot be handled.
    for (int signal : {SIGTERM, SIGKILL})
    {
        SCOPED_TRACE(signal);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(fds[0]);
            // Tells the new program which descriptor to report on. The pipe was made without
            // close-on-exec, so its write end stays open across execl.
            setenv(kChildVariable, std::to_string(fds[1]).c_str(), 1);
            // Starts this same program afresh, so the child has an engine of its own; g_child then
            // takes over during start-up. The exit below is reached only if execl fails.
            execl("/proc/self/exe", "engine-child", static_cast<char*>(nullptr));
            _exit(4);
        }
        // With the parent's copy of the write end open, the read below would wait forever if the
        // child died without reporting.
        close(fds[1]);
        std::string report;
        char buffer[256];
        ssize_t n;
        // Reads on until the newline, since the report may arrive in pieces; an early end of the
        // pipe stops the loop too.
        while (report.find('\n') == std::string::npos && (n = read(fds[0], buffer, sizeof(buffer))) > 0)
            report.append(buffer, size_t(n));
        close(fds[0]);
        std::vector<pid_t> engine;
        for (const char* p = report.c_str(); *p && *p != '\n';)
        {
            char* end = nullptr;
            const long pid = std::strtol(p, &end, 10);
            // Ends the loop at the blank before the newline. For "101 102 \n", two numbers are
            // read, then strtol finds no digits and leaves end at p.
            if (end == p)
                break;
            engine.push_back(pid_t(pid));
            p = end;
        }
        // The web and the network process at least.
        EXPECT_GE(engine.size(), 2u) << report;
        kill(child, signal);
        int status = 0;
        // Reaps the child, and the status check then makes sure that the signal ended it and not
        // an exit of its own.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        // One deadline for the whole group. These are the child's processes, not ours, so waitpid
        // cannot be used on them and they are polled through /proc instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (pid_t pid : engine)
        {
            while (running(pid) && std::chrono::steady_clock::now() < deadline)
                usleep(20000);
            EXPECT_FALSE(running(pid)) << "engine process " << pid << " outlived the program";
        }
    }
}
