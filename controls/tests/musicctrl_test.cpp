// The music control over a recording sound manager on the fake frame clock:
// cross-fades driven by the control's own timers, the reversal of a fade,
// the change time, the one-shot sounds, refused file names, and copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ctrlpage.h"
#include "dsoutput.h"
#include "ixcallbackmgr.h"
#include "lumofile.h"
#include "musicctrl/musicctrl.h"
#include "scrivomembers.h"
#include "soundmgr.h"

using namespace ctrltest;

namespace
{
// A sound manager that plays nothing and keeps what it was asked: media
// started (ids from 100 up), their last volumes, the media and sounds
// stopped, and the settings record.
class RecordingSoundMgr : public C3DSoundMgr
{
public:
    LM3D_SndParam* GetSndParam() override { return &param; }
    DS3DBUFFER* GetDefault3DBuffer() override { return &buffer; }
    DS3DLISTENER* GetListener() override { return &listener; }
    int ApplyListener() override { return 0; }
    int64_t PlaySnd(const char*, Item*, SX_FX_EnvReverb*) override { return 0; }
    int64_t PlayMedia(const char* file, Item* owner, int unused, uint32_t flags, int64_t id) override
    {
        played.push_back(file);
        owners.push_back(owner);
        loopsAtPlay.push_back(param.nLoop);
        EXPECT_EQ(unused, 1);
        EXPECT_EQ(flags, uint32_t(LM3D_MEDIA_LOAD | LM3D_MEDIA_PLAY));
        EXPECT_EQ(id, -1);
        const int64_t media = nextId++;
        volumes[media] = 1.0f;
        return media;
    }
    void StopSnd(int64_t id, Item*) override { stoppedSounds.push_back(id); }
    int StopMedia(int64_t id, Item* owner) override
    {
        EXPECT_NE(owner, nullptr);
        stoppedMedia.push_back(id);
        return 1;
    }
    void StopAllMedia() override {}
    void FinalCleanup() override {}
    void ReleaseFreeSnd() override {}
    void CommitListener() override {}
    void SetMaxVolume(float, int) override {}
    void SetMediaVolume(int64_t id, float factor) override { volumes[id] = factor; }
    int GetDuration(int64_t, int) override { return 0; }
    SX_AutoSndMgr* GetAutoSndMgr() override { return nullptr; }

    bool stopped(int64_t id) const
    {
        return std::find(stoppedMedia.begin(), stoppedMedia.end(), id) != stoppedMedia.end();
    }

    LM3D_SndParam param;
    DS3DBUFFER buffer{};
    DS3DLISTENER listener{};
    int64_t nextId = 100;
    std::vector<std::string> played;
    std::vector<Item*> owners;
    std::vector<int32_t> loopsAtPlay;
    std::map<int64_t, float> volumes;
    std::vector<int64_t> stoppedMedia;
    std::vector<int64_t> stoppedSounds;
};

// The one-shot sound item of the 3D plug-in as the control reaches it: its
// interface name, its source and its "GetId".
class FakeSound2D : public Item
{
    LUMO_SCRIPT_CLASS(FakeSound2D, "LM3D_Sound2D", Item, Item)
    SCRIVO_MEMBER_TABLE(FakeSound2D, Item)

public:
    void setSrc(const char* text) override { source = text ? text : ""; }
    std::string source;
    static inline long nextId = 7000000000L;
};

const script::MemberTable& FakeSound2D::scriptMemberTable()
{
    using M = script::Members<FakeSound2D>;
    static const script::MemberTable t = script::MemberTable::make<FakeSound2D, Item>({
        M::method("GetId", [](FakeSound2D&, script::MemberArgs&)
                  { return script::Ret::integer(FakeSound2D::nextId); }),
    });
    return t;
}

// A plain item under the same script name, without the sound interface.
class NotASound : public Item
{
    LUMO_SCRIPT_CLASS(NotASound, "NotASound", Item, Item)
};

class Music : public ControlPage
{
protected:
    void SetUp() override
    {
        ControlPage::SetUp();
        m_oldMgr = g_SoundMgr;
        g_SoundMgr = &sound;
        music = dynamic_cast<MusicCtrl*>(build("<MusicCtrl name=music/>", "music"));
        ASSERT_NE(music, nullptr);
    }
    void TearDown() override
    {
        g_SoundMgr = m_oldMgr;
        ControlPage::TearDown();
    }
    // An argument: a number or a text.
    struct Arg
    {
        Arg(long n) : number(n) {}
        Arg(int n) : number(n) {}
        Arg(const char* t) : text(t) {}
        long number = 0;
        const char* text = nullptr;
    };
    script::CFUNRESULT call(const char* name, std::initializer_list<Arg> args = {})
    {
        script::ARGS a;
        for (const Arg& v : args)
            if (v.text)
                a.add(v.text);
            else
                a.add(v.number);
        return ControlPage::call(music, name, a);
    }
    static long number(const script::CFUNRESULT& r) { return r.hasValue() ? r.value()->to_long() : -99; }
    const MusicCtrlData& channel(int c) { return music->m_channels[static_cast<size_t>(c)]; }
    float volume(int64_t id) { return sound.volumes.at(id); }
    // Plays name on channel c and lets its fade-in finish.
    int64_t playFull(const char* name, int c = 0)
    {
        music->PlaySingleMusic(name, c);
        frames->frames(1, static_cast<uint64_t>(channel(c).m_changeTime));
        frames->frame();
        return channel(c).m_soundId;
    }

