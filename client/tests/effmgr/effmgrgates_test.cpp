// What the effect manager makes of a request: the gates (debug switch,
// effect level, create switch), the effect database, the ground fallback,
// the boss and long-sword effects, and the hit effects an attack chooses
// from the attacker, the body and the circumstances. Every request that
// passes the gates is traced with its type, action and final id; the
// instances made are counted where an effect row leads to one.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "effect/ceffect.h"
#include "effect/effectid.h"
#include "effect/subeffect.h"
#include "effmgrdoubles.h"
#include "effmgrfixture.h"

using namespace effmgrtest;

namespace
{
// The fields follow the trace, type before action, whereas CreateEff takes the action first:
// CreateEff(3, 1, ...) reads back as type 1, action 3.
struct Request
{
    int type, action, filter, id;
    std::string db;
    bool operator==(const Request& o) const
    {
        return type == o.type && action == o.action && filter == o.filter && id == o.id && db == o.db;
    }
};

std::ostream& operator<<(std::ostream& out, const Request& r)
{
    return out << "(type " << r.type << ", action " << r.action << ", filter " << r.filter << ", id " << r.id
               << ", " << r.db << ")";
}

// The requests that passed the gates, in order.
std::vector<Request> Requests()
{
    std::vector<Request> out;
    for (const std::string& line : TracedLines("特效 EffectManager iType "))
    {
        Request r{};
        char db[64] = {};
        // Only a line that yields all five values counts. The width 63 leaves room for the
        // terminating zero in db, and a database name would end at its first blank.
        if (std::sscanf(line.c_str() + line.find("iType"),
                        "iType %d iAct %d iFilerType %d finalnum %d strMdb %63s", &r.type, &r.action,
                        &r.filter, &r.id, db) == 5)
        {
            r.db = db;
            out.push_back(r);
        }
    }
    return out;
}

// (type, action) of the requests.
std::vector<std::pair<int, int>> Asked()
{
    std::vector<std::pair<int, int>> out;
    for (const Request& r : Requests())
        out.emplace_back(r.type, r.action);
    return out;
}

// Compared character by character with the name in the trace and with the result of EffDb, so the
// spelling has to stay as it is.
constexpr char kClient[] = "k_g_clinet.mdb";

class EffGates : public EffMgrTest
{
protected:
    // The base call comes first because it creates eff. The traces are cleared last, so each test
    // counts only what its own calls write.
    void SetUp() override
    {
        EffMgrTest::SetUp();
        eff->m_bCreate = 1;
        ClearTraces();
    }
};
} // namespace

// Both ways of creating check the level themselves and leave different lines, so each is looked
// for separately. Exactly one line per call also shows that a refused request is not tried again.
TEST_F(EffGates, EffectLevelZeroMakesNothingAndTracesTheLevel)
{
    Myconfig::GetInstance()->m_iEffectLv = 0;
    Run("eff.CreateEff(1, 1);");
    EXPECT_EQ(TracedLines("特效 m_iEffectLv 0 <0不产生").size(), 1u);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Users(), 0);
    Run("eff.CreateSingleEff(1, -1, -1, 0);");
    EXPECT_EQ(TracedLines("特效 CreateSingleEff not create m_iEffectLv 0").size(), 1u);
    EXPECT_EQ(Users(), 0);
}

// Nine types are asked for with the switch off. Types 11 and 14 get through, and the other seven
// each leave one refusal line, so a type added to the list changes one of the two expectations.
TEST_F(EffGates, TheCreateSwitchLetsOnlyPickAndBossEffectsThrough)
{
    Run("eff.ShouldCreate(0);");
    const int types[] = {1, 2, 3, 5, 6, 10, 11, 12, 14};
    for (int type : types)
        eff->CreateEff(1, type, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{11, 1}, {14, 1}}));
    EXPECT_EQ(TracedLines("特效 m_bCreate 为false").size(), 7u);
    Run("eff.CreateSingleEff(1, -1, -1, 0);");
    EXPECT_EQ(TracedLines("特效 CreateSingleEff m_bCreate 为false").size(), 1u);
}

