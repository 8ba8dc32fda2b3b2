// TimeCheck: the coarse and the notice phase.
#include "timecheck.h"

#include "wintime.h"

// Counts a time down in OnUpdate, in two phases. While more than m_iStartNoticeTime is left, the
// clock is read only on every m_iCircleNum-th update; after that it is read on each update and
// Shinning runs at intervals. StartCheck sets the time left, the reference tick and the blink
// remainder together, so a restart inherits nothing from the previous countdown.
void TimeCheck::StartCheck(int ms)
{
    m_iLeftTime = ms;
    m_dwLastTick = timeGetTime();
    m_iShinningElapsed = 0;
}

bool TimeCheck::SetCircleNum(int n)
{
    // The count is the divisor of a remainder in OnUpdate, so zero must never get in; 1 makes the
    // coarse phase step on every update.
    if (n < 1)
        return false;
    m_iCircleNum = n;
    return true;
}

bool TimeCheck::SetShinningInterval(int ms)
{
    // Refused for the same reason: the elapsed blink time is reduced modulo this interval. The
    // previous interval stays in force.
    if (ms < 1)
        return false;
    m_iShinningInterval = ms;
    return true;
}

void TimeCheck::OnUpdate(unsigned long updateCount)
{
    // Once the time left reaches zero or falls below it, the countdown rests until StartCheck sets
    // it again.
    if (m_iLeftTime > 0)
    {
        // The phase is chosen before the step: the step that crosses the
        // notice time is still coarse.
        const bool notice = m_iLeftTime <= m_iStartNoticeTime;
        if (notice || uint32_t(updateCount) % uint32_t(m_iCircleNum) == 0)
        {
            const uint32_t now = timeGetTime();
            // An unsigned difference survives the counter's wrap.
            const int dt = int(now - m_dwLastTick);
            // The difference runs from the last step, not the last update, so the updates skipped
            // in the coarse phase lose no time. With a circle of 10 and 16 ms per update, one step
            // takes off about 160.
            m_iLeftTime -= dt;
            m_dwLastTick = now;
            if (notice)
            {
                m_iShinningElapsed += dt;
                // At most one blink per update, however long it took.
                if (m_iShinningElapsed >= m_iShinningInterval)
                    scriptprc("Shinning");
                // Keeps the remainder so that the rhythm does not drift: with an interval of 500,
                // 450 elapsed and a step of 100, Shinning runs and 50 is carried over. After a
                // step of 1200 the sum 1650 leaves 150.
                m_iShinningElapsed %= m_iShinningInterval;
            }
        }
    }
    Item::OnUpdate(updateCount);
}

const script::MemberTable& TimeCheck::scriptMemberTable()
{
    using M = script::Members<TimeCheck>;
    using script::MemberArgs;
    using script::Ret;
    // Both setters below turn a refused value into a script error, so the page can tell that its
    // setting was not taken.
    static const script::MemberTable t = script::MemberTable::make<TimeCheck, Item>({
        M::event("Shinning", "() in the last stretch, every SetShinningInterval: the page blinks the timer"),
        M::method("StartCheck",
                  [](TimeCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.StartCheck(int(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(seconds) starts the countdown from that many seconds"),
        M::method("EndCheck",
                  [](TimeCheck& c, MemberArgs&)
                  {
                      c.EndCheck();
                      return Ret::ok();
                  }).doc("() stops the countdown"),
        M::method("GetTime", [](TimeCheck& c, MemberArgs&) { return Ret::integer(c.GetTime()); }).doc("() the whole seconds left"),
        M::method("SetCircleNum", [](TimeCheck& c, MemberArgs& a)
                  { return a.count() >= 1 && c.SetCircleNum(int(a.toLong(0))) ? Ret::ok() : Ret::err(); }).doc("(n) far from the end the countdown steps only on every n-th update"),
        M::method("SetStartNoticeTime",
                  [](TimeCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      c.SetStartNoticeTime(int(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(seconds) the last stretch, in which the countdown steps every update and blinks (Shinning)"),
        M::method(
            "SetShinningInterval", [](TimeCheck& c, MemberArgs& a)
            { return a.count() >= 1 && c.SetShinningInterval(int(a.toLong(0))) ? Ret::ok() : Ret::err(); }).doc("(n) how often Shinning runs in the last stretch"),
    });
    return t;
}
