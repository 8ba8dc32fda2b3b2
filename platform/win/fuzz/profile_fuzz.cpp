// Feeds arbitrary bytes to the profile reader and writer as a file's
// content and checks what must hold for any file: every read answers a
// terminated value within its buffer, and a written key reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "winprofile.h"

namespace
{
// Writes the input to a temporary file, lists its sections and keys through the profile reader,
// and reads each listed value with several buffer sizes. It then writes, reads back and deletes
// one key in the same file. A broken rule aborts, which the fuzzer reports as a crash.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

const std::string& fileName()
{
    // The process id keeps fuzzers running side by side off each other's file.
    static const std::string name = "/tmp/profile_fuzz_" + std::to_string(getpid()) + ".ini";
    return name;
}

std::vector<std::string> names(const char* section, size_t size)
{
    // Filled with a non-zero byte, so a missing terminator is not hidden by zeros already there.
    std::vector<char> buffer(size, '\x7F');
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(size),
                                       fileName().c_str());
    Check(n < size);
    std::vector<std::string> out;
    // The names lie end to end, each with its zero: for "ab", "c" n is 5, and i goes 0, 3, 5.
    for (size_t i = 0; i < n;)
    {
        std::string name(buffer.data() + i);
        out.push_back(name);
        i += name.size() + 1;
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FILE* f = std::fopen(fileName().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (const std::string& section : names(nullptr, 4096))
    {
        for (const std::string& key : names(section.c_str(), 4096))
        {
            // One byte has room for the terminator alone, so n must be 0; seven cut a longer value
            // to six characters.
            for (DWORD bufferSize : {1u, 7u, 512u})
            {
                std::vector<char> value(bufferSize, '\x7F');
                DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "default", value.data(),
                                                   bufferSize, fileName().c_str());
                Check(n < bufferSize);
                Check(value[n] == '\0');
            }
        }
    }

    Check(WritePrivateProfileStringA("fuzz", "key", "value", fileName().c_str()));
    char back[16];
    // Asked for in capitals, since section and key names match without regard to case.
    DWORD n = GetPrivateProfileStringA("FUZZ", "KEY", "", back, sizeof(back), fileName().c_str());
    Check(n == 5 && std::strcmp(back, "value") == 0);
    // A null value deletes the key, so the next read must give the default.
    Check(WritePrivateProfileStringA("fuzz", "key", nullptr, fileName().c_str()));
    n = GetPrivateProfileStringA("fuzz", "key", "gone", back, sizeof(back), fileName().c_str());
    Check(std::strcmp(back, "gone") == 0);
    std::remove(fileName().c_str());
    return 0;
}
