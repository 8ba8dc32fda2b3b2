// Image records and pixel writers, the TGA, JPEG and GIF loaders, the choice
// of loader by name, files read through xleaf and the image table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gif_fixtures.h"
#include "image2d.h"
#include "imagesect.h"
#include "ixgraphicsnull.h"
#include "ixmalloc.h"
#include "jpeg_fixtures.h"
#include "jpegimg.h"
#include "loadimage.h"
#include "staticfun.h"
#include "xleaf.h"
#include "xleaf_test_util.h"

using giffix::Bytes;

namespace
{
// A loaded image whose pixels go back to the allocator.
struct Loaded
{
    // The name matters as much as the bytes, since it picks the loader. A refused file leaves
    // pixels null, and tests check that before they read the image.
    Loaded(const Bytes& file, const char* name)
    {
        // An exact-size heap copy, so a read past the file is caught.
        copy.reset(new uint8_t[file.size() ? file.size() : 1]);
        std::copy(file.begin(), file.end(), copy.get());
        // An empty file still has a one-byte buffer, but the size passed on is 0.
        pixels = LoadImageMemory(&info, copy.get(), int(file.size()), name);
    }
    // The pixels come from ixmalloc and must go back there, not to delete. The unique_ptr member
    // makes this type impossible to copy, so two objects cannot free the same pixels.
    ~Loaded()
    {
        if (pixels)
            ixmalloc::getInstance()->free(pixels, __FILE__, __LINE__, "test");
    }
    // Needs a successful load. For an animation the height counts all stacked frames, so the
    // result holds them one after another.
    std::vector<uint32_t> all() const
    {
        return std::vector<uint32_t>(pixels, pixels + size_t(info.width) * size_t(info.height));
    }
    std::unique_ptr<uint8_t[]> copy;
    // Starts zeroed, so a test can tell that a refused file left the width at 0.
    ImageLoadInfo info{};
    uint32_t* pixels = nullptr;
};
} // namespace

// ---- records and writers ---------------------------------------------------

TEST(ImageSect, OneReferenceAtBirthFreedByTheLastRelease)
{
    ixmalloc* heap = ixmalloc::getInstance();
    // The count is compared after the last release. It returns to this value only if the record
    // and the pixels hung on it are both freed.
    const size_t before = heap->liveBlocks();
    ImageSect* a = ImageSect::create();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(a->pixels, nullptr);
    EXPECT_EQ(a->name[0], 0);
    EXPECT_EQ(a->atlasTexture, nullptr);
    // The pixels are taken from the same heap because the last Release gives them back to it. The
    // test does not free them itself.
    a->pixels = static_cast<uint32_t*>(heap->allocate(64, 0, __FILE__, __LINE__, "test"));
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(heap->liveBlocks(), before);

    ImageSect* b = ImageSect::create();
    EXPECT_EQ(b->AddRef(), 2);
    // Release returns the references that remain. With one left the record is still alive, so the
    // next line may read it.
    EXPECT_EQ(b->Release(), 1);
    EXPECT_EQ(b->references, 1);
    EXPECT_EQ(b->Release(), 0);
    EXPECT_EQ(heap->liveBlocks(), before);
}

TEST(PixelWriters, DrawwordTakesAlphaFromTheLowByteOnly)
{
    // The two white-looking values differ only in their low byte, 0xFF and 0x80, which becomes the
    // alpha over the word colour 0x123456. The targets start at 7 so that a skipped write shows.
    uint32_t src[3] = {0x00FFFFFF, 0x00FFFF80, 0};
    uint32_t dst[3] = {7, 7, 7};
    drawimg32 source(src, 3, 1, 3);
    drawword word(dst, 3, 1, 3, 0x00123456, &source);
    EXPECT_EQ(word.setpixel(0, 0, src[0]), 1);
    EXPECT_EQ(word.setpixel(1, 0, src[1]), 1);
    EXPECT_EQ(word.setpixel(2, 0, src[2]), 0); // zero writes nothing
    EXPECT_EQ(word.setpixel(3, 0, 1), 0);      // outside
    EXPECT_EQ(dst[0], 0xFF123456u);
    EXPECT_EQ(dst[1], 0x80123456u);
    EXPECT_EQ(dst[2], 7u);
}

