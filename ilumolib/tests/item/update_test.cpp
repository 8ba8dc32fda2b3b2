// The item's frame: creation hooks, the update count, server mode, the
// update modes of the tree walk, the per-frame counter and the timing marks,
// driven by the frame harness on the fake clock.
#include <gtest/gtest.h>

#include <set>

#include "frame_harness.h"
#include "unititem.h"

using namespace itemtest;
using frameharness::FrameHarness;

namespace
{
class UpdateTest : public UnitTest
{
};

// Runs the item's script text (procedures defined on it).
void define(Item* item, const char* code) { item->lml(code); }
} // namespace

TEST_F(UpdateTest, TheCreationUpdateRunsTheHooksOnceThenEveryFrameCounts)
{
    Unit* u = unit(windowA.get(), "u");
    define(u, "void OnCreated() { note('proc'); }");
    FrameHarness h(screen.get());
    h.frames(3);
    EXPECT_EQ(u->created, 1);
    EXPECT_EQ(u->log, std::vector<std::string>{"proc"});
    EXPECT_EQ(u->counts, (std::vector<unsigned long>{0, 1, 2}));
    EXPECT_EQ(u->getUpdateCount(), 3u);
}

TEST_F(UpdateTest, AnItemDeletedInItsOwnOnCreatedRunsNeitherTheProcedureNorOnUpdate)
{
    Unit* u = unit(windowA.get(), "u");
    Unit* child = unit(u, "child");
    define(u, "void OnCreated() { note('proc'); }");
    u->onCreated = [](Unit& self) { self.del(); };
    // Held: the screen's first frame tidies the deleted items away.
    Ref<Unit> keepU(u);
    Ref<Unit> keepChild(child);
    FrameHarness h(screen.get());
    h.frames(2);
    EXPECT_EQ(u->created, 1);
    EXPECT_TRUE(u->log.empty());
    EXPECT_TRUE(u->counts.empty());
    EXPECT_EQ(u->getUpdateCount(), 0u);
    // Its children are not reached through it.
    EXPECT_TRUE(child->counts.empty());
}

TEST_F(UpdateTest, AnItemDeletedByItsOnCreatedProcedureIsNotCounted)
{
    Unit* u = unit(windowA.get(), "u");
    u->onCall = [](Unit& self, int id, const script::Argument&)
    {
        if (id != script::idOf("kill"))
            return false;
        self.del();
        return true;
    };
    define(u, "void OnCreated() { kill(); }");
    FrameHarness h(screen.get());
    h.frame();
    EXPECT_TRUE(u->isDestroyed());
    EXPECT_TRUE(u->counts.empty());
    EXPECT_EQ(u->getUpdateCount(), 0u);
}

TEST_F(UpdateTest, OnAServerThe2DWorkRunsEveryHundredthUpdateAndOnUpdateEveryTime)
{
    struct ServerMode
    {
        ServerMode() { ItemSystem::SETSERVER(); }
        ~ServerMode() { ItemSystem::M_ISSERVER = 0; }
    } server;
    Unit* u = unit(windowA.get(), "u");
    u->setZindex("5");
    FrameHarness h(screen.get());
    std::vector<unsigned long> twoD;
    for (int i = 0; i < 201; ++i)
    {
        // The 2D step clears the item's own sort request when it runs.
        u->__setSortByZ();
        const unsigned long count = u->getUpdateCount();
        h.frame();
        if (!u->__isSortByZ())
            twoD.push_back(count);
    }
    EXPECT_EQ(twoD, (std::vector<unsigned long>{0, 100, 200}));
    EXPECT_EQ(u->counts.size(), 201u);
    EXPECT_TRUE(ItemSystem::ISSERVER());
}

TEST_F(UpdateTest, OutsideServerModeThe2DWorkRunsEveryUpdate)
{
    Unit* u = unit(windowA.get(), "u");
    u->setZindex("5");
    FrameHarness h(screen.get());
    for (int i = 0; i < 5; ++i)
    {
        u->__setSortByZ();
        h.frame();
        EXPECT_FALSE(u->__isSortByZ()) << i;
    }
    // And a child with a z of its own asks its parent to sort.
    EXPECT_TRUE(windowA->__isSortByZ());
}

