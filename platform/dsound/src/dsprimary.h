/*
 * Exposes settings held by the shared Engine through COM interfaces; the buffer itself keeps only
 * its flags, a reference count and a share in the engine, and no samples. Its calls, and those of
 * the Listener embedded in it, work on engine fields under the engine's mutex. A client gets the
 * listener through QueryInterface, which requires DSBCAPS_CTRL3D. Listener setters carry an apply
 * flag, and CommitDeferredSettings asks the engine to put pending changes into effect.
 */
#pragma once
// The primary buffer: the device's output format, master volume and pan,
// and the 3D listener.
#include <memory>

#include "dsengine.h"
#include "dsound.h"
#include "dsunknown.h"

namespace dsound_impl
{
class PrimaryBuffer final : public IDirectSoundBuffer
{
public:
    PrimaryBuffer(const std::shared_ptr<Engine>& engine, DWORD flags);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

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
    // PCM, 1 or 2 channels, 8 or 16 bits, a frequency within the device's
    // secondary rates, consistent block align and byte rate. The mix runs
    // at the new frequency from then on.
    HRESULT SetFormat(LPCWAVEFORMATEX format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) override;
    HRESULT Restore() override;

    // Stored by value inside the buffer, so a pointer to it is good only while the buffer lives.
    class Listener final : public OwnedPart<IDirectSound3DListener8, PrimaryBuffer>
    {
    public:
        using OwnedPart::OwnedPart;
        HRESULT GetAllParameters(DS3DLISTENER* params) override;
        HRESULT GetDistanceFactor(float* factor) override;
        HRESULT GetDopplerFactor(float* factor) override;
        HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) override;
        HRESULT GetPosition(D3DVECTOR* position) override;
        HRESULT GetRolloffFactor(float* factor) override;
        HRESULT GetVelocity(D3DVECTOR* velocity) override;
        HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) override;
        HRESULT SetDistanceFactor(float factor, DWORD apply) override;
        HRESULT SetDopplerFactor(float factor, DWORD apply) override;
        HRESULT SetOrientation(float xFront, float yFront, float zFront, float xTop, float yTop, float zTop,
                               DWORD apply) override;
        HRESULT SetPosition(float x, float y, float z, DWORD apply) override;
        HRESULT SetRolloffFactor(float factor, DWORD apply) override;
        HRESULT SetVelocity(float x, float y, float z, DWORD apply) override;
        HRESULT CommitDeferredSettings() override;

    private:
        // Runs change on the listener settings under the engine's mutex; change must not lock that
        // mutex itself.
        template <class F> HRESULT Change(DWORD apply, F change);
        template <class F> HRESULT Read(F read);
    };

private:
    // Private, so that outside code cannot delete the buffer or put one on the stack; its life
    // ends through Release.
    ~PrimaryBuffer();

    RefCount m_refs;
    // Shared ownership keeps the engine and its mutex alive as long as this buffer, including
    // during its destructor.
    std::shared_ptr<Engine> m_engine;
    // Fixed at construction, which is why it can be read without the lock.
    const DWORD m_flags;
    Listener m_listener{this};
};
} // namespace dsound_impl
