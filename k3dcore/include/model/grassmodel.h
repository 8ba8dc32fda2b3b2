#pragma once
// k3d::_GrassModel, the render-able of a field of grass parts: each part an
// instanced grass mesh bound to a frame mesh (_GrassMeshEx), its position
// in the list its part (subset) index; an entry may be null. The model
// keeps the wind vector and the distance all parts are drawn with and the
// union box of the parts.
//
// Instance positions are world positions: the world matrix the render
// operations get is not used. PipeRender queues one entry per visible part
// that has a frame mesh; ImmediateRender draws the visible parts at once.
//
// Three stored forms: an XML placement file (_HlpLoadGrassModelFromXml:
// frame mesh files and placed instances), the model node (Save / Load:
// parts with their frame meshes and 16-byte instances) and the instance
// node (SaveInstance / LoadInstance: compact instance records per part).
// A model that Load read draws: each part with a frame mesh builds its
// grass data, and the box is recomputed. Parts LoadInstance made hold
// instances only.
//
// Render thread only; the reference count is interlocked.
#include <cstdint>

#include "k3drenderable.h"
#include "k3dstl.h"
#include "model/grassmesh.h"
#include "vref.h"

class XbcNode;
class XbcNodeWriter;

namespace k3d
{
class _Shader;

inline constexpr uint64_t IID_GrassModel = qfxMakeId(0x4725D832, 0x48ED73E2);

class K3DCORE_API _GrassModel : public AuxIUnknown<_GrassModel, _RenderAble>
{
public:
    explicit _GrassModel(VIUnknown* outer = nullptr);
    // Wind, distance, box and detail, and a copy of every part (its own
    // instances, the same frame mesh and grass data); null parts stay null.
    _GrassModel(const _GrassModel& src);
    _GrassModel& operator=(const _GrassModel& src);
    // FinalCleanup.
    ~_GrassModel() override;

    // The null id and the grass-model id; then the render-able's ids.
    int QueryInterface(uint64_t iid, void** out) override;

    // A property set that declares nothing.
    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    // The part's frame mesh's: 0 for a part out of range, null or without
    // one (as for every per-part operation below).
    int PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags) override;
    // The model box by the frustum (2 untested with kNoFrustumTest), then
    // the non-empty parts from the last, their boxes tested when the model
    // is partly visible; one entry per part with a frame mesh. The
    // visibility.
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    // The same test, every part that passes drawn now.
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const TimeTick& time, unsigned long flags) override;
    int GetTrackMatrix(model::TrackNode& out, const TimeTick& time) override;
    // Every part, last first. 1.
    int RestoreObjects() override;
    // Every part, last first, then no parts. 1.
    int FinalCleanup() override;
    // The argument's part: its result, 0 for a part out of range or null.
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    unsigned get_PartCount() const override { return unsigned(parts.size()); }
    XbcNode* get_ExtendData(unsigned part) const override;
    unsigned get_MtlCount(unsigned part) const override;
    _MtlAtom* get_Mtl(unsigned part, unsigned index) const override;
    _SharedMtlAtom* get_SharedMtl(unsigned part, unsigned index) const override;
    model::_Mesh* get_Mesh(unsigned) const override { return nullptr; }
    unsigned get_ActCount() const override { return 1; }
    int get_ActDuration(unsigned) const override { return 1; }
    unsigned get_VertexCount(unsigned part) const override;

    // The model node: 1, or 0 and no change for a null node, a "version"
    // other than 1 or a "Count" the node cannot back (see the .cpp). A value
    // of the wrong kind throws qfx_bad_cast, the model left as it was.
    int Load(_Device* device, XbcNode* node, DWORD flags);
    // 0 for a null writer, else 1.
    int Save(XbcNodeWriter* writer) const;
    // The instance node, as Load; the parts hold instances only.
    int LoadInstance(_Device* device, XbcNode* node, float scale);
    int SaveInstance(XbcNodeWriter* writer, float scale) const;
    // The empty box grown by every non-null part's.
    void UpdateBoundBox();
    // Shuffles every part's instances.
    void RandomPosition();
    // Every non-empty part, last first, percent % of its instances with
    // the caller's effect: no culling, no wind or centre.
    void DirectRender(_Device* device, _Shader* shader, uint32_t percent);
    unsigned set_Detail(unsigned value) { return detail = value; }

    // ---- members, in order ----
    K3Vector4 wind{0.0f, 0.0f, 0.1f, 0.1f};
    float distance = 50.0f;
    stl::qfx_vector<REF<_GrassMeshEx>> parts;
    K3RadiusBox3 box = K3RadiusBox3::EMPTYBOX;
    uint32_t detail = 0;

protected:
    // The part at the index, or null.
    _GrassMeshEx* PartAt(unsigned part) const;
    model::_FrameMesh* FrameAt(unsigned part) const;
    // The model test and the boxes of both render operations: false when
    // the caller stops (not visible, kBoxesOnly).
    bool Cull(_Device* device, const _RenderArgument& argument, bool maybe, ENUM_VISUAL_TYPE& visibility);
    // Whether the part is drawn or queued under the model's visibility; its
    // box drawn with kDrawBox.
    bool PartPasses(_Device* device, const _GrassMeshEx* part, const _RenderArgument& argument,
                    ENUM_VISUAL_TYPE visibility);
    // Material, wind, centre and distance, then all its instances.
    int DrawPart(_Device* device, _GrassMeshEx& part, const _RenderArgument& argument);
    // The parts of a node's children, each filled by load; null where no
    // child is. False when the count cannot be backed.
    template <class Fill>
    bool ReadParts(_Device* device, XbcNode* node, stl::qfx_vector<REF<_GrassMeshEx>>& out, Fill fill);
};

// The model of an XML placement file; null when the file cannot be read or
// parsed, or its root's "version" is not "1".
K3DCORE_API REF<_GrassModel> _HlpLoadGrassModelFromXml(_Device* device, const char* path, DWORD flags);
} // namespace k3d
