// Scroll bars and their parts.
#include "scrollbar.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "font.h"
#include "ixprobe.h"
#include "stringmethod.h"
#include "xevent.h"

namespace
{
constexpr int kHorizontal = 1;
constexpr int kVertical = 2;
// Pixels one arrow press scrolls by; the sign is added in ScrollOneBar::OnMouseDownL.
constexpr int kArrowStep = 10;

bool visible(Item* item)
{
    return item && item->isVisible();
}

// These spellings are lookup keys. setType stores the bar on its item under "~~" plus this name,
// and update finds the other bar by the same text, so both places must change together.
std::string barName(int type)
{
    return type == kHorizontal ? "HSCROOLBAR" : "VSCROOLBAR";
}

// Gives null when the variable holds something that is not an Item. The reference ends with this
// function, so the caller gets a plain pointer it does not own.
Item* itemVar(Item* item, const char* name)
{
    script::VREF v = item->getOwnVar(name);
    return dynamic_cast<Item*>(v.get());
}

// Answers an assignment such as scroll = 5 with an alert showing the call form, scroll(5), and
// changes nothing on the bar. A missing value is shown as a space. It returns true like the other
// setters here, although nothing was stored.
bool refuseAssignment(ScrollBar& bar, script::MemberArgs& a, const char* name)
{
    const std::string value = a.has(0) ? std::string(a.text(0)) : std::string(" ");
    if (Item* shown = bar.GETITEM())
        shown->alert("%s 语句必须使用函数调用方式，不能直接赋值\n 正确写法 %s(%s)", name, name,
                     value.c_str());
    return true;
}
} // namespace

// ScrollBar.

ScrollBar::ScrollBar()
{
    setPossitionType(2);
    setSize(16, 16);
    setCaptureMouse(true);
    setCursor("hand");
    Font* font = createFont();
    font->setFont(nullptr, 6, 12);
    font->setColor(toRgb("#405293"));
}

// The other methods reach the scrolled item through here rather than through m_scrolled, and must
// cope with null. OnSetParent alone reads the field directly, because it has to know whether an
// item was ever chosen.
Item* ScrollBar::getScrollObject()
{
    if (!m_scrolled)
        return nullptr;
    // The bar holds no reference: the scrolled item counts only while the
    // tree still holds it beside (or above) the bar.
    Item* parent = getParent();
    if (!parent)
        return nullptr;
    // This is the case of a bar still standing inside its item, as when OnSetParent found no
    // grandparent to move to.
    if (parent == m_scrolled)
        return m_scrolled;
    return parent->indexOf(m_scrolled) >= 0 ? m_scrolled : nullptr;
}

// An item set here before the bar gets a parent makes OnSetParent return early, so the bar then
// stays where it was put.
void ScrollBar::setScrollObject(Item* item)
{
    m_scrolled = item;
}

void ScrollBar::setType(int type)
{
    // Out-of-range types are pulled to the nearest bar: 0 becomes 1 (across) and 5 becomes 2
    // (down).
    m_type = static_cast<uint8_t>(std::clamp(type, kHorizontal, kVertical));
    setVar("SCROLLTYPE", m_type == kVertical ? "2" : "1");
    const std::string name = barName(m_type);
    setName(name.c_str());
    // The item learns of its bar here, so the scrolled item has to be known before the type is
    // set. Otherwise update of the other bar cannot find this one and leaves no room for it.
    if (Item* s = getScrollObject())
        s->setVar(("~~" + name).c_str(), this);
}

// The first parent a bar gets becomes its scrolled item, and the bar then moves up one level to
// stand beside it. m_scrolled is set before setParent, so a further call of this handler returns
// at once instead of climbing another level. With no parent the field stays null and a later call
// tries again.
void ScrollBar::OnSetParent()
{
    if (m_scrolled)
        return;
    Item* item = getParent();
    m_scrolled = item;
    if (Item* above = item ? item->getParent() : nullptr)
        setParent(above, nullptr);
}

// The view offset is zero or negative once content has moved, so a positive step is subtracted:
// from view y -30, a dy of 10 goes to -40, further down the content.
void ScrollBar::scroll(int dx, int dy)
{
    Item* s = getScrollObject();
    if (!s)
        return;
    int vx = 0, vy = 0;
    s->getView(vx, vy);
    scrollTo(vx - dx, vy - dy);
}

