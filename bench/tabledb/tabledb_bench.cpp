// The in-memory table driver beside SQLite :memory: on an items table
// (id integer key, kind tiny integer, price integer, name varchar(32), flag
// boolean, weight double) of 10^4, 10^5 and 10^6 rows from a seeded
// generator.
//
// BM_KeyProbe: one row by its key and its six fields. TableCache:
// GetDataFromMap on the key column of a table loaded from one rows block
// (storage type 1), the fields read through the driver's field accessor;
// SQLite: the prepared "SELECT * FROM items WHERE id=?" stepped once and its
// six columns read.
// BM_KindCandidates: every row of one kind and its price. TableCache: FindData
// on the built column index of kind, each candidate's price read from its
// row; SQLite: the prepared "SELECT price FROM items WHERE kind=?" over an
// index on kind, stepped to the end, the price read.
// Both run the same probe sequence in the same iteration; the counters give
// ns per operation of each and their ratio (SQLite / TableCache: above 1
// means TableCache is faster).
//
// BM_RowLookup: one row by its key, then its six fields. TableCache:
// DbRow::Open by table number and key on one reused handle, then the typed
// getters of all six fields; SQLite: the prepared "SELECT * FROM items WHERE
// id=?" bound, stepped, its six columns read and the statement reset. The
// driver's bare key probe (GetDataFromMap) of the same keys is timed beside
// them (probe_ns_op).
//
// BM_TableGetDbRow: one row by its key through a table object bound to the
// table, a new row object per call (as users get rows), then its six fields;
// SQLite: the same prepared select as BM_RowLookup.
//
// BM_Insert/BM_Update/BM_Delete: writes, beside SQLite's INSERT, UPDATE and
// DELETE by key, prepared, each statement its own transaction (autocommit)
// and all of them in one (BEGIN ... COMMIT); ratios against both. Insert:
// every row made by its key in an empty table of storage type 0 and its five
// other fields set (as rows arriving from a connection are made). Update:
// one row opened by its key through the row handle, its price set and the
// change announced (UpdateRow), every row held by a view as in a table in
// use. Delete: one row taken out of the table by
// its key. The tables are built again before each iteration, untimed.
//
// BM_MemoryPerRow: the heap's bytes in use (glibc mallinfo2, so every block
// of the driver, the key map, the slots and the row views counts) per row of
// a loaded table (type 1, the rows block and the variable data included) and
// of a table of created rows (type 0), beside the row's own bytes (row image
// plus value bytes) and SQLite's sqlite3_memory_used per row for the same
// rows in a table without other indexes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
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
constexpr int kKinds = 100;

struct Item
{
    int32_t id;
    uint8_t kind;
    int32_t price;
    std::string name;
    bool flag;
    double weight;
};

// The same rows for every run: ids shuffled, names of 4 to 31 bytes.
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
        Item& it = items[i];
        it.id = int32_t(i * 7 + 1);
        it.kind = uint8_t(next() % kKinds);
        it.price = int32_t(next() % 100000);
        size_t length = 4 + next() % 28;
        it.name.resize(length);
        for (char& c : it.name)
            c = char('a' + next() % 26);
        it.flag = next() % 2;
        it.weight = double(next() % 10000) / 100.0;
    }
    for (size_t i = n; i-- > 1;)
        std::swap(items[i].id, items[next() % (i + 1)].id);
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

xref<DbMemMgr> itemsImage(DatasetDataDef& def)
{
    DatasetDataDefOper::SetFieldCount(6, def);
    DatasetDataDefOper::SetFieldDef(def, fId, DBTYPE_INTEGER, 4, true, "id");
    DatasetDataDefOper::SetFieldDef(def, fKind, DBTYPE_UNSIGNEDTINYINT, 1, true, "kind");
    DatasetDataDefOper::SetFieldDef(def, fPrice, DBTYPE_INTEGER, 4, true, "price");
    DatasetDataDefOper::SetFieldDef(def, fName, DBTYPE_VARCHAR, 32, false, "name");
    DatasetDataDefOper::SetFieldDef(def, fFlag, DBTYPE_BOOLEAN, 2, true, "flag");
    DatasetDataDefOper::SetFieldDef(def, fWeight, DBTYPE_DOUBLE, 8, true, "weight");
    xmem out(__FILE__, __LINE__, "itemsImage", 256, 64);
    DatasetDataDefOper::WriteImage(out, def);
    return bufferOf(out.getBuf(), out.size());
}

