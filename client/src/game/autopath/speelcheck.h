#pragma once
// SpeelCheck ("SpeelJumpCheck", the map's item "selfSpeel"): decides when
// the player's character may climb a ledge or a wall, follows the climb
// until the hands reach the top, and reports jump landings.
//
// Climbable edges are the area's rows of table "speel" (k_g_clinet.mdb):
// a polyline in the x-z plane (column 4, relative to the area origin), the
// climb type (3), the climb height (6), the edge's reference height (7),
// the state that starts the climb (8) and the scripts run at its start (9)
// and at the top (10). The check asks only the current scene's physics
// manager ("CastRay", "GetHgt") and the character's position manager; it
// hands state ids back to the state machine, which switches to them. It has
// no frame update of its own: the state machine drives MyUpdate.
//
// The partners (scene, physics manager, position manager, physics body,
// state machine) are held counted and forgotten once deleted. Main thread
// only.
#include <cstdint>
#include <map>
#include <vector>

#include "item.h"
#include "k3vector.h"
#include "physbody.h"
#include "scrivomembers.h"
#include "speelcheckinterface.h"
#include "tbdata.h"

class KsPosmgr;
class PosmgrInterface;

class SpeelCheck : public Item, public IPhysicsEventListener, public SpeelCheckInterface
{
    LUMO_SCRIPT_CLASS(SpeelCheck, "SpeelCheck", Item, Item)
    SCRIVO_MEMBER_TABLE(SpeelCheck, Item)

public:
    // The states a climb ends in: the top of a wall, the top of a climb with
    // events, and back down at the start of one.
    static constexpr int kWallTopState = 89;
    static constexpr int kClimbTopState = 28;
    static constexpr int kClimbDownState = 139;
    // The states a landing reports: a fall of more than 3.0, any other.
    static constexpr int kHardLandState = 33;
    static constexpr int kLandState = 34;

    SpeelCheck();
    ~SpeelCheck() override;

    // The physics listener part for its id; null and 0 for any other.
    int QueryInterface2(uint64_t id, void** out) override;
    // The item's frame between the trace service's enter and leave marks.
    void update() override;
    bool OnDelete() override;

    // ---- SpeelCheckInterface (the game map) ----
    void SetMapScene(MapScene* scene) override;
    void ClearMapScene(MapScene* scene) override;
    // Loads the speel lines of the area.
    void SetAreaId(int areaId) override;

    // ---- the state machine ----
    void SetPosMgr(PosmgrInterface* posmgr) override;
    // The character's physics body item; its radius ("GetRad") is saved.
    void SetPhyBody(Item* body) override;
    void SetClimbTracking(bool on) { m_bClimbTracking = on; }
    // The state that starts a climb from the body position, facing in
    // radians; 0 when no line allows one.
    int CheckSpeel(const K3Vector3& pos, float facingRad);
    // Follows a tracked climb with the higher hand's position; the state
    // that ends it, or -1. Also the jump probe.
    int MyUpdate(const K3Vector3& hand, bool rightHand);
    int MyUpdate(float x, float y, float z, bool rightHand) override
    {
        return MyUpdate(K3Vector3(x, y, z), rightHand);
    }
    // A climb has started or is being tracked: the camera is the climb's.
    bool IsBusy() const override { return m_bClimbing || m_bClimbTracking; }

    // Whether segment a-b crosses segment c-e in the x-z plane (x, y of the
    // vectors); touching counts, collinear segments never do.
    static bool SegmentsCross(const K3Vector2& a, const K3Vector2& b, const K3Vector2& c, const K3Vector2& e);

    // ---- IPhysicsEventListener: the landing report ----
    void IPhyEvt_OnHit(const HitReport*) override {}
    void IPhyEvt_OnCollision(int code, int contactBits) override;
    void IPhyEvt_OnEnd() override {}

    // ---- for readers and tests ----
    struct SpeelLine
    {
        xref<TBDATA::CDBRow> row;
        std::vector<float> coords; // x, z pairs in world coordinates
    };
    const std::map<int32_t, SpeelLine>& GetSpeelLines() const { return m_speelLines; }
    int GetAreaId() const { return m_nAreaId; }
    int GetClimbType() const { return m_nClimbType; }
    float GetClimbHeight() const { return m_fClimbHeight; }
    bool IsClimbing() const { return m_bClimbing; }
    bool IsClimbTracking() const { return m_bClimbTracking; }
    bool IsJumping() const { return m_bJumping; }
    bool IsJumpProbeOn() const { return m_bIfJump; }
    const K3Vector3& GetClimbStart() const { return m_climbStart; }
    const K3Vector3& GetJumpStart() const { return m_jumpStart; }
    float GetSavedRadius() const { return m_fSavedRadius; }
    float GetEventStep() const { return m_fEventStep; }
    float GetEventLevel() const { return m_fEventLevel; }
    int GetBodyId() const { return m_nBodyId; }
    Item* GetMapSceneItem() const;
    Item* GetPhyMgr() const;

private:
    friend struct SpeelCheckMembers;

    void _SetSpeelCoor(const xref<TBDATA::CDBRow>& row);
    int _checkSpeel(const K3Vector3& pos, float facingRad, const std::vector<float>& coords,
                    const xref<TBDATA::CDBRow>& row);
    void RunEndScript();
    void RefreshCamera();
    // The camera manager's current mode interface ("__cam" of the parent),
    // after "SetCam"(0, 1) on the parent when there is none; null without.
    void* CameraModeInterface();
    // The item "gameui" under the window runs "SetCamSwitch" with on.
    void SetCamSwitch(int on);
    void JumpProbe();

    PosmgrInterface* Posmgr() const;
    KsPosmgr* PosmgrOwner() const;
    Item* Live(const script::VREFT<Item>& item) const;
    bool BodyPos(K3Vector3& out) const;
    // Degrees, from the position manager.
    float FacingDeg() const;
    // "CastRay" from (x, y, z) along (dx, 0, dz) within maximum: false when
    // nothing is hit; the hit distance in `distance`.
    bool CastRay(const K3Vector3& from, float dx, float dz, float maximum, float& distance);
    // "GetHgt" under (x, z), probe height in: false over nothing.
    bool GroundHeight(float x, float z, float probe, float& height);

    int32_t m_nBodyId = 0;
    PosmgrInterface* m_pPosmgr = nullptr;
    script::VREFT<Item> m_posmgrItem;
    script::VREFT<Item> m_fsm;
    script::VREFT<Item> m_phyBody;
    int32_t m_nClimbType = 0;
    int32_t m_nAreaId = 0;
    std::map<int32_t, SpeelLine> m_speelLines;
    float m_fClimbHeight = 0.0f;
    bool m_bClimbTracking = false;
    bool m_bClimbing = false;
    bool m_bJumping = false;
    K3Vector3 m_climbStart{0, 0, 0};
    script::VREFT<Item> m_mapScene;
    script::VREFT<Item> m_phyMgr;
    K3Vector3 m_jumpStart{0, 0, 0};
    int32_t m_nCurState = 0;
    int64_t m_nLastJumpProbe = 0;
    float m_camValues[3] = {0.0f, 0.0f, 5.0f};
    float m_fSavedRadius = 0.0f;
    float m_fEventStep = 0.0f;
    float m_fEventLevel = 0.0f;
    xref<TBDATA::CDBRow> m_speelRow;
    bool m_bIfJump = true;
};
