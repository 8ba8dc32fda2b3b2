// GIF fixtures made at test time.
#include "gif_fixtures.h"

#include <cstring>
#include <gif_lib.h>

namespace giffix
{
// At most 7 bits are left over between calls; the new code goes right above them and whole bytes
// leave from the low end. code must fit in width bits, else its high bits spill into the next
// code. Codes 4, 1, 2, 5 at 3 bits each give 0x8C, with 0x0A still waiting.
void Bits::put(int code, int width)
{
    m_acc |= uint32_t(code) << m_have;
    m_have += width;
    while (m_have >= 8)
    {
        m_out.push_back(uint8_t(m_acc));
        m_acc >>= 8;
        m_have -= 8;
    }
}

// Works on a copy, so put can go on afterwards. Waiting bits become a last byte whose unused high
// bits are zero.
Bytes Bits::bytes() const
{
    Bytes out = m_out;
    if (m_have)
        out.push_back(uint8_t(m_acc));
    return out;
}

// blockSize must be 1 ... 255, as the length has to fit one byte and 0 would never advance the
// loop. 300 bytes with the default give blocks of 255 and 45, then the zero; empty data gives the
// zero alone.
Bytes subBlocks(const Bytes& data, size_t blockSize)
{
    Bytes out;
    for (size_t i = 0; i < data.size(); i += blockSize)
    {
        const size_t n = std::min(blockSize, data.size() - i);
        out.push_back(uint8_t(n));
        out.insert(out.end(), data.begin() + ptrdiff_t(i), data.begin() + ptrdiff_t(i + n));
    }
    out.push_back(0);
    return out;
}

Bytes literalCodes(const Bytes& indices, int minSize)
{
    const int clear = 1 << minSize;
    Bits bits;
    int size = minSize + 1;
    int next = clear + 2;
    bool first = true;
    bits.put(clear, size);
    for (uint8_t v : indices)
    {
        // The table is full at 4096 entries, and the clear itself still goes out at 12 bits before
        // the width falls back. With minSize 8 that happens after 3839 literals: one that makes no
        // entry and 3838 that fill 258 ... 4095.
        if (!first && next == 4096)
        {
            bits.put(clear, size);
            size = minSize + 1;
            next = clear + 2;
            first = true;
        }
        bits.put(v, size);
        // The first code after a clear has no previous string to extend, so it makes no entry and
        // next stays.
        if (first)
        {
            first = false;
            continue;
        }
        ++next;
        // Widens as soon as the next entry's number needs another bit. With minSize 2 the third
        // literal takes next to 8, so the fourth code has 4 bits.
        if (next == 1 << size && size < 12)
            ++size;
    }
    bits.put(clear + 1, size);
    return bits.bytes();
}

namespace
{
void put16(Bytes& out, int v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// Writes exactly 3 << bits bytes, the length the size field announces: a short palette is filled
// with zeros, a longer one is cut.
void putPalette(Bytes& out, int bits, const Bytes& palette)
{
    const size_t bytes = size_t(3) << bits;
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(i < palette.size() ? palette[i] : 0);
}
} // namespace

File::File(const char* version, int width, int height, int paletteBits, const Bytes& palette)
{
    for (const char c : {'G', 'I', 'F', version[0], version[1], version[2]})
        m_out.push_back(uint8_t(c));
    put16(m_out, width);
    put16(m_out, height);
    m_out.push_back(paletteBits ? uint8_t(0x80 | 0x70 | (paletteBits - 1)) : 0x70);
    m_out.push_back(0);
    m_out.push_back(0);
    if (paletteBits)
        putPalette(m_out, paletteBits, palette);
}

File& File::control(int disposal, bool transparent, int transparentIndex, int delay)
{
    // Disposal starts at bit 2, the transparency flag is bit 0 and the delay goes low byte first.
    // transparentIndex is written even when the flag is clear.
    const Bytes body = {uint8_t(disposal << 2 | (transparent ? 1 : 0)), uint8_t(delay), uint8_t(delay >> 8),
                        uint8_t(transparentIndex)};
    m_out.insert(m_out.end(), {0x21, 0xF9, 4});
    m_out.insert(m_out.end(), body.begin(), body.end());
    m_out.push_back(0);
    return *this;
}

File& File::extension(uint8_t label, const Bytes& body)
{
    m_out.push_back(0x21);
    m_out.push_back(label);
    const Bytes blocks = subBlocks(body);
    m_out.insert(m_out.end(), blocks.begin(), blocks.end());
    return *this;
}

File& File::image(int width, int height, int minSize, const Bytes& blocks, bool interlace, int paletteBits,
                  const Bytes& palette, int left, int top)
{
    m_out.push_back(0x2C);
    put16(m_out, left);
    put16(m_out, top);
    put16(m_out, width);
    put16(m_out, height);
    m_out.push_back(uint8_t((paletteBits ? 0x80 | (paletteBits - 1) : 0) | (interlace ? 0x40 : 0)));
    if (paletteBits)
        putPalette(m_out, paletteBits, palette);
    m_out.push_back(uint8_t(minSize));
    m_out.insert(m_out.end(), blocks.begin(), blocks.end());
    return *this;
}

File& File::literalImage(int width, int height, const Bytes& indices, int minSize, bool interlace,
                         int paletteBits, const Bytes& palette)
{
    return image(width, height, minSize, subBlocks(literalCodes(indices, minSize)), interlace, paletteBits,
                 palette);
}

File& File::raw(const Bytes& bytes)
{
    m_out.insert(m_out.end(), bytes.begin(), bytes.end());
    return *this;
}

File& File::trailer()
{
    m_out.push_back(0x3B);
    return *this;
}

// ---- giflib ----------------------------------------------------------------

namespace
{
int writeTo(GifFileType* gif, const GifByteType* bytes, int n)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    return n;
}

struct Reader
{
    const Bytes* file;
    size_t pos;
};

// A request past the end gets the bytes that are left, then 0; giflib takes the short count as a
// read error.
int readFrom(GifFileType* gif, GifByteType* bytes, int n)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t left = r->file->size() - r->pos;
    const size_t take = std::min(left, size_t(n));
    std::memcpy(bytes, r->file->data() + r->pos, take);
    r->pos += take;
    return int(take);
}

// The entry count must be a power of two, since GifMakeMapObject returns null for others. The
// caller frees the map.
ColorMapObject* makeMap(const Bytes& rgb)
{
    if (rgb.empty())
        return nullptr;
    const int count = int(rgb.size() / 3);
    ColorMapObject* map = GifMakeMapObject(count, nullptr);
    for (int i = 0; i < count; ++i)
        map->Colors[i] = GifColorType{rgb[size_t(3 * i)], rgb[size_t(3 * i + 1)], rgb[size_t(3 * i + 2)]};
    return map;
}
} // namespace

