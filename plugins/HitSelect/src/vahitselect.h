#pragma once
// CVaHitSelect ("HitSelect"): the picking manager scripts create once (the
// game finds it as "MgrPicking"). It queues the pick requests of its
// scripts and runs them in its next frame through its picker, which tells
// the registered 3D objects of enter, leave, move, click and unclick.
// Main thread only.
#include <memory>
#include <vector>

#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"
#include "vapicker.h"

#include "webpage.h"

namespace VPicking
{
struct PickRequest
{
    int32_t kind;  // 0 click, 1 move (hover), 2 unclick, 3 test only
    int32_t param; // handed to every notification the request causes
    int32_t x;     // physical pixels of the window
    int32_t y;
};

class CVaHitSelect : public Item
{
    LUMO_SCRIPT_CLASS(CVaHitSelect, "CVaHitSelect", Item, Item)
    SCRIVO_MEMBER_TABLE(CVaHitSelect, Item)

public:
    CVaHitSelect() = default;
    ~CVaHitSelect() override;

    // The base frame between the trace service's marks.
    void update() override;
    void OnCreat() override;
    bool OnDelete() override;
    // Runs the pending requests.
    void OnUpdate(unsigned long updateCount) override;

    // Refused silently while off or without a window. Without a position
    // the window's mouse is taken; a stereo side-by-side window doubles x;
    // then the window's scale. A request equal to a pending one is not
    // queued twice.
    void QueueRequest(int kind, int param, const int* x, const int* y);
    void SwitchState(bool on);

    CVaPicker* Picker() const { return m_pPicker.get(); }
    bool IsOn() const { return m_bSwitchedOn; }
    const std::vector<PickRequest>& Pending() const { return m_Pending; }

private:
    void RunPending();

    // Shared so that a listener deleting the manager while it picks does
    // not pull the picker from under the pick.
    std::shared_ptr<CVaPicker> m_pPicker;
    bool m_bSwitchedOn = false;
    std::vector<PickRequest> m_Pending;
    script::VREFT<SurroundConfig> m_pSurroundConfig;
};
} // namespace VPicking
