// The OpenGL device's format table and the block decoder used when the
// context offers no S3TC.
#define GL_GLEXT_PROTOTYPES 1
#include "glformats.h"

#include <GL/glcorearb.h>

// The S3TC formats (an extension, not in the core header).
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
// Listed in the table for both DXT2 and DXT3. The two share one block layout and differ only in
// whether the colour is premultiplied, which GL has no format to express.
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace d3d9_impl
{
namespace
{
// Short names keep the swizzle columns readable. They are signed because GL takes swizzle
// parameters as GLint values.
constexpr int32_t R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Each row follows the field order of GLFormatEntry: format, internal, upload, type, swizzle, then
// renderTarget, blendable, filterable and vertexTexture. The four trailing flags are bare
// booleans, so one put in the wrong place still compiles and quietly changes what the format is
// offered for.
std::vector<GLFormatEntry> MakeTable()
{
    // Direct3D names channels from the highest bit down, so an A8R8G8B8 pixel lies in
    // little-endian memory as B, G, R, A and is uploaded as GL_BGRA bytes. The 16-bit formats use
    // packed types instead; the _REV ones put the first component in the lowest bits.
    const GLenum ub = GL_UNSIGNED_BYTE, us = GL_UNSIGNED_SHORT, hf = GL_HALF_FLOAT, fl = GL_FLOAT;
    return {
        {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, ub, {R, G, B, A}, true, true, true, false},
        {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, ub, {R, G, B, ONE}, true, true, true, false},
        {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, ub, {R, G, B, A}, true, true, true, false},
        {D3DFMT_X8B8G8R8, GL_RGBA8, GL_RGBA, ub, {R, G, B, ONE}, true, true, true, false},
        {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, ub, {R, G, B, ONE}, false, false, true, false},
        {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, true, true, true, false},
        {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, true, true, true,
         false},
        {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, true, true, true,
         false},
        {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false, false, true,
         false},
        {D3DFMT_A8, GL_R8, GL_RED, ub, {ZERO, ZERO, ZERO, R}, true, true, true, false},
        {D3DFMT_L8, GL_R8, GL_RED, ub, {R, R, R, ONE}, false, false, true, false},
        {D3DFMT_A8L8, GL_RG8, GL_RG, ub, {R, R, R, G}, false, false, true, false},
        {D3DFMT_L16, GL_R16, GL_RED, us, {R, R, R, ONE}, false, false, true, false},
        {D3DFMT_G16R16, GL_RG16, GL_RG, us, {R, G, ONE, ONE}, true, true, true, false},
        {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, us, {R, G, B, A}, true, true, true, false},
        {D3DFMT_R16F, GL_R16F, GL_RED, hf, {R, ONE, ONE, ONE}, true, true, true, false},
        {D3DFMT_G16R16F, GL_RG16F, GL_RG, hf, {R, G, ONE, ONE}, true, true, true, false},
        {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, hf, {R, G, B, A}, true, true, true, false},
        {D3DFMT_R32F, GL_R32F, GL_RED, fl, {R, ONE, ONE, ONE}, true, false, false, true},
        {D3DFMT_G32R32F, GL_RG32F, GL_RG, fl, {R, G, ONE, ONE}, true, false, false, false},
        {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, fl, {R, G, B, A}, true, false, false, true},
        {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, ub, {R, G, B, A}, false, false, true, false},
        {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, ub, {R, G, B, A}, false, false, true, false},
        {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, ub, {R, G, B, A}, false, false, true, false},
        {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, ub, {R, G, B, A}, false, false, true, false},
        {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, ub, {R, G, B, A}, false, false, true, false},
    };
}

// The four colours of a DXT colour block; three and transparent black when
// the first is not above the second (DXT1 only).
void Palette(const uint8_t* block, bool dxt1, uint8_t colours[4][4])
{
    // The two end colours are little-endian RGB565 values. They are compared below as whole 16-bit
    // numbers, not channel by channel, because that order selects the block's mode.
    const unsigned c0 = unsigned(block[0] | block[1] << 8), c1 = unsigned(block[2] | block[3] << 8);
    auto expand = [](unsigned c, uint8_t* out)
    {
        // The top bits are repeated in the low bits so that the full range is reached: 5-bit 31
        // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132, while 6-bit 32 becomes 128 | 2 =
        // 130.
        const unsigned r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
        out[0] = uint8_t(r << 3 | r >> 2);
        out[1] = uint8_t(g << 2 | g >> 4);
        out[2] = uint8_t(b << 3 | b >> 2);
        out[3] = 255;
    };
    expand(c0, colours[0]);
    expand(c1, colours[1]);
    for (int i = 0; i < 3; ++i)
    {
        // Four-colour mode puts two colours at one third and two thirds between the ends, rounded:
        // 255 and 0 give 170 and 85. DXT2 to DXT5 blocks take this branch whatever the order of
        // their ends.
        if (!dxt1 || c0 > c1)
        {
            colours[2][i] = uint8_t((2 * colours[0][i] + colours[1][i] + 1) / 3);
            colours[3][i] = uint8_t((colours[0][i] + 2 * colours[1][i] + 1) / 3);
        }
        else
        {
            colours[2][i] = uint8_t((colours[0][i] + colours[1][i]) / 2);
            colours[3][i] = 0;
        }
    }
    colours[2][3] = 255;
    // Must use the same condition as the loop above, or a black entry would come out opaque or an
    // interpolated one transparent.
    colours[3][3] = (!dxt1 || c0 > c1) ? 255 : 0;
}

// Fills the eight alphas that DXT4 and DXT5 pixels index with three bits. As with the colours, the
// order of the two stored ends selects the mode, so the ends cannot be swapped without changing
// the meaning of the indices.
void AlphaPalette(const uint8_t* block, uint8_t alphas[8])
{
    alphas[0] = block[0];
    alphas[1] = block[1];
    // Six steps lie between the ends, rounded to nearest. Ends 255 and 0 give (6 * 255 + 3) / 7 =
    // 219 first and (255 + 3) / 7 = 36 last.
    if (alphas[0] > alphas[1])
        for (int i = 1; i < 7; ++i)
            alphas[i + 1] = uint8_t(((7 - i) * alphas[0] + i * alphas[1] + 3) / 7);
    else
    {
        // Only four steps are made here, because entries 6 and 7 are fixed at 0 and 255. Ends 0
        // and 255 give 51, 102, 153 and 204.
        for (int i = 1; i < 5; ++i)
            alphas[i + 1] = uint8_t(((5 - i) * alphas[0] + i * alphas[1] + 2) / 5);
        alphas[6] = 0;
        alphas[7] = 255;
    }
}
} // namespace

const std::vector<GLFormatEntry>& GLFormatTable()
{
    // Built on the first call, which C++ makes safe between threads, and never changed afterwards.
    // The entry pointers that GLFormatOf returns therefore stay valid until the program exits.
    static const std::vector<GLFormatEntry> table = MakeTable();
    return table;
}

// A linear search over a short table. The first match wins, so a second row for the same format
// would never be found.
const GLFormatEntry* GLFormatOf(D3DFORMAT format)
{
    for (const GLFormatEntry& e : GLFormatTable())
        if (e.format == format)
            return &e;
    return nullptr;
}

const GLFormatEntry* GLTargetFormatOf(D3DFORMAT format)
{
    // GL writes a pixel's red into an R8 attachment where Direct3D writes
    // its alpha into A8: an A8 target keeps all four channels and shows
    // only the alpha, so every pixel stage, blend and write mask acts on
    // the alpha as Direct3D's does.
    static const GLFormatEntry alphaTarget{D3DFMT_A8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {ZERO, ZERO, ZERO, A},
                                           true, true, true, false};
    if (format == D3DFMT_A8)
        return &alphaTarget;
    // Formats other than A8 use the texture's own entry, but only when it is marked as a render
    // target. L8, for example, has an entry and still gives null here.
    const GLFormatEntry* entry = GLFormatOf(format);
    return entry && entry->renderTarget ? entry : nullptr;
}

bool IsBlockCompressed(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

void DecodeBlocks(D3DFORMAT format, const uint8_t* blocks, uint32_t pitch, uint32_t width, uint32_t height,
                  uint8_t* rgba)
{
    const bool dxt1 = format == D3DFMT_DXT1;
    const bool explicitAlpha = format == D3DFMT_DXT2 || format == D3DFMT_DXT3;
    // A DXT1 block is the 8-byte colour part alone; the other formats put 8 bytes of alpha before
    // it.
    const uint32_t blockBytes = dxt1 ? 8 : 16;
    // Block counts round up, so an image 5 pixels wide has (5 + 3) / 4 = 2 blocks in a row.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by)
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
        {
            const uint8_t* block = blocks + size_t(by) * pitch + size_t(bx) * blockBytes;
            const uint8_t* colour = dxt1 ? block : block + 8;
            uint8_t colours[4][4];
            Palette(colour, dxt1, colours);
            uint8_t alphas[8] = {};
            if (!dxt1 && !explicitAlpha)
                AlphaPalette(block, alphas);
            // Bytes 2 to 7 hold sixteen 3-bit indices, 48 bits in all, which is why they are
            // gathered in a 64-bit value.
            const uint64_t alphaBits = dxt1 || explicitAlpha
                                           ? 0
                                           : uint64_t(block[2]) | uint64_t(block[3]) << 8 |
                                                 uint64_t(block[4]) << 16 | uint64_t(block[5]) << 24 |
                                                 uint64_t(block[6]) << 32 | uint64_t(block[7]) << 40;
            // Two bits for each pixel, pixel 0 in the lowest. The last byte is widened before its
            // shift so that a set top bit does not land in the sign of an int.
            const uint32_t indices =
                uint32_t(colour[4] | colour[5] << 8 | colour[6] << 16 | uint32_t(colour[7]) << 24);
            for (uint32_t py = 0; py < 4; ++py)
                for (uint32_t px = 0; px < 4; ++px)
                {
                    const uint32_t x = bx * 4 + px, y = by * 4 + py;
                    // Edge blocks reach past an image whose size is not a multiple of four;
                    // writing those pixels would spill into the next row or beyond the buffer.
                    if (x >= width || y >= height)
                        continue;
                    const uint32_t n = py * 4 + px;
                    uint8_t* out = rgba + (size_t(y) * width + x) * 4;
                    const uint8_t* c = colours[(indices >> (2 * n)) & 3];
                    out[0] = c[0];
                    out[1] = c[1];
                    out[2] = c[2];
                    out[3] = c[3];
                    if (explicitAlpha)
                    {
                        // Two pixels share a byte, the even one in the low half: pixel 5 is in the
                        // high half of byte 2. Writing the 4-bit value twice widens it, so 10
                        // becomes 170 and 15 becomes 255.
                        const unsigned a = (block[n / 2] >> ((n & 1) * 4)) & 15;
                        out[3] = uint8_t(a << 4 | a);
                    }
                    else if (!dxt1)
                        out[3] = alphas[(alphaBits >> (3 * n)) & 7];
                }
        }
}
} // namespace d3d9_impl
