// The grass render data: the drawing mode and batch from the device caps,
// the star blade, the mesh builder and its limits, the animated
// re-evaluation, the device objects and the channel copies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "k3dshadermgr.h"
#include "meshfixture.h"
#include "model/grassdata.h"
#include "model/mesh.h"

using k3d::_GrassData;
using k3d::model::_Mesh;

namespace
{
// Works on a copy of the null adapters and changes the caps of adapter 0 alone. Direct3D 9 marks a
// vertex shader version with 0xFFFE in its high word, so callers pass just the low word: 0x300 for
// model 3.0, 0x200 for 2.0.
D3D9AdapterDescription WithCaps(DWORD vs, DWORD constants)
{
    D3D9AdapterDescription a = D3D9NullDefaultAdapters();
    a.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | vs;
    a.adapters[0].caps.MaxVertexShaderConst = constants;
    return a;
}

// A mesh of n vertices, vertex i at (i, 2i, -i) with texture (i / n, 1),
// indexed or not: indexed ones draw the triangles (i, i + 1, i + 2).
void BuildMesh(k3dtest::BuiltDevice& d, _Mesh& m, uint32_t n, bool indexed)
{
    // Unsigned arithmetic: an indexed mesh needs n of at least 3, or n - 2 wraps. With n = 12 the
    // indexed form has 10 triangles, which is 30 indices; with n = 9 the plain form has 3
    // triangles.
    const uint32_t triangles = indexed ? n - 2 : n / 3;
    ASSERT_EQ(m.CreateStaticMesh(&d.device(), triangles, D3DPT_TRIANGLELIST, n, D3DFVF_XYZ | D3DFVF_TEX2, 0),
              1);
    std::vector<float> positions, uvs;
    for (uint32_t i = 0; i < n; ++i)
    {
        positions.insert(positions.end(), {float(i), float(2 * i), -float(i)});
        uvs.insert(uvs.end(), {float(i) / float(n), 1.0f});
    }
    meshtest::Fill(m.Position.Slots[0].p, positions.data(), positions.size() * 4);
    meshtest::Fill(m.Texture0.Slots[0].p, uvs.data(), uvs.size() * 4);
    // The box is computed from the positions, so it has to come after they are filled. The batch
    // test later compares the grass data's box with this one.
    ASSERT_EQ(m.BuildBoundBox(), 1);
    if (indexed)
    {
        std::vector<uint16_t> idx;
        for (uint32_t t = 0; t < triangles; ++t)
            idx.insert(idx.end(), {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)});
        meshtest::Fill(m.Index.IndexBuffer.p, idx.data(), idx.size() * 2);
    }
    else
    {
        // The count and the buffer both go, so that the mesh presents itself as one without
        // indices. The builder then has to number the vertices in sequence itself.
        m.IndexCount = 0;
        m.Index.IndexBuffer.Release();
    }
}
} // namespace

TEST(GrassData, StarBladeByDeviceCaps)
{
    struct Case
    {
        DWORD vs, constants;
        int hardware;
        uint32_t batch, vertices, indices;
    };
    // A blade is three quads, so 12 vertices and 18 indices. Shader instancing repeats it for the
    // whole batch: 120 * 12 = 1440 and 120 * 18 = 2160. One constant fewer than 256 halves the
    // batch to 60, giving 720 and 1080. Hardware instancing reports a batch of 120 and still
    // stores a single blade.
    const Case cases[] = {
        {0x300, 256, 1, 120, 12, 18},
        {0x200, 256, 0, 120, 1440, 2160},
        {0x200, 255, 0, 60, 720, 1080},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vs * 1000 + c.constants);
        const D3D9AdapterDescription caps = WithCaps(c.vs, c.constants);
        k3dtest::BuiltDevice d(800, 600, &caps);
        REF<_GrassData> g(new _GrassData(&d.device()));
        ASSERT_EQ(g->InitObjects(2.0f, 3.0f), 1);
        EXPECT_EQ(g->hardwareInstancing, c.hardware);
        EXPECT_EQ(g->batchSize, c.batch);
        ASSERT_EQ(g->vertices.size(), c.vertices);
        ASSERT_EQ(g->indices.size(), c.indices);
        EXPECT_EQ(g->primitivesPerCopy, 6u);
        // Derived from the stored vertices and not from batchSize, because the two differ under
        // hardware instancing: 12 / 12 = 1 copy while the batch is 120.
        const uint32_t copies = c.vertices / 12;
        EXPECT_EQ(g->vertices.back().slot, float(copies - 1));
        // Each copy repeats copy 0 with its slot; its indices point into it.
        for (uint32_t k = 0; k < copies; ++k)
            for (uint32_t i = 0; i < 12; ++i)
            {
                const auto& v = g->vertices[k * 12 + i];
                ASSERT_EQ(v.x, g->vertices[i].x);
                ASSERT_EQ(v.slot, float(k));
            }
        // Two triangles sharing the edge 1-2. Indices are offset by 12 per copy and 4 per quad:
        // for k = 1, q = 2, j = 5 the entry at 18 + 12 + 5 = 35 must be 12 + 8 + 3 = 23, the last
        // vertex of copy 1.
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (uint32_t k = 0; k < copies; ++k)
            for (uint32_t q = 0; q < 3; ++q)
                for (int j = 0; j < 6; ++j)
                    ASSERT_EQ(g->indices[k * 18 + q * 6 + j], 12 * k + 4 * q + quad[j]);
    }
}

