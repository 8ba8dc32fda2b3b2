// Reading 10,000 small files (64 to 2047 bytes) through the file library:
// from disk, from one LPK3 package and from memory files, each pass starting
// with an empty cache, reported in files per second. Plain POSIX reads of
// the same disk files run beside them as the peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "xleaf_test_util.h"
#include "xleaffactory.h"

namespace
{
constexpr int kFiles = 10000;

// The files, written once: a folder tree of loose files, the same files in
// one package, and their names for each form.
struct Fixture
{
    std::string root;
    std::vector<std::string> contents;
    std::vector<std::string> diskNames, packageNames, memoryNames;

    Fixture()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "files_bench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            std::abort();
        root = templ + "/";
        std::mt19937 rng(7);
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < kFiles; ++i)
        {
            // Built by appending: g++ 12 warns falsely on a literal plus a
            // temporary string.
            std::string rel("d");
            rel += std::to_string(i / 100);
            rel += "/f";
            rel += std::to_string(i);
            rel += ".txt";
            std::string bytes(64 + rng() % 1984, '\0');
            for (char& c : bytes)
                c = static_cast<char>('a' + rng() % 26);
            xleaftest::writeFile(root + rel, bytes);
            diskNames.push_back(root + rel);
            packageNames.push_back(std::string("lpack<").append(root).append("all.lpk>://").append(rel));
            memoryNames.push_back(std::string("rc:/").append(rel));
            files.emplace_back(std::move(rel), std::move(bytes));
        }
        xleaftest::writeFile(root + "all.lpk", xleaftest::lpk3Package(files));
        for (auto& file : files)
            contents.push_back(std::move(file.second));
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void readAll(benchmark::State& state, xleafFactoryImp& factory, const std::vector<std::string>& names,
             bool releaseCache)
{
    for (auto _ : state)
    {
        int64_t bytes = 0;
        for (const std::string& name : names)
        {
            ixleaf* file = factory.open(name.c_str(), XLEAF_READ, 0);
            if (!file->getData(0))
                state.SkipWithError(("cannot read " + name).c_str());
            bytes += file->getSize();
            file->release(__FILE__, __LINE__, "bench");
        }
        benchmark::DoNotOptimize(bytes);
        if (releaseCache)
            factory.getCache()->releaseCache();
    }
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FromDisk(benchmark::State& state)
{
    xleafFactoryImp factory;
    readAll(state, factory, fixture().diskNames, true);
}

void BM_FromPackage(benchmark::State& state)
{
    xleafFactoryImp factory;
    readAll(state, factory, fixture().packageNames, true);
}

void BM_FromMemory(benchmark::State& state)
{
    xleafFactoryImp factory;
    const Fixture& f = fixture();
    for (size_t i = 0; i < f.memoryNames.size(); ++i)
        factory.getCache()->addMemFile(f.memoryNames[i].c_str(), f.contents[i].data(),
                                       static_cast<uint32_t>(f.contents[i].size()), 1, 0);
    readAll(state, factory, f.memoryNames, false);
}

// The peer: open, one read into a buffer that holds any of the files, and
// close, as a caller without the library would.
void BM_PosixFromDisk(benchmark::State& state)
{
    const Fixture& f = fixture();
    std::vector<char> buffer(4096);
    for (auto _ : state)
    {
        int64_t bytes = 0;
        for (const std::string& name : f.diskNames)
        {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            ::close(fd);
            bytes += n;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(f.diskNames.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK(BM_FromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixFromDisk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
