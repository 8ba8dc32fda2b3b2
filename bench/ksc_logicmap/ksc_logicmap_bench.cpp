// The logic map's frame on the in-memory database beside SQLite doing the
// same work on the same rows in the same run.
//
// Frame: 500 registered characters (their shared rolescp and rolessvp rows
// held open, as their bodies hold them), 50 check points of their area and
// type that none of them reaches, and an armed distance event that does not
// fire: LogicMap::OnUpdate (check-point expiry, the distance event with the
// player's role_pos_rote row) then LogicMap::CheckPUpdate (per character
// its area, id and type from its shared rows, its role_pos_rote row opened
// by key, the check-point test). The peer reads the same rows by key
// through prepared statements (rolescp, rolessvp, role_pos_rote per
// character, the player's position) and runs the same expiry, distance and
// check-point tests in plain C++. Reports ours_ns, sqlite_ns and
// ours_over_sqlite (time ratio: below 1 means ours is faster; target at
// most 1).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "system.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kUsers = 500;
constexpr int kPoints = 50;
constexpr char kServer[] = "k_g_server.mdb";
constexpr int kSelf = 1000;

float xOf(int i)
{
    return float(i % 25) * 4.0f;
}
float zOf(int i)
{
    return float(i / 25) * 4.0f;
}

class Body : public Item, public ShareDtHolder
{
public:
    explicit Body(int32_t id)
    {
        m_dt.rolescp.Open(kServer, "rolescp", 0, &id, 0);
        m_dt.rolessvp.Open(kServer, "rolessvp", 0, &id, 0);
    }
    ShareDt* GetShareDt() override { return &m_dt; }

private:
    ShareDt m_dt;
};

struct World
{
    std::vector<xref<TBDATA::CDBRow>> kept;

    World()
    {
        using tbdatafixture::TableBuilder;
        auto ints = [](int n)
        {
            static std::vector<std::string> names;
            std::vector<tbdatafixture::FieldSpec> f;
            for (int i = 0; i < n; ++i)
                names.push_back("c" + std::to_string(i));
            for (int i = 0; i < n; ++i)
                f.push_back({names[names.size() - size_t(n) + size_t(i)].c_str(), DBTYPE_INTEGER, 4, true});
            return f;
        };
        std::vector<tbdatafixture::FieldSpec> posFields = ints(5);
        for (int i = 1; i <= 3; ++i)
            posFields[size_t(i)] = {posFields[size_t(i)].name, DBTYPE_SINGLE, 4, true};
        TableBuilder scp(ints(10)), ssvp(ints(16)), pos(posFields);
        for (int i = 0; i < kUsers; ++i)
        {
            const int32_t id = kSelf + i;
            scp.row().set(0, id).set(5, int32_t(20)).set(9, int32_t(10));
            ssvp.row().set(0, id).set(14, int32_t(1)).set(15, int32_t(1));
            pos.row().set(0, id).set(1, xOf(i)).set(2, 0.0f).set(3, zOf(i));
        }
        tbdatafixture::addTestDatabase(
            kServer, {{"rolescp", scp, 0}, {"rolessvp", ssvp, 0}, {"role_pos_rote", pos, 0}});
        for (const char* t : {"rolescp", "rolessvp", "role_pos_rote"})
            for (int i = 0; i < kUsers; ++i)
            {
                const int32_t id = kSelf + i;
                kept.push_back(xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServer, t, 0, &id, 0)));
            }
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

// A check point far from every character: the distance is computed, nothing
// fires.
K3Vector3 pointAt(int k)
{
    return K3Vector3(500.0f + float(k), 0, 500.0f);
}

