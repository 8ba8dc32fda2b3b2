#pragma once
// The databases of the data side's tests: the fixtures made from
// tests/fixtures (a10000user.mdb, a20000user.mdb, k_g_clinet.mdb,
// aidata.mdb) copied
// into a folder of the program's own, which the table cache reads them
// from. Made on first use, removed at exit.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dataset.h"
#include "tbdata.h"

namespace npcdb
{
inline const std::string& DataFolder()
{
    static const std::string folder = []
    {
        namespace fs = std::filesystem;
        const std::string made =
            (fs::temp_directory_path() / ("npcmind-db-" + std::to_string(getpid()))).string() + "/";
        fs::remove_all(made);
        fs::create_directories(made);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetAdoDbPath(made.c_str());
        for (const char* db : {"a10000user.mdb", "a20000user.mdb", "k_g_clinet.mdb", "aidata.mdb"})
        {
            fs::copy_file(std::string(NPCMIND_FIXTURES) + db, made + db);
            set->SetDBDriver("", db, "Access", "", "");
        }
        // The tables as the game's start defines them, by their key fields.
        struct Keyed
        {
            const char* db;
            const char* table;
            int key;
        };
        static const Keyed keyed[] = {
            {"a10000user.mdb", "AIAct", 0},     {"a10000user.mdb", "statedef", 0},
            {"a10000user.mdb", "AIActProp", 0}, {"a10000user.mdb", "ActSwitch", 0},
            {"a20000user.mdb", "AIAct", 0},     {"k_g_clinet.mdb", "mapareadef", 3},
            {"aidata.mdb", "npcdata", 0},      {"aidata.mdb", "aieevtdata", 0},
        };
        for (const Keyed& k : keyed)
            set->SetRowKey(k.db, k.table, k.key, DBUSETYPE_BUF);
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { std::filesystem::remove_all(root); }
        } cleanup{made};
        return made;
    }();
    return folder;
}

// The server's role and instance tables and the run table, beside the
// others ("k_g_server.mdb", "AIPack.mdb"), keyed as the game's start keys
// them. True once they are there.
inline bool UseServerRows()
{
    static const bool ready = []
    {
        namespace fs = std::filesystem;
        const std::string folder = DataFolder();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* db : {"k_g_server.mdb", "AIPack.mdb"})
        {
            if (!fs::exists(folder + db))
                fs::copy_file(std::string(NPCMIND_FIXTURES) + db, folder + db);
            set->SetDBDriver("", db, "Access", "", "");
        }
        for (const char* table : {"NpcInstInfo", "rolescp", "rolessvp"})
            set->SetRowKey("k_g_server.mdb", table, 0, DBUSETYPE_BUF);
        set->SetRowKey("AIPack.mdb", "GameRunInfo", 0, DBUSETYPE_BUF);
        set->SetRowKey("AIPack.mdb", "AIEEventData", 0, DBUSETYPE_BUF);
        return true;
    }();
    return ready;
}

// The NPC definitions ("npcdef.mdb": "npcdeftb" and "npclogicdef") beside
// the others, keyed by their first column. True once they are there.
inline bool UseNpcDefRows()
{
    static const bool ready = []
    {
        namespace fs = std::filesystem;
        const std::string folder = DataFolder();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        if (!fs::exists(folder + "npcdef.mdb"))
            fs::copy_file(std::string(NPCMIND_FIXTURES) + "npcdef.mdb", folder + "npcdef.mdb");
        set->SetDBDriver("", "npcdef.mdb", "Access", "", "");
        for (const char* table : {"npcdeftb", "npclogicdef"})
            set->SetRowKey("npcdef.mdb", table, 0, DBUSETYPE_BUF);
        return true;
    }();
    return ready;
}
} // namespace npcdb
