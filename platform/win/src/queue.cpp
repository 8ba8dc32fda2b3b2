// Message queues: posting, sending across threads, retrieval, translation,
// dispatch and timers.
#include <algorithm>

#include "wininput.h"
#include "wintime.h"
#include "ctlview.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// Gives each thread a message queue and moves messages from senders to window procedures. Posting
// and sending add to the owner thread's queue and wake it; retrieve runs sent messages first, then
// lets findMessageLocked choose among posted, input, quit, paint and timer messages, and
// DispatchMessageA passes the result on. One state lock guards the queues, windows and timers.
// Functions ending in Locked expect it to be held, while window procedures, hooks and timer
// procedures run without it because they may call back in here.
constexpr uint64_t kNever = UINT64_MAX;
// As a window filter this value asks for messages that belong to no window.
const HWND kThreadOnly = reinterpret_cast<HWND>(-1);

bool isMouseMessage(UINT m)
{
    return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// Double clicks count as presses, so they too can activate a window.
bool isButtonDown(UINT m)
{
    switch (m)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDBLCLK:
        return true;
    default:
        return false;
    }
}

struct Filter
{
    HWND hwnd;
    UINT min;
    UINT max;

    bool matches(HWND target, UINT message) const
    {
        // A range of 0 to 0 means no limit on the message number.
        if (min != 0 || max != 0)
        {
            if (message < min || message > max)
                return false;
        }
        if (hwnd == nullptr)
            return true;
        if (hwnd == kThreadOnly)
            return target == nullptr;
        // A window filter also lets through messages for the descendants of that window.
        return target == hwnd || isDescendantLocked(hwnd, target);
    }
};

// Stamps the message with the current time and pointer position, both read from shared state, so
// the lock must be held.
MSG makeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(nowLocked());
    m.pt = state().pointer;
    return m;
}

enum class Taken
{
    None,
    Posted,
    Input,
    Quit,
    Paint,
    Timer
};

// Finds the next message for the filter in retrieval order; removes it when
// asked. Sent messages are handled by the caller before this.
Taken findMessageLocked(ThreadQueue& q, const Filter& f, bool remove, MSG* out, InputMessage* input)
{
    State& s = state();
    // Posted messages come before input. The character that TranslateMessage posts is therefore
    // met before the next key still waiting in the input list.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it)
    {
        if (f.matches(it->hwnd, it->message))
        {
            *out = *it;
            if (remove)
                q.posted.erase(it);
            return Taken::Posted;
        }
    }
    for (auto it = q.input.begin(); it != q.input.end(); ++it)
    {
        if (f.matches(it->msg.hwnd, it->msg.message))
        {
            *out = it->msg;
            *input = *it;
            if (remove)
                q.input.erase(it);
            return Taken::Input;
        }
    }
    // Quit is a flag, not a queued message, so posted and input messages that pass the filter come
    // out first. The filter is not applied to quit itself, and removal clears the flag so it is
    // reported once.
    if (q.quit)
    {
        *out = makeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
        if (remove)
            q.quit = false;
        return Taken::Quit;
    }
    // Paint messages are made up from the window's state and are not removed here: the same window
    // is reported again until it is no longer invalid. The walk visits all windows, and the test
    // of paint keeps the first match.
    HWND paint = nullptr;
    s.windows.forEach(
        [&](uintptr_t h, WindowRec& w)
        {
            if (!paint && w.thread.get() == &q && w.invalid && !w.destroying && visibleLocked(w) &&
                f.matches(toHwnd(h), WM_PAINT))
                paint = toHwnd(h);
        });
    if (paint)
    {
        *out = makeMsg(paint, WM_PAINT, 0, 0);
        return Taken::Paint;
    }
    // A timer has one ready flag, so at most one message is pending for it. Its procedure travels
    // in lParam, where DispatchMessageA looks for it.
    for (Timer& t : q.timers)
    {
        if (t.ready && f.matches(t.hwnd, WM_TIMER))
        {
            *out = makeMsg(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
            if (remove)
                t.ready = false;
            return Taken::Timer;
        }
    }
    return Taken::None;
}

// The lock is given up while each message runs, so what the caller learned about shared state
// beforehand may be out of date afterwards.
bool handleAllSentLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q)
{
    bool any = false;
    while (handleOneSentMessage(lock, q))
        any = true;
    return any;
}

