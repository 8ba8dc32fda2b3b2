// Injected input: the Win32 message sequences of keys, characters and the
// mouse, key states, hit codes, double clicks, capture and window actions.
#include <tuple>

#include "wintest.h"

using namespace wintest;
using platform_win::MouseButton;

namespace
{
// Drives the platform layer with injected keys, characters, mouse events and window actions, then
// checks what the windows were sent. The usual path is to create a window of a recording class,
// inject a whole sequence, call pump() to have it delivered, and compare the records in log().
// Injected keys change no key state until they are taken from the queue, so checks on delivered
// input come after pump(). The log is shared by the windows of a test, so tests that count
// messages clear it once setup is over. Keyboard tests also need a focused window, and
// table-driven tests must leave keys and buttons up for the next row.
class Input : public LayerTest
{
protected:
    // A focused top-level window that takes the keys.
    HWND keyWindow()
    {
        std::string cls = registerClass(CS_DBLCLKS);
        HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        SetFocus(w);
        // Pumping before the clear lets messages still queued from creation and focus land in the
        // log now, not among those a test counts.
        pump();
        log().clear();
        return w;
    }
};

// This filter keeps focus, activation and paint traffic out of the comparison, so a sequence can
// be checked for exact equality.
const std::initializer_list<UINT> kKeyMessages = {WM_KEYDOWN,    WM_KEYUP,    WM_CHAR,
                                                  WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR};

// Reduces the log to message and wParam pairs in order of arrival. The lParam is dropped here
// because its bits have a test of their own.
std::vector<std::pair<UINT, WPARAM>> keyMessages()
{
    std::vector<std::pair<UINT, WPARAM>> out;
    for (const Record& r : log().only(kKeyMessages))
        out.emplace_back(r.msg, r.wParam);
    return out;
}

using Seq = std::vector<std::pair<UINT, WPARAM>>;
using Keys = std::vector<std::pair<BYTE, bool>>;
} // namespace

