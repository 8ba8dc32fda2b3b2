#pragma once
// k3d::_RenderAble, the one interface of every drawable engine object, and
// k3d::_MyRenderAble, the render-able that draws itself in one subset with
// one material of its own.
//
// A render-able is culled by its bound box, then either queued in the
// device's render pipe (PipeRender: one pooled entry per subset, each
// holding the object, a copy of the argument and the world matrix) or
// drawn at once (ImmediateRender). The pipe later asks each entry to draw,
// which calls DrawSubset with the entry's matrix and argument copy.
//
// The interface holds no data. Counting is the concrete class's, in the
// aggregation pattern (AuxIUnknown): with an outer object every AddRef and
// Release goes there.
//
// Render thread only; references may be dropped on other threads.
#include <cstdint>

#include "atlcomptr.h"
#include "k3box.h"
#include "k3dcore_api.h"
#include "k3dinterface.h"
#include "k3dmaterial.h"
#include "k3drenderarg.h"
#include "k3dtimetick.h"
#include "k3frustum.h"
#include "k3matrix.h"
#include "propertyextraction.h"
#include "vobject.h"

class XbcNode;

namespace k3d
{
class _Device;
class _SharedMtlAtom;
class _Texture;
namespace model
{
class _Mesh;
struct TrackNode;
} // namespace model

inline constexpr uint64_t IID_RenderAble = qfxMakeId(0x439533EB, 0x454AEBB7);

// The box colours of the culling prologue: fully and partly visible.
inline constexpr D3DCOLOR kBoxColourFull = 0xFFFF00FF;
inline constexpr D3DCOLOR kBoxColourPart = 0xFFFF0000;

class K3DCORE_API _RenderAble : public VIUnknown
{
public:
    K3D_ENGINE_ALLOCATED

    _RenderAble() = default;
    _RenderAble(const _RenderAble&) = delete;
    _RenderAble& operator=(const _RenderAble&) = delete;
    ~_RenderAble() override;

    // The null id, the engine-object id and the render-able id answer this
    // object (one reference added); others null and 0.
    int QueryInterface(uint64_t iid, void** out) override;
    // AddRef and Release stay the concrete class's.

    virtual ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction();
    // Brings the part's own vertex data up to the time.
    virtual int PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags);
    // Cull, then queue in the device's render pipe; the visibility.
    virtual ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument);
    // Cull, then draw at once; the visibility.
    virtual ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                             _RenderArgument& argument);
    // The animated vertices [first, end) of the part, three floats each:
    // positions for what & 2, normals for what & 16. A null out updates
    // the object's own vertex data.
    virtual int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                           const TimeTick& time, unsigned long flags);
    // The track's state at the time; 0 when the object has no track.
    virtual int GetTrackMatrix(model::TrackNode& out, const TimeTick& time);
    virtual int RestoreObjects();
    virtual int FinalCleanup();
    // 0: get_BoundBox is in model space; otherwise it is in world space.
    virtual int get_BoundBoxType();
    // The box in the colour, its alpha byte ORed with 0xFF when fully
    // visible and 0x7F when partly; nothing when not visible.
    virtual void RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time, unsigned long colour);
    // Draws the argument's subset now.
    virtual int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument);
    virtual const K3RadiusBox3& get_BoundBox() const;
    virtual unsigned get_PartCount() const;
    virtual XbcNode* get_ExtendData(unsigned part) const;
    virtual unsigned get_MtlCount(unsigned part) const;
    virtual _MtlAtom* get_Mtl(unsigned part, unsigned index) const;
    virtual _SharedMtlAtom* get_SharedMtl(unsigned part, unsigned index) const;
    virtual model::_Mesh* get_Mesh(unsigned part) const;
    virtual unsigned get_ActCount() const;
    // -1 when unknown.
    virtual int get_ActDuration(unsigned action) const;
    virtual unsigned get_VertexCount(unsigned part) const;

    // The material's texture of the stage; null for a stage of 8 or more or
    // a material get_Mtl does not know.
    _Texture* get_Texture(unsigned part, unsigned material, unsigned stage) const;
    // Puts the texture into the material's stage (raising its stage count);
    // nothing for a stage of 8 or more or an unknown material. Always the
    // texture given.
    _Texture* set_Texture(unsigned part, unsigned material, unsigned stage, _Texture* texture);

protected:
    // The culling every render operation starts with: the visibility of
    // the bound box under the world matrix (2 untested with
    // kNoFrustumTest), the box drawn with kDrawBox. False when the caller
    // stops here: not visible, or kBoxesOnly.
    bool CullPrologue(_Device* device, const K3Matrix4& world, const _RenderArgument& argument,
                      ENUM_VISUAL_TYPE& visibility);
    // The visibility of the box under the world matrix in the device's view
    // frustum.
    static ENUM_VISUAL_TYPE Visibility(_Device* device, const K3RadiusBox3& box, const K3Matrix4& world);
    // The debug drawing of one box placed by the matrix, by the device's
    // debug shape renderer: its result, 0 without one.
    virtual int DrawBox(_Device* device, const K3Box3& box, const K3Matrix4& world, D3DCOLOR colour);
    // The sort depth of an entry: the argument's with kDepthGiven, else the
    // distance of the matrix's translation from the current camera's eye
    // (0 without a camera).
    static float EntryDepth(_Device* device, const K3Matrix4& world, const _RenderArgument& argument);
};

// Queues one subset of the object in the device's render pipe: an entry
// with the world matrix, the argument (its part and subset set), the sort
// key and the depth. 0 when the device has no pipe or no entry can be had
// (traced), else 1.
K3DCORE_API int _PipeSubset(_Device* device, _RenderAble* object, const K3Matrix4& world,
                            const _RenderArgument& argument, uint32_t part, uint32_t subset, DWORD key,
                            float depth);

class K3DCORE_API _MyRenderAble : public AuxIUnknown<_MyRenderAble, _RenderAble>
{
public:
    // White diffuse and ambient, power 10, one stage, priority 7 and
    // opaque in layer 0, every switch off.
    explicit _MyRenderAble(VIUnknown* outer = nullptr);
    ~_MyRenderAble() override;

    // The render-able's ids; others go to the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    // Draws the subset without calling the render callback.
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    // The full box: never culled unless a derived class has a real one.
    const K3RadiusBox3& get_BoundBox() const override;
    unsigned get_PartCount() const override { return 1; }
    unsigned get_MtlCount(unsigned) const override { return 1; }
    unsigned get_ActCount() const override { return 1; }
    // The one material, whatever the part and index.
    _MtlAtom* get_Mtl(unsigned, unsigned) const override { return const_cast<_MtlAtom*>(&m_Mtl); }

    _MtlAtom m_Mtl;
};
} // namespace k3d
