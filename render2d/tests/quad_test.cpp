// Building, clipping and transforming UI quads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "uiquad.h"

namespace
{
// A quad of a whole image drawn at its own size with an opaque white.
UIQuad imageQuad(float x, float y, int w, int h, const Matrix3* transform = nullptr)
{
    UIQuad q{};
    // The sizes go in as drawn, source, image and page size, all equal here, followed by the cell
    // position and the source position, all zero. Opacity 1 keeps the white opaque.
    BuildImageQuad(x, y, w, h, w, h, w, h, w, h, 0, 0, 0, 0, 1.0f, &q, 0.0f, transform, 0xFFFFFFFFu);
    return q;
}

bool sameBytes(const UIVertex& a, const UIVertex& b)
{
    // A comparison of bits is stricter than one of floats: -0 and +0 differ here, while a NaN
    // equals an identical NaN.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool allFinite(const UIQuad& q)
{
    // Covers position, image and cell coordinates; the transform and the colour are not looked at.
    for (const UIVertex& v : q.v)
        for (float f : {v.x, v.y, v.z, v.rhw, v.u, v.v, v.cellLeft, v.cellTop, v.cellRight, v.cellBottom})
            if (!std::isfinite(f))
                return false;
    return true;
}

// Vertices 0, 1, 2 and 5 are bottom left, top left, top right and bottom right. The second
// triangle needs 0 and 2 again, as vertices 3 and 4, so any code that moves a corner must refresh
// its copy too.
void expectCopies(const UIQuad& q)
{
    EXPECT_TRUE(sameBytes(q.v[3], q.v[0]));
    EXPECT_TRUE(sameBytes(q.v[4], q.v[2]));
}
} // namespace

TEST(BuildImageQuad, CornersSitHalfAPixelUpAndLeftWithCopiesForTheSecondTriangle)
{
    // The left edge is 10 - 0.5 = 9.5 and the right edge 10 + 4 - 0.5 = 13.5; vertically 20 and 22
    // become 19.5 and 21.5.
    UIQuad q = imageQuad(10, 20, 4, 2);
    EXPECT_FLOAT_EQ(q.v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(q.v[0].y, 21.5f);
    EXPECT_FLOAT_EQ(q.v[1].x, 9.5f);
    EXPECT_FLOAT_EQ(q.v[1].y, 19.5f);
    EXPECT_FLOAT_EQ(q.v[2].x, 13.5f);
    EXPECT_FLOAT_EQ(q.v[2].y, 19.5f);
    EXPECT_FLOAT_EQ(q.v[5].x, 13.5f);
    EXPECT_FLOAT_EQ(q.v[5].y, 21.5f);
    expectCopies(q);
    for (const UIVertex& v : q.v)
    {
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
}

TEST(BuildImageQuad, TheSizeRuleChoosesBetweenTheGivenAndTheSourceSize)
{
    struct Case
    {
        int w, h, srcW, srcH;
        float expectW, expectH;
    } cases[] = {
        {-1, 7, 5, 3, 5, 3},  // w = -1: the source size whatever h is
        {-1, -1, 5, 3, 5, 3}, //
        {-1, 40, 1, 1, 1, 1}, //
        {6, -1, 1, 1, 1, 1},  // h = -1 with a source under two texels
        {6, -1, 0, 9, 0, 9},  // an empty source counts as under two
        {6, -1, 2, 1, 6, -1}, // two texels: the given size stands
        {6, 9, 2, 1, 6, 9},   //
    };
    for (const Case& c : cases)
    {
        UIQuad q{};
        BuildImageQuad(0, 0, c.w, c.h, c.srcW, c.srcH, 8, 8, 8, 8, 0, 0, 0, 0, 1, &q, 0, nullptr, 0);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " of " << c.srcW << "x" << c.srcH);
        // Bottom right minus top left gives the drawn size, because the half pixel shift cancels
        // out. A height of -1 that stands therefore shows up as a difference of -1.
        EXPECT_FLOAT_EQ(q.v[5].x - q.v[1].x, c.expectW);
        EXPECT_FLOAT_EQ(q.v[5].y - q.v[1].y, c.expectH);
    }
}

TEST(BuildImageQuad, ImageCoordinatesFollowTheSourceOrCoverATinySourceWhole)
{
    // Image coordinates are fractions of the image. In the first case u runs from 2/8 to (2 + 4)/8
    // and v from 1/4 to (1 + 2)/4. The other cases share the same single texel at (3, 1) and
    // differ only in drawn size, which decides between that texel and the whole image.
    struct Case
    {
        int w, h, srcW, srcH;
        float srcX, srcY;
        int imgW, imgH;
        float uL, vT, uR, vB;
    } cases[] = {
        {8, 4, 4, 2, 2, 1, 8, 4, 0.25f, 0.25f, 0.75f, 0.75f}, // part of an image
        {32, 32, 1, 1, 3, 1, 8, 4, 0, 0, 1, 1},               // one texel stretched: the whole image
        {1, 1, 1, 1, 3, 1, 8, 4, 0.375f, 0.25f, 0.5f, 0.5f},  // one texel at one pixel: that texel
        {-1, 5, 1, 1, 3, 1, 8, 4, 0.375f, 0.25f, 0.5f, 0.5f}, // w x h below one
    };
    for (const Case& c : cases)
    {
        UIQuad q{};
        // The page of 64 x 64 must not enter into u and v: the first case expects 2/8, not 2/64.
        BuildImageQuad(0, 0, c.w, c.h, c.srcW, c.srcH, c.imgW, c.imgH, 64, 64, 0, 0, c.srcX, c.srcY, 1, &q, 0,
                       nullptr, 0);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " of " << c.srcW << "x" << c.srcH);
        EXPECT_FLOAT_EQ(q.v[0].u, c.uL);
        EXPECT_FLOAT_EQ(q.v[0].v, c.vB);
        EXPECT_FLOAT_EQ(q.v[1].u, c.uL);
        EXPECT_FLOAT_EQ(q.v[1].v, c.vT);
        EXPECT_FLOAT_EQ(q.v[2].u, c.uR);
        EXPECT_FLOAT_EQ(q.v[2].v, c.vT);
        EXPECT_FLOAT_EQ(q.v[5].u, c.uR);
        EXPECT_FLOAT_EQ(q.v[5].v, c.vB);
        expectCopies(q);
    }
}

TEST(BuildImageQuad, CellCoordinatesAreFractionsOfThePageOnEveryVertex)
{
    UIQuad q{};
    // A cell of 32 x 16 at (64, 32) on a page of 256 x 128: left is 64/256, right (64 + 32)/256,
    // top 32/128 and bottom (32 + 16)/128.
    BuildImageQuad(5, 5, 32, 16, 32, 16, 32, 16, 256, 128, 64, 32, 0, 0, 1, &q, 0, nullptr, 0);
    for (const UIVertex& v : q.v)
    {
        EXPECT_FLOAT_EQ(v.cellLeft, 0.25f);
        EXPECT_FLOAT_EQ(v.cellTop, 0.25f);
        EXPECT_FLOAT_EQ(v.cellRight, 0.375f);
        EXPECT_FLOAT_EQ(v.cellBottom, 0.375f);
    }
}

TEST(BuildImageQuad, OpacityReplacesTheAlphaByteTruncatedAndSaturated)
{
    // The alpha byte is opacity times 255 with the fraction dropped: 0.999 gives 254.745, hence
    // 0xFE. The alpha in the given colour is ignored, so a colour with alpha 0 still becomes
    // visible, and the three colour bytes pass through.
    struct Case
    {
        float opacity;
        uint32_t colour;
        uint32_t expected;
    } cases[] = {
        {1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},   {0.5f, 0xFFFFFFFFu, 0x7FFFFFFFu}, // 127.5 truncates to 127
        {0.999f, 0x00123456u, 0xFE123456u}, {0.0f, 0xFF123456u, 0x00123456u},
        {1.5f, 0x00ABCDEFu, 0xFFABCDEFu},  // above 1 saturates instead of wrapping
        {-0.5f, 0xFFABCDEFu, 0x00ABCDEFu}, // below 0 is transparent
    };
    for (const Case& c : cases)
    {
        UIQuad q{};
        BuildImageQuad(0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, c.opacity, &q, 0, nullptr, c.colour);
        for (const UIVertex& v : q.v)
            EXPECT_EQ(v.color, c.expected) << "opacity " << c.opacity;
    }
}

TEST(BuildImageQuad, ATransformIsCopiedAndANullOneLeavesEachVertexItsOwn)
{
    Matrix3 given;
    Matrix3::Translate(given, 3, 4);
    UIQuad q = imageQuad(0, 0, 4, 4, &given);
    for (const UIVertex& v : q.v)
        EXPECT_EQ(std::memcmp(&v.transform, &given, sizeof given), 0);

    // Gives the six vertices different transforms, so a rebuild that wrote or shared any of them
    // would show. Vertex 3 now differs from vertex 0, which means that copying corner 0 whole,
    // transform included, would fail below.
    for (int i = 0; i < 6; ++i)
        Matrix3::Translate(q.v[i].transform, static_cast<float>(i), 0);
    UIQuad before = q;
    BuildImageQuad(1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 1, &q, 0.25f, nullptr, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&q.v[i].transform, &before.v[i].transform, sizeof(Matrix3)), 0)
            << "vertex " << i;
    // The new depth proves that the rebuild did write to the quad, even to a copied vertex, while
    // its transform stayed.
    EXPECT_EQ(q.v[3].z, 0.25f);
}

