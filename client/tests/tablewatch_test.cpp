// The HUD items that follow tables: BossMonitor, GoodsListener, CheckMonster
// and DbEvent, over roles of k_g_server.mdb made by the tests, the fixture
// npcdef.mdb and PlayerItems of k_g_goods.mdb.
#include <string>
#include <vector>

#include "gamelib/smallmap/bossmonitor.h"
#include "interface/dbevent/dbevent.h"
#include "interface/game/checkmonster/checkmonster.h"
#include "interface/game/goodslistener/goodslistener.h"
#include "tablesdb.h"
#include "widgettest.h"

namespace
{
using tablesdb::kServerDb;

class TableWatch : public widgettest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        tablesdb::world();
        tablesdb::clearTraces();
        makeRoles();
    }
    void TearDown() override
    {
        WidgetTest::TearDown();
        // The roles leave their ordinary tables with these last holders.
        roles.clear();
    }
    // The roles watched, made anew for each test: 1001 a monster of area 3,
    // 1002 a role of area 3 whose definition is not listed, 1003 a monster
    // of area 4, 1004 a monster of area 3 without a rolessvp row. Column 2
    // of rolescp is the life, 9 the area, 43 the NPC definition; column 6 of
    // rolessvp the value shown with the monster, 3 of rolesvp the name.
    void makeRoles()
    {
        struct Role
        {
            int32_t id, life, area, npc, shown;
            const char* name;
            bool placed;
        } const list[] = {{1001, 80, 3, 500, 11, "狼王", true},
                          {1002, 50, 3, 501, 12, "Villager", false},
                          {1003, 70, 4, 500, 13, "Bear", true},
                          {1004, 60, 3, 500, 0, "Fox", false}};
        for (const Role& r : list)
        {
            xref<TBDATA::CDBRow> cp = made("rolescp", r.id);
            ASSERT_TRUE(cp->SetInt(2, r.life) && cp->SetInt(9, r.area) && cp->SetInt(43, r.npc)) << r.id;
            xref<TBDATA::CDBRow> svp = made("rolesvp", r.id);
            ASSERT_TRUE(svp->SetString(3, r.name)) << r.id;
            if (r.shown)
            {
                ASSERT_TRUE(made("rolessvp", r.id)->SetInt(6, r.shown)) << r.id;
            }
            if (r.placed)
            {
                xref<TBDATA::CDBRow> pos = made("role_pos_rote", r.id);
                ASSERT_TRUE(pos->SetFloat(1, 10) && pos->SetFloat(2, 20) && pos->SetFloat(3, 30)) << r.id;
            }
        }
    }
    xref<TBDATA::CDBRow> made(const char* table, int32_t id)
    {
        xref<TBDATA::CDBRow> r(new TBDATA::CDBRow(kServerDb, table, 0, &id, 1));
        EXPECT_TRUE(r->IsValid()) << table << " " << id;
        roles.push_back(r);
        return r;
    }
    // A field written and the whole row announced, as the server's row
    // updates do. The key is of the table's key width.
    template <typename Key>
    static void wholeRow(const char* db, const char* table, Key key, int field, int32_t value)
    {
        xref<TBDATA::CDBRow> r = tablesdb::row(db, table, key);
        ASSERT_TRUE(r->IsValid()) << table << " " << key;
        r->SetInt(field, value);
        r->Update();
    }
    template <typename Key>
    static void oneField(const char* db, const char* table, Key key, int field, int32_t value)
    {
        xref<TBDATA::CDBRow> r = tablesdb::row(db, table, key);
        ASSERT_TRUE(r->IsValid()) << table << " " << key;
        r->SetInt(field, value);
    }
    // A position field (a real) written alone.
    static void onePosition(int32_t key, int field, float value)
    {
        xref<TBDATA::CDBRow> r = tablesdb::row(kServerDb, "role_pos_rote", key);
        ASSERT_TRUE(r->IsValid()) << key;
        r->SetFloat(field, value);
    }
    std::vector<xref<TBDATA::CDBRow>> roles;
};

// Counts what reaches the monitor's handler.
struct CountingBoss : BossMonitor
{
    int calls = 0;
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override
    {
        ++calls;
        BossMonitor::OnFieldDataChang(row, field);
    }
};

