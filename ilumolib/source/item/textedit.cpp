// Text editing: keys, cursor moves, selection, typed and pasted text with
// their filters and limits, the clipboard, the mouse, focus with the input
// method, Tab among editable siblings and the page's script events.
//
// Positions are byte indexes; a lead byte and its trail are never split.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "child.h"
#include "codepage.h"
#include "staticmethod.h"
#include "text.h"
#include "window.h"
#include "wininput.h"
#include "xevent.h"

namespace
{
// Turns key, mouse and focus events into changes of the TextPara model. Text's handlers read the
// modifier keys and call the model's key methods, which change the cursor, the selection ends or
// the text and then place the caret again. selB is the anchor of a selection and selA the end that
// moves with the cursor. Deletions run through deleteSelection and insertions through insertChar
// or insertText, where permissions and filters are checked. Typing and deleting need focus first,
// as canModify refuses them without it.
bool isDown(SHORT state)
{
    return (static_cast<uint16_t>(state) & 0x8000u) != 0;
}

bool shiftDown()
{
    return isDown(GetAsyncKeyState(16));
}

bool ctrlDown()
{
    return isDown(GetAsyncKeyState(17));
}

// Moving left stops after these, moving right at these.
bool isLeftSeparator(char c)
{
    // The left set has LF and the right set CR, so a word move stops after a CR LF pair or before
    // it, not between its two bytes.
    return c == '\n' || c == ' ' || c == ',' || c == '.' || c == ';' || c == '\t';
}

bool isRightSeparator(char c)
{
    return c == '\r' || c == ' ' || c == ',' || c == '.' || c == ';' || c == '\t';
}

// The line break at the end of a text: its first byte, or len when none.
int finalBreak(const std::string& text)
{
    const int len = static_cast<int>(text.size());
    if (len == 0 || text[len - 1] != '\n')
        return len;
    // With "ab" followed by CR LF or by LF alone the result is 2; a text without a final break
    // gives its length.
    return len >= 2 && text[len - 2] == '\r' ? len - 2 : len - 1;
}
} // namespace

// The model.

bool TextPara::canModify() const
{
    // Moving and selecting ask for less than this, so a read-only text can still be selected and
    // copied.
    return ownerEditable() && !readOnly && focused;
}

void TextPara::placeCaret()
{
    CalcCursorPos();
    // keyUp and keyDown call CalcCursorPos alone instead, so column keeps its value while the
    // caret passes over short lines.
    column = caretX;
}

void TextPara::setBounds(bool keepAnchor)
{
    selA = cursor;
    if (!keepAnchor)
        selB = cursor;
}

bool TextPara::hasSelection() const
{
    const int len = length();
    if (selA == selB)
        return false;
    // Ends outside the text do not make a selection: with length 5, ends 5 and 6 count as none,
    // and keyRight can leave the cursor at 6.
    if (selA < 1 && selB < 1)
        return false;
    return !(selA >= len && selB >= len);
}

bool TextPara::isCharAllowed(const unsigned char* bytes, int count) const
{
    // A two-byte character is judged by its trail byte alone; the start character and the excluded
    // list apply to single bytes.
    if (count == 2)
        return bytes[1] >= 63;
    // Read as signed: bytes from 128 that are not lead bytes stay out while
    // the start character is 0 or more.
    if (static_cast<signed char>(bytes[0]) < static_cast<signed char>(editStartChr))
        return false;
    return excluded.find(static_cast<char>(bytes[0])) == std::string::npos;
}

// Walks from the start of the text, because a byte alone does not tell whether it is a trail or a
// single character. For one single byte and one pair with pos 3, i goes 0, 1, 3 and the result is
// true.
bool TextPara::endsWithDoubleByte(const char* t, int len, int pos)
{
    bool last = false;
    int i = 0;
    do
    {
        if (i >= len)
            break;
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < len)
        {
            last = true;
            i += 2;
        }
        else
        {
            last = false;
            ++i;
        }
    } while (i < pos);
    return last;
}

