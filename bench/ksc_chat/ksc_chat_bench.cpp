// Converting chat lines as a page without procedures has them converted:
// 10,000 lines of 40 to 120 bytes over a table of 60 face codes, a face in
// most lines and an item-link token in every tenth, each face replaced by its
// image markup, each link by an empty text and every plain piece escaped.
// The peer on the same lines in the same iteration: RE2::GlobalReplace with
// one alternation of the 60 codes, then the link pattern. Reports ksc_ns,
// re2_ns (per pass over all lines) and ksc_over_re2 (time ratio: below 1
// means ours is faster). The converter searches the line once per code.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "interface/chat/chatline.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

using Clock = std::chrono::steady_clock;

namespace
{
std::vector<std::string> faceCodes()
{
    std::vector<std::string> codes;
    for (int i = 0; i < 60; ++i)
        codes.push_back((i % 3 == 0 ? "/" : i % 3 == 1 ? "#" : ":") + std::to_string(10 + i));
    return codes;
}

const ksc::chat::FaceTable& faces()
{
    static const ksc::chat::FaceTable table = []
    {
        ksc::chat::FaceTable t;
        for (const std::string& code : faceCodes())
            t[code] = ksc::chat::FaceMarkup("face" + code.substr(1) + ".png", 4, 100);
        return t;
    }();
    return table;
}

const std::vector<std::string>& lines()
{
    static const std::vector<std::string> all = []
    {
        std::mt19937 random(20220601);
        const std::vector<std::string> codes = faceCodes();
        const char* words[] = {"hello", "team", "boss", "run", "left", "gold", "heal",    "wait",
                               "go",    "now",  "<b>",  "a&b", "ok",   "x",    "dungeon", "sword"};
        std::vector<std::string> out;
        for (int i = 0; i < 10000; ++i)
        {
            const size_t length = 40 + random() % 81;
            std::string line;
            if (i % 10 == 0)
                line += "%$#@[sword*" + std::to_string(i) + "*blue*3] ";
            while (line.size() < length)
            {
                if (random() % 6 == 0)
                    line += codes[random() % codes.size()];
                else
                    line += words[random() % std::size(words)];
                line += ' ';
            }
            line.resize(length);
            out.push_back(line);
        }
        return out;
    }();
    return all;
}

class BareHooks : public ksc::chat::LineHooks
{
public:
    std::optional<std::string> composeLink(const std::vector<std::string>&) override { return std::nullopt; }
    std::string plain(std::string_view piece) override { return ksc::chat::EscapeChatText(piece); }
};

struct Peer
{
    Peer()
    {
        std::string alternation;
        for (const std::string& code : faceCodes())
        {
            if (!alternation.empty())
                alternation += '|';
            alternation += RE2::QuoteMeta(code);
        }
        codes = std::make_unique<RE2>(alternation);
        link = std::make_unique<RE2>(R"(%\$#@\[[^\]]*\])");
    }
    std::unique_ptr<RE2> codes;
    std::unique_ptr<RE2> link;
};

void ChatLinesAgainstRe2(benchmark::State& state)
{
    const auto& all = lines();
    const ksc::chat::FaceTable& table = faces();
    Peer peer;
    double oursNs = 0, re2Ns = 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        BareHooks hooks;
        for (const std::string& line : all)
        {
            std::string out;
            ksc::chat::ConvertChatBody(line, table, hooks, out);
            bytes += out.size();
            benchmark::DoNotOptimize(out);
        }
        auto t1 = Clock::now();
        for (const std::string& line : all)
        {
            std::string out = line;
            RE2::GlobalReplace(&out, *peer.codes, "<ChatBrowImg />");
            RE2::GlobalReplace(&out, *peer.link, "");
            benchmark::DoNotOptimize(out);
        }
        auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        re2Ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["ksc_ns"] = oursNs / n;
    state.counters["re2_ns"] = re2Ns / n;
    state.counters["ksc_over_re2"] = re2Ns > 0 ? oursNs / re2Ns : 0;
    benchmark::DoNotOptimize(bytes);
}
} // namespace

BENCHMARK(ChatLinesAgainstRe2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
