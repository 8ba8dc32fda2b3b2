// The buff manager of a character, driven as the game drives it: the body's
// scripts call its members through the runtime, the server's messages reach
// its netFun, and the buffer table's scripts run on the body.
#include <cmath>
#include <string>
#include <vector>

#include "bufffixture.h"
#include "testgameserver.h"

namespace
{
namespace order = testserver::buff;
using bufffixture::deliver;
using bufffixture::listOf;

// Puts a manager named buff under hero, which sits in windowA, and binds it to role 7. Tests act
// on it in two ways, through script text run on hero and through payloads handed to netFun. They
// then check the stored bytes and the marks that the scripts left on screen, window and hero.
class BuffManager : public itemtest::TreeTest
{
protected:
    void SetUp() override
    {
        bufffixture::registerClasses();
        TreeTest::SetUp();
        screen->lml(bufffixture::kScreenScript);
        windowA->lml(bufffixture::kWindowScript);
        hero = new Item();
        hero->setName("hero");
        hero->setParent(windowA.get(), nullptr);
        // The variables the buffer table's scripts count in belong to hero, so they must exist
        // before any buff is set.
        hero->lml(bufffixture::kHeroScript);
        hero->lml("<CDBuffMgr name=\"buff\"/>");
        buffs = dynamic_cast<CGameBuffMgr*>(hero->find("buff", 0));
        ASSERT_NE(buffs, nullptr);
        run("buff.SETBODYID(" + std::to_string(kRole) + ");");
    }
    void TearDown() override
    {
        // The fixture's references are dropped before the tree goes down, and garbage is collected
        // before the base class checks what is left.
        buffs = nullptr;
        hero = nullptr;
        // The scripts' references to the tree go before the tree is checked.
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // A script that yields no value gives -999, so that it cannot pass for a real answer of 0.
    long run(const std::string& text)
    {
        VREF v = hero->lml(text.c_str());
        return v ? long(v->to_long()) : -999;
    }
    std::string text(const char* object, const char* var)
    {
        // Only the name "screen" selects the screen; every other name means hero.
        Item* where = std::string(object) == "screen" ? static_cast<Item*>(screen.get()) : hero.get();
        VREF v = where->lml((std::string(var) + ";").c_str());
        return v ? std::string(v->to_string().str()) : std::string();
    }
    // No socket and no frames lie in between, so the effect can be checked as soon as this
    // returns.
    long send(const char* name, const std::string& payload) { return deliver(buffs.get(), name, payload); }
    CGameBuffMgr::Record at(uint32_t id)
    {
        // An id that is not listed fails the test but still returns a zeroed record, so the
        // caller's next line does not read through null.
        const uint8_t* r = buffs->FindRecord(id);
        EXPECT_NE(r, nullptr) << id;
        return r ? CGameBuffMgr::Record::Read(r) : CGameBuffMgr::Record{};
    }

    // This is the key of the row in rolesvp and the second field of the screen's adds texts. Buff
    // id 7 and the 7 in column 3 of buff 101 are unrelated to it.
    static constexpr int kRole = 7;
    script::VREFT<Item> hero;
    script::VREFT<CGameBuffMgr> buffs;
};
} // namespace

TEST_F(BuffManager, NewBuffsTakeTheirRowAndOnlyTypeThreeKeepsTheCount)
{
    struct Case
    {
        uint32_t id;
        uint8_t type;
        uint16_t column3;
        uint8_t sentCount;
        uint8_t keptCount;
    } cases[] = {{101, 3, 7, 4, 4}, {102, 1, 9, 4, 0}, {103, 2, 11, 200, 0}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(send("_SetBuff", order::SetBuff(c.id, 30, c.sentCount, 150, 50)), 1);
        // New records go to the end and are 20 bytes long, so the last 20 bytes are the buff just
        // set.
        const std::string stored = listOf(buffs.get()).substr(listOf(buffs.get()).size() - 20);
        EXPECT_EQ(stored, order::Record(c.id, c.type, 30000, c.keptCount, c.column3, 150, 50)) << c.id;
    }
    // The install script of 101 ran once; 103's two-character text is no script.
    EXPECT_EQ(run("touched;"), 1);
    // The screen is told the kept count, not the sent one: 102 and 103 were sent with 4 and 200
    // but show 0.
    EXPECT_EQ(text("screen", "adds"), "101:7:30:4;102:7:30:0;103:7:30:0;");
    // The multipliers travel and are stored as percentages and reach the screen as factors: 150
    // becomes 1.5 and 50 becomes 0.5.
    EXPECT_DOUBLE_EQ(std::stod(text("screen", "lastT")), 1.5);
    EXPECT_DOUBLE_EQ(std::stod(text("screen", "lastN")), 0.5);
    EXPECT_EQ(run("buff.get(102);"), 1);
    EXPECT_EQ(run("buff.get(104);"), 0);
    // Without an argument get answers 0; it raises no error, unlike getor and GetBuffTypeNum.
    EXPECT_EQ(run("buff.get();"), 0);
}

TEST_F(BuffManager, ARefreshChangesTheRecordInPlaceWithoutItsScript)
{
    send("_SetBuff", order::SetBuff(102, 10, 1, 100, 100));
    send("_SetBuff", order::SetBuff(101, 10, 1, 100, 100));
    // 101 is listed already, so time, count and both multipliers are overwritten where the record
    // stands, behind 102. The install script runs only for a new buff, hence touched stays 1.
    send("_SetBuff", order::SetBuff(101, 60, 9, 200, 300));
    EXPECT_EQ(run("touched;"), 1);
    EXPECT_EQ(listOf(buffs.get()),
              order::Record(102, 1, 10000, 0, 9, 100, 100) + order::Record(101, 3, 60000, 9, 7, 200, 300));
    // A refresh is announced to the screen like a new buff, so 101 appears twice, the second time
    // with 60 seconds and count 9.
    EXPECT_EQ(text("screen", "adds"), "102:7:10:0;101:7:10:1;101:7:60:9;");
    EXPECT_DOUBLE_EQ(std::stod(text("screen", "lastT")), 2.0);
    EXPECT_DOUBLE_EQ(std::stod(text("screen", "lastN")), 3.0);
    // A refresh sets the count whatever the type.
    send("_SetBuff", order::SetBuff(102, 10, 6, 100, 100));
    // 102 is of type 1, so as a new buff its count was forced to 0; the refresh stores the sent 6
    // all the same.
    EXPECT_EQ(at(102).count, 6);
}

TEST_F(BuffManager, ABuffWithoutItsRowIsSkipped)
{
    bufffixture::clearTraces();
    // Called directly, the method reports the failure as -1. The message below takes the same
    // path, so two traces are expected.
    EXPECT_EQ(buffs->SetBuff(999, 5, 1, 100, 100), -1);
    send("_SetBuff", order::SetBuff(998, 5, 1, 100, 100));
    EXPECT_EQ(listOf(buffs.get()), "");
    EXPECT_EQ(bufffixture::tracesWith("<--game_buffer没有记录!").size(), 2u);
    EXPECT_EQ(text("screen", "adds"), "");
}

TEST_F(BuffManager, RemovalRunsItsScriptWhileListedAndTakesTheFirstOverride)
{
    send("_SetBuff", order::SetBuff(101, 10, 1, 100, 100));
    send("_SetBuff", order::SetBuff(102, 10, 1, 100, 100));
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(101, 1.25f, 2.0f));
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(101, 3.0f, 4.0f));
    send("Buff_Del", order::BuffId(101));
    EXPECT_EQ(run("removed;"), 1);
    EXPECT_EQ(run("listedAtRemoval;"), 1);
    EXPECT_EQ(run("buff.get(101);"), 0);
    EXPECT_EQ(text("screen", "dels"), "101:7;");
    // Two overrides were stored for 101, with time factors 1.25 and 3. The removal used up the
    // older one only.
    ASSERT_EQ(buffs->Overrides().size(), 1u);
    EXPECT_EQ(buffs->Overrides()[0].timeMul, 3.0f);
    // An absent buff: nothing runs.
    send("Buff_Del", order::BuffId(101));
    EXPECT_EQ(run("removed;"), 1);
    EXPECT_EQ(text("screen", "dels"), "101:7;");
    EXPECT_EQ(listOf(buffs.get()), order::Record(102, 1, 10000, 0, 9, 100, 100));
}

