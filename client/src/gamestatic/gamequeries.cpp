// Rule questions answered from the game tables: level-ups, a script's
// damage, bounded random numbers from the game library's one generator, and
// the goods counts of a player's packs.
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "gamestatic.h"
#include "item.h"
#include "ixprobe.h"
#include "scrivoobject.h"
#include "toolset.h"

namespace
{
// The classic linear congruential generator: every rule, effect and sound
// of the game draws 0..32767 from this one state.
uint32_t g_randState = 1;

ixprobe* probe()
{
    return ixprobe::getInstance();
}

// "... AND packId=n " or "... AND packType=n ": a pack type below 1 selects
// by pack id.
std::string itemsHead(int64_t ownerId, int entryId, int packType, int packId)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "SELECT * FROM PlayerItems WHERE ownerId=%" PRId64 " AND entryId=%d AND state=1 ", ownerId, entryId);
    // Copied out because the same buffer is used again for the pack condition.
    std::string select = text;
    if (packType < 1)
        std::snprintf(text, sizeof text, "AND packId=%d ", packId);
    else
        std::snprintf(text, sizeof text, "AND packType=%d ", packType);
    return select + text;
}

// Runs the select on the goods database and hands over each valid row. The reference is good only
// during the visit, so visitors copy what they need.
template <class Visit> void eachItem(const std::string& select, Visit visit)
{
    TBDATA::CDBTable table;
    table.Select(CGameStatic::kGoodsDb, select.c_str());
    const int count = table.GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (row && row->IsValid())
            visit(*row);
    }
}
} // namespace

void CGameStatic::Srand(uint32_t seed)
{
    g_randState = seed;
}

int CGameStatic::Rand()
{
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From state 1 the next
    // state is 2745024, and its bits 16 to 30 give 41.
    g_randState = g_randState * 214013u + 2531011u;
    return int((g_randState >> 16) & 0x7FFFu);
}

// Both bounds can be drawn. With 10 and 12 the span is 3, and a draw of 41 gives 10 + 41 % 3 = 12.
// Reversed bounds answer the minimum without drawing, so the shared sequence doesn't move on.
int CGameStatic::RandMinMax(int minimum, int maximum)
{
    if (maximum < minimum)
    {
        probe()->traceLevel(332, "CGameStatic::RandMinMax [最小值:%d][最大值:%d]\n", minimum, maximum);
        return minimum;
    }
    probe()->traceLevel(331, "CGameStatic::RandMinMax [最小值:%d][最大值:%d]\n", minimum, maximum);
    // Computed in 64 bits, since maximum - minimum + 1 can overflow an int.
    const int64_t span = int64_t(maximum) - minimum + 1;
    const int result = int(minimum + Rand() % span);
    probe()->traceLevel(331, "CGameStatic::RandMinMax 随机[%d]\n", result);
    return result;
}

// Raises one level at most per call; with exp 250 and a need of 100 at level 4 it leaves exp 150
// and level 5. levelRow is the caller's cache and is read again only when it isn't the row of the
// current level.
bool CGameStatic::CheckLevelUp(int& exp, int& level, xref<TBDATA::CDBRow>& levelRow)
{
    probe()->traceLevel(370, "CGameStatic::CheckLevelUp [exp:%d][lv:%d]\n", exp, level);
    if (!levelRow || !levelRow->IsValid() || levelRow->GetInt(0) != level)
    {
        const int32_t key = level;
        levelRow = new TBDATA::CDBRow("game.mdb", "LevelUp", 0, &key, 0);
    }
    if (!levelRow || !levelRow->IsValid())
        return false;
    // Must be read before levelRow is opened on the next level, which replaces these values.
    const int need = levelRow->GetInt(1);
    if (exp < need)
    {
        probe()->traceLevel(371, "CGameStatic::CheckLevelUp 没有升级[exp:%d][up:%d]\n", exp, need);
        return false;
    }
    const int32_t next = level + 1;
    probe()->traceLevel(373, "CGameStatic::CheckLevelUp 升级[uplv:%d][upexp:%d]\n", next, need);
    // On success levelRow already holds the new level's row, so the next call needs no read for
    // it.
    levelRow->Open("game.mdb", "LevelUp", 0, &next, 0);
    if (levelRow->IsValid())
    {
        exp -= need;
        level = next;
        probe()->traceLevel(371, "CGameStatic::CheckLevelUp 升级 ok! [exp:%d][lv:%d]\n", exp, level);
        return true;
    }
    probe()->traceLevel(373, "CGameStatic::CheckLevelUp 升到最高级!\n");
    // There is no row for a next level, so this is the highest one: the experience is emptied and
    // the level stays.
    exp = 0;
    return false;
}

