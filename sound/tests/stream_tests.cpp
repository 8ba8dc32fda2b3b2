// Streamed sounds on the virtual clock: half sizes, refills on notifications,
// the end of the data with and without looping, positioning, pausing,
// stopping and the software volume.
//
// The clock is advanced one half at a time, landing exactly on the
// notification positions; after each step the test waits until the stream
// thread has handled the notification, so the mix is deterministic.
#include "sxplay_util.h"

using namespace sxplay;

namespace
{
constexpr DWORD kFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;

class Stream : public SoundTest
{
protected:
    REF<SX_StreamSound> Loaded(SX_Device* d, const Bytes& wave, DWORD flags = kFlags)
    {
        REF<SX_StreamSound> s(new SX_StreamSound(d));
        log = REF<EventLog>(new EventLog());
        s->eventNotify = log.get();
        EXPECT_EQ(S_OK, s->Load(ReaderOf(wave), flags, GUID_NULL));
        return s;
    }

    int Handled(const std::vector<Event>& events) const { return HandledNotifications(events, looping); }

    // Mixes frames (one half, normally) and waits for the thread's answer to
    // each notification it crossed.
    std::vector<int16_t> Step(SX_Device* d, uint32_t frames, int notifications = 1)
    {
        const int before = Handled(log->Events());
        std::vector<int16_t> mix = Advance(d, frames);
        EXPECT_TRUE(log->WaitUntil([&](const std::vector<Event>& e)
                                   { return Handled(e) >= before + notifications; }));
        EXPECT_EQ(before + notifications, Handled(log->Events()));
        return mix;
    }

    static void Append(std::vector<int16_t>& all, const std::vector<int16_t>& more)
    {
        all.insert(all.end(), more.begin(), more.end());
    }

    REF<EventLog> log;
    bool looping = false;
};
} // namespace

TEST_F(Stream, HalvesAreWholeFramesOfTheInterval)
{
    auto* d = Open();
    struct Case
    {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        DWORD flags;
        DWORD interval;
        DWORD half;
    };
    const Case cases[] = {
        {2, 44100, 16, kFlags, 300, 52920},
        {2, 44100, 16, kFlags | DSBCAPS_CTRLFX, 300, 52920},
        {2, 44100, 16, kFlags | DSBCAPS_CTRLFX, 100, 26460}, // effects need 150 ms
        {2, 11025, 16, kFlags, 300, 13228},                  // 13,230 is not whole frames
        {1, 22050, 8, kFlags, 300, 6615},
        {2, 22050, 8, kFlags, 300, 13230},
        {2, 44100, 16, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D, 300, 26460}, // 3D plays mono
    };
    for (const Case& c : cases)
    {
        REF<SX_StreamSound> s(new SX_StreamSound(d));
        s->set_Interval(c.interval);
        const Bytes wave =
            soundtest::PcmWave(Bytes(c.rate * c.channels * c.bits / 8, 0), c.channels, c.rate, c.bits);
        ASSERT_EQ(S_OK, s->Load(ReaderOf(wave), c.flags, GUID_NULL));
        SCOPED_TRACE(testing::Message() << c.channels << "x" << c.bits << " at " << c.rate);
        EXPECT_EQ(c.half, s->get_HalfSize());
        EXPECT_EQ(0u, s->get_HalfSize() % s->get_Format().nBlockAlign);
        EXPECT_EQ(2 * c.half, s->get_BufferSize());
        DSBCAPS caps{};
        caps.dwSize = sizeof(caps);
        ASSERT_EQ(DS_OK, s->get_Buffer()->GetCaps(&caps));
        EXPECT_EQ(2 * c.half, caps.dwBufferBytes);
        EXPECT_TRUE(s->IsReserved()) << "a loaded stream is reserved";
    }
}

