// A shape's debug geometry: what End fixes, what SetTransform moves, and the
// lines a ray or a set of axes adds.
#include <gtest/gtest.h>

#include "phyworld/nxphy/debugrender/mydbgrenderable.h"
#include "phyworld_test.h"

namespace
{
using namespace phyworld_test;

MyDbgRenderable* make()
{
    return PHY_NEW("test") MyDbgRenderable();
}

TEST(DebugRenderable, EndFixesCountsAndArraysOfWhatWasAdded)
{
    MyDbgRenderable* r = make();
    r->AddLine(V(0, 0, 0), V(1, 0, 0), 1);
    r->AddLine(V(0, 0, 0), V(0, 1, 0), 2);
    r->AddLine(V(0, 0, 0), V(0, 0, 1), 3);
    r->AddTriangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 4);
    r->AddText(V(0, 0, 0), "a label far longer than the sixty-three bytes a label keeps, so it is cut short",
               5);
    // Nothing is handed out before End.
    EXPECT_EQ(r->GetLineCount(), 0u);
    EXPECT_EQ(r->GetLines(), nullptr);
    r->End();
    EXPECT_EQ(r->GetLineCount(), 3u);
    EXPECT_EQ(r->GetPointCount(), 0u);
    EXPECT_EQ(r->GetPoints(), nullptr);
    EXPECT_EQ(r->GetTriangleCount(), 1u);
    ASSERT_NE(r->GetLines(), nullptr);
    EXPECT_EQ(r->GetLines()[2].p1, V(0, 0, 1));
    EXPECT_EQ(r->GetLines()[2].color, 3u);
    // Labels are kept but never handed out.
    EXPECT_EQ(r->GetLabelCount(), 0u);
    EXPECT_EQ(r->GetLabels(), nullptr);
    r->Clear();
    EXPECT_EQ(r->GetLineCount(), 0u);
    EXPECT_EQ(r->GetLines(), nullptr);
    r->AddPoint(V(1, 2, 3), 9);
    r->End();
    EXPECT_EQ(r->GetPointCount(), 1u);
    EXPECT_EQ(r->GetLineCount(), 0u);
    EXPECT_EQ(r->Release(), 0);
}

TEST(DebugRenderable, SetTransformMovesPointsAndLinesFromTheirSourcesOnly)
{
    const size_t before = liveBlocks();
    MyDbgRenderable* r = make();
    r->AddPoint(V(1, 0, 0), 7);
    r->AddLine(V(0, 0, 0), V(2, 0, 0), 8);
    r->AddTriangle(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), 9);
    r->End();
    const D3DXMATRIX up = translation(0, 5, 0);
    for (int times = 1; times <= 2; ++times)
    {
        SCOPED_TRACE(times);
        // Twice gives what once gives: the sources stay where they were.
        r->SetTransform(up);
        EXPECT_EQ(r->GetPoints()[0].p, V(1, 5, 0));
        EXPECT_EQ(r->GetPoints()[0].color, 7u);
        EXPECT_EQ(r->GetLines()[0].p0, V(0, 5, 0));
        EXPECT_EQ(r->GetLines()[0].p1, V(2, 5, 0));
        EXPECT_EQ(r->GetLines()[0].color, 8u);
        EXPECT_EQ(r->GetTriangles()[0].p2, V(0, 1, 0)); // triangles are never moved
    }
    // No division by w: a projective column leaves the positions as the
    // first three components.
    D3DXMATRIX skew = up;
    skew._14 = 1;
    r->SetTransform(skew);
    EXPECT_EQ(r->GetLines()[0].p1, V(2, 5, 0));
    r->Release();
    EXPECT_EQ(liveBlocks(), before);
}

TEST(DebugRenderable, RaysAreCutToTheirLengthAndAxesFollowTheMatrixRows)
{
    MyDbgRenderable* r = make();
    r->AddRay(V(1, 1, 1), V(3, 0, 0), 2, 0, 0xFF);
    D3DXMATRIX axes;
    D3DXMatrixIdentity(&axes);
    axes._21 = 0;
    axes._22 = 0;
    axes._23 = 4; // row 1 points along z
    const float lengths[3] = {1, 2, 3};
    const uint32_t colors[3] = {10, 11, 12};
    r->AddAxes(V(0, 0, 0), axes, lengths, 0, colors);
    r->End();
    ASSERT_EQ(r->GetLineCount(), 4u);
    const DbgLine* lines = r->GetLines();
    EXPECT_EQ(lines[0].p0, V(1, 1, 1));
    EXPECT_EQ(lines[0].p1, V(3, 1, 1));
    EXPECT_EQ(lines[1].p1, V(1, 0, 0));
    EXPECT_EQ(lines[2].p1, V(0, 0, 2));
    EXPECT_EQ(lines[3].p1, V(0, 0, 3));
    EXPECT_EQ(lines[2].color, 11u);
    r->Release();
}

TEST(DebugRenderable, ReleaseDestroysAtZeroAndAddRefKeepsIt)
{
    const size_t before = liveBlocks();
    MyDbgRenderable* r = make();
    r->AddLine(V(0, 0, 0), V(1, 1, 1), 1);
    r->End();
    r->AddRef();
    EXPECT_EQ(r->Release(), 1);
    EXPECT_GT(liveBlocks(), before);
    EXPECT_EQ(r->Release(), 0);
    EXPECT_EQ(liveBlocks(), before);
}
} // namespace
