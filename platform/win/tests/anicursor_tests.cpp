// Animated cursors: the reader on whole files and on damaged ones, and
// module cursors loaded from registered resource data, with the step on show
// following the layer's clock.
#include "anitest.h"
#include "winanicursor.h"
#include "wintest.h"

namespace
{
using anitest::Cursor;
using anitest::Frame;

// The file has a rate chunk but no seq chunk, so the reader has to supply the sequence 0, 1
// itself.
TEST(AniCursorReader, ReadsFramesHotSpotsStepsAndRates)
{
    const std::string file = anitest::twoFrames();
    platform_win::AniCursor ani;
    std::string error;
    // ASSERT ends the test here on failure, since the lines below index into the images.
    ASSERT_TRUE(platform_win::ReadAniCursor(file.data(), file.size(), ani, &error)) << error;
    ASSERT_EQ(ani.images.size(), 2u);
    EXPECT_EQ(ani.sequence, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(ani.rates, (std::vector<uint32_t>{18, 18}));
    for (const platform_win::AniImage& image : ani.images)
    {
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
        EXPECT_EQ(image.bitCount, 8);
        EXPECT_EQ(image.hotSpot.x, 1);
        EXPECT_EQ(image.hotSpot.y, 1);
        // The checks below read up to index 32 * 31 + 31 = 1023, the bottom-right pixel, so the
        // size has to be right first.
        ASSERT_EQ(image.pixels.size(), 32u * 32u);
        // The top-left corner is clear; everything else is the frame's colour.
        EXPECT_EQ(image.pixels[0], 0u);
        // Index 33 is row 1, column 1, the last pixel of the clear 2 x 2 corner. Index 2 is the
        // first opaque pixel of the top row.
        EXPECT_EQ(image.pixels[32 + 1], 0u);
        EXPECT_EQ(image.pixels[2], image.pixels[32 * 31 + 31]);
    }
    // A frame's colour is (red, 0, 255 - red) with full alpha, so red 255 gives pure red and red 0
    // gives pure blue.
    EXPECT_EQ(ani.images[0].pixels[2], 0xFFFF0000u);
    EXPECT_EQ(ani.images[1].pixels[2], 0xFF0000FFu);
}

TEST(AniCursorReader, TakesOtherDepthsASequenceAndTheDisplayRate)
{
    Cursor c;
    // One picture has 1 bit per pixel and the other 4, both 16 pixels wide. No rates are set, so
    // the file has no rate chunk and the display rate 7 must fill all three steps.
    c.frames = {Frame{16, 1, 3, 4, 200}, Frame{16, 4, 0, 0, 9}};
    c.seq = {1, 0, 1};
    c.displayRate = 7;
    const std::string file = anitest::aniFile(c);
    platform_win::AniCursor ani;
    std::string error;
    ASSERT_TRUE(platform_win::ReadAniCursor(file.data(), file.size(), ani, &error)) << error;
    EXPECT_EQ(ani.sequence, (std::vector<uint32_t>{1, 0, 1}));
    EXPECT_EQ(ani.rates, (std::vector<uint32_t>{7, 7, 7}));
    EXPECT_EQ(ani.images[0].bitCount, 1);
    EXPECT_EQ(ani.images[0].hotSpot.x, 3);
    // Red 200 is 0xC8 and 255 - 200 = 55 is 0x37. In the other frame 9 is 0x09 and 246 is 0xF6.
    EXPECT_EQ(ani.images[0].pixels[5], 0xFFC80037u);
    EXPECT_EQ(ani.images[1].pixels[5], 0xFF0900F6u);
}

// A whole file with one change, and the reason the reader gives.
TEST(AniCursorReader, RefusesDamagedFilesWithAReason)
{
    const std::string good = anitest::twoFrames();
    // Overwrites bytes in a copy without changing its length, so the sizes and offsets that are
    // not patched stay right.
    auto patched = [&](size_t at, const std::string& bytes)
    {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    auto le32 = [](uint32_t v)
    {
        std::string s;
        anitest::put32(s, v);
        return s;
    };
    // Each position is that of a chunk's tag: the size field is at + 4 and the body at + 8. For
    // "icon" the search stops at the first frame.
    const size_t anih = good.find("anih");
    const size_t rate = good.find("rate");
    const size_t icon = good.find("icon");
    // Past the 8-byte chunk header come 22 bytes of cursor file header: 6 for the directory and 16
    // for its one entry.
    const size_t dib = icon + 8 + 22; // the first frame's bitmap header
    Cursor noFrames;
    noFrames.frames = {Frame{}};
    // One frame but two steps, with no seq chunk to say which frame the second step shows.
    noFrames.steps = 2;
    Cursor badSeq;
    badSeq.frames = {Frame{}, Frame{}};
    // With two frames the valid numbers are 0 and 1, so 2 is the first one out of range.
    badSeq.seq = {0, 2};
    Cursor offPicture;
    // Columns of a 32-pixel picture run from 0 to 31, so a hot spot at x = 32 is just outside.
    offPicture.frames = {Frame{32, 8, 32, 0, 1}};
    struct Case
    {
        const char* what;
        std::string file;
        const char* reason;
    };
    // In the anih body the frame count is at + 4 and the flags at + 32. In the bitmap header the
    // width is at + 4, the bit count at + 14, the compression at + 16 and the palette size at +
    // 32. The RIFF size should be the file size less 8, so writing the full size overshoots by 8.
    // Renaming the anih tag leaves the rate chunk with no anih before it.
    const std::vector<Case> cases = {
        {"empty", "", "not a RIFF ACON file"},
        {"another RIFF kind", patched(8, "WAVE"), "not a RIFF ACON file"},
        {"RIFF size past the end", patched(4, le32(uint32_t(good.size()))), "RIFF size runs past the data"},
        {"cut short", good.substr(0, good.size() - 100), "RIFF size runs past the data"},
        {"chunk past its list", patched(anih + 4, le32(100000)), "chunk runs past its list"},
        {"short anih", patched(anih + 4, le32(8)), "anih chunk too short"},
        {"no pictures", patched(anih + 8 + 32, le32(0)), "anih frames are raw bitmaps, not pictures"},
        {"too many frames", patched(anih + 8 + 4, le32(5000)), "anih frame or step count out of range"},
        {"rate of another length", patched(rate + 4, le32(4)),
         "rate or seq chunk length is not the step count"},
        {"steps without a sequence", anitest::aniFile(noFrames),
         "step count differs from frame count without a seq chunk"},
        {"sequence past the frames", anitest::aniFile(badSeq), "seq names a frame past the frame list"},
        {"a list chunk that is not an icon", patched(icon, "data"),
         "frame list holds a chunk that is not an icon"},
        {"frame count above the list", patched(anih + 8 + 4, le32(3)), "fewer frames than anih counts"},
        {"24-bit picture", patched(dib + 14, std::string("\x18\x00", 2)), "unsupported bit count"},
        {"compressed picture", patched(dib + 16, le32(1)), "frame picture is compressed or has planes"},
        {"picture too wide", patched(dib + 4, le32(4096)), "frame picture size out of range"},
        {"palette too large", patched(dib + 32, le32(300)), "palette larger than the bit count allows"},
        {"hot spot outside", anitest::aniFile(offPicture), "hot spot outside the picture"},
        {"picture offset past the frame", patched(icon + 8 + 18, le32(0x7FFFFFF0)),
         "frame picture runs past the frame"},
        {"rate before anih", patched(anih, "xxxx"), "rate or seq chunk before anih"},
    };
    for (const Case& c : cases)
    {
        platform_win::AniCursor ani;
        // A value the reader has to clear: finding 0 afterwards shows that a failed read resets
        // the result and leaves nothing of the caller's.
        ani.defaultRate = 99;
        std::string error;
        EXPECT_FALSE(platform_win::ReadAniCursor(c.file.data(), c.file.size(), ani, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        EXPECT_TRUE(ani.images.empty()) << c.what;
        EXPECT_EQ(ani.defaultRate, 0u) << c.what;
    }
    platform_win::AniCursor ani;
    // Null data with a non-zero size must fail too, here without an error string to fill.
    EXPECT_FALSE(platform_win::ReadAniCursor(nullptr, 10, ani));
}

TEST(AniCursorSteps, StepsFollowTheirJiffiesAndLoop)
{
    platform_win::AniCursor ani;
    ani.sequence = {0, 1, 0};
    // A jiffy is 1/60 second. The three steps take 6 + 12 + 1 = 19 jiffies, so a loop lasts about
    // 316.7 ms.
    ani.rates = {6, 12, 0}; // 100 ms, 200 ms, and a step of 0 lasting one jiffy
    // The times sit on either side of each change. 317 ms is just past one loop and gives step 0
    // again; 417 ms is about 100.3 ms into the second loop, which is step 1.
    const std::vector<std::pair<uint64_t, int>> at = {{0, 0},   {99, 0},  {100, 1}, {299, 1},
                                                      {300, 2}, {317, 0}, {417, 1}};
    for (auto [ms, step] : at)
        EXPECT_EQ(platform_win::AniStepAt(ani, ms), step) << ms;
    platform_win::AniCursor still;
    // A single step with rate 0 must give step 0 at any time.
    still.sequence = {0};
    still.rates = {0};
    EXPECT_EQ(platform_win::AniStepAt(still, 123456), 0);
}

class ModuleAniCursor : public wintest::LayerTest
{
};

TEST_F(ModuleAniCursor, LoadCursorReadsRegisteredDataOnceAndTheStepFollowsTheClock)
{
    // With the fake clock, time moves only through AdvanceClock, so the steps below do not depend
    // on how fast the test runs.
    platform_win::UseFakeClock(1000);
    // A made-up handle: the test uses it only to match the registered data with the load.
    HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x5000));
    const std::string file = anitest::twoFrames();
    platform_win::RegisterModuleCursorData(module, 102, file.data(), file.size());

    HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(102));
    ASSERT_NE(cursor, nullptr);
    // A second load of the same number gives the same handle, not a new cursor.
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(102)), cursor);
    std::optional<platform_win::AniCursor> ani = platform_win::CursorAnimation(cursor);
    ASSERT_TRUE(ani.has_value());
    EXPECT_EQ(ani->images.size(), 2u);

