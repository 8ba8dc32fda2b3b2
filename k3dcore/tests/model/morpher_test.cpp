// Morph channels, morphers and the morpher animation: applying offsets
// within the positions given, the controller's weights between keys, the
// stored forms and what a failed load leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "meshfixture.h"
#include "model/morpher.h"
#include "modelfixture.h"

using namespace k3d::model;
using meshtest::Bytes;

namespace
{
// Builds one stored channel, with defects on request: cut drops that many bytes from the end of
// the delta block, and a count of 0 or more is stored in place of the real number of deltas. The
// min keeps a cut larger than the block from wrapping the unsigned size, so such a cut leaves an
// empty block.
void PutChannel(XbcNodeWriter* node, const std::u16string& name, const std::vector<MorphDelta>& deltas,
                size_t cut = 0, int32_t version = 1, int64_t count = -1)
{
    node->SetValueI("Version", version);
    node->SetValueW("Name", qfx_unicode::XString(name.c_str()));
    node->SetValueDW("Vertex", count < 0 ? uint32_t(deltas.size()) : uint32_t(count));
    Bytes data = meshtest::BytesOf(deltas);
    data.resize(data.size() - std::min(cut, data.size()));
    meshtest::WriteData(node, data);
}

// The caller owns the returned channel; the tests hand it to a unique_ptr. The check is an EXPECT
// because gtest's ASSERT macros return without a value and so cannot be used in a function that
// returns one.
_MorpherChannel* LoadedChannel(const std::vector<MorphDelta>& deltas)
{
    auto* c = new _MorpherChannel;
    REF<XbcFile> node = meshtest::Node([&](XbcNodeWriter& w) { PutChannel(&w, u"smile", deltas); });
    EXPECT_EQ(c->Load(node), 1);
    return c;
}

// A controller answering fixed weights.
class FixedCtrl : public AuxIUnknown<FixedCtrl, _MorpherCtrl>
{
public:
    explicit FixedCtrl(std::vector<float> w) : weights(std::move(w)) {}
    uint32_t get_ChannelCount() override { return uint32_t(weights.size()); }
    int GetWeight(uint32_t time, uint32_t count, float* out) override
    {
        // Recorded before the count is checked, so a refused call still leaves its time here.
        lastTime = time;
        // A count other than the number of weights is refused with out untouched. Tests resize
        // weights on a live controller to make it fail on demand.
        if (count != weights.size())
            return 0;
        std::copy(weights.begin(), weights.end(), out);
        return 1;
    }
    std::vector<float> weights;
    uint32_t lastTime = 0;
};

// An animation root: keys 0 and 100 over two channels unless told.
void PutAnimation(XbcNodeWriter& w, const std::vector<float>& weights, uint32_t channels = 2, size_t cut = 0,
                  int64_t magic = 0x50524F4D20534D4Bll /* "KMS MORP" */)
{
    w.SetMagic(magic);
    w.SetValueI("Version", 1);
    w.SetValueDW("Channel", channels);
    modeltest::PutKeyTime(w.GetNodeForce("KeyTime"), modeltest::Table({0, 100}, 100));
    Bytes data = meshtest::BytesOf(weights);
    data.resize(data.size() - std::min(cut, data.size()));
    meshtest::WriteData(&w, data);
}
} // namespace

TEST(MorpherChannel, OffsetsAddWeightedToTheirVerticesOnly)
{
    // Each delta lists x, y, z and then the vertex it moves. At weight 0.5, (1, 0, 0) on vertex 2
    // adds 0.5 to x, and (0, 2, 0) on vertex 5 adds 1 to y.
    std::unique_ptr<_MorpherChannel> c(LoadedChannel({{1, 0, 0, 2}, {0, 2, 0, 5}}));
    EXPECT_EQ(std::u16string(c->Name), u"smile");
    D3DVECTOR p[10] = {};
    c->Apply(p, 10, 0.5f);
    for (int i = 0; i < 10; ++i)
    {
        const D3DVECTOR want = i == 2 ? D3DVECTOR{0.5f, 0, 0} : i == 5 ? D3DVECTOR{0, 1, 0} : D3DVECTOR{0, 0, 0};
        EXPECT_EQ(p[i].x, want.x) << i;
        EXPECT_EQ(p[i].y, want.y) << i;
        EXPECT_EQ(p[i].z, want.z) << i;
    }
    D3DVECTOR q[10] = {};
    // The range starts at vertex 3, so the delta on vertex 2 is skipped while vertex 5 gets its
    // full 2. Positions are still indexed from the start of the array, not from the start of the
    // range.
    c->Apply(q, 3, 10, 1.0f);
    EXPECT_EQ(q[2].x, 0.0f);
    EXPECT_EQ(q[5].y, 2.0f);

    // A delta naming vertex 1000 of ten positions changes nothing.
    std::unique_ptr<_MorpherChannel> far(LoadedChannel({{5, 5, 5, 1000}, {1, 1, 1, 10}}));
    // The second delta names vertex 10, the first index past ten positions, so the bound is tested
    // at its edge as well as far beyond it. Both forms of Apply have to hold it.
    D3DVECTOR r[10] = {};
    far->Apply(r, 10, 1.0f);
    far->Apply(r, 0, 10, 1.0f);
    for (const D3DVECTOR& v : r)
        EXPECT_TRUE(v.x == 0 && v.y == 0 && v.z == 0);
}

