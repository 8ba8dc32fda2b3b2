// The animated-cursor reader. Every count, size and offset comes from the
// file: each is checked against the bytes that are really there before
// anything is read through it, and a refused file yields nothing.
#include <cstring>
#include <string_view>

#include "winanicursor.h"

namespace platform_win
{
namespace
{
// The most pictures and steps a cursor may have, and the largest picture:
// far above anything drawn for a pointer, low enough that a hostile header
// cannot make the reader allocate much.
constexpr uint32_t kMaxFrames = 1024;
// This bounds each side, so a decoded picture holds at most 256 * 256 = 65536 pixels.
constexpr int kMaxSide = 256;

// A view that doesn't own its memory, so the data handed to ReadAniCursor must outlive it. The
// readers and sub() check nothing themselves: call has() for the range first. Offsets count from
// the start of this view, not of the file.
struct Bytes
{
    const uint8_t* p;
    size_t n;

    // Subtracts instead of testing at + count <= n, because that sum could wrap for a huge count
    // and pass. The first test keeps n - at from going below zero.
    bool has(size_t at, size_t count) const { return at <= n && count <= n - at; }
    uint16_t u16(size_t at) const { return uint16_t(p[at] | p[at + 1] << 8); }
    uint32_t u32(size_t at) const
    {
        // Each byte is widened to uint32_t before its shift, since a plain byte promotes to signed
        // int and a shift by 24 could reach the sign bit.
        return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
               uint32_t(p[at + 3]) << 24;
    }
    bool tag(size_t at, const char* four) const { return std::memcmp(p + at, four, 4) == 0; }
    Bytes sub(size_t at, size_t count) const { return Bytes{p + at, count}; }
};

// Stores the reason and returns false, so a refusal is one statement: return fail(...). Callers
// further up pass the false on without calling it again, which keeps the innermost reason.
struct Fail
{
    // May be null, in which case the reason is dropped.
    std::string* error;
    bool operator()(const char* why) const
    {
        if (error)
            *error = why;
        return false;
    }
};

// One chunk: its tag and body. Bodies are padded to an even length.
struct Chunk
{
    // Offset of the body within the list being walked, so it must be used on that same view.
    size_t body;
    size_t size;
};

// Walks the chunks of a list body; false on a chunk that runs past it.
template <class Visit> bool forEachChunk(const Bytes& b, Fail fail, Visit visit)
{
    // The visitor gets the offset of the chunk's tag and a body already known to fit. It returns
    // false to stop the walk and should have set the reason itself. An empty list succeeds without
    // a visit.
    size_t at = 0;
    while (at < b.n)
    {
        if (!b.has(at, 8))
            return fail("chunk header runs past its list");
        const uint32_t size = b.u32(at + 4);
        if (!b.has(at + 8, size))
            return fail("chunk runs past its list");
        if (!visit(at, Chunk{at + 8, size}))
            return false;
        // The pad byte is not part of size: a chunk at 0 with size 5 ends at 13 and the next
        // starts at 14. A missing pad byte after the last chunk is accepted.
        at += 8 + size;
        if (size % 2 && at < b.n)
            ++at;
    }
    return true;
}

// A cursor (or icon) resource file holding one DIB picture.
bool readPicture(const Bytes& b, AniImage& out, Fail fail)
{
    // Type word 1 is an icon and 2 a cursor; both share this layout, but only a cursor carries a
    // hot spot.
    if (!b.has(0, 6) || b.u16(0) != 0 || (b.u16(2) != 1 && b.u16(2) != 2))
        return fail("frame is not a cursor or icon picture");
    const uint16_t count = b.u16(4);
    if (count < 1)
        return fail("frame holds no picture");
    // Only the first 16-byte directory entry, at offset 6, is read; further pictures are ignored.
    if (!b.has(6, 16))
        return fail("frame directory runs past the frame");
    const bool cursor = b.u16(2) == 2;
    const uint32_t length = b.u32(6 + 8);
    const uint32_t offset = b.u32(6 + 12);
    // The 40-byte minimum is what makes the fixed header reads below, up to offset 35, stay inside
    // the picture.
    if (!b.has(offset, length) || length < 40)
        return fail("frame picture runs past the frame");
    const Bytes dib = b.sub(offset, length);
    const uint32_t headerSize = dib.u32(0);
    if (headerSize < 40 || headerSize > length)
        return fail("frame picture header is not a bitmap header");
    // Read as signed, so a negative width or height fails the range test below instead of passing
    // as a huge size.
    const int32_t width = int32_t(dib.u32(4));
    const int32_t doubleHeight = int32_t(dib.u32(8));
    const uint16_t planes = dib.u16(12);
    const uint16_t bits = dib.u16(14);
    const uint32_t compression = dib.u32(16);
    uint32_t colours = dib.u32(32);
    if (width < 1 || width > kMaxSide || doubleHeight < 2 || doubleHeight > 2 * kMaxSide || doubleHeight % 2)
        return fail("frame picture size out of range");
    if (planes != 1 || compression != 0)
        return fail("frame picture is compressed or has planes");
    if (bits != 1 && bits != 4 && bits != 8)
        return fail("unsupported bit count");
    const uint32_t paletteMax = 1u << bits;
    // Zero in the header means a full palette: 16 entries at 4 bits.
    if (colours == 0)
        colours = paletteMax;
    if (colours > paletteMax)
        return fail("palette larger than the bit count allows");
    // The header's height counts the colour rows and the mask rows together, so 64 means a picture
    // 32 high.
    const int height = doubleHeight / 2;
    const size_t paletteAt = headerSize;
    // Rows are padded to whole 4-byte units. At width 33 and 4 bits, 132 bits round up to 5 units,
    // or 20 bytes; the 1-bit mask row takes 2 units, or 8 bytes.
    const size_t colourStride = ((size_t(width) * bits + 31) / 32) * 4;
    const size_t maskStride = ((size_t(width) + 31) / 32) * 4;
    const size_t colourAt = paletteAt + size_t(colours) * 4;
    const size_t maskAt = colourAt + colourStride * size_t(height);
    // Palette, colour rows and mask rows follow one another. Checking all three here is what lets
    // the pixel loop index without further tests.
    if (!dib.has(paletteAt, size_t(colours) * 4) || !dib.has(colourAt, colourStride * size_t(height)) ||
        !dib.has(maskAt, maskStride * size_t(height)))
        return fail("frame picture bits run past the frame");

    out.width = width;
    out.height = height;
    out.bitCount = bits;
    // In a cursor's directory entry the words at 4 and 6 are the hot spot. An icon has none, so
    // its centre is used.
    const int hotX = cursor ? b.u16(6 + 4) : width / 2;
    const int hotY = cursor ? b.u16(6 + 6) : height / 2;
    if (hotX >= width || hotY >= height)
        return fail("hot spot outside the picture");
    out.hotSpot = POINT{hotX, hotY};
    // Zero is fully transparent, so the loop below writes only the pixels the mask leaves visible.
    out.pixels.assign(size_t(width) * size_t(height), 0);
    const uint32_t perByte = 8 / bits;
    for (int y = 0; y < height; ++y)
    {
        // Rows are stored bottom up.
        const size_t row = size_t(height - 1 - y);
        for (int x = 0; x < width; ++x)
        {
            const uint8_t packed = dib.p[colourAt + row * colourStride + size_t(x) / perByte];
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 4 and x = 5 share byte
            // 2, with shifts 4 and 0.
            const uint32_t shift = 8 - bits - (uint32_t(x) % perByte) * bits;
            const uint32_t index = (packed >> shift) & (paletteMax - 1);
            // A set mask bit means transparent. Its colour index is then never looked at, so even
            // one past the palette is accepted there.
            const bool clear = (dib.p[maskAt + row * maskStride + size_t(x) / 8] >> (7 - x % 8)) & 1;
            if (clear)
                continue;
            if (index >= colours)
                return fail("pixel names a colour past the palette");
            // Palette entries are stored blue, green, red, unused. Bytes 10 20 30 in hex become
            // 0xFF302010, with alpha forced to opaque.
            const size_t c = paletteAt + size_t(index) * 4;
            out.pixels[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | uint32_t(dib.p[c + 2]) << 16 | uint32_t(dib.p[c + 1]) << 8 | dib.p[c];
        }
    }
    return true;
}
} // namespace

// Builds everything in a local result and moves it to out only at the end, so out is an empty
// cursor after any refusal. The error string is written only on failure; success leaves its old
// text.
bool ReadAniCursor(const void* data, size_t size, AniCursor& out, std::string* error)
{
    Fail fail{error};
    out = AniCursor{};
    if (!data)
        return fail("no data");
    const Bytes file{static_cast<const uint8_t*>(data), size};
    if (!file.has(0, 12) || !file.tag(0, "RIFF") || !file.tag(8, "ACON"))
        return fail("not a RIFF ACON file");
    const uint32_t riffSize = file.u32(4);
    if (riffSize < 4 || !file.has(8, riffSize))
        return fail("RIFF size runs past the data");
    // The RIFF size counts from offset 8 and so includes the 4-byte form tag: a size of 100 leaves
    // 96 bytes of chunks. Bytes after that are ignored.
    const Bytes body = file.sub(12, riffSize - 4);

    bool haveHeader = false;
    uint32_t frames = 0, steps = 0, flags = 0;
    std::vector<uint32_t> rates, sequence;
    AniCursor result;
    bool haveFrames = false;
    const bool walked = forEachChunk(
        body, fail,
        [&](size_t at, Chunk c) -> bool
        {
            const Bytes chunk = body.sub(c.body, c.size);
            if (body.tag(at, "anih"))
            {
                if (haveHeader)
                    return fail("second anih chunk");
                // Both the chunk and the size the header states for itself must cover the 36 bytes
                // read below.
                if (c.size < 36 || chunk.u32(0) < 36)
                    return fail("anih chunk too short");
                frames = chunk.u32(4);
                steps = chunk.u32(8);
                result.defaultRate = chunk.u32(28);
                flags = chunk.u32(32);
                // Checked before any other chunk uses the counts. Since steps is at least 1, a
                // list that has been read is never empty, which the duplicate and missing-chunk
                // tests rely on.
                if (frames < 1 || frames > kMaxFrames || steps < 1 || steps > kMaxFrames)
                    return fail("anih frame or step count out of range");
                if (!(flags & 1))
                    return fail("anih frames are raw bitmaps, not pictures");
                haveHeader = true;
                return true;
            }
            if (body.tag(at, "rate") || body.tag(at, "seq "))
            {
                if (!haveHeader)
                    return fail("rate or seq chunk before anih");
                if (c.size != size_t(steps) * 4)
                    return fail("rate or seq chunk length is not the step count");
                std::vector<uint32_t>& list = body.tag(at, "rate") ? rates : sequence;
                if (!list.empty())
                    return fail("second rate or seq chunk");
                for (uint32_t i = 0; i < steps; ++i)
                    list.push_back(chunk.u32(size_t(i) * 4));
                return true;
            }
            if (body.tag(at, "LIST"))
            {
                if (c.size < 4)
                    return fail("LIST chunk too short");
                if (!chunk.tag(0, "fram"))
                    return true; // INFO and other lists: names and credits
                if (!haveHeader)
                    return fail("frame list before anih");
                if (haveFrames)
                    return fail("second frame list");
                haveFrames = true;
                return forEachChunk(chunk.sub(4, c.size - 4), fail,
                                    [&](size_t fat, Chunk f) -> bool
                                    {
                                        // The same view the inner walk runs over, because fat and
                                        // f.body are offsets into it and not into chunk.
                                        const Bytes list = chunk.sub(4, c.size - 4);
                                        if (!list.tag(fat, "icon"))
                                            return fail("frame list holds a chunk that is not an icon");
                                        // Tested before decoding, so surplus frames cost no
                                        // allocation.
                                        if (result.images.size() >= frames)
                                            return fail("more frames than anih counts");
                                        AniImage image;
                                        if (!readPicture(list.sub(f.body, f.size), image, fail))
                                            return false;
                                        result.images.push_back(std::move(image));
                                        return true;
                                    });
            }
            return true; // unknown chunks are skipped
        });
    // The reason was already set by whichever check stopped the walk.
    if (!walked)
        return false;
    if (!haveHeader)
        return fail("no anih chunk");
    if (result.images.size() != frames)
        return fail("fewer frames than anih counts");
    // Without a seq chunk the frames play in file order: 3 frames give 0, 1, 2. That only works
    // when there is one step per frame.
    if (sequence.empty())
    {
        if (steps != frames)
            return fail("step count differs from frame count without a seq chunk");
        for (uint32_t i = 0; i < steps; ++i)
            sequence.push_back(i);
    }
    // Done after the walk, as a seq chunk may come before the frame list. From here each sequence
    // entry is a valid index into images.
    for (uint32_t index : sequence)
        if (index >= frames)
            return fail("seq names a frame past the frame list");
    // Keeps rates the same length as sequence, which AniStepAt requires.
    if (rates.empty())
        rates.assign(steps, result.defaultRate);
    result.sequence = std::move(sequence);
    result.rates = std::move(rates);
    out = std::move(result);
    return true;
}

// Returns a position in cursor.sequence, not an image index; the entry there names the image. A
// cursor with fewer than two steps, or with mismatched lists, stays on step 0.
int AniStepAt(const AniCursor& cursor, uint64_t elapsedMs)
{
    const size_t steps = cursor.sequence.size();
    if (steps < 2 || cursor.rates.size() != steps)
        return 0;
    // A step of 0 jiffies still lasts one, so the loop always moves on.
    uint64_t cycle = 0;
    for (uint32_t r : cursor.rates)
        cycle += r ? r : 1;
    // A jiffy is 1/60 second. With rates 10, 0, 5 the cycle is 16: 450 ms is 27 jiffies, which
    // wraps to 11; taking off 10 and then 1 leaves 0, so step 2 is showing.
    uint64_t jiffies = (elapsedMs * 60 / 1000) % cycle;
    for (size_t i = 0; i < steps; ++i)
    {
        const uint64_t r = cursor.rates[i] ? cursor.rates[i] : 1;
        if (jiffies < r)
            return int(i);
        jiffies -= r;
    }
    return 0;
}
} // namespace platform_win
