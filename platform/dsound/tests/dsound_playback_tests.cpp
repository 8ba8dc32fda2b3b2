// Playing on the virtual clock: cursors, looping, status, notifications,
// Lock/Unlock, loss and Restore, and the mix of volumes, pans and rates.
#include "dstest_util.h"

#include <cmath>

using namespace dstest;

namespace
{
// The tests move time only through Advance, which returns the mixed stereo samples, and then
// compare those samples, the cursors, the status or the logged events with values worked out from
// the number of frames. With a OneToOne buffer, n frames move the play cursor by 2n bytes, modulo
// 2000.
class Playback : public NullDevice
{
protected:
    // 1000 frames of 16-bit mono at the mix rate (44.1 kHz): one buffer
    // frame per mixed frame.
    IDirectSoundBuffer8* OneToOne(DWORD flags, int16_t value = 1000)
    {
        // 2000 bytes at two bytes a frame make the 1000 frames.
        return MakeBuffer(Pcm(1, 44100, 16), 2000, flags, Constant16(value));
    }
};

// The left channel of mixed stereo.
std::vector<int16_t> Left(const std::vector<int16_t>& mix)
{
    // Left samples sit at the even indexes, so out[i] belongs to mixed frame i.
    std::vector<int16_t> out;
    for (size_t i = 0; i < mix.size(); i += 2)
        out.push_back(mix[i]);
    return out;
}
} // namespace

TEST_F(Playback, OneShotPlaysToItsEndThenStops)
{
    // 16384 is half of full scale; scaled by 32767 / 32768 it becomes 16383.5, hence 16383 give or
    // take 1.
    IDirectSoundBuffer8* b = OneToOne(0, 16384);
    ASSERT_TRUE(b);
    EXPECT_EQ(0u, Status(b));
    std::vector<int16_t> silent = Advance(10);
    // Ten stereo frames are 20 samples.
    EXPECT_EQ(std::vector<int16_t>(20, 0), silent) << "nothing plays before Play";

    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), Status(b));
    std::vector<int16_t> mix = Advance(999);
    // 999 frames of two bytes leave the cursor on the last frame, still playing.
    EXPECT_EQ(1998u, PlayCursor(b));
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), Status(b));
    for (int16_t s : mix)
        ASSERT_NEAR(16383, s, 1);

    // The last frame, then silence: the buffer has stopped and rewound.
    mix = Advance(3);
    // Indexes 0, 2 and 4 are the left samples of three successive frames; only the first of them
    // still belongs to the buffer.
    EXPECT_NEAR(16383, mix[0], 1);
    EXPECT_EQ(0, mix[2]);
    EXPECT_EQ(0, mix[4]);
    EXPECT_EQ(0u, Status(b));
    EXPECT_EQ(0u, PlayCursor(b));
}

TEST_F(Playback, LoopingWrapsUntilStopAndStopKeepsThePosition)
{
    IDirectSoundBuffer8* b = OneToOne(0);
    ASSERT_TRUE(b);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), Status(b));
    Advance(2500);
    // 2500 frames are 5000 bytes, and 5000 modulo 2000 is 1000.
    EXPECT_EQ(1000u, PlayCursor(b)) << "two and a half laps end mid-buffer";
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING), Status(b));

    ASSERT_EQ(DS_OK, b->Stop());
    EXPECT_EQ(0u, Status(b));
    Advance(100);
    // Stop leaves the cursor where it was, unlike running off the end, which rewinds it to 0.
    EXPECT_EQ(1000u, PlayCursor(b));
    // Play again goes on from there; a later Play without looping lets it
    // end at the buffer's end.
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // Play on a playing buffer changes only the looping and does not restart it, so 500 frames
    // remain from byte 1000: 499 leave it playing and one more ends it.
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), Status(b));
    Advance(499);
    EXPECT_EQ(DWORD(DSBSTATUS_PLAYING), Status(b));
    Advance(1);
    EXPECT_EQ(0u, Status(b));
}

