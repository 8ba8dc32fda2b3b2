// FriendChatReport on the injected clock over the fixture's MsgChatReceive,
// its query texts with quoted names, and JidCollector.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "frame_harness.h"
#include "gameuidb.h"
#include "interface/friends/friendchatreport.h"
#include "interface/jidcollector/jidcollector.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"

namespace
{
class FriendReport : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        // The scripts below create FriendChatReport and JidCollector by name, so the classes must
        // be registered before any of them runs.
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        gameuidb::world();
        // Rows would carry over from one test to the next, so the table is emptied here and again
        // in TearDown, and the count is checked before anything relies on it.
        gameuidb::emptyTable("MsgChatReceive");
        ASSERT_EQ(gameuidb::rowCount("MsgChatReceive"), 0);
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        // The reporter counts the notices; the report's page procedure
        // writes down what it was given.
        run("class CountingReporter Item { var count = 0; void NewMsgCome() { count = count + 1; } }");
        // The report sits inside box, whose _reporter variable leads to the counter that the tests
        // read. LoadRelationChat joins its three arguments with bars, so one string comparison
        // checks them all.
        run("var rep = new CountingReporter;"
            "var box = new Item { var _reporter = rep;"
            "  var report = new FriendChatReport { var got = \"\";"
            "    void LoadRelationChat(n, q, f) { got = n + \"|\" + q + \"|\" + f; } }; };");
    }
    void TearDown() override
    {
        // The harness was given a plain pointer to the screen, so it goes before the tree is torn
        // down.
        harness.reset();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        gameuidb::emptyTable("MsgChatReceive");
    }
    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    long count() { return run("return rep.count;")->to_long(); }
    // Frames every 100 ms for the time given.
    void play(int ms)
    {
        // The clock moves before each frame, so the frame already sees the new time. A time that
        // is not a multiple of 100 is rounded up: 250 plays three frames.
        for (int t = 0; t < ms; t += 100)
        {
            platform_win::AdvanceClock(100);
            harness->frame();
        }
    }
    std::unique_ptr<frameharness::FrameHarness> harness;
};

TEST_F(FriendReport, TheOpenConversationsPartnerRaisesNothingAnotherSenderWithinASecond)
{
    run("var _MsgWhoName = \"Bob\";");
    gameuidb::addMessage(1, "Bob", "bob@chat/home");
    gameuidb::addMessage(2, "Bob", "bob@chat/home");
    // Three seconds span several of the one-second checks, so a count of zero means the rows were
    // passed over and not that no check was due.
    play(3000);
    EXPECT_EQ(count(), 0);
    gameuidb::addMessage(3, "Carol", "carol@chat/home");
    play(1000);
    // Only a lower bound, because the test doesn't fix where in the second the check falls.
    EXPECT_GE(count(), 1);
}

TEST_F(FriendReport, WithNoConversationOpenEveryRowRaisesANoticeEverySecond)
{
    run("var _MsgWhoName = \"\";");
    play(1500);
    EXPECT_EQ(count(), 0);
    gameuidb::addMessage(1, "Bob", "bob@chat/home");
    play(1000);
    // The count so far is the base for the exact steps that follow, one more for each second
    // played.
    const long first = count();
    EXPECT_GE(first, 1);
    play(1000);
    // The row is still in the table, and a waiting row is reported again at each check until it is
    // gone.
    EXPECT_EQ(count(), first + 1);
    play(1000);
    EXPECT_EQ(count(), first + 2);
    gameuidb::emptyTable("MsgChatReceive");
    play(2000);
    EXPECT_EQ(count(), first + 2);
}

TEST_F(FriendReport, WithoutTheWindowsVariableNothingIsChecked)
{
    // _MsgWhoName is not set at all here. That differs from an empty name, with which this same
    // row would raise notices.
    gameuidb::addMessage(1, "Bob", "bob@chat/home");
    play(3000);
    EXPECT_EQ(count(), 0);
}

