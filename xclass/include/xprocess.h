#pragma once
// The two process helpers of the x-class headers: stopping in a debugger and
// loading a library from the program's folder.
#include "qfxmodule.h"
#include "windebug.h"

// Stops in an attached debugger; without one it does nothing, as a break with
// no debugger to catch it would end the process.
inline void debugBreak()
{
    if (IsDebuggerPresent())
        DebugBreak();
}

// Loads fileName from the folder of the program's own file (not the folder of
// the library that runs this code, and never the system's search path). Null
// for a null name or a library that is missing or cannot be loaded.
inline void* loadLibraryFromProgramFolder(const char* fileName)
{
    return LoadLibraryBesideProgram(fileName);
}
