// The 3D and 2D sound items over the runtime's sound manager on the null
// sound output, with the item and system clocks set by the test: how often
// a 3D sound pushes its 3D parameters (counted on the DirectSound layer's
// buffer), the reverb's second sound, ending and auto-deletion, a forced
// check in the millisecond of the last push, the debug boxes on the null
// device, the media calls of the test item and the 2D sound's first second.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "dsoutput.h"
#include "lm3dmovabletest.h"
#include "lm3dnames.h"
#include "lm3dsound.h"
#include "soundmgr.h"
#include "sxsound.h"
#include "sxsoundfx.h"
#include "sxstreamsound.h"
#include "system.h"
#include "window.h"

namespace
{
// The time in milliseconds that TestClock reports. It stands still until Advance moves it, so "a
// second later" is exact in these tests.
int64_t g_now = 0;
int64_t TestClock()
{
    return g_now;
}

// A mono 16-bit PCM wave of that many frames at 22050 per second.
std::string Wave(uint32_t frames)
{
    // Writes the low byte first, as the RIFF format requires, whatever the byte order of the
    // machine.
    auto u32 = [](std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](std::string& s, uint16_t v)
    {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    // Two bytes for each mono frame: 2205 frames give 4410 bytes, a tenth of a second.
    const uint32_t bytes = frames * 2;
    std::string w = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so of the 44 header bytes 36 are counted.
    u32(w, 36 + bytes);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1); // PCM
    u16(w, 1);
    u32(w, 22050);
    // Bytes per second, followed by the bytes per frame and the bits per sample; the three have to
    // agree with the rate and the single channel above.
    u32(w, 22050 * 2);
    u16(w, 2);
    u16(w, 16);
    w += "data";
    u32(w, bytes);
    // A sawtooth that climbs from -8192 to 7936 over 64 frames and starts again, about 345 times a
    // second.
    for (uint32_t i = 0; i < frames; ++i)
        u16(w, uint16_t(int16_t((i % 64) * 256 - 8192)));
    return w;
}

// A null sound counts as not playing, so a handle whose sound has been freed can be passed through
// Find without a check.
bool Playing(SX_Sound* sound)
{
    return sound && (sound->get_Status() & DSBSTATUS_PLAYING) != 0;
}

LM3D_SoundMgr& Mgr()
{
    return LM3D_SoundMgr::instance();
}

// Tests keep handles and look the sound up each time, because the manager may free a sound in
// between; the result is then null.
SX_Sound* Find(int64_t handle)
{
    return Mgr().FindSnd(handle);
}

// Waits for the device's worker to start a queued play.
bool WaitPlaying(int64_t handle)
{
    // Measured in real time, because the worker does not run on the test clock. The 20 seconds
    // only bound a failing run; a normal wait ends as soon as the sound plays.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Playing(Find(handle)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Playing(Find(handle));
}

// Brings the one shared sound manager to a known state for each test and puts back every global it
// changes. Each test gets its own wave files, and both clocks start at the same time.
class SoundObjects : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The base class creates the window whose handle the sound manager is given below.
        MovableWindow::SetUp();
        // The output is chosen before the manager is initialized, and the former choice is kept
        // for TearDown.
        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        // The manager is a single instance that outlives a test, so sounds and settings of an
        // earlier one are cleared before it starts again.
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        Mgr().GetSndParam()->hWnd = hwnd;
        Mgr().InitializeSound();
        *Mgr().GetListener() = DS3DLISTENER{};
        g_now = 500000;
        Window::CURTIME = g_now;
        // From here on the system clock and the window clock read the same value; Advance keeps
        // them together.
        xsetClockSource(TestClock);
        // The process id in the name keeps test processes that run side by side out of each
        // other's files.
        m_dir = std::filesystem::temp_directory_path() / ("lm3dsound_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        // The long and the other file last four seconds, the short one a tenth, so that it can be
        // played to its end quickly.
        Write("long.wav", Wave(22050 * 4));
        Write("short.wav", Wave(2205));
        Write("other.wav", Wave(22050 * 4));
        // One static flag for all sounds, so a test that switched it on would affect the next one.
        LM3D_Sound::ISRENDER = 0;
    }
    void TearDown() override
    {
        LM3D_Sound::ISRENDER = 0;
        // The items go first, while the manager they stop their sounds through is still up.
        MovableWindow::TearDown();
        Mgr().FinalCleanup();
        *Mgr().GetSndParam() = LM3D_SndParam{};
        // One test sets this pointer to null; it is put back here for the tests that follow.
        g_SoundMgr = &Mgr();
        xsetClockSource(nullptr);
        DSoundSetOutput(m_oldOutput);
        std::error_code ec;
        // With the error code a failed removal is ignored and does not throw out of the teardown.
        std::filesystem::remove_all(m_dir, ec);
    }
    void Write(const char* name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a sound opens it.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
    }
    std::string Path(const char* name) { return (m_dir / name).string(); }
    // Both clocks move on.
    static void Advance(int64_t ms)
    {
        g_now += ms;
        Window::CURTIME = g_now;
    }
    // Mixes the null output until the sound has ended.
    static bool PlayOut(int64_t handle)
    {
        IDirectSound8* ds = Mgr().GetAutoSndMgr()->get_DirectSound();
        // Looks the sound up again on each round. The limit of 4000 rounds turns a sound that
        // never ends into a false result instead of a hang.
        for (int i = 0; i < 4000 && Playing(Find(handle)); ++i)
            DSoundNullAdvance(ds, 2048, nullptr);
        return !Playing(Find(handle));
    }
    static uint64_t Pushes(int64_t handle)
    {
        SX_Sound* sound = Find(handle);
        // Read from the buffer's own counter, so it counts what really reached the sound layer. A
        // handle without a sound gives 0.
        return sound ? DSound3DAllParameterSets(sound->get_3DBuffer()) : 0;
    }
    // The parameters in effect on the sound's buffer, deferred ones
    // committed first.
    static DS3DBUFFER Applied(int64_t handle)
    {
        DS3DBUFFER p{};
        // DirectSound wants the size filled in before it writes to the structure.
        p.dwSize = sizeof(p);
        SX_Sound* sound = Find(handle);
        IDirectSound3DBuffer* b = sound ? sound->get_3DBuffer() : nullptr;
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the empty structure is returned below.
        EXPECT_NE(b, nullptr);
        if (!b)
            return p;
        Mgr().CommitListener();
        b->GetAllParameters(&p);
        return p;
    }
    // A 3D sound at the position playing the file.
    LM3D_Sound* Sound3D(const char* file, K3Vector3 at = K3Vector3(1, 0, 0), const char* var = "s")
    {
        auto* s = MakeUnder<LM3D_Sound>(var);
        // The position comes before the source, because setting the source starts the sound and
        // pushes its parameters at once. That push counts as the first one in the tests.
        s->set_Pos(at);
        s->setSrc(Path(file).c_str());
        EXPECT_TRUE(WaitPlaying(s->get_Sound()));
        return s;
    }
    int LineDraws()
    {
        int n = 0;
        // Counts draws from buffers and from user memory alike, but only line lists, the form in
        // which a debug box is drawn.
        for (const D3D9NullCall& c : log())
            n += (c.kind == D3D9_CALL_DRAW || c.kind == D3D9_CALL_DRAW_UP) && c.primitiveType == D3DPT_LINELIST;
        return n;
    }

