// The map's AI root: the engine worlds and Enter scripts of its areas, the
// map folder, the player poll and the debug display.
#include "aimapinfo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "evtmgrfind.h"
#include "flock/aiengworld.h"
#include "inspectkit.h"
#include "inspectkitfinder.h"
#include "lm3dcamera.h"
#include "lumofile.h"
#include "physscenequery.h"
#include "qfxdiskname.h"
#include "scriptvalue.h"
#include "window.h"
#include "xevent.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// While set, this service wins over the plug-in's in AIMapDebugDraw; null means no override. It is
// a plain pointer, so whoever sets it must keep the service alive until it is reset.
InspectKit* g_testDraw = nullptr;

// The runtime's form of a file name: ASCII capitals lowered, "\" to "/".
std::string Normalised(std::string text)
{
    // The normaliser edits its buffer in place and needs the closing NUL, so the text is copied
    // out of the string first; the result is read back up to the first NUL.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    File::normalizePath(buffer.data());
    return buffer.data();
}

// Looks only at the first two characters: a leading slash of either kind, or a letter followed by
// a colon. "/maps" and "d:/maps" pass, "maps/town" and an empty text do not.
bool IsAbsolute(const std::string& path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

// Unwraps the script value, asks it for its data-definition interface and returns a pointer into
// that object. The pointer is good only while the holder keeps the object referenced, so the two
// must be stored together. A value of another kind clears the holder and gives null, which drops
// the earlier definition.
DataDefine* DefineOf(script::ScriptObject* value, script::VREF& holder)
{
    script::VREF inner = value ? value->exuviate() : script::VREF();
    script::VREF as = inner ? inner->QueryInterface("ScriptObjDataDefine") : script::VREF();
    auto* d = dynamic_cast<ScriptObjDataDefine*>(as.get());
    holder = d ? as : script::VREF();
    return d ? &d->define : nullptr;
}
} // namespace

InspectKit* AIMapDebugDraw()
{
    // The override is tested first, so a test never reaches the plug-in lookup.
    if (g_testDraw)
        return g_testDraw;
    // Every brain asks on every tick: the plug-in's export is looked up
    // again only when modules were loaded or unloaded since.
    return inspectkit::FindServiceCached();
}

void SetAIMapDebugDrawForTest(InspectKit* service)
{
    g_testDraw = service;
}

IEventMgr* KestrinGetEvtMgr::GetEvtMgr() const
{
    return ResolveEventMgr(m_evtMgrHandle);
}

AIMapInfo::AIMapInfo()
{
    // The cast selects the IAddPlayerRgnInfo base, whose address within this object differs from
    // that of the item itself; the receiver of the event calls AddPlayerRgnInfo through it.
    playerRgnQuery.pointer = static_cast<IAddPlayerRgnInfo*>(this);
    // Reserves room only: the size stays 0, so the first records are appended and later polls
    // reuse the entries.
    playerRgns.reserve(100);
}

// Defined here because the header only declares AIEng_World, while this file has the full type
// when the map of world references is destroyed.
AIMapInfo::~AIMapInfo() = default;

void AIMapInfo::OnCreated()
{
    Item::OnCreated();
    // A handle that does not resolve now leaves the hub unset.
    const int64_t handle = FindEventMgrHandle(getGroup());
    m_evtMgrHandle = ResolveEventMgr(handle) ? handle : 0;
}

void AIMapInfo::OnUpdate(unsigned long /*updateCount*/)
{
    // Keeps the low 32 bits of the clock, which wrap about every 49.7 days; PollPlayers compares
    // with that in mind. The poll runs before the drawing, so the lines show the positions just
    // gathered.
    PollPlayers(uint32_t(uint64_t(currentTimeMillis())));
    if (InspectKit* kit = AIMapDebugDraw())
        DrawDebug(*kit);
}

