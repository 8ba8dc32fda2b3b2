// The preview ribbon of one launch frame: where the arc ends, how finely it
// is sampled, and the strip's shape.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "msarc.h"

using VMissile::ArcVertex;
using VMissile::buildArcStrip;

namespace
{
D3DXMATRIX at(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXVECTOR3 centre(const std::vector<ArcVertex>& s, size_t k)
{
    return D3DXVECTOR3((s[2 * k].x + s[2 * k + 1].x) / 2, (s[2 * k].y + s[2 * k + 1].y) / 2,
                       (s[2 * k].z + s[2 * k + 1].z) / 2);
}
} // namespace

TEST(MsArc, HorizontalThrowEndsWhereItHasFallenTwoUnits)
{
    std::vector<ArcVertex> strip;
    buildArcStrip(at(1, 5, -2), D3DXVECTOR3(10, 0, 0), -10.0f, 0.015f, strip);
    // t1 = sqrt(0.4) = 0.632 s, well before 50 units (5 s); step
    // 0.025 / (2 * 10 / 10) = 0.0125, raised to 0.02: 32 samples.
    ASSERT_EQ(strip.size(), 2u * 32);
    const D3DXVECTOR3 first = centre(strip, 0), last = centre(strip, 31);
    EXPECT_NEAR(first.x, 1, 1e-5f);
    EXPECT_NEAR(first.y, 5, 1e-5f);
    EXPECT_NEAR(first.z, -2, 1e-5f);
    EXPECT_NEAR(last.x, 1 + 10 * 31 * 0.02f, 1e-4f);
    EXPECT_NEAR(last.y, 5 - 5 * (31 * 0.02f) * (31 * 0.02f), 1e-4f);
    EXPECT_GT(last.y, 5 - 2.0f); // the last sample falls short of the end
    EXPECT_LT(last.y, 5 - 1.8f);
    // Sideways: u x Y = (0, 0, 10), normalised, times the half width.
    EXPECT_NEAR(strip[0].z, -2 - 0.015f, 1e-6f);
    EXPECT_NEAR(strip[1].z, -2 + 0.015f, 1e-6f);
    for (const ArcVertex& v : strip)
        EXPECT_EQ(v.color, 0xBF007FFFu);
}

TEST(MsArc, EndsAndSampleCounts)
{
    struct Case
    {
        const char* what;
        D3DXVECTOR3 u;
        float g;
        size_t samples;
    } cases[] = {
        {"weightless vertical: both ends infinite", {0, 10, 0}, 0.0f, 0},
        // Without gravity the step is the whole line: its two ends.
        {"weightless horizontal: a straight line of 50 units", {10, 0, 0}, 0.0f, 2},
        // Up and back down to 2 units below the start: t = 2.183 s.
        {"vertical under gravity", {0, 10, 0}, -10.0f, 110},
        // tEnd = 0.5 (50 units at 100/s) is below the step 0.025/(2*100/1e-4):
        // that step is raised to 0.02, so 26 samples.
        {"fast and nearly weightless", {100, 0, 0}, -0.0001f, 26},
        // A nearly weightless vertical throw ends after some 200,000 s.
        {"nearly weightless vertical: capped", {0, 10, 0}, -0.0001f, 4096},
        {"gravity pointing up never falls", {0, 1, 0}, 10.0f, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<ArcVertex> strip(7);
        buildArcStrip(at(0, 0, 0), c.u, c.g, 0.015f, strip);
        EXPECT_EQ(strip.size(), 2 * c.samples) << c.what;
    }
}

TEST(MsArc, CappedArcStillReachesItsEnd)
{
    std::vector<ArcVertex> strip;
    const float g = -0.0001f;
    buildArcStrip(at(0, 0, 0), D3DXVECTOR3(0, 10, 0), g, 0.015f, strip);
    ASSERT_EQ(strip.size(), 2u * 4096);
    // The last sample is the end of the arc, 2 units below the start.
    EXPECT_NEAR(centre(strip, 4095).y, -2.0f, 0.5f);
    EXPECT_GT(centre(strip, 2048).y, 1e5f);
    // A vertical throw has no u x Y: the side is X.
    EXPECT_NEAR(strip[1].x - strip[0].x, 0.03f, 1e-6f);
}

TEST(MsArc, VerySlowThrowGetsTwoSamplesJustUnderTheEnd)
{
    // Falling straight from rest: t1 = sqrt(0.4) = 0.632; the step
    // 0.025 / (2 * 0.001 / 10) = 125 s exceeds it and becomes tEnd - 1e-5.
    std::vector<ArcVertex> strip;
    buildArcStrip(at(0, 0, 0), D3DXVECTOR3(0.001f, 0, 0), -10.0f, 0.015f, strip);
    ASSERT_EQ(strip.size(), 4u);
    const float tEnd = std::sqrt(0.4f), step = tEnd - 0.00001f;
    EXPECT_NEAR(centre(strip, 1).y, -5 * step * step, 1e-4f);
    EXPECT_LT(centre(strip, 1).y, -1.9999f);
    EXPECT_GT(centre(strip, 1).y, -2.0f);
}
