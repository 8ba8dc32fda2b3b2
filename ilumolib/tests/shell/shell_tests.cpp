// Shell registration, program starts, the text editor and the shell-open
// service. Everything runs inside a test folder: XDG_DATA_HOME, HOME and
// TMPDIR point into it, and the only program started is lumo2_argv_helper,
// which hands its argument vector back through a FIFO.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <filesystem>

#include "qfxformat.h"
#include "shellopen.h"
#include "system.h"
#include "xkeel.h"
#include "../keeping_probe.h"
#include "helperrecord.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()

using keepingprobe::g_lock;
using keepingprobe::g_traced;
using keepingprobe::traced;

namespace
{
namespace fs = std::filesystem;

// In C++20 a u8 literal is made of char8_t and does not convert to std::string. Reading the same
// bytes as char keeps the expected text in UTF-8 whatever the compiler's ordinary literal encoding
// is.
std::string utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

// Reads in binary mode so that line ends are compared as written. A file that cannot be opened
// gives an empty string and no error, so a missing file shows up as a failed comparison in the
// caller.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file under root with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& root)
{
    // The keys are paths relative to root. A root that does not exist gives an empty map, like a
    // folder without files; folders themselves are not recorded, so an empty one goes unnoticed.
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = readFile(e.path());
    return files;
}

// Gives each test its own folder, environment and FIFO, and makes the helper the opener. A test
// that starts the helper calls expectRecord(), then the function under test, then record().
// TearDown puts back the variables, the opener and the hook, which are process-wide and would
// otherwise leak into the next test.
class ShellTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart, and the counter separates
        // the tests within one process. Removing the folder first clears what an earlier process
        // with the same id may have left.
        static int serial = 0;
        m_root = fs::path(testing::TempDir()) /
                 ("lumo2_shell_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "tmp");
        fs::create_directories(m_root / "home");
        // Unlike tmp and home, this folder is not created here, so registration has to make it
        // itself, and a refused registration can be recognised by its having no files.
        m_data = m_root / "data";
        // Saved before the first change. PATH is in the list although SetUp leaves it alone,
        // because some of the tests replace it.
        saveEnv({"XDG_DATA_HOME", "HOME", "TMPDIR", "VISUAL", "EDITOR", "PATH", "LUMO2_HELPER_OUT",
                 "LUMO2_HELPER_COPY"});
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        setenv("HOME", (m_root / "home").c_str(), 1);
        setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
        // Without this the editor set by the person running the tests would be started instead of
        // the helper.
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        unsetenv("LUMO2_HELPER_COPY");
        m_fifo = m_root / "record";
        ASSERT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        setenv("LUMO2_HELPER_OUT", m_fifo.c_str(), 1);
        m_oldProgram = lumo2::SetShellOpenProgram(LUMO2_ARGV_HELPER);
        std::lock_guard<std::mutex> guard(g_lock);
        g_traced.clear();
    }

