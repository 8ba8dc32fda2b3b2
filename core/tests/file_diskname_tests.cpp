// File names on disk: GBK names of the system, UTF-8 names of the disk.
// Files are made and read back here by plain Linux calls under their UTF-8
// names, and opened by the system under their GBK names (narrow literals
// are GBK in this build; u8 literals are UTF-8).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "file_2_memory.h"
#include "mem_stream.h"
#include "qfxdiskname.h"
#include "qfxfile.h"
#include "qfxhelper.h"
#include "qfxmodule.h"
#include "qfxtrace.h"
#include "windiskname.h"

namespace fs = std::filesystem;

namespace
{
// A u8 literal has the element type char8_t, which std::string does not accept; the cast keeps the
// bytes unchanged.
std::string U8(const char8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text));
}

// Gives each test an empty folder of its own and catches the traces. Put, Get and DiskEntries work
// on raw disk bytes, while ReadByVFile goes through the system, so a test can write on one side
// and check on the other.
class DiskNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep parallel runs apart. The closing slash lets tests
        // append a name directly.
        dir_ = (fs::temp_directory_path() / ("qfxdiskname_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string() +
               "/";
        // Removes what an earlier run with the same process id may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        _qfxSetTraceLevel(0);
        _qfxSetTraceIO(&traces_);
    }
    void TearDown() override
    {
        // The sink is a member of this fixture, so tracing must let go of it before the fixture is
        // destroyed.
        _qfxSetTraceIO(nullptr);
        fs::remove_all(dir_);
    }

    // A file made by a Linux tool under its disk bytes.
    void Put(const std::string& diskName, const std::string& text) const
    {
        fs::create_directories(fs::path(dir_ + diskName).parent_path());
        std::ofstream(dir_ + diskName, std::ios::binary) << text;
    }
    // A file read by a Linux tool under its disk bytes; "<none>" when absent.
    std::string Get(const std::string& diskName) const
    {
        std::ifstream in(dir_ + diskName, std::ios::binary);
        if (!in)
            return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The disk bytes of the folder's entries, as a Linux tool lists them.
    std::set<std::string> DiskEntries(const std::string& sub = "") const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ + sub))
            names.insert(e.path().filename().string());
        return names;
    }
    // What the system reads from the file of that GBK name through VFile.
    std::string ReadByVFile(const std::string& name) const
    {
        VFile f;
        if (!f.Open((dir_ + name).c_str(), VFile::modeRead))
            return "<none>";
        std::string text(f.GetLength(), '\0');
        // Shrinks the text to the bytes really read, so a short read shows up as a mismatch and
        // not as trailing zeros.
        text.resize(f.Read(text.data(), static_cast<uint32_t>(text.size())));
        return text;
    }
    std::string Traces() const { return traces_.bytes; }
    size_t TraceCount(const std::string& text) const
    {
        size_t n = 0;
        // The search resumes one byte after each hit, so overlapping matches would be counted too.
        for (size_t at = traces_.bytes.find(text); at != std::string::npos; at = traces_.bytes.find(text, at + 1))
            ++n;
        return n;
    }

    std::string dir_;
    memtest::MemStreamT<std::string> traces_;
};

struct NameCase
{
    const char* what;
    std::string gbk;  // the system's name
    std::string utf8; // the same name on disk
};

// The bytes D5 5C are one GBK character whose second byte equals a backslash. Code that looks for
// separators byte by byte would split such a name in two.
const NameCase kNames[] = {
    {"ASCII", "plain.gml", "plain.gml"},
    {"Chinese", "登录.lml", U8(u8"登录.lml")},
    {"a trail byte 0x5C", "\xD5\x5C.gml", U8(u8"誠.gml")},
    {"mixed case", "MainMenu.GML", "MainMenu.GML"},
    {"inside a Chinese folder", "界面/登录.lml", U8(u8"界面/登录.lml")},
    {"inside a Chinese folder with '\\'", "界面\\\xD5\x5C.gml", U8(u8"界面/誠.gml")},
};

// Takes each name through VFile, the memory resource, Stat, DiskPath and GetStatus. Every file
// holds the label of its own case, so opening a wrong one fails on the contents.
TEST_F(DiskNameTest, UtfEightNamesOpenByTheirGbkNames)
{
    for (const NameCase& c : kNames)
    {
        Put(c.utf8, std::string("bytes of ") + c.what);
        const std::string full = dir_ + c.gbk;
        EXPECT_EQ(ReadByVFile(c.gbk), std::string("bytes of ") + c.what) << c.what;

        // The memory-resource opener.
        VFile2Memory res;
        ASSERT_EQ(res.Create(full.c_str(), 0), 1) << c.what;
        const char* p = static_cast<const char*>(res.Ptr());
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(std::string(p, res.Length()), std::string("bytes of ") + c.what) << c.what;
        res.Free();

        struct stat st;
        EXPECT_EQ(qfx::disk::Stat(full.c_str(), &st), 0) << c.what;
        EXPECT_EQ(qfx::disk::DiskPath(full.c_str()), dir_ + c.utf8) << c.what;
        VFileStatus status;
        EXPECT_EQ(VFile::GetStatus(full.c_str(), status), 1) << c.what;
    }
}

