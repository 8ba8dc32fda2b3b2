#pragma once
// CharAutoPath ("CharAutoPath", the item "autoPath" beside the character's
// state machine and position manager): walks the player's character to a
// chosen point without keys. A request picks start and end on the current
// area's navigation mesh, lets the mesh find and straighten the path,
// shifts it into world coordinates and shortens it further where physics
// rays see through; then each frame it turns the body to the next waypoint
// while the state machine holds the walking state, whose action moves the
// body. It never moves the body itself.
//
// Routes over several areas and walks to an NPC (autopathroutes.cpp) keep
// their pending legs in the logic map's area-change node list, reached
// through its native-object handle.
//
// The state machine and the position manager are held by their interfaces
// together with a counted reference to their items, and forgotten once the
// item is deleted; the big map and the scene are looked up again whenever
// the cached one has gone. Main thread only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "charautopathinterface.h"
#include "item.h"
#include "k3vector.h"
#include "physbody.h"
#include "scrivomembers.h"

class FsmInterface;
class LogicMap;
class PosmgrInterface;

class CharAutoPath : public Item, public IPhysicsEventListener, public CharAutoPathInterface
{
    LUMO_SCRIPT_CLASS(CharAutoPath, "CharAutoPath", Item, Item)
    SCRIVO_MEMBER_TABLE(CharAutoPath, Item)

public:
    // Walking and standing states of the town map types 2, 6 and 7, and of
    // every other type.
    static constexpr int kTownWalkState = 97;
    static constexpr int kTownStandState = 96;
    static constexpr int kWalkState = 71;
    static constexpr int kStandState = 7;
    // The area whose paths are not shortened and whose waypoints count
    // only within 1.0 of their height.
    static constexpr int kLayeredArea = 10003;
    // Units per millisecond the expected leg time assumes.
    static constexpr float kWalkSpeed = 0.004f;
    // Farther than this from the destination the arrival waits.
    static constexpr float kArriveDistance = 6.0f;

    CharAutoPath();
    ~CharAutoPath() override;

    // The physics listener part for its id; null and 0 for any other.
    int QueryInterface2(uint64_t id, void** out) override;
    // The item's frame between the trace service's enter and leave marks.
    void update() override;
    void OnCreated() override;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;

    // ---- the walk ----
    // Plans and starts a walk between two area-relative points; true when
    // it started. A null or "0" script means no arrival script.
    bool StartEnd(const K3Vector3& start, const K3Vector3& end, const char* script);
    void SetCurArea(int areaId);
    void StopAutoPath();
    bool CanStartInState();
    // Visibility shortening: from each kept point to the farthest later one
    // no ray hits.
    void SmoothPath(const std::vector<K3Vector3>& in, std::vector<K3Vector3>& out);
    void StartWalk();
    void HeadTo(const K3Vector3& point);
    void FollowPath(const K3Vector3& body);
    void RePlan();

    // ---- CharAutoPathInterface (the map scene) ----
    bool CanAutoPathTo(PathEngine::_Mesh* mesh, const K3Vector2& point) override;
    int SetStartEnd(const K3Vector3& start, const K3Vector3& end, const char* name) override
    {
        return StartEnd(start, end, name) ? 1 : 0;
    }

    // ---- routes to areas and NPCs (autopathroutes.cpp) ----
    void AutoPathByArea(int targetArea, const K3Vector3& point, const char* script);
    void SetNpcFPath(int roleId, int defId, const char* script);
    void OnEnterArea();
    void PlanAreaChain(LogicMap* map, int targetArea, const char* script, const K3Vector3& point);

    // ---- IPhysicsEventListener: nothing to do ----
    void IPhyEvt_OnHit(const HitReport*) override {}
    void IPhyEvt_OnCollision(int, int) override {}
    void IPhyEvt_OnEnd() override {}

