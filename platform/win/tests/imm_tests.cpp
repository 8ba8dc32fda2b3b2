// The input-method layer with the scripted input method: message order and
// flags, the composition and candidate list through the narrow and wide
// calls, keys the method takes, notifications, contexts, its file and entry
// points, layouts and code pages, and text measuring.
#include <cstring>
#include <string>
#include <vector>

#include "wintest.h"

using wintest::log;

namespace
{
// Drives a scripted input method through the platform_win calls and checks what windows and the
// Imm functions then report. Tests on the Ime fixture start from a reset method, a focused window
// and an empty message log. A scripted action is followed by a pump, and the logged messages are
// compared in order with a list of these records, which also empties the log for the next step.
// Narrow calls count bytes and wide ones UTF-16 units, so the same composition is read both ways.
// The code page and measuring tests need no window and call the layer directly.
struct Expected
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// The filter for taken(). WM_KEYUP is not in it, so the release half of a simulated key press
// never shows up in an expected list.
const std::initializer_list<UINT> kImeMessages = {WM_IME_STARTCOMPOSITION,
                                                  WM_IME_COMPOSITION,
                                                  WM_IME_ENDCOMPOSITION,
                                                  WM_IME_NOTIFY,
                                                  WM_IME_SETCONTEXT,
                                                  WM_INPUTLANGCHANGE,
                                                  WM_CHAR,
                                                  WM_KEYDOWN};

// The lParam of an ordinary composition update: text, attributes and caret are reported together.
// A result carries GCS_RESULTSTR instead, and an emptied composition carries 0.
constexpr LPARAM kCompFlags = GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS;

HKL layout(uintptr_t value)
{
    return reinterpret_cast<HKL>(value);
}

class Ime : public wintest::LayerTest
{
protected:
    // The reset comes before the window exists, so nothing scripted by an earlier test reaches it.
    // Taking the focus makes messages of its own, WM_IME_SETCONTEXT among them; they are pumped
    // and cleared here, or they would head the first expected list of a test.
    void SetUp() override
    {
        LayerTest::SetUp();
        platform_win::ImeReset();
        m_cls = wintest::registerClass();
        m_hwnd = create(m_cls, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
        SetFocus(m_hwnd);
        wintest::pump();
        log().clear();
        m_himc = ImmGetContext(m_hwnd);
        ASSERT_NE(m_himc, nullptr);
    }

    // Resets the method while the fixture's window still stands, then lets the base class clean
    // up.
    void TearDown() override
    {
        platform_win::ImeReset();
        LayerTest::TearDown();
    }

    // The input-method messages (and characters, key presses) since the last
    // call, after the queue is pumped.
    std::vector<Expected> taken()
    {
        wintest::pump();
        std::vector<Expected> out;
        for (const wintest::Record& r : log().only(kImeMessages))
        {
            EXPECT_EQ(r.hwnd, m_hwnd);
            out.push_back({r.msg, r.wParam, r.lParam});
        }
        log().clear();
        return out;
    }

    void expectTaken(const std::vector<Expected>& expected)
    {
        std::vector<Expected> got = taken();
        // A size mismatch leaves this helper before the loop could index past the shorter list. It
        // ends the helper only: the calling test runs on.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "message " << i);
            EXPECT_EQ(got[i].msg, expected[i].msg);
            EXPECT_EQ(got[i].wParam, expected[i].wParam);
            EXPECT_EQ(got[i].lParam, expected[i].lParam);
        }
    }

    // The bytes of one composition string: its size asked first, then read.
    std::string composition(decltype(&ImmGetCompositionStringA) get, DWORD index)
    {
        LONG n = get(m_himc, index, nullptr, 0);
        EXPECT_GE(n, 0);
        std::string s(static_cast<size_t>(std::max<LONG>(n, 0)), '\0');
        if (n > 0)
        {
            EXPECT_EQ(get(m_himc, index, s.data(), static_cast<DWORD>(n)), n);
        }
        return s;
    }
    std::string compositionA(DWORD index) { return composition(ImmGetCompositionStringA, index); }
    std::string compositionW(DWORD index) { return composition(ImmGetCompositionStringW, index); }

