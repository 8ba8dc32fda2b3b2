#pragma once
// What the reader fuzz targets share: reading a reader dry.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sxiodef.h"

// Reads everything, in pieces of buf's size, and returns the byte count.
// Stops the run when a read says it gave more than it was asked for.
inline uint64_t Drain(SX_BufferReader* r, std::vector<uint8_t>& buf)
{
    uint64_t total = 0;
    for (int i = 0; i < 4096; ++i)
    {
        uint32_t n = 0;
        if (r->Read(buf.data(), uint32_t(buf.size()), &n) != S_OK || n == 0)
            break;
        if (n > buf.size())
            std::abort();
        total += n;
    }
    return total;
}
