// The start page's commands driven through the scripted page: the entry
// (marker, repeat filter, split, trust), the reply form, the file, settings
// and window commands, and paths kept inside the program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "launchertest.h"
#include "cryptodigest.h"
#include "dibfile.h"
#include "instancelock.h"
#include "pagecmd.h"
#include "qfxtrust.h"
#include "qfxdiskname.h"
#include "qfxhelper.h"
#include "scriptedpage.h"
#include "webctrl.h"
#include "wininput.h"
#include "winscreen.h"
#include "wingdi.h"
#include "winwindow.h"
#include "xmswndui.h"

namespace
{
using namespace gatehouse;
using launchertest::readFile;
using launchertest::writeFile;
namespace fs = std::filesystem;

// Sends page commands through a scripted page and judges them by the scripts that come back, the
// files on disk and the state of the windows. SetUp builds the frame, installs the commands, shows
// the main page and completes its document under the program folder's address; run() then hands in
// one command and returns the scripts it added. Frame, page and serial are shared within a test,
// so what one command changes is still there for the next. Commands that end the launcher or touch
// processes are checked by their side effects, as their replies say little or nothing.
class PageCmd : public launchertest::ProgramFolder
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the program folder in dir is needed for everything
        // below.
        ProgramFolder::SetUp();
        ResetPageCommands();
        frame = CreateFrameWindow(nullptr);
        ASSERT_NE(frame, nullptr);
        InstallPageCommands();
        std::string folder = dir.string() + "/";
        char full[1024];
        _qfxFullPath(full, folder.c_str());
        // Addresses keep the names' case: a lower-cased name is another file.
        base = std::string("file:///") + (full + 1);
        // Tests append bare names to base. Without the closing slash "default.html" would be glued
        // to the folder's own name and lie beside the folder, not in it.
        if (base.back() != '/')
            base += '/';
        main = ShowMainPage("./default.html");
        ASSERT_NE(main, nullptr);
        // The control does not hand out its scripted page, so it is found by the window both
        // share. If none matches, page stays null and the assertion below stops the test.
        for (web::ScriptedPage* p : pages.pages)
            if (p->window() == main->own)
                page = p;
        ASSERT_NE(page, nullptr);
        // Completes the document by hand under an address inside the program folder, the kind of
        // address OnlyTrustedDocumentsAreServed expects to be answered.
        page->DocumentComplete(base + "default.html");
    }
    void TearDown() override
    {
        // Undone in the reverse direction of SetUp: controls and command state go before the base
        // class takes its folder away. The pages member is still alive during these calls.
        ResetWebControls();
        ResetPageCommands();
        ProgramFolder::TearDown();
    }

    // Hands the command in (a fresh prefix each time, so none is filtered
    // as a repeat) and returns the scripts the page ran for it.
    std::vector<std::string> run(const std::string& command)
    {
        // Scripts pile up over the page's life, so the count taken here marks where this command's
        // own begin. With 3 scripts before and one reply, the element at index 3 is returned; a
        // command that stays silent gives an empty vector.
        const size_t before = page->scripts().size();
        page->CallJtoc(std::to_string(++serial) + "#SCRIPT#" + command);
        return {page->scripts().begin() + static_cast<long>(before), page->scripts().end()};
    }
    // Gives a vector of one element, so comparing it with run() also checks that exactly one
    // script ran. The expression carries its own quotes: "3" expects a number, "\"0\"" and "'yes'"
    // expect texts.
    static std::vector<std::string> replyOf(const std::string& expression)
    {
        return {"javascript:mfcsetvalue(" + expression + ")"};
    }
    // The parts are joined but not normalised, so p("../x") still contains the dots when it
    // reaches a command.
    std::string p(const std::string& rel) const { return (dir / rel).string(); }
    // Compares whole lines including their ending, so the caller must give the "\n" or "\r\n" the
    // trace was written with.
    static bool traced(const std::string& line)
    {
        auto t = launchertest::TraceLines();
        return std::find(t.begin(), t.end(), line) != t.end();
    }

    // Searched by window whenever a test needs the scripted page of a certain control. The
    // pointers below are borrowed and the fixture deletes none of them.
    web::ScriptedPages pages;
    HWND frame = nullptr;
    LM2WebCtrl* main = nullptr;
    web::ScriptedPage* page = nullptr;
    std::string base;
    // Raised before use, so the first command of a test goes in as "1#SCRIPT#...", the next as
    // "2#SCRIPT#...".
    int serial = 0;
};

