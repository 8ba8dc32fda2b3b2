// The scroll bar and its model (scrollbar.h).
#include "scrollbar.h"

#include <cmath>

#include "scriptvalue.h"

// ---- ScrollButton ----

void ScrollButton::SetState(int s)
{
    if (!item)
        return;
    state = s;
    if (mode == 0 && s >= 0 && s < 3)
        item->setBgcolor(static_cast<int>(colors[s]));
}

// The far edge is included both ways: a part at 10 with a width of 18 takes 10 to 28. The point
// must be in the same coordinates as the item's own position.
bool ScrollButton::Contains(int x, int y) const
{
    if (!item)
        return false;
    const int x0 = item->getX(), y0 = item->getY();
    return x >= x0 && y >= y0 && x - x0 <= item->getWidth() && y - y0 <= item->getHeight();
}

// A pressed part is left alone in both branches; Drag or the release ends that state.
void ScrollButton::Hover(int x, int y)
{
    if (!item)
        return;
    if (Contains(x, y))
    {
        if (state == kNormal)
            SetState(kHover);
    }
    else if (state == kHover)
        SetState(kNormal);
}

void ScrollButton::Drag(int dx, int dy, int x, int y)
{
    if (!item)
        return;
    if (state != kPressed)
    {
        if (!Contains(x, y))
            return;
        SetState(kPressed);
    }
    const int x0 = item->getX(), y0 = item->getY();
    // With bounds of 18 and 160, a thumb at 150 moved by 20 stops at 160 instead of 170. The upper
    // bound is tested first, so it wins if it ever lies below the lower one.
    auto bound = [this](int v) { return v > dragMax ? dragMax : (v < dragMin ? dragMin : v); };
    switch (dragAxis)
    {
    case kFree:
        item->setPos(x0 + dx, y0 + dy);
        break;
    case kHorizontal:
        item->setPos(bound(x0 + dx), y0);
        break;
    case kVertical:
        item->setPos(x0, bound(y0 + dy));
        break;
    default:
        break;
    }
    // Tested against the new place. At a bound the thumb stays behind while the pointer goes on,
    // which lets it go; the next Drag with the pointer back on it picks it up again.
    if (!Contains(x, y))
        SetState(kNormal);
}

// ---- UIScrollBar ----

void UIScrollBar::OnCreated()
{
    Item::OnCreated();
    // One pixel is left free on each side: a bar of 20 has parts of 18.
    const int s = m_barWidth - 2;
    for (ScrollButton* b : {&m_dec, &m_inc, &m_thumb})
    {
        b->item = __NEW(__FILE__, __LINE__, "item", this, true);
        if (!b->item)
            continue;
        b->item->setSize(s, s);
        b->SetState(ScrollButton::kNormal);
    }
    const int w = getWidth(), h = getHeight();
    if (m_dec.item)
        m_dec.item->setPos(1, 1);
    if (IsHorizontal())
    {
        if (m_inc.item)
            m_inc.item->setPos(w - m_barWidth, 1);
        if (m_thumb.item)
            m_thumb.item->setPos(s, 1);
        // For a width of 200 and a bar width of 20 the track runs from 18 to 179, with the
        // increment button at 180. The drag bounds set here are provisional: LayoutThumb below
        // replaces them with the model's.
        m_thumb.dragAxis = ScrollButton::kHorizontal;
        m_thumb.dragMin = s;
        m_thumb.dragMax = w - m_barWidth - 1;
        m_model.SetTrack(s, w - m_barWidth - 1);
    }
    else
    {
        if (m_inc.item)
            m_inc.item->setPos(1, h - m_barWidth - 1);
        if (m_thumb.item)
            m_thumb.item->setPos(1, s);
        m_thumb.dragAxis = ScrollButton::kVertical;
        m_thumb.dragMin = s;
        m_thumb.dragMax = h - m_barWidth - 1;
        m_model.SetTrack(s, h - m_barWidth - 1);
    }
    LayoutThumb();
}

bool UIScrollBar::OnSize(int& width, int& height)
{
    const bool r = Item::OnSize(width, height);
    LayoutThumb();
    return r;
}

void UIScrollBar::SetRange(float min, float max)
{
    // No report is sent. UIListUI::Refill calls this, and a report would reach OnScroll, mark the
    // list again and make it refill at every update.
    m_model.SetRange(min, max);
    LayoutThumb();
}

void UIScrollBar::SetStep(float step)
{
    if (std::isfinite(step))
        m_step = step;
}

