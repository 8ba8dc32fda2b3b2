// ItemEvent: delivering event records to an item and down or up its tree,
// the keys, focus and wheel, the mouse algorithm, dragging, the per-frame
// pointer upkeep and the process-wide event procedures.
#include "itemevent.h"

#include <string>
#include <vector>

#include "child.h"
#include "item.h"
#include "system.h"
#include "window.h"
#include "xevent.h"

namespace
{
using ItemRef = script::VREFT<Item>;

// The item being dragged. Never destroyed, so an item still held at exit is
// not released after the script engine is gone.
ItemRef& dragRef()
{
    // The reference is static inside the function, so it exists from the first call on, even a
    // call made while other source files are still initialising.
    static ItemRef* ref = new ItemRef();
    return *ref;
}

// Lets updateEvent tell an item the pointer has left from one it is resting on. A still pointer
// produces no MOVE record, so without this gate the item under it would lose its over state in the
// next frame.
bool g_mouseMoved = false;

std::vector<ItemEvent::EVENTPRC>& procedures()
{
    // Slots can be null: RemoveStaticEventPrc empties an entry and leaves it in place, so a reader
    // has to test each one before calling it.
    static auto* list = new std::vector<ItemEvent::EVENTPRC>();
    return *list;
}

// Names of the keys that have script procedures "OnKeyDown_" / "OnKeyUp_".
const char* keyName(unsigned key)
{
    // These are Windows virtual key codes. A code without a name here, such as 65, makes keyEvent
    // skip the script and call OnKeyDown or OnKeyUp directly.
    switch (key)
    {
    case 13:
        return "ENTER";
    case 27:
        return "ESC";
    case 32:
        return "SPACE";
    case 112:
        return "F1";
    case 113:
        return "F2";
    case 114:
        return "F3";
    case 115:
        return "F4";
    case 116:
        return "F5";
    case 117:
        return "F6";
    case 119:
        return "F8";
    case 120:
        return "F9";
    case 121:
        return "F10";
    case 122:
        return "F11";
    default:
        return nullptr;
    }
}

// The drag modes. setDrag maps its words to them, drag() picks the item to move by them and
// draged() the item to tell; kEdit lasts for one drag and then falls back to kNone.
constexpr int kNone = 0, kSelf = 1, kParent = 2, kGroup = 3, kWindow = 4, kEdit = 5;

bool isWindowOf(Item* item) { return static_cast<Item*>(item->getWindow()) == item; }

// Tells the watching procedures that item took a mouse action.
void notify(Item* item, uint32_t id)
{
    // The procedures' answer is dropped, so they cannot stop the action. They can delete the item,
    // which is why mouseAction asks gone() after each notice.
    Event e(id, 0, 0);
    ItemEvent::_OneEvent(item, &e);
}
} // namespace

ItemEvent::~ItemEvent() = default;

Item* ItemEvent::__getFocusObj() const { return m_focusObj.get(); }

void ItemEvent::__setFocusObj(Item* item)
{
    if (item == m_focusObj.get())
        return;
    // The new item is stored before the old one is told. setFocus(false) on the old item asks its
    // parent who holds the focus and clears the slot if it is still itself; in the other order the
    // new holder would be wiped out.
    ItemRef old = m_focusObj;
    m_focusObj = item;
    if (old)
        old->setFocus(false);
}