TEST(GrassData, StarBladeGeometryAndBox)
{
    k3dtest::BuiltDevice d;
    REF<_GrassData> g(new _GrassData(&d.device()));
    ASSERT_EQ(g->InitObjects(2.0f, 3.0f), 1);
    EXPECT_EQ(g->texture.get(), nullptr);
    // Quad 0 lies along x, pushed half a unit along z (a quarter width).
    const auto* v = g->vertices.data();
    // The width argument is the half extent: a width of 2 puts the edges at x = 2 and x = -2.
    // Vertices go bottom then top on one edge, then bottom then top on the other.
    EXPECT_FLOAT_EQ(v[0].x, 2.0f);
    EXPECT_FLOAT_EQ(v[0].z, 0.5f);
    EXPECT_EQ(v[0].y, 0.0f);
    EXPECT_EQ(v[1].y, 3.0f);
    EXPECT_FLOAT_EQ(v[2].x, -2.0f);
    EXPECT_FLOAT_EQ(v[2].z, 0.5f);
    EXPECT_EQ(v[0].u, 0.0f);
    // v runs downwards, 1 at the ground and 0 at the tip, so the texture's top row ends up at the
    // top of the blade.
    EXPECT_EQ(v[0].v, 1.0f);
    EXPECT_EQ(v[3].u, 1.0f);
    EXPECT_EQ(v[3].v, 0.0f);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(v[i].ny, 1.0f);
        EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
    }
    // Quad 1 is turned by 120 degrees.
    const float c = 2.0f * std::cos(2.0943952f), s = 2.0f * std::sin(2.0943952f);
    // The point (2, 0.5) of quad 0 turned about y. As c and s already carry the factor 2, the
    // offset 0.5 appears as 0.25 of them: x = -1 - 0.433 = -1.433 and z = 1.732 - 0.25 = 1.482.
    EXPECT_FLOAT_EQ(v[4].x, c - 0.25f * s);
    EXPECT_FLOAT_EQ(v[4].z, s + 0.25f * c);
    EXPECT_EQ(g->box.min.y, 0.0f);
    EXPECT_EQ(g->box.max.y, 3.0f);
    EXPECT_FLOAT_EQ(g->box.max.x, 2.0f);
    EXPECT_FLOAT_EQ(g->box.center.y, 1.5f);
    // The radius is the distance from the center to a corner of the box, so the sphere encloses
    // the whole box and not merely the vertices.
    const float dx = g->box.min.x - g->box.center.x, dy = g->box.min.y - g->box.center.y,
                dz = g->box.min.z - g->box.center.z;
    EXPECT_FLOAT_EQ(g->box.radius, std::sqrt(dx * dx + dy * dy + dz * dz));
}

