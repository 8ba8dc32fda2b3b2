// Static sounds: loading (3D mono, effect padding), filling, playing on the
// virtual clock, queued plays, lost buffers, reverb requests and duplicates
// that share one reader.
#include "sxplay_util.h"
#include "sxwavefile.h"

using namespace sxplay;

namespace
{
class Static : public SoundTest
{
protected:
    // The buffer's bytes as the mixer would read them.
    static Bytes BufferBytes(SX_Sound* s)
    {
        // Stays empty when there is no buffer or the lock fails, so callers compare the size
        // before indexing. The lock starts at 0 and spans the whole buffer, so it can't wrap and
        // needs no second pointer.
        void* p = nullptr;
        DWORD n = 0;
        Bytes out;
        if (s->get_Buffer() &&
            SUCCEEDED(s->get_Buffer()->Lock(0, s->get_BufferSize(), &p, &n, nullptr, nullptr, 0)))
        {
            // Copied before Unlock, as the locked pointer is valid only until then.
            out.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
            s->get_Buffer()->Unlock(p, n, nullptr, 0);
        }
        return out;
    }

    // Makes a sound on d and loads it from reader. A failed load is recorded but doesn't end the
    // test, and the sound is returned either way.
    REF<SX_StaticSound> Loaded(SX_Device* d, SX_BufferReader* reader, DWORD flags,
                               REF<EventLog>* log = nullptr)
    {
        REF<SX_StaticSound> s(new SX_StaticSound(d));
        if (log)
        {
            *log = REF<EventLog>(new EventLog());
            // Attached before Load, so that SX_EVENT_LOADED is the first entry of every log made
            // here.
            s->eventNotify = log->get();
        }
        HRESULT hr = s->Load(reader, flags, GUID_NULL);
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        return s;
    }
};
} // namespace

TEST_F(Static, ThreeDLoadKeepsTheLeftChannelInAMonoBuffer)
{
    auto* d = Open();
    const Bytes pcm = MarkedPcm16(10000, 2); // 40,000 bytes of stereo
    REF<EventLog> log;
    // Only the 3D flag is asked for; the load halves the frame from 4 bytes to 2, so 10,000 frames
    // need 20,000 bytes and a second takes 22,050 × 2 = 44,100.
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(soundtest::PcmWave(pcm, 2, 22050, 16)), DSBCAPS_CTRL3D, &log);
    EXPECT_EQ(20000u, s->get_BufferSize());
    EXPECT_EQ(1, s->get_Format().nChannels);
    EXPECT_EQ(2, s->get_Format().nBlockAlign);
    EXPECT_EQ(44100u, s->get_Format().nAvgBytesPerSec);
    EXPECT_NE(nullptr, s->get_3DBuffer());
    // The load adds volume control to the flags it was given.
    EXPECT_EQ(DWORD(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME), s->get_Flags());
    EXPECT_TRUE(s->NeedsFill());

    // Load only creates the buffer; the first Play fills it from the reader and then starts it.
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    EXPECT_FALSE(s->NeedsFill());
    EXPECT_TRUE(s->IsPlayed());
    const Bytes mono = BufferBytes(s);
    ASSERT_EQ(20000u, mono.size());
    // Source frame k starts at byte 4k and its left sample must land at byte 2k, so a buffer that
    // kept both channels would fail at an early frame.
    for (uint32_t k = 0; k < 10000; ++k)
        ASSERT_EQ(Marker(k), SampleAt(&mono[2 * k])) << "frame " << k;
    EXPECT_EQ((std::vector<uint32_t>{SX_EVENT_LOADED, SX_EVENT_PLAY}), log->Codes());
    EXPECT_EQ(S_OK, log->Events()[1].result);
}

