// Consoles: only noted, standard output is left as it is.
#include <atomic>

#include "winconsole.h"

namespace
{
std::atomic<int> g_allocs{0};
}

BOOL AllocConsole()
{
    g_allocs.fetch_add(1);
    return TRUE;
}

BOOL FreeConsole() { return TRUE; }

int platform_win::AllocConsoleCalls() { return g_allocs.load(); }
