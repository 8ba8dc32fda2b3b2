// Vertex streams on the null device: the FVF and mesh-option tables, the
// blends into the blend buffer and into memory, both stored forms, copies
// sharing and renewing the blend holder, and copy on write under failing
// locks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "d3dx9mesh.h"
#include "meshfixture.h"

using namespace k3d::model;
using meshtest::Bytes;

// Checks the stride of single vertex format components first, then of whole codes, which must
// equal the sum of their components.
TEST(StreamTables, StridesOfEveryComponentAndOfWholeCodes)
{
    struct Row
    {
        unsigned long code;
        unsigned bytes;
    };
    // The position codes exclude one another, and the texture codes count sets of 8 bytes each:
    // 0x300 is three sets, 24 bytes. The last four rows, codes that name no component, give 0.
    const Row components[] = {{0x002, 12}, {0x004, 16}, {0x006, 16}, {0x008, 20}, {0x00A, 24}, {0x00C, 28},
                              {0x00E, 32}, {0x4002, 16}, {0x010, 12}, {0x020, 4},  {0x040, 4},  {0x080, 4},
                              {0x100, 8},  {0x200, 16}, {0x300, 24}, {0x400, 32}, {0x500, 40}, {0x600, 48},
                              {0x700, 56}, {0x800, 64}, {0, 0},      {0x001, 0},  {0x900, 0},  {0x4000, 0}};
    for (const Row& r : components)
        EXPECT_EQ(__FVF_2_Stride(r.code), r.bytes) << std::hex << r.code;
    // 0x112 is 0x002 + 0x010 + 0x100, so 12 + 12 + 8 = 32 bytes. 0x1D2 adds 0x040 and 0x080 at 4
    // bytes each and comes to 40.
    const Row codes[] = {{0x112, 32}, {0x142, 24}, {0x4002, 16}, {0, 0}, {0x1D2, 40},
                         // size bits of texture sets add nothing: every set counts 8 bytes
                         {0x30112, 32}};
    for (const Row& r : codes)
        EXPECT_EQ(FVF_2_Stride(r.code), r.bytes) << std::hex << r.code;
}

