// The "Physics" script object (phymgrobj.h).
#include "phymgrobj.h"

#include <limits>
#include <string>

#include "inplacevalues.h"
#include "lmlscript.h"
#include "nxphy/phytrimeshshape.h"
#include "phymgr.h"
#include "physbody.h"
#include "scephyloader.h"
#include "scrivomembers.h"
#include "thephymgr.h"
#include "worldlock.h"

namespace
{
using M = script::Members<CPhyMgrObj>;
using script::MemberArgs;
using script::Ret;

// Serves as "no limit" for the ground ray and as the starting value of the bounds.
constexpr float kMaxFloat = std::numeric_limits<float>::max();

float f(const MemberArgs& a, int i)
{
    return static_cast<float>(a.toDouble(i));
}

// The optional normal argument: written in place when given.
bool writeNormal(const MemberArgs& a, int i, const D3DXVECTOR3& n)
{
    // An argument that was not given counts as written, so callers fail only when a normal was
    // asked for and could not be stored.
    if (a.count() <= i)
        return true;
    VREF v = a.value(i);
    return v && InPlace::writeVector(v.get(), n);
}

bool loadPhy(CPhyMgrObj& o, MemberArgs& a)
{
    if (a.count() < 1)
        return false;
    const std::string path(a.cstr(0));
    D3DXVECTOR3 offset(0, 0, 0);
    // The offset is taken only when all three parts are there; with two or three arguments in
    // total it stays zero.
    if (a.count() >= 4)
        offset = D3DXVECTOR3(f(a, 1), f(a, 2), f(a, 3));
    o.LoadPhy(path.c_str(), offset);
    return true;
}

bool phyDebug(CPhyMgrObj& o, MemberArgs& a)
{
    if (a.count() < 1)
        return false;
    // Only values above 0 switch it on, so a negative number switches it off.
    o.debugDraw = a.toLong(0) > 0 ? 1 : 0;
    return true;
}
} // namespace

// Queries return their numbers by writing into the script values passed as arguments, and the
// call's own result only tells success from failure. The loading and debug entries appear both as
// method and as setter, and each pair shares one helper so that the two behave alike.
const script::MemberTable& CPhyMgrObj::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CPhyMgrObj, LM3D_Movable>({
        M::method("CastRay",
                  [](CPhyMgrObj& o, MemberArgs& a)
                  {
                      if (a.count() < 7)
                          return Ret::err();
                      VREF out = a.value(6);
                      float distance = 0;
                      // This argument goes both ways: its value limits the ray and is later
                      // overwritten with the distance found. On a miss it is left untouched.
                      if (!out || !InPlace::readFloat(out.get(), distance))
                          return Ret::err();
                      PhyRay ray{D3DXVECTOR3(f(a, 0), f(a, 1), f(a, 2)), D3DXVECTOR3(f(a, 3), f(a, 4), f(a, 5))};
                      D3DXVECTOR3 normal(0, 0, 0);
                      if (!o.castRay(ray, distance, &normal, 0))
                          return Ret::err();
                      // The distance is written before the normal, so an error caused by the
                      // normal argument leaves the new distance in place.
                      if (!InPlace::writeFloat(out.get(), distance) || !writeNormal(a, 7, normal))
                          return Ret::err();
                      return Ret::ok();
                  })
            .doc("(x, y, z, dx, dy, dz, distance [, normal]) the nearest wall or floor along the ray: the "
                 "distance (in: the maximum) and the normal written in place; CFUN_ERR on a miss"),
        M::method("GetHgt",
                  [](CPhyMgrObj& o, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      VREF out = a.value(2);
                      float probe = 0;
                      // The value read is not used. The read only checks, before the search, that
                      // the argument holds a float.
                      if (!out || !InPlace::readFloat(out.get(), probe))
                          return Ret::err();
                      float height = 0;
                      D3DXVECTOR3 normal(0, 0, 0);
                      if (!o.groundHeight(f(a, 0), f(a, 1), height, &normal))
                          return Ret::err();
                      if (!InPlace::writeFloat(out.get(), height) || !writeNormal(a, 3, normal))
                          return Ret::err();
                      return Ret::ok();
                  })
            .doc("(x, z, height [, normal]) the ground's height under the point, written in place; CFUN_ERR "
                 "over nothing"),
        M::method("loadphy", [](CPhyMgrObj& o, MemberArgs& a) { return loadPhy(o, a) ? Ret::integer(1) : Ret::err(); })
            .doc("(file [, x, y, z]) loads the map's scene physics file; its bodies become the registry"),
        M::method("phydebug", [](CPhyMgrObj& o, MemberArgs& a) { return phyDebug(o, a) ? Ret::integer(1) : Ret::err(); }).doc("(on) draws the world's debug lines while above 0"),
        M::method("switchstate",
                  [](CPhyMgrObj& o, MemberArgs& a)
                  {
                      if (a.count() >= 1)
                          o.SwitchState(a.toLong(0) != 0);
                      // Callers drop the answer.
                      return Ret::err();
                  })
            .doc("(on) switches the actors of every registered body; always answers CFUN_ERR"),
        M::setter("loadphy", loadPhy).doc("(file) loads the map's scene physics file, as the method does"),
        M::setter("phydebug", phyDebug).doc("(on) the debug drawing switch, as the method sets it"),
    });
    return t;
}

