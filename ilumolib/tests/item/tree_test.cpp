// The item tree: moving items between parents and windows, names, groups,
// look-up, deletion by name, and a large tree built, moved and torn down.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>

#include "itemtest.h"

using namespace itemtest;

namespace
{
// Flattens the child list into one comparable string, so a test can check order and holes at once.
// An empty slot prints as "_" and a child without a name as "?": a child "a", a hole and an
// unnamed child give "a,_,?". A parent that has no child list gives the empty string.
std::string names(Item* parent)
{
    std::string out;
    Child* list = parent->getChild();
    for (int i = 0; list && i < list->size(); ++i)
    {
        Item* it = list->elementAt(i);
        out += (i ? "," : "") + std::string(it ? (it->getName() ? it->getName() : "?") : "_");
    }
    return out;
}

using ItemTreeTest = TreeTest;

TEST_F(ItemTreeTest, SetParentOnTheSameParentOnlyReorders)
{
    Window* p = windowA.get();
    Probe* a = add(p, "a", "a");
    Probe* s = add(p, "s", "s");
    Probe* i = add(p, "i", "i");
    EXPECT_EQ(names(p), "a,s,i");

    // With no sibling given, the item keeps its place at the end, so the order text must not
    // change.
    i->setParent(p, nullptr);
    EXPECT_EQ(names(p), "a,s,i");
    EXPECT_EQ(i->getParent(), p);

    // A sibling means "directly before it": from a,s,i the item i goes in front of s. Only
    // neighbouring indexes are compared here, and a must still be at 0.
    i->setParent(p, s);
    EXPECT_EQ(p->indexOf(i) + 1, p->indexOf(s));
    // Counts how often the list holds i, because a reorder that inserted without removing the old
    // entry would still pass the index check above.
    int held = 0;
    for (int k = 0; k < p->getChild()->size(); ++k)
        held += p->getChild()->elementAt(k) == i;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(p->indexOf(a), 0);
}

TEST_F(ItemTreeTest, SetParentToTheParentItselfLinksWithoutListing)
{
    Probe* p = add(windowA.get(), "p");
    Ref<Probe> i(new Probe("i"));
    // Passing the parent as its own sibling is a special form: i gets its parent and window, but
    // no slot in p's child list.
    i->setParent(p, p);
    EXPECT_EQ(i->getParent(), p);
    EXPECT_EQ(i->getWindow(), windowA.get());
    // The answer is -2, as for the childless item in the look-up test, and not the -1 that b gives
    // for a refused item in the subtree test.
    EXPECT_EQ(p->indexOf(i.get()), -2);
    // A null parent is refused with a trace and the old link stays, so setParent cannot be used to
    // detach an item.
    i->setParent(nullptr, nullptr);
    EXPECT_EQ(i->getParent(), p);
    EXPECT_TRUE(keepingprobe::traced("set parent =NULL"));
    // Not listed, so no tidy pass drops it: take it apart by hand.
    i->__setParent(nullptr);
}

TEST_F(ItemTreeTest, MovingIntoAnotherWindowMovesTheWholeSubtree)
{
    Probe* i = add(windowA.get(), "i");
    Probe* c = add(i, "c");
    Probe* g = add(c, "g");
    // The chain is i > c > g, with a window hung under c and k inside that window. A window
    // answers itself from getWindow, so k belongs to inner although windowA is further up.
    Ref<Window> inner(new Window());
    inner->setParent(c, nullptr);
    Probe* k = add(inner.get(), "k");
    EXPECT_EQ(g->getWindow(), windowA.get());
    EXPECT_EQ(k->getWindow(), inner.get());

    // Within one window nothing is sent.
    Probe* other = add(windowA.get(), "other");
    i->setParent(other, nullptr);
    EXPECT_EQ(c->windowChanges + g->windowChanges, 0);

    // Crossing into windowB must reach each level below i exactly once, hence one change for both
    // c and g.
    i->setParent(windowB.get(), nullptr);
    EXPECT_EQ(i->getWindow(), windowB.get());
    EXPECT_EQ(c->getWindow(), windowB.get());
    EXPECT_EQ(g->getWindow(), windowB.get());
    EXPECT_EQ(c->windowChanges, 1);
    EXPECT_EQ(g->windowChanges, 1);
    // The items of a nested window stay in it.
    EXPECT_EQ(inner->getWindow(), inner.get());
    EXPECT_EQ(k->getWindow(), inner.get());
    EXPECT_EQ(k->windowChanges, 0);
    // The group follows the move as well: with no group item in between, it is the window the item
    // now belongs to.
    EXPECT_EQ(i->getGroup(), windowB.get());
    EXPECT_EQ(k->getGroup(), inner.get());
}

TEST_F(ItemTreeTest, AParentThatRefusesAChildDeletesIt)
{
    Probe* p = add(windowA.get(), "p");
    // An answer of 0 makes p turn down the child while add is still linking it.
    p->appendAnswer = 0;
    Probe* c = add(p, "c");
    EXPECT_TRUE(c->isDestroyed());
    // The refused child is marked as deleted but keeps its slot 0, which is why c can still be
    // asked after add returns.
    EXPECT_EQ(p->indexOf(c), 0);
    p->appendAnswer = 1;
    Probe* d = add(p, "d");
    EXPECT_TRUE(d->isActive());
}

TEST_F(ItemTreeTest, AnItemCannotMoveUnderItsOwnSubtree)
{
    Probe* a = add(windowA.get(), "a");
    Probe* b = add(a, "b");
    // Letting a hang under its own child would cut both off from the window and leave a ring that
    // no walk up the parents could finish.
    a->setParent(b, nullptr);
    EXPECT_EQ(a->getParent(), windowA.get());
    // append is a second way into the tree that does not pass through setParent, so it has to turn
    // down the loop on its own.
    b->append(a, nullptr, 1);
    EXPECT_EQ(a->getParent(), windowA.get());
    EXPECT_EQ(b->indexOf(a), -1);
    a->setParent(a, nullptr);
    EXPECT_EQ(a->getParent(), windowA.get());
    EXPECT_TRUE(keepingprobe::traced("set parent loop"));
}

TEST_F(ItemTreeTest, FindLooksAtAllChildrenBeforeDescending)
{
    const struct
    {
        const char* x;  // names of x's child and grandchild
        const char* xg;
        const char* y;  // name of y and of y's child
        const char* yc;
        // Levels searched below the direct children: 0 looks at x and y only, 1 adds x.c and y.c,
        // 2 adds x.g.
        int depth;
        const char* found; // tag of the answer
    } cases[] = {
        {"n", "-", "n", "-", 1, "y"},
        {"n", "-", "-", "n", 1, "x.c"},
        {"-", "n", "-", "n", 1, "y.c"},
        {"-", "n", "-", "n", 2, "x.g"},
        {"n", "-", "-", "-", 0, nullptr},
        {"-", "-", "-", "-", 1000, nullptr},
    };
    // Direct children come first, so in row one y wins over the deeper x.c. Below them the search
    // is not level by level: x's subtree is finished before y's is entered. With "n" on x.g and
    // y.c, depth 1 cannot reach x.g and finds y.c, while depth 2 finds x.g first.
    for (const auto& c : cases)
    {
        Ref<Probe> p(new Probe("p"));
        Probe* x = add(p.get(), "x", "x");
        Probe* xc = add(x, "x.c", c.x);
        add(xc, "x.g", c.xg);
        Probe* y = add(p.get(), "y", c.y);
        add(y, "y.c", c.yc);
        auto* found = static_cast<Probe*>(p->find("n", c.depth));
        EXPECT_EQ(found ? found->tag : std::string("none"), c.found ? c.found : "none") << c.depth;
        tearDown(p.get());
    }
    // An item that never had a child must answer each look-up without a child list to read.
    Ref<Probe> lone(new Probe());
    EXPECT_EQ(lone->find("n", 1000), nullptr);
    EXPECT_EQ(lone->indexOf(windowA.get()), -2);
    EXPECT_EQ((*lone)["n"], nullptr);
    EXPECT_EQ((*lone)[0], nullptr);

    // Deleted, untidied children are passed over.
    Probe* a = add(windowA.get(), "a", "dup");
    Probe* b = add(windowA.get(), "b", "dup");
    EXPECT_EQ(windowA->find("dup", 0), a);
    // The deleted a still sits in its slot before b, so the search has to skip it by its state and
    // not by its absence.
    a->del();
    EXPECT_EQ(windowA->find("dup", 0), b);
    EXPECT_EQ(windowA->find(nullptr, 0), nullptr);
}

TEST_F(ItemTreeTest, DeletingByNameStopsAtTheLimit)
{
    const struct
    {
        // The limit is tested after a deletion, so 0 removes one child just as 1 does; -1 sets no
        // limit.
        int most;
        int deleted;
    } cases[] = {{1, 1}, {0, 1}, {-1, 3}, {2, 2}};
    for (const auto& c : cases)
    {
        Ref<Probe> p(new Probe("p"));
        Probe* kids[] = {add(p.get(), "0", "same"), add(p.get(), "1", "other"), add(p.get(), "2", "same"),
                         add(p.get(), "3", "same")};
        EXPECT_EQ(p->delAllSubByName("same", c.most), c.deleted) << c.most;
        EXPECT_TRUE(kids[0]->isDestroyed());
        EXPECT_FALSE(kids[1]->isDestroyed());
        // The last "same" child goes only when all three matches do; a limit of 2 is used up by
        // the children at 0 and 2.
        EXPECT_EQ(kids[3]->isDestroyed(), c.deleted == 3);
        // Deleting only marks the children, so all four slots remain until a tidy and the kids
        // pointers can still be read.
        EXPECT_EQ(p->getChild()->size(), 4);
        tearDown(p.get());
    }
    Ref<Probe> p(new Probe("p"));
    EXPECT_EQ(p->delAllSubByName("same", -1), 0);
    add(p.get(), "a", "xaboutx");
    add(p.get(), "b", "nothing");
    // This variant matches anywhere in the name: "xaboutx" contains "about", "nothing" does not.
    EXPECT_EQ(p->delAllSubBySubName("about", -1), 1);
    EXPECT_EQ(p->delAllSubBySubName(nullptr, -1), 0);
    tearDown(p.get());
}

TEST_F(ItemTreeTest, NamesAreCopiedAndAmpersandNamesAreReported)
{
    Probe* a = add(windowA.get(), "a");
    std::string name = "first";
    a->setName(name.c_str());
    // Changing the caller's string afterwards shows whether the item kept its own copy or only the
    // pointer.
    name = "changed";
    EXPECT_STREQ(a->getName(), "first");
    // A null name is refused: the old name stays and a trace is written, but no message box
    // appears.
    a->setName(nullptr);
    EXPECT_STREQ(a->getName(), "first");
    EXPECT_TRUE(keepingprobe::traced("set Name null [Probe]"));
    EXPECT_TRUE(boxes.empty());
    // A leading '&' is reported in a box, yet the name is still stored.
    a->setName("&amp");
    EXPECT_STREQ(a->getName(), "&amp");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "do not use '&' as first word of m_pName");
}