TEST(PixelWriters, BorderAtACornerWritesOnlyNeighboursInside)
{
    uint32_t px[9] = {};
    drawwordborder border(px, 3, 3, 3, 0x00ABCDEF, nullptr);
    EXPECT_EQ(border.setpixel(0, 0, 5), 1);
    const uint32_t c = 0xFFABCDEF;
    // At (0, 0) the pixel itself, its right neighbour and the one below are written: indices 0, 1
    // and 3. The diagonal neighbour at index 4 stays clear.
    EXPECT_EQ(std::vector<uint32_t>(px, px + 9), (std::vector<uint32_t>{c, c, 0, c, 0, 0, 0, 0, 0}));
    // A zero source value writes nothing even though the position is inside, and the call reports
    // 0.
    EXPECT_EQ(border.setpixel(2, 2, 0), 0);
    EXPECT_EQ(px[8], 0u);
    // pitch wider than the width: the neighbour beyond the width is not written
    uint32_t wide[8] = {};
    drawwordborder narrow(wide, 3, 2, 4, 0x1, nullptr);
    // With a pitch of 4, (2, 1) is index 6, its left neighbour 5 and the one above 2. Index 7 is
    // within the memory but beyond the width of 3, so it must stay 0.
    EXPECT_EQ(narrow.setpixel(2, 1, 9), 1);
    EXPECT_EQ(std::vector<uint32_t>(wide, wide + 8),
              (std::vector<uint32_t>{0, 0, 0xFF000001, 0, 0, 0xFF000001, 0xFF000001, 0}));
}

TEST(PixelWriters, BlitFromASmallerSourceWritesNothingOutsideIt)
{
    uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[12];
    // The filler marks target pixels that the blit must leave alone.
    std::fill(dst, dst + 12, 0xEEu);
    drawimg32 source(src, 2, 2, 2);
    drawword dest(dst, 4, 3, 4, 0x00000100, &source);
    // The target is 4 wide, so the source's second row lands at index 4. Source value 3 becomes
    // alpha 0x03 over the colour 0x000100, which gives 0x03000100.
    blitimg(&dest, &source);
    EXPECT_EQ(std::vector<uint32_t>(dst, dst + 12),
              (std::vector<uint32_t>{0x01000100, 0x02000100, 0xEE, 0xEE, 0x03000100, 0x04000100, 0xEE, 0xEE,
                                     0xEE, 0xEE, 0xEE, 0xEE}));
    // Outside the image pixel gives null and getpixel gives 0, so a caller can probe a position
    // without checking the range first.
    EXPECT_EQ(source.pixel(2, 0), nullptr);
    EXPECT_EQ(source.pixel(-1, 0), nullptr);
    EXPECT_EQ(source.getpixel(0, 2), 0u);
}

// ---- TGA -------------------------------------------------------------------

namespace
{
// Builds an 18-byte header followed by the id and the body, with width and height stored low byte
// first. Nothing checks the body against the size, type or depth, which lets the tests make short
// and contradictory files.
Bytes tga(int type, int width, int height, int depth, int descriptor, const Bytes& body, int mapType = 0,
          Bytes id = {})
{
    Bytes f = {uint8_t(id.size()),
               uint8_t(mapType),
               uint8_t(type),
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               0,
               uint8_t(width),
               uint8_t(width >> 8),
               uint8_t(height),
               uint8_t(height >> 8),
               uint8_t(depth),
               uint8_t(descriptor)};
    f.insert(f.end(), id.begin(), id.end());
    f.insert(f.end(), body.begin(), body.end());
    return f;
}
} // namespace

TEST(TgaLoader, RowOrderAndAlpha)
{
    // 24-bit bottom-up: file rows come last row first
    Loaded up(tga(2, 2, 2, 24, 0x08, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0, {'i', 'd', '!'}), "a.tga");
    // Descriptor 0x08 lacks the 0x20 bit, so the rows run bottom-up. The three id bytes lie
    // between header and pixels and have to be skipped, or all colours would shift.
    ASSERT_NE(up.pixels, nullptr);
    EXPECT_EQ(up.info.width, 2);
    EXPECT_EQ(up.info.height, 2);
    EXPECT_EQ(up.info.pixels, up.pixels);
    EXPECT_EQ(up.info.frameCount, 0);
    // Pixels are stored blue, green, red: the bytes 7, 8, 9 become 0xFF090807. They begin the
    // file's second row and so come first here. The alpha is filled in as 0xFF because 24-bit data
    // has none.
    EXPECT_EQ(up.all(), (std::vector<uint32_t>{0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}));
    // 32-bit top-down: file order, alpha from the file
    Loaded down(tga(2, 2, 1, 32, 0x28, {1, 2, 3, 0x40, 5, 6, 7, 0}), "b.tga");
    // Descriptor 0x28 has the 0x20 bit set. The alpha of 0 in the second pixel is kept and not
    // replaced by opaque.
    ASSERT_NE(down.pixels, nullptr);
    EXPECT_EQ(down.all(), (std::vector<uint32_t>{0x40030201, 0x00070605}));
}

