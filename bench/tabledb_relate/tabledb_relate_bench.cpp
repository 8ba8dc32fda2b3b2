// Relations beside SQLite :memory:. An items table (id integer key, kind
// integer, val integer) of 10^4 and 10^5 rows from a seeded generator, and a
// kinds table of 100 rows (id 0 to 99), both loaded into the database set
// from rows blocks (storage type 1). The relation "ofKind" joins a kind's id
// to the items of that kind (not the items' key: a build takes the rows
// under the kind in the items' column index, built on the first build).
//
// BM_RelateKept: for each kind row in turn, SelectRelate of the kept set on
// its relation table (held, selected once before timing), then val of every
// row through GetDbRow; SQLite: the prepared "SELECT val FROM items WHERE
// kind=?" over an index on kind, stepped to the end.
// BM_RelateRebuilt: the same, with ReSetRelate before each SelectRelate, so
// every selection builds its set again.
// Both sides run the same kinds in the same iteration and must sum the same
// values; the counters give ns per selection of each and their ratio
// (SQLite / TableCache: above 1 means TableCache is faster).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbrelate.h"
#include "dbrow.h"
#include "dbset.h"
#include "tablecache_main.h"
#include "xmem.h"

namespace
{
constexpr int kKinds = 100;
const char kDb[] = "relate_bench.mdb";

enum
{
    fId,
    fKind,
    fVal
};

struct Item
{
    int32_t id;
    int32_t kind;
    int32_t val;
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
        items[i] = {int32_t(i * 7 + 1), int32_t(next() % kKinds), int32_t(next() % 100000)};
    return items;
}

xref<DbMemMgr> bufferOf(const char* bytes, size_t size)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    buffer->CreateBuf(uint32_t(size ? size : 1));
    if (size)
        std::memcpy(buffer->buf, bytes, size);
    buffer->length = uint32_t(size);
    return buffer;
}

DbSet& set()
{
    static DbSet instance;
    return instance;
}

// Defines the table in the set and loads it from the rows (three integers
// each).
bool loadTable(const char* table, const std::vector<Item>& items)
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(3, def);
    DatasetDataDefOper::SetFieldDef(def, fId, DBTYPE_INTEGER, 4, true, "id");
    DatasetDataDefOper::SetFieldDef(def, fKind, DBTYPE_INTEGER, 4, true, "kind");
    DatasetDataDefOper::SetFieldDef(def, fVal, DBTYPE_INTEGER, 4, true, "val");
    xmem out(__FILE__, __LINE__, "loadTable", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);
    xref<DbMemMgr> image = bufferOf(out.getBuf(), out.size());
    std::string rows(size_t(def.rowSize) * items.size(), '\0');
    for (size_t i = 0; i < items.size(); ++i)
    {
        char* row = &rows[i * def.rowSize];
        std::memcpy(row + def.fields[fId]->offset, &items[i].id, 4);
        std::memcpy(row + def.fields[fKind]->offset, &items[i].kind, 4);
        std::memcpy(row + def.fields[fVal]->offset, &items[i].val, 4);
    }
    set().SetRowKey(kDb, table, fId, DBUSETYPE_BUF);
    return set().CreateTable(kDb, table, image, bufferOf(rows.data(), rows.size()), bufferOf("\0\0", 2));
}

struct SqliteTable
{
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;

    explicit SqliteTable(const std::vector<Item>& items)
    {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, kind INTEGER, val INTEGER)", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?)", -1, &insert, nullptr);
        for (const Item& it : items)
        {
            sqlite3_bind_int(insert, 1, it.id);
            sqlite3_bind_int(insert, 2, it.kind);
            sqlite3_bind_int(insert, 3, it.val);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX items_kind ON items(kind)", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT val FROM items WHERE kind=?", -1, &select, nullptr);
    }
    ~SqliteTable()
    {
        sqlite3_finalize(select);
        sqlite3_close(db);
    }

    int64_t sumOfKind(int kind)
    {
        int64_t sum = 0;
        sqlite3_bind_int(select, 1, kind);
        while (sqlite3_step(select) == SQLITE_ROW)
            sum += sqlite3_column_int(select, 0);
        sqlite3_reset(select);
        return sum;
    }
};

