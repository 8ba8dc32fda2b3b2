#pragma once
// The game library's registration list: every script class of the game in
// the order the library registers them, with the class that answers each
// script name. A row whose class has not been built yet has no prototype and
// is not registered; the issue that builds a class fills its row.
#include <span>
#include <vector>

#include "pluginclasses.h"

namespace ksc
{
struct ClassRow
{
    const char* scriptName;
    const char* className;
    // How the prototype is made; make is null while the class waits.
    lumo2::PluginClass plugin;
    // The ids of the messages the class's netFun dispatches on, for classes
    // that have one (a static netFunIds() of the class); null otherwise.
    std::span<const int> (*messageIds)();

    bool built() const { return plugin.make != nullptr; }
};

template <class T>
constexpr ClassRow classRow(const char* scriptName, const char* className,
                            lumo2::SourcePlace where = lumo2::SourcePlace::here())
{
    ClassRow row{scriptName, className, lumo2::pluginClass<T>(scriptName, where), nullptr};
    if constexpr (requires { T::netFunIds(); })
        row.messageIds = &T::netFunIds;
    return row;
}

constexpr ClassRow waitingRow(const char* scriptName, const char* className)
{
    return ClassRow{scriptName, className, lumo2::PluginClass{scriptName, nullptr, nullptr, 0}, nullptr};
}

// All rows, in registration order.
std::span<const ClassRow> registrationList();
// The rows with a class, in the same order, as the plug-in entry takes them.
std::vector<lumo2::PluginClass> builtClasses();
} // namespace ksc
