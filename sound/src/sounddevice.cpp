// The sound device: driver list, DirectSound objects, the worker thread for
// queued play requests and the resource chain.
#include "sxdevice.h"

#include <algorithm>
#include <cstring>

#include "file_2_memory.h"
#include "sxreaders.h"
#include "sxrelease.h"
#include "sxstaticsound.h"
#include "sxstreamsound.h"

// ------------------------------------------------------------ driver list

SX_EnumDevice::SX_EnumDevice(int capture) : capture(capture != 0) {}

// Called by DirectSound once per driver, with the vector passed as context. The default driver
// comes with a null GUID and is marked by flag 1. Returning TRUE keeps the enumeration going.
static BOOL AppendDevice(GUID* guid, const char* description, const char* module, void* context)
{
    auto* list = static_cast<std::vector<SX_DEVICE_ENTRY>*>(context);
    SX_DEVICE_ENTRY entry{};
    if (guid)
        entry.guid = *guid;
    entry.flag = guid ? 0 : 1;
    entry.description = description ? description : "";
    entry.module = module ? module : "";
    list->push_back(entry);
    return TRUE;
}

void SX_EnumDevice::EnumDevice()
{
    if (capture)
        DirectSoundCaptureEnumerateA(AppendDevice, &devices);
    else
        DirectSoundEnumerateA(AppendDevice, &devices);
}

// ------------------------------------------------------------ device

struct SX_WorkerRun
{
    // The events are shared by the device and its worker thread, so the worker can still test quit
    // after the device has been destroyed.
    DSEvent quit;
    DSEvent work;
};

SX_Device::SX_Device(VIUnknown* outer) : AuxIUnknown<SX_Device, VIUnknown>(outer), m_enum(0)
{
    m_pipe.reserve(16);
    m_resFactory = REF<VResFactory>(new VFile2ResFactory());
}