    RecordingSoundMgr sound;
    MusicCtrl* music = nullptr;

private:
    C3DSoundMgr* m_oldMgr = nullptr;
};

TEST_F(Music, ANewControlHasTwoIdleChannelsAndItsChangeTimeIsReadAndSetPerChannel)
{
    ASSERT_EQ(music->m_channels.size(), size_t(MusicCtrl::MUSICNUM));
    for (const MusicCtrlData& d : music->m_channels)
    {
        EXPECT_EQ(d.m_soundId, -1);
        EXPECT_EQ(d.m_lastSoundId, -1);
        EXPECT_EQ(d.m_changeTime, 5000);
        EXPECT_TRUE(d.m_musicName.empty());
    }
    EXPECT_EQ(number(call("GetChangeTime", {0})), 5000);
    EXPECT_FALSE(call("SetChangeTime", {1, 1200}).isError());
    EXPECT_EQ(number(call("GetChangeTime", {1})), 1200);
    EXPECT_EQ(number(call("GetChangeTime", {0})), 5000);

    // Channels outside 0 and 1, and missing arguments.
    EXPECT_EQ(number(call("GetChangeTime", {2})), 0);
    EXPECT_EQ(number(call("GetChangeTime", {-1})), 0);
    EXPECT_EQ(number(call("GetChangeTime")), 0);
    EXPECT_TRUE(call("SetChangeTime", {2, 100}).isError());
    EXPECT_TRUE(call("SetChangeTime", {0}).isError());
    for (const char* method : {"PlaySingleMusic", "StopSingleMusic", "StopSnd", "timer_MusicChange_Now"})
        EXPECT_TRUE(call(method).isError()) << method;
    EXPECT_EQ(number(call("PlaySnd")), 0);
    EXPECT_FALSE(call("StopAllMusic").isError());
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(Music, MusicStartsSilentOnChannel0AndFadesInOverTheChangeTime)
{
    sound.param.nLoop = 3;
    EXPECT_FALSE(call("PlaySingleMusic", {"music/town.ogg"}).isError());
    ASSERT_EQ(sound.played, (std::vector<std::string>{"music/town.ogg"}));
    EXPECT_EQ(sound.owners[0], music);
    EXPECT_EQ(sound.loopsAtPlay[0], 100000);
    const int64_t id = channel(0).m_soundId;
    EXPECT_EQ(id, 100);
    EXPECT_EQ(channel(0).m_musicName, "music/town.ogg");
    EXPECT_EQ(volume(id), 0.0f);
    EXPECT_EQ(channel(1).m_soundId, -1);

    frames->frames(1, 2500);
    EXPECT_FLOAT_EQ(volume(id), 0.5f);
    EXPECT_FLOAT_EQ(channel(0).m_volume, 0.5f);
    frames->frames(1, 2500);
    EXPECT_FLOAT_EQ(volume(id), 1.0f);
    EXPECT_FLOAT_EQ(channel(0).m_volume, 1.0f);
    // The first music replaced nothing, so nothing is stopped.
    frames->frames(3, 1000);
    EXPECT_TRUE(sound.stoppedMedia.empty());
    EXPECT_FLOAT_EQ(volume(id), 1.0f);
}

TEST_F(Music, TheEndTimersAloneFinishBothFades)
{
    const int64_t a = playFull("a.ogg", 1);
    music->PlaySingleMusic("b.ogg", 1);
    const int64_t b = channel(1).m_soundId;
    // Without the step timers only the end timers move the volumes.
    music->killtimer("MCNow1");
    music->killtimer("MCPre1");
    frames->frames(1, 4999);
    EXPECT_EQ(volume(b), 0.0f);
    EXPECT_FALSE(sound.stopped(a));
    frames->frames(1, 1);
    EXPECT_EQ(volume(b), 1.0f);
    EXPECT_EQ(channel(1).m_volume, 1.0f);
    EXPECT_TRUE(sound.stopped(a));
    EXPECT_EQ(channel(1).m_lastSoundId, -1);
}

TEST_F(Music, ANewMusicCrossFadesAndAThirdStopsTheOneFadingOutAtOnce)
{
    const int64_t a = playFull("a.ogg");
    ASSERT_FLOAT_EQ(volume(a), 1.0f);
    music->PlaySingleMusic("b.ogg", 0);
    const int64_t b = channel(0).m_soundId;
    EXPECT_NE(b, a);
    EXPECT_EQ(channel(0).m_lastSoundId, a);
    EXPECT_EQ(channel(0).m_lastMusicName, "a.ogg");

    frames->frames(1, 2000);
    EXPECT_FLOAT_EQ(volume(b), 0.4f);
    EXPECT_FLOAT_EQ(volume(a), 0.6f);
    EXPECT_FALSE(sound.stopped(a));

    // c replaces b; a, still fading out, stops at once; b fades out from 0.4.
    music->PlaySingleMusic("c.ogg", 0);
    const int64_t c = channel(0).m_soundId;
    EXPECT_TRUE(sound.stopped(a));
    EXPECT_EQ(channel(0).m_lastSoundId, b);
    EXPECT_FLOAT_EQ(channel(0).m_lastVolume, 0.4f);
    EXPECT_EQ(volume(c), 0.0f);

    // b at 0.4 fades out in 2000 ms: below 0.05 it is stopped and forgotten.
    frames->frames(1, 1000);
    EXPECT_FLOAT_EQ(volume(b), 0.2f);
    frames->frames(1, 1000);
    EXPECT_TRUE(sound.stopped(b));
    EXPECT_EQ(channel(0).m_lastSoundId, -1);
    EXPECT_TRUE(channel(0).m_lastMusicName.empty());
    EXPECT_FALSE(sound.stopped(c));
    EXPECT_FLOAT_EQ(volume(c), 0.4f);
}

TEST_F(Music, PlayingTheCurrentMusicChangesNothingAndTheOneFadingOutComesBack)
{
    const int64_t a = playFull("a.ogg");
    music->PlaySingleMusic("a.ogg", 0);
    EXPECT_EQ(sound.played.size(), 1u);
    EXPECT_EQ(channel(0).m_soundId, a);

    music->PlaySingleMusic("b.ogg", 0);
    const int64_t b = channel(0).m_soundId;
    frames->frames(1, 1000); // b at 0.2, a at 0.8
    music->PlaySingleMusic("a.ogg", 0);
    EXPECT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(channel(0).m_soundId, a);
    EXPECT_FLOAT_EQ(channel(0).m_volume, 0.8f);
    EXPECT_EQ(channel(0).m_lastSoundId, b);
    EXPECT_FLOAT_EQ(channel(0).m_lastVolume, 0.2f);
    EXPECT_TRUE(sound.stoppedMedia.empty());

    // a fades in from 0.8 over 1000 ms; b fades out from 0.2 over 1000 ms.
    frames->frames(1, 500);
    EXPECT_FLOAT_EQ(volume(a), 0.9f);
    EXPECT_FLOAT_EQ(volume(b), 0.1f);
    frames->frames(1, 500);
    EXPECT_FLOAT_EQ(volume(a), 1.0f);
    EXPECT_TRUE(sound.stopped(b));
    EXPECT_FALSE(sound.stopped(a));
}

TEST_F(Music, FadeTimesFollowTheVolumeReached)
{
    struct Case
    {
        float volume;
        bool in;
        int changeTime;
        int expected;
    } const cases[] = {
        {0.4f, true, 5000, 3000}, {0.4f, false, 5000, 2000}, {0.0f, true, 5000, 5000}, {1.0f, true, 5000, 0},
        {0.0f, false, 5000, 0},   {0.33f, false, 1000, 330}, {0.5f, true, 999, 499},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MusicCtrl::GetChangeTime(c.volume, c.in, c.changeTime), c.expected)
            << c.volume << (c.in ? " in " : " out ") << c.changeTime;
    EXPECT_EQ(MusicCtrl::GetTimerName(1, true), (std::pair<std::string, std::string>{"MCNow1", "EndMCNow1"}));
    EXPECT_EQ(MusicCtrl::GetTimerName(0, false),
              (std::pair<std::string, std::string>{"MCPre0", "EndMCPre0"}));
}

TEST_F(Music, StoppingAChannelResetsItsChangeTimeBeforeTheFadeOut)
{
    ASSERT_FALSE(call("SetChangeTime", {1, 1000}).isError());
    const int64_t a = playFull("a.ogg", 1);
    ASSERT_FLOAT_EQ(volume(a), 1.0f);
    EXPECT_FALSE(call("StopSingleMusic", {1}).isError());
    EXPECT_EQ(number(call("GetChangeTime", {1})), 5000);
    EXPECT_EQ(channel(1).m_soundId, -1);
    EXPECT_EQ(channel(1).m_lastSoundId, a);

    // Over 5000 ms, not the 1000 ms set before.
    frames->frames(1, 1000);
    EXPECT_FLOAT_EQ(volume(a), 0.8f);
    EXPECT_FALSE(sound.stopped(a));
    frames->frames(4, 1000);
    EXPECT_TRUE(sound.stopped(a));
    EXPECT_EQ(channel(1).m_lastSoundId, -1);
}

TEST_F(Music, StopAllFadesEveryChannelOut)
{
    const int64_t a = playFull("a.ogg", 0);
    const int64_t b = playFull("b.ogg", 1);
    EXPECT_FALSE(call("StopAllMusic").isError());
    EXPECT_EQ(channel(0).m_lastSoundId, a);
    EXPECT_EQ(channel(1).m_lastSoundId, b);
    frames->frames(5, 1000);
    EXPECT_TRUE(sound.stopped(a));
    EXPECT_TRUE(sound.stopped(b));
}

TEST_F(Music, StepsAndEndsNeedTheirChannelTheirMusicAndTheManager)
{
    // Nothing playing yet.
    EXPECT_TRUE(call("timer_MusicChange_Now", {0, 50}).isError());
    EXPECT_TRUE(call("timer_MusicChange_Pre", {0, 50}).isError());
    for (const char* end : {"EndMCNow0_c", "EndMCNow1_c", "EndMCPre0_c", "EndMCPre1_c"})
        EXPECT_TRUE(call(end).isError()) << end;

    music->PlaySingleMusic("a.ogg", 1);
    const int64_t a = channel(1).m_soundId;
    EXPECT_TRUE(call("timer_MusicChange_Now", {2, 50}).isError());
    EXPECT_TRUE(call("timer_MusicChange_Now", {1}).isError());
    EXPECT_FALSE(call("timer_MusicChange_Now", {1, 30}).isError());
    EXPECT_FLOAT_EQ(volume(a), 0.3f);
    EXPECT_FALSE(call("EndMCNow1_c").isError());
    EXPECT_FLOAT_EQ(volume(a), 1.0f);
    EXPECT_FLOAT_EQ(channel(1).m_volume, 1.0f);
    EXPECT_TRUE(call("EndMCNow0_c").isError());

    g_SoundMgr = nullptr;
    EXPECT_TRUE(call("timer_MusicChange_Now", {1, 30}).isError());
    EXPECT_TRUE(call("EndMCNow1_c").isError());
    music->PlaySingleMusic("b.ogg", 0);
    EXPECT_TRUE(channel(0).m_musicName.empty());
    EXPECT_FALSE(call("StopSnd", {5}).isError());
    g_SoundMgr = &sound;
    EXPECT_TRUE(sound.stoppedSounds.empty());
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST_F(Music, FileNamesThatLeaveTheGameFoldersAreRefused)
{
    for (const char* name : {"/etc/passwd", "../music/a.ogg", "music/../../a.ogg", "music\\..\\..\\a.ogg",
                             "C:\\music\\a.ogg", "\\music\\a.ogg", "..", ""})
    {
        EXPECT_FALSE(call("PlaySingleMusic", {name}).isError()) << name;
        EXPECT_EQ(number(call("PlaySnd", {name})), 0) << name;
    }
    EXPECT_TRUE(sound.played.empty());
    EXPECT_EQ(channel(0).m_soundId, -1);
    // Names that merely contain dots are fine.
    music->PlaySingleMusic("music/a..b.ogg", 0);
    EXPECT_EQ(sound.played, (std::vector<std::string>{"music/a..b.ogg"}));
}

TEST_F(Music, OneShotSoundsGoThroughSound2DItemsAndStopThroughTheManager)
{
    // Without a "sound2d" class nothing starts.
    ASSERT_FALSE(script::ScrivoObject::hasClass("sound2d"));
    EXPECT_EQ(number(call("PlaySnd", {"snd/click.wav"})), 0);

    // An item of that name without the sound interface is dropped.
    script::ScrivoObject::addClass("sound2d", new NotASound());
    EXPECT_EQ(number(call("PlaySnd", {"snd/click.wav"})), 0);
    ASSERT_NE((*music)[0], nullptr);
    EXPECT_TRUE((*music)[0]->isDestroyed());

    script::ScrivoObject::addClass("sound2d", new FakeSound2D());
    EXPECT_EQ(number(call("PlaySnd", {"snd/click.wav"})), FakeSound2D::nextId);
    script::ScrivoObject::removeClass("sound2d");
    FakeSound2D* child = nullptr;
    for (int i = 0; (*music)[i]; ++i)
        if (auto* s = dynamic_cast<FakeSound2D*>((*music)[i]))
            child = s;
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->source, "snd/click.wav");

    sound.param.hWnd = reinterpret_cast<HWND>(uintptr_t(0x1234));
    EXPECT_FALSE(call("StopSnd", {FakeSound2D::nextId}).isError());
    EXPECT_EQ(sound.stoppedSounds, (std::vector<int64_t>{FakeSound2D::nextId}));
    EXPECT_EQ(sound.param.hWnd, windowA->getHWnd());
}

// A mono 16-bit PCM wave of the given frames at 22050 per second, a ramp.
std::string waveBytes(uint32_t frames)
{
    std::string out;
    auto put32 = [&out](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&out](uint16_t v)
    {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    };
    const uint32_t data = frames * 2;
    out += "RIFF";
    put32(36 + data);
    out += "WAVEfmt ";
    put32(16);
    put16(1);         // PCM
    put16(1);         // mono
    put32(22050);     // frames per second
    put32(22050 * 2); // bytes per second
    put16(2);         // block
    put16(16);        // bits
    out += "data";
    put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        put16(static_cast<uint16_t>((i * 37) & 0x3fff));
    return out;
}

// The runtime's own sound manager over the null sound output, with music
// files named relative to the runtime's current folder.
class MusicOverTheSoundManager : public ControlPage
{
protected:
    void SetUp() override
    {
        ControlPage::SetUp();
        std::string name = (std::filesystem::temp_directory_path() / "musicctrl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        m_folder = name + "/";
        std::filesystem::create_directories(m_folder + "music");
        for (const char* file : {"music/a.wav", "music/b.wav"})
            std::ofstream(m_folder + file, std::ios::binary) << waveBytes(22050);
        m_oldCurPath = File::getCurPath() ? File::getCurPath() : "";
        File::setCurPath(m_folder.c_str());

        m_oldOutput = DSoundSetOutput(DSOUND_OUTPUT_NULL);
        m_oldMgr = g_SoundMgr;
        mgr().FinalCleanup();
        *mgr().GetSndParam() = LM3D_SndParam{};
        mgr().GetSndParam()->hWnd = reinterpret_cast<HWND>(uintptr_t(0x2000));
        mgr().InitializeSound();
        g_SoundMgr = &mgr();
        music = dynamic_cast<MusicCtrl*>(build("<MusicCtrl name=music/>", "music"));
        ASSERT_NE(music, nullptr);
    }
    void TearDown() override
    {
        mgr().FinalCleanup();
        *mgr().GetSndParam() = LM3D_SndParam{};
        g_SoundMgr = m_oldMgr;
        // The stop notices the media posted for the control hold it.
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
        DSoundSetOutput(m_oldOutput);
        File::setCurPath(m_oldCurPath.c_str());
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        ControlPage::TearDown();
    }
    static LM3D_SoundMgr& mgr() { return LM3D_SoundMgr::instance(); }
    SX_StreamSound* media(int64_t id) { return mgr().GetMgrMedia()->GetSound(static_cast<int>(id)); }
    static bool playing(SX_StreamSound* s) { return s && (s->get_Status() & DSBSTATUS_PLAYING) != 0; }
    // Waits for the device's worker to start a queued play (its real
    // signal is the buffer's playing status).
    static bool waitPlaying(SX_StreamSound* s)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!playing(s) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return playing(s);
    }

    MusicCtrl* music = nullptr;

private:
    std::string m_folder;
    std::string m_oldCurPath;
    DSOUND_OUTPUT m_oldOutput = DSOUND_OUTPUT_AUTO;
    C3DSoundMgr* m_oldMgr = nullptr;
};

TEST_F(MusicOverTheSoundManager, TheFadesReachTheMediaAndTheReplacedMusicStops)
{
    music->PlaySingleMusic("music/a.wav", 0);
    const int64_t a = music->m_channels[0].m_soundId;
    ASSERT_GE(a, 0);
    ASSERT_TRUE(waitPlaying(media(a)));
    EXPECT_EQ(media(a)->get_Volume(), -10000);
    frames->frames(1, 2500);
    EXPECT_EQ(media(a)->get_Volume(), -5000);
    frames->frames(1, 2500);
    EXPECT_EQ(media(a)->get_Volume(), 0);

    music->PlaySingleMusic("music/b.wav", 0);
    const int64_t b = music->m_channels[0].m_soundId;
    ASSERT_GE(b, 0);
    EXPECT_NE(b, a);
    ASSERT_TRUE(waitPlaying(media(b)));
    frames->frames(1, 2500);
    EXPECT_EQ(media(a)->get_Volume(), -5000);
    EXPECT_EQ(media(b)->get_Volume(), -5000);
    frames->frames(1, 2500);
    EXPECT_FALSE(playing(media(a)));
    EXPECT_TRUE(playing(media(b)));
    EXPECT_EQ(media(b)->get_Volume(), 0);
    EXPECT_EQ(music->m_channels[0].m_lastSoundId, -1);
}

TEST(MusicCtrlCopy, ACopyHasChannelRecordsOfItsOwn)
{
    const MusicCtrlData fresh;
    EXPECT_EQ(fresh.m_soundId, -1);
    EXPECT_EQ(fresh.m_lastSoundId, -1);
    EXPECT_EQ(fresh.m_volume, 0.0f);
    EXPECT_EQ(fresh.m_lastVolume, 0.0f);
    EXPECT_TRUE(fresh.m_musicName.empty());
    EXPECT_TRUE(fresh.m_lastMusicName.empty());
    EXPECT_EQ(fresh.m_changeTime, 5000);

    script::VREFT<MusicCtrl> music(new MusicCtrl());
    music->m_channels.resize(2);
    music->m_channels[1].m_musicName = "town.ogg";
    script::VREFT<MusicCtrl> copy(new MusicCtrl(*music));
    music->m_channels[1].m_musicName = "battle.ogg";
    EXPECT_EQ(copy->m_channels[1].m_musicName, "town.ogg");
    *music = *copy;
    EXPECT_EQ(music->m_channels[1].m_musicName, "town.ogg");
    EXPECT_EQ((*copy)[0], nullptr);
}
} // namespace
