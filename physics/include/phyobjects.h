#pragma once
// The collision world's object layer: one SDK, its scenes, the actors in a
// scene and the shapes of an actor (oriented boxes and triangle meshes), made
// from descriptor records the caller fills and keeps.
//
// Nothing here is reference counted: release destroys, and a container
// releases its members (the SDK its scenes, a scene its actors, an actor its
// shapes). A triangle-mesh shape takes over the mesh of its descriptor, so
// every such shape needs a mesh of its own.
//
// Geometry is single precision in row-vector matrices (a point times the
// matrix, row 4 the translation); planes are n . x + d = 0, front positive.
#include <cstdint>
#include <vector>

#include "collisiontypes.h"
#include "d3dx9math.h"

class PhysicsSDK;
class PhyScene;
class PhyActor;
class PhyShape;
class PhyTriMesh;
class MyDbgRenderable;

// Shape kinds.
constexpr uint32_t kPhyShapeBox = 2;
constexpr uint32_t kPhyShapeTriMesh = 5;
// Shape flag bits that make a shape a trigger: its touches go to the trigger
// report, not the contact report.
constexpr uint32_t kPhyTriggerBits = 7;
// The actor group the scene's sphere sweep never sweeps against (camera
// limits).
constexpr uint16_t kPhyCameraLimitGroup = 7;

struct PhyRay
{
    D3DXVECTOR3 orig;
    // Scaled by the maximum distance as it stands: pass a unit direction.
    D3DXVECTOR3 dir;
};

struct PhyRaycastHit
{
    PhyShape* shape;
    D3DXVECTOR3 worldImpact;
    D3DXVECTOR3 worldNormal;
    // The triangle for meshes, 0 for boxes.
    uint32_t faceIndex;
    // From the ray origin or the segment start.
    float distance;
    // The caller's; no shape writes them.
    uint32_t userWord0;
    uint32_t userWord1;
    // Every hit sets all bits.
    uint32_t flags;
};

// A sphere touching a triangle of a mesh.
struct PhySphereContact
{
    uint32_t triIndex;
    D3DXVECTOR3 normal;
    // The triangle plane's constant.
    float d;
    // On an edge rather than inside the face.
    bool onEdge;
    D3DXVECTOR3 point;
    float depth;
    uint32_t reserved;
    D3DXVECTOR3 v0, v1, v2;
};

struct PhyShapeContacts
{
    PhyShape* shape;
    std::vector<PhySphereContact> contacts;
};

// Told of touching shape pairs by the scene's step. Trigger codes: 1 begins,
// 4 still touches, 2 stopped (the trigger shape first for 1 and 4). Contact
// codes: 0 begins, 1 still touches, 2 stopped.
class PhyTriggerReport
{
public:
    virtual void onTrigger(PhyShape* a, PhyShape* b, uint32_t code) = 0;

protected:
    ~PhyTriggerReport() = default;
};

class PhyContactReport
{
public:
    virtual void onContact(PhyShape* a, PhyShape* b, uint32_t code) = 0;

protected:
    ~PhyContactReport() = default;
};

// The body collision engine's pair table as the sphere sweep consults it.
class IPhyCollisionPairs
{
public:
    // Whether bodies of the two collision groups collide; a pair the table
    // has no entry for collides.
    virtual bool collides(uint32_t a, uint32_t b) const = 0;

protected:
    ~IPhyCollisionPairs() = default;
};

// The body on whose behalf a sphere is swept.
class IPhySweepBody
{
public:
    virtual uint32_t getCollisionGroup() const = 0;

protected:
    ~IPhySweepBody() = default;
};

// ---- Descriptors -----------------------------------------------------------

struct PhySceneDesc
{
    D3DXVECTOR3 gravity{0, 0, 0};
    PhyTriggerReport* triggerReport = nullptr;
    PhyContactReport* contactReport = nullptr;
    // A step runs once the accumulated time has passed it.
    float maxTimestep = 0.016666668f;
    uint32_t maxIterations = 8;
    uint8_t sceneFlag = 0;
};