    void TearDown() override
    {
        // Still open only when a test ended between expectRecord() and record(), for example at a
        // failed assertion.
        if (m_reader >= 0)
            close(m_reader);
        lumo2::SetShellOpenProgram(m_oldProgram);
        // The hooks set by the tests capture a local vector by reference. That vector is gone by
        // now, so the hook must not outlive the test.
        lumo2::SetShellOpenHook({});
        // A variable that was not set before is removed and not set to an empty text, since the
        // two can mean different things to the code that reads them.
        for (const auto& [name, value] : m_env)
        {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(m_root);
    }

    // Opens the FIFO before the helper starts: the helper's record is then
    // read whole once it closes its end.
    void expectRecord()
    {
        // Without O_NONBLOCK this open would wait for a writer that is started only afterwards.
        // O_CLOEXEC keeps the reading end from being inherited by the started program.
        m_reader = open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(m_reader, 0);
    }

    // The helper's argument vector (and copied file); empty when no record
    // came within the bound.
    std::vector<std::string> record()
    {
        // helperrecord::read() closes the descriptor, so the member is reset first; otherwise
        // TearDown would close the same number a second time.
        const int reader = m_reader;
        m_reader = -1;
        return helperrecord::read(reader);
    }

    fs::path m_root;
    fs::path m_data;
    fs::path m_fifo;

private:
    // Copies the values, because a pointer from getenv may become invalid once setenv changes the
    // variable. An empty optional stands for a variable that was not set.
    void saveEnv(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
        {
            const char* v = std::getenv(name);
            m_env.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_env;
    std::string m_oldProgram;
    // Negative while no reader is open.
    int m_reader = -1;
};

TEST_F(ShellTest, CreateProcessPassesTheArgumentAsOneEntryUnchanged)
{
    // Holds inner quotes, a double blank, an unpaired quote and a final backslash, so splitting at
    // blanks or adding and removing quotes on the way would change it.
    const char* argument = "-x \"quoted\" and  spaces \" --flag=1 \\";
    expectRecord();
    ASSERT_TRUE(System::createProcess(LUMO2_ARGV_HELPER, argument));
    const std::vector<std::string> got = record();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], LUMO2_ARGV_HELPER);
    EXPECT_EQ(got[1], argument);
}

TEST_F(ShellTest, CreateProcessWithoutArgumentPassesNone)
{
    expectRecord();
    ASSERT_TRUE(System::createProcess(LUMO2_ARGV_HELPER, nullptr));
    // The vector holds the program's name alone: a null argument must not turn into an empty
    // second entry.
    EXPECT_EQ(record(), std::vector<std::string>{LUMO2_ARGV_HELPER});
}

TEST_F(ShellTest, CreateProcessFindsABareNameInPath)
{
    fs::create_directories(m_root / "bin");
    fs::create_symlink(LUMO2_ARGV_HELPER, m_root / "bin" / "lumo2-helper-in-path");
    // The first folder in the list does not exist, so the search has to go on to the second. The
    // helper then sees the bare name as its first entry, not the path where it was found.
    setenv("PATH", ((m_root / "nothing").string() + ":" + (m_root / "bin").string()).c_str(), 1);
    expectRecord();
    ASSERT_TRUE(System::createProcess("lumo2-helper-in-path", "one two"));
    EXPECT_EQ(record(), (std::vector<std::string>{"lumo2-helper-in-path", "one two"}));
}

TEST_F(ShellTest, AMissingProgramAnswersFalse)
{
    // This test does not create the bin folder, so neither the search through PATH nor the full
    // path below finds a program.
    setenv("PATH", (m_root / "bin").c_str(), 1);
    EXPECT_FALSE(System::createProcess("lumo2-no-such-program", "x"));
    EXPECT_FALSE(System::createProcess((m_root / "bin" / "absent").c_str(), nullptr));
    EXPECT_FALSE(System::createProcess("", nullptr));
    EXPECT_FALSE(System::createProcess(nullptr, "x"));
    // A folder is not a program.
    EXPECT_FALSE(System::createProcess(m_root.c_str(), nullptr));
}

TEST_F(ShellTest, OpenNotepadWritesOnlyTheGivenBytesToAPrivateFile)
{
    // EDITOR names a program that cannot start, so success shows that VISUAL was tried first.
    // LUMO2_HELPER_COPY makes the helper add the content of the file as a third entry of its
    // record.
    setenv("VISUAL", LUMO2_ARGV_HELPER, 1);
    setenv("EDITOR", "/nonexistent-editor", 1);
    setenv("LUMO2_HELPER_COPY", "1", 1);
    // The first line takes 9 bytes and the second 10 with its carriage return, so a length of 20
    // ends right after the byte 0xb0. The file must stop there, with the line ends unchanged and
    // the incomplete character neither dropped nor repaired.
    const std::string text = "line one\nline two\r\n\xb0\x5c tail";
    expectRecord();
    ASSERT_TRUE(System::openNotepad(text.c_str(), 20));
    const std::vector<std::string> got = record();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], LUMO2_ARGV_HELPER);
    EXPECT_EQ(got[2], text.substr(0, 20));
    // A new file of its own in TMPDIR, readable by its owner only.
    const fs::path file = got[1];
    EXPECT_EQ(file.parent_path(), m_root / "tmp");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second call makes another file rather than reusing the first.
    expectRecord();
    ASSERT_TRUE(System::openNotepad("x", 1));
    const std::vector<std::string> second = record();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_NE(second[1], got[1]);
    EXPECT_EQ(second[2], "x");
}

