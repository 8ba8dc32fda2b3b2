// The player's character's server messages, handed to its netFun as the
// game connection hands them: the rows they write and the calls the
// partner items log, one table of cases per group of messages, and the
// payloads one byte short of their layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "entrytree.h"
#include "game/user/ksselfmsgs.h"

namespace
{
using entrytree::Entry;
using entrytree::g_log;
using entrytree::ints;

constexpr int32_t kUser = 9001;
// The role id of a default Entry, so the rows opened in SetUp and the id set there by hand belong
// to the same role.
constexpr int32_t kRole = 7001;

// An NPC brain that logs the events it hears.
class Brain : public Item, public IAIControl
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The cast picks the IAIControl part of the object, whose address differs from that of the
        // Item part; a plain this in the void pointer would make the caller use the wrong table of
        // methods. A null out goes on to the base.
        if (out && id == IAIControl::kId)
        {
            *out = static_cast<IAIControl*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void PostEvent(const AIEventInfo* info, Item*) override { g_log.push_back("brain." + info->name); }
};

// Counts the messages handed on below the character.
class HandedOn : public Item
{
public:
    long netFun(int id, const char*, IOMSG*) override
    {
        // The id is recorded and the base is not called, so a message ends here. Ids stay in order
        // of arrival, which makes back() the latest.
        ids.push_back(id);
        return 1;
    }
    std::vector<int> ids;
};

std::string text(const char* t)
{
    // The terminating zero is part of the payload. Cutting the last byte of such a message
    // therefore removes just the terminator, which is what the short-payload test relies on.
    return std::string(t, std::strlen(t) + 1);
}

// Starts from a character that has had its entry but not the role's load. deliver returns what
// netFun answers, 1 for nearly all messages here, so that answer alone does not tell whether a
// message took effect; the calls and rows do.
class SelfMessages : public entrytree::EntryTree
{
protected:
    void SetUp() override
    {
        EntryTree::SetUp();
        Entry e;
        // The player's rows, as the entry opens them.
        ASSERT_EQ(deliver("SelfInit", e.bytes()), 1);
        ASSERT_TRUE(self->m_ShareDt.rolesvp.IsReady());
        // LoadRoleOk would normally set this id, but the fixture does not send it. The log is
        // cleared last so that the calls of the entry do not show up in a test's expectations.
        self->m_RoleId = kRole;
        self->SetFsm(fsm.get());
        g_log.clear();
    }
    // The calls of the window, the group, the tip manager and the game UI.
    static std::vector<std::string> calls()
    {
        return logged({"window.", "hero.", "tips.", "gameui.", "brain."});
    }
};
} // namespace

