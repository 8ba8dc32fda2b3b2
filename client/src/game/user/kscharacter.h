#pragma once
// KscCharacter ("KSCHARACTER"): what every character script class shares
// (the local player's, other players', NPCs'). A character is one child of a
// script-built group (its parent) beside its body, action item, state
// machine, position manager, physics body and sound manager; scripts bind
// those with the setters and the character keeps their interfaces, borrowed
// (only the AI data set is counted). It changes areas, places the body where
// the server says, dies, revives and levels up into the role's shared rows,
// and applies the server messages common to all characters (netFun, in
// kscharacternet.cpp). The derived classes override the ten operations
// after the item's. Main thread only.
//
// The sender steps at the end are what the characters' MsgSendInterface
// implementations share: the server step and the peer step.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "aidatasetinterface.h"
#include "gamebodyshare.h"
#include "item.h"
#include "k3vector.h"
#include "scrivomembers.h"
#include "sharedt.h"
#include "xobject.h"

class EntrancePosMgr;
class FsmInterface;
class IPhysics4Game;
class PosmgrInterface;
class SoundManagerInterface;
class xmem;
class xp2pctr;
struct IOMSG;

class KscCharacter : public Item, public ShareDtHolder
{
    LUMO_SCRIPT_CLASS(KscCharacter, "KscCharacter", Item, Item)
    SCRIVO_MEMBER_TABLE(KscCharacter, Item)

public:
    // The level-up record of the level-up messages.
    struct LevelUp
    {
        int32_t level = 0;
        int32_t valueA = 0;
        int32_t valueB = 0;
        int32_t valueC = 0;
    };

    KscCharacter();
    KscCharacter(const KscCharacter&) = delete;
    KscCharacter& operator=(const KscCharacter&) = delete;
    ~KscCharacter() override;

    // ---- item ----
    void update() override;
    void OnCreat() override {}
    void OnCreated() override {}
    void OnUpdate(unsigned long updateCount) override { (void)updateCount; }
    // Drops the AI data set before the item goes.
    bool OnDelete() override;
    // The messages common to all characters; any other goes to the item.
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The ids netFun handles, in the order it tests them.
    static std::span<const int> netFunIds();
    // Whether a message came over the game connection rather than from a
    // peer packet: only those may run their payload as script.
    static bool FromGameConnection(const IOMSG* msg);
    // Whether a message that runs its payload as script ("NetScript",
    // "NetScriptFun") may: it needs a payload and the game connection. A
    // peer's is dropped with a trace naming the receiver's class.
    static bool TakesServerScript(const char* receiver, const char* message, size_t size, const IOMSG* msg);
    // "NetScript" on the receiver's parent: the payload read as a "ss"
    // argument list; a function name and its parameter call the parent's
    // function of that name, one text runs as script on the parent, anything
    // else does nothing. The caller has checked TakesServerScript.
    static void RunNetScript(Item* parent, const char* data, size_t size);
    // "NetScriptFun"'s script text: the payload up to its first zero byte,
    // never past its length.
    static std::string NetScriptFunText(const char* data, size_t size);

    // ---- the ten operations after the item's ----
    virtual void SendPackage(xmem& buffer) { (void)buffer; }
    virtual void OnDead();
    // values: null, or two int32 for rolescp columns 2 and 3.
    virtual void OnReLive(const int32_t* values);
    virtual void OnRage() {}
    virtual bool GetEntrPos(int32_t map, int32_t area, int32_t entrance, K3Vector3* out);
    virtual void ServerSetPos(const K3Vector3* pos);
    virtual void ChgArea(int32_t map, int32_t area, int32_t entrance);
    // The area id the key names in the current map.
    virtual int32_t SetPosInArea(int32_t areaKey, float x, float y, float z);
    ShareDt* GetShareDt() override { return nullptr; }
    virtual int32_t GetSideId() { return -1; }

    // ---- for the derived classes ----
    void ApplyLevelUp(const LevelUp& record);
    void SetFightGroup(int32_t group);
    // Tells the parent's "Action", "BodyFp" and "autoPath" the area.
    void NotifyEnterArea();
    // A named event for the AI of the character with that object id.
    void SendAIEvent(int32_t objectId, const char* name);
    // Runs the side's area hint scripts of the area.
    void CChgAreaScp(int32_t area);
    int32_t GetAreaId() const { return m_AreaId; }

    // ---- script methods (the member table calls these) ----
    // Asks the server for an area change: "_ChgArea" with map, area, entrance.
    void SeverSetpos(int32_t area, int32_t entrance);
    // The field keeps its value unless item is an item.
    void SetPhysics(Item* item);
    void SetPartsMgr(Item* item);
    void SetFsm(Item* item);
    void SetEntrancePos(Item* item);
    void SetPosMgr(Item* item);
    void SetSound(Item* item);
    void SetIAIData(Item* item);
    void TestMsg();
    // rolescp column 14; 0 without ready rows.
    int GetDeadState();

    // ---- the shared send steps of the message senders ----
    // tos on the sending item, then flow counter 0 grows by name + payload.
    static void ServerStep(Item* who, const char* name, xmem* buffer);
    // The message built as a server call of who's name, broadcast to the
    // peers as packet type 6; false (with a trace) without who or peers.
    // The caller counts the flow (counter 1).
    static bool SendToPeersImpl(xp2pctr* peers, Item* who, const char* name, const void* data, int size);

    // The rolescp row of GetShareDt when it is ready, else null.
    TBDATA::CDBRow* ReadyScp();

    // ---- fields, in declaration order ----
    FsmInterface* m_pFsm = nullptr;
    bool m_bPosApplied = false;
    int32_t m_AreaId = 0;
    int32_t m_MapId = 0;
    int32_t m_SettleState = 0;
    K3Vector3 m_EntrPos{0, 0, 0};
    void* m_pPartsMgr = nullptr;
    IPhysics4Game* m_pPhysics = nullptr;
    EntrancePosMgr* m_pEntrancePos = nullptr;
    PosmgrInterface* m_pPosMgr = nullptr;
    SoundManagerInterface* m_pSoundMgr = nullptr;
    uint16_t m_MsgSerial = 0;
    xref<IAIDataSet> m_pAIData;

    // The interface ids the setters ask for that have no header of their own.
    static constexpr uint64_t kPartsMgrId = 0x89FFB9239F962B3Cull;
};
