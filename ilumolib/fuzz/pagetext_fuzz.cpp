// Page text cut into character items on arbitrary bytes.
//
// Checks: a run never makes more items than its bytes plus the end item, a
// non-empty run ends with the end item, and where the characters are plain
// (no '&' or ';', no control bytes but line breaks, no lone lead bytes) cutting
// their markup again gives the same characters back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "charclass.h"
#include "child.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class Holder : public Item
{
    LUMO_SCRIPT_CLASS(Holder, "PageTextHolder", Item, Item)
};

std::vector<CharClass*> chars(Item* parent)
{
    std::vector<CharClass*> out;
    Child* list = parent->getChild();
    for (int i = 0; list && i < list->size(); ++i)
        if (auto* c = dynamic_cast<CharClass*>(list->elementAt(i)))
            out.push_back(c);
    return out;
}

// The characters as codes; a line feed item is a line break once written.
std::vector<std::string> codes(const std::vector<CharClass*>& items)
{
    std::vector<std::string> out;
    for (CharClass* c : items)
    {
        if (c->code() == 10)
            out.push_back("\r");
        else if (c->getSrc())
            out.push_back(c->getSrc());
        else
            out.push_back(std::string(1, static_cast<char>(c->code())));
    }
    return out;
}

bool plain(const std::vector<CharClass*>& items)
{
    for (CharClass* c : items)
    {
        const unsigned char code = c->code();
        // A ';' right after an entity would be taken as its end.
        if (code == '&' || code == ';' || (code < 32 && code != 0 && code != 10 && code != 13))
            return false;
        if (code >= 0x80 && !c->isDoubleByte())
            return false;
    }
    return true;
}

void release(Item* root)
{
    // Reserved markers refuse deletion; turn them into plain characters.
    for (CharClass* c : chars(root))
        if (c->code() == 2)
            c->setSrc("a");
    root->del();
    root->__tidy();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(std::string(reinterpret_cast<const char*>(data), size).c_str());

    script::VREFT<Holder> first(new Holder());
    CharClass::newString(text.c_str(), first.get(), CharClass::kPageMode, nullptr);
    const std::vector<CharClass*> items = chars(first.get());
    Check(items.size() <= text.size() + 1);
    Check(text.empty() ? items.empty() : (!items.empty() && items.back()->code() == 0));

    if (plain(items))
    {
        std::string markup;
        for (CharClass* c : items)
            c->getLmlstring(nullptr, markup);
        script::VREFT<Holder> second(new Holder());
        CharClass::newString(markup.c_str(), second.get(), CharClass::kPageMode, nullptr);
        const std::vector<CharClass*> again = chars(second.get());
        // An empty markup (only the end item) makes nothing at all.
        if (!markup.empty())
            Check(codes(again) == codes(items));
        release(second.get());
    }

    CharClass::newString(text.c_str(), first.get(), CharClass::kPlainTextMode, nullptr);
    release(first.get());
    return 0;
}
