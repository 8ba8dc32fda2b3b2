#include "k3doctree.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "k3dboxrender.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "wininput.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dprofile.h"
#include "k3dstate.h"
#include "k3frustumboxes.h"
#include "k3intersect.h"

namespace k3d
{
namespace
{
template <class T> stl::qfx_vector<T> TaggedVector(const char* func, size_t reserve = 0)
{
    stl::qfx_vector<T> v{stl::qfx_allocator<T>(__FILE__, __LINE__, func)};
    v.reserve(reserve);
    return v;
}

bool IsLight(const _MovableObject* object)
{
    return (object->type & MOVEABLE_LIGHT) != 0;
}

K3Box3 PlainBox(const K3RadiusBox3& box)
{
    K3Box3 b;
    b.min = box.min;
    b.max = box.max;
    return b;
}

// The radius box of a plain box: its middle, and the distance from the
// minimum corner to it.
K3RadiusBox3 RadiusOf(const K3Box3& box)
{
    K3RadiusBox3 r;
    r.min = box.min;
    r.max = box.max;
    r.center = (box.min + box.max) * 0.5f;
    const D3DXVECTOR3 half = r.center - box.min;
    r.radius = D3DXVec3Length(&half);
    return r;
}

bool Holds(const K3Box3& box, const K3RadiusBox3& worldBox)
{
    return box.Contain(PlainBox(worldBox)) != 0;
}

bool Hits(const K3Box3& box, const K3Line3& line)
{
    float t;
    return K3_BoxBoundProbe(&box.min.x, &box.max.x, &line.origin.x, &line.direction.x, &t) != 0;
}

bool Passes(const _MovableObject* o, unsigned long mask, uint32_t typeMask)
{
    return (o->groupType & mask) != 0 && (uint32_t(o->type) & typeMask) != 0;
}

// The index of the child whose cell holds the point.
unsigned CellIndex(const K3Box3& cell, const D3DVECTOR& p)
{
    const D3DXVECTOR3 c = (cell.min + cell.max) * 0.5f;
    return (p.x >= c.x ? 1u : 0u) | (p.y >= c.y ? 2u : 0u) | (p.z >= c.z ? 4u : 0u);
}

} // namespace

// One cell a walk entered, with what the walk read of it: half a line, so
// that the entries stay in few lines.
struct _OctreeScene::WalkCell
{
    const _OctreeNode* cell;
    _MovableObject* const* objects; // the object list as it stood
    uint32_t objectCount;
    uint32_t lightCount;
    uint32_t firstChild; // where the children entered start, the level below
    int8_t clip;         // for culling; 0 elsewhere
    uint8_t childCount;
    uint8_t childMask; // the cell's; 0 for a whole subtree
    uint8_t whole;     // the cell and all below it taken as they are, not entered
};
static_assert(sizeof(_OctreeScene::WalkCell) == 32);

// The lists of the culling, picking and selection walks, kept from call to
// call: a walk meets thousands of cells, and lists of that size would be
// asked of the heap (and its fresh pages faulted in) every time.
struct _OctreeScene::Walk
{
    K3D_ENGINE_ALLOCATED

