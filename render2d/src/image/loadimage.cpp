// The TGA, JPEG and GIF loaders and the choice of loader by name.
#include <cstdio>
#include <cstring>

#include "gif.h"
#include "ixmalloc.h"
#include "jpegimg.h"
#include "loadimage.h"

namespace
{
// Decodes an image held in memory into one zeroed buffer of 32-bit pixels. LoadImageMemory clears
// the caller's info, wraps the bytes in a MemFile and hands that cursor to one of three loaders,
// chosen by a substring of the name. Each loader sizes its output through imageBytes or a decoder
// limit, takes the buffer from allocPixels and fills in info only once that buffer exists. On
// failure a loader returns null and info stays cleared. The GIF path builds each frame from the
// one before it, so its frames must be made in order.
constexpr char kSource[] = "LoadImg";

// Zeroing matters beyond tidiness: GIF frames that neither fill nor copy their canvas start from
// these transparent zeros. Null comes back when the heap refuses, and callers test for it.
uint32_t* allocPixels(uint64_t bytes, int line, const char* func)
{
    void* block = ixmalloc::getInstance()->allocate(size_t(bytes), 0, kSource, line, func);
    if (block)
        std::memset(block, 0, size_t(bytes));
    return static_cast<uint32_t*>(block);
}

void clearInfo(ImageLoadInfo* info)
{
    *info = ImageLoadInfo{};
}
} // namespace

// Both multiplications are checked for overflow before the cap is compared, so a wrapped product
// cannot pass as a small one. For example 1024 x 768 gives 786432 pixels and 3145728 bytes.
// Callers treat 0 as a refusal.
uint64_t imageBytes(uint64_t width, uint64_t height)
{
    uint64_t bytes;
    if (width == 0 || height == 0 || __builtin_mul_overflow(width, height, &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t(4), &bytes) || bytes > kMaxImageBytes)
        return 0;
    return bytes;
}

// ---- TGA -------------------------------------------------------------------

namespace LoadTga
{
uint32_t* LoadTgaFile(MemFile* file, ImageLoadInfo* info, int /*depth*/)
{
    // The fixed TGA header is 18 bytes; a shorter file is refused before any field is used.
    uint8_t h[18];
    if (file->size() < 18 || file->Read(h, 18) != 18)
        return nullptr;
    // Only images without a colour map pass, either plain true colour (type 2) or run-length coded
    // true colour (type 10).
    const int mapType = h[1];
    const int type = h[2];
    if (mapType != 0 || (type != 2 && type != 10))
        return nullptr;
    // The header's first byte is the length of an ID field that sits between the header and the
    // pixels; Seek is relative, so this skips it.
    file->Seek(h[0]);
    // Sizes are little-endian byte pairs: 0x40 then 0x01 is 0x0140, or 320.
    const int width = h[12] | h[13] << 8;
    const int height = h[14] | h[15] << 8;
    const int depth = h[16];
    const bool topDown = (h[17] & 0x20) != 0;
    std::printf("load file %s w=%d h=%d\r\n", file->name(), width, height);

    const uint64_t bytes = imageBytes(uint64_t(width), uint64_t(height));
    if (bytes == 0)
        return nullptr;
    uint32_t* pixels = allocPixels(bytes, __LINE__, "LoadTga::LoadTgaFile");
    if (!pixels)
        return nullptr;
    info->width = width;
    info->height = height;
    info->pixels = pixels;

    const size_t total = size_t(width) * size_t(height);
    // Only a depth of 32 has a fourth byte per pixel; any other depth reads three bytes and gets
    // alpha 255.
    const bool alpha = depth == 32;
    // Bytes are stored blue, green, red, alpha. Each must be read in its own statement, because
    // the order of reads inside one expression would not be fixed. Past the end of the file
    // ReadByte gives 0, so a cut-off file still ends the loops.
    auto readPixel = [&]
    {
        const uint32_t b = file->ReadByte();
        const uint32_t g = file->ReadByte();
        const uint32_t r = file->ReadByte();
        const uint32_t a = alpha ? file->ReadByte() : 255u;
        return a << 24 | r << 16 | g << 8 | b;
    };
    for (int r = 0; r < height; ++r)
    {
        // The output is top to bottom, so a bottom-up file is flipped here: with height 4, the
        // first row read goes to row 3.
        const size_t rowStart = size_t(topDown ? r : height - 1 - r) * size_t(width);
        if (type == 2)
        {
            for (int x = 0; x < width; ++x)
                pixels[rowStart + size_t(x)] = readPixel();
            continue;
        }
        // A packet is written whole from where the row has got to, so one
        // that runs past the row end goes on into the next row in memory;
        // what would pass the buffer's end is dropped.
        for (int col = 0; col < width;)
        {
            // The top bit marks a run and the low seven bits hold the count less one: 0x83 repeats
            // one pixel 4 times, 0x02 is followed by 3 separate pixels.
            const uint8_t header = file->ReadByte();
            const int count = (header & 0x7F) + 1;
            size_t at = rowStart + size_t(col);
            if (header & 0x80)
            {
                const uint32_t v = readPixel();
                for (int i = 0; i < count; ++i, ++at)
                    if (at < total)
                        pixels[at] = v;
            }
            else
            {
                for (int i = 0; i < count; ++i, ++at)
                {
                    // The pixel is read even when it will be dropped, so that the cursor stays on
                    // the next packet header.
                    const uint32_t v = readPixel();
                    if (at < total)
                        pixels[at] = v;
                }
            }
            col += count;
        }
    }
    return pixels;
}
} // namespace LoadTga

