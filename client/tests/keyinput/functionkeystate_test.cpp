// Function-key state: device keys, the 21 values, masks, press times and the
// direction with its hold delay, on the window layer's fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "functionkeystate.h"
#include "winheadless.h"
#include "wintime.h"

namespace
{
using platform_win::AdvanceClock;
using platform_win::UseFakeClock;
using platform_win::UseRealClock;

// Keyboard scan codes of function keys 0-20 (up, down, left, right first),
// joystick keys: the hat for 0-3, buttons for the rest.
const int kKeyboard[kFunctionKeyCount] = {200, 208, 203, 205, 30, 31, 32, 33,  34,  35, 36,
                                          37,  38,  39,  44,  45, 46, 47, 512, 300, -1};
// Codes from 128 are pseudo keys, here the hat's up, down, left and right. Lower codes are button
// numbers, so function key 4 is button 0 and function key 20 is button 16.
const int kJoystick[kFunctionKeyCount] = {128, 129, 130, 131, 0,  1,  2,  3,  4,  5, 6,
                                          7,   8,   9,   10,  11, 12, 13, 14, 15, 16};

class FunctionKeyStateTest : public ::testing::Test
{
protected:
    // Updates that get no tick read the clock, so a fixed start of 10000 makes press times exact
    // numbers. The clock is shared by the whole program, and TearDown has to give the real one
    // back.
    void SetUp() override { UseFakeClock(10000); }
    void TearDown() override { UseRealClock(); }

    // Applies the function keys in keys as down, everything else up.
    static void Apply(FunctionKeyState& s, std::initializer_list<int> keys)
    {
        // The array starts all false, so a key left out of the list counts as released by this
        // update, not as unchanged.
        bool v[kFunctionKeyCount] = {};
        for (int k : keys)
            v[k] = true;
        // No tick is passed, so press times and the hold delay follow the fake clock, which moves
        // only through AdvanceClock.
        s.ApplyFunctionKeys(v);
    }
};

TEST_F(FunctionKeyStateTest, AnglesOfTheDirectionKeysUse314ForPi)
{
    struct Case
    {
        std::vector<int> keys;
        // With 3.14 in place of pi a right angle comes out as 1.570796 * 180 / 3.14 = 90.0456.
        // Left is 360 - 90.0456 = 269.9544. The value 361 stands for no direction.
        double angle;
        int sector;
    } cases[] = {
        {{0}, 0.0, 0},        {{3}, 90.0456, 2},     {{1}, 180.0913, 4}, {{2}, 269.9544, 6},
        {{0, 3}, 45.0228, 1}, {{1, 3}, 135.0685, 3}, {{1, 2}, 224.9315, 5}, {{0, 2}, 314.9772, 7},
        {{}, 361.0, 8},
    };
    for (const Case& c : cases)
    {
        // A new state per case starts without a direction, so any direction key gives a change of
        // 1 (direction begun) and the empty case gives 0.
        FunctionKeyState s(kKeyboard, kJoystick, 50);
        bool v[kFunctionKeyCount] = {};
        for (int k : c.keys)
            v[k] = true;
        s.ApplyFunctionKeys(v);
        EXPECT_NEAR(s.directionAngle(), c.angle, 1e-4) << c.keys.size();
        EXPECT_EQ(s.GetDirection8(), c.sector) << c.angle;
        EXPECT_EQ(s.directionChange(), c.keys.empty() ? 0 : 1);
    }
}

TEST_F(FunctionKeyStateTest, TheFrameTickHandedInTimesPressesAndTheHoldDelay)
{
    // The clock stands at 10000; only the ticks handed in move.
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    bool v[kFunctionKeyCount] = {};
    v[0] = v[3] = true;
    s.ApplyFunctionKeys(v, 500);
    EXPECT_EQ(s.pressTimes()[0], 500u);
    EXPECT_EQ(s.pressTimes()[3], 500u);
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    // Releasing right leaves up alone, but the diagonal must last for the 50 ms hold delay: still
    // 45.0228 at 569, after 49 ms, and 0 at 570.
    v[3] = false;
    s.ApplyFunctionKeys(v, 520); // the hold runs from 520
    // The press time is cleared in the very update of the release, although the direction still
    // includes the key.
    EXPECT_EQ(s.pressTimes()[3], 0u);
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    s.ApplyFunctionKeys(v, 569);
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    s.ApplyFunctionKeys(v, 570);
    EXPECT_NEAR(s.directionAngle(), 0.0, 1e-4);

    // From the devices: the key's press time is the tick, not the clock.
    FunctionKeyState d(kKeyboard, kJoystick, 50);
    uint8_t kb[256] = {};
    kb[30] = 0x80; // function key 4
    d.UpdateDeviceKeys(kb, nullptr);
    // This form takes keyboard, joystick, mouse, whether the mouse counts, the function keys of
    // its buttons, and the tick.
    d.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr, 777);
    EXPECT_EQ(d.pressedMask(), 1u << 4);
    EXPECT_EQ(d.pressTimes()[4], 777u);
    // Without a tick the clock is read.
    kb[31] = 0x80;
    d.UpdateDeviceKeys(kb, nullptr);
    d.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(d.pressTimes()[5], 10000u);
    // The press time is set when a key goes down and is not renewed while it stays held, so key 4
    // keeps 777 when key 5 is stamped with the clock.
    EXPECT_EQ(d.pressTimes()[4], 777u);
}

