// The icon: set-up and setters, the cool-down display frame by frame, the
// script interface, and the drag exchange between icons driven by the
// window's mouse.
#include <gtest/gtest.h>

#include <string>

#include "icon/icon.h"
#include "icon/iconelement.h"
#include "images.h"
#include "item/padtest.h"
#include "text.h"

namespace
{
using itemtest::PadTest;

// The exchange operations are for holders (the tool bar, a drag item); the
// tests hold the icons the same way.
struct Holder : CIcon
{
    // Forming the pointer as &Holder:: satisfies the access rule for protected members, while its
    // type stays a member of CIcon. That is why it can be applied to an icon that is not a Holder,
    // and why no Holder object is ever made here.
    static CIcon* out(CIcon& icon) { return (icon.*&Holder::_DataOut)(); }
    static CIcon* on(CIcon& target, CIcon* copy) { return (target.*&Holder::_DataOn)(copy); }
    static void invalid(CIcon& copy, int kind) { (copy.*&Holder::_DataInvalid)(kind); }
    static void fontColor(CIcon& icon, const char* text) { (icon.*&Holder::_SetFontColor)(text); }
};

// Icons are built the way a page builds them: markup is loaded into window A and the result is
// looked up by name. The tests then act through setters, script text or mouse input and step time
// by frames.
class IconTest : public PadTest
{
protected:
    void SetUp() override
    {
        // The runtime's own classes (pictures, texts), as its start makes them.
        InitAllClass(nullptr);
        PadTest::SetUp();
    }
    // A new icon in window A, 40 x 40 at (x, y), set up by script.
    CIcon* icon(const char* name, int x, int y, const char* extra = "")
    {
        // The name goes in unquoted, so it has to be a single word. The extra text lands inside
        // the tag after SetSize, so it may hold further set-up calls as well as attributes such as
        // OnClick="...".
        std::string page = std::string("<Icon name=") + name +
                           " Init(\"a.tga\",\"cover.tga\") SetSize(40,40) " + extra + "/>";
        windowA->lml(page.c_str(), "icons.lml");
        // The lookup goes by name, so a test that builds an icon twice under one name has to
        // delete the first. EXPECT is used because gtest's fatal assertions need a void function;
        // callers therefore check the returned pointer themselves.
        auto* made = dynamic_cast<CIcon*>(windowA->find(name, 0));
        EXPECT_NE(made, nullptr);
        if (made)
            made->setPos(x, y);
        return made;
    }
    // A missing text gives -1, so the comparison in the test fails instead of dereferencing null.
    static int textColor(Text* t) { return t ? t->getColor() : -1; }
    static std::string textOf(Text* t) { return t && t->getSrc() ? t->getSrc() : ""; }
};

TEST_F(IconTest, CreationMakesFiveChildrenAndScriptSetUpSizesThem)
{
    CIcon* ic = icon("ic", 10, 10);
    ASSERT_NE(ic, nullptr);
    ASSERT_NE(ic->GetImageElement(), nullptr);
    ASSERT_NE(ic->GetCoverElement(), nullptr);
    ASSERT_NE(ic->GetAniImage(), nullptr);
    ASSERT_NE(ic->GetKeyText(), nullptr);
    ASSERT_NE(ic->GetCountText(), nullptr);
    EXPECT_NE(dynamic_cast<Images*>(ic->GetAniImage()), nullptr);
    EXPECT_NE(dynamic_cast<Images*>(ic->GetImageElement()->GetPicture()), nullptr);
    EXPECT_EQ(ic->GetImageElement()->GetImageSrc(), "a.tga");
    EXPECT_EQ(ic->GetCoverElement()->GetImageSrc(), "cover.tga");
    EXPECT_FALSE(ic->GetCoverElement()->isVisible());
    // The casts give the list one element type, Item*, which the braced list needs. The icon
    // itself is the last entry, so one SetSize(40,40) is checked on the parent and on its five
    // children.
    for (Item* child : {static_cast<Item*>(ic->GetImageElement()), static_cast<Item*>(ic->GetCoverElement()),
                        ic->GetAniImage(), static_cast<Item*>(ic->GetKeyText()),
                        static_cast<Item*>(ic->GetCountText()), static_cast<Item*>(ic)})
    {
        EXPECT_EQ(child->getWidth(), 40);
        EXPECT_EQ(child->getHeight(), 40);
    }
    // The size has to reach two levels down, from the icon to the image element and on to the
    // picture inside it.
    EXPECT_EQ(ic->GetImageElement()->GetPicture()->getWidth(), 40);
    // The script set-up's defaults.
    EXPECT_EQ(ic->GetCoolDownTime(), 1000);
    EXPECT_EQ(ic->GetCoolDownCount(), 1u);
    EXPECT_EQ(ic->GetCoolDownState(), 0u);
    EXPECT_EQ(ic->GetIconState(), 1u);
    EXPECT_EQ(ic->GetFontName(), "宋体");
}

TEST_F(IconTest, SetUpIsRefusedWithoutTimeOrWithABadFrameLayout)
{
    CIcon* ic = icon("ic", 0, 0);
    ASSERT_NE(ic, nullptr);
    // The period is the int64_t argument; 0 is refused with a return of 0. The next call has a
    // valid period of 500 but a 0 in its frame layout.
    EXPECT_EQ(ic->Init("b.tga", "c.tga", 20, 20, 1u, 1u, 1u, 1u, 1, int64_t(0), 1u), 0);
    EXPECT_EQ(ic->Init("b.tga", "ani.tga", 0, 10, 2, 2, 20, 20, 1u, 1u, 1u, 1u, int64_t(500), 1u, 0u), 0);
    // A refused set-up must leave the icon as it was: the picture is still a.tga and not b.tga,
    // and the width is still 40 and not 20.
    EXPECT_EQ(ic->GetImageElement()->GetImageSrc(), "a.tga");
    EXPECT_EQ(ic->getWidth(), 40);

    // Range rules of the fixed-size form.
    EXPECT_EQ(ic->Init("b.tga", "c.tga", 20, 30, 7u, 9u, 1u, 2u, 6, int64_t(500), 3u), 1);
    EXPECT_EQ(ic->GetDataOnState(), 1u);
    EXPECT_EQ(ic->GetDataOutState(), 1u);
    EXPECT_EQ(ic->GetCoolDownState(), 0u);
    EXPECT_EQ(ic->GetCoolDownStyle(), 0);
    EXPECT_EQ(ic->getWidth(), 20);
    EXPECT_EQ(ic->GetCoverElement()->getHeight(), 30);

    // The animation form fixes style 5, which no setter changes afterwards.
    EXPECT_EQ(ic->Init("b.tga", "ani.tga", 10, 10, 4, 2, 40, 40, 1u, 1u, 1u, 1u, int64_t(2000), 0u, 3u), 1);
    EXPECT_EQ(ic->GetCoolDownStyle(), 5);
    ic->SetCoolDownStyle(1);
    EXPECT_EQ(ic->GetCoolDownStyle(), 5);
    auto* ani = dynamic_cast<Images*>(ic->GetAniImage());
    ASSERT_NE(ani, nullptr);
    const std::string aniSrc = ani->getSrc();
    // The picture stores a longer path than the name it was given, so just the last 8 characters,
    // "/ani.tga", are compared.
    EXPECT_EQ(aniSrc.substr(aniSrc.size() - 8), "/ani.tga");
    // A run count of 0 means a run without end and reaches the picture as -1 loops. A positive
    // count goes through unchanged, as the 3 in AnAnimatedIconPassesItsAnimationOn shows.
    EXPECT_EQ(ani->getAniloops(), -1);
    // 8 frames per 2000 ms: 4 frames a second, an interval of 250 ms.
    EXPECT_EQ(ani->getAniInterval(), 250);
    EXPECT_FALSE(ani->isVisible());
    // State 3 with the animation shows its frame.
    ic->SetIconState(3);
    EXPECT_TRUE(ani->isVisible());
    EXPECT_EQ(ani->getAniIndex(), 3);
}

TEST_F(IconTest, SettersKeepTheirRanges)
{
    CIcon* ic = icon("ic", 0, 0);
    ASSERT_NE(ic, nullptr);
    // Icon states run from 1 to 4. Both neighbours of that range are refused and the state stays
    // 1.
    ic->SetIconState(0);
    ic->SetIconState(5);
    EXPECT_EQ(ic->GetIconState(), 1u);
    ic->SetCoolDownStyle(5);
    EXPECT_EQ(ic->GetCoolDownStyle(), 0);
    // Setting 3 first makes the rule visible: the 9 does not leave the style at 3 but puts it back
    // to 0. Times behave differently, since 0 and -5 leave the stored 1000 alone.
    ic->SetCoolDownStyle(3);
    ic->SetCoolDownStyle(9);
    EXPECT_EQ(ic->GetCoolDownStyle(), 0);
    ic->SetCoolDownTime(0);
    ic->SetCoolDownTime(-5);
    EXPECT_EQ(ic->GetCoolDownTime(), 1000);
    ic->SetCoolDownState(3);
    EXPECT_EQ(ic->GetCoolDownState(), 0u);
    ic->SetMouseKeyState(4);
    EXPECT_EQ(ic->GetMouseKeyState(), 1u);
    ic->SetDataOnState(3);
    ic->SetDataOutState(4);
    ic->SetInvalidState(0);
    EXPECT_EQ(ic->GetDataOnState(), 1u);
    EXPECT_EQ(ic->GetDataOutState(), 1u);
    EXPECT_EQ(ic->GetInvalidState(), 1u);

    // Angles are brought into 0 to 360 by whole turns: -30 + 360 = 330 and 725 - 720 = 5. The
    // upper end belongs to the range, so 360 is stored as 360 and not as 0.
    const struct
    {
        float in;
        float stored;
    } angles[] = {{-30.0f, 330.0f}, {725.0f, 5.0f}, {360.0f, 360.0f}, {0.0f, 0.0f}};
    for (const auto& a : angles)
    {
        ic->SetRotateStartAngle(a.in);
        EXPECT_FLOAT_EQ(ic->GetRotateStartAngle(), a.stored) << a.in;
    }

    // The text is read as hexadecimal, with or without a 0x or 0X prefix. More than eight digits
    // keep the low 32 bits, so 0x123456789 becomes 0x23456789. One call colours both the key text
    // and the count text.
    const struct
    {
        const char* text;
        int color;
    } colors[] = {{"0xFF00", 65280}, {"0x1A", 26}, {"0X0f", 15}, {"0x123456789", 0x23456789}, {"ff", 255}};
    for (const auto& c : colors)
    {
        Holder::fontColor(*ic, c.text);
        EXPECT_EQ(textColor(ic->GetKeyText()), c.color) << c.text;
        EXPECT_EQ(textColor(ic->GetCountText()), c.color) << c.text;
    }

    // An emptied face comes back with the next state.
    ic->SetIconState(3);
    EXPECT_FALSE(ic->GetImageElement()->isVisible());
    EXPECT_FALSE(ic->GetAniImage()->isVisible());
    ic->SetIconState(1);
    EXPECT_TRUE(ic->GetImageElement()->isVisible());

    ic->SetCountText(-12);
    EXPECT_EQ(textOf(ic->GetCountText()), "-12");
    EXPECT_EQ(ic->GetCountTextNum(), -12);
    ic->SetAccelerateKeyText("F1");
    EXPECT_EQ(textOf(ic->GetKeyText()), "F1");
}

TEST_F(IconTest, ScriptMethodsCheckTheirArgumentCount)
{
    CIcon* ic = icon("ic", 0, 0);
    ASSERT_NE(ic, nullptr);
    script::ARGS one("only");
    // SetInfo needs an id and a name. With one argument it reports an error before it writes
    // anything, so the name is still empty.
    EXPECT_TRUE(ic->fun("SetInfo", one).isError());
    EXPECT_EQ(ic->GetName(), "");
    // The two literals join into one script, so the semicolon that ends the first is needed to
    // separate the calls. The start angle is normalised here as well: -90.5 + 360 = 269.5.
    ic->lml("SetInfo(7, 'sword'); SetFontColor('0xFF'); SetCountText(3); SetAccelerateKeyText('Q');"
            "SetCoolDownState(1); SetCoolDownStyle(2); SetCoolDownTime(400); SetRotateStartAngle(-90.5)",
            "icon.gml");
    EXPECT_EQ(ic->GetID(), 7u);
    EXPECT_EQ(ic->GetName(), "sword");
    EXPECT_EQ(textColor(ic->GetKeyText()), 255);
    EXPECT_EQ(ic->GetCountTextNum(), 3);
    EXPECT_EQ(textOf(ic->GetKeyText()), "Q");
    EXPECT_EQ(ic->GetCoolDownStyle(), 2);
    EXPECT_EQ(ic->GetCoolDownTime(), 400);
    EXPECT_FLOAT_EQ(ic->GetRotateStartAngle(), 269.5f);
    for (const char* inert : {"DragOK", "endDrag", "noReceiver"})
        EXPECT_FALSE(ic->fun(inert, one).isError()) << inert;

    // StartIcon takes any count and uses the first argument: 2.5 periods
    // elapsed leave half a period of the third.
    script::ARGS three(1000, 2);
    three.add(long(9));
    // A count of 0 keeps the run open. With the default count of 1, two finished periods would
    // already have ended it.
    ic->SetCoolDownCount(0);
    EXPECT_FALSE(ic->fun("StartIcon", three).isError());
    EXPECT_TRUE(ic->IsCoolDown());
    EXPECT_EQ(ic->GetCoolDownElapsed(), 200);
    EXPECT_EQ(ic->GetCoolDownCycles(), 2u);
}

// A click on the icon starts the cool-down (the page's handler); frames on
// the fake clock draw it, style by style.
TEST_F(IconTest, ClickStartsACoolDownThatFramesDrawAndEnd)
{
    // The figures belong to 250 of 1000 ms on a 40 pixel icon. Style 1 has uncovered 40 * 250 /
    // 1000 = 10 pixels of width. Style 2 has moved the cover's top down by 10 and left 30 of its
    // height. Style 0 hides the picture during the run, and style 3 changes none of these
    // measures.
    struct Case
    {
        int style;
        // After a quarter period: the picture's item width, the cover's y
        // and height, whether the picture shows.
        int imageWidth, coverY, coverHeight;
        bool imageShown;
        // After the run: cover shown, picture shown.
        bool coverAfter, imageAfter;
    } cases[] = {
        {0, 40, 0, 40, false, true, true},
        {1, 10, 0, 40, true, false, true},
        {2, 40, 10, 30, true, false, true},
        {3, 40, 0, 40, true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.style);
        const std::string extra = "SetCoolDownState(1) SetCoolDownStyle(" + std::to_string(c.style) +
                                  ") SetCoolDownTime(1000) OnClick=\"StartIcon()\"";
        CIcon* ic = icon("cd", 100, 100, extra.c_str());
        ASSERT_NE(ic, nullptr);
        frames->frame();
        // The point (120,120) is the middle of the 40 x 40 icon placed at (100,100), so the click
        // reaches its OnClick handler.
        moveTo(120, 120);
        frames->click();
        ASSERT_TRUE(ic->IsCoolDown());
        EXPECT_TRUE(ic->GetCoverElement()->isVisible());

        // The arguments are the number of frames and the milliseconds each one advances the clock.
        frames->frames(1, 250);
        EXPECT_EQ(ic->GetImageElement()->getWidth(), c.imageWidth);
        // Only the element around the picture narrows; the picture inside keeps its full width in
        // every style.
        EXPECT_EQ(ic->GetImageElement()->GetPicture()->getWidth(), 40);
        EXPECT_EQ(ic->GetCoverElement()->getY(), c.coverY);
        EXPECT_EQ(ic->GetCoverElement()->getHeight(), c.coverHeight);
        EXPECT_EQ(ic->GetImageElement()->isVisible(), c.imageShown);

        // 250 + 750 makes exactly one period of 1000, and reaching the period is enough to end a
        // run with the default count of 1.
        frames->frames(1, 750);
        EXPECT_FALSE(ic->IsCoolDown());
        EXPECT_EQ(ic->GetImageElement()->getWidth(), 40);
        EXPECT_EQ(ic->GetCoverElement()->isVisible(), c.coverAfter);
        EXPECT_EQ(ic->GetImageElement()->isVisible(), c.imageAfter);
        // The next case builds another icon named "cd" at the same place. Without the deletion,
        // the lookup by name and the click could meet the old one.
        ic->del();
    }
}

TEST_F(IconTest, HiddenIconShowsForItsRunsAndACountOfZeroNeverEnds)
{
    CIcon* ic = icon("cd", 0, 0, "SetCoolDownState(1) SetCoolDownStyle(1) SetCoolDownTime(100)");
    ASSERT_NE(ic, nullptr);
    frames->frame();
    // State 2 hides the icon. A run shows it for as long as it lasts, and the end of the run hides
    // it again.
    ic->SetIconState(2);
    EXPECT_FALSE(ic->isVisible());
    ic->SetCoolDownCount(2);
    ic->StartIcon();
    EXPECT_TRUE(ic->isVisible());
    // The count is 2 and the period 100 ms: the first frame completes one cycle and the run goes
    // on, the second completes the last one and ends it.
    frames->frames(1, 100);
    EXPECT_TRUE(ic->IsCoolDown());
    EXPECT_EQ(ic->GetCoolDownCycles(), 1u);
    frames->frames(1, 100);
    EXPECT_FALSE(ic->IsCoolDown());
    EXPECT_FALSE(ic->isVisible());

    ic->SetCoolDownCount(0);
    ic->StartIcon();
    frames->frames(25, 100);
    EXPECT_TRUE(ic->IsCoolDown());
    EXPECT_TRUE(ic->isVisible());
    EXPECT_EQ(ic->GetCoolDownCycles(), 25u);

    // Freezing keeps the run as it is.
    ic->SetCoolDownState(0);
    frames->frames(3, 100);
    EXPECT_TRUE(ic->IsCoolDown());
    EXPECT_EQ(ic->GetCoolDownCycles(), 25u);
}

TEST_F(IconTest, StartWithElapsedTimeCountsWholePeriods)
{
    CIcon* ic = icon("cd", 0, 0, "SetCoolDownState(1) SetCoolDownStyle(1) SetCoolDownTime(100)");
    ASSERT_NE(ic, nullptr);
    frames->frame();
    ic->SetCoolDownCount(1);
    // 300 ms cover three periods of 100, more than the single one asked for, so no run is left
    // active.
    ic->StartIcon(300);
    EXPECT_FALSE(ic->IsCoolDown());

    ic->SetCoolDownCount(2);
    // With a count of 2 the cycles stop at 2, and the remaining 300 - 2 * 100 = 100 ms stay as
    // elapsed time. The run still reads as active here; the next frame ends it.
    ic->StartIcon(300);
    ASSERT_TRUE(ic->IsCoolDown());
    EXPECT_EQ(ic->GetCoolDownElapsed(), 100);
    EXPECT_EQ(ic->GetCoolDownCycles(), 2u);
    frames->frame();
    EXPECT_FALSE(ic->IsCoolDown());

    // Without a time the icon of state 3 does not start; with one, nor does
    // its cover.
    ic->SetIconState(3);
    ic->StartIcon();
    ic->StartIcon(10);
    EXPECT_FALSE(ic->IsCoolDown());
}

TEST_F(IconTest, EnableMoveSwitchesDraggingByTheMouse)
{
    CIcon* ic = icon("mv", 50, 50, "EnableMove(1)");
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->IsMovable(), 1);
    // The icon follows the mouse by the distance moved since the press: (80,70) - (60,60) =
    // (20,10), which takes it from (50,50) to (70,60).
    moveTo(60, 60);
    frames->press();
    moveTo(80, 70);
    frames->release();
    frames->frame();
    EXPECT_EQ(ic->getX(), 70);
    EXPECT_EQ(ic->getY(), 60);

