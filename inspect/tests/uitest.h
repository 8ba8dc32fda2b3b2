#pragma once
// A window of the item tree run by the runtime's frame harness, the mouse
// attached, with the plug-in's classes and the runtime's "item" and "text"
// registered: where scroll bars and data lists are made by their script
// names and driven by pointer events that pass through the tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "item/itemtest.h"
#include "start.h"
#include "text.h"

namespace uitest
{
// An item whose script procedures write into a shared log through the
// native member "note".
class Note : public Item
{
    LUMO_SCRIPT_CLASS(Note, "UiTestNote", Item, Item)

public:
    explicit Note(std::vector<std::string>* l = nullptr) : log(l) {}
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("note"))
        {
            if (log)
                log->push_back(args[0] ? std::string(static_cast<const char*>(args[0]->to_string())) : "(null)");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string>* log;
};

class UiWindow : public itemtest::TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        if (!script::ScrivoObject::hasClass("item"))
            script::ScrivoObject::addClass("Item", new Item());
        if (!script::ScrivoObject::hasClass("text"))
            script::ScrivoObject::addClass("text", new Text());
        if (!script::ScrivoObject::hasClass("MyScrollBar"))
            InspectKitStart(&script::ScrivoObject::addClass);
        windowA->setSize(400, 300);
        frames = std::make_unique<frameharness::FrameHarness>(windowA.get());
        frames->attachMouse(windowA.get());
        frameharness::FrameHarness::moveTo(399, 299);
        frames->frame();
    }
    void TearDown() override
    {
        ItemEvent::__popDragItem();
        frames.reset();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // An item of a registered class under the window, made as a page makes
    // it.
    template <class T> T* Make(const char* className, int x, int y, int w, int h)
    {
        Item* made = windowA->__NEW(__FILE__, __LINE__, className, windowA.get(), true);
        T* t = dynamic_cast<T*>(made);
        EXPECT_NE(t, nullptr) << className;
        if (t)
        {
            t->setPos(x, y);
            t->setSize(w, h);
        }
        return t;
    }
    Note* MakeNote(const char* procedures)
    {
        Note* n = new Note(&notes);
        n->setParent(windowA.get(), nullptr);
        n->lml(procedures);
        return n;
    }
    void MoveTo(int x, int y)
    {
        frameharness::FrameHarness::moveTo(x, y);
        frames->frame();
    }
    // A left click at a window point, the pointer moved there first.
    void ClickAt(int x, int y)
    {
        MoveTo(x, y);
        frames->click();
        frames->frame();
    }
    // The lines traced since the last call, joined.
    static std::string TakeTrace()
    {
        std::lock_guard<std::mutex> hold(keepingprobe::g_lock);
        std::string out;
        for (const std::string& line : keepingprobe::g_traced)
            out += line;
        keepingprobe::g_traced.clear();
        return out;
    }
    std::vector<std::string> TakeNotes()
    {
        std::vector<std::string> out;
        out.swap(notes);
        return out;
    }

    std::unique_ptr<frameharness::FrameHarness> frames;
    std::vector<std::string> notes;
};
} // namespace uitest
