// One open file: a read view of a cache entry, or a disk file being written.
#include "xleaffile.h"

#include <cerrno>
#include <cstring>

#include "ixprobe.h"
#include "qfxsavefile.h"
#include "xleafname.h"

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

int xleafFile::release(const char* file, int line, const char* func)
{
    // The last release of a file still being written replaces the disk file
    // now, so the releaser hears whether that worked.
    if (m_writing && getref() == 1)
    {
        const int ok = close();
        const int count = xobjectT<ixleaf>::release(file, line, func);
        return ok ? count : -1;
    }
    return xobjectT<ixleaf>::release(file, line, func);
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
    // Through a short-named temporary beside the file, flushed before it
    // takes the file's place; a link's target is written, and a file that
    // exists under another letter case is the one replaced.
    const bool ok = qfx::SaveFileReplacing(m_name.c_str(), m_written.data(), m_written.size());
    const int err = errno;
    m_written = std::vector<char>();
    if (!ok)
    {
        ixprobe::getInstance()->trace("xleaf: cannot write [%s]: %s\n", m_name.c_str(), std::strerror(err));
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
