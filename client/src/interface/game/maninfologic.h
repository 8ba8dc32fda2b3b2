#pragma once
// ManInfoLogic ("ManInfoLogic"): the logic of the team panel, the player and
// up to four teammates. Scripts report who the player is and who joins or
// leaves; the panel's rows come from a team slot table, and the page is told
// what to bind where through its procedures "SetSelfBind"(id),
// "SetTeammateBind"(slot, id or -1), "SetTeammatePos"(slot, position or -1)
// and "ShowApplicationBtn"(). "SendRBtnMsg" asks the server about a role
// ("AskQuest") for the panel's right button.
//
// The slot table is held counted and read through the item tree's destroyed
// test: a deleted table reads as none.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class TeamPosMgr;

class ManInfoLogic : public Item
{
    LUMO_SCRIPT_CLASS(ManInfoLogic, "ManInfoLogic", Item, Item)
    SCRIVO_MEMBER_TABLE(ManInfoLogic, Item)

public:
    static constexpr int kSlots = 4;

    ManInfoLogic() = default;
    ~ManInfoLogic() override = default;

    void OnCreat() override {}
    bool OnDelete() override;

    // A null table keeps none; a table is sized to four slots.
    void SetTeamPosMgr(TeamPosMgr* table);
    // Kind 0 the player, 1 a teammate (joined 1: in, else out).
    void MemberChange(int kind, int32_t id, int joined);
    void ChangeCaptainPos(int32_t id);
    void DelAllFellow();
    // "AskQuest" with the role id, through the own body; nothing without one
    // or for an id of 0 or less.
    void SendRBtnMsg(int32_t id);
    // "SetTeammatePos" for every panel slot.
    void RefreshPositions();

    int32_t selfId() const { return m_iSelfId; }
    TeamPosMgr* table() const;

private:
    int32_t m_iSelfId = 0;
    script::VREFT<Item> m_table;
};