// The debug switch is checked before anything else: no id is composed, nothing is counted and not
// even the projectile trace appears.
TEST_F(EffGates, TheDebugSwitchStopsEverythingAndOnlyPassedRequestsAreCounted)
{
    ksc::DebugSwitches().DisableHitEffect = true;
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEffById(513, nullptr, nullptr);
    eff->CreateFlyEndEff(9, &K3Vector3::ZERO, &K3Vector3::ZERO);
    eff->CreateSingleEff(1, -1, -1, 0);
    const int last = eff->GetLastEffId();
    EXPECT_EQ(last, -1);
    EXPECT_EQ(ksc::DebugSwitches().CreateEffNum, 0);
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(TracedLines("CreateFlyEndEff").empty());

    // The counter sits behind the debug switch but ahead of the effect level. The request at level
    // 0 is therefore counted although it makes nothing, and with the two at level 1 the total is
    // 3.
    ksc::DebugSwitches().DisableHitEffect = false;
    Myconfig::GetInstance()->m_iEffectLv = 0;
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    Myconfig::GetInstance()->m_iEffectLv = 1;
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEffById(513, nullptr, nullptr);
    EXPECT_EQ(ksc::DebugSwitches().CreateEffNum, 3);
}

// An id packs type, ground, action and a last part that is the weapon for type 1 and the monster
// type for type 10. The weapon stays 4 throughout, yet the type 10 ids carry 999 and 5000.
TEST_F(EffGates, RequestsComposeTheirIdAndChooseTheirDatabase)
{
    eff->SetWeapon(4);
    eff->CreateEff(3, 1, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(eff->GetLastEffId(), int(effid::Pack(1, 0, 3, 4)));
    // By id: the given id, its type and action (no ground fallback on the
    // default ground).
    eff->CreateEffById(int(effid::Pack(2, 5, 7, 9)), nullptr, nullptr);
    EXPECT_EQ(eff->GetLastEffId(), int(effid::Pack(2, 5, 7, 9)));
    Run("eff.SetMonsterType(999);");
    eff->CreateEff(1, 10, 0, nullptr, nullptr, 1, 1, 1);
    Run("eff.SetMonsterType(5000);");
    eff->CreateEff(1, 10, 0, nullptr, nullptr, 1, 1, 1);
    // 261882378 is 10 + 1 * 512 + 999 * 262144, that is type 10, action 1 and monster type 999.
    // Monster type 999 leads to a database of its own, while 5000 stays with the common one.
    const std::vector<Request> want = {
        {1, 3, 0, int(effid::Pack(1, 0, 3, 4)), kClient},
        {2, 7, 0, int(effid::Pack(2, 5, 7, 9)), kClient},
        {10, 1, 0, 261882378, "a10999user.mdb"},
        {10, 1, 0, int(effid::Pack(10, 0, 1, 5000)), kClient},
    };
    EXPECT_EQ(Requests(), want);
    // Starts at -1 so that the 0 expected below proves EffDb wrote the key.
    int key = -1;
    EXPECT_EQ(eff->EffDb(11, key), kClient);
    EXPECT_EQ(key, 0);
}

// When the id for the current ground has no row, the other grounds are tried in rising order and
// the last id tried remains as the last effect id, whether or not a row was found. Grounds 0 and 7
// do not start this search, and types without a ground are packed with ground 0.
TEST_F(EffGates, AGroundWithoutItsOwnEffectFallsBackToTheFirstGroundWithOne)
{
    // Action 5 of type 1 has a row on fire ground (1) only.
    const struct
    {
        int environment, type;
        int lastId;
        size_t found;
    } cases[] = {
        {3, 1, int(effid::Pack(1, 1, 5, 0)), 1}, // tries 0, then 1
        {0, 1, int(effid::Pack(1, 0, 5, 0)), 0}, // no fallback from 0
        {7, 1, int(effid::Pack(1, 7, 5, 0)), 0}, // nor from 7
        {3, 3, int(effid::Pack(3, 0, 5, 0)), 0}, // type 3 has no ground: one try
        {2, 2, int(effid::Pack(2, 0, 5, 0)), 0},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, because most cases expect no fallback line and one left by the
        // first case would be counted again.
        ClearTraces();
        eff->SetEnvironment(c.environment);
        eff->CreateEff(5, c.type, 0, nullptr, nullptr, 1, 1, 1);
        EXPECT_EQ(eff->GetLastEffId(), c.lastId) << c.environment << "/" << c.type;
        EXPECT_EQ(TracedLines("特效 EffectManager 找到其他环境的 finalid").size(), c.found)
            << c.environment << "/" << c.type;
    }
    ClearTraces();
    eff->SetEnvironment(3);
    eff->CreateEff(5, 1, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(TracedLines("finalid " + std::to_string(effid::Pack(1, 1, 5, 0))).size(), 1u);
    // The fire ground's effect plays, under the request's key.
    ASSERT_GE(Users(0, 501), 1);
    // The key is action * 100 + type, here 5 * 100 + 1 = 501, and leaves the ground out. The
    // newest user is last in the list; the check above keeps back() from running on an empty one.
    auto* played = dynamic_cast<CEffect*>(eff->GetUsers().back());
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(played->GetEffId(), int(effid::Pack(1, 1, 5, 0)));
    // A ground nobody has: every other ground is tried, the last stays.
    eff->CreateEff(6, 1, 0, nullptr, nullptr, 1, 1, 1);
    // Starting from ground 3 the search ends at 7, so the id keeps ground 7 although no row was
    // found there.
    EXPECT_EQ(eff->GetLastEffId(), int(effid::Pack(1, 7, 6, 0)));
}

// The stage effect is type 14 with the stage as its action, and the eyes are type 14 with actions
// 1 and 2. Setting a stage first deletes the old effect and then asks for a new one, which only
// happens for weapon 2 of the two weapons tried here.
TEST_F(EffGates, TheLongSwordStageAndTheBossEyes)
{
    eff->SetWeapon(2);
    ClearTraces();
    eff->SetTDAnger(3);
    EXPECT_EQ(eff->GetStage(), 3);
    EXPECT_EQ(TracedLines("DelEff iact 3 itype 14").size(), 1u);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{14, 3}}));
    eff->SetWeapon(3);
    ClearTraces();
    // With weapon 3 the old stage effect is still deleted, but no new one is asked for.
    eff->SetTDAnger(3);
    EXPECT_EQ(TracedLines("DelEff iact 3 itype 14").size(), 1u);
    EXPECT_TRUE(Asked().empty());
    // Out of range: ignored.
    eff->SetTDAnger(4);
    eff->SetTDAnger(0);
    EXPECT_EQ(eff->GetStage(), 3);
    // Weapon 12 is refused after (3, 14) went.
    ClearTraces();
    EXPECT_FALSE(eff->SetWeapon(12));
    EXPECT_EQ(TracedLines("DelEff iact 3 itype 14").size(), 1u);

    ClearTraces();
    eff->SetMonsterAnger(1);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{14, 1}, {14, 2}}));
    // Eye index 1 belongs to action 2. Switching it off deletes its effect at once and also keeps
    // it out of the next anger, which then asks for action 1 alone.
    Run("eff.SetMonsterEye(1, 0);");
    EXPECT_EQ(TracedLines("DelEff iact 2 itype 14").size(), 1u);
    ClearTraces();
    eff->SetMonsterAnger(1);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{14, 1}}));
    ClearTraces();
    // Ending the anger deletes both eyes, including the one that was switched off.
    eff->SetMonsterAnger(0);
    EXPECT_EQ(TracedLines("DelEff iact 1 itype 14").size(), 1u);
    EXPECT_EQ(TracedLines("DelEff iact 2 itype 14").size(), 1u);
    // The trace switch keeps the deleting quiet.
    Run("eff.SetPrint(0);");
    ClearTraces();
    eff->DelEff(1, 14);
    eff->DelSubEff(1);
    eff->StopCreateEff(1, 14);
    EXPECT_TRUE(TracedLines("特效 EffectManager::").empty());
}

