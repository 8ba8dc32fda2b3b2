// Page frames and links, and the stereo display settings item: a frame's
// scroll answer and the body that takes it, pages loaded into a frame, the
// link's state fonts and its href, and the six stereo values.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "download.h"
#include "http_test_server.h"
#include "scripttest.h"
#include "trustedorigin.h"
#include "webpage.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// A page body that records what its creation asks of it.
class RecordingBody : public BODY
{
    // Carries the same script name as the real page body, so it can stand in for one when a page
    // is loaded.
    LUMO_SCRIPT_CLASS(RecordingBody, "BODY", BODY, BODY)

public:
    void setScroll(const char* text) override
    {
        // A std::string must not be built from a null pointer, so null gets a visible text of its
        // own. The original pointer is still passed on to BODY.
        scrolls.emplace_back(text ? text : "<null>");
        BODY::setScroll(text);
    }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("leftscrollbar"))
            ++leftBars;
        // Counting does not consume the call; BODY still handles it, so the page behaves as it
        // would with the real class.
        return BODY::script_callfunc(id, args, extra);
    }
    std::vector<std::string> scrolls;
    int leftBars = 0;
};

// An Item that adds nothing. The link test hangs one below a link to see which font a child
// without its own draws with.
class Block : public Item
{
    LUMO_SCRIPT_CLASS(Block, "FrameTestBlock", Item, Item)
};

// Fixture for pages, frames and links: it registers the page classes and gives each test a
// temporary directory as current path. Content enters through lml(), setSrc() or a direct
// OnDownload() call, and named() then finds the resulting items by name.
class WebFrameTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        InitAllClass(windowA.get());
        adddHtmlClass();
        windowA->setSize(640, 480);
        // Relative names such as "inner.lml" resolve against this path, so it must be set before a
        // frame loads a page.
        File::setCurPath(dir.path().c_str());
    }
    void TearDown() override
    {
        // One test registers RecordingBody as "body". The class table outlives the test, so the
        // real class is put back whether or not that test ran.
        script::ScrivoObject::addClass("body", new BODY());
        // The window references go first, then the tree, then the collection, so that no item is
        // still held when TreeTest::TearDown() runs.
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Creates the frame by class name, which works only after SetUp has registered it. A helper
    // that returns a value cannot use ASSERT, so a failure is recorded and null is returned.
    iframe* frame(Item* parent)
    {
        auto* f = dynamic_cast<iframe*>(parent->__NEW(__FILE__, __LINE__, "iframe", parent, true));
        EXPECT_NE(f, nullptr);
        return f;
    }
    // A deleted item can stay in its parent's list for a while, so the size of the list would
    // count too many. A parent without a list gives 0.
    static int liveChildren(Item* item)
    {
        int n = 0;
        for (int i = 0; item->getChild() && i < item->getChild()->size(); ++i)
            n += item->getChild()->elementAt(i)->isDestroyed() ? 0 : 1;
        return n;
    }
    // Gives null both when no item has the name and when the item found is not a T.
    template <class T = Item> T* named(Item* root, const char* name)
    {
        return dynamic_cast<T*>(root->find(name, 1000));
    }
    std::string path(const char* name) const { return dir / (std::string("/") + name); }

    TempDir dir;
};

