#pragma once
// Scroll bars: ScrollBar, one bar attached to the item whose view it
// scrolls (a sibling of that item, placed along its edge), and
// ScrollOneBar, one part of a bar (an arrow button or the thumb). The parts
// are children of the bar found by name, so the script class built on the
// bar decides their look: "SCROLLMID" the thumb, "SCROLLUP"/"SCROLLDOWN"
// the vertical arrows, "SCROLLLEFT"/"SCROLLLRIGHT" the horizontal ones.
#include <cstdint>

#include "item.h"

class LUMO2_API ScrollBar : public Item
{
    LUMO_SCRIPT_CLASS(ScrollBar, "ScrollBar", Item, Item)
    // setscrollbartype, midautosize, leftscrollbar, scrollOnMouseUpL, scroll;
    // assignments to setscrollbartype, scrollOnMouseUpL and scroll are
    // refused.
    SCRIVO_MEMBER_TABLE(ScrollBar, Item)

public:
    // Absolute, 16 x 16, captures the mouse, hand cursor.
    ScrollBar();
    ~ScrollBar() override = default;

    // 1 horizontal, 2 vertical (other values clamped); names the bar and
    // tells the scrolled item.
    virtual void setType(int type);
    virtual void setScrollObject(Item* item);
    // Moves the view by (-dx, -dy).
    virtual void scroll(int dx, int dy);
    // Moves the view to (x, y), kept inside the document.
    virtual void scrollTo(int x, int y);
    // Shows or hides the bar; "~ShowscrollBar" of the scrolled item decides
    // a show.
    virtual void setSee(bool visible);
    // The length the thumb can move; the thumb's size goes to the outputs.
    virtual int getMidBarSize(int& width, int& height);
    int getMidCanMovSizee()
    {
        int w = 0, h = 0;
        return getMidBarSize(w, h);
    }

    void update() override;
    // The first parent is the scrolled item; the bar then moves beside it.
    void OnSetParent() override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;
    bool OnMouseWhell(MouseEvent* e, int x, int y) override;
    bool OnKeyDown(int key) override;
    bool OnEvent(uint32_t message, Event* e) override;
    bool OnDelete() override;

    // The scrolled item while it is the bar's parent or sibling, else null.
    Item* getScrollObject();
    int getType() const { return m_type; }
    bool isLeftSide() const { return m_leftSide != 0; }
    void setLeftSide(bool on) { m_leftSide = on ? 1 : 0; }
    void setWheelStep(int step) { m_wheelStep = step; }
    void setMidAutoSize(bool on) { m_midAutoSize = on ? 1 : 0; }

private:
    Item* part(const char* name);
    // The end of the visible start arrow and the start of the visible end
    // arrow along the bar.
    void track(int& start, int& end);

    uint8_t m_type = 2;
    int32_t m_leftSide = 0;
    int32_t m_wheelStep = -10;
    Item* m_scrolled = nullptr;
    uint8_t m_midAutoSize = 1;
    int32_t m_dragMouseX = 0;
    int32_t m_dragMouseY = 0;
    int32_t m_dragViewX = 0;
    int32_t m_dragViewY = 0;
    // The pointer as the drag steps moved it since the press.
    int32_t m_dragNowX = 0;
    int32_t m_dragNowY = 0;
};

class LUMO2_API ScrollOneBar : public Item
{
    LUMO_SCRIPT_CLASS(ScrollOneBar, "ScrollOneBar", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(ScrollOneBar, Item)

public:
    ScrollOneBar();
    ~ScrollOneBar() override = default;

    void update() override;
    // Arrows scroll the bar by 10 pixels; the thumb is not handled.
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    // 0 keeps the interval.
    void setCheckMouseDownSpeed(float milliseconds);
    int getRepeatInterval() const { return m_interval; }
    bool isHeld() const { return m_lastPress != 0; }

private:
    int32_t m_interval = 10;
    int64_t m_lastPress = 0;
};
