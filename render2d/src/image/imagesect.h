#pragma once
// The counted 32-bit image record every picture of the renderer lives in:
// decoded files, glyphs, atlas fill cells.
#include <cstdint>

class UITexture;

// Pixels are A<<24 | R<<16 | G<<8 | B, rows top to bottom, pitch = width.
// A multi-frame image stacks its frames vertically in one buffer.
struct ImageSect
{
    uint32_t* pixels;
    int32_t cellX; // place in the atlas texture, 0 outside any atlas
    int32_t cellY;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel; // always 32
    int32_t queued;       // 1 once an atlas queued it for layout
    char name[260];
    UITexture* atlasTexture;
    int16_t frameCount; // 0 for a still image
    int16_t frameDelay; // milliseconds per frame
    uint8_t flag;
    UITexture* ownTexture;
    int32_t references;

    // A zeroed record holding one reference for its maker; null when out of
    // memory. The record and its pixels come from the base allocator.
    static ImageSect* create();

    int AddRef();
    // At zero frees the pixels, then the record, and answers 0.
    int Release();
};
