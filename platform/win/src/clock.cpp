// The layer's clock, the waits built on it, events and one-shot timers.
//
// Under the fake clock nothing waits for real time: a wait that has a
// deadline, or a timer it cares about, moves the clock there at once. Only a
// wait with neither blocks, until another thread wakes it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "wintime.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// Supplies the current time, real or fake, and every timed wait is built on it. The public
// functions take the state lock and use the Locked helpers, while the two message waits and
// WaitForSingleObject go through waitLocked. That loop reads the clock, fires due timers, asks the
// caller's test whether it is met, and otherwise moves the fake clock or blocks. Code that changes
// an event, a timer or the clock in a way that could end a wait calls wakeAllLocked, so that
// blocked threads go round the loop again. Sleep stands apart and runs neither hook nor pump.
uint64_t realMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Set while the hook runs on this thread, so that a wait made inside the hook does not call it
// again; t_inPump does the same for the pump.
thread_local bool t_inRunHook = false;
thread_local WaitPump t_pump;
thread_local bool t_inPump = false;

// The largest value, so that a missing deadline or timer drops out of std::min by itself.
constexpr uint64_t kNever = UINT64_MAX;

// The sum is made in 64 bits and does not wrap where a DWORD would. At 5000 a wait of 200 ends at
// 5200; a wait of 0 gives now itself, so waitLocked tests once and then times out.
uint64_t deadlineAfter(uint64_t now, DWORD ms)
{
    return ms == INFINITE ? kNever : now + ms;
}

EventRec* findEventLocked(HANDLE h)
{
    return state().events.find(raw(h));
}

// Takes a signalled event; auto-reset events are reset by the taking.
bool takeEventLocked(EventRec& e)
{
    if (!e.signaled)
        return false;
    // A manual-reset event stays signalled and lets every waiter through until ResetEvent. An
    // auto-reset event lets one through, since test and reset happen under the same lock.
    if (!e.manual)
        e.signaled = false;
    return true;
}
} // namespace

// Whether the fake clock is on, read without the lock: other clocks ask on
// every reading.
std::atomic<bool> g_fakeClockOn{false};

// The caller holds the state lock, so that the mode and the fake time are read as a pair.
uint64_t nowLocked()
{
    State& s = state();
    return s.fakeClock ? s.fakeNow : realMs();
}

uint64_t nextMmDueLocked()
{
    uint64_t next = kNever;
    for (const auto& entry : state().mmTimers)
        next = std::min(next, entry.second.due);
    return next;
}

// Each timer is removed as it fires, which makes it one-shot. A timer due exactly now fires too.
void fireMmTimersLocked(uint64_t now)
{
    State& s = state();
    bool fired = false;
    for (auto it = s.mmTimers.begin(); it != s.mmTimers.end();)
    {
        if (it->second.due <= now)
        {
            // The event may have been closed since the timer was set; the timer is then dropped
            // without effect.
            if (EventRec* e = findEventLocked(it->second.event))
                e->signaled = true;
            // erase gives the next entry, so only the other branch steps the iterator.
            it = s.mmTimers.erase(it);
            fired = true;
        }
        else
            ++it;
    }
    if (fired)
        wakeAllLocked();
}

// Moves the fake clock forwards only: an earlier or equal time, or the real clock being on, makes
// this a no-op.
void advanceClockLocked(uint64_t to)
{
    State& s = state();
    if (!s.fakeClock || to <= s.fakeNow)
        return;
    // The time is set before the wake, so that woken threads measure against the new value. They
    // are woken even if no timer fired, because a deadline of theirs may have passed.
    s.fakeNow = to;
    fireMmTimersLocked(to);
    wakeAllLocked();
}

void updateTimersLocked(ThreadQueue& q, uint64_t now)
{
    for (Timer& t : q.timers)
    {
        if (t.due <= now)
        {
            t.ready = true;
            // Missed periods fold into one ready mark, and the next due time stays on the timer's
            // own grid. With due 100, interval 30 and now 175, periods is 75 / 30 + 1 = 3 and due
            // becomes 190. The interval must not be zero.
            uint64_t periods = (now - t.due) / t.interval + 1;
            t.due += periods * t.interval;
        }
    }
}

// Timers already marked ready are left out: another period would only set the same mark again.
uint64_t nextTimerDueLocked(const ThreadQueue& q)
{
    uint64_t next = kNever;
    for (const Timer& t : q.timers)
        if (!t.ready)
            next = std::min(next, t.due);
    return next;
}