SX_Device::~SX_Device()
{
    // The owner has normally cleaned up already (then this does nothing);
    // otherwise a running worker or a sound still bound to the chain would
    // call into a destroyed device.
    SX_Device::FinalCleanup();
    // Released from a queued play's event: the worker is this thread. It
    // touches nothing of the device once it is back from that play.
    std::lock_guard<std::mutex> guard(m_retiredLock);
    for (std::thread& t : m_retiredWorkers)
    {
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the process, so the current thread is detached instead.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
    m_retiredWorkers.clear();
}

int SX_Device::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_SX_Device)
    {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Passing null brings back the default file factory rather than leaving the device without one.
VResFactory* SX_Device::set_ResFactory(VResFactory* factory)
{
    if (factory)
        m_resFactory = factory; // adds a reference of its own
    else
        m_resFactory = REF<VResFactory>(new VFile2ResFactory());
    return m_resFactory;
}

int SX_Device::Initialize(HWND window, DWORD cooperativeLevel, int deviceIndex)
{
    m_enum.EnumDevice();
    FinalCleanup();
    // A derived FinalCleanup (the automatic manager's) may leave the device
    // part alone; the old worker and DirectSound object must not outlive
    // this call.
    SX_Device::FinalCleanup();

    if (m_enum.devices.empty())
        return 0;
    // An index out of range falls back to the first entry: with three devices, both -1 and 5
    // select entry 0.
    if (deviceIndex < 0 || size_t(deviceIndex) >= m_enum.devices.size())
        deviceIndex = 0;
    const SX_DEVICE_ENTRY& entry = m_enum.devices[size_t(deviceIndex)];

    IDirectSound8* ds = nullptr;
    // A flagged entry has no GUID of its own, so null is passed to ask for the default device.
    if (FAILED(DirectSoundCreate8(entry.flag > 0 ? nullptr : &entry.guid, &ds, nullptr)) || !ds)
        return 0;
    if (FAILED(ds->SetCooperativeLevel(window, cooperativeLevel)))
    {
        ds->Release();
        return 0;
    }
    m_pDS = ds;

    // Each start gets its own pair of events. A retired worker keeps the old pair, whose quit
    // stays set, so it cannot take work meant for the new one.
    m_workerRun = std::make_shared<SX_WorkerRun>();
    m_pQuitEvent = &m_workerRun->quit;
    m_pWorkEvent = &m_workerRun->work;
    try
    {
        m_worker = std::thread(&SX_Device::WorkerMain, this, m_workerRun);
    }
    catch (const std::system_error&)
    {
        DeleteWorkerEvents();
        return 0;
    }
    return 1;
}

void SX_Device::ReleasePrimary()
{
    // The listener was obtained from the primary buffer, so it goes first.
    SX_ReleaseClear(m_pListener);
    SX_ReleaseClear(m_pPrimary);
}

// Replaces the primary buffer and fits the requested format to what the device supports. The old
// buffer is released before any check, so a failing call does not keep it.
HRESULT SX_Device::SetPrimaryBufferFormat(DWORD flags, DWORD channels, DWORD frequency, DWORD bits)
{
    ReleasePrimary();
    if (!m_pDS)
        return CO_E_NOTINITIALIZED;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16))
        return E_INVALIDARG;

    // No size or wave format is given, because DirectSound requires both to be empty for a primary
    // buffer; the format follows through SetFormat.
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_32BIT;
    desc.dwFlags = flags | DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    HRESULT hr = m_pDS->CreateSoundBuffer(&desc, &primary, nullptr);
    if (FAILED(hr))
        return hr;
    m_pPrimary = primary;

    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    hr = m_pDS->GetCaps(&caps);
    if (FAILED(hr))
        return hr;
    // Falls back to the other channel count if the wanted one is missing. With neither supported,
    // 2 becomes 1, then 2 again, and the third test rejects it.
    if (channels == 2 && !(caps.dwFlags & DSCAPS_PRIMARYSTEREO))
        channels = 1;
    if (channels == 1 && !(caps.dwFlags & DSCAPS_PRIMARYMONO))
        channels = 2;
    if (channels == 2 && !(caps.dwFlags & DSCAPS_PRIMARYSTEREO))
        return E_INVALIDARG;
    // Same scheme for the sample size: 16 drops to 8 on an 8-bit device, while with neither
    // supported it returns to 16 and fails.
    if (bits == 16 && !(caps.dwFlags & DSCAPS_PRIMARY16BIT))
        bits = 8;
    if (bits == 8 && !(caps.dwFlags & DSCAPS_PRIMARY8BIT))
        bits = 16;
    if (bits == 16 && !(caps.dwFlags & DSCAPS_PRIMARY16BIT))
        return E_INVALIDARG;
    frequency = std::max(frequency, caps.dwMinSecondarySampleRate);
    frequency = std::min(frequency, caps.dwMaxSecondarySampleRate);

    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = uint16_t(channels);
    format.nSamplesPerSec = frequency;
    format.wBitsPerSample = uint16_t(bits);
    // For example, 16 bits and 2 channels give 4 bytes a frame, and at 44100 Hz 176400 bytes a
    // second.
    format.nBlockAlign = uint16_t(bits / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * frequency;
    format.cbSize = 0;
    hr = m_pPrimary->SetFormat(&format);
    if (FAILED(hr))
        return hr;

    void* listener = nullptr;
    // The listener is optional: if the query fails, m_pListener stays null and the call still
    // succeeds.
    if (SUCCEEDED(m_pPrimary->QueryInterface(IID_IDirectSound3DListener, &listener)))
        m_pListener = static_cast<IDirectSound3DListener*>(listener);
    return S_OK;
}

// ------------------------------------------------------------ worker thread

