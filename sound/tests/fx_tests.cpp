// Buffer effects: the effect list, applying the reverb (presets and the
// parameter record) with its copy from the automatic manager, and clearing.
#include "sxplay_util.h"
#include "sxsoundfx.h"

using namespace sxplay;

namespace
{
// Each test builds its own SX_MgrFx and SX_FxEnvReverb as locals. Where ApplyFx succeeds, the test
// ends the effects, by ClearFxFor or by stopping the sound, before those locals are destroyed.
class Fx : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        factory->Add("roar.wav", MarkedWave(4410, 2));
        m = Open<Exposed<SX_AutoSndMgr>>();
    }

    // A stopped sound with effect control, loaded by name on the manager.
    REF<SX_StaticSound> Dry(DWORD flags = DSBCAPS_CTRLFX)
    {
        REF<SX_StaticSound> s(new SX_StaticSound(m));
        // EXPECT and not ASSERT, since a GoogleTest ASSERT returns without a value and cannot
        // stand in a function that returns one. After a failed load the caller still gets the
        // sound, without its wave.
        EXPECT_EQ(1, m->LoadSound(*s, "roar.wav", flags, GUID_NULL));
        return s;
    }

    // The reverb interface the manager set on the sound's buffer.
    static IDirectSoundFXI3DL2Reverb8* ReverbOn(SX_Sound* s)
    {
        // Both pointers start null, so a buffer without the wanted interface gives a null result.
        // The sound must hold a buffer, as get_Buffer is used unchecked.
        void* b8 = nullptr;
        void* fx = nullptr;
        if (SUCCEEDED(s->get_Buffer()->QueryInterface(IID_IDirectSoundBuffer8, &b8)))
        {
            static_cast<IDirectSoundBuffer8*>(b8)->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0,
                                                                   IID_IDirectSoundFXI3DL2Reverb8, &fx);
            // Gives back only the reference from QueryInterface. The reverb interface carries its
            // own, which the caller must release.
            static_cast<IDirectSoundBuffer8*>(b8)->Release();
        }
        return static_cast<IDirectSoundFXI3DL2Reverb8*>(fx);
    }

    Exposed<SX_AutoSndMgr>* m = nullptr;
};
} // namespace

TEST_F(Fx, TheEffectListChangesOnlyWhileNoSoundCarriesIt)
{
    SX_FxEnvReverb reverb, other;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    mgr.addFx(reverb);
    EXPECT_EQ(1u, mgr.GetFxCount());
    mgr.removeFx(other);
    EXPECT_EQ(1u, mgr.GetFxCount());

    REF<SX_StaticSound> s = Dry();
    // From here until ClearFxFor the sound carries the list, and addFx and removeFx leave it as it
    // is.
    ASSERT_EQ(1, mgr.ApplyFx(*s));
    mgr.addFx(other);
    mgr.removeFx(reverb);
    // A count of 1 would also result if both calls had worked: up to 2, then down to 1. The
    // removal of reverb after the clearing, down to 0, shows that the list still held reverb and
    // not other.
    EXPECT_EQ(1u, mgr.GetFxCount()) << "fixed while applied";
    mgr.ClearFxFor(*s);
    mgr.removeFx(reverb);
    EXPECT_EQ(0u, mgr.GetFxCount());
    EXPECT_EQ(0, mgr.ApplyFx(*s)) << "no effects";
}

