// orvane_demo: runs what the foundation offers, end to end, and says what it
// did. It finds the base services through the registry (loading "xkeel.dll"
// from its folder), allocates through ixmalloc, shows a headless box, and
// pumps a timer and a callback posted from another thread.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "codepage.h"
#include "ixcallback.h"
#include "qfxmodule.h"
#include "winmsgbox.h"
#include "xkeel.h"

// Walks through the base services on the main thread and ends in an exit code that tells whether
// both callbacks ran as planned. The heap, message box and error report sections stand alone,
// while the timer and callback manager sections share DemoCallback. Its run() records a count and
// the thread it ran on, and main reads both back for the final check. main has to call the pumps
// itself, so that due and posted callbacks run on its own thread.
XKEEL_DEFINE_GETTERS()

namespace
{
// A callback that counts its runs and notes whether it ran on the main
// thread. Lives on the stack: the demo holds one extra reference so no
// release ever deletes it.
class DemoCallback : public ixcallback
{
public:
    // The count starts at 1, so a balanced AddRef and release goes 1, 2, 1 and release does not
    // report zero to its caller.
    explicit DemoCallback(const char* name) : m_name(name) { m_count = 1; }

    void setReleaseFlag() override { m_releaseFlag = 1; }
    int getReleaseFlag() override { return m_releaseFlag; }
    int AddRef() override { return ++m_count; }
    int getref() override { return m_count; }
    int release(const char*, int, const char*) override { return --m_count; }
    ixobject* getTarget() override { return nullptr; }
    void post() override { ixcallbackmgr::getInstance()->post(this); }
    void setValue(const xvar&) override {}
    xvar* getValue() override { return nullptr; }
    void setId(int16_t id) override { m_id = id; }
    int16_t getId() override { return m_id; }
    void postWith(int a, int b) override { ixcallbackmgr::getInstance()->postWith(this, a, b); }
    void reserved() override {}
    void run() override
    {
        ++runs;
        // Keeps the result of the latest run alone. The comparison is with the thread that
        // constructed the object, so construct it on the main thread.
        onMainThread = std::this_thread::get_id() == mainThread;
        std::printf("  %s ran (run %d, %lld ms after it was made, on the %s thread)\n", m_name, runs.load(),
                    static_cast<long long>(ixsystemTimer::getInstance()->now() - origin),
                    onMainThread ? "main" : "OTHER");
    }
    void setObject(int, ixobject*) override {}
    ixobject* getObject(int) override { return nullptr; }

    std::atomic<int> runs{0};
    bool onMainThread = false;
    int64_t origin = ixsystemTimer::getInstance()->now();
    std::thread::id mainThread = std::this_thread::get_id();

private:
    const char* m_name;
    std::atomic<int> m_count{0};
    std::atomic<int> m_releaseFlag{0};
    int16_t m_id = -1;
};

std::string utf8(const char* gbk)
{
    // A lookup that found nothing can arrive here as null; it gets a printable text instead of
    // going to the converter.
    return gbk ? codepage::GbkToUtf8(gbk) : std::string("(null)");
}

const char* dateOf(const char* iname)
{
    // For "ixmalloc" the key is "_system_instance_save_time_ixmalloc". The value found is taken as
    // a pointer to GBK text, which the caller passes through utf8().
    std::string key = std::string("_system_instance_save_time_") + iname;
    return reinterpret_cast<const char*>(xsharedatamap::instance()->get(key.c_str()));
}
} // namespace

int main()
{
    // Boxes and reports write to standard error: keep the two in order.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("orvane_demo: %s\n", qfxGetProgramPath().c_str());

    std::printf("services (loaded from %s):\n", XKEEL_PROVIDER);
    ixmalloc* heap = ixmalloc::getInstance();
    ixkeel* keel = ixkeel::getInstance();
    ixerrreport* errors = ixerrreport::getInstance();
    ixsystemTimer* timer = ixsystemTimer::getInstance();
    ixcallbackmgr* callbacks = ixcallbackmgr::getInstance();
    for (const char* iname : {"ixmalloc", "ixkeel", "ixerrreport", "ixsystemTimer", "ixcallbackmgr"})
        std::printf("  %-14s build date %s\n", iname, utf8(dateOf(iname)).c_str());
    std::printf("  processname = %s\n", utf8(keel->lookup("processname")).c_str());

    std::printf("ixmalloc:\n");
    void* block = heap->allocate(100, 0, __FILE__, __LINE__, "main");
    // Taken while the block is live, so the same handle can be tried again after the free.
    uint64_t handle = heap->handleOf(block);
    std::printf("  allocated %zu bytes, handle %llu resolves to the block: %s\n", heap->blockSize(block),
                static_cast<unsigned long long>(handle), heap->blockOf(handle) == block ? "yes" : "no");
    heap->free(block, __FILE__, __LINE__, "main");
    std::printf("  freed; the handle now resolves to %s\n", heap->blockOf(handle) ? "a block" : "nothing");
    ixmem* mem = heap->createMem(__FILE__, __LINE__, "main", 0, 64);
    mem->AddRef();
    // Forty appends of 10 bytes make 400 in all; both sizes are read before the release, after
    // which mem is not touched.
    for (int i = 0; i < 40; ++i)
        mem->append("0123456789", 10);
    std::printf("  growable memory holds %zu bytes in a block of %zu\n", mem->getSize(),
                heap->blockSize(mem->getBuf(0, 0)));
    mem->release(__FILE__, __LINE__, "main");
    std::printf("  live blocks now: %zu\n", heap->liveBlocks());

    std::printf("message box (headless, answers its default button):\n");
    // With OK and Cancel as the buttons, MB_DEFBUTTON2 makes Cancel the default, so the expected
    // answer is IDCANCEL.
    int answer = MessageBoxA(nullptr, "演示：这是一个无界面的消息框。", "orvane_demo",
                             MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONINFORMATION);
    std::printf("  answered %s\n", answer == IDCANCEL ? "IDCANCEL" : answer == IDOK ? "IDOK" : "?");

    std::printf("error report:\n");
    errors->report(__FILE__, __LINE__, "main", -1, "%I64d is the smallest 64-bit value", INT64_MIN);

    std::printf("timer list 2: every 50 ms, 3 times, first at once:\n");
    DemoCallback tick("timer callback");
    int64_t start = timer->now();
    // The runs fall due at start, start + 50 and start + 100 ms.
    timer->timerList(2)->schedule(&tick, start, 50, 3);
    // The 2000 ms limit turns a timer that does not fire into a failed check at the end rather
    // than an endless loop.
    while (tick.runs < 3 && timer->now() - start < 2000)
    {
        timer->pump(timer->now());
        ::usleep(5000);
    }
    std::printf("  list 2 now holds %zu entries\n", timer->timerList(2)->size());

    std::printf("callback manager: posted from a worker thread, run by the main loop:\n");
    DemoCallback work("posted callback");
    std::thread worker([&] { work.post(); });
    // Joining first guarantees that the post has finished before the waiting callbacks are counted
    // and pumped.
    worker.join();
    std::printf("  %zu waiting before the pump\n", callbacks->pending());
    callbacks->pump();

    // The counts must match exactly, so an extra run fails the check just as a missing one does.
    bool ok = tick.runs == 3 && work.runs == 1 && work.onMainThread && tick.onMainThread;
    std::printf("orvane_demo: %s\n", ok ? "done" : "something did not run as expected");
    return ok ? 0 : 1;
}
