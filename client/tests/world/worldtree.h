#pragma once
// The fixture of the world object tests: the script tree with the game's
// classes, a room (a group item) in window A holding the event hub, and the
// tree's frames on the fake clock. A listener of the hub's events that is
// referable, as the components are.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "game/eventmgr/gameeventmgr.h"
#include "ieventmgr.h"
#include "keeping_probe.h"
#include "objptr.h"
#include "scripttree.h"

namespace worldtree
{
class TestListener : public EventListener, public IBeRefObject
{
public:
    ListenPos GetListenPos() override { return ListenPos{}; }
    bool OnListenEvent(GameEventRec* e) override
    {
        kinds.push_back(e->kind);
        if (onEvent)
            onEvent(e);
        return true;
    }
    // A reference as components hand it over: the listener pointer, linked
    // to the referable part.
    IObjPtrT<EventListener> Ref()
    {
        IObjPtrT<EventListener> r(static_cast<EventListener*>(this));
        r = static_cast<IBeRefObject*>(this);
        return r;
    }

    std::vector<int32_t> kinds;
    std::function<void(GameEventRec*)> onEvent;
};

class WorldTree : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        room = new Item();
        room->setName("room");
        room->setGroup(1);
        room->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        room = nullptr;
        harness.reset();
        ScriptTreeTest::TearDown();
    }
    // The hub under the room, created (its first frame run).
    GameEventMgr* addHub()
    {
        room->lml("hub = new CGameEventMgr;");
        auto* hub = dynamic_cast<GameEventMgr*>(room->getObjectOfValue("hub"));
        harness->frame();
        return hub;
    }
    // Frames, the clock moving step milliseconds before each.
    void frames(int n, uint64_t step) { harness->frames(n, step); }
    static bool traced(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        for (const std::string& line : keepingprobe::g_traced)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    static int tracedCount(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        int n = 0;
        for (const std::string& line : keepingprobe::g_traced)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

    std::unique_ptr<frameharness::FrameHarness> harness;
    script::VREFT<Item> room;
};
} // namespace worldtree
