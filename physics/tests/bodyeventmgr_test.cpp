// The body's event hub: which listeners an event reaches, what removal
// leaves in a list, dead listeners skipped and kept, and listeners that
// change the lists (or end the hub's owner) while an event is delivered.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bodyeventmgr.h"
#include "phyworld/phyalloc.h"

namespace
{
// Holds the one reference a new hub starts with and gives it back through Release, since the hub
// is counted and must not be deleted directly.
struct Hub
{
    Hub() : mgr(PHY_NEW("test") BodyEventMgr()) {}
    ~Hub()
    {
        if (mgr)
            mgr->Release();
    }
    BodyEventMgr* operator->() { return mgr; }
    BodyEventMgr* mgr;
};

// A listener that logs "name:number:a" into a shared list and may run a
// hook of the test when it is called.
class Named : public IBodyEventListener, public IBeRefObject
{
public:
    // The log is kept by reference, so it has to be declared before the listeners that write to
    // it.
    Named(std::string n, std::vector<std::string>& log) : name(std::move(n)), m_log(log) {}
    void OnHubEvent(int number, int32_t a, int32_t, uintptr_t) override
    {
        m_log.push_back(name + ":" + std::to_string(number) + ":" + std::to_string(a));
        // The hook runs after the entry is written, so when a hook fires the hub again the outer
        // call still stands before the nested ones in the log.
        if (hook)
            hook();
    }
    // The reference needs both assignments: the first names the listener to call, the second the
    // object whose end the reference can notice. That is how the hub can skip a listener that is
    // gone.
    BodyEventRef ref()
    {
        BodyEventRef r;
        r = static_cast<IBodyEventListener*>(this);
        r = static_cast<IBeRefObject*>(this);
        return r;
    }
    std::string name;
    std::function<void()> hook;

private:
    std::vector<std::string>& m_log;
};

// Turns a list into names by comparing addresses only. No target is called, a listener registered
// twice appears twice, and a target that is not among those given is left out.
std::vector<std::string> names(BodyEventMgr* hub, int number, const std::vector<Named*>& all)
{
    std::vector<std::string> out;
    for (IBodyEventListener* t : hub->Targets(number))
        for (Named* n : all)
            if (static_cast<IBodyEventListener*>(n) == t)
                out.push_back(n->name);
    return out;
}

// Removal moves the last entry into the gap and shortens the list, so the order is not kept: A, B,
// C without A becomes C, B. Delivery then follows the new order.
TEST(BodyEventMgr, RegistrationRemovalAndDeliveryByTable)
{
    struct Case
    {
        const char* what;
        // Builds the lists from A, B, C; then the hub fires 5 (a = 1).
        std::function<void(BodyEventMgr*, Named&, Named&, Named&)> build;
        std::vector<std::string> list5; // what list 5 holds afterwards
        std::vector<std::string> fired; // what firing 5 reached
    };
    const Case cases[] = {
        {"nothing registered for the number",
         [](BodyEventMgr* h, Named& a, Named&, Named&) { h->Register(6, a.ref()); },
         {},
         {}},
        {"A, B, C in order",
         [](BodyEventMgr* h, Named& a, Named& b, Named& c)
         {
             h->Register(5, a.ref());
             h->Register(5, b.ref());
             h->Register(5, c.ref());
         },
         {"A", "B", "C"},
         {"A:5:1", "B:5:1", "C:5:1"}},
        {"A, B, C minus A leaves C, B",
         [](BodyEventMgr* h, Named& a, Named& b, Named& c)
         {
             h->Register(5, a.ref());
             h->Register(5, b.ref());
             h->Register(5, c.ref());
             h->Unregister(5, &a);
         },
         {"C", "B"},
         {"C:5:1", "B:5:1"}},
        {"removing the last one",
         [](BodyEventMgr* h, Named& a, Named& b, Named&)
         {
             h->Register(5, a.ref());
             h->Register(5, b.ref());
             h->Unregister(5, &b);
         },
         {"A"},
         {"A:5:1"}},
        {"removal under another number changes nothing",
         [](BodyEventMgr* h, Named& a, Named&, Named&)
         {
             // Neither a number the listener is not registered for nor a null listener may disturb
             // list 5.
             h->Register(5, a.ref());
             h->Unregister(6, &a);
             h->Unregister(5, nullptr);
         },
         {"A"},
         {"A:5:1"}},
        {"a double registration fires twice and needs two removals",
         [](BodyEventMgr* h, Named& a, Named&, Named&)
         {
             h->Register(5, a.ref());
             h->Register(5, a.ref());
         },
         {"A", "A"},
         {"A:5:1", "A:5:1"}},
        {"one removal of a double registration",
         [](BodyEventMgr* h, Named& a, Named&, Named&)
         {
             h->Register(5, a.ref());
             h->Register(5, a.ref());
             h->Unregister(5, &a);
         },
         {"A"},
         {"A:5:1"}},
        {"UnregisterAll(B) removes one B per list",
         [](BodyEventMgr* h, Named& a, Named& b, Named& c)
         {
             h->Register(5, b.ref());
             h->Register(5, a.ref());
             h->Register(5, b.ref());
             h->Register(5, c.ref());
             h->Register(7, b.ref());
             h->Register(2, b.ref());
             // Only the first B of each list goes. In B, A, B, C the last entry C takes slot 0,
             // which leaves C, A, B, while lists 7 and 2 held a single B and end up empty.
             h->UnregisterAll(&b);
             EXPECT_EQ(h->Count(7), 0u);
             EXPECT_EQ(h->Count(2), 0u);
         },
         {"C", "A", "B"},
         {"C:5:1", "A:5:1", "B:5:1"}},
    };
    for (const Case& c : cases)
    {
        // Declared in this order, the hub goes first at the end of the iteration, then the
        // listeners, then the log they write to.
        std::vector<std::string> log;
        Named a("A", log), b("B", log), cc("C", log);
        Hub hub;
        c.build(hub.mgr, a, b, cc);
        EXPECT_EQ(names(hub.mgr, 5, {&a, &b, &cc}), c.list5) << c.what;
        hub->Fire(5, 1, 0, 0);
        EXPECT_EQ(log, c.fired) << c.what;
    }
}

TEST(BodyEventMgr, ADeadListenerIsSkippedAndStaysUntilUnregistered)
{
    std::vector<std::string> log;
    Hub hub;
    auto a = std::make_unique<Named>("A", log);
    Named b("B", log);
    // The address is kept from before the listener ends. It serves only as a value for Unregister
    // to compare and is not followed afterwards.
    IBodyEventListener* gone = a.get();
    hub->Register(5, a->ref());
    hub->Register(5, b.ref());
    a.reset();
    hub->Fire(5, 3, 0, 0);
    EXPECT_EQ(log, std::vector<std::string>{"B:5:3"});
    EXPECT_EQ(hub->Count(5), 2u) << "the dead reference stays";
    // Removed by the target it had; the live last one takes its place.
    hub->Unregister(5, gone);
    EXPECT_EQ(hub->Count(5), 1u);
    EXPECT_EQ(hub->Targets(5), std::vector<IBodyEventListener*>{&b});

    // A dead last reference moved into a gap keeps its target word, so it
    // can still be removed by it.
    auto c = std::make_unique<Named>("C", log);
    IBodyEventListener* goneToo = c.get();
    hub->Register(5, c->ref());
    c.reset();
    // The list is B and the dead C at this point, so removing B moves the dead entry into slot 0.
    // Its target address must survive the move, or the last Unregister would find nothing to
    // remove.
    hub->Unregister(5, &b);
    EXPECT_EQ(hub->Targets(5), std::vector<IBodyEventListener*>{goneToo});
    log.clear();
    hub->Fire(5, 0, 0, 0);
    EXPECT_TRUE(log.empty());
    hub->Unregister(5, goneToo);
    EXPECT_EQ(hub->Count(5), 0u);
}

// Hooks change list 5 in the middle of a delivery. When A removes itself the list becomes C, B; a
// plain walk by index would go on with slot 1, reach B and miss C. The expected log has C as well,
// and no listener twice. One that is removed before its turn is not called, and one that is added
// is reached in the same delivery.
TEST(BodyEventMgr, ListenersThatChangeTheListsWhileAnEventIsDeliveredSkipNoLiveListener)
{
    struct Case
    {
        const char* what;
        // Gives A, B, C (registered for 5 in that order) and D their hooks.
        std::function<void(BodyEventMgr*, Named&, Named&, Named&, Named&)> hooks;
        std::vector<std::string> fired;
        std::vector<std::string> after; // list 5 afterwards
    };
    const Case cases[] = {
        {"A unregisters itself",
         [](BodyEventMgr* h, Named& a, Named&, Named&, Named&)
         { a.hook = [h, &a] { h->Unregister(5, &a); }; },
         {"A:5:0", "B:5:0", "C:5:0"},
         {"C", "B"}},
        {"B unregisters itself and A",
         [](BodyEventMgr* h, Named& a, Named& b, Named&, Named&)
         {
             // B goes first, leaving A, C, then A goes and C drops to slot 0, behind the point the
             // delivery had reached. C must still get the event.
             b.hook = [h, &a, &b]
             {
                 h->Unregister(5, &b);
                 h->Unregister(5, &a);
             };
         },
         {"A:5:0", "B:5:0", "C:5:0"},
         {"C"}},
        {"A unregisters C before C is reached",
         [](BodyEventMgr* h, Named& a, Named&, Named& c, Named&)
         { a.hook = [h, &c] { h->Unregister(5, &c); }; },
         {"A:5:0", "B:5:0"},
         {"A", "B"}},
        {"A registers D, which is reached in the same delivery",
         [](BodyEventMgr* h, Named& a, Named&, Named&, Named& d)
         {
             a.hook = [h, &d, done = false]() mutable
             {
                 // exchange returns the old flag and sets it, so D is registered once however
                 // often A is called.
                 if (!std::exchange(done, true))
                     h->Register(5, d.ref());
             };
         },
         {"A:5:0", "B:5:0", "C:5:0", "D:5:0"},
         {"A", "B", "C", "D"}},
        {"B fires the hub again, whose A unregisters itself",
         [](BodyEventMgr* h, Named& a, Named& b, Named&, Named&)
         {
             // The flag stops B from firing without end. The outer delivery calls A and B; the
             // nested one calls A, which now removes itself, then B, which returns at once, then
             // C. Back in the outer delivery C is still due, so it appears twice in the log.
             b.hook = [h, &a, done = false]() mutable
             {
                 if (std::exchange(done, true))
                     return;
                 a.hook = [h, &a] { h->Unregister(5, &a); };
                 h->Fire(5, 0, 0, 0);
             };
         },
         {"A:5:0", "B:5:0", "A:5:0", "B:5:0", "C:5:0", "C:5:0"},
         {"C", "B"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> log;
        Named a("A", log), b("B", log), cc("C", log), d("D", log);
        Hub hub;
        hub->Register(5, a.ref());
        hub->Register(5, b.ref());
        hub->Register(5, cc.ref());
        c.hooks(hub.mgr, a, b, cc, d);
        hub->Fire(5, 0, 0, 0);
        EXPECT_EQ(log, c.fired) << c.what;
        EXPECT_EQ(names(hub.mgr, 5, {&a, &b, &cc, &d}), c.after) << c.what;
    }
}

TEST(BodyEventMgr, AReceiverMayEndTheHubsOwner)
{
    std::vector<std::string> log;
    Named a("A", log), b("B", log);
    // A bare pointer instead of the Hub helper, because the hook gives back the only reference and
    // the helper would release it a second time.
    BodyEventMgr* hub = PHY_NEW("test") BodyEventMgr();
    hub->Register(9, a.ref());
    hub->Register(9, b.ref());
    // The owner lets go of its hub during the delivery; the delivery ends
    // normally and the hub goes after it (the sanitizer build checks).
    a.hook = [&hub] { hub->Release(); };
    // Fire is called on a copy of the pointer and keeps the hub alive until it returns, which is
    // why B still gets the event. After that neither pointer may be used.
    BodyEventMgr* firing = hub;
    firing->Fire(9, 0, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"A:9:0", "B:9:0"}));
}
} // namespace
