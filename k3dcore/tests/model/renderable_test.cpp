// Render-ables and their render pipe entries on the null device: the
// culling before a render-able queues or draws, the debug boxes it asks
// for, sort keys and depths, textures of its materials, the entries'
// draws with and without an override pair and a callback, their block
// pool, and entries taken and freed on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "k3deye.h"
#include "k3dpipe.h"
#include "k3drenderable.h"
#include "k3dstate.h"
#include "scenefixture.h"
#include "k3dtexture.h"
#include "model/pipeentry.h"

using k3d::_RenderArgument;

namespace
{
// One requested debug box; the colour tells which visibility the render-able had found.
struct Box
{
    D3DCOLOR colour;
    K3Box3 box;
};

// The argument's values are copied at the moment of the draw, because an entry puts its overridden
// values back afterwards and a kept reference would show the wrong ones.
struct Drawn
{
    uint32_t part, subset, shader, technique, flags;
    float x; // the world matrix's translation in x
};

// A render-able with one material that records its boxes and subsets.
class Recorder : public k3d::_MyRenderAble
{
public:
    // FULLBOX passes the culling wherever the object stands. It is for cases about sorting or
    // keys, where the position must not decide whether anything is queued.
    const K3RadiusBox3& get_BoundBox() const override { return useFull ? K3RadiusBox3::FULLBOX : box; }
    int DrawSubset(k3d::_Device*, const K3Matrix4& world, _RenderArgument& a) override
    {
        drawn.push_back({a.Part, a.Subset, a.Shader, a.Technique, a.Flags, world._41});
        return 1;
    }

    bool useFull = false;
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    std::vector<Box> boxes;
    std::vector<Drawn> drawn;

protected:
    // Stands in for the device's box renderer, so boxes can be counted by colour without looking
    // at draw calls.
    int DrawBox(k3d::_Device*, const K3Box3& b, const K3Matrix4&, D3DCOLOR colour) override
    {
        boxes.push_back({colour, b});
        return 1;
    }
};

// Logs each call with its subset, giving "before 2" and "after 2" around a draw of subset 2. The
// log is borrowed and has to outlive the callback.
class Callback : public AuxIUnknown<Callback, k3d::_RenderCallback>
{
public:
    explicit Callback(std::vector<std::string>* log) : m_log(log) {}
    void OnCall(k3d::_Device*, k3d::_RenderAble*, const D3DXMATRIX&, _RenderArgument& a, int before) override
    {
        m_log->push_back((before ? "before " : "after ") + std::to_string(a.Subset));
    }
    std::vector<std::string>* m_log;
};

D3DXMATRIX At(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

class RenderAble : public modeltest::PipeScene
{
protected:
    // Entries waiting in the pipe; submitting does not lower this number, Reset does.
    size_t Queued() { return pipe->GetAtoms().size(); }
};
} // namespace

// The eye is at z = -10. At z = 5 the box is wholly in view (2), at z = -9 it crosses the edge of
// the view (1), and at z = -30 it is behind the eye (0). A box is magenta when wholly visible and
// red when crossing, and asking for it does not bring back a culled object.
TEST_F(RenderAble, TheCullingDecidesVisibilityBoxColourAndWhetherAnythingIsQueuedOrDrawn)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        D3DXMATRIX world;
        int visibility;
        std::vector<D3DCOLOR> boxes;
        bool queued;
    };
    const uint32_t box = _RenderArgument::kDrawBox;
    // The last case sets kBoxesOnly without kDrawBox: that flag alone suppresses the draw and asks
    // for no box.
    const Case cases[] = {
        {"fully visible", 0, At(0, 0, 5), 2, {}, true},
        {"fully visible with its box", box, At(0, 0, 5), 2, {0xFFFF00FF}, true},
        {"crossing the edge with its box", box, At(0, 0, -9), 1, {0xFFFF0000}, true},
        {"behind the camera, even with its box", box, At(0, 0, -30), 0, {}, false},
        {"untested behind the camera",
         box | _RenderArgument::kNoFrustumTest,
         At(0, 0, -30),
         2,
         {0xFFFF00FF},
         true},
        {"boxes only", box | _RenderArgument::kBoxesOnly, At(0, 0, 5), 2, {0xFFFF00FF}, false},
        {"boxes only, crossing", _RenderArgument::kBoxesOnly, At(0, 0, -9), 1, {}, false},
    };
    for (const Case& c : cases)
    {
        // Both routes must agree on visibility and boxes. They differ only in the result: the
        // immediate one draws the subset at once, the other leaves one entry in the pipe.
        for (int immediate = 0; immediate < 2; ++immediate)
        {
            SCOPED_TRACE(std::string(c.name) + (immediate ? " (immediate)" : " (pipe)"));
            REF<Recorder> object(new Recorder);
            _RenderArgument arg;
            arg.Flags = c.flags;
            const K3Matrix4 world(c.world);
            const int visibility = immediate ? object->ImmediateRender(&dev(), world, arg)
                                             : object->PipeRender(&dev(), world, arg);
            EXPECT_EQ(visibility, c.visibility);
            std::vector<D3DCOLOR> colours;
            for (const Box& b : object->boxes)
                colours.push_back(b.colour);
            EXPECT_EQ(colours, c.boxes);
            EXPECT_EQ(immediate ? object->drawn.size() : Queued(), c.queued ? 1u : 0u);
            if (!immediate)
            {
                EXPECT_TRUE(object->drawn.empty()); // queued, not drawn
            }
            // Empties the pipe before the next round, whose count would otherwise include this
            // entry.
            pipe->Reset();
        }
    }
}

