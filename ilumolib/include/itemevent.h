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
    virtual void setFocus(bool on) { (void)on; }
    virtual bool isFocus() { return false; }
    virtual void OnLostFocus() {}
    virtual void OnFocus() {}
    virtual bool OnMouseWhell(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseMove(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseDownL(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseDownOtherL(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseUpL(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseUpOtherL(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseDownR(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseDownOtherR(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseUpR(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnMouseUpOtherR(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnLBDClick(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnLBDClickOther(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnRBDClick(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual bool OnRBDClickOther(MouseEvent* e, int x, int y) { return mouseDefault(e, x, y); }
    virtual void OnMouseOver() {}
    virtual void OnMouseOut() {}
    virtual bool OnDrag(int x, int y) { (void)x, (void)y; return false; }
    virtual void OnDraged() {}

    // Delivers the record to this item and, when allowed, to its subtree;
    // true when an item took it.
    bool outEvent(Event* e, bool toChildren, bool reverse);

    // Whether compacting the parent's child list may move the item to an
    // earlier slot (initially true).
    bool getInParaneIndexCanMove() const { return (m_eventFlags & kIndexCanMove) != 0; }
    void __setInParaneIndexCanMove(bool on)
    {
        m_eventFlags = on ? (m_eventFlags | kIndexCanMove) : (m_eventFlags & ~kIndexCanMove);
    }
    Item* __getFocusObj() const;
    // The per-frame upkeep of the item's pointer state.
    void updateEvent() {}
    // Replaces the child that holds the focus below this item.
    void __setFocusObj(Item* item);

    // X-timers (timer list 2): text runs on the item every interval
    // milliseconds, count times (0: until killed): a bare procedure name is
    // called, anything holding ';', '(', ',' or '=' runs as script. The
    // third, fifth and sixth arguments are not used. Returns the timer's id,
    // a number that no other timer of the process gets.
    int64_t setxtimer(int interval, const char* text, unsigned long third, unsigned long count,
                      unsigned long fifth, void* sixth);
    // Stops the live timer of that id; 0 and unknown ids do nothing. Always 0.
    unsigned long killxtimer(unsigned long id);

    // The button that went down on the item (0 none, 1 left, 2 right);
    // hiding the item releases it.
    int getMouseDown() const { return static_cast<int>(m_eventFlags & kMouseDown); }
    void __releaseMouseDown() { m_eventFlags &= ~kMouseDown; }
    // Whether a point test may pass over the item to its children.
    bool __getEditCanChoiceChild() const { return (m_eventFlags & kEditCanChoiceChild) != 0; }
    void __setEditCanChoiceChild(bool on)
    {
        m_eventFlags = on ? (m_eventFlags | kEditCanChoiceChild) : (m_eventFlags & ~kEditCanChoiceChild);
    }

protected:
    void __setMouseDown(int button) { m_eventFlags = (m_eventFlags & ~kMouseDown) | (static_cast<uint32_t>(button) & kMouseDown); }

private:
    static bool mouseDefault(MouseEvent*, int, int) { return false; }
    static constexpr uint32_t kMouseDown = 3u;
    static constexpr uint32_t kEditCanChoiceChild = 1u << 4;
    static constexpr uint32_t kIndexCanMove = 1u << 9;

    uint32_t m_eventFlags = kIndexCanMove | kEditCanChoiceChild;
    script::VREFT<Item> m_focusObj;
    std::string m_cursor;
};