void AIMapInfo::PollPlayers(uint32_t now)
{
    // Zero stands for "not scheduled yet": the first call only sets the time. From now = 1000 the
    // target is 1500; at 1500 the difference is 0 and nothing happens, at 1501 the hub is asked
    // and the next target is 2001. A target that wraps to exactly 0 is simply set again on the
    // next call.
    if (nextPlayerPoll == 0)
        nextPlayerPoll = now + kPlayerPollMs;
    // By the signed difference: where the 32-bit clock wraps, an unsigned
    // comparison would ask at once and then not for 49 days.
    if (int32_t(now - nextPlayerPoll) <= 0)
        return;
    // Only the count is reset; the old entries stay in the vector to be overwritten. Without a hub
    // the count remains 0 and no player lines are drawn.
    playerRgnCount = 0;
    // The hub calls AddPlayerRgnInfo once per player before this returns.
    if (IEventMgr* hub = GetEvtMgr())
        hub->FireEvent(&playerRgnQuery);
    // Counted from now and not from the missed target, so a long frame is followed by one query
    // and not by a burst of them.
    nextPlayerPoll = now + kPlayerPollMs;
}

// The vector never shrinks, so its size is not the number of players. After a poll with three
// players and then one with two, the count is 2 and the third entry is stale: readers must stop at
// playerRgnCount.
uint32_t AIMapInfo::AddPlayerRgnInfo(const PlayerRgnInfo& record)
{
    if (playerRgnCount < playerRgns.size())
        playerRgns[playerRgnCount] = record;
    else
        playerRgns.push_back(record);
    return ++playerRgnCount;
}

bool AIMapInfo::OnListenEvent(GameEventRec* /*e*/)
{
    return true;
}

uint32_t AIMapInfo::CellColour(int32_t kind)
{
    switch (kind)
    {
    case 0:
        return 0xFF00FF00;
    case 1:
        return 0xFFFFFF00;
    case 3:
        return 0xFF00FFFF;
    case 10:
        return 0xFF0000FF;
    case 13:
        return 0xFFFF0000;
    default:
        // Grey, so that a cell of another encoding still shows.
        return 0xFF808080;
    }
}

int32_t AIMapInfo::VisualGridCells() const
{
    const float cell = envInfo.CellSize();
    // Also false for a radius that is not a number.
    if (!(visualGridRadius > 0.0f) || !(cell > 0.0f))
        return 0;
    // Rounds to the nearest cell, halves upward: radius 10 over cells of 4 gives 2.5 and so 3,
    // while radius 1 gives 0 and draws nothing. The limit is tested on the double, before the
    // cast, because a huge or infinite value does not fit an int32_t.
    const double n = std::floor(double(visualGridRadius) / double(cell) + 0.5);
    return n >= kVisualGridCells ? kVisualGridCells : int32_t(n);
}

