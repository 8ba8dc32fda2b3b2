// The value bar: lengths, the slide on the injected clock, the vertical
// bar's anchoring, the picture and large values.
#include <string>

#include "interface/game/anislot.h"
#include "widgettest.h"

namespace
{
// Each test builds an AniSlot from script text, looks it up by its script name and then compares
// its size, its stored fields and the text of reported boxes with worked numbers. Values are set
// with run, and step then moves time on, so the length halfway through a slide can be checked
// without real waiting. The shown length is the full length times current over maximum. A change
// of value may reach it at once or over the slide time, depending on the switches a test sets
// first.
class AniSlotTest : public widgettest::WidgetTest
{
protected:
    // A horizontal bar of 200 × 10 pixels with maximum 100, slide time 300.
    AniSlot* bar(const char* setup = "")
    {
        // The setup text runs last, after size and time are set, so a test can add switches or
        // override either of them. With 200 pixels for a maximum of 100, one unit of value is two
        // pixels.
        run(std::string("b = new AniSlot; b.SetMaxSize(200, 10); b.SetAniTime(300);") + setup);
        AniSlot* b = object<AniSlot>("b");
        EXPECT_NE(b, nullptr);
        return b;
    }
};

TEST_F(AniSlotTest, TheFirstValueShowsAtOnceAndLaterOnesSlideOrJump)
{
    struct Case
    {
        const char* setup;
        // 50 to 75 of 100 moves the length from 100 to 150. Half of the 300 ms slide gives 100 +
        // 50 / 2 = 125, while a jump is already at 150.
        int at150; // the length 150 ms into the change
    };
    const Case cases[] = {
        {"b.SetAddAni(1);", 125},
        {"b.SetAddAni(0);", 150},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.setup);
        AniSlot* b = bar(k.setup);
        run("b.InitValue(50, 100);");
        EXPECT_EQ(b->getWidth(), 100);
        EXPECT_EQ(b->getHeight(), 10);
        run("b.SetCurValue(75);");
        step(1, 0);
        // Before any time passes a slide still shows the old 100. An at150 of 150 marks the
        // jumping case.
        EXPECT_EQ(b->getWidth(), k.at150 == 150 ? 150 : 100);
        step(1, 150);
        EXPECT_NEAR(b->getWidth(), k.at150, 1);
        // The timer runs its whole time in both cases.
        EXPECT_NE(b->find("$TIMER:changing", 0), nullptr);
        step(1, 150);
        EXPECT_EQ(b->getWidth(), 150);
        // Time past the end must neither overshoot 150 nor leave the timer child behind.
        step(3, 100);
        EXPECT_EQ(b->getWidth(), 150);
        EXPECT_EQ(b->find("$TIMER:changing", 0), nullptr);
        EXPECT_EQ(b->m_iCurValue, 75);
        // The next case creates its own bar under the same script name b.
        run("b.del();");
    }
}

TEST_F(AniSlotTest, AValueAboveTheMaximumIsReportedAndBecomesTheMaximum)
{
    AniSlot* b = bar("b.SetAddAni(1);");
    run("b.InitValue(50, 100); b.SetCurValue(120);");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("AniSlot::iCurValue>iMaxValue 120 ,100"), std::string::npos)
        << boxes[0].text;
    // 400 ms outlasts the 300 ms slide. The maximum is now 120, so 120 of 120 fills all 200
    // pixels.
    step(4, 100);
    EXPECT_EQ(b->getWidth(), 200);
    EXPECT_EQ(b->m_iMaxValue, 120);
}

