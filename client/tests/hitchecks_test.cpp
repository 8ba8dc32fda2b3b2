// The hit rule's repeat filters, its attack trees kept in a role_state row
// and its hit stop, against tables built in memory (role_state with two
// byte-array columns, attdef keyed by column 14), a real logic map holding
// the targets and a state machine that records its slow-downs.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fsminterface.h"
#include "gamecolumns.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamelib/cbody/hitrule/hitchecks.h"
#include "gamelib/cbody/hitrule/ksatttree.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "support/fsmnoops.h"

namespace
{
constexpr char kDb[] = "hitcheck.mdb";
constexpr char kAttackDb[] = "a077user.mdb";

void defineTables()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    using gamecolumns::columns;
    const tbdatafixture::FieldSpec blob{"", DBTYPE_VARBINARY, 4096, false};
    tbdatafixture::TableBuilder states(columns(5, {{3, blob}, {4, blob}}));
    // attdef: column 14 the definition, column 3 the hit stop.
    tbdatafixture::TableBuilder attacks(columns(15));
    attacks.row().set(0, int32_t(1)).set(3, int32_t(120)).set(14, int32_t(500));
    attacks.row().set(0, int32_t(2)).set(3, int32_t(0)).set(14, int32_t(501));
    ASSERT_TRUE(tbdatafixture::addTestDatabase(kDb, {{"role_state", states, 0}}));
    // Read through the row buffer, as the game's attack tables are: the
    // rows stay in the store between lookups.
    tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
    ASSERT_NE(store, nullptr);
    store->tables.emplace(std::make_pair(std::string(kAttackDb), std::string("attdef")), attacks);
    ASSERT_TRUE(tbdatafixture::defineDatabase(kAttackDb));
    TBDATA::GetDBSetInterface()->SetRowKey(kAttackDb, "attdef", 14, DBUSETYPE_BUF);
}

// The state machine's slow-downs.
class SlowFsm : public FsmInterfaceNoOps
{
public:
    int IFSM_GetNexAct(int) override { return 0; }
    void SlowDown(int ms, float factor) override { slows.push_back({ms, factor}); }
    struct Slow
    {
        int ms;
        float factor;
    };
    std::vector<Slow> slows;
};

// An NPC character with the hit-stop factor of its definition.
class TestNpcCharacter : public Item, public NpcHitStopSource
{
public:
    float GetHitStopFactor() const override { return factor; }
    float factor = 0.0f;
};

// The checks with a logic map of the test's own in place of the one the
// hit rule finds through its group.
class Checks : public KsHitChecks
{
public:
    using KsHitChecks::m_dbName;
    using KsHitChecks::m_pFsm;
    using KsHitChecks::m_roleState;
    Item* FindRoleItem(int32_t roleId) override { return map ? map->FindUserByID(roleId) : nullptr; }
    void OpenRole(int32_t roleId)
    {
        m_roleState = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "role_state", 0, &roleId, 1));
    }
    LogicMap* map = nullptr;
};

void clearTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

std::string column(const xref<TBDATA::CDBRow>& row, int index)
{
    int length = 0;
    const char* bytes = row->GetBinary(index, &length);
    return bytes ? std::string(bytes, size_t(length)) : std::string();
}

// The stored paths of a column, as "a,b,c,d" each.
std::vector<std::string> storedPaths(const xref<TBDATA::CDBRow>& row, int index)
{
    const std::string bytes = column(row, index);
    ksAttTree tree;
    if (!bytes.empty())
    {
        EXPECT_EQ(tree.ReadFromBinary(bytes.data(), int(bytes.size())), int(bytes.size()));
    }
    std::vector<std::string> out;
    std::vector<std::pair<const ksAttTree*, std::string>> stack;
    for (const auto& c : tree.Children())
        stack.push_back({c, std::to_string(c->Key())});
    while (!stack.empty())
    {
        auto [node, path] = stack.front();
        stack.erase(stack.begin());
        // The chain's last keyed node has the trailing empty node below.
        if (node->Children().size() == 1 && node->Children()[0]->Children().empty())
        {
            out.push_back(path);
            continue;
        }
        for (const auto& c : node->Children())
            stack.push_back({c, path + "," + std::to_string(c->Key())});
    }
    return out;
}

