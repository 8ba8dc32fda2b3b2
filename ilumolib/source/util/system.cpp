// System: name ids, the watch, alerts, trace print, the clock, number text,
// tagged buffers, the exit flag.
#include "system.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "scrivoobject.h"
#include "winheadless.h"
#include "winmsgbox.h"

int System::SYSTEMWILLEXIT = 0;

namespace
{
std::atomic<int> g_watch{-1};
std::atomic<int64_t (*)()> g_clock{nullptr};

// Title and message pass through the language files; without them they show
// as written.
const char* languageText(const char* text) { return System::getLanguageStr(text); }
} // namespace

int System::hascord(const char* name, int length)
{
    if (length < -1)
        return 0;
    if (!name)
        return 0;
    int id = script::ScrivoObject::hascord(name, length);
    int watch = g_watch.load();
    if (watch == id && g_watch.compare_exchange_strong(watch, 0))
    {
        char text[2000];
        if (length == -1)
            std::snprintf(text, sizeof text, "[%s] hascord [%d]", name, id);
        else
            std::snprintf(text, sizeof text, "[%.*s] hascord [%d]", length, name, id);
        MessageBoxA(nullptr, text, "system message", MB_OK);
    }
    return id;
}

int System::hascord2(const char* name, int length) { return script::ScrivoObject::hascord2(name, length); }

void System::setHascordWatch(int id) { g_watch.store(id); }

int System::getHascordWatch() { return g_watch.load(); }

void System::Alert(const char* format, ...)
{
    if (!format)
        return;
    // One box at a time, the caller blocked until its own box is closed.
    static std::mutex alertLock;
    std::lock_guard<std::mutex> guard(alertLock);
    static char text[9000];
    va_list args;
    va_start(args, format);
    if (_qfxVFormatA(text, sizeof text, format, args) < 0)
        std::snprintf(text, sizeof text, "%s", format);
    va_end(args);
    const char* title = "提示";
    const char* message = text;
    if (char* at = std::strstr(text, "@@"))
    {
        *at = '\0';
        title = text;
        message = at + 2;
    }
    MessageBoxA(nullptr, languageText(message), languageText(title), MB_OK);
}

void System::Print(const char* format, ...)
{
    if (!format)
        return;
    char text[1024];
    va_list args;
    va_start(args, format);
    if (_qfxVFormatA(text, sizeof text, format, args) < 0)
        std::snprintf(text, sizeof text, "%s", format);
    va_end(args);
    ixprobe::getInstance()->trace("%s", text);
}

int64_t xcurrentTimeMillis()
{
    if (auto source = g_clock.load())
        return source();
    // A run on the platform's fake clock (headless, not to depend on the
    // machine's speed) has the runtime's time on it too: the frames are paced
    // by that clock, and the items' time (a caret's blink, animations) must
    // agree with it.
    if (platform_win::IsFakeClock())
        return platform_win::ClockSource();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void xsetClockSource(int64_t (*source)()) { g_clock.store(source); }

int64_t System::currentTimeMillis() { return xcurrentTimeMillis(); }

void System::setTimeSpeed(float) {}

const char* System::myitoa(int value)
{
    thread_local char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

void* System::newbuf(int size)
{
    if (size < 0)
        return nullptr;
    return ixmalloc::getInstance()->allocate(static_cast<size_t>(size), 0, __FILE__, __LINE__, "System::newbuf");
}

void System::deletebuf(const void* block)
{
    if (block)
        ixmalloc::getInstance()->free(const_cast<void*>(block), __FILE__, __LINE__, "System::deletebuf");
}

// Worker threads read the flag while the main thread sets it.
void System::WILLEXIT() { std::atomic_ref<int>(SYSTEMWILLEXIT).store(1); }

int System::ISEXIT() { return std::atomic_ref<int>(SYSTEMWILLEXIT).load(); }

void System::LoadFullJpegCode() {}