TEST_F(FunctionKeyStateTest, SectorsCoverHalfOpenRangesAroundTheirCentres)
{
    const struct
    {
        // Sectors are 45 degrees wide and centred on multiples of 45, with the lower edge
        // included: 22.4 is still sector 0, 22.5 is sector 1. From 337.5 the count wraps back to
        // 0, while 360 and 361 both give 8, no direction.
        float angle;
        int sector;
    } cases[] = {{0.0f, 0},   {22.4f, 0},  {22.5f, 1},  {67.4f, 1},  {180.0f, 4},
                 {337.4f, 7}, {337.5f, 0}, {359.9f, 0}, {360.0f, 8}, {361.0f, 8}};
    for (const auto& c : cases)
    {
        // The code tables may be null here, since only the direction is set and read and no device
        // is looked up.
        FunctionKeyState s(nullptr, nullptr, 50);
        s.SetDirectionAngle(c.angle);
        EXPECT_EQ(s.GetDirection8(), c.sector) << c.angle;
    }
    // Outside [0, 361] the angle is not taken.
    FunctionKeyState s(nullptr, nullptr, 50);
    s.SetDirectionAngle(90.0f);
    s.SetDirectionAngle(-1.0f);
    s.SetDirectionAngle(400.0f);
    // Both refused angles leave the earlier 90 in place; they are neither clamped nor turned into
    // "no direction".
    EXPECT_DOUBLE_EQ(s.directionAngle(), 90.0);
}

TEST_F(FunctionKeyStateTest, PressedReleasedAndPressTimes)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    Apply(s, {4, 7});
    // Bit n of a mask stands for function key n. Pressed and released hold the edges of the latest
    // update, held the state after it.
    EXPECT_EQ(s.pressedMask(), (1u << 4) | (1u << 7));
    EXPECT_EQ(s.heldMask(), (1u << 4) | (1u << 7));
    EXPECT_EQ(s.releasedMask(), 0u);
    EXPECT_EQ(s.pressTimes()[4], 10000u);
    AdvanceClock(30);
    // One update carries all three cases: key 4 goes up, key 7 stays down and key 20 goes down.
    // Key 7 is therefore in the held mask but not in the pressed one, and keeps its time of 10000.
    Apply(s, {7, 20});
    EXPECT_EQ(s.pressedMask(), 1u << 20);
    EXPECT_EQ(s.releasedMask(), 1u << 4);
    EXPECT_EQ(s.heldMask(), (1u << 7) | (1u << 20));
    EXPECT_EQ(s.pressTimes()[4], 0u);
    EXPECT_EQ(s.pressTimes()[7], 10000u);
    EXPECT_EQ(s.pressTimes()[20], 10030u);
}

