// The garbage collector: reachability from the root, cycles, long chains,
// destructors that delete, pointers outliving owners, the default policy.
#include <gtest/gtest.h>

#include <set>

#include "qfxgc.h"

namespace
{
// Ids of the nodes that are constructed and not yet destroyed. Being a set, it counts an id once,
// so the nodes alive at one time need distinct ids for the comparisons to mean anything.
std::set<int> g_alive;

struct Node : gcBase
{
    explicit Node(int id) : id(id) { g_alive.insert(id); }
    ~Node() override
    {
        // The id goes first, then the owned node is deleted, which runs this same destructor for
        // it. A chain of owned nodes is therefore taken apart from the outside in.
        g_alive.erase(id);
        delete owned;
    }
    int id;
    // Giving this as owner makes the reference belong to the node. It then counts only while the
    // node itself is reachable, which is what lets a cycle of nodes become garbage.
    gcPtr<Node> next{this};
    gcPtr<Node> other{this};
    Node* owned = nullptr; // deleted with this node, outside the collector's view
};

class GcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(gcTactic::sm_pInstance, &gcDefaultTactic::Instance());
        gcBase::GarbageCallback();
        g_alive.clear();
        // The default policy measures growth from this count, so taking it anew keeps objects made
        // by earlier tests from triggering a collection in the middle of this one.
        gcDefaultTactic::Instance().m_nLastCount = gcBase::LiveCount();
    }
    void TearDown() override
    {
        // A test may have left the policy switched off. The test's local pointers are gone by now,
        // so this collection has to leave no node behind.
        gcDefaultTactic::Instance().SetEnable(1);
        gcBase::GarbageCallback();
        EXPECT_TRUE(g_alive.empty());
    }
};
} // namespace

TEST_F(GcTest, CyclesFromNothingGoAndWhatTheRootReachesStays)
{
    const long before = gcBase::LiveCount();
    gcPtr<Node> root; // a local: belongs to the root
    Node* a = new Node(1);
    Node* b = new Node(2);
    a->next = b;
    b->next = a;
    Node* c = new Node(3);
    Node* d = new Node(4);
    // Nodes 3 and 4 form a cycle just as 1 and 2 do; the only difference is that root will point
    // at one of them.
    c->next = d;
    d->other = c;
    root = c;
    new Node(5);
    EXPECT_EQ(gcBase::LiveCount(), before + 5);

    gcBase::GarbageCallback();
    EXPECT_EQ(g_alive, (std::set<int>{3, 4}));
    EXPECT_EQ(gcBase::LiveCount(), before + 2);
    EXPECT_EQ(root->next->id, 4);

    root = nullptr;
    gcBase::GarbageCallback();
    EXPECT_TRUE(g_alive.empty());
    EXPECT_EQ(gcBase::LiveCount(), before);
}

TEST_F(GcTest, GlobalStylePointersKeepTheirTargetsAcrossCollections)
{
    // A null owner ties the pointer to the root even though it lives on the heap, so node 1 stays
    // until the pointer itself is deleted.
    auto* global = new gcPtr<Node>(nullptr, new Node(1));
    for (int i = 0; i < 3; ++i)
    {
        new Node(100 + i);
        gcBase::GarbageCallback();
        EXPECT_EQ(g_alive, std::set<int>{1});
    }
    delete global;
    gcBase::GarbageCallback();
    EXPECT_TRUE(g_alive.empty());
}

TEST_F(GcTest, LongChainsAreMarkedWithoutRecursion)
{
    // Marking with one call level per node would need 200000 nested calls here, enough to exhaust
    // a usual stack.
    constexpr int kLength = 200000;
    gcPtr<Node> head(nullptr, new Node(0));
    Node* tail = head.get();
    for (int i = 1; i < kLength; ++i)
    {
        tail->next = new Node(i);
        tail = tail->next.get();
    }
    gcBase::GarbageCallback();
    EXPECT_EQ(g_alive.size(), size_t(kLength));
    head = nullptr;
    gcBase::GarbageCallback();
    EXPECT_TRUE(g_alive.empty());
}

TEST_F(GcTest, DestructorsMayDeleteOtherDoomedObjects)
{
    // Both are unreachable; whichever dies first deletes the other.
    Node* a = new Node(1);
    a->owned = new Node(2);
    // Node 2 is now both a reference the collector follows and an object node 1 deletes, so the
    // delete happens inside the collection that found both unreachable.
    a->next = a->owned;
    gcBase::GarbageCallback();
    EXPECT_TRUE(g_alive.empty());
}

TEST_F(GcTest, PointersThatOutliveTheirOwnerAreDetached)
{
    Node* owner = new Node(1);
    // The pointer is owned by node 1 but allocated apart from it. As nothing reaches node 1, its
    // reference does not keep node 2 alive either.
    auto* loose = new gcPtr<Node>(owner, new Node(2));
    gcBase::GarbageCallback();
    EXPECT_TRUE(g_alive.empty());
    EXPECT_EQ(loose->m_pOwner, nullptr);
    delete loose;

    // Re-linking moves a pointer between owners.
    gcPtr<Node> keep(nullptr, new Node(3));
    gcPtr<Node> moved(keep.get(), new Node(4));
    // A null owner hands the pointer from node 3 to the root. Node 3 then dies without keep, while
    // node 4 survives through moved.
    moved.__InitLink(nullptr);
    keep = nullptr;
    gcBase::GarbageCallback();
    EXPECT_EQ(g_alive, std::set<int>{4});
}

TEST_F(GcTest, DefaultPolicyCollectsBeyond1024NewObjects)
{
    struct Case
    {
        int garbage; // unreachable objects made before the trigger dies
        int enabled;
        bool collected; // whether deleting the trigger collected them
    };
    const Case cases[] = {
        {1024, 1, false},
        {1025, 1, true},
        {3000, 0, false},
    };
    for (const Case& c : cases)
    {
        gcBase::GarbageCallback();
        gcDefaultTactic& tactic = gcDefaultTactic::Instance();
        // The baseline is set after the collection, so each case starts with zero new objects
        // whatever the case before left behind.
        tactic.m_nLastCount = gcBase::LiveCount();
        tactic.SetEnable(c.enabled);
        for (int i = 0; i < c.garbage; ++i)
            new Node(i);
        // Deleting an object gives the policy its chance to collect. The trigger removes its own
        // id, so an empty set afterwards means that the garbage went too.
        delete new Node(-1);
        EXPECT_EQ(g_alive.empty(), c.collected) << c.garbage << " enabled " << c.enabled;
        if (c.collected)
        {
            // A collection by the policy also renews its baseline, so growth is counted from the
            // survivors.
            EXPECT_EQ(tactic.m_nLastCount, gcBase::LiveCount());
        }
        tactic.SetEnable(1);
    }
}
