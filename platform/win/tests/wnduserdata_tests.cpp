// The per-window value store: names and values kept per window, the limits
// that end the process, and the answers for what is not stored.
#include <cstdlib>
#include <string>
#include <vector>

#include "winmsgbox.h"
#include "winprocess.h"
#include "wintest.h"
#include "xmswnduserdata.h"

namespace
{
// One message box as the hook saw it, with text and caption copied into owned strings so a test
// can compare them after the call has returned.
struct Shown
{
    std::string text;
    std::string caption;
};

// Keeps the boxes and the exit codes; both hooks go back at the end.
class UserData : public wintest::LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(Shown{std::string(call.text), std::string(call.caption)});
                // Answers the box at once, so no test waits for a click.
                return IDOK;
            });
        platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                exits.push_back(code);
                // Lets the test run on past the exit call; the limit tests depend on this when
                // they read the store afterwards.
                return true;
            });
        cls = wintest::registerClass();
        a = create(cls, WS_POPUP, 0, 0, 10, 10);
        b = create(cls, WS_POPUP, 0, 0, 10, 10);
    }
    void TearDown() override
    {
        // Both hooks capture this fixture, so they are cleared before it is destroyed.
        platform_win::SetMessageBoxHook({});
        platform_win::SetExitProcessHook({});
        LayerTest::TearDown();
    }

    std::vector<Shown> boxes;
    std::vector<UINT> exits;
    std::string cls;
    HWND a = nullptr;
    HWND b = nullptr;
};

TEST_F(UserData, ValuesAreKeptPerWindowAndNameWithBothHalves)
{
    // The low half comes first: 0x89abcdef and 0x01234567 read back as 0x0123456789abcdef. The low
    // half has its top bit set, so widening it with a sign would spoil the high half. The next
    // call differs only in case and must get its own entry.
    xmswnduserdata::setUserData(a, "LUMO2WNDTHIS", 0x89abcdefu, 0x01234567u);
    xmswnduserdata::setUserData(a, "lumo2wndthis", 5, 0);
    xmswnduserdata::setUserData(b, "LUMO2WNDTHIS", 7, 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, "LUMO2WNDTHIS"), 0x0123456789abcdefLL);
    EXPECT_EQ(xmswnduserdata::getUserData(a, "lumo2wndthis"), 5);
    EXPECT_EQ(xmswnduserdata::getUserData(b, "LUMO2WNDTHIS"), 7);
    // A second store replaces the value.
    xmswnduserdata::setUserData(a, "lumo2wndthis", 0, 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, "lumo2wndthis"), 0);
    // The store hangs on the window's GWL_USERDATA slot, so other code cannot use that slot on the
    // same window.
    EXPECT_NE(GetWindowLongPtrA(a, GWL_USERDATA), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(exits.empty());
}

TEST_F(UserData, MissingNamesWindowsAndForeignUserDataAnswerZero)
{
    // Asked before the window has a store, and again below once it has one without this name.
    EXPECT_EQ(xmswnduserdata::getUserData(a, "none"), 0);
    xmswnduserdata::setUserData(a, "x", 1, 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, "none"), 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, nullptr), 0);
    EXPECT_EQ(xmswnduserdata::getUserData(nullptr, "x"), 0);
    xmswnduserdata::setUserData(nullptr, "x", 1, 0); // nothing to store on

    // User data that is not a store is neither read nor written.
    int other = 42;
    // The slot now holds a pointer to a plain int, which the store has to tell from its own data
    // before touching it.
    SetWindowLongPtrA(b, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&other));
    xmswnduserdata::setUserData(b, "x", 1, 0);
    EXPECT_EQ(xmswnduserdata::getUserData(b, "x"), 0);
    EXPECT_EQ(GetWindowLongPtrA(b, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&other));
    EXPECT_EQ(other, 42);
    // Cleared while the local is still alive, so the window is not destroyed with a pointer to a
    // dead variable in its slot.
    SetWindowLongPtrA(b, GWL_USERDATA, 0);
}

TEST_F(UserData, TwentyNamesFitAndTheTwentyFirstEndsTheProcess)
{
    // Fills the store with name0 to name19, valued 100 to 119.
    for (int i = 0; i < 20; ++i)
        xmswnduserdata::setUserData(a, ("name" + std::to_string(i)).c_str(), static_cast<uint32_t>(100 + i), 0);
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(xmswnduserdata::getUserData(a, "name19"), 119);
    // A stored name is still replaced in a full store.
    xmswnduserdata::setUserData(a, "name0", 1, 0);
    EXPECT_TRUE(exits.empty());

    xmswnduserdata::setUserData(a, "name20", 120, 0);
    // Stops the test here if no exit was recorded, since the next line indexes the vector.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "setUserData count must<20");
    EXPECT_EQ(boxes[0].caption, "err");
    // The hook let the call return, yet the refused name was not stored and the earlier entries
    // still stand.
    EXPECT_EQ(xmswnduserdata::getUserData(a, "name20"), 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, "name0"), 1);
}

TEST_F(UserData, ANameOf256BytesEndsTheProcessAnd255Fit)
{
    const std::string fits(255, 'n');
    xmswnduserdata::setUserData(a, fits.c_str(), 9, 0);
    EXPECT_EQ(xmswnduserdata::getUserData(a, fits.c_str()), 9);
    EXPECT_TRUE(exits.empty());

    const std::string tooLong(256, 'n');
    xmswnduserdata::setUserData(a, tooLong.c_str(), 10, 0);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "setUserData name muset<256");
    EXPECT_EQ(boxes[0].caption, "err");
    // The refused name begins with the same 255 bytes as the stored one, so a 9 here shows it was
    // not cut short and written over that entry.
    EXPECT_EQ(xmswnduserdata::getUserData(a, fits.c_str()), 9);
}

// Uses no fixture, because the exit hook of UserData would keep the process running. EXPECT_EXIT
// runs the block in a child process and matches the message against its stderr. The loop stores n0
// to n20, one name too many, so std::exit(0) is reached only if the limit fails to end the
// process, and status 0 then fails the test.
TEST(UserDataExit, TheTwentyFirstNameEndsWithANonZeroStatus)
{
    EXPECT_EXIT(
        {
            const std::string cls = wintest::registerClass();
            HWND w = CreateWindowA(cls.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
            for (int i = 0; i <= 20; ++i)
                xmswnduserdata::setUserData(w, ("n" + std::to_string(i)).c_str(), 1, 0);
            std::exit(0);
        },
        testing::ExitedWithCode(static_cast<int>(platform_win::kFatalExitCode)), "setUserData count must<20");
}
} // namespace
