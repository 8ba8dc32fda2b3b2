// Triangle measures, side tests, axis angles, height-map normals and the
// random generator.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "geometry_test_util.h"

namespace
{
// Hand-worked tables drive the triangle, side and angle checks, while the random draws and the
// height-map normals are compared with a second computation done here in wider arithmetic. The
// generator keeps one process-wide seed, so its two tests share state, and the sequence from the
// load seed is checked in a fresh process. Several output buffers are filled beforehand with
// values no unit normal can have, which exposes writes outside the grid and writes by calls that
// should be refused.
constexpr float kPi = std::numbers::pi_v<float>;
// An angle on the far side of the axis is expected as this minus the arc cosine: (1, 0, -1) in x-z
// gives 6.2831855 - 0.7853982 = 5.4977873.
constexpr float kFullTurn = 6.2831855f;

// The draws from the seed the library was loaded with. Returns an empty
// text when they are right, else what went wrong.
std::string DrawsFromTheLoadSeed()
{
    // Braced initialisers run left to right, so first[0] is the earliest draw. From seed 1 the
    // state becomes 1 * 214013 + 2531011 = 2745024, and shifting that right by 16 gives 41.
    const int first[3] = {__rand(), __rand(), __rand()};
    if (first[0] != 41 || first[1] != 18467 || first[2] != 6334)
        return "first draws " + std::to_string(first[0]) + " " + std::to_string(first[1]) + " " +
               std::to_string(first[2]);
    // Onwards, the same recurrence in wider arithmetic, reduced by hand.
    uint64_t seed = 1;
    // Steps past the three draws already taken, so that the local state and the library's are
    // level before the comparison starts.
    for (int i = 0; i < 3; ++i)
        seed = (seed * 214013 + 2531011) % 4294967296ull;
    for (int i = 0; i < 10000; ++i)
    {
        // The seed stays below 2^32 and the factor is below 2^18, so the 64-bit product cannot
        // overflow before the remainder is taken.
        seed = (seed * 214013 + 2531011) % 4294967296ull;
        const int value = __rand();
        // A draw is bits 16 to 30 of the state, hence 0 to 32767. The message counts draws from
        // zero and includes the first three, so i = 0 is reported as draw 3.
        if (value != int((seed >> 16) & 0x7FFF) || value < 0 || value > 32767)
            return "draw " + std::to_string(i + 3) + " is " + std::to_string(value);
    }
    return {};
}

// The seed is process-wide and never reset, so whatever this process drew
// before (another test, an earlier --gtest_repeat round) would shift the
// sequence. The "threadsafe" death test style runs the check in a freshly
// started copy of this program instead.
TEST(K3Random, SequenceFromTheLoadSeed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, which must end by itself: the exit code carries the
    // verdict and stderr the reason. The empty pattern accepts whatever was printed, so only the
    // code decides.
    EXPECT_EXIT(
        {
            const std::string fault = DrawsFromTheLoadSeed();
            std::fputs(fault.c_str(), stderr);
            std::_Exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Seed 1 must give the same three draws as the load seed. The test leaves the shared seed two
// draws past 77, so later code in this process cannot count on a particular sequence.
TEST(K3Random, ReseedingRepeatsTheDraws)
{
    __srand(1);
    const int first[3] = {__rand(), __rand(), __rand()};
    EXPECT_EQ(first[0], 41);
    EXPECT_EQ(first[1], 18467);
    EXPECT_EQ(first[2], 6334);
    __srand(77);
    const int a = __rand(), b = __rand();
    __srand(77);
    EXPECT_EQ(__rand(), a);
    EXPECT_EQ(__rand(), b);
}

// The expected vector is (b - a) x (c - a). For the unnormalised row that is (2, 0, 0) x (0, 0, 3)
// = (0, -6, 0), and swapping b and c flips the sign.
TEST(K3Measure, CalcNormal)
{
    const struct
    {
        const char* name;
        D3DVECTOR a, b, c;
        int normalize;
        D3DVECTOR expected;
    } cases[] = {
        {"unit triangle", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, {0, 0, 1}},
        {"reversed winding", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 0, {0, 0, -1}},
        {"unnormalised", {1, 1, 1}, {3, 1, 1}, {1, 1, 4}, 0, {0, -6, 0}},
        {"normalised", {1, 1, 1}, {3, 1, 1}, {1, 1, 4}, 1, {0, -1, 0}},
        // Length 1e-8 is below 1e-6: left as it is.
        {"too short to normalise", {0, 0, 0}, {0.0001f, 0, 0}, {0, 0.0001f, 0}, 1, {0, 0, 0.00000001f}},
        {"degenerate", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, 1, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DVECTOR n;
        CalcNormal(n, c.a, c.b, c.c, c.normalize);
        // The tolerance has to stay far below 1e-8, or the row that is too short to normalise
        // would also pass with a zero vector.
        expectVec3Near(n, c.expected, 1e-12f);
    }
}

// The area is half the absolute value of the summed cross components. It equals the true area when
// the triangle lies square to an axis: (0, 3, 0) x (0, 0, 4) = (12, 0, 0) gives 6. CalcArea2 skips
// the halving.
TEST(K3Measure, CalcAreaSumsTheCrossComponents)
{
    const struct
    {
        D3DVECTOR a, b, c;
        float area;
    } cases[] = {
        {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 2},
        {{0, 0, 0}, {0, 2, 0}, {2, 0, 0}, 2},
        {{5, 5, 7}, {5, 8, 7}, {5, 5, 11}, 6},
        // Cross product (1, -1, 0): the components cancel, so 0.
        {{0, 0, 0}, {1, 1, 0}, {0, 0, 1}, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(CalcArea(c.a, c.b, c.c), c.area);
        EXPECT_FLOAT_EQ(CalcArea2(c.a, c.b, c.c), 2 * c.area);
    }
}

TEST(K3Measure, WhichSide2D)
{
    const struct
    {
        D3DXVECTOR2 p, a, b;
        int side;
    } cases[] = {
        {{0, 1}, {0, 0}, {1, 0}, -1}, {{0, -1}, {0, 0}, {1, 0}, 1}, {{5, 0}, {0, 0}, {1, 0}, 0},
        {{-3, 0}, {0, 0}, {1, 0}, 0}, {{0, 1}, {1, 0}, {0, 0}, 1},  {{2, 2.5f}, {0, 0}, {1, 1}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhichSide2D(c.p, c.a, c.b), c.side);
}

// The three points are tested for sharing a plane with the origin, which means a zero determinant.
// Changing the last 9 to 10 moves the determinant from 0 to -3 and the answer from 1 to 0.
TEST(K3Measure, IsSamePlane)
{
    const struct
    {
        D3DVECTOR a, b, c;
        int same;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1},  {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0},
        {{1, 2, 3}, {2, 4, 6}, {0, 0, 7}, 1},  {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 1},
        {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}, 0}, {{0, 0, 0}, {3, 1, 4}, {1, 5, 9}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSamePlane(c.a, c.b, c.c), c.same);
}

// Each function ignores one component and measures from +x for XZ and from +y for YZ and XY. The
// plain arc cosine is kept for z > 0, z < 0 and x < 0 respectively; otherwise it is taken from a
// full turn, so a vector along the starting axis gives a full turn, not 0.
TEST(K3Measure, AxisAngles)
{
    const struct
    {
        const char* name;
        float (*f)(const D3DVECTOR&);
        D3DVECTOR v;
        float angle;
    } cases[] = {
        {"XZ (1,0,1)", CalAngleXZ, {1, 0, 1}, kPi / 4},
        {"XZ (1,0,-1)", CalAngleXZ, {1, 0, -1}, kFullTurn - kPi / 4},
        {"XZ (1,0,0): z not positive", CalAngleXZ, {1, 0, 0}, kFullTurn},
        {"XZ (-1,5,0)", CalAngleXZ, {-1, 5, 0}, kFullTurn - kPi},
        {"XZ (0,0,2)", CalAngleXZ, {0, 0, 2}, kPi / 2},
        {"YZ (0,1,-1)", CalAngleYZ, {0, 1, -1}, kPi / 4},
        {"YZ (0,1,1)", CalAngleYZ, {0, 1, 1}, kFullTurn - kPi / 4},
        {"YZ (0,0,-3)", CalAngleYZ, {0, 0, -3}, kPi / 2},
        {"XY (-1,1,0)", CalAngleXY, {-1, 1, 0}, kPi / 4},
        {"XY (1,1,0)", CalAngleXY, {1, 1, 0}, kFullTurn - kPi / 4},
        {"XY (0,-2,0)", CalAngleXY, {0, -2, 0}, kFullTurn - kPi},
        // Both used components zero: no angle, 0 rather than NaN.
        {"XZ of the y axis", CalAngleXZ, {0, 1, 0}, 0},
        {"YZ of the x axis", CalAngleYZ, {1, 0, 0}, 0},
        {"XY of the z axis", CalAngleXY, {0, 0, 1}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.f(c.v), c.angle, 1e-6f);
    }
}

TEST(K3Measure, AxisAnglesNeverNaNOnAnAxis)
{
    // x / sqrt(x * x) can round just above 1; the angle must stay a number.
    for (float x = 1e-3f; x < 1e4f; x *= 1.0137f)
        for (float sign : {1.0f, -1.0f})
        {
            // The growth factor is not a power of two, so the mantissa changes from step to step
            // and many different roundings are tried. Doubling would repeat the same one.
            const float v = sign * x;
            ASSERT_FALSE(std::isnan(CalAngleXZ({v, 0, 0}))) << v;
            ASSERT_FALSE(std::isnan(CalAngleYZ({0, v, 0}))) << v;
            ASSERT_FALSE(std::isnan(CalAngleXY({0, v, 0}))) << v;
        }
}

// Expected normals straight from the definition, in double precision.
std::vector<D3DVECTOR> referenceNormals(const std::vector<float>& h, unsigned w, unsigned rows, float scale)
{
    std::vector<D3DVECTOR> out;
    auto H = [&](unsigned r, unsigned k) { return double(h[r * w + k]); };
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned k = 0; k < w; ++k)
        {
            // Border columns use the difference to their single neighbour, inner ones the
            // undivided difference across two steps. Heights 0, 0.5, 2 give 0.5 at column 0 and 2
            // at column 1. The width must be at least 2.
            double dx;
            if (k == 0)
                dx = H(r, 1) - H(r, 0);
            else if (k == w - 1)
                dx = H(r, w - 1) - H(r, w - 2);
            else
                dx = H(r, k + 1) - H(r, k - 1);
            // Clamping gives the first and last rows a one-step difference and keeps the unsigned
            // r - 1 from wrapping at row 0.
            const unsigned prev = r == 0 ? 0 : r - 1, next = r == rows - 1 ? r : r + 1;
            const double dz = H(next, k) - H(prev, k);
            const double len = std::sqrt(dx * dx + double(scale) * scale + dz * dz);
            out.push_back({float(dx / len), float(-scale / len), float(dz / len)});
        }
    return out;
}

TEST(K3Measure, SlopeNormalsFromHeights)
{
    // Unequal sides make a mix-up of width and row count show in the result.
    const unsigned w = 5, rows = 4;
    std::vector<float> heights(w * rows);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned k = 0; k < w; ++k)
            heights[r * w + k] = 0.5f * k * k - 1.5f * r + 0.25f * r * k;
    // The grid: x, z from the indices, y the height; rows padded by one point.
    const unsigned gridPitch = w + 1;
    std::vector<D3DVECTOR> grid(gridPitch * rows, D3DVECTOR{-9, -9, -9});
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned k = 0; k < w; ++k)
            grid[r * gridPitch + k] = D3DVECTOR{float(k), heights[r * w + k], float(r)};

    for (float scale : {1.0f, -2.0f, 0.3f})
    {
        SCOPED_TRACE(scale);
        // Output rows padded by two points, which must stay untouched.
        const unsigned outPitch = w + 2;
        std::vector<D3DVECTOR> out(outPitch * rows, D3DVECTOR{7, 7, 7});
        // Both strides are in bytes, not points: 7 * 12 = 84 for the output and 6 * 12 = 72 for
        // the grid.
        SlopeNormalMapFromHighMap(out.data(), int(outPitch * sizeof(D3DVECTOR)), grid.data(),
                                  int(gridPitch * sizeof(D3DVECTOR)), w, rows, scale);
        const std::vector<D3DVECTOR> expected = referenceNormals(heights, w, rows, scale);
        for (unsigned r = 0; r < rows; ++r)
        {
            for (unsigned k = 0; k < w; ++k)
                expectVec3Near(out[r * outPitch + k], expected[r * w + k], 1e-6f);
            expectVec3Near(out[r * outPitch + w], {7, 7, 7}, 0);
            expectVec3Near(out[r * outPitch + w + 1], {7, 7, 7}, 0);
        }
        // A negative scale gives upward normals.
        EXPECT_EQ(out[0].y > 0, scale < 0);
    }
}

TEST(K3Measure, SlopeNormalsOfFlatAndUnusableGrids)
{
    const unsigned w = 3, rows = 3;
    // x and z are 0 at every point, yet straight normals are expected, so only the heights may
    // enter the slopes.
    std::vector<D3DVECTOR> flat(w * rows, D3DVECTOR{0, 2, 0});
    const int stride = int(w * sizeof(D3DVECTOR));
    std::vector<D3DVECTOR> out(w * rows);

    SlopeNormalMapFromHighMap(out.data(), stride, flat.data(), stride, w, rows, 1);
    for (const D3DVECTOR& n : out)
        expectVec3Near(n, {0, -1, 0}, 0);
    SlopeNormalMapFromHighMap(out.data(), stride, flat.data(), stride, w, rows, -1);
    for (const D3DVECTOR& n : out)
        expectVec3Near(n, {0, 1, 0}, 0);
    // Scale 0 over flat ground would be 0/0: a straight normal instead.
    SlopeNormalMapFromHighMap(out.data(), stride, flat.data(), stride, w, rows, 0);
    for (const D3DVECTOR& n : out)
        expectVec3Near(n, {0, -1, 0}, 0);

    // A side below 2 has no neighbour to difference with, and a row of three points needs 36
    // bytes, so strides of 32 and 8 would make rows overlap. Such calls must write nothing.
    const struct
    {
        const char* name;
        unsigned w, h;
        int outStride, heightStride;
        bool nullOut;
    } refused[] = {
        {"width 1", 1, 3, stride, stride, false},
        {"height 1", 3, 1, stride, stride, false},
        {"empty", 0, 0, stride, stride, false},
        {"output rows overlap", 3, 3, stride - 4, stride, false},
        {"height rows overlap", 3, 3, stride, 8, false},
        {"null output", 3, 3, stride, stride, true},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        std::vector<D3DVECTOR> untouched(w * rows, D3DVECTOR{5, 5, 5});
        SlopeNormalMapFromHighMap(c.nullOut ? nullptr : untouched.data(), c.outStride, flat.data(),
                                  c.heightStride, c.w, c.h, 1);
        for (const D3DVECTOR& n : untouched)
            expectVec3Near(n, {5, 5, 5}, 0);
    }
}
} // namespace
