#pragma once
// Buffered text output to a stream, shared by the XML and INI writers. Text
// collects in memory and goes to the stream in large writes, so a document
// of many small pieces costs few system calls. A write that the stream does
// not take whole is remembered: the writer's result reports it.
#include <bit>
#include <cstdint>
#include <string>

#include "qfxfile.h"

namespace qfx
{
// Wide text goes out as UTF-16 little-endian, the buffer as it stands.
static_assert(std::endian::native == std::endian::little);

template <class T> class TextOut
{
public:
    explicit TextOut(VFile_Base& file) : m_file(file) { m_buf.reserve(kChunk); }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void Put(T c)
    {
        m_buf.push_back(c);
        if (m_buf.size() >= kChunk)
            Flush();
    }
    void Put(const T* p, size_t n)
    {
        m_buf.append(p, n);
        if (m_buf.size() >= kChunk)
            Flush();
    }
    // ASCII text, widened in the wide form.
    void Ascii(const char* s)
    {
        for (; *s; ++s)
            m_buf.push_back(static_cast<T>(static_cast<unsigned char>(*s)));
        if (m_buf.size() >= kChunk)
            Flush();
    }
    void Tabs(int n)
    {
        for (int i = 0; i < n; ++i)
            m_buf.push_back(T('\t'));
    }
    // Raw bytes (a byte-order mark).
    void Bytes(const void* p, uint32_t n)
    {
        Flush();
        if (m_ok && m_file.Write(p, n) != n)
            m_ok = false;
    }
    // Writes what is buffered; true when everything so far was written whole.
    bool Flush()
    {
        if (!m_buf.empty())
        {
            const uint32_t bytes = static_cast<uint32_t>(m_buf.size() * sizeof(T));
            if (m_ok && m_file.Write(m_buf.data(), bytes) != bytes)
                m_ok = false;
            m_buf.clear();
        }
        return m_ok;
    }

private:
    static constexpr size_t kChunk = 64 * 1024 / sizeof(T);
    VFile_Base& m_file;
    std::basic_string<T> m_buf;
    bool m_ok = true;
};
} // namespace qfx
