// The runtime's start: the command line, the start script, the plug-in
// auto-load, the screen and its window, then the main loop.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "codepage.h"
#include "ixprobe.h"
#include "lumofile.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "screen.h"
#include "system.h"
#include "wincursor.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winheadless.h"
#include "winprofile.h"
#include "wintime.h"
#include "winwindow.h"
#include "xio.h"

using qfx_singlebyte::XString;

namespace
{
struct Kept
{
    std::mutex lock;
    std::string cmdLine;
    bool prefixed = false;
};

Kept& kept()
{
    static Kept k;
    return k;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A name that came from a web link may only name a file of the current
// folder or below it: no scheme or drive, no absolute path, no ".." step.
bool staysInCurrentFolder(const std::string& name)
{
    if (name.empty())
        return true;
    if (name.find(':') != std::string::npos || isSeparator(name[0]))
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
        {
            // A trail byte may be a backslash: it is not a separator.
            end += codepage::IsDBCSLeadByte(static_cast<unsigned char>(name[end])) && end + 1 < name.size() ? 2 : 1;
        }
        if (name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// The end of the runtime's main thread: when the process exits while the
// runtime runs (exit called on this thread), this runs first, before any
// object of any library is destroyed, and shuts the runtime down; after a
// normal end it finds the shutdown done.
struct MainThreadEnd
{
    ~MainThreadEnd() { releaseRuntime(); }
};

void shutdownAtThreadEnd()
{
    static thread_local MainThreadEnd end;
    (void)end;
}

// The runaway guard's time limit: "runlimit" in [script] of the runtime's
// INI file beside the program, in milliseconds (0 or missing: 5000; a
// negative value: no time limit).
void applyScriptSettings()
{
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    char value[32] = {};
    GetPrivateProfileStringA("script", "runlimit", "", value, sizeof value, ini.c_str());
    if (!value[0])
        return;
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (end == value || *end)
    {
        ixprobe::getInstance()->print((std::string("lumo2.ini: [script] runlimit is not a number: ") + value).c_str());
        return;
    }
    script::ScrivoObject::setRunTimeLimit(ms);
}

// What one network peer may cost: [net] of the same file.
void applyNetSettings() { XIo::applyNetSettings((qfxGetProgramFolder() + "lumo2.ini").c_str()); }

// An error of a script or page at start is shown to the player: on the
// desktop in a message box (the terminal has it already, headless that is
// where it goes).
void showStartError(const std::string& message, bool fatal)
{
    if (std::strcmp(platform_win::BackendName(), "headless") == 0)
        return;
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (fatal)
        text += "\n\nThe game cannot start.";
    MessageBoxA(nullptr, text.c_str(), "Lumo", MB_OK | (fatal ? MB_ICONERROR : MB_ICONWARNING));
}

bool isQuoted(const std::string& name)
{
    return name.size() > 2 && name.front() == '"';
}
} // namespace

std::string getKeptCmdLine()
{
    std::lock_guard<std::mutex> hold(kept().lock);
    return kept().cmdLine;
}

bool startedByProtocol()
{
    std::lock_guard<std::mutex> hold(kept().lock);
    return kept().prefixed;
}

const char* findInBuffer(const char* buffer, const char* word, unsigned length)
{
    if (!buffer || !word || !*word)
        return nullptr;
    const size_t wordLength = std::strlen(word);
    if (wordLength > length)
        return nullptr;
    if (wordLength == length)
        return std::memcmp(buffer, word, wordLength) == 0 ? buffer : nullptr;
    const size_t positions = length + 1 - wordLength;
    for (size_t at = 0; at < positions && buffer[at];)
    {
        if (std::memcmp(buffer + at, word, wordLength) == 0)
            return buffer + at;
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(buffer[at])))
        {
            if (at + 1 >= length || !buffer[at + 1])
                return nullptr;
            at += 2;
        }
        else
            ++at;
    }
    return nullptr;
}

bool stopsAutoLoad(const char* script, int size)
{
    if (!script || size <= 1)
        return false;
    return findInBuffer(script, "STOPAUTOLOADDLL", static_cast<unsigned>(size)) == script;
}

StartChoice chooseStartScript(const char* cmdLine, const std::string& curDir)
{
    StartChoice c;
    std::string line = cmdLine ? cmdLine : "";
    const size_t prefix = line.find("lumo2:");
    if (prefix != std::string::npos)
    {
        line.erase(0, prefix + 6);
        c.prefixed = true;
    }
    if (!line.empty() && line[0] == ';')
        line.erase(0, 1);
    c.kept = line;

    std::string name = line.substr(0, line.find(';'));
    if (c.prefixed && !staysInCurrentFolder(isQuoted(name) ? name.substr(1, name.size() - 2) : name))
    {
        ixprobe::getInstance()->trace("start name refused [%s]\n", name.c_str());
        name.clear();
    }
    if (name.size() < 2)
    {
        if (getDiskFileSize((curDir + "index.gml").c_str()) < 1)
        {
            c.associate = true;
            return c;
        }
        name = "index.gml";
    }
    const size_t lpk = name.find(".lpk");
    if (lpk != std::string::npos && lpk > 0 && name.find(".gml") == std::string::npos)
        name = "lpack<" + name + ">://index.gml";
    if (isQuoted(name))
        name = name.substr(1, name.size() - 2);
    c.name = name;
    return c;
}

LRESULT screenClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
    {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createScreenWindow(HWND parent, HINSTANCE instance, int width, int height)
{
    WNDCLASSA wc{};
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = screenClassProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), MAKEINTRESOURCEA(102));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "lumo2.0";
    RegisterClassA(&wc); // a second registration fails; the class stands
    return CreateWindowExA(0, "lumo2.0", "lumo", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, width,
                           height, parent, nullptr, instance, nullptr);
}

