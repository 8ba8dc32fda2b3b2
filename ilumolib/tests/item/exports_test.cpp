// The runtime's C exports and the start-up status text, over the test tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "lumoexports.h"
#include "lumofile.h"
#include "qfxtrace.h"
#include "runtimestart.h"
#include "unititem.h"

using namespace itemtest;

namespace
{
// Calls the exported functions as a host program would and checks their answers, first with no
// screen and then, on the ExportTest fixture, with a live one. The start exports are pointed at
// recordingMain, which stores its arguments so that each export's mapping of them can be compared.
// Status text, trace level, debug window flag and the start function are state of the whole
// process, so a test that changes one of them puts it back before it ends. The last tests cover
// what happens at load: the debug library check and the order of the event ids.
struct MainCall
{
    HINSTANCE instance;
    HINSTANCE previous;
    HWND parent;
    std::string commandLine;
    int show;
};
std::vector<MainCall> g_mainCalls;

// Takes the place of the real start function. The command line is copied, so a record does not
// depend on the caller's buffer, and null is stored as "(null)" because a std::string cannot be
// built from a null pointer.
int recordingMain(HINSTANCE instance, HINSTANCE previous, HWND parent, const char* commandLine, int show)
{
    g_mainCalls.push_back(MainCall{instance, previous, parent, commandLine ? commandLine : "(null)", show});
    return 0;
}

// Makes a recognisable handle from a small number. Such handles are only stored and compared, so
// they need not refer to anything.
HINSTANCE handle(uintptr_t n) { return reinterpret_cast<HINSTANCE>(n); }
HWND window(uintptr_t n) { return reinterpret_cast<HWND>(n); }

class ExportTest : public UnitTest
{
};
} // namespace

TEST(Exports, WithoutAScreenNothingIsTouched)
{
    // Stops here if a screen exists, because the answers below are those of the path without one.
    ASSERT_EQ(Screen::screen, nullptr);
    EXPECT_EQ(LUMO_GETOBJECT("x"), nullptr);
    EXPECT_EQ(LUMO_SCREENWNDPRC(0, 5, 7), 0);
    EXPECT_EQ(LUMO_SCREENWNDPRC(0x10, 0, 0), 0);
    LUMO_CLOSE();
    // "true" says nothing about the script: this text could not even be parsed.
    EXPECT_STREQ(lml("this is not a script ((("), "true");
    EXPECT_STREQ(lumodllprc("showexe"), "");
    EXPECT_EQ(LUMO_GETDLLACTIVE(), 0);
}

TEST(Exports, TheStatusTextRequests)
{
    // Nothing has started in this program: the text of the load.
    const char* p = "untouched";
    // A first argument of 1 is answered with 0 and leaves the pointer alone. With 0, a request
    // that is null or spelled in other case gives -2, again without writing the pointer.
    EXPECT_EQ(LUMO_ITEM_FUN(1, "startappmsg", &p), 0);
    EXPECT_STREQ(p, "untouched");
    EXPECT_EQ(LUMO_ITEM_FUN(0, "StartAppMsg", &p), -2);
    EXPECT_EQ(LUMO_ITEM_FUN(0, nullptr, &p), -2);
    EXPECT_STREQ(p, "untouched");
    const std::string atLoad = lumo2::getStartAppMsg();
    EXPECT_EQ(atLoad, "初始化系统。");
    // Success returns the length in bytes, not in characters, and sets the pointer to the text.
    EXPECT_EQ(LUMO_ITEM_FUN(0, "startappmsg", &p), static_cast<int>(atLoad.size()));
    EXPECT_EQ(std::string(p), atLoad);

    const std::string loading = std::string("载入:") + "plugin.lpl";
    lumo2::setStartAppMsg(loading.c_str());
    EXPECT_EQ(std::string(lumodllprc("getprcmsg")), loading);
    // The earlier pointer still reads its text.
    EXPECT_EQ(std::string(p), atLoad);
    struct Case
    {
        const char* request;
        const char* answer;
    };
    // Request names are matched by exact case, so "GETPRCMSG" is as unknown as an empty or null
    // one. The answer is then the word "no", not a null pointer.
    for (const Case& c : {Case{"GETPRCMSG", "no"}, Case{"", "no"}, Case{"other", "no"}, Case{nullptr, "no"}})
        EXPECT_STREQ(lumodllprc(c.request), c.answer);
    // The text is shared by the whole process, and the check of the load text above holds again
    // only if it is put back.
    lumo2::setStartAppMsg(atLoad.c_str());
}

