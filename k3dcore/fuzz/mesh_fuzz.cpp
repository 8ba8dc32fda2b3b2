// The loaders of the mesh layer on arbitrary input: the first byte picks
// the loader and its form (vertex stream, index buffer, morpher, morpher
// animation, static mesh; XBC or flat), the rest is the stored form: an XBC
// file for the XBC loaders, the byte stream itself for the flat ones. The
// null device refuses buffers beyond 16 MB in all, as a card out of memory
// would, since the flat vertex streams make what their counts announce.
//
// What must hold: no read or write outside the data and no huge
// allocation; what loaded saves into a form that loads again with the same
// counts.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there (a
// good record of each loader, made by the savers) and ends.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "model/mesh.h"
#include "model/morpher.h"
#include "modelfiles.h"
#include "qfxmemfile.h"

namespace
{
using modeltest::Bytes;
using namespace k3d::model;

// Traps instead of using assert, so a broken rule ends the process, and the fuzzer keeps the
// input, in builds with NDEBUG too.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The lambda runs on the first call only, so one device serves every input of the process. A
// buffer that one input left alive would therefore still count against the 16 MB of the next.
k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(16u << 20);
        return modeltest::NullDevice("k3d_mesh_fuzz");
    }();
    return device;
}

// Needs a device: Device() is not tested here, but the entry point turns inputs away when it is
// null, before any loader runs.
IDirect3DDevice9* D3D()
{
    return Device()->GetD3DDevice();
}

// The order carries meaning. Even values are the XBC forms and odd ones the flat forms, which the
// entry point tells apart by loader % 2. The values are also the first byte of stored inputs, so a
// new loader goes in as a pair just before kLoaders; put in earlier, it would change what existing
// seeds select.
enum Loader : uint8_t
{
    kStreamNode,
    kStreamFlat,
    kIndexNode,
    kIndexFlat,
    kMorpherNode,
    kMorpherFlat,
    kAnimateNode,
    kAnimateFlat,
    kMeshNode,
    kMeshFlat,
    kLoaders
};

// A node that is not null selects the XBC form; otherwise the bytes come from reader, which must
// then not be null. FuzzIndex, FuzzMorpher and FuzzMesh choose the same way.
void FuzzStream(REF<XbcFile> node, VMemoryReader* reader)
{
    _StreamPair s;
    const int loaded =
        node ? s.Load(D3D(), node, 0, D3DPOOL_MANAGED) : s.Load(D3D(), *reader, 0, D3DPOOL_MANAGED);
    if (!loaded)
        return;
    // Widened before the first multiplication, so that counts from the input cannot wrap round in
    // 32 bits and match Size by accident.
    Check(uint64_t(s.GetSlotCount()) * s.VertexCount * s.Stride == s.Size);
    // The blend goes from slot 0 to slot 1, so it needs at least two slots.
    if (s.GetSlotCount() > 1)
    {
        float out[12];
        s.CalcVertecis(D3D(), TweenParam{0, 1, 0.5f}, 0, 1);
        // out holds 12 floats, 48 bytes, so the vertex count is cut to what fits: a stride of 12
        // allows 4 vertices, 32 allows 1 and 64 allows none. The inner max keeps a stride of 0
        // from dividing by zero.
        s.CalcVertecis(out, 0, std::min<uint32_t>(s.VertexCount, 48 / std::max<uint32_t>(s.Stride, 1)),
                       TweenParam{0, 1, 0.5f}, 0, 0);
    }
    const Bytes saved = modeltest::FlatBytes([&](VFile_Base& f) { Check(s.Save(f, 0) == 1); });
    // The stream and its blend buffer let go first: the copy read back must
    // find the device's buffer budget as the stream found it.
    const uint32_t size = s.Size;
    s.FinalCleanup();
    VMemoryReader again(saved.data(), uint32_t(saved.size()));
    _StreamPair back;
    Check(back.Load(D3D(), again, 0, D3DPOOL_MANAGED) == 1 && back.Size == size);
}

void FuzzIndex(REF<XbcFile> node, VMemoryReader* reader)
{
    _LODIndexBuffer b;
    const int loaded = node ? b.Load(D3D(), node, 0) : b.Load(D3D(), *reader, 0);
    if (!loaded)
        return;
    // Levels may overlap, as in the seed, but each must end within Total. The sum is taken in 64
    // bits, as a start of 0xFFFFFFFF with a count of 2 would come out as 1 in 32.
    for (uint32_t i = 0; i < b.Level; ++i)
        Check(uint64_t(b.LevelTable[i].start) + b.LevelTable[i].count <= b.Total);
    b._Test();
    // The copy is what gets saved, while the reloaded buffer is compared with the original, so a
    // copy that lost its levels or its total fails here too.
    _LODIndexBuffer copy(b);
    const Bytes saved = modeltest::FlatBytes([&](VFile_Base& f) { Check(copy.Save(f, 0) == 1); });
    VMemoryReader again(saved.data(), uint32_t(saved.size()));
    _LODIndexBuffer back;
    Check(back.Load(D3D(), again, 0) == 1 && back.Level == b.Level && back.Total == b.Total);
}

