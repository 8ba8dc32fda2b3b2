// The input-method engine: start and stop, the layout and its language, the
// messages of the screen's window, the composition, candidates and results.
#include "imeengine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

// The one state that all the static methods share, so there is a single engine for a single
// window. Window messages change it through processMessage; compText, the caret and typedChars
// describe the composition, while entries, count and selection serve the candidate list and the
// reading in turn.
ImeEngine::State ImeEngine::s;

namespace
{
// The full ids are compared with language(), the kPrimary ones with primaryLanguage(). 0x0404 and
// 0x0804 share the primary language 0x04 and differ in the part above bit 10: 1 and 2.
constexpr int kLangTraditional = 0x0404;
constexpr int kLangSimplified = 0x0804;
constexpr int kPrimaryChinese = 0x04;
constexpr int kPrimaryJapanese = 0x11;
constexpr int kPrimaryKorean = 0x12;
// The one layout whose candidates are numbered from 0; see refreshImeApi.
constexpr uint32_t kZeroBasedLayout = 0xE0060404u;

HKL toHkl(uint32_t layout)
{
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(layout));
}

// The window's context, released at once: the engine only uses it while it
// handles a message of that window.
HIMC contextOf(HWND window)
{
    HIMC context = window ? ImmGetContext(window) : nullptr;
    if (context)
        ImmReleaseContext(window, context);
    return context;
}
} // namespace

// Has to run before initialize, which disables the engine when either function is null. Candidate
// lists are allocated with alloc and given back with release, so the two must match.
void ImeEngine::setAllocator(AllocProc alloc, FreeProc release)
{
    s.alloc = alloc;
    s.release = release;
}

// Puts back the default of every field, the functions given to setAllocator included. It does not
// give the window its context back; uninitialize does that and needs the state still in place.
void ImeEngine::resetState()
{
    s = State{};
}

// Takes over the window's input context and ends with it detached, so nothing is composed until
// enable(true). A window without a context is treated like disable: the engine counts as
// initialized but stays off.
void ImeEngine::initialize(HWND window, bool disable)
{
    if (s.initialized)
        return;
    s.window = window;
    // An NT system: the wide calls serve, converted to the layout's code
    // page.
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    s.wideCalls = version.dwPlatformId == VER_PLATFORM_WIN32_NT || version.dwMajorVersion > 4 ||
                  (version.dwMajorVersion == 4 && version.dwMinorVersion > 0);
    // The input-method service is the platform layer's, present on every
    // back-end; it keeps no private context data to lock.
    s.serviceLoaded = true;
    ImmDisableTextFrameService(static_cast<DWORD>(-1));
    s.readComposition = &ImeEngine::readCompositionWide;
    s.readCandidateList = &ImeEngine::readCandidateListWide;
    s.sendResult = &ImeEngine::sendResultChars;
    // Set before the setup is finished because enable, setMode and cancelComposition return at
    // once while it is false.
    s.initialized = true;

    setWindow(window);
    // Must be read before the first enable(false): that call detaches the context, and afterwards
    // the window has none to hand out.
    s.savedContext = contextOf(window);
    if (!s.savedContext)
        disable = true;
    if (disable || !s.alloc || !s.release)
    {
        s.disabled = true;
        enable(false);
        // Stays true when the engine is off by request or for want of a context, and false when
        // only the allocator is missing.
        s.initialized = disable;
        return;
    }
    // On a system code page with one byte per character the setup still runs to its end, but
    // processMessage ignores its messages and enable(true) acts as enable(false).
    CPINFO info{};
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize == 1)
        s.disabled = true;
    // The order counts: refreshImeApi and setMode depend on the layout read here, and setMode and
    // updateState need the window's context, which the closing enable(false) takes away.
    updateKeyboardLayout();
    refreshImeApi();
    setMode(2);
    updateState();
    enable(false);
}

void ImeEngine::setWindow(HWND window)
{
    // The legacy input context serves the window: no text-services document
    // is associated with it.
    s.window = window;
}

// The saved context goes back to the window before the fields are cleared, and only if the window
// still exists. A second call does nothing.
void ImeEngine::uninitialize()
{
    if (!s.initialized)
        return;
    if (s.window && IsWindow(s.window))
        ImmAssociateContext(s.window, s.savedContext);
    s.window = nullptr;
    s.savedContext = nullptr;
    s.serviceLoaded = false;
    s.getReadingString = nullptr;
    s.showReadingWindow = nullptr;
    s.initialized = false;
}

