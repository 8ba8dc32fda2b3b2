/*
 * Carries out the trace service by passing text to m_sink, spans to m_spans and blocks to
 * m_allocs, while the status text, the debug window and its page list are kept here under
 * m_uiLock. Narrow formatted calls meet in writeFormatted, levelled ones after a check against
 * m_threshold. Reports are first collected as strings from the recorders and then written line by
 * line. The debug window is made by the first call that needs it and used again while it exists.
 */
#include "xprobeimp.h"

#include <cstdio>

#include "codepage.h"
#include "qfxformat.h"
#include "winapi.h"
#include "windraw.h"
#include "xmswndui.h"

namespace
{
// Level 56 gives "<56> "; the text follows directly after the space.
std::string levelPrefix(unsigned level)
{
    std::string prefix = "<";
    prefix.append(std::to_string(level)).append("> ");
    return prefix;
}

// Answers stay valid until the same thread asks again, whatever other
// threads do meanwhile.
const char* threadCopy(std::string text)
{
    // getPrintText and getStatusText share this one string per thread, so a call to either
    // replaces the answer the other gave on that thread.
    thread_local std::string answer;
    answer = std::move(text);
    return answer.c_str();
}
} // namespace

xprobeimp::xprobeimp(spanrecorder::Clock clock) : m_spans(clock) {}

xprobeimp::~xprobeimp() = default;

int xprobeimp::writeFormatted(std::string_view prefix, const char* fmt, va_list args)
{
    // A null format writes nothing and counts as length 0, for the plain and the levelled calls
    // alike.
    if (!fmt)
        return 0;
    return m_sink.writeFormatted(prefix, fmt, args);
}

void xprobeimp::print(const char* text)
{
    if (text)
        m_sink.write("", text, true);
}

int xprobeimp::trace(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = writeFormatted("", fmt, args);
    va_end(args);
    return n;
}

int xprobeimp::vtrace(const char* fmt, va_list args)
{
    return writeFormatted("", fmt, args);
}

int xprobeimp::traceW(const char16_t* fmt, ...)
{
    if (!fmt)
        return 0;
    va_list args;
    va_start(args, fmt);
    // Formatting runs twice, first to measure and then to write. A va_list cannot be read again
    // once used, so the measuring pass gets its own copy.
    va_list counting;
    va_copy(counting, args);
    int n = _qfxVFormatW(nullptr, 0, fmt, counting);
    va_end(counting);
    if (n < 0)
    {
        va_end(args);
        m_sink.write("xprobe: malformed format: ", codepage::Utf16ToGbk(fmt));
        return n;
    }
    // One unit more than the measured length leaves room for the terminator: a length of 5 needs 6
    // units, and the resize below cuts the text back to 5.
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    _qfxVFormatW(text.data(), text.size(), fmt, args);
    va_end(args);
    text.resize(static_cast<size_t>(n));
    m_sink.write("", codepage::Utf16ToGbk(text));
    return n;
}

void xprobeimp::traceLevel(unsigned level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vtraceLevel(level, fmt, args);
    va_end(args);
}

void xprobeimp::vtraceLevel(unsigned level, const char* fmt, va_list args)
{
    // Checked before the prefix is built, so a suppressed line costs no string work. A level equal
    // to the threshold passes: with threshold 56, level 56 is written and 55 is not.
    if (level < m_threshold.load(std::memory_order_relaxed))
        return;
    writeFormatted(levelPrefix(level), fmt, args);
}

void xprobeimp::traceAt(unsigned level, const char* file, int line, const char* func, const char* fmt, ...)
{
    if (level < m_threshold.load(std::memory_order_relaxed))
        return;
    // Gives, for level 1, "<1> file.cpp(12) func: " ahead of the text; a null file or function
    // leaves its place empty.
    std::string prefix = levelPrefix(level) + (file ? file : "") + "(" + std::to_string(line) + ") " +
                         (func ? func : "") + ": ";
    va_list args;
    va_start(args, fmt);
    writeFormatted(prefix, fmt, args);
    va_end(args);
}

void xprobeimp::setTraceLevel(unsigned threshold)
{
    m_threshold.store(threshold, std::memory_order_relaxed);
}

unsigned xprobeimp::getTraceLevel()
{
    return m_threshold.load(std::memory_order_relaxed);
}

int xprobeimp::isLevelOn(unsigned level)
{
    return level >= m_threshold.load(std::memory_order_relaxed) ? 1 : 0;
}