    ic->lml("EnableMove(0)");
    // The point lies within the icon's new place, 70 to 110 by 60 to 100. The press does hit it,
    // and it stays put because moving is off.
    moveTo(80, 70);
    frames->press();
    moveTo(120, 90);
    frames->release();
    frames->frame();
    EXPECT_EQ(ic->getX(), 70);
}

// The holder of the tests: the press over a draggable icon takes its data
// out; the release over another icon offers the copy there, else settles it.
class DragExchange : public IconTest
{
protected:
    void SetUp() override
    {
        IconTest::SetUp();
        source = icon("source", 20, 20, "SetInfo(1,'sword') SetCountText(5) EnableMove(1)");
        target = icon("target", 200, 20, "SetInfo(2,'shield') SetCountText(9)");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        // icon() gives each icon the same a.tga. A picture of its own lets the tests see which way
        // the image travelled, just as the different ids, names and counts do for the rest of the
        // data.
        target->GetImageElement()->SetSrc("shield.tga");
        frames->frame();
    }

    // Left and top edges count as inside, right and bottom edges do not. The skipped icon matters
    // for drops: the dragged source has moved along with the mouse and lies under the pointer
    // itself.
    CIcon* iconAt(int x, int y, CIcon* skip)
    {
        for (CIcon* ic : {source, target})
            if (ic != skip && x >= ic->getX() && x < ic->getX() + ic->getWidth() && y >= ic->getY() &&
                y < ic->getY() + ic->getHeight())
                return ic;
        return nullptr;
    }
    // Press at from, drag to to, release: the exchange a holder runs.
    CIcon* drag(int fx, int fy, int tx, int ty)
    {
        moveTo(fx, fy);
        frames->press();
        // The copy is taken after the press and before the move, so it holds the source's data as
        // it was when the drag began.
        CIcon* copy = Holder::out(*source);
        moveTo(tx, ty);
        frames->release();
        frames->frame();
        CIcon* over = iconAt(tx, ty, source);
        // A null result from on() leaves nothing to settle. A returned copy, or one dropped where
        // no icon lies, goes on to invalid() with kind 1. The copy handed to the caller may
        // therefore be destroyed already.
        CIcon* back = over ? Holder::on(*over, copy) : copy;
        if (back)
            Holder::invalid(*back, 1);
        return copy;
    }

