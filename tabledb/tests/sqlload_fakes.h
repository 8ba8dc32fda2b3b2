#pragma once
// What the load script tests share: a callback that records its runs, a
// script started through the test set, a single-threaded drive of the worker
// and the pump, and the set's tables read back as texts.
#include <algorithm>
#include <string>
#include <vector>

#include "dbset.h"
#include "dbset_fakes.h"
#include "dbtabledriver.h"
#include "sqlthread.h"
#include "xcallback.h"

namespace sqlload
{
// Records each run with the result code it saw.
class LoadCallback : public xcallback
{
public:
    void run() override { results.push_back(getId()); }
    std::vector<int16_t> results;
};

// Starts the load script through the test set; the callback records its runs.
inline xref<LoadCallback> load(const char* name, intptr_t argument, const xvar& value = xvar())
{
    xref<LoadCallback> callback(new LoadCallback);
    callback->setValue(value);
    dbtest::testSet().RunSqlLoader(name, argument, callback.get());
    return callback;
}

// Runs every queued request on this thread, as the worker would, then the
// pump once.
inline void drain()
{
    for (;;)
    {
        SQLOperQueue batch;
        {
            std::lock_guard<xlock> hold(SQLQueueLock());
            batch.swap(SQLRequestQueue());
        }
        if (batch.empty())
            break;
        for (auto& request : batch)
            ExecuteSQLOper(request.get());
        std::lock_guard<xlock> hold(SQLQueueLock());
        for (auto& request : batch)
            SQLRetiredQueue().push_back(std::move(request));
    }
    UpdateCallback::getInstance()->run();
}

inline DbTableDriver* loaded(const std::string& source, const std::string& table)
{
    uint32_t number = DbSet::GetTableNo(source.c_str(), table.c_str());
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    return number < list.size() ? list[number] : nullptr;
}

// The rows of a loaded table, each its fields' texts joined by "|", sorted;
// empty when the table is not loaded.
inline std::vector<std::string> rowsOf(const std::string& source, const std::string& table)
{
    std::vector<std::string> rows;
    DbTableDriver* driver = loaded(source, table);
    if (!driver)
        return rows;
    std::vector<std::vector<std::string>> lines;
    driver->ShowDbRows(lines);
    for (const auto& line : lines)
    {
        std::string row;
        for (size_t i = 2; i < line.size(); ++i)
            row += (i > 2 ? "|" : "") + line[i];
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The first field of each row.
inline std::vector<std::string> keysOf(const std::string& source, const std::string& table)
{
    std::vector<std::string> keys;
    for (const std::string& row : rowsOf(source, table))
        keys.push_back(row.substr(0, row.find('|')));
    return keys;
}

// Unloads every table of the data sources, so that the next load starts
// from an empty set of rows.
inline void unloadSources(const std::vector<std::string>& sources)
{
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    for (size_t i = 0; i < list.size(); ++i)
    {
        DbTableDriver* driver = list[i];
        if (driver && std::find(sources.begin(), sources.end(), driver->m_DbName) != sources.end())
            driver->release(__FILE__, __LINE__, "unloadSources");
    }
}
} // namespace sqlload
