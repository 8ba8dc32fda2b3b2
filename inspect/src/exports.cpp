// Exports kept for the libraries built against the plug-in's first header;
// nothing in the system calls them.
#include "inspectkit.h"

int nInspectKit = 0;

int fnInspectKit()
{
    return 42;
}

CInspectKit::CInspectKit() = default;

CInspectKit& CInspectKit::operator=(const CInspectKit&)
{
    return *this;
}
