// The log file and trace output: entry format and line ends, the level
// threshold, caller files, reopening, whole entries across threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "qfxfile.h"
#include "qfxmemfile.h"
#include "qfxmodule.h"
#include "qfxtime.h"
#include "qfxtrace.h"
#include "windebug.h"

namespace fs = std::filesystem;

namespace
{
// Every test of this program logs to a file of its own process in the
// temporary folder, not beside the shared test binary.
class LogOutsideTheProgramFolder : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run side by side from writing to
        // one file.
        path_ =
            (fs::temp_directory_path() / ("OrvaneCore_tests_" + std::to_string(getpid()) + ".log")).string();
        _qfxSetLogFilePath(path_.c_str());
    }
    void TearDown() override { fs::remove(path_); }

private:
    std::string path_;
};
// Registered while the program's globals are initialised, before the tests run. The framework owns
// the object; the pointer is kept so that LogTest can call SetUp again after each of its tests.
[[maybe_unused]] ::testing::Environment* const g_logEnvironment =
    ::testing::AddGlobalTestEnvironment(new LogOutsideTheProgramFolder);

// Matches the time stamp in front of each entry. It is 21 characters long: two brackets, ten for
// the date, one space and eight for the time. The size checks below build on that number.
const std::string kStamp = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\])";

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together give each test its own folder. Remains of an earlier
        // process with the same id are cleared before use.
        dir_ = fs::temp_directory_path() / ("qfxlog_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        logPath_ = (dir_ / "program.log").string();
        _qfxSetTraceLevel(0);
        // The path is set before the trace output returns to the built-in file, because that
        // return is what starts the log afresh at the new place.
        _qfxSetLogFilePath(logPath_.c_str());
        _qfxSetTraceIO(nullptr);
    }
    void TearDown() override
    {
        _qfxSetTraceLevel(0);
        _qfxSetTraceIO(nullptr); // back to the built-in file before any caller file dies
        fs::remove_all(dir_);
        // This test's folder is gone, so the log path goes back to the file shared by the rest of
        // the program.
        g_logEnvironment->SetUp();
    }
    std::string LogText() const
    {
        // Binary mode keeps "\r\n" as two bytes, which the line-end checks need. A log that does
        // not exist reads as empty text.
        std::ifstream in(logPath_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    std::string logPath_;
};

TEST_F(LogTest, EntriesCarryTheStampAndTheLineEndRule)
{
    struct Case
    {
        const char* message;
        const char* logged; // after the stamp
    };
    // Only a line feed at the very end is turned into "\r\n". One inside the text stays, an
    // existing "\r\n" is not doubled, and a message that is just "\n" is left as it is. An empty
    // message still writes its stamp.
    const Case cases[] = {
        {"abc\n", "abc\r\n"},           {"abc\r\n", "abc\r\n"}, {"\n", "\n"}, {"", ""},
        {"no line end", "no line end"}, {"a\nb\n", "a\nb\r\n"},
    };
    for (const Case& c : cases)
    {
        // Selecting the built-in file again empties it, so each case sees only its own entry.
        _qfxSetTraceIO(nullptr);
        _qfxLevelTraceA(1, "%s", c.message);
        // Line feeds in the expected text are turned into the pattern escape for them; the rest of
        // the text must hold no characters special to a regular expression.
        EXPECT_TRUE(std::regex_match(
            LogText(), std::regex(kStamp + std::regex_replace(c.logged, std::regex("\n"), "\\n"))))
            << "message [" << c.message << "] logged as [" << LogText() << "]";
    }
}

TEST_F(LogTest, FormatsWideAndLongMessages)
{
    _qfxLevelTraceA(1, "%I64d|%Iu\n", static_cast<long long>(-5), static_cast<size_t>(9));
    _qfxLevelTraceW(1, u"%s-%d\n", u"\u4F60", 5);
    const std::string log = LogText();
    // The wide message is logged in the double-byte code page, where U+4F60 becomes the bytes C4
    // E3.
    EXPECT_TRUE(std::regex_match(log, std::regex(kStamp + "-5\\|9\r\n" + kStamp + "\xC4\xE3-5\r\n"))) << log;

    _qfxSetTraceIO(nullptr);
    const std::string longText(3000, 'L');
    _qfxLevelTraceA(1, "%s", longText.c_str());
    // The 3000 characters are cut to 1023 bytes; the 21 bytes of the stamp come on top of that
    // limit.
    EXPECT_EQ(LogText().size(), 21u + 1023u);

    // A cut never leaves half a double-byte character: 1023 bytes would end
    // on a lead byte, so 511 whole characters remain.
    _qfxSetTraceIO(nullptr);
    const std::u16string wideText(1500, u'\u4F60');
    _qfxLevelTraceW(1, u"%s", wideText.c_str());
    std::string expected;
    for (int i = 0; i < 511; ++i)
        expected += "\xC4\xE3";
    const std::string cut = LogText();
    // 511 characters of two bytes make 1022, one byte less than the single-byte cut.
    ASSERT_EQ(cut.size(), 21u + 1022u);
    EXPECT_EQ(cut.substr(21), expected);
}

TEST_F(LogTest, ThresholdFiltersEverySink)
{
    // A message passes when its level is at least the threshold, so 4 and 9 are dropped and 10 is
    // shown.
    _qfxSetTraceLevel(10);
    EXPECT_EQ(_qfxGetTraceLevel(), 10u);
    testing::internal::CaptureStdout();
    _qfxLevelTraceA(4, "hidden %d\n", 4);
    _qfxLevelTraceW(9, u"hidden wide\n");
    _qfxLevelTraceA(10, "shown\n");
    _qfxTraceA("never %d\n", 1);
    _qfxTraceW(u"never\n");
    const std::string out = testing::internal::GetCapturedStdout();
    // Standard output gets the message as given, without the stamp and with a plain line feed.
    // Only the log entry carries the additions.
    EXPECT_EQ(out, "shown\n");
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(kStamp + "shown\r\n"))) << LogText();

    // The level-less forms stay silent even when every level passes.
    _qfxSetTraceLevel(0);
    const std::string logBefore = LogText();
    testing::internal::CaptureStdout();
    _qfxTraceA("never %d\n", 2);
    _qfxTraceW(u"never\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(LogText(), logBefore);

    // Level 0 equals the lowest threshold and so still passes.
    _qfxLevelTraceA(0, "zero\n");
    EXPECT_NE(LogText().find("zero\r\n"), std::string::npos);
}

