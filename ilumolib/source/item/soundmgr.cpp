// The process-wide sound manager: the settings record, the volume scales,
// the sound handle table, sounds and media, the media end listener, and the
// resource factory that reads sound files through File.
#include "soundmgr.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "item.h"
#include "ixcallbackmgr.h"
#include "ixprobe.h"
#include "lumoexports.h"
#include "lumofile.h"
#include "screen.h"
#include "scriptobject.h"
#include "system.h"
#include "xcallback.h"

// Restores only the settings that belong to a single play; the maximum volumes and the window stay
// as they are. PlaySnd and PlayMedia call it last when bAutoReset is set.
void LM3D_SndParam::ResetPlayFields()
{
    fVolume = 1.0f;
    dwBufferFlags = 0x80;
    dwReserved1 = dwReserved2 = dwReserved3 = 0;
    fPan = 0.0f;
    nLoop = 0;
    b3D = 0;
}

namespace
{
// A sound file as the sound device reads it: the whole file, held by a
// runtime File until the resource goes.
class LM3D_SoundFile : public AuxIUnknown<LM3D_SoundFile, VRes2Memory>
{
public:
    // Takes over the file: the destructor deletes it, so the buffer handed out by Ptr is valid
    // only as long as this resource.
    LM3D_SoundFile(const char* name, File* file) : m_name(name), m_file(file), m_size(uint32_t(file->size())) {}
    ~LM3D_SoundFile() override { delete m_file; }

    const void* Ptr() override { return m_file->getFileBuf(); }
    int Free() override { return 1; }
    uint32_t Length() override { return m_size; }
    const char* Name() override { return m_name.c_str(); }
    const void* AsynPtr() override { return m_file->getFileBuf(); }

private:
    std::string m_name;
    File* m_file;
    uint32_t m_size;
};

// Runs one script procedure of an item on the thread that pumps the
// callback manager (the main thread); the item is held until then.
class ScriptEventCallback : public xcallback
{
public:
    // The procedure name is kept as a pointer, not copied, so it must outlive the queued callback.
    // The callers here pass string literals.
    ScriptEventCallback(script::VREFT<Item> owner, const char* procedure)
        : xcallback(nullptr, ixcallbackmgr::getInstance()), m_owner(std::move(owner)), m_procedure(procedure)
    {
    }
    void run() override
    {
        // Moving the owner into a local drops the reference when run ends. The item may have been
        // destroyed while the callback waited, hence the test.
        script::VREFT<Item> owner = std::move(m_owner);
        if (owner && !owner->isDestroyed())
            owner->scriptprc(m_procedure);
    }

private:
    script::VREFT<Item> m_owner;
    const char* m_procedure;
};

// Hands the owner's script event to the main thread.
void postScriptEvent(script::VREFT<Item> owner, const char* procedure)
{
    if (!owner)
        return;
    if (!ixcallbackmgr::getInstance())
    {
        // No callback manager in this process: the event is dropped, as
        // running script off the main thread is not safe.
        System::Print("sound event %s lost: no callback manager\n", procedure);
        return;
    }
    auto* callback = new ScriptEventCallback(std::move(owner), procedure);
    // This reference keeps the callback valid until post has returned; release then gives up only
    // that one.
    callback->AddRef();
    callback->post();
    callback->release(__FILE__, __LINE__, __func__);
}

// The end-of-play listener of one media. Ends arrive on the media's
// streaming thread, stops on the thread that stops it; the count and the
// owner are shared between them under one lock, and the script events go
// to the main thread.
class LM3D_MusicEventNotify : public AuxIUnknown<LM3D_MusicEventNotify, SX_EventNotify>
{
public:
    LM3D_MusicEventNotify(Item* owner, int32_t loops) : m_owner(owner), m_remaining(loops) {}

