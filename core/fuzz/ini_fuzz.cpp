// The INI reader on arbitrary bytes, in both forms. Reading must not crash
// and must leave keys and values sorted and unique under the
// case-insensitive order; the written text must read back under the same
// rule, and every index lookup must stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mem_stream.h"
#include "qfxinifile.h"

namespace
{
using Sink = memtest::MemStreamT<std::string>;

template <class T> void CheckSorted(const qfx::VIniFileT<T>& ini)
{
    for (int k = 0; k < ini.GetNumKeys(); ++k)
    {
        const auto key = ini.EnumrateKeyName(k);
        if (k > 0 && ini.EnumrateKeyName(k - 1).CompareNoCase(key) >= 0)
            std::abort();
        if (ini.FindKey(key) != k)
            std::abort();
        for (int v = 0; v < ini.GetNumValues(k); ++v)
        {
            const auto name = ini.EnumrateValueName(k, v);
            if (v > 0 && ini.EnumrateValueName(k, v - 1).CompareNoCase(name) >= 0)
                std::abort();
            if (ini.FindValue(k, name) != v)
                std::abort();
            ini.GetValueI(k, v);
            ini.GetValueF(k, v);
        }
        ini.GetValue(k, ini.GetNumValues(k));
    }
    ini.GetValue(ini.GetNumKeys(), 0);
}

template <class T> void Check(const std::string& bytes)
{
    qfx::VIniFileT<T> ini;
    if (ini.ReadFile(bytes.data(), bytes.size()) != 1)
        std::abort();
    CheckSorted(ini);

    Sink out;
    if (ini.WriteFile(out) != 1)
        std::abort();
    qfx::VIniFileT<T> back;
    if (back.ReadFile(out.bytes.data(), out.bytes.size()) != 1)
        std::abort();
    CheckSorted(back);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check<char>(bytes);
    Check<char16_t>(bytes);
    return 0;
}
