// EntrancePosMgr: entrance and birth points of the current map's areas.
#include "game/map/entranceposmgr.h"

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"

namespace
{
constexpr const char* kClientDb = CGameStatic::kClientDb;

// Reads x, y and z from three neighbouring columns: first = 4 takes columns 4, 5 and 6.
K3Vector3 columns3(const TBDATA::CDBRow& row, int first)
{
    return K3Vector3(row.GetFloat(first), row.GetFloat(first + 1), row.GetFloat(first + 2));
}
} // namespace

EntrancePosMgr::EntrancePosMgr() = default;
EntrancePosMgr::~EntrancePosMgr() = default;

int EntrancePosMgr::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    *out = id == kId ? static_cast<EntrancePosMgr*>(this) : nullptr;
    return *out ? 1 : 0;
}

void EntrancePosMgr::update()
{
    xprobescope scope(__FILE__, __LINE__, "EntrancePosMgr::update");
    Item::update();
}

// The area lookups walk mapRelations and answer false while it is null, so a call here has to find
// its row before they can work. The relations are taken only from a row that is ready.
void EntrancePosMgr::SetMapById(int id)
{
    mapId = id;
    const int32_t key = id;
    mapRow.Open(kClientDb, "mapdef", 0, &key, 0);
    if (mapRow.IsReady())
        if (xref<TBDATA::CRelateTable> relations = mapRow.GetRelateTable())
            mapRelations = relations;
}

// Answers the birth point for going from one area to another: among the mapbirthdef rows related
// to cur, the first whose column 3 is next gives its column 4. The result is -1 when the area, its
// relations or a matching row is missing.
int EntrancePosMgr::GetBirthId(int cur, int next)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("==========当前场景唯一ID:%d   下一个场景唯一ID:%d     ", cur, next);
    probe->traceLevel(446, "当前场景唯一ID:%d   下一个场景唯一ID:%d  \n", cur, next);
    // The current area moves on before the lookup, so it is next even when -1 is answered.
    // GetAreaEntrancePos passes curArea itself as cur; that works because cur is a copy and still
    // holds the area being left.
    curArea = next;
    const int32_t key = cur;
    TBDATA::CDBRow area(kClientDb, "mapareadef", 3, &key, 0);
    if (!area.IsReady())
        return -1;
    xref<TBDATA::CRelateTable> relations = area.GetRelateTable();
    if (!relations || !relations->SelectRelate("mapbirthdef"))
        return -1;
    const int count = relations->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<TBDATA::CDBRow> row = relations->GetDbRow(i);
        if (!row || !row->IsReady() || row->GetInt(3) != next)
            continue;
        const int birth = row->GetInt(4);
        probe->trace("下一个场景出生点ID:%d==========\n", birth);
        probe->traceLevel(446, "下一个场景出生点ID:%d\n", birth);
        return birth;
    }
    return -1;
}

// Adds the entrance's offset to the area's position: an area at (100, 0, 50) with an entrance at
// (5, 0, -3) gives (105, 0, 47). The entrance is the one whose id equals the birth point for
// coming from curArea. On false, out may already hold the area's position, so it is of use only
// after true.
bool EntrancePosMgr::GetAreaEntrancePos(int areaId, K3Vector3& out)
{
    if (!mapRelations || !mapRelations->SelectRelate("myareadef"))
        return false;
    // The area rows are walked from a copy: the birth lookup below opens
    // relations of its own.
    std::vector<xref<TBDATA::CDBRow>> areas;
    mapRelations->CollectRows(areas);
    for (const xref<TBDATA::CDBRow>& row : areas)
    {
        if (!row || !row->IsReady())
            continue;
        // The map's start area is the current one until something else is
        // known.
        if (curArea == 0 && row->GetInt(1) == 0)
            curArea = row->GetInt(3);
        if (row->GetInt(3) != areaId)
            continue;
        // This call also sets curArea to areaId, so the area being left serves for one lookup
        // only.
        const int birth = GetBirthId(curArea, areaId);
        out = columns3(*row, 4);
        xref<TBDATA::CRelateTable> entrances = row->GetRelateTable();
        // An area without entrances doesn't end the search; later rows with the same id are still
        // tried.
        if (!entrances || !entrances->SelectRelate("myentrancepos") || entrances->GetRowCount() == 0)
            continue;
        const int count = entrances->GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> entrance = entrances->GetDbRow(i);
            if (!entrance || !entrance->IsReady())
                continue;
            // The member is written for each row walked, so after a match it names the entrance
            // found, which GetEntranceRote reads afterwards.
            curEntrance = entrance->GetInt(2);
            if (curEntrance == birth)
            {
                out += columns3(*entrance, 3);
                return true;
            }
        }
        // An area id divisible by ten counts as found even when no entrance matches, with the zero
        // position in place of the area's own: 1010 answers true with (0, 0, 0), 1013 answers
        // false.
        if (areaId % 10 == 0)
        {
            curArea = areaId;
            out = K3Vector3(0, 0, 0);
            return true;
        }
        return false;
    }
    return false;
}