TEST_F(UpdateTest, TheModesDecideForTheItemAndItsSubtree)
{
    struct Case
    {
        const char* what;
        uint8_t parentMode;
        bool parentVisible;
        uint8_t childMode;
        bool parentUpdated;
        bool childUpdated;
    } cases[] = {
        {"mode 1 invisible stops its mode-2 child", 1, false, 2, false, false},
        {"mode 1 visible", 1, true, 2, true, true},
        {"mode 2 inside an invisible mode-2 parent", 2, false, 2, true, true},
        {"mode 1 child of an invisible mode-2 parent is visible itself", 2, false, 1, true, true},
        {"mode 0 stops the subtree", 0, true, 2, false, false},
    };
    for (const Case& c : cases)
    {
        Unit* parent = unit(windowA.get(), "parent");
        Unit* child = unit(parent, "child");
        parent->enableUpdate(c.parentMode);
        parent->setVisible(c.parentVisible);
        child->enableUpdate(c.childMode);
        FrameHarness h(screen.get());
        h.frames(2);
        EXPECT_EQ(!parent->counts.empty(), c.parentUpdated) << c.what;
        EXPECT_EQ(!child->counts.empty(), c.childUpdated) << c.what;
        parent->del();
    }
}

TEST_F(UpdateTest, EnableUpdateResumesAStoppedSubtreeFromTheNextFrame)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* child = unit(parent, "child");
    parent->enableUpdate(0);
    FrameHarness h(screen.get());
    h.frames(3);
    EXPECT_TRUE(parent->counts.empty());
    EXPECT_TRUE(child->counts.empty());
    // Switched on during a frame (by a sibling's update), it runs from the next.
    Unit* switcher = unit(windowA.get(), "switcher");
    switcher->onUpdate = [parent](Unit&, unsigned long) { parent->enableUpdate(2); };
    h.frame();
    EXPECT_TRUE(parent->counts.empty());
    h.frame();
    EXPECT_EQ(parent->counts, std::vector<unsigned long>{0});
    EXPECT_EQ(child->counts, std::vector<unsigned long>{0});
    EXPECT_EQ(parent->isEnableUpdate(), 1);
}

TEST_F(UpdateTest, ADeletedItemStillInItsParentsListIsNotUpdated)
{
    Unit* u = unit(windowA.get(), "u");
    FrameHarness h(screen.get());
    h.frame();
    u->del();
    ASSERT_GE(windowA->indexOf(u), 0);
    h.frames(3);
    EXPECT_EQ(u->counts, std::vector<unsigned long>{0});
}

TEST_F(UpdateTest, IsEnableUpdateFollowsTheModeAndTheVisibleBit)
{
    Unit* u = unit(windowA.get(), "u");
    const struct
    {
        uint8_t mode;
        bool visible;
        uint8_t answer;
    } cases[] = {{2, false, 1}, {0, true, 0}, {1, true, 1}, {1, false, 0}, {7, true, 1}, {7, false, 0}};
    for (const auto& c : cases)
    {
        u->enableUpdate(c.mode);
        u->setVisible(c.visible);
        EXPECT_EQ(u->isEnableUpdate(), c.answer) << int(c.mode) << c.visible;
        EXPECT_EQ(u->getEnableUpdate(), c.mode);
    }
}

TEST_F(UpdateTest, TheFrameCounterCountsTheItemsUpdatedInTheFrame)
{
    // The screen and two windows, four updated items, two stopped and one
    // below a stopped one, one hidden with mode 1, one deleted.
    for (int i = 0; i < 4; ++i)
        unit(windowA.get(), "on");
    unit(windowB.get(), "off")->enableUpdate(0);
    Unit* stopped = unit(windowB.get(), "off");
    stopped->enableUpdate(0);
    unit(stopped, "below");
    Unit* hidden = unit(windowB.get(), "hidden");
    hidden->enableUpdate(1);
    hidden->setVisible(false);
    unit(windowB.get(), "deleted")->del();
    FrameHarness h(screen.get());
    h.frame();
    EXPECT_EQ(ItemSystem::ACTIVEOBJECTCOUNT, 3 + 4);
    // Reset by every frame, not summed.
    h.frame();
    EXPECT_EQ(ItemSystem::ACTIVEOBJECTCOUNT, 3 + 4);
}

