// A fight built by a page and wired by gml through the runtime, on the null
// device with the two-bone skinned model of the 3D tests: two characters,
// each a parent item with a skinned model, a "modelpose", a "PhyBody" and a
// "HitBody" loading a hit-box table, in one "HitBoxMgr" on a clock item.
// The sword armed within reach runs the target body's "OnHit" once per
// sub-step and reaches a native listener of each side; out of reach nothing
// is reported. Then the fight recorded by a "HitBoxRec" and played back,
// drawn through a recording drawing service, frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "body/hitbody.h"
#include "body/testbody.h"
#include "hitworldtest.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "phyworld/hbxrec.h"
#include "phyworld/inspectdraw.h"
#include "phyworld/phyhitworld.h"
#include "start.h"
#include "child.h"
#include "window.h"

namespace
{
using hittest::Heard;
using hittest::TestHitListener;

// The drawing service, keeping the lines of the current frame.
class LineLog : public InspectKit
{
public:
    void* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t argb) override
    {
        char text[160];
        std::snprintf(text, sizeof text, "%.4f,%.4f,%.4f-%.4f,%.4f,%.4f:%08x", a.x, a.y, a.z, b.x, b.y, b.z,
                      argb);
        lines.emplace_back(text);
        ++colours[argb];
        return int(lines.size());
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override {}
    std::vector<std::string> lines;
    std::map<uint32_t, int> colours;
};

// Torso: a box 1 wide, 2 high on the lower bone; sword: a capsule of radius
// 0.3 and length 1 on the upper bone, from its joint at y 1.
std::string WriteHitTable(const std::string& dir)
{
    const std::string path = dir + "/hitbox.csv";
    std::ofstream out(path, std::ios::binary);
    out << "name,skip,shape,group,hurt,size,bone,offset\r\n";
    out << "torso,0,0,1,0,1;2;1,lower,1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1\r\n";
    out << "sword,0,1,2,1,0.3;1;0,upper,1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1\r\n";
    return path;
}

class Combat : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        saved = Window::CURTIME;
        Window::CURTIME = 10000;
        MovableWindow::SetUp();
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            lumo2::registerPluginClasses(MotionKit2Classes());
            hittest::RegisterClasses();
        }
        TestHitListener::log().clear();
        files.Write(4);
        table = WriteHitTable(files.dir);
        SetDebugDrawServiceForTest(&lines);
    }
    void TearDown() override
    {
        SetDebugDrawServiceForTest(nullptr);
        // The characters' variables name the world and each other.
        for (const char* c : {"hero", "foe"})
            if (Item* root = parent->find(c, 0))
                root->_tidyVar();
        if (world)
            world->del();
        world = nullptr;
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // A character named c at x: its model, pose, body and hit body, made by
    // markup, then bound to each other and to the world by gml.
    void Character(const std::string& c, float x, int id)
    {
        const std::string m =
            "<Item name=" + c + "><skinmodel name=model Skeleton=\"" + files.skeleton +
            "\" SkinCount=1/><modelpose name=pose/><PhyBody name=body><HitBody name=HitBody/>"
            "</PhyBody><TestHitListener name=ear/></Item>";
        parent->lml(m.c_str(), "combat.lml");
        Item* root = parent->find(c.c_str(), 0);
        ASSERT_NE(root, nullptr);
        for (const char* child : {"model", "pose", "body", "ear"})
            root->setVar(child, root->find(child, 1));
        root->setVar("hit", root->find("HitBody", 1));
        root->setVar("world", parent->find("world", 0));
        root->find("ear", 1)->setName((c + "-ear").c_str());
        const std::string gml = "model.setSkin(0, \"" + files.skin +
                                "\"); pose.setmodel(model, \"s\"); pose.scale(1, 1, 1); "
                                "pose.rotate(0, 0, 0); pose.pos(" +
                                std::to_string(x) +
                                ", 0, 0); "
                                "hit.loadhitbox(\"" +
                                table + "\"); hit.bonemod(pose); hit.SETBODYID(" + std::to_string(id) +
                                "); hit.SetGroup(" + std::to_string(id) + "); body.SetGroupId(" +
                                std::to_string(id) + "); hit.hitworld(world); hit.hiteventto(body, ear);";
        root->scripttxt(gml.c_str());
        root->find("body", 1)->lml("hits = 0; void OnHit() { hits = hits + 1; }");
    }
    HitBody* Hit(const char* c) { return dynamic_cast<HitBody*>(parent->find(c, 0)->find("HitBody", 1)); }
    long Hits(const char* c)
    {
        VREF v = parent->find(c, 0)->find("body", 1)->getVar("hits");
        return v ? v->to_long() : -1;
    }
    // One frame: the clock on, everything under the parent updated.
    void Frame(int ms)
    {
        clock->t += ms;
        Window::CURTIME += ms;
        lines.lines.clear();
        lines.colours.clear();
        parent->update();
    }
    void Build()
    {
        parent->lml("<HitBoxMgr name=world/><TestClock name=clock/>", "combat.lml");
        clock = dynamic_cast<hittest::TestClock*>(parent->find("clock", 0));
        world = dynamic_cast<CPhyHitWorld*>(parent->find("world", 0));
        ASSERT_TRUE(clock && world);
        parent->setVar("world", world);
        parent->setVar("clock", clock);
        Run("world.SetClock(clock);");
        Character("hero", 0.6f, 7);
        Character("foe", 0, 9);
    }

    lm3dtest::SkinFiles files;
    std::string table;
    LineLog lines;
    hittest::TestClock* clock = nullptr;
    CPhyHitWorld* world = nullptr;
    int64_t saved = 0;
};

