// The string pool and the exported calls strings make.
#include "memmanage.h"

#include <pthread.h>
#include <sched.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ixmalloc.h"
#include "qfxmemmanage.h"

namespace
{
uint32_t ReadSizeWord(const void* block)
{
    uint32_t v;
    std::memcpy(&v, block, sizeof(v));
    return v;
}

void WriteSizeWord(void* block, uint32_t v)
{
    std::memcpy(block, &v, sizeof(v));
}

void* NextFree(void* block)
{
    void* next;
    std::memcpy(&next, block, sizeof(next));
    return next;
}

void SetNextFree(void* block, void* next)
{
    std::memcpy(block, &next, sizeof(next));
}
} // namespace

namespace memmanage_detail
{
__thread PoolCache* t_processCache __attribute__((tls_model("initial-exec"))) = nullptr;

// A thread's caches, one per pool it uses (a process has its string pool
// and, in tests and benchmarks, a few of its own). A thread using more pools
// at once than there are entries serves the others from the shared lists.
struct ThreadCache
{
    static constexpr size_t kPools = 4;
    PoolCache pools[kPools];
    ThreadCache* prev;
    ThreadCache* next;

    static PoolCache* Of(CMemManage* pool);
    static void Forget(CMemManage* pool);

private:
    [[gnu::noinline]] static PoolCache* Claim(CMemManage* pool);
    static ThreadCache* Create();
    static void Destroy(void* self);
};

namespace
{
// Every live thread's caches, so that a pool being destroyed can drop its
// entries. Taken before a pool's lock, never after it.
std::mutex g_cachesLock;
ThreadCache* g_caches = nullptr;
// The process's pool (Instance), whose cache entry each thread also keeps
// in t_processCache.
CMemManage* g_processPool = nullptr;
pthread_key_t g_cacheKey;
pthread_once_t g_cacheKeyOnce = PTHREAD_ONCE_INIT;

// Plain pointers, so they stay readable while the thread's other exit
// destructors free their strings; after the cache is gone such frees go to
// the shared lists.
// Initial-exec: every allocation reads them, and the library is loaded with
// the program, so they sit in the static TLS block (no __tls_get_addr call).
__attribute__((tls_model("initial-exec"))) thread_local ThreadCache* t_cache = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_cacheGone = false;
} // namespace

ThreadCache* ThreadCache::Create()
{
    // Not from operator new: the process's new may itself allocate strings.
    auto* cache = static_cast<ThreadCache*>(std::calloc(1, sizeof(ThreadCache)));
    if (!cache)
        return nullptr;
    // The thread's end (a key destructor, which runs after its thread_local
    // destructors) hands the blocks back.
    pthread_once(&g_cacheKeyOnce, [] { pthread_key_create(&g_cacheKey, &ThreadCache::Destroy); });
    if (pthread_setspecific(g_cacheKey, cache) != 0)
    {
        std::free(cache);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(g_cachesLock);
        cache->next = g_caches;
        if (g_caches)
            g_caches->prev = cache;
        g_caches = cache;
    }
    t_cache = cache;
    return cache;
}

void ThreadCache::Destroy(void* self)
{
    auto* cache = static_cast<ThreadCache*>(self);
    t_cacheGone = true;
    t_cache = nullptr;
    t_processCache = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_cachesLock);
        for (PoolCache& entry : cache->pools)
            if (CMemManage* pool = entry.pool.load(std::memory_order_acquire))
                pool->_ReturnCache(entry);
        (cache->prev ? cache->prev->next : g_caches) = cache->next;
        if (cache->next)
            cache->next->prev = cache->prev;
    }
    std::free(cache);
}

// Every allocation asks: the thread's entry for the pool is found inline,
// the rest (a new thread, a new pool) out of line.
inline PoolCache* ThreadCache::Of(CMemManage* pool)
{
    if (ThreadCache* cache = t_cache)
        for (PoolCache& entry : cache->pools)
            if (entry.pool.load(std::memory_order_relaxed) == pool)
                return &entry;
    return Claim(pool);
}

