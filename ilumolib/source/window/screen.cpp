// The screen's frame pacing, the byte-rate step, the timer lists' tick and
// the one-time shutdown of the runtime.
#include "screen.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "download.h"
#include "ixprobe.h"
#include "ixsystemTimer.h"
#include "lumoexports.h"
#include "lumofile.h"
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

// The library's unload step and the exit guard. The library stays loaded
// until the process exits (the loader pins it: its inline statics are unique
// symbols), so both run while the process exits, after the C runtime has
// destroyed objects of this and of other libraries (its exit handlers run
// before the libraries' unload steps). The shutdown is not run over them:
// a normal end ran it already (the main loop's end, the screen's deletion,
// or the exit of the runtime's main thread), and is only found done here.
void shutdownAtUnload()
{
    Shutdown& s = shutdown();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != 0)
    {
        lumo2::reportUnload("shutdown done before");
        return;
    }
    s.state = 2;
    lumo2::reportUnload("shutdown skipped at exit");
}

// Made with the library, after the shutdown lock (which it makes), so that
// it goes first at unload and still finds the lock.
struct ExitGuard
{
    ExitGuard() { shutdown(); }
    ~ExitGuard() { shutdownAtUnload(); }
};
const ExitGuard g_exitGuard;

// The address of an object's own export, read from its dynamic symbol table
// (the object is not opened again: that could run this library's start-up
// once more while it unloads). Null when the object does not export it.
void* ownExport(const struct dl_phdr_info* info, const char* name)
{
    const ElfW(Dyn)* dyn = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    if (!dyn)
        return nullptr;
    // The loader has relocated most of these entries; those it left (a
    // read-only dynamic section) are still offsets.
    const auto at = [info](ElfW(Addr) value)
    { return value < info->dlpi_addr ? value + info->dlpi_addr : value; };
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    const uint32_t* gnuHash = nullptr;
    const uint32_t* sysvHash = nullptr;
    for (; dyn->d_tag != DT_NULL; ++dyn)
    {
        if (dyn->d_tag == DT_SYMTAB)
            symbols = reinterpret_cast<const ElfW(Sym)*>(at(dyn->d_un.d_ptr));
        else if (dyn->d_tag == DT_STRTAB)
            strings = reinterpret_cast<const char*>(at(dyn->d_un.d_ptr));
        else if (dyn->d_tag == DT_GNU_HASH)
            gnuHash = reinterpret_cast<const uint32_t*>(at(dyn->d_un.d_ptr));
        else if (dyn->d_tag == DT_HASH)
            sysvHash = reinterpret_cast<const uint32_t*>(at(dyn->d_un.d_ptr));
    }
    if (!symbols || !strings)
        return nullptr;
    const auto matches = [&](uint32_t index) -> void*
    {
        const ElfW(Sym)& sym = symbols[index];
        const unsigned type = sym.st_info & 0xfu;
        const unsigned bind = sym.st_info >> 4u;
        if (sym.st_shndx == SHN_UNDEF || type != STT_FUNC || (bind != STB_GLOBAL && bind != STB_WEAK) ||
            std::strcmp(strings + sym.st_name, name) != 0)
            return nullptr;
        return reinterpret_cast<void*>(info->dlpi_addr + sym.st_value);
    };
    if (gnuHash)
    {
        uint32_t h = 5381;
        for (const char* c = name; *c; ++c)
            h = h * 33 + static_cast<unsigned char>(*c);
        const uint32_t buckets = gnuHash[0];
        const uint32_t first = gnuHash[1];
        const uint32_t bloomWords = gnuHash[2];
        const auto* bucket =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(gnuHash + 4) + bloomWords);
        const uint32_t* chain = bucket + buckets;
        if (buckets == 0)
            return nullptr;
        uint32_t index = bucket[h % buckets];
        if (index < first)
            return nullptr;
        for (;; ++index)
        {
            const uint32_t entry = chain[index - first];
            if ((entry | 1) == (h | 1))
                if (void* found = matches(index))
                    return found;
            if (entry & 1)
                return nullptr;
        }
    }
    if (sysvHash)
    {
        uint32_t h = 0;
        for (const char* c = name; *c; ++c)
        {
            h = (h << 4) + static_cast<unsigned char>(*c);
            const uint32_t g = h & 0xf0000000u;
            if (g)
                h ^= g >> 24;
            h &= ~g;
        }
        const uint32_t buckets = sysvHash[0];
        const uint32_t* bucket = sysvHash + 2;
        const uint32_t* chain = bucket + buckets;
        if (buckets == 0)
            return nullptr;
        for (uint32_t index = bucket[h % buckets]; index != STN_UNDEF; index = chain[index])
            if (void* found = matches(index))
                return found;
    }
    return nullptr;
}

struct Found
{
    size_t objects = 0;
    std::vector<ReleaseFn> calls;
};

int askObject(struct dl_phdr_info* info, size_t, void* data)
{
    auto* found = static_cast<Found*>(data);
    if (found->objects++ >= 200)
        return 1;
    if (void* symbol = ownExport(info, "LumoReleaseYouMemory"))
    {
        const auto fn = reinterpret_cast<ReleaseFn>(symbol);
        if (std::find(found->calls.begin(), found->calls.end(), fn) == found->calls.end())
            found->calls.push_back(fn);
    }
    return 0;
}
} // namespace

bool runtimeClosing() { return shutdown().closing; }

void releasePluginMemory()
{
    stopTimers();
    // Listed first and called after the walk: a release may unload objects.
    Found found;
    dl_iterate_phdr(askObject, &found);
    for (ReleaseFn fn : found.calls)
        fn();
}

void releaseRuntimeAtUnload()
{
    shutdownAtUnload();
}

bool rearmRuntime()
{
    Shutdown& s = shutdown();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state == 1)
        return false;
    s.state = 0;
    s.closing = false;
    return true;
}

void releaseRuntime()
{
    Shutdown& s = shutdown();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.state != 0)
    {
        lumo2::reportUnload("shutdown done before");
        return;
    }
    s.state = 1;
    lumo2::reportUnload("shutdown");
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
