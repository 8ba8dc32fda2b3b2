// BMP files: a 14-byte file header ("BM", the offset of the pixels), an
// information header (12 bytes in the oldest form, 40 or more otherwise),
// channel masks for BI_BITFIELDS, a palette for 1, 4 and 8 bits, then rows
// padded to 4 bytes, bottom first unless the height is negative.
#include <algorithm>

#include "texfile.h"

namespace d3dx_tex
{
namespace
{
// Converts between BMP files and 32-bit colour pictures. The reader settles the header, the
// channel masks, the palette and the position of the rows in that order, since each step moves the
// point where the next may begin, and checks the whole extent before it touches a texel. Whatever
// the file's depth, texels come out as A8R8G8B8 with the top row first; the file's own format is
// only reported. The writer picks one of three layouts and stores rows top first, which the reader
// recognises by the negative height.
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;
constexpr size_t kFileHeader = 14;

int32_t Signed32(const uint8_t* p)
{
    return int32_t(Le32(p));
}

// A channel by its mask, as 8 bits.
uint32_t Channel(uint32_t v, uint32_t mask)
{
    // A zero mask must leave here: counting its trailing zeros is undefined, and the division
    // below would be by zero.
    if (!mask)
        return 0;
    const unsigned shift = unsigned(__builtin_ctz(mask));
    const uint64_t max = uint64_t(mask) >> shift;
    // Scales to 0..255 with rounding. With mask 0x7C00 the maximum is 31, so a value of 16 gives
    // (16 * 255 + 15) / 31 = 132. The 64-bit product leaves room for masks up to 32 bits wide.
    return uint32_t(((uint64_t(v & mask) >> shift) * 255 + max / 2) / max);
}
} // namespace

bool ReadBmp(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (size < kFileHeader + 12 || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t offset = Le32(data + 10);
    const uint8_t* ih = data + kFileHeader;
    const uint32_t headerSize = Le32(ih);
    if (headerSize != 12 && headerSize < 40)
        return false;
    if (kFileHeader + uint64_t(headerSize) > size)
        return false;
    // 64 bits wide, so that negating the lowest 32-bit height does not overflow.
    int64_t width, height;
    uint32_t bits, compression = BI_RGB, colours = 0;
    if (headerSize == 12)
    {
        // The oldest header has unsigned 16-bit sides and no compression or palette count, so such
        // files are always bottom first and uncompressed.
        width = Le16(ih + 4);
        height = Le16(ih + 6);
        bits = Le16(ih + 10);
    }
    else
    {
        width = Signed32(ih + 4);
        height = Signed32(ih + 8);
        bits = Le16(ih + 14);
        compression = Le32(ih + 16);
        colours = Le32(ih + 32);
    }
    const bool topFirst = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0 || !SizeAllowed(uint64_t(width), uint64_t(height)))
        return false;
    // The alpha mask stays 0 unless a header of 56 bytes or more supplies one with BI_BITFIELDS; 0
    // later means opaque.
    uint32_t masks[4] = {0, 0, 0, 0}; // r, g, b, a
    uint64_t after = kFileHeader + headerSize;
    if (compression == BI_BITFIELDS && (bits == 16 || bits == 32))
    {
        if (headerSize == 40)
        {
            if (after + 12 > size)
                return false;
            for (int i = 0; i < 3; ++i)
                masks[i] = Le32(data + after + 4 * i);
            // With a 40-byte header the three masks lie behind it, so the palette and pixel checks
            // must start 12 bytes later. Larger headers hold the masks inside.
            after += 12;
        }
        else if (headerSize >= 52)
            for (int i = 0; i < (headerSize >= 56 ? 4 : 3); ++i)
                masks[i] = Le32(ih + 40 + 4 * i);
        else
            return false;
    }
    else if (compression != BI_RGB)
        return false; // run-length BMPs are not read
    else if (bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else if (bits == 24 || bits == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;

    D3DFORMAT own;
    UINT paletteCount = 0;
    switch (bits)
    {
    case 1:
    case 4:
    case 8:
        // A count of 0 stands for the full palette, 16 entries at 4 bits. The upper limit keeps
        // the count within the 256-entry arrays.
        paletteCount = colours ? colours : 1u << bits;
        if (paletteCount > (1u << bits))
            return false;
        own = D3DFMT_P8;
        break;
    case 16:
    case 32:
    {
        Masks m;
        m.bits = bits;
        m.r = masks[0], m.g = masks[1], m.b = masks[2], m.a = masks[3];
        own = FormatOfMasks(m);
        // Masks without a matching format are still decoded; only the reported format falls back
        // to a 32-bit one.
        if (own == D3DFMT_UNKNOWN)
            own = masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        break;
    }
    case 24:
        own = D3DFMT_R8G8B8;
        break;
    default:
        return false;
    }
    const UINT entry = headerSize == 12 ? 3 : 4;
    if (after + uint64_t(paletteCount) * entry > size)
        return false;
    // Rows are rounded up to whole 32-bit words: 5 texels of 24 bits are 120 bits, hence 4 words
    // or 16 bytes.
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    // The pixels may not overlap the headers or palette. The offset is compared with the size
    // before the subtraction, which would otherwise wrap.
    if (offset < after + uint64_t(paletteCount) * entry || offset > size ||
        rowBytes * uint64_t(height) > size - offset)
        return false;

    image->info = D3DXIMAGE_INFO{UINT(width), UINT(height), 1, 1, own, D3DRTYPE_TEXTURE, D3DXIFF_BMP};
    image->format = D3DFMT_A8R8G8B8;
    image->faces = 1;
    image->levels = 1;
    image->planes.clear();
    image->hasPalette = paletteCount > 0;
    uint32_t palette[256] = {};
    for (UINT i = 0; i < paletteCount; ++i)
    {
        const uint8_t* e = data + after + size_t(i) * entry;
        palette[i] = 0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        image->palette[i] = PALETTEENTRY{e[2], e[1], e[0], 0xFF};
    }
    if (what == Read::Info)
        return true;

    Plane plane{UINT(width), UINT(height), 1, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    for (int64_t y = 0; y < height; ++y)
    {
        // In a bottom-first file of height 3, output row 0 comes from stored row 2.
        const uint8_t* row = data + offset + size_t(topFirst ? y : height - 1 - y) * rowBytes;
        uint8_t* d = &plane.bytes[size_t(y) * size_t(width) * 4];
        for (int64_t x = 0; x < width; ++x, d += 4)
        {
            uint32_t c;
            if (bits <= 8)
            {
                const UINT perByte = 8 / bits;
                // The leftmost texel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const UINT index =
                    row[x / perByte] >> ((perByte - 1 - x % perByte) * bits) & ((1u << bits) - 1);
                if (index >= paletteCount)
                    return false;
                c = palette[index];
            }
            else
            {
                const uint8_t* p = row + x * (bits / 8);
                // 24-bit texels are put together from three bytes, as a 4-byte read could run past
                // the data at the last texel.
                const uint32_t v = bits == 16   ? Le16(p)
                                   : bits == 24 ? (Le16(p) | uint32_t(p[2]) << 16)
                                                : Le32(p);
                c = (masks[3] ? Channel(v, masks[3]) : 255) << 24 | Channel(v, masks[0]) << 16 |
                    Channel(v, masks[1]) << 8 | Channel(v, masks[2]);
            }
            StoreTexel(d, c);
        }
    }
    image->planes.push_back(std::move(plane));
    return true;
}

bool WriteBmp(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out)
{
    if (picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF)
        return false;
    // Grey as 8 bits with a grey palette; alpha in a version 4 header with
    // an alpha mask, which the older header cannot carry.
    const UINT bits = grey ? 8 : alpha ? 32 : 24;
    const uint32_t headerSize = alpha && !grey ? 108 : 40;
    const uint32_t paletteBytes = grey ? 256 * 4 : 0;
    const uint64_t rowBytes = (uint64_t(picture.width) * bits + 31) / 32 * 4;
    const uint64_t fileSize = kFileHeader + headerSize + paletteBytes + rowBytes * picture.height;
    // The file size field has only 32 bits.
    if (fileSize > 0xFFFFFFFFu)
        return false;
    out->clear();
    out->push_back('B');
    out->push_back('M');
    Put32(out, uint32_t(fileSize));
    Put32(out, 0);
    Put32(out, uint32_t(kFileHeader + headerSize + paletteBytes));
    Put32(out, headerSize);
    Put32(out, picture.width);
    // Height 2 is stored as 0xFFFFFFFE, which is -2 to a reader.
    Put32(out, uint32_t(-int32_t(picture.height))); // top row first
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, headerSize == 108 ? BI_BITFIELDS : BI_RGB);
    Put32(out, uint32_t(rowBytes * picture.height));
    Put32(out, 2835); // 72 dots per inch
    Put32(out, 2835);
    Put32(out, grey ? 256 : 0);
    Put32(out, 0);
    if (headerSize == 108)
    {
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
        Put32(out, 0x73524742);         // "sRGB"
        out->insert(out->end(), 48, 0); // end points and gamma, unused for sRGB
    }
    for (UINT i = 0; i < (grey ? 256u : 0u); ++i)
        Put32(out, i * 0x010101u);
    for (UINT y = 0; y < picture.height; ++y)
    {
        const size_t start = out->size();
        for (UINT x = 0; x < picture.width; ++x)
            AppendTexel(out, picture.pixels[size_t(y) * picture.width + x], alpha, grey);
        // Fills the row with zeros up to the 4-byte boundary: 5 grey texels get 3 more bytes.
        out->resize(start + rowBytes, 0);
    }
    return true;
}
} // namespace d3dx_tex
