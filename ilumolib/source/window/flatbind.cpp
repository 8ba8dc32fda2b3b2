// Binding the 2D renderer library by name from the program's folder.
#include "flatbind.h"

#include "ixgraphics.h"
#include "qfxmodule.h"

void* loadProcBesideProgram(const char* file, const char* exportName)
{
    void* module = LoadLibraryBesideProgram(file);
    if (!module)
        return nullptr;
    return qfxGetProcAddress(module, exportName);
}

// A missing library and a missing export both come back from loadProcBesideProgram as null, so
// either gives a null renderer; otherwise the caller gets whatever the factory returns for
// FLATRENDER_BUILD_DATE.
ixgraphics* loadFlatrenderFrom(const char* file)
{
    auto create = reinterpret_cast<flatrender_create_fn>(loadProcBesideProgram(file, FLATRENDER_CREATE_NAME));
    if (!create)
        return nullptr;
    return create(FLATRENDER_BUILD_DATE);
}

ixgraphics* loadFlatrender() { return loadFlatrenderFrom("flatrender.dll"); }