// A storage type 1 driver over one rows block and one variable-data block.
// Own bytes: the row images and the value records.
struct LoadedTable
{
    DbTableDriver* driver = nullptr;
    size_t ownBytes = 0;

    // tableNo: the place in the set's table list (0: none).
    explicit LoadedTable(const std::vector<Item>& items, uint32_t tableNo = 0)
    {
        DatasetDataDef def;
        xref<DbMemMgr> image = itemsImage(def);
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
        ownBytes = rows.size() + var.size();
        driver = new DbTableDriver("game.mdb", tableNo, fId, DBUSETYPE_BUF, "items");
        xref<DbMemMgr> rowsBlock = bufferOf(rows.data(), rows.size());
        xref<DbMemMgr> varBlock = bufferOf(var.data(), var.size());
        rows = std::string();
        var = std::string();
        driver->InitTable(image, rowsBlock, varBlock);
        if (tableNo)
        {
            std::vector<DbTableDriver*>& list = DbTableDriverList();
            if (list.size() <= tableNo)
                list.resize(tableNo + 1, nullptr);
            list[tableNo] = driver;
        }
    }
    ~LoadedTable() { driver->release(__FILE__, __LINE__, "LoadedTable"); }
};

// SQLite's side of the items table: made empty, and one row bound and
// stepped through a prepared "INSERT INTO items VALUES(?,?,?,?,?,?)".
void createSqliteItems(sqlite3* db)
{
    sqlite3_exec(db,
                 "CREATE TABLE items(id INTEGER PRIMARY KEY, kind INTEGER, price INTEGER, name TEXT, "
                 "flag INTEGER, weight REAL)",
                 nullptr, nullptr, nullptr);
}

void insertSqlite(sqlite3_stmt* insert, const Item& it)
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

// Our side: the five fields beside the key of a row made by its key.
void setFields(DbTableDriver* driver, DbMemMgr* row, const Item& it)
{
    DatasetDataOper oper;
    oper.Init(&driver->m_DataDef, row, nullptr, DBUSETYPE_NORMAL);
    const int16_t flag = it.flag ? -1 : 0;
    oper.SetData(fKind, &it.kind, 1);
    oper.SetData(fPrice, &it.price, 4);
    oper.SetData(fName, it.name.c_str(), uint16_t(it.name.size() + 1));
    oper.SetData(fFlag, &flag, 2);
    oper.SetData(fWeight, &it.weight, 8);
}

// A storage type 0 driver whose rows were created one by one.
struct CreatedTable
{
    DbTableDriver* driver = nullptr;
    size_t ownBytes = 0;

    explicit CreatedTable(const std::vector<Item>& items)
    {
        DatasetDataDef def;
        xref<DbMemMgr> image = itemsImage(def);
        driver = new DbTableDriver("game.mdb", 0, fId, DBUSETYPE_NORMAL, "items");
        driver->InitTable(image, nullptr, nullptr);
        for (const Item& it : items)
        {
            xref<DbMemMgr> row = driver->GetDataFromMap(fId, &it.id, true);
            setFields(driver, row, it);
            ownBytes += driver->m_DataDef.rowSize + 2 + it.name.size() + 1;
        }
    }
    ~CreatedTable() { driver->release(__FILE__, __LINE__, "CreatedTable"); }
};

struct SqliteTable
{
    sqlite3* db = nullptr;

