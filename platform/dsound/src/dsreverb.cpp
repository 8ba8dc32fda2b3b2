// The I3DL2 reverb effect and its presets.
#include "dsreverb.h"

#include <algorithm>
#include <cmath>

#include "ds3d.h"
#include "dsengine.h"

namespace
{
// The I3DL2 environment presets, in preset order.
const DSFXI3DL2Reverb kPresets[] = {
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},    // default
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f},    // generic
    {-1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f, 5000.0f},   // padded cell
    {-1000, -454, 0.0f, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f, 5000.0f},     // room
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f, 5000.0f},    // bathroom
    {-1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f, 5000.0f}, // living room
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f, 5000.0f},      // stone room
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100.0f, 100.0f, 5000.0f},    // auditorium
    {-1000, -500, 0.0f, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100.0f, 100.0f, 5000.0f},     // concert hall
    {-1000, 0, 0.0f, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f, 5000.0f},       // cave
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100.0f, 100.0f, 5000.0f},     // arena
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100.0f, 100.0f, 5000.0f},   // hangar
    {-1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100.0f, 100.0f,
     5000.0f}, // carpeted hallway
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f, 5000.0f},  // hallway
    {-1000, -237, 0.0f, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100.0f, 100.0f, 5000.0f},  // stone corridor
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f, 5000.0f},   // alley
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79.0f, 100.0f, 5000.0f}, // forest
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50.0f, 100.0f, 5000.0f}, // city
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27.0f, 100.0f, 5000.0f}, // mountains
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f, 5000.0f}, // quarry
    {-1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21.0f, 100.0f, 5000.0f}, // plain
    {-1000, 0, 0.0f, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f, 5000.0f},    // parking lot
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80.0f, 60.0f, 5000.0f},      // sewer pipe
    {-1000, -4000, 0.0f, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f, 5000.0f},  // underwater
    {-1000, -600, 0.0f, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100.0f, 100.0f, 5000.0f},    // small room
    {-1000, -600, 0.0f, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100.0f, 100.0f, 5000.0f},  // medium room
    {-1000, -600, 0.0f, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100.0f, 100.0f, 5000.0f}, // large room
    {-1000, -600, 0.0f, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100.0f, 100.0f, 5000.0f},  // medium hall
    {-1000, -600, 0.0f, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100.0f, 100.0f, 5000.0f}, // large hall
    {-1000, -200, 0.0f, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100.0f, 75.0f, 5000.0f},          // plate
};
constexpr DWORD kPresetCount = sizeof(kPresets) / sizeof(kPresets[0]);
// Presets are looked up by index, so the table must have exactly one row per preset constant, in
// the same order. This catches a missing or extra row, but not two rows swapped.
static_assert(kPresetCount == DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE + 1);

bool InRange(float v, float lo, float hi)
{
    // Infinities and NaN are refused outright, so they cannot get into the filter coefficients.
    return std::isfinite(v) && v >= lo && v <= hi;
}

// The coefficient a of y = (1 − a)·x + a·y₋₁ whose gain at frequency f is
// gain (≤ 1). The two solutions of the quadratic are reciprocal; the stable
// one is below 1.
float OnePoleFor(float gain, float f, uint32_t rate)
{
    // A gain of 1 would make A zero and the division below impossible; a coefficient of 0 simply
    // passes the signal through.
    if (gain >= 0.9999f)
        return 0;
    gain = std::max(gain, 0.0001f);
    // The frequency is held just under half the sample rate, so a 5000 Hz reference at a rate of
    // 8000 is treated as 3920 Hz.
    double c = std::cos(2.0 * M_PI * std::min<double>(f, rate * 0.49) / rate);
    // Squaring the filter's gain and collecting powers of a gives A·a² + B·a + A = 0. For a gain
    // of 0.5 at a quarter of the rate, c is 0, A is −0.75 and B is 2; the roots are about 0.451
    // and 2.215, and 0.451 is taken.
    double g2 = double(gain) * gain;
    double A = g2 - 1;
    double B = 2 - 2 * g2 * c;
    double disc = B * B - 4 * A * A;
    if (disc < 0)
        return 0;
    double r1 = (-B + std::sqrt(disc)) / (2 * A);
    double r2 = (-B - std::sqrt(disc)) / (2 * A);
    double a = (r1 >= 0 && r1 < 1) ? r1 : r2;
    // The upper limit keeps the pole inside the unit circle even when both roots meet at 1, as
    // they do for a frequency of 0.
    return float(std::clamp(a, 0.0, 0.9999));
}