void SX_Device::__PushPipe(SX_Sound* sound, DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb)
{
    if (!sound)
        return;
    // Removed for both paths below, so the Play that finally runs does not see a request to queue.
    flags &= ~SX_PLAY_QUEUED;
    // With no worker running the sound is played at once on the calling thread.
    if (!m_worker.joinable())
    {
        sound->Play(flags, priority, reverb);
        return;
    }
    {
        std::lock_guard<xlock> guard(m_pipeLock);
        SX_PipeItem item{};
        item.sound = sound; // a reference of the request's own
        item.flags = flags;
        item.priority = priority;
        item.reverb = reverb;
        m_pipe.push_back(std::move(item));
    }
    // Set after the item is in the pipe, so the worker finds it when it wakes.
    m_pWorkEvent->Set();
}

void SX_Device::WorkerMain(std::shared_ptr<SX_WorkerRun> run)
{
    std::vector<SX_PipeItem> work;
    work.reserve(16);
    DSEvent* events[2] = {&run->quit, &run->work};
    for (;;)
    {
        // Only index 1, the work event, continues; quit or a failed wait ends the thread.
        if (DSEvent::WaitAny(events, 2) != 1)
            return;
        {
            std::lock_guard<xlock> guard(m_pipeLock);
            // The whole pipe is taken in one swap, so the lock is not held during Play, and an
            // event handler may queue more sounds. Requests pushed before the worker woke are
            // played in one batch, in order.
            work.swap(m_pipe);
        }
        for (SX_PipeItem& item : work)
        {
            item.sound->Play(item.flags, item.priority, item.reverb);
            // The play's events may have cleaned up or released the device:
            // then the quit is set, and the device may be gone.
            if (run->quit.IsSet())
                return; // the requests left are released unplayed with work
        }
        // Drops the references to the played sounds now instead of holding them until the next
        // batch.
        work.clear();
    }
}

// Ends the current worker and waits for it, except when called from the worker itself, as from a
// play's event. That thread is then parked in m_retiredWorkers, to be joined later from another
// thread or detached by the destructor.
void SX_Device::StopWorker()
{
    JoinRetiredWorkers();
    if (m_worker.joinable())
    {
        m_pQuitEvent->Set();
        if (m_worker.get_id() == std::this_thread::get_id())
        {
            std::lock_guard<std::mutex> guard(m_retiredLock);
            m_retiredWorkers.push_back(std::move(m_worker));
        }
        else
            m_worker.join();
    }
    DeleteWorkerEvents();
}

void SX_Device::JoinRetiredWorkers()
{
    // Threads are moved out under the lock but joined outside it, because a retiring worker may
    // still need m_retiredLock to finish.
    std::vector<std::thread> joinable;
    {
        std::lock_guard<std::mutex> guard(m_retiredLock);
        for (auto it = m_retiredWorkers.begin(); it != m_retiredWorkers.end();)
        {
            if (it->get_id() != std::this_thread::get_id())
            {
                joinable.push_back(std::move(*it));
                it = m_retiredWorkers.erase(it);
            }
            else
                ++it;
        }
    }
    for (std::thread& t : joinable)
        t.join();
}

void SX_Device::DeleteWorkerEvents()
{
    // Gives up only the device's share; a worker still running holds its own, so its events stay
    // valid.
    m_workerRun.reset();
    m_pQuitEvent = m_pWorkEvent = nullptr;
}

// The order matters: the worker stops first so that it starts no more plays, then queued requests
// are dropped, the chain is emptied, and the DirectSound object goes last. Calling it again on a
// cleaned-up device finds nothing to do.
int SX_Device::FinalCleanup()
{
    StopWorker();
    {
        std::vector<SX_PipeItem> dropped;
        {
            std::lock_guard<xlock> guard(m_pipeLock);
            dropped.swap(m_pipe);
        }
        // Released outside the lock: a last reference may run a destructor.
    }
    // The tail is read afresh each round, since cleaning one resource may unlink others. The chain
    // lock is let go before the clean-up, which takes it again in DelResourceObject. Resources go
    // newest first.
    for (;;)
    {
        SX_ResChain* tail;
        {
            std::lock_guard<std::mutex> guard(m_chainLock);
            tail = m_pTail;
        }
        if (!tail)
            break;
        tail->FinalCleanup();
        // A resource whose clean-up forgot to unbind must not stall the walk.
        DelResourceObject(tail);
    }
    ReleasePrimary();
    SX_ReleaseClear(m_pDS);
    return 1;
}

