// CharAutoPath's routes: a point in another area, reached leg by leg over
// the area-change points the page's "GetVillagePathP" names, and an NPC,
// reached by its position and greeted on arrival. The pending legs live in
// the logic map's node list, which its "GetNextAPNode" hands out as a
// native-object handle; a handle the table does not know starts no walk.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/autopath/charautopath.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "kscutil.h"
#include "lm3dconvert.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "tbdata.h"
#include "window.h"

namespace
{
constexpr const char* kServerDb = "k_g_server.mdb";
constexpr const char* kNpcDb = "npcdef.mdb";

using NodeList = std::vector<LogicMap::APChgNode>;

// Turns a member name into the id that fun() takes; -1 is passed along as the second argument.
int id(const char* name)
{
    return script::ScrivoObject::hascord(name, -1);
}

bool hasText(const char* text)
{
    return text && *text;
}

// Height is left out, so two points on different floors, one above the other, are 0 apart.
float flatDistance(const K3Vector3& a, const K3Vector3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}
} // namespace

// Gives null for a missing map, a failed or empty call, a zero handle and a handle the table does
// not hold under the node list's type. The vector is the map's own, not a copy: an erase by a
// caller removes the leg from the pending route, and nobody here may free it.
void* CharAutoPath::NodeList(LogicMap* map)
{
    if (!map)
        return nullptr;
    const script::CFUNRESULT r = map->fun(id("GetNextAPNode"), script::ARGS(), nullptr);
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return nullptr;
    const int64_t handle = r.value()->to_long();
    return handle ? qfx::NativeObjectTable::instance().find(handle, LogicMap::kAPNodeListType) : nullptr;
}