// Each row injects its keys, pumps once and compares the full sequence, so an extra character
// fails as surely as a missing one. Key state carries over between rows, so a row has to release
// what it presses, and the Caps Lock row presses that key twice to turn the toggle off again.
TEST_F(Input, KeysMakeTheWin32MessageSequences)
{
    keyWindow();
    struct Case
    {
        const char* what;
        Keys keys;
        Seq expected;
    };
    // Ctrl with a letter gives the letter's place in the alphabet as its character: C is 3 and Z
    // is 26. Alt turns the messages into their WM_SYS forms, but not while Ctrl is held: in the
    // Ctrl+Alt row even Alt's own press and release are plain, because Ctrl goes down first and
    // comes up last, and K makes no character.
    const Case cases[] = {
        {"a letter", {{'A', true}, {'A', false}}, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
        {"Shift and a letter",
         {{VK_SHIFT, true}, {'A', true}, {'A', false}, {VK_SHIFT, false}},
         {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT}}},
        {"Shift and a digit",
         {{VK_SHIFT, true}, {'1', true}, {'1', false}, {VK_SHIFT, false}},
         {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, '1'}, {WM_CHAR, '!'}, {WM_KEYUP, '1'}, {WM_KEYUP, VK_SHIFT}}},
        {"Ctrl+C",
         {{VK_CONTROL, true}, {'C', true}, {'C', false}, {VK_CONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL},
          {WM_KEYDOWN, 'C'},
          {WM_CHAR, 3},
          {WM_KEYUP, 'C'},
          {WM_KEYUP, VK_CONTROL}}},
        {"Ctrl+Z",
         {{VK_CONTROL, true}, {'Z', true}, {'Z', false}, {VK_CONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL},
          {WM_KEYDOWN, 'Z'},
          {WM_CHAR, 26},
          {WM_KEYUP, 'Z'},
          {WM_KEYUP, VK_CONTROL}}},
        {"Alt+F",
         {{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}},
         {{WM_SYSKEYDOWN, VK_MENU},
          {WM_SYSKEYDOWN, 'F'},
          {WM_SYSCHAR, 'f'},
          {WM_SYSKEYUP, 'F'},
          {WM_SYSKEYUP, VK_MENU}}},
        {"Alt alone",
         {{VK_MENU, true}, {VK_MENU, false}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}}},
        {"Ctrl+Alt is no system key",
         {{VK_CONTROL, true},
          {VK_MENU, true},
          {'K', true},
          {'K', false},
          {VK_MENU, false},
          {VK_CONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL},
          {WM_KEYDOWN, VK_MENU},
          {WM_KEYDOWN, 'K'},
          {WM_KEYUP, 'K'},
          {WM_KEYUP, VK_MENU},
          {WM_KEYUP, VK_CONTROL}}},
        {"F10 is a system key",
         {{VK_F10, true}, {VK_F10, false}},
         {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}},
        {"Return",
         {{VK_RETURN, true}, {VK_RETURN, false}},
         {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}, {WM_KEYUP, VK_RETURN}}},
        {"Backspace",
         {{VK_BACK, true}, {VK_BACK, false}},
         {{WM_KEYDOWN, VK_BACK}, {WM_CHAR, 8}, {WM_KEYUP, VK_BACK}}},
        {"Tab", {{VK_TAB, true}, {VK_TAB, false}}, {{WM_KEYDOWN, VK_TAB}, {WM_CHAR, 9}, {WM_KEYUP, VK_TAB}}},
        {"Escape",
         {{VK_ESCAPE, true}, {VK_ESCAPE, false}},
         {{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}, {WM_KEYUP, VK_ESCAPE}}},
        {"an arrow makes no character",
         {{VK_LEFT, true}, {VK_LEFT, false}},
         {{WM_KEYDOWN, VK_LEFT}, {WM_KEYUP, VK_LEFT}}},
        {"Caps Lock",
         {{VK_CAPITAL, true},
          {VK_CAPITAL, false},
          {'Q', true},
          {'Q', false},
          {VK_CAPITAL, true},
          {VK_CAPITAL, false}},
         {{WM_KEYDOWN, VK_CAPITAL},
          {WM_KEYUP, VK_CAPITAL},
          {WM_KEYDOWN, 'Q'},
          {WM_CHAR, 'Q'},
          {WM_KEYUP, 'Q'},
          {WM_KEYDOWN, VK_CAPITAL},
          {WM_KEYUP, VK_CAPITAL}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log().clear();
        // The whole row is queued before the pump, so Shift's release is already waiting when 'A'
        // is translated. The row yields an upper-case 'A' only if translation uses the state as of
        // each message, not the latest injection.
        for (auto [vk, down] : c.keys)
            platform_win::InjectKey(vk, down);
        pump();
        EXPECT_EQ(keyMessages(), c.expected);
    }
}

// Checks the packed lParam of key messages field by field. Releasing A, for example, must give
// 0xC01E0001: transition bit 31, previous-state bit 30, scan code 0x1E in bits 16 to 23 and a
// repeat count of 1.
TEST_F(Input, KeyMessagesCarryTheWin32LParamBits)
{
    keyWindow();
    platform_win::InjectKey('A', true);
    platform_win::InjectKey('A', true); // held: a repeat
    platform_win::InjectKey('A', false);
    platform_win::InjectKey(VK_MENU, true);
    platform_win::InjectKey('X', true);
    platform_win::InjectKey('X', false);
    platform_win::InjectKey(VK_MENU, false);
    platform_win::InjectKey(VK_LEFT, true);
    platform_win::InjectKey(VK_LEFT, false);
    pump();
    // The character messages are left out, so the remaining records line up one to one with the
    // injected presses and releases.
    auto keys = log().only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP});
    struct Bits
    {
        UINT msg;
        DWORD scan;
        bool extended, context, previous, transition;
    };
    // The second press of A differs from the first only in its previous-state bit. X is released
    // while Alt is still down and so carries the context bit; Alt's own release does not, since
    // Alt is up by then, although the message is still WM_SYSKEYUP. The left arrow is marked
    // extended, which tells it from the numeric keypad key with the same scan code 0x4B.
    const Bits expected[] = {
        {WM_KEYDOWN, 0x1E, false, false, false, false},   {WM_KEYDOWN, 0x1E, false, false, true, false},
        {WM_KEYUP, 0x1E, false, false, true, true},       {WM_SYSKEYDOWN, 0x38, false, true, false, false},
        {WM_SYSKEYDOWN, 0x2D, false, true, false, false}, {WM_SYSKEYUP, 0x2D, false, true, true, true},
        {WM_SYSKEYUP, 0x38, false, false, true, true},    {WM_KEYDOWN, 0x4B, true, false, false, false},
        {WM_KEYUP, 0x4B, true, false, true, true},
    };
    // Stops the test on a wrong count, because the loop below indexes both arrays with the same i.
    ASSERT_EQ(keys.size(), std::size(expected));
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "message " << i);
        // Narrowing to an unsigned 32-bit value makes the right shifts bring in zeros. A release
        // has bit 31 set, so its signed value is negative.
        DWORD lp = static_cast<DWORD>(keys[i].lParam);
        EXPECT_EQ(keys[i].msg, expected[i].msg);
        // A held key arrives as separate messages that each count 1, not as one message with a
        // count of 2.
        EXPECT_EQ(lp & 0xFFFF, 1u); // repeat count
        EXPECT_EQ((lp >> 16) & 0xFF, expected[i].scan);
        EXPECT_EQ(((lp >> 24) & 1) != 0, expected[i].extended);
        EXPECT_EQ(((lp >> 29) & 1) != 0, expected[i].context);
        EXPECT_EQ(((lp >> 30) & 1) != 0, expected[i].previous);
        EXPECT_EQ(((lp >> 31) & 1) != 0, expected[i].transition);
    }
}

