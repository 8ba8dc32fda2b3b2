// The road camera with a ground-information double and a "CamFixRoad"
// table of the client database built for the test: on the road line, in
// and beyond the band, the 25-degree side limit, roads without a row,
// vertical roads, and the point texts of the table.
#include <cmath>
#include <cstdio>

#include "camworld.h"
#include "ccfix.h"
#include "tbdatafixture.h"
#include "textureinfointerface.h"
#include "traces.h"

namespace
{
using camtest::CamWorld;
using tbdatafixture::TableBuilder;
using VViewRig::CCcFix;

// The map's ground information as the road camera asks it: the road id in
// the record's second word.
class GroundDouble : public Item, public TextureInfoInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == TextureInfoInterface::kId && out)
        {
            *out = static_cast<TextureInfoInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    TextureInfo* GetTextureInfo(const K3Vector3&) override
    {
        ++asked;
        if (!answer)
            return nullptr;
        info.alpha = road;
        return &info;
    }
    TextureInfo info{};
    uint32_t road = 0;
    bool answer = true;
    int asked = 0;
};

void DefineRoads()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                    {"start", DBTYPE_VARCHAR, 64, false},
                    {"end", DBTYPE_VARCHAR, 64, false},
                    {"third", DBTYPE_VARCHAR, 64, false},
                    {"radius", DBTYPE_SINGLE, 4, true}});
    // Along x through the origin, radius 2 and 0.5; up the y axis; a start
    // of two numbers.
    t.row().set(0, int32_t(1)).text(1, "0,0,0").text(2, "10,0,0").text(3, "0,1,0").set(4, 2.0f);
    t.row().set(0, int32_t(2)).text(1, "0,0,0").text(2, "10,0,0").text(3, "0,1,0").set(4, 0.5f);
    t.row().set(0, int32_t(4)).text(1, "0,0,0").text(2, "0,10,0").text(3, "1,0,0").set(4, 1.0f);
    t.row().set(0, int32_t(5)).text(1, "3,4,").text(2, "3,4,10,").text(3, "7;8;9;").set(4, 0.0f);
    // Read-only, as the game's table is: its rows stay when no row holds them.
    tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
    ASSERT_NE(store, nullptr);
    store->tables.emplace(std::make_pair(std::string("k_g_clinet.mdb"), std::string("CamFixRoad")), t);
    ASSERT_TRUE(tbdatafixture::defineDatabase("k_g_clinet.mdb"));
    TBDATA::GetDBSetInterface()->SetRowKey("k_g_clinet.mdb", "CamFixRoad", 0, DBUSETYPE_BUF);
}

class CamRoad : public CamWorld
{
protected:
    void SetUp() override
    {
        CamWorld::SetUp();
        DefineRoads();
        UseCamera();
        hero = Character("hero");
        ground = MakeUnder<GroundDouble>("ground");
    }
    // The road camera: focus height 1, extra eye height 2, no smoothing.
    CCcFix* Fix(float back = 5, const D3DXVECTOR3& offset = D3DXVECTOR3(0, 0, 0))
    {
        script::ARGS a(2L);
        a.add(static_cast<script::ScriptObject*>(hero));
        a.add(static_cast<script::ScriptObject*>(ground));
        for (double v : {1.0, 2.0, double(back), 0.0, double(offset.x), double(offset.y), double(offset.z)})
            a.add(v);
        EXPECT_TRUE(Ok("SetMode", a));
        return dynamic_cast<CCcFix*>(mgr->Mode());
    }
    void Stand(const D3DXVECTOR3& at) { BodyOf(hero)->set_Pos(K3Vector3(at.x, at.y, at.z)); }
    Item* hero = nullptr;
    GroundDouble* ground = nullptr;
};

