// The player's character asks for other players' chat information in
// batches and hands each answer block to the player's chat item as a handle;
// it keeps balance records in gend_user and reads packed digit pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chatinfoblock.h"
#include "selfworld.h"

namespace
{
using selfworld::Call;
using selfworld::ints;
using selfworld::Recorder;

// The chat item of another player: resolves the block handle, keeps the
// block's bytes up to the length it answers, which is the block's first
// byte (or `answer` when set).
class ChatItem : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("SetShareVlgExt", -1))
            return Item::script_callfunc(id, args, extra);
        ++calls;
        const ChatInfoBlock* block = args.size() > 0 && args[0] ? FindChatInfoBlock(args[0]->to_long()) : nullptr;
        if (!block)
            return script::CFUN_ERR;
        const long length = answer ? *answer : (block->size ? uint8_t(block->data[0]) : 0);
        got.push_back(std::string(block->data, size_t(std::clamp<long>(length, 0, long(block->size)))));
        left.push_back(block->size);
        return script::CFUNRESULT(new script::LongObject(length));
    }
    int calls = 0;
    std::optional<long> answer;
    std::vector<std::string> got;
    std::vector<uint32_t> left;
};

class KsSelfChatTest : public selfworld::SelfTree
{
protected:
    void SetUp() override
    {
        SelfTree::SetUp();
        self->m_MapType = 2;
        self->m_NextChatInfoTime = uint32_t(platform_win::ClockMs());
    }
    // The requests sent so far, each as its list of ids.
    std::vector<std::vector<int32_t>> requests() const
    {
        std::vector<std::vector<int32_t>> out;
        for (const selfworld::SentLog::Sent& s : io->named("GetChatInfo"))
        {
            EXPECT_EQ(s.target, "hero");
            EXPECT_EQ(s.payload.size() % 4, 0u);
            std::vector<int32_t> ids(s.payload.size() / 4);
            std::memcpy(ids.data(), s.payload.data(), ids.size() * 4);
            out.push_back(ids);
        }
        return out;
    }
    // Another player registered in the logic map under the id, with a chat
    // item (unless told otherwise).
    ChatItem* player(int32_t id, bool withChat = true)
    {
        auto* body = new Item();
        body->setParent(display.get(), nullptr);
        map->AddUser(id, body);
        if (!withChat)
            return nullptr;
        auto* chat = new ChatItem();
        chat->setName("bodychatsimple");
        chat->setParent(body, nullptr);
        return chat;
    }
    void queue(std::initializer_list<int> ids)
    {
        for (int id : ids)
            self->QueueChatInfo(id);
    }
};
} // namespace

TEST_F(KsSelfChatTest, TheFirstIdGoesAloneAndTheRestIsDroppedUntilTheAnswer)
{
    CGameStatic::FlowStatStart();
    queue({7, 3, 9, 1, 5, 2});
    EXPECT_EQ(requests(), (std::vector<std::vector<int32_t>>{{7}}));
    EXPECT_FALSE(self->m_bChatInfoReady);
    EXPECT_TRUE(self->m_ChatInfoIds.empty());
    EXPECT_EQ(CGameStatic::FlowStatCount(0), std::strlen("GetChatInfo") + 4u);
    // Nothing goes out while the request is outstanding, whatever the time.
    platform_win::AdvanceClock(10000);
    self->FlushChatInfo();
    EXPECT_EQ(requests().size(), 1u);

    // The answer makes the queue ready; ids queued before the interval wait
    // and go out in ascending order at the next flush after it.
    self->ApplyShareVlgExt(nullptr, 0);
    EXPECT_TRUE(self->m_bChatInfoReady);
    self->m_NextChatInfoTime = uint32_t(platform_win::ClockMs()) + 3000;
    queue({4, 1, 8});
    EXPECT_EQ(requests().size(), 1u);
    EXPECT_EQ(self->m_ChatInfoIds.size(), 3u);
    platform_win::AdvanceClock(2999);
    self->FlushChatInfo();
    EXPECT_EQ(requests().size(), 1u);
    platform_win::AdvanceClock(1);
    self->FlushChatInfo();
    EXPECT_EQ(requests().back(), (std::vector<int32_t>{1, 4, 8}));
    EXPECT_EQ(self->m_NextChatInfoTime, uint32_t(platform_win::ClockMs()) + 3000);
}