// What Win32 does as it hands a mouse message over: the cursor is set for
// the window under the pointer, and a press on an inactive window activates
// its top-level window unless the window answers otherwise. Answers false
// when the press is to be eaten.
bool prepareMouseMessage(const MSG& m)
{
    HWND top = nullptr;
    bool nonClient = m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK;
    int hit;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(m.hwnd);
        if (!w || m.message == WM_MOUSEWHEEL)
            return true;
        // A non-client message carries its hit code in wParam. Client messages, and all messages
        // under capture, count as client area.
        hit = nonClient ? static_cast<int>(m.wParam) : HTCLIENT;
        if (s.capture)
            hit = HTCLIENT;
        top = topLevelOfLocked(m.hwnd);
        // Clearing top skips the activation step: the message is no press, or its top-level window
        // is already active.
        if (!isButtonDown(m.message) || s.active == top)
            top = nullptr;
    }
    bool keep = true;
    if (top)
    {
        // Sent after the block above has released the lock, since SendMessageA takes the same
        // non-recursive mutex.
        LRESULT answer =
            SendMessageA(m.hwnd, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(hit, m.message));
        if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT)
        {
            SetActiveWindow(top);
            SetFocus(top);
        }
        // Activating and eating are separate answers: MA_NOACTIVATE leaves the window inactive but
        // delivers the press, while MA_ACTIVATEANDEAT activates it and drops the press.
        keep = answer != MA_ACTIVATEANDEAT && answer != MA_NOACTIVATEANDEAT;
    }
    // The cursor message is skipped for an eaten press and while a window holds the capture.
    if (keep && GetCapture() == nullptr)
        SendMessageA(m.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m.hwnd), MAKELPARAM(hit, m.message));
    return keep;
}

// The retrieval of PeekMessageA and GetMessageA.
bool retrieve(MSG* msg, const Filter& f, bool remove, bool wait)
{
    State& s = state();
    for (;;)
    {
        MSG m{};
        InputMessage input;
        Taken taken;
        {
            std::unique_lock<std::mutex> lock(s.lock);
            // The shared pointer keeps the queue alive while the lock is released during waits and
            // handlers.
            std::shared_ptr<ThreadQueue> q = currentQueueLocked();
            for (;;)
            {
                desktopPollLocked(lock);
                // Runs even for a peek that finds nothing, so a thread that only polls still
                // answers messages sent by other threads.
                handleAllSentLocked(lock, *q);
                uint64_t now = nowLocked();
                fireMmTimersLocked(now);
                // Timers are brought up to date before the search, so one that has just come due
                // can be found in the same pass.
                updateTimersLocked(*q, now);
                taken = findMessageLocked(*q, f, remove, &m, &input);
                if (taken != Taken::None || !wait)
                    break;
                MSG probe{};
                InputMessage probeInput;
                // The wait ends on a retrievable message or on a sent one, which the next pass
                // must run. The probe searches without removing; the real removal happens once the
                // loop comes round.
                waitLocked(lock, *q, kNever, kWaitHook | kWaitThreadTimers,
                           [&] {
                               return !q->sent.empty() ||
                                      findMessageLocked(*q, f, false, &probe, &probeInput) != Taken::None;
                           });
            }
            // Done only for input that really leaves the queue, so a peek without removal does not
            // run this step.
            if (taken == Taken::Input && remove)
                takeInputLocked(*q, input);
        }
        if (taken == Taken::None)
            return false;
        // An eaten press has already been removed, so the search starts over and the caller gets
        // the next message. This step runs unlocked because it sends messages.
        if (taken == Taken::Input && remove && isMouseMessage(m.message) && !prepareMouseMessage(m))
            continue;
        *msg = m;
        return true;
    }
}

