#pragma once
// The game's cursor set: eleven animated cursors registered with the
// runtime under the names items and pages select them by.
#include <span>

#include "wintypes.h"

namespace ksc
{
struct CursorRow
{
    const char* name;
    int id; // resource number
};

// The set in registration order.
std::span<const CursorRow> cursorSet();

// Makes the library's cursor resources known as the module's, loads each
// cursor of the set from the module and registers it under its name. A
// cursor that cannot be loaded is registered as null all the same.
void registerCursors(HINSTANCE module);
} // namespace ksc
