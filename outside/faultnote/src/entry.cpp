// The library's entries, as the launcher calls them.
#include "faultnote.h"
#include "faultnote_imp.h"
#include "qfxmodule.h"

int InstallExceptionHandle(int dumpType, int report, const char* product, const char* version,
                           const char* reportApp, const char* url)
{
    faultnote::Options o;
    // Every non-zero type counts as full, so 1 also adds the memory map.
    o.dumpType = dumpType == 0 ? 0 : 2;
    o.report = report != 0;
    // A std::string must not be built from a null pointer, so null texts become empty; an empty
    // reportApp hands nothing over.
    o.product = product ? product : "";
    o.version = version ? version : "";
    o.reportApp = reportApp ? reportApp : "";
    o.url = url ? url : "";
    return faultnote::Install(qfxGetProgramFolder(), o) ? 1 : 0;
}

int RevertExceptionHanle() { return faultnote::Revert() ? 1 : 0; }