// Backslashes turn into slashes, while quotes and line ends are escaped. In the last row the byte
// after 0x81 is itself a quote and must be copied as it is; escaping it would tear the pair apart.
TEST(PageQuote, ByTable)
{
    struct Case
    {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", "\"\""},
        {"c:\\game\\a.txt", "\"c:/game/a.txt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\r\nb", "\"a\\r\\nb\""},
        // A GBK character whose trail byte is a backslash stays whole.
        {"\xD5\x5C\\", "\"\xD5\x5C/\""},
        {"\x81\x22x", "\"\x81\x22x\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteForPage(c.text), c.quoted) << c.text;
}

TEST(PageSplit, EightFieldsAtMostAndLeadBytesAreNeverSeparators)
{
    std::vector<std::string> f;
    ASSERT_TRUE(SplitCommand("a#b#c#d#e#f#g#h", f));
    EXPECT_EQ(f.size(), 8u);
    EXPECT_EQ(f[7], "h");
    // A ninth field makes the split fail; it is neither dropped nor joined to the eighth.
    EXPECT_FALSE(SplitCommand("a#b#c#d#e#f#g#h#i", f));
    // The '#' behind 0x81 belongs to that byte and stays in the field. The next '#' does separate,
    // and as nothing follows it the last field is empty, which makes three fields.
    ASSERT_TRUE(SplitCommand("name#\x81#x#", f));
    EXPECT_EQ(f, (std::vector<std::string>{"name", "\x81#x", ""}));
    EXPECT_EQ(FindCommand("ab"), nullptr);
    EXPECT_STREQ(FindCommand("x#SCRIPT#getcmdline"), "getcmdline");
    // The '#' after a lead byte does not start the marker.
    EXPECT_EQ(FindCommand("\x81#SCRIPT#x"), nullptr);
    // Here 0x41 completes the pair, so the '#' after it stands alone and starts the marker.
    EXPECT_STREQ(FindCommand("\x81\x41#SCRIPT#x"), "x");
}

// The repeat filter looks at the whole text with its prefix. The calls here go to the page
// directly, because run() would give each one a new prefix and the filter would never act.
TEST_F(PageCmd, GetcmdlineRepliesOnceForTheSameTextAndAgainForAnotherPrefix)
{
    SetCommandLine("c:\\game \"a b\"");
    // Expected text for the command line c:\game "a b": the backslash becomes a slash and each
    // inner quote gets a backslash before it.
    const auto expected = replyOf("\"c:/game \\\"a b\\\"\"");
    size_t n = page->scripts().size();
    page->CallJtoc("x#SCRIPT#getcmdline");
    EXPECT_EQ(std::vector<std::string>(page->scripts().begin() + static_cast<long>(n), page->scripts().end()),
              expected);
    page->CallJtoc("x#SCRIPT#getcmdline");
    EXPECT_EQ(page->scripts().size(), n + 1);
    // The status text is a second way in for the same commands. The command is unchanged, but the
    // prefix y makes the text a new one, so it is answered.
    page->StatusText("y#SCRIPT#getcmdline");
    EXPECT_EQ(page->scripts().size(), n + 2);
    // Without the marker the text is not taken as a command, and the count stays where it was.
    page->CallJtoc("getcmdline");
    EXPECT_EQ(page->scripts().size(), n + 2);
}

TEST_F(PageCmd, NineFieldsShowTheBoxAndEndNonZero)
{
    // The command's name counts as a field: the name and seven arguments make eight and are
    // answered, one argument more is refused.
    EXPECT_EQ(run("getcmdline#2#3#4#5#6#7#8").size(), 1u);
    EXPECT_TRUE(exits.empty());
    run("getcmdline#2#3#4#5#6#7#8#9");
    ASSERT_EQ(boxes.size(), 1u);
    // The literal is cut before the 8 because a hex escape takes all hex digits that follow it;
    // written in one piece, the 8 would be read as part of the last escape.
    EXPECT_EQ(boxes[0].text, "\xB2\xCE\xCA\xFD\xB2\xBB\xD4\xCA\xD0\xED\xB3\xAC\xB9\xFD"
                             "8\xB8\xF6");
    EXPECT_EQ(boxes[0].caption, "err");
    // The exit is recorded instead of carried out, so the test goes on and can look at its code.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_NE(exits[0], 0u);
}

TEST_F(PageCmd, FileCommands)
{
    writeFile(dir / "old.txt", "old");
    writeFile(dir / "empty.txt", "");
    writeFile(dir / "three.txt", "abc");
    writeFile(dir / "taken.txt", "taken");
    writeFile(dir / "page.js", "go(\"x\")\n");

    // A lone line feed is written as a carriage return and a line feed: the three bytes given
    // become four on disk.
    EXPECT_EQ(run("writefile#" + p("w.txt") + "#a\nb"), replyOf("'yes'"));
    EXPECT_EQ(readFile(dir / "w.txt"), "a\r\nb");
    // Missing parent folders are not created for the write; the command replies 'err'.
    EXPECT_EQ(run("writefile#" + p("no/such/w.txt") + "#a"), replyOf("'err'"));

    // This reply is a quoted text, "0" for removed and "1" for failed, as the second removal of
    // the same file below shows.
    EXPECT_EQ(run("removefile#" + p("w.txt")), replyOf("\"0\""));
    EXPECT_FALSE(fs::exists(dir / "w.txt"));
    EXPECT_TRUE(traced("remove file[" + p("w.txt") + "] rtn=0 err=0\r\n"));
    EXPECT_EQ(run("removefile#" + p("w.txt")), replyOf("\"1\""));

    EXPECT_EQ(run("filerename#" + p("old.txt") + "#" + p("new.txt")), replyOf("'yes'"));
    EXPECT_EQ(readFile(dir / "new.txt"), "old");
    // An existing target is refused and keeps its contents. CopyFile below follows the same rule,
    // so neither command can be used to overwrite.
    EXPECT_EQ(run("filerename#" + p("new.txt") + "#" + p("taken.txt")), replyOf("'err'"));
    EXPECT_EQ(readFile(dir / "taken.txt"), "taken");

    EXPECT_EQ(run("CopyFile#" + p("three.txt") + "#" + p("copy.txt")), replyOf("'yes'"));
    EXPECT_EQ(readFile(dir / "copy.txt"), "abc");
    EXPECT_EQ(run("CopyFile#" + p("three.txt") + "#" + p("taken.txt")), replyOf("'err'"));
    EXPECT_EQ(readFile(dir / "taken.txt"), "taken");

    EXPECT_EQ(run("fileexits#" + p("three.txt")), replyOf("'true'"));
    // An empty file is reported like a missing one: 'true' needs an existing file with at least
    // one byte.
    EXPECT_EQ(run("fileexits#" + p("empty.txt")), replyOf("'false'"));
    EXPECT_EQ(run("fileexits#" + p("none.txt")), replyOf("'false'"));
    EXPECT_EQ(run("getfilesize#" + p("three.txt")), replyOf("3"));
    // The size is a bare number, so -1 can stand for a missing file without clashing with a real
    // size.
    EXPECT_EQ(run("getfilesize#" + p("none.txt")), replyOf("-1"));

    EXPECT_EQ(run("readfile#" + p("three.txt")), replyOf("\"abc\""));
    // A missing and an empty file both give no script at all, not an empty text, so the page
    // cannot tell the two apart.
    EXPECT_TRUE(run("readfile#" + p("none.txt")).empty());
    EXPECT_TRUE(run("readfile#" + p("empty.txt")).empty());

    // The file's text is quoted as for a reply but handed to eval. For go("x") and a line feed,
    // both quotes get a backslash and the line feed becomes the two characters \n.
    EXPECT_EQ(run("runjs#" + p("page.js")), (std::vector<std::string>{"javascript:eval(\"go(\\\"x\\\")\\n\")"}));
    EXPECT_TRUE(run("runjs#" + p("empty.txt")).empty());
}

TEST_F(PageCmd, RawPathsAreTakenAgainstTheCurrentFolder)
{
    fs::current_path(dir);
    // The folder sub is never created. Opening the path as written would fail on it, so the ".."
    // has to be folded away before the file is opened.
    EXPECT_EQ(run("writefile#sub\\..\\rel.txt#r"), replyOf("'yes'"));
    EXPECT_EQ(readFile(dir / "rel.txt"), "r");
    EXPECT_EQ(run("getfilesize#rel.txt"), replyOf("1"));
}

TEST_F(PageCmd, SettingsFiles)
{
    // A missing key gives the text "0", whereas the key with an empty value written further down
    // gives no reply at all.
    EXPECT_EQ(run("readini#game.ini#main#missing"), replyOf("\"0\""));
    run("writeini#game.ini#main#server#s1.example");
    EXPECT_EQ(run("readini#game.ini#main#server"), replyOf("\"s1.example\""));
    run("writeini#game.ini#main#blank#");
    EXPECT_TRUE(run("readini#game.ini#main#blank").empty());
    // The file name is compared in small letters but found as it is on disk.
    EXPECT_EQ(run("readini#GAME.INI#main#server"), replyOf("\"s1.example\""));
    // The names above were given without a folder and the current folder was not set here, so
    // settings names are taken against the program folder.
    EXPECT_TRUE(fs::exists(dir / "game.ini"));
}

TEST_F(PageCmd, PathsLeadingOutOfTheProgramFolderFailAndTouchNothing)
{
    // The sibling's path begins with the program folder's whole path: for /tmp/abc it is
    // /tmp/abc-outside. A check that compares just the leading text, without the slash after it,
    // would take it for inside.
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside");
    fs::create_directories(outside);
    writeFile(outside / "o.txt", "outside");
    // Begins with the program folder's path and leaves it through "..", while abs names the same
    // file directly. Both spellings must fail alike.
    const std::string up = p("../" + outside.filename().string() + "/o.txt");
    const std::string abs = (outside / "o.txt").string();
    for (const std::string& path : {up, abs})
    {
        EXPECT_EQ(run("writefile#" + path + "#x"), replyOf("'err'"));
        EXPECT_EQ(run("removefile#" + path), replyOf("\"1\""));
        EXPECT_EQ(run("fileexits#" + path), replyOf("'false'"));
        EXPECT_EQ(run("getfilesize#" + path), replyOf("-1"));
        EXPECT_TRUE(run("readfile#" + path).empty());
        // The target lies inside the folder, so it is the source alone that makes the copy fail;
        // the rename below works the same way.
        EXPECT_EQ(run("CopyFile#" + path + "#" + p("c.txt")), replyOf("'err'"));
        EXPECT_EQ(run("filerename#" + path + "#" + p("r.txt")), replyOf("'err'"));
    }
    // A refused settings file gets no reply, which differs from the "0" given for a missing key in
    // a permitted file.
    EXPECT_TRUE(run("readini#../" + outside.filename().string() + "/o.ini#a#b").empty());
    run("writeini#../" + outside.filename().string() + "/o.ini#a#b#c");
    EXPECT_FALSE(fs::exists(outside / "o.ini"));
    EXPECT_EQ(readFile(outside / "o.txt"), "outside");
    EXPECT_FALSE(fs::exists(dir / "c.txt"));
    // This folder lies beside the program folder, not under it, so the test removes it itself.
    fs::remove_all(outside);
}

TEST_F(PageCmd, OnlyTrustedDocumentsAreServed)
{
    // An address on the command line makes its origin a trusted one. By the table, the host is
    // compared without regard to case, the path does not matter, and scheme and port must match:
    // without :8080, or with https, the page is refused.
    SetCommandLine("http://Start.Example:8080/launcher/index.html");
    struct Case
    {
        std::string address;
        bool served;
    } cases[] = {
        {base + "default.html", true},
        {base + "sub/page.html", true},
        {base + "../elsewhere.html", false},
        {"file:///tmp/other.html", false},
        {"https://evil.example/", false},
        {"http://start.example:8080/other/page.html", true},
        {"http://start.example/launcher/index.html", false},
        {"https://start.example:8080/", false},
        {"about:blank", false},
        // Listed in the installation's trusted origins.
        {"https://res.example/start.html", true},
        {"https://res.example.evil.net/start.html", false},
    };
    qfx::trust::SetOrigins("https://res.example");
    for (const Case& c : cases)
    {
        // Replaces just the address the page is judged by; page and command stay the same, so a
        // missing reply comes from the address.
        main->documentAddress = c.address;
        EXPECT_EQ(run("getcmdline").size(), c.served ? 1u : 0u) << c.address;
    }
    qfx::trust::SetOrigins(nullptr);
    // A page that has replaced the trusted one is judged by its own
    // address, known before it completes.
    main->documentAddress = base + "default.html";
    // The document's address is still the trusted one here, so the refusal shows that a shown
    // address, when set, decides.
    main->shownAddress = "https://evil.example/";
    EXPECT_TRUE(run("getcmdline").empty());
    main->shownAddress.clear();
    main->documentAddress = "https://evil.example/";
    // A command with a lasting effect is used because a missing reply alone would not show that
    // nothing had been carried out.
    run("writefile#" + p("evil.txt") + "#x");
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    auto t = launchertest::TraceLines();
    EXPECT_TRUE(std::any_of(t.begin(), t.end(),
                            [](const std::string& l) { return l.find("untrusted page [https://evil.example/]") != l.npos; }));
}

TEST_F(PageCmd, NoReplyWhileTheExitStampIsSetAndUnknownCommandsAreTraced)
{
    // While the stamp is not zero the command is taken but its reply is held back.
    StampExit();
    EXPECT_TRUE(run("getcmdline").empty());
    // Cleared by hand, so that the silence of the unknown command below comes from its name and
    // not from the stamp. The trace then carries the whole command with its arguments.
    ExitStamp().store(0);
    EXPECT_TRUE(run("nosuch#a").empty());
    EXPECT_TRUE(traced("no this com:[nosuch#a]\n"));
}

TEST_F(PageCmd, WindowCommands)
{
    EXPECT_EQ(run("getwndsz"), replyOf("new Array(640,480)"));
    run("setwndsize#800#600");
    EXPECT_EQ(run("getwndsz"), replyOf("new Array(800,600)"));
    run("setwndpos#30#40");
    EXPECT_EQ(run("getwndpos"), replyOf("new Array(30,40)"));
    // Moving the window must leave the size set before as it is.
    EXPECT_EQ(run("getwndsz"), replyOf("new Array(800,600)"));
    run("title#Gate \\ house");
    char text[64] = {};
    GetWindowTextA(frame, text, sizeof text);
    EXPECT_STREQ(text, "Gate \\ house");
    ShowWindow(frame, SW_SHOW);
    SetForegroundWindow(frame);
    // The title keeps its backslash in the window, but the reply goes through the page quoting,
    // which turns it into a slash. The 1 is expected with the frame in the foreground.
    EXPECT_EQ(run("GetWndMsg"), replyOf("new Array(\"Gate / house\",1)"));
    POINT cursor{};
    GetCursorPos(&cursor);
    // The expected text is built from the cursor's real position, so the test does not depend on
    // where the pointer happens to be.
    EXPECT_EQ(run("GetCursorPos"), replyOf("new Array(" + std::to_string(cursor.x) + "," +
                                           std::to_string(cursor.y) + ")"));
}

TEST_F(PageCmd, ShowWindowTakesItsExactWords)
{
    // Hidden first, so that "TRUE" in capitals would be noticed if it were taken for "true".
    ShowWindow(frame, SW_HIDE);
    run("ShowWindow#TRUE");
    EXPECT_FALSE(IsWindowVisible(frame));
    run("ShowWindow#true");
    EXPECT_TRUE(IsWindowVisible(frame));
    run("ShowWindow#max");
    EXPECT_TRUE(IsZoomed(frame));
    run("ShowWindow#false");
    EXPECT_FALSE(IsWindowVisible(frame));
}

TEST_F(PageCmd, BorderWordsInAnyCase)
{
    const LONG before = GetWindowLongA(frame, GWL_STYLE);
    // The caption must be there to begin with, or the check for its removal would prove nothing.
    ASSERT_NE(before & WS_CAPTION, 0);
    run("wndborder#other");
    EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE), before);
    run("wndborder#YES");
    // WS_CAPTION is made of two style bits, so zero here means that both are gone. "YES" leaves
    // the sizing border, which "Thick" then removes.
    EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_NE(GetWindowLongA(frame, GWL_STYLE) & WS_THICKFRAME, 0);
    run("wndborder#Thick");
    EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE) & WS_THICKFRAME, 0);
}

