// Shortcut keys: which binding a frame's keys pick (modifiers, the two Enter
// keys, joystick keys, forbidden ids, ranks), loading from shortcutkey and
// from the player's bindings with their key codes, and the simulated key
// feeder handing sequences to its single user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "gamelib/config/myconfig.h"
#include "gamelib/keyinput/shortcutkey.h"
#include "inputtables.h"
#include "inputuser.h"
#include "winheadless.h"

namespace
{
// One frame of input for process. The defaults mean nothing happened, so a case gives only the
// leading fields it needs: {{29}, {{6, 1}}} is Ctrl held while 6 is pressed. A key in changes is
// not marked down by that.
struct Frame
{
    std::vector<int> held;                    // keyboard scan codes down
    std::vector<std::pair<int, int>> changes; // keyboard scan code, change
    int joyChange = -1;                       // a joystick button that went down
    int pseudoChange = -1;                    // a pseudo key (128-143) that went down
};

// Builds the key tables from nothing for each call, so only what the manager itself keeps passes
// from one frame to the next. Indexes are not checked: joyChange must stay below 24 and
// pseudoChange within 128 to 143.
int process(ShortcutKeyManager& m, const Frame& f, const std::vector<int>& forbidden = {})
{
    KeyboardKeys keys;
    int joy[24] = {};
    int pseudo[16] = {};
    // Each of the two loops writes back the half it does not own, the change here and the state
    // below, because set takes both at once. Otherwise a key in both lists would lose its down
    // state.
    for (int k : f.held)
        keys.set(k, kKeyStateDown, keys.change(k));
    for (auto [k, c] : f.changes)
        keys.set(k, keys.state(k), c);
    if (f.joyChange >= 0)
        joy[f.joyChange] = 1;
    // The pseudo table starts at key 128, so key 130 lands in slot 2.
    if (f.pseudoChange >= 0)
        pseudo[f.pseudoChange - 128] = 1;
    return m.Process(keys, joy, pseudo, forbidden);
}

ShortcutKeyManager bindings()
{
    ShortcutKeyManager m;
    // Fields run modifier, key, id, joystick key, with -1 for none; modifiers are 0 Alt, 1 Shift,
    // 2 Ctrl. Three entries share key 6 so that rank decides between them. The plain 6 stands
    // first, so simply taking the first match would fail the Ctrl and Alt cases.
    m.entries() = {
        {-1, 6, 1, -1},                    // 6
        {2, 6, 2, -1},                     // Ctrl+6
        {0, 6, 3, -1},                     // Alt+6
        {-1, 28, 7, -1},                   // Enter
        {1, 30, 9, 5},                     // Shift+A, or joystick button 5
        {-1, -1, 12, 130}, {7, 6, 13, -1}, // a modifier that does not exist
        {-1, 300, 14, -1},
    };
    return m;
}

TEST(ShortcutKeys, AFramesKeysPickOneBinding)
{
    struct Case
    {
        const char* what;
        Frame frame;
        std::vector<int> forbidden;
        int expected;
    };
    // Expected is the chosen id, or -1 for no shortcut. A binding without a modifier still matches
    // while one is held: with Ctrl down and 6 pressed both 2 and 1 are candidates, 2 ranks first,
    // and forbidding 2 leaves 1.
    const Case cases[] = {
        {"scan code 6 alone", {{}, {{6, 1}}}, {}, 1},
        {"Ctrl+6 chooses the Ctrl binding over 6 alone", {{29}, {{6, 1}}}, {}, 2},
        {"right Ctrl counts as Ctrl", {{157}, {{6, 1}}}, {}, 2},
        {"Alt ranks before Ctrl and before none", {{29, 56}, {{6, 1}}}, {}, 3},
        {"right Alt counts as Alt", {{184}, {{6, 1}}}, {}, 3},
        {"a key only held, not pressed, is no shortcut", {{6, 29}, {}}, {}, -1},
        {"a key released is no shortcut", {{}, {{6, 2}}}, {}, -1},
        {"numeric Enter matches the Enter binding", {{}, {{156, 1}}}, {}, 7},
        {"Enter itself", {{}, {{28, 1}}}, {}, 7},
        {"one Enter down while the other goes up reads as neither", {{}, {{28, 1}, {156, 2}}}, {}, -1},
        {"a forbidden id gives way to the next candidate", {{29}, {{6, 1}}}, {2}, 1},
        {"a forbidden only candidate gives nothing", {{}, {{28, 1}}}, {7}, -1},
        {"Shift+A", {{42}, {{30, 1}}}, {}, 9},
        {"right Shift+A", {{54}, {{30, 1}}}, {}, 9},
        {"A without Shift", {{}, {{30, 1}}}, {}, -1},
        {"the joystick key needs no modifier", {{}, {}, 5}, {}, 9},
        {"a pseudo key", {{}, {}, -1, 130}, {}, 12},
        {"another joystick button", {{}, {}, 4}, {}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShortcutKeyManager m = bindings();
        EXPECT_EQ(process(m, c.frame, c.forbidden), c.expected);
    }
}

TEST(ShortcutKeys, ModifiersReadAsTheLastFrameFoundThem)
{
    ShortcutKeyManager m = bindings();
    // Nothing is pressed, so only the modifier reading matters and the returned id is ignored. The
    // empty frame further down must clear Ctrl again: a reading is replaced, not added to.
    process(m, {{29, 42}, {}});
    EXPECT_FALSE(m.IsModifierDown(ShortcutKeyManager::Alt));
    EXPECT_TRUE(m.IsModifierDown(ShortcutKeyManager::Shift));
    EXPECT_TRUE(m.IsModifierDown(ShortcutKeyManager::Ctrl));
    EXPECT_FALSE(m.IsModifierDown(3));
    EXPECT_FALSE(m.IsModifierDown(-1));
    process(m, {{}, {}});
    EXPECT_FALSE(m.IsModifierDown(ShortcutKeyManager::Ctrl));
}

// Each case starts from a player with no keys of their own, whatever the
// settings file one folder above the program held when the record was
// first read (other programs' tests and the game's runs write it).
class ShortcutLoading : public ::testing::Test
{
protected:
    // The record is one instance shared by the whole test program, so its three arrays are saved
    // before they are blanked; saving after the fill would restore nothing but -1. With -1 in
    // every slot IsKeyConfigEmpty answers 1, and loading then takes the table.
    void SetUp() override
    {
        inputtables::define();
        Myconfig* c = Myconfig::GetInstance();
        std::copy(std::begin(c->m_ShortcutKeys), std::end(c->m_ShortcutKeys), m_keys);
        std::copy(std::begin(c->m_ShortcutKeys2), std::end(c->m_ShortcutKeys2), m_joy);
        std::memcpy(m_input, c->m_InputKeys, sizeof m_input);
        std::fill(std::begin(c->m_ShortcutKeys), std::end(c->m_ShortcutKeys), -1);
        std::fill(std::begin(c->m_ShortcutKeys2), std::end(c->m_ShortcutKeys2), -1);
        for (auto& pair : c->m_InputKeys)
            pair[0] = pair[1] = -1;
    }
    void TearDown() override
    {
        Myconfig* c = Myconfig::GetInstance();
        std::copy(std::begin(m_keys), std::end(m_keys), c->m_ShortcutKeys);
        std::copy(std::begin(m_joy), std::end(m_joy), c->m_ShortcutKeys2);
        std::memcpy(c->m_InputKeys, m_input, sizeof m_input);
    }
    int32_t m_keys[100];
    int32_t m_joy[100];
    int32_t m_input[32][2];
};

TEST_F(ShortcutLoading, WithoutCustomKeysTheTableRowsLoadInOrder)
{
    ASSERT_EQ(Myconfig::GetInstance()->IsKeyConfigEmpty(), 1);
    ShortcutKeyManager m;
    EXPECT_TRUE(m.Init());
    const std::vector<ShortcutKeyEntry>& e = m.entries();
    ASSERT_EQ(e.size(), 5u);
    struct Want
    {
        int modifier, key, id, joy;
    };
    const Want want[] = {{-1, 6, 1, -1}, {2, 6, 2, -1}, {-1, 28, 7, -1}, {1, 30, 9, 5}, {-1, -1, 12, 130}};
    for (size_t i = 0; i < e.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].modifier, want[i].modifier);
        EXPECT_EQ(e[i].key, want[i].key);
        EXPECT_EQ(e[i].id, want[i].id);
        EXPECT_EQ(e[i].joyKey, want[i].joy);
    }
    EXPECT_EQ(m.GetKeyCode(1), 6);
    // A code with a modifier is 10000 + modifier * 1000 + key: Ctrl+6 gives 10000 + 2000 + 6 =
    // 12006. Without a modifier it is the key alone, and an id with no entry gives -1.
    EXPECT_EQ(m.GetKeyCode(2), 12006);
    EXPECT_EQ(m.GetKeyCode(9), 11030);
    EXPECT_EQ(m.GetKeyCode(99), -1);
    // Loading again replaces, never appends.
    m.Init();
    EXPECT_EQ(m.entries().size(), 5u);
}

