// Input contexts and the calls a program makes of the input method: the
// composition, the candidate list, notifications, open status and modes.
#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "imm.h"
#include "immstate.h"
#include "winstate.h"

namespace platform_win::detail
{
// Serves the Imm calls from one process-wide state: the composition, result, candidate list, open
// status and modes are shared by all contexts, while a context has its own owner window, font and
// form. A typical changing call takes the lock, checks the handle, lets the Locked helpers alter
// the state and collect messages in a vector, and sends them only after the lock is released. That
// order matters because the lock is not recursive and a window procedure may call straight back
// into these functions. Text is stored as GBK and converted to UTF-16 on request.
Ime& ime()
{
    // Never destroyed, like the layer's state.
    static Ime* m = new Ime;
    return *m;
}

namespace
{
// Forgets the windows that are gone, so a handle given out again later starts
// with a context of its own, and their contexts unless another window uses
// them.
void pruneLocked(Ime& m)
{
    // The window tables are cleaned first, so that an association left by a destroyed window no
    // longer keeps a context alive in the check below.
    for (auto* table : {&m.defaults, &m.associated})
        std::erase_if(*table, [](const auto& entry) { return !IsWindow(entry.first); });
    std::erase_if(m.contexts,
                  [&](const auto& entry)
                  {
                      if (IsWindow(entry.second.owner))
                          return false;
                      HIMC himc = reinterpret_cast<HIMC>(entry.first);
                      return std::none_of(m.associated.begin(), m.associated.end(),
                                          [&](const auto& a) { return a.second == himc; });
                  });
}
} // namespace

// An explicit association wins over the window's default context, and an associated null is
// returned as it is, which is how a window ends up without a context. Otherwise the default is
// created on the first request, so even a plain lookup can add entries. The caller holds m.lock.
HIMC contextOfLocked(Ime& m, HWND hwnd)
{
    if (!hwnd || !IsWindow(hwnd))
        return nullptr;
    auto a = m.associated.find(hwnd);
    if (a != m.associated.end())
        return a->second;
    auto d = m.defaults.find(hwnd);
    if (d != m.defaults.end())
        return d->second;
    // Pruning happens only when a context is about to be created; windows already in a table
    // return earlier and skip its cost. The new id comes from a counter, so the handle of a pruned
    // context is not handed to another window.
    pruneLocked(m);
    uintptr_t id = m.nextContext++;
    m.contexts[id].owner = hwnd;
    HIMC himc = reinterpret_cast<HIMC>(id);
    m.defaults[hwnd] = himc;
    return himc;
}

// Null for a handle that was never given out or has been pruned. The pointer leads into the table,
// so use it only while the lock is held.
ImeContext* findContextLocked(Ime& m, HIMC himc)
{
    auto it = m.contexts.find(reinterpret_cast<uintptr_t>(himc));
    return it == m.contexts.end() ? nullptr : &it->second;
}

// Null when nothing has the focus or when the focus window was associated with a null context.
HWND targetLocked(Ime& m)
{
    HWND focus = GetFocus();
    return contextOfLocked(m, focus) ? focus : nullptr;
}

// Packs the character starting at byte i into one code: bytes D6 D0 give 0xD6D0, and a single 41
// gives 0x41. Past the end the result is 0, and a lead byte with nothing after it is returned
// alone.
WPARAM charCodeAt(const std::string& gbk, size_t i)
{
    if (i >= gbk.size())
        return 0;
    auto b = static_cast<unsigned char>(gbk[i]);
    if (codepage::IsDBCSLeadByte(b) && i + 1 < gbk.size())
        return (WPARAM(b) << 8) | static_cast<unsigned char>(gbk[i + 1]);
    return b;
}

// Walks from the front because a GBK trail byte can have the value of a lead byte, so scanning
// backwards could split a character. For 41 D6 D0 the starts are 0 and 1, and 1 is returned; empty
// text gives 0.
size_t lastCharStart(const std::string& gbk)
{
    size_t last = 0;
    for (size_t i = 0; i < gbk.size();)
    {
        last = i;
        i += codepage::IsDBCSLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
    }
    return last;
}

// Call this without m.lock: SendMessageA runs the window procedure before it returns, and that
// procedure may ask for the composition.
void sendAll(HWND to, const std::vector<ImeMessage>& messages)
{
    for (const ImeMessage& e : messages)
        SendMessageA(to, e.msg, e.wParam, e.lParam);
}

void postAll(HWND to, const std::vector<ImeMessage>& messages)
{
    for (const ImeMessage& e : messages)
        PostMessageA(to, e.msg, e.wParam, e.lParam);
}

// Produces a whole start, result, end sequence even if nothing was being composed, adding the
// start message only when it has not gone out already. The result stays in m.result after the end
// message, until the next commit, so the window can fetch it while handling the messages.
void commitLocked(Ime& m, std::string gbk, std::vector<ImeMessage>& out)
{
    closeCandidatesLocked(m, out);
    if (!m.composing)
        out.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
    // The text was taken by value, so it survives this clearing even when the caller passed
    // m.composition itself, as CPS_COMPLETE does.
    clearCompositionLocked(m);
    m.result = std::move(gbk);
    out.push_back({WM_IME_COMPOSITION, charCodeAt(m.result, 0), GCS_RESULTSTR});
    out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
}

// Leaves m.result alone, since the last result must stay readable after its composition has ended.
void clearCompositionLocked(Ime& m)
{
    m.composing = false;
    m.composition.clear();
    m.attributes.clear();
    m.caret = 0;
}

// Without a composition this adds no messages. Otherwise the composition message carries no flags,
// which tells the window that the text is gone and no result follows.
void cancelCompositionLocked(Ime& m, std::vector<ImeMessage>& out)
{
    if (!m.composing)
        return;
    clearCompositionLocked(m);
    out.push_back({WM_IME_COMPOSITION, 0, 0});
    out.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
}

// Replaces the whole composition rather than editing it; empty text cancels it. The start message
// goes out only for the first text, and the composition message carries the last character, where
// a commit carries the first.
void composeLocked(Ime& m, std::string_view gbk, std::string_view attributes, int caret,
                   std::vector<ImeMessage>& out)
{
    if (gbk.empty())
    {
        cancelCompositionLocked(m, out);
        return;
    }
    if (!m.composing)
        out.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
    m.composing = true;
    m.composition = gbk;
    // There is one attribute per byte of text. All begin as ATTR_INPUT and the given ones
    // overwrite them from the front, so 4 bytes of text with 2 attributes keep ATTR_INPUT for the
    // last 2, and surplus attributes are cut off.
    m.attributes.assign(gbk.size(), char(ATTR_INPUT));
    std::copy_n(attributes.begin(), std::min(attributes.size(), gbk.size()), m.attributes.begin());
    // The caret is a byte offset that may stand just after the text: 7 in a 4-byte composition
    // becomes 4.
    m.caret = std::clamp(caret, 0, static_cast<int>(gbk.size()));
    out.push_back({WM_IME_COMPOSITION, charCodeAt(m.composition, lastCharStart(m.composition)),
                   GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS});
}

// Notifies only on a real change. The message is merely collected here, so the window that
// receives it already reads the new status.
void setOpenLocked(Ime& m, bool open, std::vector<ImeMessage>& out)
{
    if (m.open != open)
        out.push_back({WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0});
    m.open = open;
}

// Each mode is compared on its own, so a call can yield no, one or two notifications.
void setConversionLocked(Ime& m, DWORD conversion, DWORD sentence, std::vector<ImeMessage>& out)
{
    if (m.conversion != conversion)
        out.push_back({WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0});
    if (m.sentence != sentence)
        out.push_back({WM_IME_NOTIFY, IMN_SETSENTENCEMODE, 0});
    m.conversion = conversion;
    m.sentence = sentence;
}

void closeCandidatesLocked(Ime& m, std::vector<ImeMessage>& out)
{
    if (!m.candidatesOpen)
        return;
    m.candidatesOpen = false;
    // Bit 0 of lParam names candidate list 0, the only index that getCandidateList answers.
    out.push_back({WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1});
}

// Takes the window layer's state lock, not the input method's; ImmSetCompositionWindow calls it
// with the latter released.
bool desktopInUse()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return desktopActiveLocked();
}

