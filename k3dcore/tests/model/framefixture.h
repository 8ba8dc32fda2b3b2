#pragma once
// Frame mesh nodes as the model files store them, written with our XBC
// writer: the mesh's materials and index buffer, vertex keys in the
// position stream, a key-time table, "Track", optional "ExtData" and box.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "k3dmaterial.h"
#include "meshfixture.h"
#include "model/lodindex.h"
#include "model/mesh.h"
#include "model/track.h"
#include "modelfixture.h"

namespace frametest
{
using modeltest::Bytes;

struct FrameSpec
{
    std::string magic = "KMS FRAM";
    // Each slot one vertex key, three floats a vertex.
    std::vector<std::vector<float>> positions = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}};
    std::vector<uint32_t> keyTimes = {0};
    uint32_t keyDuration = 0;
    // Index counts of the subsets, one material each, in order.
    std::vector<uint32_t> subsets = {6};
    std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    std::optional<K3Box3> box = K3Box3{{0, 0, 0}, {1, 1, 0}};
    bool normals = true;
    // Three floats a vertex in place of (0, 0, -1) for every vertex.
    std::vector<float> normalValues;
    // Texture coordinates and white vertex colours, as the default effect
    // reads them.
    bool uvAndColour = false;
    // Two floats a vertex in place of the first key's x and y.
    std::vector<float> uv;
    bool extData = false;
    // "Track": the keys at times 0, 100, ...
    std::vector<k3d::model::TrackNode> track;
    // Material set-up, by subset.
    std::function<void(k3d::_SharedMtlAtom&, size_t)> material;
    // Values written before all others: the first value of a name stays, so
    // these replace the fixture's own.
    std::function<void(XbcNodeWriter&)> first;
};

inline int64_t MagicOf(const std::string& text)
{
    int64_t v = 0;
    std::memcpy(&v, text.data(), std::min<size_t>(8, text.size()));
    return v;
}

inline void PutIndexNode(XbcNodeWriter* node, const std::vector<uint16_t>& indices)
{
    const uint32_t total = uint32_t(indices.size());
    node->SetValueDW("Total", total);
    node->SetValueDW("Original", total);
    node->SetValueDW("Level", 1);
    node->SetValueData("Format", uint32_t(D3DFMT_INDEX16));
    Bytes data = meshtest::BytesOf(std::vector<k3d::model::_LODIndexBuffer::LevelDesc>{{0, total}});
    const Bytes idx = meshtest::BytesOf(indices);
    data.insert(data.end(), idx.begin(), idx.end());
    meshtest::WriteData(node, data);
}

inline void PutTrackNode(XbcNodeWriter* node, const std::vector<k3d::model::TrackNode>& keys)
{
    std::vector<uint32_t> times;
    for (size_t i = 0; i < keys.size(); ++i)
        times.push_back(uint32_t(i * 100));
    modeltest::PutKeyTime(node->AddNode("Key"), modeltest::Table(times, times.empty() ? 0 : times.back()));
    Bytes data;
    modeltest::AppendAll(data, keys);
    modeltest::Write(node, data);
}

inline void PutFrame(XbcNodeWriter& w, const FrameSpec& s)
{
    if (s.first)
        s.first(w);
    w.SetMagic(MagicOf(s.magic));
    w.SetValueI("Version", 2);
    if (s.box)
        w.SetValueData("BoundBox", *s.box);
    const uint32_t vertexCount = s.positions.empty() ? 0 : uint32_t(s.positions[0].size() / 3);
    w.SetValueDW("MtlCount", uint32_t(s.subsets.size()));
    uint32_t start = 0;
    for (size_t i = 0; i < s.subsets.size(); ++i)
    {
        k3d::_SharedMtlAtom atom;
        k3d::model::SetSubsetRange(atom, start, s.subsets[i]);
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.dwOrder = 0x87;
        if (s.material)
            s.material(atom, i);
        atom.Save(w.GetNodeForce(("Mtl" + std::to_string(i)).c_str()));
        start += s.subsets[i];
    }
    w.SetValueDW("IndexCount", uint32_t(s.indices.size()));
    w.SetValueDW("VertexCount", vertexCount);
    if (!s.indices.empty())
        PutIndexNode(w.GetNodeForce("Index"), s.indices);
    modeltest::PutKeyTime(w.GetNodeForce("KeyTime"), modeltest::Table(s.keyTimes, s.keyDuration));
    meshtest::PutStream(w.GetNodeForce("Position"), vertexCount, 12, s.positions);
    if (s.normals)
    {
        std::vector<std::vector<float>> normals;
        for (size_t k = 0; k < s.positions.size(); ++k)
        {
            std::vector<float> n;
            if (!s.normalValues.empty())
                n = s.normalValues;
            else
                for (uint32_t v = 0; v < vertexCount; ++v)
                    n.insert(n.end(), {0.0f, 0.0f, -1.0f});
            normals.push_back(n);
        }
        meshtest::PutStream(w.GetNodeForce("Normal"), vertexCount, 12, normals);
    }
    if (s.uvAndColour)
    {
        std::vector<float> uv;
        std::vector<std::vector<float>> colour(1);
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            if (!s.uv.empty())
                uv.insert(uv.end(), {s.uv[v * 2], s.uv[v * 2 + 1]});
            else
                uv.insert(uv.end(), {s.positions[0][v * 3], s.positions[0][v * 3 + 1]});
            float white;
            const uint32_t bits = 0xFFFFFFFFu;
            std::memcpy(&white, &bits, 4);
            colour[0].push_back(white);
        }
        meshtest::PutStream(w.GetNodeForce("Texture0"), vertexCount, 8, {uv});
        meshtest::PutStream(w.GetNodeForce("Diffuse"), vertexCount, 4, colour);
    }
    if (s.extData)
    {
        XbcNodeWriter* ext = w.AddNode("ExtData");
        ext->SetValueDW("Anchor", 7);
        ext->AddNode("Blade")->SetValueF("Width", 0.5f);
        meshtest::WriteData(ext, Bytes{1, 2, 3, 4, 5});
    }
    if (!s.track.empty())
        PutTrackNode(w.GetNodeForce("Track"), s.track);
}

inline REF<XbcFile> FrameNode(const FrameSpec& s)
{
    return meshtest::Node([&](XbcNodeWriter& w) { PutFrame(w, s); });
}
} // namespace frametest