TEST_F(AniSlotTest, ANegativeValueKeepsTheCurrentOneAndTheMaximumOnlyPositive)
{
    AniSlot* b = bar("b.SetSubAni(1);");
    run("b.InitValue(50, 100); b.SetCurValue(-5);");
    step(4, 100);
    EXPECT_EQ(b->m_iCurValue, 50);
    EXPECT_EQ(b->getWidth(), 100);
    // A new maximum shrinks the bar by sliding down.
    run("b.SetMaxValue(200);");
    // 50 of 200 is 50 pixels, so halfway down from 100 the bar shows 75.
    step(1, 150);
    EXPECT_NEAR(b->getWidth(), 75, 1);
    step(1, 150);
    EXPECT_EQ(b->getWidth(), 50);
    EXPECT_TRUE(boxes.empty());
    // Neither a negative current value nor a maximum below 1 is stored.
    run("b.InitValue(-5, -7);");
    EXPECT_EQ(boxes.size(), 1u);
    // Zero is accepted as a current value but not as a maximum, so 200 survives both calls. The
    // length drops to 0 without a step even though SetSubAni is on.
    run("b.InitValue(0, 0);");
    EXPECT_EQ(b->m_iCurValue, 0);
    EXPECT_EQ(b->m_iMaxValue, 200);
    EXPECT_EQ(b->getWidth(), 0);
}

TEST_F(AniSlotTest, AValueDuringASlideRestartsFromTheShownLength)
{
    AniSlot* b = bar("b.SetAddAni(1); b.SetSubAni(1);");
    run("b.InitValue(0, 100); b.SetCurValue(100);");
    step(1, 0);
    step(1, 150);
    EXPECT_NEAR(b->getWidth(), 100, 1);
    // The halfway length is only known to within a pixel, so the real one is kept as the base for
    // the way back.
    const int shown = b->m_iCurLen;
    run("b.SetCurValue(0);");
    step(1, 0);
    // A restart from the old target would show 200 here. The new slide takes its own full 300 ms,
    // hence half of shown after 150 ms and 0 after 300.
    EXPECT_EQ(b->getWidth(), shown);
    step(1, 150);
    EXPECT_NEAR(b->getWidth(), shown / 2, 1);
    step(1, 150);
    EXPECT_EQ(b->getWidth(), 0);
}

TEST_F(AniSlotTest, AVerticalBarKeepsItsBottomEdgeAndItsPictureInPlace)
{
    run("b = new AniSlot; pic = new Item; b.SetIsChangeX(0); b.SetMaxSize(30, 80); b.SetPos(5, 10);"
        "b.SetImg(pic);");
    AniSlot* b = object<AniSlot>("b");
    Item* pic = object<Item>("pic");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(pic, nullptr);
    run("b.InitValue(25, 100);");
    EXPECT_EQ(b->getX(), 5);
    // A quarter of 80 is 20 high, so the top moves to 10 + 80 - 20 = 70 and the bottom edge stays
    // at 90. The picture sits at -60 inside the bar, which keeps it at 10 in the parent's terms.
    EXPECT_EQ(b->getY(), 70);
    EXPECT_EQ(b->getWidth(), 30);
    EXPECT_EQ(b->getHeight(), 20);
    EXPECT_EQ(pic->getY(), -60);
    EXPECT_EQ(pic->getX(), 0);
    EXPECT_TRUE(pic->isVisible());
    run("b.InitValue(0, 100);");
    EXPECT_EQ(b->getY(), 90);
    EXPECT_EQ(b->getHeight(), 0);
    EXPECT_FALSE(pic->isVisible());
    run("b.InitValue(100, 100);");
    EXPECT_EQ(b->getY(), 10);
    EXPECT_EQ(pic->getY(), 0);
    EXPECT_TRUE(pic->isVisible());
}

