// The decoder's parse, entropy decoding, portable inverse DCT and colour
// conversion. The working state of one decode (tables, predictors, blocks,
// reader) lives in that decode, so decodes never share anything but the
// read-only set-up; the tables are still allocated per decode through the
// base allocator, tagged as the rest of the renderer's are.
//
// Outside input never leads the decoder outside the caller's buffer: every
// segment is bounded before it is read, the entropy reader supplies zero
// bits past the end of the data, and a code that matches nothing refuses the
// image.
#include <cmath>
#include <cstring>
#include <mutex>

#include "ixmalloc.h"
#include "jpegimg.h"
#include "jpegimg_internal.h"

namespace jpegimg
{
namespace
{
// ---- set-up ----------------------------------------------------------------

int halfTrunc(double v)
{
    // Odd negative values therefore end one lower: -77.5 becomes -77, then -39.
    return int(v) >> 1; // int() rounds toward zero; the shift is arithmetic
}

// ---- the decode's state ----------------------------------------------------

struct Component
{
    // Blocks this component has in one MCU, down and across; read_SOF lets only 1 and 2 through.
    int vfactor = 0;
    int hfactor = 0;
    int quant = 0;    // 0..3
    int acTable = -1; // 4..7, -1 until a scan names it
    int dcTable = -1; // 0..3
};

// Filled by the read_ functions while decode walks the markers. A later segment replaces what an
// earlier one set, so decode checks the combination only after the scan header.
struct State
{
    // Frame header.
    bool haveFrame = false;
    int precision = 0;
    int height = 0;
    int width = 0;
    int components = 0;
    Component comp[3];
    // Slots 0..3 hold DC tables and 4..7 AC tables, the numbering dcTable and acTable use; null
    // until a DHT segment defines one.
    HuffTable* huff[8] = {};
    uint16_t* quant[4] = {};
    int restartInterval = 0;
};

uint16_t be16(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// A segment's body: [pos, end) inside the buffer.
struct Segment
{
    const uint8_t* data;
    size_t pos;
    size_t end;
    // Relies on pos never passing end, because the difference is unsigned. byte() makes no check
    // of its own, so a reader tests has() or pos < end first.
    bool has(size_t n) const { return end - pos >= n; }
    uint8_t byte() { return data[pos++]; }
};

// Runs from the Tables guard on every way out of decode. A reader that replaces a table frees the
// old one itself, so each slot owns at most one block.
void free_table(State& st)
{
    ixmalloc* heap = ixmalloc::getInstance();
    for (HuffTable*& t : st.huff)
    {
        if (t)
            heap->free(t, kSource, __LINE__, "free_table");
        t = nullptr;
    }
    for (uint16_t*& q : st.quant)
    {
        if (q)
            heap->free(q, kSource, __LINE__, "free_table");
        q = nullptr;
    }
}

// Components are stored by id rather than by their place in the segment, so comp[0] is always id
// 1. Resetting them also forgets the tables an earlier scan header named.
bool read_SOF(State& st, Segment seg)
{
    if (!seg.has(6))
        return false;
    st.precision = seg.byte();
    st.height = be16(seg.data + seg.pos);
    st.width = be16(seg.data + seg.pos + 2);
    seg.pos += 4;
    st.components = seg.byte();
    if (st.components != 1 && st.components != 3)
        return false;
    bool seen[3] = {};
    for (Component& c : st.comp)
        c = Component{};
    for (int i = 0; i < st.components; ++i)
    {
        if (!seg.has(3))
            return false;
        const int id = seg.byte();
        const int sampling = seg.byte();
        const int quant = seg.byte();
        // The id becomes an index into comp, so it must lie in 1..components, and a repeat would
        // leave another component unset.
        if (id < 1 || id > st.components || seen[id - 1])
            return false;
        seen[id - 1] = true;
        Component& c = st.comp[id - 1];
        // A sampling byte of 0x22 gives 2 across and 2 down. 0x21 passes here too, but decode
        // refuses it for the first component because the two factors differ.
        c.vfactor = sampling & 15;
        c.hfactor = sampling >> 4;
        if (c.vfactor < 1 || c.vfactor > 2 || c.hfactor < 1 || c.hfactor > 2)
            return false;
        c.quant = quant & 3;
    }
    st.haveFrame = true;
    return seg.pos == seg.end;
}

// Links each component to its Huffman tables by number only; whether those tables exist is checked
// in decode. The scan must name all the frame's components, so an image split over several scans
// is refused.
bool read_SOS(State& st, Segment seg)
{
    if (!st.haveFrame || !seg.has(1))
        return false;
    const int count = seg.byte();
    if (count != st.components)
        return false;
    bool seen[3] = {};
    for (int i = 0; i < count; ++i)
    {
        if (!seg.has(2))
            return false;
        const int id = seg.byte();
        const int tables = seg.byte();
        // Each of the frame's components once: one named twice would leave
        // another without tables.
        if (id < 1 || id > st.components || seen[id - 1])
            return false;
        seen[id - 1] = true;
        st.comp[id - 1].dcTable = (tables >> 4) & 3;
        st.comp[id - 1].acTable = 4 + (tables & 3);
    }
    // Spectral selection and successive approximation: not examined.
    if (!seg.has(3))
        return false;
    seg.pos += 3;
    return seg.pos == seg.end;
}

// One segment may define several tables, each a class and number byte, 16 counts and then the
// values, so the loop runs until the body is used up.
bool read_DHT(State& st, Segment seg)
{
    ixmalloc* heap = ixmalloc::getInstance();
    while (seg.pos < seg.end)
    {
        if (!seg.has(17))
            return false;
        const int classId = seg.byte();
        // A byte of 0x11 means AC table 1 and gives slot 4 * 1 + 1 = 5; 0x01 means DC table 1 and
        // gives slot 1.
        const int index = 4 * ((classId >> 4) & 1) + (classId & 3);
        const uint8_t* counts = seg.data + seg.pos;
        seg.pos += 16;
        int total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i];
        if (!seg.has(size_t(total)))
            return false;
        auto* t =
            static_cast<HuffTable*>(heap->allocate(huffTableBytes(total), 0, kSource, __LINE__, "read_DHT"));
        if (!t)
            return false;
        buildHuffTable(t, counts, seg.data + seg.pos);
        seg.pos += size_t(total);
        // The old table goes only once its successor is complete. On a failure before this point
        // the slot still holds a valid block for free_table.
        if (st.huff[index])
            heap->free(st.huff[index], kSource, __LINE__, "read_DHT");
        st.huff[index] = t;
    }
    return seg.pos == seg.end;
}

// Entries stay in the zigzag order of the file, because decode_block indexes them by the zigzag
// position k.
bool read_DQT(State& st, Segment seg)
{
    ixmalloc* heap = ixmalloc::getInstance();
    while (seg.pos < seg.end)
    {
        const int info = seg.byte();
        const bool wide = (info & 0x10) != 0;
        const int index = info & 3;
        if (!seg.has(wide ? 128 : 64))
            return false;
        auto* q =
            static_cast<uint16_t*>(heap->allocate(64 * sizeof(uint16_t), 0, kSource, __LINE__, "read_DQT"));
        if (!q)
            return false;
        for (int i = 0; i < 64; ++i)
        {
            const unsigned v = wide ? be16(seg.data + seg.pos + 2 * i) : seg.data[seg.pos + i];
            // The factor 16 here and the 4096 in idct_portable multiply to 65536, which that
            // function's final shift by 16 takes out again.
            q[i] = uint16_t(v * 16);
        }
        seg.pos += wide ? 128 : 64;
        if (st.quant[index])
            heap->free(st.quant[index], kSource, __LINE__, "read_DQT");
        st.quant[index] = q;
    }
    return seg.pos == seg.end;
}

bool read_DRI(State& st, Segment seg)
{
    if (!seg.has(2))
        return false;
    // Counted in MCUs; 0 means the scan has no restarts.
    st.restartInterval = be16(seg.data + seg.pos);
    return true;
}

// ---- conversion into the bitmap ---------------------------------------------

void convertGrey(const Setup& s, const int8_t* y, uint8_t* dst, ptrdiff_t pitch)
{
    for (int row = 0; row < 8; ++row, dst += pitch)
    {
        // Samples are signed around zero, so 128 is added back, and the shift leaves the 0..63
        // index of the grey table: sample 0 gives entry 32.
        auto* out = reinterpret_cast<uint16_t*>(dst);
        for (int x = 0; x < 8; ++x)
            out[x] = s.grey[(y[8 * row + x] + 128) >> 2];
    }
}

void convert444(const Setup& s, const int8_t* y, const int8_t* cb, const int8_t* cr, uint8_t* dst,
                ptrdiff_t pitch)
{
    for (int row = 0; row < 8; ++row, dst += pitch)
    {
        auto* out = reinterpret_cast<uint16_t*>(dst);
        for (int x = 0; x < 8; ++x)
        {
            const int i = 8 * row + x;
            out[x] = packPixel(s, y[i], cb[i], cr[i]);
        }
    }
}

// The inverse DCT writes its 64 one-byte samples over the start of the coefficient block. The view
// is meaningful only after that step.
const int8_t* samples(const int16_t* block)
{
    return reinterpret_cast<const int8_t*>(block);
}

enum class Mode
{
    Grey,
    Full,    // 4:4:4
    Quarter, // 4:2:0
};
} // namespace

// ---- exported working parts -------------------------------------------------

const uint8_t kZigzagTransposed[64] = {
    // Natural zig-zag order (row * 8 + column) with row and column swapped.
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

void jpeg_setup(Setup& s, int format, int simd)
{
    s.rgb555 = format != 0;
    if (s.rgb555)
    {
        // This format has 5 bits a channel but the table has 64 entries, so each level fills two
        // neighbours; entries 62 and 63 are both 0x7FFF.
        for (int k = 0; k < 32; ++k)
            s.grey[2 * k] = s.grey[2 * k + 1] = uint16_t((k << 10) | (k << 5) | k);
    }
    else
    {
        // Green takes all 6 bits of v, red and blue its upper 5: v = 63 gives 31, 63, 31, which is
        // 0xFFFF.
        for (int v = 0; v < 64; ++v)
            s.grey[v] = uint16_t(((v >> 1) << 11) | (v << 5) | (v >> 1));
    }
    for (int i = 0; i < 256; ++i)
    {
        // The index is the chroma sample's raw byte, so 200 stands for -56.
        const double v = int8_t(uint8_t(i));
        // Contributions are halved so that they fit int8_t: the blue one for 127 would be 226 and
        // is stored as 113. For -56 the red one is -77.5, cut to -77 and halved to -39.
        s.crRed[i] = int8_t(halfTrunc(1.402 * v + 1.0));
        s.cbGreen[i] = int8_t(halfTrunc(1.0 - 0.34414 * v));
        s.crGreen[i] = int8_t(halfTrunc(1.0 - 0.71414 * v));
        s.cbBlue[i] = int8_t(halfTrunc(1.772 * v + 1.0));
    }
    for (int i = 0; i < 384; ++i)
    {
        // Subtracting the bias lets sums below zero have an entry. Out-of-range sums are clamped
        // to 0..127 here, so a channel needs no comparison per pixel. A full 127 gives 31 after >>
        // 2 and 63 after >> 1, the largest 5-bit and 6-bit values.
        const int v = i - kChannelBias;
        const int c = v < 0 ? 0 : (v > 127 ? 127 : v);
        s.rBits[i] = uint16_t((c >> 2) << (s.rgb555 ? 10 : 11));
        s.gBits[i] = uint16_t((s.rgb555 ? c >> 2 : c >> 1) << 5);
        s.bBits[i] = uint16_t(c >> 2);
    }
    const bool useSimd = simd != 0 && simdBuilt();
    s.idct = useSimd ? idct_simd : idct_portable;
    s.convert420 = useSimd ? convert420_simd : convert420_portable;
}

// Only the first call's format and simd count; later callers get the same tables whatever they
// pass. call_once makes concurrent first callers wait until the tables are complete.
const Setup& processSetup(int format, int simd)
{
    static Setup setup;
    static std::once_flag once;
    std::call_once(once, [&] { jpeg_setup(setup, format, simd); });
    return setup;
}

uint64_t bitmapBytes(int64_t width, int64_t rows)
{
    if (width <= 0 || rows <= 0)
        return 0;
    // Rows are padded to a multiple of four pixels: width 10 counts as 12, or 24 bytes.
    // create_bitmap lays the block out by the same arithmetic, so the two must change together.
    const uint64_t aligned = (uint64_t(width) + 3) & ~uint64_t(3);
    uint64_t pointers, pixels, total;
    if (__builtin_mul_overflow(uint64_t(rows), sizeof(uint16_t*), &pointers) ||
        __builtin_mul_overflow(uint64_t(rows), aligned * 2, &pixels) ||
        __builtin_add_overflow(sizeof(BitmapHeader) + 15, pointers, &total) ||
        __builtin_add_overflow(total & ~uint64_t(15), pixels, &total))
        return 0;
    return total > kMaxBitmapBytes ? 0 : total;
}

// Header, row pointers and pixels share one block, so a single freeBitmap releases everything and
// the row pointers live as long as the pixels.
void* create_bitmap(int allocWidth, int allocHeight)
{
    const uint64_t bytes = bitmapBytes(allocWidth, allocHeight);
    if (bytes == 0)
        return nullptr;
    void* block = ixmalloc::getInstance()->allocate(size_t(bytes), 0, kSource, __LINE__, "create_bitmap");
    if (!block)
        return nullptr;
    const int pitch = ((allocWidth + 3) & ~3) * 2;
    auto* h = static_cast<BitmapHeader*>(block);
    *h = BitmapHeader{allocWidth, allocHeight, pitch, 0, 0, allocWidth, allocHeight, 0};
    uint16_t** rows = bitmapRows(block);
    // Rounded up to a multiple of 16 from the start of the block, just as bitmapBytes counted it.
    const size_t pixelStart =
        (sizeof(BitmapHeader) + size_t(allocHeight) * sizeof(uint16_t*) + 15) & ~size_t(15);
    auto* pixels = static_cast<uint8_t*>(block) + pixelStart;
    for (int i = 0; i < allocHeight; ++i)
        rows[i] = reinterpret_cast<uint16_t*>(pixels + size_t(i) * size_t(pitch));
    return block;
}

void freeBitmap(void* block, int line, const char* func)
{
    if (block)
        ixmalloc::getInstance()->free(block, kSource, line, func);
}

size_t huffTableBytes(int count)
{
    return sizeof(HuffTable) + size_t(count) * sizeof(HuffEntry);
}

// Codes are not stored in the file but follow from the counts: codes of one length are
// consecutive, and the next length starts at the next code doubled. Three codes of length 2 are
// 00, 01 and 10, so length 3 starts at 110. The memory must have huffTableBytes(total) bytes,
// since the entries lie right behind the struct.
void buildHuffTable(HuffTable* t, const uint8_t counts[16], const uint8_t* values)
{
    t->entries = reinterpret_cast<HuffEntry*>(t + 1);
    std::memset(t->fast, 0, sizeof t->fast);
    int32_t code = 0;
    int n = 0;
    for (int len = 1; len <= 16; ++len)
    {
        const int count = counts[len - 1];
        t->firstCode[len] = code;
        t->firstIndex[len] = n;
        // Codes of this length that fit in it; once the code space is full,
        // every further code is too wide and can never match.
        const int32_t room = (int32_t(1) << len) - code;
        // With three codes of length 1 only 0 and 1 fit, so room is 2 and usable becomes 2. The
        // third still takes an entry, which keeps the later indices in step with the values.
        t->usable[len] = room <= 0 ? 0 : (count < room ? count : room);
        for (int j = 0; j < count; ++j, ++n, ++code)
        {
            t->entries[n] = HuffEntry{uint16_t(code), uint8_t(len), values[n]};
            if (len <= kFastBits && code < (int32_t(1) << len))
            {
                // A short code is followed by bits of something else, so every window that begins
                // with it gets the entry: a code two bits shorter than the window fills four
                // slots. Length is at least 1, so a zero slot means no short code.
                const int shift = kFastBits - len;
                const uint16_t entry = uint16_t((len << 8) | values[n]);
                for (int p = 0; p < (1 << shift); ++p)
                {
                    uint16_t& slot = t->fast[(code << shift) | p];
                    if (!slot)
                        slot = entry;
                }
            }
        }
        code <<= 1;
    }
    t->count = n;

    for (int p = 0; p < (1 << kFastBits); ++p)
    {
        t->fastAc[p] = 0;
        // The second table answers a window that holds both the code and its value bits.
        // decode_block consults it for AC coefficients only; zero sends it to the ordinary path.
        const int len = t->fast[p] >> 8, rs = t->fast[p] & 0xFF;
        const int size = rs & 15;
        if (!len || !size || len + size > kFastBits)
            continue;
        const int m = (p >> (kFastBits - len - size)) & ((1 << size) - 1);
        // A leading 0 bit marks a negative value: with size 3, 101 is 5 while 010 is 2 + 1 - 8 =
        // -5.
        const int v = (m >> (size - 1)) ? m : m + 1 - (1 << size);
        // Value, run and total bit count share one word. Run 1, value 2 and 5 bits give 512 + 16 +
        // 5 = 533, which decode_block takes apart with >> 8, >> 4 and & 15. The value is never 0
        // here, so neither is the word.
        if (v >= -128 && v <= 127)
            t->fastAc[p] = int16_t(v * 256 + ((rs >> 4) << 4) + len + size);
    }
}

// The next unread bit is the top bit of acc. Consumes the code it finds and returns its symbol, or
// consumes nothing and returns -1; the caller must have filled acc for up to 16 bits.
int decodeSymbol(BitReader& br, const HuffTable& t)
{
    const uint16_t f = t.fast[br.acc >> (64 - kFastBits)];
    if (f)
    {
        br.acc <<= f >> 8;
        br.bits -= f >> 8;
        return f & 0xFF;
    }
    for (int len = kFastBits + 1; len <= 16; ++len)
    {
        // The rank of these bits among the codes of this length. A rank outside 0..usable - 1
        // means the code is longer, or matches nothing.
        const int32_t d = int32_t(br.acc >> (64 - len)) - t.firstCode[len];
        if (d >= 0 && d < t.usable[len])
        {
            br.acc <<= len;
            br.bits -= len;
            return t.entries[t.firstIndex[len] + d].value;
        }
    }
    return -1;
}

void BitReader::restart()
{
    // Bytes already loaded but not consumed must be searched too, so the position is worked back
    // from the unread bits and rounded up to a whole byte. With next 20 and 27 bits unread, 133
    // bits are used and the search starts at byte 17.
    size_t pos = (next * 8 - size_t(bits) + 7) / 8;
    while (pos < size && data[pos] != 0xFF)
        ++pos;
    // Continues behind the FF that unstuff_scan leaves of a restart marker. If none is left, the
    // reader stands at the end of the data.
    next = pos < size ? pos + 1 : size;
    acc = 0;
    bits = 0;
}

// Produces one block of dequantized coefficients in transposed order, as idct_portable expects.
// pred is the component's running DC value: it must carry over from block to block and is cleared
// only at a restart.
bool decode_block(BitReader& br, const HuffTable& dc, const HuffTable& ac, const uint16_t* q, int16_t& pred,
                  int16_t* coef)
{
    std::memset(coef, 0, 64 * sizeof(int16_t));
    // 32 bits cover the longest code plus the longest value, 16 + 16 for DC and 16 + 15 for AC, so
    // one check per symbol is enough.
    if (br.bits < 32)
        br.fill();
    const int s = decodeSymbol(br, dc);
    // A DC symbol is a bit count. Above 16 it would ask for more bits than the fill above provides
    // for.
    if (s < 0 || s > 16)
        return false;
    int32_t diff = 0;
    if (s)
    {
        const int32_t m = int32_t(br.take(s));
        diff = (m >> (s - 1)) ? m : m + 1 - (int32_t(1) << s);
    }
    pred = int16_t(pred + diff);
    coef[0] = int16_t(int32_t(pred) * int32_t(q[0]));

    for (int k = 1; k < 64;)
    {
        if (br.bits < 32)
            br.fill();
        // Most coefficients: code and value in one look-up.
        const int fa = ac.fastAc[br.acc >> (64 - kFastBits)];
        // The run must leave k at 63 or less: at k = 60 a run of 3 is taken, while a run of 4 is
        // left unconsumed for the path below, which ends the block on it.
        if (fa && ((fa >> 4) & 15) < 64 - k)
        {
            k += (fa >> 4) & 15;
            br.acc <<= fa & 15;
            br.bits -= fa & 15;
            int32_t x = (fa >> 8) * int32_t(q[k]);
            // Limits the product to what an int16_t holds, since a plain cast would flip the sign
            // of large values.
            x = x > 32767 ? 32767 : (x < -32768 ? -32768 : x);
            coef[kZigzagTransposed[k]] = int16_t(x);
            ++k;
            continue;
        }
        const int rs = decodeSymbol(br, ac);
        if (rs < 0)
            return false;
        const int r = rs >> 4;
        const int size = rs & 15;
        // End of block, or a run that reaches (or would pass) the end.
        if (rs == 0 || r >= 64 - k)
            break;
        k += r;
        if (size == 0)
        {
            // Symbol 0xF0 stands for 16 zeros: 15 were added as the run and this is the last, so k
            // = 5 moves on to 21. The block was zeroed at the start, so skipping is all it takes.
            ++k; // ZRL and the other zero-valued symbols
            continue;
        }
        const int32_t m = int32_t(br.take(size));
        const int32_t v = (m >> (size - 1)) ? m : m + 1 - (int32_t(1) << size);
        int32_t x = v * int32_t(q[k]);
        x = x > 32767 ? 32767 : (x < -32768 ? -32768 : x);
        coef[kZigzagTransposed[k]] = int16_t(x);
        ++k;
    }
    return true;
}

// Compacts the scan inside the caller's buffer and returns its new end; writing never overtakes
// reading. 12 FF 00 34 FF D0 56 FF D9 becomes 12 FF 34 FF 56. The buffer is changed, so the same
// bytes cannot be decoded a second time.
size_t unstuff_scan(uint8_t* data, size_t start, size_t size)
{
    size_t in = start, out = start;
    while (in < size)
    {
        const uint8_t b = data[in++];
        if (b != 0xFF)
        {
            data[out++] = b;
            continue;
        }
        // Several FF bytes in a row count as one, and the first other byte decides what they mean.
        // FF bytes that run to the end of the data are dropped.
        while (in < size && data[in] == 0xFF)
            ++in;
        if (in >= size)
            break;
        const uint8_t code = data[in++];
        if (code == 0xD9)
            break;
        data[out++] = 0xFF; // FF 00, or a restart marker
    }
    return out;
}

// Does the two-dimensional transform as two passes of eight one-dimensional ones, working in w so
// that the samples can overwrite the coefficients. The result stays signed, -128..127; the
// converters account for that.
void idct_portable(int16_t* block)
{
    int32_t w[64];
    for (int i = 0; i < 64; ++i)
        w[i] = int32_t(block[i]) * 4096;

    // One 8-point transform in place: all inputs are read before the first output is written. The
    // multipliers are cosines scaled by 128, and 181/256 is close to 1/sqrt(2). Inputs lose 8 bits
    // first to keep the products small, which makes the gain for a constant 91/256 per pass, about
    // 1/8 over both.
    auto butterfly = [](int32_t* x, int stride)
    {
        const int32_t a1 = x[1 * stride] >> 8, a2 = x[2 * stride] >> 8, a3 = x[3 * stride] >> 8;
        const int32_t a5 = x[5 * stride] >> 8, a6 = x[6 * stride] >> 8, a7 = x[7 * stride] >> 8;
        const int32_t s = (x[0] + x[4 * stride]) >> 8;
        const int32_t d = (x[0] - x[4 * stride]) >> 8;
        const int32_t even = 118 * a2 + 49 * a6;
        const int32_t even2 = 49 * a2 - 118 * a6;
        const int32_t e0 = 91 * s + even, e3 = 91 * s - even;
        const int32_t e1 = 91 * d + even2, e2 = 91 * d - even2;
        const int32_t A = 126 * a1 + 25 * a7, B = 25 * a1 - 126 * a7;
        const int32_t C = 106 * a3 + 71 * a5, D = 106 * a5 - 71 * a3;
        const int32_t o7 = A + C, o4 = B + D;
        const int32_t o6 = ((A - C + B - D) >> 8) * 181;
        const int32_t o5 = ((A - C - B + D) >> 8) * 181;
        x[0] = e0 + o7;
        x[7 * stride] = e0 - o7;
        x[1 * stride] = e1 + o6;
        x[6 * stride] = e1 - o6;
        x[2 * stride] = e2 + o5;
        x[5 * stride] = e2 - o5;
        x[3 * stride] = e3 + o4;
        x[4 * stride] = e3 - o4;
    };
    // Pass 1: each horizontal frequency's eight vertical frequencies (the
    // storage is transposed, so these are consecutive).
    for (int u = 0; u < 8; ++u)
        butterfly(w + 8 * u, 1);
    // Pass 2: across the groups, one vertical position at a time; the
    // result's index u is now the column.
    for (int y = 0; y < 8; ++y)
        butterfly(w + y, 8);

    auto* out = reinterpret_cast<int8_t*>(block);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // Adds half before the shift to round, and swaps x and y back from the transposed
            // storage. A lone DC of 8 with quantizer 10 arrives as 1280, ends as 662480 in w and
            // gives 10, which is 80 / 8.
            const int32_t v = (w[8 * x + y] + 32768) >> 16;
            out[8 * y + x] = int8_t(v < -128 ? -128 : (v > 127 ? 127 : v));
        }
}

void convert420_portable(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                         uint8_t* dst, ptrdiff_t pitch)
{
    for (int y = 0; y < 16; ++y, dst += pitch)
    {
        auto* out = reinterpret_cast<uint16_t*>(dst);
        for (int x = 0; x < 16; ++x)
        {
            // Picks the luma block by quadrant and shares each chroma sample among 2 x 2 pixels: y
            // = 9, x = 3 reads entry 11 of luma block 2 and chroma entry 33.
            const int8_t* l = luma[(y >= 8) * 2 + (x >= 8)];
            const int c = (y >> 1) * 8 + (x >> 1);
            out[x] = packPixel(s, l[(y & 7) * 8 + (x & 7)], cb[c], cr[c]);
        }
    }
}

// Reads markers up to the scan header, checks that the frame and its tables fit together, then
// decodes MCU by MCU into a new bitmap. out is written only on success, and its bitmap then
// belongs to the caller. The scan part of data is rewritten on the way.
bool decode(const Setup& s, uint8_t* data, size_t size, Decoded& out)
{
    State st;
    // Frees the tables on every return, so the many early exits need no clean-up of their own.
    struct Tables
    {
        State& st;
        ~Tables() { free_table(st); }
    } tables{st};

    if (!data || size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return false;

    // Markers up to and including the scan header.
    size_t pos = 2;
    for (;;)
    {
        while (pos < size && data[pos] != 0xFF)
            ++pos;
        while (pos < size && data[pos] == 0xFF)
            ++pos;
        if (pos >= size)
            return false;
        const uint8_t code = data[pos++];
        if (code == 0x01) // TEM: no segment
            continue;
        if (code == 0xD9) // EOI before any scan
            return false;
        if (size - pos < 2)
            return false;
        // The length includes its own two bytes: 67 leaves a 65-byte body, one 8-bit quantizer
        // table with its info byte. A segment that reaches the end of the data is refused, since a
        // scan still has to follow.
        const size_t length = be16(data + pos);
        // A length below 2 would point back into the length itself.
        if (length < 2 || length >= size - pos)
            return false;
        const Segment seg{data, pos + 2, pos + length};
        pos += length;
        bool ok = true;
        switch (code)
        {
        case 0xC0:
            ok = read_SOF(st, seg);
            break;
        case 0xC4:
            ok = read_DHT(st, seg);
            break;
        case 0xDB:
            ok = read_DQT(st, seg);
            break;
        case 0xDD:
            ok = read_DRI(st, seg);
            break;
        case 0xDA:
            ok = read_SOS(st, seg);
            break;
        // If the file's only frame header is one of the other SOFn, haveFrame stays false and
        // read_SOS refuses the image.
        default: // skip_segment: APPn, COM, the other SOFn, DAC, ...
            break;
        }
        if (!ok)
            return false;
        if (code == 0xDA)
            break;
    }

    // What the frame may be: one component, or three at 4:4:4 or 4:2:0.
    const Component& y = st.comp[0];
    // A grey frame may state 2 x 2 sampling as well; it is still decoded in single 8 x 8 blocks,
    // because mode stays Grey.
    if (y.hfactor != y.vfactor)
        return false;
    Mode mode = Mode::Grey;
    if (st.components == 3)
    {
        for (int i = 1; i < 3; ++i)
            if (st.comp[i].hfactor != 1 || st.comp[i].vfactor != 1)
                return false;
        mode = y.hfactor == 2 ? Mode::Quarter : Mode::Full;
    }
    // A frame without pixels has nothing to show (its height would come from
    // a DNL marker, which this decoder does not read).
    if (st.width == 0 || st.height == 0)
        return false;
    // Every component decodes with tables the file defined.
    for (int i = 0; i < st.components; ++i)
    {
        const Component& c = st.comp[i];
        // Testing dcTable first keeps -1 from being used as an index. It covers acTable too, since
        // read_SOS sets both together.
        if (c.dcTable < 0 || !st.huff[c.dcTable] || !st.huff[c.acTable] || !st.quant[c.quant])
            return false;
    }

    const int mcu = mode == Mode::Quarter ? 16 : 8;
    // Rounded up to whole MCUs, so the converters can write full blocks at the right and bottom
    // edges: width 100 becomes 112 with 16-pixel MCUs and 104 with 8-pixel ones.
    const int allocWidth = (st.width + mcu - 1) / mcu * mcu;
    const int allocHeight = (st.height + mcu - 1) / mcu * mcu;
    void* bitmap = create_bitmap(allocWidth, allocHeight);
    if (!bitmap)
        return false;
    auto* header = static_cast<BitmapHeader*>(bitmap);
    uint16_t** rows = bitmapRows(bitmap);
    const ptrdiff_t pitch = header->pitch;

    BitReader br;
    br.data = data;
    // From here on the data ends where the compacted scan ends, not at the caller's size.
    br.size = unstuff_scan(data, pos, size);
    br.next = pos;

    const int ncomp = st.components;
    const HuffTable* dc[3] = {};
    const HuffTable* ac[3] = {};
    const uint16_t* q[3] = {};
    for (int i = 0; i < ncomp; ++i)
    {
        dc[i] = st.huff[st.comp[i].dcTable];
        ac[i] = st.huff[st.comp[i].acTable];
        q[i] = st.quant[st.comp[i].quant];
    }
    int16_t pred[3] = {0, 0, 0};
    // Blocks 0..3 are luma, of which only 0 is used outside 4:2:0; 4 and 5 are always Cb and Cr,
    // hence the 3 + c below.
    alignas(16) int16_t blocks[6][64];
    const int lumaBlocks = mode == Mode::Quarter ? 4 : 1;
    const int8_t* const luma[4] = {samples(blocks[0]), samples(blocks[1]), samples(blocks[2]),
                                   samples(blocks[3])};

    int counter = 0;
    bool ok = true;
    for (int my = 0; ok && my < allocHeight; my += mcu)
    {
        for (int mx = 0; mx < allocWidth; mx += mcu)
        {
            if (st.restartInterval != 0)
            {
                // Tested before an MCU rather than after one, so no marker is looked for behind
                // the last MCU. With an interval of 4 the first restart comes before the fifth.
                if (counter == st.restartInterval)
                {
                    br.restart();
                    pred[0] = pred[1] = pred[2] = 0;
                    counter = 0;
                }
                ++counter;
            }
            for (int b = 0; ok && b < lumaBlocks; ++b)
                ok = decode_block(br, *dc[0], *ac[0], q[0], pred[0], blocks[b]);
            for (int c = 1; ok && c < ncomp; ++c)
                ok = decode_block(br, *dc[c], *ac[c], q[c], pred[c], blocks[3 + c]);
            if (!ok)
                break;
            // The transform turns 16-bit coefficients into 8-bit samples in the same memory, so it
            // must run exactly once per block, after decoding and before conversion.
            for (int b = 0; b < lumaBlocks; ++b)
                s.idct(blocks[b]);
            for (int c = 1; c < ncomp; ++c)
                s.idct(blocks[3 + c]);

            uint8_t* dst = reinterpret_cast<uint8_t*>(rows[my] + mx);
            switch (mode)
            {
            case Mode::Grey:
                convertGrey(s, luma[0], dst, pitch);
                break;
            case Mode::Full:
                convert444(s, luma[0], samples(blocks[4]), samples(blocks[5]), dst, pitch);
                break;
            case Mode::Quarter:
                s.convert420(s, luma, samples(blocks[4]), samples(blocks[5]), dst, pitch);
                break;
            }
        }
    }
    if (!ok)
    {
        freeBitmap(bitmap, __LINE__, "decode");
        return false;
    }

    // The header now reports the real size. Pitch and row pointers keep the padded layout, so a
    // reader must step from row to row by pitch, not by width.
    header->width = st.width;
    header->height = st.height;
    out = Decoded{header->width, header->height, header->pitch, rows[0], bitmap};
    return true;
}
} // namespace jpegimg

CJPEGImg::~CJPEGImg()
{
    jpegimg::freeBitmap(m_bitmap, __LINE__, "CJPEGImg::~CJPEGImg");
}

// The previous image is released only after the new one has decoded, so a failed load leaves the
// object as it was. data itself may be changed by decode either way.
int CJPEGImg::LoadJPEG(unsigned char* data, size_t size)
{
    const jpegimg::Setup& setup = jpegimg::processSetup(m_format, m_simd);
    jpegimg::Decoded d;
    if (!jpegimg::decode(setup, data, size, d))
        return 0;
    jpegimg::freeBitmap(m_bitmap, __LINE__, "CJPEGImg::LoadJPEG");
    m_width = d.width;
    m_height = d.height;
    m_pitch = d.pitch;
    m_pixels = d.pixels;
    m_bitmap = d.bitmap;
    return 1;
}
