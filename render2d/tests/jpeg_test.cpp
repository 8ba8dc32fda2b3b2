// The baseline JPEG decoder: its output against libjpeg's on files libjpeg
// encodes at test time, the bitmap layout, the edge cases of the entropy
// decoder and the inverse DCT, and the refusals, which must leave the object
// as it was and stay inside the caller's buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ixmalloc.h"
#include "jpeg_fixtures.h"
#include "jpegimg.h"
#include "jpegimg_internal.h"

using jpegfix::Image;
using jpegfix::Options;

namespace
{
// A heap copy of exactly the file's size, so any read past it is caught.
struct Buffer
{
    // At least one byte is allocated, so an empty file still has a non-null pointer. The size may
    // be smaller than the file, which is how truncated files are made, but must not exceed it.
    explicit Buffer(const std::vector<uint8_t>& file, size_t size)
        : bytes(new uint8_t[size ? size : 1]), size(size)
    {
        if (size)
            std::memcpy(bytes.get(), file.data(), size);
    }
    explicit Buffer(const std::vector<uint8_t>& file) : Buffer(file, file.size()) {}
    std::unique_ptr<uint8_t[]> bytes;
    size_t size;
};

// Builds each of the four combinations on first use and returns a reference into static storage,
// valid until the program ends. A non-zero selector counts as 1 for the choice of slot.
const jpegimg::Setup& setupFor(int format, int simd)
{
    static jpegimg::Setup table[2][2];
    static bool made[2][2];
    jpegimg::Setup& s = table[format != 0][simd != 0];
    if (!made[format != 0][simd != 0])
    {
        jpegimg::jpeg_setup(s, format, simd);
        made[format != 0][simd != 0] = true;
    }
    return s;
}

// Our decode with a chosen set-up, as visible pixels (width * height).
struct Ours
{
    bool ok = false;
    int width = 0, height = 0, pitch = 0;
    int allocWidth = 0, allocHeight = 0;
    std::vector<uint16_t> pixels;
};
// Passes the set-up straight to decode, so a test can pick format and routines whatever set-up the
// CJPEGImg objects share. A refused file comes back with ok false, zero sizes and no pixels.
Ours decodeWith(const std::vector<uint8_t>& file, int format, int simd)
{
    Buffer buf(file);
    jpegimg::Decoded d{};
    Ours o;
    o.ok = jpegimg::decode(setupFor(format, simd), buf.bytes.get(), buf.size, d);
    if (!o.ok)
        return o;
    o.width = d.width;
    o.height = d.height;
    o.pitch = d.pitch;
    // The block starts with its header, so the bitmap pointer itself is read as one.
    auto* h = static_cast<jpegimg::BitmapHeader*>(d.bitmap);
    o.allocWidth = h->allocWidth;
    o.allocHeight = h->allocHeight;
    for (int y = 0; y < d.height; ++y)
    {
        // Rows are padded to the allocated width, so just the visible part is copied: a 17-pixel
        // row takes 17 of its 32 allocated pixels. The result is packed, with pixel (x, y) at y *
        // width + x.
        const uint16_t* row = jpegimg::bitmapRows(d.bitmap)[y];
        o.pixels.insert(o.pixels.end(), row, row + d.width);
    }
    jpegimg::freeBitmap(d.bitmap, __LINE__, "test");
    return o;
}

struct Diff
{
    int worst = 0;     // steps of the 5- or 6-bit channel
    double mean = 0.0; // over every channel of every pixel
};
// The loop runs over a's length, so b must hold at least as many pixels; callers check the sizes
// first or know them. For 0xF800 against 0xE800 red is 31 against 29, which gives worst 2 and, for
// that one pixel, mean 2/3.
Diff compare565(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b)
{
    Diff d;
    long total = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const int dr = std::abs((a[i] >> 11) - (b[i] >> 11));
        const int dg = std::abs(((a[i] >> 5) & 63) - ((b[i] >> 5) & 63));
        const int db = std::abs((a[i] & 31) - (b[i] & 31));
        d.worst = std::max({d.worst, dr, dg, db});
        total += dr + dg + db;
    }
    // Three channels a pixel; the test for empty input avoids dividing zero by zero.
    d.mean = a.empty() ? 0.0 : double(total) / double(3 * a.size());
    return d;
}

// Red moves down one bit and green loses its lowest bit, while blue stays: 0xFFFF becomes 0x7FFF,
// and a green of 45 becomes 22.
uint16_t to555(uint16_t p)
{
    return uint16_t(((p >> 11) << 10) | ((((p >> 5) & 63) >> 1) << 5) | (p & 31));
}

// EXPECT is used because the fatal ASSERT macros need a function returning void. A refused encode
// therefore marks the test as failed, but the caller goes on with an empty file.
std::vector<uint8_t> encodeOrDie(const Image& im, const Options& o)
{
    std::vector<uint8_t> file = jpegfix::encode(im, o);
    EXPECT_FALSE(file.empty());
    return file;
}

Options sampling(int lumaH, int lumaV, int chromaH = 1, int chromaV = 1)
{
    Options o;
    o.lumaH = lumaH;
    o.lumaV = lumaV;
    o.chromaH = chromaH;
    o.chromaV = chromaV;
    return o;
}

// Marks an extended (SOF1) frame as baseline: libjpeg writes SOF1 whenever a
// quantisation table needs 16-bit entries; the data is the same.
std::vector<uint8_t> asBaseline(std::vector<uint8_t> file)
{
    const size_t at = jpegfix::findMarker(file, 0xC1);
    EXPECT_NE(at, jpegfix::npos);
    // The expectation above does not stop the function, so the index is checked again before the
    // write. The marker's code is the byte after its FF.
    if (at != jpegfix::npos)
        file[at + 1] = 0xC0;
    return file;
}

struct Fixture
{
    const char* name;
    std::vector<uint8_t> file;
};

