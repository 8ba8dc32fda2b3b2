// Static game rules on the runtime: game time, the start script's buff
// procedures, effect items, room and map names, areas and their scenes,
// teams, blade bounces, script texts that give a number, and step events.
#include <cstdio>
#include <cstring>
#include <string>

#include "child.h"
#include "d3dx9math.h"
#include "dbtableptr.h"
#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "screen.h"
#include "scrivoobject.h"
#include "system.h"
#include "toolset.h"
#include "window.h"
#include "xio.h"

namespace
{
// The index is the StepEvent value, and kNames in DispatchStepEvent follows the same index.
// Reordering one without the other would send a step to the wrong handler.
CGameStatic::StepHandler g_stepHandlers[CGameStatic::kStepEvents] = {};

// An area's row of mapareadef: column 2 its name, 4-6 its origin.
bool openArea(TBDATA::CDBRow& row, int areaId)
{
    // The row belongs to the caller, who reads the columns, so it has to stay open while a text
    // taken from it is in use.
    const int32_t key = areaId;
    row.Open(CGameStatic::kClientDb, "mapareadef", 3, &key, 0);
    return row.IsValid();
}

// The source text of an effect (effectdef column 1); null with the trace
// when the row or its text is missing.
const char* effectSource(TBDATA::CDBRow& row, int effectId)
{
    const int32_t key = effectId;
    row.Open(CGameStatic::kClientDb, "effectdef", 0, &key, 0);
    const char* source = row.IsValid() ? row.GetString(1) : nullptr;
    if (!source)
        ixprobe::getInstance()->traceLevel(113, "Ceffect::MySetSrc 数据库定位错误\n");
    return source;
}

// The result is true even when there is no screen and nothing ran, so the true from AddBuffer and
// DelBuffer does not prove that a buff changed.
bool runOnScreen(const char* procedure, const script::ARGS& args)
{
    if (Screen::screen)
        Screen::screen->scriptprc(procedure, args);
    return true;
}
} // namespace

// Prefers the server's clock. Without a socket, or while the server time is still 0, the local
// clock answers, so two calls around that change need not be in step with each other.
int64_t CGameStatic::GetGameTime()
{
    if (XIo* io = GetGameSocket())
        if (const int64_t server = io->getCurrentTimeMillisOfServer())
            return server;
    return System::currentTimeMillis();
}

bool CGameStatic::AddBuffer(int64_t buffId, int64_t roleId, int duration, int count, float timeScale,
                            float countScale)
{
    ixprobe::getInstance()->traceLevel(495, "CGameStatic::AddBuffer [buff:%lld][role:%lld][%d][%d][%f][%f]\n",
                                       static_cast<long long>(buffId), static_cast<long long>(roleId), duration, count,
                                       double(timeScale), double(countScale));
    script::ARGS args;
    // The script procedure takes the role before the buff, the reverse of this method's
    // parameters. Both ids are cut to 32 bits on the way.
    args.add(long(int32_t(roleId)));
    args.add(long(int32_t(buffId)));
    args.add(long(duration));
    args.add(long(count));
    args.add(double(timeScale));
    args.add(double(countScale));
    return runOnScreen("AddBuffer", args);
}

bool CGameStatic::DelBuffer(int64_t buffId, int64_t roleId)
{
    ixprobe::getInstance()->traceLevel(496, "CGameStatic::DelBuffer [buff:%lld][role:%lld]\n",
                                       static_cast<long long>(buffId), static_cast<long long>(roleId));
    script::ARGS args;
    args.add(long(int32_t(roleId)));
    args.add(long(int32_t(buffId)));
    return runOnScreen("DelBuffer", args);
}