// Switches by attaching the saved context or none. While none is attached contextOf gives null, so
// reading, cancelling and state queries stop early by themselves. updateState runs only after
// attaching, since it asks the context for its mode.
void ImeEngine::enable(bool on)
{
    if (!s.initialized || !s.window)
        return;
    if (s.disabled)
        on = false;
    ImmAssociateContext(s.window, on ? s.savedContext : nullptr);
    s.enabled = on;
    if (on)
        updateState();
}

// Reads hexadecimal after 0x or 0X, otherwise decimal, and stops at the first character that is no
// digit: "936" gives 9, 93, 936, and "0x1F" gives 1 * 16 + 15 = 31. Null, an empty text or one
// that starts with another character gives 0; signs and leading spaces are not accepted.
int ImeEngine::parseNumber(const char* text)
{
    if (!text)
        return 0;
    int value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        for (const char* p = text + 2;; ++p)
        {
            const char c = *p;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = value * 16 + digit;
        }
        return value;
    }
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + (*p - '0');
    return value;
}

// Derives from the current layout what depends on its language: the indicator, the candidate
// direction, the code page and the lead-byte table. The other methods use these cached values, so
// this has to run after a layout change and before text is converted.
void ImeEngine::updateKeyboardLayout()
{
    s.layout = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)));
    // A code page of 0 means that it has not been found yet, so the values are worked out even if
    // the layout is the same.
    if (s.layout == s.lastLayout && s.codePage != 0)
        return;
    s.lastLayout = s.layout;
    const int primary = primaryLanguage();
    // The sublanguage: 0x0404 >> 10 is 1 and 0x0804 >> 10 is 2. Other Chinese variants take the
    // third branch.
    const int sub = language() >> 10;
    auto indicator = [](unsigned char a, unsigned char b)
    {
        s.indicator[0] = static_cast<char>(a);
        s.indicator[1] = static_cast<char>(b);
        s.indicator[2] = 0;
    };
    if (primary == kPrimaryChinese && sub == 1)
    {
        indicator(0xA4, 0xA4);
        s.verticalCandidate = true;
    }
    else if (primary == kPrimaryChinese && sub == 2)
    {
        indicator(0xD6, 0xD0);
        s.verticalCandidate = false;
    }
    else if (primary == kPrimaryChinese)
    {
        indicator('A', 0);
        s.verticalCandidate = true;
    }
    else if (primary == kPrimaryJapanese)
    {
        indicator(0x82, 0xA0);
        s.verticalCandidate = true;
    }
    else if (primary == kPrimaryKorean)
    {
        indicator(0xB0, 0xA1);
        s.verticalCandidate = false;
    }
    else
        indicator('A', 0);
    char page[8] = {};
    // The locale reports its code page as decimal text, hence parseNumber.
    GetLocaleInfoA(static_cast<LCID>(language()), LOCALE_IDEFAULTANSICODEPAGE, page, sizeof page);
    page[sizeof page - 1] = 0;
    s.codePage = parseNumber(page);
    // Rebuilt together with codePage, because which bytes start a double-byte character differs
    // between code pages.
    for (int b = 0; b < 256; ++b)
        s.leadBytes[b] = IsDBCSLeadByteEx(static_cast<UINT>(s.codePage), static_cast<BYTE>(b)) != FALSE;
}

// Sets s.state. With a Chinese input method it is 1 in native mode and 2 otherwise; with another
// input method it is 1 when open and 0 when closed. Without an input method or a context it is 0.
void ImeEngine::updateState()
{
    updateKeyboardLayout();
    // Input-method layouts carry 0xE in their top four bits: 0xE0010804 passes, the plain layout
    // 0x08040804 does not.
    const bool ime = ImmIsIME(toHkl(s.layout)) && (s.layout & 0xF0000000u) == 0xE0000000u;
    s.chineseIme = primaryLanguage() == kPrimaryChinese && ime;
    HIMC context = contextOf(s.window);
    if (!context)
    {
        s.state = 0;
        return;
    }
    if (s.chineseIme)
    {
        DWORD conversion = 0, sentence = 0;
        ImmGetConversionStatus(context, &conversion, &sentence);
        s.state = (conversion & IME_CMODE_NATIVE) ? 1 : 2;
    }
    else
        s.state = ime && ImmGetOpenStatus(context) ? 1 : 0;
}

