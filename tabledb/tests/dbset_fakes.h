#pragma once
// Back-ends for the database set tests: a DocStore whose tables are built in
// memory and handed to CreateTable, and a RowStore that records its calls.
// Both are published in the registry with the date "2010-2-25".
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db_driver_fixture.h"
#include "dbset.h"
#include "filedatainterface.h"
#include "sqldbsetinterface.h"
#include "tablecache_main.h"
#include "xsharedatamap.h"

namespace dbtest
{
// The set the tests and the fake DocStore call.
inline DbSet& testSet()
{
    static DbSet set;
    return set;
}

struct LoadCall
{
    std::string folder;
    std::string database;
    std::string table;
    int tableNo;
    bool definitionOnly;
};

// What the fake DocStore holds for one table: the blocks it hands over. A
// table it does not hold fails to load.
struct StoredTable
{
    xref<DbMemMgr> definition;
    xref<DbMemMgr> rows;
    xref<DbMemMgr> varData;
};

class FakeDocStore : public CFileDataInterface
{
public:
    bool GetDbTableData(const char* folder, const char* database, const char* table, int tableNo,
                        bool definitionOnly) override
    {
        calls.push_back({folder, database, table, tableNo, definitionOnly});
        auto found = tables.find({database, table});
        if (found == tables.end())
            return false;
        // Blocks of their own per load, as a file read gives.
        const StoredTable& t = found->second;
        if (definitionOnly)
            testSet().CreateTable(database, table, t.definition, nullptr, nullptr);
        else
            testSet().CreateTable(database, table, t.definition, t.rows, t.varData);
        return true;
    }
    bool SetDbFieldData(const char*, const char*, int, const void*, int, const char*, int, const void*,
                        uint16_t) override
    {
        return false;
    }
    xref<iAdoDataBase>& CreateAdoDataBase(xref<iAdoDataBase>& out) override { return out; }
    void ShowBuffers() override {}
    void ShowBufferCount() override {}

    // Calls for one table.
    std::vector<LoadCall> callsFor(const std::string& database, const std::string& table) const
    {
        std::vector<LoadCall> found;
        for (const LoadCall& call : calls)
            if (call.database == database && call.table == table)
                found.push_back(call);
        return found;
    }

    std::map<std::pair<std::string, std::string>, StoredTable> tables;
    std::vector<LoadCall> calls;
};

struct DriverCall
{
    std::string source;
    std::string database;
    std::string kind;
    std::string user;
    std::string password;
};

class FakeRowStore : public CSQLDBSetInterface
{
public:
    void SetDBDriver(const char* source, const char* database, const char* kind, const char* user,
                     const char* password) override
    {
        calls.push_back({source, database, kind, user, password});
    }
    xref<iDataBaseAdo> CreateDataBaseAdo() override { return nullptr; }
    void SetErrorMode(uint8_t) override {}

    std::vector<DriverCall> calls;
};

inline FakeDocStore& docStore()
{
    static FakeDocStore* store = new FakeDocStore;
    return *store;
}

inline FakeRowStore& rowStore()
{
    static FakeRowStore* store = new FakeRowStore;
    return *store;
}

// Publishes both fakes (again) and makes the set look them up anew.
inline void publishFakeBackEnds()
{
    static const char date[] = "2010-2-25";
    xsharedatamap* map = xsharedatamap::instance();
    map->set("_system_instance_save_time_CFileDataInterface", uintptr_t(date));
    map->set("_system_instance_save_CFileDataInterface",
             uintptr_t(static_cast<CFileDataInterface*>(&docStore())));
    map->set("_system_instance_save_time_CSQLDBSetInterface", uintptr_t(date));
    map->set("_system_instance_save_CSQLDBSetInterface",
             uintptr_t(static_cast<CSQLDBSetInterface*>(&rowStore())));
    DbForgetBackEnds();
}
} // namespace dbtest