// Values the actor descriptor carries and nothing reads.
struct PhyActorTuning
{
    float scalars[4] = {0.39999998f, 0, 0.05f, -1.0f};
    uint32_t flagWord = 256;
    float limits[2] = {-1.0f, -1.0f};
    uint32_t count = 4;
};

struct PhyShapeDesc;

struct PhyActorDesc
{
    PhyActorDesc() { D3DXMatrixIdentity(&globalPose); }

    // Becomes the actor's pose once its shapes are made.
    D3DXMATRIX globalPose;
    // Non-zero gives an actor whose hasReference is true; not kept.
    uintptr_t reference = 0;
    float extraFloat = 0;
    uint32_t extraWord = 0;
    uint16_t extraShort = 0;
    uintptr_t userData = 0;
    // One shape from each, in order.
    std::vector<const PhyShapeDesc*> shapes;
    PhyActorTuning tuning;
};

// The head every shape descriptor shares.
struct PhyShapeDesc
{
    uint32_t kind;
    D3DXMATRIX localPose;
    // Bits 0 to 2: a trigger.
    uint32_t flags = 0;
    // Not read: groups are set with setGroup after creation.
    uint16_t group = 0;
    float skin = 0.01f;
    uintptr_t userData = 0;

protected:
    explicit PhyShapeDesc(uint32_t k) : kind(k) { D3DXMatrixIdentity(&localPose); }
};

struct PhyBoxShapeDesc : PhyShapeDesc
{
    PhyBoxShapeDesc() : PhyShapeDesc(kPhyShapeBox) {}
    // Half extents along the box's own axes.
    D3DXVECTOR3 dimensions{0, 0, 0};
};

struct PhyTriMeshShapeDesc : PhyShapeDesc
{
    PhyTriMeshShapeDesc() : PhyShapeDesc(kPhyShapeTriMesh) {}
    // Taken over by the shape.
    PhyTriMesh* mesh = nullptr;
};

// Index width flag: 16-bit indices.
constexpr uint32_t kPhyMeshShortIndices = 2;

struct PhyTriMeshDesc
{
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    // Bytes from one vertex to the next.
    uint32_t vertexStride = 12;
    // Not read: indices are read densely.
    uint32_t triangleStride = 12;
    const void* vertices = nullptr;
    const void* triangles = nullptr;
    uint32_t flags = 0;
};

// ---- Interfaces ------------------------------------------------------------

class PhysicsSDK
{
public:
    virtual ~PhysicsSDK() = default;
    virtual void release() = 0;
    virtual bool reserved(uint32_t, uint32_t) = 0;
    virtual PhyScene* createScene(const PhySceneDesc* desc) = 0;
    virtual void releaseScene(PhyScene* scene) = 0;
    virtual PhyTriMesh* createTriangleMesh(const PhyTriMeshDesc* desc) = 0;
    virtual void releaseTriangleMesh(PhyTriMesh* mesh) = 0;
    // Shape groups 0 to 31; pairs are tested only where the entry is true
    // (all at first). A group outside the table is always enabled.
    virtual void setGroupPairEnabled(uint16_t a, uint16_t b, uint8_t enabled) = 0;
    virtual uint8_t isGroupPairEnabled(uint16_t a, uint16_t b) const = 0;
    // Groups 0 to 255; stored and answered, nothing else (0 outside).
    virtual void setGroupPairValue(uint16_t a, uint16_t b, uint32_t value) = 0;
    virtual uint32_t getGroupPairValue(uint16_t a, uint16_t b) const = 0;
    // The debug lines of every shape of every actor of every scene.
    virtual void drawDebugShapes() = 0;
};