// The files that both decode paths must accept. Most sizes are no multiple of 8 or 16, so edge
// blocks are only partly visible, and the restart intervals vary from none to every MCU.
std::vector<Fixture> acceptedFixtures()
{
    std::vector<Fixture> f;
    f.push_back({"greyscale", encodeOrDie(jpegfix::synthetic(61, 47, 1), sampling(1, 1))});
    // A scan with a single component is coded one 8x8 block at a time whatever its sampling
    // factors say, so these factors must not change the layout.
    Options grey22 = sampling(2, 2);
    f.push_back({"greyscale with factors 2x2", encodeOrDie(jpegfix::synthetic(37, 21, 1), grey22)});
    f.push_back({"4:4:4", encodeOrDie(jpegfix::synthetic(45, 33, 3), sampling(1, 1))});
    // One pixel past 16 needs a second 16-pixel MCU across, of which one column is visible.
    f.push_back({"4:2:0 17x9", encodeOrDie(jpegfix::synthetic(17, 9, 3), Options{})});
    f.push_back({"4:2:0 640x480", encodeOrDie(jpegfix::synthetic(640, 480, 3), Options{})});
    Options restart = Options{};
    // 100x70 makes 7 by 5 MCUs, 35 in all, so intervals of 3 run across the ends of MCU rows and
    // the last one holds just 2.
    restart.restartInterval = 3;
    f.push_back({"4:2:0 noise, restarts every 3", encodeOrDie(jpegfix::noise(100, 70, 3), restart)});
    Options restart444 = sampling(1, 1);
    restart444.restartInterval = 1;
    f.push_back({"4:4:4, restarts every MCU", encodeOrDie(jpegfix::synthetic(50, 30, 3), restart444)});
    Options restartGrey = sampling(1, 1);
    restartGrey.restartInterval = 5;
    f.push_back({"greyscale noise, restarts every 5", encodeOrDie(jpegfix::noise(70, 40, 1), restartGrey)});
    Options wide = Options{};
    // Quality 10 scales the standard tables by 500 percent, which takes entries such as 121 to
    // 605, past 8 bits. With forceBaseline off they are kept instead of being cut to 255.
    wide.quality = 10;
    wide.forceBaseline = false;
    f.push_back({"16-bit quantisation tables", asBaseline(encodeOrDie(jpegfix::synthetic(64, 48, 3), wide))});
    f.push_back({"4:2:0 noise without restarts", encodeOrDie(jpegfix::noise(96, 64, 3), Options{})});
    return f;
}

// The block count covers the whole allocator, so tests take it before and after a decode and
// compare the two instead of expecting a fixed number.
class JpegDecode : public ::testing::Test
{
protected:
    // Set-up a decode leaves behind: live blocks of the base allocator.
    size_t liveBlocks() { return ixmalloc::getInstance()->liveBlocks(); }
};
} // namespace

TEST_F(JpegDecode, MatchesLibjpegOnEveryAcceptedFixtureByBothPaths)
{
    for (const Fixture& fx : acceptedFixtures())
    {
        SCOPED_TRACE(fx.name);
        jpegfix::Rgb565 ref;
        // The two false flags select libjpeg's accurate integer DCT and plain repetition of chroma
        // samples instead of interpolation.
        ASSERT_TRUE(jpegfix::decodeRgb565(fx.file.data(), fx.file.size(), false, false, ref));
        for (int simd : {0, 1})
        {
            SCOPED_TRACE(simd ? "SIMD" : "portable");
            const Ours ours = decodeWith(fx.file, 0, simd);
            ASSERT_TRUE(ours.ok);
            // Fatal checks, because compare565 indexes the reference by the length of our pixels.
            ASSERT_EQ(ours.width, ref.width);
            ASSERT_EQ(ours.height, ref.height);
            const Diff d = compare565(ours.pixels, ref.pixels);
            // Rounding may differ between the two decoders, so a channel may be off by two of its
            // 5- or 6-bit steps, while the mean bound rules out a shift over the whole picture.
            EXPECT_LE(d.worst, 2);
            EXPECT_LT(d.mean, 0.5);
        }
    }
}

TEST_F(JpegDecode, Rgb555OnRequestIsRgb565WithGreenHalved)
{
    for (const Fixture& fx : acceptedFixtures())
    {
        SCOPED_TRACE(fx.name);
        for (int simd : {0, 1})
        {
            // Both formats are decoded by the same path, because the SIMD and portable inverse DCT
            // may differ by a few units. Within one path the match has to be exact.
            const Ours p565 = decodeWith(fx.file, 0, simd);
            const Ours p555 = decodeWith(fx.file, 1, simd);
            ASSERT_TRUE(p565.ok && p555.ok);
            ASSERT_EQ(p565.pixels.size(), p555.pixels.size());
            for (size_t i = 0; i < p565.pixels.size(); ++i)
                ASSERT_EQ(p555.pixels[i], to555(p565.pixels[i])) << "pixel " << i;
        }
    }
}

TEST_F(JpegDecode, LoadJpegPublishesTheBitmapAndTheDestructorFreesIt)
{
    const std::vector<uint8_t> file = encodeOrDie(jpegfix::synthetic(17, 9, 3), Options{});
    const size_t before = liveBlocks();
    {
        // The inner scope runs the destructor before the last block count is taken.
        CJPEGImg img;
        Buffer buf(file);
        ASSERT_EQ(img.LoadJPEG(buf.bytes.get(), buf.size), 1);
        // Only the bitmap outlives the decode; the tables are gone.
        EXPECT_EQ(liveBlocks(), before + 1);
        EXPECT_EQ(img.m_width, 17);
        EXPECT_EQ(img.m_height, 9);
        // 17 pixels round up to two MCUs of 16, so a row is 32 pixels of two bytes, 64 bytes.
        EXPECT_EQ(img.m_pitch, 64);
        auto* h = static_cast<jpegimg::BitmapHeader*>(img.m_bitmap);
        EXPECT_EQ(h->width, 17);
        EXPECT_EQ(h->height, 9);
        EXPECT_EQ(h->pitch, 64);
        EXPECT_EQ(h->reserved0, 0);
        EXPECT_EQ(h->reserved1, 0);
        EXPECT_EQ(h->allocWidth, 32);
        EXPECT_EQ(h->allocHeight, 16);
        uint16_t** rows = jpegimg::bitmapRows(img.m_bitmap);
        EXPECT_EQ(img.m_pixels, rows[0]);
        // The row pointers cover all 16 allocated rows, not just the 9 visible ones, and lie
        // exactly one pitch apart.
        for (int i = 1; i < 16; ++i)
            EXPECT_EQ(reinterpret_cast<uint8_t*>(rows[i]) - reinterpret_cast<uint8_t*>(rows[0]), i * 64);
        // The whole allocated area lies inside the block.
        EXPECT_LE(reinterpret_cast<uint8_t*>(rows[15]) + 64,
                  static_cast<uint8_t*>(img.m_bitmap) + ixmalloc::getInstance()->blockSize(img.m_bitmap));
    }
    EXPECT_EQ(liveBlocks(), before);
}