// The entry points belong to the input method of one layout, so the old ones are dropped before
// anything can return early. A layout without an input-method file leaves both null, and callers
// have to test them.
void ImeEngine::refreshImeApi()
{
    s.numberingBase = s.layout == kZeroBasedLayout ? 0 : 1;
    s.getReadingString = nullptr;
    s.showReadingWindow = nullptr;
    const HKL hkl = toHkl(s.layout);
    char file[260] = {};
    if (ImmGetIMEFileNameA(hkl, file, sizeof file) == 0)
        return;
    s.getReadingString =
        reinterpret_cast<GetReadingStringProc>(platform_win::ImeEntryPoint(hkl, "GetReadingString"));
    s.showReadingWindow =
        reinterpret_cast<ShowReadingWindowProc>(platform_win::ImeEntryPoint(hkl, "ShowReadingWindow"));
    if (s.showReadingWindow)
        s.showReadingWindow(contextOf(s.window), FALSE);
}

// The requested mode is remembered apart from the one in force: applyMode may turn 2 into 3 for
// Korean, and onInputLanguageChange goes back to the request when the language changes again.
void ImeEngine::setMode(int mode)
{
    if (!s.initialized)
        return;
    s.requestedMode = mode;
    applyMode(mode);
}

// In mode 3 the composition is typed into the window as ordinary characters and erased again on
// each change; in mode 2 only the result is typed. Values other than 2 and 3 are ignored. The
// running composition is cancelled, as it was handled under the old mode.
void ImeEngine::applyMode(int mode)
{
    if (mode != 2 && mode != 3)
        return;
    if (mode == 2 && primaryLanguage() == kPrimaryKorean)
        mode = 3;
    s.mode = mode;
    cancelComposition(false);
}

// typedChars is left alone on purpose: it counts characters that already stand in the window, and
// syncInPlaceComposition still needs it to erase them.
void ImeEngine::resetComposition()
{
    std::memset(s.compText, 0, sizeof s.compText);
    std::memset(s.compAttr, 0, sizeof s.compAttr);
    s.caretByte = 0;
    s.caretChar = 0;
}

// Counts whole characters up to a byte offset in compText. With two double-byte characters, offset
// 2 gives 1; offset 3 lies inside the second, so the walk overshoots to 4 and the result is -2. An
// offset past the end gives the number of all characters.
int ImeEngine::charIndexOfByte(int byteOffset)
{
    int index = 0;
    int i = 0;
    const int length = static_cast<int>(strnlen(s.compText, kTextSize));
    while (i < byteOffset && i < length)
    {
        i += (isLeadByte(static_cast<unsigned char>(s.compText[i])) && i + 1 < length) ? 2 : 1;
        ++index;
    }
    return i > byteOffset ? -index : index;
}

namespace
{
// Steps as charIndexOfByte does: one single-byte and one double-byte character, three bytes, count
// as 2. A lead byte at the very end counts as one character.
int charCount(const char* text, int length)
{
    int n = 0;
    for (int i = 0; i < length; ++n)
        i += (ImeEngine::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length) ? 2 : 1;
    return n;
}
} // namespace

// The message is sent, not posted, so the window procedure has finished before s.sending falls
// again; the flag is therefore up exactly while the window handles the engine's own keys.
void ImeEngine::sendKeyMessage(UINT msg, WPARAM wParam)
{
    s.sending = true;
    SendMessageA(s.window, msg, wParam, 1);
    s.sending = false;
}

// One key-up closes the whole run of key-downs. Zero or a negative n sends nothing, so callers can
// pass a plain difference.
void ImeEngine::sendKeys(WPARAM vk, int n)
{
    if (n <= 0)
        return;
    for (int i = 0; i < n; ++i)
        sendKeyMessage(WM_KEYDOWN, vk);
    sendKeyMessage(WM_KEYUP, vk);
}