// Three 5C bytes occur in this name. The first and the last are separators and turn into slashes;
// the middle one belongs to the character before it and must stay with it.
TEST_F(DiskNameTest, TrailByteBackslashIsNeverASeparator)
{
    std::string disk;
    ASSERT_TRUE(qfx::disk::ToDiskForm("a\\b\xD5\x5C\\c.gml", disk));
    EXPECT_EQ(disk, "a/b" + U8(u8"誠") + "/c.gml");
    EXPECT_EQ(qfx::disk::DiskPath("\xD5\x5C"), U8(u8"誠"));
}

// The steps build on each other: a file is created, moved into a new folder and joined by a second
// one, then all are removed. The plain Linux view is checked along the way, so a name stored in
// GBK bytes would be noticed.
TEST_F(DiskNameTest, NamesTheSystemCreatesAreUtfEightOnDisk)
{
    {
        // The inner scope ends the life of f, so the file is closed before it is read back and
        // renamed.
        VFile f((dir_ + "新建.txt").c_str(), VFile::modeCreate | VFile::modeWrite);
        ASSERT_NE(f.GetHandle(), VFile::hFileNull);
        f.Write("written", 7);
    }
    EXPECT_EQ(Get(U8(u8"新建.txt")), "written");

    ASSERT_EQ(qfx::disk::MakeDir((dir_ + "存档").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir_ + U8(u8"存档")));

    ASSERT_EQ(VFile::Rename((dir_ + "新建.txt").c_str(), (dir_ + "存档\\改名.txt").c_str()), 1);
    EXPECT_EQ(Get(U8(u8"存档/改名.txt")), "written");
    // The move must leave nothing under the old name, so the folder is the one entry left at the
    // top.
    EXPECT_EQ(DiskEntries(), std::set<std::string>{U8(u8"存档")});

    FILE* f = qfx::disk::FOpen((dir_ + "存档/追加.log").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("line", f);
    std::fclose(f);
    EXPECT_EQ(Get(U8(u8"存档/追加.log")), "line");
    EXPECT_EQ(DiskEntries(U8(u8"存档")), (std::set<std::string>{U8(u8"改名.txt"), U8(u8"追加.log")}));

    EXPECT_EQ(VFile::Remove((dir_ + "存档/改名.txt").c_str()), 1);
    EXPECT_EQ(qfx::disk::Remove((dir_ + "存档/追加.log").c_str()), 0);
    // A folder must be empty to be removed this way, so both files have to be gone by now.
    EXPECT_EQ(qfx::disk::RemoveDir((dir_ + "存档").c_str()), 0);
    EXPECT_TRUE(DiskEntries().empty());
}

// Of six entries on disk, four have a GBK name and are listed. The other two are skipped, each
// with a trace that shows the raw bytes of its name, and the listing still succeeds.
TEST_F(DiskNameTest, ListingGivesGbkNamesAndSkipsNamesWithoutOne)
{
    Put(U8(u8"登录.lml"), "a");
    Put(U8(u8"界面/x.gml"), "b");
    Put("plain.txt", "c");
    // These bytes are not valid UTF-8, so the name is taken as GBK and listed unchanged.
    Put("\xB5\xC7\xC2\xBC.gml", "copied from a GBK disk"); // 登录 in GBK bytes
    Put("\xFF\xFE.bin", "neither UTF-8 nor GBK");
    Put(U8(u8"😀.txt"), "UTF-8 without a GBK form");

    std::vector<qfx::disk::DirEntry> entries;
    ASSERT_TRUE(qfx::disk::List(dir_.c_str(), entries));
    std::set<std::string> names, folders;
    for (const auto& e : entries)
    {
        names.insert(e.name);
        if (e.isDir)
            folders.insert(e.name);
        else
            EXPECT_TRUE(e.isFile) << e.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"登录.lml", "界面", "plain.txt", "登录.gml"}));
    EXPECT_EQ(folders, std::set<std::string>{"界面"});
    EXPECT_EQ(TraceCount("skipped in a listing"), 2u) << Traces();
    EXPECT_EQ(TraceCount("[ff fe 2e 62 69 6e]"), 1u) << Traces();
    EXPECT_EQ(TraceCount("[f0 9f 98 80 2e 74 78 74]"), 1u) << Traces();

    // The copied file opens by its GBK name, which is also its disk name.
    EXPECT_EQ(ReadByVFile("登录.gml"), "copied from a GBK disk");

    // Cleared first, so the ENOENT below can come from this call alone.
    errno = 0;
    EXPECT_FALSE(qfx::disk::List((dir_ + "missing").c_str(), entries));
    EXPECT_EQ(errno, ENOENT);
}

