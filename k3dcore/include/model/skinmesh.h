#pragma once
// k3d::model::_SkinMesh, the skin resource of "KMS SKIN" model files: a mesh
// whose vertices follow skeleton bones through the skin tables of
// model/skindata.h.
//
// Load reads only the mesh header and keeps the node; the skin tables and
// the device streams are made from the kept node by RestoreResource,
// dropped on device loss and made again by the next restore.
//
// Positions and normals live in the skin points; the mesh's position and
// normal streams hold either the bind pose (for the hardware path, which
// skins in the shader from the bone-index and bone-weight streams) or the
// skinned vertices written by the software path. The refill flag says the
// streams may hold skinned or morphed data and must be refilled before a
// hardware draw.
//
// Stored form (XBC): "Magic" "KMS SKIN", "Version" 3, the "Mesh" child,
// "AllBone", "SkinCount", "BoneCount", "RefBone", "ExtData" when there is
// one; the node's data block holds the tables.
//
// Render thread only.
#include <cstdint>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3dinterface.h"
#include "k3dmaterial.h"
#include "k3dtimetick.h"
#include "model/framemesh.h"
#include "model/mesh.h"
#include "model/skindata.h"
#include "qfxstring.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;
struct VMemoryReader;

namespace k3d
{
class _Shader;
}

namespace k3d::model
{
inline constexpr uint64_t IID_SkinMesh = qfxMakeId(0x654AF621, 0x441D80B5);

class K3DCORE_API _SkinMesh : public SharedRes
{
public:
    explicit _SkinMesh(_Device* device, VIUnknown* outer = nullptr);
    // FinalCleanup.
    ~_SkinMesh() override;

    // The null id and the skin-mesh id; others as a shared resource.
    int QueryInterface(uint64_t iid, void** out) override;
    // Everything released, the name emptied; then the chain and the
    // manager. 1.
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // Tables and device streams from the kept node: 1 when already
    // loaded, 0 without a node or when it does not load.
    int RestoreResource() override;
    // The mesh's device objects and both bone streams released, size 0. 1.
    int InvalidateResource() override { return DeleteResource(); }
    int DeleteResource() override;

    // Keeps the node and the name and reads the mesh header: 1, or 0 for
    // a null node or another magic (the node stays kept).
    int Load(XbcNode* node, const char* name, DWORD options);
    // Restores the resource, then writes the node as version 3. 1.
    int Save(XbcNodeWriter* node);

    // The device streams from the tables: 0 when a stream cannot be made
    // or locked.
    int __BuildData(_Device* device, DWORD options);

    // out[b] = AllBone[b] x skeleton[b] for every palette bone b below
    // outCount; the identity for a bone the skeleton (skeletonCount
    // matrices) does not have. 0 for a null skeleton.
    int ProcessInitMatrix(const D3DXMATRIX* skeleton, uint32_t skeletonCount, D3DXMATRIX* out,
                          uint32_t outCount) const
    {
        return model::ProcessInitMatrix(m_Tables, skeleton, skeletonCount, out, outCount);
    }

    // Skinned positions and normals (bind values without matrices) into
    // the mesh's streams, the morpher applied when the flags ask for it: 1,
    // or 0 without skin points or a position buffer.
    int SoftProcessSkin(const D3DXMATRIX* matrices, uint32_t matrixCount, const TimeTick& time, DWORD flags);

    // The requested components (kCalcPosition, kCalcNormal) skinned into
    // the mesh's streams; texture coordinates and tangents the mesh blends
    // itself. 1.
    int CalcVertex(const D3DXMATRIX* matrices, uint32_t matrixCount, DWORD components, const TimeTick& time,
                   DWORD flags);
    // Vertices [first, end) of one component into out, three floats each:
    // positions with kCalcPosition, else normals. 1, or 0 for neither.
    int CalcVertex(const D3DXMATRIX* matrices, uint32_t matrixCount, float* out, uint32_t first, uint32_t end,
                   DWORD components, const TimeTick& time, DWORD flags);

