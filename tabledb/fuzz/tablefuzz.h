#pragma once
// What the table fuzz targets share: a check that stops the run, message
// boxes answered without a screen, buffers made from the input, and the
// split of an input into a rows block and variable data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataset.h"
#include "winmsgbox.h"
#include "xmem.h"

namespace tablefuzz
{
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Message boxes say OK at once, so that refusals do not wait on a screen.
inline void quietBoxes()
{
    platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
}

inline xref<DbMemMgr> bufferOf(const void* bytes, size_t size)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    buffer->CreateBuf(uint32_t(size));
    if (size)
        std::memcpy(buffer->buf, bytes, size);
    buffer->length = uint32_t(size);
    return buffer;
}

// The image a definition is stored as.
inline std::string imageOf(DatasetDataDef& def)
{
    xmem out(__FILE__, __LINE__, "definitionImage", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);
    return std::string(out.getBuf(), out.size());
}

// Byte 0 picks the key column (each target reads it its own way), bytes 1-2
// (little-endian) give the length of the rows block, then come the rows
// block and the variable data.
struct TableInput
{
    const uint8_t* rows;
    size_t rowsLength;
    const uint8_t* var;
    size_t varLength;
};

// False when the input is too short to say anything.
inline bool splitTableInput(const uint8_t* data, size_t size, TableInput* input)
{
    if (size < 3)
        return false;
    input->rowsLength = std::min<size_t>(size - 3, size_t(data[1]) | size_t(data[2]) << 8);
    input->rows = data + 3;
    input->var = input->rows + input->rowsLength;
    input->varLength = size - 3 - input->rowsLength;
    return true;
}
} // namespace tablefuzz
