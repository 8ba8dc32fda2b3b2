// The media manager: streamed media by index on one device.
#include "sxmgrmedia.h"

#include "sxdevice.h"

SX_MgrMedia::SX_MgrMedia(SX_Device* device) : m_pDevice(device) {}

SX_MgrMedia::~SX_MgrMedia()
{
    sounds.clear();
}

int SX_MgrMedia::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_SX_MgrMedia)
    {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

// Null repeats the set-up with the stored description. A new description replaces the stored one
// even when it is then refused for lacking a window.
int SX_MgrMedia::Initialize(const SX_MEDIA_DESC* newDesc)
{
    if (newDesc)
    {
        desc = *newDesc;
        if (!desc.hWnd)
            return 0;
        if (desc.cooperativeLevel == 0)
            desc.cooperativeLevel = DSSCL_NORMAL;
        if (desc.streamFlags == 0)
            desc.streamFlags = DEFAULT_STREAM_FLAGS;
        if (!desc.algorithm3D)
            desc.algorithm3D = &GUID_NULL;
    }
    if (!m_pDevice || !desc.hWnd)
        return 0;
    if (!m_pDevice->Initialize(desc.hWnd, desc.cooperativeLevel, int(desc.deviceIndex)))
        return 0;
    // A zero in any of the three leaves the primary buffer's format alone and still counts as
    // success.
    if (desc.primaryChannels == 0 || desc.primaryFrequency == 0 || desc.primaryBits == 0)
        return 1;
    return SUCCEEDED(m_pDevice->SetPrimaryBufferFormat(desc.primaryFlags, desc.primaryChannels,
                                                       desc.primaryFrequency, desc.primaryBits))
               ? 1
               : 0;
}

// Reuses the first idle sound or appends a new one: with 0 and 1 busy, index becomes 2. Single
// sounds are not removed from the list, so an index holds until FinalCleanup.
SX_StreamSound* SX_MgrMedia::GetFreeSnd(int& index)
{
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        if (sounds[i] && !sounds[i]->IsBusy())
        {
            index = int(i);
            return sounds[i];
        }
    }
    if (!m_pDevice)
        return nullptr;
    index = int(sounds.size());
    sounds.push_back(REF<SX_StreamSound>(new SX_StreamSound(m_pDevice)));
    return sounds.back();
}

int SX_MgrMedia::Load(const char* name)
{
    if (!m_pDevice)
        return -1;
    REF<SX_BufferReader> reader = m_pDevice->CreateBufferReader(name);
    if (!reader)
        return -1;
    int index = -1;
    // A successful load leaves the sound reserved, so the next Load picks another index until this
    // one is stopped.
    SX_StreamSound* sound = GetFreeSnd(index);
    if (!sound)
        return -1;
    // A medium always streams, whatever its size.
    if (FAILED(sound->Load(reader, desc.streamFlags, GUID_NULL)))
        return -1;
    sound->SetVolume(desc.volume);
    sound->SetPan(desc.pan);
    return index;
}

// Null is refused and keeps the current device. On a real change the sounds go first, since they
// are bound to the old device, and all indices become invalid.
SX_Device* SX_MgrMedia::set_Device(SX_Device* device)
{
    if (!device)
        return nullptr;
    if (device == m_pDevice)
        return device;
    FinalCleanup();
    m_pDevice = device;
    return device;
}

// Stopping also clears the reservations, which makes the sounds available to Load again.
void SX_MgrMedia::StopAll()
{
    for (REF<SX_StreamSound>& sound : sounds)
        if (sound)
            sound->Stop();
}

void SX_MgrMedia::FinalCleanup()
{
    StopAll();
    // Cleaning up explicitly releases the buffers even if someone else still holds a reference to
    // a sound.
    for (REF<SX_StreamSound>& sound : sounds)
        if (sound)
            sound->FinalCleanup();
    sounds.clear();
}
