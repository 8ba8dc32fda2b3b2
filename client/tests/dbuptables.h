#pragma once
// The database of the row update tests, built in memory: "dbup.mdb" (a
// name of its own: the test program's game.mdb has another "buffer"; or
// another name, where one process needs both sides) with "buffer" (id,
// name, level), which servers offer, and "secret" (id, text), which they do
// not. The server's rows and the client's differ: the
// client lacks boots, gloves and helm, its shield is of another level and
// its secret row holds other text.
//
// The serving tool (dbupserve) builds the server's side, the tests the
// client's or, where a test serves in its own process, the server's.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tbdatafixture.h"

namespace dbuptables
{
inline constexpr char kDb[] = "dbup.mdb";

enum class Side
{
    Server,
    Client
};

struct Row
{
    int32_t id;
    const char* name;
    int32_t level;
};

inline std::vector<Row> bufferRows(Side side)
{
    if (side == Side::Server)
        return {{3, "boots", 3}, {4, "gloves", 4}, {101, "sword", 10}, {102, "shield", 20}, {103, "helm", 30}};
    return {{101, "sword", 10}, {102, "shield", 25}};
}

inline const char* secretText(Side side)
{
    return side == Side::Server ? "server only" : "client copy";
}

// The rows defined: an ordinary table lets a row go with its last holder.
inline std::vector<xref<TBDATA::CDBRow>>& kept()
{
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

// Defines the database with the side's rows and holds them (once per
// database and process).
inline bool define(Side side, const char* db = kDb)
{
    using tbdatafixture::TableBuilder;
    TableBuilder buffer({{"id", DBTYPE_INTEGER, 4, true},
                         {"name", DBTYPE_VARCHAR, 32, false},
                         {"level", DBTYPE_INTEGER, 4, true}});
    for (const Row& r : bufferRows(side))
        buffer.row().set(0, r.id).text(1, r.name).set(2, r.level);
    TableBuilder secret({{"id", DBTYPE_INTEGER, 4, true}, {"text", DBTYPE_VARCHAR, 32, false}});
    secret.row().set(0, int32_t(1)).text(1, secretText(side));
    if (!tbdatafixture::addTestDatabase(db, {{"buffer", buffer, 0}, {"secret", secret, 0}}))
        return false;
    const size_t first = kept().size();
    for (const Row& r : bufferRows(side))
        kept().emplace_back(new TBDATA::CDBRow(db, "buffer", 0, &r.id, 0));
    const int32_t one = 1;
    kept().emplace_back(new TBDATA::CDBRow(db, "secret", 0, &one, 0));
    for (size_t i = first; i < kept().size(); ++i)
        if (!kept()[i]->IsValid())
            return false;
    return true;
}

// Gives the database the side's rows again: rows that arrived since go, and
// changed ones get their values back (an exchange changes the rows it was
// defined with, and the next one must start from them).
inline bool restore(Side side, const char* db = kDb)
{
    const std::vector<Row> rows = bufferRows(side);
    xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(db, "buffer", true));
    if (!all->IsValid())
        return false;
    for (int i = all->GetRowCount() - 1; i >= 0; --i)
    {
        xref<TBDATA::CDBRow> row = all->GetRow(i);
        if (!row)
            continue;
        const int32_t id = row->GetInt(0);
        if (std::none_of(rows.begin(), rows.end(), [id](const Row& r) { return r.id == id; }))
            all->GetTableInterface()->DelDbRow(xref<CDBRowInterface>(row->GetRowInterface()));
    }
    for (const Row& r : rows)
    {
        TBDATA::CDBRow row(db, "buffer", 0, &r.id, 0);
        if (!row.IsValid() || !row.SetString(1, r.name) || !row.SetInt(2, r.level))
            return false;
    }
    const int32_t one = 1;
    TBDATA::CDBRow secret(db, "secret", 0, &one, 0);
    return secret.IsValid() && secret.SetString(1, secretText(side));
}
} // namespace dbuptables
