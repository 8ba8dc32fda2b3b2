// The game rules' row work on the in-memory database, each beside SQLite
// (an in-memory database, prepared statements) doing the same work on the
// same rows in the same run. Each benchmark reports ours_ns, sqlite_ns and
// ours_over_sqlite (time ratio: below 1 means ours is faster).
//
// PackToRows: CGameStatic::PackToRows of 1,000 packed field records over a
// role's seven rows (each record written and its row announced). The peer
// runs the same 1,000 column updates as prepared UPDATEs in one transaction.
//
// SetShareDt/0 and /1: CGameStatic::SetShareDt of 1,000 full share records,
// one per role (the rows opened by user and role id, the defaults and the
// record's fields written): /0 into the roles' records as the characters
// hold them (bound to the rows since the last share), /1 into fresh records
// (every row looked up by its key). The peer updates the same columns of the
// same rows: one prepared UPDATE per row of the record, in one transaction.
//
// GetItemCountNum: CGameStatic::GetItemCountNum over 10,000 rows of
// PlayerItems (the select text built and run, the counts summed). The peer
// runs the same SELECT, prepared, and sums the same column.
//
// GetRowPtr: CDBTablePtr::GetRowPtr of 1,000 keys of a 1,000-row table
// opened once. The peer steps a prepared SELECT ... WHERE key = ? per key.
//
// The trace service beside the program prints every level by default; the
// runs here filter the rules' levels (below 1000), so what is timed is the
// row work and not the terminal.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "gamecolumns.h"
#include "gamestatic/dbtableptr.h"
#include "gamestatic/gamestatic.h"
#include "itemio.h"
#include "xkeel.h"
#include "xmem.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;
using tbdatafixture::FieldSpec;
using tbdatafixture::TableBuilder;

