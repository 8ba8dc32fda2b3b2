#pragma once
// The map loading and map script tests' databases beside the map world's:
// GameUI.mdb (tests/fixtures/loadmapui.sql: the loading screen's control
// row) and game.mdb (mapgame.sql: "MapInfo" and "SvModelParam"), copied
// into the world's Data folder and defined once.
#include <filesystem>
#include <string>

#include "mapworld.h"

namespace mapload
{
inline constexpr char kUiDb[] = "GameUI.mdb";
inline constexpr char kGameDb[] = "game.mdb";

inline void define()
{
    static const bool done = []
    {
        const mapworld::World& w = mapworld::world();
        for (const char* db : {kUiDb, kGameDb})
            std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + db, w.data + db,
                                       std::filesystem::copy_options::overwrite_existing);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        if (!set)
            return false;
        set->SetAdoDbPath(w.data.c_str());
        for (const char* db : {kUiDb, kGameDb})
            tbdatafixture::defineDatabase(db);
        set->SetRowKey(kUiDb, "LoadMap", 0, DBUSETYPE_BUF);
        set->SetRowKey(kGameDb, "MapInfo", 0, DBUSETYPE_BUF);
        set->SetRowKey(kGameDb, "SvModelParam", 0, DBUSETYPE_BUF);
        return true;
    }();
    EXPECT_TRUE(done);
}

// The control row, opened as the loading screen opens it.
inline TBDATA::CDBRow controlRow()
{
    int32_t key = 0;
    return TBDATA::CDBRow(kUiDb, "LoadMap", 0, &key, 0);
}
} // namespace mapload
