/*
 * Casts a ray from the camera through a window position at the registered 3D objects and tells
 * their listeners what changed. TryPick leads: it drops destroyed objects, makes the ray, fills
 * the hit list with the nearest hit in front, and lets Dispatch compare that with the hover list
 * left by the last move. Objects are narrowed down by a tree of world boxes, then by a box test in
 * the object's own space, and last by the engine's geometry test; Update keeps the tree in step
 * with the objects' change counts. Handlers may pick, register or remove objects while they run,
 * so lists are copied or swapped out and objects held around such calls.
 */
#include "vapicker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ixprobe.h"
#include "k3ddevice.h"
#include "k3dpick.h"
#include "k3dstate.h"
#include "lm3danictrl.h"
#include "lm3ddev.h"
#include "picknames.h"
#include "qfxnativeobjects.h"
#include "hittests.h"
#include "system.h"

namespace VPicking
{
std::deque<PickHit>& CVaPicker::HitList()
{
    // One list for all pickers, so a nested pick clears and refills it. A deque because InsertHit
    // adds at both ends.
    static std::deque<PickHit> hits;
    return hits;
}

void CVaPicker::SetViewPort(int x, int y, int width, int height)
{
    m_nViewX = x;
    m_nViewY = y;
    // Halves are what TryPick needs, and the shift rounds down: a width of 1921 gives 960, and a
    // width of 1 gives 0, which TryPick treats as no viewport.
    m_nHalfWidth = width >> 1;
    m_nHalfHeight = height >> 1;
}

void CVaPicker::Init(float distance, int x, int y, int width, int height, LM3D_EyeProj* projection,
                     LM3D_Camera* camera)
{
    SetMaxDist(distance);
    SetViewPort(x, y, width, height);
    SetEyeProj(projection);
    SetCamera(camera);
}

bool CVaPicker::IsRegistered(const Item* object) const
{
    return std::any_of(m_Objects.begin(), m_Objects.end(),
                       [object](const Entry& e) { return e.object.get() == object; });
}

IPickListener* CVaPicker::GetInterface(Item* object)
{
    if (!object || object->isDestroyed())
        return nullptr;
    const script::CFUNRESULT r = object->script_callfunc(kIdPickGetInterface, script::Argument(), nullptr);
    if (r.state() != script::CFUNRESULT::OK || !r.hasValue())
        return nullptr;
    const int64_t handle = r.value()->to_long();
    return static_cast<IPickListener*>(qfx::NativeObjectTable::instance().find(handle, kPickListenerType));
}

bool CVaPicker::AddObj(Item* object, int kind)
{
    if (!object || object->isDestroyed() || kind < 0 || kind > 2)
        return false;
    // Every registered object is read as a 3D render-able.
    VREF as = object->QueryInterface("LM3D_RenderAble");
    auto* renderable = dynamic_cast<LM3D_RenderAble*>(as.get());
    if (!renderable)
        return false;
    // A native listener must resolve at registration, though the pointer is not kept: each
    // notification asks for it again. Kind 2 is taken without any such check.
    if (kind == 0 && !GetInterface(object))
        return false;
    if (kind == 1)
    {
        // The object must answer one of the two; these calls run its
        // handlers once, without arguments.
        script::VREFT<Item> keep(object);
        script::CFUNRESULT r = object->script_callfunc(kIdPickOnMouseEnter, script::Argument(), nullptr);
        if (!r.IsCall())
            r = object->script_callfunc(kIdPickOnMouseLeave, script::Argument(), nullptr);
        if (!r.IsCall() || object->isDestroyed())
            return false;
    }
    // Tested after the handlers above have run, since one of them may have registered the object
    // itself. The first registration stands, with its kind.
    if (IsRegistered(object))
        return false;
    m_Objects.push_back(Entry{script::VREFT<Item>(object), renderable, kind});
    // The tree holds indexes into m_Objects and does not know the new one yet.
    m_bTreeStale = true;
    return true;
}

bool CVaPicker::RemoveObj(Item* object)
{
    auto it = std::find_if(m_Objects.begin(), m_Objects.end(),
                           [object](const Entry& e) { return e.object.get() == object; });
    if (it == m_Objects.end())
        return false;
    // The object goes from the hover list first: its entries there are
    // plain pointers that the list entry keeps alive.
    for (size_t i = 0; i < m_Hover.size();)
    {
        if (m_Hover[i].pObject == object)
        {
            // The last entry fills the gap and i stays, so that the moved entry is looked at next.
            m_Hover[i] = m_Hover.back();
            m_Hover.pop_back();
        }
        else
            ++i;
    }
    // Tells a Dispatch under way that its copied hits may name objects no longer registered.
    ++m_nRemovals;
    // Holds the object until the function returns, so that its last reference cannot go while
    // m_Objects is being changed.
    script::VREFT<Item> keep = it->object;
    *it = std::move(m_Objects.back());
    m_Objects.pop_back();
    // The last entry took another index.
    m_bTreeStale = true;
    return true;
}

void CVaPicker::DropDestroyed()
{
    // Deleting a registered object moves the generation.
    const uint64_t generation = LM3D_Movable::ChangeGeneration();
    // The usual case, one comparison per pick. This generation is kept apart from that of Update,
    // since each of the two must see a change for itself.
    if (m_bDropSynced && generation == m_nDropGeneration)
        return;
    m_bDropSynced = true;
    m_nDropGeneration = generation;
    for (size_t i = 0; i < m_Objects.size();)
    {
        Item* o = m_Objects[i].object.get();
        // RemoveObj moves the last entry into this place, so i does not advance. The destroyed
        // object gets no leave or unclick.
        if (o->isDestroyed())
            RemoveObj(o);
        else
            ++i;
    }
}

bool CVaPicker::TryPick(int x, int y, int kind, int param)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device || !device->GetStateMachine())
        return false;
    // Before anything reads the entries, so that no destroyed object is asked for its matrix or
    // box.
    DropDestroyed();
    const D3DVIEWPORT9& vp = device->GetStateMachine()->m_Viewport;
    SetViewPort(int(vp.X), int(vp.Y), int(vp.Width), int(vp.Height));

    // 2 lies outside the range -1 to 1: an empty viewport makes no ray, yet Dispatch still runs
    // and a move can send the leave.
    float nx = 2, ny = 2;
    if (m_nHalfWidth != 0 && m_nHalfHeight != 0)
    {
        // Pixels to the range -1 to 1, with y turned upward. In a viewport of 1920 by 1080 at 0, 0
        // the pixel (1440, 270) gives 480 / 960 = 0.5 and 270 / 540 = 0.5.
        nx = float(x - (m_nViewX + m_nHalfWidth)) / float(m_nHalfWidth);
        ny = float((m_nViewY + m_nHalfHeight) - y) / float(m_nHalfHeight);
    }
    std::deque<PickHit>& hits = HitList();
    hits.clear();
    // Read before the ray is cast, because reading an object's AniCtrl in the geometry test may
    // already run a script that removes objects.
    const unsigned removals = m_nRemovals;
    D3DXVECTOR3 origin, direction;
    if (std::fabs(nx) <= 1 && std::fabs(ny) <= 1 && !m_Objects.empty() && MakeRay(nx, ny, origin, direction))
        PickObjects(origin, direction);
    // FLT_MAX stands for no last position, as ResetHover leaves it. Taking the present one makes
    // the first pick count as not moved.
    if (m_fLastX == FLT_MAX && m_fLastY == FLT_MAX)
    {
        m_fLastX = nx;
        m_fLastY = ny;
    }
    // The listeners may pick again, or empty the list, while they are
    // told: they are told from a copy.
    const std::vector<PickHit> copy(hits.begin(), hits.end());
    const bool sent = Dispatch(copy, nx, ny, kind, param, removals);
    // Set only after Dispatch, since NotifyMove compares against the former position. Picks of
    // every kind set it, so a move after a click at the same pixel counts as not moved.
    m_fLastX = nx;
    m_fLastY = ny;
    return sent;
}

