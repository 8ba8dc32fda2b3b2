// The GIF decoder: block scanning, control extensions, the LZW code stream
// and its failures on hand-made files, then every decoded index against
// giflib's on files giflib encodes at test time.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "gif.h"
#include "gif_fixtures.h"

using giffix::Bits;
using giffix::Bytes;
using giffix::File;

namespace
{
// A decoder over an exact-size heap copy, so a read past the file is caught.
struct Decode
{
    // An empty file still gets one byte of storage, while stream keeps the true size 0. gif is
    // declared after copy and stream, so it is destroyed first, while the bytes it was opened on
    // still exist.
    explicit Decode(const Bytes& file) : copy(new uint8_t[file.size() ? file.size() : 1])
    {
        std::copy(file.begin(), file.end(), copy.get());
        stream = GifStream{copy.get(), file.size(), 0};
        ok = gif.open(&stream) == 1;
    }
    Bytes indices(int frame) const
    {
        const GifFrame& f = gif.frames[frame];
        return Bytes(f.indices, f.indices + size_t(f.width) * f.height);
    }
    std::unique_ptr<uint8_t[]> copy;
    GifStream stream{};
    CGif89a gif;
    bool ok = false;
};

// A repeatable pattern of values below modulo, which may be at most 256 to fit a byte. i / 5
// shifts it every five indices: modulo 4 starts 0, 3, 2, 1, 0, 0.
Bytes sequence(size_t n, int modulo)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i * 7 + i / 5) % size_t(modulo));
    return v;
}

// One 4 x 1 image of min code size 2 from hand-placed codes (clear 4, end 5).
Bytes fourPixels(const std::vector<std::pair<int, int>>& codes)
{
    // The widths come from the caller, who has to follow the schedule by hand: 3 bits until entry
    // 7 is made, then 4.
    Bits bits;
    for (auto [code, width] : codes)
        bits.put(code, width);
    return File("89a", 4, 1, 2).image(4, 1, 2, giffix::subBlocks(bits.bytes())).trailer().bytes();
}
} // namespace

