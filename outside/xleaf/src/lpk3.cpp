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
#include "xleafname.h"

namespace
{
uint32_t readU32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool preadAll(int fd, uint64_t offset, void* buffer, size_t count)
{
    char* out = static_cast<char*>(buffer);
    while (count > 0)
    {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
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
uint32_t checksum(const void* bytes, size_t size)
{
    const auto* p = static_cast<const signed char*>(bytes);
    uint32_t result = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const int32_t b = p[i];
        const uint32_t c = static_cast<uint32_t>(i) * static_cast<uint32_t>(b);
        const uint32_t sum = c / 2 + static_cast<uint32_t>(b) + c / 3 + static_cast<uint32_t>(b / 2);
        result ^= sum;
    }
    return result;
}

Directory readDirectory(const ReadAt& read, uint64_t fileSize)
{
    Directory dir;
    unsigned char trailer[kTrailerSize];
    if (fileSize < kTrailerSize || !read(fileSize - kTrailerSize, trailer, kTrailerSize))
        return dir;
    if (std::memcmp(trailer + 8, kSignature, sizeof kSignature) != 0)
        return dir;

    const uint32_t dirSize = readU32(trailer + 4);
    if (dirSize < kTrailerSize || dirSize > fileSize)
    {
        dir.status = Status::Corrupt;
        dir.error = "directory size " + std::to_string(dirSize) + " does not fit the file";
        return dir;
    }
    const uint64_t dataEnd = fileSize - dirSize;
    const uint32_t listSize = dirSize - kTrailerSize;
    std::vector<unsigned char> list(listSize);
    if (listSize && !read(dataEnd, list.data(), listSize))
    {
        dir.status = Status::Corrupt;
        dir.error = "directory cannot be read";
        return dir;
    }

    uint32_t pos = 0;
    while (pos < listSize)
    {
        if (listSize - pos <= kEntryFixedSize)
        {
            dir.status = Status::Corrupt;
            dir.error = "entry at " + std::to_string(pos) + " is cut short";
            dir.entries.clear();
            return dir;
        }
        const unsigned char* fixed = list.data() + pos;
        const auto* name = reinterpret_cast<const char*>(fixed + kEntryFixedSize);
        const size_t room = listSize - pos - kEntryFixedSize;
        const void* end = std::memchr(name, 0, room);
        if (!end)
        {
            dir.status = Status::Corrupt;
            dir.error = "name at " + std::to_string(pos) + " does not end inside the directory";
            dir.entries.clear();
            return dir;
        }
        const size_t nameLength = static_cast<const char*>(end) - name;
        pos += kEntryFixedSize + static_cast<uint32_t>(nameLength) + 1;

        Entry e;
        e.size = readU32(fixed);
        e.offset = readU32(fixed + 4);
        e.checksum = readU32(fixed + 8);
        if (static_cast<uint64_t>(e.offset) + e.size > dataEnd)
        {
            ++dir.rejected;
            continue;
        }
        std::string key = xleafname::key(name);
        if (key.empty())
        {
            ++dir.rejected;
            continue;
        }
        dir.entries[std::move(key)] = e;
    }
    dir.status = Status::Ok;
    return dir;
}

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
    if (m_fd >= 0 && m_device == st.st_dev && m_inode == st.st_ino &&
        m_size == static_cast<uint64_t>(st.st_size) && m_mtimeNs == mtimeNs)
        return true;

    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = qfx::disk::Open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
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
    else if (m_directory.rejected)
        ixprobe::getInstance()->trace(
            "xleaf: package [%s]: %u entries point outside the file and are left out\n", m_path.c_str(),
            m_directory.rejected);
    return true;
}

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
        e = it->second;
        if (e.size > 0x7FFFFFFE) // sizes travel as int
            return false;
        // A duplicate keeps the descriptor open while this read runs, even
        // if another thread reopens the package meanwhile.
        fd = ::dup(m_fd);
        if (fd < 0)
            return false;
    }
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
