#include "res_open.h"

#include <fcntl.h>

#include "qfxdiskname.h"

namespace res
{
int OpenForReading(const char* name)
{
    if (!name || !*name)
        return -1;
    // Separators, UTF-8 on disk and the case-insensitive fallback.
    return qfx::disk::Open(name, O_RDONLY | O_CLOEXEC);
}
} // namespace res
