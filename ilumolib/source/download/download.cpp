// Web downloads: the queue keyed by address, the one worker that empties it,
// the cache folder beside the runtime, and the reports to the objects that
// asked.
//
// Reports run scripts (OnDownload runs a downloaded page or script), and
// scripts run on the main thread only. So the worker never calls an object:
// it hands each finished task to the callback manager, and the report runs
// at the main loop's next pump, with no window lock. The script objects'
// reference counts are touched only on the main thread too: the worker moves
// tasks, it never copies or drops a reference.
#include "download.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "httpfile/httpfile.h"
#include "itemactive.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "system.h"
#include "trustedorigin.h"
#include "xcallback.h"
#include "xleafwebname.h"

using qfx_singlebyte::XString;

// ---------------------------------------------------------------- Thread

Thread::~Thread()
{
    stop();
    destory();
    join();
}

void Thread::sleep(int milliseconds)
{
    sysSleep(milliseconds);
}

void Thread::sysSleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int Thread::start()
{
    if (m_thread.joinable())
        return 0;
    try
    {
        m_thread = std::thread(&Thread::threaddo, this);
    }
    catch (const std::system_error&)
    {
        return 0;
    }
    return 1;
}

void Thread::threaddo(Thread* self)
{
    self->run();
}

void Thread::join()
{
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

// ---------------------------------------------------------------- DownLoad

namespace
{
using TaskPtr = std::unique_ptr<DownloadTask>;

// The process-wide download state. The lock guards everything but the
// worker object, which only the main thread starts and joins.
struct Downloads
{
    std::mutex lock;
    std::condition_variable wake;
    std::map<std::string, TaskPtr> queue; // by address, compared as bytes
    std::vector<TaskPtr> leftover;        // taken by the worker, not downloaded before shutdown
    bool started = false;
    bool stopping = false;
    DownLoad worker;

    ~Downloads();
};

Downloads& downloads()
{
    static Downloads state;
    return state;
}

bool isWebAddress(const char* address)
{
    return address && (std::strncmp(address, "http://", 7) == 0 || std::strncmp(address, "HTTP://", 7) == 0);
}

// Every file operation of this file goes through here, so that the names
// pass the one conversion to the names on disk.
enum class DiskOp
{
    Remove,
    Rename
};
bool diskFile(DiskOp op, const char* name, const char* to = nullptr)
{
    switch (op)
    {
    case DiskOp::Remove:
        return qfx::disk::Remove(name) == 0;
    case DiskOp::Rename:
        return qfx::disk::Rename(name, to) == 0;
    }
    return false;
}
// A finished task on its way to the main thread.
class DownloadReport : public xcallback
{
public:
    DownloadReport(TaskPtr task, int status)
        : xcallback(nullptr, nullptr), m_task(std::move(task)), m_status(status)
    {
    }
    void run() override
    {
        if (m_task)
            DownLoad::notifyTask(m_task.get(), m_status);
        m_task.reset();
    }

private:
    TaskPtr m_task;
    int m_status;
};

void postReport(TaskPtr task, int status)
{
    (new DownloadReport(std::move(task), status))->post();
}

// Ends the worker's loop, joins it and drops what still waits, on the
// calling (main) thread, which owns the waiting objects' references. The
// state is ready for a new worker afterwards.
void stopWorker(Downloads& s)
{
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopping = true;
    }
    s.wake.notify_all();
    s.worker.join();
    std::vector<TaskPtr> dropped;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto& [address, task] : s.queue)
            dropped.push_back(std::move(task));
        s.queue.clear();
        for (TaskPtr& task : s.leftover)
            dropped.push_back(std::move(task));
        s.leftover.clear();
        s.started = false;
        s.stopping = false;
    }
    dropped.clear();
}

Downloads::~Downloads()
{
    stopWorker(*this);
}
} // namespace

DownLoad::~DownLoad()
{
    // The worker ends with the process-wide state that owns it; by now
    // shutdown has joined it.
    join();
}

bool DownLoad::downLoad(const char* address, LmlScript* object, const char* function, bool useCache)
{
    if (!isWebAddress(address))
        return false;
    if (!function)
        function = "";
    const XString file = getLocFileName(address);
    if (useCache && getDiskFileSize(file) > 0 && _chkFileExit(address, object, function, 100))
        return true;
    diskFile(DiskOp::Remove, file);

    Downloads& s = downloads();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.stopping)
        return false;
    if (!s.started)
    {
        // No worker, no download: the address is refused rather than left
        // waiting for ever.
        if (!s.worker.start())
            return false;
        s.started = true;
    }
    TaskPtr& task = s.queue[address];
    if (!task)
    {
        task = std::make_unique<DownloadTask>();
        task->function = function;
        task->address = address;
    }
    if (object)
        task->objects.emplace_back(object);
    s.wake.notify_one();
    return true;
}

