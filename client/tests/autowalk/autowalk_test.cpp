// The auto-walk through the runtime, on the null device and the injected
// clock: a gml page makes the display map with its logic map and game map
// and loads map 1 of the world page's fixture tables, whose area 0 is a
// scene file written here with a navigation ground of two rooms joined by a
// corridor (room A x 0..10, room B x 20..30, both z 0..10; the corridor x
// 10..20, z 4..6); the scene's physics ("Physics") hits the solid blocks
// beside the corridor. The player's character, made from markup, is a test
// body with the real state machine on its own state table (walkrole.mdb:
// 96 stands, 97 walks by its movement row), the real position manager and
// the auto-walk. A click reaches the logic map's "MouseEnterMap" with a
// pick record; the frames of the runtime walk the body there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actioninterface.h"
#include "frame_harness.h"
#include "game/autopath/charautopath.h"
#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "gamelib/fsm/ksfsm.h"
#include "hitselect.h"
#include "lm3dmodelfiles.h"
#include "lm3dtestwindow.h"
#include "map/mapworld.h"
#include "posbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "scrivomembers.h"

namespace
{
using lm3dtest::FrameSpec;

constexpr char kRoleDb[] = "walkrole.mdb";

// The scene's physics manager: "CastRay" hits axis-aligned boxes (world
// coordinates).
class WallRays : public Item
{
    LUMO_SCRIPT_CLASS(WallRays, "KscTestWallRays", Item, Item)

public:
    struct Box
    {
        K3Vector3 lo, hi;
    };
    std::vector<Box> boxes = {{K3Vector3(10, -1, 0), K3Vector3(20, 5, 4)},
                              {K3Vector3(10, -1, 6), K3Vector3(20, 5, 10)}};
    int rays = 0;

    script::CFUNRESULT script_callfunc(int id, const script::Argument& a,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("CastRay"))
            return Item::script_callfunc(id, a, extra);
        auto* cell = a.size() >= 7 && a[6] ? dynamic_cast<script::Vector2Object*>(a[6]) : nullptr;
        if (!cell)
            return script::CFUNRESULT::ERR;
        ++rays;
        auto num = [&](int i) { return a[i] ? float(a[i]->to_double()) : 0.0f; };
        const K3Vector3 from(num(0), num(1), num(2)), dir(num(3), num(4), num(5));
        float best = cell->get(0);
        bool hit = false;
        for (const Box& b : boxes)
        {
            float t0 = 0, t1 = best;
            bool through = true;
            for (int k = 0; k < 3 && through; ++k)
            {
                const float o = (&from.x)[k], d = (&dir.x)[k];
                const float lo = (&b.lo.x)[k], hi = (&b.hi.x)[k];
                if (std::fabs(d) < 1e-9f)
                {
                    through = o >= lo && o <= hi;
                    continue;
                }
                float a0 = (lo - o) / d, a1 = (hi - o) / d;
                if (a0 > a1)
                    std::swap(a0, a1);
                t0 = std::max(t0, a0);
                t1 = std::min(t1, a1);
                through = t0 <= t1;
            }
            if (through)
            {
                best = t0;
                hit = true;
            }
        }
        if (!hit)
            return script::CFUNRESULT::ERR;
        cell->set(0, best);
        return script::CFUNRESULT::OK;
    }
};

// The character's action item: the model is there, so the states' clocks
// run; the acts are not played.
class WalkAction : public Item, public ActionInterface
{
    LUMO_SCRIPT_CLASS(WalkAction, "KscTestWalkAction", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == ActionInterface::kId && out)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void Set_Act(TBDATA::CDBRow* row, float) override
    {
        if (row)
            row->release(__FILE__, __LINE__, "WalkAction::Set_Act");
    }
    void UpdateAct(float) override {}
    uint8_t HasModel() override { return 1; }
};

// Cells of 2 × 2 units, 15 along x and 5 along z, at y 0: the rooms, and
// in row 2 (z 4..6) the corridor.
FrameSpec Rooms()
{
    constexpr int kX = 15, kZ = 5, kRow = kX + 1;
    FrameSpec s;
    std::vector<float> pos;
    for (int z = 0; z <= kZ; ++z)
        for (int x = 0; x < kRow; ++x)
            pos.insert(pos.end(), {float(2 * x), 0.0f, float(2 * z)});
    std::vector<uint16_t> idx;
    for (int z = 0; z < kZ; ++z)
        for (int x = 0; x < kX; ++x)
            if (x < 5 || x >= 10 || z == 2)
            {
                const uint16_t a = uint16_t(z * kRow + x), b = uint16_t(a + 1), c = uint16_t(a + kRow),
                               d = uint16_t(c + 1);
                idx.insert(idx.end(), {a, c, b, b, c, d});
            }
    s.positions = {pos};
    s.indices = idx;
    s.subsets = {uint32_t(idx.size())};
    s.box = K3Box3{{0, -0.1f, 0}, {30, 0.1f, 10}};
    return s;
}

