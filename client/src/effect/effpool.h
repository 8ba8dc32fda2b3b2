#pragma once
// EffPool: the blocks that effect instances and sub-effects are made in. A
// hit makes and deletes a few of them, a frame walks a few hundred: a block
// given back is the next handed out (still in the cache), and the blocks of
// one slab lie side by side, each on its own cache lines, in the order they
// are first handed out. Slabs are kept for the process: the pool grows to
// the most objects alive at once and no further.
//
// A block given back is poisoned for AddressSanitizer until it is handed out
// again, so that a use after delete is still reported. Main thread only, as
// every effect object.
#include <cstddef>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define EFFPOOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define EFFPOOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define EFFPOOL_POISON(p, n) ((void)(p), (void)(n))
#define EFFPOOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

template <size_t Size> class EffPool
{
public:
    static constexpr size_t kAlign = 64;
    static constexpr size_t kBlock = (Size + kAlign - 1) / kAlign * kAlign;
    static constexpr size_t kPerSlab = 64;

    // A block for an object of size bytes (another size than the pool's
    // comes from the heap).
    static void* Take(size_t size)
    {
        if (size > kBlock)
            return ::operator new(size);
        State& state = TheState();
        if (!state.free)
            Grow(state);
        Free* block = state.free;
        EFFPOOL_UNPOISON(block, kBlock);
        state.free = block->next;
        return block;
    }
    static void Give(void* p, size_t size)
    {
        if (!p)
            return;
        if (size > kBlock)
        {
            ::operator delete(p);
            return;
        }
        State& state = TheState();
        Free* block = static_cast<Free*>(p);
        block->next = state.free;
        state.free = block;
        EFFPOOL_POISON(block, kBlock);
    }

private:
    struct Free
    {
        Free* next;
    };
    struct State
    {
        Free* free = nullptr;
        std::vector<void*> slabs;
    };
    // Made once and never destroyed: an object deleted while statics go
    // still finds its pool.
    static State& TheState()
    {
        static State* state = new State;
        return *state;
    }
    static void Grow(State& state)
    {
        void* slab = ::operator new(kBlock* kPerSlab, std::align_val_t(kAlign));
        state.slabs.push_back(slab);
        char* bytes = static_cast<char*>(slab);
        // Linked from the last so that the first block goes out first.
        for (size_t i = kPerSlab; i-- > 0;)
        {
            Free* block = reinterpret_cast<Free*>(bytes + i * kBlock);
            block->next = state.free;
            state.free = block;
        }
        EFFPOOL_POISON(slab, kBlock * kPerSlab);
    }
};
