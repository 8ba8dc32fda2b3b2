// The input method's windows drawn by the runtime in custom-draw mode (with
// the recording renderer) and clicks on them: the composition with its
// colours and caret, its wrap at the screen's edge, the candidate window's
// places and height, the indicator, and the keys a click presses.
#include "imetest.h"

using namespace imetest;

namespace
{
class ImeWindowsTest : public ImeTest
{
protected:
    void SetUp() override
    {
        ImeTest::SetUp();
        start(true);
        cellFont();
        RECT focus{10, 50, 200, 70};
        screen->Ime_OnFocusIn(&focus);
        screen->Ime_SetPosition(30, 52);
    }
    struct Drawn
    {
        std::string text;
        int x, y;
        uint32_t colour;
    };
    std::vector<Drawn> drawn() const
    {
        std::vector<Drawn> out;
        for (const GfxCall& c : rec.callsOf("drawString"))
            out.push_back(Drawn{c.s(0), static_cast<int>(c.i(1)), static_cast<int>(c.i(2)),
                                static_cast<uint32_t>(c.i(5))});
        return out;
    }
    struct Filled
    {
        int x, y, w, h;
        uint32_t colour;
        bool operator==(const Filled&) const = default;
    };
    std::vector<Filled> filled() const
    {
        std::vector<Filled> out;
        for (const GfxCall& c : rec.callsOf("fillRect"))
            out.push_back(Filled{static_cast<int>(c.i(0)), static_cast<int>(c.i(1)), static_cast<int>(c.i(2)),
                                 static_cast<int>(c.i(3)), static_cast<uint32_t>(c.i(4))});
        return out;
    }
    // The keys a click presses are input: what the input method makes of
    // them arrives once the queue is pumped.
    LRESULT click(int x, int y)
    {
        const LRESULT r = SendMessageA(screenWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
        pump();
        return r;
    }
    bool handled(int x, int y)
    {
        const bool taken =
            screen->Ime_HandleMouse(WM_LBUTTONDOWN, POINT{x, y}, 0, static_cast<long>(MAKELPARAM(x, y)));
        pump();
        return taken;
    }
};

TEST_F(ImeWindowsTest, TheCompositionIsDrawnAtTheCaretInItsAttributesColoursWithACaretBar)
{
    ASSERT_TRUE(platform_win::ImeCompose("ab中", std::string("\x00\x01\x03\x03", 4), 1));
    const GfxState before = rec.state();
    screen->Ime_RenderComposition(&g);
    // Line height 18 (font 16 + 2); the caret offset (20, 2) from the focus.
    const std::vector<Filled> expected = {
        {30, 52, 8, 18, 0xC6000000},  // input
        {38, 52, 8, 18, 0xFF969696},  // target converted
        {46, 52, 16, 18, 0xFF969696}, // target not converted
        {37, 52, 2, 18, 0xFFFFFFFF},  // the caret bar before b
    };
    EXPECT_EQ(filled(), expected);
    auto texts = drawn();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "a");
    EXPECT_EQ(texts[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(texts[1].text, "b");
    EXPECT_EQ(texts[1].x, 38);
    EXPECT_EQ(texts[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(texts[2].text, "中");
    EXPECT_EQ(texts[2].colour, 0xFFFFFF00u);
    // The font is the one the text item gave, and alpha comes back.
    auto fonts = rec.callsOf("setFont");
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts[0].s(0), "SimSun");
    EXPECT_EQ(fonts[0].i(1), 8);
    EXPECT_EQ(fonts[0].i(2), 16);
    EXPECT_FLOAT_EQ(rec.state().alpha, before.alpha);

    // A caret at the end stands after the last character.
    ASSERT_TRUE(platform_win::ImeCompose("ab", "", 2));
    rec.clearLog();
    screen->Ime_RenderComposition(&g);
    EXPECT_EQ(filled().back(), (Filled{45, 52, 2, 18, 0xFFFFFFFF}));

    // Nothing in system draw, nor without a composition.
    screen->Ime_CustomDraw(0);
    rec.clearLog();
    screen->Ime_RenderComposition(&g);
    EXPECT_TRUE(rec.calls().empty());
}

TEST_F(ImeWindowsTest, ACompositionWiderThanTheScreenGoesOnAtTheLeftEdgeOneLineLower)
{
    screen->getImeGraph()->setScreenSize(50, 600);
    ASSERT_TRUE(platform_win::ImeCompose("abcde", "", 0));
    screen->Ime_RenderComposition(&g);
    auto texts = drawn();
    ASSERT_EQ(texts.size(), 5u);
    const int xs[] = {30, 38, 46, 0, 8};
    const int ys[] = {52, 52, 52, 70, 70};
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(texts[i].x, xs[i]) << i;
        EXPECT_EQ(texts[i].y, ys[i]) << i;
    }
    // A caret offset beyond the screen starts the line at the left edge.
    screen->Ime_SetPosition(60, 52);
    rec.clearLog();
    screen->Ime_RenderComposition(&g);
    texts = drawn();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].x, 0);
    EXPECT_EQ(texts[0].y, 70);
}

TEST_F(ImeWindowsTest, TheCandidateWindowGoesBelowAboveRightLeftOrToTheLeftEdge)
{
    platform_win::ImeSetLayout(reinterpret_cast<HKL>(uintptr_t{0xE0010411}));
    ASSERT_TRUE(platform_win::ImeCompose("abcd", "", 2));
    struct Case
    {
        const char* where;
        int sw, sh;
        std::vector<std::string> candidates;
        RECT rect;
    };
    // The composition starts at (30, 52); one line is 18 high, the
    // composition's x at the caret 16 and after it 24; entries "1 xx" are
    // 32 wide, and ten rows 160 high.
    const std::string wide(10, 'w');
    const Case cases[] = {
        {"below", 800, 600, {"xx", "yy"}, {30, 70, 62, 230}},
        {"below, moved in", 50, 600, {"xx", "yy"}, {18, 70, 50, 230}},
        {"right", 800, 200, {"xx", "yy"}, {54, 0, 86, 160}},
        {"left", 80, 200, {"xx", "yy"}, {14, 0, 46, 160}},
        {"left edge", 90, 200, {wide, "yy"}, {0, 0, 96, 160}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.where);
        screen->getImeGraph()->setScreenSize(c.sw, c.sh);
        ASSERT_TRUE(platform_win::ImeCandidates(c.candidates, 0, 9));
        screen->Ime_RenderComposition(&g);
        rec.clearLog();
        screen->Ime_RenderCandidateReadingWindow(&g);
        auto fills = filled();
        ASSERT_FALSE(fills.empty());
        // Always ten rows, however few candidates.
        EXPECT_EQ(fills[0], (Filled{static_cast<int>(c.rect.left), static_cast<int>(c.rect.top),
                                    static_cast<int>(c.rect.right - c.rect.left), 160, 0x80000000}));
        EXPECT_EQ(drawn().size(), 10u);
        const RECT& r = screen->getImeInfo()->candidateRect;
        EXPECT_EQ(r.left, c.rect.left);
        EXPECT_EQ(r.bottom, c.rect.bottom);
    }
}

TEST_F(ImeWindowsTest, ACandidateWindowThatDoesNotFitBelowGoesAboveAtTheCaret)
{
    platform_win::ImeSetLayout(reinterpret_cast<HKL>(uintptr_t{0xE0010411}));
    RECT focus{10, 300, 200, 320};
    screen->Ime_OnFocusIn(&focus);
    screen->Ime_SetPosition(30, 300);
    screen->getImeGraph()->setScreenSize(800, 400);
    ASSERT_TRUE(platform_win::ImeCompose("abcd", "", 2));
    ASSERT_TRUE(platform_win::ImeCandidates({"xx"}, 0, 9));
    screen->Ime_RenderComposition(&g);
    rec.clearLog();
    screen->Ime_RenderCandidateReadingWindow(&g);
    // Composition at (30, 300), caret x 16: the window ends at its top.
    const RECT& r = screen->getImeInfo()->candidateRect;
    EXPECT_EQ(r.left, 46);
    EXPECT_EQ(r.top, 140);
    EXPECT_EQ(r.right, 78);
    EXPECT_EQ(r.bottom, 300);
}

TEST_F(ImeWindowsTest, TheSelectedRowIsHighlighted)
{
    platform_win::ImeSetLayout(reinterpret_cast<HKL>(uintptr_t{0xE0010411}));
    ASSERT_TRUE(platform_win::ImeCandidates({"aa", "bb", "cc"}, 1, 9));
    screen->Ime_RenderCandidateReadingWindow(&g);
    auto fills = filled();
    ASSERT_EQ(fills.size(), 2u);
    // The background, then the selected row's band, one row (16) down.
    EXPECT_EQ(fills[1].y, fills[0].y + 16);
    EXPECT_EQ(fills[1].h, 16);
    EXPECT_EQ(fills[1].colour, 0x809E9E9Eu);
    auto texts = drawn();
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[1].text, "2 bb");
    EXPECT_EQ(texts[1].colour, 0xFFFFFFFFu);
    // 0xC8C8C8 through 5-6-5 and back.
    EXPECT_EQ(texts[0].colour, 0xFFCECBCEu);
}

