// Saving by name through a temporary file in the same folder.
#include "qfxsavefile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"
#include "qfxhelper.h"

namespace qfx
{
namespace
{
std::atomic<int> g_failStep{0};

// The folder part of a system name, its last separator included; empty when
// the name has none. False when the name ends in a separator (a folder).
bool SplitFolder(const std::string& path, std::string& folder)
{
    const qfx_singlebyte::XString name = _qfxFileGetName(path.c_str());
    const size_t n = size_t(name.GetLength());
    if (n == 0 || n > path.size() || path.compare(path.size() - n, n, static_cast<const char*>(name)) != 0)
        return false;
    folder = path.substr(0, path.size() - n);
    return true;
}

// The file a name stands for once symbolic links are followed. A dangling
// link gives the name it points to, so the save creates that file.
std::string FollowLinks(const char* target)
{
    // A file that exists under another letter case is the one replaced.
    const std::string found = disk::DiskPath(target);
    if (found.empty())
        return std::string();
    std::string name = disk::NameOfDiskPath(found.c_str());
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat st;
        if (disk::LStat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        const std::string real = disk::RealPath(name.c_str());
        if (!real.empty())
            return real;
        const std::string to = disk::ReadLink(name.c_str());
        if (to.empty())
            return name;
        std::string folder;
        if (to[0] == '/' || !SplitFolder(name, folder))
            name = to;
        else
            name = folder + to;
    }
    return name;
}

int FsyncFolder(const std::string& folder)
{
    const int fd = disk::Open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Some file systems cannot flush a folder; nothing is lost by that.
    const int rc = (fsync(fd) == 0 || errno == EINVAL) ? 0 : -1;
    ::close(fd);
    return rc;
}
} // namespace

VSaveFile::~VSaveFile()
{
    Abandon();
}

void VSaveFile::Clear()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_fd = -1;
    m_lockFd = -1;
    m_temp.clear();
    m_target.clear();
    m_folder.clear();
}

bool VSaveFile::Begin(const char* target)
{
    Abandon();
    if (!target || !*target)
    {
        errno = ENOENT;
        return false;
    }
    const std::string resolved = FollowLinks(target);
    if (resolved.empty())
        return false; // not a valid name (errno set by the layer)
    std::string folder;
    if (!SplitFolder(resolved, folder))
    {
        errno = EISDIR;
        return false;
    }

    // The old file: only a regular file is replaced, and only when nobody
    // holds it under a share lock.
    struct stat old;
    bool exists = false;
    int lockFd = disk::Open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lockFd >= 0)
    {
        if (fstat(lockFd, &old) != 0)
        {
            const int err = errno;
            ::close(lockFd);
            errno = err;
            return false;
        }
        if (!S_ISREG(old.st_mode))
        {
            ::close(lockFd);
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        if (flock(lockFd, LOCK_EX | LOCK_NB) != 0)
        {
            const int err = errno;
            ::close(lockFd);
            errno = err == EWOULDBLOCK ? EACCES : err;
            return false;
        }
        exists = true;
    }
    else if (errno != ENOENT)
    {
        // A file that exists but cannot be read is still replaced when its
        // folder allows it; it cannot be locked.
        if (disk::Stat(resolved.c_str(), &old) != 0)
            return false;
        if (!S_ISREG(old.st_mode))
        {
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        exists = true;
    }

    std::string temp = folder + ".~XXXXXX";
    const int fd = disk::MakeTemp(temp);
    if (fd < 0)
    {
        const int err = errno;
        if (lockFd >= 0)
            ::close(lockFd);
        errno = err;
        return false;
    }
    // mkstemp makes the file for its owner only.
    if (exists)
    {
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(fd, old.st_uid, old.st_gid) != 0)
        {
            // Not allowed to give it away: it becomes this user's file.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    else
    {
        fchmod(fd, 0644);
    }
    m_target = resolved;
    m_temp = temp;
    m_folder = folder;
    m_fd = fd;
    m_lockFd = lockFd;
    return true;
}

bool VSaveFile::Write(const void* bytes, size_t count)
{
    if (m_fd < 0 || (!bytes && count))
    {
        errno = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(bytes);
    while (count > 0)
    {
        const ssize_t n = ::write(m_fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool VSaveFile::Commit()
{
    if (m_fd < 0)
    {
        errno = EBADF;
        return false;
    }
    const int step = g_failStep.load();
    bool ok = step != 1 && fsync(m_fd) == 0;
    if (step == 1)
        errno = EIO;
    // close reports write errors some file systems keep until then.
    ok = ::close(m_fd) == 0 && ok;
    m_fd = -1;
    if (ok)
    {
        if (step == 2)
        {
            errno = EIO;
            ok = false;
        }
        else
        {
            ok = disk::Rename(m_temp.c_str(), m_target.c_str()) == 0;
        }
    }
    if (!ok)
    {
        const int err = errno;
        Abandon();
        errno = err;
        return false;
    }
    // The rename is done: the new file is in place whatever the folder's
    // flush says, and the temporary no longer exists under its name.
    FsyncFolder(m_folder);
    m_temp.clear();
    Clear();
    return true;
}

void VSaveFile::Abandon()
{
    if (!m_temp.empty())
    {
        const int err = errno;
        disk::Remove(m_temp.c_str());
        errno = err;
    }
    Clear();
}

bool SaveFileReplacing(const char* target, const void* bytes, size_t count)
{
    VSaveFile save;
    return save.Begin(target) && save.Write(bytes, count) && save.Commit();
}

void qfxSaveFileFailStepForTest(int step)
{
    g_failStep.store(step);
}
} // namespace qfx
