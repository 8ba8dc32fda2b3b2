// The process-wide sound manager over the sound library and the null sound
// output (virtual clock), the Sound item, and Item's network, sound and media
// members through a test item whose table is made of their rows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "dsoutput.h"
#include "frame_harness.h"
#include "item/itemsoundmembers.h"
#include "item/method/itemtimers.h"
#include "iotest.h"
#include "ixcallbackmgr.h"
#include "scripttest.h"
#include "scriptvalue.h"
#include "sounditem.h"
#include "soundmgr.h"
#include "soundtest_util.h"
#include "unititem.h"

using namespace itemtest;
using frameharness::FrameHarness;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
// A test item whose table is made of the network and sound rows, with two
// recorders for scripts: thread() keeps the thread it runs on, known(id)
// whether the manager still knows a sound handle.
class SoundItem : public Item
{
    LUMO_SCRIPT_CLASS(SoundItem, "SoundItem", Item, Item)
    SCRIVO_MEMBER_TABLE(SoundItem, Item)

public:
    // One entry for each thread() call, so a test can check both how often and where a script ran.
    std::vector<std::thread::id> threads;
    // One entry for each known(id) call, taken at the moment the script asks. This lets a test
    // look at the manager from inside a notification.
    std::vector<bool> known;
};

// Takes the network and sound rows as they are and appends the two recorders. The table is built
// once, on first use, and shared by all items of the class.
const script::MemberTable& SoundItem::scriptMemberTable()
{
    using M = script::Members<SoundItem>;
    static const script::MemberTable t = []
    {
        std::vector<script::MemberEntry> rows = itemNetSoundMemberRows();
        rows.push_back(M::method("thread",
                                 [](SoundItem& item, script::MemberArgs&)
                                 {
                                     item.threads.push_back(std::this_thread::get_id());
                                     return script::Ret::ok();
                                 }));
        rows.push_back(M::method("known",
                                 [](SoundItem& item, script::MemberArgs& a)
                                 {
                                     // The handle arrives as text and is read as 64 bits. Text
                                     // that doesn't start with a number would make stoll throw, so
                                     // scripts must pass a real handle.
                                     item.known.push_back(LM3D_SoundMgr::instance().FindSnd(std::stoll(std::string(a.text(0)))) != nullptr);
                                     return script::Ret::ok();
                                 }));
        return script::MemberTable::make<SoundItem, Item>(rows);
    }();
    return t;
}

// A mono 16-bit PCM wave of frames frames at rate, made by the sound
// tests' writer.
std::string waveFile(uint32_t frames, uint32_t rate = 22050)
{
    // The ramp is sized in bytes: a mono 16-bit frame takes two, so 11025 frames need 22050 bytes
    // and last half a second.
    const soundtest::Bytes b = soundtest::PcmWave(soundtest::Ramp(size_t(frames) * 2), 1, rate, 16);
    return std::string(b.begin(), b.end());
}

// A stereo Ogg Vorbis sine of frames frames at 22050 per second.
std::string oggFile(uint32_t frames)
{
    const soundtest::Bytes b = soundtest::EncodeOgg(2, 22050, frames);
    return std::string(b.begin(), b.end());
}

// A non-null value to stand for the device's window. No window is behind it, so it must not be
// passed to calls that need a real one.
HWND fakeWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x2000));
}

// Reads the attenuation in hundredths of a decibel. DirectSound volumes run from -10000 to 0, so
// the starting value 1 can't be mistaken for one that was read.
LONG volumeOf(SX_Sound* sound)
{
    LONG v = 1;
    EXPECT_EQ(DS_OK, sound->get_Buffer()->GetVolume(&v));
    return v;
}

LONG panOf(SX_Sound* sound)
{
    LONG v = 1;
    EXPECT_EQ(DS_OK, sound->get_Buffer()->GetPan(&v));
    return v;
}

// A null sound counts as not playing, so a lookup by handle can be passed in directly. A false
// result therefore doesn't tell a stopped sound from an unknown one.
bool playing(SX_Sound* sound)
{
    return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
}

// Waits for the device's worker to start a queued play (its real signal is
// the buffer's playing status).
bool waitPlaying(SX_Sound* sound)
{
    // The play is started on another thread, so the wait uses real time. The limit of 20 seconds
    // keeps a play that doesn't start from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!playing(sound) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return playing(sound);
}

