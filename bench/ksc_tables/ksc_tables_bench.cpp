// The table watchers and table tools on the in-memory database, each beside
// SQLite doing the same work on the same rows in the same run.
//
// RankFileRoundTrip: 10,000 top list rows (id, name, killnum) written to a
// rank file by CTopListEvent::WriteDBToFile (select ordered by killnum, the
// row block, the file) and read back by CTopListEvent::ReadFileToDB (the
// file, the checks, the rows applied). The peer writes the same rows into an
// SQLite file table in one transaction and reads them back with one
// prepared select ordered by killnum. Reports ours_ns, sqlite_ns and
// ours_over_sqlite (time ratio: below 1 means ours is faster).
//
// ChangeArea: CheckMonster::ChangeArea over 2,000 rolescp rows (each role
// looked up in rolessvp, npcdeftb and, in the area, rolesvp; the company
// told; a trace line per role told). The peer runs the same three lookups
// per role as SQLite prepared statements over the same rows.
//
// The trace lines go where the game's launcher sends them: standard output
// is a trace file, the trace buffered as the launcher buffers it; ours
// includes writing the call's trace out (the flush the game's frame end
// makes). The results go to the terminal the program was started on.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

// Stands before the include of tbdatafixture.h so that the header sees this form. The condition is
// still evaluated, so calls made inside a check do run, but its result is dropped.
#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "interface/game/checkmonster/checkmonster.h"
#include "interface/toplist/toplistevent.h"
#include "itemio.h"
#include "qfxtrace.h"
#include "../common/trace_to_file.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kTopRows = 10000;
// ChangeArea spreads the roles by i % 4 and i % 2, so a multiple of 4 keeps the four areas equal,
// 500 roles each.
constexpr int kRoles = 2000;
constexpr char kServer[] = "k_g_server.mdb";

std::string nameOf(int i)
{
    return "player" + std::to_string(i);
}

// The data both benchmarks share: a private working folder, the in-memory tables and the rows held
// open. The constructor registers the tables before it opens a row in them, and the order in which
// rows enter kept matters to RankFileRoundTrip.
struct World
{
    std::string folder;
    std::vector<xref<TBDATA::CDBRow>> kept;

    World()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder = (std::filesystem::temp_directory_path() / ("ksc-tables-bench-" + std::to_string(getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        // The folder has to exist by now, or this throws. Relative names such as kestrin_1.rank
        // resolve here from now on.
        std::filesystem::current_path(folder);
        ItemIo::_PRC_GetSomeDbRowBuf = tbdatafixture::rowBlockHook;
        using tbdatafixture::TableBuilder;
        TableBuilder top({{"id", DBTYPE_INTEGER, 4, true},
                          {"name", DBTYPE_VARCHAR, 32, false},
                          {"killnum", DBTYPE_INTEGER, 4, true}});
        // Builds n columns named c0, c1 and so on, integers except for one optional text column
        // and one optional boolean column. An index of -1 matches no column, so that kind is left
        // out.
        auto cols = [](int n, int textAt, int boolAt)
        {
            std::vector<tbdatafixture::FieldSpec> f;
            static std::vector<std::string> names;
            for (int i = 0; i < n; ++i)
                names.push_back("c" + std::to_string(i));
            for (int i = 0; i < n; ++i)
            {
                // The names of this call are the last n in the shared list. After the 44 of
                // rolescp, the call for 7 columns finds 51 names, and its column 0 is element 51 -
                // 7 + 0 = 44, again c0.
                const char* nm = names[names.size() - size_t(n) + size_t(i)].c_str();
                if (i == textAt)
                    f.push_back({nm, DBTYPE_VARCHAR, 32, false});
                else if (i == boolAt)
                    f.push_back({nm, DBTYPE_BOOLEAN, 2, true});
                else
                    f.push_back({nm, DBTYPE_INTEGER, 4, true});
            }
            return f;
        };
        TableBuilder scp(cols(44, -1, -1)), ssvp(cols(7, -1, -1)), svp(cols(4, 3, -1)), npc(cols(24, -1, 23));
        // Role i = 7 gets id 1007, life 57 in column 2, area 3 in column 9 and npc 501 in column
        // 43. Even i always pairs npc 500 with area 0 or 2, odd i pairs npc 501 with area 1 or 3.
        for (int i = 0; i < kRoles; ++i)
        {
            const int32_t id = 1000 + i;
            scp.row()
                .set(0, id)
                .set(2, int32_t(50 + i % 50))
                .set(9, int32_t(i % 4))
                .set(43, int32_t(500 + i % 2));
            ssvp.row().set(0, id).set(6, int32_t(i));
            svp.row().set(0, id).text(3, nameOf(i));
        }
        // The boolean column is two bytes wide and holds -1 for true, as VARIANT_BOOL does. So npc
        // 500 has the flag set and npc 501 does not.
        npc.row().set(0, int32_t(500)).set(23, int16_t(-1));
        npc.row().set(0, int32_t(501)).set(23, int16_t(0));
        tbdatafixture::addTestDatabase(kServer,
                                       {{"TopListKill", top, 0},
                                        {"TopListExp", TableBuilder({{"id", DBTYPE_INTEGER, 4, true}}), 0},
                                        {"rolescp", scp, 0},
                                        {"rolessvp", ssvp, 0},
                                        {"rolesvp", svp, 0}});
        tbdatafixture::addTestDatabase("npcdef.mdb", {{"npcdeftb", npc, 0}});
        for (int32_t id = 1; id <= kTopRows; ++id)
        {
            // TopListKill was registered without rows, so they are put in here through CDBRow,
            // with 1 as the last argument. The rows that already exist are opened below with 0.
            xref<TBDATA::CDBRow> r(new TBDATA::CDBRow(kServer, "TopListKill", 0, &id, 1));
            r->SetString(1, nameOf(id).c_str());
            // 7919 shares no factor with 100000, so the 10,000 kill numbers are all different and
            // the order by killnum has no ties. They are also scattered over the ids: id 1 gives
            // 7919, id 13 gives 2947.
            r->SetInt(2, (id * 7919) % 100000);
            // These rows go into kept ahead of all others. The peer's insert loop stops at the
            // first row of another table.
            kept.push_back(r);
        }
        // The roles' rows stay open, as the game's tables hold them.
        for (const char* t : {"rolescp", "rolessvp", "rolesvp"})
            for (int i = 0; i < kRoles; ++i)
            {
                const int32_t id = 1000 + i;
                kept.push_back(xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServer, t, 0, &id, 0)));
            }
        for (int32_t id : {500, 501})
            kept.push_back(xref<TBDATA::CDBRow>(new TBDATA::CDBRow("npcdef.mdb", "npcdeftb", 0, &id, 0)));
    }
};

