#pragma once
// k3d::_OctreeScene, the engine's scene graph: a loose octree of movable
// objects centred on the origin. It places and re-places objects by their
// world boxes, culls them by render group against the view frustum, gives
// each drawn object the lights that may touch it, eases the fog and ambient
// setting toward the fog volume around the camera, picks along lines and
// selects by box.
//
// Each cell has an exact box and a loose box (enlarged by the looseness,
// clipped to the parent's) so that small moving objects stay deep without
// straddling cell borders; an object's octreeBoxKind says which it uses.
// Objects outside the root cell stay in the root.
//
// Render thread only; it has no locks.
#include <cstdint>

#include "k3box.h"
#include "k3dcore_api.h"
#include "k3dmovable.h"
#include "k3dstl.h"
#include "k3shape.h"
#include "vobject.h"
#include "vref.h"

namespace k3d
{
class _Camera;
class _Device;
class _OctreeScene;

using _ObjectList = stl::qfx_vector<_MovableObject*>;

class K3DCORE_API _SceneGraph : public VIUnknown
{
};

// One cell. The root lives in the scene; the others are made and freed by
// their parent. Child index bits: 0 the upper half in x, 1 in y, 2 in z.
class K3DCORE_API _OctreeNode
{
public:
    K3D_ENGINE_ALLOCATED

    _OctreeNode(_OctreeScene* scene, _OctreeNode* parent);
    ~_OctreeNode();
    _OctreeNode(const _OctreeNode&) = delete;
    _OctreeNode& operator=(const _OctreeNode&) = delete;

    // Child i, made with its exact and loose boxes when missing.
    _OctreeNode* AddChild(unsigned i);
    // The child index of the point by the box of the kind (0 loose, 1 exact).
    unsigned InChildIndex(const D3DVECTOR& point, unsigned kind) const;
    // 0 and nothing changed when the object already belongs to a node.
    int AddObject(_MovableObject* object);
    // 0 and nothing changed when the object is not this node's.
    int RemoveObject(_MovableObject* object);
    // Frees the children and lets go of every object.
    void Clear();
    // Lets go of every object; the children stay.
    void ClearObject();
    // Re-places the moved objects, frees the children left empty; whether
    // this node held anything at the start or has children.
    int UpdateObjectes(unsigned level);
    void Render(_Device* device, unsigned long mask, int clip, _LightList& parentLights);
    void CullingObjects(_ObjectList& out, const K3Frustum& frustum, unsigned long mask, int clip);
    void DebugRender(_Device* device, D3DCOLOR nodeColour, D3DCOLOR lightColour, D3DCOLOR objectColour);
    // No objects and no children (lights are not looked at).
    int IsNull() const;
    // The box an object of the kind must fit in.
    const K3Box3& BoxOf(unsigned kind) const { return kind == 0 ? looseBox : cellBox; }
    // Something below changed: a held object's box moved, an object left a
    // cell empty or a cell was made. Update walks only the cells so marked
    // (with every ancestor); the others would find nothing to do.
    void MarkPending()
    {
        for (_OctreeNode* n = this; !n->pending; n = n->parent)
        {
            n->pending = 1;
            if (!n->parent)
                break;
            n->parent->pendingChildren |= uint8_t(1u << n->slot);
        }
    }

    // Laid out for the walks, in a cell that starts a line as the scene's
    // cells do. The second line holds what a walk reads of every cell it
    // looks at: the object list's ends, the loose box, the marks below and
    // the lowest child; the third the children's links, read only where
    // childMask says there are two or more; the light list is read only
    // where lightsHeld says it holds something.
    _OctreeScene* scene;
    K3Box3 cellBox = K3Box3::NULLBOX;
    _OctreeNode* parent;
    _ObjectList objects; // without the light bit
    K3Box3 looseBox = K3Box3::NULLBOX;
    // See MarkPending; the parent keeps a bit per marked child so that the
    // walk never touches the unmarked ones.
    uint8_t pending = 0;
    uint8_t pendingChildren = 0;
    uint8_t slot = 0;       // this cell's index in its parent
    uint8_t childMask = 0;  // bit i: children[i] is there
    uint8_t lightsHeld = 0; // lightNodes is not empty
    // children[the lowest bit of childMask], null without children: a walk
    // down a cell with one child reads one line of it.
    _OctreeNode* lowestChild = nullptr;
    _OctreeNode* children[8] = {};
    _LightList lightNodes;   // with the light bit
    _LightList renderLights; // rebuilt every pass: the lights that may touch the contents
};

class K3DCORE_API _OctreeScene : public AuxIUnknown<_OctreeScene, _SceneGraph>
{
public:
    K3D_ENGINE_ALLOCATED