// Makes the effect, attaches it to the parent, hands it its source and names it so that
// DeleteEffect can find it again. A null result means a missing argument or that no object was
// made.
Item* CGameStatic::CreateEffect(Item* parent, const char* source, int tag)
{
    if (!parent || !source)
        return nullptr;
    // "TEffect" is a class the game's scripts define; without it, no effect.
    Item* effect = parent->__NEW(__FILE__, __LINE__, "TEffect", nullptr, false);
    if (!effect)
        return nullptr;
    // Holds a reference while the effect is being attached and script code runs in SetSrc. It ends
    // with this method, so the returned pointer carries no reference of its own.
    script::VREFT<Item> keep(effect);
    effect->setParent(parent, nullptr);
    static const int setSrc = script::idOf("SetSrc");
    effect->fun(setSrc, script::ARGS(source));
    // The name is the source followed directly by the tag, so "fire" with tag 3 becomes "fire3".
    // Nothing separates the two: "a1" with tag 2 and "a" with tag 12 both give "a12".
    effect->setName((std::string(source) + std::to_string(tag)).c_str());
    return effect;
}

// Finds the effect only by the name CreateEffect built, so parent, source and tag must be the ones
// used there.
bool CGameStatic::DeleteEffect(Item* parent, const char* source, int tag)
{
    if (!parent || !source)
        return false;
    const std::string name = std::string(source) + std::to_string(tag);
    Child* children = parent->getChild();
    Item* effect = children ? children->find(name.c_str(), 2) : nullptr;
    if (!effect)
    {
        System::Print("can not find %s,%s\n", name.c_str(), parent->getName() ? parent->getName() : "");
        return false;
    }
    System::Print("del eff %s\n", name.c_str());
    effect->del();
    return true;
}

// Type 3 with id 12 gives "KS_Game_12". Slot 0 of the table is null so that the type can serve as
// the index; types outside 1 to 7 are turned away before the lookup and give an empty name.
std::string CGameStatic::GetRoomName(int id, uint8_t type)
{
    static const char* const kFormats[] = {nullptr,        "SelfRoom_%d", "VILLAGE_%d",  "KS_Game_%d",
                                           "KS_Teach_%d",  "KS_Pvp_%d",   "KS_Cull_%d",  "KS_Family_%d"};
    if (type < 1 || type > 7)
        return std::string();
    char name[64];
    std::snprintf(name, sizeof name, kFormats[type], id);
    return name;
}

std::string CGameStatic::GetMapKindName(uint8_t type)
{
    switch (type)
    {
    case 3:
        return "VPVEMap";
    case 5:
        return "VPVPMap";
    case 6:
        return "VCollectionMap";
    default:
        return std::string();
    }
}

// An unknown area and an area without a name both give an empty text, never a bare "Hit".
std::string CGameStatic::GetHitworldName(int areaId)
{
    TBDATA::CDBRow row;
    const char* name = openArea(row, areaId) ? row.GetString(2) : nullptr;
    return name ? "Hit" + std::string(name) : std::string();
}

// The id carries the map in its leading digits and the sub-area in the last one: 1234 gives map
// 123 and sub-area 4. Nothing is written unless the area has a row, and each output may be null.
bool CGameStatic::GetAreaInfo(int areaId, int* mapId, int* subArea, D3DXVECTOR3* origin)
{
    TBDATA::CDBRow row;
    if (!openArea(row, areaId))
        return false;
    if (mapId)
        *mapId = areaId / 10;
    if (subArea)
        *subArea = areaId % 10;
    if (origin)
        *origin = D3DXVECTOR3(row.GetFloat(4), row.GetFloat(5), row.GetFloat(6));
    return true;
}

// Subtracts the area's origin from a world position. When the area is unknown, out keeps its old
// content, so callers should set it beforehand.
void CGameStatic::GetRelatPos(const D3DXVECTOR3* world, int areaId, D3DXVECTOR3* out)
{
    D3DXVECTOR3 origin;
    if (world && out && GetAreaInfo(areaId, nullptr, nullptr, &origin))
        *out = *world - origin;
}

