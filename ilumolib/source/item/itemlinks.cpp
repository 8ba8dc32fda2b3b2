// Page links: what an address means (mail, an external page, an anchor of the
// page, script text or a page file) and into which item a page is loaded;
// and markup inserted before a child.
#include <cstring>
#include <string>

#include "child.h"
#include "item.h"
#include "ixprobe.h"
#include "shellopen.h"
#include "system.h"
#include "window.h"

namespace
{
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

Item* asItem(script::ScrivoObject* object) { return dynamic_cast<Item*>(object); }
} // namespace

bool Item::setHref(const char* address, const char* target, const char* script)
{
    static const int typeSetId = System::hascord("TypeSet2", -1);
    static const int htmlId = System::hascord("Html", -1);
    if (!address)
        return false;
    if (!target)
        target = "";
    // External addresses go through the runtime's shell-open service, which
    // opens only web (and here mail) addresses and refuses anything else
    // with a trace: a page must not start a local program or open a file.
    if (startsWith(address, "mailto:"))
    {
        lumo2::ShellOpen(address, lumo2::kShellMailto);
        return true;
    }
    if (!std::strcmp(target, "_ie") || !*target)
    {
        alert("href=%s", address);
        lumo2::ShellOpen(address, lumo2::kShellWeb);
        return true;
    }
    if (address[0] == '#')
    {
        Item* page = asItem(getThisClassInTop(typeSetId));
        if (!page)
            return true;
        Item* anchor = page->find(address + 1, 0);
        if (!anchor)
        {
            alert("do not find specify link:%s", address);
            return true;
        }
        // The anchor's position is in its parent's coordinates; taken into
        // the page's (the same for a direct child).
        int x = anchor->getX(), y = anchor->getY();
        if (Item* parent = anchor->getParent())
            parent->getPosOfParents(page, x, y);
        page->moveViewTo(0, -y);
        return true;
    }

    Item* into = nullptr;
    Window* window = getWindow();
    if (!std::strcmp(target, "_blank"))
        into = window ? window->__NEW(__FILE__, 448, "window", nullptr, true) : nullptr;
    else if (!std::strcmp(target, "_top"))
        into = window;
    else if (!std::strcmp(target, "_parent"))
    {
        Item* html = asItem(getThisClassInTop(htmlId));
        Item* above = html ? html->getParent() : nullptr;
        into = above ? asItem(above->getThisClassInTop(htmlId)) : nullptr;
    }
    else if (!std::strcmp(target, "_self"))
    {
        into = asItem(getThisClassInTop(htmlId));
        if (!into)
            into = this;
    }
    if (!into)
    {
        if (window)
            into = window->find(target, 1000);
        if (!into)
            into = asItem(getThisClassInTop(htmlId));
    }
    if (!into)
    {
        System::Print("set href target[%s] object no find\n", target);
        return true;
    }
    if (startsWith(address, "script:"))
    {
        lml(address + 7, nullptr, false);
        return true;
    }
    if (startsWith(address, "javascript:"))
    {
        lml(address + 11, nullptr, false);
        return true;
    }

    into->moveViewTo(0, 0);
    into->delAllChild();
    // The part after '#' names a place in the page, not a file: only the
    // part before it is loaded. The caller's text is left as it was.
    std::string file = address;
    const size_t hash = file.find('#', 1);
    if (hash != std::string::npos)
        file.resize(hash);
    if (script)
    {
        into->lml(script, nullptr, false);
        if (g_SystemLog)
            ixprobe::getInstance()->traceLevel(1, "href runscript:%s\n", script);
    }
    into->import(file.c_str());
    if (g_SystemLog)
    {
        const char* cls = into->getLmlClassName();
        ixprobe::getInstance()->traceLevel(1, "new web:%s href=%s\n", cls ? cls : "", address);
    }
    return true;
}

void Item::insertLml(const char* text, const char* file, Item* before)
{
    Child* list = getChild();
    if (list && before && indexOf(before) >= 0)
    {
        const int n = list->size();
        const int k = indexOf(before);
        lml(text, file, false);
        // The list may have been made or replaced by the markup.
        list = getChild();
        if (list && list->size() > n)
            list->moveItems(n, k, list->size() - n);
        return;
    }
    lml(text, file, false);
}