// Looks the map up by name in the character's group, and treats a destroyed item as not found.
// Callers still have to cast the result to LogicMap.
Item* CharAutoPath::KsLogicMap()
{
    Item* group = getGroup();
    Item* found = group ? group->find("KsLogicMap", 5) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// Asks the page for the way from m_nCurArea to targetArea and adds one node to the map for each
// area-change point, then the target itself. The text "3:10,0,20;5:7,1,9" gives the nodes (3, 10 0
// 20) and (5, 7 1 9), followed by (0, point). If there is no window or the page gives no text,
// only that last node is added.
void CharAutoPath::PlanAreaChain(LogicMap* map, int targetArea, const char* script, const K3Vector3& point)
{
    if (!map)
        return;
    script::VREFT<Item> keep(map);
    // A copy, because the caller may pass a pointer into m_strScript and the script calls below
    // could change that string.
    const std::string arrival = script ? script : "";
    auto addNode = [&](int area, const K3Vector3& at)
    {
        // Each node gets the same script and NPC id, whichever leg it is. OnEnterArea reads them
        // only from the last node left, so the points in between start nothing.
        script::ARGS args;
        args.add(long(area));
        VREF position = _ToScriptObject(static_cast<const D3DVECTOR&>(at));
        args.add(position.get());
        args.add(arrival.c_str());
        args.add(long(m_nNpcRoleId));
        map->fun(id("SetAPChgNode"), args, nullptr);
    };
    if (Window* window = getWindow())
    {
        const script::CFUNRESULT r =
            window->scriptprc("GetVillagePathP", script::ARGS(long(m_nCurArea), long(targetArea)));
        const char* text = r.IsCall() && !r.isError() && r.hasValue()
                               ? static_cast<const char*>(r.value()->to_string())
                               : nullptr;
        if (text)
        {
            const std::string chain(text);
            for (const std::string& piece : SplitString(chain, ";", 0))
            {
                const std::vector<std::string> parts = SplitString(piece, ":", 0);
                // A piece without a ":" part names no point and is skipped; the rest of the chain
                // still counts.
                if (parts.size() < 2)
                    continue;
                const int area = std::atoi(parts[0].c_str());
                const std::vector<std::string> xyz = SplitString(parts[1], ",", 0);
                // A missing coordinate becomes 0, as does text that is no number: "7,2" gives (7,
                // 2, 0).
                auto coordinate = [&](size_t i) { return i < xyz.size() ? float(std::atof(xyz[i].c_str())) : 0.0f; };
                addNode(area, K3Vector3(coordinate(0), coordinate(1), coordinate(2)));
            }
        }
    }
    // The target goes in last, because the list is walked from the front and its last node ends
    // the route.
    addNode(0, point);
}

void CharAutoPath::AutoPathByArea(int targetArea, const K3Vector3& point, const char* script)
{
    LogicMap* map = Map();
    if (!map)
        return;
    script::VREFT<Item> keep(map);
    // Ends the earlier walk before planning. It also sets m_nNpcRoleId to 0, and PlanAreaChain
    // copies that id into the nodes, so a plain route does not inherit the NPC of the one before.
    StopAutoPath();
    if (map->GetMapType() == 2)
        ClearAPChgNode(map);
    if (!Posmgr())
        return;
    const K3Vector3 start = RelativeBodyPos();
    // Within the same area there are no legs to plan, and the script goes straight to this one
    // walk.
    if (targetArea == m_nCurArea)
    {
        StartEnd(start, point, script);
        return;
    }
    PlanAreaChain(map, targetArea, script, point);
    auto* nodes = static_cast<::NodeList*>(NodeList(map));
    if (!nodes)
        return;
    if (nodes->empty())
    {
        StartEnd(start, K3Vector3(0, 0, 0), script);
        return;
    }
    // Copied before the erase, which would leave a reference into the vector dangling. Of three
    // nodes the first is walked now, and the other two wait in the map for OnEnterArea.
    const K3Vector3 first = nodes->front().position;
    nodes->erase(nodes->begin());
    StartEnd(start, first, script);
}

// Takes the next pending leg from the map's list and walks it from where the body now stands. It
// acts only on maps of type 2, and with no pending legs it does nothing.
void CharAutoPath::OnEnterArea()
{
    LogicMap* map = Map();
    if (!map || map->GetMapType() != 2)
        return;
    script::VREFT<Item> keep(map);
    auto* nodes = static_cast<::NodeList*>(NodeList(map));
    if (!nodes || nodes->empty())
        return;
    if (!Posmgr())
        return;
    const K3Vector3 start = RelativeBodyPos();
    const K3Vector3 position = nodes->front().position;
    // Only the last leg carries the route's script and NPC.
    std::string script;
    // The size is tested before the erase below, so 1 means that the leg about to start is the
    // last. The script and the NPC id must be copied out while the node still exists.
    if (nodes->size() == 1)
    {
        script = nodes->front().script;
        m_nNpcRoleId = nodes->front().npcRoleId;
    }
    nodes->erase(nodes->begin());
    // StartEnd can reach StopAutoPath, which zeroes m_nNpcRoleId, so the id is held here and put
    // back once the walk runs. m_bToNpc then makes OnUpdate call ArriveAtNpc at the end.
    const int32_t npc = m_nNpcRoleId;
    StartEnd(start, position, script.c_str());
    if (npc != 0 && m_bWalking)
    {
        m_nNpcRoleId = npc;
        m_bToNpc = true;
    }
}

// Finds the NPC's point in one of two ways: from its definition's text, with a chain of areas if
// it stands elsewhere, or from the live position table. It then runs the script at once if the
// body is near enough, or starts the walk or its first leg. An empty script or a missing position
// manager ends the request before anything changes.
void CharAutoPath::SetNpcFPath(int roleId, int defId, const char* script)
{
    if (!Posmgr() || !hasText(script))
        return;
    m_strScript = script;
    LogicMap* map = Map();
    if (!map)
        return;
    script::VREFT<Item> keep(map);
    const int mapType = map->GetMapType();
    if (mapType == 2)
        ClearAPChgNode(map);
    {
        int32_t key = roleId;
        TBDATA::CDBRow role(kServerDb, "rolescp", 0, &key, 0);
        // A role whose row names another area is refused here. Without a row, as may be the case
        // for a roleId of -1, the request goes on with the definition id.
        if (role.IsReady() && role.GetInt(9) != m_nCurArea)
            return;
    }
    // The sign tells the two kinds of id apart: a positive one is a role, a negative one a
    // definition. With roleId -1 and defId 250 it becomes -250, which ArriveAtNpc later resolves
    // to a role on the map.
    m_nNpcRoleId = roleId == -1 ? -defId : roleId;

    K3Vector3 point(0, 0, 0);
    // Type 4 reads the definition's point even when it counts as a battle map, and type 6 takes
    // the live position even when it does not.
    if ((!CGameStatic::IsBattleMap(mapType) || mapType == 4) && mapType != 6)
    {
        int32_t key = defId;
        TBDATA::CDBRow def(kNpcDb, "npcdeftb", 0, &key, 0);
        if (!def.IsReady())
            return;
        const char* text = def.GetString(12);
        if (!text)
            return;
        const std::vector<std::string> pieces = SplitString(text, ",", 0);
        if (pieces.size() < 3)
            return;
        point = K3Vector3(float(std::atof(pieces[0].c_str())), float(std::atof(pieces[1].c_str())),
                          float(std::atof(pieces[2].c_str())));
        // The first entry for the definition decides. An NPC that is not listed keeps -1, which
        // the page's path procedure then gets as its target area.
        int targetArea = -1;
        for (const auto& [def2, area] : m_villageNpcAreas)
            if (def2 == defId)
            {
                targetArea = area;
                break;
            }
        if (targetArea != m_nCurArea)
            PlanAreaChain(map, targetArea, m_strScript.c_str(), point);
        // key still holds defId here. The role id found replaces only the local roleId, for the
        // FindUserByID below; m_nNpcRoleId keeps the value set above.
        TBDATA::CDBRow live(kServerDb, "rolescp", 5, &key, 0);
        if (live.IsReady())
            roleId = live.GetInt(0);
    }
    else
    {
        int32_t key = roleId;
        TBDATA::CDBRow pos(kServerDb, "role_pos_rote", 0, &key, 0);
        if (!pos.IsReady())
            return;
        point = K3Vector3(pos.GetFloat(1), pos.GetFloat(2), pos.GetFloat(3));
        // One unit in front of the NPC.
        const float angle = pos.GetFloat(5);
        // The angle is in radians: 0 moves the point by 1 in x, and a quarter turn moves it by 1
        // in z.
        point.x += std::cos(angle);
        point.z += std::sin(angle);
    }
    // StartEnd would refuse as well, but by then the first node would have been erased and the leg
    // lost.
    if (m_bKeyInterrupted)
        return;
    const K3Vector3 start = RelativeBodyPos();
    auto* nodes = static_cast<::NodeList*>(NodeList(map));
    if (!nodes)
        return;
    const int32_t npc = m_nNpcRoleId;
    if (nodes->empty())
    {
        // StartEnd refuses a walk this short for a standing body, so the script runs here at once,
        // with the NPC as its argument.
        if (flatDistance(start, point) < m_fMinPathDis)
        {
            auto* logic = dynamic_cast<LogicMap*>(KsLogicMap());
            Item* found = logic ? logic->FindUserByID(roleId) : nullptr;
            if (!found || m_strScript.empty())
                return;
            script::VREFT<Item> hold(found);
            RunOnWindow(m_strScript.c_str(), found);
            return;
        }
        const std::string arrival = m_strScript;
        StartEnd(start, point, arrival.c_str());
    }
    else
    {
        const K3Vector3 first = nodes->front().position;
        nodes->erase(nodes->begin());
        // No script for this leg, which also clears m_strScript. The name is not lost:
        // PlanAreaChain has put it into the nodes that stay in the map.
        StartEnd(start, first, nullptr);
    }
    // Only a walk that started ends at the NPC: a refused one must not make
    // the next plain walk greet it.
    if (m_bWalking)
    {
        m_nNpcRoleId = npc;
        m_bToNpc = true;
    }
}

// Finds the NPC on the map and runs the route's script with it. False means that there is no map
// or no such NPC; OnUpdate then stops the walk without running a script.
bool CharAutoPath::ArriveAtNpc()
{
    auto* logic = dynamic_cast<LogicMap*>(KsLogicMap());
    if (!logic)
        return false;
    script::VREFT<Item> keep(logic);
    // A negative id is a definition id, and of its roles the first one present on the map is
    // taken. For -250 with the rows 11 and 12, where only 12 is on the map, the id becomes 12.
    if (m_nNpcRoleId < 0)
    {
        m_nNpcRoleId = -m_nNpcRoleId;
        char sql[128];
        std::snprintf(sql, sizeof sql, "SELECT * FROM %s WHERE %s=%d", "rolescp", "roledefid", int(m_nNpcRoleId));
        xref<TBDATA::CDBTable> table(new TBDATA::CDBTable());
        table->Select(kServerDb, sql, nullptr, true);
        if (!table->IsReady())
            return false;
        for (int i = 0; i < table->GetRowCount(); ++i)
        {
            xref<TBDATA::CDBRow> row = table->GetRow(i);
            if (!row || !row->IsReady())
                continue;
            const int32_t candidate = row->GetInt(0);
            if (logic->FindUserByID(candidate))
            {
                m_nNpcRoleId = candidate;
                break;
            }
        }
    }
    Item* npc = logic->FindUserByID(m_nNpcRoleId);
    if (!npc)
        return false;
    if (!m_strScript.empty())
    {
        script::VREFT<Item> hold(npc);
        // Copied and cleared before the run: OnUpdate tests m_strScript after this method and
        // would otherwise start the same script again, and a name set by the script itself is not
        // wiped afterwards.
        const std::string arrival = m_strScript;
        m_strScript.clear();
        RunOnWindow(arrival.c_str(), npc);
    }
    return true;
}
