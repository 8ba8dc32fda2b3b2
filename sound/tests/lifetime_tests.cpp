// Objects released or cleaned up from their own threads and events, and
// clean-up racing other threads' plays. Under the sanitizers a use after free
// is reported; a thread that joins itself ends the process.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "sxmgrmedia.h"
#include "sxplay_util.h"

using namespace sxplay;

namespace
{
class Lifetime : public SoundTest
{
};

// Set once; waited on with a bound, so that a lost signal fails the test.
class Signal
{
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_set = true;
        }
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_set; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

// At the first end event, drops what it holds: the stream itself, or the
// media manager after cleaning it up.
class Dropper : public AuxIUnknown<Dropper, SX_EventNotify>
{
public:
    void OnSoundEvent(SX_Sound*, uint32_t code, HRESULT) override
    {
        {
            std::lock_guard<std::mutex> g(seenLock);
            seen.push_back(code);
        }
        if (code == SX_EVENT_PLAY)
            playing.Set();
        if (code != SX_EVENT_END || dropped.exchange(true))
            return;
        if (media)
            media->FinalCleanup();
        media = nullptr;
        stream = nullptr;
        done.Set();
    }

    REF<SX_StreamSound> stream;
    REF<SX_MgrMedia> media;
    std::atomic<bool> dropped{false};
    Signal playing;
    Signal done;
    std::mutex seenLock;
    std::vector<uint32_t> seen;
};
} // namespace

TEST_F(Lifetime, ALoopingStreamMayBeReleasedFromItsOwnEndEvent)
{
    for (const bool throughMedia : {false, true})
    {
        SCOPED_TRACE(throughMedia ? "the media manager cleaned up and released"
                                  : "the last reference dropped");
        auto* d = Open();
        factory->Add("loop.wav", MarkedWave(5000, 2));
        REF<Dropper> dropper(new Dropper());
        SX_StreamSound* s = nullptr;
        if (throughMedia)
        {
            dropper->media = REF<SX_MgrMedia>(new SX_MgrMedia(d));
            const int index = dropper->media->Load("loop.wav");
            ASSERT_EQ(0, index);
            s = dropper->media->GetSound(index);
        }
        else
        {
            dropper->stream = REF<SX_StreamSound>(new SX_StreamSound(d));
            s = dropper->stream;
            ASSERT_EQ(1, d->LoadSound(*s, "loop.wav", DSBCAPS_CTRLVOLUME, GUID_NULL));
        }
        ASSERT_NE(nullptr, s);
        s->eventNotify = dropper.get();
        const uint32_t half = s->get_HalfSize() / 4;
        const int threads = ThreadCount();
        ASSERT_EQ(1, s->Play(DSBPLAY_LOOPING, 0, nullptr));
        s = nullptr; // held by the dropper alone from here on
        ASSERT_TRUE(dropper->playing.Wait());
        Advance(d, half);
        Advance(d, half);
        ASSERT_TRUE(dropper->done.Wait()) << testing::PrintToString(dropper->seen);
        // The stream thread ends by itself once the listener has returned.
        EXPECT_EQ(threads, ThreadCountSettled(threads));
    }
}

// Clean-up of the pool while another thread plays by name: the entry and
// sound a play is handing out stay valid until it is done with them.
TEST_F(Lifetime, AutoManagerCleanUpWhileAnotherThreadPlays)
{
    auto* m = Open<Exposed<SX_AutoSndMgr>>();
    for (int i = 0; i < 4; ++i)
        factory->Add("fx" + std::to_string(i) + ".wav", MarkedWave(500 + 100 * uint32_t(i), 2));
    std::atomic<bool> finished{false};
    std::atomic<int> started{0};
    std::thread player(
        [&]
        {
            for (int i = 0; i < 3000; ++i)
            {
                // Played on this thread (no queue), so a play fills and
                // starts its sound while the pool may be emptied.
                if (m->PlaySoundA(("fx" + std::to_string(i % 4) + ".wav").c_str(), 0, DSBCAPS_CTRLVOLUME,
                                  GUID_NULL, nullptr))
                    started.fetch_add(1);
            }
            finished.store(true);
        });
    int cleanups = 0;
    while (!finished.load())
    {
        m->FinalCleanup();
        ++cleanups;
    }
    player.join();
    // A play whose entry was cleaned up meanwhile gives null; how many did
    // depends on the interleaving.
    EXPECT_LE(started.load(), 3000);
    EXPECT_GT(cleanups, 0);
    m->FinalCleanup();
    EXPECT_EQ(0u, m->PoolSize());
    // Entries left to their last user are gone with it.
    EXPECT_EQ(1, m->PlaySoundA("fx0.wav", 0, DSBCAPS_CTRLVOLUME, GUID_NULL, nullptr) != nullptr);
    EXPECT_EQ(1u, m->PoolSize());
}

// A queued play's events run on the device's worker thread; the device may
// be cleaned up, opened again or released from there.
TEST_F(Lifetime, TheDeviceMayBeCleanedUpFromItsOwnWorker)
{
    enum Action
    {
        Cleanup,
        Reinitialise,
        LastRelease
    };
    const struct
    {
        const char* what;
        Action action;
    } cases[] = {{"FinalCleanup", Cleanup}, {"Initialize", Reinitialise}, {"the last Release", LastRelease}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int threads = ThreadCount();
        auto* d = new Exposed<SX_Device>();
        d->set_ResFactory(factory);
        ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
        Signal done;
        std::atomic<int> result{-1};
        REF<ProbeSound> probe(new ProbeSound(d));
        probe->onPlay = [&, d]
        {
            if (c.action == Cleanup)
                result.store(d->FinalCleanup());
            else if (c.action == Reinitialise)
                result.store(d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
            else
                result.store(int(d->Release()));
            done.Set();
        };
        d->__PushPipe(probe, SX_PLAY_QUEUED, 0, nullptr);
        ASSERT_TRUE(done.Wait());
        probe->onPlay = nullptr;
        if (c.action == LastRelease)
        {
            EXPECT_EQ(0, result.load());
            EXPECT_EQ(nullptr, probe->get_Device()) << "cleaned up with the device";
            EXPECT_EQ(threads, ThreadCountSettled(threads)) << "the worker ended by itself";
            continue;
        }
        EXPECT_EQ(1, result.load());
        if (c.action == Cleanup)
        {
            EXPECT_EQ(nullptr, d->get_DirectSound());
            EXPECT_FALSE(d->HasWorker());
            // Opened again from outside, the device plays queued requests.
            ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
            probe = REF<ProbeSound>(new ProbeSound(d));
        }
        EXPECT_NE(nullptr, d->get_DirectSound());
        ASSERT_TRUE(d->HasWorker());
        const size_t before = probe->Calls().size();
        d->__PushPipe(probe, SX_PLAY_QUEUED, 0, nullptr);
        EXPECT_TRUE(probe->WaitCalls(before + 1)) << "the new worker plays";
        d->FinalCleanup();
        d->Release();
        EXPECT_EQ(threads, ThreadCountSettled(threads));
    }
}