// Removes the composition typed earlier in mode 3 and notes how many characters the caller is
// about to type. It must run while compText and caretChar still hold the old composition. With
// three characters typed and the caret after the first, it sends two rights, then three
// backspaces.
void ImeEngine::syncInPlaceComposition(int characters, bool end)
{
    if (s.mode != 3)
        return;
    (void)end;
    const int total = charCount(s.compText, static_cast<int>(strnlen(s.compText, kTextSize)));
    sendKeys(VK_RIGHT, total - s.caretChar);
    // Every character typed for the composition before goes again.
    for (int i = 0; i < s.typedChars; ++i)
    {
        s.sending = true;
        SendMessageA(s.window, WM_KEYDOWN, VK_BACK, 1);
        // Sent messages bypass the message loop, where TranslateMessage would turn the key-down
        // into a character, so the backspace character is sent as well.
        SendMessageA(s.window, WM_CHAR, 8, 1);
        s.sending = false;
    }
    if (s.typedChars > 0)
        sendKeyMessage(WM_KEYUP, VK_BACK);
    s.typedChars = characters;
}

// Types compText byte by byte, so a double-byte character arrives as two WM_CHAR messages, lead
// byte first. The cast to unsigned char keeps a byte such as 0xD6 from being sign-extended in
// wParam.
void ImeEngine::sendResultChars()
{
    const size_t length = strnlen(s.compText, kTextSize);
    s.sending = true;
    for (size_t i = 0; i < length; ++i)
        SendMessageA(s.window, WM_CHAR, static_cast<unsigned char>(s.compText[i]), 1);
    s.sending = false;
}

// One message can carry both a result and a new composition. The result goes first: it replaces
// the old composition in the window, and the new one starts behind it.
void ImeEngine::compositionUpdate(LPARAM flags)
{
    HIMC context = contextOf(s.window);
    if (!context)
        return;
    char buffer[kTextSize];
    if (flags & GCS_RESULTSTR)
    {
        LONG n = s.readComposition(context, GCS_RESULTSTR, buffer, kTextSize - 1);
        // A read can return a negative error code, which counts as empty here; the upper bound
        // leaves room for the terminator.
        n = std::clamp<LONG>(n, 0, kTextSize - 1);
        buffer[n] = 0;
        syncInPlaceComposition(charCount(buffer, n), false);
        // The result now belongs to the window's text. With a count left here, the next sync would
        // erase it.
        s.typedChars = 0;
        // sendResult takes its text from compText, so the result passes through it and is cleared
        // right after.
        std::memcpy(s.compText, buffer, static_cast<size_t>(n) + 1);
        s.sendResult();
        resetComposition();
    }
    if (flags & GCS_COMPSTR)
    {
        LONG n = s.readComposition(context, GCS_COMPSTR, buffer, kTextSize - 1);
        n = std::clamp<LONG>(n, 0, kTextSize - 1);
        buffer[n] = 0;
        syncInPlaceComposition(charCount(buffer, n), false);
        std::memset(s.compText, 0, sizeof s.compText);
        std::memcpy(s.compText, buffer, static_cast<size_t>(n) + 1);
        std::memset(s.compAttr, 0, sizeof s.compAttr);
        LONG a = s.readComposition(context, GCS_COMPATTR, s.compAttr, kTextSize - 1);
        s.compAttr[std::clamp<LONG>(a, 0, kTextSize - 1)] = 0;
        if (language() == kLangTraditional && imeId(0) == 0)
        {
            // An unknown Traditional Chinese input method composes its
            // reading: it is shown as one, at most four characters.
            const int chars = n / 2;
            for (auto& e : s.entries)
                e[0] = 0;
            if (chars == 0)
                s.count = 0;
            else
            {
                // There are always four places: six bytes make chars 3, so three entries are
                // filled and the fourth keeps the empty text set above. Selection -1 marks none of
                // them.
                s.count = 4;
                s.selection = -1;
                for (int i = 0; i < 4; ++i)
                {
                    if (i < chars)
                    {
                        s.entries[i][0] = s.compText[2 * i];
                        s.entries[i][1] = s.compText[2 * i + 1];
                        s.entries[i][2] = 0;
                    }
                }
                s.pageSize = 10;
                // Takes the four double-byte characters out of the composition, since they are now
                // shown as the reading.
                std::memset(s.compText, 0, 8);
                s.readingShown = true;
                s.oneLineReading = true;
                buildOneLineReading();
            }
        }
        LONG caret = s.readComposition(context, GCS_CURSORPOS, nullptr, 0);
        // The caret comes as a byte offset in the converted text, and charIndexOfByte walks
        // compText, so the new text must already be in place.
        s.caretByte = std::clamp<LONG>(caret, 0, kTextSize - 1);
        s.caretChar = charIndexOfByte(s.caretByte);
        if (s.mode == 3)
        {
            // Typing leaves the window's caret behind the composition; the lefts bring it to the
            // input method's caret. With four characters and caretChar 1 that is three.
            s.sendResult();
            const int total = charCount(s.compText, static_cast<int>(strnlen(s.compText, kTextSize)));
            sendKeys(VK_LEFT, total - s.caretChar);
        }
    }
}

