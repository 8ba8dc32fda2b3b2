// The debug-drawing service on the null device: which item is the service,
// what a frame draws and drops, the box's edges, the reused vertex array,
// the states of the draw and its split at the device's primitive limit, and
// the item's own members.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "inspecttest.h"
#include "k3dstate.h"

namespace
{
using inspecttest::Line;

// The fixture gives the tests a running service through Service() and a way to reach the item from
// a script through Run(). Every test but the first starts from Service(), so its draws are the
// only ones in the log.
class Drawing : public inspecttest::SceneWindow
{
protected:
    // The service of a created item in the scene.
    InspectKitImp* Service()
    {
        // Kit() only makes the item; the Update() after it completes the creation, so the instance
        // check has to come second. The Paint() and ClearLog() then remove what the first frame
        // sent, or a test would count those calls as its own. The check is an EXPECT because an
        // ASSERT cannot be used in a function that returns a value.
        InspectKitImp* k = Kit();
        Update();
        EXPECT_EQ(InspectKit::GetInstance(), static_cast<InspectKit*>(k));
        Paint();
        ClearLog();
        return k;
    }
    void Run(const char* text) { window->scripttxt(text); }
};

// The comparison is exact, with no tolerance, because the tests use small whole numbers that a
// float holds exactly and expect them back unchanged.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// A stand-in visual object that counts its draws.
class CountingVisual : public IVisualObj
{
public:
    void Draw() override { ++draws; }
    int draws = 0;
};
} // namespace

TEST_F(Drawing, ThereIsNoServiceWithoutAnEnabledItem)
{
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
    InspectKitImp* k = Kit();
    // Made but not yet created: not yet the service.
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
    // This update turns the made item into the service; the same query one line earlier still
    // gives null.
    Update();
    EXPECT_EQ(InspectKit::GetInstance(), static_cast<InspectKit*>(k));

    // The script needs a name for the item, so the window gets it as the variable k, which the two
    // enable calls below use.
    window->setVar("k", k);
    Run("k.enable(0);");
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
    EXPECT_FALSE(k->get_Enabled());
    Run("k.enable(1);");
    EXPECT_EQ(InspectKit::GetInstance(), static_cast<InspectKit*>(k));

    // A deleted item is the service no more, even while a script holds it.
    window->_tidyVar();
    // This reference keeps the object alive after del(), so the calls on k below still reach a
    // live object.
    script::VREFT<InspectKitImp> held(k);
    made.clear();
    k->del();
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
    // Enabling must not bring a deleted item back as the service, so the instance stays null after
    // this call too.
    k->set_Enabled(true);
    EXPECT_EQ(InspectKit::GetInstance(), nullptr);
}

TEST_F(Drawing, ASecondItemDeletesItselfAndTheFirstStays)
{
    InspectKitImp* first = Service();
    // This item is made by hand instead of by Kit(), with its parent set and OnCreat() called
    // directly, because the scene already has a service. The held reference lets isActive() be
    // read after the item has deleted itself.
    auto* second = new InspectKitImp();
    script::VREFT<InspectKitImp> held(second);
    second->setParent(scene.get(), nullptr);
    second->OnCreat();
    Update();
    EXPECT_FALSE(second->isActive());
    EXPECT_EQ(InspectKit::GetInstance(), static_cast<InspectKit*>(first));
    EXPECT_TRUE(first->isActive());
}

TEST_F(Drawing, LinesAreDrawnOnceAndGoneTheNextFrame)
{
    Service();
    InspectKit* kit = InspectKit::GetInstance();
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    // The result is the number of vertices collected so far in the frame, not the number of lines:
    // 2 after the first line and 4 after the second.
    EXPECT_EQ(kit->DrawLine(a, b, 0xFFFF0000u), 2);
    EXPECT_EQ(kit->DrawLine(b, a, 0xFF00FF00u), 4);
    Paint();
    const std::vector<Line> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Same(lines[0].from, a) && Same(lines[0].to, b));
    EXPECT_EQ(lines[0].color, 0xFFFF0000u);
    // The second line runs from b to a, so this fails if the ends of a line are ever swapped or
    // sorted.
    EXPECT_TRUE(Same(lines[1].from, b) && Same(lines[1].to, a));
    EXPECT_EQ(lines[1].color, 0xFF00FF00u);
    // Both lines leave in a single draw call, as they share one vertex array.
    ASSERT_EQ(LineDraws().size(), 1u);

    // Without this the log would still hold the draw of the first paint, and the check for an
    // empty frame would fail.
    ClearLog();
    Frame();
    EXPECT_TRUE(LineDraws().empty());
}