TEST_F(Playback, CursorsAndPlayArguments)
{
    IDirectSoundBuffer8* b = OneToOne(0);
    ASSERT_TRUE(b);
    // The last valid offset is 1999; the buffer size itself is already outside.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetCurrentPosition(2000));
    ASSERT_EQ(DS_OK, b->SetCurrentPosition(601)); // inside frame 300
    DWORD play = 0, write = 0;
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&play, &write));
    // An offset inside a frame is rounded down to the start of that frame.
    EXPECT_EQ(600u, play);
    EXPECT_EQ(600u, write) << "a stopped buffer has both cursors together";
    EXPECT_EQ(DSERR_INVALIDPARAM, b->GetCurrentPosition(nullptr, nullptr));

    // The first argument of Play is reserved and must be 0; the next call fails on an undefined
    // flag bit.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Play(1, 0, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Play(0, 0, 0x01000000));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&play, &write));
    // The write cursor runs 10 ms (441 frames) ahead, around the ring.
    EXPECT_EQ(600u, play);
    // Frame 300 + 441 is 741, which is byte 1482.
    EXPECT_EQ((300u + 441u) % 1000u * 2u, write);
    Advance(500);
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&play, &write));
    EXPECT_EQ(1600u, play);
    // 500 frames on, 800 + 441 is 1241, which wraps to frame 241, byte 482.
    EXPECT_EQ((800u + 441u) % 1000u * 2u, write);
}

TEST_F(Playback, NotificationsFireAtTheirOffsetsInOrder)
{
    IDirectSoundBuffer8* b = OneToOne(DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_TRUE(b);
    auto* notify = Query<IDirectSoundNotify8>(b, IID_IDirectSoundNotify);
    ASSERT_TRUE(notify);
    std::vector<int> log;
    // The events share one log and each adds its own number when it fires, so the log shows the
    // order across all of them.
    LoggedEvent at0(&log, 0), at500(&log, 500), at1500(&log, 1500), at1999(&log, 1999), stop(&log, -1);
    // Given out of order: they fire in the order the cursor meets them.
    DSBPOSITIONNOTIFY points[] = {
        {1500, &at1500}, {DSBPN_OFFSETSTOP, &stop}, {0, &at0}, {500, &at500}, {1999, &at1999}};
    ASSERT_EQ(DS_OK, notify->SetNotificationPositions(5, points));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));

    // Byte 500 is frame 250: nothing before the cursor reaches it.
    Advance(249);
    // Play started at offset 0 without firing its event; that offset fires only when the cursor
    // wraps onto it.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(at500.IsSet());
    Advance(1);
    EXPECT_EQ(std::vector<int>({500}), log);
    // A wait of 0 polls the event without blocking.
    EXPECT_TRUE(at500.Wait(0));

    // The rest of the lap and the wrap onto offset 0 in one step, in order.
    Advance(750);
    // Frame 250 + 750 reaches byte 2000, which is offset 0 again. Offset 1999 lies inside the last
    // frame and so fires before the wrap.
    EXPECT_EQ(std::vector<int>({500, 1500, 1999, 0}), log);
    // A second lap repeats them; Stop fires the stop event.
    Advance(1000);
    EXPECT_EQ(std::vector<int>({500, 1500, 1999, 0, 500, 1500, 1999, 0}), log);
    ASSERT_EQ(DS_OK, b->Stop());
    EXPECT_EQ(-1, log.back());
    EXPECT_TRUE(stop.Wait(0));
}

TEST_F(Playback, NotificationsOfTwoBuffersInterleaveByPosition)
{
    IDirectSoundBuffer8* a = OneToOne(DSBCAPS_CTRLPOSITIONNOTIFY);
    IDirectSoundBuffer8* b = OneToOne(DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_TRUE(a && b);
    std::vector<int> log;
    LoggedEvent a1(&log, 1), a3(&log, 3), b2(&log, 2), bEnd(&log, 4);
    DSBPOSITIONNOTIFY pa[] = {{200, &a1}, {600, &a3}};
    DSBPOSITIONNOTIFY pb[] = {{400, &b2}, {DSBPN_OFFSETSTOP, &bEnd}};
    ASSERT_EQ(DS_OK, Query<IDirectSoundNotify8>(a, IID_IDirectSoundNotify)->SetNotificationPositions(2, pa));
    ASSERT_EQ(DS_OK, Query<IDirectSoundNotify8>(b, IID_IDirectSoundNotify)->SetNotificationPositions(2, pb));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, b->SetCurrentPosition(1600));
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    // a meets byte 200 after 100 frames and byte 600 after 300; b starts at
    // frame 800, past its byte 400, and ends (its stop event) after 200.
    Advance(400);
    // All three events fall within one Advance, so they must be ordered by time and not buffer by
    // buffer, which would give 1, 3, 4. Event 2 stays out because b does not loop back to byte
    // 400.
    EXPECT_EQ(std::vector<int>({1, 4, 3}), log);
    EXPECT_EQ(0u, Status(b));
}

