#pragma once
// What both shapes share (poses, group, flags, world bounds and the touch
// lists through which the scene's step turns overlaps into begin, persist and
// end reports), and the oriented box shape.
#include <vector>

#include "k3box.h"
#include "phyobjects.h"
#include "phyworld/phyalloc.h"

class PhySceneImp;

class PhyShapeImp : public PhyShape
{
public:
    PHY_ALLOCATED

    explicit PhyShapeImp(uint32_t kind);
    // Ends the touches of the previous step with code 2 first.
    ~PhyShapeImp() override;
    PhyShapeImp(const PhyShapeImp&) = delete;
    PhyShapeImp& operator=(const PhyShapeImp&) = delete;

    void release() override;
    PhyActor* getActor() const override { return m_actor; }
    void setGroup(uint16_t group) override { m_group = group; }
    uint16_t getGroup() const override { return m_group; }
    void reserved(uint32_t) override {}
    void setFlag(uint32_t bits, uint8_t on) override;
    uint8_t getFlag(uint32_t bits) const override;
    void setLocalPose(const D3DXMATRIX& m) override { m_localPose = m; }
    void setLocalPosition(const D3DXVECTOR3& v) override;
    D3DXMATRIX& getLocalPose(D3DXMATRIX& out) const override;
    D3DXVECTOR3& getLocalPosition(D3DXVECTOR3& out) const override;
    void setGlobalPose(const D3DXMATRIX& m) override { m_globalPose = m; }
    void setGlobalPosition(const D3DXVECTOR3& v) override;
    D3DXMATRIX& getGlobalPose(D3DXMATRIX& out) const override;
    D3DXVECTOR3& getGlobalPosition(D3DXVECTOR3& out) const override;
    uint32_t getKind() const override { return m_kind; }
    bool rayCast(const PhyRay&, float, uint32_t, PhyRaycastHit&, uint8_t) override { return false; }
    bool overlapsBounds(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const override;
    // Takes the flags, the local pose, the user data and the kind.
    bool create(const PhyShapeDesc* desc) override;
    void addTouch(PhyShape* other) override { m_currentTouches.push_back(other); }
    PhyShape** findPreviousTouch(PhyShape* other) override;
    void removePreviousTouch(PhyShape* other) override;
    MyDbgRenderable* getDebugRenderable() override { return nullptr; }
    uintptr_t getUserData() const override { return m_userData; }

    void setActor(PhyActor* actor) { m_actor = actor; }
    bool isTrigger() const { return (m_flags & kPhyTriggerBits) != 0; }
    const K3Box3& worldBounds() const { return m_bounds; }
    const D3DXMATRIX& globalPose() const { return m_globalPose; }
    std::vector<PhyShape*>& previousTouches() { return m_previousTouches; }
    std::vector<PhyShape*>& currentTouches() { return m_currentTouches; }
    // The step is over: this step's touches become the previous ones.
    void rollTouches();
    // Drops other from this step's touches (it is going).
    void forgetCurrentTouch(PhyShape* other);

protected:
    // The scene of the owning actor, null when there is none.
    PhySceneImp* scene() const;
    // The shape's debug geometry moved to its pose; null for a disabled
    // actor's shape.
    MyDbgRenderable* posedDebug(MyDbgRenderable* debug);

    uintptr_t m_userData = 0;
    uint32_t m_kind;
    PhyActor* m_actor = nullptr;
    uint16_t m_group = 0;
    D3DXMATRIX m_globalPose;
    D3DXMATRIX m_localPose;
    uint32_t m_flags = 0;
    K3Box3 m_bounds = K3Box3::NULLBOX;
    std::vector<PhyShape*> m_previousTouches;
    std::vector<PhyShape*> m_currentTouches;
};

class PhyBoxShapeImp : public PhyShapeImp
{
public:
    // Ray lengths are cut to this.
    static constexpr float kMaxRayDistance = 10000.0f;
    // Edge colours of a trigger box and of any other.
    static constexpr uint32_t kTriggerColor = 0x00FF00FF;
    static constexpr uint32_t kBoxColor = 0x000000FF;

    PhyBoxShapeImp() : PhyShapeImp(kPhyShapeBox) {}
    ~PhyBoxShapeImp() override;

    bool rayCast(const PhyRay& ray, float maxDist, uint32_t hint, PhyRaycastHit& hit, uint8_t flag) override;
    bool segmentCast(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyRaycastHit& hit) override;
    bool sphereContacts(const D3DXVECTOR3&, float, std::vector<PhySphereContact>&) override { return false; }
    bool sweepSphere(const D3DXVECTOR3&, const D3DXVECTOR3&, float, std::vector<sCollision>&,
                     const std::vector<SFaceId>&) override
    {
        return false;
    }
    // The half extents and the twelve edges of the box in its own frame.
    bool create(const PhyShapeDesc* desc) override;
    MyDbgRenderable* getDebugRenderable() override;

    const D3DXVECTOR3& halfExtents() const { return m_half; }

private:
    bool segmentHit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float& t, D3DXVECTOR3& normal);

    D3DXVECTOR3 m_half{0, 0, 0};
    MyDbgRenderable* m_debug = nullptr;
};