TEST_F(LogTest, EntriesWithinOneSecondShareTheLocalTimeStamp)
{
    // Only entries made within one second must match, so an attempt during
    // which the clock turned a second is made again.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        // Each attempt needs an emptied log, or the entries of a failed attempt would spoil the
        // comparison.
        _qfxSetTraceIO(nullptr);
        const VTime before = VTime::GetCurrentTime();
        _qfxLevelTraceA(1, "one\n");
        _qfxLevelTraceA(1, "two\n");
        // The clock is read before and after the two entries. Equal readings mean that both stamps
        // must show the same second.
        if (VTime::GetCurrentTime() != before)
            continue;
        const std::string stamp(before.Format("[%Y-%m-%d %H:%M:%S]"));
        EXPECT_EQ(LogText(), stamp + "one\r\n" + stamp + "two\r\n");
        return;
    }
    FAIL() << "the clock turned a second during every attempt";
}

TEST_F(LogTest, DefaultLogIsTheProgramPathWithLogAppended)
{
    const std::string beside = qfxGetProgramPath() + ".log";
    // With an empty program path the file name would be just ".log", and the test would write to
    // and remove the wrong file.
    ASSERT_NE(beside, ".log");
    {
        // The old text shows that opening the log replaces its content; appending would leave it
        // in front of the new entry. The stream is a temporary, so the file is closed before the
        // log opens it.
        std::ofstream(beside, std::ios::binary) << "entries of an earlier run";
    }
    // A null path selects the default place, which takes effect when the built-in file is opened
    // again on the next line.
    _qfxSetLogFilePath(nullptr);
    _qfxSetTraceIO(nullptr);
    _qfxLevelTraceA(1, "beside the program\n");
    // Back to this test's own file before looking, so nothing else lands there.
    _qfxSetLogFilePath(logPath_.c_str());
    _qfxSetTraceIO(nullptr);
    std::ifstream in(beside, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    fs::remove(beside);
    EXPECT_TRUE(std::regex_match(text, std::regex(kStamp + "beside the program\r\n"))) << text;
}

TEST_F(LogTest, CallerFileReceivesEntriesAndNullReturnsToAnEmptiedLog)
{
    _qfxLevelTraceA(1, "before\n");
    VMemFile mem;
    mem.Open(nullptr, 0);
    _qfxSetTraceIO(&mem);
    _qfxLevelTraceA(1, "to memory\n");
    const std::string got(static_cast<const char*>(mem.GetMemory()), mem.GetLength());
    EXPECT_TRUE(std::regex_match(got, std::regex(kStamp + "to memory\r\n"))) << got;
    // While the caller's file is in use the built-in one keeps its earlier entry and gets no new
    // ones.
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(kStamp + "before\r\n")));

    // This has to happen before the test ends, because mem is a local and is destroyed before
    // TearDown runs.
    _qfxSetTraceIO(nullptr);
    EXPECT_EQ(LogText(), "");
    _qfxLevelTraceA(1, "after\n");
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(kStamp + "after\r\n")));
}

