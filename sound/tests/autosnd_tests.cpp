// The automatic sound manager: copies per name, the name limit and its
// eviction, volume, clean-up and queued plays.
#include "sxplay_util.h"

using namespace sxplay;

namespace
{
// Checks how the automatic sound manager hands out, reuses and drops sounds asked for by name.
// SetUp gives the factory a maker that answers any name and opens a manager, which the tests reach
// through m; Play asks it for a plain sound without 3D. A returned sound is reserved until its
// Stop, and most checks follow from that: busy copies are not handed out again, and busy names are
// not evicted. The factory's request counter shows when a name was really loaded.
class AutoSnd : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // Any name is a short mono sound, different per name.
        factory->maker = [](const std::string& name) { return MarkedWave(200 + uint32_t(name.size()), 1); };
        m = Open<Exposed<SX_AutoSndMgr>>();
    }

    // Null means the manager refused or could not load the name. The tests count on that answer,
    // so it is passed on unchecked.
    SX_StaticSound* Play(const std::string& name, DWORD flags = 0)
    {
        return m->PlaySoundA(name.c_str(), flags, 0, GUID_NULL, nullptr);
    }

    static std::string Name(int i) { return "snd" + std::to_string(i) + ".wav"; }

    Exposed<SX_AutoSndMgr>* m = nullptr;
};
} // namespace

TEST_F(AutoSnd, ThirtyTwoCopiesPerNameShareOneReader)
{
    // Reserved copies cannot be handed out twice, so each turn of the loop must give a sound not
    // seen before, while all of them share the first one's reader.
    std::vector<SX_StaticSound*> copies;
    for (int i = 0; i < SX_AutoSndMgr::COPIES; ++i)
    {
        SX_StaticSound* s = Play("hit.wav");
        ASSERT_NE(nullptr, s) << "copy " << i;
        EXPECT_TRUE(s->IsReserved());
        EXPECT_TRUE(s->IsBusy());
        for (SX_StaticSound* other : copies)
            EXPECT_NE(other, s);
        copies.push_back(s);
    }
    EXPECT_EQ(1, factory->requests.load()) << "loaded once, duplicated after";
    for (SX_StaticSound* s : copies)
        EXPECT_EQ(copies[0]->get_Reader(), s->get_Reader());
    EXPECT_EQ(nullptr, Play("hit.wav")) << "the 33rd concurrent copy";
    EXPECT_EQ(SX_AutoSndMgr::COPIES, m->ChainLength());

    // A stopped copy is handed out again, from the start.
    Advance(m, 100);
    // The sounds were moved on before this Stop, so a position of 0 after the next play shows a
    // restart and not a sound that never moved. One Stop frees one copy, hence the second request
    // is refused again.
    EXPECT_EQ(1, copies[5]->Stop());
    EXPECT_EQ(copies[5], Play("hit.wav"));
    EXPECT_EQ(0.0f, copies[5]->GetPosition());
    EXPECT_EQ(nullptr, Play("hit.wav"));

    // A copy that has finished playing stays reserved until its Stop.
    Advance(m, 1000);
    // Running out of samples clears the playing bit but not the reservation. Stop then returns 0,
    // as nothing was playing, and yet makes the copy available; for copy 5, still playing, it
    // returned 1.
    EXPECT_EQ(0u, copies[7]->get_Status() & DSBSTATUS_PLAYING);
    EXPECT_EQ(nullptr, Play("hit.wav"));
    EXPECT_EQ(0, copies[7]->Stop());
    EXPECT_EQ(copies[7], Play("hit.wav"));
}

TEST_F(AutoSnd, NamesDifferingInCaseAreTwoEntries)
{
    SX_StaticSound* lower = Play("hit.wav");
    SX_StaticSound* upper = Play("Hit.wav");
    ASSERT_TRUE(lower && upper);
    EXPECT_NE(lower->get_Reader(), upper->get_Reader());
    EXPECT_EQ(2u, m->PoolSize());
    EXPECT_EQ(2, factory->requests.load());
}

TEST_F(AutoSnd, MissingNamesAreNotPooled)
{
    // Without a maker the factory has nothing for these names. A failure must leave neither a pool
    // entry nor a sound in the device's chain, so the second request reaches the factory again.
    factory->maker = nullptr;
    EXPECT_EQ(nullptr, Play("missing.wav"));
    EXPECT_EQ(nullptr, Play("missing.wav"));
    EXPECT_EQ(2, factory->requests.load()) << "asked again each time";
    EXPECT_EQ(0u, m->PoolSize());
    EXPECT_EQ(0, m->ChainLength());
    EXPECT_EQ(nullptr, m->PlaySoundA(nullptr, 0, 0, GUID_NULL, nullptr));
}