TEST(MorpherChannel, StoredChannelsThatDoNotLoadStayEmpty)
{
    struct Case
    {
        const char* name;
        std::function<void(XbcNodeWriter&)> fill;
    };
    const std::vector<MorphDelta> two = {{1, 0, 0, 2}, {0, 2, 0, 5}};
    // Two deltas take 32 bytes, so a cut of 1 leaves 31, too few for the stored count. The last
    // case stores 0x40000000 deltas: times 16 bytes that is 2^34, which is 0 in 32 bits, so a size
    // check done in 32-bit arithmetic would let it through.
    const Case cases[] = {
        {"version 2", [&](XbcNodeWriter& w) { PutChannel(&w, u"a", two, 0, 2); }},
        {"no version", [&](XbcNodeWriter& w) { PutChannel(&w, u"a", two, 0, 0); }},
        {"deltas cut short", [&](XbcNodeWriter& w) { PutChannel(&w, u"a", two, 1); }},
        {"no name",
         [&](XbcNodeWriter& w)
         {
             w.SetValueI("Version", 1);
             w.SetValueDW("Vertex", 0);
         }},
        {"no count",
         [&](XbcNodeWriter& w)
         {
             w.SetValueI("Version", 1);
             w.SetValueW("Name", qfx_unicode::XString(u"a"));
         }},
        {"a count far beyond the block",
         [&](XbcNodeWriter& w) { PutChannel(&w, u"a", two, 0, 1, 0x40000000); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        _MorpherChannel ch;
        EXPECT_EQ(ch.Load(meshtest::Node(c.fill)), 0);
        // A failed load must leave no half-filled channel. The name is checked too, since several
        // cases store a valid name and fail for another reason.
        EXPECT_EQ(ch.DeltaCount, 0u);
        EXPECT_EQ(ch.Deltas, nullptr);
        EXPECT_EQ(ch.Name[0], 0);
    }
}

TEST(MorpherChannel, LongNamesKeep63UnitsAndTheFlatLoadersAnswer0)
{
    const std::u16string longName(70, u'x');
    _MorpherChannel c;
    ASSERT_EQ(c.Load(meshtest::Node([&](XbcNodeWriter& w) { PutChannel(&w, longName, {{1, 2, 3, 0}}); })), 1);
    EXPECT_EQ(std::u16string(c.Name), std::u16string(63, u'x'));

    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(c.Save(file), 1);
    Bytes flat = meshtest::FileBytes(file);
    // The name field is 64 units of 2 bytes, followed by a 4-byte count and one 16-byte delta, 148
    // bytes in all.
    ASSERT_EQ(flat.size(), 128u + 4 + 16);
    // A stored field of 64 units without a zero.
    for (int i = 0; i < 64; ++i)
        flat[i * 2] = 'y', flat[i * 2 + 1] = 0;
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _MorpherChannel back;
    // The flat loader answers 0 even though the name and the delta arrive, so its result says
    // nothing about success. Callers have to look at the contents.
    EXPECT_EQ(back.Load(reader), 0);
    // All 64 stored units are 'y', so the loader has to end the name itself, giving up the last
    // unit for the zero.
    EXPECT_EQ(std::u16string(back.Name), std::u16string(63, u'y'));
    ASSERT_EQ(back.DeltaCount, 1u);
    EXPECT_EQ(back.Deltas[0].z, 3.0f);
    VMemoryReader again(flat.data(), uint32_t(flat.size()));
    // PreLoad takes just the 128 bytes of the name, leaving 148 - 128 = 20 for the count and the
    // delta. The delta loaded before is dropped.
    EXPECT_EQ(back.PreLoad(again), 0);
    EXPECT_EQ(back.DeltaCount, 0u);
    EXPECT_EQ(again.Left(), 20u);

    // A flat record announcing more deltas than it holds keeps those it has.
    flat.resize(flat.size() - 4);
    // Of the only delta 12 bytes of 16 remain, so there is no whole delta to count.
    VMemoryReader cut(flat.data(), uint32_t(flat.size()));
    back.Load(cut);
    EXPECT_EQ(back.DeltaCount, 0u);
}

TEST(Morpher, ChildrenOfAnyNamesLoadAsChannels)
{
    REF<XbcFile> node = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            PutChannel(w.AddNode("Channel"), u"a", {{1, 0, 0, 0}});
            PutChannel(w.AddNode("Whatever"), u"b", {{0, 1, 0, 1}, {0, 0, 1, 2}});
            PutChannel(w.AddNode("Channel"), u"c", {{1, 1, 1, 3}}, 0, 2); // does not load: stays empty
        });
    _Morpher m;
    // A child that does not load does not fail the morpher. It keeps its place as an empty
    // channel, so later channels keep the index their weight is found by.
    ASSERT_EQ(m.Load(node), 1);
    EXPECT_EQ(m.ChannelCount, 3u);
    // The 48 bytes are the three deltas that loaded, one from "a" and two from "b". The delta of
    // the failed third channel is not counted.
    EXPECT_EQ(m.Size, 420u + 16 * 3);
    EXPECT_EQ(m.Channels[2].DeltaCount, 0u);
    EXPECT_EQ(std::u16string(m.Channels[1].Name), u"b");

    // Saved as "Channel" children and loaded again, flat and as nodes.
    XbcFileWrite w;
    ASSERT_EQ(m.Save(&w), 1);
    // The empty channel is written as well, so the count and order survive the round trip. The
    // child that was called "Whatever" comes back as "Channel", as the node name is not kept.
    ASSERT_EQ(w.m_children.size(), 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(w.m_children[1]->m_name)), "Channel");
    _Morpher back;
    ASSERT_EQ(back.Load(modeltest::ReadBack(w)), 1);
    EXPECT_EQ(back.Size, m.Size);
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(m.Save(file), 1);
    const Bytes flat = meshtest::FileBytes(file);
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _Morpher flatBack;
    ASSERT_EQ(flatBack.Load(reader), 1);
    EXPECT_EQ(flatBack.ChannelCount, 3u);
    EXPECT_EQ(flatBack.Size, m.Size);
    EXPECT_EQ(flatBack.Channels[1].Deltas[1].vertex, 2u);

    // A flat count the record cannot hold allocates nothing.
    const uint32_t huge = 0x10000000;
    // The record is nothing but the 4-byte count. flatBack still holds three channels at this
    // point, so the failed load must also clear what was there.
    VMemoryReader hugeReader(&huge, 4);
    EXPECT_EQ(flatBack.Load(hugeReader), 0);
    EXPECT_EQ(flatBack.ChannelCount, 0u);
}