    CIcon* source = nullptr;
    CIcon* target = nullptr;
};

TEST_F(DragExchange, ADropReplacesTheTargetsData)
{
    script::VREFT<CIcon> copy(drag(30, 30, 210, 30));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(target->GetID(), 1u);
    EXPECT_EQ(target->GetName(), "sword");
    EXPECT_EQ(target->GetImageElement()->GetImageSrc(), "a.tga");
    EXPECT_EQ(target->GetCountTextNum(), 5);
    EXPECT_EQ(target->GetIconState(), 1u);
    // The source moved with the mouse and shows that its data is out.
    EXPECT_EQ(source->getX(), 200);
    EXPECT_EQ(source->GetIconState(), 4u);
}

TEST_F(DragExchange, AnExchangeOfADataOutStateTwoSwapsSourceAndTarget)
{
    // The swap needs both sides: data on 2 makes the target give up its own data, and data out 2
    // makes the source accept it. With data out 1 the copy would keep the target's data instead.
    source->SetDataOutState(2);
    target->SetDataOnState(2);
    script::VREFT<CIcon> copy(drag(30, 30, 210, 30));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(target->GetName(), "sword");
    EXPECT_EQ(target->GetCountTextNum(), 5);
    EXPECT_EQ(source->GetName(), "shield");
    EXPECT_EQ(source->GetID(), 2u);
    EXPECT_EQ(source->GetImageElement()->GetImageSrc(), "shield.tga");
    EXPECT_EQ(source->GetCountTextNum(), 9);
    // The source holds data again after the swap, so it returns to state 1 and does not stay at 4.
    EXPECT_EQ(source->GetIconState(), 1u);
}

