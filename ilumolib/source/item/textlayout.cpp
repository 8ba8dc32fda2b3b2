// Text layout and painting: lines, the caret, hit tests, scrolling and the
// painter, all from one cell width per character so that they agree exactly.
// A character's cell is its advance as the renderer measures it in the font
// it draws with (the default face's single-byte characters are half-width
// there, as the nominal width says); without a renderer, the nominal width.
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "graphics.h"
#include "ixgraphics.h"
#include "text.h"
#include "window.h"

namespace
{
// Left, centre or right of a box of width w in an area of width a, never
// below 0.
int alignIn(int align, int a, int w, int rightExtra = 0)
{
    int x = 0;
    // Both halves are rounded down separately: a 101 wide area and a 50 wide box give 50 - 25 =
    // 25. A box wider than the area gives a negative x, which the clamp below turns into 0.
    if (align == 1)
        x = a / 2 - w / 2;
    else if (align == 2)
        x = a - w - rightExtra;
    return std::max(x, 0);
}

// Flips the low 24 bits and leaves the upper ones alone, so 0xFF8000 becomes 0x007FFF. The painter
// uses it for selected text and its border.
uint32_t inverted(int colour)
{
    return static_cast<uint32_t>(colour) ^ 0xFFFFFFu;
}
} // namespace

// Width of one glyph without xspace. The nominal width answers when there is no renderer or when
// measuring returns a negative value; a measured 0 is kept.
int TextPara::advance(const char* glyph, int nominal) const
{
    ixgraphics* eng = Window::FLATRENDER;
    if (!eng)
        return nominal;
    const int a = eng->measureChar(font.face.c_str(), W(), H(), font.weight,
                                   static_cast<unsigned char>(font.italic), glyph);
    return a >= 0 ? a : nominal;
}

// Layout, caret, hit test and painter all step through the text with this, so a change here moves
// them together. It returns the cell width including xspace and sets bytes to how far the index
// must move: 2 for a complete double-byte character, otherwise 1. A lead byte at the very end of
// the text has no partner and counts as one byte.
int TextPara::cell(int i, int* bytes) const
{
    const int w = W();
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool lead = isLead(i) && i + 1 < length();
    *bytes = lead ? 2 : 1;
    // Tested first, so a password shows one star per character, and a double-byte pair still gives
    // a single star while bytes stays 2.
    if (password)
        return advance("*", w) + xspace;
    if (lead)
        return advance(text.c_str() + i, 2 * w) + xspace;
    if (c == '\t')
        return 4 * w + xspace;
    if (c >= 31 && c <= 127)
    {
        const char glyph[2] = {static_cast<char>(c), 0};
        return advance(glyph, w) + xspace;
    }
    // Line breaks, other control characters and single bytes above 127 take no width, not even
    // xspace.
    return 0;
}