// The manager is one object for the whole process. Each test therefore begins and ends with a
// cleanup and a default record, or sounds and settings would carry over into the next.
class SoundTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Chosen before anything starts a device. The previous choice is kept for TearDown.
        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        mgr().FinalCleanup();
        *param() = LM3D_SndParam{};
        // Set after the record was put back to its defaults, since those include a null window.
        param()->hWnd = fakeWindow();
        // Trace lines left by an earlier test would satisfy a later search for the same text.
        keepingprobe::g_traced.clear();
        // At 22050 frames a second, 11025 frames are 500 ms, 2205 are 100 ms and 4410 are 200 ms.
        // The expected durations below rest on these lengths.
        writeFile(dir / "half.wav", waveFile(11025)); // half a second
        writeFile(dir / "tenth.wav", waveFile(2205));
        writeFile(dir / "other.wav", waveFile(4410));
        writeFile(dir / "song.ogg", oggFile(4410));
    }
    // Sounds are stopped first, then the script events still queued are run while the tree with
    // their items exists. Only after that does the output go back and the tree come down.
    void TearDown() override
    {
        mgr().FinalCleanup();
        *param() = LM3D_SndParam{};
        // Some tests set this pointer to null or to a recorder on their own stack; the next test
        // needs the real manager again.
        g_SoundMgr = &mgr();
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
        DSoundSetOutput(m_oldOutput);
        UnitTest::TearDown();
    }

    // A Sound under window A. The headless windows have no native handle,
    // so the device is started first on the test's window.
    Sound* soundItem()
    {
        mgr().InitializeSound();
        auto* item = new Sound();
        item->setParent(windowA.get(), nullptr);
        return item;
    }
    static LM3D_SoundMgr& mgr() { return LM3D_SoundMgr::instance(); }
    // The manager's own record, not a copy: what a test writes here is what the next play reads.
    static LM3D_SndParam* param() { return mgr().GetSndParam(); }
    std::string path(const char* name) { return dir / name; }

    // Makes an item under window A that has run the given script, so that its variables and
    // handlers are in place before a sound names it as owner.
    SoundItem* owner(const char* script)
    {
        auto* item = new SoundItem();
        item->setName("owner");
        item->setParent(windowA.get(), nullptr);
        item->lml(script);
        return item;
    }
    static long number(Item* item, const char* var) { return std::stol(scripttest::var(item, var)); }
    // Runs the script events posted to the main thread.
    static size_t pumpEvents() { return ixcallbackmgr::getInstance()->pump(); }
    // Advances the null output until done() or a bound of mixed time, letting
    // the stream threads answer between steps.
    template <class Done> bool advanceUntil(Done done)
    {
        // Fetched once before the loop, so a play must have started the device already.
        IDirectSound8* ds = mgr().GetAutoSndMgr()->get_DirectSound();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            // The null output's clock moves only by what is mixed here, 512 frames a step. The
            // short sleep after it gives the stream threads real time to refill their buffers.
            DSoundNullAdvance(ds, 512, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Asked once more, so that a condition met right at the deadline still counts.
        return done();
    }

    TempDir dir;

private:
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
};
} // namespace

// The manager.

TEST_F(SoundTest, VolumeScalesCutTowardZero)
{
    // The sound values fit 10000 times the sixth root of the volume, cut to a whole number before
    // 10000 is taken off. For 0.5 the root is 0.890899, which gives 8908 and so -1092; for 0.25 it
    // gives 7937 and so -2063.
    struct Case
    {
        float volume;
        long sound;
    } sounds[] = {{1.0f, 0}, {0.5f, -1092}, {0.0f, -10000}, {0.25f, -2063}};
    for (const Case& c : sounds)
        EXPECT_EQ(LM3D_SoundMgr::SoundAttenuation(c.volume), c.sound) << c.volume;
    // Media scale in a straight line: the product of both volumes, less 1, times 10000. For 0.5
    // and 0.5 that is 0.25 - 1, or -7500.
    EXPECT_EQ(LM3D_SoundMgr::MediaAttenuation(1.0f, 1.0f), 0);
    EXPECT_EQ(LM3D_SoundMgr::MediaAttenuation(0.5f, 1.0f), -5000);
    EXPECT_EQ(LM3D_SoundMgr::MediaAttenuation(0.5f, 0.5f), -7500);
    EXPECT_EQ(LM3D_SoundMgr::MediaAttenuation(0.0f, 1.0f), -10000);
}

TEST_F(SoundTest, TheRecordAndTheDefault3DBufferStartAtTheirDefaults)
{
    const LM3D_SndParam p;
    EXPECT_EQ(p.fVolume, 1.0f);
    // This is DirectSound's volume control flag alone; a test that needs panning has to add that
    // flag itself.
    EXPECT_EQ(p.dwBufferFlags, 0x80u);
    EXPECT_EQ(p.nLoop, 0);
    EXPECT_EQ(p.bAutoReset, 1);
    EXPECT_EQ(p.fSndMaxVolume, 1.0f);
    EXPECT_EQ(p.fMediaMaxVolume, 1.0f);
    EXPECT_EQ(p.hWnd, nullptr);
    EXPECT_EQ(p.nReserved, 32);
    // Ten fields of four bytes lie before this one, which places it at byte 40.
    EXPECT_EQ(offsetof(LM3D_SndParam, fMediaMaxVolume), 40u) << "eleven 32-bit fields come first";
    const DS3DBUFFER* b = mgr().GetDefault3DBuffer();
    EXPECT_EQ(b->dwSize, 64u);
    EXPECT_EQ(b->dwInsideConeAngle, 360u);
    EXPECT_EQ(b->vConeOrientation.z, 1.0f);
    EXPECT_EQ(b->flMinDistance, 1.0f);
    EXPECT_EQ(b->flMaxDistance, 1.0e9f);
    EXPECT_EQ(g_SoundMgr, &mgr());
}

