// The name a path has on disk. The system's names were written for a
// case-insensitive file system, so a component that does not exist as
// written is looked up case-insensitively in its folder.
#include <dirent.h>
#include <string>
#include <sys/stat.h>

#include "helper/qfxpath_internal.h"
#include "qfxfile.h"
#include "qfxhelper.h"

using qfx_singlebyte::XString;
using namespace qfx::path;

namespace
{
bool Exists(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// The entry of folder whose name matches comp ignoring ASCII case; the
// smallest such name when there are several, so the choice is stable.
bool FindFolded(const std::string& folder, const std::string& comp, std::string& found)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (const dirent* e = readdir(dir))
    {
        if (_qfxFileComparePath(e->d_name, comp.c_str()) && (!any || found > e->d_name))
        {
            found = e->d_name;
            any = true;
        }
    }
    closedir(dir);
    return any;
}
} // namespace

XString _qfxDiskPath(const char* pszPath)
{
    if (!pszPath)
        return XString();
    // Separators to '/', leaving the trail bytes of double-byte characters.
    std::string path;
    for (size_t i = 0; pszPath[i];)
    {
        const size_t k = Step(pszPath + i);
        if (k == 1 && pszPath[i] == '\\')
            path.push_back('/');
        else
            path.append(pszPath + i, k);
        i += k;
    }
    if (path.empty() || Exists(path))
        return XString(path.data(), static_cast<int>(path.size()));

    // Rebuild component by component.
    std::string out;
    size_t i = 0;
    while (i < path.size() && path[i] == '/')
        out.push_back(path[i++]);
    while (i < path.size())
    {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string comp = path.substr(i, j - i);
        std::string candidate = out + comp;
        std::string found;
        if (!comp.empty() && comp != "." && comp != ".." && !Exists(candidate) &&
            FindFolded(out, comp, found))
            candidate = out + found;
        out = candidate;
        while (j < path.size() && path[j] == '/')
            out.push_back(path[j++]);
        i = j;
        if (!Exists(out) && i < path.size())
        {
            // The folder is missing: nothing further down can be matched.
            out += path.substr(i);
            break;
        }
    }
    return XString(out.data(), static_cast<int>(out.size()));
}
