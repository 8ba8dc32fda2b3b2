// The animated number display on the fake frame clock: the text it lays out
// per frame, the digit items a page creates through "NEWNUM" or the control
// makes itself, their frames and places, and the page's own placement
// through "NUMSET".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ctrlpage.h"
#include "images.h"
#include "lm2numshow/lm2numshow.h"
#include "scrivomembers.h"

using namespace ctrltest;

namespace
{
// A digit item of 10 x 20 pixels that keeps the frames it was told to show.
class DigitBox : public Item
{
    LUMO_SCRIPT_CLASS(DigitBox, "DigitBox", Item, Item)
    SCRIVO_MEMBER_TABLE(DigitBox, Item)

public:
    // The control takes its size from its digits, so these numbers stand behind the widths the
    // tests expect: three digits make 30 by 20.
    DigitBox() { setSize(10, 20); }
    // Every call is kept, not just the last, so a test can tell a digit set once from one set
    // again on each frame.
    std::vector<long> frames;
};

const script::MemberTable& DigitBox::scriptMemberTable()
{
    using M = script::Members<DigitBox>;
    // The table is built on the first call and shared by all digits; the digit a call is meant for
    // comes in as d.
    static const script::MemberTable t = script::MemberTable::make<DigitBox, Item>({
        M::method("aniindex",
                  [](DigitBox& d, script::MemberArgs& a)
                  {
                      // Read from the value: the test program does not link Lua.
                      d.frames.push_back(a.value(0) ? a.value(0)->to_long() : 0);
                      return script::Ret::ok();
                  }),
    });
    return t;
}

class NumShow : public ControlPage
{
protected:
    void SetUp() override
    {
        ControlPage::SetUp();
        // Registered classes outlast a single test, so only the first test to get here adds this
        // one.
        if (!script::ScrivoObject::hasClass("DigitBox"))
            script::ScrivoObject::addClass("DigitBox", new DigitBox());
    }
    // The control, before its first frame; with pageDigits the page makes
    // the digits.
    void make(bool pageDigits)
    {
        page->lml("<LM2NumShow name=num pos=\"10,10\" src=\"digits.png\"/>", "page.lml");
        num = dynamic_cast<LM2NumShow*>(page->find("num", 0));
        ASSERT_NE(num, nullptr);
        // The digits are made during a frame, so NEWNUM has to be in place before the first one
        // runs.
        if (pageDigits)
            num->lml("void NEWNUM() { new DigitBox; }");
    }
    // The length of the list is the argument count the script call sees: value, then duration,
    // then minimum digits. Leaving one out differs from passing 0 only in that count.
    void set(std::initializer_list<double> args)
    {
        script::ARGS a;
        for (double v : args)
            a.add(v);
        EXPECT_FALSE(call(num, "setNum", a).isError());
    }
    std::string shown() { return static_cast<const char*>(num->getShownText()); }
    // Null means there is no child at i or it is no DigitBox; touches relies on this to end its
    // loop.
    DigitBox* digit(int i) { return dynamic_cast<DigitBox*>((*num)[i]); }
    // Every frame the digits were told, in digit order.
    size_t touches()
    {
        size_t n = 0;
        for (int i = 0; digit(i); ++i)
            n += digit(i)->frames.size();
        return n;
    }

    LM2NumShow* num = nullptr;
};

TEST_F(NumShow, ANewValueWithoutADurationShowsOnTheNextFrameOneDigitItemPerCharacter)
{
    make(true);
    set({250});
    // No duration has been stored yet, so the value is not animated.
    frames->frame();
    EXPECT_EQ(shown(), "250");
    const long expected[] = {2, 5, 0};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(digit(i), nullptr) << i << " " << ((*num)[i] ? (*num)[i]->getClassName() : "none");
        EXPECT_EQ(std::string(digit(i)->getName()), "NUM_" + std::to_string(i));
        // One entry per digit: the frame sets each digit once.
        EXPECT_EQ(digit(i)->frames, (std::vector<long>{expected[i]}));
        EXPECT_EQ(digit(i)->getX(), 10 * i);
        EXPECT_TRUE(digit(i)->isVisible());
    }
    EXPECT_EQ(digit(3), nullptr);
    EXPECT_EQ(num->getWidth(), 30);
    EXPECT_EQ(num->getHeight(), 20);
}

