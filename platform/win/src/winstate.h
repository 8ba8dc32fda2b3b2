#pragma once
// The state of the window layer: one table of windows, classes, events and
// memory blocks for the process, one queue per thread, the clock and the
// input state. Everything here is guarded by the one layer lock. Window
// procedures, hooks and callbacks are never called with the lock held: every
// call that may reach them takes what it needs, unlocks, and calls.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winanicursor.h"
#include "winerror.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winnotify.h"
#include "winscreen.h"
#include "wintypes.h"
#include "winwindow.h"

namespace platform_win::detail
{
// Handles: a slot number and the slot's generation in one 32-bit value
// (generation << 16 | slot). A freed slot's generation moves on, so an old
// handle to it never matches again until the 15-bit count wraps. Each table
// numbers its slots in a range of its own, so a handle of one kind (a window)
// never names an object of another (an event).
template <class T> class HandleTable
{
public:
    static constexpr uint32_t kSlotsPerTable = 0x3FFF;

    // range 0..3: which quarter of the slot numbers this table uses.
    explicit HandleTable(uint32_t range) : m_first(1 + range * 0x4000) {}

    uintptr_t add(std::unique_ptr<T> item)
    {
        uint32_t index;
        if (!m_free.empty())
        {
            index = m_free.front();
            m_free.pop_front();
        }
        else
        {
            if (m_slots.size() >= kSlotsPerTable)
                return 0;
            index = static_cast<uint32_t>(m_slots.size());
            m_slots.push_back(Slot{});
        }
        Slot& s = m_slots[index];
        s.item = std::move(item);
        return handleOf(index);
    }

    T* find(uintptr_t handle) const
    {
        if ((handle >> 31) != 0)
            return nullptr;
        uint32_t slot = static_cast<uint32_t>(handle & 0xFFFF);
        if (slot < m_first || slot - m_first >= m_slots.size())
            return nullptr;
        const Slot& s = m_slots[slot - m_first];
        return s.generation == (handle >> 16) && s.item ? s.item.get() : nullptr;
    }

    std::unique_ptr<T> remove(uintptr_t handle)
    {
        if (!find(handle))
            return nullptr;
        uint32_t index = static_cast<uint32_t>(handle & 0xFFFF) - m_first;
        Slot& s = m_slots[index];
        std::unique_ptr<T> item = std::move(s.item);
        s.generation = s.generation >= 0x7FFF ? 1 : s.generation + 1;
        // Reuse the slot as late as possible, so stale handles stay stale.
        m_free.push_back(index);
        return item;
    }

    template <class F> void forEach(F f) const
    {
        for (uint32_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].item)
                f(handleOf(i), *m_slots[i].item);
    }

private:
    struct Slot
    {
        uint32_t generation = 1;
        std::unique_ptr<T> item;
    };

    uintptr_t handleOf(uint32_t index) const
    {
        return (uintptr_t(m_slots[index].generation) << 16) | (m_first + index);
    }

    uint32_t m_first;
    std::vector<Slot> m_slots;
    std::deque<uint32_t> m_free;
};

struct ThreadQueue;
class Region;

struct ClassRec
{
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menuName;
    int windows = 0;
};

struct WindowRec
{
    HWND self = nullptr;
    std::shared_ptr<ClassRec> cls;
    WNDPROC proc = nullptr;
    LONG style = 0;
    LONG exStyle = 0;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    HWND parent = nullptr;      // the window whose children list holds this one
    HWND owner = nullptr;       // top-level windows created with a parent
    std::vector<HWND> children; // z-order, top first
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    std::string text;
    RECT rect{};    // in the parent's client coordinates, or the screen's
    RECT insets{};  // frame widths around the client area
    RECT restore{}; // the normal placement while minimised or maximised
    std::shared_ptr<ThreadQueue> thread;
    bool restoreMaximized = false; // minimised from maximised
    bool destroying = false;
    bool invalid = false;
    bool erase = false;
    RECT update{};
    UINT check = 0; // buttons
    std::shared_ptr<const Region> region; // the window's shape; none: rectangular
    bool layerDrawn = false;              // the layer draws it on the desktop (windraw.h)
};

// A message sent to another thread's window, answered through done.
struct SentMessage
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool waited = true; // false: a notification nobody waits for
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer
{
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    uint64_t due;
    TIMERPROC proc;
    bool ready;
};

// An input message and the key-state change it makes once taken.
struct InputMessage
{
    MSG msg;
    int vk = 0; // key whose state changes, 0 for none
    bool down = false;
};

// Wakes a thread waiting for its queue. The thread that drives the desktop
// back-end waits inside SDL, so it is woken with an SDL event as well.
struct Waker
{
    std::condition_variable cv;
    bool desktop = false; // this queue's thread drives the desktop back-end
    void notify_all();
};

struct ThreadQueue
{
    DWORD id = 0;
    bool alive = true;
    Waker wake;
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 1;
    BYTE keys[256] = {};
    int sendDepth = 0; // handling a message sent from another thread
};

struct EventRec
{
    bool manual = false;
    bool signaled = false;
};

