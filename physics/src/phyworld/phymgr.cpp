// The physics manager and the proxy records (phymgr.h).
#include "phymgr.h"

#include <cfloat>

#include "ixprobe.h"
#include "qfxnativeobjects.h"
#include "phyworld/phyalloc.h"
#include "phyworld/thephymgr.h"

// ---- Proxy records ---------------------------------------------------------

PHY_DEFINE_ALLOCATION(PhyProxy, "PhyProxy::Release")

PhyProxy::PhyProxy() : m_handle(qfx::NativeObjectTable::instance().add(kPhyProxyHandleType, this)) {}

// The handle leaves the table first, so fromHandle can no longer find a record that is being
// destroyed. A record whose actor was already cleared, as the manager's destructor does, stops
// after that step and touches no scene.
PhyProxy::~PhyProxy()
{
    if (m_handle)
        qfx::NativeObjectTable::instance().remove(m_handle);
    if (!actor)
        return;
    // The owner is going with the record: the ends of its touches, reported
    // as the actor goes, must not reach it.
    owner = nullptr;
    if (PhyScene* scene = actor->getScene())
        scene->releaseActor(actor);
}

// The cast from an untyped pointer relies on the constructor's registration: what is stored under
// kPhyProxyHandleType must be a PhyProxy pointer.
PhyProxy* PhyProxy::fromHandle(int64_t handle)
{
    return static_cast<PhyProxy*>(qfx::NativeObjectTable::instance().find(handle, kPhyProxyHandleType));
}

// An actor's user data is read as the address of its record, so anything else stored there would
// be taken for a PhyProxy. A null actor and zero user data both give null.
PhyProxy* ProxyOfActor(const PhyActor* actor)
{
    return actor ? reinterpret_cast<PhyProxy*>(actor->getUserData()) : nullptr;
}

// Takes the last actor of the array on each pass, so the first `keep` are spared: of five actors
// with keep 2, those at 4, 3 and 2 go. Count and array are read anew each time because a release
// changes them.
void ReleaseActorsOf(PhyScene* scene, uint32_t keep)
{
    while (scene && scene->getActorCount() > keep)
    {
        PhyActor* actor = scene->getActorArray()[scene->getActorCount() - 1];
        // An actor with a record goes through that record, whose destructor releases the actor.
        // Releasing the actor directly here would leave the record pointing at it.
        if (PhyProxy* record = ProxyOfActor(actor))
            record->Release();
        else
            scene->releaseActor(actor);
    }
}

// ---- Reports ---------------------------------------------------------------

namespace
{
// Trigger touches go to the owners of the two records.
class TriggerReport : public PhyTriggerReport
{
public:
    void onTrigger(PhyShape* a, PhyShape* b, uint32_t code) override
    {
        // Bit 2 wins over bit 1: code 2 or 3 gives phase 2, code 1 gives phase 0, and a code with
        // neither bit gives phase 1.
        const int32_t phase = (code & 2) ? 2 : (code & 1) ? 0 : 1;
        Side first(a), second(b);
        // Both sinks are given this one id, taken from the first shape's record, or -1 when it has
        // none. What differs between the two calls is the last argument, the owner on the other
        // side, which may be null.
        const int32_t firstId = first.record ? first.record->id : -1;
        if (first.sink)
            first.sink->onTrigger(firstId, phase, second.owner);
        if (second.sink)
            second.sink->onTrigger(firstId, phase, first.owner);
    }

private:
    struct Side
    {
        // A shape without a record, or whose record has lost its owner, leaves sink and owner null
        // and so receives nothing. The record pointer is still kept, which is why an id can be
        // reported for a side that has no owner.
        explicit Side(PhyShape* shape) : record(shape ? ProxyOfActor(shape->getActor()) : nullptr)
        {
            if (!record || !record->owner)
                return;
            // The owners hand out their parts without a reference to drop.
            void* out = nullptr;
            if (record->owner->QueryInterface(IID_IPhyTriggerSink, &out))
                sink = static_cast<IPhyTriggerSink*>(out);
            out = nullptr;
            if (record->owner->QueryInterface(IID_IPhyProxyOwner, &out))
                owner = static_cast<IPhyProxyOwner*>(out);
        }
        PhyProxy* record;
        IPhyTriggerSink* sink = nullptr;
        IPhyProxyOwner* owner = nullptr;
    };
};

class ContactReport : public PhyContactReport
{
public:
    // Contacts are taken and dropped; the touches that reach owners come through the trigger
    // report.
    void onContact(PhyShape*, PhyShape*, uint32_t) override {}
};

// The scene is given the addresses of these two objects, so they must outlive it. They hold no
// state, and several managers can share them.
TriggerReport g_triggerReport;
ContactReport g_contactReport;

// What a box or mesh with a body hangs on its actor's descriptor: a pose,
// ten zeros and the tuning values. Only its being there is looked at.
struct BodyBlock
{
    // D3DXMATRIX leaves its elements unset when default-constructed, so the pose has to be filled
    // here.
    BodyBlock() { D3DXMatrixIdentity(&pose); }
    D3DXMATRIX pose;
    float zeros[10] = {};
    PhyActorTuning tuning;
};

D3DXMATRIX translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

void normalise(D3DXVECTOR3& v)
{
    D3DXVec3Normalize(&v, &v);
}
} // namespace