int Screen::main(HINSTANCE instance, HINSTANCE, HWND parent, char* cmdLine, int show)
{
    if (!instance)
        instance = Window::gethInstance();
    setStartAppMsg("系统初始化。");
    timeBeginPeriod(1);
    Window::sethInstance(instance);

    std::string curDir = qfx::disk::CurrentDir();
    if (curDir.empty() || curDir.back() != '/')
        curDir += '/';
    const StartChoice choice = chooseStartScript(cmdLine, curDir);
    {
        std::lock_guard<std::mutex> hold(kept().lock);
        kept().cmdLine = choice.kept;
        kept().prefixed = choice.prefixed;
    }
    ixprobe::getInstance()->trace("cmdLines:%s\r\n", choice.kept.c_str());
    File::setCurPath(curDir.c_str());
    // Errors name files as the designer wrote them, relative to the game.
    script::ScrivoObject::setShownFolder(curDir.c_str());
    applyScriptSettings();
    applyNetSettings();

    if (choice.associate)
    {
        const std::string program = qfxGetProgramPath();
        System::createFileType(program.c_str(), "gml");
        System::createFileType(program.c_str(), "lpk");
        setStartAppMsg("");
        MessageBoxA(nullptr, "成功将gml和lpk文件与程序关联，程序退出。", "Lumo", MB_OK);
        if (parent)
            PostMessageA(parent, WM_CLOSE, 0, 0);
        return 0;
    }
    // The runtime starts: from here on the exit of this thread shuts it down.
    shutdownAtThreadEnd();
    ixprobe::getInstance()->trace("curpath:%s\n", curDir.c_str());
    ixprobe::getInstance()->trace("adjust start gml[%s]\n", choice.name.c_str());
    XString full(choice.name.c_str());
    File::getFullFileName(full);
    ixprobe::getInstance()->trace("load start gml %s\n", static_cast<const char*>(full));

    {
        File script(full, "rb");
        if (stopsAutoLoad(script.getFileBuf(), script.size()))
            ixprobe::getInstance()->trace("STOPAUTOLOADDLL\n");
        else
        {
            ixprobe::getInstance()->trace("NO STOPAUTOLOADDLL\n");
            autoLoadDll("*.lpl");
        }
    }

    timeBeginPeriod(1);
    // A screen of its own for each start: the screen of a start that has
    // ended had its tree taken down, and a second start in this process
    // (the launcher starting the game again) would find it done.
    // A start while a runtime still runs keeps its screen.
    static Screen* theScreen = nullptr;
    if (!theScreen || !Screen::screen)
    {
        if (theScreen)
        {
            rearmRuntime();
            theScreen->Release();
        }
        theScreen = new Screen();
        theScreen->AddRef(); // held here, not by the script engine, until the next start
    }
    Screen::screen = theScreen;

    static HACCEL accelerators = nullptr;
    accelerators = LoadAcceleratorsA(instance, "Lumo");
    (void)accelerators;
    setStartAppMsg("启动脚本。");
    HWND window = createScreenWindow(parent, instance, 800, 600);
    const unsigned reportsBefore = script::ScrivoObject::reportCount();
    const unsigned failuresBefore = script::ScrivoObject::compileFailureCount();
    Screen::screen->init(window, full, show != 0 ? 1 : 0, 1);
    setStartAppMsg("");
    const bool failed = script::ScrivoObject::compileFailureCount() != failuresBefore;
    if (script::ScrivoObject::reportCount() != reportsBefore)
        showStartError(script::ScrivoObject::lastReport(), failed);
    if (failed)
    {
        // A start script that does not compile leaves nothing to play: the
        // runtime ends, and its caller with a failure.
        timeEndPeriod(1);
        releaseRuntime();
        timeEndPeriod(1);
        return 1;
    }
    Screen::screen->mainUpdate();
    timeEndPeriod(1);
    return 0;
}
