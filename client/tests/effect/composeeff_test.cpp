// Composed effects on the null device and the null sound output, with the
// process clock under the test's hand and the game's generator seeded:
// the elements' timing and listener, the random file pick, the random
// offset with equal bounds, a looping sound held until its composed effect
// goes, placing again under a new parent matrix, visibility, the blood
// colour, and a sub-effect of kind "compose".
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "wavefile.h"
#include "d3dx9math.h"
#include "dsoutput.h"
#include "effect/composeeff.h"
#include "effect/particlelocctrl.h"
#include "effect/subeffect.h"
#include "effplayworld.h"
#include "gamestatic/gamestatic.h"
#include "soundmgr.h"
#include "sxsound.h"

namespace
{
using effectworld::writeFile;
using effplay::TestListener;
using effplay::World;

// The same key goes to ComposeEff::Init and to SubEffect::CreateByData, so effects started either
// way run under one owner key.
constexpr int kOwnerKey = 15000;

using wavefile::Wave;
// A test starts an effect with Start, moves time with At, and only then reads an element's model
// or particle, since those are made when the element's start comes.
class Composed : public World
{
protected:
    void SetUp() override
    {
        // The effect folder is derived from path, so the base is set up before eff is built.
        World::SetUp();
        eff = path + "eff/";
    }
    // A composed effect of the file in the effect folder, under the owner.
    ComposeEff* Start(const std::string& file, const std::string& text, const SubEffBindInfo* bind = nullptr,
                      const K3Matrix4* parent = nullptr, SubEffectInterface* listener = nullptr)
    {
        // The text must be on disk before Init, which gets only the file's name and folder. A
        // failed Init is reported but does not stop the test, and the pointer still comes back.
        writeFile(eff + file, text);
        auto* composed = new ComposeEff(&owner, mgr);
        EXPECT_TRUE(composed->Init(file.c_str(), eff.c_str(), listener, bind, body, parent, kOwnerKey));
        return composed;
    }
    // The index counts the elements still alive: GetUsers shrinks when one ends, so an index used
    // earlier may no longer fit. A user of another class gives null.
    static SubComposeEff* Element(ComposeEff* composed, size_t i)
    {
        return dynamic_cast<SubComposeEff*>(composed->GetUsers()[i]);
    }
    std::string eff;
};
} // namespace

TEST_F(Composed, ElementsShowAfterTheirStartForTheirLastAndTellTheListener)
{
    TestListener listener;
    // Times count from the first At at 100000: the model is due at 100000 + 100 = 100100 and goes
    // at 100100 + 200 = 100300. The particle has last=0 and so no end of its own.
    ComposeEff* composed =
        Start("two.ini",
              "[eff1]\nsrc=a.k3f\nstart=100\nlast=200\n[eff2]\nsrc=b.k3p\ntype=particle\nstart=0\nlast=0\n",
              nullptr, nullptr, &listener);
    ASSERT_EQ(composed->GetUsers().size(), 2u);
    EXPECT_EQ(Element(composed, 0)->GetDef().sFolder, eff);
    At(100000);
    // Start 0: shown at once; the model waits for its start.
    EXPECT_EQ(Working(EffectGroup::kParticle), 1);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 0);
    // One tick before its start the model must still be missing; the next At, exactly on the
    // start, must show it.
    At(100099);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 0);
    At(100100);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
    // The listener hears of an item when it is made, so the order is that of showing and not of
    // the file: eff2 with start 0 comes before eff1 with start 100.
    ASSERT_EQ(listener.made.size(), 2u);
    EXPECT_EQ(listener.made[0], std::make_pair(std::string("particle"), std::string("b.k3p")));
    EXPECT_EQ(listener.made[1], std::make_pair(std::string("fmodel"), std::string("a.k3f")));
    // At 299 of 300 the element is still a user. At 300 it leaves the list and its model leaves
    // work in the same step.
    At(100299);
    EXPECT_EQ(composed->GetUsers().size(), 2u);
    At(100300);
    EXPECT_EQ(composed->GetUsers().size(), 1u);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 0);
    // A composed effect is never ended by its elements.
    At(200000);
    // The owner's one user is the composed effect; the elements are users of the composed effect
    // and do not count here.
    EXPECT_EQ(owner.GetUsers().size(), 1u);
    delete composed;
    // The endless particle was still at work before the delete, so zero here shows that the
    // composed effect gives back what its elements hold.
    EXPECT_EQ(AllWorking(), 0);
}

