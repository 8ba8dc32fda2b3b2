// The player's map, area, match, team, drop and gathering messages through
// the runtime: the loopback test game server sends each message to the
// character "self", whose dispatch hands it to its handler; the handler's
// script calls are read from the window's log, its row writes from the
// tables. Every fixed layout one byte short changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ixleaf.h"
#include "selfmessages.h"
#include "testgameserver.h"

namespace
{
using selfmessages::ints;

// The ending zero byte is appended as a one-character string, because adding the literal "\0"
// would add nothing: it reads as an empty C string. So text("sword") is six bytes, and cutting the
// last one takes away just the terminator.
std::string text(const std::string& t)
{
    return t + std::string(1, '\0');
}

// A 92-byte hand-over record.
std::string comeInRoom(const std::string& target, int32_t port)
{
    // The zero fill also ends the target's name, whose field runs from byte 4 to byte 67. A
    // 64-byte name fills it completely and meets the value at 68 with no terminator between, which
    // one case below relies on.
    std::string r(92, '\0');
    std::memcpy(&r[4], target.data(), target.size());
    const int32_t value = 17, copy = 31, pvp = 32;
    std::memcpy(&r[68], &value, 4);
    r[72] = char(10), r[73] = char(0), r[74] = char(0), r[75] = char(7);
    std::memcpy(&r[76], &port, 4);
    r[80] = char(4);
    std::memcpy(&r[84], &copy, 4);
    std::memcpy(&r[88], &pvp, 4);
    return r;
}

std::string aidConfirm()
{
    std::string r(104, '\0');
    const int32_t head[4] = {5, 2, 3, 40};
    std::memcpy(&r[0], head, 16);
    std::memcpy(&r[16], "nick", 4);
    std::memcpy(&r[56], "blade", 5);
    const int32_t tail[2] = {6, 9};
    std::memcpy(&r[96], tail, 8);
    return r;
}

class SelfMapTeam : public selfmessages::SelfMessages
{
};

struct Case
{
    const char* message;
    std::string payload;
    std::string calls;
    // The layout is fixed: one byte less must change nothing.
    bool fixed = true;
};
} // namespace