TEST(Morpher, WeightsFromTheControllerAndTheRangeFormSkipsZero)
{
    REF<XbcFile> node = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            PutChannel(w.AddNode("Channel"), u"a", {{1, 0, 0, 4}});
            PutChannel(w.AddNode("Channel"), u"b", {{0, 2, 0, 4}, {0, 0, 4, 1000}});
        });
    _Morpher m;
    ASSERT_EQ(m.Load(node), 1);
    REF<FixedCtrl> ctrl(new FixedCtrl({0.0f, -0.5f}));
    REF<FixedCtrl> other(new FixedCtrl({1.0f, 1.0f, 1.0f}));
    // Three weights for two channels are refused when the controller is set, and the morpher keeps
    // no reference to it.
    EXPECT_EQ(m.SetCtrl(other, 5), 0);
    EXPECT_EQ(m.Ctrl.get(), nullptr);
    ASSERT_EQ(m.SetCtrl(ctrl, 100), 1);
    EXPECT_EQ(m.StartTime, 100);
    m.Time = 0x100000007ll; // the controller is asked with the low 32 bits

    D3DVECTOR p[10] = {};
    ASSERT_EQ(m.Apply(p, 10), 1);
    // StartTime is 100 here, yet the controller is asked for 7: Apply does not subtract the start
    // time.
    EXPECT_EQ(ctrl->lastTime, 7u);
    EXPECT_EQ(p[4].x, 0.0f);
    // Negative weights count: 2 * -0.5 = -1. Both channels move vertex 4, and the one with weight
    // 0 adds nothing.
    EXPECT_EQ(p[4].y, -1.0f);
    ctrl->weights = {2.0f, 0.0f};
    D3DVECTOR q[10] = {};
    ASSERT_EQ(m.Apply(q, 0, 10), 1);
    EXPECT_EQ(q[4].x, 2.0f);
    EXPECT_EQ(q[4].y, 0.0f);

    // A controller that fails leaves the positions alone.
    ctrl->weights = {1.0f};
    // The controller passed the count check when it was set, but now has one weight for two
    // channels. The count can change afterwards, so Apply has to cope with a refusal at each call.
    D3DVECTOR r[10] = {};
    EXPECT_EQ(m.Apply(r, 10), 0);
    EXPECT_EQ(r[4].x, 0.0f);
    EXPECT_EQ(m.SetCtrl(nullptr, 0), 1);
    EXPECT_EQ(m.Ctrl.get(), nullptr);
    EXPECT_EQ(m.Apply(r, 10), 0);
}