bool CVaPicker::MakeRay(float nx, float ny, D3DXVECTOR3& origin, D3DXVECTOR3& direction)
{
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* projection = EyeProj();
    if (!camera || !projection)
        return false;
    k3d::_Camera* eye = camera->get_Eye();
    if (!eye)
        return false;
    const D3DXMATRIX& p = projection->get_ProjMatrix();
    // Both are divided by below.
    if (std::fabs(p._11) < kEpsilon || std::fabs(p._22) < kEpsilon)
        return false;
    // The inverse view matrix takes view space to world space; its fourth row is the eye's
    // position.
    const D3DXMATRIX& c = eye->m_matInvView;
    origin = D3DXVECTOR3(c._41, c._42, c._43);
    // The view-space point at depth 1 that projects to (nx, ny). With _11 = 1 and _22 = 2, the
    // position (0.5, 0.5) gives (0.5, 0.25, 1).
    const D3DXVECTOR3 local(nx / p._11, ny / p._22, 1);
    // Transformed as a normal, because a direction must not take on the matrix's translation.
    D3DXVec3TransformNormal(&direction, &local, &c);
    // Unit length makes m_fMaxDist a distance in world units when the ray's end is computed.
    D3DXVec3Normalize(&direction, &direction);
    return true;
}

bool CVaPicker::SegmentMeetsBox(const D3DXMATRIX& world, const D3DXVECTOR3& start, const D3DXVECTOR3& end,
                                const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax)
{
    D3DXMATRIX inverse;
    // A singular world matrix places nothing that a ray can meet.
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        return false;
    D3DXVECTOR3 p0, p1;
    // The segment goes into model space instead of the box into world space, so the box stays
    // aligned to the axes however the object is turned.
    D3DXVec3TransformCoord(&p0, &start, &inverse);
    D3DXVec3TransformCoord(&p1, &end, &inverse);
    return Seg_AABB_HitTest(p0, p1, boxMin, boxMax);
}

