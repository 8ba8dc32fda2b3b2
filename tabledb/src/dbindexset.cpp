// Index sets (dbindexset.h).
#include "dbindexset.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "dbradixsort.h"

namespace
{
// Used by build when the key offsets need more than 32 bits, so that offset and slot no longer fit
// together in one 64-bit word.
struct WideEntry
{
    uint64_t key; // key - lowest key
    uint32_t slot;
};
} // namespace

DbIndexSet::~DbIndexSet()
{
    clear();
}

// Picks the first leaf whose last key is not below key, then searches inside it. That leaf's last
// key guarantees a hit, so the position is always below count and the iterator never rests past a
// leaf's end, which comparisons with end() rely on.
DbIndexSet::iterator DbIndexSet::lower_bound(int64_t key) const
{
    size_t leaf = size_t(std::lower_bound(m_Last.begin(), m_Last.end(), key) - m_Last.begin());
    if (leaf == m_Leaves.size())
        return end();
    const Leaf* node = m_Leaves[leaf];
    return iterator(this, leaf,
                    uint32_t(std::lower_bound(node->keys, node->keys + node->count, key) - node->keys));
}

// Entries of one key may span several leaves. With leaves ending in 10, 20, 20, 30 and key 20,
// this search goes to the fourth leaf, while lower_bound starts in the second.
DbIndexSet::iterator DbIndexSet::upper_bound(int64_t key) const
{
    size_t leaf = size_t(std::upper_bound(m_Last.begin(), m_Last.end(), key) - m_Last.begin());
    if (leaf == m_Leaves.size())
        return end();
    const Leaf* node = m_Leaves[leaf];
    return iterator(this, leaf,
                    uint32_t(std::upper_bound(node->keys, node->keys + node->count, key) - node->keys));
}

// For an absent key both searches stop at the same place, so the range is empty.
std::pair<DbIndexSet::iterator, DbIndexSet::iterator> DbIndexSet::equal_range(int64_t key) const
{
    return {lower_bound(key), upper_bound(key)};
}

// Walks the entries of key one by one, so the cost grows with the number of duplicates.
size_t DbIndexSet::count(int64_t key) const
{
    size_t n = 0;
    const iterator last = end();
    for (iterator it = lower_bound(key); it != last && it.key() == key; ++it)
        ++n;
    return n;
}

void DbIndexSet::insert(int64_t key, uint32_t slot)
{
    if (m_Leaves.empty())
    {
        appendEntry(key, slot);
        return;
    }
    // The first leaf whose last key is above key takes the entry after its
    // entries of key; past every leaf it goes at the very end.
    size_t leaf = size_t(std::upper_bound(m_Last.begin(), m_Last.end(), key) - m_Last.begin());
    // No leaf ends above key, so key is at least the largest key held and can be appended without
    // breaking the order.
    if (leaf == m_Leaves.size())
    {
        appendEntry(key, slot);
        return;
    }
    Leaf* node = m_Leaves[leaf];
    uint32_t at = uint32_t(std::upper_bound(node->keys, node->keys + node->count, key) - node->keys);
    if (node->count == kLeafEntries)
    {
        // Split in halves; the entry goes into the half that holds its place.
        Leaf* right = newLeaf();
        const uint32_t half = kLeafEntries / 2;
        right->count = kLeafEntries - half;
        std::memcpy(right->keys, node->keys + half, right->count * sizeof(int64_t));
        std::memcpy(right->slots, node->slots + half, right->count * sizeof(uint32_t));
        node->count = half;
        const int64_t rightLast = m_Last[leaf];
        m_Leaves.insert(m_Leaves.begin() + std::ptrdiff_t(leaf) + 1, right);
        m_Last.insert(m_Last.begin() + std::ptrdiff_t(leaf) + 1, rightLast);
        m_Last[leaf] = node->keys[half - 1];
        // With halves of 128, place 200 becomes place 72 of the right leaf. Place 128 stays with
        // the left leaf as its new last entry, which is still in order because the right leaf
        // starts above key.
        if (at > half)
        {
            ++leaf;
            node = right;
            at -= half;
        }
    }
    std::memmove(node->keys + at + 1, node->keys + at, (node->count - at) * sizeof(int64_t));
    std::memmove(node->slots + at + 1, node->slots + at, (node->count - at) * sizeof(uint32_t));
    node->keys[at] = key;
    node->slots[at] = slot;
    ++node->count;
    // Before a split the chosen leaf ends above key, so the entry becomes a leaf's last one only
    // when it was put at the end of the left half.
    if (at + 1 == node->count)
        m_Last[leaf] = key;
    ++m_Size;
}

