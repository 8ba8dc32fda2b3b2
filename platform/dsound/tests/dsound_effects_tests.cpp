// The I3DL2 reverb: setting effects on buffers, finding them, their
// parameters and presets, and what they do to the sound.
#include "dstest_util.h"

#include <cmath>

using namespace dstest;

namespace
{
// The helpers build on one another: Click makes a buffer with one nonzero sample, AddReverb puts
// the effect on it while it is stopped, and TailEnergy plays it once and measures what the mix
// holds behind the click. The source is zero there, so energy found can only come from the effect.
class Effects : public NullDevice
{
protected:
    // Half a second of 16-bit mono at 44.1 kHz holding one click at the start.
    IDirectSoundBuffer8* Click(DWORD flags = DSBCAPS_CTRLFX)
    {
        // 44100 bytes are 22050 two-byte frames, so a 22050-frame TailEnergy run covers the whole
        // buffer exactly once.
        return MakeBuffer(Pcm(1, 44100, 16), 44100, flags,
                          [](uint8_t* p, DWORD n)
                          {
                              std::memset(p, 0, n);
                              int16_t v = 20000;
                              std::memcpy(p, &v, 2);
                          });
    }

    // The buffer must be stopped, unlocked and made with DSBCAPS_CTRLFX. The caller owns the
    // returned reference and must Release it. The EXPECT checks do not end the test, so callers
    // assert that the pointer is not null.
    IDirectSoundFXI3DL2Reverb8* AddReverb(IDirectSoundBuffer8* b)
    {
        DSEFFECTDESC d{};
        d.dwSize = sizeof(d);
        d.guidDSFXClass = GUID_DSFX_STANDARD_I3DL2REVERB;
        // 99 differs from the expected result, so a SetFX that never writes the array fails the
        // check.
        DWORD result = 99;
        EXPECT_EQ(DS_OK, b->SetFX(1, &d, &result));
        EXPECT_EQ(DWORD(DSFXR_LOCSOFTWARE), result);
        IDirectSoundFXI3DL2Reverb8* fx = nullptr;
        EXPECT_EQ(S_OK, b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                           reinterpret_cast<void**>(&fx)));
        return fx;
    }

    // The energy of the left channel over the frames after the click.
    double TailEnergy(IDirectSoundBuffer8* b, DWORD frames)
    {
        // Stop keeps the position, so each measurement has to rewind to hear the click again.
        EXPECT_EQ(DS_OK, b->SetCurrentPosition(0));
        EXPECT_EQ(DS_OK, b->Play(0, 0, 0));
        std::vector<int16_t> mix = Advance(frames);
        EXPECT_EQ(DS_OK, b->Stop());
        double e = 0;
        // Samples interleave left and right, so indexes 0 and 1 are the click's own frame.
        // Starting at 2 in steps of 2 sums the left channel alone: 8000 frames give 7999 squares.
        for (size_t i = 2; i < mix.size(); i += 2)
            e += double(mix[i]) * mix[i];
        return e;
    }
};
} // namespace

TEST_F(Effects, SetFxIsRefusedWithoutTheFlagWhilePlayingAndForUnknownEffects)
{
    DSEFFECTDESC reverb{};
    // AddReverb passes sizeof instead. The two-effect call below fails with DSERR_FXUNAVAILABLE
    // and not DSERR_INVALIDPARAM, so this size has to pass the size check too.
    reverb.dwSize = DSEFFECTDESC_SIZE_32BIT;
    reverb.guidDSFXClass = GUID_DSFX_STANDARD_I3DL2REVERB;

    IDirectSoundBuffer8* plain = Click(0);
    ASSERT_TRUE(plain);
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, plain->SetFX(1, &reverb, nullptr));

    IDirectSoundBuffer8* b = Click();
    ASSERT_TRUE(b);
    DSEFFECTDESC two[2] = {reverb, reverb};
    // The valid effect comes first and the unknown one second, so the refusal must also cover an
    // entry that was fine by itself.
    two[1].guidDSFXClass = {0x11111111, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    DWORD results[2] = {99, 99};
    EXPECT_EQ(DSERR_FXUNAVAILABLE, b->SetFX(2, two, results));
    // The valid entry reports that it was not allocated, and only the unknown one is marked as the
    // cause.
    EXPECT_EQ(DWORD(DSFXR_UNALLOCATED), results[0]);
    EXPECT_EQ(DWORD(DSFXR_UNKNOWN), results[1]);
    void* fx = nullptr;
    EXPECT_EQ(DSERR_OBJECTNOTFOUND,
              b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8, &fx))
        << "a refused set leaves no effect behind";

    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(DSERR_INVALIDCALL, b->SetFX(1, &reverb, nullptr));
    // Stopping first leaves the lock as the only reason for the next refusal.
    ASSERT_EQ(DS_OK, b->Stop());
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(DS_OK, b->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0));
    EXPECT_EQ(DSERR_INVALIDCALL, b->SetFX(1, &reverb, nullptr)) << "nor while locked";
    ASSERT_EQ(DS_OK, b->Unlock(p1, 0, nullptr, 0));
    // The descriptor is spoiled only after the buffer is stopped and unlocked, so
    // DSERR_INVALIDPARAM cannot be hidden by a state error.
    reverb.dwSize = 12;
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetFX(1, &reverb, nullptr));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetFX(1, nullptr, nullptr));
}

