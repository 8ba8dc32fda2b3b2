#pragma once
// What the library TableCache keeps for the whole process: its build texts,
// the thread that loaded it, the publication of its interface objects and
// the services it fetches from the registry.
#include <cstdint>

// Printed at load and unload; compared with nothing.
inline constexpr char kTableCacheBuildStamp[] = "Fri Dec 31 15:02:06 2010";
// Published with every interface of the library, and expected from the
// back-ends RowStore and DocStore.
inline constexpr char kTableCacheInterfaceDate[] = "2010-2-25";

// Records the calling thread as the database's main thread (the library's
// entry does, on the loading thread).
void DbRecordMainThread();
uint32_t DbGetMainThreadId();
// The calling thread's kernel id.
uint32_t DbCurrentThreadId();

// The single-thread guard of the row and table operations: a call from a
// thread other than the main thread is reported through ixerrreport
// ("数据库操作非单线程:%d %d", main thread first, then the caller) with the
// caller's position. It never refuses: the operation goes on.
void DbCheckMainThread(const char* file, int line, const char* func);
#define DB_CHECK_MAIN_THREAD() DbCheckMainThread(__FILE__, __LINE__, __FUNCTION__)

// Publishes object under "_system_instance_save_" + iname with a fresh,
// never-freed copy of kTableCacheInterfaceDate under
// "_system_instance_save_time_" + iname, after printing
// "reg_instance:%s %p\r\n".
void DbPublishInstance(const char* iname, void* object);

// The fetch function of one interface object: the first call constructs T
// (never destroyed: other libraries hold its address until the process ends)
// and publishes it as I; later calls return the same object.
template <class T, class I> I* DbFetchInstance(const char* iname)
{
    static I* const instance = [iname]
    {
        I* object = static_cast<I*>(new T);
        DbPublishInstance(iname, object);
        return object;
    }();
    return instance;
}

// The back-end interfaces, found through the registry on first use and
// cached: the provider is loaded from the program's folder on a miss; a
// missing interface ends the process after the error box; a build date other
// than kTableCacheInterfaceDate asks Abort, Retry or Ignore (Retry ends the
// process).
class CFileDataInterface;     // DocStore ("DocStore.dll")
class CSQLDBSetInterface;     // RowStore ("RowStore.dll")
class CSQLDBCommandInterface; // RowStore ("RowStore.dll")
CFileDataInterface* DbGetFileDataInterface();
CSQLDBSetInterface* DbGetSQLDBSetInterface();
CSQLDBCommandInterface* DbGetSQLDBCommandInterface();
// Drops the cached back-ends, so the next use looks them up again (tests
// publish providers of their own).
void DbForgetBackEnds();

// The lookup behind them, for an interface name and its provider library.
// Null only where the process was to end and a test hook kept it alive.
void* DbFetchBackEnd(const char* iname, const char* provider);
