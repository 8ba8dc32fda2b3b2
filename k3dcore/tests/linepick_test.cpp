// Line picking on render-ables whose parts answer known triangles: the
// nearest hit with its weights, point, normal and texture coordinate, the
// three index forms, hits behind the origin, ties, the world form, and
// every refusal leaving the outputs as they were.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "d3dx9math.h"
#include "k3dpick.h"
#include "k3dtest.h"
#include "pickfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::PickModel;
using k3dtest::PickPart;
using k3dtest::Quad;

namespace
{
// Every output of a pick, set to a marker first so that untouched ones
// show.
struct Outputs
{
    // The markers are values no hit here can give: the parts and triangles in these tests stop at
    // 2, and a hit ahead of the origin has no negative distance. They are also exact in float, so
    // Untouched can compare them with ==.
    unsigned part = 77, reserved = 77, triangle = 77;
    K3Vector2 barycentric{-9, -9};
    float distance = -9;
    K3Vector3 point{-9, -9, -9}, normal{-9, -9, -9};
    K3Vector2 texcoord{-9, -9};

    // Passes every output, and does not set the markers again. An object that has recorded a hit
    // can't serve for a later Untouched check, while one that has met only refusals can be used
    // again and again.
    int Pick(PickModel& model, const K3Line3& line, k3d::TimeTick tick = {}, unsigned long flags = 0)
    {
        return k3d::K3_PickRenderAble(line, &model, &part, &reserved, &triangle, &barycentric, &distance,
                                      &point, &normal, &texcoord, tick, flags);
    }
    // One component stands for each vector here; y and z are not compared.
    bool Untouched() const
    {
        return part == 77 && reserved == 77 && triangle == 77 && barycentric.x == -9 && distance == -9 &&
               point.x == -9 && normal.x == -9 && texcoord.x == -9;
    }
};

// The direction is kept at the length given, not normalised. A pick's distance counts in multiples
// of it, so only with a unit direction, such as the default along +z, is it a length in space.
K3Line3 Line(float x, float y, float z, float dx = 0, float dy = 0, float dz = 1)
{
    K3Line3 l;
    l.origin = K3Vector3(x, y, z);
    l.direction = K3Vector3(dx, dy, dz);
    return l;
}

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const std::string& where)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << where;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << where;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << where;
}

// Two triangles of a quad drawn without indices: six vertices.
PickPart Unindexed(float z)
{
    // The quad's own index list puts the vertices in drawing order, so corners shared by the two
    // triangles are copied. Vertices 0 to 2 become triangle 0 and 3 to 5 triangle 1, the same
    // numbering as the indexed forms, and the indices of the result stay empty.
    PickPart q = Quad(-1, -1, 1, 1, z);
    PickPart p;
    for (uint32_t i : q.indices)
    {
        p.positions.push_back(q.positions[i]);
        p.normals.push_back(q.normals[i]);
        p.uvs.push_back(q.uvs[i]);
    }
    return p;
}
} // namespace