TEST_F(PageCmd, CenterToScreenUnlessMaximised)
{
    RECT r{};
    GetWindowRect(frame, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    run("centerToScreen");
    GetWindowRect(frame, &r);
    // Half of what the screen has left over goes to each side: a frame 640 wide on a screen 1000
    // wide would start at 180. The size must not change.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - h) / 2);
    EXPECT_EQ(r.right - r.left, w);
    ShowWindow(frame, SW_SHOWMAXIMIZED);
    RECT maxed{};
    GetWindowRect(frame, &maxed);
    // Measured after maximising, so the comparison shows whether the command moved the maximised
    // window.
    run("centerToScreen");
    RECT after{};
    GetWindowRect(frame, &after);
    EXPECT_EQ(after.left, maxed.left);
    EXPECT_EQ(after.top, maxed.top);
}

TEST_F(PageCmd, DragwindowPostsTheCaptionHitWithTheCursor)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    run("dragwindow");
    MSG m{};
    // The message is posted, not sent, so it waits in the queue and can be taken out and examined
    // here.
    ASSERT_TRUE(PeekMessageA(&m, frame, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTCAPTION));
    // The cursor is packed with x in the low 16 bits and y in the next 16: 30 and 40 give 40 *
    // 65536 + 30 = 2621470.
    EXPECT_EQ(m.lParam, static_cast<LPARAM>((cursor.x & 0xFFFF) | ((cursor.y & 0xFFFF) << 16)));
}
} // namespace

