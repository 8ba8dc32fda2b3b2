// The path simulation of the camera targets on a fake clock: points held
// for their durations, loops and ends, path selection, the pitch channel,
// the shot kick and its recovery, and camera path files written here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gamelib/action/actionsimulate.h"
#include "system.h"

namespace
{
// Simulated time in milliseconds, moved by hand in the tests. It outlives a single test, so SetUp
// puts it back to 10000.
int64_t g_now = 0;
int64_t FakeClock()
{
    return g_now;
}

class ActionSimulate : public ::testing::Test
{
protected:
    // The clock is installed before the object is built, so any time read during construction
    // already comes from g_now.
    void SetUp() override
    {
        g_now = 10000;
        xsetClockSource(FakeClock);
        sim = std::make_unique<CActionSimulate>();
    }
    // The object goes first, while the fake clock is still in place, so its destruction never
    // mixes with another time source.
    void TearDown() override
    {
        sim.reset();
        xsetClockSource(nullptr);
    }
    std::unique_ptr<CActionSimulate> sim;
};

// Compares the axes one by one with EXPECT, so a wrong x does not hide a wrong y or z. The text in
// what tells loop rounds and table rows apart in a failure.
void ExpectAt(const K3Vector3& v, float x, float y, float z, const std::string& what = "")
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

TEST_F(ActionSimulate, NothingIsFollowedUntilActiveAndAPathIsChosen)
{
    // Points may be registered before the simulation is active. The clock stands still in this
    // test, so the 100 ms never run out and the answers change through activity and path choice
    // alone.
    sim->RegPositionParam(0, K3Vector3(1, 2, 3), 100);
    ExpectAt(sim->GetPosition(), 0, 0, 0, "inactive, no path");
    sim->SetActive(true);
    ExpectAt(sim->GetPosition(), 0, 0, 0, "active, no path chosen");
    sim->SetPathIndex(0);
    ExpectAt(sim->GetPosition(), 1, 2, 3);
    sim->SetActive(false);
    ExpectAt(sim->GetPosition(), 0, 0, 0, "inactive again");
}

TEST_F(ActionSimulate, PointsOfDurationZeroAdvanceOnePerCallAndTheLoopWraps)
{
    for (int i = 0; i < 3; ++i)
        sim->RegPositionParam(0, K3Vector3(float(i), 0, 0), 0);
    sim->SetActive(true);
    sim->SetPathIndex(0);
    // Within the millisecond the point began, it is held.
    ExpectAt(sim->GetPosition(), 0, 0, 0);
    ExpectAt(sim->GetPosition(), 0, 0, 0);
    // The first entry is 0 again because a call that finds the duration exceeded still answers the
    // current point and moves on afterwards. At +1 ms point 0 is answered and point 1 becomes
    // current; after point 2 the loop returns to 0.
    const float expected[] = {0, 1, 2, 0, 1};
    for (float x : expected)
    {
        ++g_now;
        ExpectAt(sim->GetPosition(), x, 0, 0, "one point per call");
    }
    EXPECT_EQ(sim->CurrentPath(), 0) << "a looping path goes on";
}

TEST_F(ActionSimulate, AOnePointPathWithoutLoopEndsAfterItsDuration)
{
    sim->RegPositionParam(0, K3Vector3(4, 5, 6), 50);
    sim->SetActive(true);
    // No SetPathIndex call is needed here, since SetLoop also makes its path the current one.
    sim->SetLoop(0, false);
    EXPECT_EQ(sim->CurrentPath(), 0) << "SetLoop chooses the path";
    // The limit belongs to the point: at +50 the elapsed time equals the duration, and the point
    // is passed only when the time is greater.
    for (int64_t t : {0, 10, 50})
    {
        g_now = 10000 + t;
        ExpectAt(sim->GetPosition(), 4, 5, 6, "held at +" + std::to_string(t));
    }
    g_now = 10051;
    ExpectAt(sim->GetPosition(), 4, 5, 6, "the call that passes the duration still answers the point");
    EXPECT_EQ(sim->CurrentPath(), CActionSimulate::kNoPath);
    ++g_now;
    ExpectAt(sim->GetPosition(), 0, 0, 0, "ended");
}

TEST_F(ActionSimulate, PathIndexesUpToTheCountAreTakenAndEqualSelectsNothing)
{
    // Durations of 1000 with a clock that never moves keep both paths at their first point, so x
    // shows directly which path is followed.
    sim->RegPositionParam(0, K3Vector3(1, 0, 0), 1000);
    sim->RegPositionParam(1, K3Vector3(2, 0, 0), 1000);
    sim->SetActive(true);
    struct Case
    {
        uint16_t index;
        uint16_t path; // the current path after the call
        float x;
    } cases[] = {
        {1, 1, 2},
        {2, 2, 0},  // equal to the count: accepted, nothing there
        {3, 2, 0},  // above: ignored
        {0, 0, 1},
        {0xFFFF, 0, 1},
    };
    // The rows share one object and depend on their order. An ignored index leaves the path of the
    // row before: 3 leaves path 2, and 0xFFFF leaves path 0.
    for (const Case& c : cases)
    {
        sim->SetPathIndex(c.index);
        EXPECT_EQ(sim->CurrentPath(), c.path) << c.index;
        EXPECT_EQ(sim->CurrentPoint(), 0) << c.index;
        ExpectAt(sim->GetPosition(), c.x, 0, 0, "index " + std::to_string(c.index));
    }
}

TEST_F(ActionSimulate, SetLoopOnAnEmptyTableChangesNothing)
{
    sim->SetPathIndex(0); // 0 is not above an empty table's count
    EXPECT_EQ(sim->CurrentPath(), 0);
    sim->SetLoop(5, false);
    EXPECT_EQ(sim->CurrentPath(), 0) << "not even the current path";
    // Path keys need not be dense: key 3 is registered while the table is empty.
    sim->RegPositionParam(3, K3Vector3(1, 1, 1), 10);
    sim->SetLoop(7, false);
    EXPECT_EQ(sim->CurrentPath(), 7) << "a missing key is chosen all the same";
    // Must hold before the next line, which dereferences the pointer. Path answers null for a key
    // without points.
    ASSERT_NE(sim->Path(3), nullptr);
    EXPECT_EQ((*sim->Path(3))[0].loop, 1) << "other paths keep their loop byte";
}

TEST_F(ActionSimulate, ResetStopsButKeepsThePathsAndClearPathsEmptiesThem)
{
    sim->RegPositionParam(0, K3Vector3(1, 2, 3), 10);
    sim->SetActive(true);
    sim->SetPathIndex(0);
    sim->SetRecoverRate(K3Vector3(1000, 0, 0));
    sim->Reset();
    EXPECT_FALSE(sim->IsActive());
    EXPECT_EQ(sim->CurrentPath(), CActionSimulate::kNoPath);
    EXPECT_EQ(sim->PathCount(), 1u);
    sim->ClearPaths();
    EXPECT_EQ(sim->PathCount(), 0u);
    // Clearing an already empty table is allowed and changes nothing.
    sim->ClearPaths();
    EXPECT_EQ(sim->PathCount(), 0u);
}

TEST_F(ActionSimulate, APathMadeAgainShorterStartsOverInsteadOfReadingPastItsEnd)
{
    for (int i = 0; i < 3; ++i)
        sim->RegPositionParam(0, K3Vector3(float(i), 0, 0), 0);
    sim->SetActive(true);
    sim->SetPathIndex(0);
    // With duration 0, a step of 1 ms is enough to pass a point, so the two calls move the current
    // point from 0 to 2.
    g_now += 1;
    sim->GetPosition();
    g_now += 1;
    sim->GetPosition();
    // The rest of the test needs this state: index 2 has to lie beyond the one-point path
    // registered next.
    ASSERT_EQ(sim->CurrentPoint(), 2);
    sim->ClearPaths();
    sim->RegPositionParam(0, K3Vector3(9, 0, 0), 1000);
    // The current index 2 no longer fits a path of size 1, so following begins again at point 0.
    ExpectAt(sim->GetPosition(), 9, 0, 0);
}

// A path is read through a copy while it is short: changes made while it is
// followed must show at once, for short and long paths and across the size
// that is copied.
TEST_F(ActionSimulate, APathChangedWhileFollowedIsFollowedAsChanged)
{
    // The sizes lie on both sides of 8. The row with 7 and 3 starts below it and ends at 10
    // points, crossing over while the path is being followed.
    struct Case
    {
        const char* what;
        int points; // registered before following
        int added;  // registered after the first point was read
    } cases[] = {
        {"short", 3, 0}, {"short, grown", 3, 2}, {"grown past 8", 7, 3},
        {"long", 12, 0}, {"long, grown", 12, 1},
    };
    for (const Case& c : cases)
    {
        // Each row gets a new object, while g_now simply runs on; only time differences matter.
        sim = std::make_unique<CActionSimulate>();
        for (int i = 0; i < c.points; ++i)
            sim->RegPositionParam(0, K3Vector3(float(i), 0, 0), 0);
        sim->SetActive(true);
        sim->SetPathIndex(0);
        ++g_now;
        // Answers point 0 and moves on to point 1, so the points added below arrive in the middle
        // of the path.
        ExpectAt(sim->GetPosition(), 0, 0, 0, c.what);
        for (int i = 0; i < c.added; ++i)
            sim->RegPositionParam(0, K3Vector3(float(c.points + i), 0, 0), 0);
        const int total = c.points + c.added;
        for (int i = 1; i < total; ++i)
        {
            // Added points continue the numbering, so x equals the index over the whole path, old
            // and new points alike.
            ++g_now;
            ExpectAt(sim->GetPosition(), float(i), 0, 0, std::string(c.what) + " point " + std::to_string(i));
        }
        // The loop turned off once the path has wrapped: it ends after its
        // last point.
        sim->SetLoop(0, false);
        ++g_now;
        ExpectAt(sim->GetPosition(), 0, 0, 0, std::string(c.what) + ": wrapped to the first point");
        EXPECT_EQ(sim->CurrentPath(), 0) << c.what;
        // Point 0 was passed just above, so total - 1 calls remain. With 3 points, the second of
        // them passes point 2 and ends the path.
        for (int i = 1; i < total; ++i)
        {
            ++g_now;
            sim->GetPosition();
        }
        EXPECT_EQ(sim->CurrentPath(), CActionSimulate::kNoPath) << c.what << ": the loop is off";
    }
}

TEST_F(ActionSimulate, PitchStepsDivideByTheElapsedTimeAndStayInBounds)
{
    sim->UpdatePitch(2, -1, 1);
    EXPECT_EQ(sim->Pitch(), 0.0f) << "inactive: nothing";
    sim->SetActive(true);
    // A step of 1 divided by 10 ms gives 0.1 degrees, which is 0.0017453292 radians. The first two
    // arguments are the upper and lower bound in radians.
    g_now += 10;
    sim->UpdatePitch(2, -1, 1);
    EXPECT_NEAR(sim->Pitch(), 0.0017453292f, 1e-9);
    EXPECT_FLOAT_EQ(sim->GetRotation().y, sim->Pitch());
    sim->UpdatePitch(2, -1, 1);
    EXPECT_NEAR(sim->Pitch(), 0.0017453292f, 1e-9) << "a second call in the same millisecond turns nothing";
    // Fast calls take large steps; the bounds hold.
    for (int i = 0; i < 500; ++i)
    {
        // A step of 10 over 1 ms turns 10 degrees, about 0.1745 radians, so the bound is reached
        // after a few calls and the remaining ones push against it.
        g_now += 1;
        sim->UpdatePitch(0.5f, -0.25f, 10);
    }
    EXPECT_FLOAT_EQ(sim->Pitch(), 0.5f);
    for (int i = 0; i < 500; ++i)
    {
        g_now += 1;
        sim->UpdatePitch(0.5f, -0.25f, -10);
    }
    EXPECT_FLOAT_EQ(sim->Pitch(), -0.25f);
    // SetPitch writes the rotation directly and is not held to the bounds used by UpdatePitch: 1.5
    // is above the 0.5 given before.
    sim->SetPitch(1.5f);
    EXPECT_FLOAT_EQ(sim->GetRotation().y, 1.5f);
    EXPECT_FLOAT_EQ(sim->Pitch(), -0.25f) << "SetPitch leaves the accumulator";
}

TEST_F(ActionSimulate, KicksAreClampedToTheLimitsAndSpringBackToZero)
{
    sim->AddOffset(K3Vector3(1, -1, 2));
    ExpectAt(sim->GetOffset(), 0, 0, 0, "zero limits keep the offset 0");

    // Upper limits come first, then the lower ones. The kick (1, -1, 0.25) becomes 0.5 and -0.2 at
    // the limits, while 0.25 fits and stays.
    sim->SetOffsetLimits(K3Vector3(0.5f, 1, 1), K3Vector3(-0.5f, -0.2f, -1));
    sim->AddOffset(K3Vector3(1, -1, 0.25f));
    ExpectAt(sim->GetOffset(), 0.5f, -0.2f, 0.25f);

    sim->SetRecoverRate(K3Vector3(1, 1, 1)); // one unit per second
    // 100 ms at one unit per second move each axis 0.1 towards zero, whatever its sign: 0.5 to
    // 0.4, -0.2 to -0.1, 0.25 to 0.15.
    g_now += 100;
    sim->RecoverOffset();
    ExpectAt(sim->GetOffset(), 0.4f, -0.1f, 0.15f);
    // The step is now 0.2. x goes from 0.4 to 0.2, but y had 0.1 and z 0.15 left, so both stop at
    // 0 instead of changing sign.
    g_now += 200;
    sim->RecoverOffset();
    ExpectAt(sim->GetOffset(), 0.2f, 0, 0, "never past zero");
    g_now += 1000;
    sim->RecoverOffset();
    ExpectAt(sim->GetOffset(), 0, 0, 0);
}

// A camera path file: the count word, then records of three triples whose
// second is the position.
std::string CameraFile(int32_t count, int records, size_t extraBytes = 0)
{
    // The count is written as given, independent of the records that follow, so a header can
    // promise more or fewer than the file holds.
    std::string bytes(4, '\0');
    std::memcpy(&bytes[0], &count, 4);
    for (int r = 0; r < records; ++r)
    {
        // One record is nine floats, 36 bytes; the position takes floats 3 to 5.
        float rec[9];
        for (int i = 0; i < 9; ++i)
            rec[i] = -100.0f - float(i); // the unused triples
        // The three axes follow different formulas, so swapped axes or a wrong record offset show
        // up in the comparison.
        rec[3] = float(r) + 0.5f;
        rec[4] = float(r) * 2;
        rec[5] = -float(r);
        bytes.append(reinterpret_cast<const char*>(rec), sizeof rec);
    }
    // Adds an incomplete record: 18 bytes are half of one, 35 are one byte short of one.
    bytes.append(extraBytes, '\x7f');
    return bytes;
}

TEST_F(ActionSimulate, CameraPathFilesRegisterOnlyCompleteRecords)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "ksc_camera_path_test";
    std::filesystem::create_directories(dir);
    struct Case
    {
        const char* name;
        std::string bytes;
        // 1 when at least one complete record was registered, even if the count promised more; -1
        // when there was none.
        int result;
        size_t points;
    } cases[] = {
        {"complete", CameraFile(3, 3), 1, 3},
        {"fewer than the file holds", CameraFile(2, 3), 1, 2},
        {"short: count 5, two and a half records", CameraFile(5, 2, 18), 1, 2},
        {"zero count", CameraFile(0, 2), -1, 0},
        {"negative count", CameraFile(-1, 2), -1, 0},
        {"count without records", CameraFile(4, 0, 35), -1, 0},
        {"shorter than the count word", std::string("\x01\x00", 2), -1, 0},
        {"empty file", std::string(), -1, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string file = (dir / ("path" + std::to_string(n++) + ".cam")).string();
        // Binary mode keeps the bytes as they are, and the file is closed before loading so that
        // its content has been written out.
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        std::fclose(f);

        CActionSimulate s;
        // 7 is the path key and 40 the duration given to every point of the file, as the checks
        // below show.
        EXPECT_EQ(s.LoadCameraCA(7, file.c_str(), 40), c.result) << c.name;
        // Null when nothing was registered, which counts as 0 points here and skips the loop
        // below.
        const std::vector<SimPoint>* path = s.Path(7);
        EXPECT_EQ(path ? path->size() : 0u, c.points) << c.name;
        for (size_t i = 0; path && i < path->size(); ++i)
        {
            ExpectAt((*path)[i].position, float(i) + 0.5f, float(i) * 2, -float(i), c.name);
            EXPECT_EQ((*path)[i].duration, 40) << c.name;
            EXPECT_EQ((*path)[i].loop, 1) << c.name;
        }
    }
    CActionSimulate s;
    // A null name and a missing file both answer -1 and leave no empty path behind, so the count
    // stays 0.
    EXPECT_EQ(s.LoadCameraCA(0, nullptr, 10), -1);
    EXPECT_EQ(s.LoadCameraCA(0, (dir / "missing.cam").string().c_str(), 10), -1);
    EXPECT_EQ(s.PathCount(), 0u);
    std::filesystem::remove_all(dir);
}
} // namespace
