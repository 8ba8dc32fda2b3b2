// Pages: the page tags and their classes, style texts and style classes, the
// document items a page builds (page root, body, blocks, breaks, no-wrap
// groups, images, title, style and lml blocks).
#include <string>
#include <utility>
#include <vector>

#include "charclass.h"
#include "cssclass.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "scripttest.h"
#include "webpage.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A leaf of a fixed size.
class Block : public Item
{
    LUMO_SCRIPT_CLASS(Block, "PageTestBlock", Item, Item)
};

// Every test starts with the script classes registered, windowA at 640 by 480 and the current path
// set to a temporary folder of its own. Files a test writes into dir can therefore be named in
// markup without a folder, as in src="part.lml".
class WebPageTest : public TreeTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the lines after it dereference windowA, which
        // this class does not create.
        TreeTest::SetUp();
        InitAllClass(windowA.get());
        // Classes an earlier test may have put under these names.
        adddHtmlClass();
        // The fixture page test looks for a fillRect of exactly 640 by 480 and gives its Graphics
        // the same size, so these numbers have to change together.
        windowA->setSize(640, 480);
        File::setCurPath(dir.path().c_str());
    }
    void TearDown() override
    {
        // The window handles are dropped first, then the tree under the screen is torn down, and
        // only then is garbage collected, so the collection runs after the fixture has let go of
        // both windows.
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // Makes the page root through its class name, the way markup names it. A wrong class is
    // reported here and comes back as null.
    Html* page(Item* parent)
    {
        auto* h = dynamic_cast<Html*>(parent->__NEW(__FILE__, __LINE__, "Html", parent, true));
        EXPECT_NE(h, nullptr);
        return h;
    }
    static Pairs pairsOf(script::ScrivoObject* root, const char* name)
    {
        Pairs out;
        VREF v = root->getOwnVar(name);
        auto* css = dynamic_cast<CSSCLASS*>(v.get());
        if (!css)
            return {{"<none>", ""}};
        // The pairs are copied in stored order with repeats kept, so "div { a: 1; b: 2 }" followed
        // by "div { a: 3 }" reads as a, b, a.
        for (int i = 0; i < css->size(); ++i)
            out.push_back(css->at(i));
        return out;
    }
    // The first item below root (root included) whose name is name.
    template <class T = Item> T* named(Item* root, const char* name)
    {
        // The cast gives null both when no item has the name and when the item found is not a T,
        // so a test that asserts on the result checks the type as well.
        return dynamic_cast<T*>(root->find(name, 1000));
    }
    // An item may have no child list at all, which counts as zero children.
    static int childCount(Item* item) { return item->getChild() ? item->getChild()->size() : 0; }

    TempDir dir;
};

TEST_F(WebPageTest, TheTagsRegisterInTableOrderAndImgMakesThePageImage)
{
    // The whole vector is compared, so order and count matter too: a tag added to the table has to
    // be added here at the same position.
    const std::vector<std::string> expected = {"DIVITEM", "div",  "p",     "li",    "FONT",   "B",   "head",
                                               "META",    "A",    "nobr",  "br",    "Html",   "body", "img",
                                               "title",   "style", "iframe", "lml", "SurroundConfig"};
    size_t n = 0;
    const PageTag* tags = pageTags(n);
    std::vector<std::string> names;
    for (size_t i = 0; i < n; ++i)
        names.emplace_back(tags[i].name);
    EXPECT_EQ(names, expected);

    // The class behind each tag, as a page makes it.
    const std::vector<std::pair<const char*, const char*>> classes = {
        {"DIVITEM", "Div2"}, {"div", "Div3"},     {"p", "Div3"},         {"li", "Div3"},
        {"FONT", "WebFont"}, {"B", "WebFont"},    {"head", "WebFont"},   {"META", "WebFont"},
        {"A", "WebA"},       {"nobr", "WebNobr"}, {"br", "WebBr"},       {"Html", "Html"},
        {"body", "BODY"},    {"img", "WebImg"},   {"title", "WebTitle"}, {"iframe", "iframe"},
        {"SurroundConfig", "SurroundConfig"}};
    // The style and lml tags are in the table but not in this list; the fixture page test at the
    // end checks the classes behind those two.
    for (const auto& [tag, cls] : classes)
    {
        SCOPED_TRACE(tag);
        // The window may already have children, so the new item is found by position: with 3
        // children before, it is the fourth, at index 3.
        const int before = childCount(windowA.get());
        windowA->lml((std::string("<") + tag + "></" + tag + ">").c_str(), "page.lml");
        ASSERT_EQ(childCount(windowA.get()), before + 1);
        Item* made = windowA->getChild()->elementAt(before);
        // Several tags share one class but each item remembers its own tag: <p> makes a Div3 whose
        // markup name is still "p".
        EXPECT_STREQ(made->getClassName(), cls);
        EXPECT_STREQ(made->getLmlClassName(), tag);
    }
    // DebugPage has no tag in the table above, yet it has to be registered as a script class.
    EXPECT_TRUE(script::ScrivoObject::hasClass("DebugPage"));
}

