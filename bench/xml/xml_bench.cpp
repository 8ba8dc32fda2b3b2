// XML reading against pugixml, in one run on the same text, each parser
// building its whole tree and freeing it again: every measure below includes
// the teardown of the document.
//
// Two documents are generated at start in the shape of the engine's files,
// so that they read the same in our dialect and as standard XML:
//   large:    20 MB of scene records (nested elements, quoted attributes,
//             short texts and the odd standard entity);
//   settings: a 2 KB settings file, parsed kSmallParses times per iteration.
//
// BM_ParseAndFree_* time one side alone. BM_ParseAndFreeVsPugixml/<doc>
// runs ours, pugixml's copying load_buffer and pugixml's in-place
// load_buffer_inplace (on a fresh copy made outside the timed span) on the
// same text in each iteration and reports ours_over_pugixml and
// ours_over_pugixml_inplace (time ratios: below 1 means ours is faster).
// Both run on a heap that keeps freed memory (see main).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "qfxxmlfile.h"

namespace
{
constexpr size_t kTargetBytes = 20u << 20;
constexpr int kSmallParses = 1000;

const std::string& LargeDocument()
{
    static const std::string text = []
    {
        std::string s;
        s.reserve(kTargetBytes + 4096);
        s += "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<scene name=\"bench\" version=\"3\">\r\n";
        for (int r = 0; s.size() < kTargetBytes; ++r)
        {
            const std::string id = std::to_string(r);
            s += "\t<object id=\"" + id + "\" type=\"mesh\" file=\"models/rock_" + id +
                 ".k3s\" visible=\"1\">\r\n";
            s += "\t\t<transform x=\"" + std::to_string(r * 3 % 1000) + ".25\" y=\"12.5\" z=\"-" +
                 std::to_string(r % 97) + ".75\" yaw=\"0.5\" />\r\n";
            s += "\t\t<material shader=\"effects/stone.fx\" diffuse=\"textures/stone_" + id +
                 ".dds\" alpha=\"0.8\">\r\n";
            s += "\t\t\t<param name=\"specular\" value=\"0.25 0.25 0.25 1\" />\r\n";
            s += "\t\t\t<param name=\"emissive\" value=\"0 0 0 0\" />\r\n";
            s += "\t\t</material>\r\n";
            s += "\t\t<note>Rock &lt;" + id +
                 "&gt; placed by the &quot;terrain&quot; tool &amp; kept</note>\r\n";
            s += "\t</object>\r\n";
        }
        s += "</scene>\r\n";
        return s;
    }();
    return text;
}

// A settings file of the kind every window and table reads at start.
const std::string& SettingsDocument()
{
    static const std::string text = []
    {
        std::string s = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<settings version=\"2\">\r\n";
        s += "\t<video width=\"1024\" height=\"768\" fullscreen=\"0\" vsync=\"1\" gamma=\"1.0\" />\r\n";
        s += "\t<sound master=\"80\" music=\"60\" effects=\"90\" voice=\"70\" />\r\n";
        s += "\t<server name=\"main\" address=\"127.0.0.1\" port=\"7000\" />\r\n";
        s += "\t<keys>\r\n";
        for (int k = 0; k < 32; ++k)
            s += "\t\t<key name=\"action_" + std::to_string(k) + "\" code=\"" + std::to_string(65 + k) +
                 "\" shift=\"0\" />\r\n";
        s += "\t</keys>\r\n";
        s += "\t<chat font=\"fonts/song.ttf\" size=\"12\">Welcome &amp; have fun</chat>\r\n";
        s += "</settings>\r\n";
        return s;
    }();
    return text;
}

const std::string& DocumentOf(int which)
{
    return which == 0 ? LargeDocument() : SettingsDocument();
}
int ParsesOf(int which)
{
    return which == 0 ? 1 : kSmallParses;
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Each parse builds the tree and frees it at the end of its scope.
void ParseOurs(const std::string& text)
{
    qfx_singlebyte::XmlParse doc;
    if (!doc.Parse(text.data(), unsigned(text.size())))
        std::abort();
    benchmark::DoNotOptimize(doc.GetNodeCount());
}

void ParsePugixml(const std::string& text)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_utf8))
        std::abort();
    benchmark::DoNotOptimize(doc.first_child());
}

