// The single-instance check across processes, and the process state dump
// beside the program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "kscutil.h"
#include "qfxmodule.h"

namespace fs = std::filesystem;

namespace
{
// A child of the test below runs this program again with these variables
// set: before the tests start it answers IsFirstInstance on the descriptor it
// is given and (a holder) waits until its other descriptor is closed.
const int g_instanceHelper = []
{
    const char* answer = std::getenv("KSC_INSTANCE_ANSWER_FD");
    if (!answer)
        return 0;
    const char result = IsFirstInstance() ? '1' : '0';
    const int out = std::atoi(answer);
    const bool told = write(out, &result, 1) == 1;
    close(out);
    if (const char* wait = std::getenv("KSC_INSTANCE_WAIT_FD"))
    {
        char c;
        while (read(std::atoi(wait), &c, 1) > 0)
        {
        }
    }
    _exit(told ? 0 : 1);
}();

// A child process running the helper: its answer, and (for a holder) the
// descriptor whose closing lets it end.
struct Child
{
    pid_t pid = -1;
    char answer = '?';
    int release = -1;
};

Child start(const std::string& runtimeDir, bool hold)
{
    int answer[2], wait[2] = {-1, -1};
    if (pipe(answer) != 0 || (hold && pipe(wait) != 0))
        return {};
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtimeDir,
                                    "KSC_INSTANCE_ANSWER_FD=" + std::to_string(answer[1])};
    if (hold)
        env.push_back("KSC_INSTANCE_WAIT_FD=" + std::to_string(wait[0]));
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
            env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = qfxGetProgramPath();
    char* argv[] = {const_cast<char*>(self.c_str()), nullptr};

    Child c;
    c.pid = fork();
    if (c.pid == 0)
    {
        close(answer[0]);
        if (hold)
            close(wait[1]);
        execve(self.c_str(), argv, envp.data());
        _exit(127);
    }
    close(answer[1]);
    if (hold)
    {
        close(wait[0]);
        c.release = wait[1];
    }
    if (read(answer[0], &c.answer, 1) != 1)
        c.answer = '?';
    close(answer[0]);
    return c;
}

int finish(Child& c)
{
    if (c.release >= 0)
        close(c.release);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return status;
}

TEST(IsFirstInstance, OnlyOneProcessHoldsTheLockAtATime)
{
    std::string dir = (fs::temp_directory_path() / "kscinstXXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);

    Child holder = start(dir, true);
    ASSERT_GT(holder.pid, 0);
    EXPECT_EQ(holder.answer, '1');
    EXPECT_TRUE(fs::exists(dir + "/CORVEX_KESTRIN_{3A71446F-AEFD-4530-AB34-EBC633B3118B}.lock"));

    Child second = start(dir, false);
    EXPECT_EQ(second.answer, '0');
    finish(second);

    finish(holder);
    Child after = start(dir, false);
    EXPECT_EQ(after.answer, '1');
    finish(after);

    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The dump has one place beside the program, and the tests run as parallel
// processes: each holds a lock on a file beside it while it writes and reads.
class ProcessDump : public testing::Test
{
protected:
    void SetUp() override
    {
        m_lock = ::open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(m_lock, 0);
        ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
        fs::remove(path);
    }
    void TearDown() override
    {
        fs::remove(path);
        if (m_lock >= 0)
            ::close(m_lock); // lets the lock go
    }
    int m_lock = -1;
    std::vector<std::string> lines()
    {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    const std::string path = qfxGetProgramFolder() + "p_v_f_log.txt";
};

// Module lines, the exception chain line, then 100 memory lines.
const std::regex kModule("  (/.+)\t\t0x[0-9a-f]+");
const std::regex kMemory("0x([0-9a-f]{8,}) \t([0-9a-f]{2} ){4}(  ([0-9a-f]{2} ){4}){5}");

TEST_F(ProcessDump, TheCurrentProcessGoesBesideTheProgram)
{
    DumpCurrentProcessState();
    const std::vector<std::string> got = lines();
    ASSERT_GT(got.size(), 101u);
    int programLines = 0;
    size_t i = 0;
    for (; i < got.size() && std::regex_match(got[i], kModule); ++i)
        if (got[i].substr(2, got[i].find('\t') - 2) == qfxGetProgramPath())
            ++programLines;
    EXPECT_EQ(programLines, 1);
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i], "fs:[0]=0x0");
    ASSERT_EQ(got.size() - i - 1, 100u);
    uint64_t previous = 0;
    for (size_t row = i + 1; row < got.size(); ++row)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(got[row], m, kMemory)) << got[row];
        const uint64_t address = std::stoull(m[1].str(), nullptr, 16);
        if (row > i + 1)
        {
            EXPECT_EQ(address, previous + 24);
        }
        previous = address;
    }
}

TEST_F(ProcessDump, MemoryLinesShowTheBytesAtTheAddress)
{
    static unsigned char block[2400];
    for (size_t k = 0; k < sizeof block; ++k)
        block[k] = static_cast<unsigned char>(k * 7);
    DumpProcessState(int(getpid()), 0x1234, reinterpret_cast<uintptr_t>(block));
    const std::vector<std::string> got = lines();
    ASSERT_GE(got.size(), 101u);
    EXPECT_EQ(got[got.size() - 101], "fs:[0]=0x1234");
    const std::string& first = got[got.size() - 100];
    char expected[128];
    std::snprintf(
        expected, sizeof expected,
        "0x%08lx \t00 07 0e 15   1c 23 2a 31   38 3f 46 4d   54 5b 62 69   70 77 7e 85   8c 93 9a a1 ",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
    EXPECT_EQ(first, expected);
}

TEST_F(ProcessDump, AnotherProcessIsReadThroughTheSystem)
{
    static unsigned char block[2400];
    for (size_t k = 0; k < sizeof block; ++k)
        block[k] = static_cast<unsigned char>(k * 7);
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    if (child == 0)
    {
        // The child's copy of the block, changed so the dump shows whose it is.
        block[0] = 0xEE;
        close(hold[1]);
        char c;
        while (read(hold[0], &c, 1) > 0)
        {
        }
        _exit(0);
    }
    close(hold[0]);
    // The child has written its first byte once it is waiting; read until it has.
    std::vector<std::string> got;
    for (int tries = 0; tries < 200; ++tries)
    {
        DumpProcessState(int(child), 0, reinterpret_cast<uintptr_t>(block));
        got = lines();
        if (got.size() >= 100 && got[got.size() - 100].find("\tee 07 0e 15") != std::string::npos)
            break;
        usleep(10000);
    }
    close(hold[1]);
    waitpid(child, nullptr, 0);
    ASSERT_GE(got.size(), 101u);
    // Its own program among its modules, then its bytes.
    bool program = false;
    for (const std::string& line : got)
        program = program || line.rfind("  " + qfxGetProgramPath() + "\t", 0) == 0;
    EXPECT_TRUE(program);
    EXPECT_NE(got[got.size() - 100].find("\tee 07 0e 15   1c 23"), std::string::npos)
        << got[got.size() - 100];
}

TEST_F(ProcessDump, NothingIsWrittenWhenTheProcessOrItsMemoryCannotBeRead)
{
    DumpProcessState(int(getpid()), 0, 16); // nothing mapped there
    EXPECT_FALSE(fs::exists(path));
    DumpProcessState(-1, 0, reinterpret_cast<uintptr_t>(&path));
    EXPECT_FALSE(fs::exists(path));
    DumpProcessState(0x3FFFFFFF, 0, reinterpret_cast<uintptr_t>(&path)); // no such process
    EXPECT_FALSE(fs::exists(path));
}
} // namespace
