// The combat log's lines of 64 records per iteration: ours makes each
// record's parameter text and composes the twenty cached lines into their
// slots (fightinfo::MakeParams and ComposeLines, as WriteFightInfo does);
// fmt formats the same twenty lines from the same values with positional
// arguments and joins them. Both answer the joined text, checked equal
// before timing. Reports ours_ns, fmt_ns and ours_over_fmt (target: at most
// 3).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gamefightlines.h"
#include "paired.h"

namespace
{
// Each line in both forms: ours with %1..%6, fmt's with {0}..{5}.
struct Line
{
    const char* ours;
    const char* fmt;
};
// A line's index is also its cache slot and its key. Placeholder %n matches {n-1}, in the order
// hitter, hit, damage, type, attDamage, third. For the first record, " and %5 %4 damage" becomes "
// and 1000 Fire damage". Both forms of a line must be edited together, or the check before timing
// aborts.
const std::array<Line, fightinfo::kLineCount> kLines = {{
    {"Critical! ", "Critical! "},
    {"[%1] ", "[{0}] "},
    {"%1 hits %2", "{0} hits {1}"},
    {" for %3 damage", " for {2} damage"},
    {" and %5 %4 damage", " and {4} {3} damage"},
    {" (%4 resisted by %2)", " ({3} resisted by {1})"},
    {", %6 more", ", {5} more"},
    {" %1 feels strong.", " {0} feels strong."},
    {" %2 staggers.", " {1} staggers."},
    {" %2 burns for %5.", " {1} burns for {4}."},
    {" Total %3+%5+%6.", " Total {2}+{4}+{5}."},
    {" %1/%2/%3/%4/%5/%6", " {0}/{1}/{2}/{3}/{4}/{5}"},
    {" %4!", " {3}!"},
    {" Again, %1.", " Again, {0}."},
    {" %2 is hurt (%3).", " {1} is hurt ({2})."},
    {" A %4 hit.", " A {3} hit."},
    {" %1 strikes %2 once more for %3 and %6.", " {0} strikes {1} once more for {2} and {5}."},
    {" Bonus %5.", " Bonus {4}."},
    {" End of %1's turn.", " End of {0}'s turn."},
    {" %2 waits.", " {1} waits."},
}};

struct Hit
{
    std::string hitter, hit, type;
    int damage, attDamage, third;
};

// The records are fixed, so every run formats the same text. Record 5 is Farah hitting Aldric with
// Ice, for 88, 1005 and 0. A hitter never hits itself: the two name indexes differ by 2i + 1,
// which is odd and so never a multiple of 8.
std::vector<Hit> hits()
{
    const char* names[] = {"Aldric", "Bryn",  "Casimir the Tall", "Dagny",
                           "Eero",   "Farah", "Gunnhild",         "Hale"};
    const char* types[] = {"Fire", "Ice", "Thunder", "Poison"};
    std::vector<Hit> out;
    for (int i = 0; i < 64; ++i)
        out.push_back({names[i % 8], names[(i * 3 + 1) % 8], types[i % 4], 17 * i + 3, 1000 + i, i % 5});
    return out;
}

// Fills the global line caches by hand from kLines, and sets built only once every text is in
// place. The keys run 0, 1, 2 and so on, so the lines are composed in the order in which peer()
// appends them.
struct Setup
{
    Setup()
    {
        fightinfo::Reset();
        for (int i = 0; i < fightinfo::kLineCount; ++i)
        {
            fightinfo::caches().texts[i] = fightinfo::FightText{kLines[size_t(i)].ours, i};
            keys[size_t(i)] = i;
        }
        fightinfo::caches().built = true;
    }
    std::array<int, fightinfo::kLineCount> keys{};
};

// Returns the summed length of all joined texts. If first is given and empty, it receives the
// first record's text; the timed calls pass nullptr and skip that copy.
size_t ours(const Setup& s, const std::vector<Hit>& list, std::string& params, std::string* first)
{
    size_t total = 0;
    for (const Hit& h : list)
    {
        fightinfo::MakeParams(params, h.hitter, h.hit, h.damage, h.type, h.attDamage, h.third);
        const std::string& joined = fightinfo::ComposeLines(s.keys.data(), s.keys.size(), params);
        if (first && first->empty())
            *first = joined;
        total += joined.size();
    }
    return total;
}

size_t peer(const std::vector<Hit>& list, std::string& joined, std::string* first)
{
    size_t total = 0;
    for (const Hit& h : list)
    {
        // clear() keeps the capacity, so later records can reuse the buffer.
        joined.clear();
        // Every line gets all six arguments, as fmt ignores those a format does not name.
        // fmt::runtime is needed because the format strings come from a table.
        for (const Line& line : kLines)
            fmt::format_to(std::back_inserter(joined), fmt::runtime(line.fmt), h.hitter, h.hit, h.damage,
                           h.type, h.attDamage, h.third);
        if (first && first->empty())
            *first = joined;
        total += joined.size();
    }
    return total;
}

void BM_FightInfoLines(benchmark::State& state)
{
    // Static, so the caches are filled and the records made once, even if the library calls this
    // function several times.
    static const Setup setup;
    static const std::vector<Hit> list = hits();
    std::string params, joined;
    std::string a, b;
    // Compares the total length over all records, but the text of the first record only. Both
    // calls finish before a and b are compared.
    if (ours(setup, list, params, &a) != peer(list, joined, &b) || a != b)
    {
        std::fprintf(stderr, "the two sides disagree:\n%s\n%s\n", a.c_str(), b.c_str());
        std::abort();
    }
    benchpaired::Paired(
        state, "ours", "fmt", [&] { benchmark::DoNotOptimize(ours(setup, list, params, nullptr)); },
        [&] { benchmark::DoNotOptimize(peer(list, joined, nullptr)); });
    // Counts records, not lines: 64 items per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.size()));
}
BENCHMARK(BM_FightInfoLines);
} // namespace

BENCHMARK_MAIN();
