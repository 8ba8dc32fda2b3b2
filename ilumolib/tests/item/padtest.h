/*
 * Turns engine behaviour into a sequence of strings that a test can compare. Pads made by
 * PadTest::pad point at the fixture's one log, so entries from script, from C++ hooks and from
 * different items stand in the order they happened, and the tag tells who wrote each. A test
 * builds its pads, moves the pointer with moveTo, which also runs a frame, and then collects the
 * entries with take. Flags and callbacks on Pad choose which optional hooks write and what the key
 * hooks answer. The harness works on windowA, so it is set up after the window and released before
 * the tree is torn down.
 */
#pragma once
// Items that write what happens to them into one shared log: their script
// procedures call note(text), their hooks write "tag:hook". A fixture with a
// framed, mouse-driven window for scripted pointer sequences.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "itemtest.h"
#include "scriptvalue.h"

namespace itemtest
{
using Log = std::vector<std::string>;

class Pad : public Item
{
    LUMO_SCRIPT_CLASS(Pad, "Pad", Item, Item)

public:
    Pad() = default;
    Pad(std::string t, Log* l) : tag(std::move(t)), log(l) {}

    // Defines script procedures that write "tag:name" into the log.
    void scripts(std::initializer_list<const char*> names)
    {
        // For the name "go" this emits void go() { note('go'); }, so calling go() from script logs
        // "tag:go". Names are pasted in unescaped and must be valid script identifiers.
        std::string code;
        for (const char* n : names)
            code += std::string("void ") + n + "() { note('" + n + "'); }\n";
        lml(code.c_str());
    }

    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("note"))
        {
            // The first argument is tested before to_string is called on it; an empty one logs as
            // "tag:(null)".
            write(args[0] ? std::string(static_cast<const char*>(args[0]->to_string())) : "(null)");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    bool OnEvent(uint32_t message, Event* e) override
    {
        // The test's callback sees each message first. True ends the handling here; false lets
        // Item::OnEvent run as usual, so a callback can watch without interfering.
        if (onEvent && onEvent(*this, message, e))
            return true;
        return Item::OnEvent(message, e);
    }
    bool OnAcceptWndMsg(unsigned message, unsigned wParam, long lParam) override
    {
        write("wnd " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
        return keyAnswer;
    }
    bool OnKeyDown(int key) override
    {
        write("OnKeyDown " + std::to_string(key));
        return keyAnswer;
    }
    bool OnKeyUp(int key) override
    {
        write("OnKeyUp " + std::to_string(key));
        return keyAnswer;
    }
    bool OnKeyChar(int ch) override
    {
        write("OnKeyChar " + std::to_string(ch));
        return keyAnswer;
    }
    void OnFocus() override
    {
        if (focusHooks)
            write("+focus");
    }
    void OnLostFocus() override
    {
        if (focusHooks)
            write("-focus");
    }
    bool OnMouseDownL(MouseEvent* e, int x, int y) override
    {
        if (onDownL)
            onDownL(*this);
        return Item::OnMouseDownL(e, x, y);
    }
    bool OnMouseWhell(MouseEvent* e, int x, int y) override
    {
        write("wheel " + std::to_string(x) + "," + std::to_string(y));
        return Item::OnMouseWhell(e, x, y);
    }
    bool OnDrag(int dx, int dy) override
    {
        write("drag " + std::to_string(dx) + "," + std::to_string(dy));
        return Item::OnDrag(dx, dy);
    }
    void OnDraged() override { write("OnDraged"); }
    void OnMouseOver() override
    {
        if (hooks)
            write("over");
    }
    void OnMouseOut() override
    {
        if (hooks)
            write("out");
    }
    // Moves the item's download count by -n: only loads raise it, and a
    // test has none running.
    void lowerDownloads(int n)
    {
        for (int i = 0; i < n; ++i)
            _downloadok();
    }
    // A size of 0 x 0 then covers every point.
    void noClip() { setFlag(kClip, false); }
    void box(int x, int y, int w, int h)
    {
        setPos(x, y);
        setSize(w, h);
    }

    void write(const std::string& text)
    {
        // A default-constructed pad has no log and drops its entries silently.
        if (log)
            log->push_back(tag + ":" + text);
    }

    std::string tag;
    // Borrowed, not owned: the log must outlive the pad, whose hooks may write until it is gone.
    Log* log = nullptr;
    // The answer of OnAcceptWndMsg and the three key hooks, none of which goes on to Item.
    bool keyAnswer = false;
    bool hooks = false; // over and out
    bool focusHooks = false;
    std::function<void(Pad&)> onDownL;
    std::function<bool(Pad&, uint32_t, Event*)> onEvent;
};

// windowA (400 x 300) driven frame by frame with the mouse attached.
class PadTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        windowA->setSize(400, 300);
        frames = std::make_unique<frameharness::FrameHarness>(windowA.get());
        frames->attachMouse(windowA.get());
        // Parks the pointer on the last pixel inside the 400 x 300 window, and the frame after it
        // settles that position before the test begins.
        frameharness::FrameHarness::moveTo(399, 299);
        frames->frame();
    }
    void TearDown() override
    {
        ItemEvent::__popDragItem();
        frames.reset();
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    Pad* pad(Item* parent, const std::string& tag, int x, int y, int w, int h)
    {
        Pad* p = new Pad(tag, &log);
        p->setParent(parent, nullptr);
        p->box(x, y, w, h);
        return p;
    }
    // Moves the pointer and runs a frame.
    void moveTo(int x, int y)
    {
        // The qualified name is needed: a plain moveTo would find this method and recurse.
        frameharness::FrameHarness::moveTo(x, y);
        frames->frame();
    }
    Log take()
    {
        // Swapping empties the log, so each call returns what was written since the last one,
        // while the pads' pointers to the log stay valid.
        Log out;
        out.swap(log);
        return out;
    }

    Log log;
    std::unique_ptr<frameharness::FrameHarness> frames;
};
} // namespace itemtest
