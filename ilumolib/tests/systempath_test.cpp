// System's path members: normalisation, folder creation, file times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "system.h"
#include "xleaf_test_util.h"

using qfx_singlebyte::XString;
using xleaftest::TempDir;

TEST(SystemPath, GetFilePathNormalisesSeparatorsAndParentSteps)
{
    struct Case
    {
        const char* path;
        bool strip;
        const char* expected;
    } cases[] = {
        {"file:///C:/game/data/../ui/a.lml", false, "C:/game/ui/a.lml"},
        {"file:///C:/game/data/../ui/a.lml", true, "C:/game/ui/"},
        // A file URL of a path without a drive keeps its leading '/'.
        {"file:///tmp/data/../a.lml", false, "/tmp/a.lml"},
        {"C:\\Game\\UI\\a.lml", false, "C:/Game/UI/a.lml"},
        {"/a/b/../../c/d.gml", false, "/c/d.gml"},
        // A ".." after the first folder of a relative path, or after a
        // leading slash only, stays.
        {"ui/../a.gml", false, "ui/../a.gml"},
        {"/../a.gml", false, "/../a.gml"},
        // A folder name holding ".." counts as a parent step.
        {"a/b/c..d/e", false, "ad/e"},
        // Stripping: a last part with a dot goes; a folder stays as it is.
        {"c:/game/ui", true, "c:/game/ui"},
        {"c:/game/ui/", true, "c:/game/ui/"},
        {"c:/game/v1.2/ui", true, "c:/game/v1.2/ui"},
        {"a.gml", true, "a.gml"},
        // The trail byte 0x5C of a double-byte character is no separator.
        {"a\\\x95\x5C\\b.txt", false, "a/\x95\x5C/b.txt"},
        {"", true, ""},
    };
    for (const Case& c : cases)
    {
        XString path(c.path);
        System::getFilePath(path, c.strip);
        EXPECT_STREQ(path, c.expected) << c.path << " strip=" << c.strip;
    }
}

TEST(SystemPath, AOneCharacterPathBecomesTheSystemPath)
{
    XString path("x");
    System::getFilePath(path, false);
    EXPECT_STREQ(path, "");
    System::getSystemPath() = "/sys/";
    path = "x";
    System::getFilePath(path, false);
    EXPECT_STREQ(path, "/sys/");
    System::releaseSystemMem();
    EXPECT_TRUE(System::getSystemPath().IsEmpty());
}

TEST(SystemPath, CreateDirectorySMakesTheFoldersBeforeTheLastSeparator)
{
    TempDir tmp;
    std::string path = tmp / "a/b\\c/file.txt";
    System::createDirectoryS(path.data());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/c"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "a/b/c/file.txt"));
    path = tmp / "d/e/";
    System::createDirectoryS(path.data());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "d/e"));
    // An existing folder in another letter case is used, not doubled.
    path = tmp / "A/B/x";
    System::createDirectoryS(path.data());
    EXPECT_FALSE(std::filesystem::exists(tmp / "A"));
}

TEST(SystemPath, FileTimesAreSetAndReadAsFileTimes)
{
    TempDir tmp;
    const std::string name = tmp / "t.txt";
    FILETIME ft{};
    EXPECT_EQ(System::setFileModifyTime(name.c_str(), ft), -1);
    EXPECT_LT(System::getFileModifyTime(name.c_str(), &ft), 0);

    xleaftest::writeFile(name, "x");
    const FILETIME when = _qfxTimeToFileTime(1300000000, 500000000);
    EXPECT_EQ(System::setFileModifyTime((tmp / "T.TXT").c_str(), when), 0);
    FILETIME read{};
    ASSERT_EQ(System::getFileModifyTime(name.c_str(), &read), 0);
    EXPECT_EQ(_qfxFileTimeToU64(read), _qfxFileTimeToU64(when));
}
