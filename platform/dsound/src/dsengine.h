#pragma once
// One device's shared state: its buffers, the primary format, the listener
// and the mix. Every buffer of the device and the output's mixing thread
// take the engine's one lock; events are signalled after it is released.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dsoutput.h"
#include "dsound.h"

namespace dsound_impl
{
class SecondaryBuffer;
class PrimaryBuffer;
class Output;

// A notification that came due while mixing: frame within the mixed block,
// and the order it was found in, to keep equal frames stable.
struct PendingSignal
{
    uint32_t frame;
    uint32_t order;
    DSEvent* event;
};

class Engine
{
public:
    Engine(DSOUND_OUTPUT kind, const DSCAPS& caps);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Mixes frames of 16-bit stereo at the mix rate into out (null drops
    // them) and advances every playing buffer. Takes the lock.
    void Mix(int16_t* out, uint32_t frames);

    // Starts the output at the mix rate; false when it cannot be opened.
    bool StartOutput(int driverIndex);
    void StopOutput();
    // Changes the mix rate, restarting a running output. Not under the lock.
    bool ChangeRate(uint32_t rate);

    // Under the lock.
    void AddBuffer(SecondaryBuffer* b);
    void RemoveBuffer(SecondaryBuffer* b);
    void CommitDeferredLocked();
    // Taking the device loses every buffer; the stop notifications that
    // causes are appended to signals for the caller to fire unlocked.
    void SetTakenLocked(bool taken, std::vector<PendingSignal>& signals);

    // Held from collecting notifications until they are set, and by what
    // takes a buffer's events out of reach (its destruction, new positions),
    // so that no event is set once its owner may have freed it. Taken
    // before mutex.
    std::mutex fireMutex;
    std::mutex mutex;

    // Everything below is guarded by mutex.
    std::vector<SecondaryBuffer*> buffers;
    PrimaryBuffer* primary = nullptr;
    alignas(4) WAVEFORMATEX primaryFormat{};
    uint32_t rate = 44100;
    LONG masterVolume = 0;
    LONG masterPan = 0;
    bool primaryPlaying = false;
    DS3DLISTENER listener{};
    DS3DLISTENER listenerPending{};
    uint64_t mixedFrames = 0;
    bool taken = false;
    DWORD cooperativeLevel = 0;
    HWND window = nullptr;
    DWORD speakerConfig = 0;
    const DSOUND_OUTPUT kind;
    const DSCAPS caps;

private:
    void MixBlockLocked(int16_t* out, uint32_t frames, uint32_t base, std::vector<PendingSignal>& signals,
                        uint32_t& order);

    std::mutex m_outputLock; // guards m_output across start, stop and rate changes
    std::unique_ptr<Output> m_output;
    int m_driverIndex = 0;
    std::vector<float> m_accum;
    std::vector<float> m_voice;
};
} // namespace dsound_impl
