// A list in a window, run headless through the runtime: frames from the
// frame harness, rows from the in-memory database, cell items laid out and
// scrolled, a press by the mouse, and the window painted through the
// recording drawing object. The recorded frame is also rasterised and
// written as a PNG beside the test program, for a look by eye.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "graphics.h"
#include "item/itemtest.h"
#include "ixgraphicsrecord.h"
#include "lm2list_testdb.h"
#include "lm2listctrl/lm2listctrl.h"

using namespace lm2listtest;

namespace
{
const char kClasses[] = R"(
class wcell item {
    size(200, 20);
    var txt = "";
    void OnDataExchange(r, t) { txt = t; }
}
class wlist LM2ListCtrl {
    var pages = 0;
    void PageviewEnd() { pages = pages + 1; }
}
)";

// What the recorded calls leave on a canvas: filled rectangles at their
// origin, inside their clip, blended by their opacity.
class Canvas
{
public:
    Canvas(int w, int h, uint32_t background) : width(w), height(h), pixels(size_t(w) * h, background) {}

    void draw(const std::vector<GfxCall>& calls)
    {
        for (const GfxCall& c : calls)
        {
            if (c.op != "fillRect")
                continue;
            const int left = std::max<int>(c.state.originX + int(c.i(0)), std::max<int>(c.state.clip.left, 0));
            const int top = std::max<int>(c.state.originY + int(c.i(1)), std::max<int>(c.state.clip.top, 0));
            const int right = std::min<int>(c.state.originX + int(c.i(0) + c.i(2)), std::min<int>(c.state.clip.right, width));
            const int bottom =
                std::min<int>(c.state.originY + int(c.i(1) + c.i(3)), std::min<int>(c.state.clip.bottom, height));
            const uint32_t colour = uint32_t(c.i(4)) & 0xFFFFFF;
            const float a = c.state.alpha;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                {
                    uint32_t& p = pixels[size_t(y) * width + x];
                    uint32_t out = 0;
                    for (int shift = 0; shift < 24; shift += 8)
                    {
                        const float src = float((colour >> shift) & 0xFF), dst = float((p >> shift) & 0xFF);
                        out |= uint32_t(src * a + dst * (1 - a) + 0.5f) << shift;
                    }
                    p = out;
                }
        }
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }

    // An RGB PNG with stored (uncompressed) deflate blocks.
    bool writePng(const std::string& path) const
    {
        std::string raw;
        for (int y = 0; y < height; ++y)
        {
            raw.push_back('\0');
            for (int x = 0; x < width; ++x)
            {
                const uint32_t p = at(x, y);
                raw.push_back(char((p >> 16) & 0xFF));
                raw.push_back(char((p >> 8) & 0xFF));
                raw.push_back(char(p & 0xFF));
            }
        }
        std::string z = "\x78\x01";
        uint32_t s1 = 1, s2 = 0;
        for (unsigned char ch : raw)
        {
            s1 = (s1 + ch) % 65521;
            s2 = (s2 + s1) % 65521;
        }
        for (size_t at = 0; at < raw.size() || raw.empty();)
        {
            const size_t n = std::min<size_t>(65535, raw.size() - at);
            z.push_back(at + n >= raw.size() ? '\1' : '\0');
            z.push_back(char(n & 0xFF));
            z.push_back(char(n >> 8));
            z.push_back(char(~n & 0xFF));
            z.push_back(char((~n >> 8) & 0xFF));
            z.append(raw, at, n);
            at += n;
            if (raw.empty())
                break;
        }
        be32(z, (s2 << 16) | s1);
        std::string ihdr;
        be32(ihdr, uint32_t(width));
        be32(ihdr, uint32_t(height));
        ihdr += std::string("\x08\x02\x00\x00\x00", 5);
        std::string png = "\x89PNG\r\n\x1a\n";
        chunk(png, "IHDR", ihdr);
        chunk(png, "IDAT", z);
        chunk(png, "IEND", "");
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
        return std::fclose(f) == 0 && ok;
    }

