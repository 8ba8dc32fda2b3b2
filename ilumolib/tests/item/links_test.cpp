// Page links (setHref) through a recording shell-open service, and markup
// inserted before a child (insertLml). "Html" and "TypeSet2" are stand-in
// page classes registered under those names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shellopen.h"
#include "unititem.h"

using namespace itemtest;

namespace
{
// A page that records the files it is asked to load and hands back a small
// script that says it ran.
class HtmlPage : public Unit
{
    LUMO_SCRIPT_CLASS(HtmlPage, "Html", Unit, Unit)

public:
    // Each call hands out its own new[] buffer, because the static text must stay intact for the
    // next call. The page keeps no pointer to the copy, so releasing it is up to the caller.
    char* loadFile(const char* file, long& size) override
    {
        // A std::string can't be built from a null pointer, so a null name is recorded as a word
        // of its own.
        loads.emplace_back(file ? file : "(null)");
        static const char text[] = "var pageLoaded = 1;\n";
        char* copy = new char[sizeof text];
        std::memcpy(copy, text, sizeof text);
        // The terminating zero is copied but not counted: 21 bytes are allocated and 20 are
        // reported.
        size = static_cast<long>(sizeof text - 1);
        return copy;
    }
    std::vector<std::string> loads;
};

class TypeSetPage : public Unit
{
    LUMO_SCRIPT_CLASS(TypeSetPage, "TypeSet2", Unit, Unit)
};

// getView gives both offsets back through its arguments; this wrapper picks one so that it fits
// into a single expectation.
int viewX(Item* item)
{
    int x = 0, y = 0;
    item->getView(x, y);
    return x;
}

int viewY(Item* item)
{
    int x = 0, y = 0;
    item->getView(x, y);
    return y;
}

class LinkTest : public UnitTest
{
protected:
    // The prototype is registered once for the suite, which lets markup create items with a
    // LinkNode tag. The InsertLml test depends on it, and the name has to be taken out again at
    // the end because the class table outlives the suite.
    static void SetUpTestSuite() { script::ScrivoObject::addClass("LinkNode", new Unit()); }
    static void TearDownTestSuite() { script::ScrivoObject::removeClass("LinkNode"); }
    void SetUp() override
    {
        UnitTest::SetUp();
        // The hook is global and its lambda holds this fixture's pointer, so the previous hook is
        // kept here and must be put back before the fixture goes away. Answering true reports each
        // address as opened without starting anything.
        m_oldHook = lumo2::SetShellOpenHook(
            [this](const std::string& address)
            {
                opened.push_back(address);
                return true;
            });
        // The trace is shared between tests. Clearing it after the base set-up means that a later
        // traced() can match only what this test caused.
        keepingprobe::g_traced.clear();
    }
    void TearDown() override
    {
        lumo2::SetShellOpenHook(m_oldHook);
        UnitTest::TearDown();
    }

    // The name is set before the parent, so the item already carries it when it enters the tree. T
    // needs a default constructor, and the returned pointer holds no reference.
    template <class T> T* make(Item* parent, const char* name = nullptr)
    {
        T* t = new T();
        if (name)
            t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }

    // Reduces the recorded boxes to their texts, in order, so that one comparison checks the
    // number of alerts as well as their wording.
    std::vector<std::string> boxTexts() const
    {
        std::vector<std::string> texts;
        for (const Box& b : boxes)
            texts.push_back(b.text);
        return texts;
    }

    // Addresses are appended in the order of the calls and stay until a test clears them.
    std::vector<std::string> opened;

private:
    lumo2::ShellOpenHook m_oldHook;
};
} // namespace

TEST_F(LinkTest, ANullAddressAnswersFalseAndDoesNothing)
{
    Unit* link = unit(windowA.get(), "link");
    // The cast gives the braced list a single element type; a bare nullptr beside string literals
    // would not let it be deduced. The script argument would leave "x" in the log if it ran.
    for (const char* target : {static_cast<const char*>(nullptr), "", "_self", "_blank"})
        EXPECT_FALSE(link->setHref(nullptr, target, "note('x')"));
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(link->log.empty());
    // The one child is the link itself, so no item was added or removed.
    EXPECT_EQ(windowA->getChild()->size(), 1);
}

TEST_F(LinkTest, MailIgnoresTheTargetAndOpensWithoutAnAlert)
{
    Unit* link = unit(windowA.get(), "link");
    for (const char* target : {static_cast<const char*>(nullptr), "", "_self", "nowhere"})
        EXPECT_TRUE(link->setHref("mailto:a@b.example", target, nullptr));
    // One entry for each of the four targets, including "nowhere", which names no item: the target
    // is not looked up for mail.
    EXPECT_EQ(opened, std::vector<std::string>(4, "mailto:a@b.example"));
    EXPECT_TRUE(boxes.empty());
}

