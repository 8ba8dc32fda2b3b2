// The NPC AI's data side, each beside a peer doing the same work on the
// same input in the same run.
//
// StepTexts: 10,000 step texts of the forms the brains write ("DoAct,12;
// 2000", "MovPos,3.50,0,-2.00;4000", "FacePos,...", "UseAct,...") parsed
// by AIAction::CreateAction (records made and released) against a
// hand-written reader with sscanf/strtok that fills the same fields into
// one plain record per text. Reports ours_over_peer (time ratio; the target
// is at most 2).
//
// ActionLookups: an NPC's "AIAct" table of 400 rows (eight move directions
// by twenty speeds, named acts) in the in-memory database, loaded by
// AIConfig; 10,000 questions alternate FindMoveAct(direction, speed) and
// FindActByName(name). The peer asks SQLite the same questions over the
// same rows with prepared statements (an index on name). Reports
// ours_over_sqlite (the target is at most 0.5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "behavior/aiaction.h"
#include "behavior/aiconfig.h"
#include "npcrand.h"
#include "tbdatafixture.h"

using Clock = std::chrono::steady_clock;

namespace
{
std::vector<std::string> StepCorpus()
{
    std::vector<std::string> texts;
    char buf[96];
    for (int i = 0; i < 10000; ++i)
    {
        switch (i % 5)
        {
        case 0:
            std::snprintf(buf, sizeof buf, "DoAct,%d;%d", 10 + i % 90, 500 + i % 3000);
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "MovPos,%.2f,0,%.2f;4000", (i % 200) * 0.25f, -(i % 50) * 0.5f);
            break;
        case 2:
            std::snprintf(buf, sizeof buf, "FacePos,%.1f,0,%.1f,0.2,%d", (i % 30) * 1.0f, (i % 7) * 2.0f,
                          i % 40);
            break;
        case 3:
            std::snprintf(buf, sizeof buf, "DoAct,%d,%d", 5 + i % 20, i % 9);
            break;
        default:
            std::snprintf(buf, sizeof buf, "UseAct,%d,%d,%d", i % 11, i % 13, i % 17);
            break;
        }
        texts.emplace_back(buf);
    }
    return texts;
}

// The peer's record: the same fields the parser fills for these commands.
struct PlainStep
{
    int kind = 0;
    int duration = -1;
    int actId = 0;
    int actParam = 0;
    float x = 0, y = 0, z = 0;
    float tolerance = 0;
    int turnActId = -1;
    std::vector<int> ids;
};

bool PeerParse(const std::string& text, PlainStep& out)
{
    char line[128];
    std::snprintf(line, sizeof line, "%s", text.c_str());
    out = PlainStep{};
    if (char* semi = std::strchr(line, ';'))
    {
        *semi = '\0';
        out.duration = std::atoi(semi + 1);
    }
    char* save = nullptr;
    char* word = strtok_r(line, ",", &save);
    if (!word)
        return false;
    if (std::strcmp(word, "DoAct") == 0)
    {
        out.kind = 1;
        char* a = strtok_r(nullptr, ",", &save);
        if (!a || std::sscanf(a, "%d", &out.actId) != 1)
            return false;
        if (char* p = strtok_r(nullptr, ",", &save))
            std::sscanf(p, "%d", &out.actParam);
        return true;
    }
    if (std::strcmp(word, "MovPos") == 0)
    {
        out.kind = 3;
        char* rest = strtok_r(nullptr, "", &save);
        return rest && std::sscanf(rest, "%f,%f,%f", &out.x, &out.y, &out.z) == 3;
    }
    if (std::strcmp(word, "FacePos") == 0)
    {
        out.kind = 21;
        char* rest = strtok_r(nullptr, "", &save);
        return rest && std::sscanf(rest, "%f,%f,%f,%f,%d", &out.x, &out.y, &out.z, &out.tolerance,
                                   &out.turnActId) >= 3;
    }
    if (std::strcmp(word, "UseAct") == 0)
    {
        out.kind = 28;
        while (char* a = strtok_r(nullptr, ",", &save))
            out.ids.push_back(std::atoi(a));
        return true;
    }
    return false;
}

void StepTexts(benchmark::State& state)
{
    const std::vector<std::string> corpus = StepCorpus();
    double oursNs = 0, peerNs = 0;
    long checksum = 0;
    PlainStep plain;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        for (const std::string& text : corpus)
        {
            AIAction* a = AIAction::CreateAction(nullptr, text.c_str());
            checksum += a->kind + a->duration;
            a->Release();
        }
        auto t1 = Clock::now();
        for (const std::string& text : corpus)
        {
            PeerParse(text, plain);
            checksum += plain.kind + plain.duration;
        }
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(checksum);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["peer_ns"] = peerNs / n;
    state.counters["ours_over_peer"] = oursNs / peerNs;
}
BENCHMARK(StepTexts)->Unit(benchmark::kMillisecond);

constexpr char kDb[] = "a10000user.mdb";
const char* const kNames[] = {"Attack1", "Attack2", "Guard", "Taunt", "待机", "转向", "Jump", "Fall"};

