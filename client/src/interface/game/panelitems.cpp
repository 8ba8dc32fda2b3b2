// UserPos and SpecialEdit.
#include "panelitems.h"

#include <cstdint>
#include <string>

#include "ixprobe.h"

#include "wintime.h"

// Starts the count-down or refuses it whole. The range test comes before the old timer is ended,
// so a refused call leaves a count-down already running as it was.
bool UserPos::StartShowTime(int seconds)
{
    // Widened to 64 bits before multiplying, as the product may pass 32 bits: 2147483 seconds give
    // 2147483000 and fit, while 2147484 give 2147484000, above INT32_MAX (2147483647), and are
    // refused.
    const int64_t wide = int64_t(seconds) * 1000;
    if (wide > INT32_MAX || wide < INT32_MIN)
    {
        ixprobe::getInstance()->trace("UserPos::StartShowTime %d seconds refused\n", seconds);
        return false;
    }
    const int ms = int(wide);
    killtimer("CalculateTime");
    setParamTimer("Calculate", std::to_string(ms).c_str(), "0", ms, 0, "", "CalculateTime", 1);
    return true;
}

void UserPos::Calculate(int ms)
{
    const uint32_t now = timeGetTime();
    // The unsigned difference stays right when the clock wraps. An early return leaves the stamp
    // alone, so the 100 ms run from the last call that got through, not from the last one made.
    if (now - m_dwLastTime <= 100)
        return;
    const int s = ms / 1000;
    // The seconds compared are those of the system clock, not of the time left: stamps 1950 and
    // 2060 lie in seconds 1 and 2 and raise SetTime, 2060 and 2180 do not. With 125000 ms left the
    // page gets (2, 5).
    if (now / 1000 != m_dwLastTime / 1000)
        scriptprc("SetTime", script::ARGS(long(s / 60), long(s % 60)));
    // Moved even when no SetTime was raised, since both tests above measure from it.
    m_dwLastTime = now;
}

const script::MemberTable& UserPos::scriptMemberTable()
{
    using M = script::Members<UserPos>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<UserPos, Item>({
        M::event("SetTime", "(minutes, seconds) the time left, when a new second began"),
        M::method("StartShowTime", [](UserPos& u, MemberArgs& a)
                  { return a.count() >= 1 && u.StartShowTime(int(a.toLong(0))) ? Ret::ok() : Ret::err(); })
            .doc("(seconds) counts down from that many seconds, showing minutes and seconds through SetTime"),
        M::method("Calculate",
                  [](UserPos& u, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      u.Calculate(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(ms) shows the time left (its count-down timer calls it)"),
        M::method("Stop",
                  [](UserPos& u, MemberArgs&)
                  {
                      u.Stop();
                      return Ret::ok();
                  })
            .doc("() stops the count-down"),
    });
    return t;
}

void SpecialEdit::RemoveWord(long position)
{
    const char* src = getSrc();
    std::string text = src ? src : "";
    // Position 0 must be turned away here: 0 - 1 in size_t wraps to the largest value, and erase
    // would throw. A position equal to the size is valid and removes the last byte.
    if (text.empty() || position <= 0 || size_t(position) > text.size())
        return;
    // Positions count from 1 and the string from 0: position 2 of "abcd" leaves "acd".
    text.erase(size_t(position) - 1, 1);
    setSrc(text.c_str());
}

const script::MemberTable& SpecialEdit::scriptMemberTable()
{
    using M = script::Members<SpecialEdit>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<SpecialEdit, Edit>({
        M::method("RemoveWord",
                  [](SpecialEdit& e, MemberArgs& a)
                  {
                      // A call without a position is accepted and changes nothing, rather than
                      // being reported as an error.
                      if (a.count() >= 1)
                          e.RemoveWord(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(position) removes the byte at that position of the text (from 1)"),
    });
    return t;
}