TEST_F(KsSelfChatTest, TheFirstRequestGoesOutAnIntervalAfterCreation)
{
    self->OnCreated();
    queue({4});
    EXPECT_TRUE(requests().empty());
    platform_win::AdvanceClock(2999);
    self->FlushChatInfo();
    EXPECT_TRUE(requests().empty());
    platform_win::AdvanceClock(1);
    self->FlushChatInfo();
    EXPECT_EQ(requests(), (std::vector<std::vector<int32_t>>{{4}}));
}

TEST_F(KsSelfChatTest, BatchesAndTheirIntervalFollowTheConfiguration)
{
    EXPECT_FALSE(self->fun("CfgChatInfo", script::ARGS(1000L, 2L)).isError());
    EXPECT_EQ(self->m_ChatInfoInterval, 1000);
    EXPECT_EQ(self->m_ChatInfoBatch, 2);
    // As just after a request: queued ids wait for the interval.
    self->m_NextChatInfoTime = uint32_t(platform_win::ClockMs()) + 1000;
    for (long id : {30L, 10L, 20L, 10L, 40L})
        EXPECT_FALSE(self->fun("GetChatInfo", script::ARGS(id)).isError());
    EXPECT_EQ(self->m_ChatInfoIds.size(), 4u);
    std::vector<std::vector<int32_t>> expected;
    for (const std::vector<int32_t>& batch : {std::vector<int32_t>{10, 20}, std::vector<int32_t>{30, 40}})
    {
        platform_win::AdvanceClock(999);
        self->FlushChatInfo();
        EXPECT_EQ(requests(), expected);
        platform_win::AdvanceClock(1);
        self->FlushChatInfo();
        expected.push_back(batch);
        EXPECT_EQ(requests(), expected);
        self->ApplyShareVlgExt(nullptr, 0);
    }
    EXPECT_TRUE(self->m_ChatInfoIds.empty());
    // The script methods check no argument count: a missing value reads as
    // 0 (a batch below one taken as one id), and a negative interval as no
    // wait.
    EXPECT_FALSE(self->fun("CfgChatInfo", script::ARGS(5L)).isError());
    EXPECT_EQ(self->m_ChatInfoInterval, 5);
    EXPECT_EQ(self->m_ChatInfoBatch, 1);
    EXPECT_FALSE(self->fun("CfgChatInfo", script::ARGS(-5L, 0L)).isError());
    EXPECT_EQ(self->m_ChatInfoInterval, 0);
    EXPECT_EQ(self->m_ChatInfoBatch, 1);
    EXPECT_FALSE(self->fun("GetChatInfo", script::ARGS()).isError());
}