struct MmTimer
{
    uint64_t due;
    HANDLE event;
};

struct GlobalBlock
{
    std::vector<uint8_t> bytes;
};

struct CursorRec
{
    std::string name;
    // An animated cursor's frames, and when it last became current.
    std::shared_ptr<const AniCursor> ani;
    uint64_t shownSince = 0;
};

struct ClickRecord
{
    HWND hwnd = nullptr;
    UINT message = 0;
    uint64_t time = 0;
    POINT pt{};
    bool valid = false;
};

struct State
{
    std::mutex lock;

    HandleTable<WindowRec> windows{0};
    std::vector<std::shared_ptr<ClassRec>> classes;
    std::vector<HWND> topLevel; // z-order, top first
    int defaultPlacements = 0;
    std::map<DWORD, std::shared_ptr<ThreadQueue>> threads;
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND foreground = nullptr;
    HWND capture = nullptr;

    // Clock.
    bool fakeClock = false;
    uint64_t fakeNow = 0;
    RunHook runHook;

    // Waitable objects.
    HandleTable<EventRec> events{1};
    std::map<UINT, MmTimer> mmTimers;
    UINT nextMmTimer = 1;

    // Screen and input.
    HeadlessScreen screen;
    // The sticky-keys record: available, hotkey on, confirmed, with sound
    // and indicator, as a fresh desktop has it.
    DWORD stickyKeys = SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY | SKF_HOTKEYSOUND | SKF_INDICATOR;
    unsigned stickyKeysWrites = 0;
    POINT pointer{512, 384};
    std::optional<RECT> clip;
    BYTE asyncKeys[256] = {};
    BYTE physicalKeys[256] = {}; // as injected, before any thread takes it
    ClickRecord lastClick;

    // Cursors.
    HandleTable<CursorRec> cursors{2};
    std::map<int, HCURSOR> standardCursors;
    std::map<std::pair<uintptr_t, int>, HCURSOR> moduleCursors;
    // Icon resources of modules, kept apart from their cursors of the same number.
    std::map<std::pair<uintptr_t, int>, HICON> moduleIcons;
    // Cursor resource bytes modules registered, read on their first load.
    std::map<std::pair<uintptr_t, int>, std::vector<uint8_t>> moduleCursorData;
    HCURSOR currentCursor = nullptr;
    int cursorShowCount = 0;

    // Clipboard.
    HandleTable<GlobalBlock> blocks{3};
    DWORD clipboardOpenBy = 0;
    HWND clipboardOwner = nullptr;
    std::map<UINT, HGLOBAL> clipboard;
};

State& state();

inline uintptr_t raw(const void* handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}
inline HWND toHwnd(uintptr_t value)
{
    return reinterpret_cast<HWND>(value);
}

// Thread queues: the calling thread's (made on first use) and the thread
// end, which frees its windows and answers whatever was sent to it.
std::shared_ptr<ThreadQueue> currentQueueLocked();
DWORD currentThreadId();

// Window lookup under the lock: null for null, stale or freed handles.
WindowRec* findLocked(HWND hwnd);
// Sets ERROR_INVALID_WINDOW_HANDLE when the window is not found.
WindowRec* findOrFailLocked(HWND hwnd);
bool isDescendantLocked(HWND ancestor, HWND hwnd);
HWND topLevelOfLocked(HWND hwnd);
// The screen position of a window's client area origin.
POINT clientOriginLocked(const WindowRec& w);
RECT screenRectLocked(const WindowRec& w);
bool visibleLocked(const WindowRec& w);
RECT workAreaLocked();
int hitTestLocked(const WindowRec& w, POINT screenPt);
// Frees a window and its descendants and owned windows, without messages.
void freeWindowTreeLocked(HWND hwnd);

// The tree (window.cpp).
std::vector<HWND>& siblingsLocked(WindowRec& w);
void unlinkLocked(WindowRec& w);
void insertInZOrderLocked(WindowRec& w, HWND after);
void preOrderLocked(HWND h, std::vector<HWND>& out);
void postOrderLocked(HWND h, std::vector<HWND>& out);

// Classes (wndclass.cpp, controls.cpp).
std::shared_ptr<ClassRec> findClassLocked(LPCSTR name);
void registerSystemClassesLocked();
LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The edit's selection and the list box's entries (dialog.cpp).
LRESULT editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT listBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The list view and the combo box (listview.cpp, combobox.cpp); the font
// every control keeps (ctlfont.cpp).
LRESULT listViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT comboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT controlFontMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void forgetControlFont(HWND hwnd);
// The messages every control with a record of its own answers alike: the
// font messages, and the end of its window (WM_NCDESTROY), where its font
// and its record in `records` (kept under `lock`) go before the default
// procedure runs. True with the answer when the message was one of them.
template <class Records>
bool commonControlMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, std::mutex& lock, Records& records,
                          LRESULT& answer)
{
    if (msg == WM_SETFONT || msg == WM_GETFONT)
    {
        answer = controlFontMessage(hwnd, msg, wParam, lParam);
        return true;
    }
    if (msg != WM_NCDESTROY)
        return false;
    forgetControlFont(hwnd);
    {
        std::lock_guard<std::mutex> guard(lock);
        records.erase(hwnd);
    }
    answer = DefWindowProcA(hwnd, msg, wParam, lParam);
    return true;
}
// Runs the calling thread's call-window-procedure hooks for a sent message
// (hooks.cpp).
void runCallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sentByThisThread);

