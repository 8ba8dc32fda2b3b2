// The "MovControl" script methods called from gml on a controller under a
// body built by a page: turning, the listener list, the collision switches
// and the bounding volumes, with matrices and vectors given as matrix
// values, vector values or text, and refused as plain numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bodytest.h"
#include "matrixobject.h"
#include "movestate.h"
#include "scriptvalue.h"

namespace
{
using bodytest::BodyTree;
using bodytest::Ref;
using V = D3DXVECTOR3;

// The quotes are part of the string, so it can be pasted into gml source as a text literal.
const char kIdentity[] = "\"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1\"";

// Fixture with one controller under a body, two items that listen and one that does not. The tests
// run gml inside the controller and check both the script variables and the native fields.
class MovControlScript : public BodyTree
{
protected:
    void SetUp() override
    {
        BodyTree::SetUp();
        page("<Item name=hero><PhyBody><MovControl name=MovControl/></PhyBody>"
             "<TestMovListener name=ears/><TestMovListener name=eyes/><Item name=plain/></Item>");
        // The page's items need a frame before the body and its controller can be looked up.
        frames(1);
        b = body("PhyBody");
        ASSERT_NE(b, nullptr);
        mc = b->GetMovControl();
        ASSERT_NE(mc, nullptr);
        s = b->GetMoveState();
        // The values scripts hand over: a matrix value and vector values.
        D3DXMATRIX m;
        // The translation lies in the fourth row, so later checks find 2 in _42 and 3 in _43
        // wherever this matrix was taken over.
        D3DXMatrixTranslation(&m, 1, 2, 3);
        mc->setVar("mat", VREF(new script::MatrixObject(m)).get());
        mc->setVar("half", VREF(new script::Vector3Object(0.5, 1, 0.25)).get());
        // The sevens are a mark: they remain if a read-back call writes nothing.
        mc->setVar("out", VREF(new script::Vector3Object(7, 7, 7)).get());
    }
    // Runs gml in the controller: free names are its members and variables.
    void gml(const std::string& code) { mc->lml(code.c_str()); }
    VREF var(const char* name) { return mc->getVar(name); }
    long num(const char* name)
    {
        VREF v = var(name);
        // A missing variable reads as -999, which no index or switch in these tests can be
        // mistaken for.
        return v ? v->to_long() : -999;
    }
    bool isNull(const char* name)
    {
        // The comparison with null is made by the script itself, because that is how a page sees a
        // failure. It overwrites the variable isnull at each call.
        gml(std::string("isnull = (") + name + " == null);");
        return num("isnull") != 0;
    }
    V outVector()
    {
        auto* v = dynamic_cast<script::Vector3Object*>(var("out").get());
        // The -1 vector shows that out no longer holds a vector, apart from the untouched sevens.
        return v ? V(v->get(0), v->get(1), v->get(2)) : V(-1, -1, -1);
    }

