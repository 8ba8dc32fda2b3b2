// The runtime library's C exports, its start-up status text and its load and
// unload steps.
#include "lumoexports.h"

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "qfxtrace.h"
#include "screen.h"
#include "winwindow.h"
#include "xprobenull.h"

int g_AllowDebugWnd = 1;

namespace
{
// The status text. Readers on other threads keep the pointer they were
// given, so a replaced text is never freed before the library unloads.
struct StartAppMsg
{
    std::mutex lock;
    std::deque<std::unique_ptr<std::string>> texts;
    const char* current = "";

    StartAppMsg() { set("初始化系统。"); }
    void set(const char* text)
    {
        std::lock_guard<std::mutex> guard(lock);
        // An unchanged text is not stored again: a start sequence that
        // repeats a text does not grow the list.
        if (text && std::strcmp(text, current) == 0)
            return;
        texts.push_back(std::make_unique<std::string>(text ? text : ""));
        current = texts.back()->c_str();
    }
    const char* get()
    {
        std::lock_guard<std::mutex> guard(lock);
        return current;
    }
};

StartAppMsg& startAppMsg()
{
    static StartAppMsg msg;
    return msg;
}

// The screen's start sequence, on a copy of the command line it may edit.
int runtimeScreenMain(HINSTANCE instance, HINSTANCE previous, HWND parent, const char* commandLine, int show)
{
    std::string line = commandLine ? commandLine : "";
    return Screen::main(instance, previous, parent, line.data(), show);
}

lumo2::ScreenMainFunction g_screenMain = &runtimeScreenMain;

// A plain pointer: still readable while the library's objects are destroyed.
lumo2::UnloadWatch g_unloadWatch = nullptr;

int runScreenMain(HINSTANCE instance, HINSTANCE previous, HWND parent, const char* commandLine, int show)
{
    return g_screenMain(instance, previous, parent, commandLine, show);
}

// The file-name side of the debug-library check: whether a file of that
// name (GBK) exists with a size above 0.
bool fileHasBytes(const std::string& name)
{
    struct stat st;
    return qfx::disk::Stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The trace service for the load steps. ixprobe::getInstance keeps the first
// answer for the module's life; asked this early, before the host has
// published its service, it would keep the do-nothing object and every
// later trace of the runtime would be lost. So the service is looked up
// here without that cache; null when nobody provides it.
ixprobe* loadTimeProbe()
{
    xsharedatamap* map = xsharedatamap::instance();
    if (!map->get("_system_instance_save_ixprobe"))
        LoadLibraryBesideProgram("xprobe.dll");
    if (!map->get("_system_instance_save_ixprobe"))
        return nullptr;
    return xprobeLookup("xprobe.dll");
}
} // namespace

namespace lumo2
{
bool debugLibraryPresent(const char* folder)
{
    const std::string base = folder ? folder : "";
    for (const char* leaf : {"libxprobe.so", "xprobe.so"})
    {
        struct stat st;
        const std::string name = base + leaf;
        if (qfx::disk::Stat(name.c_str(), &st) == 0)
            return fileHasBytes(name);
    }
    return false;
}

void setStartAppMsg(const char* text) { startAppMsg().set(text); }

const char* getStartAppMsg() { return startAppMsg().get(); }

ScreenMainFunction setScreenMain(ScreenMainFunction function)
{
    ScreenMainFunction old = g_screenMain;
    g_screenMain = function ? function : &runtimeScreenMain;
    return old;
}

void setUnloadWatch(UnloadWatch watch) { g_unloadWatch = watch; }

void reportUnload(const char* step)
{
    if (UnloadWatch watch = g_unloadWatch)
        watch(step);
}

void runtimeAttach() { runtimeAttachIn(File::GetLumoDllPath()); }

void runtimeAttachIn(const char* folder)
{
    if (g_AllowDebugWnd)
        g_AllowDebugWnd = debugLibraryPresent(folder) ? 1 : 0;
    if (!g_AllowDebugWnd)
        _qfxSetTraceLevel(10);
    // F2 and F3 work from the start when the debug library is there.
    Window::DEBUGKEYS = g_AllowDebugWnd != 0;
    if (ixprobe* probe = loadTimeProbe())
        probe->trace("当前lumodll路径 %s\n", folder);
}
} // namespace lumo2

extern "C" {
int startdll(HWND parent, HINSTANCE, HINSTANCE previous, char* commandLine, int show)
{
    // The given instance is not passed on: the screen takes the runtime's own.
    return runScreenMain(nullptr, previous, parent, commandLine, show);
}

int LUMO_MAIN(HWND parent, int, HINSTANCE instance, HINSTANCE previous, char* commandLine, int show)
{
    return runScreenMain(instance, previous, parent, commandLine, show);
}

int LUMO_DLLMAIN(char* commandLine) { return runScreenMain(nullptr, nullptr, nullptr, commandLine, 1); }

void LUMO_CLOSE()
{
    if (Screen::screen)
        Screen::screen->del();
}

Item* LUMO_GETOBJECT(const char* name)
{
    if (!Screen::screen)
        return nullptr;
    return Screen::screen->find(name, 1000);
}

int LUMO_ITEM_FUN(int selector, const char* request, const char** out)
{
    if (selector != 0)
        return 0;
    if (!request || std::strcmp(request, "startappmsg") != 0)
        return -2;
    const char* text = lumo2::getStartAppMsg();
    if (out)
        *out = text;
    return static_cast<int>(std::strlen(text));
}

int32_t LUMO_SCREENWNDPRC(UINT message, WPARAM wParam, LPARAM lParam)
{
    Screen* screen = Screen::screen;
    if (!screen)
        return 0;
    if (message == 0)
    {
        screen->update();
        return 0;
    }
    return static_cast<int32_t>(screen->WndProc(screen->getHWnd(), message, wParam, lParam));
}

int LUMO_GETDLLACTIVE() { return 0; }

const char* lumodllprc(const char* request)
{
    if (!request)
        return "no";
    if (!std::strcmp(request, "getprcmsg"))
        return lumo2::getStartAppMsg();
    if (!std::strcmp(request, "showexe"))
    {
        // Without a screen there is nothing to show yet.
        if (Screen* screen = Screen::screen)
        {
            screen->setVisible(true);
            ShowWindow(screen->getHWnd(), SW_SHOW);
        }
        return "";
    }
    return "no";
}

const char* lml(const char* text)
{
    if (Screen* screen = Screen::screen)
        screen->lml(text, nullptr, false);
    return "true";
}
}

namespace
{
// The library's load steps, once its static objects exist.
__attribute__((constructor)) void onLoad() { lumo2::runtimeAttach(); }

// The unload step. It runs while the process exits, when a normal end (or
// the exit of the runtime's main thread) has shut the runtime down.
__attribute__((destructor)) void onUnload() { releaseRuntimeAtUnload(); }
} // namespace
