// The do-nothing drawing object answers every query as an empty renderer.
#include <gtest/gtest.h>

#include <cstring>

#include "ixgraphicsnull.h"

// Calls the operations of the do-nothing drawing object and checks that numbers come back as 0,
// names as null and output records zeroed. Output records are first filled with other values, so a
// zero found afterwards must have been written by the call. The last test changes state and draws,
// then reads back to see that nothing was kept.
TEST(IxgraphicsNull, QueriesAnswerZeroNullOrNothing)
{
    ixgraphicsnull null;
    ixgraphics* g = &null;
    EXPECT_EQ(g->getImageId("a.tga"), 0);
    EXPECT_EQ(g->getImageName(1), nullptr);
    EXPECT_EQ(g->setOrigin(5, 6), 0);
    EXPECT_EQ(g->moveOrigin(5, 6), 0);
    EXPECT_EQ(g->getOriginX(), 0);
    EXPECT_EQ(g->getOriginY(), 0);
    EXPECT_EQ(g->setClip(1, 2, 3, 4), 0);
    EXPECT_EQ(g->setZ(0.5), 0.0);
    EXPECT_EQ(g->getZ(), 0.0);
    EXPECT_EQ(g->setAlpha(0.5f), 0.0f);
    EXPECT_EQ(g->getAlpha(), 0.0f);
    EXPECT_EQ(g->drawChar("a", 1, 2, 0xFFFFFFFFu), 0);
    EXPECT_EQ(g->drawString("abc", 1, 2, 0, 0, 0xFFFFFFFFu), 0);
    EXPECT_EQ(g->getClearColor(), 0u);
    EXPECT_EQ(g->regRenderorDriver(nullptr, nullptr), 0);
    EXPECT_EQ(g->renderToScreen(0), 0);
    EXPECT_EQ(g->reservedB(1, 2, 3, 4, 5, 6), int64_t{0});
    EXPECT_EQ(g->reservedC(1, 2, 3, 4, 5), 0);
}

TEST(IxgraphicsNull, IntersectClipHandsBackTheRectangleItWasGiven)
{
    ixgraphicsnull null;
    // No field starts with its expected value, so each one must be written by intersectClip.
    RECT out{-1, -1, -1, -1};
    EXPECT_EQ(null.intersectClip(&out, 10, 20, 30, 40), &out);
    EXPECT_EQ(out.left, 10);
    EXPECT_EQ(out.top, 20);
    EXPECT_EQ(out.right, 30);
    EXPECT_EQ(out.bottom, 40);
    // Without an output rectangle there is nothing to fill, and the null pointer itself comes
    // back.
    EXPECT_EQ(null.intersectClip(nullptr, 1, 2, 3, 4), nullptr);
}

TEST(IxgraphicsNull, OutRecordsAreFilledWithZeros)
{
    ixgraphicsnull null;
    RECT clip{7, 7, 7, 7};
    EXPECT_EQ(null.getClip(&clip), &clip);
    // The OR of the four fields is 0 only when each of them is 0.
    EXPECT_EQ(clip.left | clip.top | clip.right | clip.bottom, 0);

    DrawStats stats;
    std::memset(&stats, 0x5A, sizeof stats);
    null.getStats(&stats);
    // Views the record as consecutive 32-bit counters, so the check does not depend on field
    // names.
    const int32_t* words = reinterpret_cast<const int32_t*>(&stats);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], 0) << "counter " << i;

    ImageInfo info;
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(null.getImageInfo(1, 32, 0, &info), 0);
    EXPECT_EQ(info.width | info.height | info.frameCount | info.pixelData, 0);
    // The previous call cleared the record, so it has to be filled again for this check to prove
    // anything.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(null.getImageInfoByName("a.tga", 32, 0, &info), 0);
    EXPECT_EQ(info.width | info.height, 0);
    EXPECT_EQ(null.getImageInfo(1, 32, 0, nullptr), 0);
    null.getStats(nullptr);
    EXPECT_EQ(null.getClip(nullptr), nullptr);
}

TEST(IxgraphicsNull, DrawingCallsAcceptAnyArgumentsAndDoNothing)
{
    ixgraphicsnull null;
    const int xs[] = {1, 2};
    null.resetState();
    null.scaleAt(1, 2, 0.5f, 0.5f);
    null.rotateAt(1, 2, 1.0f);
    null.scaleAlpha(0.5f);
    null.drawImage(1, 0, 0, 10, 10, 0, 0, 10, 10, nullptr);
    null.drawImageObject(nullptr, 0, 0, 10, 10, 0, 0, 10, 10, "x.fx");
    null.fillImage(1, 0, 0, 10, 10, 0, 0, 0, 0, 4, 4, 0);
    null.setFont(nullptr, 8, 16, 400, 0, 0, 0xFFFFFFFFu, 1);
    null.setGrayFont(1, 2, 3, 4, 5, 6, 7);
    null.setClearColor(0xFF000000u);
    null.reservedA(1, 2, 3, 4, 5, 6);
    null.drawLine(0, 0, 10, 0, 0);
    // The second coordinate array is null although the count is 2, so the call must not read its
    // points.
    null.drawPolyline(xs, nullptr, 2, 0);
    null.drawRect(0, 0, 5, 5, 0);
    null.fillRect(0, 0, 5, 5, 0);
    // Still nothing kept.
    EXPECT_EQ(null.getClearColor(), 0u);
    EXPECT_EQ(null.getAlpha(), 0.0f);
}