// ------------------------------------------------------------ resource chain

void SX_Device::AddResourceObject(SX_ResChain* object)
{
    if (!object)
        return;
    // The chain holds plain pointers without references, so an object must unlink itself before
    // its memory goes.
    std::lock_guard<std::mutex> guard(m_chainLock);
    if (object->m_pDevice)
        return;
    object->m_pPrev = m_pTail;
    object->m_pNext = nullptr;
    if (m_pTail)
        m_pTail->m_pNext = object;
    else
        m_pHead = object;
    m_pTail = object;
    object->m_pDevice = this;
}

void SX_Device::DelResourceObject(SX_ResChain* object)
{
    if (!object)
        return;
    std::lock_guard<std::mutex> guard(m_chainLock);
    // An object that is unbound, or bound to another device, is left alone, which makes repeated
    // calls do nothing.
    if (object->m_pDevice != this)
        return;
    // Head and tail move first, while the object's own links are still intact. Removing C from
    // A-B-C makes B the tail and clears B's next link.
    if (m_pHead == object)
        m_pHead = object->m_pNext;
    if (m_pTail == object)
        m_pTail = object->m_pPrev;
    if (object->m_pPrev)
        object->m_pPrev->m_pNext = object->m_pNext;
    if (object->m_pNext)
        object->m_pNext->m_pPrev = object->m_pPrev;
    object->m_pPrev = object->m_pNext = nullptr;
    object->m_pDevice = nullptr;
}

// ------------------------------------------------------------ sounds by name

REF<SX_BufferReader> SX_Device::OpenReader(const char* name)
{
    if (!m_resFactory || !name)
        return REF<SX_BufferReader>();
    REF<VRes2Memory> res(m_resFactory->CreateRes(name, 0));
    if (!res)
        return REF<SX_BufferReader>();
    const void* data = res->Ptr();
    if (!data)
        return REF<SX_BufferReader>();
    REF<SX_BufferReader> reader = SX_HlpCreateBufferReader(data, res->Length());
    // A reader that fails to open is dropped, but control still reaches Free below so that the use
    // of the resource is given back.
    if (reader && FAILED(reader->Open(res)))
        reader = nullptr;
    res->Free(); // the use taken by Ptr above; the reader keeps one of its own
    return reader;
}

REF<SX_BufferReader> SX_Device::CreateBufferReader(const char* name)
{
    return OpenReader(name);
}

REF<SX_Sound> SX_Device::CreateSound(const char* name, DWORD flags, GUID algorithm3D)
{
    REF<SX_BufferReader> reader = OpenReader(name);
    if (!reader)
        return REF<SX_Sound>();
    REF<SX_Sound> sound;
    // Data of exactly SX_STATIC_MAXSIZE bytes is still loaded as a static sound; anything larger
    // is streamed.
    if (reader->GetSize() <= SX_STATIC_MAXSIZE)
        sound = REF<SX_Sound>(new SX_StaticSound(this));
    else
        sound = REF<SX_Sound>(new SX_StreamSound(this));
    if (FAILED(sound->Load(reader, flags, algorithm3D)))
        return REF<SX_Sound>();
    return sound;
}

// Loads into a sound the caller made, so the choice between static and streamed is already settled
// and size is not checked here.
int SX_Device::LoadSound(SX_Sound& sound, const char* name, DWORD flags, REFGUID algorithm3D)
{
    REF<SX_BufferReader> reader = OpenReader(name);
    if (!reader)
        return 0;
    return SUCCEEDED(sound.Load(reader, flags, algorithm3D)) ? 1 : 0;
}