// Takes an absolute view offset and limits it on both axes before moving the item's view.
// Dragging, paging, the wheel and the arrows all end here.
void ScrollBar::scrollTo(int x, int y)
{
    Item* s = getScrollObject();
    if (!s)
        return;
    script::VREFT<Item> keep(s);
    int w = 0, h = 0;
    s->getScrollSize(w, h);
    // A visible bar covers part of the item, so its thickness is added to the distance that can be
    // scrolled. Without it the last 16 pixels under a 16-pixel bar could not be reached.
    if (Item* v = s->getScrollBar(kVertical); visible(v) && v != s)
        w += v->getWidth();
    if (Item* hb = s->getScrollBar(kHorizontal); visible(hb) && hb != s)
        h += hb->getHeight();
    x = std::min(x, 0);
    y = std::min(y, 0);
    // Turns the content size into the furthest offset. With an item 200 wide, content 500 and a
    // vertical bar of 16, w is 516 - 200 = 316, and a wanted x of -400 becomes -316.
    if (s->getWidth() < w)
        w -= s->getWidth();
    if (s->getHeight() < h)
        h -= s->getHeight();
    if (-x > w)
        x = -w;
    if (-y > h)
        y = -h;
    s->moveViewTo(x, y);
}

Item* ScrollBar::part(const char* name)
{
    return find(name, 0);
}

// Gives the stretch the thumb may use, in the bar's own coordinates. An up arrow at 0 that is 16
// high and a down arrow at y 184 give 16 to 184. A missing or hidden arrow leaves its end at the
// edge of the bar.
void ScrollBar::track(int& start, int& end)
{
    const bool vertical = m_type == kVertical;
    Item* first = part(vertical ? "SCROLLUP" : "SCROLLLEFT");
    // The part names, including the three Ls here, must match the names in the bar's script class
    // and the ones ScrollOneBar::OnMouseDownL compares.
    Item* last = part(vertical ? "SCROLLDOWN" : "SCROLLLRIGHT");
    for (Item* p : {first, last})
        if (p)
            p->_autoSizeUpdate();
    start = 0;
    end = vertical ? getHeight() : getWidth();
    if (visible(first))
        start = vertical ? first->getY() + first->getHeight() : first->getX() + first->getWidth();
    if (visible(last))
        end = vertical ? last->getY() : last->getX();
}

// Returns how many pixels the thumb can travel and puts its size into width and height. It resizes
// nothing itself; update applies the size. A result of 0 means there is no thumb or nothing to
// scroll, and update hides a bar whose thumb has no travel.
int ScrollBar::getMidBarSize(int& width, int& height)
{
    Item* mid = part("SCROLLMID");
    if (!mid)
    {
        width = height = 0;
        return 0;
    }
    const bool vertical = m_type == kVertical;
    width = mid->getWidth();
    height = mid->getHeight();
    int start = 0, end = 0;
    track(start, end);
    const int length = end - start;
    // A reference to the side along the bar, so the computed length goes straight back to the
    // caller while the other side keeps the part's own size.
    int& thumb = vertical ? height : width;
    if (!m_midAutoSize)
        return length - thumb;
    Item* s = getScrollObject();
    int docW = 0, docH = 0;
    if (s)
        s->getScrollSize(docW, docH);
    const int doc = vertical ? docH : docW;
    const int size = s ? (vertical ? s->getHeight() : s->getWidth()) : 0;
    if (!s || size >= doc || length < 10)
        return 0;
    // The thumb takes the same share of the track as the track has of the content. A track of 168
    // and content of 1000 give 28.2, cut to 28, which leaves 140 to travel. The product is taken
    // in double so that a long track cannot overflow int.
    thumb = static_cast<int>(static_cast<double>(length) * length / doc);
    // Content of 5000 would give a thumb of 5, so 12 is the least. The cap at the track length
    // comes last, so on a track of 10 or 11 the thumb fills it and the travel is 0.
    thumb = std::min(std::max(thumb, 12), length);
    return length - thumb;
}

void ScrollBar::setSee(bool show)
{
    Item* s = getScrollObject();
    if (show && s)
    {
        // The item's own variable can veto showing: 0 turns a request to show into a hide. A
        // request to hide is not affected by it.
        script::VREF flag = s->getOwnVar("~ShowscrollBar");
        if (flag)
            show = flag->to_long() != 0;
    }
    // Returning when nothing changes matters because tellParentAdjust asks for a new layout, and a
    // layout updates the bars again. Without this check an unchanged bar would ask for a layout on
    // each update.
    if (isVisible() == show)
        return;
    setVisible(show);
    if (s)
        s->tellParentAdjust();
}