    std::filesystem::path m_dir;

private:
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
};
} // namespace

TEST_F(SoundObjects, ANewSoundHasTheDefault3DParametersAndPlaysAsA3DBuffer)
{
    auto* s = MakeUnder<LM3D_Sound>("s");
    const DS3DBUFFER& p = s->get_3DParam();
    // The size of DS3DBUFFER. Both cone angles at 360 degrees make the sound equally loud in all
    // directions, whatever the outside volume.
    EXPECT_EQ(p.dwSize, 64u);
    EXPECT_EQ(p.dwInsideConeAngle, 360u);
    EXPECT_EQ(p.dwOutsideConeAngle, 360u);
    EXPECT_EQ(p.vConeOrientation.z, 1.0f);
    EXPECT_EQ(p.lConeOutsideVolume, -10000);
    EXPECT_EQ(p.flMinDistance, 4.0f);
    EXPECT_EQ(p.flMaxDistance, 10.0f);
    EXPECT_EQ(s->get_AutoDelete(), 1);
    EXPECT_EQ(s->get_LastCheck(), g_now);
    EXPECT_EQ(s->get_Volume(), 0.0f) << "no sound yet";

    // Set before there is a sound, so the values have to be kept by the item and go out with the
    // first push. Both are exact in a float, which allows the exact comparison.
    Run("s.MinDistance = 2.5; s.MaxDistance = 30; s.loopcount = 0; a = s.MinDistance; b = s.MaxDistance;");
    EXPECT_EQ(Var("a")->to_double(), 2.5);
    EXPECT_EQ(Var("b")->to_double(), 30.0);
    s->set_Pos(K3Vector3(3, 4, 5));
    s->setSrc(Path("long.wav").c_str());
    ASSERT_GT(s->get_Sound(), 0);
    ASSERT_TRUE(WaitPlaying(s->get_Sound()));
    EXPECT_EQ(s->get_ReverbSound(), 0);
    const DS3DBUFFER applied = Applied(s->get_Sound());
    EXPECT_EQ(applied.vPosition.x, 3.0f) << "pushed at once with the world position";
    EXPECT_EQ(applied.vPosition.z, 5.0f);
    EXPECT_EQ(applied.flMinDistance, 2.5f);
    EXPECT_EQ(applied.flMaxDistance, 30.0f);
    EXPECT_EQ(Pushes(s->get_Sound()), 1u);
    EXPECT_EQ(Mgr().GetSndParam()->b3D, 0) << "the manager's description is back at its defaults";

    // The volume, linear in hundredths of a decibel.
    Run("s.volume = 0.5; v = s.volume;");
    EXPECT_NEAR(Var("v")->to_double(), 0.5, 1e-6);
    // Half volume is (0.5 - 1) * 10000 = -5000, and full volume is 0.
    EXPECT_EQ(Find(s->get_Sound())->get_Volume(), -5000);
    s->set_Volume(1.0f);
    EXPECT_EQ(Find(s->get_Sound())->get_Volume(), 0);
}

