#pragma once
// RowStore's data sources, the recordset its queries return and the
// standalone connection object it hands out.
#include <cstdint>
#include <string>
#include <vector>

#include "adodatabase.h"
#include "memmanage.h"
#include "sqldbsetinterface.h"
#include "sqldbrecordset.h"

// The definition of one database.
struct DataSourceDef
{
    std::string server;
    std::string database;
    std::string user;
    std::string password;
    int kind = 0; // 1 "Sql" (ODBC data source of the database's name), 2 "OLEDBSql", 0 any other
};

// The definition stored for a database name (exact match); null when it was
// never defined. Definitions are never changed or removed, so the pointer
// stays valid.
const DataSourceDef* GetDataSource(const char* database);

class SQLDBSet : public CSQLDBSetInterface
{
public:
    void SetDBDriver(const char* server, const char* database, const char* kind, const char* user,
                     const char* password) override;
    xref<iDataBaseAdo> CreateDataBaseAdo() override;
    void SetErrorMode(uint8_t mode) override;

    // The process's one data-source set.
    static SQLDBSet& instance();
};

class SQLDBRecordset : public xobjectT<CSQLDBRecordsetInterface>
{
public:
    // definition: borrowed from the command service's cache, not counted.
    SQLDBRecordset(DbMemMgr* definition, int16_t status) : m_definition(definition), m_status(status) {}

    DbMemMgr* GetDbDefBuf() override { return m_definition; }
    int GetRowCount() override { return int(m_rows.size()); }
    DbMemMgr* GetRow(unsigned index) override { return index < m_rows.size() ? m_rows[index].get() : nullptr; }
    int16_t GetError() override { return m_status; }

    void AddRow(DbMemMgr* row) { m_rows.emplace_back(row); }
    void SetError(int16_t status) { m_status = status; }

private:
    DbMemMgr* m_definition;
    std::vector<xref<DbMemMgr>> m_rows;
    int16_t m_status;
};

class CDataBaseAdo : public xobjectT<iDataBaseAdo>
{
public:
    bool OpenByName(const char* database) override;
    bool OpenSqlServer(const char* server, const char* database, const char* user, const char* password) override;
    bool ExecuteProc(const char* procedure) override;
    bool AddParameter(const char* name, int adoType, int size, int direction, VARIANT value) override;
    void ReleaseCommand() override;
    VARIANT& GetParameterValue(VARIANT& out, int index) override;
    int GetParameterCount() override;
    bool ExecuteText(const char* sql) override;
    int GetRecordCount() override;
    bool MoveNext() override;
    bool GetFieldData(int field, void* buffer, int room, int& length) override;
    void Close() override;
    bool IsConnected() override;

    AdoDataBase& connection() { return m_db; }

private:
    AdoDataBase m_db;
};
