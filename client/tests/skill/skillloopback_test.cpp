// The skill manager against the loopback test game server: the server reads
// the binding's request or proof, the uses, the requests and the
// verifications with hashes it computes over its own copy, and sends every
// message that changes the binary; the interface items hear of them. The
// world's display map is the connection's group.
#include <string>

#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "skillfixture.h"

namespace
{
namespace order = testserver::skill;
using order::SpecRecord;

// Runs a CSkillBuffMgr on a hero item against a real test server over a connection, so each check
// covers both the client state and what the server received. SetUp builds the window, the display
// map, the connection, the hero and its two database rows, and leaves the manager unbound. A test
// then calls bind() to store a binary and attach the manager, order() to push a server message,
// await() to pick up the reply, and stored() and ui() to see the effects. The row behind stored()
// is the one the manager writes.
class SkillLoopback : public loopbacktree::LoopbackTree
{
protected:
    static constexpr int kRole = 41;

    static void SetUpTestSuite()
    {
        ASSERT_TRUE(skilltables::define());
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        // A fixed starting clock keeps cooldown arithmetic independent of the machine's time.
        Window::CURTIME = 5000000;
        windowA->lml(skillfixture::kUiScript);
        // These children of the window receive the manager's interface calls and note them in the
        // script variable that ui() reads.
        for (const skillfixture::UiItem& u : skillfixture::kUiItems)
        {
            Item* item = new Item();
            item->setName(u.name);
            item->setParent(windowA.get(), nullptr);
            item->lml(u.script);
        }
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(room.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic);
        display->OnCreated();
        display->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        // Nothing can be exchanged before the connection stands, so the hero is created only after
        // this wait.
        ASSERT_TRUE(until([&] { return display->getIo() && display->getIo()->isConnected(); }));

        display->lml("<Item name=\"hero\"><Item name=\"FSM\"/><CSkillPoint name=\"skill\"/></Item>");
        hero = display->find("hero", 0);
        ASSERT_NE(hero, nullptr);
        // The manager binds to a body of type 1; with type 2 it stays unbound and answers 0.
        hero->setObjectType(1);
        hero->lml(skillfixture::kHeroScript);
        hero->find("FSM", 0)->lml(skillfixture::kFsmScript);
        skills = dynamic_cast<CSkillBuffMgr*>(hero->find("skill", 0));
        ASSERT_NE(skills, nullptr);
        // Lets the tests' scripts on the hero write skill.UseSkill(...) and reach this manager.
        hero->setVar("skill", skills.get());
        ownbody::Set(kRole, hero);

        const int32_t key = kRole;
        rows.rolesvp.Open(skilltables::kServerDb, "rolesvp", 0, &key, 1);
        rows.rolescp.Open(skilltables::kServerDb, "rolescp", 0, &key, 1);
        rows.rolesvp.SetInt(2, 1);
        // Column 5 holds the active class. The manager looks for this class in the binary when it
        // binds, so 7 decides between request and proof.
        rows.rolescp.SetInt(5, 7);
        rows.rolescp.SetString(6, skilltables::kClassDb);
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, hence the null checks on hero and
        // display. The own body is cleared first, while the hero is still there.
        ownbody::Set(0, nullptr);
        if (hero)
            hero->_tidyVar();
        skills = nullptr;
        hero = nullptr;
        logic = nullptr;
        if (display)
            display->_tidyVar();
        display = nullptr;
        LoopbackTree::TearDown();
    }
    void bind(const std::string& binary)
    {
        // The binary must be in the row before SETBODYID, because binding reads it to choose what
        // to send. The explicit size keeps zero bytes inside it.
        rows.rolesvp.SetBinary(CSkillBuffMgr::kBinaryColumn, binary.data(), int32_t(binary.size()));
        script::CLALLFUNEXDATA extra;
        extra.data = &rows;
        skills->script_callfunc(script::ScrivoObject::hascord("SETBODYID", -1), script::ARGS(long(kRole)),
                                &extra);
    }
    // Shares its name with the namespace alias: before :: the compiler ignores functions, so
    // order("X", order::I32(1)) uses both.
    void order(const std::string& name, const std::string& payload)
    {
        server->Send(0, "skill", name, payload);
        // A fixed number of frames, not a condition, because many tests expect a message to change
        // nothing and then there is no event to wait for.
        frames(15);
    }
    std::string stored()
    {
        uint16_t n = 0;
        const char* bytes = rows.rolesvp.GetBinary(CSkillBuffMgr::kBinaryColumn, &n);
        return bytes ? std::string(bytes, n) : std::string();
    }
    std::string ui()
    {
        VREF v = windowA->lml("ui;");
        return v ? std::string(v->to_string().str()) : std::string();
    }
    void clearUi() { windowA->lml("ui = \"\";"); }
    // Waits until the server holds count calls of the name; the last one.
    std::optional<testserver::Received> await(const std::string& name, size_t count)
    {
        // The count is a total since the server started, not since the last call, so successive
        // waits for one name must ask for 1, 2, 3 and so on.
        if (!until([&] { return server->CountOf(name) >= count; }))
            return std::nullopt;
        return last(name);
    }

