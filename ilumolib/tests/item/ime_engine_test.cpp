// The input-method engine driven by the scripted input method: the screen's
// flags, layouts and their candidate pages, numbering, paging, system-draw
// composition, the lost modifier key-up, readings of unknown and known
// Traditional Chinese input methods, and their identification.
#include "imetest.h"

using namespace imetest;

namespace
{
// Drives the engine from both ends: the scripted input method composes, offers candidates or
// commits, and the screen's Ime_ calls switch modes, focus and position. Results are read from the
// engine's class-wide accessors, from the messages that got through to the window and from the
// characters that arrived. start(true) selects custom draw, where the engine keeps the
// composition, and start(false) system draw, where the input method shows it. A layout change
// alters language, numbering and identification, so tests set the layout before composing or
// opening candidates, and any file description before the layout it belongs to.
class ImeEngineTest : public ImeTest
{
};

// The suffix is the index in the whole list, so numbered("c", 3) gives c0, c1, c2 and an entry's
// text tells which page it came from.
std::vector<std::string> numbered(const char* prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// Goes through uintptr_t so that a layout with its top bit set, such as 0xE0010804, is widened
// with zeros where pointers have 64 bits.
HKL hkl(uint32_t layout)
{
    return reinterpret_cast<HKL>(static_cast<uintptr_t>(layout));
}

TEST_F(ImeEngineTest, InitMakesTheFlagsOneAndCustomDrawTogglesBitTwo)
{
    ASSERT_EQ(IME_ScreenInfo::FLAGS, 3u);
    // Ime_Init is called directly instead of start(), so the flags can be seen before a draw mode
    // is chosen. They go from 3 to 1, and custom draw then adds the 2.
    screen->Ime_Init();
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 1u);
    EXPECT_TRUE(ImeEngine::isInitialized());
    EXPECT_FALSE(ImeEngine::isDisabled());
    EXPECT_TRUE(ImeEngine::isEnabled());
    screen->Ime_CustomDraw(1);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 3u);
    screen->Ime_CustomDraw(0);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 1u);
    // Turned off, the input method leaves the window.
    screen->Ime_Enable(0);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 0u);
    EXPECT_FALSE(ImeEngine::isEnabled());
    EXPECT_EQ(ImmGetContext(screenWnd), nullptr);
    screen->Ime_Enable(1);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 1u);
    EXPECT_NE(ImmGetContext(screenWnd), nullptr);
}

TEST_F(ImeEngineTest, EachLanguageHasItsIndicatorAndCandidateDirection)
{
    struct Case
    {
        uint32_t layout;
        std::string indicator;
        bool vertical;
        std::string firstEntry;
    };
    // Order matters here: the English check after the loop expects the vertical direction left by
    // the last row. Vertical pages put a space between number and text, horizontal ones do not.
    // The indicators are raw bytes, since they depend on the layout's code page.
    const Case cases[] = {
        {0xE0010804, "\xD6\xD0", false, "1ab"}, {0xE0010404, "\xA4\xA4", true, "1 ab"},
        {0xE0010411, "\x82\xA0", true, "1 ab"}, {0xE0010412, "\xB0\xA1", false, "1ab"},
        {0xE0011004, "A", true, "1 ab"},
    };
    start(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.layout));
        platform_win::ImeSetLayout(hkl(c.layout));
        EXPECT_EQ(ImeEngine::layout(), c.layout);
        EXPECT_EQ(std::string(ImeEngine::indicatorText()), c.indicator);
        EXPECT_EQ(ImeEngine::verticalCandidates(), c.vertical);
        ASSERT_TRUE(platform_win::ImeCandidates({"ab", "cd"}, 0, 9));
        EXPECT_EQ(std::string(ImeEngine::entry(0)), c.firstEntry);
        platform_win::ImeCloseCandidates();
        EXPECT_FALSE(ImeEngine::candidateShown());
        EXPECT_EQ(ImeEngine::entryCount(), 0);
    }
    // An English layout keeps the direction the last one set.
    platform_win::ImeSetLayout(hkl(0x04090409));
    EXPECT_EQ(std::string(ImeEngine::indicatorText()), "A");
    EXPECT_TRUE(ImeEngine::verticalCandidates());
    EXPECT_EQ(ImeEngine::codePage(), 1252);
}

