// The built program, run headless in a program folder of its own with the
// stand-in runtime.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "launchertest.h"

extern char** environ;

namespace
{
// The thread sanitizer runs a process's signal handlers at its own safe
// points, and a stop signal sent while the program is starting its loop is
// now and then never handed on (the handler does not run at all); the stop
// signal cases run in the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSignalsHandedOn = false;
#else
constexpr bool kSignalsHandedOn = true;
#endif

using launchertest::readFile;
using launchertest::split;
namespace fs = std::filesystem;

class Program : public testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/gatehouse_runXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::copy_file(GATEHOUSE_PROGRAM, dir / "gatehouse");
        fs::copy_file(GATEHOUSE_FAKE_RUNTIME, dir / "liblumo2.so");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Runs the program with the arguments in its folder; its exit status,
    // or -1 when it did not end normally. A program that hangs is killed
    // after a minute so the test ends in any case.
    int run(std::vector<std::string> args)
    {
        const std::string program = (dir / "gatehouse").string();
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return -2;
        int status = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > limit)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the program did not end";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir;
};

// The web engine lies beside the program, but a start without a page loads
// none of it.
TEST_F(Program, AGameStartedAtOnceLoadsNoneOfTheWebEngine)
{
    fs::copy_file(GATEHOUSE_WEB_ENGINE, dir / fs::path(GATEHOUSE_WEB_ENGINE).filename());
    EXPECT_EQ(run({(dir / "maps.gml").string()}), 0);
    EXPECT_EQ(readFile(dir / "engine.txt"), "none");
}

TEST_F(Program, AGameFileRunsTheRuntimeAndEndsWhenItsWindowCloses)
{
    const std::string game = (dir / "my game" / "start.gml").string();
    EXPECT_EQ(run({game}), 0);
    auto calls = launchertest::lines(readFile(dir / "startdll.txt"));
    ASSERT_EQ(calls.size(), 1u);
    auto fields = split(calls[0]);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[3], game);
    EXPECT_EQ(fields[4], "5");
}

TEST_F(Program, WithoutAStartPageTheRuntimeStartsAndTheProgramEndsWithIt)
{
    EXPECT_EQ(run({}), 0);
    auto calls = launchertest::lines(readFile(dir / "startdll.txt"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(split(calls[0])[3], "");
}

// Starts the program on the arguments in its own process group; the pid.
pid_t startProgram(const fs::path& dir, std::vector<std::string> args)
{
    const std::string program = (dir / "gatehouse").string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Waits up to ms for the process to end: its exit status, -1 when it was
// ended by a signal, -2 when it is still running (then it is killed).
int waitFor(pid_t pid, int ms)
{
    int status = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (waitpid(pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > limit)
        {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Program, AStopSignalClosesTheGameAndEndsTheProgramWithItsStatus)
{
    const struct
    {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    if (!kSignalsHandedOn)
        GTEST_SKIP() << "stop signals are not reliably handed on under the thread sanitizer";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal);
        std::error_code ec;
        fs::remove(dir / "startdll.txt", ec);
        const pid_t pid = startProgram(dir, {"loop.gml"});
        ASSERT_GT(pid, 0);
        // Signalled once the runtime runs its loop.
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir / "startdll.txt") && std::chrono::steady_clock::now() < ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(dir / "startdll.txt"));
        ASSERT_EQ(kill(pid, c.signal), 0);
        // Generous: the sanitizers' checks at exit take their time on a
        // loaded machine.
        EXPECT_EQ(waitFor(pid, 20000), c.status);
        // Nothing of it is left.
        EXPECT_EQ(kill(-pid, 0), -1);
    }
}

TEST_F(Program, ARuntimeThatEndsFirstEndsTheProgram)
{
    const pid_t pid = startProgram(dir, {"ends.gml"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitFor(pid, 20000), 0);
    EXPECT_EQ(kill(-pid, 0), -1);
    EXPECT_EQ(launchertest::lines(readFile(dir / "startdll.txt")).size(), 1u);
}

// Without the full trace asked for, standard output goes to the trace file
// beside the program with the trace buffered: all of it is there once the
// program has ended, whichever way the runtime ended it.
TEST_F(Program, TheTraceFileHoldsTheWholeTraceOnceTheProgramHasEnded)
{
    const char* asked = std::getenv("ORVANE_TRACE");
    const std::string saved = asked ? asked : "";
    setenv("ORVANE_TRACE", "0", 1);
    const struct
    {
        const char* game;
        int stopSignal; // sent once the runtime runs, 0 for none
        int status;
    } cases[] = {
        {"start.gml", 0, 0},       // the runtime closes the frame; the launcher returns from main
        {"ends.gml", 0, 0},        // the runtime returns first
        {"loop.gml", SIGTERM, 143} // the runtime's close ends the process through ExitProcess
    };
    for (const auto& c : cases)
    {
        if (c.stopSignal && !kSignalsHandedOn)
            continue;
        SCOPED_TRACE(c.game);
        std::error_code ec;
        fs::remove(dir / "startdll.txt", ec);
        fs::remove(dir / "gatehouse.trace.log", ec);
        const pid_t pid = startProgram(dir, {c.game});
        ASSERT_GT(pid, 0);
        if (c.stopSignal)
        {
            const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!fs::exists(dir / "startdll.txt") && std::chrono::steady_clock::now() < ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(pid, c.stopSignal);
        }
        EXPECT_EQ(waitFor(pid, 20000), c.status);
        EXPECT_EQ(readFile(dir / "gatehouse.trace.log"), std::string("runtime started on ") + c.game + "\n");
    }
    if (asked)
        setenv("ORVANE_TRACE", saved.c_str(), 1);
    else
        unsetenv("ORVANE_TRACE");
}

TEST_F(Program, AnAddressIsAFatalEnd)
{
    EXPECT_NE(run({"http://example.test/"}), 0);
    EXPECT_FALSE(fs::exists(dir / "startdll.txt"));
}
} // namespace