// Finds the entrance by its own id straight from the database, so it needs neither SetMapById nor
// a birth point. The position is again the entrance's offset plus the area's.
bool EntrancePosMgr::GetEntrPos(int areaId, int entrance, K3Vector3& out)
{
    const int32_t key = entrance;
    TBDATA::CDBRow row(kClientDb, "entranceposdef", 2, &key, 0);
    if (!row.IsReady())
        return false;
    // The current area and entrance are set as soon as the entrance row is found, so they have
    // changed even if the area row is then missing and false is answered; out holds the bare
    // offset in that case.
    curArea = areaId;
    curEntrance = entrance;
    out = columns3(row, 3);
    const int32_t areaKey = areaId;
    TBDATA::CDBRow area(kClientDb, "mapareadef", 3, &areaKey, 0);
    if (!area.IsReady())
        return false;
    out += columns3(area, 4);
    return true;
}

// Column 6 follows the three position columns of the same entrance row. It belongs to the entrance
// of the last lookup, so one of those has to run first; without a row the answer is 0.
float EntrancePosMgr::GetEntranceRote()
{
    const int32_t key = curEntrance;
    TBDATA::CDBRow row(kClientDb, "entranceposdef", 2, &key, 0);
    return row.IsReady() ? row.GetFloat(6) : 0.0f;
}

// True means that the map has areas, not that the index was found: without a match outArea and pos
// stay untouched, so the caller should set them beforehand.
bool EntrancePosMgr::GetAreaByIndex(int index, int& outArea, K3Vector3& pos)
{
    if (!mapRelations || !mapRelations->SelectRelate("myareadef") || mapRelations->GetRowCount() == 0)
        return false;
    std::vector<xref<TBDATA::CDBRow>> areas;
    mapRelations->CollectRows(areas);
    for (const xref<TBDATA::CDBRow>& row : areas)
        if (row && row->IsReady() && row->GetInt(1) == index)
        {
            outArea = row->GetInt(3);
            // The area's position is added to what the caller passed in, so pos must start at zero
            // to receive the plain position.
            pos += columns3(*row, 4);
        }
    return true;
}

const script::MemberTable& EntrancePosMgr::scriptMemberTable()
{
    using M = script::Members<EntrancePosMgr>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<EntrancePosMgr, Item>({
        M::method("SetCurArea",
                  [](EntrancePosMgr& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.SetCurArea(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(area id) the area a character comes from"),
        M::method("GetEntrPosTest",
                  [](EntrancePosMgr& e, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      K3Vector3 position(0, 0, 0);
                      // The position found is dropped, but the lookup still moves the current area
                      // and entrance as a real one does.
                      e.GetAreaEntrancePos(int(a.toLong(1)), position);
                      return Ret::ok();
                  })
            .doc("(unused, area id) runs the entrance lookup for the area (its traces show the result)"),
        M::method("SetMapId",
                  [](EntrancePosMgr& e, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      e.SetMapById(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(map id) the map whose areas and entrances are looked up"),
    });
    return t;
}
