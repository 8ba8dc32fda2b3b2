#pragma once
// Allocations of the physics world: every object and array comes from the
// base allocator (ixmalloc), tagged with the source and the function that
// made it, so a leak report names its creator.
//
//     PhyActorImp* actor = PHY_NEW("PhySceneImp::createActor") PhyActorImp(scene);
//     float* planes = PhyNewArray<float>(count, "PhyTriMeshImp::create");
//
// A tagged new answers null when the heap is exhausted; so do the arrays,
// also for a count whose byte size does not fit.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

void* PhyAlloc(size_t size, const char* file, int line, const char* func) noexcept;
void PhyFree(void* block, const char* file, int line, const char* func) noexcept;

#define PHY_NEW(tag) new (__FILE__, __LINE__, tag)

// In the body of a class whose objects the physics world allocates: a plain
// new does not compile, so every creation carries its tag.
#define PHY_ALLOCATED                                                                                        \
    static void* operator new(size_t size, const char* file, int line, const char* func) noexcept            \
    {                                                                                                        \
        return PhyAlloc(size, file, line, func);                                                             \
    }                                                                                                        \
    static void operator delete(void* block, const char* file, int line, const char* func) noexcept          \
    {                                                                                                        \
        PhyFree(block, file, line, func);                                                                    \
    }                                                                                                        \
    static void operator delete(void* block) noexcept                                                        \
    {                                                                                                        \
        PhyFree(block, __FILE__, __LINE__, "operator delete");                                               \
    }

// The same operators defined out of line, for a class whose header other
// libraries include (and so cannot see PHY_ALLOCATED): the header declares
// the three, its source names the class and the tag of a plain delete.
#define PHY_DEFINE_ALLOCATION(Cls, deleteTag)                                                                \
    void* Cls::operator new(size_t size, const char* file, int line, const char* func) noexcept              \
    {                                                                                                        \
        return PhyAlloc(size, file, line, func);                                                             \
    }                                                                                                        \
    void Cls::operator delete(void* block, const char* file, int line, const char* func) noexcept            \
    {                                                                                                        \
        PhyFree(block, file, line, func);                                                                    \
    }                                                                                                        \
    void Cls::operator delete(void* block) noexcept                                                          \
    {                                                                                                        \
        PhyFree(block, __FILE__, __LINE__, deleteTag);                                                       \
    }

// An uninitialised array of count plain values; null for 0.
template <class T>
T* PhyNewArray(size_t count, const char* func, const char* file = __builtin_FILE(),
               int line = __builtin_LINE()) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0 || count > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T*>(PhyAlloc(count * sizeof(T), file, line, func));
}

template <class T> void PhyDeleteArray(T*& array, const char* func) noexcept
{
    if (array)
        PhyFree(array, __FILE__, __LINE__, func);
    array = nullptr;
}
