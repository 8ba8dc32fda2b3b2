/*
 * Loads act records and act-switch rows from a database and answers lookups on them: acts by name,
 * the move act closest to a direction and speed, the acts that link two others, and an act's
 * properties. Loading groups the records by act name, and the idle, move and turn groups are found
 * under fixed Chinese names that must match the table's text. Most lookups read these loaded
 * lists, while act times and the fallback properties are read from the database on each call.
 * Lookups by act id therefore depend on dbName as well as on the loaded data.
 */
#include "aiconfig.h"

#include <cmath>
#include <cstdlib>

#include "npcrand.h"

namespace
{
constexpr const char* kIdleName = "待机";
constexpr const char* kMoveName = "移动";
constexpr const char* kTurnName = "转向";
constexpr float kPi = 3.1415927f;
} // namespace

AIConfig::AIConfig() : dbName("a10000user.mdb") {}

AIConfig::~AIConfig() = default;

void AIConfig::SetUserDB(const char* name)
{
    // Stored before loading, because later single-row lookups open dbName and InitFromDB does not
    // set it.
    dbName = name ? name : "";
    actsByName.clear();
    InitFromDB(dbName.c_str());
}

void AIConfig::InitFromDB(const char* name)
{
    if (!name)
        name = "";
    loaded = 0;
    TBDATA::CDBTable acts;
    acts.SelectAll(name, "AIAct");
    if (acts.IsReady())
    {
        const int count = acts.GetRowCount();
        // Stays 0 when the act table is unreadable or has no rows; the switch table has no say in
        // it.
        if (count > 0)
            loaded = 1;
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = acts.GetRow(i);
            if (!row)
                continue;
            ActRec rec;
            rec.actId = row->GetInt(0);
            const char* actName = row->GetString(1);
            TBDATA::CDBRow state(name, "statedef", 0, &rec.actId, 0);
            // An act without a state row keeps time 0, which GetBehavProp treats as no time known.
            rec.actTime = state.IsReady() ? state.GetInt(3) : 0;
            rec.row = row;
            actsByName[actName ? actName : ""].push_back(std::move(rec));
        }
    }
    if (const auto* moves = Acts(kMoveName))
        for (const ActRec& rec : *moves)
            moveActs.push_back(rec.actId);
    if (const auto* turns = Acts(kTurnName))
        for (const ActRec& rec : *turns)
            turnActs.push_back(rec.actId);

    TBDATA::CDBTable links;
    links.SelectAll(name, "ActSwitch");
    if (links.IsReady())
    {
        const int count = links.GetRowCount();
        for (int i = 0; i < count; ++i)
        {
            xref<TBDATA::CDBRow> row = links.GetRow(i);
            if (row)
                switches.push_back({row->GetInt(0), row->GetInt(1), row->GetInt(2)});
        }
    }
}

const std::vector<ActRec>* AIConfig::Acts(const char* name) const
{
    auto it = actsByName.find(name ? name : "");
    return it == actsByName.end() ? nullptr : &it->second;
}

int AIConfig::FindActByName(const char* name) const
{
    const auto* list = Acts(name);
    if (!list || list->empty())
        return -1;
    // Several acts may share a name, so one is drawn at random. The cast to unsigned before the
    // remainder keeps the index inside the list even for a negative draw.
    const int draw = npcmind::Random();
    return (*list)[static_cast<size_t>(draw) % list->size()].actId;
}

bool AIConfig::IsIdleAct(int actId) const
{
    // Ids 0, 1 and negative ones count as idle without a table entry; IsMoveAct rejects the same
    // range first.
    if (actId < 2)
        return true;
    if (const auto* list = Acts(kIdleName))
        for (const ActRec& rec : *list)
            if (rec.actId == actId)
                return true;
    return false;
}

bool AIConfig::IsMoveAct(int actId) const
{
    if (actId < 2)
        return false;
    if (const auto* list = Acts(kMoveName))
        for (const ActRec& rec : *list)
            if (rec.actId == actId)
                return true;
    return false;
}

void AIConfig::ListMoveAct(int actId)
{
    // The record has no database row, so IsMoveAct and FindActByName see the act but FindMove,
    // which needs the row's direction and speed, passes over it.
    ActRec rec;
    rec.actId = actId;
    actsByName[kMoveName].push_back(rec);
    moveActs.push_back(actId);
}