TEST_F(AutoSnd, AFullPoolEvictsTheOldestIdleName)
{
    // Held, so that an evicted sound's address cannot come back for a new one.
    std::vector<REF<SX_StaticSound>> sounds;
    for (int i = 0; i < 256; ++i)
    {
        sounds.emplace_back();
        sounds.back() = Play(Name(i));
        ASSERT_NE(nullptr, sounds.back().get()) << i;
    }
    EXPECT_EQ(256u, m->PoolSize());

    // Every name busy: a new one is refused before it is even loaded.
    const int asked = factory->requests.load();
    // The unchanged request count shows that room is looked for before loading: with 256 busy
    // names there is nothing to evict.
    EXPECT_EQ(nullptr, Play("new0.wav"));
    EXPECT_EQ(asked, factory->requests.load());
    EXPECT_EQ(256u, m->PoolSize());
    for (SX_StaticSound* s : sounds)
        ASSERT_EQ(1, m->CheckSndOk(s));

    // Name 0 stays busy; 1 and 2 go idle, and 1 is played again (and
    // stopped) after 2, so 2 is now the oldest idle name.
    sounds[1]->Stop();
    // Idle order is now 1, 2. Playing and stopping 1 once more moves it behind 2, so the next new
    // name must push out 2, although 1 was the first to be stopped.
    sounds[2]->Stop();
    ASSERT_EQ(sounds[1].get(), Play(Name(1)));
    sounds[1]->Stop();
    ASSERT_NE(nullptr, Play("new1.wav"));
    EXPECT_EQ(256u, m->PoolSize());
    EXPECT_EQ(1, m->CheckSndOk(sounds[0]));
    EXPECT_EQ(1, m->CheckSndOk(sounds[1]));
    EXPECT_EQ(0, m->CheckSndOk(sounds[2])) << "evicted";

    // Name 1 is the last idle one and goes now. The pool stays at 256 because each new name
    // replaces an evicted one, and after this all are busy again.
    ASSERT_NE(nullptr, Play("new2.wav"));
    EXPECT_EQ(0, m->CheckSndOk(sounds[1]));
    EXPECT_EQ(nullptr, Play("new3.wav")) << "busy names only again";
    EXPECT_EQ(256u, m->PoolSize());
}

TEST_F(AutoSnd, VolumeGoesToPlaysAndToBusySounds)
{
    // Volumes are in hundredths of a decibel, so -1500 is 15 dB down. A play takes the manager's
    // volume as it starts; ApplySndVolume is needed for sounds already busy.
    m->set_SndVolume(-1500);
    SX_StaticSound* a = Play("a.wav");
    SX_StaticSound* b = Play("b.wav");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(-1500, a->get_Volume());
    b->Stop();
    m->set_SndVolume(-2000);
    m->ApplySndVolume();
    EXPECT_EQ(-2000, a->get_Volume());
    EXPECT_EQ(-1500, b->get_Volume()) << "idle sounds wait for their next play";
    // The same object comes back, now with -2000: the value it missed while idle arrives with the
    // play.
    EXPECT_EQ(b, Play("b.wav"));
    EXPECT_EQ(-2000, b->get_Volume());
}

TEST_F(AutoSnd, CleanFreeSndForgetsIdleNames)
{
    SX_StaticSound* busy = Play("busy.wav");
    SX_StaticSound* idle = Play("idle.wav");
    ASSERT_TRUE(busy && idle);
    idle->Stop();
    m->CleanFreeSnd();
    EXPECT_EQ(1u, m->PoolSize());
    EXPECT_EQ(1, m->CheckSndOk(busy));
    EXPECT_EQ(0, m->CheckSndOk(idle));
    EXPECT_EQ(1, m->ChainLength()) << "the idle name's sounds are gone";

    // This sound is linked to the manager's device chain but was not made by name. CheckSndOk asks
    // about the pool, so it answers 0.
    REF<SX_StaticSound> stranger(new SX_StaticSound(m));
    EXPECT_EQ(0, m->CheckSndOk(stranger));
    EXPECT_EQ(0, m->CheckSndOk(nullptr));

    // The manager's own clean-up empties the pool and leaves the device.
    m->FinalCleanup();
    EXPECT_EQ(0u, m->PoolSize());
    EXPECT_NE(nullptr, m->get_DirectSound());
    EXPECT_TRUE(m->HasWorker());
}

