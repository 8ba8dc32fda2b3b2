// The getter without the debug library: the do-nothing stand-in, the date
// box, a service published without a date. This program never loads
// libxprobe.so; it names a provider that does not exist.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "winmsgbox.h"
#include "winprocess.h"
#include "xprobenull.h"
#include "xsharedatamap.h"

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
        m_oldBox = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                m_boxes.push_back(Box{std::string(call.text), std::string(call.caption), call.type});
                return m_answer;
            });
        m_oldExit = platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                m_exits.push_back(code);
                return true;
            });
    }
    void TearDown() override
    {
        platform_win::SetMessageBoxHook(m_oldBox);
        platform_win::SetExitProcessHook(m_oldExit);
        clearRegistration();
    }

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

    struct Box
    {
        std::string text;
        std::string caption;
        UINT type;
    };
    std::vector<Box> m_boxes;
    std::vector<UINT> m_exits;
    int m_answer = IDIGNORE;
    platform_win::MessageBoxHook m_oldBox;
    platform_win::ExitProcessHook m_oldExit;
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
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_exits.empty());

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
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(XprobeGetter, ADifferentDateShowsTheDateBox)
{
    struct Case
    {
        int answer;
        bool ends;
    };
    const Case cases[] = {{IDIGNORE, false}, {IDABORT, false}, {IDRETRY, true}};
    static FakeProbe published;
    for (const Case& c : cases)
    {
        SCOPED_TRACE("answer " + std::to_string(c.answer));
        m_boxes.clear();
        m_exits.clear();
        m_answer = c.answer;
        xservice::publish("ixprobe", static_cast<ixprobe*>(&published), "2009/1/1");

        ixprobe* found = xprobeLookup("xprobe.dll");
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].caption, "错误报告");
        EXPECT_EQ(m_boxes[0].text, "严重错误:\r\n  dll[xprobe.dll]版本时间不一致[2009/1/1] [2010/2/11]！");
        EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
        if (c.ends)
        {
            ASSERT_EQ(m_exits.size(), 1u);
            EXPECT_NE(m_exits[0], 0u);
            // The hook kept the process alive: the caller still gets a service.
            ASSERT_NE(found, static_cast<ixprobe*>(&published));
            EXPECT_NE(standIn(found), nullptr);
        }
        else
        {
            EXPECT_TRUE(m_exits.empty());
            EXPECT_EQ(found, static_cast<ixprobe*>(&published));
        }
    }
}

TEST_F(XprobeGetter, AServicePublishedWithoutADateCountsAsMissing)
{
    static FakeProbe published;
    ixprobe* asIx = &published;
    xsharedatamap::instance()->set("_system_instance_save_ixprobe", reinterpret_cast<uintptr_t>(asIx));

    ixprobe* found = xprobeLookup(kAbsent);
    ASSERT_NE(found, asIx);
    EXPECT_NE(standIn(found), nullptr);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_exits.empty());
}
