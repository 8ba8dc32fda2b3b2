// The window's frame: under the window lock one frame advances the frame
// clock and the statistics rings, polls the pointer, updates the whole item
// tree, applies the cursor, paints and presents the window, and once a
// second works out the frame rate and tidies the tree. Every frame paints
// the whole window; nothing waits for an invalidation.
//
// A window bound to no native window (a headless tree) has no pointer,
// cursor or focus to follow and is never minimised or hidden by the
// desktop: its frame runs the tree, the statistics and the paint only.
#include "window.h"

#include <mutex>

#include "ixgraphics.h"
#include "ixkeel.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "screen.h"
#include "soundmgr.h"
#include "system.h"
#include "wintime.h"
#include "winwindow.h"

bool Window::NOFLIP = false;
uint64_t Window::NETFRAME = 0;
uint32_t Window::NETWAITING = 0;
uint32_t Window::NETQUEUED = 0;

namespace
{
uint16_t low16(int64_t ms)
{
    return static_cast<uint16_t>(static_cast<uint64_t>(ms) & 0xFFFF);
}

// The base services hear command 2 once, on the screen's third frame.
bool g_controlSent = false;

// Frames in progress: a window inside another window's tree updates within
// that window's frame.
int g_frameDepth = 0;

struct FrameDepth
{
    FrameDepth() { ++g_frameDepth; }
    ~FrameDepth() { --g_frameDepth; }
};
} // namespace

void Window::update()
{
    setMainThread();
    std::lock_guard<LOCK2> guard(m_lock);
    FrameDepth depth;
    _update(m_hWnd);
    if (!g_controlSent && static_cast<Window*>(Screen::screen) == this && getUpdateCount() == 3)
    {
        g_controlSent = true;
        if (ixkeel* keel = ixkeel::getInstance())
            keel->control(2, 0, 0, 0);
    }
    if (ixprobe* probe = ixprobe::getInstance())
        probe->setStatusText(getSystemDebugMsg(0));
}