    std::string m_cls;
    HWND m_hwnd = nullptr;
    HIMC m_himc = nullptr;
};

// The UTF-16 units as they lie in memory, two bytes each and without a terminator, to match what
// the wide call returns.
std::string bytesOf(std::u16string_view wide)
{
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
}

TEST_F(Ime, ACompositionSendsStartUpdatesResultAndEndInOrderWithTheirFlags)
{
    struct Step
    {
        const char* what;
        std::string text; // empty: end the composition
        std::string attributes;
        int caret;
        bool commit;
        std::vector<Expected> expected;
    };
    // The steps run on one composition state, so their order matters: "ni" sends no start message
    // because "n" already did. In an update, wParam is the last character of the text ('i' for
    // "ni"); in a result it is the first, so four bytes C4 E3 BA C3 give 0xC4E3. A double-byte
    // character is packed with its lead byte high.
    const std::vector<Step> steps = {
        {"first text starts",
         "n",
         "",
         1,
         false,
         {{WM_IME_STARTCOMPOSITION, 0, 0}, {WM_IME_COMPOSITION, 'n', kCompFlags}}},
        {"an update", "ni", "", 2, false, {{WM_IME_COMPOSITION, 'i', kCompFlags}}},
        {"a double-byte character last",
         "\xC4\xE3",
         "\x01\x01",
         2,
         false,
         {{WM_IME_COMPOSITION, 0xC4E3, kCompFlags}}},
        {"the result, then the end",
         "\xC4\xE3\xBA\xC3",
         "",
         0,
         true,
         {{WM_IME_COMPOSITION, 0xC4E3, GCS_RESULTSTR},
          {WM_IME_ENDCOMPOSITION, 0, 0},
          // Nobody took the result: the default procedure gives its bytes.
          {WM_CHAR, 0xC4, 1},
          {WM_CHAR, 0xE3, 1},
          {WM_CHAR, 0xBA, 1},
          {WM_CHAR, 0xC3, 1}}},
        {"a new composition",
         "a",
         "",
         1,
         false,
         {{WM_IME_STARTCOMPOSITION, 0, 0}, {WM_IME_COMPOSITION, 'a', kCompFlags}}},
        {"emptied, it ends", "", "", 0, false, {{WM_IME_COMPOSITION, 0, 0}, {WM_IME_ENDCOMPOSITION, 0, 0}}},
        {"a result with no composition running",
         "b",
         "",
         0,
         true,
         {{WM_IME_STARTCOMPOSITION, 0, 0},
          {WM_IME_COMPOSITION, 'b', GCS_RESULTSTR},
          {WM_IME_ENDCOMPOSITION, 0, 0},
          {WM_CHAR, 'b', 1}}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        // The caret and attributes of a step count only when composing; a commit takes the text
        // alone.
        EXPECT_TRUE(s.commit ? platform_win::ImeCommit(s.text)
                             : platform_win::ImeCompose(s.text, s.attributes, s.caret));
        expectTaken(s.expected);
    }
}

TEST_F(Ime, AResultTheWindowTakesMakesNoCharacters)
{
    // A procedure that handles the composition itself, as the custom-draw
    // engine does.
    static int s_results = 0;
    s_results = 0;
    WNDCLASSA wc{};
    std::string name = wintest::uniqueName("imetaker");
    wc.lpszClassName = name.c_str();
    wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT
    {
        log().add(wintest::Record{h, msg, w, l, GetCurrentThreadId()});
        if (msg == WM_IME_COMPOSITION)
        {
            // Counts results and returns without DefWindowProcA. That default handling is what
            // turns an untaken result into WM_CHAR messages, so passing this on would bring the
            // characters back.
            s_results += (l & GCS_RESULTSTR) != 0;
            return 0;
        }
        return DefWindowProcA(h, msg, w, l);
    };
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND taker = create(name, WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    SetFocus(taker);
    wintest::pump();
    // Creation and focus messages are dropped here, so the check below sees only what the commit
    // caused.
    log().clear();
    EXPECT_TRUE(platform_win::ImeCommit("\xD6\xD0"));
    wintest::pump();
    EXPECT_EQ(s_results, 1);
    EXPECT_TRUE(log().only({WM_CHAR}).empty());
}

TEST_F(Ime, CompositionStringsAttributesAndCaretReadBackNarrowInBytesAndWideInUnits)
{
    struct Case
    {
        std::string text;
        std::string attributes;
        int caret;
        std::u16string wide;
        std::string wideAttributes;
        LONG wideCaret;
    };
    // Narrow attributes hold one byte per text byte, wide ones one per unit: "zh" and a
    // double-byte character have 0 0 1 1 narrow and 0 0 1 wide, and the caret at byte 4 is unit 3.
    // Strings with zero bytes are built with an explicit length, since a literal would stop at the
    // first zero.
    const Case cases[] = {
        {"zh\xD6\xD0", std::string("\0\0\x01\x01", 4), 4, u"zh\u4E2D", std::string("\0\0\x01", 3), 3},
        {"\xD6\xD0\xCE\xC4", "\x03\x03\x01\x01", 2, u"\u4E2D\u6587", "\x03\x01", 1},
        // A caret inside a character counts it as after the caret.
        {"\xD6\xD0\xCE\xC4", "\x03\x03\x01\x01", 3, u"\u4E2D\u6587", "\x03\x01", 1},
        // Missing attributes are input.
        {"abc", "\x01", 0, u"abc", std::string("\x01\0\0", 3), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(platform_win::ImeCompose(c.text, c.attributes, c.caret));
        EXPECT_EQ(compositionA(GCS_COMPSTR), c.text);
        std::string attributes = c.attributes;
        // Mirrors the padding expected of the layer: "abc" with the single attribute 1 must read
        // back as 1 0 0.
        attributes.resize(c.text.size(), '\0');
        EXPECT_EQ(compositionA(GCS_COMPATTR), attributes);
        EXPECT_EQ(ImmGetCompositionStringA(m_himc, GCS_CURSORPOS, nullptr, 0), c.caret);
        EXPECT_EQ(compositionW(GCS_COMPSTR), bytesOf(c.wide));
        EXPECT_EQ(compositionW(GCS_COMPATTR), c.wideAttributes);
        EXPECT_EQ(ImmGetCompositionStringW(m_himc, GCS_CURSORPOS, nullptr, 0), c.wideCaret);
    }
    // A short buffer takes what fits; an unknown index is an error.
    char two[2] = {};
    // The composition is still "abc" from the last case, so two bytes give "ab" and no terminator
    // is added.
    EXPECT_EQ(ImmGetCompositionStringA(m_himc, GCS_COMPSTR, two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "ab");
    EXPECT_EQ(ImmGetCompositionStringA(m_himc, 0x40000, nullptr, 0), IMM_ERROR_GENERAL);
    EXPECT_EQ(ImmGetCompositionStringA(reinterpret_cast<HIMC>(uintptr_t(0x7777)), GCS_COMPSTR, nullptr, 0),
              IMM_ERROR_GENERAL);

    // A commit empties the composition but leaves the result readable afterwards.
    ASSERT_TRUE(platform_win::ImeCommit("\xBA\xC3!"));
    EXPECT_EQ(compositionA(GCS_RESULTSTR), "\xBA\xC3!");
    EXPECT_EQ(compositionW(GCS_RESULTSTR), bytesOf(u"\u597D!"));
    EXPECT_EQ(compositionA(GCS_COMPSTR), "");
}

// Reads one DWORD at a byte offset. Copying avoids any alignment demand on the byte buffer; the
// caller must keep the four bytes inside the list.
DWORD field(const std::vector<uint8_t>& list, size_t at)
{
    DWORD v;
    std::memcpy(&v, list.data() + at, 4);
    return v;
}

TEST_F(Ime, ACandidateListReadsBackInItsLayoutThroughBothCalls)
{
    const std::vector<std::string> candidates = {"\xD6\xD0", "\xD6\xD3", "\xD6\xD6", "\xD6\xD8", "\xD6\xD5"};
    const std::u16string wide[] = {u"\u4E2D", u"\u949F", u"\u79CD", u"\u91CD", u"\u7EC8"};
    ASSERT_TRUE(platform_win::ImeCompose("zhong", "", 5));
    // The arguments after the list are the selected row and the page size. Row 4 with pages of 3
    // puts the page start at row 3. The second, identical call finds the list open, so it sends a
    // change notice instead of another open one. The lParam 1 in both is the bit for list 0.
    ASSERT_TRUE(platform_win::ImeCandidates(candidates, 4, 3));
    ASSERT_TRUE(platform_win::ImeCandidates(candidates, 4, 3));
    expectTaken({{WM_IME_STARTCOMPOSITION, 0, 0},
                 {WM_IME_COMPOSITION, 'g', kCompFlags},
                 {WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1},
                 {WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1}});

    for (bool isWide : {false, true})
    {
        SCOPED_TRACE(isWide ? "wide" : "narrow");
        auto get = [&](CANDIDATELIST* list, DWORD size)
        {
            return isWide ? ImmGetCandidateListW(m_himc, 0, list, size)
                          : ImmGetCandidateListA(m_himc, 0, list, size);
        };
        DWORD size = get(nullptr, 0);
        size_t strings = 0;
        for (size_t i = 0; i < candidates.size(); ++i)
            strings += isWide ? (wide[i].size() + 1) * 2 : candidates[i].size() + 1;
        // A header of six DWORDs, one offset per candidate, then the terminated strings. Five
        // two-byte candidates make 24 + 20 + 15 = 59 bytes narrow; as one unit each they make 24 +
        // 20 + 20 = 64 wide.
        ASSERT_EQ(size, 24 + 4 * candidates.size() + strings);
        std::vector<uint8_t> list(size + 4);
        // Too small a buffer gets nothing.
        EXPECT_EQ(get(reinterpret_cast<CANDIDATELIST*>(list.data()), size - 1), 0u);
        ASSERT_EQ(get(reinterpret_cast<CANDIDATELIST*>(list.data()), size), size);
        EXPECT_EQ(field(list, 0), size);
        EXPECT_EQ(field(list, 4), DWORD(IME_CAND_READ));
        EXPECT_EQ(field(list, 8), 5u);
        EXPECT_EQ(field(list, 12), 4u);
        EXPECT_EQ(field(list, 16), 3u); // page start
        EXPECT_EQ(field(list, 20), 3u); // page size
        for (size_t i = 0; i < candidates.size(); ++i)
        {
            DWORD at = field(list, 24 + 4 * i);
            // Offsets count from the start of the list, and one past the end must stop the test
            // before the string is read.
            ASSERT_LT(at, size);
            if (isWide)
            {
                std::u16string s(reinterpret_cast<const char16_t*>(list.data() + at));
                EXPECT_EQ(s, wide[i]);
            }
            else
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data() + at)), candidates[i]);
        }
    }
    // There is a single list, number 0; asking for another yields size 0.
    EXPECT_EQ(ImmGetCandidateListA(m_himc, 1, nullptr, 0), 0u);
}

TEST_F(Ime, ADigitPicksTheCandidateOfItsRowOnThePageAndCommitsIt)
{
    const std::vector<std::string> candidates = {"\xD6\xD0", "\xD6\xD3", "\xD6\xD6", "\xD6\xD8", "\xD6\xD5"};
    ASSERT_TRUE(platform_win::ImeCompose("zhong", "", 5));
    // Selected row 3 with pages of 3 starts the page at row 3, leaving rows 3 and 4 of the five on
    // it. Digit 1 therefore stands for row 3 and digit 2 for row 4, the character D6 D5.
    ASSERT_TRUE(platform_win::ImeCandidates(candidates, 3, 3));
    taken();
    // The page holds rows 1 and 2 only: 3 is taken and does nothing.
    keybd_event('3', 0, 0, 0);
    keybd_event('3', 0, KEYEVENTF_KEYUP, 0);
    // An empty list also proves that the key press was swallowed, since WM_KEYDOWN passes the
    // filter.
    expectTaken({});
    EXPECT_TRUE(platform_win::ImeCandidatesOpen());
    keybd_event('2', 0, 0, 0);
    keybd_event('2', 0, KEYEVENTF_KEYUP, 0);
    // The list closes before the result is delivered, and the result arrives before the end
    // message. The characters come last, one per byte, because the window left the result to the
    // default procedure.
    expectTaken({{WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1},
                 {WM_IME_COMPOSITION, 0xD6D5, GCS_RESULTSTR},
                 {WM_IME_ENDCOMPOSITION, 0, 0},
                 {WM_CHAR, 0xD6, 1},
                 {WM_CHAR, 0xD5, 1}});
    EXPECT_FALSE(platform_win::ImeComposing());
    // A digit the method consumed must not stay recorded as held down.
    EXPECT_EQ(GetKeyState('2') & 0x8000, 0);
    // With nothing to pick, a digit is a key again.
    keybd_event('2', 0, 0, 0);
    keybd_event('2', 0, KEYEVENTF_KEYUP, 0);
    std::vector<Expected> got = taken();
    // Just the first message is checked, as a character message may follow the key press.
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(got[0].wParam, WPARAM('2'));
}

TEST_F(Ime, LeftAndRightMoveTheCompositionCaretByWholeCharacters)
{
    // The literal is split because 'a' and 'b' are hex digits and would otherwise be read as part
    // of the escape before them.
    ASSERT_TRUE(platform_win::ImeCompose("\xD6\xD0"
                                         "ab",
                                         "", 4));
    taken();
    struct Move
    {
        BYTE vk;
        LONG caret;
    };
    // Carets are byte positions. From 4, Left gives 3 and 2, then jumps to 0 over the two-byte
    // character, since 1 would lie inside it. A further Left stays at 0, and Right goes straight
    // back to 2.
    const Move moves[] = {{VK_LEFT, 3}, {VK_LEFT, 2},  {VK_LEFT, 0},
                          {VK_LEFT, 0}, {VK_RIGHT, 2}, {VK_RIGHT, 3}};
    for (const Move& m : moves)
    {
        keybd_event(m.vk, 0, 0, 0);
        keybd_event(m.vk, 0, KEYEVENTF_KEYUP, 0);
        // An update is sent even when the caret was already at the start and did not move. Its
        // wParam still names the last character of the text, not the one at the caret.
        expectTaken({{WM_IME_COMPOSITION, 'b', kCompFlags}});
        EXPECT_EQ(ImmGetCompositionStringA(m_himc, GCS_CURSORPOS, nullptr, 0), m.caret);
    }
}

TEST_F(Ime, NotifyClosesCandidatesAndCancelsTheComposition)
{
    ASSERT_TRUE(platform_win::ImeCompose("zhong", "", 5));
    ASSERT_TRUE(platform_win::ImeCandidates({"\xD6\xD0"}, 0, 9));
    taken();
    EXPECT_TRUE(ImmNotifyIME(m_himc, NI_CLOSECANDIDATE, 0, 0));
    expectTaken({{WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1}});
    EXPECT_EQ(ImmGetCandidateListA(m_himc, 0, nullptr, 0), 0u);
    // Closing again sends nothing.
    EXPECT_TRUE(ImmNotifyIME(m_himc, NI_CLOSECANDIDATE, 0, 0));
    expectTaken({});

    ASSERT_TRUE(platform_win::ImeCandidates({"\xD6\xD0"}, 0, 9));
    taken();
    EXPECT_TRUE(ImmNotifyIME(m_himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
    // Cancelling takes down the open candidate list first, then reports an empty composition (both
    // parameters 0), then the end. No result is sent, so no characters follow.
    expectTaken(
        {{WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1}, {WM_IME_COMPOSITION, 0, 0}, {WM_IME_ENDCOMPOSITION, 0, 0}});
    EXPECT_FALSE(platform_win::ImeComposing());
    EXPECT_EQ(compositionA(GCS_COMPSTR), "");
    // An unknown action and a null context both fail, unlike closing a list that is already
    // closed, which succeeds silently.
    EXPECT_FALSE(ImmNotifyIME(m_himc, NI_COMPOSITIONSTR, 0x99, 0));
    EXPECT_FALSE(ImmNotifyIME(nullptr, NI_CLOSECANDIDATE, 0, 0));

    // Completing makes the composition the result.
    ASSERT_TRUE(platform_win::ImeCompose("ok", "", 2));
    taken();
    EXPECT_TRUE(ImmNotifyIME(m_himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
    // The wParam is 'o', the first character of the result, while the characters that follow spell
    // out all of it.
    expectTaken({{WM_IME_COMPOSITION, 'o', GCS_RESULTSTR},
                 {WM_IME_ENDCOMPOSITION, 0, 0},
                 {WM_CHAR, 'o', 1},
                 {WM_CHAR, 'k', 1}});
}

TEST_F(Ime, OpenStatusAndConversionChangesSendTheirNotifications)
{
    EXPECT_TRUE(ImmGetOpenStatus(m_himc));
    // The sentence mode starts at 9 so that reading back IME_SMODE_NONE, which is 0, proves the
    // call wrote it.
    DWORD conversion = 0, sentence = 9;
    ASSERT_TRUE(ImmGetConversionStatus(m_himc, &conversion, &sentence));
    EXPECT_EQ(conversion, DWORD(IME_CMODE_NATIVE));
    EXPECT_EQ(sentence, DWORD(IME_SMODE_NONE));

    EXPECT_TRUE(platform_win::ImeSetOpen(false));
    // Setting the state it already has succeeds but sends nothing: the two calls leave one notice.
    EXPECT_TRUE(platform_win::ImeSetOpen(false));
    expectTaken({{WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0}});
    EXPECT_FALSE(ImmGetOpenStatus(m_himc));
    EXPECT_TRUE(ImmSetOpenStatus(m_himc, TRUE));
    expectTaken({{WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0}});

    EXPECT_TRUE(platform_win::ImeSetConversion(IME_CMODE_ALPHANUMERIC));
    expectTaken({{WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0}});
    // One call changes both modes and sends a notice for each, conversion before sentence. The
    // change before it touched the conversion mode alone and sent just that one.
    EXPECT_TRUE(
        ImmSetConversionStatus(m_himc, IME_CMODE_NATIVE | IME_CMODE_SOFTKBD, IME_SMODE_PHRASEPREDICT));
    expectTaken({{WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0}, {WM_IME_NOTIFY, IMN_SETSENTENCEMODE, 0}});
    ASSERT_TRUE(ImmGetConversionStatus(m_himc, &conversion, &sentence));
    EXPECT_EQ(conversion, DWORD(IME_CMODE_NATIVE | IME_CMODE_SOFTKBD));
    EXPECT_EQ(sentence, DWORD(IME_SMODE_PHRASEPREDICT));
}

TEST_F(Ime, ALayoutSwitchSendsInputLangChangeWithItsCharacterSet)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GetKeyboardLayout(0)), 0xE0010804u);
    EXPECT_TRUE(ImmIsIME(GetKeyboardLayout(0)));
    EXPECT_TRUE(platform_win::ImeSetLayout(layout(0x04090409)));
    // Choosing the layout already in force returns false and sends no message, hence three
    // messages for four calls.
    EXPECT_FALSE(platform_win::ImeSetLayout(layout(0x04090409)));
    EXPECT_FALSE(ImmIsIME(GetKeyboardLayout(0)));
    EXPECT_TRUE(platform_win::ImeSetLayout(layout(0xE0080404)));
    EXPECT_TRUE(platform_win::ImeSetLayout(layout(0xE0010804)));
    // The wParam is the character set of the new layout's language: 0 for ANSI, 136 for Big5 and
    // 134 for GB2312. The lParam is the layout value, written as unsigned so that its high bit is
    // not sign-extended where LPARAM is wider than 32 bits.
    expectTaken({{WM_INPUTLANGCHANGE, 0, 0x04090409},
                 {WM_INPUTLANGCHANGE, 136, static_cast<LPARAM>(0xE0080404u)},
                 {WM_INPUTLANGCHANGE, 134, static_cast<LPARAM>(0xE0010804u)}});
}

TEST_F(Ime, AWindowWithoutAContextGetsNoInputMethodMessages)
{
    // Associating returns the context that was attached before. As the window has the focus,
    // losing its context is announced at once with FALSE, and getting it back with TRUE.
    EXPECT_EQ(ImmAssociateContext(m_hwnd, nullptr), m_himc);
    expectTaken({{WM_IME_SETCONTEXT, FALSE, LPARAM(ISC_SHOWUIALL)}});
    EXPECT_EQ(ImmGetContext(m_hwnd), nullptr);
    // With no context on the focus window there is nowhere to compose, so both calls report
    // failure and send nothing.
    EXPECT_FALSE(platform_win::ImeCompose("a", "", 1));
    EXPECT_FALSE(platform_win::ImeCommit("a"));
    expectTaken({});
    EXPECT_EQ(ImmAssociateContext(m_hwnd, m_himc), nullptr);
    expectTaken({{WM_IME_SETCONTEXT, TRUE, LPARAM(ISC_SHOWUIALL)}});
    EXPECT_EQ(ImmGetContext(m_hwnd), m_himc);
    EXPECT_TRUE(ImmReleaseContext(m_hwnd, m_himc));
    EXPECT_EQ(ImmGetContext(reinterpret_cast<HWND>(uintptr_t(0x7FFF1234))), nullptr);
}

TEST_F(Ime, TheFocusTakesTheContextFromOneWindowToTheNext)
{
    HWND other = create(m_cls, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    SetFocus(other);
    wintest::pump();
    // Read straight from the log because two windows are involved, which taken() would reject. The
    // old window's context is switched off before the new one's is switched on, and both happen
    // between the kill-focus and set-focus messages.
    auto r = log().only({WM_KILLFOCUS, WM_IME_SETCONTEXT, WM_SETFOCUS});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].msg, UINT(WM_KILLFOCUS));
    EXPECT_EQ(r[1].hwnd, m_hwnd);
    EXPECT_EQ(r[1].msg, UINT(WM_IME_SETCONTEXT));
    EXPECT_EQ(r[1].wParam, WPARAM(FALSE));
    EXPECT_EQ(r[2].hwnd, other);
    EXPECT_EQ(r[2].msg, UINT(WM_IME_SETCONTEXT));
    EXPECT_EQ(r[2].wParam, WPARAM(TRUE));
    EXPECT_EQ(r[2].lParam, LPARAM(ISC_SHOWUIALL));
    EXPECT_EQ(r[3].msg, UINT(WM_SETFOCUS));
    // A window without a context hears nothing of it.
    log().clear();
    // This window no longer has the focus, so detaching its context sends nothing; the single
    // record below is the other window losing the focus.
    ImmAssociateContext(m_hwnd, nullptr);
    SetFocus(m_hwnd);
    wintest::pump();
    r = log().only({WM_IME_SETCONTEXT});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].hwnd, other);
    EXPECT_EQ(r[0].wParam, WPARAM(FALSE));
}

