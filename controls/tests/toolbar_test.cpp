// The tool bar: slots made by Init and laid out in a grid, filling and
// resetting icons by ID or name from scripts, the register of tool bars, and
// what a copy of a tool bar shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolBar/toolbar.h"
#include "icon/icon.h"
#include "item/padtest.h"

namespace
{
using itemtest::PadTest;
// Holds a counted reference for its scope. A tool bar made with new and held only here is
// destroyed when the Ref goes, which the register test counts on.
template <class T> using Ref = script::VREFT<T>;

class ToolBarTest : public PadTest
{
protected:
    void SetUp() override
    {
        // The runtime's own classes (pictures, texts), as its start makes them.
        InitAllClass(nullptr);
        PadTest::SetUp();
    }
    // A tool bar made from markup in window A; extra holds attribute calls.
    CToolBar* bar(const char* name, const char* extra = "")
    {
        // The name is written without quotes, so it must be a single word. With the extra text
        // Init(3,"bar") the page becomes <ToolBar name=tb Init(3,"bar")/>, and the call runs as
        // the element is made.
        std::string page = std::string("<ToolBar name=") + name + " " + extra + "/>";
        windowA->lml(page.c_str(), "toolbar.lml");
        auto* made = dynamic_cast<CToolBar*>(windowA->find(name, 0));
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a method
        // that returns a pointer. Callers must therefore check for null themselves.
        EXPECT_NE(made, nullptr);
        return made;
    }
    // A tool bar of n slots, icons 30 x 30, gaps 5 and 5, cols per row.
    CToolBar* grid(const char* name, unsigned n, unsigned cols, unsigned id = 1)
    {
        CToolBar* b = bar(name);
        // Position 0, 0 and size 400 x 200 come first, then icon size, gaps, slot count and
        // columns. The id has a default, so tests that look a tool bar up in the register pass
        // their own.
        if (b)
            b->Init(id, name, 0, 0, 400, 200, 30, 30, 5, 5, n, cols, 1, 1, 1);
        return b;
    }
    static script::CFUNRESULT call(Item* item, const char* member, const script::ARGS& args = script::ARGS())
    {
        // Goes through the member name as a script does, so the check of the argument count and
        // the choice between ID and name are tested too. Direct C++ calls skip both.
        return item->fun(member, args);
    }
    static script::ARGS args(std::initializer_list<long> values)
    {
        // Takes whole numbers only; a test that needs a text or a fraction fills its own ARGS.
        script::ARGS a;
        for (long v : values)
            a.add(v);
        return a;
    }
    static std::string src(Item* item) { return item && item->getSrc() ? item->getSrc() : ""; }
    static std::vector<std::pair<int, int>> positions(CToolBar* b)
    {
        // One entry for each slot, in slot order. An empty pointer gives -1, -1 instead of being
        // left out, so the indexes still match the slots after an icon was deleted.
        std::vector<std::pair<int, int>> out;
        for (CIcon* icon : b->GetIcons())
            out.emplace_back(icon ? icon->getX() : -1, icon ? icon->getY() : -1);
        return out;
    }
    static std::vector<unsigned> states(CToolBar* b)
    {
        // A null slot reads as 0, a value none of these tests uses as a state.
        std::vector<unsigned> out;
        for (CIcon* icon : b->GetIcons())
            out.push_back(icon ? icon->GetIconState() : 0);
        return out;
    }
};

TEST_F(ToolBarTest, ScriptInitMakesTheBackgroundAndOneEmptySlotAndRegisters)
{
    // Only the ID and the name are given; the size 500 x 100, the single slot and the other
    // numbers checked below are what the script call fills in by itself.
    CToolBar* b = bar("tb", "Init(3,\"bar\")");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetID(), 3u);
    EXPECT_EQ(b->GetName(), "bar");
    EXPECT_EQ(b->getX(), 0);
    EXPECT_EQ(b->getY(), 0);
    EXPECT_EQ(b->getWidth(), 500);
    EXPECT_EQ(b->getHeight(), 100);
    EXPECT_EQ(b->m_nIconMaxCount, 1u);
    EXPECT_EQ(b->m_nIconColCount, 0u);
    EXPECT_EQ(b->m_nIconWidth, 30u);
    EXPECT_EQ(b->m_nGridWidth, 5u);
    EXPECT_EQ(b->GetDataOnState(), 1u);
    EXPECT_EQ(b->GetDataOutState(), 1u);
    EXPECT_EQ(b->m_nMouseKeyState, 1u);