void UIScrollBar::LayoutThumb()
{
    // Carries the model's value to the thumb, while OnMouseMove goes the other way, from thumb to
    // model. It has to follow a change of value or range made in the model. The drag bounds are
    // renewed too, since the end of the travel also comes from the model.
    const int p = m_model.ThumbPosition(), n = m_model.ThumbSize();
    if (m_thumb.item)
    {
        if (IsHorizontal())
        {
            m_thumb.item->setPos(p, 1);
            m_thumb.item->setSize(n, m_barWidth - 2);
        }
        else
        {
            m_thumb.item->setPos(1, p);
            m_thumb.item->setSize(m_barWidth - 2, n);
        }
    }
    m_thumb.dragMin = m_model.get_TrackStart();
    m_thumb.dragMax = m_model.ThumbTravelEnd();
}

void UIScrollBar::FireScrollEvent()
{
    // A target's script may delete the bar or replace the targets.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = this;
    // Read once, so that the listener and the targets get the same number even if one of them
    // changes the model on the way.
    const float v = m_model.GetValue();
    if (m_listener)
        m_listener->OnScroll(v);
    const std::vector<EventTarget> targets = m_targets;
    for (const EventTarget& t : targets)
    {
        if (!t.item || t.item->isDestroyed())
            continue;
        script::ARGS args;
        args.add(static_cast<double>(v));
        t.item->scriptprc(t.function.c_str(), args);
    }
    // Deleted targets are let go, so their memory goes with the tree's.
    for (EventTarget& t : m_targets)
        if (t.item && t.item->isDestroyed())
            t.item = nullptr;
}

void UIScrollBar::ConfigButton(int i, int mode, const uint32_t colors[3], const std::string names[3])
{
    // An index other than 0 or 1 means the thumb. Only the array the mode asks for is overwritten,
    // and new colours show at the part's next SetState.
    ScrollButton* b = i == 0 ? &m_dec : (i == 1 ? &m_inc : &m_thumb);
    b->mode = mode;
    if (mode == 0)
        for (int k = 0; k < 3; ++k)
            b->colors[k] = colors[k];
    else if (mode == 1)
        for (int k = 0; k < 3; ++k)
            b->names[k] = names[k];
}

bool UIScrollBar::OnMouseDownL(MouseEvent* e, int x, int y)
{
    Item::OnMouseDownL(e, x, y);
    for (ScrollButton* b : {&m_dec, &m_inc, &m_thumb})
        if (b->Contains(x, y))
            b->SetState(ScrollButton::kPressed);
    // Set wherever on the bar the press lands, so a thumb not pressed at first is picked up once
    // the pointer moves onto it with the button held.
    m_dragging = true;
    m_lastX = x;
    m_lastY = y;
    return true;
}

bool UIScrollBar::OnMouseMove(MouseEvent* e, int x, int y)
{
    Item::OnMouseMove(e, x, y);
    for (ScrollButton* b : {&m_dec, &m_inc, &m_thumb})
        b->Hover(x, y);
    if (m_dragging)
    {
        const int dx = x - m_lastX, dy = y - m_lastY;
        m_lastX = x;
        m_lastY = y;
        // Drag comes before SetFromPixel: the value is taken from where the thumb ended up, after
        // its bounds have held it, not from the pointer.
        m_thumb.Drag(dx, dy, x, y);
        if (m_thumb.item)
            m_model.SetFromPixel(getWidth() >= getHeight() ? m_thumb.item->getX() : m_thumb.item->getY());
        FireScrollEvent();
    }
    return true;
}

bool UIScrollBar::OnMouseUpL(MouseEvent* e, int x, int y)
{
    Item::OnMouseUpL(e, x, y);
    for (ScrollButton* b : {&m_dec, &m_inc, &m_thumb})
        if (b->state != ScrollButton::kNormal)
            b->SetState(ScrollButton::kNormal);
    // The place of release decides, not that of the press: the step is taken for the button under
    // the pointer now. LayoutThumb then brings the thumb to the new value.
    if (m_dec.Contains(x, y))
    {
        m_model.Step(-m_step);
        LayoutThumb();
    }
    if (m_inc.Contains(x, y))
    {
        m_model.Step(m_step);
        LayoutThumb();
    }
    // Sent after the step, so that listeners get the new value, and before m_dragging is cleared,
    // so get_Dragging() still gives true during the last report of a drag.
    FireScrollEvent();
    m_dragging = false;
    return true;
}

void UIScrollBar::OnMouseOut()
{
    // Only the hover state ends here. A pressed part and m_dragging last until the release, so a
    // drag goes on if the pointer comes back.
    for (ScrollButton* b : {&m_thumb, &m_dec, &m_inc})
        if (b->state == ScrollButton::kHover)
            b->SetState(ScrollButton::kNormal);
}

