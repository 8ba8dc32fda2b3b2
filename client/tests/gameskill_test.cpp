// Skill use through the real script engine: the caster's script, Skill_Use
// to the caster's group on the loopback test game server when the skill
// reaches nobody, the aimed-at target at distance 0, and a test map's
// characters (different filters for both signs of the distance), each
// running its be-hit script between two SetSkillMaster calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cs_mapinterface.h"
#include "gameservertables.h"
#include "login/gamesocket.h"
#include "loopbacktree.h"

namespace
{
using gameservertables::columns;
using gameservertables::kText;

// Column 0 is the key, column 18 the comma-separated distances, 19 the script run on each
// character hit and 20 the caster's own script. The store is shared between tests, so call_once
// keeps a later test from defining the table again.
void defineSkills()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        tbdatafixture::TableBuilder skills(columns(21, {{18, kText}, {19, kText}, {20, kText}}));
        // Skill 1 has an empty be-hit script, which makes UseSkill answer -2; its own script
        // counts how often it ran.
        skills.row().set(0, int32_t(1)).text(18, "5,30").text(19, "").text(20, "casts = casts + 1;");
        skills.row().set(0, int32_t(2)).text(18, "0,30").text(19, "log = log + \"H%1\";").text(20, "own = \"%1\";");
        skills.row().set(0, int32_t(3)).text(18, "5,,30,1.5").text(19, "log = log + \"H\";").text(20, "");
        skills.row().set(0, int32_t(4)).text(18, "-5,30").text(19, "log = log + \"N\";").text(20, "");
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        store->tables.emplace(std::make_pair(std::string("skill.mdb"), std::string("skills")), skills);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("skill.mdb");
        set->SetRowKey("skill.mdb", "skills", 0, DBUSETYPE_BUF);
    });
}

// A group item that is a map: it answers the map interface and records how
// it was asked.
class TestMap : public Item, public CS_MapInterface
{
public:
    // Answers the map's id itself and passes other ids, or a null out, on to Item. The static_cast
    // matters: CS_MapInterface is a second base, so its address inside the object differs from
    // this, and storing plain this in the void pointer would hand out the wrong subobject.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != CS_MapInterface::kId || !out)
            return Item::QueryInterface2(id, out);
        *out = static_cast<CS_MapInterface*>(this);
        return 1;
    }
    Item* FindUserByID(int) override { return nullptr; }
    // Runs the caller's own filter with the caller's own data over the listed users, so the choice
    // of targets is UseSkill's and not the test map's. The result is the size of out, counting
    // anything already in it.
    int FindUsers(UserFilter filter, void* data, std::vector<Item*>& out, bool) override
    {
        lastFilter = filter;
        // Copies 32 bytes, so data has to point to at least eight 32-bit words.
        std::memcpy(lastQuery, data, sizeof lastQuery);
        for (Item* user : users)
            if (filter(user, data))
                out.push_back(user);
        return int(out.size());
    }
    bool IsMapType(int type) override { return type == mapType; }
    int GetMapType() override { return mapType; }
    void AreaEvent(int, int) override {}

    int mapType = 3;
    std::vector<Item*> users;
    UserFilter lastFilter = nullptr;
    uint32_t lastQuery[8] = {};
};

class GameSkillTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Item", new Item()); // the scripts' classes derive from it
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        defineSkills();
        // The log spells out the order of calls: M when a master is set, then whatever the skill's
        // script adds, then 0 when the master is cleared. "MH0" is therefore set, hit, cleared.
        windowA->lml("class Target Item { var log = \"\";\n"
                     "  void SetSkillMaster(m) { if (m == 0) log = log + \"0\"; else log = log + \"M\"; } }\n"
                     "class Caster Item { var casts = 0; var asked = 0; var own = \"\";\n"
                     "  void GetAreaAndPosUser() { asked = asked + 1; } }\n"
                     "t1 = new Target; t2 = new Target; caster = new Caster;");
        caster = item("caster");
    }
    void TearDown() override
    {
        // Both references are let go before the base class takes down the tree that the items
        // belong to.
        caster = nullptr;
        map = nullptr;
        LoopbackTree::TearDown();
    }
    Item* item(const char* var) { return dynamic_cast<Item*>(windowA->getObjectOfValue(var)); }
    std::string var(Item* on, const char* name) { return CGameStatic::GetVarText(on, name); }
    TBDATA::CDBRow skill(int32_t id) { return TBDATA::CDBRow("skill.mdb", "skills", 0, &id, 0); }
    void onMap(int mapType)
    {
        map = new TestMap();
        map->setName("map");
        // The map has to be a group itself, so that a caster placed under it has the map as its
        // group and not the window above.
        map->setGroup(1);
        map->setParent(windowA.get(), nullptr);
        map->mapType = mapType;
        map->users = {item("t1"), item("t2")};
        caster->setParent(map.get(), nullptr);
    }

    script::VREFT<Item> caster;
    script::VREFT<TestMap> map;
};

