// Storage of the formats the null device holds.
#include "formats.h"

namespace d3d9_impl
{
// Answers questions about a format from its value alone: how its pixels are stored, and whether it
// has depth, stencil or a lockable depth layout. LayoutOf gives the two numbers from which
// FormatLayout works out row pitch and row count. For DXT1 at width 10 that is (10 + 3) / 4 = 3
// blocks of 8 bytes, a pitch of 24. No state is kept, so calls may come in any order.
bool LayoutOf(D3DFORMAT format, FormatLayout* layout)
{
    UINT bytes = 0;
    // One pixel per unit unless a compressed case below changes it to 4.
    UINT block = 1;
    switch (format)
    {
    case D3DFMT_A32B32G32R32F:
        bytes = 16;
        break;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
    case D3DFMT_Q16W16V16U16:
        bytes = 8;
        break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_G16R16:
    case D3DFMT_G16R16F:
    case D3DFMT_R32F:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
        bytes = 4;
        break;
    case D3DFMT_R8G8B8:
        bytes = 3;
        break;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case D3DFMT_CxV8U8:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
        bytes = 2;
        break;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        bytes = 1;
        break;
    case D3DFMT_DXT1:
        bytes = 8;
        block = 4;
        break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        bytes = 16;
        block = 4;
        break;
    // Returns before layout is written, so the caller's structure keeps its old contents.
    default:
        return false;
    }
    layout->blockBytes = bytes;
    layout->blockSize = block;
    return true;
}

// These formats also have a size in LayoutOf; a depth format added to one list needs adding to the
// other.
bool IsDepthFormat(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D16:
    case D3DFMT_D32F_LOCKABLE:
    case D3DFMT_D24FS8:
        return true;
    default:
        return false;
    }
}

// A colour format gives false as well, so the answer means something only for depth formats.
bool IsLockableDepthFormat(D3DFORMAT format)
{
    return format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
}

// D24X8 is left out because its remaining eight bits are unused, while D15S1 counts with a single
// stencil bit.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D15S1 || format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 ||
           format == D3DFMT_D24FS8;
}
} // namespace d3d9_impl