// Each byte becomes a WM_CHAR of its own with an unsigned value, so 0xC4 must not arrive
// sign-extended. The literal is split after \xE3 because a hex escape swallows all hex digits that
// follow, and the next character, 'a', is one.
TEST_F(Input, TextArrivesAsSingleByteCharactersLeadByteFirst)
{
    keyWindow();
    // "你" in GBK is C4 E3; a trail byte may be a backslash (0x5C).
    platform_win::InjectChars("\xC4\xE3"
                              "a\x81\x5C");
    pump();
    EXPECT_EQ(keyMessages(),
              (Seq{{WM_CHAR, 0xC4}, {WM_CHAR, 0xE3}, {WM_CHAR, 'a'}, {WM_CHAR, 0x81}, {WM_CHAR, 0x5C}}));
}

namespace
{
// Holds the asynchronous state of Shift as seen while the press of the left arrow is being
// handled. It has to be sampled in the window procedure, since Shift is up again once pump()
// returns.
SHORT g_shiftDuringLeft = 0;
// The same moment as read through GetKeyState, so the two views can be compared.
SHORT g_shiftStateDuringLeft = 0;

// Samples both states and then passes the message on, so the window otherwise behaves like the
// other recording windows.
LRESULT keyStateProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_KEYDOWN && wParam == VK_LEFT)
    {
        g_shiftDuringLeft = GetAsyncKeyState(VK_SHIFT);
        g_shiftStateDuringLeft = GetKeyState(VK_SHIFT);
    }
    return recordingProc(hwnd, msg, wParam, lParam);
}
} // namespace

// Shows that key state moves when a message is taken, not when it is injected. A program that asks
// about Shift while handling an arrow key must get the answer that was true when the arrow was
// pressed.
TEST_F(Input, KeyStatesFollowTheMessagesAsTheyAreTaken)
{
    std::string cls = registerClass(0, keyStateProc);
    HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    SetFocus(w);
    pump();
    // The whole sequence is queued before anything is taken.
    platform_win::InjectKey(VK_SHIFT, true);
    platform_win::InjectKey(VK_LEFT, true);
    platform_win::InjectKey(VK_LEFT, false);
    platform_win::InjectKey(VK_SHIFT, false);
    // Four key events are waiting, but none has been taken, so Shift still reads as up.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    g_shiftDuringLeft = 0;
    pump();
    // Bit 0x8000 is the down flag in both results.
    EXPECT_NE(g_shiftDuringLeft & 0x8000, 0);
    EXPECT_NE(g_shiftStateDuringLeft & 0x8000, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    // Only the high bit is compared here, because the low bit of GetKeyState is a toggle that
    // flips with each press and may be left set.
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);

    // keybd_event is the same injection; the left key moves the generic one.
    keybd_event(VK_LCONTROL, 0, 0, 0);
    pump();
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    EXPECT_NE(GetAsyncKeyState(VK_LCONTROL) & 0x8000, 0);
    keybd_event(VK_LCONTROL, 0, KEYEVENTF_KEYUP, 0);
    pump();
    // Releasing the left key must clear the generic one too, as no other Ctrl key is down.
    EXPECT_EQ(GetAsyncKeyState(VK_CONTROL), 0);
    // Caps Lock toggles the low bit.
    SHORT before = GetKeyState(VK_CAPITAL) & 1;
    // The press flips the toggle and the release leaves it alone, so one full press changes it
    // once. The second press further down restores the state the test began with.
    platform_win::InjectKeyPress(VK_CAPITAL);
    pump();
    EXPECT_NE(GetKeyState(VK_CAPITAL) & 1, before);
    platform_win::InjectKeyPress(VK_CAPITAL);
    pump();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, before);
}

