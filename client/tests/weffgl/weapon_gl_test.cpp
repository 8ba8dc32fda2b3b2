// A weapon's effects drawn for real on the OpenGL back-end, headless: a
// weapon model whose skeleton has the trail bones "hezi01" (the grip) and
// "hezi02" (the tip, two units along the blade), swung a quarter turn about
// z in 800 ms, dressed by the weapon effects from this program's tables
// (particle id 3331: a trail in the table's green through a shader that
// draws the trail's custom colour, and a composed effect of white sparks on
// the tip). Frames go to PNG; probe pixels show the trail between the two
// bones where the blade was two samples ago and the sparks at the tip. The
// position is then hidden with its model (whose bones stop), the blade
// swings on, and in the first frame after it is shown again nothing is
// drawn between where the tip was frozen and where it is now.
#define KSC_EFFECT_MORE_DBS "game.mdb", "k_g_goods.mdb"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "../gl/effdrawn.h"
#include "actioninterface.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/weaponpeffect.h"
#include "effectworld.h"
#include "k3dbladestrip.h"
#include "k3dmaterial.h"
#include "lm3danictrl.h"
#include "lm3dblade.h"
#include "lm3ddev.h"
#include "lm3dgleffects.h"
#include "lm3dglpage.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "xbcfile.h"

namespace
{
using effdrawn::TestTimer;
using lm3dgltest::Bright;

// The trail's shader: the render-able's custom colour.
const char kTrailFx[] = R"(/*xml
<effect>
	<technique Name="techTrail" Alpha="false" Priority="0"/>
</effect>
*/
float4x4 WorldViewProjection : WorldViewProjection;
float4 Custom : CustomVector0;

vertex_input float3 Pos0 : POSITION0;

glsl {
void vs_main()
{
    gl_Position = WorldViewProjection * vec4(Pos0, 1.0);
}

void ps_main()
{
    color0 = vec4(Custom.rgb, 1.0);
}
}

technique techTrail
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
        ZWriteEnable = false;
    }
}
)";

// The character's model: weapon position 0 only.
class TestAction : public LM3D_SkinModel, public ActionInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == ActionInterface::kId && out)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return LM3D_SkinModel::QueryInterface2(id, out);
    }
    Item* GetSubModel(int32_t slot) override { return slot == 0 ? weapon : nullptr; }
    Item* weapon = nullptr;
};

bool Green(uint32_t rgb)
{
    return ((rgb >> 8) & 255) > 200 && ((rgb >> 16) & 255) < 60 && (rgb & 255) < 60;
}

class WeaponDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        effectworld::world();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* table : {"weapon_p_index", "weapon_p_scale", "weapon_p_group", "weapon_p_blade"})
            set->SetRowKey("game.mdb", table, 0, DBUSETYPE_BUF);
        for (const char* table : {"ItemDisplay", "ItemExtend", "ItemQuality"})
            set->SetRowKey("k_g_goods.mdb", table, 0, DBUSETYPE_BUF);
        set->SetRowKey(effectworld::kServerDb, "role_show", 0, DBUSETYPE_BUF);
        static const bool registered = []
        {
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            return true;
        }();
        (void)registered;
        savedLoad = EffectGroup::sm_nLoadData;
        EffectGroup::sm_nLoadData = 0;
        savedEdit = EffTools::m_iEdit;
        EffTools::m_iEdit = 1;
        saved = Window::CURTIME;
        dir =
            (std::filesystem::temp_directory_path() / ("weff_gl_" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(dir + "weapon_p_ini");
    }
    void TearDown() override
    {
        if (weff && !weff->isDestroyed())
            weff->del();
        if (LM3D_Device::GetDevice())
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        PageOnOpenGL::TearDown();
        EffectGroup::sm_nLoadData = savedLoad;
        EffTools::m_iEdit = savedEdit;
        Window::CURTIME = saved;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    template <class T> T* Under(Item* parent)
    {
        T* made = new T();
        made->setParent(parent, nullptr);
        made->OnCreat();
        return made;
    }
    void Step()
    {
        now += 25;
        Window::CURTIME = now;
        MoveClock(25);
        timer->now += 25;
        window->update();
    }
    bool WriteTrail(const std::string& path)
    {
        XbcFileWrite w;
        w.SetMagic(k3d::kBladeMagic);
        w.SetValueDW("TimeOut", 300);
        w.SetValueDW("Color", 0xFFFFFFFFu);
        w.SetValueF("MinDistance", 0.01f);
        w.SetValueF("MaxDistance", 0.25f);
        k3d::MtlDesc desc;
        w.m_data.Write(&desc, k3d::MtlDesc::kBytes);
        return lm3dgltest::SaveXbc(w, path);
    }

    std::string dir;
    int64_t now = 100000;
    TestTimer* timer = nullptr; // the device holds it
    Weapon_P_Effect* weff = nullptr;
    int savedLoad = 1;
    int savedEdit = 0;
    int64_t saved = 0;
};
} // namespace

