// The row update exchange and the auction client on their hot paths, each
// beside a peer doing the same work on the same input in the same run.
//
// TextForm: the text form of 10,000 update records (three values each) read
// by unpackdata and written back by packdata; the peer is a plain reader
// and writer of the same text with std::from_chars and std::to_chars into
// the same records. Target: ours_over_fromchars at most 2.
//
// CompreUpRecord: the client's comparison of a server list of 10,000 keys
// (the memory form: read, then each key's local row opened and its hash
// code compared; a tenth differ, a tenth are missing) against SQLite doing
// the same comparisons: the received key/hash pairs read from the same
// memory form into a table, joined with a table of the rows' hash codes, the
// missing and differing keys selected. Target: ours_over_sqlite at most 1.
//
// ApplyListings: 1,000 auction listing records of one batch applied to the
// Auction table (every row written, the table's listeners told) against
// INSERT OR REPLACE of the same rows, read from the same bytes, in one
// SQLite transaction. Target: ours_over_sqlite at most 1.
//
// The peers use in-memory SQLite databases. Traces are off (as a player's
// client runs): the trace service's threshold is above the levels used.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "auctionplus/auctionlisting.h"
#include "auctiontables.h"
#include "gamelib/expdbupinfo/dbupdata.h"
#include "gamelib/expdbupinfo/expdbupinfo.h"
#include "paired.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kRecords = 10000;
constexpr int kKeys = 10000;
constexpr int kListings = 1000;
constexpr char kDb[] = "bench.mdb";

// The text form of the records: "bench.mdb,table<i>,0:a,b,c;".
std::string textForm()
{
    std::string s;
    for (int i = 0; i < kRecords; ++i)
        s += std::string(kDb) + ",table" + std::to_string(i % 97) + "," + std::to_string(i % 3) + ":" +
             std::to_string(i) + "," + std::to_string(-i * 7919) + "," + std::to_string(i * 31) + ";";
    return s;
}

// The peer: the same pieces and records with from_chars, the same text with
// to_chars.
void peerRead(std::string_view text, std::vector<DbUpData>& out)
{
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view record = text.substr(at, end - at);
        at = end + 1;
        const size_t colon = record.find(':');
        const size_t c1 = record.find(',');
        const size_t c2 = c1 == std::string_view::npos ? c1 : record.find(',', c1 + 1);
        if (colon == std::string_view::npos || c2 == std::string_view::npos || c2 > colon)
            continue;
        DbUpData d;
        d.dbName = record.substr(0, c1);
        d.tbName = record.substr(c1 + 1, c2 - c1 - 1);
        std::from_chars(record.data() + c2 + 1, record.data() + colon, d.index);
        const char* p = record.data() + colon + 1;
        const char* stop = record.data() + record.size();
        while (p < stop)
        {
            int32_t v = 0;
            const auto r = std::from_chars(p, stop, v);
            d.values.push_back(v);
            p = r.ptr + 1;
        }
        out.push_back(std::move(d));
    }
}

void peerWrite(const std::vector<DbUpData>& data, std::string& out)
{
    out.clear();
    char buf[16];
    for (const DbUpData& d : data)
    {
        out += d.dbName;
        out += ',';
        out += d.tbName;
        out += ',';
        out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, d.index).ptr - buf));
        out += ':';
        for (size_t i = 0; i < d.values.size(); ++i)
        {
            if (i)
                out += ',';
            out.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, d.values[i]).ptr - buf));
        }
        out += ';';
    }
}

struct World
{
    std::vector<xref<TBDATA::CDBRow>> kept;
    std::string mem; // the server's memory form
    int32_t wantedKeys = 0;

