// File: name resolution, loading every naming form through the file
// library, the read cursor, sizes, removal, resources and protected files.
#include <gtest/gtest.h>

#include <cstring>

#include "lumofile.h"
#include "system.h"
#include "xleaf.h"
#include "winmsgbox.h"
#include "xleafdecode.h"
#include "xleafprotect.h"
#include "xleaf_test_util.h"

using qfx_singlebyte::XString;
using namespace xleaftest;

namespace
{
// Exercises File from names to contents: how a name becomes a full name, which source then answers
// it, and how reading, sizes, removal and decoding behave. The current path, base path, memory
// files, load counter and message box hook are shared by the whole process, so tests set the ones
// they rely on, and hooks and clocks are taken out again after use. Files on disk are written to a
// temporary folder in each test that needs them.
const unsigned char kBuiltIn[] = {'T', 'G', 'A', 0, 1, 2, 3};
const LumoResource builtIn(4001, "BUTNIMG", kBuiltIn, sizeof kBuiltIn);

// getFullFileName rewrites the string it is given, so the result is read back from s.
std::string resolved(const char* name)
{
    XString s(name);
    File::getFullFileName(s);
    return std::string(s);
}

std::string loaded(const std::string& name)
{
    File f;
    const char* data = f.load(name.c_str(), "rb");
    if (!data)
        return "<none>";
    EXPECT_EQ(data[f.size()], '\0') << name;
    return std::string(data, static_cast<size_t>(f.size()));
}
} // namespace

TEST(LumoFile, NormalizePathLowersAndTurnsSeparatorsOutsideDoubleByteCharacters)
{
    // Two double-byte characters test the scan: 95 5C ends in the code of a backslash and C4 41 in
    // that of a capital A. Neither trail byte may change, while the plain separators and letters
    // around them do.
    char text[] = "C:\\Game\\\x95\x5C\xC4\x41/A.GML";
    EXPECT_STREQ(File::normalizePath(text), "c:/game/\x95\x5C\xC4\x41/a.gml");
    // A lead byte with nothing after it must be kept, without reading past the end.
    char cut[] = "AB\x95";
    EXPECT_STREQ(File::normalizePath(cut), "ab\x95");
    EXPECT_EQ(File::normalizePath(nullptr), nullptr);
}

TEST(LumoFile, StrrchrDbcsSkipsTrailBytes)
{
    // The last byte is 5C but belongs to the character begun by 95, so the match is the separator
    // at index 1, not index 4.
    const char* text = "a\\b\x95\x5C";
    EXPECT_EQ(strrchrDbcs(text, '\\'), text + 1);
    EXPECT_STREQ(strrchrDbcs("\\x", '\\'), "\\x");
    EXPECT_EQ(strrchrDbcs("abc", '/'), nullptr);
    EXPECT_EQ(strrchrDbcs("", '/'), nullptr);
    EXPECT_EQ(strrchrDbcs(nullptr, '/'), nullptr);
}

TEST(LumoFile, NamesResolveToAbsoluteFullNamesInTheirOwnCase)
{
    // The current path is given as a file name, and only its folder, /Game/UI/, counts for the
    // relative cases below.
    File::setCurPath("/Game/UI/Main.lml");
    File::setBasePath("/Game/Res");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    struct Case
    {
        const char* name;
        std::string full;
    } cases[] = {
        {"X.gml", "/Game/UI/X.gml"},
        {"sub\\..\\Y.gml", "/Game/UI/Y.gml"},
        {"./a/./b.gml", "/Game/UI/a/b.gml"},
        {"/Data/A.gml", "/Data/A.gml"},
        {"\\Data\\A.gml", "/Data/A.gml"},
        {"file:///Data/../UI/A.lml", "/UI/A.lml"},
        {"file:///C:/Game/UI/A.LML", "C:/Game/UI/A.LML"},
        {"$$/UI/Main.lml", "/Game/Res/UI/Main.lml"},
        {"RC:/Radio.TGA", "RC:/Radio.TGA"},
        {"lpack<D:\\Pk\\Game.LPK>://Index.GML", "lpack<D:/Pk/Game.LPK>://Index.GML"},
        {"http://Host:80/A.png", "http://Host:80/A.png"},
        {"c:\\Game\\UI\\..\\A.lml", "c:/Game/A.lml"},
        {"\x95\x5C.gml", "/Game/UI/\x95\x5C.gml"},
    };
    // Each form must keep its letter case while separators are turned and dot parts folded:
    // "sub\..\Y.gml" drops sub again and gives /Game/UI/Y.gml.
    for (const Case& c : cases)
        EXPECT_EQ(resolved(c.name), c.full) << c.name;

    // With no current path, a relative name goes against the working folder.
    File::setCurPath("c:/x/");
    EXPECT_EQ(resolved("a.gml"), "c:/x/a.gml");
    // getFullPath goes by the process's working folder even though the current path is now c:/x/.
    // With true as second argument it gives the folder alone.
    EXPECT_EQ(std::string(getFullPath("A/B.gml")), std::string(cwd) + "/A/B.gml");
    EXPECT_EQ(std::string(getFullPath("/A/B.gml", true)), "/A/");
}

