/*
 * Answers two lookups from the game's databases with selects built on the spot. The event lookup
 * tries the exact map and area first and falls back to the rows for map -1; the logic lookup
 * follows a number from one table into a second. Nothing is kept between calls, and the output
 * argument is written only on success.
 */
#include "airows.h"

#include <cstdio>

#include "kitlog.h"
#include "tbdata.h"

namespace
{
constexpr char kAIPack[] = "AIPack.mdb";
constexpr char kNpcDef[] = "npcdef.mdb";
} // namespace

bool FindAIEEventId(int32_t areaCode, int32_t creatorType, int32_t creatorId, int32_t& eventId)
{
    // Only integers go into the select text.
    char sql[256];
    // Area code 123 selects mapid 12 and areaid 3.
    std::snprintf(
        sql, sizeof sql,
        "SELECT * FROM  AIEEventData WHERE  mapid=%d AND areaid=%d   AND CreatorType=%d AND CreateID=%d ",
        areaCode / 10, areaCode % 10, creatorType, creatorId);
    TBDATA::CDBTable table;
    table.Select(kAIPack, sql, nullptr, true);
    if (table.GetRowCount() <= 0)
    {
        // Overwrites sql as well, so the messages below show the select that ran last.
        std::snprintf(sql, sizeof sql,
                      "SELECT * FROM  AIEEventData WHERE  mapid=%d AND CreatorType=%d AND CreateID=%d ", -1,
                      creatorType, creatorId);
        table.Select(kAIPack, sql, nullptr, true);
    }
    const int rows = table.GetRowCount();
    if (rows <= 0)
    {
        Log("CreateAIEEvt 从数据库中查询数据失败 %s", sql);
        return false;
    }
    if (rows > 1)
        Log("CreateAIEEvt 从数据库中查询数据得到多条记录 %s", sql);
    xref<TBDATA::CDBRow> first = table.GetRow(0);
    if (!first || !first->IsValid())
    {
        Log("CreateAIEEvt 得到数据错误");
        return false;
    }
    eventId = first->GetInt(0);
    return true;
}

bool FindNpcLogicFile(int32_t npcDefId, std::string& file)
{
    TBDATA::CDBRow def(kNpcDef, "npcdeftb", 0, &npcDefId, 0);
    if (!def.IsValid())
        return false;
    const int32_t logic = def.GetInt(2);
    TBDATA::CDBRow logicRow(kNpcDef, "npclogicdef", 0, &logic, 0);
    if (!logicRow.IsValid())
        return false;
    const char* name = logicRow.GetString(1);
    // A null column becomes an empty name, because a std::string cannot be assigned from null; the
    // answer is still true.
    file = name ? name : "";
    return true;
}
