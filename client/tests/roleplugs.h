#pragma once
// The fixture of the role rule tests: roles and their eleven game plugs as
// gml items of one recording class. Every method or procedure called on a
// role or a plug appends "tag.method(arguments)" to the window's `log`
// (roles are tagged "att" and "def", plugs "att.user", "def.buff" ...) and
// answers what the test set for it with answer(): the value stored under
// the method's name and its first argument ("get rolescp.CuLife"), or under
// the name alone for a call without arguments. A call without an answer
// returns no value, as a plug method the scripts lack would read.
#include <string>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "gamestatic/gameplugset.h"
#include "scripttree.h"

namespace roletest
{
// The recording class: the methods and procedures the role rules call.
inline const char* const kRecorder = R"gml(
var log = "";
void rec(s) { log = log + s + "\n"; }
void ans(o, k, v) { o["=" + k] = v; }
class Rec Item {
    var tag = "?";
    void say(m, a, b, c) {
        var s = "";
        var parts = [a, b, c];
        for (var i = 0; i < 3; i++) {
            var p = parts[i];
            if (p == null) break;
            if (typeof(p) == "object") p = p.tag;
            s = s + (i > 0 ? "," : "") + p;
        }
        rec(tag + "." + m + "(" + s + ")");
        if (a == null) return this["=" + m];
        return this["=" + m + " " + a];
    }
    void get(a) { return say("get", a); }
    void give(a, b) { return say("give", a, b); }
    void addambit(a, b, c) { return say("addambit", a, b, c); }
    void getor(a) { return say("getor", a); }
    void bdel(a) { return say("bdel", a); }
    void clean(a) { return say("clean", a); }
    void clear() { return say("clear"); }
    void addgend(a, b) { return say("addgend", a, b); }
    void addup(a, b, c) { return say("addup", a, b, c); }
    void IsStateOr(a) { return say("IsStateOr", a); }
    void ClearSet(a) { return say("ClearSet", a); }
    void GetCurStateId() { return say("GetCurStateId"); }
    void SetSynMsg() { return say("SetSynMsg"); }
    void SendMemPack() { return say("SendMemPack"); }
    void GetHelpFlag(a) { return say("GetHelpFlag", a); }
    void TimeingPresent(a) { return say("TimeingPresent", a); }
    void IsFightMap() { return say("IsFightMap"); }
    void GetType() { return say("GetType"); }
    void GetTeamID(a) { return say("GetTeamID", a); }
    void DelMap() { return say("DelMap"); }
    void UpdateInfo(a, b) { return say("UpdateInfo", a, b); }
    void GameSaveDt() { return say("GameSaveDt"); }
    void GetSkillOriMaxLev(a) { return say("GetSkillOriMaxLev", a); }
    void GetTeamMid() { return say("GetTeamMid"); }
    void CantClearTeam() { return say("CantClearTeam"); }
    void CreatedNpc(a) { return say("CreatedNpc", a); }
    void GetRoleType() { return say("GetRoleType"); }
    void RandMinMax(a, b) { return say("RandMinMax", a, b); }
    void SetFInfo_Skill(a) { return say("SetFInfo_Skill", a); }
    void SetFInfo_Dmg(a, b, c) { return say("SetFInfo_Dmg", a, b, c); }
    void GetBeHitParstDt(a) { return say("GetBeHitParstDt", a); }
    void GetAttDef(a) { return say("GetAttDef", a); }
    void GetAttPlus() { return say("GetAttPlus"); }
    void GetRoleId() { return say("GetRoleId"); }
    void ToTeach() { return say("ToTeach"); }
    void ToVillage() { return say("ToVillage"); }
    void OnChgMap() { return say("OnChgMap"); }
    void GetDefID() { return say("GetDefID"); }
    void DSB_ReturnMul(a) { return say("DSB_ReturnMul", a); }
    void dm_item_attack() { return say("dm_item_attack"); }
    void DefDmg_battleprops() { return say("DefDmg_battleprops"); }
    void dm_act_tartmod(a) { return say("dm_act_tartmod", a); }
    void dm_att_tartmod(a) { return say("dm_att_tartmod", a); }
    void dbfun_MaxSkill_Level(a) { return say("dbfun_MaxSkill_Level", a); }
    void act_item_def() { return say("act_item_def"); }
    void ActDmg_battleprops() { return say("ActDmg_battleprops"); }
    void AttDmg_battleprops() { return say("AttDmg_battleprops"); }
    void DSB_UseSkill(a, b, c) { return say("DSB_UseSkill", a, b, c); }
    void _StaveMagicArea(a) { return say("_StaveMagicArea", a); }
    void CheckFirstEvent(a, b) { return say("CheckFirstEvent", a, b); }
    void CutValue(a) { return say("CutValue", a); }
    void CreateGamePlug() { return say("CreateGamePlug"); }
    void dbfuns_ClearBuff() { return say("dbfuns_ClearBuff"); }
    void OnPveIn() { return say("OnPveIn"); }
    void DelGamePlug() { return say("DelGamePlug"); }
    void OnTeachOut() { return say("OnTeachOut"); }
}
// A role tagged t under the window, every plug slot holding a recorder.
void makeRole(t) {
    var r = new Rec; r.tag = t;
    r.user = plugOf(t, "user"); r.ruser = plugOf(t, "ruser"); r.buff = plugOf(t, "buff");
    r.pack = plugOf(t, "pack"); r.map = plugOf(t, "map"); r.GameDo = plugOf(t, "GameDo");
    r.wteam = plugOf(t, "wteam"); r.dtload = plugOf(t, "dtload"); r.partsmgr = plugOf(t, "partsmgr");
    r.bodyfsm = plugOf(t, "bodyfsm"); r.skillpoint = plugOf(t, "skillpoint");
    return r;
}
void plugOf(t, slot) { var p = new Rec; p.tag = t + "." + slot; return p; }
var att = makeRole("att");
var def = makeRole("def");
)gml";

class RoleRulesTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        run(kRecorder);
    }

    script::ScrivoObject* role(const char* var) { return object<script::ScrivoObject>(var); }
    script::ScrivoObject* att() { return role("att"); }
    script::ScrivoObject* def() { return role("def"); }

    // The answer of a call: `who` a role ("att") or a plug ("def.buff"),
    // `key` the method and its first argument, `value` gml text.
    void answer(const std::string& who, const std::string& key, const std::string& value)
    {
        run("ans(" + who + ", \"" + key + "\", " + value + ");");
    }
    void answer(const std::string& who, const std::string& key, double value)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", value);
        answer(who, key, std::string(text));
    }
    // A "user" field of a role.
    void field(const std::string& who, const std::string& name, double value)
    {
        answer(who + ".user", "get " + name, value);
    }
    void buff(const std::string& who, int id) { answer(who + ".buff", "get " + std::to_string(id), 1); }

    // The recorded calls, oldest first, and forgetting them.
    std::vector<std::string> calls()
    {
        std::vector<std::string> out;
        const std::string log = text("log");
        size_t start = 0;
        for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            out.push_back(log.substr(start, end - start));
        return out;
    }
    void forget() { run("log = \"\";"); }
    // The recorded calls that start with the prefix ("def.user.give(").
    std::vector<std::string> callsOf(const std::string& prefix)
    {
        std::vector<std::string> out;
        for (const std::string& c : calls())
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }
    // All recorded calls in one line, " | " between them.
    std::string joinedCalls()
    {
        std::string all;
        for (const std::string& c : calls())
            all += (all.empty() ? "" : " | ") + c;
        return all;
    }
    bool called(const std::string& call)
    {
        for (const std::string& c : calls())
            if (c == call)
                return true;
        return false;
    }
};
} // namespace roletest