// Vertex and index buffers have separate bits in one option word. The checks therefore also feed
// each function the other kind's bits and expect them to be ignored.
TEST(StreamTables, MeshOptionsBecomeUsagesPoolsFormatsAndLockFlags)
{
    EXPECT_EQ(XMesh2VBPool(0x010), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(XMesh2VBPool(0x020), D3DPOOL_MANAGED);
    // Both pool bits together do not mean one of the two pools: the result is the default pool,
    // the same as with no bit set.
    EXPECT_EQ(XMesh2VBPool(0x030), D3DPOOL_DEFAULT);
    EXPECT_EQ(XMesh2VBPool(0), D3DPOOL_DEFAULT);
    EXPECT_EQ(XMesh2IBPool(0x100), D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(XMesh2IBPool(0x200), D3DPOOL_MANAGED);
    EXPECT_EQ(XMesh2IBPool(0x300), D3DPOOL_DEFAULT);
    EXPECT_EQ(XMesh2VBPool(0x200), D3DPOOL_DEFAULT); // the index bits are not the vertex ones

    // 0x040 and 0x080 together become 0x008 (write only) and 0x200 (dynamic).
    EXPECT_EQ(XMesh2VBUsage(0x0C0), 0x208u);
    EXPECT_EQ(XMesh2VBUsage(0x400E | 0x8000), 0x020u | 0x040u | 0x080u | 0x100u | 0x010u);
    EXPECT_EQ(XMesh2VBUsage(0x400 | 0x800 | 0x10000), 0u); // index rows only
    EXPECT_EQ(XMesh2IBUsage(0x400 | 0x800 | 0x10000), 0x008u | 0x200u | 0x010u);
    EXPECT_EQ(XMesh2IBUsage(0x0C0 | 0x8000), 0u);
    // This bit is not tied to one kind of buffer: it gives 0x020 here and was also part of the
    // vertex options above.
    EXPECT_EQ(XMesh2IBUsage(0x002), 0x020u);

    EXPECT_EQ(XMesh2IBFormat(0x001), D3DFMT_INDEX32);
    EXPECT_EQ(XMesh2IBFormat(0x000), D3DFMT_INDEX16);

    // The lock depends on the dynamic bit and the second argument. A dynamic buffer gives
    // no-overwrite for 1 and discard for 0; any other buffer gives read-only for 1 and no flags
    // for 0.
    EXPECT_EQ(XMesh2VBLockFlags(0x080, 1), D3DLOCK_NOOVERWRITE);
    EXPECT_EQ(XMesh2VBLockFlags(0x080, 0), D3DLOCK_DISCARD);
    EXPECT_EQ(XMesh2VBLockFlags(0x000, 1), D3DLOCK_READONLY);
    // 0x800 is the dynamic bit of index buffers, so for a vertex buffer this is a plain lock.
    EXPECT_EQ(XMesh2VBLockFlags(0x800, 0), 0u);
    EXPECT_EQ(XMesh2IBLockFlags(0x800, 1), D3DLOCK_NOOVERWRITE);
    EXPECT_EQ(XMesh2IBLockFlags(0x800, 0), D3DLOCK_DISCARD);
    EXPECT_EQ(XMesh2IBLockFlags(0x080, 1), D3DLOCK_READONLY);
}

namespace
{
// A two-vertex stream of three floats per vertex with the slots given.
_StreamPair Loaded(IDirect3DDevice9* d3d, const std::vector<std::vector<float>>& slots, uint32_t stride = 12,
                   DWORD options = 0)
{
    // The vertex count follows from the first slot: 6 floats of 4 bytes at stride 12 make 2
    // vertices, 4 floats at stride 16 make 1. Without slots there is nothing to count, so 2 is
    // used.
    const uint32_t vertices = slots.empty() ? 2 : uint32_t(slots[0].size() * 4 / stride);
    REF<XbcFile> node = meshtest::Node([&](XbcNodeWriter& w) { meshtest::PutStream(&w, vertices, stride, slots); });
    _StreamPair s;
    EXPECT_EQ(s.Load(d3d, node, XMesh2VBUsage(options), XMesh2VBPool(options)), 1);
    return s;
}
} // namespace

// When no mixing is needed, Current just refers to an existing slot. The shared holder is there,
// but no blend buffer is created in it.
TEST(Stream, OneSlotOrAnExactKeyPointsCurrentAtTheSlotWithoutMovingData)
{
    k3dtest::BuiltDevice d;
    _StreamPair one = Loaded(d.d3d(), {{1, 2, 3, 4, 5, 6}});
    // The parameter asks for halfway between keys 0 and 1, but a stream with one slot has no
    // second key, so slot 0 is used as it is.
    EXPECT_EQ(one.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 0), 1);
    EXPECT_EQ(one.Current.p, one.Slots[0].p);
    EXPECT_FALSE(one.Shared->HasBuffer());

    _StreamPair two = Loaded(d.d3d(), {{0, 0, 0, 0, 0, 0}, {2, 4, 6, 2, 4, 6}});
    // Both keys are 1, so the result is exactly slot 1 and no blend is needed.
    EXPECT_EQ(two.CalcVertecis(d.d3d(), TweenParam{1, 1, 1.0f}, 0, 0), 1);
    EXPECT_EQ(two.Current.p, two.Slots[1].p);
    EXPECT_FALSE(two.Shared->HasBuffer());
    // Keys the stream does not have blend nothing.
    EXPECT_EQ(two.CalcVertecis(d.d3d(), TweenParam{1, 2, 0.5f}, 0, 0), 0);
}

TEST(Stream, TwoKeysBlendIntoTheSharedBuffer)
{
    k3dtest::BuiltDevice d;
    _StreamPair s = Loaded(d.d3d(), {{0, 0, 0, 0, 0, 0}, {2, 4, 6, 2, 4, 6}});
    // Each float is a + (b - a) * 0.5, so the vertices (0, 0, 0) and (2, 4, 6) give (1, 2, 3). The
    // first blend also creates the buffer in the holder.
    ASSERT_EQ(s.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 0), 1);
    ASSERT_TRUE(s.Shared->HasBuffer());
    EXPECT_EQ(s.Current.p, s.Shared->m_pBuffer.p);
    EXPECT_EQ(meshtest::BufferFloats(s.Current.p), (std::vector<float>{1, 2, 3, 1, 2, 3}));
}

