// The SQL worker thread, its queues and the main-thread pump.
#include "sqlthread.h"

#include <atomic>
#include <chrono>

#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "tablecache_main.h"

namespace
{
// Both limits are advisory, because appending never checks them. CanAddSqlOper answers 0 from
// 80,000 waiting requests on, and ProcessQueue reports an overfull queue from 100,001 on.
constexpr size_t kQueueRoom = 80000;
constexpr size_t kQueueOverfull = 100000;
constexpr int kSaveCode = 3;

struct SQLQueues
{
    // Guards all three queues and also SQLThread's window fields, so a pass can check the rate and
    // take its share in one step.
    xlock lock;
    SQLOperQueue requests;
    SQLOperQueue replies;
    SQLOperQueue retired;
};

SQLQueues& queues()
{
    // Allocated once and never deleted, so the queues are still usable when SQLThreadShutdown runs
    // from a static object's destructor, whatever the order of destruction.
    static SQLQueues* const made = new SQLQueues;
    return *made;
}

SQLThread* g_thread = nullptr;
std::mutex g_threadMade;

// The counter set; asked for once per process unless a test replaces it.
std::mutex g_meterLock;
bool g_meterAsked = false;
xref<iMeterHub> g_meter;
bool g_meterOn = false;

void countRequest(int code)
{
    std::lock_guard<std::mutex> hold(g_meterLock);
    if (!g_meterAsked)
    {
        // Set before the factory is asked, so a missing hub or a failed open turns counting off
        // instead of being tried again on every request.
        g_meterAsked = true;
        g_meter = MeterHubFactory::getInstance()->createMeterHub();
        g_meterOn = g_meter && g_meter->open("SQLThread.cvs", 1000);
    }
    if (g_meterOn)
        g_meter->record(uint32_t(code), 1);
}

void appendLocked(SQLOperQueue& queue, SQLOper_struct* oper)
{
    xref<SQLOper_struct> held(oper);
    std::lock_guard<xlock> hold(queues().lock);
    queue.push_back(held);
}
} // namespace

xlock& SQLQueueLock() { return queues().lock; }
SQLOperQueue& SQLRequestQueue() { return queues().requests; }
SQLOperQueue& SQLReplyQueue() { return queues().replies; }
SQLOperQueue& SQLRetiredQueue() { return queues().retired; }

void SQLAppendRequest(SQLOper_struct* oper) { appendLocked(queues().requests, oper); }
void SQLPostReply(SQLOper_struct* oper) { appendLocked(queues().replies, oper); }

bool SQLQueueHasRoom()
{
    std::lock_guard<xlock> hold(queues().lock);
    return queues().requests.size() < kQueueRoom;
}

void SQLThreadSetMeterHub(iMeterHub* hub)
{
    std::lock_guard<std::mutex> hold(g_meterLock);
    g_meter = hub;
    // A null hub clears the flag, which makes the next counted request ask the factory again.
    g_meterAsked = hub != nullptr;
    g_meterOn = hub && hub->open("SQLThread.cvs", 1000);
}

SQLThread* SQLThread::getInstance()
{
    std::lock_guard<std::mutex> hold(g_threadMade);
    if (!g_thread)
        g_thread = new SQLThread;
    return g_thread;
}

// The worker sleeps on this object's mutex and condition variable, so it has to be stopped before
// those members are destroyed.
SQLThread::~SQLThread() { stop(); }

// Widens the window by whole steps until it admits at least one request. With 10 per second and a
// step of 25, windows of 25, 50 and 75 ms give 10/40, 10/20 and 10/13, all 0; 100 ms gives 10/10,
// so one request per 100 ms.
bool SQLThread::SetRate(uint32_t perSecond, uint32_t step)
{
    // A step of 0 would never reach a window that admits anything.
    if (perSecond == 0 || step == 0 || step > 1000)
        return false;
    uint32_t window = step;
    // Ends before the window passes 1000, where 1000 / window would become a division by 0: each
    // step from 1 to 1000 has a multiple between 501 and 1000, and there the divisor is 1.
    for (;; window += step)
    {
        uint32_t perWindow = perSecond / (1000 / window);
        if (perWindow >= 1)
        {
            std::lock_guard<xlock> hold(queues().lock);
            m_windowLength = window;
            m_windowMax = perWindow;
            return true;
        }
    }
}

