// The live-item register, the memory listing and the markup dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "itemdiag.h"
#include "unititem.h"

using namespace itemtest;
using qfx_singlebyte::XString;

namespace
{
// An item of the dump with a chosen markup text, or the default one.
class Tagged : public Item
{
    LUMO_SCRIPT_CLASS(Tagged, "Tagged", Item, Item)

public:
    Tagged() = default;
    void getLmlstring(const char* name, XString& out) override
    {
        // An empty shortTag selects the inherited text, so a test that wants Item's default markup
        // leaves the field alone.
        if (shortTag.empty())
            Item::getLmlstring(name, out);
        else
            out = shortTag.c_str();
    }
    std::string shortTag;
};

std::string address(const void* item)
{
    char text[32];
    // Lower-case hex without a prefix, because the listing writes its own 0X in front. Sixteen
    // digits and the closing zero fit easily in 32 characters.
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item)));
    return text;
}

class DiagTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Items of earlier tests are gone: the register holds free slots only.
        g_LiveItems = xobjectvector<Item>();
        g_HtmlClassCount.clear();
    }
    void TearDown() override
    {
        // Recording stops before the base teardown, and the register is replaced after it, so
        // nothing done to it on the way reaches the next test.
        g_RecordAllItems = 0;
        UnitTest::TearDown();
        g_LiveItems = xobjectvector<Item>();
        g_HtmlClassCount.clear();
    }

    Tagged* tagged(Item* parent, const char* cls, const char* name = nullptr, const char* file = "")
    {
        auto* t = new Tagged();
        t->_setCreateInfo(file, 1, cls);
        if (name)
            t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }

    // Runs the dump from item, as the debug window does.
    static std::string dump(Item* item, int filter, bool recurse)
    {
        XString out;
        Event e(Event::EVENT_SAVEXML, reinterpret_cast<uintptr_t>(&out), 0);
        // result is an input here: 0 dumps hidden items too, -1 leaves them out. The handler
        // writes through the pointer given as the event's source, so out must outlive the call.
        e.result = filter;
        e.toChild = recurse;
        item->OnEvent(e.message, &e);
        return static_cast<const char*>(out);
    }
};
} // namespace

TEST_F(DiagTest, WithRecordingOffTheListingIsOneLine)
{
    Unit* u = unit(windowA.get(), "u");
    // The reference keeps the deleted unit in existence, so the empty register is due to the
    // switch and not to the unit being gone.
    script::VREFT<Unit> held(u);
    u->del();
    EXPECT_EQ(std::string(ShowAllItemInMem()), "未设置列举内存所有系统对象\n");
    EXPECT_EQ(g_LiveItems.size(), 0u);
}

TEST_F(DiagTest, TheSwitchIsSetAndTraced)
{
    keepingprobe::g_traced.clear();
    willShowAllItemInMem(3);
    EXPECT_EQ(g_RecordAllItems, 3);
    EXPECT_TRUE(keepingprobe::traced("设置内存对象记录：3"));
}

TEST_F(DiagTest, HeldDeletedItemsAreListedAndTheirSlotsReused)
{
    // Made before the switch, so it never enters the register. box, gone and live then take slots
    // 0, 1 and 2.
    Unit* before = unit(windowA.get(), "before");
    willShowAllItemInMem(1);
    Unit* box = unit(windowA.get(), "box", "box");
    box->setName("box");
    Tagged* gone = tagged(box, "Gone", "gone", "page.lml");
    gone->setPos(3, 4);
    Unit* live = unit(windowA.get(), "live");
    EXPECT_EQ(g_LiveItems.find(before), -1);
    EXPECT_EQ(g_LiveItems.size(), 3u);

    script::VREFT<Tagged> held(gone);
    script::VREFT<Tagged> held2(gone);
    gone->del();
    // The 3 in the heading counts register slots, not printed entries: only gone is listed below
    // it, since box and live are still active.
    const std::string expected = "列举内存所有系统对象:3 \r\n\r\n1  0X" + address(gone) + " <Gone REF=" +
                                 std::to_string(gone->GetRef()) + " name=gone file:page.lml; x=3 y=4";
    std::string listed(ShowAllItemInMem());
    // A deleted item keeps its parent link until it is tidied away.
    EXPECT_EQ(listed, expected + " parent=<Unit box");
    EXPECT_GE(gone->GetRef(), 2);
    EXPECT_EQ(listed.find(address(live)), std::string::npos); // still active

    // The last reference gone: out of the register, its slot taken next.
    held = nullptr;
    held2 = nullptr;
    // From here gone is only an address to look up, no longer an object to use.
    ShowAllItemInMem();
    EXPECT_EQ(g_LiveItems.find(gone), -1);
    Unit* next = unit(windowA.get(), "next");
    EXPECT_EQ(g_LiveItems.find(next), 1);
    EXPECT_EQ(g_LiveItems.size(), 3u);
    EXPECT_EQ(std::string(ShowAllItemInMem()), "列举内存所有系统对象:3 \r\n");
}

