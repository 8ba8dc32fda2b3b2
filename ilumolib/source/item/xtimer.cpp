// X-timers and file watches: callbacks on timer list 2 that run script on an
// item, fired by the frame's timer pass on the main thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/stat.h>

#include "item.h"
#include "itemevent.h"
#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxtime.h"
#include "system.h"
#include "xcallback.h"
#include "xleaf.h"

namespace
{
constexpr int kTimerList = 2;
constexpr uint64_t kUntilDropped = 4294967295u;

ixtimerlist* timerList()
{
    return ixsystemTimer::getInstance()->timerList(kTimerList);
}

// An item as the x-timer sees it. Holds the item until the timer lets go.
class ItemTimerTarget : public xobjectT<ixtimertarget>
{
public:
    explicit ItemTimerTarget(Item* item) : m_item(item) {}
    bool isDestroyed() override { return !m_item || m_item->isDestroyed(); }
    void scriptprc(const char* name) override { m_item->scriptprc(name); }
    void lml(const char* text) override { m_item->lml(text, nullptr, false); }

private:
    script::VREFT<Item> m_item;
};

class ItemXTimer;

// The live x-timers by id. A timer leaves it when its object goes, which is
// when its timer list lets go of it.
struct LiveTimers
{
    std::mutex lock;
    int64_t lastId = 0;
    std::unordered_map<int64_t, ItemXTimer*> byId;
};

LiveTimers& liveTimers()
{
    static LiveTimers* timers = new LiveTimers; // timers may outlive static teardown
    return *timers;
}

class ItemXTimer : public xtimeritem
{
public:
    ItemXTimer(Item* item, const char* text, uint64_t count)
        : xtimeritem(new ItemTimerTarget(item), text), m_remaining(count)
    {
        LiveTimers& live = liveTimers();
        std::lock_guard<std::mutex> guard(live.lock);
        m_id = ++live.lastId;
        live.byId[m_id] = this;
    }
    ~ItemXTimer() override
    {
        LiveTimers& live = liveTimers();
        std::lock_guard<std::mutex> guard(live.lock);
        live.byId.erase(m_id);
    }

    int64_t id() const { return m_id; }

    void run() override
    {
        xtimeritem::run();
        // The list drops the entry after its last run; the item goes with
        // it rather than with the object.
        if (m_remaining && --m_remaining == 0)
            m_item = nullptr;
    }

private:
    int64_t m_id = 0;
    uint64_t m_remaining;
};

std::atomic<bool> g_checkFileOn{true};

class filecheck : public xcallback
{
public:
    explicit filecheck(const char* fileName)
        : xcallback(nullptr, nullptr), m_fileName(fileName ? fileName : "")
    {
        if (getFileWriteTime(m_fileName.c_str(), &m_lastWrite) < 0)
            m_lastWrite = 0;
    }

    void setItem(Item* item, const char* script)
    {
        m_item = item;
        m_script = script ? script : "";
    }

    void run() override
    {
        if (!m_item || m_item->isDestroyed())
        {
            m_item = nullptr;
            setReleaseFlag();
            return;
        }
        // Switched off, the watch waits: a change made meanwhile is seen at
        // the first test after the switch is back on.
        if (!g_checkFileOn.load())
            return;
        uint64_t written = 0;
        if (getFileWriteTime(m_fileName.c_str(), &written) < 0 || written == m_lastWrite)
            return;
        m_lastWrite = written;
        File::removeFromeMem(m_fileName.c_str());
        script::VREFT<Item> hold(m_item);
        hold->lml(m_script.c_str(), nullptr, false);
        ixprobe::getInstance()->trace("监测的文件修改:%s 执行:%s\n", m_fileName.c_str(), m_script.c_str());
    }

private:
    std::string m_script;
    std::string m_fileName;
    script::VREFT<Item> m_item;
    uint64_t m_lastWrite = 0;
};
} // namespace

int64_t ItemEvent::setxtimer(int interval, const char* text, unsigned long, unsigned long count,
                             unsigned long, void*)
{
    alert("谁使用setxtimer？%s\r\n", text ? text : "");
    auto* timer = new ItemXTimer(static_cast<Item*>(this), text, count);
    const int64_t id = timer->id();
    // The list holds the timer from here on.
    timerList()->schedule(timer, xcurrentTimeMillis(), interval, count);
    return id;
}

unsigned long ItemEvent::killxtimer(unsigned long id)
{
    if (id == 0)
        return 0;
    xref<ItemXTimer> timer;
    {
        LiveTimers& live = liveTimers();
        std::lock_guard<std::mutex> guard(live.lock);
        auto it = live.byId.find(static_cast<int64_t>(id));
        if (it == live.byId.end())
            return 0;
        timer = it->second;
    }
    timer->setReleaseFlag();
    timerList()->remove(timer);
    return 0;
}

void setCheckFileOn(bool on)
{
    g_checkFileOn.store(on);
}

bool isCheckFileOn()
{
    return g_checkFileOn.load();
}

void CheckFile(Item* item, const char* fileName, const char* script)
{
    if (!g_checkFileOn.load() || !fileName)
        return;
    xref<filecheck> watch(new filecheck(fileName));
    ixleaf* file = ixleafFactory::getInstance()->open(fileName, XLEAF_READ_DIRECT, 0);
    watch->setItem(item, script);
    ixprobe::getInstance()->trace("检测文件修改:%s 执行:[%s]\n", fileName, script ? script : "");
    timerList()->schedule(watch, xcurrentTimeMillis(), 500, kUntilDropped);
    file->release(__FILE__, __LINE__, "CheckFile");
}

int getFileWriteTime(const char* fileName, uint64_t* out)
{
    if (!fileName || !out)
        return -1;
    struct stat st;
    if (qfx::disk::Stat(fileName, &st) != 0 || !S_ISREG(st.st_mode))
        return -2;
    *out = _qfxFileTimeToU64(_qfxTimespecToFileTime(st.st_mtim));
    return 0;
}
