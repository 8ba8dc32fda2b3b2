// Standard output to the trace file (see traceoutput.h).
#include "traceoutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "qfxtrace.h"

namespace gatehouse
{
bool FullTraceAsked()
{
    const char* asked = std::getenv("ORVANE_TRACE");
    if (asked && *asked && std::strcmp(asked, "0") != 0)
        return true;
    struct stat st{};
    const std::string console = qfxGetProgramFolder() + "printf.txt";
    return qfx::disk::Stat(console.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string TraceFilePath()
{
    const std::string program = qfxGetProgramPath();
    return (program.empty() ? std::string("gatehouse") : program) + ".trace.log";
}

bool RouteTraceOutput()
{
    if (FullTraceAsked())
        return true;
    const int fd = qfx::disk::Open(TraceFilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::fflush(stdout);
    const bool moved = ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    ::close(fd);
    // Nobody watches the file line by line: the trace is buffered and
    // reaches it at every frame's end, at the process's end, on an abort
    // and in the crash handler, so a crash still keeps it.
    if (moved)
        _qfxSetTraceBuffered(1);
    return moved;
}
} // namespace gatehouse
