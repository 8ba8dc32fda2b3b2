// The skin and composition loaders on arbitrary input. The first byte
// picks the loader: even, the table reader, whose next 24 bytes are the
// counts a skin node announces (version, initial matrices, records,
// palette, referenced bones, vertices) and the rest the node's data block,
// and what was read is skinned on both paths; odd below 0x80, the skin
// mesh on the null device, the rest an XBC file: loaded, restored,
// skinned, saved and loaded back; odd from 0x80, a skin composition, the
// rest an XBC file: loaded, restored, its player evaluated, drawn in
// software into the meshes, saved and loaded back.
//
// What must hold: no read or write outside the data, no allocation beyond
// what the block holds, no exception; what was read names only bones of
// its own tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "fuzzprogram.h"
#include "model/skindata.h"
#include "model/skinmesh.h"
#include "model/skinmuster.h"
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
// The 8-byte magic as the loaders compare it.
constexpr int64_t MagicOf(const char (&text)[9])
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | uint8_t(text[i]);
    return int64_t(v);
}

void Muster(const uint8_t* data, size_t size)
{
    using namespace k3d::model;
    REF<XbcFile> node = modeltest::ReadBack(modeltest::Bytes(data, data + size));
    if (!node || !Device())
        return;
    REF<_SkinMuster> muster(new _SkinMuster(Device()));
    if (muster->Load(node, "fuzz.kms", 0) != 1)
        return;
    muster->RestoreObjects();
    _SkinPlayer* player = muster->get_Player();
    Check(player->get_BoneCount() == (player->get_Skeleton() ? player->get_Skeleton()->get_BoneCount() : 0));
    player->set_BlendDuration(50);
    for (int64_t t = 0; t < 3; ++t)
    {
        const k3d::TimeTick time{t * 40, t * 40};
        player->UpdateBone(time, K3Matrix4::IDENTITY);
        player->SoftProcessSkin(time, 0);
        player->GetBoneMatrix(0, time, 0);
    }
    XbcFileWrite saved;
    Check(muster->Save(&saved) == 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    Check(back);
    REF<_SkinMuster> again(new _SkinMuster(Device()));
    Check(again->Load(back, "again", 0) == 1);
    Check(again->get_Player()->get_SkinCount() == player->get_SkinCount());
}

// A stored skin of six points over two bones, on a mesh of six vertices
// built in code.
void SaveSkin(XbcNodeWriter* node)
{
    using namespace k3d::model;
    REF<_SkinMesh> mesh(new _SkinMesh(Device()));
    if (!mesh->m_Mesh.CreateStaticMesh(Device(), 2, D3DPT_TRIANGLELIST, 6, D3DFVF_XYZ | D3DFVF_NORMAL, 0))
        std::abort();
    D3DXMATRIX down;
    D3DXMatrixTranslation(&down, 0, -1, 0);
    mesh->m_Tables.AllBone = {K3Matrix4(qfxIdentityMatrix), K3Matrix4(down)};
    mesh->m_Tables.Palette = {1, 0};
    mesh->m_Tables.RefBone = {0, 1};
    for (uint32_t v = 0; v < 6; ++v)
    {
        SkinPoint p;
        std::memset(&p, 0, sizeof p);
        p.nBone = v % 3;
        p.vPos = D3DXVECTOR3(float(v & 1), float(v / 2), 0);
        p.vNormal = D3DXVECTOR3(0, 0, -1);
        p.uBone[0] = v / 3;
        p.fWeight[0] = p.nBone == 2 ? 0.5f : 1.0f;
        p.uBone[1] = 1;
        p.fWeight[1] = 0.5f;
        mesh->m_Tables.Points.push_back(p);
    }
    mesh->Save(node);
}

// A composition by hand: two bones of two parts, one action on part 1
// moving bone 1 over two keys, slots 0 and 2 of three holding the skin.
void SaveMuster(XbcNodeWriter& w)
{
    using namespace k3d::model;
    w.SetMagic(MagicOf("KMS SNMT"));
    XbcNodeWriter* skeleton = w.GetNodeForce("Skeleton");
    skeleton->SetMagic(MagicOf("KMS SKEL"));
    skeleton->SetValueI("Version", 1);
    skeleton->SetValueDW("PartCount", 2);
    skeleton->SetValueDW("BoneCount", 2);
    SkeletonPart parts[2] = {};
    SkeletonBone bones[2] = {};
    bones[0].Name[0] = u'a';
    bones[0].Parent = -1;
    bones[1].Name[0] = u'b';
    bones[1].Parent = 0;
    skeleton->m_data.Write(parts, sizeof parts);
    skeleton->m_data.Write(bones, sizeof bones);
    w.SetValueDW("PartCount", 2);
    XbcNodeWriter* action = w.GetNodeForce("Part1");
    action->SetMagic(MagicOf("KMS ACTP"));
    action->SetValueI("Version", 1);
    action->SetValueData("BoundBox", K3Box3{{-1, 0, -1}, {1, 2, 1}});
    action->SetValueI("PartIndex", 1);
    action->SetValueDW("BoneCount", 1);
    XbcNodeWriter* keys = action->AddNode("KeyTime");
    keys->SetValueI("Version", 1);
    keys->SetValueDW("Duration", 100);
    keys->SetValueDW("FrameCount", 2);
    keys->SetValueDW("KeyCount", 2);
    const uint32_t times[2] = {0, 100};
    keys->m_data.Write(times, sizeof times);
    const uint32_t bone = 1;
    action->m_data.Write(&bone, 4);
    BoneNode poses[2] = {DefaultBoneNode(), DefaultBoneNode()};
    poses[1].Position = D3DXVECTOR3(0, 1, 0);
    BuildMatrixA(poses[1]);
    action->m_data.Write(poses, sizeof poses);
    w.SetValueDW("SkinCount", 3);
    SaveSkin(w.GetNodeForce("Skin0"));
    SaveSkin(w.GetNodeForce("Skin2"));
}

void WriteSeeds(const char* folder)
{
    XbcFileWrite skin, muster;
    SaveSkin(&skin);
    SaveMuster(muster);
    modeltest::Bytes skinBytes, musterBytes;
    if (!modeltest::SaveBytes(skin, skinBytes) || !modeltest::SaveBytes(muster, musterBytes))
        std::abort();
    skinBytes.insert(skinBytes.begin(), uint8_t(1));
    musterBytes.insert(musterBytes.begin(), uint8_t(0x81));
    modeltest::WriteSeedFiles(folder, {{"node", skinBytes}, {"muster", musterBytes}});
}
} // namespace

// With ORVANE_FUZZ_SEEDS set to a folder, writes the saver's seed there and
// ends.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzprogram::WriteSeedsOnRequest(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace k3d::model;
    if (size < 1)
        return 0;
    if (data[0] & 1)
    {
        if (data[0] & 0x80)
            Muster(data + 1, size - 1);
        else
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