void LogicMapFrame(benchmark::State& state)
{
    world();
    script::VREFT<LogicMap> map(new LogicMap);
    map->SetSelfRole(0, kSelf);
    std::vector<script::VREFT<Body>> bodies;
    for (int i = 0; i < kUsers; ++i)
    {
        bodies.emplace_back(new Body(kSelf + i));
        bodies.back()->setObjectType(1);
        map->AddUser(kSelf + i, bodies.back().get());
    }
    for (int k = 0; k < kPoints; ++k)
        map->AddCheckPoint(10, kSelf, pointAt(k), 1, 100 + k, 2.0f, 1 << 30, 0);
    // The event at the player's own place with a radius it never leaves.
    script::ARGS arm;
    arm.add(long(kSelf));
    arm.add(1L);
    arm.add(1.0e6);
    arm.add("never");
    arm.add(1L);
    map->script_callfunc(script::ScrivoObject::hascord("CheckDisEvent", -1), arm, nullptr);

    // The peer at its fastest: its tables in memory, no file locks per read.
    sqlite3* peer = nullptr;
    sqlite3_open(":memory:", &peer);
    sqlite3_exec(peer,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                 "CREATE TABLE rolescp(id INTEGER PRIMARY KEY, def INTEGER, area INTEGER);"
                 "CREATE TABLE rolessvp(id INTEGER PRIMARY KEY, objtype INTEGER);"
                 "CREATE TABLE role_pos_rote(id INTEGER PRIMARY KEY, x REAL, y REAL, z REAL);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kUsers; ++i)
    {
        const std::string id = std::to_string(kSelf + i);
        const std::string sql = "INSERT INTO rolescp VALUES(" + id + ",20,10);INSERT INTO rolessvp VALUES(" +
                                id + ",1);INSERT INTO role_pos_rote VALUES(" + id + "," +
                                std::to_string(xOf(i)) + ",0," + std::to_string(zOf(i)) + ");";
        sqlite3_exec(peer, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *scp = nullptr, *ssvp = nullptr, *pos = nullptr;
    sqlite3_prepare_v2(peer, "SELECT id, area FROM rolescp WHERE id=?", -1, &scp, nullptr);
    sqlite3_prepare_v2(peer, "SELECT objtype FROM rolessvp WHERE id=?", -1, &ssvp, nullptr);
    sqlite3_prepare_v2(peer, "SELECT x, y, z FROM role_pos_rote WHERE id=?", -1, &pos, nullptr);
    struct Point
    {
        int type, subject, result;
        float x, y, z, radius;
        int lifetime;
        int64_t added;
    };
    std::vector<Point> points;
    for (int k = 0; k < kPoints; ++k)
    {
        const K3Vector3 at = pointAt(k);
        points.push_back({1, 10, 100 + k, at.x, at.y, at.z, 2.0f, 1 << 30, System::currentTimeMillis()});
    }
    auto readPos = [&](int id, float& x, float& y, float& z)
    {
        sqlite3_bind_int(pos, 1, id);
        const bool found = sqlite3_step(pos) == SQLITE_ROW;
        if (found)
        {
            x = float(sqlite3_column_double(pos, 0));
            y = float(sqlite3_column_double(pos, 1));
            z = float(sqlite3_column_double(pos, 2));
        }
        sqlite3_reset(pos);
        return found;
    };

    double oursNs = 0, sqliteNs = 0;
    int64_t checksum = 0;
    unsigned long tick = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        map->OnUpdate(++tick);
        map->CheckPUpdate();
        auto t1 = Clock::now();
        // Expiry.
        const int64_t now = System::currentTimeMillis();
        std::erase_if(points, [now](const Point& p) { return now - p.added >= p.lifetime; });
        // The distance event.
        float sx = 0, sy = 0, sz = 0;
        if (readPos(kSelf, sx, sy, sz))
            checksum += std::sqrt(sx * sx + sy * sy + sz * sz) > 1.0e6f ? 1 : 0;
        // The check-point test per character.
        for (int i = 0; i < kUsers; ++i)
        {
            const int id = kSelf + i;
            sqlite3_bind_int(scp, 1, id);
            if (sqlite3_step(scp) != SQLITE_ROW)
            {
                sqlite3_reset(scp);
                continue;
            }
            const int area = sqlite3_column_int(scp, 1);
            const int rid = sqlite3_column_int(scp, 0);
            sqlite3_reset(scp);
            sqlite3_bind_int(ssvp, 1, id);
            const bool hasType = sqlite3_step(ssvp) == SQLITE_ROW;
            const int type = hasType ? sqlite3_column_int(ssvp, 0) : 0;
            sqlite3_reset(ssvp);
            float x = 0, y = 0, z = 0;
            if (!hasType || !readPos(rid, x, y, z))
                continue;
            for (auto it = points.begin(); it != points.end(); ++it)
                if (it->type == type && it->subject == area)
                {
                    const float dx = it->x - x, dy = it->y - y, dz = it->z - z;
                    if (it->radius >= std::sqrt(dx * dx + dy * dy + dz * dz))
                    {
                        checksum += it->result;
                        points.erase(it);
                        break;
                    }
                }
        }
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sqliteNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(checksum);
    if (map->CheckPoints().Count() != kPoints || int(points.size()) != kPoints)
        state.SkipWithError("a check point fired");
    for (sqlite3_stmt* s : {scp, ssvp, pos})
        sqlite3_finalize(s);
    sqlite3_close(peer);
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["sqlite_ns"] = sqliteNs / n;
    state.counters["ours_over_sqlite"] = oursNs / sqliteNs;
}
BENCHMARK(LogicMapFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