class PhyScene
{
public:
    virtual ~PhyScene() = default;
    virtual void release() = 0;
    virtual void setGravity(const D3DXVECTOR3& g) = 0;
    virtual D3DXVECTOR3& getGravity(D3DXVECTOR3& out) const = 0;
    virtual PhyActor* createActor(const PhyActorDesc* desc) = 0;
    // Releases the actor even when it is not in this scene.
    virtual void releaseActor(PhyActor* actor) = 0;
    // Bit 0 set: the pair's touches are not looked for; clear: they are again.
    virtual void setActorPairIgnored(PhyActor* a, PhyActor* b, uint32_t flags) = 0;
    virtual uint32_t getActorPairState(PhyActor* a, PhyActor* b) const = 0;
    virtual uint32_t getActorCount() const = 0;
    // Null when there are none.
    virtual PhyActor** getActorArray() = 0;
    virtual void setStepTiming(float step, uint32_t iterations) = 0;
    virtual void getStepTiming(float& step, uint32_t& iterations) const = 0;
    virtual void reservedA() = 0;
    virtual PhysicsSDK* getSDK() const = 0;
    virtual void reservedB(uint32_t) = 0;
    virtual void reservedC(uint32_t) = 0;
    // The nearest hit among the shapes whose group bit (group mod 32) is set
    // in groupMask; null (hit unchanged) when none.
    virtual PhyShape* rayNearestShape(const PhyRay& ray, uint32_t shapeType, PhyRaycastHit& hit,
                                      uint32_t groupMask, float maxDist, uint32_t hint) = 0;
    virtual PhyShape* segmentNearestShape(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t shapeType,
                                          PhyRaycastHit& hit, uint32_t groupMask, uint32_t hint) = 0;
    // Among the actors of one actor group, disabled ones too when asked.
    virtual PhyShape* segmentNearestShapeOfGroup(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                                 uint32_t shapeType, PhyRaycastHit& hit, uint32_t actorGroup,
                                                 uint8_t includeDisabled) = 0;
    // Appends (shape, its contacts) for every shape the sphere touches.
    virtual void sphereContacts(const D3DXVECTOR3& centre, float radius,
                                std::vector<PhyShapeContacts>& results, uint32_t groupMask) = 0;
    // Sweeps a sphere against the shapes of the enabled actors outside the
    // camera-limit group whose collision group pairs with the body's in
    // pairs (both optional). True when contacts holds anything afterwards.
    virtual bool sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                             const IPhySweepBody* body, std::vector<sCollision>& contacts,
                             const std::vector<SFaceId>& ignore, const IPhyCollisionPairs* pairs) = 0;
    virtual bool reservedD() = 0;
    // Accumulates dt; once the total has passed the step length every call
    // runs the touch step.
    virtual void simulate(float dt) = 0;
};

class PhyActor
{
public:
    virtual ~PhyActor() = default;
    virtual void release() = 0;
    // Places every shape at its local pose times m.
    virtual void setPose(const D3DXMATRIX& m) = 0;
    virtual void setPosition(const D3DXVECTOR3& v) = 0;
    virtual D3DXMATRIX& getPose(D3DXMATRIX& out) const = 0;
    // The position last given to setPosition (setPose leaves it).
    virtual D3DXVECTOR3& getPosition(D3DXVECTOR3& out) const = 0;
    virtual void movePose(const D3DXMATRIX& m) = 0;
    virtual void movePosition(const D3DXVECTOR3& v) = 0;
    // Null (nothing attached) for a kind other than box or triangle mesh.
    virtual PhyShape* createShape(const PhyShapeDesc* desc) = 0;
    virtual void releaseShape(PhyShape* shape) = 0;
    virtual uint32_t getShapeCount() const = 0;
    // Null when there are none.
    virtual PhyShape** getShapeArray() = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint16_t getGroup() const = 0;
    virtual PhyScene* getScene() const = 0;
    virtual void setEnabled(uint8_t enabled) = 0;
    virtual uint8_t isEnabled() const = 0;
    // The next scene query that meets this actor passes over it once.
    virtual void skipNextQuery() = 0;
    virtual uint32_t getCollisionGroup() const = 0;
    virtual void setCollisionGroup(uint32_t group) = 0;
    virtual uint8_t hasReference() const = 0;
    virtual void setUserScalar(float value) = 0;
    virtual float getUserScalar() const = 0;
    virtual uint8_t getUserByte() const = 0;
    virtual void raiseFlags(uint32_t mask) = 0;
    virtual void clearFlags(uint32_t mask) = 0;
    virtual bool reservedA(uint32_t) = 0;
    virtual void reservedB(uint32_t) = 0;
    virtual void reservedC(uint32_t) = 0;
    // What the owner hangs on the actor (the physics proxy record).
    virtual uintptr_t getUserData() const = 0;
    virtual void setUserData(uintptr_t data) = 0;
};