CPhyMgrObj::CPhyMgrObj() = default;

CPhyMgrObj::~CPhyMgrObj()
{
    releaseBodies();
}

// The object owns one reference to each entry of `bodies`. The swap empties the list, so a second
// call finds nothing to release.
void CPhyMgrObj::releaseBodies()
{
    std::vector<Item*> old;
    {
        WorldLock::Exclusive lock;
        old.swap(bodies);
    }
    // Released outside the swap: a body whose last reference goes leaves
    // the registry, which takes the lock itself.
    for (Item* entry : old)
        if (entry)
            entry->Release();
}

// The cast comes before the pointer is stored as void*, because the interface part may lie at
// another address than the object. No reference is added for the caller.
int CPhyMgrObj::QueryInterface2(uint64_t id, void** out)
{
    if (id != IID_IPhysSceneQuery)
        return 0;
    *out = static_cast<IPhysSceneQuery*>(this);
    return 1;
}

// Gives the triangle mesh of a registered body, or null when the entry has no body data, no actor,
// no shapes, another group, or a first shape of another kind. Only the first shape is looked at.
// The kind check is what allows overlapsBox and getBounds to cast the result to
// PhyTriMeshShapeImp.
PhyShape* CPhyMgrObj::meshOf(Item* entry, int group) const
{
    if (!entry)
        return nullptr;
    void* data = nullptr;
    if (!entry->QueryInterface2(IID_BodyData, &data) || !data)
        return nullptr;
    PhyProxy* proxy = static_cast<BodyData*>(data)->physBox;
    PhyActor* actor = proxy ? proxy->actor : nullptr;
    if (!actor || actor->getShapeCount() == 0)
        return nullptr;
    const uint16_t g = actor->getGroup();
    // Group 0 is a wildcard for actor groups 1 and 2; another number must match exactly, so 1
    // refuses an actor of group 2.
    if (group == 0 ? (g != 1 && g != 2) : (g != group))
        return nullptr;
    PhyShape** shapes = actor->getShapeArray();
    if (!shapes || !shapes[0] || shapes[0]->getKind() != kPhyShapeTriMesh)
        return nullptr;
    return shapes[0];
}

// `distance` comes in as the limit and is lowered with each hit accepted, so later bodies are
// tested against the nearest one so far. It is unchanged when nothing is hit. The shared lock is
// held over the whole loop to keep the list from being swapped meanwhile.
bool CPhyMgrObj::castRay(const PhyRay& ray, float& distance, D3DXVECTOR3* normal, int group) const
{
    WorldLock::Shared lock;
    bool found = false;
    for (Item* entry : bodies)
    {
        PhyShape* shape = meshOf(entry, group);
        if (!shape)
            continue;
        PhyRaycastHit hit{};
        if (!shape->rayCast(ray, distance, 0, hit, 1))
            continue;
        // A later hit must be nearer by more than the tolerance.
        if (found && !(distance - 0.00001f > hit.distance))
            continue;
        distance = hit.distance;
        if (normal)
            *normal = hit.worldNormal;
        found = true;
    }
    return found;
}