TEST_F(NumShow, AnAnimationCountsFromTheLastTargetAndStopsTouchingTheDigitsWhenDone)
{
    make(true);
    set({100});
    frames->frame();
    ASSERT_EQ(shown(), "100");
    set({200, 1000});
    frames->frames(1, 500);
    // Half of the 1000 ms has passed: 100 + (200 - 100) / 2.
    EXPECT_EQ(shown(), "150");
    frames->frames(1, 500);
    EXPECT_EQ(shown(), "200");
    const size_t done = touches();
    frames->frames(3, 100);
    // Once the target is shown, further frames must not set the digits again.
    EXPECT_EQ(touches(), done);

    // Halfway from 0 to 100 a new value of 50: from 100, not from the 50
    // on screen.
    set({0, 1});
    frames->frames(1, 10);
    ASSERT_EQ(shown(), "0");
    set({100, 1000});
    frames->frames(1, 500);
    EXPECT_EQ(shown(), "50");
    set({50});
    frames->frame();
    // The call gave no duration, so the stored 1000 ms holds and the count runs from 100 down to
    // 50. One short frame takes a little off 100, and dropping the fraction leaves 99.
    EXPECT_EQ(shown(), "99");
    frames->frames(1, 500);
    // Slightly more than half the time is gone, so the value is just under 75 and shows as 74.
    EXPECT_EQ(shown(), "74");
    frames->frames(1, 500);
    EXPECT_EQ(shown(), "50");
}

TEST_F(NumShow, TextsArePaddedTruncatedTowardZeroAndNeverCut)
{
    make(true);
    struct Case
    {
        double value;
        int minDigits;
        const char* text;
    };
    // A minimum of 0 keeps the stored one: 123456 still runs with 5 and is not cut to it, and the
    // last two cases run with the 1 set by 2.9.
    const Case cases[] = {
        {42, 5, "00042"}, {123456, 0, "123456"}, {2.9, 1, "2"}, {-2.9, 0, "-2"}, {7, 0, "7"}};
    for (const Case& c : cases)
    {
        set({c.value, 0, static_cast<double>(c.minDigits)});
        frames->frame();
        EXPECT_EQ(shown(), c.text) << c.value;
    }
    EXPECT_EQ(num->getMinDigits(), 1);
    // The minus sign reaches its digit as the frame '-' - '0'.
    set({-2, 0, 3});
    frames->frame();
    // The padding goes in front of the whole text, the minus sign included.
    EXPECT_EQ(shown(), "0-2");
    EXPECT_EQ(digit(1)->frames.back(), '-' - '0');
}

TEST_F(NumShow, AShorterValueHidesTheSurplusDigitsAndShrinksTheControl)
{
    make(true);
    set({12345});
    frames->frame();
    ASSERT_EQ(num->getWidth(), 50);
    set({7});
    frames->frame();
    EXPECT_TRUE(digit(0)->isVisible());
    // Surplus items are hidden, not removed, and hidden ones no longer count towards the width.
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(digit(i)->isVisible()) << i;
    EXPECT_EQ(num->getWidth(), 10);
    EXPECT_EQ(num->getHeight(), 20);
}

TEST_F(NumShow, APagesNumsetPlacesEveryDigitInsteadOfTheControl)
{
    make(true);
    num->lml("void NUMSET(name, pos, digit) { parent.note(name + ' ' + pos + ' ' + digit); }");
    set({305});
    frames->frame();
    // NUMSET gets the item's name, its place from the left and its digit, once for each character
    // of 305.
    EXPECT_EQ(take(), (Log{"page:NUM_0 0 3", "page:NUM_1 1 0", "page:NUM_2 2 5"}));
    for (int i = 0; i < 3; ++i)
    {
        // With NUMSET on the page the control neither sets the frame nor moves the item; both are
        // left to the script.
        EXPECT_TRUE(digit(i)->frames.empty());
        EXPECT_EQ(digit(i)->getX(), 0);
    }
}

TEST_F(NumShow, WithoutNewnumTheControlMakesPictureDigitsOfItsImage)
{
    make(false);
    EXPECT_EQ(std::string(num->getSrc()), "digits.png");
    set({48});
    frames->frame();
    for (int i = 0; i < 2; ++i)
    {
        Item* d = (*num)[i];
        ASSERT_NE(d, nullptr);
        EXPECT_NE(dynamic_cast<Images*>(d), nullptr);
        EXPECT_EQ(std::string(d->getName()), "NUM_" + std::to_string(i));
        // The picture resolves the name against the base path.
        const std::string source = src(d);
        EXPECT_EQ(source.substr(source.size() - std::string("/digits.png").size()), "/digits.png");
    }
}