// Geometry (wndgeometry.cpp).
SIZE clientSizeLocked(const WindowRec& w);
LPARAM moveParamLocked(const WindowRec& w);
// Tells the window of a move and a size change, as they happened.
void sendSizeAndMove(HWND hwnd, bool moved, bool sized, WPARAM sizeCode);

// Painting (wndshow.cpp).
void invalidateLocked(WindowRec& w, const RECT* rect, bool erase);

// Activation (wndfocus.cpp).
HWND nextActivatableLocked(HWND leaving);
HWND activate(HWND top, int how);

// Clock under the lock.
uint64_t nowLocked();
// Fires the due one-shot timers and wakes every waiting thread.
void fireMmTimersLocked(uint64_t now);
void wakeAllLocked();
// The earliest due time of the one-shot timers, UINT64_MAX when none.
uint64_t nextMmDueLocked();
void advanceClockLocked(uint64_t to);

// What a wait cares about besides its deadline: the run hook (waits for
// messages), the thread's timers (waits that take WM_TIMER) and the one-shot
// timers (waits on events, which those timers set).
enum WaitFlags : unsigned
{
    kWaitHook = 1,
    kWaitThreadTimers = 2,
    kWaitMmTimers = 4,
};

// Waits until ready() holds, the deadline passes (UINT64_MAX: none) or the
// thread is woken. Under the fake clock a wait with a deadline or a timer it
// cares about moves the clock there instead of blocking. Returns ready().
bool waitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, uint64_t deadline, unsigned flags,
                const std::function<bool()>& ready);

// Timers of a thread: marks due ones ready; the earliest due time.
void updateTimersLocked(ThreadQueue& q, uint64_t now);
uint64_t nextTimerDueLocked(const ThreadQueue& q);

// Messages.
// Calls a window's procedure on this thread (validated; 0 for a stale one).
LRESULT callWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Handles one message sent to this thread from another; false when none.
bool handleOneSentMessage(std::unique_lock<std::mutex>& lock, ThreadQueue& q);
// A message the layer itself sends: same thread at once, another thread
// queued without waiting.
void notifyWindow(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void postInputLocked(ThreadQueue& q, const InputMessage& m);
DWORD queueStatusLocked(ThreadQueue& q);

// Input.
void takeInputLocked(ThreadQueue& q, const InputMessage& m);
// What a desktop's input becomes: a key (the left or right key for
// modifiers; the message names the generic one), a mouse action at the
// pointer, characters for the focus window.
void injectKeyLocked(int vk, bool down, bool extended);
enum class MouseAction
{
    Move,
    Down,
    Up,
    Wheel
};
void routeMouseLocked(MouseAction action, MouseButton button, int wheel);
void injectCharsLocked(std::string_view bytes);

// The desktop back-end (desktop*.cpp). Each is a no-op while the headless
// back-end is in use.
bool desktopActiveLocked();
// A top-level window was created on this thread: the first one makes this
// thread the one that drives SDL.
void desktopWindowCreated();
// Windows changed: applied at once on the driving thread, else that thread
// is woken to apply them.
void desktopChangedLocked();
void desktopChanged();
void desktopFreedLocked(HWND hwnd);
// A thread ends: when it drove SDL, the desktop ends with it and the windows
// left stay in the headless model.
void desktopThreadEndedLocked(const ThreadQueue& q);
// On the driving thread: takes SDL's events without blocking.
void desktopPollLocked(std::unique_lock<std::mutex>& lock);
// On the driving thread: waits in SDL for an event or a wake, at most ms
// (UINT64_MAX: no limit); false on other threads, which wait as usual.
bool desktopWaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, uint64_t ms);
void desktopWake();
// Clipboard text to the desktop and back (GBK).
void desktopClipboardSetLocked(std::string_view gbk);
std::optional<std::string> desktopClipboardGetLocked();
// The desktop's pointer and clip; false when the headless state answers.
bool desktopCursorPosLocked(POINT* pt);
bool desktopSetCursorPosLocked(POINT pt, bool* done);
// Shows a message box on the desktop (not under the lock); false on the
// headless back-end or when the desktop cannot show it.
bool desktopMessageBox(const MessageBoxCall& call, const std::vector<std::pair<int, const char*>>& buttons,
                       int* answer);

// Frame metrics (fixed).
inline constexpr int kCaption = 23;
inline constexpr int kBorder = 1;
inline constexpr int kDialogFrame = 3;
inline constexpr int kSizingFrame = 4;
inline constexpr int kEdge = 2;
inline constexpr int kCaptionButton = 23;
inline constexpr int kMenu = 19;
RECT framesFor(LONG style, LONG exStyle, bool menu);
} // namespace platform_win::detail
