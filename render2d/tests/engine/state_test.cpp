// The engine's drawing state: reset, origin, clip, alpha, depth, the
// transform list and the fields every command takes from the state.
#include <climits>
#include <cmath>
#include <numbers>

#include "engine_fixture.h"

using namespace enginetest;

namespace
{
// Counts the calls of setOrigin that reach the object.
class CountingEngine : public flatrender_ok
{
public:
    using flatrender_ok::flatrender_ok;
    int setOrigin(int x, int y) override
    {
        ++calls;
        return flatrender_ok::setOrigin(x, y);
    }
    int calls = 0;
};

// Puts one point through m. Only m[0] and m[1] of the returned matrix carry the result, x and y;
// it serves as a pair of floats.
Matrix3 applied(const Matrix3& m, float x, float y)
{
    UIVertex v{};
    v.x = x;
    v.y = y;
    v.rhw = 1;
    Matrix3::TransformPoint(m, v);
    Matrix3 out;
    out.m[0] = v.x;
    out.m[1] = v.y;
    return out;
}
} // namespace

TEST_F(Engine, ScaleAtAppendsOnlyWhatChangesTheScaleAndRescalesTheFont)
{
    struct Case
    {
        float sx, sy;
        size_t entries;
        int fontW, fontH;
        double scale;
    };
    // A reset list holds one entry, so 2 means the call appended one. The font starts at 8 x 16
    // and both its sizes follow the x factor: 0.5 gives 4 x 8, though y is unchanged.
    const Case cases[] = {
        {1.0f, 1.0f, 1, 8, 16, 1.0},   // nothing
        {1.005f, 1.0f, 1, 8, 16, 1.0}, // truncates to 100: nothing
        {0.5f, 1.0f, 2, 4, 8, 0.5},    // halves the font
        {2.0f, 2.0f, 2, 16, 32, 2.0},
        {1.0f, 0.5f, 2, 8, 16, 1.0}, // an entry, but x is unchanged: the font stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy);
        g.resetState();
        g.scaleAt(40, 30, c.sx, c.sy);
        EXPECT_EQ(g.transformEntries(), c.entries);
        EXPECT_EQ(g.currentFont().font.lfWidth, c.fontW);
        EXPECT_EQ(g.currentFont().font.lfHeight, c.fontH);
        EXPECT_DOUBLE_EQ(g.horizontalScale(), c.scale);
        if (c.entries == 1)
        {
            EXPECT_TRUE(g.transform().IsIdentity());
        }
    }
    // The centre stays where it is; other points move by the x factor.
    g.resetState();
    g.scaleAt(40, 30, 0.5f, 1.0f);
    Matrix3 p = applied(g.transform(), 40, 30);
    EXPECT_FLOAT_EQ(p.m[0], 40.0f);
    EXPECT_FLOAT_EQ(p.m[1], 30.0f);
    // 40 + (60 - 40) * 0.5 = 50.
    p = applied(g.transform(), 60, 30);
    EXPECT_FLOAT_EQ(p.m[0], 50.0f);
}

TEST_F(Engine, NegativeFactorsAndAlphaAreReportedAndUsedAsGiven)
{
    // asserts() hands over the collected messages and empties the list, so this call drops
    // whatever came before.
    asserts();
    g.scaleAt(0, 0, -2.0f, 1.0f);
    EXPECT_EQ(asserts(), std::vector<std::string>{"x>=0 && y>=0"});
    EXPECT_DOUBLE_EQ(g.horizontalScale(), -2.0);
    EXPECT_EQ(g.transformEntries(), 2u);
    g.scaleAt(0, 0, 2.0f, -1.0f);
    EXPECT_EQ(asserts(), std::vector<std::string>{"x>=0 && y>=0"});
    // Successive x factors multiply: -2 * 2 = -4.
    EXPECT_DOUBLE_EQ(g.horizontalScale(), -4.0);

    // Factors beyond any size stop the font at the int range, not beyond it.
    g.resetState();
    g.scaleAt(0, 0, 1e30f, 1.0f);
    EXPECT_EQ(g.currentFont().font.lfWidth, INT_MAX);
    EXPECT_EQ(g.currentFont().font.lfHeight, INT_MAX);
    g.resetState();
    // Not a number still appends an entry, and the font width becomes 0.
    g.scaleAt(0, 0, std::nanf(""), 1.0f);
    EXPECT_EQ(g.transformEntries(), 2u);
    EXPECT_EQ(g.currentFont().font.lfWidth, 0);
    asserts();

    // The previous alpha comes back, 1 after the reset, while the negative value is stored
    // unclamped.
    EXPECT_FLOAT_EQ(g.setAlpha(-0.5f), 1.0f);
    EXPECT_EQ(asserts(), std::vector<std::string>{"a>=0"});
    EXPECT_FLOAT_EQ(g.getAlpha(), -0.5f);
    g.setAlpha(0.25f);
    EXPECT_TRUE(asserts().empty());
}