TEST_F(DiagTest, TheRegisterForgetsItemsDestroyedAfterRecordingStopped)
{
    willShowAllItemInMem(1);
    Unit* u = unit(windowA.get(), "u");
    EXPECT_EQ(g_LiveItems.find(u), 0);
    // Switching recording off must not stop removal, or slot 0 would keep pointing at a destroyed
    // item.
    g_RecordAllItems = 0;
    u->del();
    windowA->__tidy();
    EXPECT_EQ(g_LiveItems.get(0), nullptr);
}

TEST_F(DiagTest, TheMarkupDumpWritesTheTreeAndCountsClasses)
{
    Tagged* page = tagged(windowA.get(), "Page", "page", "a.lml");
    Tagged* row = tagged(page, "Row", nullptr, "a.lml");
    Tagged* cell = tagged(row, "Cell", "c1", "b.lml");
    // Without children allowed the cell is a leaf, which puts its closing tag on the same line.
    cell->enableChild(false);
    Tagged* hidden = tagged(row, "Cell", "c2", "b.lml");
    hidden->enableChild(false);
    hidden->setVisible(false);
    Tagged* tiny = tagged(page, "Tiny");
    // So short a text is written as it stands: no line break before it, no closing tag and no
    // entry in the class counts.
    tiny->shortTag = "<t";
    page->lml("void getLmlstring() { return \"extra\"; }");

    // The old entry is missing from the counts below, so a dump starts them afresh.
    g_HtmlClassCount["Stale"] = 9;
    // Each level indents by one space: Row by one, Cell by two. The text returned by the page's
    // own procedure follows its file entry.
    EXPECT_EQ(dump(page, 0, true), "<Page page show file:a.lml; extra"
                                   "\r\n <Row show file:a.lml; "
                                   "\r\n  <Cell c1 show file:b.lml; </Cell>"
                                   "\r\n  <Cell c2 hide file:b.lml; </Cell>"
                                   "\r\n </Row><t"
                                   "\r\n</Page>");
    XString counts;
    listClassCounts(counts, false);
    EXPECT_EQ(std::string(counts), "Cell 2\r\nPage 1\r\nRow 1\r\n");

    // Visible items only; a container reached without recursion gets no
    // closing tag, a leaf always has one.
    EXPECT_EQ(dump(page, -1, true), "<Page page show file:a.lml; extra"
                                    "\r\n <Row show file:a.lml; "
                                    "\r\n  <Cell c1 show file:b.lml; </Cell>"
                                    "\r\n </Row><t"
                                    "\r\n</Page>");
    EXPECT_EQ(dump(row, 0, false), "<Row show file:a.lml; ");
    EXPECT_EQ(dump(cell, 0, false), "<Cell c1 show file:b.lml; </Cell>");
    EXPECT_EQ(dump(hidden, -1, true), "");
    EXPECT_EQ(dump(tiny, 0, true), "<t");
    // Switching the markup off on the starting item drops its whole subtree, not just its own tag.
    page->setGetLml(false);
    EXPECT_EQ(dump(page, 0, true), "");
}

TEST_F(DiagTest, ClassCountsAreListedInNameOrderAndClearedWhenAsked)
{
    EXPECT_EQ(countHtmlClass("b", 2), 2);
    EXPECT_EQ(countHtmlClass("a", 1), 1);
    // The answer is the running total: 2 + 3 = 5.
    EXPECT_EQ(countHtmlClass("b", 3), 5);
    XString out("head\r\n");
    listClassCounts(out, false);
    EXPECT_EQ(std::string(out), "head\r\na 1\r\nb 5\r\n");
    XString again;
    // With true the counts are written first and cleared afterwards, so this text is still
    // complete.
    listClassCounts(again, true);
    EXPECT_EQ(std::string(again), "a 1\r\nb 5\r\n");
    EXPECT_TRUE(g_HtmlClassCount.empty());
    XString empty;
    listClassCounts(empty, true);
    EXPECT_EQ(std::string(empty), "");
}
