// Task threads: slices, nesting, restarts, resets that unwind, exceptions,
// stale handles and names, each on a small owner object like the NPC's
// plan executor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "kitlib_test_util.h"
#include "taskthread.h"

using kitlibtest::TraceCapture;

namespace
{
// Counts live instances: shows that an abandoned run's locals are destroyed.
struct Counted
{
    Counted() { ++live; }
    ~Counted() { --live; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    static inline int live = 0;
};

// An owner whose body records the steps it passes.
struct Job
{
    std::vector<std::string> steps;
    int yields = 0;
    int handle = -1;
    int child = -1; // a task this one drives, or -1
    const char* name = nullptr;
    bool throwAfterFirst = false;
};

void YieldingBody(void* object)
{
    Job* job = static_cast<Job*>(object);
    Counted local;
    if (job->name)
        SetTaskThreadName(job->name);
    job->steps.push_back("start");
    for (int i = 0; i < job->yields; ++i)
    {
        if (job->child >= 0)
            RunTaskThread(job->child);
        job->steps.push_back("yield " + std::to_string(i));
        YieldThread();
        if (job->throwAfterFirst)
            throw std::runtime_error("bad step");
    }
    job->steps.push_back("end");
}

// Runs slices until the task finishes; the number of slices.
int SlicesToFinish(int handle)
{
    for (int slices = 1; slices < 100; ++slices)
        if (RunTaskThread(handle) == TASKTHREAD_FINISHED)
            return slices;
    return -1;
}

TEST(TaskThread, ABodyThatYieldsThreeTimesNeedsFourSlices)
{
    Job job;
    job.yields = 3;
    const int h = CreateTaskThread(&job, YieldingBody, false);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(job.steps.empty()) << "nothing runs before the first slice";
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"start", "yield 0"}));
    EXPECT_EQ(SlicesToFinish(h), 3);
    EXPECT_EQ(job.steps.back(), "end");
    EXPECT_EQ(Counted::live, 0);

    // A returned body starts afresh on the next slice.
    job.steps.clear();
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"start", "yield 0"}));
    CloseTaskThread(h);
    EXPECT_EQ(Counted::live, 0) << "closing unwinds the suspended run";
}

TEST(TaskThread, NestedTasksAdvanceOneStepPerOuterSlice)
{
    // An executor-like task runs an action task that runs another.
    Job inner, middle, outer;
    inner.yields = middle.yields = outer.yields = 2;
    inner.handle = CreateTaskThread(&inner, YieldingBody, false);
    middle.handle = CreateTaskThread(&middle, YieldingBody, false);
    outer.handle = CreateTaskThread(&outer, YieldingBody, false);
    middle.child = inner.handle;
    outer.child = middle.handle;

    EXPECT_EQ(RunTaskThread(outer.handle), TASKTHREAD_SUSPENDED);
    // Each YieldThread went back to its own caller: every level made one step.
    EXPECT_EQ(outer.steps, (std::vector<std::string>{"start", "yield 0"}));
    EXPECT_EQ(middle.steps, (std::vector<std::string>{"start", "yield 0"}));
    EXPECT_EQ(inner.steps, (std::vector<std::string>{"start", "yield 0"}));

    EXPECT_EQ(RunTaskThread(outer.handle), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(outer.steps.back(), "yield 1");
    EXPECT_EQ(middle.steps.back(), "yield 1");
    EXPECT_EQ(inner.steps.back(), "yield 1");

    EXPECT_EQ(RunTaskThread(outer.handle), TASKTHREAD_FINISHED);
    EXPECT_EQ(outer.steps.back(), "end");
    EXPECT_EQ(middle.steps.back(), "yield 1") << "the middle task was not run in the last slice";
    EXPECT_EQ(inner.steps.back(), "yield 1");
    for (int h : {outer.handle, middle.handle, inner.handle})
        CloseTaskThread(h);
    EXPECT_EQ(Counted::live, 0);
}

TEST(TaskThread, ResetUnwindsTheSuspendedRunAndRestartsIt)
{
    Job job;
    job.yields = 3;
    const int h = CreateTaskThread(&job, YieldingBody, false);
    RunTaskThread(h);
    RunTaskThread(h);
    EXPECT_EQ(Counted::live, 1) << "the body's local lives while it is suspended";
    ResetThread(h);
    EXPECT_EQ(Counted::live, 0) << "its destructor ran";
    job.steps.clear();
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"start", "yield 0"}));
    // Reset of a task that has not started, or has finished, just restarts.
    ResetThread(h);
    ResetThread(h);
    EXPECT_EQ(SlicesToFinish(h), 4);
    CloseTaskThread(h);
    EXPECT_EQ(Counted::live, 0);
}