    // Not on show: step 0. On show: 18 jiffies (300 ms) a step, looping.
    EXPECT_EQ(platform_win::CursorCurrentStep(cursor), 0);
    SetCursor(cursor);
    // The first numbers are advances that add up, not absolute times: 0, 299, 300, 600 and 900 ms
    // since the cursor was shown. At 300 ms step 1 begins, and at 600 ms the loop returns to step
    // 0.
    const std::vector<std::pair<uint64_t, int>> steps = {{0, 0}, {299, 0}, {1, 1}, {300, 0}, {300, 1}};
    for (auto [advance, step] : steps)
    {
        platform_win::AdvanceClock(advance);
        EXPECT_EQ(platform_win::CursorCurrentStep(cursor), step) << advance;
    }
    // Shown again, it starts over.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // The clock has not moved since step 1 was seen, so step 0 here can only come from showing the
    // cursor anew.
    SetCursor(cursor);
    EXPECT_EQ(platform_win::CursorCurrentStep(cursor), 0);
    SetCursor(nullptr);
    EXPECT_FALSE(platform_win::CursorAnimation(LoadCursorA(nullptr, IDC_ARROW)).has_value());
}

TEST_F(ModuleAniCursor, DataThatCannotBeReadLoadsNoCursor)
{
    HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x5100));
    // The cut leaves a RIFF size larger than the data. Registering takes the bytes anyway; the
    // fault appears when the cursor is loaded.
    const std::string file = anitest::twoFrames().substr(0, 200);
    platform_win::RegisterModuleCursorData(module, 7, file.data(), file.size());
    // Cleared first, so that the code read below must come from this load.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(7)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    SetLastError(0);
    // Number 8 was not registered for this module, which gives a different error from data that is
    // present but unreadable.
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(8)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // New data for the number replaces the old.
    const std::string good = anitest::twoFrames();
    platform_win::RegisterModuleCursorData(module, 7, good.data(), good.size());
    // The earlier failure for number 7 must not be remembered once good data is there.
    EXPECT_NE(LoadCursorA(module, MAKEINTRESOURCEA(7)), nullptr);
}
} // namespace
