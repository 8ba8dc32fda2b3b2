// The cache of loaded files and memory files, with its loader thread.
#include "xleafcache.h"

#include <algorithm>
#include <chrono>

#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "xleafname.h"
#include "xleafsource.h"
#include "xvar.h"

namespace
{
// Gives milliseconds since the steady clock's epoch, so load times and idle times do not jump when
// the system time is set. The values serve for differences only, not as dates.
int64_t steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How often the auto-free time is checked, at most.
constexpr int64_t kSweepPeriodMillis = 1000;
} // namespace

xleafCache::xleafCache(xleafSources& sources) : m_sources(sources), m_clock(&steadyMillis), m_loader(*this) {}

xleafCache::~xleafCache()
{
    stopLoader();
}

int64_t xleafCache::now()
{
    return m_clock.load()();
}

void xleafCache::setClock(int64_t (*clock)())
{
    m_clock.store(clock ? clock : &steadyMillis);
}

// Only later decodes see the new decoder: entries already in the table keep the bytes they have.
void xleafCache::setDecoder(ixleafDecode* decoder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_decoder = decoder;
}

bool xleafCache::decode(const std::string& key, xleafBytes& bytes)
{
    // The reference is copied under the lock and used outside it. A decoder replaced meanwhile
    // stays alive until this call is done, and a slow decode does not block the table.
    xref<ixleafDecode> decoder;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        decoder = m_decoder;
    }
    if (!decoder)
        return true;
    uint32_t size = bytes.size();
    char* result = decoder->OnFileCreated(key.c_str(), bytes.data(), &size);
    if (!result)
    {
        ixprobe::getInstance()->trace("xleaf: the decoder refused [%s]\n", key.c_str());
        return false;
    }
    // The decoder may work in place and return the buffer it was given; then only the length
    // changes. Any other pointer is taken as a new ixmalloc block that now belongs to this cache.
    if (result == bytes.data())
    {
        bytes.shrink(size);
        return true;
    }
    ixmalloc* heap = ixmalloc::getInstance();
    // The block must hold one byte more than the size reported, so a result of 100 bytes needs a
    // block of at least 101. A smaller one is freed here, since nobody else will, and the load
    // fails.
    if (heap->blockSize(result) < static_cast<size_t>(size) + 1)
    {
        ixprobe::getInstance()->trace("xleaf: the decoder gave [%s] a block too small for %u bytes\n",
                                      key.c_str(), size);
        heap->free(result, __FILE__, __LINE__, "xleafCache::decode");
        return false;
    }
    bytes.adoptShared(result, size);
    return true;
}

xref<xleafEntry> xleafCache::loadEntry(const std::string& key, const char* name, bool memFile)
{
    const int64_t start = now();
    xleafBytes bytes;
    if (!m_sources.load(key, name, bytes) || !decode(key, bytes))
        return xref<xleafEntry>();
    // Taken after decoding, so the load time covers reading and decoding together. It also becomes
    // the entry's first last-use time.
    const int64_t end = now();
    xref<xleafEntry> entry(new xleafEntry(key, std::move(bytes),
                                          static_cast<int>(std::min<int64_t>(end - start, INT32_MAX)), end,
                                          memFile, false));
    // Set before any other thread can see the entry. acquire compares this spelling with later
    // names of the same key.
    entry->setLoadedAs(name ? name : "");
    return entry;
}

// Two threads can miss the same key and both load it, as loading runs without the lock. The first
// to get here fills the slot; the second drops its own copy and returns the entry found there. A
// memory file added during the load wins in the same way.
xref<xleafEntry> xleafCache::insertLoaded(const std::string& key, const xref<xleafEntry>& loaded)
{
    const int64_t at = now();
    std::lock_guard<std::mutex> guard(m_lock);
    xref<xleafEntry>& slot = m_files[key];
    if (!slot)
        slot = loaded;
    slot->touch(at);
    return slot;
}