TEST_F(SelfMessages, TheCharactersOwnValues)
{
    // The cases run in order on one character and its rows are not reset, so the column checks
    // after the loop see the last value written. The money messages carry change, new amount and a
    // flag for the chat line: {-50, 950, 1} reports 50 without its sign, {50, 1000, 0} reports
    // nothing.
    const struct
    {
        const char* name;
        std::string payload;
        std::vector<std::string> calls;
    } cases[] = {
        {"_ChgMoney", ints({-50, 950, 1}), {"window.WriteChatById(30123,50)"}},
        {"_ChgMoney", ints({50, 1000, 0}), {}},
        {"_ChgToken", ints({5, 15, 1}), {"window.WriteChatById(30143,5)"}},
        {"_ChgTicket", ints({-2, 3, 1}), {"window.WriteChatById(42213,2)"}},
        {"_AddExp", ints({25, 400}), {"window.WriteChatById(30121,25)"}},
        {"_AddExpNoTip", ints({25, 425}), {}},
        {"LevelUp",
         ints({6, 1, 2, 500}),
         {"window.OnLevelUp(6)", "window.WriteChatById(30120,6)", "window.LvlupFunc(6)"}},
        {"CancelDuel", "", {"hero.CancelDuel()"}},
        {"InviteDuel", ints({44}), {"hero.InviteDuel(44)"}},
        {"InviteDuelFail", ints({45}), {"hero.InviteDuelFail(45)"}},
        {"_stocKillTeachBoss", ints({3}), {"window.KillTeachBoss(3)"}},
        {"TmPresOver", ints({1, 2}), {"window.TimerPresentOver(1,2)"}},
        {"TmPresStart", ints({9}), {"window.TimerPresent(9)"}},
        {"FcmMsg", ints({1, 2}), {"window.ShowFcmMsg(1,2)"}},
        {"ErrMsg", ints({11001}), {"tips.ShowTipFromId(11001)"}},
        {"ErrMsgStr", ints({11002}) + text("gone"), {"tips.ShowTipFromId(11002,gone)"}},
        {"_FirstEvt", ints({8, 11003}), {"tips.ShowTipFromId(11003,8)"}},
        {"MsgErr", ints({4}), {"window.GameToChannelChoose()", "tips.ShowTipFromId(11039)"}},
        {"OnCopyNpcRoleEquipFinish", "", {"window.OnCopyNpcRoleEquipFinish()"}},
        {"SetPackContent",
         ints({2, 1, 2, 3, 4}),
         {"window.SetVarPackContent(1,2)", "window.SetVarPackContent(3,4)"}},
        {"SetPackContent", ints({0}), {}},
        // A count beyond the pairs that came: none of them.
        {"SetPackContent", ints({3, 1, 2, 3, 4}), {}},
        {"_GetWorkData", ints({1, 5}), {}},
        {"_GetWorkData", ints({1, 5, 6}), {"window.OnGetWorkData(5,6)"}},
        {"SetUserInfo", ints({3}), {}},
        {"_QGame", "", {}},
        {"_QueueMsg", text("wait"), {}},
    };
    for (const auto& c : cases)
    {
        g_log.clear();
        EXPECT_EQ(deliver(c.name, c.payload), 1) << c.name;
        EXPECT_EQ(calls(), c.calls) << c.name;
    }
    // 1000 comes from the second _ChgMoney, the one without a chat line: the flag holds back the
    // text, not the write.
    EXPECT_EQ(self->m_ShareDt.rolesvp.GetInt(12), 1000);
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(15), 15);
    EXPECT_EQ(self->m_ShareDt.usersvp.GetInt(14), 3);
    // The level-up came last with its experience.
    EXPECT_EQ(self->m_ShareDt.rolesvp.GetInt(4), 500);
    EXPECT_EQ(self->m_SelfDt.GetInt(8), 6);
    // Without a payload: nothing, and the pack content answers -1.
    g_log.clear();
    // The last argument false means that no payload comes at all, which differs from the empty
    // payload CancelDuel gets in the table.
    EXPECT_EQ(deliver("SetPackContent", "", false), -1);
    for (const char* name : {"InviteDuel", "_ChgMoney", "LevelUp", "MsgErr", "_GetWorkData", "SelfInit"})
        EXPECT_EQ(deliver(name, "", false), 1) << name;
    EXPECT_TRUE(calls().empty());
}

TEST_F(SelfMessages, AFixedLayoutOneByteShortIsIgnored)
{
    // These payloads are complete and lose their last byte in the loop. For SetPackContent that
    // breaks the one pair its count announces, and for the text messages it removes the
    // terminator.
    const std::pair<const char*, std::string> full[] = {
        {"InviteDuel", ints({1})},
        {"InviteDuelFail", ints({1})},
        {"_FirstEvt", ints({1, 2})},
        {"LevelUp", ints({6, 1, 2, 500})},
        {"_AddExp", ints({1, 2})},
        {"_AddExpNoTip", ints({1, 2})},
        {"_ChgMoney", ints({1, 2, 1})},
        {"_ChgToken", ints({1, 2, 1})},
        {"_ChgTicket", ints({1, 2, 1})},
        {"_stocKillTeachBoss", ints({1})},
        {"_stocSMonitorBoss", ints({1, 2})},
        {"GainDesi", ints({1})},
        {"TmPresOver", ints({1, 2})},
        {"TmPresStart", ints({1})},
        {"MsgErr", ints({1})},
        {"LoadRoleOk", ints({1, 2})},
        {"FcmMsg", ints({1, 2})},
        {"ErrMsg", ints({1})},
        {"ErrMsgStr", ints({1}) + text("a")},
        {"_QueueMsg", text("a")},
        {"SetPackContent", ints({1, 2, 3})},
        {"_GetWorkData", ints({1, 2, 3})},
        {"_setstallconfig", ints({1, 2})},
        {"_CampaignChg", ints({1, 2})},
        {"InceptTaskOK1", ints({1})},
        {"TASKF", ints({1})},
        {"TaskQuit", ints({1})},
        {"TaskComplete", ints({1})},
        {"SubmitTask", ints({1})},
        {"_Subject", std::string("\x01", 1) + ints({7})},
        {"QuestRet", ints({1}) + text("a")},
        {"SimQuestRet", ints({1}) + text("a")},
    };
    // Taken before the loop, because a cut message that was still read would show here: _ChgMoney
    // would write 2 to the column, and a completed task could make the bit array grow. The role id
    // check covers LoadRoleOk in the same way.
    const int32_t money = self->m_ShareDt.rolesvp.GetInt(12);
    const int bits = self->m_UserTaskCompleteDt.BitCount();
    for (const auto& [name, payload] : full)
    {
        g_log.clear();
        EXPECT_EQ(deliver(name, payload.substr(0, payload.size() - 1)), 1) << name;
        EXPECT_TRUE(calls().empty()) << name;
    }
    EXPECT_EQ(self->m_ShareDt.rolesvp.GetInt(12), money);
    EXPECT_EQ(self->m_UserTaskCompleteDt.BitCount(), bits);
    EXPECT_EQ(self->m_RoleId, kRole);
    VREF price = windowA->getVar("g_stallcreateprice");
    EXPECT_FALSE(price);
    // The stall settings want exactly two numbers.
    EXPECT_EQ(deliver("_setstallconfig", ints({1, 2, 3})), 1);
    EXPECT_FALSE(windowA->getVar("g_stallcreateprice"));
    EXPECT_EQ(deliver("_setstallconfig", ints({300, 5})), 1);
    EXPECT_EQ(windowA->getVar("g_stallcreateprice")->to_long(), 300);
    EXPECT_EQ(windowA->getVar("g_stallTax")->to_long(), 5);
}

