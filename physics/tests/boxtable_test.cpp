// The body's box tables, written at test time and loaded with "loadphybox"
// from gml: which rows make boxes, the alert and the trace, the volume's
// size rule, the physics box's corners and outward faces (rays from
// outside hit every face, rays from inside none), the trigger box's group,
// switching it, and a second load that replaces the first one's boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "body/boxtable.h"
#include "bodytest.h"
#include "motionkit_test.h"
#include "movestate.h"
#include "phymgr.h"

namespace
{
using bodytest::BodyTree;
using bodytest::tracedCount;
using V = D3DXVECTOR3;

// The value of the local column: sixteen numbers split by semicolons, with ones at places 1, 6, 11
// and 16, so the row's own matrix neither turns nor moves the box.
const char kIdentity16[] = "1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1";

// Gives each test one body under the item hero. A test writes a table to a temporary file, loads
// it through the body's script and reads the result from the body's data and from the scene's
// actor count.
class BoxTable : public BodyTree
{
protected:
    void SetUp() override
    {
        BodyTree::SetUp();
        page("<Item name=hero><PhyBody name=body/></Item>");
        frames(1);
        b = body("body");
        ASSERT_NE(b, nullptr);
        // Taken once the body exists and before any table is loaded, so that newActors() counts
        // only what the loads add.
        actorsBefore = GetPhyMgr()->getScene()->getActorCount();
    }
    void TearDown() override
    {
        for (const std::string& f : files)
            std::filesystem::remove(f);
        BodyTree::TearDown();
    }
    // A table with the header and one line per row: kind, box id, size.
    std::string table(const std::vector<std::string>& rows)
    {
        // A name never used before: the runtime keeps what it read by name.
        static int serial = 0;
        // The process id keeps test processes that run side by side apart. The serial is static
        // because gtest builds a new fixture for each test, and a member would start again at 0
        // and repeat a name.
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("boxes_" + std::to_string(getpid()) + "_" + std::to_string(serial++) + ".csv"))
                .string();
        std::ofstream out(path, std::ios::binary);
        out << "name,kind,unused,boxid,unused,size,bone,local\r\n";
        for (const std::string& r : rows)
            out << r << "\r\n";
        files.push_back(path);
        // The stream's destructor flushes and closes the file on return, so the table is complete
        // before load() names it to the script.
        return path;
    }
    // Fills the eight columns of the header. row(1, -1, "2;3;4") gives "box,1,0,-1,0,2;3;4,," and
    // then the matrix; the bone stays empty. Sizes use semicolons because commas split the
    // columns.
    static std::string row(int kind, int id, const char* size)
    {
        return "box," + std::to_string(kind) + ",0," + std::to_string(id) + ",0," + size + ",," + kIdentity16;
    }
    void load(const std::string& path) { b->lml(("loadphybox(\"" + path + "\");").c_str()); }
    // The difference is unsigned: if the count fell below the starting one it would wrap to a huge
    // number, and the comparisons with 0, 1 or 2 would fail.
    uint32_t newActors() const { return GetPhyMgr()->getScene()->getActorCount() - actorsBefore; }

    // Not owned. It is good only while the item hero lives, so a test that deletes hero must not
    // use it afterwards.
    CTestBody* b = nullptr;
    uint32_t actorsBefore = 0;
    std::vector<std::string> files;
};

TEST_F(BoxTable, RowsByTable)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> rows;
        bool physBox, trigger;
        size_t alerts;
        int traces;
        // Compared only where trigger is true; the 0 in the other rows is not checked.
        int32_t triggerId;
    };
    // Two rows of kind 1 raise the alert and the first one is kept. Tables without a row of kind 1
    // leave the trace instead, whether or not they make a trigger box.
    const Case cases[] = {
        {"kinds 1, 1, 2",
         {row(1, -1, "1;1;1"), row(1, -2, "2;2;2"), row(2, 5, "1;1;1")},
         true,
         true,
         1,
         0,
         5},
        {"a lone kind 2", {row(2, 8, "1;1;1")}, false, true, 0, 1, 8},
        {"kind 3 makes no box", {row(3, 1, "1;1;1")}, false, false, 0, 1, 0},
        {"kind 0 is skipped", {row(0, 1, "1;1;1"), row(1, -1, "1;1;1")}, true, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both logs grow until cleared. Without this the alert of the first case would still be
        // counted in the second, which expects none.
        boxes.clear();
        motionkit_test::clearTraced();
        load(table(c.rows));
        EXPECT_EQ(b->Data().physBox != nullptr, c.physBox);
        EXPECT_EQ(b->Data().triggerBox != nullptr, c.trigger);
        ASSERT_EQ(boxes.size(), c.alerts);
        if (c.alerts)
        {
            EXPECT_EQ(boxes[0],
                      "[" + files.back() + "]文件中有多个物理盒子的定义，不对。（boxid<0的认为是物理盒子）");
        }
        EXPECT_EQ(tracedCount("文件中没有定义物理盒子，对么?（boxid<0的认为是物理盒子）"), c.traces);
        if (c.physBox)
        {
            EXPECT_EQ(b->Data().physBox->id, kPhysBoxProxyId);
            EXPECT_EQ(b->Data().physBox->owner, b->ProxyOwner());
            EXPECT_EQ(b->physBoxDef.boxId, -1) << "the first row";
        }
        if (c.trigger)
        {
            EXPECT_EQ(b->Data().triggerBox->id, c.triggerId);
            EXPECT_EQ(b->Data().triggerBox->actor->getGroup(), 6);
        }
        // All cases load into the same body, so this also checks the replacement: the counts run
        // 2, 1, 0, 1. The third case reaches 0 only if the trigger box of the second is gone.
        EXPECT_EQ(newActors(), (c.physBox ? 1u : 0u) + (c.trigger ? 1u : 0u))
            << "the earlier load's boxes went";
    }
}

