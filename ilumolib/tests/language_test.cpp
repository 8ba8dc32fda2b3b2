// Language files: reading records, building the table, lookups, Big5 for new
// texts, and the write-back at exit through temporary files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "system.h"
#include "util/languagecontex.h"
#include "xleaf_test_util.h"

using xleaftest::readFile;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// A record as the files hold them.
std::string rec(int number, const std::string& text)
{
    // For example, rec(1, "b") gives "1=b", two 0xFF bytes and a line break. The reader cases
    // below show that the first 0xFF ends the text, so a text can hold line breaks but no 0xFF
    // byte.
    return std::to_string(number) + "=" + text + "\xFF\xFF\r\n";
}

struct ReadCase
{
    const char* name;
    std::string bytes;
    LanguageContex::Records records;
};
} // namespace

TEST(LanguageFile, ReadsRecords)
{
    const std::vector<ReadCase> cases = {
        {"written form", rec(0, "a") + rec(1, "b"), {{0, "a"}, {1, "b"}}},
        {"text over several lines keeps its breaks", rec(3, "line 1\r\nline 2\n"), {{3, "line 1\r\nline 2\n"}}},
        {"last record without 0xFF runs to the end", rec(0, "a") + "1=tail\r\n", {{0, "a"}, {1, "tail\r\n"}}},
        {"first record of a number holds", rec(2, "first") + rec(2, "second"), {{2, "first"}}},
        {"record without '=' ends the reading", rec(0, "a") + " 7 no equals\r\n", {{0, "a"}}},
        // The gap runs to the next '=', which may be another record's.
        {"gap up to a later record's '='", "7 no equals\xFF" + rec(1, "b"), {{7, "b"}}},
        {"lead blanks, sign and a gap before '='", " \t-5 gap=x\xFF", {{-5, "x"}}},
        {"one 0xFF and no line break", "1=a\xFF" "2=b", {{1, "a"}, {2, "b"}}},
        {"no number reads as 0", "=x\xFF\xFF", {{0, "x"}}},
        {"GBK text", rec(4, "中文"), {{4, "中文"}}},
        {"empty", "", {}},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LanguageContex::Records records;
        // Each case starts with empty records, because the first record of a number holds and a
        // leftover could hide what this case reads.
        LanguageContex::readRecords(c.bytes, records);
        EXPECT_EQ(records, c.records);
    }
}

// The framework builds a new fixture for each test, so each starts with an empty folder and a
// context that has read nothing.
class LanguageTest : public testing::Test
{
protected:
    // A context over the two files of the folder, built from their bytes.
    void build(const std::string& sourceBytes, const std::string& targetBytes)
    {
        writeFile(source, sourceBytes);
        writeFile(target, targetBytes);
        lang.setSourceFile(source.c_str());
        // Naming a file is what makes the context read, with no separate build call, so both files
        // must already be on disk.
        lang.setTargetFile(target.c_str());
    }

    // Declared first because the two paths are built from it; being destroyed last, the folder
    // also outlives the context.
    TempDir dir;
    const std::string source = dir / "src.lng";
    const std::string target = dir / "dst.lng";
    LanguageContex lang;
};

TEST_F(LanguageTest, TranslatesByNumber)
{
    build(rec(0, "Open") + rec(1, "Close") + rec(2, "Quit"), rec(0, "打开") + rec(1, "关闭"));
    EXPECT_STREQ(lang.lookup("Open", false), "打开");
    EXPECT_STREQ(lang.lookup("Close", false), "关闭");
    // No record of its number in the target: the source text itself.
    EXPECT_STREQ(lang.lookup("Quit", false), "Quit");
    // "Quit" has no translation but is a known source text, so looking it up does not count as a
    // change.
    EXPECT_FALSE(lang.changed());
}

TEST_F(LanguageTest, TheLowerNumberOfOneSourceTextHolds)
{
    // The record with number 5 stands first in the file, so this tells the lower number apart from
    // the earlier position.
    build(rec(5, "Same") + rec(2, "Same"), rec(2, "two") + rec(5, "five"));
    EXPECT_STREQ(lang.lookup("Same", false), "two");
}

