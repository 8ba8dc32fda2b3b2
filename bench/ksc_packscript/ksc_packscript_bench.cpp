// The item package's pack hash code on the in-memory database beside SQLite
// doing the same work on the same rows in the same run.
//
// PackHascord: IPack::GetPackHascord (the select "ownerId=9 AND packId=1 AND
// state=1 AND equippos<=0" over 10,000 PlayerItems rows, 6,000 of which
// match, and the selection's hash code over every field). The peer runs the
// same select as an SQLite prepared statement over the same rows in memory
// and folds every field of every row found into an FNV-1a hash. Reports
// ours_ns, sqlite_ns and ours_over_sqlite (time ratio: below 1 means ours
// is faster); the target is at most 2.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "gamelib/business/tools/ipack.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kRows = 10000;
constexpr char kGoods[] = "k_g_goods.mdb";

struct Item
{
    int64_t serial;
    int32_t entry;
    int16_t num;
    int64_t owner;
    int16_t quality;
    int32_t pack, state;
    int16_t pos;
    int32_t equip;
};

Item itemOf(int i)
{
    // Four rows in ten are another role's, another pack's, gone or equipped.
    const int kind = i % 10;
    return Item{1000000 + i,
                100 + i % 37,
                int16_t(1 + i % 20),
                kind == 1 ? 10 : 9,
                int16_t(i % 4),
                kind == 2 ? 2 : 1,
                kind == 3 ? 0 : 1,
                int16_t(i % 120),
                kind == 4 ? 3 : 0};
}

struct World
{
    xref<TBDATA::CDBTable> whole;

    World()
    {
        using tbdatafixture::TableBuilder;
        TableBuilder items({{"serial", DBTYPE_BIGINT, 8, true},
                            {"entryId", DBTYPE_INTEGER, 4, true},
                            {"num", DBTYPE_SMALLINT, 2, true},
                            {"ownerId", DBTYPE_BIGINT, 8, true},
                            {"quality", DBTYPE_SMALLINT, 2, true},
                            {"packId", DBTYPE_INTEGER, 4, true},
                            {"state", DBTYPE_INTEGER, 4, true},
                            {"packPos", DBTYPE_SMALLINT, 2, true},
                            {"equippos", DBTYPE_INTEGER, 4, true}});
        for (int i = 0; i < kRows; ++i)
        {
            const Item r = itemOf(i);
            items.row()
                .set(0, r.serial)
                .set(1, r.entry)
                .set(2, r.num)
                .set(3, r.owner)
                .set(4, r.quality)
                .set(5, r.pack)
                .set(6, r.state)
                .set(7, r.pos)
                .set(8, r.equip);
        }
        tbdatafixture::addTestDatabase(kGoods, {{"PlayerItems", items, 0}});
        // In one block, as the game loads the goods table, and kept loaded by
        // a view of the whole table as the game's pages keep it.
        TBDATA::GetDBSetInterface()->SetRowKey(kGoods, "PlayerItems", 0, DBUSETYPE_BUF);
        whole = new TBDATA::CDBTable();
        whole->SelectAll(kGoods, "PlayerItems");
    }
};

sqlite3* peerOf()
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE PlayerItems(serial INTEGER PRIMARY KEY, entryId INTEGER, num INTEGER, "
                 "ownerId INTEGER, quality INTEGER, packId INTEGER, state INTEGER, packPos INTEGER, "
                 "equippos INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO PlayerItems VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i)
    {
        const Item r = itemOf(i);
        const int64_t values[] = {r.serial, r.entry, r.num, r.owner, r.quality, r.pack, r.state, r.pos, r.equip};
        for (int c = 0; c < 9; ++c)
            sqlite3_bind_int64(insert, c + 1, values[c]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return db;
}

void PackHascord(benchmark::State& state)
{
    static World world;
    script::VREFT<IPack> pack(new IPack());
    sqlite3* peer = peerOf();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(peer,
                       "SELECT * FROM PlayerItems WHERE ownerId=? AND packId=? AND state=1 AND equippos<=0",
                       -1, &select, nullptr);
    double oursNs = 0, sqliteNs = 0;
    int64_t checksum = 0;
    int found = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        const int32_t code = pack->GetPackHascord(9, 1);
        if (code == 0 || code == IPack::kPackFail)
        {
            state.SkipWithError("the pack selection is empty");
            break;
        }
        checksum += code;
        auto t1 = Clock::now();
        sqlite3_bind_int64(select, 1, 9);
        sqlite3_bind_int(select, 2, 1);
        uint32_t hash = 2166136261u;
        found = 0;
        while (sqlite3_step(select) == SQLITE_ROW)
        {
            ++found;
            for (int c = 0; c < 9; ++c)
            {
                const int64_t v = sqlite3_column_int64(select, c);
                for (int b = 0; b < 8; ++b)
                    hash = (hash ^ uint8_t(uint64_t(v) >> (8 * b))) * 16777619u;
            }
        }
        sqlite3_reset(select);
        checksum += hash;
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(checksum);
    sqlite3_finalize(select);
    sqlite3_close(peer);
    const double n = double(state.iterations());
    state.counters["rows_found"] = found;
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(PackHascord)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