TEST_F(Fx, ReverbPresetsAndParametersApply)
{
    struct Case
    {
        int32_t preset;
        bool parameters; // the record, not a preset
    };
    // Preset 0 is a real choice and must not be taken for "none"; only the negative value selects
    // the record.
    for (const Case& c : {Case{9, false}, Case{4, false}, Case{0, false}, Case{-1, true}})
    {
        SX_FxEnvReverb reverb;
        reverb.preset = c.preset;
        ASSERT_TRUE(DSoundI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE, &reverb.param));
        // The record is filled in the preset cases too, with a decay time of its own. If the
        // manager used the record there, the decay check against the preset's table would show it.
        reverb.param.flDecayTime = 3.25f;
        SX_MgrFx mgr;
        mgr.addFx(reverb);
        REF<SX_StaticSound> s = Dry();
        ASSERT_EQ(1, mgr.ApplyFx(*s)) << c.preset;
        EXPECT_TRUE(mgr.HasFxOn(s));
        EXPECT_EQ(1, mgr.ApplyFx(*s)) << "already applied";

        IDirectSoundFXI3DL2Reverb8* fx = ReverbOn(s);
        ASSERT_NE(nullptr, fx);
        DSFXI3DL2Reverb got{};
        ASSERT_EQ(DS_OK, fx->GetAllParameters(&got));
        if (c.parameters)
        {
            EXPECT_FLOAT_EQ(3.25f, got.flDecayTime);
            EXPECT_EQ(reverb.param.lRoom, got.lRoom);
        }
        else
        {
            // Starts at a value that no case uses. With 0, a GetPreset that wrote nothing would
            // pass the case of preset 0.
            DWORD preset = 99;
            EXPECT_EQ(DS_OK, fx->GetPreset(&preset));
            EXPECT_EQ(DWORD(c.preset), preset);
            DSFXI3DL2Reverb expect{};
            ASSERT_TRUE(DSoundI3DL2Preset(DWORD(c.preset), &expect));
            EXPECT_FLOAT_EQ(expect.flDecayTime, got.flDecayTime);
        }
        fx->Release();

        // The copy plays beside the sound through the automatic manager.
        SX_StaticSound* copy = reverb.get_Copy(s);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ(1, m->CheckSndOk(copy));
        EXPECT_TRUE(copy->IsBusy());
        // The copy is a bare pointer that is still used after this call. Clearing stops the copy
        // and ends the reverb's link to it, but the sound object itself has to stay alive.
        mgr.ClearFxFor(*s);
        EXPECT_FALSE(copy->IsBusy()) << "stopped with the effect";
        EXPECT_EQ(nullptr, reverb.get_Copy(s));
    }
}

TEST_F(Fx, EffectsAreSetOnlyOnAStoppedBuffer)
{
    SX_FxEnvReverb reverb;
    reverb.preset = 9;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    REF<SX_StaticSound> s = Dry();
    // Looping keeps the buffer playing however long the test takes, so the refusal cannot be
    // missed because the sound ran out.
    ASSERT_EQ(1, s->Play(DSBPLAY_LOOPING, 0, nullptr));
    EXPECT_EQ(0, mgr.ApplyFx(*s));
    // A refused ApplyFx leaves nothing half done: the sound is not marked and no copy is made.
    EXPECT_FALSE(mgr.HasFxOn(s));
    EXPECT_EQ(nullptr, reverb.get_Copy(s));

    REF<SX_StaticSound> plain = Dry(0); // no effect control: SetFX refuses
    EXPECT_EQ(0, mgr.ApplyFx(*plain));
    EXPECT_FALSE(mgr.HasFxOn(plain));
}

TEST_F(Fx, EnablingAgainReplaysTheCopyOnlyWhenIdle)
{
    SX_FxEnvReverb reverb;
    reverb.preset = 9;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    REF<SX_StaticSound> s = Dry();
    ASSERT_EQ(1, mgr.ApplyFx(*s));
    SX_StaticSound* copy = reverb.get_Copy(s);
    ASSERT_NE(nullptr, copy);

    IUnknown* none = nullptr;
    EXPECT_EQ(0, reverb.enableFx(*s, none)) << "the copy is busy";
    Advance(m, 8000); // the copy plays to its end but stays reserved
    // Reaching the end of the wave is not enough, because the reservation alone keeps the copy
    // busy. Stop gives it up, and only then does enableFx replay the copy and return 1.
    EXPECT_EQ(0, reverb.enableFx(*s, none));
    copy->Stop();
    EXPECT_EQ(1, reverb.enableFx(*s, none));
    // Checks the copy's buffer itself, since the return value of enableFx does not prove that
    // anything plays.
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), copy->get_Status() & DSBSTATUS_PLAYING);

    // Pause and 3D go to the copy.
    mgr.PauseFxFor(*s);
    EXPECT_EQ(0u, copy->get_Status() & DSBSTATUS_PLAYING);
    mgr.ClearFxFor(*s);
}

