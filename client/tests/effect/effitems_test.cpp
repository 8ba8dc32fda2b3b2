// The pooled effect items on the null device and the null sound output,
// with the process clock under the test's hand: the alpha sources and their
// side-settings, the per-frame alpha, what OnWork and OutOfWork leave of
// each class, and a 3D sound that plays out and leaves its owner.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "wavefile.h"
#include "dsoutput.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/effmodellinks.h"
#include "effect/particlelocctrl.h"
#include "effectworld.h"
#include "lm3danictrl.h"
#include "lm3dmovabletest.h"
#include "soundmgr.h"
#include "sxsound.h"
#include "window.h"

namespace
{
using effectworld::FakeClock;
using effectworld::writeFile;

using wavefile::Wave;
// The model's own side-settings file is read (edit switch 1), so the
// folder of these tests is not the process's first effect folder.
struct EditOn
{
    // The switch is a static shared by the whole process, so the value found is kept and the
    // destructor puts it back; later tests see what they would have seen without this one.
    EditOn() : saved(EffTools::m_iEdit) { EffTools::m_iEdit = 1; }
    ~EditOn() { EffTools::m_iEdit = saved; }
    int saved;
};

// Calls a method by name through the script dispatch, so the argument check is exercised as a
// script would meet it. The raw pointers are borrowed: `values` is held by value and keeps the
// objects alive until the call returns. An empty list gives an argument count of 0.
script::CFUNRESULT Call(script::ScrivoObject& o, const char* method, std::vector<VREF> values)
{
    std::vector<script::ScriptObject*> raw;
    for (VREF& v : values)
        raw.push_back(v.get());
    return o.script_callfunc(script::ScrivoObject::hascord(method, -1),
                             script::Argument(raw.data(), int(raw.size())), nullptr);
}

// The clock and the edit switch are members, so both are in force before SetUp opens the window
// and until after TearDown. The clock starts at 100000 rather than 0, which lets a track's
// StartTime of 0 mean "not started".
class EffItems : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // Must come first: it makes the work folder that `dir` lies in and sets up the databases
        // before the window opens.
        effectworld::world();
        MovableWindow::SetUp();
        dir = effectworld::world().work + "items/";
        // The tests pass paths such as fade.k3f; only the side-settings beside them are written
        // here, not the models. "fade" falls from 1 to 0 with a speed of 2, "spark" rises from 0
        // to 1 and names no speed.
        writeFile(dir + "fade.ini", "[all]\nspeed=2.0\n[effalpha1]\nstart=1\nend=0\nlast=1000\n");
        writeFile(dir + "spark.ini", "[effalpha1]\nstart=0\nend=1\nlast=1000\n");
    }

    std::string dir;
    FakeClock clock{100000};
    EditOn edit;
};
} // namespace

TEST_F(EffItems, SetAlphaSrcWithoutAnArgumentIsRefusedAndChangesNothing)
{
    auto* model = MakeUnder<AlphaModel>();
    auto* particle = MakeUnder<KSParticle>();
    for (script::ScrivoObject* o :
         {static_cast<script::ScrivoObject*>(model), static_cast<script::ScrivoObject*>(particle)})
    {
        // The refused call comes first, so the single stage counted at the end belongs to the call
        // that had a path.
        EXPECT_TRUE(Call(*o, "SetAlphaSrc", {}).isError()) << o->getClassName();
        const VREF path(new script::StringObject((dir + "fade.k3f").c_str()));
        const script::CFUNRESULT r = Call(*o, "SetAlphaSrc", {path});
        EXPECT_TRUE(r.IsCall() && !r.isError()) << o->getClassName();
    }
    EXPECT_EQ(model->GetAlphaTrack().Stages().size(), 1u);
    EXPECT_EQ(particle->GetAlphaTrack().Stages().size(), 1u);
    // A null path does nothing at all.
    AlphaModel fresh;
    fresh.SetAlphaSrc(nullptr);
    EXPECT_TRUE(fresh.GetAlphaTrack().Stages().empty());
    EXPECT_EQ(fresh.GetAlphaTrack().StartTime(), 0);
}