void AIMapInfo::DrawDebug(InspectKit& kit)
{
    for (uint32_t i = 0; i < playerRgnCount && i < playerRgns.size(); ++i)
    {
        const float* p = playerRgns[i].pos;
        kit.DrawLine(D3DXVECTOR3(p[0], p[1], p[2]), D3DXVECTOR3(p[0], p[1] + 10.0f, p[2]), kPlayerColour);
    }
    const int32_t n = VisualGridCells();
    // Leaves before the camera is looked up, so a display that is off costs almost nothing per
    // update.
    if (n <= 0)
        return;
    LM3D_Camera* camera = GetCameraFromItem(this);
    if (!camera)
        return;
    const K3Vector3& eye = camera->get_Pos();
    int32_t cx = 0, cy = 0, cz = 0;
    envInfo.WorldToCell(D3DXVECTOR3(eye.x, eye.y, eye.z), cx, cy, cz);
    // Cells outside the grid answer solid but are no collision of the map:
    // the walk keeps to the grid (in 64-bit sums, so a camera cell near the
    // integer limits cannot wrap round onto it).
    const int64_t n64 = n;
    // Held in 64 bits so that the products with the block counts below are computed in 64 bits
    // too.
    const int64_t perBlock = envInfo.CellsPerBlock();
    const int64_t cells[3] = {envInfo.BlockCountX() * perBlock, envInfo.BlockCountY() * perBlock,
                              envInfo.BlockCountZ() * perBlock};
    const int64_t centre[3] = {cx, cy, cz};
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
    {
        // With the camera in cell 5, n = 32 and 64 cells on the axis, the walk covers 0 to 36.
        // With the camera in cell 200 it would start at 168 and end at 64, so the loop does not
        // run. Each axis covers at most 2 * n cells, hence at most 64.
        lo[a] = std::max<int64_t>(centre[a] - n64, 0);
        hi[a] = std::min<int64_t>(centre[a] + n64, cells[a]); // exclusive
    }
    D3DXVECTOR3 boxMin, boxMax;
    for (int64_t x = lo[0]; x < hi[0]; ++x)
        for (int64_t y = lo[1]; y < hi[1]; ++y)
            for (int64_t z = lo[2]; z < hi[2]; ++z)
            {
                const int32_t X = int32_t(x), Y = int32_t(y), Z = int32_t(z);
                if (!envInfo.IsBlockedCell(X, Y, Z))
                    continue;
                envInfo.CellToBox(X, Y, Z, boxMin, boxMax);
                kit.DrawBox(boxMin, boxMax, CellColour(envInfo.GetCellKind(X, Y, Z)));
            }
}

bool AIMapInfo::IsBlocked(const D3DXVECTOR3& point)
{
    int32_t x = 0, y = 0, z = 0;
    // The point is tested as the cell that contains it, so a point off the grid counts as blocked.
    envInfo.WorldToCell(point, x, y, z);
    return envInfo.IsBlockedCell(x, y, z);
}

bool AIMapInfo::IsLineBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t* steps)
{
    return envInfo.IsLineBlocked(from, to, steps);
}

// Walks one line per cell layer between the height of from and height above it, and returns the
// share of free ones. Start and end rise together, so the lines are parallel. If from lies in
// layer 2 and its raised point in layer 5, there are 4 layers; 3 free ones give 0.75.
float AIMapInfo::GetPassRate(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height)
{
    // Without a valid grid there is nothing to collide with, so every line passes.
    if (!envInfo.IsValid())
        return 1.0f;
    int32_t ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0, tx = 0, ty = 0, tz = 0;
    envInfo.WorldToCell(from, ax, ay, az);
    envInfo.WorldToCell(to, bx, by, bz);
    envInfo.WorldToCell(D3DXVECTOR3(from.x, from.y + height, from.z), tx, ty, tz);
    // A negative height counts the one layer of from, never none.
    const int64_t total = std::max<int64_t>(1, int64_t(ty) - int64_t(ay) + 1);
    // A layer that starts outside the grid is blocked at its first cell, so
    // only the layers inside it are walked, however high the height.
    const int64_t cellsY = int64_t(envInfo.BlockCountY()) * envInfo.CellsPerBlock();
    // Skipped layers still count in total, as blocked. With from in layer -1 and 4 layers, k
    // starts at 1 and the result is at most 0.75. At the top, with 4 grid layers, from in layer 2
    // and total 4, k ends at 1 and the result is at most 0.5.
    const int64_t first = std::max<int64_t>(0, -int64_t(ay));
    const int64_t last = std::min<int64_t>(total - 1, cellsY - 1 - int64_t(ay));
    int64_t free = 0;
    for (int64_t k = first; k <= last; ++k)
    {
        const int64_t endY = int64_t(by) + k;
        // Each later layer ends higher still, so the walk can stop; the layers left out count as
        // blocked.
        if (endY > INT32_MAX)
            break;
        if (!envInfo.IsLineBlocked(ax, int32_t(ay + k), az, bx, int32_t(endY), bz))
            ++free;
    }
    // The total is at least 1, so the division is always defined and the result lies between 0 and
    // 1.
    return float(free) / float(total);
}

