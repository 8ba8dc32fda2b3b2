// Weak references: linked, copied, emptied, and the two orders of
// destruction, checked on the references and on the target's own list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "ieventmgr.h"
#include "objptr.h"

namespace
{
// Being an IBeRefObject is all a target needs: it keeps the list of references linked to it, and
// RefCount gives the length of that list.
struct Target : IBeRefObject
{
    int value = 7;
};

// A listener whose referable part is a separate base, as items have it.
struct Listener : EventListener, IBeRefObject
{
    ListenPos GetListenPos() override { return {}; }
    bool OnListenEvent(GameEventRec* e) override
    {
        // The kinds are kept in order of arrival, so a test can check both which events came and
        // how many times.
        kinds.push_back(e->kind);
        return true;
    }
    std::vector<int> kinds;
};

// Each case is checked from both sides: the references that read valid and the target's own count
// must both equal the number that build returns.
TEST(ObjPtr, ReferencesFollowTheirTarget)
{
    struct Case
    {
        const char* what;
        // Builds references to t and answers how many should read valid.
        std::function<int(Target& t, std::vector<std::unique_ptr<IObjPtr>>& refs)> build;
    };
    const Case cases[] = {
        {"link",
         [](Target& t, auto& refs)
         {
             refs.push_back(std::make_unique<IObjPtr>());
             *refs[0] = &t;
             return 1;
         }},
        {"copy",
         [](Target& t, auto& refs)
         {
             // This reference dies when the lambda returns and must take its entry with it, so the
             // target counts 2 and not 3.
             IObjPtr a;
             a = &t;
             refs.push_back(std::make_unique<IObjPtr>(a));
             refs.push_back(std::make_unique<IObjPtr>());
             *refs[1] = *refs[0];
             return 2;
         }},
        {"copy of an invalid reference",
         [](Target&, auto& refs)
         {
             // Copying an unlinked reference must add no entry to any list, so the target still
             // counts 0.
             IObjPtr empty;
             refs.push_back(std::make_unique<IObjPtr>(empty));
             refs.push_back(std::make_unique<IObjPtr>());
             *refs[1] = empty;
             return 0;
         }},
        {"assign null",
         [](Target& t, auto& refs)
         {
             refs.push_back(std::make_unique<IObjPtr>());
             *refs[0] = &t;
             *refs[0] = static_cast<IBeRefObject*>(nullptr);
             return 0;
         }},
        {"relink to the same target twice",
         [](Target& t, auto& refs)
         {
             // The second assignment must not leave a second entry for the same reference, or the
             // target would count 2 where one reference is valid.
             refs.push_back(std::make_unique<IObjPtr>());
             *refs[0] = &t;
             *refs[0] = &t;
             return 1;
         }},
    };
    for (const Case& c : cases)
    {
        // The target lives on the heap so that it can be destroyed while the references in refs
        // are still alive.
        auto t = std::make_unique<Target>();
        std::vector<std::unique_ptr<IObjPtr>> refs;
        const int valid = c.build(*t, refs);
        int seen = 0;
        for (const auto& r : refs)
        {
            seen += r->IsValid() ? 1 : 0;
            EXPECT_EQ(r->GetObj(), r->IsValid() ? t.get() : nullptr) << c.what;
        }
        EXPECT_EQ(seen, valid) << c.what;
        EXPECT_EQ(t->RefCount(), valid) << c.what;

        // Target destroyed first: every reference reads invalid and null.
        t.reset();
        for (const auto& r : refs)
        {
            EXPECT_FALSE(r->IsValid()) << c.what;
            EXPECT_EQ(r->GetObj(), nullptr) << c.what;
        }
    }
}

TEST(ObjPtr, AReferenceDestroyedFirstLeavesTheTargetsList)
{
    auto t = std::make_unique<Target>();
    auto a = std::make_unique<IObjPtr>();
    auto b = std::make_unique<IObjPtr>();
    auto c = std::make_unique<IObjPtr>();
    *a = t.get();
    *b = t.get();
    *c = t.get();
    ASSERT_EQ(t->RefCount(), 3);
    b.reset(); // from the middle of the list
    EXPECT_EQ(t->RefCount(), 2);
    // With the middle entry gone, the two that were its neighbours must still unlink cleanly, here
    // in the reverse order of linking.
    c.reset();
    a.reset();
    EXPECT_EQ(t->RefCount(), 0);
    // Its destruction touches nothing freed (the sanitizer build checks).
    t.reset();
}

TEST(ObjPtr, MovingAReferenceToAnotherTargetLeavesTheFirst)
{
    Target one;
    Target two;
    IObjPtr r;
    r = &one;
    r = &two;
    EXPECT_EQ(one.RefCount(), 0);
    EXPECT_EQ(two.RefCount(), 1);
    // The copy makes a second entry with two. Assigning &one then moves only the copy, so r stays
    // linked to two.
    IObjPtr copy(r);
    copy = &one;
    EXPECT_EQ(one.RefCount(), 1);
    // DelSelf empties the references although two itself lives until the end of the test. Only r
    // is affected, because the copy now belongs to one.
    two.DelSelf();
    EXPECT_FALSE(r.IsValid());
    EXPECT_TRUE(copy.IsValid());
}

TEST(ObjPtr, TenThousandLinksDestroyedInRandomOrderLeaveNoEntry)
{
    auto t = std::make_unique<Target>();
    std::vector<std::unique_ptr<IObjPtr>> refs;
    for (int i = 0; i < 10000; ++i)
    {
        refs.push_back(std::make_unique<IObjPtr>());
        // The entry before a copy is always linked directly: i = 2 copies refs[1], i = 5 copies
        // refs[4]. A copy must count like any other link, so the total is still 10000.
        if (i % 3 == 2)
            *refs.back() = *refs[size_t(i - 1)]; // some are copies
        else
            *refs.back() = t.get();
    }
    ASSERT_EQ(t->RefCount(), 10000);
    // The fixed seed starts every run from the same random sequence, so a failure can be repeated.
    std::mt19937 rng(148);
    std::shuffle(refs.begin(), refs.end(), rng);
    // Half go before the target, in random order; the target then empties
    // the rest, which are destroyed afterwards (the sanitizer build checks
    // that nothing freed is touched).
    for (int i = 0; i < 5000; ++i)
        refs.pop_back();
    EXPECT_EQ(t->RefCount(), 5000);
    t.reset();
    for (const auto& r : refs)
        EXPECT_FALSE(r->IsValid());
    // The references the target has emptied are shuffled again, so they are not destroyed in the
    // order left by the first shuffle.
    std::shuffle(refs.begin(), refs.end(), rng);
    refs.clear();

    // All of them before the target.
    t = std::make_unique<Target>();
    for (int i = 0; i < 10000; ++i)
    {
        refs.push_back(std::make_unique<IObjPtr>());
        *refs.back() = t.get();
    }
    std::shuffle(refs.begin(), refs.end(), rng);
    while (!refs.empty())
    {
        refs.pop_back();
        // The count is compared at 7500, 5000, 2500 and 0 references left, which catches a lost or
        // doubled entry before the end.
        if (refs.size() % 2500 == 0)
        {
            EXPECT_EQ(t->RefCount(), static_cast<int>(refs.size()));
        }
    }
    EXPECT_EQ(t->RefCount(), 0);
}

TEST(ObjPtr, TypedReferencesCopyTheLinkOnlyWhileValid)
{
    auto l = std::make_unique<Listener>();
    IObjPtrT<EventListener> r;
    // Listener converts to both of its bases, so the cast picks the assignment: an EventListener
    // pointer is only stored, an IBeRefObject pointer makes the link.
    r = static_cast<EventListener*>(l.get());
    EXPECT_FALSE(r.IsValid()) << "a stored pointer is not linked yet";
    EXPECT_EQ(r.GetPointer(), l.get());
    // Get answers the stored pointer only while the link is valid, whereas GetPointer answers it
    // in either case.
    EXPECT_EQ(r.Get(), nullptr);
    r = static_cast<IBeRefObject*>(l.get());
    ASSERT_TRUE(r.IsValid());
    EXPECT_EQ(r.Get(), l.get());

    IObjPtrT<EventListener> copy(r);
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(copy.Get(), l.get());
    GameEventRec e(GEVT_NAMED_INT);
    EXPECT_TRUE(copy->OnListenEvent(&e));
    // 22 is the value of GEVT_NAMED_INT, which the record took from its constructor.
    EXPECT_EQ(l->kinds, std::vector<int>{22});

    // Storing a new pointer drops the link.
    IObjPtrT<EventListener> other(r);
    other = static_cast<EventListener*>(l.get());
    EXPECT_FALSE(other.IsValid());
    // The two entries are r and copy. The one that other gained when it was copied from r went
    // with its link.
    EXPECT_EQ(l->RefCount(), 2);

    l.reset();
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.Get(), nullptr);
    IObjPtrT<EventListener> late;
    late = r;
    EXPECT_FALSE(late.IsValid()) << "the link is copied only while the source is valid";
    // The listener is already destroyed here, so the stored pointers are only compared and must
    // not be used to reach it.
    EXPECT_EQ(late.GetPointer(), r.GetPointer()) << "the pointer is copied";
    late = nullptr;
    EXPECT_EQ(late.GetPointer(), nullptr);
}