void TextPara::insertChar(int ch)
{
    if (!canModify())
        return;
    deleteSelection();
    const unsigned char low = static_cast<unsigned char>(ch & 0xFF);
    const bool lineBreak = low == '\r' || low == '\n';
    if (lineBreak && !canenter)
        return;
    // The low byte comes first in the text and decides whether there is a second: ch 0xA1B0 gives
    // B0, then A1.
    unsigned char bytes[2] = {low, static_cast<unsigned char>((ch >> 8) & 0xFF)};
    const int count = codepage::IsDBCSLeadByte(low) ? 2 : 1;
    if (!isCharAllowed(bytes, count))
    {
        owner->scriptprc("OnKeyCharErr", script::ARGS(static_cast<long>(ch)));
        return;
    }
    // A handler that answers 0 keeps the character out; one that answers
    // nothing lets it in.
    const script::CFUNRESULT r = owner->scriptprc("OnInsertChar", script::ARGS(static_cast<long>(ch)));
    if (r.IsCall() && r.hasValue() && r.to_scriptobject()->to_long() == 0)
        return;
    if (owner->isDestroyed())
        return;
    // The handler may have changed the text, and std::string::insert throws for a position past
    // the end, so the cursor is brought into range again.
    cursor = std::clamp(cursor, 0, length());
    std::string add;
    // CR and LF both become a CR LF pair. In a number field the single byte stays and IsNumber
    // then refuses it.
    if (lineBreak && !onlynumber)
        add = "\r\n";
    else
        add.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    if (onlynumber)
    {
        // The whole result is tested, not just the new character: a point typed into "1.5" would
        // be a second one and is refused.
        std::string next = text;
        next.insert(static_cast<size_t>(cursor), add);
        if (!Text::IsNumber(next.c_str()))
            return;
    }
    text.insert(static_cast<size_t>(cursor), add);
    cursor += static_cast<int>(add.size());
    after = false;
    layout();
    placeCaret();
    selA = selB = cursor;
}