TEST_F(WebFrameTest, AskscrollPrefersScrollingAndReportsTheLeftBar)
{
    struct Case
    {
        const char* scroll;
        const char* scrolling;
        const char* leftbar;
        const char* answer; // nullptr: no result object
        long number;
    };
    // In the third case both texts are set, "no" as scroll and "auto" as scrolling, and the answer
    // is "auto". The first case sets neither: no result object is made, but the call still returns
    // 1.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, nullptr, 0},
        {"no", nullptr, nullptr, "no", 0},
        {"no", "auto", nullptr, "auto", 0},
        {nullptr, "yes", "1", "yes", 1},
        {"yes", nullptr, "", "yes", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.scroll ? c.scroll : "-") + "/" + (c.scrolling ? c.scrolling : "-"));
        Ref<iframe> f(frame(windowA.get()));
        // The two texts arrive by different routes: scroll through a method call, scrolling as a
        // script variable on the frame.
        if (c.scroll)
            f->fun("scroll", script::ARGS(c.scroll));
        if (c.scrolling)
            f->setVar("scrolling", c.scrolling);
        if (c.leftbar)
            f->fun("leftscrollbar", script::ARGS(c.leftbar));
        // The answer travels in this structure, the scroll text in result and the left bar in
        // resultNumber. The return value only says that the frame answered.
        script::CLALLFUNEXDATA data("askscroll", windowA.get());
        script::CFUNRESULT r = f->script_callfunc(script::idOf("askscroll"), script::ARGS(), &data);
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.to_scriptobject()->to_long(), 1);
        if (c.answer)
        {
            ASSERT_TRUE(data.result);
            EXPECT_STREQ(static_cast<const char*>(data.result->to_string()), c.answer);
        }
        else
            EXPECT_FALSE(data.result);
        EXPECT_EQ(data.resultNumber, c.number);
        f->del();
    }
}

TEST_F(WebFrameTest, ABodyInAFrameTakesTheFramesScrollAndLeftBar)
{
    // Must be registered before the page is loaded, since the body tag creates whatever class has
    // this name at that moment.
    script::ScrivoObject::addClass("body", new RecordingBody());
    writeFile(path("inner.lml"), "<Html><body name=b></body></Html>");
    iframe* f = frame(windowA.get());
    // Both settings come before setSrc(), because the body asks the frame for them while it is
    // being created.
    f->fun("scroll", script::ARGS("no"));
    f->fun("leftscrollbar", script::ARGS("1"));
    f->setSrc("inner.lml");
    // A local page is loaded within setSrc(), so its body can be looked up at once, without
    // running a frame.
    auto* body = named<RecordingBody>(f, "b");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->scrolls, std::vector<std::string>{"no"});
    EXPECT_EQ(body->leftBars, 1);

    // Outside a frame nobody answers.
    windowA->lml("<Html><body name=plain></body></Html>", "page.lml");
    auto* plain = named<RecordingBody>(windowA.get(), "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->scrolls.empty());
    EXPECT_EQ(plain->leftBars, 0);
}

TEST_F(WebFrameTest, ALoadedPageReplacesTheFramesContentAndItsBodyTakesAppendedHtml)
{
    writeFile(path("one.lml"), "<Html><body name=first><FONT name=a></FONT></body></Html>");
    writeFile(path("two.lml"), "<Html><body name=second></body></Html>");
    iframe* f = frame(windowA.get());
    // Without a body, appendhtml does nothing.
    f->fun("appendhtml", script::ARGS("<FONT name=lost></FONT>"));
    EXPECT_EQ(named(windowA.get(), "lost"), nullptr);

    f->setSrc("one.lml");
    EXPECT_TRUE(traced("iframe src=one.lml\n"));
    EXPECT_STREQ(f->getSrc(), "one.lml");
    Item* first = named(f, "first");
    ASSERT_NE(first, nullptr);
    // The frame keeps its current body in its own script variable BODY. The cast makes both sides
    // pointers to the same base class before they are compared.
    EXPECT_EQ(f->getOwnVar("BODY").get(), static_cast<script::ScriptObject*>(first));
    EXPECT_EQ(f->findPageBody(), first);

    f->setSrc("two.lml");
    Item* second = named(f, "second");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(named(f, "first"), nullptr);
    // The first body may still be in the list as a deleted item; only the second may be alive.
    EXPECT_EQ(liveChildren(f), 1);
    EXPECT_EQ(f->getOwnVar("BODY").get(), static_cast<script::ScriptObject*>(second));

    f->fun("appendhtml", script::ARGS("<FONT name=more></FONT>"));
    ASSERT_NE(named(f, "more"), nullptr);
    // Appended markup goes below the current body, not directly below the frame.
    EXPECT_EQ(named(f, "more")->getParent(), second);
    // The property does the same.
    f->setvalue(script::CHashString("appendhtml"), VREF(new script::StringObject("<FONT name=again></FONT>")).get());
    ASSERT_NE(named(f, "again"), nullptr);
    EXPECT_EQ(named(f, "again")->getParent(), second);

    // A page without a body leaves the frame without one.
    writeFile(path("bare.lml"), "<Html><FONT name=bare></FONT></Html>");
    f->setSrc("bare.lml");
    ASSERT_NE(named(f, "bare"), nullptr);
    // The variable must not keep pointing at the body of the page before, or appendhtml would add
    // to an item that has been replaced.
    EXPECT_FALSE(f->getOwnVar("BODY"));
    f->fun("appendhtml", script::ARGS("<FONT name=nowhere></FONT>"));
    EXPECT_EQ(named(windowA.get(), "nowhere"), nullptr);
}