    SqliteTable(const std::vector<Item>& items, bool kindIndex)
    {
        sqlite3_open(":memory:", &db);
        createSqliteItems(db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const Item& it : items)
            insertSqlite(insert, it);
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (kindIndex)
            sqlite3_exec(db, "CREATE INDEX items_kind ON items(kind)", nullptr, nullptr, nullptr);
    }
    ~SqliteTable() { sqlite3_close(db); }
};

// One loaded table, one SQLite table and one probe sequence per size, kept
// across the benchmarks.
struct Fixture
{
    std::vector<Item> items;
    std::unique_ptr<LoadedTable> table;
    uint32_t tableNo = 0;
    std::unique_ptr<SqliteTable> sqlite;
    std::vector<int32_t> ids;
    std::vector<uint8_t> kinds;
};

std::string tableNameOf(size_t n)
{
    return "items" + std::to_string(n);
}

Fixture& fixture(size_t n)
{
    static std::map<size_t, std::unique_ptr<Fixture>> all;
    auto& f = all[n];
    if (!f)
    {
        f = std::make_unique<Fixture>();
        f->items = makeItems(n);
        // Numbered by the set, so that table objects bind to it by name.
        f->tableNo = DbSet::GetTableNo("bench.mdb", tableNameOf(n).c_str());
        f->table = std::make_unique<LoadedTable>(f->items, f->tableNo);
        f->sqlite = std::make_unique<SqliteTable>(f->items, true);
        uint64_t state = 88172645463325252ull;
        for (int i = 0; i < 4096; ++i)
        {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            f->ids.push_back(f->items[size_t(state >> 33) % n].id);
            f->kinds.push_back(uint8_t((state >> 20) % kKinds));
        }
    }
    return *f;
}

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

// The six fields of a row the driver answered, summed as the SQLite side
// sums its columns.
struct FieldReader
{
    DbTableDriver* driver;
    int64_t sum = 0;
    double weight = 0;

    void read(DbMemMgr* row)
    {
        DatasetDataOper oper;
        oper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf.get(), DBUSETYPE_BUF);
        int32_t id = 0, price = 0;
        uint8_t kind = 0;
        int16_t flag = 0;
        double w = 0;
        uint16_t length = 0;
        std::memcpy(&id, oper.GetFieldPtr(fId), 4);
        std::memcpy(&kind, oper.GetFieldPtr(fKind), 1);
        std::memcpy(&price, oper.GetFieldPtr(fPrice), 4);
        const char* name = oper.GetData(fName, length);
        std::memcpy(&flag, oper.GetFieldPtr(fFlag), 2);
        std::memcpy(&w, oper.GetFieldPtr(fWeight), 8);
        sum += id + kind + price + (name ? name[0] : 0) + (flag ? 1 : 0);
        weight += w;
    }
};

void report(benchmark::State& state, double oursNs, double sqliteNs, double ops)
{
    state.counters["tablecache_ns_op"] = oursNs / ops;
    state.counters["sqlite_ns_op"] = sqliteNs / ops;
    state.counters["ratio_sqlite_over_tablecache"] = sqliteNs / oursNs;
}

void BM_KeyProbe(benchmark::State& state)
{
    Fixture& f = fixture(size_t(state.range(0)));
    DbTableDriver* driver = f.table->driver;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(f.sqlite->db, "SELECT * FROM items WHERE id=?", -1, &select, nullptr);
    // Every row the probes reach has its view before timing starts, as a
    // table in use has.
    for (int32_t id : f.ids)
        driver->GetDataFromMap(fId, &id, false);
    double ours = 0, theirs = 0, ops = 0;
    int64_t found = 0, theirSum = 0;
    double theirWeight = 0;
    FieldReader reader{driver};
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int32_t id : f.ids)
        {
            xref<DbMemMgr> row = driver->GetDataFromMap(fId, &id, false);
            if (!row)
                continue;
            ++found;
            reader.read(row.get());
        }
        ours += nsSince(start);
        start = Clock::now();
        for (int32_t id : f.ids)
        {
            sqlite3_bind_int(select, 1, id);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                ++found;
                const unsigned char* name = sqlite3_column_text(select, 3);
                theirSum += sqlite3_column_int(select, 0) + sqlite3_column_int(select, 1) +
                            sqlite3_column_int(select, 2) + (name ? char(name[0]) : 0) +
                            sqlite3_column_int(select, 4);
                theirWeight += sqlite3_column_double(select, 5);
            }
            sqlite3_reset(select);
        }
        theirs += nsSince(start);
        ops += double(f.ids.size());
    }
    sqlite3_finalize(select);
    if (found != int64_t(ops) * 2)
        state.SkipWithError("a probe missed its row");
    else if (reader.sum != theirSum || reader.weight != theirWeight)
        state.SkipWithError("the two read different fields");
    report(state, ours, theirs, ops);
}

