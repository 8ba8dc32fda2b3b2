// The item package's two hot paths.
//
// ItemInfoSums: IPack::InitItemInfoList of an owned item with six gems (the
// pack row, the item's and each gem's definition, extended and gem rows,
// then the sums of seven attribute and seven skill pair texts). Beside it,
// plain C++ parsing the same fourteen texts with std::from_chars into
// std::map sums. Reports inititeminfo_ns, fromchars_ns and
// inititeminfo_over_fromchars (the target is at most 3: the rest is row
// access); both must reach the same sums.
//
// TrimPack: IPack::TrimPackItem of a 200-item pack (40 entries, partly
// filled stacks in shuffled positions; no player character, so nothing is
// sent): the select of the pack's rows, the working records, the merge and
// move passes and the message. Beside it, plain C++ on a vector of the same
// records: sort by entry and position, merge each entry's stacks, number the
// positions and write the same message. Reports trim_ns, plain_ns and
// trim_over_plain (the target is at most 3); both messages must agree.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "gamelib/business/tools/ipack.h"
#include "packtabledefs.h"
#include "paired.h"
#include "screen.h"
#include "window.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
using packtables::kGoods;

constexpr int64_t kOwner = 9;
constexpr int64_t kItem = 1000;
constexpr int32_t kEntry = 500;
constexpr int32_t kPack = 1;

// ---- the plain sums ----

struct PlainSum
{
    std::map<std::string, int> attrs, extraAttrs;
    std::map<int, int> skills, extraSkills;
};