TEST(Stream, NormalisedBlendsGiveUnitDirectionsAndBlendARestLinearly)
{
    k3dtest::BuiltDevice d;
    // Normals (1,0,0) to (0,1,0), and a zero vector that stays zero.
    _StreamPair s = Loaded(d.d3d(), {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}});
    // The last argument, 1, asks for normalising. The plain mix is (0.5, 0.5, 0) with length
    // 0.7071, and dividing by it gives 0.7071 on both axes.
    ASSERT_EQ(s.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 1), 1);
    const std::vector<float> got = meshtest::BufferFloats(s.Current.p);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_NEAR(got[0], 0.70710678f, 1e-3f);
    EXPECT_NEAR(got[1], 0.70710678f, 1e-3f);
    EXPECT_EQ(got[2], 0.0f);
    // The second vector has length zero, and dividing by that would give values that are not
    // numbers. It has to come out as exact zeros.
    EXPECT_EQ(got[3], 0.0f);
    EXPECT_EQ(got[4], 0.0f);
    EXPECT_EQ(got[5], 0.0f);

    // Four floats a vertex: one direction and one float blended linearly,
    // none read past the buffer.
    _StreamPair odd = Loaded(d.d3d(), {{3, 0, 0, 10}, {0, 0, 4, 20}}, 16);
    ASSERT_EQ(odd.VertexCount, 1u);
    // The direction mixes to (1.5, 0, 2), whose length is 2.5, so it becomes (0.6, 0, 0.8). The
    // fourth float belongs to no group of three and is mixed without normalising: halfway from 10
    // to 20 is 15.
    ASSERT_EQ(odd.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 1), 1);
    const std::vector<float> o = meshtest::BufferFloats(odd.Current.p);
    ASSERT_EQ(o.size(), 4u);
    EXPECT_NEAR(o[0], 0.6f, 1e-3f);
    EXPECT_NEAR(o[2], 0.8f, 1e-3f);
    EXPECT_FLOAT_EQ(o[3], 15.0f); // the rest
}

TEST(Stream, TheWideNormalisedBlendAgreesWithTheOneByOne)
{
    // Runs of four directions take the wide path: every vector of a long
    // run must match the exact unit vector within the approximation.
    std::vector<float> a, b;
    // 29 vectors here and the zero one below make 30: seven groups of four for the wide path and
    // two left over for the single one.
    for (int i = 0; i < 4 * 7 + 1; ++i)
    {
        const float x = float(i % 5) - 2, y = float(i % 3), z = float(i % 7) - 3;
        a.insert(a.end(), {x, y, z});
        b.insert(b.end(), {z, x, y + 1});
    }
    a.insert(a.end(), {0, 0, 0});
    b.insert(b.end(), {0, 0, 0});
    std::vector<float> out(a.size());
    // The length is given in floats, not in vectors: 90 for the 30 directions.
    BlendDirections(out.data(), a.data(), b.data(), 0.25f, a.size());
    for (size_t g = 0; g < a.size() / 3; ++g)
    {
        float v[3], len = 0;
        for (int k = 0; k < 3; ++k)
        {
            v[k] = a[g * 3 + k] + (b[g * 3 + k] - a[g * 3 + k]) * 0.25f;
            len += v[k] * v[k];
        }
        len = std::sqrt(len);
        // The tolerance allows for an approximate inverse square root. A vector of length zero is
        // expected to stay zero, as in the test on the device.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[g * 3 + k], len > 0 ? v[k] / len : 0.0f, 1e-3f) << "vector " << g;
    }
}

TEST(Stream, TheWideLinearBlendAgreesWithTheOneByOneOnEveryRunLength)
{
    // Runs of sixteen and of four floats take the wide paths and the rest
    // goes one by one: every length around those steps, from an unaligned
    // start, must give the one-by-one values exactly and write nothing past
    // its end.
    std::vector<float> a(64), b(64);
    for (size_t i = 0; i < a.size(); ++i)
    {
        a[i] = float(i % 7) - 3.5f + float(i) * 0.01f;
        b[i] = float(i % 11) * 0.75f - float(i) * 0.02f;
    }
    const float t = 0.37f;
    // The lengths sit on and beside the block sizes, for example 51 = 3 * 16 + 3, which leaves
    // three single floats. The longest, 60, still fits into the 64 inputs when starting at index
    // 1.
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 19u, 20u, 31u, 32u, 35u, 47u, 48u, 51u, 60u})
    {
        // One extra float at each end holds a marker, which shows a write before the start or past
        // the end.
        std::vector<float> out(n + 2, -99.0f);
        BlendFloats(out.data() + 1, a.data() + 1, b.data() + 1, t, n);
        EXPECT_EQ(out[0], -99.0f) << "length " << n;
        // Compared without tolerance, so the wide paths must use the same formula in the same
        // order. Writing it as a * (1 - t) + b * t would round differently and fail.
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(out[i + 1], a[i + 1] + (b[i + 1] - a[i + 1]) * t) << "length " << n << ", float " << i;
        EXPECT_EQ(out[n + 1], -99.0f) << "length " << n;
    }
}