    // The background is the first child, below the icons.
    ASSERT_NE(b->GetBkImage(), nullptr);
    EXPECT_EQ(b->getChild()->elementAt(0), b->GetBkImage());
    ASSERT_EQ(b->GetIcons().size(), 1u);
    CIcon* icon = b->GetIcons()[0];
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getParent(), b);
    // State 4 is also what Clear and DeleteIcon leave behind, so it marks a slot without content
    // here.
    EXPECT_EQ(icon->GetIconState(), 4u);
    EXPECT_EQ(icon->getWidth(), 30);
    // The first slot starts one gap in from the corner, at 5, 5 and not at 0, 0.
    EXPECT_EQ(icon->getX(), 5);
    EXPECT_EQ(icon->getY(), 5);
    EXPECT_EQ(icon->GetCoolDownTime(), 1000);

    EXPECT_EQ(CToolBarManagement::GetInstance()->FindToolBar(3u), b);
    EXPECT_EQ(CToolBarManagement::GetInstance()->FindToolBar("bar"), b);
    // Hiding by name and showing by ID must reach the same object, whichever key the caller has.
    CToolBarManagement::GetInstance()->HideToolBar("bar");
    EXPECT_FALSE(b->isVisible());
    CToolBarManagement::GetInstance()->ShowToolBar(3u);
    EXPECT_TRUE(b->isVisible());
}

TEST_F(ToolBarTest, InitWithAWrongArgumentCountFailsAndChangesNothing)
{
    CToolBar* b = bar("tb");
    ASSERT_NE(b, nullptr);
    // One and three arguments are both refused before anything is made: no slot, no background and
    // no entry in the register.
    EXPECT_TRUE(call(b, "Init", args({4})).isError());
    EXPECT_TRUE(call(b, "Init", args({4, 5, 6})).isError());
    EXPECT_TRUE(b->GetIcons().empty());
    EXPECT_EQ(b->GetBkImage(), nullptr);
    EXPECT_EQ(CToolBarManagement::GetInstance()->FindToolBar(4u), nullptr);
}

TEST_F(ToolBarTest, SlotsSitInTheGridOfColumnsIconsAndGaps)
{
    // Slot 4 sits at gap + column * (icon + gap), and likewise down. With 3 columns it is row 1,
    // column 1: 5 + 35 = 40 both ways. With 2 it is row 2, column 0: x 5, y 5 + 2 * 35 = 75. With
    // 0 columns all slots share one row: 5 + 4 * 35 = 145.
    struct Case
    {
        unsigned cols;
        int x4, y4;
    } cases[] = {{3, 40, 40}, {0, 145, 5}, {2, 5, 75}, {5, 145, 5}};
    int n = 0;
    for (const Case& c : cases)
    {
        // All four tool bars live in the same window, so each needs its own name for find to
        // return the one just made.
        const std::string name = "g" + std::to_string(n++);
        CToolBar* b = grid(name.c_str(), 6, c.cols);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->GetIcons().size(), 6u);
        EXPECT_EQ(positions(b)[4], std::make_pair(c.x4, c.y4)) << "columns " << c.cols;
    }
}