void xleafCache::sweepLocked(int64_t at)
{
    // Zero or less turns auto-free off. Otherwise the table is scanned at most once per period: a
    // time of 5000 scans every 1000 ms at most, a time of 200 every 200 ms.
    if (m_autoFreeMillis <= 0 || at - m_lastSweep < std::min(kSweepPeriodMillis, m_autoFreeMillis))
        return;
    m_lastSweep = at;
    for (auto it = m_files.begin(); it != m_files.end();)
    {
        xleafEntry* e = it->second.get();
        // The table itself holds one reference, so a count above 1 means somebody outside uses the
        // entry. References are handed out from the table under m_lock, so an entry counted at 1
        // cannot gain a holder during the scan.
        const bool held = e->getref() > 1;
        if (!held && !(e->isMemFile() && e->keep()) && at - e->lastUse() > m_autoFreeMillis)
            it = m_files.erase(it);
        else
            ++it;
    }
}

xref<xleafEntry> xleafCache::acquire(const std::string& key, const char* name)
{
    xref<xleafEntry> cached;
    {
        const int64_t at = now();
        std::lock_guard<std::mutex> guard(m_lock);
        // Sweeping comes before the lookup, so an entry of this very key that has been idle too
        // long is dropped and then read afresh.
        sweepLocked(at);
        auto it = m_files.find(key);
        if (it != m_files.end())
        {
            if (it->second->isMemFile() || it->second->loadedAs() == (name ? name : ""))
            {
                it->second->touch(at);
                return it->second;
            }
            // Same key but another spelling. Deciding whether it is another file needs the disk,
            // so the entry is held by this reference and the question is settled after the lock is
            // released.
            cached = it->second;
        }
    }
    if (cached)
    {
        // Keys ignore letter case, disk names do not: another spelling of a
        // disk name may be another file ("dup.gml" beside "DUP.gml"), which is
        // then read on its own and not kept.
        if (!isOtherDiskFile(key, cached->loadedAs(), name))
        {
            cached->touch(now());
            return cached;
        }
        return loadEntry(key, name, false);
    }
    xref<xleafEntry> loaded = loadEntry(key, name, false);
    if (!loaded)
        return loaded;
    return insertLoaded(key, loaded);
}

bool xleafCache::isOtherDiskFile(const std::string& key, const std::string& cachedName, const char* name)
{
    // Only disk names can differ by case alone here; for package, web and resource names the
    // cached entry serves each spelling.
    if (!name || xleafname::classify(key, name).kind != xleafname::Kind::Disk)
        return false;
    // A name missing on disk is read from a mapped package by its key.
    struct stat st;
    // When the name is not found on disk, the answer is false and the cached entry is used. When
    // it is found, the two names are the same file if they resolve to one path.
    return qfx::disk::Stat(name, &st) == 0 &&
           qfx::disk::DiskPath(cachedName.c_str()) != qfx::disk::DiskPath(name);
}

// A memory file still wins here, but a cached file is passed over and left in the table unchanged.
xref<xleafEntry> xleafCache::acquireDirect(const std::string& key, const char* name)
{
    {
        const int64_t at = now();
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_files.find(key);
        if (it != m_files.end() && it->second->isMemFile())
        {
            it->second->touch(at);
            return it->second;
        }
    }
    return loadEntry(key, name, false);
}

// xleafFile::close calls this after replacing a file on disk, so that the next acquire reads the
// new content. Readers that already hold the old entry go on seeing the old bytes.
void xleafCache::forget(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_files.find(key);
    if (it != m_files.end() && !it->second->isMemFile())
        m_files.erase(it);
}

// Looks only in the table and never loads. The lookup does not count as a use, so it does not put
// off auto-free once the caller lets go.
ixoneFileOfCache* xleafCache::find(const char* name)
{
    if (!name)
        return nullptr;
    const std::string key = xleafname::key(name);
    const int64_t at = now();
    std::lock_guard<std::mutex> guard(m_lock);
    sweepLocked(at);
    auto it = m_files.find(key);
    if (it == m_files.end())
        return nullptr;
    xleafEntry* e = it->second.get();
    // This reference belongs to the caller, who must release it. It is added under the lock,
    // before another thread could drop the entry.
    e->AddRef();
    return e;
}