// Replaying an idle copy counts as enabled whatever the copy's own start
// gives: here the copy has lost its buffer, so its Play fails.
TEST_F(Fx, ReplayingAnIdleCopyReportsOneEvenWhenItsStartFails)
{
    SX_FxEnvReverb reverb;
    reverb.preset = 9;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    REF<SX_StaticSound> s = Dry();
    ASSERT_EQ(1, mgr.ApplyFx(*s));
    SX_StaticSound* copy = reverb.get_Copy(s);
    ASSERT_NE(nullptr, copy);
    copy->Stop();
    copy->FinalCleanup();
    // These two checks set the scene: the copy is idle, so enableFx takes the replay path, and its
    // Play gives 0, so the 1 expected below cannot come from Play.
    ASSERT_FALSE(copy->IsBusy());
    ASSERT_EQ(0, copy->Play(0, 0, nullptr)) << "a copy without a buffer cannot start";
    IUnknown* none = nullptr;
    EXPECT_EQ(1, reverb.enableFx(*s, none));
    mgr.ClearFxFor(*s);
}

TEST_F(Fx, StoppingTheSoundClearsItsEffects)
{
    SX_FxEnvReverb reverb;
    reverb.preset = 12;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    // The primary buffer needs 3D control for the manager to have a listener, which the commit
    // below depends on.
    ASSERT_EQ(S_OK, m->SetPrimaryBufferFormat(DSBCAPS_CTRL3D, 2, 44100, 16));
    REF<SX_StaticSound> s = Dry(DSBCAPS_CTRLFX | DSBCAPS_CTRL3D);
    // ApplyFx is called on the manager directly, so the test makes this link itself. Through it
    // the sound's own Update3dInfo and Stop reach the effects.
    s->mgrFx = &mgr;
    ASSERT_EQ(1, mgr.ApplyFx(*s));
    SX_StaticSound* copy = reverb.get_Copy(s);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(nullptr, copy->get_3DBuffer()) << "a 3D sound gets a 3D copy";

    // 3D settings reach the copy, deferred until the listener commits.
    DS3DBUFFER where{};
    where.dwSize = sizeof(where);
    ASSERT_EQ(DS_OK, s->get_3DBuffer()->GetAllParameters(&where));
    where.vPosition = {5.0f, 0.0f, 0.0f};
    ASSERT_EQ(1, s->Update3dInfo(where, DS3D_IMMEDIATE));
    DS3DBUFFER got{};
    // DirectSound requires dwSize to be set before the structure is passed in.
    got.dwSize = sizeof(got);
    copy->get_3DBuffer()->GetAllParameters(&got);
    // The sound was updated with DS3D_IMMEDIATE, yet the copy still reports x = 0. It moves to 5
    // only after CommitDeferredSettings.
    EXPECT_FLOAT_EQ(0.0f, got.vPosition.x);
    ASSERT_NE(nullptr, m->get_Listener());
    ASSERT_EQ(DS_OK, m->get_Listener()->CommitDeferredSettings());
    copy->get_3DBuffer()->GetAllParameters(&got);
    EXPECT_FLOAT_EQ(5.0f, got.vPosition.x);

    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    EXPECT_EQ(1, s->Stop());
    EXPECT_EQ(nullptr, s->mgrFx) << "unlinked";
    EXPECT_FALSE(mgr.HasFxOn(s));
    EXPECT_FALSE(copy->IsBusy());
    IDirectSoundFXI3DL2Reverb8* fx = ReverbOn(s);
    EXPECT_EQ(nullptr, fx) << "no effect left on the buffer";
    // The check above does not end the test when it fails, so an interface that was found after
    // all is still released.
    if (fx)
    {
        fx->Release();
    }
}

TEST_F(Fx, OnAPlainDeviceTheReverbHasNoCopy)
{
    factory->Add("roar.wav", MarkedWave(4410, 2));
    // An ordinary device instead of the fixture's automatic manager. The reverb is still set on
    // the buffer and ApplyFx still gives 1; only the copy is left out.
    auto* d = Open();
    REF<SX_StaticSound> s(new SX_StaticSound(d));
    ASSERT_EQ(1, d->LoadSound(*s, "roar.wav", DSBCAPS_CTRLFX, GUID_NULL));
    SX_FxEnvReverb reverb;
    reverb.preset = 9;
    SX_MgrFx mgr;
    mgr.addFx(reverb);
    ASSERT_EQ(1, mgr.ApplyFx(*s));
    EXPECT_EQ(nullptr, reverb.get_Copy(s));
    IDirectSoundFXI3DL2Reverb8* fx = ReverbOn(s);
    ASSERT_NE(nullptr, fx);
    DWORD preset = 0;
    fx->GetPreset(&preset);
    EXPECT_EQ(9u, preset);
    fx->Release();
    mgr.ClearFxFor(*s);
}