// The reading uses the same entries and count, so they are cleared only when no reading is shown.
void ImeEngine::closeCandidates()
{
    s.candidateShown = false;
    if (!s.readingShown)
    {
        s.count = 0;
        for (auto& e : s.entries)
            e[0] = 0;
    }
}

// Builds one row: a digit, a space in vertical lists, then the text. With numberingBase 1, row 0
// gets 1 and row 9 gets 0. Rows outside the table are ignored, which readCandidates relies on for
// pages whose size it does not limit.
void ImeEngine::formatCandidate(int j, const char* text)
{
    if (j < 0 || j >= kEntries)
        return;
    char* out = s.entries[j];
    int n = 0;
    out[n++] = static_cast<char>('0' + (j + s.numberingBase) % 10);
    if (s.verticalCandidate)
        out[n++] = ' ';
    // The text is cut so that the entry with its terminator fits, never
    // inside a double-byte character.
    const char* p = text ? text : "";
    while (*p && n < kEntrySize - 1)
    {
        const bool wide = isLeadByte(static_cast<unsigned char>(*p)) && p[1];
        if (wide && n + 2 > kEntrySize - 1)
            break;
        out[n++] = *p++;
        if (wide)
            out[n++] = *p++;
    }
    out[n] = 0;
}

// Fetches the list, finds the page that holds the selection and formats its rows. The list was
// allocated by readCandidateListWide and belongs to this method, which has to release it on each
// path.
void ImeEngine::readCandidates()
{
    s.candidateShown = true;
    HIMC context = contextOf(s.window);
    if (!context)
        return;
    s.readingShown = false;
    CANDIDATELIST* list = nullptr;
    const DWORD size = s.readCandidateList(context, 0, &list);
    if (size == 0 || !list)
    {
        if (list)
            s.release(list);
        return;
    }
    const int count = static_cast<int>(list->dwCount);
    const int selection = static_cast<int>(list->dwSelection);
    s.selection = selection;
    s.count = count;
    // Offsets count bytes from the start of the list. The table is declared shorter than it is, so
    // entries are copied out by address; the returned text points into the list and ends with its
    // release.
    auto textOf = [&](int i) -> const char*
    {
        DWORD at = 0;
        std::memcpy(
            &at, reinterpret_cast<const char*>(list) + offsetof(CANDIDATELIST, dwOffset) + i * sizeof(DWORD),
            sizeof at);
        return reinterpret_cast<const char*>(list) + at;
    };
    const bool knownSimplified = language() == kLangSimplified && imeId(0) != 0;
    int pageStart = 0;
    int pageSize = 0;
    if (knownSimplified)
    {
        // Pages as wide as the input method shows them: candidates until
        // their widths (text + 2) reach 37.
        int width = 0;
        int i = 0;
        for (; i < count; ++i)
        {
            const int w = static_cast<int>(std::strlen(textOf(i))) + 2;
            // With texts of four bytes each candidate is 6 wide: six make 36, and the seventh
            // would make 42. If the selection is below 6 the page is 0 to 5; otherwise a new page
            // starts at 6 and the count goes on.
            if (width + w >= 37)
            {
                if (selection < i)
                    break;
                pageStart = i;
                width = w;
                continue;
            }
            width += w;
        }
        pageSize = i - pageStart;
    }
    else
    {
        pageSize = std::min<int>(static_cast<int>(list->dwPageSize), kEntries);
        // Selection 13 with pages of 5 starts at 10 and becomes row 3 below. The test for 0 avoids
        // a division by zero.
        pageStart = pageSize == 0 ? 0 : (selection / pageSize) * pageSize;
    }
    s.pageSize = pageSize;
    // The list's selection becomes a row of the page; -1 means that no row is marked, as for a
    // Simplified Chinese input method that imeId does not know.
    s.selection = language() == kLangSimplified && !knownSimplified ? -1 : selection - pageStart;
    for (auto& e : s.entries)
        e[0] = 0;
    // The last page may be short; its remaining rows stay empty from the loop above.
    for (int j = 0; j < pageSize && pageStart + j < count; ++j)
        formatCandidate(j, textOf(pageStart + j));
    if (primaryLanguage() == kPrimaryKorean || (language() == kLangTraditional && imeId(0) == 0))
        s.selection = -1;
    s.release(list);
}