bool ItemEvent::outEvent(Event* e, bool toChildren, bool reverse)
{
    if (!e)
        return false;
    Item* me = static_cast<Item*>(this);
    if (e->message == Event::EVENT_SAVEXML)
        return me->OnEvent(e->message, e);
    // Nothing in a hidden subtree sees keys.
    if ((e->message == 0x100 || e->message == 0x101 || e->message == 0x102) && !me->isVisible())
        return false;
    // A raw window message goes to OnAcceptWndMsg, any other record to OnEvent. True from either
    // means the record is taken and the walk ends.
    bool taken = e->wndMsg ? OnAcceptWndMsg(e->message, static_cast<unsigned>(e->wParam), static_cast<long>(e->lParam))
                           : me->OnEvent(e->message, e);
    if (taken)
        return true;
    // The item asked that its children be skipped; its later siblings still
    // see the record.
    if (!e->toChild)
    {
        e->toChild = true;
        return false;
    }
    // Mouse records are sent down with toChildren false, because __OnMouseEvent walks the children
    // itself with shifted coordinates; going down here too would deliver them twice.
    if (!toChildren || !m_child)
        return false;
    if (e->message == Event::EVENT_TITEMDRAW)
    {
        // The offsets are kept in locals because a handler may move the item during the walk. The
        // same amounts must come off again, so that later siblings see the record unshifted: x 5
        // with an offset of 10 goes down as 15 and returns as 5.
        const int ox = me->getLeft2(), oy = me->getTop2();
        e->x += ox;
        e->y += oy;
        bool r = m_child->outEvent(e, toChildren, reverse);
        e->x -= ox;
        e->y -= oy;
        return r;
    }
    if (e->message == 0x20A)
    {
        // A hidden item keeps the wheel from its whole subtree. The shift is undone as for
        // drawing, but uses the view offsets.
        if (!me->isVisible())
            return false;
        const int ox = me->getViewLeft(), oy = me->getViewTop();
        e->x += ox;
        e->y += oy;
        bool r = m_child->outEvent(e, toChildren, reverse);
        e->x -= ox;
        e->y -= oy;
        return r;
    }
    return m_child->outEvent(e, toChildren, reverse);
}

bool ItemEvent::outEventToChild(Event* e, bool toChildren, bool reverse)
{
    return m_child ? m_child->outEvent(e, toChildren, reverse) : false;
}

bool ItemEvent::outEventToParent(Event* e, bool includeSelf)
{
    Item* me = static_cast<Item*>(this);
    if (includeSelf && me->OnEvent(e ? e->message : 0, e))
        return true;
    // Each step holds the item it asks: a handler may cut the tree.
    ItemRef parent(getParent());
    // An item that is its own parent ends the climb here; otherwise the recursion would not stop.
    if (!parent || parent.get() == me)
        return false;
    return parent->outEventToParent(e, true);
}

Item* ItemEvent::outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam)
{
    Item* parent = getParent();
    return parent ? parent->outMsgToParent(from, message, wParam, lParam) : nullptr;
}

bool ItemEvent::keyEvent(const char* prefix, unsigned key, bool down)
{
    if (const char* name = keyName(key))
    {
        // Key 13 with the prefix "OnKeyDown_" looks for "OnKeyDown_ENTER". A procedure that ran
        // takes the key whatever it answered, and the virtual handler is then left out.
        const std::string procedure = std::string(prefix) + name;
        if (scriptprc(procedure.c_str()).IsCall())
            return true;
    }
    return down ? OnKeyDown(static_cast<int>(key)) : OnKeyUp(static_cast<int>(key));
}