// Runs in a fixed order: place the bar along its item, measure the thumb, correct the view, then
// place the thumb from the corrected view. The bar and the item are both held, since the calls in
// between may delete either.
void ScrollBar::update()
{
    Item::update();
    if (isDestroyed())
        return;
    Item* s = getScrollObject();
    if (!s)
        return;
    script::VREFT<Item> keepBar(this);
    script::VREFT<Item> keep(s);
    // A bar does not outlive its item; it deletes itself once the item is marked destroyed.
    if (s->isDestroyed())
    {
        del();
        return;
    }
    if (!s->isVisible())
    {
        setSee(false);
        return;
    }

    const bool vertical = m_type == kVertical;
    if (vertical)
    {
        Item* other = itemVar(s, "~~HSCROOLBAR");
        // The vertical bar stops short by the height of a visible horizontal bar, so the two do
        // not overlap in the corner. The branch below does the same with the widths.
        const int otherHeight = visible(other) && other != this ? other->getHeight() : 0;
        if (m_leftSide)
        {
            setPos(s->getX(), s->getY());
            // On the left side the content is pushed right by the bar's width, and goes back to 0
            // when the bar is hidden.
            s->setOffset(isVisible() ? getWidth() : 0, 0);
        }
        else
            setPos(s->getX() + s->getWidth() - getWidth(), s->getY());
        setSize(getWidth(), s->getHeight() - otherHeight);
    }
    else
    {
        Item* other = itemVar(s, "~~VSCROOLBAR");
        const int otherWidth = visible(other) && other != this ? other->getWidth() : 0;
        setPos(s->getX(), s->getY() + s->getHeight() - getHeight());
        setSize(s->getWidth() - otherWidth, getHeight());
    }

    int vx = 0, vy = 0;
    s->getView(vx, vy);
    int thumbWidth = 0, thumbHeight = 0;
    const int movable = getMidBarSize(thumbWidth, thumbHeight);
    Item* mid = part("SCROLLMID");
    // With no travel left the bar hides and its own axis goes back to the start, while the other
    // axis keeps its offset. A bar without a thumb passes on and is judged by the range further
    // down.
    if (mid && movable < 1)
    {
        setSee(false);
        if (vertical)
            s->moveViewTo(vx, 0);
        else
            s->moveViewTo(0, vy);
        return;
    }

    // Puts the item's show variable into effect for a bar that is already visible. A hidden bar
    // gets its chance at the end of the function.
    setSee(isVisible());
    int docW = 0, docH = 0;
    s->getScrollSize(docW, docH);
    const int dw = docW - s->getWidth();
    const int dh = docH - s->getHeight();
    if (Item* hb = s->getScrollBar(kHorizontal); visible(hb) && hb != s)
    {
        // With content 300 taller than the item and a horizontal bar of 16, the view may go down
        // to -316, the same limit scrollTo uses.
        const int limit = dh + hb->getHeight();
        if (-vy > limit)
            vy = -limit;
    }
    s->moveViewTo(vx, vy);

    const int range = vertical ? dh : dw;
    if (range < 1)
    {
        setSee(false);
        return;
    }
    if (mid)
    {
        if (m_midAutoSize)
        {
            if (vertical)
                mid->setSize(mid->getWidth(), thumbHeight);
            else
                mid->setSize(thumbWidth, mid->getHeight());
        }
        // range leaves out the other bar's thickness, so a view of -316 over a range of 300 would
        // give more than 1 and push the thumb past its track. In the normal case a view of -150
        // gives 0.5, and with 140 to travel from 16 the thumb stands at 86.
        const double ratio = std::min(1.0, static_cast<double>(-(vertical ? vy : vx)) / range);
        int start = 0, end = 0;
        track(start, end);
        const int at = start + static_cast<int>(movable * ratio);
        if (vertical)
            mid->setPos(mid->getX(), at);
        else
            mid->setPos(at, mid->getY());
    }
    if (!isVisible())
        setSee(true);
}

// Remembers where the press and the view were, which OnDrag measures from. A press before or after
// the thumb scrolls back or forward by the bar's own length.
bool ScrollBar::OnMouseDownL(MouseEvent* e, int x, int y)
{
    (void)e;
    Item* s = getScrollObject();
    if (!s)
        return false;
    m_dragMouseX = m_dragNowX = x;
    m_dragMouseY = m_dragNowY = y;
    s->getView(m_dragViewX, m_dragViewY);
    Item* mid = part("SCROLLMID");
    if (!mid)
        return true;
    if (m_type == kVertical)
    {
        if (y < mid->getY())
            scroll(0, -getHeight());
        else if (y > mid->getY() + mid->getHeight())
            scroll(0, getHeight());
    }
    else
    {
        if (x < mid->getX())
            scroll(-getWidth(), 0);
        else if (x > mid->getX() + mid->getWidth())
            scroll(getWidth(), 0);
    }
    return true;
}

