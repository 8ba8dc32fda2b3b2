// The edit control: its text (the window text), the selection and caret,
// typing (GBK characters arrive as two WM_CHAR bytes, lead byte first),
// the keys that move the caret, the mouse, and the scrolling that keeps the
// caret in view. Multi-line edits keep lines separated by "\r\n".
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "codepage.h"
#include "ctlview.h"
#include "windialog.h"
#include "wininput.h"
#include "winnotify.h"
#include "winstate.h"

namespace
{
// Keeps the selection, caret, scroll position and pending lead byte of each edit control, while
// the text stays with the window and is read afresh through textOf. editProc routes characters to
// typed, keys to keyDown and the mouse to mouse. Text changes made by typing end in
// replaceSelection, which rewrites the text, moves the caret, scrolls and tells the parent.
// Offsets count bytes, but caret moves step over whole characters and line breaks. g_lock guards
// the records and must be free when the parent is told, since its handler may query the edit.
struct EditState
{
    int anchor = 0; // the fixed end of the selection
    int caret = 0;  // the moving end
    // Pixels scrolled off to the left; used by single-line edits.
    int scrollX = 0;
    // Index of the top line on view, counted as in linesOf; used by multi-line edits.
    int firstLine = 0;
    int lead = -1; // a GBK lead byte waiting for its trail byte
    // True from a press until the button is released or the capture is lost; mouse moves count
    // only while it is set.
    bool dragging = false;
};

std::mutex g_lock;
std::map<HWND, EditState> g_edits;

constexpr int kMargin = 2;

std::string textOf(HWND hwnd)
{
    const int n = GetWindowTextLengthA(hwnd);
    // One byte more than the length leaves room for the terminator; the resize then cuts the
    // string to what was really copied.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), n + 1)));
    return text;
}

LONG styleOf(HWND hwnd)
{
    return GetWindowLongA(hwnd, GWL_STYLE);
}

bool multiLine(HWND hwnd)
{
    return (styleOf(hwnd) & ES_MULTILINE) != 0;
}

// The start of the character holding byte i (GBK: a lead byte and its trail).
int charStart(const std::string& t, int i)
{
    // Scans from the beginning because a GBK trail byte can have the value of a lead byte or a
    // letter, so looking backwards cannot tell them apart. With one ASCII byte followed by a
    // two-byte character, i = 2 gives 1. A lead byte at the very end counts as one byte.
    int at = 0;
    while (at < static_cast<int>(t.size()))
    {
        const int len = codepage::IsDBCSLeadByte(static_cast<unsigned char>(t[size_t(at)])) &&
                                at + 1 < static_cast<int>(t.size())
                            ? 2
                            : 1;
        if (at + len > i)
            return at;
        at += len;
    }
    return static_cast<int>(t.size());
}

// Steps over "\r\n" as one unit, so the caret does not stop inside a line break. The result is
// capped at the size, which matters for a lone lead byte at the end.
int nextChar(const std::string& t, int i)
{
    if (i >= static_cast<int>(t.size()))
        return static_cast<int>(t.size());
    if (t[size_t(i)] == '\r' && i + 1 < static_cast<int>(t.size()) && t[size_t(i) + 1] == '\n')
        return i + 2;
    const bool lead = codepage::IsDBCSLeadByte(static_cast<unsigned char>(t[size_t(i)]));
    return std::min<int>(static_cast<int>(t.size()), i + (lead ? 2 : 1));
}

// The counterpart of nextChar; i must not exceed the text size, which callers see to by clamping.
int prevChar(const std::string& t, int i)
{
    if (i <= 0)
        return 0;
    if (i >= 2 && t[size_t(i) - 1] == '\n' && t[size_t(i) - 2] == '\r')
        return i - 2;
    return charStart(t, i - 1);
}

// Lines of a multi-line text: the offsets where each starts and ends
// (before its line break).
struct Line
{
    int start;
    int end;
};
// Gives at least one line, even for empty text, and an empty last line after a final break.
// "ab\r\ncd" gives {0, 2} and {4, 6}; a bare "\n" ends a line too.
std::vector<Line> linesOf(const std::string& t)
{
    std::vector<Line> lines;
    int start = 0;
    for (int i = 0; i < static_cast<int>(t.size()); ++i)
        if (t[size_t(i)] == '\n')
        {
            const int end = i > start && t[size_t(i) - 1] == '\r' ? i - 1 : i;
            lines.push_back({start, end});
            start = i + 1;
        }
    lines.push_back({start, static_cast<int>(t.size())});
    return lines;
}

int lineOf(const std::vector<Line>& lines, int offset)
{
    for (int i = static_cast<int>(lines.size()) - 1; i >= 0; --i)
        if (offset >= lines[size_t(i)].start)
            return i;
    return 0;
}

// The byte offset in `text` nearest to pixel x of its start.
int offsetAt(HFONT font, const std::string& text, int x)
{
    // w[i] is the width of the first i bytes, read up to i = size. With widths 0, 8, 16 and x =
    // 13, offset 2 wins, being 3 away against 5; a tie keeps the earlier offset. Stepping by
    // nextChar keeps the answer off the middle of a character.
    const std::vector<int> w = platform_win::detail::prefixWidths(font, text);
    int best = 0;
    for (int i = 0; i <= static_cast<int>(text.size()); i = nextChar(text, i))
    {
        if (std::abs(w[size_t(i)] - x) < std::abs(w[size_t(best)] - x))
            best = i;
        // nextChar returns the size once it is there, so without this break the loop would not
        // end.
        if (i == static_cast<int>(text.size()))
            break;
    }
    return best;
}

// The caret offset under a point of the client area.
int hitOffset(HWND hwnd, const std::string& t, POINT pt, const EditState& e)
{
    HFONT font = platform_win::detail::controlFont(hwnd);
    if (!multiLine(hwnd))
        return offsetAt(font, t, pt.x - kMargin + e.scrollX);
    const std::vector<Line> lines = linesOf(t);
    const int h = std::max(1, platform_win::detail::lineHeight(font));
    const int line = std::clamp(e.firstLine + (pt.y - kMargin) / h, 0, static_cast<int>(lines.size()) - 1);
    const Line& l = lines[size_t(line)];
    // offsetAt measures within the line alone, so the line's start is added back. Multi-line edits
    // do not scroll sideways, hence no scrollX here.
    return l.start + offsetAt(font, t.substr(size_t(l.start), size_t(l.end - l.start)), pt.x - kMargin);
}

// Scrolls so that the caret is in view.
void keepCaretInView(HWND hwnd, const std::string& t, EditState& e)
{
    // Callers hold g_lock, since e is the live record.
    HFONT font = platform_win::detail::controlFont(hwnd);
    RECT c{};
    GetClientRect(hwnd, &c);
    if (!multiLine(hwnd))
    {
        const int width = std::max(1, static_cast<int>(c.right) - 2 * kMargin);
        const std::vector<int> w = platform_win::detail::prefixWidths(font, t);
        const int x = w[size_t(std::min<int>(e.caret, static_cast<int>(t.size())))];
        // Going left puts the caret a third of the width in, so some text before it shows; going
        // right puts it on the last pixel column. With width 100 and scrollX 0, a caret at 250
        // gives 151; a caret then moved to 90 gives 90 - 33 = 57.
        if (x < e.scrollX)
            e.scrollX = std::max(0, x - width / 3);
        else if (x > e.scrollX + width - 1)
            e.scrollX = x - width + 1;
        // Pulls the view back when the text has become shorter, so that no more than needed stays
        // blank on the right.
        e.scrollX = std::max(0, std::min(e.scrollX, std::max(0, w.back() - width + 1)));
        return;
    }
    const std::vector<Line> lines = linesOf(t);
    const int h = std::max(1, platform_win::detail::lineHeight(font));
    const int rows = std::max(1, (static_cast<int>(c.bottom) - 2 * kMargin) / h);
    const int line = lineOf(lines, e.caret);
    if (line < e.firstLine)
        e.firstLine = line;
    else if (line >= e.firstLine + rows)
        e.firstLine = line - rows + 1;
}

void changed(HWND hwnd)
{
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Sends synchronously, so call it without g_lock: the parent may ask this edit for its selection
// before it returns.
void tellParent(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// Replaces the selection with `insert` (empty: deletes it), as a user does.
void replaceSelection(HWND hwnd, const std::string& insert)
{
    std::string t = textOf(hwnd);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EditState& e = g_edits[hwnd];
        // The anchor may lie on either side of the caret, so the ends are sorted, and capped at
        // the text size. For "hello" with anchor 4, caret 1 and insert "X", bytes 1 to 3 go,
        // leaving "hXo" with the caret at 2.
        const int a = std::min<int>(std::min(e.anchor, e.caret), static_cast<int>(t.size()));
        const int b = std::min<int>(std::max(e.anchor, e.caret), static_cast<int>(t.size()));
        t.replace(size_t(a), size_t(b - a), insert);
        e.anchor = e.caret = a + static_cast<int>(insert.size());
    }
    // Goes straight to the default procedure: sending WM_SETTEXT to the edit would run editProc's
    // own case, which puts the caret and scrolling back to 0.
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
    {
        std::lock_guard<std::mutex> guard(g_lock);
        keepCaretInView(hwnd, t, g_edits[hwnd]);
    }
    changed(hwnd);
    tellParent(hwnd, EN_CHANGE);
}

bool readOnly(HWND hwnd)
{
    return (styleOf(hwnd) & ES_READONLY) != 0;
}

// Takes one byte at a time and turns it into an edit of the selection; a lead byte is held back
// until its trail byte comes, so the text does not receive half a character.
void typed(HWND hwnd, unsigned char byte)
{
    if (byte == VK_BACK)
    {
        if (readOnly(hwnd))
            return;
        const std::string t = textOf(hwnd);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            EditState& e = g_edits[hwnd];
            e.lead = -1;
            // With nothing selected, the character before the caret is selected first, so deleting
            // the selection removes it whole, be it one byte, a GBK pair or a "\r\n".
            if (e.anchor == e.caret)
                e.anchor = prevChar(t, std::min<int>(e.caret, static_cast<int>(t.size())));
        }
        replaceSelection(hwnd, std::string());
        return;
    }
    if (byte == 1) // Ctrl+A
    {
        const int n = GetWindowTextLengthA(hwnd);
        std::lock_guard<std::mutex> guard(g_lock);
        EditState& e = g_edits[hwnd];
        e.anchor = 0;
        e.caret = n;
        changed(hwnd);
        return;
    }
    std::string insert;
    if (byte == '\r')
    {
        // The same two styles make dialogNavigation leave Enter to the edit; otherwise the key
        // inserts nothing.
        if (!multiLine(hwnd) || !(styleOf(hwnd) & ES_WANTRETURN))
            return;
        insert = "\r\n";
    }
    else if (byte < 0x20)
        return;
    else
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EditState& e = g_edits[hwnd];
        // Tested before the lead-byte check, because a trail byte can itself look like a lead
        // byte.
        if (e.lead >= 0)
        {
            insert.push_back(static_cast<char>(e.lead));
            insert.push_back(static_cast<char>(byte));
            e.lead = -1;
        }
        else if (codepage::IsDBCSLeadByte(byte))
        {
            e.lead = byte;
            return;
        }
        else
            insert.push_back(static_cast<char>(byte));
    }
    // Read-only edits still pair up lead and trail bytes above and drop the result here. g_lock is
    // free again by now, as replaceSelection takes it itself.
    if (!readOnly(hwnd))
        replaceSelection(hwnd, insert);
}

