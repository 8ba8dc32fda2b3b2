// The getter without the debug library: the do-nothing stand-in, the date
// box, a service published without a date. This program never loads
// libxprobe.so; it names a provider that does not exist.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winmsgbox.h"
#include "xprobenull.h"
#include "xsharedatamap.h"
#include "xtest_hooks.h"

XPROBE_DEFINE_GETTER_FROM("xprobe_absent.dll")

namespace
{
const char kAbsent[] = "xprobe_absent.dll";

class XprobeGetter : public testing::Test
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

    // The service pointer and its date are separate entries, so both go back to 0; a leftover of
    // either would decide the next test's lookup.
    static void clearRegistration()
    {
        xsharedatamap::instance()->set("_system_instance_save_ixprobe", 0);
        xsharedatamap::instance()->set("_system_instance_save_time_ixprobe", 0);
    }

    // Owns what the lookup made when it made a stand-in.
    static std::unique_ptr<xprobenull> standIn(ixprobe* found)
    {
        return std::unique_ptr<xprobenull>(dynamic_cast<xprobenull*>(found));
    }

    // Boxes answer with answer from now on; what was captured before is dropped.
    void answerWith(int answer) { m_capture.emplace(answer); }
    std::vector<CapturedBox>& boxes() { return m_capture->boxes; }
    std::vector<UINT>& exits() { return m_capture->exits; }

    std::optional<BoxAndExitCapture> m_capture;
};

// A service of our own to publish under the name.
class FakeProbe : public xprobenull
{
};
} // namespace

TEST_F(XprobeGetter, AMissingProviderGivesTheDoNothingServiceSilently)
{
    ixprobe* found = xprobeLookup(kAbsent);
    ASSERT_NE(found, nullptr);
    std::unique_ptr<xprobenull> owned = standIn(found);
    ASSERT_NE(owned, nullptr);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(exits().empty());

    // Every operation accepts its arguments; results are 0, null or empty.
    ixprobe* p = found;
    int block = 0;
    p->print("text");
    EXPECT_EQ(p->trace("%d %s", 1, "a"), 0);
    EXPECT_EQ(p->Printf("%I64d", 5LL), 0);
    EXPECT_EQ(p->traceW(u"%s", u"w"), 0);
    p->traceLevel(56, "%d", 1);
    p->LevelPrintf(57, "%d", 2);
    p->traceAt(1, __FILE__, __LINE__, __func__, "%d", 3);
    p->setTraceLevel(10);
    // The 10 set just above is not kept.
    EXPECT_EQ(p->getTraceLevel(), 0u);
    EXPECT_EQ(p->isLevelOn(10), 0);
    p->setLog(1, 1, 9);
    p->Setup(1, 56, 1);
    EXPECT_EQ(p->setLogFile("/nonexistent/x.log"), 0);
    p->flush();
    p->markBegin(__FILE__, __LINE__, "span");
    p->beginSection(__FILE__, __LINE__, "span");
    p->BeginTiming(__FILE__, __LINE__, "span");
    p->EndTiming(__FILE__, __LINE__, "span");
    p->endSection(__FILE__, __LINE__, "span");
    p->markEnd(__FILE__, __LINE__, "span");
    EXPECT_EQ(p->getMarkTime("span"), uint64_t{0});
    p->reportMarks();
    p->traceAlloc(&block, 4, __FILE__, __LINE__, __func__);
    p->traceFree(&block, __FILE__, __LINE__, __func__);
    EXPECT_EQ(p->reportAllocs(), 0);
    p->setStatusText("status");
    EXPECT_STREQ(p->getStatusText(), "");
    EXPECT_STREQ(p->getPrintText(), "");
    p->clearPrintText();
    EXPECT_EQ(p->attachDebugWindow("lumo ", &block, 1), nullptr);
    EXPECT_EQ(p->addDebugPage(&block, "lumo", 109, &block), nullptr);
    EXPECT_EQ(p->AddDebugDialog(&block, "数据库", 101, &block), nullptr);
}

TEST_F(XprobeGetter, TheGetterCachesItsStandIn)
{
    ixprobe* first = ixprobe::getInstance();
    EXPECT_NE(dynamic_cast<xprobenull*>(first), nullptr);
    EXPECT_EQ(ixprobe::getInstance(), first);
    {
        xprobescope scope(__FILE__, __LINE__, "scope");
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(XprobeGetter, ADifferentDateShowsTheDateBox)
{
    struct Case
    {
        int answer;
        bool ends;
    };
    // Only IDRETRY ends the process; IDABORT, like IDIGNORE, carries on with the mismatched
    // service.
    const Case cases[] = {{IDIGNORE, false}, {IDABORT, false}, {IDRETRY, true}};
    static FakeProbe published;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("answer " + std::to_string(c.answer));
        // A fresh capture for each case keeps the counts below at one box, not a running total.
        answerWith(c.answer);
        xservice::publish("ixprobe", static_cast<ixprobe*>(&published), "2009/1/1");

        ixprobe* found = xprobeLookup("xprobe.dll");
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].caption, "错误报告");
        // The published date comes first, then the date the getter expects.
        EXPECT_EQ(boxes()[0].text, "严重错误:\r\n  dll[xprobe.dll]版本时间不一致[2009/1/1] [2010/2/11]！");
        EXPECT_EQ(boxes()[0].type & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
        if (c.ends)
        {
            ASSERT_EQ(exits().size(), 1u);
            EXPECT_NE(exits()[0], 0u);
            // The hook kept the process alive: the caller still gets a service.
            ASSERT_NE(found, static_cast<ixprobe*>(&published));
            // The assertion before this keeps the static service out of the owning pointer.
            EXPECT_NE(standIn(found), nullptr);
        }
        else
        {
            EXPECT_TRUE(exits().empty());
            EXPECT_EQ(found, static_cast<ixprobe*>(&published));
        }
    }
}

TEST_F(XprobeGetter, AServicePublishedWithoutADateCountsAsMissing)
{
    static FakeProbe published;
    // Converted to ixprobe* before becoming an integer, since the entry holds the address of that
    // base.
    ixprobe* asIx = &published;
    // The date entry stays 0 from SetUp, which is the condition under test.
    xsharedatamap::instance()->set("_system_instance_save_ixprobe", reinterpret_cast<uintptr_t>(asIx));

    ixprobe* found = xprobeLookup(kAbsent);
    // Must stop the test on failure: standIn would otherwise take ownership of the static object.
    ASSERT_NE(found, asIx);
    EXPECT_NE(standIn(found), nullptr);
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(exits().empty());
}