// Goes through three cases: standing still, moving close to the listener, and moving the same way
// far from it.
TEST_F(SoundObjects, AStillSoundPushesOnceASecondAndAMovingOneNearTheListenerEveryFrame)
{
    LM3D_Sound* s = Sound3D("long.wav");
    const int64_t h = s->get_Sound();
    ASSERT_EQ(Pushes(h), 1u);
    // Still: ten frames of 100 ms reach exactly one second, which is not yet
    // more than a second.
    for (int i = 0; i < 10; ++i)
    {
        Advance(100);
        s->update();
    }
    EXPECT_EQ(Pushes(h), 1u);
    // Now 1100 ms have passed since the first push, so one is due. The ten frames that follow
    // again add up to exactly 1000 and bring none.
    Advance(100);
    s->update();
    EXPECT_EQ(Pushes(h), 2u);
    for (int i = 0; i < 10; ++i)
    {
        Advance(100);
        s->update();
    }
    EXPECT_EQ(Pushes(h), 2u);

    // Moving 0.05 a frame, a unit from the listener: a push every frame.
    for (int i = 1; i <= 5; ++i)
    {
        Advance(16);
        s->set_Pos(K3Vector3(1.0f + 0.05f * float(i), 0, 0));
        s->update();
        EXPECT_EQ(Pushes(h), 2u + unsigned(i)) << i;
    }
    const DS3DBUFFER p = Applied(h);
    // Five moves of 0.05 from x = 1. The raw speed is 0.05 / 0.016, about 3.1 units a second, and
    // smoothing keeps the pushed velocity below it.
    EXPECT_FLOAT_EQ(p.vPosition.x, 1.25f);
    EXPECT_GT(p.vVelocity.x, 0.0f) << "the smoothed velocity follows the motion";
    EXPECT_LT(p.vVelocity.x, 0.05f / 0.016f);

    // The same motion beyond six units of the listener is below the
    // threshold of 0.5: only the second brings a push.
    Mgr().GetListener()->vPosition = {100, 0, 0};
    const uint64_t before = Pushes(h);
    // All five moves together come to 0.25, so even their sum stays under the threshold.
    for (int i = 1; i <= 5; ++i)
    {
        Advance(16);
        s->set_Pos(K3Vector3(1.25f + 0.05f * float(i), 0, 0));
        s->update();
    }
    EXPECT_EQ(Pushes(h), before);
    // With the five frames of 16 ms this makes 1080 ms since the last push, more than a second.
    Advance(1000);
    s->update();
    EXPECT_EQ(Pushes(h), before + 1);
}