TEST_F(SelfMapTeam, EachMessageMakesItsScriptCallsInOrder)
{
    // The set-up adds just this id to the logic map, so npc + 1 below is an NPC that can't be
    // found.
    const int32_t npc = kNpc;
    // ShowDropItem carries a count and then triples whose third number picks the list: (1,2,0),
    // (3,4,1), (5,6,0) give 1;2;5;6; and 3;4;. ShowRecruit lists the first two numbers of each
    // triple, so (5,6,9), (7,8,9) give 5;6;7;8;. InviteToTeam has three numbers and a count, then
    // two numbers and a text per entry; cut by one byte it must log nothing, so both entries have
    // to be read before the first call.
    const Case cases[] = {
        {"_ReturnVillage", "", "W.ToServer_tobk();", false},
        {"UserReday", ints({1, 2}), "gameui.SetTeamTipInfo(1,2);"},
        {"_tocRemainTm", "15", "gameui.SetWaitTm(15);", false},
        {"_tocCollObj", "4x", "P.CollObj(4);", false},
        {"GameStart", ints({3, 8}), "P.StartGame();gameui.SetAimId(3);"},
        {"_SwTimer", ints({1, 2}), "U.SetMapTimer(1,2);"},
        {"_SwTimer", ints({1, 2, 3}), "", false},
        {"_ComeInRoom", comeInRoom("room2", 7001), "W.ToServer_nobk(room2,17,10.0.0.7:7001,跨服组队中);"},
        {"_ComeInRoom", comeInRoom(std::string(64, 'n'), 7001), "", false},
        {"_ControlNpc", ints({npc}), "N.GetControl(hero);P.OnControlNpc(npc);W.OnControlNpc(npc);"},
        {"_ControlNpc", ints({npc + 1}), "", false},
        {"_DropBItem", ints({3, 4}) + text("sword"), "W.ShowItemFlyToPack_2(3,4);"},
        {"_DropBItem", ints({3, 4}) + "sword", "", false},
        {"ShowRecruit", ints({9, 2, 5, 6, 9, 7, 8, 9}), "W.ShowRecruit(9,5;6;7;8;);"},
        {"ShowRecruit", ints({9, 0}), "W.ShowRecruit(9,);", false},
        {"ShowRecruit", ints({9, -1}), "", false},
        {"ChgRecruitItem", ints({0, 0, 7}), "W.SetRecruitItemOk(7);"},
        {"ShowDropItem", ints({npc, 3, 1, 2, 0, 3, 4, 1, 5, 6, 0}),
         "N.OnChgDropCount(3);U.SetPickInfo(500,1;2;5;6;,3;4;);"},
        {"ShowDropItem", ints({npc + 1, 0}), "", false},
        {"ChgDropItem", ints({npc, 0, 1, 2}), "N.OnChgDropCount(0);U.SetPickOk(1,2);N.OnPickEnd();"},
        {"ChgDropItem", ints({npc, 1, 1, 2}), "N.OnChgDropCount(1);U.SetPickOk(1,2);"},
        {"InviteToTeam", ints({1, 2, 3, 2, 10, 20}) + text("abc") + ints({11, 21}) + text("abcde"),
         "P.SetBeInvitedData(0,10,20,abc);P.SetBeInvitedData(1,11,21,abcde);P.SetBeInvitedDataEnd(1,2,3);"},
        {"InviteToTeam", ints({1, 2, 3, 0}), "P.SetBeInvitedDataEnd(1,2,3);"},
        {"CollLine", std::string(1, char(5)), "W.OpenCollProgressLine(5);"},
        {"CollLine1", std::string(1, char(5)), "W.OpenCollProgressLine(5);T.ShowTipFromId(-40019);"},
        {"EndCollLine", "", "W.CloseProgressLine2(3);", false},
        {"CollDlg", ints({4}), "W.GatherPrizePop(4,1);"},
        {"AddResOk", "", "W.CloseGatherPrizePop();", false},
        {"_SetOnePage", ints({0, 1, 2}), "", false},
        {"AidConfirm", aidConfirm(), "W.FindHelpApplicationFunc(5,2,nick,3,40,blade,6,9);"},
    };
    for (const Case& c : cases)
    {
        // fromServer waits for a marker call sent after the message, so an empty result means the
        // handler has run and logged nothing, not that it is still to run. Comparing the whole
        // text checks order and extra calls too.
        EXPECT_EQ(fromServer(c.message, c.payload), c.calls) << c.message << " of " << c.payload.size();
        // An empty payload can't be shortened: its size minus one wraps around and substr returns
        // it whole, so a message without data would make its normal call here.
        if (c.fixed)
            EXPECT_EQ(fromServer(c.message, c.payload.substr(0, c.payload.size() - 1)), "")
                << c.message << " one byte short";
    }
}

TEST_F(SelfMapTeam, MapAndMatchMessagesWriteTheUserRow)
{
    openShareRows();
    fromServer("SetMapID", ints({9}));
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(3), 9);
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(18), 1);
    fromServer("GameStart", ints({3, 8}));
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(3), 8);
    // Three bytes of a map 9 would put 9 back if they were read, so the 8 shows that they were
    // refused.
    fromServer("SetMapID", ints({9}).substr(0, 3));
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(3), 8);
}

TEST_F(SelfMapTeam, AnAreaChangeByTextReachesTheGroupAndThenTheBase)
{
    display->lml(selfmessages::recorders("G", {{"ServerChgArea", "v"}}, false).c_str());
    EXPECT_EQ(fromServer("ServerChgArea", text("a7")), "G.ServerChgArea(a7);");
    // Without its terminator the text is not read; the base still hears it.
    EXPECT_EQ(fromServer("ServerChgArea", "a7"), "");
    IOMSG msg{};
    msg.length = 3;
    const int id = script::idOf("ServerChgArea");
    // Naming the base class calls its netFun without virtual dispatch, so equal answers show that
    // the override returns the base's own answer, for a known message and for an unknown id.
    EXPECT_EQ(direct("ServerChgArea", text("a7")), self->KscCharacter::netFun(id, "a7", &msg));
    const int unknown = script::idOf("NoSuchSelfMessage");
    EXPECT_EQ(self->netFun(unknown, "a7", &msg), self->KscCharacter::netFun(unknown, "a7", &msg));
}

