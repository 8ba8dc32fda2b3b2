// The projectiles' math against glm, in the same iterations (paired.h).
//
// BM_TrackStep: the homing step's turn (VMissile::turnToward: speed, unit
// vectors, the view cone, acos limited to the turn, the rotation about
// v x d as D3DX builds it) for 1,024 projectiles against their targets,
// against the same steps written with glm (glm::normalize, glm::rotate).
// Reports ours_over_glm (aim <= 1.5).
//
// BM_ArcBuild: eight preview strips (VMissile::buildArcStrip: the ends of
// the arc, its step, the sideways offset and the samples) against the same
// arithmetic written with glm. Reports ours_over_glm (aim <= 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "msarc.h"
#include "msturn.h"
#include "trackaim.h"
#include "paired.h"

namespace
{
constexpr size_t kProjectiles = 1024;

struct TrackData
{
    std::vector<D3DXVECTOR3> v, d, out;
    std::vector<glm::vec3> gv, gd, gout;
    float viewCos = std::cos(80.0f * 3.1415927f / 180.0f);
    float maxTurn = 10.0f * 3.1415927f / 180.0f;

    TrackData()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> r(-1.0f, 1.0f);
        for (size_t i = 0; i < kProjectiles; ++i)
        {
            const D3DXVECTOR3 a(5 + r(rng), r(rng), r(rng)), b(10 + 5 * r(rng), 5 * r(rng), 5 * r(rng));
            v.push_back(a * 8.0f);
            d.push_back(b);
            gv.emplace_back(a.x * 8.0f, a.y * 8.0f, a.z * 8.0f);
            gd.emplace_back(b.x, b.y, b.z);
        }
        out.resize(kProjectiles);
        gout.resize(kProjectiles);
    }
};

// The peer: the same step with glm's vector functions and its rotation.
bool glmTurn(const glm::vec3& v, const glm::vec3& toTarget, float viewCos, float maxTurn, glm::vec3& out)
{
    const float speedSq = glm::dot(v, v);
    if (speedSq < 1e-8f)
        return false;
    const float speed = std::sqrt(speedSq);
    const glm::vec3 dir = v / speed;
    if (glm::dot(toTarget, toTarget) < 1e-8f)
        return false;
    const glm::vec3 d = glm::normalize(toTarget);
    const float k = glm::dot(d, dir);
    if (std::fabs(k - 1.0f) < 0.00001f || viewCos > k)
        return false;
    const float angle = std::min(std::acos(std::clamp(k, -1.0f, 1.0f)), maxTurn);
    glm::vec3 axis = glm::cross(dir, d);
    if (glm::dot(axis, axis) < 1e-12f)
        axis = glm::vec3(0, 0, 1);
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), angle, glm::normalize(axis));
    out = glm::vec3(r * glm::vec4(dir, 0.0f)) * speed;
    return true;
}

void BM_TrackStep(benchmark::State& state)
{
    TrackData t;
    size_t turned = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&] {
            for (size_t i = 0; i < kProjectiles; ++i)
                turned += VMissile::turnToward(t.v[i], t.d[i], t.viewCos, t.maxTurn, &t.out[i]) ==
                          VMissile::TurnResult::Turned;
            benchmark::DoNotOptimize(t.out.data());
        },
        [&] {
            for (size_t i = 0; i < kProjectiles; ++i)
                turned += glmTurn(t.gv[i], t.gd[i], t.viewCos, t.maxTurn, t.gout[i]);
            benchmark::DoNotOptimize(t.gout.data());
        });
    state.counters["turned_per_side"] = static_cast<double>(turned) / (2.0 * state.iterations());
}
BENCHMARK(BM_TrackStep);

struct GlmVertex
{
    glm::vec3 p;
    uint32_t color;
};