TEST_F(JpegDecode, GreyscaleWithFactors2x2IsLaidOutOn8x8Blocks)
{
    const Ours o = decodeWith(encodeOrDie(jpegfix::synthetic(37, 21, 1), sampling(2, 2)), 0, 1);
    ASSERT_TRUE(o.ok);
    // 37x21 rounds up to 40x24 in steps of 8. Steps of 16, as the factors suggest, would give
    // 48x32 and a pitch of 96.
    EXPECT_EQ(o.allocWidth, 40);
    EXPECT_EQ(o.allocHeight, 24);
    EXPECT_EQ(o.pitch, 80);
}

TEST_F(JpegDecode, ObjectsMadeAfterTheFirstDecodeDoNotChangeTheSetUp)
{
    // Every object decode in this program uses the default selectors first,
    // so the process's set-up is RGB565 with the SIMD routines.
    const std::vector<uint8_t> file = encodeOrDie(jpegfix::synthetic(40, 24, 3), Options{});
    CJPEGImg first;
    Buffer a(file);
    ASSERT_EQ(first.LoadJPEG(a.bytes.get(), a.size), 1);

    CJPEGImg later;
    // The opposite selectors on a later object must have no effect: its pixels still have to equal
    // those of format 0 with SIMD.
    later.m_format = 1;
    later.m_simd = 0;
    Buffer b(file);
    ASSERT_EQ(later.LoadJPEG(b.bytes.get(), b.size), 1);

    const Ours expected = decodeWith(file, 0, 1);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
        {
            // The pitch is in bytes and covers padding, so it is halved to count pixels, while the
            // expected pixels are packed at 40 a row. With rows allocated at 48 pixels, pixel 1 of
            // row 2 is at 97 here and at 81 there.
            ASSERT_EQ(first.m_pixels[y * first.m_pitch / 2 + x], expected.pixels[y * 40 + x]);
            ASSERT_EQ(later.m_pixels[y * later.m_pitch / 2 + x], expected.pixels[y * 40 + x]);
        }
}

TEST_F(JpegDecode, AFileWithoutRestartsAfterOneWithRestartsHasNone)
{
    Options restart = Options{};
    restart.restartInterval = 2;
    const std::vector<uint8_t> withDri = encodeOrDie(jpegfix::noise(64, 48, 3), restart);
    // Noise fills the entropy data with stuffed FF bytes, which a restart
    // search would stop at.
    const std::vector<uint8_t> without = encodeOrDie(jpegfix::noise(64, 48, 3, 11), Options{});
    jpegfix::Rgb565 ref;
    ASSERT_TRUE(jpegfix::decodeRgb565(without.data(), without.size(), false, false, ref));

    CJPEGImg one, two;
    Buffer a(withDri), b(without);
    // The order matters: the file with restarts goes first, so an interval left over from it would
    // make the second decode resynchronise in the wrong places.
    ASSERT_EQ(one.LoadJPEG(a.bytes.get(), a.size), 1);
    ASSERT_EQ(two.LoadJPEG(b.bytes.get(), b.size), 1);
    std::vector<uint16_t> pixels;
    // Gathers the 64 visible pixels of each row without the padding, so they line up with the
    // packed reference.
    for (int y = 0; y < two.m_height; ++y)
        pixels.insert(pixels.end(), two.m_pixels + y * two.m_pitch / 2,
                      two.m_pixels + y * two.m_pitch / 2 + 64);
    EXPECT_LE(compare565(pixels, ref.pixels).worst, 2);
}

TEST_F(JpegDecode, ARestartIntervalOfZeroNeverResynchronises)
{
    std::vector<uint8_t> file = encodeOrDie(jpegfix::noise(64, 48, 3, 5), Options{});
    const Ours plain = decodeWith(file, 0, 1);
    // DRI with interval 0 right after SOI.
    const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x00};
    // Offset 2 is just behind SOI. The segment is the marker, a length of 4 that counts itself,
    // and an interval of 0.
    file.insert(file.begin() + 2, std::begin(dri), std::end(dri));
    const Ours zero = decodeWith(file, 0, 1);
    ASSERT_TRUE(plain.ok && zero.ok);
    // Exact equality is fair here: the same entropy data goes through the same path, and just the
    // header differs.
    EXPECT_EQ(plain.pixels, zero.pixels);
}