namespace
{
TEST_F(PageCmd, DllprcCallsATextEntryOfAProgramFolderLibrary)
{
    // The page asks for lumo2.dll while the file is liblumo2.so: the name is translated before the
    // library is looked for.
    put(GATEHOUSE_FAKE_RUNTIME, "liblumo2.so");
    put(GATEHOUSE_FAKE_EMPTY, "libempty.so");
    EXPECT_EQ(run("dllprc#lumo2.dll#lumodllprc#getprcmsg"), replyOf("\"fake\""));
    EXPECT_EQ(run("dllprc#missing.dll#lumodllprc#getprcmsg"), replyOf("\"nodll\""));
    // "noprc" means the library was loaded but has no such entry; "nodll" means no library was
    // loaded.
    EXPECT_EQ(run("dllprc#empty.dll#lumodllprc#getprcmsg"), replyOf("\"noprc\""));
    // This path names the very file that worked above. It is refused because the command takes a
    // bare library name, and a path that would fold back to the program folder, as in the last
    // line, is refused too.
    EXPECT_EQ(run("dllprc#" + p("liblumo2.so") + "#lumodllprc#getprcmsg"), replyOf("\"nodll\""));
    EXPECT_EQ(run("dllprc#c:\\lumo2.dll#lumodllprc#getprcmsg"), replyOf("\"nodll\""));
    EXPECT_EQ(run("dllprc#sub/../lumo2.dll#lumodllprc#getprcmsg"), replyOf("\"nodll\""));
}

// The start page polls the running game this way: the game's relative
// file opens must still find its folder afterwards.
TEST_F(PageCmd, DllprcLeavesTheCurrentFolderAsItWas)
{
    put(GATEHOUSE_FAKE_RUNTIME, "liblumo2.so");
    const std::string before = qfx::disk::CurrentDir();
    // The library's folder is another, or the test could not fail.
    ASSERT_FALSE(std::filesystem::equivalent(before, dir));
    EXPECT_EQ(run("dllprc#lumo2.dll#lumodllprc#getprcmsg"), replyOf("\"fake\""));
    EXPECT_EQ(qfx::disk::CurrentDir(), before);
    // A library that cannot be loaded takes another way through the command, so the current folder
    // is checked after that case as well.
    EXPECT_EQ(run("dllprc#missing.dll#lumodllprc#getprcmsg"), replyOf("\"nodll\""));
    EXPECT_EQ(qfx::disk::CurrentDir(), before);
}

TEST_F(PageCmd, OpendllPostsTheRequestAndTheFrameStartsTheRuntime)
{
    put(GATEHOUSE_FAKE_RUNTIME, "liblumo2.so");
    MSG m{};
    EXPECT_TRUE(run("opendll#/usr/lib/lumo2.dll#x").empty());
    EXPECT_TRUE(run("opendll#../lumo2.dll#x").empty());
    // Looks without removing: neither refused request may have left a message behind, as it would
    // be mistaken for the valid one below.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_OPENDLL, WM_OPENDLL, PM_NOREMOVE));

    EXPECT_TRUE(run("opendll#lumo2.dll#start.gml").empty());
    ASSERT_TRUE(PeekMessageA(&m, frame, WM_OPENDLL, WM_OPENDLL, PM_REMOVE));
    // No message loop runs in the test, so the request is dispatched by hand; the runtime is
    // started by the frame's handling of it, not by the command.
    DispatchMessageA(&m);
    auto calls = startCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][0], pointer(frame));
    EXPECT_EQ(calls[0][3], "start.gml");
    EXPECT_EQ(calls[0][4], "0");
}
} // namespace

