// The login page's helper in a window of the runtime with its 3D device on
// the null Direct3D device: the server list and addresses from the INI files
// of a runtime folder of the test's own, the display name in selfdt of
// GameUI.mdb (tests/fixtures/longlifeui.sql), the download folder cleared,
// the edition from patch.ini or the package's size, a trial page's title,
// the sticky-keys hotkey, and the screenshots Print Screen saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3dx9tex.h"
#include "frame_harness.h"
#include "interface/longlife/longlife.h"
#include "lm3dtestwindow.h"
#include "lumofile.h"
#include "screen.h"
#include "start/kscclasses.h"
#include "tbdata.h"
#include "tbdatafixture.h"
#include "util/runtables.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winscreen.h"

namespace fs = std::filesystem;

namespace
{
// The same name serves as the fixture's file name, as the name of its copy and as the key by which
// the database set and CDBRow find the database, so those three uses have to agree.
constexpr char kUiDb[] = "GameUI.mdb";

// Paths are built by plain concatenation, so both folders must keep their trailing slash. Because
// runtime lies one level below root, "../patch.ini" seen from runtime is root's patch.ini.
struct World
{
    std::string root;    // ends in '/'
    std::string runtime; // root + "runtime/"
};

// The first call builds the folders and defines the database; later calls return the same object.
// The process id in the folder name keeps test processes that run side by side out of each other's
// files.
const World& world()
{
    static const World w = []
    {
        World made;
        made.root = (fs::temp_directory_path() / ("ksc-longlife-" + std::to_string(getpid()))).string() + "/";
        made.runtime = made.root + "runtime/";
        // A folder left under a reused process id would make the copy_file below throw, since
        // without an overwrite option it refuses an existing target.
        fs::remove_all(made.root);
        fs::create_directories(made.runtime + "html");
        fs::create_directories(made.root + "Data");
        fs::copy_file(std::string(KSC_LONGLIFE_FIXTURES) + kUiDb, made.root + "Data/" + kUiDb);
        File::SetLumoDllPathForTest(made.runtime.c_str());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // The set is pointed at the copy in Data, so the tests work on that and not on the fixture
        // file itself.
        set->SetAdoDbPath((made.root + "Data/").c_str());
        tbdatafixture::defineDatabase(kUiDb);
        set->SetRowKey(kUiDb, "selfdt", 0, DBUSETYPE_NORMAL);
        // This static is complete before w is, so it is destroyed after w. It therefore holds its
        // own copy of the root path instead of reading w's string at exit.
        static const struct Cleanup
        {
            std::string root;
            ~Cleanup() { fs::remove_all(root); }
        } cleanup{made.root};
        return made;
    }();
    return w;
}

// Missing parent folders are made first, so a test can write "downtmp/sub/b.part" directly.
// Existing content is replaced, not appended to.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The program's folder, where the mode path's files live.
std::string programFolder()
{
    char self[4096] = {};
    // readlink adds no terminating null, so the string is built from the returned length. A
    // program at /build/tests/t gives "/build/tests/"; a failed call (n of 0 or less) gives "./".
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? fs::path(std::string(self, size_t(n))).parent_path().string() + "/" : std::string("./");
}

// The fixture gives a test a fresh window with recording scripts and no INI files. A test writes
// the files it needs and then calls create(), since the page's values are checked straight after
// its construction.
class LongLifeTest : public lm3dtest::DeviceWindow
{
protected:
    static void SetUpTestSuite()
    {
        world();
        lumo2::registerPluginClasses(ksc::builtClasses());
        // The class registry outlives a suite, so Item is added only if the registration above or
        // an earlier suite has not already put it there.
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        // The INI files sit in folders shared by the whole process. One left by an earlier test
        // would feed its servers or defaults to the next page, so they go both here and in
        // TearDown.
        for (const char* name : {"html/setup.ini", "../patch.ini", "html/launcher.ini"})
            fs::remove(world().runtime + name);
        fs::remove(programFolder() + "kestrin.ini");
        Open();
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        // These window functions stand in for the page's own scripts and record calls: noLauncher
        // counts them, and tips collects entries of the form "id|path;" in call order.
        window->lml(
            "var noLauncher = 0; void NoLauncherIni() { noLauncher = noLauncher + 1; }"
            "var tips = \"\"; void ShowTipFromId(id, path) { tips = tips + id + \"|\" + path + \";\"; }");
    }
    void TearDown() override
    {
        // References go before what they refer to: the page, then the harness built on the screen,
        // then the window itself. The collector runs last, when the fixture no longer holds the
        // page.
        page = nullptr;
        harness.reset();
        DeviceWindow::TearDown();
        script::ScrivoObject::collectGarbage();
        for (const char* name : {"html/setup.ini", "../patch.ini", "html/launcher.ini"})
            fs::remove(world().runtime + name);
        fs::remove(programFolder() + "kestrin.ini");
    }
    // The object is stored in the script variable "ll", through which tests call it, and in page,
    // which keeps a reference for the C++ side. The result is null if "ll" does not hold a
    // LongLife.
    LongLife* create()
    {
        window->lml("ll = new LongLife;");
        page = dynamic_cast<LongLife*>(window->getObjectOfValue("ll"));
        return page.get();
    }
    std::string var(const char* name)
    {
        VREF v = window->getVar(name);
        return v ? std::string(v->to_string()) : "<none>";
    }
    // A frame after the clock moved by ms, the window's queue read first
    // (the key state follows the messages read).
    void frame(uint64_t ms)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        platform_win::AdvanceClock(ms);
        harness->frame();
    }
    std::string text(const std::string& code)
    {
        VREF v = window->lml(code.c_str());
        return v ? std::string(v->to_string()) : "<none>";
    }

