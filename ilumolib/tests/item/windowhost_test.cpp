// The window's methods that reach around the runtime: the host text sent to
// a host window owned by another thread, desktop registrations in a test
// data folder, the clipboard, the key item, the thread priority, delayed
// calls, host names and the translation maps.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakehost.h"
#include "flatbind.h"
#include "ixcallbackmgr.h"
#include "keeping_probe.h"
#include "system.h"
#include "unititem.h"
#include "winclipboard.h"
#include "winheadless.h"
#include "wintime.h"

using namespace itemtest;
namespace fs = std::filesystem;

namespace
{
// Gives the number of trace lines so far. A test takes this mark before a call and hands it to
// tracedSince, so lines left by earlier tests or steps are not counted. The lock is needed because
// other threads may trace at the same time.
size_t traceMark()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced.size();
}

// Copies the lines from index mark onward that contain part anywhere, in the order they were
// traced. Being copies, they stay valid after the lock is released, even if g_traced grows. With
// nothing traced since the mark the list is empty.
std::vector<std::string> tracedSince(size_t mark, const std::string& part)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> out;
    for (size_t i = mark; i < keepingprobe::g_traced.size(); ++i)
        if (keepingprobe::g_traced[i].find(part) != std::string::npos)
            out.push_back(keepingprobe::g_traced[i]);
    return out;
}

// Calls a method by its script name, the way a script reaches it, so the name lookup and argument
// checks are tested too. extra carries the call data, such as the calling item; left null, the
// method gets none.
script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS(),
                        script::CLALLFUNEXDATA* extra = nullptr)
{
    return item->script_callfunc(script::idOf(name), args, extra);
}

// The marker text keeps "no value" apart from an empty text: a comparison with "" fails if the
// method answered nothing at all.
std::string text(const script::CFUNRESULT& r)
{
    return r.hasValue() ? std::string(r.to_scriptobject()->to_string()) : std::string("<no value>");
}

// True for a call that succeeded and answered nothing. A method that returns a value fails this
// check even when it succeeded, so value-returning calls are read through text() instead.
bool isOk(const script::CFUNRESULT& r)
{
    return r.state() == script::CFUNRESULT::OK && !r.isError() && !r.hasValue();
}

// Puts the window under test into a child of the fake host's window. The host reads its messages
// on a thread of its own, so each text has to cross from one thread to another.
class HostTextTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        host = std::make_unique<FakeHost>();
        child = CreateWindowA(itemtest::registerTestWindowClass().c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                              host->window(), nullptr, nullptr, nullptr);
        ASSERT_NE(child, nullptr);
        w = new Window();
        // The window item needs its place in the screen tree before init ties it to the native
        // child window.
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
    }
    // Undoes SetUp from the inside out: the window item lets go of the child first, then the child
    // goes, then the host whose window is its parent.
    void TearDown() override
    {
        if (!w->isDestroyed())
            w->del();
        w = nullptr;
        DestroyWindow(child);
        host.reset();
        setFlatrenderLibrary(nullptr);
        // Runs after w has dropped its reference, so the window can be collected before the base
        // fixture takes the tree down.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    std::unique_ptr<FakeHost> host;
    HWND child = nullptr;
    Ref<Window> w;
};

TEST_F(HostTextTest, ATextBelowTheBufferSizeArrivesWholeAtTheHostWhileTheCallerWaits)
{
    // One byte below the limit of 10240, the longest text that is still accepted.
    const std::string longest(10239, 'j');
    EXPECT_TRUE(isOk(call(w.get(), "runjscript", script::ARGS(longest.c_str()))));
    // The send returned only after the host's thread had read it.
    ASSERT_EQ(host->texts.size(), 1u);
    EXPECT_EQ(host->texts[0], longest);
    EXPECT_NE(host->receivingThreads[0], std::this_thread::get_id());
    EXPECT_TRUE(boxes.empty());

    // Text outside ASCII has to arrive with the same bytes, and the second send must append to the
    // host's list rather than replace the first.
    call(w.get(), "runjscript", script::ARGS("alert('中文')"));
    ASSERT_EQ(host->texts.size(), 2u);
    EXPECT_EQ(host->texts[1], "alert('中文')");
}

