// Downloads: the task list, the worker and the page commands. A worker
// writes only its own task's record, under the list's lock; the main
// thread reads copies and removes tasks. Workers are joined, never killed:
// stopping sets the abort flag every transfer watches.
#include "download.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ixprobe.h"
#include "pagecmd.h"
#include "qfxdiskname.h"
#include "wininet.h"

namespace gatehouse
{
namespace
{
// Fetches web files to disk on worker threads and lets the page follow them. PageDownload starts a
// transfer under task id 1, or queues the command while a task is still listed; AddTask copies the
// request into a DownWorker, whose run() does the transfer and passes its progress to
// DownTaskList::report(). PageCheckDownload polls that record, tells the page the percentage and,
// once the task has ended, removes it and performs the next queued command, so the queue stands
// still when the page stops polling. m_lock guards the records and serials, m_workersLock the
// threads.
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

const char kAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
constexpr DWORD kReadPiece = 1024;
constexpr size_t kWriteBlock = 64 * 1024;

// Closes what the worker opened, whichever way it ends.
struct Handles
{
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    int file = -1;
    // A child handle goes before the parent it was opened from. Members still null or -1 are
    // skipped, which lets run() return at any step.
    ~Handles()
    {
        if (request)
            InternetCloseHandle(request);
        if (connection)
            InternetCloseHandle(connection);
        if (session)
            InternetCloseHandle(session);
        if (file >= 0)
            ::close(file);
    }
};

// The file for the download, on its on-disk name. A download from the
// beginning replaces what the file held; a resumed one keeps it.
int openLocal(const std::string& path, uint32_t offset)
{
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (offset == 0 ? O_TRUNC : 0);
    const int fd = qfx::disk::Open(path.c_str(), flags, 0666);
    // The worker's writes follow on from this position. After a failed seek the descriptor is
    // closed here, since the caller sees just -1.
    if (fd >= 0 && offset != 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Folders along the path (not the last step).
void makeFolders(const std::string& path)
{
    // The search starts at index 1 so that a leading slash does not yield an empty name. For
    // "a/b/c.txt" it makes "a", then "a/b". Results are ignored, as a folder may exist already.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        qfx::disk::MakeDir(path.substr(0, at).c_str());
}

// Undoes the split of a page command, so that it can wait in the queue as one string: {"download",
// "u", "f", "d"} becomes "download#u#f#d".
std::string joinFields(const std::vector<std::string>& fields)
{
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i)
        text += (i ? "#" : "") + fields[i];
    return text;
}

const std::string& field(const std::vector<std::string>& fields, size_t i)
{
    static const std::string none;
    return i < fields.size() ? fields[i] : none;
}
} // namespace

// One worker's own copy of its task.
struct DownWorker
{
    // Not owned. The list's destructor joins the workers through Stop(), so the pointer holds
    // while run() goes on.
    DownTaskList* list;
    uint64_t serial;
    int32_t id;
    std::string url;
    std::string path;
    uint32_t offset;
    uint32_t length;
    DownTaskCallback callback;
    void* user;

    // The callback runs first, with no list lock held, so it may query the list; the record it
    // finds there still has the previous status.
    void report(int32_t status, uint32_t done, uint32_t total)
    {
        const DownTaskStatus s{id, status, done, total};
        if (callback)
            callback(s, user);
        list->report(serial, s);
    }