bool ItemEvent::OnEvent(uint32_t message, Event* e)
{
    if (!e)
        return false;
    Item* me = static_cast<Item*>(this);
    // A filter that answers true keeps this level out; the rest of the chain
    // and the children still see the record.
    if (e->filter && e->filter(me, static_cast<int>(message), e))
        return false;
    if (message == EVENT_DOWNCOUNT)
    {
        // Each item reached adds its own count and answers false so that the walk goes on. Counts
        // of 2, 0 and 3 leave 5 in wParam for the sender.
        e->wParam += static_cast<uintptr_t>(getDownloadingCount());
        return false;
    }
    if (message == EVENT_SETFOCUS)
    {
        // Only the low byte decides. The false answer lets one record reach a whole subtree or
        // climb through every ancestor, which setFocus relies on.
        setFocus((e->wParam & 0xFF) != 0);
        return false;
    }
    // The wheel acts only on an item under the pointer. The cast requires that whoever sends 0x20A
    // builds the record as a MouseEvent; the same holds for EVENT_MOUSE below.
    if (message == 0x20A)
        return mouseIsOver() ? OnMouseWhell(static_cast<MouseEvent*>(e), static_cast<int>(e->x), e->y) : false;
    if (message == 0x100)
        return keyEvent("OnKeyDown_", static_cast<unsigned>(e->wParam), true);
    if (message == 0x101)
        return keyEvent("OnKeyUp_", static_cast<unsigned>(e->wParam), false);
    if (message == 0x102)
        return OnKeyChar(static_cast<int>(e->wParam));
    if (message == Event::EVENT_FUN)
    {
        System::Alert("no message==Event::EVENT_FUN");
        return false;
    }
    if (message == Event::EVENT_MOUSE)
        return __OnMouseEvent(static_cast<MouseEvent*>(e));
    return false;
}

bool ItemEvent::SaveToFile(const char* fileName, unsigned wParam, long lParam)
{
    Event e(Event::EVENT_SAVE_FILE, wParam, lParam);
    // The record carries the name where mouse records carry their window.
    e.source = reinterpret_cast<Item*>(const_cast<char*>(fileName));
    // A handler of this record must cast source back to text and must not use it as an item.
    return static_cast<Item*>(this)->OnEvent(e.message, &e);
}

void ItemEvent::RegStaticEventPrc(EVENTPRC prc)
{
    auto& list = procedures();
    // A procedure already in the list is not added again, so it is called once per record.
    for (EVENTPRC p : list)
        if (p == prc)
            return;
    list.push_back(prc);
}

void ItemEvent::RemoveStaticEventPrc(EVENTPRC prc)
{
    // The slot is emptied, not erased: a procedure may remove itself while _OneEvent is running,
    // and erasing would shift the next one past the loop's index.
    for (EVENTPRC& p : procedures())
        if (p == prc)
            p = nullptr;
}

void ItemEvent::_OneEvent(void* item, Event* e)
{
    if (!e)
        return;
    // The entry is read when its turn comes: one removed by an earlier
    // procedure is not called.
    auto& list = procedures();
    // Indexing, with the size read anew each time, survives a procedure that registers another
    // one, since push_back may move the storage and break iterators. The first procedure to answer
    // true ends the round.
    for (size_t i = 0; i < list.size(); ++i)
        if (EVENTPRC p = list[i]; p && p(item, static_cast<int>(e->message), e))
            return;
}

bool ItemEvent::__OnMouseEvent(MouseEvent* e)
{
    if (!e)
        return false;
    Item* me = static_cast<Item*>(this);
    if (!me->isVisible())
        return false;
    Window* window = me->getWindow();
    // A record that names its source window is for that window's tree alone; one without a source
    // passes.
    if (e->source && e->source != static_cast<Item*>(window))
        return false;
    const bool isWindow = static_cast<Item*>(window) == me;
    if (!isWindow)
    {
        // The record is in the parent's coordinates here: x 120 with a view left of 100 gives 20.
        // A window does not compute its own position, so that must be set before the record
        // arrives.
        m_mouseX = static_cast<int16_t>(e->x - me->getViewLeft());
        m_mouseY = static_cast<int16_t>(e->y - me->getViewTop());
    }
    if (!me->pointInView(m_mouseX, m_mouseY))
        return false;
    // A handler below may delete the item; it stays whole until the record
    // has passed.
    ItemRef keep;
    // The hold is taken only if someone already owns the item. On an item with no references,
    // dropping the temporary one would bring the count back to zero.
    if (GetRef() > 0)
        keep = me;
    const bool press = e->action == MouseEvent::LBDOWN || e->action == MouseEvent::RBDOWN;
    // The slot is emptied on a press, so that after the walk its content shows whether a child
    // claimed the focus. If the old holder is no longer there, it is told to give the focus up.
    ItemRef oldFocus = m_focusObj;
    if (press)
        m_focusObj = nullptr;
    if (m_child)
    {
        const int ox = me->getViewLeft(), oy = me->getViewTop();
        // Children see the record relative to this item, and are walked in reverse order. The
        // shift is undone before any return, because the caller goes on using the same record.
        e->x -= ox;
        e->y -= oy;
        const bool taken = m_child->outEvent(e, false, true);
        e->x += ox;
        e->y += oy;
        if (taken)
            return true;
    }
    if (isDestroyed())
        return false;
    if (press && oldFocus && oldFocus != m_focusObj)
        oldFocus->setFocus(false);
    // An empty rectangle item takes no action itself, though its children were offered the record
    // above.
    if ((me->getWidth() < 1 || me->getHeight() < 1) && me->__getIsRect())
        return false;
    return mouseAction(e);
}