TEST_F(Combat, TheArmedSwordWithinReachHitsOncePerSubStepAndOutOfReachNothing)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(world->bodies.size(), 2u);
    HitBody* hero = Hit("hero");
    ASSERT_EQ(hero->boxes.size(), 2u);
    EXPECT_EQ(hero->bones.size(), 2u);
    Frame(20);
    EXPECT_EQ(Hits("foe"), 0) << "nothing armed";

    parent->find("hero", 0)->scripttxt("hit.sethb(1);");
    Frame(20);
    EXPECT_EQ(Hits("foe"), 1) << "a new phase: one sub-step";
    EXPECT_EQ(Hits("hero"), 1) << "the attacker's body hears of its hit too";
    Frame(45);
    EXPECT_EQ(Hits("foe"), 4) << "three sub-steps";

    // The native listeners of both sides, target first.
    const auto& log = TestHitListener::log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].who, "foe-ear");
    EXPECT_TRUE(log[0].receiverWasHit);
    EXPECT_EQ(log[1].who, "hero-ear");
    EXPECT_FALSE(log[1].receiverWasHit);
    const HitReport& r = log[0].report;
    EXPECT_EQ(r.attackerBodyId, 7);
    EXPECT_EQ(r.targetBodyId, 9);
    EXPECT_EQ(log[0].attackBoxId, 1);
    EXPECT_EQ(log[0].targetBoxId, 0);
    EXPECT_EQ(r.attackGroupId, 2);
    EXPECT_EQ(r.targetGroupId, 1);
    EXPECT_NEAR(r.contactA.x, 0.3f, 1e-3f) << "the sword's surface facing the torso";
    EXPECT_GT(r.contactA.y, 0.99f);
    EXPECT_NEAR(r.normalB.x, 1, 1e-3f);
    EXPECT_NEAR(r.hitAngle, -90, 1e-2f) << "the attacker stands at +x";
    const HitBox& sword = hero->boxes[1];
    EXPECT_EQ(sword.hitData.boxId, 1);
    EXPECT_EQ(sword.hitData.endTime - sword.hitData.startTime, 1000);

    // Out of reach: nothing more.
    parent->find("hero", 0)->scripttxt("pose.pos(3, 0, 0); hit.sethb(1);");
    Frame(20);
    Frame(20);
    EXPECT_EQ(Hits("foe"), 4);
    EXPECT_EQ(log.size(), 8u);
}

