/*
 * Opens the file, checks its size against the limit, then writes in a loop and cuts back to the
 * size seen at the start on failure.
 */
#include "logfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfxdiskname.h"

namespace mindcore
{
namespace
{
// Takes back a block that was only partly written.
bool CutBack(int fd, off_t size)
{
    return ftruncate(fd, size) == 0;
}
} // namespace

bool AppendTextToFile(const char* path, const std::string& text, size_t limit)
{
    if (!path || !*path)
        return false;
    const int fd = qfx::disk::Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t oldSize = ok ? st.st_size : 0;
    // The first test guards the subtraction: with oldSize above limit, limit - oldSize would wrap
    // to a huge number. With limit 100 and oldSize 60, 40 bytes pass and 41 do not.
    if (ok && (static_cast<unsigned long long>(oldSize) > limit || text.size() > limit - oldSize))
        ok = false;
    size_t done = 0;
    while (ok && done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            if (done > 0)
                CutBack(fd, oldSize);
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}
} // namespace mindcore