    void OnSoundEvent(SX_Sound* sound, uint32_t code, HRESULT) override
    {
        // The loop count is the number of plays. With 3, the first two ends lower it to 2 and 1
        // and play again; the third brings it to 0 and stops the media. A count of 0 from the
        // start ignores ends and posts nothing.
        if (code == SX_EVENT_END)
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (m_remaining <= 0)
                return;
            if (--m_remaining >= 1)
            {
                guard.unlock();
                sound->Play(SX_PLAY_QUEUED, 0, nullptr);
                return;
            }
            // Moving the owner out means a listener posts one event at most: OnMediaLoopEnd or
            // OnStopMedia. The lock must be free before Stop, which comes back into this method
            // and takes it again.
            script::VREFT<Item> owner = std::move(m_owner);
            guard.unlock();
            sound->Stop(); // reports the stop at once; no owner is left to hear it
            postScriptEvent(std::move(owner), "OnMediaLoopEnd");
        }
        else if (code == SX_EVENT_STOP)
        {
            std::unique_lock<std::mutex> guard(m_lock);
            script::VREFT<Item> owner = std::move(m_owner);
            guard.unlock();
            postScriptEvent(std::move(owner), "OnStopMedia");
        }
    }

private:
    std::mutex m_lock;
    script::VREFT<Item> m_owner;
    int32_t m_remaining;
};

float sixthRoot(float v)
{
    return static_cast<float>(std::pow(static_cast<double>(v), 1.0 / 6.0));
}
} // namespace

// Gives null for an empty name, a file that does not load or one without content. Otherwise the
// new resource owns the file.
VRes2Memory* LM3D_SndResFactory::CreateRes(const char* name, int)
{
    if (!name || !*name)
        return nullptr;
    auto* file = new File();
    if (!file->load(name, "rb") || file->size() <= 0)
    {
        delete file;
        return nullptr;
    }
    return new LM3D_SoundFile(name, file);
}

// The start-up initialiser publishes the manager, built first in this file.
static LM3D_SoundMgr s_soundMgr;
C3DSoundMgr* g_SoundMgr = &s_soundMgr;

LM3D_SoundMgr& LM3D_SoundMgr::instance()
{
    return s_soundMgr;
}

LM3D_SoundMgr::LM3D_SoundMgr() : m_autoSndMgr(new SX_AutoSndMgr()), m_mgrMedia(new SX_MgrMedia(nullptr))
{
    m_default3DBuffer.dwSize = sizeof(DS3DBUFFER);
    m_default3DBuffer.dwInsideConeAngle = 360;
    m_default3DBuffer.dwOutsideConeAngle = 360;
    m_default3DBuffer.vConeOrientation = {0.0f, 0.0f, 1.0f};
    m_default3DBuffer.lConeOutsideVolume = 0;
    m_default3DBuffer.flMinDistance = 1.0f;
    m_default3DBuffer.flMaxDistance = 1.0e9f;
    m_default3DBuffer.dwMode = DS3DMODE_NORMAL;
}

LM3D_SoundMgr::~LM3D_SoundMgr()
{
    // The media manager was given the sound manager as its device, so it is let go first.
    m_mediaVolumes.clear();
    m_mgrMedia = nullptr;
    m_autoSndMgr = nullptr;
    if (this == &s_soundMgr)
        lumo2::reportUnload("sound manager destroyed");
}

// Maps volume 0 to 1 onto DirectSound's scale of hundredths of a decibel through a sixth root: 1
// gives 0, 0.015625 gives -5000 and 0 gives -10000.
long LM3D_SoundMgr::SoundAttenuation(float volume)
{
    const float r = sixthRoot(volume);
    return static_cast<long>(std::trunc(static_cast<double>(r) * 10000.0)) - 10000;
}

// Linear, unlike the scale for sounds: a maximum of 0.8 and a factor of 0.5 give 4000 - 10000 =
// -6000.
long LM3D_SoundMgr::MediaAttenuation(float maxVolume, float factor)
{
    return static_cast<long>(std::trunc(static_cast<double>(maxVolume) * 10000.0 * static_cast<double>(factor))) -
           10000;
}