    std::unique_ptr<frameharness::FrameHarness> harness;
    script::VREFT<LongLife> page;
};

TEST_F(LongLifeTest, TheServerListAndAddressesComeFromTheIniFiles)
{
    // A null setup, patch or launcher means that the file is absent. That differs from a file
    // without the key: no launcher.ini leaves g_IniModel unset, while one with an empty [game]
    // section gives "-1".
    struct Case
    {
        const char* what;
        const char* setup;    // html\setup.ini, null: none
        const char* patch;    // ..\patch.ini
        const char* launcher; // html\launcher.ini
        const char* router;   // the window's "_router", null: none
        const char *number, *loginIp, *center, *bbs, *model, *regurl;
        int noLauncher;
        // Gaps in the key numbers are closed: keys 1, 2 and 20 make three servers. The index then
        // wraps round that count, so 5 gives the third (5 mod 3 = 2) and 4 the second, while a
        // negative index gives the first.
        std::vector<std::pair<long, const char*>> logins; // GetLoginIP(index)
        const char* shownName;
    } const cases[] = {
        {"keys 1 and 3 of the chosen section",
         "[Info]\nUserChoose=east\n[east]\nname=East Gate\nLoginServerIP1=tcp://10.0.0.1:7000\n"
         "LoginServerIP3=tcp://10.0.0.3:7000\n[server1]\nLoginServerIP1=tcp://wrong:1\n",
         nullptr,
         "[game]\nmodel=3\n[url]\nregurl=http://reg.example/\n",
         nullptr,
         "2",
         "<none>",
         "socket:://127.0.0.1:7001",
         "",
         "3",
         "http://reg.example/",
         0,
         {{0, "tcp://10.0.0.1:7000"}, {1, "tcp://10.0.0.3:7000"}, {-1, "tcp://10.0.0.1:7000"}},
         "East Gate"},
        {"no server anywhere",
         nullptr,
         nullptr,
         nullptr,
         "R|",
         "1",
         "<none>",
         "socket:://127.0.0.1:7001",
         "",
         "<none>",
         "<none>",
         1,
         {{-1, "socket:://127.0.0.1:7000"}, {4, "socket:://127.0.0.1:7000"}},
         "DEFAULT"},
        {"patch.ini's servers behind a router",
         "[Info]\nUserChoose=east\n[east]\nname=E\n",
         "[ConSv]\nLoginServerIP1=tcp://a:1\nLoginServerIP2=tcp://b:2\nLoginServerIP20=tcp://c:3\n"
         "CenterServerIP=socket:://10.1.1.1:9\n[Url]\nBBS=http://forum.example/\n",
         "[game]\n",
         "R|",
         "3",
         "R|tcp://a:1",
         "socket:://10.1.1.1:9",
         "http://forum.example/",
         "-1",
         "",
         0,
         {{5, "tcp://c:3"}, {-1, "tcp://a:1"}, {-5, "tcp://a:1"}, {4, "tcp://b:2"}},
         "E"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (auto [file, bytes] : {std::pair{"html/setup.ini", c.setup}, std::pair{"../patch.ini", c.patch},
                                   std::pair{"html/launcher.ini", c.launcher}})
        {
            // The old file goes even when the case has none of its own, or the previous case's
            // content would still be read.
            fs::remove(world().runtime + file);
            if (bytes)
                writeFile(world().runtime + file, bytes);
        }
        // A page that finds no value leaves the variable alone, so without this reset the previous
        // case's result would pass for the present one.
        for (const char* name :
             {"LOGINSERVERNUM", "LOGINIP", "GAMECENTERIP", "BBS", "g_IniModel", "g_IniRegurl"})
            window->lml((std::string(name) + " = null;").c_str());
        // The joined string is a temporary that lives until the end of the full expression, so its
        // c_str() stays valid during the call.
        window->lml(c.router ? (std::string("_router = \"") + c.router + "\";").c_str() : "_router = null;");
        window->lml("noLauncher = 0;");
        ASSERT_NE(create(), nullptr);
        EXPECT_EQ(var("LOGINSERVERNUM"), c.number);
        EXPECT_EQ(var("LOGINIP"), c.loginIp);
        EXPECT_EQ(var("GAMECENTERIP"), c.center);
        EXPECT_EQ(var("BBS"), c.bbs);
        EXPECT_EQ(var("g_IniModel"), c.model);
        EXPECT_EQ(var("g_IniRegurl"), c.regurl);
        EXPECT_EQ(text("return noLauncher;"), std::to_string(c.noLauncher));
        for (const auto& [index, login] : c.logins)
            EXPECT_EQ(text("return ll.GetLoginIP(" + std::to_string(index) + ");"), login) << index;
        // The shown name is read back from the database row with key 1, column 4, not from the
        // page. This shows that constructing the page wrote it there.
        int32_t key = 1;
        TBDATA::CDBRow self(kUiDb, "selfdt", 0, &key, 0);
        ASSERT_TRUE(self.IsReady());
        EXPECT_STREQ(self.GetString(4), c.shownName);
        page->del();
    }
}

// After the runtime's teardown (the library's release, then the database
// set's) a second run defines GameUI.mdb from a folder of its own: its page
// writes the shown name into that run's selfdt row, not the first run's. In
// a child process: the teardown empties the set every test here shares.
TEST_F(LongLifeTest, ASecondRunWritesTheShownNameIntoItsOwnSelfRow)
{
    // In this style the child starts the test binary again and runs up to the statement below, so
    // SetUp and world() happen there too, under the child's own process id.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto shownName = []
    {
        int32_t key = 1;
        TBDATA::CDBRow self(kUiDb, "selfdt", 0, &key, 0);
        return std::string(self.IsReady() && self.GetString(4) ? self.GetString(4) : "<no row>");
    };
    // The page is deleted and its reference dropped before the two releases, since it must not
    // outlive the runtime. The verdict travels by exit code and the names by stderr. _Exit then
    // skips TearDown and the static destructors, which would otherwise work on a runtime already
    // torn down.
    EXPECT_EXIT(
        {
            writeFile(world().runtime + "html/setup.ini", "[Info]\nUserChoose=east\n[east]\nname=First\n");
            create();
            const std::string first = shownName();
            page->del();
            page = nullptr;
            ksc::EndRun();
            releasePluginMemory();

            const std::string data = world().root + "Data2/";
            fs::create_directories(data);
            fs::copy_file(std::string(KSC_LONGLIFE_FIXTURES) + kUiDb, data + kUiDb,
                          fs::copy_options::overwrite_existing);
            CDBSetInterface* set = TBDATA::GetDBSetInterface();
            set->SetAdoDbPath(data.c_str());
            set->SetDBDriver("", kUiDb, "Access", "", "");
            set->SetRowKey(kUiDb, "selfdt", 0, DBUSETYPE_NORMAL);
            writeFile(world().runtime + "html/setup.ini", "[Info]\nUserChoose=east\n[east]\nname=Second\n");
            create();
            const std::string second = shownName();
            std::fprintf(stderr, "first=%s second=%s\n", first.c_str(), second.c_str());
            std::_Exit(first == "First" && second == "Second" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "first=First second=Second");
}

TEST_F(LongLifeTest, TheConfiguredDefaultsComeFromTheGamesIniFile)
{
    // SetUp removed the other INI files, so no server comes from them and this file's defaults
    // answer: port 17000 where the page otherwise falls back to 7000.
    writeFile(programFolder() + "kestrin.ini",
              "[Defaults]\nLoginServer=socket:://127.0.0.1:17000\nCenterServer=socket:://127.0.0.1:17001\n"
              "BBS=http://127.0.0.1:8080/bbs\n");
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(text("return ll.GetLoginIP();"), "socket:://127.0.0.1:17000");
    EXPECT_EQ(var("GAMECENTERIP"), "socket:://127.0.0.1:17001");
    EXPECT_EQ(var("BBS"), "http://127.0.0.1:8080/bbs");
}

TEST_F(LongLifeTest, TheMaximizeBoxIsCleared)
{
    // The style bit must be set beforehand, or the check after create() would hold without the
    // page doing anything.
    ASSERT_NE(GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_MAXIMIZEBOX), 0);
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_MAXIMIZEBOX), 0);
    EXPECT_NE(GetWindowLongA(hwnd, GWL_STYLE) & LONG(WS_MINIMIZEBOX), 0);
}

