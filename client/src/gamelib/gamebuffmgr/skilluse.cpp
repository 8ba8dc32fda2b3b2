// CSkillBuffMgr: using a skill and its cooldown. The use check refuses
// silently towards the server and shows the player a tip; an accepted skill
// goes to the own body's state machine, and the server hears of it at once
// (use kind 1) or when the state machine starts it (ExecSkill).
//
// Times are the own body's clock in milliseconds, 64-bit throughout: a
// cooldown in seconds from the table times 1000 never wraps.
#include <cstdlib>
#include <cstring>

#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "sharedt.h"
#include "skillbuffmgr.h"
#include "toolset.h"

namespace
{
// A packed code that does not fit a script integer of 32 bits names no row.
bool fits(int64_t code)
{
    return code >= INT32_MIN && code <= INT32_MAX;
}

// The limit itself counts as over: for 3 seconds, 2999 ms is still cooling and 3000 ms is not.
bool over(int64_t now, int64_t lastUse, int64_t seconds)
{
    return now - lastUse >= seconds * 1000;
}

constexpr int kTipNoSkillMap = -30021;
constexpr int kTipOtherClass = -30019;
constexpr int kTipNotLearned = -30020;
constexpr int kTipCoolingDown = -30013;
constexpr int kTipRefused = -30028;
} // namespace

int64_t CSkillBuffMgr::Now()
{
    return ownbody::CurrentTimeMillis();
}

void CSkillBuffMgr::tip(Item* tips, int id)
{
    ixprobe::getInstance()->traceLevel(361, "CSkillBuffMgr::UseSkill tip [%d]\n", id);
    if (tips)
        tips->fun("ShowTipFromId", script::ARGS(long(id)));
}

// A pure lookup that adds no entry, unlike the [] in UseSkill; null means no entry exists for that
// skill. base must be the code packed with level 0.
const CSkillBuffMgr::SkillCdEntry* CSkillBuffMgr::Cooldown(int32_t base) const
{
    auto it = m_cooldowns.find(base);
    return it == m_cooldowns.end() ? nullptr : &it->second;
}

// Runs the checks in a fixed order: map, class, learned level, the level's own script, cooldown,
// then the state machine. Only an accepted skill of kind 1 is reported from here; for other kinds
// the code stays in m_pendingSkill until ExecSkill confirms it. A missing map or table row ends
// the call without a tip.
void CSkillBuffMgr::UseSkill(int32_t s, const std::string& state)
{
    if (!m_rows)
        return;
    script::VREFT<CSkillBuffMgr> hold(this);
    script::VREFT<Item> tips(uiItem("UITipManager", 10));
    int type = 0;
    if (!MapTypeOf(getOwner(), type))
        return;
    if (type == 2 || type == 4 || type == 6 || type == 7)
        return tip(tips.get(), kTipNoSkillMap);
    const skillbinary::SkillParts c = skillbinary::Split(s);
    if (c.cls != m_class)
        return tip(tips.get(), kTipOtherClass);
    // The level in s is replaced by the total level, so the SkillLev row and its check script
    // belong to the level the player really has, even if the caller passed another one.
    const int total = GetTotalLev(s);
    const int64_t totalCode = skillbinary::Pack(c.cls, c.index, total);
    if (total <= 0 || !fits(totalCode) || !GetSkill(int32_t(totalCode)))
        return tip(tips.get(), kTipNotLearned);

    const std::string db =
        m_rows->rolescp.GetString(kClassDbColumn) ? m_rows->rolescp.GetString(kClassDbColumn) : "";
    const int32_t levelKey = int32_t(totalCode);
    TBDATA::CDBRow level(db.c_str(), "SkillLev", 0, &levelKey, 0);
    if (!level.IsValid())
        return;
    // A check script of more than three characters runs on the body, and a result of 0 stops the
    // use without a tip. Without a body the check is skipped here.
    Item* body = ownbody::Body();
    const char* check = level.GetString(11);
    if (body && check && std::strlen(check) > 3)
    {
        script::VREFT<Item> holdBody(body);
        if (Toolset::RunGameScriptFun(body, std::string(check).c_str()) == 0)
            return;
    }
    const int32_t base = int32_t(skillbinary::Pack(c.cls, c.index, 0));
    // This [] creates the entry on first use. StartCooldown only updates entries that exist, so
    // without this line a first use would not start a cooldown. All levels of a skill share the
    // entry because the key is packed with level 0.
    SkillCdEntry& entry = m_cooldowns[base];
    const int32_t indexKey = c.index;
    TBDATA::CDBRow def(db.c_str(), "SkillDef", 0, &indexKey, 0);
    if (!def.IsValid())
        return;
    // The table's seconds minus the server's cut: 10 in column 9 with a cut of 3 means 7000 ms
    // since the last use.
    if (!over(Now(), entry.lastUse, int64_t(def.GetInt(9)) - entry.cut))
        return tip(tips.get(), kTipCoolingDown);
    const char* kindText = def.GetString(13);
    const long kind = kindText ? std::atol(kindText) : 0;
    // Set before the state machine is called, because that call may already lead to ExecSkill,
    // which accepts only the pending code.
    m_pendingSkill = s;
    // Fetched again, since the check script above may have changed or removed the body.
    body = ownbody::Body();
    if (!body)
        return;
    script::VREFT<Item> fsm(body->find("FSM", 5));
    if (!fsm)
    {
        // Nothing will start the skill: it is no longer pending.
        m_pendingSkill = -1;
        return tip(tips.get(), kTipRefused);
    }
    script::ARGS args{long(s)};
    args.add(state.c_str());
    args.add(kind);
    static const int kClearSetGroup = script::ScrivoObject::hascord("ClearSetGroup", -1);
    script::CFUNRESULT r = fsm->script_callfunc(kClearSetGroup, args, nullptr);
    // A failed call or one without a value counts as a refusal, like any answer other than 1.
    script::ScriptObject* answer = r.IsCall() && !r.isError() ? r.to_scriptobject() : nullptr;
    if (answer && answer->to_long() == 1)
    {
        if (kind == 1)
        {
            StartCooldown(s);
            std::string payload(4, '\0');
            for (int i = 0; i < 4; ++i)
                payload[size_t(i)] = char(uint32_t(s) >> (8 * i));
            send("TosUseSkill", payload);
        }
        return;
    }
    tip(tips.get(), kTipRefused);
}