TEST(GrassData, MeshBuildsBatchesAndIndices)
{
    struct Case
    {
        const char* name;
        DWORD vs;
        uint32_t vertexCount, maxInstances;
        bool indexed;
        uint32_t batch, copies;
    };
    // The batch is the smallest of the device's limit, the instances asked for and what 16-bit
    // indices can reach. In the last case 65 copies of 1,000 vertices end at index 64,999, while a
    // 66th would run to 65,999, past 65,535. The hardware case keeps 120 as its batch because its
    // single copy is not multiplied by it.
    const Case cases[] = {
        {"ten instances, shader instancing", 0x200, 12, 10, true, 10, 10},
        {"hardware instancing keeps one copy", 0x300, 12, 500, true, 120, 1},
        {"no index buffer", 0x200, 9, 4, false, 4, 4},
        // 120 copies of 1,000 vertices would wrap the 16-bit indices.
        {"batch lowered for 16-bit indices", 0x200, 1000, 500, true, 65, 65},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const D3D9AdapterDescription caps = WithCaps(c.vs, 256);
        k3dtest::BuiltDevice d(800, 600, &caps);
        _Mesh m;
        BuildMesh(d, m, c.vertexCount, c.indexed);
        REF<_GrassData> g(new _GrassData(&d.device()));
        ASSERT_EQ(g->InitObjects(&m, c.maxInstances), 1);
        EXPECT_EQ(g->batchSize, c.batch);
        EXPECT_EQ(g->GetCopyCount(), c.copies);
        // Without an index buffer every vertex is drawn once, so the index count per copy equals
        // the vertex count: 9 vertices give 9 indices and 3 triangles.
        const uint32_t perCopy = c.indexed ? m.IndexCount : c.vertexCount;
        ASSERT_EQ(g->vertices.size(), size_t(c.copies) * c.vertexCount);
        ASSERT_EQ(g->indices.size(), size_t(c.copies) * perCopy);
        EXPECT_EQ(g->primitivesPerCopy, perCopy / 3);
        EXPECT_EQ(g->box.max.x, m.BoundBox.max.x);
        for (uint32_t k = 0; k < c.copies; ++k)
        {
            for (uint32_t i = 0; i < c.vertexCount; ++i)
            {
                const auto& v = g->vertices[size_t(k) * c.vertexCount + i];
                ASSERT_EQ(v.x, float(i));
                ASSERT_EQ(v.y, float(2 * i));
                ASSERT_EQ(v.z, -float(i));
                ASSERT_EQ(v.u, float(i) / float(c.vertexCount));
                ASSERT_EQ(v.slot, float(k));
            }
            for (uint32_t i = 0; i < perCopy; ++i)
            {
                // Undoes the (t, t + 1, t + 2) pattern of BuildMesh: i = 7 is corner 1 of triangle
                // 2, so 7 / 3 + 7 % 3 = 3. The unindexed mesh counts straight up.
                const uint32_t local = c.indexed ? i / 3 + i % 3 : i;
                ASSERT_EQ(g->indices[size_t(k) * perCopy + i], k * c.vertexCount + local);
            }
        }
    }
}

TEST(GrassData, MeshBuildsRefused)
{
    const D3D9AdapterDescription caps = WithCaps(0x200, 256);
    k3dtest::BuiltDevice d(800, 600, &caps);
    REF<_GrassData> g(new _GrassData(&d.device()));
    // A star is built first so that the refusals below have known contents to leave alone: 120
    // copies, 1440 vertices and 2160 indices.
    ASSERT_EQ(g->InitObjects(1.0f, 1.0f), 1);
    // The cast selects the mesh overload, since a bare nullptr names no type.
    EXPECT_EQ(g->InitObjects(static_cast<_Mesh*>(nullptr), 10), 0);
    _Mesh m;
    BuildMesh(d, m, 12, true);
    // No batch: refused, the star stays.
    EXPECT_EQ(g->InitObjects(&m, 0), 0);
    EXPECT_EQ(g->vertices.size(), 1440u);
    EXPECT_EQ(g->indices.size(), 2160u);
    // Just the count changes; the mesh's streams still hold 12 vertices. The build has to return 0
    // before it touches the star's arrays.
    m.VertexCount = 65536;
    EXPECT_EQ(g->InitObjects(&m, 10), 0);
    EXPECT_EQ(g->vertices.size(), 1440u);
    // An index count its buffer does not hold (a file's word) is refused
    // before the copies are made: nothing near 4 GB is asked for.
    m.VertexCount = 12;
    // The vertex count is valid again, so the index count alone is wrong. Ten copies of it come to
    // 40,265,318,400 indices, which no longer fits in 32 bits, so a size computed in that width
    // could not be relied on to catch it.
    m.IndexCount = 0xF0000000u;
    EXPECT_EQ(g->InitObjects(&m, 10), 0);
    EXPECT_EQ(g->indices.size(), 2160u);

    // Hardware instancing draws its one copy for any number of instances.
    const D3D9AdapterDescription hw = WithCaps(0x300, 256);
    // The instancing form follows from the device's caps, so the other form needs a device of its
    // own.
    k3dtest::BuiltDevice h(800, 600, &hw);
    REF<_GrassData> one(new _GrassData(&h.device()));
    _Mesh hm;
    BuildMesh(h, hm, 12, true);
    // The same zero that was refused above passes here, because the number of stored copies does
    // not depend on the number of instances.
    EXPECT_EQ(one->InitObjects(&hm, 0), 1);
    EXPECT_EQ(one->vertices.size(), 12u);
}

