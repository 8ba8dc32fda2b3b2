#pragma once
// UIScrollBar ("MyScrollBar"): a bar with a decrement button, an increment
// button and a draggable thumb, laid out horizontally when it is at least as
// wide as high and vertically otherwise. Its value lives in a ScrollModel
// that maps values to thumb pixels through model units, the thumb standing
// for 20 of them. Every left-button release on the bar, and every pointer
// move while the button is held on it, reports the value to one native
// listener and to the script functions named by "eventto".
//
// The model never divides by nothing: a total length of 0 or below is taken
// as 1, a k1 of 0 is refused and a pixel position with a scale of 0 keeps
// the value, so no listener ever sees a value that is not a number. Event
// targets are held by counted reference and skipped once their item is
// deleted; the bar lets them go when it is deleted itself, so that a target
// above it in the tree is not kept alive through it. Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Ui/scrollmodel.h"
#include "item.h"

// Told of the bar's value (the data list is one).
class IScrollEventListener
{
public:
    virtual void OnScroll(float value) = 0;

protected:
    ~IScrollEventListener() = default;
};

// One of the bar's three parts: a child item coloured by its state. Every
// operation does nothing while the part has no item.
class ScrollButton
{
public:
    static constexpr int kNormal = 0;
    static constexpr int kHover = 1;
    static constexpr int kPressed = 2;
    static constexpr int kFree = 0;
    static constexpr int kHorizontal = 1;
    static constexpr int kVertical = 2;

    // Mode 0: the background shows the state's colour.
    void SetState(int s);
    // The right and bottom edges count as inside.
    bool Contains(int x, int y) const;
    void Hover(int x, int y);
    // Picked up when (x, y) is on it, moved along its axis within the drag
    // bounds, let go when (x, y) is no longer on it.
    void Drag(int dx, int dy, int x, int y);

    int mode = 0;
    uint32_t colors[3] = {0x777777, 0x777777, 0x777777};
    // Kept for the page; the bar shows nothing of them.
    std::string names[3];
    script::VREFT<Item> item;
    int state = kNormal;
    int dragAxis = 3;
    int dragMin = 0;
    int dragMax = 0;
};

class UIScrollBar : public Item
{
    LUMO_SCRIPT_CLASS(UIScrollBar, "UIScrollBar", Item, Item)
    SCRIVO_MEMBER_TABLE(UIScrollBar, Item)

public:
    struct EventTarget
    {
        script::VREFT<Item> item;
        std::string function;
    };

    UIScrollBar() = default;
    UIScrollBar(const UIScrollBar&) = delete;
    UIScrollBar& operator=(const UIScrollBar&) = delete;
    ~UIScrollBar() override = default;

    // ---- the item ----
    // Makes the three parts and the track from the size and bar width of
    // this moment.
    void OnCreated() override;
    // Re-lays the thumb only: the buttons and the track keep their places.
    bool OnSize(int& width, int& height) override;
    bool OnMouseMove(MouseEvent* e, int x, int y) override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;
    void OnMouseOver() override { Item::OnMouseOver(); }
    void OnMouseOut() override;
    // Lets the event targets and the parts go.
    bool OnDelete() override;

    // ---- added operations ----
    virtual void SetRange(float min, float max);
    // Steps that are not finite are refused.
    virtual void SetStep(float step);
    virtual void StoreAux(float v) { m_aux = v; }
    virtual float ZeroValue() { return 0.0f; }
    virtual int GetBarWidth() { return m_barWidth; }
    virtual void LayoutThumb();
    virtual void SetScrollListener(IScrollEventListener* listener) { m_listener = listener; }
    virtual void FireScrollEvent();

    // Widths outside 1 .. 4096 are refused: the layout subtracts the width
    // from the bar's size.
    void set_BarWidth(int w)
    {
        if (w >= 1 && w <= 4096)
            m_barWidth = w;
    }
    // Button i: 0 decrement, 1 increment, 2 thumb. Mode 0 takes colours,
    // mode 1 names, others only the mode.
    void ConfigButton(int i, int mode, const uint32_t colors[3], const std::string names[3]);
    // Replaces the targets: (item, function name) pairs; a value that is no
    // item gives a target without one.
    void SetEventTargets(std::vector<EventTarget> targets) { m_targets = std::move(targets); }

    ScrollModel& get_Model() { return m_model; }
    const ScrollModel& get_Model() const { return m_model; }
    float get_Step() const { return m_step; }
    float get_Aux() const { return m_aux; }
    bool get_Dragging() const { return m_dragging; }
    bool IsHorizontal() const { return getHeight() <= getWidth(); }
    const ScrollButton& get_Decrement() const { return m_dec; }
    const ScrollButton& get_Increment() const { return m_inc; }
    const ScrollButton& get_Thumb() const { return m_thumb; }
    const std::vector<EventTarget>& get_EventTargets() const { return m_targets; }
    IScrollEventListener* get_Listener() const { return m_listener; }

private:
    int m_barWidth = 20;
    ScrollModel m_model;
    float m_step = 1.0f;
    float m_aux = 0.0f;
    IScrollEventListener* m_listener = nullptr;
    ScrollButton m_dec, m_inc, m_thumb;
    bool m_dragging = false;
    int m_lastX = 0, m_lastY = 0;
    std::vector<EventTarget> m_targets;
};