TEST_F(Static, EffectsLoadAppendsHalfASecondOfSilence)
{
    auto* d = Open();
    const Bytes pcm = MarkedPcm16(4410, 1); // 22,050 Hz mono 16-bit: 44,100 bytes a second
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(soundtest::PcmWave(pcm, 1, 22050, 16)), DSBCAPS_CTRLFX);
    // 4,410 frames of two bytes are 8,820, and half a second at 44,100 bytes a second adds 22,050.
    EXPECT_EQ(8820u + 22050u, s->get_BufferSize());
    // The duration counts the padding too: 30,870 / 44,100 = 0.7 seconds, though the data alone
    // lasts 0.2.
    EXPECT_FLOAT_EQ(float((8820.0 + 22050.0) / 44100.0), s->GetDuration());
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    const Bytes all = BufferBytes(s);
    ASSERT_EQ(s->get_BufferSize(), all.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), all.begin()));
    EXPECT_TRUE(std::all_of(all.begin() + 8820, all.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Static, ShortReadsArePaddedWithTheSilenceOfTheSampleWidth)
{
    auto* d = Open();
    struct Case
    {
        uint16_t bits;
        uint8_t silence;
    };
    // 8-bit PCM is unsigned with its midpoint at 128, while 16-bit PCM is signed and rests at 0.
    for (const Case& c : {Case{8, 128}, Case{16, 0}})
    {
        // 0x40 differs from both silence values, so the border between data and padding shows at
        // byte 600.
        const Bytes pcm(600, 0x40);
        REF<WatchReader> reader(new WatchReader(ReaderOf(soundtest::PcmWave(pcm, 1, 22050, c.bits))));
        reader->extraSize = 400; // claims more than it delivers
        REF<SX_StaticSound> s = Loaded(d, reader, 0);
        // The buffer is sized by what the reader claims, 600 + 400, and the fill has to cover the
        // 400 bytes that never arrive.
        ASSERT_EQ(1000u, s->get_BufferSize());
        ASSERT_EQ(1, s->Play(0, 0, nullptr));
        const Bytes all = BufferBytes(s);
        EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 600, [](uint8_t b) { return b == 0x40; }));
        EXPECT_TRUE(std::all_of(all.begin() + 600, all.end(), [&](uint8_t b) { return b == c.silence; }))
            << c.bits << "-bit";
    }
}

// A reader that fails leaves a silent buffer and a failed start: the sound
// is free for the managers again and nothing stale plays.
TEST_F(Static, AFailingReaderFailsThePlayAndClearsTheReservation)
{
    auto* d = Open();
    REF<WatchReader> reader(new WatchReader(ReaderOf(MarkedWave(1000, 1))));
    REF<EventLog> log;
    REF<SX_StaticSound> s = Loaded(d, reader, 0, &log);
    // Set after the load, so that the load succeeds and the failure comes from the fill inside
    // Play.
    reader->failReads = true;
    // Reserved by hand first, otherwise the check that the failed play clears it would prove
    // nothing.
    s->SetReserved(true);
    EXPECT_EQ(0, s->Play(0, 0, nullptr));
    EXPECT_FALSE(s->IsReserved());
    EXPECT_TRUE(s->NeedsFill()) << "the next play tries again";
    EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING);
    const std::vector<Event> events = log->Events();
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(uint32_t(SX_EVENT_PLAY), events[1].code);
    // The play event is sent for a failed start as well, and its result carries the reader's
    // error.
    EXPECT_EQ(E_FAIL, events[1].result);
    const Bytes all = BufferBytes(s);
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint8_t b) { return b == 0; }));

    // The same sound recovers without another Load, because the failed fill left NeedsFill set.
    reader->failReads = false;
    EXPECT_EQ(1, s->Play(0, 0, nullptr));
    EXPECT_EQ(Marker(0), SampleAt(BufferBytes(s).data()));
}