TEST_F(Composed, ARandomElementShowsEitherFileAboutHalfTheTime)
{
    // Only a.k3f is a model file, so a model loaded tells which was picked.
    writeFile(eff + "a.k3f", "");
    ModelFile("eff/a.k3f");
    // The random scale is uniform, drawn from scale x.
    const char* text = "[eff1]\nsrc=a.k3f\nsrc1=b.k3f\nisrand=1\nlast=0\nposx=1\nposy=2\nposz=3\nscalex=2\n"
                       "scaley=2\nscalez=2\nrotatey=0.5\n";
    // The fixed seed gives the same draws on each run, so the limits at the end cannot be missed
    // by chance.
    CGameStatic::Srand(20261220);
    int first = 0;
    const int runs = 1000;
    for (int i = 0; i < runs; ++i)
    {
        // The file is picked for each effect made, so each draw needs a new one. Deleting it at
        // the end of the round lets its model go back to work in a later round.
        ComposeEff* composed = Start("pick.ini", text);
        At(100000 + i);
        AlphaModel* model = Element(composed, 0)->GetModel();
        ASSERT_NE(model, nullptr);
        // Either pick yields an AlphaModel, but only a.k3f gives it a loaded model, so the
        // comparison adds 1 for a.k3f and 0 for b.k3f.
        first += model->get_Model() != nullptr;
        if (i == 0)
        {
            // All random bounds equal their bases: the offset is the base one.
            const K3Matrix4& placed = model->get_Matrix();
            const K3Matrix4& base = Element(composed, 0)->GetDef().mat;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(placed.m[r][c], base.m[r][c], 1e-5f) << r << c;
            // The scale of 2 and the turn leave the translation alone: posx=1 stays 1 and posz=3
            // stays 3, so the offset comes after both.
            EXPECT_NEAR(placed._41, 1, 1e-5f);
            EXPECT_NEAR(placed._43, 3, 1e-5f);
        }
        delete composed;
    }
    // Of 1000 runs, from 450 to 550 must have picked the first file.
    EXPECT_GE(first, runs * 45 / 100);
    EXPECT_LE(first, runs * 55 / 100);
    EXPECT_EQ(AllWorking(), 0);
}

TEST_F(Composed, RandomDrawsStayBetweenTheirBoundsInTwentiethSteps)
{
    CGameStatic::Srand(7);
    // As a float the second bound rounds to 2.0f, so the bounds are equal and that value itself
    // must come back.
    EXPECT_EQ(DrawBetween(2.0f, 2.0000001f), 2.0f);
    for (int i = 0; i < 200; ++i)
    {
        // One step is (3 - 1) / 20 = 0.1, so the draws are 1.0, 1.1 and so on up to 2.9, and the
        // upper bound is not among them. A draw of 1.3 gives 3 steps below.
        const float v = DrawBetween(1.0f, 3.0f);
        EXPECT_GE(v, 1.0f);
        EXPECT_LT(v, 3.0f);
        const float steps = (v - 1.0f) * 10.0f; // (v - a) / ((b - a) / 20)
        EXPECT_NEAR(steps, std::round(steps), 1e-4f);
    }
    ComposeEffItemDef def;
    def.iRand = 0;
    def.sSrc = "a";
    def.vExtraSrc = {"b"};
    EXPECT_EQ(PickComposeFile(def), "a") << "not random";
    // With random on but no extra files, sSrc is the only choice, so the flag alone must not lead
    // to a pick from the empty list.
    def.iRand = 1;
    def.vExtraSrc.clear();
    EXPECT_EQ(PickComposeFile(def), "a") << "nothing else to pick";
}

namespace
{
LM3D_SoundMgr& Mgr()
{
    return LM3D_SoundMgr::instance();
}

// A handle the manager does not find counts as not playing. The status is a set of bits, so the
// playing bit is masked out instead of comparing the whole value.
bool Playing(int64_t handle)
{
    SX_Sound* sound = Mgr().FindSnd(handle);
    return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
}

// The sound manager is a single shared object, so this fixture brings it to a known state before
// each test and clears it again afterwards.
class ComposedSounds : public Composed
{
protected:
    void SetUp() override
    {
        Composed::SetUp();
        // The null output is chosen before InitializeSound runs, and the previous output is kept
        // for TearDown.
        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        // The window is set after the reset of the parameters, which would wipe it, and before
        // InitializeSound.
        Mgr().GetSndParam()->hWnd = hwnd;
        Mgr().InitializeSound();
        writeFile(path + "sound/effectsnd/loop.wav", Wave(2205));
    }
    void TearDown() override
    {
        // The effects go first, while the manager that holds their sounds is still up; the old
        // output returns last, after the cleanup.
        Composed::TearDown();
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        g_SoundMgr = &Mgr();
        DSoundSetOutput(m_oldOutput);
    }

private:
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
};
} // namespace