// A stream played once reports its end when its last byte has played: not
// a frame earlier, and not at the half notification after it.
TEST_F(Stream, NonLoopingStreamEndsWhenItsLastBytePlays)
{
    auto* d = Open();
    const uint32_t half = 13230;
    const uint32_t lengths[] = {
        5000,                    // inside the first half
        2 * half,                // at the end of the second half
        33075,                   // two and a half halves
        3 * half + half / 2 + 7, // in the second lap of the buffer
    };
    for (const uint32_t frames : lengths)
    {
        SCOPED_TRACE(frames);
        REF<SX_StreamSound> s = Loaded(d, MarkedWave(frames, 2));
        ASSERT_EQ(half, s->get_HalfSize() / 4);
        EXPECT_FLOAT_EQ(frames / 44100.0f, s->GetDuration());
        ASSERT_EQ(1, s->Play(0, 0, nullptr));
        ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));

        std::vector<int16_t> mix;
        uint32_t played = 0;
        int refills = 0;
        while (played + half < frames)
        {
            Append(mix, Step(d, half));
            played += half;
            ++refills;
        }
        Append(mix, Advance(d, frames - played - 1));
        EXPECT_EQ(0, log->Count(SX_EVENT_END)) << "one frame is left to play";
        Append(mix, Advance(d, 1));
        ASSERT_TRUE(log->WaitCount(SX_EVENT_END, 1));

        EXPECT_EQ(frames, MarkedRun(mix, 0, 0, frames));
        std::vector<uint32_t> expect{SX_EVENT_LOADED, SX_EVENT_PLAY};
        expect.insert(expect.end(), size_t(refills), SX_EVENT_REFILL);
        expect.push_back(SX_EVENT_END);
        EXPECT_EQ(expect, log->Codes());
        EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING);
        EXPECT_TRUE(s->IsReserved()) << "still loaded until stopped";
        EXPECT_EQ(0.0f, s->GetPosition());

        // Nothing more plays; a new Play starts from the beginning.
        EXPECT_TRUE(Silent(Advance(d, half), 0, half));
        ASSERT_EQ(1, s->Play(0, 0, nullptr));
        ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 2));
        const uint32_t again = std::min(frames, half);
        EXPECT_EQ(again, MarkedRun(Advance(d, again), 0, 0, again));
        EXPECT_EQ(1, s->Stop());
    }
}

// A looping stream plays pass after pass with no silent frame at the seam;
// each pass ends with events 7 and then 3, before the refill of the
// notification that finds it.
TEST_F(Stream, LoopingStreamPlaysPassAfterPassWithoutAGap)
{
    auto* d = Open();
    looping = true;
    const uint32_t half = 13230;
    const uint32_t lengths[] = {
        57330,    // 1.3 s: the end of a pass moves through the buffer
        33075,    // two and a half halves
        2 * half, // passes end where halves do
        5000,     // several passes in one half
    };
    for (const uint32_t frames : lengths)
    {
        SCOPED_TRACE(frames);
        REF<SX_StreamSound> s = Loaded(d, MarkedWave(frames, 2));
        ASSERT_EQ(1, s->Play(DSBPLAY_LOOPING, 0, nullptr));
        ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
        const int steps = 14;
        std::vector<int16_t> mix;
        std::vector<uint32_t> expect{SX_EVENT_LOADED, SX_EVENT_PLAY};
        uint64_t nextEnd = frames;
        for (int step = 1; step <= steps; ++step)
        {
            Append(mix, Step(d, half));
            for (; nextEnd <= uint64_t(step) * half; nextEnd += frames)
            {
                expect.push_back(SX_EVENT_END);
                expect.push_back(SX_EVENT_PLAY);
            }
            expect.push_back(SX_EVENT_REFILL);
        }
        // Every frame is the data's frame of its pass.
        size_t wrong = 0;
        for (size_t i = 0; i < mix.size() / 2; ++i)
        {
            const uint32_t inPass = uint32_t(i % frames);
            if (MarkedRun(mix, i, inPass, 1) != 1 && wrong++ == 0)
                ADD_FAILURE() << "frame " << i << " (frame " << inPass << " of pass " << i / frames << ")";
        }
        EXPECT_EQ(0u, wrong);
        EXPECT_EQ(expect, log->Codes());
        EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), s->get_Status() & DSBSTATUS_PLAYING);
        EXPECT_NEAR(float(uint64_t(steps) * half % frames) / 44100.0f, s->GetPosition(), 1e-6)
            << "the position within the pass";
        EXPECT_EQ(1, s->Stop());
    }
}

