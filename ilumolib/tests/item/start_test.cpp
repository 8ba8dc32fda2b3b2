// The runtime's start: the start script chosen from the command line, the
// word that stops the plug-in auto-load, the association when there is no
// script, the start-up messages, and the plug-in loader.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "item.h"
#include "keeping_probe.h"
#include "lumoexports.h"
#include "runtimestart.h"
#include "screen.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
// Answers an empty string when the folder can't be made; callers assert on that before they write
// anything. The path comes back with a trailing slash, so callers join file names by plain
// concatenation.
std::string makeTempFolder()
{
    std::string name = (fs::temp_directory_path() / "lumo2startXXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters in place, so it needs the string's
    // own writable buffer, and the X run must be the end of the text. The slash is therefore added
    // only on return.
    if (!mkdtemp(name.data()))
        return {};
    return name + "/";
}

// Creates the file or replaces its whole content. The bytes go out unchanged, which the scripts
// depend on where a leading space, newline or byte order mark decides the result.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A missing file reads as an empty string, so a comparison with non-empty content also proves that
// the file is there.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a folder of its own. A derived fixture calls this SetUp before it uses the
// folder and this TearDown last, once nothing needs the files any more.
class TempFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        // With an error code passed in, a failed removal is ignored instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    std::string folder;
};

TEST(FindInBuffer, MatchesOnlyWholeCharactersBeforeTheLength)
{
    struct Case
    {
        std::string buffer;
        std::string word;
        unsigned length;
        int at; // -1: not found
    };
    // Lengths count bytes, not characters. The five-byte case is a pair at offsets 0 and 1, a B at
    // 2 and then AB at 3, hence the answer 3. Its literal is split in two because the letters B
    // and A after the escape would otherwise be read as more hex digits. Buffers holding a zero
    // byte are built with an explicit size, as the plain conversion would stop at the zero.
    const std::vector<Case> cases = {
        {"abcabc", "bc", 6, 1},
        {"abcabc", "cab", 6, 2},
        {"abc", "abc", 3, 0},        // as long as the length: the start only
        {"xabc", "abc", 3, -1},      // as long as the length, not at the start
        {"abc", "abcd", 3, -1},      // longer than the length
        {"abcdef", "ef", 5, -1},     // beyond the length
        {"abcdef", "ef", 6, 4},
        {"ab", "", 2, -1},           // an empty word
        {std::string("ab\0cd", 5), "cd", 5, -1}, // a zero byte ends the search
        // "\xB0\x41" is one double-byte character: "AB" may not start on its
        // trail byte, but matches after it.
        {"\xB0\x41" "BAB", "AB", 5, 3},
        {"\xB0\x41" "B", "AB", 3, -1},
        // A lead byte whose trail byte is zero ends the search.
        {std::string("x\xB0\0AB", 5), "AB", 5, -1},
        {"\xB0\xA1STOP", "STOP", 6, 2},
    };
    for (const Case& c : cases)
    {
        const char* found = findInBuffer(c.buffer.data(), c.word.c_str(), c.length);
        // The pointer points into the searched buffer, so subtracting the buffer's start gives the
        // byte offset that the table lists; null becomes -1.
        const int at = found ? static_cast<int>(found - c.buffer.data()) : -1;
        EXPECT_EQ(at, c.at) << "buffer [" << c.buffer << "] word [" << c.word << "]";
    }
    // A null buffer or a null word is answered with null even though the length is not zero.
    EXPECT_EQ(findInBuffer(nullptr, "a", 1), nullptr);
    EXPECT_EQ(findInBuffer("a", nullptr, 1), nullptr);
}