// The start sequence and the plug-in loader report through the same text
// the exports hand to the host.
TEST(Exports, TheStartSequencesMessagesAreWhatTheHostReads)
{
    // Kept as a copy, since the text is replaced twice before it is restored.
    const std::string before = lumo2::getStartAppMsg();
    // Set here through the unqualified function and read through lumo2's; further down the
    // direction is reversed, which shows that both work on one text.
    setStartAppMsg("启动脚本。");
    EXPECT_EQ(std::string(lumodllprc("getprcmsg")), "启动脚本。");
    EXPECT_STREQ(lumo2::getStartAppMsg(), "启动脚本。");
    lumo2::setStartAppMsg("载入:x.lpl");
    EXPECT_EQ(getStartAppMsg(), "载入:x.lpl");
    lumo2::setStartAppMsg(before.c_str());
}

// A host thread reads the text while the start sequence replaces it: every
// text read is whole. (Built with the address sanitizer, a read of a freed
// text fails the run.)
TEST(Exports, TheStatusTextCanBeReadWhileItIsReplaced)
{
    // The lengths vary, down to an empty text, so a length paired with another text's pointer
    // shows up as a mismatch.
    const std::vector<std::string> texts = {"系统初始化。", "载入:a.lpl", "载入:bb.lpl", "启动脚本。", ""};
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                const char* p = nullptr;
                const int n = LUMO_ITEM_FUN(0, "startappmsg", &p);
                const std::string seen(p);
                // The negative case is tested first, because a negative length cast to size_t
                // would become a huge number. Failures are counted in an atomic and judged after
                // the join.
                if (n < 0 || static_cast<size_t>(n) != seen.size())
                    ++bad;
                // Copying the answer reads it to its terminator, which is the point of the call;
                // there is no known value to compare it with.
                const std::string viaPrc = lumodllprc("getprcmsg");
                (void)viaPrc;
            }
        });
    // 2000 rounds over five texts set each of them 400 times while the reader runs.
    for (int i = 0; i < 2000; ++i)
        lumo2::setStartAppMsg(texts[static_cast<size_t>(i) % texts.size()].c_str());
    // The reader leaves its loop only on this flag, so it must be set before the join.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    lumo2::setStartAppMsg("初始化系统。");
}

TEST(Exports, TheStartExportsHandOverToTheStartSequence)
{
    lumo2::ScreenMainFunction old = lumo2::setScreenMain(&recordingMain);
    // The list outlives a test, so a repeated run would otherwise start with old records.
    g_mainCalls.clear();
    char line[] = "lumo2:;game.lpk";
    EXPECT_EQ(startdll(window(1), handle(2), handle(3), line, 5), 0);
    EXPECT_EQ(LUMO_MAIN(window(4), 99, handle(5), handle(6), line, 0), 0);
    // With only a command line to go by, this export fills in null handles and a show value of 1.
    EXPECT_EQ(LUMO_DLLMAIN(line), 0);
    // Put back before the first assertion that can end the test, so the recorder does not stay
    // installed after a failure.
    lumo2::setScreenMain(old);
    // An assertion, because the checks below index the three records.
    ASSERT_EQ(g_mainCalls.size(), 3u);
    // startdll does not pass its instance on.
    EXPECT_EQ(g_mainCalls[0].instance, nullptr);
    EXPECT_EQ(g_mainCalls[0].previous, handle(3));
    EXPECT_EQ(g_mainCalls[0].parent, window(1));
    EXPECT_EQ(g_mainCalls[0].show, 5);
    EXPECT_EQ(g_mainCalls[1].instance, handle(5));
    EXPECT_EQ(g_mainCalls[1].previous, handle(6));
    EXPECT_EQ(g_mainCalls[1].parent, window(4));
    EXPECT_EQ(g_mainCalls[1].show, 0);
    EXPECT_EQ(g_mainCalls[2].instance, nullptr);
    EXPECT_EQ(g_mainCalls[2].previous, nullptr);
    EXPECT_EQ(g_mainCalls[2].parent, nullptr);
    EXPECT_EQ(g_mainCalls[2].show, 1);
    for (const MainCall& c : g_mainCalls)
        EXPECT_EQ(c.commandLine, "lumo2:;game.lpk");
}

