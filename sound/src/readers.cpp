// The reader for sound data, chosen by its first four bytes.
#include "sxreaders.h"

#include <cstring>

#include "sxoggreader.h"
#include "sxwavefile.h"

REF<SX_BufferReader> SX_HlpCreateBufferReader(const void* data, uint32_t size)
{
    if (!data || size < 4)
        return REF<SX_BufferReader>();
    if (std::memcmp(data, "OggS", 4) == 0)
        return REF<SX_BufferReader>(new SX_OggReader());
    if (std::memcmp(data, "RIFF", 4) == 0)
        return REF<SX_BufferReader>(new SX_WaveFile());
    return REF<SX_BufferReader>();
}