PoolCache* ThreadCache::Claim(CMemManage* pool)
{
    ThreadCache* cache = t_cache;
    if (!cache)
    {
        if (t_cacheGone || !(cache = Create()))
            return nullptr;
        for (PoolCache& entry : cache->pools)
            if (entry.pool.load(std::memory_order_relaxed) == pool)
                return &entry;
    }
    for (PoolCache& entry : cache->pools)
    {
        if (!entry.pool.load(std::memory_order_relaxed))
        {
            // Whatever a forgotten entry held belonged to a destroyed pool.
            for (ClassCache& c : entry.classes)
                c = ClassCache{nullptr, nullptr, 0};
            entry.pool.store(pool, std::memory_order_release);
            if (pool == g_processPool)
                t_processCache = &entry;
            return &entry;
        }
    }
    return nullptr;
}

void ThreadCache::Forget(CMemManage* pool)
{
    std::lock_guard<std::mutex> lock(g_cachesLock);
    for (ThreadCache* cache = g_caches; cache; cache = cache->next)
        for (PoolCache& entry : cache->pools)
        {
            CMemManage* expected = pool;
            entry.pool.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
        }
}
void SpillProcessCache(uint32_t index) noexcept
{
    if (PoolCache* cache = t_processCache)
    {
        CMemManage::Lock lock(g_processPool->m_lock, std::defer_lock);
        g_processPool->_SpillCache(index, *cache, lock);
    }
}
} // namespace memmanage_detail

using memmanage_detail::PoolCache;
using memmanage_detail::ThreadCache;

void CMemSpinLock::LockSlow() noexcept
{
    unsigned pauses = 1;
    for (;;)
    {
        // Wait on a plain load so the line is not bounced between waiters.
        while (m_held.load(std::memory_order_relaxed))
        {
            if (pauses <= 64)
            {
                for (unsigned i = 0; i < pauses; ++i)
                {
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#elif defined(__aarch64__)
                    asm volatile("yield");
#endif
                }
                pauses *= 2;
            }
            else
                sched_yield(); // the holder is likely off its processor
        }
        if (!m_held.exchange(true, std::memory_order_acquire))
            return;
    }
}

CMemManage::CMemManage(ixmalloc* base, uint32_t chunkSize, uint32_t sizeWord)
    : m_dwChunkSize(chunkSize), m_dwSizeWord(sizeWord), m_base(base)
{
}

CMemManage::~CMemManage()
{
    ThreadCache::Forget(this);
    ixmalloc* base = m_base.load();
    for (void* chunk : m_chunks)
        base->free(chunk, __FILE__, __LINE__, "operator delete[]");
}

bool CMemManage::Init()
{
    std::lock_guard<CMemSpinLock> lock(m_lock);
    if (m_pfnAllocate)
        return false;
    if (m_dwSizeWord > 32 || m_dwSizeWord < sizeof(uint32_t))
        return false;
    if (m_dwChunkSize % 32 != 0 || m_dwChunkSize < 8192)
        return false;
    m_dwMinExp = 5;
    m_dwMaxClass = 8192;
    for (uint32_t i = 0; i < kClassCount; ++i)
        m_classes[i] = ClassRecord{m_dwMinClass << i, nullptr};
    m_pfnAllocate = &CMemManage::_Allocate;
    m_pfnFree = &CMemManage::_Free;
    m_classed.store(true, std::memory_order_release);
    return true;
}

ixmalloc* CMemManage::Base()
{
    ixmalloc* base = m_base.load(std::memory_order_acquire);
    if (!base)
    {
        base = ixmalloc::getInstance();
        m_base.store(base, std::memory_order_release);
    }
    return base;
}