TEST_F(HostTextTest, ATextOfTheBufferSizeIsRefusedWithTheAlertAndNotSent)
{
    // Exactly the limit: together with the 10239 bytes of the test above, this pins the comparison
    // as "less than".
    const std::string tooLong(10240, 'j');
    EXPECT_TRUE(call(w.get(), "runjscript", script::ARGS(tooLong.c_str())).isError());
    EXPECT_TRUE(host->texts.empty());
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 tests for a prefix. The alert quotes the refused text after the colon,
    // and three of its letters are enough to show that.
    EXPECT_EQ(boxes[0].text.rfind("运行jscript字符串必须<10240字节：jjj", 0), 0u);
    // Without the text: refused, nothing sent.
    EXPECT_TRUE(call(w.get(), "runjscript").isError());
    EXPECT_TRUE(host->texts.empty());
}

// Registrations go to a data folder of the test's own.
class RegistrationTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        folder = (fs::temp_directory_path() / "lumo2whXXXXXX").string();
        // mkdtemp writes the final name over the six X in place, so it gets the string's own
        // writable buffer and folder holds the real path afterwards.
        ASSERT_TRUE(mkdtemp(folder.data()));
        const char* xdg = std::getenv("XDG_DATA_HOME");
        // Unset and set-but-empty are different states of the environment, so the flag is kept
        // beside the value. The value is copied because the pointer from getenv may not outlive
        // the setenv below.
        hadXdg = xdg != nullptr;
        oldXdg = xdg ? xdg : "";
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable is process-wide: without this, later tests would go on writing to a folder
        // that is about to be removed.
        if (hadXdg)
            setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        // The error_code overload reports a failure instead of throwing, so a leftover file cannot
        // keep the base TearDown from running.
        fs::remove_all(folder, ec);
        TreeTest::TearDown();
    }
    // Counts regular files at any depth and skips directories, so a call that made an empty
    // subfolder but wrote nothing still counts as zero.
    size_t filesUnder() const
    {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    std::string folder;
    std::string oldXdg;
    bool hadXdg = false;
};

TEST_F(RegistrationTest, AFileTypeIsRegisteredForTheProgram)
{
    const size_t mark = traceMark();
    EXPECT_TRUE(isOk(call(windowA.get(), "regrunbylumo2", script::ARGS("gml"))));
    // Comparing the whole list also proves that the line was traced exactly once.
    EXPECT_EQ(tracedSince(mark, "regrunbylumo2:"), std::vector<std::string>{"regrunbylumo2:gml\n"});
    EXPECT_TRUE(fs::exists(folder + "/mime/packages/lumo2-gml_filetype.xml"));
    EXPECT_TRUE(fs::exists(folder + "/applications/lumo2-gml_filetype.desktop"));
}

TEST_F(RegistrationTest, AURLProtocolIsRegisteredForTheProgram)
{
    const size_t mark = traceMark();
    EXPECT_TRUE(isOk(call(windowA.get(), "connecturltolumo2", script::ARGS("lumo-game2"))));
    EXPECT_EQ(tracedSince(mark, "connecturltolumo2:"),
              std::vector<std::string>{"connecturltolumo2:lumo-game2\n"});
    // Unlike the file-type test, this one leaves the names and places of the files open and asks
    // just that something was written.
    EXPECT_GT(filesUnder(), 0u);
}

TEST_F(RegistrationTest, NamesOtherThanLettersDigitsUnderscoreAndDashAreRefused)
{
    // Two methods times seven names give fourteen refusals. The names cover a space, path parts,
    // the empty text, a dot, a slash, letters outside ASCII and a plus sign.
    for (const char* method : {"regrunbylumo2", "connecturltolumo2"})
        for (const char* name : {"a b", "../x", "", "a.b", "x/y", "中文", "a+b"})
        {
            SCOPED_TRACE(std::string(method) + " [" + name + "]");
            const size_t mark = traceMark();
            EXPECT_TRUE(call(windowA.get(), method, script::ARGS(name)).isError());
            EXPECT_EQ(tracedSince(mark, std::string(method) + ": refused name").size(), 1u);
        }
    EXPECT_TRUE(call(windowA.get(), "regrunbylumo2").isError());
    EXPECT_TRUE(call(windowA.get(), "connecturltolumo2").isError());
    // Checked once after all sixteen refused calls, the last two being those without a name: not
    // one of them may have left a file.
    EXPECT_EQ(filesUnder(), 0u);
}

