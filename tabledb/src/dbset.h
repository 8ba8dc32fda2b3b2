#pragma once
// The database set DbSet and the process-wide stores behind it: the table
// name registry with the table numbers, the table definitions, the folder
// list, the data sources of the databases. The table drivers stand in
// DbTableDriverList() (dbtabledriver.h), indexed by table number.
//
// Only the name registry is locked; everything else belongs to the
// database thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbrelateinfo.h"
#include "dbsetinterface.h"
#include "xlock.h"

class DbTableDriver;

// Registry texts ("%s %s" of database and table) and their numbers: 1 for
// the first text, one more for each new one, never removed. Two pairs whose
// texts coincide ("a b" + "c", "a" + "b c") share a number.
class DbTableNames
{
public:
    // The number of text, given now when new; 0 for null.
    uint32_t GetNumber(const char* text) { return text ? GetNumber(std::string_view(text)) : 0; }
    uint32_t GetNumber(std::string_view text);
    // The number of text when it has one; 0 otherwise.
    uint32_t Find(const char* text) { return text ? Find(std::string_view(text)) : 0; }
    uint32_t Find(std::string_view text);
    // The text of number; null for 0 and numbers not given. The text stays
    // where it is for the life of the registry.
    const char* GetText(uint32_t number);
    uint32_t Count();

private:
    // Looked up by a view of the text, without making a string of it.
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    xlock m_Lock;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> m_Numbers;
    std::deque<std::string> m_Texts; // place n - 1 holds the text of n
};

// The data folders in the order first given, each the caller's text (with
// its trailing separator), and the current one. Folder indexes are 8-bit:
// at most 256 folders.
class DbFolderList
{
public:
    static constexpr size_t kMaxFolders = 256;
    // Makes folder current, adding it unless an equal text (compared byte
    // for byte) is listed. A 257th folder is refused with a report (false)
    // and the current folder stays.
    bool Use(const char* folder);
    uint8_t Current() const { return m_Current; }
    // The folder of an index; null beyond the list.
    const char* Get(size_t index) const;
    size_t Count() const { return m_Folders.size(); }

private:
    std::vector<std::string> m_Folders;
    uint8_t m_Current = 0;
};

// One table's definition. Places of the list that no SetRowKey filled are
// placeholders (defined false): they hold no table.
struct DbTableInfo
{
    std::string dbName;
    std::string tableName;
    uint16_t keyField = 0;
    uint8_t useType = 1;
    uint8_t folder = 0; // index into the folder list, taken at definition time
    bool defined = false;
};

// Kinds of data source.
enum : int
{
    DBSOURCE_ACCESS = 0,
    DBSOURCE_SQL = 1,
    DBSOURCE_OLEDBSQL = 2,
};

// The data source of one database; made once, never changed. The password
// is handed on to RowStore and never traced or shown.
struct DbDataSource
{
    std::string source; // ODBC data source, or the server for OLEDBSql
    std::string database;
    std::string user;
    std::string password;
    int kind = DBSOURCE_ACCESS;
    std::unordered_map<std::string, RelateInfo> relations; // by relation name
};

// The special-mode list: the only tables that may use use type 5.
extern const char kDbSpecialModeList[];