// The code must equal the pending one exactly, level included. Clearing it before sending makes a
// second call with the same code return false, so one use is not reported twice.
bool CSkillBuffMgr::ExecSkill(int32_t code)
{
    if (code != m_pendingSkill)
        return false;
    StartCooldown(code);
    std::string payload(4, '\0');
    for (int i = 0; i < 4; ++i)
        payload[size_t(i)] = char(uint32_t(code) >> (8 * i));
    m_pendingSkill = -1;
    send("TosUseSkill", payload);
    return true;
}

void CSkillBuffMgr::StartCooldown(int32_t code)
{
    const skillbinary::SkillParts c = skillbinary::Split(code);
    auto it = m_cooldowns.find(int32_t(skillbinary::Pack(c.cls, c.index, 0)));
    if (it != m_cooldowns.end())
        it->second.lastUse = Now();
}

// Seconds after the cut, from the database of the code's own class. A cut longer than the table's
// time gives a negative number, which over() treats as already elapsed.
int CSkillBuffMgr::GetCDTm(int32_t code) const
{
    if (!m_rows)
        return 0;
    const skillbinary::SkillParts c = skillbinary::Split(code);
    const std::string db = classDb(c.cls);
    const int32_t key = c.index;
    TBDATA::CDBRow def(db.c_str(), "SkillDef", 0, &key, 0);
    if (!def.IsValid())
        return 0;
    const SkillCdEntry* entry = Cooldown(int32_t(skillbinary::Pack(c.cls, c.index, 0)));
    return int(int64_t(def.GetInt(9)) - (entry ? entry->cut : 0));
}

// Returns the milliseconds since the last use while cooling, not the time left: a 10 second skill
// used 4 seconds ago gives 4000, and 0 once the time is up.
int64_t CSkillBuffMgr::IsCDing(int32_t code) const
{
    const int64_t seconds = GetCDTm(code);
    const skillbinary::SkillParts c = skillbinary::Split(code);
    const SkillCdEntry* entry = Cooldown(int32_t(skillbinary::Pack(c.cls, c.index, 0)));
    const int64_t last = entry ? entry->lastUse : 0;
    const int64_t elapsed = Now() - last;
    return over(Now(), last, seconds) ? 0 : elapsed;
}
