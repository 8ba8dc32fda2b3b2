// Pixel formats: one table of channel masks for the packed formats, the
// float formats, and DXT blocks. 8-bit colour is the meeting point of every
// conversion; a channel of n bits becomes round(x * 255 / (2^n - 1)) and
// back, so formats of 8 bits or fewer per channel come back exactly.
#include "texformat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3dx9math.h"

namespace d3dx_tex
{
namespace
{
// A packed format: a little-endian value of `bytes` bytes with a mask per
// channel (0: the channel is absent). Luminance formats have the grey in
// the red mask.
struct Packed
{
    D3DFORMAT format;
    UINT bytes;
    // 64 bits wide because A16B16G16R16 fills eight bytes. Expand and Compress get a channel's
    // maximum by shifting its mask down, so each mask must be one unbroken run of bits.
    uint64_t r, g, b, a;
    // Decides the path in DecodePacked and EncodePacked: one grey copied to three channels on the
    // way in, a weighted sum of the three on the way out.
    bool luminance;
};

// A new row here is enough for FormatInfoOf, Decode, Encode and the mask lookups to know the
// format. FormatOfMasks takes the first row that fits, so two rows with equal size, masks and
// luminance flag would hide the later one.
constexpr Packed kPacked[] = {
    {D3DFMT_A8R8G8B8, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, false},
    {D3DFMT_X8R8G8B8, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, false},
    {D3DFMT_A8B8G8R8, 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, false},
    {D3DFMT_X8B8G8R8, 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, false},
    {D3DFMT_R8G8B8, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0, false},
    {D3DFMT_R5G6B5, 2, 0xF800, 0x07E0, 0x001F, 0, false},
    {D3DFMT_X1R5G5B5, 2, 0x7C00, 0x03E0, 0x001F, 0, false},
    {D3DFMT_A1R5G5B5, 2, 0x7C00, 0x03E0, 0x001F, 0x8000, false},
    {D3DFMT_A4R4G4B4, 2, 0x0F00, 0x00F0, 0x000F, 0xF000, false},
    {D3DFMT_X4R4G4B4, 2, 0x0F00, 0x00F0, 0x000F, 0, false},
    {D3DFMT_R3G3B2, 1, 0xE0, 0x1C, 0x03, 0, false},
    {D3DFMT_A8R3G3B2, 2, 0x00E0, 0x001C, 0x0003, 0xFF00, false},
    {D3DFMT_A8, 1, 0, 0, 0, 0xFF, false},
    {D3DFMT_L8, 1, 0xFF, 0, 0, 0, true},
    {D3DFMT_A8L8, 2, 0x00FF, 0, 0, 0xFF00, true},
    {D3DFMT_A4L4, 1, 0x0F, 0, 0, 0xF0, true},
    {D3DFMT_L16, 2, 0xFFFF, 0, 0, 0, true},
    {D3DFMT_G16R16, 4, 0x0000FFFF, 0xFFFF0000, 0, 0, false},
    {D3DFMT_A2R10G10B10, 4, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, false},
    {D3DFMT_A2B10G10R10, 4, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000, false},
    {D3DFMT_A16B16G16R16, 8, 0xFFFFull, 0xFFFFull << 16, 0xFFFFull << 32, 0xFFFFull << 48, false},
};

// Float formats: channel count, bytes per channel (2: half, 4: single), in
// the order R, G, B, A.
struct Floats
{
    D3DFORMAT format;
    UINT channels;
    UINT channelBytes;
};

// Channels lie in memory from R upwards, so a format with fewer than four lacks the last ones.
// FormatInfoOf relies on this when it reports alpha just for four channels.
constexpr Floats kFloats[] = {
    {D3DFMT_R16F, 1, 2}, {D3DFMT_G16R16F, 2, 2}, {D3DFMT_A16B16G16R16F, 4, 2},
    {D3DFMT_R32F, 1, 4}, {D3DFMT_G32R32F, 2, 4}, {D3DFMT_A32B32G32R32F, 4, 4},
};

// Formats kept byte for byte only.
struct Stored
{
    D3DFORMAT format;
    UINT bytes;
};
// These have a size for RowBytes and PlaneBytes, but FormatInfoOf marks them as not convertible,
// so Encode refuses them and Decode finds no path for them.
constexpr Stored kStored[] = {{D3DFMT_V8U8, 2},        {D3DFMT_L6V5U5, 2},      {D3DFMT_CxV8U8, 2},
                              {D3DFMT_Q8W8V8U8, 4},    {D3DFMT_X8L8V8U8, 4},    {D3DFMT_V16U16, 4},
                              {D3DFMT_A2W10V10U10, 4}, {D3DFMT_Q16W16V16U16, 8}};

// Null means the format is not a packed one. Callers use that to move on to the float formats and
// then to the blocks.
const Packed* PackedOf(D3DFORMAT f)
{
    for (const Packed& p : kPacked)
        if (p.format == f)
            return &p;
    return nullptr;
}

const Floats* FloatsOf(D3DFORMAT f)
{
    for (const Floats& p : kFloats)
        if (p.format == f)
            return &p;
    return nullptr;
}

unsigned Shift(uint64_t mask)
{
    // The count of trailing zeros is undefined for 0, so an absent channel is answered apart.
    return mask ? unsigned(__builtin_ctzll(mask)) : 0;
}

// Widens or narrows one channel to 8 bits, rounded to nearest by adding half the divisor. The mask
// must not be 0, or max is 0 and the division fails; callers test for absent channels first.
// Example: 16 in the five-bit blue of R5G6B5 gives (16 * 255 + 15) / 31 = 132.
uint32_t Expand(uint64_t value, uint64_t mask)
{
    const uint64_t max = mask >> Shift(mask);
    const uint64_t x = (value & mask) >> Shift(mask);
    return uint32_t((x * 255 + max / 2) / max);
}

// The inverse of Expand, leaving the result in the channel's place. The 132 from five-bit 16 gives
// (132 * 31 + 127) / 255 = 16 again. Sixteen-bit channels lose detail on the round trip: 0x1234
// expands to 18 and returns as 0x1212.
uint64_t Compress(uint32_t c, uint64_t mask)
{
    const uint64_t max = mask >> Shift(mask);
    return ((uint64_t(c) * max + 127) / 255) << Shift(mask);
}

// Arguments must already lie in 0 to 255, since nothing is masked and a larger value would spill
// into the next channel.
uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// The weights add up to 256, so a texel with three equal channels returns exactly that level:
// white gives (255 * 256 + 128) >> 8 = 255. Luminance formats of up to 8 bits depend on this to
// survive decoding and encoding.
uint32_t Grey(uint32_t argb)
{
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    return (77 * r + 150 * g + 29 * b + 128) >> 8;
}

void DecodePacked(const Packed& p, const uint8_t* src, size_t count, uint32_t* out)
{
    // 8-bit colour itself, the common case, by copy.
    if (p.format == D3DFMT_A8R8G8B8 || p.format == D3DFMT_X8R8G8B8)
    {
        std::memcpy(out, src, count * 4);
        // The X byte can hold anything in the source. It is forced to 255 to agree with the
        // general path below, where a missing alpha also decodes as opaque.
        if (p.format == D3DFMT_X8R8G8B8)
            for (size_t i = 0; i < count; ++i)
                out[i] |= 0xFF000000u;
        return;
    }
    // Building the value byte by byte needs no alignment of src and also serves the three-byte
    // R8G8B8.
    for (size_t i = 0; i < count; ++i, src += p.bytes)
    {
        uint64_t v = 0;
        for (UINT k = 0; k < p.bytes; ++k)
            v |= uint64_t(src[k]) << (8 * k);
        const uint32_t a = p.a ? Expand(v, p.a) : 255;
        if (p.luminance)
        {
            const uint32_t l = Expand(v, p.r);
            out[i] = Pack(a, l, l, l);
        }
        else
            out[i] = Pack(a, p.r ? Expand(v, p.r) : 0, p.g ? Expand(v, p.g) : 0, p.b ? Expand(v, p.b) : 0);
    }
}

void EncodePacked(const Packed& p, const uint32_t* in, size_t count, uint8_t* dst)
{
    if (p.format == D3DFMT_A8R8G8B8 || p.format == D3DFMT_X8R8G8B8)
    {
        std::memcpy(dst, in, count * 4);
        // The X byte is the highest of the four, hence offset 3. Setting it gives the same result
        // as the filling of unused bits in the general path.
        if (p.format == D3DFMT_X8R8G8B8)
            for (size_t i = 0; i < count; ++i)
                dst[i * 4 + 3] = 0xFF;
        return;
    }
    for (size_t i = 0; i < count; ++i, dst += p.bytes)
    {
        const uint32_t c = in[i];
        uint64_t v = 0;
        if (p.a)
            v |= Compress(c >> 24, p.a);
        if (p.luminance)
            v |= Compress(Grey(c), p.r);
        else
        {
            if (p.r)
                v |= Compress(c >> 16 & 0xFF, p.r);
            if (p.g)
                v |= Compress(c >> 8 & 0xFF, p.g);
            if (p.b)
                v |= Compress(c & 0xFF, p.b);
        }
        // Bits no channel uses (the X of X8R8G8B8) are set, so the texel
        // reads as opaque wherever it is taken for one with alpha.
        const uint64_t all = p.bytes == 8 ? ~0ull : (1ull << (8 * p.bytes)) - 1;
        // For X1R5G5B5 the channels cover 0x7FFF of 0xFFFF, so 0x8000 is set here. The eight-byte
        // case of the line above is separate because a shift by 64 is undefined.
        v |= all & ~(p.r | p.g | p.b | p.a);
        for (UINT k = 0; k < p.bytes; ++k)
            dst[k] = uint8_t(v >> (8 * k));
    }
}

uint32_t FromUnit(float f)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also becomes 0
    // and never reaches lround.
    if (!(f > 0.0f))
        return 0;
    // Values above 1, infinity included, are clamped, so the range of a float picture beyond 0 to
    // 1 is lost. Below this point 0.5 gives 127.5, which rounds to 128.
    if (f >= 1.0f)
        return 255;
    return uint32_t(std::lround(f * 255.0f));
}

void DecodeFloats(const Floats& p, const uint8_t* src, size_t count, uint32_t* out)
{
    const size_t stride = size_t(p.channels) * p.channelBytes;
    for (size_t i = 0; i < count; ++i, src += stride)
    {
        // Channels the format lacks keep these defaults: R16F decodes to red alone with green and
        // blue 0, and alpha 1 makes the texel opaque.
        float c[4] = {0, 0, 0, 1};
        for (UINT k = 0; k < p.channels; ++k)
        {
            if (p.channelBytes == 2)
            {
                D3DXFLOAT16 h;
                std::memcpy(&h.value, src + 2 * k, 2);
                D3DXFloat16To32Array(&c[k], &h, 1);
            }
            else
                std::memcpy(&c[k], src + 4 * k, 4);
        }
        out[i] = Pack(FromUnit(c[3]), FromUnit(c[0]), FromUnit(c[1]), FromUnit(c[2]));
    }
}

void EncodeFloats(const Floats& p, const uint32_t* in, size_t count, uint8_t* dst)
{
    const size_t stride = size_t(p.channels) * p.channelBytes;
    for (size_t i = 0; i < count; ++i, dst += stride)
    {
        const uint32_t v = in[i];
        // Reordered from the ARGB integer to the R, G, B, A order of the file formats. The loop
        // below stops at the format's channel count, so a two-channel format drops blue and alpha.
        const float c[4] = {float(v >> 16 & 0xFF) / 255.0f, float(v >> 8 & 0xFF) / 255.0f,
                            float(v & 0xFF) / 255.0f, float(v >> 24) / 255.0f};
        for (UINT k = 0; k < p.channels; ++k)
        {
            if (p.channelBytes == 2)
            {
                D3DXFLOAT16 h;
                D3DXFloat32To16Array(&h, &c[k], 1);
                std::memcpy(dst + 2 * k, &h.value, 2);
            }
            else
                std::memcpy(dst + 4 * k, &c[k], 4);
        }
    }
}

// DXT blocks.
uint32_t From565(uint32_t c)
{
    // Widens by repeating the top bits in the low ones, so 0 and the maximum reach 0 and 255. This
    // can differ by one from Expand: five-bit 3 becomes 24 here and 25 there. To565 still takes 24
    // back to 3.
    const uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return Pack(255, (r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

uint32_t To565(uint32_t argb)
{
    const uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    return ((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255);
}

// Weighted mean of the three colour channels, rounded to nearest; alpha comes out as 255 whatever
// the inputs hold. With weights 2 and 1, channels 255 and 0 give (510 + 1) / 3 = 170.
uint32_t Mix(uint32_t c0, uint32_t c1, uint32_t w0, uint32_t w1)
{
    uint32_t out = 0xFF000000;
    const uint32_t sum = w0 + w1;
    for (unsigned s = 0; s < 24; s += 8)
        out |= (((c0 >> s & 0xFF) * w0 + (c1 >> s & 0xFF) * w1 + sum / 2) / sum) << s;
    return out;
}

// The four colours of a colour block; in DXT1, end points e0 <= e1 give
// three colours and transparent black.
void ColourPalette(const uint8_t* block, bool dxt1, uint32_t colours[4])
{
    // The order test uses the raw 16-bit values as stored, not the widened colours. Whoever writes
    // a block therefore chooses its mode by the order of the two end points.
    const uint32_t e0 = block[0] | uint32_t(block[1]) << 8;
    const uint32_t e1 = block[2] | uint32_t(block[3]) << 8;
    colours[0] = From565(e0);
    colours[1] = From565(e1);
    if (e0 > e1 || !dxt1)
    {
        colours[2] = Mix(colours[0], colours[1], 2, 1);
        colours[3] = Mix(colours[0], colours[1], 1, 2);
    }
    else
    {
        colours[2] = Mix(colours[0], colours[1], 1, 1);
        // All zero, alpha included, which is how a DXT1 texel becomes transparent in DecodeBlock;
        // the other entries have alpha 255.
        colours[3] = 0;
    }
}

// Like the colour end points, the order of a0 and a1 picks the mode. If a0 > a1, six steps lie
// between them: 255 and 0 give (6 * 255 + 3) / 7 = 219 as entry 2. Otherwise four steps lie
// between them and the last two entries are exact 0 and 255.
void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t alphas[8])
{
    alphas[0] = a0;
    alphas[1] = a1;
    if (a0 > a1)
        for (uint32_t i = 1; i < 7; ++i)
            alphas[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    else
    {
        for (uint32_t i = 1; i < 5; ++i)
            alphas[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        alphas[6] = 0;
        alphas[7] = 255;
    }
}

// Decodes one block into texels[16] (row by row).
void DecodeBlock(D3DFORMAT f, const uint8_t* block, uint32_t texels[16])
{
    const bool dxt1 = f == D3DFMT_DXT1;
    // A DXT1 block is the eight colour bytes alone; in the other formats eight bytes of alpha come
    // first.
    const uint8_t* colour = dxt1 ? block : block + 8;
    uint32_t colours[4];
    ColourPalette(colour, dxt1, colours);
    const uint32_t bits =
        colour[4] | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
    // Two bits per texel, with texel 0 in the lowest bits.
    for (int i = 0; i < 16; ++i)
        texels[i] = colours[bits >> (2 * i) & 3];
    if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3)
        for (int i = 0; i < 16; ++i)
        {
            // Four bits per texel, the even texel in the low half of the byte. Multiplying by 17
            // spreads 0 to 15 over 0 to 255 exactly, as 15 * 17 = 255.
            const uint32_t a = block[i / 2] >> (4 * (i & 1)) & 15;
            texels[i] = (texels[i] & 0x00FFFFFF) | (a * 17) << 24;
        }
    else if (f == D3DFMT_DXT4 || f == D3DFMT_DXT5)
    {
        uint32_t alphas[8];
        AlphaPalette(block[0], block[1], alphas);
        // Sixteen indices of three bits fill 48 bits, and some of them straddle byte borders, so
        // the six bytes are joined into one value first.
        uint64_t abits = 0;
        for (int k = 0; k < 6; ++k)
            abits |= uint64_t(block[2 + k]) << (8 * k);
        for (int i = 0; i < 16; ++i)
            texels[i] = (texels[i] & 0x00FFFFFF) | alphas[abits >> (3 * i) & 7] << 24;
    }
}

// Squared distance over the colour channels; alpha is left out, as the block stores it separately.
// The largest result, 3 * 255 * 255 = 195075, fits easily.
uint32_t Distance(uint32_t a, uint32_t b)
{
    uint32_t d = 0;
    for (unsigned s = 0; s < 24; s += 8)
    {
        const int x = int(a >> s & 0xFF) - int(b >> s & 0xFF);
        d += uint32_t(x * x);
    }
    return d;
}

// Colour part of a block: the end points are the corners of the colours'
// bounding box; each texel takes the nearest of the four colours. With
// `transparent` (DXT1), texels below half alpha use the transparent entry.
void EncodeColour(const uint32_t texels[16], bool dxt1, uint8_t* out)
{
    bool transparent = false;
    uint32_t lo = 0xFFFFFF, hi = 0;
    uint32_t mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0};
    for (int i = 0; i < 16; ++i)
    {
        // Texels that will be transparent are kept out of the bounding box, so their hidden colour
        // cannot pull the end points away from the visible ones.
        if (dxt1 && (texels[i] >> 24) < 128)
        {
            transparent = true;
            continue;
        }
        for (int c = 0; c < 3; ++c)
        {
            const uint32_t v = texels[i] >> (8 * c) & 0xFF;
            mn[c] = std::min(mn[c], v);
            mx[c] = std::max(mx[c], v);
        }
    }
    // The minimum is still above the maximum only when each texel was skipped. Black end points
    // then stand in; they are equal, which selects three-colour mode, and each texel takes entry
    // 3.
    if (mn[0] > mx[0])
        mn[0] = mn[1] = mn[2] = mx[0] = mx[1] = mx[2] = 0;
    lo = Pack(255, mn[2], mn[1], mn[0]);
    hi = Pack(255, mx[2], mx[1], mx[0]);
    // hi is at least lo in each channel and To565 keeps that order, so e0 starts no lower than e1.
    // That is already the four-colour order; a transparent block with different end points has to
    // be turned round.
    uint32_t e0 = To565(hi), e1 = To565(lo);
    // Four-colour blocks need e0 > e1, three-colour ones e0 <= e1.
    if (transparent ? e0 > e1 : e0 < e1)
        std::swap(e0, e1);
    if (!transparent && e0 == e1)
    {
        // One colour: any index 0 gives it.
        out[0] = uint8_t(e0);
        out[1] = uint8_t(e0 >> 8);
        out[2] = uint8_t(e1);
        out[3] = uint8_t(e1 >> 8);
        // Equal end points select three-colour mode in DXT1, where entry 3 is transparent. Zero
        // indices stay clear of it, and no search is needed.
        out[4] = out[5] = out[6] = out[7] = 0;
        return;
    }
    out[0] = uint8_t(e0);
    out[1] = uint8_t(e0 >> 8);
    out[2] = uint8_t(e1);
    out[3] = uint8_t(e1 >> 8);
    uint32_t colours[4];
    // The palette is read back from the bytes just written, so the search compares against the
    // very colours DecodeBlock will produce, including the loss to 5:6:5.
    ColourPalette(out, dxt1, colours);
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        uint32_t best = 0;
        if (transparent && (texels[i] >> 24) < 128)
            best = 3;
        else
        {
            uint32_t bestDistance = UINT32_MAX;
            // In a transparent block entry 3 is left out for visible texels; a dark one could
            // otherwise match its black and vanish.
            for (uint32_t k = 0; k < (transparent ? 3u : 4u); ++k)
            {
                const uint32_t d = Distance(texels[i], colours[k]);
                // The strict comparison keeps the lowest index on a tie.
                if (d < bestDistance)
                {
                    bestDistance = d;
                    best = k;
                }
            }
        }
        bits |= best << (2 * i);
    }
    for (int k = 0; k < 4; ++k)
        out[4 + k] = uint8_t(bits >> (8 * k));
}

// Writes 8 bytes for DXT1 and 16 for the others, in the layout DecodeBlock reads. DXT1 has no
// alpha part, so its alpha is reduced to opaque or transparent at a threshold of 128.
void EncodeBlock(D3DFORMAT f, const uint32_t texels[16], uint8_t* out)
{
    if (f == D3DFMT_DXT1)
    {
        EncodeColour(texels, true, out);
        return;
    }
    EncodeColour(texels, false, out + 8);
    if (f == D3DFMT_DXT2 || f == D3DFMT_DXT3)
    {
        // Each pass packs two texels into a byte, the even one low. Alpha 128 becomes (128 * 15 +
        // 127) / 255 = 8, which decodes as 8 * 17 = 136.
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t(((texels[2 * i] >> 24) * 15 + 127) / 255 |
                             (((texels[2 * i + 1] >> 24) * 15 + 127) / 255) << 4);
        return;
    }
    // a0 collects the maximum and a1 the minimum, so each starts at the opposite end. Different
    // alphas thus give a0 > a1, the eight-value table.
    uint32_t a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i)
    {
        a0 = std::max(a0, texels[i] >> 24);
        a1 = std::min(a1, texels[i] >> 24);
    }
    uint32_t alphas[8];
    // One alpha: the eight-value table starts with it exactly.
    if (a0 == a1 && a0 > 0)
        --a1;
    // With a single alpha of 200 the pair is now 200 and 199, and entry 0 matches exactly. If all
    // alphas are 0 the pair stays equal, and the six-value table also begins with 0.
    AlphaPalette(a0, a1, alphas);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int a = int(texels[i] >> 24);
        uint64_t best = 0;
        // Larger than any difference of two 8-bit alphas, so entry 0 is accepted at first.
        int bestDistance = 1 << 20;
        for (int k = 0; k < 8; ++k)
        {
            const int d = std::abs(a - int(alphas[k]));
            if (d < bestDistance)
            {
                bestDistance = d;
                best = uint64_t(k);
            }
        }
        bits |= best << (3 * i);
    }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    for (int k = 0; k < 6; ++k)
        out[2 + k] = uint8_t(bits >> (8 * k));
}
} // namespace

