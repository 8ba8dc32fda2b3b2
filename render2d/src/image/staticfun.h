#pragma once
// The pixel surfaces the glyph cache colours characters with: a 32-bit
// surface, a writer that turns coverage into alpha over a fixed colour, and
// one that paints a one-pixel outline.
#include <cstdint>

// A pixel surface. Reads outside give 0; writes outside are dropped.
class drawimg
{
public:
    virtual ~drawimg() = default;
    virtual uint32_t getpixel(int x, int y) = 0;
    // 1 when written, 0 when not.
    virtual int setpixel(int x, int y, uint32_t v) = 0;
    // The word at (x, y), null outside.
    virtual uint32_t* pixel(int x, int y) = 0;
    virtual int width() = 0;
    virtual int height() = 0;
};

class drawimg32 : public drawimg
{
public:
    drawimg32(uint32_t* pixels, int width, int height, int pitch)
        : m_pixels(pixels), m_width(width), m_height(height), m_pitch(pitch)
    {
    }
    uint32_t getpixel(int x, int y) override;
    int setpixel(int x, int y, uint32_t v) override;
    uint32_t* pixel(int x, int y) override;
    int width() override { return m_width; }
    int height() override { return m_height; }

protected:
    uint32_t* m_pixels;
    int m_width;
    int m_height;
    int m_pitch; // in pixels
};

// Puts a glyph's coverage (the low byte of the source pixel) into alpha over
// a fixed colour; the caller passes the colour with a zero alpha byte.
class drawword : public drawimg32
{
public:
    drawword(uint32_t* pixels, int width, int height, int pitch, uint32_t colour, drawimg* source)
        : drawimg32(pixels, width, height, pitch), m_colour(colour), m_source(source)
    {
    }
    int setpixel(int x, int y, uint32_t v) override;

private:
    uint32_t m_colour;
    drawimg* m_source;
};

// Paints a covered pixel and its four direct neighbours in the opaque border
// colour: run before drawword, it leaves a one-pixel outline.
class drawwordborder : public drawimg32
{
public:
    drawwordborder(uint32_t* pixels, int width, int height, int pitch, uint32_t colour, drawimg* source)
        : drawimg32(pixels, width, height, pitch), m_colour(colour), m_source(source)
    {
    }
    int setpixel(int x, int y, uint32_t v) override;

private:
    uint32_t m_colour;
    [[maybe_unused]] drawimg* m_source; // kept for the family's shape; never read
};

// Every destination pixel, rows outer, set from the source's pixel at the
// same place.
void blitimg(drawimg* dest, drawimg* source);
