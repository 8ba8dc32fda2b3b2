#pragma once
// The process-wide sound manager: short sounds through the pooled automatic
// manager, music and other long media through the media manager, loop
// counting reported to the owning item's script, the settings record for
// the next play, the 3D listener, separate master volumes for sounds and
// media, and every sound file read through the runtime's File.
//
// Sound ids are handles of the manager's own table (positive, 64-bit), never
// addresses: a script that keeps one can only hand back a number the manager
// checks. Media ids are the media manager's indexes.
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dsound.h"
#include "lumo2_api.h"
#include "sxautosndmgr.h"
#include "sxmgrmedia.h"
#include "vres2memory.h"

class Item;
struct SX_FX_EnvReverb;

// Settings for the next play. Other libraries write its fields through
// GetSndParam, so the order and widths stay; only hWnd is pointer-wide.
struct LM3D_SndParam
{
    float fVolume = 1.0f;
    uint32_t dwBufferFlags = 0x80;
    uint32_t dwReserved1 = 0;
    uint32_t dwReserved2 = 0;
    uint32_t dwReserved3 = 0;
    float fPan = 0.0f;
    int32_t nLoop = 0;
    int32_t b3D = 0;
    int32_t bAutoReset = 1;
    float fSndMaxVolume = 1.0f;
    float fMediaMaxVolume = 1.0f;
    HWND hWnd = nullptr;
    int32_t nReserved = 32;

    // The fields one play uses back at their defaults.
    void ResetPlayFields();
};

// Flags of PlayMedia.
enum : uint32_t
{
    LM3D_MEDIA_LOAD = 1,
    LM3D_MEDIA_PLAY = 2,
    LM3D_MEDIA_RESET = 4,
};

class LUMO2_API C3DSoundMgr
{
public:
    virtual LM3D_SndParam* GetSndParam() = 0;
    virtual DS3DBUFFER* GetDefault3DBuffer() = 0;
    virtual DS3DLISTENER* GetListener() = 0;
    virtual int ApplyListener() = 0;
    // The sound's id, 0 when nothing plays.
    virtual int64_t PlaySnd(const char* file, Item* owner, SX_FX_EnvReverb* reverb) = 0;
    virtual int64_t PlayMedia(const char* file, Item* owner, int unused, uint32_t flags, int64_t id) = 0;
    virtual void StopSnd(int64_t id, Item* item) = 0;
    virtual int StopMedia(int64_t id, Item* item) = 0;
    virtual void StopAllMedia() = 0;
    virtual void FinalCleanup() = 0;
    virtual void ReleaseFreeSnd() = 0;
    virtual void CommitListener() = 0;
    // which 0: media; otherwise sounds.
    virtual void SetMaxVolume(float volume, int which) = 0;
    virtual void SetMediaVolume(int64_t id, float factor) = 0;
    virtual int GetDuration(int64_t id, int isSound) = 0;
    virtual SX_AutoSndMgr* GetAutoSndMgr() = 0;

protected:
    virtual ~C3DSoundMgr() = default;
};

// Opens sound files for the sound device through the runtime's File, so
// that sounds come from disk, packages, memory files or the download cache.
class LUMO2_API LM3D_SndResFactory : public AuxIUnknown<LM3D_SndResFactory, VResFactory>
{
public:
    // Null for a null or empty name and for a file that cannot be read.
    VRes2Memory* CreateRes(const char* name, int flag) override;
};

// The manager of the process; null before start-up and after shutdown.
extern LUMO2_API C3DSoundMgr* g_SoundMgr;

class LUMO2_API LM3D_SoundMgr : public C3DSoundMgr
{
public:
    LM3D_SoundMgr();
    ~LM3D_SoundMgr() override;
    LM3D_SoundMgr(const LM3D_SoundMgr&) = delete;
    LM3D_SoundMgr& operator=(const LM3D_SoundMgr&) = delete;

    LM3D_SndParam* GetSndParam() override { return &m_param; }
    DS3DBUFFER* GetDefault3DBuffer() override { return &m_default3DBuffer; }
    DS3DLISTENER* GetListener() override { return &m_listener; }
    int ApplyListener() override;
    int64_t PlaySnd(const char* file, Item* owner, SX_FX_EnvReverb* reverb) override;
    int64_t PlayMedia(const char* file, Item* owner, int unused, uint32_t flags, int64_t id) override;
    void StopSnd(int64_t id, Item* item) override;
    int StopMedia(int64_t id, Item* item) override;
    void StopAllMedia() override;
    void FinalCleanup() override;
    void ReleaseFreeSnd() override;
    void CommitListener() override;
    void SetMaxVolume(float volume, int which) override;
    void SetMediaVolume(int64_t id, float factor) override;
    int GetDuration(int64_t id, int isSound) override;
    SX_AutoSndMgr* GetAutoSndMgr() override { return m_autoSndMgr; }

    // Starts the device once: the window, the resource factory, the media
    // manager's description and volume.
    void InitializeSound();
    // The pooled sound of a handle while the automatic manager still knows
    // it; null otherwise.
    SX_Sound* FindSnd(int64_t id);
    SX_MgrMedia* GetMgrMedia() { return m_mgrMedia; }

    // Attenuations in hundredths of a decibel: a sixth root for sounds,
    // linear for media; both cut toward zero.
    static long SoundAttenuation(float volume);
    static long MediaAttenuation(float maxVolume, float factor);

    // The one manager of the process.
    static LM3D_SoundMgr& instance();

private:
    struct MediaVolume
    {
        int32_t id;
        float factor;
    };
    // Records (id, factor); true when an entry changed or was added.
    bool RecordMediaVolume(int64_t id, float factor);
    static bool MediaPlaying(SX_Sound* media);
    int64_t AddHandle(SX_Sound* sound);

    LM3D_SndParam m_param;
    DS3DBUFFER m_default3DBuffer{};
    DS3DLISTENER m_listener{};
    REF<SX_AutoSndMgr> m_autoSndMgr;
    REF<SX_MgrMedia> m_mgrMedia;
    std::vector<MediaVolume> m_mediaVolumes;

    // Sound handles: each pooled sound handed out is known by its latest
    // handle only.
    std::mutex m_handleLock;
    int64_t m_lastHandle = 0;
    std::unordered_map<int64_t, SX_Sound*> m_byHandle;
    std::unordered_map<SX_Sound*, int64_t> m_handleOf;
};
