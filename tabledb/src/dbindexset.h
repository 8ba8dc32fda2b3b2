#pragma once
// An index set: the rows of one table ordered by a signed 64-bit key, rows
// under one key in the order they entered (an entry goes after those already
// under its key). A row is named by its row slot, which it keeps for its
// whole life in the table; the driver turns a slot into the row.
//
// The entries lie in leaves of up to kLeafEntries keys and slots, in order,
// found through the last key of each leaf: a search is two binary searches
// over packed arrays, a walk reads the arrays in order, a change moves at
// most one leaf's entries, and an index of n rows takes about 12 n bytes.
// A build fills an empty set from all its entries at once: a radix sort over
// only the key bits in which the entries differ, its last pass writing
// straight into full leaves laid out in one block.
//
// Iterators stay valid until the set changes.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class DbIndexSet
{
    struct Leaf;

public:
    static constexpr uint32_t kLeafEntries = 256;

    class iterator
    {
    public:
        iterator() = default;
        int64_t key() const;
        uint32_t slot() const;
        iterator& operator++();
        bool operator==(const iterator& other) const { return m_Leaf == other.m_Leaf && m_At == other.m_At; }

    private:
        friend class DbIndexSet;
        iterator(const DbIndexSet* set, size_t leaf, uint32_t at);

        const DbIndexSet* m_Set = nullptr;
        const Leaf* m_Node = nullptr; // the leaf at m_Leaf, null at the end
        size_t m_Leaf = 0;
        uint32_t m_At = 0;
    };
    using const_iterator = iterator;

    DbIndexSet() = default;
    ~DbIndexSet();
    DbIndexSet(const DbIndexSet&) = delete;
    DbIndexSet& operator=(const DbIndexSet&) = delete;

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    iterator begin() const { return iterator(this, 0, 0); }
    iterator end() const { return iterator(this, m_Leaves.size(), 0); }
    // The first entry whose key is not below key / is above key.
    iterator lower_bound(int64_t key) const;
    iterator upper_bound(int64_t key) const;
    std::pair<iterator, iterator> equal_range(int64_t key) const;
    // The number of entries under key.
    size_t count(int64_t key) const;

    // Enters slot under key, after the entries already under it.
    void insert(int64_t key, uint32_t slot);
    // Takes out the first entry under key that names slot; false when none
    // does.
    bool erase(int64_t key, uint32_t slot);
    void clear();

    // Fills the set with (keys[i], slots[i]) for every i, as inserting them
    // one by one in that order into an empty set would. Both vectors are
    // used up.
    void build(std::vector<int64_t>& keys, std::vector<uint32_t>& slots);
    // The same for n keys that lie within 2^32 of base, each entry packed
    // as (key - base) << 32 | slot; bits: how many low bits of the offsets
    // may differ (bit_width of the lowest offset XOR the highest). The
    // entries are left in no particular order.
    void buildPacked(uint64_t* packed, size_t n, int64_t base, int bits);

    // The entries in order (tests and reports).
    std::vector<std::pair<int64_t, uint32_t>> entries() const;
    // Whether the leaves hold their entries in order and agree with the
    // leaf keys and the count (tests).
    bool wellFormed() const;

private:
    struct Leaf
    {
        uint32_t count = 0;
        int64_t keys[kLeafEntries];
        uint32_t slots[kLeafEntries];
    };

    // Leaves for count entries, full but the last, in one block; their keys
    // and slots are written by the caller.
    void makeBuiltLeaves(size_t count);
    // Sets the last keys and the size once built leaves are written.
    void finishBuiltLeaves(size_t count);
    void appendEntry(int64_t key, uint32_t slot);
    void removeAt(size_t leaf, uint32_t at);
    Leaf* newLeaf();
    void freeLeaf(Leaf* leaf);
    bool inBlock(const Leaf* leaf) const;

    std::vector<Leaf*> m_Leaves;
    std::vector<int64_t> m_Last; // the last key of each leaf
    size_t m_Size = 0;
    // The block of a build's leaves; leaves of it that empty are kept for
    // later splits, the others are allocated one by one.
    Leaf* m_Block = nullptr;
    size_t m_BlockLeaves = 0;
    std::vector<Leaf*> m_Spare;
};

inline DbIndexSet::iterator::iterator(const DbIndexSet* set, size_t leaf, uint32_t at)
    : m_Set(set), m_Node(leaf < set->m_Leaves.size() ? set->m_Leaves[leaf] : nullptr), m_Leaf(leaf), m_At(at)
{
}

inline int64_t DbIndexSet::iterator::key() const
{
    return m_Node->keys[m_At];
}

inline uint32_t DbIndexSet::iterator::slot() const
{
    return m_Node->slots[m_At];
}

inline DbIndexSet::iterator& DbIndexSet::iterator::operator++()
{
    if (++m_At == m_Node->count)
    {
        m_At = 0;
        ++m_Leaf;
        m_Node = m_Leaf < m_Set->m_Leaves.size() ? m_Set->m_Leaves[m_Leaf] : nullptr;
    }
    return *this;
}

using DbIndexRange = std::pair<DbIndexSet::iterator, DbIndexSet::iterator>;
