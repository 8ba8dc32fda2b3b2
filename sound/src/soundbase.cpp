// The sound base and the resource chain link: buffer controls shared by
// static and streamed sounds, lost-buffer recovery, channel conversion and
// the per-reader locks.
#include <cstring>
#include <map>
#include <stdexcept>

#include "sxdevice.h"
#include "sxsound.h"
#include "sxsoundfx.h"

// ------------------------------------------------------------ chain link

SX_ResChain::SX_ResChain(SX_Device* device)
{
    BindDevice(device);
}

// Unlinks only while still bound. DelResourceObject clears m_pDevice, so an object already cleaned
// up by the device is not unlinked twice.
SX_ResChain::~SX_ResChain()
{
    if (m_pDevice)
        m_pDevice->DelResourceObject(this);
}

// A null device throws before anything is linked. An object that already has a device keeps it,
// because AddResourceObject ignores bound objects.
void SX_ResChain::BindDevice(SX_Device* device)
{
    if (!device)
        throw std::invalid_argument("SX_ResChain要求一个合法的设备指针");
    device->AddResourceObject(this);
}

int SX_ResChain::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_SX_ResChain)
    {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Only leaves the chain; the object itself is not deleted here. SX_Device::FinalCleanup calls this
// for the tail object until the chain is empty.
int SX_ResChain::FinalCleanup()
{
    if (m_pDevice)
        m_pDevice->DelResourceObject(this);
    return 1;
}

// ------------------------------------------------------------ reader locks

namespace
{
// One lock per reader, shared by every sound that holds the reader. Entries
// die with the last sound holding them; dead ones are swept on insertion.
std::mutex g_readerLocksGuard;
// Keyed by address and holding weak pointers, so the map keeps neither reader nor lock alive. If a
// new reader lands on an old address after its holders are gone, the expired entry is replaced
// with a new mutex.
std::map<const SX_BufferReader*, std::weak_ptr<std::mutex>> g_readerLocks;

std::shared_ptr<std::mutex> ReaderLockFor(const SX_BufferReader* reader)
{
    std::lock_guard<std::mutex> guard(g_readerLocksGuard);
    auto it = g_readerLocks.find(reader);
    if (it != g_readerLocks.end())
    {
        if (std::shared_ptr<std::mutex> lock = it->second.lock())
            return lock;
    }
    // The sweep also drops an expired entry for this very reader. It runs only when a new lock is
    // needed, so a lookup that hits stays cheap.
    for (auto i = g_readerLocks.begin(); i != g_readerLocks.end();)
        i = i->second.expired() ? g_readerLocks.erase(i) : std::next(i);
    auto lock = std::make_shared<std::mutex>();
    g_readerLocks[reader] = lock;
    return lock;
}
} // namespace

// Swaps reader and lock as a pair. The lock is fetched first, so an allocation failure there
// leaves the old pair untouched.
void SX_Sound::HoldReader(SX_BufferReader* reader)
{
    if (reader == m_reader.get() && (m_readerLock || !reader))
        return;
    std::shared_ptr<std::mutex> lock = reader ? ReaderLockFor(reader) : nullptr;
    m_reader = reader;
    m_readerLock = std::move(lock);
}

// Returns an empty lock when no reader is held, so callers can use the result the same way either
// way. The caller must keep the returned object for as long as it uses the reader.
std::unique_lock<std::mutex> SX_Sound::LockReader()
{
    if (!m_readerLock)
        return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(*m_readerLock);
}

// ------------------------------------------------------------ sound

SX_Sound::SX_Sound(SX_Device* device)
{
    BindDevice(device);
}

SX_Sound::~SX_Sound()
{
    HoldReader(nullptr);
    eventNotify = nullptr;
    if (get_Device())
        get_Device()->DelResourceObject(this);
}

int SX_Sound::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_SX_ResChain || iid == IID_SX_Sound)
    {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

SX_Sound* SX_Sound::Clone()
{
    return nullptr;
}

void SX_Sound::Notify(uint32_t code, HRESULT result)
{
    // The local reference keeps the listener alive even if its handler replaces or clears
    // eventNotify during the call.
    REF<SX_EventNotify> listener = eventNotify;
    if (listener)
        listener->OnSoundEvent(this, code, result);
}

// Without a buffer the status reads as terminated; a failed query gives 0, which reads as not
// playing.
DWORD SX_Sound::get_Status()
{
    if (!m_pBuffer)
        return DSBSTATUS_TERMINATED;
    DWORD status = 0;
    if (FAILED(m_pBuffer->GetStatus(&status)))
        return 0;
    return status;
}

LONG SX_Sound::get_Volume()
{
    LONG volume = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetVolume(&volume)))
        return DSBVOLUME_MIN;
    return volume;
}

