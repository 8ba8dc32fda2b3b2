// The media manager: initialisation from a description, loading media into
// reusable streamed sounds, changing devices.
#include "sxmgrmedia.h"
#include "sxplay_util.h"

using namespace sxplay;

namespace
{
class Media : public SoundTest
{
protected:
    static SX_MEDIA_DESC Desc()
    {
        // Zeroed, so each field a test leaves alone counts as not given, and Initialize puts its
        // default there. The window is the one field that has to be set.
        SX_MEDIA_DESC d{};
        d.hWnd = FakeWindow();
        return d;
    }
};
} // namespace

TEST_F(Media, InitializeAppliesTheDescriptionAndItsDefaults)
{
    // Opened without being initialised, because Initialize of the media manager has to do that.
    // The null DirectSound after the refused call shows that the device was not touched.
    auto* d = Open(false);
    REF<SX_MgrMedia> media(new SX_MgrMedia(d));

    SX_MEDIA_DESC desc = Desc();
    desc.hWnd = nullptr;
    EXPECT_EQ(0, media->Initialize(&desc));
    EXPECT_EQ(nullptr, d->get_DirectSound());

    desc = Desc();
    desc.primaryChannels = 2;
    desc.primaryFrequency = 22050;
    desc.primaryBits = 16;
    desc.primaryFlags = 0x20090;
    ASSERT_EQ(1, media->Initialize(&desc));
    // The description left these fields at zero. The copy kept by the manager holds the values
    // filled in, and the null 3D algorithm has become a pointer to GUID_NULL.
    EXPECT_EQ(DWORD(DSSCL_NORMAL), media->get_Desc().cooperativeLevel);
    EXPECT_EQ(SX_MgrMedia::DEFAULT_STREAM_FLAGS, media->get_Desc().streamFlags);
    ASSERT_NE(nullptr, media->get_Desc().algorithm3D);
    EXPECT_TRUE(*media->get_Desc().algorithm3D == GUID_NULL);
    WAVEFORMATEX f = PrimaryFormat(d);
    EXPECT_EQ(22050u, f.nSamplesPerSec);
    EXPECT_EQ(2, f.nChannels);
    EXPECT_EQ(16, f.wBitsPerSample);
    EXPECT_NE(nullptr, d->get_Listener()) << "0x20090 asks for 3D control";

    // Without bits the primary buffer is left as the device made it.
    desc.primaryBits = 0;
    desc.cooperativeLevel = DSSCL_PRIORITY;
    ASSERT_EQ(1, media->Initialize(&desc));
    // The description still says 22050, but without bits it is ignored. The earlier format and the
    // listener are both gone, so nothing carries over from the first call.
    EXPECT_EQ(44100u, PrimaryFormat(d).nSamplesPerSec);
    EXPECT_EQ(nullptr, d->get_Listener());

    // Null reuses the description kept.
    ASSERT_EQ(1, media->Initialize(nullptr));
    EXPECT_EQ(DWORD(DSSCL_PRIORITY), media->get_Desc().cooperativeLevel);

    // A refused primary format fails the whole call.
    desc.primaryBits = 12;
    EXPECT_EQ(0, media->Initialize(&desc));

    DSoundNullSetDriverCount(0);
    // A valid depth again, so that the missing driver is the only reason left for the failure.
    desc.primaryBits = 16;
    EXPECT_EQ(0, media->Initialize(&desc));
}