TEST_F(ImeWindowsTest, TheIndicatorShowsEnWhileTheEngineIsOff)
{
    RECT r{0, 0, 100, 20};
    screen->Ime_OnFocusOut();
    screen->Ime_RenderIndicator(&r, &g);
    auto texts = drawn();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "En");
    EXPECT_EQ(texts[0].x, 1); // inside the margin
    EXPECT_EQ(texts[0].y, 1);

    RECT focus{10, 50, 200, 70};
    screen->Ime_OnFocusIn(&focus);
    rec.clearLog();
    screen->Ime_RenderIndicator(&r, &g);
    EXPECT_EQ(drawn().at(0).text, "\xD6\xD0");
    // English conversion of a Chinese input method.
    platform_win::ImeSetConversion(IME_CMODE_ALPHANUMERIC);
    rec.clearLog();
    screen->Ime_RenderIndicator(&r, &g);
    EXPECT_EQ(drawn().at(0).text, "En");

    // In system draw the input method's open status decides.
    screen->Ime_CustomDraw(0);
    rec.clearLog();
    screen->Ime_RenderIndicator(&r, &g);
    EXPECT_EQ(drawn().at(0).text, "\xD6\xD0");
    platform_win::ImeSetOpen(false);
    rec.clearLog();
    screen->Ime_RenderIndicator(&r, &g);
    EXPECT_EQ(drawn().at(0).text, "En");
}