TEST(LinePick, TheNearestHitGivesItsTriangleWeightsPointNormalAndTextureCoordinate)
{
    BuiltDevice d;
    struct Case
    {
        const char* name;
        PickPart part;
        float x, y;
        unsigned triangle;
        // The weights of the triangle's second and third corners; the first has the rest. With
        // corners (-1, 1), (1, 1) and (1, -1), weights 0.25 and 0.375 give x = -1 + 2 * 0.25 + 2 *
        // 0.375 = 0.25 and y = 1 - 2 * 0.375 = 0.25.
        K3Vector2 weights;
    };
    // The two points are chosen to have equal weights in their own triangles, so the same
    // expectation serves both halves and all three index forms. The last argument of Quad asks for
    // 32-bit indices.
    const Case cases[] = {
        {"16-bit, first triangle", Quad(-1, -1, 1, 1, 5), 0.25f, 0.25f, 0, {0.25f, 0.375f}},
        {"16-bit, second triangle", Quad(-1, -1, 1, 1, 5), -0.5f, -0.25f, 1, {0.25f, 0.375f}},
        {"32-bit, first triangle", Quad(-1, -1, 1, 1, 5, true), 0.25f, 0.25f, 0, {0.25f, 0.375f}},
        {"32-bit, second triangle", Quad(-1, -1, 1, 1, 5, true), -0.5f, -0.25f, 1, {0.25f, 0.375f}},
        {"no indices, first triangle", Unindexed(5), 0.25f, 0.25f, 0, {0.25f, 0.375f}},
        {"no indices, second triangle", Unindexed(5), -0.5f, -0.25f, 1, {0.25f, 0.375f}},
    };
    for (const Case& c : cases)
    {
        REF<PickModel> model(new PickModel(d.device(), {c.part}));
        Outputs o;
        // The two tick values differ, so that the check of call.time below shows which of them
        // reached the model.
        const k3d::TimeTick tick{1234, 5678};
        ASSERT_EQ(o.Pick(*model, Line(c.x, c.y, 0), tick, 0x1000), 1) << c.name;
        EXPECT_EQ(o.part, 0u) << c.name;
        EXPECT_EQ(o.reserved, 0u) << c.name;
        EXPECT_EQ(o.triangle, c.triangle) << c.name;
        EXPECT_NEAR(o.barycentric.x, c.weights.x, 1e-5f) << c.name;
        EXPECT_NEAR(o.barycentric.y, c.weights.y, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(o.distance, 5.0f) << c.name;
        ExpectNear(o.point, {c.x, c.y, 5}, c.name);
        ExpectNear(o.normal, {0, 0, -1}, c.name);
        // The quad's texture runs 0..1 left to right and top to bottom.
        EXPECT_NEAR(o.texcoord.x, (c.x + 1) / 2, 1e-5f) << c.name;
        // For y = 0.25 this is (1 - 0.25) / 2 = 0.375: the texture's v grows downwards while y
        // grows upwards.
        EXPECT_NEAR(o.texcoord.y, (1 - c.y) / 2, 1e-5f) << c.name;
        // Positions, then normals and texture coordinates, all at the tick
        // with the flags.
        ASSERT_EQ(model->calls.size(), 3u) << c.name;
        // Adding 0ul makes the flag constant an unsigned long, so both sides of the comparison
        // have the same signedness.
        EXPECT_EQ(model->calls[0].what, 0ul + D3DFVF_XYZ);
        EXPECT_EQ(model->calls[1].what, 0ul + D3DFVF_NORMAL);
        EXPECT_EQ(model->calls[2].what, 0ul + D3DFVF_TEX1);
        for (const PickModel::Call& call : model->calls)
        {
            EXPECT_EQ(call.time, 1234) << c.name;
            EXPECT_EQ(call.flags, 0x1000ul) << c.name;
        }
        EXPECT_GE(model->restores, 1) << c.name;
    }
}

TEST(LinePick, HitsBehindTheOriginAreIgnoredAndTiesKeepTheEarlierTriangleAndTheLowerPart)
{
    BuiltDevice d;
    {
        REF<PickModel> model(new PickModel(d.device(), {Quad(-1, -1, 1, 1, 5)}));
        Outputs o;
        // From z = 10 along +z the quad at z = 5 lies at t = -5, which must not count as a hit.
        EXPECT_EQ(o.Pick(*model, Line(0.25f, 0.25f, 10)), 0);
        EXPECT_TRUE(o.Untouched());
        // The same line turned round finds it at t = 5.
        EXPECT_EQ(o.Pick(*model, Line(0.25f, 0.25f, 10, 0, 0, -1)), 1);
        EXPECT_FLOAT_EQ(o.distance, 5.0f);
    }
    {
        // The first triangle twice, the copy later: the earlier one wins.
        PickPart twice = Quad(-1, -1, 1, 1, 5);
        // Triangle 0 is the half this line misses; 1 and 2 are the same half. The answer 1
        // therefore shows both that an equal distance does not replace an earlier hit and that
        // missed triangles still count in the number.
        twice.indices = {0, 2, 3, 0, 1, 2, 0, 1, 2};
        REF<PickModel> model(new PickModel(d.device(), {twice}));
        Outputs o;
        ASSERT_EQ(o.Pick(*model, Line(0.25f, 0.25f, 0)), 1);
        EXPECT_EQ(o.triangle, 1u);
    }
    {
        // Two parts at the same distance: the lower; a nearer later part
        // wins; a part without a mesh is passed over.
        PickPart none = Quad(-1, -1, 1, 1, 1);
        // At z = 1 this part would be the nearest if it were tested, so passing it over shows in
        // the result. It still takes up part number 0.
        none.noMesh = true;
        REF<PickModel> same(new PickModel(d.device(), {Quad(-1, -1, 1, 1, 5), Quad(-1, -1, 1, 1, 5)}));
        REF<PickModel> nearer(
            new PickModel(d.device(), {none, Quad(-1, -1, 1, 1, 8), Quad(-1, -1, 1, 1, 5)}));
        Outputs a, b;
        ASSERT_EQ(a.Pick(*same, Line(0.25f, 0.25f, 0)), 1);
        EXPECT_EQ(a.part, 0u);
        ASSERT_EQ(b.Pick(*nearer, Line(0.25f, 0.25f, 0)), 1);
        // The hit at 8 in part 1 comes first and has to give way to the one at 5 in part 2.
        EXPECT_EQ(b.part, 2u);
        EXPECT_FLOAT_EQ(b.distance, 5.0f);
    }
}

TEST(LinePick, TheWorldFormGivesTheDistanceOfPickingTheTransformedGeometryWithTheWorldLine)
{
    BuiltDevice d;
    D3DXMATRIX scale, turn, move, world;
    D3DXMatrixScaling(&scale, 2, 3, 0.5f);
    D3DXMatrixRotationY(&turn, 0.3f);
    D3DXMatrixTranslation(&move, 1, -2, 4);
    // Vectors are rows here, so the product scales first, then turns, then moves. The uneven scale
    // changes lengths by direction, which would expose a distance measured in model space.
    world = scale * turn * move;

    PickPart model = Quad(-1, -1, 1, 1, 5);
    PickPart placed = model;
    for (D3DXVECTOR3& p : placed.positions)
        D3DXVec3TransformCoord(&p, &p, &world);
    REF<PickModel> inModel(new PickModel(d.device(), {model}));
    REF<PickModel> inWorld(new PickModel(d.device(), {placed}));

    D3DXVECTOR3 target(0.3f, -0.2f, 5), from(0, 0, -3);
    D3DXVec3TransformCoord(&target, &target, &world);
    // The direction is half the way from the origin to the target, so the hit lies at t = 2. An
    // affine transform keeps that parameter, which is why picking in model space and picking the
    // placed copy must agree.
    const K3Line3 line = Line(from.x, from.y, from.z, (target.x - from.x) * 0.5f, (target.y - from.y) * 0.5f,
                              (target.z - from.z) * 0.5f);
    Outputs a, b;
    ASSERT_EQ(k3d::K3_PickRenderAble(line, inModel, K3Matrix4(world), &a.part, &a.reserved, &a.triangle,
                                     &a.barycentric, &a.distance, &a.point, &a.normal, &a.texcoord, {}, 0),
              1);
    ASSERT_EQ(b.Pick(*inWorld, line), 1);
    EXPECT_NEAR(a.distance, 2.0f, 1e-4f);
    EXPECT_NEAR(a.distance, b.distance, 1e-4f);
    EXPECT_EQ(a.triangle, b.triangle);
    // The point comes back in model space.
    ExpectNear(a.point, {0.3f, -0.2f, 5}, "model-space point");

    D3DXMATRIX singular;
    // A zero scale in y flattens the model and leaves the matrix without an inverse, so the line
    // can't be taken into model space.
    D3DXMatrixScaling(&singular, 1, 0, 1);
    Outputs c;
    EXPECT_EQ(k3d::K3_PickRenderAble(line, inModel, K3Matrix4(singular), &c.part, &c.reserved, &c.triangle,
                                     &c.barycentric, &c.distance, &c.point, &c.normal, &c.texcoord, {}, 0),
              0);
    EXPECT_TRUE(c.Untouched());
    EXPECT_EQ(k3d::K3_PickRenderAble(line, nullptr, K3Matrix4(world), &c.part, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, {}, 0),
              0);
}

TEST(LinePick, RefusalsAnswerZeroAndLeaveEveryOutputAlone)
{
    BuiltDevice d;
    PickPart none = Quad(-1, -1, 1, 1, 5);
    none.noMesh = true;
    REF<PickModel> meshless(new PickModel(d.device(), {none}));
    REF<PickModel> quad(new PickModel(d.device(), {Quad(-1, -1, 1, 1, 5)}));
    const K3Line3 line = Line(0.25f, 0.25f, 0);

    // One object goes through all the refusals that follow, so the single Untouched check after
    // them covers each of them.
    Outputs o;
    EXPECT_EQ(k3d::K3_PickMesh(line, meshless, 0, &o.reserved, &o.triangle, &o.barycentric, &o.distance,
                               &o.point, &o.normal, &o.texcoord, {}, 0),
              0);
    EXPECT_EQ(o.Pick(*meshless, line), 0);
    EXPECT_EQ(o.Pick(*quad, Line(5, 5, 0)), 0) << "a miss";
    EXPECT_EQ(k3d::K3_PickRenderAble(line, nullptr, &o.part, &o.reserved, &o.triangle, &o.barycentric,
                                     &o.distance, &o.point, &o.normal, &o.texcoord, {}, 0),
              0);
    // The fault has to be spent on the next pick: later ones on this device need their buffers
    // locked to find a hit.
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    EXPECT_EQ(o.Pick(*quad, line), 0) << "the index buffer cannot be locked";
    EXPECT_TRUE(o.Untouched());

    // An index past the vertex count skips its triangle; the other is
    // still found.
    PickPart broken = Quad(-1, -1, 1, 1, 5);
    // The number 40000 fits an unsigned 16-bit index but would turn negative if read as signed.
    // The 32-bit case uses the largest positive signed value, where multiplying by a vertex size
    // would overflow 32 bits.
    broken.indices = {0, 1, 40000, 0, 2, 3};
    PickPart broken32 = Quad(-1, -1, 1, 1, 5, true);
    broken32.indices = {0, 1, 0x7FFFFFFF, 0, 2, 3};
    for (const PickPart& p : {broken, broken32})
    {
        REF<PickModel> model(new PickModel(d.device(), {p}));
        // This line goes through the half whose index is broken, so skipping that triangle leaves
        // nothing to hit.
        EXPECT_EQ(o.Pick(*model, line), 0);
        EXPECT_TRUE(o.Untouched());
        Outputs hit;
        ASSERT_EQ(hit.Pick(*model, Line(-0.5f, -0.25f, 0)), 1);
        // The skipped triangle keeps its place in the count, so the good one is still number 1.
        EXPECT_EQ(hit.triangle, 1u);
    }

    // The one-part form with every output null still answers the hit.
    EXPECT_EQ(
        k3d::K3_PickMesh(line, quad, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0),
        1);
    Outputs one;
    // The normal and texture coordinate are left null here while the rest are asked for: each
    // output is optional by itself.
    ASSERT_EQ(k3d::K3_PickMesh(line, quad, 0, &one.reserved, &one.triangle, &one.barycentric, &one.distance,
                               &one.point, nullptr, nullptr, {}, 0),
              1);
    EXPECT_EQ(one.reserved, 0u);
    EXPECT_FLOAT_EQ(one.distance, 5.0f);
    EXPECT_EQ(one.part, 77u) << "the one-part form has no part output";
}