TEST_F(Playback, NotificationPositionsAreChecked)
{
    IDirectSoundBuffer8* b = OneToOne(DSBCAPS_CTRLPOSITIONNOTIFY);
    ASSERT_TRUE(b);
    auto* notify = Query<IDirectSoundNotify8>(b, IID_IDirectSoundNotify);
    ASSERT_TRUE(notify);
    DSEvent e;
    // Offset 2000 is one past the last byte of the buffer.
    DSBPOSITIONNOTIFY past[] = {{2000, &e}};
    DSBPOSITIONNOTIFY noEvent[] = {{10, nullptr}};
    DSBPOSITIONNOTIFY good[] = {{10, &e}};
    EXPECT_EQ(DSERR_INVALIDPARAM, notify->SetNotificationPositions(1, past));
    EXPECT_EQ(DSERR_INVALIDPARAM, notify->SetNotificationPositions(1, noEvent));
    // A null array is refused with a count of 1 but accepted below with a count of 0.
    EXPECT_EQ(DSERR_INVALIDPARAM, notify->SetNotificationPositions(1, nullptr));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    EXPECT_EQ(DSERR_INVALIDCALL, notify->SetNotificationPositions(1, good)) << "only while stopped";
    ASSERT_EQ(DS_OK, b->Stop());
    ASSERT_EQ(DS_OK, notify->SetNotificationPositions(1, good));
    // Count 0 clears them.
    ASSERT_EQ(DS_OK, notify->SetNotificationPositions(0, nullptr));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // 2000 frames are two laps, so a position left at byte 10 would have fired.
    Advance(2000);
    EXPECT_FALSE(e.IsSet());
}

TEST_F(Playback, LockHandsOutTheRegionAroundTheRingAndUnlockWritesItBack)
{
    // With 8-bit mono a byte is a frame, so byte offsets and mixed frames count alike.
    IDirectSoundBuffer8* b = MakeBuffer(Pcm(1, 44100, 8), 100, 0);
    ASSERT_TRUE(b);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(DS_OK, b->Lock(90, 20, &p1, &n1, &p2, &n2, 0));
    // Bytes 90 to 99 come in the first part, and the remaining 10 wrap to bytes 0 to 9 in the
    // second.
    EXPECT_EQ(10u, n1);
    EXPECT_EQ(10u, n2);
    ASSERT_TRUE(p1 && p2);
    EXPECT_EQ(0x80, static_cast<uint8_t*>(p1)[0]) << "a new 8-bit buffer holds silence";
    // The refused call is given the same p1 and n1 that are used below, so it has to leave them as
    // they were.
    EXPECT_EQ(DSERR_INVALIDCALL, b->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0)) << "one Lock at a time";
    std::memset(p1, 0xFF, n1);
    std::memset(p2, 0x00, n2);
    // A count above what Lock handed out is refused, and the lock stays held, so the correct
    // Unlock below still succeeds.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Unlock(p1, n1 + 1, p2, n2));
    ASSERT_EQ(DS_OK, b->Unlock(p1, n1, p2, 5)); // only half of the second part written
    EXPECT_EQ(DSERR_INVALIDCALL, b->Unlock(p1, n1, p2, 5));

    // Play from byte 88: 2 silent, 10 at full, then 5 at the bottom, then
    // silence again.
    ASSERT_EQ(DS_OK, b->SetCurrentPosition(88));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    std::vector<int16_t> left = Left(Advance(20));
    EXPECT_EQ(0, left[0]);
    EXPECT_EQ(0, left[1]);
    // 8-bit samples are unsigned around 0x80, so 0xFF is 127 / 128 of full scale and 0x00 is
    // exactly -1. left[i] is byte (88 + i) modulo 100, which puts byte 90 at left[2] and byte 0 at
    // left[12].
    EXPECT_NEAR(32767 * 127 / 128, left[2], 1);
    EXPECT_NEAR(32767 * 127 / 128, left[11], 1);
    EXPECT_EQ(-32767, left[12]);
    EXPECT_EQ(-32767, left[16]);
    // This is byte 5. It was cleared through p2 but not counted in Unlock, so the buffer still
    // holds silence there.
    EXPECT_EQ(0, left[17]);

    // Bad requests.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(100, 1, &p1, &n1, nullptr, nullptr, 0));
    // A region may not be longer than the whole buffer, nor empty, as the next call shows.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(0, 101, &p1, &n1, nullptr, nullptr, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(0, 0, &p1, &n1, nullptr, nullptr, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(90, 20, &p1, &n1, nullptr, nullptr, 0))
        << "wrap without a second part";
    // From the write cursor, which runs ahead by 10 ms but never a whole
    // lap: in 100 frames, 99 ahead.
    DWORD play = 0, write = 0;
    ASSERT_EQ(DS_OK, b->GetCurrentPosition(&play, &write));
    // 441 frames would be more than four laps here, so the lead is held to one frame short of a
    // lap. After 20 frames from 88, play is 8 and write is 7.
    EXPECT_EQ((play + 99) % 100, write);
    ASSERT_EQ(DS_OK, b->Lock(0, 4, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR));
    // Only the sum is checked, as the region may be split at the end of the ring.
    EXPECT_EQ(4u, n1 + n2);
    ASSERT_EQ(DS_OK, b->Unlock(p1, 0, p2, 0));
}

