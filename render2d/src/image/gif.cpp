// The GIF decoder. Two passes over the blocks after the header: the first
// counts the images, the second decodes each into palette indices.
//
// The LZW string table keeps, per code, a link to the code it extends, its
// last byte, its first byte and its length, so a full table takes 24 KB
// whatever the data; a string is written from its last byte back to its
// first by following the links.
//
// Every read is bounded by the stream: data that ends early ends the scan
// where it ends, and an image cut short keeps what was decoded.
#include "gif.h"

#include <cstring>

#include "ixmalloc.h"
#include "jpegimg_internal.h"

using gifimg::kSource;

namespace
{
constexpr int kTableSize = 4096;

struct StringTable
{
    uint16_t prefix[kTableSize];
    uint16_t length[kTableSize];
    uint8_t suffix[kTableSize];
    uint8_t first[kTableSize];
};

// The unread bytes of the data sub-blocks: at most 4 left over plus one
// sub-block, and slack for the 4-byte reads.
struct BitBuffer
{
    uint8_t bytes[4 + 255 + 4];
    uint32_t count = 0;
    uint32_t readOffset = 0;
    uint32_t bitOffset = 0;
    bool ended = false; // the terminator was read or the data ran out

    void refill(GifStream& s)
    {
        const uint32_t left = count - readOffset;
        std::memmove(bytes, bytes + readOffset, left);
        count = left;
        readOffset = 0;
        // Sub-blocks may be as short as one byte; keep appending until a code
        // cannot span the end of what is held.
        while (count <= 4 && !ended)
        {
            uint8_t size;
            if (s.read(&size, 1) != 1 || size == 0)
            {
                ended = true;
                break;
            }
            const size_t got = s.read(bytes + count, size);
            count += uint32_t(got);
            if (got < size)
                ended = true;
        }
        std::memset(bytes + count, 0, 4);
    }