TEST_F(AniSlotTest, ThePictureIsResizedWhenTheBarDoesNotResizeItself)
{
    run("b = new AniSlot; pic = new Item; b.SetMaxSize(200, 12); b.SetImg(pic);");
    AniSlot* b = object<AniSlot>("b");
    Item* pic = object<Item>("pic");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(pic, nullptr);
    run("b.InitValue(30, 100);");
    // Resizing itself: the item's own size.
    EXPECT_EQ(num("return b.GetShowX();"), 60);
    EXPECT_EQ(num("return b.GetShowY();"), 12);
    run("b.SetAniType(5); b.InitValue(30, 100);");
    EXPECT_EQ(b->m_bResizeSelf, 1);
    // With type 0 the new length goes to the picture, 40 of 100 being 80 pixels. The bar keeps the
    // 60 from before, and GetShowX follows the picture.
    run("b.SetAniType(0); b.InitValue(40, 100);");
    EXPECT_EQ(pic->getWidth(), 80);
    EXPECT_EQ(pic->getHeight(), 12);
    EXPECT_EQ(b->getWidth(), 60);
    EXPECT_EQ(num("return b.GetShowX();"), 80);
    EXPECT_EQ(num("return b.GetShowY();"), 12);
    // A deleted picture reads as none.
    run("pic.del();");
    EXPECT_EQ(b->GetImg(), nullptr);
    EXPECT_EQ(num("return b.GetShowX();"), 0);
    EXPECT_EQ(num("return b.GetShowY();"), 0);
    // With no picture left to resize, the length is still worked out and stored.
    run("b.InitValue(50, 100);");
    EXPECT_EQ(b->m_iCurLen, 100);
}

TEST_F(AniSlotTest, LengthsOfLargeValuesAreExactAndWithinTheBar)
{
    struct Case
    {
        int current, maximum, full, length;
    };
    // 1500000000 * 200 does not fit in 32 bits, so the product needs a wider type. Fractions are
    // cut off: 1 of 3 is 66.67 and gives 66.
    const Case cases[] = {
        {1500000000, 2000000000, 200, 150},
        {20000000, 20000000, 200, 200},
        {10000000, 20000000, 200, 100},
        {50, 100, 200, 100},
        {1, 3, 200, 66},
        // The start values (-1 of -1) give a full bar, as before.
        {-1, -1, 200, 200},
        // A current value never set, of a positive maximum: an empty bar.
        {-1, 100, 200, 0},
        // A maximum set below the current value without a check.
        {150, 100, 200, 200},
    };
    for (const Case& k : cases)
        EXPECT_EQ(AniSlot::LengthOf(k.current, k.maximum, k.full), k.length)
            << k.current << " of " << k.maximum;
    AniSlot* b = bar();
    run("b.InitValue(1500000000, 2000000000);");
    EXPECT_EQ(b->getWidth(), 150);
}

TEST_F(AniSlotTest, SetMixSetsTheSizeAndTheMaximumAndMissingArgumentsAreRefused)
{
    run("b = new AniSlot; b.SetMix(400, 120, 8);");
    AniSlot* b = object<AniSlot>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getWidth(), 120);
    EXPECT_EQ(b->getHeight(), 8);
    EXPECT_EQ(b->m_iMaxValue, 400);
    run("b.InitValue(100, 400);");
    EXPECT_EQ(b->getWidth(), 30);
    struct Call
    {
        const char* member;
        script::ARGS args;
    };
    // Each call passes too few arguments. The checks after the loop show that the refused calls
    // left width and maximum alone.
    const Call calls[] = {
        {"SetMaxSize", script::ARGS(1L)},
        {"SetMix", script::ARGS(1L, 2L)},
        {"SetAddAni", {}},
        {"SetSubAni", {}},
        {"SetAniType", {}},
        {"SetAniTime", {}},
        {"SetImg", {}},
        {"SetIsChangeX", {}},
        {"SetPos", script::ARGS(1L)},
        {"InitValue", script::ARGS(1L)},
        {"SetValue", script::ARGS(1L)},
        {"SetMaxValue", {}},
        {"SetCurValue", {}},
        {"changing", {}},
    };
    for (const Call& c : calls)
        EXPECT_TRUE(refused(b, c.member, c.args)) << c.member;
    EXPECT_EQ(b->getWidth(), 30);
    EXPECT_EQ(b->m_iMaxValue, 400);
    // The slide's own member applies a length.
    run("b.changing(7);");
    EXPECT_EQ(b->getWidth(), 7);
    EXPECT_EQ(b->m_iCurLen, 7);
}
} // namespace
