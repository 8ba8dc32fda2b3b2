#pragma once
// AIMapInfo ("AIMapInfo"): the AI root of the current map. A map script
// makes one, points it at the map's folder ("BaseMapPath", "SetMapPath"),
// loads the map AI file into it ("LoadMap") and builds or loads the
// environment collision grid through it. Brains and proxies then reach the
// map through it: the engine world of each area (one "AIE_World" child per
// area, made on first use), the area data, the collision queries; each
// area's "Enter" script hears the AIs and players that arrive.
//
// Twice a second it asks the game's event hub for the players' positions
// (the hub calls AddPlayerRgnInfo back before the post returns) and, while
// the debug-drawing service is there, draws a line over each player and,
// while "VisualGrid" is on, the solid cells of the grid around the camera
// (at most kVisualGridCells each way).
//
// The hub is found once, when the item is created, through "getevtmgr" of
// the child at index 1 of its group: a handle of the native object table,
// resolved at each use, so a hub that has gone is never called.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "addplayerrgn.h"
#include "aiworld/aimap2.h"
#include "aiworld/envcollision.h"
#include "envgrid/getenvinfo.h"
#include "ieventmgr.h"
#include "item.h"
#include "scrivomembers.h"

class AIEng_World;
struct DataDefine;
class InspectKit;
class ObjDBIO;

// The game's event hub as the AI root keeps it: the handle "getevtmgr"
// answered, resolved at each use.
class KestrinGetEvtMgr
{
public:
    // Null when there is none, or it has gone.
    IEventMgr* GetEvtMgr() const;
    int64_t EvtMgrHandle() const { return m_evtMgrHandle; }

protected:
    ~KestrinGetEvtMgr() = default;
    // 0: none. Only a handle that resolved when it was found is kept.
    int64_t m_evtMgrHandle = 0;
};

class AIMapInfo : public Item,
                  public EventListener,
                  public IAddPlayerRgnInfo,
                  public KestrinGetEvtMgr,
                  public IEnvCollision
{
    LUMO_SCRIPT_CLASS(AIMapInfo, "AIMapInfo", Item, Item)
    SCRIVO_MEMBER_TABLE(AIMapInfo, Item)

public:
    static constexpr uint32_t kPlayerPollMs = 500;
    // The line over each player: white, seen on any ground.
    static constexpr uint32_t kPlayerColour = 0xFFFFFFFF;
    // The grid display walks at most this many cells each way from the
    // camera's cell, whatever the radius: a radius far above the cell size
    // would otherwise test billions of cells a frame.
    static constexpr int32_t kVisualGridCells = 32;

    AIMapInfo();
    ~AIMapInfo() override;

    // Finds the game's event hub.
    void OnCreated() override;
    // The player poll, then the debug display.
    void OnUpdate(unsigned long updateCount) override;

    // The engine world of an area, made on first use (its "offpos" the
    // area's offset, its log switch the window's "debugai"); null when none
    // can be made.
    AIEng_World* GetAIMgr(int areaId);
    // The world of area mapId * 10 + relId for relId 0 to 9; otherwise an
    // alert and null.
    AIEng_World* GetAIMgrByRelAID(int relId);
    // Runs "AIEnter" (an AI) or "PlayerEnter" (a proxy) of the area's Enter
    // script with the item as its argument.
    void OnAIEnter(Item* ai, int areaId);
    void OnPlayerEnter(Item* proxy, int areaId);
    // The "Enter" script item of an area: made on first use with "mapid"
    // set and "Enter<id mod 10>.gml" of the map folder loaded into it, then
    // kept for the life of the AI root.
    Item* GetEnterScript(int areaId);
    // The reader of the "SetDataDB" item, null without one.
    ObjDBIO* GetDataDB() const { return m_dataDB; }
    AIMap2* GetMap2() { return &map2; }

    // "SetMapPath": empties "_gameobjs" (two levels down) when there is one,
    // deletes the engine worlds, sets the folder and the map id, and loads
    // "MapStaticObj.gml" of the folder into "_gameobjs".
    void SetMapPath(const char* path, int mapId);
    // "BaseMapPath": the absolute form of the path (resolved when it exists,
    // else joined to the working folder), normalised as the runtime's file
    // names are.
    void SetBaseMapPath(const char* path);
    // "DataChged": the data-changed event through the window.
    void DataChanged();

    // ---- IAddPlayerRgnInfo ----
    // Overwrites the entry at the count (appends past the list's end); the
    // new count.
    uint32_t AddPlayerRgnInfo(const PlayerRgnInfo& record) override;

    // ---- IEnvCollision (over envInfo) ----
    bool IsBlocked(const D3DXVECTOR3& point) override;
    float GetPassRate(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height) override;
    bool IsLineBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t* steps) override;
    float EnvQuery3(const D3DXVECTOR3&, const D3DXVECTOR3&) override { return 0.0f; }
    void EnvQuery4(const D3DXVECTOR3&, const D3DXVECTOR3&, float) override {}
    float EnvQuery5(const D3DXVECTOR3&) override { return 0.0f; }

    // "SetGridWorld": the physics scene query of the object's item, when it
    // has one, becomes the grid's collision source; otherwise nothing.
    void SetGridWorld(script::ScriptObject* value);
    // The colour of a solid cell's box by its block encoding.
    static uint32_t CellColour(int32_t kind);
    // The cells the display walks each way for a radius: the radius in
    // cells, rounded, at most kVisualGridCells; 0 when there is nothing to
    // draw.
    int32_t VisualGridCells() const;

    // ---- EventListener ----
    ListenPos GetListenPos() override { return {}; }
    // Every event (an NPC's death among them) answers true; nothing else.
    bool OnListenEvent(GameEventRec* e) override;

    const std::vector<PlayerRgnInfo>& PlayerRgns() const { return playerRgns; }
    uint32_t PlayerRgnCount() const { return playerRgnCount; }
    const std::map<int, script::VREFT<AIEng_World>>& AIMgrs() const { return aiMgrs; }
    const std::string& MapPath() const { return mapPath; }
    const std::string& BaseMapPathText() const { return baseMapPath; }
    int MapId() const { return mapId; }

    AIMap2 map2;
    GetEnvInfo envInfo;
    bool debug = true;
    float visualGridRadius = 0.0f;
    float visualGridCenter[3] = {0.0f, 0.0f, 0.0f};
    DataDefine* npcDataDefine = nullptr;
    DataDefine* aieEvtDataDefine = nullptr;

private:
    void PollPlayers(uint32_t now);
    void DrawDebug(InspectKit& kit);
    void RunEnter(const char* procedure, Item* item, int areaId);

    GameEventRec playerRgnQuery{GEVT_ADDPLAYERRGN};
    std::vector<PlayerRgnInfo> playerRgns;
    uint32_t playerRgnCount = 0;
    uint32_t nextPlayerPoll = 0;
    std::string mapPath;
    std::string baseMapPath;
    std::map<int, script::VREFT<AIEng_World>> aiMgrs;
    std::map<int, script::VREFT<Item>> enterScripts;
    int32_t mapId = 0;
    ObjDBIO* m_dataDB = nullptr;
    // Keep the objects the pointers above point into alive.
    script::VREF m_dataDBHolder;
    script::VREF m_npcDefineHolder;
    script::VREF m_aieDefineHolder;
};

// The debug-drawing service: the loaded InspectKit plug-in's, unless a test
// put one in its place (null: the plug-in's again).
InspectKit* AIMapDebugDraw();
void SetAIMapDebugDrawForTest(InspectKit* service);
