// The shortcut bar's skill button through gml: the user database it is
// given, the shortcutskill row's condition and use scripts run on the own
// body, and "skillshortcutuse" at the loopback test game server.
#include <string>

#include "interface/skillinfoui/gamingskillicon.h"
#include "skilluiworld.h"

namespace
{
// Runs GamingSkillIcon from page script and checks what each use leaves behind: the script result,
// counters on the own body, kept trace lines, and the calls the loopback server received. Each
// test makes its icon in the window and fetches the C++ object by its variable name. SetUserDB has
// to succeed before UseSkill can find a row, so the tests that use skills call it first.
class SkillIconTest : public skilluiworld::Scene
{
protected:
    // Reads a variable of the body by running a small return script on it. A missing value gives
    // -999, which no counter in these tests reaches, so it cannot pass for 0.
    long bodyVar(const char* name)
    {
        script::VREF v = body->lml((std::string("return ") + name + ";").c_str(), nullptr, true);
        return v ? v->to_long() : -999;
    }
};

TEST_F(SkillIconTest, TheUserDatabaseIsNamedFromItsNumberAndASecondEqualNumberIsRefused)
{
    run("icon = new GamingSkillIcon;");
    auto* icon = object<GamingSkillIcon>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(text("return icon.SetUserDB(3);"), "<none>");
    EXPECT_EQ(icon->m_strDBName, "a003user.mdb");
    EXPECT_EQ(icon->m_iUserDB, 3);
    // Kept trace lines may already hold this text, so only the growth of the count is compared.
    const size_t before = traces("GamingSkillIcon::数据库不需要改变！");
    EXPECT_TRUE(icon->fun("SetUserDB", script::ARGS(3L), nullptr).isError());
    EXPECT_EQ(traces("GamingSkillIcon::数据库不需要改变！"), before + 1);
    EXPECT_EQ(icon->m_strDBName, "a003user.mdb");

    struct Case
    {
        int number;
        const char* name;
    } cases[] = {{3, "a003user.mdb"}, {12, "a012user.mdb"}, {123, "a0123user.mdb"}, {9, "a009user.mdb"}};
    // The names fit "a0" followed by the number padded to at least two digits: 3 gives a003, 12
    // gives a012, and 123 grows to a0123.
    for (const Case& c : cases)
        EXPECT_EQ(GamingSkillIcon::MakeUserDBName(c.number), c.name) << c.number;
    EXPECT_TRUE(icon->fun("SetUserDB", script::ARGS(), nullptr).isError());
    EXPECT_TRUE(icon->fun("UseSkill", script::ARGS(), nullptr).isError());
}

TEST_F(SkillIconTest, ANewIconRefusesDatabaseZeroAndThenCannotUse)
{
    run("icon = new GamingSkillIcon;");
    auto* icon = object<GamingSkillIcon>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->fun("SetUserDB", script::ARGS(0L), nullptr).isError());
    const size_t before = traces("GamingSkillIcon::不能得到数据库！");
    EXPECT_TRUE(icon->fun("UseSkill", script::ARGS(42L), nullptr).isError());
    EXPECT_EQ(traces("GamingSkillIcon::不能得到数据库！"), before + 1);
    // The marker sent behind the use has arrived when this returns, so an empty list means nothing
    // was sent, not that it is still on the way.
    EXPECT_TRUE(receivedAfterMarker("skillshortcutuse").empty());
}

TEST_F(SkillIconTest, TheRowsConditionDecidesAndTheUseIsReported)
{
    run("icon = new GamingSkillIcon; icon.SetUserDB(3);");
    auto* icon = object<GamingSkillIcon>("icon");
    ASSERT_NE(icon, nullptr);
    struct Case
    {
        const char* what;
        long skill;
        bool error;
        long uses;  // the use scripts' count on the body afterwards
        long conds; // the condition scripts' count
        bool sent;
    } cases[] = {
        {"no condition", 42, false, 1, 0, true},
        {"a condition giving 0", 43, false, 1, 0, false},
        {"a condition giving no value", 44, false, 1, 1, false},
        {"no use script", 45, true, 1, 1, false},
        {"a condition giving 1", 46, false, 11, 1, true},
        {"no row", 99, true, 11, 1, false},
    };
    // The counters are set once and run on through the table, so the order of the rows matters:
    // skill 46 adds 10 to the 1 left by skill 42, and skill 99 finds both counts unchanged.
    body->lml("uses = 0; conds = 0;");
    size_t sent = 0;
    for (const Case& c : cases)
    {
        const uint64_t flow = CGameStatic::FlowStatCount(0);
        const size_t missing = traces("GamingSkillIcon::从表shortcutkill中获得数据错误！");
        const script::CFUNRESULT r = icon->fun("UseSkill", script::ARGS(c.skill), nullptr);
        EXPECT_EQ(r.isError(), c.error) << c.what;
        // The skill number is stored even when the use fails, as for 99, which has no row.
        EXPECT_EQ(icon->m_iSkillId, c.skill) << c.what;
        EXPECT_EQ(bodyVar("uses"), c.uses) << c.what;
        EXPECT_EQ(bodyVar("conds"), c.conds) << c.what;
        // A sent use counts 24 bytes: 16 for the letters of "skillshortcutuse" and 8 for its two
        // 32-bit numbers.
        EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, c.sent ? 24u : 0u) << c.what;
        EXPECT_EQ(traces("GamingSkillIcon::从表shortcutkill中获得数据错误！") - missing,
                  c.skill == 99 ? 1u : 0u)
            << c.what;
        // The server keeps the calls of earlier cases, so the expected size is a running total.
        sent += c.sent;
        const auto calls = receivedAfterMarker("skillshortcutuse");
        ASSERT_EQ(calls.size(), sent) << c.what;
        if (c.sent)
        {
            EXPECT_EQ(calls.back().data, le32(int32_t(c.skill)) + le32(3)) << c.what;
            EXPECT_EQ(calls.back().target, "hero") << c.what;
        }
    }
    // The length 8 is given because the text holds zero bytes and would otherwise end after the
    // first one.
    EXPECT_EQ(receivedAfterMarker("skillshortcutuse").front().data, std::string("\x2A\0\0\0\x03\0\0\0", 8));
}

TEST_F(SkillIconTest, WithoutOwnBodyNothingRunsAndNothingIsSent)
{
    run("icon = new GamingSkillIcon; icon.SetUserDB(3);");
    auto* icon = object<GamingSkillIcon>("icon");
    ASSERT_NE(icon, nullptr);
    body->lml("uses = 0; conds = 0;");
    ownbody::Set(0, nullptr);
    ASSERT_EQ(CGameBody::SelfBody(), nullptr);
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    // Skill 45 is an error while there is an own body; without one it ends without error like the
    // others.
    for (long skill : {42L, 44L, 45L, 46L})
        EXPECT_FALSE(icon->fun("UseSkill", script::ARGS(skill), nullptr).isError()) << skill;
    EXPECT_EQ(bodyVar("uses"), 0);
    EXPECT_EQ(bodyVar("conds"), 0);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), flow);
    EXPECT_TRUE(receivedAfterMarker("skillshortcutuse").empty());
}
} // namespace