void ParsePugixmlInplace(std::vector<char>& copy)
{
    pugi::xml_document doc;
    if (!doc.load_buffer_inplace(copy.data(), copy.size(), pugi::parse_default | pugi::parse_declaration,
                                 pugi::encoding_utf8))
        std::abort();
    benchmark::DoNotOptimize(doc.first_child());
}

// Fresh copies of the text for the in-place parses, which write into them.
void Refill(std::vector<std::vector<char>>& copies, const std::string& text)
{
    for (auto& c : copies)
        c.assign(text.begin(), text.end());
}

void SetLabel(benchmark::State& state, int which)
{
    const std::string& text = DocumentOf(which);
    state.SetLabel(which == 0 ? "20 MB document, parse and free"
                              : std::to_string(text.size()) + " B settings file x" + std::to_string(ParsesOf(which)) +
                                    ", parse and free");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ParsesOf(which) *
                            static_cast<int64_t>(text.size()));
}

void BM_ParseAndFree_ours(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::string& text = DocumentOf(which);
    for (auto _ : state)
        for (int i = 0; i < ParsesOf(which); ++i)
            ParseOurs(text);
    SetLabel(state, which);
}

void BM_ParseAndFree_pugixml(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::string& text = DocumentOf(which);
    for (auto _ : state)
        for (int i = 0; i < ParsesOf(which); ++i)
            ParsePugixml(text);
    SetLabel(state, which);
}

void BM_ParseAndFreeVsPugixml(benchmark::State& state)
{
    const int which = int(state.range(0));
    const std::string& text = DocumentOf(which);
    const int parses = ParsesOf(which);
    std::vector<std::vector<char>> copies(static_cast<size_t>(parses));
    double ours = 0, pugi = 0, inplace = 0;
    for (auto _ : state)
    {
        Refill(copies, text);
        const double t0 = Now();
        for (int i = 0; i < parses; ++i)
            ParseOurs(text);
        const double t1 = Now();
        for (int i = 0; i < parses; ++i)
            ParsePugixml(text);
        const double t2 = Now();
        for (auto& c : copies)
            ParsePugixmlInplace(c);
        const double t3 = Now();
        ours += t1 - t0;
        pugi += t2 - t1;
        inplace += t3 - t2;
    }
    const double n = static_cast<double>(state.iterations()) * parses;
    state.counters["ours_us"] = ours * 1e6 / n;
    state.counters["pugixml_us"] = pugi * 1e6 / n;
    state.counters["pugixml_inplace_us"] = inplace * 1e6 / n;
    state.counters["ours_over_pugixml"] = pugi > 0 ? ours / pugi : 0;
    state.counters["ours_over_pugixml_inplace"] = inplace > 0 ? ours / inplace : 0;
    SetLabel(state, which);
}

// A tiny document: the fixed cost of one parse.
void BM_ParseAndFreeVsPugixml_Tiny(benchmark::State& state)
{
    const std::string text = "<a/>";
    double ours = 0, pugi = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        for (int i = 0; i < kSmallParses; ++i)
            ParseOurs(text);
        const double t1 = Now();
        for (int i = 0; i < kSmallParses; ++i)
            ParsePugixml(text);
        const double t2 = Now();
        ours += t1 - t0;
        pugi += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * kSmallParses;
    state.counters["ours_ns"] = ours * 1e9 / n;
    state.counters["pugixml_ns"] = pugi * 1e9 / n;
    state.counters["ours_over_pugixml"] = pugi > 0 ? ours / pugi : 0;
    state.SetLabel("<a/> x1000, parse and free");
}
} // namespace

// Argument 0: the 20 MB document; 1: the settings file.
BENCHMARK(BM_ParseAndFree_ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFree_pugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFreeVsPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndFreeVsPugixml_Tiny)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Freed heap memory stays with the process, so neither parser's time
    // depends on what the other left behind (a 20 MB tree freed back to the
    // system costs the next parse its page faults).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
