// The instanced grass mesh without drawing: the instance buffer's blocks
// and rewrites, removals, the box, the shuffle, the compact instance
// records with their jitter, and the picking of instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "autovarfixture.h"
#include "framefixture.h"
#include "grassfixture.h"
#include "meshfixture.h"
#include "k3dtimetick.h"
#include "model/framemesh.h"
#include "texfixture.h"
#include "xbcfile.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "model/grassmesh.h"

using k3d::_GrassData;
using k3d::_GrassMesh;
using Instance = _GrassMesh::InstanceVertex;
using grasstest::Drawn;
using grasstest::Take;
using grasstest::WithShader;

namespace
{
// The picking operations, opened for the tests.
class Picker : public _GrassMesh
{
public:
    using _GrassMesh::_GrassMesh;
    using _GrassMesh::PickAsBox;
    using _GrassMesh::PickAsBoxByY;
    using _GrassMesh::PickAsSphere;
    using _GrassMesh::PickAsSphereByY;
};

// A mesh of star blades (width 1, height 2) on a device of that shader
// model, with n instances at (i, 0, 0).
struct Field
{
    // The device is built from a pointer to caps, so caps must be constructed first. Members are
    // constructed in the order they are declared, not in the order of this list, so caps has to
    // stay declared ahead of d.
    explicit Field(DWORD vs, uint32_t n = 0) : caps(WithShader(vs)), d(800, 600, &caps)
    {
        grass = REF<_GrassData>(new _GrassData(&d.device()));
        // EXPECT and not ASSERT: a fatal assertion returns from the function, which a constructor
        // does not allow.
        EXPECT_EQ(grass->InitObjects(1.0f, 2.0f), 1);
        mesh = REF<Picker>(new Picker(&d.device()));
        EXPECT_EQ(mesh->InitObjects(0, grass.get()), 1);
        // x and param1 both carry the index, so a test can recognize an instance after it has
        // moved. param1 is a byte, so the marks are distinct up to 256 instances. The scale is in
        // 64ths, which makes 64 the natural size.
        for (uint32_t i = 0; i < n; ++i)
            mesh->AddInstance(Instance{float(i), 0, 0, 0, uint8_t(i), 0, 64});
    }
    // Answers 0 for a missing buffer as well as for a failed query, so a test comparing sizes
    // fails plainly and does not crash.
    uint32_t BufferBytes()
    {
        D3DVERTEXBUFFER_DESC desc{};
        return mesh->instanceBuffer && SUCCEEDED(mesh->instanceBuffer->GetDesc(&desc)) ? desc.Size : 0;
    }
    // A record is 16 bytes, three floats and four packed bytes, so x is every fourth float. The
    // fourth float of a record is those bytes and has no meaning as a number. The buffer must
    // exist before this is called.
    std::vector<float> BufferXs()
    {
        const std::vector<float> f = meshtest::BufferFloats(mesh->instanceBuffer.p);
        std::vector<float> xs;
        for (size_t i = 0; i + 4 <= f.size(); i += 4)
            xs.push_back(f[i]);
        return xs;
    }
    D3D9AdapterDescription caps;
    k3dtest::BuiltDevice d;
    REF<_GrassData> grass;
    REF<Picker> mesh;
};

// Reads the marks given by Field in their present order, which turns removals and shuffles into
// plain lists to compare.
std::vector<uint8_t> Param1s(const _GrassMesh& m)
{
    std::vector<uint8_t> out;
    for (const Instance& v : m.instances)
        out.push_back(v.param1);
    return out;
}
} // namespace

TEST(GrassMesh, HardwareBufferGrowsAndShrinksByBlocks)
{
    // The capacity goes in blocks of 64. These instances fill one block exactly, so the next one
    // added is the first that cannot fit.
    Field f(0x300, 64);
    ASSERT_EQ(f.mesh->RestoreObjects(), 1);
    EXPECT_EQ(f.mesh->capacity, 64u);
    // An instance costs 16 bytes of buffer, and no decoded arrays.
    EXPECT_EQ(f.BufferBytes(), 64u * 16);
    EXPECT_TRUE(f.mesh->instancePositions.empty());

    // The 65th does not fit: released, and the next build makes 128.
    f.mesh->AddInstance(Instance{64, 0, 0, 0, 64, 0, 64});
    // Adding does not reallocate: it drops the buffer and leaves the rebuild to the next
    // RestoreObjects, so code that holds the raw pointer must fetch it again.
    EXPECT_FALSE(f.mesh->instanceBuffer);
    ASSERT_EQ(f.mesh->RestoreObjects(), 1);
    EXPECT_EQ(f.mesh->capacity, 128u);
    EXPECT_EQ(f.BufferBytes(), 128u * 16);
    // One that still fits is written in place.
    IDirect3DVertexBuffer9* built = f.mesh->instanceBuffer;
    f.mesh->AddInstance(Instance{65, 0, 0, 0, 65, 0, 64});
    EXPECT_EQ(f.mesh->instanceBuffer.p, built);
    EXPECT_EQ(f.BufferXs()[65], 65.0f);

    // Down to 65 the buffer is rewritten in place, at 64 released.
    ASSERT_EQ(f.mesh->RemoveInstance(0), 1);
    EXPECT_EQ(f.mesh->instanceBuffer.p, built);
    // Removal closes the gap, so the former instance 1 is now first, and the buffer must be
    // rewritten to show it. The count goes from 66 to 65, which still needs the second block.
    EXPECT_EQ(f.BufferXs()[0], 1.0f);
    EXPECT_EQ(f.mesh->GetInstanceCount(), 65u);
    // Index 64 is the last of the 65. The 64 that stay fit into one block, so the larger buffer is
    // released; the repeated call then finds its index equal to the count and returns 0.
    ASSERT_EQ(f.mesh->RemoveInstance(64), 1);
    EXPECT_FALSE(f.mesh->instanceBuffer);
    EXPECT_EQ(f.mesh->RemoveInstance(64), 0);
    EXPECT_EQ(f.mesh->GetInstanceCount(), 64u);
}