TEST_F(JpegDecode, RefusalsLeaveTheObjectAsItWas)
{
    // The valid file that most refused variants are patched from; each changes one thing, so the
    // refusal has a single cause.
    const std::vector<uint8_t> good = encodeOrDie(jpegfix::synthetic(32, 16, 3), Options{});
    std::vector<Fixture> refused;

    Options progressive = Options{};
    progressive.progressive = true;
    refused.push_back({"progressive", encodeOrDie(jpegfix::synthetic(32, 16, 3), progressive)});
    Options arithmetic = Options{};
    arithmetic.arithmetic = true;
    // Calls encode directly, since an empty result is allowed here and must not fail the test.
    std::vector<uint8_t> arith = jpegfix::encode(jpegfix::synthetic(32, 16, 3), arithmetic);
    if (arith.empty())
    {
        // A library without arithmetic coding: a SOF9 header patched in.
        arith = good;
        arith[jpegfix::findMarker(arith, 0xC0) + 1] = 0xC9;
    }
    refused.push_back({"arithmetic", arith});
    refused.push_back({"4:2:2", encodeOrDie(jpegfix::synthetic(32, 16, 3), sampling(2, 1))});
    refused.push_back({"chroma 2x1", encodeOrDie(jpegfix::synthetic(32, 16, 3), sampling(2, 2, 2, 1))});
    refused.push_back({"four components", encodeOrDie(jpegfix::synthetic(32, 16, 4), Options{})});
    Options ids = Options{};
    ids.ids[0] = 0;
    ids.ids[1] = 1;
    ids.ids[2] = 2;
    // libjpeg keeps its own identifier where ours is 0; patch them in.
    {
        std::vector<uint8_t> f = encodeOrDie(jpegfix::synthetic(32, 16, 3), ids);
        // Component entries start 10 bytes after the SOF marker (marker 2, length 2, precision 1,
        // height 2, width 2, count 1) and take 3 bytes each. In SOS they start after 5 bytes and
        // take 2. Both are patched alike, so that the scan still names components the frame has.
        const size_t sof = jpegfix::findMarker(f, 0xC0);
        const size_t sos = jpegfix::findMarker(f, 0xDA);
        for (int c = 0; c < 3; ++c)
        {
            f[sof + 10 + 3 * c] = uint8_t(c);
            f[sos + 5 + 2 * c] = uint8_t(c);
        }
        refused.push_back({"identifiers 0, 1, 2", f});
    }
    {
        std::vector<uint8_t> f = good;
        const size_t sos = jpegfix::findMarker(f, 0xDA);
        // Cuts the file at the scan header, so EOI directly follows the tables and the frame
        // header.
        f.resize(sos);
        f.push_back(0xFF);
        f.push_back(0xD9);
        refused.push_back({"EOI before SOS", f});
    }
    for (uint8_t marker : {uint8_t(0xC4), uint8_t(0xDB)})
    {
        // The segment one byte longer than its tables (a byte added), and one
        // byte shorter (the next marker's FF then sits inside it).
        std::vector<uint8_t> longer = good;
        const size_t at = jpegfix::findMarker(longer, marker);
        const size_t length = (size_t(longer[at + 2]) << 8) | longer[at + 3];
        // Changing the low length byte alone works while it neither overflows nor borrows; a DQT
        // with one 8-bit table has length 67, stored as 00 43.
        longer[at + 3] = uint8_t(longer[at + 3] + 1);
        // The length read before the change counts its own two bytes, so at + 2 + length is the
        // end of the old segment, where the extra byte belongs.
        longer.insert(longer.begin() + long(at + 2 + length), 0x00);
        refused.push_back(
            {marker == 0xC4 ? "DHT longer than its tables" : "DQT longer than its tables", longer});
        std::vector<uint8_t> shorter = good;
        shorter[at + 3] = uint8_t(shorter[at + 3] - 1);
        refused.push_back(
            {marker == 0xC4 ? "DHT shorter than its tables" : "DQT shorter than its tables", shorter});
    }
    {
        std::vector<uint8_t> f = good;
        const size_t sos = jpegfix::findMarker(f, 0xDA);
        // Byte 5 names the first component and byte 6 selects its tables, DC in the high four bits
        // and AC in the low four.
        f[sos + 6] = 0x33; // Y's DC and AC tables 3, never defined
        refused.push_back({"Huffman table never defined", f});
    }
    {
        std::vector<uint8_t> f = good;
        const size_t sof = jpegfix::findMarker(f, 0xC0);
        // The first component's entry starts at 10: identifier, sampling factors, then the
        // quantisation table number at 12.
        f[sof + 12] = 3; // quantisation table 3, never defined
        refused.push_back({"quantisation table never defined", f});
    }
    {
        std::vector<uint8_t> f = good;
        const size_t sof = jpegfix::findMarker(f, 0xC0);
        for (int i = 0; i < 4; ++i)
            f[sof + 5 + i] = 0xFF; // 65535 x 65535: far past the bitmap cap
        refused.push_back({"a frame too large for the cap", f});
    }
    refused.push_back({"no SOI", std::vector<uint8_t>(good.begin() + 2, good.end())});
    refused.push_back({"empty", {}});

    // A good file is loaded first, so each refusal has a picture it could damage. The same object
    // then takes every refused file in turn.
    CJPEGImg img;
    Buffer first(good);
    ASSERT_EQ(img.LoadJPEG(first.bytes.get(), first.size), 1);
    const int w = img.m_width, h = img.m_height, pitch = img.m_pitch;
    uint16_t* const pixels = img.m_pixels;
    void* const bitmap = img.m_bitmap;
    // Counted while the good bitmap is alive. An equal count after a refusal means that no working
    // block was left behind.
    const size_t before = liveBlocks();
    for (const Fixture& fx : refused)
    {
        SCOPED_TRACE(fx.name);
        Buffer buf(fx.file);
        EXPECT_EQ(img.LoadJPEG(buf.bytes.get(), buf.size), 0);
        EXPECT_EQ(img.m_width, w);
        EXPECT_EQ(img.m_height, h);
        EXPECT_EQ(img.m_pitch, pitch);
        EXPECT_EQ(img.m_pixels, pixels);
        EXPECT_EQ(img.m_bitmap, bitmap);
        EXPECT_EQ(liveBlocks(), before);
    }
}

TEST_F(JpegDecode, EveryTruncationStaysInsideTheBuffer)
{
    Options restart = Options{};
    restart.restartInterval = 2;
    const std::vector<uint8_t> file = encodeOrDie(jpegfix::synthetic(40, 24, 3), restart);
    const size_t sos = jpegfix::findMarker(file, 0xDA);
    ASSERT_NE(sos, jpegfix::npos);
    // The length field counts itself but not the marker, so this is the offset of the first byte
    // of entropy-coded data.
    const size_t scanStart = sos + 2 + ((size_t(file[sos + 2]) << 8) | file[sos + 3]);

    CJPEGImg img;
    Buffer first(file);
    ASSERT_EQ(img.LoadJPEG(first.bytes.get(), first.size), 1);
    const uint16_t* const pixels = img.m_pixels;
    void* const bitmap = img.m_bitmap;
    // Lengths grow from nothing to the whole file. Refused lengths therefore come first, and the
    // pointers saved above stay valid for all of them; the first accepted length replaces the
    // bitmap.
    for (size_t n = 0; n <= file.size(); ++n)
    {
        Buffer buf(file, n);
        const int ok = img.LoadJPEG(buf.bytes.get(), buf.size);
        // At n equal to scanStart the headers are complete but no data follows, which is still
        // refused. One byte more is enough for a picture.
        if (n <= scanStart)
        {
            // Headers cut short (or a scan with no data at all) are refused.
            ASSERT_EQ(ok, 0) << n;
            ASSERT_EQ(img.m_pixels, pixels);
            ASSERT_EQ(img.m_bitmap, bitmap);
            ASSERT_EQ(img.m_width, 40);
        }
        else
        {
            // Missing entropy data reads as zero bits: an image, cut short.
            ASSERT_EQ(ok, 1) << n;
            ASSERT_EQ(img.m_width, 40);
            ASSERT_EQ(img.m_height, 24);
        }
    }
}

