// Loading XBC trees from mapped files.
//
// The tree is generated at start into a temporary folder: about 50 MB in
// the shape of the engine's model files (many nodes, each with a handful of
// named values and a data block of a few KiB). Loading reads the node
// records and values only; the data blocks (most of the file) stay in the
// mapping until someone asks for them. So the rates below count the bytes
// actually parsed (the file less its data blocks) and the nodes per second.
//
// BM_TouchFile maps the same file through the same factory and reads one
// byte of every 64-byte cache line: the floor for any reader that looks at
// the whole file once. BM_XbcLoadVsTouch runs both in each iteration and
// reports load_over_touch (time ratio).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "file_2_memory.h"
#include "qfxfile.h"
#include "xbcfile.h"

namespace
{
constexpr uint32_t kTargetBytes = 50u << 20;

struct Fixture
{
    std::string dir, path;
    uint32_t size = 0;
    size_t nodes = 0;
    uint64_t dataBytes = 0; // in the data blocks, which loading does not read

    Fixture()
    {
        char tmpl[] = "/tmp/xbc_benchXXXXXX";
        if (!mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        path = dir + "/tree.xbc";

        XbcFileWrite root;
        root.SetMagic(0x4E494B53534D4B); // "KMSSKIN"
        std::string block(4096, '\0');
        uint64_t estimate = 0;
        for (int mesh = 0; estimate < kTargetBytes; ++mesh)
        {
            XbcNodeWriter* m = root.AddNode("mesh");
            m->SetValueI("index", mesh);
            m->SetValueS("material", "materials/stone_wall_diffuse.dds");
            m->SetValueF("radius", 1.5f * float(mesh));
            for (int part = 0; part < 8; ++part)
            {
                XbcNodeWriter* p = m->AddNode("part");
                p->SetValueI("vertices", 96 + part);
                p->SetValueI64("key", int64_t(mesh) << 32 | part);
                p->SetValueW("label", u"subset");
                struct Box
                {
                    float lo[3], hi[3];
                } box = {{0, 0, 0}, {1, 2, 3}};
                p->SetValueData("bounds", box);
                for (size_t i = 0; i < block.size(); ++i)
                    block[i] = char(i * 31 + size_t(part));
                const uint32_t n = 1024 + uint32_t(part) * 384;
                p->m_data.Write(block.data(), n);
                estimate += n + 200;
                ++nodes;
            }
            ++nodes;
        }
        VFile file;
        if (!file.Open(path.c_str(), VFile::modeCreate | VFile::modeWrite) || !root.Save(file))
            std::abort();
        size = file.GetLength();
        file.Close();

        VFile2ResFactory factory;
        VRes2Memory* res = factory.CreateRes(path.c_str(), 0);
        auto* doc = new XbcFile();
        if (!res || doc->Load(res) != 1)
            std::abort();
        dataBytes = DataBytes(doc);
        doc->Release();
        res->Release();
    }
    static uint64_t DataBytes(XbcNode* node)
    {
        uint64_t n = node->m_data.Length();
        for (XbcNode* child : node->m_children)
            n += DataBytes(child);
        return n;
    }
    int64_t ParsedBytes() const { return int64_t(size) - int64_t(dataBytes); }
    ~Fixture()
    {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
};

Fixture& Tree()
{
    static Fixture f;
    return f;
}

// One load of the tree, optionally reading every data block, then freed.
bool LoadOnce(Fixture& f, VFile2ResFactory& factory, bool touchData)
{
    VRes2Memory* res = factory.CreateRes(f.path.c_str(), 0);
    auto* doc = new XbcFile();
    const bool ok = res && doc->Load(res) == 1;
    if (touchData && res)
    {
        // One mapping held across the walk: each block's Ptr then shares
        // it instead of mapping the file again.
        const void* pin = res->Ptr();
        uint64_t sum = 0;
        for (XbcNode* mesh : doc->m_children)
            for (XbcNode* part : mesh->m_children)
                if (auto* p = static_cast<const uint8_t*>(part->m_data.Ptr()))
                {
                    for (uint32_t i = 0; i < part->m_data.Length(); i += 64)
                        sum += p[i];
                    part->m_data.Free();
                }
        benchmark::DoNotOptimize(sum);
        if (pin)
            res->Free();
    }
    doc->Release();
    if (res)
        res->Release();
    return ok;
}

// Maps the file as loading does and reads one byte per cache line.
bool TouchOnce(Fixture& f, VFile2ResFactory& factory)
{
    VRes2Memory* res = factory.CreateRes(f.path.c_str(), 0);
    if (!res)
        return false;
    const auto* p = static_cast<const uint8_t*>(res->Ptr());
    uint64_t sum = 0;
    if (p)
    {
        const uint32_t n = res->Length();
        for (uint32_t i = 0; i < n; i += 64)
            sum += p[i];
        res->Free();
    }
    benchmark::DoNotOptimize(sum);
    res->Release();
    return p != nullptr;
}

void Report(benchmark::State& state, const Fixture& f)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * f.ParsedBytes());
    state.counters["nodes_per_second"] =
        benchmark::Counter(double(f.nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["nodes"] = double(f.nodes);
    state.counters["parsed_MB"] = double(f.ParsedBytes()) / (1 << 20);
    state.counters["file_MB"] = double(f.size) / (1 << 20);
}

void BM_XbcLoad(benchmark::State& state)
{
    Fixture& f = Tree();
    VFile2ResFactory factory;
    for (auto _ : state)
        if (!LoadOnce(f, factory, false))
            state.SkipWithError("load failed");
    Report(state, f);
}

void BM_XbcLoadAndReadData(benchmark::State& state)
{
    Fixture& f = Tree();
    VFile2ResFactory factory;
    for (auto _ : state)
        if (!LoadOnce(f, factory, true))
            state.SkipWithError("load failed");
    Report(state, f);
    // Here every byte of the file is read.
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
}

void BM_TouchFile(benchmark::State& state)
{
    Fixture& f = Tree();
    VFile2ResFactory factory;
    for (auto _ : state)
        if (!TouchOnce(f, factory))
            state.SkipWithError("map failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
    state.counters["file_MB"] = double(f.size) / (1 << 20);
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_XbcLoadVsTouch(benchmark::State& state)
{
    Fixture& f = Tree();
    VFile2ResFactory factory;
    double load = 0, touch = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        if (!LoadOnce(f, factory, false))
            state.SkipWithError("load failed");
        const double t1 = Now();
        if (!TouchOnce(f, factory))
            state.SkipWithError("map failed");
        const double t2 = Now();
        load += t1 - t0;
        touch += t2 - t1;
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load * 1e3 / n;
    state.counters["touch_ms"] = touch * 1e3 / n;
    state.counters["load_over_touch"] = touch > 0 ? load / touch : 0;
    state.counters["parsed_MB"] = double(f.ParsedBytes()) / (1 << 20);
    state.counters["file_MB"] = double(f.size) / (1 << 20);
}
} // namespace

BENCHMARK(BM_XbcLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbcLoadAndReadData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TouchFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbcLoadVsTouch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