TEST(GrassMesh, ShaderInstancingKeepsDecodedArrays)
{
    Field f(0x200, 3);
    ASSERT_FALSE(f.mesh->IsHardwareInstancing());
    // The bytes decode as fractions of 255, the third as an angle and the last in 64ths: 255
    // becomes 1, 51 becomes 0.2, 255 becomes a full turn of 6.283, and 128 becomes a scale of 2.
    f.mesh->AddInstance(Instance{7, 1, 2, 255, 51, 255, 128});
    ASSERT_EQ(f.mesh->instancePositions.size(), 4u);
    ASSERT_EQ(f.mesh->instanceParams.size(), 4u);
    const K3Vector4 pos = f.mesh->instancePositions[3], par = f.mesh->instanceParams[3];
    EXPECT_EQ(pos.x, 7.0f);
    EXPECT_EQ(pos.y, 1.0f);
    EXPECT_EQ(pos.w, 0.0f);
    EXPECT_FLOAT_EQ(par.x, 1.0f);
    EXPECT_FLOAT_EQ(par.y, 0.2f);
    EXPECT_FLOAT_EQ(par.z, 6.2831855f);
    EXPECT_FLOAT_EQ(par.w, 2.0f);
    // The device side is a 16-byte marker; an instance costs 16 + 32 bytes.
    ASSERT_EQ(f.mesh->RestoreObjects(), 1);
    // The size does not grow with the four instances, since this form passes them as shader
    // constants and not as a second vertex stream.
    EXPECT_EQ(f.BufferBytes(), 16u);
    EXPECT_EQ(sizeof(Instance) + sizeof(K3Vector4) * 2, 48u);
    EXPECT_EQ(f.mesh->instances.size() * sizeof(Instance) +
                  (f.mesh->instancePositions.size() + f.mesh->instanceParams.size()) * sizeof(K3Vector4),
              4u * 48);

    // Removals keep the arrays in step with the instances.
    ASSERT_EQ(f.mesh->RemoveInstance(0), 1);
    // Batches are drawn from the decoded arrays, so an entry left behind after a removal would
    // shift the instances that follow it.
    EXPECT_EQ(f.mesh->instancePositions.size(), 3u);
    EXPECT_EQ(f.mesh->instancePositions[0].x, 1.0f);
    EXPECT_EQ(f.mesh->ClearInstance(), 1);
    EXPECT_TRUE(f.mesh->instanceParams.empty());
    EXPECT_FALSE(f.mesh->instanceBuffer);
}

TEST(GrassMesh, ListedRemovalsGoFromTheHighest)
{
    for (DWORD vs : {DWORD(0x300), DWORD(0x200)})
    {
        SCOPED_TRACE(vs);
        Field f(vs, 8);
        // (3, 3) removes index 3 and then the one that moved into it.
        EXPECT_EQ(f.mesh->RemoveInstance(stl::qfx_vector<uint32_t>{3, 3}), 1);
        // After index 3 goes, mark 4 stands at index 3 and is taken by the second entry. A
        // repeated index therefore removes two instances and is not merged into one.
        EXPECT_EQ(Param1s(*f.mesh), (std::vector<uint8_t>{0, 1, 2, 5, 6, 7}));
        // Index 9 is out of range and is skipped without failing the call. Index 5 goes before
        // index 0 and takes mark 7; in the listed order, removing 0 first would leave five
        // instances, put index 5 out of range and keep mark 7.
        EXPECT_EQ(f.mesh->RemoveInstance(stl::qfx_vector<uint32_t>{0, 9, 5}), 1);
        EXPECT_EQ(Param1s(*f.mesh), (std::vector<uint8_t>{1, 2, 5, 6}));
        EXPECT_EQ(f.mesh->RemoveInstance(stl::qfx_vector<uint32_t>{}), 1);
        EXPECT_EQ(f.mesh->GetInstanceCount(), 4u);
        if (vs < 0x300)
        {
            ASSERT_EQ(f.mesh->instancePositions.size(), 4u);
            EXPECT_EQ(f.mesh->instancePositions[2].x, 5.0f);
        }
    }
}

