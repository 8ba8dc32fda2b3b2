// Fixture of the file-name check: every call below hands a name to the
// system outside the file-name layer and must be reported.
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

int Caller(const char* name, const char* other)
{
    FILE* f = std::fopen(name, "rb");
    int fd = ::open(name, O_RDONLY);
    struct stat st;
    if (stat(name, &st) != 0 && lstat(name, &st) != 0)
        return -1;
    ::rename(name, other);
    std::remove(name);
    DIR* d = opendir(name);
    void* lib = dlopen(name, RTLD_NOW);
    std::ifstream in(name);
    mkdir(other, 0777);
    pid_t pid;
    posix_spawn(&pid, name, nullptr, nullptr, nullptr, nullptr);
    sqlite3_open_v2(name, nullptr, 0, nullptr);
    (void)f, (void)fd, (void)d, (void)lib;
    return unlink(name);
}