TEST_F(GameSkillTest, ASkillWithoutBeHitScriptIsAnnouncedToTheGroup)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
    // Under room, the caster's group has the connection opened above, which carries the
    // announcement.
    caster->setParent(room.get(), nullptr);
    TBDATA::CDBRow row = skill(1);
    EXPECT_EQ(CGameStatic::UseSkill(&row, caster.get(), nullptr), -2);
    EXPECT_EQ(var(caster.get(), "casts"), "1"); // its own script ran first
    ASSERT_TRUE(until([&] { return server->CountOf("Skill_Use") == 1; }));
    // The skill's id, 1, as four little-endian bytes; the explicit length keeps the three zero
    // bytes in the string.
    EXPECT_EQ(last("Skill_Use")->data, std::string("\x01\x00\x00\x00", 4));

    TBDATA::CDBRow none;
    EXPECT_EQ(CGameStatic::UseSkill(&none, caster.get(), nullptr), -1);
    EXPECT_EQ(CGameStatic::UseSkill(nullptr, caster.get(), nullptr), -1);
}

TEST_F(GameSkillTest, DistanceZeroTakesTheAimedAtTarget)
{
    TBDATA::CDBRow row = skill(2);
    EXPECT_EQ(CGameStatic::UseSkill(&row, caster.get(), "p"), 0); // no BeHiter: nobody
    EXPECT_EQ(var(item("t1"), "log"), "");
    // The parameter replaces %1 in the caster's own script, which runs even when nobody is hit.
    EXPECT_EQ(var(caster.get(), "own"), "p");
    windowA->lml("caster.BeHiter = t1;");
    EXPECT_EQ(CGameStatic::UseSkill(&row, caster.get(), "x"), 0);
    EXPECT_EQ(var(item("t1"), "log"), "MHx0");
    EXPECT_EQ(var(item("t2"), "log"), "");
    // Without parameters the script runs as it stands.
    EXPECT_EQ(CGameStatic::UseSkill(&row, caster.get(), nullptr), 0);
    EXPECT_EQ(var(caster.get(), "own"), "%1");
    // The second use appended M, then H with its unreplaced %1, then 0; the "%10" is two pieces
    // side by side.
    EXPECT_EQ(var(item("t1"), "log"), "MHx0MH%10");
}

TEST_F(GameSkillTest, TheMapFindsTheTargetsWithAFilterPerDirection)
{
    onMap(3);
    TBDATA::CDBRow forward = skill(3), backward = skill(4);
    ASSERT_EQ(CGameStatic::UseSkill(&forward, caster.get(), nullptr), 0);
    EXPECT_EQ(var(item("t1"), "log"), "MH0");
    EXPECT_EQ(var(item("t2"), "log"), "MH0");
    EXPECT_EQ(var(caster.get(), "asked"), "1");
    const CS_MapInterface::UserFilter ahead = map->lastFilter;
    float factor = 0;
    // Word 5 holds the bits of a float, the 1.5 that ends the skill's distance text, so they are
    // copied and not converted as a number.
    std::memcpy(&factor, &map->lastQuery[5], 4);
    EXPECT_EQ(factor, 1.5f);
    EXPECT_EQ(map->lastQuery[6], 5u);
    EXPECT_EQ(map->lastQuery[7], 30u); // runs of commas are one separator

    ASSERT_EQ(CGameStatic::UseSkill(&backward, caster.get(), nullptr), 0);
    EXPECT_NE(map->lastFilter, ahead);
    // The word is unsigned; the cast turns it back into the signed distance.
    EXPECT_EQ(int32_t(map->lastQuery[6]), -5);
    EXPECT_EQ(var(item("t1"), "log"), "MH0MN0");

    map->mapType = 2;
    EXPECT_EQ(CGameStatic::UseSkill(&forward, caster.get(), nullptr), -4);
    caster->setParent(windowB.get(), nullptr); // a group without a map
    EXPECT_EQ(CGameStatic::UseSkill(&forward, caster.get(), nullptr), -3);
    // Neither failing use reached a target, so the log is what the backward skill left.
    EXPECT_EQ(var(item("t1"), "log"), "MH0MN0");
}
} // namespace
