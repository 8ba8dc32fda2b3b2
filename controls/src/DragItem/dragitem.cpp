// The drag item: the event processor that turns mouse events into drags and
// drops, the drag's life (start, drop, clear, the drop nobody took), the
// picture under the mouse, and the script members of "DragItem".
#include "DragItem/dragitem.h"

#include <algorithm>
#include <string>

#include "common/livechild.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "scrivomembers.h"
#include "system.h"
#include "window.h"
#include "wininput.h"
#include "xevent.h"

// Set in OnCreat and cleared in OnDelete or the destructor. The static event processor has no
// object of its own and finds the drag item through this pointer.
DragItem* DragItem::m_spDragItem = nullptr;
// Half of each size centres the item on the mouse, 50 pixels with these values.
int DragItem::siX = 100;
int DragItem::siY = 100;

namespace
{
// The text of the item's script variable; false when it has none.
bool varText(Item* item, const char* name, std::string& out)
{
    // Without the variable, out keeps its old text; CheckBind relies on the answer, not on an
    // emptied string.
    script::VREF v = item->getVar(name);
    if (!v)
        return false;
    out = static_cast<const char*>(v->to_string());
    return true;
}

bool varIs(Item* item, const char* name, const char* text)
{
    std::string value;
    return varText(item, name, value) && value == text;
}

bool live(Item* item)
{
    // A held item can already be deleted, so a pointer that is not null is not enough.
    return item && !item->isDestroyed();
}
} // namespace

// The two holds are left empty, so GetSrcItem and GetPendingItem of the copy answer null even
// though the plain pointers name items.
DragItem::DragItem(const DragItem& other)
    : Item(), m_pSrcItem(other.m_pSrcItem), m_pPendingItem(other.m_pPendingItem), m_nUpCount(other.m_nUpCount),
      m_nDropState(other.m_nDropState), m_nDropTick(other.m_nDropTick), m_word(other.m_word),
      m_pImage(other.m_pImage), m_bDragging(other.m_bDragging), m_bSuspended(other.m_bSuspended),
      m_bNotifyNoReceiver(other.m_bNotifyNoReceiver), m_bIgnoreUp(other.m_bIgnoreUp),
      m_bNoticeSelf(other.m_bNoticeSelf)
{
    std::copy(std::begin(other.m_strData), std::end(other.m_strData), std::begin(m_strData));
}

DragItem& DragItem::operator=(const DragItem& other)
{
    if (this == &other)
        return *this;
    // Only the plain pointers change here. GetSrcItem then answers an item only if this object's
    // own hold already names the same one.
    m_pSrcItem = other.m_pSrcItem;
    m_pPendingItem = other.m_pPendingItem;
    m_nUpCount = other.m_nUpCount;
    m_nDropState = other.m_nDropState;
    m_nDropTick = other.m_nDropTick;
    m_word = other.m_word;
    m_pImage = other.m_pImage;
    std::copy(std::begin(other.m_strData), std::end(other.m_strData), std::begin(m_strData));
    m_bDragging = other.m_bDragging;
    m_bSuspended = other.m_bSuspended;
    m_bNotifyNoReceiver = other.m_bNotifyNoReceiver;
    m_bIgnoreUp = other.m_bIgnoreUp;
    m_bNoticeSelf = other.m_bNoticeSelf;
    // The holds stay this object's own: a copy names items without keeping
    // them.
    return *this;
}

DragItem::~DragItem()
{
    // A current drag item freed without deletion leaves no dangling current.
    if (m_spDragItem == this)
        m_spDragItem = nullptr;
}

Item* DragItem::GetSrcItem() const
{
    Item* held = m_srcHold.get();
    // The hold keeps the memory valid, the comparison rejects a plain pointer that was copied
    // without a hold, and live rejects an item deleted meanwhile.
    return held == m_pSrcItem && live(held) ? held : nullptr;
}