// dx and dy are added up from the press point, and the view is worked out from the saved start
// each time, so rounding does not build up over a long drag.
bool ScrollBar::OnDrag(int dx, int dy)
{
    m_dragNowX += dx;
    m_dragNowY += dy;
    if (!part("SCROLLMID"))
    {
        ixprobe::getInstance()->trace("no dragbar ");
        return true;
    }
    Item* s = getScrollObject();
    const int movable = getMidCanMovSizee();
    if (!s || movable <= 0)
        return true;
    int docW = 0, docH = 0;
    s->getScrollSize(docW, docH);
    int vx = 0, vy = 0;
    s->getView(vx, vy);
    // Scales thumb pixels to content pixels, multiplying first so the integer division loses
    // little. With content 500, a bar of 200 and 112 to travel, dragging 28 down gives 300 * -28 /
    // 112 = -75 from the starting view.
    if (m_type == kVertical)
        scrollTo(vx, (docH - getHeight()) * (m_dragMouseY - m_dragNowY) / movable + m_dragViewY);
    else
        scrollTo((docW - getWidth()) * (m_dragMouseX - m_dragNowX) / movable + m_dragViewX, vy);
    return true;
}

// After a drag the keyboard goes to the scrolled item rather than staying with the bar.
void ScrollBar::OnDraged()
{
    if (Item* s = getScrollObject())
        s->setFocus(true);
    Item::OnDraged();
}

bool ScrollBar::OnMouseWhell(MouseEvent* e, int x, int y)
{
    if (!getScrollObject() || !isVisible())
        return false;
    const int step = static_cast<int16_t>(m_wheelStep);
    if (step == 0)
        return Item::OnMouseWhell(e, x, y);
    // The wheel movement is the signed upper half of wParam's low 32 bits, in Windows usually 120
    // or -120 a notch. Without the int16_t cast a backward turn would read as a large positive
    // number.
    const int delta = e ? static_cast<int16_t>((static_cast<uint64_t>(e->wParam) >> 16) & 0xFFFF) : 0;
    // A positive step multiplies and a negative one divides. For a delta of 120, a step of 5 gives
    // -30, while -5 gives -120 and -10 gives -60. The movement is vertical whichever type the bar
    // is.
    const int dy = step < 0 ? (delta * 10 / step) / 2 : (-delta * step / 10) / 2;
    scroll(0, dy);
    return true;
}

bool ScrollBar::OnKeyDown(int key)
{
    (void)key;
    (void)isFocus();
    if (Item* s = getScrollObject())
        (void)s->isFocus();
    return false;
}

bool ScrollBar::OnEvent(uint32_t message, Event* e)
{
    if (e && (message == Event::EVENT_GETDOCSIZE || message == Event::EVENT_GETMAXOBJSZ))
    {
        // The bar takes no part in the item's document size.
        e->toChild = false;
        return false;
    }
    return Item::OnEvent(message, e);
}

bool ScrollBar::OnDelete()
{
    if (Item* s = getScrollObject())
    {
        script::VREFT<Item> keep(s);
        // Takes the bar off the item only if it is still the one registered for this type, so
        // deleting a replaced bar leaves its successor in place.
        if (s->getScrollBar(m_type) == static_cast<Item*>(this))
            s->delScrollBar(m_type);
    }
    return Item::OnDelete();
}

