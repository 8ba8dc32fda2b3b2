// The factory: opens names through the cache, runs commands, lists folders.
#include "xleaffactory.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "ixprobe.h"
#include "qfxfile.h"
#include "xleaffile.h"
#include "xleafname.h"

xleafFactoryImp::xleafFactoryImp() : m_cache(m_sources) {}

xleafFactoryImp::~xleafFactoryImp() = default;

ixleaf* xleafFactoryImp::open(const char* name, int mode, int)
{
    xleafFile* file;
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

int xleafFactoryImp::listFiles(const char* folder, const char* ext, std::vector<std::string>& paths)
{
    if (!folder || !ext)
        return 0;
    std::string dirPath(_qfxDiskPath(*folder ? folder : "."));
    if (dirPath.empty() || dirPath.back() != '/')
        dirPath.push_back('/');
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir)
        return 0;
    const std::string wanted = xleafname::key(ext);
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir))
    {
        const char* dot = std::strrchr(e->d_name, '.');
        if (!dot || xleafname::key(dot + 1) != wanted)
            continue;
        std::string path = dirPath + e->d_name;
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.push_back(std::move(path));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
    return static_cast<int>(found.size());
}
