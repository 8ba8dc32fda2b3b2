#pragma once
// A secondary buffer: a ring of PCM bytes the mixer plays from, with its
// notification and 3D interfaces as parts of the same object (one count).
#include <memory>
#include <vector>

#include "dsengine.h"
#include "dsound.h"
#include "dsunknown.h"

namespace dsound_impl
{
class ReverbEffect;

class SecondaryBuffer final : public IDirectSoundBuffer8
{
public:
    // Checks the description and makes the buffer; DS_OK or
    // DS_NO_VIRTUALIZATION on success.
    static HRESULT Create(const std::shared_ptr<Engine>& engine, const DSBUFFERDESC& desc, bool hasAlgorithm,
                          SecondaryBuffer** out);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDirectSoundBuffer
    HRESULT GetCaps(LPDSBCAPS caps) override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetPan(LONG* pan) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Initialize(IDirectSound8* ds, LPCDSBUFFERDESC desc) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                 DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) override;
    HRESULT Restore() override;

    // IDirectSoundBuffer8
    HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* resultCodes) override;
    HRESULT AcquireResources(DWORD flags, DWORD count, DWORD* resultCodes) override;
    HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, void** out) override;

    // The mixer's side, under the engine's lock.
    bool IsPlayingLocked() const { return m_playing && !m_lost; }
    // Renders frames at the mix rate into voice (interleaved stereo, not
    // yet scaled by volume or pan), runs the effects, and advances the
    // cursor. Notifications that come due are appended to signals.
    void RenderLocked(float* voice, uint32_t frames, uint32_t rate, std::vector<PendingSignal>& signals,
                      uint32_t& order);
    // The left and right gains of volume, pan or 3D position.
    void GainsLocked(const Engine& engine, float& left, float& right) const;
    void LoseLocked(std::vector<PendingSignal>& signals, uint32_t& order);
    // Loses the buffer as a fault from outside would; takes the lock.
    void LoseFromOutside();
    void CommitDeferredLocked();

    // The parts answering the other interfaces.
    class Notify final : public OwnedPart<IDirectSoundNotify8, SecondaryBuffer>
    {
    public:
        using OwnedPart::OwnedPart;
        HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override;
    };

    class Buffer3D final : public OwnedPart<IDirectSound3DBuffer8, SecondaryBuffer>
    {
    public:
        using OwnedPart::OwnedPart;
        HRESULT GetAllParameters(DS3DBUFFER* params) override;
        HRESULT GetConeAngles(DWORD* inside, DWORD* outside) override;
        HRESULT GetConeOrientation(D3DVECTOR* orientation) override;
        HRESULT GetConeOutsideVolume(LONG* volume) override;
        HRESULT GetMaxDistance(float* distance) override;
        HRESULT GetMinDistance(float* distance) override;
        HRESULT GetMode(DWORD* mode) override;
        HRESULT GetPosition(D3DVECTOR* position) override;
        HRESULT GetVelocity(D3DVECTOR* velocity) override;
        HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) override;
        HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) override;
        HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) override;
        HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) override;
        HRESULT SetMaxDistance(float distance, DWORD apply) override;
        HRESULT SetMinDistance(float distance, DWORD apply) override;
        HRESULT SetMode(DWORD mode, DWORD apply) override;
        HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
        HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;

        // How many parameter sets SetAllParameters took (tests count the
        // pushes of their 3D sounds).
        uint64_t AllParameterSets() const;

    private:
        // Applies change to the settings in effect (immediate) and to the
        // pending ones, or to the pending ones only (deferred); the result
        // must be a valid parameter set.
        template <class F> HRESULT Change(DWORD apply, F change);
        template <class F> HRESULT Read(F read);
    };

private:
    SecondaryBuffer(const std::shared_ptr<Engine>& engine, const DSBUFFERDESC& desc);
    ~SecondaryBuffer();

    struct NotifyPoint
    {
        DWORD offset;
        uint32_t frame; // the first cursor frame at or past the offset
        DSEvent* event;
    };

    uint32_t Frames() const { return m_frames; }
    DWORD CursorBytesLocked() const;
    DWORD WriteCursorLocked() const;
    // The first notification the cursor has not passed yet.
    void SeekNotifyLocked();
    void SignalStopLocked(std::vector<PendingSignal>& signals, uint32_t frame, uint32_t& order);
    void StopLocked(std::vector<PendingSignal>& signals, uint32_t frame, uint32_t& order);
    template <int Channels, int Bits>
    uint32_t RenderFormat(float* voice, uint32_t frames, uint64_t step, std::vector<PendingSignal>& signals,
                          uint32_t& order);
    static void Fire(std::vector<PendingSignal>& signals);

    RefCount m_refs;
    std::shared_ptr<Engine> m_engine;
    Notify m_notify{this};
    Buffer3D m_3d{this};

    // Fixed at creation.
    DWORD m_flags;
    DWORD m_size;
    alignas(4) WAVEFORMATEX m_format;
    uint32_t m_frames;

    // Guarded by the engine's lock.
    std::vector<uint8_t> m_ring;
    uint64_t m_pos = 0; // cursor in frames, 32.32 fixed point
    bool m_playing = false;
    bool m_looping = false;
    bool m_lost = false;
    LONG m_volume = 0;
    LONG m_pan = 0;
    DWORD m_frequency;
    std::vector<NotifyPoint> m_notifyPoints; // sorted by frame, stop points left out
    std::vector<DSEvent*> m_stopEvents;
    size_t m_nextNotify = 0;
    DS3DBUFFER m_3dParams;
    DS3DBUFFER m_3dPending;
    uint64_t m_3dAllSets = 0;
    std::vector<ReverbEffect*> m_effects;
    // The one outstanding Lock: a copy of the region, written back by Unlock.
    bool m_locked = false;
    DWORD m_lockOffset = 0;
    DWORD m_lockLen1 = 0;
    DWORD m_lockLen2 = 0;
    std::vector<uint8_t> m_staging;
};
} // namespace dsound_impl
