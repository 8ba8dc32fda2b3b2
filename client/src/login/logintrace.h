#pragma once
// One trace line to the process's trace service (printf form), for the
// game's connection classes.
#include "ixprobe.h"

namespace ksc
{
template <class... A> void trace(const char* format, A... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}
} // namespace ksc
