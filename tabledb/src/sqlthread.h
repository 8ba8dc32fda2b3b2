#pragma once
// The SQL worker: requesters queue a request record and return; one worker
// thread takes requests at a set rate and runs them through RowStore's
// command service; a pump on the main thread (system timer list 2, every
// 25 ms) completes the replies there.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <deque>
#include <string>
#include <vector>

#include "dbrowinterface.h"
#include "imeterhub.h"
#include "sqldbrecordset.h"
#include "xcallback.h"
#include "xlock.h"
#include "xobject.h"
#include "xthread.h"

class CSQLDBCommandInterface;

// Done function of a save: (user value, success). Success is false for a
// save that can never succeed and for a failed write into an Access-format
// file (retried only while an SQL data source's connection is down).
using SQLSaveDone = void (*)(void* user, uint8_t success);

// What a save writes of one row, copied on the requester's thread so the
// worker never reads a row the main thread may be writing.
struct SQLSaveRow
{
    struct Field
    {
        int index = 0;
        std::string bytes;
    };
    // Where the row is written: its SQL data source through RowStore, the
    // Access-format file its table was read from through DocStore, or
    // nowhere (a database defined as Access whose table the set does not
    // know, so that it has no file).
    enum class Target
    {
        Sql,
        File,
        None,
    };
    std::string database;
    std::string table;
    Target target = Target::Sql;
    std::string file; // folder + database, for Target::File
    int keyField = 0;
    std::string keyName;
    int keyType = 0;
    std::string keyBytes; // with a NUL added after the stored bytes
    std::vector<Field> fields; // in write order, the key field excluded
};

// The request and reply record.
class SQLOper_struct : public xobjectT<ixobject>
{
public:
    int32_t code = 0;
    intptr_t argument = 0;
    xref<ixcallback> callback;
    std::vector<xref<CDBRowInterface>> rows;
    int32_t rowCount = 0;
    SQLSaveDone done = nullptr;
    void* user = nullptr;
    std::vector<int32_t> fields;
    bool success = false;
    std::vector<SQLSaveRow> saveRows;

    // A load: its recordsets, one per query in query order.
    std::vector<xref<CSQLDBRecordsetInterface>> recordsets;
    // What the load's public entry copied from the argument and the
    // callback's value, so that the worker and the completion never read
    // the requester's memory.
    int64_t number = 0;      // the integer the argument pointed to or carried
    std::string text;        // the text it pointed to
    bool hasText = false;    // false for a null text
    int64_t valueId = 0;     // the callback's value read as an id
    std::string valueText;   // the callback's value as text
    int16_t refusal = 0;     // -1001 when the entry refused the argument
    // Set by the worker step for the completion: the data source and the
    // table of each query.
    std::string loadSource;
    std::vector<std::string> loadTables;
};

using SQLOperQueue = std::deque<xref<SQLOper_struct>>;

// The three queues and their lock, made on first use.
xlock& SQLQueueLock();
SQLOperQueue& SQLRequestQueue();
SQLOperQueue& SQLReplyQueue();
SQLOperQueue& SQLRetiredQueue();
// Appends under the lock; the queue then holds the record's only reference.
void SQLAppendRequest(SQLOper_struct* oper);
void SQLPostReply(SQLOper_struct* oper);
// True while fewer than 80,000 requests wait.
bool SQLQueueHasRoom();

class SQLThread : public xthread
{
public:
    static SQLThread* getInstance();

    ~SQLThread() override;

    // False, keeping the window, for 0 operations or a step of 0 or above 1000.
    bool SetRate(uint32_t perSecond, uint32_t step);
    // One pass over the request queue.
    void ProcessQueue();

    void run(void* arg) override;

    // Read under the queue lock, as the worker writes them.
    uint32_t windowLength() const;
    uint32_t windowMax() const;
    uint32_t taken() const;
    bool overfull() const;

protected:
    void wake() override;

private:
    // The window and its counts are shared with the worker thread: they are
    // read and written only under the queue lock, which the worker holds
    // while it takes a pass's share.
    uint32_t m_windowStart = 0;
    uint32_t m_windowLength = 0;
    uint32_t m_taken = 0;
    uint32_t m_windowMax = 0;
    bool m_overfull = false;
    std::mutex m_sleepLock;
    std::condition_variable m_sleepWake;
};

