#pragma once
// GamingUI ("GamingUI"): the in-game UI root. While the game window is in
// front it turns the frame's mouse movement into body rotation through the
// state machine (solution 1), or into camera yaw, pitch and zoom through the
// camera manager "MgrCamera" with the body's facing kept in step through the
// position manager (any other solution), or, in ranged-weapon aim mode, into
// aim corrections for the position manager and the action object. It also
// watches for the camera-check gesture and fills mission lists and target
// lines for the pages.
//
// Partners are found by name ("selfcharacter" and the script variables
// "bodyfsm", "bodypos", "bodyact" of its parent; "MgrCamera") and called by
// method name, so their classes need not be known here. They are held
// counted and read through the item tree's destroyed test: a deleted
// partner reads as none, is never called, and the next look-up finds its
// successor.
//
// It reads the frame's movement from the game input, which then reuses that
// read for its own frame: a page places it before the "GameInput" item, or
// the game input's read comes first and this one finds the mouse still.
#include <cstdint>

#include "item.h"
#include "scrivomembers.h"

class GamingUI : public Item
{
    LUMO_SCRIPT_CLASS(GamingUI, "GamingUI", Item, Item)
    SCRIVO_MEMBER_TABLE(GamingUI, Item)

public:
    GamingUI() = default;
    ~GamingUI() override = default;

    void OnUpdate(unsigned long updateCount) override;
    bool OnDelete() override;

    // The frame's movement d added to an accumulated sum: the same direction
    // (the product at least 1) adds on, anything else restarts from d.
    // Results are truncated toward zero and saturate at the 32-bit range.
    static int32_t AddToSum(int32_t sum, float d);
    // Truncation toward zero into 32 bits; saturates, NaN gives 0.
    static int32_t Truncate(double v);

    // Whether the top-level window of the item's window is the foreground
    // window; an item without a native window is never in front.
    bool GameWindowInFront();

    // The look-ups: each writes its field only when "selfcharacter" is found
    // in the window (the camera manager: as found).
    void LookUpFsm();
    void LookUpPosMgr();
    void LookUpAction();
    void LookUpCamera();
    // The partners, null when none or destroyed (a destroyed one is dropped).
    script::ScrivoObject* Fsm() { return live(m_pFsm); }
    script::ScrivoObject* PosMgr() { return live(m_pPosMgr); }
    script::ScrivoObject* Camera() { return live(m_pMgrCamera); }
    script::ScrivoObject* Action() { return live(m_pAction); }
    void ClearPosMgr()
    {
        m_pPosMgr = nullptr;
        m_pAction = nullptr;
    }

    // "SetKsCamSpeed": a divisor of 0 (or not finite) would send infinite
    // angles to the position manager, so it is refused and the old values
    // kept.
    bool SetKsCamSpeed(float divisor, float factor);
    void SetKsCamType(int mode);
    void SetCamCheckBegin(int threshold);
    void MyAddMission(long id, const char* title, const char* entries, long counts, const char* text, long extra);
    // The target line; CFUN_ERR for a malformed text or a target that is no
    // live item.
    script::CFUNRESULT Target(script::ScriptObject* item, const char* text);

    int32_t m_iSolution = 2;
    int32_t m_iSwitch = 1;
    int32_t m_iUICameraMode = 0;
    script::VREFT<script::ScrivoObject> m_pFsm;
    script::VREFT<script::ScrivoObject> m_pPosMgr;
    script::VREFT<script::ScrivoObject> m_pMgrCamera;
    script::VREFT<script::ScrivoObject> m_pAction;
    int32_t m_iYawSum = 0;
    int32_t m_iPitchSum = 0;
    int32_t m_iZoomSum = 0;
    float m_fPrevMove[3] = {0, 0, 0};
    float m_fYawSpeed = 0.05f;
    float m_fPitchSpeed = 0.1f;
    float m_fZoomSpeed = 0.1f;
    int32_t m_iCheckArmed = 0;
    int32_t m_iRotateR = 0;
    int32_t m_iCheckSumX = 0;
    int32_t m_iCheckSumY = 0;
    int32_t m_iCheckThreshold = 0;
    float m_fAimDivisor = 200;
    float m_fAimFactor = 1;
    int32_t m_iAimMode = 0;

private:
    static script::ScrivoObject* live(script::VREFT<script::ScrivoObject>& partner);
    // The parent of "selfcharacter" in the window; found tells whether the
    // character was there at all (its parent may still be null).
    Item* SelfCharacterParent(bool& found);
    void LookUpBodyVar(const char* name, script::VREFT<script::ScrivoObject>& field);
    void RotationAndCamera();
    void Aim();
};