TEST(BuildImageQuad, EmptyImagesAndPagesGiveFiniteCoordinates)
{
    UIQuad q{};
    // With an image and a page of size 0 every fraction would divide by zero, and the offsets of 1
    // would turn into infinities. The coordinates must still come out finite.
    BuildImageQuad(0, 0, 4, 4, 4, 4, 0, 0, 0, 0, 1, 1, 1, 1, 1, &q, 0, nullptr, 0);
    EXPECT_TRUE(allFinite(q));
}

TEST(ClipQuad, AQuadWhollyOutsideCollapsesToTheOriginWithDepthMinusOne)
{
    const RECT clip{0, 0, 50, 50};
    struct Case
    {
        const char* side;
        float x, y;
    } cases[] = {{"right", 100, 10}, {"left", -40, 10}, {"below", 10, 100}, {"above", 10, -40}};
    for (const Case& c : cases)
    {
        UIQuad q{};
        // Each quad is 20 x 20 and misses the 50 x 50 rectangle on one side only, for example x
        // from -40 to -20 on the left, so the four rejections are tested one at a time.
        BuildImageQuad(c.x, c.y, 20, 20, 20, 20, 20, 20, 20, 20, 0, 0, 0, 0, 1, &q, 0.5f, nullptr,
                       0x11223344u);
        ClipQuad(clip, &q);
        for (const UIVertex& v : q.v)
        {
            EXPECT_EQ(v.x, 0.0f) << c.side;
            EXPECT_EQ(v.y, 0.0f) << c.side;
            // The depth was 0.5 before. With all six vertices on one point the triangles cover no
            // area.
            EXPECT_EQ(v.z, -1.0f) << c.side;
            // The alpha 0xFF comes from building with opacity 1, which replaced the 0x11; the clip
            // did not touch the colour.
            EXPECT_EQ(v.color, 0xFF223344u) << c.side; // the other fields stay
        }
    }
}

