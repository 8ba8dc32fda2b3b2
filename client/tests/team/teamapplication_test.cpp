// Join requests through a gml page on the fake clock: their rows in
// team_application, the applications button, the 30-second expiry (also
// across the 32-bit clock's wrap) and the answers on the loopback test game
// server.
#include <string>

#include "interface/game/teamapplication.h"
#include "teamtree.h"

namespace
{
// The object's two procedures append to one string in the order they run, so a test can check both
// what was called and the sequence, as in "del(401)btn(0)".
const char kPage[] = R"gml(a = new TeamApplication {
    var log = "";
    void DelPlayer(id) { log = log + "del(" + id + ")"; }
    void AvailableApplicationBtn(v) { log = log + "btn(" + v + ")"; }
};
)gml";

class TeamApplicationTest : public teamtree::TeamTree
{
protected:
    void SetUp() override
    {
        TeamTree::SetUp();
        room->lml(kPage);
        requests = dynamic_cast<TeamApplication*>(room->getObjectOfValue("a"));
        ASSERT_NE(requests, nullptr);
    }
    void TearDown() override
    {
        // Drops the fixture's reference before the base tears down the tree that the page's object
        // was made in.
        requests = nullptr;
        TeamTree::TearDown();
    }
    // An applicant with its role rows: definition, level, name.
    void applicant(int32_t id, int32_t definition, int32_t level, const char* name)
    {
        row("rolescp", id).SetInt(5, definition);
        // The reference stays valid while more rows are made, because the fixture keeps them in a
        // deque that only grows at its end until teardown.
        TBDATA::CDBRow& svp = row("rolesvp", id);
        svp.SetInt(5, level);
        svp.SetString(3, name);
    }
    // Reading also clears the string, so each comparison sees just the calls since the previous
    // one.
    std::string log()
    {
        const std::string l = text("return a.log;");
        room->lml("a.log = \"\";");
        return l;
    }
    static int column(int32_t id, int c) { return peek("team_application", id, teamtree::kGameUi).GetInt(c); }

    script::VREFT<TeamApplication> requests;
};

TEST_F(TeamApplicationTest, ARequestFillsItsRowAndARenewalRewritesIt)
{
    struct Case
    {
        int32_t definition;
        // Expected column 1: a definition above 50 is stored less 50 (55 gives 5, 51 gives 1),
        // while 50 itself and lower values are stored unchanged.
        int32_t written;
    } const definitions[] = {{55, 5}, {50, 50}, {51, 1}, {3, 3}};
    // Incremented before use, so the applicants are 301 to 304; 301 is the one renewed below.
    int32_t id = 300;
    for (const Case& c : definitions)
    {
        SCOPED_TRACE(c.definition);
        applicant(++id, c.definition, 17, "Wen");
        room->lml(("a.AddData(" + std::to_string(id) + ", 9);").c_str());
        const TBDATA::CDBRow r = peek("team_application", id, teamtree::kGameUi);
        ASSERT_TRUE(r.IsReady());
        EXPECT_EQ(r.GetInt(1), c.written);
        EXPECT_EQ(r.GetInt(2), 17);
        EXPECT_STREQ(r.GetString(3), "Wen");
        EXPECT_EQ(r.GetInt(4), 9);
        EXPECT_EQ(r.GetInt(5), 0);
    }
    EXPECT_EQ(requests->requestCount(), 4u);
    // The same applicant again: one request, the row rewritten.
    TBDATA::CDBRow svp = peek("rolesvp", 301);
    // Writes through a second view of the same row; the renewal must read the role rows again for
    // the new level 18 to replace 17.
    svp.SetInt(5, 18);
    room->lml("a.AddData(301, 4);");
    EXPECT_EQ(requests->requestCount(), 4u);
    EXPECT_EQ(column(301, 2), 18);
    EXPECT_EQ(column(301, 4), 4);
    EXPECT_EQ(alerts("TeamApplication::AddData"), 0);
}