class DbSet : public CDBSetInterface
{
public:
    void SetAdoDbPath(const char* folder) override;
    void SetRowKey(const char* database, const char* table, uint16_t keyField, uint8_t useType) override;
    uint32_t GetTableNumber(const char* database, const char* table) override;
    bool CreateTable(const char* database, const char* table, DbMemMgr* definition, DbMemMgr* rows,
                     DbMemMgr* varData) override;
    bool RemoveRegDbTable(const char* name) override;
    uint16_t GetKeyField(const char* database, const char* table) override;
    bool SaveDataToDb(const char* database, const char* table, int32_t keyField, const char* key,
                      int32_t field, const char* value) override;
    void GetDbNames(std::vector<std::string>& names) override;
    void SetDBDriver(const char* source, const char* database, const char* kind, const char* user,
                     const char* password) override;
    void SetDbDriverIni(const char* iniFile, const char* section, const char* sourceKey,
                        const char* databaseKey, const char* userKey, const char* passwordKey) override;
    void SetRowByDataBuf(const char* buf, int32_t length, const uint8_t* fieldMap, uint8_t mapCount) override;
    void SetRowByDataBufEx(const char* buf, int32_t length) override;
    void SetRowsByDataBuf(const char* block, int32_t length) override;
    CDBTableInterface* GetRegDbTable(const char* name) override;
    bool SetRelation(const char* name, const char* oriDb, const char* oriTable, int oriColumn,
                     const char* relDb, const char* relTable, int relColumn, bool reportConflict) override;
    bool SetRelateSum(const char* name, const char* nameList, const char* database) override;
    bool SetRelateLink(const char* name, const char* nameList, const char* database) override;
    uint32_t GetAllDBHascode() override;
    uint32_t GetTableHascode(const char* database, const char* table) override;
    uint32_t GetDBHascode(const char* database) override;
    bool RegDbTable(const char* name, CDBTableInterface* table) override;
    void GetTableNames(const char* database, std::vector<std::string>& names) override;
    void ReadDataToMem(const char* text) override;
    const char* GetFieldName(const char* database, const char* table, int index) override;
    int GetFieldIndex(const char* database, const char* table, const char* field) override;
    bool HasTableDef(const char* database, const char* table) override;
    bool SetSQLThread(bool on, uint32_t perSecond, uint32_t step) override;
    void StopSQLThread() override;
    void SetSaveSelectResult(bool on) override;
    void RunSqlLoader(const char* name, intptr_t argument, ixcallback* callback) override;
    void ShowDbTableDriver() override;
    void SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
                  void (*done)(void* user, uint8_t success), void* user) override;
    void Mdb2Pelt() override;
    int32_t CanAddSqlOper() override;
    int PeekRowBufTable(const char* buf, int32_t length, std::string& database, std::string& table) override;
    int PeekSelectTable(const char* database, const char* sql, std::string& table) override;

    // What the rows, row buffers, relations, tables and the SQL side use.

    // The number of the pair's registry text, given now when new; 0 when
    // either name is null.
    static uint32_t GetTableNo(const char* database, const char* table);
    // The same without giving one: 0 when the pair has none.
    static uint32_t FindTableNo(const char* database, const char* table);
    // The registry text of a number ("database table"); null for 0.
    static const char* GetTableName(uint32_t tableNo);
    // The definition of a defined table, null otherwise. Valid until the
    // next SetRowKey.
    static const DbTableInfo* GetTableInfo(uint32_t tableNo);
    // The table's driver, loading the table through DocStore on first use.
    // Null when the table is not defined ("没有定义的数据表[%s]") or its load
    // failed (DocStore reports; a later call tries again). No reference is
    // added: the set's list holds the driver.
    static DbTableDriver* GetTableDriver(uint32_t tableNo);
    // The SQL side's creation from a definition block alone; null when the
    // table is not defined or the block does not load.
    static DbTableDriver* _CreateTable(DbMemMgr* definition, const char* table, const char* database);
    // The folder of a defined table's file; null when it is not defined.
    static const char* GetAdoDbPath(uint32_t tableNo);
    // "<processname> <database> <table>", the name of the table's shared
    // storage; empty, after "请在xkeel.ini文件中设置processname的值", when
    // the base services' "processname" is missing or empty.
    static std::string GetShareMemName(uint32_t tableNo);
    // The data source of a database, null when it has none.
    static DbDataSource* GetDataSource(const char* database);
    // The relation of that name in the database's record; null when the
    // database has no record or no such relation. Valid until the next
    // definition in that database.
    static const RelateInfo* GetRelateInfo(const char* name, const char* database);
};

// The process's database set: built and published on the first call.
CDBSetInterface* DbSetInstance();

// The end of a run of the runtime in this process (its teardown): the table
// definitions, the data sources with their relations, the folders and the
// loaded tables go, so that a runtime started again in this process defines
// and loads its own instead of finding the first run's (a second definition
// would be refused as a duplicate and the first run's rows read). Table
// numbers stay: they name the same pairs for the life of the process.
// Tables and rows still held elsewhere keep their drivers until let go.
void DbSetEndRun();
