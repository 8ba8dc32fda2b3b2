/*
 * Checks that ExitProcess ends the process with the given code unless a hook takes the call over,
 * and that IsDebuggerPresent follows a real ptrace tracer. Real exits run in death test children,
 * so the test process lives on. A hook answering true makes ExitProcess return; one answering
 * false lets the exit go ahead.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <vector>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "windebug.h"
#include "winprocess.h"

TEST(ExitProcess, EndsWithTheGivenCode)
{
    EXPECT_EXIT(ExitProcess(platform_win::kFatalExitCode), testing::ExitedWithCode(3), "");
    EXPECT_EXIT(ExitProcess(42), testing::ExitedWithCode(42), "");
}

TEST(ExitProcess, HookCanTakeTheCallOver)
{
    std::vector<UINT> codes;
    platform_win::SetExitProcessHook([&](UINT code) {
        codes.push_back(code);
        return true;
    });
    ExitProcess(7);
    ExitProcess(platform_win::kFatalExitCode);
    // The hook refers to the local vector, so it must be gone before the test returns.
    platform_win::SetExitProcessHook({});
    EXPECT_EQ(codes, (std::vector<UINT>{7, 3}));
}

TEST(ExitProcess, HookThatDeclinesStillEnds)
{
    EXPECT_EXIT(
        {
            platform_win::SetExitProcessHook([](UINT code) {
                fprintf(stderr, "saw %u\n", code);
                return false;
            });
            ExitProcess(5);
        },
        testing::ExitedWithCode(5), "saw 5");
}

namespace
{
// Runs IsDebuggerPresent in a child, traced by this process or not; answers
// what the child saw.
int debuggerSeenByChild(bool traced)
{
    pid_t pid = fork();
    if (pid == 0)
    {
        if (traced)
        {
            // Status 2 is kept apart from the answers 0 and 1, so the test can skip where tracing
            // is refused.
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(2);
            // Stopping here lets the parent see the child as its tracer before resuming it.
            raise(SIGSTOP);
        }
        _exit(IsDebuggerPresent() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Let the traced child run on while still traced.
    while (traced && WIFSTOPPED(status))
    {
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(Debugger, PresenceFollowsTheTracer)
{
    EXPECT_EQ(debuggerSeenByChild(false), 0);
    int traced = debuggerSeenByChild(true);
    if (traced == 2)
        GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(traced, 1);
}