void FuzzMorpher(REF<XbcFile> node, VMemoryReader* reader)
{
    _Morpher m;
    const int loaded = node ? m.Load(node) : m.Load(*reader);
    if (!loaded)
        return;
    // One array of 16 takes the deltas of all channels in turn. The deltas come from the input, so
    // Apply has to keep to the bounds it is given.
    D3DVECTOR positions[16] = {};
    for (uint32_t i = 0; i < m.ChannelCount; ++i)
    {
        m.Channels[i].Apply(positions, 16, 0.5f);
        m.Channels[i].Apply(positions, 2, 9, 0.5f);
    }
    const Bytes saved = modeltest::FlatBytes([&](VFile_Base& f) { Check(m.Save(f) == 1); });
    VMemoryReader again(saved.data(), uint32_t(saved.size()));
    _Morpher back;
    Check(back.Load(again) == 1 && back.Size == m.Size);
}

// Takes the raw bytes and not a reader, because the flat form is loaded from a memory resource.
void FuzzAnimate(REF<XbcFile> node, const uint8_t* data, size_t size)
{
    REF<_MorpherAnimate> anim = CreateMorpherAnimate(Device());
    _MorpherAnimate_Impl* impl = MorpherAnimateImpl(anim);
    int loaded = 0;
    if (node)
        loaded = impl->Load(node);
    else
    {
        auto* res = new VMemoryResPtr();
        res->Create("fuzz.morph", data, uint32_t(size));
        loaded = impl->Load(res);
        res->Release();
    }
    // A failed load does not return early: the object is still asked for weights and must refuse.
    // The cap of 64 keeps a large channel count in the input from becoming a large allocation.
    std::vector<float> weights(std::min<uint32_t>(anim->get_ChannelCount(), 64));
    // With the seed's keys at 0 and 100, these times fall on a key, between two keys and twice
    // past the end. Only one direction is checked: weights given out mean that the load succeeded,
    // but a loaded animation may still refuse.
    for (int64_t t : {0, 17, 1000, 123456})
        if (anim->GetWeight(uint32_t(t), uint32_t(weights.size()), weights.data()))
            Check(loaded == 1);
    impl->FinalCleanup();
}

// The result of Load is ignored on purpose of coverage: whatever mesh a failed load leaves must
// still answer the queries below, save, and load again.
void FuzzMesh(REF<XbcFile> node, VMemoryReader* reader)
{
    _Mesh m;
    m.set_LoadMeshTex(false);
    if (node)
        m.Load(Device(), node, 0);
    else
        m.Load(Device(), *reader, 0);
    // Runs one past the last subset: with 2 materials s takes 0, 1 and 2, so a subset number out
    // of range is tried each time, even on a mesh without materials.
    for (uint32_t s = 0; s <= m.GetMaterialCount(); ++s)
    {
        uint32_t start = 0, count = 0;
        for (uint32_t level : {0u, 1u, 7u})
            m.GetPLODIndexBuffer(s, level, start, count);
        m.GetPLODIndexBufferF(s, 0.3f, start, count);
    }
    m.BuildBoundBox();
    const Bytes saved = modeltest::FlatBytes([&](VFile_Base& f) { Check(m.Save(f, 1) == 1); });
    VMemoryReader again(saved.data(), uint32_t(saved.size()));
    _Mesh back;
    back.set_LoadMeshTex(false);
    back.Load(Device(), again, 0);
    // A flat record without materials reads as one default subset.
    Check(back.GetMaterialCount() == std::max(1u, m.GetMaterialCount()));
    // The XBC form is only saved here, not read back.
    XbcFileWrite writer;
    Check(m.Save(&writer, 0) == 1);
}

// ---- seeds ----

