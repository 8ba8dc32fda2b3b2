// The crash reporter: the report a fatal signal leaves, its hand-over to the
// report application at the next start, and putting the old handlers back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "faultnote_imp.h"
#include "qfxtrace.h"

namespace
{
namespace fs = std::filesystem;

// Reads in binary mode so line breaks compare byte for byte, which the CR LF checks on the log
// need. A file that can't be opened reads as an empty string, so the caller's text checks fail
// instead of throwing.
std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only the last extension counts: "a.txt.sent" has the extension ".sent", so a report drops out of
// the ".txt" list once it is handed over. The order is the directory's own, so callers check for a
// size of 1 before taking element 0.
std::vector<fs::path> reportsIn(const fs::path& folder, const char* ext)
{
    std::vector<fs::path> out;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ext)
            out.push_back(e.path());
    return out;
}

// A page nothing may touch, to fault on.
void* guardPage()
{
    // Being static, the page is mapped once per process, so later calls return the same address.
    static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page;
}

// Kept out of line so the fault has a stack frame of its own; the volatile store can't be
// optimised away.
[[gnu::noinline]] void faultHere()
{
    *static_cast<volatile int*>(guardPage()) = 1;
}

// Gives each test a fresh temporary program folder. Crashes happen in forked children, and the
// parent then judges them by how they ended and by the files they left in that folder.
class Reporter : public testing::Test
{
protected:
    void SetUp() override
    {
        // The child must see this fixture's folder: fork without re-running the test.
        GTEST_FLAG_SET(death_test_style, "fast");
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        char tmpl[] = "/tmp/faultnoteXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        folder = dir.string() + "/";
        options.product = "Game";
        options.version = "1.0.7";
        options.url = "http://reports.test/in";
    }
    void TearDown() override
    {
        // Tests that call Install directly change this process's own handlers; they must not carry
        // over into the next test or outlive the folder.
        faultnote::Revert();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A child that installs the reporter and then ends by the signal.
    void crashWith(int signal)
    {
        // The statement runs in the forked child, so the parent's handlers stay as they were. If
        // the signal doesn't end the child, the _Exit(0) does, and the KilledBySignal check fails.
        EXPECT_EXIT(
            {
                faultnote::Install(folder, options);
                if (signal == SIGSEGV)
                    faultHere();
                else if (signal == SIGABRT)
                    std::abort();
                else
                    raise(signal);
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), "");
    }

    fs::path dir;
    std::string folder;
    // The fork copies these, so a child sees whatever the test set before calling crashWith.
    faultnote::Options options;
};

TEST_F(Reporter, AFaultLeavesAReportAndEndsByItsSignal)
{
    struct Case
    {
        int signal;
        const char* name;
        int dumpType;
    } cases[] = {
        {SIGSEGV, "signal: SIGSEGV (11)\n", 2},
        {SIGABRT, "signal: SIGABRT (6)\n", 0},
        {SIGFPE, "signal: SIGFPE (8)\n", 2},
        {SIGBUS, "signal: SIGBUS (7)\n", 0},
        {SIGILL, "signal: SIGILL (4)\n", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case must find exactly one report, so the previous case's is cleared first.
        fs::remove_all(dir / "crash");
        options.dumpType = c.dumpType;
        crashWith(c.signal);
        auto reports = reportsIn(dir / "crash", ".txt");
        ASSERT_EQ(reports.size(), 1u);
        const std::string text = readFile(reports[0]);
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test.
        EXPECT_EQ(text.rfind("product: Game\nversion: 1.0.7\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.name), std::string::npos) << text;
        // At least one frame follows the heading.
        const size_t trace = text.find("backtrace:\n");
        ASSERT_NE(trace, std::string::npos);
        EXPECT_NE(text.find("[0x", trace), std::string::npos) << text;
        const bool map = text.find("memory map:\n") != std::string::npos;
        // Checked both ways: type 2 must write the map and type 0 must leave it out.
        EXPECT_EQ(map, c.dumpType == 2);
        if (map)
        {
            // Linux gives this name to the main thread's stack, so finding it shows that the map
            // has real entries below its heading.
            EXPECT_NE(text.find("[stack]"), std::string::npos);
        }
        if (c.signal == SIGSEGV)
        {
            char address[64];
            std::snprintf(address, sizeof address, "address: %p\n", guardPage());
            EXPECT_NE(text.find(address), std::string::npos) << text;
        }
    }
}

TEST_F(Reporter, AFaultKeepsEveryTraceLineWrittenBeforeIt)
{
    // Buffered trace, standard output a file and the log another, as the
    // launcher runs: every line traced before the signal, by any thread,
    // reaches both files, whole.
    const std::string out = (dir / "trace.txt").string();
    const std::string log = (dir / "program.log").string();
    constexpr int kLines = 400;
    for (int signal : {SIGSEGV, SIGABRT})
    {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                faultnote::Install(folder, options);
                const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
                ::dup2(fd, STDOUT_FILENO);
                ::close(fd);
                _qfxSetLogFilePath(log.c_str());
                _qfxSetTraceIO(nullptr);
                _qfxSetTraceBuffered(1);
                std::thread other(
                    []
                    {
                        for (int i = 0; i < kLines; ++i)
                            _qfxLevelTraceA(1, "other %d\n", i);
                    });
                for (int i = 0; i < kLines; ++i)
                    _qfxLevelTraceA(1, "main %d\n", i);
                other.join();
                _qfxLevelTraceA(1, "last line\n");
                if (signal == SIGSEGV)
                    faultHere();
                else
                    std::abort();
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), "");
        // Only the child's standard output was redirected, and it truncates the file on opening,
        // so this holds the current signal's run alone.
        const std::string text = readFile(out);
        const std::string logged = readFile(log);
        for (const char* who : {"main", "other"})
            for (int i = 0; i < kLines; ++i)
            {
                const std::string line = std::string(who) + " " + std::to_string(i);
                EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
                // The line break keeps "main 1" from being satisfied by "main 10". In the log a
                // "]" comes right before the text and lines end in CR LF, while standard output
                // has a bare LF.
                EXPECT_NE(logged.find("]" + line + "\r\n"), std::string::npos) << line;
            }
        // "last line\n" is 10 characters, so in a file of 8000 bytes it must start at 7990. If it
        // is absent, npos makes the difference wrap to 8001 and the check fails.
        EXPECT_EQ(text.size() - text.rfind("last line\n"), 10u) << "the last line comes last";
        EXPECT_NE(logged.find("]last line\r\n"), std::string::npos);
        EXPECT_EQ(reportsIn(dir / "crash", ".txt").size(), 1u);
        fs::remove_all(dir / "crash");
    }
}

TEST_F(Reporter, TheNextStartHandsReportsToTheReportApplication)
{
    crashWith(SIGSEGV);
    ASSERT_EQ(reportsIn(dir / "crash", ".txt").size(), 1u);
    // Taken before the hand-over renames the file, to work out the expected ".sent" name from it.
    const fs::path report = reportsIn(dir / "crash", ".txt")[0];

    // A report application of the installation that records its arguments.
    fs::create_directories(dir / "tools");
    {
        // The enclosing block closes the stream, so the script is complete on disk before Install
        // starts it.
        std::ofstream app(dir / "tools" / "sendreport");
        app << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/handed.txt\"\n";
    }
    // A file made by ofstream has no execute permission, and the script couldn't be started
    // without it.
    fs::permissions(dir / "tools" / "sendreport", fs::perms::owner_all);
    options.report = true;
    options.reportApp = "tools/sendreport";
    std::vector<pid_t> handed;
    ASSERT_TRUE(faultnote::Install(folder, options, &handed));
    ASSERT_EQ(handed.size(), 1u);
    int status = 0;
    // Besides giving the exit status, the wait ensures that handed.txt is finished before it is
    // read.
    ASSERT_EQ(waitpid(handed[0], &status, 0), handed[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string sent = report.string() + ".sent";
    EXPECT_EQ(readFile(dir / "tools" / "handed.txt"),
              sent + "\nGame\n1.0.7\nhttp://reports.test/in\n");
    EXPECT_TRUE(fs::exists(sent));
    EXPECT_TRUE(reportsIn(dir / "crash", ".txt").empty());

    // Handed once only.
    handed.clear();
    ASSERT_TRUE(faultnote::Install(folder, options, &handed));
    EXPECT_TRUE(handed.empty());
}

// Covers an absolute path, one that climbs out with "..", and a name inside the folder that
// doesn't exist. One crash serves all three, because a refused hand-over leaves the report under
// its ".txt" name.
TEST_F(Reporter, AReportApplicationOutsideTheProgramFolderIsNotStarted)
{
    crashWith(SIGABRT);
    options.report = true;
    for (const char* app : {"/bin/sh", "../sh", "missing-program"})
    {
        options.reportApp = app;
        std::vector<pid_t> handed;
        ASSERT_TRUE(faultnote::Install(folder, options, &handed));
        EXPECT_TRUE(handed.empty()) << app;
        EXPECT_EQ(reportsIn(dir / "crash", ".txt").size(), 1u) << app;
    }
    // With the report flag off nothing is handed either.
    options.report = false;
    options.reportApp = "";
    std::vector<pid_t> handed;
    ASSERT_TRUE(faultnote::Install(folder, options, &handed));
    EXPECT_TRUE(handed.empty());
}

// Serves only as an address to compare; the test raises no signal.
void customHandler(int) {}

// Runs in a child, which reports through its exit code: 0 only if Install replaced the handler,
// the first Revert succeeded, a second one returned false, and the custom handler is back.
TEST_F(Reporter, RevertPutsThePreviousHandlersBack)
{
    EXPECT_EXIT(
        {
            struct sigaction mine{};
            mine.sa_handler = customHandler;
            sigemptyset(&mine.sa_mask);
            sigaction(SIGFPE, &mine, nullptr);
            faultnote::Install(folder, options);
            struct sigaction now{};
            sigaction(SIGFPE, nullptr, &now);
            const bool replaced = now.sa_handler != customHandler;
            const bool reverted = faultnote::Revert() && !faultnote::Revert();
            sigaction(SIGFPE, nullptr, &now);
            std::_Exit(replaced && reverted && now.sa_handler == customHandler ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Nothing was reported.
    EXPECT_TRUE(reportsIn(dir / "crash", ".txt").empty());
}
} // namespace