namespace
{
// Relative slack of the world boxes: the model-space test works on
// endpoints taken through the inverse, whose rounding the world box must
// not cut off. Far above the float error of well-conditioned matrices.
constexpr float kBoxSlack = 1.0e-4f;
// A world matrix whose axes differ in length by more than this, or that
// is far from orthogonal, keeps the model-space test for every pick.
constexpr float kWellConditioned = 1.0e3f;
// Entries per leaf of the broad-phase tree, and refits before it is built
// afresh.
constexpr uint32_t kLeafSize = 2;
constexpr unsigned kMaxRefits = 32;

void Grow(D3DXVECTOR3& lo, D3DXVECTOR3& hi, const D3DXVECTOR3& blo, const D3DXVECTOR3& bhi)
{
    for (int a = 0; a < 3; ++a)
    {
        lo[a] = std::min(lo[a], blo[a]);
        hi[a] = std::max(hi[a], bhi[a]);
    }
}

float MaxAbs(const D3DXVECTOR3& v)
{
    return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
}

// The segment against a world box grown by slack, by slabs. Parallel axes
// test the start; everything not finite has been kept out of the boxes.
bool SegmentMeetsWorldBox(const D3DXVECTOR3& start, const D3DXVECTOR3& delta, const D3DXVECTOR3& lo,
                          const D3DXVECTOR3& hi, float slack)
{
    // The part of the segment still inside all slabs seen so far, as shares of its length. On x, a
    // start of 0 and a delta of 10 against a box from 4 to 6 narrow it to 0.4 to 0.6, leaving
    // slack aside.
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a)
    {
        const float l = lo[a] - slack, h = hi[a] + slack;
        const float s = start[a], d = delta[a];
        // Dividing by zero could give a NaN here, when the start lies exactly on a face.
        if (d == 0.0f)
        {
            if (s < l || s > h)
                return false;
            continue;
        }
        float ta = (l - s) / d, tb = (h - s) / d;
        // A segment running toward smaller values meets the upper face first.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}
} // namespace

void CVaPicker::Refresh(Entry& e, const D3DXMATRIX& world, const K3RadiusBox3& box)
{
    e.cached = true;
    e.world = world;
    e.boxMin = box.min;
    e.boxMax = box.max;
    // The same call as the plain test, so the same inverse bit for bit.
    e.invertible = D3DXMatrixInverse(&e.inverse, nullptr, &world) != nullptr;
    // Set true only at the very end. An invertible entry that returns early below has no world
    // box, and BuildTree lists it in m_Unboxed for the model-space test.
    e.worldBoxed = false;
    if (!e.invertible)
        return;
    const D3DXVECTOR3 centre = (box.min + box.max) * 0.5f;
    const D3DXVECTOR3 half = (box.max - box.min) * 0.5f;
    // Written as a negation so that a NaN fails it too, as does a box whose min lies above its
    // max.
    if (!(half.x >= 0 && half.y >= 0 && half.z >= 0))
        return;
    // Only affine matrices map the box onto a parallelepiped.
    if (world._14 != 0 || world._24 != 0 || world._34 != 0 || world._44 != 1)
        return;
    const D3DXVECTOR3 ax(world._11, world._12, world._13), ay(world._21, world._22, world._23),
        az(world._31, world._32, world._33);
    const float lx = D3DXVec3Length(&ax), ly = D3DXVec3Length(&ay), lz = D3DXVec3Length(&az);
    const float lmax = std::max(lx, std::max(ly, lz)), lmin = std::min(lx, std::min(ly, lz));
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &ax, &ay);
    const float volume = std::fabs(D3DXVec3Dot(&cross, &az));
    // The last term catches skewed axes. At right angles the volume equals the product of the
    // lengths: lengths of 2 give 8 for both, and 8000 < 8 is false. Nearly flat axes give a volume
    // near 0 and are turned away. The first term, negated, also stops a NaN.
    if (!(lmin > 0) || lmax > lmin * kWellConditioned || volume * kWellConditioned < lx * ly * lz)
        return;
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, &centre, &world);
    D3DXVECTOR3 extent;
    // The half size of the upright box around the turned one. For half sizes of 0.5 and a turn of
    // 45 degrees about z, x gets 0.707 * 0.5 + 0.707 * 0.5 = 0.707.
    for (int a = 0; a < 3; ++a)
        extent[a] = std::fabs(world.m[0][a]) * half.x + std::fabs(world.m[1][a]) * half.y +
                    std::fabs(world.m[2][a]) * half.z;
    // Grows with the coordinates, as float rounding does, and the constant part keeps it above
    // zero at the origin. A centre at 1000 with an extent of 10 gives 0.101 + 0.0001 = 0.1011.
    const float slack = kBoxSlack * (MaxAbs(c) + MaxAbs(extent)) + kBoxSlack;
    e.worldMin = c - extent - D3DXVECTOR3(slack, slack, slack);
    e.worldMax = c + extent + D3DXVECTOR3(slack, slack, slack);
    // A sum that overflowed must stay out of the tree: it would spoil the boxes of the nodes above
    // it.
    e.worldBoxed = std::isfinite(e.worldMin.x) && std::isfinite(e.worldMin.y) && std::isfinite(e.worldMin.z) &&
                   std::isfinite(e.worldMax.x) && std::isfinite(e.worldMax.y) && std::isfinite(e.worldMax.z);
}

