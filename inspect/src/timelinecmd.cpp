// The timeline command (timelinecmd.h).
#include "timelinecmd.h"

#include <limits>

// Measures the time between updates and feeds it to m_TimeLine, which calls back on this item:
// OnTimeEvent runs a due text in the item's script context and OnTimeEnd calls the script's
// "OnEnd". The script fills the timeline with setcmd and rewinds it with restart.
void TimelineCmd::OnUpdate(unsigned long updateCount)
{
    Item::OnUpdate(updateCount);
    const int64_t now = currentTimeMillis();
    // Zero marks a timeline not yet updated. The first update thus gives dt 0, whatever the clock
    // reads; clock readings of 5000 and then 5016 give 0 and 16.
    if (m_nLastTick == 0)
        m_nLastTick = now;
    int64_t dt = now - m_nLastTick;
    m_nLastTick = now;
    // A clock that stood still for weeks still moves the timeline to its
    // end, never backwards.
    if (dt < 0)
        dt = 0;
    // The timeline is given a signed 32-bit count of milliseconds, about 24.8 days at most; a
    // longer gap is held at that limit so the cast below cannot turn it negative.
    if (dt > std::numeric_limits<int32_t>::max())
        dt = std::numeric_limits<int32_t>::max();
    // A command may delete the item; it lives to the end of the update.
    script::VREFT<TimelineCmd> hold(this);
    m_TimeLine.Update(static_cast<int32_t>(dt));
}

void TimelineCmd::OnTimeEvent(const std::string& command)
{
    lml(command.c_str(), nullptr, false);
}

void TimelineCmd::OnTimeEnd()
{
    scriptprc("OnEnd");
}

const script::MemberTable& TimelineCmd::scriptMemberTable()
{
    using M = script::Members<TimelineCmd>;
    static const script::MemberTable t = script::MemberTable::make<TimelineCmd, Item>({
        M::method("setcmd",
                  [](TimelineCmd& c, script::MemberArgs& a)
                  {
                      for (int i = 0; i + 1 < a.count(); i += 2)
                          c.get_TimeLine().Add(static_cast<int32_t>(a.toLong(i)), std::string(a.text(i + 1)));
                      return script::Ret::ok();
                  })
            .doc("(ms, text, ms, text, ...) each text runs in the item's context that many milliseconds "
                 "after the first update (the first as soon as its time is reached, the others once it has "
                 "passed); a time given again replaces its text; an unpaired last argument is ignored"),
        M::method("restart",
                  [](TimelineCmd& c, script::MemberArgs&)
                  {
                      c.get_TimeLine().Restart();
                      return script::Ret::ok();
                  })
            .doc("() runs every text again, times counted from now; \"OnEnd\" follows the last again"),
    });
    return t;
}