TEST_F(ToolBarTest, ChangingColumnsGapsOrIconSizeLaysTheSlotsOutAgain)
{
    CToolBar* b = grid("tb", 5, 3);
    ASSERT_NE(b, nullptr);
    // The same column count does not lay out again: a moved icon stays.
    b->GetIcons()[0]->setPos(99, 99);
    EXPECT_EQ(call(b, "SetIconColCount", args({3})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(positions(b)[0], std::make_pair(99, 99));

    call(b, "SetIconColCount", args({0}));
    EXPECT_EQ(positions(b),
              (std::vector<std::pair<int, int>>{{5, 5}, {40, 5}, {75, 5}, {110, 5}, {145, 5}}));
    // The first number is the gap across, the second the gap down. Slot 1 moves to 2 + (30 + 2) =
    // 34 across and 4 down.
    call(b, "SetGridSize", args({2, 4}));
    EXPECT_EQ(positions(b)[1], std::make_pair(34, 4));
    // Slot 2 is now at 2 + 2 * (20 + 2) = 46. The icons themselves are resized as well, not just
    // their spacing.
    call(b, "SetIconSize", args({20, 10}));
    EXPECT_EQ(positions(b)[2], std::make_pair(46, 4));
    EXPECT_EQ(b->GetIcons()[2]->getWidth(), 20);
    EXPECT_EQ(b->GetIcons()[2]->getHeight(), 10);
    // With two columns slot 3 is row 1, column 1: x 2 + 22 = 24, y 4 + (10 + 4) = 18.
    call(b, "SetIconColCount", args({2}));
    EXPECT_EQ(positions(b)[3], std::make_pair(24, 18));
}

TEST_F(ToolBarTest, InitWithNoSlotCountMakesOneAndASecondInitAddsMore)
{
    CToolBar* b = grid("tb", 0, 0, 8);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetIcons().size(), 1u);
    // The slot count is a number to add, not a total: the one slot from the first call stays and
    // two more follow, the last at 5 + 2 * 35 = 75.
    b->Init(8, "tb", 0, 0, 400, 200, 30, 30, 5, 5, 2, 0, 1, 1, 1);
    EXPECT_EQ(b->GetIcons().size(), 3u);
    // Appended behind the first ones.
    EXPECT_EQ(positions(b)[2], std::make_pair(75, 5));
}

TEST_F(ToolBarTest, TheLargestIconCountIsStoredOnlyWhenItHoldsTheSlots)
{
    CToolBar* b = grid("tb", 5, 0);
    ASSERT_NE(b, nullptr);
    // 2 is below the five slots present, so the old value stays. 0 is stored all the same, and 9
    // is stored without making new slots.
    call(b, "SetIconMaxCount", args({2}));
    EXPECT_EQ(b->m_nIconMaxCount, 5u);
    call(b, "SetIconMaxCount", args({0}));
    EXPECT_EQ(b->m_nIconMaxCount, 0u);
    call(b, "SetIconMaxCount", args({9}));
    EXPECT_EQ(b->m_nIconMaxCount, 9u);
    EXPECT_EQ(b->GetIcons().size(), 5u);
}

TEST_F(ToolBarTest, AddIconFillsTheSlotAndGivesItIdAndName)
{
    CToolBar* b = grid("tb", 3, 0);
    ASSERT_NE(b, nullptr);
    // The order is slot index from zero, ID, name, picture, cover. The state 4 and the time 1000
    // checked below are filled in when a script leaves them out.
    script::ARGS add;
    add.add(1L);
    add.add(42L);
    add.add("sword");
    add.add("sword.tga");
    add.add("cover.tga");
    EXPECT_EQ(call(b, "AddIcon", add).state(), script::CFUNRESULT::OK);
    CIcon* icon = b->GetIcons()[1];
    EXPECT_EQ(icon->GetID(), 42u);
    EXPECT_EQ(icon->GetName(), "sword");
    EXPECT_EQ(icon->GetImageElement()->GetImageSrc(), "sword.tga");
    EXPECT_EQ(icon->GetCoverElement()->GetImageSrc(), "cover.tga");
    EXPECT_EQ(icon->getWidth(), 30);
    EXPECT_EQ(icon->GetIconState(), 4u);
    EXPECT_EQ(icon->GetCoolDownTime(), 1000);

    // A slot past the end does nothing; a wrong count fails.
    b->AddIcon(3, 7, "x", "x.tga", "", 1, 0, 0, 1000, 1);
    // Three slots have the indexes 0 to 2, so index 3 is out of range and the last slot must keep
    // its ID 0.
    EXPECT_EQ(b->GetIcons()[2]->GetID(), 0u);
    EXPECT_TRUE(call(b, "AddIcon", args({0, 1, 2, 3})).isError());
    // The icon refuses a time that is not positive; the ID and name are
    // given all the same.
    b->AddIcon(2, 9, "shield", "shield.tga", "", 1, 0, 0, 0, 1);
    EXPECT_EQ(b->GetIcons()[2]->GetID(), 9u);
    EXPECT_EQ(b->GetIcons()[2]->GetName(), "shield");
    EXPECT_EQ(b->GetIcons()[2]->GetImageElement()->GetImageSrc(), "");
}

TEST_F(ToolBarTest, AScriptKeyAboveZeroIsAnIdAndOtherwiseANameAndOnlyTheFirstMatchChanges)
{
    CToolBar* b = grid("tb", 4, 0);
    ASSERT_NE(b, nullptr);
    // The set covers each kind of key: two icons share ID 7, one has ID 0 and can be reached by
    // name only, and one has a name that reads as a negative number.
    b->AddIcon(0, 7, "a", "a.tga", "", 1, 0, 0, 1000, 1);
    b->AddIcon(1, 7, "b", "b.tga", "", 1, 0, 0, 1000, 1);
    b->AddIcon(2, 0, "zero", "z.tga", "", 1, 0, 0, 1000, 1);
    b->AddIcon(3, 5, "-3", "m.tga", "", 1, 0, 0, 1000, 1);

    // Slot 0 comes first and takes the change; slot 1 has ID 7 too and stays at 1.
    call(b, "SetIconState", args({7, 2}));
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 1, 1, 1}));
    script::ARGS byName;
    byName.add("zero");
    byName.add(3L);
    call(b, "SetIconState", byName);
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 1, 3, 1}));
    // A negative number is a name: its text.
    call(b, "SetIconState", args({-3, 2}));
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 1, 3, 2}));
    // No icon of that ID: nothing changes.
    call(b, "SetIconState", args({99, 2}));
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 1, 3, 2}));

    call(b, "SetIconCountText", args({7, 12}));
    EXPECT_EQ(b->GetIconCountTextNum(7u), 12);
    EXPECT_EQ(b->GetIcons()[1]->GetCountTextNum(), 0);
    // A search without a match answers 0, so a caller cannot tell a missing icon from a count of
    // zero.
    EXPECT_EQ(b->GetIconCountTextNum(99u), 0);
    EXPECT_EQ(b->IsCoolDown("nobody"), 0);
    // A null name matches no icon.
    b->SetIconState(static_cast<const char*>(nullptr), 4);
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 1, 3, 2}));

    call(b, "SetIconCoolDownTime", args({5, 2500}));
    EXPECT_EQ(b->GetIcons()[3]->GetCoolDownTime(), 2500);
    script::ARGS angle;
    angle.add(7L);
    // The angle is brought into one turn: -90 + 360 = 270.
    angle.add(-90.0);
    call(b, "SetIconRotateStartAngle", angle);
    EXPECT_FLOAT_EQ(b->GetIcons()[0]->GetRotateStartAngle(), 270.0f);
    script::ARGS font;
    font.add("b");
    font.add("黑体");
    font.add(6L);
    font.add(12L);
    // The text key "b" selects slot 1 alone; slot 0 keeps the font it started with.
    EXPECT_EQ(call(b, "SetIconFontStyle", font).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(b->GetIcons()[1]->GetFontName(), "黑体");
    EXPECT_EQ(b->GetIcons()[0]->GetFontName(), "宋体");
    EXPECT_TRUE(call(b, "SetIconState", args({7})).isError());

    script::ARGS del;
    del.add("b");
    // The slot is emptied, not removed: the list keeps its four entries and slot 1 goes to state
    // 4.
    call(b, "DeleteIcon", del);
    EXPECT_EQ(states(b), (std::vector<unsigned>{2, 4, 3, 2}));
}