TEST_F(Combat, ARecordedFightPlaysBackFrameByFrameAsItWasDrawn)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    parent->lml("<HitBoxRec name=rec/>", "combat.lml");
    auto* rec = dynamic_cast<CHBxRec*>(parent->find("rec", 0));
    ASSERT_NE(rec, nullptr);
    parent->setVar("rec", rec);
    const std::string file = files.dir + "/fight.krec";
    Run(("world.debug(7); rec.rec(\"" + file + "\");").c_str());
    // Two seconds: the sword armed throughout, the hero stepping back and
    // forth so that the boxes move.
    std::vector<std::vector<std::string>> live;
    for (int i = 0; i < 50; ++i)
    {
        const float x = 0.6f + 0.02f * float(i % 10);
        parent->find("hero", 0)->scripttxt(
            ("pose.pos(" + std::to_string(x) + ", 0, 0); hit.sethb(1);").c_str());
        Frame(40);
        live.push_back(lines.lines);
    }
    ASSERT_FALSE(live[0].empty());
    EXPECT_EQ(lines.colours[CPhyHitWorld::kAttackColour], 24) << "the sword's prism";
    EXPECT_EQ(lines.colours[CPhyHitWorld::kHurtColour], 24) << "two torsos";

    // Playing: the world draws nothing of its own, the recording does.
    Run(("world.debug(0); rec.play(\"" + file + "\");").c_str());
    EXPECT_EQ(rec->Manager().GetFrameCount(), 50u);
    Frame(40);
    // The first recorded frame is what the first live frame drew.
    ASSERT_EQ(rec->Manager().GetFrame(), 0);
    EXPECT_EQ(lines.lines, live[0]);
    Frame(40);
    ASSERT_EQ(rec->Manager().GetFrame(), 1);
    EXPECT_EQ(lines.lines, live[1]);
    Run("rec.pauseani();");
    Frame(40);
    EXPECT_TRUE(lines.lines.empty()) << "held";
    EXPECT_EQ(rec->Manager().GetFrame(), 1);
    lines.lines.clear();
    Run("rec.nxtstep();");
    EXPECT_EQ(lines.lines, live[2]);
    lines.lines.clear();
    Run("rec.prestep();");
    EXPECT_EQ(lines.lines, live[1]);
    EXPECT_NE(live[1], live[2]) << "the frames differ";

    // Into a tree without a world: the factory makes one beside the player.
    Run("rec.pauseani();");
    for (const char* c : {"hero", "foe"})
        parent->find(c, 0)->del();
    world->del();
    world = nullptr;
    rec->del();
    parent->_tidyVar();
    Frame(40);
    script::VREFT<Item> stage(new Item());
    stage->setParent(parent.get(), nullptr);
    stage->setName("stage");
    stage->OnCreat();
    stage->lml("<HitBoxRec name=player/>", "combat.lml");
    auto* player = dynamic_cast<CHBxRec*>(stage->find("player", 0));
    ASSERT_NE(player, nullptr);
    stage->setVar("player", player);
    stage->scripttxt(("player.play(\"" + file + "\");").c_str());
    lines.lines.clear();
    stage->update();
    stage->update();
    // The new world is a child of the stage, and draws the first frame.
    CPhyHitWorld* made = nullptr;
    if (Child* children = stage->getChild())
        for (int i = 0; i < children->size(); ++i)
            if (auto* w = dynamic_cast<CPhyHitWorld*>(children->elementAt(i)))
                made = w;
    ASSERT_NE(made, nullptr);
    stage->update();
    EXPECT_EQ(lines.lines, live[0]);
    stage->del();
}
} // namespace