// Casts straight down from y 1000 against bodies of group 1 only. Ground met after 988 units gives
// height 12. On a miss `height` is left at the largest float, so it must be read only after a true
// result.
bool CPhyMgrObj::groundHeight(float x, float z, float& height, D3DXVECTOR3* normal) const
{
    const PhyRay ray{D3DXVECTOR3(x, 1000, z), D3DXVECTOR3(0, -1, 0)};
    height = kMaxFloat;
    if (!castRay(ray, height, normal, 1))
        return false;
    height = 1000 - height;
    return true;
}

bool CPhyMgrObj::overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    WorldLock::Shared lock;
    // The shared lock lets several readers in at once; this mutex lets only one box query at a
    // time walk the octrees. It is taken after the world lock, and that order should be kept.
    std::lock_guard<std::mutex> marks(m_boxQuery);
    for (Item* entry : bodies)
        if (PhyShape* shape = meshOf(entry, 0))
            if (static_cast<PhyTriMeshShapeImp*>(shape)->octree().overlapsBox(min, max))
                return true;
    return false;
}

// The box encloses the root cubes of the octrees, not the triangles themselves. With no mesh
// registered it comes back inverted, min above max.
void CPhyMgrObj::getBounds(D3DXVECTOR3& min, D3DXVECTOR3& max)
{
    WorldLock::Shared lock;
    min = D3DXVECTOR3(kMaxFloat, kMaxFloat, kMaxFloat);
    max = D3DXVECTOR3(-kMaxFloat, -kMaxFloat, -kMaxFloat);
    for (Item* entry : bodies)
        if (PhyShape* shape = meshOf(entry, 0))
        {
            const K3Box3& cube = static_cast<PhyTriMeshShapeImp*>(shape)->octree().rootCube();
            for (int k = 0; k < 3; ++k)
            {
                min[k] = std::min(min[k], cube.min[k]);
                max[k] = std::max(max[k], cube.max[k]);
            }
        }
}

// Loads under the exclusive lock, but the block ends before AdoptBodies, which takes that lock
// itself. The pointers are copied out because the loader goes with the block. Whatever the loader
// made replaces the registry, even an empty list.
void CPhyMgrObj::LoadPhy(const char* path, const D3DXVECTOR3& offset)
{
    std::vector<Item*> made;
    {
        WorldLock::Exclusive lock;
        ScePhyLoader loader;
        loader.className = "PhyBody";
        loader.itemParent = getGroup();
        loader.LoadPhyFile(path, &offset);
        made = loader.items;
    }
    AdoptBodies(std::move(made));
}

// Takes over the caller's reference to each entry, so the caller must not release them. The old
// bodies are let go only once the new list is in place.
void CPhyMgrObj::AdoptBodies(std::vector<Item*> entries)
{
    std::vector<Item*> old;
    {
        WorldLock::Exclusive lock;
        old.swap(bodies);
        bodies = std::move(entries);
    }
    // Released outside: a body whose last reference goes leaves the body
    // registry, which takes the lock itself.
    for (Item* entry : old)
        if (entry)
            entry->Release();
}

// Exclusive, because it changes actors that the queries read under the shared lock. It does not
// use meshOf, so bodies of any group or shape are switched.
void CPhyMgrObj::SwitchState(bool on)
{
    WorldLock::Exclusive lock;
    for (Item* entry : bodies)
    {
        void* data = nullptr;
        if (!entry || !entry->QueryInterface2(IID_BodyData, &data) || !data)
            continue;
        PhyProxy* proxy = static_cast<BodyData*>(data)->physBox;
        if (proxy && proxy->actor)
            proxy->actor->setEnabled(on ? 1 : 0);
    }
}

bool CPhyMgrObj::OnDelete()
{
    // Works on a copy, so the loop stays valid if deleting a body changes the list. The references
    // are kept here and dropped by the destructor.
    const std::vector<Item*> entries = bodies;
    for (Item* entry : entries)
        if (entry)
            entry->del();
    return LM3D_Movable::OnDelete();
}

void CPhyMgrObj::OnUpdate(unsigned long)
{
    // Cut to 32 bits, so the stored milliseconds wrap after about 49.7 days.
    lastUpdate = static_cast<uint32_t>(currentTimeMillis());
    PhyMgr& manager = ThePhyMgr();
    // Both this object's switch and the manager's must be on for anything to be drawn.
    if (debugDraw && manager.debugDraw && manager.sdk)
        manager.sdk->drawDebugShapes();
}
