// Item2D: the item's rectangle, z order, view and layout, its visibility,
// its point tests and the tree events that measure, move and decorate it.
#include "item2d.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "child.h"
#include "graphics.h"
#include "item.h"
#include "item/widemath.h"
#include "itemstyle.h"
#include "ixgraphics.h"
#include "lumovector.h"
#include "window.h"
#include "xevent.h"

namespace
{
using lumo_wide::clampInt;
using lumo_wide::readInt;
using lumo_wide::Wide;

// Items given the z text "top" lie above every earlier one.
int g_topZ = 10000;

// a * b / d, truncated toward zero, kept inside int.
int mulDiv(int64_t a, int64_t b, int64_t d) { return clampInt(static_cast<Wide>(a) * b / d); }

// A lone "%" has no number and is not a percent; the shortest one is like "5%".
bool endsInPercent(const char* text)
{
    if (!text)
        return false;
    const size_t n = std::strlen(text);
    return n > 1 && text[n - 1] == '%';
}

// A float position times 200, truncated toward zero, kept inside int.
int scale200(float value)
{
    // Worked in double because converting a value outside int, or one that is not a number, would
    // be undefined. 1.5 becomes 300.
    const double v = static_cast<double>(value) * 200.0;
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// The box test of the point tests: both edges included.
bool inBox(int64_t px, int64_t py, int64_t x, int64_t y, int64_t w, int64_t h)
{
    // A width of 10 at x 0 therefore accepts 0 to 10. Callers that want the last edge left out
    // pass the size less 1. The 64-bit values keep x + w from overflowing.
    return x <= px && px <= x + w && y <= py && py <= y + h;
}

// The placeholder item lives in storage of its own, made when the library
// loads and never destroyed.
Item* g_placeholder = nullptr;
// Raw bytes rather than an Item, so no destructor runs when the program ends.
alignas(Item) unsigned char g_placeholderStorage[sizeof(Item)];
// The variable exists for its initializer, which makes the placeholder at load time.
const bool g_placeholderMade = Item2D::__getPlaceholder() != nullptr;
} // namespace

Item* Item2D::__getPlaceholder()
{
    if (!g_placeholder)
    {
        // The pointer is set only after construction: the Item2D constructor running inside this
        // line must still find it null. The added reference keeps the count from reaching zero, as
        // this storage must not be freed.
        Item* p = new (g_placeholderStorage) Item();
        p->AddRef();
        g_placeholder = p;
    }
    return g_placeholder;
}

Item2D::Item2D()
{
    // Null only while the placeholder itself is being made.
    if (g_placeholder)
    {
        g_placeholder->_setActive(0);
        g_placeholder->AddRef();
    }
}

Item2D::~Item2D()
{
    // The style is made on demand by __createItemStyle and belongs to this item. Deleting null
    // does nothing.
    delete m_pItemStyle;
    m_pItemStyle = nullptr;
}

// At y 200 with height 40, x 31 and no offset, the z is 200 + 1 + 40 + 1000 = 1241.
void Item2D::autoZ()
{
    // Items lower on the screen paint later; neighbouring columns of
    // different parity do not tie.
    m_nZ = clampInt(static_cast<Wide>(m_nY) + m_nX % 2 + m_nHeight + 1000 + m_nOffsetY);
}

// Position.

void Item2D::setPos(int x, int y)
{
    // An unchanged position asks no hook and starts no layout.
    if (x == m_nX && y == m_nY)
        return;
    const int oldX = m_nX, oldY = m_nY;
    // The new position is stored before the hook is asked, so code in OnSetPos that reads the item
    // sees it. A refusal puts the old one back.
    m_nX = x;
    m_nY = y;
    if (!OnSetPos(x, y))
    {
        m_nX = oldX;
        m_nY = oldY;
        return;
    }
    // Written once more because the hook may have moved the item in the meantime; the accepted
    // position wins.
    m_nX = x;
    m_nY = y;
    // The automatic z depends on x and y, so it is worked out after they are final.
    if (m_dwFlags2D & kAutoZ)
        autoZ();
    // A window's position is its own affair, not its parent's layout.
    Item* me = static_cast<Item*>(this);
    if (static_cast<Item*>(me->getWindow()) != me)
        tellParentAdjust();
}

void Item2D::setPos(const char* x, const char* y, const char* offsetX, const char* offsetY)
{
    const int dx = offsetX ? readInt(offsetX) : 0;
    const int dy = offsetY ? readInt(offsetY) : 0;
    // Without a parent a percent has nothing to measure against: 0.
    Item* parent = getParent();
    auto coordinate = [](const char* text, int current, int reference, int offset)
    {
        // A missing text keeps the present coordinate and ignores the offset too.
        if (!text)
            return current;
        // "50%" with an offset of -10 in a parent 300 wide gives 150 - 10 = 140. The result is
        // stored as a plain number, so it does not follow the parent when that is resized later.
        const int value = endsInPercent(text) ? mulDiv(reference, readInt(text), 100) : readInt(text);
        return clampInt(static_cast<Wide>(value) + offset);
    };
    setPos(coordinate(x, m_nX, parent ? parent->getWidth() : 0, dx),
           coordinate(y, m_nY, parent ? parent->getHeight() : 0, dy));
}

void Item2D::move(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    // The sums are made in a wider type and kept inside int. OnSetPos is not asked, so a move
    // cannot be refused.
    m_nX = clampInt(static_cast<Wide>(m_nX) + dx);
    m_nY = clampInt(static_cast<Wide>(m_nY) + dy);
    tellParentAdjust();
}

void Item2D::setOffset(int dx, int dy)
{
    // The offsets are kept in 16 bits, which leaves a range of -32768 to 32767.
    m_nOffsetX = static_cast<int16_t>(dx);
    m_nOffsetY = static_cast<int16_t>(dy);
}

void Item2D::getOffset(int& dx, int& dy) const
{
    dx = m_nOffsetX;
    dy = m_nOffsetY;
}

// Adds to x and y instead of setting them, so callers pass a starting point, or zeros for the
// item's own corner. The root is counted as well.
void Item2D::getPosOfWindow(int& x, int& y)
{
    for (Item2D* p = this; p; p = p->getParent())
    {
        x += p->getLeft2() + p->m_nViewX;
        y += p->getTop2() + p->m_nViewY;
    }
}

void Item2D::getPosOfParents(Item* stop, int& x, int& y)
{
    // The walk ends at stop without counting it, or at an item without a parent, which is not
    // counted either. The sums are added to what the caller passed in.
    for (Item2D* p = this; p->getParent() && p != stop; p = p->getParent())
    {
        x += p->m_nX - p->m_nViewX - p->m_cMarginLeft;
        y += p->m_nY - p->m_nViewY - p->m_cMarginTop;
    }
}

void Item2D::setPos3d(lumo_Vector3* pos, lumo_Vector4*, int)
{
    // One unit is 200 pixels. Only x and y are used.
    if (pos)
        setPos(scale200(pos->x), scale200(pos->y));
}

int Item2D::getPos3d(lumo_Vector3* pos, lumo_Vector4*)
{
    if (pos)
    {
        // The reverse of setPos3d: 300 pixels read as 1.5. The caller's z is left untouched.
        pos->x = static_cast<float>(m_nX) / 200.0f;
        pos->y = static_cast<float>(m_nY) / 200.0f;
    }
    return 0;
}

// Size.

namespace
{
// Stores a size if it is new and the OnSize hook agrees, and tells nobody. The answer is true only
// when something was stored, so callers know whether to announce it.
bool storeSize(Item2D& item, int& storedWidth, int& storedHeight, int width, int height)
{
    if (width == storedWidth && height == storedHeight)
        return false;
    if (!item.OnSize(width, height))
        return false;
    // The stored values are references to the item's own members, so a size set from inside the
    // hook shows here and is not stored again.
    if (width == storedWidth && height == storedHeight)
        return false;
    storedWidth = width;
    storedHeight = height;
    return true;
}
} // namespace

bool Item2D::setSize(int width, int height)
{
    // False means either unchanged or refused by the hook; in both cases nothing is announced.
    if (!storeSize(*this, m_nWidth, m_nHeight, width, height))
        return false;
    announceSize();
    return true;
}

void Item2D::announceSize()
{
    // The script may drop the item's last holder; it stays whole until done.
    script::VREFT<Item> keep;
    // An item nobody holds yet has a count of 0. Taking and dropping a hold on it would bring the
    // count back to 0 and delete it.
    if (GetRef() > 0)
        keep = static_cast<Item*>(this);
    scriptprc("OnSize");
    repaint(true);
    tellParentAdjust();
}

bool Item2D::setSize(const char* width, const char* height)
{
    m_dwFlags2D |= kClip;
    // If either side is a percent, both texts go to the style, which works out the size each time
    // it is applied and so follows the container. Plain numbers are stored at once.
    if (endsInPercent(width) || endsInPercent(height))
    {
        __createItemStyle()->setSize(width, height, 0, 0);
        return true;
    }
    // Null or empty text keeps that side as it is.
    const int w = width && *width ? readInt(width) : m_nWidth;
    const int h = height && *height ? readInt(height) : m_nHeight;
    return setSize(w, h);
}

bool Item2D::setSize(int width, int height, int extraWidth, int extraHeight)
{
    auto text = [](int value, char (&out)[24])
    {
        // A negative number stands for a percent: -50 becomes "50%". It is widened before the sign
        // changes because the lowest int has no positive counterpart.
        if (value < 0)
            std::snprintf(out, sizeof out, "%lld%%", -static_cast<long long>(value));
        else
            std::snprintf(out, sizeof out, "%d", value);
        return out;
    };
    char w[24], h[24];
    __createItemStyle()->setSize(text(width, w), text(height, h), extraWidth, extraHeight);
    return true;
}

Item* Item2D::getScrollBar(int which)
{
    // The flag spares items without scroll bars the search by name.
    if (!(m_dwFlags2D & kScrollBarsPresent))
        return nullptr;
    VREF bar = getOwnVar(which == 1 ? "~~@SCROLLBAR_H" : "~~@SCROLLBAR_V");
    // The pointer is null when the variable is missing or is no Item. It carries no hold of its
    // own, so it should be used at once and not stored.
    return dynamic_cast<Item*>(bar.get());
}

int Item2D::getClientWidth()
{
    // A vertical bar (2) takes width and a horizontal one (1) takes height, and only while
    // visible. An item 300 wide with margins of 5 and a bar of 16 leaves 274. The result may fall
    // below zero in a small item.
    Wide w = static_cast<Wide>(m_nWidth) - m_cMarginLeft - m_cMarginRight;
    if (Item* bar = getScrollBar(2); bar && bar->isVisible())
        w -= bar->getWidth();
    return clampInt(w);
}

int Item2D::getClientHeight()
{
    Wide h = static_cast<Wide>(m_nHeight) - m_cMarginTop - m_cMarginBottom;
    if (Item* bar = getScrollBar(1); bar && bar->isVisible())
        h -= bar->getHeight();
    return clampInt(h);
}

// The reverse of the client size, changed in place: 274 with margins of 5 and a bar of 16 becomes
// 300 again.
void Item2D::outerSize(int& width, int& height)
{
    Wide w = static_cast<Wide>(width) + m_cMarginLeft + m_cMarginRight;
    Wide h = static_cast<Wide>(height) + m_cMarginTop + m_cMarginBottom;
    if (Item* bar = getScrollBar(2); bar && bar->isVisible())
        w += bar->getWidth();
    if (Item* bar = getScrollBar(1); bar && bar->isVisible())
        h += bar->getHeight();
    width = clampInt(w);
    height = clampInt(h);
}

bool Item2D::setClientSize(int width, int height)
{
    outerSize(width, height);
    return setSize(width, height);
}

// Still asks the OnSize hook, but runs no script, repaint or parent layout. When it answers true,
// announceSize() is the step left to the caller.
bool Item2D::storeClientSize(int width, int height)
{
    outerSize(width, height);
    return storeSize(*this, m_nWidth, m_nHeight, width, height);
}

void Item2D::setMargin(const int* left, const int* top, const int* right, const int* bottom)
{
    // Null leaves that side alone. Each margin is one byte, 0 to 255, and changing it starts no
    // layout.
    if (left)
        m_cMarginLeft = static_cast<uint8_t>(*left);
    if (top)
        m_cMarginTop = static_cast<uint8_t>(*top);
    if (right)
        m_cMarginRight = static_cast<uint8_t>(*right);
    if (bottom)
        m_cMarginBottom = static_cast<uint8_t>(*bottom);
}

void Item2D::getMargin(int* left, int* top, int* right, int* bottom) const
{
    if (left)
        *left = m_cMarginLeft;
    if (top)
        *top = m_cMarginTop;
    if (right)
        *right = m_cMarginRight;
    if (bottom)
        *bottom = m_cMarginBottom;
}

bool Item2D::getAutoSize(int& widthPercent, int& heightPercent) const
{
    // Without a style the caller's values stay as they were, so they are valid only after true.
    if (!m_pItemStyle)
        return false;
    widthPercent = m_pItemStyle->getWidthPercent();
    heightPercent = m_pItemStyle->getHeightPercent();
    return true;
}

void Item2D::__getHasSetSize(int& width, int& height) const
{
    // Answers flags, not sizes: 1 for a side marked as given, else 0.
    width = (m_dwFlags2D & kWidthGiven) ? 1 : 0;
    height = (m_dwFlags2D & kHeightGiven) ? 1 : 0;
}

// Alignment and percent layout.

ItemStyle* Item2D::__createItemStyle()
{
    // Having a style changes behaviour by itself: getAutoSize answers true, and EVENT_GETMAXOBJSZ
    // measures the children in place of the item. Code that only wants to look should test
    // m_pItemStyle.
    if (!m_pItemStyle)
        m_pItemStyle = new ItemStyle(this);
    return m_pItemStyle;
}

void Item2D::setHalign(int percent, int offset) { __createItemStyle()->setHalign(percent, offset); }

void Item2D::setValign(int percent, int offset) { __createItemStyle()->setValign(percent, offset); }

void Item2D::_autoSizeUpdate()
{
    if (m_pItemStyle)
        m_pItemStyle->apply();
}

void Item2D::_update2D()
{
    // Applied before the visibility test, so a hidden item keeps following its container.
    if (m_pItemStyle)
        m_pItemStyle->apply();
    if (!isVisible())
        return;
    // Children with a z of their own ask for the sort again in their update.
    m_dwFlags2D &= ~kSortChildrenByZ;
    // Item::update calls this before it updates the children, so the flag cleared above is set
    // again in the same pass by any visible child with a z. If none has one, the children are
    // painted unsorted.
    if (m_nZ != 0)
        if (Item* parent = getParent())
            parent->__setSortByZ();
}

Item2D* Item2D::__findEnableClipParent()
{
    for (Item2D* p = getParent(); p; p = p->getParent())
        if (p->isEnableClip())
            return p;
    // The answer is never null: without a clipping ancestor the item itself is given, whether it
    // clips or not.
    return this;
}

// View and document.

void Item2D::moveViewTo(int x, int y)
{
    if (x == m_nViewX && y == m_nViewY)
        return;
    // The hook may refuse, or may already have moved the view to this place itself.
    if (!OnMoveViewTo(x, y) || (x == m_nViewX && y == m_nViewY))
        return;
    // A smooth-scrolling child takes the target and moves the view itself.
    if (Item* smooth = static_cast<Item*>(this)->find("@$SmoothScrollView", 0))
    {
        script::VREFT<Item> keep(smooth);
        smooth->moveViewTo(x, y);
        return;
    }
    m_nViewX = x;
    m_nViewY = y;
}

void Item2D::moveView(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return;
    moveViewTo(clampInt(static_cast<Wide>(m_nViewX) + dx), clampInt(static_cast<Wide>(m_nViewY) + dy));
}

// Stores the view without asking the hook or a smooth-scrolling child. That child cannot use
// moveViewTo on its parent, which would hand the target straight back to it.
void Item2D::_moveViewTo(int x, int y)
{
    m_nViewX = x;
    m_nViewY = y;
}

void Item2D::getView(int& x, int& y)
{
    x = m_nViewX;
    y = m_nViewY;
}

void Item2D::getDocumentSize(int& width, int& height)
{
    // The children widen this rectangle in EVENT_GETDOCSIZE. It starts at zero, so the item's
    // origin is always part of the document.
    RECT extent{0, 0, 0, 0};
    Event e(Event::EVENT_GETDOCSIZE, reinterpret_cast<uintptr_t>(&extent), 0);
    outEventToChild(&e, false, false);
    // Children reaching from -20 to 400 make 420. A document is never smaller than the client
    // area.
    width = std::max(getClientWidth(), clampInt(static_cast<Wide>(extent.right) - extent.left));
    height = std::max(getClientHeight(), clampInt(static_cast<Wide>(extent.bottom) - extent.top));
}

void Item2D::getScrollSize(int& width, int& height)
{
    getDocumentSize(width, height);
    width = clampInt(static_cast<Wide>(width) + m_cMarginLeft + m_cMarginRight);
    height = clampInt(static_cast<Wide>(height) + m_cMarginTop + m_cMarginBottom);
}

void Item2D::scrollTo(int x, int y)
{
    int docW = 0, docH = 0;
    getDocumentSize(docW, docH);
    // The furthest useful scroll is the part of the document that does not fit, or 0 when all of
    // it does.
    const Wide dw = std::max<Wide>(static_cast<Wide>(docW) - m_nWidth, 0);
    const Wide dh = std::max<Wide>(static_cast<Wide>(docH) - m_nHeight, 0);
    // Scrolling right or down moves the view to negative values. In a document 800 wide and an
    // item 300 wide, x = 600 is cut to 500 and the view goes to -500.
    moveViewTo(clampInt(-std::min<Wide>(x, dw)), clampInt(-std::min<Wide>(y, dh)));
}

// Other.

void Item2D::tellParentAdjust()
{
    Item* parent = getParent();
    // The request climbs one parent at a time. A hidden item or one with position type 2 does not
    // pass it on, as its size does not affect its parent's layout.
    if (isVisible() && getPossitionType() != 2 && parent && parent != static_cast<Item*>(this))
        parent->tellParentAdjust();
}

void Item2D::paintChild(Graphics* g)
{
    if (m_child && isChildVisible())
        m_child->paint(g, __isSortByZ());
}

void Item2D::setZindex(const char* value)
{
    // Any new value ends the automatic z. Null does only that and keeps the present number.
    m_dwFlags2D &= ~kAutoZ;
    if (!value)
        return;
    // Only the first character decides, in either case, so "auto" and "a" are the same.
    switch (value[0])
    {
    case 'A':
    case 'a':
        m_dwFlags2D |= kAutoZ;
        autoZ();
        break;
    case 'T':
    case 't':
        // The counter goes up with each use: the first item gets 10000, the next 10001.
        m_nZ = g_topZ++;
        break;
    case 'X':
    case 'x':
        // Lies 10000 above the next "top" value and leaves the counter alone, so later "top" items
        // still fall below it until the counter has caught up.
        m_nZ = g_topZ + 10000;
        break;
    default:
        m_nZ = readInt(value);
        break;
    }
}

void Item2D::getItemRect(RECT& rect)
{
    // Right and bottom are one past the last pixel, since the full width and height are added.
    rect.left = getLeft();
    rect.top = getTop();
    rect.right = rect.left + m_nWidth;
    rect.bottom = rect.top + m_nHeight;
}

// Visibility and point tests.

void Item2D::setVisible(bool on)
{
    if (isVisible() == on)
        return;
    Item* me = static_cast<Item*>(this);
    script::VREFT<Item> keep;
    // The calls below may run script that lets the item go. As in announceSize, an item with no
    // reference yet must not be held.
    if (GetRef() > 0)
        keep = me;
    if (!on)
    {
        // Focus and a held mouse button are given up while the item still counts as visible.
        setFocus(false);
        __releaseMouseDown();
    }
    setFlag(kVisible, on);
    tellParentAdjust();
    // The name is turned into its id once and reused by every item.
    static const int checkParentShow = script::ScrivoObject::hascord("CheckParentShow", -1);
    // The descendants' own flags do not change, but whether they can be seen may have, so each is
    // told.
    me->funtoallsub(checkParentShow, script::Argument(), nullptr, 100000);
}

bool Item2D::canSee()
{
    if (!isVisible())
        return false;
    Item* me = static_cast<Item*>(this);
    Item* parent = getParent();
    // The climb ends at the root or at the item's own window. The test against itself keeps an
    // item that is its own parent from recursing forever.
    if (!parent || parent == me || static_cast<Item*>(getWindow()) == me)
        return true;
    return parent->canSee();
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
        // The point is given in the children's coordinates and is moved into the item's box by
        // margin and view. With a margin of 5 and a view of -100, x 120 becomes 25. The far edges
        // are outside here, unlike in inBox.
        const int64_t px = static_cast<int64_t>(x) + m_cMarginLeft + m_nViewX;
        const int64_t py = static_cast<int64_t>(y) + m_cMarginTop + m_nViewY;
        return 0 <= px && px < m_nWidth && 0 <= py && py < m_nHeight;
    }
    // Not a rectangle: the children's shapes decide.
    Event e(Event::EVENT_POINTIN, 0, 0);
    e.x = x;
    e.y = y;
    e.result = 0;
    outEventToChild(&e, true, true);
    // Only the low byte of the result counts as the answer.
    return static_cast<uint8_t>(e.result) != 0;
}

