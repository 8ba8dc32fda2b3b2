// The skin table reader on arbitrary input: the first 24 bytes are the
// counts a skin node announces (version, initial matrices, records,
// palette, referenced bones, vertices), the rest is the node's data block.
// What was read is skinned on both paths.
//
// What must hold: no read or write outside the data, no allocation beyond
// what the block holds, no exception; what was read names only bones of
// its own tables.
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/skindata.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace k3d::model;
    if (size < 24)
        return 0;
    SkinCounts counts;
    uint32_t words[6];
    std::memcpy(words, data, sizeof(words));
    counts.version = int32_t(words[0] % 6) - 1;
    counts.allBone = words[1];
    counts.skinCount = words[2];
    counts.boneCount = words[3];
    counts.refBone = words[4];
    counts.vertexCount = words[5];
    SkinTables tables;
    if (!ReadSkinTables(data + 24, size - 24, counts, tables))
    {
        Check(tables.Points.empty() && tables.AllBone.empty());
        return 0;
    }
    Check(CheckSkinIndices(tables));
    Check(tables.AllBone.size() == counts.allBone && tables.Palette.size() == counts.boneCount);
    const uint32_t bones = uint32_t(tables.AllBone.size());
    // One bone fewer than the skin names: the last palette bone takes the
    // identity.
    std::vector<D3DXMATRIX> skeleton(bones, D3DXMATRIX(qfxIdentityMatrix));
    std::vector<D3DXMATRIX> skin(bones);
    const D3DXMATRIX none = qfxIdentityMatrix;
    Check(ProcessInitMatrix(tables, bones ? skeleton.data() : &none, bones ? bones - 1 : 0, skin.data(),
                            bones) == 1);
    const size_t n = tables.Points.size();
    std::vector<D3DXVECTOR3> positions(n), normals(n);
    SkinVertices(tables.Points.data(), n, skin.data(), bones, nullptr, positions.data(), normals.data());
    std::vector<float> indices(n * 4), weights(n * 4);
    FillBoneStreams(tables, indices.data(), weights.data());
    for (float slot : indices)
        Check(slot >= 0 && (tables.Palette.empty() ? slot == 0 : slot < float(tables.Palette.size())));
    return 0;
}
