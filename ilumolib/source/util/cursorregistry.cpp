// The process-wide cursor registry: libraries that load cursors of their own
// register them by name; the window looks names up here before its built-in
// cursors.
#include <map>
#include <string>

#include "system.h"

namespace
{
std::map<std::string, HICON>& registry()
{
    static std::map<std::string, HICON> cursors;
    return cursors;
}
} // namespace

std::pair<HICON, bool> System::RegisterCursor(const char* name, HICON cursor)
{
    // A null name has nothing to be found by.
    if (!name)
        return {nullptr, false};
    auto [at, added] = registry().emplace(name, cursor);
    return {at->second, added};
}

HICON System::FindCursor(const char* name)
{
    if (!name)
        return nullptr;
    auto& cursors = registry();
    auto at = cursors.find(name);
    return at == cursors.end() ? nullptr : at->second;
}