TEST_F(WebFrameTest, OtherDownloadsOfAFrameKeepItsContentAndRemoveurlAnswersOne)
{
    writeFile(path("one.lml"), "<Html><body name=first></body></Html>");
    iframe* f = frame(windowA.get());
    f->setSrc("one.lml");
    ASSERT_NE(named(f, "first"), nullptr);
    // The call that loads a page in the next test passes 100 and "iframe". Each of these two calls
    // differs in one of them: the first passes 50, the second "other". Neither may touch the page
    // already shown.
    f->OnDownload(nullptr, "x.lml", "x.lml", 5, 50, "iframe");
    f->OnDownload(nullptr, path("one.lml").c_str(), path("one.lml").c_str(), 5, 100, "other");
    EXPECT_NE(named(f, "first"), nullptr);
    EXPECT_EQ(liveChildren(f), 1);
    script::CFUNRESULT r = f->fun("removeurl", script::ARGS("http://127.0.0.1:9/none.lml"));
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 1);
}

TEST_F(WebFrameTest, AFramePageFromAnUntrustedOriginShowsItsMarkupAndRunsNoneOfItsBlocks)
{
    const std::string local = path("cache/p.lml");
    // The page holds three things that depend on trust: a click handler, a block that sets a
    // variable and a block that contains markup. The plain FONT item stands beside them to show
    // that ordinary markup is built either way.
    writeFile(local, "<Html><body name=b><FONT name=shown OnClick=\"var clicked = 1;\"></FONT>"
                     "<lml>var ran = 1;</lml><lml><FONT name=fromlml></FONT></lml></body></Html>");
    const char* address = "http://pages.example/p.lml";
    struct Case
    {
        const char* origins;
        bool runs;
    };
    for (const Case& c : {Case{"", false}, Case{"http://other.example", false}, Case{"http://pages.example", true}})
    {
        SCOPED_TRACE(c.origins);
        // Set before the page arrives, because the decision is made while the page is being built.
        lumoSetTrustedOrigins(c.origins);
        Ref<iframe> f(frame(windowA.get()));
        // The file lies on the local disk in every round, but the address given with it decides:
        // pages.example runs its blocks only when that origin is listed.
        f->OnDownload(nullptr, address, local.c_str(), 10, 100, "iframe");
        Item* body = named(f.get(), "b");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(f->getOwnVar("BODY").get(), static_cast<script::ScriptObject*>(body));
        Item* shown = named(f.get(), "shown");
        ASSERT_NE(shown, nullptr);
        // For an untrusted page the handler is not stored on the item at all, so there is nothing
        // a later click could run.
        EXPECT_EQ(shown->getPrcCode("OnClick") != nullptr, c.runs);
        EXPECT_EQ(var(body, "ran"), c.runs ? "1" : "<none>");
        // Markup inside an lml block counts as part of the block, so this item is missing although
        // plain FONT tags are built.
        EXPECT_EQ(named(f.get(), "fromlml") != nullptr, c.runs);
        if (!c.runs)
        {
            EXPECT_TRUE(traced(std::string("untrusted origin, markup only: [") + address + "]\n"));
            EXPECT_TRUE(traced(std::string("untrusted page, lml block not run: [") + address + ":1: ]\n"));
            EXPECT_TRUE(traced(std::string("untrusted page, handler OnClick not run: [") + address + "]\n"));
        }
        f->del();
    }
    // The list of origins is global; null ends this test's setting so that later tests do not
    // inherit it.
    lumoSetTrustedOrigins(nullptr);
}