// Any missing link, be it item, area row, name or window, ends in null. The scene is searched
// under the area's own name, without the "Hit" prefix of GetHitworldName.
Item* CGameStatic::GetMapScene(Item* item, int areaId)
{
    TBDATA::CDBRow row;
    const char* name = item && openArea(row, areaId) ? row.GetString(2) : nullptr;
    Window* window = name ? item->getWindow() : nullptr;
    return window ? window->find(name, 10) : nullptr;
}

// An id whose last digit is not 0 is enough by itself: 1234 qualifies on any map type. 1230 does
// so only with type 4 or 5, while ids from 900000 up qualify regardless.
bool CGameStatic::UsesAreaHitworld(int areaId, int mapType)
{
    return areaId % 10 != 0 || mapType == 4 || mapType == 5 || areaId > 899999;
}

bool CGameStatic::IsInSameTeam(int roleA, int roleB)
{
    const int32_t a = roleA, b = roleB;
    TBDATA::CDBRow ra(kServerDb, "userscp", 1, &a, 0);
    TBDATA::CDBRow rb(kServerDb, "userscp", 1, &b, 0);
    if (!ra.IsValid() || !rb.IsValid())
        return false;
    const int team = ra.GetInt(3);
    // Team 0 means no team, so two roles that both hold 0 are not team mates.
    return team != 0 && team == rb.GetInt(3);
}

// Works out the attack's force against the struck part and reports a bounce when it does not
// exceed the target's threshold. With factor 1.0, part value 50 and strength 40 the force is 1.0 *
// 50 * 40 / 100 = 20, so a threshold of 25 bounces the blade. A missing row or database name gives
// false.
bool CGameStatic::IsFlipBlade(int attacker, int attackId, int target, int partId)
{
    const int32_t a = attacker, t = target, attack = attackId, part = partId;
    TBDATA::CDBRow aCp(kServerDb, "rolescp", 0, &a, 0);
    // Column 6 names the database that holds this role's attack rows. The target has its own in
    // the same column, so attdef and parts_resistdef may come from different databases.
    const char* aDb = aCp.GetString(6);
    if (!aCp.IsValid() || !aDb || !*aDb)
        return false;
    TBDATA::CDBRow aSvp(kServerDb, "rolessvp", 0, &a, 0);
    if (!aSvp.IsValid())
        return false;
    static const float kGrades[] = {0.5f, 0.75f, 1.0f, 1.125f, 1.25f, 1.3f};
    const int grade = aSvp.GetInt(13);
    // Grades 1 to 6 pick from the table, so grade 2 gives 0.75. Any other grade, 0 and negatives
    // included, takes 1.45.
    const float factor = grade >= 1 && grade <= 6 ? kGrades[grade - 1] : 1.45f;
    TBDATA::CDBRow def(aDb, "attdef", 14, &attack, 0);
    if (!def.IsValid())
        return false;
    const int kind = def.GetInt(10);
    const float strength = def.GetFloat(11);
    TBDATA::CDBRow tCp(kServerDb, "rolescp", 0, &t, 0);
    TBDATA::CDBRow tSvp(kServerDb, "rolessvp", 0, &t, 0);
    const char* tDb = tCp.GetString(6);
    if (!tCp.IsValid() || !tSvp.IsValid() || !tDb || !*tDb)
        return false;
    const int threshold = tSvp.GetInt(30);
    TBDATA::CDBRow resist(tDb, "parts_resistdef", 0, &part, 0);
    if (!resist.IsValid())
        return false;
    // Kinds 1, 2 and 3 read columns 1, 2 and 4; column 3 is skipped. Another kind gives 0, so the
    // force is 0 and any threshold of 0 or more bounces.
    const int value = kind == 1 ? resist.GetInt(1) : kind == 2 ? resist.GetInt(2) : kind == 3 ? resist.GetInt(4) : 0;
    const float x = factor * float(value) * strength / 100.0f;
    // Equality counts as a bounce.
    return x <= float(threshold);
}

