// The chat-bubble limiter: its limits come from the client settings on
// first use; within a period it lets the configured number of bubbles show,
// none beyond the distance limit, and the reset opens the next period.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gamelib/config/myconfig.h"
#include "gamestatic/gamestatic3d.h"
#include "keeping_probe.h"

namespace
{
class ChatBubbles : public testing::Test
{
protected:
    void SetUp() override
    {
        CGameStatic_3d::ResetDEConfig();
        Myconfig* config = Myconfig::GetInstance();
        ASSERT_NE(config, nullptr);
        saved[0] = config->m_iViewMaxNum;
        saved[1] = config->m_iViewDistance;
        config->m_iViewMaxNum = 3;
        config->m_iViewDistance = 20;
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    void TearDown() override
    {
        Myconfig::GetInstance()->m_iViewMaxNum = saved[0];
        Myconfig::GetInstance()->m_iViewDistance = saved[1];
        CGameStatic_3d::ResetDEConfig();
    }
    static std::vector<std::string> Kept()
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return keepingprobe::g_traced;
    }
    int32_t saved[2] = {};
};

TEST_F(ChatBubbles, ThePeriodsCountFillsUpToTheLimitAndTheResetEmptiesIt)
{
    struct Step
    {
        int distance; // -1: the reset
        bool shown;
        const char* printed;
    } steps[] = {
        {5, true, "chat dis 显示 当前人数[1]\n"},
        {20, true, "chat dis 显示 当前人数[2]\n"}, // the limit itself still shows
        {21, false, "chat dis 出范围[21]\n"},      // and is not counted
        {0, true, "chat dis 显示 当前人数[3]\n"},
        {1, false, "chat dis 人数已满\n"},
        {-1, false, "ClearDENum 清除!\n"},
        {1, true, "chat dis 显示 当前人数[1]\n"},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.printed);
        const size_t before = Kept().size();
        if (s.distance < 0)
            CGameStatic_3d::ClearDENum();
        else
            EXPECT_EQ(CGameStatic_3d::TryShowChatBubble(s.distance), s.shown);
        const std::vector<std::string> kept = Kept();
        ASSERT_GT(kept.size(), before); // each step prints its own line
        EXPECT_EQ(kept.back(), s.printed);
    }
    // The limits were read once, on first use.
    std::vector<std::string> loads;
    for (const std::string& line : Kept())
        if (line.rfind("GetDEConfit", 0) == 0)
            loads.push_back(line);
    EXPECT_EQ(loads, std::vector<std::string>{"GetDEConfit ,3,20\n"});
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().shown, 1);
}

TEST_F(ChatBubbles, ALimitOfZeroShowsNothingAndTheResetLoadsTheLimitsFirst)
{
    Myconfig::GetInstance()->m_iViewMaxNum = 0;
    CGameStatic_3d::ClearDENum();
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().countLimit, 0);
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().distanceLimit, 20);
    EXPECT_FALSE(CGameStatic_3d::TryShowChatBubble(1));
    EXPECT_EQ(CGameStatic_3d::GetDEConfit().shown, 0);
}
} // namespace