void AIMapInfo::SetGridWorld(script::ScriptObject* value)
{
    script::VREF inner = value ? value->exuviate() : script::VREF();
    script::VREF item = inner ? inner->QueryInterface("Item") : script::VREF();
    if (!item)
        return;
    void* query = nullptr;
    // Both the answer and the pointer must be good before the grid's source is replaced; otherwise
    // the grid keeps the one it has.
    if (item->QueryInterface2(IID_IPhysSceneQuery, &query) && query)
        envInfo.SetWorld(static_cast<IPhysSceneQuery*>(query));
}

AIEng_World* AIMapInfo::GetAIMgr(int areaId)
{
    if (auto it = aiMgrs.find(areaId); it != aiMgrs.end())
        return it->second.get();
    Item* made = __NEW(__FILE__, __LINE__, "AIE_World", this, true);
    // The class is chosen by name at run time, so the type of the new child must be checked. A
    // child of another type is deleted and nothing is stored, so the next request tries again.
    auto* world = dynamic_cast<AIEng_World*>(made);
    if (!world)
    {
        if (made)
            made->del();
        return nullptr;
    }
    // Stored before the "offpos" script call: if that script asks for the same area, it finds this
    // world and does not make a second one.
    aiMgrs[areaId] = world;
    const K3Vector3 off = map2.GetAreaOffPos(areaId);
    script::ARGS args;
    args.add(double(off.x));
    args.add(double(off.y));
    args.add(double(off.z));
    static constexpr int kOffPos = script::idOf("offpos");
    world->script_callfunc(kOffPos, args, nullptr);
    bool log = false;
    if (Window* w = getWindow())
        if (script::VREF v = w->getOwnVar("debugai"))
            log = v->to_long() > 0;
    // Read once, when the world is made; a later change of "debugai" does not reach worlds that
    // exist already through this method.
    world->logEnabled = log;
    return world;
}

AIEng_World* AIMapInfo::GetAIMgrByRelAID(int relId)
{
    if (relId < 0 || relId >= 10)
    {
        alert("ai AIMapInfo::GetAIMgrByRelAID: Invalid param [ %d], should <10", relId);
        return nullptr;
    }
    // The area id carries the map in its upper digits: map 12 with relId 3 is area 123.
    // GetEnterScript takes the last digit back out with % 10.
    return GetAIMgr(mapId * 10 + relId);
}

Item* AIMapInfo::GetEnterScript(int areaId)
{
    if (auto it = enterScripts.find(areaId); it != enterScripts.end())
        return it->second.get();
    Item* made = __NEW(__FILE__, __LINE__, "Item", this, true);
    if (!made)
        return nullptr;
    // Stored before the load, so a script that asks for its area's item while loading gets this
    // one. The entry stays whatever the load does, so the file is not read again.
    enterScripts[areaId] = made;
    // Holds the full area id, not the map id, and is set before the load so the file's script can
    // read it. Area 123 gets "mapid" 123 and "/Enter3.gml".
    made->setVar("mapid", script::VREF(new script::LongObject(areaId)).get());
    char name[32];
    std::snprintf(name, sizeof name, "/Enter%d.gml", areaId % 10);
    made->load((mapPath + name).c_str(), 0);
    return made;
}

// The first arrival in an area also creates and loads its script, so this call can read a file.
// The arriving item is the procedure's only argument.
void AIMapInfo::RunEnter(const char* procedure, Item* item, int areaId)
{
    Item* script = GetEnterScript(areaId);
    if (!script)
        return;
    script->scriptprc(procedure, script::ARGS(item));
}

void AIMapInfo::OnAIEnter(Item* ai, int areaId)
{
    RunEnter("AIEnter", ai, areaId);
}

