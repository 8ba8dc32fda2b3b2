#pragma once
// The database set: the one object through which the process defines its
// tables and their data sources. TableCache publishes it in the service
// registry as "CDBSetInterface" with the date "2010-2-25".
//
// Texts are NUL-terminated GBK. A database name is the name of its Access
// file with its extension ("GameUI.mdb"). The slots stand in the order of the
// set's slot table; the SQL load scripts' slot joins in its place when it is
// built.
#include <cstdint>
#include <string>
#include <vector>

class CDBRowInterface;
class CDBTableInterface;
class ixcallback;
class DbMemMgr;

class CDBSetInterface
{
public:
    // Adds the folder (with its trailing separator) unless an equal text is
    // listed and makes it the current folder: tables defined from now on
    // read their files from it. At most 256 folders.
    virtual void SetAdoDbPath(const char* folder) = 0;
    // Defines a table: its key field and use type (0, 1, 4, or 5 for the
    // tables of the special-mode list), with the current folder.
    virtual void SetRowKey(const char* database, const char* table, uint16_t keyField, uint8_t useType) = 0;
    // The process-wide number of the pair, given now when new (numbers from
    // 1); 0 when either text is null.
    virtual uint32_t GetTableNumber(const char* database, const char* table) = 0;
    // Builds the table's driver from loaded blocks (definition, rows,
    // variable data; rows and variable data may be null) and stores it under
    // the table's number. DocStore calls it while it loads a table.
    virtual bool CreateTable(const char* database, const char* table, DbMemMgr* definition, DbMemMgr* rows,
                             DbMemMgr* varData) = 0;
    // Takes the table object registered under name out of the register;
    // false when none was.
    virtual bool RemoveRegDbTable(const char* name) = 0;
    // The key field of a defined table; 0xFFFF (-1 read as signed) when the
    // table has no definition.
    virtual uint16_t GetKeyField(const char* database, const char* table) = 0;
    // Sets one field of the row whose field keyField holds the key text, from
    // the value text converted by the field's type, and has DocStore write it
    // into the record of the Access file. False, with the reason traced, when
    // the file is missing or read-only, no row has the key, the text does not
    // convert or the field is binary. A text field of a use type 1 table
    // goes to the file only (memory keeps its text) and answers true.
    virtual bool SaveDataToDb(const char* database, const char* table, int32_t keyField, const char* key,
                              int32_t field, const char* value) = 0;
    // Appends the name of every database that has a data source.
    virtual void GetDbNames(std::vector<std::string>& names) = 0;
    // Defines the data source of a database once: kind "Access", "Sql" or
    // "OLEDBSql" (without case; another text counts as Access). Sql kinds
    // are handed to RowStore.
    virtual void SetDBDriver(const char* source, const char* database, const char* kind, const char* user,
                             const char* password) = 0;
    // The same from a section of an INI file beside the program, the four
    // keys named by the caller; a missing key reads "0". Kind OLEDBSql.
    virtual void SetDbDriverIni(const char* iniFile, const char* section, const char* sourceKey,
                                const char* databaseKey, const char* userKey, const char* passwordKey) = 0;
    // Applies one row buffer (dbrowbuf.h) of length bytes: finds or makes
    // the row with its key in the named table and writes every entry whose
    // bytes differ from the field's, entry i into field fieldMap[i] when a
    // map is given. A buffer that runs past length, names no loadable table
    // or carries a bad key is dropped whole, with a trace.
    virtual void SetRowByDataBuf(const char* buf, int32_t length, const uint8_t* fieldMap, uint8_t mapCount) = 0;
    // A row buffer preceded by its field map: one byte n, n map bytes.
    virtual void SetRowByDataBufEx(const char* buf, int32_t length) = 0;
    // A block: u32 count C, C u32 sizes, the C buffers back to back. Buffers
    // are applied in order while they lie wholly inside length.
    virtual void SetRowsByDataBuf(const char* block, int32_t length) = 0;
    // The table object registered under name; null when none is.
    virtual CDBTableInterface* GetRegDbTable(const char* name) = 0;
    // Relations, kept in the record of their database (a database without a
    // data source takes none: false, traced). One name is unique within a
    // database across the three kinds; the same name in two databases names
    // two relations. A plain relation joins column oriColumn of a row to the
    // rows of the related table whose column relColumn holds the same value;
    // with reportConflict a taken name is shown and refused, without it the
    // old definition is replaced.
    virtual bool SetRelation(const char* name, const char* oriDb, const char* oriTable, int oriColumn,
                             const char* relDb, const char* relTable, int relColumn, bool reportConflict) = 0;
    // A sum (the sets of the named relations of the same row, the last named
    // first) or a link (the named relations applied one after another) over a
    // comma-separated list of names (quotes keep commas). A taken name is
    // shown and refused. The names need not be defined yet.
    virtual bool SetRelateSum(const char* name, const char* nameList, const char* database) = 0;
    virtual bool SetRelateLink(const char* name, const char* nameList, const char* database) = 0;
    // Checksum over every defined table, in number order.
    virtual uint32_t GetAllDBHascode() = 0;
    // Checksum of one table; 0 when it cannot be loaded.
    virtual uint32_t GetTableHascode(const char* database, const char* table) = 0;
    // Checksum over the defined tables of one database.
    virtual uint32_t GetDBHascode(const char* database) = 0;
    // Registers a table object under a name (compared byte for byte). The
    // set takes no reference: the caller keeps the object alive and removes
    // it before it goes. A taken name trips the assertion and answers false;
    // the first registration stays.
    virtual bool RegDbTable(const char* name, CDBTableInterface* table) = 0;
    // Appends the tables defined for the database, in number order.
    virtual void GetTableNames(const char* database, std::vector<std::string>& names) = 0;
    // Kept for its callers: trips the assertion and reads nothing.
    virtual void ReadDataToMem(const char* text) = 0;
    // The name of field index of the table (loading it); null when the table
    // cannot be loaded or has no such field.
    virtual const char* GetFieldName(const char* database, const char* table, int index) = 0;
    // The index of the named field (loading the table); -1 when the table
    // cannot be loaded or has no such field.
    virtual int GetFieldIndex(const char* database, const char* table, const char* field) = 0;
    // Whether the table is defined; numbers the pair when new.
    virtual bool HasTableDef(const char* database, const char* table) = 0;
    // Starts (with operations per second and the step in milliseconds) or
    // stops the SQL worker thread; nothing when the switch is as last set.
    // Starting answers whether the pacing was taken (steps 1 to 1000).
    virtual bool SetSQLThread(bool on, uint32_t perSecond, uint32_t step) = 0;
    // Asks the worker to stop after its pass; the switch stays as set.
    virtual void StopSQLThread() = 0;
    // With the switch on, selects over use type 1 tables first ask the store
    // of saved select results.
    virtual void SetSaveSelectResult(bool on) = 0;
    // Queues the load script of that command name (ASCII letters compared
    // without case; an unknown name does nothing). The worker runs its
    // queries; on the main thread the script fills its tables from the
    // results, all or none, and runs the callback, whose id is -1001 for a
    // refused argument, the first negative status of its queries for a
    // failed query, -1002 for a short reply, and untouched on success. A
    // callback with its release flag set is never run. The argument is what
    // the script reads (an address of a 32- or 64-bit integer or of a text,
    // or a number), copied before the call returns. Scripts
    // "PellarPresentReadById" and "PellarLimitBuyLoad" take a table and
    // condition, and a condition: only plain conditions (names, numbers,
    // quoted texts, comparisons), whose quoted texts are bound as
    // parameters; any other text is refused with -1001 and a trace.
    virtual void RunSqlLoader(const char* name, intptr_t argument, ixcallback* callback) = 0;
    // Traces the driver list's length and each loaded driver's reference
    // count and table (channel 419, the trace and standard output).
    virtual void ShowDbTableDriver() = 0;
    // Queues a save of the rows (fields: null or a count of 0 for all) for
    // the worker; done(user, success) runs on the main thread. With no rows
    // it runs at once with success.
    virtual void SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
                          void (*done)(void* user, uint8_t success), void* user) = 0;
    // Loads every defined table whose database is an Access data source, so
    // that DocStore brings its cache files up to date.
    virtual void Mdb2Pelt() = 0;
    // 1 while the worker's queue holds fewer than 80000 requests.
    virtual int32_t CanAddSqlOper() = 0;
    // Ours. The table a row buffer names (its two names, or the names of its
    // dictionary number), read without numbering the pair, loading the table
    // or a box: 1 when the table is loaded or defined (the buffer can be
    // stored), 0 when it is neither (storing would number the pair and show
    // the box of an undefined table), -1 when the identity cannot be read
    // (cut short, empty names, a dictionary number out of range). For the
    // callers that take buffers from outside.
    virtual int PeekRowBufTable(const char* buf, int32_t length, std::string& database, std::string& table) = 0;
    // Ours. The table a select text names in database (its last FROM word),
    // looked up as PeekRowBufTable does, without numbering, loading or a
    // box: 1 loaded or defined, 0 neither, -1 when either name is empty.
    virtual int PeekSelectTable(const char* database, const char* sql, std::string& table) = 0;

    // The process's database set, found through the service registry
    // (provider "TableCache.dll"); TableCache's own first call publishes it.
    static CDBSetInterface* getInstance();

protected:
    ~CDBSetInterface() = default;
};