// With volume 0 the play returns before it starts a device. The automatic reset belongs to a real
// play, so the volume and pan written here stay although bAutoReset is on.
TEST_F(SoundTest, ASilentOneShotPlaysNothingAndKeepsTheRecord)
{
    param()->fVolume = 0.0f;
    param()->fPan = 0.5f;
    EXPECT_EQ(mgr().PlaySnd(path("half.wav").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(mgr().GetAutoSndMgr()->get_DirectSound(), nullptr) << "the device was started";
    EXPECT_EQ(param()->fVolume, 0.0f);
    EXPECT_EQ(param()->fPan, 0.5f);
}

TEST_F(SoundTest, ASoundStartsAtTheScaledVolumeAndPanAndTheRecordResets)
{
    // The sound's own volume is still 1, so the product is 0.5 and the attenuation -1092. The pan
    // scales in a straight line: -0.25 times 10000 is -2500.
    param()->fSndMaxVolume = 0.5f;
    param()->fPan = -0.25f;
    param()->dwBufferFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN; // the default has no pan control
    const int64_t id = mgr().PlaySnd(path("half.wav").c_str(), nullptr, nullptr);
    ASSERT_GT(id, 0);
    SX_Sound* sound = mgr().FindSnd(id);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(volumeOf(sound), -1092);
    EXPECT_EQ(panOf(sound), -2500);
    EXPECT_EQ(param()->fPan, 0.0f) << "reset after the play";
    EXPECT_EQ(param()->fSndMaxVolume, 0.5f) << "master volumes are not reset";
    // The wave itself lasts 500 ms and the tail adds another 500.
    EXPECT_EQ(mgr().GetDuration(id, 1), 1000) << "a one-shot carries the effects' half-second tail";
    EXPECT_EQ(mgr().GetDuration(id + 1000, 1), 0);
    bool marked = false;
    {
        // Other threads may add marks meanwhile, so the list is read under its lock.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        // The size test comes before substr because "|PlaySnd" is 8 characters long; a shorter
        // mark would make the start position wrap around.
        for (const std::string& m : keepingprobe::g_marks)
            marked = marked || (m.rfind("begin|", 0) == 0 && m.size() > 8 && m.substr(m.size() - 8) == "|PlaySnd");
    }
    EXPECT_TRUE(marked) << "the library's play is bracketed by the trace marks";

    // Without the reset the record stays from one play to the next.
    param()->bAutoReset = 0;
    param()->fVolume = 0.5f;
    param()->fSndMaxVolume = 1.0f;
    const int64_t a = mgr().PlaySnd(path("tenth.wav").c_str(), nullptr, nullptr);
    const int64_t b = mgr().PlaySnd(path("other.wav").c_str(), nullptr, nullptr);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(param()->fVolume, 0.5f);
    // The second play is the one checked: it can only have this volume if the first left the
    // record alone.
    EXPECT_EQ(volumeOf(mgr().FindSnd(b)), -1092);

    // Stopping by handle; unknown handles and 0 are ignored.
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(b)));
    mgr().StopSnd(0, nullptr);
    mgr().StopSnd(-5, nullptr);
    mgr().StopSnd(b, nullptr);
    EXPECT_FALSE(playing(mgr().FindSnd(b)));
}