namespace
{
TEST_F(PageCmd, Digests)
{
    // The digest is shown as four 32-bit words, each read with its lowest byte first. The usual
    // MD5 of "abc" begins 90 01 50 98, which gives the word 98500190.
    EXPECT_EQ(run("GetMD5#abc"), replyOf("\"98500190b04fd23c7d3f96d6727fe128\""));
    std::string bytes;
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>('a' + i % 26);
    writeFile(dir / "big.bin", bytes);
    // Page texts are limited: the whole file's digest is compared with the
    // digest layer's, a part of it with the page command's.
    const std::string words = platform_crypto::Md5WordText(platform_crypto::Md5Of(bytes.data(), bytes.size()));
    EXPECT_EQ(run("MD5File#" + p("big.bin")), replyOf("\"" + words + "\""));
    writeFile(dir / "part.bin", bytes.substr(0, 1500));
    const auto part = run("GetMD5#" + bytes.substr(0, 1500));
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(run("MD5File#" + p("part.bin")), part);
    // A missing file and one outside the program folder get the same '0', so the reply does not
    // reveal which it was.
    EXPECT_EQ(run("MD5File#" + p("none.bin")), replyOf("'0'"));
    EXPECT_EQ(run("MD5File#" + p("../outside.bin")), replyOf("'0'"));
}
} // namespace

namespace
{
// Waits (bounded) for the started helper to write its arguments.
std::string argumentsOf(const fs::path& folder)
{
    // Tries up to 1000 times, 10 ms apart, so the wait ends after about ten seconds even if the
    // helper never starts.
    for (int i = 0; i < 1000 && !fs::exists(folder / "argv.txt"); ++i)
        usleep(10000);
    return readFile(folder / "argv.txt");
}

TEST_F(PageCmd, ProcessesOfTheProgramFolderStartFindAndEnd)
{
    put(GATEHOUSE_ARGECHO, "tools/echo");
    // The copied helper needs its execute permission, or it could not be started.
    fs::permissions(dir / "tools/echo", fs::perms::owner_all);
    // Text that does not begin with a quote arrives as one argument, with its quotes and semicolon
    // untouched: the helper writes a single line. The quoted text further down is split and gives
    // two lines.
    EXPECT_TRUE(run("openexe#tools/echo#one \"two\" ; three").empty());
    EXPECT_EQ(argumentsOf(dir / "tools"), "one \"two\" ; three\n");

    EXPECT_EQ(run("FindProcessByPath#tools/none#1"), replyOf("0"));
    // With 1 the whole path must match, though letter case does not count. With 0 the beginning
    // "tools/ec" is enough, and the same beginning with 1 finds nothing.
    const auto exact = run("FindProcessByPath#TOOLS/echo#1");
    ASSERT_EQ(exact.size(), 1u);
    // Cuts the process number out of the reply, from between the parentheses of mfcsetvalue(...).
    const std::string pid = exact[0].substr(exact[0].find('(') + 1, exact[0].find(')') - exact[0].find('(') - 1);
    EXPECT_GT(std::atoi(pid.c_str()), 0);
    EXPECT_EQ(run("FindProcessByPath#tools/ec#0"), exact);
    EXPECT_EQ(run("FindProcessByPath#tools/ec#1"), replyOf("0"));

    // The same -1 comes back when a process is left alone, as the next test shows, so the end is
    // confirmed by searching for the process again.
    EXPECT_EQ(run("KillProcess#" + pid), replyOf("-1"));
    EXPECT_EQ(run("FindProcessByPath#tools/echo#1"), replyOf("0"));

    // Arguments in quotes are passed on as they are split.
    fs::remove(dir / "tools/argv.txt");
    EXPECT_TRUE(run("openexe#tools/echo#\"a b\" c\\\"d").empty());
    EXPECT_EQ(argumentsOf(dir / "tools"), "a b\nc\"d\n");
    const auto again = run("FindProcessByPath#tools/echo#1");
    ASSERT_EQ(again.size(), 1u);
    const std::string second = again[0].substr(again[0].find('(') + 1, again[0].find(')') - again[0].find('(') - 1);
    EXPECT_EQ(run("KillProcess#" + second), replyOf("-1"));
}

TEST_F(PageCmd, ProcessesOutsideTheProgramFolderAreNeitherStartedNorEnded)
{
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "-bin");
    fs::create_directories(outside);
    fs::copy_file(GATEHOUSE_ARGECHO, outside / "echo");
    EXPECT_TRUE(run("openexe#" + (outside / "echo").string() + "#x").empty());
    EXPECT_TRUE(run("openexe#../" + outside.filename().string() + "/echo#x").empty());
    // The helper would have written its arguments by now had it started:
    // start one inside the folder and wait for it as the marker.
    put(GATEHOUSE_ARGECHO, "echo");
    run("openexe#echo#yes");
    EXPECT_EQ(argumentsOf(dir), "yes\n");
    EXPECT_FALSE(fs::exists(outside / "argv.txt"));
    const auto inside = run("FindProcessByPath#echo#1");
    ASSERT_EQ(inside.size(), 1u);
    const std::string pid = inside[0].substr(inside[0].find('(') + 1, inside[0].find(')') - inside[0].find('(') - 1);

    // A process of a program outside the folder is left running.
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
    {
        // Replaces the forked test with the helper outside the folder. If that fails, _exit leaves
        // at once, without running the test program's own cleanup a second time in the child.
        execl((outside / "echo").c_str(), "echo", nullptr);
        _exit(127);
    }
    // Waits until the helper is really running. Before that the child is still a copy of the test
    // program, and KillProcess would be judging the wrong path. The text is empty because no
    // arguments were passed.
    EXPECT_EQ(argumentsOf(outside), "");
    EXPECT_EQ(run("KillProcess#" + std::to_string(other)), replyOf("-1"));
    // Signal 0 delivers nothing and just asks whether the process can be reached. The test then
    // ends the child itself and collects it.
    EXPECT_EQ(kill(other, 0), 0);
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_EQ(run("KillProcess#" + pid), replyOf("-1"));
    fs::remove_all(outside);
}
} // namespace

namespace
{
TEST_F(PageCmd, ExitStampsTheExitAndClosesTheFrameAndRepliesStop)
{
    EXPECT_EQ(ExitStamp().load(), 0u);
    EXPECT_TRUE(run("exit").empty());
    EXPECT_NE(ExitStamp().load(), 0u);
    // The frame is gone as soon as the command returns; no message has to be handled first.
    EXPECT_FALSE(IsWindow(frame));
}
} // namespace

