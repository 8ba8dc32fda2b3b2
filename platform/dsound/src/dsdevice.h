#pragma once
// The DirectSound object of one device.
#include <atomic>
#include <memory>

#include "dsengine.h"
#include "dsound.h"

namespace dsound_impl
{
class Device final : public IDirectSound8
{
public:
    explicit Device(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, LPUNKNOWN outer) override;
    HRESULT GetCaps(LPDSCAPS caps) override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override;
    HRESULT Compact() override;
    HRESULT GetSpeakerConfig(DWORD* config) override;
    HRESULT SetSpeakerConfig(DWORD config) override;
    HRESULT Initialize(LPCGUID device) override;
    HRESULT VerifyCertification(DWORD* certified) override;

    Engine& engine() { return *m_engine; }

private:
    // Releasing the device stops its output; buffers still held keep the
    // engine alive but are no longer mixed.
    ~Device();

    std::atomic<ULONG> m_refs{1};
    std::shared_ptr<Engine> m_engine;
};

// The GUID of driver index (0-based, after the primary driver) of an
// output kind.
GUID DriverGuid(DSOUND_OUTPUT kind, uint32_t index);
} // namespace dsound_impl
