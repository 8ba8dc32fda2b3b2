// The window's script dispatcher: its own names, the fall-through to the
// item's dispatcher past the layer's, and the loading and start-up methods.
#include <filesystem>
#include <fstream>
#include <string>

#include "itemdiag.h"
#include "itemevent.h"
#include "ixleaf.h"
#include "lumofile.h"
#include "runtimestart.h"
#include "system.h"
#include "scripttest.h"
#include "unititem.h"

using namespace itemtest;
namespace fs = std::filesystem;

namespace
{
// Runs the window's script methods by name, through the entry a script would use, and checks both
// the answer and the state left behind. Each test gets a fresh temporary folder that also serves
// as the plugin folder, so what it writes to disk is its own. The start message, the file-check
// switch and the recording switch are process-wide, so a test sets them before reading them or
// puts them back afterwards.
class WindowMethodsTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        folder = (fs::temp_directory_path() / "lumo2wmXXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the string's own buffer and needs them at the very end,
        // so the slash is added only afterwards.
        ASSERT_TRUE(mkdtemp(folder.data()));
        folder += "/";
        setPluginFolder(folder.c_str());
    }
    void TearDown() override
    {
        // The plugin folder is reset before the directory is removed, and file checking goes back
        // on because one test switches it off.
        setPluginFolder(nullptr);
        setCheckFileOn(true);
        std::error_code ec;
        // The error_code overload is used so that a failed removal cannot throw out of the
        // teardown.
        fs::remove_all(folder, ec);
        UnitTest::TearDown();
    }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->script_callfunc(System::hascord(name, -1), args, nullptr);
    }
    static std::string text(const script::CFUNRESULT& r)
    {
        return r.hasValue() ? std::string(r.to_scriptobject()->to_string()) : std::string("<no value>");
    }
    // -999 marks a call without a value and stays distinct from -1, which GetFileSize answers for
    // a missing file.
    static long number(const script::CFUNRESULT& r) { return r.hasValue() ? r.to_scriptobject()->to_long() : -999; }
    std::string folder;
};

TEST_F(WindowMethodsTest, UnknownNamesGoToTheItemNotTheLayer)
{
    // "name" is the item's: it reaches Item's dispatcher with its argument.
    EXPECT_EQ(call(windowA.get(), "name", script::ARGS("w1")).state(), script::CFUNRESULT::OK);
    EXPECT_STREQ(windowA->getName(), "w1");
    // The layer's setScale is not a window's: the scale stays.
    script::ARGS scale;
    // The four values all differ from the expected scale of 1.0, so a call that reached the
    // layer's setScale would show.
    scale.add(1L);
    scale.add(2L);
    scale.add(3.0);
    scale.add(4.0);
    call(windowA.get(), "setScale", scale);
    int cx = -1, cy = -1;
    double sx = 0, sy = 0;
    windowA->getScale(cx, cy, sx, sy);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    // The screen answers the window's names.
    EXPECT_EQ(call(screen.get(), "STOPAUTOLOADDLL").state(), script::CFUNRESULT::OK);
}

TEST_F(WindowMethodsTest, LoadHandsPluginNamesToTheLoader)
{
    struct Case
    {
        const char* name;
        bool plugin;
    };
    // The plugin test is case-sensitive and does not need the ending to be last: wmnet.dll.bak
    // counts, WmGame.LPL does not.
    const Case cases[] = {{"wmgame.lpl", true}, {"wmnet.dll", true}, {"wmnet.dll.bak", true},
                          {"WmGame.LPL", false}, {"wmstart.gml", false}};
    for (const Case& c : cases)
    {
        // The message is reset for each case, so one left by the previous name cannot pass for
        // this one's.
        setStartAppMsg("before");
        const script::CFUNRESULT r = call(windowA.get(), "load", script::ARGS(c.name));
        EXPECT_EQ(getStartAppMsg() == std::string("载入:") + c.name, c.plugin) << c.name;
        if (c.plugin)
        {
            EXPECT_EQ(r.state(), script::CFUNRESULT::OK) << c.name;
        }
    }
    setStartAppMsg("before");
    call(windowA.get(), "load");
    EXPECT_EQ(getStartAppMsg(), "before");
}