TEST_F(Playback, LostBuffersRefuseWorkUntilRestored)
{
    IDirectSoundBuffer8* b = OneToOne(DSBCAPS_CTRLPOSITIONNOTIFY, 8000);
    ASSERT_TRUE(b);
    std::vector<int> log;
    LoggedEvent stop(&log, 1);
    DSBPOSITIONNOTIFY p[] = {{DSBPN_OFFSETSTOP, &stop}};
    ASSERT_EQ(DS_OK, Query<IDirectSoundNotify8>(b, IID_IDirectSoundNotify)->SetNotificationPositions(1, p));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    Advance(10);

    ASSERT_EQ(DS_OK, DSoundLoseBuffer(b));
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), Status(b));
    // The stop event fires for a loss just as it does for Stop.
    EXPECT_EQ(std::vector<int>({1}), log) << "losing a playing buffer stops it";
    EXPECT_EQ(std::vector<int16_t>(20, 0), Advance(10));
    void* p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(DSERR_BUFFERLOST, b->Play(0, 0, 0));
    EXPECT_EQ(DSERR_BUFFERLOST, b->Lock(0, 10, &p1, &n1, nullptr, nullptr, 0));

    ASSERT_EQ(DS_OK, b->Restore());
    // Restore clears the lost state but does not resume playing.
    EXPECT_EQ(0u, Status(b));
    // The contents are gone: a restored buffer plays silence until refilled.
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    EXPECT_EQ(std::vector<int16_t>(20, 0), Advance(10));
    ASSERT_EQ(DS_OK, b->Stop());
    Fill(b, Constant16(8000));
    ASSERT_EQ(DS_OK, b->Play(0, 0, 0));
    // The buffer goes on from frame 10, where Stop left it; every frame holds the same value, so
    // no rewind is needed.
    EXPECT_NEAR(8000, Advance(1)[0], 1);
}

TEST_F(Playback, WhileTheDeviceIsTakenRestoreFails)
{
    IDirectSoundBuffer8* a = OneToOne(0);
    IDirectSoundBuffer8* b = OneToOne(0);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, DSoundSetDeviceTaken(ds, TRUE));
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), Status(a));
    // b was never played, so taking the device loses stopped buffers as well.
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), Status(b));
    EXPECT_EQ(DSERR_BUFFERLOST, a->Restore());
    // A buffer made meanwhile starts lost too, and cannot be filled.
    IDirectSoundBuffer8* c = MakeBuffer(Pcm(1, 44100, 16), 2000, 0);
    ASSERT_TRUE(c);
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), Status(c));
    void* p1 = nullptr;
    DWORD n1 = 0;
    // With DSBLOCK_ENTIREBUFFER the byte count is ignored, so the 0 is not what makes this call
    // fail.
    EXPECT_EQ(DSERR_BUFFERLOST, c->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER));

    ASSERT_EQ(DS_OK, DSoundSetDeviceTaken(ds, FALSE));
    // Giving the device back restores nothing by itself; it only lets Restore succeed.
    EXPECT_EQ(DS_OK, a->Restore());
    EXPECT_EQ(0u, Status(a));
    EXPECT_EQ(DWORD(DSBSTATUS_BUFFERLOST), Status(b)) << "each buffer is restored by its owner";
    EXPECT_EQ(DSERR_INVALIDPARAM, DSoundLoseBuffer(nullptr));
}