bool Item2D::isVisibleThisPoint(int x, int y)
{
    const bool rectangular = (m_dwFlags2D & kRectangular) != 0;
    // A rectangular item that does not clip sets no limit, because its children may reach beyond
    // it.
    if ((!rectangular || (m_dwFlags2D & kClip)) && !pointInView(x, y))
        return false;
    Item* parent = getParent();
    if (!parent)
        return true;
    // The point is turned into the parent's coordinates before it is asked, so every ancestor that
    // clips has to contain it.
    return parent->isVisibleThisPoint(clampInt(static_cast<Wide>(x) + getViewLeft()),
                                      clampInt(static_cast<Wide>(y) + getViewTop()));
}

// Tree events.

bool Item2D::OnEvent(uint32_t message, Event* e)
{
    if (!e)
        return false;
    if (message == Event::EVENT_MOVPOS)
    {
        // Items whose position type equals wParam stay put; the others shift by x and y through
        // setPos, hook included.
        if (static_cast<intptr_t>(e->wParam) != getPossitionType())
            setPos(clampInt(static_cast<Wide>(m_nX) + e->x), clampInt(static_cast<Wide>(m_nY) + e->y));
        return false;
    }
    if (message == Event::EVENT_GETMAXOBJSZ)
    {
        // Absolutely placed items and their children do not count; percent
        // and aligned items follow their container, so their children count
        // in their place.
        if (getPossitionType() == 2)
        {
            e->toChild = false;
            return false;
        }
        // The event still goes on to the children here, and they are measured instead.
        if (!(m_dwFlags2D & kRectangular) || m_pItemStyle)
            return false;
        // The event collects the largest width and height met, not an extent, so positions play no
        // part: 80 x 20 and 50 x 60 give 80 x 60. A measured item stands for its children, which
        // are then skipped.
        if (m_nWidth > e->x)
            e->x = m_nWidth;
        if (m_nHeight > e->y)
            e->y = m_nHeight;
        e->toChild = false;
        return false;
    }
    if (message == Event::EVENT_TITEMDRAW)
        return titemDraw(e);
    if (message == Event::EVENT_POINTIN)
        return pointIn(e);
    if (message == Event::EVENT_GETDOCSIZE)
    {
        RECT* extent = reinterpret_cast<RECT*>(e->wParam);
        if (extent)
        {
            // The extent grows to include this item's rectangle, in the coordinates of its parent.
            const int left = getLeft(), top = getTop();
            const int right = clampInt(static_cast<Wide>(left) + m_nWidth);
            const int bottom = clampInt(static_cast<Wide>(top) + m_nHeight);
            extent->left = std::min<LONG>(extent->left, left);
            extent->top = std::min<LONG>(extent->top, top);
            extent->right = std::max<LONG>(extent->right, right);
            extent->bottom = std::max<LONG>(extent->bottom, bottom);
        }
    }
    return false;
}