void CVaPicker::Update()
{
    m_nLastRefreshed = 0;
    // Read before the entries, so that a change made while they are refreshed still shows as a new
    // generation at the next call.
    const uint64_t generation = LM3D_Movable::ChangeGeneration();
    if (m_bSynced && generation == m_nGeneration && !m_bTreeStale)
        return;
    bool rebuild = m_bTreeStale;
    size_t changed = 0;
    for (Entry& e : m_Objects)
    {
        LM3D_RenderAble* object = e.renderable;
        const uint64_t count = object->get_ChangeCount();
        if (e.cached && count == e.count)
            continue;
        // Compared with the state after the refresh: a refit changes boxes but not which entries
        // the tree holds, so an entry that joins or leaves it calls for a build.
        const bool wasInTree = e.cached && e.invertible && e.worldBoxed;
        Refresh(e, object->get_WorldMatrix(), object->get_BoundBox());
        e.count = count;
        // Counted for the choice below. Of 8 objects, 2 changed give 8 > 8, which is false, and
        // the tree is refitted; 3 give 12 > 8 and it is built afresh.
        ++changed;
        if (wasInTree != (e.invertible && e.worldBoxed))
            rebuild = true;
    }
    m_nLastRefreshed = changed;
    m_nGeneration = generation;
    m_bSynced = true;
    // Refitted boxes grow loose as objects wander: now and then, or when
    // much moved at once, the tree is built afresh.
    if (rebuild || changed * 4 > m_Objects.size() || m_nRefits >= kMaxRefits)
        BuildTree();
    else if (changed)
        RefitTree();
}