void imeFocusMoved(HWND from, HWND to)
{
    // Both answers are gathered under the lock and the windows notified after it, the old one
    // first.
    bool leaves, comes;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        leaves = contextOfLocked(m, from) != nullptr;
        comes = contextOfLocked(m, to) != nullptr;
    }
    if (leaves)
        notifyWindow(from, WM_IME_SETCONTEXT, FALSE, LPARAM(ISC_SHOWUIALL));
    if (comes)
        notifyWindow(to, WM_IME_SETCONTEXT, TRUE, LPARAM(ISC_SHOWUIALL));
}

void imeDefaultComposition(HWND hwnd, LPARAM flags)
{
    if (!(flags & GCS_RESULTSTR))
        return;
    // The result is copied so that posting happens outside the lock.
    std::string bytes;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        bytes = m.result;
    }
    // As Win32 does for a window that does not take the result itself: the
    // bytes come back as characters, lead byte first.
    for (unsigned char c : bytes)
        PostMessageA(hwnd, WM_CHAR, c, 1);
}
} // namespace platform_win::detail

using namespace platform_win::detail;

namespace
{
struct WideChars
{
    std::u16string text;
    // Same length as text; units that come from one character share its start.
    std::vector<size_t> byteStart; // per UTF-16 unit, the start of its GBK character
};

// GBK text as UTF-16, character by character, so each unit knows its
// character (attributes and the caret follow characters).
WideChars widen(const std::string& gbk)
{
    // For the bytes 41 D6 D0 this yields two units with the starts 0 and 1.
    WideChars w;
    for (size_t i = 0; i < gbk.size();)
    {
        size_t n = codepage::IsDBCSLeadByte(static_cast<unsigned char>(gbk[i])) && i + 1 < gbk.size() ? 2 : 1;
        std::u16string one = codepage::GbkToUtf16(std::string_view(gbk).substr(i, n));
        for (char16_t u : one)
        {
            w.text.push_back(u);
            w.byteStart.push_back(i);
        }
        i += n;
    }
    return w;
}

// A null buffer or zero size asks for the full length in bytes. Otherwise the data is cut to fit
// and no terminator is added: 6 bytes into a buffer of 4 copies 4 and returns 4.
LONG copyOut(const void* data, size_t bytes, LPVOID buffer, DWORD size)
{
    if (!buffer || size == 0)
        return static_cast<LONG>(bytes);
    size_t n = std::min<size_t>(bytes, size);
    if (n)
        std::memcpy(buffer, data, n);
    return static_cast<LONG>(n);
}

// Kinds that are recognised but have nothing stored: the callers answer 0 for them and
// IMM_ERROR_GENERAL for unknown ones.
bool noData(DWORD index)
{
    switch (index)
    {
    case GCS_COMPREADSTR:
    case GCS_COMPREADATTR:
    case GCS_COMPREADCLAUSE:
    case GCS_COMPCLAUSE:
    case GCS_RESULTREADSTR:
    case GCS_RESULTREADCLAUSE:
    case GCS_RESULTCLAUSE:
    case GCS_DELTASTART:
        return true;
    default:
        return false;
    }
}

// The candidate list in its layout; wide strings in UTF-16.
std::vector<uint8_t> candidateList(const Ime& m, bool wide)
{
    // Each entry includes its terminator, so the sizes can simply be added up.
    std::vector<std::string> strings;
    for (const std::string& c : m.candidates)
    {
        if (!wide)
        {
            strings.push_back(c + '\0');
            continue;
        }
        std::u16string w = codepage::GbkToUtf16(c);
        w.push_back(u'\0');
        strings.emplace_back(reinterpret_cast<const char*>(w.data()), w.size() * 2);
    }
    // The fixed fields take 24 bytes, followed by one 4-byte offset per string and then the
    // strings. Two narrow candidates of 2 bytes each give 24 + 8 + 6 = 38 bytes, with offsets 32
    // and 35 counted from the start of the structure.
    const size_t header = offsetof(CANDIDATELIST, dwOffset);
    size_t size = header + 4 * strings.size();
    for (const std::string& s : strings)
        size += s.size();
    std::vector<uint8_t> out(size);
    auto put = [&](size_t at, DWORD v) { std::memcpy(out.data() + at, &v, 4); };
    DWORD count = static_cast<DWORD>(strings.size());
    // Integer division rounds down to the first entry of the page: selection 7 with 5 per page
    // gives 5. A page size of 0 gives 0 instead of a division by zero.
    DWORD pageStart = m.pageSize > 0 ? DWORD(m.selection / m.pageSize * m.pageSize) : 0;
    put(0, static_cast<DWORD>(size));
    put(4, IME_CAND_READ);
    put(8, count);
    put(12, static_cast<DWORD>(m.selection));
    put(16, pageStart);
    put(20, static_cast<DWORD>(m.pageSize));
    size_t at = header + 4 * strings.size();
    for (size_t i = 0; i < strings.size(); ++i)
    {
        put(header + 4 * i, static_cast<DWORD>(at));
        std::memcpy(out.data() + at, strings[i].data(), strings[i].size());
        at += strings[i].size();
    }
    return out;
}

DWORD getCandidateList(HIMC himc, DWORD index, CANDIDATELIST* list, DWORD size, bool wide)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc) || index != 0 || !m.candidatesOpen || m.candidates.empty())
        return 0;
    std::vector<uint8_t> bytes = candidateList(m, wide);
    if (!list || size == 0)
        return static_cast<DWORD>(bytes.size());
    // Unlike copyOut, a buffer that is too small gets nothing, as a cut list would hold offsets
    // past its end.
    if (size < bytes.size())
        return 0;
    std::memcpy(list, bytes.data(), bytes.size());
    return static_cast<DWORD>(bytes.size());
}

