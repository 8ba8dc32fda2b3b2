#pragma once
// ItemEvent: how events, keys, focus and the mouse reach an item. Records go
// to an item's OnEvent and then, when allowed, down its tree through the
// child lists.
#include <cstdint>
#include <string>

#include "itemactive.h"

class Event;
class MouseEvent;
class Item;

// File watches (timer list 2, every 500 ms): script runs on item each time
// the file's last-write time changes, and the file's cached copy is dropped
// so the next load reads the new bytes. A watch ends when its item is
// deleted. Nothing is set while the process-wide switch is off.
LUMO2_API void CheckFile(Item* item, const char* fileName, const char* script);
// The process-wide file-watch switch (on at start); it governs new watches.
LUMO2_API void setCheckFileOn(bool on);
LUMO2_API bool isCheckFileOn();
// The file's last-write time as a FILETIME count: 0, or negative when the
// file cannot be examined.
LUMO2_API int getFileWriteTime(const char* fileName, uint64_t* out);

class LUMO2_API ItemEvent : public ItemActive
{
public:
    ItemEvent() = default;
    ~ItemEvent() override;

    // Operations this level adds, in table order. The defaults take nothing.
    virtual bool OnAcceptWndMsg(unsigned message, unsigned wParam, long lParam)
    {
        (void)message, (void)wParam, (void)lParam;
        return false;
    }
    // The broadcast to the children only; false without children.
    virtual bool outEventToChild(Event* e, bool toChildren, bool reverse);
    // Hands a message up the tree; the top of the tree answers.
    virtual Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam);
    virtual bool OnKeyDown(int key) { (void)key; return false; }
    virtual bool OnKeyUp(int key) { (void)key; return false; }
    virtual bool OnKeyChar(int character) { (void)character; return false; }
    // Takes the focus (the path from the window down to the item) or gives
    // it up, with the whole subtree below.
    virtual void setFocus(bool on);
    virtual bool isFocus() { return (m_eventFlags & kFocus) != 0; }
    virtual void OnLostFocus() {}
    virtual void OnFocus() {}
    // Hands the wheel to the item's vertical scroll bar, when it has one.
    virtual bool OnMouseWhell(MouseEvent* e, int x, int y);
    // The mouse hooks consume what reaches them when the item captures
    // the mouse.
    virtual bool OnMouseMove(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseDownL(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseDownOtherL(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseUpL(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseUpOtherL(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseDownR(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseDownOtherR(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseUpR(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnMouseUpOtherR(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnLBDClick(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnLBDClickOther(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnRBDClick(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual bool OnRBDClickOther(MouseEvent* e, int x, int y) { return captureDefault(e, x, y); }
    virtual void OnMouseOver() {}
    virtual void OnMouseOut() {}
    // Moves the item by the pointer's movement.
    virtual bool OnDrag(int x, int y);
    virtual void OnDraged() {}

    // Ids private to the runtime: focus propagation (wParam: take it) and
    // the download count (each item adds its own to wParam).
    static uint32_t EVENT_SETFOCUS;
    static uint32_t EVENT_DOWNCOUNT;

    // The ItemEvent part of the OnEvent chain: focus, download counts, the
    // wheel, keys, characters and the mouse.
    bool OnEvent(uint32_t message, Event* e) override;

    // Delivers the record to this item and, when allowed, to its subtree;
    // true when an item took it.
    bool outEvent(Event* e, bool toChildren, bool reverse);
    // Offers the record to this item when includeSelf, then to each
    // ancestor; true when one took it.
    bool outEventToParent(Event* e, bool includeSelf);
    // Asks the item itself (not its children) to save to fileName.
    bool SaveToFile(const char* fileName, unsigned wParam, long lParam);

    // Process-wide procedures that watch what items do with the mouse.
    // Registering twice keeps one entry; a removed entry stays, empty, in
    // its place.
    typedef bool (*EVENTPRC)(void* item, int message, Event* e);
    static void RegStaticEventPrc(EVENTPRC prc);
    static void RemoveStaticEventPrc(EVENTPRC prc);
    // Each procedure in turn until one answers true.
    static void _OneEvent(void* item, Event* e);

    // The mouse algorithm for a record that reached the item.
    bool __OnMouseEvent(MouseEvent* e);
    // The per-frame upkeep of the pointer state.
    void updateEvent();
    void __setMouseOver(bool on);
    bool mouseIsOver() const { return (m_eventFlags & kMouseOver) != 0; }
    // The window stores the pointer here; items read theirs in their own
    // coordinates.
    void __setMousePos(int x, int y)
    {
        m_mouseX = static_cast<int16_t>(x);
        m_mouseY = static_cast<int16_t>(y);
    }
    int getMouseX() const { return m_mouseX; }
    int getMouseY() const { return m_mouseY; }
    void setCaptureMouse(bool on) { setEventFlag(kCaptureMouse, on); }
    bool getCaptureMouse() const { return (m_eventFlags & kCaptureMouse) != 0; }
    // The button that went down on the item (0 none, 1 left, 2 right);
    // hiding the item releases it.
    int getMouseDown() const { return static_cast<int>(m_eventFlags & kMouseDown); }
    void __releaseMouseDown() { m_eventFlags &= ~kMouseDown; }
    // Whether a point test may pass over the item to its children.
    bool __getEditCanChoiceChild() const { return (m_eventFlags & kEditCanChoiceChild) != 0; }
    void __setEditCanChoiceChild(bool on) { setEventFlag(kEditCanChoiceChild, on); }
    void __setEnableMouseChk(bool on) { setEventFlag(kEnableMouseChk, on); }
    bool __getEnableMouseChk() const { return (m_eventFlags & kEnableMouseChk) != 0; }

    // Drag modes: "none", "self" or "this", "parent", "group", "window",
    // "edit" (one drag, then "none"). Other names change nothing.
    void setDrag(const char* name);
    int getDragMode() const { return static_cast<int>((m_eventFlags & kDragMode) >> kDragShift); }
    // Moves what the drag mode names; true when it moved.
    bool drag(int dx, int dy);
    // The drag ended.
    void draged();
    // The process-wide item being dragged.
    static void __setDragItem(Item* item);
    static Item* __getDragItem();
    // Ends the drag: the item's draged, then the reference goes.
    static void __popDragItem();
    // Whether the pointer moved during this frame (the window clears it).
    static bool __getMouseMoved();
    static void __setMouseMoved(bool moved);

    Item* __getFocusObj() const;
    // Replaces the child on the focus path below this item; the previous
    // one gives up the focus.
    void __setFocusObj(Item* item);

    // The cursor shown while the pointer is over the item; null when none.
    void setCursor(const char* name);
    const char* getCursor() const { return m_cursor.empty() ? nullptr : m_cursor.c_str(); }

    // X-timers (timer list 2): text runs on the item every interval
    // milliseconds, count times (0: until killed): a bare procedure name is
    // called, anything holding ';', '(', ',' or '=' runs as script. The
    // third, fifth and sixth arguments are not used. Returns the timer's id,
    // a number that no other timer of the process gets.
    int64_t setxtimer(int interval, const char* text, unsigned long third, unsigned long count,
                      unsigned long fifth, void* sixth);
    // Stops the live timer of that id; 0 and unknown ids do nothing. Always 0.
    unsigned long killxtimer(unsigned long id);

    // Pins the item at index of its parent's child list.
    void moveIndexOfParent(int index);
    // Whether compacting the parent's child list may move the item to an
    // earlier slot (initially true).
    bool getInParaneIndexCanMove() const { return (m_eventFlags & kIndexCanMove) != 0; }
    void __setInParaneIndexCanMove(bool on) { setEventFlag(kIndexCanMove, on); }

protected:
    void __setMouseDown(int button) { m_eventFlags = (m_eventFlags & ~kMouseDown) | (static_cast<uint32_t>(button) & kMouseDown); }

private:
    bool captureDefault(MouseEvent*, int, int) const { return getCaptureMouse(); }
    void setEventFlag(uint32_t bit, bool on) { m_eventFlags = on ? (m_eventFlags | bit) : (m_eventFlags & ~bit); }
    void setDragMode(int mode) { m_eventFlags = (m_eventFlags & ~kDragMode) | ((static_cast<uint32_t>(mode) << kDragShift) & kDragMode); }
    bool keyEvent(const char* prefix, unsigned key, bool down);
    bool mouseAction(MouseEvent* e);

    static constexpr uint32_t kMouseDown = 3u;
    static constexpr uint32_t kCaptureMouse = 1u << 2;
    static constexpr uint32_t kMouseOver = 1u << 3;
    static constexpr uint32_t kEditCanChoiceChild = 1u << 4;
    static constexpr uint32_t kFocus = 1u << 5;
    static constexpr uint32_t kMovedThisFrame = 1u << 6;
    static constexpr uint32_t kEnableMouseChk = 1u << 7;
    static constexpr uint32_t kIndexCanMove = 1u << 9;
    static constexpr uint32_t kDragShift = 10;
    static constexpr uint32_t kDragMode = 63u << kDragShift;

    uint32_t m_eventFlags = kIndexCanMove | kEditCanChoiceChild | kEnableMouseChk;
    int16_t m_mouseX = 31072;
    int16_t m_mouseY = 31072;
    script::VREFT<Item> m_focusObj;
    std::string m_cursor;
};