void CVaPicker::BuildTree()
{
    m_bTreeStale = false;
    m_nRefits = 0;
    m_Tree.clear();
    m_TreeItems.clear();
    m_Unboxed.clear();
    for (uint32_t i = 0; i < m_Objects.size(); ++i)
    {
        const Entry& e = m_Objects[i];
        // Entries with a singular matrix go into neither list and so are not picked.
        if (!e.cached || !e.invertible)
            continue;
        (e.worldBoxed ? m_TreeItems : m_Unboxed).push_back(i);
    }
    if (m_TreeItems.empty())
        return;
    struct Span
    {
        uint32_t node, begin, end;
    };
    m_Tree.push_back(Node{});
    // A work list in place of recursion; each span is a node and its range of m_TreeItems.
    std::vector<Span> todo{{0, 0, uint32_t(m_TreeItems.size())}};
    while (!todo.empty())
    {
        const Span span = todo.back();
        todo.pop_back();
        D3DXVECTOR3 lo = m_Objects[m_TreeItems[span.begin]].worldMin, hi = m_Objects[m_TreeItems[span.begin]].worldMax;
        // Two boxes are gathered: the full one becomes the node's, the one around the centres only
        // picks the axis to split on.
        D3DXVECTOR3 clo = (lo + hi) * 0.5f, chi = clo;
        for (uint32_t k = span.begin; k < span.end; ++k)
        {
            const Entry& e = m_Objects[m_TreeItems[k]];
            const D3DXVECTOR3 c = (e.worldMin + e.worldMax) * 0.5f;
            Grow(lo, hi, e.worldMin, e.worldMax);
            Grow(clo, chi, c, c);
        }
        m_Tree[span.node].lo = lo;
        m_Tree[span.node].hi = hi;
        if (span.end - span.begin <= kLeafSize)
        {
            m_Tree[span.node].first = span.begin;
            m_Tree[span.node].count = span.end - span.begin;
            continue;
        }
        // Halved at the median centre along the widest spread of centres.
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (chi[a] - clo[a] > chi[axis] - clo[axis])
                axis = a;
        // Split by count, not by position, so both halves have entries even when all centres
        // coincide, and the loop ends. A span of 5 gives 2 and 3, and the 3 then gives 1 and 2.
        const uint32_t mid = span.begin + (span.end - span.begin) / 2;
        // Only the two halves matter, so a partition does in place of a full sort. Twice the
        // centre is compared, which orders the same.
        std::nth_element(m_TreeItems.begin() + span.begin, m_TreeItems.begin() + mid, m_TreeItems.begin() + span.end,
                         [this, axis](uint32_t a, uint32_t b)
                         {
                             const Entry& ea = m_Objects[a];
                             const Entry& eb = m_Objects[b];
                             return ea.worldMin[axis] + ea.worldMax[axis] < eb.worldMin[axis] + eb.worldMax[axis];
                         });
        // The two children stand side by side, so first alone finds both, and a count of 0 marks
        // an inner node, since leaves hold at least one entry. Nodes are reached by index because
        // push_back may move them.
        const uint32_t children = uint32_t(m_Tree.size());
        m_Tree[span.node].first = children;
        m_Tree[span.node].count = 0;
        m_Tree.push_back(Node{});
        m_Tree.push_back(Node{});
        todo.push_back(Span{children, span.begin, mid});
        todo.push_back(Span{children + 1, mid, span.end});
    }
}

void CVaPicker::RefitTree()
{
    // Counted toward kMaxRefits; BuildTree sets it back to 0.
    ++m_nRefits;
    // Children stand after their parent: from the back, every child is
    // done before its parent.
    for (size_t n = m_Tree.size(); n-- > 0;)
    {
        Node& node = m_Tree[n];
        D3DXVECTOR3 lo, hi;
        if (node.count)
        {
            // A leaf starts from its first entry's box, not from its old one, so boxes can shrink
            // as well as grow.
            lo = m_Objects[m_TreeItems[node.first]].worldMin;
            hi = m_Objects[m_TreeItems[node.first]].worldMax;
            for (uint32_t k = node.first + 1; k < node.first + node.count; ++k)
            {
                const Entry& e = m_Objects[m_TreeItems[k]];
                Grow(lo, hi, e.worldMin, e.worldMax);
            }
        }
        else
        {
            const Node& a = m_Tree[node.first];
            const Node& b = m_Tree[node.first + 1];
            lo = a.lo;
            hi = a.hi;
            Grow(lo, hi, b.lo, b.hi);
        }
        node.lo = lo;
        node.hi = hi;
    }
}

void CVaPicker::Candidates(const D3DXVECTOR3& origin, const D3DXVECTOR3& delta, float slack)
{
    m_Candidates.clear();
    if (!m_Tree.empty())
    {
        // A node's box holds its entries' boxes, and the slab test of a
        // larger box passes wherever that of a box inside it does: no entry
        // whose own box the segment meets is passed over.
        m_Stack.clear();
        m_Stack.push_back(0);
        while (!m_Stack.empty())
        {
            const Node& node = m_Tree[m_Stack.back()];
            m_Stack.pop_back();
            if (!SegmentMeetsWorldBox(origin, delta, node.lo, node.hi, slack))
                continue;
            if (node.count == 0)
            {
                // The second child goes first so that the first is popped next. The order of
                // visits does not matter to the result, which is sorted at the end.
                m_Stack.push_back(node.first + 1);
                m_Stack.push_back(node.first);
                continue;
            }
            for (uint32_t k = node.first; k < node.first + node.count; ++k)
            {
                const Entry& e = m_Objects[m_TreeItems[k]];
                if (SegmentMeetsWorldBox(origin, delta, e.worldMin, e.worldMax, slack))
                    m_Candidates.push_back(m_TreeItems[k]);
            }
        }
    }
    // Entries without a world box cannot be ruled out here and are candidates in every pick.
    m_Candidates.insert(m_Candidates.end(), m_Unboxed.begin(), m_Unboxed.end());
    // From tree order back to index order, so the result does not depend on how the tree was
    // split.
    std::sort(m_Candidates.begin(), m_Candidates.end());
}