// The focus window when it uses the context, else the context's own window.
HWND recipientLocked(Ime& m, HIMC himc, const ImeContext& c)
{
    HWND focus = targetLocked(m);
    return focus && contextOfLocked(m, focus) == himc ? focus : c.owner;
}

// Sends a context change's messages to the window when it has the focus.
void tellFocus(HWND hwnd, const std::vector<ImeMessage>& messages)
{
    if (hwnd && hwnd == GetFocus())
        sendAll(hwnd, messages);
}
} // namespace

HIMC ImmGetContext(HWND hwnd)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return contextOfLocked(m, hwnd);
}

// Frees nothing, because contexts live until they are pruned; it only reports whether the window
// and handle are valid.
BOOL ImmReleaseContext(HWND hwnd, HIMC himc)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return IsWindow(hwnd) && findContextLocked(m, himc) ? TRUE : FALSE;
}

HIMC ImmAssociateContext(HWND hwnd, HIMC himc)
{
    HIMC before;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        if (!IsWindow(hwnd) || (himc && !findContextLocked(m, himc)))
            return nullptr;
        // Asking before the change creates the default context if the window had none yet, so the
        // caller gets back a handle it can associate again later.
        before = contextOfLocked(m, hwnd);
        m.associated[hwnd] = himc;
    }
    // Associating the same context again is silent. On a change the old context is switched off
    // before the new one is switched on.
    if (before != himc)
    {
        std::vector<ImeMessage> out;
        if (before)
            out.push_back({WM_IME_SETCONTEXT, FALSE, LPARAM(ISC_SHOWUIALL)});
        if (himc)
            out.push_back({WM_IME_SETCONTEXT, TRUE, LPARAM(ISC_SHOWUIALL)});
        tellFocus(hwnd, out);
    }
    return before;
}