TEST_F(SelfMapTeam, AReadyMapFreesTheLastOneAndHandsTheMapToTheLoaders)
{
    display->lml(selfmessages::recorders("G", {{"OnLoading", "vvv"}, {"myloadmap", "v"}}, false).c_str());
    self->m_P2pPing = {{1, 10}};
    TBDATA::CDBRow& run = row("GameRunInfo", 0, "AIPack.mdb");
    const std::string logicMap = std::to_string(logic->GetMapIds()[0]);
    struct MapCase
    {
        int32_t mapType;
        int32_t map;
        std::string path;
        bool leavesPve;
    };
    ixCacheOfFile* memFiles = ixleafFactory::getInstance()->getMemFiles();
    // The fixture's mapdef table has a row for map 7 only, with the folder maps/m7; map 12 has
    // none, so its path starts straight at /AIInfo/.
    for (const MapCase& c : {MapCase{2, 12, "/AIInfo/", false}, MapCase{3, 7, "maps/m7/AIInfo/", true}})
    {
        self->m_MapType = c.mapType;
        // Even a memory file held until removed goes before the next map.
        ASSERT_EQ(memFiles->addMemFile("rc:/selfmap/kept.txt", "k", 1, 1, 0), 1);
        const std::string calls = fromServer("MapReady", ints({5, c.map}));
        const std::string map = std::to_string(c.map);
        EXPECT_EQ(calls.find("G.OnLoading(" + logicMap + "," + map + ",5);"), 0u) << calls;
        // The two calls are searched as one piece, so the area must follow the path directly. The
        // area is the map number with a zero after it: 120 for 12, 70 for 7.
        EXPECT_NE(calls.find("A.SetMapPath(" + c.path + "," + map + ");D.EnterArea(" + map + "0);"),
                  std::string::npos)
            << calls;
        EXPECT_EQ(calls.find("P.SelfLeavePVE(0);") != std::string::npos, c.leavesPve) << calls;
        EXPECT_EQ(calls.find("N.SelfLeavePVE(0);") != std::string::npos, c.leavesPve) << calls;
        EXPECT_EQ(calls.substr(calls.size() - std::string("G.myloadmap(" + map + ");").size()),
                  "G.myloadmap(" + map + ");");
        EXPECT_EQ(self->m_MapToken, 5);
        EXPECT_EQ(self->m_MapId, c.map);
        EXPECT_TRUE(self->m_P2pPing.empty());
        EXPECT_EQ(memFiles->find("rc:/selfmap/kept.txt"), nullptr);
        EXPECT_EQ(run.GetInt(1), 1);
        run.SetInt(1, 0);
    }
    // Seven of eight bytes: the new token 6 must not be taken although its own four bytes are
    // complete.
    EXPECT_EQ(fromServer("MapReady", ints({6, 9}).substr(0, 7)), "");
    EXPECT_EQ(self->m_MapToken, 5);
}

TEST_F(SelfMapTeam, APvpNoticeNamesBothRolesAndTheFirstOnesTeam)
{
    TBDATA::CDBRow& a = row("rolesvp", 31);
    a.SetString(3, "alpha");
    TBDATA::CDBRow& user = row("userscp", 31);
    user.SetInt(1, 31);
    user.SetInt(3, 6);
    // The second role has no row yet.
    EXPECT_EQ(fromServer("PVPMsgStr", ints({31, 32})), "");
    row("rolesvp", 32).SetString(3, "beta");
    EXPECT_EQ(fromServer("PVPMsgStr", ints({31, 32})), "U.SetPVPMsg(alpha,beta,6);");
    EXPECT_EQ(fromServer("PVPMsgStr", ints({31, 32}).substr(0, 7)), "");
}

TEST_F(SelfMapTeam, AMatchResultKeepsItsRowAndAimsTheCameraAtABossInThePlayersArea)
{
    openShareRows();
    self->m_ShareDt.rolescp.SetInt(9, 70);
    EXPECT_EQ(fromServer("Balance", ints({4})), "W.GameToGameBlance(4);");
    EXPECT_EQ(self->m_SettleState, 2);
    ASSERT_TRUE(self->m_GendUser && self->m_GendUser->IsValid());
    TBDATA::CDBRow* first = self->m_GendUser.get();

    script::VREFT<Item> boss(item(display.get(), "boss", "B", {}));
    boss->setObjectType(4);
    logic->AddUser(600, boss.get());
    TBDATA::CDBRow& bossRole = row("rolescp", 600);
    TBDATA::CDBRow& bossPos = row("role_pos_rote", 600);
    bossPos.SetFloat(1, 1.5f);
    bossPos.SetFloat(2, 2.5f);
    bossPos.SetFloat(3, -3.5f);
    // With this 1 set and the boss in area 71, no camera call comes; moving the boss to the
    // player's area 70 brings it.
    self->m_GendUser->SetInt(9, 1);
    bossRole.SetInt(9, 71);
    EXPECT_EQ(fromServer("Balance", ints({4})), "W.GameToGameBlance(4);");
    EXPECT_EQ(self->m_GendUser.get(), first);
    bossRole.SetInt(9, 70);
    EXPECT_EQ(fromServer("Balance", ints({5})), "W.GameToGameBlance(5);W.BalanceCam(boss,1.5,2.5,-3.5);");
    EXPECT_EQ(fromServer("Balance", "abc"), "");

    // The picked-up item's name goes into the result row.
    fromServer("_DropBItem", ints({3, 4}) + text("sword"));
    EXPECT_STREQ(self->m_GendUser->GetString(12), "sword");
    logic->DelUser(600);
}

