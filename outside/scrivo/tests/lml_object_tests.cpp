// <lml> blocks become objects of a registered lml class.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Does what the page library's lml class does: src and href load the file
// into the parent, the raw text runs in the parent.
class TLml : public TItem
{
public:
    // Gives an object with an empty got, so what one block records does not show up in another.
    ScrivoObject* clone(const char*, unsigned) override { return new TLml(); }
    const char* getClassName() override { return "TLml"; }
    // Takes src and href and hands other names to TItem. The load goes through the parent, so the
    // object must already hang in the tree when its attributes are set; without a parent the value
    // is only recorded.
    bool script_setvalue(int id, ScriptObject* v, const char* name, ScrivoObject* owner) override
    {
        // The ids are looked up once, at the first call, and kept for later ones.
        static const int kSrc = ScrivoObject::hascord("src"), kHref = ScrivoObject::hascord("href");
        if (id != kSrc && id != kHref)
            return TItem::script_setvalue(id, v, name, owner);
        // Recorded before the file runs, so the entry is there whatever the load does.
        got.push_back(std::string(name) + "=" + textOf(v));
        if (ScrivoObject* parent = node_getParent())
            parent->runScriptFromeFile(textOf(v).c_str());
        return true;
    }
    // The text between the tags arrives as one call of appendString with the raw text as first
    // argument. It is recorded, then run in the parent, so names in it resolve there and not in
    // this object.
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        static const int kAppend = ScrivoObject::hascord("appendString");
        if (id != kAppend)
            return TItem::script_callfunc(id, args, extra);
        got.push_back("text=" + textOf(args[0]));
        if (ScrivoObject* parent = node_getParent())
            parent->scripttxt(textOf(args[0]).c_str());
        return CFUN_OK;
    }
    // What reached the object, in order of arrival: "src=..." or "href=..." for an attribute,
    // "text=..." for the block's text.
    std::vector<std::string> got;
};

// Knows one file name and answers false for others, leaving out untouched. The script adds one at
// each run, so the tests can tell two loads from one.
bool serveInclude(void*, const char* name, std::string& out)
{
    if (std::string(name) != "inc.gml")
        return false;
    out = "included = included + 1;";
    return true;
}

class LmlObjects : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        // Must come before a page is read, as the class decides whether a block becomes an object
        // or just runs.
        ScrivoObject::addClass("lml", new TLml());
        ScrivoObject::setFileReader(&serveInclude, nullptr);
        clearLogs();
    }
    // The class and the file reader are set on ScrivoObject itself, not on root, so they would
    // stay in force for later tests in the same program.
    void TearDown() override
    {
        ScrivoObject::removeClass("lml");
        ScrivoObject::setFileReader(nullptr, nullptr);
    }
    VREFT<TItem> root;
};

// Both elements load the same file into the item around them: included has no value at first,
// becomes 1 through src and 2 through href. It is read from the item, which shows where the script
// ran.
TEST_F(LmlObjects, SrcAndHrefReachTheObjectWhichLoadsIntoItsParent)
{
    root->scripttxt("<item>\n<lml src=\"inc.gml\"></lml>\n<lml href=\"inc.gml\"/>\n</item>", "p.lml");
    auto* item = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->node_size(), 2);
    auto* first = dynamic_cast<TLml*>(item->node_getChild(0));
    auto* second = dynamic_cast<TLml*>(item->node_getChild(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A single entry: an element without text between its tags gets no appendString call.
    EXPECT_EQ(first->got, (std::vector<std::string>{"src=inc.gml"}));
    EXPECT_EQ(second->got, (std::vector<std::string>{"href=inc.gml"}));
    EXPECT_EQ(item->getVar("included")->to_long(), 2);
    EXPECT_STREQ(first->getCreateFile(), "p.lml");
    EXPECT_EQ(first->getCreateLine(), 2);
    EXPECT_TRUE(printed().empty()) << printed().front();
}

// The block reads src, which only the item has, and gets "a"; with "<b>" added that makes "a<b>".
// The tag inside the quotes must stay text and not be read as markup.
TEST_F(LmlObjects, ABlockIsAnObjectInTheTreeThatRunsItsTextInTheParent)
{
    root->scripttxt("<item src=a>\n<lml>\n var fromPage = src + \"<b>\";\n</lml>\n</item>", "b.lml");
    auto* item = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->node_size(), 1);
    auto* block = dynamic_cast<TLml*>(item->node_getChild(0));
    ASSERT_NE(block, nullptr);
    // The text comes with the line breaks next to the tags still in it.
    EXPECT_EQ(block->got, (std::vector<std::string>{"text=\n var fromPage = src + \"<b>\";\n"}));
    EXPECT_EQ(textOf(item->getVar("fromPage").get()), "a<b>");
    // Written back with the page as an lml element.
    qfx_singlebyte::XString markup;
    block->getLmlstring(nullptr, markup);
    EXPECT_EQ(std::string(markup), "<lml");
}

// With no class registered the block leaves no node behind, and x is set on the item itself.
// TearDown removes the class again, so a second removal must do no harm.
TEST_F(LmlObjects, WithoutTheClassABlockRunsInItsElement)
{
    ScrivoObject::removeClass("lml");
    root->scripttxt("<item>\n<lml>x = 3;</lml>\n</item>", "c.lml");
    auto* item = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->node_size(), 0);
    EXPECT_EQ(item->getVar("x")->to_long(), 3);
}
} // namespace
