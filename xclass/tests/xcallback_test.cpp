/*
 * Exercises counted callbacks and the two things that run them: the manager's queue, filled by
 * post() and emptied by pump(), and a timer list driven by update(). Small test classes note runs,
 * releases and destruction, so lifetimes can be checked after an object has gone. The manager and
 * the timer list are shared instances that outlast a test. The posting tests therefore pump once
 * before they begin, and the timer list test compares sizes with the one it found.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ixsystemTimer.h"
#include "xcallback.h"

namespace
{
// Raises the caller's flag on destruction, so a test can tell that the object went without
// touching its pointer. The flag must outlive the object.
class Tracked : public xobject
{
public:
    explicit Tracked(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Tracked() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }

private:
    bool* m_destroyed;
};

// Notes where and how often it ran and when it went.
class Recorder : public xcallback
{
public:
    explicit Recorder(std::atomic<bool>* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Recorder() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    void run() override
    {
        ++runs;
        thread = std::this_thread::get_id();
    }

    std::atomic<int> runs{0};
    // Not atomic, unlike runs: it relies on run() and the check that reads it being on the same
    // pumping thread.
    std::thread::id thread;

private:
    std::atomic<bool>* m_destroyed;
};

ixcallbackmgr* manager()
{
    return ixcallbackmgr::getInstance();
}

TEST(XCallback, NewCallbackHoldsItsTargetAndDefaults)
{
    bool targetGone = false;
    Tracked* target = new Tracked(&targetGone);
    // Without it the callback's drop would be the last one, and the count read after the block
    // would come from a deleted object.
    target->AddRef(); // the test's own reference
    {
        xcallback* cb = new xcallback(target);
        // The new callback goes from count 0 to 1 here, and the end of the block takes it back to
        // 0 and deletes it.
        xref<xcallback> ref(cb);
        EXPECT_EQ(cb->getref(), 1);
        EXPECT_EQ(cb->getTarget(), target);
        EXPECT_EQ(target->getref(), 2);
        EXPECT_EQ(cb->getId(), -1);
        EXPECT_TRUE(cb->getValue()->isEmpty());
        cb->setId(12);
        EXPECT_EQ(cb->getId(), 12);
        cb->setValue(xvar("v"));
        EXPECT_STREQ(cb->getValue()->getString(), "v");
    }
    EXPECT_EQ(target->getref(), 1); // the callback let go
    target->release(__FILE__, __LINE__, "test");
    EXPECT_TRUE(targetGone);
}

// Records the source position of the last release; never deletes itself.
class ReleaseProbe : public ixobject
{
public:
    void setReleaseFlag() override {}
    int getReleaseFlag() override { return 0; }
    int AddRef() override { return ++count; }
    int getref() override { return count; }
    int release(const char*, int line, const char* func) override
    {
        lastLine = line;
        lastFunc = func;
        return --count;
    }

    int count = 0;
    int lastLine = 0;
    std::string lastFunc;
};

TEST(XCallback, EndDropsTheTargetThroughItsReferencesDestructor)
{
    // It can live on the stack because its release only counts down, and so its fields stay
    // readable after the callback has gone.
    ReleaseProbe target;
    {
        xref<xcallback> cb(new xcallback(&target));
        EXPECT_EQ(target.count, 1);
    }
    EXPECT_EQ(target.count, 0);
    // 34 is the source line that the xref destructor hands to release, the same one the XRef tests
    // expect. Shifting lines above it in that header changes this number.
    EXPECT_EQ(target.lastLine, 34);
    EXPECT_EQ(target.lastFunc, "xref<class ixobject>::~xref");
}

TEST(XCallback, ObjectsByKeyAreHeldAndReplaced)
{
    bool firstGone = false, secondGone = false;
    // Both objects start with no reference; the callback takes the first one in setObject and
    // becomes their only owner.
    Tracked* first = new Tracked(&firstGone);
    Tracked* second = new Tracked(&secondGone);
    {
        xcallback cb;
        EXPECT_EQ(cb.getObject(0), nullptr);
        cb.setObject(0, first);
        cb.setObject(1, second);
        EXPECT_EQ(cb.getObject(0), first);
        EXPECT_EQ(first->getref(), 1); // getObject adds nothing
        cb.setObject(0, second);       // replaces and drops the first
        EXPECT_TRUE(firstGone);
        // The same object is now held under keys 0 and 1, and each key counts its own reference.
        EXPECT_EQ(second->getref(), 2);
        // Null empties a key and drops what it held. Key 0 still holds the object, so the count
        // falls from 2 to 1 and nothing is deleted.
        cb.setObject(1, nullptr);
        EXPECT_EQ(cb.getObject(1), nullptr);
        EXPECT_EQ(second->getref(), 1);
        EXPECT_EQ(cb.getObject(-5), nullptr);
    }
    EXPECT_TRUE(secondGone);
}

TEST(XCallback, DefaultRunWritesTheValue)
{
    xcallback cb;
    cb.setValue(xvar(3.14159));
    testing::internal::CaptureStdout();
    cb.run();
    // A number is written with three decimals, so 3.14159 is rounded to 3.142.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "xcallback run value=3.142\r\n");
}

// Posted from worker threads, callbacks run on the thread that pumps the
// manager, once each; the queue's reference is the last, so each goes after
// its run.
TEST(XCallback, PostedFromWorkersRunOnThePumpingThread)
{
    manager()->pump(); // start from an empty queue
    constexpr int kWorkers = 4;
    // Declared before kept, so the flags outlive the recorders whose destructors write to them,
    // even when a check ends the test early.
    std::atomic<bool> gone[kWorkers] = {};
    std::vector<xref<Recorder>> kept;
    for (int i = 0; i < kWorkers; ++i)
        kept.emplace_back(new Recorder(&gone[i]));
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i)
    {
        // A plain pointer is enough for the worker, as kept holds the recorder until after the
        // join.
        Recorder* cb = kept[i];
        workers.emplace_back(
            [cb, i]
            {
                // Both ways of posting are covered: workers 1 and 3 use post(), workers 0 and 2
                // use postWith() with two arguments.
                if (i % 2)
                    cb->post();
                else
                    cb->postWith(i, -i);
            });
    }
    // With every worker finished, all four posts are in the queue, so the single pump below must
    // return exactly 4.
    for (auto& w : workers)
        w.join();
    for (auto& cb : kept)
        EXPECT_EQ(cb->runs, 0); // nothing runs before the pump

    EXPECT_EQ(manager()->pump(), size_t(kWorkers));
    for (auto& cb : kept)
    {
        EXPECT_EQ(cb->runs, 1);
        EXPECT_EQ(cb->thread, std::this_thread::get_id());
    }
    EXPECT_EQ(manager()->pump(), 0u);

    // The recorders had to survive the pump for their runs and thread to be read. Clearing drops
    // the test's references, and each flag rises only if the queue has let go of its own.
    kept.clear();
    for (auto& g : gone)
        EXPECT_TRUE(g);
}

TEST(XCallback, ReleasedCallbackNeverRuns)
{
    // Takes out entries left by earlier tests, so that the 0 expected below speaks for this
    // callback alone.
    manager()->pump();
    std::atomic<bool> gone{false};
    Recorder* cb = new Recorder(&gone);
    std::thread([cb] { cb->post(); }).join(); // the queue holds the only reference
    // The flag has to be set after the post and before the pump, to show that it is looked at when
    // the entry's turn comes. The pump then deletes the callback, so only gone may be read
    // afterwards.
    cb->setReleaseFlag();
    EXPECT_EQ(manager()->pump(), 0u);
    EXPECT_TRUE(gone); // dropped without running
}

// The runtime's item, as the x-timer sees it.
class ItemTarget : public ixtimertarget
{
public:
    void setReleaseFlag() override {}
    int getReleaseFlag() override { return 0; }
    int AddRef() override { return ++refs; }
    int getref() override { return refs; }
    int release(const char*, int, const char*) override { return --refs; }

    bool isDestroyed() override { return destroyed; }
    // The two lists keep apart the two ways a timer can act on its item, so a test can see which
    // one was taken and with what text.
    void scriptprc(const char* name) override { procedures.push_back(name); }
    void lml(const char* text) override { scripts.push_back(text); }

    int refs = 0;
    bool destroyed = false;
    std::vector<std::string> procedures;
    std::vector<std::string> scripts;
};

TEST(XTimerItem, BareNameCallsTheProcedureAndAnythingElseRunsAsScript)
{
    struct Case
    {
        const char* text;
        bool procedure;
    };
    // Double-byte letters count as part of a bare name, while '=', parentheses, ';' or ',' turn
    // the text into a script.
    const Case cases[] = {
        {"OnTimer", true}, {"", true}, // the procedure with the empty name
        {"计时器", true},  {"a=1", false},       {"OnTimer()", false},
        {"f;g", false},    {"OnTimer,2", false}, {"x = 计时(1)", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ItemTarget item;
        {
            xtimeritem timer(&item, c.text);
            timer.AddRef(); // kept inside this test, never freed by a release
            EXPECT_EQ(item.refs, 1);
            timer.run();
            // A run on a living item leaves the timer unflagged, so it can run again.
            EXPECT_EQ(timer.getReleaseFlag(), 0);
        }
        EXPECT_EQ(item.refs, 0);
        if (c.procedure)
        {
            ASSERT_EQ(item.procedures.size(), 1u);
            EXPECT_EQ(item.procedures[0], c.text);
            EXPECT_TRUE(item.scripts.empty());
        }
        else
        {
            ASSERT_EQ(item.scripts.size(), 1u);
            EXPECT_EQ(item.scripts[0], c.text);
            EXPECT_TRUE(item.procedures.empty());
        }
    }
}

// A timer whose item has been deleted runs nothing, drops the item and
// leaves its timer list.
TEST(XTimerItem, DestroyedItemEndsTheTimer)
{
    ItemTarget item;
    ixtimerlist* list = ixsystemTimer::getInstance()->timerList(2);
    ASSERT_NE(list, nullptr);
    // The list is shared and may already hold entries, so later sizes are compared with this one,
    // not with 0.
    size_t entries = list->size();
    std::atomic<bool> gone{false};
    // Reports its own deletion. The list gets the only reference to it, so leaving the list is
    // what deletes it.
    struct Timer : xtimeritem
    {
        Timer(ixtimertarget* item, std::atomic<bool>* gone) : xtimeritem(item, "OnTick"), m_gone(gone) {}
        ~Timer() override { *m_gone = true; }
        std::atomic<bool>* m_gone;
    };
    // Due at 1000 and again 10 later, which is why the updates below pass 1000 and 1010.
    list->schedule(new Timer(&item, &gone), 1000, 10, 0); // without end
    EXPECT_EQ(list->size(), entries + 1);

    list->update(1000);
    EXPECT_EQ(item.procedures.size(), 1u);
    // Set between two due times: the next update still reaches the timer, which must then notice
    // the state of its item by itself.
    item.destroyed = true;
    list->update(1010);
    EXPECT_EQ(item.procedures.size(), 1u);
    EXPECT_TRUE(item.scripts.empty());
    EXPECT_EQ(item.refs, 0);
    EXPECT_EQ(list->size(), entries);
    EXPECT_TRUE(gone);
}
} // namespace