bool Item2D::titemDraw(Event* e)
{
    // Only the leaves of typeset text take part.
    if (m_child)
        return false;
    Graphics* g = reinterpret_cast<Graphics*>(e->wParam);
    ixgraphics* eng = g ? g->getEng() : nullptr;
    const int x = clampInt(static_cast<Wide>(getLeft()) + e->x + m_cMarginLeft);
    int y = clampInt(static_cast<Wide>(getTop()) + e->y + m_cMarginTop);
    if (e->lParam == 1)
    {
        static const int charClass = script::ScrivoObject::hascord("CharClass", -1);
        if (ISTHISCLASS(charClass))
        {
            // The line is drawn along the item's bottom edge, not through its text.
            y = clampInt(static_cast<Wide>(y) + m_nHeight);
            ++e->param3;
            if (eng)
                eng->drawLine(x, y, clampInt(static_cast<Wide>(x) + m_nWidth), y, eng->getClearColor());
        }
        return false;
    }
    if (e->lParam == 2)
    {
        // resultItem points to the first and the last selected item.
        Item* const* range = reinterpret_cast<Item* const*>(e->resultItem);
        Item* me = static_cast<Item*>(this);
        // The result works as a state: 0 before the selection, 1 inside it, 2 at its last item. If
        // first and last are the same item, both tests count and it goes from 0 to 2 at once.
        if (range && range[0] == me)
            ++e->result;
        if (range && range[1] == me)
            ++e->result;
        ++e->param3;
        if (e->result == 0)
            return false;
        if (eng)
        {
            eng->scaleAlpha(0.3f);
            // The width is at least 4, so an item without width still shows as selected.
            eng->fillRect(x, y, std::max(m_nWidth, 4), m_nHeight, eng->getClearColor());
            // About 1 / 0.3, which undoes the opacity set above.
            eng->scaleAlpha(3.3333333f);
        }
        // True only at the last selected item, after which nothing more needs marking.
        return e->result == 2;
    }
    return false;
}