TEST_F(Drawing, LinesOfAFrameThatIsNotDrawnAreDroppedAtTheNextUpdate)
{
    InspectKitImp* k = Service();
    Update();
    k->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), ~0u);
    // No paint in between: the next update drops them.
    Update();
    // The count is read before the paint, which shows that the update itself emptied the buffer.
    EXPECT_EQ(k->get_LineVertexCount(), 0);
    Paint();
    EXPECT_TRUE(LineDraws().empty());

    // Lines submitted after the update are drawn by the paint that follows.
    k->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), ~0u);
    Paint();
    EXPECT_EQ(DrawnLines().size(), 1u);
}

TEST_F(Drawing, ABoxIsItsTwelveEdgesBottomRingTopRingThenUprights)
{
    InspectKitImp* k = Service();
    const D3DXVECTOR3 lo(1, 2, 3), hi(2, 4, 7);
    k->DrawBox(lo, hi, 0xFF0000FFu);
    // Twelve edges with two vertices each make 24; no vertex is shared between edges.
    ASSERT_EQ(k->get_LineVertexCount(), 24);
    // Corners 0 to 3 go round the ring at the lower y of 2, and corners 4 to 7 repeat it at y 4,
    // so corner i + 4 stands right above corner i. Corner 2, for example, is (2, 2, 7) and corner
    // 6 is (2, 4, 7).
    const D3DXVECTOR3 p[8] = {{1, 2, 3}, {2, 2, 3}, {2, 2, 7}, {1, 2, 7},
                              {1, 4, 3}, {2, 4, 3}, {2, 4, 7}, {1, 4, 7}};
    // Each row gives the start and end corner of one segment in drawing order: four for the bottom
    // ring, four for the top ring, then the uprights from i to i + 4.
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    Paint();
    const std::vector<Line> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Same(lines[i].from, p[edges[i][0]]));
        EXPECT_TRUE(Same(lines[i].to, p[edges[i][1]]));
        EXPECT_EQ(lines[i].color, 0xFF0000FFu);
    }

    // A point box: twelve segments of no length.
    k->DrawBox(lo, lo, ~0u);
    // The count is 24 and not 48 because the paint above emptied the buffer, so this box is
    // written from the start of the array again.
    EXPECT_EQ(k->get_LineVertexCount(), 24);
    for (int i = 0; i < 24; ++i)
    {
        const InspectKitImp::LineVertex& v = k->get_Vertices()[i];
        EXPECT_TRUE(Same(D3DXVECTOR3(v.x, v.y, v.z), lo)) << i;
    }
}

TEST_F(Drawing, AFrameOfThreeLinesAfterOneOfAHundredDrawsExactlyTheThree)
{
    InspectKitImp* k = Service();
    for (int i = 0; i < 100; ++i)
        k->DrawLine(D3DXVECTOR3(float(i), 0, 0), D3DXVECTOR3(float(i), 1, 0), 0xFF111111u);
    Frame();
    ASSERT_EQ(DrawnLines().size(), 100u);
    // This is the number of elements in the array, not the vector's own capacity(): 100 lines of
    // two vertices give 200.
    const size_t capacity = k->get_Vertices().size();
    EXPECT_EQ(capacity, 200u);

    ClearLog();
    for (int i = 0; i < 3; ++i)
        k->DrawLine(D3DXVECTOR3(0, float(i), 9), D3DXVECTOR3(1, float(i), 9), 0xFF222222u);
    Paint();
    const std::vector<const D3D9NullCall*> draws = LineDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitiveCount, 3u);
    // A line takes 32 bytes: two vertices of 16, each with three floats and a 32-bit colour.
    // Exactly 96 bytes are therefore sent, although the array still holds 200 vertices.
    EXPECT_EQ(draws[0]->vertices.size(), 3u * 32);
    // These lines differ from the hundred before them in z and in colour, so a vertex left over
    // from the earlier frame would be noticed.
    const std::vector<Line> lines = DrawnLines();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(Same(lines[i].from, D3DXVECTOR3(0, float(i), 9))) << i;
        EXPECT_EQ(lines[i].color, 0xFF222222u);
    }
    // The array kept its size and was reused from its start.
    EXPECT_EQ(k->get_Vertices().size(), capacity);
}

