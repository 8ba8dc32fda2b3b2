// The HUD page test helper: the runtime in this process on a game folder of
// the test's own, and the test's steps run on the runtime's thread whenever
// it would wait (the window layer's run hook). Under the injected clock a
// wait returns at once with the clock moved on, so the frames come as fast as
// the machine draws them and the run does not depend on its speed.
#include "hudpage.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <mutex>
#include <thread>

#include "d3d9layer.h"
#include "frameshot.h"
#include "gatehouse.h"
#include "imagewriters.h"
#include "screen.h"
#include "winheadless.h"
#include "winmessage.h"
#include "system.h"
#include "window.h"
#include "winwindow.h"

namespace hudpage
{
namespace
{
// Guards g_last and g_mainThread, which keepFrame writes on the presenting thread while onIdle,
// last() and presents() read them, perhaps from other threads.
std::mutex g_lock;
Shot g_last;
// The thread that presents frames: the runtime's main thread, the only one
// on which steps run. Other threads wait too and call the hook.
std::thread::id g_mainThread;
// Atomic because waits on several threads raise it at once, outside g_lock.
std::atomic<int> g_idleRounds{0};

// Keeps only the newest frame, so a step never sees the ones presented between two of its turns.
// The bytes must hold at least width * height * 4; the fourth byte of each pixel is copied as it
// comes and masked off by the readers.
void keepFrame(UINT width, UINT height, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_mainThread = std::this_thread::get_id();
    g_last.width = int(width);
    g_last.height = int(height);
    g_last.pixels.resize(size_t(width) * height);
    std::memcpy(g_last.pixels.data(), bytes.data(), g_last.pixels.size() * 4);
    ++g_last.number;
}

// The run hook captures nothing, so it finds the page through this pointer. One page can run at a
// time in a process.
HudPage* g_running = nullptr;
} // namespace

// The bounds are inclusive and the top byte is ignored: with tolerance 24, a channel of 0x20
// matches 0x38 but not 0x39.
bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
    {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// An area reaching past the right or bottom edge is clipped, so an empty shot gives 0. Its left
// and top must not be negative, as they index the pixels directly.
int inkIn(const Shot& shot, const game::Area& area)
{
    int ink = 0;
    for (int y = area.top; y < area.top + area.height && y < shot.height; ++y)
        for (int x = area.left; x < area.left + area.width && x < shot.width; ++x)
            if (near(shot.At(x, y), area.ink, 48))
                ++ink;
    return ink;
}

HudPage::HudPage(const std::string& name) : m_name(name)
{
    // mkdtemp fills in the X's in place, hence the writable string.
    std::string folder = (std::filesystem::temp_directory_path() / ("hudpage-" + name + "-XXXXXX")).string();
    if (!mkdtemp(folder.data()))
        std::abort();
    m_folder = folder + "/";
    const char* root = std::getenv("ORVANE_FRAME_DIR");
    // Absolute: the run works in the game folder, not where the test began.
    m_frames = std::filesystem::absolute(std::string(root && *root ? root : "frames") + "/" + name).string();
    std::filesystem::create_directories(m_frames);
}

HudPage::~HudPage()
{
    // With an error code remove_all does not throw out of the destructor. The frames lie in a
    // folder of their own and stay.
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

void HudPage::writeFile(const std::string& name, const std::string& bytes)
{
    std::ofstream out(m_folder + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Throws when the copy fails, where writeImage records a failure instead. Inside a step, a
// relative source path starts at the game folder.
void HudPage::copyFile(const std::string& from, const std::string& name)
{
    std::filesystem::copy_file(from, m_folder + name, std::filesystem::copy_options::overwrite_existing);
}

void HudPage::writeImage(const std::string& name, int width, int height, uint32_t rgb)
{
    if (!gameassets::writeFlatTga(m_folder + name, width, height, rgb))
        fail("cannot write " + name);
}

// Add steps before run(): onIdle holds a reference into m_steps while a step's function runs, and
// growing the vector could move it.
void HudPage::step(const std::string& what, StepFn fn, int limitTicks)
{
    m_steps.push_back(Step{what, std::move(fn), limitTicks});
}

void HudPage::settle(int ticks)
{
    // The count is shared so that every copy of the function lowers the same number. settle(10)
    // answers false nine times and true on the tenth turn, before its limit of 11.
    auto left = std::make_shared<int>(ticks);
    step(
        "settle " + std::to_string(ticks), [left](HudPage&) { return --*left <= 0; }, ticks + 1);
}

// One call is one turn: at most one step function runs, and the runtime then goes on until its
// next wait.
void HudPage::onIdle()
{
    bool framed = false, main = false;
    {
        // The lock is let go before the step runs, because steps call last() and presents(), which
        // take the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(g_lock);
        framed = g_mainThread != std::thread::id();
        main = std::this_thread::get_id() == g_mainThread;
    }
    if (!framed)
    {
        // No frame yet, so no known main thread: every thread's waits count
        // towards giving up.
        if (g_idleRounds.fetch_add(1) + 1 == 3000 && !m_quitPosted)
        {
            // fetch_add gives each count to one caller, so a single thread reaches 3000 and
            // reports.
            fail("the runtime presented no frame");
            m_quitPosted = true;
            // The waiting thread may not be the one that called run(), so the quit is addressed to
            // that thread by id.
            PostThreadMessageA(m_startThread, WM_QUIT, 0, 0);
        }
        return;
    }
    if (!main || m_quitPosted)
        return;
    // Turns spent on the current step, back to 0 when it is done. With a limit of 1500, a step
    // still unfinished on turn 1501 fails; one that finishes on that turn passes.
    ++m_ticks;
    if (m_next < m_steps.size())
    {
        Step& s = m_steps[m_next];
        // Failures are counted rather than read from the answer, since a step may ignore a failed
        // check and still return true.
        const size_t before = m_failures.size();
        const bool done = s.fn(*this);
        if (m_failures.size() > before)
        {
            // A check of the step failed: the steps after it would only
            // fail on its account.
            m_quitPosted = true;
            PostQuitMessage(0);
            return;
        }
        if (done)
        {
            ++m_next;
            m_ticks = 0;
        }
        else if (m_ticks > s.limit)
        {
            fail("step \"" + s.what + "\" did not finish in " + std::to_string(s.limit) + " turns");
            look("timeout-" + std::to_string(m_next));
            m_quitPosted = true;
            PostQuitMessage(0);
            return;
        }
    }
    // Tested after the step as well, so the last step's own turn ends the run; a page without
    // steps ends at the main thread's first wait after a frame.
    if (m_next >= m_steps.size())
    {
        m_quitPosted = true;
        PostQuitMessage(0);
    }
}

// Serves one run per page: m_next and m_quitPosted are not set back.
int HudPage::run(const std::string& startScript)
{
    writeFile("index.gml", startScript);
    const std::string cwd = std::filesystem::current_path().string();
    // The launcher is given the bare name "index.gml", so the game folder must be the working
    // folder. Nothing is installed yet, so this early return has nothing to undo.
    if (chdir(m_folder.c_str()) != 0)
        return fail("cannot enter " + m_folder), failures();
    g_running = this;
    {
        // Forgets the frame and thread of an earlier page in this process; otherwise onIdle would
        // start steps before this run's first frame.
        std::lock_guard<std::mutex> hold(g_lock);
        g_last = Shot{};
        g_mainThread = std::thread::id();
    }
    g_idleRounds = 0;
    m_startThread = GetCurrentThreadId();
    platform_win::UseFakeClock(100000);
    xsetClockSource(platform_win::ClockSource);
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_d3d9::SetPresentProbe(
        [](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        { keepFrame(width, height, pixels); });
    platform_win::RunHook old = platform_win::SetRunHook(
        []
        {
            if (g_running)
                g_running->onIdle();
        });
    // The launcher starts the runtime beside this program, as the game is
    // started, and returns once the runtime's window has closed.
    const int answer = gatehouse::GatehouseMain(nullptr, nullptr, "index.gml", 5);
    // The process-wide hooks and clock are put back so that later tests do not inherit them.
    platform_win::SetRunHook(old);
    platform_d3d9::SetPresentProbe(nullptr);
    xsetClockSource(nullptr);
    platform_win::UseRealClock();
    g_running = nullptr;
    if (chdir(cwd.c_str()) != 0)
        fail("cannot go back to " + cwd);
    // The runtime closed by itself with steps left. After an earlier failure unfinished steps are
    // expected, so nothing is added.
    if (m_next < m_steps.size() && m_failures.empty())
        fail("the runtime ended (" + std::to_string(answer) + ") before step \"" + m_steps[m_next].what +
             "\"");
    return failures();
}

// A copy, so later presents do not change a shot that a step holds.
Shot HudPage::last() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_last;
}

uint64_t HudPage::presents() const
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_last.number;
}

std::string HudPage::framePath(const std::string& name) const
{
    return m_frames + "/" + name + ".png";
}

Shot HudPage::look(const std::string& name)
{
    Shot shot = last();
    if (shot.empty())
    {
        fail("no frame was presented before \"" + name + "\"");
        return shot;
    }
    Frame frame;
    frame.width = UINT(shot.width);
    frame.height = UINT(shot.height);
    frame.pixels.resize(shot.pixels.size());
    // The top byte is forced opaque, whatever the presented frame had there.
    for (size_t i = 0; i < shot.pixels.size(); ++i)
        frame.pixels[i] = 0xFF000000u | (shot.pixels[i] & 0xFFFFFFu);
    if (!WriteFramePNG(frame, framePath(name)))
        fail("cannot write " + framePath(name));
    return shot;
}

bool HudPage::fail(const std::string& why)
{
    std::fprintf(stderr, "hudpage %s: %s\n", m_name.c_str(), why.c_str());
    m_failures.push_back(why);
    return false;
}

bool HudPage::expect(const Shot& shot, const game::Probe& probe, int tolerance)
{
    if (shot.empty() || probe.x >= shot.width || probe.y >= shot.height)
        return fail(std::string(probe.what) + ": outside the frame");
    const uint32_t seen = shot.At(probe.x, probe.y);
    if (near(seen, probe.colour, tolerance))
        return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s: (%d, %d) is %06X, not %06X", probe.what, probe.x, probe.y,
                  unsigned(seen), unsigned(probe.colour));
    return fail(text);
}

// At least one ground pixel is required too, so an area flooded with the ink colour does not pass
// as text.
bool HudPage::expect(const Shot& shot, const game::Area& area)
{
    const int ink = inkIn(shot, area);
    int ground = 0;
    for (int y = area.top; y < area.top + area.height && y < shot.height; ++y)
        for (int x = area.left; x < area.left + area.width && x < shot.width; ++x)
            if (near(shot.At(x, y), area.ground, 24))
                ++ground;
    if (ink >= area.minInk && ground > 0)
        return true;
    return fail(std::string(area.what) + ": " + std::to_string(ink) + " pixels of ink, " +
                std::to_string(ground) + " of ground");
}

script::VREF HudPage::gml(const std::string& code)
{
    if (!Screen::screen)
        return script::VREF();
    return Screen::screen->lml(code.c_str(), "hudpage.gml");
}

std::string HudPage::gmlText(const std::string& code)
{
    script::VREF v = gml(code);
    return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
}

void HudPage::key(BYTE vk)
{
    platform_win::InjectKeyPress(vk);
}

void HudPage::type(const std::string& bytes)
{
    platform_win::InjectChars(bytes);
}

// The point is turned from frame to screen coordinates before it is injected.
void HudPage::click(int x, int y)
{
    POINT p{x, y};
    ClientToScreen(gatehouse::FrameWindow(), &p);
    platform_win::InjectClick(p.x, p.y);
}
} // namespace hudpage