void pieces(std::string_view text, char separator, std::vector<std::string_view>& out)
{
    size_t i = 0;
    while (i < text.size())
    {
        size_t j = text.find(separator, i);
        if (j == std::string_view::npos)
            j = text.size();
        if (j > i)
            out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
}

int number(std::string_view s)
{
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// Base part into the base maps; the extra part too when extra is set.
template <class Map, class Key>
void plainPairs(std::string_view text, bool extra, Map& base, Map& more, Key key)
{
    std::vector<std::string_view> parts, items;
    pieces(text, '|', parts);
    if (parts.empty())
        return;
    pieces(parts[0], ',', items);
    const size_t baseCount = items.size() / 2;
    if (extra && parts.size() > 1)
        pieces(parts[1], ',', items);
    if (items.size() % 2)
        return;
    size_t counted = 0;
    for (size_t i = 0; i + 1 < items.size(); i += 2)
    {
        const int value = number(items[i + 1]);
        if (value == 0)
            continue;
        (counted++ < baseCount ? base : more)[key(items[i])] += value;
    }
}

struct Texts
{
    std::string attrs, skills;
    bool extra;
};

// ---- the world ----

struct World
{
    script::VREFT<Screen> screen = new Screen();
    script::VREFT<Window> window = new Window();
    script::VREFT<IPack> pack = new IPack();
    std::deque<TBDATA::CDBRow> rows;
    std::vector<Texts> texts;
    std::vector<PackTrimRecord> records;
    std::map<int32_t, int32_t> limits;

    template <class K> TBDATA::CDBRow& row(const char* table, K key)
    {
        TBDATA::CDBRow& r = rows.emplace_back();
        r.Open(kGoods, table, 0, &key, 1);
        return r;
    }

    World()
    {
        ixprobe::getInstance()->setTraceLevel(1000);
        packtables::defineGoods();
        Screen::screen = screen.get();
        window->setParent(screen.get(), nullptr);
        pack->setParent(window.get(), nullptr);

        // The item and its six gems, each with attribute and skill texts;
        // gems 0, 2 and 4 favour the item's slot type 3.
        std::vector<std::pair<int32_t, int8_t>> gems;
        for (int g = 0; g <= 6; ++g)
        {
            const int32_t entry = g == 0 ? kEntry : 5000 + g;
            const std::string n = std::to_string(g);
            const std::string attrs = "hp," + std::to_string(30 + g) + ",mp,20,atk," + n + "7,def,1" + n +
                                      ",crit,3|hp,5,atk,2";
            const std::string skills = std::to_string(101 + g) + ",3,205,1,310," + n + "|101,1";
            row("Items", entry).SetInt(12, g == 0 ? 3 : 0);
            TBDATA::CDBRow& extend = row("ItemExtend", entry);
            extend.SetString(3, attrs.c_str());
            extend.SetString(4, skills.c_str());
            const bool favoured = g > 0 && (g - 1) % 2 == 0;
            if (g > 0)
            {
                row("InlayItem", entry).SetString(6, favoured ? "1,3" : "1,2");
                gems.push_back({entry, 0});
            }
            texts.push_back({attrs, skills, g == 0 || favoured});
        }
        TBDATA::CDBRow& owned = row("PlayerItems", kItem);
        owned.SetInt(1, kEntry);
        owned.SetBigInt(4, kOwner);
        owned.SetInt(7, 1);
        const std::string block = packtables::inlay(0, 0, 0, gems);
        owned.SetBinary(10, block.data(), int(block.size()));

        // The pack: 40 entries of five stacks each, limits 10 to 49,
        // counts below their limit, positions shuffled.
        std::mt19937 random(172);
        std::vector<int16_t> positions(200);
        for (int i = 0; i < 200; ++i)
            positions[size_t(i)] = int16_t(i);
        std::shuffle(positions.begin(), positions.end(), random);
        for (int i = 0; i < 200; ++i)
        {
            const int32_t entry = 100 + i / 5;
            const int32_t limit = 10 + i / 5;
            if (i % 5 == 0)
            {
                row("Items", entry).SetString(6, std::to_string(limit).c_str());
                limits[entry] = limit;
            }
            PackTrimRecord r{2000 + i, entry, positions[size_t(i)], 0, int16_t(1 + random() % (limit - 1))};
            TBDATA::CDBRow& item = row("PlayerItems", r.serial);
            item.SetInt(1, entry);
            item.SetShort(3, r.count);
            item.SetBigInt(4, kOwner + 1);
            item.SetInt(6, kPack);
            item.SetInt(7, 1);
            item.SetShort(9, r.position);
            records.push_back(r);
        }
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

PlainSum plainSums(const World& w)
{
    PlainSum sum;
    for (const Texts& t : w.texts)
    {
        plainPairs(t.attrs, t.extra, sum.attrs, sum.extraAttrs, [](std::string_view s) { return std::string(s); });
        plainPairs(t.skills, t.extra, sum.skills, sum.extraSkills, [](std::string_view s) { return number(s); });
    }
    return sum;
}

void ItemInfoSums(benchmark::State& state)
{
    World& w = world();
    w.pack->InitItemInfoList(kOwner, kItem, 0, -1, true, false);
    const ItemPropSum& ours = w.pack->itemInfo.props;
    const PlainSum plain = plainSums(w);
    if (ours.attrs != plain.attrs || ours.extraAttrs != plain.extraAttrs || ours.skills != plain.skills ||
        ours.extraSkills != plain.extraSkills)
    {
        state.SkipWithError("the package and the plain sums disagree");
        return;
    }
    benchpaired::Paired(
        state, "inititeminfo", "fromchars",
        [&]
        {
            w.pack->InitItemInfoList(kOwner, kItem, 0, -1, true, false);
            benchmark::DoNotOptimize(w.pack->itemInfo.props.attrs.size());
        },
        [&]
        {
            PlainSum s = plainSums(w);
            benchmark::DoNotOptimize(s.attrs.size());
        });
}
BENCHMARK(ItemInfoSums)->Unit(benchmark::kMicrosecond);

// The plain plan: stable sort by entry, then position; merge each entry's
// stacks as the package does; number what is left.
std::string plainPlan(const World& w)
{
    struct Rec
    {
        int32_t entry;
        int32_t position, count;
    };
    std::vector<Rec> recs;
    recs.reserve(w.records.size());
    for (const PackTrimRecord& r : w.records)
        recs.push_back({r.entryId, r.position, r.count});
    std::sort(recs.begin(), recs.end(),
              [](const Rec& a, const Rec& b) { return a.entry != b.entry ? a.entry < b.entry : a.position < b.position; });
    std::vector<std::array<int32_t, 3>> merges;
    std::vector<Rec> kept;
    for (size_t begin = 0; begin < recs.size();)
    {
        size_t end = begin;
        while (end < recs.size() && recs[end].entry == recs[begin].entry)
            ++end;
        const int32_t limit = w.limits.at(recs[begin].entry);
        for (size_t d = begin; d < end; ++d)
        {
            Rec& donor = recs[d];
            if (donor.count < limit)
                for (size_t r = begin; r < end && donor.count > 0; ++r)
                {
                    Rec& receiver = recs[r];
                    if (r == d || receiver.count <= 0 || receiver.count >= limit)
                        continue;
                    const int32_t room = limit - receiver.count;
                    const int32_t moved = std::min(room, donor.count);
                    receiver.count += moved;
                    donor.count -= moved;
                    merges.push_back({donor.position, receiver.position, moved});
                }
            if (donor.count > 0)
                kept.push_back(donor);
        }
        begin = end;
    }
    std::map<int32_t, size_t> at;
    for (size_t i = 0; i < kept.size(); ++i)
        at[kept[i].position] = i;
    std::vector<std::array<int32_t, 2>> moves;
    for (int32_t target = 0; target < int32_t(kept.size()); ++target)
    {
        Rec& r = kept[size_t(target)];
        if (r.position == target)
            continue;
        moves.push_back({r.position, target});
        auto there = at.find(target);
        const int32_t old = r.position;
        if (there != at.end())
        {
            kept[there->second].position = old;
            at[old] = there->second;
        }
        else
            at.erase(old);
        r.position = target;
        at[target] = size_t(target);
    }
    std::string out;
    auto put = [&](int32_t v) { packtables::put(out, v, 4); };
    put(kPack);
    put(int32_t(merges.size()));
    for (const auto& m : merges)
        for (int32_t v : m)
            put(v);
    put(int32_t(moves.size()));
    for (const auto& m : moves)
        for (int32_t v : m)
            put(v);
    return out;
}

void TrimPack(benchmark::State& state)
{
    World& w = world();
    PackTrimWork work;
    if (IPack::PlanTrimPackItem(kOwner + 1, kPack, work) != 0 || work.Message(kPack) != plainPlan(w))
    {
        state.SkipWithError("the package and the plain plan disagree");
        return;
    }
    benchpaired::Paired(
        state, "trim", "plain",
        [&] { benchmark::DoNotOptimize(w.pack->TrimPackItem(kOwner + 1, kPack)); },
        [&]
        {
            std::string plan = plainPlan(w);
            benchmark::DoNotOptimize(plan.data());
        });
    state.counters["merge_steps"] = double(work.merges.size());
    state.counters["move_steps"] = double(work.moves.size());
}
BENCHMARK(TrimPack)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
