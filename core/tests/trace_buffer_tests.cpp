// Buffered trace output: lines are held until a flush point and none is lost
// or torn at any of them (a full buffer, the frame end's flush, exit,
// quick_exit, ExitProcess, an abort), with many threads writing at once.
//
// Every case runs in a child process: buffering changes standard output for
// the whole process, and most flush points end it. The child sends standard
// output to a file and the log to another; the parent reads both.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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
#include "qfxtraceinplace.h"
#include "winprocess.h"

namespace fs = std::filesystem;

namespace
{
// The child's own failures, told apart from the ends under test.
constexpr int kHeldTooEarly = 97;
constexpr int kNotWrittenByFlush = 96;
constexpr int kNoPipe = 94;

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
        done_ = (dir_ / "reader.done").string();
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

    // In the child: standard output into a pipe read by a process of its
    // own, which waits stallMs before it reads (a slow disk), then copies
    // everything to the output file up to the pipe's end and leaves done_.
    // It outlives the child, so what the child's ends write is all kept.
    void startChildOnPipe(int stallMs) const
    {
        int p[2];
        if (::pipe(p) != 0)
            _exit(kNoPipe);
        const pid_t reader = fork();
        if (reader == 0)
        {
            ::close(p[1]);
            ::usleep(static_cast<useconds_t>(stallMs) * 1000);
            const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            static char buffer[64 * 1024];
            for (;;)
            {
                const ssize_t n = ::read(p[0], buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;)
                {
                    const ssize_t w = ::write(fd, buffer + at, static_cast<size_t>(n - at));
                    if (w <= 0)
                        _exit(1);
                    at += w;
                }
            }
            ::close(fd);
            ::close(::open(done_.c_str(), O_WRONLY | O_CREAT, 0644));
            _exit(0);
        }
        ::close(p[0]);
        std::fflush(stdout);
        ::dup2(p[1], STDOUT_FILENO);
        ::close(p[1]);
        _qfxSetTraceLevel(0);
        _qfxSetLogFilePath(log_.c_str());
        _qfxSetTraceIO(nullptr);
        _qfxSetTraceBuffered(1);
    }