void* CMemManage::Allocate(size_t n)
{
    // Found before the lock: the lookup may load the provider library, whose
    // start-up may allocate strings.
    Base();
    Lock lock(m_lock, std::defer_lock);
    if (m_classed.load(std::memory_order_acquire))
        return _Allocate(n, lock);
    lock.lock();
    if (!m_pfnAllocate)
    {
        m_pfnAllocate = &CMemManage::_AllocateBase;
        m_pfnFree = &CMemManage::_FreeBase;
    }
    const auto entry = m_pfnAllocate;
    lock.unlock();
    return (this->*entry)(n, lock);
}

void CMemManage::Free(void* p)
{
    if (!p)
        return;
    Lock lock(m_lock, std::defer_lock);
    if (m_classed.load(std::memory_order_acquire))
        return _Free(p, lock);
    lock.lock();
    const auto entry = m_pfnFree;
    lock.unlock();
    if (entry)
        (this->*entry)(p, lock);
}

size_t CMemManage::ChunkCount()
{
    std::lock_guard<CMemSpinLock> lock(m_lock);
    return m_chunks.size();
}

// A block of size bytes (size word included) straight from the base
// allocator; null when the size does not fit the size word.
void* CMemManage::_BaseBlock(size_t size, const char* func)
{
    if (size > UINT32_MAX)
        return nullptr;
    void* block = Base()->allocate(size, 0, __FILE__, __LINE__, func);
    if (!block)
        return nullptr;
    WriteSizeWord(block, static_cast<uint32_t>(size));
    return static_cast<char*>(block) + m_dwSizeWord;
}

void* CMemManage::_Allocate(size_t n, Lock& lock)
{
    if (n > SIZE_MAX - m_dwSizeWord)
        return nullptr;
    size_t size = n + m_dwSizeWord;
    if (size > m_dwMaxClass)
        return _BaseBlock(size, "CMemManage::_Allocate");
    // The class: the smallest power of two holding size, at least the
    // smallest class (bit_width is one bsr, no library call).
    const uint32_t exp = size <= m_dwMinClass ? m_dwMinExp : uint32_t(std::bit_width(size - 1));
    const uint32_t index = exp - m_dwMinExp;
    ClassRecord& rec = m_classes[index];
    void* block;
    void* next;
    PoolCache* const cache = ThreadCache::Of(this);
    memmanage_detail::ClassCache* mine = cache ? &cache->classes[index] : nullptr;
    if (mine && mine->head)
    {
        block = mine->head;
        next = NextFree(block);
        mine->head = next;
        --mine->count;
    }
    else
    {
        // Only blocks this thread freed go into its cache: taking a batch
        // here would walk cold blocks one dependent load after another,
        // where one at a time the next one is fetched while the caller works.
        lock.lock();
        if (!rec.head && !_LoadMemory(rec, lock))
            return nullptr;
        block = rec.head;
        next = NextFree(block);
        rec.head = next;
        lock.unlock();
    }
    // The next block of the class is likely cold (freed long ago): fetch
    // it now rather than on the next request, which needs its link.
    __builtin_prefetch(next, 1);
    WriteSizeWord(block, rec.size); // the block is the caller's now
    return static_cast<char*>(block) + m_dwSizeWord;
}

void CMemManage::_SpillCache(uint32_t index, PoolCache& cache, Lock& lock)
{
    memmanage_detail::ClassCache& mine = cache.classes[index];
    ClassRecord& rec = m_classes[index];
    lock.lock();
    SetNextFree(mine.tail, rec.head);
    rec.head = mine.head;
    lock.unlock();
    mine = {nullptr, nullptr, 0};
}

void CMemManage::_ReturnCache(PoolCache& cache)
{
    std::lock_guard<CMemSpinLock> lock(m_lock);
    for (uint32_t i = 0; i < kClassCount; ++i)
    {
        memmanage_detail::ClassCache& mine = cache.classes[i];
        if (!mine.head)
            continue;
        SetNextFree(mine.tail, m_classes[i].head);
        m_classes[i].head = mine.head;
        mine = {nullptr, nullptr, 0};
    }
}

