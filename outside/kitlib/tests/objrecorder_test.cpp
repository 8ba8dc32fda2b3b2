// The object recorder: what two recorders record over a hundred frames plays
// back frame by frame as the clock moves, pauses hold, single steps stop at
// the ends, recorders missing at playback are made through the factory, and
// files that are no recording (or are cut short) are refused or read as far
// as they go.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "item.h"
#include "kitlib_test_util.h"
#include "objrecorder.h"

using kitlibtest::Fresh;
using kitlibtest::ReadBytes;
using xleaftest::TempDir;

namespace
{
// A recorder of one integer, written as four bytes; a frame of another
// size is not taken.
class IntRecorder : public ObjRecorder
{
public:
    IntRecorder(const char* name, int32_t id) : ObjRecorder(name) { m_recId = id; }
    void RecordFrame(std::vector<uint8_t>& out) override
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
        out.insert(out.end(), p, p + 4);
    }
    void PlayFrame(const uint8_t* data, size_t size) override
    {
        ++played;
        if (size == 4)
            std::memcpy(&value, data, 4);
    }
    int32_t value = 0;
    int played = 0;
};

// An item carrying a recorder, as playback makes them through the factory.
class RecordedItem : public Item
{
public:
    explicit RecordedItem(const char* name) : recorder(name, -1) {}
    IntRecorder recorder;
};

class Factory : public ObjRecorderFactory
{
public:
    Item* Create(const char* className) override
    {
        asked.push_back(className);
        if (std::string(className) == "Unknown")
            return nullptr;
        made.emplace_back(new RecordedItem(className));
        return made.back().get();
    }
    std::vector<std::string> asked;
    std::vector<script::VREFT<RecordedItem>> made;
};

// The clock the frames run on: 33 ms a frame, every seventh frame late.
struct FakeClock
{
    uint32_t now = 50000;
    uint32_t next()
    {
        now += (++frames % 7 == 0) ? 47 : 33;
        return now;
    }
    int frames = 0;
};

struct Recording
{
    std::string path;
    // What each recorder held at each recorded frame.
    std::vector<int32_t> a, b;
    std::vector<uint32_t> ticks;
};

// Records two recorders over frames frames: a counts up by 3, b down by 5.
Recording record(TempDir& dir, int frames)
{
    Recording r;
    r.path = dir / (Fresh("fight") + ".rec");
    IntRecorder a("A", 1), b("B", 2);
    FakeClock clock;
    ObjRecorderMgr mgr;
    mgr.m_recordFile = r.path;
    mgr.StarRec(static_cast<int32_t>(clock.now));
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Recording);
    for (int i = 0; i < frames; ++i)
    {
        a.value = 3 * i + 1;
        b.value = 1000 - 5 * i;
        r.a.push_back(a.value);
        r.b.push_back(b.value);
        const uint32_t tick = clock.next();
        r.ticks.push_back(tick);
        mgr.OnUpdate(tick);
    }
    return r;
}

TEST(ObjRecorder, TwoRecordersPlayBackFrameByFrameOnTheClock)
{
    TempDir dir;
    const Recording rec = record(dir, 100);
    IntRecorder a("A", 1), b("B", 2);
    IntRecorder other("A", 9); // the same name under another id gets nothing
    ObjRecorderMgr mgr;
    mgr.m_recordFile = rec.path;
    mgr.Play();
    ASSERT_EQ(mgr.GetState(), ObjRecorderMgr::Playing);
    ASSERT_EQ(mgr.GetFrameCount(), 100u);
    // The same ticks on another clock: frame i is due i steps after the
    // first update.
    uint32_t now = 900000;
    for (int i = 0; i < 100; ++i)
    {
        if (i > 0)
        {
            now += rec.ticks[size_t(i)] - rec.ticks[size_t(i - 1)];
            mgr.OnUpdate(now - 1); // just before: nothing new
            EXPECT_EQ(mgr.GetFrame(), i - 1) << i;
        }
        mgr.OnUpdate(now);
        EXPECT_EQ(mgr.GetFrame(), i);
        EXPECT_EQ(a.value, rec.a[size_t(i)]) << i;
        EXPECT_EQ(b.value, rec.b[size_t(i)]) << i;
    }
    EXPECT_EQ(a.played, 100);
    EXPECT_EQ(other.played, 0);
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Idle) << "the end of the recording ends the playback";

    // A late update applies every frame that came due, in order.
    a.value = b.value = 0;
    mgr.Play();
    mgr.OnUpdate(5);
    mgr.OnUpdate(5 + (rec.ticks[60] - rec.ticks[0]));
    EXPECT_EQ(mgr.GetFrame(), 60);
    EXPECT_EQ(a.value, rec.a[60]);
    EXPECT_EQ(b.value, rec.b[60]);
}

