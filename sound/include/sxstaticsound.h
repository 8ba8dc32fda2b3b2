#pragma once
// A short sound held whole in one buffer, filled from its reader the first
// time it plays and again whenever DirectSound loses the buffer. Copies made
// with DuplicateFrom have buffers of their own and share the reader.
#include "sxsound.h"

inline constexpr uint64_t IID_SX_StaticSound = qfxMakeId(0x3B19BBC6, 0x48508488);

class ORVANESOUND_API SX_StaticSound : public SX_Sound
{
public:
    explicit SX_StaticSound(SX_Device* device);
    ~SX_StaticSound() override;

    int QueryInterface(uint64_t iid, void** out) override;

    int FinalCleanup() override;
    // A 3D load (DSBCAPS_CTRL3D) makes a mono buffer of the left channel;
    // an effects load (DSBCAPS_CTRLFX) appends half a second of silence.
    HRESULT Load(SX_BufferReader* reader, DWORD flags, REFGUID algorithm3D) override;
    int Play(DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb) override;
    int Pause() override;
    int Stop() override;
    SX_Sound* Clone() override;
    float GetDuration() override;
    float GetPosition() override;
    int SetPosition(float seconds) override;

    HRESULT DuplicateFrom(SX_StaticSound& source);
    // Fills the whole buffer from the start of the reader; a short read is
    // padded with silence.
    HRESULT FillBufferWithSound();

    // The reverb effect set on the buffer by the last reverb request.
    IDirectSoundFXI3DL2Reverb8* get_Reverb() const { return m_pReverb; }
    bool NeedsFill() const { return m_needsFill != 0; }

protected:
    void ReleaseBuffers();

    IDirectSoundBuffer* m_pCreated = nullptr;
    int32_t m_needsFill = 0;
    DSEFFECTDESC m_fxDesc{};
    IDirectSoundFXI3DL2Reverb8* m_pReverb = nullptr;
    GUID m_reverbIID{};
};
