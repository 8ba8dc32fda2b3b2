// The screen flash on the null device: its phases frame by frame on the
// window clock, read back from the device's screen factors that the scene
// sets, and the script methods and property writes that configure it.
#include <gtest/gtest.h>

#include "game/map/screffectmgr.h"
#include "lm3dmovabletest.h"
#include "lm3dscene.h"
#include "window.h"

namespace
{
class ScreenFlash : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        scene = MakeUnder<LM3D_Scene>("scene");
        mgr = MakeUnder<ScrEffectMgr>("flash");
        LM3D_Scene::set_ScrNegative(0);
        LM3D_Scene::set_ScrExp(0);
        Window::CURTIME = 10000;
        Run("flash.SetScrEffect(scene);");
        ASSERT_EQ(mgr->Scene(), scene);
    }
    void TearDown() override
    {
        mgr = nullptr;
        scene = nullptr;
        MovableWindow::TearDown();
    }
    // One frame at t.
    void At(int64_t t)
    {
        Window::CURTIME = t;
        mgr->update();
    }
    static float Negative() { return LM3D_Scene::get_ScrNegative(); }
    static float Exposure() { return LM3D_Scene::get_ScrExp(); }

    LM3D_Scene* scene = nullptr;
    ScrEffectMgr* mgr = nullptr;
};

TEST_F(ScreenFlash, NegativeThenRisingThenFadingBackThenIdle)
{
    Run("flash.NegativeTime(100); flash.SetExp(2); flash.SetFlashDValue(200, 0, 1); flash.SetFlashLValue(400, 1, 0);"
        "flash.StartFlash();");
    EXPECT_FLOAT_EQ(mgr->DarkRate(), 0.005f);
    EXPECT_FLOAT_EQ(mgr->LightRate(), 0.0025f);
    EXPECT_TRUE(mgr->Active());
    EXPECT_FLOAT_EQ(Negative(), 1.0f);
    struct Frame
    {
        int64_t t;
        int phase;
        float negative, exposure;
        bool active;
    } frames[] = {
        {10050, 0, 1, 0, true},
        {10100, 0, 1, 0, true}, // exactly the length: waits a frame
        {10101, 1, 0, 0, true}, // the rising phase starts at elapsed 0
        {10201, 1, 0, 1.0f, true}, // 100 ms in: 100 x 0.005 x 2
        {10301, 1, 0, 1.0f, true}, // 200 ms: waits, keeps the last value
        {10302, 3, 0, 2.0f, true}, // the peak, then fading at elapsed 0
        {10502, 3, 0, 1.0f, true}, // (1 - 200 x 0.0025) x 2
        {10703, 0, 0, 0, false},
        {11000, 0, 0, 0, false},
    };
    for (const Frame& f : frames)
    {
        At(f.t);
        EXPECT_EQ(mgr->Phase(), f.phase) << f.t;
        EXPECT_FLOAT_EQ(Negative(), f.negative) << f.t;
        EXPECT_NEAR(Exposure(), f.exposure, 1e-5) << f.t;
        EXPECT_EQ(mgr->Active(), f.active) << f.t;
    }
    // Each phase consumed its length.
    EXPECT_EQ(mgr->NegativeTime(), 0);
    EXPECT_EQ(mgr->ChgFlashTime(), 0);
    EXPECT_EQ(mgr->FlashTime(), 0);
}

TEST_F(ScreenFlash, ALateFrameRunsSeveralPhasesAtOnce)
{
    Run("flash.NegativeTime(50); flash.SetExp(1.5); flash.SetFlashDValue(100, 0, 1); flash.FlashTime(300);"
        "flash.StartFlash();");
    // Long past the negative phase: it ends, the rising phase starts and
    // shows elapsed 0 in the same frame.
    At(10500);
    EXPECT_EQ(mgr->Phase(), 1);
    EXPECT_FLOAT_EQ(Negative(), 0);
    EXPECT_FLOAT_EQ(Exposure(), 0);
    // Past the rising phase: the peak, and the fading phase begins at once
    // with its elapsed 0 ((1 - 0) x exposure).
    At(10700);
    EXPECT_EQ(mgr->Phase(), 3);
    EXPECT_FLOAT_EQ(Exposure(), 1.5f);
    EXPECT_TRUE(mgr->Active());
}