TEST(TgaLoader, RunLengthPackets)
{
    // raw packet of two, run packet of two
    Loaded rle(tga(10, 4, 1, 24, 0x20, {0x01, 1, 1, 1, 2, 2, 2, 0x81, 9, 8, 7}), "c.tga");
    // A packet's low seven bits plus one are its pixel count, and the top bit marks a run. So 0x01
    // means two pixels follow, and 0x81 means one pixel is repeated twice.
    ASSERT_NE(rle.pixels, nullptr);
    EXPECT_EQ(rle.all(), (std::vector<uint32_t>{0xFF010101, 0xFF020202, 0xFF070809, 0xFF070809}));

    // Bottom-up, 100 wide: file row 0 is the last row; file row 1's run of
    // 128 fills the first row and runs on into the start of the last.
    Loaded cross(tga(10, 100, 2, 24, 0, {0xE3, 1, 1, 1, 0xFF, 2, 2, 2}), "d.tga");
    ASSERT_NE(cross.pixels, nullptr);
    const std::vector<uint32_t> px = cross.all();
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(px[size_t(x)], 0xFF020202u) << x;
    // The first packet, 0xE3, wrote 100 pixels into this row. The second has 128, of which 100
    // fill the row above, and the remaining 28 overwrite the start of this one.
    for (int x = 0; x < 100; ++x)
        ASSERT_EQ(px[size_t(100 + x)], x < 28 ? 0xFF020202u : 0xFF010101u) << x;

    // Top-down, the last row's run of 128 would pass the buffer's end.
    Loaded last(tga(10, 100, 1, 32, 0x20, {0xFF, 1, 2, 3, 4}), "e.tga");
    // The run has 128 pixels for an image of 100, so the last 28 must be dropped.
    ASSERT_NE(last.pixels, nullptr);
    EXPECT_EQ(last.all(), std::vector<uint32_t>(100, 0x04030201u));
}

TEST(TgaLoader, TruncatedDataReadsZero)
{
    Loaded rgb(tga(2, 2, 2, 24, 0x20, {1, 2, 3, 4}), "f.tga");
    ASSERT_NE(rgb.pixels, nullptr);
    // Four of the twelve bytes exist. They give one whole pixel and the blue of the second; the
    // rest reads as 0, under the opaque alpha of 24-bit images.
    EXPECT_EQ(rgb.all(), (std::vector<uint32_t>{0xFF030201, 0xFF000004, 0xFF000000, 0xFF000000}));
    Loaded argb(tga(10, 3, 1, 32, 0x20, {0x80, 1, 2, 3}), "g.tga");
    ASSERT_NE(argb.pixels, nullptr);
    // The first pixel lacks only its alpha byte, which reads as 0. The missing packets leave the
    // other two pixels at 0.
    EXPECT_EQ(argb.all(), (std::vector<uint32_t>{0x00030201, 0, 0}));
}

TEST(TgaLoader, RefusedHeaders)
{
    // A complete header without pixels. Cut by one byte it is refused in the table below, while
    // the same kind of header at full length loads at the end of the test.
    const Bytes header18 = tga(2, 1, 1, 24, 0, {});
    const struct
    {
        const char* what;
        Bytes file;
    } cases[] = {
        {"colour-mapped", tga(2, 1, 1, 24, 0, {1, 2, 3}, 1)},
        {"type 1", tga(1, 1, 1, 8, 0, {1})},
        {"type 3", tga(3, 1, 1, 8, 0, {1})},
        {"type 9", tga(9, 1, 1, 8, 0, {1})},
        {"type 11", tga(11, 1, 1, 8, 0, {1})},
        {"17 bytes", Bytes(header18.begin(), header18.end() - 1)},
        {"zero width", tga(2, 0, 5, 24, 0, {1, 2, 3})},
        {"zero height", tga(2, 5, 0, 24, 0, {1, 2, 3})},
        {"65535 x 65535", tga(10, 65535, 65535, 32, 0, {0xFF, 1, 2, 3, 4})},
    };
    ixmalloc* heap = ixmalloc::getInstance();
    for (const auto& c : cases)
    {
        // The comparison runs while the Loaded object still exists, so the loader itself must have
        // released whatever it took. The 65535 x 65535 case would need 17179344900 bytes, more
        // than a 32-bit size can hold.
        const size_t before = heap->liveBytes();
        Loaded l(c.file, "x.tga");
        EXPECT_EQ(l.pixels, nullptr) << c.what;
        EXPECT_EQ(heap->liveBytes(), before) << c.what;
    }
    // 18 bytes and no pixel data: a whole image of opaque black
    Loaded header(tga(2, 2, 1, 24, 0, {}), "y.tga");
    ASSERT_NE(header.pixels, nullptr);
    EXPECT_EQ(header.all(), std::vector<uint32_t>(2, 0xFF000000u));
}

