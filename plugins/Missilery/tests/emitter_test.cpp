// The emitter over real physics bodies: the projectile class builds its
// "PhyBody" (with "HitBody") and "ModelPose" itself, as the game's do.
// Volley counts and timing, and what one launch gives each body.
#include <string>
#include <vector>

#include "emitter.h"
#include "missile.h"
#include "mscommon.h"
#include "mstest.h"

namespace
{
using mstest::MsTree;
using mstest::Ref;
using namespace VMissile;

class MsEmitter : public MsTree
{
protected:
    void SetUp() override
    {
        MsTree::SetUp();
        window->lml("class TestMs Missilery {"
                    "  initArg = -1;"
                    "  function OnInit(a) { initArg = a; }"
                    "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                    "}");
        D3DXMatrixTranslation(&world, 0, 5, 0);
    }
    std::vector<CMissilery*> projectiles()
    {
        std::vector<CMissilery*> out;
        for (int i = 0; i < window->node_size(); ++i)
            if (auto* m = dynamic_cast<CMissilery*>(window->node_getChild(i)); m && !m->isDestroyed())
                out.push_back(m);
        return out;
    }
    D3DXMATRIX world;
};
} // namespace

TEST_F(MsEmitter, VolleysAndIntervals)
{
    // No volleys: started, running, nothing fired.
    {
        CEmitter e(world, 3, window.get(), 3, 7, 0, 0);
        e.loadLaunchPoses(4);
        EXPECT_TRUE(e.start(nullptr, -1, 0, 0, nullptr));
        EXPECT_TRUE(e.running());
        EXPECT_TRUE(projectiles().empty());
    }
    // Interval 0, three volleys of two poses: the start check and the volley
    // check fire two inside start, the next tick the third.
    CEmitter e(world, 3, window.get(), 3, 7, 3, 0);
    e.loadLaunchPoses(4);
    ASSERT_EQ(e.launchPoses().size(), 2u);
    e.start(nullptr, -1, 55, 0, nullptr);
    EXPECT_EQ(projectiles().size(), 4u);
    EXPECT_EQ(e.volleysFired(), 2);
    EXPECT_TRUE(e.running());
    e.tick(now());
    EXPECT_EQ(projectiles().size(), 6u);
    EXPECT_FALSE(e.running()) << "back to idle after the last volley";
    e.tick(now());
    EXPECT_EQ(projectiles().size(), 6u);
}

TEST_F(MsEmitter, AnIntervalWaitsForTheClock)
{
    CEmitter e(world, 3, window.get(), 3, 7, 2, 100);
    e.loadLaunchPoses(6);
    e.start(nullptr, -1, 0, 0, nullptr);
    EXPECT_EQ(projectiles().size(), 1u);
    harness->advance(99);
    e.tick(now());
    EXPECT_EQ(projectiles().size(), 1u);
    harness->advance(1);
    e.tick(now());
    EXPECT_EQ(projectiles().size(), 2u);
    EXPECT_FALSE(e.running());
}

TEST_F(MsEmitter, ANegativeStartDelayNeverFires)
{
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    CEmitter e(-1, local, window.get(), -1, 3, 30, 15, nullptr, nullptr, 4);
    int32_t target = 0;
    e.prepare(1, 7, 0, 5, target);
    e.start(nullptr, -1, 0, 0, nullptr);
    harness->advance(10000);
    e.tick(now());
    EXPECT_TRUE(projectiles().empty());
    EXPECT_TRUE(e.running());
    e.stop();
    EXPECT_FALSE(e.running());
}