void CVaPicker::PickObjects(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    Update();
    const D3DXVECTOR3 end = origin + direction * m_fMaxDist;
    const D3DXVECTOR3 delta = end - origin;
    // The endpoints' own rounding, carried into the model-space test.
    const float slack = kBoxSlack * std::max(MaxAbs(origin), MaxAbs(end));
    // An infinite or NaN distance or origin would make the slab comparisons meaningless.
    const bool finiteSegment = std::isfinite(slack) && std::isfinite(MaxAbs(delta));
    K3Line3 line;
    line.origin = origin;
    line.direction = direction;
    if (finiteSegment)
        Candidates(origin, delta, slack);
    else
    {
        // No box test holds for such a segment: every invertible entry.
        m_Candidates.clear();
        for (uint32_t i = 0; i < m_Objects.size(); ++i)
            if (m_Objects[i].cached && m_Objects[i].invertible)
                m_Candidates.push_back(i);
    }
    m_nLastTested = 0;
    // In registration order: the hit list's order and its ties follow it.
    // The list taken out of the member (and its storage given back after):
    // a script the geometry test reaches may register or remove objects, or
    // pick again.
    std::vector<uint32_t> candidates;
    candidates.swap(m_Candidates);
    int64_t now = 0;
    for (uint32_t i : candidates)
    {
        // The list may have shrunk since the candidates were gathered. Their indexes ascend, so
        // the first one past the end means the rest are too.
        if (i >= m_Objects.size())
            break;
        // A copy, because a script may change m_Objects while the geometry is tested. Its
        // reference also keeps the object alive.
        const Entry e = m_Objects[i];
        D3DXVECTOR3 p0, p1;
        D3DXVec3TransformCoord(&p0, &origin, &e.inverse);
        D3DXVec3TransformCoord(&p1, &end, &e.inverse);
        ++m_nLastTested;
        // The exact test in model space. The world boxes have slack and let through objects the
        // segment just misses.
        if (!Seg_AABB_HitTest(p0, p1, e.boxMin, e.boxMax))
            continue;
        PickGeometry(e, e.world, line, now);
    }
    // Skipped when a nested pick has left its own storage in the member.
    if (m_Candidates.empty())
        m_Candidates.swap(candidates);
}

void CVaPicker::PickObjectsPlain(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    const D3DXVECTOR3 end = origin + direction * m_fMaxDist;
    K3Line3 line;
    line.origin = origin;
    line.direction = direction;
    int64_t now = 0;
    for (const Entry& e : m_Objects)
    {
        LM3D_RenderAble* object = e.renderable;
        // Matrix and box are read afresh for each entry, without cache or tree, and the inverse is
        // computed anew in SegmentMeetsBox.
        const D3DXMATRIX world = object->get_WorldMatrix();
        const K3RadiusBox3& box = object->get_BoundBox();
        if (!SegmentMeetsBox(world, origin, end, box.min, box.max))
            continue;
        PickGeometry(e, world, line, now);
    }
}

void CVaPicker::PickGeometry(const Entry& e, const D3DXMATRIX& world, const K3Line3& line, int64_t& now)
{
    LM3D_RenderAble* object = e.renderable;
    // An object whose AniCtrl is absent or is no LM3D_AniCtrl is passed over, even though it is
    // registered.
    const script::CFUNRESULT ani = e.object->script_getvalue(kIdAniCtrl);
    if (ani.state() != script::CFUNRESULT::OK || !ani.hasValue())
        return;
    auto* ctrl = dynamic_cast<LM3D_AniCtrl*>(ani.value()->exuviate().get());
    if (!ctrl)
        return;
    k3d::TimeTick tick;
    tick.m_AniTime = static_cast<int64_t>(ctrl->get_RenderPosition());
    // One clock reading for all the objects of a pick: they are posed at
    // the same moment.
    if (now == 0)
        now = System::currentTimeMillis();
    tick.m_CurTime = now;
    k3d::_RenderAble* engine = object->GetRenderAble();
    if (!engine)
        return;
    unsigned part = 0, reserved = 0, triangle = 0;
    K3Vector2 uv;
    float distance = 0;
    K3Vector3 point;
    if (!k3d::K3_PickRenderAble(line, engine, K3Matrix4(world), &part, &reserved, &triangle, &uv, &distance,
                                &point, nullptr, nullptr, tick, 1))
        return;
    PickHit hit;
    // A plain pointer, kept good by the entry's reference. That is why RemoveObj clears the hover
    // list and Dispatch looks at removals.
    hit.pObject = e.object.get();
    hit.nIndex1 = part;
    hit.nIndex2 = reserved;
    hit.nIndex3 = triangle;
    hit.fDistance = distance;
    D3DXVECTOR3 w;
    // The engine reports the point in model space; listeners get it in world space.
    D3DXVec3TransformCoord(&w, &point, &world);
    hit.vPoint[0] = w.x;
    hit.vPoint[1] = w.y;
    hit.vPoint[2] = w.z;
    hit.fU = uv.x;
    hit.fV = uv.y;
    // The kind travels with the hit, so a later leave or unclick needs no look at the entry.
    hit.nListenerType = e.kind;
    InsertHit(hit);
}

