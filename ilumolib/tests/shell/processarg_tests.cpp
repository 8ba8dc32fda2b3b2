// Starting a program with one argument, and text files handed to the
// opener. The program started is lumo2_argv_helper, which writes its
// argument vector into a FIFO the test reads.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "helperrecord.h"
#include "window.h"

namespace
{
namespace fs = std::filesystem;

class ProcessArgTest : public testing::Test
{
protected:
    void SetUp() override
    {
        static int serial = 0;
        m_root = fs::path(testing::TempDir()) /
                 ("lumo2_processarg_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        m_fifo = m_root / "record";
        ASSERT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        const char* old = std::getenv("LUMO2_HELPER_OUT");
        m_oldOut = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("LUMO2_HELPER_OUT", m_fifo.c_str(), 1);
        m_oldProgram = lumo2::SetNotepadProgram(LUMO2_ARGV_HELPER);
    }
    void TearDown() override
    {
        lumo2::SetNotepadProgram(m_oldProgram);
        if (m_oldOut)
            setenv("LUMO2_HELPER_OUT", m_oldOut->c_str(), 1);
        else
            unsetenv("LUMO2_HELPER_OUT");
        fs::remove_all(m_root);
    }

    // The helper's argument vector after a start: the FIFO is opened before
    // the start, read until the helper closes it (bounded).
    template <class Start> std::vector<std::string> recordOf(Start start)
    {
        const int reader = open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(reader, 0);
        start();
        return helperrecord::read(reader);
    }

    fs::path m_root;
    fs::path m_fifo;

private:
    std::optional<std::string> m_oldOut;
    std::string m_oldProgram;
};

TEST_F(ProcessArgTest, TheArgumentArrivesAsOneEntry)
{
    struct Case
    {
        const char* arg;
        std::vector<std::string> want; // after the program's name
    } cases[] = {
        // Blanks and quotes stay inside the one entry: a leading quote adds
        // no argument of its own.
        {"\"a b\" --flag \"c\"d", {"\"a b\" --flag \"c\"d"}},
        {"file with blanks.txt", {"file with blanks.txt"}},
        // A wholly quoted argument arrives as the program would have read it.
        {"\"quoted name.txt\"", {"quoted name.txt"}},
        {"abc", {"abc"}},
        // Two bytes or fewer are dropped.
        {"ab", {}},
        {"\"\"", {}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arg ? c.arg : "(null)");
        int started = 0;
        const std::vector<std::string> got =
            recordOf([&] { started = StartProcessWithArg(LUMO2_ARGV_HELPER, c.arg); });
        EXPECT_EQ(started, 1);
        std::vector<std::string> want{LUMO2_ARGV_HELPER};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(got, want);
    }
}

TEST_F(ProcessArgTest, AProgramThatCannotStartAnswers0)
{
    EXPECT_EQ(StartProcessWithArg((m_root / "missing-program").c_str(), "argument"), 0);
    EXPECT_EQ(StartProcessWithArg(nullptr, "argument"), 0);
    EXPECT_EQ(StartProcessWithArg("", "argument"), 0);
    // A command line past 1024 bytes is refused, not cut.
    EXPECT_EQ(StartProcessWithArg(LUMO2_ARGV_HELPER, std::string(1100, 'x').c_str()), 0);
}

TEST_F(ProcessArgTest, TextFilesGoToTheOpenerAsOneArgument)
{
    EXPECT_EQ(openInNotepad(nullptr), -1);
    EXPECT_EQ(openInNotepad(""), -1);
    for (const char* unknown : {"notes.md", "image.png", "UPPER.TXT", "plain"})
    {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(openInNotepad(unknown), -2);
    }
    const std::string file = (m_root / "my notes.gml.bak").string();
    int answer = -9;
    const std::vector<std::string> got = recordOf([&] { answer = openInNotepad(file.c_str()); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(got, (std::vector<std::string>{LUMO2_ARGV_HELPER, file}));
}
} // namespace
