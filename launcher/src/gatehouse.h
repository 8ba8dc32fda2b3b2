#pragma once
// The launcher's logic: start-up, the frame window, starting libraries, the
// exit stamp and its watchdog, and hooking up the crash reporter. The
// program gatehouse is a thin main over it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "launchermsg.h"
#include "wintypes.h"

namespace gatehouse
{
// ---- command line ----

// The program's arguments as the one text the system expects: joined by
// blanks, an argument that is empty or holds a blank or a double quote
// written in double quotes with Windows escaping.
std::string JoinArguments(int argc, const char* const* argv);
// Removes a double quote that is both the first and the last character
// (a single double quote becomes empty).
std::string StripQuotes(std::string line);

// ---- start choice ----

// Something that can show pages. Without one (the default) the launcher
// cannot show a start page.
class PageView
{
public:
    virtual ~PageView() = default;
    // Shows the address in the main browser control.
    virtual void ShowMainPage(const char* address) = 0;
    // Makes the browser window a WebWindowRequest asks for; null when none.
    virtual HWND CreateWebWindow(HWND frame, const WebWindowRequest& request) = 0;
};
// Installs the page view (null: none). Not owned.
void SetPageView(PageView* view);

// ---- the launcher clock and the exit stamp ----

// Monotonic milliseconds; tests may put their own clock in (empty: the
// real one).
uint64_t LauncherClock();
void SetLauncherClock(std::function<uint64_t()> clock);
// 0 while nobody has asked the launcher to close.
std::atomic<uint64_t>& ExitStamp();
// Sets the stamp to the clock (never 0).
void StampExit();

// Ends the process with 0 through the exit service once the stamp is set
// and the clock is more than 120000 ms past it; checks every second. Stops
// when destroyed.
class ExitWatchdog
{
public:
    static constexpr uint64_t kGraceMs = 120000;
    using Clock = std::function<uint64_t()>;
    using Sleeper = std::function<void(unsigned ms)>;
    // Empty clock: LauncherClock; empty sleeper: a real sleep.
    explicit ExitWatchdog(Clock clock = {}, Sleeper sleep = {});
    ~ExitWatchdog();
    ExitWatchdog(const ExitWatchdog&) = delete;
    ExitWatchdog& operator=(const ExitWatchdog&) = delete;
    // One check: true when the process is to end at this time.
    static bool Due(uint64_t stamp, uint64_t now);

private:
    void run();
    Clock m_clock;
    Sleeper m_sleep;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_wake; // cuts the real sleep short on stop
    std::thread m_thread;
};

// ---- libraries ----

// The folder libraries are taken from, ending in '/' (default: the
// program's folder). Tests point it at a folder of their own.
void SetProgramFolder(const std::string& folder);
std::string ProgramFolder();
// How a library file is loaded (empty: dlopen of the full path). Tests
// wrap it to see every load.
using Loader = std::function<void*(const std::string& path)>;
void SetLoader(Loader loader);
void* LoadFile(const std::string& path);

// The library named (as "lumo2.dll") in the program folder, then in its
// "bin" and "system" subfolders; null when none. Absolute names and ".."
// steps are never looked for. A file that exists but cannot be loaded is a
// fatal end.
void* FindLibrary(const char* name);
// FindLibrary, then the entry "startdll" called with the frame, the instance
// handles, the command line and the show code. The library's module, or
// null when it was not found or has no start entry.
void* StartLibrary(HWND parent, const char* name, const char* commandLine, int show);
// Loads the base-services and debug libraries once, traces, then
// StartLibrary. Sets the runtime-started flag.
void OpenDll(const char* name, const char* commandLine, HWND parent, int show);
// The libraries started, by normalised full path.
const std::map<std::string, void*>& StartedLibraries();
bool RuntimeStarted();

// ---- the frame ----

LRESULT FrameWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND CreateFrameWindow(HINSTANCE instance);
HWND FrameWindow();

// ---- the crash reporter ----

struct CrashOptions
{
    int dumpType = 2; // 0 mini, 2 full
    bool report = false;
    std::string product;
    std::string version;
    std::string url;
    std::string reportApp;
};
// Reads [Options] of the file; false when a value is missing or wrong
// (the options are then left as read so far).
bool ReadCrashOptions(const char* file, CrashOptions& options);

struct UpdateHooks
{
    // Copies from to to; false on failure. Empty: a plain file copy.
    std::function<bool(const std::string& from, const std::string& to)> copy;
    // Empty: a real sleep.
    std::function<void(unsigned ms)> sleep;
};
// Puts "<library>.new" of the folder in the place of the library. False
// when there was nothing to apply or the copy kept failing (the old
// library stays).
bool ApplyPendingReporterUpdate(const std::string& folder, const char* library, const UpdateHooks& hooks = {});
// Applies a pending update, loads "faultnote.dll" and installs it with the
// options of "ErrReport.ini". False when no reporter was installed.
bool HookCrashReporter();

// ---- start-up ----

// The launcher's program entry; the command line is the joined text. The
// process's exit status.
int GatehouseMain(HINSTANCE instance, HINSTANCE previous, const char* commandLine, int show);

// The launcher's command line as GatehouseMain took it (tests may set it).
const std::string& CommandLine();
void SetCommandLine(const std::string& line);

// Puts the launcher's state back as at start (tests).
void ResetForTests();
} // namespace gatehouse