TEST_F(FunctionKeyStateTest, LastPressedKeyOfAnAxisWinsAndReleaseFallsBackAfterTheHoldDelay)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    Apply(s, {0});
    EXPECT_NEAR(s.directionAngle(), 0.0, 1e-9);
    AdvanceClock(10);
    // Up and down are held together and down was pressed 10 ms later, so down wins, and it does so
    // at once: the hold delay is not applied to a press.
    Apply(s, {0, 1});
    EXPECT_NEAR(s.directionAngle(), 180.0913, 1e-4);
    AdvanceClock(10);
    // The release comes at 10020, so down is kept up to 10069 and the direction falls back to up
    // at 10070.
    Apply(s, {0}); // key 1 up, key 0 still held
    EXPECT_NEAR(s.directionAngle(), 180.0913, 1e-4);
    AdvanceClock(49);
    Apply(s, {0});
    EXPECT_NEAR(s.directionAngle(), 180.0913, 1e-4);
    AdvanceClock(1);
    Apply(s, {0});
    EXPECT_NEAR(s.directionAngle(), 0.0, 1e-9);
    // The change value tells of a direction beginning or ending. Turning from down to up is
    // neither, so it stays 0.
    EXPECT_EQ(s.directionChange(), 0); // never passed through 361
}

TEST_F(FunctionKeyStateTest, DiagonalReleasedKeyByKeyEndsOnceAfterTheDelay)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    Apply(s, {0, 3});
    EXPECT_EQ(s.directionChange(), 1);
    AdvanceClock(100);
    Apply(s, {0, 3});
    // The start of a direction is reported by a single update; holding the same keys gives 0 from
    // then on.
    EXPECT_EQ(s.directionChange(), 0);
    AdvanceClock(100);
    Apply(s, {3}); // first release at 10200
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    AdvanceClock(20);
    // The second release, at 10220, does not restart the delay: it still runs from the first one
    // at 10200. The diagonal therefore lasts up to 10249 and ends at 10250, without a spell of
    // plain right (90.0456) in between.
    Apply(s, {}); // second release
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    AdvanceClock(29);
    Apply(s, {});
    EXPECT_NEAR(s.directionAngle(), 45.0228, 1e-4);
    // Records the change over three updates from 10250 on. The end must be reported as 2 by the
    // first of them only, or a caller would see the direction stop more than once.
    std::vector<int> changes;
    for (int i = 0; i < 3; ++i)
    {
        AdvanceClock(1);
        Apply(s, {});
        changes.push_back(s.directionChange());
        EXPECT_DOUBLE_EQ(s.directionAngle(), 361.0);
    }
    EXPECT_EQ(changes, (std::vector<int>{2, 0, 0}));
}

TEST_F(FunctionKeyStateTest, DeviceKeysReportDownStayAndUp)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    uint8_t kb[256] = {};
    FkJoyState joy;
    kb[30] = 0x80;
    joy.buttons[5] = 0x80;
    joy.pov = 4500;
    s.UpdateDeviceKeys(kb, &joy);
    EXPECT_EQ(s.deviceKeyState(30), kKeyStateDown);
    EXPECT_EQ(s.keyboardChange(30), kKeyChangeDown);
    EXPECT_EQ(s.keyboardChange(31), kKeyChangeNone);
    EXPECT_EQ(s.joyButtonChanges()[5], kKeyChangeDown);
    // Device keys share one number range: the keyboard from 0, the joystick buttons from 256 and
    // the pseudo keys from 280.
    EXPECT_EQ(s.deviceKeyState(256 + 5), kKeyStateDown);
    // The hat at 4500 holds up and right together.
    EXPECT_EQ(s.deviceKeyState(280 + 0), kKeyStateDown);
    EXPECT_EQ(s.deviceKeyState(280 + 3), kKeyStateDown);
    EXPECT_EQ(s.deviceKeyState(280 + 1), kKeyStateUp);
    EXPECT_EQ(s.pseudoKeyChanges()[0], kKeyChangeDown);
    // The same input a second time: the states stay down, but the changes must go back to none,
    // since a change belongs to one update.
    s.UpdateDeviceKeys(kb, &joy);
    EXPECT_EQ(s.keyboardChange(30), kKeyChangeNone);
    EXPECT_EQ(s.pseudoKeyChanges()[3], kKeyChangeNone);
    kb[30] = 0x7F; // only the top bit counts
    // This value is the centred hat, so both directions that 4500 held are released together.
    joy.pov = 0xFFFFFFFFu;
    s.UpdateDeviceKeys(kb, &joy);
    EXPECT_EQ(s.keyboardChange(30), kKeyChangeUp);
    EXPECT_EQ(s.pseudoKeyChanges()[0], kKeyChangeUp);
    EXPECT_EQ(s.deviceKeyState(280), kKeyStateUp);
    // Without devices everything reads up and no up change is reported.
    kb[30] = 0x80;
    s.UpdateDeviceKeys(kb, &joy);
    // The key and the button were down in the update before. A missing device sets them up without
    // reporting it as a change, so code that waits for the up change will not see one here.
    s.UpdateDeviceKeys(nullptr, nullptr);
    EXPECT_EQ(s.deviceKeyState(30), kKeyStateUp);
    EXPECT_EQ(s.keyboardChange(30), kKeyChangeNone);
    EXPECT_EQ(s.deviceKeyState(256 + 5), kKeyStateUp);
    EXPECT_EQ(s.joyButtonChanges()[5], kKeyChangeNone);
}