// Switches the soft keyboard and symbol modes off for Traditional Chinese and keeps the other
// conversion bits. Setting the status raises IMN_SETCONVERSIONMODE, which leads back here;
// fixingMode stops that round.
void ImeEngine::fixConversionMode()
{
    if (language() != kLangTraditional || s.fixingMode)
        return;
    HIMC context = contextOf(s.window);
    if (!context)
        return;
    s.fixingMode = true;
    DWORD conversion = 0, sentence = 0;
    if (ImmGetConversionStatus(context, &conversion, &sentence) &&
        (conversion & (IME_CMODE_SOFTKBD | IME_CMODE_SYMBOL)))
        ImmSetConversionStatus(
            context, conversion & ~static_cast<DWORD>(IME_CMODE_SOFTKBD | IME_CMODE_SYMBOL), sentence);
    s.fixingMode = false;
}

void ImeEngine::releaseModifier(WPARAM released)
{
    struct Modifier
    {
        WPARAM vk;
        LPARAM* last;
    };
    // A modifier's key-up that the input method swallowed is made up when
    // another key goes up: the first modifier that needs it.
    for (const Modifier& m :
         {Modifier{VK_MENU, &s.lastAlt}, Modifier{VK_CONTROL, &s.lastCtrl}, Modifier{VK_SHIFT, &s.lastShift}})
    {
        // Bit 31 of a key message's lParam is clear for a key-down. A modifier last seen going
        // down that is not held now has lost its key-up.
        if ((static_cast<uint32_t>(*m.last) & 0x80000000u) == 0 && released != m.vk &&
            (GetAsyncKeyState(static_cast<int>(m.vk)) & 0x8000) == 0)
        {
            // Keeps the scan code and the extended-key bit and adds the bits of a key-up with
            // repeat count 1: 0x002A0001 becomes 0xC02A0001.
            const LPARAM l =
                static_cast<LPARAM>((static_cast<uint32_t>(*m.last) & 0x01FF0000u) | 0xC0000001u);
            PostMessageA(GetFocus(), WM_KEYUP, m.vk, l);
            return;
        }
    }
}

// Keeps the last message of each modifier, down or up, for releaseModifier to compare with the
// real key state.
void ImeEngine::trackKey(WPARAM vk, LPARAM lParam)
{
    if (vk == VK_SHIFT)
        s.lastShift = lParam;
    else if (vk == VK_CONTROL)
        s.lastCtrl = lParam;
    else if (vk == VK_MENU)
        s.lastAlt = lParam;
}

// Call it for each message of the window before the default handling. When consumed comes back
// true, the message is not to be passed on; lParam is a reference because WM_IME_SETCONTEXT
// changes what is passed on.
void ImeEngine::processMessage(HWND, UINT msg, WPARAM wParam, LPARAM& lParam, bool& consumed)
{
    consumed = false;
    if (!s.initialized || s.disabled)
        return;
    switch (msg)
    {
    case WM_IME_STARTCOMPOSITION:
        resetComposition();
        consumed = true;
        break;
    case WM_IME_COMPOSITION:
        compositionUpdate(lParam);
        consumed = true;
        break;
    case WM_IME_ENDCOMPOSITION:
        // In mode 3 this erases a composition that ended without a result; after a result
        // typedChars is 0 and nothing is erased. It has to come before the reset, which clears the
        // text and caret it measures.
        syncInPlaceComposition(0, true);
        resetComposition();
        break;
    case WM_IME_SETCONTEXT:
        // The window's procedure passes it on without the input method's
        // own windows.
        lParam = 0;
        break;
    case WM_IME_NOTIFY:
        // Notifications are kept from the default handling unless a case below says otherwise.
        consumed = true;
        switch (wParam)
        {
        case IMN_OPENCANDIDATE:
        case IMN_CHANGECANDIDATE:
            readCandidates();
            break;
        case IMN_CLOSECANDIDATE:
            closeCandidates();
            break;
        case IMN_SETCONVERSIONMODE:
            fixConversionMode();
            updateState();
            consumed = false;
            break;
        case IMN_SETOPENSTATUS:
            updateState();
            consumed = false;
            break;
        case IMN_PRIVATE:
        {
            // An open candidate list occupies the entries, so the reading is left alone meanwhile.
            if (!s.candidateShown)
                updateReading(s.window);
            const uint32_t id = imeId(0);
            consumed = false;
            // Private notifications mean something different to each input method, so only the
            // listed codes of the listed ids are kept back; the rest go on to the default
            // handling.
            switch (id)
            {
            case 0x04010804:
            case 0x04020804:
            case 0x04020404:
            case 0x04030404:
            case 0x04040404:
                consumed = lParam == 1 || lParam == 2;
                break;
            case 0x05000404:
            case 0x05010404:
            case 0x05020404:
            case 0x05030804:
            case 0x06000404:
                consumed =
                    lParam == 0x10 || lParam == 0x11 || lParam == 0x1A || lParam == 0x1B || lParam == 0x1C;
                break;
            default:
                break;
            }
            break;
        }
        default:
            break;
        }
        break;
    case WM_INPUTLANGCHANGE:
        onInputLanguageChange();
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        trackKey(wParam, lParam);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        releaseModifier(wParam);
        trackKey(wParam, lParam);
        break;
    default:
        break;
    }
}