// The ground's code becomes the manager's environment, except that code 0 turns into 6. With x =
// 150 the code is 1 and stays 1; with x = 50 it is 0 and the effect is made for ground 6.
TEST_F(EffGates, ProjectileEndsOnTheGroundOfTheirPositionStoneByDefault)
{
    auto* ground = new TestGround();
    ground->setParent(window.get(), nullptr);
    ground->OnCreat();
    ground->setName("TextrueInfo");
    // The update runs once the ground has its parent and name, and before the first projectile
    // asks for a position.
    eff->OnUpdate(16);
    const K3Vector3 pos(150, 0, 0), target(0, 1, 0);
    // A null position or target ends the call after its trace line, which is why only two requests
    // are expected below.
    eff->CreateFlyEndEff(9, nullptr, &target);
    EXPECT_EQ(TracedLines("特效 CreateFlyEndEff iId pPos or pPoint is NULL").size(), 1u);
    eff->CreateFlyEndEff(9, &pos, &target);
    EXPECT_EQ(eff->GetEnvironment(), 1);
    const K3Vector3 stone(50, 0, 0);
    eff->CreateFlyEndEff(9, &stone, &target);
    EXPECT_EQ(eff->GetEnvironment(), 6);
    EXPECT_EQ(TracedLines("特效 CreateFlyEndEff 产生飞镖特效 iId 9 , Environment 6").size(), 1u);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{6, 9}, {6, 9}}));
    // 4806 is 6 + 6 * 32 + 9 * 512: type 6, ground 6, action 9.
    EXPECT_EQ(eff->GetLastEffId(), 4806);
    ground->del();
}

