// Device creation and enumeration, and the DirectSound object.
#include "dsdevice.h"

#include "dsbuffer.h"
#include "dsoutputs.h"
#include "dsprimary.h"

namespace dsound_impl
{
namespace
{
// The flags a primary buffer request may carry. CreateSoundBuffer refuses the request if any other
// bit is set.
constexpr DWORD kKnownPrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                     DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                     DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_MUTE3DATMAXDISTANCE;
constexpr DWORD kSpeakerStereo = 0x00000004;

const char* ModuleName(DSOUND_OUTPUT kind)
{
    return kind == DSOUND_OUTPUT_SDL ? "sdl2" : "null";
}

// The null test comes first because the later comparisons dereference the pointer.
bool IsDefaultDevice(LPCGUID guid)
{
    return !guid || *guid == GUID_NULL || *guid == DSDEVID_DefaultPlayback ||
           *guid == DSDEVID_DefaultVoicePlayback;
}
} // namespace

// Packs the output kind into Data3 and the index into the last four bytes, high byte first: index
// 258 ends in 0, 0, 1, 2. DirectSoundCreate8 finds a driver by building these GUIDs again and
// comparing, so the layout must give the same result on every call. As the kind is part of it, a
// GUID from one output kind does not match a driver of another.
GUID DriverGuid(DSOUND_OUTPUT kind, uint32_t index)
{
    GUID g{0x4F52564E, 0x5344, uint16_t(kind), {0, 0, 0, 0, 0, 0, 0, 0}};
    g.Data4[4] = uint8_t(index >> 24);
    g.Data4[5] = uint8_t(index >> 16);
    g.Data4[6] = uint8_t(index >> 8);
    g.Data4[7] = uint8_t(index);
    return g;
}

Device::~Device()
{
    // Buffers share ownership of the engine, so it may outlive the device. The output is therefore
    // stopped here and not left to the engine's destructor.
    m_engine->StopOutput();
}

HRESULT Device::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSound || riid == IID_IDirectSound8)
    {
        *ppv = static_cast<IDirectSound8*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::AddRef()
{
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG Device::Release()
{
    // The count is kept in a local because the object may be gone by the return. Acquire-release
    // ordering makes the other threads' earlier writes visible to the one that deletes.
    ULONG n = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
        delete this;
    return n;
}

// Clears the result before the later checks, so a caller that passed a valid pointer sees null
// after a failure. A primary request shares or makes the engine's one primary buffer; anything
// else goes to SecondaryBuffer::Create with a sanitized copy of the record.
HRESULT Device::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, LPUNKNOWN outer)
{
    if (!buffer)
        return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    if (!desc)
        return DSERR_INVALIDPARAM;
    // The caller's size tells which record it passed. Both full sizes include guid3DAlgorithm; the
    // DSBUFFERDESC1 size ends before it, so that field must not be read there.
    const bool full = desc->dwSize == DSBUFFERDESC_SIZE_32BIT || desc->dwSize == sizeof(DSBUFFERDESC);
    if (!full && desc->dwSize != DSBUFFERDESC1_SIZE_32BIT)
        return DSERR_INVALIDPARAM;
    {
        // The scope ends the lock before the primary path takes the same mutex again; std::mutex
        // is not recursive. Level 0 means SetCooperativeLevel has not succeeded yet.
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        if (m_engine->cooperativeLevel == 0)
            return DSERR_PRIOLEVELNEEDED;
    }

    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
    {
        // A primary buffer takes neither a size nor a format from its description.
        if ((desc->dwFlags & ~kKnownPrimaryFlags) || desc->dwBufferBytes != 0 || desc->lpwfxFormat)
            return DSERR_INVALIDPARAM;
        // One lock covers both the look-up and the store below, so two threads cannot each make a
        // primary buffer.
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        // One primary buffer per device: later requests share it.
        if (m_engine->primary)
        {
            // Each caller gets a reference of its own. The flags of a later request are checked
            // above but do not change the existing buffer.
            m_engine->primary->AddRef();
            *buffer = m_engine->primary;
            return DS_OK;
        }
        PrimaryBuffer* p = new (std::nothrow) PrimaryBuffer(m_engine, desc->dwFlags);
        if (!p)
            return DSERR_OUTOFMEMORY;
        // The engine keeps a plain pointer and takes no reference for it here.
        m_engine->primary = p;
        *buffer = p;
        return DS_OK;
    }

    // The part of the record that exists at the size given.
    DSBUFFERDESC d{};
    d.dwSize = desc->dwSize;
    d.dwFlags = desc->dwFlags;
    d.dwBufferBytes = desc->dwBufferBytes;
    d.lpwfxFormat = desc->lpwfxFormat;
    // In the short record this field lies past the end of the caller's memory, so the copy keeps
    // its zeros.
    if (full)
        d.guid3DAlgorithm = desc->guid3DAlgorithm;
    SecondaryBuffer* b = nullptr;
    HRESULT hr = SecondaryBuffer::Create(m_engine, d, full, &b);
    // DS_NO_VIRTUALIZATION is a success too, so the test is SUCCEEDED and the exact code is passed
    // on.
    if (SUCCEEDED(hr))
        *buffer = b;
    return hr;
}

HRESULT Device::GetCaps(LPDSCAPS caps)
{
    // The caller must fill in dwSize beforehand. The engine's caps are const, so copying them
    // needs no lock.
    if (!caps || caps->dwSize != sizeof(DSCAPS))
        return DSERR_INVALIDPARAM;
    *caps = m_engine->caps;
    caps->dwSize = sizeof(DSCAPS);
    return DS_OK;
}

HRESULT Device::DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** duplicate)
{
    if (duplicate)
        *duplicate = nullptr;
    return DSERR_UNSUPPORTED;
}

