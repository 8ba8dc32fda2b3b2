// A module for the unload tests: it publishes the export the runtime's
// shutdown calls, and appends "release" to the file named by
// LUMO2_UNLOAD_LOG each time it is called. It links nothing of the runtime.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void LumoReleaseYouMemory()
{
    const char* log = std::getenv("LUMO2_UNLOAD_LOG");
    if (!log)
        return;
    const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    const char line[] = "release\n";
    const ssize_t written = write(fd, line, sizeof line - 1);
    (void)written;
    close(fd);
}