Item* DragItem::GetPendingItem() const
{
    Item* held = m_pendingHold.get();
    return held == m_pPendingItem && live(held) ? held : nullptr;
}

Item* DragItem::GetPicture()
{
    return LiveChildOf(this, m_pImage);
}

void DragItem::setSource(Item* item)
{
    // Pointer and hold must change together, or GetSrcItem would answer null for a valid source.
    // Null releases the item.
    m_pSrcItem = item;
    m_srcHold = item;
}

void DragItem::setPending(Item* item)
{
    m_pPendingItem = item;
    m_pendingHold = item;
}

// ---- Life ----

void DragItem::OnCreat()
{
    if (DragItem* older = m_spDragItem; older && older != this)
    {
        // Keeps the older item's memory valid until del has returned.
        script::VREFT<DragItem> keep(older);
        older->del();
        // A refused deletion still leaves this one in charge.
        m_spDragItem = nullptr;
        alert("警告 有两个DragItem");
    }
    // From here on DragEventPrc acts on this item.
    m_spDragItem = this;
    setZindex("top");
    setSize(siX, siY);
    m_pImage = __NEW(__FILE__, __LINE__, "img3d", this, true);
    if (Item* picture = GetPicture())
    {
        // The picture stays hidden except while paint draws it. Its place at half the size falls
        // on the mouse: with the mouse at 300 the item starts at 250 and the picture at 250 + 50.
        picture->setVisible(false);
        picture->setPos(siX / 2, siY / 2);
    }
    ItemEvent::RegStaticEventPrc(&DragItem::DragEventPrc);
    Item::OnCreat();
}

bool DragItem::OnDelete()
{
    // Clears the current pointer only when it is this item, so deleting another drag item does not
    // switch off the one in charge.
    if (m_spDragItem == this)
        m_spDragItem = nullptr;
    else
        ixprobe::getInstance()->trace("警告 有两个DragItem\n");
    // Releases the holds, so that a deleted drag item keeps no other item alive.
    setSource(nullptr);
    setPending(nullptr);
    return Item::OnDelete();
}

// ---- Mouse ----

bool DragItem::DragEventPrc(void* target, int message, Event*)
{
    // Every path answers true, including those that ignore the event.
    DragItem* d = m_spDragItem;
    Item* item = static_cast<Item*>(target);
    if (!d || d->m_bSuspended || !item)
        return true;
    // Procedures below run scripts, which may delete either.
    script::VREFT<DragItem> keepDrag(d);
    script::VREFT<Item> keepItem(item);
    const uint32_t id = static_cast<uint32_t>(message);

    if (id == Event::EVENT_MOUSE_LDWON)
    {
        // A press during a drag starts nothing; only its release matters.
        if (d->m_bDragging)
            return true;
        std::string start;
        if (!varText(item, "_Drag_Start", start))
            return true;
        // "left" starts the drag on the press itself. "leftdrag" only remembers the item, and the
        // next mouse move starts the drag, so a plain click does not.
        if (start == "left")
            d->CheckBind(item);
        else if (start == "leftdrag")
            d->setPending(item);
    }
    else if (id == Event::EVENT_MOUSE_RDWON)
    {
        if (!d->m_bDragging)
            return true;
        // The source is told before the clearing, which forgets both the source and this flag.
        if (d->m_bNotifyNoReceiver)
            if (Item* source = d->GetSrcItem())
                source->scriptprc("DragNoReceiver", script::ARGS(2));
        d->ClearDragInfor();
    }
    else if (id == Event::EVENT_MOUSE_MOV)
    {
        if (Item* pending = d->GetPendingItem())
        {
            // CheckBind runs window scripts that can clear the pending item, and with it the
            // member's hold.
            script::VREFT<Item> keep(pending);
            d->CheckBind(pending);
            // Cleared whether or not a drag began, so one press gives one attempt.
            d->setPending(nullptr);
        }
    }
    else if (id == Event::EVENT_MOUSE_LUP)
    {
        if (!d->m_bDragging)
        {
            // Released before any move: the press was a click and no drag follows.
            if (d->m_pPendingItem == item)
                d->setPending(nullptr);
            return true;
        }
        if (item == d)
        {
            // From the second release the drag item itself receives, the drop counts as unanswered
            // until a receiver sets state 2; OnUpdate ends the drag if none does.
            if (++d->m_nUpCount > 1)
                d->m_nDropState = 1;
            d->m_bIgnoreUp = false;
        }
        // A source may not take its own drop unless it asked to. The flag stays until the drag
        // item's next own release, so items told of this release after the source are refused as
        // well.
        if (item == d->GetSrcItem() && !d->m_bNoticeSelf)
            d->m_bIgnoreUp = true;
        std::string end;
        if (!d->m_bIgnoreUp && varText(item, "_Drag_End", end))
        {
            if (end == "leftdownup")
            {
                // With a count of 1 the release is passed over and the drag goes on; from 2 the
                // drop is delivered. "leftup" has no such condition.
                if (d->m_nUpCount > 1)
                    d->endDrag(item);
            }
            else if (end == "leftup")
                d->endDrag(item);
        }
    }
    return true;
}