TEST_F(MsEmitter, EachLaunchGivesItsBodyThePoseSpeedRadiusAndHitBox)
{
    CEmitter e(world, 3, window.get(), 3, 7, 1, 0);
    e.loadLaunchPoses(4);
    HitData record;
    record.word0 = 42;
    e.start(&record, -1, 55, 0, nullptr);
    const std::vector<CMissilery*> ms = projectiles();
    ASSERT_EQ(ms.size(), 2u);
    // The row of type 7: speed 10, radius 0.3, hit box "1,0.2,0".
    EXPECT_NEAR(e.props().speed, 10.0f, 1e-6f);
    EXPECT_NEAR(e.props().hitLength, 1.0f, 1e-6f);
    EXPECT_NEAR(e.props().hitRadius, 0.2f, 1e-6f);
    const std::vector<D3DXMATRIX>& poses = e.launchPoses();
    for (size_t i = 0; i < ms.size(); ++i)
    {
        const BodyInterfaces b = getBodyInterfaces(ms[i]);
        ASSERT_NE(b.physics, nullptr);
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &poses[i], &world);
        D3DXVECTOR3 pos, vel;
        b.physics->IPhy_GetCtrPos(&pos);
        EXPECT_NEAR(pos.x, m._41, 1e-4f);
        EXPECT_NEAR(pos.y, m._42, 1e-4f);
        EXPECT_NEAR(pos.z, m._43, 1e-4f);
        EXPECT_NEAR(b.physics->IPhy_GetRad(), 0.3f, 1e-6f);
        b.physics->IPhy_GetVel(&vel);
        // Own velocity along row 0 of the launch frame (gravity has not
        // acted yet).
        EXPECT_NEAR(vel.x, 10 * m._11, 1e-3f);
        EXPECT_NEAR(vel.z, 10 * m._13, 1e-3f);
        // Initialised with the emitter's values.
        EXPECT_EQ(ms[i]->propsType(), 7);
        EXPECT_EQ(ms[i]->ownerId(), 3);
        EXPECT_EQ(ms[i]->areaId(), 3);
        VREF initArg = ms[i]->getVar("initArg");
        ASSERT_TRUE(initArg);
        EXPECT_EQ(initArg->to_long(), 55);
        // The hit box's index went into the record the body carries.
        ASSERT_NE(b.hitBody, nullptr);
        const HitData* carried = b.hitBody->GetHitData(e.attackRecord().boxId);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(carried->word0, 42);
        EXPECT_EQ(carried->boxId, e.attackRecord().boxId);
    }
}

// The model child by the file's extension (after its first dot, any case),
// and the sound handed to "OnSetParamSnd" only with a model.
TEST_F(MsEmitter, TheModelsKindComesFromItsExtensionAndTheSoundNeedsAModel)
{
    struct Case
    {
        int32_t type;
        const char* child; // class of the model child ("fmodel", "particle"), null for none
        bool initialised;
    };
    const Case cases[] = {
        {10, "LM3D_FModel", true}, {11, "LM3D_Particle", true}, {12, nullptr, true},
        // A model and a sound, but no "OnSetParamSnd": made, never initialised.
        {13, "LM3D_FModel", false},
        // A sound without a model is skipped.
        {14, nullptr, true},
    };
    for (const Case& c : cases)
    {
        for (CMissilery* m : projectiles())
            m->del();
        CEmitter e(world, 3, window.get(), 3, c.type, 1, 0);
        e.loadLaunchPoses(6);
        e.start(nullptr, -1, 0, 0, nullptr);
        const std::vector<CMissilery*> ms = projectiles();
        ASSERT_EQ(ms.size(), 1u) << c.type;
        std::string children;
        for (int i = 0; i < ms[0]->node_size(); ++i)
            if (script::ScrivoObject* child = ms[0]->node_getChild(i))
                children += std::string(child->getClassName()) + " ";
        for (const char* kind : {"LM3D_FModel", "LM3D_Particle"})
            EXPECT_EQ(children.find(std::string(kind) + " ") != std::string::npos,
                      c.child && std::string(c.child) == kind)
                << c.type << ": " << children;
        EXPECT_EQ(ms[0]->propsType(), c.initialised ? c.type : 0) << c.type;
    }
}

TEST_F(MsEmitter, AnOnSetParamSndThatDeletesTheParentEndsTheVolley)
{
    window->lml("class TestMs Missilery {"
                "  function OnSetParamSnd(f, a, b, m) { victim.del(); return 1; }"
                "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                "}");
    Ref<Item> parent(new Item());
    parent->setParent(window.get(), nullptr);
    window->setVar("victim", parent.get());
    // Two launch poses: the first launch's sound deletes the parent (and
    // the projectile under it); the second is never made.
    CEmitter e(world, 3, parent.get(), 3, 13, 2, 0);
    e.loadLaunchPoses(4);
    EXPECT_TRUE(e.start(nullptr, -1, 0, 0, nullptr));
    EXPECT_TRUE(parent->isDestroyed());
    e.tick(now());
    EXPECT_TRUE(projectiles().empty());
    frames(2);
}

TEST_F(MsEmitter, AHitBoxAsLongAsItsRadiusGrowsByATenThousandth)
{
    // Row 8's hit box "1,1,0": the length is kept just past the radius.
    CEmitter e(world, 3, window.get(), 3, 8, 1, 0);
    e.loadLaunchPoses(6);
    e.start(nullptr, -1, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(e.props().hitLength, 1.00001f);
    EXPECT_FLOAT_EQ(e.props().hitRadius, 1.0f);
}
