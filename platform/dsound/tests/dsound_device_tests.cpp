// Device creation and enumeration, buffer descriptions, the primary buffer.
#include "dstest_util.h"

#include <string>

using namespace dstest;

namespace
{
// One enumerated driver, held by value so that the list does not depend on the callback's pointers
// after it returns.
struct Driver
{
    bool hasGuid;
    GUID guid;
    std::string description;
};

// The enumeration callback; context is the vector to fill. A null GUID marks the primary driver
// and is stored as GUID_NULL with hasGuid false. Returning TRUE asks for the next driver.
BOOL Collect(GUID* guid, const char* description, const char*, void* context)
{
    auto* list = static_cast<std::vector<Driver>*>(context);
    list->push_back({guid != nullptr, guid ? *guid : GUID_NULL, description});
    return TRUE;
}

std::vector<Driver> Enumerate()
{
    std::vector<Driver> list;
    EXPECT_EQ(DS_OK, DirectSoundEnumerateA(&Collect, &list));
    return list;
}

// For tests that create their own devices on the null output. Driver count and capabilities are
// set through free functions and would outlive a test, so TearDown puts back one driver and no
// injected capabilities.
class NullDrivers : public ::testing::Test
{
protected:
    void SetUp() override { DSoundSetOutput(DSOUND_OUTPUT_NULL); }
    void TearDown() override
    {
        DSoundNullSetDriverCount(1);
        DSoundNullSetCaps(nullptr);
    }
};
} // namespace

TEST_F(NullDrivers, EnumerationListsThePrimaryDriverFirstThenEachDevice)
{
    // Two devices give three entries, because the primary driver is listed in addition to them.
    DSoundNullSetDriverCount(2);
    std::vector<Driver> list = Enumerate();
    ASSERT_EQ(3u, list.size());
    EXPECT_FALSE(list[0].hasGuid);
    EXPECT_EQ("Primary Sound Driver", list[0].description);
    EXPECT_TRUE(list[1].hasGuid);
    EXPECT_TRUE(list[2].hasGuid);
    EXPECT_FALSE(list[1].guid == list[2].guid);

    // Each listed GUID opens its device; the primary driver opens with null.
    for (const Driver& d : list)
    {
        IDirectSound8* ds = nullptr;
        ASSERT_EQ(DS_OK, DirectSoundCreate8(d.hasGuid ? &d.guid : nullptr, &ds, nullptr));
        EXPECT_EQ(DSOUND_OUTPUT_NULL, DSoundDeviceOutput(ds));
        ds->Release();
    }
    // Capture drivers: none.
    std::vector<Driver> capture;
    // Having no capture drivers is a success with no callbacks, not an error.
    EXPECT_EQ(DS_OK, DirectSoundCaptureEnumerateA(&Collect, &capture));
    EXPECT_TRUE(capture.empty());
}

TEST_F(NullDrivers, NoDriversListsNothingAndCreationFails)
{
    DSoundNullSetDriverCount(0);
    EXPECT_TRUE(Enumerate().empty());
    // Starts as a non-null dummy, so the null check below proves that the failed creation cleared
    // it.
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &ds, nullptr));
    EXPECT_EQ(nullptr, ds);
}

TEST_F(NullDrivers, CreationRefusesUnknownDevicesAggregationAndMissingOut)
{
    GUID unknown = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    IDirectSound8* ds = nullptr;
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(&unknown, &ds, nullptr));
    EXPECT_EQ(DSERR_INVALIDPARAM, DirectSoundCreate8(nullptr, nullptr, nullptr));
    // This is no real object, just a non-null pointer. Creation must refuse it without calling
    // through it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&unknown);
    EXPECT_EQ(DSERR_NOAGGREGATION, DirectSoundCreate8(nullptr, &ds, outer));
    // The default playback GUID is accepted although it is not one of the listed device GUIDs the
    // first test opens; the checks below use the device it yields.
    ASSERT_EQ(DS_OK, DirectSoundCreate8(&DSDEVID_DefaultPlayback, &ds, nullptr));

    IDirectSound8* again = nullptr;
    // The same pointer comes back with a reference added, which is why again is released
    // separately from ds.
    EXPECT_EQ(S_OK, ds->QueryInterface(IID_IDirectSound8, reinterpret_cast<void**>(&again)));
    EXPECT_EQ(ds, again);
    again->Release();
    // Preset to non-null, so that the check below shows a refused query writes null.
    void* none = &unknown;
    EXPECT_EQ(E_NOINTERFACE, ds->QueryInterface(IID_IDirectSoundBuffer, &none));
    EXPECT_EQ(nullptr, none);
    ds->Release();
}

