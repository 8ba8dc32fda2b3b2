// The input method and a focused input box on the screen: a committed
// composition arrives in the box as GBK text in custom draw and in system
// draw, and in system draw the input method's window stands at the box's
// caret.
#include <memory>

#include "edit.h"
#include "frame_harness.h"
#include "imetest.h"

using namespace imetest;

namespace
{
class ImeEditTest : public ImeTest
{
protected:
    void SetUp() override
    {
        ImeTest::SetUp();
        frames = std::make_unique<frameharness::FrameHarness>(screen.get());
        e = new Edit();
        e->setName("e");
        e->setParent(screen.get(), nullptr);
        e->OnCreat();
        e->setPos(20, 30);
        e->setSize(200, 20);
        frames->frames(2); // the text, then its caret, run their creation step
    }
    void TearDown() override
    {
        Text::KEYCHARITEM = nullptr;
        screen->setKeyItem(nullptr);
        frames.reset();
        ImeTest::TearDown();
    }
    // The first frame's start of the input method, then the box focused.
    void focusBox(bool customDraw)
    {
        start(customDraw);
        e->setFocus(true);
        screen->setKeyItem(e);
        frames->frame();
    }
    std::string text() const { return e->getSrc() ? e->getSrc() : "(null)"; }

    std::unique_ptr<frameharness::FrameHarness> frames;
    Edit* e = nullptr;
};

TEST_F(ImeEditTest, ACompositionCommittedInCustomDrawArrivesInTheBox)
{
    focusBox(true);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 3u);
    EXPECT_TRUE(ImeEngine::isEnabled());
    ASSERT_TRUE(platform_win::ImeCompose("zhong", "", 5));
    frames->frame();
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(screen->Ime_IsHideCaret());
    // The caret stays hidden through its blinks.
    for (int i = 0; i < 2; ++i)
    {
        frames->frames(1, 500);
        EXPECT_FALSE(e->getPara()->caret->isVisible()) << i;
    }
    ASSERT_TRUE(platform_win::ImeCommit("中文"));
    pump();
    EXPECT_EQ(text(), "中文");
    EXPECT_FALSE(screen->Ime_IsHideCaret());
}

TEST_F(ImeEditTest, ACompositionCommittedInSystemDrawArrivesInTheBox)
{
    focusBox(false);
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 1u);
    ASSERT_TRUE(platform_win::ImeCompose("zhong", "", 5));
    EXPECT_EQ(text(), "");
    ASSERT_TRUE(platform_win::ImeCommit("中文"));
    pump();
    EXPECT_EQ(text(), "中文");
}

TEST_F(ImeEditTest, SystemDrawKeepsTheInputMethodsWindowAtTheBoxsCaret)
{
    focusBox(false);
    platform_win::InjectChars("ab");
    pump();
    ASSERT_EQ(text(), "ab");
    frames->frame();
    int x = 0, y = 0;
    e->getPara()->caret->getPosOfWindow(x, y);
    RECT r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    // The box's font is the composition's.
    EXPECT_EQ(screen->getImeInfo()->compositionFont.lfCharSet, 134);
    EXPECT_EQ(screen->getImeInfo()->compositionFont.lfHeight, e->getPara()->font.height);
    // Losing the focus takes the input method away from the window.
    e->setFocus(false);
    EXPECT_FALSE(ImeEngine::isEnabled());
}
} // namespace