TEST(GrassData, UpdateVertexReevaluatesAnimatedStreamsOnly)
{
    const D3D9AdapterDescription caps = WithCaps(0x200, 256);
    k3dtest::BuiltDevice d(800, 600, &caps);
    _Mesh m;
    BuildMesh(d, m, 6, true);
    REF<_GrassData> g(new _GrassData(&d.device()));
    ASSERT_EQ(g->InitObjects(&m, 3), 1);
    // Makes the vertex buffer before the update, so the test can also see that UpdateVertex
    // refreshes an existing buffer and not merely the array.
    ASSERT_EQ(g->RestoreObjects(), 1);

    // The texture stream changes but holds one key: kept. The positions
    // become a two-key stream, both keys at 10 + i.
    std::vector<float> uvs(12, 0.5f);
    meshtest::Fill(m.Texture0.Slots[0].p, uvs.data(), uvs.size() * 4);
    std::vector<float> moved;
    for (uint32_t i = 0; i < 6; ++i)
        moved.insert(moved.end(), {10.0f + float(i), 0.0f, 0.0f});
    ASSERT_EQ(m.Position.CreateStream(d.d3d(), 2, 6, 12, 0, D3DPOOL_MANAGED), 1);
    // Both keys hold the same positions, so blending between them gives 10 + i at whatever time is
    // asked for, and the expected values do not depend on the interpolation.
    for (auto& slot : m.Position.Slots)
        meshtest::Fill(slot.p, moved.data(), moved.size() * 4);
    ASSERT_EQ(g->UpdateVertex(&m, 0), 1);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t i = 0; i < 6; ++i)
        {
            const auto& v = g->vertices[k * 6 + i];
            EXPECT_EQ(v.x, 10.0f + float(i));
            EXPECT_EQ(v.y, 0.0f);
            // Still the coordinate from the first build, not the 0.5 written since: a stream with
            // a single key is not read again.
            EXPECT_EQ(v.u, float(i) / 6.0f);
            EXPECT_EQ(v.slot, float(k));
        }
    // The vertex buffer got the new vertices.
    const std::vector<float> buffer = meshtest::BufferFloats(g->vertexBuffer.p);
    // A vertex takes 10 floats, or 40 bytes, with the slot as float 3 right after the position.
    // Vertex 17 is vertex 5 of copy 2, hence x = 10 + 5 = 15 and slot 2.
    ASSERT_EQ(buffer.size(), 18u * 10);
    EXPECT_EQ(buffer[17 * 10], 15.0f);
    EXPECT_EQ(buffer[17 * 10 + 3], 2.0f);

    // Arrays that no longer match the mesh: nothing changes.
    m.VertexCount = 7;
    // The 18 stored vertices are 3 copies of 6, so a mesh that reports 7 cannot be written over
    // them.
    EXPECT_EQ(g->UpdateVertex(&m, 0), 0);
    EXPECT_EQ(g->vertices.size(), 18u);
}

