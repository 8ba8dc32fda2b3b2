#pragma once
// The game's event hub as the debug items meet it, and a tree to put them
// in. TestEvtMgr keeps a listener list per kind, delivers synchronously in
// list order to the listeners still alive, registers a listener only once
// (a dead entry is reused before a list grows), answers "getevtmgr" with a
// handle of its hub part and offers its hub and referable parts by
// interface id. The tree: a screen, a window (a group) and the frames of
// the tree on the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "child.h"
#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"
#include "qfxnativeobjects.h"
#include "screen.h"
#include "scrivomembers.h"
#include "window.h"

namespace gameevents
{
class TestEvtMgr : public Item, public IEventMgr, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(TestEvtMgr, "TestEvtMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(TestEvtMgr, Item)

public:
    // The item's count, not the referable part's link (IObjPtr reaches that
    // through its own base).
    using Item::AddRef;

    TestEvtMgr() : handle(IID_IEventMgr, static_cast<IEventMgr*>(this)) {}
    // As the game's hub: to index 1 among its parent's children, where the
    // string list looks for it.
    void OnCreated() override
    {
        Item::OnCreated();
        if (Item* parent = getParent())
            if (Child* siblings = parent->getChild())
                siblings->moveItemIndexTo(this, 1);
    }

    bool FireEvent(GameEventRec* e) override
    {
        ++fired[e->kind];
        std::vector<IObjPtrT<EventListener>>& list = lists[e->kind];
        for (size_t i = 0; i < list.size(); ++i)
            if (EventListener* l = list[i].Get())
                l->OnListenEvent(e);
        return true;
    }
    void Touch(void*) override {}
    void Clear() override { lists.clear(); }
    void AddListener(IObjPtrT<EventListener> listener, int kind) override
    {
        std::vector<IObjPtrT<EventListener>>& list = lists[kind];
        for (const IObjPtrT<EventListener>& e : list)
            if (e.IsValid() && e.GetPointer() == listener.GetPointer())
                return;
        for (IObjPtrT<EventListener>& e : list)
            if (!e.IsValid())
            {
                e = listener;
                return;
            }
        list.push_back(listener);
    }
    void Replay(EventListener*) override {}

    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == IID_IEventMgr)
            *out = static_cast<IEventMgr*>(this);
        else if (id == IID_IBeRefObject && !noRefPart)
            *out = static_cast<IBeRefObject*>(this);
        else
            return Item::QueryInterface2(id, out);
        return 1;
    }

    // Live entries of a kind.
    int Live(int kind)
    {
        int n = 0;
        for (const IObjPtrT<EventListener>& e : lists[kind])
            n += e.IsValid() ? 1 : 0;
        return n;
    }
    // Fires an event of a kind with a text and an integer value.
    void Fire(int kind, const char* text, int32_t value = 0)
    {
        GameEventRec e(kind);
        e.text = text;
        e.iValue = value;
        FireEvent(&e);
    }

    std::map<int, std::vector<IObjPtrT<EventListener>>> lists;
    std::map<int, int> fired;
    qfx::NativeCallHandle handle;
    // Answers the hub id but not the referable part.
    bool noRefPart = false;
};

inline const script::MemberTable& TestEvtMgr::scriptMemberTable()
{
    using M = script::Members<TestEvtMgr>;
    static const script::MemberTable t = script::MemberTable::make<TestEvtMgr, Item>({
        M::method("getevtmgr", [](TestEvtMgr& m, script::MemberArgs&)
                  { return script::Ret::integer(static_cast<long>(m.handle.handle())); }),
    });
    return t;
}

// A listener that keeps the texts of the events it hears.
class TextListener : public EventListener, public IBeRefObject
{
public:
    ListenPos GetListenPos() override { return {}; }
    bool OnListenEvent(GameEventRec* e) override
    {
        texts.emplace_back(e->text ? e->text : "(null)");
        return true;
    }
    IObjPtrT<EventListener> Ref()
    {
        IObjPtrT<EventListener> r(static_cast<EventListener*>(this));
        r = static_cast<IBeRefObject*>(this);
        return r;
    }
    std::vector<std::string> texts;
};

class Tree : public testing::Test
{
protected:
    void SetUp() override
    {
        screen = new Screen();
        Screen::screen = screen.get();
        window = new Window();
        window->setParent(screen.get(), nullptr);
        // The runtime's own classes ("item", "text"), as a window's start
        // registers them.
        InitAllClass(window.get());
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    }
    void TearDown() override
    {
        for (script::VREFT<Item>& i : made)
            if (i && !i->isDestroyed())
                i->del();
        made.clear();
        harness.reset();
        window->del();
        window = nullptr;
        screen->del();
        screen = nullptr;
        Screen::screen = nullptr;
    }
    // An item under parent (the window when null), created at the next
    // frame.
    template <class T> T* Add(T* item, Item* parent = nullptr, const char* name = nullptr)
    {
        item->setParent(parent ? parent : window.get(), nullptr);
        if (name)
            item->setName(name);
        made.emplace_back(item);
        return item;
    }
    // A hub named "GameEvtMgr" at index 1 under parent, behind a filler.
    TestEvtMgr* AddHub(Item* parent = nullptr)
    {
        Add(new Item(), parent);
        return Add(new TestEvtMgr(), parent, "GameEvtMgr");
    }
    void Frame() { harness->frame(); }
    // Two frames: a hub that moves itself among its siblings while they are
    // created can make the frame pass over the next one.
    void Create()
    {
        Frame();
        Frame();
    }
    // Deletes the item and lets the tree's tidy pass drop it, so that it is
    // destroyed once the test lets go of it.
    void Destroy(Item* item)
    {
        item->del();
        made.erase(
            std::remove_if(made.begin(), made.end(), [item](const auto& r) { return r.get() == item; }),
            made.end());
        harness->advance(2000);
        Frame();
    }

    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    std::unique_ptr<frameharness::FrameHarness> harness;
    std::vector<script::VREFT<Item>> made;
};
} // namespace gameevents