void Window::_update(HWND window)
{
    WindowState& s = *m_state;
    s.appMessages.clear();
    // The process-wide counts are the outermost window's: a window nested
    // in its tree is part of the same frame.
    const bool outermost = g_frameDepth <= 1;
    if (outermost)
    {
        NETQUEUED = 0;
        // A frame that left received messages waiting keeps its network
        // frame number, so the connections drain them first.
        if (NETWAITING == 0)
            ++NETFRAME;
        NETWAITING = 0;
    }

    const bool native = window != nullptr;
    const bool shown = !native || isNormalWindowShow();
    if (native)
        applyPendingWndSize();
    if (native && shown)
    {
        HWND root = getRootWindow(window);
        // The screen comes to the front once, after its start has settled.
        if (static_cast<Window*>(Screen::screen) == this && getUpdateCount() == 25)
        {
            SetForegroundWindow(root);
            SetWindowPos(root, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            RECT r{};
            GetWindowRect(root, &r);
            Screen::screen->setPos(r.left, r.top);
        }
        if (root && GetForegroundWindow() == root)
        {
            HWND focus = GetFocus();
            if (focus != window && !IsChild(window, focus))
                SetFocus(window);
        }
    }
    if (isDestroyed())
        return;

    const int64_t now = System::currentTimeMillis();
    CURTIME = now;
    const int64_t duration = now - m_prevFrameTime;
    m_prevFrameTime = System::currentTimeMillis();

    const size_t slot = getUpdateCount() % WindowState::kRingSize;
    s.frameRing[slot] = low16(duration);
    s.lastFrame = static_cast<uint32_t>(duration);
    if (duration > static_cast<int64_t>(s.secondMax))
        s.secondMax = static_cast<uint32_t>(duration);

    if (native)
        frameInputStart();
    else if (s.keyItem && s.keyItem->isDestroyed())
        s.keyItem = nullptr;
    if (native && shown)
        inputStep();

    ixprobe* probe = ixprobe::getInstance();
    probe->beginSection(__FILE__, __LINE__, "all item update");
    int64_t start = System::currentTimeMillis();
    if (outermost)
        ItemSystem::ACTIVEOBJECTCOUNT = 0;
    Layer::update();
    if (g_SoundMgr)
        g_SoundMgr->CommitListener();
    probe->endSection(__FILE__, __LINE__, "Window::_update");
    s.updateRing[slot] = low16(System::currentTimeMillis() - start);

    if (native)
        cursorStep();

    start = System::currentTimeMillis();
    probe->beginSection(__FILE__, __LINE__, "WND PAINT");
    flip(nullptr);
    probe->endSection(__FILE__, __LINE__, "Window::flip");
    s.paintRing[slot] = low16(System::currentTimeMillis() - start);

    if (outermost)
    {
        s.loadRing[slot] = low16(File::totalLoadMillis);
        File::totalLoadMillis = 0;
    }

    if (m_prevFrameTime - s.secondMark > 1000)
    {
        // The rate of the last frame alone; getSmoothFps gives the average.
        m_curFps = duration > 0 ? static_cast<int32_t>(1000 / duration) : 1000;
        s.secondMark = m_prevFrameTime;
        s.secondMax = 0;
        // The outermost window tidies its whole subtree; one nested in
        // another's tree leaves it to that one, whose tree walk is still
        // going.
        if (s.secondCount % 2 == 0 && outermost)
        {
            probe->beginSection(__FILE__, __LINE__, "tidy");
            __tidy();
            probe->endSection(__FILE__, __LINE__, "tidy");
        }
        if (s.secondCount % 8 == 0)
        {
            s.rateMarkTime = System::currentTimeMillis();
            s.rateMarkCount = static_cast<uint32_t>(getUpdateCount());
        }
        ++s.secondCount;
        File::checkFreeFileBuf();
    }
    getSystemDebugMsg(4);
}

void Window::flip(HDC)
{
    if (NOFLIP)
        return;
    if (m_hWnd && !isNormalWindowShow())
    {
        // Minimised or hidden: nothing to show, and the frames slow down.
        Sleep(15);
        return;
    }
    WindowState& s = *m_state;
    if (s.d3d && s.d3d->isDestroyed())
        s.d3d = nullptr;
    // Windows that share the renderer each show their frame in their own
    // top-level window (a dialog's window beside the game's).
    if (m_graph && m_graph->getEng())
        m_graph->getEng()->presentTo(m_hWnd ? getRootWindow(m_hWnd) : nullptr);
    if (s.d3d)
    {
        // The 3D item draws and presents the whole window itself.
        script::VREFT<Item> d3d(s.d3d.get());
        d3d->paint(m_graph);
        return;
    }
    if (!isVisible() || (m_hWnd && !IsWindowVisible(m_hWnd)))
        return;
    if (!m_graph || !m_graph->getEng())
        return;
    ixgraphics* eng = m_graph->getEng();
    eng->resetState();
    paint(m_graph);
    if (SHOWSYSMSG)
        outsysmsg(m_graph);
    eng->renderToScreen(0);
}

void Window::paint(Graphics* g)
{
    if (!isVisible() || (m_hWnd && !IsWindowVisible(m_hWnd)))
        return;
    if (!g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();
    RECT previous{};
    eng->intersectClip(&previous, 0, 0, getWidth() + 1, getHeight() + 1);
    Layer::paint(g);
    eng->setClip(previous.left, previous.top, previous.right, previous.bottom);
}

uint32_t Window::getSmoothFps()
{
    const WindowState& s = *m_state;
    const uint64_t frames = static_cast<uint32_t>(getUpdateCount()) - s.rateMarkCount;
    const int64_t ms = System::currentTimeMillis() - s.rateMarkTime;
    if (frames == 0 || ms <= 0)
        return 1;
    return static_cast<uint32_t>(frames * 1000u / static_cast<uint64_t>(ms));
}
