// The factory: opens names through the cache, runs commands, lists folders.
#include "xleaffactory.h"

#include <algorithm>
#include <cstring>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "xleaffile.h"
#include "xleafname.h"

// Turns names into open file objects and passes settings on to the sources that loads read from. A
// read goes from the name to its key, then through the cache to an entry that the file object
// views; a write starts an object that tells the cache once the disk file is replaced. Folder
// listing goes straight to the disk and does not see memory files.
xleafFactoryImp::xleafFactoryImp() : m_cache(m_sources) {}

xleafFactoryImp::~xleafFactoryImp() = default;

// Gives an object even when the file cannot be read; isValid then answers 0. The caller owns one
// reference.
ixleaf* xleafFactoryImp::open(const char* name, int mode, int)
{
    xleafFile* file;
    // Write mode is tested first, so it wins when XLEAF_READ_DIRECT is set as well.
    if (mode & XLEAF_WRITE)
        file = new xleafFile(name, &m_cache);
    else if (!name)
        file = new xleafFile(name, xref<xleafEntry>());
    else if (mode & XLEAF_READ_DIRECT)
        file = new xleafFile(name, m_cache.acquireDirect(xleafname::key(name), name));
    else
        file = new xleafFile(name, m_cache.acquire(xleafname::key(name), name));
    file->AddRef();
    return file;
}

int xleafFactoryImp::command(const char* cmd, const char* a, const char* b)
{
    if (!cmd)
        return 0;
    if (std::strcmp(cmd, "deflpk") == 0)
    {
        if (!a || !b || !*a || !*b)
            return 0;
        // The cache is not told, so files it already holds are still served as they were loaded.
        m_sources.mapFolder(a, b);
        ixprobe::getInstance()->trace("xleaf: files under [%s] come from [%s]\n", a, b);
        return 1;
    }
    if (std::strcmp(cmd, "webpath") == 0)
    {
        if (!a || !*a)
            return 0;
        m_sources.setWebFolder(a);
        return 1;
    }
    return 0;
}

// Returns how many paths were added; 0 also stands for a folder that cannot be listed.
int xleafFactoryImp::listFiles(const char* folder, const char* ext, std::vector<std::string>& paths)
{
    if (!folder || !ext)
        return 0;
    // The folder as the system names it (the one found on disk, in its
    // letter case), the entries' names in GBK.
    const std::string disk = qfx::disk::DiskPath(*folder ? folder : ".");
    std::vector<qfx::disk::DirEntry> entries;
    if (disk.empty() || !qfx::disk::List(folder, entries))
        return 0;
    std::string dirPath = qfx::disk::NameOfDiskPath(disk.c_str());
    if (dirPath.empty() || dirPath.back() != '/')
        dirPath.push_back('/');
    const std::string wanted = xleafname::key(ext);
    std::vector<std::string> found;
    for (const qfx::disk::DirEntry& e : entries)
    {
        // '.' is never a GBK trail byte.
        const size_t dot = e.name.rfind('.');
        // The extension is given without its dot and compared as a key: "gml" matches "A.GML".
        // Only the part after the last dot counts.
        if (dot == std::string::npos || xleafname::key(e.name.c_str() + dot + 1) != wanted || !e.isFile)
            continue;
        found.push_back(dirPath + e.name);
    }
    // Only the new paths are sorted; those already in the vector keep their place before them.
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
    return static_cast<int>(found.size());
}