TEST_F(ImeEngineTest, CandidatesAreNumberedFromOneExceptUnderTheZeroBasedLayout)
{
    struct Case
    {
        uint32_t layout;
        std::vector<std::string> entries;
    };
    // Counting from one, the tenth entry wraps to 0, as in (9 + 1) % 10. The zero-based layout
    // uses the index itself, so its tenth entry is 9.
    const Case cases[] = {
        {0xE0010411, {"1 c0", "2 c1", "3 c2", "4 c3", "5 c4", "6 c5", "7 c6", "8 c7", "9 c8", "0 c9"}},
        {0xE0060404, {"0 c0", "1 c1", "2 c2", "3 c3", "4 c4", "5 c5", "6 c6", "7 c7", "8 c8", "9 c9"}},
    };
    start(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.layout));
        platform_win::ImeSetLayout(hkl(c.layout));
        // Twelve candidates overfill the page of ten, so c10 and c11 stay off it.
        ASSERT_TRUE(platform_win::ImeCandidates(numbered("c", 12), 0, 10));
        EXPECT_EQ(ImeEngine::pageSize(), 10);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(std::string(ImeEngine::entry(i)), c.entries[static_cast<size_t>(i)]) << i;
        platform_win::ImeCloseCandidates();
    }
}

TEST_F(ImeEngineTest, TheSelectionPicksThePageAndIsCountedFromItsStart)
{
    start(true);
    platform_win::ImeSetLayout(hkl(0xE0010411));
    ASSERT_TRUE(platform_win::ImeCandidates(numbered("c", 25), 20, 9));
    EXPECT_EQ(ImeEngine::entryCount(), 25);
    // Pages start at multiples of the page size: 20 / 9 is 2, so this page starts at 18 and the
    // selection is 20 - 18 = 2. The entry count stays that of the whole list, 25, though only c18
    // to c24 fill this page.
    EXPECT_EQ(ImeEngine::selection(), 2);
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(std::string(ImeEngine::entry(j)), std::to_string(j + 1) + " c" + std::to_string(18 + j))
            << j;
    EXPECT_EQ(std::string(ImeEngine::entry(7)), "");
    // A page size above ten is held to ten entries.
    ASSERT_TRUE(platform_win::ImeCandidates(numbered("c", 25), 13, 12));
    // The limit applies before the page is worked out: with 10 the page of candidate 13 starts at
    // 10 and the selection is 3. With 12 it would start at 12 and give 1.
    EXPECT_EQ(ImeEngine::pageSize(), 10);
    EXPECT_EQ(ImeEngine::selection(), 3);
    EXPECT_EQ(std::string(ImeEngine::entry(0)), "1 c10");

    // Input methods of Simplified Chinese, Korean and Traditional Chinese
    // that are not known show no selection.
    for (uint32_t layout : {0xE0010804u, 0xE0010412u, 0xE0010404u})
    {
        platform_win::ImeSetLayout(hkl(layout));
        ASSERT_TRUE(platform_win::ImeCandidates(numbered("c", 25), 20, 9));
        EXPECT_EQ(ImeEngine::selection(), -1) << layout;
    }
}

