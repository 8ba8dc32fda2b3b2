#pragma once
// ksSelf ("KSSELF"): the local player's own character. One of it lives in
// the character group beside the player's body, state machine and the other
// parts. On top of the character base it keeps the player's identity and
// shared rows, sends the parts' messages (MsgSendInterface: always to the
// server, and to the peers when a peer controller is held), and on every
// update reports the ping, tells the nearest NPC's brain that the player
// came close or left, and sends due chat-information requests.
//
// Sources: ksself.cpp (data, lifecycle, sender), ksselfmembers.cpp (script
// members), ksselfchat.cpp (chat information, balance records, digit
// pairs), ksselfview.cpp (death, tips, battle viewing). Main thread only.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "bodyrtinterface.h"
#include "k3vector.h"
#include "kscharacter.h"
#include "msgsendinterface.h"
#include "objptr.h"
#include "sharedt.h"
#include "tbdata.h"
#include "userrtmgr.h"

class xp2pctr;

// The role id of the teammate the dead player is watching; 0 for none.
extern int g_ViewBattleRoleId;

class ksSelf : public KscCharacter, public MsgSendInterface
{
    LUMO_SCRIPT_CLASS(ksSelf, "ksSelf", KscCharacter, KscCharacter)
    SCRIVO_MEMBER_TABLE(ksSelf, KscCharacter)

public:
    ksSelf();
    ksSelf(const ksSelf&) = delete;
    ksSelf& operator=(const ksSelf&) = delete;
    ~ksSelf() override;

    // The one instance (the last created), null when there is none.
    static ksSelf* s_pSelf;

    // Only the sender is offered; the base's interfaces are not.
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- item ----
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;

    // ---- the character base's operations ----
    // "_tospackage" with the buffer for the group.
    void SendPackage(xmem& buffer) override;
    ShareDt* GetShareDt() override { return &m_ShareDt; }
    int32_t GetSideId() override { return m_SideId; }
    // The instance's role_pos_rote row while it is ready, else null.
    static TBDATA::CDBRow* GetSelfPosRote();

    // ---- MsgSendInterface ----
    void SendToServer(const char* name, xmem* buffer) override;
    bool SendToPeers(const char* name, xmem* buffer) override;
    void SendReserved(const char* name, xmem* buffer) override;
    bool SendToAll(const char* name, xmem* buffer) override;
    bool CanSend() override { return true; }
    uint16_t NextSerial() override;
    void SendBeHitMsg(const char* name, xmem* buffer, int targetRoleId, int secondId) override;

    // The peer step with the group as sender; flow counter 1 grows by name
    // + payload.
    void PeerStep(const char* name, xmem* buffer);

    // ---- update steps ----
    // The position box while the debug switch is on and P is down.
    void ShowPosBox();
    // The selfdt ping column every 3000 ms while the row is ready.
    void ReportPing();
    // OnSelfClose / OnSelfLeave to the brains of the nearest character.
    void NotifyNearest();

    // ---- chat information, balance records, digit pairs (ksselfchat.cpp) ----
    void QueueChatInfo(int characterId);
    void FlushChatInfo();
    void ApplyShareVlgExt(const char* answer, int length);
    void OBalance(const int32_t* values, int kind);
    static int8_t GetDigitPair(int number, uint8_t n);

    // ---- death, tips, battle viewing (ksselfview.cpp) ----
    void ShowTipById(int tipId);
    void ShowTipByIdText(int tipId, const char* text);
    void DeadUi(int reason);
    void ViewBattle();
    // The chosen teammate's character item (and its role id), or null.
    Item* ViewBattleSort(const std::vector<int>& teammateIds, int* roleId);
    void ResetVBCam();

    // ---- fields, in declaration order ----
    int32_t m_UserId = 0;
    int32_t m_RoleId = 0;
    ShareDt m_ShareDt;
    int32_t m_MapType = 0;
    int32_t m_MapToken = 0;
    int32_t m_SideId = 0;
    int32_t m_EnterParam = 0;
    TBDATA::CDBRow m_SelfDt;
    xref<TBDATA::CDBRow> m_GendUser;
    TBDATA::CDBRow m_PosRote;
    TBDATA::CDBRow m_RoleState;
    bool m_bNearNotify = true;
    UserRTMgr m_UserRTMgr;
    // The nearest character's body, weakly: its destruction empties it.
    IObjPtrT<BodyRTInterface> m_NearBody;
    bool m_bAskQuest = false;
    // The peer controller on battle maps, held while set.
    script::VREFT<xp2pctr> m_pP2PItem;
    // One flag per task id: completed.
    std::vector<bool> m_UserTaskCompleteDt;
    // Time of the next ping report; -1 when none is due.
    int64_t m_NextPingTime = 0;
    int32_t m_MBossID = -1;
    K3Vector3 m_InitPos{0, 0, 0};
    float m_InitDir = 0.0f;
    std::vector<script::VREFT<Item>> m_NpcChars;
    // timeGetTime milliseconds; no chat-information request before it.
    uint32_t m_NextChatInfoTime = 0;
    std::set<int> m_ChatInfoIds;
    int32_t m_ChatInfoInterval = 3000;
    int32_t m_ChatInfoBatch = 5;
    bool m_bChatInfoReady = true;
    std::map<int, int> m_P2pPing;
    int32_t m_ViewRoleId = -1;

    // The role's own ping interval in milliseconds.
    static constexpr int64_t kPingInterval = 3000;
};