TEST_F(SoundObjects, AForcedCheckInTheMillisecondOfThePushKeepsTheVelocity)
{
    LM3D_Sound* s = Sound3D("long.wav");
    const int64_t h = s->get_Sound();
    Advance(100);
    s->set_Pos(K3Vector3(2, 0, 0));
    s->update();
    const D3DVECTOR v = s->get_3DParam().vVelocity;
    // One unit in 100 ms is a speed of 10; a tenth of it is added to the velocity of 0, which
    // gives 1.
    ASSERT_NEAR(v.x, 0.1f * 10.0f, 1e-4) << "one unit in 0.1 s, a tenth taken";
    const uint64_t pushes = Pushes(h);
    // The manager's broadcast in the same millisecond.
    s->set_Pos(K3Vector3(3, 0, 0));
    // No time has passed since the last push, so a speed from this move would mean dividing by
    // zero. The old velocity has to stay as it is while the position is still updated.
    Run("s.NoticeFreeSnd();");
    EXPECT_EQ(Pushes(h), pushes + 1) << "a forced check pushes";
    EXPECT_TRUE(std::isfinite(s->get_3DParam().vVelocity.x));
    EXPECT_EQ(s->get_3DParam().vVelocity.x, v.x);
    EXPECT_EQ(s->get_3DParam().vPosition.x, 3.0f) << "the position follows all the same";
    EXPECT_EQ(Applied(h).vPosition.x, 3.0f);
}

TEST_F(SoundObjects, WithAReverbDescriptionTwoSoundsStartAndCloseAllStopsBoth)
{
    SX_FX_EnvReverb reverb{};
    reverb.preset = 9;
    auto* s = MakeUnder<LM3D_Sound>("s");
    // Given before the source, because setSrc decides at that moment whether to start a second
    // sound.
    s->SetEnvReverb(&reverb);
    s->setSrc(Path("long.wav").c_str());
    const int64_t dry = s->get_Sound(), wet = s->get_ReverbSound();
    ASSERT_GT(dry, 0);
    ASSERT_GT(wet, 0);
    EXPECT_NE(dry, wet);
    ASSERT_TRUE(WaitPlaying(dry));
    ASSERT_TRUE(WaitPlaying(wet));
    s->CloseAll();
    EXPECT_EQ(s->get_Sound(), 0);
    EXPECT_EQ(s->get_ReverbSound(), 0);
    // The item has forgotten its handles, so the old ones are used to see that the sounds
    // themselves stopped.
    EXPECT_FALSE(Playing(Find(dry)));
    EXPECT_FALSE(Playing(Find(wet)));

    // InitAll forgets the description: the next source plays one sound.
    s->InitAll();
    s->setSrc(Path("long.wav").c_str());
    EXPECT_GT(s->get_Sound(), 0);
    EXPECT_EQ(s->get_ReverbSound(), 0);
}

