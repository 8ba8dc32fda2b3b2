#pragma once
// The I3DL2 reverb: its parameter check, the reverberator, and the effect
// object a buffer hands out through GetObjectInPath.
#include <atomic>
#include <memory>
#include <vector>

#include "dsound.h"

namespace dsound_impl
{
class Engine;

bool IsValidI3DL2(const DSFXI3DL2Reverb& p);

// A small reverberator after the I3DL2 model: the input, low-passed by
// RoomHF at the HF reference, feeds early reflections (four taps from the
// reflections delay on) and, after the reflections and reverb delays, a late
// reverb of four damped feedback combs (decay time and HF ratio) and two
// all-pass diffusers per side. Room scales both parts, Reflections and
// Reverb each their own. The output is the input plus both parts.
class Reverberator
{
public:
    void Configure(const DSFXI3DL2Reverb& p, uint32_t rate);
    // In place on interleaved stereo.
    void Process(float* stereo, uint32_t frames);
    bool Configured() const { return m_rate != 0; }

private:
    struct Delay
    {
        std::vector<float> line;
        uint32_t pos = 0;
        void Resize(uint32_t n)
        {
            line.assign(n ? n : 1, 0.0f);
            pos = 0;
        }
        // The sample written n samples ago (n ≥ 1, n ≤ size).
        float Tap(uint32_t n) const
        {
            uint32_t size = uint32_t(line.size());
            return line[(pos + size - n % size) % size];
        }
        void Push(float v)
        {
            line[pos] = v;
            pos = (pos + 1) % uint32_t(line.size());
        }
    };
    struct Comb
    {
        Delay delay;
        float feedback = 0;
        float damp = 0; // one-pole low-pass in the loop
        float state = 0;
    };
    struct AllPass
    {
        Delay delay;
        float gain = 0;
    };

    uint32_t m_rate = 0;
    float m_inputLowpass = 0;
    float m_inputState = 0;
    Delay m_pre; // holds enough for the reflection taps and the late pre-delay
    uint32_t m_reflectionTaps[4] = {};
    float m_reflectionGain = 0;
    uint32_t m_lateDelay = 1;
    Comb m_combs[4];
    AllPass m_diffuseLeft[2];
    AllPass m_diffuseRight[2];
    float m_lateGain = 0;
};

class ReverbEffect final : public IDirectSoundFXI3DL2Reverb8
{
public:
    explicit ReverbEffect(std::shared_ptr<Engine> engine);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT SetAllParameters(const DSFXI3DL2Reverb* params) override;
    HRESULT GetAllParameters(DSFXI3DL2Reverb* params) override;
    HRESULT SetPreset(DWORD preset) override;
    HRESULT GetPreset(DWORD* preset) override;
    HRESULT SetQuality(LONG quality) override;
    HRESULT GetQuality(LONG* quality) override;

    // Under the engine's lock, from the mixer.
    void ProcessLocked(float* stereo, uint32_t frames, uint32_t rate);

private:
    ~ReverbEffect() = default;

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Engine> m_engine;
    DSFXI3DL2Reverb m_params{};
    DWORD m_preset = DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT;
    LONG m_quality = DSFX_I3DL2REVERB_QUALITY_DEFAULT;
    bool m_dirty = true;
    uint32_t m_configuredRate = 0;
    Reverberator m_reverb;
};
} // namespace dsound_impl
