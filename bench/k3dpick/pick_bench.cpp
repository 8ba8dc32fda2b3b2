// Line picking against glm on the same triangles, side by side in each
// iteration:
//
// - BM_PickRenderAble: a render-able of one part whose mesh holds 50,000
//   triangles of a 250 x 100 grid (16-bit indices), picked along a line
//   that crosses the grid near its far corner. Ours: K3_PickRenderAble in
//   model space (positions from CalcVertex into the scratch, the index
//   buffer locked and scanned, the nearest hit with weights and point).
//   The peer: a loop over the same index triples and glm::vec3 positions
//   with glm::intersectRayTriangle, keeping the nearest hit in front.
//
// Both sides must find the same triangle at the same distance first.
// Counters: ours_ns, glm_ns, ours_over_glm (time ratio: below 1 means ours
// is faster).
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>

#include "k3dpick.h"
#include "model/mesh.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
constexpr uint32_t kColumns = 250, kRows = 100;
constexpr uint32_t kVertices = (kColumns + 1) * (kRows + 1);
constexpr uint32_t kTriangles = kColumns * kRows * 2;

// One part whose CalcVertex copies its known positions, as a frame model's
// does from its mesh's stream.
class Grid : public AuxIUnknown<Grid, k3d::_RenderAble>
{
public:
    Grid(k3d::_Device* device)
    {
        for (uint32_t r = 0; r <= kRows; ++r)
            for (uint32_t c = 0; c <= kColumns; ++c)
                positions.push_back(
                    glm::vec3(float(c) * 0.1f, std::sin(float(c + r) * 0.05f), float(r) * 0.1f));
        for (uint32_t r = 0; r < kRows; ++r)
            for (uint32_t c = 0; c < kColumns; ++c)
            {
                const uint16_t a = uint16_t(r * (kColumns + 1) + c), b = uint16_t(a + 1),
                               d = uint16_t(a + kColumns + 1), e = uint16_t(d + 1);
                for (uint16_t i : {a, d, b, b, d, e})
                    indices.push_back(i);
            }
        if (!mesh.CreateStaticMesh(device, kTriangles, D3DPT_TRIANGLELIST, kVertices, D3DFVF_XYZ, 0))
            std::abort();
        void* to = nullptr;
        if (FAILED(mesh.Index.IndexBuffer->Lock(0, 0, &to, 0)))
            std::abort();
        std::memcpy(to, indices.data(), indices.size() * 2);
        mesh.Index.IndexBuffer->Unlock();
    }
    ~Grid() override { mesh.FinalCleanup(); }
    unsigned get_PartCount() const override { return 1; }
    k3d::model::_Mesh* get_Mesh(unsigned part) const override
    {
        return part == 0 ? const_cast<k3d::model::_Mesh*>(&mesh) : nullptr;
    }
    unsigned get_VertexCount(unsigned part) const override { return part == 0 ? kVertices : 0; }
    int RestoreObjects() override { return 1; }
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick&, unsigned long) override
    {
        if (part != 0 || !out || first >= end || end > kVertices || what != D3DFVF_XYZ)
            return 0;
        std::memcpy(out, positions.data() + first, size_t(end - first) * 12);
        return 1;
    }

    std::vector<glm::vec3> positions;
    std::vector<uint16_t> indices;
    k3d::model::_Mesh mesh;
};

struct PeerHit
{
    uint32_t triangle = ~0u;
    float t = FLT_MAX;
};

PeerHit PeerPick(const Grid& g, const glm::vec3& origin, const glm::vec3& direction)
{
    PeerHit best;
    for (uint32_t k = 0; k + 2 < g.indices.size(); k += 3)
    {
        glm::vec2 uv;
        float t = 0;
        if (glm::intersectRayTriangle(origin, direction, g.positions[g.indices[k]],
                                      g.positions[g.indices[k + 1]], g.positions[g.indices[k + 2]], uv, t) &&
            t >= 0 && t < best.t)
        {
            best.t = t;
            best.triangle = k / 3;
        }
    }
    return best;
}

void BM_PickRenderAble(benchmark::State& state)
{
    k3d::_Device* device = modeltest::NullDevice("k3dpick_bench");
    if (!device)
    {
        state.SkipWithError("no device");
        return;
    }
    REF<Grid> grid(new Grid(device));
    K3Line3 line;
    line.origin = K3Vector3(23.3f, 5.0f, 9.1f);
    line.direction = K3Vector3(0.1f, -1.0f, 0.05f);
    const glm::vec3 origin(line.origin.x, line.origin.y, line.origin.z);
    const glm::vec3 direction(line.direction.x, line.direction.y, line.direction.z);

    unsigned triangle = 0;
    float distance = 0;
    K3Vector3 point;
    if (!k3d::K3_PickRenderAble(line, grid, nullptr, nullptr, &triangle, nullptr, &distance, &point, nullptr,
                                nullptr, {}, 0))
        std::abort();
    const PeerHit peer = PeerPick(*grid, origin, direction);
    if (peer.triangle != triangle || std::fabs(peer.t - distance) > 1e-4f)
    {
        std::fprintf(stderr, "the sides disagree: triangle %u at %g against %u at %g\n", triangle,
                     double(distance), peer.triangle, double(peer.t));
        std::abort();
    }
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            benchmark::DoNotOptimize(k3d::K3_PickRenderAble(line, grid, nullptr, nullptr, &triangle, nullptr,
                                                            &distance, &point, nullptr, nullptr, {}, 0));
        },
        [&] { benchmark::DoNotOptimize(PeerPick(*grid, origin, direction)); });
    state.SetItemsProcessed(int64_t(state.iterations()) * kTriangles);
}
BENCHMARK(BM_PickRenderAble)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
