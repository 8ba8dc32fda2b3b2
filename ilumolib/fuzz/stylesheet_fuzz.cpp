// Style texts of pages on arbitrary bytes: Html::addStyleDefine on a page
// root. (Applying a class calls the item's members by the names the text
// holds, any of them: that is left to the page tests.)
//
// Checks: nothing crashes or overflows; every class the text defines is a
// style class with pairs whose names are lower case and hold none of the
// characters that end a declaration.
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

struct Page
{
    script::VREFT<Html> root = new Html();
};

// A few selectors the text may well hold, looked up after each run.
const char* const kProbes[] = {"STYLE_.A", "STYLE_.B", "STYLE_DIV", "STYLE_A", "STYLE_P", "STYLE_.X"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Page page;
    const std::string text(reinterpret_cast<const char*>(data), size);
    page.root->addStyleDefine(text.c_str());
    for (const char* name : kProbes)
    {
        VREF v = page.root->getOwnVar(name);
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
        // Keep the classes small across runs.
        css->clear();
    }
    return 0;
}
