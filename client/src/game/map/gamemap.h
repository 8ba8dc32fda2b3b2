#pragma once
// GameMap ("GameMap"): the loader of the displayed map. Given a map id it
// tears down the previous map, has the preloader fetch the map's files,
// builds one MapScene per area row of the map ("myareadef") and, when the
// player's area changes ("setCfg"), shows that area's scene, hides the
// previous one and applies the area's display row (lights, colour and
// information textures, ground model, pickable items, footprints).
//
// The display map links it to the logic map, whose three ids (map,
// configured area, current area) it writes. Main thread only.
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class LogicMap;
class MapCTexture;
class MapScene;
class SceneInterface;

class GameMap : public Item
{
    LUMO_SCRIPT_CLASS(GameMap, "GameMap", Item, Item)
    SCRIVO_MEMBER_TABLE(GameMap, Item)

public:
    GameMap();
    ~GameMap() override;

    void update() override;
    void OnCreated() override {}
    // Lets go of the scenes (its own children) and the partners it holds,
    // so that a deleted map does not keep its tree alive.
    bool OnDelete() override;

    void loadMap(int mapId);
    void loadCfg(int area);
    void selfInitEnd();
    void Show_hidePhy(int areaId, int on);
    void SetLogicMap(LogicMap* map);
    void NotifyScenesDeleted();

    int GetMapId() const { return m_nMapId; }
    // The area the player is in; 0 before a map is loaded.
    int GetCurAreaId() const { return m_pMapIds ? m_pMapIds[2] : 0; }
    const std::vector<script::VREFT<MapScene>>& GetScenes() const { return m_vecScene; }
    const std::vector<std::string>& GetPicking() const { return m_vecPicking; }
    const std::string& GetShownScene() const { return m_strShownScene; }
    const std::string& GetTexPath() const { return m_strTexPath; }
    const std::string& GetModelPath() const { return m_strModelPath; }

private:
    friend struct GameMapMembers;
    // The item of that name under the group (or this map) to that depth.
    Item* FindInGroup(const char* name, int depth);
    // The name to the group and every item below it.
    void CallAll(const char* name, const script::Argument& args);
    void RemovePicking(Item* capture);

    int32_t* m_pMapIds = nullptr;
    script::VREFT<LogicMap> m_pLogicMap;
    std::string m_strMapPath;
    std::string m_strTexPath;
    std::string m_strModelPath;
    std::vector<script::VREFT<MapScene>> m_vecScene;
    xref<TBDATA::CDBRow> m_mapRow;
    xref<TBDATA::CRelateTable> m_relMap;
    std::vector<xref<TBDATA::CDBRow>> m_vecAreaRow;
    script::VREFT<MapCTexture> m_pMapCTexture;
    SceneInterface* m_pFootPrint = nullptr;
    script::VREFT<Item> m_pFootPrintItem;
    std::string m_strShownScene;
    int32_t m_nMapId = 0;
    int32_t m_nBuiltMapId = 0;
    std::vector<std::string> m_vecPicking;
    script::VREFT<Item> m_pPreLoad;
    int32_t m_nLoadFlag = 0;
};