// The caller must make sure that key is not below the last key held; nothing is checked here.
void DbIndexSet::appendEntry(int64_t key, uint32_t slot)
{
    // Entries coming in key order fill leaves whole.
    if (m_Leaves.empty() || m_Leaves.back()->count == kLeafEntries)
    {
        m_Leaves.push_back(newLeaf());
        m_Last.push_back(key);
    }
    Leaf* node = m_Leaves.back();
    node->keys[node->count] = key;
    node->slots[node->count] = slot;
    ++node->count;
    m_Last.back() = key;
    ++m_Size;
}

// Finds the first entry of key by search, then compares slots one after another, possibly across
// leaves. It returns right after the removal because removeAt may free or merge the leaf the
// iterator points into.
bool DbIndexSet::erase(int64_t key, uint32_t slot)
{
    const iterator last = end();
    for (iterator it = lower_bound(key); it != last && it.key() == key; ++it)
        if (it.slot() == slot)
        {
            removeAt(it.m_Leaf, it.m_At);
            return true;
        }
    return false;
}

// Closes the gap in the leaf and keeps m_Leaves and m_Last in step. An emptied leaf is dropped at
// once, since lookups and iterators expect each listed leaf to hold at least one entry.
void DbIndexSet::removeAt(size_t leaf, uint32_t at)
{
    Leaf* node = m_Leaves[leaf];
    std::memmove(node->keys + at, node->keys + at + 1, (node->count - at - 1) * sizeof(int64_t));
    std::memmove(node->slots + at, node->slots + at + 1, (node->count - at - 1) * sizeof(uint32_t));
    --node->count;
    --m_Size;
    if (node->count == 0)
    {
        freeLeaf(node);
        m_Leaves.erase(m_Leaves.begin() + std::ptrdiff_t(leaf));
        m_Last.erase(m_Last.begin() + std::ptrdiff_t(leaf));
        return;
    }
    // count is already lowered, so equality means the leaf's last entry went and its search key
    // must follow.
    if (at == node->count)
        m_Last[leaf] = node->keys[node->count - 1];
    // A thin leaf takes in its right neighbour, so walks stay dense.
    if (leaf + 1 < m_Leaves.size() && node->count + m_Leaves[leaf + 1]->count <= kLeafEntries / 2)
    {
        // Leaves of 60 and 68 entries merge into one of 128. Stopping at half full leaves room for
        // inserts before the next split.
        Leaf* next = m_Leaves[leaf + 1];
        std::memcpy(node->keys + node->count, next->keys, next->count * sizeof(int64_t));
        std::memcpy(node->slots + node->count, next->slots, next->count * sizeof(uint32_t));
        node->count += next->count;
        m_Last[leaf] = m_Last[leaf + 1];
        freeLeaf(next);
        m_Leaves.erase(m_Leaves.begin() + std::ptrdiff_t(leaf) + 1);
        m_Last.erase(m_Last.begin() + std::ptrdiff_t(leaf) + 1);
    }
}

// Leaves inside the block go with the array and must not be deleted singly; the spare ones lie
// there too. The loop runs first because inBlock needs m_Block and m_BlockLeaves. Swapping with
// empty vectors also gives back their capacity.
void DbIndexSet::clear()
{
    for (Leaf* node : m_Leaves)
        if (!inBlock(node))
            delete node;
    delete[] m_Block;
    m_Block = nullptr;
    m_BlockLeaves = 0;
    std::vector<Leaf*>().swap(m_Spare);
    std::vector<Leaf*>().swap(m_Leaves);
    std::vector<int64_t>().swap(m_Last);
    m_Size = 0;
}

void DbIndexSet::build(std::vector<int64_t>& keys, std::vector<uint32_t>& slots)
{
    clear();
    // If the vectors differ in length, the surplus of the longer one is ignored.
    const size_t n = std::min(keys.size(), slots.size());
    if (n == 0)
        return;
    auto [low, high] = std::minmax_element(keys.begin(), keys.begin() + std::ptrdiff_t(n));
    const int64_t base = *low;
    // Unsigned subtraction gives the right distance even across the whole signed range. Keys from
    // -5 to 3 have a largest offset of 8, which takes 4 bits.
    const int bits = std::bit_width(uint64_t(*high) - uint64_t(base));
    if (bits <= 32)
    {
        std::unique_ptr<uint64_t[]> packed(new uint64_t[n]);
        // With base -5, key 3 and slot 7 become 8 << 32 | 7.
        for (size_t i = 0; i < n; ++i)
            packed[i] = (uint64_t(keys[i]) - uint64_t(base)) << 32 | slots[i];
        // The inputs are released before the leaves are allocated, which keeps the peak memory
        // down.
        std::vector<int64_t>().swap(keys);
        std::vector<uint32_t>().swap(slots);
        buildPacked(packed.get(), n, base, bits);
        return;
    }
    std::vector<WideEntry> wide(n);
    for (size_t i = 0; i < n; ++i)
        wide[i] = {uint64_t(keys[i]) - uint64_t(base), slots[i]};
    std::vector<int64_t>().swap(keys);
    std::vector<uint32_t>().swap(slots);
    makeBuiltLeaves(n);
    Leaf* block = m_Block;
    DbRadixSort(
        wide.data(), n, 0, bits, [](const WideEntry& e) { return e.key; },
        [&](size_t at, const WideEntry& e)
        {
            Leaf& leaf = block[at / kLeafEntries];
            leaf.keys[at % kLeafEntries] = int64_t(e.key + uint64_t(base));
            leaf.slots[at % kLeafEntries] = e.slot;
        });
    finishBuiltLeaves(n);
}

