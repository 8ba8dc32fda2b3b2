#pragma once
// Helpers of the item tree tests: a probe item that records what reaches it,
// a fixture with a screen, two windows and the message-box hook, and
// teardown of a tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "child.h"
#include "item.h"
#include "keeping_probe.h"
#include "screen.h"
#include "scrivomembers.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"
#include "xevent.h"

namespace itemtest
{
// A fresh window class with the given procedure, for tests that make
// native windows (each call a new name, unique in the program).
inline std::string registerTestWindowClass(WNDPROC proc = DefWindowProcA)
{
    static int n = 0;
    std::string name = "lumo2testwnd" + std::to_string(n++);
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name.c_str();
    EXPECT_NE(RegisterClassA(&wc), 0);
    return name;
}

template <class T> using Ref = script::VREFT<T>;

// An item that records paints, window changes, member calls and updates,
// and runs a test's hook when an event reaches it.
class Probe : public Item
{
    LUMO_SCRIPT_CLASS(Probe, "Probe", Item, Item)

public:
    Probe() = default;
    explicit Probe(std::string t) : tag(std::move(t)) {}

    void paint(Graphics*) override
    {
        if (paintLog)
            paintLog->push_back(tag);
    }
    bool OnEvent(uint32_t message, Event* e) override
    {
        if (message == Event::EVENT_CHGWND)
            ++windowChanges;
        seen.push_back(message);
        bool taken = takeEvents;
        if (onEvent)
            onEvent(*this, e);
        return taken || Item::OnEvent(message, e);
    }
    int OnAppend(Item*) override { return appendAnswer; }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("ping"))
        {
            ++pings;
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    void update() override
    {
        ++updates;
        if (onUpdate)
            onUpdate(*this);
    }

    std::string tag;
    std::vector<std::string>* paintLog = nullptr;
    std::vector<uint32_t> seen;
    int windowChanges = 0;
    int pings = 0;
    int updates = 0;
    int appendAnswer = 1;
    bool takeEvents = false;
    std::function<void(Probe&, Event*)> onEvent;
    std::function<void(Probe&)> onUpdate;
};

// Deletes a tree and lets the tidy pass drop it, as the window's teardown
// does; the caller then drops its own reference to the root.
inline void tearDown(Item* root)
{
    root->del();
    root->__tidy();
}

struct Box
{
    std::string text;
    std::string caption;
};

// A screen (Screen::screen) with two windows under it, and every message box
// answered and kept.
class TreeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldHook = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(Box{std::string(call.text), std::string(call.caption)});
                return IDOK;
            });
        screen = new Screen();
        Screen::screen = screen.get();
        windowA = new Window();
        windowB = new Window();
        windowA->setParent(screen.get(), nullptr);
        windowB->setParent(screen.get(), nullptr);
        startCount = ItemSystem::OBJECTCOUNT;
    }
    void TearDown() override
    {
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        screen = nullptr;
        EXPECT_EQ(Screen::screen, nullptr);
        platform_win::SetMessageBoxHook(m_oldHook);
    }

    // A new probe under parent (at the end).
    Probe* add(Item* parent, const std::string& tag, const char* name = nullptr)
    {
        Probe* p = new Probe(tag);
        if (name)
            p->setName(name);
        p->setParent(parent, nullptr);
        return p;
    }

    Ref<Screen> screen;
    Ref<Window> windowA;
    Ref<Window> windowB;
    std::vector<Box> boxes;
    int startCount = 0;

private:
    platform_win::MessageBoxHook m_oldHook;
};
} // namespace itemtest