TEST_F(WebFrameTest, AFrameFetchesItsPageOverHttpAndRunsItsBlocksOnlyFromATrustedOrigin)
{
    DownLoad::install();
    const std::string page = "<Html><body name=web><FONT name=webfont></FONT><lml>var webran = 1;</lml></body></Html>";
    httptest::Server server(
        [&](httptest::Connection& c)
        {
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
        },
        4, 20000);
    const std::string address = server.url("/frame/p.lml");
    // The origin is scheme, host and port without the path. The port is known only once the server
    // runs, so the text is built here.
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    frameharness::FrameHarness harness(screen.get());
    for (bool trusted : {false, true})
    {
        SCOPED_TRACE(trusted);
        // Removes any local copy from the round before, so both rounds begin with a fetch and
        // differ only in trust.
        DownLoad::removefile(address.c_str());
        lumoSetTrustedOrigins(trusted ? origin.c_str() : "");
        Ref<iframe> f(frame(windowA.get()));
        f->setSrc(address.c_str());
        // Unlike a local page, this one arrives some frames later, so frames are run until its
        // body appears. If it never does, the test stops here, before body is used.
        ASSERT_TRUE(framesUntil(harness, [&] { return named(f.get(), "web") != nullptr; }));
        Item* body = named(f.get(), "web");
        EXPECT_EQ(f->getOwnVar("BODY").get(), static_cast<script::ScriptObject*>(body));
        EXPECT_NE(named(f.get(), "webfont"), nullptr);
        EXPECT_EQ(var(body, "webran"), trusted ? "1" : "<none>");
        f->del();
    }
    // One more frame after the last del() lets the tree tidy the deleted frame away before the
    // file and the server go.
    harness.frames(1);
    DownLoad::removefile(address.c_str());
    lumoSetTrustedOrigins(nullptr);
    server.Finish();
}

TEST_F(WebFrameTest, ALinksRelativeHrefBecomesAFullFileNameAndOthersStay)
{
    windowA->lml("<Html><A name=rel href=\"page.lml\"></A><A name=abs href=\"http://x.example/p.lml\" "
                 "target=main></A></Html>",
                 "page.lml");
    auto* rel = named<WebA>(windowA.get(), "rel");
    auto* abs = named<WebA>(windowA.get(), "abs");
    ASSERT_NE(rel, nullptr);
    ASSERT_NE(abs, nullptr);
    qfx_singlebyte::XString full("page.lml");
    File::getFullFileName(full);
    // The expected name depends on the temporary directory, so it is computed with the same call.
    // The next check makes sure the name really changed; without it, a conversion that did nothing
    // would pass.
    EXPECT_EQ(rel->getHref(), std::string(full));
    EXPECT_NE(rel->getHref(), "page.lml");
    EXPECT_EQ(abs->getHref(), "http://x.example/p.lml");
    EXPECT_EQ(abs->getTarget(), "main");
}