void xprobeimp::setLog(int on, int level, int flags)
{
    // A negative level must be caught before the cast, which would turn it into a huge threshold
    // that suppresses nearly every line.
    if (level >= 0)
        setTraceLevel(static_cast<unsigned>(level));
    // The flags are replaced as a whole, not merged, and this happens also when the log is being
    // switched off.
    m_sink.setFlags(flags);
    if (on)
        m_sink.ensureLog();
    else
        m_sink.closeLog();
}

int xprobeimp::setLogFile(const char* path)
{
    return m_sink.openLog(path) ? 1 : 0;
}

void xprobeimp::flush()
{
    m_sink.flush();
}

void xprobeimp::markBegin(const char* file, int line, const char* text)
{
    m_spans.begin(file, line, text);
}

void xprobeimp::markEnd(const char*, int, const char* text)
{
    // The span is closed and summed whether or not span lines are wanted; the flag decides only
    // about the written line.
    std::optional<spanrecorder::Closed> closed = m_spans.end(text);
    if (!closed || !(m_sink.flags() & tracesink::SpanLines))
        return;
    m_sink.write("", "span [" + closed->text + "] -> [" + closed->endText + "] " +
                         std::to_string(closed->micros) + "us " + closed->file + "(" +
                         std::to_string(closed->line) + ")");
}

uint64_t xprobeimp::getMarkTime(const char* text)
{
    return m_spans.total(text);
}

void xprobeimp::reportMarks()
{
    // report() answers a finished copy, so the recorder's lock is not held while the lines are
    // written.
    for (const std::string& line : m_spans.report())
        m_sink.write("xprobe: ", line);
}

void xprobeimp::traceAlloc(const void* block, size_t size, const char* file, int line, const char* func)
{
    m_allocs.add(block, size, file, line, func);
}

void xprobeimp::traceFree(const void* block, const char* file, int line, const char* func)
{
    // Also true for a null block, so releasing null writes no line.
    if (m_allocs.remove(block))
        return;
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", block);
    m_sink.write("xprobe: ", std::string("release of a block never recorded ") + addr + " at " +
                                 (file ? file : "") + "(" + std::to_string(line) + ") " + (func ? func : ""));
}

int xprobeimp::reportAllocs()
{
    // The count and the lines below come from this one snapshot, so they agree even when other
    // threads allocate meanwhile.
    std::vector<std::string> lines = m_allocs.report();
    m_sink.write("xprobe: ", std::to_string(lines.size()) + " blocks recorded and not released");
    for (const std::string& line : lines)
        m_sink.write("xprobe: ", line);
    return static_cast<int>(lines.size());
}

const char* xprobeimp::getPrintText()
{
    return threadCopy(m_sink.printText());
}

void xprobeimp::clearPrintText()
{
    m_sink.clearPrintText();
}

void xprobeimp::setStatusText(const char* text)
{
    std::lock_guard<std::mutex> hold(m_uiLock);
    m_status = text ? text : "";
}

const char* xprobeimp::getStatusText()
{
    // Copied under the lock, because another thread may replace m_status as soon as the lock is
    // released.
    std::string copy;
    {
        std::lock_guard<std::mutex> hold(m_uiLock);
        copy = m_status;
    }
    return threadCopy(std::move(copy));
}

namespace
{
constexpr const char* kDebugClass = "xprobedebugwindow";
// The row of page tabs along the top of the debug window: a button a page,
// numbered from kFirstTab, each holding its page in its user data.
constexpr int kFirstTab = 0x7000;
constexpr int kTabHeight = 22;
constexpr int kTabWidth = 90;

// Shows the page of one tab and hides the others; the tab stays pressed.
void showPage(HWND window, HWND tab)
{
    // The loop ends at the first number without a control, so tabs must be numbered from kFirstTab
    // without gaps; a tab after a gap would not be reached.
    for (int id = kFirstTab; HWND t = GetDlgItem(window, id); ++id)
    {
        HWND page = reinterpret_cast<HWND>(GetWindowLongPtrA(t, GWLP_USERDATA));
        SendMessageA(t, BM_SETCHECK, t == tab ? BST_CHECKED : BST_UNCHECKED, 0);
        // The page may have been destroyed while its tab still holds the handle.
        if (page && IsWindow(page))
            ShowWindow(page, t == tab ? SW_SHOW : SW_HIDE);
    }
}

LRESULT debugWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Closing the debug window hides it: the pages stay for the next F2.
    if (message == WM_CLOSE)
    {
        ShowWindow(window, SW_HIDE);
        return 0;
    }
    // For a control's message the low word of wParam is its id, the high word the notification and
    // lParam its window. Menu and accelerator commands carry a zero lParam and go on to the
    // default handling.
    if (message == WM_COMMAND && LOWORD(wParam) >= kFirstTab && HIWORD(wParam) == BN_CLICKED && lParam)
    {
        showPage(window, reinterpret_cast<HWND>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void registerDebugClass()
{
    // A window class name can be registered only once per module, and debugWindowLocked comes here
    // each time it has to make a window.
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       WNDCLASSA wc{};
                       wc.lpfnWndProc = debugWindowProc;
                       wc.lpszClassName = kDebugClass;
                       // Windows takes a system colour number plus one as a class background in
                       // place of a real brush.
                       wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
                       RegisterClassA(&wc);
                   });
}
} // namespace