class PhyShape
{
public:
    virtual ~PhyShape() = default;
    virtual void release() = 0;
    virtual PhyActor* getActor() const = 0;
    virtual void setGroup(uint16_t group) = 0;
    virtual uint16_t getGroup() const = 0;
    virtual void reserved(uint32_t) = 0;
    virtual void setFlag(uint32_t bits, uint8_t on) = 0;
    // True when all the bits are set.
    virtual uint8_t getFlag(uint32_t bits) const = 0;
    virtual void setLocalPose(const D3DXMATRIX& m) = 0;
    virtual void setLocalPosition(const D3DXVECTOR3& v) = 0;
    virtual D3DXMATRIX& getLocalPose(D3DXMATRIX& out) const = 0;
    virtual D3DXVECTOR3& getLocalPosition(D3DXVECTOR3& out) const = 0;
    virtual void setGlobalPose(const D3DXMATRIX& m) = 0;
    virtual void setGlobalPosition(const D3DXVECTOR3& v) = 0;
    virtual D3DXMATRIX& getGlobalPose(D3DXMATRIX& out) const = 0;
    virtual D3DXVECTOR3& getGlobalPosition(D3DXVECTOR3& out) const = 0;
    virtual uint32_t getKind() const = 0;
    virtual bool rayCast(const PhyRay& ray, float maxDist, uint32_t hint, PhyRaycastHit& hit,
                         uint8_t flag) = 0;
    virtual bool segmentCast(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyRaycastHit& hit) = 0;
    virtual bool sphereContacts(const D3DXVECTOR3& centre, float radius,
                                std::vector<PhySphereContact>& out) = 0;
    virtual bool sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                             std::vector<sCollision>& out, const std::vector<SFaceId>& ignore) = 0;
    // Touching faces count as overlapping.
    virtual bool overlapsBounds(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const = 0;
    virtual bool create(const PhyShapeDesc* desc) = 0;
    virtual void addTouch(PhyShape* other) = 0;
    virtual PhyShape** findPreviousTouch(PhyShape* other) = 0;
    virtual void removePreviousTouch(PhyShape* other) = 0;
    // Moved to the shape's pose; null for a shape of a disabled actor.
    virtual MyDbgRenderable* getDebugRenderable() = 0;
    virtual uintptr_t getUserData() const = 0;
};

class PhyTriMesh
{
public:
    virtual ~PhyTriMesh() = default;
    virtual bool create(const PhyTriMeshDesc* desc) = 0;
    virtual void release() = 0;
    // A new mesh with copies of every array.
    virtual PhyTriMesh* clone() const = 0;
    // Writes this mesh's vertices times m into dst (the same triangles, at
    // least as many vertices) and recomputes dst's bounds and planes.
    virtual void transform(const D3DXMATRIX& m, PhyTriMesh* dst) const = 0;
};

// The process's SDK: made once, null when it could not be allocated. While
// it lives, CreatePhysicsSDK hands out that one; its release is for the
// one who made it.
PhysicsSDK* CreatePhysicsSDK();
PhysicsSDK* GetPhysicsSDK();