// Late calls on the parts do no harm to this order, since a ScrollButton without an item returns
// at once from each of its operations.
bool UIScrollBar::OnDelete()
{
    m_targets.clear();
    m_listener = nullptr;
    // The parts hold the bar as their parent.
    for (ScrollButton* b : {&m_dec, &m_inc, &m_thumb})
        b->item = nullptr;
    return Item::OnDelete();
}

namespace
{
// "setsubbt", "setaddbt", "setslidebt": (mode, a, b, c).
template <int Which> script::Ret ButtonMember(UIScrollBar& b, script::MemberArgs& a)
{
    if (a.count() >= 4)
    {
        uint32_t colors[3];
        std::string names[3];
        // Each argument is read both as a number and as text, because only ConfigButton decides by
        // the mode which of the two is kept.
        for (int k = 0; k < 3; ++k)
        {
            colors[k] = static_cast<uint32_t>(a.toLong(k + 1));
            names[k] = std::string(a.text(k + 1));
        }
        b.ConfigButton(Which, static_cast<int>(a.toLong(0)), colors, names);
    }
    return script::Ret::ok();
}
} // namespace

// Limits on the values, such as 1 to 4096 for the width, lie in the setters and not in these
// lambdas, so native callers meet the same ones.
const script::MemberTable& UIScrollBar::scriptMemberTable()
{
    using M = script::Members<UIScrollBar>;
    // Members that need arguments do nothing without them.
    static const script::MemberTable t = script::MemberTable::make<UIScrollBar, Item>({
        M::method("barwidth",
                  [](UIScrollBar& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          b.set_BarWidth(static_cast<int>(a.toLong(0)));
                      return script::Ret::ok();
                  })
            .doc("(width) the bar's thickness in pixels (20; 1 to 4096); the buttons and the track are laid "
                 "out from it when the bar is created, later changes only the thumb's thickness"),
        M::method("setsubbt", &ButtonMember<0>)
            .doc("(mode, a, b, c) the decrement button: mode 0 takes a, b, c as the background colours "
                 "(0xRRGGBB) of the normal, hover and pressed states, mode 1 as names kept with the button"),
        M::method("setaddbt", &ButtonMember<1>).doc("(mode, a, b, c) the increment button, as \"setsubbt\""),
        M::method("setslidebt", &ButtonMember<2>).doc("(mode, a, b, c) the thumb, as \"setsubbt\""),
        M::method("range",
                  [](UIScrollBar& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 2)
                          b.SetRange(static_cast<float>(a.toDouble(0)), static_cast<float>(a.toDouble(1)));
                      return script::Ret::ok();
                  })
            .doc("(minimum, maximum) the values the bar picks from (0 .. 0 at first); the value stays"),
        M::method("step",
                  [](UIScrollBar& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          b.SetStep(static_cast<float>(a.toDouble(0)));
                      return script::Ret::ok();
                  })
            .doc("(step) the value change per button click (1)"),
        M::method("eventto",
                  [](UIScrollBar& b, script::MemberArgs& a) -> script::Ret
                  {
                      std::vector<UIScrollBar::EventTarget> targets;
                      // Targets come in pairs: five arguments give two of them, the fifth being
                      // ignored.
                      for (int i = 0; i + 1 < a.count(); i += 2)
                      {
                          UIScrollBar::EventTarget t;
                          if (script::ScriptObject* o = a.object(i))
                          {
                              script::VREF inner = o->exuviate();
                              if (inner)
                              {
                                  script::VREF as = inner->QueryInterface("Item");
                                  t.item = dynamic_cast<Item*>(as.get());
                              }
                          }
                          t.function = std::string(a.text(i + 1));
                          targets.push_back(std::move(t));
                      }
                      // A call without arguments passes an empty list and so removes the former
                      // targets.
                      b.SetEventTargets(std::move(targets));
                      return script::Ret::ok();
                  })
            .doc("(item, function, ...) replaces the items whose script function of that name is called "
                 "with the value at every report; a deleted item is skipped"),
        M::method("setk1",
                  [](UIScrollBar& b, script::MemberArgs& a) -> script::Ret
                  {
                      if (a.count() >= 1)
                          b.get_Model().SetK1(static_cast<float>(a.toDouble(0)));
                      return script::Ret::ok();
                  })
            .doc("(k) model units per value unit (1); 0 is refused. The thumb follows at its next layout"),
    });
    return t;
}