TEST_F(EffItems, ASideSettingsSpeedOfTwoPlaysTheAnimationAtHalfScaleAndTheTrackFadesTheColour)
{
    auto* model = MakeUnder<AlphaModel>();
    model->OnWork();
    model->SetAlphaSrc((dir + "fade.k3f").c_str());
    ASSERT_NE(model->get_AniCtrl(), nullptr);
    // The scale is the inverse of the file's speed: 1 / 2.0 = 0.5.
    EXPECT_FLOAT_EQ(model->get_AniCtrl()->get_Scale(), 0.5f);
    EXPECT_EQ(model->GetCreateFlag(), 1);
    EXPECT_EQ(model->GetAlphaTrack().StartTime(), 100000);
    struct Step
    {
        int64_t at;
        // The product is cut, not rounded: at 500 ms 0.5 * 255 = 127.5 gives 127 (0x7F), at 750 ms
        // 0.25 * 255 = 63.75 gives 63 (0x3F).
        uint32_t color;
    };
    // 1 -> 0 over 1000 ms: every byte is the track's value times 255.
    const Step steps[] = {{100000, 0xFFFFFFFFu}, {100500, 0x7F7F7F7Fu}, {100750, 0x3F3F3F3Fu}};
    for (const Step& s : steps)
    {
        clock.set(s.at);
        model->OnUpdate(1);
        EXPECT_EQ(model->get_CustomColor(), s.color) << s.at;
    }
    // Once the track is over the colour stays as it was.
    clock.set(101200);
    // The track ended at 101000 and the last update within it was at 750 ms, so 0x3F remains and
    // not the end value 0.
    model->OnUpdate(1);
    EXPECT_EQ(model->get_CustomColor(), 0x3F3F3F3Fu);
}

TEST_F(EffItems, AModelNamedNoNeverTouchesItsColourWhileAParticleAlwaysEvaluates)
{
    auto* model = MakeUnder<AlphaModel>();
    model->OnWork();
    model->SetAlphaSrc((dir + "no").c_str());
    EXPECT_EQ(model->GetCreateFlag(), 0);
    // A constant half would turn the colour to 0x7F7F7F7F if the model evaluated its track; white
    // below shows that a create flag of 0 skips it.
    model->AlphaTrack().AddStage(1, 0.5f, 0.5f, 1000);
    model->AlphaTrack().Start();
    clock.advance(10);
    model->OnUpdate(1);
    EXPECT_EQ(model->get_CustomColor(), 0xFFFFFFFFu);

    auto* particle = MakeUnder<KSParticle>();
    particle->OnWork();
    particle->SetAlphaSrc((dir + "spark.kpt").c_str());
    // The track started when the source was set, so 500 ms later the rise from 0 to 1 stands at
    // 0.5.
    clock.advance(500);
    particle->OnUpdate(1);
    EXPECT_EQ(particle->get_CustomColor(), 0x7F7F7F7Fu);
    // A model without a side-settings file keeps the colour OnWork left.
    auto* plain = MakeUnder<AlphaModel>();
    plain->OnWork();
    plain->SetAlphaSrc((dir + "plain.k3f").c_str());
    clock.advance(500);
    plain->OnUpdate(1);
    EXPECT_EQ(plain->get_CustomColor(), 0xFFFFFFFFu);

    // The sub-effects' alpha: only the alpha byte.
    plain->set_CustomColor(0x80112233u);
    // 0.5 gives 0x7F in place of the alpha 0x80, while 112233 is left alone.
    plain->SetItemAlpha(0.5f);
    EXPECT_EQ(plain->get_CustomColor(), 0x7F112233u);
    EXPECT_EQ(EffTrackColor(0.5f), 0x7F7F7F7Fu);
    EXPECT_EQ(EffTrackColor(1.0f), 0xFFFFFFFFu);
}