void keyDown(HWND hwnd, WPARAM key)
{
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const std::string t = textOf(hwnd);
    const int size = static_cast<int>(t.size());
    if (key == VK_DELETE)
    {
        if (readOnly(hwnd))
            return;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            EditState& e = g_edits[hwnd];
            // Mirrors backspace: an empty selection grows forward by one character, then is
            // deleted.
            if (e.anchor == e.caret)
                e.caret = nextChar(t, std::min(e.caret, size));
        }
        replaceSelection(hwnd, std::string());
        return;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    EditState& e = g_edits[hwnd];
    e.caret = std::min(e.caret, size);
    e.anchor = std::min(e.anchor, size);
    const std::vector<Line> lines = linesOf(t);
    const int line = lineOf(lines, e.caret);
    int to = e.caret;
    switch (key)
    {
    case VK_LEFT:
        // Without Shift an arrow first collapses a selection to its edge and goes no further: with
        // anchor 2 and caret 5, Left goes to 2 and Right to 5.
        to = !shift && e.anchor != e.caret ? std::min(e.anchor, e.caret) : prevChar(t, e.caret);
        break;
    case VK_RIGHT:
        to = !shift && e.anchor != e.caret ? std::max(e.anchor, e.caret) : nextChar(t, e.caret);
        break;
    case VK_HOME:
        to = control || !multiLine(hwnd) ? 0 : lines[size_t(line)].start;
        break;
    case VK_END:
        to = control || !multiLine(hwnd) ? size : lines[size_t(line)].end;
        break;
    case VK_UP:
    case VK_DOWN:
    {
        if (!multiLine(hwnd))
            return;
        const int next = key == VK_UP ? line - 1 : line + 1;
        if (next < 0 || next >= static_cast<int>(lines.size()))
            return;
        // The column is counted in bytes, not pixels. A shorter target line stops the caret at its
        // end, and charStart moves it back when the column falls inside a two-byte character.
        const int column = e.caret - lines[size_t(line)].start;
        to = charStart(t, std::min(lines[size_t(next)].start + column, lines[size_t(next)].end));
        break;
    }
    default:
        return;
    }
    e.caret = to;
    // With Shift the anchor stays put, so the selection stretches to the new caret.
    if (!shift)
        e.anchor = to;
    keepCaretInView(hwnd, t, e);
    changed(hwnd);
}