TEST_F(BuffManager, EachMultiplierQuestionUsesUpOneOverride)
{
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(5, 1.5f, 2.5f));
    // Overrides are kept by id alone; buff 5 is neither listed nor in the buffer table.
    EXPECT_DOUBLE_EQ(hero->lml("buff.GetTmMul(5);")->to_double(), 1.5);
    // The only override went with the first question.
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("GetCountMul"), script::ARGS(5L), nullptr).isError());
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(5, 1.5f, 2.5f));
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(5, 7.0f, 8.0f));
    // Each question takes the oldest override of the id as a whole. This one returns 2.5 and drops
    // the 1.5 stored with it, so the next answer comes from the second override, 7.
    EXPECT_DOUBLE_EQ(hero->lml("buff.GetCountMul(5);")->to_double(), 2.5);
    EXPECT_DOUBLE_EQ(hero->lml("buff.GetTmMul(5);")->to_double(), 7.0);
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("GetTmMul"), script::ARGS(5L), nullptr).isError());
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("GetTmMul"), script::ARGS(), nullptr).isError());
}

TEST_F(BuffManager, OverridesThatAreNeverAskedForAreBounded)
{
    for (uint32_t i = 0; i < CGameBuffMgr::kMaxOverrides + 10; ++i)
        send("_ModifyBuffTNMul", order::ModifyBuffTNMul(i, 1.0f, 1.0f));
    ASSERT_EQ(buffs->Overrides().size(), CGameBuffMgr::kMaxOverrides);
    // The ids run from 0 to kMaxOverrides + 9. At the limit the oldest entry makes room, so ids 0
    // to 9 are gone and 10 stands in front.
    EXPECT_EQ(buffs->Overrides().front().id, 10u);
}

