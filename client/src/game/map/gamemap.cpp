// GameMap: loading a map by id, building its area scenes, and configuring
// the area that becomes current.
#include "game/map/gamemap.h"

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "sceneinterface.h"
#include "speelcheckinterface.h"

namespace
{
constexpr const char* kClientDb = CGameStatic::kClientDb;

int id(const char* name)
{
    return script::ScrivoObject::hascord(name, -1);
}

// A missing item and an item without the interface both give null, so callers need a single test.
SpeelCheckInterface* speelOf(Item* item)
{
    if (!item)
        return nullptr;
    VREF as = item->QueryInterface("SpeelCheck");
    return dynamic_cast<SpeelCheckInterface*>(as.get());
}

script::ARGS oneItem(Item* item)
{
    return script::ARGS(static_cast<script::ScriptObject*>(item));
}
} // namespace

GameMap::GameMap() = default;
GameMap::~GameMap() = default;

void GameMap::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->trace("GameMap::update enter\n");
    Item::update();
    probe->trace("GameMap::update leave\n");
}

bool GameMap::OnDelete()
{
    m_vecScene.clear();
    m_vecAreaRow.clear();
    m_relMap = xref<TBDATA::CRelateTable>();
    m_mapRow = xref<TBDATA::CDBRow>();
    m_pLogicMap = script::VREFT<LogicMap>();
    // The plain pointers here and below are cleared together with the references that belong to
    // them, so none is left pointing at a partner that has been let go.
    m_pMapIds = nullptr;
    m_pMapCTexture = script::VREFT<MapCTexture>();
    m_pFootPrint = nullptr;
    m_pFootPrintItem = script::VREFT<Item>();
    m_pPreLoad = script::VREFT<Item>();
    return Item::OnDelete();
}

// Searches the whole group when there is one, otherwise just this map's own subtree. An item
// already marked destroyed counts as not found.
Item* GameMap::FindInGroup(const char* name, int depth)
{
    Item* group = getGroup();
    Item* found = group ? group->find(name, depth) : find(name, depth);
    return found && !found->isDestroyed() ? found : nullptr;
}

void GameMap::CallAll(const char* name, const script::Argument& args)
{
    Item* group = getGroup();
    if (!group)
        return;
    // The handlers may let go of the group during the first call; this reference keeps it alive
    // for the second.
    script::VREFT<Item> keep(group);
    group->fun(id(name), args, nullptr);
    group->funtoallsub(id(name), args, nullptr, 0);
}

void GameMap::SetLogicMap(LogicMap* map)
{
    m_pLogicMap = script::VREFT<LogicMap>(map);
    // The id array belongs to the logic map. A null map also nulls this pointer, and loadMap and
    // loadCfg then return at once.
    m_pMapIds = map ? map->GetMapIds() : nullptr;
}

// Resolves the stored names afresh, so items that have gone since are skipped. The name list
// itself is left alone; the callers clear or replace it afterwards.
void GameMap::RemovePicking(Item* capture)
{
    for (const std::string& name : m_vecPicking)
        if (Item* item = FindInGroup(name.c_str(), 10); item && capture)
            capture->fun(id("deletePicking"), oneItem(item), nullptr);
}