// The popup has no border, so its client area starts at its corner, (100, 100), and the child's at
// (150, 140). A click at (160, 150) is therefore (10, 10) for the child.
TEST_F(Input, AClickInAChildGoesToItInClientCoordinates)
{
    std::string cls = registerClass();
    HWND top = create(cls, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND child = create(cls, WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, top);
    HWND other = create(cls, WS_POPUP | WS_VISIBLE, 600, 600, 50, 50); // takes the activation
    pump();
    // The window created last has to be active, or the click below would not be a press on an
    // inactive window and would prove nothing about activation.
    EXPECT_EQ(GetActiveWindow(), other);
    log().clear();
    platform_win::InjectClick(160, 150);
    pump();
    auto clicks = log().only({WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].hwnd, child);
    EXPECT_EQ(clicks[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    // The flags describe the buttons after the event: the press includes its own button, while the
    // release, checked below, has nothing left to report.
    EXPECT_EQ(clicks[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(GET_X_LPARAM(clicks[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(clicks[0].lParam), 10);
    EXPECT_EQ(clicks[1].msg, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(clicks[1].wParam, 0u);
    // The press on the inactive window asked whether to activate, and the cursor was set.
    EXPECT_FALSE(log().only({WM_MOUSEACTIVATE}).empty());
    EXPECT_FALSE(log().only({WM_SETCURSOR}).empty());
    EXPECT_EQ(GetActiveWindow(), top);

    // A click outside the child goes to the parent; with Shift held the flags say so.
    log().clear();
    platform_win::InjectKey(VK_SHIFT, true);
    // Shift is queued around the click, so MK_SHIFT appears only if the flags follow the queued
    // order. The point (110, 290) lies below the child, which ends at y 220, and becomes (10, 190)
    // in the parent.
    platform_win::InjectClick(110, 290, MouseButton::Right);
    platform_win::InjectKey(VK_SHIFT, false);
    pump();
    auto right = log().only({WM_RBUTTONDOWN});
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].hwnd, top);
    EXPECT_EQ(right[0].wParam, static_cast<WPARAM>(MK_RBUTTON | MK_SHIFT));
    EXPECT_EQ(GET_X_LPARAM(right[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(right[0].lParam), 190);
}

// With capture set, position no longer chooses the target: points outside the child, and even over
// another top-level window, go to the child in its own client coordinates, which may be negative
// or beyond its size.
TEST_F(Input, CaptureSendsEveryMouseMessageToTheCapturingWindow)
{
    std::string cls = registerClass();
    HWND top = create(cls, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND child = create(cls, WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, top);
    HWND other = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 200, 200);
    pump();
    // SetCapture returns the previous holder, and null here shows that no earlier capture is in
    // force.
    EXPECT_EQ(SetCapture(child), nullptr);
    EXPECT_EQ(GetCapture(), child);
    log().clear();
    platform_win::InjectMouseMove(120, 120); // left of and above the child
    platform_win::InjectMouseMove(650, 150); // over another window entirely
    platform_win::InjectMouseButton(MouseButton::Left, true);
    pump();
    // The non-client messages are in the filter so that a move or press wrongly hit-tested against
    // a frame would show up in the count.
    auto moves = log().only({WM_MOUSEMOVE, WM_NCMOUSEMOVE, WM_LBUTTONDOWN, WM_NCLBUTTONDOWN});
    ASSERT_EQ(moves.size(), 3u);
    for (const Record& r : moves)
        EXPECT_EQ(r.hwnd, child);
    EXPECT_EQ(moves[0].msg, static_cast<UINT>(WM_MOUSEMOVE));
    // The child's client origin is (150, 140), so 120 becomes -30 and -20. As a 16-bit word -30 is
    // 0xFFE2, which plain LOWORD would read as 65506; GET_X_LPARAM restores the sign.
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), -30); // sign-extended
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), -20);
    EXPECT_EQ(LOWORD(moves[0].lParam), 0xFFE2);
    EXPECT_EQ(GET_X_LPARAM(moves[1].lParam), 500);
    EXPECT_EQ(moves[2].msg, static_cast<UINT>(WM_LBUTTONDOWN));

    log().clear();
    EXPECT_TRUE(ReleaseCapture());
    // There is no pump between the release and this check, so the notice has to be sent from
    // within ReleaseCapture, not queued.
    EXPECT_EQ(log().only({WM_CAPTURECHANGED}).size(), 1u);
    platform_win::InjectMouseButton(MouseButton::Left, false);
    pump();
    auto up = log().only({WM_LBUTTONUP, WM_NCLBUTTONUP});
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].hwnd, other); // released, the window under the pointer gets it
}

TEST_F(Input, ADoubleClickNeedsTheClassStyleAndAQuickCloseSecondPress)
{
    // With a fake clock the gaps are exact, which makes it possible to test 500 and 501 on either
    // side of the limit.
    platform_win::UseFakeClock(10000);
    std::string dbl = registerClass(CS_DBLCLKS);
    std::string plain = registerClass(0);
    HWND withStyle = create(dbl, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND without = create(plain, WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    pump();
    struct Case
    {
        const char* what;
        HWND hwnd;
        // The first click is at x0 in screen coordinates and the second at x0 + dx. The clock
        // moves on by gap between them, and second is the message the second press must produce.
        int x0;
        int dx;
        uint64_t gap;
        UINT second;
    };
    // Each row that fails to pair breaks one condition and keeps the others: 501 is one past the
    // time limit, an offset of 5 is too far where 3 is accepted, and the last row uses the window
    // at x 200 whose class lacks the style.
    const Case cases[] = {
        {"quick and close", withStyle, 10, 3, 200, WM_LBUTTONDBLCLK},
        {"at the time limit", withStyle, 10, 0, 500, WM_LBUTTONDBLCLK},
        {"too slow", withStyle, 10, 0, 501, WM_LBUTTONDOWN},
        {"too far", withStyle, 10, 5, 100, WM_LBUTTONDOWN},
        {"class without CS_DBLCLKS", without, 210, 0, 100, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        platform_win::AdvanceClock(2000); // forget earlier clicks
        log().clear();
        platform_win::InjectClick(c.x0, 50);
        // Both clicks are injected before the pump, so the gap counts only if the time of a press
        // is taken at injection. By the time they are delivered the clock reads the same for both.
        platform_win::AdvanceClock(c.gap);
        platform_win::InjectClick(c.x0 + c.dx, 50);
        pump();
        auto presses = log().only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
        ASSERT_EQ(presses.size(), 2u);
        EXPECT_EQ(presses[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
        EXPECT_EQ(presses[1].msg, c.second);
        EXPECT_EQ(presses[1].hwnd, c.hwnd);
    }
    // A third quick press starts over.
    platform_win::AdvanceClock(2000);
    log().clear();
    // The clock does not move between these three clicks. The double click uses up the first two
    // presses, so the third has no partner and is a plain press, not a second double click.
    for (int i = 0; i < 3; ++i)
        platform_win::InjectClick(10, 50);
    pump();
    std::vector<UINT> ids;
    for (const Record& r : log().only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}))
        ids.push_back(r.msg);
    EXPECT_EQ(ids, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
}

// Presses on each part of the frame must arrive as WM_NCLBUTTONDOWN with the hit code in wParam
// and screen coordinates in lParam.
TEST_F(Input, PressesOnTheFrameGiveNonClientMessagesWithHitCodes)
{
    std::string cls = registerClass();
    // Window 400 x 300 at (100, 100): sizing frame 4, caption 23 from y 104.
    HWND w = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
    pump();
    struct Case
    {
        const char* what;
        int x, y;
        int hit;
    };
    // The window covers x 100 to 499 and y 100 to 399. With a frame of 4, x 101 is in the left
    // border (100 to 103), x 498 in the right one (496 to 499) and y 398 in the bottom one (396 to
    // 399). Where two borders meet, the corner code wins over either side.
    const Case cases[] = {
        {"caption", 300, 110, HTCAPTION},
        {"close button", 490, 110, HTCLOSE},
        {"maximise button", 470, 110, HTMAXBUTTON},
        {"minimise button", 445, 110, HTMINBUTTON},
        {"system menu", 110, 110, HTSYSMENU},
        {"left border", 101, 250, HTLEFT},
        {"right border", 498, 250, HTRIGHT},
        {"top border", 300, 101, HTTOP},
        {"bottom border", 300, 398, HTBOTTOM},
        {"top-left corner", 101, 101, HTTOPLEFT},
        {"bottom-right corner", 498, 398, HTBOTTOMRIGHT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log().clear();
        platform_win::InjectMouseMove(c.x, c.y);
        platform_win::InjectMouseButton(MouseButton::Left, true);
        pump();
        // Both kinds of press are collected, so the single record proves that no client press came
        // along with the non-client one.
        auto down = log().only({WM_NCLBUTTONDOWN, WM_LBUTTONDOWN});
        ASSERT_EQ(down.size(), 1u);
        EXPECT_EQ(down[0].hwnd, w);
        EXPECT_EQ(down[0].msg, static_cast<UINT>(WM_NCLBUTTONDOWN));
        EXPECT_EQ(static_cast<int>(down[0].wParam), c.hit);
        EXPECT_EQ(GET_X_LPARAM(down[0].lParam), c.x); // screen coordinates
        EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), c.y);
        // Asking the window directly must give the same code as the routed press, so routing and
        // WM_NCHITTEST cannot drift apart.
        EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit);
        // Release away from the buttons, so no button acts.
        platform_win::InjectMouseMove(300, 200);
        // Without this release the next row would begin with the left button already down.
        platform_win::InjectMouseButton(MouseButton::Left, false);
        pump();
    }
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(300, 200)), HTCLIENT);
    // The point (50, 50) is outside the window altogether, which is a different answer from any
    // part of it.
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(50, 50)), HTNOWHERE);

    // Press and release on the minimise button minimises, as the title bar does.
    platform_win::InjectClick(445, 110);
    pump();
    EXPECT_TRUE(IsIconic(w));
}

