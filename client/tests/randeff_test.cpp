// Random ambient effects on a fake clock with the game's generator seeded:
// when they draw (the first frame, then after each interval), what a
// successful draw makes and replaces, and that a failed draw restarts the
// interval too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "d3dx9math.h"
#include "effect/randeff.h"
#include "gamestatic/gamestatic.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "lm3dparticle.h"
#include "lm3dsound.h"
#include "system.h"
#include "window.h"

namespace
{
// The process clock under the test's hand.
int64_t g_now = 0;
int64_t Now()
{
    return g_now;
}

class RandEffs : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        g_now = 100000;
        xsetClockSource(&Now);
        MovableWindow::SetUp();
        static const bool registered = []
        {
            // The 3D plug-in's three classes a draw makes.
            script::ScrivoObject::addClass("fmodel", new LM3D_FModel());
            script::ScrivoObject::addClass("particle", new LM3D_Particle());
            script::ScrivoObject::addClass("sound3d", new LM3D_Sound());
            return true;
        }();
        (void)registered;
        CGameStatic::Srand(77);
        eff = MakeUnder<RandEff>("r");
        D3DXMatrixTranslation(&placement, 4, 5, 6);
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        xsetClockSource(nullptr);
    }
    // The live children.
    std::vector<Item*> Children()
    {
        std::vector<Item*> out;
        if (Child* children = eff->getChild())
            for (int i = 0; i < children->size(); ++i)
                if (Item* c = children->elementAt(i); c && !c->isDestroyed())
                    out.push_back(c);
        return out;
    }
    // Frames every 16 ms until the clock reaches `until`; the draws seen.
    int RunUntil(int64_t until, std::vector<int64_t>* times = nullptr)
    {
        int draws = 0;
        while (g_now < until)
        {
            g_now += 16;
            const std::vector<Item*> before = Children();
            eff->OnUpdate(16);
            const std::vector<Item*> after = Children();
            if (!after.empty() && (before.empty() || after[0] != before[0]))
            {
                ++draws;
                if (times)
                    times->push_back(g_now);
            }
        }
        return draws;
    }

    RandEff* eff = nullptr;
    K3Matrix4 placement;
};
} // namespace

TEST_F(RandEffs, AnUnconfiguredEffectNeverDraws)
{
    EXPECT_FALSE(eff->IsEnabled());
    EXPECT_EQ(eff->GetInterval(), 50000);
    eff->OnUpdate(16);
    g_now += 100000;
    eff->OnUpdate(16);
    EXPECT_TRUE(Children().empty());
}

TEST_F(RandEffs, ASuccessfulDrawMakesTheModelTheParticlesAndTheSoundAtThePlacement)
{
    eff->Set("fx/", "tree.k3f", "leaves.kpt", "wind.wav", 12.0f, 60.0f, 100, 50000, placement);
    eff->OnUpdate(16);
    const std::vector<Item*> made = Children();
    ASSERT_EQ(made.size(), 3u);
    auto* model = dynamic_cast<LM3D_FModel*>(made[0]);
    auto* particle = dynamic_cast<LM3D_Particle*>(made[1]);
    auto* sound = dynamic_cast<LM3D_Sound*>(made[2]);
    ASSERT_TRUE(model && particle && sound);
    EXPECT_EQ(model->get_Matrix()._42, 5.0f);
    ASSERT_NE(particle->get_Location(), nullptr);
    const K3Vector3 at = particle->get_Location()->Sample();
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.y, 5.0f);
    EXPECT_EQ(at.z, 6.0f);
    EXPECT_EQ(sound->get_Matrix()._43, 6.0f);
    EXPECT_EQ(sound->get_LoopCount(), -1);
    EXPECT_EQ(sound->get_MinDistance(), 12.0f);
    EXPECT_EQ(sound->get_MaxDistance(), 60.0f);

    // Null texts keep their files; an empty one drops its child.
    eff->Set(nullptr, "", nullptr, nullptr, 1, 2, 100, 50000, placement);
    g_now += 50001;
    eff->OnUpdate(16);
    const std::vector<Item*> again = Children();
    ASSERT_EQ(again.size(), 2u) << "the particles and the sound only";
    EXPECT_NE(dynamic_cast<LM3D_Particle*>(again[0]), nullptr);
    EXPECT_NE(dynamic_cast<LM3D_Sound*>(again[1]), nullptr);
    EXPECT_TRUE(model->isDestroyed() && particle->isDestroyed() && sound->isDestroyed())
        << "the first set is gone: at most one set";
}

TEST_F(RandEffs, DrawsHappenAtTheFirstFrameAndThenAtTheFirstFrameAfterTheInterval)
{
    eff->Set("", "tree.k3f", nullptr, nullptr, 10, 50, 100, 50000, placement);
    const int64_t start = g_now;
    std::vector<int64_t> times;
    RunUntil(start + 160000, &times);
    ASSERT_EQ(times.size(), 4u);
    EXPECT_EQ(times[0], start + 16);
    for (size_t i = 1; i < times.size(); ++i)
    {
        EXPECT_GT(times[i] - times[i - 1], 50000);
        EXPECT_LE(times[i] - times[i - 1], 50016) << "the first frame after the interval";
    }
}

TEST_F(RandEffs, ChanceZeroNeverShowsAndAFailedDrawStillRestartsTheInterval)
{
    eff->Set("", "tree.k3f", "leaves.kpt", "wind.wav", 10, 50, 0, 1000, placement);
    EXPECT_EQ(RunUntil(g_now + 60000), 0);
    EXPECT_TRUE(Children().empty());

    // At 50 %, the draws over a long run take about half the intervals, and
    // the generator moves once per interval only: the draw sequence equals
    // one from the same seed drawn once per interval.
    RandEff* half = MakeUnder<RandEff>("h");
    eff->del();
    eff = half;
    CGameStatic::Srand(99);
    eff->Set("", "tree.k3f", nullptr, nullptr, 10, 50, 50, 1000, placement);
    std::vector<int64_t> times;
    const int64_t start = g_now;
    RunUntil(start + 200 * 1008, &times);
    CGameStatic::Srand(99);
    std::vector<int> expected;
    for (int k = 0; k < 200; ++k)
        if (50 >= CGameStatic::Rand() * 100 / 32768 + 1)
            expected.push_back(k);
    ASSERT_EQ(times.size(), expected.size());
    // Each draw comes 1008 ms after the one before (63 frames of 16 ms).
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i], start + 16 + expected[i] * 1008) << i;
    EXPECT_GT(times.size(), 60u);
    EXPECT_LT(times.size(), 140u);
}

TEST_F(RandEffs, EmptyFilesOnlyDeleteTheChildren)
{
    auto* stray = MakeUnder<Item>();
    stray->setParent(eff, nullptr);
    ASSERT_EQ(Children().size(), 1u);
    eff->Set("", "", "", "", 10, 50, 100, 50000, placement);
    eff->OnUpdate(16);
    EXPECT_TRUE(Children().empty());
}
