#pragma once
// ItemMethod: the level of an item's timers and fly animation, which live as
// hidden children of the item.
//
// A timer is a child named "$TIMER:" and its name (unnamed timers cannot be
// stopped by name); the animation is the one child named "$$FLY2$$:". Each
// updates itself in the tree walk, calls back into this item's script and
// deletes itself when it is done.
#include <string>

#include "itemsystem.h"

class Item;

class LUMO2_API ItemMethod : public ItemSystem
{
public:
    ItemMethod() = default;
    ~ItemMethod() override = default;

    // Runs text on this item every interval milliseconds, count times (0 or
    // less: until stopped): text holding any of ';' '(' ',' '=' runs as a
    // statement, anything else is a procedure name. The first firing is
    // checked at once, so an interval of 0 or less fires within the call.
    // A named timer replaces the running timer of that name. The item is
    // updated every frame from then on.
    void setTimer(int interval, const char* text, const char* name, int count);
    // Calls function on this item every frame with the values of the start
    // text moving in a straight line to those of the end text over duration
    // milliseconds, beginning delay milliseconds from now; repeat runs (0 or
    // less: without end), then the end procedure (when at least two
    // characters long). Values are reals when the first start value holds a
    // '.', else integers.
    void setParamTimer(const char* function, const char* startValues, const char* endValues, int duration,
                       int delay, const char* endProcedure, const char* name, int repeat);
    // Stops the named timer of either kind; the name may carry "$TIMER:".
    void killtimer(const char* name);
    // Moves this item to (x0, y0) and flies it by (dx, dy) over duration
    // milliseconds after delay, fading to alpha unless alpha is -300 or
    // less; "OnFlyend" runs at the end. Replaces a running flight, whose end
    // call never comes. The animation item (already deleted when the
    // duration is below 1).
    Item* fly2(int delay, int x0, int y0, int dx, int dy, int duration, int alpha);
    // fly2 from the item's current position.
    Item* fly(int delay, int dx, int dy, int duration, int alpha);
    // The same as fly: dx and dy are offsets too.
    Item* flyTo(int delay, int dx, int dy, int duration, int alpha);
    void playSound(const char* name, int number, int number2) { (void)name, (void)number, (void)number2; }
    void setSound(const char* name) { (void)name; }

    // The child name killtimer looks for: name as it is when it begins with
    // "$TIMER:", else behind it (a null name is empty).
    static std::string timerChildName(const char* name);
    static constexpr const char* TIMER_PREFIX = "$TIMER:";
    static constexpr const char* FLY_NAME = "$$FLY2$$:";

private:
    Item* self();
    // Deletes the child called childName, when there is one.
    void delChildNamed(const char* childName);
};
