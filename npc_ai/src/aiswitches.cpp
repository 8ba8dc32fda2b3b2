/*
 * Holds the process-wide switch record and the script methods that write to it. A script call goes
 * through the member table to a setter made for one field, which checks the argument count and
 * then writes straight into the shared record, so a change made through one object is seen by
 * every reader at once. Only the log file belongs to the single object.
 */
#include "aiswitches.h"

#include <type_traits>

#include "kitlog.h"

// constinit makes the build fail if a default ever needs code at start-up, which would open a
// window where other static objects read unset switches.
constinit AIGlobalSwitches g_aiSwitches;
static_assert(std::is_trivially_destructible_v<AIGlobalSwitches>, "no brain torn down late may find it gone");

AIConfigGml::~AIConfigGml() = default;

bool AIConfigGml::OnDelete()
{
    // From here on HeldLog answers null, even if something still holds the object.
    m_log.reset();
    return Item::OnDelete();
}

void AIConfigGml::OpenLog(const char* path, int level)
{
    // Without this reset, make_unique would construct the new log while the old one still existed,
    // and both may name the same path.
    m_log.reset();
    m_log = std::make_unique<FileLog>(path, level);
}

namespace
{
using M = script::Members<AIConfigGml>;
using A = script::MemberArgs;

// The field is a template argument, so every flag gets a plain function of its own to put in the
// table.
template <bool AIGlobalSwitches::*Field> script::Ret SetFlag(AIConfigGml&, A& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    // 5 sets the flag; 0 and -1 clear it.
    AISwitches().*Field = a.toLong(0) > 0;
    return script::Ret::ok();
}

template <int32_t AIGlobalSwitches::*Field> script::Ret SetNumber(AIConfigGml&, A& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    // No range check: the value is only narrowed to 32 bits.
    AISwitches().*Field = static_cast<int32_t>(a.toLong(0));
    return script::Ret::ok();
}
} // namespace

const script::MemberTable& AIConfigGml::scriptMemberTable()
{
    // Built on the first call and shared by all later ones.
    static const script::MemberTable t = script::MemberTable::make<AIConfigGml, Item>({
        M::method("HasNet", &SetFlag<&AIGlobalSwitches::HasNet>)
            .doc("(n) the AI runs against a game server while n > 0"),
        M::method("TargetSameArea", &SetFlag<&AIGlobalSwitches::TargetSameArea>)
            .doc("(n) targets only in the NPC's own area while n > 0"),
        M::method("RgnOffFromDB", &SetFlag<&AIGlobalSwitches::RgnOffFromDB>)
            .doc("(n) area offsets come from the database while n > 0"),
        M::method("IdleSeqBase", &SetNumber<&AIGlobalSwitches::IdleSeqBase>)
            .doc("(n) first plan number of the idle sequences (5000)"),
        M::method("IdleSeqEnd", &SetNumber<&AIGlobalSwitches::IdleSeqEnd>)
            .doc("(n) last plan number of the idle sequences (5999; kept only)"),
        M::method("ChgAreaSeq", &SetNumber<&AIGlobalSwitches::ChgAreaSeq>)
            .doc("(n) the plan number of an area change (6000)"),
        M::method("DebugChgArea", &SetFlag<&AIGlobalSwitches::DebugChgArea>)
            .doc("(n) notes about loading the map AI file while n > 0"),
        M::method("DebugPlan", &SetFlag<&AIGlobalSwitches::DebugPlan>)
            .doc("(n) plan traces, alerts and the F8 variable dump while n > 0"),
        M::method("LoadAIDirect", &SetFlag<&AIGlobalSwitches::LoadAIDirect>)
            .doc("(n) AI scripts read straight from disk while n > 0"),
        M::method("LogFile",
                  [](AIConfigGml& s, A& a) -> script::Ret
                  {
                      // The path must be there before it is read as text; a missing level counts
                      // as 0.
                      if (a.count() < 1 || !a.has(0))
                          return script::Ret::err();
                      s.OpenLog(a.cstr(0), a.count() > 1 ? int(a.toLong(1)) : 0);
                      return script::Ret::ok();
                  })
            .doc("(path[, level]) replaces the AI log file this object holds"),
        M::method("CheckDoAct", &SetFlag<&AIGlobalSwitches::CheckDoAct>)
            .doc("(n) a note box when an action cannot be started while n > 0"),
        M::method("FacePosCheckDynaTarget", &SetFlag<&AIGlobalSwitches::FacePosCheckDynaTarget>)
            .doc("(n) kept only"),
        M::method("FacePosStopCurActIfComp", &SetFlag<&AIGlobalSwitches::FacePosStopCurActIfComp>)
            .doc("(n) kept only"),
    });
    return t;
}