TEST(GifDecoder, VersionsUpTo89aOpen)
{
    const struct
    {
        const char* version;
        bool opens;
    } cases[] = {{"87a", true}, {"89a", true}, {"89b", false}, {"90a", false}};
    for (const auto& c : cases)
    {
        // Two colours need one bit, but GIF's minimum code size starts at 2, so the small images
        // here pass 2.
        Decode d(File(c.version, 2, 1, 1).literalImage(2, 1, {0, 1}, 2).trailer().bytes());
        EXPECT_EQ(d.ok, c.opens) << c.version;
    }
    EXPECT_FALSE(Decode(Bytes{'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}).ok);
}

TEST(GifDecoder, AFileWithoutAnImageFails)
{
    File f("89a", 2, 2, 1);
    f.control(0, false, 0, 10).extension(0xFE, {'h', 'i'}).trailer();
    EXPECT_FALSE(Decode(f.bytes()).ok);
}

TEST(GifDecoder, CommentApplicationAndPlainTextAreSkippedOtherLabelsFail)
{
    // The last three bytes are the introducers of an image, an extension and the trailer. A scan
    // that walked into the body instead of jumping by its length would act on them and miss the
    // second image.
    const Bytes body = {'N', 'E', 'T', 'S', 0x2C, 0x21, 0x3B};
    for (uint8_t label : {0xFE, 0xFF, 0x01})
    {
        File f("89a", 2, 1, 1);
        f.literalImage(2, 1, {1, 0}, 2).extension(label, body).literalImage(2, 1, {0, 1}, 2).trailer();
        Decode d(f.bytes());
        ASSERT_TRUE(d.ok) << int(label);
        EXPECT_EQ(d.gif.frameCount, 2);
        EXPECT_EQ(d.indices(1), (Bytes{0, 1}));
    }
    File bad("89a", 2, 1, 1);
    // A good image ahead of the bad block does not rescue the file: open fails as a whole.
    bad.literalImage(2, 1, {1, 0}, 2).extension(0x02, body).trailer();
    EXPECT_FALSE(Decode(bad.bytes()).ok);
    File badBlock("89a", 2, 1, 1);
    badBlock.literalImage(2, 1, {1, 0}, 2).raw({0x00, 0x00, 0x42}).trailer();
    EXPECT_FALSE(Decode(badBlock.bytes()).ok);
}

TEST(GifDecoder, TheLastControlExtensionBeforeAnImageCounts)
{
    File f("89a", 2, 1, 1);
    f.control(1, false, 0, 5).control(2, true, 1, 40).literalImage(2, 1, {1, 0}, 2);
    f.literalImage(2, 1, {0, 1}, 2).trailer();
    Decode d(f.bytes());
    ASSERT_TRUE(d.ok);
    const GifFrame& a = d.gif.frames[0];
    EXPECT_EQ(a.controlPresent, 1);
    EXPECT_EQ(a.disposal, 2);
    EXPECT_EQ(a.transparencyFlag, 1);
    EXPECT_EQ(a.transparentIndex, 1);
    EXPECT_EQ(a.delay, 40);
    const GifFrame& b = d.gif.frames[1];
    // A control extension serves one image. The second has none of its own and must read as zeros,
    // not as a copy of the first.
    EXPECT_EQ(b.controlPresent, 0);
    EXPECT_EQ(b.disposal, 0);
    EXPECT_EQ(b.transparencyFlag, 0);
    EXPECT_EQ(b.transparentIndex, 0);
    EXPECT_EQ(b.delay, 0);
    EXPECT_EQ(b.userInput, 0);
}

TEST(GifDecoder, CodesWidenAsTheTableGrowsAndStayTwelveBitsWhenFull)
{
    // M = 8: the first code is 9 bits.
    Bits nine;
    nine.put(256, 9);
    nine.put(7, 9);
    nine.put(257, 9);
    Decode one(File("89a", 1, 1, 8).image(1, 1, 8, giffix::subBlocks(nine.bytes())).trailer().bytes());
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.indices(0), Bytes{7});

    // Long enough to pass entry 511 and to fill the table twice: the writer
    // follows the same width schedule and sends clear at 12 bits when full.
    const Bytes pixels = sequence(9000, 256);
    // 9000 literals are 3839 + 3839 + 1322, so two clears fall in the middle of the stream.
    Decode d(File("89a", 90, 100, 8).literalImage(90, 100, pixels).trailer().bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.indices(0), pixels);

    // Without the clear, the code after a full table fails the image.
    Bits full;
    full.put(256, 9);
    int size = 9, next = 258;
    // 4096 - 258 + 2 = 3840 literals: the first makes no entry, the next 3838 fill the table and
    // the last is one too many. The image holds 64 x 64 = 4096 indices, so running out of room is
    // not what fails it.
    for (int i = 0; i < 4096 - 258 + 2; ++i)
    {
        full.put(i % 256, size);
        if (i == 0)
            continue;
        ++next;
        if (next == 1 << size && size < 12)
            ++size;
    }
    full.put(257, 12);
    EXPECT_FALSE(
        Decode(File("89a", 64, 64, 8).image(64, 64, 8, giffix::subBlocks(full.bytes())).trailer().bytes())
            .ok);
}

TEST(GifDecoder, FirstCodeRules)
{
    // clear then a literal
    // after entry 7 is made the codes are 4 bits wide
    Decode clearFirst(fourPixels({{4, 3}, {4, 3}, {2, 3}, {1, 3}, {3, 3}, {0, 4}, {5, 4}}));
    // The second clear changes nothing. 2 is the first literal, 1 makes entry 6 and 3 makes entry
    // 7.
    ASSERT_TRUE(clearFirst.ok);
    EXPECT_EQ(clearFirst.indices(0), (Bytes{2, 1, 3, 0}));
    // a literal without any clear
    Decode noClear(fourPixels({{3, 3}, {3, 3}, {5, 3}}));
    // The table starts out as if cleared. The end code comes after two of the four indices, and
    // the others stay 0 without failing the image.
    ASSERT_TRUE(noClear.ok);
    EXPECT_EQ(noClear.indices(0), (Bytes{3, 3, 0, 0}));
    // the end code, or a code above it, first
    EXPECT_FALSE(Decode(fourPixels({{4, 3}, {5, 3}})).ok);
    // 6 would be the next entry, but there is no previous string to build it from.
    EXPECT_FALSE(Decode(fourPixels({{4, 3}, {6, 3}, {5, 3}})).ok);
    // after a clear in the middle the first-code rules hold again
    EXPECT_FALSE(Decode(fourPixels({{4, 3}, {1, 3}, {4, 3}, {6, 3}})).ok);
}

TEST(GifDecoder, ACodeNotYetInTheTableIsThePreviousStringAndItsFirstByte)
{
    // 1, then 6 (the entry being made: "1 1"), then 7 ("1 1 1"): 1 1 1 1 1 1.
    Bits bits;
    for (int c : {4, 1, 6, 7})
        bits.put(c, 3);
    bits.put(5, 4);
    Decode d(File("89a", 6, 1, 2).image(6, 1, 2, giffix::subBlocks(bits.bytes())).trailer().bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.indices(0), (Bytes{1, 1, 1, 1, 1, 1}));

    // 2 then 1, making entry 6 = "2 1"; then 6 gives "2 1" (making 7, so the
    // codes widen to 4 bits), then 9 (beyond the next code, 8) is treated
    // alike: "2 1 2".
    Bits beyond;
    for (int c : {4, 2, 1, 6})
        beyond.put(c, 3);
    beyond.put(9, 4);
    beyond.put(5, 4);
    Decode e(File("89a", 8, 1, 2).image(8, 1, 2, giffix::subBlocks(beyond.bytes())).trailer().bytes());
    ASSERT_TRUE(e.ok);
    // The codes give 1 + 1 + 2 + 3 = 7 indices; the eighth is never written and stays 0.
    EXPECT_EQ(e.indices(0), (Bytes{2, 1, 2, 1, 2, 1, 2, 0}));
}

TEST(GifDecoder, MoreIndicesThanTheImageHoldsFailTheFile)
{
    Bits bits;
    for (int c : {4, 1, 2, 3})
        bits.put(c, 3);
    // The literal 3 makes entry 7, so the codes after it take 4 bits. The stream holds 1, 2, 3, 0,
    // 1: five indices, which fill the 5 x 1 image and run one over the 4 x 1 image.
    for (int c : {0, 1, 5})
        bits.put(c, 4);
    Bytes blocks = giffix::subBlocks(bits.bytes());
    EXPECT_TRUE(Decode(File("89a", 5, 1, 2).image(5, 1, 2, blocks).trailer().bytes()).ok);
    EXPECT_FALSE(Decode(File("89a", 4, 1, 2).image(4, 1, 2, blocks).trailer().bytes()).ok);
    // a string that would pass the end fails too (6 = "1 2" into the last byte)
    Bits str;
    for (int c : {4, 1, 2, 3})
        str.put(c, 3);
    str.put(6, 4);
    str.put(5, 4);
    EXPECT_FALSE(
        Decode(File("89a", 4, 1, 2).image(4, 1, 2, giffix::subBlocks(str.bytes())).trailer().bytes()).ok);
}

TEST(GifDecoder, DataEndingEarlyEndsTheScanAndKeepsWhatWasDecoded)
{
    const Bytes pixels = sequence(400, 4);
    const Bytes whole = File("89a", 20, 20, 2).literalImage(20, 20, pixels, 2).trailer().bytes();
    // without the trailer
    Decode noTrailer(Bytes(whole.begin(), whole.end() - 1));
    ASSERT_TRUE(noTrailer.ok);
    EXPECT_EQ(noTrailer.indices(0), pixels);
    // inside the data sub-block: the decoded part is kept, the rest is zero
    Decode cut(Bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2)));
    ASSERT_TRUE(cut.ok);
    const Bytes got = cut.indices(0);
    size_t same = 0;
    while (same < got.size() && got[same] == pixels[same])
        ++same;
    EXPECT_GT(same, 50u);
    // Starts after the first mismatch, so the index at the cut itself may hold anything. same may
    // also have counted undecoded zeros that happen to equal their pixels.
    for (size_t i = same + 1; i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << i;
    // every cut opens or fails, never reads past the end or loops
    for (size_t n = 0; n <= whole.size(); ++n)
        Decode any(Bytes(whole.begin(), whole.begin() + ptrdiff_t(n)));
}

TEST(GifDecoder, SubBlocksAfterTheEndCodeAreSkipped)
{
    Bits bits;
    for (int c : {4, 1, 2, 5})
        bits.put(c, 3);
    // The length byte is put in front by hand, since subBlocks would close the data with its zero
    // before the tail could follow. Four 3-bit codes make two bytes, so the block is 2, 0x8C,
    // 0x0A.
    Bytes blocks = bits.bytes();
    blocks.insert(blocks.begin(), uint8_t(blocks.size()));
    // after the end code: sub-blocks whose bytes look like blocks
    const Bytes tail = {3, 0x2C, 0x21, 0xF9, 2, 0x3B, 0x3B, 0};
    // The tail is a sub-block of 3 bytes, one of 2 and the terminator. Reading their contents as
    // blocks would lose the second image.
    blocks.insert(blocks.end(), tail.begin(), tail.end());
    File f("89a", 2, 1, 2);
    f.image(2, 1, 2, blocks).literalImage(2, 1, {3, 2}, 2).trailer();
    Decode d(f.bytes());
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.gif.frameCount, 2);
    EXPECT_EQ(d.indices(0), (Bytes{1, 2}));
    EXPECT_EQ(d.indices(1), (Bytes{3, 2}));
}

