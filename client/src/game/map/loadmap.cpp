/*
 * Carries out a map load described by a control row, and passes preload requests on to script.
 * Column 4 of that row is read as an integer, so the item waiting for the load is registered under
 * a numeric handle. OnLoadMap turns the handle back into the item, has the item's group load the
 * map, reports the end to the item and then withdraws the handle. The second class looks up map
 * files and gathers NPC ids, but leaves the loading itself to script functions of its parent.
 */
#include "game/map/loadmap.h"

#include <map>
#include <memory>

#include "ixprobe.h"
#include "qfxtrace.h"
#include "kscutil.h"
#include "qfxnativeobjects.h"

namespace
{
using script::MemberArgs;
using script::Ret;

constexpr char kUiDb[] = "GameUI.mdb";
constexpr char kGameDb[] = "game.mdb";
constexpr char kClientDb[] = "k_g_clinet.mdb";

// Opens the row anew for each use. The last argument is 1 here, while the map tables, which are
// just read, are opened with 0.
TBDATA::CDBRow controlRow()
{
    int32_t key = 0;
    return TBDATA::CDBRow(kUiDb, "LoadMap", 0, &key, 1);
}
} // namespace

// ---- LoadMap ----

const script::MemberTable& LoadMap::scriptMemberTable()
{
    using M = script::Members<LoadMap>;
    static const script::MemberTable t = script::MemberTable::make<LoadMap, Item>({
        M::method("LoadUserInfo",
                  [](LoadMap& l, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      l.LoadUserInfo(a.cstr(0));
                      return Ret::ok();
                  })
            .doc("(text) a;b;c;... runs the page's InitPlayerIcon(a, b, c) for each complete group of three"),
        M::method("OnLoadMap",
                  [](LoadMap& l, MemberArgs& a)
                  {
                      if (a.count() != 0)
                          return Ret::err();
                      l.OnLoadMap();
                      return Ret::ok();
                  })
            .doc("loads the map the control row names for the item column 4 names"),
        M::method("UserLoadMapEnd",
                  [](LoadMap& l, MemberArgs& a)
                  {
                      if (a.count() != 1)
                          return Ret::err();
                      l.scriptprc("UserLoadMapEnd", script::ARGS(a.cstr(0)));
                      return Ret::ok();
                  })
            .doc("(text) runs the item's own UserLoadMapEnd with the text"),
        M::method("OnReCall", [](LoadMap&, MemberArgs&) { return Ret::ok(); }).doc("no effect"),
        M::method("CallerHandle",
                  [](LoadMap& l, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      script::ScriptObject* o = a.object(0);
                      VREF as = o ? o->QueryInterface("Item") : VREF();
                      return Ret::integer(static_cast<long>(l.CallerHandle(dynamic_cast<Item*>(as.get()))));
                  })
            .doc("(item) the number the control row's column 4 takes for the item"),
    });
    return t;
}

LoadMap::LoadMap() = default;

LoadMap::~LoadMap()
{
    // Repeats what OnDelete does, for an object destroyed without it; after OnDelete the list is
    // empty and this does nothing.
    dropAllCallers();
}

bool LoadMap::OnDelete()
{
    dropAllCallers();
    m_pCaller = nullptr;
    return Item::OnDelete();
}

void LoadMap::dropAllCallers()
{
    // The handle table is shared and holds plain pointers to these records, so the handles must go
    // before the records are freed.
    for (const auto& r : m_callers)
        qfx::NativeObjectTable::instance().remove(r->handle);
    m_callers.clear();
}

void LoadMap::dropCaller(int64_t handle)
{
    for (auto it = m_callers.begin(); it != m_callers.end(); ++it)
        if ((*it)->handle == handle)
        {
            qfx::NativeObjectTable::instance().remove(handle);
            // Erasing invalidates the iterator, so the loop has to end here.
            m_callers.erase(it);
            return;
        }
}

void LoadMap::OnCreated()
{
    int32_t key = 0;
    m_rowLoadMap.Open(kUiDb, "LoadMap", 0, &key, 1);
}