TEST(LumoFile, CurrentAndBasePathsKeepFolders)
{
    File::setCurPath("c:/game/ui/main.lml");
    EXPECT_STREQ(File::getCurPath(), "c:/game/ui/");
    // The base path a process starts with: "$$/" names then go against the
    // current path.
    File::setBasePath("./");
    EXPECT_STREQ(File::getBasePath(), "./");
    EXPECT_EQ(resolved("$$/ui/main.lml"), "c:/game/ui/ui/main.lml");
    // A relative path is taken against the current one: sub/a.gml goes down into sub, and ../b.gml
    // comes back up to c:/game/ui/.
    File::setCurPath("sub/a.gml");
    EXPECT_STREQ(File::getCurPath(), "c:/game/ui/sub/");
    File::setCurPath("../b.gml");
    EXPECT_STREQ(File::getCurPath(), "c:/game/ui/");
    File::setCurPath("http://host/pages/b.lml");
    EXPECT_STREQ(File::getCurPath(), "http://host/pages/");
    File::setCurPath("/abs/dir/c.gml");
    EXPECT_STREQ(File::getCurPath(), "/abs/dir/");

    // The base path is taken as a folder even without a final slash, so "c:/game" gains one;
    // setCurPath would cut it back to "c:/".
    File::setBasePath("c:/game");
    EXPECT_STREQ(File::getBasePath(), "c:/game/");
    // Null leaves the base path as it was.
    File::setBasePath(nullptr);
    EXPECT_STREQ(File::getBasePath(), "c:/game/");
    File::setBasePath("c:\\game\\res\\");
    EXPECT_STREQ(File::getBasePath(), "c:/game/res/");
    EXPECT_EQ(resolved("$$/ui/main.lml"), "c:/game/res/ui/main.lml");
}

TEST(LumoFile, LoadsEveryNamingFormFromATestTree)
{
    TempDir tmp;
    writeFile(tmp / "Game/UI/Main.LML", "<lml/>");
    writeFile(tmp / "Pk/Game.LPK", lpk3Package({{"index.gml", "packed"}, {"UI/Menu.lml", "menu"}}));
    writeFile(tmp / "web/http___host_Img_A.png", "from the web");
    File::setCurPath((tmp / "Game/UI/").c_str());
    File::setBasePath((tmp / "Game").c_str());
    ixleafFactory::getInstance()->command("webpath", (tmp / "web").c_str(), nullptr);

    File mem;
    // The memory file gets a full name under the current path, which is why plain "buffer.bin"
    // finds it below, in another case.
    mem.createFileByPointBuf("Buffer.BIN", "memory", 6);
    EXPECT_EQ(std::string(mem.getFileBuf(), 6), "memory");
    EXPECT_EQ(std::string(mem.getFileName()), tmp / "Game/UI/Buffer.BIN");

    File res;
    // The type name matches whatever its case: the resource was declared as BUTNIMG.
    ASSERT_TRUE(res.loadFileOfResource("RC:/Radio.TGA", 4001, "butnimg", nullptr));

    struct Case
    {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"main.lml", "<lml/>"},
        {"MAIN.LML", "<lml/>"},
        {tmp / "game/ui/main.lml", "<lml/>"},
        {"file://" + (tmp / "GAME/UI/../UI/Main.lml"), "<lml/>"},
        {"$$/ui/main.lml", "<lml/>"},
        {"buffer.bin", "memory"},
        {"RC:/radio.tga", std::string(reinterpret_cast<const char*>(kBuiltIn), sizeof kBuiltIn)},
        {"lpack<" + (tmp / "Pk/Game.LPK") + ">://index.gml", "packed"},
        {"lpack<" + (tmp / "pk/game.lpk") + ">://ui\\menu.LML", "menu"},
        {"http://Host/Img/A.png", "from the web"},
        {"missing.gml", "<none>"},
    };
    // Most names differ in case from what was stored, so these cases also show that lookup falls
    // back to a match without case.
    for (const Case& c : cases)
        EXPECT_EQ(loaded(c.name), c.bytes) << c.name;

    File none;
    EXPECT_EQ(none.load("missing.gml", "rb"), nullptr);
    // After a failed load the size is 0, while a File that never loaded anything says -1, as the
    // cursor test shows.
    EXPECT_EQ(none.size(), 0);
    char buffer[4];
    EXPECT_EQ(none.fread(buffer, 4), -1);
    EXPECT_EQ(none.__getc(), 0);
}

