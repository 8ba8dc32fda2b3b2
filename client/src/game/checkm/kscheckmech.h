#pragma once
// KsCheckMech ("CheckMech"): the player's sense of what is near. A script
// puts it inside the displayed map (its logic map is found from its place
// there) and binds it to the player's role and position manager. Every
// fifteenth update it picks the nearest other player and the nearest NPC in
// a view cone in front of the player and tells the window when the NPC in
// the cone changes ("CheckNpc", "CancelCheckNpc"); it answers whether a
// stall may be opened here, which character of a kind is nearest in a
// cone, whether the player stands in one of 20 stall regions and which NPC
// of the current area the player stands on.
//
// Positions come from the logic map's users: a character item whose child
// "Action" is its model (a movable). The logic map and the characters it
// hands out (the selected player, the selected NPC, the marked NPC) are
// held by LiveRef: a destroyed one reads as none, so a character destroyed
// between two refreshes is never handed to a script, and the users of a
// destroyed map are never walked. Main thread only.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "d3dx9math.h"
#include "item.h"
#include "scrivomembers.h"
#include "util/liveref.h"

class LogicMap;
class PosmgrInterface;

// One stall region: a rectangle of width (along x) and depth (along z)
// around a centre, turned by an angle about the vertical axis.
struct CheckRegion
{
    D3DXVECTOR3 position{0, 0, 0};
    float width = 0;
    float depth = 0;
    float angle = 0;   // degrees
    int32_t area = -1; // -1: the slot is empty
};

class KsCheckMech : public Item
{
    LUMO_SCRIPT_CLASS(KsCheckMech, "KsCheckMech", Item, Item)
    SCRIVO_MEMBER_TABLE(KsCheckMech, Item)

public:
    static constexpr int kRegions = 20;
    // The refresh runs on updates whose count is a multiple of this.
    static constexpr unsigned long kRefreshEvery = 15;
    static constexpr uint32_t kRegionColour = 0xFFFF0000u;

    KsCheckMech();
    ~KsCheckMech() override;

    void OnCreated() override;
    void update() override;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;

    // ---- binding ----
    // "SETBODYID": false outside a displayed map. withShare: the call came
    // with the player's shared rows.
    bool SetBodyId(int32_t roleId, bool withShare);
    void SetPosMgr(PosmgrInterface* posMgr) { m_pPosMgr = posMgr; }
    // "MapSceneDel": the refresh and "CanStallSitDown" stop.
    void MapSceneDel() { m_bMapBound = false; }

    // ---- queries ----
    // One character near the player: its role id, its character item and
    // model, and its distance.
    struct Candidate
    {
        int32_t roleId = 0;
        Item* character = nullptr;
        float distance = 0;
    };
    // The users within radius r and half-angle a of the player's facing
    // (degrees), in ascending role id; none without position manager or
    // users.
    void CollectCandidates(float r, float a, std::vector<Candidate>& out);
    // The nearest player (object type 1) and NPC (type 3) among the
    // candidates; a tie goes to the higher role id; one exactly at r is not
    // taken. stallOnly: players without a stall name are passed over.
    // Without position manager both outputs keep their values.
    void SelectNearest(float r, float a, bool stallOnly, Item*& role, Item*& npc);
    // 1, or -1 (a stall keeper within the stall distance), -2 (an NPC within
    // the NPC stall distance).
    int CanStallSitDown();
    // The role id of the nearest character of object type k in the cone
    // that has a rolescp row without the standing-place flag; -1 when none.
    int32_t GetNearestRole(float r, float a, int k);
    // False for an index outside 0..19. Positions are relative to the
    // area's origin (mapareadef) when the area has a row.
    bool SetCheckRgn(int index, int32_t area, const D3DXVECTOR3& position, float width, float depth,
                     float angle);
    // 1 when the player stands in one of the regions of its current area.
    int CheckStallInRgn(const std::vector<long>& indices);
    // The role id of the NPC of the current area whose movement control the
    // player's coarse box meets, or -1.
    int32_t GetStandNPC();
    // The refresh of one update (OnUpdate on every fifteenth).
    void Refresh();
    // The regions as boxes through the debug-drawing service, when present.
    void DrawRegions();

    // ---- state ----
    LogicMap* BoundMap();
    Item* SelectedRole() { return m_selRole.get(); }
    Item* SelectedNpc() { return m_selNpc.get(); }
    Item* MarkedNpc() { return m_markNpc.get(); }
    int32_t MarkedNpcId() const { return m_nMarkNpcId; }
    const CheckRegion& Region(int i) const { return m_regions[size_t(i)]; }
    int32_t OwnRoleId() const { return m_nOwnRoleId; }

    float checkRadius = 0;
    float checkAngle = 0;
    float stallDistance = 1.0f;
    float npcStallDistance = 0;
    int32_t npcColour = -1;
    int32_t roleColour = -1;

private:
    // The live users of the bound map, in ascending role id (the map held
    // by the last "SETBODYID", whether or not "MapSceneDel" ran).
    const std::vector<std::pair<int, Item*>>& Users();
    // The player's position and facing; false without position manager.
    bool PlayerPose(D3DXVECTOR3& pos, float& facing);
    // Tells the window of a change of the NPC in the cone.
    void MarkNpc(Item* npc);

    int32_t m_nOwnRoleId = 0;
    bool m_bShare = false;
    LiveRef<LogicMap> m_map;
    // Cleared by "MapSceneDel"; the map itself stays for the user walks.
    bool m_bMapBound = false;
    PosmgrInterface* m_pPosMgr = nullptr;
    LiveRef<Item> m_posMgrItem;
    LiveRef<Item> m_selRole;
    LiveRef<Item> m_selNpc;
    LiveRef<Item> m_markNpc;
    int32_t m_nMarkNpcId = 0;
    std::array<CheckRegion, kRegions> m_regions{};
    std::vector<std::pair<int, Item*>> m_users;
    LogicMap* m_usersOf = nullptr; // compared only
    uint64_t m_nUsersVersion = 0;
    std::vector<Candidate> m_candidates;

    friend struct KsCheckMechMembers;
    void BindPosMgr(Item* item);
};