// The same description is tried before and after the level is set, so the level alone explains the
// different results. The two refused SetCooperativeLevel calls cover a null window and a value
// that is no level.
TEST_F(NullDrivers, BuffersNeedACooperativeLevelFirst)
{
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwBufferBytes = 4410;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, ds->CreateSoundBuffer(&d, &b, nullptr));
    EXPECT_EQ(DSERR_INVALIDPARAM, ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL));
    EXPECT_EQ(DSERR_INVALIDPARAM, ds->SetCooperativeLevel(FakeWindow(), 5));
    ASSERT_EQ(DS_OK, ds->SetCooperativeLevel(FakeWindow(), DSSCL_NORMAL));
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &b, nullptr));
    b->Release();
    ds->Release();
}

TEST_F(NullDrivers, InjectedCapabilitiesAreReported)
{
    DSCAPS caps{};
    caps.dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
    caps.dwMinSecondarySampleRate = 8000;
    caps.dwMaxSecondarySampleRate = 48000;
    // Injected before the device is created, so that the device reports these values from the
    // start.
    DSoundNullSetCaps(&caps);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
    DSCAPS got{};
    EXPECT_EQ(DSERR_INVALIDPARAM, ds->GetCaps(&got)); // dwSize not set
    got.dwSize = sizeof(got);
    ASSERT_EQ(DS_OK, ds->GetCaps(&got));
    EXPECT_EQ(caps.dwFlags, got.dwFlags);
    EXPECT_EQ(8000u, got.dwMinSecondarySampleRate);
    EXPECT_EQ(48000u, got.dwMaxSecondarySampleRate);
    ds->Release();
}

// A suite of its own for tests that start from the NullDevice fixture and use its ds instead of
// creating a device.
class Buffers : public NullDevice
{
};