TEST(StopAutoLoad, OnlyTheWordAtTheFirstByteStopsTheAutoLoad)
{
    struct Case
    {
        std::string script;
        bool stops;
    };
    // Whatever stands before the word keeps the auto-load on, be it a newline, a space, another
    // statement or a UTF-8 byte order mark. Text after the word doesn't matter. The one-letter and
    // the empty script are shorter than the word and must simply answer false.
    const std::vector<Case> cases = {
        {"STOPAUTOLOADDLL\nwindow.load(\"a\")", true},
        {"STOPAUTOLOADDLL", true},
        {"\nSTOPAUTOLOADDLL", false},
        {"x=1\nSTOPAUTOLOADDLL", false},
        {" STOPAUTOLOADDLL", false},
        {"\xEF\xBB\xBFSTOPAUTOLOADDLL", false},
        {"S", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stopsAutoLoad(c.script.data(), static_cast<int>(c.script.size())), c.stops) << c.script;
    // The length 20 is more than the word's 15 letters, so a length check alone would not give
    // this answer; the null pointer itself has to be handled.
    EXPECT_FALSE(stopsAutoLoad(nullptr, 20));
}

using StartChoiceTest = TempFolder;

TEST_F(StartChoiceTest, TheCommandLineNamesTheStartScript)
{
    // The content must not be empty: an index.gml of zero bytes counts as none, and the cases that
    // fall back to it would then ask for the association.
    writeFile(folder + "index.gml", "x=1");
    struct Case
    {
        const char* cmdLine;
        const char* name;
        const char* kept;
    };
    // In the first case everything up to and including the prefix goes, then the leading
    // semicolon, which leaves "t.gml;zz" as the kept text; the name ends at the next semicolon,
    // giving "t.gml". Quotes are dropped from the name but stay in the kept text. Only a name that
    // ends in .lpk with something before it is wrapped as a package path. A lone "a" falls back to
    // index.gml yet is still kept.
    const std::vector<Case> cases = {
        {"abc lumo2:;t.gml;zz", "t.gml", "t.gml;zz"},
        {"lumo2:t.gml", "t.gml", "t.gml"},
        {";t.gml", "t.gml", "t.gml"},
        {"game.lpk", "lpack<game.lpk>://index.gml", "game.lpk"},
        {"game.lpk.gml", "game.lpk.gml", "game.lpk.gml"},
        {".lpk", ".lpk", ".lpk"},
        {"\"my game.gml\"", "my game.gml", "\"my game.gml\""},
        {"\"\"", "\"\"", "\"\""},
        {"", "index.gml", ""},
        {nullptr, "index.gml", ""},
        {"a", "index.gml", "a"},
        {";", "index.gml", ""},
        {"lumo2:sub/t.gml", "sub/t.gml", "sub/t.gml"},
    };
    for (const Case& c : cases)
    {
        const StartChoice choice = chooseStartScript(c.cmdLine, folder);
        EXPECT_FALSE(choice.associate) << (c.cmdLine ? c.cmdLine : "(null)");
        EXPECT_EQ(choice.name, c.name) << (c.cmdLine ? c.cmdLine : "(null)");
        EXPECT_EQ(choice.kept, c.kept) << (c.cmdLine ? c.cmdLine : "(null)");
    }
}

// A name behind the prefix is refused when it is a URL, an absolute path, a drive or host path, or
// climbs with "..", also inside quotes or with backslashes. "sub/../../x.gml" starts in a
// subfolder but ends above the current one. A refusal falls back to index.gml and leaves the
// prefixed flag set. A plain subfolder such as "sub/t.gml" is accepted, as the test before shows.
TEST_F(StartChoiceTest, ALinkMayNameOnlyAScriptOfTheCurrentFolder)
{
    writeFile(folder + "index.gml", "x=1");
    for (const char* cmdLine : {"lumo2:http://evil.example/x.gml", "lumo2:/etc/x.gml", "lumo2:../x.gml",
                                "lumo2:sub/../../x.gml", "lumo2:\\\\host\\x.gml", "lumo2:c:/x.gml",
                                "lumo2:\"../x.gml\"", "lumo2:..\\x.gml"})
    {
        const StartChoice choice = chooseStartScript(cmdLine, folder);
        EXPECT_TRUE(choice.prefixed);
        EXPECT_EQ(choice.name, "index.gml") << cmdLine;
    }
    // Without the prefix the command line is the user's own.
    EXPECT_EQ(chooseStartScript("/home/x.gml", folder).name, "/home/x.gml");
    EXPECT_FALSE(chooseStartScript("/home/x.gml", folder).prefixed);
    // A refused name in a folder without index.gml is no name at all.
    fs::remove(folder + "index.gml");
    EXPECT_TRUE(chooseStartScript("lumo2:../x.gml", folder).associate);
}

// An index.gml that exists but is empty is treated like a missing one. A script named on the
// command line is not looked up here: t.gml doesn't exist in the folder, and still no association
// is asked for.
TEST_F(StartChoiceTest, NoScriptAndNoUsableIndexAssociates)
{
    EXPECT_TRUE(chooseStartScript("", folder).associate);
    writeFile(folder + "index.gml", "");
    EXPECT_TRUE(chooseStartScript("", folder).associate);
    EXPECT_FALSE(chooseStartScript("t.gml", folder).associate);
}

// Screen::main in an empty folder: the file types are associated, the box
// shows, no window is made and 0 comes back.
class ScreenMainTest : public TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        char cwd[4096] = {};
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        // Taken before the chdir below, since the teardown has to go back there.
        oldDir = cwd;
        const char* xdg = std::getenv("XDG_DATA_HOME");
        oldXdg = xdg ? xdg : "";
        // Kept apart from the value, so that a variable set to an empty string and one not set at
        // all are each restored as they were.
        hadXdg = xdg != nullptr;
        // The working folder stays empty so that no index.gml is found. The data folder receives
        // what the association writes, which keeps the test out of the user's own desktop settings
        // and lets it read the result.
        fs::create_directory(folder + "work");
        fs::create_directory(folder + "data");
        setenv("XDG_DATA_HOME", (folder + "data").c_str(), 1);
        ASSERT_EQ(chdir((folder + "work").c_str()), 0);
    }
    void TearDown() override
    {
        // The watcher and the box hook hold references to locals of the test body, which are gone
        // by now, so they are cleared before anything else.
        watchStartAppMsg({});
        platform_win::SetMessageBoxHook({});
        // The process leaves the temporary folder before the base teardown deletes it.
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
        if (hadXdg)
            setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        TempFolder::TearDown();
    }
    std::string oldDir;
    std::string oldXdg;
    bool hadXdg = false;
};