// These overloads write into the caller's memory, with a first vertex and an end that is not
// included. One packs the vertices closely; the other puts each at the start of a row of the given
// stride.
TEST(Stream, MemoryBlendsPackedAndStrided)
{
    k3dtest::BuiltDevice d;
    // Four vertices of (x, y, z) at keys 0 and 1.
    _StreamPair s = Loaded(d.d3d(), {{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7}});
    ASSERT_EQ(s.VertexCount, 4u);
    float packed[6] = {};
    // Vertices 1 and 2. Vertex 1 goes from 1 to 5 and vertex 2 from 2 to 6, so halfway they are 3
    // and 4.
    ASSERT_EQ(s.CalcVertecis(packed, 1, 3, TweenParam{0, 1, 0.5f}, 0, 0), 1);
    EXPECT_EQ(std::vector<float>(packed, packed + 6), (std::vector<float>{3, 3, 3, 4, 4, 4}));
    // On a key the slot is copied.
    ASSERT_EQ(s.CalcVertecis(packed, 2, 4, TweenParam{1, 1, 1.0f}, 0, 0), 1);
    EXPECT_EQ(std::vector<float>(packed, packed + 6), (std::vector<float>{6, 6, 6, 7, 7, 7}));

    // Rows of 5 floats are 20 bytes, but a vertex fills only 3 of them. The -1 in the other two
    // shows that the gap between vertices is left alone.
    float rows[2][5];
    std::fill(&rows[0][0], &rows[0][0] + 10, -1.0f);
    ASSERT_EQ(s.CalcVertecis(20, &rows[0][0], 0, 2, TweenParam{0, 1, 0.25f}, 0, 0), 1);
    EXPECT_EQ(std::vector<float>(rows[0], rows[0] + 5), (std::vector<float>{1, 1, 1, -1, -1}));
    EXPECT_EQ(std::vector<float>(rows[1], rows[1] + 5), (std::vector<float>{2, 2, 2, -1, -1}));
    // Vertices 2 and 3, normalised. Halfway, vertex 2 is (4, 4, 4), and any vector with three
    // equal parts has the unit form 1 / sqrt(3) = 0.57735.
    ASSERT_EQ(s.CalcVertecis(20, &rows[0][0], 2, 4, TweenParam{0, 1, 0.5f}, 0, 1), 1);
    EXPECT_NEAR(rows[0][0], 0.57735f, 1e-3f);
    EXPECT_EQ(rows[0][3], -1.0f);

    // Empty and out-of-range ranges write nothing.
    float untouched[3] = {9, 9, 9};
    // In turn: a range whose start equals its end, one ending at 5 when there are 4 vertices, and
    // one that runs backwards. All return 0.
    EXPECT_EQ(s.CalcVertecis(untouched, 2, 2, TweenParam{0, 1, 0.5f}, 0, 0), 0);
    EXPECT_EQ(s.CalcVertecis(untouched, 3, 5, TweenParam{0, 1, 0.5f}, 0, 0), 0);
    EXPECT_EQ(s.CalcVertecis(untouched, 3, 1, TweenParam{0, 1, 0.5f}, 0, 0), 0);
    EXPECT_EQ(untouched[0], 9.0f);
}