// The end of the first pass is reported when its last byte has played; a
// stream positioned while stopped and then played looping goes on from the
// start of the data where the pass ends.
TEST_F(Stream, LoopingAfterAPositioningContinuesAtTheEndOfThePass)
{
    auto* d = Open();
    looping = true;
    const uint32_t half = 13230;
    const uint32_t frames = 33075; // two and a half halves
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(frames, 2));
    ASSERT_EQ(1, s->SetPosition(2.0f * half / 44100.0f)); // filled for playing once
    ASSERT_EQ(1, s->Play(DSBPLAY_LOOPING, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    std::vector<int16_t> mix = Advance(d, half / 2 - 1);
    EXPECT_EQ(0, log->Count(SX_EVENT_END));
    Append(mix, Advance(d, 1));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 2));
    EXPECT_EQ(
        (std::vector<uint32_t>{SX_EVENT_LOADED, SX_EVENT_REFILL, SX_EVENT_PLAY, SX_EVENT_END, SX_EVENT_PLAY}),
        log->Codes());
    Append(mix, Step(d, half / 2));
    EXPECT_EQ(half / 2, MarkedRun(mix, 0, 2 * half, half / 2));
    EXPECT_EQ(half / 2, MarkedRun(mix, half / 2, 0, half / 2)) << "the next pass follows at once";
    EXPECT_EQ(1, s->Stop());
}

TEST_F(Stream, SetPositionFillsFromTheTargetHalf)
{
    auto* d = Open();
    const uint32_t frames = 66150; // five halves
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(frames, 2));
    const DWORD halfBytes = s->get_HalfSize();
    const uint32_t half = halfBytes / 4;
    const float seconds = 1.5f * halfBytes / 176400.0f;

    EXPECT_EQ(0, s->SetPosition(frames / 44100.0f)) << "the end is no position";
    EXPECT_EQ(0, s->SetPosition(-1.0f));
    ASSERT_EQ(1, s->SetPosition(seconds));
    EXPECT_EQ(uint32_t(SX_EVENT_REFILL), log->Codes().back());
    DWORD play = 0, write = 0;
    ASSERT_EQ(DS_OK, s->get_Buffer()->GetCurrentPosition(&play, &write));
    EXPECT_EQ(halfBytes * 3 / 2, play);
    EXPECT_FLOAT_EQ(seconds, s->GetPosition());
    EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING) << "a loaded stream is reserved, not playing";

    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    std::vector<int16_t> mix;
    Append(mix, Step(d, half / 2));
    Append(mix, Step(d, half));
    EXPECT_EQ(half / 2 + half, MarkedRun(mix, 0, half * 3 / 2, half / 2 + half));
    EXPECT_NEAR(3.0f * halfBytes / 176400.0f, s->GetPosition(), 1e-6);

    // Moving a playing stream keeps it playing from the new place.
    ASSERT_EQ(1, s->SetPosition(0.0f));
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), s->get_Status() & DSBSTATUS_PLAYING);
    mix = Advance(d, half / 2);
    EXPECT_EQ(half / 2, MarkedRun(mix, 0, 0, half / 2));
}

TEST_F(Stream, PauseKeepsTheThreadAndPlayResumes)
{
    auto* d = Open();
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(66150, 2));
    const uint32_t half = s->get_HalfSize() / 4;
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    std::vector<int16_t> mix = Step(d, half);
    const int threads = ThreadCount();
    EXPECT_EQ(1, s->Pause());
    EXPECT_TRUE(Silent(Advance(d, half), 0, half));
    EXPECT_EQ(threads, ThreadCount());
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    EXPECT_EQ(threads, ThreadCount()) << "no second thread";
    Append(mix, Step(d, half));
    EXPECT_EQ(2 * half, MarkedRun(mix, 0, 0, 2 * half));
    const std::vector<uint32_t> codes = log->Codes();
    EXPECT_EQ(uint32_t(SX_EVENT_PAUSE), codes[3]);
    EXPECT_EQ(uint32_t(SX_EVENT_PLAY), codes[4]);
}