    // One subset skinned in the shader by the "BoneMatrix" palette of
    // matrices (indexed by skeleton bone); when the effect has no skinned
    // variant, skinned here and drawn by SoftRender. 1 when drawn.
    int HardRender(const D3DXMATRIX* matrices, uint32_t matrixCount, const D3DXMATRIX& world,
                   _RenderArgument& argument, _MtlSet* materials);
    // One subset of the streams as they are (skinned by SoftProcessSkin)
    // with an ordinary variant. 1 when drawn.
    int SoftRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials);

    // The bind pose back into the position stream (and the normal stream
    // with positionsAndNormals), the morpher applied with applyMorpher.
    void __FillPositionNormalStream(int positionsAndNormals, int applyMorpher);

    // Never set by this system: false.
    bool IsTextureCreated() const;
    bool get_LoadMeshTex() const { return m_bLoadMeshTex; }
    void set_LoadMeshTex(bool on) { m_bLoadMeshTex = on; }
    bool NeedsRefill() const { return m_bRefill; }
    DWORD GetOptions() const { return m_dwOptions; }
    XbcNode* get_ExtendData() const { return m_pExtData.get(); }
    // The extension node, made empty when there is none.
    XbcNode* ForceExtendData();

    // ---- members, in order ----
    _MtlAtom* m_pMtlAtom = nullptr;
    bool m_bRefill = true;
    _Mesh m_Mesh;
    _StreamPair m_BoneIndex;
    _StreamPair m_BoneWeight;
    SkinTables m_Tables;
    std::vector<D3DXVECTOR3> m_Scratch;
    REF<XbcNode> m_pExtData;
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pSource;
    bool m_bLoadMeshTex = true;

protected:
    // Everything, device streams included: 1, or 0 for another magic, a
    // missing "Version" or tables that do not fit their block.
    int __Load(XbcNode* node, DWORD options);
    // The flat form: the magic, the mesh, then the initial matrices, skin
    // points, palette and referenced bones, each after its count.
    int __Load(VMemoryReader& reader, DWORD options);

private:
    friend struct SkinMeshAccess;
    // The morpher, when the flags ask for it and the mesh has one, with its
    // time moved to the clock unless kKeepMorphTime.
    bool MorpherApplies(DWORD flags) const;
    void UpdateMorphTime(const TimeTick& time, DWORD flags);
    int LoadFlat(VMemoryReader& reader, DWORD options);
    // What both forms check once the tables are read: 1, or 0.
    int FinishLoad(uint64_t size, DWORD options);
    // The argument's subset's atom and the variant of the model type for
    // it (null when it did not compile); null when the subset is not there.
    _MtlAtom* SubsetShader(const _RenderArgument& argument, _MtlSet* materials, uint32_t type, uint32_t bones,
                           _Shader*& shader, uint32_t& technique);
    // The variant's technique and the atom of the argument's subset, the
    // material applied; null when the subset is not drawn now.
    _Technique* PrepareDraw(_Shader* shader, uint32_t technique, _MtlAtom& atom, const _RenderArgument& argument);
    // World, declaration, streams and passes, once the bind pose or the
    // skinned vertices are in the streams; with matrices the palette is
    // published and the bone streams bound.
    int DrawSubset(const D3DXMATRIX& world, _Technique* technique, const TweenParam& tween,
                   const _RenderArgument& argument, const D3DXMATRIX* matrices, uint32_t matrixCount);
    DWORD PositionLock() const;
    DWORD NormalLock() const;

    DWORD m_dwOptions = 0;
};

// One skin slot of a skin player: the skin mesh and working copies of its
// materials.
class K3DCORE_API _SkinInst
{
public:
    _SkinInst() = default;
    _SkinInst(const _SkinInst& src);
    _SkinInst& operator=(const _SkinInst& src);
    ~_SkinInst() = default;

    // A new mesh replaces the held one. Null empties the material set and
    // returns null; otherwise the set is rebuilt from the mesh's materials
    // and the mesh returned (null when that fails; the mesh stays held).
    _SkinMesh* set_Skin(_SkinMesh* mesh);
    _SkinMesh* get_Skin() const { return m_pSkin.get(); }

    _MtlSet m_MtlSet;
    int m_bHide = 0;
    REF<_SkinMesh> m_pSkin;
};
} // namespace k3d::model