TEST(TgaLoader, EveryTruncationIsSafe)
{
    const Bytes files[] = {
        tga(10, 7, 5, 32, 0x20,
            {0x83, 1, 2, 3, 4, 0x02, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xFF, 1, 1, 1, 1}),
        tga(2, 3, 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 0, {'a', 'b'}),
    };
    for (const Bytes& f : files)
        for (size_t n = 0; n <= f.size(); ++n)
        {
            Loaded l(Bytes(f.begin(), f.begin() + ptrdiff_t(n)), "t.tga");
            // Only the header has to be complete. Cuts inside the id, a packet or the pixel data
            // still give an image, as missing bytes read as 0.
            EXPECT_EQ(l.pixels != nullptr, n >= 18) << n;
        }
}

// ---- JPEG ------------------------------------------------------------------

TEST(JpgLoader, SixteenBitPixelsWidenToTheTopOfEachByte)
{
    const struct
    {
        uint16_t in;
        uint32_t out;
    } cases[] = {{0xFFFF, 0xFFF8F8F8}, {0x0020, 0xFF000000}, {0x0000, 0xFF000000}, {0xF800, 0xFFF80000},
                 {0x07C0, 0xFF00F800}, {0x001F, 0xFF0000F8}, {0x8421, 0xFF808008}};
    // Each part keeps five bits at the top of its byte, and the low three stay 0, so white becomes
    // 0xF8F8F8. Green loses its sixth bit: 0x0020 turns black, and 0x8421 gives 0x80, 0x80 and
    // 0x08.
    for (const auto& c : cases)
        EXPECT_EQ(LoadJpg::widen565(c.in), c.out) << std::hex << c.in;
}

TEST(JpgLoader, DecodesThroughTheDecoderAndRefusesBrokenFiles)
{
    const Bytes file = jpegfix::encode(jpegfix::synthetic(37, 21, 3), jpegfix::Options{});
    ASSERT_FALSE(file.empty());
    // The reference decoder takes a writable buffer, so it gets its own copy and the original
    // stays good for the comparison at the end.
    Bytes copy = file;
    CJPEGImg ref;
    ASSERT_EQ(ref.LoadJPEG(copy.data(), copy.size()), 1);
    // The loader prints the name and size of the image. The output is captured for this one load,
    // so the text can be compared whole.
    testing::internal::CaptureStdout();
    Loaded l(file, "pic.jpg");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(out, "load jpg [pic.jpg] 37 21\r\n");
    ASSERT_EQ(l.info.width, 37);
    ASSERT_EQ(l.info.height, 21);
    // The expected picture is the decoder's own 16-bit output, widened. Its pitch is in bytes,
    // hence the division by 2, and may be larger than the row needs.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(l.pixels[y * 37 + x], LoadJpg::widen565(ref.m_pixels[y * (ref.m_pitch / 2) + x]))
                << x << "," << y;
    // the caller's bytes are left as they were
    EXPECT_EQ(Bytes(l.copy.get(), l.copy.get() + file.size()), file);

    // Forty bytes are too few for a picture, so the load must fail and return no pixels.
    Bytes broken(file.begin(), file.begin() + 40);
    Loaded bad(broken, "pic.jpg");
    EXPECT_EQ(bad.pixels, nullptr);
}

// ---- GIF composition -------------------------------------------------------

