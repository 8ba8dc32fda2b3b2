#pragma once
// Music and other long media: a device initialised from one description
// record and a growing list of streamed sounds, a stopped one being reused
// by the next load. Callers address a medium by the index Load returns.
#include <cstdint>
#include <vector>

#include "dsound.h"
#include "orvanesound_api.h"
#include "sxiodef.h"
#include "sxstreamsound.h"
#include "vobject.h"

class SX_Device;

struct SX_MEDIA_DESC
{
    HWND hWnd;                 // window for the cooperative level; required
    uint32_t deviceIndex;      // into the device's driver list
    uint32_t cooperativeLevel; // 0: DSSCL_NORMAL
    uint32_t primaryChannels;  // primaryChannels, primaryFrequency and
    uint32_t primaryFrequency; // primaryBits all non-zero: the primary
    uint32_t primaryBits;      // buffer gets that format
    uint32_t streamFlags;      // buffer flags of every medium; 0: 200
    uint32_t primaryFlags;     // buffer flags of the primary buffer
    const GUID* algorithm3D;   // kept only: media load with the null GUID
    int32_t volume;            // given to each medium after loading
    int32_t pan;
};

inline constexpr uint64_t IID_SX_MgrMedia = qfxMakeId(0xFA4DD956, 0x4856000D);

class ORVANESOUND_API SX_MgrMedia : public AuxIUnknown<SX_MgrMedia, VIUnknown>
{
public:
    static constexpr uint32_t DEFAULT_STREAM_FLAGS = 200; // volume, pan, software

    explicit SX_MgrMedia(SX_Device* device = nullptr);
    // Empties the list without cleaning the media up.
    ~SX_MgrMedia() override;

    int QueryInterface(uint64_t iid, void** out) override;

    // With a description: keeps a copy (defaults applied); null reuses the
    // one kept. Initialises the device and, when asked, its primary format.
    int Initialize(const SX_MEDIA_DESC* desc);
    // The index of the loaded medium, or -1.
    int Load(const char* name);
    // The first listed sound that is neither playing nor reserved, or a new
    // one appended; index receives its place.
    SX_StreamSound* GetFreeSnd(int& index);
    // Another device ends all media first; null changes nothing.
    SX_Device* set_Device(SX_Device* device);
    SX_Device* get_Device() const { return m_pDevice; }
    void StopAll();
    void FinalCleanup();

    SX_StreamSound* GetSound(int index) const
    {
        return index >= 0 && size_t(index) < sounds.size() ? sounds[size_t(index)].get() : nullptr;
    }
    // For later loads; loaded media keep their volume.
    void set_Volume(int32_t volume) { desc.volume = volume; }
    const SX_MEDIA_DESC& get_Desc() const { return desc; }

    std::vector<REF<SX_StreamSound>> sounds;

protected:
    SX_MEDIA_DESC desc{};
    SX_Device* m_pDevice = nullptr;
};