TEST_F(KsSelfChatTest, OnlyTheVillageQueuesIds)
{
    for (int type : {1, 3, 4, 5, 6})
    {
        self->m_MapType = type;
        queue({5, 6});
        EXPECT_TRUE(self->m_ChatInfoIds.empty()) << type;
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(KsSelfChatTest, AnswersReachEachPlayersChatItemAndAnUnknownPlayerEndsTheWalk)
{
    ChatItem* a = player(11);
    ChatItem* b = player(12);
    player(13, false);
    ChatItem* d = player(14);
    struct Case
    {
        const char* what;
        std::string answer;
        std::vector<std::string> a, b, d;
    };
    const std::string blockA = std::string("\x03xy", 3);
    const std::string blockB = std::string("\x02z", 2);
    const Case cases[] = {
        {"two records", ints({11}) + blockA + ints({12}) + blockB, {blockA}, {blockB}, {}},
        {"an unknown player first", ints({99}) + blockA + ints({12}) + blockB, {}, {}, {}},
        {"a player without chat item", ints({11}) + blockA + ints({13}) + blockB + ints({14}) + blockB, {blockA}, {}, {}},
        {"a cut id at the end", ints({12}) + blockB + std::string("\x0e\x00", 2), {}, {blockB}, {}},
        // 10 bytes reported where 9 remain.
        {"a length past the end", ints({11}) + std::string("\x0axy", 3) + ints({14}) + blockB,
         {std::string("\x0axy", 3) + ints({14}) + blockB}, {}, {}},
    };
    for (const Case& c : cases)
    {
        for (ChatItem* item : {a, b, d})
            item->got.clear();
        self->m_bChatInfoReady = false;
        self->ApplyShareVlgExt(c.answer.data(), int(c.answer.size()));
        EXPECT_TRUE(self->m_bChatInfoReady) << c.what;
        EXPECT_EQ(a->got, c.a) << c.what;
        EXPECT_EQ(b->got, c.b) << c.what;
        EXPECT_EQ(d->got, c.d) << c.what;
    }
    // The block handed over runs to the end of the answer; no handle
    // outlives the call.
    EXPECT_EQ(a->left.front(), 3u + 4u + 2u);
    const size_t live = qfx::NativeObjectTable::instance().size();
    const std::string answer = ints({11}) + blockA;
    self->ApplyShareVlgExt(answer.data(), int(answer.size()));
    EXPECT_EQ(qfx::NativeObjectTable::instance().size(), live);
    // A chat item that answers a negative length ends the walk too.
    b->got.clear();
    a->answer = -2;
    const std::string negative = ints({11}) + blockA + ints({12}) + blockB;
    self->ApplyShareVlgExt(negative.data(), int(negative.size()));
    EXPECT_TRUE(b->got.empty());
}

TEST_F(KsSelfChatTest, ANumberThatIsNoBlockIsRefusedByTheChatItem)
{
    ChatItem* a = player(11);
    EXPECT_TRUE(a->fun("SetShareVlgExt", script::ARGS(123456789L)).isError());
    EXPECT_TRUE(a->got.empty());
}

TEST_F(KsSelfChatTest, BalanceRecordsFillTheFourEmptyColumnsAndAFifthChangesNothing)
{
    self->m_RoleId = 4301;
    const int32_t none[3] = {9, 9, 9};
    // Another kind writes nothing and opens no row.
    self->OBalance(none, 11);
    EXPECT_FALSE(self->m_GendUser);
    const int32_t records[5][3] = {{1, 2, 3}, {-4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
    for (const auto& r : records)
        self->OBalance(r, 12);
    ASSERT_TRUE(self->m_GendUser && self->m_GendUser->IsValid());
    const int32_t role = 4301;
    TBDATA::CDBRow stored(CGameStatic::kServerDb, "gend_user", 0, &role, 0);
    ASSERT_TRUE(stored.IsValid());
    EXPECT_STREQ(stored.GetString(20), "1;2;3");
    EXPECT_STREQ(stored.GetString(21), "-4;5;6");
    EXPECT_STREQ(stored.GetString(22), "7;8;9");
    EXPECT_STREQ(stored.GetString(23), "10;11;12");
    EXPECT_TRUE(selfworld::traced("OBalance 10;11;12\n"));
}

TEST_F(KsSelfChatTest, DigitPairsReadTwoDecimalDigitsEach)
{
    struct Case
    {
        int number;
        uint8_t n;
        int expected;
    };
    const Case cases[] = {
        {123456, 1, 56}, {123456, 2, 34}, {123456, 3, 12}, {123456, 4, 0},  {-123456, 1, -56},
        {-123456, 3, -12}, {7, 1, 7},     {2147483647, 5, 21}, {99, 200, 0}, {5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(int(ksSelf::GetDigitPair(c.number, c.n)), c.expected) << c.number << " " << int(c.n);
}
