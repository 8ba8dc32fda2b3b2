#pragma once
// RoleCalls: what the script rules (the damage halves, the hit result and
// the role events) ask of one role, in the words of its plugs: "user" get,
// give and addambit, buffs, states, counters, and the role's own methods and
// procedures. Every call goes through the role's GamePlugSet, so a missing
// plug or method reads as 0 (no buff, a counter left alone).
//
// Argument lists keep the caller's types: texts become string values,
// whole numbers long values, reals double values, roles references.
#include <cmath>
#include <cstdint>
#include <limits>

#include "gameplugset.h"
#include "scrivomembers.h"

namespace roleplug
{
inline void addArg(script::ARGS& a, int v)
{
    a.add(long(v));
}
inline void addArg(script::ARGS& a, long v)
{
    a.add(v);
}
inline void addArg(script::ARGS& a, double v)
{
    a.add(v);
}
inline void addArg(script::ARGS& a, const char* v)
{
    a.add(v);
}
inline void addArg(script::ARGS& a, script::ScriptObject* v)
{
    a.add(v);
}
template <class... T> script::ARGS makeArgs(T... v)
{
    script::ARGS a;
    (addArg(a, v), ...);
    return a;
}

// A real truncated toward zero as a 32-bit whole number; values beyond the
// range stop at its ends and NaN gives 0 (a script's procedure may answer
// anything).
inline int32_t truncWhole(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

constexpr int kPlayer = 1;
// Role types 2 and 4 are monsters (4 a boss).
inline bool isMonster(int32_t roleType)
{
    return roleType == 2 || roleType == 4;
}
// The staff states of class 10, in which its hits and the hits it takes
// change.
constexpr const char* kStaveStates = "240;242;244;246;248;250;252;254";

// The method names the rules call, as interned ids.
namespace id
{
constexpr int get = script::idOf("get");
constexpr int give = script::idOf("give");
constexpr int addambit = script::idOf("addambit");
constexpr int getor = script::idOf("getor");
constexpr int bdel = script::idOf("bdel");
constexpr int clean = script::idOf("clean");
constexpr int clear = script::idOf("clear");
constexpr int addgend = script::idOf("addgend");
constexpr int addup = script::idOf("addup");
constexpr int IsStateOr = script::idOf("IsStateOr");
constexpr int ClearSet = script::idOf("ClearSet");
constexpr int GetCurStateId = script::idOf("GetCurStateId");
constexpr int GetRoleType = script::idOf("GetRoleType");
constexpr int RandMinMax = script::idOf("RandMinMax");
constexpr int SetFInfo_Skill = script::idOf("SetFInfo_Skill");
constexpr int SetFInfo_Dmg = script::idOf("SetFInfo_Dmg");
constexpr int GetBeHitParstDt = script::idOf("GetBeHitParstDt");
constexpr int GetAttDef = script::idOf("GetAttDef");
constexpr int GetAttPlus = script::idOf("GetAttPlus");
constexpr int SetSynMsg = script::idOf("SetSynMsg");
constexpr int SendMemPack = script::idOf("SendMemPack");
constexpr int GetSkillOriMaxLev = script::idOf("GetSkillOriMaxLev");
constexpr int GetType = script::idOf("GetType");
constexpr int GetHelpFlag = script::idOf("GetHelpFlag");
constexpr int TimeingPresent = script::idOf("TimeingPresent");
constexpr int UpdateInfo = script::idOf("UpdateInfo");
constexpr int GetRoleId = script::idOf("GetRoleId");
constexpr int ToTeach = script::idOf("ToTeach");
constexpr int ToVillage = script::idOf("ToVillage");
constexpr int OnChgMap = script::idOf("OnChgMap");
constexpr int IsFightMap = script::idOf("IsFightMap");
constexpr int GetTeamMid = script::idOf("GetTeamMid");
constexpr int GetDefID = script::idOf("GetDefID");
constexpr int GetTeamID = script::idOf("GetTeamID");
constexpr int CantClearTeam = script::idOf("CantClearTeam");
constexpr int GameSaveDt = script::idOf("GameSaveDt");
constexpr int DelMap = script::idOf("DelMap");
} // namespace id
} // namespace roleplug

class RoleCalls
{
public:
    explicit RoleCalls(script::ScrivoObject* role) : m_plugs(role) {}

