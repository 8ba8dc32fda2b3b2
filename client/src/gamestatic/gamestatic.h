#pragma once
// CGameStatic: the game's process-wide static helpers. Main thread only.
// The functions of each area live in their own source file: the network
// flow statistics and the game-connection slot (gameflowstat.cpp), the
// tool functions (gametools.cpp) and a role's shared rows with the share
// records other players' roles arrive in (gameshare.cpp).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tbdata.h"

class XIo;
class xmem;

// The seven rows of one role in k_g_server.mdb, in slot order.
struct ShareDt
{
    TBDATA::CDBRow usersvp;   // key: user id
    TBDATA::CDBRow userssvp;  // key: user id
    TBDATA::CDBRow userscp;   // key: user id
    TBDATA::CDBRow rolesvp;   // key: role id
    TBDATA::CDBRow rolessvp;  // key: role id
    TBDATA::CDBRow rolescp;   // key: role id
    TBDATA::CDBRow role_show; // key: role id

    static constexpr int kSlots = 7;
    TBDATA::CDBRow& Slot(int index);
    // Ready when the user's and the role's main rows are.
    bool IsReady() const { return usersvp.IsReady() && rolesvp.IsReady(); }
};

class CGameStatic
{
public:
    static constexpr const char* kServerDb = "k_g_server.mdb";
    static constexpr const char* kClientDb = "k_g_clinet.mdb";

    // A measurement: the start time now, the counters at 0.
    static void FlowStatStart();
    // Adds bytes to counter index (0-4); other indexes are ignored.
    static void FlowStatAdd(uint32_t bytes, unsigned index);
    // Prints the measurement and ends it; nothing while none runs.
    static void PrintFlowStat();
    // Ours: a counter's total, for tests and diagnostics.
    static uint64_t FlowStatCount(unsigned index);

    // The current game connection (not owned); returns it.
    static XIo* SetGameSocket(XIo* socket);
    static XIo* GetGameSocket();

    // Tool functions.
    // 0 for the town map types 0, 1, 2, 6 and 7; 1 for every other type.
    static int IsBattleMap(int mapType);
    // The class's table name: "a" and the index in three digits (the
    // variant flag 0 adds 50 to an index below 50), then the suffix. A
    // negative index gives the empty name.
    static const char* MakeAttrFieldName(int classIndex, int variant, std::string& out, const char* suffix);

    // IEEE half precision: to nearest, ties to even, overflow to infinity,
    // NaN kept; widening is exact.
    static uint16_t FloatToHalf(float value);
    static float HalfToFloat(uint16_t half);

    // A role's rows and its share records.
    // Opens the remaining rows of a role whose usersvp and rolesvp rows are
    // open; 1, or -1 when those are not ready.
    static int InitRoleBaseAtt(ShareDt& dt);
    static void SetRoleDefaults(ShareDt& dt);
    // Writers: 1, or 0 with nothing written when the record is not ready.
    static int GetOtherShare(ShareDt& dt, xmem& out);
    static int GetVlgShare(ShareDt& dt, xmem& out);
    static int GetVlgShareExt(ShareDt& dt, xmem& out);
    // Readers of records of `size` bytes. A record that does not fit is
    // refused (0, false, 0) and no row changes.
    static int SetShareDt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow, uint8_t mapType);
    static bool SetShareVlg(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow);
    // The bytes the extension occupied.
    static int SetVlgShareExt(const char* record, size_t size, ShareDt& dt, TBDATA::CDBRow& posRow);
    // Places a role at an entrance of a map: 0, or -1 for a negative index
    // or role id.
    static int SetSvPosRote(int mapId, int entranceIndex, int roleId);
};