// Values are chosen to be easy to trace: from the eye at (0, 0, -10) to (3, 4, -10) is a 3-4-5
// triangle, so the distance is 5.
TEST_F(RenderAble, AQueuedEntryHoldsTheObjectTheMaterialsKeyAndTheEyeDistance)
{
    REF<Recorder> object(new Recorder);
    object->useFull = true; // seen at the eye too
    object->m_Mtl.Mtl.set_Priority(3);
    object->m_Mtl.Mtl.set_Layer(2);
    _RenderArgument arg;
    arg.Subset = 4;
    arg.Shader = 9;
    ASSERT_EQ(object->PipeRender(&dev(), K3Matrix4(At(3, 4, -10)), arg), 2);
    ASSERT_EQ(Queued(), 1u);
    auto* entry = static_cast<k3d::_RenderPipeEntry*>(pipe->GetAtoms()[0]);
    // The key is made up of 0x200 for layer 2, 0x80 for opaque and 3 for the priority, so the
    // layer outweighs the other two when entries are sorted.
    EXPECT_EQ(entry->m_dwKey, 0x283u); // layer 2, opaque, priority 3
    EXPECT_FLOAT_EQ(entry->m_fDistance, 5.0f);
    EXPECT_EQ(entry->GetObject(), object.get());
    EXPECT_EQ(entry->m_Argument.Subset, 4u);
    EXPECT_EQ(entry->m_Argument.Shader, 9u);
    EXPECT_EQ(entry->m_World._41, 3.0f);
    // The entry keeps the object alive until the pipe lets go.
    EXPECT_EQ(object->AddRef(), 3);
    object->Release();
    pipe->Reset();
    EXPECT_EQ(object->AddRef(), 2);
    object->Release();
}

// Without a given depth the eye distances are 50, 15 and 30, which sort near to far as 5, 20, 40.
// The last object is the furthest away, yet its given depth of 0 puts it first, so the flag counts
// and not whether Depth is non-zero.
TEST_F(RenderAble, AGivenDepthOfZeroSortsFirstWhateverThePosition)
{
    REF<Recorder> object(new Recorder);
    object->useFull = true;
    _RenderArgument arg;
    for (float z : {40.0f, 5.0f, 20.0f})
    {
        // The subset doubles as a label, so the recorded draws show the order.
        arg.Subset = uint32_t(z);
        object->PipeRender(&dev(), K3Matrix4(At(0, 0, z)), arg);
    }
    arg.Subset = 900;
    arg.Flags = _RenderArgument::kDepthGiven;
    arg.Depth = 0.0f;
    object->PipeRender(&dev(), K3Matrix4(At(0, 0, 900)), arg);
    pipe->SortPipe();
    pipe->SubmitPipe();
    std::vector<uint32_t> order;
    for (const Drawn& dr : object->drawn)
        order.push_back(dr.subset);
    EXPECT_EQ(order, (std::vector<uint32_t>{900, 5, 20, 40}));
}