// A null allowed list means no restriction, while an empty one rules out every act and gives -1.
int AIConfig::FindMove(int direction, float speed, const std::vector<int32_t>* allowed) const
{
    const auto* list = Acts(kMoveName);
    if (!list)
        return -1;
    const int target = static_cast<int>(speed);
    int best = -1;
    bool found = false;
    long bestDiff = 0;
    for (const ActRec& rec : *list)
    {
        if (!rec.row)
            continue;
        if (allowed)
        {
            bool in = false;
            for (int32_t id : *allowed)
                in = in || id == rec.actId;
            if (!in)
                continue;
        }
        // Rounds a non-negative direction to the nearest whole number before the exact comparison:
        // 89.6 becomes 90.
        const int dir = static_cast<int>(rec.row->GetFloat(3) + 0.5f);
        if (dir != direction)
            continue;
        const long diff = std::labs(static_cast<long>(rec.row->GetInt(2)) - target);
        // Strictly less, so the earlier record wins a tie: for speed 450.9, cut to 450, rows of
        // 400 and 500 both differ by 50 and the first stays.
        if (!found || diff < bestDiff)
        {
            found = true;
            best = rec.actId;
            bestDiff = diff;
        }
    }
    // Even the closest act is refused when it is 1000 or more away in speed.
    return found && bestDiff < 1000 ? best : -1;
}

int AIConfig::FindMoveAct(int direction, float speed) const
{
    return FindMove(direction, speed, nullptr);
}

int AIConfig::FindMoveActIn(int direction, float speed, const std::vector<int32_t>& allowedIds) const
{
    return FindMove(direction, speed, &allowedIds);
}

// Returns up to two switch act ids in playing order, -1 for an unused place. An exact row wins
// wherever it stands; otherwise rows with -1 as a wildcard are combined. From 5 to 7, row 10 (5 to
// any) and row 11 (any to 7) give {10, 11}; row 10 alone gives {10, -1}.
std::pair<int, int> AIConfig::FindSwitch(int from, int to) const
{
    if (from == to || from < 0 || to < 0)
        return {-1, -1};
    int anyTo = -1;
    int fromAny = -1;
    for (const ActSwitchRow& row : switches)
    {
        if (row.from == from && row.to == to)
            return {row.id, -1};
        // No return here, since an exact row may still follow; among several wildcard rows the
        // last one counts.
        if (row.from == -1 && row.to == to)
            anyTo = row.id;
        if (row.from == from && row.to == -1)
            fromAny = row.id;
    }
    if (fromAny >= 1 && anyTo <= 0)
        return {fromAny, -1};
    if (fromAny < 0 && anyTo >= 1)
        return {anyTo, -1};
    if (fromAny < 1 || anyTo < 1)
        return {-1, -1};
    // One id matching both halves is given once, not twice.
    return {fromAny, fromAny == anyTo ? -1 : anyTo};
}

int AIConfig::GetActTmFromStateDB(int actId) const
{
    const int32_t key = actId;
    TBDATA::CDBRow row(dbName.c_str(), "statedef", 0, &key, 0);
    return row.IsReady() ? row.GetInt(3) : 0;
}

// The result points at a member that the next call overwrites, so copy what must outlast it.
BehavProp* AIConfig::GetBehavProp(int actId)
{
    // Every field starts from zero, the displacement too: the face step
    // copies value8/value9 into its act records, so a value left from the
    // previous act would move a turning act by another act's offset.
    prop = BehavProp{};
    prop.actId = actId;
    const int t = GetActTmFromStateDB(actId);
    for (const auto& [name, list] : actsByName)
    {
        for (const ActRec& rec : list)
        {
            if (rec.actId != actId)
                continue;
            // The state table's current time takes precedence; the time stored at loading serves
            // only when that is 0.
            prop.actTime = t != 0 ? t : rec.actTime;
            if (rec.row)
            {
                prop.value5 = rec.row->GetFloat(5);
                // Degrees in the table, radians in the result: 90 becomes about 1.5708.
                prop.turnAngle = rec.row->GetFloat(7) * kPi / 180.0f;
                prop.value6 = rec.row->GetFloat(6);
                // Columns 8 and 9 are read only from rows wide enough to have them; otherwise both
                // values stay zero.
                if (rec.row->GetFieldCount() > 9)
                {
                    prop.value8 = rec.row->GetFloat(8);
                    prop.value9 = rec.row->GetFloat(9);
                }
            }
            return &prop;
        }
    }
    // Reached only when no loaded group lists the act.
    const int32_t key = actId;
    propRow = new TBDATA::CDBRow(dbName.c_str(), "AIActProp", 0, &key, 0);
    if (!propRow->IsReady())
    {
        // With no property row either, the caller still gets a valid pointer, holding just the id
        // and the state time.
        prop.actTime = t;
        return &prop;
    }
    prop.actTime = t != 0 ? t : propRow->GetInt(1);
    prop.param2 = propRow->GetInt(2);
    prop.param3 = propRow->GetInt(3);
    prop.value4 = propRow->GetFloat(4);
    prop.value5 = propRow->GetFloat(5);
    prop.value6 = propRow->GetFloat(6);
    prop.turnAngle = propRow->GetFloat(7) * kPi / 180.0f;
    return &prop;
}