void AIMapInfo::OnPlayerEnter(Item* proxy, int areaId)
{
    RunEnter("PlayerEnter", proxy, areaId);
}

void AIMapInfo::SetMapPath(const char* path, int id)
{
    Item* objects = find("_gameobjs", 1);
    if (objects)
        objects->delAllChild();
    std::map<int, script::VREFT<AIEng_World>> gone;
    // The map is emptied before the worlds are deleted, so a lookup made during a deletion cannot
    // return a world that is going away.
    gone.swap(aiMgrs);
    for (auto& [area, world] : gone)
        if (world)
            world->del();
    // Uses the base path as it is now: "BaseMapPath" must be set first, and changing it later does
    // not move this folder. A null path leaves the base path with a trailing slash.
    mapPath = baseMapPath + "/" + (path ? path : "");
    mapId = id;
    // Loaded last, when the old worlds are gone and the folder and map id are the new ones, so
    // objects that ask for a world by relId while loading get one of the new map.
    if (objects)
        objects->load((mapPath + "/MapStaticObj.gml").c_str(), 0);
}

void AIMapInfo::SetBaseMapPath(const char* path)
{
    std::string text(path ? path : "");
    for (char& c : text)
        if (c == '\\')
            c = '/';
    std::string full = text.empty() ? std::string() : qfx::disk::RealPath(text.c_str());
    // An empty answer for a non-empty text means the path could not be resolved. An absolute one
    // is then taken as written, and a relative one is joined to the working folder: "maps" under
    // "/srv/game" becomes "/srv/game/maps".
    if (full.empty() && !text.empty())
    {
        if (IsAbsolute(text))
            full = text;
        else if (const std::string cwd = qfx::disk::CurrentDir(); !cwd.empty())
            full = cwd + "/" + text;
    }
    // If even the working folder is unknown, the caller's own text is used. An unresolved
    // "D:\Maps" ends as "d:/maps".
    baseMapPath = Normalised(full.empty() ? std::string(path ? path : "") : full);
}

void AIMapInfo::DataChanged()
{
    Window* w = getWindow();
    if (!w)
        return;
    Event e(DataChangedEventId(), 0, 0, this);
    w->outEvent(&e, true, true);
}