TEST_F(SelfMapTeam, AHandOverSetsTheTargetsVariablesForTheScripts)
{
    fromServer("_ComeInRoom", comeInRoom("room2", 7001));
    auto var = [&](const char* name)
    {
        VREF v = windowA->getVar(name);
        // A variable that was not set reads as -999, which none of the expected values equals.
        return v ? v->to_long() : -999;
    };
    EXPECT_EQ(var("g_EctypeID"), 31);
    EXPECT_EQ(var("g_iPvpLoadMap"), 32);
    EXPECT_EQ(var("g_ToMapTp"), 4);
    // No field of the record holds a 1, so this value comes from the handler itself.
    EXPECT_EQ(var("g_ToSvTp"), 1);
}

TEST_F(SelfMapTeam, TakingControlOfAnNpcRecordsItInTheRoleRow)
{
    openShareRows();
    // The unknown NPC goes first, while column 23 is still 0, so a write on the failing path would
    // show.
    fromServer("_ControlNpc", ints({kNpc + 1}));
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(23), 0);
    fromServer("_ControlNpc", ints({kNpc}));
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(23), kNpc);
}

TEST_F(SelfMapTeam, TheStatisticsReplyCarriesThePeersPingsByPeerId)
{
    // Listed out of id order: the reply must give the pings as 30, 50, 90, for peers 3, 5, 9.
    self->m_P2pPing = {{9, 90}, {3, 30}, {5, 50}};
    fromServer("CollectInfo", ints({77}));
    const uint32_t reply = uint32_t(script::idOf("OnCollectInfo"));
    ASSERT_TRUE(server->WaitFor([&](const testserver::Received& r) { return r.id == reply; }));
    std::vector<testserver::Received> got;
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.id == reply)
            got.push_back(r);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, "hero");
    // Eight bytes come before the pings and each ping takes four: 8 + 3 * 4 = 20. The first four
    // give back the request's 77.
    ASSERT_EQ(got[0].data.size(), 20u);
    EXPECT_EQ(got[0].data.substr(0, 4), ints({77}));
    EXPECT_EQ(got[0].data.substr(8), ints({30, 50, 90}));
    // A request without its four bytes gets no reply.
    fromServer("CollectInfo", "abc");
    // A missing reply can't be waited for, so a few frames give a wrong one time to arrive before
    // the total is counted.
    frames(5);
    size_t replies = 0;
    for (const testserver::Received& r : server->ReceivedCalls())
        replies += r.id == reply;
    EXPECT_EQ(replies, 1u);
}

TEST_F(SelfMapTeam, APageOfAnyKindIsAppliedAndAnnounced)
{
    // The fourth number isn't passed on to the script but has to be there: the three-number case
    // in the table above logs nothing.
    EXPECT_EQ(fromServer("_SetOnePage", ints({5, 1, 2, 0})), "W.InitSuitAndHelpList(5,1,2);");
    EXPECT_EQ(fromServer("_SetOnePage", ints({0, 1, 2, 0})), "W.InitSuitAndHelpList(0,1,2);");
}

TEST_F(SelfMapTeam, AnAreaSetByTheServerReachesTheRoleRowThroughTheBase)
{
    openShareRows();
    self->m_ShareDt.rolescp.SetInt(9, 5);
    // Eleven of twelve bytes, though the area in the second number is complete; the column must
    // keep 5.
    fromServer("SetArea", ints({7, 70, 1}).substr(0, 11));
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(9), 5);
    fromServer("SetArea", ints({7, 70, 1}));
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(9), 70);
}