TEST_F(SoundTest, AMissingFilePlaysNothing)
{
    // The two kinds report failure differently: 0 is no sound handle, while media ids start at 0
    // and so use -1.
    EXPECT_EQ(mgr().PlaySnd(path("missing.wav").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(mgr().PlayMedia(path("missing.wav").c_str(), nullptr, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1),
              -1);
}

TEST_F(SoundTest, ALoopingSoundStopsAfterItsCountAndTellsItsOwner)
{
    // The harness drives the clock that the loop's timer counts on; the sound device is not
    // advanced here.
    FrameHarness h(screen.get());
    SoundItem* item = owner("var ends = 0; void OnSoundLoopEnd() { ends += 1; }");
    param()->nLoop = 3;
    const int64_t id = mgr().PlaySnd(path("half.wav").c_str(), item, nullptr);
    ASSERT_GT(id, 0);
    SX_Sound* sound = mgr().FindSnd(id);
    ASSERT_TRUE(waitPlaying(sound));
    // The buffer itself loops without a count. The end comes from a timer on the owner that stops
    // the sound.
    EXPECT_TRUE(sound->get_PlayFlags() & DSBPLAY_LOOPING);

    Timeer* timer = nullptr;
    for (int i = 0; i < item->getChild()->size(); ++i)
        if (auto* t = dynamic_cast<Timeer*>((*item)[i]))
            timer = t;
    ASSERT_NE(timer, nullptr);
    // Three passes of 500 ms. The tail that GetDuration adds for a one-shot is not part of it.
    EXPECT_EQ(timer->getInterval(), 1500);
    // The timer first stops the sound through the property form of snd_stop, then calls the
    // owner's handler.
    EXPECT_EQ(timer->getStatement(), "snd_stop=" + std::to_string(id) + ";OnSoundLoopEnd();");

    // 14 frames of 100 ms make 1400, just short of the 1500 the timer waits; the two frames below
    // bring it to 1600, past the end.
    h.frames(14, 100);
    EXPECT_EQ(number(item, "ends"), 0);
    EXPECT_TRUE(playing(sound));
    h.frames(2, 100);
    EXPECT_EQ(number(item, "ends"), 1);
    EXPECT_FALSE(playing(sound));
}

TEST_F(SoundTest, AMediaLoopedTwiceStopsAndTellsItsOwnerOnceOnTheMainThread)
{
    SoundItem* item = owner("var ends = 0; var stops = 0; void OnMediaLoopEnd() { ends += 1; thread(); } "
                            "void OnStopMedia() { stops += 1; }");
    param()->nLoop = 2;
    const int64_t id = mgr().PlayMedia(path("song.ogg").c_str(), item, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
    ASSERT_GE(id, 0);
    EXPECT_EQ(param()->nLoop, 0) << "reset after the play";
    // The id a media play returns is also its number in the media manager.
    SX_StreamSound* media = mgr().GetMgrMedia()->GetSound(int(id));
    ASSERT_NE(media, nullptr);
    ixcallbackmgr* callbacks = ixcallbackmgr::getInstance();
    // The count of mixed frames is read first, so that only what is mixed from here on is held
    // against the two passes.
    const uint64_t mixedBefore = DSoundMixedFrames(mgr().GetAutoSndMgr()->get_DirectSound());
    // The end is noticed away from the script and arrives as a queued event, so a pending event is
    // the sign that the loops are over.
    ASSERT_TRUE(advanceUntil([&] { return callbacks->pending() > 0; }));
    EXPECT_FALSE(playing(media));
    // The song has 4410 frames, so two passes need at least 8820. More may be mixed before the
    // stop is seen.
    EXPECT_GE(DSoundMixedFrames(mgr().GetAutoSndMgr()->get_DirectSound()) - mixedBefore, 2u * 4410u)
        << "two passes of the media were mixed";
    EXPECT_EQ(number(item, "ends"), 0) << "script runs only on the main thread";
    pumpEvents();
    EXPECT_EQ(number(item, "ends"), 1);
    ASSERT_EQ(item->threads.size(), 1u);
    EXPECT_EQ(item->threads[0], std::this_thread::get_id());

    // Nothing follows: the stop reported to a listener without an owner.
    EXPECT_EQ(mgr().StopMedia(id, item), 1);
    pumpEvents();
    EXPECT_EQ(number(item, "ends"), 1);
    EXPECT_EQ(number(item, "stops"), 0);
}

TEST_F(SoundTest, StoppingAPlayingMediaTellsItsOwner)
{
    // Follows one listener through two stops. The first stop fires it and uses it up; the second
    // still returns 1 because the media exists, but queues nothing for the owner.
    SoundItem* item = owner("var stops = 0; void OnStopMedia() { stops += 1; }");
    const int64_t id = mgr().PlayMedia(path("half.wav").c_str(), item, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
    ASSERT_GE(id, 0);
    // The owner is told of a stop only if the media was playing, so the play has to be under way
    // first.
    ASSERT_TRUE(waitPlaying(mgr().GetMgrMedia()->GetSound(int(id))));
    EXPECT_EQ(mgr().StopMedia(id, item), 1);
    EXPECT_EQ(mgr().StopMedia(id + 7, item), 0) << "no such media";
    pumpEvents();
    EXPECT_EQ(number(item, "stops"), 1);
    EXPECT_EQ(mgr().StopMedia(id, item), 1);
    pumpEvents();
    EXPECT_EQ(number(item, "stops"), 1) << "a listener fires once";
}

TEST_F(SoundTest, LoadOnlyAndLoadThenRewindAndPlay)
{
    const int64_t id = mgr().PlayMedia(path("half.wav").c_str(), nullptr, 1, LM3D_MEDIA_LOAD, -1);
    ASSERT_GE(id, 0);
    SX_StreamSound* media = mgr().GetMgrMedia()->GetSound(int(id));
    EXPECT_FALSE(playing(media));
    // The second argument picks the kind, 0 for media and 1 for sounds. A media's duration is the
    // bare length, without the tail a sound of the same file has.
    EXPECT_EQ(mgr().GetDuration(id, 0), 500);
    EXPECT_EQ(mgr().GetDuration(id + 3, 0), 0);
    // Play and rewind without a load need an id of 0 or more.
    EXPECT_EQ(mgr().PlayMedia(path("half.wav").c_str(), nullptr, 1, LM3D_MEDIA_PLAY, -1), -1);
    EXPECT_FALSE(playing(media));
    // No file name is needed here: the id names the media that was loaded above.
    EXPECT_EQ(mgr().PlayMedia(nullptr, nullptr, 1, LM3D_MEDIA_RESET | LM3D_MEDIA_PLAY, id), id);
    EXPECT_TRUE(waitPlaying(media));
    mgr().StopAllMedia();
    EXPECT_FALSE(playing(media));
}

TEST_F(SoundTest, MaxVolumeOfMediaReachesThePlayingOnesOnly)
{
    const int64_t a = mgr().PlayMedia(path("half.wav").c_str(), nullptr, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
    const int64_t b = mgr().PlayMedia(path("other.wav").c_str(), nullptr, 1, LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY, -1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    SX_StreamSound* playingMedia = mgr().GetMgrMedia()->GetSound(int(a));
    SX_StreamSound* stopped = mgr().GetMgrMedia()->GetSound(int(b));
    ASSERT_TRUE(waitPlaying(playingMedia));
    ASSERT_TRUE(waitPlaying(stopped));
    // Stopped before the volume changes, so that one media is playing and the other only recorded
    // when it does.
    mgr().StopMedia(b, nullptr);
    // A last argument of 0 sets the master volume of media; 1 would set that of sounds.
    mgr().SetMaxVolume(0.5f, 0);
    EXPECT_EQ(playingMedia->get_Volume(), -5000);
    EXPECT_EQ(stopped->get_Volume(), 0) << "a recorded media that is not playing keeps its volume";
    EXPECT_EQ(param()->fMediaMaxVolume, 0.5f);
    EXPECT_TRUE(scripttest::traced("SetMaxVolume 0.500000\n"));
    EXPECT_EQ(mgr().GetMgrMedia()->get_Desc().volume, -5000) << "for later loads";

    // A factor of one media.
    mgr().SetMediaVolume(a, 0.5f);
    // The factor multiplies the master volume still in force: 0.5 times 0.5 is 0.25, which gives
    // -7500.
    EXPECT_EQ(playingMedia->get_Volume(), -7500);
    // Ids that name no media are passed over; these two calls only have to return.
    mgr().SetMediaVolume(-1, 0.5f);
    mgr().SetMediaVolume(a + 9, 0.5f);
}

TEST_F(SoundTest, MaxVolumeOfSoundsReachesThePooledSounds)
{
    const int64_t id = mgr().PlaySnd(path("half.wav").c_str(), nullptr, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(id)));
    // The pooled sound started at full volume and is scaled again while it plays, on the sounds'
    // root scale rather than the straight one of media.
    mgr().SetMaxVolume(0.5f, 1);
    EXPECT_EQ(param()->fSndMaxVolume, 0.5f);
    EXPECT_EQ(volumeOf(mgr().FindSnd(id)), -1092);
}

TEST_F(SoundTest, TheFactoryReadsThroughTheFileSystem)
{
    REF<LM3D_SndResFactory> factory(new LM3D_SndResFactory());
    // An empty name, a null name and a missing file all give null instead of an empty resource.
    EXPECT_EQ(factory->CreateRes("", 0), nullptr);
    EXPECT_EQ(factory->CreateRes(nullptr, 0), nullptr);
    EXPECT_EQ(factory->CreateRes(path("missing.wav").c_str(), 0), nullptr);
    const std::string bytes = waveFile(100);
    REF<VRes2Memory> res(factory->CreateRes(path("half.wav").c_str(), 0));
    ASSERT_NE(res.get(), nullptr);
    // The resource holds the whole file with its wave header, byte for byte as written to disk.
    EXPECT_EQ(res->Length(), waveFile(11025).size());
    EXPECT_EQ(std::memcmp(res->Ptr(), waveFile(11025).data(), res->Length()), 0);
    EXPECT_STREQ(res->Name(), path("half.wav").c_str());

    // A sound in a package and one in a memory file play too.
    writeFile(dir / "pk/sounds.lpk", xleaftest::lpk3Package({{"s/p.wav", bytes}}));
    const std::string packed = "lpack<" + (dir / "pk/sounds.lpk") + ">://s/p.wav";
    const int64_t fromPackage = mgr().PlaySnd(packed.c_str(), nullptr, nullptr);
    EXPECT_GT(fromPackage, 0);
    File mem;
    const std::string memName = dir / "mem/m.wav";
    // Registers the bytes under a path that doesn't exist on disk, so the play below can only
    // succeed through the memory file.
    mem.createFileByPointBuf(memName.c_str(), bytes.data(), int(bytes.size()));
    const int64_t fromMemory = mgr().PlaySnd(memName.c_str(), nullptr, nullptr);
    EXPECT_GT(fromMemory, 0);
    // 100 frames at 22050 a second are 4.5 ms, cut to 4, and the tail adds 500.
    EXPECT_EQ(mgr().GetDuration(fromMemory, 1), 504);
    // Memory files are kept outside this object, so the entry is removed by name.
    File::removeFromeMem(memName.c_str());
}

TEST_F(SoundTest, ReleasingFreeSoundsTellsScriptsFirst)
{
    // The handler asks the manager about the sound while the release is going on. This shows the
    // order of the two steps, which can't be seen once ReleaseFreeSnd has returned.
    SoundItem* item = owner("var notices = 0; var kept = 0; void NoticeFreeSnd() { notices += 1; known(kept); }");
    const int64_t id = mgr().PlaySnd(path("tenth.wav").c_str(), nullptr, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(id)));
    // The handle exists only after the play, so it is given to the script afterwards.
    item->lml(("kept = " + std::to_string(id) + ";").c_str());
    // A stopped sound is a free one, and only free sounds are released.
    mgr().StopSnd(id, nullptr);
    mgr().ReleaseFreeSnd();
    EXPECT_EQ(number(item, "notices"), 1);
    ASSERT_EQ(item->known.size(), 1u);
    EXPECT_TRUE(item->known[0]) << "the pool was cleaned before the scripts heard of it";
    EXPECT_EQ(mgr().FindSnd(id), nullptr);
    EXPECT_EQ(mgr().GetDuration(id, 1), 0);
}

TEST_F(SoundTest, TheListenerIsHandedToTheDevice)
{
    EXPECT_EQ(mgr().ApplyListener(), 0) << "no device yet: nothing";
    mgr().CommitListener();
    // The first play starts the device, and the listener exists only from then on.
    ASSERT_GT(mgr().PlaySnd(path("tenth.wav").c_str(), nullptr, nullptr), 0);
    IDirectSound3DListener* listener = mgr().GetAutoSndMgr()->get_Listener();
    ASSERT_NE(listener, nullptr);
    DS3DLISTENER* l = mgr().GetListener();
    // DirectSound reads the size field first and refuses a structure whose size is wrong; the one
    // read back below needs it too.
    l->dwSize = sizeof(DS3DLISTENER);
    l->vPosition = {1.0f, 2.0f, 3.0f};
    // Front and top have to be at right angles to each other to describe an orientation.
    l->vOrientFront = {0.0f, 0.0f, 1.0f};
    l->vOrientTop = {0.0f, 1.0f, 0.0f};
    l->flDistanceFactor = 1.0f;
    l->flRolloffFactor = 1.0f;
    l->flDopplerFactor = 1.0f;
    EXPECT_EQ(mgr().ApplyListener(), 0);
    mgr().CommitListener();
    DS3DLISTENER back{};
    back.dwSize = sizeof(back);
    ASSERT_EQ(listener->GetAllParameters(&back), DS_OK);
    // The structure read back was cleared first, so the 2 can only have come from the device.
    EXPECT_EQ(back.vPosition.y, 2.0f);
}

// The Sound item.

TEST_F(SoundTest, TheSoundItemsVolumeReadsBackThroughTheSixthPower)
{
    Ref<Sound> item = soundItem();
    EXPECT_EQ(item->getVolume(), 0.0) << "no sound yet";
    item->setSrc(path("half.wav").c_str());
    ASSERT_GT(item->getSoundId(), 0);
    SX_Sound* sound = mgr().FindSnd(item->getSoundId());
    // Here the cut comes after 10000 is taken off, unlike in SoundAttenuation: for 0.5 that is
    // -1091.01, cut to -1091. Reading back gives 0.8909 to the sixth power, about 0.500004, so the
    // written value doesn't return exactly.
    struct Case
    {
        float written;
        LONG attenuation;
        double read;
    } cases[] = {{1.0f, 0, 1.0}, {0.0f, -10000, 0.0}, {0.5f, -1091, 0.500004}};
    for (const Case& c : cases)
    {
        item->setVolume(c.written);
        EXPECT_EQ(volumeOf(sound), c.attenuation) << c.written;
        EXPECT_NEAR(item->getVolume(), c.read, 0.0000005) << c.written;
    }
    // The same through the script property.
    item->lml("volume = 0.5; var v = volume;");
    EXPECT_EQ(volumeOf(sound), -1091);
    EXPECT_NEAR(std::stod(scripttest::var(item.get(), "v")), 0.500004, 0.0000005);
    EXPECT_STREQ(item->getClassName(), "Sound");
}

TEST_F(SoundTest, TheSoundItemKeepsOnlyItsNewestSoundAndStopsItWhenDeleted)
{
    // This reference keeps the object alive after del(), so that its sound id can still be read at
    // the end.
    Ref<Sound> item = soundItem();
    item->setSrc(path("missing.wav").c_str());
    EXPECT_EQ(item->getSoundId(), 0);
    EXPECT_EQ(item->getVolume(), 0.0);

    item->setSrc(path("half.wav").c_str());
    const int64_t first = item->getSoundId();
    // A new source replaces the id the item holds but doesn't stop the sound that was playing.
    item->setSrc(path("other.wav").c_str());
    const int64_t second = item->getSoundId();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(first)));
    // Both must be playing before the deletion, otherwise the checks after it would not show which
    // one was stopped.
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(second)));

    EXPECT_TRUE(item->del());
    EXPECT_FALSE(playing(mgr().FindSnd(second))) << "deleting stops the sound";
    EXPECT_TRUE(playing(mgr().FindSnd(first))) << "the first one is not the item's any more";
    EXPECT_EQ(item->getSoundId(), 0);
}