// The first sound is known to be playing before the source changes, so finding it silent
// afterwards shows that it was stopped.
TEST_F(SoundObjects, ASecondSourceReleasesTheFirstSounds)
{
    LM3D_Sound* s = Sound3D("long.wav");
    const int64_t first = s->get_Sound();
    s->setSrc(Path("other.wav").c_str());
    const int64_t second = s->get_Sound();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(WaitPlaying(second));
    EXPECT_FALSE(Playing(Find(first))) << "the first sound was stopped, not left playing unowned";
}

TEST_F(SoundObjects, AnEndedSoundDeletesItsItemUnlessAutoDeleteIsOff)
{
    // The two settings of auto-delete, and whether the item is still there after its sound has
    // ended.
    struct Row
    {
        int autoDelete;
        bool kept;
    };
    for (const Row& row : {Row{1, false}, Row{0, true}})
    {
        SCOPED_TRACE(row.autoDelete);
        LM3D_Sound* s = Sound3D("short.wav");
        // Keeps the object alive after it deletes itself, so its state can still be read.
        script::VREFT<LM3D_Sound> hold(s);
        s->set_AutoDelete(row.autoDelete);
        const int64_t h = s->get_Sound();
        // Plays the sound to its end without moving the clocks, so the item has had no reason to
        // look yet.
        ASSERT_TRUE(PlayOut(h));
        Advance(500);
        s->update();
        EXPECT_TRUE(s->isActive()) << "the end is seen at the next push";
        EXPECT_EQ(s->get_Sound(), h);
        // 1100 ms after the first push the check is due. The handle is dropped in both rows; only
        // the item's own fate differs.
        Advance(600);
        s->update();
        EXPECT_EQ(s->get_Sound(), 0);
        EXPECT_EQ(s->isActive(), row.kept);
        if (!row.kept)
            continue;
        // Kept: silent until a new source, which plays again.
        Advance(2000);
        s->update();
        EXPECT_TRUE(s->isActive());
        s->setSrc(Path("long.wav").c_str());
        EXPECT_TRUE(WaitPlaying(s->get_Sound()));
        s->del();
    }
    // A file the manager cannot play: the item goes at its next update.
    auto* missing = MakeUnder<LM3D_Sound>();
    script::VREFT<LM3D_Sound> hold(missing);
    missing->setSrc(Path("none.wav").c_str());
    EXPECT_EQ(missing->get_Sound(), 0);
    missing->update();
    EXPECT_TRUE(missing->isDestroyed());
}

// Checked through the manager with the saved handle, since it is the sound and not the item that
// has to be silent.
TEST_F(SoundObjects, DeletingTheItemStopsItsSound)
{
    LM3D_Sound* s = Sound3D("long.wav");
    const int64_t h = s->get_Sound();
    EXPECT_TRUE(s->del());
    EXPECT_FALSE(Playing(Find(h)));
}

TEST_F(SoundObjects, TheDebugBoxesFollowIsRenderAndTheTestSoundAlwaysDrawsIts)
{
    LM3D_Sound* playing = Sound3D("long.wav", K3Vector3(1, 0, 0), "s");
    auto* silent = MakeUnder<LM3D_Sound>("q");
    auto* circling = MakeUnder<LM3D_TestSound>("t");
    k3d::_LightList lights;
    auto renderAll = [&]
    {
        ClearLog();
        int drawn = 0;
        // The sum counts the items that report themselves rendered, which they do even when they
        // draw no box. The boxes are counted separately from the device log.
        for (LM3D_Sound* s : {static_cast<LM3D_Sound*>(playing), silent, static_cast<LM3D_Sound*>(circling)})
            drawn += s->OnRender(LM3D_Device::GetDevice(), 1, 0, lights);
        EXPECT_EQ(drawn, 3);
        return LineDraws();
    };
    EXPECT_EQ(renderAll(), 1) << "IsRender 0: only the test sound";
    // The property belongs to the class: setting it through s switches the boxes on for all
    // sounds, and setting it through q switches them off again. The silent item draws none in
    // either case.
    Run("s.IsRender = 1;");
    EXPECT_EQ(LM3D_Sound::ISRENDER, 1);
    EXPECT_EQ(renderAll(), 2) << "the sound that holds a sound, and the test sound";
    Run("q.IsRender = 0;");
    EXPECT_EQ(renderAll(), 1);
    playing->setVisible(false);
    EXPECT_EQ(playing->OnRender(LM3D_Device::GetDevice(), 1, 0, lights), 0);
    // The distance is stored squared, 3 becoming 9.
    Run("s.CheckUpdateDis = 3;");
    EXPECT_EQ(LM3D_Sound::CHECKUPDATEDIS_POW, 9.0f);
}