HRESULT Device::SetCooperativeLevel(HWND hwnd, DWORD level)
{
    // Levels outside DSSCL_NORMAL to DSSCL_WRITEPRIMARY are refused, which keeps 0 free to mean
    // that no level is set.
    if (!hwnd || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_engine->window = hwnd;
    m_engine->cooperativeLevel = level;
    return DS_OK;
}

HRESULT Device::Compact()
{
    return DS_OK;
}

HRESULT Device::GetSpeakerConfig(DWORD* config)
{
    if (!config)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    *config = m_engine->speakerConfig ? m_engine->speakerConfig : kSpeakerStereo;
    return DS_OK;
}

HRESULT Device::SetSpeakerConfig(DWORD config)
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_engine->speakerConfig = config;
    return DS_OK;
}

HRESULT Device::Initialize(LPCGUID)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT Device::VerifyCertification(DWORD* certified)
{
    if (!certified)
        return DSERR_INVALIDPARAM;
    *certified = 1; // not certified: there is no driver to certify
    return DS_OK;
}
} // namespace dsound_impl

using namespace dsound_impl;

// Picks the output kind, matches the GUID to a driver, starts an engine on it and wraps that in a
// Device. The output starts before the Device exists, so a failure to open it leaves nothing to
// release.
HRESULT DirectSoundCreate8(LPCGUID device, IDirectSound8** ds, LPUNKNOWN outer)
{
    if (!ds)
        return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer)
        return DSERR_NOAGGREGATION;
    DSOUND_OUTPUT kind = ResolveOutput();
    std::vector<std::string> names = DriverNames(kind);
    if (names.empty() && kind == DSOUND_OUTPUT_SDL)
    {
        // No audio device at all: the game plays on, silent.
        SayNoAudio();
        kind = DSOUND_OUTPUT_NULL_PACED;
        names = DriverNames(kind);
    }
    if (names.empty())
        return DSERR_NODRIVER;
    // Numbering for the output: 0 is the default device, i + 1 is names[i], and -1 means no match.
    // The second named driver is therefore 2.
    int driver = -1;
    if (IsDefaultDevice(device))
        driver = 0;
    else
        for (uint32_t i = 0; i < names.size(); ++i)
            if (*device == DriverGuid(kind, i))
                driver = int(i) + 1;
    if (driver < 0)
        return DSERR_NODRIVER;

    std::shared_ptr<Engine> engine;
    // The Engine constructor also allocates its scratch buffers, so this catches their failure as
    // well.
    try
    {
        DSCAPS caps = kind == DSOUND_OUTPUT_SDL ? DefaultCaps() : NullCaps();
        engine = std::make_shared<Engine>(kind, caps);
    }
    catch (const std::bad_alloc&)
    {
        return DSERR_OUTOFMEMORY;
    }
    if (!engine->StartOutput(driver))
        return DSERR_NODRIVER;
    Device* d = new (std::nothrow) Device(engine);
    // Returning drops the last reference to the engine, whose destructor stops the output already
    // running.
    if (!d)
        return DSERR_OUTOFMEMORY;
    *ds = d;
    return DS_OK;
}

HRESULT DirectSoundCreate(LPCGUID device, IDirectSound8** ds, LPUNKNOWN outer)
{
    return DirectSoundCreate8(device, ds, outer);
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    DSOUND_OUTPUT kind = ResolveOutput();
    std::vector<std::string> names = DriverNames(kind);
    // Having no drivers is a success with no callback, not an error.
    if (names.empty())
        return DS_OK;
    // The default device comes first with a null GUID, which DirectSoundCreate8 accepts as the
    // default. A false return from the callback ends the enumeration.
    if (!callback(nullptr, "Primary Sound Driver", "", context))
        return DS_OK;
    for (uint32_t i = 0; i < names.size(); ++i)
    {
        // The GUID lives only for this pass, so a callback that wants to keep it must copy it.
        GUID g = DriverGuid(kind, i);
        if (!callback(&g, names[i].c_str(), ModuleName(kind), context))
            break;
    }
    return DS_OK;
}

HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void*)
{
    // No capture devices are reported, so the callback is checked but not called.
    return callback ? DS_OK : DSERR_INVALIDPARAM;
}