void WriteSeeds(const std::string& folder)
{
    IDirect3DDevice9* d3d = D3D();
    std::vector<std::pair<std::string, Bytes>> seeds;
    // Puts the loader's number in front of the body, which is the layout the entry point takes
    // apart again.
    auto add = [&](const std::string& name, Loader loader, const Bytes& body)
    {
        Bytes b{uint8_t(loader)};
        b.insert(b.end(), body.begin(), body.end());
        seeds.push_back({name, b});
    };

    _StreamPair stream;
    stream.CreateStream(d3d, 2, 4, 12, 0, D3DPOOL_MANAGED);
    add("stream_node", kStreamNode, modeltest::NodeBytes([&](XbcNodeWriter& w) { stream.Save(&w, 0); }));
    add("stream_flat", kStreamFlat, modeltest::FlatBytes([&](VFile_Base& f) { stream.Save(f, 0); }));

    _LODIndexBuffer index;
    index.CreateOneLOD(d3d, 12, D3DFMT_INDEX16, 0);
    // Three levels over 12 indices: the full range, its first half, and a run from 6 to 9.
    _LODIndexBuffer::LevelDesc* levels = index._SetLODIndex(12, 3);
    levels[0] = {0, 12};
    levels[1] = {0, 6};
    levels[2] = {6, 3};
    add("index_node", kIndexNode, modeltest::NodeBytes([&](XbcNodeWriter& w) { index.Save(&w, 0); }));
    add("index_flat", kIndexFlat, modeltest::FlatBytes([&](VFile_Base& f) { index.Save(f, 0); }));

    // The Vertex value must agree with the number of deltas in the channel's data block, two here.
    auto channels = [](XbcNodeWriter& w)
    {
        for (int c = 0; c < 2; ++c)
        {
            XbcNodeWriter* ch = w.AddNode("Channel");
            ch->SetValueI("Version", 1);
            ch->SetValueW("Name", qfx_unicode::XString(c ? u"open" : u"smile"));
            ch->SetValueDW("Vertex", 2);
            const MorphDelta deltas[2] = {{1, 0, 0, 1}, {0, 1, 0, 3}};
            ch->m_data.Write(deltas, sizeof deltas);
        }
    };
    const Bytes morpherNode = modeltest::NodeBytes(channels);
    add("morpher_node", kMorpherNode, morpherNode);
    {
        // The flat seed is derived from the XBC one by loading it and saving it flat, so both hold
        // the same channels.
        REF<XbcFile> node = modeltest::ReadBack(morpherNode);
        _Morpher m;
        m.Load(node);
        add("morpher_flat", kMorpherFlat, modeltest::FlatBytes([&](VFile_Base& f) { m.Save(f); }));
    }

    {
        REF<_MorpherAnimate> anim = CreateMorpherAnimate(Device());
        _MorpherAnimate_Impl* impl = MorpherAnimateImpl(anim);
        const Bytes node = modeltest::NodeBytes(
            [](XbcNodeWriter& w)
            {
                w.SetMagic(0x50524F4D20534D4Bll);
                w.SetValueI("Version", 1);
                w.SetValueDW("Channel", 2);
                // The times go into the data block of the KeyTime node, the weights into that of
                // the root: 2 keys for 2 channels make 4 weights. Duration is the last time less
                // the first, 100 - 0.
                XbcNodeWriter* k = w.GetNodeForce("KeyTime");
                k->SetValueI("Version", 1);
                k->SetValueDW("Duration", 100);
                k->SetValueDW("FrameCount", 2);
                k->SetValueDW("KeyCount", 2);
                const uint32_t times[2] = {0, 100};
                k->m_data.Write(times, sizeof times);
                const float weights[4] = {0, 1, 1, 0};
                w.m_data.Write(weights, sizeof weights);
            });
        add("animate_node", kAnimateNode, node);
        REF<XbcFile> root = modeltest::ReadBack(node);
        impl->Load(root);
        add("animate_flat", kAnimateFlat, modeltest::FlatBytes([&](VFile_Base& f) { impl->Save(f); }));
        impl->FinalCleanup();
    }

    {
        _Mesh mesh;
        mesh.CreateStaticMesh(Device(), 4, D3DPT_TRIANGLELIST, 6, 0x100152, 0);
        mesh.Materials.resize(2);
        SetSubsetRange(mesh.Materials[1], 6, 6);
        SetSubsetRange(mesh.Materials[0], 0, 6);
        mesh.Materials[0].TextFile[0] = "face.tga";
        add("mesh_node", kMeshNode, modeltest::NodeBytes([&](XbcNodeWriter& w) { mesh.Save(&w, 1); }));
        add("mesh_flat", kMeshFlat, modeltest::FlatBytes([&](VFile_Base& f) { mesh.Save(f, 1); }));
    }

    modeltest::WriteSeedFiles(folder, seeds);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no byte to pick a loader with, and is turned away before data[0] is read.
    if (size == 0 || !Device())
        return 0;
    // The modulus makes every byte pick a loader: 13 gives 3, the flat index buffer.
    const Loader loader = Loader(data[0] % kLoaders);
    const uint8_t* body = data + 1;
    const size_t bodySize = size - 1;
    const bool xbc = loader % 2 == 0;
    REF<XbcFile> node;
    if (xbc)
    {
        // Bytes that do not read back as an XBC file end here. Going on with a null node would
        // send them to the flat loader instead.
        node = modeltest::ReadBack(Bytes(body, body + bodySize));
        if (!node)
            return 0;
    }
    VMemoryReader reader(body, uint32_t(bodySize));
    switch (loader)
    {
    case kStreamNode:
    case kStreamFlat:
        FuzzStream(node, &reader);
        break;
    case kIndexNode:
    case kIndexFlat:
        FuzzIndex(node, &reader);
        break;
    case kMorpherNode:
    case kMorpherFlat:
        FuzzMorpher(node, &reader);
        break;
    case kAnimateNode:
    case kAnimateFlat:
        FuzzAnimate(node, body, bodySize);
        break;
    default:
        FuzzMesh(node, &reader);
        break;
    }
    return 0;
}
