// The scripted input method that tests drive, the keys it takes while it
// composes, what it presents as its file, and the input method's own window.
#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "imm.h"
#include "immstate.h"
#include "wininput.h"
#include "winstate.h"

using namespace platform_win::detail;

namespace
{
// The character set WM_INPUTLANGCHANGE carries for a layout's language.
WPARAM charsetOf(uintptr_t layout)
{
    // The low word of a layout is its language: the default 0xE0010804 gives 0x0804 and so 134.
    switch (layout & 0xFFFF)
    {
    case 0x0804:
        return 134; // GB2312
    case 0x0404:
        return 136; // Big5
    case 0x0411:
        return 128; // Shift-JIS
    case 0x0412:
        return 129; // Hangul
    default:
        return 0;
    }
}

// Runs a change of the input method's state for the focus window and sends
// the messages it makes; false when there is no focus window with a context.
template <class F> bool forFocus(F change)
{
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        to = targetLocked(m);
        if (!to)
            return false;
        change(m, out);
    }
    // The lock is released by now: a window procedure may call back into functions here that take
    // the same non-recursive lock.
    sendAll(to, out);
    return true;
}

int pageStartOf(const Ime& m)
{
    // Integer division drops the rest: selection 7 with pages of 5 starts at 5. A page size of
    // zero means one unpaged list that starts at 0.
    return m.pageSize > 0 ? m.selection / m.pageSize * m.pageSize : 0;
}

// The entry points of a scripted input method's file.
UINT getReadingString(HIMC himc, UINT size, LPWSTR buffer, int* caret, BOOL* vertical, UINT* maximum)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc))
        return 0;
    // The caret, direction and maximum are filled even when the caller is just asking for the
    // length.
    if (caret)
        *caret = m.readingCaret;
    if (vertical)
        *vertical = m.readingVertical ? TRUE : FALSE;
    if (maximum)
        *maximum = 16;
    UINT length = static_cast<UINT>(m.reading.size());
    if (!buffer || size == 0)
        return length;
    // A short buffer gets the first part of the reading. No terminator is written, so the caller
    // must use the returned count.
    UINT n = std::min(length, size);
    std::copy_n(m.reading.data(), n, buffer);
    return n;
}

// Shows no window: it records the request, which ImeShowReadingWindowCalls reads back.
BOOL showReadingWindow(HIMC himc, BOOL show)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc))
        return FALSE;
    m.showReadingCalls++;
    m.lastShowReading = show;
    return TRUE;
}

const char kImeClass[] = "IME";

// Keeps the status window's open or closed state as a flag, with no real window behind it; other
// messages take the default handling.
LRESULT imeWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IME_CONTROL && (wParam == IMC_OPENSTATUSWINDOW || wParam == IMC_CLOSESTATUSWINDOW))
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        m.statusWindow = wParam == IMC_OPENSTATUSWINDOW;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

namespace platform_win::detail
{
// Decides whether a key from keybd_event goes to the input method. True means the caller must drop
// it, so no window sees the key itself.
bool imeTakesKey(BYTE vk, bool down)
{
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        // A release is swallowed exactly when its press was, so windows see neither half of a
        // taken key. Erasing makes the next press decide afresh.
        if (!down)
            return m.takenKeys.erase(vk) > 0;
        int digit = vk >= '0' && vk <= '9'                 ? vk - '0'
                    : vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9 ? vk - VK_NUMPAD0
                                                           : -1;
        bool arrow = vk == VK_LEFT || vk == VK_RIGHT;
        // Digits count while candidates are shown and arrows while composing; in other states the
        // key goes on to the window.
        if ((digit < 0 || !m.candidatesOpen) && (!arrow || !m.composing))
            return false;
        if (desktopInUse())
            return false;
        to = targetLocked(m);
        if (!to)
            return false;
        // Recorded before the row is checked, so a digit past the page or the list is still
        // swallowed, along with its release.
        m.takenKeys.insert(vk);
        if (digit >= 0)
        {
            // Rows are numbered from 1; 0 is the tenth.
            int row = digit == 0 ? 9 : digit - 1;
            // With selection 7 and pages of 5, the page starts at 5 and '3' is row 2, so candidate
            // 7 is committed.
            int index = pageStartOf(m) + row;
            if ((m.pageSize > 0 && row >= m.pageSize) || index >= static_cast<int>(m.candidates.size()))
                return true;
            // commitLocked takes its text by value, so the chosen string outlives the closing of
            // the list it came from.
            commitLocked(m, m.candidates[index], out);
        }
        else
        {
            // One character left or right, never splitting a double-byte one.
            std::string_view text = m.composition;
            // Caret positions are GBK bytes. For one ASCII letter followed by a double-byte
            // character, left from 3 lands on 1 and right from 1 returns to 3.
            size_t caret = static_cast<size_t>(m.caret);
            if (vk == VK_LEFT && caret > 0)
                caret = codepage::CharStart(text, caret - 1);
            else if (vk == VK_RIGHT && caret < text.size())
                caret += codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[caret])) &&
                                 caret + 1 < text.size()
                             ? 2
                             : 1;
            m.caret = static_cast<int>(caret);
            // Sent even when the caret stood at an end and didn't move; the text itself is
            // unchanged.
            out.push_back({WM_IME_COMPOSITION, charCodeAt(m.composition, lastCharStart(m.composition)),
                           GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS});
        }
    }
    // Keys are input: what the input method makes of them arrives in turn.
    postAll(to, out);
    return true;
}
} // namespace platform_win::detail

