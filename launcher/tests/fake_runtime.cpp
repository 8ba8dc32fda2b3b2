// A stand-in runtime for the launcher's tests: startdll writes its arguments
// to "startdll.txt" beside the library and, like closing the game's window,
// sends WM_CLOSE to its parent before it returns.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "winmessage.h"
#include "winprocess.h"
#include "winwindow.h"

namespace
{
std::string besideMe(const char* leaf)
{
    Dl_info info{};
    static int anchor;
    if (!dladdr(&anchor, &info) || !info.dli_fname)
        return leaf;
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + leaf;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int startdll(HWND parent, HINSTANCE instance,
                                                               HINSTANCE previous, const char* line, int show)
{
    if (FILE* f = std::fopen(besideMe("startdll.txt").c_str(), "ab"))
    {
        std::fprintf(f, "%p|%p|%p|%s|%d\n", static_cast<void*>(parent), static_cast<void*>(instance),
                     static_cast<void*>(previous), line ? line : "(null)", show);
        std::fclose(f);
    }
    const std::string command = line ? line : "";
    // A trace line as the libraries print theirs: to standard output, not
    // flushed.
    std::printf("runtime started on %s\n", command.c_str());
    if (command.find("loop.gml") != std::string::npos)
    {
        // Like the real runtime: its own window in the frame, the loop runs
        // until that window goes, and the close ends the process.
        HWND own = CreateWindowExA(0, "STATIC", "game", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        MSG m;
        while (own && IsWindow(own) && GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        ExitProcess(0);
    }
    if (command.find("ends.gml") != std::string::npos)
        return 0; // a runtime that ends by itself, leaving the frame open
    if (command.find("maps.gml") != std::string::npos)
    {
        // What of the web engine the process holds: the launcher loads it
        // only to show a page.
        std::string found;
        if (FILE* maps = std::fopen("/proc/self/maps", "r"))
        {
            char line[4096];
            while (std::fgets(line, sizeof line, maps))
                if (std::strstr(line, "WPEWebKit") || std::strstr(line, "platform_web_engine"))
                    found = line;
            std::fclose(maps);
        }
        if (FILE* f = std::fopen(besideMe("engine.txt").c_str(), "wb"))
        {
            std::fputs(found.empty() ? "none" : found.c_str(), f);
            std::fclose(f);
        }
    }
    if (parent && IsWindow(parent))
        SendMessageA(parent, WM_CLOSE, 0, 0);
    return 0;
}

extern "C" __attribute__((visibility("default"))) const char* lumodllprc(const char* request)
{
    return request && std::string(request) == "getprcmsg" ? "fake" : "no";
}

// Also stands in for the crash reporter: records what it is installed with.
extern "C" __attribute__((visibility("default"))) int InstallExceptionHandle(int dumpType, int report,
                                                                             const char* product,
                                                                             const char* version,
                                                                             const char* reportApp,
                                                                             const char* url)
{
    if (FILE* f = std::fopen(besideMe("install.txt").c_str(), "ab"))
    {
        std::fprintf(f, "%d|%d|%s|%s|%s|%s\n", dumpType, report, product, version, reportApp, url);
        std::fclose(f);
    }
    return 1;
}