TEST_F(FriendReport, ANameWithAQuoteIsQuotedDoubledAndSelectsExactlyItsRows)
{
    // Inside an SQL literal a quote is written twice; left single, the one in O'Neil would end the
    // literal after the O.
    const std::string query = FriendChatReport::SenderQuery("O'Neil");
    EXPECT_EQ(query, "SELECT * FROM MsgChatReceive WHERE senderName='O''Neil' ORDER BY sort ASC");
    // Inserted as 4, 2, 3, 1, so getting 3 before 4 below can only come from the ordering by sort.
    // O'Neilson is there to show that the name is matched whole and not by its beginning.
    gameuidb::addMessage(4, "O'Neil", "oneil@chat/a");
    gameuidb::addMessage(2, "Bob", "bob@chat/home");
    gameuidb::addMessage(3, "O'Neil", "oneil@chat/b");
    gameuidb::addMessage(1, "O'Neilson", "x@chat");
    xref<TBDATA::CDBTable> rows(new TBDATA::CDBTable());
    rows->Select(gameuidb::kDb, query.c_str());
    ASSERT_EQ(rows->GetRowCount(), 2);
    EXPECT_EQ(rows->GetRow(0)->GetInt(0), 3);
    EXPECT_EQ(rows->GetRow(1)->GetInt(0), 4);
    EXPECT_STREQ(rows->GetRow(0)->GetString(2), "O'Neil");
    // With O'Neil's conversation open, Bob's and O'Neilson's rows wait.
    EXPECT_TRUE(FriendChatReport::OthersWaiting("O'Neil"));
    gameuidb::emptyTable("MsgChatReceive");
    gameuidb::addMessage(5, "O'Neil", "oneil@chat/a");
    // Only O'Neil's own row is left: nobody else waits while his conversation is open, but the
    // same row counts when none is.
    EXPECT_FALSE(FriendChatReport::OthersWaiting("O'Neil"));
    EXPECT_TRUE(FriendChatReport::OthersWaiting(""));
}

TEST_F(FriendReport, GetMsgHandsTheOldestSendersConversationToThePage)
{
    auto* report = dynamic_cast<FriendChatReport*>(run("return box.report;").get());
    ASSERT_NE(report, nullptr);
    // With no rows GetMsg answers with an error and never calls the page procedure, so got keeps
    // its empty start value.
    EXPECT_TRUE(report->fun("GetMsg", script::ARGS()).isError());
    EXPECT_EQ(std::string(run("return box.report.got;")->to_string()), "");
    gameuidb::addMessage(9, "Carol", "carol@chat/home");
    // Added second but with the lower sort number, 7 against 9, so the oldest message is chosen by
    // sort and not by insertion.
    gameuidb::addMessage(7, "O'Neil", "oneil@chat/pc");
    EXPECT_FALSE(report->fun("GetMsg", script::ARGS()).isError());
    EXPECT_EQ(
        std::string(run("return box.report.got;")->to_string()),
        "O'Neil|SELECT * FROM MsgChatReceive WHERE senderName='O''Neil' ORDER BY sort ASC|oneil@chat/pc");
}

TEST_F(FriendReport, JidCollectorKeepsTheLastJidOfAKey)
{
    run("var j = new JidCollector; j.AddMap(\"Bob\", \"bob@chat/one\"); j.AddMap(\"Bob\", "
        "\"bob@chat/two\");");
    EXPECT_EQ(std::string(run("return j.GetJid(\"Bob\");")->to_string()), "bob@chat/two");
    EXPECT_EQ(std::string(run("return j.GetJid(\"Nobody\");")->to_string()), "");
    auto* j = dynamic_cast<JidCollector*>(windowA->getObjectOfValue("j"));
    ASSERT_NE(j, nullptr);
    // A key without a jid is an error and stores nothing, as the lookup after it shows.
    EXPECT_TRUE(j->fun("AddMap", script::ARGS("Carol")).isError());
    EXPECT_EQ(j->GetJid("Carol"), "");
    // Unlike AddMap, GetJid without its argument still gives a value, an empty string, the same
    // answer as for an unknown key.
    script::CFUNRESULT none = j->fun("GetJid", script::ARGS());
    ASSERT_TRUE(none.hasValue());
    EXPECT_EQ(std::string(none.value()->to_string()), "");
}
} // namespace
