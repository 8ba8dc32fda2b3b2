#pragma once
// CAuctionPlus ("AuctionPlus"): the client of the auction service, a
// connection of its own beside the game's. The page gives the role id
// (ConnectServer) and opens the connection with the service's address
// (the connection's open); every connect announces the role
// ("RequestService"). Listings that arrive are kept in "Auction" and
// "AuctionSearch" of k_g_goods.mdb for the pages; state changes go to the
// page's procedures; GetDeadline counts by the server's clock.
//
// Requests made while not connected are dropped (the methods still answer
// CFUN_OK). Messages shorter than they must be are ignored.
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "scrivomembers.h"
#include "xio.h"

class CAuctionPlus : public XIo
{
    LUMO_SCRIPT_CLASS(CAuctionPlus, "CAuctionPlus", XIo, XIo)
    SCRIVO_MEMBER_TABLE(CAuctionPlus, XIo)

public:
    CAuctionPlus();
    ~CAuctionPlus() override = default;

    long netFun(int id, const char* data, IOMSG* msg) override;
    using ItemIo::netFun;
    void OnConnected() override;
    void OnDisConnected() override;

    // Whole minutes left until deadline (server clock, seconds since 1970);
    // 0 once it has passed.
    int64_t GetDeadline(int64_t deadline) const;
    // Sends the request text when connected; nothing otherwise.
    void Request(const char* name, const char* text);

    int32_t ServiceState() const { return m_iAuctionService; }
    int64_t ServerTime() const { return m_tmAuctionServerTime; }
    int64_t RoleId() const { return m_iRoleId; }
    const std::string& MaxRowCount() const { return m_sMaxRowCount; }
    static std::span<const int> netFunIds();

private:
    void ServiceStateMsg(const char* data, size_t length);
    void SetConfigMsg(const char* data, size_t length);
    void AuctionStateMsg(const char* data, size_t length);
    // A batch into table; the follow-up (when the more flag is above 0) is
    // sent as followUp with the max row count. With atLeastOne a batch
    // without records does nothing at all.
    void ListMsg(const char* table, const char* data, size_t length, const char* followUp, bool atLeastOne);

    int32_t m_iAuctionService = 0;
    int64_t m_tmAuctionServerTime;
    int64_t m_tmLocalRecvTime;
    int64_t m_iRoleId = 0;
    std::string m_sMaxRowCount = "6";
};
