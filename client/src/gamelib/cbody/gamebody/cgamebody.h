#pragma once
// CGameBody ("CGameBody"): the visible body of a character, an NPC or an
// item, a frame model that is also the hub of the character's components.
// It carries the role's identity (role id, shared rows, the body data
// record), holds the group's runtime interfaces (BodyRTInterface), forwards
// the binding calls ("SETBODYID", "SetInitDt", "MyIsSelf") to its children,
// writes fight-information lines, shows effects and keeps the process-wide
// own body (ownbody, gamebodyshare.h).
//
// Native records reach scripts only as handles of the process's native
// object table: "GetBodyData" answers the body data's handle
// (gamebody::kGameBodyDataHandleType), "OnCollisionEnd" takes a handle of
// three floats (kColor3HandleType) or a vector, and the replay form of
// "ShwMEff" takes a handle of the 4-byte effect id record the message kept
// (kEffectIdHandleType) or of the replay saver's call record. Handles are
// withdrawn with the body. Main thread only.
#include <cstdint>
#include <string>

#include "bodyrtinterface.h"
#include "gamebodydata.h"
#include "gamebodyshare.h"
#include "lm3dfmodel.h"
#include "objptr.h"
#include "scrivomembers.h"

struct ShareDt;
struct IOMSG;

namespace gamebody
{
// Three floats (red, green, blue) handed to "OnCollisionEnd".
inline constexpr uint64_t kColor3HandleType = qfxMakeId(0x424f4459, 0x52474233);
// The 4-byte effect id record of a "ShwMEff" message, for its replay.
inline constexpr uint64_t kEffectIdHandleType = qfxMakeId(0x424f4459, 0x45464944);
} // namespace gamebody

class CGameBody : public LM3D_FModel, public BodyRTInterface, public IBeRefObject, public ShareDtHolder
{
    LUMO_SCRIPT_CLASS(CGameBody, "CGameBody", LM3D_FModel, LM3D_FModel)
    SCRIVO_MEMBER_TABLE(CGameBody, LM3D_FModel)

public:
    CGameBody();
    CGameBody(const CGameBody&) = delete;
    CGameBody& operator=(const CGameBody&) = delete;
    ~CGameBody() override;
    // The item's count; the referable part's AddRef is reached through
    // IBeRefObject.
    using LM3D_FModel::AddRef;

    // Item-tree operations.
    void OnCreat() override;
    void OnCreated() override;
    void update() override;
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    int QueryInterface2(uint64_t id, void** out) override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The debug text of a player, NPC or item body; empty for another kind.
    virtual std::string getVmlstring();

    // Direct accessors for the characters, the map logic and the HUD.
    ShareDt* GetShareDt() override { return m_pShareDt; }
    int32_t GetRoleId() const { return m_nRoleId; }
    // rolescp column 9; 0 while the row is not loaded.
    int32_t GetAreaId();

    // ---- what the script methods do ----
    // Shared rows = dt; with loaded rows the role's identity; then, for a
    // role id above 0, every child's "SETBODYID" and "OnSetBodyId".
    void SetBodyId(ShareDt* dt);
    void SetInitDt(int32_t value, ShareDt* dt);
    // Makes this the own body and tells the children ("SelfSet").
    void MyIsSelf();
    bool IsSelf() const { return m_bIsSelf != 0; }
    void SetMyRid(int32_t roleId) { m_nRoleId = roleId; }
    int32_t GetRoleType();
    int32_t GetDefId();
    // The self role's distance (0 for the own body itself).
    double GetSelfDistance();
    // Effect shown under the body (owner 0) or its group; false for an
    // instance whose effectdef row is missing.
    bool ShowEff(int owner, int effectId, int instance, float x, float y, float z);
    // The effect of a "ShwMEff" message at the body's place now.
    void ShowMsgEff(int32_t effectId);
    // The fight-information line ("WFIAll" and its three kin): false when
    // the form writes nothing (the self forms on another body).
    bool WriteFightInfo(bool selfOnly, bool localised, const char* text, const char* prefix, bool hasPrefix);
    // The action child's shadow update and custom colour.
    void CollisionEnd(float r, float g, float b);
    // "PlayMedia": the media path joined with the name as a 2D sound.
    bool PlayMedia(const char* name);

    gamebody::BodyData& Data() { return m_BodyData; }
    int64_t BodyDataHandle() const { return m_BodyDataHandle; }
    int32_t GetInitDt() const { return m_nInitDt; }
    int32_t GetUserType() const { return m_nUserType; }
    void SetUserType(int32_t type) { m_nUserType = type; }
    const std::string& GetMediaPath() const { return m_strMediaPath; }
    void SetMediaPath(const char* path) { m_strMediaPath = path ? path : ""; }
    Item* GetAction() const { return m_pAction.get(); }
    // The child "POSMGR", looked up on first use and kept.
    Item* GetPosMgr();
    // The effect id record of the last "ShwMEff" message and its handle.
    int64_t EffectRecordHandle() const { return m_EffRecordHandle; }

    // The own body, or null; the own role id.
    static CGameBody* SelfBody();
    static int32_t SelfRoleId();

private:
    int32_t m_nInitDt = 0;
    int32_t m_nRoleId = 0;
    ShareDt* m_pShareDt = nullptr; // not owned
    gamebody::BodyData m_BodyData;
    uint8_t m_bIsSelf = 0;
    script::VREFT<Item> m_pAction;
    script::VREFT<Item> m_pPosMgr;
    int32_t m_nUserType = 1;
    std::string m_strMediaPath;

    // Ours: the native table's handles of the body data and of the effect
    // id record, withdrawn with the body.
    int64_t m_BodyDataHandle = 0;
    int32_t m_EffRecord = 0;
    int64_t m_EffRecordHandle = 0;
};