// An empty or "_ie" target alerts the address and hands it to the shell,
// which takes only web addresses.
TEST_F(LinkTest, AnExternalLinkAlertsAndOpensOnlyWebAddresses)
{
    Unit* link = unit(windowA.get(), "link");
    struct Case
    {
        const char* address;
        const char* target;
        bool opens;
    };
    const Case cases[] = {
        {"http://a.example/x", "", true},
        {"https://a.example/y", "_ie", true},
        {"https://a.example/z", nullptr, true},
        {"file:///etc/passwd", "", false},
        {"/bin/sh", "_ie", false},
        {"page.lml", "", false},
        {"javascript:note('no')", "", false},
    };
    for (const Case& c : cases)
    {
        // The three records only grow, so without clearing them the second case would still see
        // the first one's alert and address.
        opened.clear();
        boxes.clear();
        keepingprobe::g_traced.clear();
        EXPECT_TRUE(link->setHref(c.address, c.target, nullptr)) << c.address;
        // The alert comes once for refused addresses too; only the opening depends on the kind of
        // address.
        EXPECT_EQ(boxTexts(), std::vector<std::string>{std::string("href=") + c.address}) << c.address;
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.address} : std::vector<std::string>{}) << c.address;
        if (!c.opens)
        {
            EXPECT_TRUE(keepingprobe::traced(std::string("refused [") + c.address + "]")) << c.address;
        }
    }
    // With an empty target even a "javascript:" address is treated as an external link and
    // refused, so its note('no') never reaches the log.
    EXPECT_TRUE(link->log.empty());
}

TEST_F(LinkTest, AnAnchorScrollsTheTypeSetPageToItsDirectChild)
{
    // The link sits inside intro, so the page has to be found by walking up from it, while part2
    // is a direct child and deep is a grandchild.
    TypeSetPage* page = make<TypeSetPage>(windowA.get(), "page");
    page->setSize(200, 100);
    Unit* intro = unit(page, "intro", "intro");
    intro->setSize(200, 50);
    Unit* part = unit(page, "part", "part2");
    part->setPos(0, 300);
    Unit* box = unit(page, "box", "box");
    box->setPos(0, 500);
    unit(box, "deep", "deep");
    Unit* link = unit(intro, "link", "link");
    link->setPos(5, 5);

    EXPECT_TRUE(link->setHref("#part2", "main", nullptr));
    // The view offset is the negated position of the child: part lies at y 300, so the page is
    // scrolled to -300.
    EXPECT_EQ(viewY(page), -300);
    EXPECT_TRUE(boxes.empty());

    // An item of that name deeper in the page is not an anchor of it.
    EXPECT_TRUE(link->setHref("#deep", "main", nullptr));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"do not find specify link:#deep"});
    EXPECT_EQ(viewY(page), -300);

    // Outside any TypeSet2 page an anchor does nothing.
    boxes.clear();
    Unit* outside = unit(windowA.get(), "outside");
    EXPECT_TRUE(outside->setHref("#part2", "main", nullptr));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(opened.empty());
}

TEST_F(LinkTest, SelfOutsideAnyPageLoadsIntoTheItemItselfWithoutTheFragment)
{
    HtmlPage* self = make<HtmlPage>(windowA.get(), "frame");
    Unit* old = unit(self, "old");
    old->setName("old");
    // The view is moved away from the origin first, so that the zeros checked below prove a reset
    // by the load.
    self->moveViewTo(40, 60);
    const char* address = "pages/next.lml#section";
    EXPECT_TRUE(self->setHref(address, "_self", "note('before')"));
    // The caller's text must come back unchanged although the part from '#' on is left out of the
    // name to load.
    EXPECT_STREQ(address, "pages/next.lml#section");
    // self is an "Html" item, but the search starts at its ancestors: none.
    EXPECT_EQ(self->loads, std::vector<std::string>{"pages/next.lml"});
    EXPECT_EQ(self->log, std::vector<std::string>{"before"});
    EXPECT_EQ(viewX(self), 0);
    EXPECT_EQ(viewY(self), 0);
    EXPECT_FALSE(old->isActive());
}

