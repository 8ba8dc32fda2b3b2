// Trees built by the engine's page reader through the tree-node part.
#include <string>

#include "itemtest.h"

using namespace itemtest;

namespace
{
// A page item whose attributes are recorded in the order they are applied.
class PageBox : public Item
{
    LUMO_SCRIPT_CLASS(PageBox, "PageBox", Item, Item)
    SCRIVO_MEMBER_TABLE(PageBox, Item)

public:
    std::string log;
};

const script::MemberTable& PageBox::scriptMemberTable()
{
    using M = script::Members<PageBox>;
    // Built on the first call and shared by all boxes afterwards, as a function-local static.
    static const script::MemberTable t = script::MemberTable::make<PageBox, Item>({
        M::setter("name",
                  [](PageBox& b, script::MemberArgs& a)
                  {
                      b.setName(std::string(a.text(0)).c_str());
                      // Logs a fixed word instead of the value, so the log shows when the name was
                      // applied relative to the other attributes.
                      b.log += "name,";
                      return true;
                  }),
        M::setter("step",
                  [](PageBox& b, script::MemberArgs& a)
                  {
                      b.log += std::string(a.text(0)) + ",";
                      return true;
                  }),
        M::method("mark",
                  [](PageBox& b, script::MemberArgs& a)
                  {
                      b.log += "mark(" + std::string(a.text(0)) + "|" + std::string(a.text(1)) + "),";
                      return script::Ret::ok();
                  }),
    });
    return t;
}

class PageTest : public TreeTest
{
protected:
    // Runs before the first test, so the page and __NEW can make boxes by name. The instance
    // registered here already exists when a test reads OBJECTCOUNT.
    static void SetUpTestSuite() { script::ScrivoObject::addClass("PageBox", new PageBox()); }
};

TEST_F(PageTest, APageBuildsANestedTreeOfItems)
{
    // The windows already count as objects, so the page is measured as a difference: top, left,
    // right and deep make four.
    int before = ItemSystem::OBJECTCOUNT;
    EXPECT_TRUE(windowA->runScriptFromeFile(LUMO2_ITEM_FIXTURES "/tree.lml"));
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, before + 4);

    auto* top = dynamic_cast<PageBox*>(windowA->find("top", 0));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getParent(), windowA.get());
    EXPECT_EQ(top->getWindow(), windowA.get());
    EXPECT_EQ(top->log, "name,one,two,");
    EXPECT_STREQ(top->getLmlClassName(), "PageBox");

    // The second argument of find limits the depth, with 0 for direct children. The path is
    // windowA, top, left, deep, so top is found at 0, left at 1 and deep at 2.
    auto* deep = dynamic_cast<PageBox*>(windowA->find("deep", 1000));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->log, "name,mark(x|y),four,");
    EXPECT_EQ(windowA->find("deep", 1), nullptr);
    EXPECT_EQ(windowA->find("deep", 2), deep);
    EXPECT_EQ(deep->getParent(), windowA->find("left", 1));
    EXPECT_EQ(deep->getWindow(), windowA.get());

    // Children stand in page order.
    Child* kids = top->getChild();
    ASSERT_NE(kids, nullptr);
    ASSERT_EQ(kids->size(), 2);
    EXPECT_STREQ(kids->elementAt(0)->getName(), "left");
    EXPECT_STREQ(kids->elementAt(1)->getName(), "right");
    EXPECT_EQ(static_cast<PageBox*>(kids->elementAt(1))->log, "name,five,");
}

TEST_F(PageTest, NewMakesRegisteredClassesUnderTheOwner)
{
    for (bool flag : {false, true})
    {
        // The class was registered as "PageBox", so this also checks that the lookup ignores
        // letter case. Both values of the flag must attach the new item to windowB, which gives
        // the two children counted below.
        Item* made = windowB->__NEW(__FILE__, __LINE__, "pagebox", windowB.get(), flag);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<PageBox*>(made), nullptr);
        EXPECT_EQ(made->getParent(), windowB.get());
    }
    EXPECT_EQ(windowB->getChild()->size(), 2);
    EXPECT_EQ(windowB->__NEW(__FILE__, __LINE__, "NoSuchClass", windowB.get(), true), nullptr);
}
} // namespace