// ---- the entropy decoder ------------------------------------------------------

namespace
{
struct Table
{
    // Expects exactly 16 counts, one for each code length from 1 to 16, and as many values as the
    // counts add up to.
    explicit Table(std::vector<uint8_t> counts16, std::vector<uint8_t> values)
    {
        int total = 0;
        for (uint8_t c : counts16)
            total += c;
        // 64-bit words give the table the alignment it needs. The division rounds down, so the
        // extra word covers the remainder: 20 bytes take 20 / 8 + 1 = 3 words.
        storage.resize(jpegimg::huffTableBytes(total) / sizeof(uint64_t) + 1);
        table = reinterpret_cast<jpegimg::HuffTable*>(storage.data());
        jpegimg::buildHuffTable(table, counts16.data(), values.data());
    }
    std::vector<uint64_t> storage;
    // Points into storage. Moving a Table keeps the vector's buffer and so this pointer, but a
    // copy would still point into the original's storage, so Tables must not be copied.
    jpegimg::HuffTable* table;
};

// Bits written most significant first, from a text of '0' and '1'.
std::vector<uint8_t> bits(const std::string& text)
{
    // Rounds up to whole bytes and leaves the spare bits zero, so "1011" gives the one byte 0xB0.
    std::vector<uint8_t> out((text.size() + 7) / 8, 0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '1')
            out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

// The reader borrows the bytes, so the vector must outlive it. Nothing is loaded yet; a test that
// takes bits or symbols directly calls fill() first.
jpegimg::BitReader reader(const std::vector<uint8_t>& data)
{
    jpegimg::BitReader br;
    br.data = data.data();
    br.size = data.size();
    return br;
}

// The walk the decoder's lookup stands in for: the first entry, in the
// order the segment lists them, whose 16-bit code equals the next bits.
int linearSearch(const jpegimg::HuffTable& t, uint32_t next16)
{
    // Keeps as many top bits as the entry is long: for length 3 the pattern is shifted right by
    // 13. The first match wins, and -1 means that no entry matches.
    for (int i = 0; i < t.count; ++i)
        if ((next16 >> (16 - t.entries[i].length)) == t.entries[i].code)
            return t.entries[i].value;
    return -1;
}
} // namespace

TEST(JpegHuffman, LookupPicksWhatTheWalkOfTheEntriesPicksForEveryPattern)
{
    // A fixed seed gives the same tables on every run, so a failing pattern can be repeated.
    uint32_t state = 12345;
    auto rnd = [&state]
    {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    std::vector<std::vector<uint8_t>> countSets = {
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},       // a standard DC table
        {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},    // a standard AC table
        {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5},       // overfull at length 1
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},     // only 16-bit codes
        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3},       // one code too many at 16
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},       // no codes at all
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 200, 0, 0, 0, 0, 200}, // long codes past the fast bits
    };
    for (int i = 0; i < 8; ++i)
    {
        std::vector<uint8_t> c(16);
        // Mostly counts of 0 to 2, with about one in four drawn from 0 to 39. Such sets may hold
        // more codes than fit or leave patterns without a code, and the lookup has to agree with
        // the walk either way.
        for (uint8_t& v : c)
            v = uint8_t(rnd() % 4 == 0 ? rnd() % 40 : rnd() % 3);
        countSets.push_back(c);
    }
    for (const auto& counts : countSets)
    {
        int total = 0;
        for (uint8_t c : counts)
            total += c;
        std::vector<uint8_t> values(static_cast<size_t>(total), 0);
        for (uint8_t& v : values)
            v = uint8_t(rnd());
        Table t(counts, values);
        for (uint32_t p = 0; p < 65536; ++p)
        {
            // The pattern fills the first two bytes, highest bit first, so every possible 16-bit
            // start is tried. The two zero bytes give fill() something to load behind it.
            std::vector<uint8_t> data = {uint8_t(p >> 8), uint8_t(p), 0, 0};
            jpegimg::BitReader br = reader(data);
            br.fill();
            const int expected = linearSearch(*t.table, p);
            const int got = jpegimg::decodeSymbol(br, *t.table);
            ASSERT_EQ(got, expected) << "pattern " << p;
            if (got >= 0)
            {
                // It consumed the matching entry's length.
                int length = 0;
                for (int i = 0; i < t.table->count && !length; ++i)
                    if ((p >> (16 - t.table->entries[i].length)) == t.table->entries[i].code)
                        length = t.table->entries[i].length;
                // Bytes loaded times 8 minus bits still unread is the number of bits consumed: 4
                // bytes with 27 left means 5. Values may repeat in a table, so an equal value
                // alone would not prove that the right entry matched.
                ASSERT_EQ(br.next * 8 - size_t(br.bits), size_t(length));
            }
        }
    }
}

namespace
{
// DC: a single code "0" for size 0, "10" for size 2. AC: "00" ZRL, "01" EOB,
// "100" run 0 size 1, "101" run 0 size 11, "110" run 15 size 1.
Table dcTable()
{
    return Table({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x02});
}
Table acTable()
{
    // Two codes of length 2 and three of length 3, numbered in order, are 00, 01, 100, 101 and
    // 110. That leaves 111 without a symbol, which a later test relies on.
    return Table({0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0xF0, 0x00, 0x01, 0x0B, 0xF1});
}
// The same step for all 64 coefficients, stored times 16 as decode_block expects: quant(2) holds
// 32, so a coefficient of 3 comes out as 96.
std::vector<uint16_t> quant(uint16_t value)
{
    return std::vector<uint16_t>(64, uint16_t(value * 16));
}
} // namespace

