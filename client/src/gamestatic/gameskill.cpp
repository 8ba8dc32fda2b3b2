// Playing a skill from its table row: the caster's own script, the objects
// the skill reaches on the map (or the one it was aimed at), their be-hit
// script run with the caster as their skill master.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cs_mapinterface.h"
#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "scrivoobject.h"
#include "toolset.h"

namespace
{
// A script column with the call's parameters worked in ("%1", "%2"...).
std::string withParams(const char* script, const char* params)
{
    std::string text = script ? script : "";
    // Text without a '%' skips the translation and runs as written. The null object means embedded
    // "%[...]" calls are not expanded here.
    if (params && text.find('%') != std::string::npos)
        text = CGameStatic::TranslateLanguage(text.c_str(), params, ",", nullptr);
    return text;
}
} // namespace

// Column 20 holds the caster's script, 19 the be-hit script and 18 the scope. The caster's script
// runs first, so a result of -2, -3 or -4 does not undo what it did.
int CGameStatic::UseSkill(TBDATA::CDBRow* skill, Item* caster, const char* params)
{
    if (!skill || !skill->IsValid() || !caster)
        return -1;
    ixprobe* probe = ixprobe::getInstance();
    const int32_t skillId = skill->GetInt(0);
    probe->traceLevel(340, "-->CGameStatic 使用技能[%d]!\n", skillId);
    // Held to the end of the call, because the caster is still used after scripts have run.
    script::VREFT<Item> keep(caster);

    const char* own = skill->GetString(20);
    probe->traceLevel(343, "SMyBodyScp 脚本[%s]!\n", own ? own : "");
    // Three characters or fewer count as no script.
    if (own && std::strlen(own) > 3)
    {
        const std::string script = withParams(own, params);
        probe->traceLevel(343, "SMyBodyScp 脚本 替换参数后[%s]!\n", script.c_str());
        Toolset::RunGameScriptFun(caster, script.c_str());
    }

    const char* beHitColumn = skill->GetString(19);
    if (!beHitColumn || std::strlen(beHitColumn) < 3)
    {
        caster->toG("Skill_Use", &skillId, sizeof skillId, nullptr, false);
        probe->traceLevel(343, "<--不会对其它操作 返回!\n");
        return -2;
    }
    const std::string beHit = withParams(beHitColumn, params);
    probe->traceLevel(343, "SBeHitScp 最终脚本[%s]!\n", beHit.c_str());

    const char* scope = skill->GetString(18);
    probe->traceLevel(343, "SFindScope 查找距离和角度[%s]!\n", scope ? scope : "");
    int distance = 0, angle = 0;
    float factor = 0;
    // "-300,90,1.5" gives distance -300, angle 90 and factor 1.5. Missing pieces stay 0, so an
    // empty scope selects the single-target branch.
    if (scope)
    {
        const std::vector<std::string> pieces = SplitString(scope, ",", 0);
        if (pieces.size() > 0)
            distance = std::atoi(pieces[0].c_str());
        if (pieces.size() > 1)
            angle = std::atoi(pieces[1].c_str());
        if (pieces.size() > 2)
            factor = float(std::atof(pieces[2].c_str()));
    }
    probe->traceLevel(343, "查找 距离[%d], 角度[%d]!\n", distance, angle);

    std::vector<Item*> found;
    // Only a non-zero distance needs a group and a battle map; an aimed skill skips both checks.
    if (distance != 0)
    {
        Item* group = caster->getGroup();
        void* part = nullptr;
        if (!group || group->QueryInterface2(CS_MapInterface::kId, &part) <= 0 || !part)
            return -3;
        auto* map = static_cast<CS_MapInterface*>(part);
        const int mapType = map->GetMapType();
        if (!IsBattleMap(mapType))
            return -4;
        probe->traceLevel(343, "调用地图查找函数 类型[%d]!\n", mapType);
        // Words 0-4: the caster's area and position; 5 the factor, 6 the
        // distance, 7 the angle.
        uint32_t query[8] = {};
        // Copies the float's bits; a plain conversion to an integer would turn 1.5 into 1.
        std::memcpy(&query[5], &factor, 4);
        query[6] = uint32_t(distance);
        query[7] = uint32_t(angle);
        static const int areaAndPos = script::idOf("GetAreaAndPosUser");
        script::CLALLFUNEXDATA extra;
        extra.data = query;
        // Must come before the search, which reads the caster's place from the same buffer.
        caster->fun(areaAndPos, script::ARGS(), &extra);
        // The sign of the distance picks the search function; word 6 still carries the signed
        // value's bits.
        map->FindUsers(distance < 0 ? AllUsersNear : AllUsersAround, query, found,
                       false);
    }
    else
    {
        static const char* const kBeHiter = "BeHiter";
        script::VREF target = caster->getVar(kBeHiter);
        // A missing or non-Item target leaves the list empty, and the skill still returns 0.
        if (Item* item = dynamic_cast<Item*>(target.get()))
            found.push_back(item);
        probe->traceLevel(343, "距离为零 将被攻击者加入数组!\n");
    }

    probe->traceLevel(343, "找到对象数[%d] 执行脚本[%s]!\n", int(found.size()), beHit.c_str());
    static const int setSkillMaster = script::idOf("SetSkillMaster");
    // References to all targets are taken before the first be-hit script runs, since a script may
    // remove a target still waiting its turn.
    std::vector<script::VREFT<Item>> targets(found.begin(), found.end());
    for (script::VREFT<Item>& target : targets)
    {
        // Set before the script so that it can find its caster, and reset to 0 afterwards so the
        // link does not outlast this hit.
        target->fun(setSkillMaster, script::ARGS(static_cast<script::ScriptObject*>(caster)));
        Toolset::RunGameScriptFun(target.get(), beHit.c_str());
        target->fun(setSkillMaster, script::ARGS(0L));
    }
    probe->traceLevel(341, "<--技能使用成功!\n");
    return 0;
}
