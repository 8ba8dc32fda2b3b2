// A character's hit effect drawn for real on the OpenGL back-end, headless:
// the effect manager's page (a scene with an effect group, a bending skin
// model and a body item) where a script makes the body's "EffectManager",
// names it and wires it to the role, the model and a position manager, and
// asks it for the hit effect at a point. The manager looks the effect up in
// the fixture tables (tests/fixtures/effmgrclinet.sql, effect 3585): a
// fading quad bound to the model's upper bone and sparks at the hit point,
// both living a second, the instance ending by itself soon after. Frames at
// 0, 500 and 1100 ms of the fake clock go to PNG for a person to look at;
// probe pixels show the quad at the bone, its fade, and nothing left once
// the effect's life has passed, every pooled item out of work again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "effdrawn.h"
#include "effect/ceffect.h"
#include "effect/effectgroup.h"
#include "effect/effectmanager.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/subeffect.h"
#include "effectworld.h"
#include "effmgrdoubles.h"
#include "gamelib/config/myconfig.h"
#include "k3ddevice.h"
#include "kscdebug.h"
#include "lm3ddev.h"
#include "lm3dgleffects.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"

namespace
{
using effdrawn::Grey;
using effdrawn::kFadeFx;
using effdrawn::TestTimer;
using lm3dgltest::Bright;
using lm3dgltest::WriteWhite;
using lm3dtest::FrameSpec;

// A 2 x 2 quad at z 0 from x -1 to 1 and y -0.5 to 1.5, drawn by the fading
// shader: placed at the hit point's offset from the upper bone's joint
// (2, 1, 0), it covers x -1 to 1 and y 1 to 3.
FrameSpec Quad(const std::string& shader)
{
    FrameSpec s;
    s.positions = {{-1, -0.5f, 0, 1, -0.5f, 0, -1, 1.5f, 0, 1, 1.5f, 0}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-1, -0.5f, -0.1f}, {1, 1.5f, 0.1f}};
    s.uvAndColour = true;
    s.material = [shader](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.ShaderFile = shader.c_str();
    };
    return s;
}

class EffMgrDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        effectworld::world();
        PageOnOpenGL::SetUp();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("Item", new Item());
            script::ScrivoObject::addClass("EffectManager", new EffectManager());
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            return true;
        }();
        (void)registered;
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetRowKey(effectworld::kServerDb, "rolessvp", 0, DBUSETYPE_BUF);
        EffTools::ClearCaches();
        ksc::DebugSwitches() = ksc::DebugSwitchRecord{};
        Myconfig::GetInstance()->m_iEffectLv = 1;
        EffectManager::sm_nPeace = 0;
        // The items read their own side-settings files.
        savedLoad = EffectGroup::sm_nLoadData;
        EffectGroup::sm_nLoadData = 0;
        savedEdit = EffTools::m_iEdit;
        EffTools::m_iEdit = 1;
        saved = Window::CURTIME;
    }
    void TearDown() override
    {
        if (LM3D_Device::GetDevice())
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        PageOnOpenGL::TearDown();
        EffectGroup::spPickColor = nullptr;
        EffectGroup::sm_nLoadData = savedLoad;
        EffTools::m_iEdit = savedEdit;
        Window::CURTIME = saved;
    }
    // Frames every 25 ms until the clock reads t, the item clock alongside;
    // the frame at t captured.
    ::Frame RunTo(int64_t t, const std::string& name)
    {
        while (now < t)
        {
            now += 25;
            Window::CURTIME = now;
            MoveClock(25);
            if (timer)
                timer->now += 25;
            window->update();
        }
        return FrameAt(now, name);
    }
    int Working(EffectGroup* group) const
    {
        int n = 0;
        for (int p = 0; p < EffectGroup::kPools; ++p)
            for (EffItemInterface* item : group->GetPool(EffectGroup::Pool(p))->Items())
                n += item->IsWorking() != 0;
        return n;
    }
    template <class T> T* Under(Item* parent, const char* name)
    {
        auto* made = new T();
        made->setParent(parent, nullptr);
        made->OnCreat();
        made->setName(name);
        parent->setVar(name, made);
        return made;
    }

    lm3dtest::ModelFolder folder{"effmgrpage_gl"};
    lm3dtest::SkinFiles skins;
    int64_t now = 100000;
    TestTimer* timer = nullptr; // the device holds it
    int savedLoad = 1;
    int savedEdit = 0;
    int64_t saved = 0;
};
} // namespace