TEST_F(LanguageTest, ANewTextComesBackAsThePointerGivenAndIsRemembered)
{
    const char* text = "never seen";
    // EXPECT_EQ on two char pointers compares addresses: the caller's own pointer has to come
    // back, not a copy of the text.
    EXPECT_EQ(lang.lookup(text, false), text);
    EXPECT_TRUE(lang.changed());
    const std::string copy = text;
    // The copy lies at another address, so the text must be found by its content.
    EXPECT_STREQ(lang.lookup(copy.c_str(), false), "never seen");
    EXPECT_EQ(lang.lookup(nullptr, false), nullptr);
}

TEST_F(LanguageTest, ANewTextIsStoredInBig5WithTheFlag)
{
    const char* text = "国A";
    const char* answer = lang.lookup(text, true);
    EXPECT_NE(answer, text);
    // The literal is split because "A" is a hex digit and would otherwise be taken into the \xEA
    // escape.
    EXPECT_STREQ(answer, "\xB0\xEA" "A");
    EXPECT_EQ(lang.lookup(text, true), answer); // the table's copy from now on
}

TEST_F(LanguageTest, ASecondBuildAddsAndKeepsWhatIsThere)
{
    build(rec(0, "Open"), rec(0, "打开"));
    writeFile(source, rec(0, "Open") + rec(1, "Save"));
    writeFile(target, rec(0, "开") + rec(1, "保存"));
    // Naming the target again reads both files again: "Save" can only be known from the rewritten
    // source. "Open" was already in the table and keeps its first translation.
    lang.setTargetFile(target.c_str());
    EXPECT_STREQ(lang.lookup("Open", false), "打开");
    EXPECT_STREQ(lang.lookup("Save", false), "保存");
}

TEST_F(LanguageTest, AMissingSourceLeavesTheTableAsItWas)
{
    build(rec(0, "Open"), rec(0, "打开"));
    lang.setSourceFile((dir / "missing.lng").c_str());
    EXPECT_STREQ(lang.lookup("Open", false), "打开");
}