TEST(GifDecoder, OneByteSubBlocksDecodeLikeLongOnes)
{
    const Bytes pixels = sequence(300, 16);
    const Bytes codes = giffix::literalCodes(pixels, 4);
    // Codes start at 5 bits and grow to 9, so with one byte a block they run across block borders,
    // and leftover bits have to survive each length byte.
    Decode d(File("89a", 30, 10, 4).image(30, 10, 4, giffix::subBlocks(codes, 1)).trailer().bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.indices(0), pixels);
}

TEST(GifDecoder, GetNextFrameCycles)
{
    File f("89a", 2, 1, 1);
    f.literalImage(2, 1, {1, 0}, 2).literalImage(2, 1, {0, 1}, 2).trailer();
    Decode d(f.bytes());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.gif.getNextFrame(), &d.gif.frames[0]);
    EXPECT_EQ(d.gif.getNextFrame(), &d.gif.frames[1]);
    EXPECT_EQ(d.gif.getNextFrame(), &d.gif.frames[0]);
    // Closing ends the cycle: a further call gives null rather than a frame.
    d.gif.close();
    EXPECT_EQ(d.gif.opened, 0);
    EXPECT_EQ(d.gif.getNextFrame(), nullptr);
}

TEST(GifDecoder, MinimumCodeSizeTheTableCannotHoldIsRefused)
{
    // M = 11: 12-bit codes, clear 2048.
    Bits eleven;
    eleven.put(2048, 12);
    eleven.put(300, 12);
    eleven.put(2049, 12);
    Decode d(File("89a", 1, 1, 8).image(1, 1, 11, giffix::subBlocks(eleven.bytes())).trailer().bytes());
    ASSERT_TRUE(d.ok);
    // The literal 300 fits a 12-bit code but not an index, which keeps the low byte: 300 - 256 =
    // 44.
    EXPECT_EQ(d.indices(0), Bytes{300 & 0xFF});
    // From 12 on the clear code would be 4096 or more and need at least 13 bits, past GIF's limit
    // of 12. 255 is the largest value the size byte can hold.
    for (int m : {12, 13, 255})
    {
        Bits bits;
        bits.put(0, 16);
        EXPECT_FALSE(
            Decode(File("89a", 1, 1, 8).image(1, 1, m, giffix::subBlocks(bits.bytes())).trailer().bytes()).ok)
            << m;
    }
}