// Returns true once ready() holds and false at the deadline. The lock is held on entry, on return
// and whenever ready() runs, but is let go around the hook, the pump and the blocking. The test
// may have effects, such as taking an event, so a true answer must not be thrown away.
bool waitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, uint64_t deadline, unsigned flags,
                const std::function<bool()>& ready)
{
    const bool callHook = (flags & kWaitHook) != 0;
    State& s = state();
    bool hookDone = false;
    bool pumped = false;
    // How long the pump lets this round block, in real milliseconds.
    uint64_t pumpLimit = kNever;
    for (;;)
    {
        uint64_t now = nowLocked();
        fireMmTimersLocked(now);
        updateTimersLocked(q, now);
        // Tested before the deadline, so a wait of zero still succeeds on an event already set,
        // and so does one that is met at the very moment it would time out.
        if (ready())
            return true;
        if (deadline != kNever && now >= deadline)
            return false;
        if (callHook && !hookDone && !t_inRunHook && s.runHook)
        {
            // A copy, because SetRunHook can swap the stored hook once the lock is released.
            RunHook hook = s.runHook;
            hookDone = true;
            t_inRunHook = true;
            // The hook may call functions that take this lock, and a std::mutex cannot be taken
            // twice by one thread.
            lock.unlock();
            hook();
            lock.lock();
            t_inRunHook = false;
            // The hook may have changed events or the clock, so everything is tested anew before
            // blocking.
            continue;
        }
        if (callHook && !pumped && !t_inPump && t_pump)
        {
            // A copy: the pump may replace itself.
            WaitPump pump = t_pump;
            pumped = true;
            t_inPump = true;
            lock.unlock();
            const int limit = pump();
            lock.lock();
            t_inPump = false;
            // A negative answer sets no limit; 16 lets this round block for at most 16 ms.
            pumpLimit = limit < 0 ? kNever : uint64_t(limit);
            continue;
        }
        // The earliest moment that could end the wait. With a deadline of 500 and a multimedia
        // timer due at 300 it is 300. Timers the flags don't ask for are ignored, so they never
        // move the fake clock on behalf of this wait.
        uint64_t next = std::min({deadline, (flags & kWaitMmTimers) ? nextMmDueLocked() : kNever,
                                  (flags & kWaitThreadTimers) ? nextTimerDueLocked(q) : kNever});
        if (s.fakeClock)
        {
            // Nothing blocks here: the next round finds the timer or deadline reached at the new
            // time.
            if (next != kNever)
                advanceClockLocked(std::max(next, now));
            else if (pumpLimit != kNever)
            {
                // The pump's limit runs in real time and leaves the fake clock where it is. When
                // desktopWaitLocked returns false, the queue's condition variable does the
                // waiting.
                if (!desktopWaitLocked(lock, q, pumpLimit))
                    q.wake.cv.wait_for(lock, std::chrono::milliseconds(pumpLimit));
            }
            else if (!desktopWaitLocked(lock, q, kNever))
                q.wake.cv.wait(lock);
        }
        else
        {
            // The comparison keeps the unsigned subtraction from wrapping when the moment has
            // already passed.
            uint64_t ms = next == kNever ? kNever : (next > now ? next - now : 0);
            ms = std::min(ms, pumpLimit);
            // kNever needs the untimed wait, as it does not fit the signed count of
            // std::chrono::milliseconds.
            if (ms == kNever)
            {
                if (!desktopWaitLocked(lock, q, kNever))
                    q.wake.cv.wait(lock);
            }
            else if (!desktopWaitLocked(lock, q, ms))
                q.wake.cv.wait_for(lock, std::chrono::milliseconds(ms));
        }
        // A wake, spurious or not, starts a new round in which hook and pump may run again.
        hookDone = false;
        pumped = false;
        pumpLimit = kNever;
    }
}
} // namespace platform_win::detail

using namespace platform_win::detail;

namespace platform_win
{
void UseFakeClock(uint64_t startMs)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.fakeClock = true;
    s.fakeNow = startMs;
    detail::g_fakeClockOn.store(true);
    // Threads blocked in real time must wake to go on under the fake clock. Their deadlines are
    // absolute and are not converted.
    wakeAllLocked();
}

void UseRealClock()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.fakeClock = false;
    detail::g_fakeClockOn.store(false);
    wakeAllLocked();
}

bool IsFakeClock()
{
    return detail::g_fakeClockOn.load();
}

void AdvanceClock(uint64_t ms)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    advanceClockLocked(s.fakeNow + ms);
}

uint64_t ClockMs()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return nowLocked();
}

int64_t ClockSource()
{
    return static_cast<int64_t>(ClockMs());
}

// Hands back the former hook, so that a caller can put it back later.
RunHook SetRunHook(RunHook hook)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::swap(s.runHook, hook);
    return hook;
}

// The pump belongs to the calling thread, so no lock is needed and other threads' waits are
// unaffected.
WaitPump SetWaitPump(WaitPump pump)
{
    std::swap(t_pump, pump);
    return pump;
}
} // namespace platform_win

DWORD timeGetTime()
{
    // Keeps the low 32 bits, so the value starts again at 0 after about 49.7 days; differences
    // should be taken as unsigned.
    return static_cast<DWORD>(platform_win::ClockMs());
}

DWORD GetTickCount()
{
    return timeGetTime();
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    // Counts are microseconds, which is why the fake time in milliseconds is multiplied by 1000
    // below: 5 ms reads as 5000.
    frequency->QuadPart = 1000000;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    using namespace platform_win::detail;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.fakeClock)
        count->QuadPart = static_cast<int64_t>(s.fakeNow * 1000);
    else
    {
        using namespace std::chrono;
        count->QuadPart = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
    return TRUE;
}

