#pragma once
// The scene's nodes: k3d::_MovableObject with its placement, world box and
// render groups, the three light kinds, the fog volume and the model node
// that draws a render-able with the lights touching it.
//
// The script layer derives its own node class and writes these members
// directly, so their order and public access are part of the interface.
//
// Render thread only; references may be dropped on other threads.
#include <cstdint>

#include "k3box.h"
#include "k3dcore_api.h"
#include "k3dinterface.h"
#include "k3drenderable.h"
#include "k3drenderarg.h"
#include "k3dstl.h"
#include "k3matrix.h"
#include "vobject.h"
#include "vref.h"

namespace k3d
{
class _Device;
class _OctreeNode;
class _MovableLighting;

// Tested as a bit set by picking: the numbers are fixed.
enum _MOVEABLETYPE : uint32_t
{
    MOVEABLE_MODEL = 1,
    MOVEABLE_FOG = 2,
    MOVEABLE_LIGHT = 0x8000, // every light kind has this bit
    MOVEABLE_DIRECTLIGHT = 0x8001,
    MOVEABLE_POINTLIGHT = 0x8002,
    MOVEABLE_SPOTLIGHT = 0x8003,
};

inline constexpr uint64_t IID_MovableObject = qfxMakeId(0x74B4D937, 0x47E1D7F8);
inline constexpr uint64_t IID_MovableLighting = qfxMakeId(0x42141767, 0x47E1D875);
inline constexpr uint64_t IID_DirectLighting = qfxMakeId(0x3182C66F, 0x47E1D86C);
inline constexpr uint64_t IID_PointLighting = qfxMakeId(0x13972CB5, 0x47E1D866);
inline constexpr uint64_t IID_SpotLighting = qfxMakeId(0x08F2BDC4, 0x47E1D85F);
inline constexpr uint64_t IID_MovableFog = qfxMakeId(0x7996A905, 0x47E1D974);

using _LightList = stl::qfx_vector<_MovableLighting*>;

class K3DCORE_API _MovableObject : public AuxIUnknown<_MovableObject, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    explicit _MovableObject(_MOVEABLETYPE type);
    ~_MovableObject() override;

    // The null id and the movable-object id answer this object.
    int QueryInterface(uint64_t iid, void** out) override;
    virtual const K3RadiusBox3& get_BoundBox() const = 0;
    // World placement = pre × local × parent (pre applied first), then the
    // world box from the bound box; boxChanged set when it moved.
    virtual void Update(const K3Matrix4& parent, const K3Matrix4* pre);
    // OnRender when visible and groupType shares a bit with the mask. clip
    // 1: the holding cell straddles the frustum; 0: wholly inside.
    virtual void Render(_Device* device, unsigned long mask, int clip, _LightList& lights);
    virtual void OnRender(_Device* device, unsigned long mask, int clip, _LightList& lights);
    // 0: get_BoundBox is in model space; otherwise in world space.
    virtual int get_BoundBoxType();

    _OctreeNode* ownerNode = nullptr; // written by the octree only
    int visible = 1;
    void* userData = nullptr; // the owner's; never read here
    uint32_t groupType = 0xFFFFFFFF;
    K3Matrix4 localMatrix = K3Matrix4::IDENTITY;
    K3Matrix4 worldMatrix = K3Matrix4::IDENTITY;
    K3Matrix4 invWorldMatrix = K3Matrix4::IDENTITY;
    K3RadiusBox3 worldBox = K3RadiusBox3::NULLBOX;
    // Set by Update when the box moved, which also marks the holding cell so
    // that the octree's next Update looks there; cleared once re-placed.
    int boxChanged = 1;
    K3Box3 lastBox = K3Box3::EMPTYBOX;
    _MOVEABLETYPE type;
    unsigned octreeBoxKind = 1; // 0: the cell's loose box; 1: the exact cell

protected:
    // worldMatrix from the parent and pre matrices.
    void ComposeWorld(const K3Matrix4& parent, const K3Matrix4* pre);
    // boxChanged set and lastBox taken when worldBox differs from it.
    void NoteBox();
};

