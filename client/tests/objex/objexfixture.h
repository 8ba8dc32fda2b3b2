#pragma once
// The simple object tests' scene: a window with the 3D device on the null
// Direct3D device, a display map ("world", a group) with its logic map,
// the scene of area 30 with its scene physics, and objects made on bodies
// of their own (objexworld.h) on the test's clock. The local player, when a
// test wants one, is a ksSelf standing in an area with its position row.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "game/map/gamemap.h"
#include "game/npc/ksnesimple.h"
#include "game/npc/ksobjex.h"
#include "game/npc/objexparams.h"
#include "game/user/ksself.h"
#include "gamestatic/gamestatic.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "lm3dparticle.h"
#include "objexworld.h"
#include "pluginclasses.h"
#include "start/kscclasses.h"
#include "system.h"

namespace objextest
{
inline int64_t g_now = 0;
inline int64_t Now()
{
    return g_now;
}

// One object on its body.
template <class T> struct Placed
{
    script::VREFT<CGameBody> body;
    script::VREFT<objexworld::TestPhysics> physics;
    script::VREFT<objexworld::TestPose> pose;
    script::VREFT<LM3D_Movable> action;
    script::VREFT<T> object;
};

class ObjExScene : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite()
    {
        objexworld::dataFolder();
        static const bool registered = []
        {
            lumo2::registerPluginClasses(ksc::builtClasses());
            // The 3D plug-in's two classes a simple scene object makes.
            script::ScrivoObject::addClass("fmodel", new LM3D_FModel());
            script::ScrivoObject::addClass("particle", new LM3D_Particle());
            return true;
        }();
        (void)registered;
    }
    void SetUp() override
    {
        g_now = 0x123456789LL;
        xsetClockSource(&Now);
        MovableWindow::SetUp();
        ownbody::Set(0, nullptr);
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(parent.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        script::VREFT<GameMap> game(new GameMap());
        game->setParent(display.get(), nullptr);
        display->setVar("_GameMap", game.get());
        display->OnCreated();
        scene = new objexworld::TestScene();
        scene->setName("scene30");
        scene->setParent(window.get(), nullptr);
        ground = new objexworld::TestGround();
        ground->setName("SPhysics");
        ground->setParent(scene.get(), nullptr);
    }
    void TearDown() override
    {
        noPlayer();
        ownbody::Set(0, nullptr);
        for (auto& b : bodies)
            if (b && !b->isDestroyed())
            {
                b->_tidyVar();
                b->del();
            }
        bodies.clear();
        ground = nullptr;
        if (scene)
            scene->del();
        scene = nullptr;
        logic = nullptr;
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        display = nullptr;
        script::ScrivoObject::collectGarbage();
        MovableWindow::TearDown();
        xsetClockSource(nullptr);
    }

    // An object of class T on a new body "<name>" in the display map.
    template <class T> Placed<T> place(const char* name)
    {
        Placed<T> p;
        p.body = new CGameBody();
        p.body->setName(name);
        p.body->setParent(display.get(), nullptr);
        p.body->lml(objexworld::kBodyScript);
        p.physics = new objexworld::TestPhysics();
        p.physics->setName("PhyBody");
        p.physics->setParent(p.body.get(), nullptr);
        p.pose = new objexworld::TestPose();
        p.pose->setName("ModelPose");
        p.pose->setParent(p.body.get(), nullptr);
        p.action = new LM3D_Movable();
        p.action->setName("Action");
        p.action->setParent(p.body.get(), nullptr);
        p.action->OnCreat();
        p.object = new T();
        p.object->setName("obj");
        p.object->setParent(p.body.get(), nullptr);
        bodies.push_back(script::VREFT<Item>(p.body.get()));
        return p;
    }

    // A record of the kind, area and role at (1, 2, 3), turned 0.5 about y,
    // scale 1.5, age 250 and no script text.
    static ObjExParams params(int32_t type, int32_t area, int32_t role)
    {
        ObjExParams r;
        r.typeId = type;
        r.areaId = area;
        r.roleId = role;
        r.pos[0] = 1;
        r.pos[1] = 2;
        r.pos[2] = 3;
        r.quat[0] = 0;
        r.quat[1] = std::sin(0.25f);
        r.quat[2] = 0;
        r.quat[3] = std::cos(0.25f);
        r.scale = 1.5f;
        r.age = 250;
        return r;
    }

    // The local player in that area, its position row at (x, 0, z).
    void player(int32_t role, int32_t area, float x = 0, float z = 0)
    {
        if (!self)
            self = new ksSelf();
        ksSelf::s_pSelf = self.get();
        self->m_AreaId = area;
        self->m_PosRote.Open(objexworld::kServerDb, "role_pos_rote", 0, &role, 1);
        self->m_PosRote.SetFloat(1, x);
        self->m_PosRote.SetFloat(3, z);
    }
    void noPlayer()
    {
        ksSelf::s_pSelf = nullptr;
        self = nullptr;
    }

    long var(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        return v ? v->to_long() : -999;
    }
    // A script call on the object: its whole-number answer.
    long call(Item* on, const char* method, const script::Argument& args = script::Argument())
    {
        const script::CFUNRESULT r = on->fun(method, args);
        EXPECT_TRUE(r.IsCall() && !r.isError()) << method;
        return r.hasValue() ? r.value()->to_long() : -999;
    }

    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<objexworld::TestScene> scene;
    script::VREFT<objexworld::TestGround> ground;
    std::vector<script::VREFT<Item>> bodies;
    script::VREFT<ksSelf> self;
};
} // namespace objextest