// Uses kind 3, which makes neither a physics nor a trigger box, so the volume is seen to take its
// size from the row itself. The height only decides whether the row counts; the width and the
// depth are what is handed on.
TEST_F(BoxTable, TheVolumeTakesRowsTallerThanTwoTenths)
{
    load(table({row(3, 1, "1;0.2;1")}));
    EXPECT_EQ(b->volumeAnswer.kind, 0) << "0.2 is not taller";
    load(table({row(3, 1, "1;0.21;1.5")}));
    EXPECT_EQ(b->volumeAnswer.kind, 1);
    EXPECT_FLOAT_EQ(b->volumeAnswer.sizeX, 1.0f);
    EXPECT_FLOAT_EQ(b->volumeAnswer.sizeZ, 1.5f);
}

TEST_F(BoxTable, APhysicsBoxStandsOnItsBaseWithItsFacesOutwards)
{
    load(table({row(1, -1, "2;3;4")}));
    ASSERT_NE(b->Data().physBox, nullptr);
    // Eight corners of three floats. For the size 2;3;4 they lie at x = -1 or 1, y = 0 or 3, z =
    // -2 or 2. The exact comparisons below work because these values have no rounding in binary.
    float c[24];
    BoxCorners(V(2, 3, 4), c);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(c[i * 3] == -1 || c[i * 3] == 1);
        EXPECT_TRUE(c[i * 3 + 1] == 0 || c[i * 3 + 1] == 3);
        EXPECT_TRUE(c[i * 3 + 2] == -2 || c[i * 3 + 2] == 2);
    }
    PhyShape* shape = b->Data().physBox->actor->getShapeArray()[0];
    // Half the height of 3, because the base and not the middle lies at y = 0.
    const V centre(0, 1.5f, 0);
    // From outside toward each face's centre, and from the middle outwards.
    const V faces[6] = {V(1, 1.5f, 0), V(-1, 1.5f, 0), V(0, 3, 0), V(0, 0, 0), V(0, 1.5f, 2), V(0, 1.5f, -2)};
    for (const V& f : faces)
    {
        V out = f - centre;
        D3DXVec3Normalize(&out, &out);
        PhyRaycastHit hit{};
        // Starts 5 units outside the face and runs along a unit vector, so the hit distance must
        // be 5. For the face at x = 1 the ray goes from x = 6 towards -x.
        const PhyRay inward{f + out * 5, -out};
        EXPECT_TRUE(shape->rayCast(inward, 100, 0, hit, 1)) << f.x << "," << f.y << "," << f.z;
        EXPECT_NEAR(hit.distance, 5, 1e-3f);
        EXPECT_GT(D3DXVec3Dot(&hit.worldNormal, &out), 0.99f) << "faces outwards";
        // From the middle a ray meets the faces from behind. A face wound the wrong way round
        // would be hit here and missed by the inward ray.
        const PhyRay outward{centre, out};
        EXPECT_FALSE(shape->rayCast(outward, 100, 0, hit, 1)) << "from inside: none";
    }
}

TEST_F(BoxTable, TheTriggerSwitchesAndASecondLoadReplacesTheBoxes)
{
    const std::string both = table({row(1, -1, "1;1;1"), row(2, 3, "1;1;1")});
    load(both);
    // This actor belongs to the first load's trigger box, so it is used only before the second
    // load replaces that box.
    PhyActor* trigger = b->Data().triggerBox->actor;
    b->lml("EnableTrigger(0);");
    EXPECT_EQ(trigger->isEnabled(), 0);
    b->lml("EnableTrigger(1);");
    EXPECT_NE(trigger->isEnabled(), 0);
    load(both);
    EXPECT_EQ(newActors(), 2u) << "one physics and one trigger actor";
    load("no such table.csv");
    EXPECT_EQ(newActors(), 2u) << "a missing table keeps the boxes";
    item("hero")->del();
    frames(1);
    EXPECT_EQ(newActors(), 0u) << "the body's boxes go with it";
}
} // namespace