    script::ScrivoObject* Role() const { return m_plugs.Role(); }
    GamePlugSet& Plugs() { return m_plugs; }

    template <class... T> int32_t Call(int slot, int methodId, T... v)
    {
        return m_plugs.CallById(slot, methodId, roleplug::makeArgs(v...));
    }
    // A procedure of the role (or of a plug) as a whole number, 0 without a
    // value; as a real only when it answers one.
    template <class... T> int32_t Proc(int slot, const char* name, T... v)
    {
        return m_plugs.RunProcArgs(name, roleplug::makeArgs(v...), slot);
    }
    template <class... T> bool ProcReal(const char* name, double& out, T... v)
    {
        return m_plugs.RunProcReal(name, roleplug::makeArgs(v...), GamePlugSet::kOwn, out);
    }

    // "user": a field's whole number, a new value, a change.
    int32_t Get(const char* field) { return Call(GamePlugSet::kUser, roleplug::id::get, field); }
    template <class V> void Give(const char* field, V value)
    {
        Call(GamePlugSet::kUser, roleplug::id::give, field, value);
    }
    template <class... V> void AddAmbit(const char* field, V... change)
    {
        Call(GamePlugSet::kUser, roleplug::id::addambit, field, change...);
    }
    // The role's class: its definition id's remainder by 50.
    int32_t Class() { return Get("rolescp.roledefid") % 50; }

    // "buff": one buff held, any of ";"-separated ids held, removals.
    bool HasBuff(int buffId) { return Call(GamePlugSet::kBuff, roleplug::id::get, buffId) != 0; }
    bool HasAnyBuff(const char* ids) { return Call(GamePlugSet::kBuff, roleplug::id::getor, ids) == 1; }
    void DelBuff(int buffId) { Call(GamePlugSet::kBuff, roleplug::id::bdel, buffId); }
    void CleanBuffs(const char* selector) { Call(GamePlugSet::kBuff, roleplug::id::clean, selector); }

    // "bodyfsm": whether the current state is one of the ";"-separated ids.
    bool IsStateOr(const char* states)
    {
        return Call(GamePlugSet::kBodyfsm, roleplug::id::IsStateOr, states) == 1;
    }
    void ClearSet(int state) { Call(GamePlugSet::kBodyfsm, roleplug::id::ClearSet, state); }
    // "GameDo" counters and "partsmgr" body-part counters.
    template <class V> void AddGend(const char* counter, V amount)
    {
        Call(GamePlugSet::kGameDo, roleplug::id::addgend, counter, amount);
    }
    template <class V> void AddUp(int part, int kind, V amount)
    {
        Call(GamePlugSet::kPartsmgr, roleplug::id::addup, part, kind, amount);
    }

    // The role's own methods.
    int32_t RoleType() { return Call(GamePlugSet::kOwn, roleplug::id::GetRoleType); }
    int32_t RandMinMax(int minimum, int maximum)
    {
        return Call(GamePlugSet::kOwn, roleplug::id::RandMinMax, minimum, maximum);
    }
    void SetFInfoSkill(int code) { Call(GamePlugSet::kOwn, roleplug::id::SetFInfo_Skill, code); }
    void SetFInfoDmg(double damage, int elementKind, double elementDamage)
    {
        Call(GamePlugSet::kOwn, roleplug::id::SetFInfo_Dmg, damage, elementKind, elementDamage);
    }

private:
    GamePlugSet m_plugs;
};
