#pragma once
// A test item that keeps the real Item::update and records what the frame,
// deletion, tree calls and events do to it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "itemtest.h"
#include "scriptvalue.h"
#include "xmem.h"

namespace itemtest
{
class Unit : public Item
{
    LUMO_SCRIPT_CLASS(Unit, "Unit", Item, Item)

public:
    Unit() = default;
    explicit Unit(std::string t) : tag(std::move(t)) {}

    void OnCreated() override
    {
        ++created;
        if (onCreated)
            onCreated(*this);
    }
    void OnUpdate(unsigned long count) override
    {
        counts.push_back(count);
        if (onUpdate)
            onUpdate(*this, count);
    }
    bool OnDelete() override { return allowDelete; }
    void __OnGetHtmlEvent(Event*) override { ++htmlEvents; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        sent.emplace_back(static_cast<const char*>(data), static_cast<size_t>(length));
    }
    bool getShare(xmem* buffer) override
    {
        if (sharePayload.empty())
            return false;
        buffer->append(sharePayload.data(), sharePayload.size());
        return true;
    }
    // ping: handled only when answersPing; note(text): kept in log.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("ping") && answersPing)
        {
            ++pings;
            return script::CFUN_OK;
        }
        if (id == script::idOf("note"))
        {
            log.push_back(args[0] ? std::string(static_cast<const char*>(args[0]->to_string())) : "(null)");
            return script::CFUN_OK;
        }
        if (onCall && onCall(*this, id, args))
            return script::CFUN_OK;
        return Item::script_callfunc(id, args, extra);
    }
    void setShareState(uint8_t state) { m_share = state; }

    std::string tag;
    int created = 0;
    std::vector<unsigned long> counts;
    bool allowDelete = true;
    int htmlEvents = 0;
    std::vector<std::string> sent;
    std::string sharePayload;
    bool answersPing = false;
    int pings = 0;
    std::vector<std::string> log;
    std::function<void(Unit&)> onCreated;
    std::function<void(Unit&, unsigned long)> onUpdate;
    std::function<bool(Unit&, int, const script::Argument&)> onCall;
};

// A tree test that adds Units.
class UnitTest : public TreeTest
{
protected:
    // Scripts run on the items keep references to them until the engine
    // collects; the tree goes first, then the collection, then the check.
    void TearDown() override
    {
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    Unit* unit(Item* parent, const std::string& tag, const char* name = nullptr)
    {
        Unit* u = new Unit(tag);
        if (name)
            u->setName(name);
        u->setParent(parent, nullptr);
        return u;
    }
};
} // namespace itemtest
