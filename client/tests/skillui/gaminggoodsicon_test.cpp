// The shortcut bar's slots through gml: a page's "Slot" class derived from
// GamingGoodsIcon records the procedures the slot runs; the slots read the
// own role's PlayerColumn rows and items, use items through "UseGoods" at
// the loopback test game server, start skills of the role's class through
// their action text and ask the real tip manager "UITipManager" for tip
// -30019 for a skill of another class.
#include <string>

#include "interface/game/gaminggoodsicon.h"
#include "skilluiworld.h"

namespace
{
constexpr char kPage[] = R"(
tm = new TipManager { name("UITipManager"); var type1 = new Item { name("type1"); var got = "";
    void SetTip(id, p, a, b, n, item) { got = got + id + "|" + a + "|" + b + ";"; } }; };
class Slot GamingGoodsIcon {
    var calls = "";
    void SetIconData(e, k, p, l) { calls = calls + "Data(" + e + "," + k + "," + p + "," + l + ");"; }
    void SetIconNum(n, c) { calls = calls + "Num(" + n + "," + c + ");"; }
    void OnLessNum(id) { calls = calls + "Less(" + id + ");"; }
    void ChgAction(e, t) { calls = calls + "Act(" + e + "," + t + ");"; }
    void GamAction(e) { calls = calls + "Gam(" + e + ");"; }
};
)";

class GoodsIconTest : public skilluiworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        setRole(20, 1);
        run(kPage);
    }
    // A slot of the page at (line, slot) whose data is loaded; its calls so
    // far are in calls().
    GamingGoodsIcon* slot(int line, int at)
    {
        run("s = new Slot; s.SetPos(" + std::to_string(line) + ", " + std::to_string(at) + "); s.SetData();");
        return object<GamingGoodsIcon>("s");
    }
    std::string calls()
    {
        script::VREF v = run("var c = s.calls; s.calls = \"\"; return c;");
        return v ? std::string(v->to_string()) : "<none>";
    }
};

TEST_F(GoodsIconTest, SlotsBelowEightAreOnTheLinePlusOneHundred)
{
    struct Case
    {
        int line, at;
        int slotLine;
    } cases[] = {{3, 5, 103}, {3, 12, 3}, {3, 0, 103}, {3, 8, 3}};
    for (const Case& c : cases)
    {
        run("p = new GamingGoodsIcon; p.SetPos(" + std::to_string(c.line) + ", " + std::to_string(c.at) +
            ");");
        auto* icon = object<GamingGoodsIcon>("p");
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->m_iSlot, c.at) << c.at;
        EXPECT_EQ(icon->m_iLine, c.slotLine) << c.at;
        EXPECT_EQ(num("return p._pos;"), c.at) << c.at;
        EXPECT_EQ(num("return p._LineIndex;"), c.slotLine) << c.at;
        run("p.del();");
    }
    run("p = new GamingGoodsIcon;");
    EXPECT_TRUE(object<GamingGoodsIcon>("p")->fun("SetPos", script::ARGS(3L), nullptr).isError());
    EXPECT_EQ(object<GamingGoodsIcon>("p")->m_iLine, -1);
}

TEST_F(GoodsIconTest, TheSlotsEntryComesFromTheOwnRolesShortcutRow)
{
    struct Case
    {
        int line, at;
        const char* shown;
    } cases[] = {
        {3, 0, "Data(500,1,-10000,103);Num(500,7);"},
        {3, 1, "Data(2030512,2,6,103);"},
        {3, 2, "Data(9,3,7,103);"},
        {3, 3, "Data(501,1,-10000,103);Num(501,0);"},
        // Slot 12 reads the fifth pair, columns 11 and 12, of line 3.
        {3, 12, "Data(2030512,2,6,3);"},
        {3, 8, "Data(500,1,-10000,3);Num(500,7);"},
        // No row: what the slot already has.
        {4, 0, "Data(-1,0,-10000,104);"},
    };
    for (const Case& c : cases)
    {
        GamingGoodsIcon* icon = slot(c.line, c.at);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(calls(), c.shown) << c.line << "/" << c.at;
        EXPECT_EQ(icon->m_iOwnerId, skilluiworld::kRole);
        EXPECT_EQ(icon->ColumnSql(),
                  "SELECT * FROM PlayerColumn WHERE ownerId=41 AND frameId=" + std::to_string(icon->m_iLine));
        run("s.del();");
    }
    // An item pair keeps the pack the slot was given.
    run("s = new Slot; s.SetPos(3, 0); s.SetItemId(\"1\", \"77\", 4); s.calls = \"\"; s.SetData();");
    EXPECT_EQ(calls(), "Data(500,1,4,103);Num(500,7);");
    EXPECT_EQ(num("return s.GetPackID();"), 4);
    // Without own body nothing is read.
    ownbody::Set(0, nullptr);
    run("s.del(); s = new Slot; s.SetPos(3, 1); s.SetData();");
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(num("return s.GetType();"), 0);
}