void CVaPicker::InsertHit(const PickHit& hit)
{
    std::deque<PickHit>& hits = HitList();
    // Only the front is in order: it is the nearest hit, the rest are not sorted. Distances 5, 3,
    // 4, 2 end as 2, 3, 5, 4. On a tie the hit found first stays in front.
    if (hits.empty() || hits.front().fDistance > hit.fDistance)
        hits.push_front(hit);
    else
        hits.push_back(hit);
}

bool CVaPicker::Dispatch(const std::vector<PickHit>& hits, float nx, float ny, int kind, int param,
                         unsigned removals)
{
    const PickHit* front = hits.empty() ? nullptr : &hits.front();
    switch (kind)
    {
    case 1:
    {
        const unsigned resets = m_nResets;
        const bool sent = NotifyMove(front, param, nx, ny);
        // A listener that switched picking off has reset the hover state:
        // it stays empty. One that removed objects keeps them out of it.
        if (resets == m_nResets)
        {
            // Only a move rewrites the hover list; clicks, unclicks and tests leave it as it was.
            m_Hover.clear();
            // Every hit was registered when it was found; only a removal
            // since can have made one stale.
            const bool removed = m_nRemovals != removals;
            for (const PickHit& h : hits)
                if (!removed || IsRegistered(h.pObject))
                    m_Hover.push_back(h);
        }
        return sent;
    }
    case 0:
    case 2:
        // Clicks and unclicks go to the nearest object alone, and a miss tells no one.
        if (!front)
            return false;
        NotifyClick(kind == 0, *front, param);
        return true;
    // Kind 3 ends here: the hit list has been filled, but nobody is notified.
    default:
        return false;
    }
}

bool CVaPicker::NotifyMove(const PickHit* front, int param, float nx, float ny)
{
    // Copies: the handlers may change the hover list while they run.
    const PickHit f = front ? *front : PickHit();
    const PickHit h = m_Hover.empty() ? PickHit() : m_Hover.front();
    Item* n = front ? f.pObject : nullptr;
    Item* o = m_Hover.empty() ? nullptr : h.pObject;
    // Tells whether the pick position changed. It is false when the object or the camera moved
    // under a resting mouse.
    const bool moved = std::fabs(nx - m_fLastX) > kEpsilon || std::fabs(ny - m_fLastY) > kEpsilon;
    if (n == o)
    {
        if (!n)
            return false;
        // On the same object a move is sent only when the hit itself differs: another part or
        // triangle, or texture coordinates more than kEpsilon apart.
        if (f.nIndex1 != h.nIndex1 || f.nIndex3 != h.nIndex3 || std::fabs(f.fU - h.fU) > kEpsilon ||
            std::fabs(f.fV - h.fV) > kEpsilon)
        {
            SendMove(f, param, moved);
            return true;
        }
        return false;
    }
    // Both stay alive through the two notifications.
    script::VREFT<Item> keepOld(o), keepNew(n);
    // Leave comes before enter, so the old object has been told before the new one hears anything.
    if (o)
    {
        ixprobe::getInstance()->trace("【Pick】Notify Leave Type(%u) Tgt(%p)\n", unsigned(moved), o);
        SendLeave(o, h.nListenerType, param, moved);
    }
    if (n)
    {
        ixprobe::getInstance()->trace("【Pick】Notify Enter Type(%u) Tgt(%p)\n", unsigned(moved), n);
        SendEnter(f, param, moved);
    }
    return true;
}

void CVaPicker::NotifyClick(bool click, const PickHit& front, int param)
{
    if (!front.pObject)
        return;
    const PickHit f = front;
    // The handler may remove the object, and with it the reference held by its entry.
    script::VREFT<Item> keep(f.pObject);
    ixprobe::getInstance()->trace("【Pick】Notify Click Type(%u) Obj(%p)\n", click ? 1u : 0u, f.pObject);
    if (click)
        SendClick(f, param);
    else
        SendUnclick(f.pObject, f.nListenerType, param);
}

