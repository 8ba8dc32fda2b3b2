// Route lists on the null device: the points they keep, the marker and the
// links they draw each frame, and a list that outlives its drawing item.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "inspecttest.h"
#include "visualroutelist.h"

namespace
{
using inspecttest::Line;

// Fixture with a drawing item that has been updated and painted once, and one empty route list
// made by it. The log is cleared afterwards, so a test sees nothing of that first paint.
class RouteLists : public inspecttest::SceneWindow
{
protected:
    void SetUp() override
    {
        SceneWindow::SetUp();
        kit = Kit();
        Update();
        Paint();
        ClearLog();
        list = kit->CreateVisualRouteList();
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override
    {
        // A test that releases the list itself sets the pointer to null, which keeps this from
        // releasing it a second time.
        if (list)
            list->Release();
        list = nullptr;
        SceneWindow::TearDown();
    }
    std::vector<D3DXVECTOR3> Points() { return static_cast<VisualRouteList*>(list)->get_Points(); }
    // Clearing the log first makes the result the lines of one frame, so their indices and counts
    // can be checked from 0.
    std::vector<Line> DrawFrame()
    {
        ClearLog();
        Frame();
        return DrawnLines();
    }

    InspectKitImp* kit = nullptr;
    IVisualRouteList* list = nullptr;
};

bool Close(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // The tolerance is absolute, for corners computed by adding offsets. Between 8 and 16
    // neighbouring floats are about 9.5e-7 apart, so one rounding step still passes; from 16 on,
    // no two different floats do.
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

// Exact comparison, for points that are stored and handed back without arithmetic.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The marker over p as the thirteen segments it is drawn with.
std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> Marker(const D3DXVECTOR3& p)
{
    // The point is the lower tip, the top lies 0.2 above it, and four waist corners stand
    // 0.0571429 out along x and z. The order matters to ExpectMarker: the axis, four edges from
    // the point, four from the top, four round the waist, 1 + 4 + 4 + 4 = 13.
    const float top = 0.2f, waist = 0.142857f, side = 0.0571429f;
    const D3DXVECTOR3 t(p.x, p.y + top, p.z);
    const D3DXVECTOR3 q1(p.x - side, p.y + waist, p.z), q2(p.x + side, p.y + waist, p.z);
    const D3DXVECTOR3 q3(p.x, p.y + waist, p.z - side), q4(p.x, p.y + waist, p.z + side);
    return {{p, t},  {p, q1}, {p, q2},  {p, q3},  {p, q4},  {t, q1}, {t, q2},
            {t, q3}, {t, q4}, {q1, q3}, {q3, q2}, {q2, q4}, {q4, q1}};
}

void ExpectMarker(const std::vector<Line>& lines, size_t at, const D3DXVECTOR3& p)
{
    const auto want = Marker(p);
    // Keeps the loop from reading past the end. A failed ASSERT leaves this helper alone; the
    // calling test goes on.
    ASSERT_GE(lines.size(), at + want.size());
    for (size_t i = 0; i < want.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Close(lines[at + i].from, want[i].first));
        EXPECT_TRUE(Close(lines[at + i].to, want[i].second));
        EXPECT_EQ(lines[at + i].color, 0xFFFF00FFu);
    }
}
} // namespace

TEST_F(RouteLists, SetPointsCopiesOnlyWithTheFlagAndACountOfNothingEmpties)
{
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6), c(7, 8, 9);
    const D3DXVECTOR3 abc[] = {a, b, c};
    list->SetPoints(abc, 3, 0);
    EXPECT_EQ(list->GetCount(), 0u);
    list->SetPoints(abc, 3, 1);
    ASSERT_EQ(list->GetCount(), 3u);
    EXPECT_TRUE(Same(Points()[2], c));
    // Without the flag nothing changes, whatever the count.
    list->SetPoints(abc, 0, 0);
    list->SetPoints(abc + 1, 1, 0);
    EXPECT_EQ(list->GetCount(), 3u);
    // A null array with a count is refused: the three points stay, unlike the count of 0 with the
    // flag below, which empties the list.
    list->SetPoints(nullptr, 2, 1);
    EXPECT_EQ(list->GetCount(), 3u);
    list->SetPoints(abc, 0, 1);
    EXPECT_EQ(list->GetCount(), 0u);
}