TEST(HitRegistries, FirstRepeatedAndPerformedAgainHits)
{
    Checks checks;
    EXPECT_TRUE(checks.AttCheck(7, 1000, 500, 2));
    EXPECT_FALSE(checks.AttCheck(7, 1000, 500, 2));
    // The same attack performed again: a new start time, kept.
    EXPECT_TRUE(checks.AttCheck(7, 1600, 500, 2));
    ASSERT_EQ(checks.ReceivedHits().EntriesOf(7).size(), 1u);
    EXPECT_EQ(checks.ReceivedHits().EntriesOf(7)[0].stateStartTm, 1600);
    EXPECT_FALSE(checks.AttCheck(7, 1600, 500, 2));
    // An earlier start time is another performance as well.
    EXPECT_TRUE(checks.AttCheck(7, 1000, 500, 2));
    // Two definitions (or weapons) of one attacker in one state: each once.
    EXPECT_TRUE(checks.AttCheck(7, 1000, 501, 2));
    EXPECT_TRUE(checks.AttCheck(7, 1000, 500, 3));
    EXPECT_FALSE(checks.AttCheck(7, 1000, 501, 2));
    EXPECT_EQ(checks.ReceivedHits().EntriesOf(7).size(), 3u);
    // Another attacker, and the dealt-hit registry, are apart.
    EXPECT_TRUE(checks.AttCheck(8, 1000, 500, 2));
    EXPECT_TRUE(checks.BeAttCheck(7, 1000, 500, 2));
    EXPECT_FALSE(checks.BeAttCheck(7, 1000, 500, 2));
    EXPECT_EQ(checks.ReceivedHits().Size(), 4u);
    EXPECT_EQ(checks.DealtHits().Size(), 1u);
    checks.FreeHitRecords();
    EXPECT_EQ(checks.ReceivedHits().Size(), 0u);
    EXPECT_EQ(checks.DealtHits().Size(), 0u);
    EXPECT_TRUE(checks.AttCheck(7, 1000, 500, 2));
}

TEST(HitRegistries, AttackTreesLiveInTheRoleStateRow)
{
    defineTables();
    Checks checks;
    checks.OpenRole(31);
    ASSERT_TRUE(checks.m_roleState->IsValid());
    EXPECT_TRUE(checks.AttTreeCheck(7, 100, 500, 2));
    EXPECT_EQ(column(checks.m_roleState, 3).size(), 72u); // root, four keys, trailing node
    EXPECT_EQ(storedPaths(checks.m_roleState, 3), std::vector<std::string>{"7,100,500,2"});
    EXPECT_FALSE(checks.AttTreeCheck(7, 100, 500, 2));
    // A later start replaces the attacker's branch; an earlier one stays
    // beside it.
    EXPECT_TRUE(checks.AttTreeCheck(7, 200, 500, 2));
    EXPECT_EQ(storedPaths(checks.m_roleState, 3), std::vector<std::string>{"7,200,500,2"});
    EXPECT_TRUE(checks.AttTreeCheck(7, 150, 500, 2));
    EXPECT_EQ(storedPaths(checks.m_roleState, 3), (std::vector<std::string>{"7,200,500,2", "7,150,500,2"}));
    EXPECT_FALSE(checks.AttTreeCheck(7, 150, 500, 2));
    EXPECT_TRUE(column(checks.m_roleState, 4).empty());

    // The other direction, in column 4, traced; a second hit rule on the
    // same role shares the trees.
    clearTraces();
    EXPECT_TRUE(checks.BeAttTreeCheck(7, 100, 500, 2));
    EXPECT_TRUE(keepingprobe::traced("KsHitRule::BeAttTreeCheck  res=0"));
    Checks other;
    other.OpenRole(31);
    EXPECT_FALSE(other.BeAttTreeCheck(7, 100, 500, 2));
    EXPECT_FALSE(other.AttTreeCheck(7, 200, 500, 2));
}

TEST(HitRegistries, AnUnusableStoredTreeCountsAsEmptyAndIsReplaced)
{
    defineTables();
    const std::string bad[] = {
        std::string("\0\0\0\0\0\0\0\0\xff\xff\xff\xff", 12),     // negative count
        std::string("\0\0\0\0\0\0\0\0\x02\0\0\0\x07\0\0\0", 16), // truncated
    };
    int32_t role = 40;
    for (const std::string& bytes : bad)
    {
        Checks checks;
        checks.OpenRole(role++);
        ASSERT_TRUE(checks.m_roleState->SetBinary(3, bytes.data(), int32_t(bytes.size())));
        clearTraces();
        EXPECT_TRUE(checks.AttTreeCheck(7, 100, 500, 2));
        EXPECT_TRUE(keepingprobe::traced("bad attack tree in role_state column 3"));
        EXPECT_EQ(storedPaths(checks.m_roleState, 3), std::vector<std::string>{"7,100,500,2"});
        EXPECT_FALSE(checks.AttTreeCheck(7, 100, 500, 2));
    }
}

TEST(HitRegistries, BeforeTheRoleIsBoundTheTreesReadEmpty)
{
    Checks checks;
    EXPECT_TRUE(checks.AttTreeCheck(7, 100, 500, 2));
    EXPECT_TRUE(checks.AttTreeCheck(7, 100, 500, 2));
    EXPECT_TRUE(checks.BeAttTreeCheck(7, 100, 500, 2));
    checks.m_roleState = xref<TBDATA::CDBRow>();
    EXPECT_FALSE(checks.AttTreeCheck(7, 100, 500, 2));
}

class HitSlowDownTest : public ksctest::ScriptTreeTest
{
};