MMRESULT timeBeginPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name && *name)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    auto e = std::make_unique<EventRec>();
    e->manual = manualReset != FALSE;
    e->signaled = initialState != FALSE;
    uintptr_t h = s.events.add(std::move(e));
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return reinterpret_cast<HANDLE>(h);
}

namespace
{
// Sets or clears an event's signal; setting it wakes the waiters.
BOOL signalEvent(HANDLE event, bool signaled)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    EventRec* e = s.events.find(raw(event));
    if (!e)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->signaled = signaled;
    // Clearing a signal cannot satisfy a wait, so it wakes nobody.
    if (signaled)
        wakeAllLocked();
    return TRUE;
}
} // namespace

BOOL SetEvent(HANDLE event)
{
    return signalEvent(event, true);
}

BOOL ResetEvent(HANDLE event)
{
    return signalEvent(event, false);
}

BOOL CloseHandle(HANDLE handle)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.events.remove(raw(handle)))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Waiters on this handle must look it up again, find it gone and fail instead of blocking on.
    wakeAllLocked();
    return TRUE;
}

MMRESULT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR, UINT flags)
{
    // Only the one form the system uses: a one-shot timer that sets an event.
    if ((flags & TIME_PERIODIC) || (flags & 0x30u) != TIME_CALLBACK_EVENT_SET)
        return 0;
    // In this form the callback argument carries an event handle, not a function.
    HANDLE event = reinterpret_cast<HANDLE>(callback);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.events.find(raw(event)))
        return 0;
    UINT id = s.nextMmTimer++;
    // 0 is the failure answer, so the counter skips it when it wraps.
    if (s.nextMmTimer == 0)
        s.nextMmTimer = 1;
    s.mmTimers[id] = MmTimer{nowLocked() + delay, event};
    // Waits in progress worked out their next moment without this timer and must do so again.
    wakeAllLocked();
    return id;
}

MMRESULT timeKillEvent(UINT timerId)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A timer that has fired is already erased, so killing it late gives TIMERR_NOCANDO.
    return s.mmTimers.erase(timerId) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    // Shared ownership keeps the queue alive while the wait has the lock released.
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    if (!s.events.find(raw(handle)))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    bool gone = false;
    bool got = waitLocked(lock, *q, deadlineAfter(nowLocked(), milliseconds), kWaitMmTimers,
                          [&]
                          {
                              // Looked up at every test, since the event can be closed while the
                              // lock is released and a kept pointer would dangle. A lost handle
                              // answers true to end the wait, and gone turns that into a failure.
                              EventRec* e = s.events.find(raw(handle));
                              if (!e)
                                  return gone = true;
                              return takeEventLocked(*e);
                          });
    if (gone)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return got ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags)
{
    // One of the 64 wait slots belongs to the input queue, whose result is WAIT_OBJECT_0 + count.
    if (count > 63 || (count > 0 && !handles))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    State& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    for (DWORD i = 0; i < count; ++i)
    {
        if (!s.events.find(raw(handles[i])))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    const bool waitAll = (flags & MWMO_WAITALL) != 0;
    DWORD result = WAIT_TIMEOUT;
    bool gone = false;
    auto ready = [&]
    {
        std::vector<EventRec*> events;
        for (DWORD i = 0; i < count; ++i)
        {
            EventRec* e = s.events.find(raw(handles[i]));
            if (!e)
                return gone = true;
            events.push_back(e);
        }
        bool input = (queueStatusLocked(*q) & wakeMask) != 0;
        if (waitAll)
        {
            bool all = std::all_of(events.begin(), events.end(), [](EventRec* e) { return e->signaled; });
            // All events must be signalled, plus input if a wake mask is given; with no handles,
            // input alone decides. Nothing is taken before all of it holds, so a failed test
            // resets no event.
            if (!all || (count > 0 && !input && wakeMask) || (count == 0 && !input))
                return false;
            for (EventRec* e : events)
                takeEventLocked(*e);
            result = WAIT_OBJECT_0;
            return true;
        }
        // The lowest signalled index wins and only that event is taken; handles come before input.
        for (DWORD i = 0; i < count; ++i)
        {
            if (takeEventLocked(*events[i]))
            {
                result = WAIT_OBJECT_0 + i;
                return true;
            }
        }
        if (input)
        {
            result = WAIT_OBJECT_0 + count;
            return true;
        }
        return false;
    };
    // Multimedia timers only set events, so they matter only when there are handles to wait on.
    unsigned waitFlags =
        kWaitHook | ((wakeMask & QS_TIMER) ? kWaitThreadTimers : 0u) | (count ? kWaitMmTimers : 0u);
    bool got = waitLocked(lock, *q, deadlineAfter(nowLocked(), milliseconds), waitFlags, ready);
    if (gone)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return got ? result : WAIT_TIMEOUT;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

void Sleep(DWORD milliseconds)
{
    State& s = state();
    {
        // The inner block ends before the real sleep, so that other threads can take the lock
        // meanwhile.
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.fakeClock)
        {
            advanceClockLocked(s.fakeNow + milliseconds);
            return;
        }
    }
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
