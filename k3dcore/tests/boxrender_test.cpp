// The debug shape renderer on the null Direct3D device: the vertices and
// transforms it draws with, read back from the call log, the edge buffer
// through a device loss, and the states every shape leaves to the state
// manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "d3d9layer.h"
#include "k3dboxrender.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dfontrender.h"
#include "k3dshadermgr.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// Takes one position from the front of every vertex. The bound asks for a whole position, so
// leftover bytes at the end are dropped. A grid draw of 48 bytes at the default stride of 12 gives
// 4 points.
std::vector<D3DXVECTOR3> Points(const D3D9NullCall& c, UINT stride = sizeof(D3DXVECTOR3))
{
    std::vector<D3DXVECTOR3> out;
    for (size_t at = 0; at + sizeof(D3DXVECTOR3) <= c.vertices.size(); at += stride)
    {
        D3DXVECTOR3 p;
        std::memcpy(&p, c.vertices.data() + at, sizeof p);
        out.push_back(p);
    }
    return out;
}

// Keeps draws from a vertex buffer and draws from user memory in one list, in log order. The calls
// are copied, so a result taken before ClearLog can still be compared with what is drawn
// afterwards.
std::vector<D3D9NullCall> BoxDraws(BuiltDevice& d)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_UP || c.kind == D3D9_CALL_DRAW)
            out.push_back(c);
    return out;
}

// The value the render state had in Direct3D at each draw, in draw order,
// for a log that starts with every state at its default.
std::vector<DWORD> StateAtDraws(BuiltDevice& d, D3DRENDERSTATETYPE state)
{
    std::vector<DWORD> out;
    // A state that the log never sets is reported at its default for every draw.
    DWORD value = d.states().m_RenderState.GetDefault(state);
    for (const D3D9NullCall& c : d.log())
    {
        // The value carries forward until the next set, so a state set once before five draws is
        // reported five times, even though the log holds a single set for it.
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == state)
            value = c.value;
        if (c.kind == D3D9_CALL_DRAW_UP || c.kind == D3D9_CALL_DRAW)
            out.push_back(value);
    }
    return out;
}

// The tolerance is absolute and applies to each component, which suits the small coordinates used
// here. A NaN in either point makes the result false.
bool Near(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// Reads the cube's line ends straight from the edge buffer: 12 edges with 2 points each. The
// buffer is made by the first box drawn and dropped on a device loss, so call this only after a
// Render that returned 1.
std::vector<D3DXVECTOR3> EdgePoints(k3d::_BoxRender& box)
{
    std::vector<D3DXVECTOR3> out(24);
    void* bytes = nullptr;
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_EQ(box.GetEdgeBuffer()->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(out.data(), bytes, 24 * sizeof(D3DXVECTOR3));
    box.GetEdgeBuffer()->Unlock();
    return out;
}

// The last world matrix set in the log wins. The result is all zeros when the log sets none, so
// clear the log before a draw whose matrix is wanted and read it straight after.
D3DMATRIX LastWorld(BuiltDevice& d)
{
    D3DMATRIX m{};
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLDMATRIX(0))
            m = c.matrix;
    return m;
}
} // namespace