TEST(GrassMesh, BoxGrownByTwiceTheBlade)
{
    Field f(0x300);
    const K3RadiusBox3 blade = f.grass->box;
    f.mesh->AddInstance(Instance{10, 0, 5, 0, 0, 0, 64});
    f.mesh->AddInstance(Instance{-10, 1, 0, 0, 0, 0, 64});
    // The blade's box is doubled before it is added to an instance's position, which leaves room
    // for instances scaled above their natural size.
    EXPECT_FLOAT_EQ(f.mesh->box.max.x, 10 + 2 * blade.max.x);
    EXPECT_FLOAT_EQ(f.mesh->box.min.x, -10 + 2 * blade.min.x);
    EXPECT_FLOAT_EQ(f.mesh->box.max.y, 1 + 2 * blade.max.y);
    // Removals leave it; a flush recomputes it from the instances left.
    f.mesh->RemoveInstance(1);
    // The box may be larger than the instances need until FlushInstance runs, but it does not cut
    // any of them off, as a removal cannot make it too small.
    EXPECT_FLOAT_EQ(f.mesh->box.min.x, -10 + 2 * blade.min.x);
    EXPECT_EQ(f.mesh->FlushInstance(), 1);
    EXPECT_FLOAT_EQ(f.mesh->box.min.x, 10 + 2 * blade.min.x);
    EXPECT_FLOAT_EQ(f.mesh->box.max.z, 5 + 2 * blade.max.z);
    // The remaining instance stands at y = 0, so the box runs from twice the blade's minimum to
    // twice its maximum, and the middle of that is their sum.
    EXPECT_FLOAT_EQ(f.mesh->box.center.y, blade.min.y + blade.max.y);
}

TEST(GrassMesh, RandomPositionShufflesReproducibly)
{
    for (DWORD vs : {DWORD(0x300), DWORD(0x200)})
    {
        SCOPED_TRACE(vs);
        Field a(vs, 50), b(vs, 50);
        // Only a gets its device side. The orders must still agree, so the shuffle may not depend
        // on whether a buffer exists.
        a.mesh->RestoreObjects();
        // The shuffle draws from the C library's generator, which is shared by the whole process.
        // Seeding it right before each call is what makes the two orders comparable.
        std::srand(7);
        a.mesh->RandomPosition();
        std::srand(7);
        b.mesh->RandomPosition();
        const std::vector<uint8_t> order = Param1s(*a.mesh);
        EXPECT_EQ(order, Param1s(*b.mesh));
        std::vector<uint8_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        // Sorted, the marks must again be 0 to 49, so no instance was lost or doubled on the way.
        // The check after it rules out a shuffle that moved nothing.
        for (uint8_t i = 0; i < 50; ++i)
            ASSERT_EQ(sorted[i], i);
        EXPECT_NE(order, sorted);
        // The device side follows the new order.
        if (vs >= 0x300)
            EXPECT_EQ(a.BufferXs()[0], float(order[0]));
        else
            EXPECT_EQ(a.mesh->instancePositions[0].x, float(order[0]));
    }
}