TEST_F(Static, LoadFailuresAreReportedAsEvents)
{
    auto* d = Open();
    auto* closed = Open(false);
    // One log serves both sounds, so the three failures below are checked in the order they were
    // caused.
    REF<EventLog> log(new EventLog());
    REF<SX_StaticSound> s(new SX_StaticSound(d));
    // The log has to be in place before Load, since the event is sent from inside it.
    s->eventNotify = log.get();
    EXPECT_EQ(E_INVALIDARG, s->Load(nullptr, 0, GUID_NULL));
    REF<SX_StaticSound> early(new SX_StaticSound(closed));
    early->eventNotify = log.get();
    // The device that was opened with false isn't initialized, which fails the load even though
    // the reader is good.
    EXPECT_EQ(CO_E_NOTINITIALIZED, early->Load(ReaderOf(MarkedWave(100, 1)), 0, GUID_NULL));
    // 24-bit data: DirectSound refuses the buffer.
    HRESULT bad = s->Load(ReaderOf(soundtest::PcmWave(Bytes(300, 1), 1, 22050, 24)), 0, GUID_NULL);
    EXPECT_TRUE(FAILED(bad));
    const std::vector<Event> events = log->Events();
    ASSERT_EQ(3u, events.size());
    for (const Event& e : events)
        EXPECT_EQ(uint32_t(SX_EVENT_LOADFAILED), e.code);
    EXPECT_EQ(E_INVALIDARG, events[0].result);
    EXPECT_EQ(CO_E_NOTINITIALIZED, events[1].result);
    EXPECT_EQ(bad, events[2].result);
    EXPECT_EQ(nullptr, s->get_Buffer());
    // With no buffer made by any load, Play reports 0 rather than using a null buffer.
    EXPECT_EQ(0, s->Play(0, 0, nullptr));
}

TEST_F(Static, PlayMixesTheWholeSoundThenStops)
{
    auto* d = Open();
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(3000, 2)), 0);
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    // Runs 1,000 frames past the end of the sound, so that the silence and the stopped status can
    // be seen.
    std::vector<int16_t> mix = Advance(d, 4000);
    EXPECT_EQ(0, FirstSound(mix));
    EXPECT_EQ(3000u, MarkedRun(mix, 0, 0, 3000));
    EXPECT_TRUE(Silent(mix, 3000, 4000));
    EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING);
    EXPECT_FLOAT_EQ(3000.0f / 44100.0f, s->GetDuration());
}

// A file a streaming writer left with unknown sizes and cut short plays the
// frames present and stops.
TEST_F(Static, AWaveCutShortPlaysTheFramesPresent)
{
    auto* d = Open();
    // 3,000 frames of two 16-bit channels hold 12,000 bytes of samples; cutting off 4 × 1,000
    // leaves 2,000 whole frames.
    Bytes file = MarkedWave(3000, 2);
    // Bytes 4 to 7 are the RIFF size, just after the tag. The rest of the header still describes
    // 3,000 frames.
    for (int i = 4; i < 8; ++i)
        file[i] = 0xFF; // RIFF size unknown
    file.resize(file.size() - 4 * 1000);
    // A block of exactly the file's length, where a shrunk vector keeps its spare capacity: a read
    // past the end then leaves the allocation and a memory checker can see it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    std::memcpy(exact.get(), file.data(), file.size());
    REF<SX_WaveFile> wave(new SX_WaveFile());
    ASSERT_EQ(S_OK, wave->Open(exact.get(), uint32_t(file.size())));
    REF<SX_StaticSound> s = Loaded(d, wave, 0);
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    std::vector<int16_t> mix = Advance(d, 3000);
    EXPECT_EQ(2000u, MarkedRun(mix, 0, 0, 2000));
    EXPECT_TRUE(Silent(mix, 2000, 3000));
    EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING);
}