TEST_F(Media, LoadReusesTheSlotOfAStoppedMedium)
{
    factory->Add("song.ogg", soundtest::EncodeOgg(2, 22050, 22050));
    factory->Add("short.wav", MarkedWave(100, 1)); // media stream whatever their size
    auto* d = Open(false);
    REF<SX_MgrMedia> media(new SX_MgrMedia(d));
    SX_MEDIA_DESC desc = Desc();
    desc.volume = -2000;
    desc.pan = 300;
    ASSERT_EQ(1, media->Initialize(&desc));

    // Load returns the index of the slot and leaves the sound reserved, so a second load cannot
    // take the same slot even though nothing plays yet.
    EXPECT_EQ(0, media->Load("song.ogg"));
    EXPECT_EQ(1, media->Load("song.ogg")) << "the first stays reserved";
    EXPECT_EQ(2, media->Load("short.wav"));
    ASSERT_EQ(3u, media->sounds.size());
    SX_StreamSound* first = media->GetSound(0);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(nullptr, media->GetSound(3));
    EXPECT_EQ(nullptr, media->GetSound(-1));
    EXPECT_EQ(-2000, first->get_Volume());
    EXPECT_EQ(300, first->get_Pan());
    EXPECT_STREQ("song.ogg", first->GetName());
    EXPECT_EQ(DWORD(SX_MgrMedia::DEFAULT_STREAM_FLAGS), first->get_Flags());

    EXPECT_EQ(-1, media->Load("missing.ogg"));
    EXPECT_EQ(3u, media->sounds.size()) << "a failed load does not grow the list";

    // Stop also ends the reservation, which frees slot 0 for the next load.
    EXPECT_EQ(1, first->Stop());
    // The new volume counts for later loads only: slot 0 gets -500 when it is loaded again, while
    // slot 1 keeps -2000.
    media->set_Volume(-500);
    EXPECT_EQ(0, media->Load("short.wav"));
    EXPECT_EQ(first, media->GetSound(0)) << "the same sound, loaded again";
    EXPECT_STREQ("short.wav", first->GetName());
    EXPECT_EQ(-500, first->get_Volume());
    EXPECT_EQ(-2000, media->GetSound(1)->get_Volume()) << "loaded media keep their volume";

    // A playing medium keeps its slot once its reservation is gone too.
    SX_StreamSound* playing = media->GetSound(1);
    REF<EventLog> log(new EventLog());
    playing->eventNotify = log.get();
    ASSERT_EQ(1, playing->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1)); // the stream thread has started the buffer
    // With the reservation gone, only the playing buffer keeps slot 1 in use. Slots 0 and 2 are
    // still reserved from their loads, so the next medium gets a new slot, 3.
    playing->SetReserved(false);
    EXPECT_EQ(3, media->Load("short.wav"));

    // A reference of the test's own, so that the sound can still be examined after the list is
    // emptied.
    REF<SX_StreamSound> held = media->sounds[0];
    media->StopAll();
    for (const REF<SX_StreamSound>& s : media->sounds)
        EXPECT_FALSE(s->IsBusy());
    media->FinalCleanup();
    EXPECT_TRUE(media->sounds.empty());
    EXPECT_EQ(nullptr, held->get_Buffer()) << "cleaned up, though still referenced";
}

TEST_F(Media, SetDeviceKeepsOrEndsTheMedia)
{
    factory->Add("song.wav", MarkedWave(50000, 2));
    auto* d = Open();
    auto* other = Open();
    REF<SX_MgrMedia> media(new SX_MgrMedia());
    EXPECT_EQ(-1, media->Load("song.wav")) << "no device yet";
    // The result is the device set by the call, so null is returned both here, where there is
    // none, and below, where a null device is refused and the old one stays.
    EXPECT_EQ(nullptr, media->set_Device(nullptr));
    EXPECT_EQ(d, media->set_Device(d));
    ASSERT_EQ(0, media->Load("song.wav"));
    REF<SX_StreamSound> kept = media->sounds[0];

    // Setting the device already in use changes nothing: the sound stays in the list with its
    // buffer.
    EXPECT_EQ(d, media->set_Device(d));
    EXPECT_EQ(1u, media->sounds.size());
    EXPECT_NE(nullptr, kept->get_Buffer());

    EXPECT_EQ(nullptr, media->set_Device(nullptr));
    EXPECT_EQ(d, media->get_Device());

    // A different device ends the media of the old one. The sounds are cleaned up and not merely
    // dropped, as the one still held has lost its buffer.
    EXPECT_EQ(other, media->set_Device(other));
    EXPECT_TRUE(media->sounds.empty());
    EXPECT_EQ(nullptr, kept->get_Buffer());
    ASSERT_EQ(0, media->Load("song.wav"));
    EXPECT_EQ(other, media->GetSound(0)->get_Device());
}

TEST_F(Media, MediaOfTheAutomaticManagerShareItsDevice)
{
    factory->Add("song.wav", MarkedWave(44100, 2));
    factory->Add("hit.wav", MarkedWave(441, 2));
    auto* m = Open<Exposed<SX_AutoSndMgr>>(false);
    REF<SX_MgrMedia> media(new SX_MgrMedia());
    // The device must be set first, since Initialize opens the device that the media manager was
    // given.
    media->set_Device(m);
    SX_MEDIA_DESC desc = Desc();
    desc.cooperativeLevel = DSSCL_PRIORITY;
    ASSERT_EQ(1, media->Initialize(&desc));
    ASSERT_EQ(0, media->Load("song.wav"));
    ASSERT_NE(nullptr, m->PlaySoundA("hit.wav", 0, 0, GUID_NULL, nullptr));
    // One is the streamed song and the other the sound played by name: both hang on the same
    // manager.
    EXPECT_EQ(2, m->ChainLength());
    EXPECT_EQ(m->get_DirectSound(), media->GetSound(0)->get_Device()->get_DirectSound());
}