// Every keyboard key follows the per-key rule (down: 1 when it was up;
// up: 2 when it was down; else 0) over buffers that change a few keys of
// every 64-key word, hold others and drop the buffer now and then.
TEST_F(FunctionKeyStateTest, KeyboardStatesAndChangesFollowThePerKeyRuleOverManyUpdates)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    // A simple model of the keyboard, worked out key by key, against which the class is compared.
    // It starts with all keys up, as a new FunctionKeyState does.
    int state[256];
    int change[256] = {};
    for (int& v : state)
        v = kKeyStateUp;
    uint8_t kb[256] = {};
    // The generator has a fixed start value, so each run sees the same sequence and a failing
    // round can be repeated.
    uint32_t r = 7;
    for (int round = 0; round < 400; ++round)
    {
        r = r * 1664525u + 1013904223u;
        // True when the top four bits are zero, about one round in sixteen.
        const bool missing = (r >> 28) == 0;
        for (int n = 0; n < 6; ++n)
        {
            r = r * 1664525u + 1013904223u;
            const int k = int((r >> 8) % 256);
            // Bit 20 decides between down and up. The low seven bits are filled with noise either
            // way, to show that nothing but the top bit of a byte is looked at.
            kb[k] = (r >> 20) & 1 ? uint8_t(0x80 | (r & 0x7F)) : uint8_t(r & 0x7F);
        }
        if (missing)
        {
            // The buffer kb itself is not cleared. A key still down in it reads up now, and counts
            // as a new press once the buffer is handed in again.
            s.UpdateDeviceKeys(nullptr, nullptr);
            for (int k = 0; k < 256; ++k)
            {
                state[k] = kKeyStateUp;
                change[k] = kKeyChangeNone;
            }
        }
        else
        {
            s.UpdateDeviceKeys(kb, nullptr);
            for (int k = 0; k < 256; ++k)
            {
                const bool down = (kb[k] & 0x80) != 0;
                // The change compares the new reading with the old state, so it must be worked out
                // before state[k] is overwritten below.
                change[k] = down ? (state[k] != kKeyStateDown ? kKeyChangeDown : kKeyChangeNone)
                                 : (state[k] == kKeyStateUp ? kKeyChangeNone : kKeyChangeUp);
                state[k] = down ? kKeyStateDown : kKeyStateUp;
            }
        }
        for (int k = 0; k < 256; ++k)
        {
            // ASSERT stops at the first difference. Later rounds build on this state and would
            // only repeat the same failure.
            ASSERT_EQ(s.deviceKeyState(k), state[k]) << "round " << round << " key " << k;
            ASSERT_EQ(s.keyboardChange(k), change[k]) << "round " << round << " key " << k;
        }
    }
}