TEST(Stream, AStoredStreamLoadsOnlyWhenItsBlockHoldsEverySlot)
{
    k3dtest::BuiltDevice d;
    // Five vertices but no slot. That is a valid stream with a size of 0, not an error.
    REF<XbcFile> empty = meshtest::Node([](XbcNodeWriter& w) { meshtest::PutStream(&w, 5, 12, {}); });
    _StreamPair s;
    EXPECT_EQ(s.Load(d.d3d(), empty, 0, D3DPOOL_MANAGED), 1);
    EXPECT_EQ(s.GetSlotCount(), 0u);
    EXPECT_EQ(s.Size, 0u);

    REF<XbcFile> shortBlock =
        meshtest::Node([](XbcNodeWriter& w) { meshtest::PutStream(&w, 2, 12, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}, 1); });
    // The stream is filled before the failing load, so the checks below show that a refused load
    // also clears the old contents and does not leave them half replaced.
    _StreamPair cut = Loaded(d.d3d(), {{1, 2, 3, 4, 5, 6}});
    EXPECT_EQ(cut.Load(d.d3d(), shortBlock, 0, D3DPOOL_MANAGED), 0);
    EXPECT_EQ(cut.GetSlotCount(), 0u);
    EXPECT_EQ(cut.Size, 0u);
    EXPECT_EQ(cut.VertexCount, 0u);

    // Counts whose product passes 32 bits are no shortcut past the check.
    REF<XbcFile> huge = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            // The product is 2^48, which is 0 in 32 bits. A size worked out in 32 bits would ask
            // for no data at all, and the missing block would pass as complete.
            w.SetValueDW("VertexCount", 0x10000);
            w.SetValueDW("SlotCount", 0x10000);
            w.SetValueDW("Stride", 0x10000);
        });
    EXPECT_EQ(cut.Load(d.d3d(), huge, 0, D3DPOOL_MANAGED), 0);
    EXPECT_EQ(cut.GetSlotCount(), 0u);
    // A value of the wrong kind.
    REF<XbcFile> text = meshtest::Node([](XbcNodeWriter& w) { w.SetValueS("Stride", "12"); });
    // The stride is stored as a string. It is not converted to a number; the load fails.
    EXPECT_EQ(cut.Load(d.d3d(), text, 0, D3DPOOL_MANAGED), 0);
}

