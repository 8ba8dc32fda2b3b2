// Buffer effects: the reverb effect and the effect manager.
#include "sxsoundfx.h"

#include "sxautosndmgr.h"
#include "sxsound.h"
#include "sxstaticsound.h"

// ------------------------------------------------------------ effect base

SX_Fx::~SX_Fx() = default;

// The default reports success, as an effect with no sound of its own has nothing to pause.
int SX_Fx::pauseFx(SX_Sound&)
{
    return 1;
}

void SX_Fx::updateFx3dInfo(SX_Sound&, DS3DBUFFER&) {}

// ------------------------------------------------------------ reverb

SX_FxEnvReverb::~SX_FxEnvReverb()
{
    // Stops the copies still recorded and gives back the effect interfaces taken over in enableFx.
    for (auto& [sound, applied] : m_sounds)
    {
        if (applied.copy)
            applied.copy->Stop();
        if (applied.fx)
            applied.fx->Release();
    }
    m_sounds.clear();
}

void SX_FxEnvReverb::getIdCls(GUID& id)
{
    id = GUID_DSFX_STANDARD_I3DL2REVERB;
}

void SX_FxEnvReverb::getIdIf(GUID& id)
{
    id = IID_IDirectSoundFXI3DL2Reverb8;
}

// Has two paths. For a sound already recorded it only restarts the copy; for a new one it
// configures the reverb object, takes over its reference and asks the automatic manager for a copy
// to play alongside.
int SX_FxEnvReverb::enableFx(SX_Sound& sound, IUnknown*& fx)
{
    auto found = m_sounds.find(&sound);
    if (found != m_sounds.end())
    {
        SX_StaticSound* copy = found->second.copy;
        // A copy that is missing or still busy is not restarted, and the caller gets 0.
        if (!copy || copy->IsBusy())
            return 0;
        // Enabled means the copy was asked to play again; its own start
        // reports through its events.
        copy->Play(sound.get_PlayFlags() & ~SX_PLAY_QUEUED, 0, nullptr);
        return 1;
    }
    if (!fx || !sound.get_Device())
        return 0;

    // ApplyFx fetched this object with the id from getIdIf, so the pointer really is the reverb
    // interface; going through void* turns it back unchanged.
    auto* reverb = static_cast<IDirectSoundFXI3DL2Reverb8*>(static_cast<void*>(fx));
    // A negative preset sends the custom values in param; otherwise the number is used as a
    // preset, so 3 calls SetPreset(3).
    const HRESULT hr = preset < 0 ? reverb->SetAllParameters(&param) : reverb->SetPreset(DWORD(preset));
    const GUID& algorithm = (sound.get_Flags() & DSBCAPS_CTRL3D) ? DS3DALG_HRTF_LIGHT : GUID_NULL;
    // The copy comes from the device's automatic manager; a plain device
    // has none to give.
    SX_StaticSound* copy = nullptr;
    void* manager = nullptr;
    if (sound.get_Device()->QueryInterface(IID_SX_AutoSndMgr, &manager))
    {
        // The cast relies on the query having stored an SX_Device pointer, from which it steps
        // down to the manager.
        auto* autoMgr = static_cast<SX_AutoSndMgr*>(static_cast<SX_Device*>(manager));
        const char* name = sound.GetName();
        if (name)
            copy = autoMgr->PlaySoundA(name, sound.get_PlayFlags(), sound.get_Flags(), algorithm, nullptr);
        // Gives back the reference taken by the query.
        autoMgr->Release();
    }
    // Recorded even if the parameters were refused or no copy was made, so disableFx can still
    // release the interface.
    m_sounds[&sound] = Applied{reverb, copy};
    fx = nullptr; // the reference is the effect's now
    return hr == S_OK ? 1 : 0;
}

int SX_FxEnvReverb::pauseFx(SX_Sound& sound)
{
    auto found = m_sounds.find(&sound);
    if (found == m_sounds.end() || !found->second.copy)
        return 0;
    found->second.copy->Pause();
    return 1;
}

void SX_FxEnvReverb::disableFx(SX_Sound& sound)
{
    auto found = m_sounds.find(&sound);
    if (found == m_sounds.end())
        return;
    if (found->second.copy)
        found->second.copy->Stop();
    if (found->second.fx)
        found->second.fx->Release();
    m_sounds.erase(found);
}

void SX_FxEnvReverb::updateFx3dInfo(SX_Sound& sound, DS3DBUFFER& params)
{
    auto found = m_sounds.find(&sound);
    // The deferred flag makes DirectSound hold the copy's new values until deferred settings are
    // committed.
    if (found != m_sounds.end() && found->second.copy)
        found->second.copy->Update3dInfo(params, DS3D_DEFERRED);
}