TEST_F(ShortcutLoading, ThePlayersBindingsGiveTheirKeyCodesBack)
{
    Myconfig* c = Myconfig::GetInstance();
    // The slot number is the shortcut id and the value its key code: 11030 splits into modifier 1
    // and key 30, 10045 into modifier 0 and key 45, while 59 has no modifier part.
    c->m_ShortcutKeys[3] = 11030; // Shift+A
    c->m_ShortcutKeys[5] = 10045; // Alt+X
    c->m_ShortcutKeys[6] = 59;    // F1
    c->m_ShortcutKeys2[8] = 131;  // joystick only
    ASSERT_EQ(c->IsKeyConfigEmpty(), 0);
    ShortcutKeyManager m;
    m.Init();
    // Both arrays feed one list in id order, 3, 5, 6, 8, so entry 3 is the one with only a
    // joystick key.
    ASSERT_EQ(m.entries().size(), 4u);
    EXPECT_EQ(m.entries()[0].id, 3);
    EXPECT_EQ(m.entries()[0].modifier, ShortcutKeyManager::Shift);
    EXPECT_EQ(m.entries()[0].key, 30);
    EXPECT_EQ(m.GetKeyCode(3), 11030);
    EXPECT_EQ(m.GetKeyCode(5), 10045);
    EXPECT_EQ(m.GetKeyCode(6), 59);
    EXPECT_EQ(m.entries()[3].key, -1);
    EXPECT_EQ(m.entries()[3].joyKey, 131);
    EXPECT_EQ(m.GetKeyCode(1), -1); // the table is not read then
    EXPECT_EQ(process(m, {{42}, {{30, 1}}}), 3);
}