uint32_t SQLThread::windowLength() const
{
    std::lock_guard<xlock> hold(queues().lock);
    return m_windowLength;
}

uint32_t SQLThread::windowMax() const
{
    std::lock_guard<xlock> hold(queues().lock);
    return m_windowMax;
}

uint32_t SQLThread::taken() const
{
    std::lock_guard<xlock> hold(queues().lock);
    return m_taken;
}

bool SQLThread::overfull() const
{
    std::lock_guard<xlock> hold(queues().lock);
    return m_overfull;
}

// Takes a share of the requests under the lock, runs them without it, then takes it again to sort
// the outcome. Until SetRate has succeeded once, m_windowMax is 0 and a pass takes nothing.
void SQLThread::ProcessQueue()
{
    SQLOperQueue batch;
    {
        std::lock_guard<xlock> hold(queues().lock);
        SQLOperQueue& requests = queues().requests;
        if (requests.empty())
            return;
        // An overfull queue is reported, but passes go on taking their share
        // so that it can drain.
        bool overfull = requests.size() > kQueueOverfull;
        // Traces only when the state changes, not on each pass spent above the limit.
        if (overfull != m_overfull)
        {
            m_overfull = overfull;
            if (overfull)
                ixprobe::getInstance()->traceLevel(57, "SQLThread::ProcessQueue:请求队列过满[%u]\r\n",
                                                   unsigned(requests.size()));
            else
                ixprobe::getInstance()->traceLevel(57, "SQLThread::ProcessQueue:请求队列恢复[%u]\r\n",
                                                   unsigned(requests.size()));
        }
        uint32_t now = uint32_t(ixsystemTimer::getInstance()->now());
        // Unsigned subtraction keeps the elapsed time right when the 32-bit clock value wraps past
        // 0.
        if (now - m_windowStart >= m_windowLength)
        {
            m_taken = 0;
            m_windowStart = now;
        }
        while (m_taken < m_windowMax && !requests.empty())
        {
            batch.push_back(std::move(requests.front()));
            requests.pop_front();
            ++m_taken;
        }
    }
    // Runs without the queue lock, so requesters can go on appending during slow queries. The
    // first failure ends the pass, which keeps later requests from overtaking the failed one.
    size_t done = 0;
    for (; done < batch.size(); ++done)
    {
        if (!ExecuteSQLOper(batch[done].get()))
            break;
    }
    std::lock_guard<xlock> hold(queues().lock);
    if (done < batch.size())
    {
        SQLOperQueue& requests = queues().requests;
        // The failed request and those behind it return to the head in their old order, before
        // anything queued meanwhile. If the third of five fails, done is 2: records 2 to 4 go back
        // and records 0 and 1 are retired. Their share of m_taken is not given back.
        requests.insert(requests.begin(), std::make_move_iterator(batch.begin() + ptrdiff_t(done)),
                        std::make_move_iterator(batch.end()));
        batch.erase(batch.begin() + ptrdiff_t(done), batch.end());
    }
    // Executed records are handed over rather than released here, so that the main-thread pump
    // lets go of their rows.
    for (auto& oper : batch)
        queues().retired.push_back(std::move(oper));
}

void SQLThread::run(void*)
{
    while (!isStopping())
    {
        ProcessQueue();
        std::unique_lock<std::mutex> hold(m_sleepLock);
        // Appending does not wake the worker, so a new request can wait up to 25 ms for the next
        // pass; only a stop cuts the sleep short.
        m_sleepWake.wait_for(hold, std::chrono::milliseconds(25), [this] { return isStopping(); });
    }
}

void SQLThread::wake()
{
    // Holding the lock keeps the notification from falling between the sleeper's test of the stop
    // flag and its wait.
    std::lock_guard<std::mutex> hold(m_sleepLock);
    m_sleepWake.notify_all();
}

