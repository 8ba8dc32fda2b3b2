#pragma once
// The working parts of the JPEG decoder, shared by its source files and its
// tests. Nothing outside render2d includes this.
#include <cstddef>
#include <cstdint>

namespace jpegimg
{
// The source name every allocation of the decoder is tagged with.
inline constexpr char kSource[] = "JPEGImg";

// A bitmap block larger than this is refused: UI images are far smaller, and
// a forged frame header must not make the decoder ask for gigabytes.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t(256) << 20;

// The bitmap block: this header, one row pointer per allocated row, then the
// pixel rows (16 bits a pixel, top to bottom), all in one allocation. The
// first two words hold the frame's real size, the last two the size rounded
// up to whole MCUs.
struct BitmapHeader
{
    int32_t width;
    int32_t height;
    int32_t pitch; // bytes
    int32_t reserved0;
    int32_t reserved1;
    int32_t allocWidth;
    int32_t allocHeight;
    int32_t pad; // keeps the row pointers 8-byte aligned
};
inline uint16_t** bitmapRows(void* block)
{
    return reinterpret_cast<uint16_t**>(static_cast<BitmapHeader*>(block) + 1);
}

// The bytes a bitmap block of rows x width pixels takes, or 0 when it would
// pass kMaxBitmapBytes (or either size is not positive).
uint64_t bitmapBytes(int64_t width, int64_t rows);

// Makes a bitmap block of the given allocated size; null when refused or out
// of memory.
void* create_bitmap(int allocWidth, int allocHeight);
void freeBitmap(void* block, int line, const char* func);

inline constexpr int kChannelBias = 128;

// The process-wide set-up: colour tables, the grey table and the routines
// the selectors chose.
struct Setup
{
    uint16_t grey[64];
    int8_t crRed[256];
    int8_t cbGreen[256];
    int8_t crGreen[256];
    int8_t cbBlue[256];
    bool rgb555;
    // A channel's packed bits for luma (0..127) plus a chroma term
    // (-128..127), offset by kChannelBias: the sum clamped to 0..127 and
    // placed in the pixel format.
    uint16_t rBits[384];
    uint16_t gBits[384];
    uint16_t bBits[384];
    // In place: 64 dequantised coefficients in, 64 signed samples (the first
    // 64 bytes of the block, row-major) out.
    void (*idct)(int16_t* block);
    // One 16 x 16 MCU: the four luma sample blocks (top-left, top-right,
    // bottom-left, bottom-right), then Cb and Cr, into 16 rows at dst.
    void (*convert420)(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                       uint8_t* dst, ptrdiff_t pitch);
};

// Fills s for a pixel format (0 = RGB565, other = RGB555) and a SIMD choice.
void jpeg_setup(Setup& s, int format, int simd);
// The set-up of the process: made once, from the selectors of the first call.
const Setup& processSetup(int format, int simd);

// Whether the SIMD routines exist in this build.
bool simdBuilt();

void idct_portable(int16_t* block);
void idct_simd(int16_t* block);
void convert420_portable(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                         uint8_t* dst, ptrdiff_t pitch);
void convert420_simd(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                     uint8_t* dst, ptrdiff_t pitch);

// One pixel from a luma sample and its chroma samples (signed bytes): luma
// on 0..127 plus each channel's chroma term, clamped to 0..127 and packed.
// The channel tables fold the clamp and the packing together.
inline uint16_t packPixel(const Setup& s, int y, int cb, int cr)
{
    const int y2 = ((y + 128) >> 1) + kChannelBias;
    const uint8_t ib = uint8_t(cb), ir = uint8_t(cr);
    return uint16_t(s.rBits[y2 + s.crRed[ir]] | s.gBits[y2 + int8_t(s.cbGreen[ib] + s.crGreen[ir])] |
                    s.bBits[y2 + s.cbBlue[ib]]);
}

// A Huffman table: the entries as the DHT segment lists them, with codes
// assigned canonically, plus lookup data that finds the same first match a
// walk of the entries in order would.
struct HuffEntry
{
    uint16_t code;
    uint8_t length; // 1..16
    uint8_t value;
};
inline constexpr int kFastBits = 9;
struct HuffTable
{
    int count;
    HuffEntry* entries;
    // By the next kFastBits bits: (length << 8) | value of the first entry of
    // at most kFastBits bits that matches, 0 when none does.
    uint16_t fast[1 << kFastBits];
    // For AC tables, when that entry and its value bits both fit in the next
    // kFastBits bits and the value in a signed byte: value * 256 | run << 4 |
    // bits used; 0 otherwise.
    int16_t fastAc[1 << kFastBits];
    // Longer codes, by length: the first code, how many codes of that length
    // can match at all (a code that outgrew its length never does), and the
    // index of the first entry.
    int32_t firstCode[17];
    int32_t usable[17];
    int32_t firstIndex[17];
};
// Bytes a table of count entries takes in one allocation.
size_t huffTableBytes(int count);
// Fills t (with count entries laid out right after it) from the sixteen
// counts and the values.
void buildHuffTable(HuffTable* t, const uint8_t counts[16], const uint8_t* values);

// Reads the compacted entropy-coded data most significant bit first. Past
// the end of the data it supplies zero bits and reads nothing.
struct BitReader
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t next = 0;  // the next byte to load; may pass size
    uint64_t acc = 0; // left-aligned bits
    int bits = 0;     // valid bits in acc

    void fill()
    {
        if (next + 8 <= size)
        {
            uint64_t v;
            __builtin_memcpy(&v, data + next, 8);
            acc |= __builtin_bswap64(v) >> bits;
            next += size_t(63 - bits) >> 3;
            bits |= 56;
            return;
        }
        while (bits <= 56)
        {
            const uint64_t b = next < size ? data[next] : 0;
            acc |= b << (56 - bits);
            ++next;
            bits += 8;
        }
    }
    // n in 1..32; the caller made sure bits >= n.
    uint32_t take(int n)
    {
        const uint32_t v = uint32_t(acc >> (64 - n));
        acc <<= n;
        bits -= n;
        return v;
    }
    // The restart step: to the next whole byte, then past the next FF byte
    // (the end of the data when there is none), with an empty window.
    void restart();
};

// The symbol of the next code, or -1 when no code of the table matches.
int decodeSymbol(BitReader& br, const HuffTable& t);

// Zig-zag position k to the transposed natural position (8 * u + v).
extern const uint8_t kZigzagTransposed[64];

// Decodes one block's coefficients into coef (all 64 written). pred is the
// component's DC predictor; q its quantisation table (zig-zag order, x16).
// False when a code matches nothing or a DC size passes 16.
bool decode_block(BitReader& br, const HuffTable& dc, const HuffTable& ac, const uint16_t* q, int16_t& pred,
                  int16_t* coef);

// Rewrites the entropy-coded data from start in place without byte
// stuffing and markers; returns the end of the compacted data.
size_t unstuff_scan(uint8_t* data, size_t start, size_t size);

// What a decode makes.
struct Decoded
{
    int width;
    int height;
    int pitch;
    uint16_t* pixels;
    void* bitmap;
};
// The whole decode with a given set-up; on success out owns a new bitmap.
bool decode(const Setup& s, uint8_t* data, size_t size, Decoded& out);
} // namespace jpegimg
