// The room desk: its requests and follow-ups against the test server through
// the game connection of its room, and its desk table (deskdt of
// k_g_server.mdb built in memory) for the picks and the initial rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

#include "gamestatic/gamestatic.h"
#include "login/gamesocket.h"
#include "loopbacktree.h"
#include "room/roomdesk.h"
#include "tbdatafixture.h"

namespace
{
class RoomDeskTest : public loopbacktree::LoopbackTree
{
protected:
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() +
                   "\");\ndesk = new RoomDesk;\ndesk.name = \"RoomDesk\";")
                      .c_str());
        desk = dynamic_cast<CRoomDesk*>(room->getObjectOfValue("desk"));
        ASSERT_NE(desk.get(), nullptr);
        ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
    }
    void TearDown() override
    {
        desk = nullptr;
        LoopbackTree::TearDown();
    }

    script::VREFT<CRoomDesk> desk;
};

TEST_F(RoomDeskTest, RequestsReachTheServerAndAreCountedInFlowCounterZero)
{
    CGameStatic::FlowStatStart();
    room->lml("desk.CreateRoom(1, 2, \"a\", \"b\", 3, 4, 5);");
    ASSERT_TRUE(until([&] { return last("_CreateRoom").has_value(); }));
    EXPECT_EQ(last("_CreateRoom")->target, "RoomDesk");
    EXPECT_EQ(last("_CreateRoom")->data, std::string("1,2,a,b,3,4,5", 14));
    // The server's answer "0,0" is accepted: the follow-up goes out.
    ASSERT_TRUE(until([&] { return server->CountOf("InCreateDesk") == 1; }));
    EXPECT_EQ(CGameStatic::FlowStatCount(0),
              std::strlen("_CreateRoom") - 1 + std::strlen("InCreateDesk") - 1);

    // Too few arguments: nothing goes out.
    room->lml("desk.JoinRoom(1, 2);");
    frames(20);
    EXPECT_EQ(server->CountOf("_JoinRoom"), 0u);
}

TEST_F(RoomDeskTest, OnlyAcceptedRepliesGetTheirFollowUp)
{
    struct Case
    {
        const char* reply;
        std::string payload;
        const char* follow;
        size_t expected;
    } cases[] = {
        {"JoinRoomFinish", std::string("7,0", 4), "InJoinDesk", 1},
        {"JoinRoomFinish", std::string("7,-1", 5), "InJoinDesk", 1},
        {"JoinRoomFinish", std::string("7", 2), "InJoinDesk", 1}, // one value only
        {"JoinLookerOnFinish", std::string("1,3", 4), "InLookerDesk", 1},
        // Read within the payload: "9,0" without its zero is still two values.
        {"CreateRoomFinish", std::string("9,0"), "InCreateDesk", 1},
    };
    for (const Case& c : cases)
    {
        server->Send(0, "RoomDesk", c.reply, c.payload);
        until([&] { return server->CountOf(c.follow) == c.expected; });
        frames(20); // and nothing more comes
        EXPECT_EQ(server->CountOf(c.follow), c.expected) << c.reply << " " << c.payload;
    }
}

