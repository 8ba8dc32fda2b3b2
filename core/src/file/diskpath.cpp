// The name a path has on disk, for callers that hold a system name and
// want the disk's form of it; the file-name layer does the work.
#include "qfxdiskname.h"
#include "qfxfile.h"

qfx_singlebyte::XString _qfxDiskPath(const char* pszPath)
{
    if (!pszPath)
        return qfx_singlebyte::XString();
    const std::string disk = qfx::disk::DiskPath(pszPath);
    return qfx_singlebyte::XString(disk.data(), static_cast<int>(disk.size()));
}
