// The player's character built by a page in the room of a connection to the
// loopback test game server: a script queues other players for chat
// information and the server receives the batched "GetChatInfo" requests
// for the character group, ids in ascending order.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/user/ksself.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "wintime.h"

namespace
{
class KsSelfNetTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void TearDown() override
    {
        CGameStatic::SetGameSocket(nullptr);
        LoopbackTree::TearDown();
    }
    // The ids of every "GetChatInfo" the server received, one list each.
    std::vector<std::vector<int32_t>> requests() const
    {
        std::vector<std::vector<int32_t>> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.id == uint32_t(script::ScrivoObject::hascord("GetChatInfo", -1)))
            {
                EXPECT_EQ(r.target, "hero");
                std::vector<int32_t> ids(r.data.size() / 4);
                std::memcpy(ids.data(), r.data.data(), ids.size() * 4);
                out.push_back(ids);
            }
        return out;
    }
};
} // namespace

TEST_F(KsSelfNetTest, AScriptsQueuedPlayersReachTheServerInBatches)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(untilConnected());
    room->lml("<Item name=\"hero\"><KSSELF name=\"selfcharacter\"/></Item>");
    Item* hero = room->find("hero", 0);
    ASSERT_NE(hero, nullptr);
    auto* self = dynamic_cast<ksSelf*>(hero->find("selfcharacter", 0));
    ASSERT_NE(self, nullptr);
    frames(2);
    // In the village, due now.
    self->m_MapType = 2;
    self->m_NextChatInfoTime = 0;
    room->lml("var s = find(\"hero\").find(\"selfcharacter\");\n"
              "s.CfgChatInfo(0, 2);\n"
              "s.GetChatInfo(7);\n"
              "s.GetChatInfo(3);\n");
    ASSERT_TRUE(until([&] { return requests().size() == 1; }));
    EXPECT_EQ(requests().front(), std::vector<int32_t>{7});
    // The answer (none of these players is known here) frees the queue; the
    // next three go two at a time.
    self->ApplyShareVlgExt(nullptr, 0);
    self->m_NextChatInfoTime = timeGetTime() + 1000000;
    room->lml("s.GetChatInfo(9);\ns.GetChatInfo(1);\ns.GetChatInfo(5);\n");
    self->m_NextChatInfoTime = 0;
    self->FlushChatInfo();
    ASSERT_TRUE(until([&] { return requests().size() == 2; }));
    EXPECT_EQ(requests().back(), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(self->m_ChatInfoIds, std::set<int>{9});
}