// Rebuilds the lines from the text in a fixed order: trim to the limit, break into lines, shift
// for vertical alignment, then size the owner. Each line holds a byte offset and byte count into
// the text, so the lines are stale as soon as the text changes. The trimming edits the text
// itself.
void TextPara::layout()
{
    lines.clear();
    const int h = H();
    const int w = W();
    const int a = areaWidth - drawstartx - drawendx;

    // Empty text still gets one line of zero bytes, placed by the alignment, so that the caret and
    // the hit tests have a line to work with.
    if (text.empty())
    {
        allWidth = 0;
        allHeight = h;
        lineCount = 1;
        TextLine line;
        line.x = alignIn(halign, a, 0);
        line.y = valign == 1   ? std::max(areaHeight / 2 - h / 2, 0)
                 : valign == 2 ? std::max(areaHeight - h, 0)
                               : 0;
        lines.Add(line);
    }
    else
    {
        // Over the limit the text keeps whole characters only.
        if (maxsize >= 1 && dbcsToggle && length() > maxsize)
        {
            const int len = length();
            if (!delfirst)
            {
                // Keeps the front of the text. keep moves only past whole characters: with a limit
                // of 3 and two double-byte characters, the second would end at 4, so 2 bytes
                // remain.
                int keep = 0;
                for (int i = 0; i < maxsize;)
                {
                    const int step = isLead(i) ? 2 : 1;
                    if (i + step > maxsize)
                        break;
                    i += step;
                    keep = i;
                }
                text.resize(static_cast<size_t>(keep));
            }
            else
            {
                // Keeps the end of the text. If the cut falls inside a pair it moves behind that
                // pair: 4 bytes with a limit of 3 start with from = 1, the first pair spans 0 to
                // 2, so from becomes 2 and one whole character is left.
                int from = len - maxsize;
                for (int i = 0; i < len;)
                {
                    const int step = isLead(i) ? 2 : 1;
                    if (i < from && i + step > from)
                    {
                        from = i + step;
                        break;
                    }
                    if (i >= from)
                        break;
                    i += step;
                }
                text.erase(0, static_cast<size_t>(from));
            }
        }

        // With no more room than one nominal cell nothing is laid out. The lines stay empty, which
        // the painter and placeCursorAt test for, and the sizing at the end is skipped.
        if (fixedSize && a <= w)
        {
            lineCount = 0;
            allWidth = 0;
            allHeight = 0;
            return;
        }

        const int len = length();
        allWidth = 0;
        lineCount = 0;
        int y = 0;
        int start = 0;
        int lw = 0;
        // Ends the current line at byte end, exclusive, and moves y down for the next one. start
        // and lw are left as they are, so the caller has to reset both before measuring on. A
        // right-aligned line that was not wrapped stays one pixel clear of the edge.
        const auto close = [&](int end, bool unwrapped)
        {
            TextLine line;
            line.y = y;
            line.first = start;
            line.count = end - start;
            line.width = lw;
            line.x = alignIn(halign, a, lw, unwrapped ? 1 : 0);
            allWidth = std::max(allWidth, lw);
            lines.Add(line);
            y += h + yspace;
            ++lineCount;
        };

        if (fixedSize && autoenter)
        {
            // Runs up to and including len so that the end of the text closes the last line. A
            // newline belongs to the line it ends, and a final newline therefore adds an empty
            // line: "ab" plus newline gives a line of 3 bytes and one of 0. A null byte ends the
            // layout.
            for (int i = 0; i <= len;)
            {
                if (i == len || text[i] == '\0' || text[i] == '\n')
                {
                    const int end = i < len ? i + 1 : i;
                    close(end, false);
                    lw = 0;
                    start = end;
                    if (i >= len || text[i] == '\0')
                        break;
                    i = end;
                    continue;
                }
                if (text[i] == '\r')
                {
                    ++i;
                    continue;
                }
                int bytes = 1;
                const int c = cell(i, &bytes);
                // With a width of 20 and cells of 8, two characters fill 16 and the third would
                // reach 24, so it wraps. The index moves on in both cases, so the loop ends even
                // if one character is wider than the area.
                if (lw + c <= a)
                {
                    lw += c;
                    i += bytes;
                    continue;
                }
                // The character that does not fit opens the next line.
                close(i, false);
                start = i;
                lw = c;
                i += bytes;
            }
        }
        else
        {
            int i = 0;
            // Without wrapping only newlines break lines. The loop steps by single bytes, which is
            // why a lead byte advances i once more itself.
            for (; i < len; ++i)
            {
                const unsigned char c = static_cast<unsigned char>(text[i]);
                if (c == 0)
                    break;
                if (c == '\r')
                    continue;
                if (c == '\n')
                {
                    close(i + 1, true);
                    start = i + 1;
                    lw = 0;
                    continue;
                }
                int bytes = 1;
                const int measured = cell(i, &bytes);
                if (!password && isLead(i))
                {
                    lw += bytes == 2 ? measured : 2 * w + xspace;
                    ++i;
                    continue;
                }
                lw += (password || c == '\t' || (c >= 31 && c <= 127)) ? measured : w + xspace;
            }
            // Closes what follows the last newline; unlike the wrapping branch, a final newline
            // adds no empty line here. The extra step over a lead byte at the very end can leave i
            // at len + 1, hence the min.
            if (start < std::min(i, len))
                close(std::min(i, len), true);
        }

        // Measured from the last line's top, so the yspace below it is not counted: three lines of
        // height 12 with yspace 2 start at 0, 14 and 28 and give 40.
        allHeight = lineCount > 0 ? lines[lineCount - 1].y + h : h;
        const int offset = valign == 1   ? areaHeight / 2 - allHeight / 2
                           : valign == 2 ? areaHeight - allHeight
                                         : 0;
        // Text taller than the area has a negative offset and stays at the top, where scrolling
        // can reach the rest.
        if (valign != 0 && offset > 0)
            for (int k = 0; k < lines.count(); ++k)
                lines[k].y += offset;
    }

    // Sizing.
    if (!fixedSize)
    {
        // The owner is sized around the text: a width of 40 with insets of 2 on both sides asks
        // for 45, the last pixel being spare.
        if (owner)
        {
            owner->resizeClient(allWidth + drawstartx + drawendx + 1,
                                allHeight + drawstarty + yspace + drawendy + 1);
        }
        areaWidth = allWidth;
        areaHeight = allHeight;
    }
    else if (autoheight)
    {
        // Only the height follows the text here, since the lines were broken for the present
        // width.
        if (owner)
        {
            owner->resizeClient(owner->getClientWidth(), allHeight + drawstarty + yspace + drawendy);
        }
        areaHeight = allHeight;
    }
}