// Tears down the old scenes and opens the row and relations of the new map. No scene is built
// here: selfInitEnd does that from the row opened at the end, so it has to be called later. Asking
// for the current map again sends ToMap to the player's item and leaves the scenes standing.
void GameMap::loadMap(int mapId)
{
    if (!m_pMapIds)
        return;
    // Sent before the id is compared, so listeners also hear it when the same map is asked for
    // again.
    CallAll("KsMapDel", script::Argument());
    if (mapId == m_nMapId)
    {
        if (Item* self = FindInGroup("selfcharacter", 5))
            self->fun(id("ToMap"), script::Argument(), nullptr);
        return;
    }
    m_nMapId = mapId;
    if (!m_vecScene.empty())
    {
        SpeelCheckInterface* speel = speelOf(FindInGroup("selfSpeel", 10));
        script::VREFT<Item> capture(FindInGroup("MouseCaptureScene", 2));
        // Has to run while the old scenes still exist, because the pickable items are found by
        // name in the tree.
        RemovePicking(capture.get());
        m_vecPicking.clear();
        // Emptying the member first means that script handlers called in the loop, such as
        // switchAtk, find no half-removed scene. The local list keeps each scene alive until the
        // loop is done.
        const std::vector<script::VREFT<MapScene>> scenes = std::move(m_vecScene);
        m_vecScene.clear();
        for (const script::VREFT<MapScene>& scene : scenes)
        {
            // The scene is withdrawn from its users and announced by area id before its contents
            // are cleared, so handlers still meet a whole scene.
            if (speel)
                speel->ClearMapScene(scene.get());
            CallAll("MapSceneDel", script::ARGS(long(scene->GetAreaId())));
            scene->ClearScene();
            scene->delAllChild();
            scene->del();
        }
        if (Item* info = FindInGroup("TextrueInfo", 2))
            info->fun(id("ClearRender"), script::Argument(), nullptr);
        m_strShownScene.clear();
    }
    // Map 0 means unload: the teardown above is done, and the zero stored here makes loadCfg
    // return at its first test.
    m_pMapIds[0] = mapId;
    if (mapId == 0)
        return;
    if (!m_pPreLoad)
    {
        // Looked for below the parent, not in the group, and kept until OnDelete once it is found.
        // A failed search is repeated at the next load.
        Item* parent = getParent();
        m_pPreLoad = script::VREFT<Item>(parent ? parent->find("KsPreLoadScp", 10) : nullptr);
    }
    if (m_pPreLoad)
        m_pPreLoad->fun(id("LoadMapFile"), script::ARGS(long(mapId)), nullptr);
    const int32_t key = mapId;
    m_mapRow = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kClientDb, "mapdef", 0, &key, 0));
    // The old relations are dropped before the new row is tested. If the row fails to open,
    // selfInitEnd finds nothing to build from, rather than the previous map's areas.
    m_relMap = xref<TBDATA::CRelateTable>();
    if (!m_mapRow->IsReady())
    {
        print("GameMap没有打开数据库%s:%s！", kClientDb, "mapdef");
        return;
    }
    m_relMap = m_mapRow->GetRelateTable();
    if (!m_relMap)
        print("GameMap没有找到关系数据库%s:%s！", kClientDb, "mapdef");
}

// Needs the row and relations from loadMap and turns each usable area row into a hidden scene. It
// ends by showing local area 0.
void GameMap::selfInitEnd()
{
    if (!m_mapRow || !m_mapRow->IsReady() || !m_relMap)
        return;
    const int32_t mapId = m_mapRow->GetInt(0);
    if (mapId == m_nBuiltMapId)
        return;
    m_nBuiltMapId = mapId;
    m_vecAreaRow.clear();
    if (!m_relMap->SelectRelate("myareadef"))
        return;
    // loadCfg searches this same list, so it must be filled before the call at the end.
    m_relMap->GetRelatedRows(m_vecAreaRow);
    for (const xref<TBDATA::CDBRow>& row : m_vecAreaRow)
    {
        if (!row || !row->IsReady())
            continue;
        script::VREFT<MapScene> scene(new MapScene());
        scene->setParent(this, nullptr);
        scene->OnCreat();
        const char* file = row->GetString(2);
        // loadCfg and Show_hidePhy find the scene again by the text of column 2, so the name must
        // stay equal to it.
        scene->setName(file ? file : "");
        // Column 3 is the id by which Show_hidePhy looks an area up and which MapSceneDel passes
        // on. It differs from column 1, the local number that loadCfg matches.
        scene->SetAreaId(row->GetInt(3));
        const std::string path = m_strMapPath + (file ? file : "");
        scene->loadXmlFile(path.c_str(), K3Vector3(row->GetFloat(4), row->GetFloat(5), row->GetFloat(6)), m_nLoadFlag,
                           0, 1);
        // Every new scene starts hidden but keeps updating; loadCfg picks the one to show.
        scene->ShowScene(false);
        scene->EnableSceneUpdate(true);
        scene->CreateHitWorld();
        m_vecScene.push_back(scene);
    }
    loadCfg(0);
}