namespace
{
// Palette: 0 white, 1 red, 2 green, 3 blue.
const Bytes kPalette = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
// The palette's entries 0 to 3 in the packed form the loader writes, with full alpha.
constexpr uint32_t W = 0xFFFFFFFF, R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;

// Cuts one frame out of the tall image and needs a loaded GIF with at least one frame. For 10 x 60
// pixels and three frames a canvas has 200 pixels, so frame 2 is pixels 400 to 599.
std::vector<uint32_t> canvas(const Loaded& l, int frame)
{
    const size_t n = size_t(l.info.width) * size_t(l.info.height / l.info.frameCount);
    return std::vector<uint32_t>(l.pixels + n * size_t(frame), l.pixels + n * size_t(frame + 1));
}
} // namespace

TEST(GifLoader, FramesStackIntoOneTallImage)
{
    giffix::File f("89a", 10, 20, 2, kPalette);
    // The longest delay stands in the middle, so taking the first or last one would show. The file
    // counts hundredths of a second and the record milliseconds: 30 becomes 300.
    const int delays[3] = {5, 30, 12};
    for (int i = 0; i < 3; ++i)
        f.control(1, false, 0, delays[i]).literalImage(10, 20, Bytes(200, uint8_t(i + 1)), 2);
    f.trailer();
    Loaded l(f.bytes(), "anim.gif");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.info.width, 10);
    // Three frames of 20 rows are stacked, so the height is 60.
    EXPECT_EQ(l.info.height, 60);
    EXPECT_EQ(l.info.frameCount, 3);
    EXPECT_EQ(l.info.frameDelay, 300);
    EXPECT_EQ(canvas(l, 0), std::vector<uint32_t>(200, R));
    EXPECT_EQ(canvas(l, 1), std::vector<uint32_t>(200, G));
    EXPECT_EQ(canvas(l, 2), std::vector<uint32_t>(200, B));
}

TEST(GifLoader, DisposalAndTransparencyPixelByPixel)
{
    // The first argument of control is the disposal. Here a frame's own disposal decides how its
    // own canvas starts, before its pixels are drawn over it.
    giffix::File f("89a", 4, 2, 2, kPalette);
    // 0: disposal 0 without transparency fills with opaque white; a 2 x 1
    // frame at the origin
    f.control(0, false, 0, 0).literalImage(2, 1, {1, 2}, 2);
    // 1: copy the previous; 3 is transparent and keeps what is there
    f.control(1, true, 3, 0).literalImage(4, 2, {3, 3, 1, 0, 2, 3, 3, 3}, 2);
    // 2: disposal 0 with transparency fills with 0; the canvas is fresh, so
    // the transparent entry (0 too) is written
    f.control(0, true, 2, 0).literalImage(4, 1, {1, 2, 0, 2}, 2);
    // 3: disposal 2 copies the previous too
    f.control(2, true, 1, 0).literalImage(2, 2, {1, 3, 0, 1}, 2);
    // 4: disposal 3 leaves the zeroed canvas as it is
    f.control(3, true, 0, 0).literalImage(2, 1, {0, 2}, 2);
    // 5: disposal 4 copies; no transparency: white is written over
    f.control(4, false, 0, 0).literalImage(1, 2, {0, 0}, 2);
    f.trailer();
    Loaded l(f.bytes(), "d.gif");
    ASSERT_NE(l.pixels, nullptr);
    ASSERT_EQ(l.info.frameCount, 6);
    EXPECT_EQ(canvas(l, 0), (std::vector<uint32_t>{R, G, W, W, W, W, W, W}));
    // Frame 1 starts as a copy of frame 0. Its first row, 3 3 1 0, keeps red and green and then
    // writes red and white; its second row changes only the first pixel, to green.
    EXPECT_EQ(canvas(l, 1), (std::vector<uint32_t>{R, G, R, W, G, W, W, W}));
    EXPECT_EQ(canvas(l, 2), (std::vector<uint32_t>{R, 0, W, 0, 0, 0, 0, 0}));
    // The copy of frame 2 keeps its red at the top left, because entry 1 is transparent here. Blue
    // goes beside it, and white starts the second row.
    EXPECT_EQ(canvas(l, 3), (std::vector<uint32_t>{R, B, W, 0, W, 0, 0, 0}));
    EXPECT_EQ(canvas(l, 4), (std::vector<uint32_t>{0, G, 0, 0, 0, 0, 0, 0}));
    // The copy of frame 4 brings the green along. The one-pixel-wide frame then writes white at
    // the start of both rows.
    EXPECT_EQ(canvas(l, 5), (std::vector<uint32_t>{W, G, 0, 0, W, 0, 0, 0}));
}