TEST_F(Drawing, TextAndTheReservedOperationChangeNothing)
{
    InspectKitImp* k = Service();
    k->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), ~0u);
    // A copy is taken, as the later comparison must see whether the two calls wrote anywhere in
    // the array, including beyond the vertices in use.
    const std::vector<InspectKitImp::LineVertex> before = k->get_Vertices();
    InspectKit* kit = k;
    kit->DrawText(D3DXVECTOR3(1, 2, 3), "label", ~0u);
    kit->DrawReserved(1, 2, 3);
    EXPECT_EQ(k->get_LineVertexCount(), 2);
    ASSERT_EQ(k->get_Vertices().size(), before.size());
    EXPECT_EQ(std::memcmp(k->get_Vertices().data(), before.data(), before.size() * 16), 0);
    Paint();
    EXPECT_EQ(DrawnLines().size(), 1u);
}

TEST_F(Drawing, VisualsAreKeptOnceAndAnUnknownOneIsNotRemoved)
{
    InspectKitImp* k = Service();
    CountingVisual a, b, c, stranger;
    k->AddVisualObj(&a);
    k->AddVisualObj(&a);
    k->AddVisualObj(&b);
    k->AddVisualObj(&c);
    // Adding a twice leaves one entry, and the others follow in the order they were added.
    EXPECT_EQ(k->get_Visuals(), (std::vector<IVisualObj*>{&a, &b, &c}));
    k->RemoveVisualObj(&stranger);
    EXPECT_EQ(k->get_Visuals(), (std::vector<IVisualObj*>{&a, &b, &c}));
    // The last takes the removed one's place.
    k->RemoveVisualObj(&a);
    // With a gone from the first place, c moves there from the end, so the order becomes c, b.
    // Callers cannot rely on the order of adding once something has been removed.
    EXPECT_EQ(k->get_Visuals(), (std::vector<IVisualObj*>{&c, &b}));
    Paint();
    EXPECT_EQ(a.draws, 0);
    EXPECT_EQ(b.draws, 1);
    EXPECT_EQ(c.draws, 1);
    // The kit holds plain pointers to objects on this function's stack, so those still listed are
    // taken out before they go out of scope.
    k->RemoveVisualObj(&b);
    k->RemoveVisualObj(&c);
}

TEST_F(Drawing, TheLinesAreDrawnUnlitUnfoggedUnblendedAndTheStatesAreBackAfterwards)
{
    InspectKitImp* k = Service();
    k3d::_StateMgr::RenderState& rs = engine()->GetStateMgr()->m_RenderState;
    // All three are switched on first, so that the draw has to send FALSE for each, and so that
    // their return to TRUE can be seen at the end.
    const D3DRENDERSTATETYPE saved[] = {D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_LIGHTING};
    for (D3DRENDERSTATETYPE s : saved)
        rs.Set(s, TRUE);
    D3DXMATRIX moved;
    // A world matrix other than identity is set for the same reason: the draw must then send the
    // identity itself, or the lines would be shifted by (5, 6, 7).
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    engine()->SetWorldTransform(moved);
    k->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), ~0u);
    k3d::_LightList lights;
    // The log is cleared after the preparation, so whatever is found in it below was sent by
    // OnRender.
    ClearLog();
    EXPECT_EQ(k->OnRender(engine(), 2, 0, lights), 1);

    // What was in force at the draw: the last value sent before it.
    const std::vector<D3D9NullCall>& calls = log();
    auto draw = std::find_if(calls.begin(), calls.end(),
                             [](const D3D9NullCall& c) { return c.kind == D3D9_CALL_DRAW_UP; });
    ASSERT_NE(draw, calls.end());
    EXPECT_EQ(draw->primitiveType, D3DPT_LINELIST);
    // This walks the calls from the start up to the draw and keeps the latest one that matches.
    // Null means that nothing of the kind was sent before the draw, which the callers check before
    // they read the result.
    auto last = [&](auto match) -> const D3D9NullCall*
    {
        const D3D9NullCall* found = nullptr;
        for (auto it = calls.begin(); it != draw; ++it)
            if (match(*it))
                found = &*it;
        return found;
    };
    for (D3DRENDERSTATETYPE s : saved)
    {
        const D3D9NullCall* c =
            last([s](const D3D9NullCall& c) { return c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == s; });
        ASSERT_NE(c, nullptr) << s;
        EXPECT_EQ(c->value, DWORD(FALSE)) << s;
    }
    const D3D9NullCall* fvf = last([](const D3D9NullCall& c) { return c.kind == D3D9_CALL_SET_FVF; });
    ASSERT_NE(fvf, nullptr);
    EXPECT_EQ(fvf->fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE));
    const D3D9NullCall* op = last(
        [](const D3D9NullCall& c)
        { return c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE && c.stage == 0 && c.type == D3DTSS_COLOROP; });
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->value, DWORD(D3DTOP_SELECTARG1));
    const D3D9NullCall* world = last([](const D3D9NullCall& c)
                                     { return c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLD; });
    ASSERT_NE(world, nullptr);
    // The matrices are compared byte by byte, which is enough because the identity is expected as
    // an unchanged copy.
    EXPECT_EQ(std::memcmp(&world->matrix, &K3Matrix4::IDENTITY, sizeof(D3DMATRIX)), 0);

    // Afterwards the three are what they were.
    for (D3DRENDERSTATETYPE s : saved)
        EXPECT_EQ(rs.GetRecord(s).value, DWORD(TRUE)) << s;
}

