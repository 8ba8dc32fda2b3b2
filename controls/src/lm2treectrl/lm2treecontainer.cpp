// The tree container's flowing layout.
#include "lm2treectrl/lm2treecontainer.h"

#include <algorithm>
#include <vector>

#include "child.h"
#include "scrivomembers.h"

namespace
{
// Running state of one level: x and y are where the next item goes, lineHeight is the tallest item
// on the open line, width and height the extent so far.
struct Level
{
    int x = 0;
    int y = 0;
    int width = 0;
    int lineHeight = 0;
    int height = 0;
};

// The live children of an item, held: a child's procedure may change the
// list while the level is laid out.
std::vector<script::VREFT<Item>> childrenOf(Item* item)
{
    std::vector<script::VREFT<Item>> out;
    if (Child* list = item->getChild())
        for (int i = 0; i < list->size(); ++i)
            if (Item* c = list->elementAt_Activee(i))
                out.emplace_back(c);
    return out;
}

Level layoutLevel(Item* parent);

// Places one item and moves on. Items of 30x20, 50x10 with "_rtn" and 40x15 land at (0,0), (30,0)
// and (0,20) and give a level of 80x35.
void layoutChild(Item* item, Level& level)
{
    // A hidden item takes no room and its branch is not entered.
    if (item->isDestroyed() || !item->isVisible())
        return;
    item->scriptprc("OnTreeNodeShowChg");
    // The script just run may have destroyed the item.
    if (item->isDestroyed())
        return;
    item->setPos(level.x, level.y);
    Child* list = item->getChild();
    if (list && list->activeSize() > 0 && !item->getVar("_disabletypeset"))
    {
        // The branch is laid out first, because the item's size, used below, comes from it.
        const Level inner = layoutLevel(item);
        item->setSize(inner.width, inner.height);
    }
    level.x += item->getWidth();
    level.width = std::max(level.width, level.x);
    level.lineHeight = std::max(level.lineHeight, item->getHeight());
    // Ends the line only after the item itself was counted in it.
    if (item->getVar("_rtn"))
    {
        level.x = 0;
        level.y += level.lineHeight;
        level.lineHeight = 0;
    }
    level.height = std::max(level.height, level.y + level.lineHeight);
}

Level layoutLevel(Item* parent)
{
    Level level;
    for (const script::VREFT<Item>& child : childrenOf(parent))
        layoutChild(child.get(), level);
    return level;
}
} // namespace

// Scripts of the nodes run during the layout and may delete the container, so it is held and
// checked again before it is resized.
void LM2TreeContainer::_adjustChildPosSize()
{
    script::VREFT<Item> keep(this);
    const Level level = layoutLevel(this);
    if (!isDestroyed())
        setSize(level.width, level.height);
}

void LM2TreeContainer::update()
{
    // The count before this update: the first two updates lay out.
    const unsigned long before = getUpdateCount();
    script::VREFT<Item> keep(this);
    Item::update();
    if (before < 2 && !isDestroyed())
        _adjustChildPosSize();
}

const script::MemberTable& LM2TreeContainer::scriptMemberTable()
{
    using M = script::Members<LM2TreeContainer>;
    static const script::MemberTable t = script::MemberTable::make<LM2TreeContainer, Item>({
        M::event("OnTreeNodeShowChg", "() run on each shown node item as the container lays its nodes out"),
        M::method("OnTreeNodeShowChg",
                  [](LM2TreeContainer& c, script::MemberArgs&)
                  {
                      c._adjustChildPosSize();
                      return script::Ret::ok();
                  })
            .doc("() lays the tree out again (after a branch opened or closed)"),
    });
    return t;
}