TEST_F(ImeEngineTest, SystemDrawTakesTheStartHidesTheCaretAndKeepsTheWindowAtTheCaret)
{
    start(false);
    RECT focus{10, 50, 200, 70};
    screen->Ime_OnFocusIn(&focus);
    screen->Ime_SetPosition(40, 52);
    HIMC context = ImmGetContext(screenWnd);
    ASSERT_NE(context, nullptr);
    COMPOSITIONFORM form{};
    ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
    EXPECT_EQ(form.dwStyle, static_cast<DWORD>(CFS_POINT));
    EXPECT_EQ(form.ptCurrentPos.x, 40);
    EXPECT_EQ(form.ptCurrentPos.y, 52);

    EXPECT_FALSE(screen->Ime_IsHideCaret());
    ASSERT_TRUE(platform_win::ImeCompose("ni", "", 2));
    // The engine takes the start message for itself, yet it must still note the composition,
    // because the caret is hidden from here until the commit. The end message, checked below, does
    // go through to the window.
    EXPECT_TRUE(reachedOf(WM_IME_STARTCOMPOSITION).empty());
    EXPECT_TRUE(screen->Ime_IsHideCaret());
    // The caret moves while composing: the window goes with it.
    screen->Ime_SetPosition(60, 55);
    ASSERT_TRUE(ImmGetCompositionWindow(context, &form));
    EXPECT_EQ(form.ptCurrentPos.x, 60);
    EXPECT_EQ(form.ptCurrentPos.y, 55);
    EXPECT_EQ(platform_win::ImeTextInputRect().left, 60);
    // The engine keeps nothing of a composition the input method draws.
    EXPECT_STREQ(ImeEngine::compositionText(), "");

    ASSERT_TRUE(platform_win::ImeCommit("hi"));
    EXPECT_FALSE(screen->Ime_IsHideCaret());
    EXPECT_EQ(reachedOf(WM_IME_ENDCOMPOSITION).size(), 1u);
    // The input method itself makes characters of the result.
    pump();
    EXPECT_EQ(charsArrived(), "hi");
}

TEST_F(ImeEngineTest, CustomDrawKeepsTheCompositionAndSendsTheResultAsCharacters)
{
    start(true);
    // Attributes run parallel to the bytes, one for each, so both bytes of a character carry the
    // same value. The caret is given in bytes too: byte 2 lies after one two-byte character, hence
    // caretChar 1.
    ASSERT_TRUE(platform_win::ImeCompose("\xC4\xE3\xBA\xC3", "\x01\x01\x03\x03", 2));
    EXPECT_TRUE(screen->Ime_IsHideCaret());
    EXPECT_STREQ(ImeEngine::compositionText(), "\xC4\xE3\xBA\xC3");
    EXPECT_EQ(ImeEngine::compositionAttributes()[0], 1);
    EXPECT_EQ(ImeEngine::compositionAttributes()[3], 3);
    EXPECT_EQ(ImeEngine::caretByte(), 2);
    EXPECT_EQ(ImeEngine::caretChar(), 1);
    // None of the composition's messages reaches the window.
    EXPECT_TRUE(reachedOf(WM_IME_STARTCOMPOSITION).empty());
    EXPECT_TRUE(reachedOf(WM_IME_COMPOSITION).empty());

    ASSERT_TRUE(platform_win::ImeCommit("\xC4\xE3\xBA\xC3"));
    // No pump is needed, unlike in system draw: the characters have arrived by the time the commit
    // returns.
    EXPECT_EQ(charsArrived(), "\xC4\xE3\xBA\xC3");
    EXPECT_STREQ(ImeEngine::compositionText(), "");
    EXPECT_FALSE(screen->Ime_IsHideCaret());
    // The window hears of the context without the input method's windows.
    reached().clear();
    SendMessageA(screenWnd, WM_IME_SETCONTEXT, TRUE, static_cast<LPARAM>(ISC_SHOWUIALL));
    ASSERT_EQ(reachedOf(WM_IME_SETCONTEXT).size(), 1u);
    // The show flags are stripped from lParam before the window sees the message, so default
    // handling is not asked to show the input method's own windows over the custom drawing.
    EXPECT_EQ(reachedOf(WM_IME_SETCONTEXT)[0].lParam, 0);
}

