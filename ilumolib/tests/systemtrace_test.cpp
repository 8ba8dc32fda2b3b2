// The trace file beside the program. The recorder is made once per process
// and the file is the program's, so every case runs in a child process of
// its own and they run one after the other in one test.
#include <gtest/gtest.h>

#include <cstdarg>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "child_process.h"
#include "qfxmodule.h"
#include "system.h"
#include "util/systemtrace.h"

namespace
{
// Both the reading helpers and the expected result of get_trace_file rest on this path.
const std::string kFile = qfxGetProgramPath() + ".record";

// Binary mode keeps the "\r\n" line ends for exact comparison. A missing file also reads as an
// empty string, so inChild checks exists() separately.
std::string readAll()
{
    std::ifstream in(kFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists()
{
    struct stat st{};
    return stat(kFile.c_str(), &st) == 0;
}

// Builds the expected line prefix in local time, as tm counts years from 1900 and months from 0.
// In UTC, 1800000000 gives "[2027-01-15 08:00:00]".
std::string stamp(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "[%.4d-%.2d-%.2d %.2d:%.2d:%.2d]", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// The line pattern in the thread case takes one digit and the letters a to h, so more than 8
// threads would need a wider pattern.
constexpr int kThreads = 8, kLines = 300;

int64_t g_now = 0;
int64_t fakeNow() { return g_now; }

// vtrace takes a va_list, so a variadic wrapper is needed to reach it with ordinary arguments.
void viaVtrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    System::vtrace(format, args);
    va_end(args);
}

// Runs work in a child; check sees the file while the child still runs.
// Afterwards the child has exited normally and the file is gone.
void inChild(const std::function<void()>& work, const std::function<void(const std::string&)>& check)
{
    // Shows that the check really ran; otherwise its expectations could be skipped without a
    // failure.
    bool seen = false;
    const int status = childprocess::run(work,
                                         [&]
                                         {
                                             seen = true;
                                             EXPECT_TRUE(exists());
                                             check(readAll());
                                         });
    EXPECT_TRUE(seen);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(exists()) << "a normal exit deletes the trace file";
}
} // namespace

TEST(SystemTrace, FileBesideTheProgram)
{
    EXPECT_STREQ(System::get_trace_file(), kFile.c_str());

    {
        SCOPED_TRACE("stamps are renewed once a second; close drops later lines");
        const int64_t t0 = 1'800'000'000;
        inChild(
            [&]
            {
                // Set before the first line, so that every stamp in this case comes from g_now.
                lumoSetTraceClock(&fakeNow);
                g_now = t0;
                System::trace("one %d", 1);
                viaVtrace("two %s %I64d", "b", static_cast<long long>(1) << 40);
                // The first two lines share the stamp of t0; moving the clock by one second must
                // give the third a new one.
                g_now = t0 + 1;
                System::trace("three");
                System::close_trace();
                System::trace("after close");
            },
            [&](const std::string& text)
            {
                EXPECT_EQ(text, stamp(t0) + "one 1\r\n" + stamp(t0) + "two b 1099511627776\r\n" + stamp(t0 + 1) +
                                    "three\r\n");
            });
    }
    {
        SCOPED_TRACE("a file left by an earlier run is emptied by the first line");
        // The temporary stream closes at the end of this statement, so the old text is in the file
        // before the child starts.
        std::ofstream(kFile, std::ios::binary) << "left over from a run that crashed\r\n";
        inChild(
            []
            {
                System::trace_collocate();
                System::close_trace();
            },
            [](const std::string& text)
            {
                // Exactly three stamped lines, each ended by "\r\n", must make up the whole file;
                // the searches below then look for two of their texts directly after a stamp.
                const std::regex lines(R"((\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\][^\r\n]*\r\n){3})");
                EXPECT_TRUE(std::regex_match(text, lines)) << text;
                EXPECT_NE(text.find("]--配置信息--\r\n"), std::string::npos);
                EXPECT_NE(text.find("]  暂时没有  \r\n"), std::string::npos);
                EXPECT_EQ(text.find("left over"), std::string::npos);
            });
    }
    {
        SCOPED_TRACE("closing before any line leaves an empty file");
        std::ofstream(kFile, std::ios::binary) << "old";
        inChild([] { System::close_trace(); }, [](const std::string& text) { EXPECT_EQ(text, ""); });
    }
    {
        SCOPED_TRACE("lines from several threads are whole");
        inChild(
            []
            {
                std::vector<std::thread> threads;
                for (int t = 0; t < kThreads; ++t)
                    threads.emplace_back(
                        [t]
                        {
                            // Each thread fills its lines with its own letter, so thread 2 writes
                            // 200 times "c" and a piece of another thread's line would show. t is
                            // captured by value because the loop goes on changing it.
                            for (int i = 0; i < kLines; ++i)
                                System::trace("thread %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
                        });
                for (std::thread& t : threads)
                    t.join();
                // Closed only after the joins, since lines traced after closing are dropped and
                // the counts would fall short.
                System::close_trace();
            },
            [](const std::string& text)
            {
                // Group 3 takes the first letter and \3{199} demands the same one 199 times more,
                // 200 in all. The 19 characters in brackets are the date and time.
                const std::regex line(R"(\[[-0-9 :]{19}\]thread (\d) line (\d+) ([a-h])\3{199})");
                std::vector<int> counts(kThreads, 0);
                size_t start = 0, total = 0;
                while (start < text.size())
                {
                    const size_t end = text.find("\r\n", start);
                    // Stops here when a line has no end: npos + 2 would wrap round to 1 and the
                    // loop would start over near the beginning.
                    ASSERT_NE(end, std::string::npos);
                    std::smatch m;
                    const std::string one = text.substr(start, end - start);
                    ASSERT_TRUE(std::regex_match(one, m, line)) << one;
                    const int thread = std::stoi(m[1]);
                    // Ties the letter to the thread number, so a line with one thread's head and
                    // another's filling fails.
                    EXPECT_EQ(m[3].str()[0], 'a' + thread);
                    ++counts[static_cast<size_t>(thread)];
                    ++total;
                    start = end + 2;
                }
                // 8 threads of 300 lines make 2400; the counts per thread below also catch a loss
                // in one made up by extra lines in another.
                EXPECT_EQ(total, static_cast<size_t>(kThreads * kLines));
                for (int c : counts)
                    EXPECT_EQ(c, kLines);
            });
    }
}