TEST_F(Effects, EffectsAreFoundByClassAndIndex)
{
    IDirectSoundBuffer8* b = Click();
    ASSERT_TRUE(b);
    DSEFFECTDESC two[2] = {};
    for (DSEFFECTDESC& d : two)
    {
        d.dwSize = sizeof(d);
        d.guidDSFXClass = GUID_DSFX_STANDARD_I3DL2REVERB;
    }
    ASSERT_EQ(DS_OK, b->SetFX(2, two, nullptr));
    IDirectSoundFXI3DL2Reverb8 *first = nullptr, *second = nullptr, *all1 = nullptr;
    ASSERT_EQ(S_OK, b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundFXI3DL2Reverb8,
                                       reinterpret_cast<void**>(&first)));
    ASSERT_EQ(S_OK, b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 1, IID_IDirectSoundFXI3DL2Reverb8,
                                       reinterpret_cast<void**>(&second)));
    // With GUID_All_Objects the index counts through all effects on the buffer, so index 1 must
    // give the same object as the second reverb.
    ASSERT_EQ(S_OK, b->GetObjectInPath(GUID_All_Objects, 1, IID_IDirectSoundFXI3DL2Reverb8,
                                       reinterpret_cast<void**>(&all1)));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, all1);
    void* none = nullptr;
    EXPECT_EQ(DSERR_OBJECTNOTFOUND,
              b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 2, IID_IDirectSoundFXI3DL2Reverb8, &none));
    // The effect exists at index 0 but does not offer this interface, which is a different error
    // from finding no effect.
    EXPECT_EQ(E_NOINTERFACE,
              b->GetObjectInPath(GUID_DSFX_STANDARD_I3DL2REVERB, 0, IID_IDirectSoundBuffer8, &none));

    // Removing the effects detaches them; references held stay usable.
    ASSERT_EQ(DS_OK, b->SetFX(0, nullptr, nullptr));
    EXPECT_EQ(DSERR_OBJECTNOTFOUND,
              b->GetObjectInPath(GUID_All_Objects, 0, IID_IDirectSoundFXI3DL2Reverb8, &none));
    EXPECT_EQ(DS_OK, first->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE));
    // second and all1 point to one object, but each successful lookup gave its own reference, so
    // both are released.
    first->Release();
    second->Release();
    all1->Release();
}

