/*
 * Keeps actors in a scene and shapes in an actor through plain pointers, with a way back up: a
 * shape asks its actor for the scene, and the actor keeps m_scene. Work enters through simulate,
 * which compares shapes and leaves the touching pairs in the shapes' own touch lists, or through
 * the queries, which read the same actors and shapes. Teardown runs downwards from scene to actors
 * to shapes, and a dying shape calls back up into reportEnd, so each level has to stay alive until
 * the one below it is gone.
 */
#pragma once
// Scenes and actors. The scene moves nothing itself: actors move when their
// owners pose them. Its step finds touching box shapes and reports begin,
// persist and end; its queries answer rays, segments, spheres and swept
// spheres over the shapes of its actors.
#include <vector>

#include "phyobjects.h"
#include "phyworld/phyalloc.h"

class PhySceneImp;

// PhyShapeImp::scene() casts the result of getScene straight to PhySceneImp, so an actor that owns
// shapes must belong to that scene type or to none. The actor must also still be readable while
// its shapes are being destroyed.
class PhyActorImp : public PhyActor
{
public:
    PHY_ALLOCATED

    explicit PhyActorImp(PhySceneImp* scene);
    // Releases the shapes.
    ~PhyActorImp() override;
    // A copy would hold the same shape pointers, and the two destructors would release each shape
    // twice.
    PhyActorImp(const PhyActorImp&) = delete;
    PhyActorImp& operator=(const PhyActorImp&) = delete;

    // The descriptor's values and shapes, then its pose.
    void fill(const PhyActorDesc& desc);

    void release() override;
    void setPose(const D3DXMATRIX& m) override;
    void setPosition(const D3DXVECTOR3& v) override;
    D3DXMATRIX& getPose(D3DXMATRIX& out) const override;
    D3DXVECTOR3& getPosition(D3DXVECTOR3& out) const override;
    // Moving is the same as setting: the pose changes at once, with no path swept between the old
    // and the new one.
    void movePose(const D3DXMATRIX& m) override { setPose(m); }
    void movePosition(const D3DXVECTOR3& v) override { setPosition(v); }
    PhyShape* createShape(const PhyShapeDesc* desc) override;
    void releaseShape(PhyShape* shape) override;
    uint32_t getShapeCount() const override { return static_cast<uint32_t>(m_shapes.size()); }
    // Points straight into the vector, so creating or releasing a shape can leave it dangling.
    // Fetch it again after such a call, as drawDebugShapes does on each round. An actor without
    // shapes gives null.
    PhyShape** getShapeArray() override { return m_shapes.empty() ? nullptr : m_shapes.data(); }
    void setGroup(uint16_t group) override { m_group = group; }
    uint16_t getGroup() const override { return m_group; }
    PhyScene* getScene() const override;
    // Stores the byte and leaves the shapes alone; they ask isEnabled when they need it, as
    // posedDebug does before drawing.
    void setEnabled(uint8_t enabled) override { m_enabled = enabled; }
    uint8_t isEnabled() const override { return m_enabled; }
    void skipNextQuery() override { m_skipNextQuery = 1; }
    uint32_t getCollisionGroup() const override { return m_collisionGroup; }
    void setCollisionGroup(uint32_t group) override { m_collisionGroup = group; }
    uint8_t hasReference() const override { return m_hasReference; }
    void setUserScalar(float value) override { m_userScalar = value; }
    float getUserScalar() const override { return m_userScalar; }
    uint8_t getUserByte() const override { return m_userByte; }
    // Works on whole masks and leaves the other bits as they are. From the initial 256, raising 3
    // gives 259, and clearing 256 then leaves 3.
    void raiseFlags(uint32_t mask) override { m_flags |= mask; }
    void clearFlags(uint32_t mask) override { m_flags &= ~mask; }
    bool reservedA(uint32_t) override { return true; }
    void reservedB(uint32_t) override {}
    void reservedC(uint32_t) override {}
    uintptr_t getUserData() const override { return m_userData; }
    void setUserData(uintptr_t data) override { m_userData = data; }

    uint32_t flags() const { return m_flags; }
    std::vector<PhyShape*>& shapes() { return m_shapes; }
    std::vector<PhyActor*>& ignoredActors() { return m_ignored; }
    // Passes this query over when skipNextQuery asked for it, once.
    bool takeSkip();

private:
    uintptr_t m_userData = 0;
    uint16_t m_group = 0;
    // D3DXMATRIX's default constructor leaves its elements unset and there is no initialiser here,
    // unlike m_position, so a pose has to be written before getPose means anything.
    D3DXMATRIX m_pose;
    D3DXVECTOR3 m_position{0, 0, 0};
    float m_userScalar = 0;
    uint8_t m_userByte = 0;
    uint32_t m_flags = 256;
    uint8_t m_hasReference = 0;
    uint8_t m_neverPosed = 1;
    float m_extraFloat = 0;
    uint32_t m_extraWord = 0;
    uint16_t m_extraShort = 0;
    // Not owned: the scene releases its actors, never the other way round.
    PhySceneImp* m_scene;
    std::vector<PhyShape*> m_shapes;
    std::vector<PhyActor*> m_ignored;
    uint8_t m_enabled = 1;
    uint8_t m_skipNextQuery = 0;
    uint32_t m_collisionGroup = 0;
};