TEST_F(ScreenFlash, ANegativeTimeOfZeroNeverAdvances)
{
    Run("flash.SetFlashDValue(200, 0, 1); flash.FlashTime(100); flash.StartFlash();");
    for (int64_t t : {10001, 20000, 900000})
    {
        At(t);
        EXPECT_EQ(mgr->Phase(), 0);
        EXPECT_FLOAT_EQ(Negative(), 1.0f);
        EXPECT_TRUE(mgr->Active());
    }
}

TEST_F(ScreenFlash, ResetStopsAtOnceAndLeavesTheScreenAsLastSet)
{
    Run("flash.NegativeTime(10); flash.SetFlashDValue(200, 0, 1); flash.FlashTime(100); flash.FlashDis(7);"
        "flash.FlashClamp(0.5); flash.StartFlash();");
    At(10011);
    At(10111);
    const float exposure = Exposure();
    EXPECT_NEAR(exposure, 0.5f, 1e-5);
    Run("flash.Reset();");
    EXPECT_FALSE(mgr->Active());
    EXPECT_EQ(mgr->Phase(), 0);
    EXPECT_EQ(mgr->ChgFlashTime(), 0);
    EXPECT_EQ(mgr->FlashTime(), 0);
    EXPECT_FLOAT_EQ(mgr->DarkRate(), 0);
    // What stays: the scene, the peak and the stored values.
    EXPECT_EQ(mgr->Scene(), scene);
    EXPECT_FLOAT_EQ(mgr->Exposure(), 1.0f);
    EXPECT_EQ(mgr->FlashDis(), 7);
    EXPECT_FLOAT_EQ(mgr->FlashClamp(), 0.5f);
    At(10300);
    EXPECT_FLOAT_EQ(Exposure(), exposure);
    EXPECT_FLOAT_EQ(Negative(), 0);
}

TEST_F(ScreenFlash, MethodsRefuseMissingArgumentsAndPropertiesRunTheMethods)
{
    Run("flash.SetFlashLValue(100, 1); flash.NegativeTime(); flash.SetScrEffect(); flash.SetFlashDValue(0, 0, 1);");
    EXPECT_EQ(mgr->FlashTime(), 0);
    EXPECT_FLOAT_EQ(mgr->LightRate(), 0);
    EXPECT_EQ(mgr->Scene(), scene);
    // A time of 0 stores a rate of 0.
    EXPECT_EQ(mgr->ChgFlashTime(), 0);
    EXPECT_FLOAT_EQ(mgr->DarkRate(), 0);
    for (const char* m : {"SetFlashLValue", "NegativeTime", "ChgFlashTime", "FlashTime", "FlashDis", "FlashClamp",
                          "SetExp", "SetScrEffect", "SetFlashDValue"})
        EXPECT_TRUE(mgr->script_callfunc(script::ScrivoObject::hascord(m, -1), script::ARGS(), nullptr).isError())
            << m;
    Run("flash.NegativeTime = 30; flash.ChgFlashTime = 40; flash.FlashTime = 50; flash.FlashDis = 6;"
        "flash.FlashClamp = 0.25;");
    EXPECT_EQ(mgr->NegativeTime(), 30);
    EXPECT_EQ(mgr->ChgFlashTime(), 40);
    EXPECT_EQ(mgr->FlashTime(), 50);
    EXPECT_EQ(mgr->FlashDis(), 6);
    EXPECT_FLOAT_EQ(mgr->FlashClamp(), 0.25f);
}

TEST_F(ScreenFlash, WithoutASceneNothingStarts)
{
    Run("flash.SetScrEffect(7); flash.NegativeTime(10); flash.StartFlash();");
    EXPECT_EQ(mgr->Scene(), nullptr);
    EXPECT_FALSE(mgr->Active());
    EXPECT_FLOAT_EQ(Negative(), 0);
    At(20000);
    EXPECT_EQ(mgr->Phase(), 0);
}
} // namespace