TEST(BoxRender, TheDeviceMakesOneAndAWireBoxIsTheUnitCubesEdgesPlacedOnTheBox)
{
    BuiltDevice d;
    k3d::_BoxRender* box = d.device().GetBoxRender();
    ASSERT_NE(box, nullptr);
    // Starts non-null, so that finding null afterwards proves the refused query wrote to it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(box->QueryInterface(k3d::IID_ResChain, &out), 0) << "no outer object: nothing";
    EXPECT_EQ(out, nullptr);

    // The centre is (2, 4, 7) and the half size (1, 2, 4), different on each axis so that swapped
    // axes would show. The cube's corner (-1, -1, -1) must land on (1, 2, 3), and (1, 1, 1) on (3,
    // 6, 11).
    const K3Box3 b{{1, 2, 3}, {3, 6, 11}};
    ASSERT_EQ(box->Render(b, 0xFF112233u), 1);
    const std::vector<D3D9NullCall> draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(draws[0].primitiveCount, 12u);
    ASSERT_FALSE(draws[0].streams.empty());
    EXPECT_EQ(draws[0].streams[0].buffer, box->GetEdgeBuffer());
    EXPECT_EQ(draws[0].streams[0].stride, 12u);
    D3DVERTEXBUFFER_DESC desc{};
    box->GetEdgeBuffer()->GetDesc(&desc);
    // 24 points of 12 bytes each.
    EXPECT_EQ(desc.Size, 288u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    // Masked, so the buffer may carry other usage flags as well.
    EXPECT_EQ(desc.Usage & D3DUSAGE_WRITEONLY, DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(StateAtDraws(d, D3DRS_TEXTUREFACTOR), std::vector<DWORD>{0xFF112233u});

    // The edges in their order: the face z = -1 round, the face z = +1,
    // then the four from one face to the other.
    const float r[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    std::vector<D3DXVECTOR3> want;
    for (float z : {-1.0f, 1.0f})
        for (int i = 0; i < 4; ++i)
        {
            // The fifth entry of r repeats the first, so i = 3 closes the square with the edge
            // from (-1, 1) back to (-1, -1).
            want.emplace_back(r[i][0], r[i][1], z);
            want.emplace_back(r[i + 1][0], r[i + 1][1], z);
        }
    for (int i = 0; i < 4; ++i)
    {
        want.emplace_back(r[i][0], r[i][1], -1.0f);
        want.emplace_back(r[i][0], r[i][1], 1.0f);
    }
    const std::vector<D3DXVECTOR3> edges = EdgePoints(*box);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_TRUE(Near(edges[i], want[i])) << "point " << i;

    // The world takes the corners of the unit cube onto the box's.
    D3DXMATRIX world(LastWorld(d));
    // Three edges meet at each corner, so the 24 edge points shrink to 8 entries in the set. Exact
    // comparison works because these coordinates are small whole numbers that a float holds
    // exactly.
    std::set<std::tuple<float, float, float>> corners;
    for (const D3DXVECTOR3& p : edges)
    {
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &p, &world);
        corners.insert({w.x, w.y, w.z});
    }
    std::set<std::tuple<float, float, float>> boxCorners;
    for (int i = 0; i < 8; ++i)
    {
        const D3DVECTOR c = b.GetCorner(i);
        boxCorners.insert({c.x, c.y, c.z});
    }
    EXPECT_EQ(corners, boxCorners);

    // In a matrix's space: the box, then the matrix.
    d.ClearLog();
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 0.7f);
    // Adds a move along x to the rotation. With it the two possible multiplication orders give
    // clearly different matrices, so the check below would catch a swapped one.
    turn._41 = 5;
    ASSERT_EQ(box->Render(b, K3Matrix4(turn), 0xFF000000u), 1);
    D3DXMATRIX inBox(LastWorld(d)), expected;
    // D3DX treats points as row vectors, so the left factor applies first: the cube goes onto the
    // box, and the box then goes into the matrix's space.
    D3DXMatrixMultiply(&expected, &world, &turn);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(inBox.m[i / 4][i % 4], expected.m[i / 4][i % 4], 1e-5f);
}

// A box without size is not refused. Its scale is zero on every axis, so all 24 points land on (4,
// -2, 7), yet Render returns 1 and the 12 lines are still drawn.
TEST(BoxRender, ABoxWithMinEqualToMaxDrawsItsEdgesCollapsedToAPoint)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    const K3Vector3 at(4, -2, 7);
    ASSERT_EQ(box.Render(K3Box3{at, at}, 0xFFFFFFFFu), 1);
    ASSERT_EQ(BoxDraws(d).size(), 1u);
    EXPECT_EQ(BoxDraws(d)[0].primitiveCount, 12u);
    D3DXMATRIX world(LastWorld(d));
    for (const D3DXVECTOR3& p : EdgePoints(box))
    {
        D3DXVECTOR3 w;
        D3DXVec3TransformCoord(&w, &p, &world);
        EXPECT_TRUE(Near(w, at));
    }
}