TEST(GifLoader, FramesAreCutAtTheScreenAndPositionsIgnored)
{
    giffix::File f("89a", 3, 2, 2, kPalette);
    Bytes idx(20);
    for (size_t i = 0; i < idx.size(); ++i)
        idx[i] = uint8_t(i % 4);
    // The frame is 5 x 4 at position (7, 9) on a 3 x 2 screen. It is drawn from the origin and the
    // overhang is cut.
    f.image(5, 4, 2, giffix::subBlocks(giffix::literalCodes(idx, 2)), false, 0, {}, 7, 9).trailer();
    Loaded l(f.bytes(), "big.gif");
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.info.width, 3);
    EXPECT_EQ(l.info.height, 2);
    // The second row starts at index 5 of the frame, not 3, since the cut columns must still be
    // skipped. 5 % 4 is 1, so the row reads red, green, blue.
    EXPECT_EQ(l.all(), (std::vector<uint32_t>{W, R, G, R, G, B}));
}

TEST(GifLoader, InterlacedRowsLandInImageOrderAsGiflibPlacesThem)
{
    giffix::Frame fr;
    fr.width = 5;
    fr.height = 11;
    for (int i = 0; i < 55; ++i)
        fr.indices.push_back(uint8_t((i / 5 * 3 + i) % 4));
    fr.interlace = true;
    const Bytes file = giffix::giflibEncode(5, 11, kPalette, {fr});
    // The file is both written and decoded by giflib, so the expected indices are independent of
    // the loader under test.
    const giffix::Decoded ref = giffix::giflibDecode(file);
    ASSERT_TRUE(ref.ok);
    Loaded l(file, "i.gif");
    ASSERT_NE(l.pixels, nullptr);
    const uint32_t colours[4] = {W, R, G, B};
    for (size_t i = 0; i < 55; ++i)
        ASSERT_EQ(l.pixels[i], colours[ref.frames[0].indices[i]]) << i;
}

TEST(GifLoader, HostileAndTruncatedFiles)
{
    // many frames on a full-size screen: refused before the canvas or any
    // index buffer is allocated
    giffix::File many("89a", 65535, 65535, 1);
    for (int i = 0; i < 50; ++i)
        many.literalImage(1, 1, {1}, 2);
    many.trailer();
    // Taken before the load and compared while the result still exists, so the refusal must leave
    // no memory in use. A single canvas of this size would already need about 17 GB, and the file
    // has 50 frames.
    const size_t before = ixmalloc::getInstance()->liveBytes();
    Loaded hostile(many.bytes(), "h.gif");
    EXPECT_EQ(hostile.pixels, nullptr);
    EXPECT_EQ(ixmalloc::getInstance()->liveBytes(), before);

    // A control block, a comment extension and a second frame with its own palette give the cuts
    // below different kinds of block to fall into.
    giffix::File f("89a", 6, 4, 2, kPalette);
    f.control(1, true, 0, 3).literalImage(6, 4, Bytes(24, 2), 2).extension(0xFE, {'c'});
    f.control(0, false, 0, 9).literalImage(3, 3, {1, 2, 3, 0, 1, 2, 3, 0, 1}, 2, true, 2, kPalette).trailer();
    const Bytes whole = f.bytes();
    // There is no expectation about which prefixes load. Loading and freeing each one without
    // reading past its exact-size copy is the test.
    for (size_t n = 0; n <= whole.size(); ++n)
        Loaded l(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)), "t.gif");
    Loaded l(whole, "t.gif");
    // The complete file must load, so the prefixes were cut from a valid GIF.
    EXPECT_NE(l.pixels, nullptr);
}

// ---- choice by name, files, the table --------------------------------------

TEST(ImageFiles, TheNamePicksTheLoader)
{
    // The same valid TGA is offered under all the names, so only the name decides whether it
    // loads.
    const Bytes t = tga(2, 1, 1, 24, 0, {1, 2, 3});
    const struct
    {
        const char* name;
        bool loads;
    } cases[] = {{"ui.tga", true},  {"ui.tga.jpg", true}, {"x.tga.gif", true}, {"UI.TGA", false},
                 {"ui.jpg", false}, {"ui.gif", false},    {"ui.png", false},   {"", false}};
    for (const auto& c : cases)
    {
        Loaded l(t, c.name);
        // The extension is found anywhere in the name and goes before the other kinds, so
        // "ui.tga.jpg" is read as TGA. The match respects case, which is why "UI.TGA" fails. The
        // names ending in .jpg or .gif alone fail because the bytes are not of that kind.
        EXPECT_EQ(l.pixels != nullptr, c.loads) << c.name;
        if (!c.loads)
        {
            EXPECT_EQ(l.info.width, 0) << c.name;
        }
    }
}

