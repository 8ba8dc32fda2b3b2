// The input observer: every key and mouse event the layer routes, with the
// scan code, the extended bit and pointer deltas, whether a window takes it
// or not.
#include <vector>

#include "wininputobserver.h"
#include "wintest.h"

using namespace wintest;
using platform_win::InputEvent;

namespace
{
// Checks the observer hook, which sees input before and apart from any window. The fixture
// installs an observer that appends each event to m_seen, and the tests inject input and read that
// list straight away. No window is created and nothing is pumped, so the observer has to be called
// during the injection itself.
class Observer : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        platform_win::SetInputObserver([this](const InputEvent& e) { m_seen.push_back(e); });
    }
    void TearDown() override
    {
        // The observer holds a pointer to this fixture, so it is removed before the fixture goes
        // away. Left in place, it would write to a dead object on the next input.
        platform_win::SetInputObserver({});
        LayerTest::TearDown();
    }
    std::vector<InputEvent> m_seen;
};

TEST_F(Observer, KeysCarryScanCodeAndExtendedBit)
{
    struct Case
    {
        BYTE vk;
        bool extended;
        UINT scan;
        bool wantExtended;
    };
    // Right Ctrl, left Windows and Delete are extended by nature, so they report the bit although
    // the caller did not ask for it. Return needs the flag, because the main key and the keypad's
    // Enter share scan code 0x1C.
    const Case cases[] = {
        {VK_ESCAPE, false, 0x01, false}, {VK_RETURN, true, 0x1C, true},  {VK_RCONTROL, false, 0x1D, true},
        {VK_LWIN, false, 0x5B, true},    {VK_DELETE, false, 0x53, true}, {'A', false, 0x1E, false},
    };
    // No window takes the keys: the observer sees them all the same.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.vk));
        m_seen.clear();
        platform_win::InjectKey(c.vk, true, c.extended);
        // The release goes through the Win32 call with a scan code of 0, and the observer must
        // still report the real one, worked out from the key.
        keybd_event(c.vk, 0, KEYEVENTF_KEYUP | (c.extended ? KEYEVENTF_EXTENDEDKEY : 0u), 0);
        ASSERT_EQ(m_seen.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ(m_seen[i].kind, InputEvent::Kind::Key);
            EXPECT_EQ(m_seen[i].vk, c.vk);
            EXPECT_EQ(m_seen[i].scan, c.scan);
            EXPECT_EQ(m_seen[i].extended, c.wantExtended);
            EXPECT_EQ(m_seen[i].down, i == 0);
        }
    }
    EXPECT_EQ(MapVirtualKeyA(VK_LWIN, 0), 0x5Bu);
}

// Deltas are measured from the current pointer position. A warp moves that position without an
// event.
TEST_F(Observer, PointerMovesGiveDeltasAndAWarpGivesNone)
{
    // Gives the first measured move a known starting point; its own event is dropped.
    platform_win::InjectMouseMove(100, 100);
    m_seen.clear();
    platform_win::InjectMouseMove(110, 90);
    SetCursorPos(500, 500);
    mouse_event(MOUSEEVENTF_MOVE, 3, 4, 0, 0);
    platform_win::InjectMouseButton(platform_win::MouseButton::Middle, true);
    platform_win::InjectWheel(-240);
    platform_win::InjectMouseButton(platform_win::MouseButton::Middle, false);
    ASSERT_EQ(m_seen.size(), 5u);
    EXPECT_EQ(m_seen[0].kind, InputEvent::Kind::PointerMove);
    EXPECT_EQ(m_seen[0].dx, 10);
    EXPECT_EQ(m_seen[0].dy, -10);
    // The warp to (500, 500) is not reported, yet the next move starts from it: the delta is 3 and
    // not the 393 that separates x 110 from 503.
    EXPECT_EQ(m_seen[1].pos.x, 503);
    EXPECT_EQ(m_seen[1].pos.y, 504);
    EXPECT_EQ(m_seen[1].dx, 3);
    EXPECT_EQ(m_seen[1].dy, 4);
    EXPECT_EQ(m_seen[2].kind, InputEvent::Kind::Button);
    EXPECT_EQ(m_seen[2].button, 2);
    EXPECT_TRUE(m_seen[2].down);
    EXPECT_EQ(m_seen[3].kind, InputEvent::Kind::Wheel);
    EXPECT_EQ(m_seen[3].wheel, -240);
    EXPECT_FALSE(m_seen[4].down);
}

TEST_F(Observer, SettingOneHandsBackThePrevious)
{
    int other = 0;
    // Only one observer is active at a time, so the fixture's stops receiving events until it is
    // put back.
    platform_win::InputObserver mine = platform_win::SetInputObserver([&](const InputEvent&) { ++other; });
    ASSERT_TRUE(mine);
    platform_win::InjectKeyPress('B');
    EXPECT_EQ(other, 2);
    EXPECT_TRUE(m_seen.empty());
    // Putting the old one back also drops the lambda that refers to the local counter before that
    // counter goes out of scope.
    platform_win::SetInputObserver(mine);
    platform_win::InjectKeyPress('B');
    EXPECT_EQ(other, 2);
    EXPECT_EQ(m_seen.size(), 2u);
}
} // namespace
