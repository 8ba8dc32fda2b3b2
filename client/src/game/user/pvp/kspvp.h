#pragma once
// CKsPVP ("KsPVP"): one character's side of a player-against-player match.
// A script makes it a child of a character in a PvP map (map type 5). It
// records the character's team and the match in the match tables of
// k_g_server.mdb (pvpend_user per role, pvpend_map per map), puts the
// character's movement control into the collision group of its team,
// switches off the collision between a side's groups (10 with 2, 11 with 3)
// on request, hands the match to the game UI and takes the server's match
// messages. Deleting it returns the movement control to group 8 and, for
// the player's own role, the collision between the groups.
//
// Server payloads are outside input: "_tocSetPVPType" shorter than its four
// bytes is ignored with a trace. Main thread only.
#include <cstdint>
#include <span>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class CKsPVP : public Item
{
    LUMO_SCRIPT_CLASS(CKsPVP, "CKsPVP", Item, Item)
    SCRIVO_MEMBER_TABLE(CKsPVP, Item)

public:
    static constexpr int kPvpMapType = 5;
    // The group a movement control returns to after the match.
    static constexpr int kGroupAfter = 8;

    CKsPVP();
    ~CKsPVP() override;

    void OnCreated() override;
    void update() override;
    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The messages netFun handles.
    static std::span<const int> netFunIds();

    // "SETBODYID": false outside a displayed map of type 5 or without the
    // role's userscp row; nothing is written then.
    bool SetBodyId(int32_t roleId);
    void SetMapIndex(int32_t mapIndex, int32_t mode, int32_t pvpType);
    // Switches off the collision of the character's pair of groups.
    void SetMyCollisionGr();

    int32_t RoleId() const { return m_nRoleId; }
    int32_t MapIndex() const { return m_nMapIndex; }
    int32_t Mode() const { return m_nMode; }
    int32_t Team() const { return m_nTeam; }
    int32_t PvpType() const { return m_nPvpType; }

private:
    // The movement control of the character's physics body, or null.
    Item* MovementControl();
    // The scene's collision system under the window, or null.
    Item* CollisionSystem();
    // Opens the role's pvpend_user row, created when missing.
    void OpenUserEnd();

    int32_t m_nRoleId = 0;
    int32_t m_nMapIndex = 0;
    int32_t m_nMode = 0;
    int32_t m_nTeam = 0;
    int32_t m_nPvpType = 0;
    xref<TBDATA::CDBRow> m_userEnd;
    xref<TBDATA::CDBRow> m_mapEnd;
};
