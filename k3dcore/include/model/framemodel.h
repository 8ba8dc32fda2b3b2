#pragma once
// k3d::model::_FrameModel, the render-able of one frame mesh: a material
// set of its own built from the mesh's shared atoms, one render pipe entry
// per subset that has indices, and subsets turned to face the camera when
// their material's face style asks for it. Several frame models may share
// one mesh (the loader's cache hands out the same one per file).
//
// Vertex-shader constants set on the model are handed to the mesh before
// each subset; while they are set the model's box is theirs.
//
// One part: every part argument is ignored. Render thread only.
#include <cstdint>

#include "k3dmaterial.h"
#include "k3drenderable.h"
#include "model/framemesh.h"
#include "vref.h"

namespace k3d::model
{
inline constexpr uint64_t IID_FrameModel = qfxMakeId(0x3F13BA36, 0x44F63D10);

class K3DCORE_API _FrameModel : public AuxIUnknown<_FrameModel, _RenderAble>
{
public:
    explicit _FrameModel(VIUnknown* outer = nullptr);
    ~_FrameModel() override;

    // The null id and the frame-model id; then the render-able's ids;
    // others to the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    int PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags) override;
    // One entry per subset with indices, last subset first: the visibility
    // (0 or 1 by the frustum, 2 untested with kNoFrustumTest).
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    // The same subsets drawn now, first to last, each between the
    // callback's two calls.
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const TimeTick& time, unsigned long flags) override;
    // The mesh's "Track" at the time, with its matrix rebuilt from the
    // rotation, position and scale.
    int GetTrackMatrix(TrackNode& out, const TimeTick& time) override;
    int RestoreObjects() override;
    int FinalCleanup() override;
    void RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time,
                        unsigned long colour) override;
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override;
    unsigned get_PartCount() const override { return 1; }
    // The mesh's extension node, made empty when it has none.
    XbcNode* get_ExtendData(unsigned part) const override;
    unsigned get_MtlCount(unsigned part) const override;
    _MtlAtom* get_Mtl(unsigned part, unsigned index) const override;
    _SharedMtlAtom* get_SharedMtl(unsigned part, unsigned index) const override;
    _Mesh* get_Mesh(unsigned part) const override;
    unsigned get_ActCount() const override;
    int get_ActDuration(unsigned action) const override;
    unsigned get_VertexCount(unsigned part) const override;

    // The constants handed to the mesh before each subset; with vectors
    // the model's box is theirs (grown by 0.01), without the mesh's again.
    virtual void SetVSConstants(const float* vectors, uint32_t count, uint32_t firstRegister);
    // Holds the mesh and rebuilds the materials from it; null changes
    // nothing. Returns mesh.
    virtual _FrameMesh* set_Model(_FrameMesh* mesh);
    _FrameMesh* get_Model() const { return m_pMesh.get(); }

    // A new mesh built in code on the device: 1, or 0 when its buffers
    // cannot be made (the new mesh stays held).
    int CreateStaticMesh(_Device* device, uint32_t primitives, D3DPRIMITIVETYPE type, uint32_t vertexCount,
                         DWORD components, DWORD options);

    // The matrix a subset is drawn with: the world matrix, or for face
    // style 1 (2) the camera's billboard (upright billboard) frame scaled
    // by the world's axes at the world's translation.
    static K3Matrix4 SubsetMatrix(_Device* device, const K3Matrix4& world, const _MtlAtom& atom);

    // ---- members, in order ----
    _MtlSet m_MtlSet;
    REF<_FrameMesh> m_pMesh;
    const float* m_pVSConstants = nullptr;
    uint32_t m_nVSConstants = 0;
    uint32_t m_nVSFirst = 0;
    K3RadiusBox3 m_Box = K3RadiusBox3::EMPTYBOX;

protected:
    // The frustum test of both render operations, the mesh's box drawn
    // for kDrawBox: false when the caller stops (not visible, kBoxesOnly).
    bool Cull(_Device* device, const K3Matrix4& world, const _RenderArgument& argument,
              ENUM_VISUAL_TYPE& visibility);
};

// A new frame mesh on the device, a new frame model; null without memory.
K3DCORE_API REF<_FrameMesh> _HlpCreateFrameMesh(_Device* device);
K3DCORE_API REF<_FrameModel> _HlpCreateFrameModel();
} // namespace k3d::model