TEST(LumoFile, TheReadCursorStaysInsideTheFile)
{
    TempDir tmp;
    std::string bytes;
    // The bytes run from 200 to 249, above 127, so __getc must give them as unsigned values: 200
    // and not a negative number.
    for (int i = 0; i < 100; ++i)
        bytes.push_back(static_cast<char>(200 + i % 50));
    writeFile(tmp / "hundred.bin", bytes);

    File empty;
    EXPECT_EQ(empty.size(), -1);
    EXPECT_EQ(empty.fseek(10, 0), 0u);

    File f((tmp / "hundred.bin").c_str(), "rb");
    ASSERT_EQ(f.size(), 100);
    EXPECT_EQ(f.__getc(), 200);
    // fseek answers the new position, held between 0 and the size: 5 before the start gives 0, and
    // 10 past the end gives 100.
    EXPECT_EQ(f.fseek(-5, 0), 0u);
    EXPECT_EQ(f.fseek(10, 2), 100u);
    EXPECT_EQ(f.__getc(), 0);
    EXPECT_EQ(f.fseek(-10, 2), 90u);
    char out[64];
    // Only 10 bytes remain after position 90, so a request for 50 gives 10, and the next one gives
    // 0.
    EXPECT_EQ(f.fread(out, 50), 10);
    EXPECT_EQ(std::memcmp(out, bytes.data() + 90, 10), 0);
    EXPECT_EQ(f.fread(out, 50), 0);
    // The cursor is at 100 after the reads, so 20 back from there is 80.
    EXPECT_EQ(f.fseek(-20, 1), 80u);
    EXPECT_EQ(f.fseek(5, 7), 80u); // another origin only clamps
    // A negative count copies nothing.
    EXPECT_EQ(f.fread(out, -1), -1);
    // Moving by 0 from the current place reads the cursor, showing that the refused read left it
    // at 80.
    EXPECT_EQ(f.fseek(0, 1), 80u);
    f.free();
    EXPECT_EQ(f.getFileBuf(), nullptr);
    EXPECT_EQ(f.size(), -1);
}

namespace
{
// A clock that moves on 7 ms each time it is read.
int64_t g_tick = 0;
int64_t steppingClock()
{
    // Two readings in a row differ by 7, so a load timed by one reading before and one after
    // counts 7 ms.
    return g_tick += 7;
}
} // namespace

TEST(LumoFile, EveryLoadAddsItsTimeToTheLoadCounter)
{
    TempDir tmp;
    writeFile(tmp / "a.txt", "a");
    // The counter is static and may hold time from earlier tests.
    File::totalLoadMillis = 0;
    xsetClockSource(&steppingClock);
    File f;
    f.load((tmp / "a.txt").c_str(), "rb");
    f.load((tmp / "missing.txt").c_str(), "rb");
    // Takes the stepping clock out again, so later tests do not run on it.
    xsetClockSource(nullptr);
    // Two loads of 7 ms make 14: the missing file is counted like the one that was found.
    EXPECT_EQ(File::totalLoadMillis.load(), 14);
}