    CTestBody* b = nullptr;
    MovControl* mc = nullptr;
    MoveState* s = nullptr;
};

TEST_F(MovControlScript, TurningAboutYKeepsTheTotalAndWrapsTheHeading)
{
    struct Case
    {
        const char* code;
        float yawTotal, yaw;
    };
    // The total keeps whole turns while the heading is brought back within half a turn. 190
    // degrees are 3.3161256, and less 2 pi that is -2.9670596; 725 degrees are two turns and 5
    // degrees, so the heading is 0.0872665.
    const Case cases[] = {
        {"rotateAroundAxY(90); rotateAroundAxY(90); rotateAroundAxY(90); rotateAroundAxY(90);", 6.2831855f,
         0.0f},
        {"rotateAroundAxY(190);", 3.3161256f, -2.9670596f},
        {"rotateAroundAxY(-190);", -3.3161256f, 2.9670596f},
        {"rotateAroundAxY(725);", 12.653637f, 0.0872665f},
    };
    for (const Case& c : cases)
    {
        // Both angles are cleared, because the total would otherwise carry over from the case
        // before.
        s->yaw = s->yawTotal = 0;
        gml(c.code);
        EXPECT_NEAR(s->yawTotal, c.yawTotal, 2e-6f) << c.code;
        EXPECT_NEAR(s->yaw, c.yaw, 2e-6f) << c.code;
    }
}

TEST_F(MovControlScript, BoundingVolumesAreIndexedAndIndicesReused)
{
    gml("a = addCbv(mat, half); b = addCbv(" + std::string(kIdentity) + ", \"1,1,1\");");
    EXPECT_EQ(num("a"), 0);
    EXPECT_EQ(num("b"), 1);
    EXPECT_EQ(mc->CbvSlot(0).transform._42, 2.0f) << "the matrix value";
    EXPECT_EQ(mc->CbvSlot(0).halfSize.z, 0.25f) << "the vector value";
    EXPECT_EQ(mc->CbvSlot(1).halfSize.x, 1.0f) << "text";

    gml("clearCbv(); c = addCbv(mat, half);");
    EXPECT_EQ(num("c"), 0) << "after clearing, indices start at 0";
    gml("d = addCbv(mat, half); e = addCbv(mat, half);");
    EXPECT_EQ(num("e"), 2);
    // Indices 0, 1 and 2 are in use here. Freeing the middle one shows that the next volume takes
    // the gap and not index 3, so an index held by a script may later name another volume.
    mc->RemoveCbv(1);
    gml("f = addCbv(mat, half);");
    EXPECT_EQ(num("f"), 1) << "the freed index comes back";
    EXPECT_EQ(mc->cbvInUse.size(), 3u);

    // A size read back in place; out of range leaves the vector.
    gml("GetCbvSize(5, out);");
    bodytest::expectNearV(outVector(), V(7, 7, 7), "index 5 of three");
    gml("GetCbvSize(1, out);");
    bodytest::expectNearV(outVector(), V(0.5f, 1, 0.25f), "index 1");
    // Volume 1 came from mat with height 2, and 5 more gives 7. Volume 0 also had height 2, and
    // the identity sets it to 0, so a pose update replaces the transform and does not add to it.
    gml("SetCbvSize(1, \"2,3,4\"); TranslateCbv(1, \"0,5,0\"); updateCbvPose(0, " + std::string(kIdentity) +
        ");");
    bodytest::expectNearV(mc->CbvSlot(1).halfSize, V(2, 3, 4), "resized");
    EXPECT_EQ(mc->CbvSlot(1).transform._42, 7.0f) << "translated";
    EXPECT_EQ(mc->CbvSlot(0).transform._42, 0.0f) << "placed anew";
    gml("SetCbvCoarse(mat, \"10,20,30\");");
    EXPECT_EQ(mc->coarseBox._43, 3.0f);
    bodytest::expectNearV(mc->coarseHalfSize, V(10, 20, 30), "coarse box");
}

TEST_F(MovControlScript, MatricesAndVectorsThatAreNoValuesAreRefused)
{
    struct Case
    {
        const char* code;
        const char* result;
    };
    // Each row spoils one thing: a number for the matrix or the size, a size left out, three
    // numbers where sixteen are needed, and a nan among good values.
    const Case cases[] = {
        {"r = addCbv(5, half);", "r"},
        {"r = addCbv(mat, 5);", "r"},
        {"r = addCbv(mat);", "r"},
        {"r = addCbv(\"1,2,3\", half);", "r"},
        {"r = addCbv(mat, \"nan,1,1\");", "r"},
        {"r = SetCbvCoarse(mat, 12345678);", "r"},
        {"r = GetCbvSize(0, 12345678);", "r"},
    };
    // One good volume goes in first, so that a refused call can be seen to leave the count at 1.
    gml("ok = addCbv(mat, half);");
    ASSERT_FALSE(isNull("ok")) << "an answer that is no failure reads as a value";
    for (const Case& c : cases)
    {
        gml(c.code);
        // A failure reaches gml as null, which lets a page test for it without knowing the native
        // code.
        EXPECT_TRUE(isNull(c.result)) << c.code << " answers CFUN_ERR";
        EXPECT_EQ(mc->cbvInUse.size(), 1u) << c.code;
    }
    // 500 on each axis is what the controller holds before any coarse box is accepted.
    bodytest::expectNearV(mc->coarseHalfSize, V(500, 500, 500), "the coarse box kept");
    // The same from native code: the failure is CFUN_ERR.
    EXPECT_TRUE(mc->fun("addCbv", script::ARGS(5L, 6L)).isError());
}

TEST_F(MovControlScript, TheListenerListIsSetAnewByEachCall)
{
    gml("moveventto(window.find(\"ears\"), window.find(\"eyes\"));");
    EXPECT_EQ(mc->Listeners().size(), 2u);
    gml("moveventto();");
    EXPECT_TRUE(mc->Listeners().empty()) << "no arguments empties the list";
    // Arguments that cannot listen are passed over one by one and do not fail the call, so eyes is
    // still entered.
    gml("moveventto(window.find(\"plain\"), window.find(\"eyes\"), 17, \"text\");");
    ASSERT_EQ(mc->Listeners().size(), 1u) << "only the item that listens";
    EXPECT_EQ(mc->Listeners()[0], dynamic_cast<IPhysicsEventListener*>(item("eyes")));
    // This call names the body alone, so eyes from the call before must be gone.
    gml("moveventto(window.find(\"PhyBody\"));");
    ASSERT_EQ(mc->Listeners().size(), 1u);
    EXPECT_EQ(mc->Listeners()[0], b->Listener()) << "a body listens through its own part";
}

TEST_F(MovControlScript, SwitchesAndTheMethodsThatFallThroughToTheItemBase)
{
    Ref<Item> other(item("plain"));
    // A plain item is asked the same method to learn the base's answer, so the test does not have
    // to fix what that answer is.
    const script::CFUNRESULT base = other->fun("SetIgnoreLimFace", script::ARGS(1L));
    struct Case
    {
        long on;
        int first, last;
    };
    // Any value but 0 switches on, so 7 gives the same face range as 1, and off is -1 for both
    // ends.
    for (const Case& c : {Case{1, 100, 199}, Case{0, -1, -1}, Case{7, 100, 199}})
    {
        const script::CFUNRESULT r = mc->fun("SetIgnoreLimFace", script::ARGS(c.on));
        EXPECT_EQ(mc->ignoreFaceFirst, c.first);
        EXPECT_EQ(mc->ignoreFaceLast, c.last);
        // The controller does its own work and still hands back the base's result, so scripts
        // cannot tell from the answer that the switch was taken.
        EXPECT_EQ(r.state(), base.state()) << "what the item base answers";
        EXPECT_EQ(r.hasValue(), base.hasValue());
    }
    // The loop ended with the range switched on, so the -1 below comes from this call.
    gml("SetIgnoreLimFace(0); kongzhongtm(0.75); setCollisionGr(16); SetCollisionFlag(0);");
    EXPECT_EQ(mc->ignoreFaceFirst, -1);
    EXPECT_FLOAT_EQ(mc->airborneDelay, 0.75f);
    EXPECT_EQ(mc->collisionGroup, 16u);
    EXPECT_EQ(mc->collisionOn, 0);
    gml("SetCollisionFlag(3); r = IsInt(window.find(\"MovControl\"));");
    // The flag is stored as 0 or 1: the 3 passed in becomes 1.
    EXPECT_EQ(mc->collisionOn, 1);
    EXPECT_EQ(num("r"), 0);
    EXPECT_EQ(mc->fun("kongzhongtm", script::ARGS(1L)).state(),
              other->fun("kongzhongtm", script::ARGS(1L)).state());
}
} // namespace