struct Row
{
    int id;
    std::string name;
    int speed;
    float dir;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    int id = 100;
    for (int dir = 0; dir < 8; ++dir)
        for (int s = 0; s < 20; ++s)
            rows.push_back({id++, "移动", 50 + s * 100, float(dir)});
    for (int i = 0; i < 240; ++i)
        rows.push_back({id++, kNames[i % 8], 0, 0.0f});
    return rows;
}

void ActionLookups(benchmark::State& state)
{
    static const bool made = []
    {
        using tbdatafixture::TableBuilder;
        TableBuilder acts({{"id", DBTYPE_INTEGER, 4, true},
                           {"name", DBTYPE_VARCHAR, 32, false},
                           {"speed", DBTYPE_INTEGER, 4, true},
                           {"dir", DBTYPE_SINGLE, 4, true}});
        for (const Row& r : Rows())
            acts.row().set(0, int32_t(r.id)).text(1, r.name).set(2, int32_t(r.speed)).set(3, r.dir);
        // No play times and no switches: the tables exist and are empty.
        TableBuilder times({{"id", DBTYPE_INTEGER, 4, true},
                            {"c1", DBTYPE_INTEGER, 4, true},
                            {"c2", DBTYPE_INTEGER, 4, true},
                            {"playtime", DBTYPE_INTEGER, 4, true}});
        TableBuilder links({{"id", DBTYPE_INTEGER, 4, true},
                            {"fromact", DBTYPE_INTEGER, 4, true},
                            {"toact", DBTYPE_INTEGER, 4, true}});
        return tbdatafixture::addTestDatabase(
            kDb, {{"AIAct", acts, 0}, {"statedef", times, 0}, {"ActSwitch", links, 0}});
    }();
    if (!made)
    {
        state.SkipWithError("the in-memory database could not be made");
        return;
    }
    // Loaded once: an in-memory table's rows go with their last holder,
    // and the configuration holds them for every run.
    static AIConfig config;
    if (!config.loaded)
        config.SetUserDB(kDb);
    if (!config.loaded)
    {
        state.SkipWithError("the action tables did not load");
        return;
    }

    sqlite3* peer = nullptr;
    sqlite3_open(":memory:", &peer);
    sqlite3_exec(peer,
                 "CREATE TABLE AIAct (id INTEGER PRIMARY KEY, name TEXT, speed INTEGER, dir REAL);"
                 "CREATE INDEX byname ON AIAct(name);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(peer, "INSERT INTO AIAct VALUES (?,?,?,?)", -1, &insert, nullptr);
    for (const Row& r : Rows())
    {
        sqlite3_bind_int(insert, 1, r.id);
        sqlite3_bind_text(insert, 2, r.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, r.speed);
        sqlite3_bind_double(insert, 4, r.dir);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    // The same questions: the nearest speed among the direction's moves
    // (first on ties, only below 1000 away), and one id of a name at random.
    sqlite3_stmt *move = nullptr, *byName = nullptr;
    sqlite3_prepare_v2(peer,
                       "SELECT id, ABS(speed - ?2) AS d FROM AIAct WHERE name = '移动' AND "
                       "CAST(dir + 0.5 AS INTEGER) = ?1 ORDER BY d, rowid LIMIT 1",
                       -1, &move, nullptr);
    sqlite3_prepare_v2(peer, "SELECT id FROM AIAct WHERE name = ?1 ORDER BY rowid", -1, &byName, nullptr);

    double oursNs = 0, sqliteNs = 0;
    long ours = 0, theirs = 0;
    std::vector<int> ids;
    for (auto _ : state)
    {
        npcmind::SeedRandom(1);
        auto t0 = Clock::now();
        for (int q = 0; q < 10000; ++q)
        {
            if (q & 1)
                ours += config.FindActByName(kNames[q % 8]);
            else
                ours += config.FindMoveAct(q % 9, float((q * 37) % 2500));
        }
        auto t1 = Clock::now();
        npcmind::SeedRandom(1);
        for (int q = 0; q < 10000; ++q)
        {
            if (q & 1)
            {
                sqlite3_bind_text(byName, 1, kNames[q % 8], -1, SQLITE_STATIC);
                ids.clear();
                while (sqlite3_step(byName) == SQLITE_ROW)
                    ids.push_back(sqlite3_column_int(byName, 0));
                sqlite3_reset(byName);
                theirs += ids.empty() ? -1 : ids[size_t(npcmind::Random()) % ids.size()];
            }
            else
            {
                sqlite3_bind_int(move, 1, q % 9);
                sqlite3_bind_int(move, 2, (q * 37) % 2500);
                int found = -1;
                if (sqlite3_step(move) == SQLITE_ROW && sqlite3_column_int(move, 1) < 1000)
                    found = sqlite3_column_int(move, 0);
                sqlite3_reset(move);
                theirs += found;
            }
        }
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Both sides must have answered the same questions alike.
    if (ours != theirs)
        state.SkipWithError("the answers differ from SQLite's");
    benchmark::DoNotOptimize(ours);
    sqlite3_finalize(move);
    sqlite3_finalize(byName);
    sqlite3_close(peer);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(ActionLookups)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