TEST_F(Playback, TwoBuffersMixWithTheirVolumesAndPans)
{
    const DWORD ctrl = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
    IDirectSoundBuffer8* a = OneToOne(ctrl, 8192);
    IDirectSoundBuffer8* b = OneToOne(ctrl, 4096);
    ASSERT_TRUE(a && b);
    // a: -6 dB, panned 20 dB to the left; b: full, panned 10 dB right.
    ASSERT_EQ(DS_OK, a->SetVolume(-600));
    // A negative pan attenuates the right channel and a positive one the left, while the other
    // side stays at full level.
    ASSERT_EQ(DS_OK, a->SetPan(-2000));
    ASSERT_EQ(DS_OK, b->SetPan(1000));
    LONG v = 1;
    ASSERT_EQ(DS_OK, a->GetVolume(&v));
    EXPECT_EQ(-600, v);
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    std::vector<int16_t> mix = Advance(4);

    // Volume and pan are in hundredths of a decibel, so the amplitude factor is 10 to the power v
    // / 2000; -600 gives about 0.501. The sums come to about 5401 on the left and 4507 on the
    // right.
    const double ga = std::pow(10.0, -600 / 2000.0);
    const double left = 8192 * ga + 4096 * std::pow(10.0, -1000 / 2000.0);
    const double right = 8192 * ga * std::pow(10.0, -2000 / 2000.0) + 4096;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(left * 32767 / 32768, mix[2 * i], 1.0);
        EXPECT_NEAR(right * 32767 / 32768, mix[2 * i + 1], 1.0);
    }

    // Minimum volume is silence; the master volume scales the whole mix.
    ASSERT_EQ(DS_OK, a->SetVolume(DSBVOLUME_MIN));
    // A primary buffer is described without size or format, so both stay zero.
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &primary, nullptr));
    ASSERT_EQ(DS_OK, primary->SetVolume(-2000));
    mix = Advance(1);
    // -2000 on the primary buffer is -20 dB, a factor of 0.1, leaving about 130 on the left and
    // 410 on the right. The 32767 / 32768 scale is left out because it changes these by far less
    // than the tolerance.
    EXPECT_NEAR(4096 * std::pow(10.0, -1000 / 2000.0) * 0.1, mix[0], 1.0);
    EXPECT_NEAR(4096 * 0.1, mix[1], 1.0);

    // Loud sums clip rather than wrap around.
    ASSERT_EQ(DS_OK, primary->SetVolume(0));
    ASSERT_EQ(DS_OK, a->SetVolume(0));
    ASSERT_EQ(DS_OK, a->SetPan(0));
    ASSERT_EQ(DS_OK, b->SetPan(0));
    ASSERT_EQ(DS_OK, a->Stop());
    ASSERT_EQ(DS_OK, b->Stop());
    Fill(a, Constant16(30000));
    Fill(b, Constant16(-30000));
    ASSERT_EQ(DS_OK, a->Play(0, 0, DSBPLAY_LOOPING));
    mix = Advance(1);
    // Only a is playing here, so its level is checked before b joins.
    EXPECT_NEAR(30000, mix[0], 1.0);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    // b is refilled while it plays. The sum is then 60000, which would wrap to -5536 in 16 bits.
    Fill(b, Constant16(30000));
    mix = Advance(1);
    EXPECT_EQ(32767, mix[0]);
    EXPECT_EQ(32767, mix[1]);
    primary->Release();
}