// The alpha is combined with the colour by OR: 0xFF when wholly visible, 0x7F when crossing. The
// colour 0x80000001 with 0x7F000000 gives 0xFF000001, so a caller's own alpha bits can turn the
// paler box opaque.
TEST_F(RenderAble, TheBoundBoxTakesTheAlphaOfItsVisibility)
{
    REF<Recorder> object(new Recorder);
    struct Case
    {
        D3DXMATRIX world;
        unsigned long colour;
        std::vector<D3DCOLOR> expected;
    };
    const Case cases[] = {
        {At(0, 0, 5), 0x00123456, {0xFF123456}},
        {At(0, 0, -9), 0x00123456, {0x7F123456}},
        {At(0, 0, -9), 0x80000001, {0xFF000001}}, // the colour's own alpha bits stay
        {At(0, 0, -30), 0x00123456, {}},
    };
    for (const Case& c : cases)
    {
        // One object serves all the cases, so boxes from the one before must go first.
        object->boxes.clear();
        object->RenderBoundBox(&dev(), K3Matrix4(c.world), k3d::TimeTick{}, c.colour);
        std::vector<D3DCOLOR> colours;
        for (const Box& b : object->boxes)
            colours.push_back(b.colour);
        EXPECT_EQ(colours, c.expected) << std::hex << c.colour;
    }
}

// The first checks pin the defaults of a new material. After that, whatever part and subset are
// asked for, there is one material, so a texture set through one pair is read back through
// another.
TEST_F(RenderAble, TexturesOfTheMaterialByStageAndTheOneMaterialOfMyRenderAble)
{
    REF<Recorder> object(new Recorder);
    const k3d::MtlDesc& m = object->m_Mtl.Mtl;
    EXPECT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_EQ(m.Ambient.a, 1.0f);
    EXPECT_EQ(m.Specular.g, 0.0f);
    EXPECT_EQ(m.Power, 10.0f);
    EXPECT_EQ(m.dwTextureStage, 1u);
    EXPECT_EQ(m.dwOrder, 0x87u);
    EXPECT_EQ(m.dwSwitch, 0u);
    EXPECT_EQ(object->get_Mtl(5, 9), &object->m_Mtl);
    EXPECT_EQ(object->get_PartCount(), 1u);
    EXPECT_EQ(object->get_MtlCount(3), 1u);

    REF<k3d::_Texture> texture(new k3d::_Texture(&dev()));
    // Stage 8 is past the last stage: the call still hands the texture back, but the stage count
    // stays 1 and nothing is stored.
    EXPECT_EQ(object->set_Texture(0, 0, 8, texture), texture.get());
    EXPECT_EQ(m.dwTextureStage, 1u);
    EXPECT_EQ(object->get_Texture(0, 0, 8), nullptr);
    EXPECT_EQ(object->set_Texture(2, 7, 3, texture), texture.get());
    // The count is one more than the highest stage in use, so setting stage 3 gives 4.
    EXPECT_EQ(m.dwTextureStage, 4u);
    EXPECT_EQ(object->get_Texture(0, 0, 3), texture.get());
    EXPECT_EQ(texture->AddRef(), 3); // the test's, the material's, this one
    texture->Release();

    // A render-able without materials sets nothing and still answers the
    // texture.
    struct Bare : AuxIUnknown<Bare, k3d::_RenderAble>
    {
    };
    // Bare overrides nothing, which shows the base class's own answers: no material to put a
    // texture in, -1 for an action's duration, and 0 from PipeRender.
    REF<Bare> bare(new Bare);
    EXPECT_EQ(bare->set_Texture(0, 0, 1, texture), texture.get());
    EXPECT_EQ(bare->get_Texture(0, 0, 1), nullptr);
    EXPECT_EQ(bare->get_ActDuration(0), -1);
    _RenderArgument arg;
    EXPECT_EQ(bare->PipeRender(&dev(), K3Matrix4::IDENTITY, arg), 0);
}

// The three ids, 0 among them, lead to the same interface pointer.
TEST_F(RenderAble, TheRenderAbleIdsAnswerTheObjectAndAnOuterObjectCounts)
{
    REF<Recorder> object(new Recorder);
    for (uint64_t iid : {uint64_t(0), k3d::IID_ResInterface, k3d::IID_RenderAble})
    {
        void* out = nullptr;
        ASSERT_EQ(object->QueryInterface(iid, &out), 1);
        EXPECT_EQ(out, static_cast<k3d::_RenderAble*>(object.get()));
        // A successful query adds a reference, which is given back here so that the rounds do not
        // pile up.
        object->Release();
    }
    // Starts as a non-null pointer, so the check below shows that a failed query clears it.
    void* out = &out;
    EXPECT_EQ(object->QueryInterface(k3d::IID_ResChain, &out), 0);
    EXPECT_EQ(out, nullptr);

    REF<Recorder> outer(new Recorder);
    k3d::_MyRenderAble inner(outer.get());
    // The inner object keeps no count of its own and passes the call on. The result is 2, so
    // constructing it with the outer object had not added a reference.
    EXPECT_EQ(inner.AddRef(), 2); // the outer object's count
    EXPECT_EQ(inner.Release(), 1);
}