TEST_F(RouteLists, PopsTakeFromTheEndsAndAnEmptyListGivesTheOrigin)
{
    const D3DXVECTOR3 a(1, 0, 0), b(2, 0, 0), c(3, 0, 0);
    list->PushBack(b);
    list->PushBack(c);
    list->PushFront(a);
    EXPECT_TRUE(Same(list->PopFront(), a));
    EXPECT_EQ(list->GetCount(), 2u);
    EXPECT_TRUE(Same(list->PopBack(), c));
    ASSERT_EQ(list->GetCount(), 1u);
    EXPECT_TRUE(Same(Points()[0], b));
    list->Clear();
    // An empty list answers with a value a real point could have, so GetCount is what tells the
    // two apart.
    EXPECT_TRUE(Same(list->PopFront(), D3DXVECTOR3(0, 0, 0)));
    EXPECT_TRUE(Same(list->PopBack(), D3DXVECTOR3(0, 0, 0)));
    EXPECT_EQ(list->GetCount(), 0u);
}

TEST_F(RouteLists, EachPointGetsItsMarkerAndEachPointButTheLastALinkToTheNext)
{
    EXPECT_TRUE(DrawFrame().empty());

    const D3DXVECTOR3 a(1, 2, 3);
    list->PushBack(a);
    std::vector<Line> lines = DrawFrame();
    ASSERT_EQ(lines.size(), 13u);
    ExpectMarker(lines, 0, a);

    // Kept across frames: drawn again without being submitted again.
    EXPECT_EQ(DrawFrame().size(), 13u);

    const D3DXVECTOR3 b(-4, 0, 10), c(0, 5, 0);
    list->PushBack(b);
    list->PushBack(c);
    lines = DrawFrame();
    // Three markers of 13 and two links make 41: marker a at 0 to 12, its link at 13, marker b at
    // 14 to 26, its link at 27, marker c at 28 to 40.
    ASSERT_EQ(lines.size(), 41u);
    ExpectMarker(lines, 0, a);
    EXPECT_TRUE(Same(lines[13].from, a) && Same(lines[13].to, b));
    ExpectMarker(lines, 14, b);
    EXPECT_TRUE(Same(lines[27].from, b) && Same(lines[27].to, c));
    ExpectMarker(lines, 28, c);

    // With the lines of the frame's clients, in one draw.
    kit->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 9, 0), 0xFF123456u);
    lines = DrawFrame();
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(LineDraws().size(), 1u);
}

TEST_F(RouteLists, ShowChangesNothingThatIsDrawn)
{
    const D3DXVECTOR3 ab[] = {{0, 0, 0}, {1, 0, 0}};
    list->SetPoints(ab, 2, 1);
    const size_t shown = DrawFrame().size();
    for (uint8_t show : {0, 1})
    {
        list->SetShow(show);
        EXPECT_EQ(DrawFrame().size(), shown) << int(show);
    }
    // Two markers and one link: 2 * 13 + 1.
    EXPECT_EQ(shown, 27u);
}

TEST_F(RouteLists, AReleasedListIsNoLongerDrawn)
{
    IVisualRouteList* other = kit->CreateVisualRouteList();
    other->PushBack(D3DXVECTOR3(5, 5, 5));
    list->PushBack(D3DXVECTOR3(1, 1, 1));
    // One point in each list gives two markers and no link, as links do not run from one list to
    // another.
    EXPECT_EQ(DrawFrame().size(), 26u);
    other->Release();
    EXPECT_EQ(kit->get_Visuals().size(), 1u);
    const std::vector<Line> lines = DrawFrame();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_TRUE(Same(lines[0].from, D3DXVECTOR3(1, 1, 1)));
}

TEST_F(RouteLists, AListKeptAfterItsDrawingItemIsGoneStopsDrawingAndCanStillBeReleased)
{
    list->PushBack(D3DXVECTOR3(1, 1, 1));
    auto* kept = static_cast<VisualRouteList*>(list);
    EXPECT_EQ(kept->get_Owner(), kit);
    // Emptied before the deletion, so the base fixture keeps no entry for an item that is freed
    // here.
    made.clear();
    kit->del();
    kit = nullptr;
    // The item is freed: the list no longer refers to it.
    EXPECT_EQ(kept->get_Owner(), nullptr);
    // With its owner gone the list has nowhere to submit lines, so drawing must return without
    // touching the item. Its points are its own and can still be changed.
    kept->Draw();
    list->Clear();
    list->PushBack(D3DXVECTOR3(2, 2, 2));
    EXPECT_EQ(list->GetCount(), 1u);

    // A new drawing item draws nothing of the old one's lists.
    InspectKitImp* next = Kit();
    Update();
    EXPECT_TRUE(DrawFrame().empty());
    EXPECT_TRUE(next->get_Visuals().empty());
    // Release frees it (the sanitizer build sees a use of the freed item).
    list->Release();
    // Released above, so TearDown must not find it.
    list = nullptr;
}