TEST_F(HitSlowDownTest, TheHitStopFollowsTheDefinitionAndTheTarget)
{
    defineTables();
    auto* map = new LogicMap();
    map->setParent(windowA.get(), nullptr);
    auto role = [&](int32_t id, int type, float factor, bool npc, bool deep)
    {
        auto* body = new Item();
        body->setParent(windowA.get(), nullptr);
        body->setObjectType(type);
        Item* holder = body;
        if (deep)
        {
            holder = new Item();
            holder->setParent(body, nullptr);
        }
        if (npc)
        {
            auto* character = new TestNpcCharacter();
            character->setParent(holder, nullptr);
            character->setName("npccharacter");
            character->factor = factor;
        }
        map->AddUser(id, body);
    };
    role(10, 1, 0.0f, false, false); // a player
    role(11, 2, 0.5f, true, false);  // an NPC
    role(12, 4, 0.25f, true, true);  // a boss, its character a level down
    role(13, 2, 0.0f, false, false); // an NPC without its character
    role(14, 1, 0.75f, true, false); // a player with such a child

    struct Case
    {
        const char* what;
        int32_t target;
        int32_t attDef;
        int32_t result;
        float factor; // -1: no slow-down
    };
    const Case cases[] = {
        {"player", 10, 500, 120, 0.0f},
        {"npc", 11, 500, 120, 0.5f},
        {"boss", 12, 500, 120, 0.25f},
        {"npc without character", 13, 500, 120, 0.0f},
        {"player with character", 14, 500, 120, 0.0f},
        {"unknown target", 99, 500, 120, 0.0f},
        {"no hit stop", 11, 501, 0, -1.0f},
        {"no definition", 11, 502, -1, -1.0f},
    };
    int32_t start = 1000;
    for (const Case& c : cases)
    {
        SlowFsm fsm;
        Checks checks;
        checks.map = map;
        checks.m_pFsm = &fsm;
        checks.m_dbName = kAttackDb;
        EXPECT_EQ(checks.HitSlowDown(7, c.target, start, c.attDef, 2), c.result) << c.what;
        ASSERT_EQ(fsm.slows.size(), c.factor < 0 ? 0u : 1u) << c.what;
        if (c.factor >= 0)
        {
            EXPECT_EQ(fsm.slows[0].ms, 120) << c.what;
            EXPECT_EQ(fsm.slows[0].factor, c.factor) << c.what;
        }
        // The same hit again is a repeat: no hit stop.
        clearTraces();
        EXPECT_EQ(checks.HitSlowDown(7, c.target, start, c.attDef, 2), -1) << c.what;
        EXPECT_TRUE(keepingprobe::traced(
            "failed KsHitRule::HitSlowDown  attackid=7,statestarttm=" + std::to_string(start) +
            ",attdef=" + std::to_string(c.attDef) + ",weaponthis=2"))
            << c.what;
        EXPECT_EQ(fsm.slows.size(), c.factor < 0 ? 0u : 1u) << c.what;
        ++start;
    }

    // Before SETBODYID (no database name) a first hit gives no hit stop.
    SlowFsm fsm;
    Checks unbound;
    unbound.m_pFsm = &fsm;
    EXPECT_EQ(unbound.HitSlowDown(7, 11, 1000, 500, 2), 0);
    EXPECT_EQ(unbound.HitSlowDown(7, 11, 1000, 500, 2), -1);
    EXPECT_TRUE(fsm.slows.empty());
    // Without a state machine the value is still answered.
    Checks noFsm;
    noFsm.m_dbName = kAttackDb;
    noFsm.map = map;
    EXPECT_EQ(noFsm.HitSlowDown(7, 11, 1000, 500, 2), 120);
}

// The hit rule item finds the target through the logic map of the display
// map it lives in.
TEST_F(HitSlowDownTest, TheTargetIsFoundThroughTheDisplayMapsLogicMap)
{
    defineTables();
    auto* display = new DisplayMap();
    display->setGroup(1);
    display->setParent(windowA.get(), nullptr);
    auto* logic = new LogicMap();
    logic->setParent(display, nullptr);
    display->setVar("_LogicMap", logic);
    display->OnCreated();
    auto* npc = new Item();
    npc->setParent(display, nullptr);
    npc->setObjectType(2);
    auto* character = new TestNpcCharacter();
    character->setParent(npc, nullptr);
    character->setName("npccharacter");
    character->factor = 0.5f;
    logic->AddUser(11, npc);
    auto* rule = new Item();
    rule->setParent(display, nullptr);

    struct Bound : KsHitChecks
    {
        Bound(Item* item, FsmInterface* fsm)
        {
            m_checksItem = item;
            m_pFsm = fsm;
            m_dbName = kAttackDb;
        }
    };
    SlowFsm fsm;
    Bound checks(rule, &fsm);
    EXPECT_EQ(checks.HitSlowDown(7, 11, 1000, 500, 2), 120);
    ASSERT_EQ(fsm.slows.size(), 1u);
    EXPECT_EQ(fsm.slows[0].factor, 0.5f);
    // Outside a display map nobody is found: a player's factor.
    Bound outside(windowA.get(), &fsm);
    EXPECT_EQ(outside.HitSlowDown(7, 11, 1000, 500, 2), 120);
    ASSERT_EQ(fsm.slows.size(), 2u);
    EXPECT_EQ(fsm.slows[1].factor, 0.0f);
    display->_tidyVar();
}
} // namespace
