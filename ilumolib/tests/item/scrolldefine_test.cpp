// The built-in scroll bar classes: a tall item with scroll "auto" gets the
// system's bars, drawn with the built-in images, whose parts swap their look
// when hovered and pressed.
#include <algorithm>
#include <string>
#include <vector>

#include "fillimgs.h"
#include "frame_harness.h"
#include "graphics.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "lumofile.h"
#include "screen.h"
#include "scrollbar.h"
#include "window.h"

using namespace itemtest;

namespace
{
// The item tree's "name" member arrives with Item's own script members; the
// parts stand in for it here.
class NamedOneBar : public ScrollOneBar
{
    LUMO_SCRIPT_CLASS(NamedOneBar, "ScrollOneBar", ScrollOneBar, ScrollOneBar)
    SCRIVO_MEMBER_TABLE(NamedOneBar, ScrollOneBar)
};

const script::MemberTable& NamedOneBar::scriptMemberTable()
{
    using M = script::Members<NamedOneBar>;
    static const script::MemberTable t = script::MemberTable::make<NamedOneBar, ScrollOneBar>({
        M::setter("name",
                  [](NamedOneBar& b, script::MemberArgs& a)
                  {
                      b.setName(std::string(a.text(0)).c_str());
                      return true;
                  }),
    });
    return t;
}

class Pane : public Item
{
    LUMO_SCRIPT_CLASS(Pane, "ScrollDefinePane", Item, Item)
};

class ScrollDefineTest : public TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        registerScrollBarClasses();
        script::ScrivoObject::addClass("ScrollOneBar", new NamedOneBar());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        windowA->setSize(400, 300);
        graph.setFlatrender(&engine);
        graph.setSize(400, 300);
        // The built-in images, as the renderer knows them once registered.
        for (const char* axis : {"x", "y"})
            for (const char* part : {"bg_2", "up", "down", "left", "right", "mid2"})
                for (const char* look : {"", "_n", "_o", "_c"})
                    engine.setImageInfo(("RC:/" + std::string(axis) + "/" + part + look + ".tga").c_str(), 16,
                                        16);
        screen->setGraph(&graph);
    }
    void TearDown() override
    {
        screen->setGraph(nullptr);
        graph.setFontObj(nullptr);
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    static std::string fill(Item* item)
    {
        Item* f = item ? item->find("~$FillImgs", 0) : nullptr;
        return f && f->getSrc() ? f->getSrc() : "<none>";
    }

    ixgraphicsrecord engine;
    Graphics graph;
};

TEST_F(ScrollDefineTest, ATallItemGetsTheSystemBarDrawnWithTheBuiltInImages)
{
    const void* bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(lumoFindResource(1197, "GML", &bytes, &size));
    ASSERT_GE(size, 2u);
    // The runtime's classes (the bars' fill images among them), as a running
    // program has them.
    InitAllClass(windowA.get());
    File file;
    ASSERT_TRUE(file.loadFileOfResource("RC:/scrolldefine.lml", 1197, "GML", nullptr));
    // Script classes stay defined for the process, where they would take the
    // place of the stand-in bars other tests register under the system
    // names: the test runs the text under names of its own.
    std::string text(static_cast<const char*>(bytes), size);
    for (auto [from, to] : {std::pair<std::string, std::string>{"SystemScrollBar", "DefineTestBar"},
                            std::pair<std::string, std::string>{"systemscroll", "definetestscroll"}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    ASSERT_NE(std::string(static_cast<const char*>(bytes), size).find("class SystemScrollBarY systemscroll"),
              std::string::npos);
    windowA->lml(text.c_str(), "RC:/scrolldefine.lml", false);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_TRUE(script::ScrivoObject::hasClass("definetestscroll"));
    EXPECT_TRUE(script::ScrivoObject::hasClass("DefineTestBarY"));
    EXPECT_TRUE(script::ScrivoObject::hasClass("DefineTestBarX"));

    Pane* p = new Pane();
    p->setParent(windowA.get(), nullptr);
    p->setPos(10, 20);
    p->setSize(100, 100);
    Pane* content = new Pane();
    content->setParent(p, nullptr);
    content->setSize(80, 400);
    // "auto" makes the system classes; here the same classes by their test
    // names, horizontal first.
    p->setScroll("DefineTestBarX;DefineTestBarY");

    for (const auto& b : boxes)
        ADD_FAILURE() << b.text;
    auto* v = dynamic_cast<ScrollBar*>(p->getScrollBar(2));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->inClass("DefineTestBarY"));
    EXPECT_TRUE(v->inClass("definetestscroll"));
    EXPECT_EQ(v->getType(), 2);
    Item* thumb = v->find("SCROLLMID", 0);
    Item* upArrow = v->find("SCROLLUP", 0);
    Item* downArrow = v->find("SCROLLDOWN", 0);
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(upArrow, nullptr);
    ASSERT_NE(downArrow, nullptr);

    frameharness::FrameHarness h(screen.get());
    h.frames(3, 20);
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->getX(), 10 + 100 - 16);
    EXPECT_EQ(downArrow->getY(), v->getHeight() - 16);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_n.tga");
    EXPECT_EQ(fill(upArrow), "RC:/y/up_n.tga");

    engine.clearLog();
    windowA->paint(&graph);
    auto* thumbFill = dynamic_cast<FillImgs*>(thumb->find("~$FillImgs", 0));
    ASSERT_NE(thumbFill, nullptr);
    std::vector<std::string> drawn;
    for (const GfxCall& c : engine.callsOf("drawImage"))
        drawn.push_back(engine.getImageName(static_cast<int>(c.i(0))));
    for (const char* name : {"RC:/y/bg_2.tga", "RC:/y/up_n.tga", "RC:/y/down_n.tga", "RC:/y/mid2_n.tga"})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name << " is drawn";

    // Hovered, pressed, released, left.
    thumb->__setMouseOver(true);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_o.tga");
    thumb->scriptprc("OnMouseDownL");
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_c.tga");
    thumb->scriptprc("OnMouseUpL");
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_o.tga");
    thumb->__setMouseOver(false);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_n.tga");

    // The horizontal bar has nothing to move: hidden.
    auto* hbar = dynamic_cast<ScrollBar*>(p->getScrollBar(1));
    ASSERT_NE(hbar, nullptr);
    EXPECT_TRUE(hbar->inClass("DefineTestBarX"));
    EXPECT_FALSE(hbar->isVisible());
}
} // namespace
