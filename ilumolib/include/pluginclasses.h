#pragma once
// A plug-in's start-up: when it is loaded it builds one prototype of each of
// its script classes and registers them, in its own order, under the names
// scripts create them by.
#include <new>
#include <span>

#include "ixmalloc.h"
#include "scrivoobject.h"

namespace lumo2
{
// A prototype built in the shared allocator, tagged as the start-up's; null
// when the allocation fails (the class is then registered with null).
template <class T> script::ScrivoObject* pluginPrototype(const char* file, int line)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, file, line, "_initDll");
    if (!block)
        return nullptr;
    return new (block) T();
}

// Where in the source a call was written, taken as a default argument so that
// it names the caller. The compilers' built-ins rather than
// std::source_location, which the fuzz build's clang cannot compile with
// this standard library.
struct SourcePlace
{
    const char* file;
    int line;

    static constexpr SourcePlace here(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
};

// One row of a plug-in's class table: the script name and how its prototype
// is made. The allocation is recorded against the row's place in the source.
struct PluginClass
{
    const char* name;
    script::ScrivoObject* (*make)(const char* file, int line);
    const char* file;
    int line;
};

template <class T>
constexpr PluginClass pluginClass(const char* name, SourcePlace where = SourcePlace::here())
{
    return {name, &pluginPrototype<T>, where.file, where.line};
}

// Where the start-up hands each prototype: the script engine's addClass.
using PluginAddClass = void (*)(const char* name, script::ScrivoObject* prototype);

// Makes a new prototype of every row, in the table's order, and hands each to
// add with its name. The prototypes are never freed.
inline void registerPluginClasses(std::span<const PluginClass> classes,
                                  PluginAddClass add = &script::ScrivoObject::addClass)
{
    for (const PluginClass& row : classes)
        add(row.name, row.make(row.file, row.line));
}

// A plug-in with nothing else to do at load holds one as a static object: it
// registers the classes with the engine when the library is attached to the
// process. Detaching does nothing.
struct PluginEntry
{
    explicit PluginEntry(std::span<const PluginClass> classes) { registerPluginClasses(classes); }
};
} // namespace lumo2
