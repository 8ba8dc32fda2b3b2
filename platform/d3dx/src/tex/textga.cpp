// TGA files: an 18-byte header, an identification field, an optional colour
// map, then the pixels, plain or run-length packed (packets may run across
// rows). Rows are bottom first unless the descriptor's bit 5 says top
// first; bit 4 mirrors them.
#include <algorithm>

#include "texfile.h"

namespace d3dx_tex
{
namespace
{
// Decodes a TGA held in memory into one A8R8G8B8 plane, and encodes an 8-bit picture as an
// unpacked TGA. ReadTga checks the header, picks the format to report as the file's own, bounds
// the pixel data against the buffer and fills the palette. An information-only read ends there;
// otherwise texels are expanded in file order and then placed by the origin bits. Colour serves
// both colour-map entries and true-colour texels, so both widen their channels alike.
constexpr size_t kHeader = 18;

// A pixel of the file (true colour or colour-map entry) as 8-bit colour.
uint32_t Colour(const uint8_t* p, UINT bits, bool alpha)
{
    switch (bits)
    {
    case 15:
    case 16:
    {
        const uint32_t v = Le16(p);
        const uint32_t r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
        const uint32_t a = alpha ? (v & 0x8000 ? 255 : 0) : 255;
        // Repeating the top three bits below the five spreads 0..31 over the full 0..255: 31 gives
        // 248 | 7 = 255 and 16 gives 128 | 4 = 132.
        return a << 24 | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
    }
    case 24:
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    default: // 32
        return (alpha ? uint32_t(p[3]) << 24 : 0xFF000000u) | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 |
               p[0];
    }
}

// ReadTga fills this by position from the file offsets, so the order of the fields and of its
// initialiser must change together.
struct Header
{
    UINT idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bits, descriptor;
};
} // namespace

bool ReadTga(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (size < kHeader)
        return false;
    const Header h{data[0], data[1],         data[2],         Le16(data + 3), Le16(data + 5),
                   data[7], Le16(data + 12), Le16(data + 14), data[16],       data[17]};
    const UINT kind = h.type & 7; // 1 colour-mapped, 2 true colour, 3 grey
    const bool rle = h.type & 8;
    // The mask lets through only types 0 to 3 and 8 to 11; kind == 0 then drops 0 and 8, which
    // carry no image.
    if (h.type & ~0xBu || kind == 0 || h.mapType > 1 || h.width == 0 || h.height == 0)
        return false;
    if (!SizeAllowed(h.width, h.height))
        return false;
    const UINT alphaBits = h.descriptor & 15;
    D3DFORMAT own;
    bool alpha = alphaBits != 0;
    if (kind == 1)
    {
        // The limit of 256 entries also keeps the writes to map and image->palette below in
        // bounds.
        if (h.mapType != 1 || h.bits != 8 || h.mapLength == 0 || h.mapLength > 256 ||
            (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32))
            return false;
        own = D3DFMT_P8;
    }
    else if (kind == 2)
    {
        if (h.bits == 15 || h.bits == 16)
            own = alpha && h.bits == 16 ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
        else if (h.bits == 24)
            own = D3DFMT_R8G8B8;
        else if (h.bits == 32)
            own = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        else
            return false;
        // Other depths lose the flag, or Colour would read the unused top bit of a 15-bit texel as
        // transparency.
        alpha = alpha && (h.bits == 32 || h.bits == 16);
    }
    else
    {
        if (h.bits == 8)
            own = D3DFMT_L8;
        else if (h.bits == 16)
            own = D3DFMT_A8L8;
        else
            return false;
    }
    // A colour map is skipped when an image that is not colour-mapped has one.
    const UINT mapEntry = (h.mapBits + 7) / 8;
    const uint64_t mapBytes = h.mapType ? uint64_t(h.mapLength) * mapEntry : 0;
    const uint64_t pixelsAt = kHeader + h.idLength + mapBytes;
    if (pixelsAt > size)
        return false;
    const UINT pixelBytes = h.bits == 15 ? 2 : (h.bits + 7) / 8;
    const uint64_t texels = uint64_t(h.width) * h.height;
    // pixelsAt is at most size here, so this cannot wrap. The check that follows bounds the texel
    // buffer before it is allocated: 10 packed bytes can claim at most 1280 texels. The plain path
    // of the decoding loop has no end check of its own and relies on it.
    const uint64_t left = size - pixelsAt;
    // Plain pixels must all be there; packets hold at most 128 each.
    if (rle ? texels > left * 128 : texels * pixelBytes > left)
        return false;

    image->info = D3DXIMAGE_INFO{h.width, h.height, 1, 1, own, D3DRTYPE_TEXTURE, D3DXIFF_TGA};
    image->format = D3DFMT_A8R8G8B8;
    image->faces = 1;
    image->levels = 1;
    image->planes.clear();
    uint32_t map[256] = {};
    image->hasPalette = kind == 1;
    image->paletteAlpha = false;
    // Entries carry alpha as true-colour texels do: only when the
    // descriptor counts alpha bits (a 16-bit entry's top bit is often unset
    // in files without alpha).
    const bool mapAlpha = alphaBits != 0 && (h.mapBits == 16 || h.mapBits == 32);
    if (kind == 1)
        for (UINT i = 0; i < h.mapLength; ++i)
        {
            map[i] = Colour(data + kHeader + h.idLength + size_t(i) * mapEntry, h.mapBits, mapAlpha);
            // The entry's last byte, peFlags, holds the alpha.
            image->palette[i] = PALETTEENTRY{uint8_t(map[i] >> 16), uint8_t(map[i] >> 8), uint8_t(map[i]),
                                             uint8_t(map[i] >> 24)};
            image->paletteAlpha = image->paletteAlpha || map[i] >> 24 != 0xFF;
        }
    if (what == Read::Info)
        return true;

    // Texels in file order, then placed by the origin bits.
    std::vector<uint32_t> texelsInOrder(texels);
    const uint8_t* p = data + pixelsAt;
    const uint8_t* end = data + size;
    // Decodes one texel, failing on an index outside the colour map. The map is stored from 0, so
    // with mapFirst 16 and mapLength 16 index 20 reads map[4], while 15 and 32 fail.
    auto texel = [&](const uint8_t* at, uint32_t* out)
    {
        if (kind == 1)
        {
            const UINT index = at[0];
            if (index < h.mapFirst || index - h.mapFirst >= h.mapLength)
                return false;
            *out = map[index - h.mapFirst];
        }
        else if (kind == 3)
            *out = (h.bits == 16 ? uint32_t(at[1]) << 24 : 0xFF000000u) | uint32_t(at[0]) * 0x010101u;
        else
            *out = Colour(at, h.bits, alpha);
        return true;
    };
    size_t n = 0;
    while (n < texels)
    {
        if (!rle)
        {
            if (!texel(p, &texelsInOrder[n]))
                return false;
            p += pixelBytes;
            ++n;
            continue;
        }
        if (p >= end)
            return false;
        const UINT head = *p++;
        // The low seven bits hold the count less one: 0x83 is a run of 4. Clipping to the texels
        // still missing keeps an overlong last packet from writing past the buffer.
        const size_t count = std::min<size_t>((head & 0x7F) + 1, texels - n);
        if (head & 0x80)
        {
            if (size_t(end - p) < pixelBytes)
                return false;
            uint32_t c;
            if (!texel(p, &c))
                return false;
            p += pixelBytes;
            std::fill_n(&texelsInOrder[n], count, c);
        }
        else
        {
            if (size_t(end - p) / pixelBytes < count)
                return false;
            for (size_t i = 0; i < count; ++i, p += pixelBytes)
                if (!texel(p, &texelsInOrder[n + i]))
                    return false;
        }
        n += count;
    }
    Plane plane{h.width, h.height, 1, std::vector<uint8_t>(texels * 4)};
    const bool topFirst = h.descriptor & 0x20, mirrored = h.descriptor & 0x10;
    for (UINT y = 0; y < h.height; ++y)
    {
        // In a bottom-first picture 4 rows high, file row 0 lands in row 3.
        const UINT row = topFirst ? y : h.height - 1 - y;
        for (UINT x = 0; x < h.width; ++x)
        {
            const uint32_t c = texelsInOrder[size_t(y) * h.width + x];
            const UINT col = mirrored ? h.width - 1 - x : x;
            uint8_t* d = &plane.bytes[(size_t(row) * h.width + col) * 4];
            StoreTexel(d, c);
        }
    }
    image->planes.push_back(std::move(plane));
    return true;
}

// Grey wins over alpha: with both set the file gets 8-bit grey texels and no alpha bits. Fails
// when a side does not fit the header's 16-bit fields.
bool WriteTga(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out)
{
    if (picture.width > 0xFFFF || picture.height > 0xFFFF)
        return false;
    // Zeroes also stand for no identification field, no colour map and an origin of 0, so only the
    // other fields are set.
    out->assign(kHeader, 0);
    (*out)[2] = grey ? 3 : 2;
    (*out)[12] = uint8_t(picture.width);
    (*out)[13] = uint8_t(picture.width >> 8);
    (*out)[14] = uint8_t(picture.height);
    (*out)[15] = uint8_t(picture.height >> 8);
    (*out)[16] = grey ? 8 : alpha ? 32 : 24;
    (*out)[17] = 0x20 | (alpha && !grey ? 8 : 0); // top row first
    for (size_t i = 0; i < size_t(picture.width) * picture.height; ++i)
        AppendTexel(out, picture.pixels[i], alpha && !grey, grey);
    return true;
}
} // namespace d3dx_tex