class WindowServicesTest : public UnitTest
{
};

TEST_F(WindowServicesTest, TheClipboardAnswersTheEmptyTextWithoutTextAndKeepsGbk)
{
    // The clipboard outlives a single test, so whatever it holds is removed first. EmptyClipboard
    // needs the clipboard to be open.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(text(call(windowA.get(), "getClipBoardData")), "");

    // The GBK bytes of 中文 followed by ASCII. They are not valid UTF-8, so a conversion on the way
    // in or out that assumed UTF-8 would change them and fail the comparison.
    const char* gbk = "\xD6\xD0\xCE\xC4 text";
    EXPECT_TRUE(isOk(call(windowA.get(), "setClipBoardData", script::ARGS(gbk))));
    EXPECT_EQ(text(call(windowA.get(), "getClipBoardData")), gbk);
    // Without the text: refused, the clipboard keeps what it had.
    EXPECT_TRUE(call(windowA.get(), "setClipBoardData").isError());
    EXPECT_EQ(text(call(windowA.get(), "getClipBoardData")), gbk);
}

TEST_F(WindowServicesTest, TheKeyItemIsTheCallingItemUntilItLetsGo)
{
    Unit* a = unit(windowA.get(), "a");
    Unit* b = unit(windowA.get(), "b");
    // Builds call data that names item as the caller, which is how REGUSEKEY learns whom to
    // register.
    auto from = [](Item* item)
    {
        script::CLALLFUNEXDATA extra;
        extra.caller = item;
        return extra;
    };
    // Reads the window's state anew at each use, so every check sees the key item as the last call
    // left it.
    auto key = [this] { return windowA->getState()->keyItem.get(); };

    script::CLALLFUNEXDATA fromA = from(a);
    script::CLALLFUNEXDATA fromB = from(b);
    EXPECT_TRUE(isOk(call(windowA.get(), "REGUSEKEY", script::ARGS(1), &fromA)));
    EXPECT_EQ(key(), a);
    // A release counts when it comes from the holder: b does not hold the key, so its 0 succeeds
    // as a call but leaves a in place.
    EXPECT_TRUE(isOk(call(windowA.get(), "REGUSEKEY", script::ARGS(0), &fromB)));
    EXPECT_EQ(key(), a);
    // Switch values other than 0 and 1 are accepted without effect. In particular 2 and -1 are not
    // taken as "true", which would have made b the key item.
    for (long other : {2L, -1L})
    {
        EXPECT_TRUE(isOk(call(windowA.get(), "REGUSEKEY", script::ARGS(other), &fromB)));
        EXPECT_EQ(key(), a);
    }
    EXPECT_TRUE(isOk(call(windowA.get(), "REGUSEKEY", script::ARGS(0), &fromA)));
    EXPECT_EQ(key(), nullptr);

    // Without the call data or the switch, refused.
    EXPECT_TRUE(call(windowA.get(), "REGUSEKEY", script::ARGS(1)).isError());
    EXPECT_TRUE(call(windowA.get(), "REGUSEKEY", script::ARGS(), &fromA).isError());
    // Call data that names no caller is refused just like missing call data.
    script::CLALLFUNEXDATA none;
    EXPECT_TRUE(call(windowA.get(), "REGUSEKEY", script::ARGS(1), &none).isError());
    EXPECT_EQ(key(), nullptr);
}

// The same switch through a real script call: no call data is built by hand here, so the runtime
// itself has to pass on the item whose script is running.
TEST_F(WindowServicesTest, AScriptRegistersItsOwnItemAsTheKeyItem)
{
    Unit* a = unit(windowA.get(), "a");
    a->lml("void take() { window.REGUSEKEY(1); }\nvoid drop() { window.REGUSEKEY(0); }\n");
    a->scriptprc("take");
    EXPECT_EQ(windowA->getState()->keyItem.get(), a);
    a->scriptprc("drop");
    EXPECT_EQ(windowA->getState()->keyItem.get(), nullptr);
}

// Linux keeps a nice value for each thread, and PRIO_PROCESS accepts a thread id there. The id
// from gettid therefore asks about the calling thread and not about the process's main thread.
int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