const script::MemberTable& ScrollBar::scriptMemberTable()
{
    using M = script::Members<ScrollBar>;
    static const script::MemberTable t = script::MemberTable::make<ScrollBar, Item>({
        M::event("OnMouseDownL", "() also raised again and again while the left button is held down on the bar"),
        M::method("setscrollbartype",
                  [](ScrollBar& b, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      b.setType(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  }).doc("(type) which bar this is: 1 across, 2 down"),
        M::method("midautosize",
                  [](ScrollBar& b, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      b.setMidAutoSize(StringMethod::toBoolean(std::string(a.text(0)).c_str()));
                      return script::Ret::ok();
                  }).doc("(on) the bar's thumb is sized to the share of the content that shows (\"true\" or \"false\")"),
        M::method("leftscrollbar",
                  [](ScrollBar& b, script::MemberArgs&)
                  {
                      // Only sets the flag; the bar moves and the content shifts at the next
                      // update.
                      b.setLeftSide(true);
                      ixprobe::getInstance()->trace("设置为左边滚动杆\n");
                      return script::Ret::ok();
                  }).doc("() the bar stands on the left side of its item"),
        M::method("scrollOnMouseUpL",
                  [](ScrollBar& b, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      // ScrollOneBar::OnMouseUpL calls this by name when a part is released. One
                      // argument must be present, but its value is not read.
                      if (Item* s = b.getScrollObject())
                          s->setFocus(true);
                      return script::Ret::ok();
                  }).doc("(anything) gives the scrolled item the keyboard"),
        M::method("scroll",
                  [](ScrollBar& b, script::MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return script::Ret::err();
                      const int dx = static_cast<int>(a.toLong(0));
                      b.scroll(dx, a.count() > 1 ? static_cast<int>(a.toLong(1)) : 0);
                      return script::Ret::ok();
                  }).doc("(dx, dy) scrolls the bar's item by dx, dy pixels"),
        M::setter("setscrollbartype",
                  [](ScrollBar& b, script::MemberArgs& a) { return refuseAssignment(b, a, "setscrollbartype"); }).doc("not assignable: call setscrollbartype(type)"),
        M::setter("scrollOnMouseUpL",
                  [](ScrollBar& b, script::MemberArgs& a) { return refuseAssignment(b, a, "scrollOnMouseUpL"); }).doc("not assignable: call scrollOnMouseUpL(on)"),
        M::setter("scroll", [](ScrollBar& b, script::MemberArgs& a) { return refuseAssignment(b, a, "scroll"); }).doc("not assignable: call scroll(dx, dy)"),
    });
    return t;
}

// ScrollOneBar.

ScrollOneBar::ScrollOneBar()
{
    setColor(0xFF);
    setGetLml(false);
}

// 0 keeps the present interval. Fractions are dropped, so 250.9 becomes 250.
void ScrollOneBar::setCheckMouseDownSpeed(float milliseconds)
{
    if (milliseconds != 0.0f)
        m_interval = static_cast<int32_t>(milliseconds);
}

// The part's name decides what a press does. Arrows call the parent's script method scroll, so
// they need not know its class; the thumb has no step and returns false. The time is stored first
// because update repeats the press from it.
bool ScrollOneBar::OnMouseDownL(MouseEvent* e, int x, int y)
{
    (void)e, (void)x, (void)y;
    m_lastPress = currentTimeMillis();
    const char* name = getName();
    const std::string n = name ? name : "";
    int dx = 0, dy = 0;
    if (n == "SCROLLLEFT")
        dx = -kArrowStep;
    else if (n == "SCROLLLRIGHT")
        dx = kArrowStep;
    else if (n == "SCROLLUP")
        dy = -kArrowStep;
    else if (n == "SCROLLDOWN")
        dy = kArrowStep;
    else
        return false;
    if (Item* parent = getParent())
    {
        script::ARGS args(static_cast<long>(dx), static_cast<long>(dy));
        parent->fun("scroll", args);
    }
    return true;
}

bool ScrollOneBar::OnMouseUpL(MouseEvent* e, int x, int y)
{
    (void)e, (void)x, (void)y;
    m_lastPress = 0;
    if (Item* parent = getParent())
        parent->fun("scrollOnMouseUpL", script::ARGS(0L));
    return true;
}

void ScrollOneBar::update()
{
    // Read before Item::update so that the first run can be told apart. The name is assigned in
    // the script block after construction, so the constructor could not yet know which part is the
    // thumb.
    const bool first = getUpdateCount() == 0;
    Item::update();
    if (isDestroyed())
        return;
    const char* name = getName();
    if (first && name && std::string(name) == "SCROLLMID")
        setDrag("parent");
    if (!m_lastPress)
        return;
    // The repeat ends when the button is released elsewhere or the pointer leaves the part, since
    // no OnMouseUpL may arrive here to clear the time.
    if (!MouseEvent::LBISDOWN() || !mouseIsOver())
    {
        m_lastPress = 0;
        return;
    }
    // Repeats a held press once per interval: the script's handler runs first, then the built-in
    // one, which stores a new time and so starts the next wait. The part is held because the
    // script may delete it.
    if (currentTimeMillis() - m_lastPress >= m_interval)
    {
        script::VREFT<Item> keep(this);
        scriptprc("OnMouseDownL");
        OnMouseDownL(nullptr, 0, 0);
    }
}

const script::MemberTable& ScrollOneBar::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ScrollOneBar, Item>({});
    return t;
}