    void run();
};

// Each return is preceded by a report of an ending status, because the page and WaitEnded() learn
// of the end from the record alone. The local file is opened after the server has accepted the
// request, so a refused download does not truncate an existing file.
void DownWorker::run()
{
    // Canonical form and parts of the address.
    std::string canonical(INTERNET_MAX_URL_LENGTH, '\0');
    DWORD n = static_cast<DWORD>(canonical.size());
    BOOL ok = InternetCanonicalizeUrlA(url.c_str(), canonical.data(), &n, ICU_BROWSER_MODE);
    // The call leaves the size it needs in n, so a second try with that much room is enough.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER)
    {
        canonical.assign(n, '\0');
        ok = InternetCanonicalizeUrlA(url.c_str(), canonical.data(), &n, ICU_BROWSER_MODE);
    }
    char host[INTERNET_MAX_HOST_NAME_LENGTH] = {};
    char userName[INTERNET_MAX_USER_NAME_LENGTH] = {};
    char password[INTERNET_MAX_PASSWORD_LENGTH] = {};
    char object[INTERNET_MAX_PATH_LENGTH] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUserName = userName;
    parts.dwUserNameLength = sizeof userName;
    parts.lpszPassword = password;
    parts.dwPasswordLength = sizeof password;
    parts.lpszUrlPath = object;
    parts.dwUrlPathLength = sizeof object;
    if (!ok || !InternetCrackUrlA(canonical.c_str(), 0, 0, &parts))
    {
        report(kDownNoRequest, 0, 0);
        return;
    }

    Handles h;
    h.session = InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (h.session)
        h.connection =
            InternetConnectA(h.session, host, parts.nPort, userName[0] ? userName : nullptr,
                             password[0] ? password : nullptr, static_cast<DWORD>(parts.nScheme), 0, 0);
    if (!h.connection)
    {
        report(kDownNoRequest, 0, 0);
        return;
    }

    uint32_t total = 0;
    if (parts.nScheme == INTERNET_SCHEME_HTTP || parts.nScheme == INTERNET_SCHEME_HTTPS)
    {
        h.request = HttpOpenRequestA(h.connection, "GET", object, "HTTP/1.0", nullptr, nullptr,
                                     INTERNET_FLAG_PRAGMA_NOCACHE, 0);
        if (!h.request)
        {
            report(kDownNoRequest, 0, 0);
            return;
        }
        // Set before the request is sent, so that Stop() can also interrupt the wait for an
        // answer.
        InternetSetAbortFlag(h.request, &list->m_abort);
        std::string range;
        // The last byte of a range is inclusive: offset 100 and length 50 ask for 100-149, offset
        // 100 without a length for "100-", which means to the end. With both zero no header is
        // sent.
        if (offset != 0 || length != 0)
        {
            char last[16] = {};
            if (length != 0)
                std::snprintf(last, sizeof last, "%u", offset + length - 1);
            char header[64];
            std::snprintf(header, sizeof header, "Range:bytes=%u-%s", offset, last);
            range = header;
        }
        if (!HttpSendRequestA(h.request, range.empty() ? nullptr : range.c_str(),
                              static_cast<DWORD>(range.size()), nullptr, 0))
        {
            report(kDownNoRequest, 0, 0);
            return;
        }
        char status[80] = {};
        DWORD size = sizeof status;
        if (!HttpQueryInfoA(h.request, HTTP_QUERY_STATUS_CODE, status, &size, nullptr))
        {
            report(kDownNoRequest, 0, 0);
            return;
        }
        const int code = std::atoi(status);
        if (code != 200 && code != 206)
        {
            report(kDownHttpStatus, 0, 0);
            return;
        }
        char announced[80] = {};
        size = sizeof announced;
        // A server may announce no length. total then stays 0, which done no longer equals after
        // the first piece, so the loop below runs until the body ends.
        if (HttpQueryInfoA(h.request, HTTP_QUERY_CONTENT_LENGTH, announced, &size, nullptr))
        {
            char* end = nullptr;
            const unsigned long long value = std::strtoull(announced, &end, 10);
            // A length the record cannot count would end the loop early and
            // report a cut file as complete.
            if (end == announced || value > 0xFFFFFFFFull)
            {
                report(kDownRead, 0, 0);
                return;
            }
            total = static_cast<uint32_t>(value);
        }
    }
    else if (parts.nScheme == INTERNET_SCHEME_FTP)
    {
        report(kDownFtp, 0, 0);
        return;
    }

    h.file = openLocal(path, offset);
    if (h.file < 0)
    {
        report(kDownFileOpen, 0, 0);
        return;
    }
    report(kDownStarted, 0, total);
    // Pieces are gathered and written in larger blocks: a system call per
    // piece would cost more than the transfer itself.
    std::vector<char> pending;
    pending.reserve(kWriteBlock);
    // Returns 0 or the failure status to report. The buffer is emptied on full success alone;
    // after a failure the caller gives up the transfer.
    auto flush = [&]() -> int32_t
    {
        const ssize_t wrote = pending.empty() ? 0 : ::write(h.file, pending.data(), pending.size());
        if (wrote < 0)
            return kDownFileWrite;
        if (static_cast<size_t>(wrote) != pending.size())
            return kDownShortWrite;
        pending.clear();
        return 0;
    };
    // Counts bytes received, including those still waiting in pending. Progress reports carry this
    // figure; a failed write reports written instead, which grows by whole flushed blocks.
    uint32_t done = 0;
    uint32_t written = 0; // on disk
    bool readFailed = false;
    char piece[kReadPiece];
    while (true)
    {
        DWORD got = 0;
        if (!InternetReadFile(h.request, piece, sizeof piece, &got))
        {
            readFailed = true;
            break;
        }
        if (got == 0)
            break;
        if (pending.size() + got > kWriteBlock)
        {
            // Taken before the flush, which empties the buffer.
            const size_t size = pending.size();
            if (const int32_t failure = flush())
            {
                report(failure, written, total);
                return;
            }
            written += static_cast<uint32_t>(size);
        }
        pending.insert(pending.end(), piece, piece + got);
        done += got;
        report(kDownProgress, done, total);
        // The announced length has arrived; another read could just wait for a server that keeps
        // the connection open.
        if (done == total)
            break;
    }
    if (const int32_t failure = flush())
    {
        report(failure, written, total);
        return;
    }
    // A read that failed leaves the file incomplete, announced length or not.
    if (readFailed || done < total)
        report(kDownRead, done, total);
    else
        report(kDownComplete, done, total);
}

// ---- the list ----

DownTaskList::~DownTaskList()
{
    Stop();
}

// Must not be called from a download callback, as it would join the thread it runs on. The workers
// are taken out under the lock and joined without it.
void DownTaskList::Stop()
{
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        workers.swap(m_workers);
        m_abort = true;
    }
    for (Worker& w : workers)
        w.thread.join();
    std::lock_guard<std::mutex> guard(m_workersLock);
    // Lowered after the last join: left raised it would abort the next download at once, and
    // lowered earlier a worker could miss it.
    m_abort = false;
}

void DownTaskList::Clear()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.clear();
    }
    m_changed.notify_all();
}

