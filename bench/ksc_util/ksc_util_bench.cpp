// The game library's text helpers against Abseil, side by side on the same
// 10,000-field comma text in each iteration. Every benchmark reports ksc_ns
// and absl_ns (per run over the whole text) and ksc_over_absl (time ratio:
// below 1 means ours is faster).
//
// SplitString:  runs of commas as one break        vs StrSplit(ByAnyChar, SkipEmpty)
// SplitQuoted:  quote-aware split into XString     vs StrSplit(',') into std::string
// ReplaceAll:   every "," becomes ", "             vs StrReplaceAll
//
// SplitQuoted's pieces are XStrings, each taken from the string pool and
// given back; Abseil's pieces of this text fit inside std::string without an
// allocation, so that pool traffic is most of the difference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "kscutil.h"
#include "paired.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()


namespace
{
// "name0,12,name2,34,..." : 10,000 fields of 2 to 9 characters.
const std::string& commaText()
{
    static const std::string text = []
    {
        std::string t;
        for (int i = 0; i < 10000; ++i)
        {
            if (i)
                t += ',';
            t += i % 2 ? std::to_string(i * 7) : "name" + std::to_string(i);
        }
        return t;
    }();
    return text;
}

template <class A, class B> void Paired(benchmark::State& state, A ours, B theirs)
{
    benchpaired::Paired(state, "ksc", "absl", ours, theirs);
}

void BM_SplitString(benchmark::State& state)
{
    const std::string& text = commaText();
    Paired(
        state,
        [&]
        {
            std::vector<std::string> pieces = SplitString(text, ",", 0);
            benchmark::DoNotOptimize(pieces.data());
        },
        [&]
        {
            std::vector<std::string> pieces = absl::StrSplit(text, absl::ByAnyChar(","), absl::SkipEmpty());
            benchmark::DoNotOptimize(pieces.data());
        });
}
BENCHMARK(BM_SplitString);

void BM_SplitQuoted(benchmark::State& state)
{
    const std::string& text = commaText();
    Paired(
        state,
        [&]
        {
            std::vector<ksc::XString> pieces;
            SplitQuoted(text.c_str(), ',', pieces);
            benchmark::DoNotOptimize(pieces.data());
        },
        [&]
        {
            std::vector<std::string> pieces = absl::StrSplit(text, ',');
            benchmark::DoNotOptimize(pieces.data());
        });
}
BENCHMARK(BM_SplitQuoted);

void BM_ReplaceAll(benchmark::State& state)
{
    const std::string& text = commaText();
    Paired(
        state,
        [&]
        {
            std::string t = text;
            ReplaceAll(t, ",", ", ");
            benchmark::DoNotOptimize(t.data());
        },
        [&]
        {
            std::string t = absl::StrReplaceAll(text, {{",", ", "}});
            benchmark::DoNotOptimize(t.data());
        });
}
BENCHMARK(BM_ReplaceAll);
} // namespace

BENCHMARK_MAIN();
