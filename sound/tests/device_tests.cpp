// The sound device: driver choice, primary format, queued play requests and
// the worker thread, the resource chain, the sound base and sounds by name.
#include "sxplay_util.h"

#include <stdexcept>

using namespace sxplay;

namespace
{
// Checks the sound device from start to clean-up: choosing a driver, setting the primary format,
// playing queued requests on the worker, and keeping the chain of sounds bound to it. Tests pass
// false to Open when they need a device that is not initialised yet. Probe sounds record the calls
// they receive, with flags and thread, so order and thread can be checked without listening. Later
// tests cover the conversion of channels and the making of sounds by name, where size decides
// between static and stream.
class Device : public SoundTest
{
};
} // namespace

TEST_F(Device, InitializeChoosesFromTheDriverList)
{
    // Two devices plus the primary entry make a list of 3. Index 7 lies beyond it and still has to
    // open something.
    DSoundNullSetDriverCount(2); // the primary driver and two devices
    auto* d = Open<Exposed<SX_Device>>(false);
    EXPECT_EQ(nullptr, d->get_DirectSound());
    EXPECT_FALSE(d->HasWorker());

    // An index past the end opens the first listed driver.
    ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 7));
    EXPECT_NE(nullptr, d->get_DirectSound());
    EXPECT_TRUE(d->HasWorker());
    const std::vector<SX_DEVICE_ENTRY>& list = d->get_EnumDevice().devices;
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(1, list[0].flag);
    EXPECT_EQ(0, list[1].flag);
    EXPECT_FALSE(list[1].description.IsEmpty());

    // A second call appends the enumeration again: the first entries keep
    // their places.
    const qfx_singlebyte::XString second = list[1].description;
    // The list grows from 3 to 6 entries, so entry 4 is the second round's copy of entry 1. The
    // description was copied before the call, because growing a vector can move its elements.
    ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 2));
    ASSERT_EQ(6u, d->get_EnumDevice().devices.size());
    EXPECT_TRUE(d->get_EnumDevice().devices[1].description == second);
    EXPECT_TRUE(d->get_EnumDevice().devices[4].description == second);

    // No window: the cooperative level is refused.
    EXPECT_EQ(0, d->Initialize(nullptr, DSSCL_PRIORITY, 0));
    EXPECT_EQ(nullptr, d->get_DirectSound());
}