TEST_F(ExportTest, GetObjectSearchesAThousandLevelsBelowTheScreen)
{
    Item* parent = windowA.get(); // level 1
    Item* at1000 = nullptr;
    Item* at1001 = nullptr;
    Item* at1002 = nullptr;
    // Builds a single chain in which each unit is the parent of the next. n1001 ends up 1000 steps
    // below the window and is still found; n1002 is one step further and is not.
    for (int level = 2; level <= 1002; ++level)
    {
        const std::string name = "n" + std::to_string(level);
        Unit* u = unit(parent, name, name.c_str());
        if (level == 1000)
            at1000 = u;
        if (level == 1001)
            at1001 = u;
        if (level == 1002)
            at1002 = u;
        parent = u;
    }
    EXPECT_EQ(LUMO_GETOBJECT("n2"), windowA->find("n2", 0));
    EXPECT_EQ(LUMO_GETOBJECT("n1000"), at1000);
    EXPECT_EQ(LUMO_GETOBJECT("n1001"), at1001);
    EXPECT_EQ(LUMO_GETOBJECT("n1002"), nullptr);
    (void)at1002;
    EXPECT_EQ(LUMO_GETOBJECT(nullptr), nullptr);
}

TEST_F(ExportTest, ScriptTextRunsOnTheScreenAndAlwaysAnswersTrue)
{
    EXPECT_STREQ(lml("var fromHost = 41 + 1;"), "true");
    // The variable is read back from the screen because the answer "true" does not prove that the
    // script ran.
    VREF value = screen->getvalue(script::CHashString("fromHost"));
    ASSERT_NE(value.get(), nullptr);
    EXPECT_EQ(value->to_long(), 42);
    EXPECT_STREQ(lml("this is (((( not a script"), "true");
    EXPECT_EQ(LUMO_SCREENWNDPRC(0, 5, 7), 0);
}

TEST_F(ExportTest, ShowExeMakesTheScreenVisible)
{
    // Hidden first, so that being visible afterwards is the work of the request.
    screen->setVisible(false);
    EXPECT_STREQ(lumodllprc("showexe"), "");
    EXPECT_TRUE(screen->isVisible());
}

TEST_F(ExportTest, CloseDeletesTheScreen)
{
    Unit* u = unit(windowA.get(), "u", "u");
    EXPECT_EQ(LUMO_GETOBJECT("u"), u);
    LUMO_CLOSE();
    // The fixture's reference still reaches the item after the close; it is merely no longer
    // active, and searches find nothing.
    EXPECT_FALSE(screen->isActive());
    EXPECT_EQ(LUMO_GETOBJECT("u"), nullptr);
}

