#pragma once
// Reading server message payloads: outside input, so every field is read
// only when it lies inside the payload.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ksc
{
// A bounded little-endian reader over one payload.
class NetReader
{
public:
    NetReader(const char* data, size_t size) : m_data(data), m_size(data ? size : 0) {}
    size_t left() const { return m_size - m_at; }
    const char* here() const { return m_data + m_at; }
    template <class T> std::optional<T> read()
    {
        if (left() < sizeof(T))
            return std::nullopt;
        T v;
        std::memcpy(&v, m_data + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    // A zero-terminated text; none when its terminator is not inside.
    std::optional<std::string_view> text()
    {
        const void* end = left() ? std::memchr(here(), 0, left()) : nullptr;
        if (!end)
            return std::nullopt;
        std::string_view t(here(), size_t(static_cast<const char*>(end) - here()));
        m_at += t.size() + 1;
        return t;
    }
    bool skip(size_t n)
    {
        if (left() < n)
            return false;
        m_at += n;
        return true;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The payload as a decimal text (not necessarily terminated); 0 when it is
// no number.
inline int decimalOf(const char* data, size_t size)
{
    const std::string text(data, strnlen(data, size));
    return std::atoi(text.c_str());
}
} // namespace ksc