TEST_F(WebFrameTest, ALinkSwitchesFontsWithTheMouseAndFollowsItsHrefWhenClicked)
{
    windowA->lml("<Html><FONT><A name=link></A></FONT></Html>", "page.lml");
    auto* link = named<WebA>(windowA.get(), "link");
    ASSERT_NE(link, nullptr);
    // The link's direct parent is a FONT item, yet nothing is traced: the search for the page root
    // goes on past it to the Html item.
    EXPECT_FALSE(traced("no htm parent=FONT\n"));
    const int grey = link->toRgb("#AAAAAA");
    const int visited = link->toRgb("#FF");
    // The states seen in this test are 0 at rest, 1 under the mouse and 2 at rest once visited.
    // Each has its own font, and getFont() returns the one for the current state.
    EXPECT_EQ(link->getLinkState(), 0);
    EXPECT_EQ(link->getFont(), &link->stateFont(0));

    // Children without a font of their own draw with the state font.
    Block* child = new Block();
    child->setParent(link, nullptr);
    Item* holder = nullptr;
    EXPECT_EQ(child->getFontTop(holder), link->getFont());

    // Without an href a click changes nothing.
    EXPECT_TRUE(link->OnMouseUpL(nullptr, 0, 0));
    link->OnMouseOver();
    EXPECT_EQ(link->getFont()->getColor(), grey);
    EXPECT_EQ(link->getFont()->getUnderline(), 1);
    link->OnMouseOut();
    // Back to 0 and not 2, because a click without an href does not mark the link as visited.
    EXPECT_EQ(link->getLinkState(), 0);
    EXPECT_FALSE(link->isVisited());

    // A "script:" href runs the text after the prefix instead of opening a page. With the target
    // _self the variable it sets can be read from the link itself.
    link->fun("href", script::ARGS("script:var clicked = 1;"));
    link->fun("target", script::ARGS("_self"));
    link->OnMouseOver();
    EXPECT_TRUE(link->OnMouseUpL(nullptr, 0, 0));
    EXPECT_EQ(var(link, "clicked"), "1");
    EXPECT_TRUE(link->isVisited());
    link->OnMouseOut();
    EXPECT_EQ(link->getLinkState(), 2);
    EXPECT_EQ(link->getFont()->getColor(), visited);
    EXPECT_EQ(link->stateFont(3).getColor(), visited);
    link->OnMouseOver();
    // The mouse takes precedence over visited: the link shows state 1 again although it has been
    // followed.
    EXPECT_EQ(link->getLinkState(), 1);
}

TEST_F(WebFrameTest, ALinkWithoutAPageRootTracesAndWorks)
{
    // There is no Html item above this link. The trace names the direct parent, and the click must
    // still run the href.
    windowA->lml("<B><A name=orphan href=\"script:var clicked = 2;\" target=_self></A></B>", "page.lml");
    auto* link = named<WebA>(windowA.get(), "orphan");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(traced("no htm parent=B\n"));
    EXPECT_TRUE(link->OnMouseUpL(nullptr, 0, 0));
    EXPECT_EQ(var(link, "clicked"), "2");
}

// The stereo settings.

static_assert(std::is_same_v<decltype(SurroundConfig::Type), int16_t>);
// Checked while compiling, so a changed field type stops the build. The types also matter below:
// the Type cases rely on the field having 16 bits.
static_assert(std::is_same_v<decltype(SurroundConfig::EyeDistance), float>);
static_assert(std::is_same_v<decltype(SurroundConfig::FocusDistance), float>);
static_assert(std::is_same_v<decltype(SurroundConfig::LeftEyeColor), int32_t>);
static_assert(std::is_same_v<decltype(SurroundConfig::RightEyeColor), int32_t>);
static_assert(std::is_same_v<decltype(SurroundConfig::UiEyeDistance), float>);

