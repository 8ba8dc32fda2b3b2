// Buffered trace output: lines are held until a flush point and none is lost
// or torn at any of them (a full buffer, the frame end's flush, exit,
// quick_exit, ExitProcess, an abort), with many threads writing at once.
//
// Every case runs in a child process: buffering changes standard output for
// the whole process, and most flush points end it. The child sends standard
// output to a file and the log to another; the parent reads both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qfxtrace.h"
#include "winprocess.h"

namespace fs = std::filesystem;

namespace
{
// The child's own failures, told apart from the ends under test.
constexpr int kHeldTooEarly = 97;
constexpr int kNotWrittenByFlush = 96;

const std::string kStamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])";

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

off_t sizeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string lineOf(int i)
{
    return "trace line " + std::to_string(i) + " " + std::string(40, char('a' + i % 26)) + "\n";
}

class TraceBuffer : public testing::Test
{
protected:
    void SetUp() override
    {
        // Each child is this program run afresh up to its death test (other
        // threads of the test process do not come along), and finds its
        // parent's folder by the parent's id.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const pid_t owner = testing::internal::InDeathTestChild() ? getppid() : getpid();
        dir_ = fs::temp_directory_path() / ("qfxtracebuf_" + std::to_string(owner) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!testing::internal::InDeathTestChild())
        {
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        out_ = (dir_ / "stdout.txt").string();
        log_ = (dir_ / "program.log").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // In the child: standard output to its file, the log to its own, the
    // trace buffered.
    void startChild() const
    {
        const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        std::fflush(stdout);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        _qfxSetTraceLevel(0);
        _qfxSetLogFilePath(log_.c_str());
        _qfxSetTraceIO(nullptr);
        _qfxSetTraceBuffered(1);
    }

    // The lines 0..count-1 in order, each whole and once, on standard output
    // and in the log.
    void expectLines(int count) const
    {
        std::string out;
        std::string logged;
        for (int i = 0; i < count; ++i)
        {
            out += lineOf(i);
            std::string line = lineOf(i);
            line.insert(line.size() - 1, "\r");
            logged += line;
        }
        EXPECT_EQ(readFile(out_), out);
        const std::string log = readFile(log_);
        EXPECT_EQ(std::regex_replace(log, std::regex(kStamp), ""), logged);
        EXPECT_EQ(log.size(), logged.size() + 21u * count) << "every entry carries its stamp";
    }

    fs::path dir_;
    std::string out_;
    std::string log_;
};

TEST_F(TraceBuffer, EveryFlushPointWritesOutEveryLineHeld)
{
    struct Case
    {
        const char* what;
        std::function<void()> end; // ends the child
        std::function<bool(int)> status;
    };
    const Case cases[] = {
        {"the frame end's flush",
         [this]
         {
             _qfxFlushTrace();
             // Written by the flush itself, not by anything at the end.
             _exit(sizeOf(out_) > 0 && sizeOf(log_) > 0 ? 0 : kNotWrittenByFlush);
         },
         testing::ExitedWithCode(0)},
        {"exit", [] { std::exit(0); }, testing::ExitedWithCode(0)},
        {"quick_exit", [] { std::quick_exit(0); }, testing::ExitedWithCode(0)},
        {"ExitProcess", [] { ExitProcess(5); }, testing::ExitedWithCode(5)},
        {"abort", [] { std::abort(); }, testing::KilledBySignal(SIGABRT)},
        {"an unhandled exception", [] { std::terminate(); }, testing::KilledBySignal(SIGABRT)},
        {"buffering turned off",
         []
         {
             _qfxSetTraceBuffered(0);
             _exit(0);
         },
         testing::ExitedWithCode(0)},
    };
    constexpr int kLines = 50;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                startChild();
                for (int i = 0; i < kLines; ++i)
                    _qfxLevelTraceA(1, "%s", lineOf(i).c_str());
                // Held: nothing written yet.
                if (sizeOf(out_) != 0 || sizeOf(log_) > 0)
                    _exit(kHeldTooEarly);
                c.end();
            },
            c.status, "");
        expectLines(kLines);
    }
}

