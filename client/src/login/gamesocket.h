#pragma once
// CGameSocket ("CGameSocket"): the connection to the game server. A domain
// connection with a token login that also watches the login deadline (10 s
// from open), enters its room with "_GSInit" once the peer-to-peer
// controller knows the client's addresses (retrying while it does not), and
// turns the server's exit messages into the window's "GameToLogin" and
// "GameToSelectRole" with a tip for "UITipManager". It is the process's
// current game socket (CGameStatic's slot) from "ReRegThis" or a sent
// "_GSInit" until any game connection is lost or deleted.
#include <cstdint>
#include <span>
#include <string>

#include "domainio.h"

class xp2pctr;

class CGameSocket : public DomainIo
{
    LUMO_SCRIPT_CLASS(CGameSocket, "CGameSocket", DomainIo, DomainIo)
    SCRIVO_MEMBER_TABLE(CGameSocket, DomainIo)

public:
    CGameSocket() = default;
    ~CGameSocket() override;

    long netFun(int id, const char* data, IOMSG* msg) override;
    using XIo::netFun;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    void OnDisConnected() override;
    void OnTokenOkHook() override;

    void ReRegThis();
    void SETID(int32_t playerId);
    void SetGroupName(const char* room);
    // open arms the login deadline: now + 10 s.
    void ArmLoginDeadline();

    static CGameSocket* Current();
    static std::span<const int> netFunIds();

    int64_t loginDeadline() const { return m_loginDeadline; }
    int64_t nextEntryTry() const { return m_nextEntryTry; }
    uint16_t entryTries() const { return m_entryTries; }
    const std::string& roomName() const { return m_roomName; }

private:
    static void setCurrent(CGameSocket* socket);
    void report(const char* screen, int code);
    void enterRoom();
    xp2pctr* controller();

    xp2pctr* m_p2p = nullptr; // found on first need (an item of the window)
    script::VREFT<Item> m_p2pHold;
    int32_t m_playerId = 0;
    std::string m_roomName;
    int64_t m_lastUpdate = 0;
    int64_t m_loginDeadline = -1;
    int64_t m_nextEntryTry = -1;
    uint16_t m_entryTries = 0;
};