// Sorts a format into packed, float, block or stored, and is the one place the size functions
// learn of it. On false, *info is left untouched. DXT1 counts as having alpha because its blocks
// can hold transparent texels.
bool FormatInfoOf(D3DFORMAT format, FormatInfo* info)
{
    FormatInfo f;
    if (const Packed* p = PackedOf(format))
        f = {p->bytes, 1, p->a != 0, true};
    else if (const Floats* p = FloatsOf(format))
        f = {p->channels * p->channelBytes, 1, p->channels == 4, true};
    else if (IsCompressed(format))
        f = {format == D3DFMT_DXT1 ? 8u : 16u, 4, true, true};
    else
    {
        const Stored* s = std::find_if(std::begin(kStored), std::end(kStored),
                                       [format](const Stored& x) { return x.format == format; });
        if (s == std::end(kStored))
            return false;
        f = {s->bytes, 1, false, false};
    }
    *info = f;
    return true;
}

bool HasAlpha(D3DFORMAT format)
{
    FormatInfo f;
    return FormatInfoOf(format, &f) && f.alpha;
}

// Returning the format itself tells the caller that there is no counterpart; ChooseFormat in the
// texture loader compares the two for that. R5G6B5 gives up one bit of green to make room for
// alpha in the same 16 bits.
D3DFORMAT WithAlpha(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        return D3DFMT_A8R8G8B8;
    case D3DFMT_X8B8G8R8:
        return D3DFMT_A8B8G8R8;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_R5G6B5:
        return D3DFMT_A1R5G5B5;
    case D3DFMT_X4R4G4B4:
        return D3DFMT_A4R4G4B4;
    case D3DFMT_R3G3B2:
        return D3DFMT_A8R3G3B2;
    case D3DFMT_L8:
        return D3DFMT_A8L8;
    default:
        return format;
    }
}