    World()
    {
        // Traces off, as a player's client runs.
        ixprobe::getInstance()->setTraceLevel(100000);
        using tbdatafixture::TableBuilder;
        TableBuilder rows({{"id", DBTYPE_INTEGER, 4, true},
                           {"name", DBTYPE_VARCHAR, 32, false},
                           {"level", DBTYPE_INTEGER, 4, true}});
        for (int32_t id = 0; id < kKeys; ++id)
            if (id % 10 != 9) // every tenth row is missing here
                rows.row().set(0, id).text(1, "row" + std::to_string(id)).set(2, id * 3);
        tbdatafixture::addTestDatabase(kDb, {{"buffer", rows, 0}});
        tbdatafixture::addTestDatabase(ksc::auction::kGoodsDb, {{ksc::auction::kAuction, TableBuilder(auctiontables::goodsFields()), 0}});
        // The rows stay open, as the game's tables hold them.
        ksc::dbup::Keys keys;
        for (int32_t id = 0; id < kKeys; ++id)
        {
            xref<TBDATA::CDBRow> r(new TBDATA::CDBRow(kDb, "buffer", 0, &id, 0));
            int32_t hash = r->IsValid() ? r->GetHascode() : 77;
            if (id % 10 == 4)
                hash ^= 1; // differs
            if (!r->IsValid() || id % 10 == 4)
                ++wantedKeys;
            keys[id] = hash;
            if (r->IsValid())
                kept.push_back(r);
        }
        mem = ksc::dbup::MemoryForm({{std::string(kDb) + " buffer 0", keys}});
        for (int64_t id = 1; id <= kListings; ++id)
            kept.push_back(xref<TBDATA::CDBRow>(
                new TBDATA::CDBRow(ksc::auction::kGoodsDb, ksc::auction::kAuction, 0, &id, 1)));
    }
};

World& world()
{
    static World* w = new World;
    return *w;
}

void TextForm(benchmark::State& state)
{
    world();
    const std::string text = textForm();
    std::vector<DbUpData> ours, peer;
    std::string oursText, peerText;
    benchpaired::Paired(
        state, "ours", "fromchars",
        [&]
        {
            ours.clear();
            ksc::dbup::unpackdata(text, ours);
            ksc::dbup::packdata(ours, oursText);
        },
        [&]
        {
            peer.clear();
            peerRead(text, peer);
            peerWrite(peer, peerText);
        });
    if (ours != peer || oursText != text || peerText != text)
        state.SkipWithError("the two sides read or wrote differently");
}
BENCHMARK(TextForm)->Unit(benchmark::kMillisecond);