long CGameStatic::RunScriptLong(Item* item, const char* text)
{
    // Run as Toolset::RunGameScriptFun runs it, but a text that gives no
    // value is told from one that gives 0.
    if (!item || !text)
        return -1;
    script::VREF result = item->lml(text, nullptr, true);
    // A text whose own value is -1 cannot be told from one that gives no value.
    return result ? long(result->to_long()) : -1;
}

// The source text is read from the local row, which therefore has to live until CreateEffect is
// done with it.
Item* Ceffect::MySetSrc(Item* parent, int effectId, int tag, float, float, float)
{
    TBDATA::CDBRow row;
    const char* source = effectSource(row, effectId);
    return source ? CGameStatic::CreateEffect(parent, source, tag) : nullptr;
}

// Reads the source again from the effect id, so the name matches the one MySetSrc produced as long
// as effect id, tag and parent are the same.
bool Ceffect::MyDelSrc(Item* parent, int effectId, int tag)
{
    TBDATA::CDBRow row;
    const char* source = effectSource(row, effectId);
    return source && CGameStatic::DeleteEffect(parent, source, tag);
}

// An event outside the table is ignored. A null handler empties the slot.
void CGameStatic::SetStepHandler(StepEvent event, StepHandler handler)
{
    if (event >= 0 && event < kStepEvents)
        g_stepHandlers[event] = handler;
}

// The three known names go to the C++ handlers and any other name runs as a script procedure on
// the object. A known name never reaches the scripts, even when its slot is empty.
void CGameStatic::DispatchStepEvent(const char* name, script::ScrivoObject* object)
{
    if (!name || !object)
        return;
    static const char* const kNames[kStepEvents] = {"OnInyLifeStep", "OndrawswordStep", "OnEnergyDropIny"};
    for (int i = 0; i < kStepEvents; ++i)
        if (std::string(name) == kNames[i])
        {
            if (g_stepHandlers[i])
                g_stepHandlers[i](object);
            return;
        }
    object->scriptprc(name);
}

// Checks in order the map id, the role's rows, the map's row, money, level and a script condition,
// and returns at the first failure with a negative code of its own. When all pass, the result is
// the money needed, so 0 is a success.
int CGameStatic::Qualification(Item* item, int mapId, int moneyIndex, ShareDt* dt)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->traceLevel(390, "CGameStatic Qualification 副本权限 [map:%d][money:%d]\n", mapId, moneyIndex);
    if (mapId < 1)
        return -1;
    const int32_t key = mapId;
    xref<TBDATA::CDBRow> map;
    CDBTablePtr::GetRowPtr_MapInfo(map, 0, &key);
    if (!dt)
        return -2;
    if (!map || !map->IsValid())
        return -30003;
    // The money index picks one entry from the NeedMoney list. With 500 needed and 300 held the
    // result is -30004; a need of 0 or less skips the comparison.
    const int need = GetListDataByName(map.get(), "NeedMoney", moneyIndex);
    probe->traceLevel(393, "CGameStatic Qualification 副本权限 [need:%d][have:%d]\n", need, dt->rolesvp.GetInt(12));
    if (need > 0 && dt->rolesvp.GetInt(12) < need)
        return -30004;
    const int level = map->GetInt(2);
    probe->traceLevel(393, "CGameStatic Qualification 副本权限 [level:%d][have:%d]\n", level, dt->rolesvp.GetInt(5));
    if (level > 0 && dt->rolesvp.GetInt(5) < level)
        return -30005;
    const char* condition = map->GetString(7);
    // Texts of one or two characters count as no condition. The script also needs an item to run
    // on, so without one this test is left out.
    if (condition && std::strlen(condition) > 2 && item)
    {
        const long result = Toolset::RunGameScriptFun(item, condition);
        probe->traceLevel(391, "CGameStatic Qualification 副本权限 [cond:%s][%ld]\n", condition, result);
        if (result < 1)
            return -30006;
    }
    return need;
}
