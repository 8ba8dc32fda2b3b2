// Reading LPK3 packages.
#include "lpk3.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ixprobe.h"
#include "qfxdiskname.h"

namespace
{
// Looks up stored files in a package on disk and returns their bytes after a checksum test.
// Package keeps an open descriptor and the parsed directory; refresh compares the path's current
// identity with that of the file it last opened and reopens on a difference. Both contains and
// read call refresh under m_lock, so a package replaced on disk is noticed at the next lookup.
// preadAll serves both the directory parser and the entry reads.
bool preadAll(int fd, uint64_t offset, void* buffer, size_t count)
{
    char* out = static_cast<char*>(buffer);
    while (count > 0)
    {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before count bytes were read, which fails like an error; the
        // buffer may then be partly filled.
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

namespace lpk3
{
Package::Package(std::string path) : m_path(std::move(path)) {}

Package::~Package()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Package::refresh()
{
    struct stat st;
    if (qfx::disk::Stat(m_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_directory = Directory();
        return false;
    }
    const int64_t mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // An unchanged file returns here, so a damaged directory is reported once per change and not
    // at every lookup.
    if (m_fd >= 0 && m_device == st.st_dev && m_inode == st.st_ino &&
        m_size == static_cast<uint64_t>(st.st_size) && m_mtimeNs == mtimeNs)
        return true;

    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = qfx::disk::Open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Cleared before the open is checked, so that a failed open leaves no entries of the former
    // file.
    m_directory = Directory();
    if (m_fd < 0)
        return false;
    // The size the directory is checked against is the size of what was
    // opened, not of what the path named a moment before.
    struct stat opened;
    if (::fstat(m_fd, &opened) != 0)
    {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_device = opened.st_dev;
    m_inode = opened.st_ino;
    m_size = static_cast<uint64_t>(opened.st_size);
    m_mtimeNs = static_cast<int64_t>(opened.st_mtim.tv_sec) * 1000000000 + opened.st_mtim.tv_nsec;
    const int fd = m_fd;
    m_directory = readDirectory([fd](uint64_t offset, void* buffer, size_t count)
                                { return preadAll(fd, offset, buffer, count); },
                                m_size);
    if (m_directory.status == Status::Corrupt)
        ixprobe::getInstance()->trace(
            "xleaf: package [%s] has a damaged directory (%s); no file is read from it\n", m_path.c_str(),
            m_directory.error.c_str());
    else if (m_directory.recovered)
        ixprobe::getInstance()->trace(
            "xleaf: package [%s] does not end in a whole directory; the last whole one before the end is read\n",
            m_path.c_str());
    if (m_directory.status == Status::Ok && m_directory.rejected)
        ixprobe::getInstance()->trace(
            "xleaf: package [%s]: %u entries point outside the file and are left out\n", m_path.c_str(),
            m_directory.rejected);
    // True even for a corrupt directory: its entries are empty, so lookups find nothing.
    return true;
}

// Tests the directory only; the stored bytes are not checked, so read can still fail.
bool Package::contains(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return refresh() && m_directory.entries.count(key) != 0;
}

bool Package::read(const std::string& key, xleafBytes& out)
{
    out.reset();
    Entry e;
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!refresh())
            return false;
        auto it = m_directory.entries.find(key);
        if (it == m_directory.entries.end())
            return false;
        // Copied, since another thread's refresh may replace the map once the lock is released.
        e = it->second;
        if (e.size > 0x7FFFFFFE) // sizes travel as int
            return false;
        // A duplicate keeps the descriptor open while this read runs, even
        // if another thread reopens the package meanwhile.
        fd = ::dup(m_fd);
        if (fd < 0)
            return false;
    }
    // Runs without the lock; pread takes its own offset, so the file position the duplicate shares
    // with m_fd does not matter.
    bool ok = out.allocate(e.size) && preadAll(fd, e.offset, out.data(), e.size);
    ::close(fd);
    if (ok && checksum(out.data(), e.size) != e.checksum)
    {
        ixprobe::getInstance()->trace("xleaf: [%s] in package [%s] does not match its checksum; not read\n",
                                      key.c_str(), m_path.c_str());
        ok = false;
    }
    if (!ok)
        out.reset();
    return ok;
}
} // namespace lpk3
