// Parsing a 20 MB XML document, in MB/s of text read.
//
// The document is generated at start in the shape of the engine's data
// files: a few thousand records of nested elements with quoted attributes,
// short texts and the odd standard entity, so that it reads the same in our
// dialect and as standard XML. Each parser builds its whole tree.
//
// BM_Parse/ours and BM_Parse/pugixml time one side alone; BM_ParseVsPugixml
// runs both on the same text in each iteration and reports ours_over_pugixml
// (time ratio: below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include <pugixml.hpp>

#include "qfxxmlfile.h"

namespace
{
constexpr size_t kTargetBytes = 20u << 20;

const std::string& Document()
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

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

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

void BM_Parse_ours(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state)
        ParseOurs(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Parse_pugixml(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state)
        ParsePugixml(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseVsPugixml(benchmark::State& state)
{
    const std::string& text = Document();
    double ours = 0, pugi = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        ParseOurs(text);
        const double t1 = Now();
        ParsePugixml(text);
        const double t2 = Now();
        ours += t1 - t0;
        pugi += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["pugixml_ms"] = pugi * 1e3 / n;
    state.counters["ours_over_pugixml"] = pugi > 0 ? ours / pugi : 0;
    state.counters["document_MB"] = static_cast<double>(text.size()) / (1 << 20);
}
} // namespace

BENCHMARK(BM_Parse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_pugixml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseVsPugixml)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