// ---- The manager -----------------------------------------------------------

PhyMgr::PhyMgr(bool initialise)
{
    if (initialise)
        init();
}

// Can be called again: once it has succeeded it returns true at once. Without an SDK it returns
// false and leaves `initialised` unset, so a later call tries from the start.
bool PhyMgr::init()
{
    if (initialised)
        return true;
    sdk = GetPhysicsSDK();
    if (!sdk)
    {
        sdk = CreatePhysicsSDK();
        // Ownership is recorded only for an SDK created here; the destructor reads it to decide
        // whether to release the SDK.
        ownsSdk = sdk != nullptr;
    }
    if (!sdk)
        return false;
    PhySceneDesc desc;
    desc.gravity = gravity;
    desc.triggerReport = &g_triggerReport;
    desc.contactReport = &g_contactReport;
    // One sixtieth. Eight such steps add up to about 0.133, which is more than the fixed 0.06 that
    // simulate passes in.
    desc.maxTimestep = 0.016666668f;
    desc.maxIterations = 8;
    desc.sceneFlag = 1;
    scene = sdk->createScene(&desc);
    // Groups 0 to 2 touch one another; group 3 touches none of 0 to 3.
    static const uint8_t kPairs[4][4] = {{1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 0}};
    // Both (i, j) and (j, i) are set, and the table is symmetric, so the result is the same
    // whether or not the SDK treats a pair as ordered. Keep it symmetric when changing an entry.
    for (uint16_t i = 0; i < 4; ++i)
        for (uint16_t j = 0; j < 4; ++j)
            sdk->setGroupPairEnabled(i, j, kPairs[i][j]);
    // Unsorted, but it names each group from 2 to 6 once, group 3 itself included.
    static const uint16_t kValued[] = {4, 2, 5, 6, 3};
    for (uint16_t other : kValued)
        sdk->setGroupPairValue(3, other, 10);
    initialised = 1;
    return true;
}

// The order matters: records are detached while the actor array can still be read, then the scene
// goes while its SDK is alive, and the SDK goes last.
PhyMgr::~PhyMgr()
{
    if (sdk && scene)
    {
        // Records outliving the scene must not release its actors again.
        for (uint32_t i = 0; i < scene->getActorCount(); ++i)
            if (PhyProxy* record = ProxyOfActor(scene->getActorArray()[i]))
                record->actor = nullptr;
        sdk->releaseScene(scene);
    }
    // An SDK it only found stays for the one who made it.
    if (sdk && ownsSdk)
        sdk->release();
    sdk = nullptr;
    ownsSdk = false;
    scene = nullptr;
    // Swapping with an empty vector frees the list's storage. The pointers handed to keep() are
    // only forgotten; nothing here deletes what they point to.
    std::vector<void*>().swap(kept);
}

void PhyMgr::reservedA(uint32_t value)
{
    if (scene)
        scene->reservedB(value);
}

void PhyMgr::reservedB(uint32_t value)
{
    if (scene)
        scene->reservedC(value);
}