TEST(MorpherAnimate, WeightsBetweenKeys)
{
    // Declared first so that it is destroyed last, after the animations created on it.
    k3dtest::BuiltDevice d;
    REF<_MorpherAnimate> anim = CreateMorpherAnimate(&d.device());
    ASSERT_TRUE(anim);
    _MorpherAnimate_Impl* impl = MorpherAnimateImpl(anim);
    REF<XbcFile> node = meshtest::Node([](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}); });
    ASSERT_EQ(impl->Load(node), 1);
    // Four weights of 4 bytes plus 1. The extra 1 marks the resource as loaded, and remains even
    // when a load fails.
    EXPECT_EQ(impl->GetResSize(), 1 + 16);
    EXPECT_EQ(anim->get_ChannelCount(), 2u);
    float w[3] = {};
    ASSERT_EQ(anim->GetWeight(25, 2, w), 1);
    // Time 25 is a quarter of the way from key 0 to key 100: the first channel rises from 0 to
    // 0.25, the second falls from 1 to 0.75.
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_FLOAT_EQ(w[1], 0.75f);
    EXPECT_EQ(anim->GetWeight(25, 3, w), 0);

    // Answers as the animation and as a shared resource.
    void* out = nullptr;
    ASSERT_EQ(anim->QueryInterface(IID_MorpherAnimate, &out), 1);
    EXPECT_EQ(out, static_cast<void*>(anim.get()));
    // A successful query adds a reference, which is given back through anim since out is untyped.
    anim->Release();
    ASSERT_EQ(anim->QueryInterface(k3d::IID_SharedRes, &out), 1);
    // The shared resource is another base of the same object, so its address may differ from
    // anim's. The cast to that base must come before the one to void.
    EXPECT_EQ(out, static_cast<void*>(static_cast<k3d::SharedRes*>(impl)));
    anim->Release();
    EXPECT_EQ(anim->QueryInterface(IID_Morpher, &out), 0);
    // out still held the pointer from the query before, so the failing call itself has to clear
    // it.
    EXPECT_EQ(out, nullptr);

    // Saved and loaded again in both forms.
    XbcFileWrite wr;
    ASSERT_EQ(impl->Save(&wr), 1);
    REF<_MorpherAnimate> back = CreateMorpherAnimate(&d.device());
    ASSERT_EQ(MorpherAnimateImpl(back)->Load(modeltest::ReadBack(wr)), 1);
    ASSERT_EQ(back->GetWeight(50, 2, w), 1);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(impl->Save(file), 1);
    const Bytes flat = meshtest::FileBytes(file);
    auto* res = new VMemoryResPtr();
    res->Create("face.morph", flat.data(), uint32_t(flat.size()));
    REF<_MorpherAnimate> flatBack = CreateMorpherAnimate(&d.device());
    ASSERT_EQ(MorpherAnimateImpl(flatBack)->Load(res), 1);
    // The test gives up its own reference before using the animation; the name and the weights
    // must still be there afterwards.
    res->Release();
    EXPECT_EQ(std::string(MorpherAnimateImpl(flatBack)->GetName()), "face.morph");
    ASSERT_EQ(flatBack->GetWeight(75, 2, w), 1);
    EXPECT_FLOAT_EQ(w[1], 0.25f);

    // A morpher driven by it.
    _Morpher m;
    ASSERT_EQ(m.Load(meshtest::Node(
                  [](XbcNodeWriter& n)
                  {
                      PutChannel(n.AddNode("Channel"), u"a", {{4, 0, 0, 0}});
                      PutChannel(n.AddNode("Channel"), u"b", {{0, 4, 0, 0}});
                  })),
              1);
    ASSERT_EQ(m.SetCtrl(anim, 0), 1);
    m.Time = 25;
    D3DVECTOR p[1] = {};
    ASSERT_EQ(m.Apply(p, 1), 1);
    // Both deltas are 4 long and sit on vertex 0. At time 25 the weights 0.25 and 0.75 give x = 1
    // and y = 3.
    EXPECT_FLOAT_EQ(p[0].x, 1.0f);
    EXPECT_FLOAT_EQ(p[0].y, 3.0f);
}