// A press on a multi-line edit's scroll bar: its arrows move a line, the
// track beside the thumb a page. True when the point was on the bar.
bool scrollBarPress(HWND hwnd, POINT pt)
{
    if (!multiLine(hwnd) || !(styleOf(hwnd) & WS_VSCROLL))
        return false;
    RECT c{};
    GetClientRect(hwnd, &c);
    if (pt.x < c.right - platform_win::detail::kScrollBar)
        return false;
    // Text and font are read before the lock is taken; only the scroll position needs it.
    const int lines = static_cast<int>(linesOf(textOf(hwnd)).size());
    const int h = std::max(1, platform_win::detail::lineHeight(platform_win::detail::controlFont(hwnd)));
    const int rows = std::max(1, (static_cast<int>(c.bottom) - 2 - 2) / h);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        EditState& e = g_edits[hwnd];
        int offset = 0, size = 0;
        const bool thumb =
            platform_win::detail::scrollThumb({lines, rows, e.firstLine}, c.bottom, &offset, &size);
        // The arrows occupy kScrollBar pixels at each end and are tested first. A press on the
        // thumb itself changes nothing but still counts as on the bar.
        if (pt.y < platform_win::detail::kScrollBar)
            --e.firstLine;
        else if (pt.y >= c.bottom - platform_win::detail::kScrollBar)
            ++e.firstLine;
        else if (thumb && pt.y < offset)
            e.firstLine -= rows;
        else if (thumb && pt.y >= offset + size)
            e.firstLine += rows;
        // The last page stays full: 20 lines in 6 rows stop at firstLine 14. The caret does not
        // move.
        e.firstLine = std::clamp(e.firstLine, 0, std::max(0, lines - rows));
    }
    changed(hwnd);
    return true;
}