TEST_F(SoundTest, ASoundTheManagerFreedIsNone)
{
    // The item still holds a handle the manager has dropped. Reading, setting and closing must
    // each cope with a lookup that finds nothing.
    Ref<Sound> item = soundItem();
    item->setSrc(path("tenth.wav").c_str());
    const int64_t id = item->getSoundId();
    ASSERT_TRUE(waitPlaying(mgr().FindSnd(id)));
    mgr().StopSnd(id, nullptr);
    mgr().ReleaseFreeSnd();
    EXPECT_EQ(item->getVolume(), 0.0);
    item->setVolume(1.0f);
    item->close();
    EXPECT_EQ(item->getSoundId(), 0);

    // Without a manager the source does nothing.
    g_SoundMgr = nullptr;
    // The item reaches the manager through the global pointer; with none, the id stays 0.
    item->setSrc(path("tenth.wav").c_str());
    EXPECT_EQ(item->getSoundId(), 0);
}

// Item's members.

namespace
{
// Records what the members ask of the manager.
class RecordingMgr : public C3DSoundMgr
{
public:
    // Hands out a record of its own, so what the members write can be checked without touching the
    // real manager's.
    LM3D_SndParam* GetSndParam() override { return &param; }
    DS3DBUFFER* GetDefault3DBuffer() override { return nullptr; }
    DS3DLISTENER* GetListener() override { return nullptr; }
    int ApplyListener() override { return 0; }
    int64_t PlaySnd(const char* file, Item* owner, SX_FX_EnvReverb*) override
    {
        // Logs the volume and window as they stand at the moment of the call, which shows whether
        // a member filled the record before it played.
        log.push_back("PlaySnd " + std::string(file) + (owner ? " owner" : "") + " v" +
                      std::to_string(param.fVolume) + " w" + std::to_string(uintptr_t(param.hWnd)));
        return 7;
    }
    int64_t PlayMedia(const char* file, Item*, int value, uint32_t flags, int64_t id) override
    {
        log.push_back("PlayMedia " + std::string(file) + " " + std::to_string(value) + " " + std::to_string(flags) +
                      " " + std::to_string(id));
        // Gives back the id it was handed, so a play without one returns -1, as a failed play
        // would.
        return id;
    }
    void StopSnd(int64_t id, Item*) override { log.push_back("StopSnd " + std::to_string(id)); }
    int StopMedia(int64_t id, Item*) override
    {
        log.push_back("StopMedia " + std::to_string(id));
        return 0;
    }
    void StopAllMedia() override {}
    void FinalCleanup() override {}
    void ReleaseFreeSnd() override {}
    void CommitListener() override {}
    void SetMaxVolume(float v, int which) override
    {
        log.push_back("SetMaxVolume " + std::to_string(v) + " " + std::to_string(which));
    }
    void SetMediaVolume(int64_t, float) override {}
    int GetDuration(int64_t, int) override { return 0; }
    SX_AutoSndMgr* GetAutoSndMgr() override { return nullptr; }

