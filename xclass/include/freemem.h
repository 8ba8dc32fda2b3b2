#pragma once
// Frees one block of the shared array allocation when it goes out of scope.
#include <new>
#include <utility>

class FreeMem
{
public:
    explicit FreeMem(void* mem = nullptr) : m_mem(mem) {}
    ~FreeMem()
    {
        if (m_mem)
            ::operator delete[](m_mem);
    }

    // Two guards must never hold one block: a guard cannot be copied, and a
    // move takes the block over.
    FreeMem(const FreeMem&) = delete;
    FreeMem& operator=(const FreeMem&) = delete;
    FreeMem(FreeMem&& other) noexcept : m_mem(std::exchange(other.m_mem, nullptr)) {}
    FreeMem& operator=(FreeMem&& other) noexcept
    {
        if (this != &other)
        {
            if (m_mem)
                ::operator delete[](m_mem);
            m_mem = std::exchange(other.m_mem, nullptr);
        }
        return *this;
    }

    // Takes a new block without freeing the one held before: callers use it to
    // hand a block on (setMem(nullptr) keeps it alive).
    void setMem(void* mem) { m_mem = mem; }
    void* getMem() const { return m_mem; }

private:
    void* m_mem;
};
