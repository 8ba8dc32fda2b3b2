// The main-thread record, the single-thread guard and the publication of
// the library's interface objects (tablecache_main.h).
#include "tablecache_main.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ixerrreport.h"
#include "xservice.h"

namespace
{
std::atomic<uint32_t> g_mainThread{0};
// The same thread as its handle, which is read without a thread-local
// lookup: the guard runs on every row operation.
std::atomic<pthread_t> g_mainHandle{};
} // namespace

void DbRecordMainThread()
{
    g_mainThread.store(DbCurrentThreadId());
    g_mainHandle.store(pthread_self());
}

uint32_t DbGetMainThreadId()
{
    return g_mainThread.load();
}

uint32_t DbCurrentThreadId()
{
    // Asked on every guarded row operation: the kernel is asked once per
    // thread.
    thread_local const uint32_t id = uint32_t(gettid());
    return id;
}

void DbCheckMainThread(const char* file, int line, const char* func)
{
    if (pthread_equal(pthread_self(), g_mainHandle.load(std::memory_order_relaxed)))
        return;
    uint32_t main = g_mainThread.load();
    uint32_t current = DbCurrentThreadId();
    if (current != main)
        ixerrreport::getInstance()->report(file, line, func, -1, "数据库操作非单线程:%d %d", int(main),
                                           int(current));
}

void DbPublishInstance(const char* iname, void* object)
{
    std::printf("reg_instance:%s %p\r\n", iname, object);
    std::fflush(stdout);
    // The date copy lives until the process ends: users in other libraries
    // compare it whenever they look the interface up.
    char* date = static_cast<char*>(std::malloc(sizeof kTableCacheInterfaceDate));
    if (!date)
        std::abort();
    std::memcpy(date, kTableCacheInterfaceDate, sizeof kTableCacheInterfaceDate);
    xservice::publish(iname, object, date);
}

void* DbFetchBackEnd(const char* iname, const char* provider)
{
    return xservice::lookup(iname, provider, kTableCacheInterfaceDate, xservice::OnMissing::Fatal);
}

namespace
{
template <class I> I* fetchCached(std::atomic<I*>& cache, const char* iname, const char* provider)
{
    I* found = cache.load(std::memory_order_acquire);
    if (!found)
    {
        found = static_cast<I*>(DbFetchBackEnd(iname, provider));
        cache.store(found, std::memory_order_release);
    }
    return found;
}

std::atomic<CFileDataInterface*> g_fileData{nullptr};
std::atomic<CSQLDBSetInterface*> g_sqlDbSet{nullptr};
std::atomic<CSQLDBCommandInterface*> g_sqlDbCommand{nullptr};
} // namespace

CFileDataInterface* DbGetFileDataInterface()
{
    return fetchCached(g_fileData, "CFileDataInterface", "DocStore.dll");
}

CSQLDBSetInterface* DbGetSQLDBSetInterface()
{
    return fetchCached(g_sqlDbSet, "CSQLDBSetInterface", "RowStore.dll");
}

CSQLDBCommandInterface* DbGetSQLDBCommandInterface()
{
    return fetchCached(g_sqlDbCommand, "CSQLDBCommandInterface", "RowStore.dll");
}

void DbForgetBackEnds()
{
    g_fileData.store(nullptr);
    g_sqlDbSet.store(nullptr);
    g_sqlDbCommand.store(nullptr);
}