// The test runs with m_lock held, so it must not call anything that takes the same lock, such as
// GetTaskStatus(). A condition already met returns at once.
bool DownTaskList::WaitFor(int32_t id, const std::function<bool(const DownTaskRecord&)>& test,
                           std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, limit,
                              [&]
                              {
                                  for (const Entry& e : m_tasks)
                                      if (e.record.id == id)
                                          return test(e.record);
                                  return true;
                              });
}

// Matches by serial, not id: when task 1 is replaced while its old worker still runs, the old
// worker's reports find no entry and are dropped.
void DownTaskList::report(uint64_t serial, const DownTaskStatus& s)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (Entry& e : m_tasks)
            if (e.serial == serial)
            {
                e.record.status = s.status;
                e.record.done = s.done;
                e.record.total = s.total;
            }
    }
    m_changed.notify_all();
}

// Frees the threads of ended downloads. The flag is set after run() has returned, which keeps the
// joins short.
void DownTaskList::reapWorkers()
{
    std::vector<Worker> ended;
    {
        std::lock_guard<std::mutex> guard(m_workersLock);
        for (auto it = m_workers.begin(); it != m_workers.end();)
        {
            if (it->finished->load())
            {
                ended.push_back(std::move(*it));
                it = m_workers.erase(it);
            }
            else
                ++it;
        }
    }
    for (Worker& w : ended)
        w.thread.join();
}

