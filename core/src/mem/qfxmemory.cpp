// The exported general allocator and the do-nothing debug entry points.
#include "qfxmemory.h"

#include <cstring>
#include <new>
#include <thread>

#include "qfxmemmanage.h"

namespace
{
// Serves sizes up to 512 bytes from one free list per size class and passes larger ones to the
// heap functions given at construction. New pops a block, calling Refill when the class has none,
// and Delete reads the size in the header to choose the way back. One spin flag guards the lists
// and the slab table. Slabs go back to the heap only in the destructor; the exported functions
// share the pool from Instance.
constexpr size_t kHeader = 16;
constexpr size_t kAlign = 16;

class QfxBadAlloc : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// Rounds up to a multiple of 16: 0x1009 becomes 0x1010, and 0x1010 stays. The move is at most 15
// bytes, hence the kAlign - 1 spare bytes in each request.
char* AlignUp(char* p)
{
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kAlign - 1) & ~uintptr_t(kAlign - 1));
}

uint64_t ReadWord(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void WriteWord(char* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof(v));
}

void* NextFree(void* user)
{
    void* next;
    std::memcpy(&next, user, sizeof(next));
    return next;
}

void SetNextFree(void* user, void* next)
{
    std::memcpy(user, &next, sizeof(next));
}
} // namespace

CQfxMemoryPool::CQfxMemoryPool(HeapAlloc heapAlloc, HeapFree heapFree)
    : m_heapAlloc(heapAlloc), m_heapFree(heapFree)
{
}

CQfxMemoryPool::~CQfxMemoryPool()
{
    for (size_t i = 0; i < m_slabCount; ++i)
        m_heapFree(m_slabs[i]);
    m_heapFree(m_slabs);
}

void CQfxMemoryPool::Lock()
{
    if (m_spin.exchange(1, std::memory_order_acquire) == 0)
        return;
    if (m_spin.exchange(1, std::memory_order_acquire) == 0)
        return;
    while (m_spin.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void CQfxMemoryPool::Unlock()
{
    m_spin.store(0, std::memory_order_release);
}

// Cuts a fresh slab of 128 blocks for class index; the flag is held.
bool CQfxMemoryPool::Refill(size_t index)
{
    const size_t classSize = 16 * (index + 1);
    const size_t stride = classSize + kHeader;
    // The table grows before the slab is allocated, so a new slab always has a slot to be recorded
    // in. On the first growth m_slabs is null, so the heap's free function must accept null.
    if (m_slabCount == m_slabCapacity)
    {
        const size_t capacity = m_slabCapacity + 128;
        auto** slabs = static_cast<void**>(m_heapAlloc(capacity * sizeof(void*)));
        if (!slabs)
            return false;
        if (m_slabCount)
            std::memcpy(slabs, m_slabs, m_slabCount * sizeof(void*));
        m_heapFree(m_slabs);
        m_slabs = slabs;
        m_slabCapacity = capacity;
    }
    char* raw = static_cast<char*>(m_heapAlloc(kBlocksPerSlab * stride + kAlign - 1));
    if (!raw)
        return false;
    m_slabs[m_slabCount++] = raw;
    char* first = AlignUp(raw);
    // Pushing from the last block down leaves the lowest address at the head. For index 1 the
    // stride is 48, a multiple of 16, so each user area keeps the alignment of first.
    for (size_t k = kBlocksPerSlab; k-- > 0;)
    {
        char* user = first + k * stride + kHeader;
        WriteWord(user - 16, 0);
        SetNextFree(user, m_heads[index]);
        m_heads[index] = user;
    }
    return true;
}

void* CQfxMemoryPool::New(size_t n)
{
    if (n > kLargestClass)
    {
        if (n > SIZE_MAX - kHeader - kAlign)
            return nullptr;
        char* raw = static_cast<char*>(m_heapAlloc(n + kHeader + kAlign - 1));
        if (!raw)
            return nullptr;
        // A raw address of 0x1008 gives 0x1020 and a stored distance of 24. The distance is 16 to
        // 31, so the header always fits and n bytes remain after it.
        char* user = AlignUp(raw + kHeader);
        WriteWord(user - 16, static_cast<uint64_t>(user - raw));
        WriteWord(user - 8, n);
        return user;
    }

    // Size 0 is served and recorded as 1; otherwise n - 1 would wrap and Delete would ignore the
    // block.
    if (n == 0)
        n = 1;
    // Sizes 1 to 16 give class 0, 17 gives class 1 and 512 gives class 31.
    const size_t index = (n - 1) / 16;
    Lock();
    if (!m_heads[index] && !Refill(index))
    {
        Unlock();
        return nullptr;
    }
    char* user = static_cast<char*>(m_heads[index]);
    m_heads[index] = NextFree(user);
    Unlock();
    WriteWord(user - 8, n);
    return user;
}

void* CQfxMemoryPool::NewStd(size_t n)
{
    for (;;)
    {
        if (void* p = New(n))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw QfxBadAlloc();
        handler();
    }
}

void CQfxMemoryPool::Delete(void* p)
{
    if (!p)
        return;
    char* user = static_cast<char*>(p);
    const uint64_t n = ReadWord(user - 8);
    if (n > kLargestClass)
    {
        m_heapFree(user - ReadWord(user - 16));
        return;
    }
    if (n == 0)
        return; // no block of ours records a size of 0
    const size_t index = static_cast<size_t>((n - 1) / 16);
    Lock();
    SetNextFree(user, m_heads[index]);
    m_heads[index] = user;
    Unlock();
}

size_t CQfxMemoryPool::SlabCount()
{
    Lock();
    size_t n = m_slabCount;
    Unlock();
    return n;
}

CQfxMemoryPool& CQfxMemoryPool::Instance()
{
    alignas(CQfxMemoryPool) static unsigned char storage[sizeof(CQfxMemoryPool)];
    // Placement in static storage means no destructor runs at exit, so blocks can still be freed
    // by late static destructors.
    static CQfxMemoryPool* pool = new (storage) CQfxMemoryPool();
    return *pool;
}

// The source position is accepted for the callers' sake and not used.
void* _qfxMemoryNew(size_t size, const char*, int, const char*)
{
    return CQfxMemoryPool::Instance().New(size);
}

void* _qfxMemoryNew_Std(size_t size, const char*, int, const char*)
{
    return CQfxMemoryPool::Instance().NewStd(size);
}

void _qfxMemoryDelete(void* p, const char*, int, const char*)
{
    CQfxMemoryPool::Instance().Delete(p);
}

void _qfxMemoryReport() {}

void _qfxMemorySetBreak(int) {}

void _qfxTraceA(const char*, ...) {}

void _qfxTraceW(const char16_t*, ...) {}
