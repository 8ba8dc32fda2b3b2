// Fonts and text through the engine: the font table, sizes under a scale,
// where characters are queued and which are skipped.
#include "engine_fixture.h"

using namespace enginetest;

namespace
{
const char kFace[] = "DejaVu Sans Mono";

std::string chars(const DrawCommand& c)
{
    return std::string(c.character, 4);
}
} // namespace

TEST_F(Engine, SetFontSizesAndSelectsFromTheTable)
{
    struct Case
    {
        int width, height;
        bool changes;
        int wantW, wantH;
    };
    const Case cases[] = {
        {8, 3, false, 8, 16},   // below 4: the font stays
        {-1, 16, true, 8, 16},  // half the height
        {0, 16, true, 0, 16},   // 0 stays
        {-1, 21, true, 10, 21}, // half, rounded down
        {12, 24, true, 12, 24}, // as given
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        g.resetState();
        const int index = g.fontIndex();
        g.setFont(kFace, c.width, c.height, 0, 0, 0, 0xFFFFFFFF, 0);
        EXPECT_EQ(g.currentFont().font.lfWidth, c.wantW);
        EXPECT_EQ(g.currentFont().font.lfHeight, c.wantH);
        if (!c.changes)
        {
            EXPECT_EQ(g.fontIndex(), index);
            EXPECT_EQ(g.currentFont().font.lfFaceName[0], 0);
        }
        else
            EXPECT_STREQ(g.currentFont().font.lfFaceName, kFace);
    }
}

TEST_F(Engine, TheSameFontGivesTheSameIndexAndANewBorderANewOne)
{
    g.setFont(kFace, 7, 14, 700, 1, 0, 0xFFFFFFFF, 1);
    const int first = g.fontIndex();
    g.setFont(kFace, 9, 18, 0, 0, 0, 0xFFFFFFFF, 0);
    EXPECT_NE(g.fontIndex(), first);
    g.setFont(kFace, 7, 14, 700, 1, 0, 0xFFFFFFFF, 1);
    EXPECT_EQ(g.fontIndex(), first);
    const FontDesc& f = flatrender_ok::Fonts()[size_t(first)];
    EXPECT_EQ(std::memcmp(&f, &g.currentFont(), sizeof f), 0);
    EXPECT_EQ(f.font.lfWeight, 700);
    EXPECT_EQ(f.font.lfItalic, 1);
    EXPECT_EQ(f.antialias, 1);
    EXPECT_EQ(f.border, -1);

    // A long face name is cut to 31 bytes; the rest of the name stays zero.
    g.setFont("0123456789012345678901234567890123456789", 7, 14, 700, 1, 0, 0xFFFFFFFF, 1);
    EXPECT_EQ(std::strlen(g.currentFont().font.lfFaceName), 31u);

    const size_t before = flatrender_ok::Fonts().size();
    testing::internal::CaptureStdout();
    g.setFont(kFace, 7, 14, 700, 1, 0, 0x00FF0000, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.fontIndex(), int(before));
    EXPECT_EQ(flatrender_ok::Fonts().size(), before + 1);
    EXPECT_NE(out.find("new font i=" + std::to_string(before) + " \n"), std::string::npos) << out;
}

TEST_F(Engine, UnderADoubleScaleFontsAndPositionsDouble)
{
    g.scaleAt(0, 0, 2.0f, 2.0f);
    g.setFont(kFace, 8, 16, 0, 0, 0, 0xFFFFFFFF, 0);
    EXPECT_EQ(g.currentFont().font.lfWidth, 16);
    EXPECT_EQ(g.currentFont().font.lfHeight, 32);
    EXPECT_EQ(g.drawChar("A", 10, 10, 0xFFFFFF), 1);
    ASSERT_EQ(queued(), 1u);
    EXPECT_FLOAT_EQ(at(0).x, 20.0f);
    EXPECT_FLOAT_EQ(at(0).y, 20.0f);
    EXPECT_EQ(at(0).kind, 2);
    EXPECT_EQ(chars(at(0)), std::string("A\0\0\0", 4));
    // The glyph was made at the doubled size.
    EXPECT_GT(at(0).srcHeight, 16);
}