TEST_F(WebFrameTest, StereoValuesAreConvertedAndTypeIsNeverNegative)
{
    auto* s = dynamic_cast<SurroundConfig*>(windowA->__NEW(__FILE__, __LINE__, "SurroundConfig", windowA.get(), true));
    ASSERT_NE(s, nullptr);
    // The fields stand in their order.
    const auto* base = reinterpret_cast<const char*>(&s->Type);
    // Compares byte addresses within a real item. Only the order is fixed; gaps between the fields
    // are allowed.
    EXPECT_LT(base, reinterpret_cast<const char*>(&s->EyeDistance));
    EXPECT_LT(reinterpret_cast<const char*>(&s->EyeDistance), reinterpret_cast<const char*>(&s->FocusDistance));
    EXPECT_LT(reinterpret_cast<const char*>(&s->FocusDistance), reinterpret_cast<const char*>(&s->LeftEyeColor));
    EXPECT_LT(reinterpret_cast<const char*>(&s->LeftEyeColor), reinterpret_cast<const char*>(&s->RightEyeColor));
    EXPECT_LT(reinterpret_cast<const char*>(&s->RightEyeColor), reinterpret_cast<const char*>(&s->UiEyeDistance));

    struct TypeCase
    {
        const char* text;
        int16_t stored;
    };
    // The number is first reduced to 16 bits, then a negative result becomes 0. 40000 turns into
    // 40000 - 65536 = -25536 and is stored as 0, while 70000 turns into 70000 - 65536 = 4464,
    // which is positive and stays.
    for (const TypeCase& c : {TypeCase{"-3", 0}, TypeCase{"40000", 0}, TypeCase{"7", 7}, TypeCase{"70000", 4464}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s->fun("Type", script::ARGS(c.text)).state(), script::CFUNRESULT::OK);
        EXPECT_EQ(s->Type, c.stored);
        // 99 is none of the expected values, so the check after the property assignment cannot
        // pass on what the method call left behind.
        s->Type = 99;
        s->setvalue(script::CHashString("Type"), VREF(new script::StringObject(c.text)).get());
        EXPECT_EQ(s->Type, c.stored);
        script::CFUNRESULT read = s->script_getvalue(script::idOf("Type"));
        ASSERT_TRUE(read.hasValue());
        EXPECT_EQ(read.to_scriptobject()->to_long(), c.stored);
    }

    s->fun("EyeDistance", script::ARGS("0.065"));
    // The f suffix matters: 0.065 has no exact binary form, so the float in the field would not
    // equal the double literal.
    EXPECT_EQ(s->EyeDistance, 0.065f);
    s->fun("UiEyeDistance", script::ARGS("1.5"));
    EXPECT_EQ(s->UiEyeDistance, 1.5f);
    s->setvalue(script::CHashString("FocusDistance"), VREF(new script::StringObject("2.25")).get());
    EXPECT_EQ(s->FocusDistance, 2.25f);
    // 16711680 is 0xFF0000 and 255 is 0x0000FF, so swapped eyes would show, and the first value
    // would not survive being cut to 16 bits.
    s->fun("LeftEyeColor", script::ARGS("16711680"));
    s->fun("RightEyeColor", script::ARGS("255"));
    EXPECT_EQ(s->LeftEyeColor, 16711680);
    EXPECT_EQ(s->RightEyeColor, 255);

    // Without an argument: the alert, an error, the value kept.
    boxes.clear();
    EXPECT_TRUE(s->fun("FocusDistance", script::ARGS()).isError());
    EXPECT_EQ(s->FocusDistance, 2.25f);
    // The list of alerts was emptied just before the call, so this single entry belongs to it.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "立体效果参数不对,至少1个");

    // A copy is a new item with the same six values.
    SurroundConfig copy(*s);
    EXPECT_EQ(copy.Type, s->Type);
    EXPECT_EQ(copy.EyeDistance, 0.065f);
    EXPECT_EQ(copy.FocusDistance, 2.25f);
    EXPECT_EQ(copy.LeftEyeColor, 16711680);
    EXPECT_EQ(copy.RightEyeColor, 255);
    EXPECT_EQ(copy.UiEyeDistance, 1.5f);
    // The place in the tree is not copied. The copy is a local object, so it must not end up in a
    // parent's list.
    EXPECT_EQ(copy.getParent(), nullptr);
    SurroundConfig assigned;
    assigned = *s;
    EXPECT_EQ(assigned.EyeDistance, 0.065f);
    EXPECT_EQ(assigned.Type, s->Type);
}

TEST_F(WebFrameTest, TheLatestStereoItemIsTheWindowsVariable)
{
    windowA->lml("<SurroundConfig name=one></SurroundConfig>", "page.lml");
    Item* one = named(windowA.get(), "one");
    ASSERT_NE(one, nullptr);
    // Each new stereo item puts itself into a variable of its window. The second one below takes
    // over the variable although the first is still there.
    EXPECT_EQ(windowA->getOwnVar("SurroundConfig").get(), static_cast<script::ScriptObject*>(one));
    windowA->lml("<SurroundConfig name=two Type=1></SurroundConfig>", "page.lml");
    auto* two = named<SurroundConfig>(windowA.get(), "two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(windowA->getOwnVar("SurroundConfig").get(), static_cast<script::ScriptObject*>(two));
    // The attribute in the tag reaches the same Type value as the method and the property.
    EXPECT_EQ(two->Type, 1);
    // The variable belongs to the window that holds the item, so the other window has none.
    EXPECT_EQ(windowB->getOwnVar("SurroundConfig").get(), nullptr);
}
} // namespace
