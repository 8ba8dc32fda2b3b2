// The flow containers: WebFont, Div and TypeSet2, and the line layout
// TypeSet2::TYPESET that places the children of any item.
#include "webfont.h"

#include <algorithm>
#include <string>
#include <vector>

#include "charclass.h"
#include "child.h"
#include "font.h"
#include "stringmethod.h"
#include "xevent.h"

namespace
{
constexpr int kAbsolute = 2;
// Special enterheight values. Any value of 0 or more ends a line in TYPESET, these two add their
// own spacing, and -1 means no break.
constexpr int kLineBreak = 10001;
constexpr int kParagraphBreak = 10002;
// The alignment values serve both directions: for lines across the width and for the whole block
// down the height.
constexpr int kAlignCentre = 2;
constexpr int kAlignEnd = 4;
constexpr int kPageUp = 0x21;
constexpr int kPageDown = 0x22;

// Counts entries in the list, so an item whose children are all destroyed still counts as having
// some until they are taken out.
bool hasChildren(Item* item)
{
    Child* list = item->getChild();
    return list && list->size() > 0;
}

// The process-wide font of items without their own: enterheight -1, no
// alignment.
const Font& defaultFont()
{
    static const Font font;
    return font;
}

// Looks at the item's own font and never at an inherited one. Otherwise a break set on a container
// would end the line after each item inside it.
int ownEnterHeight(Item* item)
{
    const Font* own = item->getFont();
    return (own ? *own : defaultFont()).getEnterHeight();
}

// Unlike ownEnterHeight this searches up the tree, so plain text takes its size and line height
// from the nearest font above it.
const Font& effectiveFont(Item* item)
{
    Item* holder = nullptr;
    const Font* f = item->getFontTop(holder);
    return f ? *f : defaultFont();
}

// The items one layout places, in child order: leaves and rectangles are
// taken whole, inline containers lend their children to the flow, and
// destroyed, hidden or absolute items are left out with all below them.
void collectFlow(Item* item, std::vector<script::VREFT<Item>>& out)
{
    Child* list = item->getChild();
    for (int i = 0; list && i < list->size(); ++i)
    {
        Item* c = list->elementAt(i);
        // Skipping a container here also skips its subtree, so a hidden container takes up no
        // room.
        if (!c || c->isDestroyed() || !c->isVisible() || c->getPossitionType() == kAbsolute)
            continue;
        // The list holds references, so an item deleted by a nested layout stays valid until the
        // layout is done.
        if (!hasChildren(c) || c->__getIsRect())
            out.emplace_back(c);
        else
            collectFlow(c, out);
    }
}

// Walks the tree depth first, which gives the text in reading order. Unlike collectFlow it also
// takes hidden and absolute items; only destroyed ones are left out.
void collectText(Item* item, std::string& out)
{
    Child* list = item->getChild();
    for (int i = 0; list && i < list->size(); ++i)
    {
        Item* c = list->elementAt(i);
        if (!c || c->isDestroyed())
            continue;
        if (auto* ch = dynamic_cast<CharClass*>(c))
        {
            if (const char* text = ch->getSrc())
                out += text;
        }
        collectText(c, out);
    }
}
} // namespace

// WebFont.

WebFont::WebFont()
{
    enableClip(false);
    // Not being a rectangle makes collectFlow pass through this item and hand its children to the
    // surrounding lines, as inline text needs.
    __setIsRect(false);
    __setEnableMouseChk(false);
}

void WebFont::OnCreat()
{
    Item::OnCreat();
    Font* own = createFont();
    if (Item* parent = getParent())
    {
        Item* holder = nullptr;
        // The inherited font is copied before __addCssClass runs, so the copy cannot overwrite
        // what that call sets.
        if (Font* inherited = parent->getFontTop(holder); inherited && inherited != own)
            Font::copyFont(inherited, own);
    }
    __addCssClass(nullptr);
    _autoSizeUpdate();
}

void WebFont::__adjustPosAndSize(Item* child)
{
    if (!getParent() || !hasChildren(this))
        return;
    // An absolute container stands outside its parent's flow, so it is laid out only when the call
    // names the container itself, as update does.
    if (getPossitionType() == kAbsolute && child != static_cast<Item*>(this))
        return;
    TypeSet2::TYPESET(this, true, true, nullptr, nullptr, -1);
}

void WebFont::update()
{
    Item::update();
    if (isDestroyed())
        return;
    if (getPossitionType() == kAbsolute && m_adjustPending)
    {
        __adjustPosAndSize(this);
        // Cleared after the layout, so requests the layout itself raises do not start another one
        // at the next update.
        m_adjustPending = 0;
    }
}