    LM3D_SndParam param;
    std::vector<std::string> log;
};

using Arg = std::variant<long, double, const char*>;

// An argument list of numbers and texts.
struct A
{
    // Takes a braced list, so a table of cases can spell out its arguments in place. The count is
    // kept beside them for failure messages and for rules that depend on it.
    A(std::initializer_list<Arg> list) : n(int(list.size()))
    {
        // The visitor picks the add overload for the type each entry holds, so a whole number, a
        // fraction and a text stay distinct.
        for (const Arg& v : list)
            std::visit([&](auto x) { args.add(x); }, v);
    }
    script::ARGS args;
    int n;
};

// Whether the member failed.
bool failed(Item* item, const char* member, const A& a)
{
    return item->fun(member, a.args).isError();
}
} // namespace

TEST_F(SoundTest, SoundMembersWriteTheRecordAndCallTheManager)
{
    FrameHarness h(screen.get()); // the fake clock: the media member's cost is 0 ms
    RecordingMgr rec;
    // The recorder lives on this test's stack, so the pointer must be moved off it before the test
    // returns.
    g_SoundMgr = &rec;
    SoundItem* item = owner("");
    // The order of the first two cases matters: snd_volume writes 0.25 to the record, the recorder
    // doesn't reset it, and so the play after it logs v0.250000. The long handle doesn't fit in 32
    // bits and must arrive whole, while a text that is no number becomes 0. Without arguments
    // snd_stop does nothing, but media_stop stops media 0.
    struct Case
    {
        const char* member;
        A args;
        std::vector<std::string> log;
    } cases[] = {
        {"snd_volume", A{0.25}, {}},
        {"snd", A{"a.wav"}, {"PlaySnd a.wav owner v0.250000 w0"}},
        {"snd_stop", A{"123456789012"}, {"StopSnd 123456789012"}},
        {"snd_stop", A{"abc"}, {"StopSnd 0"}},
        {"snd_stop", A{}, {}},
        {"snd_max_volume", A{0.5}, {"SetMaxVolume 0.500000 1"}},
        {"media_max_volume", A{0.25}, {"SetMaxVolume 0.250000 0"}},
        {"media", A{"m.ogg"}, {"PlayMedia m.ogg 1 3 -1"}},
        {"media_file", A{"m.ogg"}, {"PlayMedia m.ogg 1 1 -1"}},
        {"media_play", A{"m.ogg"}, {"PlayMedia m.ogg 1 2 -1"}},
        {"media_resume", A{"m.ogg"}, {"PlayMedia m.ogg 1 4 -1"}},
        {"media_play", A{}, {}},
        {"media_stop", A{}, {"StopMedia 0"}},
        {"media_stop", A{"4"}, {"StopMedia 4"}},
    };
    for (Case& c : cases)
    {
        rec.log.clear();
        EXPECT_FALSE(failed(item, c.member, c.args)) << c.member;
        EXPECT_EQ(rec.log, c.log) << c.member;
    }
    // Clears the volume the cases left behind, so that the pan and loop count below are seen
    // against defaults.
    rec.param = LM3D_SndParam{};
    rec.log.clear();
    failed(item, "snd_pan", A{-0.5});
    failed(item, "snd_loop", A{3L});
    EXPECT_EQ(rec.param.fPan, -0.5f);
    EXPECT_EQ(rec.param.nLoop, 3);
    EXPECT_TRUE(rec.log.empty()) << "the settings play nothing";
    EXPECT_TRUE(scripttest::traced("Play media cost time = 0\n"));

    // From gml, and the property form the loop-end timer uses.
    rec.log.clear();
    item->lml("snd_volume(0.5); snd(\"b.wav\"); snd_stop = \"42\";");
    EXPECT_EQ(rec.log, (std::vector<std::string>{"PlaySnd b.wav owner v0.500000 w0", "StopSnd 42"}));

    // Without a manager every member does nothing.
    g_SoundMgr = nullptr;
    // The members are now called with no manager set: they must still succeed, and the recorder
    // must hear nothing.
    rec.log.clear();
    for (const char* member : {"snd", "snd_stop", "snd_volume", "snd_pan", "snd_loop", "snd_max_volume",
                               "media_max_volume", "media", "media_file", "media_play", "media_resume",
                               "media_stop"})
        EXPECT_FALSE(failed(item, member, A{"1"})) << member;
    EXPECT_FALSE(failed(item, "media_stop", A{}));
    EXPECT_TRUE(rec.log.empty());
    g_SoundMgr = &mgr();
}