bool MasksOf(D3DFORMAT format, Masks* masks)
{
    const Packed* p = PackedOf(format);
    // The fields of Masks are 32 bits wide, so the eight-byte A16B16G16R16 cannot be described and
    // is refused.
    if (!p || p->bytes > 4)
        return false;
    *masks = {p->bytes * 8, uint32_t(p->r), uint32_t(p->g), uint32_t(p->b), uint32_t(p->a), p->luminance};
    return true;
}

// The match must be exact, including the size, absent channels as 0 and the luminance flag. The
// same limit of four bytes as in MasksOf applies.
D3DFORMAT FormatOfMasks(const Masks& m)
{
    for (const Packed& p : kPacked)
        if (p.bytes <= 4 && p.bytes * 8 == m.bits && p.r == m.r && p.g == m.g && p.b == m.b && p.a == m.a &&
            p.luminance == m.luminance)
            return p.format;
    return D3DFMT_UNKNOWN;
}

uint64_t RowBytes(D3DFORMAT format, uint64_t width)
{
    FormatInfo f;
    if (!FormatInfoOf(format, &f))
        return 0;
    // Rounds up to whole blocks: a DXT1 row of width 5 takes (5 + 3) / 4 = 2 blocks, 16 bytes. For
    // plain pixels blockSize is 1 and the rounding does nothing.
    return (width + f.blockSize - 1) / f.blockSize * f.blockBytes;
}

