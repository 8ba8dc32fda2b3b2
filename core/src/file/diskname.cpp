// The file-name layer: every call that passes a file name to the C library
// or the kernel is made here (the build's name check holds every other
// source to that), so that GBK names become UTF-8 on disk in one place.
//
// Lookup order for a name: its UTF-8 form; its bytes as given (a GBK name
// copied from another system); then component by component, each missing
// component matched in its folder by its GBK name ignoring ASCII case.
// Operations that only read try the UTF-8 form first and search only when
// that finds nothing, so an existing name costs one system call.
#include "qfxdiskname.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include "codepage.h"
#include "qfxtrace.h"
#include "windiskname.h"

extern char** environ;

namespace qfx::disk
{
namespace
{
bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The trace may itself open the log file through this layer.
void Trace(const char* what, std::string_view bytes, const char* why)
{
    thread_local bool busy = false;
    if (busy)
        return;
    busy = true;
    _qfxLevelTraceA(3, "file name %s: bytes [%s] %s\r\n", what, Hex(bytes).c_str(), why);
    busy = false;
}

bool Exists(const std::string& disk)
{
    struct stat st;
    return ::lstat(disk.c_str(), &st) == 0;
}

bool EntryType(int dirFd, const dirent* e, DirEntry& entry)
{
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN || type == DT_LNK)
    {
        struct stat st;
        if (::fstatat(dirFd, e->d_name, &st, 0) != 0)
            type = DT_UNKNOWN;
        else
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.isDir = type == DT_DIR;
    entry.isFile = type == DT_REG;
    return true;
}

// Reads the folder at its disk path; entries without a GBK form are skipped
// with one trace each.
bool ListDisk(const std::string& diskFolder, std::vector<DirEntry>& entries)
{
    DIR* dir = ::opendir(diskFolder.empty() ? "." : diskFolder.c_str());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir))
    {
        const std::string_view raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        DirEntry entry;
        if (!FromDiskForm(raw, entry.name))
        {
            Trace("skipped in a listing", raw, "(neither UTF-8 with a GBK form nor GBK)");
            continue;
        }
        entry.diskName.assign(raw);
        EntryType(::dirfd(dir), e, entry);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return true;
}

// The entry of the folder at diskFolder matching the GBK name comp; the
// exact name wins over one that differs in case, and among exact names the
// UTF-8 one over GBK bytes copied from elsewhere.
bool FindInDisk(const std::string& diskFolder, std::string_view comp, bool filesOnly, DirEntry& found)
{
    std::vector<DirEntry> entries;
    if (!ListDisk(diskFolder, entries))
        return false;
    const DirEntry* best = nullptr;
    bool exact = false;
    for (const DirEntry& e : entries)
    {
        if ((filesOnly && !e.isFile) || !codepage::EqualNoCase(e.name, comp))
            continue;
        if (e.name == comp)
        {
            if (!exact || codepage::IsValidUtf8(e.diskName))
                best = &e;
            exact = true;
        }
        else if (!exact && (!best || e.name < best->name))
            best = &e;
    }
    if (!best)
        return false;
    found = *best;
    return true;
}

struct Name
{
    std::string given; // GBK, separators '/'
    std::string disk;  // its UTF-8 form
};

// The name's two forms; false (EILSEQ, traced) when it is not GBK.
bool Prepare(const char* name, Name& n)
{
    if (!name)
    {
        errno = EFAULT;
        return false;
    }
    n.given = codepage::BackslashesToSlashes(name);
    if (IsAscii(n.given))
    {
        n.disk = n.given;
        return true;
    }
    if (!codepage::GbkToUtf8Strict(n.given, n.disk))
    {
        Trace("refused", name, "(not valid GBK: it has no UTF-8 form)");
        errno = EILSEQ;
        return false;
    }
    return true;
}

// The path found for a name missing under its UTF-8 form, false when
// nothing better than that form exists.
bool Search(const Name& n, std::string& out)
{
    if (n.given != n.disk && Exists(n.given))
    {
        out = n.given;
        return true;
    }
    const std::string& p = n.given;
    out.clear();
    size_t i = 0;
    while (i < p.size() && p[i] == '/')
        out.push_back(p[i++]);
    while (i < p.size())
    {
        size_t j = p.find('/', i);
        if (j == std::string::npos)
            j = p.size();
        const std::string comp = p.substr(i, j - i);
        std::string compDisk;
        codepage::GbkToUtf8Strict(comp, compDisk);
        std::string next = out + compDisk;
        if (comp != "." && comp != ".." && !Exists(next))
        {
            DirEntry found;
            if (compDisk != comp && Exists(out + comp))
                next = out + comp;
            else if (FindInDisk(out, comp, false, found))
                next = out + found.diskName;
            else
            {
                // Nothing further down can be matched: the rest keeps its
                // UTF-8 form, as a new name would have.
                std::string rest;
                codepage::GbkToUtf8Strict(std::string_view(p).substr(i), rest);
                out += rest;
                return out != n.disk;
            }
        }
        out = next;
        while (j < p.size() && p[j] == '/')
            out.push_back(p[j++]);
        i = j;
    }
    return out != n.disk;
}

bool Missing(int err)
{
    return err == ENOENT || err == ENOTDIR;
}

// Runs op on the UTF-8 form, then on what the search finds when that form
// names nothing. fails(result) tells a failed call.
template <class Op, class Fails> auto Lookup(const char* name, Op op, Fails fails) -> decltype(op(""))
{
    Name n;
    if (!Prepare(name, n))
        return op(nullptr);
    auto r = op(n.disk.c_str());
    if (fails(r) && Missing(errno))
    {
        const int err = errno;
        std::string other;
        if (Search(n, other))
            return op(other.c_str());
        errno = err;
    }
    return r;
}

// For calls that may create the name: an existing entry (in any case or
// form) is the one meant, else the UTF-8 form is created.
bool Target(const char* name, std::string& out)
{
    Name n;
    if (!Prepare(name, n))
        return false;
    out = n.disk;
    std::string other;
    if (!Exists(n.disk) && Search(n, other))
        out = other;
    return true;
}

bool IntFails(int r)
{
    return r < 0;
}
} // namespace