void DragItem::CheckBind(Item* source)
{
    if (!live(source))
        return;
    std::string picturePath;
    // Nothing has changed yet at this point, so a source without a picture path, or a drag item
    // without its picture, starts no drag.
    if (!varText(source, "_Drag_Src", picturePath) || !GetPicture())
        return;
    script::VREFT<Item> keep(source);
    // Must come before SetDragItemPos, which parks the item off screen while this is false.
    m_bDragging = true;
    if (Window* window = getWindow())
    {
        window->setCursor("hide");
        // The source is set further down, so during this procedure GetSrcItem does not answer the
        // new source yet.
        window->scriptprc("DragStateChange", script::ARGS(1));
        SetDragItemPos();
        MoveMouse();
    }
    // The window's procedure may have changed everything.
    Item* picture = GetPicture();
    if (!picture || !live(source))
        return;
    picture->setSrc(picturePath.c_str());
    picture->setSize(source->getWidth(), source->getHeight());
    // This flag and the next are only ever switched on here; ClearDragInfor switches them off
    // again.
    if (varIs(source, "_Drag_Notify", "Yes"))
        m_bNotifyNoReceiver = true;
    if (script::VREF self = source->getVar("_Drag_End_NoticeSelf"); self && self->to_long() == 1)
        m_bNoticeSelf = true;
    setSource(source);
    for (int slot = 0; slot < kDataCount; ++slot)
    {
        // Reads _Drag_Data0 to _Drag_Data7. A variable the source lacks leaves the slot's text as
        // it was.
        const std::string name = "_Drag_Data" + std::to_string(slot);
        varText(source, name.c_str(), m_strData[slot]);
    }
    // Slot 6 names a window procedure for the start of a drag. It runs last, when source and data
    // are in place.
    runWindowProcedure(6);
}

void DragItem::endDrag(Item* receiver)
{
    if (!live(receiver))
        return;
    // The receiver's script may delete the drag item or the receiver itself.
    script::VREFT<DragItem> keep(this);
    script::VREFT<Item> keepReceiver(receiver);
    const script::CFUNRESULT result = receiver->scriptprc("EndDrag", script::ARGS(this));
    // A procedure that is missing or gives no value counts as 1, which ends the drag.
    const long answer = result.hasValue() ? result.value()->to_long() : 1;
    // Slot 7 names the window procedure for a drop. It must run before ClearDragInfor, which
    // empties the slots.
    runWindowProcedure(7);
    // The procedures may have replaced the current drag item.
    DragItem* current = m_spDragItem;
    // Answer 2 keeps source, data and picture. State 2 replaces the unanswered state 1, so
    // OnUpdate does not end the drag.
    if (answer == 2 || !current)
    {
        if (current)
            current->m_nDropState = 2;
        return;
    }
    script::VREFT<DragItem> keepCurrent(current);
    current->ClearDragInfor();
    // Suspension outlives the clearing: the event processor then ignores the mouse until "SetSrc"
    // lifts it.
    if (answer == 3)
        current->m_bSuspended = true;
    // Set after ClearDragInfor, which puts the state back to 0.
    current->m_nDropState = 2;
}