// Queued plays wait for the worker, then start there one after another in
// the order they were asked for.
TEST_F(AutoSnd, QueuedPlaysStartOnTheWorkerInOrder)
{
    // Notes each play event with its result and the thread it came on. The events arrive on the
    // worker while the test thread reads the lists, so both sides take the lock.
    struct Starts : AuxIUnknown<Starts, SX_EventNotify>
    {
        void OnSoundEvent(SX_Sound* sound, uint32_t code, HRESULT result) override
        {
            if (code != SX_EVENT_PLAY)
                return;
            std::lock_guard<std::mutex> guard(lock);
            sounds.push_back(sound);
            results.push_back(result);
            threads.push_back(std::this_thread::get_id());
        }
        std::mutex lock;
        std::vector<SX_Sound*> sounds;
        std::vector<HRESULT> results;
        std::vector<std::thread::id> threads;
    };
    REF<Starts> starts(new Starts());

    // The closed gate holds the worker back until all eight requests are queued; otherwise a sound
    // could start before its notifier is set, and its event would be missed.
    WorkerGate gate(m);
    ASSERT_TRUE(gate.Close());
    std::vector<SX_Sound*> sounds;
    // Eight plays over three names use 3, 3 and 2 copies. Earlier copies stay reserved, so all
    // eight sounds differ and the order can be compared by pointer.
    for (int i = 0; i < 8; ++i)
    {
        SX_StaticSound* s = Play(Name(i % 3), SX_PLAY_QUEUED);
        ASSERT_NE(nullptr, s);
        s->eventNotify = starts.get(); // the worker has not reached it yet
        EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING) << "waits for the worker";
        sounds.push_back(s);
    }
    gate.Open();
    // The drain waits until the worker has gone through what was queued, so the lists are complete
    // when they are compared.
    WorkerDrain drain(m);
    ASSERT_TRUE(drain());

    {
        std::lock_guard<std::mutex> guard(starts->lock);
        EXPECT_EQ(sounds, starts->sounds);
        for (size_t i = 0; i < starts->results.size(); ++i)
        {
            EXPECT_EQ(S_OK, starts->results[i]) << i;
            EXPECT_NE(std::this_thread::get_id(), starts->threads[i]) << i;
        }
    }
    for (SX_Sound* s : sounds)
        EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), s->get_Status() & DSBSTATUS_PLAYING);
    std::vector<int16_t> mix = Advance(m, 100);
    EXPECT_NE(-1, FirstSound(mix));
}

TEST_F(AutoSnd, ThreeDCopiesAreMonoAndFollowTheFirstsPosition)
{
    factory->Add("step.wav", MarkedWave(1000, 2));
    SX_StaticSound* first = m->PlaySoundA("step.wav", 0, DSBCAPS_CTRL3D, DS3DALG_HRTF_LIGHT, nullptr);
    ASSERT_NE(nullptr, first);
    // The source is stereo, but a 3D buffer must be mono, so the sound's own format shows one
    // channel.
    EXPECT_EQ(1, first->get_Format().nChannels);
    DS3DBUFFER where{};
    where.dwSize = sizeof(where);
    // Reading the current settings first means that the update changes the position alone.
    // DirectSound wants dwSize filled in before the call.
    ASSERT_EQ(DS_OK, first->get_3DBuffer()->GetAllParameters(&where));
    where.vPosition = {0.0f, 2.0f, 0.0f};
    ASSERT_EQ(1, first->Update3dInfo(where, DS3D_IMMEDIATE));
    SX_StaticSound* second = m->PlaySoundA("step.wav", 0, DSBCAPS_CTRL3D, DS3DALG_HRTF_LIGHT, nullptr);
    ASSERT_NE(nullptr, second);
    DS3DBUFFER got{};
    got.dwSize = sizeof(got);
    ASSERT_EQ(DS_OK, second->get_3DBuffer()->GetAllParameters(&got));
    // Nobody set a position on the second copy, so a height of 2 can only have come from the
    // first.
    EXPECT_FLOAT_EQ(2.0f, got.vPosition.y);
}
