// A simulated minute of play: sixteen streamed media (most looping) and two
// hundred queued one-shot effects on one automatic manager, the clock
// stepped one half at a time. Every notification must be answered, every
// effect handed out, and the sounds, pool and threads must not grow.
//
// Run once under ThreadSanitizer as well: configure a separate build with
//   -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
//   -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread (without ORVANE_SANITIZE)
// and run OrvaneSound_tests --gtest_filter='StreamStress.*'.
#include "sxmgrmedia.h"
#include "sxplay_util.h"

using namespace sxplay;

namespace
{
class StreamStress : public SoundTest
{
};

struct Medium
{
    uint32_t frames;
    bool looping;
    REF<EventLog> log;
    SX_StreamSound* sound = nullptr;
    // Half notifications until the end of the data has played, the end
    // itself counted in place of the last.
    int NotificationsPerPass(uint32_t half) const { return int((frames + half - 1) / half); }
};
} // namespace

TEST_F(StreamStress, SixteenStreamsAndTwoHundredOneShotsForAMinute)
{
    const uint32_t half = 13230; // 300 ms at 44.1 kHz
    const int steps = 200;       // 60 s
    auto* m = Open<Exposed<SX_AutoSndMgr>>();
    WorkerDrain drain(m);
    REF<SX_MgrMedia> media(new SX_MgrMedia());
    media->set_Device(m);

    std::vector<Medium> streams(16);
    for (size_t i = 0; i < streams.size(); ++i)
    {
        Medium& s = streams[i];
        s.frames = uint32_t(half * (1.3 + 0.61 * double(i))) + uint32_t(i * 7);
        s.looping = i % 5 != 4; // three play once
        const std::string name = "music" + std::to_string(i) + ".wav";
        factory->Add(name, MarkedWave(s.frames, 2));
        ASSERT_EQ(int(i), media->Load(name.c_str()));
        s.sound = media->GetSound(int(i));
        ASSERT_EQ(half * 4, s.sound->get_HalfSize());
        s.log = REF<EventLog>(new EventLog());
        s.sound->eventNotify = s.log.get();
        s.sound->SetVolume(-1200);
    }
    for (int i = 0; i < 10; ++i)
        factory->Add("fx" + std::to_string(i) + ".wav", MarkedWave(1000 + 300 * uint32_t(i), 1));

    for (Medium& s : streams)
        ASSERT_EQ(1, s.sound->Play(s.looping ? DSBPLAY_LOOPING : 0, 0, nullptr));
    for (Medium& s : streams)
        ASSERT_TRUE(s.log->WaitCount(SX_EVENT_PLAY, 1));

    std::vector<SX_StaticSound*> handedOut;
    int oneShots = 0;
    int chainEarly = 0, threadsEarly = 0;
    size_t poolEarly = 0;
    for (int step = 1; step <= steps; ++step)
    {
        Advance(m, half);
        for (Medium& s : streams)
        {
            const int want = s.looping ? step : std::min(step, s.NotificationsPerPass(half));
            ASSERT_TRUE(s.log->WaitUntil([&](const std::vector<Event>& e)
                                         { return HandledNotifications(e, s.looping) >= want; }))
                << "stream of " << s.frames << " frames, step " << step;
        }

        // Finished effects go back to the pool; one new effect a step.
        for (auto it = handedOut.begin(); it != handedOut.end();)
        {
            SX_StaticSound* fx = *it;
            if (fx->IsPlayed() && !(fx->get_Status() & DSBSTATUS_PLAYING))
            {
                fx->Stop();
                it = handedOut.erase(it);
            }
            else
                ++it;
        }
        SX_StaticSound* fx = m->PlaySoundA(("fx" + std::to_string(step % 10) + ".wav").c_str(),
                                           SX_PLAY_QUEUED, DSBCAPS_CTRLVOLUME, GUID_NULL, nullptr);
        ASSERT_NE(nullptr, fx) << "step " << step;
        // Started before the clock moves on, so finished by the next step
        // however late the worker runs: one copy a name is always enough.
        ASSERT_TRUE(drain()) << "step " << step;
        handedOut.push_back(fx);
        ++oneShots;

        if (step == 30)
        {
            chainEarly = m->ChainLength();
            threadsEarly = ThreadCount();
            poolEarly = m->PoolSize();
        }
    }
    EXPECT_EQ(steps, oneShots);

    for (const Medium& s : streams)
    {
        const int pass = s.NotificationsPerPass(half);
        if (s.looping)
        {
            // Passes follow each other without a gap: every pass that ended
            // by the last step has said so, once.
            EXPECT_EQ(uint64_t(steps), s.sound->get_NotifyCount()) << s.frames;
            EXPECT_EQ(int(uint64_t(steps) * half / s.frames), s.log->Count(SX_EVENT_END)) << s.frames;
            EXPECT_EQ(s.log->Count(SX_EVENT_END) + 1, s.log->Count(SX_EVENT_PLAY)) << s.frames;
            EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), s.sound->get_Status() & DSBSTATUS_PLAYING);
        }
        else
        {
            // The end comes when the last byte has played, in place of the
            // half notification after it.
            EXPECT_EQ(uint64_t(pass - 1), s.sound->get_NotifyCount()) << s.frames;
            EXPECT_EQ(1, s.log->Count(SX_EVENT_END));
            EXPECT_EQ(0u, s.sound->get_Status() & DSBSTATUS_PLAYING);
        }
        EXPECT_EQ(0, s.log->Count(SX_EVENT_THREADSTOPPED));
    }
    EXPECT_LE(m->ChainLength(), chainEarly) << "sounds do not pile up";
    EXPECT_LE(chainEarly, 16 + 10 + 1) << "one pooled copy a name suffices (and the drain's probe)";
    EXPECT_LE(m->PoolSize(), poolEarly);
    EXPECT_LE(ThreadCount(), threadsEarly) << "threads do not pile up";

    media->FinalCleanup();
    EXPECT_EQ(int(m->PoolSize()), 10);
}