    // The next code of size bits, or -1 when fewer bits are left.
    int code(GifStream& s, int size)
    {
        if (count - readOffset <= 4 && !ended)
            refill(s);
        if ((count - readOffset) * 8 - bitOffset < uint32_t(size))
            return -1;
        uint32_t word;
        std::memcpy(&word, bytes + readOffset, 4);
        const int c = int((word >> bitOffset) & ((1u << size) - 1));
        bitOffset += uint32_t(size);
        readOffset += bitOffset >> 3;
        bitOffset &= 7;
        return c;
    }
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit reader reads little-endian words");

// Skips data sub-blocks up to and including the terminator; false when the
// data ends first.
bool skipSubBlocks(GifStream& s)
{
    for (;;)
    {
        uint8_t size;
        if (s.read(&size, 1) != 1)
            return false;
        if (size == 0)
            return true;
        if (s.size - s.pos < size)
        {
            s.pos = s.size;
            return false;
        }
        s.pos += size;
    }
}

// What a block's handler tells the walk over the blocks.
enum class Walk
{
    Go,   // on to the next block
    Stop, // the data ends here: what was read stands
    Fail  // the file is bad
};

// Walks the blocks from offset from to the trailer or the end of the data,
// handing each extension's label to extension and each image descriptor's
// nine bytes to image (both return a Walk, the stream after what they read).
// The padding byte 0 is passed over; any other block fails. False on a
// failure. The stream goes back to where it was.
template <class Extension, class Image>
bool walkBlocks(GifStream& s, size_t from, Extension extension, Image image)
{
    const size_t start = s.pos;
    s.pos = from;
    Walk walk = Walk::Go;
    while (walk == Walk::Go)
    {
        uint8_t block;
        if (s.read(&block, 1) != 1)
            break;
        switch (block)
        {
        case 0x00:
            break;
        case 0x21:
        {
            uint8_t label;
            walk = s.read(&label, 1) == 1 ? extension(label) : Walk::Stop;
            break;
        }
        case 0x2C:
        {
            uint8_t d[9];
            walk = s.read(d, 9) == 9 ? image(static_cast<const uint8_t*>(d)) : Walk::Stop;
            break;
        }
        case 0x3B:
            walk = Walk::Stop;
            break;
        default:
            walk = Walk::Fail;
        }
    }
    s.pos = start;
    return walk != Walk::Fail;
}

uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void* allocZeroed(size_t bytes, int line, const char* func)
{
    void* block = ixmalloc::getInstance()->allocate(bytes ? bytes : 1, 0, kSource, line, func);
    if (block)
        std::memset(block, 0, bytes ? bytes : 1);
    return block;
}

void release(void* block, int line, const char* func)
{
    if (block)
        ixmalloc::getInstance()->free(block, kSource, line, func);
}
} // namespace

size_t GifStream::read(void* dest, size_t n)
{
    const size_t left = pos < size ? size - pos : 0;
    if (n > left)
        n = left;
    if (n)
        std::memcpy(dest, data + pos, n);
    pos += n;
    return n;
}

void GifStream::skip(ptrdiff_t offset)
{
    if (offset < 0)
        pos = size_t(-offset) > pos ? 0 : pos - size_t(-offset);
    else
        pos = size_t(offset) > size - pos ? size : pos + size_t(offset);
}

int CGif89a::open(GifStream* s)
{
    close();
    stream = s;
    std::memset(version, 0, sizeof version);
    std::memset(globalPalette, 0, sizeof globalPalette);
    frames = nullptr;
    currentFrame = 0;
    frameCount = 0;
    screenWidth = screenHeight = 0;
    globalPaletteFlag = colourResolution = sortFlag = globalPaletteEntries = 0;
    backgroundIndex = aspectRatio = 0;
    globalPalettePtr = nullptr;
    m_pending = {};
    if (!s || !s->data)
        return 0;

    char signature[3] = {};
    if (s->read(signature, 3) != 3 || std::memcmp(signature, "GIF", 3) != 0)
        return 0;
    s->read(version, 3);
    if (std::strcmp(version, "89a") > 0)
        return 0;

    uint8_t lsd[7] = {};
    s->read(lsd, 7);
    screenWidth = le16(lsd);
    screenHeight = le16(lsd + 2);
    const uint8_t packed = lsd[4];
    globalPaletteFlag = packed >> 7;
    colourResolution = ((packed >> 4) & 7) + 1;
    if (globalPaletteFlag)
    {
        sortFlag = (packed >> 3) & 1;
        globalPaletteEntries = 1 << ((packed & 7) + 1);
    }
    backgroundIndex = lsd[5];
    aspectRatio = lsd[6];
    if (globalPaletteFlag)
    {
        s->read(globalPalette, size_t(3) * size_t(globalPaletteEntries));
        globalPalettePtr = globalPalette;
    }

    dataStart = s->pos;
    const int count = countFrames();
    if (count == 0)
        return 0;
    if (canvasLimit)
    {
        // The loader stacks every frame on a screen-sized canvas: refuse
        // what it could not allocate before decoding anything.
        uint64_t bytes = 0;
        if (screenWidth == 0 || screenHeight == 0 ||
            __builtin_mul_overflow(uint64_t(count), uint64_t(screenWidth) * screenHeight * 4, &bytes) ||
            bytes > canvasLimit)
            return 0;
    }

    frameCount = count;
    frames = static_cast<GifFrame*>(allocZeroed(sizeof(GifFrame) * size_t(count), __LINE__, "CGif89a::open"));
    if (!frames)
    {
        frameCount = 0;
        return 0;
    }
    if (!getAllFrames())
    {
        release(frames, __LINE__, "CGif89a::open");
        frames = nullptr;
        frameCount = 0;
        return 0;
    }
    opened = 1;
    return 1;
}

GifFrame* CGif89a::getNextFrame()
{
    if (!opened || frameCount <= 0)
        return nullptr;
    if (currentFrame < 0 || currentFrame >= frameCount)
        currentFrame = 0;
    return &frames[currentFrame++];
}

void CGif89a::close()
{
    if (!opened)
        return;
    freeFrameData();
    release(frames, __LINE__, "CGif89a::close");
    frames = nullptr;
    frameCount = 0;
    currentFrame = 0;
    opened = 0;
}

void CGif89a::freeFrameData()
{
    for (int i = 0; i < frameCount; ++i)
    {
        release(frames[i].localPalette, __LINE__, "CGif89a::close");
        release(frames[i].indices, __LINE__, "CGif89a::close");
        frames[i].localPalette = nullptr;
        frames[i].indices = nullptr;
    }
}

int CGif89a::countFrames()
{
    GifStream& s = *stream;
    int count = 0;
    const bool ok = walkBlocks(
        s, dataStart,
        [&](uint8_t label)
        {
            if (label != 0x01 && label != 0xF9 && label != 0xFE && label != 0xFF)
                return Walk::Fail;
            return skipSubBlocks(s) ? Walk::Go : Walk::Stop;
        },
        [&](const uint8_t* d)
        {
            ++count;
            if (d[8] & 0x80)
                s.skip(ptrdiff_t(3) << ((d[8] & 7) + 1));
            s.skip(1);
            return skipSubBlocks(s) ? Walk::Go : Walk::Stop;
        });
    return ok ? count : 0;
}

int CGif89a::getAllFrames()
{
    GifStream& s = *stream;
    m_pending = {};
    int filled = 0;
    uint64_t indexBytes = 0;
    auto extension = [&](uint8_t label)
    {
        if (label == 0x01 || label == 0xFE || label == 0xFF)
            return skipSubBlocks(s) ? Walk::Go : Walk::Stop;
        if (label != 0xF9)
            return Walk::Fail;
        for (;;)
        {
            uint8_t size;
            if (s.read(&size, 1) != 1)
                return Walk::Stop;
            if (size == 0)
                return Walk::Go;
            if (size != 4)
            {
                s.skip(size);
                continue;
            }
            uint8_t g[4];
            if (s.read(g, 4) != 4)
                return Walk::Stop;
            m_pending.present = 1;
            m_pending.disposal = (g[0] >> 2) & 7;
            m_pending.userInput = (g[0] >> 1) & 1;
            m_pending.transparencyFlag = g[0] & 1;
            m_pending.delay = le16(g + 1);
            m_pending.transparentIndex = g[3];
        }
    };
    auto image = [&](const uint8_t* d)
    {
        if (filled >= frameCount)
            return Walk::Stop;
        GifFrame& f = frames[filled++];
        f.left = le16(d);
        f.top = le16(d + 2);
        f.width = le16(d + 4);
        f.height = le16(d + 6);
        f.localPaletteFlag = d[8] >> 7;
        f.interlaceFlag = (d[8] >> 6) & 1;
        f.sortFlag = (d[8] >> 5) & 1;
        f.localPaletteEntries = 1 << ((d[8] & 7) + 1);
        if (f.localPaletteFlag)
        {
            const size_t bytes = size_t(3) * size_t(f.localPaletteEntries);
            f.localPalette = static_cast<uint8_t*>(allocZeroed(bytes, __LINE__, "CGif89a::getAllFrames"));
            if (!f.localPalette)
                return Walk::Fail;
            s.read(f.localPalette, bytes);
        }
        // All index buffers together stay under the image cap, so a file
        // of many large frames cannot exhaust memory.
        indexBytes += uint64_t(f.width) * f.height;
        if (indexBytes > jpegimg::kMaxBitmapBytes || !extractData(&f))
            return Walk::Fail;
        if (m_pending.present)
        {
            f.controlPresent = 1;
            f.disposal = m_pending.disposal;
            f.userInput = m_pending.userInput;
            f.transparencyFlag = m_pending.transparencyFlag;
            f.delay = m_pending.delay;
            f.transparentIndex = m_pending.transparentIndex;
            m_pending = {};
        }
        return Walk::Go;
    };
    if (!walkBlocks(s, dataStart, extension, image))
    {
        freeFrameData();
        return 0;
    }
    return 1;
}

// LZW decoding of one image into its index buffer.
int CGif89a::extractData(GifFrame* frame)
{
    GifStream& s = *stream;
    const size_t capacity = size_t(frame->width) * frame->height;
    if (capacity == 0)
        return 0;
    auto* table =
        static_cast<StringTable*>(allocZeroed(sizeof(StringTable), __LINE__, "CGif89a::extractData"));
    auto* out = static_cast<uint8_t*>(allocZeroed(capacity, __LINE__, "CGif89a::extractData"));
    frame->indices = out;
    if (!table || !out)
    {
        release(table, __LINE__, "CGif89a::extractData");
        release(out, __LINE__, "CGif89a::extractData");
        frame->indices = nullptr;
        return 0;
    }

    bool ok = true;
    BitBuffer bits;
    uint8_t minSize = 0;
    if (s.read(&minSize, 1) != 1)
        bits.ended = true; // no data at all: an empty image
    else if (minSize > 11)
        ok = false; // its literals and codes do not fit the table
    else
    {
        const int clear = 1 << minSize;
        const int end = clear + 1;
        for (int c = 0; c < clear; ++c)
        {
            table->suffix[c] = uint8_t(c);
            table->first[c] = uint8_t(c);
            table->length[c] = 1;
        }
        int size = minSize + 1;
        int next = clear + 2;
        size_t pos = 0;
        int prev = 0;
        int code;
        for (;;)
        {
            // A first code: at the start and after every clear code.
            do
                code = bits.code(s, size);
            while (code == clear);
            if (code < 0)
                break;
            if (code >= end || pos >= capacity)
            {
                ok = false;
                break;
            }
            out[pos++] = uint8_t(code);
            prev = code;

            for (;;)
            {
                code = bits.code(s, size);
                if (code < 0 || code == end || code == clear)
                    break;
                const int prevLength = table->length[prev];
                int length;
                uint8_t last;
                if (code < clear || (code > end && code < next))
                {
                    length = table->length[code];
                    if (size_t(length) > capacity - pos)
                    {
                        ok = false;
                        break;
                    }
                    uint8_t* p = out + pos + length - 1;
                    int c = code;
                    while (c > end)
                    {
                        *p-- = table->suffix[c];
                        c = table->prefix[c];
                    }
                    *p = uint8_t(c);
                    last = table->first[code];
                }
                else
                {
                    // Not in the table yet (normally the code being made): the
                    // previous string followed by its own first byte.
                    length = prevLength + 1;
                    if (size_t(length) > capacity - pos)
                    {
                        ok = false;
                        break;
                    }
                    last = table->first[prev];
                    uint8_t* p = out + pos + length - 1;
                    *p-- = last;
                    int c = prev;
                    while (c > end)
                    {
                        *p-- = table->suffix[c];
                        c = table->prefix[c];
                    }
                    *p = uint8_t(c);
                }
                pos += size_t(length);
                if (next >= kTableSize)
                {
                    ok = false;
                    break;
                }
                table->prefix[next] = uint16_t(prev);
                table->suffix[next] = last;
                table->first[next] = table->first[prev];
                table->length[next] = uint16_t(prevLength + 1);
                // An unknown code stands for the entry just made, so the next
                // string extends that one.
                prev = code < next ? code : next;
                ++next;
                if (next == 1 << size && size < 12)
                    ++size;
            }
            if (!ok || code != clear)
                break;
            size = minSize + 1;
            next = clear + 2;
        }
    }

    release(table, __LINE__, "CGif89a::extractData");
    if (!ok)
    {
        release(out, __LINE__, "CGif89a::extractData");
        frame->indices = nullptr;
        return 0;
    }
    // The end code may come before the terminator: go on after the image
    // exactly where the counting pass did.
    if (!bits.ended)
        skipSubBlocks(s);
    return 1;
}
