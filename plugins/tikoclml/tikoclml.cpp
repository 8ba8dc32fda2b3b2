// The plug-in's entry: when the runtime loads tikoclml it registers the
// friend system's prototype under the name pages create it by.
#include <new>

#include "friendsys.h"
#include "ixmalloc.h"

namespace
{
void _initDll()
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(FriendSys), 0, __FILE__, __LINE__, "_initDll");
    script::ScrivoObject::addClass("FriendSys", block ? new (block) FriendSys() : nullptr);
}

// Runs when the library is attached to the process; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry() { _initDll(); }
} const libraryEntry;
} // namespace