struct SelfResetting
{
    int handle = -1;
    int starts = 0;
};

void SelfResettingBody(void* object)
{
    auto* s = static_cast<SelfResetting*>(object);
    Counted local;
    ++s->starts;
    ResetThread(s->handle); // takes effect once the body yields
    YieldThread();
    ADD_FAILURE() << "a reset run must not resume";
}

TEST(TaskThread, ResetFromInsideTheTaskTakesEffectWhenItYields)
{
    SelfResetting s;
    s.handle = CreateTaskThread(&s, SelfResettingBody, false);
    EXPECT_EQ(RunTaskThread(s.handle), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(RunTaskThread(s.handle), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(s.starts, 2);
    CloseTaskThread(s.handle);
}

TEST(TaskThread, AnExceptionEndsTheBodyAndTheNextSliceStartsAfresh)
{
    Job job;
    job.yields = 3;
    job.throwAfterFirst = true;
    job.name = "thrower";
    const int h = CreateTaskThread(&job, YieldingBody, false);
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    TraceCapture trace;
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_FINISHED);
    EXPECT_NE(trace.text().find("task thread [thrower] ended by an exception std::runtime_error: bad step"),
              std::string::npos)
        << trace.text();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"start", "yield 0"}));
    job.steps.clear();
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(job.steps, (std::vector<std::string>{"start", "yield 0"}));
    CloseTaskThread(h);
}

TEST(TaskThread, StaleAndUnknownHandlesAreRefused)
{
    Job job;
    job.yields = 1;
    const int h = CreateTaskThread(&job, YieldingBody, false);
    CloseTaskThread(h);
    // The slot is reused under a new generation; the old handle stays dead.
    Job other;
    other.yields = 1;
    const int reused = CreateTaskThread(&other, YieldingBody, false);
    EXPECT_NE(reused, h);
    for (int stale : {h, -1, 0x7fffffff, reused + 1})
    {
        TraceCapture trace;
        EXPECT_EQ(RunTaskThread(stale), TASKTHREAD_REFUSED) << stale;
        ResetThread(stale);
        CloseTaskThread(stale);
        EXPECT_EQ(GetTaskThreadName(stale), nullptr);
        EXPECT_NE(trace.text().find("no task thread " + std::to_string(stale)), std::string::npos)
            << trace.text();
    }
    EXPECT_TRUE(job.steps.empty());
    EXPECT_EQ(RunTaskThread(reused), TASKTHREAD_SUSPENDED);
    CloseTaskThread(reused);
}

TEST(TaskThread, YieldAndNamingOutsideATaskOnlyTrace)
{
    TraceCapture trace;
    YieldThread();
    SetTaskThreadName("nobody");
    EXPECT_NE(trace.text().find("YieldThread: not inside a task thread"), std::string::npos) << trace.text();
    EXPECT_NE(trace.text().find("SetTaskThreadName: not inside a task thread"), std::string::npos);
}

TEST(TaskThread, NamesAreReadBack)
{
    Job a, b;
    a.name = "plan";
    b.name = "walk";
    const int ha = CreateTaskThread(&a, YieldingBody, false);
    const int hb = CreateTaskThread(&b, YieldingBody, false);
    EXPECT_STREQ(GetTaskThreadName(ha), "");
    RunTaskThread(ha);
    RunTaskThread(hb);
    EXPECT_STREQ(GetTaskThreadName(ha), "plan");
    EXPECT_STREQ(GetTaskThreadName(hb), "walk");
    CloseTaskThread(ha);
    CloseTaskThread(hb);
}

