#pragma once
// What native code of the game sees of the camera plug-in ViewRig: the
// interfaces of the free and record cameras, the update callback, and the
// records it hands the camera manager ("MgrCam") as handles.
//
// Nothing crosses the script boundary as an address. Native code registers
// its box arrays, matrix arrays and update callback in the process's table
// of native objects (qfxnativeobjects.h) under the types below and passes
// the handles to the manager's script methods; the manager resolves them
// during the call and keeps copies (the callback: its handle, resolved at
// every report; once it no longer resolves, the script's "OnCamUpdateEnd"
// is told again). GetModeIf answers the handle of the current mode's
// interface, registered while the mode lives: a handle kept past the mode's
// end no longer resolves. The manager owns its modes; native code never
// deletes an interface it was given.
#include <cstdint>

#include "viewrigbindtgt.h"

class Item;
class SBox;

namespace VViewRig
{
// Types of the native-object table's entries.
inline constexpr uint64_t kSBoxArrayType = 0x56526967426F7841ull;   // "VRigBoxA"
inline constexpr uint64_t kMatrixArrayType = 0x565269674D747841ull; // "VRigMtxA"
inline constexpr uint64_t kUpdateCbType = 0x5652696755704362ull;    // "VRigUpCb"
inline constexpr uint64_t kCcFreeType = 0x5652696743634672ull;    // "VRigCcFr"
inline constexpr uint64_t kCcRecType = 0x5652696743635265ull;       // "VRigCcRe"

// Oriented boxes of the physics plug-in (sbox.h), count of them.
struct SBoxArray
{
    const SBox* boxes = nullptr;
    uint32_t count = 0;
};

// 4x4 float matrices, 16 floats each, row-major (row 4 the translation).
struct MatrixArray
{
    const float* values = nullptr;
    uint32_t count = 0;
};

// Told at the end of every camera update whether the view changed.
using PFN_CAMUPDATE = void (*)(void* user, bool changed);
struct CamUpdateCb
{
    PFN_CAMUPDATE fn = nullptr;
    void* user = nullptr;
};

// The free orbit camera (mode 0). Angles in radians.
class ICcFree
{
public:
    virtual ~ICcFree() = default;
    // The body (an LM3D_Movable item) the camera looks at; null clears it.
    virtual void SetBody(Item* body) = 0;
    // The body's parent item, null without a body.
    virtual Item* Character() = 0;
    // Clamped to the minimum and maximum distance; ignored while fixed.
    virtual void SetDist(float d) = 0;
    virtual float GetDist() = 0;
    // Wrapped once into [-pi, pi); ignored while fixed.
    virtual void SetYaw(float a) = 0;
    virtual float GetYaw() = 0;
    // Working and user pitch, clamped to [-0.85, 0.1]; ignored while fixed.
    virtual void SetPitch(float p) = 0;
    // The user's pitch.
    virtual float GetPitch() = 0;
    // Fixes the eye at the three floats given, or where the camera stands
    // without them; false releases it.
    virtual void FixVp(bool fix, const float* position) = 0;
    virtual float GetHgtFocus() = 0;
    virtual void SetHgtFocus(float h) = 0;
    virtual float GetDistMax() = 0;
    // Ignored unless above the minimum distance.
    virtual void SetDistMax(float m) = 0;
};

// The record camera (mode 3).
class ICcRec
{
public:
    virtual ~ICcRec() = default;
    // Plays the record file (loaded once), placed by scale, then rotation
    // (quaternion x, y, z, w), then offset; loops 0 repeats until stopped.
    // The record's index, or -1 when the file gives no record.
    virtual int Play(const char* file, const float scale[3], const float rotation[4], const float offset[3],
                     int32_t userValue, float speed, int32_t loops) = 0;
};
} // namespace VViewRig