TEST_F(FunctionKeyStateTest, PseudoKeysFromHatAndAxes)
{
    struct Case
    {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Each changes
        // one input of a centred joystick.
        void (*set)(FkJoyState&);
        std::vector<int> down;
    } cases[] = {
        {"centred", [](FkJoyState&) {}, {}},
        {"hat 0", [](FkJoyState& j) { j.pov = 0; }, {128}},
        {"hat 4500", [](FkJoyState& j) { j.pov = 4500; }, {128, 131}},
        {"hat 18000", [](FkJoyState& j) { j.pov = 18000; }, {129}},
        {"hat 22500", [](FkJoyState& j) { j.pov = 22500; }, {129, 130}},
        {"hat 31500", [](FkJoyState& j) { j.pov = 31500; }, {128, 130}},
        {"hat 1000", [](FkJoyState& j) { j.pov = 1000; }, {}},
        {"y -51", [](FkJoyState& j) { j.lY = -51; }, {132}},
        {"y 50", [](FkJoyState& j) { j.lY = 50; }, {}},
        {"x 100", [](FkJoyState& j) { j.lX = 100; }, {135}},
        {"x -100", [](FkJoyState& j) { j.lX = -100; }, {134}},
        {"z 60", [](FkJoyState& j) { j.lZ = 60; }, {137}},
        {"rz -60", [](FkJoyState& j) { j.lRz = -60; }, {138}},
        {"rx 60", [](FkJoyState& j) { j.lRx = 60; }, {141}},
        {"ry -60", [](FkJoyState& j) { j.lRy = -60; }, {142}},
    };
    for (const Case& c : cases)
    {
        FkJoyState joy;
        c.set(joy);
        std::vector<int> down;
        // Scans past the highest code in the table, 142, so a stray code would show up as well.
        // Codes are collected in ascending order, which is why the expected lists are sorted.
        for (int code = 128; code < 160; ++code)
            if (JoyKeyDown(joy, code))
                down.push_back(code);
        // A hat direction between the eight main ones, such as 1000, presses nothing. An axis has
        // to go beyond 50: y at 50 is still up, while y at -51 presses 132.
        EXPECT_EQ(down, c.down) << c.what;
    }
    FkJoyState joy;
    joy.pov = 4500;
    // The hat is held, so there is input to find, and a code outside the joystick's keys must
    // still read up.
    EXPECT_FALSE(JoyKeyDown(joy, 512));
    EXPECT_FALSE(JoyKeyDown(joy, -1));
}

TEST_F(FunctionKeyStateTest, UnboundAndOutOfRangeKeyboardCodesNeverReadDown)
{
    // Function keys 18, 19 and 20 are bound to 512, 300 and -1.
    FunctionKeyState s(kKeyboard, nullptr, 50);
    uint8_t kb[256];
    // All 256 keys are down, so a function key missing from the held mask can only be missing
    // because of its code.
    std::memset(kb, 0x80, sizeof kb);
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr);
    // Bits 0 to 17 are set. The codes 512 and 300 lie past the end of the 256-byte buffer and -1
    // before its start, so they have to be rejected before the buffer is read.
    EXPECT_EQ(s.heldMask(), (1u << 18) - 1);
}

TEST_F(FunctionKeyStateTest, ABorrowedCodeTableChangedInPlaceIsReadAtTheNextUpdate)
{
    int codes[kFunctionKeyCount];
    // A writable copy of the table. The state object keeps a pointer to it rather than its
    // contents, so the array must live as long as the object does.
    std::memcpy(codes, kKeyboard, sizeof codes);
    FunctionKeyState s(codes, nullptr, 50);
    uint8_t kb[256] = {};
    kb[30] = 0x80; // bound to function key 4
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr, 100);
    EXPECT_EQ(s.heldMask(), 1u << 4);
    // Rebound as a settings reload does: key 4 to 57, key 20 to 30 as well.
    codes[4] = 57;
    codes[20] = 30;
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr, 116);
    // Key 57 is up in the buffer, so function key 4 is released. Scan code 30, still down, now
    // presses function key 20, without any call that tells the object about the new codes.
    EXPECT_EQ(s.heldMask(), 1u << 20);
    // One code bound to two function keys presses both.
    codes[4] = 30;
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr, 132);
    EXPECT_EQ(s.heldMask(), (1u << 4) | (1u << 20));
    codes[4] = 57;
    codes[20] = -1;
    kb[57] = 0x80;
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr, 148);
    // Code 30 is still down but no longer bound. Function key 4 is held through 57, which shows
    // that codes are looked up afresh rather than kept from the update before.
    EXPECT_EQ(s.heldMask(), 1u << 4);
}

