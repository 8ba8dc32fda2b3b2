/*
 * Gives gtest cases a live script window: SetUp registers the script classes once per process and
 * then makes a native window with a Window bound to it, and TearDown takes both down. Tests feed
 * script text through Run and read the window's own variables back through Var and Text.
 * DataTarget is an object such scripts can use; its setters write down each assignment, so order
 * and refusal can be checked. The hooks member catches boxes and log lines from before SetUp until
 * after TearDown.
 */
#pragma once
// A runtime window whose gml makes the plug-in's classes, with the boxes
// and log lines it shows caught, and "DataTarget": a script object with
// properties for data items to read and write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "item.h"
#include "itemclass.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "qfxmodule.h"
#include "scrivomembers.h"
#include "scrivoobject.h"
#include "window.h"
#include "winwindow.h"

// Properties "speed" (a number), "title" (a text), "rate" (write only,
// stored as text) and "locked" (a write that fails, read never answered).
// Every property write is listed in the order it came.
class DataTarget : public Item
{
    LUMO_SCRIPT_CLASS(DataTarget, "DataTarget", Item, Item)
    SCRIVO_MEMBER_TABLE(DataTarget, Item)

public:
    long speed = 0;
    std::string title;
    std::string rate;
    std::vector<std::string> writes;
};

inline const script::MemberTable& DataTarget::scriptMemberTable()
{
    using M = script::Members<DataTarget>;
    using A = script::MemberArgs;
    static const script::MemberTable t = script::MemberTable::make<DataTarget, Item>({
        M::getter("speed", [](DataTarget& d) -> script::Ret { return script::Ret::integer(d.speed); }),
        M::setter("speed",
                  [](DataTarget& d, A& a)
                  {
                      const std::string v(a.text(0));
                      d.speed = std::atol(v.c_str());
                      d.writes.push_back("speed=" + v);
                      return true;
                  }),
        M::getter("title", [](DataTarget& d) -> script::Ret { return script::Ret::text(d.title); }),
        M::setter("title",
                  [](DataTarget& d, A& a)
                  {
                      d.title = std::string(a.text(0));
                      d.writes.push_back("title=" + d.title);
                      return true;
                  }),
        M::setter("rate",
                  [](DataTarget& d, A& a)
                  {
                      d.rate = std::string(a.text(0));
                      d.writes.push_back("rate=" + d.rate);
                      return true;
                  }),
        M::setter("locked",
                  [](DataTarget& d, A& a)
                  {
                      // Listed although it fails, so a test can tell a refused write from one that
                      // was not tried.
                      d.writes.push_back("locked=" + std::string(a.text(0)));
                      return false;
                  }),
    });
    return t;
}

class NpcScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registered classes outlast a test, so a second SetUp must not add them again; the window
        // is made anew.
        static bool registered = false;
        if (!registered)
        {
            NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass);
            script::ScrivoObject::addClass("DataTarget", new DataTarget());
            registered = true;
        }
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "npcscript_test";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "npcscript_test", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
    }
    void TearDown() override
    {
        // Variables go first, then the children from last to first, so that removing one leaves
        // the indices still to visit as they were. The native window goes last because the script
        // window was built on it.
        window->_tidyVar();
        for (int i = window->node_size(); i-- > 0;)
            if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                child->del();
        window->del();
        window = nullptr;
        DestroyWindow(hwnd);
    }
    void Run(const std::string& text) { window->scripttxt(text.c_str()); }
    template <class T> T* Var(const char* name)
    {
        // The result is not owned: the local reference ends on return, so the pointer is good as
        // long as the window's variable holds the object. A missing name or another type gives
        // null.
        script::VREF v = window->getOwnVar(name);
        return v ? dynamic_cast<T*>(v.get()) : nullptr;
    }
    std::string Text(const char* name)
    {
        script::VREF v = window->getOwnVar(name);
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string("<none>");
    }

    NpcHooks hooks;
    HWND hwnd = nullptr;
    script::VREFT<Window> window;
};
