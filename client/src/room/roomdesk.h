#pragma once
// CRoomDesk ("RoomDesk"): the client side of the game's desks. Scripts ask
// the server to create, join or watch a desk, and pick a free or a busy desk
// from the desk table (deskdt of k_g_server.mdb); accepted server replies get
// their follow-up message, and "RoomDeskInit" writes the initial desk rows.
//
// Ours: "RoomDeskInit" with more desks than the runtime setting
// "MaxRoomDesks" ([game] in lumo2.ini, 10000 when missing) is refused with
// a trace; the rows written before stay as they are.
#include <span>
#include <vector>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class CRoomDesk : public Item
{
    LUMO_SCRIPT_CLASS(CRoomDesk, "CRoomDesk", Item, Item)
    SCRIVO_MEMBER_TABLE(CRoomDesk, Item)

public:
    static constexpr const char* kDb = "k_g_server.mdb";
    static constexpr const char* kTable = "deskdt";

    CRoomDesk() = default;
    ~CRoomDesk() override = default;

    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;

    // Sends the message (payload text or none) and counts it in flow
    // counter 0.
    void Send(const char* message, const char* text);
    // The first desk without people in state 0 / with people in state 2;
    // -1 when there is none.
    static int RandomCreateRoom();
    static int RandomJoinRoom();
    void RoomDeskInit(int count);
    size_t RowCount() const { return m_rows.size(); }

    static std::span<const int> netFunIds();
    // Tests: the largest accepted desk count; 0 reads the setting again.
    static void SetMaxRoomDesks(int count);

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
};