// ---- hits ----

namespace
{
// One hit and the requests it must lead to, as (type, action) in the order they are made. In type
// 3 the action is the hit part, and in type 5 it is the attribute.
struct HitCase
{
    const char* what;
    int body;     // the manager's role, 0 for none
    int attacker; // role id
    uint8_t weak, defended;
    int action;
    std::vector<std::pair<int, int>> asked;
};
} // namespace

// A defended hit shows part 6 and drops the attribute. Otherwise the body decides: a player body
// takes part 7 from a player, 1 or 2 from a monster, and a monster body takes 3, or 4 at its weak
// point. The attribute comes before the part and gains 100 on a player body, so 3 becomes 103. A
// blunt weapon adds one more part at the end, 8 on a player and 5 on a monster, even when
// defended.
TEST_F(EffGates, HitsChooseTheirEffectsFromAttackerAndBody)
{
    const HitCase cases[] = {
        {"defended: part 6, no attribute", 1, 4, 0, 1, 1, {{3, 6}}},
        {"a player hits a player: attribute (+100), part 7", 1, 4, 0, 0, 1, {{5, 103}, {3, 7}}},
        {"a monster (not small) hits", 1, 2, 0, 0, 1, {{3, 1}}},
        {"a small monster hits", 1, 3, 0, 0, 1, {{3, 2}}},
        {"a player hits a monster", 2, 4, 0, 0, 1, {{5, 3}, {3, 3}}},
        {"a player hits a monster's weak point", 2, 4, 1, 0, 1, {{5, 3}, {3, 4}}},
        {"a blunt weapon on a player", 1, 5, 0, 0, 1, {{3, 7}, {3, 8}}},
        {"a blunt weapon on a monster", 2, 5, 0, 0, 1, {{3, 3}, {3, 5}}},
        {"a blunt weapon defended", 1, 5, 0, 1, 1, {{3, 6}, {3, 8}}},
        {"an attacker without a row: class 0", 1, 999, 0, 0, 1, {{3, 7}}},
    };
    for (const HitCase& c : cases)
    {
        // Each case gets a new item and manager, so no body id or instance carries over. SetUp
        // opened the create switch on eff only, so it is opened here again.
        window->scripttxt("<Item name=hit><EffectManager name=e/></Item>", "hit.lml");
        Item* hit = window->find("hit", 0);
        auto* m = dynamic_cast<EffectManager*>(hit->find("e", 0));
        ASSERT_NE(m, nullptr);
        m->m_bCreate = 1;
        ASSERT_TRUE(m->SETBODYID(c.body)) << c.what;
        boxes.clear();
        ClearTraces();
        const K3Vector3 pos(1, 2, 3), target(0, 0, 1);
        static_cast<EffectManagerInterface*>(m)->CreateAttackedEff(c.attacker, 0, c.weak, c.defended, &pos,
                                                                   &target, 0, c.action);
        EXPECT_EQ(Asked(), c.asked) << c.what;
        EXPECT_EQ(TracedLines("特效::CreateAttackedEff iAttackRId " + std::to_string(c.attacker)).size(), 1u)
            << c.what;
        // Removed before the next round, which looks up its own item under the same name.
        hit->del();
    }
}