namespace
{
// ---- the window shape ----

// A bitmap file of our own: rows given top-down as pixel words (blue in bits
// 0-7, green 8-15, red 16-23), written bottom-up unless topDown.
std::string bmpFile(int width, const std::vector<std::vector<uint32_t>>& rows, int bits = 24, bool topDown = false,
                    const std::vector<uint32_t>& palette = {})
{
    // Bitmap numbers are stored lowest byte first and are written byte by byte, so the result does
    // not depend on the machine's byte order or on struct padding.
    auto put32 = [](std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](std::string& s, uint16_t v)
    {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    const int height = static_cast<int>(rows.size());
    // Rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits: (72 + 31)
    // / 32 * 4 = 12 bytes for 9 bytes of colour.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::string pixels;
    for (int i = 0; i < height; ++i)
    {
        const auto& row = rows[topDown ? i : height - 1 - i];
        std::string line;
        for (uint32_t p : row)
        {
            // With 8 bits the value is a palette index, not a colour. Otherwise blue, green and
            // red follow in that order, and the fourth byte of a 32-bit pixel is zero.
            if (bits == 8)
                line += static_cast<char>(p);
            else
                for (int c = 0; c < bits / 8; ++c)
                    line += static_cast<char>(c < 3 ? (p >> (8 * c)) & 0xFF : 0);
        }
        line.resize(stride, '\0');
        pixels += line;
    }
    // The pixels follow the 14-byte file header, the 40-byte info header and four bytes for each
    // palette colour, so a palette of 4 puts them at 70.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
    std::string s = "BM";
    put32(s, offset + static_cast<uint32_t>(pixels.size()));
    put32(s, 0);
    put32(s, offset);
    put32(s, 40);
    put32(s, static_cast<uint32_t>(width));
    // A negative height is how the format marks rows stored from the top down.
    put32(s, static_cast<uint32_t>(topDown ? -height : height));
    put16(s, 1);
    put16(s, static_cast<uint16_t>(bits));
    put32(s, 0);
    put32(s, static_cast<uint32_t>(pixels.size()));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, static_cast<uint32_t>(palette.size()));
    put32(s, 0);
    for (uint32_t c : palette)
        put32(s, c);
    return s + pixels;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Reads the window's shape back as rectangles. No shape and an empty shape both give an empty
// vector, so callers that must tell them apart look at kind, which is RGN_ERROR when there is no
// shape.
std::vector<RECT> windowShape(HWND hwnd, int* kind = nullptr)
{
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    const int k = GetWindowRgn(hwnd, probe);
    if (kind)
        *kind = k;
    std::vector<RECT> out;
    if (k != RGN_ERROR)
    {
        // The first call has no buffer and returns the number of bytes needed; the second fills it
        // and must return the same number.
        std::vector<char> bytes(GetRegionData(probe, 0, nullptr));
        auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
        if (GetRegionData(probe, static_cast<DWORD>(bytes.size()), data) == bytes.size())
        {
            out.resize(data->rdh.nCount);
            if (!out.empty())
                std::memcpy(out.data(), data->Buffer, out.size() * sizeof(RECT));
        }
    }
    // The window's region was copied into probe, so probe belongs to this function and deleting it
    // leaves the window's shape alone.
    DeleteObject(probe);
    return out;
}

// Red and blue are equal, so the key means the same whichever of the two comes first. Both are
// already 255, which leaves green as the one byte able to show the upper end of the key's range.
const uint32_t K = 0xFF00FF;   // the key: blue and red full, no green
const uint32_t K16 = 0xFF10FF; // green 16: still the key
const uint32_t X = 0xFF11FF;   // green 17: shown
const uint32_t B = 0x000000;

TEST(DibFile, ReadsTheThreeKindsTopDown)
{
    // All four cases describe this picture and must give the same six pixels. In the 8-bit case
    // the indexes 2, 0, 1 stand for K, B and 0x123456 in its palette.
    const std::vector<std::vector<uint32_t>> rows{{K, B, 0x123456}, {0xABCDEF, K, B}};
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"24 bits bottom-up", bmpFile(3, rows, 24)},
        {"24 bits top-down", bmpFile(3, rows, 24, true)},
        {"32 bits", bmpFile(3, rows, 32)},
        {"8 bits", bmpFile(3, {{2, 0, 1}, {3, 2, 0}}, 8, false, {B, 0x123456, K, 0xABCDEF})},
    };
    for (const Case& c : cases)
    {
        DibImage image;
        std::string error;
        ASSERT_TRUE(ReadDib(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image, error))
            << c.what << ": " << error;
        EXPECT_EQ(image.width, 3) << c.what;
        EXPECT_EQ(image.height, 2) << c.what;
        EXPECT_EQ(image.pixels, (std::vector<uint32_t>{K, B, 0x123456, 0xABCDEF, K, B})) << c.what;
    }
}

TEST(DibFile, BadBytesGetAClearErrorAndNoImage)
{
    // Has 78 bytes: 54 of headers and two rows of 12. The cases below are measured against that: a
    // height of 3 needs 54 + 36 = 90 bytes, and an info header of 124 would end at 138.
    const std::string good = bmpFile(3, {{K, B, K}, {B, B, B}}, 24);
    const std::string pal = bmpFile(2, {{0, 1}}, 8, false, {B, K});
    // Overwrites n bytes, lowest first, at a header position: 10 is the pixel offset, 14 the
    // header size, 18 the width, 22 the height, 26 the planes, 28 the bits, 30 the compression and
    // 46 the palette count. The rest stays valid, so each case fails for its own reason.
    auto with = [](std::string s, size_t at, uint32_t v, int n = 4)
    {
        for (int i = 0; i < n; ++i)
            s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message; // a part of the error text
    } cases[] = {
        {"empty", "", "too few"},
        {"no signature", "XY" + good.substr(2), "signature"},
        {"cut in the header", good.substr(0, 40), "too few"},
        {"header size", with(good, 14, 64), "header size"},
        {"header past the end", with(good, 14, 124), "runs past"},
        {"zero width", with(good, 18, 0), "out of range"},
        {"negative width", with(good, 18, 0xFFFFFFFFu), "out of range"},
        {"zero height", with(good, 22, 0), "out of range"},
        {"huge height", with(good, 22, 0x80000000u), "out of range"},
        {"too many pixels", with(with(good, 18, 32768), 22, 32768), "too many"},
        {"planes", with(good, 26, 2, 2), "planes"},
        {"16 bits", with(good, 28, 16, 2), "bits a pixel"},
        {"compressed", with(good, 30, 1), "compression"},
        {"pixels past the end", good.substr(0, good.size() - 1), "run past"},
        {"pixel offset past the end", with(good, 10, 0xFFFFFFF0u), "run past"},
        {"pixel offset inside the header", with(good, 10, 20), "run past"},
        {"rows past the end", with(good, 22, 3), "run past"},
        {"palette too large", with(pal, 46, 257), "palette of 257"},
        {"palette past the end", with(pal, 46, 200), "runs past"},
        {"colour outside the palette", with(pal, 46, 1), "outside the palette"},
    };
    for (const Case& c : cases)
    {
        DibImage image;
        std::string error;
        EXPECT_FALSE(ReadDib(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), image, error))
            << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // A failed read must not leave part of a picture behind for the caller to use.
        EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
}