// Copies the request's texts before the thread starts, so they may go once this returns; user has
// to stay valid for as long as the callback uses it. Replacing a task removes its record but does
// not stop its worker.
int AddTask(DownTaskList& list, const DownTaskRequest& request, DownTaskCallback callback, void* user)
{
    list.reapWorkers();
    RemoveTask(list, request.id);
    auto worker = std::make_unique<DownWorker>();
    {
        std::lock_guard<std::mutex> guard(list.m_lock);
        DownTaskList::Entry e;
        e.record.id = request.id;
        e.record.data = request.data ? request.data : "";
        // strnlen stops at the array's end, so a text that fills it without a terminator is not
        // read past.
        e.record.url.assign(request.url, strnlen(request.url, sizeof request.url));
        e.record.path.assign(request.path, strnlen(request.path, sizeof request.path));
        e.serial = ++list.m_serial;
        *worker = DownWorker{&list,          e.serial,       request.id, e.record.url, e.record.path,
                             request.offset, request.length, callback,   user};
        list.m_tasks.push_back(std::move(e));
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try
    {
        // Held from start to registration, so that Stop() finds the thread in m_workers once it is
        // running.
        std::lock_guard<std::mutex> guard(list.m_workersLock);
        std::thread thread(
            [w = std::move(worker), finished]
            {
                w->run();
                finished->store(true);
            });
        list.m_workers.push_back(DownTaskList::Worker{std::move(thread), finished});
    }
    catch (const std::system_error&)
    {
        // No thread could be started: the record is taken back, since no worker would end it and
        // later page downloads would queue behind it.
        RemoveTask(list, request.id);
        return 0;
    }
    return 1;
}

size_t TaskCount(DownTaskList& list)
{
    std::lock_guard<std::mutex> guard(list.m_lock);
    return list.m_tasks.size();
}

std::optional<DownTaskRecord> GetTaskStatus(DownTaskList& list, int32_t id)
{
    std::lock_guard<std::mutex> guard(list.m_lock);
    for (const DownTaskList::Entry& e : list.m_tasks)
        if (e.record.id == id)
            return e.record;
    return std::nullopt;
}

void RemoveTask(DownTaskList& list, int32_t id)
{
    {
        std::lock_guard<std::mutex> guard(list.m_lock);
        list.m_tasks.remove_if([id](const DownTaskList::Entry& e) { return e.record.id == id; });
    }
    list.m_changed.notify_all();
}

void AddEndedTask(DownTaskList& list, const DownTaskRecord& record)
{
    RemoveTask(list, record.id);
    {
        std::lock_guard<std::mutex> guard(list.m_lock);
        list.m_tasks.push_back(DownTaskList::Entry{record, ++list.m_serial});
    }
    list.m_changed.notify_all();
}

std::string MaskUserInfo(const std::string& text)
{
    std::string out;
    size_t from = 0;
    for (size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", from))
    {
        const size_t start = scheme + 3;
        size_t end = text.find_first_of("/?#\"' \\,()<>", start);
        if (end == std::string::npos)
            end = text.size();
        const size_t at = end > start ? text.rfind('@', end - 1) : std::string::npos;
        out.append(text, from, start - from);
        if (at != std::string::npos && at >= start)
        {
            out += "***";
            from = at;
        }
        else
            from = start;
    }
    return out + text.substr(from);
}

DownTaskList& Downloads()
{
    static DownTaskList list;
    return list;
}

// Has no lock, so it belongs to the thread that handles the page commands.
std::deque<std::string>& DownloadQueue()
{
    static std::deque<std::string> queue;
    return queue;
}

void StopDownloads()
{
    Downloads().Stop();
    Downloads().Clear();
    DownloadQueue().clear();
}

// ---- the page commands ----

void PageDownload(const std::vector<std::string>& fields, const std::string& localPath)
{
    DownTaskList& list = Downloads();
    // An ended task counts too until PageCheckDownload has removed it, so its result is not
    // replaced before the page has seen it.
    if (TaskCount(list) != 0)
    {
        DownloadQueue().push_back(joinFields(fields));
        return;
    }
    const std::string& url = field(fields, 1);
    const std::string& data = field(fields, 3);
    if (!localPath.empty())
        makeFolders(localPath);
    trace("download %ss\n", localPath.c_str());
    const std::string shown = MaskUserInfo(url);

    // What would not fit the request is not cut into another address or
    // path: the task is registered as failed, so the page sees it end.
    int32_t failure = 0;
    // The path needs room for its terminator: 259 characters fit the 260 bytes, 260 do not.
    if (url.size() > INTERNET_MAX_URL_LENGTH || localPath.size() >= kDownPathSize)
        failure = kDownNoRequest;
    else if (localPath.empty())
        failure = kDownFileOpen; // not a file of the program folder
    if (failure != 0)
    {
        DownTaskRecord record;
        record.id = 1;
        record.status = failure;
        record.data = data;
        record.url = url;
        record.path = localPath;
        AddEndedTask(list, record);
        trace("Add download task [%s] failed!!", shown.c_str());
        return;
    }
    DownTaskRequest request;
    request.id = 1;
    std::memcpy(request.url, url.c_str(), url.size() + 1);
    std::memcpy(request.path, localPath.c_str(), localPath.size() + 1);
    request.data = data.c_str();
    if (AddTask(list, request, nullptr, nullptr))
        trace("Add download task [%s] succeeded!!", shown.c_str());
    else
        trace("Add download task [%s] failed!!", shown.c_str());
}

// Calls onDownLoad with the address, the data field and a percentage: 50 of 200 bytes give 25, a
// failure gives -1, and an unknown length gives 0 until the task is complete and then 100. A task
// registered but not started shows 0.
void PageCheckDownload(LM2WebCtrl* control)
{
    DownTaskList& list = Downloads();
    if (TaskCount(list) == 0)
        return;
    const std::optional<DownTaskRecord> task = GetTaskStatus(list, 1);
    if (!task)
        return;
    int percent = 0;
    if (DownFailed(task->status))
        percent = -1;
    else if (task->status >= kDownStarted)
    {
        if (task->total != 0)
            percent = static_cast<int>(static_cast<double>(task->done) * 100.0 / task->total);
        else
            percent = task->status == kDownComplete ? 100 : 0; // no length announced
    }
    const std::string tail =
        "\",\"" + ScriptStringForPage(task->data.c_str()) + "\"," + std::to_string(percent);
    const std::string expression = "\"" + ScriptStringForPage(task->url.c_str()) + tail;
    CallPage(control, "onDownLoad", expression.c_str());
    if (!DownEnded(task->status))
        return;
    // The record goes before the next command is performed, as PageDownload would otherwise see a
    // listed task and queue the command again.
    RemoveTask(list, 1);
    std::deque<std::string>& queue = DownloadQueue();
    if (!queue.empty())
    {
        const std::string next = queue.front();
        queue.pop_front();
        PerformLauncherCommand(control, next.c_str());
    }
    else
    {
        const std::string shown = "\"" + ScriptStringForPage(MaskUserInfo(task->url).c_str()) + tail;
        trace("downloadlist.empty() %s\r\n", shown.c_str());
    }
}
} // namespace gatehouse