TEST(Stream, SavedAndLoadedAgainGivesTheSameBytesInBothForms)
{
    k3dtest::BuiltDevice d;
    // Saving has to read the slots back, and the options decide how the buffers are created and
    // locked, so a static and a dynamic stream are both tried.
    for (DWORD options : {DWORD(0), DWORD(D3DXMESH_VB_DYNAMIC)})
    {
        SCOPED_TRACE(options);
        _StreamPair s = Loaded(d.d3d(), {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}, {0, 1, 0, 1, 0, 1}}, 12, options);
        // Set by hand to values that have to come from the file again; the new stream does not get
        // them any other way.
        s.FVF = 0x002;
        s.Slerp = 1;
        const DWORD usage = XMesh2VBUsage(options);
        XbcFileWrite w;
        ASSERT_EQ(s.Save(&w, usage), 1);
        REF<XbcFile> node = modeltest::ReadBack(w);
        uint32_t slots = 0;
        ASSERT_TRUE(node->GetValueDW("SlotCount", slots));
        EXPECT_EQ(slots, 3u);
        _StreamPair back;
        ASSERT_EQ(back.Load(d.d3d(), node, usage, XMesh2VBPool(options)), 1);
        EXPECT_EQ(back.FVF, 0x002u);
        EXPECT_EQ(back.Slerp, 1u);
        EXPECT_EQ(back.Size, 3u * 2 * 12);
        ASSERT_EQ(back.GetSlotCount(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(meshtest::BufferBytes(back.Slots[i].p), meshtest::BufferBytes(s.Slots[i].p));

        VMemFile file;
        file.Open(nullptr, 0);
        ASSERT_EQ(s.Save(file, usage), 1);
        const Bytes flat = meshtest::FileBytes(file);
        // Six words of 4 bytes, then the data: 3 slots of 2 vertices at 12 bytes each are 72
        // bytes.
        ASSERT_EQ(flat.size(), 24u + 72);
        VMemoryReader reader(flat.data(), uint32_t(flat.size()));
        _StreamPair again;
        ASSERT_EQ(again.Load(d.d3d(), reader, usage, XMesh2VBPool(options)), 1);
        // The load takes exactly its own record and no more, which is what lets another record
        // follow in the same file.
        EXPECT_EQ(reader.Left(), 0u);
        VMemFile file2;
        file2.Open(nullptr, 0);
        ASSERT_EQ(again.Save(file2, usage), 1);
        // Saving the loaded stream gives the identical bytes, so no word of the header and no slot
        // was lost on the way.
        EXPECT_EQ(meshtest::FileBytes(file2), flat);
    }
}

TEST(Stream, AFlatRecordCutShortKeepsZerosInTheRest)
{
    k3dtest::BuiltDevice d;
    // The last three words are 2 vertices, 1 slot and a stride of 12, so the record promises 24
    // bytes of data. Only 12 follow.
    const uint32_t head[6] = {0, 0, 0, 2, 1, 12};
    Bytes flat(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 24);
    for (float f : {1.0f, 2.0f, 3.0f})
        meshtest::Put(flat, f);
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _StreamPair s;
    ASSERT_EQ(s.Load(d.d3d(), reader, 0, D3DPOOL_MANAGED), 1);
    EXPECT_EQ(meshtest::BufferFloats(s.Slots[0].p), (std::vector<float>{1, 2, 3, 0, 0, 0}));
}

TEST(Stream, AFlatRecordAnnouncingMoreSlotsThanItHasBytesIsRefused)
{
    k3dtest::BuiltDevice d;
    struct Case
    {
        uint32_t slots;
        size_t bytes; // after the six words
        int loaded;
    };
    // One vertex of 4 bytes, so three slots would need 12 bytes. Three bytes are enough all the
    // same, because missing data is filled with zeros; the limit is one byte per slot. Four slots
    // with 3 bytes are refused, and so are the huge counts, whose size could not be trusted for an
    // allocation.
    const Case cases[] = {{3, 3, 1}, {4, 3, 0}, {100000, 8, 0}, {0xFFFFFFFFu, 16, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slots);
        const uint32_t head[6] = {0, 0, 0, 1, c.slots, 4};
        Bytes flat(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 24);
        flat.resize(flat.size() + c.bytes, 0x11);
        VMemoryReader reader(flat.data(), uint32_t(flat.size()));
        _StreamPair s;
        EXPECT_EQ(s.Load(d.d3d(), reader, 0, D3DPOOL_MANAGED), c.loaded);
        EXPECT_EQ(s.GetSlotCount(), c.loaded ? c.slots : 0u);
        EXPECT_EQ(s.Size, c.loaded ? c.slots * 4 : 0u);
    }
}

// A copy uses the same slots and the same blend holder as its source until it loads. The load must
// give it a new holder, because emptying the shared one would take away the buffer that the first
// stream still uses.
TEST(Stream, ACopyThatBlendsAndLoadsAgainLeavesTheFirstItsHolder)
{
    k3dtest::BuiltDevice d;
    _StreamPair first = Loaded(d.d3d(), {{0, 0, 0, 0, 0, 0}, {2, 4, 6, 2, 4, 6}});
    _StreamPair copy(first);
    EXPECT_EQ(copy.Shared.get(), first.Shared.get());
    EXPECT_EQ(copy.Slots[0].p, first.Slots[0].p);
    // Current is not copied: a fresh copy has to blend or pick a key before it can be drawn.
    EXPECT_EQ(copy.Current.p, nullptr);
    ASSERT_EQ(copy.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 0), 1);
    _SharedVertexBuffer* holder = first.Shared.get();
    // The blend was made through the copy, yet the buffer is found through the first stream, since
    // both point to one holder.
    IDirect3DVertexBuffer9* blend = holder->m_pBuffer.p;
    ASSERT_NE(blend, nullptr);

    REF<XbcFile> node = meshtest::Node([](XbcNodeWriter& w) { meshtest::PutStream(&w, 1, 12, {{1, 1, 1}, {2, 2, 2}}); });
    ASSERT_EQ(copy.Load(d.d3d(), node, 0, D3DPOOL_MANAGED), 1);
    EXPECT_EQ(first.Shared.get(), holder);
    EXPECT_EQ(first.Shared->m_pBuffer.p, blend);
    EXPECT_NE(copy.Shared.get(), holder);
    EXPECT_FALSE(copy.Shared->HasBuffer());
    // The old buffer still has its blended values, so the load did not write into it either.
    EXPECT_EQ(meshtest::BufferFloats(blend), (std::vector<float>{1, 2, 3, 1, 2, 3}));

    // Assignment shares again and keeps the target's current buffer.
    copy.CalcVertecis(d.d3d(), TweenParam{0, 0, 1.0f}, 0, 0);
    IDirect3DVertexBuffer9* current = copy.Current.p;
    copy = first;
    EXPECT_EQ(copy.Shared.get(), holder);
    // Assignment replaces the slots and the holder but not Current, which still refers to a slot
    // of the stream loaded before. A new blend is needed to show the assigned data.
    EXPECT_EQ(copy.Current.p, current);
}