// One request on the worker thread; false puts it back at the head.
bool ExecuteSQLOper(SQLOper_struct* oper);

// The main-thread pump.
class UpdateCallback : public xcallback
{
public:
    static UpdateCallback* getInstance();
    ~UpdateCallback() override = default;
    void run() override;
};

// Stops and joins a running worker and empties the queues (library unload).
void SQLThreadShutdown();
// Tests: counting goes to hub (null: ask the statistics factory again).
void SQLThreadSetMeterHub(iMeterHub* hub);

// The load scripts (sqlscript_load.cpp): code, public entry.
#define SQL_LOAD_SCRIPTS(X)                                                                                  \
    X(1, LoadUserdt)                                                                                         \
    X(2, LoadRoledt)                                                                                         \
    X(4, LoadFriendSqlData)                                                                                  \
    X(5, LoadOpenfireUser)                                                                                   \
    X(6, LoadWarTeamSqlData)                                                                                 \
    X(7, LoadWarTeamSqlUserData)                                                                             \
    X(8, LoadWarTeamSqlALLTeamData)                                                                          \
    X(9, LoadConsortiaSqlFamData)                                                                            \
    X(10, LoadConsortiaSqlUserData)                                                                          \
    X(11, LoadConsortiaSqlALLFamData)                                                                        \
    X(12, PellarLoadUserdt)                                                                                  \
    X(13, PellarTopStarData)                                                                                 \
    X(14, PellarFamilySqlData)                                                                               \
    X(15, PellarFamilySqlINIData)                                                                            \
    X(16, PellarFamilySqlApplyData)                                                                          \
    X(17, PellarFamilyUserFamilyID)                                                                          \
    X(18, PellarFamilyUserFamilyData)                                                                        \
    X(19, LoadPellarOpenfireUser)                                                                            \
    X(20, LoadPellarFriendSqlData)                                                                           \
    X(21, LoadPellarNormalTopStarData)                                                                       \
    X(22, PellarShopClientReadReg)                                                                           \
    X(23, KestrinMailReadOnlyNkName)                                                                         \
    X(24, KestrinAuctionLoad)                                                                                \
    X(25, KestrinAuctionReadById)                                                                            \
    X(26, KestrinAllMailLoad)                                                                                \
    X(27, KestrinMailLoad)                                                                                   \
    X(28, KestrinItemsLoad)                                                                                  \
    X(29, PellarPHB)                                                                                         \
    X(30, PellarPresentReadById)                                                                             \
    X(31, PellarLimitBuyLoad)                                                                                \
    X(32, KestrinRegLoad)                                                                                    \
    X(33, ReadCX_UserByUserName)

class DbTableDriver;

namespace SQLScript
{
// Public entries (callback, argument): copy what the script reads and queue
// the request. Worker steps: run the script's queries and post the reply.
#define SQL_LOAD_DECLARE(code, name)                                                                         \
    void name(ixcallback* callback, intptr_t argument);                                                      \
    void _##name(SQLOper_struct* request);
SQL_LOAD_SCRIPTS(SQL_LOAD_DECLARE)
#undef SQL_LOAD_DECLARE

// Whether code is one of the load scripts.
bool IsLoadCode(int32_t code);
// The public entry of the command name (ASCII letters without case); null
// for a name that is none of the 32.
using LoadEntry = void (*)(ixcallback* callback, intptr_t argument);
LoadEntry FindLoadEntry(const char* command);
// The worker step and the completion of a load reply, by its code.
void ExecuteLoad(SQLOper_struct* request);
void CompleteLoad(SQLOper_struct* reply);
// The completion's test of a reply: true to go on filling; false when it
// has dealt with the reply (released callback, too few recordsets, a failed
// query, a refused argument).
bool CheckReplyRecordsets(SQLOper_struct* reply, size_t expected);
// Fills the (data source, table) table from the recordset, creating it from
// the recordset's definition when it is not loaded; null when there is no
// table to fill.
xref<DbTableDriver> FillTableFromRecordset(const char* source, const char* table,
                                           CSQLDBRecordsetInterface* recordset);
// Tests: the clock of script 26 (seconds since 1970); null for the system's.
void SetUnixClock(int64_t (*now)());

void SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
              SQLSaveDone done, void* user);
// Worker step of code 3.
bool _SaveData(SQLOper_struct* request);
} // namespace SQLScript