TEST_F(Static, PauseStopAndResetKeepOrRewindThePosition)
{
    auto* d = Open();
    REF<EventLog> log;
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(44100, 2)), 0, &log);
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    // 4,410 frames at 44,100 Hz are 0.1 seconds.
    Advance(d, 4410);
    EXPECT_NEAR(0.1f, s->GetPosition(), 1e-4);
    EXPECT_EQ(1, s->Pause());
    EXPECT_EQ(0, s->Stop()) << "a paused sound is not playing";
    EXPECT_NEAR(0.1f, s->GetPosition(), 1e-4) << "Stop left it where it was";
    // Reset does what the refused Stop did not: it rewinds and clears the played mark.
    EXPECT_EQ(1, s->Reset());
    EXPECT_FALSE(s->IsPlayed());
    EXPECT_EQ(0.0f, s->GetPosition());

    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    Advance(d, 441);
    s->SetReserved(true);
    // Stopping a sound that is playing succeeds, rewinds it and frees its reservation, unlike the
    // Stop after Pause above.
    EXPECT_EQ(1, s->Stop());
    EXPECT_FALSE(s->IsReserved());
    EXPECT_EQ(0.0f, s->GetPosition());
    std::vector<uint32_t> codes = log->Codes();
    // The first SX_EVENT_PAUSE comes from Pause and the second from the Stop that succeeded; the
    // refused Stop and both the rewinds send nothing.
    EXPECT_EQ((std::vector<uint32_t>{SX_EVENT_LOADED, SX_EVENT_PLAY, SX_EVENT_PAUSE, SX_EVENT_PLAY,
                                     SX_EVENT_PAUSE}),
              codes);
}

TEST_F(Static, SetPositionStaysInsideTheBuffer)
{
    auto* d = Open();
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(44100, 2)), 0); // one second
    struct Case
    {
        float seconds;
        int result;
        DWORD cursor;
    };
    // One second is 176,400 bytes, so 0.25 is byte 44,100. 0.999 gives 176,223.6, which goes down
    // to the frame start at 176,220. 1.0 is already the end of the buffer and is refused, like 2.0
    // and the negative time.
    const Case cases[] = {
        {0.25f, 1, 44100}, {0.0f, 1, 0}, {1.0f, 0, 0}, {2.0f, 0, 0}, {-0.5f, 0, 0}, {0.999f, 1, 176220},
    };
    for (const Case& c : cases)
    {
        // Each case starts from 0, so a refused position must leave the cursor there and can't
        // pass on the previous case's value.
        ASSERT_EQ(DS_OK, s->get_Buffer()->SetCurrentPosition(0));
        EXPECT_EQ(c.result, s->SetPosition(c.seconds)) << c.seconds;
        DWORD play = 0, write = 0;
        s->get_Buffer()->GetCurrentPosition(&play, &write);
        EXPECT_EQ(c.cursor, play) << c.seconds;
    }
}

TEST_F(Static, ReverbRequestSetsThePresetOnTheBuffer)
{
    auto* d = Open();
    struct Case
    {
        int32_t preset;
        DWORD applied;
    };
    // Positive presets are applied as given, while 0 and -3 both come out as 4.
    for (const Case& c : {Case{0, 4}, Case{-3, 4}, Case{9, 9}, Case{1, 1}})
    {
        // A new sound for each case, so that no preset is left over from the one before.
        REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(4410, 2)), DSBCAPS_CTRLFX);
        SX_FX_EnvReverb request{};
        request.preset = c.preset;
        ASSERT_EQ(1, s->Play(0, 0, &request)) << c.preset;
        ASSERT_NE(nullptr, s->get_Reverb());
        DWORD preset = 0;
        EXPECT_EQ(DS_OK, s->get_Reverb()->GetPreset(&preset));
        EXPECT_EQ(c.applied, preset) << c.preset;
    }

    // Without effect control the request fails and the sound stays as it was.
    REF<SX_StaticSound> plain = Loaded(d, ReaderOf(MarkedWave(4410, 2)), 0);
    plain->SetReserved(true);
    SX_FX_EnvReverb request{};
    EXPECT_EQ(0, plain->Play(0, 0, &request));
    // A refused reverb request returns before anything is filled or released, whereas a failed
    // fill or a lost buffer clears the reservation.
    EXPECT_TRUE(plain->IsReserved());
    EXPECT_TRUE(plain->NeedsFill());
}