class AutoWalkPage : public lm3dtest::DeviceWindow
{
protected:
    static void SetUpTestSuite()
    {
        const mapworld::World& w = mapworld::world();
        static const bool roleDb = [&w]
        {
            std::filesystem::copy_file(std::string(KSC_MAP_FIXTURES) + kRoleDb, w.data + kRoleDb,
                                       std::filesystem::copy_options::overwrite_existing);
            CDBSetInterface* set = TBDATA::GetDBSetInterface();
            if (!set || !tbdatafixture::defineDatabase(kRoleDb))
                return false;
            set->SetRowKey(kRoleDb, "statedef", 0, DBUSETYPE_BUF);
            set->SetRowKey(kRoleDb, "statemovedef", 0, DBUSETYPE_BUF);
            return set->SetRelation("statemovedef", kRoleDb, "statedef", 0, kRoleDb, "statemovedef", 8, true);
        }();
        EXPECT_TRUE(roleDb);
        lumo2::registerPluginClasses(ksc::builtClasses());
        postest::registerClasses();
        script::ScrivoObject::addClass("Physics", new WallRays());
        script::ScrivoObject::addClass("KscTestWalkAction", new WalkAction());
    }
    void SetUp() override
    {
        Open();
        frames = std::make_unique<frameharness::FrameHarness>(screen.get(), 100000);
    }
    void TearDown() override
    {
        frames.reset();
        DeviceWindow::TearDown();
        EXPECT_EQ(DisplayMap::GetInstance(), nullptr);
    }
    // Area n's scene file under the map folder: its navigation ground.
    void WriteArea(int n, const FrameSpec& ground)
    {
        const std::string dir = "meadow/area" + std::to_string(n);
        std::filesystem::create_directories(folder.path / dir);
        folder.Write(dir + "/ground.k3f", lm3dtest::FrameModelFile(*LM3D_Device::GetDevice(), ground));
        const std::string xml = "<scene>\n  <model file=\"ground.k3f\" GroundT=\"1\"/>\n</scene>\n";
        folder.Write(dir + ".xml", std::vector<uint8_t>(xml.begin(), xml.end()));
    }
    long Number(Item* on, const char* var)
    {
        VREF v = on->getOwnVar(var);
        return v ? v->to_long() : -999;
    }

    std::unique_ptr<frameharness::FrameHarness> frames;
    lm3dtest::ModelFolder folder{"ksc_autowalk"};
};