TEST_F(TraceBuffer, AFullBufferIsWrittenOutWithoutAFlush)
{
    // Well past both buffers' 64 KiB, then an end that flushes nothing.
    constexpr int kLines = 3000;
    EXPECT_EXIT(
        {
            startChild();
            for (int i = 0; i < kLines; ++i)
                _qfxLevelTraceA(1, "%s", lineOf(i).c_str());
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    // What reached the files is a run of whole lines from the first, and
    // more than one buffer's worth.
    const std::string out = readFile(out_);
    EXPECT_GE(out.size(), 64u * 1024);
    std::string expected;
    for (int i = 0; i < kLines && expected.size() < out.size(); ++i)
        expected += lineOf(i);
    EXPECT_EQ(out, expected.substr(0, out.size()));
    const std::string log = readFile(log_);
    EXPECT_GE(log.size(), 64u * 1024 - 200);
    const std::regex entry(kStamp + R"(trace line (\d+) [a-z]{40})");
    size_t at = 0;
    int next = 0;
    while (at < log.size())
    {
        const size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a torn entry at byte " << at;
        std::smatch m;
        const std::string one = log.substr(at, end - at);
        ASSERT_TRUE(std::regex_match(one, m, entry)) << one;
        EXPECT_EQ(std::stoi(m[1]), next++);
        at = end + 2;
    }
}

TEST_F(TraceBuffer, OtherPrintsToStandardOutputKeepTheirPlaceAmongTheLines)
{
    EXPECT_EXIT(
        {
            startChild();
            _qfxLevelTraceA(1, "one\n");
            std::printf("printed\n");
            _qfxLevelTraceA(1, "two\n");
            std::fputs("put\n", stdout);
            std::fflush(stdout);
            _qfxLevelTraceA(1, "three\n");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(out_), "one\nprinted\ntwo\nput\nthree\n");
}

// A writer holding the stream's lock: texts that fill the room left exactly,
// that need one byte more than it, that are longer than the whole buffer,
// and empty ones, among the C library's own writes: buffered, flushed per
// text, and on a line-buffered (a terminal's) or unbuffered stream. Every
// byte arrives once and in order.
TEST_F(TraceBuffer, ALockedWriterKeepsItsPlaceAtEveryEdgeOfTheBuffer)
{
    constexpr size_t kBuffer = 64 * 1024;
    const auto texts = [](size_t pending)
    {
        // From the bytes already pending: one text to the buffer's last
        // byte, one a byte past it, one longer than the buffer, then small.
        std::vector<std::string> out;
        out.push_back(std::string(kBuffer - pending, 'f'));
        out.push_back(std::string(kBuffer - 10, 'g'));
        out.push_back(std::string(11, 'h'));
        out.push_back(std::string(3 * kBuffer + 5, 'i'));
        out.push_back("");
        out.push_back("small\n");
        return out;
    };
    enum Mode
    {
        Buffered,
        Flushed,
        LineBuffered,
        Unbuffered,
    };
    for (Mode mode : {Buffered, Flushed, LineBuffered, Unbuffered})
    {
        SCOPED_TRACE(mode);
        EXPECT_EXIT(
            {
                startChild();
                if (mode != Buffered)
                    _qfxSetTraceBuffered(0);
                if (mode == LineBuffered)
                    std::setvbuf(stdout, nullptr, _IOLBF, kBuffer);
                if (mode == Unbuffered)
                    std::setvbuf(stdout, nullptr, _IONBF, 0);
                std::printf("printed %d\n", 1);
                const size_t pending = std::strlen("printed 1\n");
                for (const std::string& t : texts(pending))
                {
                    flockfile(stdout);
                    _qfxTraceStdoutLocked(t.data(), t.size());
                    funlockfile(stdout);
                    std::fputs("|", stdout);
                }
                _exit(std::fflush(stdout) == 0 ? 0 : kNotWrittenByFlush);
            },
            testing::ExitedWithCode(0), "");
        std::string want = "printed 1\n";
        for (const std::string& t : texts(want.size()))
            want += t + "|";
        const std::string got = readFile(out_);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

TEST_F(TraceBuffer, AnAbortStillReachesTheHandlerThatWasThereBefore)
{
    const std::string marker = (dir_ / "marker").string();
    static const std::string* markerPath = nullptr;
    markerPath = &marker;
    EXPECT_EXIT(
        {
            struct sigaction before
            {
            };
            before.sa_handler = [](int)
            {
                // The trace was written out before this handler runs.
                const int fd = ::open(markerPath->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                const char* seen = "earlier handler ran\n";
                (void)::write(fd, seen, std::strlen(seen));
                ::close(fd);
            };
            sigemptyset(&before.sa_mask);
            sigaction(SIGABRT, &before, nullptr);
            startChild();
            for (int i = 0; i < 3; ++i)
                _qfxLevelTraceA(1, "%s", lineOf(i).c_str());
            std::abort();
        },
        testing::KilledBySignal(SIGABRT), "");
    expectLines(3);
    EXPECT_EQ(readFile(marker), "earlier handler ran\n");
}

TEST_F(TraceBuffer, ThreadsWritingAtOnceLoseAndTearNoLine)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    EXPECT_EXIT(
        {
            startChild();
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back(
                    [t]
                    {
                        const std::string body(150, char('a' + t));
                        for (int i = 0; i < kLines; ++i)
                        {
                            _qfxLevelTraceA(1, "%d %04d %s\n", t, i, body.c_str());
                            // A frame end now and then, racing the writers.
                            if (t == 0 && i % 97 == 0)
                                _qfxFlushTrace();
                        }
                    });
            for (auto& th : threads)
                th.join();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // Each thread's lines whole, once each and in its own order.
    auto check = [&](const std::string& text, const std::string& prefix, const char* end)
    {
        std::vector<int> next(kThreads, 0);
        const std::regex line(prefix + R"(([0-7]) (\d{4}) ([a-h]{150}))" + end);
        size_t at = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), line), stop; it != stop; ++it)
        {
            ASSERT_EQ(static_cast<size_t>(it->position()), at) << "torn at byte " << at;
            at += it->length();
            const int t = std::stoi((*it)[1]);
            EXPECT_EQ(std::stoi((*it)[2]), next[t]) << "thread " << t;
            EXPECT_EQ((*it)[3].str(), std::string(150, char('a' + t)));
            ++next[t];
        }
        EXPECT_EQ(at, text.size());
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(next[t], kLines) << "thread " << t;
    };
    check(readFile(out_), "", "\n");
    check(readFile(log_), kStamp, "\r\n");
}

TEST_F(TraceBuffer, AForkedChildsExitWritesNoneOfTheParentsEntries)
{
    EXPECT_EXIT(
        {
            startChild();
            _qfxLevelTraceA(1, "%s", lineOf(0).c_str());
            // Standard output's copy is the C library's own to duplicate;
            // the log's held entries are the parent's alone.
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0)
                std::exit(0);
            int status = 0;
            waitpid(child, &status, 0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    expectLines(1);
}
} // namespace