TEST(ObjRecorder, PauseHoldsAndPlayGoesOnFromTheHeldFrame)
{
    TempDir dir;
    const Recording rec = record(dir, 100);
    IntRecorder a("A", 1), b("B", 2);
    ObjRecorderMgr mgr;
    mgr.m_recordFile = rec.path;
    mgr.Play();
    uint32_t now = 1000;
    mgr.OnUpdate(now);
    now += rec.ticks[40] - rec.ticks[0];
    mgr.OnUpdate(now);
    ASSERT_EQ(mgr.GetFrame(), 40);
    mgr.Pause();
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Paused);
    for (int i = 0; i < 20; ++i)
        mgr.OnUpdate(now += 500);
    EXPECT_EQ(mgr.GetFrame(), 40);
    EXPECT_EQ(a.value, rec.a[40]);
    // Resumed: the next frame comes its own interval after the resume.
    mgr.Play();
    mgr.OnUpdate(now);
    EXPECT_EQ(mgr.GetFrame(), 40);
    mgr.OnUpdate(now + (rec.ticks[41] - rec.ticks[40]) - 1);
    EXPECT_EQ(mgr.GetFrame(), 40);
    mgr.OnUpdate(now + (rec.ticks[41] - rec.ticks[40]));
    EXPECT_EQ(mgr.GetFrame(), 41);
    EXPECT_EQ(b.value, rec.b[41]);
}

TEST(ObjRecorder, SingleStepsMoveOneFrameAndStopAtTheEnds)
{
    TempDir dir;
    const Recording rec = record(dir, 100);
    IntRecorder a("A", 1), b("B", 2);
    ObjRecorderMgr mgr;
    mgr.m_recordFile = rec.path;
    struct Step
    {
        const char* what;
        std::function<void()> call;
        int frame;
    };
    const Step steps[] = {
        {"a step before anything is loaded reads the file and shows the first frame", [&] { mgr.NxtFrame(); },
         0},
        {"back at the first frame stays there", [&] { mgr.PreFrame(); }, 0},
        {"forward", [&] { mgr.NxtFrame(); }, 1},
        {"forward again", [&] { mgr.NxtFrame(); }, 2},
        {"back", [&] { mgr.PreFrame(); }, 1},
        {"play to the end",
         [&]
         {
             mgr.Play();
             mgr.OnUpdate(10);
             mgr.OnUpdate(10 + rec.ticks[99] - rec.ticks[0]);
         },
         99},
        {"forward at the last frame stays there", [&] { mgr.NxtFrame(); }, 99},
        {"back from the last", [&] { mgr.PreFrame(); }, 98},
    };
    for (const Step& s : steps)
    {
        a.value = b.value = -1;
        s.call();
        EXPECT_EQ(mgr.GetFrame(), s.frame) << s.what;
        EXPECT_EQ(a.value, rec.a[size_t(s.frame)]) << s.what;
        EXPECT_EQ(b.value, rec.b[size_t(s.frame)]) << s.what;
        if (std::string(s.what) != "play to the end")
        {
            EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Paused) << s.what;
        }
    }
    // A step holds: the clock moves and nothing else is applied.
    mgr.OnUpdate(1u << 30);
    EXPECT_EQ(mgr.GetFrame(), 98);
}