TEST_F(ComposedSounds, ASoundWithoutALastRepeatsUntilItsComposedEffectGoes)
{
    ComposeEff* composed = Start("snd.ini", "[eff1]\nsrc=loop.wav\ntype=snd\nlast=0\nmindis=2\nmaxdis=30\n");
    At(100000);
    SubComposeEff* element = Element(composed, 0);
    ASSERT_EQ(element->GetUsers().size(), 1u);
    auto* sound = dynamic_cast<KS3DSound*>(element->GetUsers()[0]);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->GetOwner(), element);
    EXPECT_TRUE(sound->IsWorking());
    // last=0 becomes a loop count of -1, which repeats without end; mindis and maxdis arrive
    // unchanged as the sound's two distances.
    EXPECT_EQ(sound->get_LoopCount(), -1);
    EXPECT_FLOAT_EQ(sound->get_MinDistance(), 2);
    EXPECT_FLOAT_EQ(sound->get_MaxDistance(), 30);
    const int64_t handle = sound->get_Sound();
    ASSERT_NE(handle, 0) << "the file below the effect folder's ../sound/effectsnd/";
    // The wait is in real time, since the sound may begin to play without a further call from the
    // test. The 20 seconds keep a sound that does not start from hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Playing(handle) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Playing(handle));
    // Many times the wave's length later it still plays.
    IDirectSound8* ds = Mgr().GetAutoSndMgr()->get_DirectSound();
    // 200 steps of 2048 make 409600, against a wave made with 2205.
    for (int i = 0; i < 200; ++i)
        DSoundNullAdvance(ds, 2048, nullptr);
    EXPECT_TRUE(Playing(handle));
    // Both clocks move on by 2000 before update, so a sound judged finished by time would leave
    // work here. Only CURTIME is put back; clock keeps its advance.
    const int64_t saved = Window::CURTIME;
    Window::CURTIME += 2000;
    clock.advance(2000);
    sound->update();
    Window::CURTIME = saved;
    EXPECT_TRUE(sound->IsWorking());
    Frame();
    EXPECT_EQ(element->GetUsers().size(), 1u);

    // The sound is an item of the pool and not the element's to destroy, so the pointer can still
    // be read after the delete.
    delete composed;
    EXPECT_FALSE(sound->IsWorking());
    EXPECT_EQ(sound->GetOwner(), nullptr);
    EXPECT_EQ(sound->get_Sound(), 0);
    EXPECT_EQ(Working(EffectGroup::kSound), 0);
    EXPECT_EQ(EffectGroup::GetSound3d(mgr), sound) << "back in the pool, first free again";
}

TEST_F(Composed, SetParentMatrixPlacesParticlesAgainAsParticles)
{
    // A bone-bound particle is linked to the bone when made (particle flag
    // false) and follows a bone location control when placed again.
    SubEffBindInfo bind;
    // With a bone and iType 1 the particle flag decides the binding: a link without it, a bone
    // location control with it.
    bind.iFound = 1;
    bind.bEnable = 1;
    bind.sBone = "Bip01 Head";
    bind.iType = 1;
    ComposeEff* bound = Start("bone.ini", "[eff1]\nsrc=p.k3p\ntype=particle\nlast=0\n", &bind);
    // A free model is placed at its offset times the parent matrix.
    ComposeEff* free = Start("free.ini", "[eff1]\nsrc=m.k3f\nlast=0\nposx=1\n");
    At(100000);
    KSParticle* particle = Element(bound, 0)->GetParticle();
    AlphaModel* model = Element(free, 0)->GetModel();
    ASSERT_TRUE(particle && model);
    EXPECT_NE(particle->get_Link(), nullptr);
    EXPECT_EQ(particle->get_Location(), nullptr);
    EXPECT_FLOAT_EQ(model->get_Matrix()._41, 1);

    K3Matrix4 parent;
    D3DXMatrixTranslation(&parent, 10, 20, 30);
    bound->SetParentMatrix(parent);
    free->SetParentMatrix(parent);
    EXPECT_NE(dynamic_cast<Bone_ParticleLocationCtrl*>(particle->get_Location()), nullptr);
    // The offset's x of 1 plus the parent's 10 gives 11; y has no offset and takes the parent's
    // 20.
    EXPECT_FLOAT_EQ(model->get_Matrix()._41, 11);
    EXPECT_FLOAT_EQ(model->get_Matrix()._42, 20);
    EXPECT_FLOAT_EQ(free->GetParentMatrix()._43, 30);
}