    _OctreeScene();
    ~_OctreeScene() override;

    // The root box is ±half × 2^(depth − 1); removes everything first.
    void Initiliaze(const K3Vector3& half, unsigned depth, float looseness);
    // Removes every object and frees every cell but the root, and the
    // walks' lists.
    void FinalCleanup();
    // An object that already belongs to a node stays where it is.
    void AddNode(_MovableObject* object);
    void DelNode(_MovableObject* object);
    // Re-places moved objects, frees empty cells, eases the fog a tenth of
    // the way toward the volume around the camera.
    void Update();
    // The fog snaps to the new camera's volume.
    _Camera* set_Camera(_Camera* camera);
    _Camera* get_Camera() const { return camera; }

    // The scene's camera and its fog and ambient states for a frame; the
    // device's camera comes back at RenderEnd.
    void RenderBegin(_Device* device);
    void Render(_Device* device, unsigned long mask);
    void RenderEnd(_Device* device);
    void BeginRender(_Device* device, unsigned long mask);
    void EndRender(_Device* device, unsigned long mask);

    void CullingObjects(_Device* device, _ObjectList& out, unsigned long mask);
    // The nearest object hit (never a light); null when none.
    _MovableObject* PickupObject(const K3Line3& line, unsigned long mask, uint32_t typeMask);
    void PickupObjectes(const K3Line3& line, _ObjectList& out, unsigned long mask, uint32_t typeMask);
    // Objects and lights whose boxes overlap the box.
    void SelectObjectes(const K3Box3& box, _ObjectList& out, unsigned long mask, uint32_t typeMask);
    // The deepest cell holding the point; the root when it is outside.
    _OctreeNode* FindNodeByPosition(const K3Vector3& point);
    // Colours of alpha 0 switch their kind of box off.
    void DebugRender(_Device* device, D3DCOLOR nodeColour, D3DCOLOR lightColour, D3DCOLOR objectColour);

    // Places the object at or below the node, from the level.
    void InsertDown(_OctreeNode* node, _MovableObject* object, unsigned level);
    // Up to the first ancestor that holds the object, then down again.
    void ReinsertUp(_OctreeNode* node, _MovableObject* object, unsigned level);

    int fogEnable = 0;
    float looseness = 0;
    _OctreeNode root;
    unsigned depth = 0;
    _MovableFog::PARAM fog;
    int fogFound = 0;
    REF<_Camera> camera;
    REF<_Camera> savedCamera;
    _LightList rootLights;

    // While the Home key is down, one line of the memory figures appended
    // to the report file beside the program.
    void ReportVideoMemory(_Device* device);

    // Cells come from slabs of the scene's own: the walks meet neighbours
    // close in memory, and the churn of moving objects costs no heap calls.
    // Null when memory runs out. The slabs go back once no cell but the root
    // is in use.
    _OctreeNode* NewNode(_OctreeNode* parent);
    void FreeNode(_OctreeNode* node);

    // The lists the culling, picking and selection walks work in, kept from
    // call to call; made at the first walk, given back by FinalCleanup.
    struct Walk;
    struct WalkCell;
    Walk* walk = nullptr;

private:
    void ReleaseSlabs();
    struct Slab;
    struct FreeCell;
    Slab* slabs = nullptr;
    FreeCell* spareCells = nullptr;
    size_t cellsInUse = 0;

    // The volume around the camera's eye; nothing written without a camera.
    void UpdateFog(_MovableFog::PARAM& out);
    // A frame state in force for every draw until RenderEnd: it becomes the
    // block's default (a state queued once would fall back after the first
    // draw), the old default kept for RenderEnd.
    void SetFrameState(_Device* device, D3DRENDERSTATETYPE type, DWORD value);

    static constexpr unsigned kFrameStates = 5;
    struct SavedState
    {
        D3DRENDERSTATETYPE type;
        DWORD value;
    };
    SavedState savedStates[kFrameStates] = {};
    unsigned savedStateCount = 0;
    int frameOpen = 0;
};

// A colour of floats as an ARGB word, each channel clamped.
K3DCORE_API D3DCOLOR _FogColour(const float rgba[4]);
} // namespace k3d