bool ToDiskForm(std::string_view name, std::string& out)
{
    if (codepage::GbkToUtf8Strict(codepage::BackslashesToSlashes(name), out))
        return true;
    out.clear();
    return false;
}

bool FromDiskForm(std::string_view diskName, std::string& out)
{
    if (codepage::Utf8ToGbkStrict(diskName, out))
        return true;
    if (!codepage::IsValidUtf8(diskName) && codepage::IsValidGbk(diskName))
    {
        out.assign(diskName);
        return true;
    }
    out.clear();
    return false;
}

std::string DiskPath(const char* name)
{
    std::string out;
    if (!Target(name, out))
        return std::string();
    return out;
}

int Open(const char* name, int flags, mode_t mode)
{
    if (flags & O_CREAT)
    {
        std::string path;
        return Target(name, path) ? ::open(path.c_str(), flags, mode) : -1;
    }
    return Lookup(name, [&](const char* p) { return p ? ::open(p, flags, mode) : -1; }, IntFails);
}

FILE* FOpen(const char* name, const char* mode)
{
    if (!mode)
    {
        errno = EINVAL;
        return nullptr;
    }
    // Every mode but plain reading may create the file.
    if (mode[0] != 'r' || std::strchr(mode, '+'))
    {
        std::string path;
        return Target(name, path) ? std::fopen(path.c_str(), mode) : nullptr;
    }
    return Lookup(
        name, [&](const char* p) { return p ? std::fopen(p, mode) : nullptr; },
        [](FILE* f) { return f == nullptr; });
}

int Stat(const char* name, struct stat* st)
{
    return Lookup(name, [&](const char* p) { return p ? ::stat(p, st) : -1; }, IntFails);
}

int LStat(const char* name, struct stat* st)
{
    return Lookup(name, [&](const char* p) { return p ? ::lstat(p, st) : -1; }, IntFails);
}

int Access(const char* name, int mode)
{
    return Lookup(name, [&](const char* p) { return p ? ::access(p, mode) : -1; }, IntFails);
}

int Chmod(const char* name, mode_t mode)
{
    return Lookup(name, [&](const char* p) { return p ? ::chmod(p, mode) : -1; }, IntFails);
}

int SetTimes(const char* name, const struct timespec times[2])
{
    return Lookup(name, [&](const char* p) { return p ? ::utimensat(AT_FDCWD, p, times, 0) : -1; }, IntFails);
}