TEST_F(SoundObjects, TheTestSoundCirclesTheOriginByTheDeviceTimer)
{
    // A device timer whose time the test sets directly.
    class Clock : public k3d::SeriesTimer
    {
    public:
        uint64_t GetTime() override { return now; }
        uint64_t now = 0;
    };
    auto* clock = new Clock();
    LM3D_Device::GetDevice()->set_MgrTimer(clock);
    // The device now holds the timer, so the test gives up its own reference. The bare pointer
    // stays usable until the device is given a null timer at the end.
    clock->Release();
    auto* t = MakeUnder<LM3D_TestSound>("t");
    // This item has no sound, and with auto-delete on it would go at its first update.
    t->set_AutoDelete(0);
    for (const uint64_t ms : {0ull, 1000ull, 2500ull})
    {
        clock->now = ms;
        t->update();
        const K3Matrix4& w = t->get_WorldMatrix();
        // The angle is the time in seconds, taken as radians, on a circle of radius 5: at 0 ms the
        // item is at x = 5, z = 0, and at 1000 ms at about x = 2.70, z = 4.21.
        EXPECT_NEAR(w._41, 5.0 * std::cos(double(ms) * 0.001), 1e-4) << ms;
        EXPECT_NEAR(w._43, 5.0 * std::sin(double(ms) * 0.001), 1e-4) << ms;
        EXPECT_EQ(w._42, 0.0f);
    }
    LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
}

TEST_F(SoundObjects, MediaStopsOneByIdOrAllWithMinusOne)
{
    MakeUnder<LM3D_TestSnd>("t");
    Run(("a = t.MmPlay(\"" + Path("long.wav") + "\"); b = t.MmPlay(\"" + Path("other.wav") + "\");").c_str());
    const long a = Var("a")->to_long(), b = Var("b")->to_long();
    // Media ids start at 0 and a failure is negative, unlike the sound handles, where 0 means no
    // sound.
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_NE(a, b);
    SX_StreamSound* ma = Mgr().GetMgrMedia()->GetSound(int(a));
    SX_StreamSound* mb = Mgr().GetMgrMedia()->GetSound(int(b));
    // Both have to be playing before anything is stopped, or the silence checked later would prove
    // nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(Playing(ma) && Playing(mb)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(Playing(ma) && Playing(mb));

    Run("t.MmSetVolGlobal(0.5); t.MmSetVol(a, 0.5);");
    EXPECT_EQ(Mgr().GetSndParam()->fMediaMaxVolume, 0.5f);
    // The global and the single volume multiply: 0.5 * 0.5 = 0.25, and (0.25 - 1) * 10000 = -7500.
    EXPECT_EQ(ma->get_Volume(), -7500);
    Run("t.MmStop(a);");
    EXPECT_FALSE(Playing(ma));
    EXPECT_TRUE(Playing(mb)) << "only that media";
    Run("t.MmStop(-1);");
    EXPECT_FALSE(Playing(mb));
    Run("e = t.MmPlay(\"missing.wav\"); t.ErPlay();");
    EXPECT_LT(Var("e")->to_long(), 0);
}

