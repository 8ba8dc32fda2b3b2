#pragma once
// CameraMg ("CameraMg"): the game's camera support item. It keeps the yaw
// and pitch of the player's view (turning by key, looking up and down,
// facing the boss, restoring a saved direction), runs a timed camera shake
// that a script starts from an epicentre within a range, sets the sound
// manager's music and effect volumes with a few 3D-listener settings, and
// holds the links to what the view follows (a camera object, a target and a
// boss as a model, a row or a position manager). The camera itself is moved
// by "MgrCamera"; this item moves the camera object only while a shake runs.
//
// The direction a deleted CameraMg leaves behind is taken by the next one
// created, so that the view keeps its heading across pages. Main thread only.
#include <cstdint>
#include <limits>

#include "item.h"
#include "k3vector.h"
#include "scrivomembers.h"
#include "tbdata.h"

class LM3D_Camera;
class LM3D_SkinModel;
class PosmgrInterface;

class CameraMg : public Item
{
    LUMO_SCRIPT_CLASS(CameraMg, "CameraMg", Item, Item)
    SCRIVO_MEMBER_TABLE(CameraMg, Item)

public:
    CameraMg();
    ~CameraMg() override;

    void update() override;
    void OnUpdate(unsigned long tick) override;
    void OnCreated() override;
    bool OnDelete() override;

    // The view's turning; times are the item clock's.
    void RightRote();
    void LeftRote();
    void ResetRote(bool pending);
    void FaceBoss();
    void SetType(int type);
    // The shake's start: false (and nothing running) when refused.
    bool Shakeeye(script::MemberArgs& a);

    float GetYaw() const { return m_fYaw; }
    float GetPitch() const { return m_fPitch; }
    float GetPendingYaw() const { return m_fPendingYaw; }
    const K3Vector3& GetDirection() const { return m_vDirection; }
    int GetCameraType() const { return m_nCameraType; }
    int64_t GetShakeEnd() const { return m_nShakeEnd; }
    int GetShakeAxis() const { return m_nShakeAxis; }
    int GetShakeCount() const { return m_nShakeCount; }
    int GetShakeInterval() const { return m_nShakeInterval; }
    float GetShakeAmplitude() const { return m_fShakeAmplitude; }
    float GetDistanceFactor() const { return m_fDistanceFactor; }
    float GetDopplerFactor() const { return m_fDopplerFactor; }
    float GetRolloffFactor() const { return m_fRolloffFactor; }
    float GetVelocityParam() const { return m_fVelocityParam; }
    int GetListen() const { return m_nListen; }
    int GetTargetLinkKind() const { return m_nTargetLinkKind; }
    LM3D_Camera* GetCamera() const { return m_pCamera; }
    PosmgrInterface* GetPosMgr() const { return m_pPosMgr; }
    // The offset the last shake tick gave (x, y); for the tests' envelope.
    float LastShakeOffset() const { return m_fLastOffset; }

    // Process-wide: the direction the next CameraMg starts with, the shake
    // phase every tick of any instance advances, and the marker of a
    // pending yaw that no ResetRote has written.
    static K3Vector3 s_savedDirection;
    static float s_shakePhase;
    static constexpr float kUnsetYaw = std::numeric_limits<float>::min();

private:
    friend struct CameraMgMembers;
    void RecomputeDirection();
    void RecomputeYawDirection();
    // The target's yaw into out; false (out untouched) without a source.
    bool TargetYaw(float& out);
    void TargetPos(K3Vector3& out);
    void BossPos(K3Vector3& out);
    void OpenRoleRow(xref<TBDATA::CDBRow>& row, int roleId);
    void ShakeTick(int64_t now);

    int32_t m_nCameraType = 0;
    int32_t m_nTargetLinkKind = 0;
    int32_t m_nBossLinkKind = 1;
    int32_t m_nTypeFilter = -1;
    int32_t m_roteKeys[3] = {-1, -1, -1};
    float m_fYaw = 0;
    float m_fPitch = 0;
    uint8_t m_bInUse = 1;
    Item* m_pFuncRecItem = nullptr;
    xref<TBDATA::CDBRow> m_targetRow;
    xref<TBDATA::CDBRow> m_bossRow;
    xref<TBDATA::CDBRow> m_typeRow;
    LM3D_Camera* m_pCamera = nullptr;
    LM3D_SkinModel* m_pTargetModel = nullptr;
    LM3D_SkinModel* m_pBossModel = nullptr;
    int64_t m_nShakeEnd = -1;
    int64_t m_nShakeDuration = 0;
    int32_t m_nShakeAxis = -1;
    K3Vector3 m_vDirection{0, 0, 0};
    int64_t m_nLastRoteTime = -1;
    float m_fDistanceFactor = 1;
    float m_fDopplerFactor = 1;
    float m_fRolloffFactor = 1;
    float m_fVelocityParam = 1;
    int32_t m_nListen = 1;
    PosmgrInterface* m_pPosMgr = nullptr;
    float m_fPendingYaw = kUnsetYaw;
    float m_fShakeStep = 0;
    int32_t m_nShakeInterval = 50;
    float m_fShakeAmplitude = 0.05f;
    int32_t m_nShakeCount = 0;
    int64_t m_nLastShakeTime = 0;
    float m_fLastOffset = 0;
};

// The camera manager's report at the end of each camera update: the own
// body's direction follows the view, and a moved view retries the mouse
// pick of the current display map's logic map.
void CameraUpdateCallback(uint8_t moved);
