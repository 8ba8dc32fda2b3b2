// The NPC as another player's character underneath: the base's members
// answer for it, it shows with the colour of its role's place row, the
// messages only the other players' handler knows reach it on a client that
// is not its agent (and pass it on the agent), and the agent's action values
// scale the state its frame switched to. On a displayed map with its logic
// map: the side value the brain is told, the AI group control of PvP maps,
// an area move, and leaving an instance.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "game/map/displaymap.h"
#include "game/map/entranceposmgr.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamelib/groupctl/aigroupctlc.h"
#include "gamelib/fsm/ksstatebase.h"
#include "itemclass.h"
#include "npcfixture.h"

namespace
{
using npctest::HandedOn;
using npctest::NpcFixture;
using script::CFUNRESULT;

template <class... T> std::string pack(T... values)
{
    std::string out;
    (out.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return out;
}

std::string halves(std::initializer_list<float> values)
{
    std::string out;
    for (float v : values)
    {
        D3DXFLOAT16 h;
        D3DXFloat32To16Array(&h, &v, 1);
        out.append(reinterpret_cast<const char*>(&h), sizeof h);
    }
    return out;
}

// The agent's 16-byte state frame at (1, 2, 3) with its two action values.
std::string stateFrame(uint16_t serial, int16_t state, float a, float b)
{
    return pack(serial, state) + halves({1.0f, 2.0f, 3.0f, 0.5f, a, b});
}

// A state whose third offset scale can be read.
class OpenState : public KsStateBase
{
public:
    float ScaleC() const { return m_offsetScaleC; }
};

class NpcBaseTest : public NpcFixture
{
protected:
    void SetUp() override
    {
        NpcFixture::SetUp();
        action = new Item();
        action->setName("Action");
        action->setParent(group.get(), nullptr);
        action->lml("var shown = -1;\nvar r = -1;\nvar g = -1;\nvar b = -1;\n"
                    "void ActionShow(f) { shown = f; }\n"
                    "void SetCustomColor(x, y, z) { r = x; g = y; b = z; }\n");
        handed = new HandedOn();
        handed->setParent(npc.get(), nullptr);
        npc->setAutoNetFunToAllSub(true);
    }
    void TearDown() override
    {
        fsm->state = nullptr;
        action->_tidyVar();
        action = nullptr;
        handed = nullptr;
        NpcFixture::TearDown();
    }
    CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return npc->script_callfunc(script::idOf(method), args, nullptr);
    }
    void expectColour(double r, double g, double b, const char* why)
    {
        EXPECT_DOUBLE_EQ(real(action.get(), "r"), r) << why;
        EXPECT_DOUBLE_EQ(real(action.get(), "g"), g) << why;
        EXPECT_DOUBLE_EQ(real(action.get(), "b"), b) << why;
    }

    script::VREFT<Item> action;
    script::VREFT<HandedOn> handed;
};

TEST_F(NpcBaseTest, TheOtherPlayersMembersAnswerForTheNpc)
{
    init(record(5, 7401, npctest::kPlayerArea));
    ASSERT_EQ(npc->GetShareDt(), &npc->m_ShareDt);
    struct Case
    {
        const char* method;
        long value;
    };
    for (const Case& c : {Case{"GetRoleId", 7401}, Case{"GetUserId", 7401}, Case{"GetDefId", 55},
                          Case{"GetChatMapType", 1}})
    {
        CFUNRESULT r = call(c.method);
        ASSERT_TRUE(r.hasValue()) << c.method;
        EXPECT_EQ(r.value()->to_long(), c.value) << c.method;
    }
    // Without a logic map the brain hears side value 0.
    EXPECT_EQ(brain->sideValues, std::vector<int>{0});
}

TEST_F(NpcBaseTest, ShowingTakesTheColourOfTheRolesPlaceRow)
{
    init(record(5, 7402, npctest::kPlayerArea));
    EXPECT_EQ(var(action.get(), "shown"), 1);
    expectColour(0, 0, 0, "no place row yet");

    const int32_t role = 7402;
    npc->m_PosRote.Open(npcworld::kServerDb, "role_pos_rote", 0, &role, 1);
    ASSERT_TRUE(npc->m_PosRote.IsReady());
    npc->m_PosRote.SetFloat(1, 4.5f);
    npc->m_PosRote.SetFloat(2, 5.5f);
    npc->m_PosRote.SetFloat(3, 6.5f);
    EXPECT_EQ(call("ShowOther", script::ARGS(long(npctest::kPlayerArea))).state(), CFUNRESULT::OK);
    expectColour(4.5, 5.5, 6.5, "the place row's position");

    // Hiding is the base's too: another area changes nothing, the own hides.
    EXPECT_EQ(call("HideOther", script::ARGS(31L)).state(), CFUNRESULT::OK);
    EXPECT_EQ(var(info.get(), "shown"), 1);
    EXPECT_EQ(call("HideOther", script::ARGS(long(npctest::kPlayerArea))).state(), CFUNRESULT::OK);
    EXPECT_EQ(var(action.get(), "shown"), 0);
    EXPECT_EQ(var(info.get(), "shown"), 0);
}

TEST_F(NpcBaseTest, TheOtherPlayersMessagesReachTheNpcOnlyOffTheAgent)
{
    init(record(5, 7403, npctest::kPlayerArea));
    fsm->switches.clear();
    const std::string setArea = pack(int32_t(3), int32_t(31), int32_t(0));
    const std::string m1 = halves({4.0f, 5.0f, 6.0f, 0.25f});

    // The agent sends these itself: they pass to the character base.
    npc->m_bAgent = true;
    EXPECT_EQ(send("SetArea", setArea), 1);
    EXPECT_EQ(send("M1", m1), 1);
    EXPECT_EQ(handed->count("SetArea"), 1);
    EXPECT_EQ(handed->count("M1"), 1);
    EXPECT_EQ(npc->m_AreaId, npctest::kPlayerArea);
    EXPECT_TRUE(fsm->glides.empty());
    EXPECT_TRUE(fsm->switches.empty());

    npc->m_bAgent = false;
    EXPECT_EQ(send("SetArea", setArea), 1);
    EXPECT_EQ(npc->m_AreaId, 31);
    EXPECT_EQ(row("rolescp", 7403)->GetInt(9), 31);
    EXPECT_EQ(fsm->switches, std::vector<int>{1}) << "placed at the entrance in standby";
    EXPECT_EQ(send("M1", m1), 1);
    ASSERT_EQ(fsm->glides.size(), 1u);
    EXPECT_EQ(fsm->glides[0], (std::vector<float>{4.0f, 5.0f, 6.0f, 0.5f, 5.0f, 100.0f}));
    EXPECT_EQ(handed->count("SetArea"), 1);
    EXPECT_EQ(handed->count("M1"), 1);

    // The state frame stays the NPC's: one switch, placed, never glided.
    playerArea(31);
    EXPECT_EQ(send("M0", stateFrame(1, 9, 1.0f, 1.0f)), 1);
    EXPECT_EQ(fsm->switches, (std::vector<int>{1, 9}));
    EXPECT_EQ(fsm->synced.size(), 1u);
    EXPECT_EQ(fsm->glides.size(), 1u);
    EXPECT_EQ(handed->count("M0"), 0);
}

TEST_F(NpcBaseTest, TheAgentsActionValuesScaleTheStateItsFrameSwitchedTo)
{
    init(record(5, 7404, npctest::kPlayerArea));
    fsm->switches.clear();
    OpenState state;
    state.SetOffsetScales(9.0f, 9.0f, 9.0f);
    fsm->state = &state;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Step
    {
        uint16_t serial;
        float a, b;
        float expectA, expectB;
        size_t switches;
    };
    const Step steps[] = {
        {7, 1.5f, 0.25f, 1.5f, 0.25f, 1}, // the first frame sets the serial
        {9, 3.0f, 3.0f, 1.5f, 0.25f, 1},  // out of order: dropped
        {8, nan, 1.0f, 1.5f, 0.25f, 1},   // not a number: dropped
        {8, 0.5f, 2.0f, 0.5f, 2.0f, 2},
    };
    for (const Step& s : steps)
    {
        EXPECT_EQ(send("M0", stateFrame(s.serial, 4, s.a, s.b)), 1);
        EXPECT_FLOAT_EQ(state.GetOffsetScaleA(), s.expectA) << s.serial;
        EXPECT_FLOAT_EQ(state.GetOffsetScaleB(), s.expectB) << s.serial;
        EXPECT_FLOAT_EQ(state.ScaleC(), s.switches > 0 ? 1.0f : 9.0f) << s.serial;
        EXPECT_EQ(fsm->switches.size(), s.switches) << s.serial;
    }
    EXPECT_EQ(npc->m_MsgSerial, 9);
    // A machine without a current state still switches.
    fsm->state = nullptr;
    EXPECT_EQ(send("M0", stateFrame(9, 5, 1.0f, 1.0f)), 1);
    EXPECT_EQ(fsm->switches.back(), 5);
}

TEST_F(NpcBaseTest, LeavingAnInstanceHidesTheBodyAndStopsItsFall)
{
    script::VREFT<Item> phy(new Item());
    phy->setName("PhyBody");
    phy->setParent(group.get(), nullptr);
    phy->lml("var hidden = -1;\nvoid SetHideState(f) { hidden = f; }\n");
    body.gravityOn = true;

    npc->m_pPhysics = nullptr;
    EXPECT_EQ(call("SelfLeavePVE").state(), CFUNRESULT::OK);
    EXPECT_EQ(var(phy.get(), "hidden"), -1) << "nothing without a physics body";

    npc->m_pPhysics = &body;
    EXPECT_EQ(call("SelfLeavePVE").state(), CFUNRESULT::OK);
    EXPECT_EQ(var(phy.get(), "hidden"), 1);
    ASSERT_FALSE(body.gravity.empty());
    EXPECT_FLOAT_EQ(body.gravity.back(), 0.0f);
    EXPECT_FALSE(body.gravityOn);
    phy->_tidyVar();
}

// The AI world's data set of the character's AI proxy.
class AIData : public IAIDataSet
{
public:
    void setReleaseFlag() override {}
    int getReleaseFlag() override { return 0; }
    int AddRef() override { return ++refs; }
    int getref() override { return refs; }
    // Owned by the test: never deleted here.
    int release(const char*, int, const char*) override { return --refs; }
    void SetAIWorld(Item* world) override { worlds.push_back(world); }
    void SetNpcType(int) override {}

