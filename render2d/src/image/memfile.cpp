// The read cursor the image loaders read file images through.
#include <cstring>

#include "ixmalloc.h"
#include "loadimage.h"
#include "xassert.h"

namespace
{
// Walks a borrowed byte block with a position that stays between 0 and the size, while owning a
// private copy of the name.
constexpr char kSource[] = "MemFile";
}

MemFile::MemFile(const void* data, int size, const char* name)
    : m_data(static_cast<const uint8_t*>(data)), m_name(nullptr), m_size(data && size > 0 ? size : 0),
      m_pos(0)
{
    xassert(data != nullptr, "buf", __FILE__, __LINE__);
    if (name)
    {
        const size_t n = std::strlen(name) + 1;
        m_name = static_cast<char*>(
            ixmalloc::getInstance()->allocate(n, 0, kSource, __LINE__, "MemFile::MemFile"));
        // If the allocation fails, m_name stays null and name() answers "".
        if (m_name)
            std::memcpy(m_name, name, n);
    }
}

MemFile::~MemFile()
{
    if (m_name)
        ixmalloc::getInstance()->free(m_name, kSource, __LINE__, "MemFile::~MemFile");
}

int MemFile::Read(void* dest, int n)
{
    if (!m_data)
        return -1;
    // With 2 bytes left, a request for 18 copies 2 and returns 2, so callers must compare the
    // count.
    const int count = n < m_size - m_pos ? n : m_size - m_pos;
    if (count < 0)
        return -1;
    if (count)
        std::memcpy(dest, m_data + m_pos, size_t(count));
    m_pos += count;
    return count;
}

uint8_t MemFile::ReadByte()
{
    if (!m_data || m_pos >= m_size)
        return 0;
    return m_data[m_pos++];
}

int MemFile::Seek(int offset)
{
    // The sum is taken in 64 bits so that a large offset cannot overflow before clamping.
    const int64_t pos = int64_t(m_pos) + offset;
    m_pos = pos < 0 ? 0 : pos > m_size ? m_size : int32_t(pos);
    return m_pos;
}