TEST(ShortcutKeys, BadKeyTextsLoadWithoutHarm)
{
    struct Case
    {
        const char* text;
        int modifier, key;
    };
    // An empty part reads as -1 and a text that is no number as 0, three parts are refused as a
    // whole, blanks are skipped, and a number too large stops at 2147483647.
    const Case cases[] = {
        {"6", -1, 6},
        {" 2 & 6 ", 2, 6},
        {"", -1, -1},
        {"&&", -1, -1},
        {"1&2&3", -1, -1},
        {"x", -1, 0},
        {"99999999999&5", 2147483647, 5},
        {"-4&-7", -4, -7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const ShortcutKeyEntry e = ShortcutKeyManager::FromKeyText(4, c.text, -1);
        EXPECT_EQ(e.modifier, c.modifier);
        EXPECT_EQ(e.key, c.key);
        ShortcutKeyManager m;
        m.entries() = {e};
        // A code that would pass the integer range is none.
        const int64_t code = c.modifier == -1 ? c.key : int64_t(c.key) + int64_t(c.modifier) * 1000 + 10000;
        // Worked out in 64 bits because modifier 2147483647 times 1000 does not fit in 32, so that
        // case expects -1. Modifier -4 with key -7 does fit: -7 - 4000 + 10000 = 5993 is returned,
        // although the pair matches no key.
        EXPECT_EQ(m.GetKeyCode(4), code >= INT32_MIN && code <= INT32_MAX ? int(code) : -1);
        // Every modifier held and every key pressed: a modifier outside Alt,
        // Shift and Ctrl never matches, and no key outside 0-255 is read.
        KeyboardKeys keys;
        for (int k = 0; k < 256; ++k)
            keys.set(k, kKeyStateDown, kKeyChangeDown);
        int joy[24] = {};
        int pseudo[16] = {};
        // Key 0, which the text x gives, lies inside the range and is pressed too, so that case
        // expects a match.
        const bool valid = (e.modifier >= -1 && e.modifier <= 2) && e.key >= 0 && e.key <= 255;
        EXPECT_EQ(m.Process(keys, joy, pseudo, {}), valid ? 4 : -1);
    }
}

// ---- the simulated key feeder ----

class SimKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        inputtables::define();
        platform_win::UseFakeClock(70000);
        user = new InputTestUser();
    }
    void TearDown() override
    {
        user = nullptr;
        platform_win::UseRealClock();
    }
    // Hands over the state of all function keys at once: a key not listed is fed as up, so an
    // empty list releases whatever the last feed held.
    void feed(SimKeyDisposer& d, std::initializer_list<int> keys)
    {
        platform_win::AdvanceClock(20);
        bool values[kFunctionKeyCount] = {};
        for (int k : keys)
            values[k] = true;
        d.Feed(values);
    }
    script::VREFT<InputTestUser> user;
};

