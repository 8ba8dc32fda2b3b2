// Regions: the band form GetRegionData gives, the combine modes, region data
// in and out, handles, and window shapes kept by the window.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "wingdi.h"
#include "wintest.h"

// Found by argument lookup, so gtest and the standard algorithms see it.
static bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace
{
std::vector<RECT> rectsOf(HRGN region)
{
    const DWORD size = GetRegionData(region, 0, nullptr);
    EXPECT_GE(size, sizeof(RGNDATAHEADER));
    std::vector<char> bytes(size);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    EXPECT_EQ(GetRegionData(region, size, data), size);
    std::vector<RECT> out(data->rdh.nCount);
    if (!out.empty())
        std::memcpy(out.data(), data->Buffer, out.size() * sizeof(RECT));
    return out;
}

std::vector<char> dataOf(const std::vector<RECT>& rects)
{
    std::vector<char> bytes(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = DWORD(rects.size());
    if (!rects.empty())
        std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
    return bytes;
}

HRGN fromRects(const std::vector<RECT>& rects)
{
    std::vector<char> bytes = dataOf(rects);
    return ExtCreateRegion(nullptr, DWORD(bytes.size()), reinterpret_cast<RGNDATA*>(bytes.data()));
}

TEST(Regions, CombineModesGiveTheBandForm)
{
    // Two overlapping squares: a (0,0)-(10,10), b (5,5)-(15,15).
    struct Case
    {
        int mode;
        int kind;
        std::vector<RECT> rects;
    } cases[] = {
        {RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
        {RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
        {RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
        {RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
        {RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases)
    {
        HRGN a = CreateRectRgn(0, 0, 10, 10);
        HRGN b = CreateRectRgn(15, 15, 5, 5); // corners in either order
        HRGN out = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.kind) << c.mode;
        EXPECT_EQ(rectsOf(out), c.rects) << c.mode;
        for (HRGN r : {a, b, out})
            EXPECT_TRUE(DeleteObject(r));
    }
}

TEST(Regions, TheSamePixelsGiveTheSameRegionHoweverBuilt)
{
    // One-pixel rows of a disc-like shape, as a bitmap scan gives them.
    std::vector<RECT> rows;
    for (int y = 0; y < 40; ++y)
    {
        const int half = 20 - (y > 20 ? y - 20 : 20 - y) / 2;
        rows.push_back(RECT{20 - half, y, 20 + half, y + 1});
        rows.push_back(RECT{50, y, 60, y + 1}); // a bar beside it: same spans every row
    }
    HRGN whole = fromRects(rows);
    ASSERT_NE(whole, nullptr);
    // In pieces of 7, united one after the other into the first.
    HRGN pieces = fromRects({rows.begin(), rows.begin() + 7});
    for (size_t at = 7; at < rows.size(); at += 7)
    {
        HRGN piece = fromRects({rows.begin() + long(at), rows.begin() + long(std::min(at + 7, rows.size()))});
        EXPECT_NE(CombineRgn(pieces, pieces, piece, RGN_OR), RGN_ERROR);
        DeleteObject(piece);
    }
    EXPECT_TRUE(EqualRgn(whole, pieces));
    EXPECT_EQ(rectsOf(whole), rectsOf(pieces));
    // Rows with equal spans are one band: the bar's rows where the disc row
    // repeats join.
    EXPECT_LT(rectsOf(whole).size(), rows.size());
    EXPECT_TRUE(PtInRegion(whole, 55, 39));
    EXPECT_FALSE(PtInRegion(whole, 55, 40));
    EXPECT_FALSE(PtInRegion(whole, 45, 20));
    RECT box{};
    EXPECT_EQ(GetRgnBox(whole, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{0, 0, 60, 40}));
    DeleteObject(whole);
    DeleteObject(pieces);
}

TEST(Regions, RegionDataIsCheckedAndHandlesAreTyped)
{
    std::vector<char> bytes = dataOf({{0, 0, 4, 4}, {2, 2, 8, 8}});
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    // The size must hold every rectangle the header counts.
    EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(bytes.size() - 1), data), nullptr);
    data->rdh.nCount = 0x40000000u;
    EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(bytes.size()), data), nullptr);
    data->rdh.nCount = 2;
    data->rdh.iType = 2;
    EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(bytes.size()), data), nullptr);
    data->rdh.iType = RDH_RECTANGLES;
    XFORM scale{2, 0, 0, 2, 0, 0};
    EXPECT_EQ(ExtCreateRegion(&scale, DWORD(bytes.size()), data), nullptr);
    HRGN r = ExtCreateRegion(nullptr, DWORD(bytes.size()), data);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rectsOf(r), (std::vector<RECT>{{0, 0, 4, 2}, {0, 2, 8, 4}, {2, 4, 8, 8}}));
    // A too small buffer gets the size, nothing written.
    EXPECT_EQ(GetRegionData(r, 8, data), sizeof(RGNDATAHEADER) + 3 * sizeof(RECT));

    HRGN empty = fromRects({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CombineRgn(empty, empty, r, RGN_AND), NULLREGION);
    EXPECT_TRUE(rectsOf(empty).empty());

    // Regions are no fonts, bitmaps or contexts, and a deleted one is gone.
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(dc, r), nullptr);
    EXPECT_EQ(GetObjectA(r, 0, nullptr), 0);
    DeleteDC(dc);
    EXPECT_EQ(CombineRgn(r, r, reinterpret_cast<HRGN>(dc), RGN_OR), RGN_ERROR);
    EXPECT_EQ(CombineRgn(r, r, r, 9), RGN_ERROR);
    EXPECT_TRUE(DeleteObject(r));
    EXPECT_EQ(GetRegionData(r, 0, nullptr), 0u);
    EXPECT_FALSE(DeleteObject(r));
    DeleteObject(empty);
}

class WindowShapes : public wintest::LayerTest
{
};

TEST_F(WindowShapes, TheWindowKeepsItsShapeAndTakesTheHandle)
{
    HWND w = create(wintest::registerClass(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(w, probe), RGN_ERROR);

    HRGN shape = CreateRectRgn(0, 0, 50, 20);
    HRGN hole = CreateRectRgn(10, 5, 20, 10);
    CombineRgn(shape, shape, hole, RGN_DIFF);
    DeleteObject(hole);
    EXPECT_EQ(SetWindowRgn(w, shape, TRUE), 1);
    // The window owns it now.
    EXPECT_EQ(GetRegionData(shape, 0, nullptr), 0u);
    EXPECT_EQ(GetWindowRgn(w, probe), COMPLEXREGION);
    EXPECT_EQ(rectsOf(probe), (std::vector<RECT>{{0, 0, 50, 5}, {0, 5, 10, 10}, {20, 5, 50, 10}, {0, 10, 50, 20}}));

    // A handle that is no region is refused and the shape stays.
    EXPECT_EQ(SetWindowRgn(w, reinterpret_cast<HRGN>(reinterpret_cast<uintptr_t>(probe) + 0x12345), TRUE), 0);
    EXPECT_EQ(GetWindowRgn(w, probe), COMPLEXREGION);

    EXPECT_EQ(SetWindowRgn(w, nullptr, TRUE), 1);
    EXPECT_EQ(GetWindowRgn(w, probe), RGN_ERROR);
    EXPECT_EQ(SetWindowRgn(nullptr, nullptr, FALSE), 0);
    DeleteObject(probe);
}
} // namespace