    int width, height;
    std::vector<uint32_t> pixels;

private:
    static void be32(std::string& out, uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((v >> shift) & 0xFF));
    }
    static void chunk(std::string& out, const char* type, const std::string& data)
    {
        be32(out, uint32_t(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char ch : body)
        {
            crc ^= ch;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        be32(out, crc ^ 0xFFFFFFFFu);
    }
};

std::string besideProgram(const char* name)
{
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string dir = n > 0 ? std::string(path, size_t(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

constexpr uint32_t kBackground = 0x202020;

// Items draw at 99 % opacity by default: a colour over the background is
// within a few steps of the colour itself.
bool near(uint32_t got, uint32_t want)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 4)
            return false;
    return true;
}
uint32_t rowColour(int row)
{
    return 0x3060A0u + uint32_t(row) * 0x200000u;
}

class ListWindowTest : public ListTreeTest
{
protected:
    void SetUp() override
    {
        setUpTree(kClasses, "lm2listwindow_test.gml");
        if (HasFatalFailure())
            return;
        windowA->setSize(320, 120);
    }
    void TearDown() override
    {
        ItemEvent::__popDragItem();
        ListTreeTest::TearDown();
    }

    Canvas paint()
    {
        ixgraphicsrecord rec;
        Graphics g;
        g.setFlatrender(&rec);
        g.setSize(320, 120);
        windowA->paint(&g);
        // The window's own background is the renderer's clear colour.
        Canvas canvas(320, 120, kBackground);
        canvas.draw(rec.callsOf("fillRect"));
        return canvas;
    }
};

TEST_F(ListWindowTest, RowsShowScrollPaintAndTakeAPressInAWindow)
{
    auto* list = dynamic_cast<LM2ListCtrl*>(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "wlist", windowA.get()));
    ASSERT_NE(list, nullptr);
    list->setPos(10, 10);
    list->setSize(200, 60);
    list->lml("columclass(1, \"wcell\"); colfilter(\"1\"); selecttype(1);", "lm2listwindow_test.gml");

    frameharness::FrameHarness frames(screen.get());
    frames.frames(2, 20);
    // The first frame completed the list: its select area exists.
    ASSERT_NE(list->selectArea(), nullptr);

    xref<TBDATA::CDBTable> goods(new TBDATA::CDBTable);
    goods->Select(kDb, "SELECT * FROM goods", nullptr, true);
    RegDbTableOK(list, goods.get());
    ASSERT_EQ(list->displayItems().size(), size_t(kGoods));
    for (int r = 0; r < kGoods; ++r)
    {
        Item* cell = list->displayItems()[size_t(r)][0].get();
        EXPECT_EQ(cell->getParent(), list);
        EXPECT_EQ(OwnVar(cell, "txt"), "goods" + std::to_string(r + 1));
        cell->setBgcolor(int(rowColour(r)));
    }
    frames.frames(3, 20);

    // Three rows fit the 60 pixels of the list; the rest is clipped.
    Canvas first = paint();
    EXPECT_PRED2(near, first.at(20, 15), rowColour(0));
    EXPECT_PRED2(near, first.at(20, 35), rowColour(1));
    EXPECT_PRED2(near, first.at(200, 65), rowColour(2));
    EXPECT_PRED2(near, first.at(20, 75), kBackground);
    EXPECT_PRED2(near, first.at(215, 15), kBackground);

    // Scrolled to row 2: rows 2 to 4 fill the list.
    list->lml("rowviewoff(2);", "lm2listwindow_test.gml");
    EXPECT_EQ(OwnVar(list, "pages"), "1");
    frames.frames(2, 20);
    Canvas scrolled = paint();
    EXPECT_PRED2(near, scrolled.at(20, 15), rowColour(2));
    EXPECT_PRED2(near, scrolled.at(20, 35), rowColour(3));
    EXPECT_PRED2(near, scrolled.at(20, 55), rowColour(4));
    EXPECT_PRED2(near, scrolled.at(20, 75), kBackground);

    // A press on the second shown row, by the mouse: row 3.
    frames.attachMouse(windowA.get());
    frameharness::FrameHarness::moveTo(60, 40);
    frames.frame();
    frames.click();
    frames.frame();
    EXPECT_EQ(list->currentSelection(), 3);
    EXPECT_TRUE(list->rows()[3].selected);

    // The frame for a look by eye, under the build folder.
    EXPECT_TRUE(scrolled.writePng(besideProgram("lm2list_frame.png")));
}
} // namespace