TEST(GifDecoder, EmptyFramesAndHugeScreensAreRefusedBeforeDecoding)
{
    EXPECT_FALSE(Decode(File("89a", 4, 4, 1).literalImage(0, 4, {}, 2).trailer().bytes()).ok);
    // the loader's canvas limit: 65535 x 65535 x 4 for two frames
    File many("89a", 65535, 65535, 1);
    // Both images are 1 x 1, so the screen size in the header is the one large thing and the file
    // stays tiny.
    many.literalImage(1, 1, {1}, 2).literalImage(1, 1, {0}, 2).trailer();
    auto copy = many.bytes();
    GifStream stream{copy.data(), copy.size(), 0};
    CGif89a gif;
    EXPECT_EQ(gif.open(&stream), 1);
    // 256 MiB. One 65535 x 65535 canvas at 4 bytes a pixel is already about 16 GiB, so the open
    // that passed without this limit now fails and leaves frames null.
    gif.canvasLimit = uint64_t(256) << 20;
    EXPECT_EQ(gif.open(&stream), 0);
    EXPECT_EQ(gif.frames, nullptr);
}

// ---- against giflib --------------------------------------------------------

namespace
{
// std::mt19937 gives the same numbers for a seed on every platform, so a failure can be repeated.
// entries has to be a power of two for giflib to take the palette.
Bytes noisePalette(int entries, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes p(size_t(entries) * 3);
    for (auto& b : p)
        b = uint8_t(rng());
    return p;
}

// Noise gives short strings and many table entries; smooth gives steps 4 wide and 3 high, with
// about one index in eight raised by one, so strings grow longer. With 4 colours, x = 9 and y = 7
// give 2 + 2 = 4, which wraps to 0, or to 1 when raised.
giffix::Frame frame(int w, int h, int colours, uint32_t seed, bool smooth)
{
    std::mt19937 rng(seed);
    giffix::Frame f;
    f.width = w;
    f.height = h;
    f.indices.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.indices[size_t(y) * w + x] =
                uint8_t(smooth ? ((x / 4 + y / 3 + (rng() % 8 == 0)) % colours) : rng() % uint32_t(colours));
    return f;
}
} // namespace

