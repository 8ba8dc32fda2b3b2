// The environment collision grid on a generated 512 x 64 x 512-cell map
// (16 cells a block of edge 16: a ground surface one cell thick, walls, a
// few solid blocks and open air, built by Calc from the map's cells):
//
// - IsBlockedCell and IsBlocked (a point) against OpenVDB's BoolGrid holding
//   the same cells, read through its value accessor (isValueOn), on the
//   same random cells and points; both grids' bytes are reported;
// - 10,000 IsLineBlocked walks against the same fixed-point walk over the
//   map's plain bit array.
//
// Each iteration asks ours and the peer for the same input
// (benchpaired; <ours>_over_<peer> is the time ratio). The answers must
// agree, or the bench fails.
#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "envgrid/getenvinfo.h"
#include "paired.h"

namespace
{
constexpr int kX = 512, kY = 64, kZ = 512;

// The map as a plain bit array, x fastest; it answers the grid's box
// queries while Calc builds it and is the line walk's peer.
struct Map : IGridWorld
{
    Map() : bits(size_t(kX) * kY * kZ / 64 + 1)
    {
        for (int x = 0; x < kX; ++x)
            for (int z = 0; z < kZ; ++z)
                Set(x, 4 + (x / 9 + z / 13) % 8, z); // ground, one cell thick
        for (int x = 100; x < 104; ++x)              // a long wall along z
            for (int y = 0; y < 40; ++y)
                for (int z = 0; z < kZ; ++z)
                    Set(x, y, z);
        for (int z = 300; z < 302; ++z) // and one along x
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < kX; ++x)
                    Set(x, y, z);
        for (int b = 0; b < 6; ++b) // solid blocks, aligned and not
        {
            const int ox = 32 + 70 * b, oy = 16 + 8 * (b % 3), oz = 48 + 64 * b;
            const int side = b % 2 ? 16 : 21;
            for (int x = ox; x < ox + side; ++x)
                for (int y = oy; y < std::min(kY, oy + side); ++y)
                    for (int z = oz; z < oz + side; ++z)
                        Set(x, y, z);
        }
    }
    void Set(int x, int y, int z)
    {
        const size_t i = (size_t(y) * kZ + z) * kX + x;
        bits[i >> 6] |= 1ull << (i & 63);
    }
    bool Get(int x, int y, int z) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= kX || y >= kY || z >= kZ)
            return true;
        const size_t i = (size_t(y) * kZ + z) * kX + x;
        return (bits[i >> 6] >> (i & 63)) & 1;
    }
    bool TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override
    {
        const int x0 = std::max(0, int(std::floor(min.x + 1e-3f))),
                  x1 = std::min(kX, int(std::ceil(max.x - 1e-3f)));
        const int y0 = std::max(0, int(std::floor(min.y + 1e-3f))),
                  y1 = std::min(kY, int(std::ceil(max.y - 1e-3f)));
        const int z0 = std::max(0, int(std::floor(min.z + 1e-3f))),
                  z1 = std::min(kZ, int(std::ceil(max.z - 1e-3f)));
        for (int y = y0; y < y1; ++y)
            for (int z = z0; z < z1; ++z)
                for (int x = x0; x < x1; ++x)
                    if (Get(x, y, z))
                        return true;
        return false;
    }
    void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override
    {
        min = D3DXVECTOR3(0, 0, 0);
        max = D3DXVECTOR3(kX, kY, kZ);
    }
    // The walk of IsLineBlocked over the plain bits.
    bool LineBlocked(int x0, int y0, int z0, int x1, int y1, int z1, int& steps) const
    {
        steps = 0;
        const int64_t dx = x1 - x0, dy = y1 - y0, dz = z1 - z0;
        const int64_t n = std::max({std::abs(dx), std::abs(dy), std::abs(dz)});
        if (n == 0)
            return Get(x0, y0, z0);
        const int64_t sx = 1000 * dx / n, sy = 1000 * dy / n, sz = 1000 * dz / n;
        int64_t px = 1000 * int64_t(x0), py = 1000 * int64_t(y0), pz = 1000 * int64_t(z0);
        for (int64_t i = 0; i < n; ++i)
        {
            if (Get(int(px / 1000), int(py / 1000), int(pz / 1000)))
            {
                steps = int(i);
                return true;
            }
            px += sx;
            py += sy;
            pz += sz;
        }
        return false;
    }

    std::vector<uint64_t> bits;
};