bool ItemEvent::mouseAction(MouseEvent* e)
{
    Item* me = static_cast<Item*>(this);
    const int x = m_mouseX, y = m_mouseY;
    // Scripts and procedures may delete the item: from then on it is passed
    // over.
    auto gone = [this] { return isDestroyed(); };
    // Each case goes from button or over state through script and notice to the virtual handler,
    // whose answer decides whether the record is taken. A deleted item answers false.
    switch (e->action)
    {
    case MouseEvent::MOVE:
        notify(me, Event::EVENT_MOUSE_MOV);
        if (gone())
            return false;
        __setMouseOver(true);
        // Tells updateEvent that the pointer was here in this frame, so the over state is kept.
        m_eventFlags |= kMovedThisFrame;
        return !gone() && OnMouseMove(e, x, y);
    case MouseEvent::LBDOWN:
        __setMouseDown(MouseEvent::LEFT);
        if (getDragMode() != kNone)
            __setDragItem(me);
        // With the flag down, setFocus(true) does not return early, so a press claims the focus
        // again and runs OnFocus even on an item that already had it.
        m_eventFlags &= ~kFocus;
        setFocus(true);
        if (gone())
            return false;
        scriptprc("OnMouseDownL");
        if (gone())
            return false;
        notify(me, Event::EVENT_MOUSE_LDWON);
        return !gone() && OnMouseDownL(e, x, y);
    case MouseEvent::LBUP:
    {
        // Read before it is reset: a release whose press began elsewhere still runs OnMouseUpL,
        // but not OnClick.
        const int was = getMouseDown();
        __setMouseDown(0);
        scriptprc("OnMouseUpL");
        if (gone())
            return false;
        if (was)
        {
            scriptprc("OnClick");
            if (gone())
                return false;
        }
        notify(me, Event::EVENT_MOUSE_LUP);
        return !gone() && OnMouseUpL(e, x, y);
    }
    case MouseEvent::RBDOWN:
        __setMouseDown(MouseEvent::RIGHT);
        scriptprc("OnMouseDownR");
        if (gone())
            return false;
        m_eventFlags &= ~kFocus;
        setFocus(true);
        if (gone())
            return false;
        notify(me, Event::EVENT_MOUSE_RDWON);
        return !gone() && OnMouseDownR(e, x, y);
    case MouseEvent::RBUP:
        if (!getMouseDown())
        {
            scriptprc("OnMouseUpR_Lost");
            return false;
        }
        __setMouseDown(0);
        scriptprc("OnMouseUpR");
        if (gone())
            return false;
        scriptprc("OnClick");
        if (gone())
            return false;
        notify(me, Event::EVENT_MOUSE_RUP);
        return !gone() && OnMouseUpR(e, x, y);
    // The press before the notice set the button down: its release is a
    // click as any other.
    case MouseEvent::LBDCLIK:
        scriptprc("OnLBDClick");
        if (gone())
            return false;
        notify(me, Event::EVENT_MOUSE_LDB);
        return !gone() && OnLBDClick(e, x, y);
    case MouseEvent::RBDCLIK:
        scriptprc("OnRBDClick");
        if (gone())
            return false;
        notify(me, Event::EVENT_MOUSE_RDB);
        return !gone() && OnRBDClick(e, x, y);
    default:
        return false;
    }
}