void DragItem::ClearDragInfor()
{
    // Cleared first, so that SetDragItemPos below moves the item off screen.
    m_bDragging = false;
    if (Window* window = getWindow())
    {
        window->setCursor("cursor.ani");
        // Source and data are still there while this procedure runs; they are emptied afterwards.
        // It also runs when no drag was going on.
        window->scriptprc("DragStateChange", script::ARGS(0));
        SetDragItemPos();
        MoveMouse();
    }
    // Drops both holds, so the items can be freed once nothing else refers to them.
    setSource(nullptr);
    setPending(nullptr);
    m_nUpCount = 0;
    m_nDropTick = 0;
    m_nDropState = 0;
    m_bNotifyNoReceiver = false;
    m_bNoticeSelf = false;
    for (std::string& data : m_strData)
        data.clear();
}

void DragItem::runWindowProcedure(int slot)
{
    Window* window = getWindow();
    // An empty slot means that no procedure was named. The slot is not range checked; the callers
    // pass 6 and 7.
    if (!window || m_strData[slot].empty())
        return;
    // The procedure may change the slot.
    const std::string name = m_strData[slot];
    window->scriptprc(name.c_str());
}

// ---- Frame ----

void DragItem::OnUpdate(unsigned long updateCount)
{
    // This test stands before the marking below, so that a drop gets one whole update to be
    // answered. If update 10 sees state 1 it stores 10, and update 11 reports to the source and
    // clears.
    if (m_nDropTick != 0)
    {
        if (m_bNotifyNoReceiver)
            if (Item* source = GetSrcItem())
                source->scriptprc("DragNoReceiver", script::ARGS(1));
        // Resets tick and state, so the same drop is not reported again.
        ClearDragInfor();
    }
    // The count is 0 only at the first update; the tick must read as set.
    if (m_nDropState == 1)
        m_nDropTick = updateCount ? static_cast<unsigned>(updateCount) : 1u;
    Item::OnUpdate(updateCount);
}

void DragItem::SetDragItemPos()
{
    Window* window = getWindow();
    if (!window)
        return;
    // With the mouse at (300, 200) and a size of 100 the item goes to (250, 150).
    if (m_bDragging)
        setPos(window->getMouseX() - siX / 2, window->getMouseY() - siY / 2);
    else
        setPos(-150, -150);
}

void DragItem::MoveMouse()
{
    // One pixel on, so that the window sees a mouse move at once.
    POINT p{};
    GetCursorPos(&p);
    SetCursorPos(p.x + 1, p.y + 1);
}

void DragItem::paint(Graphics* g)
{
    // Done at each paint, so the item follows the mouse without handling the moves itself.
    SetDragItemPos();
    if (!m_bDragging || !g || !g->getEng())
        return;
    Item* picture = GetPicture();
    if (!picture)
        return;
    ixgraphics* eng = g->getEng();
    // Kept in locals, so that the origin is moved back by exactly what it was moved by.
    const int x = getX(), y = getY();
    eng->moveOrigin(x, y);
    // The picture's position is relative to the drag item, hence the moved origin. It is visible
    // for this one call only.
    picture->setVisible(true);
    picture->paint(g);
    picture->setVisible(false);
    eng->moveOrigin(-x, -y);
}

// ---- Script members of "DragItem" ----

