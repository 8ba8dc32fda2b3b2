// Reading 10,000 small files (64 to 2047 bytes) through the file library:
// from disk, from one LPK3 package and from memory files, each pass starting
// with an empty cache, reported in files per second. Plain POSIX reads of
// the same disk files run beside them as the peer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "xleaffactory.h"

namespace
{
constexpr int kFiles = 10000;

uint32_t checksum(const std::string& bytes)
{
    uint32_t result = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const int32_t b = static_cast<signed char>(bytes[i]);
        const uint32_t c = static_cast<uint32_t>(i) * static_cast<uint32_t>(b);
        result ^= c / 2 + static_cast<uint32_t>(b) + c / 3 + static_cast<uint32_t>(b / 2);
    }
    return result;
}

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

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
        std::string data, dir;
        for (int i = 0; i < kFiles; ++i)
        {
            // Built by appending: g++ 12 warns falsely on a literal plus a
            // temporary string.
            std::string folder("d");
            folder += std::to_string(i / 100);
            std::string rel = folder;
            rel += "/f";
            rel += std::to_string(i);
            rel += ".txt";
            std::string bytes(64 + rng() % 1984, '\0');
            for (char& c : bytes)
                c = static_cast<char>('a' + rng() % 26);
            std::filesystem::create_directories(root + folder);
            std::ofstream(root + rel, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            data.resize((data.size() + 2047) / 2048 * 2048);
            putU32(dir, static_cast<uint32_t>(bytes.size()));
            putU32(dir, static_cast<uint32_t>(data.size()));
            putU32(dir, checksum(bytes));
            for (int k = 0; k < 3; ++k)
                putU32(dir, 0);
            dir += rel;
            dir.push_back('\0');
            data += bytes;
            diskNames.push_back(root + rel);
            packageNames.push_back(std::string("lpack<").append(root).append("all.lpk>://").append(rel));
            memoryNames.push_back(std::string("rc:/").append(rel));
            contents.push_back(std::move(bytes));
        }
        putU32(dir, kFiles);
        const uint32_t dirSize = static_cast<uint32_t>(dir.size() - 4 + 16);
        putU32(dir, dirSize);
        dir.append("LPK3.1", 7);
        dir.push_back('*');
        std::ofstream(root + "all.lpk", std::ios::binary)
            .write((data + dir).data(), static_cast<std::streamsize>(data.size() + dir.size()));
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
