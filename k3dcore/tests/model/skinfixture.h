#pragma once
// Skin meshes as stored, for the skin tests: records of both layouts, a
// node of the given tables over a frame fixture's mesh, and a mesh loaded
// and restored from it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "framefixture.h"
#include "k3dtest.h"
#include "k3dtimetick.h"
#include "model/action.h"
#include "model/skinmesh.h"
#include "modelfixture.h"

namespace skintest
{
using k3d::model::_SkinMesh;
using k3d::model::SkinPoint;
using k3d::model::SkinPoint_V1;
using modeltest::Bytes;

template <class R>
R Record(uint32_t n, std::vector<uint32_t> bones, std::vector<float> weights, D3DXVECTOR3 pos)
{
    R r;
    std::memset(&r, 0, sizeof(r));
    r.nBone = n;
    r.vPos = pos;
    r.vNormal = D3DXVECTOR3(0, 0, -1);
    for (uint32_t j = 0; j < 8; ++j)
    {
        r.uBone[j] = j < bones.size() ? bones[j] : 3;
        r.fWeight[j] = j < weights.size() ? weights[j] : 0.25f;
    }
    return r;
}

struct SkinSpec
{
    const char* magic = "KMS SKIN";
    bool version = true;
    int32_t versionValue = 1;
    uint32_t vertices = 6; // of the mesh
    std::vector<D3DXMATRIX> allBone;
    Bytes records;
    uint32_t recordCount = 0;
    std::vector<uint32_t> palette = {1, 0};
    std::vector<uint32_t> refBone = {0, 1};
    std::vector<uint32_t> map;
    size_t cut = 0;
    // The mesh's subsets (index counts) and their materials.
    std::vector<uint32_t> subsets = {6};
    std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 5};
    // Texture coordinates and white vertex colours, as the default effect
    // reads them.
    bool uvAndColour = false;
    std::function<void(k3d::_SharedMtlAtom&, size_t)> material;
    K3Box3 box = K3Box3{{0, 0, 0}, {1, 1, 0}};
};

inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Three shared records over six vertices: bone 0 alone, half bone 0 and
// half bone 1, no influence.
inline SkinSpec SharedSkin()
{
    SkinSpec s;
    s.allBone = {Translation(0, 0, 0), Translation(0, -1, 0)};
    const SkinPoint_V1 r[3] = {Record<SkinPoint_V1>(1, {0}, {1}, D3DXVECTOR3(0, 0, 0)),
                               Record<SkinPoint_V1>(2, {0, 1}, {0.5f, 0.5f}, D3DXVECTOR3(0, 1, 0)),
                               Record<SkinPoint_V1>(0, {}, {}, D3DXVECTOR3(1, 1, 0))};
    for (const auto& x : r)
        meshtest::Put(s.records, x);
    s.recordCount = 3;
    s.map = {0, 1, 2, 2, 1, 0};
    return s;
}

inline REF<XbcFile> SkinNode(const SkinSpec& s)
{
    return meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf(s.magic));
            if (s.version)
                w.SetValueI("Version", s.versionValue);
            frametest::FrameSpec mesh;
            mesh.positions = {std::vector<float>(s.vertices * 3, 0.0f)};
            mesh.indices = s.indices;
            mesh.uvAndColour = s.uvAndColour;
            mesh.subsets = s.subsets;
            mesh.material = s.material;
            mesh.box = s.box;
            frametest::PutFrame(*w.GetNodeForce("Mesh"), mesh);
            w.SetValueDW("AllBone", uint32_t(s.allBone.size()));
            w.SetValueDW("SkinCount", s.recordCount);
            w.SetValueDW("BoneCount", uint32_t(s.palette.size()));
            w.SetValueDW("RefBone", uint32_t(s.refBone.size()));
            if (s.versionValue < 3)
                w.SetValueDW("VertexCount", uint32_t(s.map.size()));
            Bytes data;
            for (const auto& m : s.allBone)
                meshtest::Put(data, m);
            data.insert(data.end(), s.records.begin(), s.records.end());
            for (uint32_t v : s.palette)
                meshtest::Put(data, v);
            for (uint32_t v : s.refBone)
                meshtest::Put(data, v);
            for (uint32_t v : s.map)
                meshtest::Put(data, v);
            data.resize(data.size() - s.cut);
            meshtest::WriteData(&w, data);
        });
}

inline REF<_SkinMesh> Loaded(k3dtest::BuiltDevice& d, const SkinSpec& s, int* restored = nullptr)
{
    REF<XbcFile> node = SkinNode(s);
    REF<_SkinMesh> mesh(new _SkinMesh(&d.device()));
    if (!node || mesh->Load(node, "hero.kms", 0) != 1)
        return {};
    const int r = mesh->RestoreResource();
    if (restored)
        *restored = r;
    return r == 1 ? mesh : REF<_SkinMesh>();
}

// ---- poses and times for the players ----

// A key pose turned by q at p (w 1), matrix B a copy of A.
inline k3d::model::BoneNode PoseOf(D3DXQUATERNION q, D3DXVECTOR3 p)
{
    k3d::model::BoneNode n = k3d::model::DefaultBoneNode();
    n.Rotation = q;
    n.Position = p;
    n.PositionW = 1.0f;
    k3d::model::BuildMatrixA(n);
    n.MatrixB = n.MatrixA;
    return n;
}

inline k3d::model::BoneNode At(float x, float y, float z)
{
    return PoseOf(D3DXQUATERNION(0, 0, 0, 1), D3DXVECTOR3(x, y, z));
}

// The same animation and clock time.
inline k3d::TimeTick Tick(int64_t ms)
{
    return k3d::TimeTick{ms, ms};
}

// Bone 0 a root, bone 1 its child (or of the parent given), in two parts.
inline REF<k3d::model::_Skeleton> TwoBones(k3d::_Device& device, int32_t parentOfOne = 0)
{
    modeltest::SkeletonSpec s;
    s.parts = {modeltest::Part(0), modeltest::Part(1)};
    s.bones = {modeltest::Bone(u"lower", -1), modeltest::Bone(u"upper", parentOfOne)};
    REF<k3d::model::_Skeleton> skeleton(new k3d::model::_Skeleton(&device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(s));
    EXPECT_EQ(skeleton->Load(doc.get(), "two.k3ske"), 1);
    return skeleton;
}

inline D3DXVECTOR3 Where(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}
} // namespace skintest
