// The record camera on record files the tests write: playback speed and
// repetitions with their "OnCamRecStop", the first update, holding the last
// frame, the placement, the commands, scripts that end the mode from the
// stop, and the files the reader refuses or handles with care.
#include <cmath>
#include <cstring>
#include <numbers>

#include "camworld.h"
#include "ccrec.h"
#include "lm3dmodelfiles.h"
#include "traces.h"

namespace
{
using camtest::Angle;
using camtest::CamWorld;
using camtest::Dist;
using VViewRig::CCcRec;

// Writes camera record files byte by byte, plays them on the record camera through script commands
// and checks what the camera shows and reports. RecordFile turns a list of poses into the bytes of
// a file, and the fixture's SetUp writes two such files and sets the record camera with a known
// pose. A test then usually sends Play, moves the clock on with Frame, and compares the shown
// pose, the play time and the values the stop handler collected. The camera belongs to the manager
// and a script can end it, so tests ask for it anew through Cam.
struct Pose
{
    int64_t time;
    D3DXVECTOR3 eye, lookAt, up;
    float fov;
};

// Appends the raw bytes at p, so n must be the size of what p points to: 8 for an int64_t, 12 for
// the three floats of a vector.
void Put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// A camera record file, field by field (the machine is little-endian).
std::vector<uint8_t> RecordFile(int64_t duration, const std::vector<Pose>& poses, int32_t count = -2)
{
    std::vector<uint8_t> out;
    Put(out, &duration, 8);
    // Only -2 means the true number of poses; other values, 0 and -1 included, go into the header
    // as they are, so that the header can contradict the frames that follow.
    const int32_t n = count == -2 ? int32_t(poses.size()) : count;
    Put(out, &n, 4);
    for (const Pose& p : poses)
    {
        Put(out, &p.time, 8);
        // Writes x, y and z in one go, as the three floats lie side by side. With the time a frame
        // takes 8 + 3 * 12 = 44 bytes in this first block.
        for (const D3DXVECTOR3* v : {&p.eye, &p.lookAt, &p.up})
            Put(out, &v->x, 12);
    }
    // The second block holds 8 + 4 + 28 = 40 bytes per pose, in the same order as the first, so a
    // whole file has 12 + 84 * n bytes: 180 for two poses.
    for (const Pose& p : poses)
    {
        // The filler around the fov is not zero, so a reader that took the fov from a wrong offset
        // would show a visibly wrong value.
        const uint8_t pad[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        Put(out, pad, 8);
        Put(out, &p.fov, 4);
        const std::vector<uint8_t> rest(28, 0xEE);
        Put(out, rest.data(), rest.size());
    }
    return out;
}

// From (0, 0, -10) to (10, 0, 0) over 1000 ms, looking at the origin.
std::vector<Pose> Sweep()
{
    // Position and fov change together, so both tell how far the playback is: halfway gives (5, 0,
    // -5) and 0.75.
    return {{0, {0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f}, {1000, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f}};
}

class CamRec : public CamWorld
{
protected:
    void SetUp() override
    {
        CamWorld::SetUp();
        UseCamera();
        sweep = folder.Write("sweep.rec", RecordFile(1000, Sweep()));
        // At 20 ms a frame this record is over after five steps, which keeps the tests of
        // repetitions short.
        shortRec = folder.Write("short.rec", RecordFile(100, {{0, {0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1},
                                                             {100, {0, 0, -20}, {0, 0, 0}, {0, 1, 0}, 1}}));
        // The record camera with a pose, then the file played from it.
        ASSERT_TRUE(Ok("SetMode", Args({3, 0, 5, -5, 0, 0, 0, 0, 1, 0, 0.9})));
    }
    // Null when there is no mode or the mode is another camera, so a test must have the record
    // camera set before it calls through this.
    CCcRec* Cam() { return dynamic_cast<CCcRec*>(mgr->Mode()); }
    // The order is fixed: file, user value, three scales, a quaternion with w last, three offsets,
    // speed, loops. The answer is the record's index, or -1 when the file can't be loaded.
    script::CFUNRESULT Play(const std::string& file, long user, double speed = 1, long loops = 1,
                            std::initializer_list<double> placement = {1, 1, 1, 0, 0, 0, 1, 0, 0, 0})
    {
        script::ARGS a("Play");
        a.add(file.c_str());
        a.add(user);
        for (double v : placement)
            a.add(v);
        a.add(speed);
        a.add(loops);
        return Call("ProcessInput", a);
    }
    script::CFUNRESULT Input(const char* command)
    {
        return Call("ProcessInput", script::ARGS(command));
    }
    // The pose the camera shows: eye, and the point one unit along its
    // view.
    void ExpectPose(const D3DXVECTOR3& at, const D3DXVECTOR3& lookAt, float fov, float tolerance = 1e-4f)
    {
        // The tolerance applies to the position alone; 0 asks for the exact stored value.
        EXPECT_VEC_NEAR(CamPos(), at, tolerance);
        // Compares directions only, so the distance to the point looked at is not checked.
        EXPECT_NEAR(Angle(CamDir(), lookAt - at), 0, 1e-3);
        EXPECT_NEAR(eye->get_Fov(), fov, 1e-5);
    }

    lm3dtest::ModelFolder folder{"viewrig_rec"};
    std::string sweep, shortRec;
};

TEST_F(CamRec, TheFirstUpdateShowsTheFirstFrameAndThenTimeRunsAtTheSpeed)
{
    ExpectPose(D3DXVECTOR3(0, 5, -5), D3DXVECTOR3(0, 0, 0), 0.9f);
    // From (0, 5, -5) to the origin is (0, -5, 5), traced at length one: 5 / sqrt(50) = 0.707107.
    EXPECT_EQ(camtest::TraceCount("【Cam】Rec Vp(0.000000,5.000000,-5.000000) Dir(0.000000,-0.707107,0.707107) "
                                  "Up(0.000000,1.000000,0.000000) Fov(0.900000)\n"),
              1);
    EXPECT_EQ(Play(sweep, 7, 2).value()->to_long(), 0);
    // Five seconds are longer than the whole record, yet the next update must show its start: time
    // counts from the first update, not from Play.
    platform_win::AdvanceClock(5000);
    Frame();
    ExpectPose(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), 1.0f, 0);
    EXPECT_FLOAT_EQ(Cam()->PlayTime(), 0);
    Frame(125);
    // 250 ms of the record: a quarter of the way.
    ExpectPose(D3DXVECTOR3(2.5f, 0, -7.5f), D3DXVECTOR3(0, 0, 0), 0.875f);
    // Each frame adds 125 * 2 = 250 ms of the record, so these three go from 250 to exactly 1000.
    // Reaching the end does not report the stop; the update after it does.
    for (int i = 0; i < 3; ++i)
        Frame(125);
    EXPECT_FLOAT_EQ(Cam()->PlayTime(), 1000) << "500 ms at speed 2";
    EXPECT_EQ(Stops(), "");
    Frame();
    EXPECT_EQ(Stops(), "7;") << "ended";
    EXPECT_FALSE(Cam()->Playing());
    const D3DXVECTOR3 held = CamPos();
    Frame();
    EXPECT_VEC_NEAR(CamPos(), held, 0) << "a stopped record leaves the camera alone";
    EXPECT_EQ(Input("GetUsrData").value()->to_long(), 7);
}

TEST_F(CamRec, RepetitionsEndOnceAndForeverNeverUntilStopped)
{
    ASSERT_EQ(Play(shortRec, 3, 1, 3).value()->to_long(), 0);
    int frames = 0;
    // The limit of 100 frames keeps a playback that never reports its stop from hanging the test.
    while (Stops().empty() && frames < 100)
    {
        Frame();
        ++frames;
    }
    EXPECT_EQ(Stops(), "3;");
    // Each repetition: the first update, then 100 ms in five frames; the
    // stop comes at the frame after the third one's end.
    EXPECT_EQ(frames, 3 * 6 + 1);
    ClearReports();
    ASSERT_EQ(Play(shortRec, 4, 1, 0).value()->to_long(), 0) << "loaded once";
    EXPECT_EQ(Cam()->Records().size(), 1u);
    // At six frames a repetition this is about ten repetitions, well past the point where a
    // counted playback would have stopped.
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(Stops(), "") << "loops 0 repeat";
    EXPECT_TRUE(Cam()->Playing());
    EXPECT_FALSE(Input("Stop").isError());
    EXPECT_EQ(Stops(), "4;");
    EXPECT_FALSE(Input("Stop").isError());
    EXPECT_EQ(Stops(), "4;4;") << "a stop while nothing plays still tells, with the last value";
}

TEST_F(CamRec, ANewPlayStopsTheOldOneFirst)
{
    // The handler notes both the value it is given and the one GetUsrData answers at that moment,
    // which shows whether the stop comes before or after the new value is stored.
    mgr->lml("void OnCamRecStop(v) { stops = stops + v + \"(\" + ProcessInput(\"GetUsrData\") + \");\"; }");
    ASSERT_EQ(Play(sweep, 1).value()->to_long(), 0);
    Frame();
    EXPECT_EQ(Play(shortRec, 2).value()->to_long(), 1);
    EXPECT_EQ(Stops(), "1(1);") << "the old value, before the new one is stored";
    EXPECT_EQ(Input("GetUsrData").value()->to_long(), 2);
    Frame();
    ExpectPose(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), 1);
}

TEST_F(CamRec, PastTheLastFrameTheLastFrameHolds)
{
    // The record lasts 1000 ms but its last frame is at 200, which leaves 800 ms with no later
    // frame to blend towards.
    const std::string file = folder.Write("hold.rec", RecordFile(1000, {Sweep()[0], {200, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f}}));
    ASSERT_EQ(Play(file, 0).value()->to_long(), 0);
    Frame();
    Frame(100);
    ExpectPose(D3DXVECTOR3(5, 0, -5), D3DXVECTOR3(0, 0, 0), 0.75f);
    // Now at 500 ms: past the last frame, but short of the record's end, so it still counts as
    // playing.
    Frame(400);
    ExpectPose(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), 0.5f);
    EXPECT_TRUE(Cam()->Playing());
}

TEST_F(CamRec, ThePlacementScalesThenTurnsThenMoves)
{
    // Sine and cosine of 45 degrees, half the angle of a quarter turn, as a quaternion needs them.
    const float s = std::sqrt(0.5f);
    struct Case
    {
        const char* what;
        std::initializer_list<double> placement;
        D3DXVECTOR3 eye, lookAt;
    } cases[] = {
        {"identity", {1, 1, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, -10}, {0, 0, 0}},
        // Scale 2: (0, 0, -20); a quarter turn about y takes -z to -x; then
        // the offset.
        {"scale 2, a quarter turn about y, offset", {2, 2, 2, 0, s, 0, s, 1, 2, 3}, {-19, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_GE(Play(sweep, 0, 1, 1, c.placement).value()->to_long(), 0);
        Frame();
        ExpectPose(c.eye, c.lookAt, 1);
    }
    // The camera still shows the last case: the eye at (-19, 2, 3) looking along +x, so one unit
    // further is -18.
    EXPECT_VEC_NEAR(CamPos() + CamDir(), D3DXVECTOR3(-18, 2, 3), 1e-4);
    // A turn about y leaves the up vector as it is. Scaled and moved like a point it would be (1,
    // 4, 3) and tilt the camera.
    EXPECT_NEAR(camera->get_Up().y, 1, 1e-5) << "up turned as a direction";
}

TEST_F(CamRec, TheCommandsCountTheirArguments)
{
    // The command word counts too: with the file and ten numbers this makes 12, one short of the
    // command, file, user value and ten placement numbers that Play needs.
    script::ARGS twelve("Play");
    twelve.add(sweep.c_str());
    for (int i = 0; i < 10; ++i)
        twelve.add(1L);
    EXPECT_EQ(twelve.size(), 12);
    EXPECT_TRUE(Call("ProcessInput", twelve).isError());
    EXPECT_FALSE(Cam()->Playing());
    EXPECT_TRUE(Cam()->Records().empty()) << "nothing loaded";
    twelve.add(1L);
    EXPECT_EQ(Call("ProcessInput", twelve).value()->to_long(), 0) << "13: speed and loops take their defaults";
    EXPECT_EQ(Cam()->Loops(), 1);
    EXPECT_EQ(Input("Rewind").state(), script::CFUNRESULT::NORUN);
    EXPECT_EQ(Play(folder.Path("absent.rec"), 5).value()->to_long(), -1);
}

TEST_F(CamRec, AScriptThatEndsTheModeFromTheStopEndsItSafely)
{
    // Clear runs inside the stop, so the mode goes away while the camera's own call is still under
    // way.
    mgr->lml("void OnCamRecStop(v) { stops = stops + v + \";\"; Clear(); }");
    const char* const ways[] = {"the end of the playback", "the Stop command", "a new Play",
                                "a Play through the native interface"};
    for (int way = 0; way < 4; ++way)
    {
        SCOPED_TRACE(ways[way]);
        ClearReports();
        // Each way ends the mode, so each pass has to set it again.
        ASSERT_TRUE(Ok("SetMode", Args({3, 0, 5, -5, 0, 0, 0, 0, 1, 0, 0.9})));
        ASSERT_EQ(Play(sweep, 6).value()->to_long(), 0);
        Frame();
        if (way == 0)
        {
            // Ten frames of 200 ms run well past the 1000 ms record, so the later ones come when
            // the mode is already gone.
            for (int i = 0; i < 10; ++i)
                Frame(200);
        }
        else if (way == 1)
            Input("Stop");
        else if (way == 2)
            Play(shortRec, 9);
        else
        {
            const long h = Call("GetModeIf", script::ARGS(3L)).value()->to_long();
            auto* rec = static_cast<VViewRig::ICcRec*>(qfx::NativeObjectTable::instance().find(h, VViewRig::kCcRecType));
            ASSERT_NE(rec, nullptr);
            const float one[3] = {1, 1, 1}, none[3] = {0, 0, 0}, q[4] = {0, 0, 0, 1};
            // The call must still answer after the stop inside it has ended the mode. The pointer
            // is not used again after this.
            EXPECT_EQ(rec->Play(shortRec.c_str(), one, q, none, 9, 1, 1), 1);
        }
        EXPECT_EQ(Stops(), "6;");
        EXPECT_EQ(mgr->ModeId(), 5);
        EXPECT_EQ(mgr->Mode(), nullptr);
        Frame();
    }
}

TEST_F(CamRec, FilesAreRefusedOrReadWithCare)
{
    const std::vector<uint8_t> good = RecordFile(1000, Sweep());
    std::vector<uint8_t> truncated = good;
    truncated.pop_back();
    const Pose one{0, {1, 2, 3}, {1, 2, 4}, {0, 1, 0}, 0.7f};
    const Pose same{0, {5, 2, 3}, {5, 2, 4}, {0, 1, 0}, 0.6f};
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        // What addRec must answer: -1 for a refused file, otherwise the place of the new record in
        // Records().
        int index;
    } cases[] = {
        {"truncated by one byte", truncated, -1},
        {"a count of 0", RecordFile(1000, {}, 0), -1},
        {"a count of -1", RecordFile(1000, Sweep(), -1), -1},
        {"a count of 2^31 - 1", RecordFile(1000, Sweep(), 0x7FFFFFFF), -1},
        {"no frames after the header", std::vector<uint8_t>(good.begin(), good.begin() + 12), -1},
        {"empty", {}, -1},
        {"one frame", RecordFile(300, {one}), 0},
        {"two frames at one time", RecordFile(300, {one, same}), 1},
    };
    // Numbers the files in table order, and the plays below rely on it: case6 is the single frame,
    // case7 the two frames at one time. A row put in before them shifts these names.
    int made = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string file = folder.Write("case" + std::to_string(made++) + ".rec", c.bytes);
        // The size before the call shows that a refused file leaves the list as it was.
        const size_t before = Cam()->Records().size();
        EXPECT_EQ(Cam()->addRec(file.c_str()), c.index);
        EXPECT_EQ(Cam()->Records().size(), before + (c.index >= 0 ? 1 : 0));
    }
    // One frame shows that frame for the whole record; two frames at one
    // time show the later one.
    ASSERT_GE(Play(folder.Path("case6.rec"), 0).value()->to_long(), 0);
    for (int i = 0; i < 3; ++i)
    {
        Frame(50);
        ExpectPose(one.eye, one.lookAt, one.fov);
    }
    ASSERT_GE(Play(folder.Path("case7.rec"), 0).value()->to_long(), 0);
    Frame();
    ExpectPose(same.eye, same.lookAt, same.fov);
    // Larger than the file object's starting size.
    std::vector<Pose> many;
    // One frame per millisecond: 12 + 84 * 5000 = 420012 bytes.
    for (int i = 0; i < 5000; ++i)
        many.push_back({i, {float(i), 0, -10}, {float(i), 0, 0}, {0, 1, 0}, 1});
    const std::vector<uint8_t> big = RecordFile(5000, many);
    ASSERT_GT(big.size(), 300000u);
    EXPECT_GE(Cam()->addRec(folder.Write("big.rec", big).c_str()), 0);
    EXPECT_EQ(Cam()->Records().back().frames.size(), 5000u);
}

TEST_F(CamRec, APoseThatIsNoNumberIsNotShown)
{
    const float nan = std::nanf("");
    const std::string file =
        folder.Write("nan.rec", RecordFile(1000, {{0, {nan, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1},
                                                  {1000, {10, 0, 0}, {0, 0, 0}, {0, 1, 0}, 0.5f}}));
    // Takes away the camera from SetUp, so that the next SetMode makes a new one from the file.
    ASSERT_TRUE(Ok("Clear"));
    script::ARGS a(3L);
    a.add(file.c_str());
    ASSERT_TRUE(Ok("SetMode", a)) << "made, its first frame not shown";
    ExpectPose(D3DXVECTOR3(0, 5, -5), D3DXVECTOR3(0, 0, 0), 0.9f);
    ASSERT_EQ(Play(file, 0).value()->to_long(), 0);
    Frame();
    // Halfway, the blend of a NaN and 10 is still NaN, so this pose must not reach the camera
    // either and the old one stays.
    Frame(500);
    ExpectPose(D3DXVECTOR3(0, 5, -5), D3DXVECTOR3(0, 0, 0), 0.9f);
    EXPECT_TRUE(std::isfinite(CamPos().x));
}

TEST_F(CamRec, ARecordFileGivenToSetModeShowsItsFirstFrameAsStored)
{
    ASSERT_TRUE(Ok("Clear"));
    script::ARGS a(3L);
    a.add(sweep.c_str());
    ASSERT_TRUE(Ok("SetMode", a));
    ExpectPose(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), 1.0f);
    EXPECT_FALSE(Cam()->Playing());
    ASSERT_EQ(Cam()->Records().size(), 1u);
    // Nothing plays, so passing time must not move the camera along the record.
    Frame(300);
    ExpectPose(D3DXVECTOR3(0, 0, -10), D3DXVECTOR3(0, 0, 0), 1.0f);
}
} // namespace