// The slots become new buffers with the same bytes, while the blend holder stays shared with the
// source. Writing to this stream's slots therefore leaves the source's slots as they are, but a
// blend in either stream uses the same buffer.
TEST(Stream, CopyOnWriteGivesPrivateSlotsAndTheSourceHolder)
{
    k3dtest::BuiltDevice d;
    _StreamPair source = Loaded(d.d3d(), {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}});
    source.Slerp = 1;
    source.FVF = 0x002;
    _StreamPair s;
    ASSERT_EQ(s.CopyOnWrite(d.d3d(), source, 0, D3DPOOL_MANAGED), 1);
    ASSERT_EQ(s.GetSlotCount(), 2u);
    EXPECT_NE(s.Slots[0].p, source.Slots[0].p);
    EXPECT_EQ(meshtest::BufferBytes(s.Slots[1].p), meshtest::BufferBytes(source.Slots[1].p));
    EXPECT_EQ(s.Shared.get(), source.Shared.get());
    EXPECT_EQ(s.Slerp, 1u);
    EXPECT_EQ(s.FVF, 0x002u);
    // A stream copied onto itself succeeds. It has to be told apart from the normal case, where
    // the target's slots make way for new ones.
    EXPECT_EQ(s.CopyOnWrite(d.d3d(), s, 0, D3DPOOL_MANAGED), 1);

    // The first lock (this stream's new slot) fails by an injected fault,
    // the second (the source's slot) because the slot is locked already:
    // the stream ends clean either way.
    for (bool firstFails : {true, false})
    {
        SCOPED_TRACE(firstFails);
        // Filled beforehand, so that a failed copy has something to clear. The old values must not
        // survive beside a failure result.
        _StreamPair target = Loaded(d.d3d(), {{9, 9, 9, 9, 9, 9}});
        void* held = nullptr;
        if (firstFails)
            D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
        else
            ASSERT_EQ(source.Slots[0].p->Lock(0, 0, &held, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(target.CopyOnWrite(d.d3d(), source, 0, D3DPOOL_MANAGED), 0);
        // Clears the fault in both passes, so it cannot reach a later lock, such as those made
        // while loading the next target.
        D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 0);
        // Only the second pass locked the source by hand. Without this unlock its slot would stay
        // locked after the loop.
        if (held)
            source.Slots[0].p->Unlock();
        EXPECT_EQ(target.GetSlotCount(), 0u);
        EXPECT_EQ(target.Size, 0u);
        EXPECT_EQ(target.VertexCount, 0u);
        EXPECT_EQ(target.Current.p, nullptr);
    }
}

TEST(Stream, FailedCreationAndLocksLeaveTheStreamClean)
{
    k3dtest::BuiltDevice d;
    REF<XbcFile> node = meshtest::Node([](XbcNodeWriter& w) { meshtest::PutStream(&w, 1, 12, {{1, 1, 1}, {2, 2, 2}}); });
    for (D3D9_NULL_FAULT fault : {D3D9_NULL_FAULT_CREATE_BUFFER, D3D9_NULL_FAULT_LOCK_BUFFER})
    {
        SCOPED_TRACE(fault);
        // A new stream for each fault, so nothing from the pass before can hide a buffer left over
        // from the failure.
        _StreamPair s;
        D3D9NullInjectFault(fault, 1);
        EXPECT_EQ(s.Load(d.d3d(), node, 0, D3DPOOL_MANAGED), 0);
        D3D9NullInjectFault(fault, 0);
        EXPECT_EQ(s.GetSlotCount(), 0u);
        EXPECT_EQ(s.Size, 0u);
    }
    // No blend buffer to be had: the device blend fails, Current stays empty.
    _StreamPair s = Loaded(d.d3d(), {{0, 0, 0, 0, 0, 0}, {2, 4, 6, 2, 4, 6}});
    // Loading is done, so the next buffer to be created is the blend buffer. Halfway between two
    // keys the stream cannot fall back to a slot, and the call returns 0.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 1);
    EXPECT_EQ(s.CalcVertecis(d.d3d(), TweenParam{0, 1, 0.5f}, 0, 0), 0);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 0);
    EXPECT_EQ(s.Current.p, nullptr);
    EXPECT_FALSE(s.Shared->HasBuffer());
}
