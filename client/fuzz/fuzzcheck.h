#pragma once
// The game library's fuzz targets check with check(condition): a failed
// check names its line and aborts, so libFuzzer keeps the input. Included
// before tbdatafixture.h, it makes the table fixture's own checks abort too.
#include <cstdio>
#include <cstdlib>

#ifndef TBDATAFIXTURE_CHECK
#define TBDATAFIXTURE_CHECK(condition)                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        if (!(condition))                                                                                    \
            std::abort();                                                                                    \
    } while (0)
#endif

namespace fuzzcheck
{
inline void at(bool ok, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
}
} // namespace fuzzcheck

#define check(ok) ::fuzzcheck::at((ok), __LINE__)