TEST(BoxRender, AfterADeviceLossTheNextBoxMakesTheEdgeBufferAgain)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    EXPECT_EQ(box.GetEdgeBuffer(), nullptr) << "made by the first box";
    ASSERT_EQ(box.Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 1);
    ASSERT_NE(box.GetEdgeBuffer(), nullptr);
    // The device reports itself lost first and ready for a reset second. The first AutoResetDevice
    // below can therefore only give up with 0, and the second carries out the reset and returns 1.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
    EXPECT_EQ(d.device().AutoResetDevice(), 0);
    EXPECT_EQ(box.GetEdgeBuffer(), nullptr) << "a default-pool buffer does not survive the loss";
    // Direct3D 9 refuses a reset while default-pool resources are alive, so a box renderer that
    // kept its buffer would block the recovery of the whole device.
    EXPECT_EQ(d.device().AutoResetDevice(), 1) << "the reset is not refused for the box's buffer";
    // The reset itself does not bring the buffer back; that is left to the next Render.
    EXPECT_EQ(box.GetEdgeBuffer(), nullptr);
    d.ClearLog();
    ASSERT_EQ(box.Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 1);
    ASSERT_NE(box.GetEdgeBuffer(), nullptr);
    ASSERT_EQ(BoxDraws(d).size(), 1u);
    EXPECT_EQ(BoxDraws(d)[0].streams[0].buffer, box.GetEdgeBuffer());
    // The first point is (-1, -1, -1), so this shows that the new buffer was filled again and not
    // merely allocated.
    EXPECT_EQ(EdgePoints(box)[0].z, -1.0f);
}

TEST(BoxRender, AnEdgeBufferThatCannotBeFilledDrawsNoBoxAndIsMadeAgainNextTime)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    // Counted before the buffer exists, so a buffer left behind by the failed Render would raise
    // the number.
    const int live = D3D9NullLiveObjects();
    // One lock is made to fail. That is the lock that fills the new edge buffer, so creation
    // succeeds and filling does not, and the second Render below finds locks working again.
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    EXPECT_EQ(box.Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 0);
    EXPECT_EQ(box.GetEdgeBuffer(), nullptr);
    EXPECT_EQ(D3D9NullLiveObjects(), live) << "the buffer that could not be filled is gone";
    EXPECT_TRUE(BoxDraws(d).empty());
    // The failure must leave no half-made state: with the pointer back at null, the same call
    // starts over with a new buffer and succeeds.
    EXPECT_EQ(box.Render(K3Box3::IDENTITY, 0xFFFFFFFFu), 1);
    EXPECT_NE(box.GetEdgeBuffer(), nullptr);
    EXPECT_EQ(BoxDraws(d).size(), 1u);
}