TEST_F(NumShow, ValuesBeyondTheIntegersAreHeldAndNonFiniteOnesRefused)
{
    make(true);
    struct Case
    {
        double value;
        const char* text;
    };
    // Values are held to the signed 64-bit range: 9223372036854775808 is 2^63, one past the
    // largest. -0.5 is cut to zero and must not keep its minus sign.
    const Case cases[] = {
        {1e300, "9223372036854775807"},
        {-1e300, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775807"},
        {-9223372036854775808.0, "-9223372036854775808"},
        {-0.5, "0"},
    };
    for (const Case& c : cases)
    {
        set({c.value});
        frames->frame();
        EXPECT_EQ(shown(), c.text) << c.value;
    }
    // The distance between these two is no finite number.
    set({-1.7e308});
    frames->frame();
    set({1.7e308, 1000});
    frames->frames(1, 500);
    // From -1.7e308 to 1.7e308 is 3.4e308, more than a double can hold. Half way through, the
    // display must still give a number, here the largest one.
    EXPECT_EQ(shown(), "9223372036854775807");
    set({7});
    // The 1000 ms of the call before still apply, so the frame is made long enough to end the
    // animation.
    frames->frames(1, 2000);
    ASSERT_EQ(shown(), "7");
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    {
        set({bad, 5, 5});
        EXPECT_EQ(num->getTarget(), 7) << bad;
        // A refused value drops the whole call: the 5 digits passed with it are not stored, and
        // the minimum keeps its unset value of -1.
        EXPECT_EQ(num->getMinDigits(), -1) << bad;
        frames->frames(1, 2000);
        EXPECT_EQ(shown(), "7") << bad;
    }
}

TEST_F(NumShow, AnAnimationStillEndsAfterMoreThanTwoBillionMilliseconds)
{
    make(true);
    set({100});
    frames->frame();
    set({200, 1000});
    // The first frame brings the clock to the int limit and the second adds 2^32. Elapsed time
    // kept in 32 bits would turn negative or start over, and the display would fall back from 200.
    frames->frames(1, 2147483647ull);
    EXPECT_EQ(shown(), "200");
    frames->frames(1, 4294967296ull);
    EXPECT_EQ(shown(), "200");
}

TEST_F(NumShow, TheMinimumDigitCountIsCapped)
{
    make(true);
    set({12, 0, 2000000000});
    EXPECT_EQ(num->getMinDigits(), LM2NumShow::kMaxMinDigits);
    frames->frame();
    // The cap counts the whole text, so two places go to the 12 and the rest to zeros.
    EXPECT_EQ(shown(), std::string(LM2NumShow::kMaxMinDigits - 2, '0') + "12");
    EXPECT_EQ(num->getWidth(), 10 * LM2NumShow::kMaxMinDigits);
    // A script's count beyond the int range is held too, not wrapped.
    set({12, 0, 4294967297.0});
    // 4294967297 is 2^32 + 1, which would wrap to 1 in an int; the duration below is held at the
    // int limit for the same reason.
    EXPECT_EQ(num->getMinDigits(), LM2NumShow::kMaxMinDigits);
    set({12, 4294967297.0});
    EXPECT_EQ(num->getDuration(), 2147483647);
}

TEST_F(NumShow, SetNumTakesOneToThreeArgumentsAndIgnoresOtherCounts)
{
    make(true);
    set({9, 500, 3});
    EXPECT_EQ(num->getTarget(), 9);
    EXPECT_EQ(num->getDuration(), 500);
    EXPECT_EQ(num->getMinDigits(), 3);
    set({});
    set({1, 2, 3, 4});
    // Calls with no argument or with four change nothing and, as set checks, are no error either.
    EXPECT_EQ(num->getTarget(), 9);
    // Durations and minimums of 0 or less keep the stored ones.
    set({5, -1, 0});
    EXPECT_EQ(num->getTarget(), 5);
    EXPECT_EQ(num->getDuration(), 500);
    EXPECT_EQ(num->getMinDigits(), 3);
}
} // namespace