TEST(GrassData, DeviceObjectsMadeLazilyAndDropped)
{
    k3dtest::BuiltDevice d;
    REF<_GrassData> g(new _GrassData(&d.device()));
    ASSERT_EQ(g->InitObjects(1.0f, 2.0f), 1);
    // InitObjects fills the arrays in memory and leaves the device side empty; RestoreObjects
    // creates it from them.
    EXPECT_FALSE(g->declaration);
    ASSERT_EQ(g->RestoreObjects(), 1);
    ASSERT_TRUE(g->declaration && g->vertexBuffer && g->indexBuffer);
    const std::vector<float> vb = meshtest::BufferFloats(g->vertexBuffer.p);
    ASSERT_EQ(vb.size(), 12u * 10);
    // Float 11 is float 1 of vertex 1, its y. The index buffer holds 18 indices of 2 bytes, and
    // byte 10 is the low byte of index 5, the quad's last corner.
    EXPECT_EQ(vb[11], g->vertices[1].y);
    const meshtest::Bytes ib = meshtest::BufferBytes(g->indexBuffer.p);
    ASSERT_EQ(ib.size(), 36u);
    EXPECT_EQ(ib[2 * 5], 3);

    EXPECT_EQ(g->InvalidateObjects(), 1);
    EXPECT_FALSE(g->declaration || g->vertexBuffer || g->indexBuffer);
    // The arrays outlive the device objects, which is what lets a later restore rebuild the
    // buffers without another InitObjects.
    EXPECT_EQ(g->vertices.size(), 12u);
    // A buffer that cannot be made fails the restore.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 1);
    EXPECT_EQ(g->RestoreObjects(), 0);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 0);
    g->DeleteObjects();
    EXPECT_EQ(g->RestoreObjects(), 1);
    EXPECT_TRUE(g->vertexBuffer);

    void* self = nullptr;
    ASSERT_EQ(g->QueryInterface(k3d::IID_GrassData, &self), 1);
    EXPECT_EQ(self, g.get());
    // Gives back the reference that a successful QueryInterface took; the REF still holds its own,
    // so the object lives on for FinalCleanup.
    g->Release();
    EXPECT_EQ(g->FinalCleanup(), 1);
    EXPECT_TRUE(g->vertices.empty());
    EXPECT_EQ(g->GetDevice(), nullptr);
}

TEST(GrassData, CalcVertexCopiesOneChannel)
{
    k3dtest::BuiltDevice d;
    REF<_GrassData> g(new _GrassData(&d.device()));
    ASSERT_EQ(g->InitObjects(1.0f, 2.0f), 1);
    std::vector<float> out(64, -7.0f);
    // The third argument is a count and is cut to what is left from vertex 5: 7 vertices of 3
    // floats fill out[0] to out[20]. The -7 at out[21] shows that nothing is written beyond them.
    ASSERT_EQ(g->CalcVertex(out.data(), 5, 100, 2, 0, 0), 1);
    for (uint32_t i = 5; i < 12; ++i)
    {
        EXPECT_EQ(out[(i - 5) * 3], g->vertices[i].x);
        EXPECT_EQ(out[(i - 5) * 3 + 1], g->vertices[i].y);
    }
    EXPECT_EQ(out[21], -7.0f);
    // The channel values match the D3DFVF bits: 2 is the position, 0x10 the normal, 0x100 the
    // first texture set. Texture coordinates are packed two floats a vertex, so out[3] is v of
    // vertex 1, the top of the blade.
    ASSERT_EQ(g->CalcVertex(out.data(), 0, 2, 0x100, 0, 0), 1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 1.0f);
    EXPECT_EQ(out[3], 0.0f);
    ASSERT_EQ(g->CalcVertex(out.data(), 0, 1, 0x10, 0, 0), 1);
    EXPECT_EQ(out[1], 1.0f);
    std::vector<float> untouched(8, -7.0f);
    // The diffuse bit is accepted and copies nothing, so a caller must not take the result 1 as a
    // sign that its buffer was filled.
    EXPECT_EQ(g->CalcVertex(untouched.data(), 0, 2, 0x40, 0, 0), 1);
    EXPECT_EQ(untouched[0], -7.0f);
    // A start equal to the vertex count leaves nothing to copy and is refused, unlike a count that
    // is too large, which is cut.
    EXPECT_EQ(g->CalcVertex(out.data(), 12, 20, 2, 0, 0), 0);
    EXPECT_EQ(g->CalcVertex(nullptr, 0, 2, 2, 0, 0), 0);
}

