#pragma once
// DragItem: the one coordinator of drag and drop between items. A page makes
// one "DragItem" (normally in its main window); from then on a static event
// processor watches every mouse event the runtime delivers to any item.
// Items take part through script variables: a source says how a drag starts
// (_Drag_Start "left" or "leftdrag"), which picture follows the mouse
// (_Drag_Src) and which data travels (_Drag_Data0 to _Drag_Data7); a
// receiver says on which release it takes a drop (_Drag_End "leftup" or
// "leftdownup"). On a drop the receiver's procedure "EndDrag" runs with the
// drag item, reads the data with "GetData" and answers a code: 2 keeps the
// drag going, 3 ends it and ignores the mouse until a script calls "SetSrc",
// anything else ends it.
//
// While dragging, the item sits on top of its window centred on the mouse,
// so it receives the mouse itself: its own left releases count how often
// the user let go during the drag.
#include <cstdint>
#include <string>

#include "item.h"
#include "lumo2ctrl_api.h"

class Event;
class Graphics;

class LUMO2CTRL_API DragItem : public Item
{
    LUMO_SCRIPT_CLASS(DragItem, "DragItem", Item, Item)
    SCRIVO_MEMBER_TABLE(DragItem, Item)

public:
    static constexpr int kDataCount = 8;

    DragItem() = default;
    // Member by member: the copy names the same items (plain pointers, no
    // reference taken, and it does not keep them alive), has its own texts
    // and registers nothing. The item base is a new item.
    DragItem(const DragItem& other);
    DragItem& operator=(const DragItem& other);
    ~DragItem() override;

    // Becomes the current drag item (deleting and alerting about an older
    // one), makes its picture and registers the event processor.
    void OnCreat() override;
    bool OnDelete() override;
    void paint(Graphics* g) override;
    // Reports and clears a drop no receiver answered, at the second update
    // after it.
    void OnUpdate(unsigned long updateCount) override;

    // Starts a drag from the source when it has a _Drag_Src.
    void CheckBind(Item* source);
    // Ends any drag and empties the drag information.
    void ClearDragInfor();
    // Delivers a drop to the receiver.
    void endDrag(Item* receiver);

    // The processor the runtime calls for every mouse event of every item.
    static bool DragEventPrc(void* item, int message, Event* e);

    // The source of the running drag and the pending item; null when none
    // or when the item was deleted meanwhile.
    Item* GetSrcItem() const;
    Item* GetPendingItem() const;
    // The drag picture, null when missing.
    Item* GetPicture();

    // The current drag item; null while none exists.
    static DragItem* m_spDragItem;
    // The drag item's size.
    static int siX;
    static int siY;

    Item* m_pSrcItem = nullptr;
    Item* m_pPendingItem = nullptr;
    // Left releases the drag item itself received during the drag.
    int m_nUpCount = 0;
    // 0 nothing; 1 a release of the drag item's own that no receiver has
    // answered yet; 2 a receiver answered the last drop.
    int m_nDropState = 0;
    // The update at which drop state 1 was seen; 0 while not counting.
    unsigned m_nDropTick = 0;
    // Part of the exported layout; nothing reads it.
    unsigned m_word = 1;
    // The "img3d" picture child.
    Item* m_pImage = nullptr;
    std::string m_strData[kDataCount];
    bool m_bDragging = false;
    // The event processor ignores everything.
    bool m_bSuspended = false;
    // The source hears "DragNoReceiver" when nobody takes its drop.
    bool m_bNotifyNoReceiver = false;
    // The current left release is not a drop.
    bool m_bIgnoreUp = false;
    // The source may take its own drop.
    bool m_bNoticeSelf = false;

private:
    void SetDragItemPos();
    void MoveMouse();
    void setSource(Item* item);
    void setPending(Item* item);
    // Runs the window's procedure named in a data slot, when it names one.
    void runWindowProcedure(int slot);

    // Keep source and pending item alive while named: scripts may delete
    // them during a drag.
    script::VREFT<Item> m_srcHold;
    script::VREFT<Item> m_pendingHold;
};
