// The map's AI root: the engine worlds and Enter scripts of its areas, the
// map folder, the player poll and the debug display.
#include "aimapinfo.h"

#include <cstdio>
#include <vector>

#include "aidata/datadefine.h"
#include "aidata/datasource.h"
#include "evtmgrfind.h"
#include "flock/aiengworld.h"
#include "inspectkit.h"
#include "inspectkitfinder.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "scriptvalue.h"
#include "window.h"
#include "xevent.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

InspectKit* g_testDraw = nullptr;

// The runtime's form of a file name: ASCII capitals lowered, "\" to "/".
std::string Normalised(std::string text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    File::normalizePath(buffer.data());
    return buffer.data();
}

bool IsAbsolute(const std::string& path)
{
    if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
        return true;
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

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
    return g_testDraw ? g_testDraw : inspectkit::FindLoadedService();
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
    playerRgnQuery.pointer = static_cast<IAddPlayerRgnInfo*>(this);
    playerRgns.reserve(100);
}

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
    PollPlayers(uint32_t(uint64_t(currentTimeMillis())));
    if (InspectKit* kit = AIMapDebugDraw())
        DrawDebug(*kit);
}

void AIMapInfo::PollPlayers(uint32_t now)
{
    if (nextPlayerPoll == 0)
        nextPlayerPoll = now + kPlayerPollMs;
    if (now <= nextPlayerPoll)
        return;
    playerRgnCount = 0;
    // The hub calls AddPlayerRgnInfo once per player before this returns.
    if (IEventMgr* hub = GetEvtMgr())
        hub->FireEvent(&playerRgnQuery);
    nextPlayerPoll = now + kPlayerPollMs;
}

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

void AIMapInfo::DrawDebug(InspectKit& kit)
{
    for (uint32_t i = 0; i < playerRgnCount && i < playerRgns.size(); ++i)
    {
        const float* p = playerRgns[i].pos;
        kit.DrawLine(D3DXVECTOR3(p[0], p[1], p[2]), D3DXVECTOR3(p[0], p[1] + 10.0f, p[2]), 0);
    }
}

AIEng_World* AIMapInfo::GetAIMgr(int areaId)
{
    if (auto it = aiMgrs.find(areaId); it != aiMgrs.end())
        return it->second.get();
    Item* made = __NEW(__FILE__, __LINE__, "AIE_World", this, true);
    auto* world = dynamic_cast<AIEng_World*>(made);
    if (!world)
    {
        if (made)
            made->del();
        return nullptr;
    }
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
    return GetAIMgr(mapId * 10 + relId);
}

Item* AIMapInfo::GetEnterScript(int areaId)
{
    if (auto it = enterScripts.find(areaId); it != enterScripts.end())
        return it->second.get();
    Item* made = __NEW(__FILE__, __LINE__, "Item", this, true);
    if (!made)
        return nullptr;
    enterScripts[areaId] = made;
    made->setVar("mapid", script::VREF(new script::LongObject(areaId)).get());
    char name[32];
    std::snprintf(name, sizeof name, "/Enter%d.gml", areaId % 10);
    made->load((mapPath + name).c_str(), 0);
    return made;
}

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
    gone.swap(aiMgrs);
    for (auto& [area, world] : gone)
        if (world)
            world->del();
    mapPath = baseMapPath + "/" + (path ? path : "");
    mapId = id;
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
    if (full.empty() && !text.empty())
    {
        if (IsAbsolute(text))
            full = text;
        else if (const std::string cwd = qfx::disk::CurrentDir(); !cwd.empty())
            full = cwd + "/" + text;
    }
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
            .doc("n: as the call"),
        M::method("LoadMap",
                  [](AIMapInfo& m, A& a)
                  {
                      // Its failures are the map file's own messages.
                      m.map2.LoadAllMapInfo(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(path) reads the map AI file: areas, area changes, idle tables"),
        M::method("VisualGrid",
                  [](AIMapInfo& m, A& a)
                  {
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
            .doc("path: as the call"),
        M::method("SetDataDB",
                  [](AIMapInfo& m, A& a)
                  {
                      m.m_dataDB = DataSourceOf(a.object(0), "MDBDB", m.m_dataDBHolder);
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