TEST_F(LanguageTest, SaveNumbersEveryTextInByteOrder)
{
    build(rec(0, "b") + rec(1, "d"), rec(0, "B") + rec(1, "D"));
    EXPECT_FALSE(lang.save()) << "nothing looked up: nothing to write";
    lang.lookup("c", false);
    // Bytes must compare as unsigned here; as signed chars 0xB0 would be negative and sort before
    // "a".
    lang.lookup("\xB0\xA1", false); // a GBK character sorts after ASCII
    lang.lookup("a", false);
    ASSERT_TRUE(lang.save());
    // Saving renumbers the records: "b" moves from 0 to 1 and "d" from 1 to 3, and their
    // translations move with them in the target. A text without a translation is written to the
    // target as itself.
    EXPECT_EQ(readFile(source), rec(0, "a") + rec(1, "b") + rec(2, "c") + rec(3, "d") + rec(4, "\xB0\xA1"));
    EXPECT_EQ(readFile(target), rec(0, "a") + rec(1, "B") + rec(2, "c") + rec(3, "D") + rec(4, "\xB0\xA1"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary left";
}

TEST_F(LanguageTest, AFailedWriteLeavesBothOldFiles)
{
    build(rec(0, "b"), rec(0, "B"));
    lang.lookup("new", false);
    std::filesystem::remove(target);
    // A folder cannot be replaced by a file, so writing the target fails whatever rights the test
    // runs with.
    std::filesystem::create_directory(target); // the target's name taken by a folder
    EXPECT_FALSE(lang.save());
    EXPECT_EQ(readFile(source), rec(0, "b"));
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << "no temporary left";
    // The new text still counts as unsaved after the failure.
    EXPECT_TRUE(lang.changed());
}

TEST_F(LanguageTest, WithoutTargetNameOnlyTheSourceIsWritten)
{
    lang.setSourceFile(source.c_str());
    lang.lookup("x", false);
    ASSERT_TRUE(lang.save());
    EXPECT_EQ(readFile(source), rec(0, "x"));
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The process-wide table lives until the process ends and this program's
// other tests look texts up too (every alert does), so each case runs in a
// new process of this program: LUMO2_LANGUAGE_CHILD names the case, which
// runs before the tests would and ends the process normally with its status.
namespace
{
std::string env(const char* name)
{
    // getenv gives null for an unset variable, so unset and empty read the same; an empty mode
    // means a normal test run.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The result becomes the exit status of the child: 0 for success, 2 for an unknown mode, and from
// 3 on a number telling which check failed.
int languageCase(const std::string& mode)
{
    const std::string source = env("LUMO2_LANGUAGE_SRC"), target = env("LUMO2_LANGUAGE_DST");
    if (mode == "none")
    {
        const char* text = "no language files here";
        if (System::getLanguageStr(text) != text)
            return 3;
        const std::string copy = text;
        if (std::string(System::getLanguageStr(copy.c_str())) != text)
            return 4;
        System::closeLanguageFile();
        return 0;
    }
    if (mode == "lookup")
    {
        const std::string before = readFile(source);
        System::loadLanguageFile(source.c_str());
        System::setSaveLanguageFile(target.c_str());
        if (std::string(System::getLanguageStr("Open")) != "打开")
            return 3;
        System::getLanguageStr("New text");
        // Set between the two lookups on purpose: "New text" is stored as given, the next text
        // converted to Big5.
        System::sm_bBig5Language = 1;
        System::getLanguageStr("国");
        // Written at exit, not before.
        return readFile(source) == before ? 0 : 5;
    }
    if (mode == "known")
    {
        // Here the target is named before the source, the reverse of the "lookup" case; the
        // translation must be found either way.
        System::setSaveLanguageFile(target.c_str());
        System::loadLanguageFile(source.c_str());
        return std::string(System::getLanguageStr("Open")) == "打开" ? 0 : 3;
    }
    return 2;
}

// Initialised before main runs the tests, so a child started with a mode never reaches them. It
// leaves through std::exit, which runs the normal exit handling that the write-back depends on.
const int g_languageCase = []
{
    const std::string mode = env("LUMO2_LANGUAGE_CHILD");
    if (!mode.empty())
        std::exit(languageCase(mode));
    return 0;
}();

// The exit status of a new process of this program running that case.
int runCase(const char* mode, const std::string& source = "", const std::string& target = "")
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Set after the fork, so only the child's environment changes and execl passes it on.
        setenv("LUMO2_LANGUAGE_CHILD", mode, 1);
        setenv("LUMO2_LANGUAGE_SRC", source.c_str(), 1);
        setenv("LUMO2_LANGUAGE_DST", target.c_str(), 1);
        execl("/proc/self/exe", "lumo2_tests", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handling inherited from the parent,
        // which must not run in the forked copy.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    // A child ended by a signal gives -1, so a crash cannot pass for status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(SystemLanguage, WithoutFilesTheTextComesBackUnchanged)
{
    EXPECT_EQ(g_languageCase, 0);
    EXPECT_EQ(runCase("none"), 0);
}

TEST(SystemLanguage, ATextLookedUpInARunIsInBothFilesAfterIt)
{
    TempDir dir;
    const std::string source = dir / "src.lng", target = dir / "dst.lng";
    writeFile(source, rec(0, "Open") + rec(1, "Quit"));
    writeFile(target, rec(0, "打开") + rec(1, "退出"));
    EXPECT_EQ(runCase("lookup", source, target), 0);
    // Byte order puts "New text" before "Open", so "Open" moves from 0 to 1 and "Quit" from 1 to
    // 2.
    EXPECT_EQ(readFile(source), rec(0, "New text") + rec(1, "Open") + rec(2, "Quit") + rec(3, "国"));
    // With the Big5 flag the new text is stored converted.
    EXPECT_EQ(readFile(target), rec(0, "New text") + rec(1, "打开") + rec(2, "退出") + rec(3, "\xB0\xEA"));
}

TEST(SystemLanguage, NothingIsWrittenWhenNoTextWasNew)
{
    TempDir dir;
    const std::string source = dir / "src.lng", target = dir / "dst.lng";
    // The leading blank is accepted by the reader but never produced by a save, so even a rewrite
    // of the same record would show.
    const std::string sourceBytes = " 0=Open\xFF\xFF\r\n";
    writeFile(source, sourceBytes);
    writeFile(target, rec(0, "打开"));
    EXPECT_EQ(runCase("known", source, target), 0);
    EXPECT_EQ(readFile(source), sourceBytes);
    EXPECT_EQ(readFile(target), rec(0, "打开"));
}