TEST_F(Engine, ResetStateReturnsToTheStartOfAFrame)
{
    // The calls up to the two draws move the state away from its start values, so the checks after
    // resetState notice a field it leaves behind.
    g.setFont("DejaVu Sans Mono", 10, 20, 700, 1, 0, 0xFF0000, 1);
    const int index = g.fontIndex();
    g.setOrigin(5, 6);
    RECT saved;
    g.intersectClip(&saved, 0, 0, 10, 10);
    g.setAlpha(0.3f);
    g.setZ(0.7);
    g.setClearColor(0x123456);
    g.scaleAt(1, 1, 2.0f, 2.0f);
    g.rotateAt(3, 4, 0.5f);
    g.fillRect(0, 0, 4, 4, 0xFF);
    g.drawLine(0, 0, 5, 0, 0xFF);
    ASSERT_EQ(queued(), 2u);
    ASSERT_EQ(stats().linesAndFills, 2);

    g.resetState();
    RECT clip;
    g.getClip(&clip);
    EXPECT_TRUE(rectIs(clip, 0, 0, 1000000, 1000000));
    EXPECT_FLOAT_EQ(g.getAlpha(), 1.0f);
    EXPECT_EQ(g.getZ(), 0.0);
    EXPECT_EQ(g.getOriginX(), 0);
    EXPECT_EQ(g.getOriginY(), 0);
    EXPECT_EQ(g.getClearColor(), 0u);
    EXPECT_TRUE(g.transform().IsIdentity());
    EXPECT_EQ(g.transformEntries(), 1u);
    EXPECT_DOUBLE_EQ(g.horizontalScale(), 1.0);
    // Cleared as raw bytes because the memcmp below also sees padding and the whole face name.
    // Apart from 8 x 16 and border -1 the start font is all zero.
    FontDesc want;
    std::memset(&want, 0, sizeof want);
    want.font.lfWidth = 8;
    want.font.lfHeight = 16;
    want.border = -1;
    EXPECT_EQ(std::memcmp(&g.currentFont(), &want, sizeof want), 0);
    // Until the next setFont the index still names the font set above, while currentFont is the
    // start font.
    EXPECT_EQ(g.fontIndex(), index); // the index is not touched
    const DrawStats s = stats();
    EXPECT_EQ(s.images, 0);
    EXPECT_EQ(s.chars, 0);
    EXPECT_EQ(s.linesAndFills, 0);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(Engine, IntersectClipNarrowsByTheOriginAndSetClipRestores)
{
    g.setOrigin(10, 20);
    RECT previous{};
    // The old clip goes to the caller's RECT, whose address is returned, so that setClip can put
    // it back later. The new one is shifted by the origin: 0 + 10 to 100 + 10 and 0 + 20 to 50 +
    // 20.
    EXPECT_EQ(g.intersectClip(&previous, 0, 0, 100, 50), &previous);
    EXPECT_TRUE(rectIs(previous, 0, 0, 1000000, 1000000));
    RECT now;
    g.getClip(&now);
    EXPECT_TRUE(rectIs(now, 10, 20, 110, 70));

    // Nested, then an empty intersection: stored as it is.
    RECT inner;
    g.intersectClip(&inner, 200, 0, 300, 10);
    g.getClip(&now);
    // Left is 200 + 10 = 210 and right stays at the smaller 110, so an empty clip shows as left
    // beyond right.
    EXPECT_EQ(now.left, 210);
    EXPECT_EQ(now.right, 110);
    // setClip takes absolute coordinates, without adding the origin, and returns the right edge it
    // has just stored.
    EXPECT_EQ(g.setClip(inner.left, inner.top, inner.right, inner.bottom), 110);

    EXPECT_EQ(g.setClip(previous.left, previous.top, previous.right, previous.bottom), 1000000);
    g.getClip(&now);
    EXPECT_EQ(std::memcmp(&now, &previous, sizeof now), 0);
}

TEST_F(Engine, RotationsAboutOneCentreUndoEachOther)
{
    const float theta = 0.7f;
    g.rotateAt(100, 50, theta);
    EXPECT_EQ(g.transformEntries(), 2u);
    EXPECT_FALSE(nearIdentity(g.transform()));
    // The opposite turn is appended too, not merged with the last entry: the list grows to 3 while
    // the product returns to identity, up to rounding.
    g.rotateAt(100, 50, -theta);
    EXPECT_EQ(g.transformEntries(), 3u);
    EXPECT_TRUE(nearIdentity(g.transform()));

    // A quarter turn about (100, 50) takes (110, 50) to (100, 60).
    g.resetState();
    g.rotateAt(100, 50, std::numbers::pi_v<float> / 2);
    // The point lies (10, 0) from the centre; a quarter turn makes that (0, 10).
    const Matrix3 p = applied(g.transform(), 110, 50);
    EXPECT_NEAR(p.m[0], 100.0f, 1e-4);
    EXPECT_NEAR(p.m[1], 60.0f, 1e-4);
}

TEST(EngineOrigin, MoveOriginGoesThroughSetOriginUnlessItMovesNothing)
{
    // The declaration order matters: the manager is given a pointer to the table and the engine
    // one to the manager, so locals are destroyed users first.
    Image2d table;
    TextureMgr mgr{&table, texmgrtest::fakeClock};
    CountingEngine g{&mgr};
    ixgraphics* i = &g;
    i->setOrigin(3, 4);
    g.calls = 0;
    // A move by nothing returns 0, not the current x of 3.
    EXPECT_EQ(i->moveOrigin(0, 0), 0);
    EXPECT_EQ(g.calls, 0);
    EXPECT_EQ(i->getOriginX(), 3);
    // Returns the new x, 3 - 5 = -2; y becomes 4 + 2 = 6.
    EXPECT_EQ(i->moveOrigin(-5, 2), -2);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(i->getOriginX(), -2);
    EXPECT_EQ(i->getOriginY(), 6);
}

TEST_F(Engine, EveryCommandCarriesAlphaDepthClipAndTheTransform)
{
    g.setAlpha(0.5f);
    g.scaleAlpha(0.5f);
    EXPECT_DOUBLE_EQ(g.setZ(0.25), 0.0);
    g.setOrigin(7, 9);
    RECT saved;
    g.intersectClip(&saved, 0, 0, 50, 40);
    g.rotateAt(20, 20, 0.3f);
    g.fillRect(1, 2, 30, 4, 0x00ABCDEF);
    ASSERT_EQ(queued(), 1u);
    const DrawCommand& c = at(0);
    EXPECT_EQ(c.kind, 4);
    // The origin is added, 1 + 7 and 2 + 9, but the rotation is not applied: the matrix travels
    // beside the position in c.transform.
    EXPECT_FLOAT_EQ(c.x, 8.0f);
    EXPECT_FLOAT_EQ(c.y, 11.0f);
    EXPECT_EQ(c.srcWidth, 30);
    EXPECT_EQ(c.srcHeight, 4);
    EXPECT_EQ(c.destWidth, -1);
    EXPECT_EQ(c.destHeight, -1);
    EXPECT_EQ(c.partWidth, 0);
    EXPECT_EQ(c.colour, 0x00ABCDEFu);
    EXPECT_FLOAT_EQ(c.alpha, 0.25f);
    EXPECT_FLOAT_EQ(c.z, 0.25f);
    EXPECT_EQ(c.clipLeft, 7);
    EXPECT_EQ(c.clipTop, 9);
    EXPECT_EQ(c.clipRight, 57);
    EXPECT_EQ(c.clipBottom, 49);
    EXPECT_EQ(std::memcmp(&c.transform, &g.transform(), sizeof c.transform), 0);
    EXPECT_EQ(c.shader[0], 0);
    EXPECT_EQ(c.imageId, 0);
    EXPECT_NE(c.image, nullptr); // the fill cell
    EXPECT_EQ(stats().linesAndFills, 1);
}

TEST_F(Engine, TheNullAnswersOfTheReservedOperationsStayAsTheEngine)
{
    ixgraphics* i = &g;
    EXPECT_EQ(i->reservedC(1, 2, 3, 4, 5), 1);
    EXPECT_EQ(i->reservedB(1, 2, 3, 4, 5, 6), 0);
    i->reservedA(1, 2, 3, 4, 5, 6);
    i->setGrayFont(1, 2, 3, 4, 5, 6, 7);
    // setGrayFont leaves the font alone: the height is still the 16 of the start font.
    EXPECT_EQ(g.currentFont().font.lfHeight, 16);
}
