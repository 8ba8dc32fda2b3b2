#pragma once
// The sound base: every sound is one DirectSound secondary buffer fed from an
// SX_BufferReader, and a link of its device's resource chain so that the
// device can release every DirectSound object at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "dsound.h"
#include "orvanesound_api.h"
#include "sxiodef.h"
#include "vobject.h"
#include "xlock.h"

class SX_Device;
class SX_MgrFx;
class SX_Sound;

// Sound events (SX_EventNotify::OnSoundEvent codes).
enum
{
    SX_EVENT_LOADFAILED = 1,
    SX_EVENT_LOADED = 2,
    SX_EVENT_PLAY = 3,
    SX_EVENT_PAUSE = 4, // also a static sound's Stop
    SX_EVENT_STOP = 5,
    SX_EVENT_THREADSTOPPED = 6,
    SX_EVENT_END = 7,
    SX_EVENT_REFILL = 8,
};

// A play request with this flag runs on the device's worker thread.
#define SX_PLAY_QUEUED 0x01000000u

// A link of a device's resource chain.
inline constexpr uint64_t IID_SX_ResChain = qfxMakeId(0x56BE59AE, 0x485083FF);

class ORVANESOUND_API SX_ResChain : public VIUnknown
{
public:
    // Binds the object to the device's chain; a null device raises
    // std::invalid_argument.
    explicit SX_ResChain(SX_Device* device);
    ~SX_ResChain() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Unbinds the object from its device; 1. Every resource's clean-up ends
    // here, which is how the device's clean-up walks its chain.
    virtual int FinalCleanup();

    SX_Device* get_Device() const { return m_pDevice; }
    // Neighbours on the device's chain, toward its tail.
    SX_ResChain* get_Next() const { return m_pNext; }

protected:
    // For classes whose reference counting sits between them and the chain
    // (AuxIUnknown): they bind with BindDevice in their own constructor.
    SX_ResChain() = default;
    void BindDevice(SX_Device* device);

private:
    friend class SX_Device;
    SX_ResChain* m_pPrev = nullptr;
    SX_ResChain* m_pNext = nullptr;
    SX_Device* m_pDevice = nullptr;
};

// Implemented by a sound's user. Called on the thread that causes the
// event (the caller's, the device's worker or a stream thread).
class ORVANESOUND_API SX_EventNotify : public VIUnknown
{
public:
    virtual void OnSoundEvent(SX_Sound* sound, uint32_t code, HRESULT result) = 0;
};

// A reverb request passed with Play. Static sounds read only the preset (an
// I3DL2 environment; below 1 selects preset 4); the parameter record goes
// with it for users that configure the reverb themselves (-1 as preset).
// The caller keeps the record valid until the request has been carried out:
// queued requests carry only its address.
struct SX_FX_EnvReverb
{
    int32_t preset;
    DSFXI3DL2Reverb param;
};

inline constexpr uint64_t IID_SX_Sound = qfxMakeId(0xC3EF0398, 0x4850840D);

class ORVANESOUND_API SX_Sound : public AuxIUnknown<SX_Sound, SX_ResChain>
{
public:
    explicit SX_Sound(SX_Device* device);
    ~SX_Sound() override;

    // Answers 0, IID_SX_ResChain and IID_SX_Sound.
    int QueryInterface(uint64_t iid, void** out) override;

    int FinalCleanup() override = 0;
    virtual HRESULT Load(SX_BufferReader* reader, DWORD flags, REFGUID algorithm3D) = 0;
    // 1 when the sound started (or was queued), 0 otherwise.
    virtual int Play(DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb) = 0;
    virtual int Pause() = 0;
    virtual int Stop() = 0;
    // A new copy owned by the caller, or null.
    virtual SX_Sound* Clone();
    // Seconds.
    virtual float GetDuration() = 0;
    virtual float GetPosition() = 0;
    virtual int SetPosition(float seconds) = 0;
    // Hundredths of a decibel, -10000 (silence) to 0.
    virtual LONG get_Volume();
    virtual LONG get_Pan();
    virtual DWORD get_Frequency();
    virtual int SetVolume(LONG volume);
    virtual int SetPan(LONG pan);
    virtual int SetFrequency(DWORD frequency);

    // DSBSTATUS bits; DSBSTATUS_TERMINATED without a buffer, 0 when the
    // query fails.
    DWORD get_Status();
    // Hands the parameters to the 3D buffer and then to a linked effect
    // manager; 0 without a 3D buffer or when they are refused.
    int Update3dInfo(DS3DBUFFER& params, DWORD apply);
    // Clears the played flag and rewinds.
    int Reset();
    // Removes a linked effect manager's effects and unlinks it.
    void ClearFx();

    // Reserved while a manager has handed the sound out, or playing.
    bool IsBusy() { return m_reserved.load() != 0 || (get_Status() & DSBSTATUS_PLAYING) != 0; }
    void SetReserved(bool reserved) { m_reserved.store(reserved ? 1 : 0); }
    bool IsReserved() const { return m_reserved.load() != 0; }
    bool IsPlayed() const { return m_played.load() != 0; }
    // The name of the resource the reader reads, or null.
    const char* GetName();

    IDirectSoundBuffer* get_Buffer() const { return m_pBuffer; }
    IDirectSound3DBuffer* get_3DBuffer() const { return m_p3DBuffer; }
    SX_BufferReader* get_Reader() const { return m_reader; }
    DWORD get_BufferSize() const { return m_dwBufferSize; }
    DWORD get_Flags() const { return m_dwFlags; }
    DWORD get_PlayFlags() const { return m_playFlags.load(); }
    const WAVEFORMATEX& get_Format() const { return m_format; }

    // Mono and stereo PCM of 8, 16, 24 or 32 bits: stereo to mono keeps the
    // left sample of each frame; mono to stereo doubles each sample. The
    // destination length is rounded down to whole samples (frames); any
    // other combination converts nothing. The source holds what the
    // destination needs.
    static void ConvertChannels(int dstChannels, int srcChannels, int bits, void* dst, const void* src,
                                uint32_t dstBytes);

    // The listener of this sound's events; assigned directly by its user.
    REF<SX_EventNotify> eventNotify;
    // The effect manager whose effects this sound carries; set by the user.
    SX_MgrFx* mgrFx = nullptr;

protected:
    // S_FALSE when the buffer is not lost; otherwise Restore's result, with
    // *restored set when it succeeded.
    static HRESULT RestoreBuffer(IDirectSoundBuffer* buffer, int* restored);
    void Notify(uint32_t code, HRESULT result);

    // Holds reader (or nothing) together with the lock of that reader: every
    // sound reading one reader shares one lock, held across a rewind or seek
    // and the reads that follow, so that copies never fill at the same time.
    void HoldReader(SX_BufferReader* reader);
    std::unique_lock<std::mutex> LockReader();

    IDirectSoundBuffer* m_pBuffer = nullptr;
    IDirectSound3DBuffer* m_p3DBuffer = nullptr;
    REF<SX_BufferReader> m_reader;
    DWORD m_dwFlags = 0;
    DWORD m_dwBufferSize = 0;
    std::atomic<int32_t> m_played{0};
    WAVEFORMATEX m_format{};
    std::atomic<DWORD> m_playFlags{0};
    // Held while the buffer is filled or started.
    xlock m_lock;
    std::atomic<int32_t> m_reserved{0};

private:
    std::shared_ptr<std::mutex> m_readerLock;
};