// Style texts: what each defines on the page root.
TEST_F(WebPageTest, StyleTextsDefineClassesOnThePageRoot)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<const char*, Pairs>> classes; // "<none>": absent
    };
    const Pairs none = {{"<none>", ""}};
    // A class is stored as STYLE_ plus the selector in upper case. Property names become lower
    // case while values keep their case, so "Color : Red" gives color and Red. A selector list
    // ends at a line break, a hyphenated tag name is cut at the hyphen, and a block without its
    // closing brace defines nothing.
    const std::vector<Case> cases = {
        {".a, .b { color: red }", {{"STYLE_.A", {{"color", "red"}}}, {"STYLE_.B", {{"color", "red"}}}}},
        {".a,\n.b { color: red }", {{"STYLE_.A", {{"color", "red"}}}, {"STYLE_.B", none}}},
        {"my-box { x: 1 }", {{"STYLE_MY", {{"x", "1"}}}, {"STYLE_MY-BOX", none}, {"STYLE_BOX", none}}},
        {"div { a: 1; b: 2 }\r\ndiv { a: 3 }", {{"STYLE_DIV", {{"a", "1"}, {"b", "2"}, {"a", "3"}}}}},
        {"<!--\r\n.c { a: 1 }\r\n-->", {{"STYLE_.C", {{"a", "1"}}}}},
        {".e { }", {{"STYLE_.E", {}}}},
        {".f {}", {{"STYLE_.F", {}}}},
        {"no braces here", {{"STYLE_NO BRACES HERE", none}, {"STYLE_NO", none}}},
        {".u { a: 1 } .v { b: 2", {{"STYLE_.U", {{"a", "1"}}}, {"STYLE_.V", none}}},
        {".d { Color : Red ; font-size:12px }", {{"STYLE_.D", {{"color", "Red"}, {"font-size", "12px"}}}}},
        // The value's tail after its colon becomes the next name.
        {".t { url: http://x/y; z: 2 }", {{"STYLE_.T", {{"url", "http"}, {"//x/y", "z"}}}}},
        {".g { A:1\r\nB:2 }", {{"STYLE_.G", {{"a", "1"}, {"b", "2"}}}}},
        {"a:hover { color: blue }", {{"STYLE_A:HOVER", {{"color", "blue"}}}}},
    };
    // Each case gets a new page root that is deleted afterwards. The first two cases both define
    // .a, and on a shared root the .b of the first would still be there when the second expects
    // none.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Ref<Html> root(page(windowA.get()));
        root->addStyleDefine(c.text);
        for (const auto& [name, pairs] : c.classes)
            EXPECT_EQ(pairsOf(root.get(), name), pairs) << name;
        root->del();
    }
    // Text without any brace is dropped silently; the error trace belongs to a blank selector,
    // which the next test covers.
    EXPECT_FALSE(traced("addStyleDefine err :no braces here\n"));
}