TEST(BoxRender, AGridDrawsItsLinesInPairsAndTheAxesInTheAxisColour)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    // Two different colours, so that the texture factor at each draw tells grid lines from axes.
    // The grid colour is half transparent and the axis colour opaque.
    const D3DCOLOR c = 0x80404040u, a = 0xFFFF0000u;
    ASSERT_EQ(box.DrawGrid(2, 3, 1.0f, 1.0f, c, a), 1);
    const std::vector<D3D9NullCall> draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 6u) << "3 pairs along x, 2 along z, the axes";
    // Multisets, so that a line drawn twice would show as an extra entry instead of vanishing.
    std::multiset<std::tuple<float, float, float>> alongX, alongZ; // (at, from, to)
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(draws[i].primitiveType, D3DPT_LINELIST);
        EXPECT_EQ(draws[i].primitiveCount, 2u);
        const std::vector<D3DXVECTOR3> p = Points(draws[i]);
        ASSERT_EQ(p.size(), 4u);
        for (int l = 0; l < 2; ++l)
        {
            const D3DXVECTOR3 &s = p[2 * l], &e = p[2 * l + 1];
            EXPECT_EQ(s.y, 0.0f);
            EXPECT_EQ(e.y, 0.0f);
            // Equal z at both ends means the line runs along x. Its ends are stored smaller first,
            // so the direction it was drawn in does not matter.
            if (s.z == e.z)
                alongX.insert({s.z, std::min(s.x, e.x), std::max(s.x, e.x)});
            else
            {
                EXPECT_EQ(s.x, e.x);
                alongZ.insert({s.x, std::min(s.z, e.z), std::max(s.z, e.z)});
            }
        }
    }
    // The counts run to each side of the centre: 3 gives z = -3 to 3 and 2 limits x to -2 to 2.
    // The line at 0 is left out because the axes take its place.
    const std::multiset<std::tuple<float, float, float>> wantX = {{-3, -2, 2}, {-2, -2, 2}, {-1, -2, 2},
                                                                  {1, -2, 2},  {2, -2, 2},  {3, -2, 2}};
    const std::multiset<std::tuple<float, float, float>> wantZ = {
        {-2, -3, 3}, {-1, -3, 3}, {1, -3, 3}, {2, -3, 3}};
    EXPECT_EQ(alongX, wantX);
    EXPECT_EQ(alongZ, wantZ);
    const std::vector<D3DXVECTOR3> axes = Points(draws[5]);
    ASSERT_EQ(axes.size(), 4u);
    // Unlike the grid lines, the axes are checked with their direction, each from the positive end
    // to the negative one, and they reach as far as the grid does.
    EXPECT_TRUE(Near(axes[0], {0, 0, 3}) && Near(axes[1], {0, 0, -3}));
    EXPECT_TRUE(Near(axes[2], {2, 0, 0}) && Near(axes[3], {-2, 0, 0}));
    EXPECT_EQ(StateAtDraws(d, D3DRS_TEXTUREFACTOR), (std::vector<DWORD>{c, c, c, c, c, a}));
    // Blending stays on for the axes too, although their colour is opaque.
    EXPECT_EQ(StateAtDraws(d, D3DRS_ALPHABLENDENABLE), std::vector<DWORD>(6, TRUE));
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 0) << "the scope is closed";
}

TEST(BoxRender, OutlinesAndPolygonsNeedThreePointsAndDrawBothSides)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    const K3Vector3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Two points enclose nothing, so both calls must return 0 before any draw is made; a null
    // array is refused in the same way.
    EXPECT_EQ(box.DrawPolyLine(tri, 2, 0xFFFFFFFFu), 0);
    EXPECT_EQ(box.DrawPolyPlane(tri, 2, 0xFFFFFFFFu, 0xFF000000u), 0);
    EXPECT_EQ(box.DrawPolyLine(nullptr, 3, 0xFFFFFFFFu), 0);
    EXPECT_TRUE(BoxDraws(d).empty());

    // The closed outline: last to first, then the strip through them all.
    ASSERT_EQ(box.DrawPolyLine(tri, 3, 0xFF00FF00u, 99), 1);
    std::vector<D3D9NullCall> draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_LINELIST);
    // A strip through n points has n - 1 segments, so the triangle's three sides are this one
    // closing line plus the two segments of the strip.
    EXPECT_EQ(draws[0].primitiveCount, 1u);
    EXPECT_TRUE(Near(Points(draws[0])[0], tri[0]) && Near(Points(draws[0])[1], tri[2]));
    EXPECT_EQ(draws[1].primitiveType, D3DPT_LINESTRIP);
    EXPECT_EQ(draws[1].primitiveCount, 2u);
    ASSERT_EQ(Points(draws[1]).size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near(Points(draws[1])[i], tri[i]));

    // The polygon: a fan culled one way in the front colour, the other way
    // in the back colour.
    d.ClearLog();
    // Seen from negative z, with x to the right and y up, these corners run clockwise. Culling
    // counter-clockwise faces keeps that side, so it shows the front colour, 0xFF0000FF.
    const K3Vector3 quad[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    ASSERT_EQ(box.DrawPolyPlane(quad, 4, 0xFF0000FFu, 0xFFFF0000u), 1);
    draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 2u);
    for (const D3D9NullCall& c : draws)
    {
        EXPECT_EQ(c.primitiveType, D3DPT_TRIANGLEFAN);
        EXPECT_EQ(c.primitiveCount, 2u);
    }
    // The two draws cull opposite windings, so from either side only one of them is visible and
    // the two colours never cover each other.
    EXPECT_EQ(StateAtDraws(d, D3DRS_CULLMODE), (std::vector<DWORD>{D3DCULL_CCW, D3DCULL_CW}));
    EXPECT_EQ(StateAtDraws(d, D3DRS_TEXTUREFACTOR), (std::vector<DWORD>{0xFF0000FFu, 0xFFFF0000u}));
}