// A caller's file that counts the log's flushes and closes and can fail.
class CountingFile : public VMemFile
{
public:
    CountingFile() { Open(nullptr, 0); }
    uint32_t Write(const void* data, uint32_t length) override
    {
        if (failing)
            throw std::runtime_error("device gone");
        return VMemFile::Write(data, length);
    }
    int Flush() override
    {
        ++flushes;
        if (failing)
            throw std::runtime_error("device gone");
        // An unusual result, so the test can see that the log passes on what the file returned and
        // not a fixed value.
        return 7;
    }
    void Close() override
    {
        ++closes;
        VMemFile::Close();
    }
    std::string Text() { return std::string(static_cast<const char*>(GetMemory()), GetLength()); }

    // Makes Write and Flush throw. Flush counts the call before it throws, so failed flushes show
    // up in the count.
    bool failing = false;
    int flushes = 0;
    int closes = 0;
};

TEST_F(LogTest, ReplacedCallerFilesAreLeftAloneAndTheirFailuresCaught)
{
    CountingFile first;
    CountingFile second;
    _qfxSetTraceIO(&first);
    _qfxLevelTraceA(1, "first\n");
    // The log hands the flush to the current caller file and gives back its result.
    EXPECT_EQ(__qfxLogoFile::Instance().Flush(), 7);
    _qfxSetTraceIO(&second);
    _qfxLevelTraceA(1, "second\n");
    EXPECT_TRUE(std::regex_match(first.Text(), std::regex(kStamp + "first\r\n"))) << first.Text();
    EXPECT_TRUE(std::regex_match(second.Text(), std::regex(kStamp + "second\r\n"))) << second.Text();
    EXPECT_EQ(first.flushes, 1); // only the explicit flush
    // The log does not own a caller's file, so replacing one must not close it.
    EXPECT_EQ(first.closes, 0);

    // A throwing file loses the entry for the file only.
    second.failing = true;
    testing::internal::CaptureStdout();
    _qfxLevelTraceA(1, "still on stdout\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still on stdout\n");
    // The exception stops inside the log, and callers see it as zero bytes written or a flush
    // result of 0.
    EXPECT_EQ(__qfxLogoFile::Instance().Write("x", 1), 0u);
    EXPECT_EQ(__qfxLogoFile::Instance().Flush(), 0);

    _qfxSetTraceIO(nullptr);
    EXPECT_EQ(second.closes, 0);
    // The one flush is the failed call above; switching back to the built-in file adds none, and
    // no close either.
    EXPECT_EQ(second.flushes, 1);
    _qfxLevelTraceA(1, "after\n");
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(kStamp + "after\r\n"))) << LogText();
}

