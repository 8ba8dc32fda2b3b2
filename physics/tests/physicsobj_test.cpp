// The "Physics" object with generated maps loaded by "loadphy" from gml:
// which actor groups a ray hits, the tolerance between nearly equal hits,
// the maximum distance, ground heights by "GetHgt", meshes that are never
// hit, the scene query interface against a brute-force triangle-box loop,
// the debug switch, the registry over two loads and bodies deleted
// elsewhere; and a worker thread querying while the main thread steps
// bodies and reloads the map.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "bodytest.h"
#include "motionkit_test.h"
#include "movcontrol/bodyregistry.h"
#include "phyfixture.h"
#include "phyworld/phymgrobj.h"
#include "physbody.h"
#include "scriptvalue.h"

namespace
{
using bodytest::BodyTree;
using bodytest::Ref;
using V = D3DXVECTOR3;
using namespace phyfixture;

// The map: a ground at y = 12.5 (id 1), a wall at x = 4 facing -x (id 50), a
// camera limit at x = -6 facing +x (id 10000), two walls at x = 5.000001 and
// 5.0 over z in [10, 14] (ids 60 and 61, in that order), a wall without a
// body at z = -6 (id -1), and a dynamic box at (2, 15, 0).
SceneFile mapFile()
{
    // The order of the records matters to the tests: the wall with id 50 is second, which makes it
    // body 1 after a load, and id 60 has to come before the slightly nearer id 61.
    SceneFile f;
    // Takes the record by value, so the id is written into the copy that goes into the file.
    auto add = [&](MeshRecord m, int32_t id)
    {
        m.id = id;
        f.statics.push_back(m);
    };
    add(groundGrid(10, 2, -10, -10, [](float, float) { return 12.5f; }), 1);
    add(wall({4, 0, -4}, {4, 0, 4}, 0, 30), 50);
    add(wall({-6, 0, 4}, {-6, 0, -4}, 0, 30), 10000);
    add(wall({5.000001f, 0, 10}, {5.000001f, 0, 14}, 0, 30), 60);
    add(wall({5, 0, 10}, {5, 0, 14}, 0, 30), 61);
    add(wall({-4, 0, -6}, {4, 0, -6}, 0, 30), -1);
    BoxRecord box;
    box.id = 70;
    box.pose = Pose::at(2, 15, 0);
    f.dynamics.push_back(box);
    return f;
}

// Each test gets a page with one Physics object, and loads maps into it through files written to
// the temporary directory.
class Physics : public BodyTree
{
protected:
    void SetUp() override
    {
        BodyTree::SetUp();
        // Noted before any map is loaded, so that TearDown can tell the actors that were there
        // already from those the test added.
        keep = GetPhyMgr()->getScene()->getActorCount();
        page("<Item name=world group=1><Physics name=phys/></Item>");
        phys = dynamic_cast<CPhyMgrObj*>(item("phys"));
        ASSERT_NE(phys, nullptr);
    }
    void TearDown() override
    {
        for (const std::string& p : files)
            std::filesystem::remove(p);
        BodyTree::TearDown();
        // The scene is reached through GetPhyMgr() and not through the page's tree, so it can
        // still be used once BodyTree::TearDown is done.
        ReleaseActorsOf(GetPhyMgr()->getScene(), keep);
    }
    std::string write(const SceneFile& f)
    {
        // The counter separates the files of one process, the process id those of test processes
        // running side by side.
        static int serial = 0;
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("physmap_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".phy"))
                .string();
        const std::vector<uint8_t> bytes = f.bytes();
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // written before a load opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files.push_back(path);
        return path;
    }
    // Loads by script, as a page would, and leaves the result in the variable r.
    void load(const std::string& path) { phys->lml(("r = loadphy(\"" + path + "\");").c_str()); }
    // The distance goes in as the maximum and comes back as the distance of the hit; a miss leaves
    // it and the normal alone.
    bool ray(const V& from, const V& dir, float& distance, int group, V* normal = nullptr)
    {
        return phys->castRay(PhyRay{from, dir}, distance, normal, group);
    }

    CPhyMgrObj* phys = nullptr;
    uint32_t keep = 0;
    std::vector<std::string> files;
};

TEST_F(Physics, RaysByTable)
{
    load(write(mapFile()));
    EXPECT_EQ(phys->getVar("r")->to_long(), 1);
    // For a miss the expected distance is the maximum itself. The last row aims through the box at
    // x = 2 and still expects 4, the wall behind it.
    struct Case
    {
        const char* what;
        V from, dir;
        int group;
        float maxDistance;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"group 0 hits the wall", V(0, 20, 0), V(1, 0, 0), 0, 100, true, 4},
        {"group 0 hits the ground", V(0, 20, 0), V(0, -1, 0), 0, 100, true, 7.5f},
        {"group 0 passes the camera limit", V(0, 20, 0), V(-1, 0, 0), 0, 100, false, 100},
        {"group 7 hits only the camera limit", V(0, 20, 0), V(-1, 0, 0), 7, 100, true, 6},
        {"group 7 passes the wall", V(0, 20, 0), V(1, 0, 0), 7, 100, false, 100},
        {"group 1 passes the wall", V(0, 20, 0), V(1, 0, 0), 1, 100, false, 100},
        {"a wall at 4 with distance 3", V(0, 20, 0), V(1, 0, 0), 0, 3, false, 3},
        {"a mesh without a body is never hit", V(0, 20, 0), V(0, 0, -1), 0, 100, false, 100},
        {"the dynamic box is never hit", V(0, 15, 0), V(1, 0, 0), 0, 100, true, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set afresh for each case, since a hit overwrites it and the next ray would otherwise be
        // cut short.
        float d = c.maxDistance;
        // No unit normal has a 9 in it, so a normal written on a miss would show.
        V n(9, 9, 9);
        EXPECT_EQ(ray(c.from, c.dir, d, c.group, &n), c.hit);
        EXPECT_NEAR(d, c.distance, 1e-4f);
        // A dot product of -1 needs both a unit normal and one pointing straight back along the
        // ray.
        if (c.hit)
            EXPECT_NEAR(D3DXVec3Dot(&n, &c.dir), -1.0f, 1e-4f) << "the normal faces the ray";
        else
            EXPECT_EQ(n.x, 9.0f) << "untouched";
    }
    // The first of two nearly equal hits stays: the later is not nearer by
    // more than the tolerance.
    float d = 100;
    // At z = 12 the wall at x = 4 is out of the way, as it ends at z = 4. The wall at 5.000001 is
    // met first in the file's order; the one at 5.0 is nearer by only a millionth, so it does not
    // replace it. Were the nearest hit taken strictly, d would be 5 and the next check would fail.
    ASSERT_TRUE(ray(V(0, 20, 12), V(1, 0, 0), d, 0));
    EXPECT_GT(d, 5.0f);
    EXPECT_NEAR(d, 5.000001f, 1e-6f);
}

TEST_F(Physics, GroundHeightsFromGml)
{
    load(write(mapFile()));
    // The script writes its results into these objects, so they have to exist before the call.
    phys->setVar("h", VREF(new script::Vector3Object(0.0f, 0.0f, 0.0f)).get());
    phys->setVar("n", VREF(new script::Vector3Object(0.0f, 0.0f, 0.0f)).get());
    // The arguments are x, z, a vector for the height and, if wanted, one for the normal. The last
    // three calls cannot succeed, and h must still hold what the first one wrote.
    phys->lml("a = GetHgt(1.5, -2.5, h, n); b = GetHgt(50, 50, h); c = GetHgt(1, 1, 5); d = GetHgt(1, 1);");
    auto* h = dynamic_cast<script::Vector3Object*>(phys->getVar("h").get());
    auto* n = dynamic_cast<script::Vector3Object*>(phys->getVar("n").get());
    ASSERT_TRUE(h && n);
    // The height goes into the first component of h, although it is a y coordinate; the normal is
    // a full vector, with 1 in its y for flat ground.
    EXPECT_FLOAT_EQ(h->get(0), 12.5f);
    EXPECT_FLOAT_EQ(n->get(1), 1.0f);
    // The same calls made directly, because fun() shows whether they end in an error. This one
    // leaves out the normal.
    script::ARGS over;
    over.add(1.5);
    over.add(-2.5);
    over.add(h);
    EXPECT_FALSE(phys->fun("GetHgt", over).isError());
    script::ARGS nothing;
    // The ground spans -10 to 10 on both axes, so 50, 50 lies outside it.
    nothing.add(50.0);
    nothing.add(50.0);
    nothing.add(h);
    EXPECT_TRUE(phys->fun("GetHgt", nothing).isError()) << "over nothing";
    EXPECT_FLOAT_EQ(h->get(0), 12.5f) << "untouched";
    script::ARGS plain;
    plain.add(1.0);
    plain.add(1.0);
    plain.add(5L);
    EXPECT_TRUE(phys->fun("GetHgt", plain).isError()) << "a plain number is no place";
    // Origin (0, 20, 0), then direction (1, 0, 0), then the vector for the distance, which goes in
    // as 100 and comes back as 4, the wall's x.
    script::ARGS cast;
    for (double v : {0.0, 20.0, 0.0, 1.0, 0.0, 0.0})
        cast.add(v);
    h->set(0, 100);
    cast.add(h);
    EXPECT_FALSE(phys->fun("CastRay", cast).isError());
    EXPECT_FLOAT_EQ(h->get(0), 4.0f);
}

TEST_F(Physics, EmptyRegistryAndSwitches)
{
    V lo, hi;
    // With no bodies the box is inverted, the lower corner at the largest float and the upper at
    // its negative, so the first bounds merged in would replace both.
    phys->getBounds(lo, hi);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(lo[k], 3.4028235e38f);
        EXPECT_EQ(hi[k], -3.4028235e38f);
    }
    struct Case
    {
        const char* call;
        uint8_t debug;
    };
    // The -1 follows a 1, so the 0 it is checked for must have been written by that call. It also
    // shows that not every nonzero argument switches drawing on.
    for (const Case& c :
         {Case{"phydebug(1)", 1}, Case{"phydebug(0)", 0}, Case{"phydebug(1)", 1}, Case{"phydebug(-1)", 0}})
    {
        phys->lml(c.call);
        EXPECT_EQ(phys->debugDraw, c.debug) << c.call;
    }
    // The same name works as a property and as a function.
    phys->lml("phydebug = 1;");
    EXPECT_EQ(phys->debugDraw, 1) << "the property";
    // debugDraw is 1 at this point, so a missing argument read as 0 would be noticed below.
    EXPECT_TRUE(phys->fun("phydebug", script::ARGS()).isError());
    EXPECT_TRUE(phys->fun("loadphy", script::ARGS()).isError());
    EXPECT_EQ(phys->debugDraw, 1) << "no argument changes nothing";
    EXPECT_TRUE(phys->fun("switchstate", script::ARGS(1L)).isError()) << "always";
}

TEST_F(Physics, TheSceneQueryAgreesWithEveryTriangle)
{
    void* q = nullptr;
    EXPECT_EQ(phys->QueryInterface2(IID_IPhysSceneQuery, &q), 1);
    // The cast matters: the interface is a base of the object and may lie at another address than
    // the object itself.
    EXPECT_EQ(q, static_cast<IPhysSceneQuery*>(phys));
    // A pointer that is not null, so that a refusal which clears it would be seen.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(phys->QueryInterface2(IID_IPhysics4Game, &other), 0);
    EXPECT_EQ(other, reinterpret_cast<void*>(1)) << "untouched";

    // Kept so that the brute-force loop reads the very records the loaded file was written from.
    const SceneFile file = mapFile();
    load(write(file));
    // Brute force over the walls and floors with bodies (groups 1 and 2).
    auto bruteForce = [&](const V& lo, const V& hi)
    {
        for (const MeshRecord& m : file.statics)
        {
            // The wall without a body and the camera limit are left out because overlapsBox does
            // not count them either.
            if (m.id == -1 || m.id == 10000)
                continue;
            for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
            {
                // Starts inverted, so the first corner sets both. A wall has no thickness: at x =
                // 4 both tmin.x and tmax.x are 4, and the strict comparisons below count it when
                // lo.x < 4 < hi.x.
                V tmin(1e9f, 1e9f, 1e9f), tmax(-1e9f, -1e9f, -1e9f);
                for (int k = 0; k < 3; ++k)
                {
                    const Vec3& p = m.vertices[static_cast<size_t>(m.indices[t + k])];
                    tmin = V(std::min(tmin.x, p.x), std::min(tmin.y, p.y), std::min(tmin.z, p.z));
                    tmax = V(std::max(tmax.x, p.x), std::max(tmax.y, p.y), std::max(tmax.z, p.z));
                }
                // Axis-aligned triangles: their bounds are the triangle.
                if (tmin.x < hi.x && tmax.x > lo.x && tmin.y < hi.y && tmax.y > lo.y && tmin.z < hi.z &&
                    tmax.z > lo.z)
                    return true;
            }
        }
        return false;
    };
    // A fixed seed, so a failure can be repeated.
    uint32_t seed = 7;
    auto rnd = [&](float lo, float hi)
    {
        // The unsigned product wraps at 32 bits by design. Dropping the low 8 bits leaves 24,
        // which a float holds exactly, and dividing by 16777216 gives a fraction from 0 up to but
        // not including 1.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
    };
    int agreed = 0, touching = 0;
    for (int i = 0; i < 400; ++i)
    {
        // A centre and half sizes. The z range goes up to 16 to reach the two walls between z = 10
        // and 14.
        const V c(rnd(-12, 12), rnd(5, 20), rnd(-12, 16));
        const V h(rnd(0.1f, 2), rnd(0.1f, 2), rnd(0.1f, 2));
        const bool expected = bruteForce(c - h, c + h);
        touching += expected;
        agreed += phys->overlapsBox(c - h, c + h) == expected;
    }
    EXPECT_EQ(agreed, 400);
    // Guards against a sample of boxes in empty space, where answering false each time would agree
    // 400 times.
    EXPECT_GT(touching, 40) << "the sample reaches the walls";
    V lo, hi;
    phys->getBounds(lo, hi);
    // Inequalities, because the bounds need only contain the ground's -10 to 10 and the walls'
    // height of 30.
    EXPECT_LE(lo.x, -10.0f);
    EXPECT_GE(hi.x, 10.0f);
    EXPECT_GE(hi.y, 30.0f);
}

TEST_F(Physics, TwoLoadsKeepTheFirstBodiesInTheTreeAndSkipDeletedOnes)
{
    load(write(mapFile()));
    const size_t first = phys->BodyCount();
    EXPECT_EQ(first, 6u) << "five meshes with bodies and the box";
    frames(1);
    EXPECT_EQ(TheBodyRegistry().Bodies().size(), first);
    // The references keep the first bodies alive as objects, so they can still be asked
    // isDestroyed() after the second load.
    std::vector<Ref<Item>> firstBodies(phys->Bodies().begin(), phys->Bodies().end());
    load(write(mapFile()));
    for (const Ref<Item>& r : firstBodies)
        EXPECT_FALSE(r->isDestroyed()) << "released by the registry, kept by the tree";
    frames(3);
    // The object's own list is replaced by a load and stays at 6, while the tree's registry grows
    // to 12.
    EXPECT_EQ(phys->BodyCount(), first);
    EXPECT_EQ(TheBodyRegistry().Bodies().size(), 2 * first) << "the first ones stay in the tree";

    // A body deleted elsewhere is skipped.
    Item* wallBody = phys->Bodies()[1];
    // Body 1 is the wall with id 50 of the second load. The ray that follows is the one which met
    // it at 4 in the table test.
    wallBody->del();
    float d = 100;
    EXPECT_FALSE(ray(V(0, 20, 0), V(1, 0, 0), d, 0))
        << "the deleted body's wall is not hit, and the first load's is not in the registry";
    EXPECT_EQ(d, 100.0f);
    d = 100;
    EXPECT_TRUE(ray(V(0, 20, 0), V(0, -1, 0), d, 0)) << "the others still are";
}

TEST_F(Physics, AWorkerQueriesWhileTheWorldStepsAndReloads)
{
    // One file for every load, so the right answers stay the same whichever load a query falls
    // into.
    const std::string path = write(mapFile());
    load(path);
    // A collision system and a walking body, so the frames below have something to step while the
    // worker queries.
    page("<PhysVaCollisionSys name=sys/><Item name=hero><PhyBody name=walker><MovControl name=MovControl/>"
         "</PhyBody></Item>");
    frames(1);
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0}, wrong{0};
    std::thread worker(
        [&]
        {
            // The worker only counts; the checks are made on the main thread once it has been
            // joined.
            while (!stop)
            {
                float d = 100;
                V n;
                // From y = 20 down to the ground at 12.5 is 7.5. A query that met a half-replaced
                // registry would miss or come back with another distance.
                if (!phys->castRay(PhyRay{V(1, 20, 1), V(0, -1, 0)}, d, &n, 0) || std::fabs(d - 7.5f) > 1e-4f)
                    ++wrong;
                // The box reaches from y = 12 to 13, around the ground at 12.5.
                if (!phys->overlapsBox(V(-1, 12, -1), V(1, 13, 1)))
                    ++wrong;
                ++answers;
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        frames(2);
        load(path);
    }
    // The reloads may be over before the worker has done much, so it is given time for at least 50
    // rounds.
    while (answers < 50)
        std::this_thread::yield();
    stop = true;
    // Joined before wrong is read and before the test returns: the worker uses this function's
    // locals and phys, and destroying a thread that is still joinable ends the program.
    worker.join();
    EXPECT_EQ(wrong, 0) << "every answer is the world's before or after a change";
}
} // namespace
