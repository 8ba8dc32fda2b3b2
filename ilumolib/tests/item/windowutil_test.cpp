// The window's services: delayed calls timed by the worker and made on the
// main thread, the main-thread guard, the will-exit flag, host names, the
// translation maps and the formatted message box.
#include <string>
#include <thread>
#include <vector>

#include "ixcallbackmgr.h"
#include "system.h"
#include "unititem.h"
#include "winheadless.h"
#include "wintime.h"

using namespace itemtest;

namespace
{
class DelayedCallTest : public UnitTest
{
protected:
    void SetUp() override
    {
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        UnitTest::SetUp();
        u = unit(windowA.get(), "u");
        u->lml("void a() { note('a'); } void b() { note('b'); } void c() { note('c'); }");
    }
    void TearDown() override
    {
        pump();
        UnitTest::TearDown();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    // Moves the fake clock, lets the worker pass over the lists at least
    // once after that, then runs what it handed to the main thread.
    void passAndPump(uint64_t ms)
    {
        platform_win::AdvanceClock(ms);
        windowA->waitThreadPasses(2);
        pump();
    }
    static void pump() { ixcallbackmgr::getInstance()->pump(); }

    Unit* u = nullptr;
};

TEST_F(DelayedCallTest, DueCallsRunOnTheMainThreadInTheOrderOfTheirPlaces)
{
    windowA->callFunByThread(u, "a", nullptr, 50); // place 0
    windowA->callFunByThread(u, "b", nullptr, 20); // place 1
    EXPECT_TRUE(keepingprobe::traced("window thread fun Unit:b\n"));
    passAndPump(19);
    EXPECT_TRUE(u->log.empty()); // none due yet

    platform_win::AdvanceClock(40);
    windowA->waitThreadPasses(2);
    // The worker only timed them: nothing ran on its thread.
    EXPECT_TRUE(u->log.empty());
    pump();
    // Both came due between two passes: place order, not due order.
    EXPECT_EQ(u->log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(keepingprobe::traced("thread run script a\n"));
}

TEST_F(DelayedCallTest, ARunCallsPlaceIsReusedByTheNextCall)
{
    windowA->callFunByThread(u, "a", nullptr, 10); // place 0
    windowA->callFunByThread(u, "b", nullptr, 40); // place 1
    passAndPump(15);
    EXPECT_EQ(u->log, std::vector<std::string>{"a"});
    // Due after b, but in the place a left: it runs first.
    windowA->callFunByThread(u, "c", nullptr, 30);
    passAndPump(35);
    EXPECT_EQ(u->log, (std::vector<std::string>{"a", "c", "b"}));
    ASSERT_EQ(windowA->getState()->pendingCalls.size(), 2u);
}

TEST_F(DelayedCallTest, ACallOnADeletedItemIsNotRunAndKeepsTheItemInMemory)
{
    Unit* gone = unit(windowA.get(), "gone");
    gone->lml("void a() { note('a'); }");
    windowA->callFunByThread(gone, "a", nullptr, 10);
    ASSERT_TRUE(gone->del());
    windowA->__tidy();
    EXPECT_TRUE(gone->isDestroyed());
    EXPECT_GE(gone->GetRef(), 1); // the entry's reference
    passAndPump(20);
    EXPECT_TRUE(gone->log.empty());
    EXPECT_TRUE(keepingprobe::traced("thread script a not run: item deleted\n"));
}

TEST_F(DelayedCallTest, TheWorkerEndsWithItsWindow)
{
    windowA->callFunByThread(u, "a", nullptr, 100000);
    windowA->waitThreadPasses(1);
    EXPECT_TRUE(windowA->getState()->threadStarted);
    ASSERT_TRUE(windowA->del());
    // del waited for the worker: it is gone and the window can go.
    EXPECT_FALSE(windowA->getState()->threadStarted);
    EXPECT_TRUE(windowA->getState()->pendingCalls.empty()); // never made
    EXPECT_TRUE(windowA->ItemThreads::canRelease());
}

class UtilTest : public TreeTest
{
};

TEST_F(UtilTest, TheMainThreadGuardAlertsOnAnotherThreadAndRefuses)
{
    screen->Window::update(); // a frame makes this the main thread
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(checkMainThread("send"));
    bool answer = true;
    bool other = true;
    std::thread t(
        [&]
        {
            other = isMainThread();
            answer = checkMainThread("send");
        });
    t.join();
    EXPECT_FALSE(other);
    EXPECT_FALSE(answer);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "send 不在主线程调用");
    EXPECT_TRUE(keepingprobe::traced("send 不在主线程调用"));
    EXPECT_TRUE(checkMainThread("send")); // the process goes on
}

TEST_F(UtilTest, TheWillExitFlagIsOneForTheProcess)
{
    EXPECT_EQ(Window::IsWillExit(), 0);
    Window::SetWillExit(1);
    EXPECT_EQ(Window::IsWillExit(), 1);
    Window::SetWillExit(0);
    EXPECT_EQ(Window::IsWillExit(), 0);
}

TEST_F(UtilTest, HostNamesResolveToTheirFirstIPv4Address)
{
    EXPECT_EQ(Window::DomainNameToIP("localhost"), "127.0.0.1");
    EXPECT_EQ(Window::DomainNameToIP("127.0.0.1"), "127.0.0.1");
    // Malformed names never reach a resolver.
    for (const char* bad : {"", "bad name", "a..b", ".", "x.\xd6\xd0", "host/path", "tab\there"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Window::DomainNameToIP(bad), "");
    }
    EXPECT_EQ(Window::DomainNameToIP(nullptr), "");
}

TEST_F(UtilTest, TheMessageBoxIsFormattedAndTitled)
{
    SystemMessageBox("%s %d", "count", 7);
    const std::string longText(3000, 'x');
    SystemMessageBox("%s", longText.c_str());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "count 7");
    EXPECT_EQ(boxes[0].caption, "system message");
    EXPECT_EQ(boxes[1].text, std::string(2000, 'x'));
}

// The maps are process-wide and never emptied: every case uses keys of its
// own.
TEST(Translate, PairsOfLinesFillTheTwoMaps)
{
    const std::string text = "\r\n\r\nt1key\r\nt1value\r\n"
                             "\r\n"
                             "t1back\\slash\r\nt1va\\lue2\r\n"
                             "t1key\r\nt1second\r\n"        // the first pair of a key stays
                             "t1other\r\nt1value\r\n"       // the backward map keeps t1key
                             "\\t1lead\r\n\xd6\\t1dbcs\r\n" // 0xD6 0x5C is one character
                             "t1last\r\nt1end";             // no line end after the last value
    TranslateInit(text.c_str(), static_cast<int>(text.size()));
    struct Case
    {
        const char* in;
        const char* forward;
        const char* backward;
    } cases[] = {
        {"t1key", "t1value", "t1key"},
        {"t1value", "t1value", "t1key"},
        {"t1backslash", "t1value2", "t1backslash"},
        {"t1value2", "t1value2", "t1backslash"},
        {"t1other", "t1value", "t1other"},
        {"t1lead", "\xd6\\t1dbcs", "t1lead"},
        {"\xd6\\t1dbcs", "\xd6\\t1dbcs", "t1lead"},
        {"t1last", "t1end", "t1last"},
        {"t1end", "t1end", "t1last"},
        {"t1unknown", "t1unknown", "t1unknown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(translateText(c.in), c.forward);
        EXPECT_STREQ(untranslateText(c.in), c.backward);
    }
    EXPECT_STREQ(translateText("t1back\\slash"), "t1back\\slash"); // keys lost their backslashes
}

TEST(Translate, AOneByteTextAnswersItselfAndAKeyWithoutValueLineIsDropped)
{
    const std::string text = "q\r\nt2one\r\nt2half";
    TranslateInit(text.c_str(), static_cast<int>(text.size()));
    const char* q = "q";
    EXPECT_EQ(translateText(q), q);
    EXPECT_STREQ(untranslateText("t2one"), "q");
    EXPECT_STREQ(translateText("t2half"), "t2half");
    EXPECT_EQ(translateText(nullptr), nullptr);
    // Text after a zero byte is not read.
    const char withZero[] = "t2z\r\nt2zv\0t2hidden\r\nt2hv";
    TranslateInit(withZero, static_cast<int>(sizeof withZero - 1));
    EXPECT_STREQ(translateText("t2z"), "t2zv");
    EXPECT_STREQ(translateText("t2hidden"), "t2hidden");
    TranslateInit(nullptr, 10);
    TranslateInit("t2n\r\nt2nv", 0);
    EXPECT_STREQ(translateText("t2n"), "t2n");
}
} // namespace
