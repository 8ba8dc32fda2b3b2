#pragma once
// Regions as GDI keeps them: bands of rows, top to bottom, each band a list
// of disjoint spans left to right with gaps between them; bands that touch
// and have the same spans are one band. The form is canonical, so two
// regions covering the same pixels compare equal however they were built.
#include <cstdint>
#include <utility>
#include <vector>

#include "wingdi.h"

namespace platform_win::detail
{
class Region
{
public:
    struct Band
    {
        LONG top;
        LONG bottom;
        std::vector<std::pair<LONG, LONG>> spans; // [left, right)
        bool operator==(const Band&) const = default;
    };

    Region() = default;
    // The union of the rectangles; empty ones add nothing.
    static Region FromRects(const RECT* rects, size_t count);
    static Region FromRect(const RECT& rect) { return FromRects(&rect, 1); }

    // One of RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF.
    static Region Combine(const Region& a, const Region& b, int mode);

    bool empty() const { return m_bands.empty(); }
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int kind() const;
    RECT box() const;
    bool contains(LONG x, LONG y) const;
    // The rectangles in band order (one per span of each band).
    std::vector<RECT> rects() const;
    const std::vector<Band>& bands() const { return m_bands; }
    bool operator==(const Region&) const = default;

private:
    // Appends a band, joining it to the last one when they touch and match.
    void append(LONG top, LONG bottom, std::vector<std::pair<LONG, LONG>> spans);

    std::vector<Band> m_bands;
};

// Regions live in the GDI object table (gdi_font.cpp) beside fonts and
// bitmaps, so DeleteObject frees them like any other object.
HRGN gdiAddRegion(Region region);
// False (ERROR_INVALID_HANDLE) when the handle is no region.
bool gdiGetRegion(HRGN handle, Region& out);
bool gdiSetRegion(HRGN handle, Region region);
} // namespace platform_win::detail