uint32_t Samples(double seconds, uint32_t rate)
{
    // Rounds to the nearest sample, and a negative time becomes 0 before the conversion to
    // unsigned, where it would be undefined.
    return uint32_t(std::max(0.0, std::round(seconds * rate)));
}
} // namespace

bool DSoundI3DL2Preset(DWORD preset, DSFXI3DL2Reverb* params)
{
    // On failure params is left as it was.
    if (preset >= kPresetCount || !params)
        return false;
    *params = kPresets[preset];
    return true;
}

namespace dsound_impl
{
// Every field has to lie within its limits, ends included. Configure relies on this: it divides by
// the decay time and by the decay time multiplied by the HF ratio.
bool IsValidI3DL2(const DSFXI3DL2Reverb& p)
{
    return p.lRoom >= DSFX_I3DL2REVERB_ROOM_MIN && p.lRoom <= DSFX_I3DL2REVERB_ROOM_MAX &&
           p.lRoomHF >= DSFX_I3DL2REVERB_ROOMHF_MIN && p.lRoomHF <= DSFX_I3DL2REVERB_ROOMHF_MAX &&
           InRange(p.flRoomRolloffFactor, DSFX_I3DL2REVERB_ROOMROLLOFFFACTOR_MIN,
                   DSFX_I3DL2REVERB_ROOMROLLOFFFACTOR_MAX) &&
           InRange(p.flDecayTime, DSFX_I3DL2REVERB_DECAYTIME_MIN, DSFX_I3DL2REVERB_DECAYTIME_MAX) &&
           InRange(p.flDecayHFRatio, DSFX_I3DL2REVERB_DECAYHFRATIO_MIN, DSFX_I3DL2REVERB_DECAYHFRATIO_MAX) &&
           p.lReflections >= DSFX_I3DL2REVERB_REFLECTIONS_MIN &&
           p.lReflections <= DSFX_I3DL2REVERB_REFLECTIONS_MAX &&
           InRange(p.flReflectionsDelay, DSFX_I3DL2REVERB_REFLECTIONSDELAY_MIN,
                   DSFX_I3DL2REVERB_REFLECTIONSDELAY_MAX) &&
           p.lReverb >= DSFX_I3DL2REVERB_REVERB_MIN && p.lReverb <= DSFX_I3DL2REVERB_REVERB_MAX &&
           InRange(p.flReverbDelay, DSFX_I3DL2REVERB_REVERBDELAY_MIN, DSFX_I3DL2REVERB_REVERBDELAY_MAX) &&
           InRange(p.flDiffusion, DSFX_I3DL2REVERB_DIFFUSION_MIN, DSFX_I3DL2REVERB_DIFFUSION_MAX) &&
           InRange(p.flDensity, DSFX_I3DL2REVERB_DENSITY_MIN, DSFX_I3DL2REVERB_DENSITY_MAX) &&
           InRange(p.flHFReference, DSFX_I3DL2REVERB_HFREFERENCE_MIN, DSFX_I3DL2REVERB_HFREFERENCE_MAX);
}

// Turns the parameters into delay lengths and gains for one sample rate, so it has to run again
// whenever either changes. It also clears the filter states, and must not overlap Process on the
// same object.
void Reverberator::Configure(const DSFXI3DL2Reverb& p, uint32_t rate)
{
    m_rate = rate;
    const float room = MillibelToGain(p.lRoom);
    m_inputLowpass = OnePoleFor(MillibelToGain(p.lRoomHF), p.flHFReference, rate);
    m_inputState = 0;

    // Early reflections: four taps spread over the reflections delay.
    const float tapScale[4] = {1.0f, 1.3f, 1.6f, 1.9f};
    uint32_t maxDelay = 0;
    for (int i = 0; i < 4; ++i)
    {
        // With a reflections delay of 0.007 s at 44100 Hz the taps land at 309, 401, 494 and 587
        // samples.
        m_reflectionTaps[i] = Samples(p.flReflectionsDelay * tapScale[i], rate);
        maxDelay = std::max(maxDelay, m_reflectionTaps[i]);
    }
    // Process adds two taps for each side, and the half keeps their sum within the level asked
    // for.
    m_reflectionGain = room * MillibelToGain(p.lReflections) * 0.5f;
    // The late reverb delay counts from the first reflection, so the two times add up: 0.007 s and
    // 0.011 s give 794 samples at 44100 Hz.
    m_lateDelay = Samples(p.flReflectionsDelay + p.flReverbDelay, rate);
    maxDelay = std::max(maxDelay, m_lateDelay);
    // Process reads up to maxDelay + 1 samples back, so the line must be longer than the largest
    // delay.
    m_pre.Resize(maxDelay + 2);

    // Late reverb: comb lengths spread wider at lower density.
    const double combMs[4] = {29.7, 37.1, 41.1, 43.7};
    // Density scales all four lengths together, from 0.6 at 0 to 1.0 at 100. The 29.7 ms comb is
    // 786 samples long at density 0 and 1310 at density 100, at 44100 Hz.
    const double spread = 0.6 + 0.4 * p.flDensity / 100.0;
    for (int i = 0; i < 4; ++i)
    {
        Comb& c = m_combs[i];
        // At least one sample, since a comb feeds its own delayed output back.
        uint32_t len = std::max<uint32_t>(1, Samples(combMs[i] * spread / 1000.0, rate));
        c.delay.Resize(len);
        double seconds = double(len) / rate;
        // The decay time is the time to fall by 60 dB, a factor of 10 to the −3, and each trip
        // round the comb takes its share. For 1310 samples at 44100 Hz and a decay of 1.49 s the
        // feedback is about 0.871.
        double g = std::pow(10.0, -3.0 * seconds / p.flDecayTime);
        double gHF = std::pow(10.0, -3.0 * seconds / (p.flDecayTime * p.flDecayHFRatio));
        c.feedback = float(g);
        // The feedback already covers the low-frequency loss, so the damping filter supplies only
        // the extra loss at the reference frequency. An HF ratio above 1, as in the cave preset,
        // would need a boost; the ratio is capped at 1 and damping becomes 0.
        c.damp = OnePoleFor(float(std::min(1.0, gHF / g)), p.flHFReference, rate);
        c.state = 0;
    }
    // Both sides start from the same comb sum, and these slightly different lengths are what makes
    // left and right differ.
    const double leftMs[2] = {5.0, 1.7};
    const double rightMs[2] = {5.3, 1.9};
    const float diffusion = 0.7f * p.flDiffusion / 100.0f;
    for (int i = 0; i < 2; ++i)
    {
        m_diffuseLeft[i].delay.Resize(std::max<uint32_t>(1, Samples(leftMs[i] / 1000.0, rate)));
        m_diffuseLeft[i].gain = diffusion;
        m_diffuseRight[i].delay.Resize(std::max<uint32_t>(1, Samples(rightMs[i] / 1000.0, rate)));
        m_diffuseRight[i].gain = diffusion;
    }
    // The quarter makes up for adding four combs together.
    m_lateGain = room * MillibelToGain(p.lReverb) * 0.25f;
}

// Works in place on interleaved stereo, adding the reverb to the dry signal, and does nothing
// before Configure has set it up.
void Reverberator::Process(float* stereo, uint32_t frames)
{
    if (!Configured())
        return;
    for (uint32_t i = 0; i < frames; ++i)
    {
        float& l = stereo[2 * i];
        float& r = stereo[2 * i + 1];
        // Read before l and r are added to below, since both are references into the caller's
        // buffer. The reverb is fed with the mono average.
        float x = 0.5f * (l + r);
        m_inputState = (1 - m_inputLowpass) * x + m_inputLowpass * m_inputState;
        m_pre.Push(m_inputState);

        // The taps are read after the push, hence the + 1. Left takes taps 0 and 2 and right takes
        // 1 and 3, so the early reflections reach the two sides at different times.
        float earlyL =
            (m_pre.Tap(m_reflectionTaps[0] + 1) + m_pre.Tap(m_reflectionTaps[2] + 1)) * m_reflectionGain;
        float earlyR =
            (m_pre.Tap(m_reflectionTaps[1] + 1) + m_pre.Tap(m_reflectionTaps[3] + 1)) * m_reflectionGain;

        float in = m_pre.Tap(m_lateDelay + 1);
        float late = 0;
        for (Comb& c : m_combs)
        {
            // The full length of the line is read before the push, so this is the oldest sample,
            // about to be replaced.
            float y = c.delay.Tap(uint32_t(c.delay.line.size()));
            // Damping sits inside the feedback loop, so high frequencies lose a little more on
            // each trip; the output y itself is taken undamped.
            c.state = (1 - c.damp) * y + c.damp * c.state;
            c.delay.Push(in + c.feedback * c.state);
            late += y;
        }
        float lateL = late;
        float lateR = late;
        for (AllPass& a : m_diffuseLeft)
        {
            float d = a.delay.Tap(uint32_t(a.delay.line.size()));
            a.delay.Push(lateL + a.gain * d);
            lateL = d - a.gain * lateL;
        }
        for (AllPass& a : m_diffuseRight)
        {
            float d = a.delay.Tap(uint32_t(a.delay.line.size()));
            a.delay.Push(lateR + a.gain * d);
            lateR = d - a.gain * lateR;
        }
        l += earlyL + lateL * m_lateGain;
        r += earlyR + lateR * m_lateGain;
    }
}

ReverbEffect::ReverbEffect(std::shared_ptr<Engine> engine) : m_engine(std::move(engine))
{
    // The effect starts with valid parameters, so it can be processed before the application sets
    // any.
    DSoundI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT, &m_params);
}

