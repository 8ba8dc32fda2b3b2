#pragma once
// The small item classes attached to a 2D item or standing beside it: the
// fill image child, the smooth-scroll child, the autoscale marker and the
// position editor. "FillImgs" and "EditPos" are script classes.
#include <cstdint>
#include <string>

#include "item.h"

// Draws one picture stretched over its box; nothing else (no background,
// children or border). Named "~$FillImgs", absolute, left out of saved
// markup.
class LUMO2_API FillImgs : public Item
{
    LUMO_SCRIPT_CLASS(FillImgs, "FillImgs", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(FillImgs, Item)

public:
    FillImgs();
    ~FillImgs() override = default;

    // Keeps the name and the screen engine's image handle for it (0 without
    // an engine).
    void setSrc(const char* name) override;
    const char* getSrc() override { return m_src.c_str(); }
    void paint(Graphics* g) override;
    int getImageHandle() const { return m_image; }

private:
    std::string m_src;
    int m_image = 0;
};

// Moves its parent's view one step per update toward a target; its width
// and height are the steps. Hidden, so it never paints or takes a point.
class LUMO2_API SmoothScrollView : public Item
{
    LUMO_SCRIPT_CLASS(SmoothScrollView, "SmoothScrollView", Item, Item)

public:
    SmoothScrollView();
    ~SmoothScrollView() override = default;

    void update() override;
    // Only sets the target; the parent's view moves in later updates.
    void moveViewTo(int x, int y) override;
    bool isMoving() const { return m_moving != 0; }
    int getTargetX() const { return m_targetX; }
    int getTargetY() const { return m_targetY; }
    // One step toward the target (the update's own work).
    void step();

private:
    int32_t m_targetX = 0;
    int32_t m_targetY = 0;
    uint8_t m_moving = 0;
};

// Marks, under the name "@&&autoscale", that autoscale was used on the
// parent.
class LUMO2_API AutoScalItem : public Item
{
    LUMO_SCRIPT_CLASS(AutoScalItem, "AutoScalItem", Item, Item)
};

// A 200 x 200 box dragged by itself that shows, and puts on the clipboard,
// the pos attribute of where it was dropped.
class LUMO2_API EditPos : public Item
{
    LUMO_SCRIPT_CLASS(EditPos, "EditPos", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(EditPos, Item)

public:
    EditPos();
    ~EditPos() override = default;

    // Makes the "text" child that shows the line.
    void OnCreated() override;
    bool OnDrag(int dx, int dy) override;
    // The text child, while it is still a child of the box.
    Item* getText();

private:
    // Not counted: the child holds the box, and a count back would keep
    // both alive. The child list is asked before it is used.
    Item* m_text = nullptr;
};