TEST(ImageFiles, MemFileReadsAreBounded)
{
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    MemFile f(data, 5, "m");
    uint8_t buf[8] = {};
    EXPECT_EQ(f.Read(buf, 3), 3);
    // Only two bytes are left, so a request for 8 returns 2, the values 4 and 5.
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_EQ(buf[1], 5);
    EXPECT_EQ(f.Read(buf, 8), 0);
    // At the end ReadByte gives 0, which looks the same as a stored zero byte; a caller that must
    // tell them apart needs the count from Read.
    EXPECT_EQ(f.ReadByte(), 0);
    // Seek returns the new position, held between 0 and the size: -100 ends at 0 and 100 at 5.
    EXPECT_EQ(f.Seek(-100), 0);
    EXPECT_EQ(f.ReadByte(), 1);
    EXPECT_EQ(f.Seek(100), 5);
    // A negative count is an error and gives -1, unlike the 0 that marks the end.
    EXPECT_EQ(f.Read(buf, -3), -1);
    EXPECT_STREQ(f.name(), "m");
}

TEST(ImageFiles, FilesLoadThroughXleafFromDiskAndPackages)
{
    xleaftest::TempDir dir;
    const Bytes t = tga(2, 2, 1, 24, 0x20, {1, 2, 3, 4, 5, 6});
    const std::string tgaBytes(t.begin(), t.end());
    xleaftest::writeFile(dir / "ui/Bar.tga", tgaBytes);
    xleaftest::writeFile(dir / "pack.lpk", xleaftest::lpk3Package({{"img/bar.tga", tgaBytes}}));

    // The same bytes are read once from a plain file and once from inside a package, whose name
    // gives the package's path and then the entry's.
    for (const std::string& name : {dir / "ui/Bar.tga", "lpack<" + (dir / "pack.lpk") + ">://img/bar.tga"})
    {
        ImageLoadInfo info{};
        testing::internal::CaptureStdout();
        uint32_t* px = LoadImageFile(&info, name.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_NE(px, nullptr) << name;
        EXPECT_EQ(info.width, 2);
        EXPECT_EQ(px[1], 0xFF060504u);
        EXPECT_NE(out.find("!!load img ok " + name + "\r\n"), std::string::npos) << out;
        // The caller owns the pixels of LoadImageFile and must return them to ixmalloc.
        ixmalloc::getInstance()->free(px, __FILE__, __LINE__, "test");
    }

    const std::string missing = dir / "none.tga";
    ImageLoadInfo info{};
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadImageFile(&info, missing.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "load img er " + missing + "\r\n");
    // A null name is answered with null and is tried outside the capture, so its output is not
    // compared.
    EXPECT_EQ(LoadImageFile(&info, nullptr), nullptr);

    // present but undecodable
    xleaftest::writeFile(dir / "bad.jpg", "not a jpeg");
    const std::string bad = dir / "bad.jpg";
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadImageFile(&info, bad.c_str()), nullptr);
    // A file that exists but cannot be decoded is reported with the same line as a missing one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "load img er " + bad + "\r\n");
}

namespace
{
// Names image ids as the drawing object's registry will.
class Names : public ixgraphicsnull
{
public:
    // The returned pointer belongs to the map entry and is good only while that entry stays
    // unchanged. Unknown ids give null.
    const char* getImageName(int id) override
    {
        ++asked;
        auto it = names.find(id);
        return it == names.end() ? nullptr : it->second.c_str();
    }
    std::map<int, std::string> names;
    // Counts the lookups, which lets a test tell a cached answer from a new load.
    int asked = 0;
};
} // namespace

