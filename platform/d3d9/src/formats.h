#pragma once
// How the null device stores a format: pixels of whole bytes, or 4 x 4
// blocks for the block-compressed formats (8 bytes for DXT1, 16 for DXT2
// to DXT5). A locked row is a row of pixels or of blocks.
#include "d3d9types.h"

namespace d3d9_impl
{
struct FormatLayout
{
    UINT blockBytes = 0; // bytes of a pixel, or of a 4 x 4 block
    UINT blockSize = 0;  // 1 for pixels, 4 for blocks

    bool compressed() const { return blockSize > 1; }
    UINT rowPitch(UINT width) const { return (width + blockSize - 1) / blockSize * blockBytes; }
    UINT rows(UINT height) const { return (height + blockSize - 1) / blockSize; }
};

// False for a format the null device cannot store (palettes, packed video
// formats, vertex and index data).
bool LayoutOf(D3DFORMAT format, FormatLayout* layout);

bool IsDepthFormat(D3DFORMAT format);
// Depth formats a caller may lock.
bool IsLockableDepthFormat(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);
} // namespace d3d9_impl
