// Item: construction and destruction, the clock of the tree, alerts, the
// release test, calls into the subtree and the allocation of item objects.
#include "item.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "child.h"
#include "itemmembers.h"
#include "itemdiag.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "screen.h"
#include "system.h"
#include "winmsgbox.h"
#include "xassert.h"
#include "xevent.h"
#include "xmem.h"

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

// Every group of Item's rows (itemMemberRows gathers them). ItemIo adds no
// members: the base table is Item2D's.
const script::MemberTable& Item::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<Item, Item2D>(itemMemberRows());
    return t;
}

Item::Item()
{
    if (g_RecordAllItems)
        g_LiveItems.add(this, false);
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
    forgetLiveItem(this);
}

void Item::update()
{
    const uint32_t count = m_updateCount;
    // The delayed-deletion check reads the clock only when a deletion is
    // pending.
    if ((count & 3u) == 0 && !_updateActive())
        return;
    if (!ISSERVER() || count % 100 == 0)
    {
        _update2D();
        updateEvent();
    }
    updateIo(count);
    script::ScrivoObject::update();
    if (count == 0)
    {
        OnCreated();
        if (!isActive())
            return;
        scriptprc("OnCreated");
        if (!ISSERVER())
            repaint(true);
    }
    // A deletion by the hook or by a script ends the update uncounted, and
    // the children are not reached through a deleted item.
    if (!isActive())
        return;
    OnUpdate(count);
    if (m_child && isActive())
        m_child->update();
    __updateSystem();
}

namespace
{
// Where a share record may go: the length byte holds 1 to 254.
constexpr size_t kMaxShareRecord = 254;
} // namespace

bool Item::OnEvent(uint32_t message, Event* e)
{
    if (!e)
        return ItemSystem::OnEvent(message, e) || ItemEvent::OnEvent(message, e) || Item2D::OnEvent(message, e);
    if (message == Event::EVENT_SCRIPTCALLSUB)
    {
        const char* name = reinterpret_cast<const char*>(e->x);
        System::Alert("no Event::EVENT_SCRIPTCALLSUB %s", name ? name : "");
        return false;
    }
    if (message == Event::EVENT_OUTOTHERSHAR)
    {
        if (!__isShare() || isGroup())
            return false;
        if (e->source)
        {
            // A newcomer's connection: this member's record goes straight to it.
            xassert(!e->lParam, "!e->lParam", __FILE__, __LINE__);
            xmem buffer(__FILE__, __LINE__, "Item::OnEvent", 0, 64);
            if (getNewShare(buffer))
                e->source->send(buffer.getBuf(), static_cast<int>(buffer.size()), nullptr);
            return false;
        }
        xmem* pmem = reinterpret_cast<xmem*>(e->lParam);
        xassert(pmem != nullptr, "e->lParam", __FILE__, __LINE__);
        if (!pmem)
            return false;
        const size_t sz = pmem->size();
        pmem->addByte(0);
        getNewShare(*pmem);
        const size_t length = pmem->size() - sz;
        xassert(length < 255, "(pmem->size()-sz)<255", __FILE__, __LINE__);
        if (length > kMaxShareRecord)
        {
            // One length byte cannot say it: the record is dropped rather than
            // sent with a wrong length that would corrupt the message.
            pmem->setSize(sz);
            ixprobe::getInstance()->trace("share record of [%s] too long (%u bytes), dropped\n",
                                          getName() ? getName() : "", static_cast<unsigned>(length));
        }
        else if (char* at = pmem->getBuf(sz, 1))
            *at = static_cast<char>(length);
        return false;
    }
    if (message == Event::EVENT_SENDUSECLIP)
    {
        const RECT* rect = reinterpret_cast<const RECT*>(e->x);
        const int x = getLeft(), y = getTop();
        if (rect && x >= rect->left && x < rect->right && y >= rect->top && y < rect->bottom)
            send(reinterpret_cast<const void*>(e->wParam), static_cast<int>(e->lParam), nullptr);
        return false;
    }
    if (message == Event::EVENT_SAVEXML)
    {
        if (isGetLml())
            __OnGetHtmlEvent(e);
        return false;
    }
    return ItemSystem::OnEvent(message, e) || ItemEvent::OnEvent(message, e) || Item2D::OnEvent(message, e);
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
    {
        ItemThreads::canRelease(); // waits for the work of the item's threads
        return true;
    }
    if (GetRef() >= 2 || !ItemThreads::canRelease())
        return false;
    return !m_child || m_child->canRelease();
}

bool Item::__willSaveScriptParam()
{
    Item* parent = getParent();
    return parent ? parent->__willSaveScriptParam() : false;
}

script::CFUNRESULT Item::funtoparent(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r = script_callfunc(id, args, extra);
    if (r.IsCall())
        return r;
    // The ancestors are held while their members run: a member may take an
    // item out of the tree.
    for (script::VREFT<Item> item(getParent()); item; item = item->getParent())
    {
        r = item->script_callfunc(id, args, extra);
        if (r.IsCall())
            return r;
    }
    return script::CFUNRESULT(0);
}

script::CFUNRESULT Item::funtoparent(const char* name, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    return funtoparent(System::hascord(name, -1), args, extra);
}

script::CFUNRESULT Item::funtosub(int index, int id, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    if (!m_child)
        return script::CFUNRESULT(0);
    script::VREFT<Item> child(m_child->elementAt(index));
    if (!child)
        return script::CFUNRESULT(0);
    return child->script_callfunc(id, args, extra);
}

int Item::scriptprcallsub(const char* name, const script::Argument& args)
{
    if (!m_child)
        return 0;
    int ran = 0;
    // Index and hold: a procedure may add, remove or delete siblings.
    for (int i = 0; m_child && i < m_child->size(); ++i)
    {
        script::VREFT<Item> child(m_child->elementAt(i));
        if (child && !child->isDestroyed() && child->scriptprc(name, args).IsCall())
            ++ran;
    }
    return ran;
}

int Item::scriptprcallsub2(int objectType, const char* varName, const char* value, const char* name,
                           const script::Argument& args)
{
    if (!m_child)
        return 0;
    if (!value)
    {
        ixprobe::getInstance()->trace("scriptprcallsub2 err %s\n", name ? name : "");
        return -1;
    }
    if (!varName)
        return 0;
    int ran = 0;
    for (int i = 0; m_child && i < m_child->size(); ++i)
    {
        script::VREFT<Item> child(m_child->elementAt(i));
        if (!child || child->isDestroyed())
            continue;
        if (objectType != -1 && objectType != child->getObjectType())
            continue;
        script::VREF var = child->getVar(varName);
        if (!var)
            continue;
        script::CHashString text = var->to_string();
        const char* bytes = static_cast<const char*>(text);
        if (bytes && std::strcmp(bytes, value) == 0 && child->scriptprc(name, args).IsCall())
            ++ran;
    }
    return ran;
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