TEST_F(Ime, AContextOfADestroyedWindowIsRefusedOnceAnotherWindowAsksForItsOwn)
{
    HWND other = create(m_cls, WS_POPUP, 0, 0, 10, 10);
    HIMC gone = ImmGetContext(other);
    ASSERT_NE(gone, nullptr);
    // Detached first, so the context is no longer tied to the window when that is destroyed.
    ASSERT_TRUE(ImmAssociateContext(other, nullptr) == gone);
    DestroyWindow(other);
    EXPECT_EQ(ImmGetContext(other), nullptr);
    HWND third = create(m_cls, WS_POPUP, 0, 0, 10, 10);
    // This request has to come before the check on the old handle, as the handle is refused only
    // once another window has asked for its context. The new handle must differ, or the stale one
    // would pass for a live context.
    HIMC fresh = ImmGetContext(third);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, gone);
    EXPECT_FALSE(ImmSetOpenStatus(gone, TRUE));
    // The focus window's own context lives on.
    EXPECT_TRUE(ImmSetOpenStatus(m_himc, TRUE));
}

TEST_F(Ime, TheCompositionFontAndWindowAreKeptAndThePointBecomesTheTextInputRectangle)
{
    LOGFONTA lf{};
    lf.lfHeight = 20;
    std::strcpy(lf.lfFaceName, "SimSun");
    ASSERT_TRUE(ImmSetCompositionFontA(m_himc, &lf));
    LOGFONTA back{};
    ASSERT_TRUE(ImmGetCompositionFontA(m_himc, &back));
    EXPECT_EQ(back.lfHeight, 20);
    EXPECT_STREQ(back.lfFaceName, "SimSun");

    HWND child = create(m_cls, WS_CHILD | WS_VISIBLE, 30, 40, 100, 50, m_hwnd);
    // A child has a context of its own, so the font set on the parent's context above does not
    // apply to it.
    HIMC childContext = ImmGetContext(child);
    ASSERT_NE(childContext, nullptr);
    EXPECT_NE(childContext, m_himc);
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    form.ptCurrentPos = POINT{10, 20};
    ASSERT_TRUE(ImmSetCompositionWindow(childContext, &form));
    RECT r = platform_win::ImeTextInputRect();
    // The point is in the client coordinates of the context's window. The child sits at 30,40, so
    // 10,20 becomes 40,60. With no font set in its context the rectangle is 16 high; the parent's,
    // whose font height is 20, is 20 high and stays at 10,20.
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.bottom - r.top, 16);
    ASSERT_TRUE(ImmSetCompositionWindow(m_himc, &form));
    r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.bottom - r.top, 20);
    COMPOSITIONFORM read{};
    ASSERT_TRUE(ImmGetCompositionWindow(m_himc, &read));
    EXPECT_EQ(read.dwStyle, DWORD(CFS_POINT));
    EXPECT_EQ(read.ptCurrentPos.x, 10);
}