TEST_F(SoundTest, NetworkMembersSendByTheirCountRules)
{
    Ref<iotest::Wire> wire(new iotest::Wire());
    SoundItem* item = owner("");
    item->setName("n");
    item->setIo(wire.get());
    // The length is given because the data is sent with its closing zero, which a plain string
    // literal would lose here.
    const std::string ab("ab\0", 3);
    // The members differ in how they take a wrong count: tos fails, toc does nothing, and too and
    // tog show a box naming the first argument, if there is one. With the right count, tos and toc
    // send under the item's own name and too under ".". tos_new needs all four arguments.
    struct Case
    {
        const char* member;
        A args;
        bool error;
        std::vector<std::string> sent;
        std::string box;
    } cases[] = {
        {"tos", A{"f", "ab"}, false, {iotest::call("n", "f", ab)}, ""},
        {"tos", A{"f", "ab", "c"}, true, {}, ""},
        {"tos", A{"f"}, true, {}, ""},
        {"toc", A{"g", "ab"}, false, {iotest::call("n", "g", ab)}, ""},
        {"toc", A{"g", "ab", "c"}, false, {}, ""},
        {"too", A{"h", "ab"}, false, {iotest::call(".", "h", ab)}, ""},
        {"too", A{"only"}, false, {}, "脚本too,只支持两个参数:only\n"},
        {"too", A{}, false, {}, "脚本too,只支持两个参数:\n"},
        {"tog", A{"only", "x", "y"}, false, {}, "脚本tog,只支持两个参数:only\n"},
        {"tos_new", A{"room", "Cls", "f", "d"}, false, {}, ""},
        {"tos_new", A{"room", "Cls", "f"}, false, {}, ""},
    };
    for (Case& c : cases)
    {
        wire->sent.clear();
        boxes.clear();
        EXPECT_EQ(failed(item, c.member, c.args), c.error) << c.member << " " << c.args.n;
        // For tos_new only the number of calls is compared, not what they contain.
        if (std::string(c.member) != "tos_new")
            EXPECT_EQ(wire->sent, c.sent) << c.member << " " << c.args.n;
        else
            EXPECT_EQ(wire->sent.size(), c.args.n == 4 ? 1u : 0u) << "one TOSNEW call, or nothing";
        if (c.box.empty())
            EXPECT_TRUE(boxes.empty()) << c.member;
        else
        {
            ASSERT_EQ(boxes.size(), 1u) << c.member;
            EXPECT_EQ(boxes[0].text, c.box);
        }
    }

    EXPECT_FALSE(item->getAutoNetFunToAllSub());
    failed(item, "AutoNetFunToAllSub", A{1L});
    EXPECT_TRUE(item->getAutoNetFunToAllSub());
    // 256 is 0x100 with a low byte of 0, so it turns the flag off although the number isn't zero.
    failed(item, "AutoNetFunToAllSub", A{256L}); // the low byte
    EXPECT_FALSE(item->getAutoNetFunToAllSub());
    // The flag is off at this point and the first argument would turn it on; that it stays off
    // shows that a call with two arguments is ignored.
    failed(item, "AutoNetFunToAllSub", A{1L, 2L});
    EXPECT_FALSE(item->getAutoNetFunToAllSub());
    EXPECT_FALSE(failed(item, "outAllShar", A{}));

    // From gml.
    wire->sent.clear();
    item->lml("toc(\"g\", \"ab\");");
    EXPECT_EQ(wire->sent, std::vector<std::string>{iotest::call("n", "g", ab)});
}
