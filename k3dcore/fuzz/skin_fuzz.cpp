// The skin loaders on arbitrary input. The first byte picks the loader:
// even, the table reader, whose next 24 bytes are the counts a skin node
// announces (version, initial matrices, records, palette, referenced
// bones, vertices) and the rest the node's data block, and what was read
// is skinned on both paths; odd, the skin mesh on the null device, the
// rest an XBC file: loaded, restored, skinned, saved and loaded back.
//
// What must hold: no read or write outside the data, no allocation beyond
// what the block holds, no exception; what was read names only bones of
// its own tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "model/skindata.h"
#include "model/skinmesh.h"
#include "modelfiles.h"

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
k3d::_Device* Device()
{
    static k3d::_Device* device = []
    {
        D3D9NullSetMaxBufferBytes(16u << 20);
        return modeltest::NullDevice("k3d_skin_fuzz");
    }();
    return device;
}

void SkinMesh(const uint8_t* data, size_t size)
{
    using namespace k3d::model;
    REF<XbcFile> node = modeltest::ReadBack(modeltest::Bytes(data, data + size));
    if (!node || !Device())
        return;
    REF<_SkinMesh> mesh(new _SkinMesh(Device()));
    if (!mesh->Load(node, "fuzz.kms", 0) || !mesh->RestoreResource())
        return;
    Check(CheckSkinIndices(mesh->m_Tables));
    const uint32_t bones = uint32_t(mesh->m_Tables.AllBone.size());
    std::vector<D3DXMATRIX> skeleton(bones + 1, D3DXMATRIX(qfxIdentityMatrix)), skin(bones + 1);
    mesh->ProcessInitMatrix(skeleton.data(), bones, skin.data(), bones);
    mesh->SoftProcessSkin(skin.data(), bones, k3d::TimeTick{}, 0);
    mesh->__FillPositionNormalStream(1, 0);
    XbcFileWrite saved;
    Check(mesh->Save(&saved) == 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    Check(back);
    REF<_SkinMesh> again(new _SkinMesh(Device()));
    Check(again->Load(back, "again", 0) == 1 && again->RestoreResource() == 1);
    Check(again->m_Tables.Points.size() == mesh->m_Tables.Points.size() &&
          again->m_Tables.Palette == mesh->m_Tables.Palette);
}
// A stored skin made by the saver: two bones, a palette and no points (a
// mesh built in code has no vertices).
void WriteSeeds(const char* folder)
{
    using namespace k3d::model;
    REF<_SkinMesh> mesh(new _SkinMesh(Device()));
    mesh->m_Tables.AllBone = {K3Matrix4(qfxIdentityMatrix), K3Matrix4(qfxIdentityMatrix)};
    mesh->m_Tables.Palette = {1, 0};
    mesh->m_Tables.RefBone = {1};
    XbcFileWrite writer;
    mesh->Save(&writer);
    modeltest::Bytes bytes;
    if (!modeltest::SaveBytes(writer, bytes))
        std::abort();
    bytes.insert(bytes.begin(), uint8_t(1));
    modeltest::WriteSeedFiles(folder, {{"node", bytes}});
}
} // namespace

// With ORVANE_FUZZ_SEEDS set to a folder, writes the saver's seed there and
// ends.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace k3d::model;
    if (size < 1)
        return 0;
    if (data[0] & 1)
    {
        SkinMesh(data + 1, size - 1);
        return 0;
    }
    ++data;
    --size;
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
