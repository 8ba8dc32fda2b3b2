// The common log: lines from every writer reach the hook, the trace and,
// while a FileLog lives, its file with their GBK bytes intact.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "kitlib_test_util.h"
#include "kitlog.h"

using kitlibtest::ReadBytes;
using kitlibtest::TraceCapture;
using xleaftest::TempDir;

namespace
{
// The lines written while it lives.
class LineCapture
{
public:
    LineCapture()
    {
        m_old = SetKitLogHook([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LineCapture() { SetKitLogHook(std::move(m_old)); }
    std::vector<std::string> lines;

private:
    KitLogHook m_old;
};

// Writes the lines every writer makes; the lines expected.
std::vector<std::string> WriteEveryKind()
{
    Log("plan %d of %s", 3, "\xD6\xD0\xCE\xC4");
    IfLog(true, "when true %I64d\n", static_cast<long long>(1) << 40);
    IfLog(false, "never");
    FileLogObj(0).IfLog(true, "executor %s", "step");
    FileLogObj(1).IfLog(true, "move %.1f", 2.5);
    FileLogObj(2).IfLog(true, "turn");
    FileLogObj(2).IfLog(false, "never");
    return {"plan 3 of \xD6\xD0\xCE\xC4\n", "when true 1099511627776\n", "[0] executor step\n",
            "[1] move 2.5\n", "[2] turn\n"};
}

// What the work wrote to standard error, the terminal.
std::string TerminalOf(const std::string& scratch, const std::function<void()>& work)
{
    std::fflush(stderr);
    const int kept = ::dup(STDERR_FILENO);
    const int file = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (kept < 0 || file < 0)
        return "<no capture>";
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    work();
    std::fflush(stderr);
    ::dup2(kept, STDERR_FILENO);
    ::close(kept);
    return ReadBytes(scratch);
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += l;
    return s;
}

TEST(KitLog, EveryWriterReachesTheHookTheTraceAndTheFile)
{
    TempDir dir;
    const std::string path = dir / "\xC8\xD5\xD6\xBE.log"; // a GBK name
    LineCapture capture;
    TraceCapture trace;
    std::vector<std::string> expected;
    {
        FileLog log(path.c_str(), 3);
        EXPECT_TRUE(log.IsOpen());
        EXPECT_EQ(log.GetLevel(), 3);
        expected = WriteEveryKind();
    }
    EXPECT_EQ(capture.lines, expected);
    for (const auto& line : expected)
        EXPECT_NE(trace.text().find(line), std::string::npos) << line;

    // The file lies on disk under the UTF-8 form of its name.
    const std::string onDisk = dir / reinterpret_cast<const char*>(u8"日志.log");
    EXPECT_EQ(ReadBytes(onDisk), Joined(expected));

    // Without a FileLog the lines still reach the hook, not the file; a new
    // FileLog appends.
    Log("after");
    EXPECT_EQ(ReadBytes(onDisk), Joined(expected));
    {
        FileLog again(path.c_str(), 0);
        Log("appended");
    }
    EXPECT_EQ(ReadBytes(onDisk), Joined(expected) + "appended\n");
    EXPECT_EQ(capture.lines.back(), "appended\n");
}

// The lines are the libraries' diagnostics (the NPC AI's decision log
// writes hundreds a minute): the trace has them, the terminal, where the
// players' and designers' notices go, does not.
TEST(KitLog, LinesGoToTheTraceNotToTheTerminal)
{
    // The tests' environment asks for the whole trace on the terminal
    // (ORVANE_TRACE): not while this looks at the terminal.
    const char* full = std::getenv("ORVANE_TRACE");
    ixprobe::getInstance()->setLog(0, -1, 0);
    TempDir dir;
    TraceCapture trace;
    const std::string terminal = TerminalOf(dir / "stderr.txt",
                                            []
                                            {
                                                Log("7301 plan %d", 21);
                                                IfLog(true, "7301 event %s", "\xD6\xD0");
                                                FileLogObj(1).IfLog(true, "move step");
                                                ixprobe::getInstance()->print("a notice\n");
                                            });
    // The notice shows the capture sees the terminal.
    EXPECT_NE(terminal.find("a notice"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("7301"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find("move step"), std::string::npos) << terminal;
    for (const char* line : {"7301 plan 21\n", "7301 event \xD6\xD0\n", "[1] move step\n"})
        EXPECT_NE(trace.text().find(line), std::string::npos) << line;
    ixprobe::getInstance()->setLog(0, -1, full && std::strcmp(full, "0") != 0 ? 1 : 0);
}

TEST(KitLog, DeletingTheFileLogStopsFileLines)
{
    TempDir dir;
    const std::string first = dir / "first.log";
    const std::string second = dir / "second.log";
    LineCapture capture;
    auto older = std::make_unique<FileLog>(first.c_str(), 0);
    Log("one");
    {
        // The newest living log takes the lines, then the older one again.
        FileLog newer(second.c_str(), 0);
        Log("two");
    }
    Log("three");
    older.reset();
    Log("four");
    EXPECT_EQ(ReadBytes(first), "one\nthree\n");
    EXPECT_EQ(ReadBytes(second), "two\n");
    EXPECT_EQ(capture.lines.size(), 4u);
}

TEST(KitLog, AnUnopenableFileWritesNothing)
{
    TempDir dir;
    LineCapture capture;
    for (const std::string& path : {dir / "no/such/folder/a.log", dir.path(), std::string()})
    {
        FileLog log(path.c_str(), 1);
        EXPECT_FALSE(log.IsOpen()) << path;
        Log("still traced");
    }
    EXPECT_EQ(capture.lines.size(), 3u);
    EXPECT_EQ(ReadBytes(dir / "no/such/folder/a.log"), "<missing>");
}
} // namespace