TEST_F(ShellTest, OpenNotepadFallsBackToEditorAndTakesItsWords)
{
    // VISUAL is unset by SetUp, so EDITOR is used. The two blanks before --wait must not yield an
    // empty entry: the expected three are the program, the option and the file.
    setenv("EDITOR", (std::string(LUMO2_ARGV_HELPER) + "  --wait").c_str(), 1);
    expectRecord();
    ASSERT_TRUE(System::openNotepad("abc", 3));
    const std::vector<std::string> got = record();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "--wait");
    EXPECT_EQ(readFile(got[2]), "abc");
}

TEST_F(ShellTest, OpenNotepadRefusesBadArgumentsAndMissingEditors)
{
    // Each step spoils one thing while the rest stays usable: first the length, then the text,
    // then the editor and last the folder for the file. The editor is set back before the last
    // step so that the refusal comes from TMPDIR.
    setenv("VISUAL", LUMO2_ARGV_HELPER, 1);
    EXPECT_FALSE(System::openNotepad("abc", -1));
    EXPECT_FALSE(System::openNotepad(nullptr, 3));
    setenv("VISUAL", "/nonexistent-editor", 1);
    EXPECT_FALSE(System::openNotepad("abc", 3));
    setenv("VISUAL", LUMO2_ARGV_HELPER, 1);
    setenv("TMPDIR", (m_root / "no-such-folder").c_str(), 1);
    EXPECT_FALSE(System::openNotepad("abc", 3));
}

TEST_F(ShellTest, ShellOpenPassesWebAndMailAddressesAsOneArgument)
{
    // The blank, quotes, semicolon and ampersand would be split or interpreted by a shell. The
    // last address shows that the scheme is matched without regard to case and that the text is
    // still passed on as given.
    for (const char* address : {"http://example.invalid/a b?c=\"d\"", "https://example.invalid/x;y&z",
                                "mailto:someone@example.invalid", "HTTPS://EXAMPLE.INVALID/"})
    {
        expectRecord();
        ASSERT_TRUE(lumo2::ShellOpen(address)) << address;
        EXPECT_EQ(record(), (std::vector<std::string>{LUMO2_ARGV_HELPER, address})) << address;
    }
}

TEST_F(ShellTest, ShellOpenRefusesOtherTextWithATrace)
{
    std::vector<std::string> passed;
    // The hook takes the place of starting the opener and reports success, so a refusal has to
    // come from the check ahead of it. The vector shows which addresses got that far.
    lumo2::SetShellOpenHook(
        [&passed](const std::string& address)
        {
            passed.push_back(address);
            return true;
        });
    // Besides other schemes, paths and options, the list has near misses: a leading dash or blank
    // before http, and httpx, which begins with a permitted scheme's letters.
    for (const char* address : {"file:///etc/passwd", "/usr/bin/x", "ftp://h/", "-x", "", "--help",
                                "javascript:alert(1)", "-http://h/", " http://h/", "httpx://h/"})
    {
        {
            // Empties the trace for each address, so the message found below belongs to this one
            // and not to an earlier round. The inner block gives up the lock before ShellOpen
            // runs.
            std::lock_guard<std::mutex> guard(g_lock);
            g_traced.clear();
        }
        EXPECT_FALSE(lumo2::ShellOpen(address)) << address;
        EXPECT_TRUE(traced(std::string("refused [") + address + "]")) << address;
    }
    EXPECT_FALSE(lumo2::ShellOpen(nullptr));
    EXPECT_TRUE(passed.empty());

    // A caller may narrow the set.
    EXPECT_FALSE(lumo2::ShellOpen("http://h/", lumo2::kShellHttps));
    EXPECT_FALSE(lumo2::ShellOpen("mailto:a@b", lumo2::kShellWeb));
    EXPECT_TRUE(lumo2::ShellOpen("https://h/", lumo2::kShellHttps));
    // Of the three calls with a narrowed set, just the last passes its own set, so the hook has
    // seen exactly one address.
    EXPECT_EQ(passed, std::vector<std::string>{"https://h/"});
}

