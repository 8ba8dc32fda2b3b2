// The hook through which platform libraries reach the core's file-name
// layer. The pass-through below is used only until the core is loaded.
#include "windiskname.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform_win
{
namespace
{
// Sends file calls to an installed table of functions, or straight to the C library while none is
// installed. Each wrapper loads the pointer once and uses that copy, so a table change in between
// cannot affect a call already under way.
std::atomic<const DiskNameLayer*> g_layer{nullptr};
} // namespace

void SetDiskNameLayer(const DiskNameLayer* layer)
{
    // Stores the pointer, not a copy: the table must stay valid while calls can go through it.
    // Null brings the pass-through back.
    g_layer.store(layer);
}

int DiskOpen(const char* name, int flags, mode_t mode)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->open(name, flags, mode);
    // A null name fails with EFAULT here and does not reach the system call; an installed layer
    // gets it unchecked.
    return name ? ::open(name, flags, mode) : (errno = EFAULT, -1);
}

FILE* DiskFOpen(const char* name, const char* mode)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->fopen(name, mode);
    return name && mode ? std::fopen(name, mode) : (errno = EFAULT, nullptr);
}

int DiskStat(const char* name, struct stat* st)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->stat(name, st);
    return name ? ::stat(name, st) : (errno = EFAULT, -1);
}

int DiskRemove(const char* name)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->remove(name);
    return name ? ::unlink(name) : (errno = EFAULT, -1);
}

int DiskRename(const char* from, const char* to)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->rename(from, to);
    return from && to ? ::rename(from, to) : (errno = EFAULT, -1);
}

std::string DiskPath(const char* name)
{
    if (const DiskNameLayer* l = g_layer.load())
        return l->diskPath(name);
    return name ? std::string(name) : std::string();
}
} // namespace platform_win
