#pragma once
// JPEG fixtures for the decoder's tests and benchmark: synthetic images
// encoded with libjpeg's compressor at run time, and libjpeg's own decode of
// a file to RGB565 to compare with.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpegfix
{
// Interleaved 8-bit samples: 1 (grey), 3 (RGB) or 4 (CMYK) a pixel.
struct Image
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
};

// Smooth gradients, a band of noise and hard-edged boxes, all in one.
Image synthetic(int width, int height, int channels, uint32_t seed = 1);
// Mostly noise: many stuffed FF bytes in the entropy-coded data.
Image noise(int width, int height, int channels, uint32_t seed = 7);
// Smooth shading with soft detail, the way a photograph compresses.
Image photo(int width, int height, int channels, uint32_t seed = 3);

struct Options
{
    int quality = 85;
    // Sampling factors of the luma (or only) component and of both chroma
    // components.
    int lumaH = 2, lumaV = 2;
    int chromaH = 1, chromaV = 1;
    int restartInterval = 0; // MCUs
    bool progressive = false;
    bool arithmetic = false;
    // Quality values below about 25 need 16-bit tables; libjpeg then writes
    // an extended (SOF1) frame.
    bool forceBaseline = true;
    // Component identifiers; 0 keeps libjpeg's.
    int ids[4] = {0, 0, 0, 0};
};

// Empty when libjpeg refused.
std::vector<uint8_t> encode(const Image& image, const Options& options);

struct Rgb565
{
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels; // width * height, top-down
};
// libjpeg's decode to RGB565 without dithering; fast selects JDCT_IFAST,
// fancy the interpolating upsampler. False when libjpeg refused the file.
bool decodeRgb565(const uint8_t* file, size_t size, bool fast, bool fancy, Rgb565& out);

// Offset of the first marker FF <code> at or after from (walking segments),
// or npos.
inline constexpr size_t npos = size_t(-1);
size_t findMarker(const std::vector<uint8_t>& file, uint8_t code, size_t from = 2);
} // namespace jpegfix