    int refs = 0;
    std::vector<Item*> worlds;
};

// The NPC's room is a displayed map with its logic map; area 31 has its
// scene "scene31" with an "AIEWorld", and the map's child "marker" records
// the area changes told to the map's children.
class NpcMapTest : public NpcFixture
{
protected:
    Item* makeRoom() override
    {
        display = new DisplayMap();
        return display.get();
    }
    void SetUp() override
    {
        if (!script::ScrivoObject::hasClass("AIGroupCtlC"))
            script::ScrivoObject::addClass("AIGroupCtlC", new AIGroupCtlC());
        NpcFixture::SetUp();
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        // These tests have no game map; its absence is not theirs to report.
        boxes.clear();
        scene = new MapScene();
        scene->setName("scene31");
        scene->setParent(display.get(), nullptr);
        world = new Item();
        world->setName("AIEWorld");
        world->setParent(scene.get(), nullptr);
        marker = new Item();
        marker->setName("marker");
        marker->setParent(display.get(), nullptr);
        marker->lml("var area = -1;\nvar kind = -1;\nvoid NPCChgArea(a, k) { area = a; kind = k; }\n");
        entrances = new EntrancePosMgr();
        entrances->setParent(group.get(), nullptr);
        entrances->SetMapById(3);
    }
    void TearDown() override
    {
        npc->m_pAIData = nullptr;
        npc->m_pSoundMgr = nullptr;
        marker->_tidyVar();
        for (script::VREFT<Item>* i : {&marker, &world})
            *i = nullptr;
        scene = nullptr;
        entrances = nullptr;
        logic = nullptr;
        display = nullptr;
        NpcFixture::TearDown();
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<MapScene> scene;
    script::VREFT<Item> world;
    script::VREFT<Item> marker;
    script::VREFT<EntrancePosMgr> entrances;
    AIData aiData;
};

TEST_F(NpcMapTest, TheBrainHearsTheSideValueThePlayersEntryStored)
{
    logic->SetTypeParam(7);
    init(record(5, 7501, npctest::kPlayerArea));
    EXPECT_EQ(brain->sideValues, std::vector<int>{7});
    EXPECT_EQ(logic->FindUserByID(7501), group.get()) << "registered under its role";
}

TEST_F(NpcMapTest, ARecordForAnotherRoleTakesTheMapsEntryOver)
{
    init(record(5, 7505, npctest::kPlayerArea));
    init(record(5, 7505, npctest::kPlayerArea));
    EXPECT_EQ(logic->FindUserByID(7505), group.get()) << "the same role stays";
    init(record(5, 7506, npctest::kPlayerArea));
    EXPECT_EQ(logic->FindUserByID(7505), nullptr);
    EXPECT_EQ(logic->FindUserByID(7506), group.get());
}

TEST_F(NpcMapTest, AGroupControlOnlyOnPvPMapsForDefinitionsThatAskForIt)
{
    struct Case
    {
        int mapType;
        int32_t kind; // 6 asks for the group control, 5 does not
        bool made;
    };
    int32_t role = 7510;
    for (const Case& c : {Case{5, 6, true}, Case{5, 5, false}, Case{4, 6, false}})
    {
        logic->SetMapType(c.mapType);
        init(record(c.kind, ++role, npctest::kPlayerArea));
        Item* made = group->find("AIGroupCtl", 0);
        ASSERT_EQ(made != nullptr, c.made) << "map type " << c.mapType << ", kind " << c.kind;
        if (!made)
            continue;
        auto* control = dynamic_cast<AIGroupCtlC*>(made);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->RoleId(), role) << "the NPC's user id";
        made->del();
    }
}

TEST_F(NpcMapTest, AnAreaMoveTakesTheAreaOfTheMapsIndex)
{
    npc->SetEntrancePos(entrances.get());
    ASSERT_NE(npc->m_pEntrancePos, nullptr);
    npc->m_pSoundMgr = sound.get();
    npc->m_pAIData = &aiData;
    init(record(5, 7520, npctest::kPlayerArea));
    struct Case
    {
        bool agent;
        int timers;
        std::vector<int> areas;
    };
    for (const Case& c : {Case{false, 0, {}}, Case{true, 1, {31}}})
    {
        npc->m_bAgent = c.agent;
        brain->areas.clear();
        brain->timers = 0;
        sound->scenes.clear();
        sound->fights.clear();
        aiData.worlds.clear();
        marker->lml("area = -1;\nkind = -1;\n");
        npc->m_AreaId = npctest::kPlayerArea;

        // Index 1 of map 3 is area 31.
        EXPECT_EQ(send("ToArea", pack(int32_t(1), 1.0f, 2.0f, 3.0f)), 1);
        EXPECT_EQ(npc->m_AreaId, 31) << c.agent;
        EXPECT_EQ(row("rolescp", 7520)->GetInt(9), 31) << c.agent;
        EXPECT_EQ(sound->scenes, std::vector<int>{31}) << c.agent;
        EXPECT_EQ(brain->timers, c.timers) << c.agent;
        EXPECT_EQ(brain->areas, c.areas) << c.agent;
        EXPECT_EQ(sound->fights, (std::vector<std::pair<int, bool>>{{7520, false}})) << "the fight music ends";
        EXPECT_EQ(aiData.worlds, std::vector<Item*>{world.get()}) << c.agent;
        EXPECT_EQ(var(marker.get(), "area"), 31) << c.agent;
        EXPECT_EQ(var(marker.get(), "kind"), 5) << c.agent;
    }
}
} // namespace