// Both files answer to the same GBK name; the UTF-8 spelling on disk has to win whenever it
// exists.
TEST_F(DiskNameTest, UtfEightFormIsTriedBeforeTheGbkBytes)
{
    Put(U8(u8"登录.gml"), "UTF-8");
    Put("\xB5\xC7\xC2\xBC.gml", "GBK");
    EXPECT_EQ(ReadByVFile("登录.gml"), "UTF-8");
}

TEST_F(DiskNameTest, NameThatIsNotGbkIsRefusedAndNothingIsCreated)
{
    // 0x81 opens a double-byte character, but 0x20 cannot be the second byte of one.
    const std::string bad = dir_ + "\x81\x20.txt"; // a lead byte without its trail byte
    VFile f;
    errno = 0;
    EXPECT_EQ(f.Open(bad.c_str(), VFile::modeCreate | VFile::modeWrite), 0);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(TraceCount("refused"), 1u) << Traces();
    EXPECT_EQ(TraceCount("81 20 2e 74 78 74] (not valid GBK"), 1u) << Traces();

    EXPECT_EQ(qfx::disk::MakeDir((dir_ + "\xFF").c_str()), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qfx::disk::FOpen(bad.c_str(), "wb"), nullptr);
    EXPECT_EQ(qfx::disk::Rename((dir_ + "x").c_str(), bad.c_str()), -1);
    EXPECT_EQ(qfx::disk::DiskPath(bad.c_str()), "");
    // The calls above ask for files and a folder to be created, so an empty folder proves that
    // each was refused before it reached the disk.
    EXPECT_TRUE(DiskEntries().empty());
}

// An exact spelling comes first. Dup.GML matches neither file exactly, and capitals sort before
// small letters in byte order, so DUP.gml is the smaller name and is opened.
TEST_F(DiskNameTest, NamesDifferingInCaseOpenTheirOwnFiles)
{
    Put("dup.gml", "lower");
    Put("DUP.gml", "upper");
    EXPECT_EQ(ReadByVFile("dup.gml"), "lower");
    EXPECT_EQ(ReadByVFile("DUP.gml"), "upper");
    // A spelling that is neither: the smallest name that matches.
    EXPECT_EQ(ReadByVFile("Dup.GML"), "upper");

    // A folder in another case, a Chinese file in it.
    Put(U8(u8"Scripts/登录.gml"), "in Scripts");
    EXPECT_EQ(ReadByVFile("scripts\\登录.gml"), "in Scripts");
}

// Three files differ in case alone. Plug.lpl and plug.lpl find themselves although PLUG.LPL sorts
// first; pLUG.lpl has no exact match and falls back to that smallest name.
TEST_F(DiskNameTest, CaseInsensitivePluginLookupPrefersTheExactName)
{
    Put("plug.lpl", "");
    Put("Plug.lpl", "");
    Put("PLUG.LPL", "");
    Put(U8(u8"插件.lpl"), "");
    EXPECT_EQ(qfxResolveModule(dir_, "Plug.lpl"), dir_ + "Plug.lpl");
    EXPECT_EQ(qfxResolveModule(dir_, "plug.lpl"), dir_ + "plug.lpl");
    EXPECT_EQ(qfxResolveModule(dir_, "pLUG.lpl"), dir_ + "PLUG.LPL");
    // The found name is the system's (GBK) name of the entry on disk.
    EXPECT_EQ(qfxResolveModule(dir_, "插件.LPL"), dir_ + "插件.lpl");

    qfx::disk::DirEntry found;
    ASSERT_TRUE(qfx::disk::FindEntry(dir_.c_str(), "PLUG.lpl", true, found));
    EXPECT_EQ(found.name, "PLUG.LPL");
}

