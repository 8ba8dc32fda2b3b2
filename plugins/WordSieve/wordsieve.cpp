// The plug-in's entry: when the runtime loads WordSieve the four prototypes
// are registered, in a fixed order, under the names scripts create them by.
#include <new>

#include "ixmalloc.h"
#include "strfilter.h"

namespace
{
template <class T>
script::ScrivoObject* prototype(const char* file, int line)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, file, line, "_initDll");
    if (!block)
        return nullptr;
    return new (block) T();
}

void _initDll()
{
    script::ScrivoObject::addClass("DirtyFilter", prototype<StrFilter>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("EncryptStr", prototype<DoubleTrans>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("StrFilter", prototype<StrFilter>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("DoubleTrans", prototype<DoubleTrans>(__FILE__, __LINE__));
}

// Runs when the library is attached to the process; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry() { _initDll(); }
} const libraryEntry;
} // namespace