TEST(GrassMesh, CompactRecordsSavedAndLoadedWithJitter)
{
    Field f(0x300);
    // A compact record keeps three bytes: x, z and param1. The height, the scale and the other two
    // parameters are given odd values here and do not show up in the six bytes checked below.
    f.mesh->AddInstance(Instance{300.7f, 3, 20.2f, 9, 77, 9, 64});
    f.mesh->AddInstance(Instance{-1.5f, 3, 511.0f, 9, 255, 9, 64});
    XbcFileWrite w;
    ASSERT_EQ(f.mesh->SaveInstance(&w, 1.0f), 1);
    REF<XbcFile> node = modeltest::ReadBack(w);
    ASSERT_TRUE(node);
    uint32_t ic = 0;
    ASSERT_EQ(node->GetValueDW("IC", ic), 1);
    EXPECT_EQ(ic, 2u);
    const auto* body = static_cast<const uint8_t*>(node->m_data.Ptr());
    // Coordinates lose their fraction and then their high bits: 300.7 becomes 300 and 44, -1.5
    // becomes -1 and 0xFF, and 511, or 0x1FF, becomes 0xFF. Positions outside 0 to 255 therefore
    // do not survive a save.
    ASSERT_EQ(node->m_data.Length(), 6u);
    // 300 mod 256 = 44; -1 keeps its low bits.
    EXPECT_EQ(std::vector<uint8_t>(body, body + 6), (std::vector<uint8_t>{44, 20, 77, 0xFF, 0xFF, 255}));
    node->m_data.Free();

    // Loaded at half scale, each coordinate takes the next jitter entry;
    // the cursor is shared by every mesh.
    XbcFileWrite records;
    records.SetValueDW("IC", 2);
    const uint8_t bytes[6] = {10, 20, 255, 4, 6, 1};
    records.m_data.Write(bytes, 6);
    REF<XbcFile> read = modeltest::ReadBack(records);
    ASSERT_TRUE(read);
    // Two instances are present beforehand because loading reuses them: the record has no height,
    // and the one already set at that index must be kept.
    Field other(0x300, 2);
    other.mesh->instances[0].y = 4.0f;
    // Read just before the load and not assumed to be 0, since earlier loads in the same process
    // have moved it.
    const uint32_t c = _GrassMesh::s_JitterCursor;
    ASSERT_EQ(other.mesh->LoadInstance(read.get(), 0.5f), 1);
    ASSERT_EQ(other.mesh->GetInstanceCount(), 2u);
    const Instance& v = other.mesh->instances[0];
    // The stored 10 is scaled to 5 and then shifted by its jitter entry. x takes entry c and z the
    // one after it, so a record uses two entries, and the index wraps at 64.
    EXPECT_EQ(v.x, 5 + _GrassMesh::kJitter[c]);
    EXPECT_EQ(v.z, 10 + _GrassMesh::kJitter[(c + 1) % 64]);
    EXPECT_EQ(v.param1, 255);
    EXPECT_EQ(v.y, 4.0f);
    // The scale is not stored but drawn anew, from 48 to 79 in 64ths, which is 0.75 to just under
    // 1.25 of the natural size. Only its range can be checked.
    EXPECT_GE(v.scale, 48);
    EXPECT_LT(v.scale, 80);
    EXPECT_EQ(other.mesh->instances[1].x, 2 + _GrassMesh::kJitter[(c + 2) % 64]);
    EXPECT_EQ(_GrassMesh::s_JitterCursor, (c + 4) % 64);
    EXPECT_EQ(f.mesh->LoadInstance(read.get(), 1.0f), 1);
    // A different mesh goes on at entry c + 4, after the two entries for each of the two records
    // read before. The same file thus loads with slightly different positions each time.
    EXPECT_EQ(f.mesh->instances[0].x, 10 + _GrassMesh::kJitter[(c + 4) % 64]);
}

TEST(GrassMesh, InstanceCountBeyondTheBodyIsRefused)
{
    struct Case
    {
        uint32_t count;
        size_t bodyBytes;
        int result;
        uint32_t loaded;
    };
    // The last record may be cut short; a count past that is refused.
    const Case cases[] = {{2, 6, 1, 2}, {3, 7, 1, 3}, {3, 6, 0, 0}, {0x7FFFFFFF, 6, 0, 0}, {0, 0, 1, 0}};
    // Records are 3 bytes. Seven bytes hold two of them and the first byte of a third, so a count
    // of 3 passes; with six bytes the third has no byte at all and is refused. The count
    // 0x7FFFFFFF times 3 needs more than 32 bits.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        XbcFileWrite records;
        records.SetValueDW("IC", c.count);
        const std::vector<uint8_t> bytes(c.bodyBytes, 9);
        if (!bytes.empty())
            records.m_data.Write(bytes.data(), uint32_t(bytes.size()));
        REF<XbcFile> read = modeltest::ReadBack(records);
        ASSERT_TRUE(read);
        // Starts with five instances, so a refused load that ends at 0 shows that the old ones are
        // dropped and do not stay behind.
        Field f(0x200, 5);
        EXPECT_EQ(f.mesh->LoadInstance(read.get(), 1.0f), c.result);
        EXPECT_EQ(f.mesh->GetInstanceCount(), c.loaded);
        // Holds for the successful loads too, even though this device uses shader instancing:
        // LoadInstance does not leave the decoded arrays filled.
        EXPECT_TRUE(f.mesh->instancePositions.empty());
    }
}