TEST(JpegBlock, ZrlThenEobLeavesZerosAndTheNextBlockStartsInStep)
{
    Table dc = dcTable(), ac = acTable();
    const std::vector<uint16_t> q = quant(2);
    // Block 1: DC size 2 value 3; AC: +1, ZRL, -1 (at k = 18), EOB.
    // Block 2: DC 0; AC: +1, ZRL, EOB.
    // Block 3: DC 0; AC: EOB.
    const std::vector<uint8_t> data = bits("1011"
                                           "1001"
                                           "00"
                                           "1000"
                                           "01"
                                           "0"
                                           "1001"
                                           "00"
                                           "01"
                                           "0"
                                           "01");
    jpegimg::BitReader br = reader(data);
    int16_t pred = 0;
    // Left uninitialised on purpose of the check: zeros found later must have been written by
    // decode_block.
    std::unique_ptr<int16_t[]> coef(new int16_t[64]);
    ASSERT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef.get()));
    EXPECT_EQ(coef[0], 3 * 32);
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[1]], 32);
    // The +1 sits at k = 1, and ZRL then passes over 16 zeros, k = 2 to 17, so the -1 lands at 18.
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[18]], -32);

    // Uses the same array again, so the -32 that block 1 left at k = 18 must be cleared by this
    // call.
    ASSERT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef.get()));
    // DC is coded as a difference from the previous block. A difference of 0 keeps the predictor
    // at 3, and the DC coefficient is 96 again.
    EXPECT_EQ(pred, 3);
    for (int k = 0; k < 64; ++k)
    {
        const int expected = k == 0 ? 3 * 32 : (k == 1 ? 32 : 0);
        EXPECT_EQ(coef[jpegimg::kZigzagTransposed[k]], expected) << "zig-zag " << k;
    }
    ASSERT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef.get()));
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[1]], 0);
    // The blocks take 16, 9 and 3 bits. A ZRL or EOB that consumed too much or too little would
    // put the next block out of step and change this sum.
    EXPECT_EQ(br.next * 8 - size_t(br.bits), 28u); // all three blocks, nothing more
}

TEST(JpegBlock, AcProductsSaturateAtTheSigned16BitRange)
{
    Table dc = dcTable();
    // "00" EOB, "01" run 0 size 11, "10" run 0 size 7 (short enough for the
    // one-look-up path).
    Table ac({0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0x0B, 0x07});
    const std::vector<uint16_t> q = quant(17); // 272 after the factor 16
    // +2000, -2047, +127, -127, EOB.
    const std::vector<uint8_t> data = bits("0"
                                           "01"
                                           "11111010000"
                                           "01"
                                           "00000000000"
                                           "10"
                                           "1111111"
                                           "10"
                                           "0000000"
                                           "00");
    jpegimg::BitReader br = reader(data);
    int16_t pred = 0;
    int16_t coef[64];
    ASSERT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef));
    // 2000 * 272 is 544000, far over the limit. Without saturation the low 16 bits would be kept,
    // giving a wrong value and perhaps a wrong sign.
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[1]], 32767);
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[2]], -32768);
    // 127 * 272 is 34544, just over 32767, so the path for short codes has to saturate as well.
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[3]], 32767);
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[4]], -32768);
    EXPECT_EQ(coef[jpegimg::kZigzagTransposed[5]], 0);
}

TEST(JpegBlock, TheOneLookUpPathDecodesWhatTheSymbolPathDecodes)
{
    uint32_t state = 777;
    auto rnd = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    Table dc = dcTable();
    const std::vector<uint16_t> q = quant(3);
    for (int n = 0; n < 2000; ++n)
    {
        // A random complete code of at most 9 bits (leaves of a random
        // binary tree), with random run/size symbols and one EOB.
        std::vector<int> leaves = {1, 1};
        // Each split turns a leaf at depth d into two at d + 1, so the code stays complete: {1, 1}
        // becomes {2, 1, 2}, and 1/4 + 1/2 + 1/4 is still 1. Leaves at depth 9 are left alone.
        for (int split = int(rnd() % 24); split > 0; --split)
        {
            const size_t at = rnd() % leaves.size();
            if (leaves[at] < 9)
            {
                ++leaves[at];
                leaves.push_back(leaves[at]);
            }
        }
        std::sort(leaves.begin(), leaves.end());
        std::vector<uint8_t> counts(16, 0);
        // Turns the leaf depths into the count of codes for each length; length 1 is at index 0.
        for (int depth : leaves)
            ++counts[size_t(depth - 1)];
        std::vector<uint8_t> values(leaves.size(), 0);
        // The middle symbol is the EOB. The others have a run of 0 to 15 and a size of 1 to 10,
        // never size 0, so no second EOB and no ZRL appears.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = uint8_t(i == values.size() / 2 ? 0x00 : (rnd() % 16) << 4 | (1 + rnd() % 10));
        Table fast(counts, values), slow(counts, values);
        // With this array zeroed the second table has no one-look-up entries left, so its symbols
        // take the ordinary path. Everything else in the two tables is equal.
        std::memset(slow.table->fastAc, 0, sizeof slow.table->fastAc);
        // Up to 63 coefficients of 9 + 10 bits could need 1197 bits and only 512 are here, so a
        // block may also run past the end, where both readers must still agree.
        std::vector<uint8_t> data(64);
        for (uint8_t& b : data)
            b = uint8_t(rnd());
        // Clears the first bit, because a leading 1 could begin "11", which is no code in the DC
        // table.
        data[0] &= 0x7F; // DC "0"
        jpegimg::BitReader a = reader(data), b = reader(data);
        int16_t pa = 0, pb = 0;
        int16_t ca[64], cb[64];
        const bool oka = jpegimg::decode_block(a, *dc.table, *fast.table, q.data(), pa, ca);
        const bool okb = jpegimg::decode_block(b, *dc.table, *slow.table, q.data(), pb, cb);
        ASSERT_TRUE(oka && okb) << n; // a complete code always matches
        ASSERT_EQ(0, std::memcmp(ca, cb, sizeof ca)) << n;
        // Equal coefficients are not enough: both readers must also stop at the same bit, or the
        // next block would start differently.
        ASSERT_EQ(a.next * 8 - size_t(a.bits), b.next * 8 - size_t(b.bits)) << n;
    }
}