    stl::qfx_vector<WalkCell> cells{
        stl::qfx_allocator<WalkCell>(__FILE__, __LINE__, "k3d::_OctreeScene::Walk")};
    stl::qfx_vector<uint32_t> order{
        stl::qfx_allocator<uint32_t>(__FILE__, __LINE__, "k3d::_OctreeScene::Walk")};
    stl::qfx_vector<uint32_t> stack{
        stl::qfx_allocator<uint32_t>(__FILE__, __LINE__, "k3d::_OctreeScene::Walk")};
    size_t orderCount = 0; // the entries of order in use
    int busy = 0;
};

namespace
{
using WalkCell = _OctreeScene::WalkCell;

// The number of bits set in a byte (the build targets processors without a
// bit-count instruction).
constexpr auto kBitsSet = []
{
    std::array<uint8_t, 256> bits{};
    for (size_t i = 1; i < bits.size(); ++i)
        bits[i] = uint8_t((i & 1) + bits[i / 2]);
    return bits;
}();

// The entry of a cell as a walk enters it; its links asked for, to be read
// a level on.
inline void WriteEntry(WalkCell& c, const _OctreeNode* n, int clip)
{
    const unsigned childMask = n->childMask;
    if (childMask & (childMask - 1)) // one child is lowestChild, in the line read here
        __builtin_prefetch(n->children);
    c.cell = n;
    c.objects = n->objects.data();
    c.objectCount = uint32_t(n->objects.size());
    c.lightCount = n->lightsHeld ? uint32_t(n->lightNodes.size()) : 0;
    c.firstChild = 0;
    c.clip = int8_t(clip);
    c.childCount = 0;
    c.childMask = uint8_t(childMask);
    c.whole = 0;
}

// Whether the loose boxes below the cell lie each inside its parent's as
// orderly numbers: a looseness of at least 0 that is finite, and a finite
// box here. Then a test that a box passes, its parent's passes too, and
// links that hold nothing (one child, no objects) need no test of their own.
bool NestedBelow(const _OctreeNode* n)
{
    const float looseness = n->scene->looseness;
    const K3Box3& b = n->looseBox;
    return looseness >= 0 && std::isfinite(looseness) && std::isfinite(b.min.x) && std::isfinite(b.min.y) &&
           std::isfinite(b.min.z) && std::isfinite(b.max.x) && std::isfinite(b.max.y) &&
           std::isfinite(b.max.z);
}

// The first cell from n down that holds something or branches: the cells
// passed over hold nothing to take and one child each, so their tests
// would only say early what the tests below say.
const _OctreeNode* PastEmptyLinks(const _OctreeNode* n)
{
    for (;;)
    {
        const unsigned childMask = n->childMask;
        if ((childMask & (childMask - 1)) != 0 || childMask == 0 || !n->objects.empty() ||
            (n->lightsHeld && !n->lightNodes.empty()))
            return n;
        n = n->lowestChild;
    }
}

// The cells a walk enters, in the order in which their objects are taken:
// depth first, a cell before its children, children by slot. enter (child,
// the cell's clip) gives the child's clip, -1 to leave it and everything
// below, or -2 to take the child and everything below as it is (see
// TakeWhole): such a subtree gets one entry.
//
// Walks over cells are bound by memory: cell after cell down a branch is
// one miss after another. So the cells are met level by level, the memory
// asked at once for every child of a level before any is looked at, and
// the depth-first order is made afterwards from the levels, which are small
// and near, leaving out the cells with nothing to take. The objects are
// then taken in that order, their lists and themselves asked for a few
// cells ahead.
//
// skipLinks: pass over the links that hold nothing (where NestedBelow
// allows). That saves their tests and entries, but follows them one miss
// after another: worth it where most cells are entered, as in culling,
// not where few are, as along a line.
template <class Enter>
void CollectCells(_OctreeScene::Walk& walk, const _OctreeNode* root, int clip, bool skipLinks,
                  const Enter& enter)
{
    skipLinks = skipLinks && NestedBelow(root);
    auto& cells = walk.cells;
    if (cells.size() < 64)
        cells.resize(64);
    WriteEntry(cells[0], root, clip);
    size_t count = 1;
    for (size_t begin = 0; begin < count;)
    {
        const size_t end = count;
        // The line of each child with its loose box and the lists' ends;
        // and room for every child of the level.
        size_t children = 0;
        for (size_t i = begin; i < end; ++i)
        {
            const unsigned childMask = cells[i].childMask;
            children += kBitsSet[childMask];
            if (childMask && !(childMask & (childMask - 1)))
                __builtin_prefetch(&cells[i].cell->lowestChild->looseBox);
            else
                for (unsigned m = childMask; m; m &= m - 1)
                    __builtin_prefetch(&cells[i].cell->children[__builtin_ctz(m)]->looseBox);
        }
        if (cells.size() < count + children)
            cells.resize(std::max(count + children, cells.size() * 2));
        WalkCell* entries = cells.data();
        for (size_t i = begin; i < end; ++i)
        {
            const unsigned childMask = entries[i].childMask;
            if (!childMask)
                continue;
            const _OctreeNode* cell = entries[i].cell;
            const bool one = (childMask & (childMask - 1)) == 0;
            const int parentClip = entries[i].clip;
            const size_t first = count;
            for (unsigned m = childMask; m; m &= m - 1)
            {
                const _OctreeNode* child = one ? cell->lowestChild : cell->children[__builtin_ctz(m)];
                if (skipLinks)
                    child = PastEmptyLinks(child);
                const int c = enter(child, parentClip);
                if (c >= 0)
                    WriteEntry(entries[count++], child, c);
                else if (c == -2)
                {
                    WalkCell& e = entries[count++];
                    WriteEntry(e, child, 0);
                    e.childMask = 0;
                    e.whole = 1;
                }
            }
            entries[i].firstChild = uint32_t(first);
            entries[i].childCount = uint8_t(count - first);
        }
        begin = end;
    }
    auto& order = walk.order;
    auto& stack = walk.stack;
    if (order.size() < count)
        order.resize(count);
    if (stack.size() < count)
        stack.resize(count); // each cell is put on it once
    size_t taken = 0, top = 0;
    stack[top++] = 0;
    while (top)
    {
        const uint32_t i = stack[--top];
        const WalkCell& c = cells[i];
        if (c.objectCount | c.lightCount | c.whole)
            order[taken++] = i;
        for (uint32_t k = c.childCount; k-- > 0;)
            stack[top++] = c.firstChild + k;
    }
    walk.orderCount = taken;
}

// take (object) for every light and object of the cell and all below it,
// in the walk order, cell by cell, with no entries: a subtree wholly in
// view is most of a culling walk. On entering a cell its children's lines
// are asked for, in time for the siblings that come before them. (Asking
// further ahead reads more lines than it saves waiting: measured.)
template <class TakeObject> void TakeWhole(const _OctreeNode* n, const TakeObject& take)
{
    for (;;)
    {
        const unsigned childMask = n->childMask;
        const bool link = (childMask & (childMask - 1)) == 0; // one child or none
        if (link && childMask)
            __builtin_prefetch(&n->lowestChild->looseBox);
        else
            for (unsigned m = childMask; m; m &= m - 1)
            {
                const _OctreeNode* child = n->children[__builtin_ctz(m)];
                __builtin_prefetch(&child->looseBox);
                __builtin_prefetch(child->children);
            }
        if (n->lightsHeld)
            for (_MovableLighting* o : n->lightNodes)
                take(o);
        for (_MovableObject* o : n->objects)
            take(o);
        if (!childMask)
            return;
        if (link)
        {
            n = n->lowestChild;
            continue;
        }
        // The last child in the same frame: links are most of the cells.
        const unsigned last = 31u - unsigned(__builtin_clz(childMask));
        for (unsigned m = childMask & ~(1u << last); m; m &= m - 1)
            TakeWhole(n->children[__builtin_ctz(m)], take);
        n = n->children[last];
    }
}

// take (cell) for each cell collected that holds something, in order.
// withBoxes: the objects' boxes are read in cells of clip 0 too.
template <class Take> void TakeInOrder(const _OctreeScene::Walk& walk, bool withBoxes, const Take& take)
{
    constexpr size_t kListsAhead = 8, kObjectsAhead = 4;
    const WalkCell* cells = walk.cells.data();
    const uint32_t* order = walk.order.data();
    const size_t count = walk.orderCount;
    auto ask = [](const _MovableObject* o, bool box)
    {
        __builtin_prefetch(&o->visible);
        __builtin_prefetch(&o->groupType);
        if (box)
        {
            __builtin_prefetch(&o->worldBox.min);
            __builtin_prefetch(&o->worldBox.max); // the box may straddle two lines
        }
    };
    for (size_t k = 0; k < count; ++k)
    {
        if (k + kListsAhead < count)
            __builtin_prefetch(cells[order[k + kListsAhead]].objects);
        if (k + kObjectsAhead < count)
        {
            const WalkCell& later = cells[order[k + kObjectsAhead]];
            const bool box = withBoxes || later.clip != 0;
            if (later.lightCount)
                for (const _MovableObject* o : later.cell->lightNodes)
                    ask(o, box);
            for (uint32_t j = 0; j < later.objectCount; ++j)
                ask(later.objects[j], box);
        }
        take(cells[order[k]]);
    }
}

// A walk's lists for the time of one call; a walk started inside another
// (none does today) gets lists of its own.
class WalkLease
{
public:
    explicit WalkLease(_OctreeScene::Walk*& kept)
    {
        if (!kept)
            kept = new _OctreeScene::Walk;
        if (!kept->busy)
            walk = kept;
        else
        {
            own = std::make_unique<_OctreeScene::Walk>();
            walk = own.get();
        }
        walk->busy = 1;
    }
    ~WalkLease() { walk->busy = 0; }
    WalkLease(const WalkLease&) = delete;
    WalkLease& operator=(const WalkLease&) = delete;
    _OctreeScene::Walk& operator*() const { return *walk; }

private:
    _OctreeScene::Walk* walk = nullptr;
    std::unique_ptr<_OctreeScene::Walk> own;
};

// The cells whose loose boxes the line hits, from the root.
void CellsOnLine(_OctreeScene::Walk& walk, const _OctreeNode* root, const K3Line3& line)
{
    CollectCells(walk, root, 0, false,
                 [&](const _OctreeNode* child, int) { return Hits(child->looseBox, line) ? 0 : -1; });
}

// Each object of the cells on the line that passes the masks and whose box
// the line enters, with the distance it enters at, in walk order.
template <class Take>
void TakeOnLine(_OctreeScene::Walk*& kept, const _OctreeNode& root, const K3Line3& line, unsigned long mask,
                uint32_t typeMask, const Take& take)
{
    WalkLease lease(kept);
    CellsOnLine(*lease, &root, line);
    TakeInOrder(*lease, true,
                [&](const WalkCell& c)
                {
                    for (uint32_t j = 0; j < c.objectCount; ++j)
                    {
                        _MovableObject* o = c.objects[j];
                        float t;
                        if (Passes(o, mask, typeMask) &&
                            K3_BoxBoundProbe(o->worldBox, &line.origin.x, &line.direction.x, &t))
                            take(o, t);
                    }
                });
}

DWORD FloatBits(float f)
{
    DWORD d;
    static_assert(sizeof d == sizeof f);
    memcpy(&d, &f, sizeof d);
    return d;
}

DWORD Channel(float v)
{
    if (v >= 1.0f)
        return 255;
    if (v <= 0.0f)
        return 0;
    return DWORD(v * 255.0f + 0.5f);
}
} // namespace

D3DCOLOR _FogColour(const float rgba[4])
{
    return (Channel(rgba[3]) << 24) | (Channel(rgba[0]) << 16) | (Channel(rgba[1]) << 8) | Channel(rgba[2]);
}

_OctreeNode::_OctreeNode(_OctreeScene* scene, _OctreeNode* parent)
    : scene(scene), parent(parent), objects(TaggedVector<_MovableObject*>(__func__)),
      lightNodes(TaggedVector<_MovableLighting*>(__func__)), renderLights(TaggedVector<_MovableLighting*>(__func__))
{
}

_OctreeNode::~_OctreeNode()
{
    parent = nullptr; // a cell going away marks nothing above it
    Clear();
}

_OctreeNode* _OctreeNode::AddChild(unsigned i)
{
    if (children[i])
        return children[i];
    _OctreeNode* child = scene->NewNode(this);
    if (!child)
        return nullptr;
    const D3DXVECTOR3 f((i & 1) ? 0.75f : 0.25f, (i & 2) ? 0.75f : 0.25f, (i & 4) ? 0.75f : 0.25f);
    const D3DXVECTOR3 cellSize = cellBox.max - cellBox.min;
    const D3DXVECTOR3 cellCentre(cellBox.min.x + cellSize.x * f.x, cellBox.min.y + cellSize.y * f.y,
                                 cellBox.min.z + cellSize.z * f.z);
    child->cellBox.min = cellCentre - cellSize * 0.25f;
    child->cellBox.max = cellCentre + cellSize * 0.25f;
    // The loose box is the exact cell enlarged, clipped to this node's loose
    // box. Built from this node's clipped loose box instead, it would drift
    // off the cell level by level until the cell's objects fell outside it
    // and culling and picking lost them.
    const D3DXVECTOR3& looseCentre = cellCentre;
    const D3DXVECTOR3 looseHalf = cellSize * (0.25f + 0.5f * scene->looseness);
    child->looseBox.min = looseCentre - looseHalf;
    child->looseBox.max = looseCentre + looseHalf;
    child->looseBox &= looseBox;
    children[i] = child;
    childMask |= uint8_t(1u << i);
    lowestChild = children[__builtin_ctz(childMask)];
    child->slot = uint8_t(i);
    child->MarkPending(); // freed by the next Update if it stays empty
    return child;
}

unsigned _OctreeNode::InChildIndex(const D3DVECTOR& point, unsigned kind) const
{
    const K3Box3& b = BoxOf(kind);
    const D3DXVECTOR3 c = (b.min + b.max) * 0.5f;
    // Written so that a NaN sets the bit.
    return (!(point.x < c.x) ? 1u : 0u) | (!(point.y < c.y) ? 2u : 0u) | (!(point.z < c.z) ? 4u : 0u);
}

int _OctreeNode::AddObject(_MovableObject* object)
{
    if (object->ownerNode)
        return 0;
    object->AddRef();
    object->ownerNode = this;
    if (IsLight(object))
    {
        lightNodes.push_back(static_cast<_MovableLighting*>(object));
        lightsHeld = 1;
    }
    else
        objects.push_back(object);
    if (object->boxChanged)
        MarkPending();
    return 1;
}

int _OctreeNode::RemoveObject(_MovableObject* object)
{
    if (object->ownerNode != this)
        return 0;
    object->ownerNode = nullptr;
    if (IsLight(object))
    {
        for (auto it = lightNodes.begin(); it != lightNodes.end(); ++it)
            if (*it == object)
            {
                lightNodes.erase(it);
                break;
            }
        lightsHeld = !lightNodes.empty();
    }
    else
    {
        for (auto it = objects.begin(); it != objects.end(); ++it)
            if (*it == object)
            {
                objects.erase(it);
                break;
            }
    }
    if (objects.empty() && lightNodes.empty())
        MarkPending();
    object->Release();
    return 1;
}

void _OctreeNode::Clear()
{
    for (_OctreeNode*& child : children)
    {
        scene->FreeNode(child);
        child = nullptr;
    }
    childMask = 0;
    lowestChild = nullptr;
    pendingChildren = 0;
    ClearObject();
}

void _OctreeNode::ClearObject()
{
    // The lists are emptied before the references go, so a destructor run
    // by a release meets a consistent node.
    _ObjectList held = TaggedVector<_MovableObject*>(__func__);
    held.swap(objects);
    for (_MovableObject* o : held)
    {
        o->ownerNode = nullptr;
        o->Release();
    }
    _LightList lights = TaggedVector<_MovableLighting*>(__func__);
    lights.swap(lightNodes);
    lightsHeld = 0;
    for (_MovableLighting* o : lights)
    {
        o->ownerNode = nullptr;
        o->Release();
    }
    MarkPending();
}

int _OctreeNode::IsNull() const
{
    if (!objects.empty())
        return 0;
    for (_OctreeNode* child : children)
        if (child)
            return 0;
    return 1;
}

int _OctreeNode::UpdateObjectes(unsigned level)
{
    pending = 0; // marks made from here on are for the next Update
    int nonEmpty = lightNodes.size() + objects.size() > 0;
    // The walk is bound by memory: ask for every child and held object at
    // once rather than one miss after another.
    for (unsigned i = 0; i < 8; ++i)
        if (pendingChildren & (1u << i))
            for (unsigned line = 0; line < sizeof(_OctreeNode); line += 64)
                __builtin_prefetch(reinterpret_cast<const char*>(children[i]) + line);
    for (const _MovableObject* o : lightNodes)
        __builtin_prefetch(&o->boxChanged);
    for (const _MovableObject* o : objects)
        __builtin_prefetch(&o->boxChanged);
    // One walk for each list; an object re-placed into this same node comes
    // back at the end with boxChanged clear and is passed over.
    auto walk = [&](auto& list) {
        for (size_t i = 0; i < list.size();)
        {
            _MovableObject* o = list[i];
            if (!o->boxChanged)
            {
                ++i;
                continue;
            }
            o->boxChanged = 0;
            const bool holds = Holds(BoxOf(o->octreeBoxKind), o->worldBox);
            if (!holds && !parent)
            {
                ++i; // outside the world: it stays in the root
                continue;
            }
            list.erase(list.begin() + ptrdiff_t(i));
            o->ownerNode = nullptr;
            if (objects.empty() && lightNodes.empty())
                MarkPending();
            if (holds)
                scene->InsertDown(this, o, level);
            else
                scene->ReinsertUp(parent, o, level - 1);
            o->Release();
        }
    };
    walk(lightNodes);
    lightsHeld = !lightNodes.empty();
    walk(objects);
    for (unsigned i = 0; i < 8; ++i)
    {
        _OctreeNode*& child = children[i];
        if (!child)
            continue;
        // Unmarked: it kept something at its last walk and has lost nothing
        // since, nor has anything in it moved.
        if (!(pendingChildren & (1u << i)))
        {
            nonEmpty = 1;
            continue;
        }
        pendingChildren &= uint8_t(~(1u << i));
        if (!child->UpdateObjectes(level + 1))
        {
            scene->FreeNode(child);
            child = nullptr;
            childMask &= uint8_t(~(1u << i));
            lowestChild = childMask ? children[__builtin_ctz(childMask)] : nullptr;
        }
        else
            nonEmpty = 1;
    }
    return nonEmpty;
}

void _OctreeNode::Render(_Device* device, unsigned long mask, int clip, _LightList& parentLights)
{
    renderLights.clear();
    // Room for 4 once the cell is first drawn: most cells live and die in
    // Update without ever being drawn.
    if (renderLights.capacity() == 0)
        renderLights.reserve(4);
    const K3RadiusBox3 loose = RadiusOf(looseBox);
    for (_MovableLighting* light : parentLights)
        if (light->worldBox.Overlap(loose))
            renderLights.push_back(light);
    const K3Frustum& frustum = device->GetStateMachine()->GetEyeFrustum();
    for (_MovableLighting* light : lightNodes)
        if (light->visible && (clip == 0 || frustum.Eye_MaybeVisual(light->worldBox)))
            renderLights.push_back(light);
    for (_OctreeNode* child : children)
    {
        if (!child)
            continue;
        if (clip == 0)
            child->Render(device, mask, 0, renderLights);
        else
        {
            const ENUM_VISUAL_TYPE v = frustum.Eye_VisualType(child->looseBox);
            if (v != VISUAL_NONE)
                child->Render(device, mask, v == VISUAL_FULL ? 0 : 1, renderLights);
        }
    }
    for (_MovableObject* o : objects)
        if (o->visible)
            o->Render(device, mask, clip, renderLights);
    scene->ReportVideoMemory(device);
}

void _OctreeNode::CullingObjects(_ObjectList& out, const K3Frustum& frustum, unsigned long mask, int clip)
{
    const K3FrustumBoxes boxes(frustum);
    WalkLease lease(scene->walk);
    _OctreeScene::Walk& walk = *lease;
    // A cell's clip is the set of planes its loose box crosses, 0 when it
    // is wholly inside. A child's loose box lies in its parent's, so only
    // the planes that the parent crosses are looked at; that holds while
    // the boxes are orderly numbers, which a finite looseness and an orderly
    // box here guarantee below.
    const bool nested = std::isfinite(scene->looseness) && boxes.Orderly(looseBox);
    CollectCells(walk, this, clip != 0 ? 0x3F : 0, true,
                 [&](const _OctreeNode* child, int parentClip)
                 {
                     if (parentClip == 0)
                         return -2;
                     if (nested)
                     {
                         const int crossed = boxes.NestedCrossing(child->looseBox, unsigned(parentClip));
                         return crossed == 0 ? -2 : crossed; // crossing nothing: wholly in view
                     }
                     const ENUM_VISUAL_TYPE v = boxes.VisualType(child->looseBox);
                     return v == VISUAL_NONE ? -1 : v == VISUAL_FULL ? -2 : 0x3F;
                 });
    TakeInOrder(walk, false,
                [&](const WalkCell& c)
                {
                    if (c.whole)
                    {
                        TakeWhole(c.cell,
                                  [&](_MovableObject* o)
                                  {
                                      if (o->visible && (o->groupType & mask) != 0)
                                          out.push_back(o);
                                  });
                        return;
                    }
                    auto take = [&](_MovableObject* o)
                    {
                        if (o->visible && (o->groupType & mask) != 0 &&
                            (c.clip == 0 || boxes.MaybeVisual(o->worldBox)))
                            out.push_back(o);
                    };
                    if (c.lightCount)
                        for (_MovableLighting* o : c.cell->lightNodes)
                            take(o);
                    for (uint32_t j = 0; j < c.objectCount; ++j)
                        take(c.objects[j]);
                });
}

void _OctreeNode::DebugRender(_Device* device, D3DCOLOR nodeColour, D3DCOLOR lightColour, D3DCOLOR objectColour)
{
    _BoxRender* boxes = device->GetBoxRender();
    if (!boxes)
        return;
    if (nodeColour >> 24)
    {
        device->set_WorldMatrix(K3Matrix4::IDENTITY);
        boxes->Render(looseBox, nodeColour);
    }
    for (_OctreeNode* child : children)
        if (child)
            child->DebugRender(device, nodeColour, lightColour, objectColour);
    if (lightColour >> 24)
        for (_MovableLighting* o : lightNodes)
            if (o->visible)
                boxes->Render(PlainBox(o->worldBox), lightColour);
    if (objectColour >> 24)
        for (_MovableObject* o : objects)
            if (o->visible)
                boxes->Render(PlainBox(o->worldBox), objectColour);
}

_OctreeScene::_OctreeScene() : root(this, nullptr), rootLights(TaggedVector<_MovableLighting*>(__func__, 64))
{
    fog.color[3] = 1;
    fog.ambient[3] = 1;
    fog.start = 10;
    fog.end = 10;
    fog.enable = false;
}

_OctreeScene::~_OctreeScene()
{
    rootLights.clear();
    savedCamera = nullptr;
    camera = nullptr;
    root.Clear();
    ReleaseSlabs();
    delete walk;
}

void _OctreeScene::Initiliaze(const K3Vector3& half, unsigned depth, float looseness)
{
    root.Clear();
    ReleaseSlabs();
    float s = 1;
    for (unsigned i = 1; i < depth; ++i)
        s *= 2;
    root.cellBox.min = half * -s;
    root.cellBox.max = half * s;
    root.looseBox = root.cellBox;
    this->depth = depth;
    this->looseness = looseness;
}

void _OctreeScene::FinalCleanup()
{
    root.Clear();
    ReleaseSlabs();
    // The walks' lists are as large as the largest walk: an emptied scene
    // gives them back too.
    delete walk;
    walk = nullptr;
}

// ---- cell slabs ----

struct _OctreeScene::FreeCell
{
    FreeCell* next;
};

struct _OctreeScene::Slab
{
    static constexpr size_t kCells = 64;
    Slab* next;
    void* block; // as the allocator gave it, before aligning
    // Each cell starts a line, so that what the walks read of it spans as
    // few lines as it can.
    static constexpr size_t kStride = (sizeof(_OctreeNode) + 63) / 64 * 64;
    alignas(64) unsigned char cells[kCells][kStride];
};

_OctreeNode* _OctreeScene::NewNode(_OctreeNode* parent)
{
    if (!spareCells)
    {
        void* block = _EngineAlloc(sizeof(Slab) + alignof(Slab), __FILE__, __LINE__, __func__);
        if (!block)
            return nullptr;
        // The engine allocator promises no more than the usual alignment.
        void* aligned = block;
        size_t room = sizeof(Slab) + alignof(Slab);
        std::align(alignof(Slab), sizeof(Slab), aligned, room);
        auto* slab = static_cast<Slab*>(aligned);
        slab->next = slabs;
        slab->block = block;
        slabs = slab;
        for (size_t i = Slab::kCells; i-- > 0;)
        {
            auto* cell = reinterpret_cast<FreeCell*>(slab->cells[i]);
            cell->next = spareCells;
            spareCells = cell;
        }
    }
    FreeCell* cell = spareCells;
    spareCells = cell->next;
    ++cellsInUse;
    return ::new (static_cast<void*>(cell)) _OctreeNode(this, parent);
}

void _OctreeScene::FreeNode(_OctreeNode* node)
{
    if (!node)
        return;
    node->~_OctreeNode();
    auto* cell = reinterpret_cast<FreeCell*>(node);
    cell->next = spareCells;
    spareCells = cell;
    --cellsInUse;
}

void _OctreeScene::ReleaseSlabs()
{
    if (cellsInUse != 0)
        return;
    spareCells = nullptr;
    while (slabs)
    {
        Slab* slab = slabs;
        slabs = slab->next;
        _EngineFree(slab->block, __FILE__, __LINE__, __func__);
    }
}

void _OctreeScene::AddNode(_MovableObject* object)
{
    if (!object || object->ownerNode)
        return;
    if (Holds(root.cellBox, object->worldBox))
        InsertDown(&root, object, 0);
    else
        root.AddObject(object);
}

void _OctreeScene::DelNode(_MovableObject* object)
{
    if (object && object->ownerNode)
        object->ownerNode->RemoveObject(object);
}

void _OctreeScene::InsertDown(_OctreeNode* node, _MovableObject* object, unsigned level)
{
    while (level < depth)
    {
        const unsigned i = node->InChildIndex(object->worldBox.center, object->octreeBoxKind);
        _OctreeNode* child = node->AddChild(i); // made even when the object stays above
        if (!child || !Holds(child->BoxOf(object->octreeBoxKind), object->worldBox))
            break;
        node = child;
        ++level;
    }
    node->AddObject(object);
}

void _OctreeScene::ReinsertUp(_OctreeNode* node, _MovableObject* object, unsigned level)
{
    while (node->parent && !Holds(node->BoxOf(object->octreeBoxKind), object->worldBox))
    {
        node = node->parent;
        --level;
    }
    InsertDown(node, object, level);
}

void _OctreeScene::UpdateFog(_MovableFog::PARAM& out)
{
    if (!camera)
        return;
    const K3Vector3 eye = camera->m_vEye;
    K3RadiusBox3 point;
    point.min = eye;
    point.max = eye;
    point.center = eye;
    point.radius = 0;
    int bestPriority = INT_MIN;
    float bestDistance = FLT_MAX;
    int found = 0;
    for (_OctreeNode* n = &root; n;)
    {
        for (_MovableObject* o : n->objects)
        {
            if (o->type != MOVEABLE_FOG || !o->visible || !o->worldBox.Contain(point))
                continue;
            auto* volume = static_cast<_MovableFog*>(o);
            const D3DXVECTOR3 gap = o->worldBox.center - eye;
            const float d = D3DXVec3Length(&gap);
            if (volume->priority > bestPriority || (volume->priority == bestPriority && d < bestDistance))
            {
                out = volume->param;
                bestPriority = volume->priority;
                bestDistance = d;
                found = 1;
            }
        }
        n = n->children[CellIndex(n->cellBox, eye)];
    }
    if (!found)
    {
        for (int i = 0; i < 4; ++i)
            out.color[i] = out.ambient[i] = 1.0f;
        out.start = out.end = 200.0f;
    }
    fogFound = found;
}

void _OctreeScene::Update()
{
    root.UpdateObjectes(0);
    if (cellsInUse == 0)
        ReleaseSlabs();
    if (!camera)
        return; // no search, so nothing to ease toward
    _MovableFog::PARAM target;
    UpdateFog(target);
    for (int i = 0; i < 4; ++i)
    {
        fog.color[i] = fog.color[i] * 0.9f + target.color[i] * 0.1f;
        fog.ambient[i] = fog.ambient[i] * 0.9f + target.ambient[i] * 0.1f;
    }
    fog.start = fog.start * 0.9f + target.start * 0.1f;
    fog.end = fog.end * 0.9f + target.end * 0.1f;
    fog.enable = target.enable;
}

_Camera* _OctreeScene::set_Camera(_Camera* newCamera)
{
    camera = newCamera;
    UpdateFog(fog);
    return newCamera;
}

void _OctreeScene::SetFrameState(_Device* device, D3DRENDERSTATETYPE type, DWORD value)
{
    _StateMgr::RenderState& states = device->GetStateMgr()->m_RenderState;
    unsigned i = 0;
    while (i < savedStateCount && savedStates[i].type != type)
        ++i;
    if (i == savedStateCount && i < kFrameStates)
    {
        savedStates[i] = {type, states.GetDefault(type)};
        ++savedStateCount;
    }
    states.Init(device->GetD3DDevice(), type, value);
}

void _OctreeScene::RenderBegin(_Device* device)
{
    // A second RenderBegin keeps the camera and defaults saved by the first.
    if (!frameOpen)
        savedCamera = device->GetStateMachine()->get_Camera();
    frameOpen = 1;
    device->set_Camera(camera);
    _Profile* profile = device->GetProfile();
    if (fogEnable && fogFound == 1 && fog.enable)
    {
        SetFrameState(device, D3DRS_FOGENABLE, TRUE);
        SetFrameState(device, D3DRS_FOGSTART, FloatBits(fog.start));
        SetFrameState(device, D3DRS_FOGEND, FloatBits(fog.end));
        SetFrameState(device, D3DRS_FOGCOLOR, _FogColour(fog.color));
        if (profile)
            profile->m_bFogEnable = 1;
    }
    else
    {
        SetFrameState(device, D3DRS_FOGENABLE, FALSE);
        if (profile)
            profile->m_bFogEnable = 0;
    }
    SetFrameState(device, D3DRS_AMBIENT, fogFound == 1 ? _FogColour(fog.ambient) : 0xFFFFFFFF);
}

void _OctreeScene::Render(_Device* device, unsigned long mask)
{
    rootLights.clear();
    root.Render(device, mask, 1, rootLights);
}

void _OctreeScene::RenderEnd(_Device* device)
{
    if (frameOpen)
    {
        _StateMgr::RenderState& states = device->GetStateMgr()->m_RenderState;
        for (unsigned i = savedStateCount; i-- > 0;)
            states.Init(device->GetD3DDevice(), savedStates[i].type, savedStates[i].value);
        savedStateCount = 0;
        frameOpen = 0;
        device->set_Camera(savedCamera);
    }
    savedCamera = nullptr;
}

void _OctreeScene::BeginRender(_Device* device, unsigned long mask)
{
    RenderBegin(device);
    Render(device, mask);
}

void _OctreeScene::EndRender(_Device* device, unsigned long)
{
    RenderEnd(device);
}

void _OctreeScene::CullingObjects(_Device* device, _ObjectList& out, unsigned long mask)
{
    root.CullingObjects(out, device->GetStateMachine()->GetEyeFrustum(), mask, 1);
}

_MovableObject* _OctreeScene::PickupObject(const K3Line3& line, unsigned long mask, uint32_t typeMask)
{
    if (!Hits(root.cellBox, line))
        return nullptr;
    // In walk order the first of equal hits stays (strictly nearer only).
    float best = FLT_MAX;
    _MovableObject* result = nullptr;
    TakeOnLine(walk, root, line, mask, typeMask,
               [&](_MovableObject* o, float t)
               {
                   if (t < best)
                   {
                       best = t;
                       result = o;
                   }
               });
    return result;
}

void _OctreeScene::PickupObjectes(const K3Line3& line, _ObjectList& out, unsigned long mask, uint32_t typeMask)
{
    if (!Hits(root.cellBox, line))
        return;
    TakeOnLine(walk, root, line, mask, typeMask, [&](_MovableObject* o, float) { out.push_back(o); });
}

void _OctreeScene::SelectObjectes(const K3Box3& box, _ObjectList& out, unsigned long mask, uint32_t typeMask)
{
    if (!box.Overlap(root.cellBox))
        return;
    const K3RadiusBox3 radiusBox = RadiusOf(box);
    WalkLease lease(walk);
    CollectCells(*lease, &root, 0, false,
                 [&](const _OctreeNode* child, int) { return child->looseBox.Overlap(box) ? 0 : -1; });
    TakeInOrder(*lease, true,
                [&](const WalkCell& c)
                {
                    for (uint32_t j = 0; j < c.objectCount; ++j)
                        if (Passes(c.objects[j], mask, typeMask) && c.objects[j]->worldBox.Overlap(radiusBox))
                            out.push_back(c.objects[j]);
                    if (c.lightCount)
                        for (_MovableLighting* o : c.cell->lightNodes)
                            if (Passes(o, mask, typeMask) && o->worldBox.Overlap(radiusBox))
                                out.push_back(o);
                });
}

_OctreeNode* _OctreeScene::FindNodeByPosition(const K3Vector3& point)
{
    _OctreeNode* n = &root;
    if (!root.cellBox.Contain(K3Box3{point, point}))
        return n;
    while (_OctreeNode* child = n->children[CellIndex(n->cellBox, point)])
        n = child;
    return n;
}

void _OctreeScene::DebugRender(_Device* device, D3DCOLOR nodeColour, D3DCOLOR lightColour, D3DCOLOR objectColour)
{
    root.DebugRender(device, nodeColour, lightColour, objectColour);
}

void _OctreeScene::ReportVideoMemory(_Device* device)
{
    if (!GetAsyncKeyState(VK_HOME))
        return;
    // A GBK name like every name here; the file-name layer stores it as
    // UTF-8. The lines are GBK.
    const std::string path = qfxGetProgramFolder() + "显卡.txt";
    FILE* file = qfx::disk::FOpen(path.c_str(), "a+");
    if (!file)
        return;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    _MgrTexture* textures = device->GetMgrTexture();
    _MgrVMObj* vm = device->GetMgrVMObj();
    char line[256];
    std::snprintf(line, sizeof line,
                  "\xCF\xD4\xBF\xA8\xD4\xAD\xCA\xBC\xC8\xDD\xC1\xBF=%d,\xCF\xD6\xD4\xDA\xCA\xA3\xD3\xE0\xC8\xDD\xC1\xBF=%d,"
                  "\xCE\xC6\xC0\xED\xB5\xB1\xC7\xB0\xC8\xDD\xC1\xBF=%d,\xCE\xC6\xC0\xED\xD7\xEE\xB4\xF3\xC8\xDD\xC1\xBF=%d,"
                  "VM\xB5\xB1\xC7\xB0\xC8\xDD\xC1\xBF=%d,VM\xD7\xEE\xB4\xF3\xC8\xDD\xC1\xBF=%d\n",
                  int(_Device::GetAvailableTextureMemory()), d3d ? int(d3d->GetAvailableTextureMem()) : 0,
                  textures ? int(textures->get_CurSize()) : 0, textures ? int(textures->get_MaxSize()) : 0,
                  vm ? int(vm->get_CurSize()) : 0, vm ? int(vm->get_MaxSize()) : 0);
    std::fputs(line, file);
    std::fclose(file);
}
} // namespace k3d