TEST_F(ImeWindowsTest, AClickOnTheCompositionMovesItsCaretThere)
{
    ASSERT_TRUE(platform_win::ImeCompose("ab中d", "", 0));
    screen->Ime_RenderComposition(&g); // anchor (30, 52)
    struct Case
    {
        int x;
        int caret;
    };
    // a 30-38, b 38-46, 中 46-62, d 62-70.
    for (const Case& c : {Case{57, 4}, Case{35, 1}, Case{49, 2}, Case{68, 5}, Case{31, 0}})
    {
        SCOPED_TRACE(c.x);
        reached().clear();
        EXPECT_EQ(click(c.x, 55), 0);
        EXPECT_EQ(ImeEngine::caretByte(), c.caret);
        // Consumed: the tree never hears of it.
        EXPECT_TRUE(reachedOf(WM_LBUTTONDOWN).empty());
        screen->Ime_RenderComposition(&g);
    }
    // Below the line: not the composition.
    EXPECT_FALSE(handled(35, 52 + 16));
}

TEST_F(ImeWindowsTest, AClickOnAVerticalCandidateRowPressesItsDigit)
{
    platform_win::ImeSetLayout(reinterpret_cast<HKL>(uintptr_t{0xE0010404}));
    ASSERT_TRUE(platform_win::ImeCompose("ab", "", 2));
    ASSERT_TRUE(platform_win::ImeCandidates({"cat", "dog", "emu"}, 0, 9));
    screen->Ime_RenderCandidateReadingWindow(&g);
    const RECT r = screen->getImeInfo()->candidateRect;
    // A row past the list is taken and presses nothing.
    EXPECT_TRUE(handled(r.left + 2, r.top + 5 * 16 + 3));
    EXPECT_TRUE(platform_win::ImeCandidatesOpen());
    EXPECT_TRUE(charsArrived().empty());
    // Outside the window: not taken.
    EXPECT_FALSE(handled(r.right + 2, r.top + 3));
    // The second row picks "dog".
    EXPECT_EQ(click(r.left + 2, r.top + 16 + 3), 0);
    EXPECT_FALSE(platform_win::ImeCandidatesOpen());
    EXPECT_EQ(charsArrived(), "dog");
}

TEST_F(ImeWindowsTest, AClickOnAHorizontalCandidatePressesItsDigit)
{
    ASSERT_TRUE(platform_win::ImeCompose("ab", "", 2));
    ASSERT_TRUE(platform_win::ImeCandidates({"cat", "dog", "emu"}, 0, 9));
    screen->Ime_RenderCandidateReadingWindow(&g);
    EXPECT_EQ(screen->getImeInfo()->candidateLine, "1cat 2dog 3emu");
    const RECT r = screen->getImeInfo()->candidateRect;
    // "3emu" starts at byte 10.
    EXPECT_TRUE(handled(r.left + 11 * 8 + 2, r.top + 3));
    EXPECT_EQ(charsArrived(), "emu");
}

TEST_F(ImeWindowsTest, TheTenthRowPressesZero)
{
    platform_win::ImeSetLayout(reinterpret_cast<HKL>(uintptr_t{0xE0010404}));
    std::vector<std::string> list;
    for (char c = 'a'; c <= 'l'; ++c)
        list.push_back(std::string(3, c));
    ASSERT_TRUE(platform_win::ImeCandidates(list, 0, 10));
    screen->Ime_RenderCandidateReadingWindow(&g);
    const RECT r = screen->getImeInfo()->candidateRect;
    EXPECT_TRUE(handled(r.left + 2, r.top + 9 * 16 + 3));
    EXPECT_EQ(charsArrived(), "jjj");
}
} // namespace