TEST_F(PageCmd, SetupRegionShapesTheFrameByTheKeyColour)
{
    // The key is a range: each colour byte from the key's to 16 above it.
    writeFile(dir / "shape.bmp", bmpFile(4, {{K, K, B, B}, {B, K, X, K}, {K16, X, K, K}}, 24));
    EXPECT_TRUE(run("SetupRegion#" + p("shape.bmp") + "#" + std::to_string(K)).empty());
    int kind = 0;
    // One rectangle for each run of shown pixels, row by row, with right and bottom exclusive. Row
    // 1 is B, K, X, K: the runs are pixel 0 and pixel 2, as X with green 17 is just beyond the
    // key's range.
    const std::vector<RECT> expected{{2, 0, 4, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {1, 2, 2, 3}};
    const std::vector<RECT> got = windowShape(frame, &kind);
    EXPECT_EQ(kind, COMPLEXREGION);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(sameRect(got[i], expected[i])) << i;

    // An 8-bit palette bitmap, relative to the current folder.
    fs::current_path(dir);
    writeFile(dir / "pal.bmp", bmpFile(3, {{0, 1, 1}}, 8, false, {K, B}));
    run("SetupRegion#pal.bmp#" + std::to_string(K));
    const std::vector<RECT> pal = windowShape(frame, &kind);
    EXPECT_EQ(kind, SIMPLEREGION);
    ASSERT_EQ(pal.size(), 1u);
    // The pixels are K, B, B, so one run from 1 to 3 remains, and a single rectangle is reported
    // as a simple region.
    EXPECT_TRUE(sameRect(pal[0], RECT{1, 0, 3, 1}));

    // A bitmap that cannot be read, one outside the folder, and
    // DisableRegion each take the shape away.
    const fs::path outside = dir.parent_path() / (dir.filename().string() + "-shape.bmp");
    // A valid bitmap, so the reason it is refused can be nothing but its place outside the program
    // folder.
    writeFile(outside, bmpFile(1, {{B}}));
    writeFile(dir / "bad.bmp", "BM not a bitmap");
    for (const std::string& file : {p("none.bmp"), p("bad.bmp"), outside.string(), "../" + outside.filename().string()})
    {
        // The shape is put back for each file, so that its absence afterwards comes from that file
        // and not from the one before.
        run("SetupRegion#" + p("shape.bmp") + "#" + std::to_string(K));
        ASSERT_EQ(windowShape(frame).size(), 4u);
        run("SetupRegion#" + file + "#0");
        windowShape(frame, &kind);
        EXPECT_EQ(kind, RGN_ERROR) << file;
    }
    fs::remove(outside);
    run("SetupRegion#" + p("shape.bmp") + "#" + std::to_string(K));
    run("DisableRegion#1#2");
    windowShape(frame, &kind);
    EXPECT_EQ(kind, RGN_ERROR);
}

TEST_F(PageCmd, SetupRegionUnitesPiecesOfManyRectangles)
{
    // A checkerboard of 64 x 100: 32 runs a row, 3200 rectangles, and no two
    // rows alike next to each other, so none join.
    std::vector<std::vector<uint32_t>> rows;
    std::vector<RECT> expected;
    for (int y = 0; y < 100; ++y)
    {
        std::vector<uint32_t> row;
        for (int x = 0; x < 64; ++x)
        {
            // Neighbouring rows are shifted by one pixel, so each shown pixel stays a rectangle of
            // its own: 100 rows of 32.
            const bool shown = (x + y) % 2 == 0;
            row.push_back(shown ? B : K);
            if (shown)
                expected.push_back(RECT{x, y, x + 1, y + 1});
        }
        rows.push_back(row);
    }
    writeFile(dir / "chess.bmp", bmpFile(64, rows, 32));
    run("SetupRegion#" + p("chess.bmp") + "#" + std::to_string(K));
    const std::vector<RECT> got = windowShape(frame);
    ASSERT_EQ(got.size(), expected.size());
    // Compared by index: the rectangles come back from top to bottom and left to right, the order
    // in which expected was filled.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameRect(got[i], expected[i])) << i;
}
} // namespace

