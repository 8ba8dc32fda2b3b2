// Starting other programs: by argument vector, never by a command line, so
// no argument can add others; and the one opener for outside addresses.
#include "shellopen.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "qfxdiskname.h"
#include "system.h"

namespace lumo2
{
namespace
{
// Opens web and mail addresses and local files by handing them to an opener program, started as a
// child process with an argument vector. ShellOpen checks the scheme and ShellOpenFile resolves
// the path; both then copy the hook and the program name under g_lock. A set hook takes the
// address in place of the program. Otherwise StartProgram looks the name up in PATH, spawns it and
// leaves a detached thread to collect its exit status.
std::mutex g_lock;
std::string g_program = "xdg-open";
ShellOpenHook g_hook;

// Only text is folded to lower case, so prefix must be written in lower case already. The folding
// covers A to Z and does not depend on the locale.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The full name of program: as given when it holds a '/', else the first
// executable file of that name in PATH. Empty when there is none.
std::string findProgram(const char* program)
{
    if (!program || !*program)
        return {};
    // A name with a slash is returned without a look at the disk; if it cannot be run, that shows
    // only at the spawn.
    if (std::strchr(program, '/'))
        return program;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true)
    {
        const size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry means the current folder: ":/bin" tries "." first, and "/bin:" tries
        // it last.
        if (dir.empty())
            dir = ".";
        std::string candidate = qfx::disk::NameOfDiskPath(dir.c_str()) + "/" + program;
        struct stat st;
        // Folders usually carry the execute bit too, so X_OK alone would accept one; hence the
        // test for a regular file.
        if (qfx::disk::Stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            qfx::disk::Access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}
} // namespace

int StartProgram(const char* program, const std::vector<std::string>& args)
{
    const std::string full = findProgram(program);
    if (full.empty())
    {
        // Callers print strerror(errno) after a failure, so the failed lookup has to set it
        // itself.
        errno = ENOENT;
        return -1;
    }
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    // The child sees the name as the caller wrote it in argv[0], while the resolved path goes to
    // Spawn separately.
    argv.emplace_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = qfx::disk::Spawn(full.c_str(), argv);
    if (pid <= 0)
        return -1;
    // Nobody else waits for it: a thread of its own takes its exit status,
    // so no finished child stays behind as a zombie.
    std::thread(
        [pid]
        {
            int status = 0;
            // A signal can interrupt the wait before the child ends; only EINTR repeats it.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        })
        .detach();
    return pid;
}

bool IsShellOpenAllowed(std::string_view address, unsigned schemes)
{
    if (address.empty() || address.front() == '-')
        return false;
    return ((schemes & kShellHttp) && startsWithNoCase(address, "http:")) ||
           ((schemes & kShellHttps) && startsWithNoCase(address, "https:")) ||
           ((schemes & kShellMailto) && startsWithNoCase(address, "mailto:"));
}

bool ShellOpen(const char* address, unsigned schemes)
{
    if (!address || !IsShellOpenAllowed(address, schemes))
    {
        System::Print("ShellOpen: refused [%s]: only http:, https: and mailto: addresses are opened\n",
                      address ? address : "(null)");
        return false;
    }
    // Copies are used after the lock is released, so a hook may itself call SetShellOpenHook or
    // SetShellOpenProgram without blocking on g_lock.
    ShellOpenHook hook;
    std::string program;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_hook;
        program = g_program;
    }
    if (hook)
        return hook(address);
    if (StartProgram(program.c_str(), {address}) < 0)
    {
        System::Print("ShellOpen: %s could not be started for [%s]: %s\n", program.c_str(), address,
                      std::strerror(errno));
        return false;
    }
    // True means the opener was started; whether it could show the address is not known here.
    return true;
}

bool ShellOpenFile(const char* path)
{
    struct stat st;
    if (!path || !*path || qfx::disk::Stat(path, &st) != 0 || !S_ISREG(st.st_mode))
    {
        System::Print("ShellOpenFile: refused [%s]: not a regular file\n", path ? path : "(null)");
        return false;
    }
    // Absolute, so no name the opener is given can read as an option.
    const std::string real = qfx::disk::RealPath(path);
    const std::string disk = real.empty() ? std::string() : qfx::disk::DiskPath(real.c_str());
    if (disk.empty() || disk.front() != '/')
    {
        System::Print("ShellOpenFile: refused [%s]: its path cannot be resolved\n", path);
        return false;
    }
    ShellOpenHook hook;
    std::string program;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        hook = g_hook;
        program = g_program;
    }
    // The hook receives the resolved absolute path, not the path the caller passed.
    if (hook)
        return hook(disk);
    if (StartProgram(program.c_str(), {disk}) < 0)
    {
        System::Print("ShellOpenFile: %s could not be started for [%s]: %s\n", program.c_str(), path,
                      std::strerror(errno));
        return false;
    }
    return true;
}

// Returns the previous name so a caller can put it back later. An empty name makes later opens
// fail with ENOENT, unless a hook is set.
std::string SetShellOpenProgram(std::string program)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(g_program, program);
    return program;
}

// Returns the hook that was set before; passing an empty one goes back to starting g_program.
ShellOpenHook SetShellOpenHook(ShellOpenHook hook)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::swap(g_hook, hook);
    return hook;
}
} // namespace lumo2
