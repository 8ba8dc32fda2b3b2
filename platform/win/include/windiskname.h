#pragma once
// File names for the platform libraries.
//
// The platform libraries lie below the core, whose file-name layer turns
// the system's GBK names into the UTF-8 names on disk (qfxdiskname.h). They
// reach that layer through this hook, which the core fills in when it loads.
// Until then (a platform library used on its own, as its tests do) names
// pass to the system unchanged.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platformwin_api.h"

namespace platform_win
{
struct DiskNameLayer
{
    int (*open)(const char* name, int flags, mode_t mode);
    FILE* (*fopen)(const char* name, const char* mode);
    int (*stat)(const char* name, struct stat* st);
    int (*remove)(const char* name);
    int (*rename)(const char* from, const char* to);
    // The disk form of a name, for libraries that open files themselves from
    // a path (a database file): empty when the name is refused.
    std::string (*diskPath)(const char* name);
};

// Installs the layer (null: names pass unchanged again). The layer must stay
// alive while it is installed.
PLATFORMWIN_API void SetDiskNameLayer(const DiskNameLayer* layer);

PLATFORMWIN_API int DiskOpen(const char* name, int flags, mode_t mode = 0);
PLATFORMWIN_API FILE* DiskFOpen(const char* name, const char* mode);
PLATFORMWIN_API int DiskStat(const char* name, struct stat* st);
PLATFORMWIN_API int DiskRemove(const char* name);
PLATFORMWIN_API int DiskRename(const char* from, const char* to);
PLATFORMWIN_API std::string DiskPath(const char* name);
} // namespace platform_win
