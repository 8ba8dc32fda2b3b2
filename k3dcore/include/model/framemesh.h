#pragma once
// k3d::model::_FrameMesh, the rigid mesh resource of "KMS FRAM" model
// files: a static mesh with per-subset materials, vertex streams that may
// hold several vertex keys, an optional morpher, the tracks "Track" and
// "AbsTrack", and an extension node kept opaque for the render-ables that
// own the mesh.
//
// Load reads only the header and keeps the node; the device buffers are
// made from the kept node by RestoreResource, dropped on device loss
// (InvalidateResource = DeleteResource) and made again by the next restore.
//
// A subset is drawn on one of two paths. The hardware path binds the two
// vertex keys around the time to usage indices 0 and 1 and lets the shader
// blend them by the tween factor; the software path blends on the
// processor and binds index 0 only.
//
// Stored form (XBC): "Magic" "KMS FRAM", "Version" 2, the mesh's own items,
// "Position" and "Normal" streams, "ExtData" when there is one, "Track" and
// "AbsTrack". Flat form: the magic, the mesh, position, normal and tangent
// streams, "Track".
//
// Render thread only.
#include <cstdint>

#include "d3dx9math.h"
#include "k3dcore_api.h"
#include "k3dinterface.h"
#include "k3dmaterial.h"
#include "k3drenderarg.h"
#include "model/mesh.h"
#include "model/track.h"
#include "qfxstring.h"
#include "vref.h"

class ID3DXMesh;
class XbcNode;
class XbcNodeWriter;
struct VMemoryReader;

namespace k3d
{
class _Technique;
}

namespace k3d::model
{
inline constexpr uint64_t IID_FrameMesh = qfxMakeId(0xC70F323B, 0x44BEE183);

// Component codes of CalcVertex.
inline constexpr DWORD kCalcPosition = 0x2;
inline constexpr DWORD kCalcNormal = 0x10;
inline constexpr DWORD kCalcTexture = 0x100;
inline constexpr DWORD kCalcTangent = 0x100000;

// Load option: every draw on the software path.
inline constexpr DWORD kSoftwareVertexOption = 0x8000;

class K3DCORE_API _FrameMesh : public SharedRes
{
public:
    explicit _FrameMesh(_Device* device, VIUnknown* outer = nullptr);
    // FinalCleanup.
    ~_FrameMesh() override;

    // The null id and the frame-mesh id; others as a shared resource.
    int QueryInterface(uint64_t iid, void** out) override;
    // Everything released: mesh, tracks, nodes, name; then the chain and
    // the manager. 1.
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // The device buffers from the kept node: 1 when already loaded, 0
    // without a node or when it does not load.
    int RestoreResource() override;
    // The mesh's device objects released, size 0. 1.
    int InvalidateResource() override { return DeleteResource(); }
    int DeleteResource() override;

    // Keeps the node and the name and reads the header (materials, key
    // times, "Track"): 1, or 0 for a null node, another magic or a value
    // of the wrong kind.
    int Load(XbcNode* node, const char* name, DWORD options);
    // 1.
    int Save(XbcNodeWriter* node) const;

    // One subset, on the software path with kSoftVertex or the software
    // option, else the hardware path: 1 drawn, 0 skipped. A material set
    // given must hold the subset.
    int Render(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials = nullptr);
    int HardRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials = nullptr);
    int SoftRender(const D3DXMATRIX& world, _RenderArgument& argument, _MtlSet* materials = nullptr);

    // The streams of the component mask at the time into their own blend
    // buffers: 1, or 0 without a device.
    int CalcVertex(DWORD components, const TimeTick& time, DWORD flags);
    // Vertices [first, end) of one component into out, three floats (two
    // for texture coordinates) each: 1, or 0 for another code or a range
    // the stream does not hold. Positions only advance the morpher time.
    int CalcVertex(float* out, uint32_t first, uint32_t end, DWORD component, const TimeTick& time,
                   DWORD flags);

    // Drops the loaded content and makes empty buffers for a mesh built in
    // code: the mesh's result.
    int CreateStaticMesh(uint32_t primitives, D3DPRIMITIVETYPE type, uint32_t vertexCount, DWORD components,
                         DWORD options);

    // Vertex-shader constants the next hardware draw uploads in its first
    // pass (the caller keeps the vectors alive until then).
    void SetPendingVSConstants(const D3DXVECTOR4* vectors, uint32_t count, uint32_t firstRegister)
    {
        m_pVSConstants = vectors;
        m_nVSConstants = count;
        m_nVSFirst = firstRegister;
    }
    bool HasPendingVSConstants() const { return m_pVSConstants != nullptr; }

    XbcNode* get_ExtendData() const { return m_pExtData.get(); }
    // The extension node, made empty when there is none.
    XbcNode* ForceExtendData();
    DWORD GetOptions() const { return m_dwOptions; }

    // ---- members, in order ----
    _Mesh m_Mesh;
    REF<XbcNode> m_pExtData;
    _TrackData m_Track;
    _TrackData m_AbsTrack;
    const D3DXVECTOR4* m_pVSConstants = nullptr;
    uint32_t m_nVSConstants = 0;
    uint32_t m_nVSFirst = 0;
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pSource;

protected:
    // Everything, device buffers included: 1, or 0 for another magic or a
    // form that does not load.
    int __Load(XbcNode* node, DWORD options);
    int __Load(VMemoryReader& reader, DWORD options);

private:
    friend struct FrameMeshAccess;
    // The subset's material and its textures; null when the subset is
    // skipped.
    _MtlAtom* PrepareSubset(const _RenderArgument& argument, _MtlSet* materials);
    _Technique* FindTechnique(const _MtlAtom& atom, const _RenderArgument& argument, DWORD modelFlags);
    void PlaceAndDeclare(const D3DXMATRIX& world, _Technique* technique, float tween);
    // The positions blended and morphed on the processor when the argument
    // asks for the morpher and the mesh has one: true when it did.
    bool MorphPositions(const TweenParam& tween, const _RenderArgument& argument);
    int DrawPasses(_Technique* technique, const _RenderArgument& argument, bool uploadConstants);

    DWORD m_dwOptions = 0;
};

// A frame mesh over a copy of a D3DX mesh's vertices (position, normal,
// colours, the first texture coordinates) and indices, 32-bit past 65,535
// vertices, with its box and one white material; null when the device or
// the mesh cannot give one.
K3DCORE_API REF<_FrameMesh> D3DXMesh2FrameMesh(_Device* device, ID3DXMesh* mesh, DWORD options);
} // namespace k3d::model
