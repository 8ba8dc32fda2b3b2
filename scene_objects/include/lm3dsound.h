#pragma once
// Sound items over the runtime's process-wide sound manager (g_SoundMgr):
//
// - LM3D_Sound ("sound3d"): a placed 3D sound. It plays its file as a 3D
//   buffer (and, with a reverb description, a second playing of the same
//   file), follows its place in the scene and pushes the 3D parameters to
//   the buffer when it has moved noticeably, and at least once a second. It
//   deletes itself once its sound has ended, unless told not to.
// - LM3D_Sound2D ("sound2d"): a plain sound that deletes itself when done.
// - LM3D_TestSound ("testsound3d"): a 3D sound circling the origin at
//   radius 5 that always shows its debug box.
// - LM3D_TestSnd ("testsnd"): the media calls for test pages.
//
// The sounds are known by the manager's handles, never by address: a sound
// the manager's pool has let go simply stops resolving, and the item then
// forgets its handle. Main thread only (frames, scripts and the manager's
// "NoticeFreeSnd" broadcast).
#include <cstdint>

#include "dsound.h"
#include "lm3dmovable.h"

class SX_Sound;
class SX_FxEnvReverb;
class SX_MgrFx;
struct SX_FX_EnvReverb;

class LUMO3D_API LM3D_Sound : public LM3D_Movable
{
    LM3D_SCRIPT_CLASS(LM3D_Sound, LM3D_Movable)

public:
    LM3D_Sound();
    LM3D_Sound(const LM3D_Sound&) = delete;
    LM3D_Sound& operator=(const LM3D_Sound&) = delete;
    ~LM3D_Sound() override;

    // Last check now, the 3D parameters, loop count and reverb back at
    // their defaults; the auto-delete flag and the sounds stay.
    void InitAll();
    // Stops the sound of the handle (when it still resolves) and clears it.
    void Close(int64_t& sound);
    void CloseAll();

    // Linear: 1 full, 0.5 is -50 dB, 0 silence; 0 without a sound.
    float get_Volume();
    float set_Volume(float v);
    float get_MinDistance() const { return m_3DParam.flMinDistance; }
    float set_MinDistance(float v) { return m_3DParam.flMinDistance = v; }
    float get_MaxDistance() const { return m_3DParam.flMaxDistance; }
    float set_MaxDistance(float v) { return m_3DParam.flMaxDistance = v; }
    // Kept, not owned, for the next setSrc.
    void SetEnvReverb(SX_FX_EnvReverb* reverb) { m_pReverb = reverb; }
    int get_AutoDelete() const { return m_bAutoDelete; }
    int set_AutoDelete(int on) { return m_bAutoDelete = on; }
    int get_LoopCount() const { return m_nLoopCount; }
    int set_LoopCount(int n) { return m_nLoopCount = n; }

    // Releases what is held, then plays the file as a 3D sound (and again
    // with the reverb description when one is set).
    void setSrc(const char* file) override;
    // The per-frame check, not forced.
    void update() override;
    // The check: drops ended sounds (and with auto delete the item), and
    // pushes the 3D parameters when moved noticeably, after a second, or
    // when forced.
    virtual void CheckSnd(bool force);
    // The debug box while ISRENDER is 1 and a sound is held; 0 for an
    // inactive or hidden item, else 1.
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
    bool OnDelete() override;

    // The handles held, 0 for none.
    int64_t get_Sound() const { return m_hSound; }
    int64_t get_ReverbSound() const { return m_hReverb; }
    const DS3DBUFFER& get_3DParam() const { return m_3DParam; }
    int64_t get_LastCheck() const { return m_nLastCheck; }

    // The sound of a handle while the manager still knows it; a handle that
    // no longer resolves is cleared.
    static SX_Sound* Resolve(int64_t& handle);

    // 1: every 3D sound holding a sound draws its box.
    static int32_t ISRENDER;
    // Written as a square by "CheckUpdateDis"; nothing reads it.
    static float CHECKUPDATEDIS_POW;

protected:
    // The debug box at the world matrix.
    void DrawBox(k3d::_Device* device);
    // The position into the parameters and a push to the sound's buffer.
    void PushNow(int64_t& sound);

    int32_t m_bAutoDelete = 1;
    int32_t m_nLoopCount = 0;
    int64_t m_hSound = 0;
    int64_t m_hReverb = 0;
    int64_t m_nLastCheck = 0;
    DS3DBUFFER m_3DParam{};
    SX_FX_EnvReverb* m_pReverb = nullptr;
};

class LUMO3D_API LM3D_Sound2D : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_Sound2D, Item)

public:
    LM3D_Sound2D();
    LM3D_Sound2D(const LM3D_Sound2D&) = delete;
    LM3D_Sound2D& operator=(const LM3D_Sound2D&) = delete;
    ~LM3D_Sound2D() override;

    // Plays the file and notes the start (system clock).
    void setSrc(const char* file) override;
    // The check, not forced, every frame.
    void OnUpdate(unsigned long updateCount) override;
    // Without a sound the item goes; an ended sound goes with its item once
    // its first second has passed, or at once when forced.
    void CheckSnd(bool force);
    // The sound's handle, 0 without one.
    int64_t GetId() const { return m_hSound; }
    int64_t get_StartTime() const { return m_nStart; }

private:
    int64_t m_hSound = 0;
    int64_t m_nStart = 0;
};

class LUMO3D_API LM3D_TestSound : public LM3D_Sound
{
    LM3D_SCRIPT_CLASS(LM3D_TestSound, LM3D_Sound)

public:
    LM3D_TestSound();
    ~LM3D_TestSound() override;

    // On the circle of radius 5 at the device timer's seconds, then the
    // check.
    void update() override;
    // The box whatever ISRENDER says.
    int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& lights) override;
};

class LUMO3D_API LM3D_TestSnd : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_TestSnd, Item)

public:
    LM3D_TestSnd();
    LM3D_TestSnd(const LM3D_TestSnd&) = delete;
    LM3D_TestSnd& operator=(const LM3D_TestSnd&) = delete;
    ~LM3D_TestSnd() override;

    SX_FxEnvReverb* get_Reverb() const { return m_pReverb; }
    SX_MgrFx* get_MgrFx() const { return m_pMgrFx; }

private:
    SX_FxEnvReverb* m_pReverb = nullptr;
    SX_MgrFx* m_pMgrFx = nullptr;
    uint8_t m_reserved[16];
};