HRESULT ReverbEffect::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundFXI3DL2Reverb8)
    {
        *ppv = static_cast<IDirectSoundFXI3DL2Reverb8*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG ReverbEffect::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ReverbEffect::Release()
{
    // The release and acquire ordering makes what other threads did through their references
    // visible to the thread that deletes the object.
    ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

HRESULT ReverbEffect::SetAllParameters(const DSFXI3DL2Reverb* params)
{
    if (!params || !IsValidI3DL2(*params))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_params = *params;
    // Only marks the change; ProcessLocked rebuilds the filters. Several changes between two
    // blocks therefore cost one Configure.
    m_dirty = true;
    return S_OK;
}

HRESULT ReverbEffect::GetAllParameters(DSFXI3DL2Reverb* params)
{
    if (!params)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    *params = m_params;
    return S_OK;
}

HRESULT ReverbEffect::SetPreset(DWORD preset)
{
    // The preset is looked up into a local first, so an unknown number leaves the effect as it
    // was.
    DSFXI3DL2Reverb p;
    if (!DSoundI3DL2Preset(preset, &p))
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_params = p;
    m_preset = preset;
    m_dirty = true;
    return S_OK;
}

HRESULT ReverbEffect::GetPreset(DWORD* preset)
{
    if (!preset)
        return E_POINTER;
    // This is the number last given to SetPreset; SetAllParameters does not alter it.
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    *preset = m_preset;
    return S_OK;
}

HRESULT ReverbEffect::SetQuality(LONG quality)
{
    if (quality < DSFX_I3DL2REVERB_QUALITY_MIN || quality > DSFX_I3DL2REVERB_QUALITY_MAX)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_quality = quality;
    return S_OK;
}

HRESULT ReverbEffect::GetQuality(LONG* quality)
{
    if (!quality)
        return E_POINTER;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    *quality = m_quality;
    return S_OK;
}

// The caller must hold the engine's mutex, because the setters write m_params and m_dirty under
// it.
void ReverbEffect::ProcessLocked(float* stereo, uint32_t frames, uint32_t rate)
{
    // A new mix rate also forces a rebuild, as the delays are counted in samples and would
    // otherwise last a different time.
    if (m_dirty || m_configuredRate != rate)
    {
        m_reverb.Configure(m_params, rate);
        m_configuredRate = rate;
        m_dirty = false;
    }
    m_reverb.Process(stereo, frames);
}
} // namespace dsound_impl