TEST_F(TableWatch, ASecondBossLeavesTheListenerOnlyOnItsOwnTwoRows)
{
    script::VREFT<CountingBoss> boss(new CountingBoss);
    EXPECT_TRUE(boss->fun("SetBossID", script::ARGS()).isError());
    EXPECT_FALSE(boss->fun("SetBossID", script::ARGS(1001L)).isError());
    ASSERT_TRUE(boss->positionRow() && boss->positionRow()->IsValid());
    onePosition(1001, 1, 11);
    oneField(kServerDb, "rolescp", 1001, 2, 81);
    EXPECT_EQ(boss->calls, 2);

    boss->fun("SetBossID", script::ARGS(1003L));
    boss->calls = 0;
    onePosition(1001, 1, 10);
    oneField(kServerDb, "rolescp", 1001, 2, 80);
    EXPECT_EQ(boss->calls, 0);
    onePosition(1003, 1, 12);
    oneField(kServerDb, "rolescp", 1003, 2, 71);
    EXPECT_EQ(boss->calls, 2);
    // The handler changes nothing.
    EXPECT_EQ(tablesdb::row(kServerDb, "rolescp", 1003)->GetInt(2), 71);

    // A boss without a position row: nothing is followed.
    boss->fun("SetBossID", script::ARGS(1002L));
    EXPECT_FALSE(boss->positionRow()->IsValid());
    boss->calls = 0;
    oneField(kServerDb, "rolescp", 1002, 2, 51);
    oneField(kServerDb, "rolescp", 1003, 2, 70);
    EXPECT_EQ(boss->calls, 0);

    // Deleted, the monitor hears nothing more.
    boss->fun("SetBossID", script::ARGS(1003L));
    boss->del();
    boss->calls = 0;
    onePosition(1003, 1, 10);
    oneField(kServerDb, "rolescp", 1003, 2, 70);
    EXPECT_EQ(boss->calls, 0);
    oneField(kServerDb, "rolescp", 1002, 2, 50);
}

TEST_F(TableWatch, GoodsChangesOfTheOwnerAreToldByTheLow32BitsOfTheOwner)
{
    run("rec = new Item { var got = \"\"; }; g = new GoodsListener { void GoodsChange(n) { rec.got = rec.got "
        "+ n + \" \"; } };");
    step(1, 16); // created at its first update
    auto* g = object<GoodsListener>("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(text("return rec.got;"), "0 ");
    // Before SetId the owner is -1: all low bits set.
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(1), 1, 50);
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(2), 1, 60);
    EXPECT_EQ(text("return rec.got;"), "0 50 ");
    // A single field change is no event.
    oneField("k_g_goods.mdb", "PlayerItems", int64_t(1), 1, 51);
    EXPECT_EQ(text("return rec.got;"), "0 50 ");

    run("rec.got = \"\"; g.SetId(0, 7);");
    EXPECT_EQ(g->owner(), 7);
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(2), 1, 61);
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(3), 1, 81); // owner 7 + 2^32
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(4), 1, 91); // owner 8
    EXPECT_EQ(text("return rec.got;"), "61 81 ");
    // Kind 1 keeps the owner.
    run("rec.got = \"\"; g.SetId(1, 8);");
    EXPECT_EQ(g->owner(), 7);
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(4), 1, 9);
    EXPECT_EQ(text("return rec.got;"), "");
    EXPECT_TRUE(refused(g, "SetId", script::ARGS(0L)));

    run("g.del();");
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(2), 1, 6);
    EXPECT_EQ(text("return rec.got;"), "");
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(1), 1, 5);
    wholeRow("k_g_goods.mdb", "PlayerItems", int64_t(3), 1, 8);
}