// Turns cursor and after into the caret's pixel position, then scrolls to it and moves the caret
// item. The lines must match the text when this runs. caretX and caretY leave out the scroll
// offset, which is added only when the item is placed.
void TextPara::CalcCursorPos()
{
    const int h = H();
    caretDirty = false;
    caretX = drawstartx;
    caretY = drawstarty;
    caretHeight = h;
    const int len = length();
    if (len == 0)
    {
        // This position holds only while there is no line; otherwise the line's own position
        // replaces it below.
        areaWidth = clientWidth();
        areaHeight = clientHeight();
        caretX = alignIn(halign, areaWidth - drawstartx - drawendx, 0) + drawstartx;
        caretY = (valign == 1   ? areaHeight / 2 - caretHeight / 2
                  : valign == 2 ? areaHeight - caretHeight
                                : 0) +
                 drawstarty;
    }
    else if (cursor >= len)
    {
        // Any index at or past the end becomes len + 1 with after set, so p is len, which lies
        // behind the last character, and the caret ends at the right edge of the last line.
        cursor = len + 1;
        after = true;
    }

    // p is the character whose cell the caret touches: its right edge when after is set, else its
    // left. At a wrap this tells two places with the same index apart. With cursor 3 and a break
    // before byte 3, after gives the end of the upper line and its absence the start of the lower.
    const int p = std::max(after ? cursor - 1 : cursor, 0);
    cursorLine = 0;
    if (lines.count() > 0)
    {
        cursorLine = lines.count() - 1;
        for (int k = 0; k < lines.count(); ++k)
            if (p >= lines[k].first && p < lines[k].first + lines[k].count)
            {
                cursorLine = k;
                break;
            }
        const TextLine& line = lines[cursorLine];
        caretX = drawstartx + line.x;
        caretY = drawstarty + line.y;
        int x = caretX;
        for (int j = line.first; j < line.first + line.count && j < len;)
        {
            int bytes = 1;
            const int next = x + cell(j, &bytes);
            // Set before the test, so that when p is not found in the line caretX still holds the
            // edge of the last cell passed. An index on the second byte of a pair counts as the
            // pair.
            caretX = after ? next : x;
            if (j == p || (bytes == 2 && j + 1 == p))
                break;
            x = next;
            j += bytes;
        }
    }
    // Has to come before the caret item is placed, because it may change the scroll offsets used
    // there.
    keepCaretVisible();
    if (caret)
    {
        if (caret->getClientWidth() != caretWidth || caret->getClientHeight() != caretHeight)
            Text::resizeItemClient(caret, caretWidth, caretHeight);
        if (caret->getBgColor() != cursorcolor)
            caret->setBgcolor(cursorcolor);
        caret->setOffset(scrollX + caretX, scrollY + caretY);
    }
}

// Scroll offsets are 0 or negative and shift the text left or up. With an area of 100, no right
// inset and the caret at 150, scrollX becomes -52 and the caret shows at 98, leaving 2 pixels for
// it.
void TextPara::keepCaretVisible()
{
    const int cw = clientWidth();
    const int cx = scrollX + caretX;
    if (cx < drawstartx)
        scrollX = drawstartx - caretX;
    else if (cx > areaWidth - drawendx - 2)
        scrollX = areaWidth - drawendx - caretX - 2;
    else if (allWidth + 2 > cw && scrollX + allWidth + 2 < cw)
        scrollX += cw - (scrollX + allWidth + 2);
    if (allWidth + 2 < cw)
        scrollX = 0;
    scrollX = std::min(scrollX, 0);

    // A single line does not scroll vertically.
    if (lineCount >= 2)
    {
        const int cy = scrollY + caretY;
        if (cy < drawstarty)
            scrollY = drawstarty - caretY;
        else if (cy + H() > areaHeight)
            scrollY = areaHeight - caretY - H();
        scrollY = std::min(scrollY, 0);
    }
    else
        scrollY = 0;
}