TEST_F(Engine, DrawStringLaysOutCharactersLinesAndBlanks)
{
    g.setFont(kFace, 8, 16, 0, 0, 0, 0xFFFFFFFF, 0);
    g.setOrigin(3, 4);
    EXPECT_EQ(g.drawString("ab\ncd", 100, 200, 1, 2, 0xFFFFFF), 0);
    ASSERT_EQ(queued(), 4u);
    const float x = 103, y = 204;
    const float want[4][2] = {{x, y}, {x + 9, y}, {x, y + 18}, {x + 9, y + 18}};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(at(i).x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(at(i).y, want[i][1]) << i;
    }
    EXPECT_EQ(at(1).character[0], 'b');
    EXPECT_EQ(stats().chars, 4);

    // Blanks take a character's width and draw nothing.
    g.resetState();
    g.setFont(kFace, 8, 16, 0, 0, 0, 0xFFFFFFFF, 0);
    g.drawString("a b\tc\rd", 0, 0, 0, 0, 0xFFFFFF);
    ASSERT_EQ(queued(), 4u);
    EXPECT_FLOAT_EQ(at(1).x, 16.0f);
    EXPECT_FLOAT_EQ(at(2).x, 32.0f);
    EXPECT_FLOAT_EQ(at(3).x, 48.0f);
    EXPECT_EQ(stats().chars, 4);
    EXPECT_EQ(g.drawString("", 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(g.drawString(nullptr, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(queued(), 4u);
}

TEST_F(Engine, ATwoByteCharacterIsQueuedWithBothBytesAndTakesTwoWidths)
{
    g.setFont(kFace, 8, 16, 0, 0, 0, 0xFFFFFFFF, 0);
    // "啊" then "b".
    g.drawString("\xB0\xA1"
                 "b",
                 0, 0, 0, 0, 0xFFFFFF);
    ASSERT_EQ(queued(), 2u);
    EXPECT_EQ(chars(at(0)), std::string("\xB0\xA1\0\0", 4));
    EXPECT_FLOAT_EQ(at(1).x, 16.0f);

    // A lead byte cut off by the end is queued with a zero and ends the walk.
    const size_t before = queued();
    const int count = stats().chars;
    EXPECT_EQ(g.drawString("a\xB0", 0, 0, 0, 0, 0xFFFFFF), 0);
    EXPECT_EQ(stats().chars, count + 2);
    ASSERT_EQ(queued(), before + 2);
    EXPECT_EQ(chars(at(before + 1)), std::string("\xB0\0\0\0", 4));
    EXPECT_EQ(g.drawChar("\xB0", 0, 0, 0xFFFFFF), 1);
}

TEST_F(Engine, CharactersOutsideTheClipAndBlanksAreSkipped)
{
    g.setFont(kFace, 8, 16, 0, 0, 0, 0xFFFFFFFF, 0);
    g.setOrigin(10, 10);
    RECT saved;
    g.intersectClip(&saved, 0, 0, 100, 50); // absolute (10, 10, 110, 60)
    struct Case
    {
        const char* text;
        int x, y;
        int result;
    };
    const Case cases[] = {
        {"a", 0, 0, 1},   // inside
        {"a", 101, 0, 0}, // right of the clip
        {"a", 0, 51, 0},  // below
        {"a", -17, 0, 0}, // ends left of it (x + 2 widths)
        {"a", -16, 0, 1}, // reaches into it
        {"a", 0, -17, 0}, // above
        {"a", 0, -16, 1}, // reaches into it
        {" ", 0, 0, 0},   // a space
        {"\t", 0, 0, 0},  // a tab
        {"\r", 0, 0, 0},  // a return
        {"\n", 0, 0, 0},  // a line feed
        {"", 0, 0, 0},    // the end
    };
    int drawn = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.text[0]) << " at " << c.x << ", " << c.y);
        EXPECT_EQ(g.drawChar(c.text, c.x, c.y, 0xFFFFFF), c.result);
        drawn += c.result;
    }
    EXPECT_EQ(stats().chars, drawn);
    EXPECT_EQ(queued(), size_t(drawn));
}

// Layouts place characters by what the engine measures; the glyph cache
// draws from the same font description, so the two agree letter by letter.
TEST_F(Engine, MeasuredAdvancesAreTheFontsOwnAndHalfWidthForTheDefaultFace)
{
    const char song[] = "\xCB\xCE\xCC\xE5"; // the default face, 宋体
    const char zhong[] = "\xD6\xD0";        // 中
    struct Case
    {
        const char* face;
        int width, height;
        const char* text;
        int want; // -2: cannot be measured (-1)
    };
    const Case cases[] = {
        {song, -1, 16, "m", 8},    {song, -1, 16, "i", 8}, {song, 8, 16, zhong, 16}, {song, 10, 20, "S", 10},
        {song, -1, 20, zhong, 20}, {kFace, 8, 16, "W", 8}, {kFace, 8, 3, "W", -2},   {kFace, 8, 16, "", -2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.text << " " << c.width << " x " << c.height);
        const int got = g.measureChar(c.face, c.width, c.height, 0, 0, c.text);
        if (c.want == -2)
            EXPECT_EQ(got, -1);
        else
            EXPECT_EQ(got, c.want);
    }
    // A proportional face: wide letters wider than narrow ones, as GDI says.
    const int m = g.measureChar("DejaVu Sans", 8, 16, 0, 0, "m");
    const int i = g.measureChar("DejaVu Sans", 8, 16, 0, 0, "i");
    EXPECT_GT(m, i);
    EXPECT_GT(i, 0);
    // Measuring leaves the drawing state alone.
    g.setFont(kFace, 7, 14, 0, 0, 0, 0xFFFFFFFF, 0);
    const int index = g.fontIndex();
    g.measureChar(song, -1, 30, 700, 1, "x");
    EXPECT_EQ(g.fontIndex(), index);
    EXPECT_EQ(g.currentFont().font.lfHeight, 14);
}