void PhyMgr::reservedC(uint32_t) {}

// Without a scene this leaves a trace and returns null, while the box and mesh makers return null
// silently.
PhyActor* PhyMgr::createActor(const PhyActorDesc* desc)
{
    if (!scene)
    {
        ixprobe::getInstance()->trace("createActor失败。可能没有初始化或者系统已经被删除\n");
        return nullptr;
    }
    return scene->createActor(desc);
}

void PhyMgr::releaseActor(PhyActor* actor)
{
    if (scene)
        scene->releaseActor(actor);
}

// The p values place the actor in the world and the o values shift the box within the actor: px 10
// with ox 1 puts the centre of the box at x 11.
PhyActor* PhyMgr::createBox(float hx, float hy, float hz, float px, float py, float pz, float ox, float oy,
                            float oz, uint32_t flags)
{
    if (!scene)
        return nullptr;
    // The descriptor holds the addresses of this block and of the box, both locals, so they must
    // stay in scope until createActor returns.
    const BodyBlock body;
    PhyBoxShapeDesc box;
    box.dimensions = D3DXVECTOR3(hx, hy, hz);
    box.localPose = translation(ox, oy, oz);
    box.flags = flags;
    PhyActorDesc desc;
    desc.globalPose = translation(px, py, pz);
    desc.reference = reinterpret_cast<uintptr_t>(&body);
    desc.extraFloat = 1.0f;
    desc.shapes.push_back(&box);
    return scene->createActor(&desc);
}

PhyActor* PhyMgr::createBoxActor(float hx, float hy, float hz, float px, float py, float pz, float ox,
                                 float oy, float oz)
{
    return createBox(hx, hy, hz, px, py, pz, ox, oy, oz, 0);
}

PhyActor* PhyMgr::createTriggerBox(float hx, float hy, float hz, float px, float py, float pz, float ox,
                                   float oy, float oz)
{
    PhyActor* actor = createBox(hx, hy, hz, px, py, pz, ox, oy, oz, kPhyTriggerBits);
    // The group is set on the finished shapes, and only if the actor was made.
    if (actor)
        setShapeGroup(actor, 2);
    return actor;
}

// The vertices are packed triples of floats. The mesh is made first, then offered to an actor
// through a shape, and it has to be given back if no shape ends up using it.
PhyActor* PhyMgr::createMesh(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                             const void* indices, bool shortIndices, bool withBody)
{
    if (!sdk || !scene)
        return nullptr;
    PhyTriMeshDesc meshDesc;
    meshDesc.vertexCount = vertexCount;
    meshDesc.triangleCount = triangleCount;
    meshDesc.vertexStride = 12;
    // Three indices per triangle: 6 bytes when they are 16-bit, 12 when they are 32-bit. The
    // stride and the flag below must agree, or the triangles would be read wrongly.
    meshDesc.triangleStride = shortIndices ? 6 : 12;
    meshDesc.vertices = vertices;
    meshDesc.triangles = indices;
    meshDesc.flags = shortIndices ? kPhyMeshShortIndices : 0;
    PhyTriMesh* mesh = sdk->createTriangleMesh(&meshDesc);
    if (!mesh)
        return nullptr;
    const BodyBlock body;
    PhyTriMeshShapeDesc shape;
    shape.mesh = mesh;
    PhyActorDesc desc;
    // A nonzero reference is what gives the actor a body; zero makes a mesh actor without one.
    desc.reference = withBody ? reinterpret_cast<uintptr_t>(&body) : 0;
    desc.shapes.push_back(&shape);
    PhyActor* actor = scene->createActor(&desc);
    // A mesh no shape took over belongs to nobody.
    if (!actor || actor->getShapeCount() == 0)
        sdk->releaseTriangleMesh(mesh);
    return actor;
}

PhyActor* PhyMgr::createMeshActor(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                                  const void* indices, bool shortIndices)
{
    return createMesh(vertexCount, vertices, triangleCount, indices, shortIndices, false);
}

PhyActor* PhyMgr::createBodyMeshActor(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                                      const void* indices, bool shortIndices)
{
    return createMesh(vertexCount, vertices, triangleCount, indices, shortIndices, true);
}

