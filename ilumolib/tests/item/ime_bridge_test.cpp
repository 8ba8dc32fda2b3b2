// The screen's input-method bridge: measuring positions in text, the 5-6-5
// colour, drawing only while graphics are set, the alpha of a fill given
// back, and the font a text item hands the hooks.
#include "imetest.h"

using namespace imetest;

namespace
{
// Measures text, packs colours and draws through the screen's input-method bridge. Setup order
// matters: the base fixture comes first because the screen is used next, then the engine starts in
// custom draw, the cell font is set and the bridge is fetched. Measuring tests compare numbers,
// while drawing tests hand over graphics and then read the recorder's log.
class ImeBridgeTest : public ImeTest
{
protected:
    void SetUp() override
    {
        ImeTest::SetUp();
        start(true); // the lead bytes of the Simplified Chinese layout
        cellFont();
        bridge = screen->getImeGraph();
    }
    IME_GraphConcept* bridge = nullptr;
};

TEST_F(ImeBridgeTest, XToCharGivesTheCharacterAndTheHalfUnderX)
{
    const char* text = "a中b"; // a 0-8, 中 8-24, b 24-32
    struct Case
    {
        int x;
        int position;
        int trailing;
        int result;
    };
    // Positions are byte offsets: 中 takes bytes 1 and 2, so b is 3 and the end is 4. A right edge
    // still belongs to its character. The middle pixel counts as the second half: 中 spans 8 to 24,
    // so 15 gives trailing 0 and 16 gives 1.
    const Case cases[] = {
        {3, 0, 0, 0},  {4, 0, 1, 0},  {8, 0, 1, 0},  {9, 1, 0, 0},  {15, 1, 0, 0},
        {16, 1, 1, 0}, {24, 1, 1, 0}, {25, 3, 0, 0}, {33, 4, 1, 1}, {500, 4, 1, 1},
    };
    for (const Case& c : cases)
    {
        int position = -1, trailing = -1;
        EXPECT_EQ(bridge->xToChar(text, c.x, &position, &trailing), c.result) << c.x;
        EXPECT_EQ(position, c.position) << c.x;
        EXPECT_EQ(trailing, c.trailing) << c.x;
    }
}

TEST_F(ImeBridgeTest, CharToXMeasuresUpToOrPastTheCharacter)
{
    const char* text = "a中b";
    struct Case
    {
        int position;
        int trailing;
        int x;
    };
    // Trailing 1 adds the character's own width: 中 starts at 8 and is 16 wide, giving 24. At the
    // end, position 4, trailing changes nothing.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 1, 8}, Case{1, 0, 8}, Case{1, 1, 24}, Case{3, 1, 32},
                          Case{4, 1, 32}, Case{4, 0, 32}})
    {
        int x = -1;
        EXPECT_EQ(bridge->charToX(text, c.position, c.trailing, &x), 1);
        EXPECT_EQ(x, c.x) << c.position << " " << c.trailing;
    }
}

TEST_F(ImeBridgeTest, SetColorKeepsFiveSixFive)
{
    struct Case
    {
        uint32_t colour;
        uint32_t kept;
    };
    // The top byte is dropped. For 0xFF808080 the channels shrink to 16, 32 and 16, and 16 << 11 |
    // 32 << 5 | 16 is 0x8410.
    for (const Case& c : {Case{0x00FFFFFF, 0xFFFF}, Case{0x00000000, 0}, Case{0x00FF0000, 0xF800},
                          Case{0x0000FF00, 0x07E0}, Case{0x000000FF, 0x001F}, Case{0xFF808080, 0x8410}})
    {
        EXPECT_EQ(bridge->setColor(c.colour), c.kept) << std::hex << c.colour;
        EXPECT_EQ(bridge->getColor(), c.kept);
    }
}