void xleafCache::notify(std::vector<xref<ixcallback>>& notices, const xref<xleafEntry>& entry)
{
    // Callbacks receive the size in bytes, or -1 when the load failed, so an empty file (0) and a
    // failure stay distinct.
    const int64_t size = entry ? static_cast<int64_t>(entry->size()) : -1;
    for (xref<ixcallback>& cb : notices)
    {
        cb->setValue(xvar(size));
        cb->post();
    }
    notices.clear();
}

// A null result has two meanings: a background load was queued and the callback will tell its
// outcome, or the file could not be read, in which case the callback has already been posted with
// -1. An entry returned carries a reference for the caller.
ixoneFileOfCache* xleafCache::request(const char* name, int mode, ixcallback* onLoaded, int)
{
    if (!name)
        return nullptr;
    const std::string key = xleafname::key(name);
    std::vector<xref<ixcallback>> notices;
    if (onLoaded)
        notices.emplace_back(onLoaded);

    if (mode & XLEAF_BACKGROUND)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        auto it = m_files.find(key);
        if (it != m_files.end())
        {
            xref<xleafEntry> entry = it->second;
            entry->touch(now());
            // Callbacks are posted without the lock, while the local reference keeps the entry
            // alive.
            lock.unlock();
            notify(notices, entry);
            entry->AddRef();
            return entry.get();
        }
        if (!m_loaderStopped)
        {
            // Requests for a key still waiting share one load: three of them make one queue item
            // with three callbacks, read under the name of the first.
            auto pending = m_pending.find(key);
            if (pending == m_pending.end())
            {
                m_pending.emplace(key, Pending{name, std::move(notices)});
                m_queue.push_back(key);
            }
            else
            {
                for (auto& cb : notices)
                    pending->second.notices.push_back(std::move(cb));
            }
            if (m_loaderStarted)
            {
                lock.unlock();
                m_wakeup.notify_one();
                return nullptr;
            }
            // First background load: start the thread (outside the lock,
            // which the new thread takes at once).
            m_loaderStarted = true;
            lock.unlock();
            // No wakeup is needed after a start, because the new thread checks the queue before it
            // sleeps.
            if (m_loader.start(nullptr))
                return nullptr;
            ixprobe::getInstance()->trace("xleaf: the loader thread cannot start; [%s] loads at once\n",
                                          key.c_str());
            lock.lock();
            // Clearing the flag lets a later background request try to start the thread again.
            m_loaderStarted = false;
            auto it = m_pending.find(key);
            if (it != m_pending.end())
            {
                // Takes back the callbacks, with those other threads added to this key meanwhile,
                // so that the load below answers them all. The key must leave m_queue and
                // m_pending together, as loaderRun relies on finding it in both.
                notices = std::move(it->second.notices);
                m_pending.erase(it);
                std::erase(m_queue, key);
            }
        }
        // The loader has stopped (the library is unloading) or cannot run:
        // load here.
    }

    xref<xleafEntry> entry = acquire(key, name);
    notify(notices, entry);
    if (!entry)
        return nullptr;
    // The local reference ends with this function; this one is the caller's.
    entry->AddRef();
    return entry.get();
}

void xleafCache::loaderRun()
{
    for (;;)
    {
        std::string key;
        Pending pending;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wakeup.wait(lock, [this] { return m_loader.isStopping() || !m_queue.empty(); });
            // Stopping is checked before the queue, so keys still waiting are not loaded.
            if (m_loader.isStopping())
                return;
            key = std::move(m_queue.front());
            m_queue.pop_front();
            auto it = m_pending.find(key);
            pending = std::move(it->second);
            m_pending.erase(it);
            // Counted in the same locked step that takes the key off the queue, so pendingLoads
            // never misses a load between the two.
            ++m_running;
        }
        // Runs without m_lock, which acquire takes itself. If the key was cached since the
        // request, no second read is made.
        xref<xleafEntry> entry = acquire(key, pending.name.c_str());
        {
            // The load is over before anyone hears of it: a notice never
            // arrives while pendingLoads still counts its load.
            std::lock_guard<std::mutex> guard(m_lock);
            --m_running;
        }
        notify(pending.notices, entry);
    }
}

