// The cursor set and its registration.
#include "kscursors.h"

#include "kscursordata.h"
#include "system.h"
#include "winanicursor.h"
#include "wincursor.h"

namespace ksc
{
namespace
{
// Pairs cursor names with resource numbers and registers each pair with the runtime, after the
// data behind the numbers has been registered.
const CursorRow kCursors[] = {
    {"cursor.ani", 101}, {"click.ani", 102}, {"chat.ani", 103},  {"input.ani", 104},
    {"pick.ani", 105},   {"zoom.ani", 106},  {"mine.ani", 107},  {"rdown.ani", 108},
    {"grass.ani", 109},  {"bug.ani", 110},   {"ldown.ani", 111},
};
} // namespace

std::span<const CursorRow> cursorSet()
{
    return kCursors;
}

void registerCursors(HINSTANCE module)
{
    // This loop comes first because LoadCursorA below finds "cursor.ani" by its number, 101, under
    // the same module.
    for (const CursorResource& r : kCursorResources)
        platform_win::RegisterModuleCursorData(module, r.id, r.data, r.size);
    for (const CursorRow& row : kCursors)
        System::RegisterCursor(row.name, LoadCursorA(module, MAKEINTRESOURCEA(row.id)));
}
} // namespace ksc