TEST_F(Input, TheWheelCarriesItsDeltaInTheHighWord)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pump();
    // The wheel events carry no position of their own here, so the pointer is first moved over the
    // window that should receive them.
    platform_win::InjectMouseMove(30, 40);
    platform_win::InjectWheel(-120);
    // The same path through the Win32 call: 240 is two notches and stays one message, not two of
    // 120.
    mouse_event(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(240), 0);
    pump();
    auto wheel = log().only({WM_MOUSEWHEEL});
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(wheel[0].hwnd, w);
    // In the high word -120 is stored as 0xFF88, and the macro reads it back as signed.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wParam), 240);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), 30); // screen coordinates, as Win32
}

TEST_F(Input, UserWindowActionsReachTheWindowAsATitleBarWould)
{
    std::string cls = registerClass();
    HWND a = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    HWND b = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 0, 300, 200);
    pump();
    // The window created last is in front, so activating the other one below is a real change.
    EXPECT_EQ(platform_win::ForegroundWindow(), b);
    platform_win::InjectActivate(a);
    // Activation is visible at once, without a pump, while minimise, restore and close are checked
    // after one.
    EXPECT_EQ(platform_win::ForegroundWindow(), a);

    platform_win::InjectMinimize(a);
    pump();
    EXPECT_TRUE(IsIconic(a));
    platform_win::InjectRestore(a);
    pump();
    EXPECT_FALSE(IsIconic(a));

    log().clear();
    platform_win::InjectResize(a, 500, 400);
    RECT r;
    GetWindowRect(a, &r);
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 400);
    // The size message is already logged although nothing was pumped since the resize.
    auto sizes = log().only({WM_SIZE});
    ASSERT_EQ(sizes.size(), 1u);
    // WM_SIZE reports the client width: 500 less a sizing frame of 4 on each side is 492.
    EXPECT_EQ(LOWORD(sizes[0].lParam), 492);

    log().clear();
    platform_win::InjectClose(a);
    pump();
    EXPECT_EQ(log().only({WM_CLOSE}).size(), 1u);
    EXPECT_FALSE(IsWindow(a)); // DefWindowProcA destroys on WM_CLOSE
}