TEST_F(Ime, TheScriptedFileNameVersionAndReadingEntryPointsComeThroughTheLayer)
{
    HKL known = layout(0xE00E0804);
    char name[32] = {};
    EXPECT_EQ(ImmGetIMEFileNameA(known, name, sizeof name), 0u);
    EXPECT_EQ(platform_win::ImeEntryPoint(known, "GetReadingString"), nullptr);

    platform_win::ImeSetFile(known, {"MSSCIPYA.IME", 0x00050003, 0x00000001, false});
    EXPECT_EQ(ImmGetIMEFileNameA(known, nullptr, 0), 12u);
    // The name has 12 characters and the returned length leaves out the terminator, so a buffer of
    // 12 is one byte short and gets nothing.
    EXPECT_EQ(ImmGetIMEFileNameA(known, name, 12), 0u);
    EXPECT_EQ(ImmGetIMEFileNameA(known, name, sizeof name), 12u);
    EXPECT_STREQ(name, "MSSCIPYA.IME");
    DWORD ms = 0, ls = 0;
    ASSERT_TRUE(platform_win::ImeFileVersion(known, &ms, &ls));
    EXPECT_EQ(ms, 0x00050003u);
    EXPECT_EQ(ls, 1u);
    // The last member of the file record decides whether the reading functions exist; it is false
    // here, so the lookup still fails although the file is known.
    EXPECT_EQ(platform_win::ImeEntryPoint(known, "GetReadingString"), nullptr);

    platform_win::ImeSetFile(known, {"READ.IME", 0x00060000, 0, true});
    auto getReading =
        reinterpret_cast<GetReadingStringProc>(platform_win::ImeEntryPoint(known, "GetReadingString"));
    auto showReading =
        reinterpret_cast<ShowReadingWindowProc>(platform_win::ImeEntryPoint(known, "ShowReadingWindow"));
    ASSERT_NE(getReading, nullptr);
    ASSERT_NE(showReading, nullptr);
    EXPECT_EQ(platform_win::ImeEntryPoint(known, "Other"), nullptr);

    // Four bytes, two double-byte phonetic symbols, caret 1, vertical, and a final 2 that comes
    // back as the lParam of the private notice.
    EXPECT_TRUE(platform_win::ImeReading("\xA8\xD3\xA8\xE5", 1, true, 2));
    expectTaken({{WM_IME_NOTIFY, IMN_PRIVATE, 2}});
    int caret = -1;
    BOOL vertical = FALSE;
    UINT maximum = 0;
    // With no buffer, the call still returns the length, 2 units for the 4 bytes, and fills in the
    // caret, direction and maximum.
    EXPECT_EQ(getReading(m_himc, 0, nullptr, &caret, &vertical, &maximum), 2u);
    EXPECT_EQ(caret, 1);
    EXPECT_TRUE(vertical);
    EXPECT_EQ(maximum, 16u);
    // Zero-filled, so the two units read into it are terminated when the string is built.
    char16_t buffer[16] = {};
    EXPECT_EQ(getReading(m_himc, 16, buffer, &caret, &vertical, &maximum), 2u);
    EXPECT_EQ(std::u16string(buffer), u"\u3113\u3125");

    EXPECT_TRUE(showReading(m_himc, FALSE));
    // Starts as TRUE so that the FALSE checked below must have come from the recorded call.
    BOOL last = TRUE;
    EXPECT_EQ(platform_win::ImeShowReadingWindowCalls(&last), 1);
    EXPECT_FALSE(last);
    // Removing the file removes its name.
    platform_win::ImeSetFile(known, {});
    EXPECT_EQ(ImmGetIMEFileNameA(known, name, sizeof name), 0u);
}