World& world()
{
    // Built on the first call, which both benchmarks make before their timed loop, and never
    // deleted, so the rows in kept stay open until the process ends.
    static World* w = new World;
    return *w;
}

// Opens an empty SQLite file for one benchmark run; the caller closes it. The benchmark library
// may call a benchmark function several times to settle the iteration count, so a file left by the
// previous call is removed, or its tables and rows would still be there.
sqlite3* openPeer(const std::string& file)
{
    std::remove(file.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // Without a rollback journal and without syncing, the peer's time holds no cost for surviving
    // a crash.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    return db;
}

void RankFileRoundTrip(benchmark::State& state)
{
    World& w = world();
    script::VREFT<CTopListEvent> top(new CTopListEvent);
    sqlite3* peer = openPeer(w.folder + "/peer_top.db");
    sqlite3_exec(peer, "CREATE TABLE TopListKill(id INTEGER PRIMARY KEY, name TEXT, killnum INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* select = nullptr;
    // From the second iteration on every id is already in the table. REPLACE overwrites those
    // rows, so the table stays at 10,000 rows instead of failing on the primary key.
    sqlite3_prepare_v2(peer, "INSERT OR REPLACE INTO TopListKill VALUES(?, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(peer, "SELECT id, name, killnum FROM TopListKill ORDER BY killnum DESC", -1, &select,
                       nullptr);
    double oursNs = 0, sqliteNs = 0, writeNs = 0;
    int64_t checksum = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        top->WriteDBToFile(1, kServer, "SELECT * FROM TopListKill ORDER BY killnum DESC", "kestrin_1.rank");
        // Splits our time into writing and reading; the write share is reported on its own as
        // ours_write_ns.
        auto tw = Clock::now();
        top->ReadFileToDB(1, "kestrin_1.rank");
        auto t1 = Clock::now();
        writeNs += std::chrono::duration<double, std::nano>(tw - t0).count();
        sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
        for (const xref<TBDATA::CDBRow>& r : w.kept)
        {
            // Ends the loop rather than skipping the row, which works because the top list rows
            // come first in kept.
            if (std::strcmp(r->GetTableName(), "TopListKill") != 0)
                break;
            sqlite3_bind_int(insert, 1, r->GetInt(0));
            // SQLITE_STATIC makes SQLite use the row's own text without copying it, so the pointer
            // must stay valid until the step below is done.
            sqlite3_bind_text(insert, 2, r->GetString(1), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, r->GetInt(2));
            sqlite3_step(insert);
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            checksum += sqlite3_column_int(select, 0) + sqlite3_column_bytes(select, 1) +
                        sqlite3_column_int(select, 2);
        sqlite3_reset(select);
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(checksum);
    // Statements are finalized before the close, since sqlite3_close refuses a connection that
    // still has some.
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(peer);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    // Both totals cover the same iterations, so their ratio needs no division by n.
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
    state.counters["ours_write_ns"] = writeNs / n;
}
BENCHMARK(RankFileRoundTrip)->Unit(benchmark::kMillisecond);

void ChangeArea(benchmark::State& state)
{
    World& w = world();
    script::VREFT<Item> company(new Item);
    script::VREFT<CheckMonster> check(new CheckMonster);
    check->SetCompany(company.get());
    sqlite3* peer = openPeer(w.folder + "/peer_roles.db");
    // The peer's tables hold just the columns its lookups use: life, area and npc are columns 2, 9
    // and 43 of our rolescp, v is column 6 of rolessvp, name column 3 of rolesvp and shown column
    // 23 of npcdeftb.
    sqlite3_exec(peer,
                 "CREATE TABLE rolescp(id INTEGER PRIMARY KEY, life INTEGER, area INTEGER, npc INTEGER);"
                 "CREATE TABLE rolessvp(id INTEGER PRIMARY KEY, v INTEGER);"
                 "CREATE TABLE rolesvp(id INTEGER PRIMARY KEY, name TEXT);"
                 "CREATE TABLE npcdeftb(id INTEGER PRIMARY KEY, shown INTEGER);"
                 "INSERT INTO npcdeftb VALUES(500, 1), (501, 0);",
                 nullptr, nullptr, nullptr);
    // One transaction for all 6,000 inserts; otherwise each would be a transaction of its own.
    sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRoles; ++i)
    {
        const std::string id = std::to_string(1000 + i);
        // The values follow the same formulas as in World and must change together with them, or
        // the two sides no longer work on the same rows.
        const std::string sql = "INSERT INTO rolescp VALUES(" + id + "," + std::to_string(50 + i % 50) + "," +
                                std::to_string(i % 4) + "," + std::to_string(500 + i % 2) + ");" +
                                "INSERT INTO rolessvp VALUES(" + id + "," + std::to_string(i) + ");" +
                                "INSERT INTO rolesvp VALUES(" + id + ",'" + nameOf(i) + "');";
        sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *roles = nullptr, *svp = nullptr, *npc = nullptr, *name = nullptr;
    sqlite3_prepare_v2(peer, "SELECT id, life, area, npc FROM rolescp", -1, &roles, nullptr);
    sqlite3_prepare_v2(peer, "SELECT v FROM rolessvp WHERE id=?", -1, &svp, nullptr);
    sqlite3_prepare_v2(peer, "SELECT shown FROM npcdeftb WHERE id=?", -1, &npc, nullptr);
    sqlite3_prepare_v2(peer, "SELECT name FROM rolesvp WHERE id=?", -1, &name, nullptr);
    double oursNs = 0, sqliteNs = 0;
    int64_t checksum = 0;
    int area = 0;
    for (auto _ : state)
    {
        // Runs 1, 2, 3, 0 and round again, so no call gets the area of the call before it.
        area = (area + 1) % 4;
        auto t0 = Clock::now();
        check->ChangeArea(area);
        _qfxFlushTrace();
        auto t1 = Clock::now();
        while (sqlite3_step(roles) == SQLITE_ROW)
        {
            const int id = sqlite3_column_int(roles, 0);
            sqlite3_bind_int(svp, 1, id);
            const bool hasSvp = sqlite3_step(svp) == SQLITE_ROW;
            // The value is read before the reset, after which the column is no longer available.
            const int v = hasSvp ? sqlite3_column_int(svp, 0) : 0;
            sqlite3_reset(svp);
            if (!hasSvp)
                continue;
            sqlite3_bind_int(npc, 1, sqlite3_column_int(roles, 3));
            const bool shown = sqlite3_step(npc) == SQLITE_ROW && sqlite3_column_int(npc, 0) != 0;
            sqlite3_reset(npc);
            // Drops the roles with npc 501, which is every odd i, so 1,000 of the 2,000 go on.
            if (!shown)
                continue;
            // The roles left are all in area 0 or 2. For those areas 500 names are looked up; for
            // area 1 or 3 none is, and all 1,000 roles take the other branch.
            if (sqlite3_column_int(roles, 2) == area)
            {
                sqlite3_bind_int(name, 1, id);
                if (sqlite3_step(name) == SQLITE_ROW)
                    checksum += sqlite3_column_bytes(name, 0) + v + sqlite3_column_int(roles, 1);
                sqlite3_reset(name);
            }
            else
                checksum += id;
        }
        sqlite3_reset(roles);
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        // The trace file kept small, outside the timing.
        std::fflush(stdout);
        (void)::ftruncate(STDOUT_FILENO, 0);
    }
    benchmark::DoNotOptimize(checksum);
    for (sqlite3_stmt* s : {roles, svp, npc, name})
        sqlite3_finalize(s);
    sqlite3_close(peer);
    check->del();
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(ChangeArea)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // Used in place of BENCHMARK_MAIN because ChangeArea cuts standard output to zero length after
    // every iteration, so it has to be a file of its own by then.
    return RunBenchmarksTracingToFile(argc, argv, "ksc-tables-bench");
}
