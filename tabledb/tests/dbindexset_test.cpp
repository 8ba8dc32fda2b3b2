// The index set on its own, against an ordered multimap doing the same:
// entries in key order, equal keys in the order they came, across leaf
// splits, thin leaves taken in by their neighbours and the bulk builds.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "dbindexset.h"

namespace
{
using Model = std::multimap<int64_t, uint32_t>;
using Entries = std::vector<std::pair<int64_t, uint32_t>>;

Entries entriesOf(const Model& model)
{
    return Entries(model.begin(), model.end());
}

Entries rangeOf(DbIndexSet::iterator first, DbIndexSet::iterator last)
{
    Entries out;
    for (; first != last; ++first)
        out.emplace_back(first.key(), first.slot());
    return out;
}

Entries rangeOf(Model::const_iterator first, Model::const_iterator last)
{
    return Entries(first, last);
}

// Every search of the set answers what the model's does, for keys in and
// around the ones held.
void expectSameSearches(const DbIndexSet& set, const Model& model, const std::vector<int64_t>& probes)
{
    ASSERT_TRUE(set.wellFormed());
    ASSERT_EQ(set.size(), model.size());
    ASSERT_EQ(set.entries(), entriesOf(model));
    for (int64_t key : probes)
    {
        auto [first, last] = set.equal_range(key);
        auto [mFirst, mLast] = model.equal_range(key);
        EXPECT_EQ(rangeOf(first, last), rangeOf(mFirst, mLast)) << key;
        EXPECT_EQ(rangeOf(set.lower_bound(key), set.end()), rangeOf(model.lower_bound(key), model.end()))
            << key;
        EXPECT_EQ(rangeOf(set.begin(), set.upper_bound(key)), rangeOf(model.begin(), model.upper_bound(key)))
            << key;
        EXPECT_EQ(set.count(key), model.count(key)) << key;
    }
}

// Takes out the first entry of slot under key from the model, as the set does.
bool eraseFromModel(Model& model, int64_t key, uint32_t slot)
{
    auto [first, last] = model.equal_range(key);
    for (auto it = first; it != last; ++it)
        if (it->second == slot)
        {
            model.erase(it);
            return true;
        }
    return false;
}
} // namespace

TEST(DbIndexSet, AnEmptySetFindsNothing)
{
    DbIndexSet set;
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
    EXPECT_EQ(set.lower_bound(0), set.end());
    EXPECT_EQ(set.upper_bound(INT64_MIN), set.end());
    EXPECT_FALSE(set.erase(0, 0));
    EXPECT_TRUE(set.wellFormed());
}

TEST(DbIndexSet, InsertsAndErasesKeepTheOrderOfAMultimapAcrossManyLeaves)
{
    // Few distinct keys, so runs of one key span several leaves; slots
    // repeat under a key, and erase takes the first of them.
    std::mt19937 random(7);
    DbIndexSet set;
    Model model;
    std::vector<int64_t> probes = {INT64_MIN, -1, 0, 40, 41, 100, INT64_MAX};
    for (int round = 0; round < 6; ++round)
    {
        for (int i = 0; i < 1500; ++i)
        {
            int64_t key = int64_t(random() % 41);
            uint32_t slot = random() % 300;
            set.insert(key, slot);
            model.emplace(key, slot);
        }
        expectSameSearches(set, model, probes);
        // Erase about two thirds, some asking for entries that are not there.
        for (int i = 0; i < 1000; ++i)
        {
            int64_t key = int64_t(random() % 45);
            uint32_t slot = random() % 300;
            EXPECT_EQ(set.erase(key, slot), eraseFromModel(model, key, slot));
        }
        for (int i = 0; i < 1500 && !model.empty(); ++i)
        {
            auto it = model.begin();
            std::advance(it, random() % model.size());
            const auto [key, slot] = *it;
            EXPECT_TRUE(set.erase(key, slot));
            eraseFromModel(model, key, slot);
        }
        expectSameSearches(set, model, probes);
    }
    // Emptied entry by entry, the set holds no leaf and fills again.
    while (!model.empty())
    {
        const auto [key, slot] = *model.rbegin();
        ASSERT_TRUE(set.erase(key, slot));
        eraseFromModel(model, key, slot);
    }
    expectSameSearches(set, model, probes);
    set.insert(5, 1);
    model.emplace(5, 1);
    expectSameSearches(set, model, probes);
}