TEST_F(FunctionKeyStateTest, JoystickKeysAndMouseButtonsPressFunctionKeys)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    uint8_t kb[256] = {};
    FkJoyState joy;
    joy.pov = 4500;        // function keys 0 and 3
    joy.buttons[2] = 0x80; // function key 6
    FkMouseState mouse;
    mouse.buttons[0] = 0x80;
    mouse.buttons[1] = 0x80;
    // The first mouse button presses function key 9; the second is bound to -1 and presses none,
    // yet its state and change are still reported.
    const int mouseKeys[2] = {9, -1};
    s.UpdateFunctionKeys(kb, &joy, &mouse, true, mouseKeys);
    EXPECT_EQ(s.heldMask(), (1u << 0) | (1u << 3) | (1u << 6) | (1u << 9));
    EXPECT_EQ(s.mouseButtonStates()[0], kKeyStateDown);
    EXPECT_EQ(s.mouseButtonChanges()[1], kKeyChangeDown);
    // With the mouse off its buttons press nothing.
    s.UpdateFunctionKeys(kb, &joy, &mouse, false, mouseKeys);
    // Only key 9 is released. Keys 0, 3 and 6 come from the joystick and stay held when the mouse
    // is switched off.
    EXPECT_EQ(s.releasedMask(), 1u << 9);
    // The mouse counts only beside a keyboard buffer.
    s.UpdateFunctionKeys(nullptr, &joy, &mouse, true, mouseKeys);
    EXPECT_EQ(s.heldMask() & (1u << 9), 0u);
}

TEST_F(FunctionKeyStateTest, NoDevicesReleaseEverythingHeld)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    uint8_t kb[256] = {};
    // Scan code 30 is function key 4 and 200 is function key 0, up, so a direction is active when
    // the devices vanish.
    kb[30] = kb[200] = 0x80;
    s.UpdateFunctionKeys(kb, nullptr, nullptr, false, nullptr);
    ASSERT_EQ(s.heldMask(), (1u << 0) | (1u << 4));
    AdvanceClock(16);
    s.UpdateFunctionKeys(nullptr, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(s.heldMask(), 0u);
    EXPECT_EQ(s.releasedMask(), (1u << 0) | (1u << 4));
    EXPECT_EQ(s.pressTimes()[0], 0u);
    EXPECT_EQ(s.pressTimes()[4], 0u);
    // Only 16 ms have passed, less than the hold delay of 50, and yet the direction ends in this
    // same update and reports its end as 2.
    EXPECT_DOUBLE_EQ(s.directionAngle(), 361.0);
    EXPECT_EQ(s.directionChange(), 2);
}