LONG SX_Sound::get_Pan()
{
    LONG pan = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetPan(&pan)))
        return 0;
    return pan;
}

DWORD SX_Sound::get_Frequency()
{
    DWORD frequency = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetFrequency(&frequency)))
        return 0;
    return frequency;
}

int SX_Sound::SetVolume(LONG volume)
{
    return m_pBuffer && SUCCEEDED(m_pBuffer->SetVolume(volume)) ? 1 : 0;
}

int SX_Sound::SetPan(LONG pan)
{
    return m_pBuffer && SUCCEEDED(m_pBuffer->SetPan(pan)) ? 1 : 0;
}

int SX_Sound::SetFrequency(DWORD frequency)
{
    return m_pBuffer && SUCCEEDED(m_pBuffer->SetFrequency(frequency)) ? 1 : 0;
}

int SX_Sound::Update3dInfo(DS3DBUFFER& params, DWORD apply)
{
    // The effects get the new 3D parameters only after the sound's own buffer has accepted them.
    if (!m_p3DBuffer || FAILED(m_p3DBuffer->SetAllParameters(&params, apply)))
        return 0;
    if (mgrFx)
        mgrFx->Update3dFxFor(*this, params);
    return 1;
}

int SX_Sound::Reset()
{
    m_played.store(0);
    return SetPosition(0.0f);
}

void SX_Sound::ClearFx()
{
    // The member is cleared before the manager is called, so anything that re-enters during the
    // clean-up finds no manager and does not clear twice.
    SX_MgrFx* manager = mgrFx;
    mgrFx = nullptr;
    if (manager)
        manager->ClearFxFor(*this);
}

const char* SX_Sound::GetName()
{
    SX_BufferReader* reader = m_reader;
    if (!reader || !reader->get_Res())
        return nullptr;
    return reader->get_Res()->Name();
}

// Returns S_FALSE when the buffer was not lost. After a successful Restore the memory is back but
// its contents are not, so *restored = 1 tells the caller to fill it again.
HRESULT SX_Sound::RestoreBuffer(IDirectSoundBuffer* buffer, int* restored)
{
    if (!buffer)
        return CO_E_NOTINITIALIZED;
    if (restored)
        *restored = 0;
    DWORD status = 0;
    HRESULT hr = buffer->GetStatus(&status);
    if (FAILED(hr))
        return hr;
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_FALSE;
    hr = buffer->Restore();
    if (SUCCEEDED(hr) && restored)
        *restored = 1;
    return hr;
}

// dstBytes measures the destination; the source must hold twice that for stereo to mono, and half
// for mono to stereo. Other channel pairs, equal counts included, copy nothing.
void SX_Sound::ConvertChannels(int dstChannels, int srcChannels, int bits, void* dst, const void* src,
                               uint32_t dstBytes)
{
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return;
    const uint32_t sample = uint32_t(bits / 8);
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    if (srcChannels == 2 && dstChannels == 1)
    {
        // Keeps the first channel and drops the second, without mixing. With 16 bits and dstBytes
        // 8, four samples are read from source offsets 0, 4, 8 and 12.
        const uint32_t count = dstBytes / sample;
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(d + i * sample, s + i * 2 * sample, sample);
    }
    else if (srcChannels == 1 && dstChannels == 2)
    {
        // Writes each sample twice. With 16 bits and dstBytes 8, count is 2, so 4 source bytes
        // fill two stereo frames.
        const uint32_t count = dstBytes / (2 * sample);
        for (uint32_t i = 0; i < count; ++i)
        {
            std::memcpy(d + i * 2 * sample, s + i * sample, sample);
            std::memcpy(d + i * 2 * sample + sample, s + i * sample, sample);
        }
    }
}