TEST(ObjRecorder, ARecorderMissingAtPlaybackIsMadeThroughTheFactoryByItsName)
{
    TempDir dir;
    const std::string path = dir / (Fresh("made") + ".rec");
    std::vector<int32_t> values;
    {
        IntRecorder c("HitBoxMgr", 7);
        IntRecorder lost("Unknown", 3);
        ObjRecorderMgr mgr;
        mgr.m_recordFile = path;
        mgr.StarRec(0);
        for (int i = 0; i < 10; ++i)
        {
            c.value = 100 + i;
            values.push_back(c.value);
            mgr.OnUpdate(uint32_t(i * 40));
        }
    }
    Factory factory;
    ObjRecorderMgr mgr;
    mgr.m_factory = &factory;
    mgr.m_recordFile = path;
    for (int i = 0; i < 10; ++i)
        mgr.NxtFrame();
    ASSERT_EQ(factory.made.size(), 1u) << "made once, then found by its name and id";
    IntRecorder& made = factory.made[0]->recorder;
    EXPECT_EQ(made.m_recId, 7);
    EXPECT_EQ(made.played, 10);
    EXPECT_EQ(made.value, values.back());
    // The class the factory cannot make is asked for again on every frame
    // and its entries go nowhere.
    EXPECT_EQ(std::count(factory.asked.begin(), factory.asked.end(), "Unknown"), 10);
    EXPECT_EQ(std::count(factory.asked.begin(), factory.asked.end(), "HitBoxMgr"), 1);
}

TEST(ObjRecorder, FilesThatAreNoRecordingAreRefusedAndACutFileReadsItsWholeFrames)
{
    TempDir dir;
    const Recording rec = record(dir, 5);
    const std::string whole = ReadBytes(rec.path);
    // header, then per frame: tick, count, two entries of (4, 1 name byte,
    // id, 4, 4 data bytes).
    ASSERT_EQ(whole.size(), 8u + 5u * (8u + 2u * 17u));
    ASSERT_EQ(whole.substr(0, 4), "KREC");
    struct Case
    {
        const char* what;
        std::string bytes;
        bool parsed;
        size_t frames;
    };
    std::string hugeCount = whole.substr(0, 8) + std::string("\x01\0\0\0\xff\xff\xff\x7f", 8);
    std::string hugeName = whole.substr(0, 16) + std::string("\xff\xff\xff\xff", 4) + "A";
    const Case cases[] = {
        {"the whole file", whole, true, 5},
        {"cut inside the third frame", whole.substr(0, 8 + 2 * 42 + 20), true, 2},
        {"cut after the second frame", whole.substr(0, 8 + 2 * 42), true, 2},
        {"only the header", whole.substr(0, 8), true, 0},
        {"empty", "", false, 0},
        {"another magic", "KREX" + whole.substr(4), false, 0},
        {"another version", whole.substr(0, 4) + std::string("\x02\0\0\0", 4) + whole.substr(8), false, 0},
        {"an entry count beyond the bytes", hugeCount, true, 0},
        {"a name length beyond the bytes", hugeName, true, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<ObjRecorderMgr::Frame> frames;
        EXPECT_EQ(ObjRecorderMgr::ParseRecording(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                 c.bytes.size(), frames),
                  c.parsed)
            << c.what;
        EXPECT_EQ(frames.size(), c.frames) << c.what;
    }

    // Played from disk: a missing file or another magic plays nothing.
    IntRecorder a("A", 1);
    ObjRecorderMgr mgr;
    mgr.m_recordFile = dir / "none.rec";
    mgr.Play();
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Idle);
    mgr.NxtFrame();
    EXPECT_EQ(mgr.GetFrame(), -1);
    const std::string bad = dir / "bad.rec";
    std::ofstream(bad, std::ios::binary) << "KREX" << whole.substr(4);
    mgr.m_recordFile = bad;
    mgr.Play();
    mgr.OnUpdate(1);
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Idle);
    EXPECT_EQ(a.played, 0);
    // A recording that cannot be created records nothing.
    mgr.m_recordFile = dir / "no/such/folder/x.rec";
    mgr.StarRec(0);
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Idle);
}

TEST(ObjRecorder, ANewRecordingReplacesTheFileAndEndsPlayback)
{
    TempDir dir;
    const Recording rec = record(dir, 10);
    IntRecorder a("A", 1), b("B", 2);
    ObjRecorderMgr mgr;
    mgr.m_recordFile = rec.path;
    mgr.Play();
    mgr.OnUpdate(0);
    ASSERT_EQ(mgr.GetState(), ObjRecorderMgr::Playing);
    mgr.StarRec(0);
    EXPECT_EQ(mgr.GetState(), ObjRecorderMgr::Recording);
    a.value = 77;
    mgr.OnUpdate(10);
    mgr.OnUpdate(20);
    // Playing ends the recording and reads what it wrote.
    a.value = 0;
    mgr.Play();
    mgr.OnUpdate(0);
    EXPECT_EQ(mgr.GetFrameCount(), 2u);
    EXPECT_EQ(a.value, 77);
}
} // namespace