const script::MemberTable& AIMapInfo::scriptMemberTable()
{
    using M = script::Members<AIMapInfo>;
    // Built once, on the first call, and shared by all instances; each handler therefore receives
    // its object as an argument. A name listed as both method and setter can be called or assigned
    // with the same effect.
    static const script::MemberTable t = script::MemberTable::make<AIMapInfo, Item>({
        M::method("debug",
                  [](AIMapInfo& m, A& a)
                  {
                      m.debug = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(n) above 0: the debug switch on (kept, not read)"),
        M::setter("debug",
                  [](AIMapInfo& m, A& a)
                  {
                      m.debug = a.toLong(0) > 0;
                      return true;
                  })
            .doc("(n) as the call"),
        M::method("LoadMap",
                  [](AIMapInfo& m, A& a)
                  {
                      // Its failures are the map file's own messages.
                      m.map2.LoadAllMapInfo(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(path) reads the map AI file: areas, area changes, idle tables"),
        M::method("SetGridWorld",
                  [](AIMapInfo& m, A& a)
                  {
                      m.SetGridWorld(a.object(0));
                      return Ret::ok();
                  })
            .doc("(physics) the collision grid is built from the static collision of this physics object"),
        M::method("SetGridGroupSize",
                  [](AIMapInfo& m, A& a)
                  {
                      // Gives the grid its layout; "CalcGrid" then fills it from the world that
                      // "SetGridWorld" supplied.
                      m.envInfo.Init(float(a.toDouble(0)), int32_t(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(blocksize, cells) lays the collision grid over the world in blocks of cells x cells x cells"),
        M::method("CalcGrid",
                  [](AIMapInfo& m, A&)
                  {
                      m.envInfo.Calc();
                      return Ret::ok();
                  })
            .doc("samples the world into the collision grid"),
        M::method("SaveCollData",
                  [](AIMapInfo& m, A& a)
                  {
                      const char* path = a.cstr(0);
                      // A result of 0 or less counts as failure. The script call still returns
                      // normally, so the alert is the only sign of it.
                      if (m.envInfo.Save(path) <= 0)
                          m.alert("SaveFile %s Error", path);
                      return Ret::ok();
                  })
            .doc("(file) writes the collision grid; alerts when it cannot"),
        M::method("LoadCollData",
                  [](AIMapInfo& m, A& a)
                  {
                      const char* path = a.cstr(0);
                      if (!m.envInfo.Load(path))
                          m.alert("ai LoadFile %s Error", path);
                      return Ret::ok();
                  })
            .doc("(file) reads the collision grid; alerts when it cannot (the grid stays as it was)"),
        M::method("VisualGrid",
                  [](AIMapInfo& m, A& a)
                  {
                      // Stored unchecked; VisualGridCells turns zero, negative and not-a-number
                      // radii into "nothing to draw" on each update.
                      m.visualGridRadius = float(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(radius) draws the blocked cells of the collision grid around the camera; 0 or less: off"),
        M::method("VisualGridCenter",
                  [](AIMapInfo& m, A& a)
                  {
                      for (int i = 0; i < 3; ++i)
                          m.visualGridCenter[i] = float(a.toDouble(i));
                      return Ret::ok();
                  })
            .doc("(x, y, z) kept; the display centres on the camera"),
        M::method("SetNpcDataDefine",
                  [](AIMapInfo& m, A& a)
                  {
                      // Pointer and holder are replaced in one step, so the definition lives as
                      // long as this object points to it.
                      m.npcDataDefine = DefineOf(a.object(0), m.m_npcDefineHolder);
                      return Ret::ok();
                  })
            .doc("(ScriptDataDefine) the NPCs' data definition; null when it is none"),
        M::method("SetAIEEvtDataDefine",
                  [](AIMapInfo& m, A& a)
                  {
                      m.aieEvtDataDefine = DefineOf(a.object(0), m.m_aieDefineHolder);
                      return Ret::ok();
                  })
            .doc("(ScriptDataDefine) the engine events' data definition; null when it is none"),
        M::method("SetMapPath",
                  [](AIMapInfo& m, A& a)
                  {
                      m.SetMapPath(a.cstr(0), int(a.toLong(1)));
                      return Ret::ok();
                  })
            .doc("(path, mapid) the map's folder under the base path: the engine worlds go, \"_gameobjs\" "
                 "is emptied and gets the folder's \"MapStaticObj.gml\""),
        M::method("BaseMapPath",
                  [](AIMapInfo& m, A& a)
                  {
                      m.SetBaseMapPath(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(path) the folder of all maps, made absolute"),
        M::setter("BaseMapPath",
                  [](AIMapInfo& m, A& a)
                  {
                      m.SetBaseMapPath(a.cstr(0));
                      return true;
                  })
            .doc("(path) as the call"),
        M::method("SetDataDB",
                  [](AIMapInfo& m, A& a)
                  {
                      m.m_dataDB = DataSourceOf(a.object(0), "MDBDB", m.m_dataDBHolder);
                      // With no usable source the holder is cleared as well, so no object is kept
                      // alive without a pointer into it.
                      if (!m.m_dataDB)
                          m.m_dataDBHolder = nullptr;
                      return Ret::ok();
                  })
            .doc("(MDBDB) the data source the engine events read; none when it is no MDBDB"),
        M::method("DataChged",
                  [](AIMapInfo& m, A&)
                  {
                      m.DataChanged();
                      return Ret::ok();
                  })
            .doc("every ItemData of the window loads its record again"),
    });
    return t;
}