TEST(EventHub, AFreshRecordHoldsTheDefaults)
{
    GameEventRec e(GEVT_DBGTEXT);
    // The kind comes from the constructor argument, and 10000 is the value of GEVT_DBGTEXT.
    EXPECT_EQ(e.kind, 10000);
    EXPECT_EQ(e.pos[0], 0.0f);
    EXPECT_EQ(e.pos[1], 0.0f);
    EXPECT_EQ(e.pos[2], 0.0f);
    // Unlike the other numbers of a fresh record, this one starts at -1 and not at 0.
    EXPECT_EQ(e.fParam, -1.0f);
    EXPECT_EQ(e.nParam1, 0);
    EXPECT_EQ(e.iValue, 0);
    EXPECT_EQ(e.nParam2, 0);
    EXPECT_EQ(e.text, nullptr);
    // The interface ids are held against literal numbers, so a changed id shows up here.
    EXPECT_EQ(IID_IEventMgr, 0xbcb684905e88469aull);
    EXPECT_EQ(IID_IBeRefObject, 0xb05e8d3987428647ull);
}
} // namespace

namespace
{
// The smallest hub over the interface: entries are typed weak references
// taken by value, dead ones skipped and reused, as the game's hub keeps them.
class SmallHub : public IEventMgr
{
public:
    // Get answers null for an entry whose listener is gone, so only living listeners are called.
    // Their answers are ignored, and the result is true even when nobody listens.
    bool FireEvent(GameEventRec* e) override
    {
        for (auto& entry : m_entries[e->kind])
            if (EventListener* l = entry.Get())
                l->OnListenEvent(e);
        return true;
    }
    void Touch(void*) override {}
    void Clear() override { m_entries.clear(); }
    // The first dead entry of the kind is overwritten before the list is allowed to grow. The
    // parameter is a reference with a link of its own, which ends with the call, while the stored
    // copy keeps its link to the listener.
    void AddListener(IObjPtrT<EventListener> r, int kind) override
    {
        auto& list = m_entries[kind];
        for (auto& entry : list)
            if (!entry.IsValid())
            {
                entry = r;
                return;
            }
        list.push_back(r);
    }
    void Replay(EventListener*) override {}
    // Dead entries are counted too, which is how a test can tell reuse from growth.
    size_t Entries(int kind) { return m_entries[kind].size(); }

private:
    std::map<int, std::vector<IObjPtrT<EventListener>>> m_entries;
};

// The pointer must be stored before the link is made, because storing a pointer drops the link. In
// the other order the result would be invalid and the hub would skip it.
IObjPtrT<EventListener> RefTo(Listener& l)
{
    IObjPtrT<EventListener> r;
    r = static_cast<EventListener*>(&l);
    r = static_cast<IBeRefObject*>(&l);
    return r;
}
} // namespace

TEST(EventHub, AListenerThatIsGoneIsSkippedAndItsEntryReused)
{
    SmallHub hub;
    // This listener is on the heap so that it can be destroyed while the hub still holds its
    // entry.
    auto first = std::make_unique<Listener>();
    Listener second;
    hub.AddListener(RefTo(*first), GEVT_DBGCMD);
    hub.RemoveListener(RefTo(second), GEVT_DBGCMD); // the interface's own body does nothing
    GameEventRec e(GEVT_DBGCMD);
    e.text = "cmd";
    hub.FireEvent(&e);
    EXPECT_EQ(first->kinds, std::vector<int>{18});
    first.reset();
    hub.FireEvent(&e); // the dead entry is skipped
    hub.AddListener(RefTo(second), GEVT_DBGCMD);
    EXPECT_EQ(hub.Entries(GEVT_DBGCMD), 1u) << "the dead entry was reused";
    hub.FireEvent(&e);
    // Exactly one event is expected, since second was added only after the first two had been
    // fired. 18 is the value of GEVT_DBGCMD.
    EXPECT_EQ(second.kinds, std::vector<int>{18});
}