TEST(GrassMesh, PickingInstances)
{
    Field f(0x300);
    const K3RadiusBox3 blade = f.grass->box;
    // Instances 1 and 3 stand at the same place: the lower index wins.
    const stl::qfx_vector<Instance> list{Instance{0, 0, 0, 0, 0, 0, 64}, Instance{10, 0, 0, 0, 0, 0, 64},
                                         Instance{20, 0, 0, 0, 0, 0, 64}, Instance{10, 0, 0, 0, 0, 0, 64}};
    const stl::qfx_vector<Instance> none;
    const K3Line3 down{K3Vector3(10, 50, 0), K3Vector3(0, -1, 0)};
    const K3Line3 up{K3Vector3(10, 50, 0), K3Vector3(0, 1, 0)}; // away: parameter not above 0
    // The direction has length 2 and the start lies 100 before the first instance, so the picking
    // is not limited to unit directions.
    const K3Line3 along{K3Vector3(-100, 1, 0), K3Vector3(2, 0, 0)};
    const uint32_t kNone = 0xFFFFFFFF;

    EXPECT_EQ(f.mesh->PickAsSphere(down, list), 1u);
    EXPECT_EQ(f.mesh->PickAsSphere(up, list), kNone);
    // The line passes all four instances, and the one met first along it is returned, whatever
    // stands further on.
    EXPECT_EQ(f.mesh->PickAsSphere(along, list), 0u);
    EXPECT_EQ(f.mesh->PickAsSphere(down, none), kNone);
    EXPECT_EQ(f.mesh->PickAsBox(down, list), 1u);
    EXPECT_EQ(f.mesh->PickAsBox(up, list), kNone);
    // Along x the nearest box is the first one met.
    EXPECT_EQ(f.mesh->PickAsBox(along, list), 0u);
    // (x, z, radius) on the ground plane.
    EXPECT_EQ(f.mesh->PickAsSphereByY(K3Vector3(19, 0, 2), list), 2u);
    EXPECT_EQ(f.mesh->PickAsSphereByY(K3Vector3(15, 0, 2), list), kNone);
    EXPECT_EQ(f.mesh->PickAsSphereByY(K3Vector3(0, 20, 2), list), kNone);
    // A 3D point; its y does not count.
    EXPECT_EQ(f.mesh->PickAsBoxByY(K3Vector3(20 + blade.max.x / 2, 1000, 0), list), 2u);
    EXPECT_EQ(f.mesh->PickAsBoxByY(K3Vector3(15, 0, 0), list), kNone);

    // The list forms append to what the caller passes in, so the 99 stays in front and a caller
    // that reuses a vector has to clear it.
    stl::qfx_vector<uint32_t> hits{99};
    EXPECT_EQ(f.mesh->PickAsSphere(along, hits, list), 1);
    // Hits come in the order of the instance list, not by distance: instance 3 at x = 10 is nearer
    // than instance 2 at x = 20 and still comes after it.
    EXPECT_EQ(hits, (stl::qfx_vector<uint32_t>{99, 0, 1, 2, 3}));
    hits.clear();
    EXPECT_EQ(f.mesh->PickAsBox(down, hits, list), 1);
    EXPECT_EQ(hits, (stl::qfx_vector<uint32_t>{1, 3}));
    hits.clear();
    EXPECT_EQ(f.mesh->PickAsSphereByY(K3Vector3(10, 0, 1), hits, list), 1);
    EXPECT_EQ(hits, (stl::qfx_vector<uint32_t>{1, 3}));
    hits.clear();
    // The list forms return 0 when nothing is added, be it for lack of a hit or of instances, and
    // leave the vector as it was.
    EXPECT_EQ(f.mesh->PickAsBoxByY(K3Vector3(15, 0, 0), hits, list), 0);
    EXPECT_TRUE(hits.empty());
    hits.assign({5});
    EXPECT_EQ(f.mesh->PickAsBoxByY(K3Vector3(10, 0, 0), hits, none), 0);
    EXPECT_EQ(hits, (stl::qfx_vector<uint32_t>{5}));
}

TEST(GrassMesh, CopiesShareTheDataAndRebuildTheDeviceSide)
{
    Field f(0x300, 3);
    ASSERT_EQ(f.mesh->RestoreObjects(), 1);
    _GrassMesh copy(*f.mesh);
    // The copy refers to the same grass data but not to the buffer. The capacity of 64 is carried
    // over, so a capacity above 0 does not mean that a buffer exists.
    EXPECT_EQ(copy.data.get(), f.grass.get());
    EXPECT_EQ(copy.GetInstanceCount(), 3u);
    EXPECT_FALSE(copy.instanceBuffer);
    EXPECT_EQ(copy.capacity, 64u);
    _GrassMesh target(&f.d.device());
    target.InitObjects(1, f.grass.get());
    // The target gets a buffer of its own first, so that the assignment has one to drop; kept, it
    // would still show the old instances.
    ASSERT_EQ(target.RestoreObjects(), 1);
    target = copy;
    EXPECT_FALSE(target.instanceBuffer);
    EXPECT_EQ(target.GetInstanceCount(), 3u);
    // Assigning a mesh to itself must not clear the instances before they are read.
    target = target;
    EXPECT_EQ(target.GetInstanceCount(), 3u);
    EXPECT_EQ(f.mesh->FinalCleanup(), 1);
    EXPECT_FALSE(f.mesh->data);
    EXPECT_EQ(f.mesh->GetDevice(), nullptr);
}