TEST_F(BuffManager, GetorAndGetBuffTypeNumByTable)
{
    EXPECT_EQ(run("buff.GetBuffTypeNum(\"=2.1||!4.0\");"), 0) << "an empty list";
    for (uint32_t id : {101u, 102u, 103u, 104u})
        send("_SetBuff", order::SetBuff(id, 10, 1, 100, 100));
    // bufferType: 101 (c2 1, c4 0), 102 (0, 5), 103 (0, 0), 104 (1, 3).
    struct Case
    {
        // A term is = or ! for equal or not equal, a bufferType column, a dot and a value. Terms
        // joined by & must all hold, while || separates alternatives: "=2.1&=4.3" fits only 104,
        // whose column 2 is 1 and column 4 is 3.
        const char* condition;
        // Each buff counts once however many alternatives it meets: 104 fits both halves of the
        // first condition, yet the result is 3.
        long count;
    } types[] = {
        {"=2.1||!4.0", 3},  // 101, 104 by the first; 102, 104 by the second
        {"=2.1 & !4.0", 1}, // 101
        {"=2.1&=4.3", 1},   // 104
        {"!2.0", 2},        // 101, 104
        {"=4.x.5", 1},      // the value after the last '.': 102
        {"=9.0", 4},        // a column the rows lack reads 0
        {"&&", 0},          // an alternative without terms
        {"||", 0},          // no alternative at all
    };
    for (const Case& c : types)
        EXPECT_EQ(run(std::string("buff.GetBuffTypeNum(\"") + c.condition + "\");"), c.count) << c.condition;
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("GetBuffTypeNum"), script::ARGS(), nullptr).isError());

    EXPECT_EQ(run("buff.getor(\"5;7\");"), 0);
    send("_SetBuff", order::SetBuff(7, 10, 1, 100, 100));
    struct Or
    {
        // Ids are separated by semicolons and empty pieces are skipped, so "5;;8" asks for 5 and 8
        // only and an empty text finds nothing.
        const char* ids;
        long present;
    } ors[] = {{"5;7", 1}, {"5;104", 1}, {"5;;8", 0}, {"101", 1}, {"", 0}, {";;102;", 1}};
    for (const Or& c : ors)
        EXPECT_EQ(run(std::string("buff.getor(\"") + c.ids + "\");"), c.present) << c.ids;
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("getor"), script::ARGS(), nullptr).isError());
    // The ids must come as one text; two numbers are an error.
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("getor"), script::ARGS(5L, 7L), nullptr).isError());
}

TEST_F(BuffManager, InitSetsTheListedBuffsThenTheTimedPairs)
{
    const std::string init = order::DBuffInit({101, 102}, {{103, 30}, {104, 40}});
    ASSERT_EQ(init.size(), 25u);
    send("_DBuffInit", init);
    // Ids listed without a time get 0, and the pairs follow with their seconds times 1000. 101 is
    // of type 3 but has count 0, because an init carries no counts.
    EXPECT_EQ(listOf(buffs.get()), order::Record(101, 3, 0, 0, 7, 100, 100) +
                                       order::Record(102, 1, 0, 0, 9, 100, 100) +
                                       order::Record(103, 2, 30000, 0, 11, 100, 100) +
                                       order::Record(104, 0, 40000, 0, 13, 100, 100));
    // A pair cut short is no pair.
    buffs->SetUserId(0, kRole);
    // SetUserId empties the list even for the same role, so anything listed afterwards would come
    // from this payload. It holds the count byte 0 and 7 of the pair's 8 bytes.
    send("_DBuffInit", order::DBuffInit({}, {{102, 5}}).substr(0, 8));
    EXPECT_EQ(listOf(buffs.get()), "");
}