// The desk table of the tests: number, three texts, people (deskcurrnum)
// among the numbers, the state (desksta) as a byte, a flag.
class DeskTable : public RoomDeskTest
{
protected:
    static void define()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        tbdatafixture::TableBuilder t({{"deskid", DBTYPE_INTEGER, 4, true},
                                       {"owner", DBTYPE_VARCHAR, 32, false},
                                       {"title", DBTYPE_VARCHAR, 32, false},
                                       {"password", DBTYPE_VARCHAR, 32, false},
                                       {"map", DBTYPE_INTEGER, 4, true},
                                       {"deskcurrnum", DBTYPE_INTEGER, 4, true},
                                       {"deskmaxnum", DBTYPE_INTEGER, 4, true},
                                       {"desksta", DBTYPE_UNSIGNEDTINYINT, 1, true},
                                       {"mode", DBTYPE_INTEGER, 4, true},
                                       {"p1", DBTYPE_INTEGER, 4, true},
                                       {"p2", DBTYPE_INTEGER, 4, true},
                                       {"p3", DBTYPE_INTEGER, 4, true},
                                       {"locked", DBTYPE_BOOLEAN, 2, true}});
        for (int32_t key : {100, 101, 102, 103})
            t.row().set(0, key).set(5, int32_t(1)).set(7, uint8_t(1));
        store->tables.emplace(std::make_pair(std::string(CRoomDesk::kDb), std::string(CRoomDesk::kTable)), t);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase(CRoomDesk::kDb);
        set->SetRowKey(CRoomDesk::kDb, CRoomDesk::kTable, 0, DBUSETYPE_NORMAL);
    }
    void SetUp() override
    {
        RoomDeskTest::SetUp();
        define();
        // An ordinary table: its rows go with their last holder, the rows of
        // the test before too. Each test makes them again as they were.
        for (int32_t key : {100, 101, 102, 103})
        {
            rows.push_back(
                xref<TBDATA::CDBRow>(new TBDATA::CDBRow(CRoomDesk::kDb, CRoomDesk::kTable, 0, &key, 1)));
            ASSERT_TRUE(rows.back()->IsValid()) << key;
            ASSERT_TRUE(rows.back()->SetInt(5, 1) && rows.back()->SetByte(7, 1)) << key;
        }
    }
    void TearDown() override
    {
        rows.clear();
        RoomDeskTest::TearDown();
    }
    std::vector<xref<TBDATA::CDBRow>> rows;
};

TEST_F(DeskTable, PicksTakeTheFirstDeskThatFits)
{
    struct Desk
    {
        int people, state;
    };
    struct Case
    {
        Desk desks[4]; // desks 100 to 103
        int create, join;
    } cases[] = {
        {{{1, 0}, {0, 1}, {2, 1}, {0, 2}}, -1, -1}, // people in state 0, nobody in state 2
        {{{1, 0}, {0, 0}, {3, 2}, {0, 0}}, 101, 102},
        {{{0, 0}, {0, 2}, {5, 2}, {1, 2}}, 100, 102},
    };
    for (const Case& c : cases)
    {
        for (size_t i = 0; i < 4; ++i)
        {
            rows[i]->SetInt(5, c.desks[i].people);
            rows[i]->SetByte(7, static_cast<uint8_t>(c.desks[i].state));
        }
        EXPECT_EQ(room->lml("desk.RandomCreateRoom()")->to_long(), c.create);
        EXPECT_EQ(room->lml("desk.RandomJoinRoom()")->to_long(), c.join);
    }
}

TEST_F(DeskTable, DeskInitWritesTheInitialRowsUpToTheLimit)
{
    server->Send(0, "RoomDesk", "RoomDeskInit", std::string("3", 2));
    ASSERT_TRUE(until([&] { return desk->RowCount() == 3; }));
    for (int32_t key = 0; key < 3; ++key)
    {
        TBDATA::CDBRow row(CRoomDesk::kDb, CRoomDesk::kTable, 0, &key, 0);
        ASSERT_TRUE(row.IsValid()) << key;
        EXPECT_EQ(row.GetInt(5), 0);
        EXPECT_EQ(row.GetByte(7), 4);
        EXPECT_FALSE(row.GetBOOL(12));
    }
    // More desks than allowed: refused, the rows as they were.
    rows[0]->SetInt(5, 9);
    CRoomDesk::SetMaxRoomDesks(2);
    desk->RoomDeskInit(3);
    EXPECT_EQ(desk->RowCount(), 3u);
    CRoomDesk::SetMaxRoomDesks(0);
    desk->RoomDeskInit(50000);
    EXPECT_EQ(desk->RowCount(), 3u);
    EXPECT_EQ(rows[0]->GetInt(5), 9);
}
} // namespace
