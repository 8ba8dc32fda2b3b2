#pragma once
// The sound device: one DirectSound device for a window, its primary buffer
// and 3D listener, the factory that finds sound data by name, the chain of
// every sound made on it, and a worker thread that carries out play
// requests queued from other threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dsound.h"
#include "orvanesound_api.h"
#include "qfxstring.h"
#include "sxiodef.h"
#include "sxsound.h"
#include "vobject.h"
#include "vres2memory.h"
#include "xlock.h"

struct SX_DEVICE_ENTRY
{
    GUID guid; // all zero for the primary driver
    qfx_singlebyte::XString description;
    qfx_singlebyte::XString module;
    int32_t flag; // 1 when the enumeration gave no GUID (the primary driver)
};

// The output (or capture) drivers DirectSound lists.
class ORVANESOUND_API SX_EnumDevice
{
public:
    explicit SX_EnumDevice(int capture = 0);

    // Appends one entry per driver; the list is not emptied first.
    void EnumDevice();

    std::vector<SX_DEVICE_ENTRY> devices;
    bool capture;
};

// One queued play request; holds a reference to the sound. The reverb
// request is the caller's and must outlive the request.
struct SX_PipeItem
{
    REF<SX_Sound> sound;
    DWORD flags;
    DWORD priority;
    SX_FX_EnvReverb* reverb;
};

inline constexpr uint64_t IID_SX_Device = qfxMakeId(0xB0EF6023, 0x48508467);

struct SX_WorkerRun;

class ORVANESOUND_API SX_Device : public AuxIUnknown<SX_Device, VIUnknown>
{
public:
    explicit SX_Device(VIUnknown* outer = nullptr);
    // Cleans up what the owner's FinalCleanup left.
    ~SX_Device() override;

    // Answers 0 and IID_SX_Device.
    int QueryInterface(uint64_t iid, void** out) override;
    // Stops the worker thread, drops queued requests, cleans up every sound
    // of the chain and releases the DirectSound objects.
    virtual int FinalCleanup();

    // Opens driver deviceIndex of the list (the first one when the index is
    // past the end) for window at the cooperative level and starts the
    // worker thread; 1 on success, 0 on failure. A second call shuts down
    // what the first opened before it opens again.
    int Initialize(HWND window, DWORD cooperativeLevel, int deviceIndex);
    // The primary buffer's format, fitted to the device's capabilities; its
    // 3D listener is kept when the buffer offers one.
    HRESULT SetPrimaryBufferFormat(DWORD flags, DWORD channels, DWORD frequency, DWORD bits);
    // Installs factory (a new file factory for null); the factory in use.
    VResFactory* set_ResFactory(VResFactory* factory);

    // Queues a play request for the worker thread (the queued-play flag is
    // taken off); without a worker the sound plays at once on this thread.
    void __PushPipe(SX_Sound* sound, DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb);

    void AddResourceObject(SX_ResChain* object);
    void DelResourceObject(SX_ResChain* object);

    // An opened reader for the named sound data, or null.
    REF<SX_BufferReader> CreateBufferReader(const char* name);
    // A loaded sound: static up to SX_STATIC_MAXSIZE PCM bytes, streamed
    // above; null on failure.
    REF<SX_Sound> CreateSound(const char* name, DWORD flags, GUID algorithm3D);
    // Loads the named data into sound; 1 on success, 0 on failure.
    int LoadSound(SX_Sound& sound, const char* name, DWORD flags, REFGUID algorithm3D);

    IDirectSound8* get_DirectSound() const { return m_pDS; }
    IDirectSound3DListener* get_Listener() const { return m_pListener; }
    const SX_EnumDevice& get_EnumDevice() const { return m_enum; }

    // The largest data a device loads as a static sound.
    static constexpr uint32_t SX_STATIC_MAXSIZE = 352800;

protected:
    void WorkerMain(std::shared_ptr<SX_WorkerRun> run);
    // Tells the worker to quit and joins it; called on the worker itself (a
    // queued play's event cleaning the device up), it only tells it, and the
    // thread is joined by the next call from another thread.
    void StopWorker();
    void DeleteWorkerEvents();
    void JoinRetiredWorkers();
    // Releases the 3D listener and the primary buffer it belongs to.
    void ReleasePrimary();
    // The factory's resource for name, opened in a reader; null on failure.
    REF<SX_BufferReader> OpenReader(const char* name);

    // The events of the current worker's run, which owns them: a worker that
    // was told to quit from its own thread still waits on them after the
    // device has let go of the run.
    DSEvent* m_pQuitEvent = nullptr;
    DSEvent* m_pWorkEvent = nullptr;
    std::shared_ptr<SX_WorkerRun> m_workerRun;
    std::thread m_worker;
    std::mutex m_retiredLock;
    std::vector<std::thread> m_retiredWorkers;
    // Guards the pipe; held only to append or to swap.
    xlock m_pipeLock;
    std::vector<SX_PipeItem> m_pipe;
    SX_EnumDevice m_enum;
    REF<VResFactory> m_resFactory;
    IDirectSound8* m_pDS = nullptr;
    IDirectSoundBuffer* m_pPrimary = nullptr;
    IDirectSound3DListener* m_pListener = nullptr;
    // Guards the chain's links. Sounds may be made on several threads (the
    // automatic manager loads and duplicates outside its pool lock).
    std::mutex m_chainLock;
    SX_ResChain* m_pHead = nullptr;
    SX_ResChain* m_pTail = nullptr;
};