TEST(BoxRender, ARectangleIsAScreenOutlineOfFourSegments)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    const D3DRECT r{10, 20, 110, 70};
    ASSERT_EQ(box.DrawRect(r, 0xFFFFFF00u), 1);
    const std::vector<D3D9NullCall> draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_LINESTRIP);
    EXPECT_EQ(draws[0].primitiveCount, 4u);
    // Four floats for each vertex: x and y in pixels, then z and the reciprocal w of a point that
    // is already transformed. Five such points make the 80 bytes below.
    EXPECT_EQ(draws[0].stride, 16u);
    const float want[5][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}, {10, 20}};
    ASSERT_EQ(draws[0].vertices.size(), 80u);
    for (int i = 0; i < 5; ++i)
    {
        float v[4];
        std::memcpy(v, draws[0].vertices.data() + 16 * i, sizeof v);
        EXPECT_EQ(v[0], want[i][0]);
        EXPECT_EQ(v[1], want[i][1]);
        EXPECT_EQ(v[2], 0.0f);
        EXPECT_EQ(v[3], 1.0f);
    }
    // The outline ends on the pixel where it began. With the last pixel switched off, the closing
    // segment does not draw that pixel a second time, which would show with a translucent colour.
    EXPECT_EQ(StateAtDraws(d, D3DRS_LASTPIXEL), std::vector<DWORD>{FALSE});
}

