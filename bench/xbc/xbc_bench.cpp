// Loading XBC trees from mapped files, in MB/s of file read.
//
// The tree is generated at start into a temporary folder: about 50 MB in
// the shape of the engine's model files (many nodes, each with a handful of
// named values and a data block of a few KiB).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    }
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

void Load(benchmark::State& state, bool touchData)
{
    Fixture& f = Tree();
    VFile2ResFactory factory;
    for (auto _ : state)
    {
        VRes2Memory* res = factory.CreateRes(f.path.c_str(), 0);
        auto* doc = new XbcFile();
        if (!res || doc->Load(res) != 1)
            state.SkipWithError("load failed");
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
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * f.size);
    state.counters["nodes"] = double(f.nodes);
    state.counters["file_MB"] = double(f.size) / (1 << 20);
}

void BM_XbcLoad(benchmark::State& state)
{
    Load(state, false);
}
void BM_XbcLoadAndReadData(benchmark::State& state)
{
    Load(state, true);
}
} // namespace

BENCHMARK(BM_XbcLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbcLoadAndReadData)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