// The debug library counts only with bytes in it: without it, or with an
// empty file of its name, the load steps disallow the debug window and keep
// only traces of level 10 and above.
TEST(Exports, TheDebugLibraryDecidesTheDebugWindowAndTheTraceLevel)
{
    // mkdtemp writes the final name over the X characters, so this must be a writable array. It
    // holds the real path for the rmdir at the end.
    char folderTemplate[] = "/tmp/lumo2-debuglib-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = std::string(folderTemplate) + "/";
    const std::string lib = folder + "libxprobe.so";
    const unsigned level = _qfxGetTraceLevel();
    const int allowed = g_AllowDebugWnd;
    struct Case
    {
        const char* content; // null: no file
        int allow;
        unsigned level;
    };
    // No file and an empty file both give 0 and level 10; a single byte is enough for 1 and level
    // 0.
    for (const Case& c : {Case{nullptr, 0, 10u}, Case{"", 0, 10u}, Case{"x", 1, 0u}})
    {
        std::remove(lib.c_str());
        if (c.content)
        {
            FILE* f = std::fopen(lib.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // For the empty content this writes nothing, but the open has already created a file
            // of zero bytes.
            std::fputs(c.content, f);
            std::fclose(f);
        }
        EXPECT_EQ(lumo2::debugLibraryPresent(folder.c_str()), c.allow == 1);
        // Each case starts from allowed and level 0. For "x" these values must survive the load
        // steps, while the 0 and 10 of the other cases must come from them.
        g_AllowDebugWnd = 1;
        _qfxSetTraceLevel(0);
        keepingprobe::g_traced.clear();
        lumo2::runtimeAttachIn(folder.c_str());
        EXPECT_EQ(g_AllowDebugWnd, c.allow) << (c.content ? c.content : "(none)");
        EXPECT_EQ(Window::DEBUGKEYS, c.allow == 1);
        EXPECT_EQ(_qfxGetTraceLevel(), c.level) << (c.content ? c.content : "(none)");
        EXPECT_TRUE(keepingprobe::traced(std::string("当前lumodll路径 ") + folder + "\n"));
    }
    // A window that was disallowed stays so, whatever lies beside it.
    g_AllowDebugWnd = 0;
    // The file of the last case, with its one byte, is still there, so the library counts as
    // present in this call.
    lumo2::runtimeAttachIn(folder.c_str());
    EXPECT_EQ(g_AllowDebugWnd, 0);
    EXPECT_FALSE(Window::DEBUGKEYS);
    // rmdir removes only an empty folder, so the file goes first.
    std::remove(lib.c_str());
    rmdir(folderTemplate);
    _qfxSetTraceLevel(level);
    g_AllowDebugWnd = allowed;
}

// Other libraries read the exported ids: they are drawn at load in one fixed
// order, after the focus event and before the download count.
TEST(Exports, TheEventIdsAreDrawnInTheirStartUpOrder)
{
    // The order of this table is the expected order of the ids.
    const uint32_t exported[] = {
        Event::EVENT_MOUSE,          Event::EVENT_SENDUSECLIP,  Event::EVENT_OUTOTHERSHAR, Event::EVENT_WNDPAINT,
        Event::EVENT_DELOBJECT,      Event::EVENT_GETMAXOBJSZ,  Event::EVENT_GETTYPESETITEM, Event::EVENT_TITEMDRAW,
        Event::EVENT_POINTIN,        Event::EVENT_GETFIRSTSHOW, Event::EVENT_SAVEXML,      Event::EVENT_GETSTRING,
        Event::EVENT_GETDOCSIZE,     Event::EVENT_CHGWND,       Event::EVENT_IOP2P,        Event::EVENT_MOVPOS,
        Event::EVENT_SCRIPTCALLSUB,  Event::EVENT_FUN,          Event::EVENT_FUNTOALLSUB,  Event::EVENT_RECORD,
        Event::EVENT_MOUSE_LDWON,    Event::EVENT_MOUSE_LUP,    Event::EVENT_MOUSE_LUP_LOST, Event::EVENT_MOUSE_RDWON,
        Event::EVENT_MOUSE_RUP,      Event::EVENT_MOUSE_LDB,    Event::EVENT_MOUSE_RDB,    Event::EVENT_MOUSE_MOV,
        Event::EVENT_DBASE_COM,      Event::EVENT_PROPERTY_EDIT, Event::EVENT_SAVE_FILE};
    static_assert(std::size(exported) == 31);
    EXPECT_EQ(ItemEvent::EVENT_SETFOCUS, 101u);
    uint32_t previous = ItemEvent::EVENT_SETFOCUS;
    // The ids must rise strictly but may have gaps. The first is compared with the focus event's
    // 101, and the last is left in previous for the download count.
    for (uint32_t id : exported)
    {
        EXPECT_GT(id, previous);
        previous = id;
    }
    EXPECT_GT(ItemEvent::EVENT_DOWNCOUNT, previous);
}