TEST_F(EffMgrDrawn, TheManagersHitEffectFadesAtTheBoneAndLeavesNothingAfterItsLife)
{
    {
        std::ofstream(folder.Path("fade.fx")) << kFadeFx;
    }
    folder.Write("quad.k3f", lm3dtest::FrameFile(Quad(folder.Path("fade.fx"))));
    {
        std::ofstream(folder.Path("quad.ini")) << "[effalpha1]\nstart=1\nend=0\nlast=1000\n";
    }
    WriteWhite(folder.Path("white.tga"));
    // Still white sparks, 0.6 wide, living 0.2 s.
    ASSERT_TRUE(lm3dgltest::WriteSparks(folder.Path("sparks.k3p"), folder.Path("white.tga"), 0.2f, 0.6f));
    skins.Write(4);
    Window::CURTIME = now;

    Page("<scene name=s width=200 height=150><skinmodel name=model/><EffectGroup name=g/><Item name=hero/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* model = Named<LM3D_SkinModel>("model");
    auto* group = Named<EffectGroup>("g");
    Item* hero = Named<Item>("hero");
    ASSERT_TRUE(scene && model && group && hero);
    timer = new TestTimer();
    timer->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    Run("var s = find(\"s\"); s.camera.pos = \"0,1,10\"; s.camera.dir = \"0,0,-1\"; s.camera.up = "
        "\"0,1,0\";");
    model->set_Skeleton(skins.skeleton.c_str());
    model->set_SkinCount(1);
    model->set_Skin(0, skins.skin.c_str(), true);
    model->set_ActPart(1, skins.bend.c_str());
    model->set_Pos(K3Vector3(2, 0, 0));
    model->get_AniCtrl()->set_Loopes(1);
    model->get_AniCtrl()->Start();
    auto* posmgr = Under<effmgrtest::TestPosmgr>(hero, "pm");
    posmgr->pos = K3Vector3(2, 0, 0);
    hero->setVar("model", model);

    // The hit at (-2, 0.5, 0): action 7 of type 1 with that position.
    hero->scripttxt(("var made = new EffectManager;\n"
                     "made.name = \"eff\";\n"
                     "var bound = eff.SETBODYID(1);\n"
                     "eff.SetBindObj(model);\n"
                     "eff.SetPosmgr(pm);\n"
                     "eff.SetEffPath(\"" +
                     folder.path.string() +
                     "/\");\n"
                     "eff.ShouldCreate(1);\n"
                     "eff.SetWeapon(0);\n"
                     "eff.CreateEff(7, 1, 0, -2, 0.5, 0);\n")
                        .c_str());
    auto* manager = dynamic_cast<EffectManager*>(hero->getOwnVar("eff").get());
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->GetUsers().size(), 1u);
    auto* instance = dynamic_cast<CEffect*>(manager->GetUsers().front());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->m_nKey, 701);
    EXPECT_EQ(instance->GetUsers().size(), 2u) << "the quad and the sparks";

    const D3DXVECTOR3 hit(-2, 0.5f, 0);
    const D3DXVECTOR3 onQuad(0, 2.5f, 0);
    // Where the quad would lie if it were placed at the model's own origin
    // and not at its bone.
    const D3DXVECTOR3 offBone(0, 0.5f, 0);

    const ::Frame start = RunTo(100025, "effmgr_hit_0ms");
    EXPECT_TRUE(Bright(At(start, scene, onQuad)))
        << std::hex << At(start, scene, onQuad) << ": the quad at the bone";
    EXPECT_TRUE(Bright(At(start, scene, hit))) << std::hex << At(start, scene, hit) << ": the sparks";
    EXPECT_LT(Grey(At(start, scene, offBone)), 48) << std::hex << At(start, scene, offBone);
    EXPECT_EQ(Working(group), 2);

    const ::Frame half = RunTo(100500, "effmgr_hit_500ms");
    const int mid = Grey(At(half, scene, onQuad));
    EXPECT_GT(mid, 60) << std::hex << At(half, scene, onQuad) << ": half faded";
    EXPECT_LT(mid, 120) << std::hex << At(half, scene, onQuad);
    EXPECT_TRUE(Bright(At(half, scene, hit))) << std::hex << At(half, scene, hit) << ": the sparks";

    const ::Frame end = RunTo(101100, "effmgr_hit_1100ms");
    EXPECT_LT(Grey(At(end, scene, onQuad)), 48) << std::hex << At(end, scene, onQuad) << ": the quad is gone";
    EXPECT_LT(Grey(At(end, scene, hit)), 48) << std::hex << At(end, scene, hit) << ": the sparks are gone";
    // The instance ended by itself after its duration, its parts before it.
    EXPECT_TRUE(manager->GetUsers().empty());
    EXPECT_EQ(Working(group), 0);
}
