#pragma once
// The bytes of one loaded file: size bytes and a zero byte after them, owned
// either as our own array or as a block of the shared allocator (a decoder's
// result).
#include <cstdint>
#include <cstring>
#include <new>

class xleafBytes
{
public:
    xleafBytes() = default;
    xleafBytes(const xleafBytes&) = delete;
    xleafBytes& operator=(const xleafBytes&) = delete;
    xleafBytes(xleafBytes&& other) noexcept { take(other); }
    xleafBytes& operator=(xleafBytes&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            take(other);
        }
        return *this;
    }
    ~xleafBytes() { reset(); }

    // A zeroed array of size + 1 bytes; false when memory runs out.
    bool allocate(uint32_t size)
    {
        reset();
        m_data = new (std::nothrow) char[static_cast<size_t>(size) + 1]();
        if (!m_data)
            return false;
        m_size = size;
        return true;
    }
    bool assign(const void* bytes, uint32_t size)
    {
        if (!allocate(size))
            return false;
        if (size)
            std::memcpy(m_data, bytes, size);
        return true;
    }
    // Takes a block of the shared allocator holding at least size + 1 bytes
    // and writes the closing zero.
    void adoptShared(char* block, uint32_t size)
    {
        reset();
        m_data = block;
        m_size = size;
        m_shared = true;
        m_data[size] = 0;
    }
    // Keeps the first size bytes (never grows) and moves the zero.
    void shrink(uint32_t size)
    {
        if (m_data && size < m_size)
        {
            m_size = size;
            m_data[size] = 0;
        }
    }
    void reset();

    char* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    bool empty() const { return m_data == nullptr; }

private:
    void take(xleafBytes& other)
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_shared = other.m_shared;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_shared = false;
    }

    char* m_data = nullptr;
    uint32_t m_size = 0;
    bool m_shared = false;
};
