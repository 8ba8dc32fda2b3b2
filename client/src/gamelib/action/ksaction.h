#pragma once
// ksAction ("ksAction"): a character's model and animation manager, a child
// item (conventionally "Action") of the character's body. It builds the
// skinned body model from the part, model-definition and show tables
// (skeleton, 15 skin slots, five attachments on bones), plays the acts the
// states ask for, keeps the attachments in step, lays shadows, fades,
// colours itself from the ground under it and carries the camera binding
// point. The state machine and the physics body talk to it through
// ActionInterface and GroundPosInterface, handed out by QueryInterface2.
//
// Before its first build the model is empty: scripts set the roots and the
// role (or the parts), the files are preloaded, and acts asked for meanwhile
// wait in the deferred-call queue, replayed in order right after the build.
//
// The work is split by concern: ksaction.cpp (life, the queue, visibility),
// ksactionparts.cpp (tables and assembly), ksactionappendix.cpp
// (attachments, visibility, fashion), ksactionacts.cpp (acts and bone
// frames), ksactionshadow.cpp (shadows, fading, ground, footprints, the
// stall), ksactionbind.cpp (the binding point's side) and the script
// members (ksactionmembers*.cpp). Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actioninterface.h"
#include "d3dx9math.h"
#include "groundposinterface.h"
#include "item.h"
#include "k3matrix.h"
#include "k3vector.h"
#include "lm3dfmodel.h"
#include "lm3dskinmodel.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "weaponpeffectinterface.h"

class EffectManagerInterface;
class MapCTexture;
class SceneInterface;
struct ShareDt;
class IPhysics4Game;
class IObjPoseMgr;

// The head-up role information, told every alpha change.
class RoleInfoInterface
{
public:
    // Interface id words 0x2AACAE66, 0xB5A393EE.
    static constexpr uint64_t kId = (uint64_t(0xb5a393eeu) << 32) | 0x2aacae66u;
    virtual void SetAlpha(float alpha) = 0;

protected:
    ~RoleInfoInterface() = default;
};

namespace ksaction
{
// A part of the "parts" table.
struct PartDef
{
    std::string skin;      // column 1
    std::string texture;   // column 2
    std::string highlight; // column 5
    int32_t slot = 0;      // column 3
    int32_t kind = 0;      // column 4: 1 skin part, 2 skinned attachment, 3 static attachment
    int32_t modelDef = 0;  // column 6
};

// A row of the "modeldef" table.
struct ModelDef
{
    std::string folder;   // column 2
    std::string skeleton; // column 3
    std::string act;      // column 4: the default act
    std::string linkBone; // column 5
    uint8_t visible = 1;  // column 6
};

// The two tables, filled once per run by CreatePartsDB and shared by
// every model.
std::map<int32_t, PartDef>& partCache();
std::map<int32_t, ModelDef>& modelDefCache();
// A part and its definition, null when either is missing.
const PartDef* findPart(int32_t id);
const ModelDef* findModelDef(int32_t id);

// A bone pose: a bone index and its matrix.
struct BoneMatrix
{
    int32_t bone = 0;
    K3Matrix4 matrix;
};

// A shadow model following a bone (negative: the model itself).
struct ShadowEntry
{
    int32_t bone = -1;
    script::VREFT<LM3D_FModel> model;
    int32_t kind = 0; // 1: the circle shadow
};

// One footprint of a state ("statefootprintdef").
struct FootPrintDef
{
    int32_t actId = 0; // column 1
    int32_t fired = 0;
    float time = 0;   // column 4: the fraction of the act where the foot lands
    std::string bone; // column 3
};

// A script call held back until the model is built. The target is kept by a
// counted reference and asked whether it still stands in the tree at the
// drain: a target deleted meanwhile drops the call like a missing one. A
// call of the model on itself (counted false) holds it by a plain pointer:
// the queue goes with the model, and a counted reference would keep it
// alive.
class ArgStack
{
public:
    ArgStack(int methodId, script::ScriptObject* target, const script::Argument& args, bool counted = true);
    ~ArgStack();
    ArgStack(const ArgStack&) = delete;
    ArgStack& operator=(const ArgStack&) = delete;