TEST(MorpherAnimate, FailedLoadsCountAsLoadedWithoutWeightsUntilDeleted)
{
    k3dtest::BuiltDevice d;
    struct Case
    {
        const char* name;
        std::function<void(XbcNodeWriter&)> fill;
    };
    // 0x40000000 channels over two keys would need 2^33 bytes of weights, which is 0 in 32 bits,
    // so the size must be checked without wrapping. The last case removes a node from an otherwise
    // complete animation, so the missing key times alone cause the failure.
    const Case cases[] = {
        {"weights cut short", [](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}, 2, 1); }},
        {"more channels than weights", [](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}, 0x40000000); }},
        {"wrong magic",
         [](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}, 2, 0, 0x4C454B5320534D4Bll); }},
        {"no key times",
         [](XbcNodeWriter& w)
         {
             PutAnimation(w, {0, 1, 1, 0});
             w.DelNode("KeyTime");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        REF<_MorpherAnimate> anim = CreateMorpherAnimate(&d.device());
        _MorpherAnimate_Impl* impl = MorpherAnimateImpl(anim);
        REF<XbcFile> node = meshtest::Node(c.fill);
        EXPECT_EQ(impl->Load(node), 0);
        // Size 1 means loaded but without weights, and RestoreResource answers 1 in that state.
        // Only DeleteResource brings the size back to 0.
        EXPECT_EQ(impl->GetResSize(), 1);
        EXPECT_EQ(impl->Weights, nullptr);
        EXPECT_EQ(impl->RestoreResource(), 1);
        float w[2];
        // Asked with the animation's own channel count, so the refusal comes from the missing
        // weights and not from a count that differs.
        EXPECT_EQ(anim->GetWeight(25, anim->get_ChannelCount(), w), 0);
        impl->DeleteResource();
        EXPECT_EQ(impl->GetResSize(), 0);
    }

    // The flat form: a key-time table that does not load, and weights cut
    // short, fail the load.
    REF<_MorpherAnimate> good = CreateMorpherAnimate(&d.device());
    ASSERT_EQ(MorpherAnimateImpl(good)->Load(meshtest::Node([](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}); })),
              1);
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(MorpherAnimateImpl(good)->Save(file), 1);
    const Bytes flat = meshtest::FileBytes(file);
    // One byte less leaves the last float with 3 of its 4 bytes.
    Bytes shortWeights(flat.begin(), flat.end() - 1);
    Bytes badKeys = flat;
    // Only the low byte changes, which turns the duration of 100 into 255, past the last key at
    // 100.
    badKeys[8] = 0xFF; // a Duration beyond the last key
    for (const Bytes& bytes : {shortWeights, badKeys})
    {
        auto* res = new VMemoryResPtr();
        res->Create("bad.morph", bytes.data(), uint32_t(bytes.size()));
        REF<_MorpherAnimate> anim = CreateMorpherAnimate(&d.device());
        EXPECT_EQ(MorpherAnimateImpl(anim)->Load(res), 0);
        res->Release();
        float w[2];
        EXPECT_EQ(anim->GetWeight(25, 2, w), 0);
    }

    // Deleted, a good one loads again from its kept node.
    REF<_MorpherAnimate> kept = CreateMorpherAnimate(&d.device());
    _MorpherAnimate_Impl* impl = MorpherAnimateImpl(kept);
    ASSERT_EQ(impl->Load(meshtest::Node([](XbcNodeWriter& w) { PutAnimation(w, {0, 1, 1, 0}); })), 1);
    impl->DeleteObjects();
    EXPECT_EQ(impl->GetResSize(), 0);
    float w[2];
    // Nothing here calls Load again: asking for weights after DeleteObjects brings them back by
    // itself, and the size returns to 17. Time 100 is the last key exactly, where the first
    // channel reaches 1.
    ASSERT_EQ(kept->GetWeight(100, 2, w), 1);
    EXPECT_FLOAT_EQ(w[0], 1.0f);
    EXPECT_EQ(impl->GetResSize(), 17);
}