// The caller must hold m_uiLock, which keeps two threads from each making a window. "made" is true
// only when this call created the window, and the name is used only then; an existing window keeps
// its title.
void* xprobeimp::debugWindowLocked(const char* name, bool& made)
{
    made = false;
    HWND window = static_cast<HWND>(m_debugWindow);
    // The handle is tested again on each call, so a window destroyed in the meantime is replaced
    // by a new one.
    if (window && IsWindow(window))
        return window;
    registerDebugClass();
    window = CreateWindowExA(WS_EX_TOOLWINDOW, kDebugClass, name ? name : "",
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 760, 520, nullptr,
                             nullptr, nullptr, nullptr);
    m_debugWindow = window;
    // Nothing else draws it: the window layer draws it and its pages.
    if (window)
        platform_win::SetWindowDrawnByLayer(window, true);
    made = window != nullptr;
    return window;
}

void* xprobeimp::attachDebugWindow(const char* name, void*, int show)
{
    HWND window = nullptr;
    bool made = false;
    {
        // The lock covers only finding or making the window; showing it and writing the trace
        // lines happen after its release.
        std::lock_guard<std::mutex> hold(m_uiLock);
        window = static_cast<HWND>(debugWindowLocked(name, made));
    }
    if (!window)
    {
        m_sink.write("xprobe: ", std::string("the debug window could not be made (asked for [") +
                                     (name ? name : "") + "])");
        return nullptr;
    }
    if (made)
        m_sink.write("xprobe: ", std::string("debug window made for [") + (name ? name : "") + "]");
    ShowWindow(window, show ? SW_SHOW : SW_HIDE);
    return window;
}

void* xprobeimp::addDebugPage(void* instance, const char* name, int dialogId, void* dialogProc)
{
    std::string pageName = name ? name : "";
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_uiLock);
        bool made = false;
        parent = static_cast<HWND>(debugWindowLocked("xprobe", made));
    }
    HWND page = nullptr;
    if (parent)
        page = CreateDialogParamA(static_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(dialogId), parent,
                                  reinterpret_cast<DLGPROC>(dialogProc), 0);
    if (page)
    {
        // The page fills the debug window below the row of tabs, whatever
        // its size; its tab shows it. The first page is shown at once.
        int tabs = 0;
        // Counts the tabs already there, which gives the new one its number and place. With two
        // present, the third gets id 0x7002 and starts at 2 + 2 * 92 = 186.
        for (HWND c = GetDlgItem(parent, kFirstTab); c; c = GetDlgItem(parent, kFirstTab + tabs))
            ++tabs;
        HWND tab = CreateWindowExA(
            0, "BUTTON", pageName.c_str(), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | BS_PUSHLIKE,
            2 + tabs * (kTabWidth + 2), 1, kTabWidth, kTabHeight - 2, parent,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(kFirstTab + tabs)), nullptr, nullptr);
        // showPage finds the page through this value, so it must be set before showPage runs
        // below.
        if (tab)
            SetWindowLongPtrA(tab, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
        // With a tab height of 22 the page starts at 22 and is "100%-22" high, so it ends at the
        // window's lower edge.
        xmswndui::SetWndAutoRect(page, "0", std::to_string(kTabHeight).c_str(), "100%",
                                 ("100%-" + std::to_string(kTabHeight)).c_str());
        applyAutoSize(parent, false);
        if (tabs == 0 || !tab)
            showPage(parent, tab);
        else
            ShowWindow(page, SW_HIDE);
    }
    {
        std::lock_guard<std::mutex> hold(m_uiLock);
        // Recorded even when no page could be made; such an entry has a null page, which users of
        // debugPages() must expect.
        m_pages.push_back(DebugPage{instance, pageName, dialogId, dialogProc, page});
    }
    m_sink.write("xprobe: ", "debug page [" + pageName + "] dialog " + std::to_string(dialogId) +
                                 (page ? " added" : " not found"));
    return page;
}

std::vector<xprobeimp::DebugPage> xprobeimp::debugPages()
{
    // Answers a copy, so the caller can go through the list without the lock while pages are being
    // added.
    std::lock_guard<std::mutex> hold(m_uiLock);
    return m_pages;
}