TEST_F(TeamApplicationTest, TheButtonHearsOnlyWhenTheListTurnsEmptyOrNot)
{
    applicant(401, 2, 1, "A");
    applicant(402, 2, 1, "B");
    // Traced by request count: 0 to 1 gives btn(1), 1 to 2 and the renewal give nothing, 2 to 1
    // gives only del(402), and 1 to 0 gives del(401) followed by btn(0).
    struct Case
    {
        const char* call;
        const char* log;
    } const cases[] = {
        {"a.AddData(401, 0);", "btn(1)"},
        {"a.AddData(402, 0);", ""},
        {"a.AddData(401, 0);", ""},
        {"a.Refuse(1, 402);", "del(402)"},
        // An applicant without a request: no procedure, yet the answer goes.
        {"a.Refuse(1, 999);", ""},
        {"a.Agree(1, 401);", "del(401)btn(0)"},
        {"a.Agree(1, 401);", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        room->lml(c.call);
        EXPECT_EQ(log(), c.log);
        // Views of the test's own keep the rows once the requests let go.
        if (c.call == cases[1].call)
            for (int32_t id : {401, 402})
                rows.push_back(peek("team_application", id, teamtree::kGameUi));
    }
    // A finished request's row says so.
    EXPECT_EQ(column(401, 5), 1);
    EXPECT_EQ(column(402, 5), 1);
    EXPECT_EQ(requests->buttonState(), 0);
}

TEST_F(TeamApplicationTest, ARequestExpiresOnTheUpdateAfterThirtySecondsAlsoAcrossTheClocksWrap)
{
    applicant(501, 2, 1, "A");
    // In the second pass 501 starts 10,000 ms before the wrap and 502 exactly on it. At 501's
    // expiry the low 32 bits read 20,001, less than its start, so the age has to come from a
    // difference that survives the wrap.
    applicant(502, 2, 1, "B");
    // Starts: the ordinary clock, and 10 s before the 32-bit wrap.
    for (uint64_t start : {uint64_t(200000), (uint64_t(1) << 32) - 10000})
    {
        SCOPED_TRACE(start);
        platform_win::UseFakeClock(start);
        step(0);
        room->lml("a.AddData(501, 0);");
        step(10000);
        room->lml("a.AddData(502, 0);");
        room->lml("a.log = \"\";");
        step(20000); // 501 at 30,000 ms: stays
        EXPECT_EQ(requests->requestCount(), 2u);
        step(1); // 30,001 ms
        EXPECT_EQ(log(), "del(501)");
        EXPECT_EQ(requests->requestCount(), 1u);
        // A renewal starts 502's thirty seconds again.
        room->lml("a.AddData(502, 0);");
        // Without the renewal 502 would be 49,999 ms old by now and gone; renewed, it is 29,999 ms
        // old, and the next step takes it to 30,001.
        step(29999);
        EXPECT_EQ(requests->requestCount(), 1u);
        step(2);
        EXPECT_EQ(log(), "del(502)btn(0)");
        // The list must be empty here, since the next pass reuses both ids with a new clock.
        EXPECT_EQ(requests->requestCount(), 0u);
    }
}

TEST_F(TeamApplicationTest, AnswersGoToTheServerAsTextWithItsTerminator)
{
    makeSelf(77);
    const uint64_t before = flow();
    // No AddData came before this, so an answer is sent even for an applicant without a request.
    room->lml("a.Agree(77, 1234);");
    EXPECT_EQ(flow() - before, 12u);
    ASSERT_TRUE(until([&] { return server->CountOf("RequestResult") == 1; }));
    // The explicit length keeps the terminator in the expected text: six characters plus the zero
    // make 7, and "1234,-1" makes 8.
    EXPECT_EQ(last("RequestResult")->data, std::string("1234,1\0", 7));
    EXPECT_EQ(last("RequestResult")->target, "hero");
    room->lml("a.Refuse(77, 1234);");
    EXPECT_EQ(flow() - before, 24u);
    ASSERT_TRUE(until([&] { return server->CountOf("RequestResult") == 2; }));
    EXPECT_EQ(last("RequestResult")->data, std::string("1234,-1\0", 8));
    EXPECT_EQ(alerts("没有找到self"), 0);
}

TEST_F(TeamApplicationTest, WithoutTheOwnBodyAnAnswerIsReportedAndTheRequestIsGone)
{
    applicant(601, 2, 1, "A");
    // Agree removes the request although nothing can be sent, and Refuse then still reports the
    // missing body with no request left.
    room->lml("a.AddData(601, 0); a.Agree(55, 601); a.Refuse(56, 601);");
    EXPECT_EQ(alerts("TeamApplication::Agree没有找到self，selfid为 55"), 1);
    EXPECT_EQ(alerts("TeamApplication::Refuse没有找到self，selfid为 56"), 1);
    EXPECT_EQ(requests->requestCount(), 0u);
    // Gives a wrongly sent message time to arrive before the count is checked.
    frames(5);
    EXPECT_EQ(server->CountOf("RequestResult"), 0u);
}

TEST_F(TeamApplicationTest, MissingRoleRowsAreReportedAndTheRequestStays)
{
    room->lml("a.AddData(701, 3);");
    EXPECT_EQ(alerts("TeamApplication::AddData 从rolescp中找id为701的记录没有找到"), 1);
    EXPECT_EQ(requests->requestCount(), 1u);
    EXPECT_EQ(log(), "btn(1)");
    TBDATA::CDBRow& scp = row("rolescp", 702);
    scp.SetInt(5, 60);
    room->lml("a.AddData(702, 3);");
    EXPECT_EQ(alerts("TeamApplication::AddData 从rolesvp中找id为702的记录没有找到"), 1);
    EXPECT_EQ(requests->requestCount(), 2u);
    // The definition is written before the missing rolesvp row is reported: 60 is stored as 10.
    EXPECT_EQ(column(702, 1), 10);
    EXPECT_TRUE(requests->fun("AddData", script::ARGS(1L)).isError());
    EXPECT_TRUE(requests->fun("Agree", script::ARGS(1L)).isError());
    EXPECT_TRUE(requests->fun("Refuse", script::ARGS()).isError());
}
} // namespace