void CompreUpRecord(benchmark::State& state)
{
    World& w = world();
    sqlite3* peer = nullptr;
    sqlite3_open(":memory:", &peer);
    sqlite3_exec(peer,
                 "CREATE TABLE rowhash(k INTEGER PRIMARY KEY, h INTEGER);"
                 "CREATE TABLE recv(k INTEGER PRIMARY KEY, h INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *insertRow = nullptr, *insertRecv = nullptr, *select = nullptr;
    sqlite3_prepare_v2(peer, "INSERT INTO rowhash VALUES(?, ?)", -1, &insertRow, nullptr);
    sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
    for (const xref<TBDATA::CDBRow>& r : w.kept)
        if (std::strcmp(r->GetTableName(), "buffer") == 0)
        {
            sqlite3_bind_int(insertRow, 1, r->GetInt(0));
            sqlite3_bind_int(insertRow, 2, r->GetHascode());
            sqlite3_step(insertRow);
            sqlite3_reset(insertRow);
        }
    sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(peer, "INSERT INTO recv VALUES(?, ?)", -1, &insertRecv, nullptr);
    sqlite3_prepare_v2(peer,
                       "SELECT r.k FROM recv r LEFT JOIN rowhash h ON h.k = r.k WHERE h.h IS NULL OR h.h <> r.h "
                       "ORDER BY r.k",
                       -1, &select, nullptr);
    std::vector<DbUpData> ours;
    std::vector<int32_t> peerKeys;
    benchpaired::Paired(
        state, "ours", "sqlite",
        [&]
        {
            ours.clear();
            ExpDbUpInfo::CompreUpRecord(w.mem.data(), w.mem.size(), ours);
        },
        [&]
        {
            peerKeys.clear();
            sqlite3_exec(peer, "BEGIN; DELETE FROM recv;", nullptr, nullptr, nullptr);
            // The data text after the head: key;hash; pairs.
            const std::string_view mem(w.mem);
            const size_t from = mem.find('\0') + 1;
            const char* p = mem.data() + from;
            const char* end = mem.data() + mem.find('\0', from);
            while (p < end)
            {
                int32_t k = 0, h = 0;
                p = std::from_chars(p, end, k).ptr + 1;
                p = std::from_chars(p, end, h).ptr + 1;
                sqlite3_bind_int(insertRecv, 1, k);
                sqlite3_bind_int(insertRecv, 2, h);
                sqlite3_step(insertRecv);
                sqlite3_reset(insertRecv);
            }
            while (sqlite3_step(select) == SQLITE_ROW)
                peerKeys.push_back(sqlite3_column_int(select, 0));
            sqlite3_reset(select);
            sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
        });
    if (ours.size() != 1 || ours[0].values != peerKeys || int32_t(peerKeys.size()) != w.wantedKeys)
        state.SkipWithError("the two sides found different keys");
    for (sqlite3_stmt* s : {insertRow, insertRecv, select})
        sqlite3_finalize(s);
    sqlite3_close(peer);
}
BENCHMARK(CompreUpRecord)->Unit(benchmark::kMillisecond);

template <class T> T readLe(const char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void ApplyListings(benchmark::State& state)
{
    world();
    // One batch of listings as the service sends it.
    std::string batch(8, '\0');
    const int32_t n = kListings;
    std::memcpy(batch.data(), &n, 4);
    for (int64_t id = 1; id <= kListings; ++id)
    {
        auto put = [&](auto v) { batch.append(reinterpret_cast<const char*>(&v), sizeof v); };
        const std::string item(68, char('a' + id % 26));
        put(id);
        put(id * 1000003);
        put(int32_t(500 + id % 100));
        put(int32_t(item.size()));
        batch += item;
        put(int32_t(8));
        put(int32_t(11));
        put(int32_t(12));
        put(int64_t(-id));
        put(int64_t(id << 20));
        put(int32_t(16));
    }
    sqlite3* peer = nullptr;
    sqlite3_open(":memory:", &peer);
    sqlite3_exec(peer,
                 "CREATE TABLE Auction(c0 INTEGER PRIMARY KEY, c1 INTEGER, c2 INTEGER, c3 INTEGER, c4 BLOB, c5 "
                 "INTEGER, c6 INTEGER, c7 INTEGER, c8 INTEGER, c9 INTEGER, c10 INTEGER, c11 INTEGER, c12 INTEGER, "
                 "c13 INTEGER, c14 INTEGER, c15 INTEGER, c16 INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* replace = nullptr;
    sqlite3_prepare_v2(peer,
                       "INSERT OR REPLACE INTO Auction(c0, c1, c3, c4, c8, c11, c12, c13, c15, c16) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &replace, nullptr);
    int applied = 0;
    benchpaired::Paired(
        state, "ours", "sqlite",
        [&] { applied = ksc::auction::ApplyListings(ksc::auction::kAuction, batch.data(), batch.size(), 8, n); },
        [&]
        {
            sqlite3_exec(peer, "BEGIN", nullptr, nullptr, nullptr);
            size_t at = 8;
            for (int i = 0; i < n && batch.size() - at >= ksc::auction::kFixedBytes; ++i)
            {
                const char* p = batch.data() + at;
                const int32_t l = readLe<int32_t>(p + 20);
                if (l < 0 || batch.size() - at - ksc::auction::kFixedBytes < size_t(l))
                    break;
                sqlite3_bind_int64(replace, 1, readLe<int64_t>(p));
                sqlite3_bind_int64(replace, 2, readLe<int64_t>(p + 8));
                sqlite3_bind_int(replace, 3, readLe<int32_t>(p + 16));
                sqlite3_bind_blob(replace, 4, p + 24, l, SQLITE_STATIC);
                sqlite3_bind_int(replace, 5, readLe<int32_t>(p + 24 + l));
                sqlite3_bind_int(replace, 6, readLe<int32_t>(p + 28 + l));
                sqlite3_bind_int(replace, 7, readLe<int32_t>(p + 32 + l));
                sqlite3_bind_int64(replace, 8, readLe<int64_t>(p + 36 + l));
                sqlite3_bind_int64(replace, 9, readLe<int64_t>(p + 44 + l));
                sqlite3_bind_int(replace, 10, readLe<int32_t>(p + 52 + l));
                sqlite3_step(replace);
                sqlite3_reset(replace);
                at += ksc::auction::kFixedBytes + size_t(l);
            }
            sqlite3_exec(peer, "COMMIT", nullptr, nullptr, nullptr);
        });
    if (applied != n)
        state.SkipWithError("not every listing was applied");
    sqlite3_finalize(replace);
    sqlite3_close(peer);
}
BENCHMARK(ApplyListings)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
