// The action tasks: one lazily created task per object, closed only when
// it exists; a finished body started afresh by the next slice, so a driver
// runs a slice before it reads status; an action's own exception ending it
// with the status its handler picks.
#include <gtest/gtest.h>

#include "executor/actiontask.h"
#include "taskthread.h"

namespace
{
// Waits `waits` slices as busy, then finishes, or throws its own exception
// and lets its handler pick the status.
class StepAction final : public IAIAction5Base
{
public:
    enum class Error
    {
        kBroken,
    };

    int waits = 0;
    bool fail = false;
    int32_t failStatus = kFailed;
    int runs = 0;   // bodies begun
    int slices = 0; // slices the body ran in

    ~StepAction() override { CloseTask(); }

    void Act_Run() override
    {
        status = kStarted;
        ++runs;
        ++slices;
        try
        {
            for (int i = 0; i < waits; ++i)
            {
                status = kBusy;
                YieldThread();
                ++slices;
            }
            if (fail)
                throw Error::kBroken;
            status = kFinished;
        }
        catch (Error)
        {
            status = failStatus;
        }
    }
};

// Runs slices as a driver does until status is 1 or 2; the slices run.
int Drive(IAIAction5& action, int limit = 100)
{
    for (int n = 1; n <= limit; ++n)
    {
        action.RunSlice();
        if (action.status == IAIAction5::kFinished || action.status == IAIAction5::kFailed)
            return n;
    }
    return -1;
}

// Resets the object from inside its own body on its first slice.
class SelfResetting final : public IAIAction5Base
{
public:
    ~SelfResetting() override { CloseTask(); }
    void Act_Run() override
    {
        ++runs;
        if (runs == 1)
            Reset();
        YieldThread();
        status = kFinished;
    }
    int runs = 0;
};

TEST(ActionTask, ASuspendedBodyIsKnownUntilItEndsOrIsReset)
{
    // What a slice answered without the task relies on: a body counts as
    // suspended only between a yield and the next slice that resumes it,
    // and every reset is counted.
    StepAction a;
    a.waits = 2;
    EXPECT_FALSE(a.Suspended()) << "never run";
    a.RunSlice();
    EXPECT_TRUE(a.Suspended());
    const uint32_t resets = a.ResetCount();
    a.Reset();
    EXPECT_FALSE(a.Suspended()) << "a reset abandons the suspended body";
    EXPECT_EQ(a.ResetCount(), resets + 1);
    EXPECT_EQ(Drive(a), 3);
    EXPECT_FALSE(a.Suspended()) << "the body returned";
    EXPECT_EQ(a.runs, 2);

    // A reset asked for by the running body unwinds it after its yield.
    SelfResetting b;
    b.RunSlice();
    EXPECT_FALSE(b.Suspended());
    b.RunSlice();
    EXPECT_EQ(b.runs, 2) << "the next slice starts the body afresh";
    EXPECT_TRUE(b.Suspended());
    b.RunSlice();
    EXPECT_EQ(b.status, IAIAction5::kFinished);
    EXPECT_FALSE(b.Suspended());
}

TEST(ActionTask, TheTaskIsMadeOnFirstUseAndOnlyOnce)
{
    const int before = GetTaskThreadCount();
    struct Case
    {
        const char* what;
        void (*first)(IAIAction5&);
    } cases[] = {
        {"slice", [](IAIAction5& a) { a.RunSlice(); }},
        {"reset", [](IAIAction5& a) { a.Reset(); }},
    };
    for (const Case& c : cases)
    {
        {
            StepAction a;
            a.waits = 3;
            EXPECT_EQ(a.TaskHandle(), -1) << c.what;
            EXPECT_EQ(GetTaskThreadCount(), before) << c.what;
            EXPECT_EQ(a.status, IAIAction5::kStarted);
            EXPECT_EQ(a.kind, IAIAction5::kNoKind);
            EXPECT_EQ(a.windDown, 0);
            c.first(a);
            const int handle = a.TaskHandle();
            EXPECT_GE(handle, 0) << c.what;
            EXPECT_EQ(GetTaskThreadCount(), before + 1) << c.what;
            a.Reset();
            a.RunSlice();
            EXPECT_EQ(a.TaskHandle(), handle) << c.what;
            EXPECT_EQ(GetTaskThreadCount(), before + 1) << c.what;
        }
        EXPECT_EQ(GetTaskThreadCount(), before) << c.what << ": closed with the object";
    }
    // One that never ran has nothing to close.
    {
        StepAction idle;
    }
    EXPECT_EQ(GetTaskThreadCount(), before);
}

TEST(ActionTask, ResetStartsTheBodyAgain)
{
    StepAction a;
    a.waits = 5;
    a.RunSlice();
    a.RunSlice();
    EXPECT_EQ(a.status, IAIAction5::kBusy);
    a.Reset();
    EXPECT_EQ(Drive(a), 6);
    EXPECT_EQ(a.runs, 2);
}

TEST(ActionTask, AFinishedBodyRestartsOnTheNextSlice)
{
    StepAction a;
    a.waits = 2;
    EXPECT_EQ(Drive(a), 3);
    EXPECT_EQ(a.status, IAIAction5::kFinished);
    // Re-configured: status still tells of the old job until a slice runs.
    a.waits = 1;
    a.fail = true;
    EXPECT_EQ(a.status, IAIAction5::kFinished);
    a.RunSlice();
    EXPECT_EQ(a.runs, 2);
    EXPECT_EQ(a.status, IAIAction5::kBusy);
    a.RunSlice();
    EXPECT_EQ(a.status, IAIAction5::kFailed);
}

TEST(ActionTask, AFinishedBodyKeepsItsTaskAndAResetOfItUnwindsNothing)
{
    const int tasks = GetTaskThreadCount();
    StepAction a;
    a.waits = 1;
    EXPECT_EQ(Drive(a), 2);
    const int handle = a.TaskHandle();
    EXPECT_FALSE(a.Suspended()) << "done, though its task waits to start it again";
    EXPECT_EQ(GetTaskThreadCount(), tasks + 1);
    // Started again, reset while done, reset while running: each run
    // begins at the top and takes the slices its job needs.
    for (int run = 2; run <= 4; ++run)
    {
        if (run == 3)
            a.Reset();
        EXPECT_EQ(Drive(a), 2) << run;
        EXPECT_EQ(a.runs, run);
        EXPECT_EQ(a.slices, 2 * run) << run;
    }
    a.RunSlice();
    EXPECT_TRUE(a.Suspended());
    a.Reset();
    EXPECT_FALSE(a.Suspended());
    EXPECT_EQ(Drive(a), 2);
    EXPECT_EQ(a.runs, 6);
    EXPECT_EQ(a.TaskHandle(), handle) << "one task throughout";
    EXPECT_EQ(GetTaskThreadCount(), tasks + 1);
}

TEST(ActionTask, OwnExceptionsEndWithTheHandlersStatus)
{
    struct Case
    {
        int waits;
        int32_t handlerStatus;
        int slices;
    } cases[] = {
        {0, IAIAction5::kFailed, 1},
        {2, IAIAction5::kFailed, 3},
        {1, IAIAction5::kFinished, 2},
    };
    for (const Case& c : cases)
    {
        StepAction a;
        a.waits = c.waits;
        a.fail = true;
        a.failStatus = c.handlerStatus;
        EXPECT_EQ(Drive(a), c.slices) << c.waits;
        EXPECT_EQ(a.status, c.handlerStatus) << c.waits;
    }
}

TEST(ActionTask, ActionsDriveActions)
{
    // An action whose body runs another's slices while it waits for it.
    class Outer final : public IAIAction5Base
    {
    public:
        StepAction inner;
        int innerSlices = 0;
        ~Outer() override { CloseTask(); }
        void Act_Run() override
        {
            status = kStarted;
            while (true)
            {
                inner.RunSlice();
                ++innerSlices;
                if (inner.status == kFinished || inner.status == kFailed)
                    break;
                status = kBusy;
                YieldThread();
            }
            status = inner.status;
        }
    } outer;
    outer.inner.waits = 3;
    EXPECT_EQ(Drive(outer), 4);
    EXPECT_EQ(outer.innerSlices, 4);
    EXPECT_EQ(outer.status, IAIAction5::kFinished);
}

TEST(ActionTask, DestroyingASuspendedActionUnwindsItsBody)
{
    const int before = GetTaskThreadCount();
    struct Probe
    {
        int* count;
        ~Probe() { ++*count; }
    };
    int unwound = 0;
    class Holder final : public IAIAction5Base
    {
    public:
        int* unwound = nullptr;
        ~Holder() override { CloseTask(); }
        void Act_Run() override
        {
            Probe p{unwound};
            status = kBusy;
            YieldThread();
            status = kFinished;
        }
    };
    {
        Holder h;
        h.unwound = &unwound;
        h.RunSlice();
        EXPECT_EQ(unwound, 0);
    }
    EXPECT_EQ(unwound, 1);
    EXPECT_EQ(GetTaskThreadCount(), before);
}
} // namespace
