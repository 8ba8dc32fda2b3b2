#pragma once
// The table watchers' and table tools' world: the settings tests' folder
// (gameuidb.h) with the fixture databases beside GameUI.mdb: k_g_server.mdb
// (roles, boss rows, top lists), npcdef.mdb, k_g_goods.mdb and the state
// database statedef.mdb with its four relations. Tables the game reads are
// kept in one block; the tables it writes rows into are ordinary.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gameuidb.h"
#include "keeping_probe.h"
#include "odbc_test_env.h"

namespace tablesdb
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kStateDb[] = "statedef.mdb";
// The file the state database's data source reads and writes.
inline std::string stateDbFile()
{
    return odbctest::OdbcTestEnv::get().addDataSource(kStateDb);
}

inline const gameuidb::World& world()
{
    static const bool made = []
    {
        const gameuidb::World& w = gameuidb::world();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* db : {"k_g_server.mdb", "npcdef.mdb", "k_g_goods.mdb"})
        {
            std::filesystem::copy_file(std::string(KSC_FIXTURE_DIR) + db, w.data + db,
                                       std::filesystem::copy_options::overwrite_existing);
            set->SetDBDriver("", db, "Access", "", "");
        }
        set->SetRowKey(gameuidb::kDb, "PickItem", 5, DBUSETYPE_NORMAL);
        set->SetRowKey(gameuidb::kDb, "FileList", 0, DBUSETYPE_NORMAL);
        for (const char* table : {"rolescp", "rolessvp", "rolesvp", "role_pos_rote"})
            set->SetRowKey(kServerDb, table, 0, DBUSETYPE_BUF);
        for (const char* table : {"TopListKill", "TopListExp"})
            set->SetRowKey(kServerDb, table, 0, DBUSETYPE_NORMAL);
        set->SetRowKey("npcdef.mdb", "npcdeftb", 0, DBUSETYPE_BUF);
        set->SetRowKey("k_g_goods.mdb", "PlayerItems", 0, DBUSETYPE_BUF);
        // The state database is an SQL data source (the SQLite ODBC driver
        // over a copy of the fixture), so the database's row save job
        // writes it back.
        // The set reads the tables from its data folder's copy; as an SQL
        // data source (the SQLite ODBC driver over a copy of the fixture)
        // the database's row save job writes the rows back there.
        std::filesystem::copy_file(std::string(KSC_FIXTURE_DIR) + kStateDb, w.data + kStateDb,
                                   std::filesystem::copy_options::overwrite_existing);
        if (odbctest::OdbcTestEnv::get().available())
        {
            std::filesystem::copy_file(std::string(KSC_FIXTURE_DIR) + kStateDb, stateDbFile(),
                                       std::filesystem::copy_options::overwrite_existing);
            set->SetDBDriver("", kStateDb, "Sql", "", "");
        }
        else
            set->SetDBDriver("", kStateDb, "Access", "", "");
        set->SetRowKey(kStateDb, "statedef", 0, DBUSETYPE_BUF);
        for (const char* table : {"stateattackdef", "statemovedef", "staterotedef", "stateprcdef"})
        {
            set->SetRowKey(kStateDb, table, 0, DBUSETYPE_BUF);
            // Each detail row names its state in column 1.
            set->SetRelation(table, kStateDb, "statedef", 0, kStateDb, table, 1, true);
        }
        return true;
    }();
    (void)made;
    return gameuidb::world();
}

inline std::vector<std::string> traces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced;
}
inline void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}
// The traced lines that hold the text.
inline std::vector<std::string> tracesWith(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : traces())
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

inline xref<TBDATA::CDBRow> row(const char* db, const char* table, int32_t key, int keyField = 0)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, keyField, &key, 0));
}

// A table listener that records what it hears and keeps the rows (rows of
// an ordinary table leave it with their last holder).
struct TableEar : TBDATA::CDBEvent
{
    std::vector<int> kinds;
    std::vector<xref<TBDATA::CDBRow>> rows;
    void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* r, int kind) override
    {
        kinds.push_back(kind);
        if (r && kind == -1)
            rows.push_back(xref<TBDATA::CDBRow>(r));
    }
};
} // namespace tablesdb