TEST(GrassMesh, HardwareInstancingDrawsOncePerPass)
{
    Field f(0x300, 8);
    // Eight instances from index 5 leave 3, and the 100 asked for is cut to that.
    ASSERT_EQ(f.mesh->Render(5, 100), 1);
    Drawn drawn = Take(f.d);
    EXPECT_EQ(drawn.passes, 1);
    EXPECT_EQ(drawn.primitives, (std::vector<UINT>{6}));
    // Stream 0 repeats the blade for 3 instances and stream 1 advances one record per instance.
    // Both settings go back to 1 after the draw, because they stay on the device and would affect
    // whatever is drawn next.
    const std::vector<std::pair<DWORD, DWORD>> set{
        {0, D3DSTREAMSOURCE_INDEXEDDATA | 3}, {1, D3DSTREAMSOURCE_INSTANCEDATA | 1}, {0, 1}, {1, 1}};
    EXPECT_EQ(drawn.frequencies, set);
    // The first instance is chosen by moving the start of stream 1, here 5 records of 16 bytes,
    // and not by the draw call.
    EXPECT_EQ(drawn.instanceOffsets, (std::vector<UINT>{5 * 16}));
    // The count the models pass for "the rest" is clamped without wrapping.
    ASSERT_EQ(f.mesh->Render(2, 0x7FFFFFFF), 1);
    // From instance 2 there are 6 left. Adding 2 to 0x7FFFFFFF would pass the largest signed
    // 32-bit value, so the limit must be found by subtracting from the count.
    EXPECT_EQ(Take(f.d).frequencies[0].second, D3DSTREAMSOURCE_INDEXEDDATA | 6);
    // A first index equal to the count leaves nothing to draw; that is a failed call, just as with
    // an empty mesh.
    EXPECT_EQ(f.mesh->Render(8, 1), 0);
    EXPECT_TRUE(Take(f.d).primitives.empty());
    Field empty(0x300);
    EXPECT_EQ(empty.mesh->Render(0, 1), 0);
}

TEST(GrassMesh, ShaderInstancingDrawsBatches)
{
    Field f(0x200, 250);
    ASSERT_EQ(f.grass->batchSize, 120u);
    ASSERT_EQ(f.mesh->Render(0, 250), 1);
    Drawn drawn = Take(f.d);
    // One pass for three draws: the pass stays open while the batches change. A draw has 6
    // triangles per instance, 720 for a full batch and 60 for the last.
    EXPECT_EQ(drawn.passes, 1);
    // ceil(250 / 120) draws, the last one of the 10 left.
    EXPECT_EQ(drawn.primitives, (std::vector<UINT>{6 * 120, 6 * 120, 6 * 10}));
    EXPECT_TRUE(drawn.frequencies.empty());
    ASSERT_EQ(f.mesh->Render(245, 100), 1);
    EXPECT_EQ(Take(f.d).primitives, (std::vector<UINT>{6 * 5}));
}

namespace
{
// Both grass techniques in two passes; "Hold" is bound to a variable the
// test registers, applied when a technique begins.
constexpr char kTwoPassEffect[] = R"(
float4x4 ViewProjection : ViewProjection;
float Hold : GrassTestHold;
float4 g_vWindDir;
float4 g_vCenter;
float4 g_vInstance_Position[120];
float4 g_vInstance_Parames[120];
vertex_input float4 Pos0 : POSITION0;
vertex_input float3 InstancePos : POSITION1;
glsl {
void vs_hardware()
{
    gl_Position = ViewProjection * vec4(Pos0.xyz + InstancePos + vec3(Hold), 1.0);
}
void vs_shader()
{
    int slot = int(Pos0.w + 0.5);
    vec3 at = g_vInstance_Position[slot].xyz + g_vInstance_Parames[slot].xyz * 0.0;
    gl_Position = ViewProjection * vec4(Pos0.xyz + at + vec3(Hold) + (g_vWindDir + g_vCenter).xyz * 0.0, 1.0);
}
void ps_main()
{
    color0 = vec4(1.0);
}
}
technique THW_Instancing
{
    pass P0 { VertexShader = compile VS_VERSION vs_hardware(); PixelShader = compile PS_VERSION ps_main(); }
    pass P1 { VertexShader = compile VS_VERSION vs_hardware(); PixelShader = compile PS_VERSION ps_main(); }
}
technique TShader_Instancing
{
    pass P0 { VertexShader = compile VS_VERSION vs_shader(); PixelShader = compile PS_VERSION ps_main(); }
    pass P1 { VertexShader = compile VS_VERSION vs_shader(); PixelShader = compile PS_VERSION ps_main(); }
}
)";

struct PassDraw
{
    // The pass number is stored with the draw because the order of passes and batches is what is
    // being tested; totals would be the same with the two swapped.
    int pass;
    UINT primitives;
    float firstX; // the batch's first instance (shader) or the stream 1 offset in instances (hardware)
    bool operator==(const PassDraw&) const = default;
};
} // namespace