// Checks how the pointer is held inside the screen and the clip rectangle. Right and bottom edges
// are exclusive: on a 1024 x 768 screen the largest x is 1023, and a clip that ends at 200 stops
// the pointer at 199.
TEST_F(Input, PointerClipAndPosition)
{
    EXPECT_TRUE(SetCursorPos(2000, -5));
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 1023);
    EXPECT_EQ(p.y, 0);
    RECT clip{100, 100, 200, 150};
    EXPECT_TRUE(ClipCursor(&clip));
    // Setting the clip moves a pointer that lies outside it: (1023, 0) is pulled to (199, 100)
    // with no mouse event in between.
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 199);
    EXPECT_EQ(p.y, 100);
    RECT got;
    GetClipCursor(&got);
    EXPECT_EQ(got.right, 200);
    ASSERT_TRUE(platform_win::PointerClip().has_value());
    platform_win::InjectMouseMove(0, 0);
    EXPECT_EQ(platform_win::PointerPos().x, 100);
    // Relative moves of mouse_event stay inside the clip as well.
    mouse_event(MOUSEEVENTF_MOVE, 500, 500, 0, 0);
    // From (100, 100) the move would end at (600, 600); it is cut to the last point inside, (199,
    // 149).
    EXPECT_EQ(platform_win::PointerPos().x, 199);
    EXPECT_EQ(platform_win::PointerPos().y, 149);
    // The clip must go before the absolute move below, or that result would be clamped too.
    // Without a clip, GetClipCursor reports the whole screen.
    ClipCursor(nullptr);
    EXPECT_FALSE(platform_win::PointerClip().has_value());
    GetClipCursor(&got);
    EXPECT_EQ(got.right, 1024);
    EXPECT_EQ(got.bottom, 768);
    // Absolute moves are normalised to 0..65535.
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 32768, 16384, 0, 0);
    // The full range of 65536 steps spans the screen: 32768 * 1024 / 65536 is 512, and 16384 * 768
    // / 65536 is 192.
    EXPECT_EQ(platform_win::PointerPos().x, 512);
    EXPECT_EQ(platform_win::PointerPos().y, 192);
}

