// The wave and Ogg readers on arbitrary bytes. Opening may fail, but no
// input may crash a reader, make it read outside the data, or make the wave
// reader deliver more than its "data" chunk; seeks anywhere stay safe.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "drain.h"
#include "sxoggreader.h"
#include "sxwavefile.h"

namespace
{
void Exercise(SX_BufferReader* r, const uint8_t* data, size_t size, bool wave)
{
    if (r->Open(data, uint32_t(size)) != S_OK)
        return;
    std::vector<uint8_t> buf(4096);
    const uint32_t bytes = r->GetSize();
    uint64_t got = Drain(r, buf);
    if (wave && got > bytes)
        std::abort();
    // Seeks taken from the input's own bytes.
    for (size_t i = 0; i + 5 <= size && i < 40; i += 5)
    {
        int32_t offset = int32_t(uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8) |
                                 (uint32_t(data[i + 2]) << 16) | (uint32_t(data[i + 3]) << 24));
        if (r->Seek(offset, data[i + 4] % 4) == S_OK)
        {
            got = Drain(r, buf);
            if (wave && got > bytes)
                std::abort();
        }
    }
    r->ResetFile();
    Drain(r, buf);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    // Both readers, whatever the first bytes say.
    REF<SX_WaveFile> wave(new SX_WaveFile());
    Exercise(wave.get(), data, size, true);
    REF<SX_OggReader> ogg(new SX_OggReader());
    Exercise(ogg.get(), data, size, false);
    return 0;
}