void ItemEvent::__setMouseOver(bool on)
{
    // While a drag is under way only the dragged item is under the pointer.
    if (Item* dragged = dragRef().get())
        on = dragged == static_cast<Item*>(this);
    if (on == mouseIsOver())
        return;
    // The flag changes before the scripts run, so a nested call with the same value returns at
    // once.
    setEventFlag(kMouseOver, on);
    if (on)
    {
        scriptprc("OnMouseOver");
        OnMouseOver();
    }
    else
    {
        scriptprc("OnMouseOut");
        OnMouseOut();
    }
}

void ItemEvent::updateEvent()
{
    Item* me = static_cast<Item*>(this);
    Window* window = me->getWindow();
    const bool isWindow = static_cast<Item*>(window) == me;
    // The pointer flows down the tree every frame, moved or not.
    if (Item* parent = getParent(); parent && !isWindow)
    {
        // Taken from the parent's position, so the parent has to be updated first for this to be
        // current.
        m_mouseX = static_cast<int16_t>(parent->getMouseX() - me->getViewLeft());
        m_mouseY = static_cast<int16_t>(parent->getMouseY() - me->getViewTop());
    }
    if (window && !window->getEnableMouse())
        return;
    // The count is raised at the end of an update: 0 on the first.
    if (getUpdateCount() == 0 && me->pointInView(m_mouseX, m_mouseY))
        m_eventFlags |= kMouseOver;
    if (g_mouseMoved && mouseIsOver() && !(m_eventFlags & kMovedThisFrame))
        __setMouseOver(false);
    if (isDestroyed())
        return;
    if (mouseIsOver() && !m_cursor.empty() && window)
        window->__setCurCursor(m_cursor.c_str());
    // A button that went down here and came up elsewhere.
    if (const int down = getMouseDown(); down && !MouseEvent::LBISDOWN() && !MouseEvent::RBISDOWN() && !mouseIsOver())
    {
        __setMouseDown(0);
        scriptprc(down == MouseEvent::LEFT ? "OnMouseUpL_Lost" : "OnMouseUpR_Lost");
    }
    // Lowered last, since the test above needs it; the next frame's MOVE has to raise it again.
    m_eventFlags &= ~kMovedThisFrame;
}

void ItemEvent::setDrag(const char* name)
{
    if (!name)
        return;
    // The words are case sensitive, and an unknown one leaves the mode as it was.
    const std::string n(name);
    if (n == "none")
        setDragMode(kNone);
    else if (n == "self" || n == "this")
        setDragMode(kSelf);
    else if (n == "parent")
        setDragMode(kParent);
    else if (n == "group")
        setDragMode(kGroup);
    else if (n == "window")
        setDragMode(kWindow);
    else if (n == "edit")
        setDragMode(kEdit);
}

bool ItemEvent::drag(int dx, int dy)
{
    Item* me = static_cast<Item*>(this);
    ItemRef target;
    switch (getDragMode())
    {
    case kSelf:
    case kEdit:
        target = me;
        break;
    case kParent:
        target = getParent();
        break;
    case kGroup:
        target = me->getGroup();
        break;
    case kWindow:
        target = static_cast<Item*>(me->getWindow());
        break;
    default:
        break;
    }
    // In parent mode, drag(3, -2) with the default OnDrag moves a parent at 10,10 to 13,8. An
    // OnDrag that answers false refuses the step, and the script is not run.
    if (!target || !target->OnDrag(dx, dy))
        return false;
    target->scriptprc("OnDrag");
    return true;
}