TEST_F(Ime, TheDefaultInputMethodWindowOpensAndClosesTheStatusWindow)
{
    HWND imeWindow = ImmGetDefaultIMEWnd(m_hwnd);
    ASSERT_NE(imeWindow, nullptr);
    // Asking twice must give the same window, not a second one.
    EXPECT_EQ(ImmGetDefaultIMEWnd(m_hwnd), imeWindow);
    EXPECT_FALSE(IsWindowVisible(imeWindow));
    SendMessageA(imeWindow, WM_IME_CONTROL, IMC_OPENSTATUSWINDOW, 0);
    EXPECT_TRUE(platform_win::ImeStatusWindowOpen());
    SendMessageA(imeWindow, WM_IME_CONTROL, IMC_CLOSESTATUSWINDOW, 0);
    EXPECT_FALSE(platform_win::ImeStatusWindowOpen());
    // Opening and closing the status window must leave the focus where it was.
    EXPECT_EQ(GetFocus(), m_hwnd);
    EXPECT_TRUE(ImmDisableTextFrameService(DWORD(-1)));
}

TEST(ImeCodePages, EachLanguageHasItsAnsiCodePage)
{
    const std::pair<LCID, const char*> table[] = {{0x0804, "936"}, {0x0404, "950"},  {0x0411, "932"},
                                                  {0x0412, "949"}, {0x0409, "1252"}, {0x0407, "1252"},
                                                  {0x0C04, "1252"}};
    for (const auto& [language, expected] : table)
    {
        SCOPED_TRACE(language);
        char text[8] = {};
        int n = GetLocaleInfoA(language, LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text);
        // The returned length includes the terminator, 4 for "936", and is the same whether a
        // buffer is given or only the size is asked.
        EXPECT_EQ(n, static_cast<int>(std::strlen(expected)) + 1);
        EXPECT_STREQ(text, expected);
        EXPECT_EQ(GetLocaleInfoA(language, LOCALE_IDEFAULTANSICODEPAGE, nullptr, 0), n);
    }
    char small[2];
    // Two bytes cannot hold "936" and its terminator, so the call fails instead of cutting the
    // text.
    EXPECT_EQ(GetLocaleInfoA(0x0804, LOCALE_IDEFAULTANSICODEPAGE, small, sizeof small), 0);
    EXPECT_EQ(GetLocaleInfoA(0x0804, 0x2, small, sizeof small), 0);
}

