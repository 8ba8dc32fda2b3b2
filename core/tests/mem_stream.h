#pragma once
// An in-memory stream for the tests and fuzz targets of the file formats.
// It reads and writes at its position over a byte buffer (std::string or
// std::vector<uint8_t>), seeks as VFile does (returning the new position),
// and takes no more than `limit` bytes of writes in all, so that a writer
// can be made to fall short.
#include <cstdint>
#include <cstring>

#include "qfxfile.h"

namespace memtest
{
template <class Buffer> class MemStreamT : public VFile_Base
{
public:
    explicit MemStreamT(uint32_t limit = UINT32_MAX) : m_limit(limit) {}
    Buffer bytes;
    // Calls of Write, short ones included.
    int writes = 0;

    int Open(const char*, uint32_t) override { return 1; }
    int Flush() override { return 1; }
    void Close() override {}
    void Abort() override {}
    uint32_t Read(void* buf, uint32_t n) override
    {
        const uint32_t left = uint32_t(bytes.size()) - m_pos;
        n = n < left ? n : left;
        if (n)
            std::memcpy(buf, bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    uint32_t Write(const void* buf, uint32_t n) override
    {
        ++writes;
        const uint32_t room = m_limit - m_written;
        n = n < room ? n : room;
        if (!n)
            return 0;
        if (m_pos + n > bytes.size())
            bytes.resize(m_pos + n);
        std::memcpy(bytes.data() + m_pos, buf, n);
        m_pos += n;
        m_written += n;
        return n;
    }
    VFile_Base* Duplicate() override { return nullptr; }
    uint32_t GetPosition() override { return m_pos; }
    uint32_t Seek(int32_t off, SeekPosition from) override
    {
        const int64_t size = int64_t(bytes.size());
        const int64_t base = from == begin ? 0 : from == current ? m_pos : size;
        const int64_t to = base + off;
        m_pos = uint32_t(to < 0 ? 0 : to > size ? size : to);
        return m_pos;
    }
    int SetLength(uint32_t n) override
    {
        bytes.resize(n);
        return 1;
    }
    uint32_t GetLength() override { return uint32_t(bytes.size()); }
    uint32_t GetBufferPtr(BufferCommand, uint32_t, void**, void**) override { return 0; }

private:
    uint32_t m_pos = 0;
    uint32_t m_written = 0;
    uint32_t m_limit;
};
} // namespace memtest