// ------------------------------------------------------------ manager

SX_MgrFx::~SX_MgrFx()
{
    for (auto& [sound, buffer] : m_sounds)
        buffer->Release();
    m_sounds.clear();
    m_fx.clear();
}

void SX_MgrFx::addFx(SX_Fx& fx)
{
    // The list is frozen while any sound has effects applied, since an effect added now would be
    // missing from that sound's buffer.
    if (!m_sounds.empty())
        return;
    for (SX_Fx* f : m_fx)
        if (f == &fx)
            return;
    m_fx.push_back(&fx);
}

void SX_MgrFx::removeFx(SX_Fx& fx)
{
    // An effect removed while in use would miss its disableFx call and keep its interface and
    // copy.
    if (!m_sounds.empty())
        return;
    for (auto it = m_fx.begin(); it != m_fx.end(); ++it)
    {
        if (*it == &fx)
        {
            m_fx.erase(it);
            return;
        }
    }
}

// Sets all listed effects on the sound's stopped buffer and hands each effect its interface.
// Returns 1 once SetFX has succeeded, even if a single effect then could not be fetched or
// enabled.
int SX_MgrFx::ApplyFx(SX_Sound& sound)
{
    IDirectSoundBuffer* buffer = sound.get_Buffer();
    if (m_fx.empty() || !buffer)
        return 0;
    DWORD status = 0;
    if (FAILED(buffer->GetStatus(&status)) || (status & DSBSTATUS_PLAYING))
        return 0; // effects are set only on a stopped buffer
    // Effects already set stay as they are, and enableFx is not called again.
    if (m_sounds.count(&sound))
        return 1;
    void* b8 = nullptr;
    if (FAILED(buffer->QueryInterface(IID_IDirectSoundBuffer8, &b8)) || !b8)
        return 0;
    auto* buffer8 = static_cast<IDirectSoundBuffer8*>(b8);

    std::vector<DSEFFECTDESC> descs(m_fx.size());
    for (size_t i = 0; i < m_fx.size(); ++i)
    {
        descs[i] = DSEFFECTDESC{};
        descs[i].dwSize = DSEFFECTDESC_SIZE_32BIT;
        m_fx[i]->getIdCls(descs[i].guidDSFXClass);
    }
    // Only S_OK counts; any other success code is treated as a failure too.
    if (buffer8->SetFX(DWORD(descs.size()), descs.data(), nullptr) != S_OK)
    {
        buffer8->Release();
        return 0;
    }
    // The entry keeps the reference from QueryInterface until ClearFxFor or the destructor
    // releases it.
    m_sounds[&sound] = buffer8;
    for (size_t i = 0; i < m_fx.size(); ++i)
    {
        GUID iid;
        m_fx[i]->getIdIf(iid);
        void* object = nullptr;
        if (buffer8->GetObjectInPath(descs[i].guidDSFXClass, DWORD(i), iid, &object) == S_OK)
        {
            IUnknown* fx = static_cast<IUnknown*>(object);
            m_fx[i]->enableFx(sound, fx);
            if (fx)
                fx->Release(); // not taken over
        }
    }
    return 1;
}

void SX_MgrFx::ClearFxFor(SX_Sound& sound)
{
    auto found = m_sounds.find(&sound);
    if (found == m_sounds.end())
        return;
    IDirectSoundBuffer8* buffer8 = found->second;
    DWORD status = 0;
    // DirectSound refuses to change effects on a playing buffer, so it is stopped before the empty
    // SetFX removes them.
    if (SUCCEEDED(buffer8->GetStatus(&status)) && (status & DSBSTATUS_PLAYING))
        buffer8->Stop();
    buffer8->SetFX(0, nullptr, nullptr);
    // Each effect lets go of its interface and copy before the manager releases the buffer and
    // forgets the sound.
    for (SX_Fx* fx : m_fx)
        fx->disableFx(sound);
    buffer8->Release();
    m_sounds.erase(found);
}

void SX_MgrFx::PauseFxFor(SX_Sound& sound)
{
    if (!m_sounds.count(&sound))
        return;
    for (SX_Fx* fx : m_fx)
        fx->pauseFx(sound);
}

void SX_MgrFx::Update3dFxFor(SX_Sound& sound, DS3DBUFFER& params)
{
    // Sounds without applied effects are skipped; SX_Sound::Update3dInfo calls this for any sound
    // with a manager.
    if (!m_sounds.count(&sound))
        return;
    for (SX_Fx* fx : m_fx)
        fx->updateFx3dInfo(sound, params);
}
