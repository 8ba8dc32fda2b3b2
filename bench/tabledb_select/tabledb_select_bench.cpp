// Table object selects beside SQLite :memory: on an items table (id integer
// key, kind tiny integer 0-255, price integer 0-999, name varchar(32), flag
// boolean, weight double; a composite index over kind and price) of 10^4,
// 10^5 and 10^6 rows from a seeded generator. TableCache's table is loaded
// from one rows block (storage type 1); SQLite's has indexes on kind, on
// price and on (kind, price).
//
// Every benchmark runs the same query on both in the same iteration and
// reads every field of every selected row: TableCache through GetDbRow(index)
// of the table object (a new row object per row) and the typed getters,
// SQLite by stepping the prepared statement and reading every column. The
// counters give ns per query of each and their ratio (SQLite / TableCache:
// above 1 means TableCache is faster).
//
// BM_SelectKind: "WHERE kind=K" (about 1 row in 256), the column index
// already built, over a sequence of kinds.
// BM_SelectKindFirstCall: the same select right after the column index was
// dropped, so TableCache's time includes building it; SQLite's index exists.
// BM_IndexBuild/<rows>/<field>: the build of the column index of kind (1),
// price (2) or name (3) on a table just loaded, beside SQLite's CREATE INDEX
// on that column.
// BM_SelectPriceDesc/sort: "WHERE price>=100 ORDER BY price DESC" with sort
// on (1), and off (0): TableCache keeps the order found and SQLite's select
// has no ORDER BY.
// BM_SelectComposite: "WHERE kind=K AND price=P" through the (kind, price)
// index, for pairs of rows that exist.
// BM_SelectOr: "WHERE kind=K OR price=P", two groups whose rows overlap.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbtable.h"
#include "dbtabledriver.h"
#include "tablecache_main.h"
#include "xmem.h"

namespace
{
struct Item
{
    int32_t id;
    uint8_t kind;
    int32_t price;
    std::string name;
    bool flag;
    double weight;
};

std::vector<Item> makeItems(size_t n)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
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
        Item& it = items[i];
        it.id = int32_t(i * 3 + 1);
        it.kind = uint8_t(next() & 0xFF);
        it.price = int32_t(next() % 1000);
        it.name.resize(4 + next() % 28);
        for (char& c : it.name)
            c = char('a' + next() % 26);
        it.flag = next() % 2;
        it.weight = double(next() % 10000) / 100.0;
    }
    return items;
}

enum
{
    fId,
    fKind,
    fPrice,
    fName,
    fFlag,
    fWeight
};

xref<DbMemMgr> bufferOf(const char* bytes, size_t size)
{
    xref<DbMemMgr> buffer(new DbMemMgr);
    buffer->CreateBuf(uint32_t(size));
    std::memcpy(buffer->buf, bytes, size);
    buffer->length = uint32_t(size);
    return buffer;
}

// The three buffers a table is loaded from: definition image, rows block
// and variable data.
struct TableBlocks
{
    xref<DbMemMgr> image, rows, var;
};

