// The automatic sound manager's pool.
#include "sxautosndmgr.h"

// ------------------------------------------------------------ pool entry

SX_AutoSndMgr::SX_AutoSound::SX_AutoSound(const SX_AutoSound& other)
{
    *this = other;
}

// Shares the other entry's sounds by reference and takes over its stamp. The lock and the handing
// count stay this entry's own, because they track the calls using this object and not its
// contents.
SX_AutoSndMgr::SX_AutoSound& SX_AutoSndMgr::SX_AutoSound::operator=(const SX_AutoSound& other)
{
    if (this != &other)
    {
        stamp.store(other.stamp.load());
        for (int i = 0; i < COPIES; ++i)
            slots[i] = other.slots[i];
    }
    return *this;
}

// Takes the first slot that is not busy; an empty slot is first filled with a duplicate of slot 0.
// With slot 0 playing and slot 1 empty, the copy goes into slot 1 and is returned. Null when every
// slot is busy or the duplication fails. The slot keeps the reference, so the caller only borrows
// the pointer. PlaySoundA holds the entry's lock around this call.
SX_StaticSound* SX_AutoSndMgr::SX_AutoSound::GetFreeSound()
{
    for (int i = 0; i < COPIES; ++i)
    {
        SX_StaticSound* sound = slots[i];
        if (sound && sound->IsBusy())
            continue;
        if (!sound)
        {
            SX_StaticSound* first = slots[0];
            if (!first || !first->get_Device())
                return nullptr;
            REF<SX_StaticSound> copy(new SX_StaticSound(first->get_Device()));
            if (FAILED(copy->DuplicateFrom(*first)))
                return nullptr;
            slots[i] = copy;
            sound = copy;
        }
        // Reserved while the entry is still locked, so that the next call skips this sound
        // although it is not playing yet.
        sound->SetReserved(true);
        return sound;
    }
    return nullptr;
}

int SX_AutoSndMgr::SX_AutoSound::IsAllFree()
{
    // Slot 0 is the source of all other slots, so an entry without it holds nothing that could be
    // busy.
    if (!slots[0])
        return 1;
    for (int i = 0; i < COPIES; ++i)
        if (slots[i] && slots[i]->IsBusy())
            return 0;
    return 1;
}

void SX_AutoSndMgr::SX_AutoSound::FreeAll()
{
    for (int i = 0; i < COPIES; ++i)
        slots[i] = nullptr;
}

// ------------------------------------------------------------ manager

SX_AutoSndMgr::SX_AutoSndMgr() = default;

SX_AutoSndMgr::~SX_AutoSndMgr()
{
    // The sounds are bound to this device and have to go while its base part still exists.
    std::lock_guard<xlock> guard(m_poolLock);
    m_pool.clear();
    m_orphans.clear();
}

int SX_AutoSndMgr::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SX_AutoSndMgr)
    {
        *out = this;
        AddRef();
        return 1;
    }
    return SX_Device::QueryInterface(iid, out);
}

int SX_AutoSndMgr::FinalCleanup()
{
    Pool dropped;
    {
        std::lock_guard<xlock> guard(m_poolLock);
        dropped.swap(m_pool);
        // An entry a PlaySoundA is still using is left to that call (it may
        // be this thread's own, from a sound's event): nothing waits here.
        for (auto it = dropped.begin(); it != dropped.end();)
        {
            auto next = std::next(it);
            // Moving the map node keeps the entry at its address: the reference held by the
            // running PlaySoundA stays valid, and LeaveEntry can find the entry by comparing
            // addresses.
            if (it->second.handing.load() != 0)
                m_orphans.push_back(dropped.extract(it));
            it = next;
        }
    }
    return 1; // the sounds go with dropped, outside the lock
}

// Ends one call's use of an entry. False means that the call was the last user of an orphaned
// entry, which is freed on return, so its sound must not be handed on. With two calls on an
// orphan, the first gets true and the second frees it.
bool SX_AutoSndMgr::LeaveEntry(SX_AutoSound& entry)
{
    Pool::node_type gone;
    {
        std::lock_guard<xlock> guard(m_poolLock);
        if (entry.handing.fetch_sub(1) != 1)
            return true;
        for (auto it = m_orphans.begin(); it != m_orphans.end(); ++it)
            if (&it->mapped() == &entry)
            {
                gone = std::move(*it);
                m_orphans.erase(it);
                break;
            }
    }
    return gone.empty(); // gone frees the entry and its sounds here, outside the lock
}

