// Where the bytes of a name come from.
#include "xleafsource.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "xleafname.h"

namespace
{
// Sizes travel as int: a file of 2 GB or more cannot be handed out.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFE;

std::string withSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}
} // namespace

xleafSources::xleafSources() : m_webFolder(qfxGetProgramFolder() + "webtmp/") {}

bool xleafSources::loadDisk(const char* name, xleafBytes& out)
{
    // The name as written first; the search by letter case only when that
    // finds nothing.
    const int fd = qfx::disk::Open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) <= kMaxFileSize &&
              out.allocate(static_cast<uint32_t>(st.st_size));
    for (uint32_t done = 0; ok && done < out.size();)
    {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            // The file shrank while it was read: keep what it holds now.
            if (n == 0)
                out.shrink(done);
            else
                ok = false;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    ::close(fd);
    if (!ok)
        out.reset();
    return ok;
}

bool xleafSources::load(const std::string& key, const char* name, xleafBytes& out)
{
    const xleafname::Source src = xleafname::classify(key, name);
    switch (src.kind)
    {
    case xleafname::Kind::Disk:
        return loadDisk(name, out) || loadMapped(key, out);
    case xleafname::Kind::Package:
        return loadPackage(src.package, src.inner, out);
    case xleafname::Kind::Web:
    {
        std::string folder;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            folder = m_webFolder;
        }
        return loadDisk((folder + xleafname::webFileName(key)).c_str(), out);
    }
    case xleafname::Kind::Resource:
    case xleafname::Kind::Invalid:
        break;
    }
    return false;
}

std::shared_ptr<lpk3::Package> xleafSources::package(const std::string& path)
{
    // Keyed by the file found, so that every spelling of its name shares one
    // package; the package opens it by its system name.
    const std::string found = qfx::disk::NameOfDiskPath(qfx::disk::DiskPath(path.c_str()).c_str());
    const std::string& name = found.empty() ? path : found;
    const std::string key = xleafname::key(name.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    auto& slot = m_packages[key];
    if (!slot)
        slot = std::make_shared<lpk3::Package>(name);
    return slot;
}

bool xleafSources::loadPackage(const std::string& packagePath, const std::string& inner, xleafBytes& out)
{
    return package(packagePath)->read(inner, out);
}

bool xleafSources::loadMapped(const std::string& key, xleafBytes& out)
{
    std::vector<Mapping> mappings;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        mappings = m_mappings;
    }
    for (const Mapping& m : mappings)
    {
        if (key.size() > m.folderKey.size() && xleafname::startsWith(key, m.folderKey.c_str()))
            return loadPackage(m.package, key.substr(m.folderKey.size()), out);
    }
    return false;
}

void xleafSources::mapFolder(const char* folder, const char* packagePath)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_mappings.push_back(Mapping{withSlash(xleafname::key(folder)), packagePath});
}

void xleafSources::setWebFolder(const char* folder)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_webFolder = withSlash(folder);
}