namespace
{
// ---- the single-instance lock ----

class PageLock : public PageCmd
{
protected:
    void SetUp() override
    {
        PageCmd::SetUp();
        // The old value is copied into a string before setenv, since the pointer from getenv need
        // not stay valid after it. The flag keeps an unset variable apart from an empty one.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime = old != nullptr;
        if (old)
            oldRuntime = old;
        runtime = dir / "run";
        fs::create_directories(runtime);
        // Locks go to a folder of this test alone, so they cannot meet those of a running
        // launcher, and lockFiles() counts nothing else.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // The program folder as the launcher keys its locks: normalised.
        std::string full = base.substr(std::string("file://").size());
        folder = _qfxNormalizePath(full.data());
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "pagelockother";
        RegisterClassA(&wc);
        // Plays the window of the other copy, so that one process can take both sides of the lock.
        other = CreateWindowExA(0, "pagelockother", "other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override
    {
        // The commands are reset while the variable still points to the test's runtime folder;
        // after that the old environment is restored.
        ResetPageCommands();
        if (IsWindow(other))
            DestroyWindow(other);
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        PageCmd::TearDown();
    }
    // The page's frame hidden and another window in front.
    void hideFrame()
    {
        // Puts the frame where being brought to the front makes a visible difference. The
        // assertions confirm this start, or a later check could pass without the lock having done
        // anything.
        ShowWindow(frame, SW_HIDE);
        ShowWindow(other, SW_SHOW);
        SetForegroundWindow(other);
        ASSERT_FALSE(IsWindowVisible(frame));
        ASSERT_EQ(GetForegroundWindow(), other);
    }
    std::vector<std::string> lockFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(runtime))
            names.push_back(e.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path runtime;
    std::string folder;
    HWND other = nullptr;
    bool hadRuntime = false;
    std::string oldRuntime;
};

TEST(InstanceLockName, LettersStayEverythingElseBecomesAnUnderscore)
{
    // The folder's part is rewritten byte by byte, digits included: space, 1, slash and the two
    // bytes of the double-byte character give five underscores in a row. The lock's own name,
    // Start#1, is added unchanged.
    EXPECT_EQ(InstanceLock::NameFor("/game 1/\xD6\xD0x/", "Start#1"), "_game_____x_Start#1");
}

TEST_F(PageLock, ASecondCopyBringsTheHoldersWindowToTheFrontAndAnswersNo)
{
    EXPECT_EQ(run("LockUniqueInstance#start"), replyOf("'yes'"));
    const std::string name = InstanceLock::NameFor(folder, "start");
    hideFrame();
    {
        // Another copy: a lock object of its own, the same folder and name.
        InstanceLock second;
        // Refused because the page holds this name, and the holder's hidden frame must come to the
        // front as part of the same call.
        EXPECT_FALSE(second.Lock(name, other));
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(IsWindowVisible(frame));
        EXPECT_EQ(GetForegroundWindow(), frame);
        // Another name is another lock.
        EXPECT_TRUE(second.Lock(InstanceLock::NameFor(folder, "editor"), other));
    }
    // The holder asks nothing of itself.
    EXPECT_EQ(run("LockUniqueInstance#start"), replyOf("'yes'"));

    run("UnlockUniqueInstance");
    hideFrame();
    InstanceLock third;
    // With the lock free there is no holder to call, so the frame stays hidden.
    EXPECT_TRUE(third.Lock(name, other));
    EXPECT_FALSE(IsWindowVisible(frame));
    // Now the page is the second copy: the other window comes to the front.
    ShowWindow(other, SW_HIDE);
    SetForegroundWindow(frame);
    EXPECT_EQ(run("LockUniqueInstance#start"), replyOf("'no'"));
    EXPECT_TRUE(IsWindowVisible(other));
    EXPECT_EQ(GetForegroundWindow(), other);
    third.Unlock();
    EXPECT_EQ(run("LockUniqueInstance#start"), replyOf("'yes'"));
}

TEST_F(PageLock, NamesOfAnyBytesMakeFilesOfTheRuntimeFolderOnly)
{
    // Has path parts, double-byte characters and more than 200 characters, so it could not serve
    // directly as a name within the runtime folder.
    const std::string odd = "../../x/\xD6\xD0 " + std::string(200, 'n');
    EXPECT_EQ(run("LockUniqueInstance#" + odd), replyOf("'yes'"));
    const std::vector<std::string> files = lockFiles();
    // A held lock has two files, the lock file and its socket. Both names have the same fixed
    // length, 10 + 32 + 5 = 47, however long the lock's name is.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files)
    {
        EXPECT_EQ(f.rfind("gatehouse-", 0), 0u) << f;
        EXPECT_EQ(f.size(), std::string("gatehouse-").size() + 32 + 5) << f;
    }
    InstanceLock second;
    // The same odd name must lead to the same files again, or the second copy would not notice the
    // first.
    EXPECT_FALSE(second.Lock(InstanceLock::NameFor(folder, odd), other));
    run("UnlockUniqueInstance");
    // The socket goes with the holder; the lock file stays for the next one.
    EXPECT_EQ(lockFiles().size(), 1u);
    EXPECT_TRUE(second.Lock(InstanceLock::NameFor(folder, odd), other));
}
} // namespace

namespace
{
// ---- the controls ----

TEST_F(PageCmd, SetWebVisibleShowsAndHidesTheControl)
{
    ASSERT_NE(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0);
    run("setWebVisible#0");
    EXPECT_EQ(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0);
    // Anything but 0 shows the control; the value need not be 1.
    run("setWebVisible#2");
    EXPECT_NE(GetWindowLongA(main->own, GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(PageCmd, SetWebPosAndSizeAndCreateBorderWebLayOutTheControls)
{
    run("setWebPosAndSize#10#20#50%#100%-40");
    std::string rule[4];
    ASSERT_TRUE(xmswndui::GetWndAutoRect(main->own, rule));
    // The rule is kept as the four texts given, percentages and offsets included, rather than as
    // pixels worked out once.
    EXPECT_EQ(std::vector<std::string>(rule, rule + 4), (std::vector<std::string>{"10", "20", "50%", "100%-40"}));

    EXPECT_EQ(BorderControl(), nullptr);
    run("createBorderWeb#./border.html#5#6#100%-10#50%");
    LM2WebCtrl* border = BorderControl();
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->host, frame);
    ASSERT_TRUE(xmswndui::GetWndAutoRect(main->own, rule));
    // The four values go to the main control, which moves inside the border, while the border
    // control itself fills the whole frame.
    EXPECT_EQ(std::vector<std::string>(rule, rule + 4), (std::vector<std::string>{"5", "6", "100%-10", "50%"}));
    ASSERT_TRUE(xmswndui::GetWndAutoRect(border->own, rule));
    EXPECT_EQ(std::vector<std::string>(rule, rule + 4), (std::vector<std::string>{"0", "0", "100%", "100%"}));
    web::ScriptedPage* borderPage = nullptr;
    for (web::ScriptedPage* pg : pages.pages)
        if (pg->window() == border->own)
            borderPage = pg;
    ASSERT_NE(borderPage, nullptr);
    EXPECT_EQ(borderPage->navigations(), std::vector<std::string>{base + "border.html"});
    // Again: the same border control goes to the new address.
    run("createBorderWeb#./other.html#0#0#100%#100%");
    EXPECT_EQ(BorderControl(), border);
    // The page found before is asked again: the same control has navigated, and the relative
    // address is again taken against the program folder.
    EXPECT_EQ(borderPage->navigations().back(), base + "other.html");
}

TEST_F(PageCmd, CloseEndsAWebWindowOrTheLauncher)
{
    WebWindowRequest request{};
    std::snprintf(request.address, sizeof request.address, "./window.html");
    request.width = 300;
    request.height = 200;
    // Returns the control's own window. The window around it is the control's host, and that is
    // the one close must destroy.
    HWND own = CreateWebWindow(request);
    ASSERT_NE(own, nullptr);
    LM2WebCtrl* control = nullptr;
    for (LM2WebCtrl* c : WebControls())
        if (c->own == own)
            control = c;
    ASSERT_NE(control, nullptr);
    HWND window = control->host;
    ASSERT_NE(window, frame);
    web::ScriptedPage* windowPage = nullptr;
    for (web::ScriptedPage* pg : pages.pages)
        if (pg->window() == own)
            windowPage = pg;
    ASSERT_NE(windowPage, nullptr);
    // The new page needs a completed document inside the program folder as well, or its close
    // command would not be served.
    windowPage->DocumentComplete(base + "window.html");

    // A web window's page closes its own window, and its control goes with
    // it; the launcher goes on.
    ASSERT_EQ(WebControls().size(), 2u);
    windowPage->CallJtoc("w#SCRIPT#close");
    EXPECT_FALSE(IsWindow(window));
    // The control has left the list together with its window, while the main control, the frame
    // and the exit stamp are untouched.
    EXPECT_EQ(WebControls(), std::vector<LM2WebCtrl*>{main});
    EXPECT_EQ(ExitStamp().load(), 0u);
    EXPECT_TRUE(IsWindow(frame));

    // The main page's close ends the launcher (the page goes with it).
    page->CallJtoc("z#SCRIPT#close");
    // From the main page the same command sets the exit stamp and takes down the frame and the
    // main control, so what close does depends on the page that sent it.
    EXPECT_NE(ExitStamp().load(), 0u);
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(MainControl(), nullptr);
}
} // namespace
