#pragma once
// TimeCheck ("TimeCheck"): a HUD countdown. Far from the end it steps only
// on every n-th update; in the last stretch (the notice time) it steps every
// update and runs the page's "Shinning" at a fixed interval so the timer can
// blink. The page reads the whole seconds left with GetTime.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class TimeCheck : public Item
{
    LUMO_SCRIPT_CLASS(TimeCheck, "TimeCheck", Item, Item)
    SCRIVO_MEMBER_TABLE(TimeCheck, Item)

public:
    TimeCheck() = default;
    ~TimeCheck() override = default;

    void StartCheck(int ms);
    void EndCheck() { m_iLeftTime = 0; }
    int GetTime() const { return m_iLeftTime / 1000; }
    // Both are divisors of the update rule: a value below 1 is refused
    // (false) and the old one kept.
    bool SetCircleNum(int n);
    bool SetShinningInterval(int ms);
    void SetStartNoticeTime(int ms) { m_iStartNoticeTime = ms; }
    void OnUpdate(unsigned long updateCount) override;

    int m_iCircleNum = 5;
    int m_iStartNoticeTime = 10000;
    int m_iShinningInterval = 500;
    int m_iLeftTime = 0;
    uint32_t m_dwLastTick = 0;
    int m_iShinningElapsed = 0;
};
