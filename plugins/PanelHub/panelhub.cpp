// The plug-in's start-up: when PanelHub is loaded the four prototypes are
// registered, in a fixed order, under the names scripts create them by.
#include <new>

#include "NetMsgMonitor/netmsgmonitor.h"
#include "RequestMonitor/requestmonitor.h"
#include "UIController/uicontroller.h"
#include "ixmalloc.h"
#include "treeuilayer.h"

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
    script::ScrivoObject::addClass("UIController", prototype<UIController>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("NetMsgMonitor", prototype<NetMsgMonitor>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("RequestMonitor", prototype<RequestMonitor>(__FILE__, __LINE__));
    script::ScrivoObject::addClass("TreeUILayer", prototype<TreeUILayer>(__FILE__, __LINE__));
}

// Runs when the library is attached to the process; detaching does nothing.
struct LibraryEntry
{
    LibraryEntry() { _initDll(); }
} const libraryEntry;
} // namespace