    // The pipe's reader has copied everything (in the parent).
    void waitForReader() const
    {
        if (testing::internal::InDeathTestChild())
            return; // a child runs the checks of the cases before its own
        for (int i = 0; i < 2000 && !fs::exists(done_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(done_)) << "the pipe's reader never saw its end";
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
    std::string done_;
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

// The main thread's share of a busy trace: numbered lines through the core's
// trace and, in between, printf, puts, fwrite to standard output and the
// locked writer, in one sequence.
std::string mixedLine(int i)
{
    return "M " + std::to_string(i) + " " + std::string(60 + i % 90, char('a' + i % 26)) + "\n";
}

std::string otherLine(int i)
{
    return "T " + std::to_string(i) + " " + std::string(40 + i % 50, char('A' + i % 26)) + "\n";
}

void writeMixed(int count)
{
    for (int i = 0; i < count; ++i)
    {
        const std::string line = mixedLine(i);
        switch (i % 6)
        {
        case 0:
        case 1:
            _qfxLevelTraceA(1, "%s", line.c_str());
            break;
        case 2:
            std::printf("%s", line.c_str());
            break;
        case 3:
            std::puts(line.substr(0, line.size() - 1).c_str());
            break;
        case 4:
            std::fwrite(line.data(), 1, line.size(), stdout);
            break;
        default:
            flockfile(stdout);
            _qfxTraceStdoutLocked(line.data(), line.size());
            funlockfile(stdout);
            break;
        }
    }
}

// Each writer's lines whole, once each and in its order, and nothing else
// but the lines named last, in that order.
void expectEveryLineInItsPlace(const std::string& text, int mixed, int other, const std::vector<std::string>& last)
{
    std::string wantMixed;
    for (int i = 0; i < mixed; ++i)
        wantMixed += mixedLine(i);
    std::string wantOther;
    for (int i = 0; i < other; ++i)
        wantOther += otherLine(i);
    std::string gotMixed;
    std::string gotOther;
    std::vector<std::string> rest;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a torn line at byte " << at;
        const std::string line = text.substr(at, end + 1 - at);
        if (line.rfind("M ", 0) == 0)
            gotMixed += line;
        else if (line.rfind("T ", 0) == 0)
            gotOther += line;
        else
            rest.push_back(line);
        at = end + 1;
    }
    EXPECT_EQ(gotMixed.size(), wantMixed.size());
    EXPECT_TRUE(gotMixed == wantMixed) << "the main thread's lines out of order, lost or torn";
    EXPECT_EQ(gotOther.size(), wantOther.size());
    EXPECT_TRUE(gotOther == wantOther) << "the other thread's lines out of order, lost or torn";
    EXPECT_EQ(rest, last);
}

struct PrintsAtItsEnd
{
    const char* text;
    ~PrintsAtItsEnd() { std::fputs(text, stdout); }
};

// The trace file behind a slow disk (a pipe whose reader waits), so that the
// writer thread is held in its write while both threads go on: at every end
// each line is there once, whole and in its place among the other prints.
TEST_F(TraceBuffer, BehindASlowFileEveryEndKeepsEveryLineInItsPlace)
{
    struct Case
    {
        const char* what;
        std::function<void()> end;
        std::function<bool(int)> status;
        std::vector<std::string> last; // printed by static destructors
    };
    const Case cases[] = {
        {"the frame end's flush",
         []
         {
             _qfxFlushTrace();
             _exit(0);
         },
         testing::ExitedWithCode(0),
         {}},
        {"exit, with static destructors that print", [] { std::exit(0); }, testing::ExitedWithCode(0),
         {"made after\n", "made before\n"}},
        {"quick_exit", [] { std::quick_exit(0); }, testing::ExitedWithCode(0), {}},
        {"ExitProcess", [] { ExitProcess(5); }, testing::ExitedWithCode(5), {}},
        {"abort", [] { std::abort(); }, testing::KilledBySignal(SIGABRT), {}},
        {"an unhandled exception", [] { std::terminate(); }, testing::KilledBySignal(SIGABRT), {}},
        {"buffering turned off",
         []
         {
             _qfxSetTraceBuffered(0);
             _exit(0);
         },
         testing::ExitedWithCode(0),
         {}},
    };
    constexpr int kMixed = 3000;
    constexpr int kOther = 3000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fs::remove(done_);
        EXPECT_EXIT(
            {
                if (!c.last.empty())
                {
                    static PrintsAtItsEnd before{"made before\n"};
                }
                startChildOnPipe(150);
                if (!c.last.empty())
                {
                    static PrintsAtItsEnd after{"made after\n"};
                }
                std::thread other(
                    []
                    {
                        for (int i = 0; i < kOther; ++i)
                            _qfxLevelTraceA(1, "%s", otherLine(i).c_str());
                    });
                writeMixed(kMixed);
                other.join();
                c.end();
            },
            c.status, "");
        waitForReader();
        expectEveryLineInItsPlace(readFile(out_), kMixed, kOther, c.last);
    }
}

// A thread that dies holding the side buffer (the writer still in its
// write, which cannot end without that buffer): the lines there are written
// after the writer's block, the one being written included.
TEST_F(TraceBuffer, ACrashWhileTheWriterWritesKeepsTheLinesHeldBesideIt)
{
    EXPECT_EXIT(
        {
            startChildOnPipe(60);
            int beside = 0;
            for (int i = 0;; ++i)
            {
                const int held = _qfxTraceStdoutHold();
                if (held == 2 && ++beside == 5)
                {
                    // Nothing else may write the stream while the writer waits
                    // for this buffer: the count goes in the held line.
                    const std::string last = "held after " + std::to_string(i) + "\n";
                    _qfxTraceStdoutLocked(last.data(), last.size());
                    // Raised, not abort(): ThreadSanitizer's abort flushes
                    // standard output first, which would wait on the writer.
                    raise(SIGABRT);
                }
                const std::string line = lineOf(i);
                _qfxTraceStdoutLocked(line.data(), line.size());
                _qfxTraceStdoutRelease(held);
            }
        },
        testing::KilledBySignal(SIGABRT), "");
    waitForReader();
    const std::string out = readFile(out_);
    const size_t held = out.rfind("held after ");
    ASSERT_NE(held, std::string::npos) << "the held lines were lost";
    const int count = std::stoi(out.substr(held + 11));
    std::string want;
    for (int i = 0; i < count; ++i)
        want += lineOf(i);
    want += "held after " + std::to_string(count) + "\n";
    EXPECT_GT(count, 0);
    EXPECT_TRUE(out == want);
}

// A stalled disk: the tracing thread waits once the pipe, the stream's
// buffer and the side buffer are full, instead of memory growing; then
// every line arrives in order.
TEST_F(TraceBuffer, AStalledFileHoldsTheTracingThreadBack)
{
    constexpr int kLines = 12000; // about 660 KiB
    constexpr size_t kBound = 260 * 1024;
    constexpr int kNotHeld = 81;
    constexpr int kTooFar = 82;
    EXPECT_EXIT(
        {
            startChildOnPipe(500);
            std::atomic<size_t> traced{0};
            std::thread tracer(
                [&]
                {
                    for (int i = 0; i < kLines; ++i)
                    {
                        const std::string line = lineOf(i);
                        _qfxLevelTraceA(1, "%s", line.c_str());
                        traced += line.size();
                    }
                });
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const size_t first = traced;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const size_t second = traced;
            if (first != second)
                _exit(kNotHeld);
            if (second > kBound)
                _exit(kTooFar);
            tracer.join();
            _qfxFlushTrace();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    waitForReader();
    std::string want;
    for (int i = 0; i < kLines; ++i)
        want += lineOf(i);
    const std::string out = readFile(out_);
    EXPECT_EQ(out.size(), want.size());
    EXPECT_TRUE(out == want);
}

// The frame end's flush returns with every line traced before it in the
// file, while another thread keeps the writer thread busy.
TEST_F(TraceBuffer, AFlushReturnsWithEveryEarlierLineInTheFile)
{
    constexpr int kMarks = 300;
    constexpr int kMissing = 83;
    EXPECT_EXIT(
        {
            startChild();
            std::atomic<bool> stop{false};
            std::thread busy(
                [&]
                {
                    const std::string body(200, 'b');
                    for (int i = 0; !stop; ++i)
                        _qfxLevelTraceA(1, "busy %d %s\n", i, body.c_str());
                });
            const int fd = ::open(out_.c_str(), O_RDONLY);
            std::string written;
            for (int k = 0; k < kMarks; ++k)
            {
                // The file only grows: the mark lies between its length
                // before the line and its length once the flush returned,
                // however much the busy thread adds meanwhile.
                const std::string mark = "mark " + std::to_string(k) + "\n";
                const off_t from = sizeOf(out_);
                _qfxLevelTraceA(1, "%s", mark.c_str());
                _qfxFlushTrace();
                const off_t size = sizeOf(out_);
                written.resize(static_cast<size_t>(std::max<off_t>(0, size - from)));
                const ssize_t n = ::pread(fd, written.data(), written.size(), from);
                if (n < 0 || std::string_view(written.data(), static_cast<size_t>(n)).find(mark) == std::string_view::npos)
                    _exit(kMissing);
            }
            stop = true;
            busy.join();
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// A trace file that refuses its bytes (a full disk, a closed descriptor):
// they are dropped as the C library drops them, nothing hangs, and what is
// traced once standard output leads somewhere again arrives.
TEST_F(TraceBuffer, AFileThatRefusesItsBytesDropsThemAndHangsNothing)
{
    struct Case
    {
        const char* what;
        std::function<void()> refuse;
    };
    const Case cases[] = {
        {"a full disk",
         []
         {
             const int fd = ::open("/dev/full", O_WRONLY);
             ::dup2(fd, STDOUT_FILENO);
             ::close(fd);
         }},
        {"a closed descriptor", [] { ::close(STDOUT_FILENO); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                startChild();
                _qfxLevelTraceA(1, "before\n");
                _qfxFlushTrace();
                c.refuse();
                for (int i = 0; i < 20000; ++i)
                    _qfxLevelTraceA(1, "%s", lineOf(i).c_str());
                _qfxFlushTrace();
                const int fd = ::open(out_.c_str(), O_WRONLY | O_APPEND);
                if (fd != STDOUT_FILENO)
                {
                    ::dup2(fd, STDOUT_FILENO);
                    ::close(fd);
                }
                _qfxLevelTraceA(1, "after\n");
                _qfxFlushTrace();
                _exit(0);
            },
            testing::ExitedWithCode(0), "");
        EXPECT_EQ(readFile(out_), "before\nafter\n");
    }
}

bool hasWriterThread()
{
    DIR* tasks = ::opendir("/proc/self/task");
    bool found = false;
    while (dirent* e = tasks ? ::readdir(tasks) : nullptr)
    {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        found = found || name == "trace-writer";
    }
    if (tasks)
        ::closedir(tasks);
    return found;
}

// Only buffered output to a file or pipe gets the writer thread; a terminal
// and unbuffered output are written by the tracing threads, as before.
TEST_F(TraceBuffer, OnlyAFileOrPipeBufferedGetsTheWriterThread)
{
    constexpr int kHasWriter = 10;
    constexpr int kNoWriter = 11;
    struct Case
    {
        const char* what;
        std::function<void()> start;
        int status;
    };
    const Case cases[] = {
        {"a file", [this] { startChild(); }, kHasWriter},
        {"a pipe", [this] { startChildOnPipe(0); }, kHasWriter},
        {"a terminal",
         []
         {
             const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
             if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
                 _exit(kNoPipe);
             const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
             std::fflush(stdout);
             ::dup2(slave, STDOUT_FILENO);
             _qfxSetTraceBuffered(1);
         },
         kNoWriter},
        {"a file, not buffered",
         [this]
         {
             const int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
             std::fflush(stdout);
             ::dup2(fd, STDOUT_FILENO);
             ::close(fd);
             _qfxLevelTraceA(1, "%s", lineOf(0).c_str());
         },
         kNoWriter},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                c.start();
                _exit(hasWriterThread() ? kHasWriter : kNoWriter);
            },
            testing::ExitedWithCode(c.status), "");
    }
}
} // namespace
