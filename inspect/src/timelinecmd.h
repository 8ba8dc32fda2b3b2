#pragma once
// TimelineCmd ("TimeLine"): runs script or markup texts at set times after
// its first update. "setcmd" gives pairs of (milliseconds, text); each text
// runs in the item's own script context when its time has come, by the
// item's clock, and after the last one the item's script function "OnEnd"
// is called. "restart" runs the same texts again from time 0.
// Main thread only.
#include <cstdint>
#include <string>

#include "eventtimeline.h"
#include "item.h"

class TimelineCmd : public Item, public ITimeLineEventListener<std::string>
{
    LUMO_SCRIPT_CLASS(TimelineCmd, "TimelineCmd", Item, Item)
    SCRIVO_MEMBER_TABLE(TimelineCmd, Item)

public:
    TimelineCmd() { m_TimeLine.SetListener(this); }
    TimelineCmd(const TimelineCmd&) = delete;
    TimelineCmd& operator=(const TimelineCmd&) = delete;
    ~TimelineCmd() override = default;

    void OnCreated() override { Item::OnCreated(); }
    // Advances the timeline by the item's clock since the last update (0 at
    // the first).
    void OnUpdate(unsigned long updateCount) override;

    // ---- ITimeLineEventListener ----
    void OnTimeEvent(const std::string& command) override;
    void OnTimeEnd() override;

    EventTimeLine<std::string>& get_TimeLine() { return m_TimeLine; }

private:
    EventTimeLine<std::string> m_TimeLine;
    int64_t m_nLastTick = 0;
};