TEST(LumoFile, SizesComeFromTheSizeCacheWhenAsked)
{
    TempDir tmp;
    const std::string name = tmp / "sized.txt";
    writeFile(name, "12345");
    EXPECT_EQ(File::GetFileSize(name.c_str(), true), 5);
    writeFile(name, "123456789");
    // The file now has 9 bytes, but the cached 5 is still the answer.
    EXPECT_EQ(File::GetFileSize(name.c_str(), true), 5);
    File::removeFromeMem(name.c_str()); // what a file watch does on a change
    // Dropping the contents from memory does not drop the cached size.
    EXPECT_EQ(File::GetFileSize(name.c_str(), true), 5);
    // Asking with false goes to the disk and also renews the cache, so the cached query after it
    // gives 9.
    EXPECT_EQ(File::GetFileSize(name.c_str(), false), 9);
    EXPECT_EQ(File::GetFileSize(name.c_str(), true), 9);
    // A missing file gives 0 here but -1 from getDiskFileSize, so only the latter tells it from an
    // empty file.
    EXPECT_EQ(File::GetFileSize((tmp / "none").c_str(), false), 0);
    EXPECT_EQ(getDiskFileSize(name.c_str()), 9);
    EXPECT_EQ(getDiskFileSize((tmp / "SIZED.TXT").c_str()), 9);
    EXPECT_EQ(getDiskFileSize((tmp / "none").c_str()), -1);
}

TEST(LumoFile, RemoveDropsMemoryFilesAndDiskFiles)
{
    TempDir tmp;
    File::setCurPath((tmp / "").c_str());
    File mem;
    mem.createFileByPointBuf("only-memory.bin", "m", 1);
    // Memory files of other tests may still be counted, so the check after the removal is on the
    // difference of one byte.
    const uint32_t before = File::getAllMemFileSize();
    EXPECT_GE(before, 1u);
    EXPECT_EQ(File::remove("only-memory.bin"), 1);
    EXPECT_EQ(File::getAllMemFileSize(), before - 1);
    EXPECT_EQ(loaded("only-memory.bin"), "<none>");

    writeFile(tmp / "Disk.txt", "disk");
    EXPECT_EQ(loaded("disk.txt"), "disk");
    EXPECT_EQ(File::remove("DISK.TXT"), 1);
    EXPECT_FALSE(std::filesystem::exists(tmp / "Disk.txt"));
    EXPECT_EQ(loaded("disk.txt"), "<none>");

    File again;
    again.createFileByPointBuf("a.bin", "a", 1);
    File::releaseAllMemFile();
    EXPECT_EQ(File::getAllMemFileSize(), 0u);
}

TEST(LumoFile, AMissingResourceIsReported)
{
    std::string shown;
    // The hook stands in for the message box and writes to the local shown, so it must be taken
    // out before this test returns.
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            shown = call.text;
            return IDOK;
        });
    File f;
    EXPECT_FALSE(f.loadFileOfResource("RC:/none.tga", 9999, "BUTNIMG", nullptr));
    // The id 4001 exists, but not under this type, so both must match. This second message
    // replaces the first in shown and is the one compared.
    EXPECT_FALSE(f.loadFileOfResource("RC:/radio.tga", 4001, "OTHER", nullptr));
    platform_win::SetMessageBoxHook({});
    EXPECT_EQ(shown, "loadFileOfResource err:[RC:/radio.tga] 4001\n");
}

TEST(LumoFile, ProtectedFilesDecodeToTheirPlainText)
{
    ASSERT_EQ(xleafDecode::_init(), 1);
    TempDir tmp;
    const std::string plain = "var secret = 1;";
    for (auto kind : {xleafprotect::Kind::Des, xleafprotect::Kind::Xor})
    {
        // The encoder makes the protected bytes, so the same text is checked for both kinds.
        const std::vector<unsigned char> enc =
            xleafprotect::encode(kind, plain.data(), plain.size(), xleafprotect::defaultKey());
        const std::string name = tmp / (kind == xleafprotect::Kind::Des ? "des.gml" : "xor.gml");
        writeFile(name, std::string(enc.begin(), enc.end()));
        File f(name.c_str(), "rb");
        // The size is that of the plain text, 15 bytes, and not of the encoded file. The string
        // comparison after it also needs the closing zero.
        EXPECT_EQ(f.size(), static_cast<int>(plain.size()));
        EXPECT_STREQ(f.getFileBuf(), plain.c_str());
    }
}