void BM_KindCandidates(benchmark::State& state)
{
    Fixture& f = fixture(size_t(state.range(0)));
    DbTableDriver* driver = f.table->driver;
    DbIndexSet* kinds = driver->_GetIndexDbRowArray(fKind);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(f.sqlite->db, "SELECT price FROM items WHERE kind=?", -1, &select, nullptr);
    double ours = 0, theirs = 0, ops = 0;
    int64_t oursRows = 0, theirRows = 0, oursPrices = 0, theirPrices = 0;
    DatasetDataOper oper;
    const size_t probes = 64;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (size_t i = 0; i < probes; ++i)
        {
            DbIndexRange range(kinds->end(), kinds->end());
            DbTableDriver::FindData(DBTYPE_UNSIGNEDTINYINT, &f.kinds[i], kinds, range);
            for (auto it = range.first; it != range.second; ++it)
            {
                oper.Init(&driver->m_DataDef, driver->m_DbRowVector[it.slot()], driver->m_VarDataBuf.get(),
                          DBUSETYPE_BUF);
                int32_t price = 0;
                std::memcpy(&price, oper.GetFieldPtr(fPrice), 4);
                oursPrices += price;
                ++oursRows;
            }
        }
        ours += nsSince(start);
        start = Clock::now();
        for (size_t i = 0; i < probes; ++i)
        {
            sqlite3_bind_int(select, 1, f.kinds[i]);
            while (sqlite3_step(select) == SQLITE_ROW)
            {
                theirPrices += sqlite3_column_int(select, 0);
                ++theirRows;
            }
            sqlite3_reset(select);
        }
        theirs += nsSince(start);
        ops += double(probes);
    }
    sqlite3_finalize(select);
    if (oursRows != theirRows || oursPrices != theirPrices)
        state.SkipWithError("the two found different rows");
    state.counters["rows_per_query"] = double(oursRows) / ops;
    report(state, ours, theirs, ops);
}

void BM_RowLookup(benchmark::State& state)
{
    // The thread that runs the rows is the database's thread, as the
    // library's load makes it.
    DbRecordMainThread();
    Fixture& f = fixture(size_t(state.range(0)));
    DbTableDriver* driver = f.table->driver;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(f.sqlite->db, "SELECT * FROM items WHERE id=?", -1, &select, nullptr);
    for (int32_t id : f.ids)
        driver->GetDataFromMap(fId, &id, false);
    xref<DbRow> row(new DbRow);
    double ours = 0, theirs = 0, probe = 0, ops = 0;
    int64_t oursSum = 0, theirSum = 0, probed = 0;
    double oursWeight = 0, theirWeight = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int32_t id : f.ids)
        {
            row->Open(f.tableNo, fId, &id, 0);
            const char* name = row->GetString(fName);
            oursSum += row->GetInt(fId) + row->GetByte(fKind) + row->GetInt(fPrice) + (name ? name[0] : 0) +
                       (row->GetBOOL(fFlag) ? 1 : 0);
            oursWeight += row->GetDouble(fWeight);
        }
        ours += nsSince(start);
        start = Clock::now();
        for (int32_t id : f.ids)
        {
            sqlite3_bind_int(select, 1, id);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                const unsigned char* name = sqlite3_column_text(select, 3);
                theirSum += sqlite3_column_int(select, 0) + sqlite3_column_int(select, 1) +
                            sqlite3_column_int(select, 2) + (name ? char(name[0]) : 0) +
                            sqlite3_column_int(select, 4);
                theirWeight += sqlite3_column_double(select, 5);
            }
            sqlite3_reset(select);
        }
        theirs += nsSince(start);
        start = Clock::now();
        for (int32_t id : f.ids)
        {
            xref<DbMemMgr> found = driver->GetDataFromMap(fId, &id, false);
            probed += found ? 1 : 0;
            benchmark::DoNotOptimize(found.get());
        }
        probe += nsSince(start);
        ops += double(f.ids.size());
    }
    sqlite3_finalize(select);
    if (oursSum != theirSum || oursWeight != theirWeight || probed != int64_t(ops))
        state.SkipWithError("the two read different rows");
    report(state, ours, theirs, ops);
    state.counters["probe_ns_op"] = probe / ops;
}

