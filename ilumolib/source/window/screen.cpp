// The screen's frame pacing, the byte-rate step, the timer lists' tick and
// the one-time shutdown of the runtime.
#include "screen.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "download.h"
#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "soundmgr.h"
#include "system.h"
#include "wintime.h"
#include "xio.h"

uint32_t XIo::READLENGTH = 0;
uint32_t XIo::SENDLENGTH = 0;
uint32_t XIo::average_READLENGTH = 0;
uint32_t XIo::average_SENDLENGTH = 0;

int64_t Screen::LASTFRAMETIME = 0;

namespace
{
// Made on the first frame, on the main thread.
struct Pacing
{
    bool started = false;
    DWORD base = 0; // the next frame is due at base + interval
    HANDLE wake = nullptr;
    int64_t lastRateTime = 0;
    bool haveTotals = false;
    uint32_t readTotal = 0;
    uint32_t sendTotal = 0;
};

Pacing& pacing()
{
    static Pacing p;
    return p;
}
} // namespace

void Screen::resetPacing()
{
    Pacing& p = pacing();
    if (p.wake)
        CloseHandle(p.wake);
    p = Pacing{};
}

void Screen::updateByteRates(int64_t now)
{
    Pacing& p = pacing();
    const int32_t elapsed = static_cast<int32_t>(now - p.lastRateTime);
    if (elapsed <= 1000)
        return;
    if (!p.haveTotals)
    {
        p.haveTotals = true;
        p.readTotal = XIo::READLENGTH;
        p.sendTotal = XIo::SENDLENGTH;
    }
    const uint32_t read = XIo::READLENGTH;
    const uint32_t send = XIo::SENDLENGTH;
    XIo::average_READLENGTH = (read - p.readTotal) * 1000u / static_cast<uint32_t>(elapsed);
    XIo::average_SENDLENGTH = (send - p.sendTotal) * 1000u / static_cast<uint32_t>(elapsed);
    p.readTotal = read;
    p.sendTotal = send;
    p.lastRateTime = now;
}

void Screen::waitFrameEvent(DWORD ms)
{
    Pacing& p = pacing();
    if (!p.wake)
        p.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT timer = timeSetEvent(ms, 1, reinterpret_cast<LPTIMECALLBACK>(p.wake), 0,
                                        TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    // Any queued input ends the wait at once; the loop pumps it next.
    MsgWaitForMultipleObjectsEx(1, &p.wake, INFINITE, 0xFF, 0);
    if (timer)
        timeKillEvent(timer);
}

void Screen::tickSystemTimers(int64_t now)
{
    ixsystemTimer* timers = ixsystemTimer::getInstance();
    if (!timers)
        return;
    for (int i = 0; i < 16; ++i)
        if (ixtimerlist* list = timers->timerList(i))
            list->update(now);
}

void Screen::update()
{
    Pacing& p = pacing();
    if (!p.started)
    {
        p.started = true;
        p.lastRateTime = System::currentTimeMillis();
        p.base = timeGetTime();
        if (!p.wake)
            p.wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    updateByteRates(System::currentTimeMillis());

    // 0 (or less) runs a frame a second; above 1000 a frame a millisecond.
    const int fps = getPointFps() > 0 ? getPointFps() : 1;
    DWORD interval = static_cast<DWORD>(1000 / fps);
    if (interval == 0)
        interval = 1;
    const DWORD now = timeGetTime();
    // Wrapping 32-bit milliseconds: compared by their difference.
    const int32_t wait = static_cast<int32_t>(p.base + interval - now);
    if (wait > 0)
    {
        waitFrameEvent(static_cast<DWORD>(wait));
        return;
    }

    if (getUpdateCount() == 0)
        Ime_Init();
    ixprobe* probe = ixprobe::getInstance();
    if (probe)
        probe->beginSection(__FILE__, __LINE__, "USCREENUPDATE");
    Window::CURTIME = xcurrentTimeMillis();
    Window::update();
    // Missed frames are dropped; the base keeps its phase.
    p.base += ((now - p.base) / interval) * interval;
    if (probe)
        probe->endSection(__FILE__, __LINE__, "Screen::update");
    const int64_t clock = System::currentTimeMillis();
    tickSystemTimers(clock);
    LASTFRAMETIME = clock;
}

namespace
{
struct Shutdown
{
    std::mutex lock;
    int state = 0; // 0 not run, 1 running, 2 done
    bool closing = false;
};

Shutdown& shutdown()
{
    static Shutdown s;
    return s;
}

void stopTimers()
{
    if (ixsystemTimer* timers = ixsystemTimer::getInstance())
        timers->stop();
}

using ReleaseFn = void (*)();

// The handle of a loaded object by its disk path, without loading
// anything; the main program has the empty name.
void* loadedObject(const char* diskPath)
{
    const std::string path = diskPath && *diskPath ? std::string(diskPath) : qfxGetProgramPath();
    return qfx::disk::DlOpen(qfx::disk::NameOfDiskPath(path.c_str()).c_str(), RTLD_LAZY | RTLD_NOLOAD);
}

struct Found
{
    std::vector<std::string> names;
    std::vector<ElfW(Addr)> bases;
};

int listObject(struct dl_phdr_info* info, size_t, void* data)
{
    auto* found = static_cast<Found*>(data);
    if (found->names.size() >= 200)
        return 1;
    found->names.emplace_back(info->dlpi_name ? info->dlpi_name : "");
    found->bases.push_back(info->dlpi_addr);
    return 0;
}
} // namespace

bool runtimeClosing() { return shutdown().closing; }

void releasePluginMemory()
{
    stopTimers();
    Found found;
    dl_iterate_phdr(listObject, &found);
    std::vector<ReleaseFn> calls;
    for (size_t i = 0; i < found.names.size(); ++i)
    {
        void* handle = loadedObject(found.names[i].c_str());
        if (!handle)
            continue;
        void* symbol = dlsym(handle, "LumoReleaseYouMemory");
        // dlsym also searches the object's dependencies: a symbol that lives
        // in another object is that object's, asked when its turn comes.
        Dl_info where{};
        struct link_map* map = nullptr;
        if (symbol && dladdr1(symbol, &where, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map &&
            map->l_addr == found.bases[i])
        {
            const auto fn = reinterpret_cast<ReleaseFn>(symbol);
            bool seen = false;
            for (ReleaseFn f : calls)
                seen = seen || f == fn;
            if (!seen)
                calls.push_back(fn);
        }
        dlclose(handle);
    }
    for (ReleaseFn fn : calls)
        fn();
}

void releaseRuntime()
{
    Shutdown& s = shutdown();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != 0)
        return;
    s.state = 1;
    stopTimers();
    s.closing = true;
    if (Screen* screen = Screen::screen)
    {
        // Held while it goes: the tidy pass may drop the last reference.
        script::VREFT<Screen> keep(screen);
        screen->del();
        screen->__tidy();
        Screen::screen = nullptr;
    }
    // The download worker ends before the objects it reports to.
    DownLoad::shutdown();
    if (g_SoundMgr)
    {
        g_SoundMgr->FinalCleanup();
        // The manager is a static of its own library: cleaned, not freed.
        g_SoundMgr = nullptr;
    }
    File::releaseAllMemFile();
    releasePluginMemory();
    stopTimers();
    s.state = 2;
}
