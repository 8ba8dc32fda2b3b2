#pragma once
// ksChat ("KSCHAT"): another player's character as this client sees it. The
// server creates it and sends "ChatInit" with the player's shared rows; the
// other client's position frames ("M0", "M1") then keep its state machine
// and body in step. It stands in its area, shows and hides with area
// membership and, on crowded village maps, with distance; on battle maps it
// is one peer of the peer controller "xp2pctr" and reports that peer's ping
// to the local player's "selfcharacter".
//
// Sources: kschat.cpp (data, init, areas, visibility, updates),
// kschatnet.cpp (netFun: frames and the other players' messages),
// kschatmembers.cpp (script members). ksChatSim and the NPCs derive from
// it. Main thread only.
#include <cstdint>
#include <span>

#include "kscharacter.h"
#include "sharedt.h"
#include "tbdata.h"

class xp2pctr;
struct XLUMOIPADDRESS;

class ksChat : public KscCharacter
{
    LUMO_SCRIPT_CLASS(ksChat, "ksChat", KscCharacter, KscCharacter)
    SCRIVO_MEMBER_TABLE(ksChat, KscCharacter)

public:
    ksChat();
    ksChat(const ksChat&) = delete;
    ksChat& operator=(const ksChat&) = delete;
    ~ksChat() override;

    // ---- item ----
    void OnCreat() override {}
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The ids netFun handles, in the order it tests them.
    static std::span<const int> netFunIds();

    // ---- the character base's operations ----
    void OnDead() override;
    ShareDt* GetShareDt() override { return &m_ShareDt; }

    // ---- operations ----
    // The payload of "ChatInit"; false, with nothing changed, for a record
    // that does not fit its length.
    bool ChatInit(const char* record, size_t size);
    void SetArea(int32_t area, int32_t mapKey);
    void OnSetAreaMsg(int32_t map, int32_t area, int32_t entrance);
    void PlaceAtEntrance(int32_t map, int32_t area, int32_t entrance);
    // mode 0 from the script methods; 1 and 2 from the NPCs.
    void Show_Hide(bool show, int mode);
    void CheckChatDistance();
    void SetBodyPos(const K3Vector3& pos);
    // Degrees.
    void SetBodyRote(float angle);
    // CFUN_ERR result as false: the local player's rolescp is not ready.
    bool ReFreshVBCam();

    // ---- script methods ----
    void HideOther(int32_t area);
    void ShowOther(int32_t area);
    void MyChgArea(int32_t area);

    // ---- frames (kschatnet.cpp) ----
    void OnM0(const char* data, size_t size);
    void OnM1(const char* data, size_t size);

    // The window's "BigMap" (looked up once and kept), or null.
    Item* BigMap();
    // The local player's "selfcharacter" under its body, or null.
    static Item* SelfCharacter(int depth);
    // The peer's two values as "SetP2pPing" gets them: the second value
    // times 100000 plus the ping, each capped to 0..10000.
    static int64_t P2pPingValue(int32_t ping, int32_t second);

    // ---- fields, in declaration order ----
    ShareDt m_ShareDt;
    TBDATA::CDBRow m_RoleState;
    TBDATA::CDBRow m_PosRote;
    int32_t m_UserId = 0;
    int32_t m_RoleId = 0;
    script::VREFT<xp2pctr> m_pP2pctr;
    int64_t m_NextP2pPing = 0;
    int32_t m_ChatMapType = 1;
    script::VREFT<Item> m_pBigMap;
    // Ours: the embedded rows carry one reference of the object's own once.
    bool m_bRowsPinned = false;

protected:
    // The rows' own references, once (see ShareDt::Pin).
    void PinRows();
    // ChatInit's steps after the rows are filled, shared with ksChatSim:
    // role id, role_state, logic map, body id, game UI, big map.
    void OpenRoleState();
    void RegisterBody();
    void TellBigMapLoaded();
    // An item's named child at the depth, when it is alive.
    static Item* Child(Item* parent, const char* name, int depth);
    // The item the parent's script variable holds, when it is alive.
    static Item* ItemVar(Item* parent, const char* name);
};
