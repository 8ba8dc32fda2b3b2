// DocStore's entry: runs on the loading thread when the library is loaded,
// and again when the process ends. There is no COM to start here.
#include <cstdio>

#include "backend_main.h"
#include "filedata.h"

namespace
{
struct LibraryEntry
{
    LibraryEntry()
    {
        std::printf("DLL_PROCESS_ATTACH DocStore.dll[%s]\n", kDocStoreBuildStamp);
        std::fflush(stdout);
        BackEndPublishInstance("CFileDataInterface", static_cast<CFileDataInterface*>(&CFileData::instance()));
    }
    ~LibraryEntry()
    {
        std::printf("DLL_PROCESS_DETACH DocStore.dll[%s]\n", kDocStoreBuildStamp);
        std::fflush(stdout);
    }
} const libraryEntry;
} // namespace