bool ExecuteSQLOper(SQLOper_struct* oper)
{
    // Counts attempts, not requests: a save that was put back is counted again on each retry.
    countRequest(oper->code);
    if (oper->code == kSaveCode)
        return SQLScript::_SaveData(oper);
    // A load always counts as executed: its reply carries the outcome.
    if (SQLScript::IsLoadCode(oper->code))
        SQLScript::ExecuteLoad(oper);
    return true;
}

UpdateCallback* UpdateCallback::getInstance()
{
    static UpdateCallback* const pump = []
    {
        auto* made = new UpdateCallback;
        // This reference is never released, so the pump outlives whatever the timer does with its
        // own.
        made->AddRef();
        ixsystemTimer* timer = ixsystemTimer::getInstance();
        timer->timerList(2)->schedule(made, timer->now(), 25, 4294967295ull);
        return made;
    }();
    return pump;
}

void UpdateCallback::run()
{
    SQLOperQueue replies;
    SQLOperQueue retired;
    {
        // Both queues are emptied by swapping, so the done functions below run without the lock
        // and may queue new requests.
        std::lock_guard<xlock> hold(queues().lock);
        retired.swap(queues().retired);
        replies.swap(queues().replies);
    }
    // Released here, on the main thread, with the rows they hold.
    retired.clear();
    for (auto& reply : replies)
    {
        if (reply->code == kSaveCode && reply->done)
            reply->done(reply->user, reply->success ? 1 : 0);
        else if (SQLScript::IsLoadCode(reply->code))
            SQLScript::CompleteLoad(reply.get());
    }
    replies.clear();
}

void SQLThreadShutdown()
{
    SQLThread* worker;
    {
        // The pointer is cleared under the lock but the worker is stopped outside it; a later
        // getInstance makes a new thread object.
        std::lock_guard<std::mutex> hold(g_threadMade);
        worker = g_thread;
        g_thread = nullptr;
    }
    if (worker)
    {
        worker->stop();
        delete worker;
    }
    // Emptied only after the worker is gone, since its last pass may still put requests back or
    // retire them. What is left is released after the lock, without being run and without calling
    // done functions.
    SQLOperQueue requests, replies, retired;
    {
        std::lock_guard<xlock> hold(queues().lock);
        requests.swap(queues().requests);
        replies.swap(queues().replies);
        retired.swap(queues().retired);
    }
}

// The set's slots that drive the worker.
#include "dbset.h"

namespace
{
std::atomic<bool> g_sqlThreadOn{false};
}

bool DbSet::SetSQLThread(bool on, uint32_t perSecond, uint32_t step)
{
    // Asking for the current state again changes nothing, not even the rate: the new perSecond and
    // step are ignored.
    if (g_sqlThreadOn.load() == on)
        return on;
    g_sqlThreadOn.store(on);
    SQLThread* worker = SQLThread::getInstance();
    if (!on)
    {
        worker->requestStop();
        return true;
    }
    UpdateCallback::getInstance();
    // A worker still finishing its last pass after a stop is joined, so the
    // start below runs a fresh thread with its stop flag cleared.
    if (worker->getHandle() != 0 && worker->isStopping())
        worker->join();
    if (worker->getHandle() == 0)
        worker->start(nullptr);
    return worker->SetRate(perSecond, step);
}

void DbSet::StopSQLThread() { SQLThread::getInstance()->requestStop(); }

void DbSet::SaveData(CDBRowInterface** rows, int32_t rowCount, const int32_t* fields, int32_t fieldCount,
                     void (*done)(void* user, uint8_t success), void* user)
{
    // With nothing to save, done is called at once with success, on the caller's thread and before
    // SaveData returns.
    if (rows && rowCount != 0)
        SQLScript::SaveData(rows, rowCount, fields, fieldCount, done, user);
    else if (done)
        done(user, 1);
}

int32_t DbSet::CanAddSqlOper() { return SQLQueueHasRoom() ? 1 : 0; }