TEST_F(DragExchange, ADropOnNoIconRestoresTheSource)
{
    source->SetInvalidState(2);
    // The point (300,200) is outside the target, which covers 200 to 240 by 20 to 60, so the copy
    // goes straight to invalid() with kind 1. Invalid state 2 then gives the data back to the
    // source.
    script::VREFT<CIcon> copy(drag(30, 30, 300, 200));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(source->GetIconState(), 1u);
    EXPECT_EQ(source->GetName(), "sword");
    EXPECT_EQ(target->GetName(), "shield");
}

TEST_F(DragExchange, TheSourceGivesNoDataWhenItsStateForbidsIt)
{
    // Each row breaks one condition for giving data and leaves the others fulfilled, so a refusal
    // can be traced to that condition.
    const struct
    {
        const char* name;
        unsigned iconState, dataOut;
        bool cooling;
    } cases[] = {{"state 2", 2, 1, false},
                 {"state 4", 4, 1, false},
                 {"data out 0", 1, 0, false},
                 {"cooling", 1, 1, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rows share one source, so its states are set afresh each time. The run is started
        // while the icon is still in state 1, before the row's own state is applied.
        source->SetIconState(1);
        source->SetDataOutState(c.dataOut);
        source->SetCoolDownState(c.cooling ? 1 : 0);
        if (c.cooling)
            source->StartIcon();
        source->SetIconState(c.iconState);
        // A refusal must also leave no half-made copy behind, so the number of active children has
        // to be the same before and after.
        const int children = source->getChild()->activeSize();
        EXPECT_EQ(Holder::out(*source), nullptr);
        EXPECT_EQ(source->getChild()->activeSize(), children);
        source->SetCoolDownState(0);
    }
}

TEST_F(DragExchange, DropsOnTheTargetByItsStates)
{
    // Data on 0 hands the copy back untouched.
    target->SetDataOnState(0);
    CIcon* copy = Holder::out(*source);
    ASSERT_NE(copy, nullptr);
    // The same pointer coming back means the copy is still the holder's to settle; the next step
    // uses it again.
    EXPECT_EQ(Holder::on(*target, copy), copy);
    EXPECT_EQ(target->GetName(), "shield");
    EXPECT_FALSE(copy->isDestroyed());

    // Dropped on its own source: the copy goes and the source shows its
    // state again.
    EXPECT_EQ(source->GetIconState(), 4u);
    EXPECT_EQ(Holder::on(*source, copy), nullptr);
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(source->GetIconState(), 1u);

    // Exchange with data out 1: the copy comes back holding the target's
    // former data, hidden.
    target->SetDataOnState(2);
    // The earlier copy is gone, and the drop on its own source put that back to state 1, so new
    // data can be taken out.
    copy = Holder::out(*source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Holder::on(*target, copy), copy);
    EXPECT_EQ(target->GetName(), "sword");
    EXPECT_EQ(copy->GetName(), "shield");
    EXPECT_FALSE(copy->isVisible());
    // With data out 1 the source gets nothing from the exchange and keeps its own name.
    EXPECT_EQ(source->GetName(), "sword");

    // A target of data on 2 in state 4 is replaced, not exchanged.
    Holder::invalid(*copy, 1);
    // State 4 says that the target's data is already out, so there is nothing to hand back and
    // on() returns null.
    target->SetIconState(4);
    // The source is still at 4 from the last exchange and would refuse to give data. The new name
    // "bow" tells this drop apart from the "sword" that the target already holds.
    source->SetIconState(1);
    source->SetInfo(3, "bow");
    copy = Holder::out(*source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Holder::on(*target, copy), nullptr);
    EXPECT_EQ(target->GetName(), "bow");
    EXPECT_TRUE(copy->isDestroyed());

    // A copy without origin is neither taken nor deleted.
    CIcon* loose = dynamic_cast<CIcon*>(windowA->__NEW(__FILE__, __LINE__, "Icon", windowA.get(), true));
    ASSERT_NE(loose, nullptr);
    // Null does not mean here that the icon was used up. It stays alive after both calls, so a
    // caller cannot read the result as proof of deletion.
    EXPECT_EQ(Holder::on(*target, loose), nullptr);
    Holder::invalid(*loose, 1);
    EXPECT_FALSE(loose->isDestroyed());
}

TEST_F(DragExchange, ADropOnNoIconSettlesTheOriginByTheInvalidRule)
{
    // An origin state of 1 means the data came back, 4 that it stays out. Invalid 1 restores for
    // kind 2, invalid 2 for kind 1, invalid 3 for neither and invalid 4 for both; kind 3 under
    // invalid 1 does not restore. The data-out state makes no difference in these rows.
    const struct
    {
        unsigned invalid;
        int kind;
        unsigned dataOut;
        unsigned originState;
    } cases[] = {
        {1, 1, 2, 4}, {1, 1, 1, 4}, {1, 2, 1, 1}, {1, 2, 2, 1}, {2, 1, 1, 1}, {2, 1, 2, 1}, {2, 2, 2, 4},
        {2, 2, 1, 4}, {3, 1, 2, 4}, {3, 2, 2, 4}, {3, 2, 1, 4}, {4, 1, 1, 1}, {4, 2, 2, 1}, {1, 3, 1, 4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.invalid) + " " + std::to_string(c.kind) + " " +
                     std::to_string(c.dataOut));
        // A row may leave the source in state 4, in which it gives no data, so each one starts
        // again from state 1.
        source->SetIconState(1);
        source->SetDataOutState(c.dataOut);
        source->SetInvalidState(c.invalid);
        script::VREFT<CIcon> copy(Holder::out(*source));
        ASSERT_TRUE(copy);
        Holder::invalid(*copy, c.kind);
        EXPECT_TRUE(copy->isDestroyed());
        EXPECT_EQ(source->GetIconState(), c.originState);
    }

    // An origin whose data changed meanwhile takes the copy's back.
    source->SetIconState(1);
    source->SetDataOutState(1);
    source->SetInvalidState(2);
    CIcon* copy = Holder::out(*source);
    ASSERT_NE(copy, nullptr);
    source->SetInfo(8, "stone");
    source->GetImageElement()->SetSrc("stone.tga");
    // Invalid state 2 with kind 1 restores the origin. More than the state is put back: the id,
    // name and picture saved in the copy overwrite the "stone" data set in between.
    Holder::invalid(*copy, 1);
    EXPECT_EQ(source->GetName(), "sword");
    EXPECT_EQ(source->GetID(), 1u);
    EXPECT_EQ(source->GetImageElement()->GetImageSrc(), "a.tga");
    EXPECT_EQ(source->GetIconState(), 1u);
}

