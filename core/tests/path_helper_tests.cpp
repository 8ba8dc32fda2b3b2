// Path and text functions: splitting, joining, normalising, comparing,
// the names on disk, text conversions and text-file decoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qfxfile.h"
#include "qfxhelper.h"

using qfx_singlebyte::XString;
namespace fs = std::filesystem;

namespace
{
// Runs the path and text functions over tables of inputs and expected results, with this helper
// turning each XString into a std::string by its stored length. Many tables hold double-byte
// characters whose second byte equals a backslash or a letter, as a scan byte by byte would split
// or fold them wrongly. Most tests work on text alone; the PathOnDisk ones build a small folder
// tree first and delete it afterwards. A few depend on the state of the process, namely its
// current folder and the name of its program file.
std::string S(const XString& s)
{
    return std::string(static_cast<const char*>(s), static_cast<size_t>(s.GetLength()));
}

// One path and the four pieces expected from it. The extension comes without its dot, and the
// title is the name without its last extension.
struct PartsCase
{
    const char* path;
    const char* root;
    const char* name;
    const char* ext;
    const char* title;
};

TEST(PathParts, RootNameExtensionTitle)
{
    // In "x/y.tar.gz" only the last dot counts: extension "gz", title "y.tar". The dot in "a.b/c"
    // belongs to the folder, so there is no extension. A separator at the end is dropped before
    // splitting, so "a/b/" has the name "b". Without any separator the root is the whole text.
    const PartsCase cases[] = {
        {"a/b/c.txt", "a/b", "c.txt", "txt", "c"},
        {"a/b/", "a", "b", "", "b"},
        {"file", "file", "file", "", "file"},
        {"/top", "/", "top", "", "top"},
        {"x/y.tar.gz", "x", "y.tar.gz", "gz", "y.tar"},
        {"a.b/c", "a.b", "c", "", "c"},
        {"c:\\game\\Data.Pak", "c:\\game", "Data.Pak", "Pak", "Data"},
        {"\\\\server\\share\\f.x", "\\\\server\\share", "f.x", "x", "f"},
        {"\\\\server", "\\\\server", "server", "", "server"},
        // 0x81 0x5C is one character: its '\' trail byte separates nothing.
        {"d\x81\x5C"
         "\\f.t",
         "d\x81\x5C", "f.t", "t", "f"},
        {"d\x81\x5C", "d\x81\x5C", "d\x81\x5C", "", "d\x81\x5C"},
    };
    for (const PartsCase& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(S(_qfxFileGetRoot(c.path)), c.root);
        EXPECT_EQ(S(_qfxFileGetName(c.path)), c.name);
        EXPECT_EQ(S(_qfxFileGetExt(c.path)), c.ext);
        EXPECT_EQ(S(_qfxFileGetTitle(c.path)), c.title);
    }
}

TEST(PathFixup, NormalisedCacheKeys)
{
    // In the first row the doubled separator shrinks to one, ".." cancels "Models" and the letters
    // are folded. A leading pair and the one after a scheme's colon stay. In "a/../../b" the first
    // ".." cancels "a" and the second has nothing left to cancel, so it remains. "." steps are
    // kept. An 'A' behind 0x81 is half of a character and keeps its case.
    const std::pair<const char*, const char*> cases[] = {
        {"Data\\\\Models\\..\\Tex.DDS", "data/tex.dds"},
        {"\\\\Server\\Share\\A", "//server/share/a"},
        {"/A//B", "/a/b"},
        {"a/b/", "a/b/"},
        {"http://Host//Path", "http://host/path"},
        {"lpack<Pack.LPK>://Index.GML", "lpack<pack.lpk>://index.gml"},
        {"../A/./b", "../a/./b"},
        {"a/../../b", "../b"},
        {"x/.Hidden/Y", "x/.hidden/y"},
        {"\x81\x5C"
         "AB\\C",
         "\x81\x5C"
         "ab/c"},
        {"\x81"
         "A",
         "\x81"
         "A"},
        {"c:\\Game\\..\\X", "c:/x"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(S(_qfxFileFixupPath(in)), out) << in;
}

TEST(PathFixup, KeepCaseVariantOnlyKeepsTheLetters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Data\\\\Models\\..\\Tex.DDS", "Data/Tex.DDS"},
        {"\\\\Server\\Share\\A", "//Server/Share/A"},
        {"lpack<Pack.LPK>://Index.GML", "lpack<Pack.LPK>://Index.GML"},
        {"x/.Hidden/Y/", "x/.Hidden/Y/"},
        {"\x81\x5C"
         "AB\\C",
         "\x81\x5C"
         "AB/C"},
    };
    for (const auto& [in, out] : cases)
    {
        // Separators and ".." are treated as for the cache key; only the case differs.
        EXPECT_EQ(S(_qfxFileFixupPathKeepCase(in)), out) << in;
        // Folding the kept form gives the cache key.
        EXPECT_EQ(S(_qfxFileFixupPath(_qfxFileFixupPathKeepCase(in))), S(_qfxFileFixupPath(in))) << in;
    }
    EXPECT_EQ(S(_qfxFileFixupPathKeepCase(nullptr)), "");
}

TEST(PathFullPath, JoinsRelativeOntoBase)
{
    struct Case
    {
        const char* base;
        const char* relative;
        const char* expected;
    };
    // The base is a folder even without a separator at its end, so ".." from "c:\game\data" leads
    // to "c:\game". A single leading separator keeps only the drive. In the last row the first
    // ".." removes "a" and the second stops at the root, giving "c:\x", with the slashes turned to
    // suit the base.
    const Case cases[] = {
        {"c:\\game\\data", "..\\tex\\a.dds", "c:\\game\\tex\\a.dds"},
        {"/opt/game/data", "../tex/a.dds", "/opt/game/tex/a.dds"},
        {"c:\\game\\", ".\\a.dds", "c:\\game\\a.dds"},
        {"c:\\game", "\\x\\y", "c:\\x\\y"},
        {"c:\\game", "d:\\x", "d:\\x"},
        {"c:\\game", "\\\\srv\\x", "\\\\srv\\x"},
        {"/base", "/abs/x", "/abs/x"},
        {"c:\\a\\b", "..", "c:\\a"},
        {"", "a.txt", "a.txt"},
        {"c:\\a", "../../x", "c:\\x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(_qfxFileGetFullPath(c.base, c.relative)), c.expected) << c.base << " + " << c.relative;
}

TEST(PathRelative, FromAFolderToATarget)
{
    struct Case
    {
        const char* base;
        const char* target;
        const char* expected;
    };
    // Folders shared at the front are dropped, then each folder left in the base costs one "..".
    // From "/a/b/c" to "/a/x" only "a" is shared, so "b" and "c" give "../../x". The second row
    // shows that case does not matter when matching folders.
    const Case cases[] = {
        {"c:\\a\\b", "c:\\a\\c\\d.txt", "..\\c\\d.txt"},
        {"c:\\a\\", "C:\\A\\x.txt", "x.txt"},
        {"c:\\a", "c:\\a\\x.txt", "x.txt"},
        {"/a/b/c", "/a/x", "../../x"},
        {"/a/b", "/a/b/c/d", "c/d"},
        {"a/b", "x/y", "../../x/y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(S(_qfxFileGetRelativePath(c.base, c.target)), c.expected) << c.base << " -> " << c.target;
}

TEST(PathCompare, IgnoresAsciiCaseOnly)
{
    EXPECT_TRUE(_qfxFileComparePath("Data\\Tex.DDS", "data\\tex.dds"));
    EXPECT_TRUE(_qfxComparePath("ABC", "abc"));
    EXPECT_FALSE(_qfxFileComparePath("ab", "abc"));
    // The trail byte of a double-byte character must match exactly.
    EXPECT_FALSE(_qfxFileComparePath("\x81"
                                     "a",
                                     "\x81"
                                     "A"));
    // The 'a' belongs to the double-byte character and is equal on both sides; the letter after it
    // is ordinary again, so 'B' matches 'b'.
    EXPECT_TRUE(_qfxFileComparePath("\x81"
                                    "a"
                                    "B",
                                    "\x81"
                                    "a"
                                    "b"));
}

TEST(PathRoot, NetworkDriveAndLinuxRoots)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
        {"c:\\dir\\f", "c:\\"},
        {"/usr/lib", "/"},
        {"name", ""},
    };
    for (const auto& [in, out] : cases)
    {
        // Filled beforehand to show that the result replaces the old text, even where a path has
        // no root and the answer is empty.
        XString root("junk");
        _qfxGetRoot(in, root);
        EXPECT_EQ(S(root), out) << in;
    }
}

TEST(PathCBuffers, FileNameTitleAndCut)
{
    char buffer[16];
    // The size of 4 counts the terminator, so three letters fit. The cut name still counts as
    // success.
    EXPECT_TRUE(_qfxGetFileName("dir/name.txt", buffer, 4));
    EXPECT_STREQ(buffer, "nam");
    EXPECT_FALSE(_qfxGetFileName("dir/", buffer, sizeof buffer));

    // "name.txt" needs 8 characters and a terminator. With no buffer or one of 8 the call returns
    // the 9 it needs; with 9 it fills the buffer and returns 0.
    EXPECT_EQ(_qfxGetFileTitle("dir\\name.txt", nullptr, 0), 9u);
    EXPECT_EQ(_qfxGetFileTitle("dir\\name.txt", buffer, 8), 9u);
    EXPECT_EQ(_qfxGetFileTitle("dir\\name.txt", buffer, 9), 0u);
    EXPECT_STREQ(buffer, "name.txt");

    XString path("c:/game/data/x");
    _qfxCutFilePath("c:/game/", path);
    EXPECT_EQ(S(path), "data/x");
}

TEST(PathModule, TheProgramsOwnFile)
{
    // Tied to the name of the test program: renaming the build target means changing this text
    // too.
    EXPECT_EQ(S(_qfxFileGetModuleName()), "OrvaneCore_tests");
    XString folder;
    _qfxGetModulePath(nullptr, folder);
    ASSERT_GT(folder.GetLength(), 0);
    EXPECT_EQ(folder[folder.GetLength() - 1], '/');
    // The two functions differ at the end: this one leaves out the separator that
    // _qfxGetModulePath appends.
    EXPECT_EQ(S(_qfxFileGetModulePath()) + "/", S(folder));
}

class PathOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number and the test name keep runs and tests side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("qfxpath_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was stopped early may have left a folder of the same name, and its files
        // would disturb the lookups.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Sub");
        std::ofstream(dir_ / "Mixed.TXT") << "x";
        std::ofstream(dir_ / "Sub" / "F.txt") << "y";
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PathOnDisk, NamesResolveCaseInsensitivelyToTheirDiskForm)
{
    const std::string d = dir_.string();
    EXPECT_EQ(S(_qfxDiskPath((d + "/Mixed.TXT").c_str())), d + "/Mixed.TXT");
    EXPECT_EQ(S(_qfxDiskPath((d + "\\MIXED.txt").c_str())), d + "/Mixed.TXT");
    EXPECT_EQ(S(_qfxDiskPath((d + "/sub\\f.TXT").c_str())), d + "/Sub/F.txt");
    // When a part does not exist there is no disk form to take, so the path comes back as it was
    // given.
    EXPECT_EQ(S(_qfxDiskPath((d + "/nosuch/f.txt").c_str())), d + "/nosuch/f.txt");

    char out[1024];
    // Takes out "sub/.." and finds the name on disk in a single call.
    ASSERT_TRUE(_qfxFullPath(out, (d + "/sub/../mixed.txt").c_str()));
    EXPECT_EQ(std::string(out), d + "/Mixed.TXT");

    VFileStatus status;
    ASSERT_EQ(VFile::GetStatus((d + "/SUB/f.txt").c_str(), status), 1);
    EXPECT_EQ(std::string(status.m_szFullName), d + "/Sub/F.txt");
    EXPECT_EQ(status.m_size, 1u);
}

TEST_F(PathOnDisk, CurrentFolderIsSetByItsNameOnDisk)
{
    // The current folder belongs to the whole process. The test therefore notes the results, goes
    // back here and only then compares, so a failed comparison cannot leave later tests in a
    // folder that TearDown deletes.
    const XString before = _qfxFileGetCurrentPath();
    ASSERT_GT(before.GetLength(), 0);
    EXPECT_TRUE(_qfxFileSetCurrentPath((dir_.string() + "\\SUB").c_str()));
    const std::string now = S(_qfxFileGetCurrentPath());
    EXPECT_FALSE(_qfxFileSetCurrentPath((dir_.string() + "/none").c_str()));
    EXPECT_FALSE(_qfxFileSetCurrentPath(nullptr));
    const std::string after = S(_qfxFileGetCurrentPath());
    ASSERT_TRUE(_qfxFileSetCurrentPath(before));
    // The system reports the folder with symbolic links resolved, and the temporary folder may lie
    // behind one, so the expected path is made canonical as well.
    EXPECT_EQ(now, fs::canonical(dir_ / "Sub").string());
    EXPECT_EQ(after, now); // a refused change leaves the folder
}

TEST(PathFullPathSystem, RelativeToTheCurrentFolder)
{
    char out[1024];
    // None of these names has to exist: "." is dropped, ".." cancels "x", and "y" is joined to the
    // current folder.
    ASSERT_TRUE(_qfxFullPath(out, "x/./../y"));
    EXPECT_EQ(std::string(out), S(_qfxFileGetCurrentPath()) + "/y");
    EXPECT_FALSE(_qfxFullPath(out, ""));
}

TEST(TextConvert, GbkAndUtf16WithSizes)
{
    char narrow[8];
    EXPECT_EQ(_qfxUnicode2Ansi(u"A\u4F60", narrow, -1), 0); // 3 bytes + terminator do not fit 3
    // The second character takes two bytes in GBK, C4 E3, so with 'A' and the terminator the count
    // is 4. The other way round the same text takes 3 units, again with the terminator.
    EXPECT_EQ(_qfxUnicode2Ansi(u"A\u4F60", narrow, sizeof narrow), 4);
    EXPECT_STREQ(narrow, "A\xC4\xE3");
    char16_t wide[8];
    EXPECT_EQ(_qfxAnsi2Unicode("A\xC4\xE3", wide, -1), 3);
    EXPECT_EQ(std::u16string(wide), u"A\u4F60");
    EXPECT_EQ(_qfxAnsi2Unicode(nullptr, wide, 8), 0);
}

TEST(TextParse, ByteOrderMarks)
{
    struct Case
    {
        std::string bytes;
        std::u16string wide;
    };
    // FF FE marks low byte first, FE FF high byte first, and a single mark is not part of the
    // text. A doubled mark stays whole, as both units. Bytes without a mark are read as GBK, where
    // a lone FF becomes U+FFFD. The lengths are given because the texts contain zero bytes, and
    // the literals are split so that a hex escape does not swallow the letter after it.
    const Case cases[] = {
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         u"A"},
        {std::string("\xFE\xFF\0A\x4F\x60", 6), u"A\u4F60"},
        {std::string("\xFF\xFE\xFF\xFE"
                     "B\0",
                     6),
         u"\uFEFF\uFEFF"
         "B"},
        {std::string("A\xC4\xE3"), u"A\u4F60"},
        {std::string("\xFF"), u"\uFFFD"},
        {std::string(), u""},
    };
    for (const Case& c : cases)
    {
        qfx_unicode::XString w;
        _qfxParseString(w, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(w), static_cast<size_t>(w.GetLength())), c.wide)
            << c.bytes.size();
    }
    XString narrow;
    // After the mark, 60 4F is the unit 4F60 with its low byte first. A narrow target receives it
    // as GBK, C4 E3.
    const std::string le("\xFF\xFE"
                         "A\0\x60\x4F",
                         6);
    EXPECT_EQ(S(_qfxParseString(narrow, le.data(), le.size())), "A\xC4\xE3");
}

TEST(TextSwap, SwapsBytes)
{
    char a[] = "abcd";
    char b[] = "wxyz";
    // Only the first 3 bytes change places; the fourth of each text shows that the count is
    // respected.
    memswp(a, b, 3);
    EXPECT_STREQ(a, "wxyd");
    EXPECT_STREQ(b, "abcz");
}
} // namespace

TEST(PathHelper, NormalizePathFoldsAsciiAndSeparatorsOnly)
{
    // 0x95 0x5C and 0xC4 0x41 are double-byte characters: their trail bytes
    // are neither separators nor capitals.
    char text[] = "C:\\Game\\\x95\x5C\xC4\x41\\A.GML";
    EXPECT_STREQ(_qfxNormalizePath(text), "c:/game/\x95\x5C\xC4\x41/a.gml");
    // A lead byte at the very end has only the terminator behind it. Taking the two as a pair
    // would step past the end of the text.
    char cut[] = "AB\x95";
    EXPECT_STREQ(_qfxNormalizePath(cut), "ab\x95");
    EXPECT_EQ(_qfxNormalizePath(nullptr), nullptr);
}