TEST_F(Buffers, DescriptionsAreChecked)
{
    struct Case
    {
        const char* what;
        WAVEFORMATEX format;
        DWORD bytes;
        DWORD flags;
        HRESULT expect;
    };
    // A stereo 16-bit frame takes 4 bytes, so an alignment of 2 contradicts the other fields.
    // Likewise the byte rate below should be 22050 * 4 = 88200, not 1.
    WAVEFORMATEX badAlign = Pcm(2, 22050, 16);
    badAlign.nBlockAlign = 2;
    WAVEFORMATEX badRate = Pcm(2, 22050, 16);
    badRate.nAvgBytesPerSec = 1;
    WAVEFORMATEX notPcm = Pcm(1, 22050, 16);
    notPcm.wFormatTag = 2;
    // Refused cases are meant to break one rule at a time. Unsupported channel counts, sample
    // widths and tags give DSERR_BADFORMAT, while contradictory fields, rates, sizes and flags
    // give DSERR_INVALIDPARAM. Rates of 99 and 200001 lie just outside the limits, and 2 bytes are
    // half a stereo 16-bit frame.
    const Case cases[] = {
        {"mono 16-bit", Pcm(1, 22050, 16), 4410, 0, DS_OK},
        {"stereo 8-bit", Pcm(2, 11025, 8), 4410, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, DS_OK},
        {"three channels", Pcm(3, 22050, 16), 4410, 0, DSERR_BADFORMAT},
        {"24-bit", Pcm(1, 22050, 24), 4410, 0, DSERR_BADFORMAT},
        {"not PCM", notPcm, 4410, 0, DSERR_BADFORMAT},
        {"inconsistent block align", badAlign, 4410, 0, DSERR_INVALIDPARAM},
        {"inconsistent byte rate", badRate, 4410, 0, DSERR_INVALIDPARAM},
        {"rate below 100 Hz", Pcm(1, 99, 8), 400, 0, DSERR_INVALIDPARAM},
        {"rate above 200 kHz", Pcm(1, 200001, 8), 400, 0, DSERR_INVALIDPARAM},
        {"empty", Pcm(1, 22050, 16), 0, 0, DSERR_INVALIDPARAM},
        {"smaller than a frame", Pcm(2, 22050, 16), 2, 0, DSERR_INVALIDPARAM},
        {"larger than the maximum", Pcm(1, 22050, 8), DSBSIZE_MAX + 1, 0, DSERR_INVALIDPARAM},
        {"3D stereo", Pcm(2, 22050, 16), 4410, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
        {"3D with pan", Pcm(1, 22050, 16), 4410, DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN, DSERR_INVALIDPARAM},
        {"3D mono", Pcm(1, 22050, 16), 4410, DSBCAPS_CTRL3D, DS_OK},
        {"both locations", Pcm(1, 22050, 16), 4410, DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE,
         DSERR_INVALIDPARAM},
        {"unknown flag", Pcm(1, 22050, 16), 4410, 0x00100000, DSERR_INVALIDPARAM},
        // Effects need 150 ms: 6615 bytes at 44,100 bytes per second.
        {"effects, 149 ms", Pcm(1, 22050, 16), 6614, DSBCAPS_CTRLFX, DSERR_BUFFERTOOSMALL},
        {"effects, 150 ms", Pcm(1, 22050, 16), 6615, DSBCAPS_CTRLFX, DS_OK},
    };
    for (const Case& c : cases)
    {
        // Adds the case's name to any failure reported in this pass, including one raised inside
        // MakeBuffer.
        SCOPED_TRACE(c.what);
        MakeBuffer(c.format, c.bytes, c.flags, nullptr, c.expect);
    }
}

// The size a description states decides which fields count. The record in memory is always the
// full one, so a short dwSize only claims the older layout; 24 matches neither layout and is
// refused.
TEST_F(Buffers, RecordSizesAndTheThreeDAlgorithm)
{
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    struct Case
    {
        DWORD size;
        GUID algorithm;
        HRESULT expect;
    };
    const GUID bogus = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    const Case cases[] = {
        {DSBUFFERDESC_SIZE_32BIT, GUID_NULL, DS_OK},
        {DSBUFFERDESC_SIZE_32BIT, DS3DALG_NO_VIRTUALIZATION, DS_OK},
        // The HRTF algorithms are served by the pan model, which the result says.
        {DSBUFFERDESC_SIZE_32BIT, DS3DALG_HRTF_LIGHT, DS_NO_VIRTUALIZATION},
        {sizeof(DSBUFFERDESC), DS3DALG_HRTF_FULL, DS_NO_VIRTUALIZATION},
        {DSBUFFERDESC_SIZE_32BIT, bogus, DSERR_INVALIDPARAM},
        // The old record has no algorithm: whatever follows it is not read.
        {DSBUFFERDESC1_SIZE_32BIT, bogus, DS_OK},
        {24, GUID_NULL, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases)
    {
        DSBUFFERDESC d{};
        d.dwSize = c.size;
        d.dwFlags = DSBCAPS_CTRL3D;
        d.dwBufferBytes = 4410;
        d.lpwfxFormat = &f;
        // Filled in even for the old record size, where the bogus GUID would cause a refusal if it
        // were read.
        d.guid3DAlgorithm = c.algorithm;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(c.expect, ds->CreateSoundBuffer(&d, &b, nullptr)) << "size " << c.size;
        // DS_NO_VIRTUALIZATION is a success code, so a buffer must come back with it as well as
        // with DS_OK. A refusal must leave b null.
        EXPECT_EQ(SUCCEEDED(c.expect), b != nullptr);
        if (b)
            b->Release();
    }
}

// A buffer offers the notify and 3D interfaces only when its creation flags asked for them; plain
// has neither flag and full has both.
TEST_F(Buffers, InterfacesFollowTheCreationFlags)
{
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    IDirectSoundBuffer8* plain = MakeBuffer(f, 4410, 0);
    IDirectSoundBuffer8* full = MakeBuffer(f, 4410, DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_TRUE(plain && full);
    void* p = nullptr;
    EXPECT_EQ(E_NOINTERFACE, plain->QueryInterface(IID_IDirectSoundNotify, &p));
    EXPECT_EQ(E_NOINTERFACE, plain->QueryInterface(IID_IDirectSound3DBuffer, &p));
    auto* notify = Query<IDirectSoundNotify8>(full, IID_IDirectSoundNotify);
    auto* b3d = Query<IDirectSound3DBuffer8>(full, IID_IDirectSound3DBuffer);
    ASSERT_TRUE(notify && b3d);
    // Every part answers for the whole object.
    IDirectSoundBuffer8* back = nullptr;
    ASSERT_EQ(S_OK, b3d->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(full, back);
    back->Release();

    DSBCAPS caps{};
    caps.dwSize = sizeof(caps);
    ASSERT_EQ(DS_OK, full->GetCaps(&caps));
    EXPECT_EQ(4410u, caps.dwBufferBytes);
    // The software location is reported although the creation flags named no location.
    EXPECT_EQ(DWORD(DSBCAPS_CTRL3D | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_LOCSOFTWARE), caps.dwFlags);

    WAVEFORMATEX got{};
    DWORD written = 0;
    // A null destination asks for the size needed, which comes back in written. A destination of
    // 10 bytes is too small for the structure and is refused rather than partly filled.
    ASSERT_EQ(DS_OK, full->GetFormat(nullptr, 0, &written));
    EXPECT_EQ(sizeof(WAVEFORMATEX), written);
    EXPECT_EQ(DSERR_INVALIDPARAM, full->GetFormat(&got, 10, &written));
    ASSERT_EQ(DS_OK, full->GetFormat(&got, sizeof(got), &written));
    EXPECT_EQ(0, std::memcmp(&f, &got, sizeof(f)));
}

TEST_F(Buffers, ThePrimaryBufferIsSharedAndCarriesTheListener)
{
    DSBUFFERDESC d{};
    d.dwSize = DSBUFFERDESC_SIZE_32BIT;
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* p1 = nullptr;
    IDirectSoundBuffer* p2 = nullptr;
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &p1, nullptr));
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &p2, nullptr));
    // The second creation returns the existing object with another reference, so releasing p2
    // leaves p1 usable.
    EXPECT_EQ(p1, p2);
    p2->Release();

    IDirectSound3DListener8* listener = nullptr;
    ASSERT_EQ(S_OK, p1->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)));
    void* none = nullptr;
    // The primary buffer serves the plain buffer interface but not IDirectSoundBuffer8. Frequency
    // control is unavailable because the description did not ask for it.
    EXPECT_EQ(E_NOINTERFACE, p1->QueryInterface(IID_IDirectSoundBuffer8, &none));
    DWORD freq = 0;
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, p1->GetFrequency(&freq));
    listener->Release();
    p1->Release();

    // A primary buffer has no size or format of its own, and no 3D without
    // asking for it.
    WAVEFORMATEX f = Pcm(2, 44100, 16);
    // The format and the size are tried one at a time, each put back before the next step, so that
    // each refusal has a single cause.
    d.lpwfxFormat = &f;
    EXPECT_EQ(DSERR_INVALIDPARAM, ds->CreateSoundBuffer(&d, &p1, nullptr));
    d.lpwfxFormat = nullptr;
    d.dwBufferBytes = 100;
    EXPECT_EQ(DSERR_INVALIDPARAM, ds->CreateSoundBuffer(&d, &p1, nullptr));
    d.dwBufferBytes = 0;
    // Both earlier references and the listener are released by now, so this creation's flags
    // decide, and without DSBCAPS_CTRL3D there is no listener.
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &p1, nullptr));
    EXPECT_EQ(E_NOINTERFACE, p1->QueryInterface(IID_IDirectSound3DListener, &none));
    p1->Release();
}