namespace
{
constexpr int kRecords = 1000;
constexpr int kItems = 10000;
constexpr int kKeys = 1000;
constexpr char kServer[] = "k_g_server.mdb";

double nsSince(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

// The role tables as the unit tests define them, and the same tables in
// SQLite (texts as TEXT, reals as REAL, every other column INTEGER).
const std::vector<gamecolumns::RoleTable>& roleTables()
{
    static const std::vector<gamecolumns::RoleTable> tables = gamecolumns::roleTables();
    return tables;
}

std::string sqliteSchema(const gamecolumns::RoleTable& t)
{
    std::string sql = std::string("CREATE TABLE ") + t.name + "(c0 INTEGER PRIMARY KEY";
    for (size_t i = 1; i < t.fields.size(); ++i)
        sql += std::string(", ") + t.fields[i].name +
               (t.fields[i].type == DBTYPE_VARCHAR  ? " TEXT"
                : t.fields[i].type == DBTYPE_SINGLE ? " REAL"
                                                    : " INTEGER");
    return sql + ");";
}

int32_t userOf(int i)
{
    return 100000 + i;
}
int32_t roleOf(int i)
{
    return 200000 + i;
}

// The role tables, PlayerItems and a keyed table, defined once; the rows of
// the 1,000 roles exist in both databases before any benchmark runs.
struct World
{
    sqlite3* peer = nullptr;
    std::vector<ShareDt> roles = std::vector<ShareDt>(kRecords);
    std::vector<TBDATA::CDBRow> positions = std::vector<TBDATA::CDBRow>(kRecords);

    World()
    {
        ixprobe::getInstance()->setTraceLevel(1000);
        ItemIo::_PRC_GetSomeDbRowBuf = tbdatafixture::rowBlockHook;
        std::vector<tbdatafixture::TestTable> tables;
        for (const gamecolumns::RoleTable& t : roleTables())
            tables.push_back({t.name, TableBuilder(t.fields), 0});
        tbdatafixture::addTestDatabase(kServer, std::move(tables));

        TableBuilder items({{"serial", DBTYPE_BIGINT, 8, true},
                            {"ownerId", DBTYPE_BIGINT, 8, true},
                            {"entryId", DBTYPE_INTEGER, 4, true},
                            {"count", DBTYPE_SMALLINT, 2, true},
                            {"state", DBTYPE_INTEGER, 4, true},
                            {"packType", DBTYPE_INTEGER, 4, true},
                            {"packId", DBTYPE_INTEGER, 4, true},
                            {"num", DBTYPE_INTEGER, 4, true},
                            {"equippos", DBTYPE_INTEGER, 4, true}});
        for (int i = 0; i < kItems; ++i)
            items.row()
                .set(0, int64_t(5000000000LL + i))
                .set(1, int64_t(i % 100))
                .set(2, int32_t(i % 7))
                .set(3, int16_t(1 + i % 5))
                .set(4, int32_t(i % 11 != 0))
                .set(5, int32_t(1 + i % 3))
                .set(6, int32_t(i % 9))
                .set(7, int32_t(i % 13 != 0))
                .set(8, int32_t(i % 17 == 0));
        TableBuilder keyed({{"c0", DBTYPE_INTEGER, 4, true}, {"c1", DBTYPE_INTEGER, 4, true}});
        for (int32_t k = 0; k < kKeys; ++k)
            keyed.row().set(0, k).set(1, k * 3);
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        store->tables.emplace(std::make_pair(std::string(CGameStatic::kGoodsDb), std::string("PlayerItems")),
                              items);
        store->tables.emplace(std::make_pair(std::string("bench.mdb"), std::string("keyed")), keyed);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetDBDriver("", CGameStatic::kGoodsDb, "Access", "", "");
        set->SetDBDriver("", "bench.mdb", "Access", "", "");
        set->SetRowKey(CGameStatic::kGoodsDb, "PlayerItems", 0, DBUSETYPE_BUF);
        set->SetRowKey("bench.mdb", "keyed", 0, DBUSETYPE_BUF);

        // The roles' rows, held open as the characters hold them.
        for (int i = 0; i < kRecords; ++i)
        {
            const int32_t user = userOf(i), role = roleOf(i);
            for (int s = 0; s < ShareDt::kSlots; ++s)
                roles[size_t(i)].Slot(s).Open(kServer, roleTables()[size_t(s)].name, 0, s < 3 ? &user : &role,
                                              1);
            positions[size_t(i)].Open(kServer, "role_pos_rote", 0, &role, 1);
        }

        sqlite3_open(":memory:", &peer);
        std::string schema;
        for (const gamecolumns::RoleTable& t : roleTables())
            schema += sqliteSchema(t);
        schema +=
            "CREATE TABLE PlayerItems(serial INTEGER PRIMARY KEY, ownerId INTEGER, entryId INTEGER, "
            "count INTEGER, state INTEGER, packType INTEGER, packId INTEGER, num INTEGER, equippos INTEGER);"
            "CREATE TABLE keyed(c0 INTEGER PRIMARY KEY, c1 INTEGER);";
        sqlite3_exec(peer, schema.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
        for (int i = 0; i < kRecords; ++i)
            for (const gamecolumns::RoleTable& t : roleTables())
            {
                const int32_t key = std::strncmp(t.name, "user", 4) == 0 ? userOf(i) : roleOf(i);
                sqlite3_exec(
                    peer,
                    (std::string("INSERT INTO ") + t.name + "(c0) VALUES(" + std::to_string(key) + ");")
                        .c_str(),
                    nullptr, nullptr, nullptr);
            }
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(peer, "INSERT INTO PlayerItems VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert,
                           nullptr);
        for (int i = 0; i < kItems; ++i)
        {
            const int64_t values[] = {5000000000LL + i, i % 100, i % 7,       1 + i % 5,  i % 11 != 0,
                                      1 + i % 3,        i % 9,   i % 13 != 0, i % 17 == 0};
            for (int c = 0; c < 9; ++c)
                sqlite3_bind_int64(insert, c + 1, values[c]);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        for (int k = 0; k < kKeys; ++k)
            sqlite3_exec(
                peer,
                ("INSERT INTO keyed VALUES(" + std::to_string(k) + "," + std::to_string(k * 3) + ");")
                    .c_str(),
                nullptr, nullptr, nullptr);
        sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

// Each iteration runs ours, then the peer, each timed on its own, then (not
// timed) whatever the next iteration needs; the two times are reported.
template <class Ours, class Peer, class Between>
void timePair(benchmark::State& state, Ours ours, Peer peer, Between between)
{
    double oursNs = 0, sqliteNs = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        peer();
        auto t2 = Clock::now();
        oursNs += nsSince(t0, t1);
        sqliteNs += nsSince(t1, t2);
        state.PauseTiming();
        between();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
template <class Ours, class Peer> void timePair(benchmark::State& state, Ours ours, Peer peer)
{
    timePair(state, ours, peer, [] {});
}

void PackToRows(benchmark::State& state)
{
    World& w = world();
    ShareDt& dt = w.roles[0];
    // 1,000 records over the seven rows, whole-number columns only.
    struct Target
    {
        char kind, letter;
        int table; // index in roleTables()
    } targets[] = {{'u', 'v', 0}, {'u', 's', 1}, {'u', 'c', 2}, {'r', 'v', 3},
                   {'r', 's', 4}, {'r', 'c', 5}, {'r', '_', 6}};
    struct Update
    {
        int target, column;
        int32_t value;
    };
    std::vector<Update> updates;
    std::string packed;
    for (int i = 0; i < kRecords; ++i)
    {
        const int t = i % 7;
        const std::vector<FieldSpec>& fields = roleTables()[size_t(targets[t].table)].fields;
        const int count = int(fields.size());
        int column = 1 + (i * 7) % (count - 1);
        while (fields[size_t(column)].type != DBTYPE_INTEGER)
            column = 1 + column % (count - 1);
        const int32_t value = i * 31;
        updates.push_back({t, column, value});
        char record[8] = {targets[t].kind, targets[t].letter, char(column), 0};
        std::memcpy(record + 4, &value, 4);
        packed.append(record, 8);
    }
    std::map<std::pair<int, int>, sqlite3_stmt*> statements;
    for (const Update& u : updates)
    {
        sqlite3_stmt*& s = statements[{u.target, u.column}];
        if (!s)
            sqlite3_prepare_v2(w.peer,
                               (std::string("UPDATE ") + roleTables()[size_t(targets[u.target].table)].name +
                                " SET c" + std::to_string(u.column) + "=? WHERE c0=?")
                                   .c_str(),
                               -1, &s, nullptr);
    }
    timePair(
        state, [&] { benchmark::DoNotOptimize(CGameStatic::PackToRows(packed.data(), packed.size(), &dt)); },
        [&]
        {
            sqlite3_exec(w.peer, "BEGIN", nullptr, nullptr, nullptr);
            for (const Update& u : updates)
            {
                sqlite3_stmt* s = statements[{u.target, u.column}];
                sqlite3_bind_int(s, 1, u.value);
                sqlite3_bind_int(s, 2, u.target < 3 ? userOf(0) : roleOf(0));
                sqlite3_step(s);
                sqlite3_reset(s);
            }
            sqlite3_exec(w.peer, "COMMIT", nullptr, nullptr, nullptr);
        });
    for (auto& [key, s] : statements)
        sqlite3_finalize(s);
}
BENCHMARK(PackToRows)->Unit(benchmark::kMicrosecond);

// A full share record of role i (a town map: no battle values).
std::string shareRecord(int i)
{
    xmem out(__FILE__, __LINE__, "share", 256, 256);
    out.addInt(uint32_t(userOf(i)));
    const std::string name = "hero" + std::to_string(i);
    out.append(name.c_str(), name.size() + 1);
    out.append("guild of heroes", 16);
    out.addInt(uint32_t(roleOf(i)));
    const int32_t seven[7] = {3, i % 2, i % 50, 1002, i % 9, 1 + i % 60, 1000 + i};
    for (int32_t v : seven)
        out.addInt(uint32_t(v));
    out.addByte(uint8_t(i % 100));
    const float pos[4] = {float(i), 2.0f, float(-i), 0.5f};
    out.append(pos, sizeof pos);
    for (int k = 0; k < 25; ++k)
        out.addInt(uint32_t(i * 25 + k));
    return std::string(out.getBuf(), out.size());
}

void SetShareDt(benchmark::State& state)
{
    World& w = world();
    std::vector<std::string> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(shareRecord(i));
    // The columns SetShareDt writes, row by row.
    static const char* const kUpdates[] = {
        "UPDATE usersvp SET c1=?2 WHERE c0=?1",
        "UPDATE userscp SET c1=?2, c3=?3 WHERE c0=?1",
        "UPDATE rolesvp SET c3=?2, c20=?3, c2=?4, c5=?5, c33=?6, c29=1, c30=1, c31=1 WHERE c0=?1",
        "UPDATE rolessvp SET c1=1, c2=100, c5=1, c6=?2, c7=100, c8=20, c9=10, c10=10, c11=100, c13=1, c32=1, "
        "c39=2, c40=2, c42=350 WHERE c0=?1",
        "UPDATE rolescp SET c1=100, c2=?2, c14=0, c15=0, c16=2, c17=200, c18=2, c25=0, c30=1, c31=1, c33=0, "
        "c34=0, c29=0, c35=-1, c36=-1, c37=-1, c38=?3, c5=?4, c6=?5, c21=?6, c9=?7 WHERE c0=?1",
        "UPDATE role_pos_rote SET c1=?2, c2=?3, c3=?4, c5=?5 WHERE c0=?1",
        "UPDATE role_show SET c1=?2, c2=?3, c3=?4, c4=?5, c5=?6, c6=?7, c7=?8, c8=?9, c9=?10, c10=?11, "
        "c11=?12, c12=?13, c16=?14, c17=?15, c18=?16, c19=?17, c20=?18, c21=?19, c22=?20, c24=?21, c25=?22, "
        "c26=?23, c27=?24, c28=?25, c29=?26 WHERE c0=?1",
    };
    sqlite3_stmt* s[7] = {};
    for (int i = 0; i < 7; ++i)
        sqlite3_prepare_v2(w.peer, kUpdates[i], -1, &s[i], nullptr);
    auto run = [](sqlite3_stmt* st)
    {
        sqlite3_step(st);
        sqlite3_reset(st);
    };
    // /1: records that hold no rows yet, made anew before each iteration.
    const bool fresh = state.range(0) != 0;
    std::vector<ShareDt> freshRoles;
    std::vector<TBDATA::CDBRow> freshPositions;
    auto renew = [&]
    {
        freshRoles = std::vector<ShareDt>(fresh ? size_t(kRecords) : 0);
        freshPositions = std::vector<TBDATA::CDBRow>(fresh ? size_t(kRecords) : 0);
    };
    renew();
    timePair(
        state,
        [&]
        {
            std::vector<ShareDt>& roles = fresh ? freshRoles : w.roles;
            std::vector<TBDATA::CDBRow>& positions = fresh ? freshPositions : w.positions;
            for (int i = 0; i < kRecords; ++i)
                benchmark::DoNotOptimize(CGameStatic::SetShareDt(records[size_t(i)].data(),
                                                                 records[size_t(i)].size(), roles[size_t(i)],
                                                                 positions[size_t(i)], 1));
        },
        [&]
        {
            sqlite3_exec(w.peer, "BEGIN", nullptr, nullptr, nullptr);
            for (int i = 0; i < kRecords; ++i)
            {
                // The record's fields, read as the reader reads them.
                const char* r = records[size_t(i)].data();
                int32_t user, role, seven[7], looks[25];
                float pos[4];
                std::memcpy(&user, r, 4);
                const char* name = r + 4;
                const char* shared = name + std::strlen(name) + 1;
                const char* at = shared + std::strlen(shared) + 1;
                std::memcpy(&role, at, 4);
                std::memcpy(seven, at + 4, sizeof seven);
                const uint8_t flags = uint8_t(at[32]);
                std::memcpy(pos, at + 33, sizeof pos);
                std::memcpy(looks, at + 49, sizeof looks);
                std::string classDb;
                CGameStatic::MakeAttrFieldName(seven[0], seven[1], classDb, "user.mdb");

                sqlite3_bind_int(s[0], 1, user);
                sqlite3_bind_int(s[0], 2, role);
                run(s[0]);
                sqlite3_bind_int(s[1], 1, user);
                sqlite3_bind_int(s[1], 2, role);
                sqlite3_bind_int(s[1], 3, seven[2]);
                run(s[1]);
                sqlite3_bind_int(s[2], 1, role);
                sqlite3_bind_text(s[2], 2, name, -1, SQLITE_STATIC);
                sqlite3_bind_int(s[2], 3, seven[3]);
                sqlite3_bind_int(s[2], 4, seven[1]);
                sqlite3_bind_int(s[2], 5, seven[5]);
                sqlite3_bind_int(s[2], 6, flags);
                run(s[2]);
                sqlite3_bind_int(s[3], 1, role);
                sqlite3_bind_int(s[3], 2, seven[6]);
                run(s[3]);
                sqlite3_bind_int(s[4], 1, role);
                sqlite3_bind_int(s[4], 2, seven[6]);
                sqlite3_bind_text(s[4], 3, shared, -1, SQLITE_STATIC);
                sqlite3_bind_int(s[4], 4, seven[0]);
                sqlite3_bind_text(s[4], 5, classDb.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(s[4], 6, 1);
                sqlite3_bind_int(s[4], 7, seven[4]);
                run(s[4]);
                sqlite3_bind_int(s[5], 1, role);
                for (int k = 0; k < 4; ++k)
                    sqlite3_bind_double(s[5], k + 2, pos[k]);
                run(s[5]);
                sqlite3_bind_int(s[6], 1, role);
                for (int k = 0; k < 25; ++k)
                    sqlite3_bind_int(s[6], k + 2, looks[k]);
                run(s[6]);
            }
            sqlite3_exec(w.peer, "COMMIT", nullptr, nullptr, nullptr);
        },
        renew);
    for (sqlite3_stmt* st : s)
        sqlite3_finalize(st);
}
BENCHMARK(SetShareDt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void GetItemCountNum(benchmark::State& state)
{
    World& w = world();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(
        w.peer,
        "SELECT * FROM PlayerItems WHERE ownerId=? AND entryId=? AND state=1 AND packId=? AND num>0 "
        "AND equippos<=0",
        -1, &select, nullptr);
    int64_t ours = 0, theirs = 0;
    int64_t owner = 0;
    int entry = 0, pack = 0, step = 0;
    auto next = [&]
    {
        owner = step % 100;
        entry = step % 7;
        pack = step % 9;
        ++step;
    };
    next();
    timePair(
        state, [&] { ours += CGameStatic::GetItemCountNum(owner, entry, 0, pack); },
        [&]
        {
            sqlite3_bind_int64(select, 1, owner);
            sqlite3_bind_int(select, 2, entry);
            sqlite3_bind_int(select, 3, pack);
            while (sqlite3_step(select) == SQLITE_ROW)
                theirs += sqlite3_column_int(select, 3);
            sqlite3_reset(select);
        },
        next);
    sqlite3_finalize(select);
    if (ours != theirs)
        state.SkipWithError("the counts differ");
}
BENCHMARK(GetItemCountNum)->Unit(benchmark::kMicrosecond);

void GetRowPtr(benchmark::State& state)
{
    World& w = world();
    static CDBTablePtr keyed("keyed");
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(w.peer, "SELECT * FROM keyed WHERE c0 = ?", -1, &select, nullptr);
    xref<TBDATA::CDBRow> row;
    keyed.GetRowPtr(row, 0, 0, &kKeys, "bench.mdb"); // the table is opened before the runs
    int64_t ours = 0, theirs = 0;
    timePair(
        state,
        [&]
        {
            for (int32_t k = 0; k < kKeys; ++k)
                if (keyed.GetRowPtr(row, 0, 0, &k, "bench.mdb"))
                    ours += row->GetInt(1);
        },
        [&]
        {
            for (int32_t k = 0; k < kKeys; ++k)
            {
                sqlite3_bind_int(select, 1, k);
                if (sqlite3_step(select) == SQLITE_ROW)
                    theirs += sqlite3_column_int(select, 1);
                sqlite3_reset(select);
            }
        });
    sqlite3_finalize(select);
    if (ours != theirs)
        state.SkipWithError("the rows differ");
}
BENCHMARK(GetRowPtr)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