TEST(BoxRender, TheAxisGizmoNeedsACameraAndPointsItsLongestAxisSizePixelsAway)
{
    BuiltDevice d;
    k3d::_BoxRender& box = *d.device().GetBoxRender();
    box.DrawAxis(50, 60, 40, 0);
    EXPECT_TRUE(BoxDraws(d).empty()) << "no camera";

    REF<k3d::_Camera> camera(new k3d::_Camera(&d.device()));
    REF<k3d::_EyeProjInfo> eye(new k3d::_EyeProjInfo(&d.device()));
    // The eye lies on none of the three axes, so no axis points straight at it and each one has a
    // direction on the screen to compare with.
    camera->SetPosLookAtUp({3, 4, -6}, {0, 0, 0}, {0, 1, 0}, 1);
    eye->MakePerspective(1.0f, 800, 600, 0.5f, 100.0f);
    d.device().set_EyeProject(eye);
    d.device().set_Camera(camera);
    box.DrawAxis(50, 60, 40, 0);
    const std::vector<D3D9NullCall> draws = BoxDraws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(draws[0].primitiveCount, 3u);
    // Each vertex is 16 bytes of position and 4 of colour. A line therefore takes 40 bytes, with
    // its start at 0, the start colour at 16, its end at 20 and the end colour at 36.
    ASSERT_EQ(draws[0].stride, 20u);
    ASSERT_EQ(draws[0].vertices.size(), 120u);
    // In the order x, y, z: cyan, yellow and red.
    const D3DCOLOR colours[3] = {0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF0000u};
    float longest = 0;
    D3DXVECTOR3 origin;
    // The projected origin is the base for the expected directions. The gizmo sits at (50, 60), so
    // only directions can be compared with the projected axes, not positions.
    ASSERT_EQ(d.device().Trans2Screen(&origin, K3Vector3::ZERO), 1);
    for (int i = 0; i < 3; ++i)
    {
        float s[4], e[4];
        DWORD cs, ce;
        std::memcpy(s, draws[0].vertices.data() + 40 * i, 16);
        std::memcpy(&cs, draws[0].vertices.data() + 40 * i + 16, 4);
        std::memcpy(e, draws[0].vertices.data() + 40 * i + 20, 16);
        std::memcpy(&ce, draws[0].vertices.data() + 40 * i + 36, 4);
        EXPECT_EQ(s[0], 50.0f);
        EXPECT_EQ(s[1], 60.0f);
        EXPECT_EQ(cs, colours[i]);
        EXPECT_EQ(ce, colours[i]);
        longest = std::max(longest, std::hypot(e[0] - 50, e[1] - 60));
        // Along the axis's own direction on the screen.
        K3Vector3 axis(i == 0, i == 1, i == 2);
        D3DXVECTOR3 end;
        ASSERT_EQ(d.device().Trans2Screen(&end, axis), 1);
        const float dx = end.x - origin.x, dy = end.y - origin.y;
        // The cross product is near zero when the drawn line is parallel to the projected axis.
        // That would also hold for a line pointing backwards, so the dot product on the next line
        // rules that out.
        EXPECT_NEAR((e[0] - 50) * dy - (e[1] - 60) * dx, 0.0f, 1e-2f);
        EXPECT_GE((e[0] - 50) * dx + (e[1] - 60) * dy, 0.0f);
    }
    // Only the longest line has to measure the full 40 pixels; an axis that leans towards or away
    // from the viewer may come out shorter.
    EXPECT_NEAR(longest, 40.0f, 1e-3f);
    // With depth testing and writing off, the gizmo shows over the scene and leaves nothing in the
    // depth buffer for later draws to fail against.
    EXPECT_EQ(StateAtDraws(d, D3DRS_ZENABLE), std::vector<DWORD>{FALSE});
    EXPECT_EQ(StateAtDraws(d, D3DRS_ZWRITEENABLE), std::vector<DWORD>{FALSE});

    // Labels: without a font the lines stand alone; with the device's font
    // the letters follow, each in its axis's colour at its line's end.
    d.ClearLog();
    box.DrawAxis(50, 60, 40, 1);
    EXPECT_EQ(BoxDraws(d).size(), 1u);
    REF<k3d::_FontA> font = k3dtest::SongFontA(d.device(), 16, FW_NORMAL, 64);
    d.device().GetFontRenderA()->set_Font(font);
    d.ClearLog();
    box.DrawAxis(50, 60, 40, 1);
    const std::vector<D3D9NullCall> labelled = BoxDraws(d);
    // The three letters share a single draw, so below they can only be told apart by the colour of
    // their vertices.
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].vertices, draws[0].vertices) << "the same lines first";
    const D3D9NullCall& letters = labelled[1];
    ASSERT_EQ(letters.stride, sizeof(k3d::K3TextVertex2DColor));
    for (int i = 0; i < 3; ++i)
    {
        float endX, endY;
        // Offsets 20 and 24 are the x and y of the line's second vertex, its outer end.
        std::memcpy(&endX, draws[0].vertices.data() + 40 * i + 20, 4);
        std::memcpy(&endY, draws[0].vertices.data() + 40 * i + 24, 4);
        // Larger than any screen position here, so the first matching vertex always replaces them.
        float minX = 1e9f, minY = 1e9f;
        int corners = 0;
        for (size_t at = 0; at + letters.stride <= letters.vertices.size(); at += letters.stride)
        {
            k3d::K3TextVertex2DColor v;
            std::memcpy(&v, letters.vertices.data() + at, sizeof v);
            if (v.colour != colours[i])
                continue;
            ++corners;
            minX = std::min(minX, v.x);
            minY = std::min(minY, v.y);
        }
        // Without this count, a letter that was never drawn would only show up as a puzzling
        // distance from 1e9.
        EXPECT_GT(corners, 0) << "a letter in the colour of axis " << i;
        // The letter's top left corner, not its centre, sits on the end of the line, to within a
        // pixel.
        EXPECT_NEAR(minX, endX, 1.0f) << "axis " << i;
        EXPECT_NEAR(minY, endY, 1.0f) << "axis " << i;
    }
    // The local references are declared after d and so are destroyed before it. The device is made
    // to let go of the font, camera and projection first.
    d.device().GetFontRenderA()->set_Font(nullptr);
    d.device().set_Camera(nullptr);
    d.device().set_EyeProject(nullptr);
}

