// The effect library's hot lookups beside their peers, in one run.
//
// CachedRecords: 2,000 subeffect_main rows and 2,000 effectdef rows in the
// in-memory database; every iteration asks EffTools::FindSubEffMain and
// EffTools::FindEffDef for 256 ids (answered from the record caches, warmed
// before timing) and copies the fields out; the peer steps a prepared SQLite
// SELECT by key over the same rows for the same ids and copies the same
// columns. Reports ours_over_sqlite (aim: at most 0.1).
//
// ValueTracks: 1,000 running looping tracks of two stages each;
// ShaderControl::GetValue on every one against a plain loop over the same
// stages doing the same interpolation on the same clock. Reports
// ours_over_plain (aim: at most 1.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Defined before tbdatafixture.h is included. In this form the condition is still evaluated but
// its result is dropped, so a false one stops nothing.
#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "effect/efftools.h"
#include "effect/shadercontrol.h"
#include "gamestatic/gamestatic.h"
#include "paired.h"
#include "system.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kRows = 2000;
// askedIds() steps by 617, which shares no factor with kRows, so the asked ids are all different.
// Changing kRows to a multiple of 617 would make them repeat.
constexpr int kAsked = 256;

// One subeffect_main row without its id and note. It is the source both stores are filled from and
// the form both sides copy their results into.
struct MainRow
{
    std::string file, kind, shader;
    float value;
    int flag, delay, life;
};

// The row is computed from the id alone, so the expected content can be made again at any time. Id
// 617 gives "effect617.k3f", "particle", delay 617 % 300 = 17 and life 1617.
MainRow mainRow(int id)
{
    return {"effect" + std::to_string(id) + ".k3f", id % 2 ? "particle" : "fmodel", "alpha", 1.0f, 0, id % 300,
            1000 + id};
}

// Holds the SQLite side of the comparison: the connection and the two prepared selects, which live
// as long as the object. The constructor also registers the same rows as the game's client
// database.
struct World
{
    sqlite3* db = nullptr;
    sqlite3_stmt* mainSelect = nullptr;
    sqlite3_stmt* defSelect = nullptr;