TEST_F(ShellTest, ShellOpenFilePassesAWrittenFileAsOneAbsoluteArgument)
{
    // A relative name that would read as an option, and one with blanks and
    // a quote: the opener gets each as its absolute path, one argument.
    const fs::path dir = m_root / "saves";
    fs::create_directories(dir);
    for (const char* name : {"-x.txt", "a b\"c.txt"})
    {
        const fs::path file = dir / name;
        std::ofstream(file) << "1.000000\n";
        // The working folder belongs to the whole process. It is put back before the assertion,
        // because a failure there would leave the process inside a folder that TearDown removes.
        const std::string cwd = fs::current_path().string();
        fs::current_path(dir);
        expectRecord();
        const bool opened = lumo2::ShellOpenFile(name);
        fs::current_path(cwd);
        ASSERT_TRUE(opened) << name;
        // The expected path is the canonical one, as the temporary folder may itself be reached
        // through a symbolic link.
        EXPECT_EQ(record(), (std::vector<std::string>{LUMO2_ARGV_HELPER, fs::canonical(file).string()})) << name;
    }
}

TEST_F(ShellTest, ShellOpenFileRefusesWhatIsNoRegularFile)
{
    std::vector<std::string> passed;
    lumo2::SetShellOpenHook(
        [&passed](const std::string& path)
        {
            passed.push_back(path);
            return true;
        });
    fs::create_directories(m_root / "folder");
    const std::string folder = (m_root / "folder").string(), missing = (m_root / "none.txt").string();
    // A folder exists but is no regular file, the second path does not exist, and the web address
    // shows that text ShellOpen would accept is not taken as a file. The empty text is traced as
    // "refused []".
    for (const std::string& path : {folder, missing, std::string("http://h/"), std::string("")})
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            g_traced.clear();
        }
        EXPECT_FALSE(lumo2::ShellOpenFile(path.c_str())) << path;
        EXPECT_TRUE(traced("refused [" + path + "]")) << path;
    }
    EXPECT_FALSE(lumo2::ShellOpenFile(nullptr));
    EXPECT_TRUE(passed.empty());
}

TEST_F(ShellTest, ShellOpenReportsAnOpenerThatCannotStart)
{
    // No hook is set here, so the call goes on to the real start of a program, which fails because
    // the path does not exist.
    lumo2::SetShellOpenProgram((m_root / "no-opener").string());
    EXPECT_FALSE(lumo2::ShellOpen("https://h/"));
    EXPECT_TRUE(traced("could not be started"));
}

TEST_F(ShellTest, RegistrationWritesDesktopEntriesAndAssociations)
{
    // The blanks in the path matter: the Exec line needs quotes around the program, while the Icon
    // line takes the path as it is.
    const char* program = "/opt/My Game/bin/ks client";
    System::createURLProtocol(program, "lumo2");
    System::createFileType(program, "lpk");

    const std::string url = readFile(m_data / "applications" / "lumo2-lumo2.desktop");
    EXPECT_NE(url.find("[Desktop Entry]\n"), std::string::npos);
    // The line breaks at both ends of the searched text pin the whole line, so extra text before
    // or after the value fails the check.
    EXPECT_NE(url.find("\nName=URL:Lumo2 Protocol\n"), std::string::npos);
    EXPECT_NE(url.find("\nIcon=/opt/My Game/bin/ks client\n"), std::string::npos);
    EXPECT_NE(url.find("\nExec=\"/opt/My Game/bin/ks client\" %u\n"), std::string::npos);
    EXPECT_NE(url.find("\nMimeType=x-scheme-handler/lumo2;\n"), std::string::npos);

    const std::string type = readFile(m_data / "applications" / "lumo2-lpk_filetype.desktop");
    EXPECT_NE(type.find("\nName=lpk" + utf8(u8" 文件") + "\n"), std::string::npos);
    // %f stands for a file path in a desktop entry, where the protocol's entry above uses %u for a
    // URL.
    EXPECT_NE(type.find("\nExec=\"/opt/My Game/bin/ks client\" %f\n"), std::string::npos);
    EXPECT_NE(type.find("\nMimeType=application/x-lpk_filetype;\n"), std::string::npos);
    // The desktop entry only names the type; this file is what ties the extension to it through
    // the pattern *.lpk.
    const std::string xml = readFile(m_data / "mime" / "packages" / "lumo2-lpk_filetype.xml");
    EXPECT_NE(xml.find("<mime-type type=\"application/x-lpk_filetype\">"), std::string::npos);
    EXPECT_NE(xml.find("<glob pattern=\"*.lpk\"/>"), std::string::npos);
    EXPECT_NE(xml.find("<comment>lpk" + utf8(u8" 文件") + "</comment>"), std::string::npos);

    const std::string list = readFile(m_data / "applications" / "mimeapps.list");
    EXPECT_EQ(list, "[Default Applications]\n"
                    "x-scheme-handler/lumo2=lumo2-lumo2.desktop;\n"
                    "application/x-lpk_filetype=lumo2-lpk_filetype.desktop;\n");

    // Registering again leaves the same files with the same bytes.
    const auto first = snapshot(m_data);
    // The four are two desktop entries, the type description and the list of associations. The
    // second registration must neither add a file nor repeat a line in the list.
    EXPECT_EQ(first.size(), 4u);
    System::createURLProtocol(program, "lumo2");
    System::createFileType(program, "lpk");
    EXPECT_EQ(snapshot(m_data), first);
    // With XDG_DATA_HOME set, the default location under HOME must stay untouched.
    EXPECT_FALSE(fs::exists(m_root / "home" / ".local"));
}