SX_StaticSound* SX_AutoSndMgr::PlaySoundA(const char* name, DWORD playFlags, DWORD bufferFlags,
                                          GUID algorithm3D, SX_FX_EnvReverb* reverb)
{
    if (!name)
        return nullptr;
    const qfx_singlebyte::XString key(name);
    std::unique_lock<xlock> poolGuard(m_poolLock);
    useCounter.fetch_add(1);
    auto it = m_pool.find(key);
    if (it == m_pool.end())
    {
        if (m_pool.size() >= size_t(maxNames))
        {
            // A full pool gives up the idle entry with the smallest stamp. With stamps 5, 7 and 9
            // where 5 is still playing, 7 goes. When no entry is idle, the request ends with null.
            auto victim = m_pool.end();
            uint32_t oldest = 0;
            for (auto e = m_pool.begin(); e != m_pool.end(); ++e)
            {
                std::lock_guard<xlock> entryGuard(e->second.lock);
                if (e->second.handing.load() != 0 || !e->second.IsAllFree())
                    continue;
                const uint32_t stamp = e->second.stamp.load();
                if (victim == m_pool.end() || stamp < oldest)
                {
                    victim = e;
                    oldest = stamp;
                }
            }
            if (victim == m_pool.end())
                return nullptr;
            Pool::node_type gone = m_pool.extract(victim);
            poolGuard.unlock();
            gone = Pool::node_type(); // its sounds go outside the pool lock
        }
        else
            poolGuard.unlock();

        // Loading runs without the pool lock so that other threads are not held up; the name must
        // therefore be looked up again afterwards.
        REF<SX_StaticSound> sound(new SX_StaticSound(this));
        if (!LoadSound(*sound, name, bufferFlags, algorithm3D))
            return nullptr;

        poolGuard.lock();
        SX_AutoSound& entry = m_pool[key];
        if (!entry.slots[0])
        {
            entry.stamp.store(useCounter.load());
            entry.slots[0] = sound;
        }
        // else another thread pooled the name meanwhile: its entry stays
        it = m_pool.find(key);
    }
    SX_AutoSound& entry = it->second;
    // Both marks are set before the pool is unlocked. From then on eviction and CleanFreeSnd pass
    // over the entry, and FinalCleanup orphans it instead of freeing it.
    entry.stamp.store(STAMP_HANDING_OUT);
    entry.handing.fetch_add(1);
    poolGuard.unlock();

    // The entry and its sound stay this call's until LeaveEntry, also when
    // FinalCleanup empties the pool meanwhile.
    SX_StaticSound* sound;
    {
        std::lock_guard<xlock> entryGuard(entry.lock);
        entry.stamp.store(useCounter.load());
        sound = entry.GetFreeSound();
    }
    if (sound)
    {
        // Neither lock is held here, as Play can raise events whose handlers may call back into
        // the manager.
        sound->Reset();
        sound->SetVolume(sndVolume.load());
        sound->Play(playFlags, 0, reverb);
    }
    // An entry the pool no longer holds goes now, and its sound with it.
    return LeaveEntry(entry) ? sound : nullptr;
}

void SX_AutoSndMgr::CleanFreeSnd()
{
    // Declared before the guard and so destroyed after it: the removed sounds are released once
    // the pool is unlocked.
    Pool dropped;
    std::lock_guard<xlock> guard(m_poolLock);
    for (auto it = m_pool.begin(); it != m_pool.end();)
    {
        bool remove;
        {
            std::lock_guard<xlock> entryGuard(it->second.lock);
            remove = it->second.handing.load() == 0 && it->second.stamp.load() != STAMP_HANDING_OUT &&
                     it->second.IsAllFree();
        }
        if (remove)
        {
            auto next = std::next(it);
            dropped.insert(m_pool.extract(it));
            it = next;
        }
        else
            ++it;
    }
}

// Compares addresses only and does not touch the sound, so a pointer whose sound is already gone
// may be passed. Sounds of orphaned entries give 0.
int SX_AutoSndMgr::CheckSndOk(SX_Sound* sound)
{
    if (!sound)
        return 0;
    std::lock_guard<xlock> guard(m_poolLock);
    for (auto& [name, entry] : m_pool)
    {
        std::lock_guard<xlock> entryGuard(entry.lock);
        for (int i = 0; i < COPIES; ++i)
            if (entry.slots[i].get() == sound)
                return 1;
    }
    return 0;
}

void SX_AutoSndMgr::ApplySndVolume()
{
    const LONG volume = sndVolume.load();
    std::lock_guard<xlock> guard(m_poolLock);
    for (auto& [name, entry] : m_pool)
    {
        std::lock_guard<xlock> entryGuard(entry.lock);
        // Idle sounds are left out because PlaySoundA sets the current volume before each start.
        for (int i = 0; i < COPIES; ++i)
            if (entry.slots[i] && entry.slots[i]->IsBusy())
                entry.slots[i]->SetVolume(volume);
    }
}