void DownLoad::run()
{
    Downloads& s = downloads();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;)
    {
        s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
        if (s.stopping)
            return;
        std::vector<TaskPtr> local;
        for (auto& [address, task] : s.queue)
        {
            // A copy that arrived since the request (an earlier task of the
            // same address) answers at once.
            if (getDiskFileSize(getLocFileName(address.c_str())) > 0)
                postReport(std::move(task), 100);
            else
                local.push_back(std::move(task));
        }
        s.queue.clear();
        lock.unlock();
        size_t done = 0;
        for (; done < local.size(); ++done)
        {
            {
                std::lock_guard<std::mutex> guard(s.lock);
                if (s.stopping)
                    break;
            }
            DownloadTask& task = *local[done];
            const bool ok = downOneFile(task.address.c_str(), getLocFileName(task.address.c_str()));
            postReport(std::move(local[done]), ok ? 100 : -1);
        }
        lock.lock();
        // Shutdown came between two downloads: the rest is dropped on the
        // main thread, which owns the references.
        for (; done < local.size(); ++done)
            s.leftover.push_back(std::move(local[done]));
    }
}

bool DownLoad::downOneFile(const char* address, const char* file)
{
    try
    {
        XString folder(file);
        System::createDirectoryS(folder.GetBuffer());
        ixprobe::getInstance()->trace("download %s\n", address);
        const std::string part = std::string(file) + "_";
        // Only a complete download with data is moved into place; an empty
        // answer would only be reported as a failure later.
        const std::string start(address);
        const HttpRedirectCheck hop = [start](const char* next)
        { return lumoMayFollowRedirect(start.c_str(), next); };
        if (!HttpDownloadToFile(address, part.c_str(), 0, hop) || getDiskFileSize(part.c_str()) < 1)
        {
            diskFile(DiskOp::Remove, part.c_str());
            ixprobe::getInstance()->trace("err %s\n", address);
            return false;
        }
        diskFile(DiskOp::Remove, file);
        if (!diskFile(DiskOp::Rename, part.c_str(), file))
        {
            diskFile(DiskOp::Remove, part.c_str());
            ixprobe::getInstance()->trace("err %s\n", address);
            return false;
        }
        return true;
    }
    catch (...)
    {
        ixprobe::getInstance()->trace("download err %s\n", address);
        return false;
    }
}

XString DownLoad::getLocFileName(const char* address)
{
    XString folder(File::GetLumoDllPath());
    folder += "webtmp/";
    System::createDirectoryS(folder.GetBuffer());
    const std::string name = xleafname::webFileName(address ? address : "");
    folder += name.c_str();
    return folder;
}

bool DownLoad::_chkFileExit(const char* address, LmlScript* object, const char* function, int status)
{
    const XString file = getLocFileName(address);
    const int size = getDiskFileSize(file);
    const int reported = size < 1 ? -1 : status;
    if (object)
    {
        // Items deleted meanwhile are not told; other script objects always
        // are.
        auto* item = dynamic_cast<ItemActive*>(object);
        if (!item || item->isActive())
        {
            script::VREFT<LmlScript> hold(object);
            object->OnDownload(nullptr, address, file, size, reported, function);
            object->_downloadok();
        }
    }
    return size > 0;
}

void DownLoad::notifyTask(DownloadTask* task, int status)
{
    if (!task)
        return;
    for (script::VREFT<LmlScript>& object : task->objects)
    {
        _chkFileExit(task->address.c_str(), object.get(), task->function.c_str(), status);
        object = nullptr;
    }
    task->objects.clear();
}

bool DownLoad::removefile(const char* address)
{
    if (!isWebAddress(address))
        return false;
    File::remove(getLocFileName(address));
    return true;
}

void DownLoad::shutdown()
{
    stopWorker(downloads());
}

bool DownLoad::workerStarted()
{
    return downloads().worker.isStarted();
}

namespace
{
bool webDownloader(const char* address, LmlScript* object, const char* function, bool useCache)
{
    return DownLoad::downLoad(address, object, function, useCache);
}

// The runtime's script objects fetch web addresses through the worker from
// the time the library is loaded.
const bool g_webDownloaderInstalled = []
{
    DownLoad::install();
    return true;
}();
} // namespace

void DownLoad::install()
{
    LmlScript::setWebDownloader(&webDownloader);
}