TEST_F(SelfMessages, StatesTheDeadFlagAndScripts)
{
    // The state number comes as decimal text, not as four bytes, and reading stops at the first
    // character that is no digit: "12abc" switches to 12.
    EXPECT_EQ(deliver("_stocClearSet", "12abc"), 1);
    EXPECT_EQ(fsm->switches, std::vector<int>{12});
    // The dead take no server state.
    self->m_ShareDt.rolescp.SetBOOL(14, true);
    EXPECT_EQ(deliver("stocServerset", "13"), 1);
    EXPECT_EQ(fsm->switches, std::vector<int>{12});
    self->m_ShareDt.rolescp.SetBOOL(14, false);
    EXPECT_EQ(deliver("stocServerset", "13"), 1);
    EXPECT_EQ(fsm->switches, (std::vector<int>{12, 13}));
    // Without a state machine the message is still answered with 1 and nothing is switched.
    self->m_pFsm = nullptr;
    EXPECT_EQ(deliver("_stocClearSet", "14"), 1);

    // The variables and the function are defined on the group, so a script sent by NetScript has
    // to run there to change ran or got. In "Greet,hi" the comma parts the function's name from
    // its argument.
    hero->lml("var ran = 0;\nvar got = \"\";\nvoid Greet(p) { got = p; }\n");
    // One text runs as script on the group, two call its function.
    EXPECT_EQ(deliver("NetScript", text("ran = 5;")), 1);
    EXPECT_EQ(hero->getVar("ran")->to_long(), 5);
    EXPECT_EQ(deliver("NetScript", text("Greet,hi")), 1);
    EXPECT_STREQ(hero->getVar("got")->to_string().str(), "hi");
    // From a peer (no game connection) nothing runs.
    IOMSG peer;
    // The message holds just a pointer to the bytes, so this string has to outlive the netFun
    // call. ran keeps the 5 from the earlier script; 9 would mean that the peer's text had run.
    const std::string again = text("ran = 9;");
    peer.data = again.data();
    peer.length = int32_t(again.size());
    EXPECT_EQ(self->netFun(script::ScrivoObject::hascord("NetScript", -1), peer.data, &peer), 1);
    EXPECT_EQ(hero->getVar("ran")->to_long(), 5);
}