bool Item2D::pointIn(Event* e)
{
    if (!isVisible())
        return false;
    Item* me = static_cast<Item*>(this);
    const int64_t px = e->x, py = e->y;
    if (getPossitionType() == 2)
    {
        // An absolutely placed item answers for its whole box, so its children are not asked. A
        // hit is reported in lParam, while a miss leaves the item in resultItem.
        e->toChild = false;
        // The box test includes its far edge, so the height is cut by 1: at top 100 and height 20,
        // rows 100 to 119 hit.
        const bool hit = inBox(px, py, getLeft(), getTop(), m_nWidth, static_cast<int64_t>(m_nHeight) - 1);
        e->result = hit ? 1 : 0;
        if (hit)
            e->lParam = reinterpret_cast<intptr_t>(me);
        else
            e->resultItem = me;
        return hit;
    }
    if (e->wParam && m_child && __getEditCanChoiceChild())
        return false;
    if (m_dwFlags2D & kRectangular)
    {
        e->resultItem = me;
        // An item shorter than its line is tested over the whole line.
        const int64_t lh = std::max(m_nLineHeight, m_nHeight);
        // The item sits at the bottom of its line. With a line of 30, a height of 20 and a top of
        // 110, the test starts at 100 and ends at 129.
        const int64_t top = static_cast<int64_t>(getTop()) - (lh - m_nHeight);
        const bool hit = inBox(px, py, getLeft(), top, m_nWidth, lh - 1);
        e->result = hit ? 1 : 0;
        // A later candidate overwrites lParam, so after a miss everywhere it names the last item
        // that lies above or to the left of the point.
        if (hit || inBox(px, py, getLeft(), top, static_cast<int64_t>(m_nWidth) + 100000, lh + 100000))
        {
            // A miss right of or below the item still makes it the candidate.
            ++e->param3;
            e->lParam = reinterpret_cast<intptr_t>(me);
        }
    }
    return e->result != 0;
}