TEST_F(LongLifeTest, TheDownloadFolderGoesButNotWhatALinkInItPointsTo)
{
    const std::string down = world().runtime + "downtmp/";
    const std::string outside = world().root + "kept/";
    writeFile(down + "a.part", "abc");
    writeFile(down + "sub/b.part", "def");
    writeFile(outside + "c.txt", "keep");
    // The link stands inside the folder to be cleared and points outside it. A deletion that
    // followed links would take c.txt along with the downloads.
    fs::create_directory_symlink(outside, down + "link");
    ASSERT_NE(create(), nullptr);
    harness->frame(); // created at its first update
    EXPECT_FALSE(fs::exists(down));
    EXPECT_TRUE(fs::exists(outside + "c.txt"));
    fs::remove_all(outside);
}

TEST_F(LongLifeTest, TheEditionIsPatchIniVersionOrThePackageSize)
{
    // programFolder() ends in a slash, so the first parent_path() only strips that and the second
    // goes up: "/build/tests/" becomes "/build/tests", then "/build".
    const std::string parent = fs::path(programFolder()).parent_path().parent_path().string() + "/";
    const std::string patch = parent + "patch.ini", package = parent + "ks/clinet.lpk";
    // The test later deletes these two paths, so it stops here rather than overwrite and remove
    // files that were there before it.
    ASSERT_FALSE(fs::exists(patch)) << "the program folder's parent holds a patch.ini of its own";
    ASSERT_FALSE(fs::exists(package));
    ASSERT_NE(create(), nullptr);
    EXPECT_EQ(text("return ll.GetGameEdition();"), "0");
    // A version of 0 counts as none, so the package's size decides although patch.ini exists.
    writeFile(patch, "[Info]\nVersion=0\n");
    fs::create_directories(parent + "ks");
    {
        // The inner block closes the stream, so the file exists and is no longer open when
        // truncate sets its length.
        std::ofstream make(package);
    }
    ASSERT_EQ(truncate(package.c_str(), 123456789), 0); // sparse
    // The last seven digits of the size are kept: 123456789 gives 3456789.
    EXPECT_EQ(text("return ll.GetGameEdition();"), "3456789");
    writeFile(patch, "[Info]\nVersion=5\n");
    EXPECT_EQ(text("return ll.GetGameEdition();"), "5");
    fs::remove(patch);
    fs::remove_all(parent + "ks");
}