struct SelfClosing
{
    int handle = -1;
    int after = 0;
};

void SelfClosingBody(void* object)
{
    auto* s = static_cast<SelfClosing*>(object);
    Counted local;
    CloseTaskThread(s->handle);
    ++s->after; // the body goes on to its next yield
    YieldThread();
    ADD_FAILURE() << "a closed task must not resume";
}

TEST(TaskThread, ATaskClosedWhileRunningIsFreedWhenItYields)
{
    const int before = GetTaskThreadCount();
    SelfClosing s;
    s.handle = CreateTaskThread(&s, SelfClosingBody, false);
    EXPECT_EQ(RunTaskThread(s.handle), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(s.after, 1);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(GetTaskThreadCount(), before);
    EXPECT_EQ(RunTaskThread(s.handle), TASKTHREAD_REFUSED);
}

void RunsItself(void* object)
{
    const int h = *static_cast<int*>(object);
    *static_cast<int*>(object) = RunTaskThread(h);
}

TEST(TaskThread, ATaskCannotRunItself)
{
    int slot = 0;
    const int h = CreateTaskThread(&slot, RunsItself, false);
    slot = h;
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_FINISHED);
    EXPECT_EQ(slot, TASKTHREAD_REFUSED);
    CloseTaskThread(h);
}

// A core kept by the owner, as the NPC's steps keep theirs: the owner's
// slices go by the core, everything else by the handle as usual.
struct CoreRunner
{
    Job job;
    kitlib::TaskCore core;
};

void RunsItsCore(void* object)
{
    CoreRunner* r = static_cast<CoreRunner*>(object);
    r->job.steps.push_back(std::to_string(kitlib::RunTaskCore(&r->core)));
    YieldThread();
}

TEST(TaskThread, ATaskWithTheOwnersCoreRunsByTheCoreAndIsClosedByItsHandle)
{
    const int before = GetTaskThreadCount();
    CoreRunner r;
    r.job.yields = 2;
    r.job.name = "kept";
    const int h = kitlib::CreateTaskThreadAt(&r.core, &r.job, YieldingBody);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetTaskThreadCount(), before + 1);
    {
        TraceCapture trace;
        EXPECT_EQ(kitlib::CreateTaskThreadAt(&r.core, &r.job, YieldingBody), -1) << "the core is taken";
        EXPECT_EQ(kitlib::CreateTaskThreadAt(nullptr, &r.job, YieldingBody), -1);
        EXPECT_NE(trace.text().find("the core belongs to a task"), std::string::npos) << trace.text();
    }

    // By the core and by the handle, the same task and the same slices.
    EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_SUSPENDED);
    EXPECT_STREQ(GetTaskThreadName(h), "kept");
    EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_FINISHED);
    EXPECT_EQ(r.job.steps, (std::vector<std::string>{"start", "yield 0", "yield 1", "end"}));

    // A reset by the handle unwinds the run the core's slice left.
    r.job.steps.clear();
    EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(Counted::live, 1);
    ResetThread(h);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(r.job.steps, (std::vector<std::string>{"start", "yield 0", "start", "yield 0"}));

    // Closed, the core stays refused (the owner's storage outlives the
    // task), and can then carry a new task.
    CloseTaskThread(h);
    EXPECT_EQ(Counted::live, 0) << "closing unwinds the suspended run";
    EXPECT_EQ(GetTaskThreadCount(), before);
    {
        TraceCapture trace;
        EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_REFUSED);
        EXPECT_EQ(RunTaskThread(h), TASKTHREAD_REFUSED);
        EXPECT_NE(trace.text().find("the task thread is closed"), std::string::npos) << trace.text();
    }
    const int again = kitlib::CreateTaskThreadAt(&r.core, &r, RunsItsCore);
    ASSERT_GE(again, 0);
    EXPECT_NE(again, h);
    {
        // A task cannot run itself by its core either.
        TraceCapture trace;
        r.job.steps.clear();
        EXPECT_EQ(kitlib::RunTaskCore(&r.core), TASKTHREAD_SUSPENDED);
        EXPECT_EQ(r.job.steps, (std::vector<std::string>{std::to_string(TASKTHREAD_REFUSED)}));
        EXPECT_NE(trace.text().find("is running already"), std::string::npos) << trace.text();
    }
    CloseTaskThread(again);
    EXPECT_EQ(GetTaskThreadCount(), before);
}

