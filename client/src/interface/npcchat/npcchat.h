#pragma once
// NpcChat ("NpcChat"): the logic behind the NPC dialogue window. "Show"
// reads the dialogue text, the two buttons and the answer options from
// GameUI.mdb, writes the options into NpcChatList (the page's list control
// is bound to it) and drives the page through its own procedures
// ("ClearData", "ShowText", "ShowTip", "SetBtnText", "InitLists"); a button
// press comes back as "RunBtn". No per-frame work. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class NpcChat : public Item
{
    LUMO_SCRIPT_CLASS(NpcChat, "NpcChat", Item, Item)
    SCRIVO_MEMBER_TABLE(NpcChat, Item)

public:
    NpcChat() = default;
    ~NpcChat() override = default;

    // The dialogue of the description ("kind;text id;option id;...") for
    // the role; only kind 1 shows one.
    void Show(int roleId, const char* description);
    // Runs button 0's or 1's script with "%1" as the role id.
    void RunBtn(int index);
    bool OnDelete() override;

    int32_t m_iRoleId = -1;
    std::vector<xref<TBDATA::CDBRow>> m_ListRows;
    std::string m_strBtnScript[2];

private:
    void Reset();
};