// Sets up the device on first use. PlaySnd and PlayMedia call it each time; once a DirectSound
// object exists it returns at once, and until then each call tries again.
void LM3D_SoundMgr::InitializeSound()
{
    if (m_autoSndMgr->get_DirectSound())
        return;
    if (!m_param.hWnd && Screen::screen)
        m_param.hWnd = Screen::screen->getHWnd();
    auto* factory = new LM3D_SndResFactory();
    m_autoSndMgr->set_ResFactory(factory);
    factory->Release();
    // The media manager shares the sound manager's device and must have it before Initialize.
    m_mgrMedia->set_Device(m_autoSndMgr);
    SX_MEDIA_DESC desc{};
    desc.hWnd = m_param.hWnd;
    desc.deviceIndex = 0;
    desc.cooperativeLevel = 2;
    desc.primaryChannels = 2;
    desc.primaryFrequency = 22050;
    desc.primaryBits = 16;
    desc.streamFlags = 0x88;
    desc.primaryFlags = 0x20090;
    desc.algorithm3D = &DS3DALG_HRTF_LIGHT;
    desc.volume = 0;
    desc.pan = 0;
    m_mgrMedia->Initialize(&desc);
    m_mgrMedia->set_Volume(MediaAttenuation(m_param.fMediaMaxVolume, 1.0f));
}

int64_t LM3D_SoundMgr::AddHandle(SX_Sound* sound)
{
    std::lock_guard<std::mutex> guard(m_handleLock);
    // The same sound object can come back for a new play. Its old handle is dropped, so a holder
    // of handle 5 cannot stop the play that now has handle 6.
    auto old = m_handleOf.find(sound);
    if (old != m_handleOf.end())
    {
        m_byHandle.erase(old->second);
        m_handleOf.erase(old);
    }
    const int64_t handle = ++m_lastHandle;
    m_byHandle[handle] = sound;
    m_handleOf[sound] = handle;
    return handle;
}

// Turns a handle into a sound and checks that the pool still has it. A dead entry leaves both
// maps, which must stay mirror images of each other.
SX_Sound* LM3D_SoundMgr::FindSnd(int64_t id)
{
    if (id <= 0)
        return nullptr;
    std::lock_guard<std::mutex> guard(m_handleLock);
    auto it = m_byHandle.find(id);
    if (it == m_byHandle.end())
        return nullptr;
    if (!m_autoSndMgr->CheckSndOk(it->second))
    {
        m_handleOf.erase(it->second);
        m_byHandle.erase(it);
        return nullptr;
    }
    return it->second;
}

int64_t LM3D_SoundMgr::PlaySnd(const char* file, Item* owner, SX_FX_EnvReverb* reverb)
{
    const float volume = m_param.fVolume * m_param.fSndMaxVolume;
    const long attenuation = SoundAttenuation(volume);
    // A silent sound that plays once is not started at all; a looping one is.
    if (attenuation == -10000 && m_param.nLoop == 0)
        return 0;
    qfx_singlebyte::XString name(file ? file : "");
    File::getFullFileName(name);
    InitializeSound();

    DWORD bufferFlags = 0;
    if (m_param.b3D)
        bufferFlags |= 0x20010;
    if (m_param.nLoop == 0)
        bufferFlags |= 0x200;
    bufferFlags |= m_param.dwBufferFlags;
    DWORD playFlags = SX_PLAY_QUEUED;
    if (m_param.nLoop != 0)
        playFlags |= 1;
    const GUID algorithm = m_param.b3D ? DS3DALG_HRTF_LIGHT : GUID_NULL;

    m_autoSndMgr->set_SndVolume(attenuation);
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "PlaySnd");
    SX_StaticSound* sound = m_autoSndMgr->PlaySoundA(static_cast<const char*>(name), playFlags, bufferFlags,
                                                     algorithm, reverb);
    probe->markEnd(__FILE__, __LINE__, "PlaySnd");
    if (!sound)
        return 0;
    // Pan is set only for sounds without 3D, scaled so that 0.5 becomes 5000.
    if (!m_param.b3D)
        sound->SetPan(static_cast<LONG>(std::trunc(static_cast<double>(m_param.fPan) * 10000.0)));
    const int64_t handle = AddHandle(sound);
    // The loop flag makes the device repeat without end, so a positive count is kept by a timer on
    // the owner: 1.5 seconds and 3 loops give 4500 ms. A negative count, or no owner, leaves the
    // sound looping until it is stopped. The timer text carries the handle, which finds nothing if
    // the sound has gone by then.
    if (m_param.nLoop > 0 && owner)
    {
        const double seconds = sound->GetDuration();
        const int interval = static_cast<int>(std::trunc(seconds * 1000.0 * m_param.nLoop));
        char text[96];
        std::snprintf(text, sizeof text, "snd_stop=%lld;OnSoundLoopEnd();", static_cast<long long>(handle));
        owner->setTimer(interval, text, nullptr, 1);
    }
    if (m_param.bAutoReset)
        m_param.ResetPlayFields();
    return handle;
}

