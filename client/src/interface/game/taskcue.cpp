// CTaskCue: a step a second.
#include "taskcue.h"

#include "wintime.h"

// Sets the count without telling the parent: Begin(3) raises nothing at once, then 2, 1, 0, -1 at
// one-second steps. Called while running, it starts afresh from the new number.
void CTaskCue::Begin(int count)
{
    m_iRemaining = count;
    m_dwCounted = 0;
    m_dwStartTime = timeGetTime();
    m_bRunning = 1;
}

void CTaskCue::update()
{
    if (!m_bRunning)
        return;
    // Unsigned: the clock's wrap is harmless.
    const uint32_t elapsed = (timeGetTime() - m_dwStartTime) / 1000u;
    // m_dwCounted is the number of steps already taken. Comparing it with the whole seconds since
    // Begin, not since the last step, keeps late frames from adding up to a drift.
    if (elapsed <= m_dwCounted)
        return;
    // Both counters move before the parent's script runs, so a Stop or Begin it calls stands.
    --m_iRemaining;
    ++m_dwCounted;
    if (Item* parent = getParent())
        parent->scriptprc("countTime", script::ARGS(long(m_iRemaining)));
}

const script::MemberTable& CTaskCue::scriptMemberTable()
{
    using M = script::Members<CTaskCue>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<CTaskCue, Item>({
        M::event("countTime",
                 "(number) raised on the parent item each second: the count left (after 0 come -1, -2...)"),
        M::method("Begin",
                  [](CTaskCue& c, MemberArgs& a)
                  {
                      // Exactly one argument is required; a surplus one is an error too.
                      if (a.count() != 1)
                          return Ret::err();
                      c.Begin(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(number) counts down from the number by one a second, telling the parent (countTime)"),
        M::method("Stop",
                  [](CTaskCue& c, MemberArgs&)
                  {
                      c.Stop();
                      return Ret::ok();
                  })
            .doc("() stops the count-down"),
    });
    return t;
}