TEST_F(WindowServicesTest, ThreadPriorityMapsToTheCallingThreadsNiceValueAndTracesTheResult)
{
    struct Case
    {
        long priority;
        // The nice value the thread should have once the priority is granted; a lower number means
        // a higher priority.
        int nice;
    };
    // Raising needs a privilege a user normally lacks: the trace shows
    // whether it was granted, and the thread's nice value agrees with it.
    for (const Case& c : {Case{2, -10}, Case{-1, 5}, Case{-15, 19}})
    {
        SCOPED_TRACE(c.priority);
        const size_t mark = traceMark();
        int before = 0;
        int after = 0;
        bool ok = false;
        // A thread of its own, so the test's threads keep their priority.
        std::thread t(
            [&]
            {
                before = niceOfThisThread();
                ok = isOk(call(windowA.get(), "SetThreadPriority", script::ARGS(c.priority)));
                after = niceOfThisThread();
            });
        t.join();
        EXPECT_TRUE(ok);
        // For priority 2 the whole line reads "设置线程优先级 in=2 s=2 r=1" when granted and ends in r=0
        // when refused.
        const std::string head =
            "设置线程优先级 in=" + std::to_string(c.priority) + " s=" + std::to_string(c.priority) + " r=";
        const std::vector<std::string> lines = tracedSince(mark, "设置线程优先级");
        ASSERT_EQ(lines.size(), 1u);
        const bool granted = lines[0] == head + "1\n";
        EXPECT_TRUE(granted || lines[0] == head + "0\n") << lines[0];
        // A refusal must leave the nice value as it was. With before at 0, priority 2 gives -10 or
        // stays at 0, while -1 has to give 5.
        EXPECT_EQ(after, granted ? c.nice : before);
        if (c.nice >= before) // lowering is always allowed
        {
            EXPECT_TRUE(granted);
        }
    }
    const size_t mark = traceMark();
    EXPECT_TRUE(call(windowA.get(), "SetThreadPriority").isError());
    EXPECT_TRUE(tracedSince(mark, "设置线程优先级").empty());
}

TEST_F(WindowServicesTest, HostNamesNeedOneArgumentAndMalformedNamesAnswerTheEmptyText)
{
    EXPECT_TRUE(call(windowA.get(), "DomainNameToIP").isError());
    script::ARGS two("localhost");
    two.add("x");
    EXPECT_TRUE(call(windowA.get(), "DomainNameToIP", two).isError());
    // A malformed name is no error: it answers an empty text, while a wrong number of arguments is
    // refused.
    for (const char* bad : {"a b", "..", "bad..name", ""})
        EXPECT_EQ(text(call(windowA.get(), "DomainNameToIP", script::ARGS(bad))), "") << bad;
    EXPECT_EQ(text(call(windowA.get(), "DomainNameToIP", script::ARGS("127.0.0.1"))), "127.0.0.1");
}

class TranslateTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        folder = (fs::temp_directory_path() / "lumo2trXXXXXX").string();
        ASSERT_TRUE(mkdtemp(folder.data()));
        // The trailing slash lets file() and the tests append a bare file name.
        folder += "/";
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
        UnitTest::TearDown();
    }
    // Binary mode keeps the line ends exactly as given. The stream is a temporary, closed at the
    // end of its statement, so the file is complete when the path is returned.
    std::string file(const std::string& name, const std::string& content)
    {
        std::ofstream(folder + name, std::ios::binary) << content;
        return folder + name;
    }
    std::string forward(const char* t) { return text(call(windowA.get(), "Translate", script::ARGS(t))); }
    std::string backward(const char* t) { return text(call(windowA.get(), "Translate2", script::ARGS(t))); }
    std::string folder;
};