// Finds the row of the area, swaps the visible scene, then applies the display row related to it.
// The steps share m_pMapIds, where index 0 is the map, 1 the configured local area and 2 the
// current area id, and each index is written at its own point below.
void GameMap::loadCfg(int area)
{
    if (!m_pMapIds || m_pMapIds[0] == 0)
        return;
    // Gets the number as the caller gave it, before the loop reduces it.
    if (m_pLogicMap)
        m_pLogicMap->SetShownAreaId(area);
    ixprobe* probe = ixprobe::getInstance();
    probe->trace(" GameMap::loadCfg 区域ID:[%d]\n", area);
    // Index 2 still holds the former area here, as it is written much further down.
    CallAll("HideOther", script::ARGS(long(m_pMapIds[2])));
    SpeelCheckInterface* speel = speelOf(FindInGroup("selfSpeel", 10));

    xref<TBDATA::CDBRow> areaRow;
    xref<TBDATA::CDBRow> displayRow;
    for (const xref<TBDATA::CDBRow>& row : m_vecAreaRow)
    {
        if (!row)
            continue;
        // A row of map 0 would reduce by nothing: it never matches.
        const int modulus = row->GetInt(0) * 10;
        // The test also guards the remainder below, which is undefined for a divisor of zero.
        if (modulus == 0)
        {
            probe->trace("GameMap::loadCfg 区域记录的地图ID为0\n");
            continue;
        }
        // Brings a global id down to the local number. With map 12 the modulus is 120, so 1203
        // becomes 3, and a local 3 stays 3. The result is kept in area, so later rows and the id
        // array see the reduced number.
        area %= modulus;
        if (area != row->GetInt(1))
            continue;
        areaRow = row;
        const char* name = row->GetString(2);
        const std::string sceneName = name ? name : "";
        auto* shown = dynamic_cast<MapScene*>(FindInGroup(sceneName.c_str(), 10));
        if (shown)
        {
            probe->trace("显示场景名字:[%s]\n", sceneName.c_str());
            probe->traceLevel(447, "显示场景名字: [%s] \n", sceneName.c_str());
            shown->ShowScene(true);
            shown->SetTexturePath();
            shown->SwitchCD(1);
            shown->SetPhyState(1);
            if (speel)
                speel->SetMapScene(shown);
        }
        // Two areas can share a scene, and an area can be set twice. Hiding by name would then
        // undo the calls just made on the shown scene.
        if (m_strShownScene != sceneName)
            if (auto* hidden = dynamic_cast<MapScene*>(FindInGroup(m_strShownScene.c_str(), 10)))
            {
                probe->trace("隐藏场景名字:[%s]\n", m_strShownScene.c_str());
                probe->traceLevel(447, "隐藏场景名字 [%s] \n", m_strShownScene.c_str());
                hidden->ShowScene(false);
                hidden->SwitchCD(0);
                hidden->SetPhyState(0);
            }
        m_strShownScene = sceneName;
        xref<TBDATA::CRelateTable> relations = row->GetRelateTable();
        // Leaving the loop here keeps displayRow null, which leads to the early return further
        // down; the scene has already been switched by then.
        if (!relations || !relations->SelectRelate("RelaMapdisplay"))
            break;
        // A wrong count is just traced, and the first row is used all the same.
        if (relations->GetRowCount() != 1)
            probe->trace("maparea的记录与map_display_def的记录不对应");
        displayRow = relations->GetDbRow(0);
        break;
    }
    if (m_pLogicMap)
    {
        // Comes after the loop because hiding the previous scene switched its physics off. Boss
        // areas get theirs back here even though they stay hidden.
        std::vector<int> bossAreas;
        m_pLogicMap->getBossArea(bossAreas);
        for (int bossArea : bossAreas)
            Show_hidePhy(bossArea, 1);
    }
    // Index 1 takes the reduced number even when no row matched, whereas index 2 changes only once
    // both rows are ready.
    m_pMapIds[1] = area;
    if (!displayRow || !displayRow->IsReady())
    {
        print("GameMap没有打开数据库%s:%s！", kClientDb, "map_display_def");
        // Takes away the former area's ground model, since no new one can be named without a
        // display row.
        if (m_pMapCTexture)
            m_pMapCTexture->SetGroundModel("");
        return;
    }
    if (!areaRow || !areaRow->IsReady())
    {
        print("GameMap没有打开数据库%s:%s！", kClientDb, "mapareadef");
        return;
    }
    // Written ahead of the picking test, the footprint manager and chgArea, which all read it
    // below.
    m_pMapIds[2] = areaRow->GetInt(3);
    if (speel)
        speel->SetAreaId(m_pMapIds[2]);
    // Turns a null column into an empty string, so the texts below can be joined and passed on
    // without further tests.
    auto text = [&](int column)
    {
        const char* s = displayRow->GetString(column);
        return std::string(s ? s : "");
    };
    const std::string lights[4] = {text(2), text(3), text(4), text(5)};
    const std::string others[2] = {text(6), text(7)};
    const std::string colourTex = text(8), infoTex = text(9), groundTex = text(10);
    // Empty text is caught before the split, so the list is truly empty and pickable.front() is
    // never asked of a list without names.
    const std::vector<std::string> pickable = text(11).empty() ? std::vector<std::string>()
                                                                : SplitString(text(11), ",", 0);
    const std::string groundModel = pickable.empty() ? std::string() : pickable.front();
    probe->trace("设置地图配置:地图纹理1: %s 地图纹理2:%s 地面模型: %s \n", colourTex.c_str(), infoTex.c_str(),
                 groundModel.c_str());
    probe->traceLevel(446, "设置地图配置:地图纹理1: %s 地图纹理2:%s 地面模型: %s \n", colourTex.c_str(),
                      infoTex.c_str(), groundModel.c_str());
    const char* scenePath = areaRow->GetString(2);
    const std::string s = scenePath ? scenePath : "";
    // With map path "maps/" and column 2 "city/west.xml", the texture path becomes "maps/city/"
    // and the model path "maps/city/west/". Without a slash or dot, find gives npos and the whole
    // text is used.
    m_strTexPath = m_strMapPath + s.substr(0, s.find('/')) + "/";
    m_strModelPath = m_strMapPath + s.substr(0, s.find('.')) + "/";

    script::VREFT<Item> capture(FindInGroup("MouseCaptureScene", 2));
    // Must precede the assignment to m_vecPicking below, since the names to remove are read from
    // there.
    RemovePicking(capture.get());
    LogicMap* own = GetItemLogicMap(this);
    if (!own)
        return;
    // Special areas and battle maps get no pickable items; those of the former area have already
    // been removed.
    const bool pickingAllowed =
        !CGameStatic::IsSpecialArea(m_pMapIds[2]) && !CGameStatic::IsBattleMap(own->GetMapType());
    for (size_t i = 0; i < pickable.size(); ++i)
    {
        Item* item = FindInGroup(pickable[i].c_str(), 10);
        if (item && capture && pickingAllowed)
        {
            script::ARGS args(static_cast<script::ScriptObject*>(item));
            // The first name, which is also the ground model, is marked 1 and the others 0.
            args.add(long(i == 0 ? 1 : 0));
            capture->fun(id("addPicking"), args, nullptr);
        }
    }
    // The names are stored even when picking was not allowed, so a later removal can name items
    // that were never added.
    m_vecPicking = pickable;
    if (Item* parent = getParent())
    {
        script::ARGS light;
        // Empty texts are passed too, so the handler gets four arguments, in the order of columns
        // 2 to 5.
        for (const std::string& l : lights)
            light.add(l.c_str());
        parent->fun(id("SetMLight"), light, nullptr);
        script::ARGS other;
        for (const std::string& o : others)
            other.add(o.c_str());
        parent->fun(id("SetOther"), other, nullptr);
    }
    if (m_pMapCTexture)
    {
        m_pMapCTexture->SetGroundModel(groundModel.c_str());
        // With texture path "maps/city/" and column 8 "a.dds", this loads
        // "maps/city/Texture/a.dds".
        m_pMapCTexture->LoadTexture((m_strTexPath + "Texture/" + colourTex).c_str());
        m_pMapCTexture->LoadInfoTexture((m_strTexPath + "Texture/" + infoTex).c_str());
        m_pMapCTexture->LoadGroundTexture((m_strTexPath + "Texture/" + groundTex).c_str());
    }
    if (m_pFootPrint)
        m_pFootPrint->SetAreaAutoId(m_pMapIds[2]);
    // Called last, so that whatever the logic map does in response finds the ids, scene and
    // textures of the new area in place.
    if (m_pLogicMap)
        m_pLogicMap->chgArea(m_pMapIds[2]);
}