TEST_F(GoodsIconTest, CountsRefreshForTheHeldItemOnly)
{
    ASSERT_NE(slot(3, 0), nullptr);
    calls();
    run("s.SetNum(0);");
    EXPECT_EQ(calls(), "Num(0,7);");
    run("s.SetNum(501);");
    EXPECT_EQ(calls(), "");
    run("s.SetNum(500);");
    EXPECT_EQ(calls(), "Num(500,7);");
    EXPECT_EQ(num("return s.GetGoodsNun(41, 500);"), 4);
    EXPECT_EQ(num("return s.GetGoodsNun(42, 500);"), 0);
    // A new entry of the same kind is shown with its count.
    EXPECT_EQ(text("return s.ReSetId(5);"), "<none>");
    EXPECT_EQ(calls(), "Data(5,1,-10000,103);Num(5,0);");
    EXPECT_EQ(num("return s.GetEntryId();"), 5);
}

TEST_F(GoodsIconTest, UsingAnItemSendsUseGoodsUnlessNoneIsLeft)
{
    ASSERT_NE(slot(3, 3), nullptr);
    calls();
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    run("s.Use();");
    EXPECT_EQ(calls(), "Less(501);");
    EXPECT_EQ(CGameStatic::FlowStatCount(0), flow);
    EXPECT_TRUE(receivedAfterMarker("UseGoods").empty());
    run("s.del();");
    ASSERT_NE(slot(3, 0), nullptr);
    run("s.Use(); s.Use(0);");
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 12u);
    const auto sent = receivedAfterMarker("UseGoods");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, std::string("\xF4\x01\0\0", 4));
    EXPECT_EQ(sent[0].target, "hero");
}

TEST_F(GoodsIconTest, NoCheckUseSendsTheIdOrTheSerial)
{
    run("s = new Slot;");
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    run("s.NoCheckUse(7);");
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 12u);
    run("s.NoCheckUse(7, \"1234567890123\");");
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 28u);
    const auto sent = receivedAfterMarker("UseGoods");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].data, std::string("\x07\0\0\0", 4));
    std::string serial;
    for (int i = 0; i < 8; ++i)
        serial.push_back(char(uint64_t(1234567890123LL) >> (8 * i)));
    EXPECT_EQ(sent[1].data, serial);
    EXPECT_TRUE(object<GamingGoodsIcon>("s")->fun("NoCheckUse", script::ARGS(), nullptr).isError());
}

TEST_F(GoodsIconTest, ASkillOfTheRolesClassStartsItsActionAndAnotherClassGetsATip)
{
    ASSERT_NE(slot(3, 1), nullptr);
    calls();
    run("s.Use();");
    EXPECT_EQ(calls(), "Act(2030512,act_slash);");
    EXPECT_EQ(text("return tm.type1.got;"), "");
    // A level without action text runs nothing.
    run("s.Use(2030513);");
    EXPECT_EQ(calls(), "");
    setRole(21, 1);
    run("s.Use();");
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(text("return tm.type1.got;"), "-30019|other class|cannot use;");
    // Without own body a skill does nothing.
    ownbody::Set(0, nullptr);
    setRole(20, 1);
    run("s.Use();");
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(receivedAfterMarker("UseGoods").empty());
}

TEST_F(GoodsIconTest, FindSkillIdComparesClassAndNumberButNotTheLevel)
{
    ASSERT_NE(slot(3, 1), nullptr);
    EXPECT_EQ(num("return s.FindSkillId(2030501);"), 1);
    EXPECT_EQ(num("return s.FindSkillId(2030612);"), 0);
    EXPECT_EQ(num("return s.FindSkillId(2130512);"), 0);
    EXPECT_EQ(num("return s.FindSkillId();"), 0);
    run("s.del();");
    ASSERT_NE(slot(3, 0), nullptr);
    EXPECT_EQ(num("return s.FindSkillId(2030501);"), 0);
}

TEST_F(GoodsIconTest, AnActionRunsTheActionProcedure)
{
    ASSERT_NE(slot(3, 2), nullptr);
    calls();
    run("s.Use(55);");
    EXPECT_EQ(calls(), "Gam(9);");
    EXPECT_EQ(num("return s.GetType();"), 3);
    EXPECT_EQ(num("return s.GetPackID();"), 7);
    EXPECT_EQ(text("return s.GoodsChange(1);"), "<none>");
    // Dropped entries take their kind from the pack.
    struct Case
    {
        long pack;
        long kind;
    } cases[] = {{6, 2}, {7, 3}, {1, 1}, {4, 1}};
    for (const Case& c : cases)
    {
        run("s.SetItemId(\"9\", \"12abc\", " + std::to_string(c.pack) + ");");
        EXPECT_EQ(num("return s.GetType();"), c.kind) << c.pack;
        EXPECT_EQ(num("return s.GetEntryId();"), 12) << c.pack;
    }
}
} // namespace