// Characters of the US layout for a key and the thread's key state; -1 for
// none.
int characterFor(int vk, const BYTE* keys)
{
    // The high bit of a key's state means it is held down, while the low bit of Caps Lock means it
    // is switched on.
    const bool shift = keys[VK_SHIFT] & 0x80;
    const bool ctrl = keys[VK_CONTROL] & 0x80;
    const bool alt = keys[VK_MENU] & 0x80;
    const bool caps = keys[VK_CAPITAL] & 0x01;
    if (ctrl && alt)
        return -1;
    if (ctrl)
    {
        // Ctrl with a letter gives its control code: for C, 67 - 65 + 1 = 3.
        if (vk >= 'A' && vk <= 'Z')
            return vk - 'A' + 1;
        switch (vk)
        {
        case VK_RETURN:
            return 10;
        case VK_BACK:
            return 127;
        case VK_ESCAPE:
        case VK_OEM_4:
            return 27;
        case VK_OEM_5:
            return 28;
        case VK_OEM_6:
            return 29;
        case VK_SPACE:
            return ' ';
        default:
            return -1;
        }
    }
    switch (vk)
    {
    case VK_BACK:
        return 8;
    case VK_TAB:
        return 9;
    case VK_RETURN:
        return 13;
    case VK_ESCAPE:
        return 27;
    case VK_SPACE:
        return ' ';
    default:
        break;
    }
    // Shift and Caps Lock cancel each other, so with both on the A key gives "a".
    if (vk >= 'A' && vk <= 'Z')
        return (shift != caps) ? vk : vk - 'A' + 'a';
    // The string is indexed by digit: Shift with 2 picks "@" at index 2.
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + (vk - VK_NUMPAD0);
    struct Pair
    {
        int vk;
        char plain;
        char shifted;
    };
    static const Pair pairs[] = {
        {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
        {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
        {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_MULTIPLY, '*', '*'},
        {VK_ADD, '+', '+'},       {VK_SUBTRACT, '-', '-'},   {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const Pair& p : pairs)
        if (p.vk == vk)
            return shift ? p.shifted : p.plain;
    return -1;
}
} // namespace

// The procedure is looked up under the lock and called without it, since it will usually call back
// into functions that lock. A window without a procedure gets the default handling, and an unknown
// one answers 0.
LRESULT callWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool handleOneSentMessage(std::unique_lock<std::mutex>& lock, ThreadQueue& q)
{
    if (q.sent.empty())
        return false;
    std::shared_ptr<SentMessage> m = q.sent.front();
    // Taken off the list before the lock is released, so a nested call on this thread cannot run
    // the same message again.
    q.sent.pop_front();
    // Raised while the handler runs; InSendMessage answers from this count.
    ++q.sendDepth;
    lock.unlock();
    runCallWndProcHooks(m->hwnd, m->msg, m->wParam, m->lParam, false);
    LRESULT result = callWindow(m->hwnd, m->msg, m->wParam, m->lParam);
    lock.lock();
    --q.sendDepth;
    // The result is stored before done is set, both under the lock, so a sender that sees done
    // also sees the result.
    m->result = result;
    m->done = true;
    // The sender sleeps on its own queue's signal. Messages from notifyWindow have no sender, so
    // nobody is woken for them.
    if (m->sender)
        m->sender->wake.notify_all();
    return true;
}

// Delivers without waiting on another thread: a window of the calling thread is called directly,
// and for other windows the message joins the owner's sent list with no sender. A missing window
// or an ended thread drops it silently.
void notifyWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        if (!w)
            return;
        if (w->thread != currentQueueLocked())
        {
            if (!w->thread->alive)
                return;
            auto m = std::make_shared<SentMessage>();
            *m = SentMessage{hwnd, msg, wParam, lParam, 0, false, false, nullptr};
            w->thread->sent.push_back(m);
            w->thread->wake.notify_all();
            return;
        }
    }
    runCallWndProcHooks(hwnd, msg, wParam, lParam, true);
    callWindow(hwnd, msg, wParam, lParam);
}

void postInputLocked(ThreadQueue& q, const InputMessage& m)
{
    q.input.push_back(m);
    q.wake.notify_all();
}