int TextPara::lineAtY(int y) const
{
    const int n = lines.count();
    if (n == 0)
        return 0;
    const auto top = [&](int i) { return scrollY + drawstarty + lines[i].y; };
    if (y < top(0))
        return 0;
    if (y <= top(n - 1) + H())
    {
        for (int i = 0; i < n; ++i)
            if (top(i) <= y && y <= top(i) + H() + yspace)
                return i;
    }
    return n - 1;
}

int TextPara::indexAtX(int index, int x) const
{
    if (index < 0 || index >= lines.count())
        return 0;
    const TextLine& line = lines[index];
    const int w = W();
    const int len = length();
    // Unlike the tops in lineAtY, this edge leaves out the scroll offset, so x is compared in the
    // same terms as caretX.
    const int lineLeft = drawstartx + line.x;
    if (line.count == 0 || x <= lineLeft)
        return line.first;
    const int end = std::min(line.first + line.count, len);
    if (x < lineLeft + line.width)
    {
        int left = lineLeft;
        // middle keeps its old value for characters that no branch below handles, such as a
        // newline. x is already beyond it, so those characters cannot be picked.
        int middle = left;
        for (int j = line.first; j < end; ++j)
        {
            const unsigned char c = static_cast<unsigned char>(text[j]);
            const bool lead = isLead(j);
            int next = left;
            int bytes = 1;
            const int measured = cell(j, &bytes);
            const int glyph = measured - xspace;
            if (password)
                middle = left + glyph / 2, next = left + measured;
            else if (lead)
                middle = left + (bytes == 2 ? glyph / 2 : w),
                next = bytes == 2 ? left + measured : left + 2 * w + xspace;
            else if (c == '\t')
                middle = left + 2 * w, next = left + 4 * w + xspace;
            else if (c > 30 && c <= 127)
                middle = left + glyph / 2, next = left + measured;
            else if (c > 30)
                middle = left + w / 2, next = left + w + xspace;
            // The glyph's middle decides, without xspace: a glyph of 8 at left 0 with xspace 2
            // takes x up to 4, and x = 5 goes on to the next character, whose cell starts at 10.
            if (x <= middle)
                return j;
            if (lead || c == '\r')
                ++j;
            left = next;
        }
        return line.first + line.count;
    }
    // Right of the text the answer stays in front of the line break, otherwise the caret would
    // land on the next line. For "ab" followed by a carriage return and newline it is 2, the index
    // of the carriage return.
    const int last = line.first + line.count - 1;
    if (last >= 0 && last < len && text[last] == '\n')
        return line.count >= 2 && text[last - 1] == '\r' ? last - 1 : last;
    return line.first + line.count;
}

void TextPara::placeCursorAt(int x, int y, bool setColumn)
{
    if (lines.count() > 0)
    {
        cursorLine = lineAtY(y);
        cursor = indexAtX(cursorLine, x);
        const TextLine& line = lines[cursorLine];
        // The end of a wrapped line has the same index as the start of the next one; after keeps
        // the caret on the line that was hit. It must be set before CalcCursorPos reads it.
        after = cursor == line.first + line.count;
        CalcCursorPos();
        // column is the x remembered for moves between lines, so callers that only reposition the
        // caret pass false.
        if (setColumn)
            column = caretX;
    }
    else
        CalcCursorPos();
}

// Goes from index to position and back through the hit test, so that cursor, after and cursorLine
// agree at the end. The selection collapses to the cursor and column stays as it was.
void TextPara::setCursorIndex(int index)
{
    cursor = index;
    CalcCursorPos();
    // Moves off the line's top pixel, which lineAtY would give to the line above. The caretY
    // changed here is computed anew inside placeCursorAt.
    caretY += 2;
    placeCursorAt(caretX + 1, caretY, false);
    selA = selB = cursor;
}

void TextPara::scrollTo(int x, int y)
{
    if (allHeight < areaHeight || lines.count() == 0)
        return;
    const int oldX = scrollX;
    const int oldY = scrollY;
    // The lower limit shows the end of the text, and 0 shows its start: with no insets, an area of
    // 100 and a text height of 180 allow -80 to 0. Where the text is smaller than the area the
    // limit is positive and the min brings it back to 0.
    scrollX = std::min(std::max(x, areaWidth - allWidth - drawstartx - drawendx), 0);
    scrollY = std::min(std::max(y, areaHeight - allHeight - drawendy - drawstarty), 0);
    if (ownerEditable())
    {
        // The y is the middle of the caret's line at the old scroll offset, while lineAtY reads
        // the new one, so the caret moves to the line now shown at its former height.
        placeCursorAt(column + oldX, caretY + oldY + H() / 2, false);
        const TextLine& line = lines[std::min(cursorLine, lines.count() - 1)];
        after = cursor == line.first + line.count;
        CalcCursorPos();
        selA = selB = cursor;
    }
}