TEST_F(UpdateTest, TheCostFlagBracketsTheUpdateWithTheCreatingFileAndClassName)
{
    static const bool registered = []
    {
        script::ScrivoObject::addClass("Unit", new Unit());
        return true;
    }();
    (void)registered;
    Item* made = windowA->__NEW("made.gml", 7, "Unit", windowA.get(), false);
    ASSERT_NE(made, nullptr);
    Unit* plain = unit(windowA.get(), "plain");
    (void)plain;
    FrameHarness h(screen.get());
    // The items' marks; the window frame's own sections left out.
    auto marks = []
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        std::vector<std::string> items;
        for (const std::string& m : keepingprobe::g_marks)
            if (m.find("windowframe.cpp") == std::string::npos)
                items.push_back(m);
        return items;
    };
    auto clearMarks = []
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_marks.clear();
    };
    clearMarks();
    h.frame();
    EXPECT_TRUE(marks().empty());

    made->setCheckUpdateDelay(true);
    h.frame();
    EXPECT_EQ(marks(), (std::vector<std::string>{"begin|made.gml|0|Unit", "end|made.gml|0|Unit"}));

    made->setCheckUpdateDelay(false);
    clearMarks();
    ItemSystem::ANALYSEALLUPDATE = 1;
    h.frame();
    ItemSystem::ANALYSEALLUPDATE = 0;
    // The windows and both items are timed (the root is updated by the
    // frame, not by a walk).
    std::vector<std::string> all = marks();
    EXPECT_EQ(all.size(), 2u * 4u);
    EXPECT_NE(std::find(all.begin(), all.end(), "begin|made.gml|0|Unit"), all.end());
    clearMarks();
    h.frame();
    EXPECT_TRUE(marks().empty());
}

TEST_F(UpdateTest, AnItemThatDeletesAndAddsSiblingsDuringTheWalkDoesNotBreakIt)
{
    Unit* first = unit(windowA.get(), "first");
    Unit* gone = unit(windowA.get(), "gone");
    Ref<Unit> doomed(unit(windowA.get(), "doomed"));
    Unit* last = unit(windowA.get(), "last");
    Window* window = windowA.get();
    // In its creation update the first item deletes its next siblings, lets
    // the list drop the one nobody else holds and compact, and adds enough
    // siblings to move the list's storage.
    first->onCreated = [window, gone, doomed = doomed.get()](Unit&)
    {
        gone->del();
        doomed->del();
        window->__tidy();
        for (int i = 0; i < 64; ++i)
            (new Unit("added"))->setParent(window, nullptr);
    };
    first->onUpdate = [window](Unit&, unsigned long count)
    {
        if (count == 1)
            for (int i = 0; i < 64; ++i)
                (new Unit("more"))->setParent(window, nullptr);
    };
    FrameHarness h(screen.get());
    h.frame();
    // Gone is freed, and its memory may already hold one of the added items:
    // look for it by its tag, not its address.
    int goneLeft = 0;
    for (int i = 0; i < window->getChild()->size(); ++i)
        if (auto* u = dynamic_cast<Unit*>(window->getChild()->elementAt(i)); u && u->tag == "gone")
            ++goneLeft;
    EXPECT_EQ(goneLeft, 0);
    EXPECT_TRUE(doomed->isDestroyed());
    EXPECT_TRUE(doomed->counts.empty());
    EXPECT_EQ(last->counts, std::vector<unsigned long>{0});
    h.frame();
    EXPECT_EQ(first->counts, (std::vector<unsigned long>{0, 1}));
    EXPECT_EQ(last->counts, (std::vector<unsigned long>{0, 1}));
    // Every live added item is updated from the frame after it arrived at
    // the latest.
    h.frame();
    for (int i = 0; i < window->getChild()->size(); ++i)
    {
        Unit* u = dynamic_cast<Unit*>(window->getChild()->elementAt(i));
        if (u && u->isActive())
        {
            EXPECT_FALSE(u->counts.empty()) << u->tag;
        }
    }
}