TEST(WaterTileData, OneQuadPerCopy)
{
    struct Case
    {
        DWORD vs, constants;
        uint32_t copies;
    };
    const Case cases[] = {{0x300, 256, 1}, {0x200, 128, 60}, {0x200, 256, 120}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.copies);
        const D3D9AdapterDescription caps = WithCaps(c.vs, c.constants);
        k3dtest::BuiltDevice d(800, 600, &caps);
        REF<k3d::_WaterTileData> w(new k3d::_WaterTileData(&d.device()));
        ASSERT_EQ(w->InitWaterTile(0xFF3366CC, 16.0f, 8.0f), 1);
        ASSERT_EQ(w->vertices.size(), 4u * c.copies);
        ASSERT_EQ(w->indices.size(), 6u * c.copies);
        EXPECT_EQ(w->primitivesPerCopy, 2u);
        // Columns are x, z, u, v. The quad lies flat at y = 0 with one corner at the origin,
        // unlike the blade, which is centered on it.
        const float corners[4][4] = {{0, 0, 0, 1}, {0, 8, 0, 0}, {16, 0, 1, 1}, {16, 8, 1, 0}};
        for (uint32_t k = 0; k < c.copies; ++k)
            for (uint32_t i = 0; i < 4; ++i)
            {
                const auto& v = w->vertices[4 * k + i];
                ASSERT_EQ(v.x, corners[i][0]);
                ASSERT_EQ(v.y, 0.0f);
                ASSERT_EQ(v.z, corners[i][1]);
                ASSERT_EQ(v.u, corners[i][2]);
                ASSERT_EQ(v.v, corners[i][3]);
                ASSERT_EQ(v.ny, 1.0f);
                ASSERT_EQ(v.diffuse, 0xFF3366CCu);
                ASSERT_EQ(v.slot, float(k));
            }
        const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
        for (uint32_t k = 0; k < c.copies; ++k)
            for (int j = 0; j < 6; ++j)
                ASSERT_EQ(w->indices[6 * k + j], 4 * k + quad[j]);
        // The vertices all lie at y = 0, so the box is given a thickness of 0.1 either way. That
        // thickness enters the radius: the half sizes 8, 4 and 0.1 give the root of 64 + 16 +
        // 0.01.
        EXPECT_EQ(w->box.min.y, -0.1f);
        EXPECT_EQ(w->box.max.x, 16.0f);
        EXPECT_EQ(w->box.max.y, 0.1f);
        EXPECT_EQ(w->box.max.z, 8.0f);
        EXPECT_FLOAT_EQ(w->box.center.x, 8.0f);
        EXPECT_FLOAT_EQ(w->box.radius, std::sqrt(64.0f + 16.0f + 0.01f));
    }
}

TEST(WaterTileData, NegativeSizeKeepsItsBoxAndTheIdsAnswer)
{
    k3dtest::BuiltDevice d;
    REF<k3d::_WaterTileData> w(new k3d::_WaterTileData(&d.device()));
    ASSERT_EQ(w->InitWaterTile(0xFFFFFFFF, -4.0f, 2.0f, "other.fx"), 1);
    // The size is stored as given and the corners are not sorted, so here min.x is greater than
    // max.x. Code that tests against this box cannot assume min <= max.
    EXPECT_EQ(w->box.min.x, 0.0f);
    EXPECT_EQ(w->box.max.x, -4.0f);
    EXPECT_EQ(w->box.max.z, 2.0f);
    for (uint64_t iid : {uint64_t(0), k3d::IID_WaterTileData, k3d::IID_GrassData})
    {
        void* self = nullptr;
        ASSERT_EQ(w->QueryInterface(iid, &self), 1);
        // Each id must answer with the _GrassData base pointer, so that a caller can cast the
        // returned void pointer back to one type whichever id it asked for.
        EXPECT_EQ(self, static_cast<k3d::_GrassData*>(w.get()));
        w->Release();
    }
    // The effects registered by name: the water default and the one named.
    k3d::_ShaderMgr* shaders = d.device().GetShaderMgr();
    ASSERT_NE(shaders, nullptr);
    // Kept before the second InitWaterTile, which replaces the effect of the same object.
    // Registering a name again returns the id it already has, and the last two checks use that to
    // tell which name each id stands for.
    const uint32_t named = w->effect;
    ASSERT_EQ(w->InitWaterTile(0xFFFFFFFF, 1.0f, 1.0f), 1);
    EXPECT_NE(w->effect, named);
    EXPECT_EQ(shaders->RegisterFX("terrain_water.fx"), w->effect);
    EXPECT_EQ(shaders->RegisterFX("other.fx"), named);
}