// The first three names of a process given as "?..." texts (and one that
// only holds a '?').
bool firstGeneratedNamesCountFromZero()
{
    // A name that begins with '?' is replaced by "|" and the next counter value, whatever follows
    // the '?'. A '?' further in is ordinary text and must not use up a number.
    Ref<Probe> a(new Probe()), b(new Probe()), c(new Probe());
    a->setName("?anything");
    b->setName("?");
    c->setName("x?");
    return std::string(a->getName()) == "|0" && std::string(b->getName()) == "|1" &&
           std::string(c->getName()) == "x?";
}

// The generated-name counter is process-wide: checked in a fresh process.
TEST(ItemTreeDeathTest, TheFirstGeneratedNamesOfAProcessCountFromZero)
{
    // The threadsafe style starts the test program anew for the child. A plain fork would inherit
    // a counter that earlier tests may already have advanced.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The result travels as the exit code, 0 for the expected names, because the check runs in the
    // child process.
    EXPECT_EXIT(std::exit(firstGeneratedNamesCountFromZero() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST_F(ItemTreeTest, GroupsAndObjectTypes)
{
    Probe* g = add(windowA.get(), "g");
    Probe* c = add(g, "c");
    EXPECT_EQ(c->getGroup(), windowA.get());
    // isGroup answers 1 and not the stored 3, while a value of 2 does not make a group at all. The
    // child finds its group by walking up, so its answer changes without any call on the child.
    g->setGroup(3);
    EXPECT_EQ(g->isGroup(), 1);
    EXPECT_EQ(c->getGroup(), g);
    g->setGroup(2);
    EXPECT_EQ(c->getGroup(), windowA.get());
    EXPECT_EQ(screen->getGroup(), screen.get());
    Ref<Probe> lone(new Probe());
    // Without a parent there is no group, but the window falls back to the screen.
    EXPECT_EQ(lone->getGroup(), nullptr);
    EXPECT_EQ(lone->getWindow(), screen.get());
    c->setObjectType(99);
    EXPECT_EQ(c->getObjectType(), 99);
}

TEST_F(ItemTreeTest, TheEnginesTreeNodePartReachesTheTree)
{
    Ref<Probe> p(new Probe("p"));
    Ref<Probe> a(new Probe("a"));
    // The calls go through the engine's base type, so they reach the item tree only by virtual
    // dispatch.
    script::ScrivoObject* node = p.get();
    EXPECT_TRUE(node->node_append(a.get()));
    EXPECT_EQ(a->node_getParent(), p.get());
    EXPECT_EQ(node->node_size(), 1);
    EXPECT_EQ(node->node_getChild(0), a.get());
    // Both refusals answer false: an item cannot be appended to itself, and an object that is no
    // item cannot enter the tree.
    EXPECT_FALSE(node->node_append(p.get()));
    Ref<script::ScrivoObject> plain(new script::ScrivoObject());
    EXPECT_FALSE(node->node_append(plain.get()));
    EXPECT_TRUE(node->node_remove(a.get()));
    // The slot still counts in node_size, yet a second removal must not find the item in it.
    EXPECT_FALSE(node->node_remove(a.get()));
    EXPECT_EQ(node->node_size(), 1); // the slot stays until a tidy
    EXPECT_TRUE(node->__tidy());
    a->__setParent(nullptr);
}

// An item that keeps a source text, as pages and images do.
class Sourced : public Probe
{
    LUMO_SCRIPT_CLASS(Sourced, "Sourced", Probe, Probe)

public:
    void setSrc(const char* text) override { src = text ? text : ""; }
    const char* getSrc() override { return hasSrc ? src.c_str() : nullptr; }
    std::string src;
    // When false, getSrc answers null, which sets "has no source" apart from an empty source.
    bool hasSrc = true;
};

TEST_F(ItemTreeTest, ReplacingTheSourceChangesItsFirstOccurrence)
{
    const struct
    {
        const char* src;
        const char* from;
        const char* to;
        const char* after;
    } cases[] = {
        {"img/a.tga;img/a.tga", "a.tga", "b.tga", "img/b.tga;img/a.tga"},
        {"img/a.tga", "zzz", "b", "img/a.tga"},
        {"img/a.tga", nullptr, "b", "img/a.tga"},
        {"img/a.tga", "a", nullptr, "img/a.tga"},
        {"abc", "abc", "", "abc"}, // an empty outcome is not stored
    };
    // Only the first match is replaced, so the second "a.tga" in row one stays. A null on either
    // side leaves the source as it was.
    for (const auto& c : cases)
    {
        Ref<Sourced> s(new Sourced());
        s->src = c.src;
        s->replaceSrc(c.from, c.to);
        EXPECT_EQ(s->src, c.after) << c.src << " " << (c.from ? c.from : "null");
    }
    Ref<Sourced> none(new Sourced());
    none->hasSrc = false;
    // With getSrc answering null there is no text to search, and the call must leave src empty.
    none->replaceSrc("a", "b");
    EXPECT_EQ(none->src, "");
}

TEST_F(ItemTreeTest, TheUpdateCheckFollowsTheModeVisibilityAndDeletion)
{
    const struct
    {
        // Mode 2 updates even when hidden, 1 only while visible, 0 not at all. Deletion overrides
        // the mode, as the last row shows.
        uint8_t mode;
        bool visible;
        bool deleted;
        int updates;
    } cases[] = {
        {2, true, false, 1}, {2, false, false, 1}, {1, true, false, 1},
        {1, false, false, 0}, {0, true, false, 0}, {2, true, true, 0},
    };
    for (const auto& c : cases)
    {
        Probe* p = add(windowA.get(), "p");
        p->enableUpdate(c.mode);
        p->setVisible(c.visible);
        if (c.deleted)
            p->del();
        p->_updateChk();
        EXPECT_EQ(p->updates, c.updates) << int(c.mode) << c.visible << c.deleted;
        EXPECT_EQ(p->getEnableUpdate(), c.mode);
    }
}

TEST_F(ItemTreeTest, ObjectCountFollowsConstructionAndDestruction)
{
    // Compared as a difference, because the fixture's own windows and screen are items too.
    int before = ItemSystem::OBJECTCOUNT;
    {
        Ref<Probe> a(new Probe());
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, before + 1);
        add(a.get(), "c");
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, before + 2);
        // Taking the tree apart frees the child, while a lives on through its Ref until the block
        // ends.
        tearDown(a.get());
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, before + 1);
    }
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, before);
}

