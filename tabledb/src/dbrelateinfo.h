#pragma once
// The definition of one relation, as the database set keeps it in the record
// of its database: a plain relation joins a column of an origin row to a
// column of a related table; a sum joins the sets of the relations it names,
// a link follows them one after another.
#include <string>
#include <vector>

// Kinds of relation.
enum : int
{
    DBRELATE_PLAIN = 0,
    DBRELATE_SUM = 2,
    DBRELATE_LINK = 3,
};

struct RelateInfo
{
    RelateInfo() = default;
    // A plain relation (kind 0).
    RelateInfo(const char* relateName, const char* originDb, const char* originTable, int originColumn,
               const char* relatedDb, const char* relatedTable, int relatedColumn);
    // A sum or link over the names of a comma-separated list; the caller sets
    // the kind.
    RelateInfo(const char* relateName, const char* nameList);

    std::vector<std::string> names; // what a sum joins or a link chains, in order
    int kind = DBRELATE_PLAIN;
    std::string name;
    std::string oriDbName;
    std::string oriTableName; // kept with the definition; a row of any table may select it
    int oriColumn = 0;
    std::string relDbName;
    std::string relTableName;
    int relColumn = 0;
    bool reportConflict = false;
};
