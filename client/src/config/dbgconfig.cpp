// DbgConfig and the debug-switch record.
#include "dbgconfig.h"

namespace ksc
{
DebugSwitchRecord& DebugSwitches()
{
    // Made at the first call and shared by all callers, so code that runs during start-up can use
    // it whatever the order of initialisation between source files.
    static DebugSwitchRecord record;
    return record;
}
} // namespace ksc

void DbgConfig::update()
{
    Item::update();
    ksc::DebugSwitchRecord& record = ksc::DebugSwitches();
    // The copy must come before the counters are cleared, or scripts would read zeros. After 5
    // judged hits the snapshot says 5 and the record starts again from 0. The record is shared, so
    // this restarts the counting for every DbgConfig; the switches are left as they are.
    m_snapshot = record;
    record.CallHitRuleNum = 0;
    record.CreateEffNum = 0;
    record.SoundNum = 0;
}

namespace
{
using M = script::Members<DbgConfig>;

// A switch reads 0 or 1 from the record; a write of more than 0 sets it.
template <bool ksc::DebugSwitchRecord::*Field> script::MemberEntry switchGetter(const char* name)
{
    // The field is a template argument, so the lambda captures nothing and one function serves all
    // switches. It reads the live record, so a write shows at once, without waiting for update.
    return M::getter(name,
                     [](DbgConfig&) { return script::Ret::integer(ksc::DebugSwitches().*Field ? 1 : 0); });
}
template <bool ksc::DebugSwitchRecord::*Field> script::MemberEntry switchSetter(const char* name)
{
    return M::setter(name,
                     [](DbgConfig&, script::MemberArgs& a)
                     {
                         // 0 and negative numbers switch off; 2 switches on and reads back as 1.
                         ksc::DebugSwitches().*Field = a.toLong(0) > 0;
                         return true;
                     });
}
template <int32_t ksc::DebugSwitchRecord::*Field> script::MemberEntry counterGetter(const char* name)
{
    // Reads the snapshot, not the live record, whose counters are still growing: the value stays
    // the same from one update to the next.
    return M::getter(name, [](DbgConfig& c) { return script::Ret::integer(c.snapshot().*Field); });
}
} // namespace

const script::MemberTable& DbgConfig::scriptMemberTable()
{
    using R = ksc::DebugSwitchRecord;
    static const script::MemberTable t = script::MemberTable::make<DbgConfig, Item>({
        switchGetter<&R::DisableHitRule>("DisableHitRule").doc("1 while the hit rule judges no hits"),
        switchSetter<&R::DisableHitRule>("DisableHitRule").doc("(on) 1: the hit rule judges no hits"),
        switchGetter<&R::DisableHitEffect>("DisableHitEffect").doc("1 while no hit effects are made"),
        switchSetter<&R::DisableHitEffect>("DisableHitEffect").doc("(on) 1: no hit effects are made"),
        switchGetter<&R::DiableSound>("DiableSound")
            .doc("the sound switch (kept for scripts; nothing reads it)"),
        switchSetter<&R::DiableSound>("DiableSound")
            .doc("(on) the sound switch (kept for scripts; nothing reads it)"),
        switchGetter<&R::MsgBoxSelfPos>("MsgBoxSelfPos")
            .doc("1 while the player shows its position as P is held"),
        switchSetter<&R::MsgBoxSelfPos>("MsgBoxSelfPos")
            .doc("(on) 1: the player shows its position while P is held"),
        // The counters are read only: a write is the item's (a variable).
        counterGetter<&R::CallHitRuleNum>("CallHitRuleNum")
            .doc("how many hits were judged in the last frame"),
        counterGetter<&R::CreateEffNum>("CreateEffNum").doc("how many effects were made in the last frame"),
        counterGetter<&R::SoundNum>("SoundNum").doc("a sound count kept for scripts (always 0)"),
    });
    return t;
}