TEST(JpegBlock, RunsPastTheEndAndUnknownCodesStayInsideTheBlock)
{
    Table dc = dcTable(), ac = acTable();
    const std::vector<uint16_t> q = quant(1);
    // Three ZRLs (k = 49), then run 15 size 1 with 15 left: the run reaches
    // the end, so the block ends there.
    {
        const std::vector<uint8_t> data = bits("0"
                                               "00"
                                               "00"
                                               "00"
                                               "110"
                                               "1");
        jpegimg::BitReader br = reader(data);
        int16_t pred = 0;
        std::unique_ptr<int16_t[]> coef(new int16_t[64]);
        ASSERT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef.get()));
        // From k = 1 three ZRLs lead to 49, and a run of 15 leads to 64, one past the last
        // coefficient. The final value bit must therefore not be stored anywhere.
        for (int i = 0; i < 64; ++i)
            EXPECT_EQ(coef[i], 0);
    }
    // "111" matches no AC code: the block is refused.
    {
        const std::vector<uint8_t> data = bits("0111");
        jpegimg::BitReader br = reader(data);
        int16_t pred = 0;
        int16_t coef[64];
        // The first 0 is a valid DC code, so the refusal comes from the AC table.
        EXPECT_FALSE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef));
    }
    // Past the end of the data the reader supplies zero bits: DC "0", then
    // ZRL after ZRL, never touching memory outside the four bytes.
    {
        const std::vector<uint8_t> data = bits("0");
        jpegimg::BitReader br = reader(data);
        int16_t pred = 0;
        int16_t coef[64];
        // Each block needs one DC bit and four ZRLs, which take k from 1 to 65, so it ends without
        // an EOB. That is 9 bits, so even the first block runs past the single byte of data.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(jpegimg::decode_block(br, *dc.table, *ac.table, q.data(), pred, coef));
    }
}

TEST(JpegBlock, RestartSkipsToTheByteAfterTheNextMarker)
{
    // Compacted data: one byte of bits, then FF (a restart marker), then data.
    const std::vector<uint8_t> data = {0xA5, 0x3C, 0xFF, 0x81, 0x00};
    jpegimg::BitReader br = reader(data);
    br.fill();
    // fill() may have loaded bytes well ahead of this point, so restart() must work from the bits
    // consumed, not from the bytes loaded. It drops the other 5 bits, passes 0x3C, finds FF at
    // offset 2 and goes on at offset 3.
    br.take(3); // inside the first byte: the next whole byte is 1
    br.restart();
    br.fill();
    EXPECT_EQ(br.take(8), 0x81u);
    // No marker left: everything after reads as zero.
    br.restart();
    br.fill();
    // The FF found before is already behind the reader, so the second search comes to the end of
    // the data.
    EXPECT_EQ(br.take(16), 0u);
}

TEST(JpegCompaction, StuffingFillBytesMarkersAndTheEnd)
{
    // A stuffed FF 00 and a restart marker both shrink to one FF, so the compacted bytes alone
    // cannot tell them apart; a search for FF makes sense only when the file has a restart
    // interval.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        {"stuffed FF", {0x12, 0xFF, 0x00, 0x34}, {0x12, 0xFF, 0x34}},
        {"fill bytes", {0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x34}, {0x12, 0xFF, 0x34}},
        {"restart marker", {0x12, 0xFF, 0xD3, 0x34}, {0x12, 0xFF, 0x34}},
        {"EOI ends", {0x12, 0xFF, 0xD9, 0x34}, {0x12}},
        {"FF at the very end", {0x12, 0xFF}, {0x12}},
        {"fill to the end", {0x12, 0xFF, 0xFF}, {0x12}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Buffer buf(c.in);
        // Works in place on the private copy and returns the offset after the last byte kept,
        // which is the new length because the scan starts at 0 here.
        const size_t end = jpegimg::unstuff_scan(buf.bytes.get(), 0, buf.size);
        EXPECT_EQ(std::vector<uint8_t>(buf.bytes.get(), buf.bytes.get() + end), c.out);
    }
}

// ---- inverse DCT and colour conversion ------------------------------------------

TEST(JpegIdct, PortableReproducesHandComputedBlocks)
{
    struct Case
    {
        const char* name;
        int index;
        int16_t value;
        int8_t row[8]; // every row of the result
    } cases[] = {
        // DC 256: 256 * 4096 >> 8 = 4096, * 91 = 372736; pass 2: >> 8 = 1456,
        // * 91 = 132496; (132496 + 32768) >> 16 = 2.
        {"DC only", 0, 256, {2, 2, 2, 2, 2, 2, 2, 2}},
        // -1048576 >> 8 = -4096, * 91 = -372736; >> 8 = -1456, * 91 =
        // -132496; (-132496 + 32768) >> 16 = -2 (arithmetic shift).
        {"negative DC", 0, -256, {-2, -2, -2, -2, -2, -2, -2, -2}},
        // Horizontal frequency 1: pass 1 gives 91 * 16384 = 1490944 in every
        // entry of group 1; pass 2: a1 = 5824, A = 733824, B = 145600,
        // O6 = 3435 * 181 = 621735, O5 = 2297 * 181 = 415757.
        {"first horizontal frequency", 8, 1024, {11, 9, 6, 2, -2, -6, -9, -11}},
        // 32767 * 4096 >> 8 = 524272, * 91 = 47708752; >> 8 = 186362, * 91 =
        // 16958942 -> 259, clamped.
        {"saturating high", 0, 32767, {127, 127, 127, 127, 127, 127, 127, 127}},
        {"saturating low", 0, -32768, {-128, -128, -128, -128, -128, -128, -128, -128}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        alignas(16) int16_t block[64] = {};
        // Only one coefficient is set, so each expected row can be worked out by hand. Index 8 is
        // a horizontal frequency because the coefficients are stored transposed.
        block[c.index] = c.value;
        jpegimg::idct_portable(block);
        // The transform works in place: the 64 result bytes replace the first half of the block,
        // row by row.
        const auto* out = reinterpret_cast<const int8_t*>(block);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(out[8 * y + x], c.row[x]) << "row " << y << " column " << x;
    }
    // Vertical frequency 1 (index 1 in the transposed order) gives the same
    // values down the columns.
    alignas(16) int16_t block[64] = {};
    block[1] = 1024;
    jpegimg::idct_portable(block);
    const auto* out = reinterpret_cast<const int8_t*>(block);
    const int8_t column[8] = {11, 9, 6, 2, -2, -6, -9, -11};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[8 * y + x], column[y]);
}

