#pragma once
// CEmitter: launches volleys of projectiles. It owns a list of launch poses
// and a pose in the world (a binding point of a character model, or a pose
// given by its creator); once started it fires one volley per interval,
// one projectile per launch pose, until the volley count is reached. Each
// projectile is created by class name under the emitter's parent, given
// its model, shader, sound, pose, speed, gravity, hit box and hit world,
// and initialised with the values of its MsDefProps row. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "ihitbody.h"
#include "mscommon.h"

class Item;
class IObjPoseMgr;

namespace VMissile
{
// One matrix per MsInitPose row of the id, in row order.
std::vector<D3DXMATRIX> launchPosesOf(int32_t poseId);

class CEmitter
{
public:
    CEmitter();
    // A temporary emitter at a base pose: one start fires its volleys.
    CEmitter(const D3DXMATRIX& world, int32_t ownerId, Item* parent, int32_t area, int32_t propsType,
             int32_t volleys, int32_t intervalMs);
    // An emitter of the manager on a binding point of poseManager, which
    // modelItem answered (held so that a deleted model is seen as gone).
    CEmitter(int32_t bindingIndex, const D3DXMATRIX& local, Item* parent, int32_t startDelayMs,
             int32_t ownerId, float yawLimitDeg, float pitchLimitDeg, IObjPoseMgr* poseManager,
             Item* modelItem, int32_t poseId);
    CEmitter(const CEmitter&) = delete;
    CEmitter& operator=(const CEmitter&) = delete;
    virtual ~CEmitter();
    // Looked up once, from the owner's character.
    virtual int32_t areaId();

    void loadLaunchPoses(int32_t poseId);
    // A negative target asks the parent's window item "OnSelEmitterTgt"
    // (with a pose manager and a parent).
    void prepare(int32_t volleys, int32_t propsType, int32_t intervalMs, int32_t emitterId, int32_t& targetId);
    // Runs the start and volley checks once; always true.
    bool start(const HitData* attackRecord, int32_t groupId, int32_t initArg, int32_t targetId,
               const MsMultipliers* multipliers);
    void stop();
    // The start check, then the volley check.
    void tick(int64_t now);
    void setArea(int32_t area) { m_area = area; }
    void setAttackRecord(const HitData& record);

    bool running() const { return m_running; }
    bool loaded() const { return m_loaded; }
    int32_t volleysFired() const { return m_volleysFired; }
    int32_t targetId() const { return m_targetId; }
    int32_t groupId() const { return m_groupId; }
    const D3DXMATRIX& world() const { return m_world; }
    const std::vector<D3DXMATRIX>& launchPoses() const { return m_launchPoses; }
    const HitData& attackRecord() const { return m_attackRecord; }
    // The fields of the loaded MsDefProps row.
    struct Loaded
    {
        int32_t loadedType = 0;
        std::string className;
        int32_t lifetimeMs = 0;
        std::string modelFile, shaderFile;
        float speed = 0;
        uint32_t dirCtlType = 0;
        float gravity = 0;
        float hitLength = 0, hitRadius = 0;
        float radius = 0;
        int32_t fuseMs = 0;
        int32_t maxActivations = 0;
        int32_t retriggerMs = 0;
        std::string soundFile;
        float soundParam1 = 0, soundParam2 = 0;
        int32_t subPropsType = 0, subPoseId = 0;
    };
    const Loaded& props() const { return m_props; }

private:
    void startCheck(int64_t now);
    void volleyCheck(int64_t now);
    void loadProps();
    bool fireVolley();
    void aim();
    bool launch(Item* projectile, const D3DXMATRIX& launchPose, const D3DXMATRIX& hitBox, int32_t area);
    void finish();

    script::VREFT<Item> m_parent;
    D3DXMATRIX m_world;
    int32_t m_propsType = 0;
    int32_t m_intervalMs = 0;
    int32_t m_volleys = 0;
    int32_t m_bindingIndex = -1;
    D3DXMATRIX m_local;
    std::vector<D3DXMATRIX> m_launchPoses;
    int32_t m_volleysFired = 0;
    Loaded m_props;
    int32_t m_initArg = 0;
    bool m_running = false;
    int64_t m_lastVolleyAt = 0;
    int64_t m_startDelayMs = 0;
    int64_t m_startedAt = 0;
    bool m_loaded = false;
    IObjPoseMgr* m_poseManager = nullptr;
    script::VREFT<Item> m_poseOwner;
    HitData m_attackRecord;
    int32_t m_ownerId = 0;
    int32_t m_groupId = -1;
    int32_t m_area = 0;
    int32_t m_targetId = 0;
    float m_yawCos = 1.0f;
    float m_pitchSin = 0.0f;
    MsMultipliers m_multipliers;
};
} // namespace VMissile