void WebFont::tellParentAdjust()
{
    Item::tellParentAdjust();
    m_adjustPending = 1;
}

const script::MemberTable& WebFont::scriptMemberTable()
{
    using M = script::Members<WebFont>;
    // Each takes exactly one text; the properties of the same names call
    // them with the new value.
    static const auto colour = [](WebFont& w, script::MemberArgs& a)
    {
        // With any other number of arguments nothing changes, and the script still gets ok.
        if (a.count() == 1)
            w.createFont()->setColor(w.toRgb(std::string(a.text(0)).c_str()));
        return script::Ret::ok();
    };
    static const auto border = [](WebFont& w, script::MemberArgs& a)
    {
        if (a.count() == 1)
            w.createFont()->setTxtBorder(w.toRgb(std::string(a.text(0)).c_str()));
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<WebFont, Item>({
        M::method("text", colour).doc("(colour) the colour of the text inside (the same as color)"),
        M::method("color", colour).doc("(colour) the colour of the text inside"),
        M::method("txtborder", border).doc("(colour) outlines the letters of the text inside in the colour"),
        M::setter("text", [](WebFont& w, script::MemberArgs& a) { return colour(w, a), true; })
            .doc("as color(colour)"),
        M::setter("color", [](WebFont& w, script::MemberArgs& a) { return colour(w, a), true; })
            .doc("as color(colour)"),
        M::setter("txtborder", [](WebFont& w, script::MemberArgs& a) { return border(w, a), true; })
            .doc("as txtborder(colour)"),
    });
    return t;
}

// Div.

Div::Div()
{
    enableClip(false);
    __setIsRect(true);
    __setEnableMouseChk(false);
    // While the font holds 0, TYPESET gives a Div a line of its own: the line before it ends
    // early, and the Div ends its own line.
    createFont()->setEnterHeight(0);
}

const script::MemberTable& Div::scriptMemberTable()
{
    using M = script::Members<Div>;
    static const auto manage = [](Div& d, script::MemberArgs& a)
    {
        if (a.count() == 1)
            d.setEnableLineManage(StringMethod::toBoolean(std::string(a.text(0)).c_str()));
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<Div, WebFont>({
        M::method("enablelinemanage", manage)
            .doc("(on) lays the items inside out in lines, as a paragraph (\"true\" or \"false\")"),
        M::setter("enablelinemanage", [](Div& d, script::MemberArgs& a) { return manage(d, a), true; })
            .doc("as enablelinemanage(on)"),
    });
    return t;
}

// TypeSet2.

TypeSet2::TypeSet2()
{
    // Clipping makes this item its own reference box in TYPESET, so lines wrap at its width and
    // not at an ancestor's.
    enableClip(true);
    __setIsRect(true);
    __setEnableMouseChk(true);
}

uint32_t TypeSet2::EVENT_FINDTYPESET()
{
    // The number is drawn at the first call and then stays the same, so sender and receiver must
    // both get it from this function.
    static const uint32_t id = Event::ONLYID();
    return id;
}

// Lays out the flow of item line by line: an inner loop gathers as many items as fit, a second
// places them on a common bottom edge, and the box sizes follow from the result. fitWidth and
// fitHeight let a side without a set size take the content's size. A width below 1 means the clip
// box's own width.
void TypeSet2::TYPESET(Item* item, bool fitWidth, bool fitHeight, int* outWidth, int* outHeight, int width)
{
    // Both results are cleared before the first return, so an empty item reports 0 by 0.
    if (outWidth)
        *outWidth = 0;
    if (outHeight)
        *outHeight = 0;
    if (!item || !hasChildren(item))
        return;
    script::VREFT<Item> keep(item);
    item->_autoSizeUpdate();
    std::vector<script::VREFT<Item>> flow;
    collectFlow(item, flow);
    if (flow.empty())
        return;

    int hasWidth = 0, hasHeight = 0;
    item->__getHasSetSize(hasWidth, hasHeight);
    // An item that does not clip borrows the nearest clipping ancestor as its box; that box gives
    // the width and is resized at the end.
    Item2D* clip = item->isEnableClip() ? item : item->__findEnableClipParent();
    if (width < 1)
        width = clip->getClientWidth();
    // With an explicit width the lines wrap. Without one nothing wraps for width; the box grows to
    // the widest line and width serves for alignment alone.
    const bool explicitWidth = hasWidth != 0 || !fitWidth;
    if (!explicitWidth)
        width = clip->getClientWidth();

    // Alignment comes from the item's own font, not from an inherited one; with no font both stay
    // 0, the left and top.
    const Font* ownFont = item->getFont();
    const int hAlign = ownFont ? ownFont->getHAlign() : 0;
    const int vAlign = ownFont ? ownFont->getVAlign() : 0;

    const size_t n = flow.size();
    int y = 0;
    int widest = 0;
    int gap = 0;
    size_t i = 0;
    while (i < n)
    {
        int lineHeight = 0;
        int x = 0;
        gap = 0;
        Item* breakItem = nullptr;
        int extraSpacing = -1;
        // n marks a line on which nothing was placed; any real index is smaller.
        size_t last = n; // none placed
        int placed = 0;
        int firstWidth = 0;
        for (size_t j = i; j < n; ++j)
        {
            Item* c = flow[j].get();
            if (c->getPossitionType() == kAbsolute)
                continue;
            // The largest line height among the leaves on this line becomes extra room. It starts
            // at -1, so leaves whose value is negative add nothing.
            if (!hasChildren(c))
                extraSpacing = std::max<int>(extraSpacing, effectiveFont(c).getLineHeight());
            // With width 100 and items of 60 and 50, the second would reach 110, so it starts the
            // next line.
            if (explicitWidth && x + c->getWidth() > width)
            {
                // An item wider than the whole line is still placed when nothing, or only
                // something under 2 pixels wide, stands before it. If it were refused on an empty
                // line, last would stay n and the layout would end there.
                if (placed == 0 || (placed == 1 && firstWidth < 2))
                {
                    c->__adjustPosAndSize(c);
                    lineHeight = c->getHeight();
                    x += c->getWidth();
                    last = j;
                }
                break;
            }
            x += c->getWidth();
            c->__adjustPosAndSize(c);
            lineHeight = std::max(lineHeight, c->getHeight());
            last = j;
            if (placed++ == 0)
                firstWidth = c->getWidth();
            // An item with its own break value is the last on its line.
            if (ownEnterHeight(c) >= 0)
            {
                breakItem = c;
                break;
            }
            if (j + 1 < n)
            {
                const int next = ownEnterHeight(flow[j + 1].get());
                // The line also ends before an item that opens a block, such as a Div with 0. A
                // line break is the exception: it stays at the end of the line it closes, so the
                // text before it does not get an extra line.
                if (next >= 0 && next != kLineBreak)
                    break;
            }
        }
        if (last == n)
            break; // only absolute items were left

        const int lineWidth = x;
        int offset = 0;
        // For a width of 200 and a line of 80, centred text starts at 60 and end-aligned text at
        // 120. A line no wider than 1, such as a lone break, is not shifted.
        if (lineWidth > 1)
        {
            if (hAlign == kAlignCentre)
                offset = width / 2 - lineWidth / 2;
            else if (hAlign == kAlignEnd)
                offset = width - lineWidth;
        }
        if (breakItem && breakItem->getFont())
        {
            const int enter = breakItem->getFont()->getEnterHeight();
            const int fontHeight = effectiveFont(breakItem).getSize();
            // A paragraph break with font size 16 adds 16 pixels above, except on the first line,
            // and 16 below through gap.
            if (enter == kParagraphBreak)
            {
                gap = fontHeight;
                if (i != 0)
                    y += fontHeight;
            }
            else if (enter == kLineBreak)
            {
                gap = 0;
                // A line holding nothing but a line break would otherwise have little or no
                // height; this gives it at least one font height.
                lineHeight = std::max(lineHeight, fontHeight);
            }
            breakItem->setSize(1, fontHeight);
        }
        if (extraSpacing >= 0)
            lineHeight += extraSpacing;

        x = offset;
        for (size_t k = i; k <= last; ++k)
        {
            Item* c = flow[k].get();
            if (c->getPossitionType() == kAbsolute)
                continue;
            c->__setTypesetLineHeight(lineHeight);
            c->setPos(x, y + lineHeight - c->getHeight());
            x += c->getWidth();
        }
        y += lineHeight + gap;
        // x started at the alignment offset, so the space left of a centred or end-aligned line
        // counts in the width.
        widest = std::max(widest, x);
        i = last + 1;
    }
    // The space below a final paragraph break is not part of the content height.
    y -= gap;
    if (y < 0)
        y = 0;
    if (outWidth)
        *outWidth = widest;
    if (outHeight)
        *outHeight = y;

    // Moves the whole block down when it is shorter than the box: with 300 available and 100 used,
    // centred gives 100 and end gives 200. Taller content stays at the top, where its beginning
    // can be reached.
    if (fitHeight)
    {
        const int area = item->getClientHeight();
        int down = 0;
        if (vAlign == kAlignCentre)
            down = area / 2 - y / 2;
        else if (vAlign == kAlignEnd)
            down = area - y;
        if (down > 0)
            for (auto& c : flow)
                if (c->getPossitionType() != kAbsolute)
                    c->setPos(c->getX(), c->getY() + down);
    }

    if (clip != item)
        item->setClientSize(widest, y);
    // A side with a set size, or one not to be fitted, keeps the clip box's present size; the
    // other takes the content's.
    const int clientWidth = (explicitWidth || !fitWidth) ? clip->getClientWidth() : widest;
    const int clientHeight = (hasHeight != 0 || !fitHeight) ? clip->getClientHeight() : y;
    clip->setClientSize(clientWidth, clientHeight);
}

void TypeSet2::update()
{
    WebFont::update();
    if (isDestroyed())
        return;
    // For an absolute item WebFont::update may already have done the layout; that clears the flag,
    // so it is not done twice.
    if (m_layoutPending)
        __adjustPosAndSize(this);
}

void TypeSet2::tellParentAdjust()
{
    // Set before the base call, so a layout started from within it finds the request and does not
    // return early.
    m_layoutPending = 1;
    WebFont::tellParentAdjust();
}

// Does nothing unless a layout was asked for, which keeps repeated calls from an outer TYPESET
// cheap.
void TypeSet2::__adjustPosAndSize(Item* child)
{
    if (!m_layoutPending || !child)
        return;
    // Cleared before the layout, so a request raised during it survives and is met at the next
    // update.
    m_layoutPending = 0;
    TYPESET(child, true, true, &m_docWidth, &m_docHeight, -1);
    // When the content is at least as tall as the box, the present offset is applied again so that
    // it is brought back within the new limits, for instance after text was removed.
    if (m_docHeight - getHeight() >= 0)
    {
        int vx = 0, vy = 0;
        getView(vx, vy);
        moveViewTo(vx, vy);
    }
    // The bars follow the new document size.
    for (int which : {1, 2})
        if (Item* bar = getScrollBar(which);
            bar && bar != static_cast<Item*>(this) && bar != __getPlaceholder())
        {
            script::VREFT<Item> keep(bar);
            bar->update();
        }
}

// Corrects the wanted offset in place. With content 500, a height of 200 and margins of 5 and 5,
// the range is 310, so a y of -400 becomes -310. Content that fits is held at 0. Sideways only the
// left edge is limited.
bool TypeSet2::OnMoveViewTo(int& x, int& y)
{
    if (x > 0)
        x = 0;
    if (y > 0)
        y = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    getMargin(&left, &top, &right, &bottom);
    const int range = m_docHeight - getHeight() + top + bottom;
    if (range < 0)
        y = 0;
    else if (y < -range)
        y = -range;
    return true;
}

bool TypeSet2::OnMouseWhell(MouseEvent* e, int x, int y)
{
    if (!mouseIsOver())
        return false;
    if (m_wheelStep != 0 && e)
    {
        const int delta = static_cast<int16_t>((static_cast<uint64_t>(e->wParam) >> 16) & 0xFFFF);
        // The step works as in ScrollBar::OnMouseWhell but without the halving. For a delta of
        // 120, a step of 20 moves 240 and -20 moves 60. A positive move goes towards the top.
        const int move = m_wheelStep > 0 ? m_wheelStep * delta / 10 : (-delta * 10) / m_wheelStep;
        moveView(0, move);
        repaint(true);
    }
    return WebFont::OnMouseWhell(e, x, y);
}

bool TypeSet2::OnKeyDown(int key)
{
    if (isFocus())
    {
        if (key == kPageUp)
            moveView(0, 50);
        else if (key == kPageDown)
            moveView(0, -50);
    }
    return false;
}

bool TypeSet2::OnMouseDownL(MouseEvent* e, int x, int y)
{
    (void)e, (void)x, (void)y;
    // OnKeyDown reacts only with the focus, so the page keys work after a click on the page.
    setFocus(true);
    return false;
}

bool TypeSet2::OnEvent(uint32_t message, Event* e)
{
    if (e && message == EVENT_FINDTYPESET())
    {
        // Answers the search with itself, so an item inside can find the container that lays it
        // out.
        e->resultItem = this;
        return true;
    }
    return WebFont::OnEvent(message, e);
}

void TypeSet2::appendHtml(const char* text)
{
    if (!text)
        return;
    const char* created = getCreateFile();
    // The markup is parsed under the name of the file this item was created from, with .html
    // added; with no such file the name is just ".html".
    const std::string name = std::string(created ? created : "") + ".html";
    lml(text, name.c_str(), false);
}

std::string TypeSet2::getText()
{
    std::string out;
    collectText(this, out);
    return out;
}

std::string TypeSet2::getHtml()
{
    qfx_singlebyte::XString out;
    // The event carries the address of out for the children to write to, so the string must live
    // until outEventToChild returns.
    Event e(Event::EVENT_SAVEXML, reinterpret_cast<uintptr_t>(&out), 0);
    e.result = 0;
    e.toChild = true;
    outEventToChild(&e, true, false);
    return std::string(static_cast<const char*>(out), static_cast<size_t>(out.GetLength()));
}

Item* TypeSet2::findPointItem(int x, int y)
{
    Event e(Event::EVENT_POINTIN, 0, 0);
    e.x = x;
    e.y = y;
    // Needs both a true return and a non-zero result before the item in lParam is read. The
    // pointer is not owned by the caller.
    if (!outEventToChild(&e, true, true) || e.result == 0)
        return nullptr;
    return reinterpret_cast<Item*>(e.lParam);
}

void TypeSet2::startTypeset()
{
    // The first pass sets the box size and updates the bars, and the second measures against
    // those. The flag is raised for each pass because __adjustPosAndSize clears it and returns at
    // once without it.
    for (int k = 0; k < 2; ++k)
    {
        m_layoutPending = 1;
        __adjustPosAndSize(this);
    }
}

const script::MemberTable& TypeSet2::scriptMemberTable()
{
    using M = script::Members<TypeSet2>;
    // Returns -1 when no argument was given, so that the caller can leave the setting as it is
    // instead of taking it as false.
    static const auto flag = [](script::MemberArgs& a) -> int
    {
        if (a.count() < 1)
            return -1;
        return StringMethod::toBoolean(std::string(a.text(0)).c_str()) ? 1 : 0;
    };
    static const auto systemMenu = [](TypeSet2& t, script::MemberArgs& a)
    {
        if (const int on = flag(a); on >= 0)
            t.setEnableSystemMenu(on != 0);
        return script::Ret::ok();
    };
    static const auto layout = [](TypeSet2& t, script::MemberArgs&)
    {
        t.startTypeset();
        return script::Ret::ok();
    };
    // Editing and selection have no effect in this class.
    static const auto nothing = [](TypeSet2&, script::MemberArgs&) { return script::Ret::ok(); };
    static const auto html = [](TypeSet2& t, script::MemberArgs& a)
    {
        if (a.count() >= 1)
            t.appendHtml(std::string(a.text(0)).c_str());
        return script::Ret::ok();
    };
    static const script::MemberTable t = script::MemberTable::make<TypeSet2, Div>({
        M::method("enablesystemmenu", systemMenu)
            .doc("(on) lets the player open the page's system menu (\"true\" or \"false\")"),
        M::method("starttypeset", layout).doc("() lays the page out again now"),
        M::method("adjustPosAndSize", layout).doc("() the same as starttypeset"),
        M::method("enableedit", nothing).doc("(on) does nothing here"),
        M::method("enableselect", nothing).doc("(on) does nothing here"),
        M::method("appendHtml", html).doc("(markup) adds the markup's items at the end of the page"),
        M::method("getTypeset", [](TypeSet2& t, script::MemberArgs&) { return script::Ret::object(&t); })
            .doc("() the page itself"),
        M::setter("enablesystemmenu",
                  [](TypeSet2& t, script::MemberArgs& a) { return systemMenu(t, a), true; })
            .doc("as enablesystemmenu(on)"),
        M::setter("enableedit", [](TypeSet2& t, script::MemberArgs& a) { return nothing(t, a), true; })
            .doc("as enableedit(on)"),
        M::setter("enableselect", [](TypeSet2& t, script::MemberArgs& a) { return nothing(t, a), true; })
            .doc("as enableselect(on)"),
        M::setter("appendHtml", [](TypeSet2& t, script::MemberArgs& a) { return html(t, a), true; })
            .doc("as appendHtml(markup)"),
    });
    return t;
}