void TextPara::insertText(const char* t, bool needFocus)
{
    if ((needFocus && !focused) || !t || !ownerEditable() || readOnly)
        return;
    std::string kept;
    for (size_t i = 0; t[i];)
    {
        const unsigned char b = static_cast<unsigned char>(t[i]);
        if (codepage::IsDBCSLeadByte(b))
        {
            if (!t[i + 1])
                break; // a lead byte at the very end
            const unsigned char pair[2] = {b, static_cast<unsigned char>(t[i + 1])};
            if (isCharAllowed(pair, 2))
                kept.append(t + i, 2);
            i += 2;
            continue;
        }
        if (isCharAllowed(&b, 1))
            kept += static_cast<char>(b);
        ++i;
    }
    // Removing by bytes cannot split a pair, since the trail bytes let in above are 63 or more and
    // so never CR or LF.
    if (!canenter)
        kept.erase(std::remove_if(kept.begin(), kept.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   kept.end());
    // A text that was full takes nothing, though the selection still goes.
    const bool full = maxsize >= 1 && length() >= maxsize;
    deleteSelection();
    if (cursor < 0)
        cursor = 0;
    if (full)
        return;
    cursor = std::min(cursor, length());
    // Built as a copy first, so a result that is no number is not stored: "1a" put into a number
    // field adds nothing, not even the 1.
    std::string next = text;
    next.insert(static_cast<size_t>(cursor), kept);
    if (!onlynumber || Text::IsNumber(next.c_str()))
    {
        text = std::move(next);
        cursor += static_cast<int>(kept.size());
    }
    after = false;
    // The cut comes off the end of the whole text, not off the inserted part: "XY" put into "abcd"
    // at 1 with a limit of 5 gives "aXYbc".
    if (maxsize >= 1 && length() > maxsize)
        truncateToLimit();
    layout();
    placeCaret();
}

void TextPara::truncateToLimit()
{
    const int len = length();
    int i = 0;
    // Steps by whole characters, so a pair that starts below the limit is kept and the result may
    // be one byte longer: with a limit of 3, two pairs keep 4 bytes. The min below covers a lone
    // lead byte at the end.
    while (i < len && i < maxsize)
        i += isLead(i) ? 2 : 1;
    text.resize(static_cast<size_t>(std::min(i, len)));
}

bool TextPara::deleteSelection()
{
    if (!canModify() || !hasSelection())
        return false;
    const int len = length();
    // The ends may stand in either order and past the text: 7 and 2 in a text of 5 bytes erase
    // from 2 to 5.
    const int lo = std::clamp(std::min(selA, selB), 0, len);
    const int hi = std::clamp(std::max(selA, selB), 0, len);
    text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    cursor = selA = selB = lo;
    after = false;
    layout();
    placeCaret();
    return true;
}

void TextPara::keyDelete()
{
    if (!canModify())
        return;
    if (hasSelection())
    {
        deleteSelection();
        return;
    }
    if (cursor < 0 || cursor >= length())
        return;
    selA = cursor;
    // Marks the character at the cursor and lets deleteSelection do the rest. A CR takes its LF
    // along; the end may pass the text here, since deleteSelection clamps it.
    selB = cursor + (text[cursor] == '\r' || isLead(cursor) ? 2 : 1);
    deleteSelection();
}

void TextPara::keyBackspace()
{
    if (!canModify())
        return;
    if (hasSelection())
    {
        deleteSelection();
        return;
    }
    const int len = length();
    if (cursor < 1 || len == 0)
        return;
    // A line break before the cursor goes as CR LF.
    const int at = cursor >= len ? len : cursor;
    const bool two = text[at - 1] == '\n' || endsWithDoubleByte(text.c_str(), len, at);
    selA = at;
    selB = std::max(at - (two ? 2 : 1), 0);
    deleteSelection();
}

bool TextPara::collapseSelection(bool toStart)
{
    if (!hasSelection())
        return false;
    // A plain arrow key with a selection only drops it: with ends 2 and 5, Left goes to 2 and
    // Right to 5, with no further step.
    cursor = toStart ? std::min(selA, selB) : std::max(selA, selB);
    selA = selB = cursor;
    caretDirty = true;
    return true;
}

int TextPara::wordStart(int p) const
{
    const int len = length();
    if (len == 0 || p == 0)
        return 0;
    if (p >= len)
        p = finalBreak(text);
    // Starting two back steps over a separator right before p. In "ab cd" position 5 gives 3, and
    // 3 gives 0.
    for (int i = p - 2; i >= 0; --i)
        if (i < len && isLeftSeparator(text[i]))
            return i + 1;
    return 0;
}

int TextPara::wordEnd(int p) const
{
    const int len = length();
    if (len == 0)
        return 0;
    const int limit = p >= len ? finalBreak(text) : len;
    // Starting one past p leaves a separator the cursor stands at. In "ab cd" position 0 gives 2,
    // and 2 gives 5.
    for (int i = std::max(p + 1, 0); i < limit; ++i)
        if (isRightSeparator(text[i]))
            return i;
    return limit;
}

void TextPara::keyLeft(bool shift, bool ctrl)
{
    if (!ownerEditable() || !focused)
        return;
    const int len = length();
    if (ctrl)
    {
        cursor = wordStart(cursor);
        placeCaret();
        setBounds(shift);
    }
    else if (!shift && collapseSelection(true))
    {
    }
    else if (cursor >= 1 && len > 0)
    {
        const bool atEnd = cursor >= len;
        const int at = atEnd ? len : cursor;
        // At the end c starts one byte back already, so each branch takes one less off there. An
        // "a" with CR LF at position 3 starts with c 2, steps over the CR and ends at 1; a pair
        // before an inner cursor at 4 gives 2.
        int c = atEnd ? len - 1 : cursor;
        if (endsWithDoubleByte(text.c_str(), len, at))
            c -= atEnd ? 1 : 2;
        else if (text[at - 1] == '\n')
        {
            c -= atEnd ? 0 : 1;
            if (c >= 1 && text[c - 1] == '\r')
                --c;
        }
        else
            c -= atEnd ? 0 : 1;
        cursor = std::max(c, 0);
        caretDirty = true;
        setBounds(shift);
    }
    if (caretDirty)
    {
        after = false;
        placeCaret();
    }
}

void TextPara::keyRight(bool shift, bool ctrl)
{
    if (!ownerEditable() || !focused)
        return;
    const int len = length();
    if (ctrl)
    {
        cursor = wordEnd(cursor);
        placeCaret();
        setBounds(shift);
    }
    else if (!shift && collapseSelection(false))
    {
    }
    else
    {
        // Past the last byte the cursor may go to len + 1; hasSelection and keyLeft treat this
        // like the end.
        if (cursor == len - 1)
            cursor = len;
        else if (cursor > len - 1)
            cursor = len + 1;
        else
        {
            int step = 1;
            if (isLead(cursor))
                step = 2;
            else if (text[cursor] == '\r' && cursor + 1 < len - 1 && text[cursor + 1] == '\n')
                step = 2;
            cursor = std::min(std::max(cursor, 0) + step, len);
        }
        caretDirty = true;
        setBounds(shift);
    }
    if (caretDirty)
    {
        after = false;
        placeCaret();
    }
}

void TextPara::keyUp(bool shift, bool ctrl)
{
    if (!ownerEditable() || !focused)
        return;
    if (ctrl && scrollY < 0)
        scrollY = std::min(scrollY + H() + yspace, 0);
    if (cursorLine > 0 && cursorLine < lines.count())
    {
        const int line = cursorLine - 1;
        cursor = indexAtX(line, column);
        // One index can be both the end of a wrapped line and the start of the next. after says
        // that the caret belongs at the end of the upper one.
        after = cursor == lines[line].first + lines[line].count;
        CalcCursorPos();
    }
    selA = cursor;
    if (!(shift && !ctrl))
        selB = cursor;
}

void TextPara::keyDown(bool shift, bool ctrl)
{
    if (!ownerEditable() || !focused)
        return;
    if (ctrl && allHeight > areaHeight)
    {
        // The lowest offset the view may reach by scrolling: an area of 100, a text of 300 and a
        // drawendy of 4 give -204.
        const int bottom = areaHeight - allHeight - drawendy;
        if (scrollY > bottom)
            scrollY = std::max(scrollY - (H() + yspace), bottom);
    }
    if (cursorLine >= 0 && cursorLine < lines.count() - 1)
    {
        const int line = cursorLine + 1;
        cursor = indexAtX(line, column);
        after = cursor == lines[line].first + lines[line].count;
        CalcCursorPos();
    }
    setBounds(shift);
}

void TextPara::keyPageDown(bool shift)
{
    pageBy(1, shift);
}

void TextPara::keyPageUp(bool shift)
{
    pageBy(-1, shift);
}

// One page of visible rows down (1) or up (-1): the view scrolls by the
// page, held inside the text, and the caret moves as many lines at its column.
void TextPara::pageBy(int direction, bool shift)
{
    const int step = H() + yspace;
    // A step of 0 is refused because the row count divides by it, and a text lower than its area
    // has no page to turn.
    if (!focused || !fixedSize || !ownerEditable() || allHeight < areaHeight || lines.count() < 1 ||
        step == 0)
        return;
    // Whole rows only: an area of 100 with margins of 5 and 5 and a step of 20 gives 4.
    const int rows = (areaHeight - drawstarty - drawendy) / step;
    if (rows <= 0)
        return;
    if (direction > 0)
        scrollY = std::max(scrollY - rows * step, areaHeight - allHeight - drawendy);
    else
        scrollY = std::min(scrollY + rows * step, 0);
    cursorLine = std::clamp(cursorLine + direction * rows, 0, lines.count() - 1);
    cursor = indexAtX(cursorLine, column);
    after = cursor == lines[cursorLine].first + lines[cursorLine].count;
    CalcCursorPos();
    setBounds(shift);
}

void TextPara::keyHome(bool shift, bool wholeText)
{
    if (!ownerEditable())
        return;
    after = false;
    if (wholeText)
    {
        cursor = 0;
        CalcCursorPos();
        selA = 0;
        if (!shift)
            selB = 0;
    }
    else if (cursorLine >= 0 && cursorLine < lines.count())
    {
        selA = lines[cursorLine].first;
        if (!shift)
            selB = selA;
        if (cursor != selA)
        {
            cursor = selA;
            CalcCursorPos();
        }
    }
    column = caretX;
}

void TextPara::keyEnd(bool shift, bool wholeText)
{
    if (!ownerEditable())
        return;
    if (wholeText)
    {
        after = true;
        cursor = length();
        CalcCursorPos();
        setBounds(shift);
    }
    else if (cursorLine >= 0 && cursorLine < lines.count())
    {
        const TextLine& line = lines[cursorLine];
        // Asks for the position just right of the line's edge, which gives the last place on that
        // line.
        const int c = indexAtX(cursorLine, line.x + line.width + drawstartx + 1);
        after = c == line.first + line.count;
        selA = c;
        if (!shift)
            selB = c;
        if (cursor != c)
        {
            cursor = c;
            CalcCursorPos();
        }
    }
    column = caretX;
}

void TextPara::selectAll()
{
    selA = 0;
    selB = cursor = length();
    caretDirty = true;
}

void TextPara::Copy()
{
    if (!focused || !hasSelection())
        return;
    const int len = length();
    const int lo = std::clamp(std::min(selA, selB), 0, len);
    const int hi = std::clamp(std::max(selA, selB), 0, len);
    // A password gives one star per byte, so 3 selected bytes are copied as "***".
    const std::string out = password ? std::string(static_cast<size_t>(hi - lo), '*')
                                     : text.substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
    StaticMethod::SetClipBoardData(out.c_str());
}

void TextPara::Cut()
{
    if (!focused)
        return;
    // Copies before deleting, as deleteSelection collapses both ends. In a read-only text Cut
    // stops after this and acts as Copy.
    Copy();
    if (ownerEditable() && !readOnly)
        deleteSelection();
}

void TextPara::Paste()
{
    if (!ownerEditable() || readOnly || !focused)
        return;
    const int size = StaticMethod::GetClipBoardDataLen();
    if (size <= 0)
        return;
    // One zeroed byte beyond the reported size, because insertText reads up to a zero byte.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    if (StaticMethod::GetClipBoardData(buffer.data(), size + 1))
        insertText(buffer.data(), true);
}

void TextPara::mouseDown(int x, int y)
{
    if (!focused || !ownerEditable())
        return;
    placeCursorAt(x - scrollX, y, true);
    mouseSelecting = true;
    selA = cursor;
    dragX = x;
    dragY = y;
    // Without Shift the anchor moves to the click; with Shift it stays, so the click extends the
    // selection.
    if (!shiftDown())
        selB = cursor;
    owner->repaint(true);
}

void TextPara::dragSelect(int dx, int dy)
{
    if (!focused || !ownerEditable())
        return;
    // The left button is asked for directly, so a release that this text was not told of still
    // ends the selecting.
    mouseSelecting = isDown(GetAsyncKeyState(1));
    if (!mouseSelecting)
        return;
    dragX += dx;
    dragY += dy;
    placeCursorAt(dragX - scrollX, dragY, true);
    selA = cursor;
    owner->repaint(true);
}

void TextPara::selectWord(int x, int y)
{
    if (!focused || !ownerEditable())
        return;
    placeCursorAt(x - scrollX, y, true);
    // In "ab cd" a double click at 4 gives 3 and 5, so "cd" is selected while the cursor stays at
    // 4.
    selA = wordStart(cursor);
    selB = wordEnd(cursor);
    owner->repaint(true);
}

void TextPara::wheelScroll(int notches)
{
    if (!fixedSize || !ownerEditable() || allHeight < areaHeight || lines.count() < 1)
        return;
    scrollTo(scrollX, scrollY + (H() + yspace) * notches);
}

// The item.

bool Text::IsNumber(const char* t)
{
    if (!t)
        return true;
    // Empty text, "-" and "." pass too, so that a number can be typed one character at a time.
    // "1-2" and "1.2.3" fail.
    bool point = false;
    for (int i = 0; t[i]; ++i)
    {
        const char c = t[i];
        if (i == 0 && c == '-')
            continue;
        if (c == '.')
        {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

void Text::setInsertsrc(const char* text)
{
    // Works without focus, unlike Paste, but the filters and the size limit still apply.
    if (m_para)
        m_para->insertText(text, false);
}

void Text::KEY_INPUT(int key)
{
    if (!m_para)
        return;
    LockGuard guard;
    const bool shift = shiftDown();
    const bool ctrl = ctrlDown();
    TextPara& p = *m_para;
    // These are Windows virtual key codes: 8 is Backspace, 33 to 36 are Page Up, Page Down, End
    // and Home, 37 to 40 the arrows and 46 Delete. Other keys return without a repaint.
    switch (key)
    {
    case 8:
        p.keyBackspace();
        break;
    case 33:
        p.keyPageUp(shift);
        break;
    case 34:
        p.keyPageDown(shift);
        break;
    case 35:
        p.keyEnd(shift, ctrl);
        break;
    case 36:
        p.keyHome(shift, ctrl);
        break;
    case 37:
        p.keyLeft(shift, ctrl);
        break;
    case 38:
        p.keyUp(shift, ctrl);
        break;
    case 39:
        p.keyRight(shift, ctrl);
        break;
    case 40:
        p.keyDown(shift, ctrl);
        break;
    case 46:
        p.keyDelete();
        break;
    default:
        return;
    }
    repaint(true);
}

void Text::KEY_CHAR(int ch)
{
    if (!m_para)
        return;
    TextPara& p = *m_para;
    // For characters Ctrl also counts as the message queue saw it.
    const bool ctrl = ctrlDown() || isDown(GetKeyState(17));
    const bool enter = ch == 10 || ch == 13;
    if (ctrl)
    {
        // With Ctrl held letters arrive as control characters, counted from A as 1: 3 is C, 22 is
        // V and 24 is X.
        switch (ch)
        {
        case 3:
            p.Copy();
            return;
        case 22:
            p.Paste();
            repaint(true);
            return;
        case 24:
            p.Cut();
            repaint(true);
            return;
        case 1:
            if (p.focused)
                p.selectAll();
            repaint(true);
            return;
        default:
            break;
        }
        if (enter && !p.canctrlenter)
        {
            KEY_CTRLENTER();
            return;
        }
    }
    if (enter && !p.canenter)
    {
        KEY_ENTER();
        return;
    }
    if (ch == 9 && !p.cantab)
    {
        KEY_TAB();
        return;
    }
    if (ch == 27)
    {
        scriptprc("OnEsc");
        return;
    }
    if (ch < 31 && ch != 13)
        return;
    if (p.onlynumber && !(ch == '.' || ch == '-' || (ch >= '0' && ch <= '9')))
        return;
    // The selection goes before the limit is checked, so typing over it works in a full text: 5 of
    // 5 bytes with 2 selected leaves room for 2.
    if (p.canModify())
        p.deleteSelection();
    const bool lead = codepage::IsDBCSLeadByte(static_cast<unsigned char>(ch & 0xFF));
    if (lead)
        p.dbcsToggle = !p.dbcsToggle;
    const int bytes = lead ? 2 : 1;
    // A pair needs room for both bytes: at length 4 with a limit of 5 it is dropped. A limit below
    // 1 means none.
    if (!(p.maxsize >= 1 && p.length() + bytes > p.maxsize))
        p.insertChar(ch);
    repaint(true);
}

void Text::KEY_Home(bool wholeText)
{
    if (m_para)
        m_para->keyHome(false, wholeText);
}

void Text::KEY_End(bool wholeText)
{
    if (m_para)
        m_para->keyEnd(false, wholeText);
}

bool Text::KEY_ENTER()
{
    scriptprc("OnEnter");
    return true;
}

bool Text::KEY_CTRLENTER()
{
    scriptprc("OnCtrlEnter");
    return true;
}

bool Text::KEY_TAB()
{
    const bool shift = shiftDown();
    // A handler may cut the tree: the item stays whole until the end.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    Item* parent = getParent();
    Child* children = parent ? parent->getChild() : nullptr;
    if (!children || children->size() < 2)
    {
        scriptprc("OnTab");
        return true;
    }
    std::vector<script::VREFT<Item>> candidates;
    int self = -1;
    for (int i = 0; i < children->size(); ++i)
    {
        Item* item = children->elementAt(i);
        if (!item || item->isDestroyed() || !item->isVisible() || item->getObjectType() != 99)
            continue;
        if (item == this)
            self = static_cast<int>(candidates.size());
        candidates.emplace_back(item);
    }
    if (self >= 0)
    {
        const int last = static_cast<int>(candidates.size()) - 1;
        // The order wraps round: of three candidates, Tab at 2 goes to 0 and Shift+Tab at 0 goes
        // to 2. A lone candidate keeps -1 and the focus stays.
        int next = -1;
        if (!shift)
            next = self < last ? self + 1 : (self > 0 ? 0 : -1);
        else
            next = self > 0 ? self - 1 : (self < last ? last : -1);
        if (next >= 0)
        {
            // Focus is given up first, so the input method's focusOut for this text comes before
            // the next one's focusIn.
            setFocus(false);
            candidates[static_cast<size_t>(next)]->setFocus(true);
        }
    }
    scriptprc("OnTab");
    return true;
}

// Mouse.

bool Text::OnMouseDownL(MouseEvent* e, int x, int y)
{
    if (IsEdit())
    {
        if (!m_para)
            return false;
        // Focus comes first: mouseDown does nothing without it, and OnFocus puts the cursor at the
        // end of the text, which mouseDown then moves to the click.
        setFocus(true);
        m_para->mouseDown(x, y);
        KEYCHARITEM = this;
    }
    return Item::OnMouseDownL(e, x, y);
}

bool Text::OnDrag(int x, int y)
{
    if (!IsEdit())
        return Item::OnDrag(x, y);
    if (m_para && m_para->showcursor)
        m_para->dragSelect(x, y);
    return false;
}

bool Text::OnLBDClick(MouseEvent* e, int x, int y)
{
    if (IsEdit() && m_para)
        m_para->selectWord(x, y);
    return Item::OnLBDClick(e, x, y);
}

bool Text::OnMouseWhell(MouseEvent* e, int x, int y)
{
    if (m_para && e)
    {
        const bool edit = IsEdit();
        if (((edit && m_para->focused) || (!edit && m_para->wheel)) && m_para->lines.count() > 1)
        {
            // The high word is a signed distance of 120 per notch: 0xFF88 is -120 and gives -1.
            // Without the signed cast it would be a large positive number.
            const int notches = static_cast<int16_t>(static_cast<uint16_t>(e->wParam >> 16)) / 120;
            m_para->wheelScroll(notches);
            repaint(true);
        }
    }
    return Item::OnMouseWhell(e, x, y);
}

// Focus.

namespace
{
// The window's key-item method, called with the text as the calling object.
void regUseKey(Item* text, Window* window, long on, long ime)
{
    if (!window)
        return;
    script::ARGS args(on, ime);
    script::CLALLFUNEXDATA extra("REGUSEKEY", text);
    window->script_callfunc(script::idOf("REGUSEKEY"), args, &extra);
}
} // namespace

void Text::OnFocus()
{
    if (IsEdit() && m_para)
    {
        script::VREFT<Item> keep;
        if (GetRef() > 0)
            keep = this;
        TextPara& p = *m_para;
        chgHotCursor(true);
        p.cursor = p.length();
        p.after = false;
        p.CalcCursorPos();
        p.column = p.caretX;
        const int ime = p.password ? 0 : 1;
        Window* window = getWindow();
        regUseKey(this, window, 1, ime);
        const TextImeHooks& hooks = TextImeHooks::current();
        hooks.enable(window, ime);
        int x = 0, y = 0;
        getPosOfWindow(x, y);
        RECT rect{x, y, x + getWidth(), y + getHeight()};
        hooks.focusIn(window, &rect);
        const TextFont& f = p.font;
        // A width of 0 or less is replaced by half the height, so a height of 16 gives 8.
        hooks.setFont(window, f.width > 0 ? f.width : f.height / 2, f.height, f.weight, f.italic, f.underline,
                      f.face.c_str(), f.borderColor,
                      static_cast<unsigned long>(static_cast<uint32_t>(f.color)), f.antialias);
        KEYCHARITEM = this;
    }
    Item::OnFocus();
}

void Text::OnLostFocus()
{
    if (IsEdit())
    {
        Window* window = getWindow();
        regUseKey(this, window, 0, 0);
        TextImeHooks::current().focusOut(window);
    }
    // Another text may have taken the keys by now, and its claim must stay.
    if (KEYCHARITEM == this)
        KEYCHARITEM = nullptr;
    chgHotCursor(false);
    repaint(true);
    Item::OnLostFocus();
}
