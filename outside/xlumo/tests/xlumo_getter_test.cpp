// The getter without the library. This program runs from a folder of its own
// that holds no libxlumo.so, so the provider cannot be loaded.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "winmsgbox.h"
#include "xlumo.h"
#include "xtest_hooks.h"

namespace
{
// Checks what xlumoLookup does when the controller is missing, carries another stamp or matches.
// Message boxes and process exits are captured instead of happening, so a test can look at both
// after the call returns. The registration lives in a process-wide map, so it is cleared before
// and after each test; a test then publishes a FakeCtr, or nothing, and calls the lookup.
class XlumoGetter : public testing::Test
{
protected:
    void SetUp() override
    {
        clearRegistration();
        answerWith(IDIGNORE);
    }
    void TearDown() override
    {
        m_capture.reset();
        clearRegistration();
    }
    static void clearRegistration()
    {
        xsharedatamap::instance()->set("_system_instance_save_xlumoctr", 0);
        xsharedatamap::instance()->set("_system_instance_save_time_xlumoctr", 0);
    }

    // Boxes answer with answer from now on; what was captured before is dropped.
    void answerWith(int answer) { m_capture.emplace(answer); }
    std::vector<CapturedBox>& boxes() { return m_capture->boxes; }
    std::vector<UINT>& exits() { return m_capture->exits; }

    // Optional so that a test can start afresh midway: emplace destroys the old capture before it
    // builds the next one.
    std::optional<BoxAndExitCapture> m_capture;
};

// A controller of our own to publish under the name.
class FakeCtr : public xlumoctr
{
public:
    ixlumoslot* listen(const char*, xsocketscallback*) override { return nullptr; }
    ixlumoplug* adopt(ixlumoslot*, uintptr_t, unsigned char, xlumoplugcallback*) override { return nullptr; }
    ixlumoplug* connect(const char*, xlumoplugcallback*) override { return nullptr; }
    ixudp* createUdp() override { return nullptr; }
    int pump() override { return 0; }
    void wait(int) override {}
    void setClock(Clock, void*) override {}
    void setMaxPacketSize(size_t) override {}
    void setMaxPerAddress(size_t) override {}
    size_t getMaxPacketSize() override { return 0; }
};
} // namespace

TEST_F(XlumoGetter, AMissingLibraryShowsTheBoxAndEndsTheProcess)
{
    // Nothing is registered at this point, so the lookup depends on loading the library.
    xlumoctr* found = xlumoLookup("xlumo.dll");
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "严重错误:\r\n  无法找到[xlumoctr]对象的实例，可能未正确加载相应的dll库！");
    EXPECT_EQ(boxes()[0].caption, "错误报告");
    ASSERT_EQ(exits().size(), 1u);
    EXPECT_NE(exits()[0], 0u);
}

TEST_F(XlumoGetter, ADifferentStampShowsTheAbortRetryIgnoreBox)
{
    struct Case
    {
        int answer;
        bool ends;
    };
    // Static because the map keeps the object's address beyond the test body, until TearDown
    // clears it.
    static FakeCtr published;
    // Only Retry ends the process; Abort and Ignore both carry on with the mismatched controller.
    for (const Case& c : {Case{IDIGNORE, false}, Case{IDABORT, false}, Case{IDRETRY, true}})
    {
        SCOPED_TRACE(c.answer);
        // A new capture for each answer keeps the counts below at one box and at most one exit per
        // round.
        answerWith(c.answer);
        xservice::publish("xlumoctr", static_cast<xlumoctr*>(&published), "2009年1月1日0:00:00");
        xlumoctr* found = xlumoLookup("xlumo.dll");
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, "错误报告");
        // The expected stamp comes first in the text, the published one second.
        EXPECT_EQ(boxes()[0].text,
                  "严重错误:\r\n  dll[xlumo.dll]版本时间不一致[2010年2月9日9:50:13] [2009年1月1日0:00:00]！");
        // The mask leaves just the button set, so icon and default-button bits don't matter.
        EXPECT_EQ(boxes()[0].type & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
        if (c.ends)
        {
            ASSERT_EQ(exits().size(), 1u);
            EXPECT_NE(exits()[0], 0u);
            // Reached because the exit is only recorded; the lookup must still give null.
            EXPECT_EQ(found, nullptr);
        }
        else
        {
            EXPECT_TRUE(exits().empty());
            EXPECT_EQ(found, &published);
        }
    }
}

TEST_F(XlumoGetter, TheExpectedStampGivesTheControllerSilently)
{
    static FakeCtr published;
    xservice::publish("xlumoctr", static_cast<xlumoctr*>(&published), xlumoctr::buildDate);
    EXPECT_EQ(xlumoLookup("xlumo.dll"), &published);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(exits().empty());
}
