// Item2D: the item's rectangle, z order, view and the painting of its
// children.
#include "item2d.h"

#include <cstdlib>

#include "child.h"
#include "item.h"
#include "window.h"
#include "xevent.h"

namespace
{
// Items given the z text "top" lie above every earlier one.
int g_topZ = 10000;
} // namespace

Item2D::~Item2D() = default;

void Item2D::autoZ()
{
    // Items lower on the screen paint later; neighbouring columns of
    // different parity do not tie.
    m_nZ = m_nY + m_nX % 2 + m_nHeight + 1000 + m_nOffsetY;
}

void Item2D::setPos(int x, int y)
{
    if (x == m_nX && y == m_nY)
        return;
    const int oldX = m_nX, oldY = m_nY;
    m_nX = x;
    m_nY = y;
    if (!OnSetPos(x, y))
    {
        m_nX = oldX;
        m_nY = oldY;
        return;
    }
    m_nX = x;
    m_nY = y;
    if (m_dwFlags2D & kAutoZ)
        autoZ();
    // A window's position is its own affair, not its parent's layout.
    Item* me = static_cast<Item*>(this);
    if (static_cast<Item*>(me->getWindow()) != me)
        tellParentAdjust();
}

void Item2D::getPosOfWindow(int& x, int& y)
{
    for (Item2D* p = this; p; p = p->getParent())
    {
        x += p->getLeft2() + p->m_nViewX;
        y += p->getTop2() + p->m_nViewY;
    }
}

bool Item2D::setSize(int width, int height)
{
    if (!OnSize(width, height))
        return false;
    m_nWidth = width;
    m_nHeight = height;
    return true;
}

bool Item2D::setClientSize(int width, int height)
{
    return setSize(width + m_cMarginLeft + m_cMarginRight, height + m_cMarginTop + m_cMarginBottom);
}

void Item2D::tellParentAdjust()
{
    Item* parent = getParent();
    if (isVisible() && getPossitionType() != 2 && parent && parent != static_cast<Item*>(this))
        parent->tellParentAdjust();
}

void Item2D::getDocumentSize(int& width, int& height)
{
    width = m_nWidth;
    height = m_nHeight;
}

void Item2D::getScrollSize(int& width, int& height)
{
    width = m_nWidth;
    height = m_nHeight;
}

void Item2D::moveView(int dx, int dy) { moveViewTo(m_nViewX + dx, m_nViewY + dy); }

void Item2D::moveViewTo(int x, int y)
{
    if (!OnMoveViewTo(x, y))
        return;
    m_nViewX = x;
    m_nViewY = y;
}

void Item2D::getView(int& x, int& y)
{
    x = m_nViewX;
    y = m_nViewY;
}

void Item2D::paintChild(Graphics* g)
{
    if (m_child && isChildVisible())
        m_child->paint(g, __isSortByZ());
}

bool Item2D::isVisibleThisPoint(int x, int y)
{
    return isVisible() && x >= getLeft() && y >= getTop() && x < getLeft() + m_nWidth && y < getTop() + m_nHeight;
}

void Item2D::setZindex(const char* value)
{
    m_dwFlags2D &= ~kAutoZ;
    if (!value)
        return;
    switch (value[0])
    {
    case 'A':
    case 'a':
        m_dwFlags2D |= kAutoZ;
        autoZ();
        break;
    case 'T':
    case 't':
        m_nZ = g_topZ++;
        break;
    case 'X':
    case 'x':
        m_nZ = g_topZ + 10000;
        break;
    default:
        m_nZ = std::atoi(value);
        break;
    }
}

void Item2D::getItemRect(RECT& rect)
{
    rect.left = getLeft();
    rect.top = getTop();
    rect.right = rect.left + m_nWidth;
    rect.bottom = rect.top + m_nHeight;
}

void Item2D::_update2D()
{
    // The layout record's evaluation joins here with the layout work. A
    // shown item with a z of its own asks its parent to sort its children.
    if (!isVisible())
        return;
    m_dwFlags2D &= ~kSortChildrenByZ;
    if (m_nZ != 0)
        if (Item* parent = getParent())
            parent->__setSortByZ();
}

bool Item2D::OnEvent(uint32_t message, Event* e)
{
    // The rectangle's own tree events (moves, sizes, point tests) join here;
    // no record of the event level is answered twice.
    (void)message, (void)e;
    return false;
}

Item* Item2D::getScrollBar(int which)
{
    VREF bar = getVar(which == 1 ? "~~@SCROLLBAR_H" : "~~@SCROLLBAR_V");
    return dynamic_cast<Item*>(bar.get());
}

bool Item2D::pointInView(int x, int y)
{
    if (!isVisible())
        return false;
    if (m_dwFlags2D & kRectangular)
    {
        // An unclipped item without a size covers everything.
        if (!(m_dwFlags2D & kClip) && m_nWidth == 0 && m_nHeight == 0)
            return true;
        const int64_t px = static_cast<int64_t>(x) + m_cMarginLeft + m_nViewX;
        const int64_t py = static_cast<int64_t>(y) + m_cMarginTop + m_nViewY;
        return 0 <= px && px < m_nWidth && 0 <= py && py < m_nHeight;
    }
    // Not a rectangle: the children's shapes decide.
    Event e(Event::EVENT_POINTIN, 0, 0);
    e.x = x;
    e.y = y;
    outEventToChild(&e, true, true);
    return static_cast<uint8_t>(e.result) != 0;
}