TEST_F(FunctionKeyStateTest, NegativeHoldDelayCountsAsZero)
{
    FunctionKeyState s(kKeyboard, kJoystick, -20);
    EXPECT_EQ(s.holdDelay(), 0u);
    // Both keys go down in the same update and the clock stands still from here on, so the
    // fallback below cannot come from time passing.
    Apply(s, {0, 1});
    Apply(s, {0}); // no delay: falls back at once
    EXPECT_NEAR(s.directionAngle(), 0.0, 1e-9);
    s.SetHoldDelay(-5);
    // The setter limits a negative delay just as the constructor does. The delay reads back
    // unsigned, so a stored negative would turn into a very long one.
    EXPECT_EQ(s.holdDelay(), 0u);
}
// The frame's form (function keys from the devices as UpdateDeviceKeys read
// them) against the form that reads the buffers again, over random frames
// of keyboard, joystick and mouse with either device missing now and then:
// masks, press times, direction and mouse buttons agree frame by frame.
TEST_F(FunctionKeyStateTest, FunctionKeysFromTheLastDeviceReadMatchReadingTheBuffersAgain)
{
    // Both objects get the same bindings and delay and see the same input, so any difference comes
    // from the form of UpdateFunctionKeys that is used.
    FunctionKeyState frame(kKeyboard, kJoystick, 50);
    FunctionKeyState again(kKeyboard, kJoystick, 50);
    const int mouseKeys[2] = {9, 20};
    uint8_t kb[256] = {};
    FkJoyState joy;
    FkMouseState mouse;
    uint32_t r = 11;
    auto next = [&r]
    {
        r = r * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat after few steps in a generator of this kind and
        // would make the small remainders below too regular.
        return r >> 8;
    };
    for (int round = 0; round < 400; ++round)
    {
        SCOPED_TRACE(round);
        // A few bound and unbound keys flip; the joystick moves its hat,
        // an axis and a button.
        for (int n = 0; n < 3; ++n)
        {
            const uint32_t v = next();
            // Two times out of three a bound key is picked. The table is limited to its first 18
            // entries because the later ones, 512, 300 and -1, are no valid index into kb.
            const int k = v % 3 ? kKeyboard[v % 18] : int(v % 256);
            // Flipping the bit rather than setting it lets keys stay down over several rounds, so
            // holds are covered as well as presses.
            kb[k] ^= 0x80;
        }
        const uint32_t hats[] = {0xFFFFFFFFu, 0, 4500, 9000, 13500, 18000, 22500, 27000, 31500};
        joy.pov = hats[next() % 9];
        joy.lX = int32_t(next() % 201) - 100;
        joy.buttons[next() % 20] ^= 0x80;
        mouse.buttons[next() % 2] ^= 0x80;
        // One number decides all four cases through different divisors, so the devices go missing
        // separately in some rounds and together in others.
        const uint32_t missing = next();
        const uint8_t* k = missing % 7 == 0 ? nullptr : kb;
        const FkJoyState* j = missing % 5 == 0 ? nullptr : &joy;
        const FkMouseState* m = missing % 4 == 0 ? nullptr : &mouse;
        const bool enabled = missing % 3 != 0;
        // Frames are 16 ms apart, so the hold delay of 50 ms runs out on the fourth frame after a
        // release (64 ms) and is seen both running and expired.
        const uint32_t now = 1000 + uint32_t(round) * 16;

        // The short form below gets no keyboard or joystick buffer and uses what this call stored,
        // so the order of the two matters: swapped, it would work on the keys of the frame before.
        frame.UpdateDeviceKeys(k, j);
        frame.UpdateFunctionKeys(m, enabled, mouseKeys, now);
        again.UpdateDeviceKeys(k, j);
        again.UpdateFunctionKeys(k, j, m, enabled, mouseKeys, now);

        ASSERT_EQ(frame.heldMask(), again.heldMask());
        ASSERT_EQ(frame.pressedMask(), again.pressedMask());
        ASSERT_EQ(frame.releasedMask(), again.releasedMask());
        for (int i = 0; i < kFunctionKeyCount; ++i)
        {
            ASSERT_EQ(frame.pressTimes()[i], again.pressTimes()[i]) << i;
            ASSERT_EQ(frame.functionKeyValue(i), ((again.heldMask() >> i) & 1u) != 0) << i;
        }
        // The angles are compared exactly, without a tolerance, since both forms should go through
        // the same arithmetic.
        ASSERT_EQ(frame.directionAngle(), again.directionAngle());
        ASSERT_EQ(frame.directionChange(), again.directionChange());
        for (int b = 0; b < 2; ++b)
        {
            ASSERT_EQ(frame.mouseButtonStates()[b], again.mouseButtonStates()[b]);
            ASSERT_EQ(frame.mouseButtonChanges()[b], again.mouseButtonChanges()[b]);
        }
    }
    // Both forms moved: the frames did press and release function keys.
    EXPECT_NE(frame.heldMask() | frame.releasedMask(), 0u);
}

TEST_F(FunctionKeyStateTest, DeviceKeyStatesOutsideTheThreeRangesReadUp)
{
    FunctionKeyState s(kKeyboard, kJoystick, 50);
    uint8_t kb[256];
    std::memset(kb, 0x80, sizeof kb);
    FkJoyState joy;
    // Only the buttons are filled. The hat and axes stay centred, so no pseudo key is down.
    std::memset(joy.buttons, 0x80, sizeof joy.buttons);
    s.UpdateDeviceKeys(kb, &joy);
    // The first and last code of the keyboard and of the 24 joystick buttons, 256 to 279.
    for (int k : {0, 255, 256, 279})
        EXPECT_EQ(s.deviceKeyState(k), kKeyStateDown) << k;
    // The 16 pseudo keys end at 295, so 296 is the first code past them. Codes outside the ranges
    // read as up, so an unbound 512 or -1 may be asked for.
    for (int k : {-1, 296, 512})
        EXPECT_EQ(s.deviceKeyState(k), kKeyStateUp) << k;
    EXPECT_EQ(s.keyboardChange(255), kKeyChangeDown);
    // Code 256 is a joystick button that reads down through deviceKeyState, but the keyboard
    // queries stop at 255 and must not answer for it.
    for (int k : {-1, 256, 300})
    {
        EXPECT_EQ(s.keyboardChange(k), kKeyChangeNone) << k;
        EXPECT_EQ(s.keyboardKeys().state(k), kKeyStateUp) << k;
    }
}
} // namespace