Bytes toInterlaceOrder(const Bytes& imageOrder, int width, int height)
{
    Bytes out;
    // Five rows come out as 0, 4, 2, 1, 3. In a low image a pass that starts below the last row
    // adds nothing.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            out.insert(out.end(), imageOrder.begin() + ptrdiff_t(y) * width,
                       imageOrder.begin() + ptrdiff_t(y + 1) * width);
    return out;
}

Bytes giflibEncode(int screenW, int screenH, const Bytes& globalPalette, const std::vector<Frame>& frames)
{
    Bytes out;
    int err = 0;
    GifFileType* gif = EGifOpen(&out, writeTo, &err);
    if (!gif)
        return {};
    // Has to come before the screen descriptor, because that call writes the version into the
    // header.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = makeMap(globalPalette);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, global);
    GifFreeMapObject(global);
    for (const Frame& f : frames)
    {
        if (f.control)
        {
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = f.disposal;
            gcb.DelayTime = f.delay;
            gcb.TransparentColor = f.transparent;
            GifByteType ext[4];
            EGifGCBToExtension(&gcb, ext);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        }
        ColorMapObject* local = makeMap(f.localPalette);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, local);
        GifFreeMapObject(local);
        // EGifPutLine writes rows in the order it gets them, so the reordering has to be done
        // here; the interlace flag alone moves nothing.
        const Bytes rows = f.interlace ? toInterlaceOrder(f.indices, f.width, f.height) : f.indices;
        for (int y = 0; y < f.height; ++y)
            EGifPutLine(gif, const_cast<GifPixelType*>(rows.data() + size_t(y) * size_t(f.width)), f.width);
        // giflib drops its copy of a local palette without freeing it when
        // the next image has none.
        if (gif->Image.ColorMap)
        {
            GifFreeMapObject(gif->Image.ColorMap);
            gif->Image.ColorMap = nullptr;
        }
    }
    // Closing writes the trailer through writeTo, so out is complete only after this.
    EGifCloseFile(gif, &err);
    return out;
}

Decoded giflibDecode(const Bytes& file)
{
    Decoded d;
    Reader r{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, readFrom, &err);
    if (!gif)
        return d;
    // DGifSlurp puts interlaced rows back into image order. On failure d.ok stays false and there
    // are no frames. Offsets and local palettes are not copied, so those have to be compared with
    // what was encoded.
    if (DGifSlurp(gif) == GIF_OK)
    {
        d.ok = true;
        d.screenW = gif->SWidth;
        d.screenH = gif->SHeight;
        for (int i = 0; i < gif->ImageCount; ++i)
        {
            const SavedImage& s = gif->SavedImages[i];
            Frame f;
            f.width = s.ImageDesc.Width;
            f.height = s.ImageDesc.Height;
            f.interlace = s.ImageDesc.Interlace;
            f.indices.assign(s.RasterBits, s.RasterBits + size_t(f.width) * size_t(f.height));
            GraphicsControlBlock gcb{};
            // A frame without a control extension keeps the Frame defaults, transparent = -1 among
            // them.
            if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK)
            {
                f.control = true;
                f.disposal = gcb.DisposalMode;
                f.delay = gcb.DelayTime;
                f.transparent = gcb.TransparentColor;
            }
            d.frames.push_back(std::move(f));
        }
    }
    DGifCloseFile(gif, &err);
    return d;
}
} // namespace giffix