void xleafCache::wakeLoader()
{
    // Taking the lock orders the stop flag before a waiter's next check.
    {
        // Without this, the flag could be set just after the loader's check and the wakeup sent
        // before it sleeps; the loader would then miss it and the join would wait forever.
        std::lock_guard<std::mutex> guard(m_lock);
    }
    m_wakeup.notify_all();
}

void xleafCache::stopLoader()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set first, so that no request queues a load after this point.
        m_loaderStopped = true;
    }
    // m_lock must be free here: the loader needs it to finish its current load, and wakeLoader
    // takes it too.
    m_loader.stop();
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
    m_pending.clear();
}

size_t xleafCache::pendingLoads()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size() + m_running;
}

int xleafCache::addMemFile(const char* name, const void* data, uint32_t length, int keep, int)
{
    // The limit keeps the length plus one within a signed 32-bit int, and getSize reports sizes as
    // int. Null data is refused even for length 0.
    if (!name || !data || length > 0x7FFFFFFE)
        return 0;
    const std::string key = xleafname::key(name);
    xleafBytes bytes;
    if (!bytes.assign(data, length) || !decode(key, bytes))
        return 0;
    const int64_t at = now();
    xref<xleafEntry> entry(new xleafEntry(key, std::move(bytes), 0, at, true, keep != 0));
    std::lock_guard<std::mutex> guard(m_lock);
    // Replaces whatever the key held, cached file or memory file; holders of the old entry keep
    // it.
    m_files[key] = entry;
    return 1;
}

int xleafCache::removeMemFile(const char* name)
{
    if (!name)
        return 0;
    const std::string key = xleafname::key(name);
    std::lock_guard<std::mutex> guard(m_lock);
    return m_files.erase(key) ? 1 : 0;
}

void xleafCache::releaseAllMemFiles()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The keep flag does not protect an entry here, nor does being in use: a held entry leaves the
    // table and lives until its last holder releases it.
    std::erase_if(m_files, [](const auto& kv) { return kv.second->isMemFile() != 0; });
}

uint32_t xleafCache::getMemFileSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint64_t total = 0;
    for (const auto& kv : m_files)
        if (kv.second->isMemFile())
            total += kv.second->size();
    // Summed in 64 bits and capped: three files of 2000000000 bytes report 4294967295 instead of a
    // wrapped value.
    return static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX));
}

// Appends to what the vector already has, in no particular order. The references keep the entries
// alive after the lock is released.
void xleafCache::list(std::vector<xref<ixoneFileOfCache>>& files)
{
    std::lock_guard<std::mutex> guard(m_lock);
    files.reserve(files.size() + m_files.size());
    for (const auto& kv : m_files)
        files.emplace_back(kv.second.get());
}

void xleafCache::setAutoFreeTime(int millis)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_autoFreeMillis = millis;
    // Makes the next acquire or find sweep without waiting out the old period. Nothing is freed
    // here, and without such calls idle entries stay.
    m_lastSweep = 0;
}

void xleafCache::releaseCache()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A count of 1 is the table's own reference, so files in use stay cached however long they
    // have been idle.
    std::erase_if(m_files,
                  [](const auto& kv) { return !kv.second->isMemFile() && kv.second->getref() == 1; });
}

int xleafCache::releaseUnusedMemFiles(int millis)
{
    const int64_t at = now();
    std::lock_guard<std::mutex> guard(m_lock);
    return int(std::erase_if(m_files,
                             [&](const auto& kv)
                             {
                                 xleafEntry* e = kv.second.get();
                                 return e->isMemFile() && !e->keep() && e->getref() == 1 &&
                                        at - e->lastUse() >= millis;
                             }));
}

uint64_t xleafCache::getCacheSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint64_t total = 0;
    for (const auto& kv : m_files)
        if (!kv.second->isMemFile())
            total += kv.second->size();
    return total;
}
