// One open file: a read view of a cache entry, or a disk file being written.
#include "xleaffile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "xleafname.h"

namespace
{
bool writeAll(int fd, const char* bytes, size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file named path with the bytes: they go to a temporary file
// in the same folder first, which then takes the file's place in one step.
bool replaceFile(const std::string& path, const std::vector<char>& bytes)
{
    std::string temp = path + ".xleaf-XXXXXX";
    const int fd = qfx::disk::MakeTemp(temp);
    if (fd < 0)
        return false;
    // mkstemp creates the file for the owner only: a replaced file keeps its
    // permissions, a new one gets those of an ordinary data file.
    struct stat old;
    ::fchmod(fd, qfx::disk::Stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = qfx::disk::Rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        qfx::disk::Remove(temp.c_str());
    return ok;
}
} // namespace

xleafFile::xleafFile(const char* name, xref<xleafEntry> entry)
    : m_name(name ? name : ""), m_entry(std::move(entry))
{
}

xleafFile::xleafFile(const char* name, xleafCache* cache)
    : m_name(name ? name : ""), m_cache(cache), m_writing(true)
{
}

xleafFile::~xleafFile()
{
    if (m_writing)
        close();
}

const char* xleafFile::getData(uint32_t offset)
{
    if (!m_entry || offset > m_entry->size())
        return nullptr;
    return m_entry->getData() + offset;
}

int xleafFile::getSize()
{
    return m_entry ? m_entry->getSize() : 0;
}

int xleafFile::write(const void* bytes, uint32_t count)
{
    if (!m_writing || (!bytes && count))
        return -1;
    const char* p = static_cast<const char*>(bytes);
    m_written.insert(m_written.end(), p, p + count);
    return static_cast<int>(count);
}

int xleafFile::close()
{
    if (!m_writing)
        return 1;
    m_writing = false;
    if (m_name.empty())
        return 0;
    // A file that exists under another letter case is the one replaced.
    const std::string found = qfx::disk::DiskPath(m_name.c_str());
    const std::string path = found.empty() ? m_name : qfx::disk::NameOfDiskPath(found.c_str());
    const bool ok = !found.empty() && replaceFile(path, m_written);
    m_written = std::vector<char>();
    if (!ok)
    {
        ixprobe::getInstance()->trace("xleaf: cannot write [%s]\n", path.c_str());
        return 0;
    }
    if (m_cache)
        m_cache->forget(xleafname::key(m_name.c_str()));
    return 1;
}

int xleafFile::isValid()
{
    return m_writing || m_entry ? 1 : 0;
}
