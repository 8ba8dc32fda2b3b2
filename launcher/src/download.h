#pragma once
// Downloads for the start page: a task list that worker threads report
// their progress into, one worker per task over the Internet API, and the
// page commands "download" and "checkdownload" with their command queue.
// Only one download runs at a time; further "download" commands wait in
// the queue until the page has polled the running one's end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gatehouse
{
class LM2WebCtrl;

// Status codes of a task; bit 0x80 marks a failure.
enum DownStatus : int32_t
{
    kDownRegistered = 0,
    kDownStarted = 2,  // total = the announced length
    kDownProgress = 3, // done = bytes written so far
    kDownComplete = 4,
    kDownNoRequest = 132,  // not created or sent, or no status came back
    kDownHttpStatus = 133, // neither 200 nor 206
    kDownRead = 134,       // reading failed, or the body ended early
    kDownFileOpen = 135,
    kDownFileWrite = 136,
    kDownShortWrite = 137,
    kDownFtp = 255,
};

inline bool DownFailed(int32_t status)
{
    return (status & 0x80) != 0;
}
inline bool DownEnded(int32_t status)
{
    return status == kDownComplete || DownFailed(status);
}

constexpr size_t kDownUrlSize = 2085;
constexpr size_t kDownPathSize = 260;

struct DownTaskRequest
{
    int32_t id = 0;
    char url[kDownUrlSize] = {};
    char path[kDownPathSize] = {};
    uint32_t offset = 0; // 0: from the beginning
    uint32_t length = 0; // 0: to the end
    const char* data = nullptr;
};

struct DownTaskStatus
{
    int32_t id;
    int32_t status;
    uint32_t done;
    uint32_t total;
};

struct DownTaskRecord
{
    int32_t id = 0;
    int32_t status = kDownRegistered;
    uint32_t done = 0;
    uint32_t total = 0;
    std::string data;
    std::string url;
    std::string path;
};

// Called on the worker thread with every report.
using DownTaskCallback = void (*)(const DownTaskStatus& status, void* user);

class DownTaskList
{
public:
    DownTaskList() = default;
    // Stops the workers.
    ~DownTaskList();
    DownTaskList(const DownTaskList&) = delete;
    DownTaskList& operator=(const DownTaskList&) = delete;

    // Aborts every running transfer and joins its worker; the tasks stay.
    void Stop();
    // Forgets every task (their workers should have been stopped).
    void Clear();
    // Waits until the task's record satisfies the test (a task that is gone
    // satisfies every test); false when the time ran out first.
    bool WaitFor(int32_t id, const std::function<bool(const DownTaskRecord&)>& test,
                 std::chrono::milliseconds limit);
    bool WaitEnded(int32_t id, std::chrono::milliseconds limit)
    {
        return WaitFor(
            id, [](const DownTaskRecord& r) { return DownEnded(r.status); }, limit);
    }

private:
    friend int AddTask(DownTaskList&, const DownTaskRequest&, DownTaskCallback, void*);
    friend size_t TaskCount(DownTaskList&);
    friend std::optional<DownTaskRecord> GetTaskStatus(DownTaskList&, int32_t);
    friend void RemoveTask(DownTaskList&, int32_t);
    friend void AddEndedTask(DownTaskList&, const DownTaskRecord&);
    friend struct DownWorker;

    struct Entry
    {
        DownTaskRecord record;
        uint64_t serial; // tells a replaced task's worker from the new one's
    };
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void report(uint64_t serial, const DownTaskStatus& status);
    void reapWorkers();

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::list<Entry> m_tasks;
    uint64_t m_serial = 0;

    std::mutex m_workersLock;
    std::vector<Worker> m_workers;
    std::atomic<bool> m_abort{false};
};

// 1 when the worker was started. A task with the same id is replaced.
int AddTask(DownTaskList& list, const DownTaskRequest& request, DownTaskCallback callback, void* user);
size_t TaskCount(DownTaskList& list);
std::optional<DownTaskRecord> GetTaskStatus(DownTaskList& list, int32_t id);
void RemoveTask(DownTaskList& list, int32_t id);
// Registers a task that has already ended (no worker).
void AddEndedTask(DownTaskList& list, const DownTaskRecord& record);

// The text with the user name and password of every address in it
// replaced by "***", for traces.
std::string MaskUserInfo(const std::string& text);

// The process's task list and command queue.
DownTaskList& Downloads();
std::deque<std::string>& DownloadQueue();
// Stops every download and forgets the tasks and the queue (at the
// launcher's end, and for tests).
void StopDownloads();

// The page commands. fields are the split command; localPath is the local
// file as a program path (empty when it is not one).
void PageDownload(const std::vector<std::string>& fields, const std::string& localPath);
void PageCheckDownload(LM2WebCtrl* control);
} // namespace gatehouse
