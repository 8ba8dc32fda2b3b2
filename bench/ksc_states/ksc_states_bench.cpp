// A state's script list, as ExecuteScript reads it: ten entries
// "method|kind|arguments[|item]" split at ";" and "|", each method name
// interned to its id (ksc::fsm::ParseStateScript, the code ExecuteScript
// runs), beside a plain C++ reader of the same list: std::string_view
// pieces, the kind by std::from_chars and the id from an
// std::unordered_map of the names made beforehand. Both fill a reused
// vector with the same entries. Reports parse_ns, peer_ns and
// parse_over_peer per list (the target asks at most 2).
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gamelib/fsm/statescript.h"
#include "paired.h"
#include "scrivoobject.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
const char kList[] = "Hit|2|1#2;PlaySnd|3|hit01;Cheer|3;Wave|4|hi#there;StartEmitter|5|A,1,B,0|BodyFp;"
                     "Flash|6|x,y|BodyFp;SetSpeed|2|1.5;Mark|2|in;ShowParts|3|12;StopAll|2";

struct PeerEntry
{
    int id;
    std::string_view name;
    int kind;
    int fields;
    std::string_view args;
    std::string_view item;
};

const std::unordered_map<std::string_view, int>& peerNames()
{
    static const std::unordered_map<std::string_view, int> names = []
    {
        std::unordered_map<std::string_view, int> m;
        int next = 1;
        for (std::string_view n : {"Hit", "PlaySnd", "Cheer", "Wave", "StartEmitter", "Flash", "SetSpeed", "Mark",
                                   "ShowParts", "StopAll"})
            m.emplace(n, next++);
        return m;
    }();
    return names;
}

void peerParse(std::string_view text, std::vector<PeerEntry>& out)
{
    const auto& names = peerNames();
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view entry = text.substr(start, end - start);
        start = end + 1;
        std::string_view field[4];
        int fields = 0;
        size_t at = 0;
        while (at < entry.size())
        {
            size_t bar = entry.find('|', at);
            if (bar == std::string_view::npos)
                bar = entry.size();
            if (bar > at)
            {
                if (fields < 4)
                    field[fields] = entry.substr(at, bar - at);
                ++fields;
            }
            at = bar + 1;
        }
        if (fields < 2)
            continue;
        int kind = 0;
        std::from_chars(field[1].data(), field[1].data() + field[1].size(), kind);
        if (kind == 0)
            continue;
        auto found = names.find(field[0]);
        out.push_back({found != names.end() ? found->second : 0, field[0], kind, fields,
                       fields > 2 ? field[2] : std::string_view(), fields > 3 ? field[3] : std::string_view()});
    }
}

void BM_ScriptListParse(benchmark::State& state)
{
    std::vector<ksc::fsm::StateScriptEntry> ours;
    std::vector<PeerEntry> peer;
    ours.reserve(16);
    peer.reserve(16);
    benchpaired::Paired(
        state, "parse", "peer",
        [&]
        {
            ours.clear();
            ksc::fsm::ParseStateScript(kList, ours);
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            peer.clear();
            peerParse(kList, peer);
            benchmark::DoNotOptimize(peer.data());
        });
    if (ours.size() != 10 || peer.size() != 10)
        state.SkipWithError("the lists did not give ten entries each");
}
BENCHMARK(BM_ScriptListParse);
} // namespace

BENCHMARK_MAIN();