// The override pair holds for the length of one draw. The kMaterialShader flag is dropped along
// with the argument's own pair, while unrelated flags such as kDrawInnerBoxes go through.
TEST_F(RenderAble, AnEntryDrawsWithTheOverridePairAndPutsTheArgumentBack)
{
    REF<Recorder> object(new Recorder);
    std::vector<std::string> log;
    _RenderArgument arg;
    arg.Subset = 2;
    arg.Shader = 5;
    arg.Technique = 6;
    arg.Flags = _RenderArgument::kMaterialShader | _RenderArgument::kDrawInnerBoxes;
    arg.Callback = REF<k3d::_RenderCallback>(new Callback(&log));
    ASSERT_EQ(object->PipeRender(&dev(), K3Matrix4(At(1, 0, 0)), arg), 2);
    // Cleared before the submit, so the callback can only still run if the entry took its own
    // reference.
    arg.Callback = nullptr; // the entry's copy holds its own reference
    auto* entry = static_cast<k3d::_RenderPipeEntry*>(pipe->GetAtoms()[0]);

    pipe->SubmitPipe(11, 12);
    ASSERT_EQ(object->drawn.size(), 1u);
    EXPECT_EQ(object->drawn[0].shader, 11u);
    EXPECT_EQ(object->drawn[0].technique, 12u);
    EXPECT_EQ(object->drawn[0].flags, _RenderArgument::kDrawInnerBoxes);
    EXPECT_EQ(object->drawn[0].x, 1.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"before 2", "after 2"}));
    // The entry can be submitted again, so the pair and the flags must be back as they were once
    // the draw is done.
    EXPECT_EQ(entry->m_Argument.Shader, 5u);
    EXPECT_EQ(entry->m_Argument.Technique, 6u);
    EXPECT_EQ(entry->m_Argument.Flags, _RenderArgument::kMaterialShader | _RenderArgument::kDrawInnerBoxes);

    // The plain draw keeps the argument's own pair.
    pipe->SubmitPipe();
    ASSERT_EQ(object->drawn.size(), 2u);
    EXPECT_EQ(object->drawn[1].shader, 5u);
    EXPECT_EQ(object->drawn[1].flags, arg.Flags);
    EXPECT_EQ(log.size(), 4u);
}

// The entry is made directly and not through PipeRender, so it never enters the pipe, and the
// caller holds the one reference, as the final Release returning 0 shows.
TEST_F(RenderAble, AnEntryWithoutCallbackDrawsTheSubsetAlone)
{
    REF<Recorder> object(new Recorder);
    _RenderArgument arg;
    arg.Subset = 3;
    k3d::_RenderPipeEntry* entry = k3d::_RenderPipeEntry::Create(object, arg);
    ASSERT_NE(entry, nullptr);
    // A new entry starts with key 7, not with the material's order, which is 0x87 by default;
    // PipeRender is what brings in the material's key.
    EXPECT_EQ(entry->m_dwKey, 7u);
    void* out = &out;
    EXPECT_EQ(entry->QueryInterface(0, &out), 0);
    EXPECT_EQ(out, nullptr);
    entry->Draw(&dev(), pipe);
    entry->DrawEx(&dev(), pipe, 1, 2);
    ASSERT_EQ(object->drawn.size(), 2u);
    EXPECT_EQ(object->drawn[0].subset, 3u);
    EXPECT_EQ(entry->Release(), 0);
}

// A chunk holds 256 blocks. The pool is shared by the whole process and may hold free blocks from
// earlier tests, so these must be used up before chunks can be counted exactly.
TEST(RenderPipeEntry, The257thEntryTakesASecondChunkAndFreedEntriesStayInThePool)
{
    REF<Recorder> object(new Recorder);
    _RenderArgument arg;
    std::vector<k3d::_RenderPipeEntry*> entries;
    // Empty the pool's free list: the entry that takes a new chunk is the
    // first of an empty pool's.
    const size_t start = k3d::_FixedSizePoolChunks();
    // Stops at the first entry that made the pool grow. That entry is already block 1 of the new
    // chunk, so the free blocks found before it number one less than the entries taken.
    while (k3d::_FixedSizePoolChunks() == start)
        entries.push_back(k3d::_RenderPipeEntry::Create(object, arg));
    const size_t drained = entries.size() - 1;
    // 255 more fill the chunk to 256 without a new one; the next entry has to open a second.
    for (int i = 1; i < 256; ++i)
        entries.push_back(k3d::_RenderPipeEntry::Create(object, arg));
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), start + 1);
    entries.push_back(k3d::_RenderPipeEntry::Create(object, arg)); // the 257th
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), start + 2);
    // A set drops repeats, so equal sizes mean that no block was handed out twice.
    EXPECT_EQ(std::set<void*>(entries.begin(), entries.end()).size(), entries.size());
    // Each entry holds the object once; the two extra are the test's reference and this one.
    EXPECT_EQ(object->AddRef(), int(entries.size()) + 2);
    object->Release();

    for (auto* e : entries)
        e->Release();
    EXPECT_EQ(object->AddRef(), 2);
    object->Release();
    // Every block is in the pool again: as many entries without a chunk.
    entries.clear();
    // Drained + 257 is exactly the number taken the first time: the drained ones, 256 from the
    // first chunk and one from the second. Getting that many again without a new chunk shows that
    // every freed block came back.
    for (size_t i = 0; i < drained + 257; ++i)
        entries.push_back(k3d::_RenderPipeEntry::Create(object, arg));
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), start + 2);
    for (auto* e : entries)
        e->Release();
}