TEST(ClipQuad, AnInsideQuadIsLeftAsItIs)
{
    UIQuad q = imageQuad(10, 10, 20, 20);
    UIQuad before = q;
    ClipQuad(RECT{0, 0, 100, 100}, &q);
    // Compared bit by bit, so positions and image coordinates must not even pick up a rounding
    // error from being recomputed.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sameBytes(q.v[i], before.v[i])) << "vertex " << i;
}

TEST(ClipQuad, EdgesMoveInsideTheRectangleAndCoordinatesFollow)
{
    // Image 100 x 10 drawn at (0, 0): x from -0.5 to 99.5, u from 0 to 1.
    struct Case
    {
        // In the first case the right edge becomes 50 - 1 - 0.5 = 48.5, which lies 49 of 100
        // pixels from the left edge at -0.5, so u is 0.49. On the left there is no extra pixel: 10
        // - 0.5 = 9.5, and u is 10/100. Limits of 1000 are out of reach, so each case cuts one
        // edge.
        const char* what;
        RECT clip;
        float left, top, right, bottom;
        float uL, vT, uR, vB;
    } cases[] = {
        // The right and bottom limits lie one pixel inside.
        {"right", {0, 0, 50, 1000}, -0.5f, -0.5f, 48.5f, 9.5f, 0.0f, 0.0f, 0.49f, 1.0f},
        {"bottom", {0, 0, 1000, 5}, -0.5f, -0.5f, 99.5f, 3.5f, 0.0f, 0.0f, 1.0f, 0.4f},
        {"left", {10, 0, 1000, 1000}, 9.5f, -0.5f, 99.5f, 9.5f, 0.1f, 0.0f, 1.0f, 1.0f},
        {"top", {0, 2, 1000, 1000}, -0.5f, 1.5f, 99.5f, 9.5f, 0.0f, 0.2f, 1.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIQuad q{};
        BuildImageQuad(0, 0, 100, 10, 100, 10, 100, 10, 200, 20, 0, 0, 0, 0, 1, &q, 0.25f, nullptr, 0);
        // Read before the clip, as 100/200, because ClipQuad changes the quad in place.
        const float cellRight = q.v[0].cellRight;
        ClipQuad(c.clip, &q);
        EXPECT_FLOAT_EQ(q.v[0].x, c.left);
        EXPECT_FLOAT_EQ(q.v[0].y, c.bottom);
        EXPECT_FLOAT_EQ(q.v[1].x, c.left);
        EXPECT_FLOAT_EQ(q.v[1].y, c.top);
        EXPECT_FLOAT_EQ(q.v[2].x, c.right);
        EXPECT_FLOAT_EQ(q.v[2].y, c.top);
        EXPECT_FLOAT_EQ(q.v[5].x, c.right);
        EXPECT_FLOAT_EQ(q.v[5].y, c.bottom);
        // An absolute tolerance is used because some expected values are 0, where a comparison in
        // float steps would allow next to no rounding.
        EXPECT_NEAR(q.v[0].u, c.uL, 1e-6);
        EXPECT_NEAR(q.v[0].v, c.vB, 1e-6);
        EXPECT_NEAR(q.v[1].v, c.vT, 1e-6);
        EXPECT_NEAR(q.v[2].u, c.uR, 1e-6);
        EXPECT_NEAR(q.v[5].u, c.uR, 1e-6);
        expectCopies(q);
        for (const UIVertex& v : q.v)
        {
            EXPECT_EQ(v.z, 0.25f);
            EXPECT_EQ(v.cellRight, cellRight); // only u and v follow the clip
        }
    }
}

TEST(ClipQuad, QuadsWithoutWidthOrHeightStayFinite)
{
    // Moving an edge scales u by the width and v by the height, so a side of 0 invites a division
    // by zero. The sides of 10 reach from 5 past the limit of 8, which makes the clip really cut.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{0, 0}})
    {
        UIQuad q = imageQuad(5, 5, w, h);
        ClipQuad(RECT{0, 0, 8, 8}, &q);
        EXPECT_TRUE(allFinite(q)) << w << "x" << h;
    }
}

TEST(TransformQuads, TheExactIdentityLeavesQuadsBitForBit)
{
    UIQuad q[2] = {imageQuad(1, 2, 3, 4), imageQuad(5, 6, 7, 8)};
    // Values that any arithmetic with the identity would change: -0 * 1 + 0
    // gives +0, and infinity * 0 gives NaN.
    q[0].v[0].x = -0.0f;
    // Vertex 0 of the first quad no longer matches its copy, vertex 3, either. Refreshing the
    // copies would change bytes too, so for the identity that step must be skipped as well.
    q[1].v[1].y = std::numeric_limits<float>::infinity();
    UIQuad before[2] = {q[0], q[1]};
    TransformQuads(2, q, Matrix3());
    // Float comparison would not do here, as it takes -0 and +0 for equal.
    EXPECT_EQ(std::memcmp(q, before, sizeof q), 0);
}

TEST(TransformQuads, CornersAreTransformedAndCopied)
{
    UIQuad q[2] = {imageQuad(0, 0, 10, 10), imageQuad(20, 0, 10, 10)};
    Matrix3 m;
    Matrix3::Translate(m, 5, 7);
    // Both quads move by (5, 7): the first one's top left goes from (-0.5, -0.5) to (4.5, 6.5),
    // the second one's bottom right from (29.5, 9.5) to (34.5, 16.5).
    TransformQuads(2, q, m);
    EXPECT_FLOAT_EQ(q[0].v[1].x, 4.5f);
    EXPECT_FLOAT_EQ(q[0].v[1].y, 6.5f);
    EXPECT_FLOAT_EQ(q[1].v[5].x, 34.5f);
    EXPECT_FLOAT_EQ(q[1].v[5].y, 16.5f);
    EXPECT_EQ(q[1].v[5].rhw, 1.0f);
    expectCopies(q[0]);
    expectCopies(q[1]);

    Matrix3 doubled;
    Matrix3::Scale(doubled, 2);
    UIQuad s = imageQuad(0, 0, 4, 4);
    TransformQuads(1, &s, doubled);
    EXPECT_EQ(s.v[2].rhw, 2.0f);
    // The top right x of 3.5 doubles together with rhw, so x divided by rhw is still 3.5.
    EXPECT_FLOAT_EQ(s.v[2].x, 7.0f);
    EXPECT_EQ(s.v[2].z, 0.0f);
}
