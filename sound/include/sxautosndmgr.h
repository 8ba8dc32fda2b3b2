#pragma once
// The automatic sound manager: a sound device with a pool of static sounds
// for fire-and-forget effects. PlaySoundA plays a sound by name and keeps it;
// each name holds up to 32 copies (copies after the first share the first
// one's reader and are made on demand), and at most 256 names are held: a
// new name evicts the least recently played name whose copies are all idle.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "qfxstring.h"
#include "sxdevice.h"
#include "sxstaticsound.h"
#include "xlock.h"

inline constexpr uint64_t IID_SX_AutoSndMgr = qfxMakeId(0x290589A5, 0x48547D3D);

class ORVANESOUND_API SX_AutoSndMgr : public SX_Device
{
public:
    static constexpr int COPIES = 32;
    static constexpr uint32_t STAMP_HANDING_OUT = 0xFFFFFFFF;

    // One pooled name.
    class ORVANESOUND_API SX_AutoSound
    {
    public:
        SX_AutoSound() = default;
        // Copies stamp and slots; the copy has a lock of its own.
        SX_AutoSound(const SX_AutoSound& other);
        SX_AutoSound& operator=(const SX_AutoSound& other);

        // The first idle sound (a slot filled with a duplicate of slot 0 when
        // needed), marked reserved; null when all 32 are busy.
        SX_StaticSound* GetFreeSound();
        int IsAllFree();
        void FreeAll();

        // The use counter at the name's last PlaySoundA, or
        // STAMP_HANDING_OUT while a PlaySoundA hands one of its sounds out.
        std::atomic<uint32_t> stamp{0};
        REF<SX_StaticSound> slots[COPIES];
        xlock lock;
        // PlaySoundA calls between finding the entry and being done with it
        // and its sound: the entry must not be removed under them.
        std::atomic<int32_t> handing{0};
    };

    SX_AutoSndMgr();
    ~SX_AutoSndMgr() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Empties the pool; the device part is left to SX_Device::FinalCleanup.
    int FinalCleanup() override;

    // Starts a pooled sound of name at sndVolume and hands it out: the
    // manager keeps it (no reference for the caller) and it stays reserved
    // until the caller's Stop. Null when the name cannot be loaded, all its
    // copies are busy, or the pool is full of busy names.
    SX_StaticSound* PlaySoundA(const char* name, DWORD playFlags, DWORD bufferFlags, GUID algorithm3D,
                               SX_FX_EnvReverb* reverb);
    // Forgets every name whose sounds are all idle.
    void CleanFreeSnd();
    // 1 when sound is one of the pool's sounds.
    int CheckSndOk(SX_Sound* sound);
    // Gives sndVolume to every busy pool sound.
    void ApplySndVolume();
    void set_SndVolume(LONG volume) { sndVolume.store(volume); }

    int32_t maxNames = 256;
    std::atomic<uint32_t> useCounter{0};
    std::atomic<LONG> sndVolume{0};

protected:
    using Pool = std::map<qfx_singlebyte::XString, SX_AutoSound>;
    // Ends a PlaySoundA's use of entry; the last user of an entry that
    // FinalCleanup took out of the pool frees it and gets false.
    bool LeaveEntry(SX_AutoSound& entry);

    Pool m_pool;
    // Entries FinalCleanup took out of the pool while a PlaySoundA was
    // using them; each goes with its last user. Under m_poolLock.
    std::vector<Pool::node_type> m_orphans;
    xlock m_poolLock;
};