BOOL ImmSetCompositionFontA(HIMC himc, const LOGFONTA* font)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    ImeContext* c = findContextLocked(m, himc);
    if (!c || !font)
        return FALSE;
    // ImmSetCompositionWindow later takes the height of the text-input rectangle from this font.
    c->font = *font;
    return TRUE;
}

BOOL ImmGetCompositionFontA(HIMC himc, LOGFONTA* font)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    ImeContext* c = findContextLocked(m, himc);
    if (!c || !font)
        return FALSE;
    *font = c->font;
    return TRUE;
}

BOOL ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    ImeContext* c = findContextLocked(m, himc);
    if (!c || !form)
        return FALSE;
    *form = c->form;
    return TRUE;
}

// Answers straight from the GBK text, so lengths, attributes and the caret all count bytes. The
// handle only has to be valid; the composition does not depend on which context asks.
LONG ImmGetCompositionStringA(HIMC himc, DWORD index, LPVOID buffer, DWORD size)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc))
        return IMM_ERROR_GENERAL;
    switch (index)
    {
    case GCS_COMPSTR:
        return copyOut(m.composition.data(), m.composition.size(), buffer, size);
    case GCS_COMPATTR:
        return copyOut(m.attributes.data(), m.attributes.size(), buffer, size);
    case GCS_RESULTSTR:
        return copyOut(m.result.data(), m.result.size(), buffer, size);
    case GCS_CURSORPOS:
        return m.caret;
    default:
        return noData(index) ? 0 : IMM_ERROR_GENERAL;
    }
}