TEST_F(Effects, PresetsAndParametersAreStoredAndChecked)
{
    IDirectSoundBuffer8* b = Click();
    ASSERT_TRUE(b);
    IDirectSoundFXI3DL2Reverb8* fx = AddReverb(b);
    ASSERT_TRUE(fx);

    DSFXI3DL2Reverb p{};
    ASSERT_EQ(DS_OK, fx->GetAllParameters(&p));
    DSFXI3DL2Reverb def{};
    ASSERT_TRUE(DSoundI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT, &def));
    // A byte compare works here because the structure holds only four-byte LONG and FLOAT fields,
    // with no padding between them.
    EXPECT_EQ(0, std::memcmp(&def, &p, sizeof(p))) << "a new reverb holds the default preset";

    for (DWORD preset :
         {DWORD(DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM), DWORD(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE),
          DWORD(DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE)})
    {
        ASSERT_EQ(DS_OK, fx->SetPreset(preset));
        DWORD got = 99;
        ASSERT_EQ(DS_OK, fx->GetPreset(&got));
        EXPECT_EQ(preset, got);
        DSFXI3DL2Reverb want{};
        ASSERT_TRUE(DSoundI3DL2Preset(preset, &want));
        ASSERT_EQ(DS_OK, fx->GetAllParameters(&p));
        EXPECT_EQ(0, std::memcmp(&want, &p, sizeof(p))) << preset;
    }
    ASSERT_TRUE(DSoundI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE, &p));
    // The loop compares the effect with DSoundI3DL2Preset itself, so this literal checks the table
    // from outside.
    EXPECT_EQ(2.91f, p.flDecayTime);
    EXPECT_EQ(E_INVALIDARG, fx->SetPreset(DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE + 1));
    EXPECT_FALSE(DSoundI3DL2Preset(30, &p));

    // Out-of-range fields are refused and leave the parameters as they were.
    DSFXI3DL2Reverb custom = def;
    custom.flDecayTime = 5;
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&custom));
    // Pairs a name for the failure message with a function that spoils one field. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Bad
    {
        const char* what;
        void (*spoil)(DSFXI3DL2Reverb&);
    };
    // Most values lie just past a limit, such as 2001 for a maximum of 2000. NAN compares false
    // with everything, so a check that only asks whether a value is below the minimum or above the
    // maximum would let it through.
    const Bad bads[] = {
        {"room", [](DSFXI3DL2Reverb& r) { r.lRoom = 1; }},
        {"decay time", [](DSFXI3DL2Reverb& r) { r.flDecayTime = 0.05f; }},
        {"decay HF ratio", [](DSFXI3DL2Reverb& r) { r.flDecayHFRatio = 2.5f; }},
        {"reflections delay", [](DSFXI3DL2Reverb& r) { r.flReflectionsDelay = 0.31f; }},
        {"reverb", [](DSFXI3DL2Reverb& r) { r.lReverb = 2001; }},
        {"diffusion", [](DSFXI3DL2Reverb& r) { r.flDiffusion = NAN; }},
        {"HF reference", [](DSFXI3DL2Reverb& r) { r.flHFReference = 10; }},
    };
    for (const Bad& bad : bads)
    {
        // Each case starts from a fresh copy of the accepted set, so exactly one field is bad.
        DSFXI3DL2Reverb r = custom;
        bad.spoil(r);
        EXPECT_EQ(E_INVALIDARG, fx->SetAllParameters(&r)) << bad.what;
    }
    ASSERT_EQ(DS_OK, fx->GetAllParameters(&p));
    EXPECT_EQ(5.0f, p.flDecayTime);
    EXPECT_EQ(E_INVALIDARG, fx->SetQuality(4));
    ASSERT_EQ(DS_OK, fx->SetQuality(1));
    LONG q = 0;
    ASSERT_EQ(DS_OK, fx->GetQuality(&q));
    EXPECT_EQ(1, q);
    fx->Release();
}

TEST_F(Effects, TheReverbAddsATailThatFollowsItsParameters)
{
    IDirectSoundBuffer8* dry = Click();
    ASSERT_TRUE(dry);
    // Without effects a click is one sample and silence after.
    EXPECT_EQ(0.0, TailEnergy(dry, 8000));

    IDirectSoundBuffer8* wet = Click();
    ASSERT_TRUE(wet);
    IDirectSoundFXI3DL2Reverb8* fx = AddReverb(wet);
    ASSERT_TRUE(fx);
    DSFXI3DL2Reverb p{};
    ASSERT_TRUE(DSoundI3DL2Preset(DSFX_I3DL2_ENVIRONMENT_PRESET_GENERIC, &p));
    // Levels are in hundredths of a decibel, so 0 means no attenuation and keeps the tail well
    // above 16-bit rounding.
    p.lRoom = 0;
    p.lReverb = 0;
    p.lReflections = 0;

    // The click itself comes through unchanged.
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&p));
    ASSERT_EQ(DS_OK, wet->Play(0, 0, 0));
    std::vector<int16_t> first = Advance(1);
    ASSERT_EQ(DS_OK, wet->Stop());
    // The mix scales by 32767 / 32768, which turns 20000 into about 19999.4.
    EXPECT_NEAR(20000 * 32767.0 / 32768.0, first[0], 1.0);

    // Decay time is the time to fall by 60 dB. In the 0.5 s measured, this tail falls the full 60
    // dB, while the 4 s one falls only about 7.5 dB.
    p.flDecayTime = 0.5f;
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&p));
    double shortTail = TailEnergy(wet, 22050);
    p.flDecayTime = 4.0f;
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&p));
    double longTail = TailEnergy(wet, 22050);
    // Without this check a silent short tail would satisfy the comparison below.
    EXPECT_GT(shortTail, 0.0);
    EXPECT_GT(longTail, shortTail * 2) << "a longer decay rings longer";

    // Room at its minimum mutes both reflections and reverb.
    p.lRoom = DSFX_I3DL2REVERB_ROOM_MIN;
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&p));
    // The previous run left a long tail, so exact zero also requires that none of it carries over
    // into this one.
    EXPECT_EQ(0.0, TailEnergy(wet, 22050));

    // Nothing is heard of the tail before the reflections delay.
    p.lRoom = 0;
    p.flReflectionsDelay = 0.1f;
    p.flReverbDelay = 0.1f;
    ASSERT_EQ(DS_OK, fx->SetAllParameters(&p));
    // 0.1 s is 4410 frames at 44.1 kHz: 4000 frames end before the first reflection and 6000 run
    // past it.
    EXPECT_EQ(0.0, TailEnergy(wet, 4000)) << "90 ms of silence";
    EXPECT_GT(TailEnergy(wet, 6000), 0.0);
    fx->Release();
}