TEST_F(WeaponDrawn, TheTrailSpansTheBonesInTheTablesColourAndStartsWithoutAStreakWhenShownAgain)
{
    Window::CURTIME = now;
    Page("<scene name=s width=200 height=150><skinmodel name=sword/><EffectGroup name=g/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* sword = Named<LM3D_SkinModel>("sword");
    ASSERT_TRUE(scene && sword && Named<EffectGroup>("g"));
    timer = new TestTimer();
    timer->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    Run("var s = find(\"s\"); s.camera.pos = \"0,1,10\"; s.camera.dir = \"0,0,-1\"; s.camera.up = "
        "\"0,1,0\";");

    // The weapon: grip at the origin, tip two units up, a quarter turn
    // about z (clockwise seen from the camera) in 800 ms, looping.
    modeltest::SkeletonSpec skeleton;
    skeleton.parts = {modeltest::Part(0)};
    skeleton.bones = {modeltest::Bone(u"hezi01", -1), modeltest::Bone(u"hezi02", 0)};
    lm3dtest::WriteBytes(dir + "weapon.k3ske", modeltest::SkeletonFile(skeleton));
    modeltest::ActionSpec swing;
    swing.part = 0;
    swing.keyTime = modeltest::Table({0, 800}, 800);
    swing.bones = {modeltest::ActionBone{0,
                                         {skintest::PoseOf(lm3dtest::AboutZ(0), {0, 0, 0}),
                                          skintest::PoseOf(lm3dtest::AboutZ(-float(M_PI) / 2), {0, 0, 0})},
                                         {}},
                   modeltest::ActionBone{1, {skintest::At(0, 2, 0), skintest::At(0, 2, 0)}, {}}};
    lm3dtest::WriteBytes(dir + "swing.k3act", modeltest::ActionFile(swing));
    sword->set_Skeleton((dir + "weapon.k3ske").c_str());
    sword->set_ActPart(0, (dir + "swing.k3act").c_str());
    sword->get_AniCtrl()->set_Loopes(1);
    sword->get_AniCtrl()->Start();
    ASSERT_GE(sword->FindBoneByName("hezi01"), 0);
    ASSERT_GE(sword->FindBoneByName("hezi02"), 0);

    // The effect files: trail, its shader, sparks on the tip.
    ASSERT_TRUE(WriteTrail(dir + "trail.kbd"));
    // The table names the trail's shader in the device's shader folder
    // beside the program.
    const std::filesystem::path shader =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "fxv2" / "weff_trail.fx";
    std::ofstream(shader) << kTrailFx;
    struct Remove
    {
        std::filesystem::path path;
        ~Remove()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } removeShader{shader};
    lm3dgltest::WriteWhite(dir + "white.tga");
    ASSERT_TRUE(lm3dgltest::WriteSparks(dir + "sparks.k3p", dir + "white.tga", 0.2f, 0.5f));
    std::ofstream(dir + "sparks.ini") << "[eff1]\nsrc=sparks.k3p\ntype=particle\nlast=0\n";
    std::ofstream(dir + "weapon_p_ini/off.ini")
        << "[all]\nposx=0\nposy=0\nposz=0\nrotatex=0\nrotatey=0\nrotatez=0\nbone=hezi02\n";

    auto* action = Under<TestAction>(scene);
    action->weapon = sword;
    Item* hero = Under<Item>(scene);
    weff = new Weapon_P_Effect();
    weff->setParent(hero, nullptr);
    weff->OnCreat();
    weff->SetAction(action);
    weff->m_sResPath = dir;
    weff->PrepareChangeWeapon(5);
    weff->ChangeWeaponOk(0);
    ASSERT_EQ(weff->GetCurEffId(), 3331);
    KSBlade* trail = weff->GetSlots()[0].pBlade.get();
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(weff->GetSlots()[0].pEffects[0], nullptr);
    EXPECT_EQ(trail->get_CustomColor(), 0xff00ff00u);
    auto* sampler = dynamic_cast<LM3D_BladeSkeletonSampler*>(trail->get_Strip()->sampler.get());
    ASSERT_NE(sampler, nullptr);

    // Three frames of the swing after a few to start; the middle of the
    // blade two samples ago lies on the trail.
    std::vector<D3DXVECTOR3> mids, tips;
    for (int i = 0; i < 8; ++i)
    {
        Step();
        K3Vector3 grip, tip;
        // The sampler runs from "hezi02" to "hezi01".
        sampler->SampleP4(tip, grip);
        mids.emplace_back((grip.x + tip.x) / 2, (grip.y + tip.y) / 2, (grip.z + tip.z) / 2);
        tips.emplace_back(tip.x, tip.y, tip.z);
    }
    ASSERT_GT(std::fabs(tips.back().x - tips.front().x), 0.3f)
        << "the weapon swings: " << tips.front().x << "," << tips.front().y << " to " << tips.back().x << ","
        << tips.back().y << " bones " << sampler->m_nFirst << " " << sampler->m_nSecond;
    const ::Frame swung = FrameAt(now, "weapon_trail_swung");
    const D3DXVECTOR3 onTrail = mids[mids.size() - 3];
    EXPECT_TRUE(Green(At(swung, scene, onTrail))) << std::hex << At(swung, scene, onTrail) << ": the trail";
    EXPECT_TRUE(Bright(At(swung, scene, tips.back())))
        << std::hex << At(swung, scene, tips.back()) << ": sparks";
    const D3DXVECTOR3 away(-3, 1, 0);
    EXPECT_FALSE(Green(At(swung, scene, away))) << std::hex << At(swung, scene, away);

    // Hidden with its model: the bones stop while the blade swings on.
    const D3DXVECTOR3 frozen = tips.back();
    weff->SetWeaponPartShow(0, 0);
    sword->setVisible(false);
    for (int i = 0; i < 16; ++i)
        Step();
    sword->setVisible(true);
    weff->SetWeaponPartShow(0, 1);
    Step();
    K3Vector3 grip, tip;
    sampler->SampleP4(tip, grip);
    ASSERT_GT(std::hypot(tip.x - frozen.x, tip.y - frozen.y), 0.5f) << "the tip moved while hidden";
    const ::Frame shown = FrameAt(now, "weapon_trail_shown");
    // Between the frozen tip and the tip now, at the blade's middle radius.
    const float angle = (std::atan2(frozen.y, frozen.x) + std::atan2(tip.y, tip.x)) / 2;
    const D3DXVECTOR3 between(std::cos(angle) * 1.5f, std::sin(angle) * 1.5f, 0);
    EXPECT_FALSE(Green(At(shown, scene, between))) << std::hex << At(shown, scene, between) << ": no streak";
}
