#pragma once
// A long sound or music: a buffer of two halves, each one notification
// interval long (whole sample frames), refilled from the reader by a thread
// of the sound's own while the other half plays. Position notifications at
// the middle and at the start of the buffer wake the thread. The volume is
// applied in software to the samples written, so the buffer plays at full
// volume.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dsevent.h"
#include "sxsound.h"

struct SX_StreamRun;

inline constexpr uint64_t IID_SX_StreamSound = qfxMakeId(0x8760821F, 0x4850CB4D);

class ORVANESOUND_API SX_StreamSound : public SX_Sound
{
public:
    explicit SX_StreamSound(SX_Device* device);
    ~SX_StreamSound() override;

    int QueryInterface(uint64_t iid, void** out) override;

    int FinalCleanup() override;
    // Leaves the sound reserved.
    HRESULT Load(SX_BufferReader* reader, DWORD flags, REFGUID algorithm3D) override;
    // Starts the stream thread, or resumes a paused stream. With
    // DSBPLAY_LOOPING the data plays pass after pass without a gap.
    int Play(DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb) override;
    int Pause() override;
    // Ends the thread, rewinds and clears the reservation.
    int Stop() override;
    float GetDuration() override;
    float GetPosition() override;
    int SetPosition(float seconds) override;
    // The software volume, clamped to -10000..0.
    LONG get_Volume() override;
    int SetVolume(LONG volume) override;

    // Writes the next half (silence once the data is used up).
    HRESULT FillBufferWithSound();

    DWORD get_HalfSize() const { return m_dwHalfSize; }
    DWORD get_Total() const { return m_dwTotal; }
    // Milliseconds per half; the next Load uses it.
    void set_Interval(DWORD ms) { m_dwInterval = ms; }
    DWORD get_Interval() const { return m_dwInterval; }
    // Half notifications (middle and start of the buffer) the stream thread
    // has handled since the sound was made.
    uint64_t get_NotifyCount() const { return m_notifyCount.load(); }

protected:
    // Releases everything Load made and ends a running thread (event 6).
    void Cleanup();
    // Tells the stream thread to quit and takes it out of its slot; the
    // caller joins it with Reap, holding no lock. Under m_threadGate.
    std::thread DetachThreadLocked();
    // Joins a finished or quitting thread; one that is the calling thread
    // (a control call from the sound's own event) is kept to join later.
    void Reap(std::thread thread);
    void ReapRetired();
    HRESULT ReadWithVolume(uint8_t* target, uint32_t bytes);
    // The half the play cursor is in (0 or 1), or fallback when the cursor
    // cannot be read.
    int PlayingHalf(int fallback);
    // The logical byte the play cursor is at: the one of the last buffer's
    // worth written whose buffer offset is the cursor. Under m_lock.
    uint64_t LogicalCursor();
    // The logical byte the play cursor is at, after a notification at buffer
    // offset point: the first position of the cursor's offset at or after
    // the point's first passage since m_cursor. Under m_lock.
    uint64_t AdvanceCursor(DWORD point);
    // Reads the data for logical bytes [m_bytesWritten, + bytes) into target
    // (in the reader's layout): a looping stream goes on from the start of
    // the data where a pass ends, a stream played once gets silence.
    void ReadLogical(uint8_t* target, uint32_t bytes);
    void ThreadMain(std::shared_ptr<SX_StreamRun> run);
    // Starts playing the buffer from the stream thread, filling both halves
    // first unless a positioning has already done so. Under m_lock.
    HRESULT StartLocked();

    IDirectSoundNotify* m_pNotify = nullptr;
    // Serialises starting and ending the stream thread between callers. Never
    // held while joining or raising events; taken before m_lock.
    std::mutex m_threadGate;
    std::thread m_thread;
    // The events of m_thread's run (quit, half, start).
    std::shared_ptr<SX_StreamRun> m_threadRun;
    // The run whose events the buffer's notification positions name; kept
    // alive as long as the positions stand. Under m_lock.
    std::shared_ptr<SX_StreamRun> m_notifyRun;
    // Set by the thread, under m_lock, when it has finished its work: the
    // data ended without looping or the notifications could not be set.
    std::atomic<bool> m_threadDone{false};
    std::vector<std::thread> m_retired;
    DWORD m_dwInterval = 300;
    // Bytes written since the stream last started from the beginning or was
    // positioned; the buffer offset of logical byte n is n mod buffer size.
    uint64_t m_bytesWritten = 0;
    DWORD m_priority = 0;
    DWORD m_streamFlags = 0;
    // Whole frames of the buffer's format.
    DWORD m_dwTotal = 0;
    DWORD m_dwHalfSize = 0;
    std::atomic<LONG> m_softVolume{0};
    // The logical byte at which the pass being played ends; passes of a
    // looping stream follow each other without a gap. Under m_lock.
    uint64_t m_nextEnd = 0;
    // The logical byte the play cursor was at when the stream thread last
    // looked. Under m_lock.
    uint64_t m_cursor = 0;
    // Whether what is written was written for looping. Under m_lock.
    bool m_filledLooping = false;
    std::atomic<uint64_t> m_notifyCount{0};
};