TEST_F(BuffManager, ShortPayloadsChangeNothing)
{
    // One listed buff and one override are set up first, so a refused payload that cleared or
    // altered either of them would be noticed.
    send("_SetBuff", order::SetBuff(102, 10, 1, 100, 100));
    send("_ModifyBuffTNMul", order::ModifyBuffTNMul(102, 2.0f, 2.0f));
    const std::string before = listOf(buffs.get());
    // The skill point rows stay for the program: other tests wrote them.
    const int32_t spid = 500;
    TBDATA::CDBRow skill("GameUI.mdb", "skillpt", 0, &spid, 0);
    // The csid already in the row depends on which tests ran before, so it is compared with itself
    // and not with a fixed number.
    const int32_t csidBefore = skill.GetInt(14);
    struct Case
    {
        const char* name;
        // Lengths must fit exactly. One skill point entry takes 21 bytes, so 20 and 22 are both
        // refused, and a first byte of 0x7F announces 127 ids with none behind it.
        std::string payload;
    } cases[] = {
        {"_SetBuff", order::SetBuff(101, 10, 1, 100, 100).substr(0, 12)},
        {"_SetBuff", ""},
        {"_ModifyBuffTNMul", order::ModifyBuffTNMul(101, 1, 1).substr(0, 11)},
        {"Buff_Del", order::BuffId(102).substr(0, 3)},
        {"Skill_Use", order::BuffId(300).substr(0, 3)},
        {"_DBuffInit", order::DBuffInit({101, 103}, {}).substr(0, 8)},
        {"_DBuffInit", std::string(1, char(-1)) + order::BuffId(101)},
        {"_DBuffInit", std::string(1, char(0x7F))},
        {"_SpBuf", order::SpBuf({{500, 12345, 2, {}}}).substr(0, 20)},
        {"_SpBuf", order::SpBuf({{500, 12345, 2, {}}}) + "x"},
    };
    for (const Case& c : cases)
    {
        bufffixture::clearTraces();
        // netFun answers 1 for a refused payload too, so the return value cannot tell success from
        // failure; the trace does.
        EXPECT_EQ(send(c.name, c.payload), 1) << c.name;
        EXPECT_EQ(listOf(buffs.get()), before) << c.name << " " << c.payload.size();
        // The empty payload is only checked for leaving the list alone, not for a trace.
        if (!c.payload.empty())
        {
            EXPECT_EQ(bufffixture::tracesWith(std::string("CGameBuffMgr::netFun ") + c.name).size(), 1u)
                << c.name << " " << c.payload.size();
        }
    }
    EXPECT_EQ(buffs->Overrides().size(), 1u);
    EXPECT_EQ(run("touched;"), 0);
    EXPECT_EQ(run("used;"), 0);
    EXPECT_EQ(text("hero", "skills"), "");
    EXPECT_EQ(skill.GetInt(14), csidBefore);
}

TEST_F(BuffManager, ASkillUseRunsItsScriptOnlyWhenItIsLongerThanThree)
{
    send("Skill_Use", order::BuffId(300));
    send("Skill_Use", order::BuffId(301));
    send("Skill_Use", order::BuffId(999));
    EXPECT_EQ(run("used;"), 1);
    // 301 is reported although its three-character text did not run. 999 has no buffer row and is
    // not reported at all.
    EXPECT_EQ(text("hero", "skills"), "300;301;");
    EXPECT_EQ(listOf(buffs.get()), "");
}

