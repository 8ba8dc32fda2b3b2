#pragma once
// Image files: a read cursor over a file image, the TGA, JPEG and GIF
// loaders, the choice of loader by name and the file read through xleaf.
//
// Every loader gives one buffer of 32-bit pixels (A<<24 | R<<16 | G<<8 | B),
// rows top to bottom, pitch = width, from the base allocator; the caller owns
// it. A multi-frame GIF stacks its frames vertically. Sizes read from files
// are checked before anything is allocated: an empty image, or one whose
// pixels would pass kMaxImageBytes, is refused.
#include <cstdint>

#include "jpegimg_internal.h"

// The same cap as the JPEG decoder's bitmap.
inline constexpr uint64_t kMaxImageBytes = jpegimg::kMaxBitmapBytes;

// What a loader reports beside its pixels. The loaders clear it first.
struct ImageLoadInfo
{
    int32_t width;
    int32_t height;     // all frames stacked
    int32_t frameCount; // GIF only, else 0
    int32_t frameDelay; // milliseconds, GIF only, else 0
    uint32_t* pixels;
    int32_t flag; // always 0 from these loaders
};

// A read cursor over a file image somebody else owns.
class MemFile
{
public:
    // No data is an assertion failure ("buf"); the cursor then reads nothing.
    MemFile(const void* data, int size, const char* name);
    ~MemFile();
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;

    // Copies min(n, size - position) bytes; -1 when that is negative or
    // there is no data.
    int Read(void* dest, int n);
    // The byte at the position, advancing; 0 at the end.
    uint8_t ReadByte();
    // Adds offset, clamped to 0 ... size; the new position.
    int Seek(int offset);

    const uint8_t* data() const { return m_data; }
    int size() const { return m_size; }
    int position() const { return m_pos; }
    const char* name() const { return m_name ? m_name : ""; }

private:
    const uint8_t* m_data;
    char* m_name;
    int32_t m_size;
    int32_t m_pos;
};

namespace LoadTga
{
uint32_t* LoadTgaFile(MemFile* file, ImageLoadInfo* info, int depth);
}
namespace LoadJpg
{
uint32_t* LoadJpgFile(MemFile* file, int depth, ImageLoadInfo* info);
// A 16-bit decoder pixel (red 11-15, green 5-10, blue 0-4) as 32 bits: each
// channel keeps five bits at the top of its byte.
inline uint32_t widen565(uint16_t p)
{
    return 0xFF000000u | uint32_t(p & 0xF800) << 8 | uint32_t(p & 0x07C0) << 5 | uint32_t(p & 0x001F) << 3;
}
} // namespace LoadJpg

class CGif89a;
struct GifFrame;
namespace LoadGif
{
uint32_t* LoadGifFile(ImageLoadInfo* info, MemFile* file, int depth);
// The frame's 256 colours (local table, else global; the rest 0) with its
// transparent entry 0; answers the frame's transparent value, 0 or -1.
int32_t GifBuildPalette(const CGif89a& gif, const GifFrame& frame, uint32_t palette[256]);
// Prepares canvas by the frame's disposal method; answers whether the canvas
// is fresh.
bool GifDisposeFrame(const GifFrame& frame, uint32_t* canvas, const uint32_t* previous, int32_t t,
                     size_t pixels);
// Draws the frame's indices from the canvas origin, cut at the screen.
void GifDrawFrame(const GifFrame& frame, const uint32_t palette[256], bool fresh, uint32_t* canvas,
                  int screenW, int screenH);
} // namespace LoadGif

// Picks the loader by name (".tga", then ".jpg", then ".gif", anywhere in
// the name, case-sensitive).
uint32_t* LoadImageMemory(ImageLoadInfo* info, const void* data, int size, const char* name);
// Reads the file through xleaf, then LoadImageMemory.
uint32_t* LoadImageFile(ImageLoadInfo* info, const char* name);

// The bytes width x height 32-bit pixels take, or 0 when either is not
// positive or the result passes kMaxImageBytes.
uint64_t imageBytes(uint64_t width, uint64_t height);
