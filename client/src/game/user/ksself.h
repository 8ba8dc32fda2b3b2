#pragma once
// ksSelf ("KSSELF"): the local player's own character. One of it lives in
// the character group beside the player's body, state machine and the other
// parts. On top of the character base it keeps the player's identity and
// shared rows, sends the parts' messages (MsgSendInterface: always to the
// server, and to the peers when a peer controller is held), and on every
// update reports the ping, tells the nearest NPC's brain that the player
// came close or left, and sends due chat-information requests.
//
// Sources: ksself.cpp (data, lifecycle, sender), ksselfmembers.cpp and
// ksselfrequests.cpp (script members), ksselfchat.cpp (chat information,
// balance records, digit pairs), ksselfview.cpp (death, tips, battle
// viewing), ksselfinit.cpp (entering the world), ksselfquest.cpp (quest
// marks and campaigns), ksselfnet.cpp (the server messages' dispatch and the
// character's own values), ksselftask.cpp, ksselfmap.cpp and ksselfteam.cpp
// (the other server messages). Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "bitarray.h"
#include "bodyrtinterface.h"
#include "k3vector.h"
#include "kscharacter.h"
#include "msgsendinterface.h"
#include "objptr.h"
#include "sharedt.h"
#include "tbdata.h"
#include "selfentry.h"
#include "userrtmgr.h"

class xp2pctr;
struct IOMSG;

// The role id of the teammate the dead player is watching; 0 for none, and
// at the start of every run.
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

    // ---- server messages (ksselfnet.cpp) ----
    // The player's own messages; every other id goes on to the base.
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The ids netFun handles, in the order it tests them.
    static std::span<const int> netFunIds();
    // One message as a handler sees it: size is 0 without a payload. Every
    // handler checks the size against its layout before it reads a field.
    struct NetMsg
    {
        int id;
        const char* data;
        size_t size;
        IOMSG* msg;
    };
    // Messages about the character's own values and state (ksselfnet.cpp).
    long netCancelDuel(const NetMsg& m);
    long netInviteDuel(const NetMsg& m);
    long netInviteDuelFail(const NetMsg& m);
    long netFirstEvt(const NetMsg& m);
    long netOnCopyNpcRoleEquipFinish(const NetMsg& m);
    long netLevelUp(const NetMsg& m);
    long netAddExp(const NetMsg& m);
    long netAddExpNoTip(const NetMsg& m);
    long netChgMoney(const NetMsg& m);
    long netChgToken(const NetMsg& m);
    long netChgTicket(const NetMsg& m);
    long netStocKillTeachBoss(const NetMsg& m);
    long netStocSMonitorBoss(const NetMsg& m);
    long netStocEMonitorBoss(const NetMsg& m);
    long netStocClearSet(const NetMsg& m);
    long netNetScript(const NetMsg& m);
    long netFInfo(const NetMsg& m);
    long netGainDesi(const NetMsg& m);
    long netTmPresOver(const NetMsg& m);
    long netTmPresStart(const NetMsg& m);
    long netFlashBtn(const NetMsg& m);
    long netMsgErr(const NetMsg& m);
    long netDeadUi(const NetMsg& m);
    long netQGame(const NetMsg& m);
    long netStocServerset(const NetMsg& m);
    long netSelfInit(const NetMsg& m);
    long netLoadRoleOk(const NetMsg& m);
    long netFcmMsg(const NetMsg& m);
    long netErrMsg(const NetMsg& m);
    long netErrMsgStr(const NetMsg& m);
    long netQueueMsg(const NetMsg& m);
    long netSetPackContent(const NetMsg& m);
    long netSetShortcutData(const NetMsg& m);
    long netSetUserInfo(const NetMsg& m);
    long netSendChatInfo(const NetMsg& m);
    long netSetstallconfig(const NetMsg& m);
    long netGetWorkData(const NetMsg& m);
    // Messages about tasks, campaigns and achievements (ksselftask.cpp).
    long netCampaignInit(const NetMsg& m);
    long netSimQuestRet(const NetMsg& m);
    long netQuestRet(const NetMsg& m);
    long netSubmitTask(const NetMsg& m);
    long netEverydayTask(const NetMsg& m);
    long netInceptTaskOK(const NetMsg& m);
    long netInceptTaskOK1(const NetMsg& m);
    long netCheckAwardOk(const NetMsg& m);
    long netTaskQuit(const NetMsg& m);
    long netTASKF(const NetMsg& m);
    long netTaskComplete(const NetMsg& m);
    long netISetNetDBRow(const NetMsg& m);
    long netCampaignChg(const NetMsg& m);
    long netSubject(const NetMsg& m);
    long netAchiOk(const NetMsg& m);
    long netSetAchi(const NetMsg& m);
    // Messages about maps, areas and matches (ksselfmap.cpp).
    long netReturnVillage(const NetMsg& m);
    long netServerChgArea(const NetMsg& m);
    long netMapReady(const NetMsg& m);
    long netSetArea(const NetMsg& m);
    long netPVPMsgStr(const NetMsg& m);
    long netBalance(const NetMsg& m);
    long netSetMapID(const NetMsg& m);
    long netUserReday(const NetMsg& m);
    long netTocRemainTm(const NetMsg& m);
    long netTocCollObj(const NetMsg& m);
    long netGameStart(const NetMsg& m);
    long netComeInRoom(const NetMsg& m);
    long netCollectInfo(const NetMsg& m);
    long netOnResetGame(const NetMsg& m);
    long netControlNpc(const NetMsg& m);
    long netSwTimer(const NetMsg& m);
    // Messages about teams, drops and gathering (ksselfteam.cpp).
    long netDropBItem(const NetMsg& m);
    long netShowRecruit(const NetMsg& m);
    long netChgRecruitItem(const NetMsg& m);
    long netShowDropItem(const NetMsg& m);
    long netChgDropItem(const NetMsg& m);
    long netInviteToTeam(const NetMsg& m);
    long netCollLine(const NetMsg& m);
    long netCollLine1(const NetMsg& m);
    long netEndCollLine(const NetMsg& m);
    long netCollDlg(const NetMsg& m);
    long netAddResOk(const NetMsg& m);
    long netSetOnePage(const NetMsg& m);
    long netAidConfirm(const NetMsg& m);

    // ---- entering the world (ksselfinit.cpp) ----
    void SelfInit(const SelfEntry& entry);
    void LoadRoleOk(int first, int roleId);
    // The free camera mode's yaw; false when the parent's camera has no
    // mode to turn.
    bool SetCamYaw(double yaw);

    // ---- tasks, quest marks and campaigns (ksselfquest.cpp) ----
    void ShowIcon();
    void InceptTaskOK(int taskId);
    void CampaignChg(int campaignId, int state);
    // {campaign id, state} in order of first report, for the whole run.
    static std::vector<std::pair<int, int>>& CampaignStates();
    // The campaign's recorded state; 0 when it was never reported.
    static int CampaignState(int campaignId);
    int GetNpcObjId(int userId);
    static bool IsNpcObject(Item* item);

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
    BitArray m_UserTaskCompleteDt;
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