// The flags can be combined and act in the order load, reset, play. Loading replaces the id passed
// in, and the id is returned even when it finds no media.
int64_t LM3D_SoundMgr::PlayMedia(const char* file, Item* owner, int, uint32_t flags, int64_t id)
{
    qfx_singlebyte::XString name(file ? file : "");
    File::getFullFileName(name);
    InitializeSound();
    if (flags & LM3D_MEDIA_LOAD)
        id = m_mgrMedia->Load(static_cast<const char*>(name));
    SX_StreamSound* media = id >= 0 && id <= INT32_MAX ? m_mgrMedia->GetSound(static_cast<int>(id)) : nullptr;
    if ((flags & LM3D_MEDIA_RESET) && media)
        media->Reset();
    if ((flags & LM3D_MEDIA_PLAY) && media)
    {
        auto* notify = new LM3D_MusicEventNotify(owner, m_param.nLoop);
        // The listener is attached before Play so that it hears this play's events. Release then
        // gives up the local reference.
        media->eventNotify = notify;
        notify->Release();
        media->Play(SX_PLAY_QUEUED, 0, nullptr);
        // Recorded after Play, because an entry that already exists is changed only while its
        // media is playing.
        RecordMediaVolume(id, 1.0f);
    }
    if (m_param.bAutoReset)
        m_param.ResetPlayFields();
    return id;
}

void LM3D_SoundMgr::StopSnd(int64_t id, Item*)
{
    if (SX_Sound* sound = FindSnd(id))
        sound->Stop();
}

// Returns 1 when the id names a media, whether or not it was playing.
int LM3D_SoundMgr::StopMedia(int64_t id, Item*)
{
    SX_StreamSound* media = id >= 0 && id <= INT32_MAX ? m_mgrMedia->GetSound(static_cast<int>(id)) : nullptr;
    if (!media)
        return 0;
    media->Stop();
    return 1;
}

void LM3D_SoundMgr::StopAllMedia()
{
    m_mgrMedia->StopAll();
}

void LM3D_SoundMgr::FinalCleanup()
{
    m_mgrMedia->FinalCleanup();
    m_autoSndMgr->FinalCleanup();
    // The qualified call runs the base class's own cleanup in addition to the one above.
    m_autoSndMgr->SX_Device::FinalCleanup();
    m_mediaVolumes.clear();
    std::lock_guard<std::mutex> guard(m_handleLock);
    m_byHandle.clear();
    m_handleOf.clear();
}

