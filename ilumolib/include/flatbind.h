#pragma once
// Binding the 2D renderer: the runtime does not link the renderer library;
// the screen's window loads it from the program's folder and asks its one
// export for the drawing object. Without it the window draws through the
// do-nothing object and the tree runs without a picture.
#include "lumo2_api.h"

class ixgraphics;

// The export of a library in the program's folder ("X.dll" is libX.so or
// X.so there); null when the library or the export is missing. The library
// stays loaded either way.
LUMO2_API void* loadProcBesideProgram(const char* file, const char* exportName);
// The drawing object of the renderer library "flatrender.dll", asked with
// the runtime's build-date text; null without the library or its export.
LUMO2_API ixgraphics* loadFlatrender();
// The same from another library file (tests).
LUMO2_API ixgraphics* loadFlatrenderFrom(const char* file);