TEST_F(ImeEngineTest, ALostShiftKeyUpIsMadeUpWhenTheNextKeyIsReleased)
{
    start(true);
    // Empties the queue first, so that a key-up found below can only come from the releases sent
    // here.
    pump();
    MSG m;
    SendMessageA(screenWnd, WM_KEYDOWN, VK_SHIFT, 0x002A0001);
    // The input method kept Shift's key-up; A goes up.
    SendMessageA(screenWnd, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYUP, WM_KEYUP, PM_REMOVE));
    EXPECT_EQ(m.hwnd, screenWnd);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_SHIFT));
    // The made-up message keeps Shift's scan code 0x2A and repeat count 1 from the key-down and
    // adds the two top bits that mark a release: 0x002A0001 | 0xC0000000.
    EXPECT_EQ(static_cast<uint32_t>(m.lParam), 0xC02A0001u);
    // The key-up was only queued. Dispatching it delivers Shift's release to the window, which the
    // check with B depends on.
    DispatchMessageA(&m);
    // Once released, nothing more is made up.
    SendMessageA(screenWnd, WM_KEYUP, 'B', static_cast<LPARAM>(0xC0300001u));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_KEYUP, WM_KEYUP, PM_REMOVE));
    // A Shift that went up itself makes nothing.
    SendMessageA(screenWnd, WM_KEYDOWN, VK_SHIFT, 0x002A0001);
    SendMessageA(screenWnd, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001u));
    SendMessageA(screenWnd, WM_KEYUP, 'C', static_cast<LPARAM>(0xC02E0001u));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_KEYUP, WM_KEYUP, PM_REMOVE));
}

TEST_F(ImeEngineTest, AnUnknownTraditionalInputMethodsCompositionShowsAsAOneLineReading)
{
    start(true);
    platform_win::ImeSetLayout(hkl(0xE0010404));
    ASSERT_EQ(ImeEngine::imeId(0), 0u);
    const std::string typed = "中文輸入法";
    const std::string big5 = inCodePage(typed, 950);
    ASSERT_EQ(big5.size(), 10u);
    ASSERT_TRUE(platform_win::ImeCompose(typed, "", static_cast<int>(typed.size())));
    EXPECT_TRUE(ImeEngine::readingShown());
    EXPECT_TRUE(ImeEngine::oneLineReading());
    // Five characters were typed but the reading holds four, each entry being one two-byte
    // character. The line of text is therefore the first 8 of the 10 bytes.
    EXPECT_EQ(ImeEngine::entryCount(), 4);
    EXPECT_EQ(ImeEngine::selection(), -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(ImeEngine::entry(i)), big5.substr(static_cast<size_t>(2 * i), 2)) << i;
    EXPECT_EQ(std::string(ImeEngine::oneLineReadingText()), big5.substr(0, 8));
    // No composition is drawn: its first four characters are zeroed.
    EXPECT_STREQ(ImeEngine::compositionText(), "");
    // Reads past the terminator on purpose: 4 characters of 2 bytes are zeroed, and the fifth
    // still stands in the buffer at offset 8.
    EXPECT_EQ(std::string(ImeEngine::compositionText() + 8), big5.substr(8));

    // Drawn as one line.
    cellFont();
    screen->Ime_RenderCandidateReadingWindow(&g);
    auto texts = rec.callsOf("drawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].s(0), big5.substr(0, 8));
}

TEST_F(ImeEngineTest, KnownInputMethodsAreIdentifiedByLayoutNameAndVersion)
{
    struct Case
    {
        uint32_t layout;
        platform_win::ImeFile file;
        uint32_t id;
        uint32_t low;
    };
    // The id joins the file version's major and minor numbers to the layout's low word: 0x00050001
    // with 0xE0080404 gives 0x05010404. The second value is the low word of the version's other
    // half, so 0x00020007 gives 7. An unknown input method has 0 for both.
    const Case cases[] = {
        {0xE0080404, {"tintlgnt.ime", 0x00050001, 0x00020007, false}, 0x05010404, 7},
        {0xE00E0804, {"MSSCIPYA.IME", 0x00050003, 0x00000001, false}, 0x05030804, 1},
        // A version the layout's language never had.
        {0xE00E0804, {"MSSCIPYA.IME", 0x00050001, 0, false}, 0, 0},
        // Another file name.
        {0xE0080404, {"other.ime", 0x00050001, 0, false}, 0, 0},
        // The reading entry point makes any name and version known.
        {0xE0090404, {"other.ime", 0x00070007, 3, true}, 0x07070404, 3},
        // But only on the five layouts.
        {0xE0010404, {"TINTLGNT.IME", 0x00050001, 0, true}, 0, 0},
        // No file at all.
        {0xE00A0404, {"", 0, 0, false}, 0, 0},
    };
    start(true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file.name + " " + std::to_string(c.layout));
        platform_win::ImeSetFile(hkl(c.layout), c.file);
        // Identification is cached per layout: a change of layout asks again.
        platform_win::ImeSetLayout(hkl(0xE0010804));
        ASSERT_EQ(ImeEngine::imeId(0), 0u);
        platform_win::ImeSetLayout(hkl(c.layout));
        EXPECT_EQ(ImeEngine::imeId(0), c.id);
        EXPECT_EQ(ImeEngine::imeId(1), c.low);
        EXPECT_EQ(ImeEngine::imeId(2), 0u);
    }
}

