// Game bodies that a page makes with "new CGameBody" in the game's test
// tree: the first 3D object of a window makes the window's 3D device, a
// child that holds the window, and none of it may keep the tree alive once
// the tree is deleted.
#include <gtest/gtest.h>

#include <string>

#include "gamelib/cbody/gamebody/cgamebody.h"
#include "loopbacktree.h"

namespace
{
struct Case
{
    const char* where; // "room" or "window"
    const char* script;
    const char* name; // the holder's variable that names the body
};

class GameBodyTree : public loopbacktree::LoopbackTree, public testing::WithParamInterface<Case>
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        itemsBefore = ItemSystem::OBJECTCOUNT;
        LoopbackTree::SetUp();
    }
    // Every item of the tree is gone with it, the screen included.
    void TearDown() override
    {
        LoopbackTree::TearDown();
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, itemsBefore);
    }

    int itemsBefore = 0;
};

TEST_P(GameBodyTree, ABodyMadeByAPageLetsTheTreeGoWhenItIsDeleted)
{
    const Case& c = GetParam();
    Item* holder = std::string(c.where) == "room" ? static_cast<Item*>(room.get()) : windowA.get();
    holder->lml(c.script);
    frames(2);
    ASSERT_NE(dynamic_cast<CGameBody*>(holder->getObjectOfValue(c.name)), nullptr);
    ASSERT_NE(windowA->getD3D(), nullptr) << "the body made the window's 3D device";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, GameBodyTree,
    testing::Values(Case{"room", "hero = new CGameBody;", "hero"},
                    Case{"window", "var hero = new CGameBody;", "hero"},
                    Case{"window", "hero = new CGameBody; hero.SetMyRid(5); hero.MyIsSelf();", "hero"},
                    Case{"window", "var gone = new CGameBody; gone.del();", "gone"}));
} // namespace