TableBlocks makeBlocks(const std::vector<Item>& items)
{
    DatasetDataDef def;
    DatasetDataDefOper::SetFieldCount(6, def);
    DatasetDataDefOper::SetFieldDef(def, fId, DBTYPE_INTEGER, 4, true, "id");
    DatasetDataDefOper::SetFieldDef(def, fKind, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
    DatasetDataDefOper::SetFieldDef(def, fPrice, DBTYPE_INTEGER, 4, true, "price");
    DatasetDataDefOper::SetFieldDef(def, fName, DBTYPE_VARCHAR, 32, false, "name");
    DatasetDataDefOper::SetFieldDef(def, fFlag, DBTYPE_BOOLEAN, 2, true, "flag");
    DatasetDataDefOper::SetFieldDef(def, fWeight, DBTYPE_DOUBLE, 8, true, "weight");
    const int16_t kindPrice[10] = {fKind, fPrice, -1, -1, -1, -1, -1, -1, -1, -1};
    DatasetDataDefOper::SetIndexesDef(kindPrice, def);
    xmem out(__FILE__, __LINE__, "makeBlocks", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);

    const uint32_t rowSize = def.rowSize;
    std::string rows(size_t(rowSize) * items.size(), '\0');
    std::string var;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const Item& it = items[i];
        char* row = &rows[i * rowSize];
        int16_t flag = it.flag ? -1 : 0;
        uint64_t slot = var.size();
        uint16_t length = uint16_t(it.name.size() + 1);
        var.append(reinterpret_cast<const char*>(&length), 2);
        var.append(it.name.c_str(), length);
        std::memcpy(row + def.fields[fId]->offset, &it.id, 4);
        std::memcpy(row + def.fields[fKind]->offset, &it.kind, 1);
        std::memcpy(row + def.fields[fPrice]->offset, &it.price, 4);
        std::memcpy(row + def.fields[fName]->offset, &slot, 8);
        std::memcpy(row + def.fields[fFlag]->offset, &flag, 2);
        std::memcpy(row + def.fields[fWeight]->offset, &it.weight, 8);
    }
    return {bufferOf(out.getBuf(), out.size()), bufferOf(rows.data(), rows.size()),
            bufferOf(var.data(), var.size())};
}

// A storage type 1 driver loaded from the blocks; it holds a reference on
// itself, as the set's tables do.
DbTableDriver* loadDriver(const TableBlocks& blocks, uint32_t tableNo, const std::string& name)
{
    auto* driver = new DbTableDriver("bench.mdb", tableNo, fId, DBUSETYPE_BUF, name.c_str());
    driver->InitTable(blocks.image, blocks.rows, blocks.var);
    return driver;
}

// A storage type 1 driver in the set's table list under tableNo.
DbTableDriver* loadTable(const std::vector<Item>& items, uint32_t tableNo, const std::string& name)
{
    DbTableDriver* driver = loadDriver(makeBlocks(items), tableNo, name);
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    if (list.size() <= tableNo)
        list.resize(tableNo + 1, nullptr);
    list[tableNo] = driver;
    return driver;
}

struct Sqlite
{
    sqlite3* db = nullptr;

    explicit Sqlite(const std::vector<Item>& items)
    {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db,
                     "CREATE TABLE items(id INTEGER PRIMARY KEY, kind INTEGER, price INTEGER, name TEXT, "
                     "flag INTEGER, weight REAL)",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const Item& it : items)
        {
            sqlite3_bind_int(insert, 1, it.id);
            sqlite3_bind_int(insert, 2, it.kind);
            sqlite3_bind_int(insert, 3, it.price);
            sqlite3_bind_text(insert, 4, it.name.c_str(), int(it.name.size()), SQLITE_STATIC);
            sqlite3_bind_int(insert, 5, it.flag);
            sqlite3_bind_double(insert, 6, it.weight);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX items_kind ON items(kind)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX items_price ON items(price)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE INDEX items_kind_price ON items(kind, price)", nullptr, nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db); }
};

struct Fixture
{
    std::string table;
    DbTableDriver* driver = nullptr;
    std::unique_ptr<Sqlite> sqlite;
};

Fixture& fixture(size_t n)
{
    static std::map<size_t, std::unique_ptr<Fixture>> all;
    auto& f = all[n];
    if (!f)
    {
        DbRecordMainThread();
        f = std::make_unique<Fixture>();
        std::vector<Item> items = makeItems(n);
        f->table = "items" + std::to_string(n);
        f->driver = loadTable(items, DbSet::GetTableNo("bench.mdb", f->table.c_str()), f->table);
        f->sqlite = std::make_unique<Sqlite>(items);
    }
    return *f;
}

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// What reading every field of a row adds up to, so that both sides must
// read the same rows.
struct Sums
{
    int64_t ints = 0;
    double weights = 0;
    int64_t rows = 0;
    // Weights summed in another order differ in their last bits.
    bool operator==(const Sums& o) const
    {
        return ints == o.ints && rows == o.rows &&
               std::fabs(weights - o.weights) <= 1e-9 * std::fabs(weights);
    }
};

// Selects with the table object and reads every selected row.
void readSelect(DbTable* table, const std::string& sql, bool sort, Sums& sums)
{
    table->Select("bench.mdb", sql.c_str(), nullptr, sort);
    const int count = table->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<CDBRowInterface> row = table->GetDbRow(i);
        const char* name = row->GetString(fName);
        sums.ints += row->GetInt(fId) + row->GetByte(fKind) + row->GetInt(fPrice) + (name ? name[0] : 0) +
                     (row->GetBOOL(fFlag) ? 1 : 0);
        sums.weights += row->GetDouble(fWeight);
        ++sums.rows;
    }
}