// Each thread repeatedly takes 100 entries and frees them, then keeps a last 100. All threads
// share one object and one pool, so both the free list and the object's reference count are under
// contention.
TEST(RenderPipeEntry, EightThreadsTakingAndFreeingEntriesLoseNone)
{
    REF<Recorder> object(new Recorder);
    constexpr int kThreads = 8, kRounds = 50, kHeld = 100;
    // Sized before the threads start, so each writes to its own element and no lock is needed.
    std::vector<std::vector<void*>> seen(kThreads);
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                _RenderArgument arg;
                // The thread's number marks its entries. If another thread were given the same
                // block, it would overwrite the mark.
                arg.Subset = uint32_t(t);
                std::vector<k3d::_RenderPipeEntry*> held;
                for (int r = 0; r < kRounds; ++r)
                {
                    for (int i = 0; i < kHeld; ++i)
                        held.push_back(k3d::_RenderPipeEntry::Create(object, arg));
                    for (auto* e : held)
                    {
                        // Each block is this thread's alone while held: a
                        // block handed out twice was built again by another.
                        if (!e || e->m_Argument.Subset != uint32_t(t))
                            ++faults;
                        else
                            e->Release();
                    }
                    held.clear();
                }
                // The last entries are not freed, so the blocks of all threads are in use together
                // and can be compared for overlap.
                for (int i = 0; i < kHeld; ++i)
                    held.push_back(k3d::_RenderPipeEntry::Create(object, arg));
                seen[size_t(t)].assign(held.begin(), held.end());
            });
    // Everything below reads what the threads wrote, so they must have finished.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(faults.load(), 0);
    std::set<void*> all;
    size_t total = 0;
    for (int t = 0; t < kThreads; ++t)
    {
        for (void* e : seen[size_t(t)])
        {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(static_cast<k3d::_RenderPipeEntry*>(e)->m_Argument.Subset, uint32_t(t));
            all.insert(e);
            ++total;
        }
    }
    // The last round's entries: all distinct, all counted by the object.
    EXPECT_EQ(total, size_t(kThreads * kHeld));
    EXPECT_EQ(all.size(), total);
    // 800 entries, the test's own reference and this one make 802; a lost update of the count
    // under contention would show here.
    EXPECT_EQ(object->AddRef(), int(total) + 2);
    object->Release();
    // Released by way of the set, so each block is freed once.
    for (void* e : all)
        static_cast<k3d::_RenderPipeEntry*>(e)->Release();
    EXPECT_EQ(object->AddRef(), 2);
    object->Release();
}

// Uses the plain class, whose DrawBox is not replaced, so the box has to appear as a real draw on
// the device.
TEST_F(RenderAble, WithoutAnOverrideTheBoxIsDrawnByTheDevicesBoxRenderer)
{
    ASSERT_NE(dev().GetBoxRender(), nullptr);
    REF<k3d::_MyRenderAble> object(new k3d::_MyRenderAble);
    _RenderArgument arg;
    // Without the frustum test the object counts as visible wherever it is, and kBoxesOnly keeps
    // its subset out, so the box is the one thing left to draw.
    arg.Flags = _RenderArgument::kDrawBox | _RenderArgument::kNoFrustumTest | _RenderArgument::kBoxesOnly;
    // Drops earlier calls, so the count below covers this render alone.
    d.ClearLog();
    EXPECT_EQ(object->PipeRender(&dev(), K3Matrix4::IDENTITY, arg), 2);
    size_t lines = 0;
    // A box has 12 edges, drawn as one list of 12 lines.
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW && c.primitiveType == D3DPT_LINELIST && c.primitiveCount == 12)
            ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Queued(), 0u);
}
