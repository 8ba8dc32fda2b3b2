// The built-in scroll bar classes: a tall item with scroll "auto" gets the
// system's bars, drawn with the built-in images, whose parts swap their look
// when hovered and pressed.
#include <algorithm>
#include <string>
#include <vector>

#include "child.h"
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
// A bare item with a script class of its own. The tests use it both as the box that scrolls and as
// the content inside it.
class Pane : public Item
{
    LUMO_SCRIPT_CLASS(Pane, "ScrollDefinePane", Item, Item)
};

// Gives the screen a recording renderer through a Graphics the fixture owns. The screen, the
// Graphics and the recorder are linked by plain pointers, so TearDown has to undo the links before
// the members are destroyed.
class ScrollDefineTest : public TreeTest
{
protected:
    // The runtime's classes, as a running program has them: the registry
    // runs the built-in text once for the process.
    static void SetUpTestSuite() { InitAllClass(nullptr); }
    void SetUp() override
    {
        TreeTest::SetUp();
        // The window and the graphics share one size, 400 x 300, so a paint of the window covers
        // the whole drawing area.
        windowA->setSize(400, 300);
        graph.setFlatrender(&engine);
        graph.setSize(400, 300);
        // The built-in images, as the renderer knows them once registered.
        for (const char* axis : {"x", "y"})
            for (const char* part : {"bg_2", "up", "down", "left", "right", "mid2"})
                for (const char* look : {"", "_n", "_o", "_c"})
                    engine.setImageInfo(("RC:/" + std::string(axis) + "/" + part + look + ".tga").c_str(), 16,
                                        16);
        // The screen now points at a member of this fixture. TearDown sets it back to null before
        // that member is gone.
        screen->setGraph(&graph);
    }
    // The order matters: the screen lets go of the graphics first, then the window references are
    // dropped, then the tree is taken down. Garbage is collected after that, when the tree no
    // longer holds its items.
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

    // Declared before graph, which holds a pointer to it: members are destroyed in reverse order,
    // so the recorder outlives the graphics.
    ixgraphicsrecord engine;
    Graphics graph;
};