TEST_F(Static, QueuedPlayStartsOnTheWorker)
{
    auto* d = Open();
    REF<EventLog> log;
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(44100, 2)), 0, &log);

    // While the worker is held elsewhere the request only waits: nothing is
    // filled or started on the calling thread.
    WorkerGate gate(d);
    ASSERT_TRUE(gate.Close());
    // The 1 means that the request was accepted, not that the sound has started; the flag stays
    // readable in the play flags until the worker takes it.
    ASSERT_EQ(1, s->Play(SX_PLAY_QUEUED, 0, nullptr));
    EXPECT_EQ(DWORD(SX_PLAY_QUEUED), s->get_PlayFlags());
    EXPECT_TRUE(s->NeedsFill());
    EXPECT_FALSE(s->IsPlayed());
    EXPECT_EQ(0u, s->get_Status() & DSBSTATUS_PLAYING);
    EXPECT_EQ((std::vector<uint32_t>{SX_EVENT_LOADED}), log->Codes());

    gate.Open();
    // The start happens on another thread, so the test waits for its event before looking at the
    // status.
    ASSERT_TRUE(log->WaitCount(SX_EVENT_PLAY, 1));
    const Event started = log->Events().back();
    EXPECT_EQ(S_OK, started.result);
    // The event is sent from the thread that did the start, which shows that the caller didn't do
    // it.
    EXPECT_NE(std::this_thread::get_id(), started.thread);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), s->get_Status() & DSBSTATUS_PLAYING);
    EXPECT_EQ(0u, s->get_PlayFlags()) << "the worker plays without the queued flag";
}

TEST_F(Static, ALostBufferIsRestoredAndRefilledAtTheNextPlay)
{
    auto* d = Open();
    REF<EventLog> log;
    REF<SX_StaticSound> s = Loaded(d, ReaderOf(MarkedWave(2000, 2)), 0, &log);
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    ASSERT_EQ(DS_OK, DSoundLoseBuffer(s->get_Buffer()));
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), s->get_Status() & DSBSTATUS_BUFFERLOST);
    // Rewinds the sound, so that the mix below has to begin at frame 0 with refilled data.
    s->Reset();
    ASSERT_EQ(1, s->Play(0, 0, nullptr));
    std::vector<int16_t> mix = Advance(d, 2000);
    EXPECT_EQ(2000u, MarkedRun(mix, 0, 0, 2000));

    // While the card is taken the buffer cannot come back: the play fails.
    ASSERT_EQ(DS_OK, DSoundSetDeviceTaken(d->get_DirectSound(), TRUE));
    // Reserved again to show that a buffer that can't be restored frees the sound, just as a
    // failing reader does.
    s->SetReserved(true);
    s->Reset();
    EXPECT_EQ(0, s->Play(0, 0, nullptr));
    EXPECT_FALSE(s->IsReserved());
    EXPECT_EQ(DSERR_BUFFERLOST, log->Events().back().result);
    ASSERT_EQ(DS_OK, DSoundSetDeviceTaken(d->get_DirectSound(), FALSE));
    // Once the card is given back the same sound plays with no new Load, so the failed attempt did
    // no lasting harm.
    EXPECT_EQ(1, s->Play(0, 0, nullptr));
}

