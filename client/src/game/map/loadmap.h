#pragma once
// The two items around the loading of a map.
//
// LoadMap ("LoadMap") belongs to the loading screen. The interface writes
// into the one-row control table "LoadMap" of GameUI.mdb (key 0) the map to
// load (column 1) and the item that asked (column 4, as a handle of the
// process's native-object table from "CallerHandle", 0 for none);
// "OnLoadMap" looks the map's file up in "MapInfo" of game.mdb (column 15),
// lets the asking item's group load it ("loadmap"(map id, file)) and calls
// the item back ("EndLoadMap" as script function, then as method), then
// clears column 4. A handle that no longer names a live item ends the load
// as 0 does.
//
// KsPreLoad ("KsPreLoad") is the preloader the game map finds as
// "KsPreLoadScp": it turns a map id into the map's file ("mapdef" of
// k_g_clinet.mdb, column 1) for its parent page's "loadmapByThread", and
// collects NPC file ids while the load state is 1 to hand them to the page
// in one go ("StartLoadNPCFile"). Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class LoadMap : public Item
{
    LUMO_SCRIPT_CLASS(LoadMap, "LoadMap", Item, Item)
    SCRIVO_MEMBER_TABLE(LoadMap, Item)

public:
    // The type of callers' handles in the native-object table.
    static constexpr uint64_t kCallerType = 0x4C6F61644D617043ull;

    LoadMap();
    ~LoadMap() override;

    void OnCreated() override;
    bool OnDelete() override;

    void OnLoadMap();
    void LoadUserInfo(const char* text);
    // The handle that column 4 takes for the item (the same while the item
    // lives and this loading screen keeps it); 0 for null. The handle goes
    // when its load ends or the loading screen is deleted.
    int64_t CallerHandle(Item* item);
    // The live item of a handle of any loading screen, else null.
    static Item* ResolveCaller(int64_t handle);

private:
    struct CallerRecord
    {
        script::VREFT<Item> item;
        int64_t handle = 0;
    };
    void endOfLoad();
    void dropCaller(int64_t handle);
    void dropAllCallers();

    TBDATA::CDBRow m_rowLoadMap;
    script::VREFT<Item> m_pCaller;
    // The callers handed out, each item held so that a handle of a deleted
    // item still finds its record and answers null (isDestroyed) rather
    // than a freed object.
    std::vector<std::unique_ptr<CallerRecord>> m_callers;
};

class KsPreLoad : public Item
{
    LUMO_SCRIPT_CLASS(KsPreLoad, "KsPreLoad", Item, Item)
    SCRIVO_MEMBER_TABLE(KsPreLoad, Item)

public:
    KsPreLoad();
    ~KsPreLoad() override;

    void LoadMapFile(int mapId);
    void StartLoadNPCFile();

    int LoadState() const { return m_nLoadState; }
    const std::vector<int>& NpcFiles() const { return m_vecNpcFile; }

private:
    friend struct KsPreLoadMembers;

    int m_nLoadState = 0;
    VREF m_pLoadGml;
    std::vector<int> m_vecNpcFile;
};