class K3DCORE_API _MovableLighting : public _MovableObject
{
public:
    explicit _MovableLighting(_MOVEABLETYPE type);

    int QueryInterface(uint64_t iid, void** out) override;
    // Adds the light to the device's light manager (at most 16 per draw).
    virtual void ApplyLight(_Device* device, unsigned long mask);

    D3DLIGHT9 light{};
};

class K3DCORE_API _DirectLighting : public _MovableLighting
{
public:
    _DirectLighting();

    int QueryInterface(uint64_t iid, void** out) override;
    const K3RadiusBox3& get_BoundBox() const override { return lightBox; }
    // The box of lightBox's extents, scaled but never rotated, about the
    // translation. Hidden: nothing changes.
    void Update(const K3Matrix4& parent, const K3Matrix4* pre) override;

    K3RadiusBox3 lightBox = K3RadiusBox3::NULLBOX; // only its extent is used
};

class K3DCORE_API _PointLighting : public _MovableLighting
{
public:
    _PointLighting();

    int QueryInterface(uint64_t iid, void** out) override;
    const K3RadiusBox3& get_BoundBox() const override { return lightBox; }
    // The cube of edge 2 × range × the x scale about the translation, which
    // becomes the light's position. Hidden: nothing changes.
    void Update(const K3Matrix4& parent, const K3Matrix4* pre) override;

    K3RadiusBox3 lightBox = K3RadiusBox3::NULLBOX;
};

class K3DCORE_API _SpotLighting : public _MovableLighting
{
public:
    _SpotLighting();

    int QueryInterface(uint64_t iid, void** out) override;
    const K3RadiusBox3& get_BoundBox() const override { return lightBox; }

    K3RadiusBox3 lightBox = K3RadiusBox3::NULLBOX;
};

class K3DCORE_API _MovableFog : public _MovableObject
{
public:
    // The fog and ambient setting of one volume.
    struct K3DCORE_API PARAM
    {
        float color[4] = {1, 1, 1, 0};
        float ambient[4] = {1, 1, 1, 0};
        float start = 0;
        float end = 0;
        bool enable = true;

        // The ten floats a × (1 − t) + b × t; enable stays.
        void Slerp(const PARAM& a, const PARAM& b, float t);
    };

    _MovableFog();

    int QueryInterface(uint64_t iid, void** out) override;
    const K3RadiusBox3& get_BoundBox() const override { return scope; }

    PARAM param;
    int priority = 0; // the higher wins where volumes overlap
    K3RadiusBox3 scope = K3RadiusBox3::IDENTITY; // model space
};

// Told before the model's subset is drawn: loads the lights gathered for
// it this frame into the device's light manager.
class K3DCORE_API _ModelLightCallback : public AuxIUnknown<_ModelLightCallback, _RenderCallback>
{
public:
    K3D_ENGINE_ALLOCATED

    _ModelLightCallback();
    void OnCall(_Device* device, _RenderAble* renderable, const D3DXMATRIX& world, _RenderArgument& argument,
                int before) override;

    _LightList lights; // plain pointers, valid for the frame they were gathered in
};

class K3DCORE_API _MovableModel : public _MovableObject
{
public:
    _MovableModel();
    ~_MovableModel() override;

    // The render-able's box; the empty box without one.
    const K3RadiusBox3& get_BoundBox() const override;
    // Queues the render-able; when it is visible, the lights whose boxes
    // overlap the model's become the callback's for this frame.
    void OnRender(_Device* device, unsigned long mask, int clip, _LightList& lights) override;

    REF<_RenderAble> renderAble;
    _RenderArgument renderArgument; // zeroed apart from its callback
};
} // namespace k3d