TEST_F(CamRoad, TheCameraFollowsTheBodyInTheBandAndKeepsToItsEdgeBeyond)
{
    const float limit5 = std::tan(CCcFix::kSideAngle) * 5;
    struct Case
    {
        const char* what;
        uint32_t road;
        float back;
        D3DXVECTOR3 body, eye, focus;
    } cases[] = {
        {"on the line", 1, 5, {3, 0, 0}, {-2, 3, 0}, {3, 1, 0}},
        {"1 beside, radius 2: beside too", 1, 5, {3, 0, 1}, {-2, 3, 1}, {3, 1, 1}},
        {"1 beside, radius 0.5: the eye on the band's edge", 2, 5, {3, 0, 1}, {-2, 3, 0.5f}, {3, 1, 1}},
        {"beyond the side limit: the focus stops", 2, 5, {3, 0, 9}, {-2, 3, 0.5f}, {3, 1, 0.5f + limit5}},
        {"back 10: limit 4.663", 2, 10, {3, 0, 5.1f}, {-7, 3, 0.5f}, {3, 1, 5.1f}},
        {"back 10, beyond", 2, 10, {3, 0, 5.2f}, {-7, 3, 0.5f}, {3, 1, 0.5f + 4.66307f}},
        {"on the other side", 2, 5, {6, 0, -1}, {1, 3, -0.5f}, {6, 1, -1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Ok("Clear"));
        ground->road = c.road;
        Stand(c.body);
        camtest::ClearTraced();
        CCcFix* fix = Fix(c.back);
        ASSERT_NE(fix, nullptr);
        char traced[96];
        std::snprintf(traced, sizeof traced, "【Cam】Fix CharPos(%f,%f,%f)\n", double(c.body.x), double(c.body.y),
                      double(c.body.z));
        EXPECT_EQ(camtest::TraceCount(traced), 1);
        EXPECT_EQ(fix->RoadId(), int32_t(c.road));
        EXPECT_NEAR(fix->SideLimit(), std::tan(0.4363323f) * c.back, 1e-5);
        EXPECT_VEC_NEAR(CamPos(), c.eye, 1e-4);
        EXPECT_VEC_NEAR(mgr->Mode()->GetFocus(), c.focus, 1e-4);
    }
    EXPECT_NEAR(std::tan(CCcFix::kSideAngle) * 10, 4.663f, 1e-3);
}

TEST_F(CamRoad, ItUsesNoLimitsAndSmoothsWithTheBase)
{
    ground->road = 1;
    Stand(D3DXVECTOR3(3, 0, 0));
    CCcFix* fix = Fix();
    ASSERT_NE(fix, nullptr);
    EXPECT_FALSE(fix->UseLimits());
    EXPECT_EQ(Call("ProcessInput", script::ARGS("GetYaw")).state(), script::CFUNRESULT::NORUN);
    fix->SetSmoothTime(120);
    const D3DXVECTOR3 was = CamPos();
    Stand(D3DXVECTOR3(9, 0, 0));
    Frame(20);
    EXPECT_VEC_NEAR(CamPos(), was + (D3DXVECTOR3(4, 3, 0) - was) / 6, 1e-4);
}

TEST_F(CamRoad, RoadsWithoutARowAndVerticalRoadsKeepWhatCameBefore)
{
    ground->road = 0;
    Stand(D3DXVECTOR3(3, 0, 2));
    CCcFix* fix = Fix(5, D3DXVECTOR3(0, 0, 1));
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->RoadId(), 0);
    EXPECT_FLOAT_EQ(fix->Radius(), 0) << "no road yet";
    EXPECT_VEC_NEAR(fix->RoadStart(), D3DXVECTOR3(3, 0, 2), 0) << "the body's place";
    // Radius 0: straight behind the line's nearest point, the line through
    // the body along x.
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(-2, 3, 2), 1e-4);
    ground->road = 1;
    Frame();
    EXPECT_EQ(fix->RoadId(), 1);
    EXPECT_VEC_NEAR(fix->RoadStart(), D3DXVECTOR3(0, 0, 1), 0) << "the offset added";
    EXPECT_FLOAT_EQ(fix->Radius(), 2);
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(-2, 3, 2), 1e-4) << "1 beside a line at z = 1";
    // A road without a row: the old one stays, and is asked for again.
    ground->road = 9;
    const int asked = ground->asked;
    Frame();
    Frame();
    EXPECT_EQ(fix->RoadId(), 1);
    EXPECT_EQ(ground->asked, asked + 2);
    ground->answer = false;
    Frame();
    EXPECT_EQ(fix->RoadId(), 1) << "no record: no change";
    // Up the y axis: no horizontal direction, the back direction stays.
    ground->answer = true;
    ground->road = 4;
    Frame();
    EXPECT_EQ(fix->RoadId(), 4);
    EXPECT_VEC_NEAR(fix->RoadDir(), D3DXVECTOR3(0, 1, 0), 1e-6);
    EXPECT_TRUE(std::isfinite(CamPos().x));
    // The body 3.16 from the line (radius 1): the eye on the band's edge,
    // still 5 back along -x.
    D3DXVECTOR3 n(3, 0, 1);
    D3DXVec3Normalize(&n, &n);
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 0, 1) + n + D3DXVECTOR3(-5, 3, 0), 1e-4);
}

TEST_F(CamRoad, PointTextsKeepTheComponentsTheyDoNotGive)
{
    struct Case
    {
        const char* text;
        D3DXVECTOR3 read;
    } cases[] = {
        {"1,2,3", {1, 2, 3}}, {"1,2,3,", {1, 2, 3}}, {"1,2", {1, 2, 9}}, {"-1.5;2e1;", {-1.5f, 20, 9}},
        {"4,x,6", {4, 8, 9}}, {"", {7, 8, 9}},       {"5", {5, 8, 9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        D3DXVECTOR3 p(7, 8, 9);
        CCcFix::ReadPoint(c.text, p);
        EXPECT_VEC_NEAR(p, c.read, 0);
    }
    // Through the table: a start of two numbers changes x and y only.
    ground->road = 5;
    Stand(D3DXVECTOR3(0, 0, 6));
    CCcFix* fix = Fix();
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->RoadId(), 5);
    EXPECT_VEC_NEAR(fix->RoadStart(), D3DXVECTOR3(3, 4, 6), 0);
    EXPECT_VEC_NEAR(fix->Third(), D3DXVECTOR3(7, 8, 9), 0);
}
} // namespace