uint64_t PlaneBytes(D3DFORMAT format, uint64_t width, uint64_t height, uint64_t depth)
{
    FormatInfo f;
    if (!FormatInfoOf(format, &f))
        return 0;
    // Height is rounded to blocks like the width, but depth is not, since each slice has its own
    // blocks. A 5 x 5 DXT5 picture takes 2 * 2 blocks of 16 bytes, 64 in all.
    return RowBytes(format, width) * ((height + f.blockSize - 1) / f.blockSize) * depth;
}

// Counts halvings of the largest side, rounding down as LevelSize does: 5 goes 5, 2, 1 and has
// three levels. Smaller sides stay at 1 meanwhile.
UINT ChainLength(UINT width, UINT height, UINT depth)
{
    UINT biggest = std::max({width, height, depth});
    UINT levels = 1;
    while (biggest > 1)
    {
        biggest /= 2;
        ++levels;
    }
    return levels;
}

bool Decode(D3DFORMAT format, const Plane& plane, Argb* out)
{
    const size_t count = size_t(plane.width) * plane.height * plane.depth;
    // Checked before any read, because the decoders below trust count and do no bounds checks. An
    // unknown format needs 0 bytes and passes here; it is refused further down, after the sizes in
    // *out have been set.
    if (plane.bytes.size() < PlaneBytes(format, plane.width, plane.height, plane.depth))
        return false;
    out->width = plane.width;
    out->height = plane.height;
    out->depth = plane.depth;
    if (const Packed* p = PackedOf(format))
    {
        out->pixels.resize(count);
        // Rows and slices have no padding, so the whole picture is converted as a single run of
        // texels.
        DecodePacked(*p, plane.bytes.data(), count, out->pixels.data());
        return true;
    }
    if (const Floats* p = FloatsOf(format))
    {
        out->pixels.resize(count);
        DecodeFloats(*p, plane.bytes.data(), count, out->pixels.data());
        return true;
    }
    if (!IsCompressed(format))
        return false;
    out->pixels.resize(count);
    const UINT bytes = format == D3DFMT_DXT1 ? 8 : 16;
    const uint8_t* src = plane.bytes.data();
    const UINT bw = (plane.width + 3) / 4, bh = (plane.height + 3) / 4;
    uint32_t texels[16];
    for (UINT z = 0; z < plane.depth; ++z)
        for (UINT by = 0; by < bh; ++by)
            for (UINT bx = 0; bx < bw; ++bx, src += bytes)
            {
                DecodeBlock(format, src, texels);
                // A block always decodes to 16 texels, and those beyond the picture's edge are
                // dropped. At width 5 the second block of a row supplies just its first column.
                for (UINT y = 0; y < 4 && by * 4 + y < plane.height; ++y)
                    for (UINT x = 0; x < 4 && bx * 4 + x < plane.width; ++x)
                        out->pixels[(size_t(z) * plane.height + by * 4 + y) * plane.width + bx * 4 + x] =
                            texels[y * 4 + x];
            }
    return true;
}