void ItemEvent::draged()
{
    Item* me = static_cast<Item*>(this);
    // The next updateEvent then drops the over state of items that got no MOVE in that frame.
    g_mouseMoved = true;
    switch (getDragMode())
    {
    case kEdit:
        setDragMode(kNone);
        break;
    case kSelf:
        OnDraged();
        break;
    case kParent:
        if (ItemRef parent(getParent()); parent && !parent->isDestroyed())
            parent->OnDraged();
        break;
    case kGroup:
        if (ItemRef group(me->getGroup()); group)
            group->OnDraged();
        break;
    default:
        break;
    }
}

void ItemEvent::__setDragItem(Item* item)
{
    if (item != dragRef().get())
        dragRef() = item;
}

Item* ItemEvent::__getDragItem() { return dragRef().get(); }

void ItemEvent::__popDragItem()
{
    ItemRef item = dragRef();
    // draged() runs while the item is still registered, so __getDragItem answers it during
    // OnDraged; the register is cleared afterwards.
    if (item && !item->isDestroyed())
        item->draged();
    dragRef() = nullptr;
}

bool ItemEvent::__getMouseMoved() { return g_mouseMoved; }

void ItemEvent::__setMouseMoved(bool moved) { g_mouseMoved = moved; }

void ItemEvent::setFocus(bool on)
{
    if (isFocus() == on)
        return;
    Item* me = static_cast<Item*>(this);
    ItemRef keep;
    if (GetRef() > 0)
        keep = me;
    ItemRef parent(getParent());
    if (parent.get() == me)
        parent = nullptr;
    if (on)
    {
        if (parent)
        {
            parent->__setFocusObj(me);
            // Everything else below the parent gives the focus up.
            Event off(EVENT_SETFOCUS, 0, 0, nullptr, me);
            parent->outEventToChild(&off, true, false);
        }
        // Raised only after the off record has gone round: until then a setFocus(false) reaching
        // this item finds nothing to do.
        m_eventFlags |= kFocus;
        scriptprc("OnFocus");
        OnFocus();
        // Each ancestor takes the focus in turn.
        Event up(EVENT_SETFOCUS, 1, 0);
        // An ancestor that already has the focus returns at once from setFocus, which keeps the
        // repeated climbs short.
        outEventToParent(&up, false);
        return;
    }
    // Lowered first, because clearing the parent's slot calls setFocus(false) on this item again,
    // and that call must return at once.
    m_eventFlags &= ~kFocus;
    if (parent && parent->__getFocusObj() == me)
        parent->__setFocusObj(nullptr);
    scriptprc("OnLostFocus");
    OnLostFocus();
    // A window that loses the focus leaves the focus state of its subtree alone; any other item
    // takes it from everything below.
    if (!isWindowOf(me))
    {
        Event off(EVENT_SETFOCUS, 0, 0);
        outEventToChild(&off, true, false);
    }
}

void ItemEvent::setCursor(const char* name)
{
    __setEnableMouseChk(true);
    // updateEvent hands the name to the window in each frame the pointer is over the item. An
    // empty name leaves the window's cursor alone.
    m_cursor = name ? name : "";
}

void ItemEvent::moveIndexOfParent(int index)
{
    Item* parent = getParent();
    // Only the lower bound is checked here; an index past the end is left to moveItemIndexTo.
    if (!parent || index < 0 || !parent->getChild())
        return;
    __setInParaneIndexCanMove(false);
    parent->getChild()->moveItemIndexTo(static_cast<Item*>(this), index);
}

bool ItemEvent::OnMouseWhell(MouseEvent* e, int x, int y)
{
    Item* me = static_cast<Item*>(this);
    ItemRef bar(me->getScrollBar(2));
    // A scroll bar that answers itself would otherwise call this method without end.
    if (!bar || bar.get() == me)
        return false;
    return bar->OnMouseWhell(e, x, y);
}

bool ItemEvent::OnDrag(int x, int y)
{
    Item* me = static_cast<Item*>(this);
    me->setPos(me->getX() + x, me->getY() + y);
    return true;
}