// Painting.

void Text::paint(Graphics* g)
{
    if (!g || !g->getEng())
        return;
    // Taken before the size is read: an item thread's setSrc may resize a
    // text that sizes itself.
    LockGuard guard;
    if (Item* parent = getParent())
    {
        int vx = 0, vy = 0;
        parent->getView(vx, vy);
        const int left = getLeft() + vx;
        const int top = getTop() + vy;
        // Texts wholly outside the parent's client area are skipped. This return comes before the
        // origin and clip are changed, so nothing needs restoring.
        if (!(left + getClientWidth() > 0 && left < parent->getClientWidth() && top + getClientHeight() > 0 &&
              top < parent->getClientHeight()))
            return;
    }
    ixgraphics* eng = g->getEng();
    Item2D::paint(g);
    const int left = getLeft();
    const int top = getTop();
    // From here the paragraph draws relative to the item's own corner. The clip and the origin are
    // shared with whatever is painted next, so both are put back at the end, in reverse order.
    eng->moveOrigin(left, top);
    RECT previous{};
    eng->intersectClip(&previous, 0, 0, getClientWidth() + 1, getClientHeight() + 2);
    if (m_para)
        m_para->paint(g);
    eng->setClip(previous.left, previous.top, previous.right, previous.bottom);
    eng->moveOrigin(-left, -top);
}

void TextPara::paint(Graphics* g)
{
    if (text.empty() || !owner)
        return;
    // Layout is done late, at the first paint after a change of text or size. The area must be
    // updated first because layout reads it, and the caret comes last because it needs the new
    // lines.
    if (relayout || areaWidth != clientWidth() || areaHeight != clientHeight())
    {
        areaWidth = clientWidth();
        areaHeight = clientHeight();
        relayout = false;
        layout();
        CalcCursorPos();
        column = caretX;
    }
    // Without focus the caret stays dirty until a later paint has focus or a new layout places it.
    if (focused && caretDirty)
    {
        CalcCursorPos();
        column = caretX;
    }
    if (lines.count() > 0)
    {
        // The background goes first so that the glyphs are drawn over it.
        paintSelection(g);
        paintText(g);
    }
}

void TextPara::paintSelection(Graphics* g)
{
    ixgraphics* eng = g->getEng();
    const int len = length();
    int start = std::max(selA, 0);
    // A negative selB selects to the end of the text. A selection may also run backwards, so the
    // two are ordered here before use.
    int end = selB < 0 ? len + 1 : selB;
    const bool swapped = start > end;
    if (swapped)
        std::swap(start, end);
    if (start > len)
        return;
    end = std::min(end, len);
    if (start == end)
        return;
    const int alpha = noalpha ? 0 : owner->getAlpha();
    // Nothing would be visible at 100, and 100 - alpha is the divisor below.
    if (alpha == 100)
        return;
    const int colour = ownerEditable() && !focused ? lostfocuschoicebkcolor : choicebkcolor;
    // References to the real members, so a bound corrected while painting is also stored. swapped
    // decides which of the two belongs to which end.
    int& startBound = swapped ? selB : selA;
    int& endBound = swapped ? selA : selB;

    for (int k = 0; k < lines.count() && lines[k].first < end; ++k)
    {
        const TextLine& line = lines[k];
        if (line.first + line.count <= start)
            continue;
        int left = scrollX + drawstartx + line.x;
        int right = left;
        const int y = scrollY + drawstarty + line.y;
        int x = left;
        for (int j = line.first; j < line.first + line.count && j < len;)
        {
            int bytes = 1;
            const int next = x + cell(j, &bytes);
            // A bound on the second byte of a pair moves back to its first: a start of 3 in a
            // character at bytes 2 and 3 becomes 2.
            if (j == start || (bytes == 2 && j + 1 == start))
            {
                if (j != start)
                    start = startBound = j;
                left = x;
            }
            if (j == end || (bytes == 2 && j + 1 == end))
            {
                if (j != end)
                    end = endBound = j;
                right = x;
                break;
            }
            right = next;
            x = next;
            j += bytes;
        }
        // The correction can empty the selection: 2 to 3 inside one pair becomes 2 to 2, and
        // nothing is filled.
        if (start != end)
        {
            eng->scaleAlpha(static_cast<float>(100 - alpha) / 100.0f);
            eng->fillRect(left, y, right - left, H(), static_cast<uint32_t>(colour));
            // Undoes the scaling with the reciprocal: for alpha 20 the factors are 0.8 and 1.25.
            eng->scaleAlpha(100.0f / static_cast<float>(100 - alpha));
        }
    }
}