// Steps a bound statement to its end, reading every column; resets it.
void readSqlite(sqlite3_stmt* stmt, Sums& sums)
{
    while (sqlite3_step(stmt) == SQLITE_ROW)
    {
        const unsigned char* name = sqlite3_column_text(stmt, 3);
        sums.ints += sqlite3_column_int(stmt, 0) + sqlite3_column_int(stmt, 1) + sqlite3_column_int(stmt, 2) +
                     (name ? char(name[0]) : 0) + sqlite3_column_int(stmt, 4);
        sums.weights += sqlite3_column_double(stmt, 5);
        ++sums.rows;
    }
    sqlite3_reset(stmt);
}

void report(benchmark::State& state, double ours, double theirs, double queries, const Sums& a, const Sums& b)
{
    if (!(a == b))
        state.SkipWithError("the two read different rows");
    state.counters["tablecache_ns_query"] = ours / queries;
    state.counters["sqlite_ns_query"] = theirs / queries;
    state.counters["ratio_sqlite_over_tablecache"] = theirs / ours;
    state.counters["rows_per_query"] = double(a.rows) / queries;
}

// One query shape: the select text and the SQLite statement with its
// bindings for probe i.
struct Query
{
    std::string ours;
    std::vector<int> binds;
};

void runQueries(benchmark::State& state, const char* sqliteText, const std::vector<Query>& queries, bool sort,
                bool dropIndexFirst)
{
    Fixture& f = fixture(size_t(state.range(0)));
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(f.sqlite->db, sqliteText, -1, &stmt, nullptr);
    xref<DbTable> table(new DbTable);
    double ours = 0, theirs = 0, count = 0;
    Sums a, b;
    // Index built before timing, unless the first call is what is timed.
    readSelect(table, queries[0].ours, sort, a);
    a = Sums();
    for (auto _ : state)
    {
        if (dropIndexFirst)
            for (DbIndexSet* set : f.driver->m_IndexDbRowArray)
                set->clear();
        Clock::time_point start = Clock::now();
        for (const Query& q : queries)
            readSelect(table, q.ours, sort, a);
        ours += nsSince(start);
        start = Clock::now();
        for (const Query& q : queries)
        {
            for (size_t i = 0; i < q.binds.size(); ++i)
                sqlite3_bind_int(stmt, int(i + 1), q.binds[i]);
            readSqlite(stmt, b);
        }
        theirs += nsSince(start);
        count += double(queries.size());
    }
    sqlite3_finalize(stmt);
    report(state, ours, theirs, count, a, b);
}

std::string from(benchmark::State& state)
{
    return "SELECT * FROM items" + std::to_string(state.range(0));
}

void BM_SelectKind(benchmark::State& state)
{
    std::vector<Query> queries;
    for (int k = 0; k < 16; ++k)
        queries.push_back({from(state) + " WHERE kind=" + std::to_string(k * 13 % 256), {k * 13 % 256}});
    runQueries(state, "SELECT * FROM items WHERE kind=?", queries, false, false);
}

void BM_SelectKindFirstCall(benchmark::State& state)
{
    std::vector<Query> queries = {{from(state) + " WHERE kind=3", {3}}};
    runQueries(state, "SELECT * FROM items WHERE kind=?", queries, false, true);
}