    int methodId() const { return m_methodId; }
    // The target while it lives (not deleted from the item tree); null else.
    script::ScriptObject* target() const;
    // The arguments lent out for the call.
    script::Argument args() const { return m_args; }
    int count() const { return m_args.size(); }

private:
    int m_methodId = 0;
    VREF m_target;
    script::ScriptObject* m_self = nullptr;
    script::ARGS m_args;
};

// The wait of PlayAllAct between acts; tests put their own in.
using SleepFn = void (*)(int ms);
void setSleepFunction(SleepFn fn);
void sleepMs(int ms);
} // namespace ksaction

class ksAction : public LM3D_SkinModel, public ActionInterface, public GroundPosInterface
{
    LUMO_SCRIPT_CLASS(ksAction, "ksAction", LM3D_SkinModel, LM3D_SkinModel)
    SCRIVO_MEMBER_TABLE(ksAction, LM3D_SkinModel)

public:
    using PartIds = int32_t[15];
    static constexpr int kPartSlots = 15;
    static constexpr int kSubModels = 5;

    ksAction();
    ~ksAction() override;

    // ---- the item ----
    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long frame) override;
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;

    // ---- ActionInterface ----
    void Set_Act(TBDATA::CDBRow* stateRow, float blend) override;
    void Set_Act(const char* actFile) override;
    void PlatAct(int32_t stateId, int32_t gate) override;
    void HidePartSkin(int32_t value, uint8_t hide, uint8_t isSlot) override;
    void ShowRoleByRow(TBDATA::CDBRow* roleShowRow) override;
    void ShowRoleById(int32_t roleId) override;
    void ShowRole(const int32_t* partIds) override;
    uint8_t ShowParts(int32_t partId) override;
    void SetUserPath(const char* folder) override;
    void SetActRootPath(const char* folder) override;
    void UpdateAct(float progress) override;
    void SetVisible(uint8_t show) override;
    Item* GetSubModel(int32_t slot) override;
    uint8_t FadeTo(float alpha, int32_t durationMs) override;
    uint8_t HasModel() override { return m_nShown != 0; }
    float GetAlpha() override;
    float GetActProgress(int32_t actPart) override;

    // ---- GroundPosInterface ----
    void OnGroundPos(float x, float y, float z) override;
    int32_t GetGroundFlag() override;
    // OnGroundPos; with force set even when the position is within 0.5 of
    // the last one, so that a new fixed colour or an unlocked colour shows
    // at once rather than after the next real move.
    void GroundPosAt(float x, float y, float z, bool force);

    // ---- operations this class adds ----
    virtual void ShowPartByIndex(int32_t index, int32_t flag);
    virtual void SetAppendixVisible(int32_t slot, int32_t visible);
    virtual void SortActionId(int32_t* ids);
    virtual uint8_t RemovePart(int32_t partId);
    virtual uint8_t ShowPartEx(int32_t partId, uint8_t fashionMatch);

    // ---- the deferred calls ----
    // Appends a call of the method on the target (null: dropped at the drain).
    void DeferCall(int methodId, script::ScriptObject* target, const script::Argument& args);
    // Runs the calls queued when the drain starts, front to back.
    void DrainDeferred();
    size_t DeferredCount() const { return m_deferred.size(); }
    // Whether a script call after the deferral point waits: not shown and
    // building from pending parts.
    bool ShouldDefer() const { return m_nShown == 0 && m_nShowByParts != 0; }

    // ---- the binding point (ksactionbind.cpp) ----
    K3Vector3 GetFixPos();
    K3Vector3 GetFocusPos();
    void UpdateBindingPoint();
    void BindBindingPoint();
    // The pitch of the binding point's camera path; 0 without one.
    float BindingPointPitch();

    // ---- assembly (ksactionparts.cpp) ----
    static void CreatePartsDB();
    uint8_t Set_skin_tex_act(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model,
                             uint8_t playAct);
    uint8_t ShowSkinPart(const ksaction::PartDef* part, LM3D_SkinModel* model, int32_t partId);
    void GetShowFile(int32_t roleId, int32_t showType);
    void GetShowFile(const int32_t* ids);
    void SetShowType(int32_t showType);
    void ShowSimpleModel();
    // A model or act path made absolute against the current folder with its
    // backslashes turned to '/'; the case of the name stays.
    static std::string NormalisePath(const std::string& path);
    // The name opened for a normalised path: as written when it exists, else
    // a case-insensitive match in its folder, else as written.
    static std::string ResolveFile(const std::string& path);

    // ---- attachments and visibility (ksactionappendix.cpp) ----
    uint8_t CreateAppendix(int32_t partId, const ksaction::PartDef* part, bool reuse);
    uint8_t Show_Appendix(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model);
    uint8_t Show_Appendix2(const ksaction::PartDef* part, int32_t partId, LM3D_FModel* model);
    uint8_t ClearSkinPart(const ksaction::PartDef* part, LM3D_SkinModel* model);
    uint8_t ShowSkinPartMatched(const ksaction::PartDef* part, int32_t partId, LM3D_SkinModel* model);
    int32_t GetSlotPart(int32_t slot, ksaction::PartDef* out);
    static int32_t MetchCheck(const char* upper, const char* lower);
    uint8_t SetSkinColour(int32_t slot, uint32_t argb);
    void SetPartTextures(LM3D_SkinModel* model, int32_t slot, const char* basic, const char* highlight);
    void InitSubModels();
    void Link_Appendix();
    // The player flag on the model and on every present attachment.
    void MarkPlayer();
    int32_t SubModelKind(int slot) const { return slot >= 0 && slot < kSubModels ? m_aSubKinds[slot] : 0; }

    // ---- acts and bone frames (ksactionacts.cpp) ----
    void PlayStateAppendix(TBDATA::CDBRow* row);
    void SyncSubModelActs(float progress, int32_t length);
    void PlayAllAct();
    static std::string TrimActName(const char* name);
    void SetRotateFrame(int32_t index, float value);
    void StepRotateFrame(int32_t direction);
    void AddBoneRotation(int32_t bone, float dx, float dy, float dz, float lx, float ly, float lz);

    // ---- shadows, fading, ground, footprints, the stall (ksactionshadow.cpp) ----
    void AddShadow(int32_t bone, const char* file, int32_t kind);
    void UpdateShadows(int32_t kind, const K3Vector3* position);
    void SwitchShadows(uint8_t show, int32_t kind);
    void ScaleShadows(float sx, float sy, float sz, int32_t kind);
    void ClearShadows(int32_t kind);
    uint8_t CastGroundRay(const K3Vector3& point, float* height, K3Vector3* normal);
    Item* SetPhysScene(int32_t areaId);
    void UpdateFade(int32_t elapsedMs);
    void ApplyAlpha(float alpha);
    void InitFootPrints(TBDATA::CDBRow* stateRow);
    void FootPrintCheck(int32_t position, int32_t length);
    void AddStallModel(const char* file);

    // ---- fields, in the order of the class's record ----
    // Shadows, ground and physics (ksactionshadow.cpp).
    std::vector<ksaction::ShadowEntry> m_shadows;
    uint8_t m_bCircleShadow = 0;
    script::VREFT<Item> m_pPhyMgr;
    IPhysics4Game* m_pPhyBody = nullptr;
    IObjPoseMgr* m_pModelPose = nullptr;
    // Attachments by slot.
    script::VREFT<Item> m_aSubModels[kSubModels];
    int32_t m_aSubKinds[kSubModels] = {0, 0, 0, 0, 0};
    int32_t m_aSubActSync[kSubModels] = {0, 0, 0, 0, 0};
    // Roots and folders.
    std::string m_sUserRootPath;
    std::string m_sActRootPath;
    std::string m_sModelFolder;
    std::string m_sModelDir;
    int32_t m_nRoleId = 0;
    int32_t m_nCurActId = -1;
    std::map<int32_t, int32_t> m_subShown;
    std::map<int32_t, int32_t> m_subVisible;
    script::VREFT<Item> m_pGroundTexture;
    std::vector<std::unique_ptr<ksaction::FootPrintDef>> m_footPrints;
    SceneInterface* m_pFootPrintMgr = nullptr;
    // The item that answered the footprint manager ("SetFootPrint"; null
    // when bound natively): held so that the interface stays valid, and
    // once deleted it places nothing.
    script::VREFT<Item> m_pFootPrintItem;
    script::VREFT<Item> m_pFrameTrace;
    int32_t m_curParts[kPartSlots] = {};
    int32_t m_nAppendVariant = 0;
    int32_t m_nShadowType = 0;
    std::string m_sSubShader;
    int32_t m_nSubShaderParam = -1;
    Weapon_P_EffectInterface* m_pWeaponEff = nullptr;
    EffectManagerInterface* m_pEffMgr = nullptr;
    RoleInfoInterface* m_pRoleInfo = nullptr;
    // The item that offered m_pRoleInfo ("SetRoleInfo"), read through the
    // tree's destroyed test: a deleted panel is told nothing.
    script::VREFT<Item> m_roleInfoItem;
    uint8_t m_bAreaArmed = 1;
    int32_t m_nGroundColour = -1;
    int64_t m_nLastTick = 0;
    int32_t m_nFixedColour = 0;
    int32_t m_nSceneEffect = 0;
    int32_t m_nColourLocked = 0;
    float m_lastGround[3] = {0, 0, 0};
    // The role record "SETBODYID" was given (the character's shared rows).
    ShareDt* m_pCallData = nullptr;
    float m_fFadeTarget = 0;
    int32_t m_nFadeLeft = 0;
    uint8_t m_bWantVisible = 1;
    int32_t m_nGroundArea = 0;
    std::map<int32_t, K3Vector3> m_boneRotations;
    uint8_t m_bPlayDefaultAct = 1;
    std::vector<std::string> m_showFiles;
    int32_t m_nShown = 0;
    uint8_t m_nAlphaByte = 255;
    int32_t m_pendingParts[kPartSlots] = {};
    int32_t m_nShowByParts = 0;
    std::deque<std::unique_ptr<ksaction::ArgStack>> m_deferred;
    script::VREFT<Item> m_pBindingPoint;
    script::VREFT<Item> m_pPosMgr;
    uint8_t m_bReadyToShow = 0;
    int32_t m_nRoleType = 0;
    script::VREFT<LM3D_FModel> m_pStallModel;
    std::map<int32_t, int32_t> m_shownSkinParts;
    std::string m_simpleModel[3]; // skeleton, act, skin
    std::vector<ksaction::BoneMatrix> m_refBoneMatrices;
    std::vector<ksaction::BoneMatrix> m_rotateFrameInProgress;
    std::vector<std::vector<ksaction::BoneMatrix>> m_rotateFrames;
    std::vector<std::pair<int32_t, int32_t>> m_equipColumns;
    int32_t m_nShowType = 1;
    int32_t m_nRotateIndex = 0;
    int32_t m_nRotateCount = 0;
    int64_t m_nLastRotateStep = 0;
    float m_fBoneFSpeed = 0.5f;
    float m_fRotateAccum = 0;
    float m_fStallDistance = 0;
    script::VREFT<Item> m_pSelfCharacter;
    std::vector<std::pair<int32_t, int32_t>> m_equipParts;
    uint8_t m_bForceRebuild = 0;

    // The item clock (the window's) in milliseconds.
    int64_t Now() { return currentTimeMillis(); }
};