TEST_F(ScreenMainTest, AnEmptyCommandLineWithoutIndexAssociatesAndEnds)
{
    std::vector<std::string> messages;
    watchStartAppMsg([&](const char* m) { messages.emplace_back(m); });
    std::vector<std::pair<std::string, std::string>> boxes;
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& c)
        {
            // The text and caption are copied into strings, so the checks after Screen::main don't
            // depend on how long the call's own data lives.
            boxes.emplace_back(std::string(c.text), std::string(c.caption));
            return IDOK;
        });
    char cmd[] = "";
    EXPECT_EQ(Screen::main(nullptr, nullptr, nullptr, cmd, 1), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "成功将gml和lpk文件与程序关联，程序退出。");
    EXPECT_EQ(boxes[0].second, "Lumo");
    EXPECT_EQ(Screen::screen, nullptr);
    // The closing empty message is part of the order: the start-up text is cleared at the end,
    // also when no script ran.
    EXPECT_EQ(messages, (std::vector<std::string>{"系统初始化。", ""}));
    EXPECT_EQ(getKeptCmdLine(), "");
    // Both types were registered for this program.
    bool gml = false, lpk = false;
    // The search goes by the patterns inside the files, not by file names, so it doesn't depend on
    // how the registration names or arranges them.
    for (const auto& entry : fs::recursive_directory_iterator(folder + "data"))
    {
        if (!entry.is_regular_file())
            continue;
        const std::string text = readFile(entry.path().string());
        gml = gml || text.find("*.gml") != std::string::npos;
        lpk = lpk || text.find("*.lpk") != std::string::npos;
    }
    EXPECT_TRUE(gml);
    EXPECT_TRUE(lpk);
}

// The loader over a folder of test plug-ins. The loaded-name table lives
// for the process, so every test uses names of its own.
class PluginTest : public TempFolder
{
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        // From here on the loader looks in this test's folder; the teardown passes null to undo
        // it.
        setPluginFolder(folder.c_str());
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& c)
            {
                boxes.emplace_back(c.text);
                return IDOK;
            });
    }
    void TearDown() override
    {
        // One test switches the log on, so it is put back to 0 for the tests that follow.
        g_SystemLog = 0;
        platform_win::SetMessageBoxHook({});
        setPluginFolder(nullptr);
        TempFolder::TearDown();
    }
    // Each copy is a separate file and so a separate library to the dynamic loader, with a load
    // counter of its own.
    void plugin(const std::string& name) { fs::copy_file(LUMO2_TEST_PLUGIN, folder + name); }
    // Asks the plug-in itself how often it was loaded. The module handle goes straight to dlsym,
    // so it must be a handle from dlopen. The answer -1 means the library lacks the counter
    // function, which differs from a count of 0.
    static int loadsOf(HMODULE module)
    {
        auto* count = reinterpret_cast<int (*)()>(dlsym(module, "lumo2TestPluginLoads"));
        return count ? count() : -1;
    }
    std::vector<std::string> boxes;
};