LONG ImmGetCompositionStringW(HIMC himc, DWORD index, LPVOID buffer, DWORD size)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc))
        return IMM_ERROR_GENERAL;
    switch (index)
    {
    case GCS_COMPSTR:
    case GCS_RESULTSTR:
    {
        WideChars w = widen(index == GCS_COMPSTR ? m.composition : m.result);
        // Lengths are in bytes here too, two for each UTF-16 unit.
        return copyOut(w.text.data(), w.text.size() * 2, buffer, size);
    }
    case GCS_COMPATTR:
    {
        WideChars w = widen(m.composition);
        std::string attributes;
        // Each unit takes the attribute of its character's first byte, so 41 D6 D0 reads
        // attributes 0 and 1 and returns two.
        for (size_t start : w.byteStart)
            attributes.push_back(start < m.attributes.size() ? m.attributes[start] : char(ATTR_INPUT));
        return copyOut(attributes.data(), attributes.size(), buffer, size);
    }
    case GCS_CURSORPOS:
    {
        // The units of the characters that end at or before the caret byte.
        WideChars w = widen(m.composition);
        LONG units = 0;
        for (size_t i = 0; i < w.byteStart.size(); ++i)
        {
            // A character ends where the next unit starts, or at the end of the text. For 41 D6 D0
            // the ends are 1 and 3: caret 3 gives 2 units, while caret 1 gives 1, as does caret 2
            // in the middle of a character.
            size_t end = i + 1 < w.byteStart.size() ? w.byteStart[i + 1] : m.composition.size();
            if (end <= static_cast<size_t>(m.caret))
                ++units;
        }
        return units;
    }
    default:
        return noData(index) ? 0 : IMM_ERROR_GENERAL;
    }
}

DWORD ImmGetCandidateListA(HIMC himc, DWORD index, CANDIDATELIST* list, DWORD size)
{
    return getCandidateList(himc, index, list, size, false);
}

DWORD ImmGetCandidateListW(HIMC himc, DWORD index, CANDIDATELIST* list, DWORD size)
{
    return getCandidateList(himc, index, list, size, true);
}

// Unsupported requests return FALSE without touching the state.
BOOL ImmNotifyIME(HIMC himc, DWORD action, DWORD index, DWORD value)
{
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        ImeContext* c = findContextLocked(m, himc);
        if (!c)
            return FALSE;
        to = recipientLocked(m, himc, *c);
        if (action == NI_COMPOSITIONSTR && value == 0 && index == CPS_CANCEL)
        {
            closeCandidatesLocked(m, out);
            cancelCompositionLocked(m, out);
        }
        else if (action == NI_COMPOSITIONSTR && value == 0 && index == CPS_COMPLETE)
        {
            // Completing when nothing is being composed still succeeds, but sends no messages.
            if (m.composing)
                commitLocked(m, m.composition, out);
        }
        else if (action == NI_CLOSECANDIDATE && index == 0)
            closeCandidatesLocked(m, out);
        else
            return FALSE;
    }
    sendAll(to, out);
    return TRUE;
}

BOOL ImmIsIME(HKL layout)
{
    // Tests the top four bits of the low 32: 0xE0040804 passes and 0x04090409 does not.
    return (reinterpret_cast<uintptr_t>(layout) & 0xF0000000u) == 0xE0000000u ? TRUE : FALSE;
}

BOOL ImmGetConversionStatus(HIMC himc, DWORD* conversion, DWORD* sentence)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    if (!findContextLocked(m, himc))
        return FALSE;
    // Either pointer may be null when the caller wants just one of the modes.
    if (conversion)
        *conversion = m.conversion;
    if (sentence)
        *sentence = m.sentence;
    return TRUE;
}

BOOL ImmSetConversionStatus(HIMC himc, DWORD conversion, DWORD sentence)
{
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        ImeContext* c = findContextLocked(m, himc);
        if (!c)
            return FALSE;
        to = recipientLocked(m, himc, *c);
        setConversionLocked(m, conversion, sentence, out);
    }
    sendAll(to, out);
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC himc)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    // An unknown handle reads the same as a closed input method.
    return findContextLocked(m, himc) && m.open ? TRUE : FALSE;
}

BOOL ImmSetOpenStatus(HIMC himc, BOOL open)
{
    std::vector<ImeMessage> out;
    HWND to;
    {
        Ime& m = ime();
        std::lock_guard<std::mutex> guard(m.lock);
        ImeContext* c = findContextLocked(m, himc);
        if (!c)
            return FALSE;
        to = recipientLocked(m, himc, *c);
        // Folding every nonzero value to true keeps an open of 2 after an open of 1 from counting
        // as a change.
        setOpenLocked(m, open != FALSE, out);
    }
    sendAll(to, out);
    return TRUE;
}

BOOL ImmDisableTextFrameService(DWORD)
{
    // There is no text-services framework to switch off.
    return TRUE;
}

// The thread argument is ignored: one layout applies to all threads.
HKL GetKeyboardLayout(DWORD)
{
    Ime& m = ime();
    std::lock_guard<std::mutex> guard(m.lock);
    return reinterpret_cast<HKL>(m.layout);
}