void TextPara::paintText(Graphics* g)
{
    ixgraphics* eng = g->getEng();
    const int textColour = owner->getColor();
    const int alpha = noalpha ? 0 : owner->getAlpha();
    if (alpha == 100)
        return;
    // -2 keeps the text's own colour, -1 inverts it, and other values are used as the colour.
    const uint32_t selColour = choicecolor == -2   ? static_cast<uint32_t>(textColour)
                               : choicecolor == -1 ? inverted(textColour)
                                                   : static_cast<uint32_t>(choicecolor);
    // Below -1 the font's own border is kept, as it is for -1 when the font's border is itself -1.
    // Otherwise -1 gives the inverted text colour.
    const uint32_t selBorder = (choicetxtborder < -1 || (choicetxtborder == -1 && font.borderColor == -1))
                                   ? static_cast<uint32_t>(font.borderColor)
                               : choicetxtborder == -1 ? inverted(textColour)
                                                       : static_cast<uint32_t>(choicetxtborder);
    const int len = length();
    int start = std::max(selA, 0);
    int end = selB < 0 ? len + 1 : selB;
    if (start > end)
        std::swap(start, end);
    end = std::min(end, len);
    const bool selecting = choicecolor != -2 && start <= len && start != end;

    const bool gray = font.graytype[0] >= 1;
    const int w = W();
    const int h = H();
    // The border is part of the selected font, so entering or leaving the selection means
    // selecting the font again. Face, size, weight and italic are those that advance measures
    // with.
    const auto selectFont = [&](uint32_t border)
    {
        eng->setFont(font.face.c_str(), w, h, font.weight, static_cast<unsigned char>(font.italic),
                     static_cast<unsigned char>(font.underline), border, font.antialias);
    };
    if (!gray)
        selectFont(static_cast<uint32_t>(font.borderColor));
    else
        eng->setGrayFont(font.graytype[0], font.graytype[1], font.graytype[2], font.graytype[3],
                         font.graytype[4], font.graytype[5], font.graytype[6]);
    eng->scaleAlpha(static_cast<float>(100 - alpha) / 100.0f);

    // Lives outside the line loop because a selection may continue over several lines.
    uint32_t colour = static_cast<uint32_t>(textColour);
    for (int k = 0; k < lines.count(); ++k)
    {
        const TextLine& line = lines[k];
        int x = scrollX + drawstartx + line.x;
        const int y = scrollY + drawstarty + line.y;
        // Lines outside the visible height are still walked, only not drawn: the selection may
        // start or end in one of them, and the colour and font must switch there for the lines
        // that follow.
        const bool drawn = drawstarty < y + h && y < areaHeight + drawstarty - drawendy;
        for (int j = line.first; j < line.first + line.count && j < len;)
        {
            int bytes = 1;
            const int c = cell(j, &bytes);
            if (selecting)
            {
                if (j == start || (bytes == 2 && j + 1 == start))
                {
                    colour = selColour;
                    if (!gray)
                        selectFont(selBorder);
                }
                if (j == end || (bytes == 2 && j + 1 == end))
                {
                    colour = static_cast<uint32_t>(textColour);
                    if (!gray)
                        selectFont(static_cast<uint32_t>(font.borderColor));
                }
            }
            if (drawn)
            {
                const unsigned char b = static_cast<unsigned char>(text[j]);
                char glyph[3] = {0, 0, 0};
                if (password)
                    glyph[0] = '*';
                else if (bytes == 2)
                    glyph[0] = text[j], glyph[1] = text[j + 1];
                else if (b > 30 && b <= 127)
                    glyph[0] = text[j];
                // Tabs and characters without a glyph only move x.
                if (glyph[0])
                    eng->drawChar(glyph, x, y, colour);
            }
            x += c;
            j += bytes;
        }
    }
    eng->scaleAlpha(100.0f / static_cast<float>(100 - alpha));
}
