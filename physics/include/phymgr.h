#pragma once
// The physics manager: the one object through which the plug-in and other
// libraries reach the collision world. It owns the process's SDK and its one
// scene for the life of the plug-in, makes the few kinds of actor the game
// uses, wraps the scene's queries and reports the scene's trigger touches to
// the owners of the actors' proxy records.
//
// The game library finds it by loading the plug-in and calling the C export
// GetPhyMgr; the camera plug-in walks the scene's actors (getScene, or the
// manager's third word, where it has always been).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "collisiontypes.h"
#include "motionkit_api.h"
#include "phyobjects.h"
#include "vobject.h"

class PhyProxy;

// The owning script object of a proxy record, as the physics body hands it
// out. The trigger report asks it for further interfaces. The operations
// after VIUnknown's answer what an owner without anything to tell answers;
// only the bone frame and the attachment matrix have callers here.
class IPhyProxyOwner : public VIUnknown
{
public:
    virtual int reserved4(uint32_t, uint32_t, uint32_t) { return 0; }
    // The world frame of the named bone into out; 0 (out not written) when
    // the owner has none.
    virtual int GetBoneFrame(const char* bone, D3DXMATRIX* out, int flag)
    {
        (void)bone;
        (void)out;
        (void)flag;
        return 0;
    }
    virtual int reserved6(uint32_t, uint32_t b, uint32_t, uint32_t) { return static_cast<int>(b); }
    virtual int reserved7(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        return reserved6(static_cast<uint32_t>(reserved8(a)), b, c, d);
    }
    virtual int reserved8(uint32_t) { return -1; }
    // The matrix the owner's attachments are placed by, into out (the
    // identity when the owner keeps none).
    virtual D3DXMATRIX* GetAttachMatrix(D3DXMATRIX* out)
    {
        if (out)
            D3DXMatrixIdentity(out);
        return out;
    }
    virtual int reserved10() { return -1; }
    virtual int reserved11() { return 0; }
    virtual void reserved12(uint32_t) {}
    virtual void reserved13(uint32_t) {}
    virtual int reserved14() { return 0; }
    virtual int reserved15() { return 0; }
    virtual bool reserved16() { return false; }
};

// A proxy owner's trigger notification: firstId is the id of the record of
// the pair's first shape (the trigger for begin and persist), phase 0 begin,
// 1 persist, 2 end, other the other side's owner or null.
class IPhyTriggerSink : public VIUnknown
{
public:
    virtual void onTrigger(int32_t firstId, int32_t phase, IPhyProxyOwner* other) = 0;
};

constexpr uint64_t IID_IPhyTriggerSink = qfxMakeId(0xaf520d83, 0x3a1c8641);
constexpr uint64_t IID_IPhyProxyOwner = qfxMakeId(0x9bf7e9d1, 0x51a9fa39);
// The type under which proxy records are handed to scripts as handles.
constexpr uint64_t kPhyProxyHandleType = qfxMakeId(0x50485950, 0x52585931);

// The user data of every actor made for a script object: its id and owner.
// Destroying the record takes its actor out of the scene.
class PhyProxy : public AuxIUnknown<PhyProxy, VIUnknown>
{
public:
    // Records come from the base allocator, tagged by their creator.
    static void* operator new(size_t size, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block) noexcept;

    PhyProxy();
    ~PhyProxy() override;

    virtual int reservedA(uint32_t) { return 0; }
    virtual int reservedB(uint32_t) { return 0; }
    virtual void reservedC(uint32_t, uint32_t, uint32_t) {}
    virtual void reservedD(uint32_t, uint32_t, uint32_t) {}

    // What scripts are given in place of the record's address.
    int64_t handle() const { return m_handle; }
    // The live record of a handle, null for anything else.
    static PhyProxy* fromHandle(int64_t handle);

    PhyActor* actor = nullptr;
    int32_t id = -1;
    IPhyProxyOwner* owner = nullptr;

private:
    int64_t m_handle;
};

// The record an actor carries as its user data, null when it has none.
PhyProxy* ProxyOfActor(const PhyActor* actor);

// Releases the actors of the scene from the keep-th on, the last first,
// each through its record when it has one (the record takes it along).
void ReleaseActorsOf(PhyScene* scene, uint32_t keep = 0);