TEST_F(WindowMethodsTest, StartUpMethodsReadAndSetTheStartState)
{
    EXPECT_EQ(call(windowA.get(), "setWaiMsg", script::ARGS("waiting")).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(getStartAppMsg(), "waiting");
    EXPECT_TRUE(call(windowA.get(), "setWaiMsg").isError());
    EXPECT_EQ(getStartAppMsg(), "waiting");

    EXPECT_EQ(text(call(windowA.get(), "getCmdString")), getKeptCmdLine());
    EXPECT_EQ(text(call(windowA.get(), "getbinpath")), File::GetLumoDllPath());
    EXPECT_EQ(text(call(windowA.get(), "getlumodllpath")), File::GetLumoDllPath());
    // The process name comes without folder or extension, so renaming the test binary means
    // changing this text.
    EXPECT_EQ(text(call(windowA.get(), "GetProcessName")), "lumo2_item_tests");
    EXPECT_EQ(call(windowA.get(), "STOPAUTOLOADDLL").state(), script::CFUNRESULT::OK);
}

TEST_F(WindowMethodsTest, GetFileSizeAsksTheDisk)
{
    // The temporary stream closes at the end of the statement, so all five bytes are on disk
    // before the size is asked.
    std::ofstream(folder + "five.txt", std::ios::binary) << "12345";
    EXPECT_EQ(number(call(windowA.get(), "GetFileSize", script::ARGS((folder + "five.txt").c_str()))), 5);
    EXPECT_EQ(number(call(windowA.get(), "GetFileSize", script::ARGS((folder + "none.txt").c_str()))), -1);
    // Exactly one argument is accepted; a second one is an error even when the first names a real
    // file.
    script::ARGS two((folder + "five.txt").c_str());
    two.add(1L);
    EXPECT_TRUE(call(windowA.get(), "GetFileSize", two).isError());
    EXPECT_TRUE(call(windowA.get(), "GetFileSize").isError());
}

TEST_F(WindowMethodsTest, FileCheckAndMemoryFiles)
{
    EXPECT_EQ(call(windowA.get(), "EnableCheckFileModify", script::ARGS(0)).state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(isCheckFileOn());
    call(windowA.get(), "EnableCheckFileModify", script::ARGS(1));
    EXPECT_TRUE(isCheckFileOn());
    EXPECT_TRUE(call(windowA.get(), "EnableCheckFileModify").isError());
    EXPECT_TRUE(isCheckFileOn());

    ixCacheOfFile* store = scripttest::fileCache(); // the memory-file store
    store->addMemFile((folder + "mem.txt").c_str(), "abc", 3, 1, 0);
    // The store must hold something first, or the zero checked below would prove nothing.
    ASSERT_GT(store->getMemFileSize(), 0u);
    // The call reports an error and yet empties the store, so its state does not tell whether the
    // files were released.
    EXPECT_TRUE(call(windowA.get(), "releaseAllMemFile").isError());
    EXPECT_EQ(store->getMemFileSize(), 0u);

    EXPECT_EQ(call(windowA.get(), "setAutoFreeFileTime", script::ARGS(0)).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(call(windowA.get(), "loadfile").isError());
    EXPECT_TRUE(call(windowA.get(), "deflpk", script::ARGS("a")).isError());
}

TEST_F(WindowMethodsTest, LoadfileKeepsWhatTheFileSystemKeeps)
{
    std::ofstream(folder + "kept.txt", std::ios::binary) << "kept";
    EXPECT_EQ(call(windowA.get(), "loadfile", script::ARGS((folder + "kept.txt").c_str())).state(),
              script::CFUNRESULT::OK);
    EXPECT_EQ(File::FileIsLoad((folder + "kept.txt").c_str()), 1);
    // A missing file also answers OK; only FileIsLoad tells whether something was kept.
    EXPECT_EQ(call(windowA.get(), "loadfile", script::ARGS((folder + "none.txt").c_str())).state(),
              script::CFUNRESULT::OK);
}
} // namespace

namespace
{
TEST_F(WindowMethodsTest, WillShowAllItemInMemSetsTheRecordingSwitch)
{
    EXPECT_EQ(call(windowA.get(), "willShowAllItemInMem", script::ARGS(1)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(g_RecordAllItems, 1);
    EXPECT_TRUE(keepingprobe::traced("设置内存对象记录：1\n"));
    // Items made from now on are listed.
    Ref<Unit> made = unit(windowA.get(), "made");
    // The unit was made after the switch went on, so it must be found; -1 means not listed.
    EXPECT_NE(g_LiveItems.find(made.get()), -1);
    // Without its argument it changes nothing.
    EXPECT_TRUE(call(windowA.get(), "willShowAllItemInMem").isError());
    EXPECT_EQ(g_RecordAllItems, 1);
    // Switching off through the screen shows that the switch is shared by all windows, and leaves
    // it off for later tests.
    call(screen.get(), "willShowAllItemInMem", script::ARGS(0));
    EXPECT_EQ(g_RecordAllItems, 0);
    made->del();
    windowA->__tidy();
}
} // namespace
