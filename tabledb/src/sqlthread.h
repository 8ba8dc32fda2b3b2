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
#include "xcallback.h"
#include "xlock.h"
#include "xobject.h"
#include "xthread.h"

class CSQLDBCommandInterface;

// Done function of a save: (user value, success). Success is false for a
// save that can never succeed.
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
    std::string database;
    std::string table;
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

    uint32_t windowLength() const { return m_windowLength; }
    uint32_t windowMax() const { return m_windowMax; }
    uint32_t taken() const { return m_taken; }
    bool overfull() const { return m_overfull; }

protected:
    void wake() override;

private:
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

namespace SQLScript
{
void SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
              SQLSaveDone done, void* user);
// Worker step of code 3.
bool _SaveData(SQLOper_struct* request);
} // namespace SQLScript