TEST_F(SoundObjects, TheMediaTestItemOwnsAReverbOfSetting9)
{
    LM3D_TestSnd t;
    ASSERT_NE(t.get_Reverb(), nullptr);
    EXPECT_EQ(t.get_Reverb()->preset, 9);
    EXPECT_EQ(t.get_MgrFx()->GetFxCount(), 1u);
}

// A 2D sound is not asked whether it has ended during its first second. The rows show the two ways
// past that: waiting until the second is over, or the broadcast, which asks at once.
TEST_F(SoundObjects, A2DSoundThatEndsEarlyGoesAfterItsFirstSecondOrAtTheBroadcast)
{
    struct Row
    {
        const char* how;
        bool notice;
    };
    for (const Row& row : {Row{"waiting", false}, Row{"broadcast", true}})
    {
        SCOPED_TRACE(row.how);
        auto* s = MakeUnder<LM3D_Sound2D>("d");
        // The item destroys itself in both rows; this reference keeps it readable afterwards.
        script::VREFT<LM3D_Sound2D> hold(s);
        s->setSrc(Path("short.wav").c_str());
        const int64_t h = s->GetId();
        ASSERT_GT(h, 0);
        EXPECT_EQ(s->get_StartTime(), g_now);
        ASSERT_TRUE(WaitPlaying(h));
        ASSERT_TRUE(PlayOut(h));
        // Half a second after the start, with the sound already over, the item has to stay.
        Advance(500);
        s->OnUpdate(1);
        ASSERT_TRUE(s->isActive()) << "within its first second";
        if (row.notice)
        {
            Run("d.NoticeFreeSnd();");
            EXPECT_TRUE(s->isDestroyed());
            EXPECT_EQ(s->GetId(), 0);
            continue;
        }
        Advance(500);
        s->OnUpdate(1);
        EXPECT_TRUE(s->isActive()) << "a second is not more than a second";
        // 1001 ms after the start, the first moment that is more than a second.
        Advance(1);
        s->OnUpdate(1);
        EXPECT_TRUE(s->isDestroyed());
    }
    // Still playing after the second: it stays; without a sound it goes.
    auto* s = MakeUnder<LM3D_Sound2D>("d");
    script::VREFT<LM3D_Sound2D> hold(s);
    s->setSrc(Path("long.wav").c_str());
    ASSERT_TRUE(WaitPlaying(s->GetId()));
    // Well past the first second, but the sound is still playing, so age alone does not remove the
    // item.
    Advance(2000);
    s->OnUpdate(1);
    EXPECT_TRUE(s->isActive());
    s->del();
    auto* none = MakeUnder<LM3D_Sound2D>();
    script::VREFT<LM3D_Sound2D> holdNone(none);
    // Never given a source, so it does not get the first second and goes at its first update.
    none->OnUpdate(1);
    EXPECT_TRUE(none->isDestroyed());
}

TEST_F(SoundObjects, SoundsWhosePoolFreedThemAreForgotten)
{
    LM3D_Sound* s = Sound3D("short.wav");
    // Otherwise the item would be deleted along with its ended sound, and it could not be seen to
    // go on without one.
    s->set_AutoDelete(0);
    const int64_t h = s->get_Sound();
    ASSERT_TRUE(PlayOut(h));
    // The manager's clean-up: the broadcast drops the ended sound, then
    // the pool frees it.
    Mgr().ReleaseFreeSnd();
    // The item has to drop the handle before the pool frees the sound. Its volume then reads 0, as
    // for an item that never had a sound.
    EXPECT_EQ(s->get_Sound(), 0);
    EXPECT_EQ(Find(h), nullptr);
    EXPECT_EQ(s->get_Volume(), 0.0f);
    EXPECT_TRUE(s->isActive());
    // Without a manager a source plays nothing.
    g_SoundMgr = nullptr;
    // The source is accepted without a crash and the handle stays 0. TearDown puts the manager
    // pointer back.
    s->setSrc(Path("long.wav").c_str());
    EXPECT_EQ(s->get_Sound(), 0);
}