    script::VREFT<DisplayMap> display;
    LogicMap* logic = nullptr;
    Item* hero = nullptr;
    script::VREFT<CSkillBuffMgr> skills;
    ShareDt rows;
};
} // namespace

TEST_F(SkillLoopback, TheServerSeesTheBindingsRequestOrProofAndTheUses)
{
    // The counter is shared by the process, so only the growth from this value is compared.
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    bind(order::Binary(0, 0, {{0, 0, 9, 1, {}}}));
    auto got = await("GetSpById", 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->target, "hero");
    EXPECT_EQ(order::ReadU32(got->data), 7u);
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, std::string("GetSpById").size() + 4);

    // Points left 0, extra points 0, class 7, order number 2, index 1 at level 1. Skill 700101 is
    // class 7 * 100000 + index 1 * 100 + level 1, so this record makes it usable below.
    const SpecRecord mine{0, 0, 7, 2, {1}};
    bind(order::Binary(0, 0, {{0, 0, 9, 1, {}}, mine}));
    got = await("CheckSpecialize", 1);
    ASSERT_TRUE(got);
    auto check = order::ReadCheckSpecialize(got->data);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->id, 7);
    EXPECT_EQ(check->hash, order::Hash(order::Record(mine)));

    // A kind 1 skill: sent when the state machine takes it.
    hero->lml("skill.UseSkill(700101, \"1\");");
    got = await("TosUseSkill", 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(order::ReadU32(got->data), 700101u);
    hero->lml("skill.ExecSkill(700101);");
    ASSERT_TRUE(await("TosUseSkill", 2));

    hero->lml("skill.AddSkillBinary(5); skill.IsSpecializeExist(6); skill.GetSpecialize(9);");
    got = await("AddSkillBinary", 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(order::ReadU32(got->data), 5u);
    got = await("IsSpecializeExist", 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(order::ReadU32(got->data), 6u);
    got = await("GetSpecialize", 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(order::ReadU16(got->data), 9u);

    // The server cuts the cooldown and confirms the use.
    order("CutCDTm", order::I32s({700100, 4}));
    // The cut names 700100 and the question 700101: the cooldown belongs to class and index,
    // whatever the level digits.
    EXPECT_EQ(skills->GetCDTm(700101), 6);
    order("UseSkillSuccess", order::I32(700101));
    EXPECT_EQ(ui(), "CDing(700101);");

    // Every message the body sent counted its name and payload in flow
    // counter 0.
    uint64_t sent = 0;
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.target == "hero")
            sent += r.function.size() + r.data.size();
    // Two uses and one each of the other five names make 7; a repeated or missing message would
    // break the sum.
    EXPECT_EQ(server->CountOf("TosUseSkill") + server->CountOf("GetSpById") +
                  server->CountOf("CheckSpecialize") + server->CountOf("AddSkillBinary") +
                  server->CountOf("IsSpecializeExist") + server->CountOf("GetSpecialize"),
              7u);
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, sent);
}

TEST_F(SkillLoopback, TheServersMessagesChangeTheBinaryAndTheVerificationsCarryItsHash)
{
    bind(order::Binary(10, 0, {}));
    ASSERT_TRUE(await("GetSpById", 1));

    // Each cut one byte short first: nothing changes.
    const std::string start = stored();
    const SpecRecord a{3, 2, 7, 1, {2, 1}};
    // The full payload is a 4 byte index and a 58 byte record, 62 bytes, so 61 is one short.
    order("SendSingleSP", order::SendSingleSP(0, a).substr(0, 61));
    order("AddSBSucceed", order::AddSBSucceed(5, 8, 2).substr(0, 3));
    order("HaveNoSkill", order::HaveNoSkill(1, 1).substr(0, 3));
    order("AddOriSkillPoint", order::I32s({4, 0}).substr(0, 7));
    order("LevelUpSucceed", order::I32(700103).substr(0, 3));
    order("ClearSkill", order::I32(7).substr(0, 3));
    order("DeleteSP", order::I32s({7, 0}).substr(0, 7));
    order("VerifyFail", order::VerifyFail(1, 7, "").substr(0, 7));
    order("IsTrained", order::I32(7).substr(0, 3));
    order("Unwanted", "");
    order("AddExtSkillLev", order::I32s({7, 1, 1}).substr(0, 11));
    order("CutCDTm", order::I32s({700100, 4}).substr(0, 7));
    order("UseSkillSuccess", order::I32(700101).substr(0, 3));
    order("SendSkill", "abc");
    EXPECT_EQ(stored(), start);
    EXPECT_EQ(ui(), "");
    // Granted levels are kept outside the binary, so the comparison of stored() would not notice
    // them.
    EXPECT_EQ(skills->ExtraLevels(700100), 0);

    order("SendSingleSP", order::SendSingleSP(0, a));
    order("AddSBSucceed", order::AddSBSucceed(5, 8, 2));
    // Index 0 appends the record; AddSBSucceed appends class 8 with 5 points and order number 2.
    EXPECT_EQ(stored(), order::Binary(10, 0, {a, {5, 0, 8, 2, {}}}));
    // Index 1 replaces the first record, leaving class 7 with 4 points and levels 2 and 2.
    order("SendSingleSP", order::SendSingleSP(1, {4, 2, 7, 1, {2, 2}}));
    order("AddOriSkillPoint", order::I32s({4, 0}));
    order("LevelUpSucceed", order::I32(700103));
    // Level 3 of index 1 costs 4.
    EXPECT_EQ(stored(), order::Binary(14, 0, {{4, 2, 7, 1, {3, 2}}, {9, 0, 8, 2, {}}}));
    order("AddExtSkillLev", order::I32s({7, 1, 2}));
    EXPECT_EQ(skills->GetTotalLev(700100), 5);
    order("DelExtSkillLev", order::I32s({7, 1, 2}));
    EXPECT_EQ(skills->GetTotalLev(700100), 3);

    order("ClearSkill", order::I32(7));
    auto got = await("SkillVerify", 1);
    ASSERT_TRUE(got);
    auto v = order::ReadSkillVerify(got->data);
    ASSERT_TRUE(v);
    // AddOriSkillPoint raised the base from 10 to 14 and each record by 4, so class 7 went 4 + 4 -
    // 4 = 4 and class 8 went 5 + 4 = 9. The reset clears the levels and gives back base 14 + extra
    // 2 = 16 points.
    const std::string reset = order::Binary(14, 0, {{16, 2, 7, 1, {}}, {9, 0, 8, 2, {}}});
    EXPECT_EQ(stored(), reset);
    EXPECT_EQ(v->kind, 1u);
    EXPECT_EQ(v->id, 7);
    EXPECT_EQ(v->hash, order::Hash(reset));
    EXPECT_EQ(got->target, "hero");

    order("DeleteSP", order::I32s({7, 0}));
    got = await("SkillVerify", 2);
    ASSERT_TRUE(got);
    v = order::ReadSkillVerify(got->data);
    ASSERT_TRUE(v);
    // With class 7 gone, class 8 moves up from order number 2 to 1; the hash must cover the
    // renumbered binary.
    const std::string remaining = order::Binary(14, 0, {{9, 0, 8, 1, {}}});
    EXPECT_EQ(stored(), remaining);
    EXPECT_EQ(v->kind, 2u);
    EXPECT_EQ(v->hash, order::Hash(remaining));

    // The server disagrees and sends its own.
    const std::string truth = order::Binary(3, 0, {{1, 0, 7, 1, {1}}});
    // The server's binary replaces the whole local one, including the base points, which fall from
    // 14 to 3.
    order("VerifyFail", order::VerifyFail(2, 8, truth));
    EXPECT_EQ(stored(), truth);

    order("ClearSkill", order::I32(0));
    got = await("SkillVerify", 3);
    ASSERT_TRUE(got);
    v = order::ReadSkillVerify(got->data);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, 3u);
    EXPECT_EQ(v->hash, order::Hash(stored()));

    // Id -1 removes every record but keeps the 4 byte header with its 3 base points.
    order("DeleteSP", order::I32s({-1, 0}));
    got = await("SkillVerify", 4);
    ASSERT_TRUE(got);
    v = order::ReadSkillVerify(got->data);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, 4u);
    EXPECT_EQ(v->id, -1);
    EXPECT_EQ(v->hash, order::Hash(order::Binary(3, 0, {})));
    EXPECT_EQ(stored(), order::Binary(3, 0, {}));

    clearUi();
    order("IsTrained", order::I32(7));
    order("NOTLEARNED", "");
    order("Unwanted", std::string(1, char(7)));
    order("RoleLevelUp", "");
    order("SendCurrSP", "");
    order("HaveNoSkill", order::HaveNoSkill(8, 2));
    order("SendSkill", order::Binary(1, 0, {{2, 0, 7, 1, {}}}));
    EXPECT_EQ(stored(), order::Binary(1, 0, {{2, 0, 7, 1, {}}}));
    // Only three interface calls come from all the messages since clearUi(), and class 7 is
    // reported trained although no record was stored at that moment.
    EXPECT_EQ(ui(), "IsTrained(7,1);NotLearned();NotLearned();");
    // A 4 byte header plus one 58 byte record.
    EXPECT_EQ(stored().size(), 62u);
}