TEST_F(Playback, ControlsNeedTheirFlagsAndRanges)
{
    IDirectSoundBuffer8* none = OneToOne(0);
    IDirectSoundBuffer8* all = OneToOne(DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY);
    ASSERT_TRUE(none && all);
    LONG l = 0;
    DWORD f = 0;
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->GetVolume(&l));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->SetVolume(0));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->GetPan(&l));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->SetPan(0));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->GetFrequency(&f));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, none->SetFrequency(22050));
    // Volume can only attenuate: 0 is the maximum and -10000 the minimum.
    EXPECT_EQ(DSERR_INVALIDPARAM, all->SetVolume(1));
    EXPECT_EQ(DSERR_INVALIDPARAM, all->SetVolume(-10001));
    EXPECT_EQ(DSERR_INVALIDPARAM, all->SetPan(10001));
    // 99 and 200001 lie just outside the accepted range of 100 to 200000 Hz.
    EXPECT_EQ(DSERR_INVALIDPARAM, all->SetFrequency(99));
    EXPECT_EQ(DSERR_INVALIDPARAM, all->SetFrequency(200001));
    ASSERT_EQ(DS_OK, all->SetFrequency(8000));
    ASSERT_EQ(DS_OK, all->GetFrequency(&f));
    EXPECT_EQ(8000u, f);
    // This special value is accepted although it lies below the minimum, and brings back the rate
    // of the buffer's format.
    ASSERT_EQ(DS_OK, all->SetFrequency(DSBFREQUENCY_ORIGINAL));
    ASSERT_EQ(DS_OK, all->GetFrequency(&f));
    EXPECT_EQ(44100u, f);
}

TEST_F(Playback, FrequencyResamplesBetweenFrames)
{
    // A ramp 0, 1000, 2000, ... at 22,050 Hz plays at half speed in the
    // 44.1 kHz mix, the frames between interpolated.
    IDirectSoundBuffer8* b = MakeBuffer(Pcm(1, 22050, 16), 200, DSBCAPS_CTRLFREQUENCY,
                                        [](uint8_t* p, DWORD n)
                                        {
                                            for (DWORD i = 0; i < n / 2; ++i)
                                            {
                                                // Frame i holds i * 100, so a sample value tells
                                                // which position in the buffer was played.
                                                int16_t v = int16_t(i * 100);
                                                std::memcpy(p + 2 * i, &v, 2);
                                            }
                                        });
    ASSERT_TRUE(b);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    std::vector<int16_t> left = Left(Advance(6));
    const double k = 32767.0 / 32768.0;
    // Each mixed frame moves half a buffer frame, so the odd entries are midpoints, such as 50
    // between 0 and 100.
    const double want[] = {0, 50, 100, 150, 200, 250};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(want[i] * k, left[i], 1.0) << i;
    EXPECT_EQ(6u, PlayCursor(b)) << "three buffer frames in six mixed frames";

    // Doubling the frequency plays one buffer frame per mixed frame; 88.2 kHz
    // skips every other one.
    ASSERT_EQ(DS_OK, b->SetFrequency(44100));
    Advance(10);
    // Frame 3 + 10 is frame 13, which is byte 26.
    EXPECT_EQ(26u, PlayCursor(b));
    ASSERT_EQ(DS_OK, b->SetFrequency(88200));
    left = Left(Advance(3));
    // Playing goes on from frame 13 in steps of two, so frames 13, 15 and 17 are heard.
    EXPECT_NEAR(1300 * k, left[0], 1.0);
    EXPECT_NEAR(1500 * k, left[1], 1.0);
    EXPECT_NEAR(1700 * k, left[2], 1.0);
}

TEST_F(Playback, StereoEightBitBuffersKeepTheirChannels)
{
    IDirectSoundBuffer8* b = MakeBuffer(Pcm(2, 44100, 8), 8, 0,
                                        [](uint8_t* p, DWORD n)
                                        {
                                            for (DWORD i = 0; i < n; i += 2)
                                            {
                                                // (0xC0 - 0x80) / 128 is 0.5, and 0x40 gives -0.5.
                                                // With opposite signs, swapped channels would flip
                                                // both results and averaged ones would give 0.
                                                p[i] = 0xC0;     // left: +0.5
                                                p[i + 1] = 0x40; // right: -0.5
                                            }
                                        });
    ASSERT_TRUE(b);
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    std::vector<int16_t> mix = Advance(2);
    EXPECT_NEAR(16384, mix[0], 1);
    EXPECT_NEAR(-16384, mix[1], 1);
}