// reportEnd is public because the shape destructor calls it for pairs still touching when one of
// them goes; step and its two helpers stay private, as they depend on the order in which simulate
// runs them.
class PhySceneImp : public PhyScene
{
public:
    PHY_ALLOCATED

    explicit PhySceneImp(const PhySceneDesc& desc);
    // Releases the actors.
    ~PhySceneImp() override;
    PhySceneImp(const PhySceneImp&) = delete;
    PhySceneImp& operator=(const PhySceneImp&) = delete;

    void release() override;
    void setGravity(const D3DXVECTOR3& g) override { m_gravity = g; }
    D3DXVECTOR3& getGravity(D3DXVECTOR3& out) const override;
    PhyActor* createActor(const PhyActorDesc* desc) override;
    // During a step the actor is only disabled and cut from its owner, and
    // released when the step is over: the step holds it.
    void releaseActor(PhyActor* actor) override;
    void setActorPairIgnored(PhyActor* a, PhyActor* b, uint32_t flags) override;
    // Answers 0 for any pair, also one given to setActorPairIgnored, so it cannot tell whether a
    // pair is ignored.
    uint32_t getActorPairState(PhyActor*, PhyActor*) const override { return 0; }
    uint32_t getActorCount() const override { return static_cast<uint32_t>(m_actors.size()); }
    // The same rule as for an actor's shapes: the pointer is into the vector, so creating or
    // releasing an actor can invalidate it, and an empty scene gives null.
    PhyActor** getActorArray() override { return m_actors.empty() ? nullptr : m_actors.data(); }
    void setStepTiming(float step, uint32_t iterations) override;
    void getStepTiming(float& step, uint32_t& iterations) const override;
    void reservedA() override {}
    PhysicsSDK* getSDK() const override;
    void reservedB(uint32_t) override {}
    void reservedC(uint32_t) override {}
    PhyShape* rayNearestShape(const PhyRay& ray, uint32_t shapeType, PhyRaycastHit& hit, uint32_t groupMask,
                              float maxDist, uint32_t hint) override;
    PhyShape* segmentNearestShape(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t shapeType,
                                  PhyRaycastHit& hit, uint32_t groupMask, uint32_t hint) override;
    PhyShape* segmentNearestShapeOfGroup(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, uint32_t shapeType,
                                         PhyRaycastHit& hit, uint32_t actorGroup,
                                         uint8_t includeDisabled) override;
    // PhyBoxShapeImp answers false to its own sphereContacts and adds nothing to the list it is
    // given.
    void sphereContacts(const D3DXVECTOR3& centre, float radius, std::vector<PhyShapeContacts>& results,
                        uint32_t groupMask) override;
    bool sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius, const IPhySweepBody* body,
                     std::vector<sCollision>& contacts, const std::vector<SFaceId>& ignore,
                     const IPhyCollisionPairs* pairs) override;
    bool reservedD() override { return true; }
    void simulate(float dt) override;

    // Code 2 for a pair that stopped touching, to the report its triggers
    // choose.
    void reportEnd(PhyShape* a, PhyShape* b);
    float accumulatedTime() const { return m_accumulated; }

private:
    void step();
    void findTouches();
    void endTouches();
    // The nearest hit of cast over the shapes of the actors that pass.
    template <class Pass, class Cast> PhyShape* nearest(PhyRaycastHit& hit, Pass pass, Cast cast);

    D3DXVECTOR3 m_gravity;
    uint8_t m_sceneFlag;
    std::vector<PhyActor*> m_actors;
    // Both reports must outlive the scene: its destructor releases the actors, and a shape that
    // goes with previous touches left still calls reportEnd.
    PhyTriggerReport* m_triggerReport;
    PhyContactReport* m_contactReport;
    float m_maxTimestep;
    uint32_t m_maxIterations;
    float m_accumulated = 0;
    // Tells releaseActor whether an actor may go at once or has to wait in m_releasedInStep.
    bool m_stepping = false;
    // Actors waiting for the step to finish. Until then their memory must stay valid, since the
    // step may still hold pointers to them.
    std::vector<PhyActor*> m_releasedInStep;
};