// Four hits are each stopped by a different condition: the projectile flag, the bounce flag,
// peace, and monster type 724. All four still write their trace line, because tracing comes before
// these checks.
TEST_F(EffGates, HitsThatShowNothing)
{
    ASSERT_TRUE(eff->SETBODYID(1));
    const K3Vector3 pos(1, 2, 3);
    auto* face = static_cast<EffectManagerInterface*>(eff);
    face->CreateAttackedEff(4, 1, 0, 0, &pos, nullptr, 0, 1); // projectile
    face->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 1, 1); // bounce
    EffectManager::sm_nPeace = 1;
    face->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 0, 1);
    // Peace must be off again here, or the last hit would be stopped by it and prove nothing about
    // the monster type.
    EffectManager::sm_nPeace = 0;
    Run("eff.SetMonsterType(724);");
    face->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 0, 1);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(Users(), 0);
    EXPECT_EQ(TracedLines("特效::CreateAttackedEff").size(), 4u);
    EXPECT_EQ(TracedLines("iPeace 1").size(), 1u);
}

// A value of -1 means the setting has not been read yet. The first hit reads patch.ini and stores
// 1; the file is gone before the second hit, which still shows nothing because the stored value is
// used.
TEST_F(EffGates, ThePeaceFlagIsReadOnceFromThePatchSettings)
{
    EffectManager::sm_nPeace = -1;
    effectworld::writeFile(effectworld::world().root + "patch.ini", "[Info]\npeace=1\n");
    ASSERT_TRUE(eff->SETBODYID(1));
    const K3Vector3 pos(1, 2, 3);
    static_cast<EffectManagerInterface*>(eff)->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 0, 1);
    EXPECT_EQ(EffectManager::sm_nPeace, 1);
    EXPECT_TRUE(Asked().empty());
    std::filesystem::remove(effectworld::world().root + "patch.ini");
    static_cast<EffectManagerInterface*>(eff)->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 0, 1);
    EXPECT_TRUE(Asked().empty());
    // The flag is static and outlives this manager, so it is put back to the value the fixture
    // starts with.
    EffectManager::sm_nPeace = 0;
}

namespace
{
// The hook is a plain function pointer that cannot carry state, so its calls are collected in a
// global that a test has to clear before use.
std::vector<std::string> g_screenPos;
// One entry reads attacker, whole part of x, body: "4|7|2". A null position is written as "none".
void RecordScreenPos(int attacker, const D3DXVECTOR3* pos, int body)
{
    g_screenPos.push_back(std::to_string(attacker) + "|" + (pos ? std::to_string(int(pos->x)) : "none") +
                          "|" + std::to_string(body));
}
} // namespace