UINT ImmGetIMEFileNameA(HKL layout, LPSTR buffer, UINT size)
{
    if (desktopInUse())
        return 0;
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(layout));
    if (it == m.files.end())
        return 0;
    const std::string& name = it->second.name;
    // The length query excludes the terminator, but a copy needs room for it: a name of 9
    // characters takes a size of at least 10.
    if (!buffer || size == 0)
        return static_cast<UINT>(name.size());
    if (size <= name.size())
        return 0;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<UINT>(name.size());
}

HWND ImmGetDefaultIMEWnd(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        // A window made earlier is reused while it exists; after its destruction a new one is
        // made.
        if (m.imeWindow && IsWindow(m.imeWindow))
            return m.imeWindow;
    }
    WNDCLASSA wc{};
    if (!GetClassInfoA(nullptr, kImeClass, &wc))
    {
        wc.lpfnWndProc = imeWindowProc;
        wc.lpszClassName = kImeClass;
        RegisterClassA(&wc);
    }
    // Hidden and disabled: it never takes the focus or the pointer.
    HWND made = CreateWindowExA(0, kImeClass, "Default IME", WS_POPUP | WS_DISABLED, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
    // The lock isn't held across the creation, which sends messages to window procedures; it is
    // taken again just to store the handle.
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    m.imeWindow = made;
    return made;
}

namespace platform_win
{
void* ImeEntryPoint(HKL layout, const char* name)
{
    if (!name || desktopInUse())
        return nullptr;
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(layout));
    // Functions are handed out when the layout's file was set with readingEntryPoints; the caller
    // must cast the pointer back to the function's own signature.
    if (it == m.files.end() || !it->second.readingEntryPoints)
        return nullptr;
    if (std::strcmp(name, "GetReadingString") == 0)
        return reinterpret_cast<void*>(&getReadingString);
    if (std::strcmp(name, "ShowReadingWindow") == 0)
        return reinterpret_cast<void*>(&showReadingWindow);
    return nullptr;
}

BOOL ImeFileVersion(HKL layout, DWORD* versionMs, DWORD* versionLs)
{
    if (desktopInUse())
        return FALSE;
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.files.find(reinterpret_cast<uintptr_t>(layout));
    if (it == m.files.end())
        return FALSE;
    if (versionMs)
        *versionMs = it->second.versionMs;
    if (versionLs)
        *versionLs = it->second.versionLs;
    return TRUE;
}

// Puts the scripted state back to its starting values without sending messages. Contexts, window
// associations and the input method's window are kept, so handles held by windows stay valid.
void ImeReset()
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    m.layout = kDefaultLayout;
    m.files.clear();
    m.open = true;
    m.conversion = IME_CMODE_NATIVE;
    m.sentence = IME_SMODE_NONE;
    m.composing = false;
    m.composition.clear();
    m.attributes.clear();
    m.caret = 0;
    m.result.clear();
    m.candidates.clear();
    m.selection = m.pageSize = 0;
    m.candidatesOpen = false;
    m.reading.clear();
    m.readingCaret = 0;
    m.readingVertical = false;
    m.takenKeys.clear();
    m.statusWindow = false;
    m.showReadingCalls = 0;
    m.lastShowReading = FALSE;
    m.textInputRect = RECT{};
}

