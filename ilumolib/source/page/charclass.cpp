// Character items: cutting text into them (page mode with entities, plain
// text), their markup form, sizing and drawing.
#include "charclass.h"

#include <cstring>

#include "codepage.h"
#include "font.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "window.h"

namespace
{
bool isLead(unsigned char c)
{
    return codepage::IsDBCSLeadByte(c);
}

bool isBlank(unsigned char c)
{
    return c == '\n' || c == '\r' || c == '\t' || c == ' ';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether the run holds name right at p (the run ends at end).
bool startsWith(const unsigned char* p, const unsigned char* end, const char* name)
{
    const size_t n = std::strlen(name);
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, name, n) == 0;
}

// Sizing without any font in the tree: the defaults of a new font.
const Font& defaultFont()
{
    static const Font font;
    return font;
}
} // namespace

CharClass::CharClass()
{
    // Characters never update themselves; they are sized once, on attach.
    enableUpdate(0);
}

void CharClass::newString(const char* text, Item* parent, int mode, Item* insertBefore)
{
    if (!text || !parent)
        return;
    if (mode == kPageMode)
        HTML_newString(text, parent, insertBefore);
    else if (mode == kPlainTextMode)
        TEXT_newString(text, parent, insertBefore);
}

void CharClass::addChar(Item* parent, Item* insertBefore, unsigned char first, unsigned char second)
{
    CharClass* c = new CharClass();
    const char bytes[3] = {static_cast<char>(first), static_cast<char>(second), 0};
    c->setSrc(bytes);
    parent->append(c, insertBefore, 1);
}

void CharClass::HTML_newString(const char* text, Item* parent, Item* insertBefore)
{
    const auto* begin = reinterpret_cast<const unsigned char*>(text);
    const size_t length = std::strlen(text);
    if (length == 0)
        return;
    // The run ends after its last non-blank byte; a run of blanks only keeps
    // its full length, so blanks between two tags survive as items.
    const unsigned char* end = begin + length;
    while (end > begin && isBlank(end[-1]))
        --end;
    if (end == begin)
        end = begin + length;

    const unsigned char* p = begin;
    while (p < end)
    {
        const unsigned char c = *p;
        if (c == '\n' || c == '\r' || c == '\t')
        {
            ++p;
            continue;
        }
        if (isLead(c))
        {
            // A lead byte at the very end of the run stands alone.
            const unsigned char trail = p + 1 < end ? p[1] : 0;
            addChar(parent, insertBefore, c, trail);
            p += trail ? 2 : 1;
            continue;
        }
        if (c != '&' || end - p < 3)
        {
            addChar(parent, insertBefore, c, 0);
            ++p;
            continue;
        }

        // One entity per '&', matched only against bytes of the run.
        const unsigned char* q = p + 1;
        int value = 0;
        size_t used = 0;
        bool hexForm = false;
        if (q[0] == 'x' && end - q >= 3)
        {
            hexForm = true;
            used = 3;
            // A blank first digit reads as 0; reading stops at a non-digit.
            for (int k = 1; k <= 2; ++k)
            {
                const int d = (k == 1 && q[k] == ' ') ? 0 : hexValue(q[k]);
                if (d < 0)
                    break;
                value = value * 16 + d;
            }
        }
        else if (startsWith(q, end, "lt"))
            value = '<', used = 2;
        else if (startsWith(q, end, "gt"))
            value = '>', used = 2;
        else if (startsWith(q, end, "|n"))
            value = 13, used = 2;
        else if (startsWith(q, end, "nbsp"))
            value = ' ', used = 4;
        else if (startsWith(q, end, "quot"))
            value = '"', used = 4;
        else if (startsWith(q, end, "ldquo") || startsWith(q, end, "rdquo"))
            value = '"', used = 5;

        if (value == 0)
        {
            // Not an entity: a plain '&'; the hexadecimal form's three bytes
            // stay consumed, anything else is read again as text.
            addChar(parent, insertBefore, '&', 0);
            p = hexForm ? q + used : q;
            continue;
        }
        addChar(parent, insertBefore, static_cast<unsigned char>(value), 0);
        p = q + used;
        if (p < end && *p == ';')
            ++p;
    }
    addChar(parent, insertBefore, 0, 0);
}