TEST_F(ImeBridgeTest, NothingIsDrawnWithoutGraphics)
{
    RECT r{0, 0, 10, 10};
    bridge->setGraphics(&g);
    // Taking away graphics that were set shows that the bridge does not go on drawing with the
    // earlier ones.
    bridge->setGraphics(nullptr);
    bridge->drawText("ab", &r, -1);
    bridge->fillRect(&r, 0xFF000000);
    EXPECT_TRUE(rec.calls().empty());
    // Graphics without a renderer draw nothing either.
    Graphics bare;
    bridge->setGraphics(&bare);
    bridge->drawText("ab", &r, -1);
    bridge->fillRect(&r, 0xFF000000);
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(ImeBridgeTest, AFillScalesTheAlphaByItsOwnAndGivesItBack)
{
    bridge->setGraphics(&g);
    rec.setAlpha(0.5f);
    rec.clearLog();
    RECT r{5, 6, 25, 16};
    // A top byte of 0 would scale the alpha to zero, and no later factor could bring it back. The
    // fill scales by 0.00001 instead: 0.5 becomes 0.000005, and 100000 restores it, up to float
    // rounding.
    bridge->fillRect(&r, 0x00123456);
    auto calls = rec.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, "scaleAlpha");
    EXPECT_FLOAT_EQ(static_cast<float>(calls[0].d(0)), 0.00001f);
    EXPECT_EQ(calls[1].text(), "fillRect(5, 6, 20, 10, 0x00123456)");
    EXPECT_EQ(calls[2].op, "scaleAlpha");
    EXPECT_FLOAT_EQ(static_cast<float>(calls[2].d(0)), 100000.0f);
    EXPECT_NEAR(rec.getAlpha(), 0.5f, 1e-4f);

    rec.clearLog();
    bridge->fillRect(&r, 0x80123456);
    EXPECT_FLOAT_EQ(static_cast<float>(rec.calls()[0].d(0)), 128.0f / 255.0f);
    EXPECT_NEAR(rec.getAlpha(), 0.5f, 1e-4f);
}

TEST_F(ImeBridgeTest, DrawTextSelectsTheFontAndDrawsThePart)
{
    bridge->setGraphics(&g);
    bridge->setColor(0x00FF0000);
    RECT r{7, 9, 100, 30};
    bridge->drawText("abcdef", &r, 3);
    auto fonts = rec.callsOf("setFont");
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].s(0), "SimSun");
    auto texts = rec.callsOf("drawString");
    ASSERT_EQ(texts.size(), 1u);
    // The count of 3 cuts the text to "abc", placed at the rectangle's left and top.
    EXPECT_EQ(texts[0].text(), "drawString(\"abc\", 7, 9, 0, 0, 0xFFFF0000)");
}

TEST_F(ImeBridgeTest, SetFontFillsAGb2312FontAndTheRecordTakesItWithTheColour)
{
    const std::string longFace(40, 'f');
    screen->Ime_SetFont(6, -12, 700, 1, 1, longFace.c_str(), 3, 0xFF112233, 4);
    const LOGFONTA& f = bridge->getLogFont();
    EXPECT_EQ(f.lfWidth, 6);
    EXPECT_EQ(f.lfHeight, -12);
    EXPECT_EQ(f.lfWeight, 700);
    EXPECT_EQ(f.lfItalic, 1);
    EXPECT_EQ(f.lfUnderline, 1);
    EXPECT_EQ(f.lfCharSet, 134);
    EXPECT_EQ(f.lfOutPrecision, 4);
    EXPECT_EQ(f.lfQuality, 5);
    EXPECT_EQ(f.lfPitchAndFamily, 0x30);
    // The 40-character name is cut to leave room for the terminating zero.
    EXPECT_EQ(std::string(f.lfFaceName), longFace.substr(0, sizeof f.lfFaceName - 1));
    EXPECT_EQ(screen->getImeInfo()->editTextColour, 0xFF112233u);
    EXPECT_EQ(std::memcmp(&screen->getImeInfo()->compositionFont, &f, sizeof f), 0);
    // The composition font goes to the input method in system draw.
    screen->Ime_CustomDraw(0);
    RECT focus{0, 0, 10, 10};
    screen->Ime_OnFocusIn(&focus);
    LOGFONTA given{};
    ASSERT_TRUE(ImmGetCompositionFontA(ImmGetContext(screenWnd), &given));
    EXPECT_EQ(given.lfWeight, 700);
    EXPECT_EQ(given.lfCharSet, 134);
}
} // namespace