void mouse(HWND hwnd, UINT msg, LPARAM lParam)
{
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Comes first so that a press on the bar neither takes the capture nor moves the caret.
    if ((msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && scrollBarPress(hwnd, pt))
        return;
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
    {
        // Focus and capture change before g_lock is taken, because the messages they cause can
        // come back to editProc, whose WM_CAPTURECHANGED case locks it.
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        SetCapture(hwnd);
    }
    if (msg == WM_LBUTTONUP)
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_edits[hwnd].dragging = false;
        }
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return;
    }
    const std::string t = textOf(hwnd);
    std::lock_guard<std::mutex> guard(g_lock);
    EditState& e = g_edits[hwnd];
    if (msg == WM_MOUSEMOVE && !e.dragging)
        return;
    const int at = hitOffset(hwnd, t, pt, e);
    if (msg == WM_LBUTTONDBLCLK)
    {
        // A double click selects the word (the run of bytes without blanks).
        int a = at, b = at;
        // Comparing single bytes works for GBK, whose trail bytes start at 0x40, above the blank
        // and the line breaks. In "ab cde f" a double click at offset 4 gives 3 to 6, "cde".
        while (a > 0 && t[size_t(a) - 1] != ' ' && t[size_t(a) - 1] != '\n')
            --a;
        while (b < static_cast<int>(t.size()) && t[size_t(b)] != ' ' && t[size_t(b)] != '\r' &&
               t[size_t(b)] != '\n')
            ++b;
        e.anchor = charStart(t, a);
        e.caret = b;
    }
    else
    {
        e.caret = at;
        // A plain press moves both ends; a press with Shift, or a drag, moves the caret alone and
        // so extends the selection.
        if (msg == WM_LBUTTONDOWN && GetKeyState(VK_SHIFT) >= 0)
            e.anchor = at;
        e.dragging = msg != WM_LBUTTONDBLCLK;
    }
    keepCaretInView(hwnd, t, e);
    changed(hwnd);
}
} // namespace