TEST(TaskThread, TenThousandTasksLeaveNothingBehind)
{
    const int before = GetTaskThreadCount();
    std::vector<Job> jobs(10000);
    std::vector<int> handles;
    for (Job& job : jobs)
    {
        job.yields = 1;
        handles.push_back(CreateTaskThread(&job, YieldingBody, false));
        ASSERT_GE(handles.back(), 0);
    }
    EXPECT_EQ(GetTaskThreadCount(), before + 10000);
    for (int h : handles)
        EXPECT_EQ(RunTaskThread(h), TASKTHREAD_SUSPENDED);
    EXPECT_EQ(Counted::live, 10000);
    // Half finish, half are closed while suspended.
    for (size_t i = 0; i < handles.size(); ++i)
        if (i % 2)
        {
            EXPECT_EQ(RunTaskThread(handles[i]), TASKTHREAD_FINISHED);
        }
    for (int h : handles)
        CloseTaskThread(h);
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(GetTaskThreadCount(), before);
    // LeakSanitizer checks at exit that no task or stack record is left.
}
// Fills a large local, then records where it lies and yields inside it.
struct Frame
{
    uintptr_t at = 0;
    int fill = 0;
};

[[gnu::noinline]] void DeepYield(Frame* frame)
{
    char block[8192];
    std::memset(block, frame->fill, sizeof block);
    frame->at = reinterpret_cast<uintptr_t>(block);
    YieldThread();
    frame->fill = block[frame->fill % 100] + 1;
}

void DeepBody(void* object)
{
    DeepYield(static_cast<Frame*>(object));
}

TEST(TaskThread, AStackGivenBackIsReusedByTheNextRunWhateverTheLastRunLeft)
{
    // A run that finished, one unwound by a close and one by a reset: the
    // next run of any task gets the same stack back, whole (the sanitizer
    // build reports any redzone an earlier run left poisoned on it).
    Frame first;
    const int a = CreateTaskThread(&first, DeepBody, false);
    ASSERT_EQ(RunTaskThread(a), TASKTHREAD_SUSPENDED);
    ASSERT_EQ(RunTaskThread(a), TASKTHREAD_FINISHED);
    const uintptr_t where = first.at;
    ASSERT_NE(where, 0u);
    CloseTaskThread(a);

    for (const char* how : {"finished", "closed while suspended", "reset while suspended"})
    {
        SCOPED_TRACE(how);
        Frame next;
        next.fill = 7;
        const int b = CreateTaskThread(&next, DeepBody, false);
        ASSERT_EQ(RunTaskThread(b), TASKTHREAD_SUSPENDED);
        EXPECT_EQ(next.at, where) << "the stack given back is the next one handed out";
        if (std::string(how) == "reset while suspended")
        {
            ResetThread(b);
            ASSERT_EQ(RunTaskThread(b), TASKTHREAD_SUSPENDED);
            EXPECT_EQ(next.at, where);
            ASSERT_EQ(RunTaskThread(b), TASKTHREAD_FINISHED);
            EXPECT_EQ(next.fill, 8);
        }
        else if (std::string(how) == "finished")
        {
            ASSERT_EQ(RunTaskThread(b), TASKTHREAD_FINISHED);
            EXPECT_EQ(next.fill, 8);
        }
        CloseTaskThread(b);
    }

    // Two at once get two stacks.
    Frame x, y;
    const int hx = CreateTaskThread(&x, DeepBody, false), hy = CreateTaskThread(&y, DeepBody, false);
    ASSERT_EQ(RunTaskThread(hx), TASKTHREAD_SUSPENDED);
    ASSERT_EQ(RunTaskThread(hy), TASKTHREAD_SUSPENDED);
    EXPECT_NE(x.at, y.at);
    CloseTaskThread(hx);
    CloseTaskThread(hy);
}
} // namespace