TEST_F(WebPageTest, ABlankSelectorTracesTheWholeTextAndKeepsEarlierClasses)
{
    Html* root = page(windowA.get());
    // The second block has no selector. The text before it and the text after it are both well
    // formed, which shows where parsing ends.
    const char* text = ".a { x: 1 } { y: 2 } .z { w: 3 }";
    root->addStyleDefine(text);
    EXPECT_TRUE(traced(std::string("addStyleDefine err :") + text + "\n"));
    EXPECT_EQ(pairsOf(root, "STYLE_.A"), (Pairs{{"x", "1"}}));
    // Parsing stops at the blank selector, so the valid .z block behind it is lost as well.
    EXPECT_EQ(pairsOf(root, "STYLE_.Z"), (Pairs{{"<none>", ""}}));
}

TEST_F(WebPageTest, AStyleClassAppliesInOrderAndATagClassOnlyToLaterItems)
{
    // The markup is handled in order: early exists before the style block is read, late is made
    // after it. Both div rules go into one class as two bgcolor pairs, red and then green, and are
    // applied one after the other.
    windowA->lml("<Html name=root><div name=early></div>"
                 "<style>div { bgcolor: #FF0000 } div { bgcolor: #00FF00 } .wide { width: 77 }</style>"
                 "<div name=late></div><FONT name=classed class=\"WIDE\"></FONT><FONT name=plain></FONT></Html>",
                 "page.lml");
    Item* early = named(windowA.get(), "early");
    Item* late = named(windowA.get(), "late");
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    // Both sides of the comparisons go through toRgb, so the test does not depend on how a colour
    // is packed into an int.
    const int green = late->toRgb("#00FF00");
    EXPECT_EQ(late->getBgColor(), green); // the later pair wins
    EXPECT_NE(early->getBgColor(), green);
    // Checked against red too, since an early item that had received only the first pair would
    // also differ from green.
    EXPECT_NE(early->getBgColor(), late->toRgb("#FF0000"));
    // A class named by the item's class attribute (any case).
    EXPECT_EQ(named(windowA.get(), "classed")->getWidth(), 77);
    EXPECT_NE(named(windowA.get(), "plain")->getWidth(), 77);
}

TEST_F(WebPageTest, AStyleBlockOutsideAPageRootDefinesNothing)
{
    windowA->lml("<div name=host><style>.x { a: 1 }</style></div>", "page.lml");
    // Both the window and the block's direct parent are checked, so a definition that landed on
    // either of them would be noticed.
    EXPECT_EQ(pairsOf(windowA.get(), "STYLE_.X"), (Pairs{{"<none>", ""}}));
    EXPECT_EQ(pairsOf(named(windowA.get(), "host"), "STYLE_.X"), (Pairs{{"<none>", ""}}));
}