TEST_F(AutoWalkPage, AClickOnMapOneWalksTheCharacterThereFrameByFrame)
{
    WriteArea(0, Rooms());
    FrameSpec flat;
    flat.positions = {{-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5}};
    flat.indices = {0, 2, 1, 1, 2, 3};
    flat.box = K3Box3{{-5, -0.1f, -5}, {5, 0.1f, 5}};
    WriteArea(1, flat);

    // The page: the world, the big map that hears the walk's end, the
    // window's "AutoPathBegin".
    window->lml("var begins = 0;\n"
                "void AutoPathBegin() { begins = begins + 1; }\n"
                "var big = new Item { name = \"BigMap\"; var ends = 0; var clears = 0;"
                "  void AutoPathEnd() { ends = ends + 1; } void ClearPath() { clears = clears + 1; } };\n"
                "var world = new DisplayMap { name = \"world\"; group(1);"
                "  var _LogicMap = new LogicMap { name = \"KsLogicMap\"; };"
                "  var _GameMap = new GameMap { name = \"game\"; };"
                "};\n");
    auto* world = dynamic_cast<DisplayMap*>(window->find("world", 0));
    auto* big = window->find("BigMap", 0);
    ASSERT_NE(world, nullptr);
    ASSERT_NE(big, nullptr);
    frames->frame(); // the display map's OnCreated links it with its maps
    ASSERT_EQ(DisplayMap::GetInstance(), world);
    LogicMap* logic = world->GetLogicMap();
    ASSERT_NE(logic, nullptr);
    // What the game connection tells the logic map: a town map, the player
    // is role 1.
    logic->SetMapType(2);
    logic->SetSelfRole(0, 1);

    // The player's character from markup, wired by its page script.
    world->lml(
        "<PosTestChar name=\"selfcharacter\"><PosTestBody name=\"PhyBody\"/><KsPosmgr name=\"POSMGR\"/>"
        "<KscTestWalkAction name=\"Action\"/><KSFSM name=\"FSM\"/>"
        "<CharAutoPath name=\"autoPath\" MinPathDis=\"0.5\"/></PosTestChar>");
    Item* hero = world->find("selfcharacter", 0);
    ASSERT_NE(hero, nullptr);
    auto* body = dynamic_cast<postest::PosTestBody*>(hero->find("PhyBody", 0));
    auto* fsm = dynamic_cast<KsFsm*>(hero->find("FSM", 0));
    auto* walker = dynamic_cast<CharAutoPath*>(hero->find("autoPath", 0));
    ASSERT_NE(body, nullptr);
    ASSERT_NE(fsm, nullptr);
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->GetMinPathDis(), 0.5f) << "the markup's property write";
    // Placed where its row says it stands.
    body->pos = D3DXVECTOR3(2, 0, 2);
    hero->lml("var refused = 0;\n"
              "void GameAPState() { return \"96,97\"; }\n"
              "void CanNotAutoPath() { refused = refused + 1; }\n"
              "var f = find(\"FSM\"); var pm = find(\"POSMGR\"); var walker = find(\"autoPath\");\n"
              "pm.setphysics(find(\"PhyBody\"));\n"
              "f.SETBODYID(1); f.SETPOSMGR(pm);\n"
              "walker.SetFsm(f); walker.SetPosMgr(pm);\n"
              "f.ClearSet(96);\n");
    ASSERT_EQ(fsm->Database(), kRoleDb);
    ASSERT_EQ(fsm->CurIndex(), CharAutoPath::kTownStandState);

    // The page loads map 1 and gives area 0's scene the walker.
    window->lml(("world.setMapPath(\"" + folder.path.string() +
                 "/\"); world.loadMap(1); world.selfInitEnd();\n"
                 "var hero = world.find(\"selfcharacter\"); var walker = hero.find(\"autoPath\");\n"
                 "walker.SetCurArea(10);\n"
                 "world.find(\"KsLogicMap\").GetMapScene(10).SetAutoPath(walker);\n"
                 "void click(h) { return world.find(\"KsLogicMap\").MouseEnterMap(1, h, 0); }\n")
                    .c_str());
    auto* game = dynamic_cast<GameMap*>(world->GetGameMap());
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(game->GetScenes().size(), 2u);
    MapScene* area0 = game->GetScenes()[0].get();
    EXPECT_FALSE(area0->GetNavMesh().triangles.empty()) << "the ground built the mesh";
    EXPECT_EQ(logic->GetMapIds()[2], 10);
    ASSERT_EQ(walker->GetNavMesh(), &area0->GetNavMesh());
    ASSERT_NE(dynamic_cast<WallRays*>(walker->GetPhyMgr()), nullptr);

    // The click lands in room B.
    std::vector<int> states = {fsm->CurIndex()};
    VPicking::PickHit hit;
    const K3Vector3 target(27, 0, 8);
    hit.vPoint[0] = target.x, hit.vPoint[1] = target.y, hit.vPoint[2] = target.z;
    qfx::NativeCallHandle record(VPicking::kPickHitType, &hit);
    const script::CFUNRESULT r = window->scriptprc("click", script::ARGS(long(record.handle())));
    EXPECT_FALSE(r.isError());
    ASSERT_TRUE(walker->IsWalking());
    EXPECT_EQ(Number(window.get(), "begins"), 1);
    EXPECT_EQ(Number(hero, "refused"), 0);

    // The frames of the runtime, 20 ms each, until the big map hears the
    // end (a new walk ends the one before it first); the states the
    // machine goes through, and where the body is while it crosses the
    // corridor.
    states.push_back(fsm->CurIndex());
    const long ends = Number(big, "ends");
    float corridorOff = 0;
    int n = 0;
    while (Number(big, "ends") == ends && n < 3000)
    {
        frames->frames(1, 20);
        if (fsm->CurIndex() != states.back())
            states.push_back(fsm->CurIndex());
        if (body->pos.x > 11 && body->pos.x < 19)
            corridorOff = std::max(corridorOff, std::fabs(body->pos.z - 5));
        ++n;
    }
    EXPECT_LT(n, 3000) << "\"AutoPathEnd\" came";
    EXPECT_FALSE(walker->IsWalking());
    // Once on arrival, once more as the walk stops.
    EXPECT_EQ(Number(big, "ends"), ends + 2);
    EXPECT_EQ(Number(big, "clears"), 0) << "an arrival keeps the big map's route";
    EXPECT_LE(std::hypot(body->pos.x - target.x, body->pos.z - target.z), CharAutoPath::kArriveDistance)
        << body->pos.x << " " << body->pos.z;
    EXPECT_GT(body->pos.x, 20.0f) << "in room B";
    // The corridor is 2 wide; the body rounds its corners on the turns.
    EXPECT_LE(corridorOff, 1.5f) << "through the corridor, not the walls";
    EXPECT_EQ(states, (std::vector<int>{CharAutoPath::kTownStandState, CharAutoPath::kTownWalkState,
                                        CharAutoPath::kTownStandState}));
    // Standing: after the frame that ends the walking state's step the
    // body stays where it stopped.
    frames->frames(1, 20);
    const D3DXVECTOR3 stopped = body->pos;
    frames->frames(50, 20);
    EXPECT_NEAR(body->pos.x, stopped.x, 1e-3f);
    EXPECT_NEAR(body->pos.z, stopped.z, 1e-3f);
    EXPECT_EQ(fsm->CurIndex(), CharAutoPath::kTownStandState);
}
} // namespace