TEST_F(ToolBarTest, ClearWithAnyArgumentsAndEveryIconSettersReachAllSlots)
{
    CToolBar* b = grid("tb", 3, 0);
    ASSERT_NE(b, nullptr);
    for (unsigned k = 0; k < 3; ++k)
        b->AddIcon(k, k + 1, "", "i.tga", "", 1, 0, 0, 1000, 1);
    // These three setters take no icon key; the one value goes to every slot.
    call(b, "SetMouseKeyState", args({2}));
    call(b, "SetIconInvalidState", args({3}));
    call(b, "SetFontColor", args({0x0000FF}));
    for (CIcon* icon : b->GetIcons())
    {
        EXPECT_EQ(icon->GetMouseKeyState(), 2u);
        EXPECT_EQ(icon->GetInvalidState(), 3u);
        EXPECT_EQ(icon->GetCountText()->getColor(), 0x0000FF);
    }
    // The tool bar stores the value for itself besides handing it to the icons.
    EXPECT_EQ(b->m_nMouseKeyState, 2u);
    EXPECT_EQ(call(b, "Clear", args({1, 2, 3})).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(states(b), (std::vector<unsigned>{4, 4, 4}));
}

TEST_F(ToolBarTest, BackgroundFollowsTheToolBarSizeAndNothingHappensBeforeInit)
{
    CToolBar* b = bar("tb");
    ASSERT_NE(b, nullptr);
    script::ARGS path("bk.tga");
    // Without Init there is no background and no icon, so this call and SetIconState find nothing
    // to work on. SetSize still sizes the tool bar itself.
    call(b, "SetBkImage", path);
    call(b, "SetSize", args({120, 40}));
    EXPECT_EQ(b->getWidth(), 120);
    call(b, "SetIconState", args({1, 2}));
    EXPECT_EQ(b->GetBkImage(), nullptr);

    b->Init(2, "tb", 10, 20, 300, 50, 30, 30, 5, 5, 2, 0, 1, 1, 1);
    EXPECT_EQ(b->getX(), 10);
    EXPECT_EQ(b->getY(), 20);
    Item* bk = b->GetBkImage();
    ASSERT_NE(bk, nullptr);
    call(b, "SetBkImage", path);
    // The source is stored as a longer path, so only its end is compared.
    EXPECT_TRUE(src(bk).ends_with("/bk.tga")) << src(bk);
    EXPECT_EQ(bk->getWidth(), 300);
    EXPECT_EQ(bk->getHeight(), 50);
    // A later SetSize must be passed on to the background, or it would keep the 300 x 50 from
    // Init.
    call(b, "SetSize", args({200, 60}));
    EXPECT_EQ(bk->getWidth(), 200);
    EXPECT_EQ(b->getHeight(), 60);
}

TEST_F(ToolBarTest, AnIconDeletedByAScriptIsPassedOver)
{
    CToolBar* b = grid("tb", 3, 0);
    ASSERT_NE(b, nullptr);
    b->AddIcon(0, 4, "x", "a.tga", "", 1, 0, 0, 1000, 1);
    b->AddIcon(1, 4, "y", "b.tga", "", 1, 0, 0, 1000, 1);
    ASSERT_TRUE(b->GetIcons()[0]->del());
    frames->frame();
    // The list is not shortened; the place becomes null, so every walk over the icons has to test
    // for it.
    EXPECT_EQ(b->GetIcons()[0], nullptr);
    // The next icon of that ID answers; re-layout and every-icon setters
    // skip the gap.
    call(b, "SetIconState", args({4, 2}));
    EXPECT_EQ(b->GetIcons()[1]->GetIconState(), 2u);
    call(b, "SetIconColCount", args({1}));
    // The gap keeps its cell. In one column slot 2 stays in row 2, at 5 + 2 * 35 = 75, instead of
    // moving up.
    EXPECT_EQ(positions(b)[2], std::make_pair(5, 75));
    call(b, "Clear");
    EXPECT_EQ(b->GetIcons()[1]->GetIconState(), 4u);
}

TEST_F(ToolBarTest, ADeletedToolBarIsNoLongerFoundAndADestroyedOneLeavesTheRegister)
{
    CToolBarManagement* reg = CToolBarManagement::GetInstance();
    // The list is static and shared by the whole program, so the test compares with the size found
    // here, not with a fixed number.
    const size_t before = CToolBarManagement::m_ToolBarList.size();
    reg->AddToolBar(nullptr);
    EXPECT_EQ(CToolBarManagement::m_ToolBarList.size(), before);

    CToolBar* b = grid("gone", 1, 0, 77);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reg->FindToolBar(77u), b);
    ASSERT_TRUE(b->del());
    // No frame runs between del and this search: a deleted tool bar must be hidden from lookups at
    // once.
    EXPECT_EQ(reg->FindToolBar(77u), nullptr);
    EXPECT_EQ(reg->FindToolBar("gone"), nullptr);
    reg->HideToolBar(77u);

    {
        // A new tool bar has ID 0. The register does not keep it alive, so the end of this block
        // destroys it, and its entry must go with it or the search below would meet a dead
        // pointer.
        Ref<CToolBar> loose(new CToolBar());
        reg->AddToolBar(loose.get());
        EXPECT_EQ(reg->FindToolBar(0u), loose.get());
    }
    EXPECT_EQ(reg->FindToolBar(0u), nullptr);
}