namespace
{
using M = script::Members<DragItem>;
using script::MemberArgs;
using script::Ret;

// The member names, interned in this order when the first call builds the
// member table.
void internNames()
{
    static const bool interned = []
    {
        for (const char* name : {"GetData", "SetSrc", "SetSize", "SetData", "DragHaveReceiver", "ClearDragInfor"})
            System::hascord(name, -1);
        return true;
    }();
    (void)interned;
}

bool validSlot(long slot)
{
    // Guards the index into m_strData: 0 to 7 pass, -1 and 8 do not.
    return slot >= 0 && slot < DragItem::kDataCount;
}
} // namespace

const script::MemberTable& DragItem::scriptMemberTable()
{
    // The table is built on the first dispatch.
    internNames();
    static const script::MemberTable t = script::MemberTable::make<DragItem, Item>({
        M::event("EndDrag", "(drag) run on the receiver the drag was dropped on (an item with _Drag_End=leftup or leftdownup); drag.GetData(0) is the source's _Drag_Data0"),
        M::event("DragNoReceiver", "(kind) run on a source with _Drag_Notify=Yes when its drag ended over no receiver (1) or was cancelled with the right button (2)"),
        M::event("DragStateChange", "(dragging) run on the window as a drag starts (1) and ends (0)"),
        M::method("GetData",
                  [](DragItem& d, MemberArgs& a)
                  {
                      // A wrong argument count or slot is an error here, while SetData ignores the
                      // same mistakes.
                      if (a.count() != 1 || !validSlot(a.toLong(0)))
                          return Ret::err();
                      return Ret::text(d.m_strData[a.toLong(0)]);
                  }).doc("(slot) the text the source gave in its variable _Drag_Data0 to _Drag_Data9"),
        M::method("SetSrc",
                  [](DragItem& d, MemberArgs& a)
                  {
                      // Lifts the suspension left by an "EndDrag" answer of 3, even when called
                      // without a file.
                      d.m_bSuspended = false;
                      if (a.count() != 1)
                          return Ret::ok();
                      Item* picture = d.GetPicture();
                      if (!picture)
                          return Ret::ok();
                      picture->setSrc(std::string(a.text(0)).c_str());
                      d.m_bDragging = true;
                      // Starts a drag without a press on a source. Counting one release in advance
                      // makes the drag item's next own release the second, which "leftdownup"
                      // receivers require.
                      d.m_nUpCount = 1;
                      return Ret::ok();
                  }).doc("(file) the picture carried under the pointer"),
        M::method("SetSize",
                  [](DragItem& d, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          if (Item* picture = d.GetPicture())
                          {
                              const int size = static_cast<int>(a.toLong(0));
                              // One number serves for both sides, so the picture becomes square.
                              picture->setSize(size, size);
                          }
                      return Ret::ok();
                  }).doc("(size) the carried picture's width and height"),
        M::method("SetData",
                  [](DragItem& d, MemberArgs& a)
                  {
                      // Changes only the drag's copy of the text; the source's variable stays as
                      // it is.
                      if (a.count() == 2 && validSlot(a.toLong(0)))
                          d.m_strData[a.toLong(0)] = std::string(a.text(1));
                      return Ret::ok();
                  }).doc("(slot, text) changes a slot's text"),
        M::method("DragHaveReceiver",
                  [](DragItem& d, MemberArgs& a)
                  {
                      if (Item* source = d.GetSrcItem())
                      {
                          script::ARGS args;
                          // The arguments are passed on in order and unchanged; without a living
                          // source the call does nothing.
                          for (int i = 0; i < a.count(); ++i)
                              args.add(a.value(i).get());
                          // The source's script may delete it or end the drag, which would release
                          // the member's hold.
                          script::VREFT<Item> keep(source);
                          source->scriptprc("DragHaveReceiver", args);
                      }
                      return Ret::ok();
                  }).doc("(arguments...) runs the source's DragHaveReceiver with them"),
        M::method("ClearDragInfor",
                  [](DragItem& d, MemberArgs&)
                  {
                      d.ClearDragInfor();
                      return Ret::ok();
                  }).doc("() ends the drag"),
    });
    return t;
}
