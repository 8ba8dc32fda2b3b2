// 3D buffers and the listener: distance, cone and pan, and deferred settings.
#include "dstest_util.h"

#include <cmath>

using namespace dstest;

namespace
{
constexpr int16_t kLevel = 16384; // half of full scale
constexpr double kFull = kLevel * 32767.0 / 32768.0;

class ThreeD : public NullDevice
{
protected:
    void SetUp() override
    {
        NullDevice::SetUp();
        DSBUFFERDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &primary, nullptr));
        ASSERT_EQ(S_OK,
                  primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)));
    }
    void TearDown() override
    {
        if (listener)
            listener->Release();
        if (primary)
            primary->Release();
        NullDevice::TearDown();
    }

    // A looping 3D source of a constant level.
    IDirectSound3DBuffer8* Source(DWORD extraFlags = 0)
    {
        IDirectSoundBuffer8* b =
            MakeBuffer(Pcm(1, 44100, 16), 882, DSBCAPS_CTRL3D | extraFlags, Constant16(kLevel));
        if (!b)
            return nullptr;
        EXPECT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
        return Query<IDirectSound3DBuffer8>(b, IID_IDirectSound3DBuffer);
    }

    // The left and right levels of the next mixed frame.
    std::pair<double, double> Heard()
    {
        std::vector<int16_t> mix = Advance(1);
        return {mix[0], mix[1]};
    }

    IDirectSoundBuffer* primary = nullptr;
    IDirectSound3DListener8* listener = nullptr;
};
} // namespace

TEST_F(ThreeD, DistanceAttenuatesByTheInverseLawBetweenMinAndMax)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    ASSERT_EQ(DS_OK, s->SetMinDistance(2, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetMaxDistance(16, DS3D_IMMEDIATE));
    struct Case
    {
        float distance;
        float rolloff;
        double gain;
    };
    // Straight ahead: both channels alike.
    const Case cases[] = {
        {0, 1, 1},
        {1, 1, 1},
        {2, 1, 1},
        {4, 1, 0.5},
        {8, 1, 0.25},
        {16, 1, 0.125},
        {100, 1, 0.125}, // beyond max the level stays
        {8, 2, 2.0 / (2 + 2 * 6)},
        {8, 0, 1},
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(DS_OK, listener->SetRolloffFactor(c.rolloff, DS3D_IMMEDIATE));
        ASSERT_EQ(DS_OK, s->SetPosition(0, 0, c.distance, DS3D_IMMEDIATE));
        auto [l, r] = Heard();
        EXPECT_NEAR(kFull * c.gain, l, 1.0) << c.distance << " rolloff " << c.rolloff;
        EXPECT_NEAR(kFull * c.gain, r, 1.0) << c.distance << " rolloff " << c.rolloff;
    }
}

TEST_F(ThreeD, BeyondMaxIsSilentWhenAsked)
{
    IDirectSound3DBuffer8* s = Source(DSBCAPS_MUTE3DATMAXDISTANCE);
    ASSERT_TRUE(s);
    ASSERT_EQ(DS_OK, s->SetMaxDistance(10, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetPosition(0, 0, 10, DS3D_IMMEDIATE));
    EXPECT_NEAR(kFull * 0.1, Heard().first, 1.0);
    ASSERT_EQ(DS_OK, s->SetPosition(0, 0, 10.5f, DS3D_IMMEDIATE));
    EXPECT_EQ(std::make_pair(0.0, 0.0), Heard());
}

TEST_F(ThreeD, PanFollowsTheSideOfTheListener)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    struct Case
    {
        float x, z;
        double left, right;
    };
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {1, 0, 0, 1},       // right side: the left channel is silent
        {-1, 0, 1, 0},      // left side
        {0, -1, 1, 1},      // behind: centre
        {h, h, 1 - h, 1},   // 45 degrees to the right
        {-h, -h, 1, 1 - h}, // behind on the left
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(DS_OK, s->SetPosition(c.x, 0, c.z, DS3D_IMMEDIATE));
        auto [l, r] = Heard();
        EXPECT_NEAR(kFull * c.left, l, 1.0) << c.x << "," << c.z;
        EXPECT_NEAR(kFull * c.right, r, 1.0) << c.x << "," << c.z;
    }

    // Turning the listener to face +x puts +z on its left.
    ASSERT_EQ(DS_OK, listener->SetOrientation(1, 0, 0, 0, 1, 0, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetPosition(0, 0, 1, DS3D_IMMEDIATE));
    auto [l, r] = Heard();
    EXPECT_NEAR(kFull, l, 1.0);
    EXPECT_NEAR(0, r, 1.0);
    // A moved listener hears relative to where it stands.
    ASSERT_EQ(DS_OK, listener->SetPosition(0, 0, 2, DS3D_IMMEDIATE));
    std::tie(l, r) = Heard();
    EXPECT_NEAR(0, l, 1.0);
    EXPECT_NEAR(kFull, r, 1.0);
}