// ---- JPEG ------------------------------------------------------------------

namespace LoadJpg
{
uint32_t* LoadJpgFile(MemFile* file, int /*depth*/, ImageLoadInfo* info)
{
    const int size = file->size();
    ixmalloc* heap = ixmalloc::getInstance();
    // The decoder rewrites its input, and the file image is not ours.
    auto* copy =
        static_cast<uint8_t*>(heap->allocate(size_t(size) + 1, 0, kSource, __LINE__, "LoadJpg::LoadJpgFile"));
    if (!copy)
        return nullptr;
    // An empty file may have no data pointer, so nothing is copied; the extra byte allocated above
    // still takes the terminator.
    if (size)
        std::memcpy(copy, file->data(), size_t(size));
    copy[size] = 0;
    CJPEGImg jpg;
    const int ok = jpg.LoadJPEG(copy, size_t(size));
    // Freed before the result is tested, so success and failure both release the copy.
    heap->free(copy, kSource, __LINE__, "LoadJpg::LoadJpgFile");
    if (!ok)
        return nullptr;
    if (!jpg.m_pixels)
    {
        std::printf("!!!!!!!无法解开此JPG文件[%s]\r\n", file->name());
        return nullptr;
    }
    // A negative size becomes 0, which imageBytes refuses; cast directly it would turn into a huge
    // unsigned number.
    const uint64_t bytes = imageBytes(uint64_t(jpg.m_width > 0 ? jpg.m_width : 0),
                                      uint64_t(jpg.m_height > 0 ? jpg.m_height : 0));
    uint32_t* pixels = bytes ? allocPixels(bytes, __LINE__, "LoadJpg::LoadJpgFile") : nullptr;
    if (!pixels)
    {
        std::printf("!!!!!!!!!load jpg NULL BUFr[%s]\r\n", file->name());
        return nullptr;
    }
    info->width = jpg.m_width;
    info->height = jpg.m_height;
    info->pixels = pixels;
    std::printf("load jpg [%s] %d %d\r\n", file->name(), jpg.m_width, jpg.m_height);
    // The decoder's pitch is in bytes and its pixels are 16 bits wide, so half of it steps one
    // row. The source row can be longer than the width, while output rows are packed.
    const size_t pitch = size_t(jpg.m_pitch) / 2;
    for (int y = 0; y < jpg.m_height; ++y)
    {
        const uint16_t* src = jpg.m_pixels + size_t(y) * pitch;
        uint32_t* dst = pixels + size_t(y) * size_t(jpg.m_width);
        // White 0xFFFF becomes 0xFFF8F8F8, since the low three bits of each channel stay 0.
        for (int x = 0; x < jpg.m_width; ++x)
            dst[x] = widen565(src[x]);
    }
    return pixels;
}
} // namespace LoadJpg

// ---- GIF -------------------------------------------------------------------