bool ImeSetLayout(HKL layout)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(layout);
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        // Choosing the current layout again sends nothing and returns false.
        if (m.layout == value)
            return false;
        m.layout = value;
        to = GetFocus();
    }
    // The new layout stays set even though the result is false.
    if (!to)
        return false;
    SendMessageA(to, WM_INPUTLANGCHANGE, charsetOf(value), static_cast<LPARAM>(value));
    return true;
}

HKL ImeLayout()
{
    return GetKeyboardLayout(0);
}

void ImeSetFile(HKL layout, const ImeFile& file)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    // An empty name removes the layout's entry, after which ImmGetIMEFileNameA returns 0 for it.
    if (file.name.empty())
        m.files.erase(reinterpret_cast<uintptr_t>(layout));
    else
        m.files[reinterpret_cast<uintptr_t>(layout)] = file;
}

bool ImeSetOpen(bool open)
{
    return forFocus([&](Ime& m, std::vector<ImeMessage>& out) { setOpenLocked(m, open, out); });
}

bool ImeSetConversion(DWORD conversion, DWORD sentence)
{
    return forFocus([&](Ime& m, std::vector<ImeMessage>& out)
                    { setConversionLocked(m, conversion, sentence, out); });
}

bool ImeCompose(std::string_view gbk, std::string_view attributes, int caret)
{
    return forFocus([&](Ime& m, std::vector<ImeMessage>& out)
                    { composeLocked(m, gbk, attributes, caret, out); });
}

bool ImeCandidates(const std::vector<std::string>& gbk, int selection, int pageSize)
{
    return forFocus(
        [&](Ime& m, std::vector<ImeMessage>& out)
        {
            m.candidates = gbk;
            // The empty list is handled apart, as clamp needs an upper bound not below the lower
            // and size minus one would be -1. With 4 candidates, a selection of 9 becomes 3.
            m.selection = gbk.empty() ? 0 : std::clamp(selection, 0, static_cast<int>(gbk.size()) - 1);
            m.pageSize = std::max(pageSize, 0);
            // Reads candidatesOpen before it is set below: a list shown while none is open is
            // announced as opened, a later one as changed.
            out.push_back(
                {WM_IME_NOTIFY, WPARAM(m.candidatesOpen ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE), 1});
            m.candidatesOpen = true;
        });
}

bool ImeCloseCandidates()
{
    return forFocus([&](Ime& m, std::vector<ImeMessage>& out) { closeCandidatesLocked(m, out); });
}

bool ImeReading(std::string_view gbk, int caret, bool vertical, LPARAM lParam)
{
    return forFocus(
        [&](Ime& m, std::vector<ImeMessage>& out)
        {
            m.reading = codepage::GbkToUtf16(gbk);
            // Counted in UTF-16 units, not GBK bytes: two double-byte characters are 4 bytes but 2
            // units, so a caret of 3 is held to 2.
            m.readingCaret = std::clamp(caret, 0, static_cast<int>(m.reading.size()));
            m.readingVertical = vertical;
            out.push_back({WM_IME_NOTIFY, IMN_PRIVATE, lParam});
        });
}

bool ImeCommit(std::string_view gbk)
{
    return forFocus([&](Ime& m, std::vector<ImeMessage>& out) { commitLocked(m, std::string(gbk), out); });
}

bool ImeComposing()
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.composing;
}

bool ImeCandidatesOpen()
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.candidatesOpen;
}

bool ImeStatusWindowOpen()
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.statusWindow;
}

int ImeShowReadingWindowCalls(BOOL* lastShow)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    // FALSE is also the value before the first call, so the returned count is what tells whether a
    // call was made.
    if (lastShow)
        *lastShow = m.lastShowReading;
    return m.showReadingCalls;
}

RECT ImeTextInputRect()
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.textInputRect;
}
} // namespace platform_win
