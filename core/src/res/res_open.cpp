#include "res_open.h"

#include <fcntl.h>

#include "qfxfile.h"

namespace res
{
int OpenForReading(const char* name)
{
    if (!name || !*name)
        return -1;
    // Separators and the case-insensitive fallback of the file library.
    qfx_singlebyte::XString path = _qfxDiskPath(name);
    return ::open(path, O_RDONLY | O_CLOEXEC);
}
} // namespace res