// The build of one column index on a table just loaded (read from the rows
// block; no row gets its view), beside SQLite's CREATE INDEX on the same
// column of the same rows. Each side's index is dropped outside the timing.
void BM_IndexBuild(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    const int field = int(state.range(1));
    const char* column = field == fKind ? "kind" : field == fPrice ? "price" : "name";
    Fixture& f = fixture(n);
    const TableBlocks blocks = makeBlocks(makeItems(n));
    const std::string create = std::string("CREATE INDEX built ON items(") + column + ")";
    double ours = 0, theirs = 0, builds = 0;
    size_t oursEntries = 0, theirEntries = 0;
    for (auto _ : state)
    {
        DbTableDriver* driver = loadDriver(blocks, 0, "built");
        Clock::time_point start = Clock::now();
        DbIndexSet* set = driver->_GetIndexDbRowArray(field);
        ours += nsSince(start);
        oursEntries += set ? set->size() : 0;
        driver->release(__FILE__, __LINE__, "BM_IndexBuild");

        start = Clock::now();
        int rc = sqlite3_exec(f.sqlite->db, create.c_str(), nullptr, nullptr, nullptr);
        theirs += nsSince(start);
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(
            f.sqlite->db,
            (std::string("SELECT count(*) FROM items INDEXED BY built WHERE ") + column + " IS NOT NULL")
                .c_str(),
            -1, &count, nullptr);
        if (rc == SQLITE_OK && sqlite3_step(count) == SQLITE_ROW)
            theirEntries += size_t(sqlite3_column_int64(count, 0));
        sqlite3_finalize(count);
        sqlite3_exec(f.sqlite->db, "DROP INDEX built", nullptr, nullptr, nullptr);
        builds += 1;
    }
    if (oursEntries != theirEntries)
        state.SkipWithError("the two indexes hold different numbers of rows");
    state.counters["tablecache_ns_build"] = ours / builds;
    state.counters["sqlite_ns_build"] = theirs / builds;
    state.counters["ratio_sqlite_over_tablecache"] = theirs / ours;
}

void BM_SelectPriceDesc(benchmark::State& state)
{
    std::vector<Query> queries = {{from(state) + " WHERE price>=100 ORDER BY price DESC", {100}}};
    const bool sort = state.range(1) != 0;
    // Unsorted, neither side orders: the same rows, so the sums agree.
    runQueries(state,
               sort ? "SELECT * FROM items WHERE price>=? ORDER BY price DESC"
                    : "SELECT * FROM items WHERE price>=?",
               queries, sort, false);
}

void BM_SelectComposite(benchmark::State& state)
{
    // Pairs taken from rows spread over the table, so every query finds rows
    // at every size.
    const std::vector<Item> items = makeItems(size_t(state.range(0)));
    std::vector<Query> queries;
    for (size_t k = 0; k < 16; ++k)
    {
        const Item& it = items[k * items.size() / 16];
        queries.push_back({from(state) + " WHERE kind=" + std::to_string(it.kind) +
                               " AND price=" + std::to_string(it.price),
                           {it.kind, it.price}});
    }
    runQueries(state, "SELECT * FROM items WHERE kind=? AND price=?", queries, false, false);
}

void BM_SelectOr(benchmark::State& state)
{
    std::vector<Query> queries;
    for (int k = 0; k < 16; ++k)
        queries.push_back(
            {from(state) + " WHERE kind=" + std::to_string(k) + " OR price=" + std::to_string(k * 7),
             {k, k * 7}});
    runQueries(state, "SELECT * FROM items WHERE kind=? OR price=?", queries, false, false);
}
} // namespace

BENCHMARK(BM_SelectKind)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SelectKindFirstCall)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(3);
BENCHMARK(BM_IndexBuild)
    ->ArgsProduct({{10000, 100000, 1000000}, {fKind, fPrice, fName}})
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectPriceDesc)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectComposite)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_SelectOr)->Arg(10000)->Arg(100000)->Arg(1000000);

BENCHMARK_MAIN();