TEST_F(ThreeD, HeadRelativeAndDisabledModes)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    ASSERT_EQ(DS_OK, listener->SetPosition(50, 0, 0, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, listener->SetOrientation(0, 0, -1, 0, 1, 0, DS3D_IMMEDIATE));
    // Head-relative: (1, 0, 0) is one unit to the listener's right wherever
    // it stands and looks.
    ASSERT_EQ(DS_OK, s->SetMode(DS3DMODE_HEADRELATIVE, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetPosition(1, 0, 0, DS3D_IMMEDIATE));
    auto [l, r] = Heard();
    EXPECT_NEAR(0, l, 1.0);
    EXPECT_NEAR(kFull, r, 1.0);
    // Disabled: centre, unattenuated, whatever the position.
    ASSERT_EQ(DS_OK, s->SetMode(DS3DMODE_DISABLE, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetPosition(500, 0, 0, DS3D_IMMEDIATE));
    std::tie(l, r) = Heard();
    EXPECT_NEAR(kFull, l, 1.0);
    EXPECT_NEAR(kFull, r, 1.0);
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetMode(3, DS3D_IMMEDIATE));
}

TEST_F(ThreeD, ConesAttenuateListenersOutsideThem)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    // The source one unit ahead of the listener, pointing its cone at it
    // (towards -z), inside 90 degrees, outside 180, -20 dB outside.
    ASSERT_EQ(DS_OK, s->SetPosition(0, 0, 1, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetConeAngles(90, 180, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetConeOutsideVolume(-2000, DS3D_IMMEDIATE));
    struct Case
    {
        float ox, oz;
        double gain;
    };
    const Case cases[] = {
        {0, -1, 1},  // facing the listener
        {1, -1, 1},  // 45 degrees: the edge of the inside cone
        {1, 0, 0.1}, // 90 degrees: the edge of the outside cone
        {0, 1, 0.1}, // facing away
        {std::tan(67.5f * float(M_PI) / 180), -1, std::pow(10.0, -0.5)}, // half way: -10 dB
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(DS_OK, s->SetConeOrientation(c.ox, 0, c.oz, DS3D_IMMEDIATE));
        EXPECT_NEAR(kFull * c.gain, Heard().second, 1.5) << c.ox << "," << c.oz;
    }
}

TEST_F(ThreeD, DeferredSettingsWaitForTheCommit)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    ASSERT_EQ(DS_OK, s->SetPosition(1, 0, 0, DS3D_IMMEDIATE));
    EXPECT_NEAR(0, Heard().first, 1.0);

    // Deferred moves of the source and the listener change nothing yet,
    // neither what is heard nor what Get answers.
    ASSERT_EQ(DS_OK, s->SetPosition(-1, 0, 0, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, listener->SetRolloffFactor(0, DS3D_DEFERRED));
    ASSERT_EQ(DS_OK, s->SetMinDistance(0.5f, DS3D_DEFERRED));
    D3DVECTOR pos{};
    ASSERT_EQ(DS_OK, s->GetPosition(&pos));
    EXPECT_EQ(1.0f, pos.x);
    float rolloff = -1;
    ASSERT_EQ(DS_OK, listener->GetRolloffFactor(&rolloff));
    EXPECT_EQ(1.0f, rolloff);
    auto [l, r] = Heard();
    EXPECT_NEAR(0, l, 1.0);
    EXPECT_NEAR(kFull, r, 1.0);

    // An immediate change in between applies at once and keeps the deferred
    // ones waiting.
    ASSERT_EQ(DS_OK, s->SetMaxDistance(100, DS3D_IMMEDIATE));
    std::tie(l, r) = Heard();
    EXPECT_NEAR(0, l, 1.0);

    ASSERT_EQ(DS_OK, listener->CommitDeferredSettings());
    ASSERT_EQ(DS_OK, s->GetPosition(&pos));
    EXPECT_EQ(-1.0f, pos.x);
    std::tie(l, r) = Heard();
    EXPECT_NEAR(kFull, l, 1.0);
    EXPECT_NEAR(0, r, 1.0);
    float maxD = 0, minD = 0;
    ASSERT_EQ(DS_OK, s->GetMaxDistance(&maxD));
    ASSERT_EQ(DS_OK, s->GetMinDistance(&minD));
    EXPECT_EQ(100.0f, maxD);
    EXPECT_EQ(0.5f, minD);
}

TEST_F(ThreeD, ParametersAreCheckedAndCopiedWhole)
{
    IDirectSound3DBuffer8* s = Source();
    ASSERT_TRUE(s);
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetMinDistance(0, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetMaxDistance(-1, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetPosition(NAN, 0, 0, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetConeAngles(10, 361, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetConeOutsideVolume(1, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetPosition(0, 0, 0, 2));
    EXPECT_EQ(DSERR_INVALIDPARAM, listener->SetRolloffFactor(11, DS3D_IMMEDIATE));
    EXPECT_EQ(DSERR_INVALIDPARAM, listener->SetDistanceFactor(0, DS3D_IMMEDIATE));

    DS3DBUFFER all{};
    EXPECT_EQ(DSERR_INVALIDPARAM, s->GetAllParameters(&all)) << "dwSize must be set";
    all.dwSize = sizeof(all);
    ASSERT_EQ(DS_OK, s->GetAllParameters(&all));
    EXPECT_EQ(1.0f, all.flMinDistance);
    EXPECT_EQ(DS3D_DEFAULTMAXDISTANCE, all.flMaxDistance);
    EXPECT_EQ(360u, all.dwInsideConeAngle);
    all.vPosition = {3, 4, 5};
    all.flMinDistance = 7;
    EXPECT_EQ(DSound3DAllParameterSets(s), 0u);
    ASSERT_EQ(DS_OK, s->SetAllParameters(&all, DS3D_IMMEDIATE));
    ASSERT_EQ(DS_OK, s->SetAllParameters(&all, DS3D_DEFERRED));
    EXPECT_EQ(DSound3DAllParameterSets(s), 2u) << "immediate and deferred sets both count";
    all.flMinDistance = 0;
    EXPECT_EQ(DSERR_INVALIDPARAM, s->SetAllParameters(&all, DS3D_IMMEDIATE));
    EXPECT_EQ(DSound3DAllParameterSets(s), 2u) << "a refused set does not";
    EXPECT_EQ(DSound3DAllParameterSets(nullptr), 0u);
    all.flMinDistance = 7;
    DS3DBUFFER back{};
    back.dwSize = sizeof(back);
    ASSERT_EQ(DS_OK, s->GetAllParameters(&back));
    EXPECT_EQ(0, std::memcmp(&all, &back, sizeof(all)));

    DS3DLISTENER l{};
    l.dwSize = sizeof(l);
    ASSERT_EQ(DS_OK, listener->GetAllParameters(&l));
    EXPECT_EQ(1.0f, l.vOrientFront.z);
    EXPECT_EQ(1.0f, l.vOrientTop.y);
    l.flDopplerFactor = 20;
    EXPECT_EQ(DSERR_INVALIDPARAM, listener->SetAllParameters(&l, DS3D_IMMEDIATE));
}
