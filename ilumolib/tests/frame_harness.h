#pragma once
// The frame of the item tree as the window drives it, for tests and
// benchmarks that have no window: the per-frame counter reset, the tree
// clock from the fake clock, the root's update, the sixteen timer lists, the
// work other threads posted to the main thread (the callback manager) and,
// every two seconds of clock time, the tidy pass.
#include <cstdint>

#include "ixcallbackmgr.h"
#include "ixsystemTimer.h"
#include "item.h"
#include "system.h"
#include "window.h"
#include "wintime.h"
#include "winheadless.h"

namespace frameharness
{
class FrameHarness
{
public:
    // Frames of root on the fake clock, starting at startMs.
    explicit FrameHarness(Item* root, uint64_t startMs = 100000) : m_root(root)
    {
        platform_win::UseFakeClock(startMs);
        xsetClockSource(platform_win::ClockSource);
        m_lastTidy = xcurrentTimeMillis();
        Window::CURTIME = m_lastTidy;
    }
    ~FrameHarness()
    {
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // One frame; the timer lists are pumped unless pumpTimers is false.
    void frame(bool pumpTimers = true)
    {
        ItemSystem::ACTIVEOBJECTCOUNT = 0;
        Window::CURTIME = xcurrentTimeMillis();
        m_root->update();
        if (pumpTimers)
            if (ixsystemTimer* timers = ixsystemTimer::getInstance())
                timers->pump(Window::CURTIME);
        if (pumpTimers)
            if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
                callbacks->pump();
        if (Window::CURTIME - m_lastTidy >= 2000)
        {
            m_lastTidy = Window::CURTIME;
            m_root->__tidy();
        }
    }
    // n frames, the clock moving step milliseconds before each.
    void frames(int n, uint64_t step = 0)
    {
        for (int i = 0; i < n; ++i)
        {
            if (step)
                advance(step);
            frame();
        }
    }
    static void advance(uint64_t ms) { platform_win::AdvanceClock(ms); }
    static int64_t now() { return xcurrentTimeMillis(); }

private:
    Item* m_root;
    int64_t m_lastTidy = 0;
};
} // namespace frameharness
