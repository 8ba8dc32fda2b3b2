// The getter without the library. This program runs from a folder of its own
// that holds no libxlumo.so, so the provider cannot be loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winmsgbox.h"
#include "winprocess.h"
#include "xlumo.h"

namespace
{
class XlumoGetter : public testing::Test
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
        xsharedatamap::instance()->set("_system_instance_save_xlumoctr", 0);
        xsharedatamap::instance()->set("_system_instance_save_time_xlumoctr", 0);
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
    size_t getMaxPacketSize() override { return 0; }
};
} // namespace

TEST_F(XlumoGetter, AMissingLibraryShowsTheBoxAndEndsTheProcess)
{
    xlumoctr* found = xlumoLookup("xlumo.dll");
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, "严重错误:\r\n  无法找到[xlumoctr]对象的实例，可能未正确加载相应的dll库！");
    EXPECT_EQ(m_boxes[0].caption, "错误报告");
    ASSERT_EQ(m_exits.size(), 1u);
    EXPECT_NE(m_exits[0], 0u);
}

TEST_F(XlumoGetter, ADifferentStampShowsTheAbortRetryIgnoreBox)
{
    struct Case
    {
        int answer;
        bool ends;
    };
    static FakeCtr published;
    for (const Case& c : {Case{IDIGNORE, false}, Case{IDABORT, false}, Case{IDRETRY, true}})
    {
        SCOPED_TRACE(c.answer);
        m_boxes.clear();
        m_exits.clear();
        m_answer = c.answer;
        xservice::publish("xlumoctr", static_cast<xlumoctr*>(&published), "2009年1月1日0:00:00");
        xlumoctr* found = xlumoLookup("xlumo.dll");
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].caption, "错误报告");
        EXPECT_EQ(m_boxes[0].text,
                  "严重错误:\r\n  dll[xlumo.dll]版本时间不一致[2010年2月9日9:50:13] [2009年1月1日0:00:00]！");
        EXPECT_EQ(m_boxes[0].type & MB_TYPEMASK, MB_ABORTRETRYIGNORE);
        if (c.ends)
        {
            ASSERT_EQ(m_exits.size(), 1u);
            EXPECT_NE(m_exits[0], 0u);
            EXPECT_EQ(found, nullptr);
        }
        else
        {
            EXPECT_TRUE(m_exits.empty());
            EXPECT_EQ(found, &published);
        }
    }
}

TEST_F(XlumoGetter, TheExpectedStampGivesTheControllerSilently)
{
    static FakeCtr published;
    xservice::publish("xlumoctr", static_cast<xlumoctr*>(&published), xlumoctr::buildDate);
    EXPECT_EQ(xlumoLookup("xlumo.dll"), &published);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_TRUE(m_exits.empty());
}