TEST_F(ToolBarTest, ACopyPointsAtTheSameIconsThroughAListOfItsOwnAndRegistersNothing)
{
    CToolBar* b = grid("tb", 2, 0, 61);
    ASSERT_NE(b, nullptr);
    // Differs from the 1 given to Init, so the check on the copy shows that the value was carried
    // over.
    b->m_nDataOnState = 2;
    // Copying must leave this count alone: the copy points at the icons without holding a
    // reference to them.
    const long iconRefs = b->GetIcons()[0]->GetRef();
    const size_t listed = CToolBarManagement::m_ToolBarList.size();

    Ref<CToolBar> copy(new CToolBar(*b));
    EXPECT_EQ(copy->m_vIcon, b->m_vIcon);
    EXPECT_EQ(copy->m_pBkImage, b->m_pBkImage);
    EXPECT_EQ(b->GetIcons()[0]->GetRef(), iconRefs);
    EXPECT_EQ(copy->GetID(), 61u);
    EXPECT_EQ(copy->GetDataOnState(), 2u);
    EXPECT_EQ(copy->GetName(), "tb");
    EXPECT_EQ(CToolBarManagement::m_ToolBarList.size(), listed);

    b->m_strName = "other";
    // The pointers are saved and put back after the check, so the original has its slots again
    // when the test ends.
    const std::vector<CIcon*> icons = b->m_vIcon;
    b->m_vIcon.clear();
    EXPECT_EQ(copy->m_vIcon.size(), 2u);
    EXPECT_EQ(copy->GetName(), "tb");
    b->m_vIcon = icons;

    Ref<CToolBar> assigned(new CToolBar());
    *assigned = *copy;
    EXPECT_EQ(assigned->m_vIcon, copy->m_vIcon);
    // Assigning an object to itself must return it and leave its name in place.
    EXPECT_EQ(&(*assigned = *assigned), assigned.get());
    EXPECT_EQ(assigned->GetName(), "tb");
}
} // namespace
