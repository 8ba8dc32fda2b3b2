#pragma once
// RowStore's SQL command service (sqldbcommandinterface.h): one connection
// per database and one definition per (database, table) pair, both kept
// until the process ends.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dataset.h"
#include "sqldbcommandinterface.h"
#include "sqldbset.h"
#include "xlock.h"

class SQLDBCommand : public CSQLDBCommandInterface
{
public:
    SQLDBCommand() = default;
    // The process's service is never destroyed; a service of its own (as in
    // tests) closes its connections.
    ~SQLDBCommand();
    SQLDBCommand(const SQLDBCommand&) = delete;
    SQLDBCommand& operator=(const SQLDBCommand&) = delete;

    int SetDbTable(const char* database, const char* table) override;
    AdoDataBase* GetAdoDataBase(const char* database) override;
    void AddParameter(const char* name, int adoType, int size, int direction, VARIANT value) override;
    xref<CSQLDBRecordsetInterface> CallSQLParameter(const char* sql) override;
    void ClearParameters() override;
    bool GetRecord(const char* sql) override;
    int GetEditRecordCount() override;
    void AddNew() override;
    bool SetFieldData(int field, const void* data, int length) override;
    bool Update() override;
    bool BeginTrans() override;
    bool CommitTrans() override;
    bool RollbackTrans() override;
    void ShowBuffers() override;
    void ShowBufferCount() override;

    struct DefEntry
    {
        std::unique_ptr<DatasetDataDef> def;
        xref<DbMemMgr> image;
    };
    // The pair's definition, read on first use; null when the schema could
    // not be read (nothing is kept then, so a later query reads it again).
    DefEntry* GetDbDef(int tableId);

    // The process's one service.
    static SQLDBCommand& instance();

private:
    AdoDataBase* findOrOpen(const char* database);
    xref<CSQLDBRecordsetInterface> CreateRecordset();

    AdoDataBase* m_current = nullptr;
    std::string m_database;
    std::string m_table;
    int m_tableId = 0;

    std::map<std::string, AdoDataBase*> m_connections;
    struct Registry
    {
        xlock lock;
        std::unordered_map<std::string, int> ids;
        std::vector<std::string> keys;
    } m_registry;
    std::vector<DefEntry> m_defs;
};
