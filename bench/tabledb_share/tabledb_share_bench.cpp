// Shared-memory tables (storage type 4) beside the same table in ordinary
// memory, on a table of an integer key, a text of 4 to 31 bytes and an
// integer, rows from a seeded generator.
//
// BM_CreateRows: every row made by key through the driver's create function,
// then its text and integer written through the field accessor. Shared: a
// type 4 driver (row and value blocks in shared memory, ids in the row
// handle table); ordinary: a type 0 driver (blocks of the process heap).
// Counters: rows per second of each and their ratio (ordinary / shared: the
// share of ordinary speed that shared rows keep is its inverse).
//
// BM_LoadRows: a child process creates the rows of a type 4 table and ends
// without tearing it down; the time a new type 4 driver takes to load them
// (RecoveryDbRow: every id resolved and checked, every row keyed) beside the
// load of the same rows in ordinary memory (a storage type 1 table from one
// rows block and its variable data, as a table file loads).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbset.h"
#include "dbtabledriver.h"
#include "ixmalloc.h"
#include "xmem.h"

namespace
{
struct Item
{
    int32_t id;
    std::string text;
    int32_t score;
};

std::vector<Item> makeItems(size_t n)
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&]
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
    {
        items[i].id = int32_t(i * 7 + 1);
        items[i].text.resize(4 + next() % 28);
        for (char& c : items[i].text)
            c = char('a' + next() % 26);
        items[i].score = int32_t(next() % 100000);
    }
    return items;
}

xref<DbMemMgr> image()
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(3, def);
    DatasetDataDefOper::SetFieldDef(def, 0, DBTYPE_INTEGER, 4, true, "id");
    DatasetDataDefOper::SetFieldDef(def, 1, DBTYPE_VARCHAR, 32, false, "text");
    DatasetDataDefOper::SetFieldDef(def, 2, DBTYPE_INTEGER, 4, true, "score");
    xmem out(__FILE__, __LINE__, "image", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);
    xref<DbMemMgr> buffer(new DbMemMgr);
    buffer->CreateBuf(uint32_t(out.size()));
    std::memcpy(buffer->buf, out.getBuf(), out.size());
    DatasetDataDefOper::Clear(def);
    return buffer;
}

// A shared space of the run's own, removed at the end.
struct Space
{
    Space()
    {
        static int counter = 0;
        name = "tabledb_share_bench_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        ixmalloc::getInstance()->shareUseName(name.c_str());
    }
    ~Space() { ixmalloc::getInstance()->shareRemoveAll(); }
    std::string name;
};

DbTableDriver* newDriver(uint8_t useType, DbMemMgr* rows = nullptr, DbMemMgr* var = nullptr)
{
    auto* d = new DbTableDriver("bench.mdb", DbSet::GetTableNo("bench.mdb", "rows"), 0, useType, "rows");
    d->AddRef();
    d->InitTable(image(), rows, var);
    return d;
}

// Ends a driver and the reference it may hold on itself.
void endDriver(DbTableDriver* d)
{
    if (d->m_DbUseType != DBUSETYPE_SHAREMEM)
        d->release(__FILE__, __LINE__, "bench");
    d->release(__FILE__, __LINE__, "bench");
}

void fill(DbTableDriver* d, const std::vector<Item>& items)
{
    DatasetDataOper oper;
    for (const Item& it : items)
    {
        xref<DbMemMgr> row = d->GetDataFromMap(0, &it.id, true);
        oper.Init(&d->m_DataDef, row, nullptr, d->m_DbUseType);
        oper.SetData(1, it.text.c_str(), uint16_t(it.text.size() + 1));
        oper.SetData(2, &it.score, 4);
    }
}

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_CreateRows(benchmark::State& state)
{
    std::vector<Item> items = makeItems(size_t(state.range(0)));
    double shared = 0, ordinary = 0;
    for (auto _ : state)
    {
        Space space;
        DbTableDriver* s = newDriver(DBUSETYPE_SHAREMEM);
        auto start = Clock::now();
        fill(s, items);
        shared += secondsSince(start);
        DbTableDriver* o = newDriver(DBUSETYPE_NORMAL);
        start = Clock::now();
        fill(o, items);
        ordinary += secondsSince(start);
        benchmark::DoNotOptimize(s->GetRowCount() + o->GetRowCount());
        endDriver(s);
        endDriver(o);
    }
    double rows = double(items.size()) * double(state.iterations());
    state.counters["shared_rows_per_s"] = rows / shared;
    state.counters["ordinary_rows_per_s"] = rows / ordinary;
    state.counters["ratio_ordinary_over_shared"] = shared / ordinary;
}

// The rows as a table file holds them: row images, texts at offsets.
void ordinaryBlocks(const std::vector<Item>& items, uint32_t rowSize, uint16_t textOffset,
                    uint16_t scoreOffset, xref<DbMemMgr>& rows, xref<DbMemMgr>& var)
{
    std::string r(items.size() * rowSize, '\0');
    std::string v(2, '\0');
    for (size_t i = 0; i < items.size(); ++i)
    {
        char* row = &r[i * rowSize];
        std::memcpy(row, &items[i].id, 4);
        uint64_t at = v.size();
        uint16_t length = uint16_t(items[i].text.size() + 1);
        v.append(reinterpret_cast<const char*>(&length), 2);
        v.append(items[i].text.c_str(), length);
        std::memcpy(row + textOffset, &at, 8);
        std::memcpy(row + scoreOffset, &items[i].score, 4);
    }
    rows = new DbMemMgr;
    rows->CreateBuf(uint32_t(r.size()));
    std::memcpy(rows->buf, r.data(), r.size());
    rows->length = uint32_t(r.size());
    var = new DbMemMgr;
    var->CreateBuf(uint32_t(v.size()));
    std::memcpy(var->buf, v.data(), v.size());
}

void BM_LoadRows(benchmark::State& state)
{
    std::vector<Item> items = makeItems(size_t(state.range(0)));
    double shared = 0, ordinary = 0;
    size_t loaded = 0;
    for (auto _ : state)
    {
        Space space;
        pid_t pid = fork();
        if (pid == 0)
        {
            ixmalloc::getInstance()->shareUseName(space.name.c_str());
            fill(newDriver(DBUSETYPE_SHAREMEM), items);
            _exit(0); // no teardown: the rows stay
        }
        int status = 0;
        waitpid(pid, &status, 0);
        auto start = Clock::now();
        DbTableDriver* s = newDriver(DBUSETYPE_SHAREMEM);
        shared += secondsSince(start);
        loaded = s->GetRowCount();

        xref<DbMemMgr> rows, var;
        const DatasetDataDef& def = s->m_DataDef;
        ordinaryBlocks(items, def.rowSize, def.fields[1]->offset, def.fields[2]->offset, rows, var);
        start = Clock::now();
        DbTableDriver* o = newDriver(DBUSETYPE_BUF, rows, var);
        ordinary += secondsSince(start);
        benchmark::DoNotOptimize(o->GetRowCount());
        endDriver(s);
        endDriver(o);
    }
    if (loaded != items.size())
        state.SkipWithError("the shared rows did not all load");
    state.counters["shared_load_ms"] = shared * 1000 / double(state.iterations());
    state.counters["ordinary_load_ms"] = ordinary * 1000 / double(state.iterations());
    state.counters["ratio_shared_over_ordinary"] = shared / ordinary;
}
} // namespace

BENCHMARK(BM_CreateRows)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRows)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