TEST_F(LongLifeTest, TheTrialTitleGoesToTheScreen)
{
    screen->lml("var tries = \"\"; void SetTry(t) { tries = tries + \"[\" + t + \"]\"; }");
    writeFile(world().runtime + "html/trial.htm", "[try]\ntitle=Try the east gate\n");
    ASSERT_NE(create(), nullptr);
    // The second page does not exist and still reaches SetTry, with an empty title. That is why
    // the recorded text ends in "[]".
    window->lml("ll.SetTryTitle(\"trial.htm\"); ll.SetTryTitle(\"missing.htm\");");
    VREF tries = screen->lml("return tries;");
    ASSERT_TRUE(tries);
    EXPECT_EQ(std::string(tries->to_string()), "[Try the east gate][]");
    EXPECT_TRUE(page->fun("SetTryTitle", script::ARGS()).isError());
    fs::remove(world().runtime + "html/trial.htm");
}

TEST_F(LongLifeTest, TheStickyKeysHotkeyIsSwitchedAndARepeatWritesNothing)
{
    // The flags belong to the platform layer and outlast this test, so they are saved here and put
    // back at the end.
    const DWORD start = platform_win::StickyKeysFlags();
    platform_win::SetStickyKeysFlags(SKF_AVAILABLE);
    ASSERT_NE(create(), nullptr);
    struct Case
    {
        int flag;
        DWORD flags;
        // This counts writes since the loop began, not per call: 1, 1, 2, 2, 3. A repeated flag
        // leaves it unchanged, and 7 acts as on because it is not zero.
        unsigned writes;
    } const cases[] = {{1, SKF_AVAILABLE | SKF_HOTKEYACTIVE, 1},
                       {1, SKF_AVAILABLE | SKF_HOTKEYACTIVE, 1},
                       {0, SKF_AVAILABLE, 2},
                       {0, SKF_AVAILABLE, 2},
                       {7, SKF_AVAILABLE | SKF_HOTKEYACTIVE, 3}};
    // The count is taken after create(), so writes made while the page was set up do not enter the
    // figures.
    const unsigned before = platform_win::StickyKeysWrites();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flag);
        window->lml(("ll.ActivateStickyHotkey(" + std::to_string(c.flag) + ");").c_str());
        EXPECT_EQ(platform_win::StickyKeysFlags(), c.flags);
        EXPECT_EQ(platform_win::StickyKeysWrites() - before, c.writes);
    }
    EXPECT_TRUE(page->fun("ActivateStickyHotkey", script::ARGS()).isError());
    platform_win::SetStickyKeysFlags(start);
}

