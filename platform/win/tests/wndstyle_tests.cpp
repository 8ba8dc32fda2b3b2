// Style changes of a window and its text read whole.
#include <string>

#include "wintest.h"
#include "xmswndui.h"

namespace
{
// Each test runs the style helpers on a popup window created for it in SetUp, then reads the
// outcome back through the window API: style bits from GWL_STYLE, the frame from the client width.
// The base fixture destroys the window, so tests release nothing.
class WndStyle : public wintest::LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        window = create(wintest::registerClass(), WS_POPUP, 10, 10, 200, 100);
    }
    LONG style() const { return GetWindowLongA(window, GWL_STYLE); }
    int clientWidth() const
    {
        RECT r{};
        GetClientRect(window, &r);
        return r.right - r.left;
    }
    HWND window = nullptr;
};

TEST_F(WndStyle, AChangeThatChangesNothingAnswersZero)
{
    const LONG before = style();
    EXPECT_EQ(changeWindowStyle(window, 0, 0, 0), 0);
    EXPECT_EQ(changeWindowStyle(window, WS_CAPTION, 0, SWP_NOSIZE), 0); // not there to remove
    EXPECT_EQ(changeWindowStyle(window, 0, WS_POPUP, 0), 0);            // already there
    EXPECT_EQ(style(), before);
    EXPECT_EQ(changeWindowStyle(window, 0, WS_CAPTION, 0), 1);
    EXPECT_EQ(style(), before | static_cast<LONG>(WS_CAPTION));
}

TEST_F(WndStyle, BorderWordsAddOrRemoveTheCaptionAndFrame)
{
    const LONG border = static_cast<LONG>(WS_CAPTION | WS_THICKFRAME);
    // The words alternate between adding and removing, so each call has to undo the one before.
    // Case is ignored, and an unknown or empty word counts as no border.
    struct Case
    {
        const char* word;
        bool bordered;
    } cases[] = {{"yes", true}, {"no", false}, {"YES", true}, {"thick", false}, {"Yes", true}, {"", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        setWindowBorder(window, c.word);
        // The mask spans several bits, so a partly set frame fails one of these two checks
        // whichever outcome is expected.
        EXPECT_EQ((style() & border) == border, c.bordered);
        EXPECT_EQ((style() & border) == 0, !c.bordered);
    }
}

TEST_F(WndStyle, OnlyTakingTheBorderAwayRedrawsTheFrame)
{
    const int plain = clientWidth();
    // Added without a refresh: the frame is drawn as before until a refresh.
    setWindowBorder(window, "yes");
    EXPECT_EQ(clientWidth(), plain);
    // 0x1 is not yet in the style, so this is a real change.
    changeWindowStyle(window, 0, 0x1, SWP_NOSIZE); // any refresh
    const int framed = clientWidth();
    EXPECT_LT(framed, plain);
    // Taken away with a refresh: the client fills the window again.
    setWindowBorder(window, "no");
    EXPECT_EQ(clientWidth(), plain);
}

TEST_F(WndStyle, TheWindowTextComesWhole)
{
    // Starts non-empty so that an empty title has to clear the string.
    std::string text = "stale";
    SetWindowTextA(window, "");
    EXPECT_EQ(xmswndui::GetWindowStrg(window, text), 0);
    EXPECT_EQ(text, "");
    const std::string longText(3000, 'x');
    SetWindowTextA(window, (longText + "\xd6\xd0").c_str());
    // 3000 x's and two more bytes: the answer counts bytes, without the terminator.
    EXPECT_EQ(xmswndui::GetWindowStrg(window, text), 3002);
    EXPECT_EQ(text, longText + "\xd6\xd0");
    EXPECT_EQ(xmswndui::GetWindowStrg(nullptr, text), 0);
}
} // namespace