    // ---- for readers and tests ----
    bool IsWalking() const { return m_bWalking; }
    bool IsInterruptedByKey() const { return m_bKeyInterrupted; }
    bool IsToNpc() const { return m_bToNpc; }
    bool HasArrivalScript() const { return m_bHasScript; }
    const std::string& GetArrivalScript() const { return m_strScript; }
    const std::vector<K3Vector3>& GetNodes() const { return m_nodes; }
    const K3Vector3& GetCurTarget() const { return m_curTarget; }
    const K3Vector3& GetDestination() const { return m_destination; }
    const K3Vector3& GetReference() const { return m_reference; }
    const K3Vector3& GetEnd() const { return m_end; }
    const K3Vector3& GetAreaOrigin() const { return m_areaOrigin; }
    int GetNextIndex() const { return m_nNextIndex; }
    int GetBodyId() const { return m_nBodyId; }
    int GetNpcRoleId() const { return m_nNpcRoleId; }
    int GetCurArea() const { return m_nCurArea; }
    int GetLegTime() const { return m_nLegTime; }
    float GetCheckScope() const { return m_fCheckScope; }
    float GetMinPathDis() const { return m_fMinPathDis; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsCheckKeyDown() const { return m_bCheckKeyDown; }
    PathEngine::_Mesh* GetNavMesh() const;
    Item* GetPhyMgr() const;
    FsmInterface* Fsm() const;
    PosmgrInterface* Posmgr() const;
    const std::vector<std::pair<int32_t, int32_t>>& GetVillageNpcAreas() const { return m_villageNpcAreas; }
    // The game input's slot 0 as the walk reads it (8: no input); tests and
    // the runtime without a game input object replace it.
    using SlotStateFn = int (*)();
    static void SetSlotStateReader(SlotStateFn fn);

private:
    friend struct CharAutoPathMembers;

    int SlotState() const;
    LogicMap* Map();
    // The big map "BigMap" under the window, looked up again when the cached
    // one is missing or deleted.
    Item* BigMap();
    void BigMapEnd(bool clearPath);
    void ClearAPChgNode(LogicMap* map);
    bool BodyPos(K3Vector3& out);
    // The body's position relative to the current area.
    K3Vector3 RelativeBodyPos();
    void SwitchTo(int state);
    // The logic map's node list behind "GetNextAPNode"; null for handle 0
    // or a handle the table does not know.
    void* NodeList(LogicMap* map);
    // The arrival at an NPC; false when the NPC cannot be found.
    bool ArriveAtNpc();
    void RunOnWindow(const char* name, Item* npc);
    Item* KsLogicMap();

    bool m_bKeyInterrupted = false;
    FsmInterface* m_pFsm = nullptr;
    script::VREFT<Item> m_fsmItem;
    PosmgrInterface* m_pPosmgr = nullptr;
    script::VREFT<Item> m_posmgrItem;
    std::vector<K3Vector3> m_nodes;
    K3Vector3 m_curTarget{0, 0, 0};
    K3Vector3 m_destination{0, 0, 0};
    K3Vector3 m_reference{0, 0, 0};
    int32_t m_nBodyId = 0;
    bool m_bWalking = false;
    bool m_bToNpc = false;
    bool m_bHasScript = false;
    int32_t m_nNextIndex = 0;
    // The scene whose mesh and physics manager the walk uses.
    script::VREFT<Item> m_scene;
    script::VREFT<Item> m_phyMgr;
    K3Vector3 m_areaOrigin{0, 0, 0};
    K3Vector3 m_end{0, 0, 0};
    int64_t m_nLastStep = 0;
    int32_t m_nNpcRoleId = 0;
    std::string m_strScript;
    float m_fCheckScope = 0.0f;
    float m_fMinPathDis = 0.0f;
    bool m_bEnabled = true;
    bool m_bCheckKeyDown = true;
    script::VREFT<Item> m_bigMap;
    int32_t m_nCurArea = 0;
    int32_t m_nLegTime = 0;
    std::vector<std::pair<int32_t, int32_t>> m_villageNpcAreas;
    K3Vector3 m_lastBody{0, 0, 0};
};