void CharClass::TEXT_newString(const char* text, Item* parent, Item* insertBefore)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        const unsigned char c = *p;
        if (isLead(c) && p[1])
        {
            addChar(parent, insertBefore, c, p[1]);
            p += 2;
            continue;
        }
        addChar(parent, insertBefore, c == '\n' ? 13 : c, 0);
        ++p;
    }
}

void CharClass::setSrc(const char* bytes)
{
    if (!bytes)
        return;
    m_code[0] = bytes[0];
    m_code[1] = bytes[0] ? bytes[1] : 0;
    m_code[2] = 0;
}

const char* CharClass::getSrc()
{
    if (m_code[0] == 0 || m_code[0] == 2)
        return nullptr;
    return m_code;
}

void CharClass::getLmlstring(const char* ignored, std::string& out)
{
    (void)ignored;
    switch (code())
    {
    case 2:
        return;
    case 0:
        return;
    case '<':
        out += "&lt;";
        return;
    case '>':
        out += "&gt;";
        return;
    case ' ':
        out += "&nbsp;";
        return;
    case '"':
        out += "&quot;";
        return;
    case 10:
    case 13:
        out += "&|n";
        return;
    default:
        out += m_code;
        return;
    }
}

void CharClass::getLmlstring(const char* ignored, qfx_singlebyte::XString& out)
{
    std::string text;
    getLmlstring(ignored, text);
    out = text.c_str();
}

void CharClass::OnSetParent()
{
    if (code() == 0)
    {
        setSize(0, 0);
        return;
    }
    Item* holder = nullptr;
    const Font* found = getFontTop(holder);
    const Font& font = found ? *found : defaultFont();
    int cell = font.getWidth() * (isDoubleByte() ? 2 : 1);
    // A character takes the room its glyph advances by in the renderer,
    // which draws it in this font; without one the nominal width.
    if (ixgraphics* eng = Window::FLATRENDER; eng && code() != 9 && code() != 2)
    {
        const int measured =
            eng->measureChar(font.getFace(), font.getWidth(), font.getSize(), font.getWeight(),
                             static_cast<unsigned char>(font.getItalic()), m_code);
        if (measured >= 0)
            cell = measured;
    }
    if (font.getTxtBorder() >= 0)
        ++cell;
    const int height = font.getSize() + 1;
    const int spacing = font.getLetterSpacing();
    if (code() == 9)
        setSize(spacing + 8 * cell, height);
    else if (code() == 13)
    {
        createFont()->setEnterHeight(kForcedBreak);
        setSize(2, height);
    }
    else
        setSize(spacing + cell, height);
}

void CharClass::paint(Graphics* g)
{
    if (!g || !g->getEng())
        return;
    const auto cursor = [this, g]
    {
        Window* window = getWindow();
        if (window && window->getConnectCursorItem() == static_cast<Item*>(this))
            paintMyCursor(this, g);
    };
    if (code() == 0 || code() == 13)
    {
        cursor();
        return;
    }
    Item* holder = nullptr;
    const Font* found = getFontTop(holder);
    const Font& font = found ? *found : defaultFont();
    ixgraphics* eng = g->getEng();
    const auto colour = static_cast<uint32_t>(font.getColor());
    if (code() != 2)
    {
        const int x = getX();
        const int y = getY();
        eng->drawChar(m_code, x, y, colour);
        if (font.getUnderline() == 1)
        {
            const int bottom = y + getHeight() - 1;
            eng->drawLine(x, bottom, x + getWidth(), bottom, colour);
        }
    }
    cursor();
}