TEST_F(ImeEngineTest, AKnownInputMethodsReadingIsCutToSixteenCharacters)
{
    const uint32_t layout = 0xE0090404;
    // The file is described before its layout becomes current, because identification happens on
    // the change and its result is then cached.
    platform_win::ImeSetFile(hkl(layout), {"reading.ime", 0x00050001, 0, true});
    start(true);
    platform_win::ImeSetLayout(hkl(layout));
    ASSERT_NE(ImeEngine::imeId(0), 0u);
    // The input method shows no reading window of its own.
    BOOL shown = TRUE;
    EXPECT_GE(platform_win::ImeShowReadingWindowCalls(&shown), 1);
    EXPECT_EQ(shown, FALSE);

    std::string typed;
    for (int i = 0; i < 20; ++i)
        typed += "中";
    const std::string one = inCodePage("中", 950);
    ASSERT_EQ(one.size(), 2u);
    // Twenty characters exceed the limit of sixteen. The caret at 3 is reported in two units:
    // entry 3 for the selection, and byte 6 for the one-line text, where each character takes two
    // bytes.
    ASSERT_TRUE(platform_win::ImeReading(typed, 3, false));
    EXPECT_TRUE(ImeEngine::readingShown());
    EXPECT_TRUE(ImeEngine::oneLineReading());
    EXPECT_EQ(ImeEngine::entryCount(), 16);
    EXPECT_EQ(ImeEngine::selection(), 3);
    EXPECT_EQ(std::string(ImeEngine::entry(9)), one);
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += one;
    EXPECT_EQ(std::string(ImeEngine::oneLineReadingText()), sixteen);
    EXPECT_EQ(ImeEngine::oneLineReadingSelection(), 6);

    // A vertical reading goes to a four-row window.
    ASSERT_TRUE(platform_win::ImeReading("中文", 0, true));
    EXPECT_FALSE(ImeEngine::oneLineReading());
    EXPECT_EQ(ImeEngine::entryCount(), 2);
    EXPECT_EQ(std::string(ImeEngine::entry(2)), "");
    cellFont();
    screen->Ime_RenderCandidateReadingWindow(&g);
    auto fills = rec.callsOf("fillRect");
    ASSERT_FALSE(fills.empty());
    // The window keeps its height of four rows of 16 pixels although the reading has two
    // characters, and the empty rows are drawn as well, which makes four drawString calls.
    EXPECT_EQ(fills[0].i(3), 4 * 16);
    EXPECT_EQ(rec.callsOf("drawString").size(), 4u);
}

TEST_F(ImeEngineTest, AnUnknownInputMethodsPrivateNotificationCollectsNoReading)
{
    platform_win::ImeSetFile(hkl(0xE0010404), {"reading.ime", 0x00050001, 0, true});
    start(true);
    platform_win::ImeSetLayout(hkl(0xE0010404));
    ASSERT_EQ(ImeEngine::imeId(0), 0u);
    // The file offers the reading entry point, but its layout is not one that can be known, so the
    // id stays 0 and the notification is ignored.
    ASSERT_TRUE(platform_win::ImeReading("\xA4\xA1", 0, false));
    EXPECT_FALSE(ImeEngine::readingShown());
    EXPECT_EQ(ImeEngine::entryCount(), 0);
}