TEST_F(Buffers, PrimaryFormatsAreChecked)
{
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &primary, nullptr));
    struct Case
    {
        WAVEFORMATEX format;
        HRESULT expect;
    };
    WAVEFORMATEX inconsistent = Pcm(2, 22050, 16);
    inconsistent.nAvgBytesPerSec = 5;
    // The same split as for secondary buffers: three channels or 12 bits give DSERR_BADFORMAT,
    // while 50 Hz or a contradictory byte rate gives DSERR_INVALIDPARAM.
    const Case cases[] = {
        {Pcm(2, 22050, 16), DS_OK},           {Pcm(1, 11025, 8), DS_OK},
        {Pcm(3, 22050, 16), DSERR_BADFORMAT}, {Pcm(2, 22050, 12), DSERR_BADFORMAT},
        {Pcm(2, 50, 16), DSERR_INVALIDPARAM}, {inconsistent, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, primary->SetFormat(&c.format))
            << c.format.nChannels << "ch " << c.format.nSamplesPerSec;

    // Set again because the last format accepted in the loop was 8-bit mono at 11,025 Hz, and the
    // cursor check below depends on the mix rate.
    WAVEFORMATEX want = Pcm(2, 22050, 16);
    ASSERT_EQ(DS_OK, primary->SetFormat(&want));
    WAVEFORMATEX got{};
    ASSERT_EQ(DS_OK, primary->GetFormat(&got, sizeof(got), nullptr));
    EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(got)));
    // The mix now runs at 22,050 Hz: a 22,050 Hz buffer moves one frame per
    // mixed frame.
    IDirectSoundBuffer8* b = MakeBuffer(Pcm(1, 22050, 16), 44100, 0);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    Advance(1000);
    // 1000 frames of 2 bytes each. A mix at 44,100 Hz would have moved the cursor by half as much,
    // 1000 bytes. The buffer holds 22,050 frames, so the cursor has not wrapped.
    EXPECT_EQ(2000u, PlayCursor(b));
    primary->Release();
}