TEST_F(WebPageTest, APageRootShownInAWindowIsWhiteAndInAFrameHasNoBackground)
{
    windowA->lml("<Html name=top></Html>", "page.lml");
    Item* top = named(windowA.get(), "top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getBgColor(), top->toRgb("#FFFFFF"));

    // The frame is made directly rather than by markup, so that the page can be run inside it with
    // the frame's own lml call.
    Item* frame = windowA->__NEW(__FILE__, __LINE__, "iframe", windowA.get(), true);
    ASSERT_NE(frame, nullptr);
    frame->lml("<Html name=inner></Html>", "page.lml");
    Item* inner = named(frame, "inner");
    ASSERT_NE(inner, nullptr);
    // A new item supplies the default background, so the test need not spell out the value that
    // stands for none.
    Ref<Item> fresh(new Block());
    EXPECT_EQ(inner->getBgColor(), fresh->getBgColor());
}

TEST_F(WebPageTest, BlocksTakeTheirFixedWidthElseTheirClipAncestorsClientWidth)
{
    windowA->lml("<Html name=root><DIVITEM name=item></DIVITEM><div name=d></div><p name=p></p><li name=li></li>"
                 "<div name=fixed width=200></div><div name=percent width=\"50%\"></div></Html>",
                 "page.lml");
    Item* root = named(windowA.get(), "root");
    ASSERT_NE(root, nullptr);
    for (const char* name : {"item", "d", "p", "li", "percent"})
    {
        SCOPED_TRACE(name);
        // Div3 items pass this cast as well, so the width rule is checked on one base class for
        // all the block tags.
        auto* block = named<Div2>(windowA.get(), name);
        ASSERT_NE(block, nullptr);
        // -1 means no fixed width. A percentage counts as none, so the 50% block ends up at the
        // full client width here and not at half of it.
        EXPECT_EQ(block->getFixedWidth(), -1);
        // The requested width of 5 is replaced by the ancestor's client width, while the requested
        // height of 9 is kept.
        block->setSize(5, 9);
        EXPECT_EQ(block->getWidth(), block->__findEnableClipParent()->getClientWidth());
        EXPECT_EQ(block->getHeight(), 9);
    }
    auto* fixed = named<Div2>(windowA.get(), "fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->getFixedWidth(), 200);
    EXPECT_EQ(fixed->getWidth(), 200);
    // With a fixed width the request is ignored as well: asking for 500 leaves 200.
    fixed->setSize(500, 10);
    EXPECT_EQ(fixed->getWidth(), 200);
}

TEST_F(WebPageTest, ANobrIsAsWideAsItsChildrenBeforeTheyAreLaidOut)
{
    Ref<WebNobr> nobr(new WebNobr());
    nobr->setParent(windowA.get(), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        Block* b = new Block();
        b->setParent(nobr.get(), nullptr);
        // The widths add up and the tallest child decides the height: 40 + 40 + 40 = 120, and the
        // largest of 10, 11 and 12 is 12.
        b->setSize(40, 10 + i);
    }
    Block* hidden = new Block();
    hidden->setParent(nobr.get(), nullptr);
    // Far larger than the others, so counting this invisible child in either direction would break
    // the expected 120 by 12.
    hidden->setSize(500, 500);
    hidden->setVisible(false);
    nobr->__adjustPosAndSize(nobr.get());
    EXPECT_EQ(nobr->getWidth(), 120);
    EXPECT_EQ(nobr->getHeight(), 12);
}

TEST_F(WebPageTest, BreaksAndImagesTakeNoTextOrChildren)
{
    windowA->lml("<Html name=root><FONT name=host><br name=br>text after</br><img name=im>more</img></FONT></Html>",
                 "page.lml");
    auto* br = named<WebBr>(windowA.get(), "br");
    auto* im = named<WebImg>(windowA.get(), "im");
    ASSERT_NE(br, nullptr);
    ASSERT_NE(im, nullptr);
    // The texts inside the two tags must not turn into character items below them.
    EXPECT_EQ(childCount(br), 0);
    EXPECT_EQ(childCount(im), 0);
    EXPECT_FALSE(br->isHtmlEnableChild());
    EXPECT_FALSE(im->isHtmlEnableChild());
    EXPECT_EQ(br->getFont()->getEnterHeight(), 10001);
    EXPECT_EQ(br->getWidth(), 2);
    EXPECT_EQ(br->getHeight(), 2);
}

TEST_F(WebPageTest, TitleKeepsItsTextAndWritesItBack)
{
    windowA->lml("<Html><title name=t>First</title></Html>", "page.lml");
    auto* title = named<WebTitle>(windowA.get(), "t");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(title->getTitle(), "First");
    // Despite its name, appendString replaces the title: the result is "Second", not
    // "FirstSecond".
    title->appendString("Second", 0);
    EXPECT_EQ(title->getTitle(), "Second");
    qfx_singlebyte::XString out;
    // The text written back starts with the class name WebTitle, not with the tag title, and has
    // no closing tag.
    title->getLmlstring(nullptr, out);
    EXPECT_STREQ(static_cast<const char*>(out), "<WebTitle>Second");
}

TEST_F(WebPageTest, StyleRunsAreJoinedAndEachIsParsedOnArrival)
{
    windowA->lml("<Html name=root><style name=s>.a { x: 1 }</style></Html>", "page.lml");
    Item* root = named(windowA.get(), "root");
    auto* style = named<WebStyle>(windowA.get(), "s");
    ASSERT_NE(style, nullptr);
    EXPECT_FALSE(style->isVisible());
    EXPECT_EQ(pairsOf(root, "STYLE_.A"), (Pairs{{"x", "1"}}));
    EXPECT_EQ(pairsOf(root, "STYLE_.B"), (Pairs{{"<none>", ""}}));
    // A later run is parsed by itself as soon as it arrives, so .b is defined on the root without
    // the block being read again.
    style->appendString(".b { y: 2 }", 0);
    EXPECT_EQ(pairsOf(root, "STYLE_.B"), (Pairs{{"y", "2"}}));
    EXPECT_EQ(style->getStyleText(), ".a { x: 1 }\r\n.b { y: 2 }");

    // Written back, each line break becomes CR LF.
    qfx_singlebyte::XString out;
    style->getLmlstring(nullptr, out);
    // The single CR LF that joins the two runs comes out as two, which is why an empty line stands
    // between the rules.
    EXPECT_EQ(std::string(out), "<style>\r\n<!--\r\n.a { x: 1 }\r\n\r\n.b { y: 2 }\r\n-->\r\n");
    style->fun("href", script::ARGS("site.css"));
    EXPECT_EQ(style->getHref(), "site.css");
    style->getLmlstring(nullptr, out);
    // A search limited to position 0 is a test for the prefix. It also shows that getLmlstring
    // replaces the contents of out, since appended text would leave the earlier plain <style> in
    // front.
    EXPECT_EQ(std::string(out).rfind("<style href=\"site.css\">\r\n<!--\r\n", 0), 0u);
}

TEST_F(WebPageTest, LmlTextRunsInItsParentAndItsSrcLoadsIntoTheParent)
{
    // The file has to exist before the page runs, because the src is loaded during the lml call
    // below.
    writeFile(dir / "/part.lml", "<FONT name=loaded></FONT>");
    windowA->lml("<Html name=root><div name=host><lml>var ran = 7;</lml><lml><FONT name=made></FONT></lml>"
                 "<lml src=\"part.lml\"></lml></div></Html>",
                 "page.lml");
    Item* host = named(windowA.get(), "host");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(var(host, "ran"), "7");
    ASSERT_NE(named(host, "made"), nullptr);
    // The items an lml block makes become children of the block's parent, not of the block itself.
    EXPECT_EQ(named(host, "made")->getParent(), host);
    ASSERT_NE(named(host, "loaded"), nullptr);
    EXPECT_EQ(named(host, "loaded")->getParent(), host);
}

TEST_F(WebPageTest, AnLmlThatLoadsItsOwnFileStopsAtTheNestingBound)
{
    writeFile(dir / "/self.lml", "<FONT></FONT><lml src=\"self.lml\"></lml>");
    Ref<Item> host(windowA->__NEW(__FILE__, __LINE__, "FONT", windowA.get(), true));
    host->lml("<lml src=\"self.lml\"></lml>", "page.lml");
    EXPECT_TRUE(traced("lml nested too deep, not run: [self.lml]\n"));
    // Everything lands in host. The outer text adds one lml, and each permitted run of the file
    // adds a FONT and an lml, hence 1 + 2 per run. With a bound of 3 that would be 7 children, the
    // last of them the lml that is refused.
    EXPECT_EQ(childCount(host.get()), 1 + WebLml::kMaxNesting * 2);
}

TEST_F(WebPageTest, TheBodyFillsItsClipAncestorWithMargins)
{
    windowA->lml("<Html name=root><body name=b><FONT>x</FONT></body></Html>", "page.lml");
    auto* body = named<BODY>(windowA.get(), "b");
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->getName(), "b");
    int l = 0, t = 0, r = 0, b = 0;
    body->getMargin(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{12, 12, 12, 12}));
    EXPECT_TRUE(body->getEnableSystemMenu());
    Item2D* clip = body->__findEnableClipParent();
    // Unlike the blocks, the body ignores both requested values: width and height are each
    // replaced by the clip ancestor's client size.
    body->setSize(3, 4);
    EXPECT_EQ(body->getWidth(), clip->getClientWidth());
    EXPECT_EQ(body->getHeight(), clip->getClientHeight());
    Ref<BODY> fresh(new BODY());
    // A body has this name until markup gives it another, as name=b does above.
    EXPECT_STREQ(fresh->getName(), "SYSTEM::BODY");
}