TEST_F(TranslateTest, AFilesLinePairsTranslateBothWaysAndASecondFileAdds)
{
    // A text without an entry answers itself, which holds before any file is loaded as well.
    EXPECT_EQ(forward("wtxy"), "wtxy");
    // Lines are read in pairs, text then translation: "wtxy" with "wtzw", and "w" with "wone". The
    // second pair sets up the one-byte case below.
    const std::string first = file("first.txt", "wtxy\r\nwtzw\r\nw\r\nwone\r\n");
    EXPECT_TRUE(isOk(call(windowA.get(), "LoadTranslateFile", script::ARGS(first.c_str()))));
    EXPECT_EQ(forward("wtxy"), "wtzw");
    EXPECT_EQ(backward("wtzw"), "wtxy");
    // A one-byte text answers itself, even as a key.
    EXPECT_EQ(forward("w"), "w");
    EXPECT_EQ(forward("wt unknown"), "wt unknown");

    // A missing file changes nothing.
    EXPECT_TRUE(isOk(call(windowA.get(), "LoadTranslateFile", script::ARGS((folder + "none.txt").c_str()))));
    EXPECT_EQ(forward("wtxy"), "wtzw");

    // A second file adds to the first; entries already there stay.
    const std::string second = file("second.txt", "wtab\r\n中文\r\nwtxy\r\nwtother\r\n");
    call(windowA.get(), "LoadTranslateFile", script::ARGS(second.c_str()));
    EXPECT_EQ(forward("wtab"), "中文");
    EXPECT_EQ(backward("中文"), "wtab");
    EXPECT_EQ(forward("wtxy"), "wtzw");

    // Wrong counts answer no value.
    EXPECT_TRUE(isOk(call(windowA.get(), "Translate")));
    EXPECT_TRUE(isOk(call(windowA.get(), "Translate2")));
    EXPECT_TRUE(isOk(call(windowA.get(), "LoadTranslateFile")));
}

class DelayedScriptCallTest : public UnitTest
{
protected:
    // The fake clock is in place before the base SetUp builds the window, so no part of the
    // fixture starts on real time.
    void SetUp() override
    {
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        UnitTest::SetUp();
        u = unit(windowA.get(), "u");
        u->lml("void a() { note('a'); } void b() { note('b'); }");
    }
    void TearDown() override
    {
        // Runs calls that are still queued while their item exists; the real clock comes back once
        // the base fixture is gone.
        pump();
        UnitTest::TearDown();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    // Moves the clock, lets the window's thread look at the new time, then runs what it queued on
    // the test's thread. Two passes are awaited because one already under way may have read the
    // old time.
    void passAndPump(uint64_t ms)
    {
        platform_win::AdvanceClock(ms);
        windowA->waitThreadPasses(2);
        pump();
    }
    static void pump() { ixcallbackmgr::getInstance()->pump(); }
    // The first two arguments of callFunByThread: the item and the name of its function. A test
    // may add the delay as a third.
    script::ARGS target(const char* name)
    {
        script::ARGS a(static_cast<script::ScriptObject*>(u));
        a.add(name);
        return a;
    }
    Unit* u = nullptr;
};

TEST_F(DelayedScriptCallTest, TwoArgumentsQueueAtOnceAndADelayWaitsOnTheClock)
{
    EXPECT_TRUE(isOk(call(windowA.get(), "callFunByThread", target("a"))));
    passAndPump(0);
    EXPECT_EQ(u->log, std::vector<std::string>{"a"});

    script::ARGS later = target("b");
    later.add(500L);
    call(windowA.get(), "callFunByThread", later);
    // One millisecond short of the delay of 500, so b must not have run; the next step reaches 499
    // + 1 = 500 and runs it.
    passAndPump(499);
    EXPECT_EQ(u->log, std::vector<std::string>{"a"});
    passAndPump(1);
    EXPECT_EQ(u->log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(DelayedScriptCallTest, WithoutAnItemOrAFunctionNothingIsQueued)
{
    // The three refused calls are a missing function name, a text in place of the item, and a
    // script object that is not an item. The trace shows that none of them got as far as the
    // window's thread.
    const size_t mark = traceMark();
    EXPECT_TRUE(call(windowA.get(), "callFunByThread", script::ARGS(static_cast<script::ScriptObject*>(u)))
                    .isError());
    script::ARGS notAnItem("u");
    notAnItem.add("a");
    EXPECT_TRUE(call(windowA.get(), "callFunByThread", notAnItem).isError());
    script::ARGS plainObject(static_cast<script::ScriptObject*>(new script::StringObject("x")));
    plainObject.add("a");
    EXPECT_TRUE(call(windowA.get(), "callFunByThread", plainObject).isError());
    EXPECT_TRUE(tracedSince(mark, "window thread fun").empty());
}
} // namespace
