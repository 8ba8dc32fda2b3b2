#pragma once
// The table watchers' and table tools' world: the settings tests' folder
// (gameuidb.h) with the fixture databases beside GameUI.mdb: npcdef.mdb and
// the state database statedef.mdb with its four relations; k_g_server.mdb
// (gameservertables.h) and k_g_goods.mdb (goodstables.h) are the program's
// in-memory ones. Tables the game reads are kept in one block; the tables it
// writes rows into are ordinary.
#include <filesystem>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "gameservertables.h"
#include "gameuidb.h"
#include "goodstables.h"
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
        gameservertables::defineTables();
        goodstables::definePlayerItems();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        std::filesystem::copy_file(std::string(KSC_FIXTURE_DIR) + "npcdef.mdb", w.data + "npcdef.mdb",
                                   std::filesystem::copy_options::overwrite_existing);
        tbdatafixture::defineDatabase("npcdef.mdb");
        set->SetRowKey(gameuidb::kDb, "PickItem", 5, DBUSETYPE_NORMAL);
        set->SetRowKey(gameuidb::kDb, "FileList", 0, DBUSETYPE_NORMAL);
        set->SetRowKey("npcdef.mdb", "npcdeftb", 0, DBUSETYPE_BUF);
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
            tbdatafixture::defineDatabase(kStateDb, "Sql");
        }
        else
            tbdatafixture::defineDatabase(kStateDb);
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

// The key is read at the width of the table's key field: a table keyed by
// a 64-bit column takes an int64_t.
template <typename Key>
inline xref<TBDATA::CDBRow> row(const char* db, const char* table, Key key, int keyField = 0)
{
    static_assert(std::is_same_v<Key, int32_t> || std::is_same_v<Key, int64_t>, "a 32- or 64-bit key");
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