TEST_F(DragExchange, AnAnimatedIconPassesItsAnimationOn)
{
    // The last two arguments are 3 runs and frame 5. Both have to arrive at the target, along with
    // the 250 ms interval from 2000 / 8.
    ASSERT_EQ(source->Init("b.tga", "ani.tga", 10, 10, 4, 2, 40, 40, 1u, 1u, 1u, 1u, int64_t(2000), 3u, 5u),
              1);
    CIcon* copy = Holder::out(*source);
    ASSERT_NE(copy, nullptr);
    // The target has its default data on 1, so this is a plain replacement and the copy is used
    // up.
    EXPECT_EQ(Holder::on(*target, copy), nullptr);
    EXPECT_EQ(target->GetCoolDownStyle(), 5);
    auto* ani = dynamic_cast<Images*>(target->GetAniImage());
    ASSERT_NE(ani, nullptr);
    const std::string src = ani->getSrc();
    EXPECT_EQ(src.substr(src.size() - 8), "/ani.tga");
    EXPECT_EQ(ani->getAniloops(), 3);
    EXPECT_EQ(ani->getAniInterval(), 250);
    EXPECT_FALSE(ani->isVisible());
    // Its face in state 3 is the animation's frame.
    target->SetIconState(3);
    EXPECT_TRUE(ani->isVisible());
    EXPECT_EQ(ani->getAniIndex(), 5);
}

