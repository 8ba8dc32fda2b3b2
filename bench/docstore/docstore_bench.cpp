// DocStore on a 100,000-row items table in an Access-format file.
//
// BM_CacheLoad: the load from a current cache file (one read, the table
// built from views of it by TableCache, and the first row lookup, which
// builds the key map) beside one plain read() of the same file into memory,
// in the same loop on a warm page cache: MB/s of each and the ratio, also
// against the read into a new buffer each time (page faults included).
// BM_SqliteReadAll: SQLite reading every column of every row of the same
// file. BM_Rebuild: the load from the database that writes the cache.
// BM_MemoryPerRow: the heap's bytes in use per row after a cache load
// (the file's buffer, the row views and the key map) against the same table
// holding its definition only.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbrowinterface.h"
#include "dbsetinterface.h"
#include "filedata.h"
#include "itablecachefactory.h"
#include "winmsgbox.h"
#include "xservice.h"
#include "xsharedatamap.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kRows = 100000;

double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

struct Fixture
{
    std::string folder;
    std::string db;
    std::string cache;
    CDBSetInterface* set = nullptr;
    iTableCacheFactory* factory = nullptr;

    Fixture()
    {
        platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        std::string root = (std::filesystem::temp_directory_path() / ("docstore-bench-" + std::to_string(getpid())))
                               .string();
        std::filesystem::create_directories(root);
        folder = root + "/";
        db = folder + "game.mdb";
        sqlite3* handle = nullptr;
        sqlite3_open(db.c_str(), &handle);
        sqlite3_exec(handle,
                     "CREATE TABLE items(id INTEGER, name TEXT(32), kind SMALLINT, weight DOUBLE, ok BIT, "
                     "note TEXT(64))",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(handle, "INSERT INTO items VALUES(?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 1; i <= kRows; ++i)
        {
            std::string name = "item" + std::to_string(i);
            std::string note = "a note for item " + std::to_string(i * 7);
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, i % 50);
            sqlite3_bind_double(insert, 4, i * 0.5);
            sqlite3_bind_int(insert, 5, i & 1);
            sqlite3_bind_text(insert, 6, note.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(handle);

        static const char date[] = "2010-2-25";
        xsharedatamap* map = xsharedatamap::instance();
        map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
        map->set("_system_instance_save_CFileDataInterface",
                 uintptr_t(static_cast<CFileDataInterface*>(&CFileData::instance())));
        set = static_cast<CDBSetInterface*>(
            xservice::lookup("CDBSetInterface", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
        factory = static_cast<iTableCacheFactory*>(
            xservice::lookup("iTableCacheFactory", "TableCache.dll", "2010-2-25", xservice::OnMissing::Fatal));
        if (!set || !factory)
            std::abort();
        set->SetAdoDbPath(folder.c_str());
        set->SetRowKey("game.mdb", "items", 0, 1);
        cache = CFileData::CachePath(folder.c_str(), "game.mdb", "items");
        if (!load())
            std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    bool load() { return CFileData::instance().GetDbTableData(folder.c_str(), "game.mdb", "items", 0, false); }

    // The first lookup after a load builds the key map.
    bool lookup(int32_t key)
    {
        xref<CDBRowInterface> row = factory->CreateDBRow();
        row->Open("game.mdb", "items", 0, &key, 0);
        return row->IsValid();
    }
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

size_t plainRead(const std::string& path, std::vector<char>& into)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    off_t size = ::lseek(fd, 0, SEEK_END);
    into.resize(size_t(size));
    size_t done = 0;
    while (done < into.size())
    {
        ssize_t n = ::pread(fd, into.data() + done, into.size() - done, off_t(done));
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    return done;
}

void BM_CacheLoad(benchmark::State& state)
{
    Fixture& f = fixture();
    std::vector<char> bytes;
    double ours = 0, theirs = 0, freshNs = 0, size = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        bool ok = f.load() && f.lookup(kRows / 2);
        ours += nsSince(start);
        if (!ok)
            state.SkipWithError("the cache did not load");
        start = Clock::now();
        size_t n = plainRead(f.cache, bytes);
        theirs += nsSince(start);
        benchmark::DoNotOptimize(bytes.data());
        // The same read into a buffer of its own, as the load has to.
        start = Clock::now();
        std::vector<char> fresh;
        plainRead(f.cache, fresh);
        benchmark::DoNotOptimize(fresh.data());
        fresh = {};
        freshNs += nsSince(start);
        size += double(n);
    }
    state.counters["cache_load_MBps"] = size / ours * 1e3;
    state.counters["plain_read_MBps"] = size / theirs * 1e3;
    state.counters["load_over_read"] = ours / theirs;
    state.counters["load_over_fresh_read"] = ours / freshNs;
    state.counters["file_MB"] = size / double(state.iterations()) / 1e6;
}

void BM_SqliteReadAll(benchmark::State& state)
{
    Fixture& f = fixture();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(f.db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle, "SELECT * FROM items", -1, &select, nullptr);
    int64_t rows = 0;
    for (auto _ : state)
    {
        while (sqlite3_step(select) == SQLITE_ROW)
        {
            for (int c = 0; c < 6; ++c)
            {
                if (sqlite3_column_type(select, c) == SQLITE_TEXT)
                    benchmark::DoNotOptimize(sqlite3_column_text(select, c));
                else
                    benchmark::DoNotOptimize(sqlite3_column_double(select, c));
            }
            ++rows;
        }
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    sqlite3_close(handle);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void BM_Rebuild(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        std::filesystem::remove(f.cache);
        if (!f.load())
            state.SkipWithError("the database did not load");
    }
}

// Blocks in use, the large ones the allocator maps included.
size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_MemoryPerRow(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        // A table takes the place of the old one under its number: the
        // definition alone first, then the whole table.
        CFileData::instance().GetDbTableData(f.folder.c_str(), "game.mdb", "items", 0, true);
        size_t before = heapInUse();
        f.load();
        f.lookup(1);
        size_t after = heapInUse();
        state.counters["heap_delta_bytes_row"] = (double(after) - double(before)) / kRows;
        state.counters["file_bytes_row"] = double(std::filesystem::file_size(f.cache)) / kRows;
    }
}
} // namespace

BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteReadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MemoryPerRow)->Iterations(1);

BENCHMARK_MAIN();