TEST_F(SelfMessages, ACombatRecordOfAnOddLengthStillTellsTheHitter)
{
    script::VREFT<Item> npc(new Item());
    npc->setObjectType(2);
    npc->setParent(display.get(), nullptr);
    Brain* brain = add(new Brain(), npc.get());
    // The brain is reached through the variable _ai of the item registered under the hitter's id,
    // so the variable and the AddUser entry are both needed for the event to arrive.
    npc->setVar("_ai", brain);
    logic->AddUser(4401, npc.get());
    // Five numbers and two more bytes make 22. The hitter is the first number, so it can be told
    // even though the end of the record is incomplete. The second record is 24 bytes long but
    // names hitter 0, and no brain hears of it.
    std::string record = ints({4401, 0, 0, 0, 0}) + "xy";
    ASSERT_EQ(record.size(), 22u);
    EXPECT_EQ(deliver("_FInfo", record), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"brain.HitRole"});
    g_log.clear();
    EXPECT_EQ(deliver("_FInfo", ints({0, 0, 0, 0, 0, 0})), 1);
    EXPECT_TRUE(calls().empty());
    // Order matters: the variable that refers to the brain and the entry in the logic map go
    // first, then the item itself, so the map is not left with the id of a deleted item.
    npc->_tidyVar();
    logic->DelUser(4401);
    npc->del();
}

TEST_F(SelfMessages, WatchingABossNeedsOne)
{
    // 77 is the boss watched so far. Neither an end message with an empty payload nor a start
    // message with the numbers 0 and 5 may change it.
    self->m_MBossID = 77;
    EXPECT_EQ(deliver("_stocEMonitorBoss", ""), 1);
    EXPECT_EQ(self->m_MBossID, 77);
    EXPECT_EQ(deliver("_stocSMonitorBoss", ints({0, 5})), 1);
    EXPECT_EQ(self->m_MBossID, 77);
}

TEST_F(SelfMessages, TheAreaChangeAlsoReachesTheBaseAndUnknownNamesGoThere)
{
    HandedOn* below = add(new HandedOn(), self.get());
    // Makes the base pass messages on to children, so an id that turns up in below proves that the
    // message got as far as the base.
    self->setAutoNetFunToAllSub(true);
    const int area = script::ScrivoObject::hascord("ServerChgArea", -1);
    EXPECT_EQ(deliver("ServerChgArea", ints({1, 2, 3})), 1);
    EXPECT_EQ(below->ids, std::vector<int>{area});
    // A message of the base: the area column.
    EXPECT_EQ(deliver("_stocAreaChg", ints({4321})), 1);
    EXPECT_EQ(self->m_ShareDt.rolescp.GetInt(9), 4321);
    // A name nobody knows goes down to the children.
    deliver("NoSuchMessage", "");
    EXPECT_EQ(below->ids.back(), script::ScrivoObject::hascord("NoSuchMessage", -1));
    // The player's own handlers keep the clear-set from the base.
    const size_t before = below->ids.size();
    deliver("_stocClearSet", "3");
    EXPECT_EQ(below->ids.size(), before);
}

TEST_F(SelfMessages, EveryNameHasAHandlerInItsPlace)
{
    // The first, one middle and the last place are pinned by name, so a name added, removed or
    // moved in the list shows up here and not as a message handled by its neighbour.
    ASSERT_EQ(ksSelf::netFunIds().size(), 82u);
    EXPECT_EQ(ksSelf::netFunIds()[0], script::ScrivoObject::hascord("CancelDuel", -1));
    EXPECT_EQ(ksSelf::netFunIds()[31], script::ScrivoObject::hascord("SelfInit", -1));
    EXPECT_EQ(ksSelf::netFunIds()[81], script::ScrivoObject::hascord("_GetWorkData", -1));
    // Looking up each id has to lead back to its own place. Two names with the same id would fail,
    // since one lookup cannot give both places.
    for (size_t i = 0; i < ksselfmsgs::mCount; ++i)
        EXPECT_EQ(ksselfmsgs::kDispatch.indexOf(ksSelf::netFunIds()[i]), int(i)) << ksselfmsgs::kNames[i];
    // Every handler takes any payload of its message: no crash on none, on
    // a byte or on a long run of bytes.
    const std::string bytes(300, '\x7f');
    for (size_t i = 0; i < ksselfmsgs::mCount; ++i)
    {
        const std::string name(ksselfmsgs::kNames[i]);
        if (name == "SelfInit" || name == "NetScript" || name == "SetUserInfo" || name == "_SetAchi" ||
            name == "_AchiOk" || name == "iSetNetDBRow" || name == "SendChatInfo")
            continue;
        deliver(name.c_str(), "", false);
        deliver(name.c_str(), "\x01");
        deliver(name.c_str(), bytes);
    }
}

