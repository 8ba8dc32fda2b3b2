// The scroll bar: its model's numbers and the divisions it refuses, the
// layout of a horizontal and a vertical bar at creation, and clicks and
// drags by the pointer through the item tree, reported to a native listener
// and to the script functions of "eventto".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Ui/scrollbar.h"
#include "uitest.h"

namespace
{
struct Listener : IScrollEventListener
{
    void OnScroll(float v) override { values.push_back(v); }
    std::vector<float> values;
};

TEST(ScrollModels, AFreshModelIsTheConstructorsSequence)
{
    ScrollModel m;
    EXPECT_EQ(m.get_ThumbLength(), 20.0f);
    EXPECT_EQ(m.get_RangeLength(), 1);
    EXPECT_EQ(m.get_TrackLength(), 100);
    EXPECT_EQ(m.get_Total(), 21.0f);
    EXPECT_FLOAT_EQ(m.get_Scale(), 100.0f / 21.0f);
    EXPECT_FLOAT_EQ(m.get_ThumbPixels(), 2000.0f / 21.0f);
    EXPECT_EQ(m.GetValue(), 0.0f);
}

TEST(ScrollModels, TenValuesOnSixtyOnePixels)
{
    ScrollModel m;
    m.SetTrack(18, 79);
    m.SetRange(0, 10);
    EXPECT_EQ(m.get_Total(), 30.0f);
    EXPECT_FLOAT_EQ(m.get_Scale(), 61.0f / 30.0f);
    EXPECT_EQ(m.ThumbSize(), 40);
    EXPECT_EQ(m.ThumbTravelEnd(), 38);
    m.SetValue(10);
    EXPECT_EQ(m.ThumbPosition(), 38);
    m.SetValue(99);
    EXPECT_EQ(m.GetValue(), 10.0f);
    m.SetValue(-3);
    EXPECT_EQ(m.GetValue(), 0.0f);
    // A pixel position is converted, not clamped.
    m.SetFromPixel(18 + 61);
    EXPECT_FLOAT_EQ(m.GetValue(), 30.0f);
    // A range change keeps the offset.
    m.SetValue(4);
    m.SetRange(2, 12);
    EXPECT_EQ(m.GetValue(), 6.0f);
    // k1 scales the model units: the offset follows at its next change.
    m.SetK1(2);
    EXPECT_EQ(m.get_RangeLength(), 20);
    EXPECT_EQ(m.get_Total(), 40.0f);
}

TEST(ScrollModels, DivisionsByNothingAreRefusedAndNoValueBecomesNaN)
{
    struct Case
    {
        const char* name;
        void (*act)(ScrollModel&);
    } cases[] = {
        // Span -20 with the thumb's 20 makes the total 0; -50 makes it -30.
        {"total 0", [](ScrollModel& m) { m.SetRange(20, 0); }},
        {"total below 0", [](ScrollModel& m) { m.SetRange(50, 0); }},
        {"k1 of 0", [](ScrollModel& m) { m.SetK1(0); }},
        {"k1 not a number", [](ScrollModel& m) { m.SetK1(NAN); }},
        {"range not a number", [](ScrollModel& m) { m.SetRange(NAN, 5); }},
        {"infinite range", [](ScrollModel& m) { m.SetRange(0, INFINITY); }},
        {"track of nothing", [](ScrollModel& m) { m.SetTrack(18, 18); }},
        {"value not a number", [](ScrollModel& m) { m.SetValue(NAN); }},
        {"track ends at the integer limits", [](ScrollModel& m) { m.SetTrack(INT32_MIN, INT32_MAX); }},
        {"huge k1", [](ScrollModel& m) { m.SetK1(3.0e38f); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScrollModel m;
        m.SetTrack(18, 79);
        m.SetRange(0, 10);
        m.SetValue(3);
        c.act(m);
        EXPECT_GE(m.get_Total(), 1.0f);
        EXPECT_NE(m.get_K1(), 0.0f);
        EXPECT_TRUE(std::isfinite(m.get_Scale()));
        EXPECT_TRUE(std::isfinite(m.GetValue()));
        m.SetFromPixel(40);
        m.Step(1);
        EXPECT_TRUE(std::isfinite(m.GetValue()));
        EXPECT_TRUE(std::isfinite(m.get_OffsetPixels()));
    }
    // A scale of 0 leaves the value where it was.
    ScrollModel m;
    m.SetTrack(18, 79);
    m.SetRange(0, 10);
    m.SetValue(3);
    m.SetTrack(18, 18);
    EXPECT_EQ(m.get_Scale(), 0.0f);
    m.SetFromPixel(50);
    EXPECT_EQ(m.GetValue(), 3.0f);
}

class ScrollBars : public uitest::UiWindow
{
protected:
    // A bar made by its script name at (50, 50), created by a frame.
    UIScrollBar* Bar(int w, int h)
    {
        UIScrollBar* b = Make<UIScrollBar>("MyScrollBar", 50, 50, w, h);
        frames->frame();
        return b;
    }
    static void ExpectAt(const ScrollButton& b, int x, int y)
    {
        ASSERT_TRUE(b.item);
        EXPECT_EQ(b.item->getX(), x);
        EXPECT_EQ(b.item->getY(), y);
    }
    script::CFUNRESULT Call(UIScrollBar* b, const char* name, const script::ARGS& args)
    {
        return b->script_callfunc(script::idOf(name), args, nullptr);
    }
    static script::ARGS Numbers(std::initializer_list<double> v)
    {
        script::ARGS a;
        for (double d : v)
            a.add(d);
        return a;
    }
    // Window points of the parts of a 100 x 20 bar at (50, 50).
    static constexpr int kDecX = 50 + 9, kIncX = 50 + 89, kTrackX = 50 + 70, kMidY = 50 + 10;
};

TEST_F(ScrollBars, WiderThanHighIsHorizontalAndHigherThanWideVertical)
{
    UIScrollBar* h = Bar(100, 20);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->IsHorizontal());
    ExpectAt(h->get_Decrement(), 1, 1);
    ExpectAt(h->get_Increment(), 80, 1);
    EXPECT_EQ(h->get_Model().get_TrackStart(), 18);
    EXPECT_EQ(h->get_Model().get_TrackEnd(), 79);
    EXPECT_EQ(h->get_Thumb().dragAxis, ScrollButton::kHorizontal);
    EXPECT_EQ(h->get_Decrement().item->getWidth(), 18);
    EXPECT_EQ(h->get_Thumb().item->getHeight(), 18);
    EXPECT_EQ(h->get_Decrement().item->getBgColor(), 0x777777);
    // The parts are the bar's children, in order.
    ASSERT_EQ(h->node_size(), 3);
    EXPECT_EQ(h->node_getChild(0), h->get_Decrement().item.get());
    EXPECT_EQ(h->node_getChild(2), h->get_Thumb().item.get());

    UIScrollBar* v = Bar(20, 100);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->IsHorizontal());
    ExpectAt(v->get_Decrement(), 1, 1);
    ExpectAt(v->get_Increment(), 1, 79);
    EXPECT_EQ(v->get_Model().get_TrackStart(), 18);
    EXPECT_EQ(v->get_Model().get_TrackEnd(), 79);
    EXPECT_EQ(v->get_Thumb().dragAxis, ScrollButton::kVertical);
    EXPECT_EQ(v->get_Thumb().item->getX(), 1);

    // Range 0 .. 10 on the 61-pixel track: a 40-pixel thumb that travels to
    // 38.
    EXPECT_EQ(Call(v, "range", Numbers({0, 10})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(v->get_Thumb().item->getHeight(), 40);
    EXPECT_EQ(v->get_Thumb().item->getY(), 18);
    EXPECT_EQ(v->get_Thumb().dragMin, 18);
    EXPECT_EQ(v->get_Thumb().dragMax, 38);
}

TEST_F(ScrollBars, ClicksStepWithinTheRangeAndEveryReleaseReports)
{
    UIScrollBar* b = Bar(100, 20);
    ASSERT_NE(b, nullptr);
    Listener l;
    b->SetScrollListener(&l);

    // No range yet: minimum and maximum are 0, the step is clamped away.
    ClickAt(kIncX, kMidY);
    ClickAt(kDecX, kMidY);
    EXPECT_EQ(b->get_Model().GetValue(), 0.0f);
    EXPECT_EQ(l.values, (std::vector<float>{0, 0}));
    l.values.clear();

    Call(b, "range", Numbers({5, 8}));
    Call(b, "step", Numbers({2}));
    for (int i = 0; i < 3; ++i)
        ClickAt(kIncX, kMidY);
    for (int i = 0; i < 3; ++i)
        ClickAt(kDecX, kMidY);
    // A release on the track between the buttons reports and changes
    // nothing.
    ClickAt(kTrackX, kMidY);
    EXPECT_EQ(l.values, (std::vector<float>{7, 8, 8, 6, 5, 5, 5}));

    // The buttons are back to normal after each release.
    EXPECT_EQ(b->get_Increment().state, ScrollButton::kNormal);
    EXPECT_FALSE(b->get_Dragging());
}

TEST_F(ScrollBars, ADragMovesTheThumbAndTheValueIsItsPixelPositionConverted)
{
    UIScrollBar* b = Bar(100, 20);
    ASSERT_NE(b, nullptr);
    Listener l;
    b->SetScrollListener(&l);
    Call(b, "range", Numbers({0, 10}));
    const int thumbX = 50 + b->get_Thumb().item->getX();
    ASSERT_EQ(thumbX, 50 + 18);

    MoveTo(thumbX + 20, kMidY);
    frames->press();
    EXPECT_EQ(b->get_Thumb().state, ScrollButton::kPressed);
    MoveTo(thumbX + 27, kMidY);
    ASSERT_EQ(b->get_Thumb().item->getX(), 25);
    const float expected = (25 - 18) / (61.0f / 30.0f);
    ASSERT_FALSE(l.values.empty());
    EXPECT_FLOAT_EQ(l.values.back(), expected);
    // Past the travel's end the thumb stops at 38.
    MoveTo(thumbX + 60, kMidY);
    EXPECT_EQ(b->get_Thumb().item->getX(), 38);
    frames->release();
    frames->frame();
    EXPECT_FLOAT_EQ(b->get_Model().GetValue(), 20 / (61.0f / 30.0f));
    EXPECT_FLOAT_EQ(l.values.back(), b->get_Model().GetValue());
    EXPECT_FALSE(b->get_Dragging());
    EXPECT_EQ(b->get_Thumb().state, ScrollButton::kNormal);

    // Without the button held, moving changes nothing.
    const size_t reports = l.values.size();
    MoveTo(thumbX + 10, kMidY);
    EXPECT_EQ(l.values.size(), reports);
}

TEST_F(ScrollBars, ADragFromTheTrackPicksTheThumbUpAndAMoveOffItLetsItGo)
{
    UIScrollBar* b = Bar(100, 20);
    ASSERT_NE(b, nullptr);
    Call(b, "range", Numbers({0, 10}));
    // The thumb covers 18 .. 58 of the bar; the press lands beside it.
    MoveTo(50 + 70, kMidY);
    frames->press();
    EXPECT_EQ(b->get_Thumb().state, ScrollButton::kNormal);
    MoveTo(50 + 50, kMidY); // onto the thumb: picked up, held at the start
    EXPECT_EQ(b->get_Thumb().state, ScrollButton::kPressed);
    EXPECT_EQ(b->get_Thumb().item->getX(), 18);
    MoveTo(50 + 60, kMidY);
    EXPECT_EQ(b->get_Thumb().item->getX(), 28);
    // A jump past the thumb's end moves it once and lets it go.
    MoveTo(50 + 96, kMidY);
    EXPECT_EQ(b->get_Thumb().item->getX(), 38);
    EXPECT_EQ(b->get_Thumb().state, ScrollButton::kNormal);
    MoveTo(50 + 90, kMidY);
    MoveTo(50 + 30, kMidY);
    EXPECT_EQ(b->get_Thumb().item->getX(), 38);
    frames->release();
    frames->frame();
    EXPECT_FLOAT_EQ(b->get_Model().GetValue(), 20 / (61.0f / 30.0f));
}

TEST_F(ScrollBars, EventTargetsAreCalledInOrderAndADeletedOneIsSkipped)
{
    UIScrollBar* b = Bar(100, 20);
    ASSERT_NE(b, nullptr);
    uitest::Note* first = MakeNote("void OnBar(v) { note('first ' + v); }");
    uitest::Note* second = MakeNote("void Moved(v) { note('second ' + v); }");
    script::ARGS targets;
    targets.add(first);
    targets.add("OnBar");
    targets.add(second);
    targets.add("Moved");
    targets.add(7L); // no item: kept, and skipped
    targets.add("Nothing");
    targets.add(second); // an odd argument: no pair
    EXPECT_EQ(Call(b, "eventto", targets).state(), script::CFUNRESULT::OK);
    ASSERT_EQ(b->get_EventTargets().size(), 3u);
    EXPECT_FALSE(b->get_EventTargets()[2].item);
    Call(b, "range", Numbers({0, 4}));

    ClickAt(kIncX, kMidY);
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"first 1", "second 1"}));

