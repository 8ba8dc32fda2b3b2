#pragma once
// Web downloads: one process-wide worker fetches queued web addresses into
// the cache folder "webtmp/" beside the runtime and tells every script
// object that asked. Thread is the small thread class it derives from.
//
// Threads are never killed: a Thread is stopped by its own loop ending and
// is joined. Reports run scripts, so the worker posts them to the main
// thread through the callback manager; they run at its next pump.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lmlscript.h"
#include "lumo2_api.h"
#include "qfxstring.h"
#include "scriptvalue.h"

class LUMO2_API Thread
{
public:
    Thread() = default;
    // Waits for a thread still running. A derived class whose run loops must
    // end that loop in its own destructor first.
    virtual ~Thread();
    // A thread belongs to one object: no copies.
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Suspends the calling thread.
    virtual void sleep(int milliseconds);
    // The thread's work; nothing here.
    virtual void run() {}
    // 0 when a thread is already held; else starts one on threaddo and
    // answers 1 when it runs.
    virtual int start();
    virtual void destory() { stop(); }

    static void sysSleep(int milliseconds);
    // The thread's entry: run, once.
    static void threaddo(Thread* self);
    // Nothing to do: a Thread's work ends by itself.
    void stop() {}

    // A thread has been started and not yet joined.
    bool isStarted() const { return m_thread.joinable(); }
    // Waits for the thread to end; from the thread itself it lets it go.
    void join();

private:
    std::thread m_thread;
    int32_t m_reserved = 0;
};

// One web address waiting for the worker, with every object that asked.
struct LUMO2_API DownloadTask
{
    std::string function; // of the first request
    std::string address;
    std::vector<script::VREFT<LmlScript>> objects;
};

class LUMO2_API DownLoad : public Thread
{
public:
    DownLoad() = default;
    ~DownLoad() override;

    // Takes a web address ("http://" or "HTTP://") for object's function:
    // answered at once from a cached copy (use-the-cache), else queued for
    // the worker. False for any other address.
    static bool downLoad(const char* address, LmlScript* object, const char* function, bool useCache);
    // The worker loop: waits for addresses, downloads them one after the
    // other outside the queue lock, and posts each report. Ends at shutdown.
    void run() override;
    // Downloads address into a temporary file beside file ("_" appended),
    // moved into place only when complete and not empty.
    static bool downOneFile(const char* address, const char* file);
    // The cache file of address: the runtime folder, "webtmp/", the address
    // with every '/' and ':' as '_' (names too long for the file system end
    // in a hash of the whole address). Creates the cache folder.
    static qfx_singlebyte::XString getLocFileName(const char* address);
    // Reports the cache file's state to object (when it is still active):
    // status, or -1 when the file is missing or empty. True when the file
    // holds data.
    static bool _chkFileExit(const char* address, LmlScript* object, const char* function, int status);
    // Reports to every waiting object and releases it.
    static void notifyTask(DownloadTask* task, int status);
    // Deletes the cached copy of a web address; false for other addresses.
    static bool removefile(const char* address);

    // The runtime is shutting down: the worker leaves its loop once the
    // download in progress (if any) has ended, and is joined; waiting
    // requests are dropped. A later request starts a new worker.
    static void shutdown();
    // The worker's thread has been started and not yet joined.
    static bool workerStarted();
    // Installs downLoad as the script objects' web downloader.
    static void install();
};
