// The single-instance check and the process state dump.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kscutil.h"
#include "qfxdiskname.h"
#include "toolset.h"

using ksc::XString;

namespace
{
const char kInstanceLock[] = "CORVEX_KESTRIN_{3A71446F-AEFD-4530-AB34-EBC633B3118B}.lock";

std::string lockFolder()
{
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* folder = std::getenv(name); folder && *folder)
            return folder;
    return "/tmp";
}
} // namespace

bool IsFirstInstance()
{
    const std::string path = lockFolder() + "/" + kInstanceLock;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return false;
    }
    // The descriptor stays open, and so the lock held, until the process ends.
    return true;
}

namespace
{
constexpr int kMaxModules = 1024;
constexpr int kMemoryLines = 100;
constexpr size_t kLineBytes = 24;

struct Mapping
{
    uintptr_t start;
    uintptr_t end;
    bool readable;
    std::string file;
};

bool readMaps(int pid, std::vector<Mapping>& out)
{
    FILE* in = qfx::disk::FOpen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
    if (!in)
        return false;
    // "start-end perms offset device inode   path"; a path may hold blanks.
    char line[4096 + 256];
    while (std::fgets(line, sizeof line, in))
    {
        unsigned long long start = 0, end = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3)
            continue;
        Mapping m{};
        m.start = uintptr_t(start);
        m.end = uintptr_t(end);
        m.readable = perms[0] == 'r';
        if (pathAt > 0)
        {
            m.file = line + pathAt;
            while (!m.file.empty() && (m.file.back() == '\n' || m.file.back() == ' '))
                m.file.pop_back();
        }
        out.push_back(std::move(m));
    }
    std::fclose(in);
    return !out.empty();
}

// Reads the caller's own memory where the maps say it is readable; the
// sanitizer is kept out because the range crosses other frames' guards.
__attribute__((no_sanitize("address"))) void copyOwn(const volatile uint8_t* from, uint8_t* to, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

bool readMemory(int pid, const std::vector<Mapping>& maps, uintptr_t at, uint8_t* out, size_t n)
{
    if (pid == getpid())
    {
        // Only within one readable mapping: a bad address writes nothing
        // rather than ending the process.
        for (const Mapping& m : maps)
            if (m.readable && at >= m.start && at < m.end && n <= m.end - at)
            {
                copyOwn(reinterpret_cast<const volatile uint8_t*>(at), out, n);
                return true;
            }
        return false;
    }
    iovec local{out, n};
    iovec remote{reinterpret_cast<void*>(at), n};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(n);
}
} // namespace

void DumpProcessState(int pid, uintptr_t exceptionChainHead, uintptr_t stackAddress)
{
    std::vector<Mapping> maps;
    if (pid <= 0 || !readMaps(pid, maps))
        return;
    std::vector<uint8_t> memory(kMemoryLines * kLineBytes);
    if (!readMemory(pid, maps, stackAddress, memory.data(), memory.size()))
        return;

    // One line per mapped file, at the lowest address it is mapped at, in
    // the order the files first appear.
    std::string text;
    std::map<std::string, bool> seen;
    int modules = 0;
    char line[512];
    for (const Mapping& m : maps)
    {
        if (m.file.empty() || m.file[0] != '/' || seen.count(m.file) || modules >= kMaxModules)
            continue;
        seen[m.file] = true;
        ++modules;
        std::string name;
        if (!qfx::disk::FromDiskForm(m.file, name))
            name = m.file;
        std::snprintf(line, sizeof line, "  %s\t\t0x%" PRIxPTR "\n", name.c_str(), m.start);
        text += line;
    }
    std::snprintf(line, sizeof line, "fs:[0]=0x%" PRIxPTR "\n", exceptionChainHead);
    text += line;
    for (int row = 0; row < kMemoryLines; ++row)
    {
        const uint8_t* bytes = memory.data() + size_t(row) * kLineBytes;
        std::snprintf(line, sizeof line, "0x%08" PRIxPTR " \t", stackAddress + uintptr_t(row) * kLineBytes);
        text += line;
        for (size_t group = 0; group < kLineBytes / 4; ++group)
        {
            if (group)
                text += "  ";
            for (size_t i = 0; i < 4; ++i)
            {
                std::snprintf(line, sizeof line, "%02x ", bytes[group * 4 + i]);
                text += line;
            }
        }
        text += '\n';
    }

    XString path;
    Toolset::GetModePath(path, "p_v_f_log.txt");
    FILE* f = qfx::disk::FOpen(path, "wb");
    if (!f)
        return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void DumpCurrentProcessState()
{
    // Linux has no exception chain: its head is written as 0.
    DumpProcessState(int(getpid()), 0, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}