TEST_F(ShellTest, RegistrationKeepsTheUsersOtherAssociations)
{
    fs::create_directories(m_data / "applications");
    {
        // The inner block closes the stream, so the list is completely on disk before registration
        // reads it.
        std::ofstream out(m_data / "applications" / "mimeapps.list", std::ios::binary);
        out << "[Added Associations]\ntext/plain=editor.desktop;\n\n"
               "[Default Applications]\ntext/html=browser.desktop;\nx-scheme-handler/lumo2=old.desktop;\n"
               "\n[Removed Associations]\nimage/png=viewer.desktop;\n";
    }
    System::createURLProtocol("/usr/games/ks", "lumo2");
    System::createFileType("/usr/games/ks", "lpk");
    // The old handler's line is replaced where it stands, and the new type is added at the end of
    // its section, ahead of the blank line. The other sections and the html entry keep their bytes
    // and their order.
    EXPECT_EQ(
        readFile(m_data / "applications" / "mimeapps.list"),
        "[Added Associations]\ntext/plain=editor.desktop;\n\n"
        "[Default Applications]\ntext/html=browser.desktop;\nx-scheme-handler/lumo2=lumo2-lumo2.desktop;\n"
        "application/x-lpk_filetype=lumo2-lpk_filetype.desktop;\n"
        "\n[Removed Associations]\nimage/png=viewer.desktop;\n");
}

TEST_F(ShellTest, RegistrationQuotesTheProgramForTheExecLine)
{
    // A backslash in a system name separates folders, so none reaches the line.
    System::createURLProtocol("/opt/a\"b$c`d\\e 100%", "lumo2");
    // Traced for the dollar sign: Exec quoting turns $ into \$, and the desktop file's escape
    // doubles that backslash, so \\$ is in the file. The percent sign is doubled once and has no
    // backslash to escape.
    const std::string url = readFile(m_data / "applications" / "lumo2-lumo2.desktop");
    // Exec quoting (a backslash before '"', '$' and '`', '%' doubled), then the
    // desktop file's own backslash escape.
    EXPECT_NE(url.find("\nExec=\"/opt/a\\\\\"b\\\\$c\\\\`d/e 100%%\" %u\n"), std::string::npos) << url;
}

TEST_F(ShellTest, RegistrationRefusesNamesThatAreNotSchemesOrExtensions)
{
    // These names would become part of file names and of lines in the files written. The cases
    // cover path separators, an empty name, a leading digit, a blank and a line break.
    for (const char* protocol : {"../evil", "a/b", "", "1abc", "a b", "a\nb"})
        System::createURLProtocol("/usr/games/ks", protocol);
    for (const char* ext : {".x", "a/b", "", "..", "x..y", "a\nb", "a;b"})
        System::createFileType("/usr/games/ks", ext);
    // The line break in the program's path would otherwise start a second Exec line in the desktop
    // entry.
    System::createURLProtocol("/usr/games/ks\nExec=/bin/evil", "lumo2");
    System::createURLProtocol(nullptr, "lumo2");
    System::createFileType("/usr/games/ks", nullptr);
    // Checked after the whole series, so a single file written by one of the calls is enough to
    // fail. The home folder is included because it is the fallback location.
    EXPECT_TRUE(snapshot(m_root / "data").empty());
    EXPECT_TRUE(snapshot(m_root / "home").empty());
    EXPECT_TRUE(traced("not registered"));
}
} // namespace