void ImeEngine::onInputLanguageChange()
{
    // Read before updateState loads the new layout, or the change could not be seen.
    const int before = primaryLanguage();
    updateState();
    refreshImeApi();
    // With mode 2 requested, a change to Korean gives 3 and the change back gives 2 again. The
    // running composition is cancelled only when the primary language differs.
    if (primaryLanguage() != before)
        applyMode(primaryLanguage() == kPrimaryKorean ? 3 : s.requestedMode);
    if (HWND imeWindow = ImmGetDefaultIMEWnd(s.window))
    {
        SendMessageA(imeWindow, WM_IME_CONTROL, IMC_OPENSTATUSWINDOW, 0);
        SendMessageA(imeWindow, WM_IME_CONTROL, IMC_CLOSESTATUSWINDOW, 0);
    }
}

// The argument is ignored. ImmNotifyIME can send input-method messages back into the engine before
// it returns, so cancelling keeps a nested call from starting over. With the context detached
// there is nothing to cancel.
void ImeEngine::cancelComposition(bool)
{
    if (!s.initialized || s.cancelling)
        return;
    HIMC context = contextOf(s.window);
    if (!context)
        return;
    s.cancelling = true;
    resetComposition();
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    ImmNotifyIME(context, NI_CLOSECANDIDATE, 0, 0);
    closeCandidates();
    s.cancelling = false;
}

// Answers in bytes of the layout's code page what the input method reports in UTF-16 units. Units
// are converted one at a time, so that it is known how many bytes each became. A unit that cannot
// be converted adds nothing.
LONG ImeEngine::readCompositionWide(HIMC context, DWORD index, void* buffer, DWORD size)
{
    char16_t wide[256] = {};
    const int cp = static_cast<int>(s.codePage);
    auto toNarrow = [&](const char16_t* text, int units, std::string& out)
    {
        out.clear();
        char one[4];
        for (int i = 0; i < units; ++i)
        {
            int n =
                WideCharToMultiByte(static_cast<UINT>(cp), 0, text + i, 1, one, sizeof one, nullptr, nullptr);
            out.append(one, static_cast<size_t>(std::max(n, 0)));
        }
    };
    if (index == GCS_COMPSTR || index == GCS_RESULTSTR)
    {
        LONG bytes = ImmGetCompositionStringW(context, index, wide, sizeof wide);
        if (bytes <= 0)
            return 0;
        std::string text;
        toNarrow(wide, static_cast<int>(bytes / 2), text);
        const size_t n = std::min<size_t>(text.size(), size);
        if (buffer)
            std::memcpy(buffer, text.data(), n);
        return static_cast<LONG>(n);
    }
    // Attributes and the caret follow the converted text.
    LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, wide, sizeof wide);
    // Without a running composition, attributes and caret are measured against the result text.
    if (bytes <= 0)
        bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, wide, sizeof wide);
    const int units = bytes > 0 ? static_cast<int>(bytes / 2) : 0;
    if (index == GCS_COMPATTR)
    {
        BYTE attributes[256] = {};
        LONG a = ImmGetCompositionStringW(context, GCS_COMPATTR, attributes, sizeof attributes);
        if (a < 0)
            return 0;
        DWORD written = 0;
        char one[4];
        for (int i = 0; i < units; ++i)
        {
            int n =
                WideCharToMultiByte(static_cast<UINT>(cp), 0, wide + i, 1, one, sizeof one, nullptr, nullptr);
            // There is one attribute per unit, but compAttr needs one per byte: a unit that
            // becomes two bytes has its attribute written twice. Units beyond the reported
            // attributes count as plain input.
            for (int k = 0; k < n && written < size; ++k)
                static_cast<BYTE*>(buffer)[written++] = i < a ? attributes[i] : ATTR_INPUT;
        }
        return static_cast<LONG>(written);
    }
    if (index == GCS_CURSORPOS)
    {
        LONG caret = ImmGetCompositionStringW(context, GCS_CURSORPOS, nullptr, 0);
        if (caret <= 0)
            return 0;
        std::string text;
        // The bytes before the caret are counted by converting just those units: behind one
        // single-byte and one double-byte character the caret moves from 2 to 3.
        toNarrow(wide, std::min<int>(static_cast<int>(caret), units), text);
        return static_cast<LONG>(text.size());
    }
    return 0;
}

