// Position rules of child windows: the expressions, the layout against the
// parent's client size, and releasing the rules.
#include <string>

#include "wintest.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

namespace
{
// Percentages are cut to whole pixels: 50% of 301 is 150 and 33% of 10 is 3. An offset is added
// afterwards, so "50%+10" of 200 is 110. A percent sign without digits, an empty text and null all
// give 0.
TEST(AutoSizeValue, ReadsNumbersAndPercentages)
{
    struct Case
    {
        const char* expr;
        int extent;
        int want;
    } cases[] = {
        {"0", 300, 0},         {"17", 300, 17},     {"-4", 300, -4},   {"100%", 300, 300},
        {"50%", 301, 150},     {"100%-29", 300, 271}, {"50%+10", 200, 110}, {"33%", 10, 3},
        {"%", 300, 0},         {"", 300, 0},        {nullptr, 300, 0},
    };
    // The message replaces a null expression, because streaming a null char pointer is undefined.
    for (const Case& c : cases)
        EXPECT_EQ(evalAutoSizeValue(c.expr, c.extent), c.want) << (c.expr ? c.expr : "(null)");
}

// Gives each test a fresh nest of three windows: a 300 x 200 parent, a 10 x 10 child at (5, 5) and
// a 2 x 2 grandchild at (1, 1).
class AutoSize : public wintest::LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        cls = wintest::registerClass();
        parent = create(cls, WS_POPUP, 0, 0, 300, 200);
        child = create(cls, WS_CHILD, 5, 5, 10, 10, parent);
        grandchild = create(cls, WS_CHILD, 1, 1, 2, 2, child);
    }
    static bool same(const RECT& a, const RECT& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
    // The window's rectangle in its parent's client coordinates, the space the rules are written
    // in. GetWindowRect gives screen coordinates, so the corner is converted and the size carried
    // over.
    static RECT placeOf(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(w), &p);
        return RECT{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
    }
    std::string cls;
    HWND parent = nullptr, child = nullptr, grandchild = nullptr;
};

TEST_F(AutoSize, MissingExpressionsFillTheParent)
{
    // The order is left, top, width, height. Nulls are stored as their defaults, which is why the
    // texts can be read back below.
    xmswndui::SetWndAutoRect(child, nullptr, nullptr, nullptr, nullptr);
    std::string e[4];
    ASSERT_TRUE(xmswndui::GetWndAutoRect(child, e));
    EXPECT_EQ(e[0], "0");
    EXPECT_EQ(e[1], "0");
    EXPECT_EQ(e[2], "100%");
    EXPECT_EQ(e[3], "100%");
    // The child's rule does not extend to windows inside it.
    EXPECT_FALSE(xmswndui::GetWndAutoRect(grandchild, e));
    // Passing true releases the rules below the parent; passing false lays out and keeps them.
    applyAutoSize(parent, true);
}

TEST_F(AutoSize, LaysOutDescendantsParentsFirst)
{
    // Against 300 x 200 this gives a width of 300 - 20 = 280 and a height of 100.
    xmswndui::SetWndAutoRect(child, "10", "20", "100%-20", "50%");
    xmswndui::SetWndAutoRect(grandchild, "0", "0", "50%", "100%");
    applyAutoSize(parent, false);
    RECT c = placeOf(child);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 20);
    EXPECT_EQ(c.right - c.left, 280);
    EXPECT_EQ(c.bottom - c.top, 100);
    // The grandchild reads the child's new client size.
    RECT g = placeOf(grandchild);
    // The order shows here: half of the child's new width of 280 is 140, while half of its old
    // width of 10 would be 5.
    RECT cc{};
    GetClientRect(child, &cc);
    EXPECT_EQ(g.right - g.left, cc.right / 2);
    EXPECT_EQ(g.bottom - g.top, cc.bottom);

    // A later resize of the parent is followed.
    SetWindowPos(parent, nullptr, 0, 0, 400, 100, SWP_NOMOVE | SWP_NOZORDER);
    // The same rules now give 400 - 20 = 380 and half of 100 = 50, so a layout pass does not use
    // them up.
    applyAutoSize(parent, false);
    c = placeOf(child);
    EXPECT_EQ(c.right - c.left, 380);
    EXPECT_EQ(c.bottom - c.top, 50);
    applyAutoSize(parent, true);
}

TEST_F(AutoSize, ReleaseRemovesEveryRuleAndMovesNothing)
{
    // These values differ from the windows' created places, so any layout during the release would
    // show.
    xmswndui::SetWndAutoRect(child, "10", "20", "30", "40");
    xmswndui::SetWndAutoRect(grandchild, "1", "1", "1", "1");
    applyAutoSize(parent, true);
    std::string e[4];
    EXPECT_FALSE(xmswndui::GetWndAutoRect(child, e));
    EXPECT_FALSE(xmswndui::GetWndAutoRect(grandchild, e));
    // The entry in the window's user data reads 0 after the release, not a leftover value.
    EXPECT_EQ(xmswnduserdata::getUserData(child, "AUTOSIZE"), 0);
    RECT c = placeOf(child);
    EXPECT_EQ(c.left, 5);
    EXPECT_EQ(c.right - c.left, 10);
    // A later layout pass finds no rule and leaves the child where it was created.
    applyAutoSize(parent, false);
    EXPECT_EQ(placeOf(child).left, 5);
}