void LM3D_SoundMgr::ReleaseFreeSnd()
{
    // Items are told before the pool is cleaned. The handle lock is taken only after this call,
    // since a handler that looks up a sound takes the same lock.
    if (Screen::screen)
        Screen::screen->funtoallsub("NoticeFreeSnd", script::ARGS(), nullptr, 0);
    m_autoSndMgr->CleanFreeSnd();
    // Handles of the sounds the pool let go answer no sound from now on.
    std::lock_guard<std::mutex> guard(m_handleLock);
    for (auto it = m_byHandle.begin(); it != m_byHandle.end();)
    {
        if (m_autoSndMgr->CheckSndOk(it->second))
        {
            ++it;
            continue;
        }
        m_handleOf.erase(it->second);
        it = m_byHandle.erase(it);
    }
}

int LM3D_SoundMgr::ApplyListener()
{
    if (IDirectSound3DListener* listener = m_autoSndMgr->get_Listener())
        listener->SetAllParameters(&m_listener, DS3D_IMMEDIATE);
    return 0;
}

void LM3D_SoundMgr::CommitListener()
{
    if (IDirectSound3DListener* listener = m_autoSndMgr->get_Listener())
        listener->CommitDeferredSettings();
}

bool LM3D_SoundMgr::MediaPlaying(SX_Sound* media)
{
    return media && (media->get_Status() & DSBSTATUS_PLAYING) != 0;
}

// Keeps one factor per media id for SetMaxVolume. A known id is updated only while its media
// plays, otherwise the result is false; a new id is added without that test.
bool LM3D_SoundMgr::RecordMediaVolume(int64_t id, float factor)
{
    if (id < 0 || id > INT32_MAX)
        return false;
    for (MediaVolume& entry : m_mediaVolumes)
    {
        if (entry.id != id)
            continue;
        if (!MediaPlaying(m_mgrMedia->GetSound(entry.id)))
            return false;
        entry.factor = factor;
        return true;
    }
    m_mediaVolumes.push_back({static_cast<int32_t>(id), factor});
    return true;
}

// A which of 0 sets the media maximum, anything else the one for sounds. Each recorded media that
// is playing keeps its own factor: maximum 0.5 with factor 0.5 gives -7500.
void LM3D_SoundMgr::SetMaxVolume(float volume, int which)
{
    if (which == 0)
    {
        m_param.fMediaMaxVolume = volume;
        m_mgrMedia->set_Volume(MediaAttenuation(volume, 1.0f));
        for (const MediaVolume& entry : m_mediaVolumes)
        {
            SX_StreamSound* media = m_mgrMedia->GetSound(entry.id);
            if (MediaPlaying(media))
                media->SetVolume(MediaAttenuation(volume, entry.factor));
        }
        System::Print("SetMaxVolume %f\n", static_cast<double>(volume));
        return;
    }
    m_param.fSndMaxVolume = volume;
    m_autoSndMgr->set_SndVolume(SoundAttenuation(m_param.fVolume * volume));
    m_autoSndMgr->ApplySndVolume();
}

// The factor is relative to the media maximum and is recorded, so a later SetMaxVolume can apply
// it again.
void LM3D_SoundMgr::SetMediaVolume(int64_t id, float factor)
{
    if (id < 0 || id > INT32_MAX)
        return;
    SX_StreamSound* media = m_mgrMedia->GetSound(static_cast<int>(id));
    if (!media)
        return;
    media->SetVolume(MediaAttenuation(m_param.fMediaMaxVolume, factor));
    RecordMediaVolume(id, factor);
}

// Gives milliseconds, or 0 for an unknown id. isSound decides whether the id is a sound handle or
// a media id; the two are numbered separately.
int LM3D_SoundMgr::GetDuration(int64_t id, int isSound)
{
    SX_Sound* sound = nullptr;
    if (isSound)
        sound = FindSnd(id);
    else if (id >= 0 && id <= INT32_MAX)
        sound = m_mgrMedia->GetSound(static_cast<int>(id));
    if (!sound)
        return 0;
    return static_cast<int>(std::trunc(static_cast<double>(sound->GetDuration()) * 1000.0));
}