// Makes a narrow copy of the wide candidate list. On success the caller owns *out and returns it
// through s.release; on failure the result is 0 and *out is null.
DWORD ImeEngine::readCandidateListWide(HIMC context, DWORD index, CANDIDATELIST** out)
{
    *out = nullptr;
    const DWORD wideSize = ImmGetCandidateListW(context, index, nullptr, 0);
    if (wideSize < sizeof(CANDIDATELIST))
        return 0;
    auto* wide = static_cast<CANDIDATELIST*>(s.alloc(wideSize));
    if (!wide)
        return 0;
    DWORD result = 0;
    // A different size means that the list changed between the two calls, and it is dropped.
    if (ImmGetCandidateListW(context, index, wide, wideSize) == wideSize)
    {
        const size_t header = offsetof(CANDIDATELIST, dwOffset);
        const DWORD count = wide->dwCount;
        const size_t tableEnd = header + static_cast<size_t>(count) * sizeof(DWORD);
        std::vector<std::string> texts;
        bool sound = count > 0 && tableEnd <= wideSize;
        for (DWORD i = 0; sound && i < count; ++i)
        {
            DWORD at = 0;
            std::memcpy(&at, reinterpret_cast<const char*>(wide) + header + i * sizeof(DWORD), sizeof at);
            // A text must start behind the offset table, inside the block and on an even byte, or
            // the whole list is given up.
            if (at < tableEnd || at >= wideSize || (at & 1))
            {
                sound = false;
                break;
            }
            const auto* p = reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(wide) + at);
            const size_t room = (wideSize - at) / 2;
            size_t units = 0;
            // Bounded by the block as well, in case a text has no terminator.
            while (units < room && p[units])
                ++units;
            std::string text;
            char one[4];
            for (size_t k = 0; k < units; ++k)
            {
                int n = WideCharToMultiByte(static_cast<UINT>(s.codePage), 0, p + k, 1, one, sizeof one,
                                            nullptr, nullptr);
                text.append(one, static_cast<size_t>(std::max(n, 0)));
            }
            texts.push_back(std::move(text));
        }
        if (sound)
        {
            // Header and table keep their size, only the texts change. Three texts of 2, 4 and 2
            // bytes with a table end of 36 lie at 36, 39 and 44, and the total is 47.
            size_t total = tableEnd;
            for (const std::string& t : texts)
                total += t.size() + 1;
            auto* list = static_cast<CANDIDATELIST*>(s.alloc(total));
            if (list)
            {
                // Count, selection and page size carry over unchanged; the total size and the
                // offsets are then rewritten for the narrow texts.
                std::memcpy(list, wide, tableEnd);
                list->dwSize = static_cast<DWORD>(total);
                size_t at = tableEnd;
                for (DWORD i = 0; i < count; ++i)
                {
                    const DWORD offset = static_cast<DWORD>(at);
                    std::memcpy(reinterpret_cast<char*>(list) + header + i * sizeof(DWORD), &offset,
                                sizeof offset);
                    std::memcpy(reinterpret_cast<char*>(list) + at, texts[i].c_str(), texts[i].size() + 1);
                    at += texts[i].size() + 1;
                }
                *out = list;
                result = static_cast<DWORD>(total);
            }
        }
    }
    // Failures above clear a flag instead of returning, so the wide list is released on every path
    // that allocated it.
    s.release(wide);
    return result;
}