// Gives an item the same handle as long as its record stands. A null item gives 0, the value that
// OnLoadMap takes to mean that nobody is waiting.
int64_t LoadMap::CallerHandle(Item* item)
{
    if (!item)
        return 0;
    // Records of items deleted since, and spent handles, go first.
    for (size_t i = m_callers.size(); i-- > 0;)
    {
        // Walking from the back keeps the indices still to be visited valid when an entry is
        // erased.
        CallerRecord* r = m_callers[i].get();
        // Another LoadMap may have spent the handle, which removes it from the shared table but
        // leaves the record here. The lookup then no longer returns this record.
        if (r->item->isDestroyed() || qfx::NativeObjectTable::instance().find(r->handle, kCallerType) != r)
        {
            qfx::NativeObjectTable::instance().remove(r->handle);
            m_callers.erase(m_callers.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (const auto& r : m_callers)
        if (r->item.get() == item)
            return r->handle;
    auto record = std::make_unique<CallerRecord>();
    record->item = item;
    // The table keeps the record's address. Each record is allocated on its own, so that address
    // stays good when the vector grows or entries move.
    record->handle = qfx::NativeObjectTable::instance().add(kCallerType, record.get());
    m_callers.push_back(std::move(record));
    return m_callers.back()->handle;
}

// Looks in the shared table and not in m_callers, so a handle given out by another LoadMap
// resolves as well. An unknown handle or a destroyed item gives null.
Item* LoadMap::ResolveCaller(int64_t handle)
{
    auto* record = static_cast<CallerRecord*>(qfx::NativeObjectTable::instance().find(handle, kCallerType));
    if (!record || !record->item || record->item->isDestroyed())
        return nullptr;
    return record->item.get();
}

void LoadMap::OnLoadMap()
{
    _qfxLevelTraceA(360, "LoadMap::OnLoadMap 开始加载地图\n");
    TBDATA::CDBRow control = controlRow();
    if (!control.IsReady())
        return;
    const int32_t mapId = control.GetInt(1);
    _qfxLevelTraceA(363, "LoadMap::OnLoadMap 加载地图[%d]\n", mapId);
    int32_t key = mapId;
    TBDATA::CDBRow info(kGameDb, "MapInfo", 0, &key, 0);
    if (!info.IsReady())
        return;
    const char* file = info.GetString(15);
    _qfxLevelTraceA(363, "LoadMap::OnLoadMap 加载地图[%s]\n", file ? file : "");
    const int64_t handle = control.GetInt(4);
    if (handle == 0)
        return;
    Item* caller = ResolveCaller(handle);
    if (!caller)
        return;
    static const int kLoadmap = script::ScrivoObject::hascord("loadmap", -1);
    // An item without a group skips the loadmap call but is still told that the load has ended.
    if (Item* group = caller->getGroup())
    {
        script::ARGS args(static_cast<long>(mapId));
        args.add(file ? file : "");
        group->script_callfunc(kLoadmap, args, nullptr);
    }
    m_pCaller = caller;
    endOfLoad();
    // The handle is spent, whichever loading screen gave it.
    if (auto* record = static_cast<CallerRecord*>(qfx::NativeObjectTable::instance().find(handle, kCallerType)))
        if (record->item.get() == caller)
            qfx::NativeObjectTable::instance().remove(handle);
    // Frees the record if this object made it. A record owned by another LoadMap stays there until
    // that one next sweeps its list.
    dropCaller(handle);
}

void LoadMap::endOfLoad()
{
    if (!m_pCaller)
        return;
    // The scripts below may delete this LoadMap's reference through OnDelete, so a local one keeps
    // the item alive to the end.
    script::VREFT<Item> caller = m_pCaller;
    static const int kEndLoadMap = script::ScrivoObject::hascord("EndLoadMap", -1);
    // The item is told by two routes, its script procedure and then its member function. The first
    // may destroy it, hence the test before the second.
    caller->scriptprc("EndLoadMap");
    if (!caller->isDestroyed())
        caller->script_callfunc(kEndLoadMap, script::ARGS(), nullptr);
    _qfxLevelTraceA(360, "LoadMap::OnReCall 地图加载完成回调函数,并设置this[0]\n");
    TBDATA::CDBRow control = controlRow();
    if (control.IsReady())
        control.SetInt(4, 0);
    m_pCaller = nullptr;
}

void LoadMap::LoadUserInfo(const char* text)
{
    const std::vector<std::string> pieces = SplitString(text ? text : "", ";", 0);
    if (pieces.size() <= 2)
        return;
    // The bound admits complete groups only: "a;b;c;d" splits into four pieces, giving one call
    // with a, b and c, while d is dropped.
    for (size_t i = 0; i + 3 <= pieces.size(); i += 3)
    {
        script::ARGS args(pieces[i].c_str());
        args.add(pieces[i + 1].c_str());
        args.add(pieces[i + 2].c_str());
        scriptprc("InitPlayerIcon", args);
        _qfxTraceA("InitPlayerIcon:%s %s %s\n", pieces[i].c_str(), pieces[i + 1].c_str(), pieces[i + 2].c_str());
    }
}

// ---- KsPreLoad ----

struct KsPreLoadMembers
{
    using M = script::Members<KsPreLoad>;

    static const script::MemberTable& table()
    {
        static const script::MemberTable t = script::MemberTable::make<KsPreLoad, Item>({
            M::method("SetLoadState",
                      [](KsPreLoad& p, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          p.m_nLoadState = static_cast<int>(a.toLong(0));
                          return Ret::ok();
                      })
                .doc("(state) 1 while NPC files are collected for StartLoadNPCFile"),
            M::method("SetLoadGml",
                      [](KsPreLoad& p, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          p.m_pLoadGml = a.value(0);
                          return Ret::ok();
                      })
                .doc("(object) kept for the page"),
            M::method("ClearLoadGml",
                      [](KsPreLoad& p, MemberArgs&)
                      {
                          p.m_pLoadGml = nullptr;
                          return Ret::ok();
                      })
                .doc("drops the object of SetLoadGml"),
            M::method("LoadMapFile",
                      [](KsPreLoad& p, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          p.LoadMapFile(static_cast<int>(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(map id) hands the map's file to the parent's loadmapByThread"),
            M::method("LoadUserFile",
                      [](KsPreLoad&, MemberArgs& a) { return a.count() < 1 ? Ret::err() : Ret::ok(); })
                .doc("(integer) no effect"),
            M::method("LoadNPCFile",
                      [](KsPreLoad& p, MemberArgs& a)
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          p.m_vecNpcFile.push_back(static_cast<int>(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(id) collects an NPC file id"),
            M::method("StartLoadNPCFile",
                      [](KsPreLoad& p, MemberArgs&)
                      {
                          p.StartLoadNPCFile();
                          return Ret::ok();
                      })
                .doc("in load state 1: the parent's GetUserFile, then LoadNPCFile(id) for each collected id"),
        });
        return t;
    }
};

const script::MemberTable& KsPreLoad::scriptMemberTable()
{
    return KsPreLoadMembers::table();
}

KsPreLoad::KsPreLoad() = default;

KsPreLoad::~KsPreLoad() = default;

// GameMap::loadMap reaches this by name with the new map id. Only the file name from column 1 is
// handed on; a null column becomes an empty text.
void KsPreLoad::LoadMapFile(int mapId)
{
    int32_t key = mapId;
    TBDATA::CDBRow row(kClientDb, "mapdef", 0, &key, 0);
    if (!row.IsReady())
    {
        print("GameMap没有打开数据库%s:%s！", kClientDb, "mapdef");
        return;
    }
    if (Item* parent = getParent())
    {
        const char* file = row.GetString(1);
        parent->scriptprc("loadmapByThread", script::ARGS(file ? file : ""));
    }
}

void KsPreLoad::StartLoadNPCFile()
{
    Item* parent = getParent();
    // In any other state the collected ids are kept, so a later call in state 1 can still use
    // them.
    if (!parent || m_nLoadState != 1)
        return;
    // Keeps the parent alive across the script calls, which may let go of it.
    script::VREFT<Item> hold = parent;
    parent->scriptprc("GetUserFile");
    // Copied after GetUserFile, so ids which that script collects are included. The loop uses the
    // copy because a call may add to m_vecNpcFile and move its storage.
    const std::vector<int> ids = m_vecNpcFile;
    for (int id : ids)
        parent->scriptprc("LoadNPCFile", script::ARGS(id));
    m_vecNpcFile.clear();
    // One batch per request: SetLoadState has to set 1 again before the next start has an effect.
    m_nLoadState = 0;
}