TEST(GrassMesh, EveryPassDrawsEveryBatchFromTheFirstRequested)
{
    k3dtest::TempDir dir("k3dgrasspasses");
    // The size of the array counts the string's closing zero, and the - 1 keeps that byte out of
    // the written file.
    const std::string effect = dir.Write(
        "twopass.fx", std::vector<uint8_t>(kTwoPassEffect, kTwoPassEffect + sizeof(kTwoPassEffect) - 1));
    std::vector<int32_t> holds;
    k3dtest::ScopedAutoVar hold(
        new k3dtest::FunctionVar("GrassTestHold",
                                 [&holds](k3d::_Device* device, ID3DXEffect*, D3DXHANDLE)
                                 {
                                     // The variable is applied when the technique begins, so the
                                     // number noted here is how many restore holds are open at
                                     // that moment, before the first draw.
                                     holds.push_back(device->GetStateMgr()->GetAutoRestoreCount());
                                     return S_OK;
                                 }));
    for (DWORD vs : {DWORD(0x300), DWORD(0x200)})
    {
        SCOPED_TRACE(vs);
        Field f(vs);
        // The effect belongs to the grass data, so the field's mesh is given a second one that
        // uses the two-pass effect in place of the default.
        REF<_GrassData> twoPass(new _GrassData(&f.d.device()));
        ASSERT_EQ(twoPass->InitObjects(1.0f, 2.0f, effect.c_str()), 1);
        f.mesh->InitObjects(0, twoPass.get());
        // x equals the index, so the first position uploaded for a batch tells which instance that
        // batch starts with.
        for (uint32_t i = 0; i < 250; ++i)
            f.mesh->AddInstance(Instance{float(i), 0, 0, 0, 0, 0, 64});
        // Building the field may already have noted holds or logged calls. Both records are
        // emptied so that they describe the one Render below.
        holds.clear();
        f.d.ClearLog();
        ASSERT_EQ(f.mesh->Render(10, 240), 1);
        std::vector<PassDraw> draws;
        int pass = -1;
        float firstX = -1;
        // Walks the log in order and remembers the latest pass and first instance, so a draw is
        // recorded with the state in force when it was issued. For the shader form the first float
        // of the uploaded positions is x of slot 0; for the hardware form the byte offset is
        // divided by the record size.
        for (const D3D9NullCall& c : f.d.log())
        {
            if (c.kind == D3D9_CALL_EFFECT_BEGIN_PASS)
                pass = int(c.pass);
            else if (c.kind == D3D9_CALL_EFFECT_UNIFORM && c.name == "g_vInstance_Position" &&
                     c.data.size() >= 4)
                std::memcpy(&firstX, c.data.data(), 4);
            else if (c.kind == D3D9_CALL_SET_STREAMSOURCE && c.index == 1)
                firstX = float(c.offset / sizeof(Instance));
            else if (c.kind == D3D9_CALL_DRAW_INDEXED)
                draws.push_back({pass, c.primitiveCount, firstX});
        }
        if (vs >= 0x300)
        {
            // One instanced draw per pass, and only the technique holds the
            // states.
            EXPECT_EQ(draws, (std::vector<PassDraw>{{0, 6, 10}, {1, 6, 10}}));
            EXPECT_EQ(holds, (std::vector<int32_t>{1}));
        }
        else
        {
            // Both batches in each pass, each pass from instance 10, inside
            // a restore hold of the mesh's own.
            EXPECT_EQ(draws,
                      (std::vector<PassDraw>{{0, 720, 10}, {0, 720, 130}, {1, 720, 10}, {1, 720, 130}}));
            // Batches change constants between the draws of one pass, and 2 means that the mesh's
            // own hold is already open when the technique adds its one.
            EXPECT_EQ(holds, (std::vector<int32_t>{2}));
        }
        // Every hold taken must be given back, or later drawing on this device would run inside a
        // hold that nobody ends.
        EXPECT_EQ(f.d.device().GetStateMgr()->GetAutoRestoreCount(), 0);
    }
}

TEST(GrassMesh, DirectRenderDrawsAShareOfTheInstances)
{
    for (DWORD vs : {DWORD(0x300), DWORD(0x200)})
    {
        SCOPED_TRACE(vs);
        Field f(vs, 7);
        k3d::_Shader* shader = f.d.device().GetShaderMgr()->GetServer(
            k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, f.grass->effect, 1);
        ASSERT_NE(shader, nullptr);
        // The second argument is a percentage, rounded down: 50 of 7 instances is 3.5, so 3 are
        // drawn.
        ASSERT_EQ(f.mesh->DirectRender(shader, 50), 1);
        Drawn drawn = Take(f.d);
        if (vs >= 0x300)
        {
            EXPECT_EQ(drawn.primitives, (std::vector<UINT>{6}));
            ASSERT_FALSE(drawn.frequencies.empty());
            EXPECT_EQ(drawn.frequencies[0].second, D3DSTREAMSOURCE_INDEXEDDATA | 3);
            // The share is taken from the front of the list, so the instances drawn at a lower
            // percentage depend on their order, which RandomPosition can mix.
            EXPECT_EQ(drawn.instanceOffsets, (std::vector<UINT>{0}));
        }
        else
            EXPECT_EQ(drawn.primitives, (std::vector<UINT>{6 * 3}));
        EXPECT_EQ(f.mesh->DirectRender(nullptr, 50), 0);
        Field empty(vs);
        // An empty mesh counts as drawn here, whereas Render returns 0 for it. A missing shader is
        // still refused.
        EXPECT_EQ(empty.mesh->DirectRender(shader, 50), 1);
    }
}

