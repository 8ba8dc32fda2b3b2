// File names on disk through the runtime's File and the file library: files
// made by Linux calls under UTF-8 names open by the system's GBK names, names
// differing only in case stay apart, package members keep their GBK names.
// Narrow literals are GBK in this build; u8 literals are UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "lumofile.h"
#include "system.h"
#include "xleaf.h"
#include "xleaf_test_util.h"

using namespace xleaftest;
using qfx_singlebyte::XString;

namespace
{
std::string U8(const char8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text));
}

std::string loadedByFile(const std::string& name)
{
    File f;
    const char* data = f.load(name.c_str(), "rb");
    return data ? std::string(data, static_cast<size_t>(f.size())) : "<none>";
}

// Straight from the file library's disk source, past the cache.
std::string loadedByDiskSource(const std::string& name)
{
    ixleaf* file = ixleafFactory::getInstance()->open(name.c_str(), XLEAF_READ_DIRECT, 0);
    const char* data = file->getData(0);
    std::string bytes = data ? std::string(data, static_cast<size_t>(file->getSize())) : "<none>";
    file->release(__FILE__, __LINE__, "test");
    return bytes;
}

struct NameCase
{
    const char* what;
    std::string gbk;
    std::string utf8;
};

TEST(LumoFileNames, UtfEightFilesOpenByGbkNamesThroughFileAndTheFileLibrary)
{
    TempDir tmp;
    const NameCase cases[] = {
        {"ASCII", "plain.gml", "plain.gml"},
        {"Chinese", "登录.lml", U8(u8"登录.lml")},
        {"a trail byte 0x5C", "\xD5\x5C.gml", U8(u8"誠.gml")},
        {"mixed case", "MainMenu.GML", "MainMenu.GML"},
        {"inside a Chinese folder", "界面\\登录.lml", U8(u8"界面/登录.lml")},
    };
    for (const NameCase& c : cases)
    {
        writeFile(tmp / c.utf8, std::string("bytes of ") + c.what);
        EXPECT_EQ(loadedByFile(tmp / c.gbk), std::string("bytes of ") + c.what) << c.what;
        EXPECT_EQ(loadedByDiskSource(tmp / c.gbk), std::string("bytes of ") + c.what) << c.what;
    }
    // Relative to the current path, which is itself a GBK name.
    File::setCurPath((tmp / "界面/").c_str());
    EXPECT_EQ(loadedByFile("登录.lml"), "bytes of inside a Chinese folder");
}

TEST(LumoFileNames, DupAndUpperDupOpenTheirOwnFiles)
{
    TempDir tmp;
    writeFile(tmp / "dup.gml", "lower");
    writeFile(tmp / "DUP.gml", "upper");
    // Twice each, so that the second reads come from the cache.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(loadedByFile(tmp / "dup.gml"), "lower") << round;
        EXPECT_EQ(loadedByFile(tmp / "DUP.gml"), "upper") << round;
    }
    EXPECT_EQ(File::GetFileSize((tmp / "DUP.gml").c_str(), false), 5);

    XString full((tmp / "DUP.gml").c_str());
    File::getFullFileName(full);
    EXPECT_EQ(std::string(full), tmp / "DUP.gml");

    // A spelling matching only one file still finds it through the cache.
    writeFile(tmp / "Single.gml", "single");
    EXPECT_EQ(loadedByFile(tmp / "single.gml"), "single");
    EXPECT_EQ(loadedByFile(tmp / "SINGLE.GML"), "single");
}

TEST(LumoFileNames, PackageMembersKeepTheirGbkNames)
{
    TempDir tmp;
    // The package file has a UTF-8 name on disk; its directory holds GBK.
    writeFile(tmp / U8(u8"资源/游戏.lpk"),
              lpk3Package({{"界面/登录.lml", "login page"}, {"\xD5\x5C.gml", "trail byte"}}));
    const std::string package = "lpack<" + (tmp / "资源/游戏.lpk") + ">://";
    EXPECT_EQ(loadedByFile(package + "界面\\登录.lml"), "login page");
    EXPECT_EQ(loadedByFile(package + "\xD5\x5C.gml"), "trail byte");
    EXPECT_EQ(loadedByFile(package + "missing.lml"), "<none>");
}

TEST(LumoFileNames, WrittenFilesAndMadeFoldersHaveUtfEightNames)
{
    TempDir tmp;
    std::string folders = tmp / "存档/第一/";
    System::createDirectoryS(folders.data());
    EXPECT_TRUE(std::filesystem::is_directory(tmp / U8(u8"存档/第一")));

    ixleaf* out = ixleafFactory::getInstance()->open((tmp / "存档/第一/进度.dat").c_str(), XLEAF_WRITE, 0);
    out->write("saved", 5);
    EXPECT_EQ(out->close(), 1);
    out->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(readFile(tmp / U8(u8"存档/第一/进度.dat")), "saved");

    // A listing gives GBK paths.
    writeFile(tmp / U8(u8"存档/第一/备份.dat"), "backup");
    std::vector<std::string> paths;
    EXPECT_EQ(ixleafFactory::getInstance()->listFiles((tmp / "存档/第一").c_str(), "DAT", paths), 2);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{tmp / "存档/第一/进度.dat", tmp / "存档/第一/备份.dat"}));

    EXPECT_EQ(File::remove((tmp / "存档/第一/备份.dat").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(tmp / U8(u8"存档/第一/备份.dat")));
}
} // namespace