namespace LoadGif
{
int32_t GifBuildPalette(const CGif89a& gif, const GifFrame& frame, uint32_t palette[256])
{
    // Indices beyond the table's entries then map to 0, which is transparent.
    std::memset(palette, 0, 256 * sizeof(uint32_t));
    const uint8_t* rgb = nullptr;
    int entries = 0;
    if (frame.localPalette)
    {
        rgb = frame.localPalette;
        entries = frame.localPaletteEntries;
    }
    else if (gif.globalPalettePtr)
    {
        rgb = gif.globalPalettePtr;
        entries = gif.globalPaletteEntries;
    }
    for (int i = 0; i < entries && i < 256; ++i)
        palette[i] =
            0xFF000000u | uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    if (frame.transparencyFlag)
    {
        // This comes after the table is copied, otherwise the copy would put the colour back.
        palette[frame.transparentIndex & 0xFF] = 0;
        return 0;
    }
    return -1;
}

bool GifDisposeFrame(const GifFrame& frame, uint32_t* canvas, const uint32_t* previous, int32_t t,
                     size_t pixels)
{
    switch (frame.disposal)
    {
    case 0:
        // The value t is 0 or -1, so the canvas turns either fully transparent or 0xFFFFFFFF,
        // opaque white.
        for (size_t i = 0; i < pixels; ++i)
            canvas[i] = uint32_t(t);
        return true;
    case 1:
    case 2:
    case 4:
        // The first frame has nothing to copy and keeps the zeros of the allocation, which counts
        // as fresh.
        if (!previous)
            return true;
        std::memcpy(canvas, previous, pixels * sizeof(uint32_t));
        return false;
    default:
        return previous == nullptr;
    }
}

void GifDrawFrame(const GifFrame& frame, const uint32_t palette[256], bool fresh, uint32_t* canvas,
                  int screenW, int screenH)
{
    // Without indices the canvas stays as the disposal step left it.
    if (!frame.indices)
        return;
    const int w = frame.width;
    const int h = frame.height;
    // Columns past the screen are cut, but the source still advances by the full frame width.
    const int drawW = w < screenW ? w : screenW;
    // Skip the transparent entry only over something worth keeping.
    const int skip = (!fresh && frame.transparencyFlag) ? (frame.transparentIndex & 0xFF) : -1;
    auto drawRow = [&](int src, int dst)
    {
        if (dst >= screenH)
            return;
        const uint8_t* in = frame.indices + size_t(src) * size_t(w);
        uint32_t* out = canvas + size_t(dst) * size_t(screenW);
        for (int x = 0; x < drawW; ++x)
            if (in[x] != skip)
                out[x] = palette[in[x]];
    };
    if (!frame.interlaceFlag)
    {
        for (int y = 0; y < h; ++y)
            drawRow(y, y);
        return;
    }
    // Interlaced rows are stored in four passes. With 10 rows the stored order is 0, 8, then 4,
    // then 2, 6, then 1, 3, 5, 7, 9; src counts stored rows while y is the row on screen.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    int src = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < h; y += kStep[pass])
            drawRow(src++, y);
}

uint32_t* LoadGifFile(ImageLoadInfo* info, MemFile* file, int /*depth*/)
{
    GifStream stream{file->data(), size_t(file->size()), 0};
    CGif89a gif;
    // The limit has to be set before open, which applies it; the allocation below relies on that
    // check.
    gif.canvasLimit = kMaxImageBytes;
    if (!gif.open(&stream))
    {
        gif.close();
        return nullptr;
    }
    const int W = gif.screenWidth;
    const int H = gif.screenHeight;
    const int F = gif.frameCount;
    const size_t framePixels = size_t(W) * size_t(H);
    // open checked F x W x H x 4 against the cap.
    uint32_t* pixels = allocPixels(uint64_t(F) * framePixels * 4, __LINE__, "LoadGif::LoadGifFile");
    if (!pixels)
    {
        gif.close();
        return nullptr;
    }
    info->pixels = pixels;
    int delay = 0;
    uint32_t palette[256];
    for (int i = 0; i < F; ++i)
    {
        const GifFrame& frame = gif.frames[i];
        uint32_t* canvas = pixels + size_t(i) * framePixels;
        // Frames lie back to back, so the previous canvas is exactly one frame earlier.
        const uint32_t* previous = i ? canvas - framePixels : nullptr;
        const int32_t t = GifBuildPalette(gif, frame, palette);
        const bool fresh = GifDisposeFrame(frame, canvas, previous, t, framePixels);
        GifDrawFrame(frame, palette, fresh, canvas, W, H);
        // GIF delays are in hundredths of a second. One value serves the whole image, the longest:
        // delays of 5 and 12 give 120 ms.
        if (frame.delay * 10 > delay)
            delay = frame.delay * 10;
    }
    info->width = W;
    // Three frames of 40 x 30 report a height of 90; dividing by frameCount gives the height of
    // one frame.
    info->height = F * H;
    info->frameCount = F;
    info->frameDelay = delay;
    gif.close();
    return pixels;
}
} // namespace LoadGif

// ---- choice by name --------------------------------------------------------

uint32_t* LoadImageMemory(ImageLoadInfo* info, const void* data, int size, const char* name)
{
    clearInfo(info);
    if (!data || size < 0)
        return nullptr;
    // The cursor refers to the caller's bytes without copying them, so they must stay valid until
    // the loader returns.
    MemFile file(data, size, name);
    const char* n = name ? name : "";
    // The order of the tests decides when several match: "a.tga.jpg" goes to the TGA loader.
    if (std::strstr(n, ".tga"))
        return LoadTga::LoadTgaFile(&file, info, 32);
    if (std::strstr(n, ".jpg"))
        return LoadJpg::LoadJpgFile(&file, 32, info);
    if (std::strstr(n, ".gif"))
        return LoadGif::LoadGifFile(info, &file, 32);
    return nullptr;
}