TEST_F(SimKeys, PressAndReleaseReachTheSingleUser)
{
    SimKeyDisposer d;
    d.SetDbname(inputtables::kSequenceDb);
    d.SetUser(user.get());
    feed(d, {0});
    EXPECT_EQ(user->log, (std::vector<std::string>{"s100"}));
    // All false after a press releases it, so the release step matches.
    feed(d, {});
    EXPECT_EQ(user->log, (std::vector<std::string>{"s100", "s101"}));
    // A user that is set gets s104 from key 4, as the next test shows, so the unchanged log comes
    // from the removal.
    d.RemoveUser(user.get());
    feed(d, {4});
    EXPECT_EQ(user->log.size(), 2u);
}

TEST_F(SimKeys, OnlyTheLastUserSetReceives)
{
    SimKeyDisposer d;
    d.SetDbname(inputtables::kSequenceDb);
    script::VREFT<InputTestUser> other(new InputTestUser());
    d.SetUser(other.get());
    d.SetUser(user.get());
    ASSERT_EQ(d.users().size(), 1u);
    d.RemoveUser(other.get()); // not the user: nothing changes
    feed(d, {4});
    EXPECT_EQ(user->log, (std::vector<std::string>{"s104"}));
    EXPECT_TRUE(other->log.empty());
}

TEST_F(SimKeys, WithoutAListNothingFiresAndTheDirectionStillReads)
{
    SimKeyDisposer d;
    d.SetDbname(nullptr);
    d.SetUser(user.get());
    // With no direction held the answer is 8, one past the directions 0 to 7; key 3 at 90 degrees
    // gives 90 / 45 = 2 further down.
    EXPECT_EQ(d.GetDirection8(), 8);
    feed(d, {0});
    EXPECT_TRUE(user->log.empty());
    d.SetDbname(inputtables::kSequenceDb);
    feed(d, {3});
    EXPECT_EQ(d.GetDirection8(), 2); // function key 3 points at 90 degrees
}

TEST_F(SimKeys, AUserThatReloadsTheListInsideItsCallIsSafe)
{
    SimKeyDisposer d;
    d.SetDbname(inputtables::kSequenceDb);
    d.SetUser(user.get());
    // The list is replaced while Feed is still running. The release that follows must still give
    // s101, so the press already matched has to survive the reload.
    user->onCall = [&](const std::string&) { d.SetDbname(inputtables::kSequenceDb); };
    feed(d, {0});
    feed(d, {});
    EXPECT_EQ(user->log, (std::vector<std::string>{"s100", "s101"}));
}
} // namespace