// The tree below item, one line per item that is not a character: depth,
// tag and class; and the count of character items.
void describe(Item* item, int depth, std::vector<std::string>& out, int& chars, int from = 0)
{
    // The start index applies to the top level only; the recursive call leaves it at 0, so nested
    // children are all visited.
    for (int i = from; item->getChild() && i < item->getChild()->size(); ++i)
    {
        Item* c = item->getChild()->elementAt(i);
        // A destroyed item can still be in its parent's list and must not show up as part of the
        // tree.
        if (c->isDestroyed())
            continue;
        if (auto* ch = dynamic_cast<CharClass*>(c))
        {
            // Characters are counted rather than listed, and one without a source is left out of
            // the count.
            chars += ch->getSrc() ? 1 : 0;
            continue;
        }
        // An item not made from a tag may have no markup name, and building a string from null is
        // undefined, so an empty text is used.
        const char* tag = c->getLmlClassName();
        out.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + (tag ? tag : "") + ":" + c->getClassName());
        describe(c, depth + 1, out, chars);
    }
}

TEST_F(WebPageTest, AFixturePageWithEveryTagBuildsAndDrawsItsTree)
{
    // The window may already hold what the class registry's start text left
    // in it; only the page's items are described.
    const int before = windowA->getChild() ? windowA->getChild()->size() : 0;
    ASSERT_TRUE(windowA->runScriptFromeFile(LUMO2_ITEM_FIXTURES "/everytag.lml"));
    std::vector<std::string> tree;
    int chars = 0;
    describe(windowA.get(), 0, tree, chars, before);
    const std::vector<std::string> expected = {
        "Html:Html",
        "  head:WebFont",
        "    META:WebFont",
        "    title:WebTitle",
        "  style:WebStyle",
        "  body:BODY",
        "    DIVITEM:Div2",
        "    div:Div3",
        "      p:Div3",
        "      li:Div3",
        "    FONT:WebFont",
        "    B:WebFont",
        "    A:WebA",
        "    nobr:WebNobr",
        "    br:WebBr",
        "    img:WebImg",
        "    iframe:iframe",
        "    lml:WebLml",
        "    SurroundConfig:SurroundConfig",
    };
    EXPECT_EQ(tree, expected);
    EXPECT_EQ(chars, 14); // "ab" to "mn"; the title's and the blocks' texts are not characters
    auto* body = named<BODY>(windowA.get(), "body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(var(body, "lmlran"), "1");
    EXPECT_EQ(named<WebTitle>(windowA.get(), "t")->getTitle(), "QQQ");
    // The tag also publishes its item as a window variable of the same name. The cast brings both
    // pointers to one base type, so that they compare as the same object.
    EXPECT_EQ(windowA->getOwnVar("SurroundConfig").get(),
              static_cast<script::ScriptObject*>(named(windowA.get(), "sc")));
    EXPECT_EQ(named(windowA.get(), "p")->getBgColor(), body->toRgb("#00FF00"));

    body->startTypeset();
    // Declared before the Graphics that points at it, so it is destroyed after it.
    ixgraphicsrecord rec;
    Graphics g;
    g.setFlatrender(&rec);
    g.setSize(640, 480);
    named(windowA.get(), "root")->paint(&g);
    std::string drawn;
    std::string hot;
    bool white = false;
    for (const GfxCall& call : rec.calls())
    {
        const std::string text = call.text();
        if (text.rfind("drawChar(\"", 0) == 0)
        {
            // The prefix drawChar(" is 10 characters long, so index 10 holds the drawn character.
            const char code = text[10];
            drawn += code;
            if (code == 'g' || code == 'h')
                hot += text.substr(text.rfind(", ") + 2);
        }
        if (text.rfind("fillRect(0, 0, 640, 480, 0x00FFFFFF)", 0) == 0)
            white = true;
    }
    EXPECT_TRUE(white) << testing::PrintToString(rec.texts());
    EXPECT_EQ(drawn, "abcdefghijklmn");
    EXPECT_EQ(hot, "0x00FF0000)0x00FF0000)");
    g.setFontObj(nullptr);
}
} // namespace
