// File paths and folders: System's path members.
#include "filepath.h"
#include "codepage.h"
#include "system.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"
#include "qfxfile.h"

namespace
{
} // namespace

namespace lumopath
{
const char* skipFileUrl(const char* name)
{
    if (!name || std::strncmp(name, "file:///", 8) != 0)
        return name;
    const char* rest = name + 8;
    const bool drive = rest[0] && rest[1] == ':';
    return drive ? rest : rest - 1;
}
} // namespace lumopath

// One string for the whole process, handed out by reference, so a caller's change is what
// getFilePath uses next.
qfx_singlebyte::XString& System::getSystemPath()
{
    static qfx_singlebyte::XString path;
    return path;
}

void System::releaseSystemMem()
{
    getSystemPath().Empty();
}

void System::getFilePath(qfx_singlebyte::XString& path, unsigned char stripFile)
{
    if (path.IsEmpty())
        return;
    std::string p;
    // A path of a single character, whichever it is, stands for the system path.
    if (path.GetLength() == 1)
        p = static_cast<const char*>(getSystemPath());
    else
        p = lumopath::skipFileUrl(path);

    for (size_t i = 0; i < p.size(); ++i)
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(p[i])) && i + 1 < p.size())
            ++i;
        else if (p[i] == '\\')
            p[i] = '/';
    }

    // '.' and '/' are never GBK trail bytes, so plain searches are safe.
    for (;;)
    {
        const size_t dots = p.find("..");
        if (dots == std::string::npos || dots == 0)
            break;
        const size_t slash = p.rfind('/', dots - 1);
        if (slash == std::string::npos || slash == 0)
            break;
        const size_t earlier = p.rfind('/', slash - 1);
        if (earlier == std::string::npos)
            break;
        // Cuts out the folder before the dots: in "/a/b/../c" the slashes at 4 and 2 are found,
        // leaving "/a" + "/c". Without a slash before that folder the loop ends, so "a/../b" stays
        // as it is.
        p = p.substr(0, earlier) + p.substr(dots + 2);
    }

    if (stripFile)
    {
        const size_t last = p.rfind('/');
        // Only a last part with a dot counts as a file: "/a/b.txt" becomes "/a/", while "/a/b" is
        // kept whole.
        if (last != std::string::npos && p.find('.', last) != std::string::npos)
            p.resize(last + 1);
    }
    path = qfx_singlebyte::XString(p.data(), static_cast<int>(p.size()));
}

// Makes each folder that ends at a separator, outermost first: "a/b/c.txt" creates "a" and "a/b".
// The last part is created only if a separator follows it.
void System::createDirectoryS(char* path)
{
    if (!path)
        return;
    for (size_t i = 0; path[i]; ++i)
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(path[i])) && path[i + 1])
        {
            ++i;
            continue;
        }
        if ((path[i] == '/' || path[i] == '\\') && i > 0)
        {
            const std::string prefix(path, i);
            // An existing folder in another letter case is the one meant.
            qfx::disk::MakeDir(prefix.c_str(), 0777);
        }
    }
}

int System::setFileModifyTime(const char* fileName, FILETIME time)
{
    if (!fileName)
        return -1;
    const int fd = qfx::disk::Open(fileName, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Keeps the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = _qfxFileTimeToTimespec(time);
    // The error code is taken before close, which could overwrite errno.
    const int rc = ::futimens(fd, times) == 0 ? 0 : -errno;
    ::close(fd);
    return rc;
}

int System::getFileModifyTime(const char* fileName, FILETIME* time)
{
    if (!fileName || !time)
        return -1;
    struct stat st;
    if (qfx::disk::Stat(fileName, &st) != 0)
        return -1;
    *time = _qfxTimespecToFileTime(st.st_mtim);
    return 0;
}