TEST_F(LogTest, EntriesFromManyThreadsNeverInterleave)
{
    constexpr int kThreads = 8;
    constexpr int kEntries = 300;
    // All threads start writing together, so their entries contend.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [t, &start]
            {
                const std::string body(200, static_cast<char>('a' + t));
                // The last thread to arrive releases them all, so setting up one thread does not
                // give another a head start.
                start.arrive_and_wait();
                for (int i = 0; i < kEntries; ++i)
                    _qfxLevelTraceA(1, "%s\n", body.c_str());
            });
    }
    for (auto& th : threads)
        th.join();

    const std::string log = LogText();
    // The back reference demands 200 equal letters, so a match is one undivided message from one
    // thread.
    const std::regex entry(kStamp + "([a-h])\\1{199}\r\n");
    size_t count = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), entry), end; it != end; ++it)
    {
        // An entry is 223 bytes: 21 for the stamp, 200 letters and "\r\n". Entry n must begin at n
        // times 223; anything between two entries would shift the next match.
        ASSERT_EQ(static_cast<size_t>(it->position()), count * (21 + 202)) << "entry " << count << " is torn";
        ++count;
    }
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kEntries));
    // The entries account for the whole file, so there are no stray bytes after the last one: 2400
    // entries of 223 bytes.
    EXPECT_EQ(log.size(), count * (21 + 202));
}

TEST_F(LogTest, PlatformDebugOutputBecomesAnEntry)
{
    OutputDebugStringA("box text\r\n");
    // The text already ends in "\r\n", which follows the same rule as traced messages and is not
    // doubled.
    EXPECT_TRUE(std::regex_match(LogText(), std::regex(kStamp + "box text\r\n"))) << LogText();
}

TEST_F(LogTest, UnopenableLogStaysSilent)
{
    // The parent folder does not exist, and the log must neither create it nor let the failure
    // keep the message from standard output.
    _qfxSetLogFilePath((dir_ / "missing" / "x.log").string().c_str());
    _qfxSetTraceIO(nullptr);
    testing::internal::CaptureStdout();
    _qfxLevelTraceA(1, "still on stdout\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still on stdout\n");
    EXPECT_EQ(__qfxLogoFile::Instance().Write("x", 1), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A file object that records the calls the log makes at process end.
class RecordingFile : public VMemFile
{
public:
    explicit RecordingFile(std::string marker) : marker_(std::move(marker)) { Open(nullptr, 0); }
    int Flush() override
    {
        // The calls happen in a child process, so they are passed to the parent through a file.
        // Each one appends and closes at once, which keeps them in order and on disk even as the
        // process is ending.
        std::ofstream(marker_, std::ios::app) << "flush;";
        return 1;
    }
    void Close() override
    {
        // Writes down where "last" stands in the collected bytes. This shows that the entry was
        // still there when the file was closed.
        std::ofstream(marker_, std::ios::app)
            << "close:" << std::string(static_cast<const char*>(GetMemory()), GetLength()).find("last")
            << ";";
        VMemFile::Close();
    }

private:
    std::string marker_;
};

TEST_F(LogTest, CallerFileIsFlushedAndClosedAtProcessEnd)
{
    // This style starts the test program again for the child, which runs this test from its
    // beginning up to the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test afresh, so the marker is named after the parent.
    auto markerOf = [](pid_t parent)
    { return (fs::temp_directory_path() / ("qfxlog_marker_" + std::to_string(parent))).string(); };
    const std::string marker = markerOf(getpid());
    fs::remove(marker);
    // The child has its own process id and so its own folder, which it removes by hand because
    // std::exit skips TearDown. The file is made with new so that it still exists when the log
    // closes it during exit. The child's parent is the process that reads the marker.
    EXPECT_EXIT(
        {
            fs::remove_all(dir_);
            _qfxSetTraceIO(new RecordingFile(markerOf(getppid())));
            _qfxLevelTraceA(1, "last\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(marker);
    const std::string calls((std::istreambuf_iterator<char>(in)), {});
    fs::remove(marker);
    // One flush, then one close. The 21 is the length of the stamp, so the message followed it
    // directly.
    EXPECT_EQ(calls, "flush;close:21;");
}
} // namespace