TEST(ImeCodePages, GbkLeadBytesFollowTheFixedRuleAndOtherPagesTheirOwn)
{
    for (int b = 0; b < 256; ++b)
    {
        SCOPED_TRACE(b);
        // Both ends are inclusive, so 0x80 and 0xFF are not lead bytes. The default code page must
        // answer just as 936 does.
        BOOL gbk = b >= 0x81 && b <= 0xFE;
        EXPECT_EQ(IsDBCSLeadByteEx(936, BYTE(b)), gbk);
        EXPECT_EQ(IsDBCSLeadByteEx(CP_ACP, BYTE(b)), gbk);
        // Two ranges with a gap: the bytes from 0xA0 to 0xDF between them stand alone in this
        // page.
        EXPECT_EQ(IsDBCSLeadByteEx(932, BYTE(b)), (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
        EXPECT_FALSE(IsDBCSLeadByteEx(1252, BYTE(b)));
    }
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);
    // The first pair of entries holds the ends of the inclusive lead byte range.
    EXPECT_EQ(info.LeadByte[0], 0x81);
    EXPECT_EQ(info.LeadByte[1], 0xFE);
    ASSERT_TRUE(GetCPInfo(1252, &info));
    EXPECT_EQ(info.MaxCharSize, 1u);
    EXPECT_FALSE(GetCPInfo(65001, &info));
}

TEST(ImeCodePages, WideTextConvertsIntoTheLayoutCodePage)
{
    struct Case
    {
        UINT codePage;
        std::u16string wide;
        std::string bytes;
        bool defaulted;
    };
    // A character the page lacks becomes one '?' and sets the flag. The surrogate pair for U+1F600
    // is two units yet gives a single '?', so "?x" is 2 bytes from 3 units; in page 1252 the
    // accented letter survives as E9 and only the Chinese character is replaced.
    const Case cases[] = {
        {936, u"\u4E2Da",
         "\xD6\xD0"
         "a",
         false},
        {950, u"\u4E2D", "\xA4\xA4", false},
        {932, u"\u3042", "\x82\xA0", false},
        {949, u"\uAC00", "\xB0\xA1", false},
        {936, u"\U0001F600x", "?x", true},
        {1252, u"\u00E9\u4E2D", "\xE9?", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.codePage);
        // Neither TRUE nor FALSE, and read as defaulted below: a call that left the flag unwritten
        // would fail the cases that convert fully.
        BOOL used = -1;
        int n =
            WideCharToMultiByte(c.codePage, 0, c.wide.data(), int(c.wide.size()), nullptr, 0, nullptr, &used);
        EXPECT_EQ(n, int(c.bytes.size()));
        std::string out(c.bytes.size(), '\0');
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.wide.data(), int(c.wide.size()), out.data(), n,
                                      nullptr, &used),
                  n);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(used != FALSE, c.defaulted);
        std::u16string back(c.wide.size() + 2, u'\0');
        // Converting back is tried only for text that survived, since a '?' no longer tells which
        // character it replaced.
        if (!c.defaulted)
        {
            int m = MultiByteToWideChar(c.codePage, 0, c.bytes.data(), int(c.bytes.size()), back.data(),
                                        int(back.size()));
            back.resize(std::max(m, 0));
            EXPECT_EQ(back, c.wide);
        }
    }
    // -1 converts the terminator too; a short buffer gets nothing.
    char out[4] = {'x', 'x', 'x', 'x'};
    // Two bytes and the terminator make 3. The buffer starts full of 'x', so the string comparison
    // would fail if the terminator had not been written.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", -1, out, 4, nullptr, nullptr), 3);
    EXPECT_STREQ(out, "\xD6\xD0");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", -1, out, 2, nullptr, nullptr), 0);
}