class MOTIONKIT_API PhyMgr
{
public:
    // Initialising makes (or finds) the process's SDK and makes the scene;
    // the end releases the SDK only when this manager made it. Without
    // initialising, the manager has neither and answers nothing.
    explicit PhyMgr(bool initialise = true);
    PhyMgr(const PhyMgr&) = delete;
    PhyMgr& operator=(const PhyMgr&) = delete;

    virtual void reservedA(uint32_t value);
    virtual void reservedB(uint32_t value);
    // Traces and answers null without a scene.
    virtual PhyActor* createActor(const PhyActorDesc* desc);
    virtual void releaseActor(PhyActor* actor);
    // A box with a body: half extents h, the actor at p, the box at o from it.
    virtual PhyActor* createBoxActor(float hx, float hy, float hz, float px, float py, float pz, float ox,
                                     float oy, float oz);
    // A static mesh at the origin (three floats per vertex; indices 16-bit
    // when shortIndices, else 32-bit).
    virtual PhyActor* createMeshActor(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                                      const void* indices, bool shortIndices);
    // The same mesh on an actor that carries a body.
    virtual PhyActor* createBodyMeshActor(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                                          const void* indices, bool shortIndices);
    // As createBoxActor, the box a trigger of shape group 2.
    virtual PhyActor* createTriggerBox(float hx, float hy, float hz, float px, float py, float pz, float ox,
                                       float oy, float oz);
    virtual void setShapeGroup(PhyActor* actor, uint16_t group);
    virtual void setActorEnabled(PhyActor* actor, uint8_t enabled);
    // Without allGroups only shapes of groups 0 and 1 (mod 32) count; the hit
    // normal comes back unit length.
    virtual bool rayNearest(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, PhyRaycastHit& hit,
                            bool allGroups);
    // The shape hit, its impact point written; null (impact untouched) on a
    // miss.
    virtual PhyShape* rayNearestPoint(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                      D3DXVECTOR3& impact, bool allGroups);
    virtual bool segmentNearest(const D3DXVECTOR3& start, const D3DXVECTOR3& end, PhyRaycastHit& hit,
                                bool allGroups);
    virtual bool segmentNearestOfGroup(const D3DXVECTOR3& start, const D3DXVECTOR3& end, PhyRaycastHit& hit,
                                       uint32_t actorGroup, bool includeDisabled);
    virtual bool sphereContacts(const D3DXVECTOR3& centre, float radius,
                                std::vector<PhyShapeContacts>& results, bool allGroups);
    // The scene's sweep, filtered by the current collision engine's pairs.
    virtual bool sweepSphere(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float radius,
                             const IPhySweepBody* body, std::vector<sCollision>& contacts,
                             const std::vector<SFaceId>& ignore);
    // Keeps a pointer; nothing reads it.
    virtual void keep(void* pointer);
    // Releases the scene and the SDK.
    virtual ~PhyMgr();
    // The debug lines of every shape, while debugDraw is set.
    virtual void drawDebug();
    virtual void reservedC(uint32_t value);
    // Advances the scene by 0.06 whatever the tick.
    virtual void simulate(uint32_t tick);

    PhyScene* getScene() const { return scene; }
    PhysicsSDK* getSDK() const { return sdk; }
    void setCollisionEngine(const IPhyCollisionPairs* engine) { collisionEngine = engine; }
    const IPhyCollisionPairs* getCollisionEngine() const { return collisionEngine; }

    // The first two words after the table of operations are read by other
    // libraries: they keep their places.
    PhysicsSDK* sdk = nullptr;
    PhyScene* scene = nullptr;
    D3DXVECTOR3 gravity{0, -9.8f, 0};
    uint32_t lastTick = 0;
    uint8_t debugDraw = 1;
    std::vector<void*> kept;
    uint8_t initialised = 0;
    const IPhyCollisionPairs* collisionEngine = nullptr;

private:
    bool ownsSdk = false; // made by init, not found there
    bool init();
    PhyActor* createBox(float hx, float hy, float hz, float px, float py, float pz, float ox, float oy,
                        float oz, uint32_t flags);
    PhyActor* createMesh(uint32_t vertexCount, const float* vertices, uint32_t triangleCount,
                         const void* indices, bool shortIndices, bool withBody);
};

extern "C" MOTIONKIT_API PhyMgr* GetPhyMgr();
