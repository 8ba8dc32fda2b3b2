#pragma once
// ShaderControl: the timed value track of the fading effect items and the
// sub-effects. Stages are linear ramps played one after another from the
// start moment; played stages leave the front of the list (or go to its end
// when the track loops), so the start time always marks the beginning of the
// current stage. Users read GetValue once per frame and turn the value into
// the custom colour of a render-able. Main thread only.
#include <cstdint>
#include <vector>

struct ShaderStage
{
    ShaderStage() = default;
    // The rate is (end - start) / duration in floating point; a duration of
    // 0 or less never holds, so its rate is never used.
    ShaderStage(float start, float end, int duration);

    float fStart = 0.0f;
    float fEnd = 0.0f;
    int iDuration = 0;
    // Change of the value per millisecond.
    float fRate = 0.0f;
};

class ShaderControl
{
public:
    ShaderControl() = default;
    ShaderControl(const ShaderControl&) = default;
    ShaderControl& operator=(const ShaderControl&) = default;

    // The stages of table track id from k_g_clinet.mdb (table shadercontrol),
    // selected once per process and then served from the stage cache. -1
    // answers false and leaves the track as it is; any other id first empties
    // the track and stops it (the loop flag stays).
    bool Init(int id);
    // Appends stage number (1-based). Number 1 first empties the list; any
    // other number than the count + 1 is refused with a message box.
    void AddStage(int number, float start, float end, int duration);
    void SetLoop(bool loop) { m_loop = loop ? 1 : 0; }
    // Starts (or restarts) the current first stage now. A clock that reads 0
    // stores 1: 0 means "not started".
    void Start();
    void Reset();
    // The value now; false (value untouched) when the track is not started
    // or has no stage left.
    bool GetValue(float* value);
    // The same at a moment of the clock Start reads (ms).
    bool GetValueAt(int64_t now, float* value);
    // The same at the frame time the effect users receive: the low 32 bits
    // of that clock, good while the current stage began less than 2^31 ms
    // ago; a frame time read before the track started counts as its start.
    // Spares a clock read per track in a frame.
    bool GetValueAtFrame(unsigned now, float* value)
    {
        const int32_t since = int32_t(now - uint32_t(m_startTime));
        return GetValueAt(m_startTime + (since > 0 ? since : 0), value);
    }

    const std::vector<ShaderStage>& Stages() const { return m_stages; }
    int64_t StartTime() const { return m_startTime; }
    // The stage the track is in, which began at StartTime(); null when the
    // track is not started or has no stage left.
    const ShaderStage* Current() const { return m_startTime != 0 && !m_stages.empty() ? &m_front : nullptr; }
    bool IsLoop() const { return m_loop != 0; }

    // How many times Init asked the database (the stage cache's misses).
    static int SelectCount();
    // Tests only: forgets the stage cache (the count stays).
    static void ClearCacheForTest();

private:
    // Copies the first stage into m_front after the list changed.
    void SyncFront() { m_front = m_stages.empty() ? ShaderStage() : m_stages.front(); }
    // Past the current stage: moves on through the list.
    bool Advance(int64_t elapsed, float* value);

    std::vector<ShaderStage> m_stages;
    int64_t m_startTime = 0;
    // The first stage of m_stages (a duration of 0 when there is none).
    ShaderStage m_front;
    uint8_t m_loop = 0;
};

inline bool ShaderControl::GetValueAt(int64_t now, float* value)
{
    if (m_startTime == 0 || m_stages.empty())
        return false;
    const int64_t elapsed = now - m_startTime;
    if (elapsed < int64_t(m_front.iDuration))
    {
        if (value)
            *value = m_front.fStart + float(elapsed) * m_front.fRate;
        return true;
    }
    return Advance(elapsed, value);
}