TEST_F(Composed, SetVisibleHidesAndShowsEveryElementAndBloodTakesTheEffectColour)
{
    // EffectColor returns a reference to a value shared beyond this test, so the old colour is
    // kept and put back at the end.
    const uint32_t saved = EffectColor();
    EffectColor() = 0xFF20A040u;
    ComposeEff* composed =
        Start("vis.ini", "[eff1]\nsrc=a.k3f\nlast=0\nblood=1\n[eff2]\nsrc=b.k3p\ntype=particle\nlast=0\n"
                         "[eff3]\nsrc=c.k3f\nstart=500\nlast=0\n");
    At(100000);
    AlphaModel* model = Element(composed, 0)->GetModel();
    KSParticle* particle = Element(composed, 1)->GetParticle();
    ASSERT_TRUE(model && particle);
    // Only the element with blood=1 takes the effect colour; the particle has no such key and
    // stays at full white.
    EXPECT_EQ(model->get_CustomColor(), 0xFF20A040u);
    EXPECT_EQ(particle->get_CustomColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(model->isVisible());
    composed->SetVisible(false);
    EXPECT_FALSE(model->isVisible());
    EXPECT_FALSE(particle->isVisible());
    // An element made later starts hidden.
    At(100500);
    // This element is due at 100000 + 500, after SetVisible(false), so the composed effect has to
    // remember its visibility and apply it to whatever it makes later.
    AlphaModel* late = Element(composed, 2)->GetModel();
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->isVisible());
    composed->SetVisible(true);
    EXPECT_TRUE(model->isVisible() && particle->isVisible() && late->isVisible());
    EffectColor() = saved;
}

TEST_F(Composed, ASubEffectOfKindComposeStartsTheFileAndHearsOfItsItems)
{
    writeFile(path + "boom_shui.ini",
              "[eff1]\nsrc=a.k3f\nlast=0\n[eff2]\nsrc=b.k3p\ntype=particle\nlast=0\n");
    // The record names only "boom", while the file opened is boom_shui.ini: the sub-effect
    // completes the name itself.
    SubEffMainInfo main;
    main.iFound = 1;
    main.sFile = "boom";
    main.sKind = "compose";
    auto* sub = new SubEffect(&owner, mgr);
    EffTransInfo transform;
    transform.vPos = K3Vector3(5, 0, 0);
    ASSERT_TRUE(sub->CreateByData(kOwnerKey, &main, -1, -1, body, path.c_str(), transform, 2,
                                  HeldSoundMgr::Query(sound), 1, 3, 1.0f, 1.0f, 1));
    At(100001);
    ASSERT_EQ(sub->GetUsers().size(), 1u);
    auto* composed = dynamic_cast<ComposeEff*>(sub->GetUsers()[0]);
    ASSERT_NE(composed, nullptr);
    EXPECT_FLOAT_EQ(composed->GetParentMatrix()._41, 5) << "the sub-effect's placement";
    // The first At made the composed effect; after this second one its elements have their own
    // items at work.
    At(100002);
    EXPECT_EQ(Working(EffectGroup::kAlphaModel), 1);
    EXPECT_EQ(Working(EffectGroup::kParticle), 1);
    // The sub-effect's own item, then each element's, reach the sound manager.
    ASSERT_EQ(sound->played.size(), 3u);
    EXPECT_EQ(sound->played[0], std::make_pair(std::string("compose"), std::string("boom_shui.ini")));
    // The alpha passes from the owner through the sub-effect and the composed effect to the
    // element's model. 0.5 * 255 = 127.5 is cut to 127, which is 0x7F in the colour's top byte.
    owner.SetUsersAlpha(0.5f);
    AlphaModel* model = dynamic_cast<SubComposeEff*>(composed->GetUsers()[0])->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->get_CustomColor() >> 24, 0x7Fu);
    // One delete takes down the whole chain: the composed effect, its elements and their pooled
    // items, and the owner's entry for the sub-effect.
    delete sub;
    EXPECT_EQ(AllWorking(), 0);
    EXPECT_TRUE(owner.GetUsers().empty());
}
