#pragma once
// What the engine's fuzz targets share: the input read as a small program
// from the front, the check that stops the run where a property fails, and
// the seed writing their initialisers do on request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzprogram
{
inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The program: bytes from the front, zeros once it is used up.
class Program
{
public:
    Program(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
    uint32_t U32() { return uint32_t(U16()) | (uint32_t(U16()) << 16); }
    std::vector<uint8_t> Take(size_t n)
    {
        std::vector<uint8_t> out(n, 0);
        for (size_t i = 0; i < n && m_pos < m_size; ++i)
            out[i] = m_data[m_pos++];
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// With ORVANE_FUZZ_SEEDS set to a folder, the target writes its seed corpus
// there and the program ends before any input is run; without it, nothing.
template <class WriteSeeds> void WriteSeedsOnRequest(WriteSeeds write)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        write(folder);
        std::exit(0);
    }
}
} // namespace fuzzprogram
