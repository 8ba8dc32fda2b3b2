#pragma once
// The cache of loaded files and memory files, with its loader thread.
//
// One table holds both kinds under their keys; a memory file replaces a
// cached file of the same key and is never replaced by a load. Entries are
// counted objects: a file handed out keeps its entry (and so its bytes) alive
// after the table has dropped it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ixcallback.h"
#include "ixleaf.h"
#include "xleafbytes.h"
#include "xobject.h"
#include "xthread.h"

class xleafSources;

class xleafEntry : public xobjectT<ixoneFileOfCache>
{
public:
    xleafEntry(std::string key, xleafBytes bytes, int loadMillis, int64_t loadTime, bool memFile, bool keep)
        : m_key(std::move(key)), m_bytes(std::move(bytes)), m_loadMillis(loadMillis), m_loadTime(loadTime),
          m_lastUse(loadTime), m_memFile(memFile), m_keep(keep)
    {
    }

    const char* getName() override { return m_key.c_str(); }
    int getCount() override { return m_count.load(); }
    int getLoadMillis() override { return m_loadMillis; }
    int64_t getLoadTime() override { return m_loadTime; }
    int getSize() override { return static_cast<int>(m_bytes.size()); }
    const char* getData() override { return m_bytes.data(); }
    int isMemFile() override { return m_memFile ? 1 : 0; }

    const std::string& key() const { return m_key; }
    // The name a loaded file was read under, in its own letter case (set
    // once, before the entry is shared).
    const std::string& loadedAs() const { return m_loadedAs; }
    void setLoadedAs(std::string name) { m_loadedAs = std::move(name); }
    uint32_t size() const { return m_bytes.size(); }
    bool keep() const { return m_keep; }
    int64_t lastUse() const { return m_lastUse.load(); }
    // One more open served.
    void touch(int64_t now)
    {
        m_count.fetch_add(1);
        m_lastUse.store(now);
    }

private:
    const std::string m_key;
    std::string m_loadedAs;
    const xleafBytes m_bytes;
    const int m_loadMillis;
    const int64_t m_loadTime;
    std::atomic<int> m_count{0};
    std::atomic<int64_t> m_lastUse;
    const bool m_memFile;
    const bool m_keep;
};

class xleafCache : public ixCacheOfFile
{
public:
    explicit xleafCache(xleafSources& sources);
    // Stops the loader thread; queued loads are dropped unrun.
    ~xleafCache() override;
    xleafCache(const xleafCache&) = delete;
    xleafCache& operator=(const xleafCache&) = delete;

    void setDecoder(ixleafDecode* decoder) override;
    ixoneFileOfCache* find(const char* name) override;
    ixoneFileOfCache* request(const char* name, int mode, ixcallback* onLoaded, int reserved) override;
    int addMemFile(const char* name, const void* data, uint32_t length, int keep, int reserved) override;
    int removeMemFile(const char* name) override;
    void releaseAllMemFiles() override;
    uint32_t getMemFileSize() override;
    void list(std::vector<xref<ixoneFileOfCache>>& files) override;
    void releaseAll() override { releaseAllMemFiles(); }
    void setAutoFreeTime(int millis) override;
    void releaseCache() override;
    int releaseUnusedMemFiles(int millis) override;
    uint64_t getCacheSize() override;

    // The entry of a key for an open: its memory file or cached file, loaded
    // into the cache when absent; empty when it cannot be read.
    xref<xleafEntry> acquire(const std::string& key, const char* name);
    // The bytes as they are now: the memory file of the key, else a fresh
    // load that the cache does not keep.
    xref<xleafEntry> acquireDirect(const std::string& key, const char* name);
    // Drops the cached file of a key (not a memory file): it was rewritten.
    void forget(const std::string& key);

    // Stops and joins the loader thread; later background requests load on
    // the caller's thread. Called when the library unloads.
    void stopLoader();
    // Background loads queued or running. A load stops counting before its
    // notices are posted.
    size_t pendingLoads();

    // The clock of load times and the auto-free time (tests set their own;
    // null restores the monotonic one).
    void setClock(int64_t (*clock)());

private:
    class Loader : public xthread
    {
    public:
        explicit Loader(xleafCache& cache) : m_cache(cache) {}
        ~Loader() override { stop(); }
        void run(void*) override { m_cache.loaderRun(); }

    protected:
        void wake() override { m_cache.wakeLoader(); }

    private:
        xleafCache& m_cache;
    };

    struct Pending
    {
        std::string name;
        std::vector<xref<ixcallback>> notices;
    };

    int64_t now();
    // Reads, decodes and wraps a file; empty when it cannot be read.
    xref<xleafEntry> loadEntry(const std::string& key, const char* name, bool memFile);
    bool decode(const std::string& key, xleafBytes& bytes);
    // True when name, a disk name of the same key as the cached file's
    // cachedName, stands for another file on disk.
    static bool isOtherDiskFile(const std::string& key, const std::string& cachedName, const char* name);
    // Puts a loaded entry in the table unless one is there already; the one
    // in the table afterwards, touched.
    xref<xleafEntry> insertLoaded(const std::string& key, const xref<xleafEntry>& loaded);
    // Drops unheld entries idle for longer than the auto-free time. Called
    // with m_lock held.
    void sweepLocked(int64_t at);
    static void notify(std::vector<xref<ixcallback>>& notices, const xref<xleafEntry>& entry);

    void loaderRun();
    void wakeLoader();

    xleafSources& m_sources;
    std::mutex m_lock;
    std::unordered_map<std::string, xref<xleafEntry>> m_files;
    xref<ixleafDecode> m_decoder;
    std::atomic<int64_t (*)()> m_clock;
    int64_t m_autoFreeMillis = 0;
    int64_t m_lastSweep = 0;

    // Background loads: keys in request order, and what each waits with.
    std::condition_variable m_wakeup;
    std::deque<std::string> m_queue;
    std::unordered_map<std::string, Pending> m_pending;
    size_t m_running = 0;
    bool m_loaderStarted = false;
    bool m_loaderStopped = false;
    Loader m_loader; // last: stopped before the members it uses go
};