TEST(Image2dTable, LoadsOnceByIdAndCachesNoFailure)
{
    xleaftest::TempDir dir;
    const Bytes t = tga(2, 3, 2, 32, 0x20, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                            13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
    xleaftest::writeFile(dir / "five.tga", std::string(t.begin(), t.end()));
    Names names;
    names.names[5] = dir / "five.tga";
    // This file does not exist yet, so the first request for id 2 fails and a later one can
    // succeed.
    names.names[2] = dir / "later.tga";
    Image2d table;
    table.setNameSource(&names);

    int w = -1, h = -1;
    ImageSect* five = table.Load(5, &w, &h);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(five->bitsPerPixel, 32);
    EXPECT_EQ(five->references, 1);
    EXPECT_EQ(five->frameCount, 0);
    EXPECT_EQ(five->pixels[0], 0x04030201u);
    // The table grew to the id plus 3: 5 + 3 = 8 slots, of which only slot 5 is filled.
    ASSERT_EQ(table.slots().size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(table.slots()[i] != nullptr, i == 5) << i;

    // a second request is the same record, without asking for the name
    const int asked = names.asked;
    w = h = 0;
    EXPECT_EQ(table.Load(5, &w, &h), five);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(names.asked, asked);

    // a failure caches nothing and leaves the outputs alone; once the file
    // exists the next request loads it
    w = h = -7;
    // The outputs start at -7, a value no image has, so a write on failure would show.
    EXPECT_EQ(table.Load(2, &w, &h), nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(table.slots()[2], nullptr);
    xleaftest::writeFile(dir / "later.tga", std::string(t.begin(), t.end()));
    // Both outputs may be null when the caller does not need the size.
    ImageSect* two = table.Load(2, nullptr, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(table.slots()[2], two);
    // Id 2 already lies within the eight slots, so loading it does not grow the table.
    EXPECT_EQ(table.slots().size(), 8u);

    // an id beyond the table grows it to id + 3 slots
    names.names[9] = dir / "five.tga";
    ASSERT_NE(table.Load(9, nullptr, nullptr), nullptr);
    EXPECT_EQ(table.slots().size(), 12u);
    // ids the registry does not know give nothing
    EXPECT_EQ(table.Load(40, &w, &h), nullptr);
    EXPECT_EQ(table.Load(-1, &w, &h), nullptr);
    EXPECT_EQ(table.slots().size(), 12u);

    // Gives up the reference held by each filled slot. The pointers in the table are stale
    // afterwards, so this comes last.
    for (ImageSect* s : table.slots())
        if (s)
            s->Release();
}

namespace
{
// The table takes a plain function pointer, which cannot capture a test's local Names, so the
// object is reached through this global.
Names* g_libraryObject = nullptr;
ixgraphics* libraryObject()
{
    return g_libraryObject;
}
} // namespace

TEST(Image2dTable, WithoutItsOwnSourceTheTableAsksTheLibraryObject)
{
    xleaftest::TempDir dir;
    const Bytes t = tga(2, 1, 1, 24, 0, {1, 2, 3});
    xleaftest::writeFile(dir / "one.tga", std::string(t.begin(), t.end()));
    Image2d table;
    // Fails with no source at all. The same id loads further down, so this failure is not
    // remembered either.
    EXPECT_EQ(table.Load(1, nullptr, nullptr), nullptr); // nobody names files yet
    Names names;
    names.names[1] = dir / "one.tga";
    g_libraryObject = &names;
    Image2d::setLibraryNames(&libraryObject);
    ImageSect* s = table.Load(1, nullptr, nullptr);
    // The function and the global are cleared before the assertions, so a failing test cannot
    // leave them pointing at its dead local object.
    Image2d::setLibraryNames(nullptr);
    g_libraryObject = nullptr;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(names.asked, 1);
    EXPECT_EQ(s->pixels[0], 0xFF030201u);
    s->Release();
}

TEST(Image2dTable, AnimatedGifKeepsFramesAndDelay)
{
    xleaftest::TempDir dir;
    giffix::File f("89a", 2, 2, 2, kPalette);
    f.control(1, false, 0, 7).literalImage(2, 2, {1, 1, 1, 1}, 2);
    f.control(1, false, 0, 4).literalImage(2, 2, {2, 2, 2, 2}, 2).trailer();
    xleaftest::writeFile(dir / "a.gif", std::string(f.bytes().begin(), f.bytes().end()));
    Names names;
    names.names[1] = dir / "a.gif";
    Image2d table;
    table.setNameSource(&names);
    ImageSect* s = table.Load(1, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 2);
    EXPECT_EQ(s->height, 4);
    EXPECT_EQ(s->frameCount, 2);
    // The larger delay wins again: 7 hundredths of a second are 70 milliseconds.
    EXPECT_EQ(s->frameDelay, 70);
    // A 2 x 2 frame has four pixels, so index 4 is the first pixel of the second frame.
    EXPECT_EQ(s->pixels[4], G);
    s->Release();
    // Two calls must give the same table, not a new one each time.
    EXPECT_EQ(Image2d::GetInstance(), Image2d::GetInstance());
}