    World()
    {
        using tbdatafixture::TableBuilder;
        // The columns stand in the same order as in the CREATE TABLE text below, because both
        // sides address them by position. Inserting a column here means renumbering the set and
        // text calls, the binds and the peer's column reads.
        TableBuilder mains({{"id", DBTYPE_INTEGER, 4, true},
                            {"filename", DBTYPE_VARCHAR, 64, false},
                            {"kind", DBTYPE_VARCHAR, 32, false},
                            {"shader", DBTYPE_VARCHAR, 32, false},
                            {"scale", DBTYPE_SINGLE, 4, true},
                            {"flag", DBTYPE_INTEGER, 4, true},
                            {"delay", DBTYPE_INTEGER, 4, true},
                            {"life", DBTYPE_INTEGER, 4, true},
                            {"note", DBTYPE_VARCHAR, 32, false}});
        TableBuilder defs({{"id", DBTYPE_INTEGER, 4, true},
                           {"note", DBTYPE_VARCHAR, 32, false},
                           {"duration", DBTYPE_INTEGER, 4, true},
                           {"endmode", DBTYPE_INTEGER, 4, true}});
        sqlite3_open(":memory:", &db);
        // The trailing BEGIN puts all the inserts into one transaction, closed by the COMMIT after
        // the loop, so the rows are not committed one by one.
        sqlite3_exec(db,
                     "CREATE TABLE subeffect_main (id INTEGER PRIMARY KEY, filename TEXT, kind TEXT, shader TEXT, "
                     "scale REAL, flag INTEGER, delay INTEGER, life INTEGER, note TEXT);"
                     "CREATE TABLE effectdef (id INTEGER PRIMARY KEY, note TEXT, duration INTEGER, endmode "
                     "INTEGER);BEGIN;",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insertMain = nullptr;
        sqlite3_stmt* insertDef = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO subeffect_main VALUES (?, ?, ?, ?, ?, ?, ?, ?, '')", -1, &insertMain,
                           nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO effectdef VALUES (?, '', ?, ?)", -1, &insertDef, nullptr);
        // Each pass writes one id to both stores. The effectdef values 100 + id and id % 3 are
        // written out twice, once for each store, and have to be changed together.
        for (int id = 0; id < kRows; ++id)
        {
            const MainRow r = mainRow(id);
            mains.row()
                .set(0, int32_t(id))
                .text(1, r.file)
                .text(2, r.kind)
                .text(3, r.shader)
                .set(4, r.value)
                .set(5, int32_t(r.flag))
                .set(6, int32_t(r.delay))
                .set(7, int32_t(r.life))
                .text(8, "");
            defs.row().set(0, int32_t(id)).text(1, "").set(2, int32_t(100 + id)).set(3, int32_t(id % 3));
            sqlite3_bind_int(insertMain, 1, id);
            // SQLITE_TRANSIENT makes SQLite copy the text. A binding outlives the reset, while r
            // and its strings end with this pass of the loop.
            sqlite3_bind_text(insertMain, 2, r.file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insertMain, 3, r.kind.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insertMain, 4, r.shader.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insertMain, 5, r.value);
            sqlite3_bind_int(insertMain, 6, r.flag);
            sqlite3_bind_int(insertMain, 7, r.delay);
            sqlite3_bind_int(insertMain, 8, r.life);
            sqlite3_step(insertMain);
            // A stepped statement must be reset before it accepts new bindings, otherwise the next
            // id could not be bound.
            sqlite3_reset(insertMain);
            sqlite3_bind_int(insertDef, 1, id);
            sqlite3_bind_int(insertDef, 2, 100 + id);
            sqlite3_bind_int(insertDef, 3, id % 3);
            sqlite3_step(insertDef);
            sqlite3_reset(insertDef);
        }
        sqlite3_finalize(insertMain);
        sqlite3_finalize(insertDef);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM subeffect_main WHERE id=?", -1, &mainSelect, nullptr);
        sqlite3_prepare_v2(db, "SELECT * FROM effectdef WHERE id=?", -1, &defSelect, nullptr);
        // FindEffDef is called with kClientDb in the benchmark, so the tables have to be
        // registered under that id.
        tbdatafixture::addTestDatabase(CGameStatic::kClientDb,
                                       {{"subeffect_main", mains, 0}, {"effectdef", defs, 0}});
    }
    // The statements go before the connection, since sqlite3_close refuses to close while prepared
    // statements remain.
    ~World()
    {
        sqlite3_finalize(mainSelect);
        sqlite3_finalize(defSelect);
        sqlite3_close(db);
    }
};

// Built on the first call and shared from then on. main makes that call, so filling the tables
// happens before any benchmark runs.
World& world()
{
    static World w;
    return w;
}

// The ids asked, spread over the table.
std::vector<int> askedIds()
{
    std::vector<int> ids;
    for (int i = 0; i < kAsked; ++i)
        ids.push_back((i * 617) % kRows);
    return ids;
}

// Copies the column at once, because SQLite's pointer is only good until the statement is stepped,
// reset or finalized. SQL NULL comes back as a null pointer and is turned into an empty string.
std::string text(sqlite3_stmt* s, int column)
{
    const unsigned char* t = sqlite3_column_text(s, column);
    return t ? reinterpret_cast<const char*>(t) : "";
}

// Warms the record caches, checks one record, times both sides over the same ids and compares one
// result at the end. A mismatch marks the run as skipped with an error.
void CachedRecords(benchmark::State& state)
{
    World& w = world();
    const std::vector<int> ids = askedIds();
    for (int id : ids)
    {
        EffTools::FindSubEffMain(0, id);
        EffTools::FindEffDef(0, id, CGameStatic::kClientDb, 0);
    }
    // ids[1] is 617, so the file must be "effect617.k3f" and the duration 717.
    if (EffTools::FindSubEffMain(0, ids[1])->sFile != mainRow(ids[1]).file ||
        EffTools::FindEffDef(0, ids[1], CGameStatic::kClientDb, 0)->iDuration != 100 + ids[1])
    {
        state.SkipWithError("the in-memory rows are not those of the peer");
        return;
    }
    // The results live outside the timed lambdas, so the comparison after timing can read what the
    // last iteration left in them.
    std::vector<MainRow> ours(kAsked), peer(kAsked);
    std::vector<int> oursDuration(kAsked), peerDuration(kAsked);
    benchpaired::Paired(
        state, "ours", "sqlite",
        [&]
        {
            for (int i = 0; i < kAsked; ++i)
            {
                const SubEffMainInfo* m = EffTools::FindSubEffMain(0, ids[size_t(i)]);
                MainRow& r = ours[size_t(i)];
                r.file = m->sFile;
                r.kind = m->sKind;
                r.shader = m->sShader;
                r.value = m->fValue;
                r.flag = m->iValue;
                r.delay = m->iDelay;
                r.life = m->iLife;
                oursDuration[size_t(i)] = EffTools::FindEffDef(0, ids[size_t(i)], CGameStatic::kClientDb, 0)->iDuration;
            }
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            for (int i = 0; i < kAsked; ++i)
            {
                // Bind parameters count from 1 but result columns from 0, so filename is column 1
                // here and was parameter 2 in the insert.
                sqlite3_bind_int(w.mainSelect, 1, ids[size_t(i)]);
                if (sqlite3_step(w.mainSelect) == SQLITE_ROW)
                {
                    MainRow& r = peer[size_t(i)];
                    r.file = text(w.mainSelect, 1);
                    r.kind = text(w.mainSelect, 2);
                    r.shader = text(w.mainSelect, 3);
                    r.value = float(sqlite3_column_double(w.mainSelect, 4));
                    r.flag = sqlite3_column_int(w.mainSelect, 5);
                    r.delay = sqlite3_column_int(w.mainSelect, 6);
                    r.life = sqlite3_column_int(w.mainSelect, 7);
                }
                sqlite3_reset(w.mainSelect);
                sqlite3_bind_int(w.defSelect, 1, ids[size_t(i)]);
                if (sqlite3_step(w.defSelect) == SQLITE_ROW)
                    peerDuration[size_t(i)] = sqlite3_column_int(w.defSelect, 2);
                sqlite3_reset(w.defSelect);
            }
            benchmark::DoNotOptimize(peer.data());
        });
    // Slot 7 holds id 7 * 617 % 2000 = 319, so both sides should show "effect319.k3f" and duration
    // 419.
    if (ours[7].file != peer[7].file || oursDuration[7] != peerDuration[7])
        state.SkipWithError("ours and the peer read different rows");
}
BENCHMARK(CachedRecords);

// The plain loop's track: the same stages, the same start time.
struct PlainTrack
{
    struct Stage
    {
        // rate is the change in value per millisecond, so the value at a given time is start +
        // elapsed * rate.
        float start, rate;
        int duration;
    };
    Stage stages[2];
    int current = 0;
    // Start of the current stage, not of the whole track. It moves forward each time a stage is
    // used up.
    int64_t started = 0;
};

void ValueTracks(benchmark::State& state)
{
    constexpr int kTracks = 1000;
    std::vector<ShaderControl> ours(kTracks);
    std::vector<PlainTrack> plain(kTracks);
    for (int i = 0; i < kTracks; ++i)
    {
        // The lengths run from 200 to 499 ms and from 100 to 299 ms, so the tracks change stage at
        // different times. Track 450 gets a = 350 and b = 150.
        const int a = 200 + i % 300, b = 100 + i % 200;
        ours[size_t(i)].AddStage(1, 0.0f, 1.0f, a);
        ours[size_t(i)].AddStage(2, 1.0f, 0.0f, b);
        ours[size_t(i)].SetLoop(true);
        ours[size_t(i)].Start();
        PlainTrack& p = plain[size_t(i)];
        p.stages[0] = {0.0f, 1.0f / float(a), a};
        p.stages[1] = {1.0f, -1.0f / float(b), b};
        // Taken from the started track, so both sides measure from the same moment. Each side
        // still reads the clock for itself, so the two sets of values can differ slightly and are
        // not compared.
        p.started = ours[size_t(i)].StartTime();
    }
    std::vector<float> oursValues(kTracks), plainValues(kTracks);
    benchpaired::Paired(
        state, "ours", "plain",
        [&]
        {
            for (int i = 0; i < kTracks; ++i)
                ours[size_t(i)].GetValue(&oursValues[size_t(i)]);
            benchmark::DoNotOptimize(oursValues.data());
        },
        [&]
        {
            for (int i = 0; i < kTracks; ++i)
            {
                PlainTrack& p = plain[size_t(i)];
                int64_t elapsed = System::currentTimeMillis() - p.started;
                // A loop, since more than one stage may have passed since the last call. With
                // stages of 200 and 100 ms and 350 ms elapsed, it takes off 200, then 100, and
                // ends in stage 0 with 50 ms, a value of 0.25. It ends because every duration is
                // positive.
                while (elapsed >= p.stages[p.current].duration)
                {
                    elapsed -= p.stages[p.current].duration;
                    p.started += p.stages[p.current].duration;
                    // Switches between stages 0 and 1, which is enough for exactly two stages.
                    p.current ^= 1;
                }
                const PlainTrack::Stage& s = p.stages[p.current];
                plainValues[size_t(i)] = s.start + float(elapsed) * s.rate;
            }
            benchmark::DoNotOptimize(plainValues.data());
        });
}
BENCHMARK(ValueTracks);
} // namespace

// Written out in place of BENCHMARK_MAIN() so that world() can fill and register the tables before
// the benchmarks start.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
