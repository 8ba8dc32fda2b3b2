// The common library against its peers, in one run:
//
// BM_TaskSliceVsFiber: one RunTaskThread slice of a task whose body loops on
//   YieldThread, against one resume of a bare boost::context::fiber (the
//   same 128 KiB protected stack) whose body loops on resume back.
// BM_NestedTaskSliceVsFiber: the same through three levels, each running
//   the next once per slice (an executor running an action running a step).
// BM_TableLoadVsLibcsv: Excel::setSrc of a 5,000-row, 17-column table file
//   (through the runtime's File, as every table loads) against libcsv
//   parsing the same bytes and splitting each cell at ';' into the same
//   rows of cells of values. Both sides build the whole table and free the
//   previous one.
// BM_WeakLinkCheckVsWeakPtrLock: the validity check of 1,024 weak links
//   (IObjPtr::IsValid through the base, as every holder asks before it uses
//   its typed word), half of them to destroyed objects, against
//   std::weak_ptr::lock of 1,024 weak pointers in the same state.
//
// Each reports ours_over_<peer>, a time ratio: below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <chrono>
#include <cstring>
#include <csv.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <memory>

#include "excel.h"
#include "objptr.h"
#include "taskthread.h"

namespace ctx = boost::context;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kSlices = 1000;
constexpr std::size_t kStack = 128 * 1024;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void Report(benchmark::State& state, const char* peer, double ours, double theirs, double per)
{
    const double n = static_cast<double>(state.iterations()) * per;
    state.counters["ours_ns"] = ours * 1e9 / n;
    state.counters[std::string(peer) + "_ns"] = theirs * 1e9 / n;
    state.counters[std::string("ours_over_") + peer] = theirs > 0 ? ours / theirs : 0;
}

// --- task threads -----------------------------------------------------------

void YieldForever(void*)
{
    for (;;)
        YieldThread();
}

// Runs the task whose handle the object holds, then yields, forever.
void DriveForever(void* object)
{
    const int child = *static_cast<int*>(object);
    for (;;)
    {
        RunTaskThread(child);
        YieldThread();
    }
}

template <class Step> ctx::fiber BareFiber(Step step)
{
    return ctx::fiber(std::allocator_arg, ctx::protected_fixedsize_stack(kStack),
                      [step](ctx::fiber&& caller)
                      {
                          for (;;)
                          {
                              step();
                              caller = std::move(caller).resume();
                          }
                          return std::move(caller);
                      });
}

void BM_TaskSliceVsFiber(benchmark::State& state)
{
    const int task = CreateTaskThread(nullptr, YieldForever, false);
    ctx::fiber bare = BareFiber([] {});
    double ours = 0;
    double theirs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSlices; ++i)
            RunTaskThread(task);
        const auto t1 = Clock::now();
        for (int i = 0; i < kSlices; ++i)
            bare = std::move(bare).resume();
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
    }
    Report(state, "fiber", ours, theirs, kSlices);
    CloseTaskThread(task);
}
BENCHMARK(BM_TaskSliceVsFiber);

void BM_NestedTaskSliceVsFiber(benchmark::State& state)
{
    static int innerHandle = CreateTaskThread(nullptr, YieldForever, false);
    static int middleHandle = CreateTaskThread(&innerHandle, DriveForever, false);
    const int outer = CreateTaskThread(&middleHandle, DriveForever, false);

    ctx::fiber inner = BareFiber([] {});
    ctx::fiber middle = BareFiber([&inner] { inner = std::move(inner).resume(); });
    ctx::fiber top = BareFiber([&middle] { middle = std::move(middle).resume(); });
    double ours = 0;
    double theirs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < kSlices; ++i)
            RunTaskThread(outer);
        const auto t1 = Clock::now();
        for (int i = 0; i < kSlices; ++i)
            top = std::move(top).resume();
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
    }
    Report(state, "fiber", ours, theirs, kSlices);
    CloseTaskThread(outer);
}
BENCHMARK(BM_NestedTaskSliceVsFiber);

// --- tables -------------------------------------------------------------------

constexpr int kRows = 5000;
constexpr int kColumns = 17;

// A designers' table: a header, then ids, names, numbers, value lists and
// now and then a quoted text with a comma.
std::string TableBytes()
{
    std::string s;
    for (int x = 0; x < kColumns; ++x)
        s += (x ? ",col" : "col") + std::to_string(x);
    s += "\r\n";
    for (int y = 0; y < kRows; ++y)
    {
        s += std::to_string(1000 + y);
        s += ",npc_" + std::to_string(y);
        for (int x = 2; x < kColumns; ++x)
        {
            s += ',';
            switch ((x + y) % 5)
            {
            case 0:
                s += std::to_string((x * 37 + y) % 1000);
                break;
            case 1:
                s += std::to_string(x) + "." + std::to_string(y % 100);
                break;
            case 2:
                s += "walk;run;" + std::to_string(y % 7);
                break;
            case 3:
                s += "\"say, " + std::to_string(y) + "\"";
                break;
            default:
                break; // an empty cell
            }
        }
        s += "\r\n";
    }
    return s;
}