TEST_F(NullDrivers, PrimaryFormatsFollowTheDeviceCapabilities)
{
    DSCAPS caps{};
    caps.dwFlags = DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT;
    caps.dwMinSecondarySampleRate = 8000;
    caps.dwMaxSecondarySampleRate = 48000;
    // The device is created after this, with stereo, 16-bit and 8000 to 48000 Hz as its limits.
    DSoundNullSetCaps(&caps);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
    ASSERT_EQ(DS_OK, ds->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY));
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &primary, nullptr));
    // The first three formats each exceed the capabilities in one way: mono without its flag,
    // 8-bit without its flag, and 96000 Hz above the 48000 maximum. The rate is refused with a
    // different code from the other two.
    WAVEFORMATEX mono = Pcm(1, 22050, 16);
    WAVEFORMATEX eight = Pcm(2, 22050, 8);
    WAVEFORMATEX fast = Pcm(2, 96000, 16);
    WAVEFORMATEX ok = Pcm(2, 22050, 16);
    EXPECT_EQ(DSERR_BADFORMAT, primary->SetFormat(&mono));
    EXPECT_EQ(DSERR_BADFORMAT, primary->SetFormat(&eight));
    EXPECT_EQ(DSERR_INVALIDPARAM, primary->SetFormat(&fast));
    EXPECT_EQ(DS_OK, primary->SetFormat(&ok));
    primary->Release();
    ds->Release();
}

namespace
{
// SDL2 audio asked for where no audio device opens (a driver that does not
// exist): the device is made all the same, plays into the paced null
// output, and the player is told once.
TEST(NoAudioDevice, TheDeviceFallsBackToTheNullOutputAndSaysSoOnce)
{
    // The statement runs in a child process, so the environment variable and the SDL output choice
    // do not reach other tests. The exit code carries the result, and the anchored pattern allows
    // a single message on stderr although two devices are made.
    EXPECT_EXIT(
        {
            setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
            DSoundSetOutput(DSOUND_OUTPUT_SDL);
            bool made = true;
            for (int i = 0; i < 2; ++i)
            {
                IDirectSound8* ds = nullptr;
                // Once a creation fails, made stays false and no further device is tried.
                made = made && DirectSoundCreate8(nullptr, &ds, nullptr) == DS_OK && ds;
                if (ds)
                    ds->Release();
            }
            std::exit(made ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^no audio device: sound is off\n$");
}
} // namespace