int Rename(const char* from, const char* to, unsigned flags)
{
    std::string source, target;
    if (!Target(from, source) || !Target(to, target))
        return -1;
    // A new spelling of the same name (a change of letter case) is the
    // name's own form, not the file it matches.
    Name wanted;
    if (target == source && Prepare(to, wanted) && wanted.given != codepage::BackslashesToSlashes(from))
        target = wanted.disk;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) == 0)
        return 0;
    if (flags == 0 || (errno != EINVAL && errno != ENOSYS))
        return -1;
    // File systems without the flag: check, then move.
    if ((flags & RENAME_NOREPLACE) && Exists(target))
    {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.c_str(), target.c_str());
}

int Remove(const char* name)
{
    return Lookup(name, [&](const char* p) { return p ? ::unlink(p) : -1; }, IntFails);
}

int MakeDir(const char* name, mode_t mode)
{
    std::string path;
    return Target(name, path) ? ::mkdir(path.c_str(), mode) : -1;
}

int RemoveDir(const char* name)
{
    return Lookup(name, [&](const char* p) { return p ? ::rmdir(p) : -1; }, IntFails);
}

int ChangeDir(const char* name)
{
    return Lookup(name, [&](const char* p) { return p ? ::chdir(p) : -1; }, IntFails);
}

int MakeTemp(std::string& nameTemplate)
{
    std::string path;
    if (!Target(nameTemplate.c_str(), path))
        return -1;
    const size_t n = path.size();
    if (n < 6 || nameTemplate.size() < 6)
    {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::mkstemp(path.data());
    if (fd >= 0)
        nameTemplate.replace(nameTemplate.size() - 6, 6, path, n - 6, 6);
    return fd;
}

void* DlOpen(const char* name, int flags)
{
    // dlopen reports a missing file only through dlerror: look first.
    std::string path;
    if (!Target(name, path))
        return nullptr;
    return ::dlopen(path.c_str(), flags);
}

pid_t Spawn(const char* program, const std::vector<std::string>& args)
{
    std::string path;
    if (!Target(program, path))
        return -1;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0)
    {
        errno = rc;
        return -1;
    }
    return pid;
}

std::string ReadLink(const char* name)
{
    std::string path;
    if (!Target(name, path))
        return std::string();
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return std::string();
    return NameOfDiskPath(std::string(buffer.data(), static_cast<size_t>(n)).c_str());
}

std::string RealPath(const char* name)
{
    std::string path;
    if (!Target(name, path))
        return std::string();
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return std::string();
    return NameOfDiskPath(resolved);
}

std::string CurrentDir()
{
    std::vector<char> buffer(PATH_MAX);
    while (!::getcwd(buffer.data(), buffer.size()))
    {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    std::string name;
    if (!FromDiskForm(buffer.data(), name))
    {
        Trace("of the current folder has no GBK form", buffer.data(), "");
        return std::string();
    }
    return name;
}

std::string NameOfDiskPath(const char* diskPath)
{
    if (!diskPath)
        return std::string();
    std::string name;
    return FromDiskForm(diskPath, name) ? name : std::string(diskPath);
}

bool List(const char* folder, std::vector<DirEntry>& entries)
{
    std::string path;
    if (!Target(folder && *folder ? folder : ".", path))
        return false;
    return ListDisk(path, entries);
}

bool FindEntry(const char* folder, const char* name, bool filesOnly, DirEntry& found)
{
    if (!name)
        return false;
    std::string path;
    if (!Target(folder && *folder ? folder : ".", path))
        return false;
    return FindInDisk(path, codepage::BackslashesToSlashes(name), filesOnly, found);
}
} // namespace qfx::disk

// The platform libraries below the core reach this layer through their hook.
namespace
{
const platform_win::DiskNameLayer kPlatformLayer{
    [](const char* name, int flags, mode_t mode) { return qfx::disk::Open(name, flags, mode); },
    &qfx::disk::FOpen,
    &qfx::disk::Stat,
    &qfx::disk::Remove,
    [](const char* from, const char* to) { return qfx::disk::Rename(from, to); },
    &qfx::disk::DiskPath,
};

const int g_platformLayerInstalled = []
{
    platform_win::SetDiskNameLayer(&kPlatformLayer);
    return 1;
}();
} // namespace
