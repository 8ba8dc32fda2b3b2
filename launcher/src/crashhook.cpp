// Hooking up the crash reporter: a pending update of its library, its
// options from "ErrReport.ini", and its installation.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gatehouse.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "winprofile.h"

namespace gatehouse
{
namespace
{
constexpr const char* kReporter = "faultnote.dll";
// Ten tries with a pause before each but the first make at most 900 ms of waiting at start-up.
constexpr int kCopyAttempts = 10;
constexpr unsigned kCopyPauseMs = 100;

using InstallEntry = int (*)(int, int, const char*, const char*, const char*, const char*);

// A missing key and an empty value look alike here: both give false, and out is then empty. The
// buffer cuts a value to 1023 characters.
bool readValue(const char* file, const char* key, std::string& out)
{
    char buffer[1024];
    GetPrivateProfileStringA("Options", key, "", buffer, sizeof buffer, file);
    out = buffer;
    return !out.empty();
}

bool isFile(const std::string& path)
{
    struct stat st{};
    return qfx::disk::Stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies the whole file to a temporary file beside the target and renames it
// over the target, so the target is never half written.
bool copyFile(const std::string& from, const std::string& to)
{
    // The temporary name lies in the target's own folder, so the rename stays within one file
    // system and replaces the target in a single step.
    const std::string temp = to + ".part";
    int in = qfx::disk::Open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_TRUNC drops whatever an interrupted earlier copy left under this name.
    int out = qfx::disk::Open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (out < 0)
    {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;)
    {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
        {
            ok = false;
            break;
        }
        // One write may take fewer bytes than asked for. If 65536 bytes were read and the first
        // write takes 4096, the next starts at byte 4096 with 61440 left.
        for (ssize_t done = 0; done < n;)
        {
            ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w <= 0)
            {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    // The calls stand left of "&& ok" so that they run even after a failed copy; with the order
    // turned round, the descriptor would stay open. The data is flushed before the rename makes it
    // visible as the target.
    ok = (::fsync(out) == 0) && ok;
    ok = (::close(out) == 0) && ok;
    if (ok)
        ok = qfx::disk::Rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        qfx::disk::Remove(temp.c_str());
    return ok;
}

// The file the library name stands for in folder; where a new one goes when
// there is none yet.
std::string libraryFile(const std::string& folder, const char* library)
{
    // An existing file wins. Otherwise "faultnote.dll" becomes "libfaultnote.so", and a name
    // without the ".dll" ending is kept. The folder is joined as it stands, so it must end in a
    // slash.
    std::string found = qfxResolveModule(folder, library);
    if (!found.empty())
        return found;
    std::string name(library);
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0)
        name = "lib" + name.substr(0, name.size() - 4) + ".so";
    return folder + name;
}
} // namespace

// On false, options may be partly filled, so the caller has to discard them. With "Report" at 0,
// or text that atoi reads as 0, the remaining keys are not needed and the result is true.
bool ReadCrashOptions(const char* file, CrashOptions& options)
{
    std::string v;
    if (!readValue(file, "DumpType", v))
        return false;
    if (strcasecmp(v.c_str(), "mini") == 0)
        options.dumpType = 0;
    else if (strcasecmp(v.c_str(), "full") == 0)
        options.dumpType = 2;
    else
        return false;
    if (!readValue(file, "Report", v))
        return false;
    options.report = std::atoi(v.c_str()) != 0;
    if (!options.report)
        return true;
    return readValue(file, "Product", options.product) && readValue(file, "version", options.version) &&
           readValue(file, "URL", options.url) && readValue(file, "ReportApp", options.reportApp);
}

// True means a new library was put in place; false covers both no pending file and a copy that
// kept failing. Either hook, when set, takes the place of the real copy or pause.
bool ApplyPendingReporterUpdate(const std::string& folderIn, const char* library, const UpdateHooks& hooks)
{
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string pending = qfxResolveModule(folder, (std::string(library) + ".new").c_str());
    if (pending.empty() || !isFile(pending))
        return false;
    const std::string target = libraryFile(folder, library);
    for (int attempt = 0; attempt < kCopyAttempts; ++attempt)
    {
        if (attempt > 0)
        {
            if (hooks.sleep)
                hooks.sleep(kCopyPauseMs);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(kCopyPauseMs));
        }
        if (hooks.copy ? hooks.copy(pending, target) : copyFile(pending, target))
        {
            // The pending file goes only after a successful copy, so after a failure a later call
            // can try again.
            qfx::disk::Remove(pending.c_str());
            return true;
        }
    }
    std::printf("%s: the update could not be copied; the old library stays\r\n", pending.c_str());
    std::fflush(stdout);
    return false;
}

bool HookCrashReporter()
{
    const std::string folder = ProgramFolder();
    // This has to come before the library is loaded below, so that this start already uses the new
    // one.
    ApplyPendingReporterUpdate(folder, kReporter);

    // Called once, at start-up; a library that is not there is no reporter.
    const std::string file = libraryFile(folder, kReporter);
    void* module = isFile(file) ? LoadFile(file) : nullptr;
    auto install = reinterpret_cast<InstallEntry>(qfxGetProcAddress(module, "InstallExceptionHandle"));
    if (!install)
        return false;

    CrashOptions options;
    const std::string ini = folder + "ErrReport.ini";
    // Defaults replace the options as a whole, so values read before a failure are not mixed with
    // them.
    if (!isFile(ini) || !ReadCrashOptions(ini.c_str(), options))
        options = CrashOptions{};
    install(options.dumpType, options.report ? 1 : 0, options.product.c_str(), options.version.c_str(),
            options.reportApp.c_str(), options.url.c_str());
    // The installer's own result is not looked at: true says that the entry was found and called.
    return true;
}
} // namespace gatehouse