TEST_F(Static, DuplicatesShareTheReaderAndHaveBuffersOfTheirOwn)
{
    auto* d = Open();
    REF<SX_StaticSound> first = Loaded(d, ReaderOf(MarkedWave(3000, 2)), DSBCAPS_CTRL3D);
    ASSERT_EQ(1, first->SetVolume(-1200));
    DS3DBUFFER where{};
    where.dwSize = sizeof(where);
    ASSERT_EQ(DS_OK, first->get_3DBuffer()->GetAllParameters(&where));
    where.vPosition = {3.0f, 0.0f, 1.0f};
    // DS3D_IMMEDIATE applies the position at once; a deferred one would wait for a commit and the
    // copy might miss it.
    ASSERT_EQ(1, first->Update3dInfo(where, DS3D_IMMEDIATE));

    REF<SX_StaticSound> copy(new SX_StaticSound(d));
    // Duplicating a sound from itself does nothing and says so with S_FALSE, which still counts as
    // success.
    EXPECT_EQ(S_FALSE, copy->DuplicateFrom(*copy));
    ASSERT_EQ(S_OK, copy->DuplicateFrom(*first));
    EXPECT_EQ(first->get_Reader(), copy->get_Reader());
    EXPECT_NE(first->get_Buffer(), copy->get_Buffer());
    EXPECT_EQ(first->get_BufferSize(), copy->get_BufferSize());
    EXPECT_EQ(-1200, copy->get_Volume());
    // Volume and 3D position are carried over but not the samples: the copy fills its own buffer
    // at its first Play.
    EXPECT_TRUE(copy->NeedsFill());
    DS3DBUFFER got{};
    got.dwSize = sizeof(got);
    ASSERT_EQ(DS_OK, copy->get_3DBuffer()->GetAllParameters(&got));
    EXPECT_FLOAT_EQ(3.0f, got.vPosition.x);

    REF<SX_Sound> clone(first->Clone());
    ASSERT_TRUE(clone != nullptr);
    EXPECT_EQ(first->get_Reader(), clone->get_Reader());

    // Both plays read the one reader to its end, so each fill has to rewind it first; without that
    // the second buffer would get no samples.
    ASSERT_EQ(1, copy->Play(0, 0, nullptr));
    ASSERT_EQ(1, first->Play(0, 0, nullptr));
    EXPECT_EQ(first->get_Reader(), copy->get_Reader());
    // The source was stereo, so the mono samples show that the copy took over the 3D conversion as
    // well.
    EXPECT_EQ(MarkedPcm16(3000, 1), BufferBytes(copy));
    EXPECT_EQ(MarkedPcm16(3000, 1), BufferBytes(first));

    REF<SX_StaticSound> unloaded(new SX_StaticSound(d));
    REF<SX_StaticSound> other(new SX_StaticSound(d));
    EXPECT_TRUE(FAILED(other->DuplicateFrom(*unloaded)));
}

// Copies that share one reader rewind and read it: two fills at once would
// interleave one's rewind with the other's read. One lock per reader keeps
// them apart.
TEST_F(Static, CopiesSharingAReaderNeverFillAtTheSameTime)
{
    auto* d = Open();
    REF<WatchReader> reader(new WatchReader(ReaderOf(MarkedWave(20000, 2))));
    REF<SX_StaticSound> a = Loaded(d, reader, 0);
    REF<SX_StaticSound> b(new SX_StaticSound(d));
    ASSERT_EQ(S_OK, b->DuplicateFrom(*a));
    REF<SX_StaticSound> c(new SX_StaticSound(d));
    // Copied from a copy, so the lock must be handed down the chain and not just from the first
    // sound.
    ASSERT_EQ(S_OK, c->DuplicateFrom(*b));

    std::atomic<int> failures{0};
    auto fill = [&](SX_StaticSound* s)
    {
        // Each thread refills 60 times, 180 fills in all, to give them many chances to overlap.
        for (int i = 0; i < 60; ++i)
            if (FAILED(s->FillBufferWithSound()))
                ++failures;
    };
    std::thread t1(fill, a.get()), t2(fill, b.get()), t3(fill, c.get());
    t1.join();
    t2.join();
    t3.join();
    EXPECT_EQ(0, failures.load());
    // Exactly 1 means that the reader was used and that no two threads were ever inside it
    // together.
    EXPECT_EQ(1, reader->maxInside.load());
    // The contents are compared too, as a rewind in the middle of another's read would leave
    // frames missing or repeated even if every fill reported success.
    const Bytes expect = MarkedPcm16(20000, 2);
    for (SX_StaticSound* s : {a.get(), b.get(), c.get()})
        EXPECT_TRUE(BufferBytes(s) == expect);
}
