// Item: construction and destruction, the clock of the tree, alerts, the
// release test, calls into the subtree and the allocation of item objects.
#include "item.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "child.h"
#include "itemregister.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "screen.h"
#include "system.h"
#include "winmsgbox.h"

int g_RecordAllItems = 0;
int g_SystemLog = 0;

void* lumo2ItemAlloc(size_t size, const char* tag)
{
    return ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, tag);
}

void lumo2ItemFree(void* block, const char* tag)
{
    if (block)
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, tag);
}

void lumo2ItemDeleteThis(void* block)
{
    if (block)
        ixmalloc::getInstance()->free(block, "scriptobject.h", 19, "ILumoDel");
}

namespace itemregister
{
std::vector<Item*>& liveItems()
{
    static std::vector<Item*> items;
    return items;
}

void add(Item* item) { liveItems().push_back(item); }

void remove(Item* item)
{
    std::vector<Item*>& items = liveItems();
    auto it = std::find(items.begin(), items.end(), item);
    if (it != items.end())
        items.erase(it);
}
} // namespace itemregister

Item::Item()
{
    if (g_RecordAllItems)
        itemregister::add(this);
    if (g_SystemLog)
    {
        const char* cls = getLmlClassName();
        ixprobe::getInstance()->traceLevel(1, "NEW %I64d %s\n", static_cast<long long>(reinterpret_cast<intptr_t>(this)),
                                           cls ? cls : "");
    }
}

Item::~Item()
{
    if (!isDestroyed())
        _delInDestructor();
    if (g_RecordAllItems)
        itemregister::remove(this);
}

int64_t Item::currentTimeMillis()
{
    Item* parent = getParent();
    return parent ? parent->currentTimeMillis() : Window::CURTIME;
}

void Item::alert(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::string text = _qfxVFormatStringA(format, args);
    va_end(args);
    if (text.size() > 9000)
        text.resize(9000);
    Window* window = getWindow();
    HWND owner = window ? window->getHWnd() : nullptr;
    size_t at = text.find("@@");
    if (at == std::string::npos)
        MessageBoxA(owner, text.c_str(), "提示", MB_OK);
    else
        MessageBoxA(owner, text.substr(at + 2).c_str(), text.substr(0, at).c_str(), MB_OK);
}

bool Item::canRelease()
{
    if (System::ISEXIT())
        return true;
    if (GetRef() >= 2 || !ItemThreads::canRelease())
        return false;
    return !m_child || m_child->canRelease();
}

bool Item::setHref(const char* address, const char*, const char*)
{
    // Following the link (mail, web, anchors, script, pages) belongs to the
    // link handling of the pages.
    return address != nullptr;
}

bool Item::__willSaveScriptParam()
{
    Item* parent = getParent();
    return parent ? parent->__willSaveScriptParam() : false;
}

int Item::funtoallsub(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra, int)
{
    if (!m_child)
        return 0;
    // Every level starts again at depth 0, so the call reaches every live
    // descendant.
    return m_child->callfuncallsub(id, args, extra, 0);
}

int Item::funtoallsub(const char* name, const script::Argument& args, script::CLALLFUNEXDATA* extra, int depth)
{
    return funtoallsub(System::hascord(name, -1), args, extra, depth);
}

LmlScript* Item::getTopItem() { return Screen::screen; }

bool Item::STREQUETE(const char* a, const char* b)
{
    if (!a || !b)
        return false;
    return std::strcmp(a, b) == 0;
}