TEST_F(Drawing, ADrawIsSplitAtTheDevicesPrimitiveLimitWithItsStatesHeldThroughout)
{
    InspectKitImp* k = Service();
    const DWORD limit = engine()->m_Caps.MaxPrimitiveCount;
    // With the limit at 40, a hundred lines must go out as 40, 40 and 20.
    engine()->m_Caps.MaxPrimitiveCount = 40;
    k3d::_StateMgr::RenderState& rs = engine()->GetStateMgr()->m_RenderState;
    rs.Set(D3DRS_LIGHTING, TRUE);
    for (int i = 0; i < 100; ++i)
        k->DrawLine(D3DXVECTOR3(float(i), 0, 0), D3DXVECTOR3(float(i), 1, 0), ~0u);
    k3d::_LightList lights;
    ClearLog();
    k->OnRender(engine(), 2, 0, lights);
    // The limit is put back before the first ASSERT, which could leave the function early and pass
    // the low limit on to later code.
    engine()->m_Caps.MaxPrimitiveCount = limit;

    // Between the draws nothing is put back: the states hold for all three.
    std::vector<UINT> counts;
    // Only changes after the first draw and before the third are counted, because setting the
    // states beforehand and restoring them afterwards is expected.
    int changedBetween = 0;
    for (const D3D9NullCall& c : log())
    {
        if (c.kind == D3D9_CALL_DRAW_UP)
            counts.push_back(c.primitiveCount);
        else if ((c.kind == D3D9_CALL_SET_RENDERSTATE || c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE) &&
                 !counts.empty() && counts.size() < 3)
            ++changedBetween;
    }
    EXPECT_EQ(counts, (std::vector<UINT>{40, 40, 20}));
    EXPECT_EQ(changedBetween, 0);
    const std::vector<Line> lines = DrawnLines();
    ASSERT_EQ(lines.size(), 100u);
    // The x of each line is its index, so this shows that no line is lost, repeated or moved where
    // the draw was split, such as between 39 and 40.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lines[i].from.x, float(i));
    EXPECT_EQ(rs.GetRecord(D3DRS_LIGHTING).value, DWORD(TRUE));
}

TEST_F(Drawing, ADisabledItemDrawsNothingAndStillEmptiesItsBuffer)
{
    InspectKitImp* k = Service();
    k->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), ~0u);
    // The line is already in the buffer when the item is disabled, so the paint has something to
    // drop.
    k->set_Enabled(false);
    Paint();
    EXPECT_TRUE(LineDraws().empty());
    EXPECT_EQ(k->get_LineVertexCount(), 0);
}

TEST_F(Drawing, TheItemsMembersKeepTheirValuesAndOthersGoToTheBases)
{
    InspectKitImp* k = Service();
    EXPECT_STREQ(k->get_LineClass(), "LineModel");
    EXPECT_EQ(k->get_InitLineNum(), 100);
    EXPECT_EQ(k->get_InitTextNum(), 100);
    window->setVar("k", k);
    Run("k.lineclass(\"Wire\"); k.initlinenum(7); k.inittextnum(9);");
    EXPECT_STREQ(k->get_LineClass(), "Wire");
    EXPECT_EQ(k->get_InitLineNum(), 7);
    EXPECT_EQ(k->get_InitTextNum(), 9);
    EXPECT_EQ(k->QueryInterface("InspectKitImp").get(), k);
    EXPECT_EQ(k->QueryInterface("Item").get(), k);
    EXPECT_EQ(k->ISTHISCLASS(script::idOf("InspectKitImp")), 1);
    // The addresses are compared, not the values: the item must hand out the shared FULLBOX object
    // itself.
    EXPECT_EQ(&k->get_BoundBox(), &K3RadiusBox3::FULLBOX);
}