// Takes the global id, not the local number, and reads the row from the table instead of the
// loaded list. Visibility is left as it is, and an area without a row or a loaded scene is
// ignored.
void GameMap::Show_hidePhy(int areaId, int on)
{
    const int32_t key = areaId;
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsReady())
        return;
    const char* name = row.GetString(2);
    if (auto* scene = dynamic_cast<MapScene*>(FindInGroup(name ? name : "", 10)))
        scene->SetPhyState(on);
}

void GameMap::NotifyScenesDeleted()
{
    // Works on a copy, because a handler may start a load that empties m_vecScene during the loop.
    // Nothing is deleted here, just announced.
    const std::vector<script::VREFT<MapScene>> scenes = m_vecScene;
    for (const script::VREFT<MapScene>& scene : scenes)
        CallAll("MapSceneDel", script::ARGS(long(scene->GetAreaId())));
}

// ------------------------------------------------------------ script members

struct GameMapMembers
{
    using M = script::Members<GameMap>;
    using MemberArgs = script::MemberArgs;
    using Ret = script::Ret;
    static const script::MemberTable& Table()
    {
        static const script::MemberTable t = script::MemberTable::make<GameMap, Item>({
            M::method("setFootPrintMgr",
                      [](GameMap& g, MemberArgs& a)
                      {
                          script::ScriptObject* o = a.count() >= 1 ? a.object(0) : nullptr;
                          if (!o)
                              return Ret::err();
                          VREF as = o->QueryInterface("Item");
                          auto* item = dynamic_cast<Item*>(as.get());
                          void* out = nullptr;
                          if (!item || !item->QueryInterface2(SceneInterface::kId, &out))
                              out = nullptr;
                          // The cast back from void is valid because QueryInterface2 stores a
                          // SceneInterface pointer for this id. An item without that interface
                          // clears both members.
                          g.m_pFootPrint = static_cast<SceneInterface*>(out);
                          // Holding the item keeps the plain pointer above usable, so the two are
                          // set as a pair.
                          g.m_pFootPrintItem = script::VREFT<Item>(out ? item : nullptr);
                          return Ret::ok();
                      })
                .doc("(footprint manager) is told the current area"),
            M::method("setMapCTexture",
                      [](GameMap& g, MemberArgs& a)
                      {
                          if (a.count() < 1)
                          {
                              ixprobe::getInstance()->traceLevel(301, "MapCTexture设置地图阴影信息 参数错误\n");
                              return Ret::err();
                          }
                          script::ScriptObject* o = a.object(0);
                          VREF as = o ? o->QueryInterface("MapCTexture") : VREF();
                          auto* texture = dynamic_cast<MapCTexture*>(as.get());
                          if (!texture)
                              return Ret::err();
                          g.m_pMapCTexture = script::VREFT<MapCTexture>(texture);
                          return Ret::ok();
                      })
                .doc("(map colour texture) gets each area's ground model and textures"),
            M::method("setCfg",
                      [](GameMap& g, MemberArgs& a)
                      {
                          if (a.count() < 1)
                          {
                              g.print("GameMap设置配置ID参数错误");
                              return Ret::err();
                          }
                          g.loadCfg(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(area) shows the area (its local number, or its global id) and applies its display row"),
            M::method("loadMap",
                      [](GameMap& g, MemberArgs& a)
                      {
                          if (a.count() < 1)
                          {
                              g.print("GameMap载入地图参数错误");
                              return Ret::err();
                          }
                          // The flag is kept for selfInitEnd, which passes it to loadXmlFile. A
                          // call with just the map id leaves the former flag in force.
                          if (a.count() == 2)
                              g.m_nLoadFlag = int32_t(a.toLong(1));
                          g.loadMap(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(map id [, load flag]) tears down the old map and opens the new one's row"),
            M::method("setMapPath",
                      [](GameMap& g, MemberArgs& a)
                      {
                          if (a.count() < 1)
                          {
                              g.print("GameMap设置地图路径参数错误");
                              return Ret::err();
                          }
                          // File names are appended directly, so the folder must end in a
                          // separator: "maps" and "city/west.xml" would give "mapscity/west.xml".
                          g.m_strMapPath = a.cstr(0);
                          return Ret::ok();
                      })
                .doc("(folder) the root of the map files"),
            M::method("loadFileEnd",
                      [](GameMap& g, MemberArgs& a)
                      {
                          Item* self = g.FindInGroup("selfcharacter", 5);
                          if (!self || a.count() > 0)
                              return Ret::err();
                          // Keeps the item alive while its own handler runs.
                          script::VREFT<Item> keep(self);
                          self->fun(id("ToMap"), script::Argument(), nullptr);
                          return Ret::ok();
                      })
                .doc("tells \"selfcharacter\" that the map's files are in"),
            M::method("selfInitEnd",
                      [](GameMap& g, MemberArgs&)
                      {
                          g.selfInitEnd();
                          return Ret::ok();
                      })
                .doc("builds the loaded map's area scenes (once per map) and shows area 0"),
            M::method("switchAtk",
                      [](GameMap& g, MemberArgs& a)
                      {
                          // A call without an argument counts as off. Scenes without a hit world
                          // are passed over and keep the updating that selfInitEnd turned on.
                          const bool on = a.count() >= 1 && a.toLong(0) != 0;
                          for (const script::VREFT<MapScene>& scene : g.m_vecScene)
                              if (scene->GetHitWorld())
                                  scene->enableUpdate(on);
                          return Ret::integer(1);
                      })
                .doc("(flag) turns the update of the scenes with a hit world on or off"),
        });
        return t;
    }
};

const script::MemberTable& GameMap::scriptMemberTable()
{
    return GameMapMembers::Table();
}