// Gathers the kinds of messages waiting, without taking them. Input that is not a mouse message is
// counted as a key.
DWORD queueStatusLocked(ThreadQueue& q)
{
    State& s = state();
    DWORD status = 0;
    if (!q.posted.empty() || q.quit)
        status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.sent.empty())
        status |= QS_SENDMESSAGE;
    for (const InputMessage& m : q.input)
    {
        UINT id = m.msg.message;
        if (id == WM_MOUSEMOVE || id == WM_NCMOUSEMOVE)
            status |= QS_MOUSEMOVE;
        else if (isMouseMessage(id))
            status |= QS_MOUSEBUTTON;
        else
            status |= QS_KEY;
    }
    for (const Timer& t : q.timers)
        if (t.ready)
            status |= QS_TIMER;
    s.windows.forEach(
        [&](uintptr_t, WindowRec& w)
        {
            // The same conditions as in findMessageLocked; the two must stay in step, or a wait
            // could end for a paint that retrieval does not deliver.
            if (w.thread.get() == &q && w.invalid && !w.destroying && visibleLocked(w))
                status |= QS_PAINT;
        });
    return status;
}
} // namespace platform_win::detail

using namespace platform_win::detail;

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Without a window the message goes to the calling thread's own queue.
    if (hwnd == nullptr)
    {
        std::shared_ptr<ThreadQueue> q = currentQueueLocked();
        q->posted.push_back(makeMsg(nullptr, msg, wParam, lParam));
        q->wake.notify_all();
        return TRUE;
    }
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !w->thread->alive)
        return FALSE;
    w->thread->posted.push_back(makeMsg(hwnd, msg, wParam, lParam));
    w->thread->wake.notify_all();
    return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Only a thread already listed in the shared state can be reached; an unknown or ended one is
    // an invalid parameter.
    auto it = s.threads.find(threadId);
    if (it == s.threads.end() || !it->second->alive)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    it->second->posted.push_back(makeMsg(nullptr, msg, wParam, lParam));
    it->second->wake.notify_all();
    return TRUE;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    std::shared_ptr<ThreadQueue> me = currentQueueLocked();
    std::shared_ptr<ThreadQueue> owner = w->thread;
    // On the window's own thread this is a plain call that passes by the queue and any messages
    // waiting there.
    if (owner == me)
    {
        lock.unlock();
        runCallWndProcHooks(hwnd, msg, wParam, lParam, true);
        return callWindow(hwnd, msg, wParam, lParam);
    }
    if (!owner->alive)
        return 0;
    auto m = std::make_shared<SentMessage>();
    *m = SentMessage{hwnd, msg, wParam, lParam, 0, false, true, me};
    owner->sent.push_back(m);
    owner->wake.notify_all();
    while (!m->done)
    {
        // While it waits, the thread runs messages sent to itself. Otherwise two threads sending
        // to each other would both wait forever.
        if (handleOneSentMessage(lock, *me))
            continue;
        waitLocked(lock, *me, kNever, 0, [&] { return m->done || !me->sent.empty(); });
    }
    return m->result;
}

BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // Checked here because notifyWindow gives no answer. The lock must be released before that
        // call, which takes it again.
        if (!findOrFailLocked(hwnd))
            return FALSE;
    }
    notifyWindow(hwnd, msg, wParam, lParam);
    return TRUE;
}

BOOL InSendMessage()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return currentQueueLocked()->sendDepth > 0;
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!msg)
        return FALSE;
    // A real window must exist, but the thread-only value is not a window and skips the lookup.
    if (hwnd && hwnd != kThreadOnly)
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!findOrFailLocked(hwnd))
            return FALSE;
    }
    return retrieve(msg, Filter{hwnd, filterMin, filterMax}, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        // The error answer is -1, not 0, so a caller that tests only for non-zero takes it for a
        // message.
        return -1;
    }
    if (hwnd && hwnd != kThreadOnly)
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!findOrFailLocked(hwnd))
            return -1;
    }
    // The answer can be ignored: with waiting on, retrieve returns only once it has a message.
    retrieve(msg, Filter{hwnd, filterMin, filterMax}, true, true);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessage()
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    // Messages already in the queue count too, so the call does not sleep when something is
    // pending.
    waitLocked(lock, *q, kNever, kWaitHook | kWaitThreadTimers, [&] { return queueStatusLocked(*q) != 0; });
    return TRUE;
}

