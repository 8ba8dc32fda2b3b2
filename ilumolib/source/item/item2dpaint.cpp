// Item2D painting, fonts, colours and borders.
//
// Every frame the window paints its tree through each item's paint. Each
// step puts back what it changed on the drawing engine (origin, clip,
// opacity, current font) before it returns, so a subtree never leaks state
// to its siblings. Painting makes no objects: fonts are made only by the
// operations that change them.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "child.h"
#include "font.h"
#include "graphics.h"
#include "item.h"
#include "item2d.h"
#include "ixgraphics.h"
#include "window.h"

namespace
{
// Makes a font current on the engine: by its gray-type record when it has
// one, else by face and metrics.
void selectFont(ixgraphics* eng, const Font* font)
{
    if (font->getGrayType() <= 0)
    {
        eng->setFont(font->getFace(), font->getWidth(), font->getSize(), font->getWeight(),
                     static_cast<unsigned char>(font->getItalic()), 0,
                     static_cast<uint32_t>(font->getTxtBorder()), font->getAnti());
        return;
    }
    const int32_t* v = font->getGrayValues();
    eng->setGrayFont(font->getGrayType(), v[0], v[1], v[2], v[3], v[4], v[5]);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Pages carry colours with stray letters; they read as 10 rather than
    // failing the whole colour.
    return 10;
}

struct NamedColour
{
    const char* name;
    int value;
};
// Red in the low byte. "purple" has always meant white here; pages rely on
// the table as it is.
constexpr NamedColour kColours[] = {
    {"purple", 0xFFFFFF}, {"white", 0xFFFFFF}, {"black", 0x000000}, {"red", 0x0000FF},
    {"green", 0x00FF00},  {"blue", 0xFF0000},  {"gray", 0xCED3D6},
};
} // namespace

void Item2D::paint(Graphics* g)
{
    // An item switched off before its first update has nothing to show yet.
    if (getUpdateCount() == 0 && !getEnableUpdate())
        return;
    if (!g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();

    Font* before = g->getFontObj();
    Font* own = m_pFont.get();
    if (own)
    {
        g->setFontObj(own);
        selectFont(eng, own);
    }

    // The bars sit inside the box; the clip leaves them out.
    const auto bar = [this](int which, bool width) -> int
    {
        auto* b = dynamic_cast<Item2D*>(getScrollBar(which));
        if (!b || b == this || !b->isVisible())
            return 0;
        return width ? b->getWidth() : b->getHeight();
    };
    const bool bars = (m_dwFlags2D & kScrollBarsPresent) != 0;
    const int vbar = bars ? bar(2, true) : 0;
    const int hbar = bars ? bar(1, false) : 0;

    // Moved back by the same amounts, whatever paintTo did to the position.
    const int left = getLeft();
    const int top = getTop();
    eng->moveOrigin(left, top);
    const bool clip = (m_dwFlags2D & kClip) != 0;
    RECT previous{};
    if (clip)
        eng->intersectClip(&previous, 0, 0, m_nWidth - vbar + 1, m_nHeight - hbar + 1);

    paintTo(g);

    if (clip)
        eng->setClip(previous.left, previous.top, previous.right, previous.bottom);
    eng->moveOrigin(-left, -top);

    if (own)
    {
        g->setFontObj(before);
        if (before)
            selectFont(eng, before);
    }
}

void Item2D::paintTo(Graphics* g)
{
    if (!g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();
    Item* me = static_cast<Item*>(this);
    Window* window = getWindow();

    // A window clears its own background when the frame starts.
    if (m_nBgColor >= 0 && static_cast<Item*>(window) != me)
    {
        const float previous = eng->getAlpha();
        eng->scaleAlpha(static_cast<float>(100 - m_bAlpha) / 100.0f);
        eng->fillRect(0, 0, m_nWidth, m_nHeight, static_cast<uint32_t>(m_nBgColor));
        eng->setAlpha(previous);
    }

    if (m_child && isChildVisible())
    {
        const int dx = m_cMarginLeft + m_nViewX;
        const int dy = m_cMarginTop + m_nViewY;
        eng->moveOrigin(dx, dy);
        paintChild(g);
        eng->moveOrigin(-dx, -dy);
    }

    // Over the children.
    if (Font* own = m_pFont.get())
        own->drawBox(g, 0, 0, getWidth(), getHeight());

    if (window && window->getConnectCursorItem() == me)
        paintMyCursor(me, g);
}

// Each case is one thing paintTo above draws: keep the two together.
bool Item2D::paintToDrawsNothing()
{
    if (m_nBgColor >= 0 || m_pFont)
        return false;
    if (m_child && isChildVisible() && m_child->size() > 0)
        return false;
    Window* window = getWindow();
    return !window || window->getConnectCursorItem() != static_cast<Item*>(this);
}

bool Item2D::paintMyCursor(Item* item, Graphics* g)
{
    Item* parent = getParent();
    return parent ? parent->paintMyCursor(item, g) : false;
}

Font* Item2D::getFont()
{
    return m_pFont.get();
}

Font* Item2D::getFontTop(Item*& from)
{
    if (m_pFont)
    {
        from = static_cast<Item*>(this);
        return m_pFont.get();
    }
    Item* parent = getParent();
    if (!parent)
        return nullptr;
    Item* ignored = nullptr;
    return parent->getFontTop(ignored);
}

Font* Item2D::createFont()
{
    if (m_pFont)
        return m_pFont.get();
    m_pFont = new Font();
    // A snapshot of the inherited text style: later changes up the tree do
    // not reach this font.
    if (Item* parent = getParent())
    {
        Item* holder = nullptr;
        if (Font* inherited = parent->getFontTop(holder))
            Font::copyFont(inherited, m_pFont.get());
    }
    return m_pFont.get();
}

int Item2D::toRgb(const char* text)
{
    if (!text)
        return -1;
    if (text[0] == '-')
        return std::atoi(text);
    if (text[0] == '#')
    {
        const size_t length = std::strlen(text);
        if (length < 2)
            return -1;
        // The digits are right-aligned in six zeros: "#fff" is 0x000FFF.
        char field[7] = "000000";
        size_t at = length >= 7 ? 0 : 7 - length;
        for (const char* p = text + 1; *p && at < 6; ++p, ++at)
            field[at] = *p;
        int value = 0;
        for (int i = 0; i < 6; ++i)
            value = value * 16 + hexDigit(field[i]);
        return value;
    }
    for (const NamedColour& c : kColours)
        if (strcasecmp(text, c.name) == 0)
            return c.value;
    if (strcasecmp(text, "parentbk") == 0)
    {
        // Without a parent there is no background to take.
        Item* parent = getParent();
        if (!parent)
            return -1;
        const int colour = parent->getBgColor();
        if (colour < 0 && parent->getParent())
            return parent->getParent()->getBgColor();
        return colour;
    }
    return std::atoi(text);
}

void Item2D::setAlpha(int percent)
{
    // The field holds a percent: larger values mean fully transparent.
    if (percent < 0)
        percent = 0;
    if (percent > 100)
        percent = 100;
    m_bAlpha = static_cast<uint8_t>(percent);
}

void Item2D::setBorderColor(int color)
{
    createFont()->setBorder_Color(color);
}

void Item2D::setBorderSize(int width)
{
    createFont()->setBorder_Size(width);
}

void Item2D::setBorder(int color)
{
    setBorderColor(color);
    setBorderSize(1);
}