// The hook runs before the checks that can drop a hit. The second hit carries the projectile flag
// and has no position, yet it is reported with the null passed through.
TEST_F(EffGates, TheHitPositionGoesToTheHudRecordWithTheBodysId)
{
    ASSERT_TRUE(eff->SETBODYID(2));
    const auto before = EffectManager::sm_pScreenPos;
    EffectManager::sm_pScreenPos = &RecordScreenPos;
    g_screenPos.clear();
    const K3Vector3 pos(7, 2, 3);
    auto* face = static_cast<EffectManagerInterface*>(eff);
    face->CreateAttackedEff(4, 0, 0, 0, &pos, nullptr, 0, 1);
    // Also for a hit that shows nothing.
    face->CreateAttackedEff(3, 1, 0, 0, nullptr, nullptr, 0, 1);
    // Restored because the pointer is static; later hits in this process would otherwise keep
    // adding to the record.
    EffectManager::sm_pScreenPos = before;
    EXPECT_EQ(g_screenPos, (std::vector<std::string>{"4|7|2", "3|none|2"}));
}

// ---- the instances made ----

TEST_F(EffGates, AnEffectWithARowStartsOneInstanceUnderItsActionKey)
{
    // Action 1 of type 1 gives key 1 * 100 + 1 = 101 and, on ground 0 with weapon 0, the id 1 + 1
    // * 512 = 513.
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(Users(0, 101), 1);
    // No row, no instance.
    eff->CreateEff(2, 1, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(Users(), 1);
    auto* made = dynamic_cast<CEffect*>(eff->GetUsers().front());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetEffId(), 513);

    // Create switch 0 keeps boss and pick effects only.
    Run("eff.ShouldCreate(0);");
    // Of the three, only types 14 and 11 become users, under the keys 114 and 211.
    eff->CreateEff(3, 3, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEff(1, 14, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEff(2, 11, 0, nullptr, nullptr, 1, 1, 1);
    EXPECT_EQ(Users(0, 303), 0);
    EXPECT_EQ(Users(0, 114), 1);
    EXPECT_EQ(Users(0, 211), 1);

    // Level 0 and the debug switch: none.
    Myconfig::GetInstance()->m_iEffectLv = 0;
    eff->CreateEff(1, 14, 0, nullptr, nullptr, 1, 1, 1);
    Myconfig::GetInstance()->m_iEffectLv = 1;
    ksc::DebugSwitches().DisableHitEffect = true;
    eff->CreateEff(1, 14, 0, nullptr, nullptr, 1, 1, 1);
    ksc::DebugSwitches().DisableHitEffect = false;
    // Still the one instance from before: level 0 and the debug switch also stop type 14, which
    // the create switch lets through.
    EXPECT_EQ(Users(0, 114), 1);
}

TEST_F(EffGates, DeletingStoppingAndTheStageEffect)
{
    eff->SetWeapon(2);
    eff->SetTDAnger(3);
    EXPECT_EQ(Users(0, 314), 1);
    // Repeating the stage replaces its effect, so the count stays at 1 instead of growing.
    eff->SetTDAnger(3);
    EXPECT_EQ(Users(0, 314), 1);
    EXPECT_FALSE(eff->SetWeapon(12));
    EXPECT_EQ(Users(0, 314), 0);
    eff->SetWeapon(3);
    eff->SetTDAnger(3);
    EXPECT_EQ(Users(0, 314), 0);

    // The weapon is part of the id, so it goes back to 0 to reach the id 513, which has a row.
    eff->SetWeapon(0);
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEff(1, 3, 0, nullptr, nullptr, 1, 1, 1);
    // Unlike the stage effect, equal requests pile up as separate users under one key.
    EXPECT_EQ(Users(0, 101), 2);
    // Stopping leaves both instances in the list; deleting removes every user with that key and
    // leaves type 3 alone.
    Run("eff.StopCreateEff(1, 1);");
    EXPECT_EQ(Users(0, 101), 2);
    EXPECT_EQ(TracedLines("特效 EffectManager::StopCreateEff iact 1 itype 1").size(), 1u);
    Run("eff.DelEff(1, 1);");
    EXPECT_EQ(Users(0, 101), 0);
    EXPECT_EQ(Users(0, 103), 1);
}

TEST_F(EffGates, DeletingTheManagerDeletesEveryEffectAndTheSharedPickColour)
{
    eff->CreateEff(1, 1, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateEff(1, 3, 0, nullptr, nullptr, 1, 1, 1);
    eff->CreateSingleEff(2, -1, -1, 0);
    EXPECT_EQ(Users(), 3);
    // Effects made by main id are kind 1 with that id as key, while those from CreateEff are kind
    // 0 with the combined key.
    EXPECT_EQ(Users(1, 2), 1);
    Run("eff.DelSubEff(2);");
    EXPECT_EQ(Users(1, 2), 0);
    eff->CreateSingleEff(2, -1, -1, 0);
    // A main id without a record makes nothing.
    eff->CreateSingleEff(77, -1, -1, 0);
    EXPECT_EQ(Users(), 3);
    // The scene's ground colour, published for the whole process.
    struct Pick : AuxIUnknown<Pick, k3d::_IPickColor>
    {
        uint32_t PickColor(const D3DXVECTOR3&) override { return 0xff00ff00u; }
    };
    Pick* pick = new Pick();
    // The global takes its own reference before Release gives up the one from creation. It is then
    // the sole owner, and the order keeps the object alive in between.
    EffectGroup::spPickColor = pick;
    pick->Release();
    ASSERT_NE(EffectGroup::spPickColor.get(), nullptr);
    eff->del();
    EXPECT_EQ(eff->GetUsers().size(), 0u);
    EXPECT_EQ(EffectGroup::spPickColor.get(), nullptr);
}

// The blood key is class * 10000 + action, so class 7 with action 2 gives 70002. When it has a
// record, one sub effect is made directly and no request is traced; action 3 finds none and takes
// the usual path.
TEST_F(EffGates, ABloodEffectReplacesTheHitPartsOfAPlayerAttacker)
{
    ASSERT_TRUE(eff->SETBODYID(1));
    const K3Vector3 pos(1, 2, 3), target(0, 0, 2);
    // Role 1: definition 57, class 7; blood key 70002.
    static_cast<EffectManagerInterface*>(eff)->CreateAttackedEff(1, 0, 0, 0, &pos, &target, 0, 2);
    EXPECT_TRUE(Asked().empty());
    ASSERT_EQ(Users(), 1);
    auto* blood = dynamic_cast<SubEffect*>(eff->GetUsers().front());
    ASSERT_NE(blood, nullptr);
    EXPECT_EQ(blood->m_nKind, 1);
    EXPECT_EQ(blood->m_nKey, 0);
    EXPECT_EQ(blood->GetMain().sKind, "compose");
    EXPECT_EQ(blood->GetMain().sFile, "blood.ini");
    EXPECT_EQ(blood->GetMain().iLife, 800);
    // Placed at the hit, its up axis turned toward the target point.
    const K3Matrix4& m = blood->GetPlacement();
    // The fourth row of the matrix holds the translation, which is the hit position unchanged.
    EXPECT_NEAR(m._41, 1.0f, 1e-5f);
    EXPECT_NEAR(m._42, 2.0f, 1e-5f);
    EXPECT_NEAR(m._43, 3.0f, 1e-5f);
    // The second row is the target (0, 0, 2) brought to unit length, (0, 0, 1). The hit position
    // is not subtracted first, so the target acts as a direction.
    EXPECT_NEAR(m._21, 0.0f, 1e-5f);
    EXPECT_NEAR(m._22, 0.0f, 1e-5f);
    EXPECT_NEAR(m._23, 1.0f, 1e-5f);

    // Another action of the same class has no blood: hit parts as usual.
    static_cast<EffectManagerInterface*>(eff)->CreateAttackedEff(1, 0, 0, 0, &pos, &target, 0, 3);
    EXPECT_EQ(Asked(), (std::vector<std::pair<int, int>>{{3, 7}}));
    // Part 7 of type 3 has a row, so this hit leaves an instance under 7 * 100 + 3 = 703.
    EXPECT_EQ(Users(0, 703), 1);
}
