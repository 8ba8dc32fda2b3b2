// Item2D's attached features: style classes replayed from the enclosing
// page, the fill image child and the scroll bars kept in two variables.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "cssclass.h"
#include "fillimgs.h"
#include "font.h"
#include "item.h"
#include "item2d.h"
#include "scriptvalue.h"
#include "system.h"

namespace
{
bool same(const char* a, const char* b)
{
    return a && strcasecmp(a, b) == 0;
}

std::string upper(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

const char* barVar(int which)
{
    return which == 1 ? "~~@SCROLLBAR_H" : "~~@SCROLLBAR_V";
}
} // namespace

// Style classes.

void Item2D::__addCssClass(const char* className)
{
    static const int htmlId = System::hascord("Html", -1);
    script::ScrivoObject* page = ISTHISCLASS(htmlId) ? this : getThisClassInTop(htmlId);
    if (!page)
        return;
    // The caller's text may be a script's shared string: the key is built
    // from a copy, the text itself is left as it is.
    std::string key;
    if (className && std::strstr(className, "STYLE_"))
        key = className;
    else if (className)
        key = "STYLE_." + upper(className);
    else
        key = "STYLE_" + upper(getLmlClassName());
    VREF found = page->getvalue(script::CHashString(key.c_str()));
    auto* css = dynamic_cast<CSSCLASS*>(found.get());
    if (!css)
        return;
    Item* me = dynamic_cast<Item*>(this);
    if (!me)
        return;
    script::VREFT<Item> keep(me);
    script::VREF cssKeep(css);
    for (int i = 0; i < css->size(); ++i)
    {
        const auto& [property, value] = css->at(i);
        const int id = System::hascord(property.c_str(), -1);
        script::ARGS args(value.c_str());
        if (!Font::script_callfunc(me, id, args, nullptr).IsCall())
            me->script_callfunc(id, args, nullptr);
    }
}

// The fill image.

void Item2D::setFillImg(const char* source)
{
    if (!source)
        return;
    script::VREFT<Item> fill(static_cast<ItemSystem*>(this)->find("~$FillImgs", 0));
    if (!fill)
    {
        fill = __NEW(__FILE__, __LINE__, "FillImgs", this, true);
        if (!fill)
        {
            System::Alert("err new FillImgs");
            return;
        }
    }
    if (const char* plus = std::strchr(source, '+'))
    {
        const std::string src(source, static_cast<size_t>(plus - source));
        fill->setSrc(src.c_str());
        alert("fill %s", plus + 1);
        fill->lml(plus + 1);
    }
    else
        fill->setSrc(source);
    fill->setSize("100%", "100%");
}

// Scroll bars.

namespace
{
void setBar(Item2D& item, const char* kind, int which)
{
    const char* var = barVar(which);
    if (same(kind, "no"))
    {
        if (Item* bar = item.getScrollBar(which); bar && bar != Item2D::__getPlaceholder())
        {
            script::VREFT<Item> keep(bar);
            bar->del();
        }
        // The variable always names an object: the placeholder stands in.
        item.setVar(var, Item2D::__getPlaceholder());
        return;
    }
    item.__setScrollBarsPresent();
    std::string cls =
        !kind || same(kind, "yes") ? (which == 1 ? "SystemScrollBarX" : "SystemScrollBarY") : kind;
    script::VREFT<Item> bar(item.__NEW(__FILE__, __LINE__, cls.c_str(), &item, true));
    if (!bar)
    {
        item.alert("do not find specify scroll's class[%s]\n", cls.c_str());
        return;
    }
    // An item that takes no children (a text) got the bar unattached; under
    // the item it stands beside it as on any other, where it is drawn.
    if (!bar->getParent())
        if (Item* self = dynamic_cast<Item*>(&item))
            bar->setParent(self, nullptr);
    bar->fun("setscrollbartype", script::ARGS(which == 1 ? "1" : "2"));
    item.setVar(var, bar.get());
}
} // namespace

void Item2D::setVScroll(const char* kind)
{
    setBar(*this, kind, 2);
}

void Item2D::setHScroll(const char* kind)
{
    setBar(*this, kind, 1);
}

void Item2D::setScroll(const char* kinds)
{
    if (!kinds)
        return;
    if (same(kinds, "no"))
    {
        setVScroll("no");
        setHScroll("no");
        return;
    }
    if (same(kinds, "yes") || same(kinds, "auto"))
    {
        setVScroll("yes");
        setHScroll("yes");
        return;
    }
    const char* semi = std::strchr(kinds, ';');
    if (!semi)
    {
        alert("setScroll's class need specify vertical and horizontal scroll. and box off by ';'.\n"
              "example:srcoll='myhscroll;myvscroll'");
        return;
    }
    const std::string horizontal(kinds, static_cast<size_t>(semi - kinds));
    const std::string vertical(semi + 1);
    setHScroll(horizontal.c_str());
    setVScroll(vertical.c_str());
}

void Item2D::delScrollBar(int which)
{
    if (System::ISEXIT())
        return;
    Item* bar = getScrollBar(which);
    if (!bar || bar == __getPlaceholder())
        return;
    script::VREFT<Item> keep(bar);
    setVar(barVar(which), __getPlaceholder());
    bar->del();
}
