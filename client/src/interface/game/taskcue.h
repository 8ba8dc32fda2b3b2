#pragma once
// CTaskCue ("CTaskCue"): an invisible countdown for the task cue display.
// Started with a number, it counts down by one a second and tells its parent
// each new value through the parent's "countTime"; the parent decides when
// to stop it (after 0 come -1, -2, ...).
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class CTaskCue : public Item
{
    LUMO_SCRIPT_CLASS(CTaskCue, "CTaskCue", Item, Item)
    SCRIVO_MEMBER_TABLE(CTaskCue, Item)

public:
    CTaskCue() = default;
    ~CTaskCue() override = default;

    void Begin(int count);
    void Stop() { m_bRunning = 0; }
    // Replaces the item's frame entirely: no children, no OnUpdate. At most
    // one step a frame, so after a long frame the missing steps follow one
    // per frame.
    void update() override;

    uint32_t m_dwStartTime = 0;
    uint8_t m_bRunning = 0;
    int m_iRemaining = 0;
    uint32_t m_dwCounted = 0;
};
