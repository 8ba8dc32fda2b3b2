// The crash reporter: handlers for the fatal signals on their own stack,
// and handing reports of earlier runs to the report application.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "faultnote.h"
#include "faultnote_imp.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "qfxtrace.h"

namespace faultnote
{
namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

std::mutex g_lock;
bool g_installed = false;
struct sigaction g_previous[kCount];
// The handler's own stack, so a stack overflow can still be reported.
alignas(16) char g_altStack[1 << 16];

void onSignal(int signal, siginfo_t* info, void*)
{
    // The default first: a fault inside the report ends the process plainly.
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    WriteReport(signal, info ? info->si_addr : nullptr);
    // The trace written before the fault, still in the buffers.
    _qfxFlushTraceForCrash();
    raise(signal); // delivered with the default action once the handler returns
}

bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}
} // namespace

std::vector<pid_t> HandOver(const std::string& folder, const Options& options)
{
    std::vector<pid_t> started;
    // Only a program of the installation, started directly: no shell.
    const std::string app = qfxResolveModule(folder, options.reportApp.c_str());
    if (app.empty())
    {
        if (!options.reportApp.empty())
            std::fprintf(stderr, "faultnote: report program %s is not in the program folder\n",
                         options.reportApp.c_str());
        return started;
    }
    const std::string crash = folder + "crash/";
    std::vector<qfx::disk::DirEntry> entries;
    if (!qfx::disk::List(crash.c_str(), entries))
        return started;
    for (const auto& e : entries)
    {
        if (!e.isFile || !endsWith(e.name, ".txt"))
            continue;
        const std::string report = crash + e.name;
        const std::string sent = report + ".sent";
        if (qfx::disk::Rename(report.c_str(), sent.c_str()) != 0)
            continue;
        const pid_t pid =
            qfx::disk::Spawn(app.c_str(), {app, sent, options.product, options.version, options.url});
        if (pid > 0)
            started.push_back(pid);
        else
            qfx::disk::Rename(sent.c_str(), report.c_str()); // left for the next start
    }
    return started;
}

bool Install(const std::string& folderIn, const Options& options, std::vector<pid_t>* handed)
{
    std::string folder = folderIn;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string crash = folder + "crash";
    qfx::disk::MakeDir(crash.c_str(), 0755);
    const std::string disk = qfx::disk::DiskPath((crash + "/").c_str());
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (disk.empty() || disk.size() + 1 > sizeof g_prepared.crashFolder)
            return false;
        PrepareBacktrace();
        Prepared p{};
        std::memcpy(p.crashFolder, disk.c_str(), disk.size() + 1);
        if (p.crashFolder[disk.size() - 1] != '/')
            std::strcat(p.crashFolder, "/");
        const int n = std::snprintf(p.head, sizeof p.head, "product: %s\nversion: %s\n", options.product.c_str(),
                                    options.version.c_str());
        p.headLength = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof p.head - 1);
        p.dumpType = options.dumpType;

        // The handlers are blocked while the record changes.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old);
        g_prepared = p;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);

        stack_t stack{};
        stack.ss_sp = g_altStack;
        stack.ss_size = sizeof g_altStack;
        sigaltstack(&stack, nullptr);
        struct sigaction action{};
        action.sa_sigaction = onSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < kCount; ++i)
            sigaction(kSignals[i], &action, g_installed ? nullptr : &g_previous[i]);
        g_installed = true;
    }
    if (options.report)
    {
        std::vector<pid_t> pids = HandOver(folder, options);
        if (handed)
            *handed = std::move(pids);
        else if (!pids.empty())
            std::thread([pids] {
                for (pid_t pid : pids)
                    waitpid(pid, nullptr, 0);
            }).detach();
    }
    return true;
}

bool Revert()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_installed)
        return false;
    for (int i = 0; i < kCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
    return true;
}
} // namespace faultnote