TEST_F(DragExchange, ACopyWhoseSourceWasDeletedIsRefused)
{
    // The VREFT is there so the copy can still be examined after the deletion of its source has
    // taken it along.
    script::VREFT<CIcon> copy(Holder::out(*source));
    ASSERT_TRUE(copy);
    source->del();
    EXPECT_TRUE(copy->isDestroyed());
    EXPECT_EQ(copy->GetOrigin(), nullptr);
    // A holder may still have the copy in hand at this point, so both operations must accept it
    // without an origin and leave the target's data alone.
    EXPECT_EQ(Holder::on(*target, copy.get()), nullptr);
    Holder::invalid(*copy, 1);
    EXPECT_EQ(target->GetName(), "shield");
}

TEST_F(DragExchange, CopiesAndAssignmentShareChildren)
{
    // Copy construction and assignment take over the child pointers and clone nothing, so a change
    // to a child made through one icon shows in the other.
    CIcon copy(*source);
    EXPECT_EQ(copy.GetImageElement(), source->GetImageElement());
    EXPECT_EQ(copy.GetName(), "sword");
    CIcon other;
    other = *target;
    EXPECT_EQ(other.GetCountText(), target->GetCountText());
    EXPECT_EQ(other.GetID(), 2u);
}
} // namespace