// The kind rows with their relation tables held, and the SQLite table, per
// size; the relation of a size is "ofKind<size>".
struct Fixture
{
    std::string relation;
    std::vector<xref<DbRow>> kindRows;
    std::vector<xref<CDBRelateTableInterface>> relates;
    std::unique_ptr<SqliteTable> sqlite;
    bool ok = false;
};

Fixture& fixture(size_t n)
{
    static std::map<size_t, std::unique_ptr<Fixture>> all;
    auto& f = all[n];
    if (f)
        return *f;
    f = std::make_unique<Fixture>();
    DbRecordMainThread();
    if (!DbSet::GetDataSource(kDb))
        set().SetDBDriver("", kDb, "Access", "", "");
    static bool kindsLoaded = false;
    if (!kindsLoaded)
    {
        std::vector<Item> kinds;
        for (int k = 0; k < kKinds; ++k)
            kinds.push_back({k, 0, 0});
        kindsLoaded = loadTable("kinds", kinds);
    }
    std::vector<Item> items = makeItems(n);
    std::string table = "items" + std::to_string(n);
    f->relation = "ofKind" + std::to_string(n);
    f->ok = kindsLoaded && loadTable(table.c_str(), items) &&
            set().SetRelation(f->relation.c_str(), kDb, "kinds", fId, kDb, table.c_str(), fKind, true);
    f->sqlite = std::make_unique<SqliteTable>(items);
    for (int32_t k = 0; f->ok && k < kKinds; ++k)
    {
        xref<DbRow> row(new DbRow);
        row->Open(kDb, "kinds", fId, &k, 0);
        f->relates.emplace_back(row->GetRelateTable());
        f->kindRows.push_back(row);
        f->ok = f->relates.back() && f->relates.back()->SelectRelate(f->relation.c_str());
    }
    return *f;
}

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

int64_t sumOfSet(CDBRelateTableInterface* relate)
{
    int64_t sum = 0;
    for (int i = 0, count = relate->GetRowCount(); i < count; ++i)
        sum += relate->GetDbRow(i)->GetInt(fVal);
    return sum;
}

void run(benchmark::State& state, bool rebuild)
{
    Fixture& f = fixture(size_t(state.range(0)));
    if (!f.ok)
    {
        state.SkipWithError("the tables or the relation could not be set up");
        return;
    }
    const int kinds = rebuild ? 10 : kKinds;
    double ours = 0, theirs = 0, ops = 0;
    int64_t oursSum = 0, theirSum = 0, rows = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int k = 0; k < kinds; ++k)
        {
            CDBRelateTableInterface* relate = f.relates[size_t(k)];
            if (rebuild)
                f.kindRows[size_t(k)]->ReSetRelate(f.relation.c_str());
            relate->SelectRelate(f.relation.c_str());
            rows += relate->GetRowCount();
            oursSum += sumOfSet(relate);
        }
        ours += nsSince(start);
        start = Clock::now();
        for (int k = 0; k < kinds; ++k)
            theirSum += f.sqlite->sumOfKind(k);
        theirs += nsSince(start);
        ops += kinds;
    }
    if (oursSum != theirSum)
        state.SkipWithError("the two summed different rows");
    state.counters["rows_per_selection"] = double(rows) / ops;
    state.counters["tablecache_ns_op"] = ours / ops;
    state.counters["sqlite_ns_op"] = theirs / ops;
    state.counters["ratio_sqlite_over_tablecache"] = theirs / ours;
}

void BM_RelateKept(benchmark::State& state)
{
    run(state, false);
}

void BM_RelateRebuilt(benchmark::State& state)
{
    run(state, true);
}
} // namespace

BENCHMARK(BM_RelateKept)->Arg(10000)->Arg(100000);
BENCHMARK(BM_RelateRebuilt)->Arg(10000)->Arg(100000);
BENCHMARK_MAIN();