    first->del();
    ClickAt(kIncX, kMidY);
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"second 2"}));
    // The deleted target is let go; the tree's tidy frees it.
    EXPECT_FALSE(b->get_EventTargets()[0].item);

    // A new list replaces the old one.
    script::ARGS none;
    Call(b, "eventto", none);
    ClickAt(kIncX, kMidY);
    EXPECT_TRUE(TakeNotes().empty());
}

TEST_F(ScrollBars, ButtonColoursShowAtTheNextStateAndShortCallsDoNothing)
{
    UIScrollBar* b = Bar(100, 20);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Call(b, "setaddbt", Numbers({0, 0x101010, 0x202020, 0x303030})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(b->get_Increment().item->getBgColor(), 0x777777);
    MoveTo(kIncX, kMidY);
    EXPECT_EQ(b->get_Increment().state, ScrollButton::kHover);
    EXPECT_EQ(b->get_Increment().item->getBgColor(), 0x202020);
    frames->press();
    EXPECT_EQ(b->get_Increment().item->getBgColor(), 0x303030);
    frames->release();
    EXPECT_EQ(b->get_Increment().item->getBgColor(), 0x101010);
    // Leaving the bar takes the hover away.
    MoveTo(kIncX, kMidY);
    MoveTo(300, 200);
    EXPECT_EQ(b->get_Increment().state, ScrollButton::kNormal);

    // Mode 1 keeps names and leaves the colours.
    script::ARGS named;
    named.add(1L);
    named.add("n");
    named.add("h");
    named.add("p");
    Call(b, "setsubbt", named);
    EXPECT_EQ(b->get_Decrement().mode, 1);
    EXPECT_EQ(b->get_Decrement().names[2], "p");
    EXPECT_EQ(b->get_Decrement().colors[0], 0x777777u);

    // Too few arguments: answered, nothing changed.
    for (const char* member : {"barwidth", "setsubbt", "setaddbt", "setslidebt", "range", "step", "setk1"})
    {
        SCOPED_TRACE(member);
        EXPECT_EQ(Call(b, member, Numbers({})).state(), script::CFUNRESULT::OK);
    }
    EXPECT_EQ(Call(b, "range", Numbers({3})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(b->get_Model().get_Maximum(), 0.0f);
    EXPECT_EQ(b->GetBarWidth(), 20);
    EXPECT_EQ(b->get_Step(), 1.0f);
    EXPECT_EQ(b->get_Model().get_K1(), 1.0f);
    Call(b, "setk1", Numbers({0}));
    EXPECT_EQ(b->get_Model().get_K1(), 1.0f);

    // A new bar width shows in the thumb's thickness at the next layout.
    Call(b, "barwidth", Numbers({12}));
    EXPECT_EQ(b->GetBarWidth(), 12);
    for (double refused : {0.0, -20.0, 5000.0})
        Call(b, "barwidth", Numbers({refused}));
    EXPECT_EQ(b->GetBarWidth(), 12);
    EXPECT_EQ(b->get_Thumb().item->getHeight(), 18);
    b->LayoutThumb();
    EXPECT_EQ(b->get_Thumb().item->getHeight(), 10);
    EXPECT_EQ(b->get_Increment().item->getX(), 80);
}
} // namespace
