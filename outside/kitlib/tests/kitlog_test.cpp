// The common log: lines from every writer reach the hook, the trace and,
// while a FileLog lives, its file with their GBK bytes intact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