TEST_F(ScrollDefineTest, TheRegistryDefinesTheSystemBarsFromTheBuiltInText)
{
    const void* bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(lumoFindResource(1197, "GML", &bytes, &size));
    // Two bytes is the least the loader accepts; the next test feeds it shorter texts.
    ASSERT_GE(size, 2u);
    for (const char* name : {"systemscroll", "SystemScrollBarX", "SystemScrollBarY"})
    {
        EXPECT_TRUE(script::ScrivoObject::hasClass(name)) << name;
        EXPECT_NE(script::ScrivoObject::getClassCode(name), nullptr) << name;
    }
    // The definitions were loaded without raising an alert box.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ScrollDefineTest, ADefinitionTextOfLessThanTwoBytesShowsTheLoadAlert)
{
    const void* bytes = nullptr;
    size_t size = 0;
    // Keeps the real text so that it can be registered again after the cases. Stopping here on
    // failure matters, because the cases replace a resource the whole process shares.
    ASSERT_TRUE(lumoFindResource(1197, "GML", &bytes, &size));
    struct Case
    {
        const char* text;
        size_t size;
        std::vector<std::string> alerts;
    };
    static const char kOne[] = "<";
    // An empty or one-byte text is found but too short, which gives one alert. A null pointer
    // counts as no resource at all, so the read error comes first and the load alert follows it.
    const Case cases[] = {
        {"", 0, {"加载资源失败\n"}},
        {kOne, 1, {"加载资源失败\n"}},
        {nullptr, 0, {"loadFileOfResource err:[RC:/scrolldefine.lml] 1197\n", "加载资源失败\n"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        // Each case is compared with the full list of alerts, so those of the previous case have
        // to go first.
        boxes.clear();
        lumoRegisterResource(1197, "GML", c.text, c.size);
        EXPECT_FALSE(loadScrollDefine(windowA.get()));
        std::vector<std::string> seen;
        for (const Box& b : boxes)
            seen.push_back(b.text);
        EXPECT_EQ(seen, c.alerts);
    }
    // The real text again: loaded without a word, the classes still there.
    lumoRegisterResource(1197, "GML", bytes, size);
    boxes.clear();
    // An item without children may have no child list, which counts as zero.
    auto children = [](Item* item) { return item->getChild() ? item->getChild()->size() : 0; };
    const int before = children(windowA.get());
    EXPECT_TRUE(loadScrollDefine(windowA.get()));
    EXPECT_EQ(children(windowA.get()), before); // classes only, no items
    // The text stays readable as the memory file it was loaded as.
    File file("RC:/scrolldefine.lml", "rb");
    ASSERT_EQ(file.size(), static_cast<int>(size));
    EXPECT_EQ(std::string(file.getFileBuf(), size), std::string(static_cast<const char*>(bytes), size));
    // Without an item to load into, the text still loads and reports success.
    EXPECT_TRUE(loadScrollDefine(nullptr));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(script::ScrivoObject::hasClass("SystemScrollBarY"));
}

TEST_F(ScrollDefineTest, ATallItemWithScrollAutoGetsTheSystemBarDrawnWithTheBuiltInImages)
{
    Pane* p = new Pane();
    p->setParent(windowA.get(), nullptr);
    p->setPos(10, 20);
    p->setSize(100, 100);
    Pane* content = new Pane();
    content->setParent(p, nullptr);
    content->setSize(80, 400);
    // Set after the content is in place: 400 pixels of content in a 100-pixel box leaves something
    // to scroll vertically.
    p->setScroll("auto");

    for (const auto& b : boxes)
        ADD_FAILURE() << b.text;
    // Type 2 is the vertical bar and type 1 the horizontal one, the same numbers getType returns.
    auto* v = dynamic_cast<ScrollBar*>(p->getScrollBar(2));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->inClass("SystemScrollBarY"));
    EXPECT_TRUE(v->inClass("systemscroll"));
    EXPECT_EQ(v->getType(), 2);
    Item* thumb = v->find("SCROLLMID", 0);
    Item* upArrow = v->find("SCROLLUP", 0);
    Item* downArrow = v->find("SCROLLDOWN", 0);
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(upArrow, nullptr);
    ASSERT_NE(downArrow, nullptr);

    frameharness::FrameHarness h(screen.get());
    // The bar places itself and its parts while frames run, so the positions below hold only after
    // some frames have passed.
    h.frames(3, 20);
    EXPECT_TRUE(v->isVisible());
    // The bar sits beside the pane in the window, so its place counts from the window: 10 + 100 -
    // 16 = 94.
    EXPECT_EQ(v->getX(), 10 + 100 - 16);
    EXPECT_EQ(downArrow->getY(), v->getHeight() - 16);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_n.tga");
    EXPECT_EQ(fill(upArrow), "RC:/y/up_n.tga");

    // Drops the calls made during the frames, so that the names collected below come from this one
    // paint.
    engine.clearLog();
    windowA->paint(&graph);
    auto* thumbFill = dynamic_cast<FillImgs*>(thumb->find("~$FillImgs", 0));
    ASSERT_NE(thumbFill, nullptr);
    std::vector<std::string> drawn;
    // The first argument of drawImage is the image's number; the recorder turns it back into the
    // name it was registered under.
    for (const GfxCall& c : engine.callsOf("drawImage"))
        drawn.push_back(engine.getImageName(static_cast<int>(c.i(0))));
    for (const char* name : {"RC:/y/bg_2.tga", "RC:/y/up_n.tga", "RC:/y/down_n.tga", "RC:/y/mid2_n.tga"})
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), name), drawn.end()) << name << " is drawn";

    // Hovered, pressed, released, left.
    thumb->__setMouseOver(true);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_o.tga");
    // Runs the script handler directly, so no real pointer or button state is involved.
    thumb->scriptprc("OnMouseDownL");
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_c.tga");
    thumb->scriptprc("OnMouseUpL");
    // A release over the thumb returns to the hovered look; only leaving it brings back the normal
    // one.
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_o.tga");
    thumb->__setMouseOver(false);
    EXPECT_EQ(fill(thumb), "RC:/y/mid2_n.tga");

    // The horizontal bar has nothing to move: hidden.
    auto* hbar = dynamic_cast<ScrollBar*>(p->getScrollBar(1));
    ASSERT_NE(hbar, nullptr);
    EXPECT_TRUE(hbar->inClass("SystemScrollBarX"));
    // The content is 80 wide in a pane of 100, so it fits across.
    EXPECT_FALSE(hbar->isVisible());
}
} // namespace
