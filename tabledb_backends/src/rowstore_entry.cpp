// RowStore's entry: runs on the loading thread when the library is loaded,
// and again when the process ends. There is no COM to start here.
#include <cstdio>

#include "ixprobe.h"
#include "backend_main.h"
#include "sqldbcommand.h"
#include "sqldbset.h"

namespace
{
struct LibraryEntry
{
    LibraryEntry()
    {
        std::printf("DLL_PROCESS_ATTACH:RowStore.dll[%s]\n", kRowStoreBuildStamp);
        std::fflush(stdout);
        ixprobe::getInstance()->Setup(1, 56, 1);
        BackEndPublishInstance("CSQLDBSetInterface", static_cast<CSQLDBSetInterface*>(&SQLDBSet::instance()));
        BackEndPublishInstance("CSQLDBCommandInterface",
                               static_cast<CSQLDBCommandInterface*>(&SQLDBCommand::instance()));
    }
    ~LibraryEntry()
    {
        std::printf("DLL_PROCESS_DETACH:RowStore.dll[%s]\n", kRowStoreBuildStamp);
        std::fflush(stdout);
    }
} const libraryEntry;
} // namespace