DWORD GetQueueStatus(UINT flags)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    // Brings the ready flags up to date first, so that a timer which has come due since the last
    // retrieval shows in the status.
    updateTimersLocked(*q, nowLocked());
    DWORD status = queueStatusLocked(*q) & flags;
    // Both halves carry the same picture of what is waiting now.
    return (status << 16) | status;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    UINT id = msg->message;
    if (id != WM_KEYDOWN && id != WM_SYSKEYDOWN && id != WM_KEYUP && id != WM_SYSKEYUP)
        return FALSE;
    // Releasing a key makes no character, but the message still counts as translated.
    if (id == WM_KEYUP || id == WM_SYSKEYUP)
        return TRUE;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    int ch = characterFor(static_cast<int>(msg->wParam & 0xFF), q->keys);
    if (ch < 0)
        return TRUE;
    UINT charMsg = id == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    // Put at the front so the character is met before messages posted earlier. A key-down for A
    // without Shift or Caps Lock puts a WM_CHAR of 97 there.
    q->posted.push_front(makeMsg(msg->hwnd, charMsg, static_cast<WPARAM>(ch), msg->lParam));
    q->wake.notify_all();
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    // Only timers with a procedure are handled here; the others go to the window procedure as
    // ordinary messages.
    if (msg->message == WM_TIMER && msg->lParam)
    {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        {
            // The timer must still exist: a killed timer's procedure is not called.
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            std::shared_ptr<ThreadQueue> q = currentQueueLocked();
            bool exists = std::any_of(
                q->timers.begin(), q->timers.end(),
                [&](const Timer& t) { return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc; });
            if (!exists)
                return 0;
        }
        // Called after the lock is released, so the procedure may itself set or kill timers.
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(msg->hwnd);
        if (!w)
            return 0;
        // A window may be called only on the thread that owns it, so a message for another
        // thread's window is refused.
        if (w->thread != currentQueueLocked())
        {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
    }
    // Keys for a window inside a dialog go through the dialog's navigation
    // first, as a dialog manager takes them.
    if (msg->message == WM_KEYDOWN)
        if (HWND dialog = dialogOf(msg->hwnd))
            if (dialogNavigation(dialog, *msg))
                return 0;
    return callWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    // Sets the flag that findMessageLocked turns into WM_QUIT. A second call before it is
    // retrieved only replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    q->wake.notify_all();
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR)
{
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

int TranslateAcceleratorA(HWND, HACCEL, MSG*)
{
    // Zero tells the message loop that the message was not consumed, so it goes on to translate
    // and dispatch it.
    return 0;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    if (hwnd)
    {
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return 0;
        // A timer lives in the queue of the thread that sets it, so the window must belong to that
        // same thread.
        if (w->thread != q)
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    // Shorter times are raised to the minimum, so an elapse of 0 does not make a timer that is due
    // all the time.
    UINT interval = std::max<UINT>(elapse, USER_TIMER_MINIMUM);
    uint64_t due = nowLocked() + interval;
    if (!hwnd)
    {
        // Thread timers get a fresh id every time.
        id = q->nextTimerId++;
    }
    for (Timer& t : q->timers)
    {
        // Setting a window's timer again restarts it in place: new interval, due time and
        // procedure, with a pending tick dropped.
        if (t.hwnd == hwnd && t.id == id)
        {
            t.interval = interval;
            t.due = due;
            t.proc = proc;
            t.ready = false;
            q->wake.notify_all();
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q->timers.push_back(Timer{hwnd, id, interval, due, proc, false});
    q->wake.notify_all();
    // Zero would read as failure, so a window timer with id 0 is stored under 0 but answered as 1.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ThreadQueue> q = currentQueueLocked();
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end())
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pending tick goes with the entry, since timer messages are made from this list. One
    // already retrieved is stopped in DispatchMessageA if it has a procedure.
    q->timers.erase(it);
    return TRUE;
}