// Answers 0 when an argument, the database name or the attack row is missing; once the attack is
// found the result is at least 1.
float CGameStatic::GetDamage(Item* context, script::ScrivoObject* attacker, ShareDt* dt, int attackId)
{
    if (!context || !dt || !attacker || !dt->rolescp.IsValid())
    {
        const int ready = dt && dt->usersvp.IsValid() && dt->rolesvp.IsValid() ? 1 : 0;
        probe()->traceLevel(332, "CGameStatic::GetDamage 攻击方伤害计算 参数错误 %d, %d, %d\n",
                            int(reinterpret_cast<intptr_t>(context) != 0), int(dt != nullptr), ready);
        return 0;
    }
    probe()->traceLevel(330, "CGameStatic::GetDamage 攻击方伤害计算 [id:%d]\n", dt->rolescp.GetInt(0));
    // The name that ResetRoleAtt stored for the role's class and variant.
    const char* db = dt->rolescp.GetString(6);
    if (!db || !*db)
        return 0;
    const int32_t key = attackId;
    TBDATA::CDBRow attack(db, "attdef", 14, &key, 0);
    if (!attack.IsValid())
        return 0;
    // Column 9 is divided by 100 for the script: 150 is passed as 1.5. Column 11 is passed as it
    // is.
    const double a = double(attack.GetFloat(9)) / 100.0;
    const double b = attack.GetFloat(11);
    script::ARGS args;
    args.add(static_cast<script::ScriptObject*>(attacker));
    args.add(a);
    args.add(b);
    // Keeps the item alive through both script runs below.
    script::VREFT<Item> keep(context);
    float damage = 0;
    script::CFUNRESULT r = context->scriptprc("OnGetDamage", args);
    if (r.IsCall() && r.hasValue())
    {
        // Read as a whole number, so a fraction is lost. If the script gives no value, damage
        // stays 0 and is raised to 1 below.
        damage = float(r.value()->to_long());
        probe()->traceLevel(333, "GetDamage 脚本得到伤害[scpd:%d]\n", int(damage));
    }
    if (damage < 1.0f)
    {
        damage = 1.0f;
        probe()->traceLevel(333, "CGameStatic::GetDamage 伤害<1.0 修正=1.0\n");
    }
    probe()->traceLevel(333, "GetDamage 伤害[当前:%3f]\n", double(damage));
    // Runs once the damage is settled and can't change the returned number; texts of three
    // characters or fewer are not run.
    const char* after = attack.GetString(16);
    if (after && std::strlen(after) > 3)
        Toolset::RunGameScriptFun(context, after);
    return damage;
}

// Adds up the amounts in column 3, not the rows, and leaves out goods with an equip position above
// 0.
int CGameStatic::GetItemCountNum(int64_t ownerId, int entryId, int packType, int packId)
{
    int sum = 0;
    eachItem(itemsHead(ownerId, entryId, packType, packId) + "AND num>0 AND equippos<=0",
             [&](TBDATA::CDBRow& row) { sum += row.GetSmallInt(3); });
    return sum;
}

int CGameStatic::GetItemNum(int64_t ownerId, int entryId)
{
    std::string select = "SELECT * FROM PlayerItems WHERE ";
    char part[160];
    // The whole condition is repeated for each pack because AND binds tighter than OR in SQL; the
    // owner test would otherwise cover the first pack only.
    for (int pack : {1, 4, 5, 8})
    {
        std::snprintf(part, sizeof part, "%sownerId=%" PRId64 " AND entryId=%d AND state=1 AND packId=%d",
                      pack == 1 ? "" : " OR ", ownerId, entryId, pack);
        select += part;
    }
    int sum = 0;
    eachItem(select, [&](TBDATA::CDBRow& row) { sum += row.GetSmallInt(3); });
    return sum;
}

// Appends to out without clearing it, and equipped goods are included, unlike in GetItemCountNum.
// The return value is 0 whatever was found; the ids are in out.
int CGameStatic::GetItemList(std::vector<int64_t>& out, int64_t ownerId, int entryId, int packType, int packId)
{
    eachItem(itemsHead(ownerId, entryId, packType, packId) + "AND num>0",
             [&](TBDATA::CDBRow& row) { out.push_back(row.GetBigInt(0)); });
    return 0;
}
