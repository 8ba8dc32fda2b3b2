#pragma once
// The timer controller LM2TimePrcCtr ("LM2TimePrcCtr"): an item that calls a
// script method of one of its siblings after a delay, once or several times,
// with a fixed argument list. Native code drives it through AddTimerEvent and
// KillTimerEvent; it offers scripts nothing of its own. Time is the item
// clock (currentTimeMillis) and timers fire in the per-frame update.
#include <cstdint>
#include <string>

#include "item.h"
#include "lumo2ex_api.h"
#include "timerctrl/timerctrl.h"

// What one timer calls: the method id on the child of item named name, with
// args. The timer owns args and frees them when it ends; copies of a RunEvent
// share one argument list.
class LUMO2EX_API RunEvent
{
public:
    RunEvent(Item* item, const char* name, uint32_t methodId, script::ARGS* args);
    RunEvent(const RunEvent& other);
    RunEvent& operator=(const RunEvent& other);
    ~RunEvent();

    script::VREFT<Item> m_item;
    // Kept empty; part of the record's shape.
    VREF m_second;
    std::string m_name;
    uint32_t m_methodId;
    script::ARGS* m_args;
};

class LUMO2EX_API LM2TimePrcCtr : public Item
{
    LUMO_SCRIPT_CLASS(LM2TimePrcCtr, "LM2TimePrcCtr", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(LM2TimePrcCtr, Item)

public:
    LM2TimePrcCtr();
    ~LM2TimePrcCtr() override;
    // Nothing in the system copies a controller; a copy would share or lose
    // the timers.
    LM2TimePrcCtr(const LM2TimePrcCtr&) = delete;
    LM2TimePrcCtr& operator=(const LM2TimePrcCtr&) = delete;

    // A timer calling methodId on the sibling named name count times,
    // interval milliseconds apart, the first interval from now. Id 0 asks for
    // a new id. The timer takes args (freed when it ends). Answers the id; 0
    // when no timer was made (count 0 or above 65535), args freed then.
    unsigned long AddTimerEvent(uint32_t id, uint32_t interval, uint32_t count, const char* name,
                                uint32_t methodId, script::ARGS* args);
    // The same with intervals[i] before the i-th firing.
    unsigned long AddTimerEvent(uint32_t id, const uint32_t* intervals, uint32_t count, const char* name,
                                uint32_t methodId, script::ARGS* args);
    // Ends every timer with the id.
    void KillTimerEvent(uint32_t id);
    // Accepted for its callers; timers run at the clock's speed.
    void SetTimerSpeed(unsigned long speed);

    // Item's update, then the timers due at the item clock.
    void update() override;

    const CTimerCtrl& timers() const { return *m_pTimer; }

private:
    static bool TimerEventCallback(uint32_t reason, int32_t id, void* user, CTimerCtrl::Record* record);
    unsigned long added(int32_t id, RunEvent* event);

    CTimerCtrl* m_pTimer;
};
