// The INI reader for scripts: one value of a file in the runtime's folder,
// cut to 63 characters, empty when missing; names that leave the folder are
// refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "lumofile.h"
#include "readini/readini.h"
#include "scriptvalue.h"

namespace
{
class ReadIniTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // File names are joined straight onto this path, so it has to end with a separator.
        folder = File::GetLumoDllPath();
        // The blanks around the first "=" check that they are not part of the value, and 70
        // characters exceed the limit of 63. The file is written before the object is created.
        write(folder + kFile, "[main]\nname = hero\nlong=" + std::string(70, 'x') + "\n");
        object = script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "ReadIni", nullptr, false);
        ASSERT_TRUE(object);
    }
    void TearDown() override
    {
        std::remove((folder + kFile).c_str());
        if (auto* item = dynamic_cast<Item*>(object.get()))
            item->del();
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read right after.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    script::CFUNRESULT get(const script::ARGS& args) { return object->fun("Get", args); }
    // Passes file, section and key in the order "Get" expects and requires a call without error. A
    // missing value is therefore an empty text, not an error, and "(none)" would show that no
    // result object came back.
    std::string value(const char* file, const char* section, const char* key)
    {
        script::ARGS args;
        args.add(file);
        args.add(section);
        args.add(key);
        script::CFUNRESULT r = get(args);
        EXPECT_TRUE(r.IsCall());
        EXPECT_FALSE(r.isError());
        return r.to_scriptobject() ? std::string(r.to_scriptobject()->to_string()) : "(none)";
    }

    // Per process: test cases may run side by side in one folder.
    const std::string pid = std::to_string(getpid());
    const std::string file = "readini_test_" + pid + ".ini";
    // Points into the text of the member above, so it must be declared after it; that text is
    // const, which keeps the pointer valid for the fixture's life.
    const char* kFile = file.c_str();
    std::string folder;
    script::VREFT<script::ScrivoObject> object;
};

TEST_F(ReadIniTest, TheObjectAnswersToItsOwnClassName)
{
    EXPECT_STREQ(object->getClassName(), "CReadIni");
}

TEST_F(ReadIniTest, ReadsTheFileInTheRuntimesFolder)
{
    const struct
    {
        const char* file;
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {kFile, "main", "name", "hero"},
        {kFile, "MAIN", "NAME", "hero"}, // names ignore case
        {kFile, "main", "long", std::string(63, 'x')},
        {kFile, "main", "missing", ""},
        {kFile, "nosection", "name", ""},
        {"readini_no_such_file.ini", "main", "name", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value(c.file, c.section, c.key), c.expected) << c.file << " " << c.section << " " << c.key;
}

TEST_F(ReadIniTest, TheCurrentFolderIsNotWhereItReads)
{
    // The same name in another current folder holds another value.
    char temp[] = "/tmp/readini_cwdXXXXXX";
    // mkdtemp writes the final name over the X's, which is why the path is a writable array.
    ASSERT_NE(mkdtemp(temp), nullptr);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    write(std::string(temp) + "/readini_cwd_" + pid + ".ini", "[main]\nname=cwd\n");
    write(folder + ("readini_cwd_" + pid + ".ini"), "[main]\nname=runtime\n");
    ASSERT_EQ(chdir(temp), 0);
    const std::string got = value(("readini_cwd_" + pid + ".ini").c_str(), "main", "name");
    // The old folder is restored before the value is compared, so a wrong value can't leave later
    // tests running in the temporary folder.
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(got, "runtime");
    std::remove((std::string(temp) + "/readini_cwd_" + pid + ".ini").c_str());
    std::remove((folder + ("readini_cwd_" + pid + ".ini")).c_str());
    // rmdir removes only an empty folder, so the file in it has to be deleted first.
    rmdir(temp);
}

TEST_F(ReadIniTest, NamesThatLeaveTheFolderAreRefused)
{
    // A copy of the file one folder up, reachable only by climbing.
    write(folder + "../" + kFile, "[main]\nname=outside\n");
    // This file exists and holds name=hero, so an empty answer comes from the refusal and not from
    // a missing file. The same goes for "../" with the copy written above.
    const std::string absolute = folder + kFile;
    // The climb is tried at the front, in the middle and with a backslash; the others are rooted
    // paths and one with a drive letter.
    const std::string refused[] = {"../" + file, "sub/../../" + file, "..\\" + file,
                                   absolute,     "\\etc\\passwd",     "C:/x.ini"};
    for (const std::string& name : refused)
        EXPECT_EQ(value(name.c_str(), "main", "name"), "") << name;
    std::remove((folder + "../" + kFile).c_str());
    // Names that only contain dots stay usable.
    write(folder + ("readini..dots" + pid + ".ini"), "[main]\nname=dots\n");
    // Here ".." is part of a file name and not a path step, so a check for the two characters
    // alone would wrongly refuse it.
    EXPECT_EQ(value(("readini..dots" + pid + ".ini").c_str(), "main", "name"), "dots");
    std::remove((folder + ("readini..dots" + pid + ".ini")).c_str());
}

TEST_F(ReadIniTest, FewerThanThreeArgumentsAreAnError)
{
    // Calls get() directly, because value() expects a call without error.
    script::ARGS two;
    two.add(kFile);
    two.add("main");
    EXPECT_TRUE(get(two).isError());
    EXPECT_TRUE(get(script::ARGS()).isError());
}
} // namespace
