#pragma once
// The game database of the row update tests, built in memory: "game.mdb"
// (or another name, where one process needs both sides) with "buffer" (id,
// name, level), which servers offer, and "secret" (id, text), which they do
// not. The server's rows and the client's differ: the
// client lacks boots, gloves and helm, its shield is of another level and
// its secret row holds other text.
//
// The serving tool (dbupserve) builds the server's side, the tests the
// client's or, where a test serves in its own process, the server's.
#include <cstdint>
#include <string>
#include <vector>

#include "tbdatafixture.h"

namespace dbuptables
{
inline constexpr char kDb[] = "game.mdb";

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
    for (const Row& r : bufferRows(side))
        kept().emplace_back(new TBDATA::CDBRow(db, "buffer", 0, &r.id, 0));
    const int32_t one = 1;
    kept().emplace_back(new TBDATA::CDBRow(db, "secret", 0, &one, 0));
    for (const xref<TBDATA::CDBRow>& row : kept())
        if (!row->IsValid())
            return false;
    return true;
}
} // namespace dbuptables
