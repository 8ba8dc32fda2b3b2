#pragma once
// Windows bitmap files as the launcher's window shape reads them:
// uncompressed 8-bit palette, 24-bit and 32-bit bitmaps, bottom-up or
// top-down. Every size and offset is checked against the bytes given; bad
// or unsupported bytes get a message and nothing is read past the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wintypes.h"

namespace gatehouse
{
struct DibImage
{
    int width = 0;
    int height = 0;
    // Rows top-down; each word blue in bits 0-7, green 8-15, red 16-23.
    std::vector<uint32_t> pixels;
};

// Limits of a shape bitmap: far beyond any screen.
constexpr int kDibMaxSide = 32768;
constexpr uint64_t kDibMaxPixels = uint64_t(1) << 24;

// False with a message in error when the bytes are no bitmap this reader
// takes; out is then left empty.
bool ReadDib(const uint8_t* data, size_t size, DibImage& out, std::string& error);

// The shape of an image: row by row from the top, every run of pixels that
// do not match the key becomes a rectangle one pixel high. A pixel matches
// when each of its colour bytes lies from the key's byte (bits 0-7 blue,
// 8-15 green, 16-23 red) to that byte plus 16, at most 255.
std::vector<RECT> OpaqueRuns(const DibImage& image, uint32_t key);
} // namespace gatehouse