TEST_F(Stream, StopEndsTheThreadRewindsAndFreesTheSound)
{
    auto* d = Open();
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(66150, 2));
    const uint32_t half = s->get_HalfSize() / 4;

    // Never played: rewound, no longer reserved.
    EXPECT_EQ(1, s->Stop());
    EXPECT_FALSE(s->IsBusy());
    EXPECT_EQ(uint32_t(SX_EVENT_STOP), log->Codes().back());
    EXPECT_EQ(S_OK, log->Events().back().result);
    EXPECT_EQ(0, s->Stop()) << "neither reserved nor playing";

    const int threads = ThreadCount();
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    Step(d, half);
    Advance(d, half / 3);
    EXPECT_GT(s->GetPosition(), 0.0f);
    EXPECT_EQ(1, s->Stop());
    EXPECT_EQ(threads, ThreadCountSettled(threads)) << "the stream thread was joined";
    EXPECT_EQ(0.0f, s->GetPosition());
    EXPECT_TRUE(Silent(Advance(d, half), 0, half));

    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 2));
    EXPECT_EQ(half, MarkedRun(Step(d, half), 0, 0, half)) << "from the start";

    // Clean-up of a playing stream ends its thread and says so.
    s->FinalCleanup();
    EXPECT_EQ(uint32_t(SX_EVENT_THREADSTOPPED), log->Codes().back());
    EXPECT_EQ(nullptr, s->get_Buffer());
    EXPECT_EQ(nullptr, s->get_Device());
    EXPECT_EQ(0, s->Play(0, 0, nullptr));
    EXPECT_EQ(threads, ThreadCountSettled(threads));
}

TEST_F(Stream, SoftwareVolumeScalesTheSamplesWritten)
{
    auto* d = Open();
    struct Case
    {
        LONG set;
        LONG stored;
        int32_t factor; // of 32768
    };
    const Case cases[] = {
        {0, 0, 32768},   {-5000, -5000, 16384}, {-10000, -10000, 0},
        {500, 0, 32768}, {-20000, -10000, 0},   {-2500, -2500, 24576},
    };
    for (const Case& c : cases)
    {
        REF<SX_StreamSound> s = Loaded(d, MarkedWave(30000, 2));
        EXPECT_EQ(1, s->SetVolume(c.set));
        EXPECT_EQ(c.stored, s->get_Volume());
        ASSERT_EQ(1, s->SetPosition(0.0f)); // writes both halves
        void* p = nullptr;
        DWORD n = 0;
        ASSERT_EQ(DS_OK, s->get_Buffer()->Lock(0, 4000, &p, &n, nullptr, nullptr, 0));
        const auto* bytes = static_cast<const uint8_t*>(p);
        for (uint32_t k = 0; k < 1000; ++k)
        {
            ASSERT_EQ(int16_t(Marker(k) * c.factor / 32768), SampleAt(bytes + 4 * k))
                << c.set << " frame " << k;
            ASSERT_EQ(int16_t(-Marker(k) * c.factor / 32768), SampleAt(bytes + 4 * k + 2)) << c.set;
        }
        s->get_Buffer()->Unlock(p, n, nullptr, 0);
        LONG bufferVolume = 1;
        s->get_Buffer()->GetVolume(&bufferVolume);
        EXPECT_EQ(0, bufferVolume) << "the buffer itself plays at full volume";
    }
}

