// The live-item register, the memory listing and the markup dump.
#include "itemdiag.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "child.h"
#include "item.h"
#include "ixprobe.h"
#include "screen.h"
#include "system.h"
#include "xevent.h"
#include "xmem.h"

using qfx_singlebyte::XString;

xobjectvector<Item> g_LiveItems;

namespace
{
// Items that outlive the register at unload (static items of other source
// files) must not touch it once it is gone. Destroyed just before it.
bool g_liveItemsGone = false;
struct LiveItemsGuard
{
    ~LiveItemsGuard() { g_liveItemsGone = true; }
} g_liveItemsGuard;
} // namespace

void forgetLiveItem(Item* item)
{
    if (!g_liveItemsGone && g_LiveItems.size())
        g_LiveItems.remove(item);
}
std::map<std::string, int> g_HtmlClassCount;

void willShowAllItemInMem(int value)
{
    g_RecordAllItems = value;
    ixprobe::getInstance()->trace("设置内存对象记录：%d\n", value);
}

namespace
{
void put(xmem& buffer, const char* text)
{
    if (text)
        buffer.append(text);
}

void putNumber(xmem& buffer, long long value)
{
    char text[32];
    snprintf(text, sizeof text, "%lld", value);
    put(buffer, text);
}

// The item's markup text as the listing shows it.
XString markupOf(Item* item)
{
    XString text;
    item->getLmlstring("", text);
    return text;
}
} // namespace

XString ShowAllItemInMem()
{
    // Releasable items go first, so only the ones still held are listed.
    if (Screen::screen)
        Screen::screen->ItemSystem::__tidy();
    xmem buffer(__FILE__, __LINE__, "ShowAllItemInMem", 10240, 64);
    if (!g_RecordAllItems)
        put(buffer, "未设置列举内存所有系统对象\n");
    else
    {
        put(buffer, "列举内存所有系统对象:");
        putNumber(buffer, static_cast<long long>(g_LiveItems.size()));
        put(buffer, " \r\n");
        long long n = 0;
        for (size_t i = 0; i < g_LiveItems.size(); ++i)
        {
            Item* item = g_LiveItems.get(i);
            if (!item || item->isActive())
                continue;
            char head[64];
            snprintf(head, sizeof head, "\r\n%lld  0X%" PRIxPTR " ", ++n, reinterpret_cast<uintptr_t>(item));
            put(buffer, head);
            put(buffer, markupOf(item));
            put(buffer, " REF=");
            putNumber(buffer, item->GetRef());
            if (item->getName())
            {
                put(buffer, " name=");
                put(buffer, item->getName());
            }
            const char* file = item->getCreateFile();
            if (file && *file)
            {
                put(buffer, " file:");
                put(buffer, file);
                put(buffer, ";");
            }
            put(buffer, " x=");
            putNumber(buffer, item->getX());
            put(buffer, " y=");
            putNumber(buffer, item->getY());
            if (Item* parent = item->getParent())
            {
                put(buffer, " parent=");
                put(buffer, markupOf(parent));
                put(buffer, " ");
                put(buffer, parent->getName() ? parent->getName() : "no");
            }
        }
    }
    buffer.addByte(0);
    return XString(buffer.getBuf());
}

int countHtmlClass(const char* className, int amount)
{
    return g_HtmlClassCount[className ? className : ""] += amount;
}

void listClassCounts(XString& out, bool clear)
{
    char number[32];
    for (const auto& [name, count] : g_HtmlClassCount)
    {
        snprintf(number, sizeof number, " %d\r\n", count);
        out += name.c_str();
        out += number;
    }
    if (clear)
        g_HtmlClassCount.clear();
}

// The dump event carries the output text in wParam, the depth in x, the item
// counter in y, the filter (-1: visible items only) in result and the
// recursion flag in toChild.
void Item::__OnGetHtmlEvent(Event* e)
{
    static const int charClassId = System::hascord("CharClass", -1);
    XString* out = reinterpret_cast<XString*>(e->wParam);
    if (!out || !isGetLml())
        return;
    if (e->result == -1 && !isVisible())
        return;
    XString indent;
    for (intptr_t i = 0; i < e->x; ++i)
        indent += ' ';
    XString tag;
    getLmlstring(indent, tag);
    if (tag.GetLength() < 3 || ISTHISCLASS(charClassId))
    {
        *out += tag;
        return;
    }
    if (getName())
    {
        tag += ' ';
        tag += getName();
    }
    if (e->y > 0)
        *out += "\r\n";
    else
        g_HtmlClassCount.clear(); // a new dump starts
    ++e->y;
    *out += indent;
    *out += tag;
    *out += isVisible() ? " show " : " hide ";
    const char* cls = getLmlClassName();
    countHtmlClass(cls ? cls : "", 1);
    *out += "file:";
    *out += getCreateFile() ? getCreateFile() : "";
    *out += "; ";
    script::CFUNRESULT r = scriptprc("getLmlstring");
    if (r.IsCall())
        if (script::ScriptObject* value = r.to_scriptobject())
            *out += value->to_string().str();
    if (getChild() && e->toChild)
    {
        ++e->x;
        outEventToChild(e, true, false);
        --e->x;
        *out += "\r\n";
        *out += indent;
        *out += "</";
        *out += cls ? cls : "";
        *out += ">";
    }
    else if (!isEnableChild())
    {
        *out += "</";
        *out += cls ? cls : "";
        *out += ">";
    }
}