TEST_F(SelfMessages, TasksCampaignsAndQuestions)
{
    for (int32_t id : {31, 32, 70})
        row("Task", id, entrytree::kGameDb).SetInt(1, 1);
    // Tasks 12 and 13 differ in column 1, the value that decides which of them EverydayTask marks
    // below.
    TBDATA::CDBRow& daily = row("Task", 12, entrytree::kGameDb);
    daily.SetInt(1, 1);
    TBDATA::CDBRow& other = row("Task", 13, entrytree::kGameDb);
    other.SetInt(1, 0);
    row("Campaign", 501, entrytree::kGameDb);
    row("Campaign", 502, entrytree::kGameDb);

    // The array grows in steps of 32 bits to the first size that holds the id: 31 fits in 32, 32
    // needs 64, and 70 needs 96.
    const struct
    {
        int32_t id;
        int bits;
    } submits[] = {{31, 32}, {32, 64}, {70, 96}};
    for (const auto& s : submits)
    {
        // Starts each case with an empty array, so the size measured is what this id alone
        // required and not what an earlier case left.
        self->m_UserTaskCompleteDt = BitArray();
        g_log.clear();
        EXPECT_EQ(deliver("SubmitTask", ints({s.id})), 1);
        EXPECT_EQ(self->m_UserTaskCompleteDt.BitCount(), s.bits) << s.id;
        EXPECT_EQ(self->m_UserTaskCompleteDt.Test(s.id), 1) << s.id;
        EXPECT_EQ(calls(), std::vector<std::string>{"window.OnTaskComplete(" + std::to_string(s.id) + ")"});
    }
    EXPECT_EQ(deliver("SubmitTask", ints({-4})), 1);

    EXPECT_EQ(deliver("TASKF", ints({31})), 1);
    // The key is passed by address, so the 31 is taken from the table above. A second handle on
    // the row shows what TASKF wrote; the update counter can be compared exactly because no update
    // runs in between.
    TBDATA::CDBRow& t31 = rows.emplace_back(entrytree::kGameDb, "Task", 0, &submits[0].id, 0);
    EXPECT_TRUE(t31.GetBOOL(22));
    EXPECT_EQ(t31.GetInt(23), int32_t(self->getUpdateCount()));

    g_log.clear();
    // A count of 0 lists no tasks, and column 22 is set for task 12 but not for 13. The next
    // message lists task 12, which clears the column again. The byte 2 goes to the window as the
    // second value.
    EXPECT_EQ(deliver("EverydayTask", ints({0}) + std::string("\x02", 1)), 1);
    EXPECT_TRUE(daily.GetBOOL(22));
    EXPECT_FALSE(other.GetBOOL(22));
    EXPECT_EQ(calls(), std::vector<std::string>{"window.OnCompletedNum(0,2)"});
    EXPECT_EQ(deliver("EverydayTask", ints({1}) + std::string("\x02", 1) + ints({12})), 1);
    EXPECT_FALSE(daily.GetBOOL(22));

    // Two ids in ten bytes; an unknown campaign is not recorded.
    EXPECT_EQ(deliver("_CampaignInit", ints({501, 502}) + "zz"), 1);
    EXPECT_EQ(ksSelf::CampaignState(501), 1);
    EXPECT_EQ(ksSelf::CampaignState(502), 1);
    EXPECT_EQ(deliver("_CampaignChg", ints({502, 2})), 1);
    EXPECT_EQ(deliver("_CampaignChg", ints({999, 2})), 1);
    EXPECT_EQ(ksSelf::CampaignState(502), 2);
    // Asking for an unknown campaign gives 0 and must not add it: the size checked next is still
    // 2.
    EXPECT_EQ(ksSelf::CampaignState(999), 0);
    EXPECT_EQ(ksSelf::CampaignStates().size(), 2u);

    // The flag falls even when the answer has no payload, so a failed question does not leave the
    // character waiting. It is set again to check the other answer message by itself.
    self->m_bAskQuest = true;
    EXPECT_EQ(deliver("QuestRet", "", false), 1);
    EXPECT_FALSE(self->m_bAskQuest);
    self->m_bAskQuest = true;
    g_log.clear();
    EXPECT_EQ(deliver("SimQuestRet", ints({3}) + text("ok")), 1);
    EXPECT_FALSE(self->m_bAskQuest);
    EXPECT_EQ(calls(), std::vector<std::string>{"gameui.SimNpcRet(3,ok)"});

    // The byte in front selects the call, and the number behind it is used for kind 1 alone. Kind
    // 4 stands for values without a meaning: they are answered and do nothing.
    const struct
    {
        uint8_t kind;
        std::vector<std::string> calls;
    } subjects[] = {{1, {"window.OpenQuestion(7)"}},
                    {2, {"window.OnAnswerWrong()"}},
                    {3, {"window.OnAnswerRight()"}},
                    {4, {}}};
    for (const auto& s : subjects)
    {
        g_log.clear();
        EXPECT_EQ(deliver("_Subject", std::string(1, char(s.kind)) + ints({7})), 1);
        EXPECT_EQ(calls(), s.calls) << int(s.kind);
    }

    g_log.clear();
    EXPECT_EQ(deliver("_SetAchi", ints({1, kRole})), 1);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SelfMessages, ObjectiveProgressShowsNameCountAndTotal)
{
    windowLog->texts["TranslateLanguage"] = "Wolves,Bears,Boars";
    windowLog->texts["GetInfoStr"] = "(done)";
    TBDATA::CDBRow& task = row("Task", 40, entrytree::kGameDb);
    task.SetString(7, "goal.40");
    // Totals and progress are packed as two decimal digits per objective, the first one lowest:
    // 50505 is 5, 5, 5 and 30502 is 2, 5, 3. So k = 2 shows 5/5 for the second name, Bears, and k
    // = 1 shows 2/5 for Wolves.
    task.SetInt(12, 50505);
    const struct
    {
        uint8_t k;
        int32_t packed;
        std::vector<std::string> tips;
        bool cleared;
    } cases[] = {
        {2, 30502, {"tips.SetContent(3,Bears 5/5 (done),1)"}, false},
        {1, 30502, {"tips.SetContent(3,Wolves 2/5)"}, true},
        {3, 30502, {"tips.SetContent(3,Boars 3/5)"}, true},
        // k 0 and k beyond the names: nothing.
        {0, 30502, {}, false},
        {4, 30502, {}, false},
    };
    for (const auto& c : cases)
    {
        // Set before each case so that clearing can be seen. An unfinished objective takes the
        // flag back, while a finished one or a k out of range leaves it.
        task.SetBOOL(22, true);
        g_log.clear();
        std::string payload = ints({40}) + std::string(1, char(c.k)) + ints({c.packed});
        EXPECT_EQ(deliver("iSetNetDBRow", payload), 1);
        EXPECT_EQ(logged({"tips.SetContent"}), c.tips) << int(c.k);
        EXPECT_EQ(task.GetBOOL(22), !c.cleared) << int(c.k);
    }
}