TEST(DbIndexSet, AscendingAndDescendingInsertsFillLeaves)
{
    // Keys that only grow go to the end; keys that only fall split the first
    // leaf every time.
    for (bool ascending : {true, false})
    {
        DbIndexSet set;
        Model model;
        for (uint32_t i = 0; i < 3000; ++i)
        {
            int64_t key = ascending ? int64_t(i) : -int64_t(i);
            set.insert(key, i);
            model.emplace(key, i);
        }
        expectSameSearches(set, model, {-3000, -1500, 0, 1500, 2999, 3000});
    }
}

TEST(DbIndexSet, BuildsEqualInsertingTheEntriesOneByOne)
{
    // By table: key spans that sort in no pass, one pass, several passes,
    // past 32 bits and across the whole signed range; small and large sets.
    struct Case
    {
        const char* name;
        size_t count;
        int64_t low;
        uint64_t span; // keys in [low, low + span]
    };
    const Case cases[] = {
        {"one key", 1000, 42, 0},
        {"bytes", 5000, 0, 255},
        {"eleven bits", 5000, -1000, 2047},
        {"hashes", 5000, 0, 0xFFFFFFFFull},
        {"around zero", 3000, -5, 10},
        {"past 32 bits", 5000, -(int64_t(1) << 40), uint64_t(1) << 41},
        {"whole range", 5000, INT64_MIN, ~uint64_t(0)},
        {"small", 100, -50, 100},
    };
    for (const Case& c : cases)
    {
        std::mt19937_64 random(11);
        std::vector<int64_t> keys;
        std::vector<uint32_t> slots;
        Model model;
        std::vector<int64_t> probes = {c.low, INT64_MIN, INT64_MAX};
        for (size_t i = 0; i < c.count; ++i)
        {
            uint64_t offset = c.span == ~uint64_t(0) ? random() : random() % (c.span + 1);
            int64_t key = int64_t(uint64_t(c.low) + offset);
            // Slots that do not follow the entry order: the order among equal
            // keys is the order given.
            uint32_t slot = uint32_t(random() % 1000);
            keys.push_back(key);
            slots.push_back(slot);
            model.emplace(key, slot);
            if (i % 97 == 0)
                probes.push_back(key);
        }
        DbIndexSet built;
        built.build(keys, slots);
        SCOPED_TRACE(c.name);
        expectSameSearches(built, model, probes);
        // A built set takes later changes like any other.
        for (int i = 0; i < 600; ++i)
        {
            auto it = model.begin();
            std::advance(it, std::ptrdiff_t(uint64_t(i) * 7919 % model.size()));
            const auto [key, slot] = *it;
            ASSERT_TRUE(built.erase(key, slot));
            eraseFromModel(model, key, slot);
            built.insert(key + 1, slot);
            model.emplace(key + 1, slot);
        }
        expectSameSearches(built, model, probes);
    }
}

TEST(DbIndexSet, APackedBuildSortsOnlyTheBitsItIsTold)
{
    // Offsets from the base in the high half, slots in the low half; keys
    // differing in their low 10 bits only.
    std::vector<uint64_t> packed;
    Model model;
    const int64_t base = -7;
    for (uint32_t i = 0; i < 2000; ++i)
    {
        uint32_t offset = (i * 613) % 1024 | 0x40000;
        packed.push_back(uint64_t(offset) << 32 | (i % 13));
        model.emplace(base + int64_t(offset), i % 13);
    }
    DbIndexSet set;
    set.buildPacked(packed.data(), packed.size(), base, std::bit_width(uint32_t(0x40000 ^ 0x403FF)));
    expectSameSearches(set, model, {base + 0x40000, base + 0x40200, base});
}

TEST(DbIndexSet, ClearEmptiesBuiltAndInsertedLeaves)
{
    std::vector<int64_t> keys(1000);
    std::vector<uint32_t> slots(1000);
    for (uint32_t i = 0; i < 1000; ++i)
    {
        keys[i] = i / 3;
        slots[i] = i;
    }
    DbIndexSet set;
    set.build(keys, slots);
    for (uint32_t i = 0; i < 800; ++i)
        set.insert(100, 5000 + i); // splits: leaves outside the built block
    ASSERT_EQ(set.size(), 1800u);
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
    set.insert(1, 1);
    EXPECT_EQ(set.entries(), (Entries{{1, 1}}));
}