TEST_F(Stream, ThreeDStreamOfStereoDataPlaysTheLeftChannel)
{
    auto* d = Open();
    const uint32_t frames = 30000;
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(frames, 2), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRL3D);
    EXPECT_EQ(1, s->get_Format().nChannels);
    EXPECT_EQ(frames * 2u, s->get_Total());
    ASSERT_EQ(1, s->SetPosition(0.0f));
    void* p = nullptr;
    DWORD n = 0;
    ASSERT_EQ(DS_OK, s->get_Buffer()->Lock(0, s->get_BufferSize(), &p, &n, nullptr, nullptr, 0));
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (uint32_t k = 0; k < n / 2; ++k)
        ASSERT_EQ(Marker(k), SampleAt(bytes + 2 * k)) << k;
    s->get_Buffer()->Unlock(p, n, nullptr, 0);
}

TEST_F(Stream, LoadFailuresCleanUpAndReport)
{
    auto* d = Open();
    auto* closed = Open(false);
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(30000, 2));
    EXPECT_EQ(E_INVALIDARG, s->Load(nullptr, kFlags, GUID_NULL));
    EXPECT_EQ(nullptr, s->get_Buffer());
    EXPECT_EQ(uint32_t(SX_EVENT_LOADFAILED), log->Codes().back());

    REF<SX_StreamSound> early(new SX_StreamSound(closed));
    EXPECT_EQ(CO_E_NOTINITIALIZED, early->Load(ReaderOf(MarkedWave(100, 2)), kFlags, GUID_NULL));

    // Unbound from its device, a stream cannot load.
    REF<SX_StreamSound> orphan(new SX_StreamSound(d));
    orphan->FinalCleanup();
    EXPECT_EQ(E_PENDING, orphan->Load(ReaderOf(MarkedWave(100, 2)), kFlags, GUID_NULL));
    EXPECT_EQ(0, orphan->Play(0, 0, nullptr));

    // Reloading a playing stream ends its thread first.
    ASSERT_EQ(S_OK, s->Load(ReaderOf(MarkedWave(30000, 2)), kFlags, GUID_NULL));
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    ASSERT_EQ(S_OK, s->Load(ReaderOf(MarkedWave(30000, 2)), kFlags, GUID_NULL));
    const std::vector<uint32_t> codes = log->Codes();
    EXPECT_EQ(uint32_t(SX_EVENT_THREADSTOPPED), codes[codes.size() - 2]);
    EXPECT_EQ(uint32_t(SX_EVENT_LOADED), codes.back());
}

TEST_F(Stream, QueuedPlayReservesAndStartsOnTheWorker)
{
    auto* d = Open();
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(66150, 2));
    EXPECT_EQ(1, s->Stop());
    ASSERT_EQ(1, s->Play(SX_PLAY_QUEUED | DSBPLAY_LOOPING, 0, nullptr));
    EXPECT_TRUE(s->IsReserved());
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    const uint32_t half = s->get_HalfSize() / 4;
    EXPECT_EQ(half, MarkedRun(Step(d, half), 0, 0, half));
    EXPECT_EQ(uint32_t(DSBPLAY_LOOPING), s->get_PlayFlags());
}

// A listener may stop the stream, or play it again, from the stream
// thread's own end event.
TEST_F(Stream, EndEventMayRestartTheStreamFromItsOwnThread)
{
    auto* d = Open();
    struct Replay : AuxIUnknown<Replay, SX_EventNotify>
    {
        void OnSoundEvent(SX_Sound* sound, uint32_t code, HRESULT result) override
        {
            inner->OnSoundEvent(sound, code, result);
            if (code == SX_EVENT_END && replays-- > 0)
                sound->Play(0, 0, nullptr);
        }
        REF<EventLog> inner;
        int replays = 1;
    };
    REF<SX_StreamSound> s = Loaded(d, MarkedWave(5000, 2));
    REF<Replay> replay(new Replay());
    replay->inner = log;
    s->eventNotify = replay.get();
    const uint32_t half = s->get_HalfSize() / 4;
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    Advance(d, half);
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 2)) << "played again from its end event";
    std::vector<int16_t> mix = Advance(d, half);
    EXPECT_EQ(5000u, MarkedRun(mix, 0, 0, 5000));
    ASSERT_TRUE(log->WaitCount(SX_EVENT_END, 2));
    EXPECT_EQ(1, s->Stop());
    s = nullptr; // destroyed with the finished threads joined
}
