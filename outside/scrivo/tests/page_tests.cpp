// The page reader: a page builds the expected tree of objects, attributes
// applied in written order.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
class Page : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TItem* child(ScrivoObject* o, int i) { return dynamic_cast<TItem*>(o->node_getChild(i)); }

// The tree under o as "class(src)[children]" text.
std::string shape(ScrivoObject* o)
{
    std::string s;
    for (int i = 0; i < o->node_size(); ++i)
    {
        ScrivoObject* c = o->node_getChild(i);
        if (i)
            s += " ";
        s += c->getLmlClassName();
        if (auto* t = dynamic_cast<TItem*>(c); t && !t->src.empty())
            s += "(" + t->src + ")";
        if (c->node_size())
            s += "[" + shape(c) + "]";
    }
    return s;
}

TEST_F(Page, BuildsTheTreeWithAttributesInOrder)
{
    const char* page = "<!-- a page -->\n"
                       "<TItem src=first value=3 src('second') note=\"a b\">\n"
                       "  Hello\n"
                       "  <ITEM src=inner>\n"
                       "    <leaf src=img1>\n"
                       "    after leaf\n"
                       "  </item>\n"
                       "  <leaf src=img2/>\n"
                       "</titem>\n"
                       "<item;src=second;value=4>";
    VREF first = root->scripttxt(page, "page.lml");
    EXPECT_EQ(shape(root), "TItem(second)[item(inner)[leaf(img1)] leaf(img2)] item(second)");
    TItem* top = child(root, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(first.get(), top);
    EXPECT_EQ(top->calls, (std::vector<std::string>{"set src:first", "set value:3", "src:second", "appendString:\n  Hello\n  "}));
    EXPECT_EQ(top->value, 3);
    EXPECT_EQ(textOf(top->getVar("note")), "a b"); // not a property: a variable
    TItem* inner = child(top, 0);
    ASSERT_NE(inner, nullptr);
    // The leaf takes no children: the text after it goes to its parent.
    EXPECT_EQ(inner->text, "\n    after leaf\n  ");
    EXPECT_EQ(child(root, 1)->value, 4);
    EXPECT_STREQ(top->getCreateFile(), "page.lml");
    EXPECT_EQ(top->getCreateLine(), 2);
    EXPECT_TRUE(printed().empty()) << printed().front();
}

TEST_F(Page, LmlBlocksRunInTheirElementAndHandlersRegister)
{
    const char* page = "<item src=a OnClick=\"clicked = args[0];\">\n"
                       "<lml>\n"
                       "  var fromPage = src + \"<b>\";\n"
                       "  void helper() { return 5; }\n"
                       "</lml>\n"
                       "</item>";
    root->scripttxt(page, "handlers.lml");
    TItem* it = child(root, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(textOf(it->getVar("fromPage")), "a<b>");
    EXPECT_EQ(it->fun("helper", Argument()).value()->to_long(), 5);
    it->scriptprc("OnClick", ARGS(9L));
    EXPECT_EQ(it->getVar("clicked")->to_long(), 9);
}

TEST_F(Page, ErrorsInPagesNameTheirLine)
{
    root->scripttxt("<item>\n\n<lml>\n x = 1;\n y = ;\n</lml>\n<nosuch a=1>\n</item>", "bad.lml");
    EXPECT_TRUE(logged("bad.lml:5: unexpected ';'"));
    EXPECT_TRUE(logged("bad.lml:7: no class nosuch"));
    // Handler code compiles with the page's line numbers.
    clearLogs();
    root->scripttxt("<item\n OnClick=\"x = ;\">", "attr.lml");
    EXPECT_TRUE(logged("attr.lml:2: unexpected ';'"));
}

TEST_F(Page, AnUnclosedQuoteIsReportedAndTheRestOfThePageIsRead)
{
    const char* page = "<item src=first>\n"
                       "<item name=t src=\"Not clicked yet></item>\n"
                       "<item src=third OnClick=\"bump();\"></item>\n"
                       "<leaf src=fourth>\n";
    root->scripttxt(page, "pages/quote.lml");
    EXPECT_EQ(shape(root), "item(first)[item(Not clicked yet) item(third) leaf(fourth)]");
    EXPECT_TRUE(logged("pages/quote.lml:2: unclosed quote in the value of src"));
    // Reported once, and nothing is read as a call of the handler's code.
    EXPECT_EQ(printed().size(), 2u) << (printed().empty() ? "" : printed().front());
    EXPECT_FALSE(logged("no function"));
    EXPECT_TRUE(logged("pages/quote.lml:1: <item> opened here is not closed"));
}

TEST_F(Page, AMissingEndTagIsReportedWithTheLineItOpenedOn)
{
    root->scripttxt("<item src=list>\n  <item src=a></item>\n  <item src=b>\n  <leaf src=c>\n</item>\n", "list.lml");
    // </item> closes the inner b: the outer list stays open to the end.
    EXPECT_EQ(shape(root), "item(list)[item(a) item(b)[leaf(c)]]");
    ASSERT_EQ(printed().size(), 1u);
    EXPECT_TRUE(logged("list.lml:1: <item> opened here is not closed"));
}

TEST_F(Page, TextStartingWithATagIsAPage)
{
    root->scripttxt("  <item src=x>", nullptr);
    ASSERT_EQ(root->node_size(), 1);
    // The gml built-in lml reads pages too.
    run(root, "lml(\"<leaf src=y>\");");
    ASSERT_EQ(root->node_size(), 2);
    EXPECT_EQ(child(root, 1)->src, "y");
}

TEST_F(Page, ObjectsThatTakeNoChildrenGetNone)
{
    root->enableChild(false);
    root->scripttxt("<item>", "x.lml");
    EXPECT_EQ(root->node_size(), 0);
    // The object is made all the same; it has no parent.
    EXPECT_TRUE(printed().empty());
}
} // namespace