TEST_F(SelfMessages, RowsOfTheRoleAndControlsOfTheWindow)
{
    // A help flag into the packed column.
    EXPECT_EQ(deliver("GainDesi", ints({9})), 1);
    int32_t length = 0;
    const char* flags = self->m_ShareDt.rolesvp.GetBinary(21, &length);
    ASSERT_NE(flags, nullptr);
    ASSERT_GE(length, 2);
    EXPECT_EQ(uint8_t(flags[1]) & 0x02, 0x02);

    // The shortcut bar's bytes as they came.
    const std::string bar("\x01\x02\x00\x03", 4);
    g_log.clear();
    EXPECT_EQ(deliver("SetShortcutData", bar), 1);
    const char* stored = self->m_ShareDt.rolesvp.GetBinary(40, &length);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::string(stored, size_t(length)), bar);
    EXPECT_EQ(calls(), std::vector<std::string>{"window.ResetShortcutMenu()"});

    // An accepted task shows its translated name.
    windowLog->texts["TranslateLanguage"] = "Wolf hunt";
    row("Task", 1301, entrytree::kGameDb).SetString(3, "task.1301");
    g_log.clear();
    EXPECT_EQ(deliver("InceptTaskOK", ints({1301})), 1);
    EXPECT_EQ(logged({"tips."}), std::vector<std::string>{"tips.ShowTipFromId(-40010,Wolf hunt)"});

    // A visible control of that name blinks.
    entrytree::LogItem* button = add(new entrytree::LogItem("button", {"flash"}), windowA.get(), "okbutton");
    g_log.clear();
    EXPECT_EQ(deliver("_Flash_Btn", text("okbutton,1")), 1);
    EXPECT_EQ(logged({"button."}), std::vector<std::string>{"button.flash()"});
    button->setVisible(false);
    g_log.clear();
    EXPECT_EQ(deliver("_Flash_Btn", text("okbutton,1")), 1);
    EXPECT_TRUE(logged({"button."}).empty());
}
