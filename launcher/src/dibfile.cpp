/*
 * Reads a bitmap file from memory into rows of 0x00RRGGBB pixels, top row first, and finds the
 * parts of an image that differ from a key colour. ReadDib clears the output and hands the bytes
 * to read, which checks headers, masks, palette and the extent of the rows in that order, so each
 * step can rely on the sizes proved before it. A failed check leaves a message and an empty image.
 * OpaqueRuns then works on the finished pixels alone and knows nothing of the file format.
 */
#include "dibfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace gatehouse
{
namespace
{
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr uint32_t kRgb = 0;
constexpr uint32_t kBitFields = 3;

uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t u32(const uint8_t* p)
{
    // Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a
    // signed int when shifted by 24.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Returns false in every case, so a check can set its message and leave in one statement. Text
// beyond 159 characters is cut.
[[gnu::format(printf, 2, 3)]] bool fail(std::string& error, const char* format, ...)
{
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error = text;
    return false;
}

bool read(const uint8_t* data, size_t size, DibImage& out, std::string& error)
{
    // With 54 bytes present, all the fixed fields below can be read without further checks; the
    // last of them ends at byte 50.
    if (size < kFileHeader + kInfoHeader)
        return fail(error, "bitmap: %zu bytes are too few for the headers", size);
    if (data[0] != 'B' || data[1] != 'M')
        return fail(error, "bitmap: no \"BM\" signature");
    const uint32_t offBits = u32(data + 10);
    const uint8_t* info = data + kFileHeader;
    const uint32_t headerSize = u32(info);
    // The info header and its later versions (the first 40 bytes are common).
    if (headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return fail(error, "bitmap: header size %u is not supported", headerSize);
    if (kFileHeader + headerSize > size)
        return fail(error, "bitmap: the header of %u bytes runs past the %zu bytes of the file", headerSize, size);
    const int32_t width = int32_t(u32(info + 4));
    const int32_t rawHeight = int32_t(u32(info + 8));
    const uint16_t planes = u16(info + 12);
    const uint16_t bits = u16(info + 14);
    const uint32_t compression = u32(info + 16);
    const uint32_t used = u32(info + 32);
    if (planes != 1)
        return fail(error, "bitmap: %u planes", unsigned(planes));
    // The lower bound also keeps out the smallest int32_t, whose negation below would overflow.
    if (width <= 0 || width > kDibMaxSide || rawHeight == 0 || rawHeight < -kDibMaxSide ||
        rawHeight > kDibMaxSide)
        return fail(error, "bitmap: size %d x %d is out of range", width, rawHeight);
    const bool topDown = rawHeight < 0;
    const int height = topDown ? -rawHeight : rawHeight;
    if (uint64_t(width) * uint64_t(height) > kDibMaxPixels)
        return fail(error, "bitmap: %d x %d pixels are too many", width, height);
    if (bits != 8 && bits != 24 && bits != 32)
        return fail(error, "bitmap: %u bits a pixel are not supported", unsigned(bits));

    // Offset of the first byte after the headers, where a palette would start; the pixel data may
    // not begin before it.
    size_t tables = kFileHeader + headerSize;
    if (compression == kBitFields && bits == 32)
    {
        // Masks follow a plain info header and are part of the later ones.
        const size_t at = headerSize == kInfoHeader ? tables : kFileHeader + kInfoHeader;
        if (at + 12 > size)
            return fail(error, "bitmap: the colour masks run past the file");
        // Only these masks match the fixed byte order in which the pixel loop takes 32-bit pixels.
        if (u32(data + at) != 0x00FF0000u || u32(data + at + 4) != 0x0000FF00u || u32(data + at + 8) != 0x000000FFu)
            return fail(error, "bitmap: colour masks other than 8 bits each of red, green and blue");
        if (headerSize == kInfoHeader)
            tables += 12;
    }
    else if (compression != kRgb)
        return fail(error, "bitmap: compression %u is not supported", compression);

    std::vector<uint32_t> palette;
    if (bits == 8)
    {
        // A count of zero stands for the full 256 colours of an 8-bit image.
        const uint32_t colours = used == 0 ? 256 : used;
        if (colours > 256)
            return fail(error, "bitmap: a palette of %u colours", colours);
        if (tables + size_t(colours) * 4 > size)
            return fail(error, "bitmap: the palette of %u colours runs past the file", colours);
        palette.resize(colours);
        for (uint32_t i = 0; i < colours; ++i)
            palette[i] = u32(data + tables + size_t(i) * 4) & 0x00FFFFFFu;
    }

    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) /
    // 32 = 4 words, so 16 bytes for 15 bytes of colour.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    // The test of offBits against size comes before the subtraction, which would otherwise wrap.
    // The pixel loop has no bounds check of its own on the file and depends on this one.
    if (offBits < tables || offBits > size || stride * uint64_t(height) > size - offBits)
        return fail(error, "bitmap: %d rows of %llu bytes at offset %u run past the %zu bytes of the file", height,
                    static_cast<unsigned long long>(stride), offBits, size);

    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
    {
        // Unless the height was negative, the file stores the bottom row first: with 3 rows,
        // output row 0 comes from stored row 2.
        const uint8_t* row = data + offBits + stride * uint64_t(topDown ? y : height - 1 - y);
        uint32_t* to = out.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x)
        {
            switch (bits)
            {
            case 8:
                // A palette may have fewer than 256 entries, so each index is tested. Failing here
                // leaves the image half filled, which ReadDib clears.
                if (row[x] >= palette.size())
                    return fail(error, "bitmap: colour %u at %d,%d is outside the palette of %zu colours",
                                unsigned(row[x]), x, y, palette.size());
                to[x] = palette[row[x]];
                break;
            case 24: to[x] = uint32_t(row[3 * x]) | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16); break;
            default: to[x] = u32(row + 4 * size_t(x)) & 0x00FFFFFFu; break;
            }
        }
    }
    return true;
}
} // namespace

bool ReadDib(const uint8_t* data, size_t size, DibImage& out, std::string& error)
{
    out = DibImage{};
    // Null data counts as an empty file and fails with the message about too few bytes.
    if (!data)
        size = 0;
    if (read(data, size, out, error))
        return true;
    out = DibImage{};
    return false;
}

// Gives one rectangle, a single row high, for each unbroken run of pixels outside the key's range,
// from top to bottom and left to right. An image without pixels gives none.
std::vector<RECT> OpaqueRuns(const DibImage& image, uint32_t key)
{
    int low[3], high[3];
    for (int c = 0; c < 3; ++c)
    {
        low[c] = int((key >> (8 * c)) & 0xFF);
        // The range reaches upwards only: a key channel of 0x10 matches 16 to 32, and one of 0xF8
        // matches 248 to 255. The key's top byte plays no part.
        high[c] = std::min(low[c] + 16, 255);
    }
    auto matches = [&](uint32_t p)
    {
        for (int c = 0; c < 3; ++c)
        {
            const int v = int((p >> (8 * c)) & 0xFF);
            if (v < low[c] || v > high[c])
                return false;
        }
        return true;
    };
    std::vector<RECT> out;
    for (int y = 0; y < image.height; ++y)
    {
        const uint32_t* row = image.pixels.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width;)
        {
            if (matches(row[x]))
            {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width && !matches(row[x]))
                ++x;
            // Right and bottom are exclusive: pixels 2 to 4 of row 7 give {2, 7, 5, 8}. The pixel
            // at start did not match, so x has moved on by at least one and the loop ends.
            out.push_back(RECT{start, y, x, y + 1});
        }
    }
    return out;
}
} // namespace gatehouse