TEST_F(Input, AltAloneAndAltWithALetterAskForTheMenuAsWin32Does)
{
    HWND w = keyWindow();
    struct Case
    {
        const char* what;
        Keys keys;
        std::vector<LPARAM> menus; // the SC_KEYMENU commands' lParam
    };
    // A bare Alt asks for the menu with 0 and Alt with a letter passes its character, lower case
    // as Shift is up. Any key pressed in between cancels the request on Alt's release, which is
    // why Alt+F gives one command and not two, and why Alt with an arrow gives none.
    const Case cases[] = {
        {"Alt pressed and released", {{VK_MENU, true}, {VK_MENU, false}}, {0}},
        {"Alt with a letter", {{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}}, {'f'}},
        {"Alt held over another key",
         {{VK_MENU, true}, {VK_LEFT, true}, {VK_LEFT, false}, {VK_MENU, false}},
         {}},
        {"a plain key", {{'F', true}, {'F', false}}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log().clear();
        for (auto [vk, down] : c.keys)
            platform_win::InjectKey(vk, down);
        pump();
        std::vector<LPARAM> menus;
        for (const Record& r : log().only({WM_SYSCOMMAND}))
        {
            EXPECT_EQ(r.hwnd, w);
            // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are
            // masked off before the comparison.
            EXPECT_EQ(r.wParam & 0xFFF0, static_cast<WPARAM>(SC_KEYMENU));
            menus.push_back(r.lParam);
        }
        EXPECT_EQ(menus, c.menus);
    }
    // Alt+F4 asks the window to close.
    log().clear();
    // This comes last because it destroys the window that the rows above share.
    platform_win::InjectKey(VK_MENU, true);
    platform_win::InjectKeyPress(VK_F4);
    platform_win::InjectKey(VK_MENU, false);
    pump();
    EXPECT_EQ(log().only({WM_CLOSE}).size(), 1u);
    EXPECT_FALSE(IsWindow(w));
}
