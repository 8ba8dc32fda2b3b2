#pragma once
// Fly: the invisible child item that moves its parent in a straight line
// over a given time, and may fade it, for ItemMethod::fly2. The flight's end
// tells the parent's script through "OnFlyend".
#include <cstdint>

#include "item.h"

// The straight-line motion of a flight. Times are milliseconds of the item
// clock, kept in 64 bits so the clock's range is never cut.
struct LUMO2_API FlyPath
{
    // The position the next frame gives the parent.
    int32_t x = 0;
    int32_t y = 0;
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t endX = 0;
    int32_t endY = 0;
    int64_t startTime = 0;
    int32_t duration = 0;
    // At the last step; negative while the start time has not come.
    int32_t elapsed = 0;

    // Sets the path up on item's clock; false when the duration is below 1.
    bool init(Item* item, int delay, int x0, int y0, int dx, int dy, int duration);
    // Advances to item's clock; true while the flight runs or has not begun.
    bool step(Item* item);
};

class LUMO2_API Fly : public Item
{
    LUMO_ITEM_ALLOCATION(Fly)

public:
    // Invisible.
    Fly();
    ~Fly() override;

    // Starts the flight of the parent (already at (x0, y0)); the parent's
    // alpha now is the start alpha. A duration below 1 ends the flight at
    // once and deletes this item.
    void start(int delay, int x0, int y0, int dx, int dy, int duration, int target);
    void update() override;
    // Unless the parent is deleted: the parent goes to the end point, takes
    // the target alpha (when above -300) and runs "OnFlyend".
    void finish();

    const FlyPath& getPath() const { return m_path; }
    int getTarget() const { return m_target; }

private:
    FlyPath m_path;
    // -300 or less: the alpha is left alone.
    int32_t m_target = -300;
};