// With nothing to open, Initialize must fail and leave neither an interface nor a worker behind.
TEST_F(Device, InitializeWithoutDriversFails)
{
    DSoundNullSetDriverCount(0);
    auto* d = Open<Exposed<SX_Device>>(false);
    EXPECT_EQ(0, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
    EXPECT_EQ(nullptr, d->get_DirectSound());
    EXPECT_FALSE(d->HasWorker());
}

// An automatic manager's own clean-up only empties its pool; a second
// Initialize still ends the first worker and the first device's sounds.
TEST_F(Device, SecondInitializeOfAnAutomaticManagerReplacesTheFirstDevice)
{
    factory->Add("a.wav", MarkedWave(1000, 1));
    auto* m = Open<Exposed<SX_AutoSndMgr>>();
    IDirectSound8* first = m->get_DirectSound();
    SX_StaticSound* s = m->PlaySoundA("a.wav", 0, 0, GUID_NULL, nullptr);
    ASSERT_NE(nullptr, s);
    // The extra reference keeps the sound alive through the second Initialize, so that its
    // unbinding can be looked at afterwards.
    REF<SX_StaticSound> held;
    held = s;
    const int threads = ThreadCount();

    ASSERT_EQ(1, m->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
    // One worker ended and one began, so the count must come back to what it was; a worker left
    // running would show as one thread more.
    EXPECT_EQ(threads, ThreadCountSettled(threads)) << "the first worker was joined";
    EXPECT_EQ(nullptr, held->get_Buffer());
    EXPECT_EQ(nullptr, held->get_Device());
    EXPECT_EQ(0u, m->PoolSize());
    EXPECT_EQ(0, m->ChainLength());
    EXPECT_NE(nullptr, m->get_DirectSound());
    (void)first;
}

TEST_F(Device, PrimaryFormatFollowsTheCapabilities)
{
    auto* d = Open<Exposed<SX_Device>>(false);
    EXPECT_EQ(CO_E_NOTINITIALIZED, d->SetPrimaryBufferFormat(0, 2, 22050, 16));

    struct Case
    {
        DWORD caps; // DSCAPS_PRIMARY* flags the device reports
        DWORD channels, frequency, bits;
        HRESULT result;
        WORD gotChannels, gotBits;
        DWORD gotFrequency;
    };
    // The rows start from a device that can do everything and take abilities away. Stereo without
    // stereo support falls back to mono, and 16 bits without support to 8, or the other way round.
    // If both choices are missing, the request is refused.
    const DWORD all = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT;
    const Case cases[] = {
        {all, 2, 22050, 16, S_OK, 2, 16, 22050},
        {all, 1, 11025, 8, S_OK, 1, 8, 11025},
        {all & ~DSCAPS_PRIMARYMONO, 1, 22050, 16, S_OK, 2, 16, 22050},
        {all & ~DSCAPS_PRIMARYSTEREO, 2, 22050, 16, S_OK, 1, 16, 22050},
        {all & ~(DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARYMONO), 2, 22050, 16, E_INVALIDARG, 0, 0, 0},
        {all & ~DSCAPS_PRIMARY16BIT, 2, 22050, 16, S_OK, 2, 8, 22050},
        {all & ~DSCAPS_PRIMARY8BIT, 2, 22050, 8, S_OK, 2, 16, 22050},
        {all & ~(DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT), 2, 22050, 16, E_INVALIDARG, 0, 0, 0},
        {all, 2, 96000, 16, S_OK, 2, 16, 48000}, // clamped to the secondary rates
        {all, 2, 4000, 16, S_OK, 2, 16, 8000},
        {all, 3, 22050, 16, E_INVALIDARG, 0, 0, 0},
        {all, 2, 22050, 24, E_INVALIDARG, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        DSCAPS caps{};
        caps.dwSize = sizeof(caps);
        caps.dwFlags = c.caps | DSCAPS_CONTINUOUSRATE;
        caps.dwMinSecondarySampleRate = 8000;
        caps.dwMaxSecondarySampleRate = 48000;
        // The capabilities are put in place before Initialize, so each row runs on a freshly
        // opened device that reports them.
        DSoundNullSetCaps(&caps);
        ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
        SCOPED_TRACE(testing::Message() << c.channels << " channels " << c.bits << " bits " << c.frequency);
        EXPECT_EQ(c.result, d->SetPrimaryBufferFormat(DSBCAPS_CTRL3D, c.channels, c.frequency, c.bits));
        if (c.result == S_OK)
        {
            WAVEFORMATEX f = PrimaryFormat(d);
            EXPECT_EQ(c.gotChannels, f.nChannels);
            EXPECT_EQ(c.gotBits, f.wBitsPerSample);
            EXPECT_EQ(c.gotFrequency, f.nSamplesPerSec);
            // For stereo at 16 bits and 22050 Hz the block is 4 bytes, which gives 88200 bytes per
            // second. The products must agree after a fallback too, so they are computed from the
            // format actually set.
            EXPECT_EQ(f.nBlockAlign * f.nSamplesPerSec, f.nAvgBytesPerSec);
            EXPECT_NE(nullptr, d->get_Listener());
        }
        else if (c.channels == 3 || c.bits == 24)
        {
            // This is checked for 3 channels and 24 bits, which no device capability could
            // satisfy; the two rows refused for missing capabilities are not held to it.
            EXPECT_EQ(nullptr, d->get_Listener()) << "nothing is made for a refused request";
        }
    }

    // Without 3D control on the primary buffer there is no listener.
    ASSERT_EQ(S_OK, d->SetPrimaryBufferFormat(0, 2, 44100, 16));
    EXPECT_EQ(nullptr, d->get_Listener());
}

TEST_F(Device, PushPipeBeforeInitializePlaysAtOnceOnTheCallingThread)
{
    auto* d = Open<Exposed<SX_Device>>(false);
    REF<ProbeSound> s(new ProbeSound(d));
    SX_FX_EnvReverb reverb{};
    // Without a worker nobody would ever take a queued request, so it is played on the spot. The
    // queued flag is removed on the way, and the looping flag, priority and reverb pointer reach
    // the sound unchanged.
    d->__PushPipe(s, SX_PLAY_QUEUED | DSBPLAY_LOOPING, 3, &reverb);
    std::vector<ProbeSound::Call> calls = s->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(DWORD(DSBPLAY_LOOPING), calls[0].flags);
    EXPECT_EQ(3u, calls[0].priority);
    EXPECT_EQ(&reverb, calls[0].reverb);
    EXPECT_EQ(std::this_thread::get_id(), calls[0].thread);
}

TEST_F(Device, QueuedRequestsPlayInOrderOnTheWorker)
{
    auto* d = Open<Exposed<SX_Device>>();
    REF<ProbeSound> a(new ProbeSound(d));
    REF<ProbeSound> b(new ProbeSound(d));
    // The callbacks append on the worker while this thread reads the list later, hence the lock
    // around both.
    std::vector<int> order;
    std::mutex orderLock;
    a->onPlay = [&]
    {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(1);
    };
    b->onPlay = [&]
    {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(2);
    };
    // The queue hands on this address and the test compares it, so the object has to live until
    // the requests have been played.
    SX_FX_EnvReverb reverb{};
    // Requests alternate between two sounds, so the expected order 1, 2, 1, 2, 1, 2 would also
    // reveal a queue that grouped them by sound. The changing priority of a tells its three
    // requests apart and must not reorder them.
    for (int i = 0; i < 3; ++i)
    {
        d->__PushPipe(a, SX_PLAY_QUEUED, DWORD(i), nullptr);
        d->__PushPipe(b, SX_PLAY_QUEUED | DSBPLAY_LOOPING, 9, &reverb);
    }
    // A call is recorded as it begins; the drain's request, queued last,
    // runs only once the last of these has returned.
    WorkerDrain drain(d);
    ASSERT_TRUE(drain());
    {
        std::lock_guard<std::mutex> guard(orderLock);
        EXPECT_EQ((std::vector<int>{1, 2, 1, 2, 1, 2}), order);
    }
    for (const ProbeSound::Call& c : a->Calls())
    {
        // SX_PLAY_QUEUED was the one flag given to a, so nothing is left once it is taken off.
        EXPECT_EQ(0u, c.flags);
        EXPECT_NE(std::this_thread::get_id(), c.thread);
    }
    EXPECT_EQ((std::vector<DWORD>{0, 1, 2}),
              (std::vector<DWORD>{a->Calls()[0].priority, a->Calls()[1].priority, a->Calls()[2].priority}));
    EXPECT_EQ(DWORD(DSBPLAY_LOOPING), b->Calls()[0].flags);
    EXPECT_EQ(&reverb, b->Calls()[0].reverb);
}

// Requests still waiting when the device is cleaned up are dropped unplayed
// and their references given back; the worker stops by its quit event.
TEST_F(Device, FinalCleanupDropsWaitingRequests)
{
    auto* d = Open<Exposed<SX_Device>>();
    REF<ProbeSound> first(new ProbeSound(d));
    REF<ProbeSound> waiting(new ProbeSound(d));
    // Set inside the worker's callback and read by the test thread, hence atomic.
    std::atomic<bool> quitSeen{false};
    first->onPlay = [&]
    {
        // Hold the worker inside this request until the clean-up has asked
        // it to quit. The quit event resets as this wait takes it: set it
        // again for the worker's own look after the request.
        quitSeen = d->QuitEvent()->Wait(20000);
        if (quitSeen)
            d->QuitEvent()->Set();
    };
    d->__PushPipe(first, SX_PLAY_QUEUED, 0, nullptr);
    // The worker must already be inside the first request before the others are queued, or it
    // might play them before the clean-up begins.
    ASSERT_TRUE(first->WaitCalls(1));
    d->__PushPipe(waiting, SX_PLAY_QUEUED, 0, nullptr);
    d->__PushPipe(waiting, SX_PLAY_QUEUED, 0, nullptr);
    // One reference is the test's own and two belong to the queued requests, since each holds its
    // own.
    EXPECT_EQ(3, waiting->RefCount());

    d->FinalCleanup();
    EXPECT_TRUE(quitSeen);
    EXPECT_FALSE(d->HasWorker());
    EXPECT_TRUE(waiting->Calls().empty());
    // Back from 3 to 1: both dropped requests gave up their reference without a play.
    EXPECT_EQ(1, waiting->RefCount());
    EXPECT_EQ(1, first->RefCount());
    // Every sound of the chain was cleaned up and unbound.
    EXPECT_EQ(nullptr, first->get_Device());
    EXPECT_EQ(nullptr, waiting->get_Device());
    EXPECT_EQ(0, d->ChainLength());
    EXPECT_EQ(nullptr, d->get_DirectSound());
}

TEST_F(Device, FinalCleanupReleasesEverySoundsBuffer)
{
    factory->Add("short.wav", MarkedWave(2000, 2));
    factory->Add("long.wav", MarkedWave(100000, 2));
    auto* d = Open<Exposed<SX_Device>>();
    REF<SX_Sound> shortSound = d->CreateSound("short.wav", 0, GUID_NULL);
    REF<SX_Sound> longSound = d->CreateSound("long.wav", DSBCAPS_CTRLVOLUME, GUID_NULL);
    ASSERT_TRUE(shortSound && longSound);
    // One sound is left playing in a loop, so the clean-up is also tried on a buffer in use.
    ASSERT_EQ(1, longSound->Play(DSBPLAY_LOOPING, 0, nullptr));
    EXPECT_EQ(2, d->ChainLength());

    d->FinalCleanup();
    for (SX_Sound* s : {shortSound.get(), longSound.get()})
    {
        EXPECT_EQ(nullptr, s->get_Buffer());
        EXPECT_EQ(nullptr, s->get_Device());
        // A sound that has lost its buffer reports itself as terminated, so callers can still ask
        // for its status after the device is gone.
        EXPECT_EQ(DWORD(DSBSTATUS_TERMINATED), s->get_Status());
    }
    EXPECT_EQ(0, d->ChainLength());
}

// An owner that forgets FinalCleanup: the destructor ends the worker and
// unbinds the sounds, which may outlive the device.
TEST_F(Device, DestroyingAnUncleanedDeviceUnbindsItsSounds)
{
    factory->Add("a.wav", MarkedWave(1000, 2));
    // Made directly and not through Open, because this test itself gives up the last reference and
    // the device must be destroyed at that moment.
    auto* d = new SX_Device();
    d->set_ResFactory(factory);
    ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
    REF<SX_Sound> s = d->CreateSound("a.wav", 0, GUID_NULL);
    ASSERT_TRUE(s != nullptr);
    // The request may still be waiting when the device goes, so the destructor has to cope with a
    // queue that is not empty.
    ASSERT_EQ(1, s->Play(SX_PLAY_QUEUED, 0, nullptr));
    d->Release();
    EXPECT_EQ(nullptr, s->get_Device());
    EXPECT_EQ(nullptr, s->get_Buffer());
    // Destroying the sound now has no device to leave, and must work all the same.
    s = nullptr;
}

TEST_F(Device, ResourceChainKeepsOrderAndUnbindsOnce)
{
    auto* d = Open<Exposed<SX_Device>>(false);
    auto* other = Open<Exposed<SX_Device>>(false);
    // Constructing a sound already links it to its device, at the end of the chain, so the order
    // is a, b, c without any call to AddResourceObject.
    REF<ProbeSound> a(new ProbeSound(d));
    REF<ProbeSound> b(new ProbeSound(d));
    REF<ProbeSound> c(new ProbeSound(d));
    EXPECT_EQ(3, d->ChainLength());
    EXPECT_EQ(b.get(), a->get_Next());

    // Bound objects are not added twice, nor removed by another device.
    d->AddResourceObject(b);
    // While b is bound to the first device, the other one can neither take it nor remove it; the
    // length stays 3 and b keeps its owner.
    other->AddResourceObject(b);
    other->DelResourceObject(b);
    EXPECT_EQ(3, d->ChainLength());
    EXPECT_EQ(d, b->get_Device());

    d->DelResourceObject(b); // from the middle
    EXPECT_EQ(c.get(), a->get_Next());
    EXPECT_EQ(nullptr, b->get_Device());
    // The repeated removal finds b unbound and does nothing: a and c remain. Being unbound is also
    // what lets the other device take b next.
    d->DelResourceObject(b);
    EXPECT_EQ(2, d->ChainLength());
    other->AddResourceObject(b);
    EXPECT_EQ(other, b->get_Device());
    // This was the last reference, so the destructor takes c out of the chain and a, now the last
    // link, points to nothing.
    c = nullptr; // a destroyed sound leaves the chain
    EXPECT_EQ(1, d->ChainLength());
    EXPECT_EQ(nullptr, a->get_Next());
}

TEST_F(Device, ResChainNeedsADevice)
{
    try
    {
        // The constructor has to throw, since a link without a device would have no chain to join
        // or leave. Reaching the line below means that it did not.
        ProbeSound s(nullptr);
        FAIL() << "a chain link without a device was made";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ("SX_ResChain要求一个合法的设备指针", e.what());
    }
}

TEST_F(Device, QueryInterfaceAnswersTheDeviceAndSoundIdentifiers)
{
    auto* d = Open<Exposed<SX_Device>>(false);
    auto* m = Open<Exposed<SX_AutoSndMgr>>(false);
    REF<SX_StaticSound> s(new SX_StaticSound(d));
    struct Case
    {
        VIUnknown* object;
        uint64_t iid;
        bool answered;
    };
    // Identifier 0 is answered by each object asked for it. A derived class also answers for its
    // bases, so the manager passes as a device, but a plain device does not pass as a manager.
    const Case cases[] = {
        {d, 0, true},
        {d, IID_SX_Device, true},
        {d, IID_SX_AutoSndMgr, false},
        {m, IID_SX_AutoSndMgr, true},
        {m, IID_SX_Device, true},
        {s, 0, true},
        {s, IID_SX_ResChain, true},
        {s, IID_SX_Sound, true},
        {s, IID_SX_StaticSound, true},
        {s, IID_SX_StreamSound, false},
    };
    for (const Case& c : cases)
    {
        // Starting from a value that is not null shows that a refusal really writes null, instead
        // of leaving the caller's pointer as it was.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.answered ? 1 : 0, c.object->QueryInterface(c.iid, &out)) << std::hex << c.iid;
        if (c.answered)
        {
            EXPECT_NE(nullptr, out);
            // A successful query adds a reference, which has to be given back to keep the counts
            // balanced.
            static_cast<VIUnknown*>(c.object)->Release();
        }
        else
            EXPECT_EQ(nullptr, out);
    }
}

// The sound base without a buffer, and the reserved flag.
TEST_F(Device, SoundWithoutBufferAnswersItsDefaults)
{
    auto* d = Open<Exposed<SX_Device>>();
    REF<SX_StaticSound> s(new SX_StaticSound(d));
    // 32 is DSBSTATUS_TERMINATED, the same answer a sound gives once its device has been cleaned
    // up.
    EXPECT_EQ(32u, s->get_Status());
    // -10000 is DirectSound's lowest volume, which is silence. The setters return 0 here, as there
    // is no buffer to change.
    EXPECT_EQ(-10000, s->get_Volume());
    EXPECT_EQ(0, s->get_Pan());
    EXPECT_EQ(0u, s->get_Frequency());
    EXPECT_EQ(0, s->SetVolume(0));
    EXPECT_EQ(0, s->SetPan(0));
    EXPECT_EQ(0, s->SetFrequency(22050));
    DS3DBUFFER p{};
    EXPECT_EQ(0, s->Update3dInfo(p, DS3D_IMMEDIATE));
    EXPECT_EQ(nullptr, s->GetName());
    EXPECT_FALSE(s->IsBusy());
    s->SetReserved(true);
    EXPECT_TRUE(s->IsBusy()) << "reserved though stopped";
    // Stop reports 0 because nothing was playing, but it clears the reservation regardless;
    // otherwise a sound without a buffer would stay busy for good.
    EXPECT_EQ(0, s->Stop());
    EXPECT_FALSE(s->IsBusy()) << "Stop clears the reservation";
}

TEST(ConvertChannels, StereoToMonoKeepsTheLeftMonoToStereoDoubles)
{
    struct Case
    {
        int dst, src, bits;
        Bytes source;
        uint32_t dstBytes;
        Bytes expect; // the destination afterwards (0xEE: untouched)
    };
    // The byte count limits the destination and is rounded down to whole frames. Five bytes of
    // 8-bit stereo hold two frames, so four bytes are written and the third source sample is left
    // out. Equal channel counts write nothing, and neither does a width of 12 bits.
    const Case cases[] = {
        // 16-bit L1 R1 L2 R2 -> L1 L2
        {1, 2, 16, {0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0x41, 0x42}, 4, {0x11, 0x12, 0x31, 0x32}},
        // 16-bit A B -> A A B B
        {2, 1, 16, {0xA1, 0xA2, 0xB1, 0xB2}, 8, {0xA1, 0xA2, 0xA1, 0xA2, 0xB1, 0xB2, 0xB1, 0xB2}},
        // 24-bit stereo, 5-byte mono destination: one whole sample
        {1, 2, 24, {1, 2, 3, 4, 5, 6, 7}, 5, {1, 2, 3, 0xEE, 0xEE}},
        {1, 2, 8, {10, 20, 30, 40, 50, 60}, 3, {10, 30, 50}},
        {2, 1, 8, {7, 8, 9}, 5, {7, 7, 8, 8, 0xEE}}, // whole frames only
        {2, 1, 32, {1, 2, 3, 4}, 8, {1, 2, 3, 4, 1, 2, 3, 4}},
        {1, 2, 12, {1, 2, 3, 4}, 2, {0xEE, 0xEE}}, // no such sample width
        {2, 2, 16, {1, 2, 3, 4}, 4, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases)
    {
        // The filler shows which bytes were written: any 0xEE left over was not touched by the
        // conversion.
        Bytes dst(c.expect.size(), 0xEE);
        SX_Sound::ConvertChannels(c.dst, c.src, c.bits, dst.data(), c.source.data(), c.dstBytes);
        EXPECT_EQ(c.expect, dst) << c.src << " to " << c.dst << " channels, " << c.bits << " bits";
    }
}

// ------------------------------------------------------------ sounds by name

TEST_F(Device, CreateSoundPicksStaticUpTo352800Bytes)
{
    // 8-bit mono: one byte per frame, so any size is whole frames.
    factory->Add("edge.wav", soundtest::PcmWave(Bytes(352800, 128), 1, 22050, 8));
    factory->Add("over.wav", soundtest::PcmWave(Bytes(352801, 128), 1, 22050, 8));
    factory->Add("tiny.ogg", soundtest::EncodeOgg(1, 22050, 4410));
    factory->Add("text.txt", Bytes{'h', 'e', 'l', 'l', 'o'});
    // The lower-case tag is there to show that the match is exact, so the name's ending alone does
    // not make it a wave.
    factory->Add("RIFFless.wav", Bytes{'r', 'i', 'f', 'f', 0, 0, 0, 0});
    auto* d = Open<Exposed<SX_Device>>();

    struct Case
    {
        const char* name;
        uint64_t kind; // 0: no sound
    };
    const Case cases[] = {
        {"edge.wav", IID_SX_StaticSound},
        {"over.wav", IID_SX_StreamSound},
        {"tiny.ogg", IID_SX_StaticSound},
        {"text.txt", 0},
        {"RIFFless.wav", 0},
        {"missing.wav", 0},
    };
    for (const Case& c : cases)
    {
        // A failed name must not leave a half-made sound in the chain, so the length from before
        // is compared afterwards.
        const int before = d->ChainLength();
        REF<SX_Sound> s = d->CreateSound(c.name, DSBCAPS_CTRLVOLUME, GUID_NULL);
        if (!c.kind)
        {
            EXPECT_TRUE(s == nullptr) << c.name;
            EXPECT_EQ(before, d->ChainLength()) << c.name;
            EXPECT_TRUE(d->CreateBufferReader(c.name) == nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(s != nullptr) << c.name;
        void* typed = nullptr;
        // The static and stream classes answer different identifiers, so the query tells which of
        // them was made; its added reference is released below.
        EXPECT_EQ(1, s->QueryInterface(c.kind, &typed)) << c.name;
        if (typed)
            s->Release();
        EXPECT_STREQ(c.name, s->GetName());
        EXPECT_EQ(d, s->get_Device());
    }

    REF<SX_BufferReader> reader = d->CreateBufferReader("over.wav");
    ASSERT_TRUE(reader != nullptr);
    EXPECT_EQ(352801u, reader->GetSize());

    // LoadSound fills a sound that already exists, where CreateSound makes one. The buffer size
    // shows that the samples went in at full length.
    REF<SX_StaticSound> into(new SX_StaticSound(d));
    EXPECT_EQ(1, d->LoadSound(*into, "edge.wav", 0, GUID_NULL));
    EXPECT_EQ(352800u, into->get_BufferSize());
    EXPECT_EQ(0, d->LoadSound(*into, "missing.wav", 0, GUID_NULL));
}

TEST_F(Device, SoundsByNameNeedAnInitialisedDevice)
{
    factory->Add("a.wav", MarkedWave(100, 1));
    auto* d = Open<Exposed<SX_Device>>(false);
    // Reading a file needs just the factory. A sound needs a buffer from DirectSound, so the same
    // name fails there, and nothing stays in the chain.
    EXPECT_TRUE(d->CreateBufferReader("a.wav") != nullptr) << "readers need no DirectSound";
    EXPECT_TRUE(d->CreateSound("a.wav", 0, GUID_NULL) == nullptr);
    EXPECT_EQ(0, d->ChainLength());

    // The default factory reads files by path.
    const std::string path = soundtest::TempPath("device_byname.wav");
    soundtest::WriteFile(path, MarkedWave(100, 1));
    // With no factory set, the device falls back to its default one, and the name is then taken as
    // a path on disk.
    d->set_ResFactory(nullptr);
    ASSERT_EQ(1, d->Initialize(FakeWindow(), DSSCL_NORMAL, 0));
    REF<SX_Sound> s = d->CreateSound(path.c_str(), 0, GUID_NULL);
    EXPECT_TRUE(s != nullptr);
    s = nullptr;
    // The sound is let go before the file it came from is deleted.
    std::remove(path.c_str());
}