TEST_F(BuffManager, SkillPointsGoIntoTheirRows)
{
    // The 255 in the last place shows that the points are read as unsigned bytes; read as signed
    // it would arrive as -1.
    order::SkillPoints a{500, 70001, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 255}};
    order::SkillPoints b{501, 4, 0, {12}};
    // The table's listeners hear of each written row once as a whole row.
    struct Ear : TBDATA::CDBEvent
    {
        std::vector<int32_t> wholeRows;
        void OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* r, int kind) override
        {
            // Kind -1 stands for a change of the whole row; changes reported with other kinds are
            // not counted.
            if (kind == -1 && r)
                wholeRows.push_back(r->GetInt(0));
        }
    } ear;
    xref<TBDATA::CDBTable> view(new TBDATA::CDBTable("GameUI.mdb", "skillpt", false));
    view->AddEvent(&ear);
    // The entry without a row comes first, so this also shows that it does not stop the entries
    // behind it.
    send("_SpBuf", order::SpBuf({b, a}));
    // The listener is a local object and must be taken off the table before it goes out of scope.
    view->DelEvent(&ear);
    EXPECT_EQ(ear.wholeRows, std::vector<int32_t>{500});
    const int32_t key = 500;
    TBDATA::CDBRow row("GameUI.mdb", "skillpt", 0, &key, 0);
    ASSERT_TRUE(row.IsValid());
    for (int column = 1; column <= 12; ++column)
        EXPECT_EQ(row.GetInt(column), a.values[column - 1]) << column;
    EXPECT_EQ(row.GetInt(13), a.total);
    EXPECT_EQ(row.GetInt(14), int32_t(a.csid));
    // The table's own rows only: a spid without a row changes nothing.
    const int32_t missing = 501;
    EXPECT_FALSE(TBDATA::CDBRow("GameUI.mdb", "skillpt", 0, &missing, 0).IsValid());
}

TEST_F(BuffManager, TheListHashIsFnv1aOfTheWholeRecords)
{
    // An empty list gives 0, whereas plain FNV-1a over no bytes would give its nonzero starting
    // value.
    EXPECT_EQ(buffs->ListHash(), 0u);
    send("_SetBuff", order::SetBuff(101, 10, 1, 100, 100));
    send("_SetBuff", order::SetBuff(104, 3, 1, 100, 100));
    EXPECT_EQ(buffs->ListHash(), order::ListHash(listOf(buffs.get())));
    EXPECT_NE(buffs->ListHash(), 0u);
}

TEST_F(BuffManager, BindingKeepsTheListForTheSameRoleAndEmptiesItForANewOne)
{
    send("_SetBuff", order::SetBuff(102, 10, 1, 100, 100));
    // SETBODYID differs from SetUserId here: naming the role that is already bound keeps the
    // records.
    run("buff.SETBODYID(7);");
    EXPECT_EQ(run("buff.get(102);"), 1);
    EXPECT_FALSE(buffs->script_callfunc(script::idOf("SETBODYID"), script::ARGS(), nullptr).isError());
    EXPECT_EQ(run("buff.get(102);"), 1);
    {
        // The list lives in the role's own row.
        const int32_t seven = 7;
        // The second holder of the row ends with this block, so it is gone before the manager
        // moves on to role 8.
        TBDATA::CDBRow role7("k_g_server.mdb", "rolesvp", 0, &seven, 0);
        uint16_t length = 0;
        role7.GetBinary(2, &length);
        EXPECT_EQ(length, 20);
    }
    run("buff.SETBODYID(8);");
    EXPECT_EQ(buffs->RoleId(), 8);
    EXPECT_EQ(run("buff.get(102);"), 0);
    ASSERT_NE(CGameBuffMgr::BufferTypeTable(), nullptr);
    EXPECT_TRUE(CGameBuffMgr::BufferTypeTable()->IsReady());
}

TEST_F(BuffManager, NamingMovesItToChildSevenAndPublishesIt)
{
    EXPECT_TRUE(buffs->script_callfunc(script::idOf("name"), script::ARGS(), nullptr).isError());
    EXPECT_STREQ(buffs->getName(), "buff");
    hero->lml("buff.name(\"buffs\");");
    EXPECT_STREQ(buffs->getName(), "buffs");
    // The manager was added by markup and takes this place in hero's child list only when name is
    // called.
    EXPECT_EQ(hero->getChild()->indexOf(buffs.get()), 7);
    // The answer 0, and not -999, shows that hero's scripts reach the manager under its new name.
    EXPECT_EQ(run("buffs.get(1);"), 0);
}

TEST_F(BuffManager, DeletionTellsTheWindowAndEmptiesTheList)
{
    send("_SetBuff", order::SetBuff(102, 10, 1, 100, 100));
    // Held here, so the row outlives the manager.
    const int32_t key = kRole;
    TBDATA::CDBRow role("k_g_server.mdb", "rolesvp", 0, &key, 0);
    // The cast picks Item's del without arguments; the manager's own del takes a buff id and hides
    // it.
    static_cast<Item*>(buffs.get())->del();
    // The window's script is handed the role id, so the manager must still know its role while it
    // is being deleted.
    EXPECT_EQ(windowA->lml("allGone;")->to_long(), kRole);
    uint16_t length = 0;
    role.GetBinary(2, &length);
    EXPECT_EQ(length, 0);
}