TEST(ImeCodePages, TheSystemIsAnNtVersion)
{
    OSVERSIONINFOA info{};
    // The size member must be filled in before the call; while it is 0 the structure is refused.
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(info.dwMajorVersion, 5u);
}

TEST(ImeTextMeasuring, FixedCellsComeFromTheFontsHeightAndWidth)
{
    LOGFONTA system{};
    ASSERT_EQ(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof system, &system), int(sizeof system));
    struct Case
    {
        const char* text;
        LONG width;
    };
    // In this font each byte is a cell 8 wide and 16 high, so a double-byte character takes 16,
    // and the mixed text of four bytes takes 4 * 8 = 32. A length of -1 measures up to the
    // terminator.
    for (const Case& c : {Case{"a", 8}, Case{"\xD6\xD0", 16},
                          Case{"a\xD6\xD0"
                               "b",
                               32},
                          Case{"", 0}})
    {
        SIZE s = platform_win::TextCellExtent(system, c.text, -1);
        EXPECT_EQ(s.cx, c.width) << c.text;
        EXPECT_EQ(s.cy, 16);
    }
    // The length counts bytes; a lead byte cut off at the end is one cell.
    EXPECT_EQ(platform_win::TextCellExtent(system, "a\xD6\xD0", 2).cx, 16);

    LOGFONTA lf{};
    lf.lfHeight = 12;
    HFONT font = CreateFontIndirectA(&lf);
    ASSERT_NE(font, nullptr);
    SIZE s = platform_win::TextCellExtent(font, "ab\xD6\xD0", -1);
    // With no width given, a cell is half the height: 12 / 2 = 6 for each of the four bytes. An
    // explicit width of 7 takes over below, giving 2 * 7 = 14.
    EXPECT_EQ(s.cx, 4 * 6);
    EXPECT_EQ(s.cy, 12);
    lf.lfWidth = 7;
    EXPECT_EQ(platform_win::TextCellExtent(lf, "ab", -1).cx, 14);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(ImeTextMeasuring, AMemoryContextMeasuresWithTheGdiSubsetsSelectedFace)
{
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    LOGFONTA lf{};
    ASSERT_EQ(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), int(sizeof lf));
    lf.lfHeight = 12;
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ before = SelectObject(dc, font);
    ASSERT_NE(before, nullptr);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    SIZE a{}, han{}, both{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "a", 1, &a));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "\xD6\xD0", 2, &han));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "a\xD6\xD0", 3, &both));
    EXPECT_GT(a.cx, 0);
    // Widths must add up across single and double-byte characters. The test compares measurements
    // with one another and not with fixed numbers, as they depend on the selected face.
    EXPECT_EQ(both.cx, a.cx + han.cx);
    EXPECT_EQ(both.cy, tm.tmHeight);
    // The earlier font goes back in first, because a font must not be deleted while a device
    // context still has it selected.
    SelectObject(dc, before);
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_TRUE(DeleteDC(dc));
}
} // namespace