struct Fixture
{
    Fixture()
    {
        grid.SetWorld(&map);
        grid.Init(16.0f, 16);
        // Calc traces one line per candidate and block; the bench keeps
        // its own output.
        std::fflush(stdout);
        const int saved = dup(1);
        std::FILE* null = std::fopen("/dev/null", "w");
        dup2(fileno(null), 1);
        grid.Calc();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        std::fclose(null);

        openvdb::initialize();
        vdb = openvdb::BoolGrid::create(false);
        auto acc = vdb->getAccessor();
        for (int y = 0; y < kY; ++y)
            for (int z = 0; z < kZ; ++z)
                for (int x = 0; x < kX; ++x)
                    if (map.Get(x, y, z))
                        acc.setValueOn(openvdb::Coord(x, y, z), true);
        vdb->pruneGrid();

        std::mt19937 rand(5);
        std::uniform_int_distribution<int> cx(0, kX - 1), cy(0, kY - 1), cz(0, kZ - 1);
        std::uniform_real_distribution<float> frac(0.0f, 0.999f);
        for (int i = 0; i < 1 << 16; ++i)
        {
            cells.push_back({cx(rand), cy(rand), cz(rand)});
            points.push_back(
                D3DXVECTOR3(cx(rand) + frac(rand), cy(rand) + frac(rand), cz(rand) + frac(rand)));
        }
        // Walks from above the ground to a cell up to 64 cells away.
        std::uniform_int_distribution<int> up(14, kY - 1), reach(-64, 64);
        for (int i = 0; i < 10000; ++i)
        {
            Walk w;
            w.a = {cx(rand), up(rand), cz(rand)};
            w.b = {std::clamp(w.a[0] + reach(rand), 0, kX - 1),
                   std::clamp(w.a[1] + reach(rand) / 4, 0, kY - 1),
                   std::clamp(w.a[2] + reach(rand), 0, kZ - 1)};
            walks.push_back(w);
        }
    }

    Map map;
    GetEnvInfo grid;
    openvdb::BoolGrid::Ptr vdb;
    std::vector<std::array<int, 3>> cells;
    std::vector<D3DXVECTOR3> points;
    struct Walk
    {
        std::array<int, 3> a, b;
    };
    std::vector<Walk> walks;
};

Fixture& Data()
{
    static Fixture f;
    return f;
}

void Bytes(benchmark::State& state, Fixture& f)
{
    state.counters["grid_bytes"] = double(f.grid.MemoryBytes());
    state.counters["vdb_bytes"] = double(f.vdb->memUsage());
    state.counters["plain_bytes"] = double(f.map.bits.size() * sizeof(uint64_t));
}

void IsBlockedCellVsVdb(benchmark::State& state)
{
    Fixture& f = Data();
    auto acc = f.vdb->getConstAccessor();
    int ours = 0, peer = 0;
    benchpaired::Paired(
        state, "grid", "vdb",
        [&]
        {
            int n = 0;
            for (const auto& c : f.cells)
                n += f.grid.IsBlockedCell(c[0], c[1], c[2]);
            benchmark::DoNotOptimize(n);
            ours = n;
        },
        [&]
        {
            int n = 0;
            for (const auto& c : f.cells)
                n += acc.isValueOn(openvdb::Coord(c[0], c[1], c[2]));
            benchmark::DoNotOptimize(n);
            peer = n;
        });
    if (ours != peer)
        state.SkipWithError("the grids disagree");
    state.counters["blocked"] = ours;
    Bytes(state, f);
}
BENCHMARK(IsBlockedCellVsVdb)->Unit(benchmark::kMicrosecond);

void IsBlockedPointVsVdb(benchmark::State& state)
{
    Fixture& f = Data();
    auto acc = f.vdb->getConstAccessor();
    int ours = 0, peer = 0;
    benchpaired::Paired(
        state, "grid", "vdb",
        [&]
        {
            int n = 0;
            for (const D3DXVECTOR3& p : f.points)
                n += f.grid.IsBlocked(p);
            benchmark::DoNotOptimize(n);
            ours = n;
        },
        [&]
        {
            int n = 0;
            for (const D3DXVECTOR3& p : f.points)
                n += acc.isValueOn(
                    openvdb::Coord(int(std::floor(p.x)), int(std::floor(p.y)), int(std::floor(p.z))));
            benchmark::DoNotOptimize(n);
            peer = n;
        });
    if (ours != peer)
        state.SkipWithError("the grids disagree");
    state.counters["blocked"] = ours;
    Bytes(state, f);
}
BENCHMARK(IsBlockedPointVsVdb)->Unit(benchmark::kMicrosecond);

void IsLineBlockedVsPlainBits(benchmark::State& state)
{
    Fixture& f = Data();
    int64_t ours = 0, peer = 0;
    benchpaired::Paired(
        state, "grid", "plain",
        [&]
        {
            int64_t n = 0;
            for (const auto& w : f.walks)
            {
                int32_t steps = 0;
                n += f.grid.IsLineBlocked(w.a[0], w.a[1], w.a[2], w.b[0], w.b[1], w.b[2], &steps) * 100000 +
                     steps;
            }
            benchmark::DoNotOptimize(n);
            ours = n;
        },
        [&]
        {
            int64_t n = 0;
            for (const auto& w : f.walks)
            {
                int steps = 0;
                n +=
                    f.map.LineBlocked(w.a[0], w.a[1], w.a[2], w.b[0], w.b[1], w.b[2], steps) * 100000 + steps;
            }
            benchmark::DoNotOptimize(n);
            peer = n;
        });
    if (ours != peer)
        state.SkipWithError("the walks disagree");
    state.counters["walks"] = double(f.walks.size());
}
BENCHMARK(IsLineBlockedVsPlainBits)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