// A thousand items built, moved between parents and before siblings,
// deleted from both ends and torn down in shuffled orders. The sanitizers
// watch every step; the count of live items must come back.
TEST_F(ItemTreeTest, AThousandItemsBuiltMovedAndTornDownInShuffledOrders)
{
    // Fixed seeds make each shuffled run repeatable, so a failure can be replayed from the seed
    // printed at the end.
    for (unsigned seed : {1u, 2u, 3u})
    {
        std::mt19937 rng(seed);
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        Ref<Window> root(new Window());
        root->setParent(screen.get(), nullptr);
        // Index 0 is the root. Each new item picks its parent from those already listed, so
        // everything hangs below the root.
        std::vector<Item*> all{root.get()};
        for (int i = 0; i < 1000; ++i)
        {
            Probe* p = new Probe();
            p->setName(("n" + std::to_string(i)).c_str());
            p->setParent(all[pick(all.size())], nullptr);
            all.push_back(p);
        }
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, startCount + 1001);
        // Nothing is deleted in this phase, so the raw pointers in all stay valid while the tree
        // keeps the items alive.
        for (int m = 0; m < 2000; ++m)
        {
            // Starts at 1 so that the root is not moved. The target may be the item itself or lie
            // in its own subtree; such moves are refused, which keeps the tree connected.
            Item* it = all[1 + pick(all.size() - 1)];
            Item* to = all[pick(all.size())];
            Item* sibling = nullptr;
            if (Child* list = to->getChild(); list && list->size() > 0)
                sibling = list->elementAt(static_cast<int>(pick(static_cast<size_t>(list->size()))));
            it->setParent(to, sibling);
            // Tidying only every 500 moves lets vacated slots pile up, so later moves have to work
            // on lists with holes.
            if (m % 500 == 0)
                root->__tidy();
        }
        EXPECT_NE(root->find("n999", 1000), nullptr);
        // Delete from both ends of the root's list, tidying now and then.
        for (int k = 0; k < 50 && root->getChild()->activeSize() > 0; ++k)
        {
            Child* list = root->getChild();
            int first = 0;
            Item* front = list->findActiveItemAfter(first);
            Item* back = list->findLastOf(0);
            if (front)
                front->del();
            // With one active child left, front and back are the same item, which must not be
            // deleted twice.
            if (back && !back->isDestroyed())
                back->del();
            if (k % 7 == 0)
                root->__tidy();
        }
        // Then whatever is left, in shuffled order.
        root->__tidy();
        // Held while they are deleted: a deleted ancestor takes its subtree
        // with it, and a tidy would free them under the loop.
        std::vector<Ref<Item>> rest;
        // Gathers the items depth first. It is a std::function because the lambda has to call
        // itself by name.
        std::function<void(Item*)> collect = [&](Item* i)
        {
            for (int k = 0; i->getChild() && k < i->getChild()->size(); ++k)
                if (Item* c = i->getChild()->elementAt(k))
                {
                    rest.emplace_back(c);
                    collect(c);
                }
        };
        collect(root.get());
        std::shuffle(rest.begin(), rest.end(), rng);
        for (size_t k = 0; k < rest.size(); ++k)
        {
            rest[k]->del();
            if (k % 97 == 0)
                root->__tidy();
        }
        // The order matters for the count: the held references go first, then the tree, then the
        // root's own Ref, and last the screen's slot for it. A reference left over at any stage
        // would keep an item alive.
        rest.clear();
        tearDown(root.get());
        root = nullptr;
        screen->__tidy(); // drops the deleted window itself
        EXPECT_EQ(ItemSystem::OBJECTCOUNT, startCount) << seed;
    }
}
} // namespace