void glmStrip(const glm::vec3& origin, const glm::vec3& u, float g, float w, std::vector<GlmVertex>& strip)
{
    strip.clear();
    float t1 = FLT_MAX, t2 = FLT_MAX;
    if (g < -0.00001f)
        t1 = (-u.y - std::sqrt(u.y * u.y - 4.0f * g)) / g;
    const float h2 = u.x * u.x + u.z * u.z;
    if (h2 > 1e-8f)
        t2 = 50.0f / std::sqrt(h2);
    if (t1 >= FLT_MAX - 0.00001f && t2 >= FLT_MAX - 0.00001f)
        return;
    const float tEnd = std::fmin(t1, t2);
    float step = FLT_MAX;
    if (g < -0.00001f)
        step = 0.025f / (-2.0f * glm::length(u) / g);
    if (tEnd < step)
        step = tEnd - 0.00001f;
    else if (step < 0.02f)
        step = 0.02f;
    int n = static_cast<int>(tEnd / step) + 1;
    if (n > VMissile::kArcMaxSamples)
    {
        step = tEnd / (VMissile::kArcMaxSamples - 1);
        n = VMissile::kArcMaxSamples;
    }
    if (n < 2)
        return;
    const glm::vec3 up(0, 1, 0);
    glm::vec3 side = glm::cross(u, up);
    side = glm::dot(side, side) <= 1e-8f ? glm::vec3(1, 0, 0) : glm::normalize(side);
    side *= w;
    strip.resize(2 * static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
    {
        const float t = k * step;
        const glm::vec3 p = origin + u * t + up * (0.5f * g * t * t);
        strip[2 * k] = {p - side, VMissile::kArcColor};
        strip[2 * k + 1] = {p + side, VMissile::kArcColor};
    }
}

void BM_ArcBuild(benchmark::State& state)
{
    // A fan of eight launch poses, thrown at 12 units/s under -9.8 from
    // (1, 1.5, -2) along a slightly raised direction.
    const D3DXVECTOR3 position(1.0f, 1.5f, -2.0f), direction(0.6f, 0.3f, 0.74f);
    std::vector<D3DXMATRIX> poses(8);
    for (int i = 0; i < 8; ++i)
    {
        D3DXMATRIX yaw, pitch;
        D3DXMatrixRotationY(&yaw, (i - 3.5f) * 0.1f);
        D3DXMatrixRotationZ(&pitch, 0.3f + 0.02f * i);
        D3DXMatrixMultiply(&poses[i], &pitch, &yaw);
        poses[i]._41 = 0.1f * i;
    }
    VMissile::CTrackAim aim;
    aim.setBallistics(12.0f, -9.8f);
    aim.setLaunchPoses(poses);

    // The peer: the same frame and strips with glm.
    std::vector<glm::mat4> gposes(8);
    for (int i = 0; i < 8; ++i)
        gposes[i] = glm::make_mat4(&poses[i]._11);
    std::vector<std::vector<GlmVertex>> gstrips(8);
    auto glmBuild = [&]
    {
        const glm::vec3 d(direction.x, direction.y, direction.z), p(position.x, position.y, position.z);
        const glm::vec3 c1(-d.z, 0, d.x);
        const glm::vec3 u = glm::cross(c1, d);
        const glm::vec3 row1 = u, row2 = -d, row0 = glm::normalize(glm::cross(row1, row2));
        // Row vectors: the D3DX frame's rows are glm's columns.
        glm::mat4 f(glm::vec4(row0, 0), glm::vec4(row1, 0), glm::vec4(row2, 0), glm::vec4(p, 1));
        for (int i = 0; i < 8; ++i)
        {
            const glm::mat4 m = f * gposes[i];
            const glm::vec3 v = glm::vec3(m[0]) * 12.0f;
            glmStrip(glm::vec3(m[3]), v, -9.8f, 0.015f, gstrips[i]);
        }
    };
    benchpaired::Paired(
        state, "ours", "glm",
        [&] {
            aim.build(position, direction, 1.0f);
            benchmark::DoNotOptimize(aim.strips().back().data());
        },
        [&] {
            glmBuild();
            benchmark::DoNotOptimize(gstrips[7].data());
        });
    state.counters["vertices"] = static_cast<double>(aim.strips()[0].size());
    state.counters["glm_vertices"] = static_cast<double>(gstrips[0].size());
}
BENCHMARK(BM_ArcBuild);
} // namespace

BENCHMARK_MAIN();