// The saved pictures of the screenshot folder, by name.
std::vector<std::string> shots(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator throws on a missing folder; a folder not yet made counts as holding no
    // pictures.
    if (fs::exists(folder))
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
    // Directory order is unspecified. The names are clock values with equally many digits here, so
    // text order is also time order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(LongLifeTest, PrintScreenHeldSavesOnePictureAndAgainAfterARelease)
{
    const std::string folder = world().root + "prtscreen/";
    fs::remove_all(folder);
    ASSERT_NE(create(), nullptr);
    harness->frame();
    Paint();
    platform_win::InjectKey(LongLife::kPrintScreen, true);
    // The key stays down for ten frames, 160 ms in all, and must still yield a single file.
    for (int i = 0; i < 10; ++i)
        frame(16);
    std::vector<std::string> saved = shots(folder);
    ASSERT_EQ(saved.size(), 1u);
    const std::string first = saved[0];
    // The picture is named after the clock in the frame that first saw the key: 100000 plus one
    // step of 16.
    EXPECT_EQ(first, std::to_string(100016) + ".jpg");
    D3DXIMAGE_INFO info{};
    std::ifstream in(folder + first, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), D3D_OK);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_JPG);
    EXPECT_EQ(info.Width, 640u);
    EXPECT_EQ(info.Height, 480u);
    const std::string fullFirst = fs::weakly_canonical(folder + first).string();
    EXPECT_EQ(text("return tips;"), "30154|" + fullFirst + ";");

    // Release and press each get a frame of their own, because the page sees the key state as it
    // stands in a frame; both in one frame could pass unnoticed.
    platform_win::InjectKey(LongLife::kPrintScreen, false);
    frame(16);
    platform_win::InjectKey(LongLife::kPrintScreen, true);
    frame(16);
    platform_win::InjectKey(LongLife::kPrintScreen, false);
    frame(16);
    saved = shots(folder);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], first);
    // Nine more held frames lead to 100160, the release frame to 100176 and the new press to
    // 100192, which names the second file.
    EXPECT_EQ(saved[1], std::to_string(100016 + 9 * 16 + 32) + ".jpg");
    fs::remove_all(folder);
}
} // namespace