namespace
{
// Runs the event on a script listener: kind 1 through the object's own
// member dispatch, kind 2 as a procedure by name.
void CallScript(Item* object, int kind, int id, const char* name, const script::ARGS& args)
{
    // The native kind does not get here: each sender returns before this call when the kind is 0.
    if (object->isDestroyed())
        return;
    if (kind == 1)
        object->script_callfunc(id, args, nullptr);
    else if (kind == 2)
        object->scriptprc(name, args);
}
} // namespace

void CVaPicker::SendClick(const PickHit& hit, int param)
{
    PickHit copy = hit;
    if (hit.nListenerType == 0)
    {
        if (IPickListener* l = GetInterface(hit.pObject))
            l->OnMouseClick(param, &copy);
        // A listener that no longer resolves misses the event; there is no falling back to a
        // script method.
        return;
    }
    // The handle refers to the local copy, so both must stay in scope until CallScript has
    // returned.
    qfx::NativeCallHandle handle(kPickHitType, &copy);
    script::ARGS args;
    args.add(long(param));
    args.add(long(handle.handle()));
    CallScript(hit.pObject, hit.nListenerType, kIdPickOnMouseClick, "PickOnMouseClick", args);
}

void CVaPicker::SendUnclick(Item* object, int kind, int param)
{
    if (kind == 0)
    {
        if (IPickListener* l = GetInterface(object))
            l->OnMouseUnclick(param, object);
        return;
    }
    script::ARGS args;
    args.add(long(param));
    // Unclick and leave hand over the object itself, where click, enter and move hand over a hit.
    args.add(static_cast<script::ScriptObject*>(object));
    CallScript(object, kind, kIdPickOnMouseUnclick, "PickOnMouseUnclick", args);
}

void CVaPicker::SendEnter(const PickHit& hit, int param, bool moved)
{
    PickHit copy = hit;
    if (hit.nListenerType == 0)
    {
        if (IPickListener* l = GetInterface(hit.pObject))
            l->OnMouseEnter(param, moved, &copy);
        return;
    }
    qfx::NativeCallHandle handle(kPickHitType, &copy);
    script::ARGS args;
    args.add(long(param));
    // Scripts get the flag as 1 or 0, between the request's param and the hit.
    args.add(long(moved ? 1 : 0));
    args.add(long(handle.handle()));
    CallScript(hit.pObject, hit.nListenerType, kIdPickOnMouseEnter, "PickOnMouseEnter", args);
}

void CVaPicker::SendLeave(Item* object, int kind, int param, bool moved)
{
    if (kind == 0)
    {
        if (IPickListener* l = GetInterface(object))
            l->OnMouseLeave(param, moved, object);
        return;
    }
    script::ARGS args;
    args.add(long(param));
    args.add(long(moved ? 1 : 0));
    args.add(static_cast<script::ScriptObject*>(object));
    CallScript(object, kind, kIdPickOnMouseLeave, "PickOnMouseLeave", args);
}

void CVaPicker::SendMove(const PickHit& hit, int param, bool moved)
{
    PickHit copy = hit;
    // Held here because NotifyMove takes its references only on the leave and enter path, after
    // this call's branch has returned.
    script::VREFT<Item> keep(hit.pObject);
    if (hit.nListenerType == 0)
    {
        if (IPickListener* l = GetInterface(hit.pObject))
            l->OnMouseMove(param, moved, &copy);
        return;
    }
    qfx::NativeCallHandle handle(kPickHitType, &copy);
    script::ARGS args;
    args.add(long(param));
    args.add(long(moved ? 1 : 0));
    args.add(long(handle.handle()));
    CallScript(hit.pObject, hit.nListenerType, kIdPickOnMouseMove, "PickOnMouseMove", args);
}

void CVaPicker::ResetHover()
{
    // Counted before anything is sent: a move whose listener caused this reset finds the number
    // changed and does not fill the hover list again.
    ++m_nResets;
    if (!m_Hover.empty())
    {
        // A copy, since the unclick handler may change the hover list.
        const std::vector<PickHit> hover(m_Hover.begin(), m_Hover.end());
        Dispatch(hover, m_fLastX, m_fLastY, 2, 0, m_nRemovals);
    }
    // A move with no hits makes NotifyMove send the leave to the hovered object. The position is
    // the last one, so the flag says not moved. It follows the unclick because this step empties
    // the hover list.
    Dispatch({}, m_fLastX, m_fLastY, 1, 0, m_nRemovals);
    // Cleared once more in case the leave handler picked again or caused another reset.
    m_Hover.clear();
    m_fLastX = FLT_MAX;
    m_fLastY = FLT_MAX;
}
} // namespace VPicking
