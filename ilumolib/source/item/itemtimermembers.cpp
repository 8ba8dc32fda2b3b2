// Item's timer and fly members: each maps its script arguments, by count,
// onto ItemMethod's timers and flights or ItemEvent's x-timers.
#include "itemtimermembers.h"

#include <string>

#include "item.h"

namespace
{
using M = script::Members<Item>;
using script::MemberArgs;
using script::Ret;

// Returns a copy, so callers keep it in a local variable while the item uses its c_str().
std::string textOf(MemberArgs& a, int i) { return std::string(a.text(i)); }
int intOf(MemberArgs& a, int i) { return static_cast<int>(a.toLong(i)); }

// timer (interval, script, name?, count?)
Ret timer(Item& item, MemberArgs& a)
{
    // Two to four arguments are accepted; any other count starts nothing but still reports
    // success, whereas timer2 reports an error when it gets too few.
    const int n = a.count();
    if (n < 2 || n > 4)
        return Ret::ok();
    const std::string text = textOf(a, 1);
    // The string has to outlive the setTimer call, so it is made here and not inside the
    // condition. A missing name is passed as null, which differs from an empty one: (500, "hide")
    // becomes setTimer(500, "hide", null, 1).
    const std::string name = n >= 3 ? textOf(a, 2) : std::string();
    item.setTimer(intOf(a, 0), text.c_str(), n >= 3 ? name.c_str() : nullptr, n >= 4 ? intOf(a, 3) : 1);
    return Ret::ok();
}

// timer2 (name, interval, script): timer with the name first.
Ret timer2(Item& item, MemberArgs& a)
{
    // All three arguments are required and further ones are ignored. ("t", 500, "hide") becomes
    // setTimer(500, "hide", "t", 1), so the count is fixed at one.
    if (a.count() < 3)
        return Ret::err();
    const std::string name = textOf(a, 0);
    const std::string text = textOf(a, 2);
    item.setTimer(intOf(a, 1), text.c_str(), name.c_str(), 1);
    return Ret::ok();
}

Ret killtimer(Item& item, MemberArgs& a)
{
    // Without a name no timer is stopped, and the call still succeeds.
    if (a.count() >= 1)
        item.killtimer(textOf(a, 0).c_str());
    return Ret::ok();
}

// setParamTimer (function, start values, end values, duration, delay?,
// end procedure?, name?, repeat?): four to eight arguments.
Ret setParamTimer(Item& item, MemberArgs& a)
{
    const int n = a.count();
    if (n >= 4 && n <= 8)
    {
        const std::string function = textOf(a, 0);
        const std::string from = textOf(a, 1);
        const std::string to = textOf(a, 2);
        // The optional texts are created empty, so their storage is there for the whole call; the
        // argument count, not their content, decides whether null is passed instead.
        const std::string endPrc = n >= 6 ? textOf(a, 5) : std::string();
        const std::string name = n >= 7 ? textOf(a, 6) : std::string();
        // The defaults are a delay of 0, no end procedure, no name and one run. Four arguments
        // therefore give a single unnamed run that begins at once.
        item.setParamTimer(function.c_str(), from.c_str(), to.c_str(), intOf(a, 3), n >= 5 ? intOf(a, 4) : 0,
                           n >= 6 ? endPrc.c_str() : nullptr, n >= 7 ? name.c_str() : nullptr,
                           n >= 8 ? intOf(a, 7) : 1);
    }
    // The result is the same whether or not the argument count was accepted, so a script cannot
    // tell from it that a timer was started.
    return Ret(script::CFUNRESULT(1));
}

// setxtimer (interval, script, third?, count?); the id is not returned.
Ret setxtimer(Item& item, MemberArgs& a)
{
    const int n = a.count();
    // Too few arguments are an error, while too many are ignored with success.
    if (n < 2)
        return Ret::err();
    if (n > 4)
        return Ret::ok();
    const std::string text = textOf(a, 1);
    // A left-out third argument becomes 0 and a left-out count 1. The last two parameters are
    // fixed here, so scripts have no way to set them.
    item.setxtimer(intOf(a, 0), text.c_str(), n >= 3 ? static_cast<unsigned long>(a.toLong(2)) : 0,
                   n >= 4 ? static_cast<unsigned long>(a.toLong(3)) : 1, 0, nullptr);
    return Ret::ok();
}

Ret killxtimer(Item& item, MemberArgs& a)
{
    // The number is required; a call without it fails, unlike killtimer without a name.
    if (a.count() < 1)
        return Ret::err();
    item.killxtimer(static_cast<unsigned long>(a.toLong(0)));
    return Ret::ok();
}

Ret fly(Item& item, MemberArgs& a)
{
    // Exactly five arguments are needed, since none has a default; with any other count the item
    // stays where it is and the call succeeds.
    if (a.count() == 5)
        item.fly(intOf(a, 0), intOf(a, 1), intOf(a, 2), intOf(a, 3), intOf(a, 4));
    return Ret::ok();
}

Ret fly2(Item& item, MemberArgs& a)
{
    // The same rule as in fly, with seven arguments: the start position comes before the offsets.
    if (a.count() == 7)
        item.fly2(intOf(a, 0), intOf(a, 1), intOf(a, 2), intOf(a, 3), intOf(a, 4), intOf(a, 5), intOf(a, 6));
    return Ret::ok();
}

// flyto (delay, target x, target y, duration, alpha): the target becomes
// offsets from where the item stands.
Ret flyto(Item& item, MemberArgs& a)
{
    // An item at x 100 with target 250 gets the offset 150. The position is read at the time of
    // the call, not when the delay has passed, so a move in between is not allowed for.
    if (a.count() == 5)
        item.fly(intOf(a, 0), intOf(a, 1) - item.getX(), intOf(a, 2) - item.getY(), intOf(a, 3), intOf(a, 4));
    return Ret::ok();
}
} // namespace