TEST(GrassMeshEx, SavedAndLoadedWithItsFrameMesh)
{
    const D3D9AdapterDescription caps = WithShader(0x200);
    k3dtest::BuiltDevice d(800, 600, &caps);
    REF<XbcFile> frameNode = frametest::FrameNode(frametest::FrameSpec{});
    ASSERT_TRUE(frameNode);
    REF<k3d::model::_FrameMesh> frame(new k3d::model::_FrameMesh(&d.device()));
    ASSERT_EQ(frame->Load(frameNode.get(), nullptr, 0), 1);

    REF<k3d::_GrassMeshEx> part(new k3d::_GrassMeshEx(&d.device()));
    ASSERT_EQ(part->InitObjects(frame.get(), 2u), 1);
    ASSERT_TRUE(part->data);
    // The two instances asked for limit the batch. The frame mesh has 4 vertices, so two copies
    // make 8, and the draw below has 2 triangles for each of them.
    EXPECT_EQ(part->data->batchSize, 2u);
    EXPECT_EQ(part->data->vertices.size(), 8u);
    // Drawn with "grass_model.fx", batch by batch.
    ASSERT_EQ(part->Render(k3d::TimeTick{}, 0, 2), 1);
    EXPECT_EQ(Take(d).primitives, (std::vector<UINT>{2 * 2}));
    part->name = "tuft";
    // Every field gets a value of its own, negative coordinates included, so a field lost or
    // swapped by Save and Load can be noticed.
    part->instances[0] = Instance{1, 2, 3, 4, 5, 6, 7};
    part->instances[1] = Instance{-1, -2, -3, 8, 9, 10, 11};
    XbcFileWrite w;
    ASSERT_EQ(part->Save(&w), 1);
    REF<XbcFile> saved = modeltest::ReadBack(w);
    ASSERT_TRUE(saved);

    REF<k3d::_GrassMeshEx> loaded(new k3d::_GrassMeshEx(&d.device()));
    ASSERT_EQ(loaded->Load(saved.get(), 0), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(loaded->name)), "tuft");
    ASSERT_EQ(loaded->GetInstanceCount(), 2u);
    // Unlike the compact records of SaveInstance, these keep sign, height and scale in full, and
    // loading adds no jitter.
    EXPECT_EQ(loaded->instances[1].z, -3.0f);
    EXPECT_EQ(loaded->instances[1].scale, 11);
    ASSERT_TRUE(loaded->frameMesh);
    // The frame mesh is loaded without its geometry being ready, so its resource is restored
    // before the vertex count is read.
    loaded->frameMesh->RestoreResource();
    EXPECT_EQ(loaded->frameMesh->m_Mesh.VertexCount, 4u);
    EXPECT_FALSE(loaded->data); // loading builds no grass data

    // Without "Mesh", or with more instances than the body holds: nothing.
    XbcFileWrite bad;
    // The 16 bytes written next hold a single record, far from the million claimed. The mesh node
    // added after that is valid, which leaves the count as the one reason for the refusal.
    bad.SetValueDW("IC", 1000000);
    bad.m_data.Write("0123456789abcdef", 16);
    frame->Save(bad.AddNode("Mesh"));
    REF<XbcFile> badNode = modeltest::ReadBack(bad);
    ASSERT_TRUE(badNode);
    EXPECT_EQ(loaded->Load(badNode.get(), 0), 0);
    // The object held two instances and a frame mesh from the load before. A refused load empties
    // it and does not fall back to them.
    EXPECT_EQ(loaded->GetInstanceCount(), 0u);
    EXPECT_FALSE(loaded->frameMesh);
    XbcFileWrite noMesh;
    noMesh.SetValueDW("IC", 0);
    REF<XbcFile> noMeshNode = modeltest::ReadBack(noMesh);
    EXPECT_EQ(loaded->Load(noMeshNode.get(), 0), 0);

    // Going over to star blades drops the reference to the frame mesh and sizes the list to the 3
    // instances asked for.
    EXPECT_EQ(part->InitObjects(0.5f, 1.0f, 3u), 1);
    EXPECT_FALSE(part->frameMesh);
    EXPECT_EQ(part->GetInstanceCount(), 3u);
    EXPECT_EQ(part->Save(&w), 0); // star grass has no frame mesh to save
}