class MonsterCheck : public TableWatch
{
protected:
    void SetUp() override
    {
        TableWatch::SetUp();
        run("rec = new Item { var log = \"\"; };");
        run("class Company Item {"
            " void SetMonsterInfo(id, n, life, v, npc) { rec.log = rec.log + \"S\" + id + \",\" + n + \",\" "
            "+ life + "
            "\",\" + v + \",\" + npc + \";\"; }"
            " void DelMonster(id) { rec.log = rec.log + \"D\" + id + \";\"; }"
            " void DelAll() { rec.log = rec.log + \"A;\"; } }");
        run("comp = new Company; m = new CheckMonster;");
        step(1, 16); // named at its first update
        m = object<CheckMonster>("m");
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override
    {
        run("m.del();");
        TableWatch::TearDown();
    }
    std::string log()
    {
        std::string l = text("return rec.log;");
        run("rec.log = \"\";");
        return l;
    }
    CheckMonster* m = nullptr;
};

TEST_F(MonsterCheck, RolesOfTheAreaAreReportedMarkedOnesOnlyAndChangeAreaClearsFirst)
{
    EXPECT_STREQ(m->getName(), "gamingcheckmonster");
    run("m.ChangeArea(3);");
    EXPECT_EQ(tablesdb::tracesWith("CheckMonster"),
              std::vector<std::string>{"CheckMonster::ChangeArea 3 \n"});
    // 1002's definition is not marked, 1004 has no rolessvp row.
    run("m.SetCompany(comp);");
    EXPECT_EQ(log(), "S1001,狼王,80,11,500;D1003;");
    EXPECT_EQ(tablesdb::tracesWith("SetMonsterInfo"),
              std::vector<std::string>{
                  "CheckMonster::SetMonsterByRow SetMonsterInfo iRoleId 1001,pName 狼王 ,iCurLife 80 \n"});

    run("m.ChangeArea(4);");
    EXPECT_EQ(log(), "A;D1001;S1003,Bear,70,13,500;");
    EXPECT_EQ(tablesdb::tracesWith("DelAll").size(), 1u);

    // A whole-row change moving 1003 away; a single field change is quiet.
    wholeRow(kServerDb, "rolescp", 1003, 9, 3);
    EXPECT_EQ(log(), "D1003;");
    oneField(kServerDb, "rolescp", 1003, 9, 4);
    oneField(kServerDb, "rolescp", 1003, 2, 69);
    EXPECT_EQ(log(), "");
    wholeRow(kServerDb, "rolescp", 1003, 2, 70);
    EXPECT_EQ(log(), "S1003,Bear,70,13,500;");
    // The marked flag keeps 1002 out wherever it is.
    wholeRow(kServerDb, "rolescp", 1002, 9, 4);
    EXPECT_EQ(log(), "");
    wholeRow(kServerDb, "rolescp", 1002, 9, 3);

    // Not an item: the company stays and everything is reported again.
    run("m.SetCompany(5);");
    EXPECT_EQ(m->company(), object<Item>("comp"));
    EXPECT_EQ(log(), "D1001;S1003,Bear,70,13,500;");
    EXPECT_TRUE(refused(m, "SetCompany"));
    EXPECT_TRUE(refused(m, "ChangeArea"));
    EXPECT_EQ(m->area(), 4);
}

TEST_F(MonsterCheck, WithoutACompanyOnlyTheTraceAndADeletedCompanyHearsNothing)
{
    run("m.SetCompany(5); m.ChangeArea(3);");
    EXPECT_EQ(m->company(), nullptr);
    tablesdb::clearTraces();
    wholeRow(kServerDb, "rolescp", 1001, 2, 80);
    EXPECT_EQ(
        tablesdb::tracesWith("CheckMonster"),
        std::vector<std::string>{"CheckMonster::SetMonsterByRow 没有设置合伙人 you can not win alone \n"});
    // Another area without a company: not even a trace.
    tablesdb::clearTraces();
    wholeRow(kServerDb, "rolescp", 1003, 2, 70);
    EXPECT_TRUE(tablesdb::tracesWith("CheckMonster").empty());

    run("m.SetCompany(comp); rec.log = \"\"; comp.del();");
    EXPECT_EQ(m->company(), nullptr);
    wholeRow(kServerDb, "rolescp", 1001, 2, 80);
    wholeRow(kServerDb, "rolescp", 1003, 2, 70);
    run("m.ChangeArea(4);");
    EXPECT_EQ(text("return rec.log;"), "");
}

TEST_F(MonsterCheck, AReportInsideAReportsEventAndACheckerDeletedByAnEvent)
{
    // The company answers the first report with a report of its own: the
    // inner one reports every role, and the outer one goes on after it.
    run("class Echo Item {"
        " var again = 1;"
        " void SetMonsterInfo(id, n, life, v, npc) { rec.log = rec.log + \"S\" + id + \",\" + life + \";\";"
        "   if (again) { again = 0; m.ChangeArea(3); } }"
        " void DelMonster(id) { rec.log = rec.log + \"D\" + id + \";\"; }"
        " void DelAll() { rec.log = rec.log + \"A;\"; } }");
    run("echo = new Echo; m.ChangeArea(3); rec.log = \"\"; m.SetCompany(echo);");
    EXPECT_EQ(log(), "S1001,80;A;S1001,80;D1003;D1003;");
    // Both let their rows go: the next reports read the rows anew.
    wholeRow(kServerDb, "rolescp", 1001, 2, 81);
    EXPECT_EQ(log(), "S1001,81;");

    // A company that deletes the checker when 1001 leaves the area, from
    // inside the report of the row change.
    run("class Ender Item { void SetMonsterInfo(id, n, life, v, npc) {}"
        " void DelMonster(id) { rec.log = rec.log + \"D\" + id + \";\"; if (id == 1001) m.del(); }"
        " void DelAll() {} }");
    run("ender = new Ender; m.SetCompany(ender); rec.log = \"\";");
    wholeRow(kServerDb, "rolescp", 1001, 9, 4);
    EXPECT_EQ(log(), "D1001;");
    wholeRow(kServerDb, "rolescp", 1001, 9, 3);
    EXPECT_EQ(log(), "");
    run("m = new CheckMonster;");
}

TEST_F(TableWatch, TheWatchedFieldReachesThePageWhileSwitchedOn)
{
    run("rec = new Item { var got = \"\"; }; d = new DbEvent { void OnFieldDataChang(t, v) { rec.got = "
        "rec.got + t + \":\" + v + \" \"; } };");
    auto* d = object<DbEvent>("d");
    ASSERT_NE(d, nullptr);
    d->WatchRow(tablesdb::row(kServerDb, "rolescp", 1001));
    run("d.Surve_Role(2);");
    EXPECT_EQ(d->mode(), 1);
    oneField(kServerDb, "rolescp", 1001, 9, 5);
    EXPECT_EQ(text("return rec.got;"), "");
    oneField(kServerDb, "rolescp", 1001, 2, 81);
    EXPECT_EQ(text("return rec.got;"), "-1:81 ");

    struct Case
    {
        const char* call;
        bool on;
    };
    const Case cases[] = {{"d.OpenEvnet(0);", false},  {"d.OpenEvnet(1);", true},
                          {"d.OpenEvnet = 0;", false}, {"d.OpenEvnet = 1;", true},
                          {"d.OpenEvnet(2);", false},  {"d.OpenEvnet(1, 1);", false},
                          {"d.OpenEvnet(1);", true}};
    int32_t life = 82;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.call);
        run(std::string("rec.got = \"\"; ") + k.call);
        EXPECT_EQ(d->enabled(), k.on);
        oneField(kServerDb, "rolescp", 1001, 2, life);
        EXPECT_EQ(text("return rec.got;"), k.on ? "-1:" + std::to_string(life) + " " : "");
        ++life;
    }

    run("d.Surve_Role();");
    EXPECT_EQ(d->field(), 2);
    run("d.Surve_User(9);");
    EXPECT_EQ(d->mode(), 2);
    EXPECT_EQ(d->field(), 9);
    EXPECT_EQ(num("return d.GetIndex(7);"), 100);
    // SetUserId is the class's own in user mode only, SETBODYID in role mode.
    EXPECT_TRUE(d->fun("SetUserId", script::ARGS(1L)).IsCall());
    EXPECT_FALSE(d->fun("SETBODYID", script::ARGS(1L)).IsCall());
    run("d.Surve_Role();");
    EXPECT_FALSE(d->fun("SetUserId", script::ARGS(1L)).IsCall());
    EXPECT_TRUE(d->fun("SETBODYID", script::ARGS(1L)).IsCall());
    run("d.name(\"watch\");");
    EXPECT_STREQ(d->getName(), "watch");
    run("d.name = \"watch2\";");
    EXPECT_STREQ(d->getName(), "watch2");
    EXPECT_TRUE(refused(d, "name"));

    // Deleted, it is off the row.
    run("d.Surve_Role(2); rec.got = \"\"; d.del();");
    oneField(kServerDb, "rolescp", 1001, 2, 80);
    EXPECT_EQ(text("return rec.got;"), "");
    oneField(kServerDb, "rolescp", 1001, 9, 3);
}
} // namespace