TEST_F(ImeEngineTest, ParseNumberReadsDecimalAndHexadecimal)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Reading stops at the first character that is not a digit of the base, so "0XfF!" gives 15 *
    // 16 + 15 = 255. Without a leading digit the value is 0, and an x counts as a prefix only
    // after a 0.
    for (const Case& c : {Case{"936", 936}, Case{"0x3A8", 0x3A8}, Case{"0XfF!", 255}, Case{"12ab", 12},
                          Case{"", 0}, Case{"x12", 0}})
        EXPECT_EQ(ImeEngine::parseNumber(c.text), c.value) << c.text;
}

TEST_F(ImeEngineTest, LeavingTheFocusCancelsTheCompositionAndDetaches)
{
    start(true);
    ASSERT_TRUE(platform_win::ImeCompose("ab", "", 1));
    ASSERT_TRUE(platform_win::ImeCandidates({"x", "y"}, 0, 9));
    // Leaving cancels instead of committing: "ab" must not arrive as characters, which the empty
    // charsArrived() below confirms.
    screen->Ime_OnFocusOut();
    EXPECT_FALSE(platform_win::ImeComposing());
    EXPECT_FALSE(platform_win::ImeCandidatesOpen());
    EXPECT_FALSE(ImeEngine::candidateShown());
    EXPECT_STREQ(ImeEngine::compositionText(), "");
    EXPECT_FALSE(ImeEngine::isEnabled());
    EXPECT_EQ(ImmGetContext(screenWnd), nullptr);
    EXPECT_TRUE(charsArrived().empty());
    RECT focus{0, 0, 50, 20};
    screen->Ime_OnFocusIn(&focus);
    EXPECT_TRUE(ImeEngine::isEnabled());
    EXPECT_EQ(ImeEngine::inputState(), 1);
}
} // namespace

namespace
{
TEST_F(ImeEngineTest, KoreanTypesTheCompositionInPlaceAndTakesItBackAsItChanges)
{
    start(true);
    platform_win::ImeSetLayout(hkl(0xE0010412));
    EXPECT_EQ(ImeEngine::mode(), 3);
    // Writes the arrived messages as one string: typed characters as they are, the backspace
    // character as <bs>, and key-down and key-up as + and - with L, R or B. It clears the list
    // afterwards, so each call shows only what is new.
    auto keys = []()
    {
        std::string out;
        for (const MSG& m : arrived())
        {
            if (m.message == WM_CHAR)
                out += m.wParam == 8 ? std::string("<bs>") : std::string(1, static_cast<char>(m.wParam));
            else if (m.message == WM_KEYDOWN || m.message == WM_KEYUP)
            {
                const char* name = m.wParam == VK_LEFT ? "L" : m.wParam == VK_RIGHT ? "R" : "B";
                out += std::string(m.message == WM_KEYDOWN ? "+" : "-") + name;
            }
        }
        arrived().clear();
        return out;
    };
    // Throws away whatever the start and the layout change left behind.
    keys();
    ASSERT_TRUE(platform_win::ImeCompose("ab", "", 1));
    // Typed, then the caret taken back to its place in the composition.
    EXPECT_EQ(keys(), "ab+L-L");
    ASSERT_TRUE(platform_win::ImeCompose("abc", "", 3));
    // To the end, the old composition erased, the new one typed.
    EXPECT_EQ(keys(), "+R-R+B<bs>+B<bs>-Babc");
    ASSERT_TRUE(platform_win::ImeCommit("xy"));
    EXPECT_EQ(keys(), "+B<bs>+B<bs>+B<bs>-Bxy");
    // A later composition does not erase the result.
    ASSERT_TRUE(platform_win::ImeCompose("q", "", 1));
    // The commit ends the engine's claim on typed text. If it still counted "xy" as its own, two
    // backspaces would come before the q.
    EXPECT_EQ(keys(), "q");
}
} // namespace
