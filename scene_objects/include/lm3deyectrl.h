#pragma once
// Eye controls: child items of a camera that move its engine eye at the
// start of each of the camera's updates. The base does nothing; the
// keyboard control flies the eye with W, S, A, D, Home, End and the arrows;
// the file control was to play an eye path from a file, but no such format
// exists, so it never loads and never moves the eye. Main thread only.
#include <cstdint>

#include "item.h"
#include "k3deye.h"
#include "lumo3d_api.h"

class LUMO3D_API LM3D_EyeCtrl : public Item
{
public:
    LM3D_EyeCtrl();
    LM3D_EyeCtrl(const LM3D_EyeCtrl&) = delete;
    LM3D_EyeCtrl& operator=(const LM3D_EyeCtrl&) = delete;
    ~LM3D_EyeCtrl() override;

    bool OnDelete() override;
    // Moves the eye for the clock (milliseconds); nothing here.
    virtual void LogicTrack(int64_t now) { (void)now; }

    // The eye moved (counted), null until a camera installs the control.
    REF<k3d::_Camera> m_pEye;
};

class LUMO3D_API LM3D_EyeKeyboardCtrl : public LM3D_EyeCtrl
{
public:
    // Moves first, then turns, all from the axes the eye had at the start:
    // W/S along the front, A/D along the right, Home/End along the up; the
    // right and left arrows turn about world y, down and up about the eye's
    // right, both around the look-at point. The first call only records the
    // clock; a clock that stands or goes back moves nothing.
    void LogicTrack(int64_t now) override;

    float m_fSpeed = 5.0f;        // units per second
    float m_fTurnSpeed = 3.1416f; // radians per second
    int64_t m_nLastTime = 0;
};

class LUMO3D_API LM3D_EyeFileCtrl : public LM3D_EyeCtrl
{
public:
    // No eye path format is defined: nothing loads (0).
    int LoadScriptFile(const char* file);
    int PlayAni(int64_t now);
};