void PhyMgr::setShapeGroup(PhyActor* actor, uint16_t group)
{
    if (!actor)
        return;
    // The test comes before the decrement, so the unsigned index never wraps inside the loop:
    // three shapes are visited as 2, 1, 0, and an actor without shapes skips the body.
    for (uint32_t i = actor->getShapeCount(); i-- > 0;)
        actor->getShapeArray()[i]->setGroup(group);
}

void PhyMgr::setActorEnabled(PhyActor* actor, uint8_t enabled)
{
    if (actor)
        actor->setEnabled(enabled);
}

namespace
{
uint32_t maskOf(bool allGroups)
{
    // 3 sets bits 0 and 1. With one bit per group that means groups 0 and 1, so trigger boxes,
    // whose shapes are in group 2, are met only when all groups are asked for.
    return allGroups ? 0xFFFFFFFFu : 3u;
}
} // namespace

bool PhyMgr::rayNearest(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, PhyRaycastHit& hit,
                        bool allGroups)
{
    if (!scene)
        return false;
    const PhyRay ray{origin, direction};
    // FLT_MAX leaves the ray without a practical limit on its length.
    if (!scene->rayNearestShape(ray, 3, hit, maskOf(allGroups), FLT_MAX, ~0u))
        return false;
    normalise(hit.worldNormal);
    return true;
}

// On a miss the result is null and `impact` keeps the value the caller put there.
PhyShape* PhyMgr::rayNearestPoint(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                  D3DXVECTOR3& impact, bool allGroups)
{
    PhyRaycastHit hit{};
    if (!rayNearest(origin, direction, hit, allGroups))
        return nullptr;
    impact = hit.worldImpact;
    return hit.shape;
}

bool PhyMgr::segmentNearest(const D3DXVECTOR3& start, const D3DXVECTOR3& end, PhyRaycastHit& hit,
                            bool allGroups)
{
    // The scene test comes first, so a manager without a scene answers false before the call is
    // tried.
    if (!scene || !scene->segmentNearestShape(start, end, 3, hit, maskOf(allGroups), ~0u))
        return false;
    normalise(hit.worldNormal);
    return true;
}

// Filters by the actor's group instead of the shape group mask the other queries use, and can take
// in disabled actors.
bool PhyMgr::segmentNearestOfGroup(const D3DXVECTOR3& start, const D3DXVECTOR3& end, PhyRaycastHit& hit,
                                   uint32_t actorGroup, bool includeDisabled)
{
    if (!scene || !scene->segmentNearestShapeOfGroup(start, end, 3, hit, actorGroup, includeDisabled))
        return false;
    normalise(hit.worldNormal);
    return true;
}

bool PhyMgr::sphereContacts(const D3DXVECTOR3& centre, float radius, std::vector<PhyShapeContacts>& results,
                            bool allGroups)
{
    if (!scene)
        return false;
    scene->sphereContacts(centre, radius, results, maskOf(allGroups));
    // The answer is read off the vector after the query. Without a scene the vector is left as it
    // was.
    return !results.empty();
}

bool PhyMgr::sweepSphere(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float radius,
                         const IPhySweepBody* body, std::vector<sCollision>& contacts,
                         const std::vector<SFaceId>& ignore)
{
    return scene && scene->sweepSphere(start, end, radius, body, contacts, ignore, collisionEngine);
}

void PhyMgr::keep(void* pointer)
{
    kept.push_back(pointer);
}

void PhyMgr::drawDebug()
{
    if (debugDraw && sdk)
        sdk->drawDebugShapes();
}

// The tick does not set the length of the step: calls at ticks 100 and 500 each pass the scene
// 0.06. It is only remembered in lastTick, even when there is no scene.
void PhyMgr::simulate(uint32_t tick)
{
    if (scene)
        scene->simulate(0.06f);
    lastTick = tick;
}

PhyMgr& ThePhyMgr()
{
    // Built on the first call and destroyed at program exit. GetPhyMgr hands out this same object.
    static PhyMgr manager;
    return manager;
}

// C linkage keeps the exported name free of C++ decoration.
extern "C" PhyMgr* GetPhyMgr()
{
    return &ThePhyMgr();
}