// parent (300 x 200) > a (5,5 100x80) > b (5,5 60x40) > c (5,5 20x20); each
// rule is "1", "2", "50%", "50%". Releasing from the parent moves a window
// only when a window without a rule stands between the parent and it.
TEST_F(AutoSize, ReleaseLaysOutOnlyTheBranchesBelowAWindowWithoutARule)
{
    struct Case
    {
        bool rule[3]; // a, b, c
        RECT want[3];
    };
    // The places as created, with right and bottom as edges and not sizes: 5 + 100 = 105 and 5 +
    // 80 = 85.
    const RECT a0{5, 5, 105, 85}, b0{5, 5, 65, 45}, c0{5, 5, 25, 25};
    // With rules on b and c only, b becomes half of a's 100 x 80, so 50 x 40 at (1, 2), and c half
    // of that, 25 x 20. When b has no rule it keeps 60 x 40, so c becomes 30 x 20 and ends at (31,
    // 22).
    const Case cases[] = {
        {{true, true, true}, {a0, b0, c0}},
        {{true, true, false}, {a0, b0, c0}},
        {{false, false, false}, {a0, b0, c0}},
        // b and c follow the rules, c against b's new client size.
        {{false, true, true}, {a0, {1, 2, 51, 42}, {1, 2, 26, 22}}},
        {{true, false, true}, {a0, b0, {1, 2, 31, 22}}},
        {{false, false, true}, {a0, b0, {1, 2, 31, 22}}},
        {{false, true, false}, {a0, {1, 2, 51, 42}, c0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "rules a " << k.rule[0] << " b " << k.rule[1] << " c " << k.rule[2]);
        // Each case builds its own windows, so no place or rule carries over from the case before.
        HWND top = create(cls, WS_POPUP, 0, 0, 300, 200);
        HWND w[3];
        w[0] = create(cls, WS_CHILD, 5, 5, 100, 80, top);
        w[1] = create(cls, WS_CHILD, 5, 5, 60, 40, w[0]);
        w[2] = create(cls, WS_CHILD, 5, 5, 20, 20, w[1]);
        for (int i = 0; i < 3; ++i)
            if (k.rule[i])
                xmswndui::SetWndAutoRect(w[i], "1", "2", "50%", "50%");
        applyAutoSize(top, true);
        std::string e[4];
        for (int i = 0; i < 3; ++i)
        {
            const RECT got = placeOf(w[i]);
            EXPECT_TRUE(same(got, k.want[i])) << "window " << i << ": " << got.left << "," << got.top << " "
                                              << got.right << "," << got.bottom;
            // The rule must be gone whether or not the release moved the window.
            EXPECT_FALSE(xmswndui::GetWndAutoRect(w[i], e)) << "window " << i;
        }
        // Nothing is left to lay out.
        SetWindowPos(top, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
        // The top window is now 100 x 100; a rule that had survived on a would move it to (1, 2).
        applyAutoSize(top, false);
        for (int i = 0; i < 3; ++i)
        {
            const RECT got = placeOf(w[i]);
            EXPECT_TRUE(same(got, k.want[i])) << "window " << i << " after a resize";
        }
        DestroyWindow(top);
    }
}

TEST_F(AutoSize, ReplacingARuleKeepsTheNewOne)
{
    // The second call replaces all four expressions of the first.
    xmswndui::SetWndAutoRect(child, "1", "2", "3", "4");
    xmswndui::SetWndAutoRect(child, "5", "6", "7", "8");
    applyAutoSize(parent, false);
    RECT c = placeOf(child);
    EXPECT_EQ(c.left, 5);
    // Left 5 is also where the child was created, so the top of 6 and the width of 7 are what
    // prove that the second rule was applied.
    EXPECT_EQ(c.top, 6);
    EXPECT_EQ(c.right - c.left, 7);
    applyAutoSize(parent, true);
}

TEST_F(AutoSize, AValueThatIsNotARuleIsIgnored)
{
    // A plain number stored under the name the rules use. It has to be recognised as no rule
    // before anything is read through it.
    xmswnduserdata::setUserData(child, "AUTOSIZE", 0x1234, 0);
    std::string e[4];
    EXPECT_FALSE(xmswndui::GetWndAutoRect(child, e));
    applyAutoSize(parent, false);
    applyAutoSize(parent, true);
    EXPECT_EQ(placeOf(child).left, 5);
    // The release must also leave the number in place, since it removes only what it knows as a
    // rule.
    EXPECT_EQ(xmswnduserdata::getUserData(child, "AUTOSIZE"), 0x1234);
}
} // namespace
