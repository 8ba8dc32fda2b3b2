// Style texts of pages on arbitrary bytes: Html::addStyleDefine on a page
// root. (Applying a class calls the item's members by the names the text
// holds, any of them: that is left to the page tests.)
//
// Checks: nothing crashes or overflows; every class the text defines is a
// style class with pairs whose names are lower case and hold none of the
// characters that end a declaration. Each input gets a page of its own, so
// what one input defines is gone before the next and a run can go on for
// hours.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cssclass.h"
#include "webpage.h"

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// A few selectors the text may well hold, looked up after each run.
const char* const kProbes[] = {"STYLE_.A", "STYLE_.B", "STYLE_DIV", "STYLE_A", "STYLE_P", "STYLE_.X"};

void Run(const std::string& text)
{
    const script::VREFT<Html> root = new Html();
    root->addStyleDefine(text.c_str());
    for (const char* name : kProbes)
    {
        VREF v = root->getOwnVar(name);
        if (!v)
            continue;
        auto* css = dynamic_cast<CSSCLASS*>(v.get());
        Check(css != nullptr);
        for (int i = 0; i < css->size(); ++i)
        {
            const std::string& property = css->at(i).first;
            Check(!property.empty());
            for (char c : property)
                Check(!(c >= 'A' && c <= 'Z') && c != ':' && c != ';' && c != '\r' && c != '\n');
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(std::string(reinterpret_cast<const char*>(data), size));
    // The page's tables go now, not when the collector next runs: each input
    // ends with what it made released.
    script::ScrivoObject::collectGarbage();
    return 0;
}