TEST_F(EffItems, OutOfWorkLeavesEachClassAsItsTableSays)
{
    K3Matrix4 placed;
    D3DXMatrixTranslation(&placed, 1, 2, 3);
    auto* holder = MakeUnder<LM3D_Movable>();
    auto link = [&] { return new LM3D_ModelLink_F_NS_R(holder, K3Matrix4::IDENTITY); };
    // Compares bytes, so a matrix that is identity only within rounding, or that holds a negative
    // zero, does not pass.
    auto isIdentity = [](const K3Matrix4& m) { return std::memcmp(&m, &K3Matrix4::IDENTITY, sizeof m) == 0; };

    auto* model = MakeUnder<AlphaModel>();
    model->OnWork();
    EXPECT_TRUE(model->IsWorking());
    EXPECT_TRUE(model->isVisible());
    // Each property gets a value other than its resting one first; otherwise the checks after
    // OutOfWork would pass even if nothing were reset.
    model->set_Matrix(placed);
    model->set_Link(link());
    model->set_CustomColor(0x10203040u);
    model->SetAlphaSrc((dir + "fade.k3f").c_str());
    model->OutOfWork();
    EXPECT_FALSE(model->IsWorking());
    EXPECT_TRUE(isIdentity(model->get_Matrix()));
    EXPECT_EQ(model->get_Link(), nullptr);
    EXPECT_FALSE(model->isVisible());
    EXPECT_EQ(model->get_CustomColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(model->GetAlphaTrack().Stages().empty());
    EXPECT_EQ(model->GetAlphaTrack().StartTime(), 0);

    auto* particle = MakeUnder<KSParticle>();
    EXPECT_EQ(particle->get_AutoDelete(), 0) << "a pooled item survives its show";
    // Putting it out of work first empties the model, so the one found after OnWork must have been
    // made by OnWork.
    particle->OutOfWork();
    EXPECT_EQ(particle->get_Model(), nullptr);
    particle->OnWork();
    ASSERT_NE(particle->get_Model(), nullptr) << "a new engine model";
    particle->set_Matrix(placed);
    particle->set_Link(link());
    auto* at = new Pos_ParticleLocationCtrl(K3Vector3(1, 1, 1));
    particle->set_Location(at);
    // Gives up the test's own reference, leaving the location to the particle.
    at->Release();
    particle->OutOfWork();
    EXPECT_TRUE(isIdentity(particle->get_Matrix()));
    EXPECT_EQ(particle->get_Link(), nullptr);
    EXPECT_EQ(particle->get_Location(), nullptr);
    EXPECT_EQ(particle->get_StopEmit(), 1);
    EXPECT_EQ(particle->get_Model(), nullptr) << "engine model released";
    EXPECT_FALSE(particle->isVisible());
    EXPECT_FALSE(particle->IsWorking());

    auto* blade = MakeUnder<KSBlade>();
    EXPECT_EQ(blade->get_AutoDelete(), 0);
    blade->OnWork();
    k3d::_BladeStrip* first = blade->get_Strip();
    ASSERT_NE(first, nullptr);
    // Held here, so the next trail cannot take its place in memory.
    first->AddRef();
    REF<k3d::_BladeStrip> keep(first);
    blade->set_Matrix(placed);
    blade->set_Link(link());
    blade->set_CustomColor(0x80402010u);
    blade->OutOfWork();
    EXPECT_TRUE(isIdentity(blade->get_Matrix()));
    EXPECT_EQ(blade->get_Strip(), nullptr);
    EXPECT_NE(blade->get_Link(), nullptr) << "a trail keeps its link";
    EXPECT_EQ(blade->get_CustomColor(), 0x80402010u) << "and its colour";
    EXPECT_FALSE(blade->isVisible());
    blade->OnWork();
    EXPECT_NE(blade->get_Strip(), nullptr);
    EXPECT_NE(blade->get_Strip(), keep.get()) << "the next OnWork makes a new trail";

    // The owner is a local and dies before the window's items do, so the sound must have let go of
    // it by the end of the test; both sides of the tie are checked.
    EffUserMgr owner;
    auto* sound = MakeUnder<KS3DSound>();
    EXPECT_EQ(sound->get_AutoDelete(), 0);
    sound->SetOwner(&owner);
    sound->OnWork();
    sound->set_Matrix(placed);
    sound->set_Link(link());
    sound->OutOfWork();
    EXPECT_EQ(sound->GetOwner(), nullptr);
    EXPECT_TRUE(owner.GetUsers().empty());
    EXPECT_TRUE(isIdentity(sound->get_Matrix()));
    EXPECT_EQ(sound->get_Link(), nullptr);
    EXPECT_FALSE(sound->isVisible());
    EXPECT_FALSE(sound->IsWorking());
}

TEST_F(EffItems, PrepareChangeWeaponDropsTheLinkOfAWeaponBoundSoundOnly)
{
    auto* holder = MakeUnder<LM3D_Movable>();
    auto* sound = MakeUnder<KS3DSound>();
    sound->set_Link(new LM3D_ModelLink_F_NS_R(holder, K3Matrix4::IDENTITY));
    script::CFUNRESULT r = Call(*sound, "PrepareChangeWeapon", {});
    EXPECT_TRUE(r.IsCall() && !r.isError());
    EXPECT_NE(sound->get_Link(), nullptr) << "not weapon-bound: the link stays";
    // Same sound, same link: the flag is the only thing that differs between the two calls.
    sound->SetWeaponBound(1);
    r = Call(*sound, "PrepareChangeWeapon", {});
    EXPECT_TRUE(r.IsCall() && !r.isError());
    EXPECT_EQ(sound->get_Link(), nullptr);
}

namespace
{
LM3D_SoundMgr& Mgr()
{
    return LM3D_SoundMgr::instance();
}

// False for a voice that has stopped and also for a handle the manager no longer knows, so the
// waiting loops treat both as ended.
bool Playing(int64_t handle)
{
    SX_Sound* sound = Mgr().FindSnd(handle);
    return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
}

// Adds a freshly initialised sound manager on the null output to the item fixture. The manager is
// one instance for the process, so it is cleaned up before and after each test.
class EffSounds : public EffItems
{
protected:
    void SetUp() override
    {
        EffItems::SetUp();
        // The output is chosen before InitializeSound, and the window handle is filled in after
        // the parameters are reset, as the reset would wipe it. The base SetUp has to run earlier
        // because it provides `hwnd` and `dir`.
        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        Mgr().GetSndParam()->hWnd = hwnd;
        Mgr().InitializeSound();
        writeFile(dir + "short.wav", Wave(2205));
    }
    void TearDown() override
    {
        // The window is torn down while the sound manager is still up; only then is the manager
        // cleaned and the former output put back.
        EffItems::TearDown();
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        g_SoundMgr = &Mgr();
        DSoundSetOutput(m_oldOutput);
    }

private:
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
};
} // namespace

TEST_F(EffSounds, AFinishedSoundIsOutOfWorkAfterItsNextUpdateAndGoneFromItsOwner)
{
    EffUserMgr owner;
    auto* sound = MakeUnder<KS3DSound>();
    sound->SetOwner(&owner);
    sound->OnWork();
    sound->setSrc((dir + "short.wav").c_str());
    const int64_t handle = sound->get_Sound();
    ASSERT_NE(handle, 0);
    // Real time, since the fake clock stands still unless the test moves it. The limit makes a
    // sound that never starts fail at the assertion below instead of hanging the run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Playing(handle) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Playing(handle));
    clock.advance(16);
    sound->update();
    EXPECT_TRUE(sound->IsWorking()) << "still playing";
    ASSERT_EQ(owner.GetUsers().size(), 1u);

    IDirectSound8* ds = Mgr().GetAutoSndMgr()->get_DirectSound();
    // The null output is moved on by hand, a block at a time, until the voice ends; the count
    // bounds the loop if it never does.
    for (int i = 0; i < 4000 && Playing(handle); ++i)
        DSoundNullAdvance(ds, 2048, nullptr);
    ASSERT_FALSE(Playing(handle));
    // The sound's check, which drops an ended voice, runs a second after
    // the last on the item clock.
    const int64_t saved = Window::CURTIME;
    // Two clocks are involved: the item clock, which times the check, and the process clock. Both
    // go forward 2000 ms, past the one-second interval. CURTIME is a static, so it is put back
    // right after the update.
    Window::CURTIME += 2000;
    clock.advance(2000);
    sound->update();
    Window::CURTIME = saved;
    // The chain under test: the check drops the voice, the handle becomes 0, and the same update
    // puts the sound out of work and unties it from its owner.
    EXPECT_EQ(sound->get_Sound(), 0);
    EXPECT_FALSE(sound->IsWorking());
    EXPECT_TRUE(owner.GetUsers().empty());
    EXPECT_EQ(sound->GetOwner(), nullptr);
    EXPECT_FALSE(sound->isDestroyed()) << "a pooled sound is not deleted";
}
