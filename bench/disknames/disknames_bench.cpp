// Opening and stat-ing files through the file-name layer, beside the plain
// system calls on the same files: 10,000 ASCII names (no conversion) and
// 10,000 Chinese names (GBK given, UTF-8 on disk), in folders of 100. The
// layer's overhead is the GBK to UTF-8 conversion of each name; a name that
// exists as written costs one system call, as the plain call does. At the
// end each layer run is printed beside its peer as a ratio.
//
// One more run asks for the Chinese files in another letter case: each then
// costs a folder listing, which is what a misspelt name costs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "codepage.h"
#include "qfxdiskname.h"

namespace
{
constexpr int kFiles = 10000;
constexpr int kPerFolder = 100;

struct NameSet
{
    std::vector<std::string> system; // what the system asks for (GBK)
    std::vector<std::string> disk;   // the same files' names on disk (UTF-8)
    std::vector<std::string> otherCase;
};

struct Fixture
{
    std::string root;
    NameSet ascii, chinese;

    Fixture()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "disknames_bench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            std::abort();
        root = templ + "/";
        for (int i = 0; i < kFiles; ++i)
        {
            const std::string n = std::to_string(i);
            const std::string folder = std::to_string(i / kPerFolder);
            Add(ascii, "Folder" + folder + "/File" + n + ".txt");
            // GBK text: these literals are compiled to GBK bytes.
            Add(chinese, "目录" + folder + "/登录界面" + n + ".Lml");
        }
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    void Add(NameSet& set, const std::string& gbk)
    {
        const std::string disk = root + codepage::GbkToUtf8(gbk);
        std::filesystem::create_directories(std::filesystem::path(disk).parent_path());
        std::ofstream(disk, std::ios::binary) << "x";
        std::string upper = gbk;
        for (size_t i = 0; i < upper.size(); ++i)
        {
            if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(upper[i])))
                ++i;
            else if (upper[i] >= 'a' && upper[i] <= 'z')
                upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        }
        set.system.push_back(root + gbk);
        set.disk.push_back(disk);
        set.otherCase.push_back(root + upper);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

template <class Call> void Run(benchmark::State& state, const std::vector<std::string>& names, Call call)
{
    for (auto _ : state)
    {
        for (const std::string& name : names)
        {
            if (!call(name.c_str()))
            {
                state.SkipWithError(("cannot reach " + name).c_str());
                return;
            }
        }
    }
    state.counters["names/s"] =
        benchmark::Counter(static_cast<double>(names.size()), benchmark::Counter::kIsIterationInvariantRate);
}

bool LayerOpen(const char* name)
{
    const int fd = qfx::disk::Open(name, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::close(fd) == 0;
}

bool PlainOpen(const char* name)
{
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    return fd >= 0 && ::close(fd) == 0;
}

bool LayerStat(const char* name)
{
    struct stat st;
    return qfx::disk::Stat(name, &st) == 0;
}

bool PlainStat(const char* name)
{
    struct stat st;
    return ::stat(name, &st) == 0;
}

void BM_Open_Ascii_Layer(benchmark::State& s) { Run(s, fixture().ascii.system, LayerOpen); }
void BM_Open_Ascii_Plain(benchmark::State& s) { Run(s, fixture().ascii.disk, PlainOpen); }
void BM_Open_Chinese_Layer(benchmark::State& s) { Run(s, fixture().chinese.system, LayerOpen); }
void BM_Open_Chinese_Plain(benchmark::State& s) { Run(s, fixture().chinese.disk, PlainOpen); }
void BM_Stat_Ascii_Layer(benchmark::State& s) { Run(s, fixture().ascii.system, LayerStat); }
void BM_Stat_Ascii_Plain(benchmark::State& s) { Run(s, fixture().ascii.disk, PlainStat); }
void BM_Stat_Chinese_Layer(benchmark::State& s) { Run(s, fixture().chinese.system, LayerStat); }
void BM_Stat_Chinese_Plain(benchmark::State& s) { Run(s, fixture().chinese.disk, PlainStat); }
void BM_Open_Chinese_OtherCase_Layer(benchmark::State& s) { Run(s, fixture().chinese.otherCase, LayerOpen); }

// Keeps each run's time per iteration, then prints layer / plain ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nlayer time / plain system call time, same files:\n");
        for (const auto& [name, time] : m_times)
        {
            const size_t at = name.rfind("_Layer");
            if (at == std::string::npos)
                continue;
            const auto peer = m_times.find(name.substr(0, at) + "_Plain" + name.substr(at + 6));
            if (peer != m_times.end() && peer->second > 0)
                std::printf("  %-28s %.2f\n", name.substr(3, at - 3).c_str(), time / peer->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};
} // namespace

BENCHMARK(BM_Open_Ascii_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Ascii_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Chinese_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Chinese_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stat_Ascii_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stat_Ascii_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stat_Chinese_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stat_Chinese_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Chinese_OtherCase_Layer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
