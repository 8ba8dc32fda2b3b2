// The colour and style texts pages and scripts set on items, on arbitrary
// bytes: colour texts (with "parentbk" under a small tree) and the font and
// style names that parse their argument ("style", "font", "font-size",
// "line-height", "txtborder", "face", "font-family", "align", "valign").
//
// The first byte picks the name; the rest is the text. Checks: nothing
// crashes or overflows, a "#" colour is -1 or a 24-bit value, every name
// leaves the item with a font, and a border of size 0 is dropped.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "font.h"
#include "item.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Tree
{
    script::VREFT<Item> grand = new Item();
    script::VREFT<Item> parent = new Item();
    script::VREFT<Item> child = new Item();
    Tree()
    {
        grand->setBgcolor(0x00FF00);
        parent->setParent(grand.get(), nullptr);
        child->setParent(parent.get(), nullptr);
    }
};

const char* const kNames[] = {"style", "font",        "font-size", "size",  "line-height", "txtborder",
                              "face",  "font-family", "color",     "align", "valign"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree;
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Item* item = tree.child.get();

    const int colour = item->toRgb(text.c_str());
    if (!text.empty() && text[0] == '#')
        Check(colour == -1 || (colour >= 0 && colour <= 0xFFFFFF));

    const char* name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
    script::ARGS args(text.c_str());
    Font::script_callfunc(item, script::ScrivoObject::hascord(name, -1), args, nullptr);
    Font* font = item->getFont();
    Check(font != nullptr);
    item->setBorderColor(colour);
    item->setBorderSize(0);
    Check(font->getBorder() == nullptr);
    return 0;
}
