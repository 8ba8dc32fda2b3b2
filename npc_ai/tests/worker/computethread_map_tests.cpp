// The direction and path worker over a real "Physics" object with maps
// made by our own code: the fan's order, the first free probe and the
// farthest hit with ties to the earlier probe, and smoothing by line of
// sight, all through the manager's own ray casts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "aicontext.h"
#include "executor/computethread.h"
#include "phyfixture.h"
#include "physmap.h"
#include "physscenequery.h"
#include "testpose.h"

namespace
{
using V = D3DXVECTOR3;
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kStep = 6.2831854820251465f / 10;
constexpr float kProbe = 10.0f;

// base + k * 36 degrees, as the worker turns its probes.
float Probe(float yaw, int k)
{
    return -yaw - kHalfPi + static_cast<float>(k) * kStep;
}

// A wall across the ground direction a at distance d from (x, z), facing
// back toward it, one unit wide: narrow enough to leave the probes 36
// degrees either side free.
phyfixture::MeshRecord Across(float x, float z, float a, float d, float width = 1.0f)
{
    const float cx = x + d * std::cos(a), cz = z + d * std::sin(a);
    // Along the wall: the direction turned a quarter counter-clockwise, so the
    // wall faces the origin.
    const float tx = -std::sin(a) * width / 2, tz = std::cos(a) * width / 2;
    return phyfixture::wall({cx - tx, 0, cz - tz}, {cx + tx, 0, cz + tz}, -5, 30);
}

// One "Physics" object with one generated map loaded.
class Map : public physmap::Map
{
public:
    using physmap::Map::Map;
    // The distance a probe of the worker's meets, or -1 for nothing.
    float Distance(const V& from, float a) const
    {
        float d = kProbe;
        const PhyRay ray{V(from.x, from.y + 0.5f, from.z), V(std::cos(a), 0, std::sin(a))};
        return scene->castRay(ray, d, nullptr, 2) ? d : -1.0f;
    }
};

// Pushes a direction request for the pose and waits for its answer.
float Direction(ComputeThread& worker, Map& map, TestPose& pose)
{
    AIContext context;
    context.poseMgr = &pose;
    context.phyMgr = map.item;
    xref<ComputeThread::Cmd> request(ComputeServer::MakeValidDir(context, kProbe));
    const int32_t id = worker.Push(request);
    EXPECT_GT(id, 0);
    for (int i = 0; i < 5000 && !request->IsDone(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint8_t pending = 0;
    xref<ComputeThread::Cmd> fetched = worker.Fetch(id, pending);
    EXPECT_EQ(fetched.get(), request.get());
    EXPECT_TRUE(request->IsDone());
    return static_cast<GetAValidDirCmd*>(request.get())->result;
}

TEST(ComputeThreadMap, DirectionFanOverAGeneratedMap)
{
    const V at(2, 0, -3);
    const float yaw = 0.4f;
    // Probe k of the fan blocked at that distance.
    using Walls = std::vector<std::pair<int, float>>;
    Walls all;
    for (int k = -4; k <= 5; ++k)
        all.push_back({k, 3.0f});
    auto with = [](Walls w, int k, float d)
    {
        for (auto& e : w)
            if (e.first == k)
                e.second = d;
        return w;
    };
    auto without = [](Walls w, int k)
    {
        Walls out;
        for (auto& e : w)
            if (e.first != k)
                out.push_back(e);
        return out;
    };
    struct Case
    {
        const char* what;
        Walls walls;
        int expectK;
    };
    const Case cases[] = {
        {"an empty map: ahead", {}, 0},
        {"ahead blocked: +36 is probed next", {{0, 2.0f}}, 1},
        {"ahead and +36 blocked: then -36", {{0, 2.0f}, {1, 2.0f}}, -1},
        {"the first five blocked: then +108", {{0, 2.0f}, {1, 2.0f}, {-1, 2.0f}, {2, 2.0f}, {-2, 2.0f}}, 3},
        {"the first six blocked: then -108",
         {{0, 2.0f}, {1, 2.0f}, {-1, 2.0f}, {2, 2.0f}, {-2, 2.0f}, {3, 2.0f}},
         -3},
        {"everything but behind blocked: behind is probed last", without(all, 5), 5},
        {"everything but -144 blocked", without(all, -4), -4},
        {"a wall beyond the probe length does not block", with(all, 2, 12.0f), 2},
        {"all blocked: the farthest hit (-72)", with(all, -2, 6.0f), -2},
        {"all blocked: the farthest hit (behind)", with(all, 5, 6.0f), 5},
    };
    ComputeThread worker;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<phyfixture::MeshRecord> meshes;
        for (const auto& [k, d] : c.walls)
            meshes.push_back(Across(at.x, at.z, Probe(yaw, k), d));
        Map map(meshes);
        ASSERT_NE(map.scene, nullptr) << "the Physics class with its scene query";
        // The map is what the case says: each walled probe meets its wall
        // within the probe length, the others nothing.
        std::vector<float> distances;
        for (int k = -4; k <= 5; ++k)
        {
            float expect = -1.0f;
            for (const auto& [wk, d] : c.walls)
                if (wk == k && d <= kProbe)
                    expect = d;
            const float d = map.Distance(at, Probe(yaw, k));
            if (expect < 0)
                ASSERT_LT(d, 0) << "probe " << k;
            else
                ASSERT_NEAR(d, expect, 1e-3f) << "probe " << k;
        }
        TestPose pose(at.x, at.y, at.z, yaw);
        const float result = Direction(worker, map, pose);
        EXPECT_NEAR(result, std::remainder(Probe(yaw, c.expectK), 6.2831853f), 1e-5f);
        EXPECT_GE(result, -3.1415927f);
        EXPECT_LE(result, 3.1415927f);
    }
}

TEST(ComputeThreadMap, TiesGoToTheEarlierProbeOnExactlyEqualHits)
{
    // With the fan's base on +x (yaw -90 degrees), +36 and -36 are
    // mirror images across the x axis; two mirrored walls give hits the
    // manager reports as equal, and the other probes meet nearer walls.
    const float yaw = -kHalfPi;
    const V at(0, 0, 0);
    std::vector<phyfixture::MeshRecord> meshes;
    for (int k = -4; k <= 5; ++k)
        if (k != 1 && k != -1)
            meshes.push_back(Across(at.x, at.z, Probe(yaw, k), 2.0f));
    const float c = 4.0f * std::cos(kStep), s = 4.0f * std::sin(kStep);
    // Both walls on x = c, one each side, facing -x.
    meshes.push_back(phyfixture::wall({c, 0, s - 1}, {c, 0, s + 1}, -5, 30));
    meshes.push_back(phyfixture::wall({c, 0, -s - 1}, {c, 0, -s + 1}, -5, 30));
    Map map(meshes);
    ASSERT_NE(map.scene, nullptr);
    const float plus = map.Distance(at, Probe(yaw, 1)), minus = map.Distance(at, Probe(yaw, -1));
    ASSERT_GT(plus, 3.0f);
    ASSERT_EQ(plus, minus) << "the fixture must give an exact tie";
    ComputeThread worker;
    TestPose pose(at.x, at.y, at.z, yaw);
    EXPECT_NEAR(Direction(worker, map, pose), std::remainder(Probe(yaw, 1), 6.2831853f), 1e-5f);
}

TEST(ComputeThreadMap, SmoothingByTheManagersLineOfSight)
{
    using phyfixture::wall;
    // Three walls across the x axis (x = 1, 3, 5, z in [-5, 5]) facing
    // -x; a short one at x = 3 with z in [-1, 1].
    const std::vector<phyfixture::MeshRecord> fence = {wall({1, 0, -5}, {1, 0, 5}, -5, 30),
                                                       wall({3, 0, -5}, {3, 0, 5}, -5, 30),
                                                       wall({5, 0, -5}, {5, 0, 5}, -5, 30)};
    const std::vector<phyfixture::MeshRecord> post = {wall({3, 0, -1}, {3, 0, 1}, -5, 30)};
    const std::vector<V> line = {V(0, 0, 0), V(2, 0, 0), V(4, 0, 0), V(6, 0, 0)};
    const std::vector<V> beside = {V(0, 0, 8), V(2, 0, 8), V(4, 0, 8), V(6, 0, 8)};
    const std::vector<V> round = {V(0, 0, 0), V(2, 0, 2), V(4, 0, 2), V(6, 0, 0)};
    struct Case
    {
        const char* what;
        const std::vector<phyfixture::MeshRecord>* map;
        std::vector<V> points;
        std::vector<V> expect;
    };
    const Case cases[] = {
        {"walls between every two points but neighbours: the input", &fence, line, line},
        {"beside the walls the first sees the last: first and last", &fence, beside, {beside[0], beside[3]}},
        {"round a post: the farthest visible point, then on", &post, round, {round[0], round[2], round[3]}},
        {"an empty map: first and last", nullptr, round, {round[0], round[3]}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Map map(c.map ? *c.map : std::vector<phyfixture::MeshRecord>{});
        ASSERT_NE(map.scene, nullptr);
        FindPathCmd cmd;
        cmd.scene = map.scene;
        cmd.npcPos = V(0, 1, 0);
        cmd.SmoothPath(c.points);
        ASSERT_EQ(cmd.path.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i)
        {
            EXPECT_EQ(cmd.path[i].x, c.expect[i].x) << i;
            EXPECT_EQ(cmd.path[i].z, c.expect[i].z) << i;
        }
    }
}
} // namespace