TEST(JpegIdct, SimdStaysWithinAFewUnitsOfPortable)
{
    if (!jpegimg::simdBuilt())
        GTEST_SKIP() << "no SIMD routines in this build";
    uint32_t state = 99;
    auto rnd = [&state]
    {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 23 bits, so the int is never negative and the remainders below stay in
        // their intended range.
        return int(state >> 9);
    };
    int worst = 0;
    for (int n = 0; n < 20000; ++n)
    {
        alignas(16) int16_t a[64], b[64];
        // Coefficients as images give them (x16): a large DC, AC falling off
        // with frequency, most of them zero.
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
            {
                // DC may reach 16384 either way. AC limits fall with u + v: 6400 / 2 = 3200 for
                // the lowest frequencies and 6400 / 15 = 426 for the highest.
                const int limit = (u + v == 0) ? 16 * 1024 : 16 * 400 / (1 + u + v);
                a[8 * u + v] = (u + v == 0 || rnd() % 3 == 0) ? int16_t(rnd() % (2 * limit + 1) - limit) : 0;
            }
        // Copied before either transform runs, since both overwrite their input.
        std::memcpy(b, a, sizeof a);
        jpegimg::idct_portable(a);
        jpegimg::idct_simd(b);
        const auto* pa = reinterpret_cast<const int8_t*>(a);
        const auto* pb = reinterpret_cast<const int8_t*>(b);
        for (int i = 0; i < 64; ++i)
            worst = std::max(worst, std::abs(pa[i] - pb[i]));
    }
    // The bound is in steps of the 8-bit samples and holds for the worst sample of all 20000
    // blocks, not for an average.
    EXPECT_LE(worst, 3);
}

TEST(JpegColour, Simd420ConverterGivesThePortablePixels)
{
    if (!jpegimg::simdBuilt())
        GTEST_SKIP() << "no SIMD routines in this build";
    uint32_t state = 5;
    for (int format : {0, 1})
    {
        const jpegimg::Setup& s = setupFor(format, 1);
        for (int n = 0; n < 200; ++n)
        {
            // One 4:2:0 MCU: blocks 0 to 3 are the four luma blocks and blocks 4 and 5 the two
            // chroma blocks.
            int8_t samples[6][64];
            for (auto& block : samples)
                for (int8_t& v : block)
                {
                    state = state * 1664525u + 1013904223u;
                    // The top eight bits cover the whole range from -128 to 127, so the clamping
                    // of extreme colours is exercised too.
                    v = int8_t(state >> 24);
                }
            const int8_t* const luma[4] = {samples[0], samples[1], samples[2], samples[3]};
            // Each row has 4 spare pixels after the 16 converted ones, zero in both arrays, so a
            // stray write by just one converter shows in the comparison. The 40 passed below is
            // the same pitch in bytes.
            uint16_t a[16 * 20] = {}, b[16 * 20] = {}; // pitch of 20 pixels
            jpegimg::convert420_portable(s, luma, samples[4], samples[5], reinterpret_cast<uint8_t*>(a), 40);
            jpegimg::convert420_simd(s, luma, samples[4], samples[5], reinterpret_cast<uint8_t*>(b), 40);
            // Unlike the inverse DCT, the two converters must agree exactly, since they get the
            // same samples and the same set-up.
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "format " << format;
        }
    }
}

// A result of 0 means refused. For 18x1 the 32-byte header and one 8-byte row pointer make 40, and
// the expected 48 fits pixels that start at a multiple of 16.
TEST(JpegBitmap, BlockSizeIsCheckedAndCapped)
{
    // 32 x 16: header, 16 row pointers, 16 rows of 64 bytes.
    EXPECT_EQ(jpegimg::bitmapBytes(32, 16), 32u + 16u * 8u + 16u * 64u);
    // Width rounds up to 4 pixels.
    EXPECT_EQ(jpegimg::bitmapBytes(18, 1), 48u + 20u * 2u);
    EXPECT_EQ(jpegimg::bitmapBytes(65536, 65536), 0u);
    // The product of these sides does not fit in 64 bits, so a size that was merely multiplied out
    // could wrap to a small number and pass the cap.
    EXPECT_EQ(jpegimg::bitmapBytes(INT64_MAX / 2, INT64_MAX / 2), 0u);
    EXPECT_EQ(jpegimg::bitmapBytes(0, 16), 0u);
    EXPECT_NE(jpegimg::bitmapBytes(8192, 8192), 0u);  // 128 MiB: under the cap
    // The pixels alone take 16384 * 8192 * 2 bytes, exactly 256 MiB, and the header and row
    // pointers come on top.
    EXPECT_EQ(jpegimg::bitmapBytes(16384, 8192), 0u); // 256 MiB of pixels and more
}

TEST_F(JpegDecode, TemMarkersFillBytesAndUnknownSegmentsAreSkipped)
{
    const std::vector<uint8_t> file = encodeOrDie(jpegfix::synthetic(24, 16, 3), Options{});
    std::vector<uint8_t> patched = file;
    // After SOI: TEM, fill bytes, a comment, an APP15 segment, a stray byte
    // before the next marker.
    const uint8_t extra[] = {0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x05,
                             'h',  'i',  '!',  0xFF, 0xEF, 0x00, 0x02, 0x42};
    // TEM has no length field. The comment's length 5 is its own two bytes plus three characters,
    // and the APP15 segment's length 2 means that it is empty. The stray 0x42 then has to be
    // skipped to reach the file's own first segment.
    patched.insert(patched.begin() + 2, std::begin(extra), std::end(extra));
    const Ours a = decodeWith(file, 0, 1);
    const Ours b = decodeWith(patched, 0, 1);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.pixels, b.pixels);
}