void BM_TableGetDbRow(benchmark::State& state)
{
    DbRecordMainThread();
    const size_t n = size_t(state.range(0));
    Fixture& f = fixture(n);
    DbTableDriver* driver = f.table->driver;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(f.sqlite->db, "SELECT * FROM items WHERE id=?", -1, &select, nullptr);
    for (int32_t id : f.ids)
        driver->GetDataFromMap(fId, &id, false);
    xref<DbTable> table(new DbTable);
    if (!table->BindTable("bench.mdb", tableNameOf(n).c_str()) || table->GetDriver() != driver)
    {
        state.SkipWithError("the table object did not bind to the table");
        sqlite3_finalize(select);
        return;
    }
    double ours = 0, theirs = 0, ops = 0;
    int64_t oursSum = 0, theirSum = 0;
    double oursWeight = 0, theirWeight = 0;
    for (auto _ : state)
    {
        Clock::time_point start = Clock::now();
        for (int32_t id : f.ids)
        {
            xref<CDBRowInterface> row = table->GetDbRow(fId, &id);
            if (!row)
                continue;
            const char* name = row->GetString(fName);
            oursSum += row->GetInt(fId) + row->GetByte(fKind) + row->GetInt(fPrice) + (name ? name[0] : 0) +
                       (row->GetBOOL(fFlag) ? 1 : 0);
            oursWeight += row->GetDouble(fWeight);
        }
        ours += nsSince(start);
        start = Clock::now();
        for (int32_t id : f.ids)
        {
            sqlite3_bind_int(select, 1, id);
            if (sqlite3_step(select) == SQLITE_ROW)
            {
                const unsigned char* name = sqlite3_column_text(select, 3);
                theirSum += sqlite3_column_int(select, 0) + sqlite3_column_int(select, 1) +
                            sqlite3_column_int(select, 2) + (name ? char(name[0]) : 0) +
                            sqlite3_column_int(select, 4);
                theirWeight += sqlite3_column_double(select, 5);
            }
            sqlite3_reset(select);
        }
        theirs += nsSince(start);
        ops += double(f.ids.size());
    }
    sqlite3_finalize(select);
    if (oursSum != theirSum || oursWeight != theirWeight)
        state.SkipWithError("the two read different rows");
    report(state, ours, theirs, ops);
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void BM_MemoryPerRow(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<Item> items = makeItems(n);
    for (auto _ : state)
    {
        size_t before = heapInUse();
        auto loaded = std::make_unique<LoadedTable>(items);
        size_t loadedBytes = heapInUse() - before;
        size_t loadedOwn = loaded->ownBytes;
        loaded.reset();

        before = heapInUse();
        auto created = std::make_unique<CreatedTable>(items);
        size_t createdBytes = heapInUse() - before;
        size_t createdOwn = created->ownBytes;
        created.reset();

        sqlite3_int64 sqliteBefore = sqlite3_memory_used();
        auto sqlite = std::make_unique<SqliteTable>(items, false);
        double sqliteBytes = double(sqlite3_memory_used() - sqliteBefore);
        sqlite.reset();

        const double rows = double(n);
        state.counters["loaded_bytes_row"] = double(loadedBytes) / rows;
        state.counters["loaded_own_bytes_row"] = double(loadedOwn) / rows;
        state.counters["loaded_over_own"] = double(loadedBytes) / double(loadedOwn);
        state.counters["created_bytes_row"] = double(createdBytes) / rows;
        state.counters["created_own_bytes_row"] = double(createdOwn) / rows;
        state.counters["sqlite_bytes_row"] = sqliteBytes / rows;
    }
}
// A type 0 table registered under a table number, empty, and an SQLite
// table of the same columns (no index beside the key).
struct WriteTables
{
    DbTableDriver* driver = nullptr;
    uint32_t tableNo = 0;
    sqlite3* db = nullptr;

    // Without a number, only the SQLite table.
    explicit WriteTables(uint32_t number) : tableNo(number)
    {
        sqlite3_open(":memory:", &db);
        createSqliteItems(db);
        if (!tableNo)
            return;
        DatasetDataDef def;
        xref<DbMemMgr> image = itemsImage(def);
        driver = new DbTableDriver("bench.mdb", tableNo, fId, DBUSETYPE_NORMAL, "writes");
        driver->InitTable(image, nullptr, nullptr);
        std::vector<DbTableDriver*>& list = DbTableDriverList();
        if (list.size() <= tableNo)
            list.resize(tableNo + 1, nullptr);
        list[tableNo] = driver;
    }
    ~WriteTables()
    {
        if (driver)
        {
            DbTableDriverList()[tableNo] = nullptr;
            driver->release(__FILE__, __LINE__, "WriteTables");
        }
        sqlite3_close(db);
    }
    WriteTables(const WriteTables&) = delete;
    WriteTables& operator=(const WriteTables&) = delete;

    // Rows of a type 0 table leave it when their last view goes; a table in
    // use has views, which the update run keeps here.
    std::vector<xref<DbMemMgr>> views;

    void insertOurs(const Item& it)
    {
        xref<DbMemMgr> row = driver->GetDataFromMap(fId, &it.id, true);
        setFields(driver, row, it);
    }
    void fill(const std::vector<Item>& items)
    {
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO items VALUES(?,?,?,?,?,?)", -1, &insert, nullptr);
        for (const Item& it : items)
        {
            if (driver)
                insertOurs(it);
            insertSqlite(insert, it);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    int64_t oursRows() { return int64_t(driver->m_int_DWORD_map.size()); }
    int64_t sqliteRows()
    {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &count, nullptr);
        sqlite3_step(count);
        const int64_t n = sqlite3_column_int64(count, 0);
        sqlite3_finalize(count);
        return n;
    }
};

enum class Write
{
    Insert,
    Update,
    Delete
};

// One write kind over every row: ours, SQLite with a transaction per
// statement, SQLite with one transaction; the tables made anew each time.
void runWrites(benchmark::State& state, Write kind)
{
    DbRecordMainThread();
    const std::vector<Item>& items = fixture(size_t(state.range(0))).items;
    const uint32_t tableNo = DbSet::GetTableNo("bench.mdb", "writes");
    const char* sql = kind == Write::Insert   ? "INSERT INTO items VALUES(?,?,?,?,?,?)"
                      : kind == Write::Update ? "UPDATE items SET price=? WHERE id=?"
                                              : "DELETE FROM items WHERE id=?";
    double ours = 0, autocommit = 0, oneTransaction = 0, ops = 0;
    bool agree = true;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<WriteTables> t = std::make_unique<WriteTables>(tableNo);
        std::unique_ptr<WriteTables> u; // SQLite alone, for the one-transaction run
        if (kind != Write::Insert)
            t->fill(items);
        if (kind == Write::Update)
            for (const Item& it : items)
                t->views.push_back(t->driver->GetDataFromMap(fId, &it.id, false));
        xref<DbRow> row(new DbRow);
        state.ResumeTiming();

        Clock::time_point start = Clock::now();
        for (const Item& it : items)
            switch (kind)
            {
            case Write::Insert:
                t->insertOurs(it);
                break;
            case Write::Update:
                row->Open(t->tableNo, fId, &it.id, 0);
                row->SetInt(fPrice, it.price + 1);
                row->UpdateRow();
                break;
            case Write::Delete:
            {
                xref<DbMemMgr> found = t->driver->GetDataFromMap(fId, &it.id, false);
                // Held: the table's slot and this reference.
                DbTableDriver::DeleteRowDataOper_Normal(&it.id, found, t->driver, 2);
                break;
            }
            }
        row->Open(uint32_t(0), fId, nullptr, 0);
        ours += nsSince(start);

        for (bool transaction : {false, true})
        {
            state.PauseTiming();
            WriteTables& target = transaction ? *(u = std::make_unique<WriteTables>(0)) : *t;
            if (transaction && kind != Write::Insert)
                target.fill(items);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(target.db, sql, -1, &stmt, nullptr);
            state.ResumeTiming();
            start = Clock::now();
            if (transaction)
                sqlite3_exec(target.db, "BEGIN", nullptr, nullptr, nullptr);
            for (const Item& it : items)
                switch (kind)
                {
                case Write::Insert:
                    insertSqlite(stmt, it);
                    break;
                case Write::Update:
                    sqlite3_bind_int(stmt, 1, it.price + 1);
                    sqlite3_bind_int(stmt, 2, it.id);
                    sqlite3_step(stmt);
                    sqlite3_reset(stmt);
                    break;
                case Write::Delete:
                    sqlite3_bind_int(stmt, 1, it.id);
                    sqlite3_step(stmt);
                    sqlite3_reset(stmt);
                    break;
                }
            if (transaction)
                sqlite3_exec(target.db, "COMMIT", nullptr, nullptr, nullptr);
            (transaction ? oneTransaction : autocommit) += nsSince(start);
            sqlite3_finalize(stmt);
        }
        ops += double(items.size());

        state.PauseTiming();
        // Both sides hold the same rows afterwards (the table t was written by
        // us and by SQLite's autocommit run).
        const int64_t expected = kind == Write::Delete ? 0 : int64_t(items.size());
        agree =
            agree && t->oursRows() == expected && t->sqliteRows() == expected && u->sqliteRows() == expected;
        if (kind == Write::Update && agree)
        {
            DbRow check;
            check.Open(t->tableNo, fId, &items.front().id, 0);
            agree = check.GetInt(fPrice) == items.front().price + 1;
            check.Open(uint32_t(0), fId, nullptr, 0);
        }
        row = nullptr;
        u.reset();
        t.reset();
        state.ResumeTiming();
    }
    if (!agree)
        state.SkipWithError("the two hold different rows after the writes");
    state.counters["tablecache_ns_op"] = ours / ops;
    state.counters["sqlite_autocommit_ns_op"] = autocommit / ops;
    state.counters["sqlite_transaction_ns_op"] = oneTransaction / ops;
    state.counters["ratio_autocommit_over_tablecache"] = autocommit / ours;
    state.counters["ratio_transaction_over_tablecache"] = oneTransaction / ours;
}

void BM_Insert(benchmark::State& state)
{
    runWrites(state, Write::Insert);
}
void BM_Update(benchmark::State& state)
{
    runWrites(state, Write::Update);
}
void BM_Delete(benchmark::State& state)
{
    runWrites(state, Write::Delete);
}

} // namespace

BENCHMARK(BM_Insert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delete)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyProbe)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_RowLookup)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_TableGetDbRow)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_KindCandidates)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_MemoryPerRow)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
