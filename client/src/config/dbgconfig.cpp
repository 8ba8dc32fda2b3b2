// DbgConfig and the debug-switch record.
#include "dbgconfig.h"

namespace ksc
{
DebugSwitchRecord& DebugSwitches()
{
    static DebugSwitchRecord record;
    return record;
}
} // namespace ksc

void DbgConfig::update()
{
    Item::update();
    ksc::DebugSwitchRecord& record = ksc::DebugSwitches();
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
    return M::getter(name,
                     [](DbgConfig&) { return script::Ret::integer(ksc::DebugSwitches().*Field ? 1 : 0); });
}
template <bool ksc::DebugSwitchRecord::*Field> script::MemberEntry switchSetter(const char* name)
{
    return M::setter(name,
                     [](DbgConfig&, script::MemberArgs& a)
                     {
                         ksc::DebugSwitches().*Field = a.toLong(0) > 0;
                         return true;
                     });
}
template <int32_t ksc::DebugSwitchRecord::*Field> script::MemberEntry counterGetter(const char* name)
{
    return M::getter(name, [](DbgConfig& c) { return script::Ret::integer(c.snapshot().*Field); });
}
} // namespace

const script::MemberTable& DbgConfig::scriptMemberTable()
{
    using R = ksc::DebugSwitchRecord;
    static const script::MemberTable t = script::MemberTable::make<DbgConfig, Item>({
        switchGetter<&R::DisableHitRule>("DisableHitRule"),
        switchSetter<&R::DisableHitRule>("DisableHitRule"),
        switchGetter<&R::DisableHitEffect>("DisableHitEffect"),
        switchSetter<&R::DisableHitEffect>("DisableHitEffect"),
        switchGetter<&R::DiableSound>("DiableSound"),
        switchSetter<&R::DiableSound>("DiableSound"),
        switchGetter<&R::MsgBoxSelfPos>("MsgBoxSelfPos"),
        switchSetter<&R::MsgBoxSelfPos>("MsgBoxSelfPos"),
        // The counters are read only: a write is the item's (a variable).
        counterGetter<&R::CallHitRuleNum>("CallHitRuleNum"),
        counterGetter<&R::CreateEffNum>("CreateEffNum"),
        counterGetter<&R::SoundNum>("SoundNum"),
    });
    return t;
}