const std::string& TablePath()
{
    static const std::string path = []
    {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("kitlib_bench_" + std::to_string(getpid()) + ".csv"))
                .string();
        std::ofstream(p, std::ios::binary) << TableBytes();
        return p;
    }();
    return path;
}

struct CsvRows
{
    std::vector<Excel::Row> rows;
    Excel::Row row;
};

void CsvField(void* field, size_t size, void* data)
{
    auto* t = static_cast<CsvRows*>(data);
    Excel::Cell cell;
    const char* p = static_cast<const char*>(field);
    const char* end = p + size;
    while (p < end)
    {
        const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        const char* stop = semi ? semi : end;
        if (stop > p)
            cell.emplace_back(p, static_cast<size_t>(stop - p));
        p = stop + 1;
    }
    t->row.push_back(std::move(cell));
}

void CsvRowEnd(int, void* data)
{
    auto* t = static_cast<CsvRows*>(data);
    const size_t width = t->row.size();
    t->rows.push_back(std::move(t->row));
    t->row = Excel::Row();
    t->row.reserve(width);
}

void ParseWithLibcsv(const std::string& bytes, CsvRows& out)
{
    out.rows.clear();
    csv_parser p;
    csv_init(&p, 0);
    csv_parse(&p, bytes.data(), bytes.size(), CsvField, CsvRowEnd, &out);
    csv_fini(&p, CsvField, CsvRowEnd, &out);
    csv_free(&p);
}

void BM_TableLoadVsLibcsv(benchmark::State& state)
{
    const std::string bytes = TableBytes();
    const std::string& path = TablePath();
    Excel table;
    CsvRows peer;
    table.setSrc(path.c_str());
    ParseWithLibcsv(bytes, peer);
    if (table.rows != peer.rows || table.getYcount() != kRows)
    {
        state.SkipWithError("the two readers disagree on the table");
        return;
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        table.setSrc(path.c_str());
        const auto t1 = Clock::now();
        ParseWithLibcsv(bytes, peer);
        const auto t2 = Clock::now();
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
        benchmark::DoNotOptimize(table.rows.data());
        benchmark::DoNotOptimize(peer.rows.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    Report(state, "libcsv", ours, theirs, 1);
    std::filesystem::remove(path);
}
BENCHMARK(BM_TableLoadVsLibcsv)->Unit(benchmark::kMillisecond);

// --- weak links -------------------------------------------------------------

struct Referable : IBeRefObject
{
    int value = 1;
};

void BM_WeakLinkCheckVsWeakPtrLock(benchmark::State& state)
{
    constexpr int kLinks = 1024;
    std::vector<std::unique_ptr<Referable>> targets;
    std::vector<std::unique_ptr<IObjPtr>> links;
    std::vector<std::shared_ptr<int>> owners;
    std::vector<std::weak_ptr<int>> weaks;
    for (int i = 0; i < kLinks; ++i)
    {
        targets.push_back(std::make_unique<Referable>());
        links.push_back(std::make_unique<IObjPtr>());
        *links.back() = targets.back().get();
        owners.push_back(std::make_shared<int>(i));
        weaks.push_back(owners.back());
    }
    // Every other target gone on both sides.
    for (int i = 0; i < kLinks; i += 2)
    {
        targets[size_t(i)].reset();
        owners[size_t(i)].reset();
    }
    std::vector<IObjPtr*> checked;
    for (auto& l : links)
        checked.push_back(l.get());
    double ours = 0, theirs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        int live = 0;
        for (IObjPtr* link : checked)
            live += link->IsValid();
        benchmark::DoNotOptimize(live);
        const auto t1 = Clock::now();
        int alive = 0;
        for (const std::weak_ptr<int>& w : weaks)
            alive += w.lock() != nullptr;
        benchmark::DoNotOptimize(alive);
        const auto t2 = Clock::now();
        if (live != alive)
            state.SkipWithError("the two sides disagree");
        ours += Seconds(t0, t1);
        theirs += Seconds(t1, t2);
    }
    Report(state, "weak_ptr_lock", ours, theirs, kLinks);
}
BENCHMARK(BM_WeakLinkCheckVsWeakPtrLock);
} // namespace

BENCHMARK_MAIN();
