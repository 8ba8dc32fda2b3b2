// The input method's windows drawn by the runtime in custom-draw mode: the
// composition at the caret, the candidate or reading window beside it and
// the language indicator; and clicks on them turned into the input method's
// keys.
#include <algorithm>
#include <cstring>
#include <string>

#include "screenime.h"
#include "wininput.h"
#include "winmessage.h"

namespace
{
// Draws the composition, the candidate or reading window and the indicator from the text and state
// that ImeEngine holds, and answers mouse clicks on them. drawComposition comes first in a frame:
// it stores the anchor and the line height from which drawCandidateOrReading places its window.
// That in turn leaves behind the candidate rectangle and the joined candidate line, which
// handleMouse needs for its hit tests. A click never changes the engine directly; it is sent as
// key presses that the input method handles like typed ones.
constexpr int kPrimaryChinese = 0x04;
constexpr int kPrimaryJapanese = 0x11;
constexpr int kPrimaryKorean = 0x12;

// A lead byte counts as two only if another byte follows it, so a cut-off character at the end of
// the text cannot carry a loop past the terminator.
int charLength(const char* text, int at)
{
    return ImeEngine::isLeadByte(static_cast<unsigned char>(text[at])) && text[at + 1] ? 2 : 1;
}

void pressKey(BYTE vk)
{
    keybd_event(vk, 0, 0, 0);
    keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

// A count of 0 or less presses nothing, which handleMouse relies on when the click lands on the
// present position.
void pressKeys(BYTE vk, int n)
{
    for (int i = 0; i < n; ++i)
        pressKey(vk);
}

// The digit a candidate row shows, which is the key that picks it.
BYTE rowKey(int row)
{
    // The modulo wraps the tenth row: with a numbering base of 1, row 9 gives '0'. The character
    // codes of the digits are also their virtual key codes.
    return static_cast<BYTE>('0' + (row + ImeEngine::numberingBase()) % 10);
}

// The right and bottom edges are outside, so an empty rectangle contains no point.
bool contains(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
} // namespace

// Measures and paints the text one character at a time, since each can have its own colours and
// the line can wrap between any two. An empty composition returns early and leaves the anchor as
// it was.
void IME_ScreenInfo::drawComposition(IMEConcept* drawer)
{
    if (FLAGS != 3 || !drawer)
        return;
    const char* text = ImeEngine::compositionText();
    if (!text[0])
        return;
    std::string& shown = ImeEngine::screenComposition();
    shown = text;
    const int lineHeight = compositionFont.lfHeight < 0 ? 16 : compositionFont.lfHeight + 2;
    // drawCandidateOrReading takes its line height from this rectangle, so bottom has to follow
    // the font here.
    focus.bottom = focus.top + lineHeight;
    int sw = 0, sh = 0;
    drawer->getScreenSize(&sw, &sh);
    RECT r{focus.left + caret.x, focus.top + caret.y, focus.right, focus.bottom + caret.y};
    // A start beyond the right edge moves to the beginning of the next line before the anchor is
    // taken.
    if (r.left >= sw)
    {
        r.left = 0;
        r.top += lineHeight;
        r.bottom += lineHeight;
    }
    const int caretAt = ImeEngine::caretByte();
    const int length = static_cast<int>(shown.size());
    const unsigned char* attributes = ImeEngine::compositionAttributes();
    RECT caretRect{r.left - 1, r.top, r.left + 1, r.bottom};
    // The anchor is where the composition starts: clicks are measured from
    // it and the candidate window is placed by the caret's x from it.
    anchor = POINT{r.left, r.top};
    for (int i = 0; i < length;)
    {
        const int n = charLength(shown.c_str(), i);
        // A caret byte inside a double-byte character counts as standing before it: with a
        // character at bytes 2 and 3, both 2 and 3 put the caret at its left edge.
        if (caretAt >= i && caretAt < i + n)
            caretRect = RECT{r.left - 1, r.top, r.left + 1, r.bottom};
        SIZE size{};
        drawer->getTextExtent(shown.c_str() + i, &size, n);
        r.right = r.left + size.cx;
        uint32_t fore = compText, back = compBack;
        // Attributes are indexed by byte, and the one at the first byte decides for the whole
        // character.
        if (attributes[i] == ATTR_TARGET_CONVERTED)
        {
            fore = convertedText;
            back = convertedBack;
        }
        else if (attributes[i] == ATTR_TARGET_NOTCONVERTED)
        {
            fore = notConvertedText;
            back = notConvertedBack;
        }
        else if (ImeEngine::primaryLanguage() == kPrimaryKorean && !caretShown)
            fore = editTextColour;
        drawer->fillRect(&r, back);
        drawer->setColor(fore & 0x00FFFFFF);
        drawer->drawText(shown.c_str() + i, &r, n);
        // The wrap comes after the drawing: on a screen 800 wide, a character spanning 790 to 806
        // is still painted there and the next one starts at x 0.
        if (r.right < sw)
            r.left = r.right;
        else
        {
            r.left = 0;
            r.top += lineHeight;
            r.bottom += lineHeight;
        }
        i += n;
    }
    if (caretShown)
    {
        // No character in the loop matches a caret at the end of the text; r has by now moved on
        // to where the next character would go.
        if (caretAt >= length)
            caretRect = RECT{r.left - 1, r.top, r.left + 1, r.bottom};
        drawer->fillRect(&caretRect, compCaret);
    }
}

// Measures the content, finds a place for the window, then paints it. The content is a column of
// rows or one line, and the steps have to run in this order because the placement needs the final
// width and height.
void IME_ScreenInfo::drawCandidateOrReading(IMEConcept* drawer, bool reading)
{
    if (FLAGS != 3 || !drawer)
        return;
    const int rows = reading ? 4 : 10;
    const uint32_t text = reading ? readingText : candText;
    const uint32_t back = reading ? readingBack : candBack;
    const uint32_t selText = reading ? readingSelText : candSelText;
    const uint32_t selBack = reading ? readingSelBack : candSelBack;
    const char* composition = ImeEngine::compositionText();

    int offsetX = 0;
    if (!(ImeEngine::language() == 0x0404 && ImeEngine::imeId(0) == 0))
        drawer->charToX(composition, ImeEngine::caretByte(), 0, &offsetX);

    const bool vertical = reading ? !ImeEngine::oneLineReading() : ImeEngine::verticalCandidates();
    int w = 0, h = 0, rowHeight = 0;
    if (vertical)
    {
        for (int i = 0; i < rows && ImeEngine::entry(i)[0]; ++i)
        {
            SIZE size{};
            drawer->getTextExtent(ImeEngine::entry(i), &size, -1);
            w = std::max<int>(w, size.cx);
            rowHeight = std::max<int>(rowHeight, size.cy);
        }
        // The height covers all the rows even if fewer are filled: three candidates 16 high still
        // give a window of 160, so it keeps its height when the last page is short.
        h = rowHeight * rows;
    }
    else if (!reading)
    {
        candidateLine.clear();
        candidateLineSelStart = 0;
        candidateLineSelLength = 0;
        for (int i = 0; i < ImeEngine::kEntries && ImeEngine::entry(i)[0]; ++i)
        {
            std::string piece = std::string(ImeEngine::entry(i)) + " ";
            if (piece.size() > 31)
            {
                // Cut to 31 bytes, never inside a double-byte character.
                size_t at = 0;
                // A piece of sixteen double-byte characters and its space has 33 bytes; the walk
                // stops at 30, as another whole character would reach 32.
                while (at < piece.size())
                {
                    const size_t n = static_cast<size_t>(charLength(piece.c_str(), static_cast<int>(at)));
                    if (at + n > 31)
                        break;
                    at += n;
                }
                piece.resize(at);
            }
            // The first candidate that does not fit ends the line. If the selected one is among
            // those left out, the selection length stays 0 and no band is drawn.
            if (candidateLine.size() + piece.size() > 255)
                break;
            if (i == ImeEngine::selection())
            {
                // With "ab" and "cd" in the list and the second selected, the start is 3 and the
                // length 2, so the separating space stays outside the band.
                candidateLineSelStart = static_cast<int>(candidateLine.size());
                candidateLineSelLength = static_cast<int>(piece.size()) - 1;
            }
            candidateLine += piece;
        }
        if (!candidateLine.empty() && candidateLine.back() == ' ')
            candidateLine.pop_back();
        SIZE size{};
        drawer->getTextExtent(candidateLine.c_str(), &size, -1);
        w = size.cx;
        h = size.cy;
    }
    else
    {
        SIZE size{};
        drawer->getTextExtent(ImeEngine::oneLineReadingText(), &size, -1);
        w = size.cx;
        h = size.cy;
    }

    // Below the composition, above it, right of the caret at the top,
    // left of it, or at the left edge.
    const int ax = anchor.x, ay = anchor.y;
    const int lineHeight = focus.bottom - focus.top;
    int sw = 0, sh = 0;
    drawer->getScreenSize(&sw, &sh);
    auto keepInside = [sw](RECT& r)
    {
        if (r.right > sw)
        {
            // left has to move before right is overwritten, as the overhang is computed from
            // right. With a width of 800, a window from 750 to 850 becomes 700 to 800.
            r.left -= r.right - sw;
            r.right = sw;
        }
    };
    RECT r{ax, ay + lineHeight, ax + w, ay + lineHeight + h};
    keepInside(r);
    if (r.bottom > sh)
    {
        r = RECT{ax + offsetX, ay - h, ax + offsetX + w, ay};
        keepInside(r);
        // With no room above either, the window goes to the top of the screen and beside the
        // caret, so that it does not cover the character being typed.
        if (r.top < 0)
        {
            int x2 = 0;
            drawer->charToX(composition, ImeEngine::caretByte(), 1, &x2);
            r = RECT{ax + x2, 0, ax + x2 + w, h};
            if (r.right > sw)
            {
                r = RECT{ax + offsetX - w, 0, ax + offsetX, h};
                if (r.left < 0)
                {
                    r.left = 0;
                    r.right = w;
                }
            }
        }
    }
    // Only candidates can be clicked, so a reading window must not replace the area that
    // handleMouse tests.
    if (!reading)
        candidateRect = r;

    drawer->fillRect(&r, back);
    if (vertical)
    {
        int top = r.top;
        for (int i = 0; i < rows; ++i)
        {
            RECT row{r.left, top, r.right, top + rowHeight};
            if (i == ImeEngine::selection())
            {
                drawer->fillRect(&row, selBack);
                drawer->setColor(selText & 0x00FFFFFF);
            }
            else
                drawer->setColor(text & 0x00FFFFFF);
            drawer->drawText(ImeEngine::entry(i), &row, -1);
            top += rowHeight;
        }
        return;
    }
    drawer->setColor(text & 0x00FFFFFF);
    if (reading)
    {
        drawer->drawText(ImeEngine::oneLineReadingText(), &r, -1);
        return;
    }
    drawer->drawText(candidateLine.c_str(), &r, -1);
    // The whole line is already painted in the normal colour; the selected part is painted over
    // it, between the x positions of its first byte and of the byte after it.
    if (ImeEngine::selection() >= 0 && candidateLineSelLength > 0)
    {
        int x1 = 0, x2 = 0;
        drawer->charToX(candidateLine.c_str(), candidateLineSelStart, 0, &x1);
        drawer->charToX(candidateLine.c_str(), candidateLineSelStart + candidateLineSelLength, 0, &x2);
        RECT band{r.left + x1, r.top, r.left + x2, r.bottom};
        drawer->fillRect(&band, selBack);
        drawer->setColor(selText & 0x00FFFFFF);
        drawer->drawText(candidateLine.c_str() + candidateLineSelStart, &band, candidateLineSelLength);
    }
}

void IME_ScreenInfo::drawIndicator(IMEConcept* drawer)
{
    if (!drawer)
        return;
    RECT r{indicator.left + indicatorMargin, indicator.top + indicatorMargin,
           indicator.right - indicatorMargin, indicator.bottom - indicatorMargin};
    const char* text = "En";
    // In custom-draw mode the engine's own state decides; otherwise the open status of the input
    // context does. In both cases "En" remains when the input method is off.
    if (FLAGS == 3)
    {
        if (ImeEngine::isEnabled() && ImeEngine::inputState() == 1)
            text = ImeEngine::indicatorText();
    }
    else if (context && ImmGetOpenStatus(context))
        text = ImeEngine::indicatorText();
    drawer->setColor(indicatorColour & 0x00FFFFFF);
    drawer->drawText(text, &r, -1);
}

// Returns true when the click belonged to the composition or the candidate window, even if no key
// was pressed for it, and false to let it through.
bool IME_ScreenInfo::handleMouse(IMEConcept* drawer, HWND, UINT msg, int, int, WPARAM, LPARAM lParam)
{
    if (FLAGS != 3 || !drawer || (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK))
        return false;
    // The cast to 16 bits with sign keeps positions left of or above the window negative: 0xFFFF
    // becomes -1.
    const int x = static_cast<int16_t>(lParam & 0xFFFF);
    const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    SIZE blank{};
    drawer->getTextExtent(" ", &blank, -1);
    // At least 1, because the row below is found by dividing by it.
    const int h = std::max<int>(blank.cy, 1);
    const char* composition = ImeEngine::compositionText();
    const int length = static_cast<int>(std::strlen(composition));
    int w = 0;
    drawer->charToX(composition, length, 0, &w);
    const int primary = ImeEngine::primaryLanguage();

    if (x >= anchor.x && x < anchor.x + w && y >= anchor.y && y < anchor.y + h)
    {
        int position = 0, trailing = 0;
        drawer->xToChar(composition, x - anchor.x, &position, &trailing);
        // A click on the trailing half puts the caret behind the character: a double-byte one at
        // byte 2 gives position 4.
        if (trailing && position < length)
            position += charLength(composition, position);
        // Japanese compositions move by characters too: the engine keeps no
        // clause boundaries.
        if (primary == kPrimaryChinese || primary == kPrimaryJapanese)
        {
            // Arrow keys move by characters, so the byte position is converted first. From
            // character 2 to character 5 takes three presses of the right key.
            const int hit = ImeEngine::charIndexOfByte(position);
            const int at = ImeEngine::caretChar();
            if (hit > at)
                pressKeys(VK_RIGHT, hit - at);
            else
                pressKeys(VK_LEFT, at - hit);
        }
        return true;
    }
    // The rectangle outlives the window it was drawn for, so it only counts while candidates are
    // shown.
    if (!ImeEngine::candidateShown() || !contains(candidateRect, x, y))
        return false;
    const bool digits = primary == kPrimaryChinese || primary == kPrimaryKorean;
    if (ImeEngine::verticalCandidates())
    {
        const int row = (y - candidateRect.top) / h;
        // The window also has room for unfilled rows; a click there is taken but presses nothing.
        if (row < ImeEngine::entryCount())
        {
            if (digits)
                pressKey(rowKey(row));
            else if (primary == kPrimaryJapanese)
            {
                const int selected = ImeEngine::selection();
                if (row > selected)
                    pressKeys(VK_DOWN, row - selected);
                else
                    pressKeys(VK_UP, selected - row);
                pressKey(VK_RIGHT);
                pressKey(VK_LEFT);
            }
        }
        return true;
    }
    int position = 0, trailing = 0;
    drawer->xToChar(candidateLine.c_str(), x - candidateRect.left, &position, &trailing);
    // Stands when no later entry starts beyond the clicked byte, which means the last one was hit.
    // Entries "ab", "cd" and "ef" start at 0, 3 and 6: position 4 stops at the third and gives 1,
    // position 7 runs through and gives 2.
    int hit = ImeEngine::entryCount() - 1;
    int start = 0;
    for (int i = 0; i < ImeEngine::kEntries && ImeEngine::entry(i)[0]; ++i)
    {
        if (start > position)
        {
            hit = i - 1;
            break;
        }
        start += static_cast<int>(std::strlen(ImeEngine::entry(i))) + 1;
    }
    // hit is -1 for an empty list or a position before the first entry.
    if (digits && hit >= 0)
        pressKey(rowKey(hit));
    return true;
}