// Sorting starts at bit 32, so the slot in the low half takes no part and entries of one key have
// to keep their input order. The key comes back as base plus the high half.
void DbIndexSet::buildPacked(uint64_t* packed, size_t n, int64_t base, int bits)
{
    clear();
    if (n == 0)
        return;
    makeBuiltLeaves(n);
    Leaf* block = m_Block;
    DbRadixSort(
        packed, n, 32, bits, [](uint64_t v) { return v; },
        [&](size_t at, uint64_t v)
        {
            // Sorted position 300 lands in leaf 1 at place 44.
            Leaf& leaf = block[at / kLeafEntries];
            leaf.keys[at % kLeafEntries] = int64_t(uint64_t(base) + (v >> 32));
            leaf.slots[at % kLeafEntries] = uint32_t(v);
        });
    finishBuiltLeaves(n);
}

// Rounds up, so 600 entries get 3 leaves. The set must have been cleared before, as m_Block is
// overwritten without being freed.
void DbIndexSet::makeBuiltLeaves(size_t count)
{
    const size_t leaves = (count + kLeafEntries - 1) / kLeafEntries;
    m_Block = new Leaf[leaves];
    m_BlockLeaves = leaves;
}

// Runs only after the sort has written its entries, because the last key of each leaf is read from
// there. For 600 entries the counts are 256, 256 and 88.
void DbIndexSet::finishBuiltLeaves(size_t count)
{
    m_Leaves.resize(m_BlockLeaves);
    m_Last.resize(m_BlockLeaves);
    for (size_t i = 0; i < m_BlockLeaves; ++i)
    {
        Leaf& leaf = m_Block[i];
        leaf.count = uint32_t(std::min<size_t>(kLeafEntries, count - i * kLeafEntries));
        m_Leaves[i] = &leaf;
        m_Last[i] = leaf.keys[leaf.count - 1];
    }
    m_Size = count;
}

// A reused leaf still carries its old keys and slots; only count is reset, and that decides which
// entries are valid.
DbIndexSet::Leaf* DbIndexSet::newLeaf()
{
    if (m_Spare.empty())
        return new Leaf;
    Leaf* leaf = m_Spare.back();
    m_Spare.pop_back();
    leaf->count = 0;
    return leaf;
}

// Compares addresses as integers, since ordering pointers to unrelated objects is not defined by
// the language. Without a block the range is empty and the answer is false.
bool DbIndexSet::inBlock(const Leaf* leaf) const
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(leaf), first = reinterpret_cast<uintptr_t>(m_Block);
    return at >= first && at < first + m_BlockLeaves * sizeof(Leaf);
}

// A leaf of the block cannot be deleted on its own, so it waits in m_Spare until newLeaf hands it
// out or clear frees the block.
void DbIndexSet::freeLeaf(Leaf* leaf)
{
    if (inBlock(leaf))
        m_Spare.push_back(leaf);
    else
        delete leaf;
}

std::vector<std::pair<int64_t, uint32_t>> DbIndexSet::entries() const
{
    std::vector<std::pair<int64_t, uint32_t>> out;
    out.reserve(m_Size);
    for (iterator it = begin(), last = end(); it != last; ++it)
        out.emplace_back(it.key(), it.slot());
    return out;
}

bool DbIndexSet::wellFormed() const
{
    if (m_Leaves.size() != m_Last.size())
        return false;
    size_t total = 0;
    // Keys may be negative, so the first one must not be compared with the initial 0 in previous.
    bool first = true;
    int64_t previous = 0;
    for (size_t i = 0; i < m_Leaves.size(); ++i)
    {
        const Leaf* node = m_Leaves[i];
        if (node->count == 0 || node->count > kLeafEntries || m_Last[i] != node->keys[node->count - 1])
            return false;
        for (uint32_t j = 0; j < node->count; ++j)
        {
            // previous carries over from leaf to leaf, so order across leaf borders is checked
            // too. Equal keys pass; the order of slots under one key is not examined.
            if (!first && node->keys[j] < previous)
                return false;
            previous = node->keys[j];
            first = false;
        }
        total += node->count;
    }
    return total == m_Size;
}
