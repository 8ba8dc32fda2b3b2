#pragma once
// What the row save tests share: the rows a SQLite file holds for a select,
// and a done function that records each call.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace savetest
{
// Each row of the select as its column texts joined by '|' ("NULL" for a
// null value).
inline std::vector<std::string> fileRows(const std::string& path, const char* select)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, select, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
    {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
        {
            const unsigned char* text = sqlite3_column_text(statement, i);
            row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The calls of a save's done function: the results and the threads.
struct Done
{
    std::vector<int> results;
    std::vector<std::thread::id> threads;
};

inline void done(void* user, uint8_t success)
{
    auto* d = static_cast<Done*>(user);
    d->results.push_back(success);
    d->threads.push_back(std::this_thread::get_id());
}
} // namespace savetest