TEST(GifDecoder, IndicesMatchGiflibFrameByFrame)
{
    struct Case
    {
        const char* name;
        int screenW, screenH;
        Bytes global;
        std::vector<giffix::Frame> frames;
    };
    std::vector<Case> cases;
    cases.push_back({"global palette", 64, 48, noisePalette(256, 1), {frame(64, 48, 256, 2, false)}});
    cases.push_back({"smooth, few colours", 100, 37, noisePalette(4, 3), {frame(100, 37, 4, 4, true)}});
    {
        giffix::Frame f = frame(33, 21, 16, 5, true);
        f.localPalette = noisePalette(16, 6);
        cases.push_back({"local palette", 33, 21, {}, {f}});
    }
    {
        Case anim{"animation", 40, 30, noisePalette(32, 7), {}};
        for (int i = 0; i < 6; ++i)
        {
            giffix::Frame f = frame(40 - i * 3, 30 - i * 2, 32, 10 + uint32_t(i), i % 2 == 0);
            f.control = true;
            f.disposal = i % 4; // every disposal method
            f.delay = 5 + i * 7;
            f.transparent = i % 2 ? 3 : -1;
            f.left = i;
            f.top = i;
            f.interlace = i == 3;
            if (i == 4)
                f.localPalette = noisePalette(64, 20);
            anim.frames.push_back(f);
        }
        cases.push_back(anim);
    }
    // The heights follow the pass starts: 1 has a row in the first pass alone, 2 skips the middle
    // two, 3 skips the second, 5 has rows in all four, and 9 and 17 give the first pass a second
    // and a third row.
    for (int h : {1, 2, 3, 5, 8, 9, 17})
    {
        giffix::Frame f = frame(13, h, 8, uint32_t(30 + h), false);
        f.interlace = true;
        cases.push_back({"interlaced", 13, h, noisePalette(8, 9), {f}});
    }
    // 60000 zeros: each code can be the entry just being made, one index longer than the last, so
    // about 346 codes cover the image (346 x 347 / 2 = 60031).
    cases.push_back({"one colour", 300, 200, noisePalette(2, 11), {frame(300, 200, 1, 12, true)}});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes file = giffix::giflibEncode(c.screenW, c.screenH, c.global, c.frames);
        const giffix::Decoded ref = giffix::giflibDecode(file);
        ASSERT_TRUE(ref.ok);
        Decode ours(file);
        ASSERT_TRUE(ours.ok);
        ASSERT_EQ(ours.gif.frameCount, int(ref.frames.size()));
        EXPECT_EQ(ours.gif.screenWidth, ref.screenW);
        EXPECT_EQ(ours.gif.screenHeight, ref.screenH);
        for (size_t i = 0; i < ref.frames.size(); ++i)
        {
            const giffix::Frame& r = ref.frames[i];
            const GifFrame& f = ours.gif.frames[i];
            SCOPED_TRACE(i);
            ASSERT_EQ(f.width, r.width);
            ASSERT_EQ(f.height, r.height);
            ASSERT_EQ(f.interlaceFlag != 0, r.interlace);
            // The decoder leaves interlaced rows in the order of the data while giflibDecode gives
            // image order, so giflib's rows are moved to match.
            const Bytes expected =
                r.interlace ? giffix::toInterlaceOrder(r.indices, r.width, r.height) : r.indices;
            EXPECT_EQ(ours.indices(int(i)), expected);
            EXPECT_EQ(f.controlPresent != 0, r.control);
            if (r.control)
            {
                EXPECT_EQ(f.disposal, r.disposal);
                EXPECT_EQ(f.delay, r.delay);
                // giflib has one number with -1 for no transparency, so the decoder's flag and
                // index are folded into that form.
                EXPECT_EQ(f.transparencyFlag ? f.transparentIndex : -1, r.transparent);
            }
            // Checked against the input, because giflibDecode does not carry palettes.
            EXPECT_EQ(f.localPaletteFlag != 0, !c.frames[i].localPalette.empty());
            if (f.localPaletteFlag)
            {
                EXPECT_EQ(Bytes(f.localPalette, f.localPalette + 3 * f.localPaletteEntries),
                          c.frames[i].localPalette);
            }
            // and giflib got back what it encoded
            EXPECT_EQ(r.indices, c.frames[i].indices);
        }
        if (!c.global.empty())
        {
            EXPECT_EQ(Bytes(ours.gif.globalPalettePtr, ours.gif.globalPalettePtr + c.global.size()),
                      c.global);
        }
    }
}
