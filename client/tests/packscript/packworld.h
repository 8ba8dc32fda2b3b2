#pragma once
// The item package script tests' world: a folder of the program's own whose
// "Data" folder holds copies of the fixture databases (tests/fixtures/
// packscriptgoods.sql and packscriptserver.sql as k_g_goods.mdb and
// k_g_server.mdb), read by TableCache through DocStore. Save files land in
// the folder itself, the tests' current folder. Made on first use, removed
// at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "itemio.h"
#include "tbdata.h"
#include "tbdatafixture.h"

namespace packworld
{
inline constexpr char kGoodsDb[] = "k_g_goods.mdb";
inline constexpr char kServerDb[] = "k_g_server.mdb";

inline const std::string& root()
{
    static const std::string made = []
    {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("ksc-packscript-" + std::to_string(getpid()))).string() +
            "/";
        const std::string data = folder + "Data/";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(data);
        for (const char* db : {kGoodsDb, kServerDb})
            std::filesystem::copy_file(std::string(KSC_PACKSCRIPT_FIXTURES) + db, data + db);
        // The clock texts are local time: the tests pin the zone.
        setenv("TZ", "UTC0", 1);
        tzset();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        EXPECT_NE(set, nullptr);
        if (!set)
            return folder;
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {kGoodsDb, kServerDb})
            tbdatafixture::defineDatabase(db);
        // The fixture rows in one block each, as the game loads its tables.
        for (const char* table :
             {"PlayerItems", "Items", "ItemExtend", "ItemLimit", "ItemQuality", "ItemPackage", "InlayItem"})
            set->SetRowKey(kGoodsDb, table, 0, DBUSETYPE_BUF);
        set->SetRowKey(kServerDb, "rolesvp", 0, DBUSETYPE_BUF);
        EXPECT_EQ(chdir(folder.c_str()), 0);
        // The row blocks of save files, as the runtime extension makes them.
        ItemIo::_PRC_GetSomeDbRowBuf = tbdatafixture::rowBlockHook;
        static const struct Cleanup
        {
            std::string folder;
            ~Cleanup() { std::filesystem::remove_all(folder); }
        } cleanup{folder};
        return folder;
    }();
    return made;
}

inline TBDATA::CDBRow row(const char* db, const char* table, int32_t key)
{
    return TBDATA::CDBRow(db, table, 0, &key, 0);
}
inline TBDATA::CDBRow item(int64_t serial)
{
    return TBDATA::CDBRow(kGoodsDb, "PlayerItems", 0, &serial, 0);
}
} // namespace packworld