// Loading a library and starting a program each need a converted path, so both are tried on real
// files copied under Chinese names.
TEST_F(DiskNameTest, LibrariesAndProgramsStartFromChineseNames)
{
    // A plug-in of the test build, copied under a Chinese name.
    const std::string plugin = qfxGetProgramFolder() + "registry_plugin.lpl";
    ASSERT_TRUE(fs::exists(plugin));
    fs::create_directories(dir_ + U8(u8"插件"));
    fs::copy_file(plugin, dir_ + U8(u8"插件/模块.lpl"));
    void* module = qfx::disk::DlOpen((dir_ + "插件\\模块.lpl").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(qfxFreeLibrary(module));

    fs::copy_file("/bin/sh", dir_ + U8(u8"程序"));
    // The unusual exit code 7, read back through waitpid, shows that the copied shell really ran
    // its command.
    const pid_t pid = qfx::disk::Spawn((dir_ + "程序").c_str(), {"sh", "-c", "exit 7"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Checks the opposite direction: paths that the operating system reports in UTF-8 must reach
// callers in GBK.
TEST_F(DiskNameTest, PathsFromTheSystemComeBackAsGbk)
{
    fs::create_directories(dir_ + U8(u8"界面"));
    const std::string before = qfx::disk::CurrentDir();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(_qfxFileSetCurrentPath((dir_ + "界面").c_str()));
    const std::string inside = qfx::disk::CurrentDir();
    const std::string viaHelper(_qfxFileGetCurrentPath());
    // The current folder belongs to the whole process, so it is restored before the checks, and
    // before TearDown deletes the folder it pointed to.
    ASSERT_EQ(qfx::disk::ChangeDir(before.c_str()), 0);
    EXPECT_EQ(inside, dir_ + "界面");
    EXPECT_EQ(viaHelper, dir_ + "界面");

    EXPECT_EQ(qfx::disk::NameOfDiskPath((dir_ + U8(u8"界面")).c_str()), dir_ + "界面");
    char full[1024];
    ASSERT_TRUE(_qfxFullPath(full, (dir_ + "界面").c_str()));
    EXPECT_EQ(std::string(full), dir_ + "界面");
}

// A disk name is read as UTF-8 first and as GBK bytes second. It is refused when neither reading
// gives a GBK name, because the system could then never ask for that file again.
TEST_F(DiskNameTest, ConversionsRefuseWhatCannotComeBack)
{
    struct Case
    {
        std::string disk;
        bool ok;
        std::string gbk;
    } cases[] = {
        {"plain", true, "plain"},
        {U8(u8"登录"), true, "登录"},
        {"\xB5\xC7\xC2\xBC", true, "登录"}, // GBK bytes, not UTF-8
        {"\xFF\xFE", false, ""},
        {U8(u8"😀"), false, ""},
        // An encoded surrogate is not UTF-8; its bytes are GBK, so they stand.
        {"\xED\xA0\x80", true, "\xED\xA0\x80"},
        {"\xED\xA0\x80\xFF", false, ""},
    };
    for (const Case& c : cases)
    {
        std::string gbk;
        EXPECT_EQ(qfx::disk::FromDiskForm(c.disk, gbk), c.ok) << c.disk;
        EXPECT_EQ(gbk, c.gbk) << c.disk;
    }
    // Starting from a filled string shows that a failed conversion clears its output; a caller
    // never sees the old value.
    std::string out = "stale";
    EXPECT_FALSE(qfx::disk::ToDiskForm("\x81", out));
    EXPECT_EQ(out, "");
}
} // namespace

namespace
{
// When letters differ in case alone, the new name also matches the file being renamed. That match
// must not count as an existing target, while a match with another file must fail with EEXIST and
// leave that file intact.
TEST_F(DiskNameTest, RenameChangesTheLetterCaseOfAName)
{
    Put(U8(u8"登录.lml"), "page");
    ASSERT_EQ(qfx::disk::Rename((dir_ + "登录.lml").c_str(), (dir_ + "登录.LML").c_str()), 0);
    EXPECT_EQ(DiskEntries(), std::set<std::string>{U8(u8"登录.LML")});
    // Any other existing name in another case is not replaced.
    Put("other.txt", "other");
    errno = 0;
    EXPECT_EQ(VFile::Rename((dir_ + "登录.LML").c_str(), (dir_ + "OTHER.TXT").c_str()), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Get("other.txt"), "other");
}

// Goes through the platform_win entry points and expects the same conversion as qfx::disk gives,
// for opening, status, creation and removal.
TEST_F(DiskNameTest, PlatformLibrariesReachTheLayerThroughTheirHook)
{
    Put(U8(u8"声音/登录.wav"), "RIFF");
    const std::string name = dir_ + "声音\\登录.wav";
    FILE* f = platform_win::DiskFOpen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Five zeroed bytes for a read of four, so the text ends in a null for the string comparison.
    char text[5] = {};
    EXPECT_EQ(std::fread(text, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(text, "RIFF");
    EXPECT_EQ(platform_win::DiskPath(name.c_str()), dir_ + U8(u8"声音/登录.wav"));
    struct stat st;
    EXPECT_EQ(platform_win::DiskStat(name.c_str(), &st), 0);
    const int fd = platform_win::DiskOpen((dir_ + "声音/新.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Get(U8(u8"声音/新.wav")), "");
    EXPECT_EQ(platform_win::DiskRemove((dir_ + "声音/新.wav").c_str()), 0);
    EXPECT_EQ(Get(U8(u8"声音/新.wav")), "<none>");
}
} // namespace