TEST(BoxRender, EveryShapeLeavesItsStatesToTheStateManager)
{
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    k3d::_BoxRender& box = *dev.GetBoxRender();
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> eye(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 2, -6}, {0, 0, 0}, {0, 1, 0}, 1);
    eye->MakePerspective(1.0f, 800, 600, 0.5f, 100.0f);
    dev.set_EyeProject(eye);
    dev.set_Camera(camera);
    const K3Vector3 tri[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t effect = dev.GetShaderMgr()->RegisterFX("default.fx");
    // One shape to draw and the name printed when it fails. The lambdas capture box, tri and
    // effect by reference, so they must run inside this test.
    struct Case
    {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"box", [&] { box.Render(K3Box3::IDENTITY, 0xFF00FF00u); }},
        {"line",
         [&] {
             box.DrawLine({0, 0, 0}, {1, 1, 1}, 0x80FF0000u);
         }},
        {"grid", [&] { box.DrawGrid(2, 2, 1, 1, 0xFF808080u, 0xFFFFFFFFu); }},
        {"outline", [&] { box.DrawPolyLine(tri, 3, 0xFF0000FFu); }},
        {"polygon", [&] { box.DrawPolyPlane(tri, 3, 0xFF0000FFu, 0xFFFF0000u); }},
        {"rectangle",
         [&] {
             box.DrawRect(RECT{1, 2, 30, 40}, 0xFFFFFFFFu);
         }},
        {"plane", [&] { box.DrawPlane(0xFFFFFFFFu, nullptr, effect, 0, 1, 1); }},
        {"texture", [&] { box.DrawTexture(0, 0, 64, 64, nullptr, 0x80FFFFFFu, nullptr, 1); }},
        {"effect texture", [&] { box.DrawTexture(0, 0, 64, 64, nullptr, nullptr, effect, 0); }},
        {"billboard",
         [&] {
             box.DrawBillboard({0, 1, 0}, {1, 1}, 0x80FFFFFFu, nullptr, 1);
         }},
        {"effect billboard",
         [&] {
             box.DrawBillboard({0, 1, 0}, {1, 1}, nullptr, effect, 0);
         }},
        {"axis", [&] { box.DrawAxis(40, 40, 30, 0); }},
    };
    const D3DXVECTOR3 plain[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases)
    {
        d.ClearLog();
        c.draw();
        // A shape that drew nothing would pass the state checks below without testing anything.
        EXPECT_FALSE(BoxDraws(d).empty()) << c.name << " drew";
        EXPECT_EQ(d.states().GetAutoRestoreCount(), 0) << c.name;
        // The next plain draw finds every state at its default.
        dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ);
        // The records are compared after this draw and not straight after the shape. What matters
        // is the state the next draw finds, whenever the values are put back.
        dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, plain, sizeof(D3DXVECTOR3));
        const k3d::_StateBlock* blocks[2] = {&d.states().m_RenderState, &d.states().m_TextStageState};
        // Every slot is compared, not just those a shape is known to touch, so a state newly used
        // by a shape is covered without changing this test.
        for (const k3d::_StateBlock* block : blocks)
            for (uint32_t slot = 0; slot < block->GetSlotCount(); ++slot)
                ASSERT_EQ(block->GetRecord(slot).value, block->GetDefault(slot))
                    << c.name << " slot " << slot;
    }
    // The technique forms draw nothing without the effect or technique.
    d.ClearLog();
    // 999 is used as an id that no effect has, and 7 as a technique that the registered effect
    // does not have. Both must give 0 instead of falling back to a plain draw.
    EXPECT_EQ(box.DrawPlane(0xFFFFFFFFu, nullptr, 999, 0, 1, 1), 0);
    EXPECT_EQ(box.DrawPlane(0xFFFFFFFFu, nullptr, effect, 7, 1, 1), 0);
    box.DrawTexture(0, 0, 8, 8, nullptr, nullptr, 999, 0);
    box.DrawBillboard({0, 0, 0}, {1, 1}, nullptr, effect, 7);
    // The results of DrawTexture and DrawBillboard are not looked at above, so the empty log is
    // what shows that they drew nothing.
    EXPECT_TRUE(BoxDraws(d).empty());
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
