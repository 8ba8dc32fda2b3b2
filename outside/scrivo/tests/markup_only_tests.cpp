// Page text read as markup only: the tree is built, no gml runs.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Each test gets its own root and starts with empty logs.
class MarkupOnly : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(MarkupOnly, TagsAndAttributesBuildTheTreeButNoScriptRuns)
{
    root->pagetxtMarkupOnly("<item name=a OnClick=\"hit = 1;\">\n<lml>ran = 1;</lml>\n<item name=b/>\n</item>",
                            "http://x.example/p.lml");
    auto* item = dynamic_cast<TItem*>(root->node_getChild(0));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->node_size(), 1);
    EXPECT_EQ(item->getPrcCode("OnClick"), nullptr);
    EXPECT_FALSE(item->getVar("ran"));
    EXPECT_TRUE(logged("untrusted page, handler OnClick not run: [http://x.example/p.lml]"));
    EXPECT_TRUE(logged("untrusted page, lml block not run: [http://x.example/p.lml:2: ]"));

    // Not markup: nothing runs.
    clearLogs();
    // A text that is no markup is refused as a whole and answers false.
    EXPECT_FALSE(root->pagetxtMarkupOnly("ran = 2;", "http://x.example/s.gml"));
    EXPECT_FALSE(root->getVar("ran"));
    EXPECT_TRUE(logged("untrusted page, script not run: [http://x.example/s.gml]"));

    // Afterwards scripts run again.
    root->scripttxt("ran = 3;");
    // The same root runs a script again, so the restriction holds only for the one call.
    EXPECT_EQ(root->getVar("ran")->to_long(), 3);
}
} // namespace