namespace platform_win::detail
{
LRESULT editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    // Gets the first look at each message, along with the lock and the records; what it answers
    // does not reach the switch.
    if (commonControlMessage(hwnd, msg, wParam, lParam, g_lock, g_edits, answer))
        return answer;
    switch (msg)
    {
    case EM_GETSEL:
    {
        int start = 0, end = 0;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            // find instead of operator[], so a query creates no record; without one the selection
            // reads as 0, 0.
            auto it = g_edits.find(hwnd);
            if (it != g_edits.end())
            {
                start = std::min(it->second.anchor, it->second.caret);
                end = std::max(it->second.anchor, it->second.caret);
            }
        }
        const int length = GetWindowTextLengthA(hwnd);
        start = std::min(start, length);
        end = std::min(end, length);
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        // Packs the low 16 bits of each offset; the DWORDs behind wParam and lParam carry them in
        // full.
        return MAKELONG(start, end);
    }
    case EM_SETSEL:
    {
        const std::string t = textOf(hwnd);
        const int length = static_cast<int>(t.size());
        int start = static_cast<int>(wParam);
        int end = static_cast<int>(lParam);
        {
            std::lock_guard<std::mutex> guard(g_lock);
            EditState& e = g_edits[hwnd];
            if (start == -1)
            {
                // No selection: the caret stays where the selection ended.
                e.anchor = e.caret = std::min(std::max(e.anchor, e.caret), length);
            }
            else
            {
                // A negative or too large value means the end of the text, so 0 and -1 on 5 bytes
                // select 0 to 5. The ends are put in order, which leaves the caret at the higher
                // one: 4 and 1 give anchor 1, caret 4.
                start = start < 0 || start > length ? length : start;
                end = end < 0 || end > length ? length : end;
                if (start > end)
                    std::swap(start, end);
                e.anchor = start;
                e.caret = end;
            }
            keepCaretInView(hwnd, t, e);
        }
        changed(hwnd);
        return 0;
    }
    case WM_SETTEXT:
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            EditState& e = g_edits[hwnd];
            // Text set from outside starts over at the beginning, and a pending lead byte is
            // dropped so that it cannot pair with a byte typed later. This path sends no EN_CHANGE
            // itself; replaceSelection does.
            e.anchor = e.caret = 0;
            e.scrollX = 0;
            e.firstLine = 0;
            e.lead = -1;
        }
        changed(hwnd);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_CHAR:
        typed(hwnd, static_cast<unsigned char>(wParam));
        return 0;
    case EM_GETFIRSTVISIBLELINE:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_edits.find(hwnd);
        return it == g_edits.end() ? 0 : it->second.firstLine;
    }
    case WM_KEYDOWN:
        keyDown(hwnd, wParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
        mouse(hwnd, msg, lParam);
        return 0;
    case WM_CAPTURECHANGED:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // Ends a drag when the capture goes elsewhere and no button release arrives here.
        g_edits[hwnd].dragging = false;
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        if (!multiLine(hwnd))
            return 0;
        // The high word is signed, 120 to a notch. A value of -240 is -2 notches and moves the
        // view 6 lines down; less than a full notch gives 0.
        const int notches = static_cast<short>(HIWORD(wParam)) / 120;
        const int lines = static_cast<int>(linesOf(textOf(hwnd)).size());
        std::lock_guard<std::mutex> guard(g_lock);
        EditState& e = g_edits[hwnd];
        e.firstLine = std::clamp(e.firstLine - 3 * notches, 0, std::max(0, lines - 1));
        changed(hwnd);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        changed(hwnd);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool editView(HWND hwnd, EditView* out)
{
    return copyView(g_lock, g_edits, hwnd, out,
                    [](const EditState& e, EditView& v)
                    {
                        // selStart and selEnd come out in order whichever way the selection was
                        // made; caret tells which end moves.
                        v.selStart = std::min(e.anchor, e.caret);
                        v.selEnd = std::max(e.anchor, e.caret);
                        v.caret = e.caret;
                        v.scrollX = e.scrollX;
                        v.firstLine = e.firstLine;
                    });
}
} // namespace platform_win::detail
