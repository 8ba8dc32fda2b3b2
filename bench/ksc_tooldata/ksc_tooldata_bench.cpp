// The script tools' cached game data lookups on the in-memory database,
// each beside SQLite doing the same lookups in the same run on the same
// data: the test fixture's game.mdb, GameUI.mdb and k_g_server.mdb, which
// are SQLite files (the Access stand-in form), loaded through DocStore for
// ours and opened directly for the peer.
//
// GetDesignation: 100,000 lookups of a role's title in one of its three
// slots (ScriptTools::GetDesignation: the role's rolesvp row, its composite
// id split, the Designation row). The peer runs the same two lookups as
// prepared statements.
//
// GetWarteamLv: 100,000 war-team levels of varying values
// (ScriptTools::GetWarteamLv over its cached thresholds). The peer counts
// the thresholds below the value with a prepared statement.
//
// Reports ours_ns, sqlite_ns (per 100,000 lookups) and ours_over_sqlite
// (time ratio; the target is at most 0.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "dataset.h"
#include "scripttools/scripttools.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kLookups = 100000;
constexpr int kRoles[] = {7, 8, 9, 99};

struct World
{
    std::string data;

    World()
    {
        data = (std::filesystem::temp_directory_path() / ("ksc-tooldata-bench-" + std::to_string(getpid())))
                   .string() +
               "/";
        std::filesystem::remove_all(data);
        std::filesystem::create_directories(data);
        for (const char* db : {"game.mdb", "GameUI.mdb", "k_g_server.mdb"})
            std::filesystem::copy_file(std::string(KSC_TOOLDATA_FIXTURES) + db, data + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetAdoDbPath(data.c_str());
        for (const char* db : {"game.mdb", "GameUI.mdb", "k_g_server.mdb"})
            tbdatafixture::defineDatabase(db);
        // The rows come from the files, into one block each.
        set->SetRowKey("game.mdb", "Designation", 0, DBUSETYPE_BUF);
        set->SetRowKey("GameUI.mdb", "warteamlv", 0, DBUSETYPE_BUF);
        set->SetRowKey("k_g_server.mdb", "rolesvp", 0, DBUSETYPE_BUF);
    }
    ~World() { std::filesystem::remove_all(data); }
};

World& world()
{
    static World w;
    return w;
}

// The peer at its best: read-only, and its lookups of one run in one read
// transaction (else every statement takes and drops the file lock).
sqlite3* openPeer(const std::string& file)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    return db;
}

void GetDesignation(benchmark::State& state)
{
    World& w = world();
    sqlite3* server = openPeer(w.data + "k_g_server.mdb");
    sqlite3* game = openPeer(w.data + "game.mdb");
    sqlite3_stmt *role = nullptr, *title = nullptr;
    sqlite3_prepare_v2(server, "SELECT designation FROM rolesvp WHERE id=?", -1, &role, nullptr);
    sqlite3_prepare_v2(game, "SELECT name, kind FROM Designation WHERE id=?", -1, &title, nullptr);
    // Both answer the same texts.
    size_t oursBytes = 0, peerBytes = 0;
    double oursNs = 0, sqliteNs = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            oursBytes += ScriptTools::GetDesignation(kRoles[i % 4], i % 3).size();
        auto t1 = Clock::now();
        sqlite3_exec(server, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(game, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kLookups; ++i)
        {
            const int slot = i % 3;
            sqlite3_bind_int(role, 1, kRoles[i % 4]);
            int id = -1;
            if (sqlite3_step(role) == SQLITE_ROW)
            {
                const int composite = sqlite3_column_int(role, 0);
                id = slot == 0   ? composite / 100000
                     : slot == 1 ? composite % 100000 / 1000
                                 : composite % 1000;
            }
            sqlite3_reset(role);
            sqlite3_bind_int(title, 1, id);
            if (sqlite3_step(title) == SQLITE_ROW && sqlite3_column_int(title, 1) != -1)
            {
                const unsigned char* name = sqlite3_column_text(title, 0);
                peerBytes += std::string(name ? reinterpret_cast<const char*>(name) : "").size();
            }
            sqlite3_reset(title);
        }
        sqlite3_exec(server, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(game, "COMMIT", nullptr, nullptr, nullptr);
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (oursBytes != peerBytes)
        state.SkipWithError("the two sides answered different titles");
    sqlite3_finalize(role);
    sqlite3_finalize(title);
    sqlite3_close(server);
    sqlite3_close(game);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(GetDesignation)->Unit(benchmark::kMillisecond);

void GetWarteamLv(benchmark::State& state)
{
    World& w = world();
    sqlite3* ui = openPeer(w.data + "GameUI.mdb");
    sqlite3_stmt* below = nullptr;
    sqlite3_prepare_v2(ui, "SELECT COUNT(*) FROM warteamlv WHERE threshold < ?", -1, &below, nullptr);
    long oursSum = 0, peerSum = 0;
    double oursNs = 0, sqliteNs = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            oursSum += ScriptTools::GetWarteamLv(i * 37 % 1000);
        auto t1 = Clock::now();
        sqlite3_exec(ui, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kLookups; ++i)
        {
            sqlite3_bind_int(below, 1, i * 37 % 1000);
            if (sqlite3_step(below) == SQLITE_ROW)
                peerSum += sqlite3_column_int(below, 0) + 1;
            sqlite3_reset(below);
        }
        sqlite3_exec(ui, "COMMIT", nullptr, nullptr, nullptr);
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (oursSum != peerSum)
        state.SkipWithError("the two sides answered different levels");
    sqlite3_finalize(below);
    sqlite3_close(ui);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(GetWarteamLv)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