// The tree is window, outer, between, inner, link, with side next to outer. From the link, "_self"
// means the nearest "Html" ancestor, inner; "_parent" means the next one above it, outer, passing
// over between, which is a plain item.
TEST_F(LinkTest, TargetsChooseThePageToLoadInto)
{
    struct Case
    {
        const char* target;
        const char* into;
    };
    const Case cases[] = {
        {"_self", "inner"},
        {"_parent", "outer"},
        {"side", "side"},
        {"unknownName", "inner"}, // no item of that name: the nearest page
    };
    for (const Case& c : cases)
    {
        HtmlPage* outer = make<HtmlPage>(windowA.get(), "outer");
        Unit* between = unit(outer, "between");
        HtmlPage* inner = make<HtmlPage>(between, "inner");
        HtmlPage* side = make<HtmlPage>(windowA.get(), "side");
        Unit* link = unit(inner, "link");
        // Each case its own file: the engine keeps files it imported.
        const std::string address = std::string("targets-") + c.target + ".lml";
        EXPECT_TRUE(link->setHref(address.c_str(), c.target, nullptr)) << c.target;
        // Checks all three pages, so a load into the right page plus a second one elsewhere would
        // fail too.
        for (HtmlPage* p : {outer, inner, side})
            EXPECT_EQ(p->loads.size(), std::strcmp(p->getName(), c.into) == 0 ? 1u : 0u)
                << c.target << " " << p->getName();
        // The next round builds pages with the same names, so the old ones have to leave the
        // window before it searches by name.
        outer->del();
        side->del();
    }
}

TEST_F(LinkTest, TopLoadsIntoTheWindow)
{
    Unit* old = unit(windowA.get(), "old");
    Unit* link = unit(old, "link");
    // The load clears the window, and with it the branch holding the link whose setHref is still
    // running. This reference keeps the link alive until the call has returned.
    script::VREFT<Unit> keep(link);
    EXPECT_TRUE(link->setHref("missing-page.lml", "_top", nullptr));
    // The old content is gone even though the file can't be read.
    EXPECT_FALSE(old->isActive());
    EXPECT_TRUE(keepingprobe::traced("cannot read missing-page.lml"));
}

TEST_F(LinkTest, ATargetThatMatchesNothingOnlyTraces)
{
    Unit* link = unit(windowA.get(), "link");
    Unit* sibling = unit(windowA.get(), "sibling");
    // True says only that an address was given; no target was found, so the script argument isn't
    // run either.
    EXPECT_TRUE(link->setHref("a.lml", "nowhere", "note('x')"));
    EXPECT_TRUE(keepingprobe::traced("set href target[nowhere] object no find\n"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(link->log.empty());
    EXPECT_TRUE(sibling->isActive());
    EXPECT_EQ(windowA->getChild()->size(), 2);
}

TEST_F(LinkTest, ScriptAddressesRunOnTheLinkItem)
{
    HtmlPage* page = make<HtmlPage>(windowA.get(), "page");
    Unit* link = unit(page, "link");
    EXPECT_TRUE(link->setHref("script:note('one')", "_self", nullptr));
    // No page above the page: "_parent" falls back to the nearest page.
    EXPECT_TRUE(link->setHref("javascript:note('two')", "_parent", nullptr));
    EXPECT_TRUE(link->setHref("script:note('three')", "page", nullptr));
    // The notes are in the link's own log, so the script ran on the link and not on the page that
    // the target named. A target item is still required, as the next case shows.
    EXPECT_EQ(link->log, (std::vector<std::string>{"one", "two", "three"}));
    // Without any target item the script does not run.
    Unit* loose = unit(windowA.get(), "loose");
    EXPECT_TRUE(loose->setHref("script:note('four')", "nothing", nullptr));
    EXPECT_TRUE(loose->log.empty());
    EXPECT_TRUE(page->loads.empty());
    EXPECT_TRUE(link->isActive());
}

TEST_F(LinkTest, InsertLmlPutsNewItemsBeforeAChildOnly)
{
    Unit* list = unit(windowA.get(), "list");
    Unit* first = unit(list, "first", "first");
    Unit* second = unit(list, "second", "second");
    const char* markup = "<LinkNode name=\"n1\"/><LinkNode name=\"n2\"/>";
    list->insertLml(markup, nullptr, second);
    auto names = [list]
    {
        std::vector<std::string> out;
        // size() counts slots, empty ones included, so it can't be used as the number of items.
        for (int i = 0; i < list->getChild()->size(); ++i)
        {
            // Moving leaves empty slots behind; the order is what counts.
            if (Item* item = list->getChild()->elementAt(i))
                out.emplace_back(item->getName() ? item->getName() : "?");
        }
        return out;
    };
    // Both new items go in front of second and keep their order from the markup.
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "n1", "n2", "second"}));

    // A before that is not a child: the markup's own placement (the end).
    Unit* stranger = unit(windowA.get(), "stranger");
    list->insertLml("<LinkNode name=\"n3\"/>", nullptr, stranger);
    list->insertLml("<LinkNode name=\"n4\"/>", nullptr, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"first", "n1", "n2", "second", "n3", "n4"}));
    (void)first;
}