// Cuts one fresh chunk into blocks of the class; the block at the highest
// address comes out first. Another thread may have filled the class while
// the lock was released for the base allocator; the blocks are added anyway.
bool CMemManage::_LoadMemory(ClassRecord& rec, Lock& lock)
{
    lock.unlock();
    char* chunk =
        static_cast<char*>(Base()->allocate(m_dwChunkSize, 0, __FILE__, __LINE__, "CMemManage::_LoadMemory"));
    lock.lock();
    if (!chunk)
        return false;
    try
    {
        m_chunks.push_back(chunk);
    }
    catch (const std::bad_alloc&)
    {
        lock.unlock();
        Base()->free(chunk, __FILE__, __LINE__, "operator delete[]");
        lock.lock();
        return rec.head != nullptr;
    }
    for (uint32_t off = 0; off + rec.size <= m_dwChunkSize; off += rec.size)
    {
        SetNextFree(chunk + off, rec.head);
        rec.head = chunk + off;
    }
    return true;
}

void CMemManage::_Free(void* p, Lock& lock)
{
    char* block = static_cast<char*>(p) - m_dwSizeWord;
    const uint32_t size = ReadSizeWord(block);
    if (size < m_dwMinClass)
        return; // never a block of ours
    if (size > m_dwMaxClass)
    {
        Base()->free(block, __FILE__, __LINE__, "operator delete[]");
        return;
    }
    // Class blocks always carry their class size; anything else is not ours.
    // (Written out: std::has_single_bit is a library popcount call on the
    // baseline instruction set.)
    if ((size & (size - 1)) != 0)
        return;
    const uint32_t index = uint32_t(std::countr_zero(size)) - m_dwMinExp;
    if (PoolCache* cache = ThreadCache::Of(this))
    {
        memmanage_detail::ClassCache& mine = cache->classes[index];
        if (!mine.head)
            mine.tail = block;
        SetNextFree(block, mine.head);
        mine.head = block;
        if (++mine.count > memmanage_detail::kCacheLimits[index])
            _SpillCache(index, *cache, lock);
        return;
    }
    ClassRecord& rec = m_classes[index];
    lock.lock();
    SetNextFree(block, rec.head);
    rec.head = block;
    lock.unlock();
}

// Without classes every block comes from the base allocator. Its size word
// never reads below the smallest class, so _FreeBase can tell it from stray
// pointers as _Free does.
void* CMemManage::_AllocateBase(size_t n, Lock&)
{
    if (n > SIZE_MAX - m_dwSizeWord)
        return nullptr;
    size_t size = n + m_dwSizeWord;
    return _BaseBlock(size < m_dwMinClass ? m_dwMinClass : size, "CMemManage::_Allocate");
}

void CMemManage::_FreeBase(void* p, Lock&)
{
    char* block = static_cast<char*>(p) - m_dwSizeWord;
    if (ReadSizeWord(block) < m_dwMinClass)
        return;
    Base()->free(block, __FILE__, __LINE__, "operator delete[]");
}

CMemManage& CMemManage::Instance()
{
    alignas(CMemManage) static unsigned char storage[sizeof(CMemManage)];
    static CMemManage* pool = []
    {
        auto* p = new (storage) CMemManage();
        memmanage_detail::g_processPool = p;
        p->Init();
        return p;
    }();
    return *pool;
}

void* _qfxStringAlloc(size_t n)
{
    return QfxStringAlloc(n);
}

void _qfxStringFree(void* p)
{
    QfxStringFree(p);
}

size_t _qfxStringBlockBytes(const void* p)
{
    return p ? CMemManage::StringBlockBytes(p) : 0;
}

void _qfxFree(void* block, const char* file, int line, const char* func)
{
    if (block)
        ixmalloc::getInstance()->free(block, file, line, func);
}