TEST_F(PluginTest, APluginLoadsOnceAndTheSecondRequestAnswersNull)
{
    plugin("once.lpl");
    HMODULE module = loadDll("once.lpl");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loadsOf(module), 1);
    EXPECT_EQ(getStartAppMsg(), "载入:once.lpl");
    EXPECT_TRUE(keepingprobe::traced("load dll [once.lpl] delay="));

    // Checked before the second request, so that the match further down can only come from that
    // request.
    EXPECT_FALSE(keepingprobe::traced("dll [once.lpl] 已经载入"));
    g_SystemLog = 1;
    // Null here means "already loaded", not a failure, which is why no box may appear. Callers
    // can't tell the two apart by the return value alone.
    EXPECT_EQ(loadDll("once.lpl"), nullptr);
    EXPECT_TRUE(keepingprobe::traced("dll [once.lpl] 已经载入\n"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PluginTest, NamesDifferingInCaseAreTwoEntriesOverOneLibrary)
{
    plugin("case.lpl");
    HMODULE lower = loadDll("case.lpl");
    HMODULE upper = loadDll("CASE.lpl");
    ASSERT_NE(lower, nullptr);
    // Only case.lpl exists, so the second spelling finds the file regardless of case. The
    // loaded-name table does compare case, so the request isn't turned away as a repeat; it
    // reaches the dynamic loader, which hands back the same handle without a second
    // initialisation. The count therefore stays 1.
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(loadsOf(lower), 1);
}

TEST_F(PluginTest, ADllNameFindsItsSharedObject)
{
    // "Net.dll" has to lead to libnet.so: the lib prefix is added, the extension is exchanged and
    // the case of the letters is ignored.
    plugin("libnet.so");
    HMODULE module = loadDll("Net.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loadsOf(module), 1);
}

TEST_F(PluginTest, ADllNameFindsThePluginWhenNoSharedObjectIsThere)
{
    auto fileOf = [](HMODULE module)
    {
        // dladdr tells which file holds the symbol's address, so the test sees the library really
        // chosen, not just that one was loaded. A null module gives an empty name, and the
        // comparison fails without a crash.
        Dl_info info{};
        void* symbol = module ? dlsym(module, "lumo2TestPluginLoads") : nullptr;
        return symbol && dladdr(symbol, &info) && info.dli_fname ? fs::path(info.dli_fname).filename().string()
                                                                  : std::string();
    };
    plugin("PanelPart.lpl");
    EXPECT_EQ(fileOf(loadDll("PanelPart.dll")), "PanelPart.lpl");
    plugin("libboth.so");
    plugin("both.lpl");
    EXPECT_EQ(fileOf(loadDll("Both.dll")), "libboth.so"); // the shared object comes first
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PluginTest, AnUnloadableFileShowsItsBoxOnce)
{
    writeFile(folder + "bad.lpl", "not a library");
    EXPECT_EQ(loadDll("bad.lpl"), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("load dll err [bad.lpl] err="), std::string::npos) << boxes[0];
    EXPECT_TRUE(keepingprobe::traced("load dll err [bad.lpl]\n"));
    // The failed name is remembered: asking again still answers null but shows no further box.
    EXPECT_EQ(loadDll("bad.lpl"), nullptr);
    EXPECT_EQ(boxes.size(), 1u);

    // A missing one carries the missing-file error number.
    EXPECT_EQ(loadDll("missing.lpl"), nullptr);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("load dll err [missing.lpl] err=2"), std::string::npos) << boxes[1];
    // A name with a folder part is not looked for outside the folder.
    EXPECT_EQ(loadDll("../once.lpl"), nullptr);
    EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(PluginTest, AnUpdateReplacesThePluginAndTheNextRequestLoadsIt)
{
    // These bytes are no library, so the successful load at the end proves that the file was
    // really replaced.
    writeFile(folder + "upd.lpl", "old bytes");
    fs::copy_file(LUMO2_TEST_PLUGIN, folder + "upd.lpl.lnew");
    // A request for an .lnew name only puts the update in place and loads nothing, so null is the
    // expected answer. The upper-case spelling still finds the lower-case file.
    EXPECT_EQ(loadDll("UPD.LPL.LNEW"), nullptr);
    EXPECT_FALSE(fs::exists(folder + "upd.lpl.lnew"));
    EXPECT_EQ(readFile(folder + "upd.lpl"), readFile(LUMO2_TEST_PLUGIN));
    HMODULE module = loadDll("upd.lpl");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(loadsOf(module), 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PluginTest, AnUpdateWithAFolderPartOrNoFileKeepsThePlugin)
{
    writeFile(folder + "keep.lpl", "old bytes");
    fs::create_directory(folder + "sub");
    // The update does exist under this path, so it is the folder part of the name that gets it
    // refused, not a missing file.
    writeFile(folder + "sub/keep.lpl.lnew", "new bytes");
    EXPECT_EQ(loadDll("sub/keep.lpl.lnew"), nullptr);
    EXPECT_EQ(loadDll("keep.lpl.lnew"), nullptr); // no such update in the folder
    EXPECT_EQ(readFile(folder + "keep.lpl"), "old bytes");
    EXPECT_EQ(readFile(folder + "sub/keep.lpl.lnew"), "new bytes");
}

TEST_F(PluginTest, TheAutoLoadLoadsEveryPluginOfTheFolder)
{
    plugin("auto1.lpl");
    plugin("AUTO2.LPL");
    // Neither of these two files matches the pattern: the pending update is not loaded and not
    // applied either, and must still be there afterwards.
    writeFile(folder + "auto3.lpl.lnew", "pending");
    writeFile(folder + "notes.txt", "not a plug-in");
    std::vector<std::string> messages;
    watchStartAppMsg([&](const char* m) { messages.emplace_back(m); });
    autoLoadDll("*.lpl");
    // Cleared here because the watcher refers to the local list and this fixture's teardown
    // doesn't clear it.
    watchStartAppMsg({});
    // A folder is listed in no fixed order, so the messages are sorted before comparing. Capitals
    // sort before small letters, which puts AUTO2.LPL first.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"载入:AUTO2.LPL", "载入:auto1.lpl"}));
    EXPECT_TRUE(fs::exists(folder + "auto3.lpl.lnew"));
    EXPECT_TRUE(boxes.empty());
}
} // namespace

namespace
{
// The whole start, in a child process (the main loop's end shuts the
// runtime down once per process): a quit message waits in the queue, so the
// main loop ends at once.
void runStart(const std::string& script, bool expectPlugin)
{
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    fs::create_directory(folder + "work");
    fs::create_directory(folder + "plugins");
    // The name has to match the command line used in the child, where "abc lumo2:;t.gml;zz" leads
    // to t.gml.
    writeFile(folder + "work/t.gml", script);
    fs::copy_file(LUMO2_TEST_PLUGIN, folder + "plugins/sm.lpl");
    // The block runs in the child, where a failed expectation would not reach the parent, so the
    // verdict travels by exit code and stderr: 0 for a match, 1 for a wrong answer, message order,
    // kept text or protocol flag, 2 when the folder can't be entered. The plug-in message, if
    // expected, must come between the initialising and the script message, because the auto-load
    // precedes the script.
    EXPECT_EXIT(
        {
            if (chdir((folder + "work").c_str()) != 0)
                std::exit(2);
            setPluginFolder((folder + "plugins").c_str());
            platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
            std::vector<std::string> messages;
            watchStartAppMsg([&](const char* m) { messages.emplace_back(m); });
            PostQuitMessage(0);
            char cmd[] = "abc lumo2:;t.gml;zz";
            const int answer = Screen::main(nullptr, nullptr, nullptr, cmd, 0);
            watchStartAppMsg({});
            std::vector<std::string> expected = {"系统初始化。"};
            if (expectPlugin)
                expected.emplace_back("载入:sm.lpl");
            expected.emplace_back("启动脚本。");
            expected.emplace_back("");
            const bool ok = answer == 0 && messages == expected && getKeptCmdLine() == "t.gml;zz" &&
                            startedByProtocol();
            std::fprintf(stderr, "start ok=%d\n", ok ? 1 : 0);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "start ok=1");
    std::error_code ec;
    fs::remove_all(folder, ec);
}

TEST(ScreenMainStart, AScriptBeginningWithTheStopWordLoadsNoPlugin)
{
    // In this style the child starts the test program afresh instead of forking it, so plug-ins
    // and runtime state left by earlier tests are not inherited. The child repeats the test from
    // its top down to the exit block, including the making of the folder.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    runStart("STOPAUTOLOADDLL\nx = 1\n", false);
}

TEST(ScreenMainStart, TheStopWordAnywhereElseLoadsThePlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty script belongs here too: a named script without content still starts, and the
    // plug-ins are loaded.
    for (const char* script : {"x = 1\nSTOPAUTOLOADDLL\n", " STOPAUTOLOADDLL\n", "\xEF\xBB\xBFSTOPAUTOLOADDLL\n", ""})
    {
        SCOPED_TRACE(script);
        runStart(script, true);
    }
}
} // namespace

namespace
{
// A start script loads a plug-in through the window's load and creates the
// class the plug-in registered; a second load of the name answers null. The
// plug-in's ".dll" name finds it too.
TEST(ScreenMainStart, AStartScriptLoadsAPluginAndCreatesItsClass)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const std::string name : {"cls.lpl", "Cls.dll"})
    {
        SCOPED_TRACE(name);
        const std::string folder = makeTempFolder();
        ASSERT_FALSE(folder.empty());
        fs::create_directory(folder + "work");
        fs::create_directory(folder + "plugins");
        // The stop word keeps the auto-load from taking cls.lpl first; otherwise the script's own
        // load would be the repeated one.
        writeFile(folder + "work/t.gml", "STOPAUTOLOADDLL\n"
                                         "load(\"" + name + "\");\n"
                                         "new PluginBox { ping(); }\n");
        fs::copy_file(LUMO2_CLASS_PLUGIN, folder + "plugins/cls.lpl");
        // The child exits with 0 whatever it finds, so the printed line carries the result.
        // RTLD_NOLOAD gives a handle only if the plug-in is already loaded; otherwise pings reads
        // -1. One ping shows that the script created the class and called it, and again=1 that a
        // repeated load of the same name answers null.
        EXPECT_EXIT(
            {
                if (chdir((folder + "work").c_str()) != 0)
                    std::exit(2);
                setPluginFolder((folder + "plugins").c_str());
                int boxes = 0;
                platform_win::SetMessageBoxHook(
                    [&](const platform_win::MessageBoxCall&)
                    {
                        ++boxes;
                        return IDOK;
                    });
                PostQuitMessage(0);
                char cmd[] = "t.gml";
                const int answer = Screen::main(nullptr, nullptr, nullptr, cmd, 0);
                void* plugin = dlopen((folder + "plugins/cls.lpl").c_str(), RTLD_NOW | RTLD_NOLOAD);
                auto pings = plugin ? reinterpret_cast<int (*)()>(dlsym(plugin, "lumo2PluginBoxPings")) : nullptr;
                const int pinged = pings ? pings() : -1;
                const bool again = loadDll(name.c_str()) == nullptr;
                std::fprintf(stderr, "answer=%d pings=%d again=%d boxes=%d\n", answer, pinged, again ? 1 : 0,
                             boxes);
                std::exit(0);
            },
            testing::ExitedWithCode(0), "answer=0 pings=1 again=1 boxes=0");
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}
} // namespace

namespace
{
// The process exits on the runtime's main thread while the main loop runs:
// the shutdown runs first, before the library's objects go, and the unload
// steps find it done.
TEST(ScreenMainStart, AnExitWhileTheRuntimeRunsShutsItDownFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());
    // The stop word keeps plug-ins out, so the steps printed at exit come from the runtime alone.
    writeFile(folder + "t.gml", "STOPAUTOLOADDLL\n");
    // The hook's exit code 0 shows that the main loop was reached; if Screen::main returned
    // instead, the code would be 3. The steps are written to stderr while the process unloads, and
    // the pattern wants the shutdown line directly followed by at least one of the later steps, in
    // whatever order those come.
    EXPECT_EXIT(
        {
            if (chdir(folder.c_str()) != 0)
                std::exit(2);
            platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
            lumo2::setUnloadWatch([](const char* step) { std::fprintf(stderr, "[%s]\n", step); });
            // The first wait of the main loop ends the process.
            platform_win::SetRunHook([] { std::exit(0); });
            char cmd[] = "t.gml";
            Screen::main(nullptr, nullptr, nullptr, cmd, 0);
            std::exit(3);
        },
        testing::ExitedWithCode(0),
        "\\[shutdown\\]\n(\\[shutdown done before\\]\n|\\[sound manager destroyed\\]\n)+");
    std::error_code ec;
    fs::remove_all(folder, ec);
}
} // namespace