bool Encode(D3DFORMAT format, const Argb& in, Plane* out)
{
    const size_t count = size_t(in.width) * in.height * in.depth;
    FormatInfo f;
    // Refusal comes before anything is written, so *out keeps its old contents when the answer is
    // false.
    if (!FormatInfoOf(format, &f) || !f.convertible || in.pixels.size() < count)
        return false;
    out->width = in.width;
    out->height = in.height;
    out->depth = in.depth;
    out->bytes.assign(PlaneBytes(format, in.width, in.height, in.depth), 0);
    if (const Packed* p = PackedOf(format))
    {
        EncodePacked(*p, in.pixels.data(), count, out->bytes.data());
        return true;
    }
    if (const Floats* p = FloatsOf(format))
    {
        EncodeFloats(*p, in.pixels.data(), count, out->bytes.data());
        return true;
    }
    // Only block formats get this far: FormatInfoOf accepted the format as convertible, and the
    // packed and float ones have returned.
    uint8_t* dst = out->bytes.data();
    const UINT bw = (in.width + 3) / 4, bh = (in.height + 3) / 4;
    uint32_t texels[16];
    for (UINT z = 0; z < in.depth; ++z)
        for (UINT by = 0; by < bh; ++by)
            for (UINT bx = 0; bx < bw; ++bx, dst += f.blockBytes)
            {
                // Texels beyond the picture repeat its last row and column.
                for (UINT y = 0; y < 4; ++y)
                    for (UINT x = 0; x < 4; ++x)
                    {
                        // At width 5 the second block reads columns 4, 4, 4, 4. Repeating real
                        // texels adds no new colour to the block, so its end points stay fitted to
                        // the visible ones. A width of 0 gives no blocks, so the subtraction is
                        // never reached.
                        const UINT sx = std::min(bx * 4 + x, in.width - 1);
                        const UINT sy = std::min(by * 4 + y, in.height - 1);
                        texels[y * 4 + x] = in.pixels[(size_t(z) * in.height + sy) * in.width + sx];
                    }
                EncodeBlock(format, texels, dst);
            }
    return true;
}
} // namespace d3dx_tex
