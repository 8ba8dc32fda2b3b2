#pragma once
// The program's own file and loading libraries from its folder.
//
// Libraries are only ever loaded from the program's folder, never from the
// system's library path: "X.dll" is looked for as "libX.so", then "X.so";
// any other name (plug-ins "X.lpl" above all) is used as it stands. Each name
// is tried as given, then matched case-insensitively in its folder, as the
// system's names were written for a case-insensitive file system.
#include <string>

#include "orvanecore_api.h"

// Full path of the program's file, empty when it cannot be read.
ORVANECORE_API std::string qfxGetProgramPath();
// The program's folder, ending in '/'.
ORVANECORE_API std::string qfxGetProgramFolder();

// The file that the name stands for in folder (which ends in '/'): the full
// path of an existing file, or empty when none matches or the name is
// refused. A name ending ".dll" stands for "lib<Name>.so", "<Name>.so" or
// "<Name>.lpl", found in that order. Names may use '/' or '\\' and may lead into subfolders; absolute
// names and names with a ".." step are refused, so nothing outside folder is
// ever reached through the name.
ORVANECORE_API std::string qfxResolveModule(const std::string& folder, const char* name);

// Loads the named library from the program's folder. Null for a null name,
// a refused or missing name, or a library that fails to load (the reason is
// written to the debug output).
ORVANECORE_API void* LoadLibraryBesideProgram(const char* name);
// The address of an exported symbol of a loaded library, null when absent.
ORVANECORE_API void* qfxGetProcAddress(void* module, const char* symbol);
// Drops one load of the library. False for null or a failed unload.
ORVANECORE_API bool qfxFreeLibrary(void* module);