std::vector<script::MemberEntry> itemTimerMemberRows()
{
    // The list is built anew for each caller. The set... names share the functions of their
    // shorter forms, so a change to timer or timer2 affects both spellings.
    return {
        M::method("timer", &timer)
            .doc("(interval, text, name, count) runs text on the item every interval ms, count times (0: "
                 "until killed); text with ; ( , or = is code, else a procedure name; a named timer replaces "
                 "the one of that name"),
        M::method("settimer", &timer).doc("(interval, text, name, count) as timer"),
        M::method("timer2", &timer2).doc("(name, interval, text) a named timer that runs once"),
        M::method("settimer2", &timer2).doc("(name, interval, text) as timer2"),
        M::method("killtimer", &killtimer).doc("(name) stops the timer of that name"),
        M::method("setParamTimer", &setParamTimer)
            .doc("(function, start values, end values, ms, delay, end procedure, name, repeat) calls the "
                 "function every frame with values moving in a straight line from the start values to the "
                 "end values over ms milliseconds, after delay ms; repeat runs (0: without end), then the "
                 "end procedure; values with a \".\" are reals"),
        M::method("setxtimer", &setxtimer)
            .doc("(interval, text, third, count) a numbered timer running text every interval ms, count "
                 "times (1 when left out); its number is not returned"),
        M::method("killxtimer", &killxtimer).doc("(number) stops the numbered timer"),
        M::method("fly", &fly)
            .doc("(delay, dx, dy, ms, alpha) after delay ms moves the item by dx, dy over ms milliseconds, "
                 "fading to alpha"),
        M::method("fly2", &fly2)
            .doc("(delay, x, y, dx, dy, ms, alpha) puts the item at x, y, then moves it by dx, dy over ms "
                 "milliseconds after delay ms, fading to alpha"),
        M::method("flyto", &flyto).doc("(delay, x, y, ms, alpha) as fly, to x, y in the parent"),
    };
}
