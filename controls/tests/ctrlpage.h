#pragma once
// A page for the control tests: a framed, mouse-driven window holding a
// panel ("page") whose native note(text) writes "page:text" into the log.
// Controls are built from markup inside the panel, and their script
// procedures report with parent.note(...).
#include <string>

#include "item/padtest.h"
#include "scriptvalue.h"
#include "images.h"
#include "text.h"

namespace ctrltest
{
using itemtest::Log;
using itemtest::Pad;

class ControlPage : public itemtest::PadTest
{
protected:
    void SetUp() override
    {
        PadTest::SetUp();
        // The runtime's picture and text classes the controls make their
        // children of, as the window's start registers them.
        if (!script::ScrivoObject::hasClass("img"))
            script::ScrivoObject::addClass("img", new Images());
        if (!script::ScrivoObject::hasClass("text"))
            script::ScrivoObject::addClass("text", new Text());
        page = pad(windowA.get(), "page", 0, 0, 400, 300);
    }

    // Runs page markup in the panel and a frame, so creation completes;
    // answers the item of that name.
    Item* build(const std::string& markup, const char* name)
    {
        page->lml(markup.c_str(), "page.lml");
        frames->frame();
        return page->find(name, 0);
    }
    // A left click at a point of the window.
    void clickAt(int x, int y)
    {
        moveTo(x, y);
        frames->click();
    }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->fun(name, args);
    }
    static std::string src(Item* item)
    {
        const char* s = item ? item->getSrc() : nullptr;
        return s ? s : "";
    }

    Pad* page = nullptr;
};
} // namespace ctrltest
