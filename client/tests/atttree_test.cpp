// The attack tree: results of MyCompare by the modes the lists carry, the
// stored form, and the bounded reader on truncated, negative-count and
// too-deep blobs (each held in a block of exactly its size, so that a read
// past it is caught by the address checker).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamelib/cbody/hitrule/ksatttree.h"
#include "xmem.h"

namespace
{
// A key list of (key, mode) pairs, owning its elements.
struct Keys
{
    Keys(std::initializer_list<AttKey> list) : keys(list)
    {
        for (AttKey& k : keys)
            ptrs.push_back(&k);
    }
    std::vector<AttKey> keys;
    std::vector<AttKey*> ptrs;
};

// The hit rule's lists: attacker, state start time, attack definition,
// weapon with the modes (0, 1, 0, 0).
Keys hit(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return Keys{{a, 0}, {b, 1}, {c, 0}, {d, 0}};
}

std::string encode(const ksAttTree& tree)
{
    xmem buffer(__FILE__, __LINE__, "atttree_test", 64, 64);
    tree.WriteToBinary(&buffer);
    return std::string(buffer.getBuf(), buffer.getSize());
}

// Every stored path as text: "7,100,5,9,0" (the trailing node's key last).
void paths(const ksAttTree& node, std::string prefix, std::vector<std::string>& out)
{
    if (node.Children().empty())
    {
        out.push_back(prefix);
        return;
    }
    for (const auto& child : node.Children())
        paths(*child, prefix + (prefix.empty() ? "" : ",") + std::to_string(child->Key()), out);
}
std::vector<std::string> paths(const ksAttTree& root)
{
    std::vector<std::string> out;
    if (!root.Children().empty())
        paths(root, "", out);
    return out;
}

// Little-endian words of a hand-made blob.
std::string words(std::initializer_list<int32_t> values)
{
    std::string out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(char(uint32_t(v) >> (8 * i) & 0xff));
    return out;
}

// Reads the bytes from a heap block of exactly their size.
int readExact(ksAttTree& tree, const std::string& bytes)
{
    std::unique_ptr<char[]> block(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(block.get(), bytes.data(), bytes.size());
    return tree.ReadFromBinary(block.get(), int(bytes.size()));
}

TEST(AttTree, AnEmptyTreeTakesAListAsAChainEndingInAnEmptyNode)
{
    for (size_t n : {1u, 3u, 4u})
    {
        Keys k{{11, 0}, {22, 1}, {33, 2}, {44, 0}};
        k.ptrs.resize(n);
        ksAttTree root;
        EXPECT_EQ(root.MyCompare(k.ptrs, 0), 0) << n;
        const std::string bytes = encode(root);
        ASSERT_EQ(bytes.size(), 12 * (n + 2)) << n;
        // The root (0, 0, one child), then each element's key and mode with
        // one child, then the trailing node (0, 0, none).
        std::string expected = words({0, 0, 1});
        for (size_t i = 0; i < n; ++i)
            expected += words({k.keys[i].key, k.keys[i].mode, 1});
        expected += words({0, 0, 0});
        EXPECT_EQ(bytes, expected) << n;
        // The same list again is known and changes nothing.
        EXPECT_EQ(root.MyCompare(k.ptrs, 0), 1) << n;
        EXPECT_EQ(encode(root), bytes) << n;
    }
}

TEST(AttTree, AnEmptyListIsAlwaysKnown)
{
    ksAttTree root;
    const std::vector<AttKey*> none;
    EXPECT_EQ(root.MyCompare(none, 0), 1);
    EXPECT_TRUE(root.Children().empty());
    Keys k = hit(1, 2, 3, 4);
    root.MyCompare(k.ptrs, 0);
    EXPECT_EQ(root.MyCompare(none, 0), 1);
    EXPECT_EQ(root.EncodedSize(), 72);
}

TEST(AttTree, TheHitRulesModesReplaceALaterAttackAndKeepAnEarlierOneBeside)
{
    struct Case
    {
        Keys incoming;
        int32_t result;
        std::vector<std::string> after;
    };
    Case cases[] = {
        {hit(7, 200, 5, 9), -2, {"7,200,5,9,0"}},
        {hit(7, 50, 5, 9), 0, {"7,100,5,9,0", "7,50,5,9,0"}},
        {hit(7, 100, 5, 9), 1, {"7,100,5,9,0"}},
        {hit(7, 100, 6, 9), 0, {"7,100,5,9,0", "7,100,6,9,0"}},
        {hit(8, 100, 5, 9), 0, {"7,100,5,9,0", "8,100,5,9,0"}},
    };
    for (Case& c : cases)
    {
        ksAttTree root;
        Keys stored = hit(7, 100, 5, 9);
        ASSERT_EQ(root.MyCompare(stored.ptrs, 0), 0);
        EXPECT_EQ(root.MyCompare(c.incoming.ptrs, 0), c.result) << c.after[0];
        EXPECT_EQ(paths(root), c.after);
    }
}

TEST(AttTree, AStaleNodeBelowTheRootEmptiesItAndTheListIsNotStored)
{
    ksAttTree root;
    Keys stored{{5, 1}, {1, 0}};
    Keys other{{3, 0}, {1, 0}};
    root.MyCompare(stored.ptrs, 0);
    root.MyCompare(other.ptrs, 0);
    ASSERT_EQ(root.Children().size(), 2u);
    // 9 > 5 at the first, monotonic node: every child of the root goes.
    Keys later{{9, 1}, {1, 0}};
    EXPECT_EQ(root.MyCompare(later.ptrs, 0), -1);
    EXPECT_TRUE(root.Children().empty());
    EXPECT_EQ(encode(root), words({0, 0, 0}));
}

TEST(AttTree, AWildcardNodeMatchesEveryKey)
{
    ksAttTree root;
    Keys stored{{5, 2}, {1, 0}};
    root.MyCompare(stored.ptrs, 0);
    for (int32_t key : {5, -3, 77})
    {
        Keys incoming{{key, 0}, {1, 0}};
        EXPECT_EQ(root.MyCompare(incoming.ptrs, 0), 1) << key;
    }
    Keys deeper{{77, 0}, {2, 0}};
    EXPECT_EQ(root.MyCompare(deeper.ptrs, 0), 0);
    EXPECT_EQ(paths(root), (std::vector<std::string>{"5,1,0", "5,2,0"}));
    EXPECT_EQ(ksAttTree::CompareKey(4, root.Children()[0]), 1);
}

TEST(AttTree, TheStoredFormReadsBackAndIsAppendedToExistingChildren)
{
    ksAttTree source;
    Keys a = hit(1, 10, 2, 3), b = hit(4, 20, 5, 6);
    source.MyCompare(a.ptrs, 0);
    source.MyCompare(b.ptrs, 0);
    const std::string bytes = encode(source);

    ksAttTree copy;
    EXPECT_EQ(readExact(copy, bytes), int(bytes.size()));
    EXPECT_EQ(encode(copy), bytes);

    ksAttTree holder;
    Keys c = hit(9, 9, 9, 9);
    holder.MyCompare(c.ptrs, 0);
    EXPECT_EQ(readExact(holder, bytes), int(bytes.size()));
    EXPECT_EQ(paths(holder), (std::vector<std::string>{"9,9,9,9,0", "1,10,2,3,0", "4,20,5,6,0"}));

    // CopyFrom goes through the same form; null is refused.
    ksAttTree other;
    EXPECT_FALSE(other.CopyFrom(nullptr));
    EXPECT_TRUE(other.CopyFrom(&holder));
    EXPECT_EQ(encode(other), encode(holder));
    EXPECT_EQ(other.ReadFromBinary(nullptr, 12), 0);
    EXPECT_EQ(encode(other), encode(holder));
}

TEST(AttTree, BadBlobsAreRefusedWithoutReadingPastTheColumn)
{
    ksAttTree source;
    Keys a = hit(1, 10, 2, 3), b = hit(4, 20, 5, 6);
    source.MyCompare(a.ptrs, 0);
    source.MyCompare(b.ptrs, 0);
    const std::string good = encode(source);

    // A chain of the given depth below the root.
    auto chain = [](int depth)
    {
        std::string out;
        for (int i = 0; i < depth; ++i)
            out += words({i, 0, 1});
        return out + words({0, 0, 0});
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        int result;
    };
    std::vector<Case> cases = {
        {"negative count", words({0, 0, -1}), -1},
        {"count past the bytes", words({0, 0, 2}) + words({1, 0, 0}), -1},
        {"huge count", words({0, 0, 0x7fffffff}) + words({1, 0, 0}), -1},
        {"negative count below", words({0, 0, 1}) + words({1, 0, -5}), -1},
        {"short node", std::string("\x01\x02\x03", 3), -1},
        {"nothing", std::string(), -1},
        {"deepest allowed", chain(64), 65 * 12},
        {"one level deeper", chain(65), -1},
    };
    for (size_t cut = 1; cut < good.size(); cut += 5)
        cases.push_back({"truncated", good.substr(0, cut), -1});
    // Bytes after a whole tree are not read.
    cases.push_back({"trailing bytes", good + words({1, 2, 3}), int(good.size())});
    for (const Case& c : cases)
    {
        ksAttTree tree;
        Keys mine = hit(9, 9, 9, 9);
        tree.MyCompare(mine.ptrs, 0);
        const std::string before = encode(tree);
        EXPECT_EQ(readExact(tree, c.bytes), c.result) << c.what << " " << c.bytes.size();
        if (c.result < 0)
        {
            EXPECT_EQ(encode(tree), before) << c.what;
        }
    }
}
} // namespace
