#pragma once
// ksNpc ("kscobj"): the character of a non-player character, bosses
// included. Every client that sees the NPC holds one, as the child
// "npccharacter" of the NPC's script-built group, but only one client at a
// time is the NPC's agent: there the brain (the group's "_ai") thinks and
// the NPC's messages go out (MsgSendInterface); the other clients follow
// the agent's frames. The server hands the role over with "SelfThink".
//
// The NPC is initialised from its init record (NpcInitData: the server's
// "K", behind a 13-byte head in "NpcInit2", or the script method NpcInit):
// it loads its definition (ObjDB, bound with "setconfigdt"), creates and
// fills its rows in k_g_server.mdb, places its body and wires its brain.
//
// The character keeps its role's shared rows, role id and user id itself
// and shows or hides its group (ShowHide) as the other players' characters
// do. Sources: ksnpc.cpp (data, initialisation, lifecycle), ksnpcagent.cpp
// (sender, agent switch, AI hooks, area changes, death), ksnpcnet.cpp
// (server messages), ksnpcmembers.cpp (script members). Main thread only.
#include <cstdint>
#include <span>
#include <string>

#include "game/npc/npcrecords.h"
#include "game/npc/objdb.h"
#include "game/user/kscharacter.h"
#include "iaievent.h"
#include "msgsendinterface.h"
#include "sharedt.h"
#include "tbdata.h"
#include "xp2pctr.h"

class CS_MapInterface;
class IAIControl;
struct IOMSG;

class ksNpc : public KscCharacter, public MsgSendInterface, public IAIEvent
{
    LUMO_SCRIPT_CLASS(ksNpc, "ksNpc", KscCharacter, KscCharacter)
    SCRIVO_MEMBER_TABLE(ksNpc, KscCharacter)

public:
    ksNpc();
    ksNpc(const ksNpc&) = delete;
    ksNpc& operator=(const ksNpc&) = delete;
    ~ksNpc() override;

    // The sender and the AI hook only; the bases' interfaces are not offered.
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- item ----
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    static std::span<const int> netFunIds();

    // ---- the character base's operations ----
    void SendPackage(xmem& buffer) override;
    void OnDead() override;
    void OnRage() override {}
    ShareDt* GetShareDt() override { return &m_ShareDt; }
    virtual void Reserved() {}

    // ---- MsgSendInterface ----
    void SendToServer(const char* name, xmem* buffer) override;
    bool SendToPeers(const char* name, xmem* buffer) override;
    void SendReserved(const char* name, xmem* buffer) override { (void)name, (void)buffer; }
    bool SendToAll(const char* name, xmem* buffer) override;
    bool CanSend() override { return m_bAgent && m_Mode == 0; }
    uint16_t NextSerial() override { return m_MsgSerial++; }
    void SendBeHitMsg(const char* name, xmem* buffer, int targetRoleId, int secondId) override;

    // ---- IAIEvent ----
    void AIOnFt(bool on) override;

    // ---- initialisation (ksnpc.cpp) ----
    // allowScript: whether the record's init script may run (only records
    // that came over the game connection).
    void NpcInit(const NpcInitData* record, bool allowScript = true);
    // The 13-byte head (three int32, a byte) and the record behind it; false
    // when the bytes hold no whole record.
    bool NpcInit2(const char* data, int length, bool allowScript = true);
    bool CreateNeedTable();
    bool LoadDefinition(int32_t objectId);
    IAIControl* GetAIControl();
    bool IsOpenAINpc(int32_t objectId);
    bool IsBoss();
    void SnapToGround(int32_t area, const float* pos, float dir);
    int32_t GetObjId() const { return m_InitData.objectId; }
    int32_t GetRoleId() const { return m_InitData.roleId; }
    float GetHitStop() const { return m_HitStop; }
    // Shows or hides the NPC: its action, body information, hit judgement,
    // physics, effects, sound, scene physics and collision volumes. Mode 0
    // from the script methods, 1 or 2 from the area rules (2: the local
    // player left with area -2).
    void ShowHide(bool show, int mode);

    // ---- agent, area changes (ksnpcagent.cpp) ----
    bool AskSelfThink(uint8_t a, uint8_t b);
    // The server's "SelfThink" flags: bit 0 the role, both bits a hand-over.
    void SelfThink(int32_t flags);
    void ReqFixAgent();
    void ReqDel(int32_t id);
    void ReceiveChgArea(int32_t playerArea);
    // The script method NPCChgArea; false when the local player's rolescp
    // row is not there.
    bool NPCChgArea(int32_t area, int32_t objectId);

    // ---- fields ----
    // From the other players' character: the role's rows and ids.
    int32_t m_UserId = 0;
    int32_t m_RoleId = 0;
    ShareDt m_ShareDt;

    // The peer controller, held while set.
    script::VREFT<xp2pctr> m_pPeerCtl;
    bool m_bAgent = false;
    bool m_bDead = false;
    TBDATA::CDBRow m_RoleStateRow;
    NpcInitData m_InitData;
    // The definition, held while set.
    script::VREFT<ObjDB> m_pObjDB;
    int32_t m_Mode = 0;
    int32_t m_bFightSound = 0;
    int32_t m_DropCount = 0;
    float m_HitStop = 0.0f;
    CS_MapInterface* m_pMapIf = nullptr;
    // The item that offers m_pMapIf, held while set.
    script::VREFT<Item> m_MapItem;
    IAIControl* m_pAI = nullptr;
    int32_t m_FightState = -1;
    int32_t m_NameKeyA = -1;
    int32_t m_NameKeyC = 0;
    int32_t m_NameKeyB = 0;
    int32_t m_OpenAIArea = -1;
    bool m_bResShown = false;
    xref<TBDATA::CDBRow> m_InstRow;
    std::string m_ThinkText;
    bool m_bHitFilter = false;

    // The 32-digit think text a brain that answers nothing leaves.
    static constexpr const char* kThinkPlaceholder = "12345678901234567890123456789012";

private:
    // The server step for the group, without the agent test.
    void ServerSend(const char* name, const void* data, int size);
    void FightSound(bool on);
    // The "M0" state frame from the agent (16 bytes); false when dropped.
    bool ApplyStateFrame(const char* data, int length);
    void ApplySyncPos(const char* data, int length);
    void ApplySyncRotation(const char* data, int length);
    void ToArea(const char* data, int length);
};
