// The panels' small items: UserPos's time display, the recent contacts of
// TempFriendCollector, SpecialEdit's byte removal and UIItem's click relay.
#include <string>
#include <vector>

#include "gameuidb.h"
#include "interface/game/panelitems.h"
#include "interface/game/tempfriendcollector/tempfriendcollector.h"
#include "interface/game/uiitem.h"
#include "widgettest.h"

namespace
{
class PanelItems : public widgettest::WidgetTest
{
};

TEST_F(PanelItems, CalculateShowsMinutesAndSecondsOncePerClockSecond)
{
    // The clock starts at 100000: a new second begins at every 1000.
    run("u = new UserPos { var shown = \"\"; void SetTime(m, s) { shown = shown + m + \":\" + s + \" \"; } "
        "};");
    run("u.Calculate(125000);");
    EXPECT_EQ(text("return u.shown;"), "2:5 ");
    step(1, 50);
    run("u.Calculate(61000);"); // within 100 ms: nothing
    EXPECT_EQ(text("return u.shown;"), "2:5 ");
    step(1, 100);
    run("u.Calculate(61000);"); // 150 ms later, the same clock second
    EXPECT_EQ(text("return u.shown;"), "2:5 ");
    step(1, 900);
    run("u.Calculate(59999);");
    EXPECT_EQ(text("return u.shown;"), "2:5 0:59 ");
    auto* u = object<UserPos>("u");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(refused(u, "Calculate"));
    EXPECT_TRUE(refused(u, "StartShowTime"));
    // Seconds whose milliseconds pass 32 bits start nothing.
    EXPECT_TRUE(refused(u, "StartShowTime", script::ARGS(2147484L)));
    EXPECT_TRUE(refused(u, "StartShowTime", script::ARGS(-2147484L)));
    EXPECT_EQ(u->find("$TIMER:CalculateTime", 0), nullptr);
    EXPECT_FALSE(refused(u, "StartShowTime", script::ARGS(2147483L)));
    EXPECT_NE(u->find("$TIMER:CalculateTime", 0), nullptr);
}

TEST_F(PanelItems, StartShowTimeCountsTheDisplayDownAndStopEndsIt)
{
    run("u = new UserPos { var shown = \"\"; void SetTime(m, s) { shown = shown + m + \":\" + s + \" \"; } "
        "};");
    auto* u = object<UserPos>("u");
    ASSERT_NE(u, nullptr);
    run("u.StartShowTime(3);");
    ASSERT_NE(u->find("$TIMER:CalculateTime", 0), nullptr);
    step(40, 100);
    EXPECT_EQ(text("return u.shown;"), "0:3 0:2 0:1 0:0 ");
    EXPECT_EQ(u->find("$TIMER:CalculateTime", 0), nullptr);
    // The timer's first call comes at once; after Stop nothing follows.
    run("u.shown = \"\"; u.StartShowTime(100); u.Stop();");
    EXPECT_EQ(u->find("$TIMER:CalculateTime", 0), nullptr);
    step(20, 100);
    EXPECT_EQ(text("return u.shown;"), "1:40 ");
}

TEST_F(PanelItems, AContactIsListedOnceWithOneRow)
{
    gameuidb::world();
    gameuidb::emptyTable("TempFriend");
    run("c = new TempFriendCollector; c.Add(\"Bob\"); c.Add(\"\xC0\xEE\xCB\xC4\"); c.Add(\"Bob\");");
    auto* c = object<TempFriendCollector>("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->size(), 2u);
    EXPECT_EQ(gameuidb::rowCount("TempFriend"), 2);
    xref<TBDATA::CDBRow> bob(new TBDATA::CDBRow(gameuidb::kDb, "TempFriend", 0, "Bob", 0));
    EXPECT_TRUE(bob->IsValid());
    EXPECT_TRUE(refused(c, "Add"));
    // Deleting the collector lets its rows go.
    run("c.del();");
    EXPECT_EQ(c->size(), 0u);
    bob = nullptr;
    gameuidb::emptyTable("TempFriend");
    EXPECT_EQ(gameuidb::rowCount("TempFriend"), 0);
    // A row that is already in the table is taken, not doubled.
    xref<TBDATA::CDBRow> ann(new TBDATA::CDBRow(gameuidb::kDb, "TempFriend", 0, "Ann", 1));
    ASSERT_TRUE(ann->IsValid());
    run("d = new TempFriendCollector; d.Add(\"Ann\"); d.Add(null);");
    EXPECT_EQ(object<TempFriendCollector>("d")->size(), 1u);
    EXPECT_EQ(gameuidb::rowCount("TempFriend"), 1);
    run("d.del();");
    ann = nullptr;
    gameuidb::emptyTable("TempFriend");
}

TEST_F(PanelItems, RemoveWordTakesOneByteByPosition)
{
    struct Case
    {
        long position;
        const char* left;
    };
    const Case cases[] = {{1, "bc"}, {2, "ac"}, {3, "ab"}, {4, "abc"}, {0, "abc"}, {-1, "abc"}};
    run("e = new SpecialEdit;");
    auto* e = object<SpecialEdit>("e");
    ASSERT_NE(e, nullptr);
    for (const Case& k : cases)
    {
        e->setSrc("abc");
        EXPECT_FALSE(refused(e, "RemoveWord", script::ARGS(k.position)));
        EXPECT_STREQ(e->getSrc(), k.left) << k.position;
    }
    e->setSrc("abc");
    EXPECT_FALSE(refused(e, "RemoveWord"));
    EXPECT_STREQ(e->getSrc(), "abc");
    e->setSrc("");
    run("e.RemoveWord(1);");
    EXPECT_STREQ(e->getSrc(), "");
    // Edit's own members still answer.
    run("e.src = \"xyz\"; e.RemoveWord(2);");
    EXPECT_EQ(text("return e.src;"), "xz");
}

// A native click handler that keeps the ids it is told.
class ClickRecorder : public Item
{
    LUMO_SCRIPT_CLASS(ClickRecorder, "ClickRecorder", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("OnUIClick"))
            return Item::script_callfunc(id, args, extra);
        ids.push_back(args.size() > 0 && args[0] ? args[0]->to_long() : -999);
        return script::CFUN_OK;
    }
    std::vector<long> ids;
};

class UIItemTest : public widgettest::WidgetTest
{
protected:
    // A panel whose handler writes down the ids it is told, with two labels.
    void panel()
    {
        run("h = new Item { var got = \"\"; void OnUIClick(id) { got = got + id + \",\"; } };"
            "p = new Item { var one = new UIItem; var two = new UIItem; var three = new UIItem; };"
            "p.one.setuiid(1); p.two.setuiid(2);");
        one = dynamic_cast<UIItem*>(run("return p.one;").get());
        two = dynamic_cast<UIItem*>(run("return p.two;").get());
        three = dynamic_cast<UIItem*>(run("return p.three;").get());
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        ASSERT_NE(three, nullptr);
    }
    std::string got() { return text("return h.got;"); }
    static void click(UIItem* label)
    {
        MouseEvent e(MouseEvent::LBUP, 1, 1);
        label->OnMouseUpL(&e, 1, 1);
    }
    UIItem* one = nullptr;
    UIItem* two = nullptr;
    UIItem* three = nullptr;
};

TEST_F(UIItemTest, ClicksReachTheParentsHandlerWithTheLabelsIds)
{
    panel();
    // No handler yet: nothing is called.
    click(one);
    EXPECT_EQ(got(), "");
    run("p.ClickEvObj = h;");
    click(one);
    click(two);
    click(three);
    EXPECT_EQ(got(), "1,2,-1,");
    EXPECT_TRUE(refused(one, "setuiid"));
    EXPECT_EQ(one->m_iUIId, 1);
    // A deleted handler reads as none: nothing reaches it.
    itemtest::Ref<ClickRecorder> recorder(new ClickRecorder());
    recorder->setParent(windowA.get(), nullptr);
    one->getParent()->setVar("ClickEvObj", recorder.get());
    click(two);
    EXPECT_EQ(recorder->ids, std::vector<long>{2});
    recorder->del();
    click(two);
    EXPECT_EQ(recorder->ids, std::vector<long>{2});
}

TEST_F(UIItemTest, ALabelSkipsTheTextItemsCreationStep)
{
    // The text item's creation step gives the input method its own colour
    // (255); a label made beside it keeps its font's.
    script::ScrivoObject::addClass("Text", new Text());
    run("p = new Item { new Text { name = \"t\"; src = \"hello\"; }; new UIItem { name = \"l\"; src = "
        "\"hello\"; }; };");
    step(2, 20);
    Item* p = object<Item>("p");
    ASSERT_NE(p, nullptr);
    auto* t = dynamic_cast<Text*>(p->find("t", 0));
    auto* l = dynamic_cast<UIItem*>(p->find("l", 0));
    ASSERT_NE(t, nullptr);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->getPara(), nullptr);
    EXPECT_EQ(t->getPara()->font.color, 255);
    EXPECT_NE(l->getPara()->font.color, 255);
    EXPECT_STREQ(l->getSrc(), "hello");
}
} // namespace
